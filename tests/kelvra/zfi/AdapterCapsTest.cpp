// Capability queries of the controller back end over controllers whose
// information record has a single capability bit set: each bit flips its
// own answer and no other.
#include <algorithm>
#include <functional>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

template <class R, class T>
U64 ask(AdapterData *d, R (AdapterData::*f)(T *)) {
    T v{};
    (d->*f)(&v);
    return static_cast<U64>(v);
}
template <class R, class T>
U64 ask(AdapterData *d, R (AdapterData::*f)(T &)) {
    T v{};
    (d->*f)(v);
    return static_cast<U64>(v);
}
template <class R>
U64 ask(AdapterData *d, R (AdapterData::*f)()) {
    return static_cast<U64>((d->*f)());
}

struct Probe {
    const char *name;
    std::function<U64(AdapterData *)> answer;
};

std::vector<Probe> probes() {
    std::vector<Probe> p = {
#define KV_CAP_OUT(R, N, P, T, OUT, OFF, W, LO, BITS) {#N, [](AdapterData *d) { return ask(d, &AdapterData::N); }},
#define KV_CAP_FIELD(R, N, P, T, OUT, F)
#define KV_CAP_ANSWER(R, N, OFF, W, LO, BITS) {#N, [](AdapterData *d) { return ask(d, &AdapterData::N); }},
#include "AdapterCaps.inc"
#undef KV_CAP_OUT
#undef KV_CAP_FIELD
#undef KV_CAP_ANSWER
    };
#define KV_PROBE(N) p.push_back({#N, [](AdapterData *d) { return ask(d, &AdapterData::N); }})
    KV_PROBE(isfailPdOnSmartErrorSupported);
    KV_PROBE(getSnapshotState);
    KV_PROBE(isSnapshotSupported);
    KV_PROBE(isLDExtensionSupported);
    KV_PROBE(isCtrlASD);
    KV_PROBE(isSupportTzArrayExt);
    KV_PROBE(isAllowHDDSSDMix);
    KV_PROBE(isAllowSSDMixInLd);
    KV_PROBE(isAllowMixInLd);
    KV_PROBE(isPRL11Supported);
    KV_PROBE(isSupportRaid5);
    KV_PROBE(isSupportRaid6);
    KV_PROBE(isEnhancedRaid1Esupported);
    KV_PROBE(isSecurityOnJBODSupported);
    KV_PROBE(isSecurityKeyMismatch);
    KV_PROBE(isVolatileKeySupported);
    KV_PROBE(isEncryptAlgorithmAES);
    KV_PROBE(isEncryptedMfcSupported);
    KV_PROBE(isCtrlInCertProvMode);
    KV_PROBE(isDskCachePlChnglb);
    KV_PROBE(isSetLinkSpeedSupported);
#undef KV_PROBE
    p.push_back({"istempSensorRocSpt", [](AdapterData *d) {
                     U8 present = 0, temperature = 0;
                     d->istempSensorRocSpt(&present, &temperature);
                     return static_cast<U64>(present);
                 }});
    p.push_back({"istempSensorCtrlSpt", [](AdapterData *d) {
                     U8 present = 0, temperature = 0;
                     d->istempSensorCtrlSpt(&present, &temperature);
                     return static_cast<U64>(present);
                 }});
    return p;
}

struct Word {
    unsigned offset, bytes;
    const char *name;
};
const Word kWords[] = {
    {1456, 4, "hwPresent"},          {1500, 4, "raidLevels"},         {1504, 4, "adapterOperations"},
    {1508, 4, "ldOperations"},       {1516, 4, "pdOperations"},       {1520, 4, "pdMixSupport"},
    {1528, 2, "adapterStatus"},      {1956, 4, "adapterOperations2"}, {2000, 4, "cluster"},
    {2024, 4, "adapterOperations3"}, {2044, 2, "adapterOperations4"}, {2120, 4, "adapterOperations5"},
    {2124, 4, "adapterOperations6"}, {2381, 1, "adapterStatus2"},
};

std::string scenarioWith(const std::string &bit) {
    std::string patch;
    for (const Word &w : kWords)
        patch += (patch.empty() ? "" : ", ") + std::string("[") + std::to_string(w.offset) + ", " +
                 std::to_string(w.bytes) + ", 0]";
    if (!bit.empty())
        patch += ", " + bit;
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"patch": [)" + patch +
           "]}}]}";
}

class AdapterCaps : public SimRig {
protected:
    std::vector<U64> answers(const std::vector<Probe> &ps) {
        AdapterDataZfi data(controller(0), nullptr);
        std::vector<U64> out;
        for (const Probe &p : ps)
            out.push_back(p.answer(&data));
        return out;
    }
};

TEST_F(AdapterCaps, EachBitFlipsItsOwnAnswerOnly) {
    const std::vector<Probe> ps = probes();
    open(scenarioWith(""));
    const std::vector<U64> base = answers(ps);
    close();
    // Pairs of queries the controller answers from one and the same bit.
    const std::set<std::set<std::string>> twins = {
        {"isPISupported", "isfailPdOnSmartErrorSupported"},
        {"isEmulatedDrivesSupported", "isSupportEmulatedDrives"},
        {"getSnapshotState", "isSnapshotSupported"},
        {"isCtrlKestoTessarid", "isCtrlASD"},
    };
    std::map<std::string, std::vector<std::string>> flippedBy;
    for (const Word &w : kWords)
        for (unsigned b = 0; b < 8 * w.bytes; ++b) {
            std::string where = std::string(w.name) + " bit " + std::to_string(b);
            open(scenarioWith("[" + std::to_string(w.offset + b / 8) + ", 1, " + std::to_string(1u << (b % 8)) + "]"));
            std::vector<U64> now = answers(ps);
            close();
            std::set<std::string> flipped;
            for (size_t i = 0; i < ps.size(); ++i)
                if (now[i] != base[i]) {
                    flipped.insert(ps[i].name);
                    flippedBy[ps[i].name].push_back(where);
                }
            if (flipped.size() > 1) {
                EXPECT_TRUE(twins.count(flipped)) << where << " flips " << flipped.size() << " answers, the first "
                                                  << *flipped.begin() << ", the last " << *flipped.rbegin();
            }
        }
    for (const Probe &p : ps) {
        std::string n = p.name;
        if (n == "isSupportTzArrayExt") {
            EXPECT_TRUE(flippedBy[n].empty()) << n; // needs two bits at once
        } else {
            EXPECT_FALSE(flippedBy[n].empty()) << n << " answers the same for every bit";
        }
    }
    // Positions in the record, from its layout.
    const std::map<std::string, std::string> at = {
        {"isEnhancedRaid1Esupported", "adapterOperations2 bit 20"},
        {"isCtrlKestoTessarid", "hwPresent bit 12"},
        {"isJBODSupported", "adapterOperations2 bit 11"},
        {"isNVMeRepairSupported", "adapterOperations5 bit 29"},
        {"isSupportEnclExt", "adapterOperations2 bit 28"},
        {"isForeignImportSupported", "adapterOperations bit 11"},
        {"isNCQSupported", "pdOperations bit 14"},
        {"isSupportRaid6", "raidLevels bit 4"},
        {"isAllowSSDMixInLd", "pdMixSupport bit 5"},
        {"isCtrlInSafeModeBoot", "adapterStatus bit 10"},
        {"isTargetIdReuseSupported", "adapterOperations6 bit 16"},
        {"isLargeIOSupported", "adapterOperations3 bit 30"},
        {"isSecurityOnJBODSupported", "adapterOperations3 bit 18"},
        {"isSecurityKeyMismatch", "cluster bit 8"},
        {"isVolatileKeySupported", "adapterOperations6 bit 12"},
        {"isEncryptAlgorithmAES", "adapterOperations4 bit 2"},
        {"isEncryptedMfcSupported", "adapterOperations4 bit 3"},
        {"isCtrlInCertProvMode", "adapterStatus2 bit 1"},
        {"isDskCachePlChnglb", "ldOperations bit 4"},
        {"isSetLinkSpeedSupported", "adapterOperations2 bit 9"},
        {"istempSensorRocSpt", "hwPresent bit 10"},
        {"istempSensorCtrlSpt", "hwPresent bit 11"},
    };
    for (const auto &kv : at)
        EXPECT_EQ(flippedBy[kv.first], std::vector<std::string>{kv.second}) << kv.first;
}

// The switches of the properties record: a record with one bit of the
// on/off words (or of the degraded-media byte) set flips the answer of the
// switch at that bit and of no other.
TEST_F(AdapterCaps, EachPropertyBitFlipsItsOwnSwitchOnly) {
#define KV_SW(N)                                                                                                       \
    {                                                                                                                  \
#N, [](AdapterData * d) { return ask(d, &AdapterData::N); }                                                    \
    }
    const std::vector<Probe> ps = {
        KV_SW(getCopyBackState),
        KV_SW(getSMARTCopyBackState),
        KV_SW(getPrCorrectUncfgdAreas),
        KV_SW(getUseFDEOnlyEncrypt),
        KV_SW(getNCQState),
        KV_SW(getSSDSMARTCopyBackState),
        KV_SW(getSSDPatrolReadState),
        KV_SW(getEnableSpinDnUnconfState),
        KV_SW(getAutoEnhancedImportState),
        KV_SW(getOnlineCtrlResetState),
        KV_SW(getBootWithPinnedCacheState),
        KV_SW(getDisableSpinDnHSState),
        KV_SW(getJBODState),
        KV_SW(getCacheBypassState),
        KV_SW(isDiskActivityUsedForLocate),
        KV_SW(getPreventEnablePI),
        KV_SW(getPreventPIImport),
        KV_SW(getUseGlobalSparesForEmergency),
        KV_SW(getUseUnconfGoodForEmergency),
        KV_SW(getUseEmergencySparesForSMARTer),
        KV_SW(getForceSGPIO),
        KV_SW(getConfigAutoBalance),
        KV_SW(getfailPdOnSmartError),
        KV_SW(getFlushWriteVerify),
        KV_SW(getImmediateIO),
        KV_SW(getLDRestriction),
        KV_SW(getLimitMaxRateSATA3G),
        KV_SW(getDriveActivityLED),
        KV_SW(getDisableSESMonitoring),
        KV_SW(getLargeIOSupport),
        KV_SW(getLargeQDepth),
        KV_SW(getSesMultiPathConfig),
        KV_SW(getFwBootTypeMode),
        KV_SW(getEnableSnapDump),
        KV_SW(getScsiUnmap),
        KV_SW(getFirmwareBasedDeviceOrdering),
        KV_SW(getParityReadCacheByPass),
        KV_SW(getOverRideSlowArrayThreshold),
        KV_SW(getReferenceClockSetting),
        KV_SW(getPerstSetting),
        KV_SW(getCaptureSodPlLogsSetting),
        KV_SW(getPDDgdDetectionType),
        KV_SW(getPDDgdCorrectiveAction),
        KV_SW(getPDDgdErrorThreshold),
    };
#undef KV_SW
    const auto properties = [](const std::string &patch) {
        return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
                  "properties": {"patch": [)" +
               patch + "]}}]}";
    };
    open(properties("[32, 4, 0]"));
    const std::vector<U64> base = answers(ps);
    close();
    const Word words[] = {{32, 4, "OnOffProperties"}, {36, 2, "OnOffProperties2"}, {61, 1, "degraded media"}};
    std::map<std::string, std::vector<std::string>> flippedBy;
    for (const Word &w : words)
        for (unsigned b = 0; b < 8 * w.bytes; ++b) {
            open(properties("[" + std::to_string(w.offset + b / 8) + ", 1, " + std::to_string(1u << (b % 8)) + "]"));
            const std::vector<U64> now = answers(ps);
            close();
            for (size_t i = 0; i < ps.size(); ++i)
                if (now[i] != base[i])
                    flippedBy[ps[i].name].push_back(std::string(w.name) + " bit " + std::to_string(b));
        }
    const auto bits = [](const char *word, std::vector<int> list) {
        std::vector<std::string> out;
        for (int b : list)
            out.push_back(std::string(word) + " bit " + std::to_string(b));
        return out;
    };
    const std::map<std::string, std::vector<std::string>> at = {
        {"getCopyBackState", bits("OnOffProperties", {0})},
        {"getSMARTCopyBackState", bits("OnOffProperties", {1})},
        {"getPrCorrectUncfgdAreas", bits("OnOffProperties", {2})},
        {"getUseFDEOnlyEncrypt", bits("OnOffProperties", {3})},
        {"getNCQState", bits("OnOffProperties", {4})},
        {"getSSDSMARTCopyBackState", bits("OnOffProperties", {5})},
        {"getSSDPatrolReadState", bits("OnOffProperties", {6})},
        {"getEnableSpinDnUnconfState", bits("OnOffProperties", {7})},
        {"getAutoEnhancedImportState", bits("OnOffProperties", {8})},
        {"getOnlineCtrlResetState", bits("OnOffProperties", {10})},
        {"getBootWithPinnedCacheState", bits("OnOffProperties", {11})},
        {"getDisableSpinDnHSState", bits("OnOffProperties", {12})},
        {"getJBODState", bits("OnOffProperties", {13})},
        {"getCacheBypassState", bits("OnOffProperties", {14})},
        {"isDiskActivityUsedForLocate", bits("OnOffProperties", {15})},
        {"getPreventEnablePI", bits("OnOffProperties", {16})},
        {"getPreventPIImport", bits("OnOffProperties", {17})},
        {"getUseGlobalSparesForEmergency", bits("OnOffProperties", {18})},
        {"getUseUnconfGoodForEmergency", bits("OnOffProperties", {19})},
        {"getUseEmergencySparesForSMARTer", bits("OnOffProperties", {20})},
        {"getForceSGPIO", bits("OnOffProperties", {21})},
        {"getConfigAutoBalance", bits("OnOffProperties", {22})},
        {"getfailPdOnSmartError", bits("OnOffProperties", {23})},
        {"getFlushWriteVerify", bits("OnOffProperties", {24})},
        {"getImmediateIO", bits("OnOffProperties", {25})},
        {"getLDRestriction", bits("OnOffProperties", {27})},
        {"getLimitMaxRateSATA3G", bits("OnOffProperties", {29})},
        {"getDriveActivityLED", bits("OnOffProperties", {30})},
        {"getDisableSESMonitoring", bits("OnOffProperties", {31})},
        {"getLargeIOSupport", bits("OnOffProperties2", {0})},
        {"getLargeQDepth", bits("OnOffProperties2", {1})},
        {"getSesMultiPathConfig", bits("OnOffProperties2", {2})},
        {"getFwBootTypeMode", bits("OnOffProperties2", {3})},
        {"getEnableSnapDump", bits("OnOffProperties2", {4})},
        {"getScsiUnmap", bits("OnOffProperties2", {5})},
        {"getFirmwareBasedDeviceOrdering", bits("OnOffProperties2", {6})},
        {"getParityReadCacheByPass", bits("OnOffProperties2", {7})},
        {"getOverRideSlowArrayThreshold", bits("OnOffProperties2", {8})},
        {"getReferenceClockSetting", bits("OnOffProperties2", {9, 10, 11})},
        {"getPerstSetting", bits("OnOffProperties2", {12, 13, 14})},
        {"getCaptureSodPlLogsSetting", bits("OnOffProperties2", {15})},
        {"getPDDgdDetectionType", bits("degraded media", {0, 1})},
        {"getPDDgdCorrectiveAction", bits("degraded media", {2})},
        {"getPDDgdErrorThreshold", bits("degraded media", {4, 5})},
    };
    for (const Probe &p : ps) {
        auto want = at.find(p.name);
        ASSERT_NE(want, at.end()) << p.name;
        EXPECT_EQ(flippedBy[p.name], want->second) << p.name;
    }
}

TEST_F(AdapterCaps, BothExtensionBitsSelectTheExtendedArrayForm) {
    open(scenarioWith("[2044, 2, 1], [2120, 4, 1]"));
    AdapterDataZfi data(controller(0), nullptr);
    EXPECT_TRUE(data.isSupportTzArrayExt());
}

// An unreadable information record: output queries return the failure and
// leave their output, answer queries say no, and each asks again.
TEST_F(AdapterCaps, UnreadableRecordIsAskedForAgain) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}],
             "faults": [{"opcode": 16842752, "status": 3}]})");
    AdapterDataZfi data(controller(0), nullptr);
    U32 jbod = 77;
    EXPECT_EQ(3, data.isJBODSupported(&jbod));
    EXPECT_EQ(77u, jbod);
    // Without the record no exit line is written.
    const std::string log = root.readFile("/kelvra.log");
    EXPECT_NE(log.find("Entering AdapterDataZfi::isJBODSupported"), std::string::npos);
    EXPECT_EQ(log.find("Exiting AdapterDataZfi::isJBODSupported"), std::string::npos);
    EXPECT_FALSE(data.isNCQSupported());
    EXPECT_EQ(2u, journalCount("ctrl=0x1000\topcode=0x01010000"));
    // Except that a controller that cannot be asked counts as provisioning certificates.
    EXPECT_TRUE(data.isCtrlInCertProvMode());
    EXPECT_FALSE(data.isVolatileKeySupported());
    EXPECT_FALSE(data.isEncryptAlgorithmAES());
}

// The debug-log lines each query writes, its own only (the record fetch logs
// apart): the generic pair, the exit line with its result, entry only, none,
// or the query's own texts with its answer.
TEST_F(AdapterCaps, EachQueryWritesItsOwnLogLines) {
    open(scenarioWith("[1504, 4, 4096], [2124, 4, 2], [2120, 4, 1073741824]"));
    AdapterDataZfi data(controller(0), nullptr);
    U32 u32 = 0;
    U16 u16 = 0;
    U8 u8 = 0, u8b = 0;
    bool b = false;
    std::string text;
    const struct {
        const char *name;
        std::function<void()> ask;
        std::vector<std::string> lines;
    } cases[] = {
        {"generic pair",
         [&] { data.isJBODSupported(&u32); },
         {"Entering AdapterDataZfi::isJBODSupported", "Exiting AdapterDataZfi::isJBODSupported"}},
        {"result",
         [&] { data.getProductName(text); },
         {"Entering AdapterDataZfi::getProductName", "Exiting AdapterDataZfi::getProductName retCode = 0"}},
        {"result of a field",
         [&] { data.getEccBucketCount(&u16); },
         {"Entering AdapterDataZfi::getEccBucketCount", "Exiting AdapterDataZfi::getEccBucketCount retCode = 0"}},
        {"own exit text",
         [&] { data.isEnclEnumSupported(&b); },
         {"Entering AdapterDataZfi::isEnclEnumSupported", "Exiting AdapterDataZfi::isEnclEnumSupported  retCode = 0"}},
        {"none", [&] { data.IsSanitizeSupported(&u32); }, {}},
        {"none for a bool", [&] { data.supportFlashCompInfo(&b); }, {}},
        {"entry only", [&] { data.isPCIESupported(&b); }, {"Entering AdapterDataZfi::isPCIESupported"}},
        {"entry only, answer form",
         [&] { data.isNVMeRepairSupported(); },
         {"Entering AdapterDataZfi::isNVMeRepairSupported"}},
        {"entry only, a whole field",
         [&] { data.isTransportReadySupported(); },
         {"Entering AdapterDataZfi::isTransportReadySupported"}},
        {"exit without a blank",
         [&] { data.isCtrlKestoTessarid(); },
         {"Entering AdapterDataZfi::isCtrlKestoTessarid", "ExitingAdapterDataZfi::isCtrlKestoTessarid"}},
        {"own entry line",
         [&] { data.doesControllerSupportPortNumInSmp(); },
         {"AdapterDataZfi::doesControllerSupportPortNumInSmp Entering"}},
        {"answer, then exit",
         [&] { data.isMakersAuthoritysupported(); },
         {"Entering AdapterDataZfi::isMakersAuthoritysupported", "AdapterDataZfi::isMakersAuthoritysupported = 0",
          "Exiting AdapterDataZfi::isMakersAuthoritysupported"}},
        {"answer in place of the exit",
         [&] { data.isSelfDiagnosticsSupported(); },
         {"Entering AdapterDataZfi::isSelfDiagnosticsSupported", "AdapterDataZfi::isSelfDiagnosticsSupported :: 1"}},
        {"answer in the exit",
         [&] { data.isPredFailDATimeSupported(); },
         {"Entering AdapterDataZfi::isPredFailDATimeSupported",
          "Exiting AdapterDataZfi::isPredFailDATimeSupported - 1"}},
        {"the answer in the exit",
         [&] { data.isPlatformSecSupported(); },
         {"Entering AdapterDataZfi::isPlatformSecSupported", "Exiting AdapterDataZfi::isPlatformSecSupported val=1"}},
        {"both delays",
         [&] { data.getReportDelayOcrRangeforSD(&u8, &u8b); },
         {"Entering AdapterDataZfi::getReportDelayOcrRangeforSD",
          "AdapterDataZfi::getReportDelayOcrRangeforSD minOcrDelay = 0 maxOcrDelay = 0",
          "Exiting AdapterDataZfi::getReportDelayOcrRangeforSD with retCode = 0 "}},
        {"properties first",
         [&] { data.getSnapshotState(&u32); },
         {"Entering AdapterDataZfi::getSnapshotState", "Exiting AdapterDataZfi::getSnapshotState"}},
        {"two outputs",
         [&] { data.istempSensorRocSpt(&u8, &u8b); },
         {"Entering AdapterDataZfi::istempSensorRocSpt", "Exiting AdapterDataZfi::istempSensorRocSpt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = root.readFile("/kelvra.log").size();
        c.ask();
        std::vector<std::string> got;
        std::istringstream in(root.readFile("/kelvra.log").substr(before));
        for (std::string line; std::getline(in, line);) {
            if (line.find("getCtlrInfo") != std::string::npos || line.find("getTzCtlrProp") != std::string::npos)
                continue;
            size_t at = std::min({line.find("Entering"), line.find("Exiting"), line.find("AdapterDataZfi::")});
            if (at != std::string::npos)
                got.push_back(line.substr(at));
        }
        EXPECT_EQ(got, c.lines);
    }
}

} // namespace
