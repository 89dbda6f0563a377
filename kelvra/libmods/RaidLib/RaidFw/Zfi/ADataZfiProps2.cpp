// Controller reads and writes of the property show and set commands that the
// main controller data file does not hold.
#include <cstring>
#include <type_traits>
#include <vector>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
const size_t kPageRequestHeader = 31;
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

int AdapterDataZfi::getEnablePdSpindownAtShutdown(U8 *classes) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getEnablePdSpindownAtShutdown");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if (!tzCtrlPropExtPtr_)
        return -1;
    *classes = tzCtrlPropExtPtr_->ctrlProp2.enablePdSpindownAtShutdown;
    return 0;
}

int AdapterDataZfi::setEnablePdSpindownAtShutdown(U8 classes) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setEnablePdSpindownAtShutdown");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if (!tzCtrlPropExtPtr_)
        return -1;
    tzCtrlPropExtPtr_->ctrlProp2.enablePdSpindownAtShutdown = classes;
    tzCtrlPropertiesExtChanged_ = true;
    return 0;
}

int AdapterDataZfi::getEnableInactivityPrint(U8 *on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getEnableInactivityPrint");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if (!tzCtrlPropExtPtr_)
        return -1;
    *on = static_cast<U8>(tzCtrlPropExtPtr_->ctrlProp2.OnOffProperties.enableInactivityPrint);
    return 0;
}

int AdapterDataZfi::setEnableInactivityPrint(U8 on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setEnableInactivityPrint");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if (!tzCtrlPropExtPtr_)
        return -1;
    tzCtrlPropExtPtr_->ctrlProp2.OnOffProperties.enableInactivityPrint = on & 1u;
    tzCtrlPropertiesExtChanged_ = true;
    return 0;
}

int AdapterDataZfi::getMfgExtPage(U8 *ptrMfgExtPage, U8 pageNo, int pageLength) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getMfgExtPage -%d", pageNo);
    if (ptrMfgExtPage == nullptr || pageLength < 0)
        return -1;
    std::vector<U8> buf(kPageRequestHeader + static_cast<size_t>(pageLength), 0);
    buf[0] = 1; // action: read the current page
    U16 words = static_cast<U16>(pageLength / 4);
    buf[4] = static_cast<U8>(words & 0xFF);
    buf[5] = static_cast<U8>(words >> 8);
    buf[6] = 0x1A; // extended page type
    buf[22] = pageNo;
    buf[23] = 0x0F; // page type: extended
    int retCode = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CONFIG_PAGE_GET, zfi::mbox(), buf.data(), buf.size(),
                                static_cast<U32>(buf.size()));
    if (retCode == 0)
        std::memcpy(ptrMfgExtPage, buf.data() + kPageRequestHeader, static_cast<size_t>(pageLength));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getMfgExtPage with retCode %d", retCode);
    return retCode;
}
