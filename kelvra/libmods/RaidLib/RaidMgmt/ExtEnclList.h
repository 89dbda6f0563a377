#pragma once
// The enclosures behind a RAID controller: the complete list the firmware
// reports, and the displayed list without empty entries and, unless asked
// to keep them, without the second enclosure of each partner pair.
#include "ZfiTypes.h"

class Controller;

struct CLI_ENCL_INFO {
    U16 deviceId;
    U16 slotCount;
    U8 index;
    U8 psCount;
    U8 fanCount;
    U8 tempSensorCount;
    U8 alarmCount;
    U8 SIMCount;
    U8 isFault;
    U8 type;
    U8 pdCountSpinup60;
    U8 enclPosition;
    U8 enclConnectorIndex;
    U8 subtype;
    U16 slotOffset;
    U16 pdCount;
    U16 pdId[256];
    // 0, or (IT and IR lists) the status of the reads of this enclosure
    // that failed: what rests on them is unread.
    U32 status;
    // 0, or (IT and IR lists) that status when only the enclosure
    // processor's own drive information failed it.
    U32 processorStatus;
};

class ExtEnclList {
public:
    static ExtEnclList *getInstance(Controller *controller);
    static ExtEnclList *create(Controller *controller);
    virtual ~ExtEnclList();
    ExtEnclList(const ExtEnclList &) = delete;
    ExtEnclList &operator=(const ExtEnclList &) = delete;

    int EnclosureCompleteList(Controller *controller);
    int extractEnclosureList(Controller *controller, bool keepPartners);
    int getAllEnclosureCount() const { return allenclCount; }
    int getEnclosureCount() const { return enclCount; }
    // False once an enclosure with a fault was listed for the controller of
    // the latest rebuild.
    bool isAllEnclosuresOK() const { return isAllEnclOK; }

    int getEnclDeviceId(U8 i, U16 *out) {
        *out = enclPtr_[i].deviceId;
        return 0;
    }
    int getEnclConnId(U8 i, U16 *out) {
        *out = enclPtr_[i].enclConnectorIndex;
        return 0;
    }
    int getEnclType(U8 i, U16 *out) {
        *out = enclPtr_[i].type;
        return 0;
    }
    bool isEnclFaulty(U8 i) const { return enclPtr_[i].isFault != 0; }
    int getEnclExtInfo(U8 i, CLI_ENCL_INFO **out) {
        *out = &enclPtr_[i];
        return 0;
    }
    int getCompEnclDeviceId(U8 i, U16 *out) {
        *out = comListEnclPtr_[i].deviceId;
        return 0;
    }
    int getCompEnclExtInfo(U8 i, CLI_ENCL_INFO **out) {
        *out = &comListEnclPtr_[i];
        return 0;
    }

private:
    explicit ExtEnclList(Controller *controller);
    void startBuild(Controller *controller);
    int extendedCompleteList(Controller *controller);
    int extractExtEnclosureList(Controller *controller, bool keepPartners);

    Controller *controllerPtr_;
    Controller *lastBuildCtrl_;
    U8 enclCount;
    U8 allenclCount;
    bool extEnclosureSupport;
    bool isAllEnclOK;
    CLI_ENCL_INFO *enclPtr_;
    CLI_ENCL_INFO *comListEnclPtr_;
};
