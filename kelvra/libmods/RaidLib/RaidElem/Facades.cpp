/*
 * Makes the facade objects for the controller, its drives and its virtual drives, and finds the
 * boot devices by matching the id the controller reports against the lists that RaidManager holds.
 * The create methods accept a data object of the matching type; for another type, or null, they
 * return null instead of an element.
 */
#include "AdapterData.h"
#include "PdData.h"
#include "VdData.h"

#include <memory>

#include "RaidManager.h"

RaidElement *Adapter::create(RaidElementData *data, Controller *controller) {
    AdapterData *a = dynamic_cast<AdapterData *>(data);
    return a ? new Adapter(a, controller) : nullptr;
}

int Adapter::isSSCSupported(U8 *supported, U8 *isSSCMax) {
    *supported = 0;
    *isSSCMax = 0;
    U16 maxSize = 0;
    U16 current = 0;
    adpDataPtr_->getMaxConfigurableSSCSize(&maxSize);
    adpDataPtr_->getCurrentSSCSize(&current);
    // The statuses of the two reads are not looked at. With a limit of 512, a current size of 100
    // gives 1 and 0, 512 gives 1 and 1, and 600, being over the limit, gives 0 and 0.
    if (maxSize == 0 || current > maxSize)
        return 0;
    *supported = 1;
    if (current >= maxSize)
        *isSSCMax = 1;
    return 0;
}

RaidElement *PhysicalDevice::create(RaidElementData *data, Controller *controller) {
    PdData *d = dynamic_cast<PdData *>(data);
    return d ? new PhysicalDevice(d, controller) : nullptr;
}

RaidElement *VirtualDisk::create(RaidElementData *data, Controller *controller) {
    VdData *d = dynamic_cast<VdData *>(data);
    return d ? new VirtualDisk(d, controller) : nullptr;
}

int Adapter::getBootVd(VirtualDisk **vdPtrP) {
    VdId *raw = nullptr;
    int st = adpDataPtr_->getBootVdId(&raw);
    // Takes ownership before the status is tested, so the id is freed on the error returns too.
    std::unique_ptr<VdId> bootId(raw);
    if (st != 0)
        return st;
    if (!bootId)
        return 0;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    VdList *vds = nullptr;
    if (rm->getVdList(&vds) != 0)
        return -1;
    for (U16 i = 0; vds && i < vds->getCount(); ++i) {
        VdId *id = static_cast<VdId *>(vds->get(i)->getId());
        if (!id)
            return -1;
        // Compares the ids themselves, not their pointers; without a match the call still returns
        // 0 and the output stays untouched.
        if (*id == *bootId) {
            *vdPtrP = vds->get(i);
            break;
        }
    }
    return 0;
}

int Adapter::getBootPd(PhysicalDevice **pdPtrP) {
    U16 bootId = 0;
    int st = adpDataPtr_->getBootPdDevId(&bootId);
    if (st != 0)
        return st;
    // 0xFFFF means that no boot drive is set, which counts as success with the output untouched.
    if (bootId == 0xFFFF)
        return 0;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    PdList *pds = nullptr;
    if (rm->getPdList(&pds) != 0)
        return -1;
    for (U16 i = 0; pds && i < pds->getCount(); ++i) {
        U16 id = 0;
        // Only a device id that was read can name the boot drive here.
        if (pds->get(i)->getDeviceId(&id) != 0)
            continue;
        if (id == bootId) {
            *pdPtrP = pds->get(i);
            return 0;
        }
    }
    // A drive the controller lists whose information cannot be read is
    // still the boot drive: its failure is then the boot drive's.
    if (PhysicalDevice *listed = rm->getListedPd(bootId))
        *pdPtrP = listed;
    return 0;
}
