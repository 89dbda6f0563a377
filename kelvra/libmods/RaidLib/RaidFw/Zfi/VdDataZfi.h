#pragma once
// Virtual-drive data object of the firmware interface: it answers from the
// drive's configuration records or its LD information record, collects
// property changes and sends them in one batch.
#include <memory>
#include <vector>

#include "ZfiDefaults.h"
#include "ZfiIds.h"

namespace zfi {
// Entries of an SSD-cache target-id list as handed out by the back end
// (count × 16 bytes, the ids from the list's first id field on).
inline U32 sscdCount(const TZ_LD_TARGETID_LIST *l) {
    if (!l)
        return 0;
    U64 room = l->count == 0 ? 0 : static_cast<U64>(l->count) * 16 - offsetof(TZ_LD_TARGETID_LIST, targetId);
    return static_cast<U32>(l->count < room ? l->count : room);
}
inline U8 sscdId(const TZ_LD_TARGETID_LIST *l, U32 i) {
    return reinterpret_cast<const U8 *>(l)[offsetof(TZ_LD_TARGETID_LIST, targetId) + i];
}
inline bool sscdHas(const TZ_LD_TARGETID_LIST *l, U8 id) {
    for (U32 i = 0; i < sscdCount(l); ++i)
        if (sscdId(l, i) == id)
            return true;
    return false;
}
} // namespace zfi

class VdDataZfi : public VdDataUnserved {
public:
    VdDataZfi(Controller *controller, VdIdZfi *id);
    // A drive being created: its settings in records of its own (VdCreateZfi.cpp).
    VdDataZfi(Controller *controller, VdIdZfi *id, U8 prl, U8 stripeSize, U8 currentCachePolicy, U8 defaultCachePolicy,
              U8 encryptionType, U8 defaultPSPolicy);
    ~VdDataZfi() override;

    void setTzLdProperties(TZ_LD_PROPERTIES *p) { propsPtr_ = p; }
    void setTzLdParameters(TZ_LD_PARAMETERS *p) { paramsPtr_ = p; }
    int getTzLdInfo();
    // What a virtual drive's record contradicts (its target id, the state
    // and size the virtual-drive list gives it), or "".
    std::string contradicts(const TZ_LD_INFO &rec, U8 target);
    int getTzLdProperties();
    int getTzLdParameters();

    int getName(char **out) override;
    int getDefaultCachePolicy(U8 *v) override;
    int getAccessPolicy(U8 *v) override;
    int getDiskCachePolicy(U8 *v) override;
    int getCurrentCachePolicy(U8 *v) override;
    int getNoBgi(U8 *v) override;
    int getPowerPolicy(U8 *v) override;
    int getCurrentPowerSavingsPolicy(U8 *v) override;
    int getPrlR1E(U8 *v) override;
    int getPrl(U8 *v) override;
    int getRlq(U8 *v) override;
    int getSrl(U8 *v) override;
    int getStripeSize(U8 *v) override;
    int getNumDrivesPerSpan(U8 *v) override;
    int getSpanDepth(U8 *v) override;
    int getState(U8 *v) override;
    int getConsistentState(U8 *v) override;
    int getEncryptionType(U8 *v) override;
    int getBadBlockStatus(U8 *v) override;
    int getDsblPIInfo(U8 *v) override;
    int getPowerSavingsOptions(U8 *v) override;
    int getCurrentAccessPolicy(U8 *v) override;
    int getAccessPolicyStatus(U8 *v) override;
    int getSSCDType(U8 *v);
    bool isVdSSCDEC();
    int setPowerPolicy(U8 v) override;
    int setDsblPIInfo(U8 v) override;
    // Sent at once, not batched with the other property changes.
    int setConsistentState(U32 state) override;
    int getSscVdSize(U64 *v) override;
    int getSize(U64 *total) override;
    int getSize(U64 &data, U64 &redundancy) override;
    int getSpanList(SpanList **out) override;
    int getStartBlock(U64 *v) override;
    int getNumOfBlocks(U64 *v, U8 span) override;
    int getArrayIdList(ArrayIdList **) override { return 0; }
    int markVdForeign() override {
        foreign_ = true;
        return 0;
    }
    int assignSpan(Span *span) override;
    bool isVdSSCD() override;
    // 1 when a snapshot is enabled on the drive, else the load status.
    int isSnapshotEnabled() override;
    bool isVolumeEPD() override;
    int getBlockSizeOfVd(U16 *v) override;
    int beginUpdate() override { return getTzLdProperties(); }
    int endUpdate() override;
    int setName(const char *name) override;
    int setdefaultCachePolicy(U8 v) override;
    int setAccessPolicy(U8 v) override;
    int setDiskCachePolicy(U8 v) override;
    int setCurrentCachePolicy(U8 v) override;
    // Bits of the held properties, written by the next endUpdate.
    int setScsiUnmap(U8 on) override;
    int setCbbypass(U8 size, U8 mode) override;
    int setForceEmulation(U8 on) override;
    int setEmulationType(U8 type) override;
    // Whether the firmware lets the drive be secured (allowed-operation bit 6).
    int isVdValidToMakeSecure(bool *v) override { return allowed(6, false, v, "isVdValidToMakeSecure"); }
    // Whether the drive may join an SSD-cache pool (allowed-operation bit 14).
    int canBeAsstdToSSC(bool *v) override;

    // Operations on the drive, sent with its reference.
    int getProgress(VD_PROGRESS *out) override;
    int startFastInit() override { return refOp(0x03060100, 0); }
    int startFullInit() override { return refOp(0x03060100, 1); }
    int abortInit() override { return refOp(0x03060200, 0); }
    int startCc() override { return refOp(0x03050100, 0); }
    int abortCc() override { return refOp(0x03050200, 0); }
    int suspendCCBGI() override { return refOp(0x03120200, 0); }
    int resumeCCBGI() override { return refOp(0x03120200, 1); }
    int suspendReconstruction() override { return refOp(0x03120100, 0); }
    int resumeReconstruction() override { return refOp(0x03120100, 1); }
    int LdMakeSecure() override { return refOp(0x030C0000, 0); }
    int HideVd() override { return refOp(0x03040020, 0); }
    int HideDG() override { return refOp(0x03040020, 1); }
    int UnHideVd() override { return refOp(0x03040030, 0); }
    int UnHideDG() override { return refOp(0x03040030, 1); }
    int TransportDG(U32 v) override { return refOp(0x03040070, v); }
    int TransportClearDG() override { return refOp(0x03040080, 0); }
    int clearVdBadBlock() override { return refOp(0x030E0000, 0, "VdDataZfi::clearVdBadBlock type=%d opcode=%lx"); }
    int VdBreakMirror() override { return refOp(0x03110100, 0, "VdDataZfi::VdBreakMirror ID=%d "); }
    int VdJoinMirror(U8 v) override { return refOp(0x03110300, v, "VdDataZfi::VdJoinMirror ID=%d "); }
    int stopSecureErase() override { return refOp(0x03130200, 0, "", "VdDataZfi::stopSecureErase ID=%d retcode=%d"); }
    int disablePI() override { return refOp(0x03140100, 0, "", "VdDataZfi::disablePI ID=%d retcode=%d"); }
    int setRemoveBlockedAccess(U8 all) override;
    int startSecureErase(U8 type, U8 extra, U8 patternA, U8 patternB) override;
    TZ_LD_REF ldRef();

    // Allowed operations (re-read on every query) and operations in progress.
    int doesFWSupportVdValidation(bool *supported);
    int getVdAllowedOperations(TZ_LD_ALLOWED_OPS *out) override;
    int isVdValidToStartInit(bool *v) override { return allowed(0, false, v, "isVdValidToStartInit"); }
    int isVdValidToFullFGInit(bool *v) override { return allowed(24, true, v, "isVdValidToFullFGInit"); }
    int isVdValidToStopInit(bool *v) override { return allowed(1, false, v, "isVdValidToStopInit"); }
    int isVdValidToStartCC(bool *v) override { return allowed(2, false, v, "isVdValidToStartCC"); }
    int isVdValidToStopCC(bool *v) override { return allowed(3, false, v, "isVdValidToStopCC"); }
    int isVdValidToStartRecon(bool *v) override { return allowed(4, false, v, "isVdValidToStartRecon"); }
    int isVdValidToDelete(bool *v) override { return allowed(5, false, v, "isVdValidToDelete"); }
    int validToSuspendCCBGI(bool *v) override { return allowed(17, false, v, "validToSuspendCCBGI"); }
    int validToResumeCCBGI(bool *v) override { return allowed(18, false, v, "validToResumeCCBGI"); }
    int validToSuspendRecon(bool *v) override { return allowed(19, false, v, "validToSuspendRecon"); }
    int validToResumeRecon(bool *v) override { return allowed(20, false, v, "validToResumeRecon"); }
    // Flag forms of the validity queries: a failed query counts as allowed
    // and is answered for (the firmware then decides).
    bool isStartSecureEraseAllowed() override;
    bool isJoinMirrorSet() override;
    bool isBreakMirrorSet() override;
    bool isStopSecureEraseAllowed() override;
    // Their status forms: the failed query's status, the answer untouched.
    int isVdValidToStartErase(bool *v) override { return allowed(21, false, v, "isStartSecureEraseAllowed"); }
    int isVdValidToStopErase(bool *v) override { return allowed(22, false, v, "isStopSecureEraseAllowed"); }
    int isVdValidToJoinMirror(bool *v) override { return allowed(16, false, v, "isJoinMirrorSet"); }
    int isCCInProgress(bool *v) override { return inProgress(0, v, "isCCInProgress"); }
    int isBGIInProgress(bool *v) override { return inProgress(1, v, "isBGIInProgress"); }
    int isFGIInProgress(bool *v) override { return inProgress(2, v, "isFGIInProgress"); }
    int isReconInProgress(bool *v) override { return inProgress(3, v, "isReconInProgress"); }
    int isERASEInProgress(bool *v) override { return inProgress(4, v, "isERASEInProgress"); }
    int isDisassociatedSSC(bool *v) override { return allowed(25, false, v, "isDisassociatedSSC"); }
    // Flag forms: a failed validity query counts as allowed and is answered
    // for; without validation only disabling protection is refused.
    bool isDisablePIAllowed() override { return allowedFlag(26, false, false); }
    bool isHideVDSupported() override { return allowedFlag(29, false); }
    bool isUnHideVDSupported() override { return allowedFlag(30, false); }
    bool isTRVDSupported() override { return allowedFlag(32, true); }
    bool isClearTRVDSupported() override { return allowedFlag(34, true); }
    // The configuration a mirror break would leave; the caller owns it.
    int VdViewMirror(TZ_CONFIG_DATA **out) override;
    int clearLdCounters(bool all, U8 counterType) override;
    // Reconstruction: type 1 adds the listed drives, 2 removes them, any
    // other value grows the drive by `percentage` of the space made free.
    int startRecons(U8 newRaidLevel, U8 type, PdList *drives, U8 percentage) override;
    int setNoBgi(U8 v) override;
    int setNonShared(U8 v) override;

    // The virtual-drive table row and the legends under it.
    int getVdInfo(json::Object &row) override;
    // The detailed report of one drive, the EPD row and the JBOD report.
    int getVdDetldInfo(json::Object &obj) override;
    int getVdEPDInfo(json::Object &row) override;
    int getJbodDetldInfo(json::Object &obj) override;
    int getScsiUnmapConfig(U8 *v) override;
    int getNonShared(U8 *v) override;
    int getEmulationType(U8 *v) override;
    int getForceEmulation(U8 *v) override;
    int getCachebypassType(U8 *size, U8 *mode) override;
    bool isPeerHasExclusiveAccess() override;
    bool isPeerHasNoAccess() override;
    int isVdEmulated(U16 *v) override;
    int getSscdTargetIdsList(TZ_LD_TARGETID_LIST **out) override;
    int getNumberOfDrives(U8 *v);

    // Blocks read through the logical-drive pass-through, the partition
    // scan and the creation time.
    int readLBA(U8 *buffer, int lba, int count) override;
    int scanPartitions();
    int hasBootPartition() override;
    int hasUserPartition() override;
    int isOSVD() override;
    // Whether the drive holds a user partition (as isOSVD), or the status of
    // a block that could not be read to look.
    int readVdPartitions(bool *osOrFs) override;
    int InterpretDate(U32 seconds, TZ_TIME_STAMP *out) override;
    int getVdCreatedDateTime(char *date, char *time) override;
    int getForeignVdInfo(json::Object &row) override;
    std::string getLegends(int oem) override;
    std::string getEPDLegends(bool epd) override;
    int getRAIDLvl(char *out);
    int getDgIndex(U16 targetId, U8 *number);
    bool isVdMadeOfSFM();

private:
    int propBit(unsigned n, U8 *v);
    int members(PdList &list);
    int detailProps(json::Object &p, Adapter *adp, int *late);
    void haRows(json::Object &p);
    U8 displayOfController();
    U16 readBlockSize();
    // Sends `opcode` with the drive's reference and `w1`. `before` (target
    // id, opcode) is logged first, the generic line when null; `after`
    // (target id, status) once the firmware answered.
    int refOp(U32 opcode, U32 w1, const char *before = nullptr, const char *after = nullptr);
    int allowed(unsigned bit, bool inverted, bool *v, const char *name);
    int inProgress(unsigned bit, bool *v, const char *name);
    // A flag form over the basic word, logged under `name`.
    bool flagForm(unsigned bit, const char *name);
    // A flag form without the log line; `unvalidated`: the answer when the
    // firmware does not validate operations.
    bool allowedFlag(unsigned bit, bool extended, bool unvalidated = true);
    int vdRow(json::Object &row, bool foreign);
    int props();
    int params();
    int setProp(size_t offset, U8 value);
    int setBits(size_t offset, U8 mask, U8 value);

    VdIdZfi *vdIdPtr_;
    bool foreign_;
    bool changed_;
    // Every LD information record read stays alive with the object, so a
    // pointer handed out earlier (the name) stays valid.
    std::vector<std::unique_ptr<TZ_LD_INFO>> infos_;
    TZ_LD_INFO *ldInfoPtr_;
    TZ_LD_PROPERTIES *propsPtr_;
    TZ_LD_PARAMETERS *paramsPtr_;
    SpanList *spanListPtr_;
    std::unique_ptr<TZ_LD_PROPERTIES> ownProps_;
    std::unique_ptr<TZ_LD_PARAMETERS> ownParams_;
    TZ_LD_ALLOWED_OPS allowedOps_{};
    U8 allowedOpsExt_[8] = {};
    bool hasBootPartition_ = false;
    bool hasUserPartition_ = false;
};
