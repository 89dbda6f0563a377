#include "AdapterData.h"
#include "PdData.h"
#include "VdData.h"

RaidElement *Adapter::create(RaidElementData *data, Controller *controller)
{
    AdapterData *a = dynamic_cast<AdapterData *>(data);
    return a ? new Adapter(a, controller) : nullptr;
}

int Adapter::isSSCSupported(U8 *supported, U8 *isSSCMax)
{
    *supported = 0;
    *isSSCMax = 0;
    U16 maxSize = 0;
    U16 current = 0;
    adpDataPtr_->getMaxConfigurableSSCSize(&maxSize);
    adpDataPtr_->getCurrentSSCSize(&current);
    if (maxSize == 0 || current > maxSize)
        return 0;
    *supported = 1;
    if (current >= maxSize)
        *isSSCMax = 1;
    return 0;
}

RaidElement *PhysicalDevice::create(RaidElementData *data, Controller *controller)
{
    PdData *d = dynamic_cast<PdData *>(data);
    return d ? new PhysicalDevice(d, controller) : nullptr;
}

RaidElement *VirtualDisk::create(RaidElementData *data, Controller *controller)
{
    VdData *d = dynamic_cast<VdData *>(data);
    return d ? new VirtualDisk(d, controller) : nullptr;
}
