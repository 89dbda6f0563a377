/*
 * Generates one refusing command processor per row of a macro list. The list is expanded twice,
 * here into the PendingCpIndex enumerators and in the .cpp into the table of PendingCpInfo rows,
 * so an enumerator is also the position of its row. PendingCp<N>::getSupportedTokenId() gives the
 * ids of row N, and create() gives an object, or nullptr when serves() refuses the controller
 * type. The object adds just its index, through which process() finds the name it logs. The logic
 * sits in PendingCpBase, which leaves the template as a thin layer that binds N.
 */
#pragma once
// Processors of command families that are not part of this build. Each keeps
// its registration rule (processor ids and controller types served), so
// dispatch works as with the real class, and answers every command with a
// failure saying the command is not available. A family's real class takes
// its place in CpRegistry.cpp when it is added.
#include "ArList.h"
#include "MWCliRootCp.h"

// Controller types served, as bits.
enum : unsigned {
    // The bit position is a running number, not the type itself: type 7 is bit 1 (value 2), type
    // 15 bit 2 (value 4) and type 16 bit 3 (value 8). A new type needs a bit here and a case in
    // PendingCpBase::serves, whose default refuses it.
    CP_TYPE_0 = 1u << 0,
    CP_TYPE_7 = 1u << 1,
    // A row with CP_TYPE_15 | CP_TYPE_16 holds 4 + 8 = 12. For type 15 serves() finds 12 & 4 set;
    // for type 7 it gets 12 & 2 = 0 and refuses.
    CP_TYPE_15 = 1u << 2,
    CP_TYPE_16 = 1u << 3,
    // On this exact value serves() returns before it looks at the controller type, so types with
    // no bit above pass too. The four bits or-ed together give 15, which is a different value and
    // would refuse a type such as 3.
    CP_TYPE_ANY = 0xFFFFFFFFu,
};

// name, types served, up to two ids (0 = none)
#define KLV_PENDING_PROCESSORS(X)                                                                                      \
    X(SpdmSecurityCp, CP_TYPE_15, 113, 0)                                                                              \
    X(ITCtFlshCp, CP_TYPE_15 | CP_TYPE_16, 104, 0)                                                                     \
    X(ITSwCtPrCp, CP_TYPE_15 | CP_TYPE_16, 11, 0)                                                                      \
    X(ITSwCtAlCp, CP_TYPE_15 | CP_TYPE_16, 46, 0)                                                                      \
    X(ITStopDrCp, CP_TYPE_15 | CP_TYPE_16, 19, 0)                                                                      \
    X(ITShwEncCp, CP_TYPE_15 | CP_TYPE_16, 24, 0)                                                                      \
    X(ITShwDrvCp, CP_TYPE_15 | CP_TYPE_16, 14, 0)                                                                      \
    X(ITDrlocateCp, CP_TYPE_15 | CP_TYPE_16, 18, 19)                                                                   \
    X(ITStBootDevCp, CP_TYPE_15 | CP_TYPE_16, 32, 0)                                                                   \
    X(ITDrEnFwCp, CP_TYPE_15 | CP_TYPE_16, 44, 0)                                                                      \
    X(ITCtPhyCp, CP_TYPE_15 | CP_TYPE_16, 109, 0)                                                                      \
    X(ITGetImageCp, CP_TYPE_15 | CP_TYPE_16, 73, 0)                                                                    \
    X(ITStCtPrCp, CP_TYPE_15 | CP_TYPE_16, 26, 0)                                                                      \
    X(ITRestartCp, CP_TYPE_15 | CP_TYPE_16, 49, 0)                                                                     \
    X(ITStVpdCp, CP_TYPE_15 | CP_TYPE_16, 85, 88)                                                                      \
    X(ITtestCp, CP_TYPE_15 | CP_TYPE_16, 152, 80)                                                                      \
    X(ITCtLaneCp, CP_TYPE_15, 110, 0)                                                                                  \
    X(ITEraseCp, CP_TYPE_15, 75, 0)                                                                                    \
    X(ITShowVdInfoCp, CP_TYPE_15 | CP_TYPE_16, 25, 0)                                                                  \
    X(ITCpDelVD, CP_TYPE_15 | CP_TYPE_16, 4, 0)                                                                        \
    X(ITAddHSPCp, CP_TYPE_15 | CP_TYPE_16, 15, 0)                                                                      \
    X(ITDeleteHSPCp, CP_TYPE_15 | CP_TYPE_16, 16, 0)                                                                   \
    X(ITForeignCp, CP_TYPE_15 | CP_TYPE_16, 31, 0)                                                                     \
    X(ITStartVdOpCp, CP_TYPE_15 | CP_TYPE_16, 36, 0)                                                                   \
    X(ITStopVdOpCp, CP_TYPE_15 | CP_TYPE_16, 37, 0)                                                                    \
    X(ITSetVdCp, CP_TYPE_15 | CP_TYPE_16, 34, 0)                                                                       \
    X(ITAddVdCp, CP_TYPE_15 | CP_TYPE_16, 2, 0)                                                                        \
    X(ITStEncCp, CP_TYPE_15 | CP_TYPE_16, 103, 0)                                                                      \
    X(ITSwEvtCp, CP_TYPE_15, 7, 0)                                                                                     \
    X(ITDiagBuf, CP_TYPE_15 | CP_TYPE_16, 114, 0)                                                                      \
    X(CtFlshCp, CP_TYPE_7, 104, 0)                                                                                     \
    X(DrvOrEncFWDwnldCp, CP_TYPE_7, 44, 0)                                                                             \
    X(SwCtPrCp, CP_TYPE_7, 11, 0)                                                                                      \
    X(StCtPrCp, CP_TYPE_7, 26, 0)                                                                                      \
    X(ScrtyCp, CP_TYPE_7, 42, 0)                                                                                       \
    X(SwAliLogCp, CP_TYPE_7, 90, 0)                                                                                    \
    X(SwBbuCp, CP_TYPE_7, 28, 0)                                                                                       \
    X(ShowVdInfoCp, CP_TYPE_7, 25, 0)                                                                                  \
    X(ShowDriveCp, CP_TYPE_7, 14, 0)                                                                                   \
    X(StartDrvOps, CP_TYPE_7, 18, 0)                                                                                   \
    X(StopDrvOps, CP_TYPE_7, 19, 0)                                                                                    \
    X(ShowDrvOpStatus, CP_TYPE_7, 17, 0)                                                                               \
    X(CpDelVD, CP_TYPE_7, 4, 0)                                                                                        \
    X(AddVDCp, CP_TYPE_7, 2, 0)                                                                                        \
    X(ForeignCp, CP_TYPE_7, 31, 0)                                                                                     \
    X(StartVdOpCp, CP_TYPE_7, 36, 0)                                                                                   \
    X(CtPhyCp, CP_TYPE_7, 109, 0)                                                                                      \
    X(PreservedCacheCp, CP_TYPE_7, 45, 0)                                                                              \
    X(ShowEncInfoCp, CP_TYPE_7, 24, 0)                                                                                 \
    X(SetFacDefaultsCp, CP_TYPE_7, 59, 0)                                                                              \
    X(SetGetConfigCp, CP_TYPE_7, 91, 0)                                                                                \
    X(SwEvtCp, CP_TYPE_7, 7, 0)                                                                                        \
    X(SetDrvStateCp, CP_TYPE_7, 32, 0)                                                                                 \
    X(StopVdOpCp, CP_TYPE_7, 37, 0)                                                                                    \
    X(NvmeErrorHandlerCp, CP_TYPE_7, 102, 0)                                                                           \
    X(ResCtrP, CP_TYPE_7, 6, 0)                                                                                        \
    X(StopCtrP, CP_TYPE_7, 8, 0)                                                                                       \
    X(StrtCtrP, CP_TYPE_7, 10, 0)                                                                                      \
    X(SusCtrP, CP_TYPE_ANY, 9, 0)                                                                                      \
    X(StBbuCp, CP_TYPE_7, 29, 0)                                                                                       \
    X(AddHSPCp, CP_TYPE_7, 15, 0)                                                                                      \
    X(DeleteHSPCp, CP_TYPE_7, 16, 0)                                                                                   \
    X(PauseDrvOps, CP_TYPE_7, 20, 0)                                                                                   \
    X(ResumeDrvOps, CP_TYPE_7, 23, 0)                                                                                  \
    X(CpShowFreeSpc, CP_TYPE_7, 5, 0)                                                                                  \
    X(CpShowDgrp, CP_TYPE_7, 3, 0)                                                                                     \
    X(InsertDrvCp, CP_TYPE_7, 33, 0)                                                                                   \
    X(SetVdPropCp, CP_TYPE_7, 34, 0)                                                                                   \
    X(SuspendVdOpCp, CP_TYPE_7, 38, 0)                                                                                 \
    X(ResumeVdOpCp, CP_TYPE_7, 39, 0)                                                                                  \
    X(ExpandVdCp, CP_TYPE_7, 43, 0)                                                                                    \
    X(CtLaneCp, CP_TYPE_7, 110, 0)                                                                                     \
    X(ShwMcCp, CP_TYPE_ANY, 97, 0)                                                                                     \
    X(FlushCacheCp, CP_TYPE_7, 47, 0)                                                                                  \
    X(FlashEraseCp, CP_TYPE_7, 48, 0)                                                                                  \
    X(DownGradeCp, CP_TYPE_7, 52, 0)                                                                                   \
    X(RestartCp, CP_TYPE_7, 49, 0)                                                                                     \
    X(SetDgCp, CP_TYPE_7, 35, 0)                                                                                       \
    X(CtModeMuxCp, CP_TYPE_7, 22, 0)                                                                                   \
    X(ShutDownCp, CP_TYPE_7, 54, 0)                                                                                    \
    X(BbmtCp, CP_TYPE_7, 68, 0)                                                                                        \
    X(TrmLgCP, CP_TYPE_7, 40, 0)                                                                                       \
    X(MirrorCp, CP_TYPE_7, 71, 0)                                                                                      \
    X(CtProfileCp, CP_TYPE_7, 89, 0)                                                                                   \
    X(ShowEpdInfoCp, CP_TYPE_7, 77, 0)                                                                                 \
    X(SetPersonalityCp, CP_TYPE_7, 76, 0)                                                                              \
    X(ResetDrvPhyErrorCcounters, CP_TYPE_7, 50, 0)                                                                     \
    X(CtGGFlashCp, CP_TYPE_7, 72, 0)                                                                                   \
    X(DeqLgCp, CP_TYPE_7, 41, 0)                                                                                       \
    X(SnapdumpCp, CP_TYPE_7, 111, 0)                                                                                   \
    X(GetVPDCp, CP_TYPE_7, 83, 0)                                                                                      \
    X(DpmStatCp, CP_TYPE_7, 101, 0)                                                                                    \
    X(ldErrorcounters, CP_TYPE_7, 115, 0)

// The enumerators number the rows from 0 in list order, the order in which kInfo is filled.
// Moving, adding or removing a row renumbers both together, so use the PENDING_ names and not
// their numbers. Once a row is removed, a leftover use of its enumerator no longer compiles.
enum PendingCpIndex {
// Types and ids are dropped here and ## joins the name, so the first row, SpdmSecurityCp, becomes
// PENDING_SpdmSecurityCp with value 0. The comma closes each row, which lets PENDING_COUNT follow
// the last one.
#define KLV_PENDING_INDEX(name, types, id1, id2) PENDING_##name,
    // PENDING_COUNT comes after the rows and so equals their number. It sizes kInfo and is not
    // itself a valid index.
    KLV_PENDING_PROCESSORS(KLV_PENDING_INDEX)
#undef KLV_PENDING_INDEX
        PENDING_COUNT
};

// One row of the list as plain data. KLV_PENDING_INFO fills the fields by position, so their order
// has to stay name, types, ids.
struct PendingCpInfo {
    // Made from the row's name by the # operator: a string literal that lives as long as the
    // program, so className() can hand out the pointer without a copy.
    const char *name;
    unsigned types;
    // An id does not identify a row by itself: 14 stands in both ITShwDrvCp and ShowDriveCp, and
    // the controller type separates them (15 or 16 against 7). A third id for a row would need a
    // longer array here and one more argument in the list macros.
    unsigned short ids[2];
};

// Returns a reference into the constant table, valid for the whole run. The index is used without
// a range check, so it has to lie from 0 to PENDING_COUNT - 1.
const PendingCpInfo &pendingCpInfo(int index);

// The text of the answer.
extern const char *const PENDING_CP_MESSAGE;

// Shared part of the generated processors. What differs between families comes through an index
// into the table, so the method bodies exist once and not once per template instance.
class PendingCpBase : public MWCliRootCp {
public:
    explicit PendingCpBase(int index) : index_(index) {}
    // Uses neither argument, so the refusal is the same whatever the command or controller: a log
    // line with className(), the error text, and -1 as the result.
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    const char *className() const { return pendingCpInfo(index_).name; }

protected:
    // Static because create() has to decide before an object exists. Controller types other than
    // 0, 7, 15 and 16 are served just by rows marked CP_TYPE_ANY.
    static bool serves(int index, unsigned short controllerType);
    // Builds a new list on each call and hands it to the caller, who then owns it. ITDrlocateCp
    // gives 18 and 19, ITCtFlshCp just 104.
    static ArrayList<unsigned short> *ids(int index);

private:
    // Row of the table this object speaks for; set once by the constructor and read by
    // className().
    int index_;
};

// Each N makes a distinct type whose static create() and getSupportedTokenId() need no index
// argument. N is meant to be a PendingCpIndex enumerator: PendingCp<PENDING_CtPhyCp> serves
// controller type 7 with id 109.
template <int N> class PendingCp : public PendingCpBase {
public:
    PendingCp() : PendingCpBase(N) {}
    // The type is checked here and not in the constructor, so a refused controller costs no
    // allocation. A non-null result comes from new and belongs to the caller. For type 16,
    // PendingCp<PENDING_ITEraseCp> gives nullptr, as its row lists type 15 alone.
    static PendingCp *create(unsigned short controllerType) {
        return serves(N, controllerType) ? new PendingCp() : nullptr;
    }
    static ArrayList<unsigned short> *getSupportedTokenId() { return ids(N); }
};
