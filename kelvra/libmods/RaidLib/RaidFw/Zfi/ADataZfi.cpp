/*
 * Reads and changes a RAID controller's settings by sending commands through zfi::sendDcmd and
 * answering from the records that come back. Capability queries share one cached controller
 * record, which getCtlrInfo fills on first need. Setters for properties and BIOS data change a
 * cached copy and raise a flag; nothing reaches the controller until the matching update call,
 * such as endCtlrPropUpdate, sends that copy. Schedule setters instead load the record, change it
 * and write it back in one call. A status of 0 means success.
 */
#include "ADataZfi.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ByteReader.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

// Lets the setter macros take their value by pointer or by value with the same text. For a pointer
// both overloads match and the more specialised one is chosen. A null pointer gives T(), so for
// integer types it is stored as 0 and not refused.
template <class T>
T valueOf(T *p) {
    return p ? *p : T();
}
template <class T>
T valueOf(T v) {
    return v;
}

const U32 kOemRecordOpcode = 0x010E8481;

// How a capability query logs: the generic entry and exit lines unless it is
// listed here. `entry` replaces the entry line (empty: none); `exit` and
// `also` are the lines written with the answer ("%d"), `also` at `alsoLevel`;
// a null `exit` with `ret` set gives the exit line with " retCode = 0".
struct CapLog {
    // Compared with the name a caller passes, which the macros make from the method name. Spelling
    // and case must match exactly, or the query falls back to the generic lines.
    const char *name;
    const char *entry; // null: "Entering AdapterDataZfi::" and the name
    const char *exit;  // null: the generic exit line
    bool ret;          // the generic exit line ends with " retCode = %d"
    // Wins over `exit` and `ret`, but `also` is still written.
    bool silentExit;   // no exit line at all
    const char *also;  // a line written before the exit line
    int alsoLevel;
};

// Each `exit` and `also` text is handed to snprintf as the format with one int argument, so it may
// hold one %d or none. Names must stay unique, because the first match is taken.
const CapLog kCapLogs[] = {
    {"getRevertibleHotSparesState", nullptr, nullptr, true, false, nullptr, 3},
    {"getProductName", nullptr, nullptr, true, false, nullptr, 3},
    {"isNewFrnCfgAPISupported", nullptr, nullptr, true, false, nullptr, 3},
    {"isEnclEnumSupported", nullptr, "Exiting AdapterDataZfi::isEnclEnumSupported  retCode = %d", false, false, nullptr,
     3},
    {"doesFwNeedToBeUpdated", nullptr, nullptr, true, false, nullptr, 3},
    {"IsSanitizeSupported", "", nullptr, false, true, nullptr, 3},
    {"isSanitizeExtSupported", "", nullptr, false, true, nullptr, 3},
    {"getMaxConfigurableSSCSize", nullptr, nullptr, true, false, nullptr, 3},
    {"getmemUnCorrectableErrorCount", nullptr, nullptr, true, false, nullptr, 3},
    {"isSSDWearGaugeSupported", "", nullptr, false, true, nullptr, 3},
    {"getEccBucketCount", nullptr, nullptr, true, false, nullptr, 3},
    {"FwtypeModeSupported", "", nullptr, false, true, nullptr, 3},
    {"supportFlashCompInfo", "", nullptr, false, true, nullptr, 3},
    {"isPCIESupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isLdRbldErrCounterSupported", nullptr,
     "Exiting AdapterDataZfi::isLdRbldErrCounterSupported supportLdRbldErrCounter:%d", false, false, nullptr, 3},
    {"isPointInTimeProgressSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isCtrlKestoTessarid", nullptr, "ExitingAdapterDataZfi::isCtrlKestoTessarid", false, false, nullptr, 3},
    {"isSupportEnclExt", nullptr, nullptr, false, true, nullptr, 3},
    {"isParallelPDFwUpdateSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isNvmeWidthsSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isTargetIdReuseSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isCurSpeedSASSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"doesControllerSupportPortNumInSmp", "AdapterDataZfi::doesControllerSupportPortNumInSmp Entering", nullptr, false,
     true, nullptr, 3},
    {"isCtrlSupportPDPendingDefectCount", nullptr, "Exiting AdapterDataZfi::isCtrlSupportPDPendingDefectCount =%d",
     false, false, nullptr, 3},
    {"isMakersAuthoritysupported", nullptr, "Exiting AdapterDataZfi::isMakersAuthoritysupported", false, false,
     "AdapterDataZfi::isMakersAuthoritysupported = %d", 4},
    {"isImageUploadSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isTransportReadySupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isReportDelayOcrRangeSupported", nullptr, "Exiting AdapterDataZfi::isReportDelayOcrRangeSupported", false, false,
     "AdapterDataZfi::isReportDelayOcrRangeSupported = %d", 3},
    {"isSnapDumpPTBToggleSupported", nullptr, "Exiting AdapterDataZfi::isSnapDumpPTBToggleSupported %d", false, false,
     nullptr, 3},
    {"isClearSnapDumpSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isOnDemandSnapDumpSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isCurSpeedAndClkModeNVMeSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isNVMeRepairSupported", nullptr, nullptr, false, true, nullptr, 3},
    {"isPlatformSecSupported", nullptr, "Exiting AdapterDataZfi::isPlatformSecSupported val=%d", false, false, nullptr,
     3},
    {"isSelfDiagnosticsSupported", nullptr, nullptr, false, true, "AdapterDataZfi::isSelfDiagnosticsSupported :: %d",
     3},
    {"isPredFailDATimeSupported", nullptr, "Exiting AdapterDataZfi::isPredFailDATimeSupported - %d", false, false,
     nullptr, 3},
};

const CapLog *capLogOf(const char *name) {
    for (const CapLog &c : kCapLogs)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

} // namespace

// A missing row or a null `entry` gives the generic line, while an empty `entry` gives none. So
// IsSanitizeSupported, listed with an empty text, starts silently.
void capEntry(const char *name) {
    const CapLog *c = capLogOf(name);
    if (c == nullptr || c->entry == nullptr)
        DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    else if (*c->entry)
        DEBUG_LOG(3, "%s", c->entry);
}

// The callers here reach this only after their reads succeeded; a failed query leaves no exit
// line. `also` is handled first, then `silentExit`, `exit` and `ret`. For
// isSelfDiagnosticsSupported with answer 1 this writes the `also` line ending in 1 and stops, as
// its row is silent.
void capExit(const char *name, int answer) {
    const CapLog *c = capLogOf(name);
    if (c == nullptr) {
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
        return;
    }
    char line[160];
    if (c->also != nullptr) {
        std::snprintf(line, sizeof line, c->also, answer);
        DEBUG_LOG(c->alsoLevel, "%s", line);
    }
    if (c->silentExit)
        return;
    if (c->exit != nullptr) {
        std::snprintf(line, sizeof line, c->exit, answer);
        DEBUG_LOG(3, "%s", line);
    } else if (c->ret) {
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s retCode = %d", name, 0);
    } else {
        DEBUG_LOG(3, "Exiting AdapterDataZfi::%s", name);
    }
}

// The flags start false, so an update call with no setter before it returns 0 and sends nothing.
AdapterDataZfi::AdapterDataZfi(Controller *controller, RaidElementId *id)
    : AdapterDataUnserved(controller, id), tzAdpPropertiesChanged_(false), tzCtrlPropertiesExtChanged_(false),
      tzBIOSDataChanged_(false) {}

// Reads a record once and keeps it in `slot`; later calls return 0 without a command. The reply
// goes into a separate record that is moved into `slot` on success alone, so after a failure the
// slot stays empty and the next call tries again. Callers may dereference the slot once this has
// returned 0.
template <class T>
int AdapterDataZfi::fetch(std::unique_ptr<T> &slot, U32 opcode, const char *name) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    if (slot)
        return 0;
    std::unique_ptr<T> rec(new T);
    std::memset(rec.get(), 0, sizeof(T));
    int st = zfi::sendDcmd(controllerPtr_, opcode, zfi::mbox(), rec.get(), sizeof(T));
    if (st == 0)
        slot = std::move(rec);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s retCode = %d", name, st);
    return st;
}

// The code here drops this record in islockKeyRebootRequired alone; otherwise answers drawn from
// it show the controller as it was at the first read.
int AdapterDataZfi::getCtlrInfo() { return fetch(tzCtrlInfoPtr_, TZ_DCMD_CTRL_GET_INFO, "getCtlrInfo"); }

int AdapterDataZfi::getBIOSData() { return fetch(tzBiosDataPtr_, TZ_DCMD_CTRL_BIOS_DATA_GET, "getBIOSData"); }

int AdapterDataZfi::getMFCdata() { return fetch(tzMFCDefPtr_, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, "getMFCdata"); }

int AdapterDataZfi::getBatteryInfo() { return fetch(tzBatteryInfoPtr_, TZ_DCMD_BBU_GET_STATUS, "getBatteryInfo"); }

int AdapterDataZfi::getBBUProperties() { return fetch(tzBBUPropPtr_, TZ_DCMD_BBU_PROPERTIES_GET, "getBBUProperties"); }

// Loads the base properties and, where bit 3 of adapterOperations6 is set, the extended ones. If
// the extended read fails, the call still returns 0 with tzCtrlPropExtPtr_ empty, so users of that
// record must test it. A held base record ends the call at once, which means the extended record
// is refreshed only after the base one was dropped.
int AdapterDataZfi::getTzCtlrProp() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getTzCtlrProp");
    if (tzCtrlPropPtr_)
        return 0;
    std::unique_ptr<TZ_CTRL_PROP> rec(new TZ_CTRL_PROP);
    std::memset(rec.get(), 0, sizeof *rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_GET, zfi::mbox(), rec.get(), sizeof *rec);
    if (st != 0) {
        DEBUG_LOG(2, "Entering AdapterDataZfi::getTzCtlrProp - Get controller property failed");
        return st;
    }
    tzCtrlPropPtr_ = std::move(rec);
    if (getCtlrInfo() == 0 && ((tzCtrlInfoPtr_->adapterOperations6 >> 3) & 1)) {
        std::unique_ptr<TZ_CTRL_PROP_EXT> ext(new TZ_CTRL_PROP_EXT);
        std::memset(ext.get(), 0, sizeof *ext);
        int est = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_GET, zfi::mboxB0(1), ext.get(), sizeof *ext,
                                sizeof *ext);
        if (est == 0)
            tzCtrlPropExtPtr_ = std::move(ext);
        else {
            tzCtrlPropExtPtr_.reset();
            DEBUG_LOG(2, "Entering AdapterDataZfi::getTzCtlrProp - Get controller property failed");
        }
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getTzCtlrProp retCode = %d", st);
    return st;
}

// Cuts `count` bits, starting at bit `low`, out of the little-endian word at a byte offset of the
// cached controller record. For a 32-bit word 0xB0, low 4 and count 2, the shift gives 0xB, the
// mask is 3 and the answer 3. Widths other than 8 and 16 are read as 32 bits. getCtlrInfo must
// have succeeded first, and `count` must stay below 64 for the mask shift to be defined.
U64 AdapterDataZfi::bits(size_t offset, unsigned wordBits, unsigned low, unsigned count) const {
    ByteReader r(tzCtrlInfoPtr_.get(), sizeof(TZ_CTRL_INFO));
    U64 word = wordBits == 8 ? r.u8(offset) : wordBits == 16 ? r.le16(offset) : r.le32(offset);
    return (word >> low) & ((1ull << count) - 1);
}

// Builds a query that writes its answer to OUT. On a failed read the status is returned, cast to
// the method's own return type, and OUT is not written.
#define KV_CAP_OUT(R, N, P, T, OUT, OFF, W, LO, BITS)                                                                  \
    R AdapterDataZfi::N P {                                                                                            \
        capEntry(#N);                                                                                                  \
        int st = getCtlrInfo();                                                                                        \
        if (st != 0)                                                                                                   \
            return static_cast<R>(st);                                                                                 \
        OUT = static_cast<T>(bits(OFF, W, LO, BITS));                                                                  \
        capExit(#N, static_cast<int>(OUT));                                                                            \
        return 0;                                                                                                      \
    }
#define KV_CAP_FIELD(R, N, P, T, OUT, F)                                                                               \
    R AdapterDataZfi::N P {                                                                                            \
        capEntry(#N);                                                                                                  \
        int st = getCtlrInfo();                                                                                        \
        if (st != 0)                                                                                                   \
            return static_cast<R>(st);                                                                                 \
        OUT = static_cast<T>(tzCtrlInfoPtr_->F);                                                                       \
        capExit(#N, static_cast<int>(OUT));                                                                            \
        return 0;                                                                                                      \
    }
// Builds a query that returns its answer directly and so has no room for a status: a failed read
// gives 0, which the caller cannot tell from a real 0.
#define KV_CAP_ANSWER(R, N, OFF, W, LO, BITS)                                                                          \
    R AdapterDataZfi::N() {                                                                                            \
        capEntry(#N);                                                                                                  \
        if (getCtlrInfo() != 0)                                                                                        \
            return 0;                                                                                                  \
        R answer = static_cast<R>(bits(OFF, W, LO, BITS));                                                             \
        capExit(#N, static_cast<int>(answer));                                                                         \
        return answer;                                                                                                 \
    }
#include "AdapterCaps.inc"
#undef KV_CAP_OUT
#undef KV_CAP_FIELD
#undef KV_CAP_ANSWER

// Builds a getter and a setter over one field of the base properties. Both load the record first,
// so a setter changes one field and leaves the others as read. The setter touches the cached copy
// and raises tzAdpPropertiesChanged_; nothing is sent before endCtlrPropUpdate, and until then the
// getter returns the new value. The parameter must be called a0, because the bodies use that name.
#define KV_PROP_FIELD(G, GP, S, SP, F)                                                                                 \
    int AdapterDataZfi::G GP {                                                                                         \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #G);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        *a0 = tzCtrlPropPtr_->F;                                                                                       \
        DEBUG_LOG(3, "Exiting AdapterDataZfi::" #G);                                                                   \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int AdapterDataZfi::S SP {                                                                                         \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #S);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        tzCtrlPropPtr_->F = valueOf(a0);                                                                               \
        tzAdpPropertiesChanged_ = true;                                                                                \
        DEBUG_LOG(3, "Exiting AdapterDataZfi::" #S);                                                                   \
        return 0;                                                                                                      \
    }
#include "AdapterProps.inc"
#undef KV_PROP_FIELD

// A switch setter stores bit 0 of the value.
#define KV_PROP_SWITCH(G, GP, S, SP, BIT)                                                                              \
    int AdapterDataZfi::G GP {                                                                                         \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #G);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        *a0 = static_cast<std::remove_pointer<decltype(a0)>::type>((tzCtrlPropPtr_->OnOffProperties >> (BIT)) & 1u);   \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int AdapterDataZfi::S SP {                                                                                         \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #S);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        U32 bit = static_cast<U32>(valueOf(a0)) & 1u;                                                                  \
        tzCtrlPropPtr_->OnOffProperties = (tzCtrlPropPtr_->OnOffProperties & ~(1u << (BIT))) | (bit << (BIT));         \
        tzAdpPropertiesChanged_ = true;                                                                                \
        return 0;                                                                                                      \
    }
#include "AdapterSwitches.inc"
#undef KV_PROP_SWITCH

// EXPR sees the controller record as `i`. The void cast keeps a constant EXPR, such as that of
// isSRL03Supported, from leaving `i` unused. *v is written only after a successful read.
#define KV_INFO_OUT(N, T, EXPR)                                                                                        \
    int AdapterDataZfi::N(T *v) {                                                                                      \
        capEntry(#N);                                                                                                  \
        int st = getCtlrInfo();                                                                                        \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        const TZ_CTRL_INFO *i = tzCtrlInfoPtr_.get();                                                                  \
        (void)i;                                                                                                       \
        *v = static_cast<T>(EXPR);                                                                                     \
        capExit(#N, static_cast<int>(*v));                                                                             \
        return 0;                                                                                                      \
    }

// Some of these answers have a default: a maxLdsPerArray or maxConfigurablePds of 0 is reported as
// 16, so callers using it as a limit do not see 0. isPRL11Supported needs only one of bits 10 and
// 11 of raidLevels, so 0x800 is enough.
KV_INFO_OUT(isSSCSupported, U8, i->maxConfigurableSSCSize != 0 ? 1 : 0)
// A controller without SSD caching reports no configurable cache size.
KV_INFO_OUT(isSSDBrevoEnabled, bool, i->maxConfigurableSSCSize != 0)
KV_INFO_OUT(isfailPdOnSmartErrorSupported, U8, i->adapterOperations2 & 1)
KV_INFO_OUT(isAllowHDDSSDMix, bool, (i->pdMixSupport >> 6) & 1)
KV_INFO_OUT(isAllowSSDMixInLd, bool, (i->pdMixSupport >> 5) & 1)
KV_INFO_OUT(isAllowMixInLd, bool, (i->pdMixSupport >> 3) & 1)
KV_INFO_OUT(isSRL03Supported, bool, false)
KV_INFO_OUT(isPRL11Supported, bool, ((i->raidLevels >> 10) & 1) || ((i->raidLevels >> 11) & 1))
KV_INFO_OUT(getMinStrpSz, U8, i->stripeSizeMin)
KV_INFO_OUT(getMaxStrpSz, U8, i->stripeSizeMax)
KV_INFO_OUT(getMaxAllowedVd, U8, i->maxLDs)
KV_INFO_OUT(getMaxLdPerArray, U8, i->maxLdsPerArray ? i->maxLdsPerArray : 16)
KV_INFO_OUT(getMaxConfigurablePDs, U16, i->maxConfigurablePds ? i->maxConfigurablePds : 16)
KV_INFO_OUT(isSupportRaid5, bool, (i->raidLevels >> 2) & 1)
KV_INFO_OUT(isSupportRaid6, bool, (i->raidLevels >> 4) & 1)
KV_INFO_OUT(isSSCSupportRaid1, bool, (i->raidLevels >> 13) & 1)
KV_INFO_OUT(isSSCSupportRaid5, bool, (i->raidLevels >> 14) & 1)
KV_INFO_OUT(isSSCSupportRaid1E, bool, (i->raidLevels >> 15) & 1)
KV_INFO_OUT(isEnhancedRaid1Esupported, bool, (i->adapterOperations2 >> 20) & 1)

int AdapterDataZfi::isSlicingSupportedWithSpanning(bool *v) {
    *v = true;
    return 0;
}

// The answer is a bit of the controller record, yet the property read must succeed as well: if it
// fails, its status ends the call. isSnapshotSupported reports the same bit under the same rule.
int AdapterDataZfi::getSnapshotState(U32 *v) {
    capEntry("getSnapshotState");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if ((st = getCtlrInfo()) != 0)
        return st;
    *v = (tzCtrlInfoPtr_->adapterOperations >> 30) & 1;
    capExit("getSnapshotState", static_cast<int>(*v));
    return 0;
}

int AdapterDataZfi::isSnapshotSupported(U8 *v) {
    capEntry("isSnapshotSupported");
    int st = getTzCtlrProp();
    if (st != 0)
        return st;
    if ((st = getCtlrInfo()) != 0)
        return st;
    *v = (tzCtrlInfoPtr_->adapterOperations >> 30) & 1;
    capExit("isSnapshotSupported", static_cast<int>(*v));
    return 0;
}

// Bit 5 of adapterOperations3 is also the bit that selects the extended schedule records in
// speaksExtSchedule. Either read failing answers false.
bool AdapterDataZfi::isLDExtensionSupported() {
    capEntry("isLDExtensionSupported");
    if (getTzCtlrProp() != 0 || getCtlrInfo() != 0)
        return false;
    const bool answer = (tzCtrlInfoPtr_->adapterOperations3 >> 5) & 1;
    capExit("isLDExtensionSupported", answer);
    return answer;
}

bool AdapterDataZfi::isCtrlASD() {
    capEntry("isCtrlASD");
    if (getCtlrInfo() != 0)
        return false;
    const bool answer = ((tzCtrlInfoPtr_->hwPresent >> 12) & 1) || ((tzCtrlInfoPtr_->ldOperations >> 18) & 1);
    capExit("isCtrlASD", answer);
    return answer;
}

bool AdapterDataZfi::isTransportReadySupported() {
    capEntry("isTransportReadySupported");
    if (getCtlrInfo() != 0)
        return false;
    const bool answer = tzCtrlInfoPtr_->maxTransportableVDs != 0;
    capExit("isTransportReadySupported", answer);
    return answer;
}

// Bit 0 must be set in both words; one alone gives false, and so does a failed read.
bool AdapterDataZfi::isSupportTzArrayExt() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isSupportTzArrayExt");
    if (getCtlrInfo() != 0) {
        DEBUG_LOG(3, "Exiting AdapterDataZfi::isSupportTzArrayExt as getCtlrInfo failed");
        return false;
    }
    bool ext = (tzCtrlInfoPtr_->adapterOperations4 & 1) && (tzCtrlInfoPtr_->adapterOperations5 & 1);
    DEBUG_LOG(3, ext ? "Exiting AdapterDataZfi::isSupportTzArrayExt as check failed"
                     : "Exiting  AdapterDataZfi::isSupportTzArrayExt");
    return ext;
}

// N is deduced from the field's array type, so the read stays within the field whichever member is
// passed.
template <size_t N>
int AdapterDataZfi::ctrlInfoText(const char *name, char (TZ_CTRL_INFO::*field)[N], std::string &out) {
    capEntry(name);
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    out = ByteReader((*tzCtrlInfoPtr_).*field, N).text(0, N);
    capExit(name, 0);
    return 0;
}

int AdapterDataZfi::getProductName(std::string &name) {
    return ctrlInfoText("getProductName", &TZ_CTRL_INFO::productName, name);
}

int AdapterDataZfi::getPackageVersion(std::string &version) {
    return ctrlInfoText("getPackageVersion", &TZ_CTRL_INFO::packageVersion, version);
}

// Writes clusterId as two lower-case hex digits per byte, so the bytes 0x0A 0x8C become 0a8c.
int AdapterDataZfi::getDomainId(std::string &id) {
    capEntry("getDomainId");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    std::string s;
    char b[3];
    for (size_t k = 0; k < sizeof tzCtrlInfoPtr_->clusterId; ++k) {
        // The cast stops a signed char from being widened with its sign: 0x8C would print as
        // ffffff8c, and the 3-byte buffer would keep ff instead of 8c.
        std::snprintf(b, sizeof b, "%02x", static_cast<U8>(tzCtrlInfoPtr_->clusterId[k]));
        s += b;
    }
    id = s;
    capExit("getDomainId", 0);
    return 0;
}

int AdapterDataZfi::doesAppNeedToBeUpdated(bool *needed, U16 *fw, U16 *app) {
    capEntry("doesAppNeedToBeUpdated");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *fw = tzCtrlInfoPtr_->tzAPIFwdCompatibility;
    *app = 0;
    *needed = *fw > *app;
    capExit("doesAppNeedToBeUpdated", *needed);
    return 0;
}

int AdapterDataZfi::doesFwNeedToBeUpdated(bool *needed, U16 *fw, U16 *app) {
    capEntry("doesFwNeedToBeUpdated");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *fw = tzCtrlInfoPtr_->tzAPIBkwdCompatibility;
    *app = 0;
    *needed = *fw < *app;
    capExit("doesFwNeedToBeUpdated", *needed);
    return 0;
}

// Sends its command on every call, as the record is not cached. On failure *oem is not touched;
// getMaxPdPerSpan relies on this by starting from 0.
int AdapterDataZfi::getOem(int *oem) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getOem");
    U8 rec[24];
    std::memset(rec, 0, sizeof rec);
    int st = zfi::sendPrivateDcmd(controllerPtr_, kOemRecordOpcode, zfi::mbox(), rec, sizeof rec);
    if (st != 0)
        return st;
    *oem = rec[0];
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getOem");
    return 0;
}

int AdapterDataZfi::getDefaultStrpSz(U8 *v) {
    int st = getMFCdata();
    if (st == 0)
        *v = tzMFCDefPtr_->stripeSize;
    return st;
}

int AdapterDataZfi::isTreatR1EAsR10(bool *v) {
    int st = getMFCdata();
    if (st == 0)
        *v = tzMFCDefPtr_->treatR1EAsR10 != 0;
    return st;
}

// Translates the stored writeBack code: 0 becomes 1, 1 becomes 0 and 2 stays 2. Another code gives
// -1 with *v not written.
int AdapterDataZfi::getDefaultWrPolicy(U8 *v) {
    int st = getMFCdata();
    if (st != 0)
        return st;
    switch (tzMFCDefPtr_->writeBack) {
    case 0:
        *v = 1;
        return 0;
    case 1:
        *v = 0;
        return 0;
    case 2:
        *v = 2;
        return 0;
    default:
        return -1;
    }
}

// Translates readAhead: 0 becomes 2, while 1 and 2 both become 0. Unlike getDefaultWrPolicy, an
// unknown code is passed on together with the error, so 5 comes back as *v = 5 and -1.
int AdapterDataZfi::getDefaultRdPolicy(U8 *v) {
    int st = getMFCdata();
    if (st != 0)
        return st;
    switch (tzMFCDefPtr_->readAhead) {
    case 0:
        *v = 2;
        return 0;
    case 1:
    case 2:
        *v = 0;
        return 0;
    default:
        *v = tzMFCDefPtr_->readAhead;
        return -1;
    }
}

int AdapterDataZfi::getDefaultCachePolicy(U8 *v) {
    int st = getMFCdata();
    if (st == 0)
        *v = tzMFCDefPtr_->cachedIo == 1 ? 0 : 1;
    return st;
}

// Goes around the cache: each valid call sends the command into the caller's record and leaves
// tzCtrlInfoPtr_ as it was, so the two can differ when the controller has changed since the first
// read.
int AdapterDataZfi::getControllerInfo(TZ_CTRL_INFO *info) {
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), info, sizeof *info);
}

// Builds a getter and a setter over a field of ctrlProp2, which is reached through the extended
// record. With no extended record held, both return -1. The setter raises
// tzCtrlPropertiesExtChanged_, so its change goes out with endCtlrPropExtUpdate and not with
// endCtlrPropUpdate.
#define KV_PROP2_FIELD(G, S, F)                                                                                        \
    int AdapterDataZfi::G(U16 *v) {                                                                                    \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #G);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        if (!tzCtrlPropExtPtr_)                                                                                        \
            return -1;                                                                                                 \
        *v = tzCtrlPropExtPtr_->ctrlProp2.F;                                                                           \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int AdapterDataZfi::S(U16 v) {                                                                                     \
        DEBUG_LOG(3, "Entering AdapterDataZfi::" #S);                                                                  \
        int st = getTzCtlrProp();                                                                                      \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        if (!tzCtrlPropExtPtr_)                                                                                        \
            return -1;                                                                                                 \
        tzCtrlPropExtPtr_->ctrlProp2.F = v;                                                                            \
        tzCtrlPropertiesExtChanged_ = true;                                                                            \
        return 0;                                                                                                      \
    }

KV_PROP2_FIELD(getPredFailDAInterval, setPredFailDAInterval, predFailDAInterval)
KV_PROP2_FIELD(getNVMeThermalPollInterval, setNVMeThermalPollInterval, nvmeThermalPollInterval)
#undef KV_PROP2_FIELD

int AdapterDataZfi::getbiosStatus(U8 *on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getbiosStatus");
    int st = getBIOSData();
    if (st == 0)
        *on = tzBiosDataPtr_->doNotExpose == 0 ? 1 : 0;
    return st;
}

int AdapterDataZfi::setbiosStatus(U8 on) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setbiosStatus");
    int st = getBIOSData();
    if (st != 0)
        return st;
    // The record stores the opposite sense, so any nonzero `on` becomes a doNotExpose of 0. The
    // change waits in the cached record until endBIOSDataUpdate.
    tzBiosDataPtr_->doNotExpose = on ? 0 : 1;
    tzBIOSDataChanged_ = true;
    return 0;
}

// Sends the gathered property changes in one command. The flag is cleared before the send, so
// after a failed send a second call returns 0 without sending. The record then stays cached with
// the changed values, and another setter must run to raise the flag again.
int AdapterDataZfi::endCtlrPropUpdate() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::endCtlrPropUpdate");
    if (!tzAdpPropertiesChanged_)
        return 0;
    tzAdpPropertiesChanged_ = false;
    if (!tzCtrlPropPtr_)
        return -1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::endCtlrPropUpdate");
    TZ_CTRL_PROP copy;
    std::memcpy(&copy, tzCtrlPropPtr_.get(), sizeof copy);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_SET, zfi::mbox(), &copy, sizeof copy);
    if (st == 0) {
        // The firmware has a new sequence number now; the next batch reads it.
        tzCtrlPropPtr_.reset();
    }
    return st;
}

// Sends the pending extended changes. Call it before using another property getter or setter once
// endCtlrPropUpdate has succeeded: that drops the base record, and the next getTzCtlrProp may then
// read the extended record anew, over the pending change. The flag is cleared first here too, so a
// second call does not repeat a failed send.
int AdapterDataZfi::endCtlrPropExtUpdate() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::endCtlrPropExtUpdate");
    if (!tzCtrlPropertiesExtChanged_)
        return 0;
    tzCtrlPropertiesExtChanged_ = false;
    if (!tzCtrlPropExtPtr_)
        return -1;
    // The first half carries the base properties: send them as they stand
    // now, so an earlier base change is not written back to its old value.
    TZ_CTRL_PROP_EXT copy;
    std::memcpy(&copy, tzCtrlPropExtPtr_.get(), sizeof copy);
    if (tzCtrlPropPtr_) {
        // A held base record may carry changes not yet sent, and they go out here as well. With
        // none held, the base half is read from the controller, and if that fails nothing is
        // written.
        std::memcpy(&copy.ctrlProp1, tzCtrlPropPtr_.get(), sizeof copy.ctrlProp1);
    } else {
        TZ_CTRL_PROP fresh;
        std::memset(&fresh, 0, sizeof fresh);
        int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_GET, zfi::mbox(), &fresh, sizeof fresh);
        if (st != 0)
            return st;
        std::memcpy(&copy.ctrlProp1, &fresh, sizeof fresh);
    }
    int st =
        zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_SET, zfi::mboxB0(1), &copy, sizeof copy, sizeof copy);
    if (st == 0) {
        // Both halves were written, so both cached records are out of date. The base one has to go
        // as well, since getTzCtlrProp returns early while it is held and would not read the
        // extended record again.
        tzCtrlPropExtPtr_.reset();
        tzCtrlPropPtr_.reset();
    }
    return st;
}

// Unlike the property updates, this keeps the cached record after success, so later reads answer
// from what was sent. The flag is again cleared before the send.
int AdapterDataZfi::endBIOSDataUpdate() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::endBIOSDataUpdate");
    if (!tzBIOSDataChanged_)
        return 0;
    tzBIOSDataChanged_ = false;
    if (!tzBiosDataPtr_)
        return -1;
    U8 *b = reinterpret_cast<U8 *>(tzBiosDataPtr_.get());
    unsigned sum = 0;
    for (size_t k = 0; k < 63; ++k)
        sum += b[k];
    // Byte 63 is set so that bytes 0 to 63 add up to a multiple of 256. A sum of 0x1F0 gives 0x100
    // - 0xF0 = 0x10 and a total of 0x200; a sum of 0x200 gives 0x100, which the cast turns into 0.
    // This has to come after the last change to the first 63 bytes.
    b[63] = static_cast<U8>(0x100 - (sum & 0xFF));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::endBIOSDataUpdate");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_BIOS_DATA_SET, zfi::mbox(), b, sizeof(TZ_BIOS_DATA));
}

// ---- drive-encryption keys ----

namespace {

// Overwrites a buffer in a way the compiler keeps.
void wipe(void *p, size_t n) {
    volatile U8 *b = static_cast<volatile U8 *>(p);
    while (n--)
        *b++ = 0;
}

// Copies a text and its terminator into a zeroed field of `room` bytes;
// false when it does not fit.
bool putText(char *field, size_t room, const std::string &text) {
    // The longest text is room - 1 bytes, so 32 bytes of room hold 31. A zero byte inside the text
    // is refused as well, because a reader that stops at it would see a shorter key. The
    // terminator comes from the zeroed field and is not copied.
    if (text.size() + 1 > room || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}

// Takes the record by reference so that the caller's own storage is cleared, on success and on
// failure alike. Callers must not expect to read the record afterwards.
template <class T>
int sendKeyRecord(Controller *c, U32 opcode, const DCMD_MBOX &m, T &rec) {
    int st = zfi::sendDcmd(c, opcode, m, &rec, sizeof rec);
    wipe(&rec, sizeof rec);
    return st;
}

} // namespace

// Fills one record with three texts: securityKey goes to lockKeyPassPhrase, passPhrase to
// secretKey and keyId to keyId. A text that does not fit stops the call with -1; what was copied
// before it is wiped and no command is sent.
int AdapterDataZfi::createLockKey(std::string &securityKey, std::string &passPhrase, std::string &keyId, U8 isVolKey,
                                  int keySettings) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::createLockKey");
    TZ_CTRL_LOCK_KEY_PARAMS rec;
    std::memset(&rec, 0, sizeof rec);
    if (!putText(rec.lockKeyPassPhrase.passPhrase, sizeof rec.lockKeyPassPhrase.passPhrase, securityKey) ||
        !putText(rec.secretKey.passPhrase, sizeof rec.secretKey.passPhrase, passPhrase) ||
        !putText(rec.keyId, sizeof rec.keyId, keyId)) {
        wipe(&rec, sizeof rec);
        DEBUG_LOG(2, "AdapterDataZfi::createLockKey key text too long");
        return -1;
    }
    // keySettings and isVolKey share one byte, with isVolKey in bit 5. keySettings 0x01 with
    // isVolKey 1 gives 0x21; an isVolKey of 2 does not set the bit, and keySettings bits above the
    // low eight are cut off.
    U8 settings = static_cast<U8>((keySettings | ((isVolKey == 1 ? 1 : 0) << 5)) & 0xFF);
    return sendKeyRecord(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_CREATE, zfi::mboxB0(settings), rec);
}

int AdapterDataZfi::createLockKeyUseEKMS(int keySettings) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::createLockKeyUseEKMS");
    TZ_CTRL_LOCK_KEY_PARAMS rec;
    std::memset(&rec, 0, sizeof rec);
    return sendKeyRecord(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_CREATE, zfi::mboxB0(static_cast<U8>(keySettings)), rec);
}

// Shares its record type and its length check with lockKeyFromEscrow and verifyLockKey; the opcode
// decides what the controller does with the text.
int AdapterDataZfi::rekeyLock(std::string &oldPassPhrase) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::rekeyLock");
    TZ_CTRL_LOCK_KEY_FROM_ESCROW rec;
    std::memset(&rec, 0, sizeof rec);
    if (!putText(rec.lockKeyPassPhrase.passPhrase, sizeof rec.lockKeyPassPhrase.passPhrase, oldPassPhrase)) {
        wipe(&rec, sizeof rec);
        return -1;
    }
    return sendKeyRecord(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_REKEY, zfi::mbox(), rec);
}

int AdapterDataZfi::RekeyLockKeyinEKMS() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::RekeyLockKeyinEKMS");
    TZ_CTRL_LOCK_KEY_FROM_ESCROW rec;
    std::memset(&rec, 0, sizeof rec);
    return sendKeyRecord(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_REKEY, zfi::mbox(), rec);
}

int AdapterDataZfi::lockKeyFromEscrow(std::string &passPhrase) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::lockKeyFromEscrow");
    TZ_CTRL_LOCK_KEY_FROM_ESCROW rec;
    std::memset(&rec, 0, sizeof rec);
    if (!putText(rec.lockKeyPassPhrase.passPhrase, sizeof rec.lockKeyPassPhrase.passPhrase, passPhrase)) {
        wipe(&rec, sizeof rec);
        return -1;
    }
    return sendKeyRecord(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_FROM_ESCROW, zfi::mbox(), rec);
}

// The command's status is the whole answer: there is no separate output for a match. A securityKey
// that does not fit gives -1 without asking the controller.
int AdapterDataZfi::verifyLockKey(std::string &securityKey, int keySettings) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::verifyLockKey");
    TZ_CTRL_LOCK_KEY_FROM_ESCROW rec;
    std::memset(&rec, 0, sizeof rec);
    if (!putText(rec.lockKeyPassPhrase.passPhrase, sizeof rec.lockKeyPassPhrase.passPhrase, securityKey)) {
        wipe(&rec, sizeof rec);
        return -1;
    }
    return sendKeyRecord(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_VERIFY_ESCROW, zfi::mboxB0(static_cast<U8>(keySettings)),
                         rec);
}

int AdapterDataZfi::destroyLockKey() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::destroyLockKey");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_DESTROY, zfi::mbox(), nullptr, 0);
}

int AdapterDataZfi::getKeyID(std::string &keyId, U8 suggest) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getKeyID");
    char buf[256] = {};
    DCMD_MBOX m = zfi::mboxS0(0xFFFF);
    // Set after mboxS0, since that call makes the whole mailbox.
    m.b[2] = suggest;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_KEYID_GET, m, buf, sizeof buf);
    if (st == 0) {
        keyId = ByteReader(buf, sizeof buf).text(0, sizeof buf);
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getKeyID retCode = %d", st);
    }
    return st;
}

int AdapterDataZfi::setKeyID(std::string &keyId) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setKeyID");
    char buf[256] = {};
    if (!putText(buf, sizeof buf, keyId))
        return -1;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_KEYID_SET, zfi::mboxS0(0xFFFF), buf, sizeof buf);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setKeyID retCode = %d", st);
    return st;
}

int AdapterDataZfi::getSuggestedSecurityKey(std::string &key) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSuggestedSecurityKey");
    char buf[256] = {};
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_LOCK_KEY_SUGGEST_PASSPHRASE, zfi::mbox(), buf, sizeof buf);
    if (st == 0) {
        key = ByteReader(buf, sizeof buf).text(0, sizeof buf);
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getSuggestedSecurityKey");
    }
    // Runs after a failed command too, as the buffer may have been partly filled. The copy handed
    // out in `key` is left for the caller to clear.
    wipe(buf, sizeof buf);
    return st;
}

// These read the cached controller record, which the key commands above do not refresh.
// isPassPhraseError looks at bit 2 of adapterStatus only when bit 1 is set: 0x2 gives false, 0x6
// gives true, and with bit 1 clear the answer is true.
KV_INFO_OUT(isSecurityEnabled, bool, (i->adapterOperations >> 26) & 1)
KV_INFO_OUT(isLockKeyAssigned, bool, (i->adapterStatus >> 1) & 1)
KV_INFO_OUT(isLockKeyFailed, bool, (i->adapterStatus >> 2) & 1)
KV_INFO_OUT(isPassPhraseError, bool, ((i->adapterStatus >> 1) & 1) ? ((i->adapterStatus >> 2) & 1) : 1)
KV_INFO_OUT(isEKMSupported, bool, (i->adapterOperations >> 29) & 1)
KV_INFO_OUT(getlockKeyBinding, U8, i->lockKeyBinding)

int AdapterDataZfi::islockKeyRebootRequired(bool *v) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::islockKeyRebootRequired");
    // The flag can change while the record is cached, so the record is dropped and read again.
    // Pointers into the old record are invalid from here on. If the read fails, the cache stays
    // empty and the next query reads it anew.
    tzCtrlInfoPtr_.reset();
    int st = getCtlrInfo();
    if (st == 0)
        *v = (tzCtrlInfoPtr_->adapterStatus >> 6) & 1;
    return st;
}

// ---- schedules ----

time_t AdapterDataZfi::y2kTime() {
    // The zero point of firmware times: midnight on 1 January 2000 in local standard time. tm_year
    // counts from 1900, hence 100.
    struct tm t = {};
    t.tm_mday = 1;
    t.tm_mon = 0;
    t.tm_year = 100;
    t.tm_isdst = 0;
    return mktime(&t);
}

// Converts the same wall-clock time once as standard and once as summer time; the distance is the
// summer-time shift, 3600 seconds where that is one hour.
long AdapterDataZfi::getdstInSec() {
    struct tm a = {}, b = {};
    a.tm_mday = b.tm_mday = 1;
    a.tm_year = b.tm_year = 100;
    a.tm_isdst = 0;
    b.tm_isdst = 1;
    time_t x = mktime(&a), y = mktime(&b);
    return static_cast<long>(x > y ? x - y : y - x);
}

void AdapterDataZfi::fromFirmwareTime(U32 seconds, struct tm *out) {
    time_t t = y2kTime() + static_cast<time_t>(seconds);
    struct tm local;
    localtime_r(&t, &local);
    // Firmware times count in standard time, so an hour shown in summer would come out one shift
    // late. For a count meaning 03:00 on a summer day localtime_r gives 04:00; taking off 3600
    // seconds gives 03:00. toFirmwareTime sets tm_isdst to 0 on the way in, so both directions
    // agree.
    if (local.tm_isdst == 1) {
        time_t shifted = t - getdstInSec();
        localtime_r(&shifted, &local);
    }
    *out = local;
}

// Returns -1 for a null or unconvertible time and -2 for one outside what 32 bits can count from
// 2000. Midnight on 2 January 2000 gives 86400, and a date in early 1999 gives -2. mktime
// normalises its argument, so it gets a copy and the caller's struct stays as it was.
int AdapterDataZfi::toFirmwareTime(const struct tm *in, U32 *seconds) {
    if (!in)
        return -1;
    struct tm copy = *in;
    copy.tm_isdst = 0;
    time_t t = mktime(&copy);
    if (t == static_cast<time_t>(-1))
        return -1;
    long long d = static_cast<long long>(t) - static_cast<long long>(y2kTime());
    if (d < 0 || d > 0xFFFFFFFFll)
        return -2;
    *seconds = static_cast<U32>(d);
    return 0;
}

namespace {

// Schedule properties come in a short and an extended form; the controller
// says which one it speaks.
bool speaksExtSchedule(const TZ_CTRL_INFO *info) { return info && ((info->adapterOperations3 >> 5) & 1); }

// Keeps the rule the schedule methods depend on: after success exactly one of the two records is
// held, after failure neither. Both are dropped before the command, so an old record does not
// outlive a failed read.
template <class S, class E>
int readSchedule(Controller *c, bool ext, U32 opcode, std::unique_ptr<S> &shortRec, std::unique_ptr<E> &extRec) {
    shortRec.reset();
    extRec.reset();
    int st;
    if (ext) {
        std::unique_ptr<E> r(new E());
        st = zfi::sendDcmd(c, opcode, zfi::mboxB0(1), r.get(), sizeof *r, sizeof *r);
        if (st == 0)
            extRec = std::move(r);
    } else {
        std::unique_ptr<S> r(new S());
        st = zfi::sendDcmd(c, opcode, zfi::mbox(), r.get(), sizeof *r, sizeof *r);
        if (st == 0)
            shortRec = std::move(r);
    }
    return st;
}

// Sends whichever record is held. `ext` sets only the mailbox byte, so it must describe that same
// record. With neither held it returns 1 and sends nothing, so a read has to come first.
template <class S, class E>
int writeSchedule(Controller *c, bool ext, U32 opcode, const std::unique_ptr<S> &shortRec,
                  const std::unique_ptr<E> &extRec) {
    DCMD_MBOX m = zfi::mboxB0(ext ? 1 : 0);
    if (shortRec)
        return zfi::sendDcmd(c, opcode, m, shortRec.get(), sizeof *shortRec, sizeof *shortRec);
    if (extRec)
        return zfi::sendDcmd(c, opcode, m, extRec.get(), sizeof *extRec, sizeof *extRec);
    return 1;
}

} // namespace

// Has no early return for a held record, so the patrol-read setters start from current values. The
// controller record comes first because one of its bits selects the short or the extended form.
int AdapterDataZfi::getPrProperties() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPrProperties");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    return readSchedule(controllerPtr_, speaksExtSchedule(tzCtrlInfoPtr_.get()), TZ_DCMD_CTRL_PR_GET_PROPERTIES,
                        tzPrProp_, tzPrPropExt_);
}

int AdapterDataZfi::getCcScProperties() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getCcScProperties");
    // A held short record is reused without a command. The extended record is not tested, so it is
    // read again on each call.
    if (tzCcScProp_)
        return 0;
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    return readSchedule(controllerPtr_, speaksExtSchedule(tzCtrlInfoPtr_.get()),
                        TZ_DCMD_CTRL_CC_SCHEDULE_GET_PROPERTIES, tzCcScProp_, tzCcScPropExt_);
}

int AdapterDataZfi::setPrProperties() {
    return writeSchedule(controllerPtr_, speaksExtSchedule(tzCtrlInfoPtr_.get()), TZ_DCMD_CTRL_PR_SET_PROPERTIES,
                         tzPrProp_, tzPrPropExt_);
}

int AdapterDataZfi::setCcScProperties() {
    return writeSchedule(controllerPtr_, speaksExtSchedule(tzCtrlInfoPtr_.get()),
                         TZ_DCMD_CTRL_CC_SCHEDULE_SET_PROPERTIES, tzCcScProp_, tzCcScPropExt_);
}

U8 AdapterDataZfi::getPrMode() {
    if (getPrProperties() != 0)
        return 0;
    return tzPrProp_ ? tzPrProp_->opMode : tzPrPropExt_->opMode;
}

// Reads, changes one field and writes the whole record back, so the delay, start time and excluded
// drives keep their stored values. The other patrol-read setters work the same way.
int AdapterDataZfi::setPrMode(U8 mode) {
    if (getPrProperties() != 0)
        return -1;
    (tzPrProp_ ? tzPrProp_->opMode : tzPrPropExt_->opMode) = mode;
    return setPrProperties();
}

U32 AdapterDataZfi::getPrExecDelay() {
    if (getPrProperties() != 0)
        return 0;
    return tzPrProp_ ? tzPrProp_->execFreq : tzPrPropExt_->execFreq;
}

int AdapterDataZfi::setPrExecDelay(U32 delay) {
    if (getPrProperties() != 0)
        return -1;
    (tzPrProp_ ? tzPrProp_->execFreq : tzPrPropExt_->execFreq) = delay;
    return setPrProperties();
}

int AdapterDataZfi::getPatrolReadSchedStartTime(tm *out) {
    int st = getPrProperties();
    if (st != 0)
        return st;
    if (!out)
        return -1;
    fromFirmwareTime(tzPrProp_ ? tzPrProp_->nextExec : tzPrPropExt_->nextExec, out);
    return 0;
}

// The time is converted before the record is changed, so a null or out-of-range one sends nothing.
// A failed read and a null both give -1; a time too early for the firmware gives the -2 of
// toFirmwareTime.
int AdapterDataZfi::setPrStartTime(const tm *start) {
    if (getPrProperties() != 0 || !start)
        return -1;
    U32 seconds = 0;
    int st = toFirmwareTime(start, &seconds);
    if (st != 0)
        return st;
    (tzPrProp_ ? tzPrProp_->nextExec : tzPrPropExt_->nextExec) = seconds;
    return setPrProperties();
}

namespace {

// Replaces the whole list, so ids stored before are lost unless `ids` names them. The short record
// keeps an array, the extended one a bitmap with one bit per id; `map` may be null while shortRec
// is given. A list that is too long gives -1 with the record unchanged.
template <class R>
int replaceExcluded(R *shortRec, TZ_LD_BITMAP *map, U8 *count, const ArrayList<U16> *ids) {
    ArrayList<U16> *l = const_cast<ArrayList<U16> *>(ids);
    if (shortRec) {
        // The short record names at most 64 drives; a longer list is refused.
        if (l->getCount() > 64)
            return -1;
        std::memset(shortRec->excludedLD, 0, sizeof shortRec->excludedLD);
        for (U16 i = 0; i < l->getCount(); ++i)
            shortRec->excludedLD[i] = l->get(i);
    } else {
        if (l->getCount() > 256)
            return -1;
        std::memset(map, 0, sizeof *map);
        for (U16 i = 0; i < l->getCount(); ++i) {
            // Id 10 sets bit 2 of byte 1 (10 % 8 and 10 / 8), which is the value 0x04. Cutting ids
            // to their low byte keeps the byte index at 31 or below.
            U8 id = static_cast<U8>(l->get(i) & 0xFF);
            map->b[id / 8] = static_cast<U8>(map->b[id / 8] | (1u << (id % 8)));
        }
    }
    *count = static_cast<U8>(l->getCount());
    return 0;
}

// Adds to `out` without clearing it. The short record gives its first `count` entries in stored
// order, at most 64 even if the count says more; the bitmap ignores `count` and gives the set bits
// in rising order.
template <class R>
void listExcluded(R *shortRec, const TZ_LD_BITMAP *map, U8 count, ArrayList<U16> *out) {
    if (shortRec) {
        for (U16 i = 0; i < count && i < 64; ++i)
            out->add(shortRec->excludedLD[i]);
        return;
    }
    for (unsigned id = 0; id < 256; ++id)
        if ((map->b[id / 8] >> (id % 8)) & 1)
            out->add(static_cast<U16>(id));
}

} // namespace

// An empty list clears the excluded drives, while a null one is refused with -1. A list that
// replaceExcluded turns down ends the call before anything is written to the controller.
int AdapterDataZfi::setPRSchedExcludedLdList(const ArrayList<U16> *ids) {
    int st = getPrProperties();
    if (st != 0)
        return st;
    if (!ids)
        return -1;
    // After a successful read exactly one of the short and the extended record is held.
    // cppcheck-suppress nullPointerRedundantCheck
    U8 &count = tzPrProp_ ? tzPrProp_->excludeLdCount : tzPrPropExt_->excludeLdCount;
    if ((st = replaceExcluded(tzPrProp_.get(), tzPrPropExt_ ? &tzPrPropExt_->excludedLdMap : nullptr, &count, ids)) !=
        0)
        return st;
    return setPrProperties();
}

int AdapterDataZfi::getPRSchedExcludedLdList(ArrayList<U16> *ids) {
    int st = getPrProperties();
    if (st != 0)
        return st;
    if (!ids)
        return -1;
    // After a successful read exactly one of the short and the extended record is held.
    // cppcheck-suppress nullPointerRedundantCheck
    const U8 count = tzPrProp_ ? tzPrProp_->excludeLdCount : tzPrPropExt_->excludeLdCount;
    listExcluded(tzPrProp_.get(), tzPrPropExt_ ? &tzPrPropExt_->excludedLdMap : nullptr, count, ids);
    return 0;
}

namespace {
const U8 kCcConcurrent = 2;
} // namespace

// One record write: the mode, and the excluded drives, start time and delay
// when given (a delay of 0xFFFFFFFF keeps the stored one).
int AdapterDataZfi::setCcSchedMode(U8 mode, const ArrayList<U16> *excluded, const tm *start, U32 delay) {
    // getCcScProperties may return from its cache without touching the controller record, so
    // getCtlrInfo is called here as well: maxLDs below and speaksExtSchedule in the write both
    // need that record.
    int st = getCcScProperties();
    if (st == 0)
        st = getCtlrInfo();
    if (st != 0)
        return st;
    // After a successful read exactly one of the short and the extended record is held.
    // cppcheck-suppress nullPointerRedundantCheck
    (tzCcScProp_ ? tzCcScProp_->opMode : tzCcScPropExt_->opMode) = mode;
    // A concurrent check runs on as many drives as the controller has.
    if (mode == kCcConcurrent)
        (tzCcScProp_ ? tzCcScProp_->maxLds : tzCcScPropExt_->maxLds) = tzCtrlInfoPtr_->maxLDs;
    // Null keeps the stored list and an empty list clears it.
    if (excluded) {
        // After a successful read exactly one of the short and the extended record is held.
        // cppcheck-suppress nullPointerRedundantCheck
        U8 &count = tzCcScProp_ ? tzCcScProp_->excludeLdCount : tzCcScPropExt_->excludeLdCount;
        if ((st = replaceExcluded(tzCcScProp_.get(), tzCcScPropExt_ ? &tzCcScPropExt_->excludedLdMap : nullptr, &count,
                                  excluded)) != 0)
            return st;
    }
    // A start time without a day or a year is no start time; one that cannot
    // be converted leaves the stored one.
    if (start && (start->tm_mday != 0 || start->tm_year != 0)) {
        struct tm copy = *start;
        copy.tm_isdst = 0;
        const time_t t = mktime(&copy);
        if (t != static_cast<time_t>(-1))
            (tzCcScProp_ ? tzCcScProp_->nextExec : tzCcScPropExt_->nextExec) =
                static_cast<U32>(static_cast<long long>(t) - static_cast<long long>(y2kTime()));
    }
    // 0xFFFFFFFF is both the keep marker of this argument and the stored form of 0. So 24 is
    // stored as 24, and 0 is stored as 0xFFFFFFFF.
    if (delay != 0xFFFFFFFFu)
        (tzCcScProp_ ? tzCcScProp_->execFreq : tzCcScPropExt_->execFreq) = delay == 0 ? 0xFFFFFFFFu : delay;
    return setCcScProperties();
}

int AdapterDataZfi::getCcSchedExcludedLdList(ArrayList<U16> *ids) {
    int st = getCcScProperties();
    if (st != 0)
        return st;
    if (!ids)
        return -1;
    // After a successful read exactly one of the short and the extended record is held.
    // cppcheck-suppress nullPointerRedundantCheck
    const U8 count = tzCcScProp_ ? tzCcScProp_->excludeLdCount : tzCcScPropExt_->excludeLdCount;
    listExcluded(tzCcScProp_.get(), tzCcScPropExt_ ? &tzCcScPropExt_->excludedLdMap : nullptr, count, ids);
    return 0;
}

int AdapterDataZfi::getCcSchedMode(U8 *mode) {
    int st = getCcScProperties();
    if (st == 0)
        *mode = tzCcScProp_ ? tzCcScProp_->opMode : tzCcScPropExt_->opMode;
    return st;
}

int AdapterDataZfi::getCcSchedStartTime(tm *out) {
    int st = getCcScProperties();
    if (st != 0)
        return st;
    if (!out)
        return -1;
    fromFirmwareTime(tzCcScProp_ ? tzCcScProp_->nextExec : tzCcScPropExt_->nextExec, out);
    return 0;
}

// Unlike setCcSchedMode, a time that cannot be converted fails the call. toFirmwareTime refuses
// null with -1 and an out-of-range date with -2, and nothing is sent.
int AdapterDataZfi::setCcScStartTime(const tm *start) {
    int st = getCcScProperties();
    if (st != 0)
        return st;
    U32 seconds = 0;
    if ((st = toFirmwareTime(start, &seconds)) != 0)
        return st;
    (tzCcScProp_ ? tzCcScProp_->nextExec : tzCcScPropExt_->nextExec) = seconds;
    return setCcScProperties();
}

int AdapterDataZfi::getCcSchedExecDelay(U32 *delay) {
    int st = getCcScProperties();
    if (st == 0)
        *delay = tzCcScProp_ ? tzCcScProp_->execFreq : tzCcScPropExt_->execFreq;
    return st;
}

// A delay of 0 is stored as 0xFFFFFFFF, which getCcSchedExecDelay gives back unchanged. There is
// no keep marker here: passing 0xFFFFFFFF stores it.
int AdapterDataZfi::setCcScExecDelay(U32 delay) {
    int st = getCcScProperties();
    if (st != 0)
        return st;
    (tzCcScProp_ ? tzCcScProp_->execFreq : tzCcScPropExt_->execFreq) = delay ? delay : 0xFFFFFFFFu;
    return setCcScProperties();
}

// ---- controller operations ----

int AdapterDataZfi::adpShutDown(bool spinDown) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::adpShutDown");
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SHUTDOWN, zfi::mboxB0(spinDown ? 1 : 0), nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::adpShutDown retCode = %d", st);
    return st;
}

int AdapterDataZfi::adpRestart(bool restart) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::adpRestart");
    DCMD_MBOX m = zfi::mbox();
    // The opcode is the same as in adpShutDown. Here the choice travels in mailbox byte 1, while
    // adpShutDown passes its own through mboxB0.
    m.b[1] = restart ? 1 : 0;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_SHUTDOWN, m, nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::adpRestart retCode = %d", st);
    return st;
}

int AdapterDataZfi::flushCache() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::flushCache");
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_CACHE_FLUSH, zfi::mboxW0(3), nullptr, 0);
}

// Status 0x22 is turned into state 3 with success, so the caller gets it as a state and not as an
// error. With status 0 a value of 0 to 2 is passed on; a larger one leaves *state unwritten while
// the call still returns 0.
int AdapterDataZfi::getalarmState(U8 *state) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getalarmState");
    U8 v = 0;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_ALARM_GET, zfi::mbox(), &v, sizeof v);
    if (st == 0x22) {
        *state = 3;
        st = 0;
    } else if (st == 0 && v <= 2) {
        *state = v;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getalarmState");
    return st;
}

int AdapterDataZfi::setalarmState(U8 state) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setalarmState");
    U32 opcode;
    switch (state) {
    case 0:
        opcode = TZ_DCMD_CTRL_ALARM_DISABLE;
        break;
    case 1:
        opcode = TZ_DCMD_CTRL_ALARM_ENABLE;
        break;
    case 2:
        opcode = TZ_DCMD_CTRL_ALARM_SILENCE;
        break;
    default:
        return -1;
    }
    int st = zfi::sendDcmd(controllerPtr_, opcode, zfi::mbox(), nullptr, 0);
    // The alarm setting is also part of the base properties. Without this a later
    // endCtlrPropUpdate would send the old alarmEnable and undo the change. Silencing (2) leaves
    // the cached setting as it is.
    if (st == 0 && state <= 1 && tzCtrlPropPtr_)
        tzCtrlPropPtr_->alarmEnable = state;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setalarmState");
    return st;
}

// The mailbox value is the reverse of isErase: true sends 0 and false sends 1. Either output
// pointer may be null, and both are written on success only.
int AdapterDataZfi::adpFlashErase(U64 *badBlocks, bool isErase, U64 *totalBlocks) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::adpFlashErase");
    TZ_NVCACHE_ERASE_INFO info;
    std::memset(&info, 0, sizeof info);
    int st =
        zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_NVCACHE_ERASE, zfi::mboxB0(isErase ? 0 : 1), &info, sizeof info);
    if (st == 0) {
        if (badBlocks)
            *badBlocks = info.badBlockCount;
        if (totalBlocks)
            *totalBlocks = info.totalBlockCount;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::adpFlashErase retCode = %d blocksize=%d", st, info.blockSize);
    return st;
}

int AdapterDataZfi::getAutoPDCache(U8 *option) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getAutoPDCache");
    TZ_AUTO_CFG_PARAMETER rec;
    std::memset(&rec, 0, sizeof rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_AUTOCFG, zfi::mbox(), &rec, sizeof rec);
    if (st == 0) {
        *option = static_cast<U8>(rec.autoCfgOption & 0xFF);
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getAutoPDCache retCode = %d", st);
    }
    return st;
}

// Reads the record first so that fields other than autoCfgOption go back as they were. The same
// opcode serves both steps and the mailbox tells them apart: plain for the read, 2 for an
// immediate write and 1 otherwise.
int AdapterDataZfi::setAutoPDCache(U8 *option, bool immediate) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setAutoPDCache");
    if (!option)
        return -1;
    TZ_AUTO_CFG_PARAMETER rec;
    std::memset(&rec, 0, sizeof rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_AUTOCFG, zfi::mbox(), &rec, sizeof rec);
    if (st != 0)
        return st;
    rec.autoCfgOption = *option;
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_AUTOCFG, zfi::mboxW0(immediate ? 2 : 1), &rec, sizeof rec);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setAutoPDCache = %d", st);
    return st;
}

// ---- RAID levels and limits ----

namespace {
// Word of `pdsForRaidLevels` per level: 0, 1, 5, 1E, 6, 10, 50, 60, 1E RLQ0, 1E0 RLQ0.
enum { PDS_0, PDS_1, PDS_5, PDS_1E, PDS_6, PDS_10, PDS_50, PDS_60, PDS_1E_RLQ0, PDS_1E0_RLQ0 };
// Each word packs both limits: the minimum in bits 0 to 3, the maximum in the 12 bits above.
// 0x0203 gives a minimum of 3 and a maximum of 0x20, which is 32.
unsigned minPds(const TZ_CTRL_INFO *i, int w) { return i->pdsForRaidLevels[w] & 0xF; }
unsigned maxPds(const TZ_CTRL_INFO *i, int w) { return (i->pdsForRaidLevels[w] >> 4) & 0xFFF; }
} // namespace

// Turns the raidLevels bits into the level codes used by the other methods here. raidLevels 0x27
// has bits 0, 1, 2 and 5 set and gives 0, 1, 5, 36, 32 in that order. The list is new on each
// successful call and is not kept here, so it passes to the caller.
int AdapterDataZfi::getSupportedRaidLevels(RaidLevelList **levels) {
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    U32 r = tzCtrlInfoPtr_->raidLevels;
    RaidLevelList *l = new RaidLevelList(8);
    if (r & (1u << 0))
        l->add(0);
    if (r & (1u << 1))
        l->add(1);
    if (r & (1u << 2))
        l->add(5);
    if (r & (1u << 4))
        l->add(6);
    // The test is reversed for this level: 36 is offered while bit 9 is clear.
    if (!(r & (1u << 9)))
        l->add(36);
    if (r & (1u << 5))
        l->add(32);
    if (r & (1u << 6))
        l->add(33);
    if (r & (1u << 7))
        l->add(34);
    *levels = l;
    return 0;
}

// getMinPdPerSpan takes the limits of 32, 33 and 34 from the PDS_10, PDS_50 and PDS_60 words and
// those of 36 from PDS_0. A level added here also changes what both span-count methods answer.
bool AdapterDataZfi::isMultiSpanRaidLevel(U8 level) {
    DEBUG_LOG(3, "Exntering AdapterDataZfi::isMultiSpanRaidLevel");
    return level == 32 || level == 33 || level == 34 || level == 36;
}

int AdapterDataZfi::getMinSpanCount(U8 *count, U8 level) {
    DEBUG_LOG(3, "Exntering AdapterDataZfi::getMinSpanCount");
    *count = isMultiSpanRaidLevel(level) ? 2 : 1;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getMinSpanCount");
    return 0;
}

int AdapterDataZfi::getMaxSpanCount(U8 *count, U8 level) {
    DEBUG_LOG(3, "Exntering AdapterDataZfi::getMaxSpanCount");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    U8 v = isMultiSpanRaidLevel(level) ? tzCtrlInfoPtr_->maxSpans : 1;
    // Level 1 may also span when bit 20 of adapterOperations2 is set, the bit
    // isEnhancedRaid1Esupported reports. getMinSpanCount still gives 1 for it.
    if (level == 1 && ((tzCtrlInfoPtr_->adapterOperations2 >> 20) & 1))
        v = tzCtrlInfoPtr_->maxSpans;
    *count = v;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getMaxSpanCount retCode = %d", st);
    return 0;
}

// Takes the minimum from the level's word. For 32, 33 and 34 it is halved, in line with their
// least span count of 2: a minimum of 6 for level 33 gives 3 per span. Level 36 uses the PDS_0
// word without halving. An unknown level gives -1.
int AdapterDataZfi::getMinPdPerSpan(U8 *count, U8 level) {
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO *i = tzCtrlInfoPtr_.get();
    unsigned v;
    int oem = 0;
    switch (level) {
    case 0:
    case 36:
        v = minPds(i, PDS_0);
        break;
    case 1:
        v = minPds(i, PDS_1);
        break;
    case 5:
        v = minPds(i, PDS_5);
        break;
    case 6:
        v = minPds(i, PDS_6);
        break;
    case 17:
        v = minPds(i, PDS_1E);
        break;
    case 32:
        v = minPds(i, PDS_10) / 2;
        break;
    case 33:
        v = minPds(i, PDS_50) / 2;
        break;
    case 34:
        v = minPds(i, PDS_60) / 2;
        break;
    case 35:
        v = minPds(i, PDS_1E_RLQ0);
        break;
    default:
        return -1;
    }
    // The level is tested first so that getOem, which sends a command, runs for 6 and 34 alone. If
    // it fails, the minimum from the record stands.
    if ((level == 6 || level == 34) && getOem(&oem) == 0 && oem == 2)
        v = 4;
    *count = static_cast<U8>(v);
    return 0;
}

// The statuses of isPRL11Supported and getOem are not looked at: prl11 and oem start as false and
// 0 and keep those values on failure, which selects the ordinary limits.
int AdapterDataZfi::getMaxPdPerSpan(U8 *count, U8 level) {
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    bool prl11 = false;
    isPRL11Supported(&prl11);
    int oem = 0;
    getOem(&oem);
    const TZ_CTRL_INFO *i = tzCtrlInfoPtr_.get();
    unsigned v;
    // With prl11 and an oem of 2, level 32 divides one maximum over the spans: 256 drives and 8
    // spans give 32 per span. Otherwise levels 32, 33 and 34 use maxArms as it is, without the
    // halving of getMinPdPerSpan.
    switch (level) {
    case 0:
    case 36:
        v = maxPds(i, PDS_0);
        break;
    case 1:
        v = prl11 ? maxPds(i, PDS_1E_RLQ0) : maxPds(i, PDS_1);
        break;
    case 5:
        v = maxPds(i, PDS_5);
        break;
    case 6:
        v = maxPds(i, PDS_6);
        break;
    case 17:
        v = maxPds(i, PDS_1E);
        break;
    case 32:
        // A controller reporting no spans gives no per-span share.
        if (prl11 && oem == 2)
            v = i->maxSpans ? maxPds(i, PDS_1E0_RLQ0) / i->maxSpans : i->maxArms;
        else
            v = i->maxArms;
        break;
    case 33:
    case 34:
        v = i->maxArms;
        break;
    case 35:
        v = maxPds(i, PDS_1E_RLQ0);
        break;
    default:
        return -1;
    }
    *count = static_cast<U8>(v & 0xFF);
    return 0;
}

int AdapterDataZfi::getValidStrpSzLst(StrpSzList **codes) {
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    StrpSzList *l = new StrpSzList(16);
    // Both ends are included, so 3 to 5 gives 3, 4 and 5, and a minimum above the maximum gives an
    // empty list. The counter is wider than a byte: with a maximum of 255 a U8 would wrap to 0 and
    // the loop would not end.
    for (unsigned c = tzCtrlInfoPtr_->stripeSizeMin; c <= tzCtrlInfoPtr_->stripeSizeMax && c < 256; ++c)
        l->add(static_cast<U8>(c));
    *codes = l;
    return 0;
}

// ---- image versions and flash component lists ----

int AdapterDataZfi::imageVersion(const char *prefix, std::string &version) {
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    U32 n = tzCtrlInfoPtr_->imageComponentCount;
    if (n > 8)
        n = 8;
    size_t plen = std::strlen(prefix);
    for (U32 i = 0; i < n; ++i) {
        const TZ_FLASH_COMP_INFO &c = tzCtrlInfoPtr_->imageComponent[i];
        // Compares only as many characters as the prefix has, so APP also matches a longer name
        // that begins with it. The first match wins, and no match gives -1 with `version`
        // unchanged.
        if (std::strncmp(c.name, prefix, plen) == 0) {
            version = ByteReader(c.version, sizeof c.version).text(0, sizeof c.version);
            return 0;
        }
    }
    return -1;
}

int AdapterDataZfi::getFwVersion(std::string &version) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getFwVersion");
    return imageVersion("APP", version);
}

int AdapterDataZfi::getBIOSVersion(std::string &version) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBIOSVersion");
    return imageVersion("BIOS", version);
}

int AdapterDataZfi::getBootBlkVersion(std::string &version) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBootBlkVersion");
    return imageVersion("BTBL", version);
}

// One list: the header read, then exactly as many entries as it announced;
// counts beyond what an image holds, or a list that comes back claiming
// more than was read, fail the read.
int AdapterDataZfi::readFlashList(U8 selector, std::vector<U8> &out, U32 *count, bool sizeFromHeader) {
    TZ_FLASH_COMP_INFO_LIST header;
    std::memset(&header, 0, sizeof header);
    int st =
        zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_FLASH_COMP_INFO_GET, zfi::mboxB0(selector), &header, sizeof header);
    U64 n = header.count;
    *count = header.count;
    // Tested before the length is worked out, so a wild count cannot lead to a huge allocation.
    if (n > MAX_FLASH_COMPONENTS)
        return -1;
    if (n == 0) {
        // Eight zero bytes form a list header with a count of 0, so readers see an empty list. A
        // failed header read whose count stayed 0 also ends here, and its status is returned.
        out.assign(8, 0);
        return st;
    }
    U64 len = 8 + sizeof(TZ_FLASH_COMP_INFO) * n;
    std::vector<U8> list(static_cast<size_t>(len), 0);
    TZ_FLASH_COMP_INFO_LIST *l = reinterpret_cast<TZ_FLASH_COMP_INFO_LIST *>(list.data());
    l->size = sizeFromHeader ? header.size : static_cast<U32>(sizeof(TZ_FLASH_COMP_INFO) * n);
    l->count = static_cast<U32>(n);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_FLASH_COMP_INFO_GET, zfi::mboxB0(selector), list.data(),
                       list.size(), static_cast<U32>(len));
    if (st == 0 && l->count > n)
        st = -1;
    if (st != 0)
        return st;
    out.swap(list);
    return 0;
}

// Rebuilds the flash lists with selector 0 for active, 2 for backup and 1 for pending. All are
// cleared first, so pointers taken into them earlier are no longer valid. A failure returns at
// once: lists read before it stay filled, the failed one and those after it are empty, and
// PendingCount is 0.
int AdapterDataZfi::getFwCompData() {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getFwCompData");
    PendingCount = 0;
    activeFlash_.clear();
    backupFlash_.clear();
    pendingFlash_.clear();
    U32 n = 0;
    int st = readFlashList(0, activeFlash_, &n, true);
    if (st != 0) {
        activeFlash_.clear();
        return st;
    }
    // If the controller record cannot be read, the backup list is skipped and the call goes on.
    if (getCtlrInfo() == 0 && ((tzCtrlInfoPtr_->adapterOperations4 >> 9) & 1)) {
        if ((st = readFlashList(2, backupFlash_, &n, false)) != 0) {
            backupFlash_.clear();
            return st;
        }
    }
    // `n` is shared by the reads, so it holds the pending count only after this one.
    st = readFlashList(1, pendingFlash_, &n, false);
    if (st != 0) {
        pendingFlash_.clear();
        return st;
    }
    PendingCount = static_cast<int>(n);
    return 0;
}

// Reads the flash lists anew, then copies pkgVer of the active component whose name begins with
// PACKAGE; if several do, the last one stands. packageVer needs room for 32 bytes, as strncpy
// fills what a shorter text leaves with zeros. No match still returns 0 and leaves packageVer as
// it was.
int AdapterDataZfi::getlocaleFwVersion(char *packageVer) {
    int st = getFwCompData();
    if (st != 0)
        return st;
    const TZ_FLASH_COMP_INFO_LIST *l = activeFlashInfo();
    if (!l)
        return -1;
    for (U32 i = 0; i < l->count; ++i)
        if (std::strncmp(l->components[i].name, "PACKAGE", 7) == 0)
            std::strncpy(packageVer, l->components[i].pkgVer, 32);
    return 0;
}

// ---- NVMe initialisation errors ----

int AdapterDataZfi::getNVMEErrorList(TZ_PCIE_NVME_INIT_ERROR_LIST **out) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getNVMEErrorList");
    if (!out)
        return -1;
    TZ_PCIE_NVME_INIT_ERROR_LIST header;
    std::memset(&header, 0, sizeof header);
    int st = zfi::sendDcmd(controllerPtr_, 0x0C050000, zfi::mbox(), &header, sizeof header);
    if (st != 0) {
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getNVMEErrorList retCode = %d", st);
        return st;
    }
    DEBUG_LOG(3, "AdapterDataZfi::getNVMEErrorList nvmeInitErrorList_size.size = %d, nvmeInitErrorList_size.count= %d",
              header.size, header.count);
    // At least the size of the header, so `count` can be read from the buffer even when the
    // controller reports a size of 0.
    size_t len = header.size < sizeof header ? sizeof header : header.size;
    std::unique_ptr<U8[]> buf(new U8[len]());
    st = zfi::sendDcmd(controllerPtr_, 0x0C050000, zfi::mbox(), buf.get(), len, static_cast<U32>(len));
    TZ_PCIE_NVME_INIT_ERROR_LIST *l = reinterpret_cast<TZ_PCIE_NVME_INIT_ERROR_LIST *>(buf.get());
    // Readers walk `count` entries: they must all lie inside what was read.
    if (st == 0 && 16 + static_cast<U64>(l->count) * sizeof(TZ_PCIE_NVME_INIT_ERROR_DEVICE) > len)
        st = -1;
    // Ownership goes to the caller, and *out is set on success only; on failure the buffer is
    // freed here. The block was allocated as an array of U8, so it has to be freed as one.
    if (st == 0)
        *out = reinterpret_cast<TZ_PCIE_NVME_INIT_ERROR_LIST *>(buf.release());
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getNVMEErrorList retCode = %d", st);
    return st;
}
