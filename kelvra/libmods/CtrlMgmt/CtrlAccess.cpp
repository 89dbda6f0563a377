/*
 * Supplies the access object used while no other is installed. Its requests report failure, and
 * list or value outputs are reset so that a caller who misses the status finds null, 0 or an empty
 * list. ctrlAccess() is the single way to the current object.
 */
#include "CtrlAccess.h"

bool CtrlAccess::getInstance(U8) { return true; }

// The output buffer is left as it was.
int CtrlAccess::executeDcmd(Controller *, U32, const U8 *, U8 *, U32) { return -1; }

// Fails with 1 here, not with -1 as the other requests do.
int CtrlAccess::itLibCommand(U32, U8, U8, U32, void *, U32) { return 1; }

int CtrlAccess::rmGetAdapter(RaidManager *, Adapter **adapter) {
    if (adapter != nullptr)
        *adapter = nullptr;
    return -1;
}

int CtrlAccess::adapterGetOem(Adapter *, int *oem) {
    if (oem != nullptr)
        *oem = 0;
    return -1;
}

// Each output is optional and is reset on its own, so a caller may pass null for values it does
// not need.
int CtrlAccess::doesAppNeedToBeUpdated(Adapter *, bool *needed, U16 *fw, U16 *app) {
    if (needed != nullptr)
        *needed = false;
    if (fw != nullptr)
        *fw = 0;
    if (app != nullptr)
        *app = 0;
    return -1;
}

int CtrlAccess::doesFwNeedToBeUpdated(Adapter *, bool *needed, U16 *fw, U16 *app) {
    if (needed != nullptr)
        *needed = false;
    if (fw != nullptr)
        *fw = 0;
    if (app != nullptr)
        *app = 0;
    return -1;
}

namespace {
// Not owned: the installed object must outlive its use.
CtrlAccess *installed = nullptr;
}

CtrlAccess *ctrlAccess() {
    static CtrlAccess none;
    return installed != nullptr ? installed : &none;
}

// Passing null brings the failing default back.
void setCtrlAccess(CtrlAccess *access) { installed = access; }

int CtrlAccess::rmGetDgList(RaidManager *, ArrayList<DiskGroup *> **list) {
    if (list != nullptr)
        *list = nullptr;
    return -1;
}

int CtrlAccess::rmGetVdList(RaidManager *, ArrayList<VirtualDisk *> **list) {
    if (list != nullptr)
        *list = nullptr;
    return -1;
}

int CtrlAccess::dgGetArrayList(DiskGroup *, ArrayList<Array *> **list) {
    if (list != nullptr)
        *list = nullptr;
    return -1;
}

int CtrlAccess::arrayGetVdList(Array *, ArrayList<VirtualDisk *> **list) {
    if (list != nullptr)
        *list = nullptr;
    return -1;
}

int CtrlAccess::arrayGetPdList(Array *, ArrayList<PhysicalDevice *> **list) {
    if (list != nullptr)
        *list = nullptr;
    return -1;
}

// Cleared so that ids from an earlier call do not survive the failure.
int CtrlAccess::enclCompleteList(Controller *, std::vector<U16> &ids) {
    ids.clear();
    return -1;
}

int CtrlAccess::enclDisplayedList(Controller *, std::vector<U16> &ids) {
    ids.clear();
    return -1;
}
