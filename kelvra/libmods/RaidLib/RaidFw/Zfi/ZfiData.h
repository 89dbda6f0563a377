#pragma once
// Per-controller cache of the firmware lists the configuration code reads
// again and again within one command: devices, system drives, logical drives
// and the configuration record. Every count and length the controller gives
// is checked against what was allocated and returned before it is used.
#include <unordered_map>
#include <vector>

#include "RaidManager.h"
#include "TzStructs.h"

class Controller;
class EnclSlotId;
class VdId;
class CfgLayout;

// A request for one virtual drive on named drive slots (not sent as such).
struct VD_ADD {
    U8 PRL;
    U8 stripeSize;
    U8 readPolicy;
    U8 writePolicy;
    U8 cachePolicy;
    U8 diskCachePolicy;
    U8 wrBadBBUPolicy;
    U8 PSPolicy;
    U8 encryptTypeLDCfg;
    U32 dataPICfg;
    U8 VDisSSCD;
    U8 VDisSSCDEC;
    U8 exlusiveAccess;
    U8 disableBGI;
    U8 emulationType;
    U64 startBlock;
    U64 vdSize;
    U64 AvailableVdSize;
    ArrayList<EnclSlotId *> *esIdListPtr;
    // Receives a new id of the created drive (the caller owns it).
    VdId *vdIdPtr;
};

class ZfiData {
public:
    enum { MAX_ZFI_DATA = 32 };
    // Largest device list accepted (entries).
    enum { MAX_PD_ENTRIES = 2048 };

    static ZfiData *getInstance(Controller *controller);
    static int freeInstance(Controller *controller);

    int initialize();
    int getTzPdList(TZ_PD_LIST **out);
    int getTzSystemPdList(TZ_PD_LIST **out);
    int getTzLdList(TZ_LD_LIST **out);
    // Enclosure list in a new 4616-byte buffer the caller owns.
    int getTzEnclList(TZ_ENCL_LIST **out);
    int getTzCfgData(TZ_CONFIG_DATA **out, bool refresh);
    // Length in bytes of the cached configuration record (0: none).
    size_t getTzCfgLength() const { return cfg_.size(); }
    // Moves on whenever the cached configuration record is dropped or read anew.
    U32 getTzCfgGeneration() const { return cfgGeneration_; }
    int SpinUpPds(U32 count, const U16 *deviceIds, U32 *spunUp);
    Controller *getController() const { return controllerPtr_; }

    // One virtual drive on the drives named by enclosure and slot, in the
    // free space of their array when they already form one.
    int addVd(VD_ADD *request);
    // A spanned virtual drive, one drive list per span, with the policies of
    // `vd`, whose id receives the new target id.
    int CreateSvd(VirtualDisk *vd, PdListList *lists, VD_ADD &request);
    int getDeviceIdFromEnclSlotId(U16 enclId, U8 slot);
    bool isDeviceAlreadyConfigured(U16 enclId, U8 slot);
    static int fillPolicies(const VD_ADD &request, U8 *policy, U8 *strip);

    // Lowest target id below the controller's limit that no logical drive,
    // no other node and, on a snapshot-capable controller, no exposed-to-host
    // list holds; -1 when none (the out value is then left as it was).
    int getAvailableTargetId(U8 *out);
    bool isTargetIdAlreadyUsed(U8 targetId);

    // Target-id lists of TZ_DCMD_LD_LIST_QUERY (ZfiDataTargetIds.cpp).
    enum { TARGET_IDS_EXPOSED_TO_HOST = 1, TARGET_IDS_USED = 2 };
    // The list of one query type in a new buffer (16 x count bytes, or the
    // probe alone when empty) the caller releases with operator delete.
    int getPinnedTargetIdsList(TZ_LD_TARGETID_LIST **out, U8 queryType = TARGET_IDS_EXPOSED_TO_HOST);
    // Whether a snapshot-capable controller exposes `targetId` to the host;
    // an unreadable list pins every id.
    bool isTargetIdPinned(U8 targetId);
    // Whether the other node of a two-node controller uses `targetId`. Its
    // list is read at the first question and held; an unreadable one holds
    // no id.
    bool isTargetIdAlreadyUsedOnAnotherNode(U8 targetId);
    // The lowest t below `limit` that no logical drive, no other node and,
    // when `pinning`, no list of `queryType` holds (that list is read once,
    // and pins every id when it cannot be read). -1 when none.
    int firstFreeTargetId(unsigned limit, bool pinning, U8 queryType, U8 *out);

private:
    explicit ZfiData(Controller *controller) : controllerPtr_(controller) {}
    ~ZfiData() {}
    int readPdList(U32 opcode, std::vector<U8> &cache, TZ_PD_LIST **out);
    // 0 unless a virtual drive of the configuration has a state no virtual
    // drive has, or is said to be optimal over a member that is no drive of
    // the drive list (an inconsistent answer).
    int membersListed(const CfgLayout &layout);
    int fillWrConfigStruct(VD_ADD *request, U8 diskCachePolicy, std::vector<U8> &out);
    int fillWrConfigStructForSpan(VirtualDisk *vd, PdListList *lists, VD_ADD &request, U8 diskCachePolicy,
                                  const std::vector<U64> &smallest, std::vector<U8> &out);
    bool extendedArrays();

    Controller *controllerPtr_;
    std::vector<U8> pdList_;
    std::vector<U8> systemPdList_;
    std::vector<U8> ldList_;
    std::vector<U8> cfg_;
    U32 cfgGeneration_ = 0;
    // Builder state of addVd: whether the drives named form an existing
    // array, which one, and the smallest member size.
    bool usingHoles_ = false;
    int holeArrayIndex_ = -1;
    U64 minMemberSize_ = 0;

    static ZfiData *list_[MAX_ZFI_DATA];
    static U8 count_;

    // The target ids the other node uses, once asked.
    bool otherNodeAsked_ = false;
    std::vector<U8> otherNodeIds_;
};

// Positions of the tables inside a configuration record of `length` bytes,
// checked once: counts and sizes from the header computed in 64 bits and
// held to the length. Readers use these instead of the raw header.
class CfgLayout {
public:
    enum { MAX_ARRAYS = 1024, MAX_LDS = 256, MAX_SPARES = 256 };
    CfgLayout(const TZ_CONFIG_DATA *cfg, size_t length);
    bool ok() const { return ok_; }
    bool extended() const { return arraySize_ == sizeof(TZ_ARRAY_EXT); }
    U16 arrayCount() const { return arrayCount_; }
    U16 ldCount() const { return ldCount_; }
    U16 spareCount() const { return spareCount_; }
    // Array i in whichever form the record holds; the other is null.
    TZ_ARRAY *array(U16 i) const;
    TZ_ARRAY_EXT *arrayExt(U16 i) const;
    // Member count and member j (device id, sequence number, state) of array i.
    U16 memberCount(U16 i) const;
    U16 memberDeviceId(U16 i, U16 j) const;
    U16 memberSeqNum(U16 i, U16 j) const;
    U16 memberFwState(U16 i, U16 j) const;
    U16 arrayRef(U16 i) const;
    // Index of the first array with reference `ref`, or -1 (an index of the
    // references is made at the first call).
    int findArray(U16 ref) const;
    TZ_LD_CONFIG *ld(U16 i) const;
    TZ_SPARE *spare(U16 i) const;

private:
    U8 *base_;
    bool ok_;
    U16 arrayCount_, arraySize_, ldCount_, spareCount_;
    size_t ldOffset_, spareOffset_;
    mutable std::unordered_map<U16, U16> arrayOfRef_;
    mutable bool arraysIndexed_ = false;
};
