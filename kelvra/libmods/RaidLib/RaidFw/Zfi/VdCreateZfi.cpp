// Virtual drives that exist only in memory: the settings of a drive being
// created, before the firmware gives it a target.
#include <cstring>

#include "DebugLog.h"
#include "RaidManager.h"
#include "RmDataZfi.h"
#include "VdDataZfi.h"

VdDataZfi::VdDataZfi(Controller *controller, VdIdZfi *id, U8 prl, U8 stripeSize, U8 currentCachePolicy,
                     U8 defaultCachePolicy, U8 encryptionType, U8 defaultPSPolicy)
    : VdDataZfi(controller, id) {
    ownParams_.reset(new TZ_LD_PARAMETERS);
    std::memset(ownParams_.get(), 0, sizeof *ownParams_);
    ownParams_->PRL = prl;
    ownParams_->stripeSize = stripeSize;
    ownParams_->encryptionType = encryptionType;
    ownProps_.reset(new TZ_LD_PROPERTIES);
    std::memset(ownProps_.get(), 0, sizeof *ownProps_);
    ownProps_->defaultCachePolicy = defaultCachePolicy;
    ownProps_->currentCachePolicy = currentCachePolicy;
    ownProps_->defaultPSPolicy = defaultPSPolicy;
    paramsPtr_ = ownParams_.get();
    propsPtr_ = ownProps_.get();
    DEBUG_LOG(3, "VdDataZfi::VdDataZfi created VD prl=%d defCachePolicy=%d", prl, defaultCachePolicy);
}

int RmDataZfi::getEmptyVd(VirtualDisk **vd, U8 prl, U8 strpSz, U8 currCachePolicy, U8 defCachePolicy,
                          U8 encryptionType) {
    if (!vd)
        return -1;
    VdDataZfi *data = new VdDataZfi(controllerPtr_, new VdIdZfi(255, 255, 0xFFFF), prl, strpSz, currCachePolicy,
                                    defCachePolicy, encryptionType, 0);
    RaidElement *e = RaidElementFactory::getInstance()->create(RE_TYPE_VIRTUAL_DISK, data, controllerPtr_);
    VirtualDisk *typed = dynamic_cast<VirtualDisk *>(e);
    if (!typed) {
        if (e)
            delete e;
        else
            delete data;
        return -1;
    }
    *vd = typed;
    return 0;
}
