#pragma once
// The firmware-interface back end of a controller's RAID manager: it builds
// the object model (drives, arrays, disk groups, virtual drives, spans,
// spares) from the controller's firmware lists and configuration record.
#include <unordered_map>
#include <vector>

#include "ZfiData.h"
#include "ZfiDefaults.h"
#include "ZfiIds.h"

class SpareDataZfi;
class UnConfiguredVd;

class RmDataZfi : public RmDataUnserved {
public:
    static RmData *create(Controller *controller);
    explicit RmDataZfi(Controller *controller);
    ~RmDataZfi() override;

    int initialize() override;
    int createAdapter(Adapter **out) override;
    PhysicalDevice *getPd(EnclSlotId *addr) override;
    PhysicalDevice *getPd(U16 deviceId) override;
    // The drive objects stay owned by this back end, like the list.
    int getPdList(PdList **out) override;
    int getUncfgPdList(PdList **out) override;
    int getSystemPdList(PdList **out) override;
    int getPdCount(U16 *out) override;
    int getVdCount(U16 *out) override;
    int getNonOptVdCount(U16 *out) override;
    int isVdOptimal(bool *optimal) override;
    int isPdOptimal(bool *optimal) override;
    int getVd(VdId *id, VirtualDisk **out) override;
    int getVd(VdId *id, VirtualDisk **out, bool complete) override;
    int getRmCfg(RmCfg **out) override;
    int getPdListInLd(PdList *list, U8 targetId) override;
    bool isDriveMissing(U16 arrayRef, U8 row) override;
    int getEnclListInfo(TZ_ENCL_LIST *list) override;
    int getEnclPDInfo(U16 deviceId, TZ_PD_INFO *info) override;
    int getTzExtEnclList(TZ_ENCL_LIST_EXT **out) override;
    int getTzConfigData(TZ_CONFIG_DATA **out) override;
    void sortVdList(VdList *list) override;
    int addVd(VD_ADD *request) override;
    int CreateSvd(VirtualDisk *vd, PdListList *lists, VD_ADD &request) override;
    int getEmptyVd(VirtualDisk **vd, U8 prl, U8 strpSz, U8 currCachePolicy, U8 defCachePolicy,
                   U8 encryptionType) override;
    int deleteVd(VdId *id, U8 skipExposure, U8 force, U8 discardCache) override;
    int saveConfiguration(char *fileName) override;
    int restoreConfiguration(char *fileName) override;
    int getSscdTargetIdsList(TZ_LD_TARGETID_LIST **out, U8 targetId) override;
    int setSscdTargetIdsList(U8 targetId, bool add) override;
    int getPinnedTargetIdsList(TZ_LD_TARGETID_LIST **out) override;
    // Drives locked by a foreign key (of an external key manager), and the
    // foreign drives no foreign configuration holds (RmDataZfiLists.cpp).
    int getLockedForeignPDCount(U16 *count) override;
    int getEKMLockedFrgPDCnt(U16 *count) override;
    int getOrphanPdList(PdList *list) override;
    // Health code of the controller: 0 optimal, 1 needs attention, 2 safe
    // mode, 3 certificate provisioning, 15 failed flash or NVMe repair;
    // 0xFF (unknown) when a read it rests on failed, whose status
    // readControllerStatus returns.
    U8 getControllerStatus() override;
    int readControllerStatus(U8 *code) override;
    PhysicalDevice *getListedPd(U16 deviceId) override;
    int getBrevoState(U8 *state) override;
    int getBrevoVdCount(U8 *count) override;
    int getSSDCachingStatus(U8 targetId, bool *enabled) override;
    int isAnyVDhasOS() override;
    // Foreign configurations: counted, read as foreign snapshots, imported
    // and cleared; index 255 means all of them.
    int getFrnCfgCount(U8 *status) override;
    int getFrnRmCfg(RmCfg **out, U8 index, U8 afterImport) override;
    int importFrnCfg(U8 index) override;
    int clearFrnCfg(U8 index) override;
    // Arrays of matching unconfigured drives and one logical drive each,
    // written into `cfg`: a zeroed buffer with room for the controller's
    // maximum arrays (544 bytes each) and logical drives (256 each) after the
    // 32-byte header. 0 when a logical drive was planned, -1 when none was.
    int createAutoConfig(U8 *cfg, bool isRedundant, U8 encryptionLevel, U8 piLevel) override;
    // Sends a record built by createAutoConfig and releases it (delete[]).
    int commitAutoConfig(U8 *cfg) override;
    int configAllowed(bool *allowed) override;
    int configAllowedOnDg(DiskGroup *dg, bool *allowed) override;
    // A planned virtual drive on unconfigured drives, sent with CFG_ADD.
    int commitConfig(UnCfgdVdOnFreshPd &plan) override;
    // The record of the plan (arrays, the logical drive, dedicated spares).
    int fillWrCfgStructForFreshPds(UnCfgdVdOnFreshPd &plan, std::vector<U8> &rec);
    // Cache-policy byte of a logical drive from the plan's policies.
    int getCachePolicy(UnConfiguredVd &plan, U8 *out);
    // A planned virtual drive in a free extent of an existing disk group.
    int commitConfig(UnCfgdVdOnFreeSpOnPd &plan) override;
    int fillWrCfgStructForFreeSpOnPds(UnCfgdVdOnFreeSpOnPd &plan, std::vector<U8> &rec);
    // Whether a logical drive of the configuration has the target id.
    bool isTargetIdValid(U8 targetId, bool refresh) override;
    // Target id of a planned drive: the lowest below the controller's maximum
    // that no logical drive, no other node and, on controllers with snapshots
    // or SSD caching, no used-target-id list holds. None: -1 with `out` set
    // to that maximum.
    int getAvailableTargetId(Adapter *adp, U8 *out);
    // Clears the whole configuration (CFG_CLEAR), withdrawing the drives first.
    int clearConfiguration(bool force) override;
    // Spins up the spun-down drives of the lists before a configuration is written.
    int SpinUpPds(PdListList *lists, U32 *spunUp, U32 *total) override;

    // Snapshots, views and virtual-function maps (RmDataZfiSnap.cpp). The
    // snapshot information and the view list are released with
    // ::operator delete, the affiliation list with free.
    int takeSnapshot(int mbox, TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS *params, U32 length) override;
    int getSnapshotInfo(U8 targetId, TZ_LD_SNAPSHOT_ALL_INFO **out) override;
    int getViewInfo(U8 targetId, TZ_LD_VIEW_INFO *info) override;
    int getViewList(TZ_LD_VIEW_LIST **out) override;
    int getTzLDVFMapAffiliationList(TZ_LD_VF_AFFILIATION **out, U8 ldCount) override;
    int setTzLDVFMapAffiliationList(TZ_LD_VF_AFFILIATION **list) override;
    int getLdVfMap(TZ_LD_VF_MAP **map, U8 targetId) override;
    int setLdVfMap(TZ_LD_VF_MAP **map, U8 targetId, U16 value) override;
    // Replaces `*out` by a snapshot of `config`, which must outlive it.
    int setMirrorCfg(TZ_CONFIG_DATA *config, RmCfg **out) override;

    // Snapshot of a configuration record; foreign records mark drive states.
    int createRmCfg(TZ_CONFIG_DATA *cfg, size_t length, RmCfg **out, bool foreign);

private:
    int healthCode(U8 *code);
    int lockedForeign(U16 *count, bool ekmOnly);
    struct AutoDrive;
    struct AutoRecord;
    // Steps of createAutoConfig.
    int AddToArray(AutoRecord &r, const TZ_CTRL_INFO &info, U8 *state, const std::vector<AutoDrive> &drives,
                   std::vector<int> &group, bool *mismatch, U16 *added);
    int GetNextLdParams(AutoRecord &r, U16 index, const TZ_CTRL_INFO &info, const U8 *pinned, U8 *level, U64 *raw,
                        U64 *usable);
    static void AddLogicalDrive(AutoRecord &r, U16 index, U8 target, U8 level, U8 strip, U8 cache, U64 size,
                                U8 encryption, U8 psPolicy, U8 pi);
    // One walk over the logical drives for the SSD-cache state and count.
    int brevoWalk(U8 *state, U8 *count);
    PhysicalDevice *searchPd(U16 deviceId, bool *failed);
    // Brings the device-id index up to the drive list; false when a drive is
    // named by no firmware id object (the list is then searched in order).
    bool indexDrives();
    PhysicalDevice *newPd(PdIdZfi *id);
    Array *newArray(const CfgLayout &l, int index, U16 ref);
    int assignPdToArray(const CfgLayout &l, U16 ref, Array *array, bool foreign);
    // Sets the drive and spare lists aside, with their elements: what was
    // handed out stays valid until this back end goes (a caller may hold a
    // list across a new initialize).
    void retireDrives();
    void freeDrives();
    // Validates, builds and sends a plan; the new drive is shown to the host.
    int commitPlan(UnConfiguredVd &plan, bool freeSpace);
    // Array record size of the controller's configuration (from a header probe).
    int probeArraySize(Adapter *adp, U16 *arraySize);
    // A zeroed record with its header: the arrays, one logical drive, the spares.
    static void newRecord(std::vector<U8> &rec, U16 arrays, U16 arraySize, U16 spares);
    // The logical-drive record of a plan apart from its level and spans.
    int fillLdRecord(UnConfiguredVd &plan, TZ_LD_CONFIG *ld, U8 target);
    // Dedicated spares of the new arrays after the logical drive.
    static int fillSpares(PdList *spares, U16 count, U8 *at, const std::vector<U16> &refs);

    ZfiData *zfiData_;
    PdList *pdListPtr_;
    // Device ids still to spin up after a failed attempt of this controller.
    std::vector<U16> pendingSpinUp_;
    // Position of each device id's first drive in the list, for the drives
    // indexed so far; emptied with the list.
    std::unordered_map<U16, U16> pdIndex_;
    U16 pdIndexed_ = 0;
    // The member device ids of each logical drive by target id, for the
    // configuration record of one generation (getPdListInLd).
    std::unordered_map<U8, std::vector<U16>> ldMembers_;
    U32 ldMembersGeneration_ = 0;
    bool ldMembersValid_ = false;
    // Spare elements of the snapshots built so far; owned here because the
    // snapshot only lists them.
    SpareList *spareListPtr_;
    std::vector<PdList *> retiredPds_;
    std::vector<SpareList *> retiredSpares_;
};
