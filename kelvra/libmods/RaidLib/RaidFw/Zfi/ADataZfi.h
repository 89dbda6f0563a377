#pragma once
// Controller data object of the firmware interface: it fetches the
// controller's records on first use, answers the capability queries from
// them and writes property changes back in batches.
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "ZfiConfigPages.h"
#include "ZfiDefaults.h"

// The debug-log lines of the capability queries: capEntry when a query
// starts, capExit with its answer once it has one (not when the controller
// information cannot be had). Each query writes the lines it is known by.
void capEntry(const char *name);
void capExit(const char *name, int answer);

class AdapterDataZfi : public AdapterDataUnserved {
public:
    AdapterDataZfi(Controller *controller, RaidElementId *id);
    ~AdapterDataZfi() override {}

    // Record fetches: 0 with the record held, else the request's status.
    int getCtlrInfo();
    int getTzCtlrProp();
    int getBIOSData();
    int getMFCdata();
    TZ_CTRL_INFO *ctrlInfo() const { return tzCtrlInfoPtr_.get(); }
    TZ_CTRL_PROP *ctrlProp() const { return tzCtrlPropPtr_.get(); }

#define KV_CAP_OUT(R, N, P, T, OUT, OFF, W, LO, BITS) R N P override;
#define KV_CAP_FIELD(R, N, P, T, OUT, F) R N P override;
#define KV_CAP_ANSWER(R, N, OFF, W, LO, BITS) R N() override;
#include "AdapterCaps.inc"
#undef KV_CAP_OUT
#undef KV_CAP_FIELD
#undef KV_CAP_ANSWER

#define KV_PROP_FIELD(G, GP, S, SP, F)                                                                                 \
    int G GP override;                                                                                                 \
    int S SP override;
#include "AdapterProps.inc"
#undef KV_PROP_FIELD

#define KV_PROP_SWITCH(G, GP, S, SP, BIT)                                                                              \
    int G GP override;                                                                                                 \
    int S SP override;
#include "AdapterSwitches.inc"
#undef KV_PROP_SWITCH

    int getOem(int *oem) override;
    int doesAppNeedToBeUpdated(bool *needed, U16 *fw, U16 *app) override;
    int doesFwNeedToBeUpdated(bool *needed, U16 *fw, U16 *app) override;
    bool isSupportTzArrayExt() override;
    int getProductName(std::string &name) override;
    int getPackageVersion(std::string &version) override;
    int isSSCSupported(U8 *v) override;
    int isSSDBrevoEnabled(bool *v) override;
    int isfailPdOnSmartErrorSupported(U8 *v) override;
    int getSnapshotState(U32 *v) override;
    int isSnapshotSupported(U8 *v) override;
    bool isLDExtensionSupported() override;
    bool isCtrlASD() override;
    bool isTransportReadySupported() override;
    int getDomainId(std::string &id) override;
    int isAllowHDDSSDMix(bool *v) override;
    int isAllowSSDMixInLd(bool *v) override;
    int isAllowMixInLd(bool *v) override;
    int isSRL03Supported(bool *v) override;
    int isPRL11Supported(bool *v) override;
    int isSlicingSupportedWithSpanning(bool *v) override;
    int getMinStrpSz(U8 *v) override;
    int getMaxStrpSz(U8 *v) override;
    int getDefaultStrpSz(U8 *v) override;
    int isTreatR1EAsR10(bool *v) override;
    int getMaxAllowedVd(U8 *v) override;
    int getMaxLdPerArray(U8 *v) override;
    int getMaxConfigurablePDs(U16 *v) override;
    int isSupportRaid5(bool *v) override;
    int isSSCSupportRaid1(bool *v) override;
    int isSSCSupportRaid5(bool *v) override;
    int isSSCSupportRaid1E(bool *v) override;
    int isSupportRaid6(bool *v) override;
    int isEnhancedRaid1Esupported(bool *v) override;
    int getDefaultWrPolicy(U8 *v) override;
    int getDefaultRdPolicy(U8 *v) override;
    int getDefaultCachePolicy(U8 *v) override;
    // Defaults and write-policy choices of a new virtual drive.
    int getDefaultWriteCacheBadBBU(U8 *v) override;
    int getDefaultDiskCachePolicy(U8 *v) override;
    int getCtrlInfoBbu(bool *v) override;
    int isWritePolicy(U8 *v) override;
    int getWrPolicyDefaultChng(U8 *v) override;
    int getValidWrPolicyLstChng(WrPolicyList **out) override;
    // Preserved (pinned) cache of virtual drives: the bitmap and its discarding.
    int getPreservedCacheVDBits(U64 *bits) override;
    int getPreservedCacheVDBitsExt(TZ_LD_BITMAP &bits) override;
    int clearPreservedCacheData(U8 targetId) override;
    int getControllerInfo(TZ_CTRL_INFO *info) override;
    // Drive performance monitoring: its configuration and its control; the
    // repair of NVMe drives whose initialisation failed (ADataZfiDrv.cpp).
    int getDPMCfg(U8 *state, TZ_DPM_CFG_EXT *cfg) override;
    int setDPMState(U8 state, U8 type) override;
    int sendNVMeRepairRequest(U16 enclId, U16 slotId, U8 operation) override;
    // Platform-security certificate slots (ADataZfiPsec.cpp).
    int getSecurityPage0(U8 slotGroup, U8 slot, int pageLength, U8 *page) override;
    int exportCSR(TZ_CTRL_PSEC_CSR_REQ_RES &req) override;
    int importCSR(TZ_CTRL_PSEC_CER_CHAIN_REQ &req) override;
    int setInvalidateSlot(TZ_CTRL_PSEC_SLOT_MGMT_REQ req) override;
    // Drive-encryption keys. Key texts longer than their fields are refused,
    // never cut; request buffers holding keys are wiped once sent, and no
    // key text is logged.
    int createLockKey(std::string &securityKey, std::string &passPhrase, std::string &keyId, U8 isVolKey,
                      int keySettings) override;
    int createLockKeyUseEKMS(int keySettings) override;
    int rekeyLock(std::string &oldPassPhrase) override;
    int RekeyLockKeyinEKMS() override;
    int lockKeyFromEscrow(std::string &passPhrase) override;
    int verifyLockKey(std::string &securityKey, int keySettings) override;
    int destroyLockKey() override;
    int getKeyID(std::string &keyId, U8 suggest) override;
    int setKeyID(std::string &keyId) override;
    int getSuggestedSecurityKey(std::string &key) override;
    int isSecurityEnabled(bool *v) override;
    int isLockKeyAssigned(bool *v) override;
    int isLockKeyFailed(bool *v) override;
    int isPassPhraseError(bool *v) override;
    int isEKMSupported(bool *v) override;
    int islockKeyRebootRequired(bool *v) override;
    int getlockKeyBinding(U8 *v) override;
    // Patrol-read and consistency-check schedules. Start times are kept by
    // the firmware as seconds of local standard time since 2000-01-01.
    int getPrProperties();
    int getCcScProperties();
    int setPrProperties();
    int setCcScProperties();
    static time_t y2kTime();
    static long getdstInSec();
    // Calendar time of a firmware time stamp, and the firmware seconds of a
    // calendar time (-1 conversion failure, -2 out of range).
    static void fromFirmwareTime(U32 seconds, struct tm *out);
    static int toFirmwareTime(const struct tm *in, U32 *seconds);
    U8 getPrMode() override;
    int setPrMode(U8 mode) override;
    U32 getPrExecDelay() override;
    int setPrExecDelay(U32 delay) override;
    int getPatrolReadSchedStartTime(tm *out) override;
    int setPrStartTime(const tm *start) override;
    int setPRSchedExcludedLdList(const ArrayList<U16> *ids) override;
    int getPRSchedExcludedLdList(ArrayList<U16> *ids) override;
    int getCcSchedMode(U8 *mode) override;
    int getCcSchedStartTime(tm *out) override;
    int setCcScStartTime(const tm *start) override;
    int getCcSchedExecDelay(U32 *delay) override;
    int setCcScExecDelay(U32 delay) override;
    // RAID levels and the drive and span limits of a level.
    int getSupportedRaidLevels(RaidLevelList **levels) override;
    bool isMultiSpanRaidLevel(U8 level) override;
    int getMinSpanCount(U8 *count, U8 level) override;
    int getMaxSpanCount(U8 *count, U8 level) override;
    int getMinPdPerSpan(U8 *count, U8 level) override;
    int getMaxPdPerSpan(U8 *count, U8 level) override;
    int getValidStrpSzLst(StrpSzList **codes) override;

    // Image versions from the information record, and the flash component
    // lists of the running, pending and backup images (read afresh).
    int getFwVersion(std::string &version) override;
    int getBIOSVersion(std::string &version) override;
    int getBootBlkVersion(std::string &version) override;
    int getFwCompData();
    int getlocaleFwVersion(char *packageVer) override;
    const TZ_FLASH_COMP_INFO_LIST *activeFlashInfo() const {
        return reinterpret_cast<const TZ_FLASH_COMP_INFO_LIST *>(activeFlash_.empty() ? nullptr : activeFlash_.data());
    }
    int pendingCount() const { return PendingCount; }
    // More components than any image holds make a list damaged.
    enum { MAX_FLASH_COMPONENTS = 64 };

    // NVMe initialisation errors in a new list the caller releases with
    // delete[]; a count the list cannot hold fails the read.
    int getNVMEErrorList(TZ_PCIE_NVME_INIT_ERROR_LIST **out) override;

    // Controller operations.
    int adpShutDown(bool spinDown) override;
    int adpRestart(bool restart) override;
    int flushCache() override;
    int getalarmState(U8 *state) override;
    int setalarmState(U8 state) override;
    // With isErase false only the query form goes to the firmware.
    int adpFlashErase(U64 *badBlocks, bool isErase, U64 *totalBlocks) override;
    int getAutoPDCache(U8 *option) override;
    int setAutoPDCache(U8 *option, bool immediate) override;
    int getbiosStatus(U8 *on) override;
    int setbiosStatus(U8 on) override;
    int getPredFailDAInterval(U16 *v) override;
    int setPredFailDAInterval(U16 v) override;
    int getNVMeThermalPollInterval(U16 *v) override;
    int setNVMeThermalPollInterval(U16 v) override;

    // Sections of the controller show-all report.
    int getShowBasic(json::Object &obj) override;
    int getShowVersion(json::Object &obj) override;
    int getShowBus(json::Object &obj) override;
    int getShowStatus(json::Object &obj) override;
    int getBasicCtrlInfo(json::Object &obj) override;
    int getMfgExtPage(U8 *ptrMfgExtPage, U8 pageNo, int pageLength) override;
#define KV_BITS_GET(N, P, W, LO, BITS, INV) int N P override;
#define KV_BITS_SET(N, P, W, LO, BITS, INV) int N P override;
#define KV_FIELD_GET(N, P, F) int N P override;
#define KV_FIELD_SET(N, P, F) int N P override;
#include "AdapterPropBits.inc"
#undef KV_BITS_GET
#undef KV_BITS_SET
#undef KV_FIELD_GET
#undef KV_FIELD_SET
    // 1 turns load balancing on (mode 0), 0 off (mode 1); others keep the mode.
    int setLoadBalanceState(U32 *on) override;
    int getLDRestriction(bool &defaultLimit) override;
    int setLDRestriction(bool defaultLimit) override;
    int heldCtrlProp2(TZ_CTRL_PROP_2 *&prop2);
    int getEnablePdSpindownAtShutdown(U8 *classes) override;
    int setEnablePdSpindownAtShutdown(U8 classes) override;
    int getEnableInactivityPrint(U8 *on) override;
    int setEnableInactivityPrint(U8 on) override;
    // Settings of the set-property command (ADataZfiSet3.cpp): staged fields
    // of the held properties and BIOS data; the rest go out at once (the
    // auto-configuration record and the profile choice: ADataZfiProps3.cpp).
    int setPerfMode(U8 mode) override;
    // Automatic event capture, image selection, sensors, auto-snapshot switches.
    int startAEC(U32 numEvents) override;
    int stopAEC() override;
    int disableAEC() override;
    int setAECCaptureMode(U8 captureMode) override;
    int getAEC(U8 *aecDataBuffer, U8 segNum, U32 *segRemaining) override;
    int showAECSettings(TZ_AEC_SETTINGS *aecSettingsPtr) override;
    int filterAECMask(U32 filterValue, U8 group) override;
    int clearAECMask(U32 filterValue, U8 group) override;
    int getFwBootTypeMode(U8 *mode) override;
    int setFwBootTypeMode(U8 mode) override;
    int getPerfMode(U8 *mode) override;
    int istempSensorCtrlSpt(U8 *present, U8 *temperature) override;
    int istempSensorRocSpt(U8 *present, U8 *temperature) override;
    int isAutoSnapshotSupported(bool *v) override;
    int setAutoSnapshotSupport(bool v) override;
    int isAutoDeleteLastSnapshotSupported(bool *v) override;
    int setAutoDeleteLastSnapshotSupport(bool v) override;
    int setEPDPrStatus(U8 options) override;
    // Battery capacity and design records, each read once and kept.
    int getBatteryCapacityInfo();
    int getBatteryDesignInfo();
    int getBatteryFullCapacity(U16 *v) override;
    int getBatteryRemainingCapacity(U16 *v) override;
    int getBattRelativeStateOfCharge(U16 *v) override;
    int getBattAvgTimeToEmpty(U16 *v) override;
    int getBatteryDeviceName(U8 **name) override;
    int getBatteryDesignInfoTransparentLearnsSupport(bool *v) override;
    int setPerfTunerValue(U8 mode, U8 maxFlushLines, U8 second) override;
    int setPDDgdDetectionType(U8 v) override;
    int setPDDgdCorrectiveAction(U8 v) override;
    int setPDDgdErrorThreshold(U8 v) override;
    int stageDegradedMedia(U8 mask, U8 bits);
    int setAllCopyback(U32 *on) override;
    int setBIOSBootMode(U8 mode) override;
    int setbiosABS(U8 value) override;
    int setbiosDeviceExposure(U8 count) override;
    int setbiosSOEStatus(U8 value) override;
    int setbiosHCOEStatus(U8 value) override;
    int setbiosHSMStatus(U8 value) override;
    int setFirmwareDebug(U16 type, U8 option, U64 level) override;
    int setMaintenanceMode(U8 mode) override;
    int setPersonality(U16 personality) override;
    // Patrol-read and consistency-check status, read afresh each time.
    int getPrStatus(TZ_PR_STATUS *status);
    int getCcScStatus(TZ_CC_SCHEDULE_STATUS *status);
    U8 getPrState() override;
    U32 getPrNumIteration() override;
    U8 getPrNumPdComplete() override;
    int getSSDPrStatus(U8 *options) override;
    int getMaxConcurrentPD(U8 *count) override;
    int getCcSchedState(U8 *state) override;
    int getCcSchedNumIteration(U32 *count) override;
    int getCcSchedNumLdDone(U8 *count) override;
    int getCcSchedExcludedLdList(ArrayList<U16> *ids) override;
    int setCcSchedMode(U8 mode, const ArrayList<U16> *excluded, const tm *start, U32 delay) override;
    int setMaxConcurrentPD(U8 count) override;
    int setSSDPrStatus(U8 options) override;
    int getBootVdId(VdId **id) override;
    int getBootPdDevId(U16 *deviceId) override;
    int getCtrlTime(TZ_TIME_STAMP *stamp);
    int getShowNextSchdTask(json::Object &obj) override;
    int getShowHwConfig(json::Object &obj) override;
    int getShowPolicies(json::Object &obj) override;
    int getShowCapabilities(json::Object &obj) override;
    int getShowBoot(json::Object &obj) override;
    int getShowDefaults(json::Object &obj) override;
    int getShowPendingImages(json::Object &obj) override;
    int getShowSupportedAdpOperations(json::Object &obj) override;
    int getShowSupportedPDOperations(json::Object &obj) override;
    int getShowSupportedVDOperations(json::Object &obj) override;
    // One row of a capability section: a bit of one of the section's words.
    struct OpRow {
        enum class Op { Plain, Inverted, Recon, ReconWord, Battery, Spare, Spare2, Jbod, Chunk };
        const char *key;
        unsigned word; // index into the section's words; 0 is never read
        unsigned bit;
        Op kind;
        unsigned gateWord; // 0: always written, else only when the gate bit is set
        unsigned gateBit;
    };
    struct OpRowTable {
        const OpRow *rows;
        size_t count;
    };
    int getShowDualImages(json::Object &obj) override;
    int getShowClusterInfo(json::Object &obj) override;
    int getSecureEKMSDetails(json::Object &obj) override;
    int getSecureBootDetails(json::Object &obj) override;
    void formatPolicyObject(const char *policy, const char *current, const char *defaultValue, json::Object &row);
    // Battery records (0 with the record held), host and personality records.
    int getBatteryInfo();
    int getBBUProperties();
    bool isBatteryHWPresent() override;
    int getBbuStatus(TZ_BBU_STATUS *out) override;
    int getBbuFwStatus(U32 *out) override;
    int getBatteryType(U8 *out) override;
    int isBBUPresent(bool *present) override;
    int getBatteryState(int *state) override;
    int getPortCount(U8 *count) override;
    // The record stays the object's; the next call overwrites it.
    int getEventLogInfo(EVT_LOG_INFO **eventLogInfo) override;
    // Event requests: the count and the list of events from `startSeq` on
    // that match the class/locale word, and the clearing of the log.
    int getEventCnt(U32 *count, U32 startSeq, U32 classLocale) override;
    int getEventList(U32 startSeq, char *buffer, U32 bufferSize, U32 classLocale) override;
    int clearEventLog() override;
    // The controller's SAS address from the manufacturing defaults.
    int getAdpSASAddress(U64 *sasAddr) override;
    // Snapshot dumps: the enable switch (a controller property, written by
    // endCtlrPropUpdate), the settings record, the header list and the data.
    int getEnableSnapDump(U8 *on) override;
    int setEnableSnapDump(U8 on) override;
    int getSnapDumpInfo(TZ_SNAPDUMP_PROPERTIES *props) override;
    int setSnapDumpInfo(U8 saveCount, U8 delayOcr, bool disablePtb) override;
    int getSnapDumpHDR(U8 *buffer, U32 size) override;
    int getSnapDumpData(U8 *buffer, U8 id, U32 offset, U32 size) override;
    int getReportDelayOcrRangeforSD(U8 *minSecs, U8 *maxSecs) override;
    int getHostInfo(U8 *pciSlotID) override;
    int getPersonality(TZ_CTRL_PERSONALITY_INFO *out) override;
    // Reads of the property views (ADataZfiProps3.cpp).
    int getbiosABS(U8 *on) override;
    int getBIOSBootMode(U8 *mode) override;
    int getbiosDeviceExposure(U8 *exposure) override;
    int getPDDgdDetectionType(U8 *type) override;
    int getPDDgdCorrectiveAction(U8 *action) override;
    int getPDDgdErrorThreshold(U8 *threshold) override;
    int getPerfTunerValue(U8 mode, U8 *maxFlushLines, U8 *second) override;
    int getAutoConfigParam(TZ_AUTO_CFG_PARAMETER *param, bool support, U8 target, bool flag) override;
    int getIOVPrivateInfo(TZ_CTRL_IOV_PRIVATE_INFO *info) override;
    // The profile list (header and entries, `length` bytes) and the choice
    // of a personality with a profile.
    int getProfileData(U8 *buffer, U16 length) override;
    int setPersonality(U16 personality, U16 profileId) override;
    int setAutoConfigParam(TZ_AUTO_CFG_PARAMETER *param, bool immediate) override;
    int getOOBInfo(U8 *mode, U16 *maxPayloadSize, U16 *maxPacketSize, bool defaults) override;
    int setOOBInfo(U8 mode, U16 maxPayloadSize, U16 maxPacketSize) override;

    // Connectors, PHYs and lanes: the connector and PHY lists are read once
    // and held; indexes outside the records fail with -1.
    int getConnectors();
    int getAllPhyConnections();
    int getConnectorCount(U8 *count) override;
    int getConnectorLocation(U8 index, U8 *location) override;
    int getConnectorName(U8 index, std::string **name) override;
    int getConnectorsValue(TZ_SAS_CONNECTORS *out) override;
    int getPhyCount(U32 *count) override;
    int getPhyConnection(U8 *phyConnection, U8 phyNo) override;
    int isPhyDisable(int phy, bool *status) override;
    int getSASAddress(int phy, U64 *addr) override;
    int getSASPortNumber(int phy, U32 *port) override;
    int getSASPortNumberValid(int phy, U32 *valid) override;
    int getConnectorIndex(int phy, U8 *index) override;
    int getLinkSpeed(int phy, U32 *speed) override;
    int getAllLaneConnectionInfo(U8 *buffer) override;
    int getLaneConnectionInfo(U8 *lane, U8 laneId) override;
    int setLinkSpeed(int phy, U32 speed) override;
    // Connector multiplexer modes: changes stay in the held list until
    // endMuxModeUpdate sends the whole list (only when it changed).
    int getMuxCount(U8 *count) override;
    int getMuxMode(U8 *mode, U8 muxNo) override;
    int setMuxMode(U8 mode, U8 muxNo) override;
    int beginMuxModeUpdate() override;
    int endMuxModeUpdate() override;
    // Controller maintenance and patrol-read control: one command each.
    int setfactoryDefaults() override;
    int downgrade() override;
    int startPr() override;
    int stopPr() override;
    int suspendPr() override;
    int resumePr() override;
    // SAS PHY page 1 of a PHY below the PHY count; -1 otherwise.
    int getConfigPageInfo(U32 phyNum, CONFIG_PAGE_SAS_PHY_1 *page) override;
    int getConfigPageInfoZMI2(U32 phyNum, ZMI2_CONFIG_PAGE_SAS_PHY_1 *page) override;
    // SAS address, expander PHY count and configuration pages
    // (ADataZfiPages.cpp). Pages handed out are arrays the caller frees.
    int adpSetSASAdd(U64 sasAddress, bool isGen2Adapter) override;
    int GetExpanderNumPhy(U64 sasAddr, U8 *numPhy) override;
    int getConfigPageHeader(U32 page, U32 extended, U32 pageNo, U32 pageAddress, ZMI2_CONFIG_PAGE_HEADER *hdr);
    int getConfigPageGeneric(U32 page, U32 extended, U32 pageNo, U32 pageAddress, bool persistent, U8 **pageBuffer,
                             int *size) override;
    int readManufacturingPage(U32 page, U32 extended, U32 pageNo, U32 pageAddress, bool persistent, U8 **pageBuffer,
                              int *size) override;
    int writeManufacturingPage(U32 page, U32 extended, U32 pageNo, U32 pageAddress, bool persistent, U8 **pageBuffer,
                               int *size) override;
    // Diagnostics (ADataZfiDiag.cpp): each call sends one command. The self
    // check asks for results only when the held controller record offers them.
    static const char *GetSASPhyLinkSpeed(U8 linkSpeed);
    int startDiag(U32 duration, json::Array *objResp) override;
    int startDiagPhyLoopBackTest(U32 duration, json::Array *arrObjResp, bool *status) override;
    int adpBBUTest() override;
    int getMemScrubPatterns(TZ_PATTERN_LIST **mrPatternList) override;
    int setMemScrubPattern(U32 pattern, bool force) override;
    // SSD caching (ADataZfiSsc.cpp).
    int getCurrentConfigSSCSize(U64 *currSscSize) override;
    int sscForceFlush(bool flushall, U16 mBoxValue) override;
    int showSSCDFlush(json::Array &arrShow) override;

    // Property batches. The held properties keep the sequence number they
    // were read with; after a successful write the firmware has moved on,
    // so the held copy is dropped and the next batch starts from a fresh read.
    int beginCtlrPropUpdate() override { return getTzCtlrProp(); }
    int endCtlrPropUpdate() override;
    int endCtlrPropExtUpdate() override;
    int beginBIOSDataUpdate() override { return getBIOSData(); }
    int endBIOSDataUpdate() override;
    // The boot volume in the held BIOS data record (marked changed).
    int setBootVd(VirtualDisk *vd) override;
    int setBootVd(PhysicalDevice *pd) override;
    int unsetBootVd() override;
    // The SSD-cache pool of a caching drive, and the writing of a whole pool.
    int getSscdTargetIds(TZ_LD_TARGETID_LIST **out, U8 targetId) override;
    int setSscdTargetIds(TZ_LD_TARGETID_LIST *list) override;

    // Security, limit, configuration and mode queries (ADataZfiQueries.cpp).
    int isSecurityOnJBODSupported(U32 *v) override;
    U32 isSecurityKeyMismatch(U32 *v) override;
    int getbiosEKMStatus(U8 *v) override;
    bool isVolatileKeySupported() override;
    bool isEncryptAlgorithmAES() override;
    bool isEncryptedMfcSupported() override;
    bool isCtrlInCertProvMode() override;
    int getSecurityKeyPerPD(U32 *v) override;
    int setSecurityKeyPerPD(U32 *v) override;
    int getSecureAllPDs(U32 *v) override;
    int setSecureAllPDs(U32 *v) override;
    int getValidWrPolicyLst(WrPolicyList **out) override;
    int getValidRdPolicyLst(RdPolicyList **out) override;
    int getValidCachePolicy(CachePolicyList **out) override;
    int isDskCachePlChnglb(bool *v) override;
    int getPartitionsInDDF(U8 *v) override;
    int getDiskCertificationPolicy(U8 *v) override;
    bool getSupportedRaidLevelsForBV(U8 level) override;
    int getLDSpanList(TZ_CONFIG_SPAN **span) override;
    int getConfigAllowedOps();
    int doesFWSupportCfgValidation(bool *v);
    int isClearConfigAllowed(bool *v) override;
    int isAddConfigAllowed(bool *v) override;
    bool isCtrlhas64VDLimit() override;
    int getCtrlManfactureSno(std::string **name, U8 deviceId) override;
    bool isSDSsupported() override;
    bool isJBODPersonalitysupported() override;
    int getControllerHA(U8 *v) override;
    int setControllerHA(U8 v) override;
    int getBatterySubType(U8 *v) override;
    int getBatteryTemperature(U8 *v) override;
    int getBatteryTemperatureStatus(int *v) override;
    int isBBUTransparentLearnSet(bool *v) override;
    int isI2cErrorsDetected(bool *v) override;
    int isTindraPresent(bool *v) override;
    int getBatteryAutoLearnMode(U8 *v) override;
    int getBatteryAutoLearnPeriod(U32 *v) override;
    int getBatteryNextLearnTime(U32 *v) override;
    int setBatteryAutoLearnMode(U8 *v) override;
    int startManualLearnCycle() override;
    int getBbuOverallStatus(U8 *status) override;
    int getWritePolicyChngReason(U8 *reason) override;
    int getbiosSOEStatus(U8 *v) override;
    int getbiosBEStatus(U8 *v) override;
    int getbiosHCOEStatus(U8 *v) override;
    int getbiosHSMStatus(U8 *v) override;
    int setbiosBEStatus(U8 value) override;
    int getclusterState(U8 *v) override;
    int setclusterState(U8 v) override;
    int getAutoSnapshotSpace(U8 *v) override;
    int setAutoSnapshotSpace(U8 v) override;
    int getDefaultViewSpace(U8 *v) override;
    int setDefaultViewSpace(U8 v) override;
    int isJoinMirrorSupported(U8 *v) override;
    int is512EmulMFCSupported(U8 *v) override;
    int isPowerSavingsSupported(U8 *v) override;
    int isSetLinkSpeedSupported(U8 *v) override;
    U32 getPrConcurrentPd() override;
    bool ccSchedSupported() override;

private:
    // A text field of the controller information record, for the query `name`.
    template <size_t N>
    int ctrlInfoText(const char *name, char (TZ_CTRL_INFO::*field)[N], std::string &out);
    // Fetches the properties for a switch no record holds; `markChanged` for its setter.
    int fetchPropertiesFor(const char *name, bool markChanged);
    int biosMode(const char *name, U8 *v, U8 (*answer)(U8));
    int propByte(const char *name, size_t offset, U8 *get, const U8 *set);
    int batteryStatus(const char *name, const TZ_BBU_STATUS **out);
    int fittedBatteryStatus(const char *name, const TZ_BBU_STATUS **out);
    int propsOnly(const char *name);
    int configAllowed(bool clear, bool *v);
    bool personalityBit(U8 mask, const char *name);
    void writeOpRows(json::Object &obj, const OpRowTable &table, const U32 *words, int oem);
    template <class T>
    int fetch(std::unique_ptr<T> &slot, U32 opcode, const char *name);
    U64 bits(size_t offset, unsigned wordBits, unsigned low, unsigned count) const;

    std::unique_ptr<TZ_CTRL_INFO> tzCtrlInfoPtr_;
    std::unique_ptr<TZ_CTRL_PROP> tzCtrlPropPtr_;
    std::unique_ptr<TZ_CTRL_PROP_EXT> tzCtrlPropExtPtr_;
    std::unique_ptr<TZ_BIOS_DATA> tzBiosDataPtr_;
    std::unique_ptr<TZ_MFC_DEFAULTS> tzMFCDefPtr_;
    std::unique_ptr<TZ_PR_PROPERTIES> tzPrProp_;
    std::unique_ptr<TZ_PR_PROPERTIES_EXT> tzPrPropExt_;
    std::unique_ptr<TZ_CC_SCHEDULE_PROPERTIES> tzCcScProp_;
    std::unique_ptr<TZ_CC_SCHEDULE_PROPERTIES_EXT> tzCcScPropExt_;
    std::unique_ptr<TZ_BBU_STATUS> tzBatteryInfoPtr_;
    std::unique_ptr<TZ_BBU_PROPERTIES> tzBBUPropPtr_;
    std::unique_ptr<TZ_BBU_CAPACITY_INFO> tzBattCapacityInfoPtr_;
    std::unique_ptr<TZ_BBU_DESIGN_INFO> tzBattDesignInfoPtr_;
    std::unique_ptr<EVT_LOG_INFO> tzEventLogInfoPtr_;
    std::unique_ptr<TZ_SAS_CONNECTORS> tzConnectorsPtr_;
    std::unique_ptr<TZ_SAS_PHY_CONNECTIONS> tzPhyConnPtr_;
    std::unique_ptr<TZ_SAS_MUX_LIST> tzMuxListPtr_;
    bool tzMuxChanged_ = false;
    TZ_CONFIG_ALLOWED_OPS tzCfgAllowedOps_{};
    const TZ_SAS_PHY_CONNECTION *phyEntry(int phy);
    int phyPage1(U32 phyNum, void *page, bool zmi2);
    int imageVersion(const char *prefix, std::string &version);
    int readFlashList(U8 selector, std::vector<U8> &out, U32 *count, bool sizeFromHeader);

    std::vector<U8> activeFlash_, backupFlash_, pendingFlash_;
    int PendingCount = 0;
    bool tzAdpPropertiesChanged_;
    bool tzCtrlPropertiesExtChanged_;
    bool tzBIOSDataChanged_;
};
