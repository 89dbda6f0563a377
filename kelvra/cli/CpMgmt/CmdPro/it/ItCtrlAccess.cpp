#include "ItCtrlAccess.h"

#include "ITUtils.h"

int ItCtrlAccess::itGetPdList(U32 type, U32 ctrlId, std::vector<U8> &list) {
    std::vector<U8> found;
    const int st = ITUtils::GetPdList(static_cast<int>(type), ctrlId, list, &found);
    if (st != 0)
        list.swap(found);
    return st;
}

int ItCtrlAccess::itGetLdList(U32 type, U32 ctrlId, U8 *list) {
    return ITUtils::GetLdList(static_cast<int>(type), ctrlId, reinterpret_cast<TZ_LD_LIST *>(list));
}

int ItCtrlAccess::itGetEnclList(U32 type, U32 ctrlId, std::vector<U16> &ids) {
    std::vector<CLI_ENCL_INFO> list;
    int st = ITUtils::GetCLIEnclListFunc(static_cast<int>(type), ctrlId, list, false);
    ids.clear();
    for (const CLI_ENCL_INFO &e : list)
        ids.push_back(e.deviceId);
    return st;
}

int ItCtrlAccess::itGetEnclConfig(U32 type, U32 ctrlId, U16 enclDeviceId) {
    return ITUtils::getEnclConfig(static_cast<int>(type), ctrlId, enclDeviceId);
}

void installItCtrlAccess() {
    static ItCtrlAccess access;
    setCtrlAccess(&access);
}
