// Controller reads and writes of the property show and set commands that the
// main controller data file does not hold.
#include <cstring>
#include <type_traits>
#include <vector>

#include "ADataZfi.h"
#include "ZfiIds.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
const unsigned kIgnore64LdRestrictionBit = 27;

template <class T>
U32 bitsOf(T v) {
    return static_cast<U32>(v);
}
template <class T>
U32 bitsOf(T *v) {
    return static_cast<U32>(*v);
}
} // namespace

#define KV_BITS_GET(N, P, W, LO, BITS, INV)                                                                            \
    int AdapterDataZfi::N P {                                                                                          \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #N);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        U32 v = (static_cast<U32>(tzCtrlPropPtr_->W) >> (LO)) & ((1u << (BITS)) - 1u);                                 \
        *a0 = static_cast<std::remove_pointer<decltype(a0)>::type>((INV) ? (v ^ 1u) : v);                              \
        return 0;                                                                                                      \
    }
#define KV_BITS_SET(N, P, W, LO, BITS, INV)                                                                            \
    int AdapterDataZfi::N P {                                                                                          \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #N);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        const U32 mask = (1u << (BITS)) - 1u;                                                                          \
        U32 v = bitsOf(a0) & mask;                                                                                     \
        if (INV)                                                                                                       \
            v ^= 1u;                                                                                                   \
        U32 word = static_cast<U32>(tzCtrlPropPtr_->W);                                                                \
        word = (word & ~(mask << (LO))) | (v << (LO));                                                                 \
        tzCtrlPropPtr_->W = static_cast<decltype(tzCtrlPropPtr_->W)>(word);                                            \
        tzAdpPropertiesChanged_ = true;                                                                                \
        return 0;                                                                                                      \
    }
#define KV_FIELD_GET(N, P, F)                                                                                          \
    int AdapterDataZfi::N P {                                                                                          \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #N);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        *a0 = tzCtrlPropPtr_->F;                                                                                       \
        return 0;                                                                                                      \
    }
#define KV_FIELD_SET(N, P, F)                                                                                          \
    int AdapterDataZfi::N P {                                                                                          \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #N);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        tzCtrlPropPtr_->F = static_cast<decltype(tzCtrlPropPtr_->F)>(bitsOf(a0));                                      \
        tzAdpPropertiesChanged_ = true;                                                                                \
        return 0;                                                                                                      \
    }
#include "AdapterPropBits.inc"
#undef KV_BITS_GET
#undef KV_BITS_SET
#undef KV_FIELD_GET
#undef KV_FIELD_SET

int AdapterDataZfi::setLoadBalanceState(U32 *on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setLoadBalanceState");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if (*on == 1)
        tzCtrlPropPtr_->loadBalanceMode = 0;
    else if (*on == 0)
        tzCtrlPropPtr_->loadBalanceMode = 1;
    tzAdpPropertiesChanged_ = true;
    return 0;
}

// True: the default limit of virtual drives (the restriction is kept).
int AdapterDataZfi::getLDRestriction(bool &defaultLimit) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getLDRestriction");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    defaultLimit = ((tzCtrlPropPtr_->OnOffProperties >> kIgnore64LdRestrictionBit) & 1u) == 0;
    return 0;
}

int AdapterDataZfi::setLDRestriction(bool defaultLimit) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setLDRestriction");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    U32 bit = 1u << kIgnore64LdRestrictionBit;
    tzCtrlPropPtr_->OnOffProperties =
        defaultLimit ? (tzCtrlPropPtr_->OnOffProperties & ~bit) : (tzCtrlPropPtr_->OnOffProperties | bit);
    tzAdpPropertiesChanged_ = true;
    return 0;
}

// The held second properties record, read with the first when it is not held.
int AdapterDataZfi::heldCtrlProp2(TZ_CTRL_PROP_2 *&prop2) {
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if (!tzCtrlPropExtPtr_)
        return -1;
    prop2 = &tzCtrlPropExtPtr_->ctrlProp2;
    return 0;
}

int AdapterDataZfi::getEnablePdSpindownAtShutdown(U8 *classes) {
    TZ_CTRL_PROP_2 *p = nullptr;
    int st = heldCtrlProp2(p);
    if (st == 0)
        *classes = p->enablePdSpindownAtShutdown;
    return st;
}

int AdapterDataZfi::setEnablePdSpindownAtShutdown(U8 classes) {
    TZ_CTRL_PROP_2 *p = nullptr;
    int st = heldCtrlProp2(p);
    if (st == 0) {
        p->enablePdSpindownAtShutdown = classes;
        tzCtrlPropertiesExtChanged_ = true;
    }
    return st;
}

int AdapterDataZfi::getEnableInactivityPrint(U8 *on) {
    TZ_CTRL_PROP_2 *p = nullptr;
    int st = heldCtrlProp2(p);
    if (st == 0)
        *on = static_cast<U8>(p->OnOffProperties.enableInactivityPrint);
    return st;
}

int AdapterDataZfi::setEnableInactivityPrint(U8 on) {
    TZ_CTRL_PROP_2 *p = nullptr;
    int st = heldCtrlProp2(p);
    if (st == 0) {
        p->OnOffProperties.enableInactivityPrint = on & 1u;
        tzCtrlPropertiesExtChanged_ = true;
    }
    return st;
}

int AdapterDataZfi::getMfgExtPage(U8 *ptrMfgExtPage, U8 pageNo, int pageLength) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getMfgExtPage -%d", pageNo);
    if (ptrMfgExtPage == nullptr || pageLength < 0)
        return -1;
    zfi::ConfigRequest r;
    r.action = 1; // read the current page
    r.extPageLength = static_cast<U16>(pageLength / 4);
    r.extPageType = 0x1A; // extended manufacturing
    r.pageNumber = pageNo;
    r.pageType = 0x0F; // extended
    std::vector<U8> buf = zfi::configRequest(r, static_cast<size_t>(pageLength));
    int retCode = zfi::sendConfigRequest(controllerPtr_, TZ_DCMD_CTRL_CONFIG_PAGE_GET, buf);
    if (retCode == 0)
        std::memcpy(ptrMfgExtPage, buf.data() + zfi::kConfigRequestLen, static_cast<size_t>(pageLength));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getMfgExtPage with retCode %d", retCode);
    return retCode;
}

namespace {
const U8 kPrStateActive = 2;
const U8 kPrStatusUnread = 3; // what the state reads as when the status cannot be had
} // namespace

int AdapterDataZfi::getPrStatus(TZ_PR_STATUS *status) {
    std::memset(status, 0, sizeof *status);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PR_GET_STATUS, zfi::mbox(), status, sizeof *status);
}

int AdapterDataZfi::getCcScStatus(TZ_CC_SCHEDULE_STATUS *status) {
    std::memset(status, 0, sizeof *status);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CC_SCHEDULE_GET_STATUS, zfi::mbox(), status, sizeof *status);
}

U8 AdapterDataZfi::getPrState() {
    TZ_PR_STATUS status;
    return getPrStatus(&status) == 0 ? status.state : kPrStatusUnread;
}

U32 AdapterDataZfi::getPrNumIteration() {
    TZ_PR_STATUS status;
    return getPrStatus(&status) == 0 ? status.numIteration : 0;
}

U8 AdapterDataZfi::getPrNumPdComplete() {
    TZ_PR_STATUS status;
    if (getPrStatus(&status) != 0 || status.state != kPrStateActive)
        return 0;
    return status.numPdDone;
}

int AdapterDataZfi::getSSDPrStatus(U8 *options) {
    int st = getTzCtlrProp();
    if (st == 0)
        st = getPrProperties();
    if (st == 0)
        *options = tzPrProp_ ? tzPrProp_->options : tzPrPropExt_->options;
    return st;
}

int AdapterDataZfi::getMaxConcurrentPD(U8 *count) {
    int st = getPrProperties();
    if (st == 0)
        *count = tzPrProp_ ? tzPrProp_->maxPD : tzPrPropExt_->maxPD;
    return st;
}

int AdapterDataZfi::getCcSchedState(U8 *state) {
    TZ_CC_SCHEDULE_STATUS status;
    int st = getCcScStatus(&status);
    if (st == 0)
        *state = status.state;
    return st;
}

int AdapterDataZfi::getCcSchedNumIteration(U32 *count) {
    TZ_CC_SCHEDULE_STATUS status;
    int st = getCcScStatus(&status);
    if (st == 0)
        *count = status.numIteration;
    return st;
}

int AdapterDataZfi::getCcSchedNumLdDone(U8 *count) {
    TZ_CC_SCHEDULE_STATUS status;
    int st = getCcScStatus(&status);
    if (st == 0)
        *count = status.numLdDone;
    return st;
}

namespace {
const U16 kNoBootTarget = 0xFFFF;
} // namespace

// The boot virtual drive's id from the BIOS data, or none when the boot
// device is a drive or not set.
int AdapterDataZfi::getBootVdId(VdId **id) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBootVdId");
    *id = nullptr;
    int st = getBIOSData();
    if (st != 0)
        return st;
    if (tzBiosDataPtr_->bootDeviceIsPD != 0 || tzBiosDataPtr_->bootTargetId == kNoBootTarget)
        return 0;
    *id = new VdIdZfi(0, tzBiosDataPtr_->bootTargetId, 0xFFFF);
    return 0;
}

int AdapterDataZfi::getBootPdDevId(U16 *deviceId) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBootPdDevId");
    *deviceId = kNoBootTarget;
    int st = getBIOSData();
    if (st != 0)
        return st;
    if (tzBiosDataPtr_->bootDeviceIsPD != 0)
        *deviceId = tzBiosDataPtr_->bootTargetId;
    return 0;
}

int AdapterDataZfi::setMaxConcurrentPD(U8 count) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setMaxConcurrentPD");
    if (getPrProperties() != 0)
        return -1;
    (tzPrProp_ ? tzPrProp_->maxPD : tzPrPropExt_->maxPD) = count;
    return setPrProperties();
}

// Refused (-1, nothing written) while patrol read on SSDs is not allowed. The
// properties are read into a copy of their own: the held copy may carry
// staged changes of the running command.
int AdapterDataZfi::setSSDPrStatus(U8 options) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setSSDPrStatus");
    const unsigned kSsdPatrolReadBit = 6;
    TZ_CTRL_PROP fresh;
    std::memset(&fresh, 0, sizeof fresh);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_GET, zfi::mbox(), &fresh, sizeof fresh);
    if (st != 0)
        return st;
    if (((fresh.OnOffProperties >> kSsdPatrolReadBit) & 1u) == 0)
        return -1;
    if ((st = getPrProperties()) != 0)
        return st;
    (tzPrProp_ ? tzPrProp_->options : tzPrPropExt_->options) = options;
    return setPrProperties();
}
