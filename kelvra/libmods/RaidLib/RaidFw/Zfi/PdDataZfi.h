#pragma once
// Drive data object of the firmware interface: it fetches the drive's
// information record on first use and answers its getters from it.
#include <memory>
#include <vector>

#include "ZfiDefaults.h"
#include "ZfiFrame.h"
#include "ZfiIds.h"

struct CLI_ENCL_INFO;

// A flash address of a solid-state drive, for its vendor block queries.
struct EPage_Addr {
    U64 addr;
};
struct Formatted_Addr {
    U16 bus, CE, die, plane, rBlock, page, lane;
};
struct Physical_Addr {
    EPage_Addr ePage;
    Formatted_Addr formattedAddr;
};
enum Block_Type { INVALID_BLOCK = 0xA000, USER_BLOCK = 0xA001, SYSTEM_BLOCK = 0xA002 };

class PdDataZfi : public PdDataUnserved {
public:
    PdDataZfi(Controller *controller, PdIdZfi *id);
    ~PdDataZfi() override {}

    int getTzPdInfo();

    int getDeviceType(U8 *v) override;
    int getEnclDeviceId(U16 *v) override;
    int getSlotNumber(U8 *v) override;
    int getSeqNum(U16 *v) override;
    int getDeviceId(U16 *v) override;
    int getDeviceIdRead(U16 *v);
    int getTzPdRef(U32 *v) override;
    int getRawSize(U64 *v) override;
    int getNonCoercedSize(U64 *v) override;
    int getCoercedSize(U64 *v) override;
    int getFwState(U16 *v) override;
    int getPathInfoSasAddr(U64 **v) override;
    int getPdSpeed(U8 *v) override;
    int getPdLinkSpeed(U8 *v) override;
    int getPdCertfiedStatus(U8 *v) override;
    int getPdSuppordedStatus(U8 *v) override;
    int getDeviceInterface(U8 *v) override;
    int getDeviceInterfaceType(U8 *v) override;
    int getPhyDeviceType(U8 *v) override;
    int getBlockSize(U16 *v) override;
    int getEmulatedBlockSize(U16 *v) override;
    int getBoxId(U16 *v) override;
    int getPDPowerState(U16 *v) override;
    int getPDfdeState(U16 *v) override;
    int getPDSecuredState(U16 *v) override;
    int isLockedByEKM(bool *v) override;
    int isPDPIEligibile(U16 *v) override;
    int getPDPIType(U16 *v) override;
    int isPdEpd(U32 *v) override;
    int isSatBridgeExists(U8 *v) override;
    int doesPdContainFrnCfg(bool *v) override;
    int getWidePortCapable(bool *v) override;
    int doesItNdAttn(bool *v) override;
    int isConfigurable(bool *v) override;
    bool isForeign() override;
    bool isPartOfVD() override;
    bool isPdWidePortCapable() override;
    bool isCommissionedSpare() override;
    bool isEmergencySpare() override;
    bool isGlobalHSP() override;
    bool isDedicatedHSP() override;
    bool isLockedByForeignKey(bool *v) override;
    bool isLocked(bool *v) override;
    int isPdMissing(bool *v) override;
    int getPDInfo(TZ_PD_INFO *out) override;
    int getPDVendorName(char *out) override;
    void setFrnFwState(U16 s) override;
    int getFrnFwState(U16 *v) override {
        *v = frnFwState_;
        return 0;
    }
    void markStale() override { isStale_ = true; }

    // State changes, spares and operations on the drive.
    int startPdOperations(U32 opcode, DCMD_MBOX mbox);
    int doesFWSupportPdValidation(bool *val);
    int startRebuild() override;
    int abortRebuild() override;
    int startClear() override;
    int abortClear() override;
    int markMissing() override;
    int prepareForRemoval() override;
    int undoPrepareForRemoval() override;
    int abortCopyBack() override;
    int setJBODSecure() override;
    int pdReprovision() override;
    int startLocate(U16 seconds) override;
    int stopLocate() override;
    int startCopyBack(PhysicalDevice *target) override;
    int suspendRebuild() override;
    int resumeRebuild() override;
    int suspendCopyBack() override;
    int resumeCopyBack() override;
    int setState(U8 state) override;
    int RecoverLocked() override;
    int removeHsp() override;
    int makeDriveAsEPD() override;
    int replaceMissingDrive(U16 arrayRef, U8 row) override;
    int startSecureErase(U8 type, U8 patternA, U8 patternB) override;
    int stopSecureErase() override;
    int startSanitize(U8 type, bool &ause) override;
    int startSanitizeExt(U8 type, U8 byte5, U8 a, U8 b, U8 c, U8 d) override;
    int ScClearNvram() override;
    int getProgress(PD_PROGRESS *out) override;
    int makeSpare(ReArrayList *arrays, bool revertible, bool enclAffinity) override;
    int spinUp() override;
    int spinDown() override;
    int isPdValidToMakeOnLine(bool *v) override { return allowed(v, 0, "isPdValidToMakeOnLine"); }
    int isPdValidToMakeOffLine(bool *v) override { return allowed(v, 1, "isPdValidToMakeOffLine"); }
    int isPdValidToMakeFailed(bool *v) override { return allowed(v, 2, "isPdValidToMakeFailed"); }
    int isPdValidToMakeBad(bool *v) override { return allowed(v, 3, "isPdValidToMakeBad"); }
    int isPdValidToMakeUnConfigured(bool *v) override { return allowed(v, 4, "isPdValidToMakeUnConigured"); }
    int isPdValidToMakeSpare(bool *v) override { return allowed(v, 5, "isPdValidToMakeSpare"); }
    int isPdValidToRemoveSpare(bool *v) override { return allowed(v, 6, "isPdValidToRemoveSpare"); }
    int isPdValidToReplaceMissing(bool *v) override { return allowed(v, 7, "isPdValidToReplaceMissing"); }
    int isPdValidToMarkMissing(bool *v) override { return allowed(v, 8, "isPdValidToMarkMising"); }
    int isPdValidToStartRebuild(bool *v) override { return allowed(v, 9, "isPdValidToStartRebuild"); }
    int isPdValidToStopRebuild(bool *v) override { return allowed(v, 10, "isPdValidToStopRebuild"); }
    int isPdValidToLocate(bool *v) override { return allowed(v, 11, "isPdValidToLocate"); }
    int isPdValidToClear(bool *v) override { return allowed(v, 12, "isPdValidToClear"); }
    int isPdFwDownloadNotAllowed(bool *v) override;
    bool isStartSecureEraseAllowed() override;
    bool isStopSecureEraseAllowed() override;
    // Their status forms: the failed query's status, the answer untouched.
    int isPdValidToStartErase(bool *v) override { return allowed(v, 24, "isStartSecureEraseAllowed"); }
    int isPdValidToStopErase(bool *v) override { return allowed(v, 25, "isStopSecureEraseAllowed"); }
    int isPdValidToMakeGHS(bool *v) override;
    int isCopyBackAllowedToStart(bool *v) override;
    int isCopyBackAllowedToStop(bool *v) override;
    int isReprovisionAllowed(bool *v) override;
    int isMakesystemAllowed(bool *v) override;
    int isRebuildSuspendAllowed(bool &v) override;
    int isRebuildResumeAllowed(bool &v) override;
    int isCopyBackSuspendAllowed(bool &v) override;
    int isCopyBackResumeAllowed(bool &v) override;
    int isenableSecurityOnJBODAllowed(bool *v) override;
    U32 isPDprepareforRemoval() override;
    U8 isPDdisabledForRemoval() override;

    // Reads `count` blocks from `lba` into `buffer` (room for `capacity` bytes).
    int readSector(U8 *buffer, size_t capacity, U32 lba, U32 count);
    // Whether the drive holds a boot or user partition; a drive whose
    // partition data cannot be read or does not add up counts as holding data.
    bool scanPdPartitions() override;
    int readPdPartitions(bool *osOrFs) override;

    // The world-wide name from the cached device identification bytes, into
    // a zeroed buffer of `room` bytes; descriptors are walked only as far as
    // the bytes the record holds.
    void getWWN(char *buffer, size_t room);

    // The drive's row of the drive tables and the legends under them.
    int PdInfo(json::Object &row) override;
    std::string getLegends() override;
    std::string getJBODLegends() override;
    // Drive group, span and arm of the drive (0 found, 0xFF not).
    U8 getPdConfigInfo(U8 *dskGrp, U8 *span, U8 *arm, bool *displayData = nullptr);
    U8 getDedicatedDGList(ArrayList<U8> *groups) override;

    // Error counters: the controller's per-drive and per-slot statistics and
    // the drive's own PHY counters (PdCountersZfi.cpp).
    int getCableDrvErrCounters(int *driveErrorCounters, int *slotErrorCounters) override;
    int resetCableDrvErrCounters(int type) override;
    int getDrvErrCounters(U8 **data) override;
    int resetDrvErrCounters() override;
    int getPhyEnclErrorCounters(U64 sasAddr, U8 phyNum, U8 **data, U8 portNumber, U8 isPortValid) override;

    // Record counters, temperature, power-on hours, SATA identity, SMART and
    // performance monitoring data (PdHealthZfi.cpp).
    int getTzPdDFFInfo();
    int getMediaErrorCount(U32 *v) override;
    int getOtherErrorCount(U32 *v) override;
    int getPredFailCount(U32 *v) override;
    int getLastPredFailEventSeqnum(U32 *v) override;
    int getPdTemperatureValue(U8 *v) override;
    int isPdServiceable(bool *v) override;
    int getPdTemparatureData(U8 *buffer);
    int getPDPowerOnHours(U64 *poh, std::string &errorMsg, bool ignore) override;
    U16 getSASPdPOH(U8 *buffer);
    U16 requestSenseData(U16 deviceId, int *senseKey, int *asc, int *ascq, std::string &errMsg);
    static U64 extractPOHFromInquiryData(const U8 *data, size_t offset);
    int getSATAIdentifyData(U8 *buffer) override;
    int getSATAPDRevision(U8 *block, U8 *count);
    enum Commands { SMART_READ_VALUES = 0, SMART_READ_THRESHOLDS, SMART_READ_LOG, IDENTIFY_DEVICE, SMART_WRITE_LOG };
    int HandleSmartCommand(Commands command, bool dataTransfer, U8 *buffer, U32 size);
    int SmartGetCommandStatus(U32 retries);
    // Vendor SCT commands of solid-state drives: 0 or 1.
    int SSDSmartReadData(U8 *buffer, U32 size);
    int SSDSmartSendCommand(U8 *buffer, U32 size);
    int DiagIdentify(U8 *buf);
    int GetBlockInfo(U16 devId, Physical_Addr *physicalAddr, Block_Type *blockType);
    static bool getPdNandVendor(std::string &vendor, const std::string &model);
    bool isSMARTSupported();
    int getDpmDataSum(int dataType, TZ_DPM_SUMMARY_EXT *out) override;
    int getDpmDataLCT(TZ_DPM_DATA_EX_EXT *out, U16 count) override;
    int getDpmHistDataSum(U64 *histogram) override;
    // Rounds of the self-test wait before the drive counts as hanging.
    enum { MAX_SELF_TEST_POLLS = 200 };

    // Pass-through requests and identity pages (PdPagesZfi.cpp).
    int getInquiryData(U8 **v) override;
    void getVPDPage80SNo(char *serial) override;
    int getSASDriveInqInfo(char *serial);
    int isDrivePageSupported(U8 page);
    int isDriveLogPageSupported(U8 page);
    U8 getSasSataBridgeVersion(U8 *buffer, U16 devId);
    int getDiskCacheInfo(U8 *v) override;
    int getNVMeIdentityData(U8 *buffer);
    static int getNVMeMaxWidth(int code);
    int getExpanderPsocVersion(U8 enclId, U8 *out) override;

    // Enclosure position, partner and connector, and the connector names of
    // the drive's paths (PdConnZfi.cpp).
    int getEnclIndex(U8 *v) override;
    int getEnclPartnerDevId(U16 *v) override;
    bool isPdInEnclosure() override;
    int getEnclosurePosition(U8 *v, bool isBackplane) override;
    int getEnclosureConnectorIndex(U8 *v, bool isBackplane) override;
    int getEnclosureConnectorName(std::string **name, bool isBackplane) override;
    int getEnclosureConnectorLocation(U8 *v) override;
    int getPDConnectorIndexes(U8 *a, U8 *b) override;
    int getPDConnectorName(char *name) override;
    int getConnectorName(U8 port, std::string &name, bool isEnclosure);
    static int splitConnectorName(const std::string &name, int *start, int *end);
    static void sortConName(const std::string &a, const std::string &b, std::string &out);
    int checkifVANTIRdrive(bool *flag, U8 *fru) override;

    // Enclosure pages (PdDataZfiEncl.cpp).
    int getEnclExpanderData(U8 *pEnclDataBuff, U8 enclId) override;
    int checkifVANTIREnclosure(bool *flag, U8 *SerilaNo, U8 *fruPartInfo, U8 *fruInfo, U8 *esmSerialNo,
                               U8 *zoningMode) override;

    // The detailed, JBOD and SMART reports (PdDetailZfi.cpp).
    int PdInfoDetail(json::Object &out) override;
    int pdJbodInfo(json::Object &row) override;
    int PdSmartInfo(U8 *buffer, U32 size, U8 intf) override;
    // The smart-carrier record, read afresh for its report.
    int getScDriveInfo();
    int ScDriveInfo(json::Object &out) override;

    int getKeyID(std::string &keyId) override;
    int getPdVdConfig(VirtualDisk **vd) override;
    int getCpyBkPartnerPD(PhysicalDevice **pd) override;
    bool isForeignSupported() override;

    // Spin-up tries while the firmware reports the change in progress.
    enum { MAX_SPINUP_TRIES = 12 };
    bool isStale() override { return isStale_; }
    // The place of a drive object made from the drive list (not one made
    // from a device id alone).
    bool listedPlace(U16 *encl, U8 *slot) const override {
        if (!pdIdZfiPtr_ || (pdIdZfiPtr_->getEnclIndex() == 255 && pdIdZfiPtr_->getSlotNumber() == 255))
            return false;
        *encl = pdIdZfiPtr_->getEnclDeviceId();
        *slot = pdIdZfiPtr_->getSlotNumber();
        return true;
    }
    bool listedDisk() override;
    bool listedId(U16 *id) const override {
        if (!pdIdZfiPtr_)
            return false;
        *id = pdIdZfiPtr_->getDeviceId();
        return true;
    }

private:
    // Whether the controller's drive list holds device `id` at that place.
    bool listedAt(U16 id, U16 encl, U8 slot);
    int refOp(U32 opcode, int level, const char *line, bool after = false);
    Adapter *adapter();
    U16 target() const { return pdIdZfiPtr_->getDeviceId(); }
    // One CDB to the drive (or to `targetId`); the request's status.
    int sendCdb(const U8 *cdb, U8 cdbLen, void *data, U32 dataLen, U8 dir, U8 senseLen = 0, void *sense = nullptr);
    int sendCdbTo(U16 targetId, const U8 *cdb, U8 cdbLen, void *data, U32 dataLen, U8 dir, U8 senseLen = 0,
                  void *sense = nullptr);
    int sendFis(const U8 *fis, void *data, U32 dataLen, U8 dir, U32 stpFlags);
    int pageListHas(const U8 *cdb, U8 cdbLen, U8 page);
    int pageSupported(const U8 *listCdb, U8 page, const char *name);
    // The drive's record of the controller's complete enclosure list,
    // copied into `copy` (the list frees its records when rebuilt); null
    // when the drive's enclosure is not in it.
    CLI_ENCL_INFO *findEnclosure(CLI_ENCL_INFO &copy);
    // Checks shared by the enclosure operations: the drive in an enclosure
    // (when asked), the adapter, enclosure enumeration, the record.
    int enclosurePreamble(bool checkInEnclosure, Adapter **adp);
    // The drive object of the drive's enclosure device, when that device
    // names itself as its enclosure; else null.
    PhysicalDevice *enclosureDevice();
    // The connector index of the enclosure: asked of the enclosure device,
    // or the enclosure's own first working path; 0xFF when none is found.
    int enclosureConnector(U8 *index, bool isBackplane);
    void tapeReport(json::Object &out, U8 ctrl, U16 encl, U8 slot);
    bool inquiryDump(std::string &text);
    void stateSection(json::Object &state, Adapter *adp);
    void deviceSection(json::Object &attr, Adapter *adp, const CLI_ENCL_INFO *encl);
    void policySection(json::Object &policy, Adapter *adp, const CLI_ENCL_INFO *encl);
    void dropStaleRecord();
    int suspendResume(U32 opcode, U8 resume, const char *name, const char *dcmd);
    int allowed(bool *v, unsigned bit, const char *name);
    int infoBit(unsigned bit, bool *v);

    PdIdZfi *pdIdZfiPtr_;
    TZ_PD_ALLOWED_OPS pdAllowedOps_{}; // all clear until the firmware is asked
    std::unique_ptr<TZ_PD_INFO> tzPdInfoPtr_;
    std::unique_ptr<TZ_PD_SMART_INFO> tzPdDFFInfoPtr_;
    std::unique_ptr<TZ_SC_NVRAM_DATA> tzScNvramPtr_;
    std::vector<std::unique_ptr<TZ_PD_INFO>> retired_;
    U16 frnFwState_;
    bool isStale_;
};
