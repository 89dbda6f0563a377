#pragma once
// The front end's controller access with the IT and IR query helpers: drive,
// virtual-drive and enclosure lists of IT and IR controllers for the drive
// selection.
#include "RaidCtrlAccess.h"

class ItCtrlAccess : public RaidCtrlAccess {
public:
    int itGetPdList(U32 type, U32 ctrlId, std::vector<U8> &list) override;
    int itGetLdList(U32 type, U32 ctrlId, U8 *list) override;
    int itGetEnclList(U32 type, U32 ctrlId, std::vector<U16> &ids) override;
    int itGetEnclConfig(U32 type, U32 ctrlId, U16 enclDeviceId) override;
};

// Makes it the one the front end uses.
void installItCtrlAccess();
