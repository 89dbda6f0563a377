// Controller properties of the show command that report through routines of
// their own: key id, drive performance monitoring, IOV, bad blocks, host LED
// management of JBODs, the immediate write-back check, drive power saving
// and the PCIe link configuration.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "RaidManager.h"
#include "Resource.h"
#include "SwCtPrCp.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "VdData.h"
#include "TolvStatus.h"

namespace {
// The support constants work in pairs for ctrlInfoBit: a position within the controller
// information, then a bit number there. A wrong position reads another field without any error.
const size_t kLdOperations = 1508;
const unsigned kSupportPowerSavingsBit = 12;
const unsigned kSupportPsMaxWithCacheBit = 13;
const size_t kAdapterOperations5 = 2120;
const unsigned kSupportDpmExtBit = 28;
// The battery status is read as raw bytes: the type at byte 0 and the firmware status as a
// little-endian 32-bit word at byte 8. Both must lie inside this size.
const size_t kBbuStatusSize = 64;
const size_t kBbuFwStatusAt = 8;
const U8 kBbuTypeNone = 0;
const U8 kBbuTypeBbu = 2;
const U32 kReconActive = 1u << 3;
const size_t kMfcDefaultsSize = 80;
const size_t kDisablePowerSavingsAt = 55;
// A link configuration reply is this header followed by fixed-size entries, so three entries take
// 48 + 3 * 32 = 144 bytes.
const size_t kLinkConfigHeader = 48;
const size_t kLinkConfigEntry = 32;
const unsigned kLaneGroups = 8;
const unsigned kLanesPerGroup = 8;
const U8 kNoConfig = 0xFF;
const U8 kNoConnector = 0xFF;

// The bit number must be below 32, since a shift by the full width of the word is undefined.
bool bitOf(U32 word, unsigned bit) { return ((word >> bit) & 1u) != 0; }

// The format must consume exactly one long: "%ld minute(s)" with 30 gives "30 minute(s)". The
// result is cut to 63 characters.
std::string fmt(const char *format, long v) {
    char text[64] = {0};
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Only policy 6 depends on the controller's support bit. An unknown code gives an empty text,
// which the caller still shows as a successful row.
std::string policyName(U8 policy, bool maxWithCache) {
    switch (policy) {
    case 0:
        return "Controller Defined";
    case 1:
    case 5:
        return "Automatic";
    case 2:
        return "Maximum";
    case 6:
        return maxWithCache ? "Maximum without caching" : "Maximum";
    case 0xFE:
        return "None";
    default:
        return "";
    }
}

// The links of one configuration from lane `start`: "first-last:xwidth",
// comma-separated.
std::string linkText(const TZ_PCIE_LINK_CONFIG_INFO &entry, unsigned start) {
    std::string text;
    // The count comes from the controller, so it is held to the size of the width table to keep
    // the loop from reading past it.
    unsigned count = entry.linkCount < sizeof entry.linkWidths ? entry.linkCount : sizeof entry.linkWidths;
    for (unsigned k = 0; k < count; ++k) {
        // Each link begins where the one before it ended: from start 8, the widths 4 and 4 give
        // "8-11:x4,12-15:x4".
        unsigned w = entry.linkWidths[k];
        char link[32];
        std::snprintf(link, sizeof link, "%u-%u:x%u", start, start + w - 1, w);
        text += (k == 0 ? "" : ",") + std::string(link);
        start += w;
    }
    return text;
}
} // namespace

// Without security the row fails with -1; the key id is shown as it stands.
void SwCtPrCp::showKeyId() {
    bool enabled = false;
    // A failed query counts as disabled security, so the key is not requested in that case either.
    if (adpP->isSecurityEnabled(&enabled) != 0)
        enabled = false;
    if (!enabled) {
        // 255 is -1 held in one byte, in step with the status given to the row.
        retCode = 255;
        refused("KeyID", "Security is disabled.", -1);
        return;
    }
    std::string keyId;
    int rc = adpP->getKeyID(keyId, 0);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("KeyID", rc, getfwerrordescription(statusByte(rc)));
        return;
    }
    shown("KeyID", keyId.substr(0, 256));
}

void SwCtPrCp::showDpm() {
    // This reads the member record, so the controller information must have been loaded before the
    // property is shown.
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations5, kSupportDpmExtBit)) {
        refused("DPM", "DPM Feature is not supported");
        return;
    }
    U8 started = 0;
    TZ_DPM_CFG_EXT cfg;
    std::memset(&cfg, 0, sizeof cfg);
    // The call fills both buffers, but only the started flag decides the row; any non-zero value
    // shows as ON.
    int rc = adpP->getDPMCfg(&started, &cfg);
    retCode = statusByte(rc);
    if (rc != 0)
        failed("DPM", rc, getfwerrordescription(statusByte(rc)));
    else
        shown("DPM", started != 0 ? "ON" : "OFF");
}

void SwCtPrCp::showIov() {
    TZ_CTRL_IOV_PRIVATE_INFO info;
    std::memset(&info, 0, sizeof info);
    int rc = adpP->getIOVPrivateInfo(&info);
    retCode = statusByte(rc);
    // The capability flag is looked at only after a successful read. A failure gets a fixed text
    // here instead of the firmware's description.
    if (rc != 0)
        failed("IOV support Reset NowEx", rc, "getIOVPrivateInfo failed");
    else
        shown("IOV support Reset NowEx", info.ctrlCapabilities.supportResetNowEx ? "Enabled" : "Disabled");
}

// The query form of the cache erase: it counts, nothing is erased.
void SwCtPrCp::showBadBlocks() {
    U64 count = 0;
    // Keep the arguments after the count as they are: a show command must not reach the erasing
    // form of this call.
    int rc = adpP->adpFlashErase(&count, false, nullptr);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("Bad Block Count", rc, "BadBlockCount failed");
        return;
    }
    char text[32] = {0};
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(count));
    shown("Bad Block Count", text);
}

void SwCtPrCp::showJbodHostLed() {
    const char *label = "Host LED Management for JBOD";
    TZ_AUTO_CFG_PARAMETER caps, current;
    std::memset(&caps, 0, sizeof caps);
    std::memset(&current, 0, sizeof current);
    // The result is not checked. The record was zeroed above, so a read that fills nothing ends in
    // the refusal below.
    adpP->getAutoConfigParam(&caps, true, 0, false);
    if (!caps.disableSESManagement) {
        refused(label, "Controller does not support Host LED Management for JBOD");
        return;
    }
    // The same call with false as its second argument fills the current settings; the read with
    // true above served only for the support test.
    int rc = adpP->getAutoConfigParam(&current, false, 0, false);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("Auto config params get", rc, getfwerrordescription(statusByte(rc)));
        return;
    }
    U8 expose = 0;
    rc = adpP->getExposeEnclDevicesState(&expose);
    retCode = statusByte(rc);
    if (rc != 0) {
        failed("Controller properties get", rc, getfwerrordescription(statusByte(rc)));
        return;
    }
    // ON needs both conditions: an expose state of 1 with the current flag clear still shows OFF.
    shown(label, expose == 1 && current.disableSESManagement ? "ON" : "OFF");
}

int SwCtPrCp::CheckCachePolicyImmediateWB(CpController *) {
    DEBUG_LOG(3, "Entering SwCtPrCp::CheckCachePolicyImmediateWB");
    RaidManager *rm = RaidManager::getInstance(controller);
    if (rm == nullptr) {
        handleOuput(-1, "Memory Allocation Failed.");
        return -1;
    }
    Adapter *adapter = nullptr;
    if (rm->getAdapter(&adapter) != 0 || adapter == nullptr) {
        handleOuput(-1, "Failed to communicate with the Controller.");
        return -1;
    }
    U8 status[kBbuStatusSize] = {0};
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_BBU_GET_STATUS, mbox, status, sizeof status);
    json::Object row;
    if (rc != 0) {
        std::string text = getfwerrordescription(statusByte(rc));
        // The row keeps the status of the read itself, while the caller gets -1. The fixed text
        // stands in when the firmware status has no description.
        formOpStat(ctrlID, rc, "WBSUPPORT", text.empty() ? "failed to get battery status" : text, row);
        arrStat.Insert(row);
        return -1;
    }
    kelvra::util::ByteReader r(status, sizeof status);
    U8 type = r.u8(0);
    U32 fw = r.le32(kBbuFwStatusAt);
    int code = 0;
    std::string reason;
    // Without a battery the status word is not examined at all, so this reason cannot be replaced
    // by the checks in the other branch.
    if (type == kBbuTypeNone) {
        code = -1;
        reason = "No battery present.";
    } else {
        // These checks are not exclusive and the last match keeps its text: with bits 10 and 11
        // both set, the row names the capacity.
        if (bitOf(fw, 10)) {
            code = -1;
            reason = "Battery needs replacement.";
        }
        if (bitOf(fw, 11)) {
            code = -1;
            reason = "Battery capacity is below the threshold value.";
        }
        // Bits 6, 4 and 1 each block by themselves, but bit 5 only while bit 12 is clear: 0x20
        // blocks, 0x1020 does not. Type 2 skips the test altogether.
        if (type != kBbuTypeBbu && (bitOf(fw, 6) || (bitOf(fw, 5) && !bitOf(fw, 12)) || bitOf(fw, 4) || bitOf(fw, 1))) {
            code = -1;
            reason = "Learn cycle is active currently.";
        }
    }
    // The pointer stays null when the battery already blocks write back, and the loop's null test
    // then skips the drives. It also covers a list that was not delivered.
    VdList *vds = nullptr;
    if (code == 0)
        rm->getVdList(&vds);
    for (U32 i = 0; vds != nullptr && i < vds->getCount(); ++i) {
        VD_PROGRESS progress;
        std::memset(&progress, 0, sizeof progress);
        VirtualDisk *vd = vds->get(i);
        // A drive that is missing or whose progress cannot be read does not block; only a
        // successful read with the active bit set does.
        if (vd == nullptr || vd->getProgress(&progress) != 0 || (progress.active & kReconActive) == 0)
            continue;
        reason = std::string(Resource::getInstance()->STR_RECON_OBJ) + " is in progress.";
        code = -1;
        break;
    }
    formOpStat(ctrlID, code, "WBSUPPORT", reason, row);
    arrStat.Insert(row);
    return code;
}

void SwCtPrCp::showWbSupport(CpController *cpControllerPtr) {
    if (CheckCachePolicyImmediateWB(cpControllerPtr) == 0) {
        shown("WBSUPPORT", "Write Back is possible now");
        return;
    }
    // No row is added here, because the check has its own path for reporting the reason. This only
    // marks the command as partly failed and sets the message.
    partialErr = true;
    tmpBuf = "Write Back is not possible now";
}

// One row formed with its read's status into the property or failure rows.
void SwCtPrCp::dsRow(int status, const std::string &label, const std::string &text, json::Array &properties,
                     json::Array &failures) {
    json::Object row;
    formOpStat(ctrlID, status, label, text, row);
    (status == 0 ? properties : failures).Insert(row);
}

int SwCtPrCp::processShowDSCmd(CpController *, json::Array &properties, json::Array &failures) {
    DEBUG_LOG(3, "Entering SwCtPrCp::processShowDSCmd");
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    const U8 mbox[12] = {0};
    // The result is not checked. If the read fills nothing, the zeroed record shows no
    // power-savings support and the routine stops after the three spin-down rows.
    ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mbox, reinterpret_cast<U8 *>(&info),
                              static_cast<U32>(sizeof info));
    bool supported = false;
    int st = adpP->isPowerStateSupported(&supported);
    if (!supported) {
        // A refusal: a failure row, whatever the support query answered.
        json::Object row;
        // The row is inserted by hand because the support query may have returned 0, and dsRow
        // would then file the refusal among the properties.
        formOpStat(ctrlID, st, "DS", "Controller does not support Power savings.", row);
        failures.Insert(row);
        return -1;
    }
    U32 on = 0;
    st = adpP->getEnableSpinDnUnconfState(&on);
    dsRow(st, "SpnDwnUncDrv",
          st != 0   ? "getEnableSpinDnUnconfState failed"
          : on == 1 ? "Enabled"
                    : "Disabled",
          properties, failures);
    // This getter reports a disable flag, so the sense is the reverse of the row before: 1 shows
    // as "Disabled". The reset keeps the earlier answer from leaking in.
    on = 0;
    st = adpP->getDisableSpinDnHSState(&on);
    dsRow(st, "SpnDwnHS",
          st != 0   ? "getDisableSpinDnHSState failed"
          : on == 1 ? "Disabled"
                    : "Enabled",
          properties, failures);
    U16 minutes = 0;
    st = adpP->getSpinDownTime(&minutes);
    dsRow(st, "SpnDwnTm", st != 0 ? "getSpinDownTime failed" : fmt("%ld minute(s)", minutes), properties, failures);
    if (!ctrlInfoBit(info, kLdOperations, kSupportPowerSavingsBit))
        return st;

    U8 policy = 0;
    st = adpP->getDefaultLDPSPolicy(&policy);
    if (st != 0) {
        dsRow(st, "DefaultLdPSPolicy", "getDefaultLDPSPolicy failed", properties, failures);
    } else {
        // One read feeds two rows: policy 0xFE gives "Disabled" and "None", while policy 1 gives
        // "Enabled" and "Automatic".
        dsRow(0, "SpnDwnCfgDrv", policy == 0xFE ? "Disabled" : "Enabled", properties, failures);
        dsRow(0, "DefaultLdPSPolicy", policyName(policy, ctrlInfoBit(info, kLdOperations, kSupportPsMaxWithCacheBit)),
              properties, failures);
    }

    U8 defaults[kMfcDefaultsSize] = {0};
    st = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, mbox, defaults, sizeof defaults);
    if (st != 0) {
        dsRow(st, "DsblLDPS", "Failed to read MFC default data", properties, failures);
    } else {
        U8 disable = defaults[kDisablePowerSavingsAt];
        // 0xFF also contains bit 0x40, so it has to be excluded here to reach its own text below;
        // 0x41 takes this branch and reads the interval.
        if ((disable & 0x40) != 0 && disable != 0xFF) {
            U8 hours = 0;
            st = adpP->getDisableLDPSInterval(&hours);
            if (st != 0) {
                dsRow(st, "DsblLdPsIntvl", "getDisableLDPSInterval failed", properties, failures);
            } else {
                dsRow(0, "DsblLdPsInterval", fmt("%ld hours", hours), properties, failures);
                // The time is read only once the interval is known, so a failed interval read
                // leaves a single failure row for the pair.
                U16 time = 0;
                st = adpP->getDisableLdPsTime(&time);
                dsRow(st, "DsblLdPsTime", st != 0 ? "getDisableLdPsTime failed" : fmt("%ld minutes", time), properties,
                      failures);
            }
        } else {
            // The first match wins: 0x06 reports configured drives because 0x04 is tested before
            // 0x02. With no match the text stays empty and the row is still added.
            char text[128] = {0};
            if (disable == 0xFF)
                std::snprintf(text, sizeof text, "All power saving options are disabled!!");
            else if (disable == 0x7F)
                std::snprintf(text, sizeof text, "All power saving options are enabled");
            else if (disable & 0x04)
                std::snprintf(text, sizeof text, "Don't auto spin down configured drives is set");
            else if (disable & 0x02)
                std::snprintf(text, sizeof text, "Don't auto spin down %s drives is set",
                              Resource::getInstance()->STR_OBJ_SPARE);
            else if (disable & 0x01)
                std::snprintf(text, sizeof text, "Don't auto spin down unconfigured drives is set");
            dsRow(0, "DsblPwStt", text, properties, failures);
        }
    }
    // The remaining reads run whatever failed before, and each overwrites the status. A failed
    // delay followed by a good count therefore returns 0, with the failure visible only in its
    // row.
    U8 delay = 0;
    st = adpP->getSpinUpEncDelay(&delay);
    dsRow(st, "SpnUpEncDly", st != 0 ? "getSpinUpEncDelay failed" : fmt("%ld second(s)", delay), properties, failures);
    U8 count = 0;
    st = adpP->getSpinUpEncDrvCnt(&count);
    dsRow(st, "spinUpEncDrvCnt", st != 0 ? "getSpinUpEncDrvCnt failed" : fmt("%ld ", count), properties, failures);
    return st;
}

// A failed read among the rows fails the command even when the last read
// succeeded.
void SwCtPrCp::showDs(CpController *cpControllerPtr) {
    // The array may already hold rows of earlier properties, so growth is measured rather than
    // testing whether it is empty.
    unsigned failures = arrErr.Size();
    int rc = processShowDSCmd(cpControllerPtr, arrSuccess, arrErr);
    retCode = statusByte(rc);
    if (rc != 0 || arrErr.Size() != failures)
        partialErr = true;
}

void SwCtPrCp::generateLinkConfig(const TZ_PCIE_LINK_CONFIG_INFO &entry, U16 laneOffset,
                                  const TZ_PCIE_LANE_CONNECTIONS &lanes, json::Object &row) {
    // At most 24 lanes are looked at, whatever count was reported. Group 3 starts at lane 24, so
    // from there on no connector is found and the row gets an empty name.
    U32 laneCount = lanes.count < 24 ? lanes.count : 24;
    U8 first = laneOffset < laneCount ? lanes.lane[laneOffset].connectorIndex : kNoConnector;
    U8 second = kNoConnector;
    // Looks for a second connector after the starting lane: if lane 8 is on connector 0 and lane
    // 12 is the first on connector 1, both names are listed in that order.
    for (U32 l = laneOffset + 1u; l < laneCount; ++l)
        if (lanes.lane[l].connectorIndex != first) {
            second = lanes.lane[l].connectorIndex;
            break;
        }
    std::string names;
    for (U8 c : {first, second}) {
        if (c == kNoConnector)
            continue;
        // The name comes back as a heap string that this routine must delete. Its text is copied
        // first, and deleting a null pointer does nothing.
        std::string *name = nullptr;
        std::string text = adpP->getConnectorName(c, &name) == 0 && name != nullptr ? *name : "";
        delete name;
        if (!text.empty()) // a name that cannot be read is left out
            names += (names.empty() ? "" : ", ") + text;
    }
    row["Conn"] = json::String(names.substr(0, 49));
    row["ConfigID"] = json::Number(entry.linkConfigIndex);
    // The group's offset is added to the entry's own start: start lane 0 in the group at offset 8
    // begins its text at lane 8.
    row["LinkConfig"] = json::String(linkText(entry, entry.startLaneIdentifier + laneOffset));
}

// Results go straight into the response object and the two arrays stay untouched. The order
// matters: the first read gives the count that sizes the second, and the lane table must be loaded
// before rows are formed.
int SwCtPrCp::processShowLinkInfo(CpController *, json::Array &, json::Array &) {
    DEBUG_LOG(3, "Entering SwCtPrCp::processShowLinkInfo");
    const U8 mbox[12] = {0};
    // Room for one entry is enough here, since this first read is used only for the header with
    // its entry count and lane group tables.
    std::vector<U8> head(kLinkConfigHeader + kLinkConfigEntry, 0);
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_PCIE_LINK_CONFIG_GET, mbox, head.data(),
                                       static_cast<U32>(head.size()));
    if (rc != 0) {
        handleOuput(-1, "Failed to retrieve link config information");
        return -1;
    }
    TZ_PCIE_LINK_CONFIG header;
    std::memcpy(&header, head.data(), sizeof header);
    unsigned n = header.linkConfigCount;
    std::vector<U8> full(kLinkConfigHeader + kLinkConfigEntry * (n == 0 ? 0 : n), 0);
    // The buffer never gets smaller than the first one, even with no entries, although the request
    // below then asks for the 48 header bytes alone.
    if (full.size() < head.size())
        full.resize(head.size(), 0);
    rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_PCIE_LINK_CONFIG_GET, mbox, full.data(),
                                   static_cast<U32>(kLinkConfigHeader + kLinkConfigEntry * n));
    if (rc != 0) {
        handleOuput(-1, "Failed to connect with Adatpter");
        return rc;
    }
    TZ_PCIE_LANE_CONNECTIONS lanes;
    std::memset(&lanes, 0, sizeof lanes);
    rc = adpP->getAllLaneConnectionInfo(reinterpret_cast<U8 *>(&lanes));
    if (rc != 0) {
        handleOuput(-1, "Failed to connect with Adatpter");
        return rc;
    }
    // Entries are copied out of the byte buffer instead of being cast in place, which avoids any
    // alignment trouble. The structure must hold at least the 32 bytes copied.
    std::vector<TZ_PCIE_LINK_CONFIG_INFO> entries(n);
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(&entries[i], full.data() + kLinkConfigHeader + kLinkConfigEntry * i, kLinkConfigEntry);
    // Only current configurations are marked, so one that is merely pending is also listed as
    // available.
    std::vector<bool> inUse(n, false);
    json::Array current, pending, available;
    for (unsigned g = 0; g < kLaneGroups; ++g) {
        U16 laneOffset = static_cast<U16>(kLanesPerGroup * g);
        for (unsigned i = 0; i < n; ++i) {
            json::Object row;
            // The current table wins within a lane group: if both tables name configuration 3, one
            // current row results; current 3 and pending 5 give one row each. An entry used by
            // several groups gets a row for each of them.
            if (header.currentCSWConfig[g] != kNoConfig && header.currentCSWConfig[g] == entries[i].linkConfigIndex) {
                generateLinkConfig(entries[i], laneOffset, lanes, row);
                current.Insert(row);
                inUse[i] = true;
            } else if (header.pendingCSWConfig[g] != kNoConfig &&
                       header.pendingCSWConfig[g] == entries[i].linkConfigIndex) {
                generateLinkConfig(entries[i], laneOffset, lanes, row);
                pending.Insert(row);
            }
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        if (inUse[i])
            continue;
        json::Object row;
        row["ConfigID"] = json::Number(entries[i].linkConfigIndex);
        // An available configuration belongs to no lane group, so its lanes are counted from its
        // own start without an offset.
        row["LinkConfig"] = json::String(linkText(entries[i], entries[i].startLaneIdentifier));
        available.Insert(row);
    }
    static const char *const kinds[] = {"Not Supported", "Homogeneous", "Heterogeneous"};
    if (!current.Empty())
        objObj["Current Config"] = current;
    // This key is written even when all three lists are empty. Values 0 to 2 pick a name, and a
    // higher one gives an empty text instead of reading past the table.
    objObj["Link Configuration"] = json::String(header.supportLinkConfig < 3 ? kinds[header.supportLinkConfig] : "");
    if (!pending.Empty())
        objObj["Pending Config"] = pending;
    if (!available.Empty())
        objObj["Available Config"] = available;
    return 0;
}

// Without PCIe lane support the command ends at once with the refusal.
bool SwCtPrCp::showLinkConfig(CpController *cpControllerPtr, int &answer) {
    bool pcie = false;
    answer = adpP->isPCIESupported(&pcie);
    // A failed query and a missing feature get the same refusal. In the second case `answer` is 0,
    // so the caller must go by the return value to know that the command ended.
    if (answer != 0 || !pcie) {
        char text[200] = {0};
        std::snprintf(text, sizeof text, "%s does not support Lane Configuration",
                      Resource::getInstance()->STR_CTRL_OBJ);
        handleOuput(-1, text);
        return false;
    }
    // Only the low byte is kept, so -1 becomes 255. True is returned after a failed read too,
    // which has already reported itself through handleOuput.
    retCode = static_cast<U8>(processShowLinkInfo(cpControllerPtr, arrSuccess, arrErr));
    return true;
}
