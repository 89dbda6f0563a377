// Controller operations of the virtual-drive commands: the defaults a new
// virtual drive starts from (write cache with a
// bad battery, drive cache, the write policies the controller offers) and the
// preserved cache of virtual drives.
#include <cstring>

#include "ADataZfi.h"
#include "RaidManager.h"
#include "DebugLog.h"
#include "PdData.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

int AdapterDataZfi::getDefaultWriteCacheBadBBU(U8 *v) {
    int st = getMFCdata();
    if (st != 0)
        return st;
    if (tzMFCDefPtr_->cacheWhenBBUBad > 1)
        return -1;
    *v = tzMFCDefPtr_->cacheWhenBBUBad;
    return 0;
}

int AdapterDataZfi::getDefaultDiskCachePolicy(U8 *v) {
    int oem = 0;
    int st = getOem(&oem);
    if (st != 0)
        return st;
    *v = (oem == 6 || oem == 7 || oem == 9) ? 2 : 0;
    return 0;
}

int AdapterDataZfi::getCtrlInfoBbu(bool *v) {
    int st = getCtlrInfo();
    if (st == 0)
        *v = ((tzCtrlInfoPtr_->adapterOperations >> 7) & 1) != 0;
    return st;
}

int AdapterDataZfi::isWritePolicy(U8 *v) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st == 0)
        *v = static_cast<U8>((info.ldOperations >> 1) & 1);
    return st;
}

int AdapterDataZfi::getWrPolicyDefaultChng(U8 *policy) {
    int st = getMFCdata();
    if (st != 0)
        return st;
    bool bbu = false;
    if ((st = getCtrlInfoBbu(&bbu)) != 0)
        return st;
    U8 wb = tzMFCDefPtr_->writeBack, bad = tzMFCDefPtr_->cacheWhenBBUBad;
    if (wb == 0)
        *policy = 1;
    else if (wb == 1 && bad == 0)
        *policy = bbu ? 0 : 1;
    else
        *policy = 3;
    DEBUG_LOG(3, "Exit AdapterDataZfi::getWrPolicyDefaultChng policy=%d", *policy);
    return 0;
}

int AdapterDataZfi::getValidWrPolicyLstChng(WrPolicyList **out) {
    WrPolicyList *list = new WrPolicyList(4);
    bool bbu = false;
    U8 def = 0, bad = 0, allowed = 0;
    int st;
    if ((st = getCtrlInfoBbu(&bbu)) != 0 || (st = getDefaultWrPolicy(&def)) != 0 ||
        (st = getDefaultWriteCacheBadBBU(&bad)) != 0) {
        delete list;
        return st;
    }
    isWritePolicy(&allowed);
    list->add(1);
    if (bbu && allowed == 1) {
        list->add(0);
        list->add(3);
    }
    *out = list;
    DEBUG_LOG(3, "Exit AdapterDataZfi::getValidWrPolicyLstChng count=%d", list->getCount());
    return 0;
}

int AdapterDataZfi::getPreservedCacheVDBits(U64 *bits) {
    U64 v = 0;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_PINNED_LIST, zfi::mbox(), &v, sizeof v);
    if (st == 0)
        *bits = v;
    return st;
}

int AdapterDataZfi::getPreservedCacheVDBitsExt(TZ_LD_BITMAP &bits) {
    std::memset(&bits, 0, sizeof bits);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_PINNED_LIST, zfi::mbox(), &bits, sizeof bits, sizeof bits);
}

int AdapterDataZfi::clearPreservedCacheData(U8 targetId) {
    DCMD_MBOX m = zfi::mboxB0(targetId);
    m.b[1] = 1;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_DISCARD_PINNED, m, nullptr, 0);
}

// ---- boot volume and unmap of the virtual-drive settings ----

int AdapterDataZfi::setBootVd(VirtualDisk *vd) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setBootVd");
    VdId *id = vd ? dynamic_cast<VdId *>(vd->getId()) : nullptr;
    if (!id)
        return -1;
    const U16 targetId = id->getTargetId();
    int st = getBIOSData();
    if (st != 0)
        return st;
    tzBiosDataPtr_->bootTargetId = targetId;
    tzBiosDataPtr_->bootDeviceIsPD = 0;
    tzBIOSDataChanged_ = true;
    return 0;
}

int AdapterDataZfi::setBootVd(PhysicalDevice *pd) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setBootVd with pdPtr");
    U16 deviceId = 0;
    int st = pd ? pd->getDeviceId(&deviceId) : -1;
    if (st == 0)
        st = getBIOSData();
    if (st != 0)
        return st;
    tzBiosDataPtr_->bootTargetId = deviceId;
    tzBiosDataPtr_->bootDeviceIsPD = 1;
    tzBIOSDataChanged_ = true;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setBootVd with pdPtr retCode = %d", st);
    return 0;
}

int AdapterDataZfi::unsetBootVd() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::unsetBootVd");
    int st = getBIOSData();
    if (st != 0)
        return st;
    tzBiosDataPtr_->bootTargetId = 0xFFFF;
    tzBiosDataPtr_->bootDeviceIsPD = 0;
    tzBIOSDataChanged_ = true;
    return 0;
}

int AdapterDataZfi::getSscdTargetIds(TZ_LD_TARGETID_LIST **out, U8 targetId) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSscdTargetIds");
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    int st = rm ? rm->getSscdTargetIdsList(out, targetId) : -1;
    if (st == 0)
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getSscdTargetIds");
    return st;
}

int AdapterDataZfi::setSscdTargetIds(TZ_LD_TARGETID_LIST *list) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setSscdTargetIds");
    if (!list || list->size < offsetof(TZ_LD_TARGETID_LIST, targetId) || list->size > 16 * 256)
        return -1;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SSCD_SET_LDS, zfi::mboxW0(255), list, list->size, list->size);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setSscdTargetIds");
    return st;
}
