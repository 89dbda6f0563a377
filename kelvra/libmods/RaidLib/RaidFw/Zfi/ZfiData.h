#pragma once
// Per-controller cache of the firmware lists the configuration code reads
// again and again within one command: devices, system drives, logical drives
// and the configuration record. Every count and length the controller gives
// is checked against what was allocated and returned before it is used.
#include <vector>

#include "RaidManager.h"
#include "TzStructs.h"

class Controller;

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
    int SpinUpPds(U32 count, const U16 *deviceIds, U32 *spunUp);
    Controller *getController() const { return controllerPtr_; }

    // Lowest free target id below the controller's limit; -1 when none.
    int getAvailableTargetId(U8 *out);
    bool isTargetIdAlreadyUsed(U8 targetId);

private:
    explicit ZfiData(Controller *controller) : controllerPtr_(controller) {}
    ~ZfiData() {}
    int readPdList(U32 opcode, std::vector<U8> &cache, TZ_PD_LIST **out);
    bool extendedArrays();

    Controller *controllerPtr_;
    std::vector<U8> pdList_;
    std::vector<U8> systemPdList_;
    std::vector<U8> ldList_;
    std::vector<U8> cfg_;

    static ZfiData *list_[MAX_ZFI_DATA];
    static U8 count_;
};

// Positions of the tables inside a configuration record of `length` bytes,
// checked once: counts and sizes from the header computed in 64 bits and
// held to the length. Readers use these instead of the raw header.
class CfgLayout {
public:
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
    // Index of the array with reference `ref`, or -1.
    int findArray(U16 ref) const;
    TZ_LD_CONFIG *ld(U16 i) const;
    TZ_SPARE *spare(U16 i) const;

private:
    U8 *base_;
    bool ok_;
    U16 arrayCount_, arraySize_, ldCount_, spareCount_;
    size_t ldOffset_, spareOffset_;
};
