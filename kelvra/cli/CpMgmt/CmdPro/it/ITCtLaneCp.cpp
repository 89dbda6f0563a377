#include "ITCtLaneCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "CtLaneCp.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"
#include "TzDcmd.h"

using namespace ITUtils;
using kelvra::util::ByteReader;

namespace {
const U32 MAX_LANES = 24;
const U32 SUPPORT_PCIE_BIT = 4, CUR_SPEED_CLK_MODE_BIT = 25;
// PCIe IO Unit page 0: PHY count at 12, 20-byte entries from 16 with the
// attached device handle at 8.
const size_t PIOUNIT0_COUNT = 12, PIOUNIT0_ENTRIES = 16, PIOUNIT0_ENTRY = 20;

std::string fmt(const char *format, unsigned v) {
    char b[24];
    std::snprintf(b, sizeof b, format, v);
    return b;
}
} // namespace

ITCtLaneCp *ITCtLaneCp::create(unsigned short controllerType) {
    return controllerType == 15 ? new ITCtLaneCp() : nullptr;
}

ArrayList<unsigned short> *ITCtLaneCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_CTRL_LANEINFO); }

std::string ITCtLaneCp::mapSpeed(U8 speedMask) { return CtLaneCp::mapSpeed(speedMask); }

void ITCtLaneCp::formOpStat(int status, int laneNumber, const std::string &message) {
    if (status == 0) {
        objResp.Clear();
        objResp["Ctrl"] = json::Number(ctrlID);
        objResp["Status"] = json::String("Success");
        objResp["Lane No"] = json::Number(laneNumber);
        objResp["Description"] = json::String(message.empty() ? "-" : message);
        return;
    }
    objErr.Clear();
    objErr["Ctrl"] = json::Number(ctrlID);
    objErr["Status"] = json::String("Failed");
    objErr["Lane No"] = json::Number(laneNumber);
    objErr["ErrMsg"] = json::String(message);
    objErr["ErrCd"] = json::Number(status);
}

void ITCtLaneCp::formShowInfoOpStat(int lane, const TZ_PCIE_LANE_CONNECTION &e, const LaneTexts &t) {
    objResp.Clear();
    objResp["LaneNo"] = json::Number(lane);
    objResp["LaneId"] = json::Number(e.laneIdentifier);
    objResp["Enbl"] = json::String(e.disabled ? "No" : "Yes");
    objResp["Conn"] = json::Number(e.connectorIndex);
    if (e.linkNumberValid)
        objResp["Link"] = json::Number(e.pcieLinkNumber);
    else
        objResp["Link"] = json::String("--");
    objResp["CurrSpeed"] = json::String(t.currSpeed.empty() ? "NA" : t.currSpeed + "GT/s");
    objResp["Wwid"] = json::String(t.wwid);
    objResp["SupSpeed"] = json::String(t.supSpeed);
    if (isCurSpeedAndClkModeNVMeSupported) {
        objResp["MaxSpeed"] = json::String(t.maxSpeed.empty() ? "NA" : t.maxSpeed + "GT/s");
        static const char *const clock[] = {"Unknown", "Common Clocking", "SRIS", "SRNS"};
        objResp["ClockMode"] = json::String(clock[e.currentClkMode & 3]);
    }
    const char *type = e.deviceType == 1   ? "Switch"
                       : e.deviceType == 3 ? "NVMe End Device"
                       : e.deviceType == 4 ? "SCSI Device"
                                           : "-";
    objResp["Device_Type"] = json::String(type);
    static const char *const keys[] = {"Attach_PhyID", "Attach_DevHndl", "Port", "DIRAD", "DTYPE", "ABS", "Access"};
    for (int i = 0; i < 7; ++i)
        objResp[keys[i]] = json::String(t.attached[i]);
}

int ITCtLaneCp::getAllLaneConnectionInfo(int ctrlType, U32 ctrlId, TZ_PCIE_LANE_CONNECTIONS &lanes) {
    std::memset(&lanes, 0, sizeof lanes);
    const U32 st =
        sendDcmd(ctrlType, ctrlId, TZ_DCMD_PCIE_CONFIG_GET_LANE_CONNECTIONS, ZV_DIR_READ, &lanes, sizeof lanes, false);
    DEBUG_LOG(EVERYTHING, "ITCtLaneCp::getAllLaneConnectionInfo retCode=%u", st);
    return st == 0 ? 0 : -1;
}

int ITCtLaneCp::handleShowCommand(CpController *cpController, KeyValueAdapter &attrs) {
    int ctrlType = 0;
    U32 ctrlId = 0;
    ctrlOf(cpController, ctrlType, ctrlId);
    arrSuccess.Clear();
    std::vector<U8> unit;
    int st = GetPcieIoUnitPage0(ctrlType, ctrlId, unit);
    if (st != 0)
        return handleOuput(st, "Unable to retrieve PcieIoUnitPage0 information");
    TZ_PCIE_LANE_CONNECTIONS lanes;
    if (getAllLaneConnectionInfo(ctrlType, ctrlId, lanes) != 0)
        return handleOuput(-1, "Failed to get pcie Lane Information");
    // The record has room for 24 lanes whatever count it reports.
    const U32 count = lanes.count < MAX_LANES ? lanes.count : MAX_LANES;
    std::vector<U32> chosen;
    if (lnAll)
        for (U32 n = 0; n < count; ++n)
            chosen.push_back(n);
    else
        for (U32 i = 0; i < attrs.count(TOKEN_OBJ_LANE); ++i)
            chosen.push_back(
                static_cast<U32>(std::strtoul(attrs.get(TOKEN_OBJ_LANE, i)->getValue().c_str(), nullptr, 10)));
    const ByteReader u(unit.data(), unit.size());
    for (U32 n : chosen) {
        if (n >= count) {
            formOpStat(-1, static_cast<int>(n), "Either LaneNo is Invalid or Exceeded Max lanes per controller");
            arrErr.Insert(objErr);
            partialErr = true;
            continue;
        }
        const TZ_PCIE_LANE_CONNECTION &e = lanes.lane[n];
        LaneTexts t;
        if (!e.disabled) {
            char w[24];
            std::snprintf(w, sizeof w, "0x%016llx", static_cast<unsigned long long>(e.wwid));
            t.wwid = w;
        }
        if (isCurSpeedAndClkModeNVMeSupported) {
            t.currSpeed = mapSpeed(static_cast<U8>(e.currentSpeed));
            t.maxSpeed = mapSpeed(static_cast<U8>(e.laneSpeedControl));
        } else {
            t.currSpeed = mapSpeed(static_cast<U8>(e.laneSpeedControl));
        }
        t.supSpeed = mapSpeed(static_cast<U8>(e.supportedLaneSpeed));
        for (std::string &a : t.attached)
            a = "-";
        // A lane the IO unit page does not list has no attached device to read.
        const size_t at = PIOUNIT0_ENTRIES + PIOUNIT0_ENTRY * n;
        if ((e.deviceType == 1 || e.deviceType == 3) && n < u.u8(PIOUNIT0_COUNT) && u.has(at, PIOUNIT0_ENTRY)) {
            const U16 handle = u.le16(at + 8);
            std::vector<U8> dev;
            if (GetConfigPageByPagenum(ctrlType, ctrlId, 15, 29, 0, 0x20000000u | handle, dev) == 0) {
                const ByteReader d(dev.data(), dev.size());
                const U32 info = d.le32(28);
                const U8 access = d.u8(23);
                t.attached[0] = fmt("%u", d.u8(26));
                t.attached[1] = fmt("%04x", handle);
                t.attached[2] = fmt("%u", d.u8(22));
                t.attached[3] = (info & 0x10) ? "1" : "0";
                t.attached[4] = (info & 0x0F) == 3 ? "3" : "0";
                t.attached[5] = access == 7 ? "Y" : "N";
                t.attached[6] = fmt("%u", access);
            }
        }
        formShowInfoOpStat(static_cast<int>(n), e, t);
        arrSuccess.Insert(objResp);
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty()) {
        objObj["LaneInformation"] = arrSuccess;
        objObj["Legacy Message"] = json::String(getLanelegend());
    }
    arrSuccess.Clear();
    return partialErr ? 1 : 0;
}

int ITCtLaneCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITCtLaneCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    if (attrs.count(TOKEN_ALL) > 0 || ctrlType == 16)
        return handleOuput(-1, "Un-supported command");
    ctrlID = getctrlId();
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return handleOuput(st, "Failed to get controller information.");
    supportPCIe = (info.adapterOperations5 >> SUPPORT_PCIE_BIT) & 1;
    if (!supportPCIe)
        return handleOuput(-1, "FW doesnt support NVMe/PCIe devices");
    isCurSpeedAndClkModeNVMeSupported = (info.adapterOperations5 >> CUR_SPEED_CLK_MODE_BIT) & 1;
    const KeyValue *first = attrs.get(TOKEN_OBJ_LANE, 0);
    if (first == nullptr)
        return handleOuput(-1, "Un-supported command");
    lnAll = std::atoi(first->getValue().c_str()) == TOKEN_OBJ_ALL;
    if (cmd->getTokenId() == TOKEN_SET)
        return handleOuput(-1, "Un-supported command");
    if (cmd->getTokenId() != TOKEN_SHOW)
        return handleOuput(-1, "Invalid token");
    st = handleShowCommand(cpController, attrs);
    DEBUG_LOG(INFO, "Exiting ITCtLaneCp::process retCode=%d", st);
    return handleOuput(st, "");
}
