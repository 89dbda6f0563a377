#pragma once
// Plans of a new virtual drive: the settings shared by both planners, and
// the planner on unconfigured drives.
#include "RaidConfig.h"

class UnConfiguredVd {
public:
    UnConfiguredVd(Controller *controller, U8 defStrpSz, U8 defCachePolicy, U8 defWrPolicy, U8 defRdPolicy,
                   U8 defBadBBU, U8 nonSharedVD);
    virtual int getConfigurableRaidLevelList(RaidLevelList **out, bool ssdCache) = 0;
    virtual int getValidVdSizeForUsrGvnSize(U64 *valVdSize) = 0;
    virtual int configValidtoCommit(bool *valid) = 0;
    virtual ~UnConfiguredVd();
    UnConfiguredVd(const UnConfiguredVd &) = delete;
    UnConfiguredVd &operator=(const UnConfiguredVd &) = delete;

#define KV_PLAN_FIELD(Name, field)                                                                                     \
    int get##Name(U8 *v) {                                                                                             \
        *v = field;                                                                                                    \
        return 0;                                                                                                      \
    }
    KV_PLAN_FIELD(RaidLevel, raidLevel_)
    KV_PLAN_FIELD(StrpSz, strpSz_)
    KV_PLAN_FIELD(CachePolicy, cachePolicy_)
    KV_PLAN_FIELD(RdPolicy, rdPolicy_)
    KV_PLAN_FIELD(WrPolicy, wrPolicy_)
    KV_PLAN_FIELD(WriteCacheBadBBU, badBBU_)
    KV_PLAN_FIELD(DcPolicy, dcPolicy_)
    KV_PLAN_FIELD(EmulationType, emulationType_)
    KV_PLAN_FIELD(EncryptionType, encryptionType_)
    KV_PLAN_FIELD(PowerSavingPolicy, powerSavingPolicy_)
    KV_PLAN_FIELD(SSCD, isSSCD_)
    KV_PLAN_FIELD(SSCDEC, isSSCDEC_)
    KV_PLAN_FIELD(EVS, isEVS_)
    KV_PLAN_FIELD(EPD, epdMode_)
    KV_PLAN_FIELD(DisableBGI, disableBGI_)
    KV_PLAN_FIELD(Unmap, vdUnmap_)
    KV_PLAN_FIELD(PIInFreshVd, vdPIPolicy_)
    KV_PLAN_FIELD(NonSharedVD, nonSharedVD_)
    KV_PLAN_FIELD(ReUseTargetId, reUseTargetId_)
#undef KV_PLAN_FIELD
#define KV_PLAN_SET(Name, field)                                                                                       \
    int set##Name(U8 v) {                                                                                              \
        field = v;                                                                                                     \
        return 0;                                                                                                      \
    }
    KV_PLAN_SET(StrpSz, strpSz_)
    KV_PLAN_SET(CachePolicy, cachePolicy_)
    KV_PLAN_SET(RdPolicy, rdPolicy_)
    KV_PLAN_SET(WrPolicy, wrPolicy_)
    KV_PLAN_SET(WriteCacheBadBBU, badBBU_)
    KV_PLAN_SET(DcPolicy, dcPolicy_)
    KV_PLAN_SET(EmulationType, emulationType_)
    KV_PLAN_SET(EncryptionType, encryptionType_)
    KV_PLAN_SET(PowerSavingPolicy, powerSavingPolicy_)
    KV_PLAN_SET(SSCD, isSSCD_)
    KV_PLAN_SET(EVS, isEVS_)
    KV_PLAN_SET(EPD, epdMode_)
    KV_PLAN_SET(DisableBGI, disableBGI_)
    KV_PLAN_SET(Unmap, vdUnmap_)
    KV_PLAN_SET(PIInFreshVd, vdPIPolicy_)
    KV_PLAN_SET(NonSharedVD, nonSharedVD_)
    KV_PLAN_SET(ReUseTargetId, reUseTargetId_)
    KV_PLAN_SET(SpareCount, spareCount_)
#undef KV_PLAN_SET

    int getSize(U64 *v) {
        *v = vdSizeToConfigure_;
        return 0;
    }
    int setSize(U64 v) {
        vdSizeToConfigure_ = v;
        return 0;
    }
    int getCachebypassType(U8 *size, U8 *mode) {
        *size = cbsizeType_;
        *mode = cbmodeType_;
        return 0;
    }
    int setCbbypass(U8 size, U8 mode) {
        cbsizeType_ = size;
        cbmodeType_ = mode;
        return 0;
    }
    int getName(char **out) {
        *out = vdName_;
        return 0;
    }
    int setName(const char *name);
    int getVdId(VdId **out) {
        *out = vdIdPtr_;
        return 0;
    }
    int setVdId(VdId *id);
    int getSpareList(PdList **out) {
        *out = spareListPtr;
        return 0;
    }
    U8 getSpareCount() const { return spareCount_; }
    int setSSCDEC(U8) {
        isSSCDEC_ = 2;
        return 0;
    }
    int setRaidLevel(U8 level);
    int getValidStrpSzLst(StrpSzList **out);
    int getValidWrPolicyLst(WrPolicyList **out);
    int getValidRdPolicyLst(RdPolicyList **out);
    int getValidCachePolicy(CachePolicyList **out);
    int getPdBlkSzMask(U64 *mask, U16 blockSize);
    static int getStripeSize(U32 code, U32 *kilobytes);
    static U32 isGreaterThanMinVdSize(U64 sizeInKB, U16 numDrives, U8 raidLevel, U32 stripeSizeCode, U8 spanDepth);

protected:
    Adapter *adapter();

    PdList *spareListPtr;
    Controller *controllerPtr_;
    U64 vdSizeToConfigure_;
    U8 raidLevel_;
    U8 strpSz_;
    U8 vdPIPolicy_;
    U8 cachePolicy_;
    U8 rdPolicy_;
    U8 wrPolicy_;
    U8 badBBU_;
    U8 dcPolicy_;
    U8 emulationType_;
    U8 cbsizeType_, cbmodeType_;
    char vdName_[16];
    VdId *vdIdPtr_;
    U8 encryptionType_;
    U8 powerSavingPolicy_;
    U8 isSSCD_;
    U8 isSSCDEC_;
    U8 nonSharedVD_;
    U8 isEVS_;
    U8 disableBGI_;
    U8 epdMode_;
    U8 vdUnmap_;
    U8 spareCount_;
    U8 reUseTargetId_;
};

class UnCfgdVdOnFreshPd : public UnConfiguredVd {
public:
    static UnCfgdVdOnFreshPd *create(Controller *controller);
    ~UnCfgdVdOnFreshPd() override;

    int getConfigurablePdList(PdList **out);
    int getConfigurableRaidLevelList(RaidLevelList **out, bool ssdCache) override;
    int getMaxPossiblePdPerSpan(U8 *out);
    int setPdPerSpan(U8 n);
    int getPdPerSpan(U8 *out);
    PdListList **getPdListList() { return &pdListListPtr_; }
    bool isPdValid(PhysicalDevice *pd);
    bool isPdValidToAddToTheList(PhysicalDevice *pd);
    bool iPvCheckCountFilter(PhysicalDevice *pd);
    bool iPvTaTlCheckPdPerSpanMaxSpanCountFilter(PhysicalDevice *pd);
    bool iPvTaTlCheckMixInFilter(PhysicalDevice *pd, PhysicalDevice *reference);
    int getSasPdList(PdList **out);
    int getSataPdList(PdList **out);
    int getMinPdSzIntheLst(PdList *list, U64 *out);
    int getMinPdSzInAllLsts(PdListList *lists, U64 *out);
    int validatePdLst(bool *valid);
    // The largest virtual drive the spans can hold; fails while they are not valid.
    int getAvailableVdSize(U64 *out);
    int getValidVdSizeForUsrGvnSize(U64 *out) override;
    int getValidVdSizeForGvnSize(U64 *out, U64 given);
    int configValidtoCommit(bool *valid) override;

private:
    UnCfgdVdOnFreshPd(Controller *c, U8 strp, U8 cache, U8 wr, U8 rd, U8 bbu)
        : UnConfiguredVd(c, strp, cache, wr, rd, bbu, 0), pdPerSpan_(0), pdListListPtr_(nullptr),
          configurablePdListPtr_(nullptr) {}
    int interfaceList(U8 intf, PdList **out);

    U8 pdPerSpan_;
    PdListList *pdListListPtr_;
    PdList *configurablePdListPtr_;
};

// Planner of a virtual drive in a free extent of an existing disk group.
class UnCfgdVdOnFreeSpOnPd : public UnConfiguredVd {
public:
    static UnCfgdVdOnFreeSpOnPd *create(Controller *controller, DiskGroup *dg);
    ~UnCfgdVdOnFreeSpOnPd() override {}

    int getConfigurableRaidLevelList(RaidLevelList **out, bool ssdCache) override;
    int getValidVdSizeForUsrGvnSize(U64 *out) override;
    int configValidtoCommit(bool *valid) override;
    int getConfigurableFreeSpaceList(ArraySpaceInfoList **out);
    bool isValidFreeSpace() { return true; }
    int getArrSpaceInfo(ArraySpaceInfo **out);
    int setArrSpaceInfo(ArraySpaceInfo *extent);
    int getAvailableVdSize(U64 *out);
    int getValidVdSizeForGvnSize(U64 *out, U64 given);
    int getDGEncryptionType(U8 *out);
    int getDGFirstVD(VirtualDisk *unused);
    int getDgPtr(DiskGroup **out) {
        *out = dskGrpPtr_;
        return 0;
    }
    int getEVS(U8 *v) {
        *v = isEVS_;
        return 0;
    }
    int setEVS(U8 v) {
        isEVS_ = v;
        return 0;
    }

private:
    UnCfgdVdOnFreeSpOnPd(Controller *c, DiskGroup *dg, U8 strp, U8 cache, U8 wr, U8 rd, U8 bbu);
    int firstVd(VirtualDisk **out);
    U16 groupBlockSize();

    DiskGroup *dskGrpPtr_;
    ArraySpaceInfo *arrSpaceInfoPtr_;
    U8 isEVS_;
};
