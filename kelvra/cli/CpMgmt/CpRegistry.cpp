// The processor registration sets. Registration order is dispatch order.
#include "CpFactory.h"
#include "CtFlshCp.h"
#include "CtGGFlashCp.h"
#include "DrEnFwCp.h"
#include "CtLaneCp.h"
#include "CtMaintCp.h"
#include "CtProfileCp.h"
#include "CtMuxCp.h"
#include "CtPhyCp.h"
#include "DeqLgCp.h"
#include "DgCp.h"
#include "DpmStatCp.h"
#include "DrvOpsCp.h"
#include "ExpandVdCp.h"
#include "FrgnCp.h"
#include "HelpCp.h"
#include "HspCp.h"
#include "ITAddHSPCp.h"
#include "ITAddVdCp.h"
#include "ITDeleteHSPCp.h"
#include "ITDiagBuf.h"
#include "ITCtLaneCp.h"
#include "ITCtPhyCp.h"
#include "ITDrlocateCp.h"
#include "ITCpDelVD.h"
#include "ITCtFlshCp.h"
#include "ITDrEnFwCp.h"
#include "ITEraseCp.h"
#include "ITGetImageCp.h"
#include "ITRestartCp.h"
#include "ITtestCp.h"
#include "ITForeignCp.h"
#include "ITSetVdCp.h"
#include "ITShowVdInfoCp.h"
#include "ITShwEncCp.h"
#include "ITShwDrvCp.h"
#include "ITStartVdOpCp.h"
#include "ITStopVdOpCp.h"
#include "ITStBootDevCp.h"
#include "ITStCtPrCp.h"
#include "ITStVpdCp.h"
#include "ITSwCtAlCp.h"
#include "ITSwCtPrCp.h"
#include "ITSwEvtCp.h"
#include "InsrDrCp.h"
#include "MWCliRootCp.h"
#include "NvmeErrorHandlerCp.h"
#include "RstDrPhyCp.h"
#include "ScrtyCp.h"
#include "SetDrvCp.h"
#include "SetGetConfigCp.h"
#include "ShDrOpCp.h"
#include "ShwDrvCp.h"
#include "ShwEncCp.h"
#include "ShwMcCp.h"
#include "SetPersonalityCp.h"
#include "SetShowOobCp.h"
#include "SnapdumpCp.h"
#include "ShowEpdInfoCp.h"
#include "ShwSysCp.h"
#include "SpdmSecurityCp.h"
#include "StBbuCp.h"
#include "SwAliLogCp.h"
#include "SwBbuCp.h"
#include "SwEvtCp.h"
#include "TrmLgCP.h"
#include "SwCtAlCp.h"
#include "VdCmds.h"
#include "BbmtCp.h"
#include "LdErrorcounters.h"
#include "PrsrvdCacheCp.h"
#include "SetVdCp.h"
#include "StCtPrCp.h"
#include "SwCtPrCp.h"
#include "VdOpsCp.h"
#include "addvdcp.h"
#include "univercp.h"

// Puts AppVersionCp into the first-token table. No registeringSet call is needed here, because
// CpRegistration does not call answer_rests::note; CpSubRegistration does, and that is where the
// set name is used.
void reg_cli_cp() {
    static bool first_time = true;
    if (!first_time)
        return;
    first_time = false;
    // The constructor does all the work. The object dies at the end of the function, while the
    // create method stays in CpFactory's table.
    CpRegistration<AppVersionCp> appVersion;
}

// Fills both factories for the IT set: MWCliRootCp goes under its verbs in CpFactory, the others
// under processor ids in CpSubFactory. A command then passes through two lookups, first its verb
// to reach MWCliRootCp and then its processor id inside MWCliRootCp::process.
void initITCmdSubPro() {
    // Without this flag a second call would append the same create methods again and push their
    // ids toward the per-id limit.
    static int first_time = 1;
    if (!first_time)
        return;
    first_time = 0;
    // Must precede the registrations below, since each CpSubRegistration is recorded under the set
    // name current when it is constructed.
    registeringSet("IT");
    // Declaration order matters where classes share an id and accept the same controller type: the
    // one declared first is asked first and wins. Moving a line can therefore change which
    // processor answers a command.
    CpSubRegistration<ShowSystemCp> r0;
    // This one fills the first-token table, not the processor-id table, so its place among its
    // neighbours has no effect on dispatch.
    CpRegistration<MWCliRootCp> r1;
    CpSubRegistration<ITCtFlshCp> r2;
    CpSubRegistration<ITSwCtPrCp> r3;
    CpSubRegistration<ITSwCtAlCp> r4;
    CpSubRegistration<ITStopDrCp> r5;
    CpSubRegistration<ITShwEncCp> r6;
    CpSubRegistration<ITShwDrvCp> r7;
    CpSubRegistration<ITDrlocateCp> r8;
    CpSubRegistration<ITStBootDevCp> r9;
    CpSubRegistration<ITDrEnFwCp> r10;
    CpSubRegistration<HelpCp> r11;
    CpSubRegistration<ITCtPhyCp> r12;
    CpSubRegistration<ITGetImageCp> r13;
    CpSubRegistration<ITStCtPrCp> r14;
    CpSubRegistration<ITRestartCp> r15;
    CpSubRegistration<ITStVpdCp> r16;
    CpSubRegistration<ITtestCp> r17;
    CpSubRegistration<ITCtLaneCp> r18;
    CpSubRegistration<ITEraseCp> r19;
    CpSubRegistration<ITShowVdInfoCp> r20;
    CpSubRegistration<ITCpDelVD> r21;
    CpSubRegistration<ITAddHSPCp> r22;
    CpSubRegistration<ITDeleteHSPCp> r23;
    CpSubRegistration<ITForeignCp> r24;
    CpSubRegistration<ITStartVdOpCp> r25;
    CpSubRegistration<ITStopVdOpCp> r26;
    CpSubRegistration<ITSetVdCp> r27;
    CpSubRegistration<ITAddVdCp> r28;
    CpSubRegistration<ITStEncCp> r29;
    CpSubRegistration<SetShowOobCp> r30;
    CpSubRegistration<SpdmSecurityCp> r31;
    CpSubRegistration<ITSwEvtCp> r32;
    CpSubRegistration<ITDiagBuf> r33;
}

// Works like initITCmdSubPro but has its own flag, so an earlier run of that function does not
// stop this one. ShowSystemCp, MWCliRootCp, HelpCp, SetShowOobCp and SpdmSecurityCp are in both
// sets; if both run, they take a second place under their ids where the list has room.
void initCmdSubPro() {
    static int first_time = 1;
    if (!first_time)
        return;
    first_time = 0;
    registeringSet("RAID");
    // CpSubFactory holds at most four methods per id. A fifth class claiming the same id is
    // refused with a message while the rest of the set still registers, so look at the ids already
    // claimed before adding a class.
    CpSubRegistration<CtFlshCp> r0;
    CpSubRegistration<DrvOrEncFWDwnldCp> r1;
    CpRegistration<MWCliRootCp> r2;
    CpSubRegistration<SwCtPrCp> r3;
    CpSubRegistration<StCtPrCp> r4;
    CpSubRegistration<ScrtyCp> r5;
    CpSubRegistration<SwCtAlCp> r6;
    CpSubRegistration<SwAliLogCp> r7;
    CpSubRegistration<SwBbuCp> r8;
    CpSubRegistration<ShowSystemCp> r9;
    CpSubRegistration<ShowVdInfoCp> r10;
    CpSubRegistration<ShowDriveCp> r11;
    CpSubRegistration<StartDrvOps> r12;
    CpSubRegistration<StopDrvOps> r13;
    CpSubRegistration<ShowDrvOpStatus> r14;
    CpSubRegistration<CpDelVD> r15;
    CpSubRegistration<AddVDCp> r16;
    CpSubRegistration<ForeignCp> r17;
    CpSubRegistration<HelpCp> r18;
    CpSubRegistration<StartVdOpCp> r19;
    CpSubRegistration<CtPhyCp> r20;
    CpSubRegistration<PreservedCacheCp> r21;
    CpSubRegistration<ShowEncInfoCp> r22;
    CpSubRegistration<SetFacDefaultsCp> r23;
    CpSubRegistration<SetGetConfigCp> r24;
    CpSubRegistration<SwEvtCp> r25;
    CpSubRegistration<SetDrvStateCp> r26;
    CpSubRegistration<StopVdOpCp> r27;
    CpSubRegistration<NvmeErrorHandlerCp> r28;
    CpSubRegistration<ResCtrP> r29;
    CpSubRegistration<StopCtrP> r30;
    CpSubRegistration<StrtCtrP> r31;
    CpSubRegistration<SusCtrP> r32;
    CpSubRegistration<StBbuCp> r33;
    CpSubRegistration<AddHSPCp> r34;
    CpSubRegistration<DeleteHSPCp> r35;
    CpSubRegistration<PauseDrvOps> r36;
    CpSubRegistration<ResumeDrvOps> r37;
    CpSubRegistration<CpShowFreeSpc> r38;
    CpSubRegistration<CpShowDgrp> r39;
    CpSubRegistration<InsertDrvCp> r40;
    CpSubRegistration<SetVdPropCp> r41;
    CpSubRegistration<SuspendVdOpCp> r42;
    CpSubRegistration<ResumeVdOpCp> r43;
    CpSubRegistration<ExpandVdCp> r44;
    CpSubRegistration<CtLaneCp> r45;
    CpSubRegistration<ShwMcCp> r46;
    CpSubRegistration<FlushCacheCp> r47;
    CpSubRegistration<FlashEraseCp> r48;
    CpSubRegistration<DownGradeCp> r49;
    CpSubRegistration<RestartCp> r50;
    CpSubRegistration<SetDgCp> r51;
    CpSubRegistration<CtModeMuxCp> r52;
    CpSubRegistration<ShutDownCp> r53;
    CpSubRegistration<BbmtCp> r54;
    CpSubRegistration<TrmLgCP> r55;
    CpSubRegistration<MirrorCp> r56;
    CpSubRegistration<CtProfileCp> r57;
    CpSubRegistration<ShowEpdInfoCp> r58;
    CpSubRegistration<SetPersonalityCp> r59;
    CpSubRegistration<ResetDrvPhyErrorCcounters> r60;
    CpSubRegistration<CtGGFlashCp> r61;
    CpSubRegistration<DeqLgCp> r62;
    CpSubRegistration<SnapdumpCp> r63;
    CpSubRegistration<GetVPDCp> r64;
    CpSubRegistration<DpmStatCp> r65;
    CpSubRegistration<SetShowOobCp> r66;
    CpSubRegistration<SpdmSecurityCp> r67;
    // A class added after this one is asked last for an id it shares, which leaves the choice
    // among the existing classes unchanged. One added higher up could take commands over from the
    // classes below it.
    CpSubRegistration<ldErrorcounters> r68;
}
