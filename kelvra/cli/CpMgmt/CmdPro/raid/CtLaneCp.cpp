#include "CtLaneCp.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "TzDcmd.h"
#include "CmdDcmd.h"

namespace {

const U32 kMaxLanes = 24;
const int kRebootRequired = 116;

std::string ctrlWord() {
    Resource *r = Resource::getInstance();
    return r && r->STR_CTRL_OBJ ? r->STR_CTRL_OBJ : "Controller";
}

std::string message61() {
    Resource *r = Resource::getInstance();
    const char *m = r ? r->getCliMessage(61) : nullptr;
    return m ? m : "";
}

} // namespace

CtLaneCp *CtLaneCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new CtLaneCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *CtLaneCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(110);
    return list;
}

std::string CtLaneCp::mapSpeed(U8 b) {
    std::string s;
    if (b & 1)
        s = "2.5";
    const char *more[3] = {"5", "8", "16"};
    for (int k = 0; k < 3; ++k)
        if (b & (2 << k))
            s += (s.empty() ? "" : ",") + std::string(more[k]);
    return s;
}

std::string CtLaneCp::getLaneInfoLegends() {
    return "LaneNo-Lane Number|LaneId-Lane Identifier||Enbl-Enable|Conn-Connector Index|Link-PCIE Link Number\n"
           "CurrSpeed-Current Speed in GT/s|Wwid-WWID|SupSpeed-Supported Lane Speed in GT/s|MaxSpeed-Maximum Speed in "
           "GT/s\nClockMode-Current Clock Mode|Device_Type-PCIE Device Type\n";
}

std::string CtLaneCp::normalisedSpeed(const std::string &typed) {
    size_t p = typed.find('.');
    if (p == std::string::npos)
        return typed + ".0";
    std::string head = typed.substr(0, p + 2);
    if (p + 2 < typed.size() && typed[p + 2] != '0')
        return "Not_Valid";
    return head;
}

void CtLaneCp::formSetOpStat(int status, int laneNo, const std::string &speed, const std::string &description) {
    json::Object row;
    json::UnknownElement lane =
        laneNo == 24 ? json::UnknownElement(json::String("all")) : json::UnknownElement(json::Number(laneNo));
    if (status != 0) {
        row["Ctrl"] = json::Number(ctrlID);
        row["Status"] = json::String("Failed");
        row["Lane No"] = lane;
        row["LaneSpeed"] = json::String(speed);
        row["ErrMsg"] = json::String(description);
        row["ErrCd"] = json::Number(status);
        arrErr.Insert(row);
        return;
    }
    row["Lane No"] = lane;
    row["LaneSpeed"] = json::String(speed);
    row["Description"] = json::String(description.empty() ? "-" : description);
    arrSuccess.Insert(row);
}

void CtLaneCp::formOpStat(int status, int laneNo, const std::string &message) {
    json::Object row;
    row["Ctrl"] = json::Number(ctrlID);
    row["Status"] = json::String("Failed");
    row["Lane No"] = json::Number(laneNo);
    row["ErrMsg"] = json::String(message);
    row["ErrCd"] = json::Number(status);
    arrErr.Insert(row);
}

std::vector<int> CtLaneCp::chosenLanes(KeyValueAdapter &kv, U32 count) const {
    std::vector<int> lanes;
    if (pAll) {
        for (U32 n = 0; n < count && n < kMaxLanes; ++n)
            lanes.push_back(static_cast<int>(n));
        return lanes;
    }
    for (U32 i = 0; i < kv.count(TOKEN_OBJ_LANE); ++i)
        lanes.push_back(kv.get(TOKEN_OBJ_LANE, i)->getIntValue());
    return lanes;
}

int CtLaneCp::readLanes(TZ_PCIE_LANE_CONNECTIONS &lanes, U32 &count) {
    std::memset(&lanes, 0, sizeof lanes);
    int st = adpPtr->getAllLaneConnectionInfo(reinterpret_cast<U8 *>(&lanes));
    if (st != 0) {
        handleOuput(st, "Failed to get Lane Information");
        return st;
    }
    // The record holds at most 24 lanes whatever count it reports.
    count = lanes.count < kMaxLanes ? lanes.count : kMaxLanes;
    return 0;
}

int CtLaneCp::handleShowCommand(CpController *ctrl, KeyValueAdapter &kv) {
    DEBUG_LOG(3, "Entering CtLaneCp::handleShowCommand");
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->getAdapter(&adpPtr) : -1;
    if (st != 0 || !adpPtr) {
        st = st != 0 ? st : -1;
        return handleOuput(st, message61());
    }
    arrSuccess.Clear();
    isCurSpeedAndClkModeNVMeSupported = adpPtr->isCurSpeedAndClkModeNVMeSupported();
    TZ_PCIE_LANE_CONNECTIONS lanes;
    U32 count = 0;
    if ((st = readLanes(lanes, count)) != 0)
        return st;
    for (int n : chosenLanes(kv, count)) {
        if (static_cast<U32>(n) >= count) {
            formOpStat(-1, n, "Either LaneNo is Invalid or Exceeded Max lanes per controller");
            partialErr = true;
            continue;
        }
        const U8 *raw = reinterpret_cast<const U8 *>(&lanes.lane[n]);
        U64 wwid = 0;
        std::memcpy(&wwid, raw, 8);
        const U16 laneId = static_cast<U16>(raw[8] | (raw[9] << 8));
        const U8 clk = raw[10] & 3, devType = (raw[10] >> 2) & 0x0F, connector = raw[11];
        U32 w = 0;
        std::memcpy(&w, raw + 12, 4);
        const U8 supported = w & 0xFF, control = (w >> 16) & 0xFF, current = (w >> 24) & 0xFF;
        const bool disabled = (w >> 8) & 1, linkValid = (w >> 15) & 1;
        const U8 link = (w >> 9) & 0x3F;
        std::string speed = mapSpeed(isCurSpeedAndClkModeNVMeSupported ? current : control);
        char wwidText[20] = {};
        if (!disabled)
            std::snprintf(wwidText, sizeof wwidText, "0x%016llx", static_cast<unsigned long long>(wwid));
        json::Object row;
        row["LaneNo"] = json::Number(n);
        row["LaneId"] = json::Number(laneId);
        row["Enbl"] = json::String(disabled ? "No" : "Yes");
        row["Conn"] = json::Number(connector);
        if (linkValid)
            row["Link"] = json::Number(link);
        else
            row["Link"] = json::String("--");
        row["CurrSpeed"] = json::String(speed.empty() ? "NA" : speed + "GT/s");
        row["Wwid"] = json::String(wwidText);
        row["SupSpeed"] = json::String(mapSpeed(supported));
        if (isCurSpeedAndClkModeNVMeSupported) {
            std::string max = mapSpeed(control);
            row["MaxSpeed"] = json::String(max.empty() ? "NA" : max + "GT/s");
            row["ClockMode"] = json::String(clk == 1   ? "Common Clocking"
                                            : clk == 2 ? "SRIS"
                                            : clk == 3 ? "SRNS"
                                                       : "Unknown");
        }
        row["Device_Type"] = json::String(devType == 1   ? "Switch"
                                          : devType == 3 ? "NVMe End Device"
                                          : devType == 4 ? "SCSI Device"
                                                         : "-");
        arrSuccess.Insert(row);
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty()) {
        objObj["LaneInformation"] = arrSuccess;
        objObj["Legacy Message"] = json::String(getLaneInfoLegends());
    }
    arrSuccess.Clear();
    return partialErr ? 1 : 0;
}

int CtLaneCp::handleSetCommand(CpController *ctrl, KeyValueAdapter &kv) {
    DEBUG_LOG(3, "Entering CtLaneCp::handleSetCommand");
    // The rebuilt snapshot replaces the adapter fetched before.
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->initialize() : -1;
    adpPtr = nullptr;
    if (st != 0)
        return handleOuput(st, "Memory Allocation Failed");
    st = rm->getAdapter(&adpPtr);
    if (st != 0 || !adpPtr) {
        st = st != 0 ? st : -1;
        return handleOuput(st, "Failed to communicate with the controller");
    }
    static const struct {
        const char *text;
        U8 bit;
    } speeds[] = {{"2.5", 1}, {"5.0", 2}, {"8.0", 4}, {"16.0", 8}};
    int bit = -1;
    for (const auto &s : speeds)
        if (pciSetLaneSpeed == s.text)
            bit = s.bit;
    if (bit < 0) {
        handleOuput(-1, "LaneSpeed can have only values(2.5,5,8 and 16)");
        return -1;
    }
    const std::string speed = pciSetLaneSpeed + "GT/s";
    TZ_PCIE_LANE_CONNECTIONS lanes;
    U32 count = 0;
    if ((st = readLanes(lanes, count)) != 0)
        return st;
    for (int n : chosenLanes(kv, count)) {
        if (static_cast<U32>(n) >= count) {
            formSetOpStat(-1, n, speed, "Either LaneNo is Invalid or Exceeded Max lanes per controller");
            partialErr = true;
            continue;
        }
        DCMD_MBOX m = zfi::mbox();
        m.b[0] = static_cast<U8>(n);
        m.b[1] = static_cast<U8>(bit);
        st = cmddcmd::send(ctrl->getController(), TZ_DCMD_PCIE_CONFIG_SET_LANE_SPEED, m, nullptr, 0);
        errorStr = st != 0 ? getfwerrordescription(st) : "";
        if (st != 0 && errorStr.empty())
            errorStr = "Set lane speed failed";
        if (st == kRebootRequired)
            st = 0;
        formSetOpStat(st, n, speed, errorStr);
        if (st != 0)
            partialErr = true;
    }
    return partialErr ? 1 : 0;
}

int CtLaneCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CtLaneCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd)
        return -1;
    ctrlID = getctrlId();
    std::memset(msgStr, 0, sizeof msgStr);
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->getAdapter(&adpPtr) : -1;
    if (st != 0 || !adpPtr) {
        st = st != 0 ? st : -1;
        std::snprintf(msgStr, sizeof msgStr, "%s", message61().c_str());
        handleOuput(st, msgStr);
        return st;
    }
    bool pcie = false;
    adpPtr->isPCIESupported(&pcie);
    if (!pcie) {
        handleOuput(-1, ctrlWord() + " does not support Lane Configuration");
        return -1;
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (kv.count(TOKEN_OBJ_LANE) > 0 && static_cast<U32>(kv.get(TOKEN_OBJ_LANE, 0)->getIntValue()) == TOKEN_OBJ_ALL)
        pAll = true;
    if (kv.count(TOKEN_PCI_LANE_SPEED) > 0)
        pciSetLaneSpeed = normalisedSpeed(kv.get(TOKEN_PCI_LANE_SPEED, 0)->getValue());
    std::string message;
    if (cmd->getTokenId() == TOKEN_SHOW) {
        st = handleShowCommand(ctrl, kv);
    } else if (cmd->getTokenId() == TOKEN_SET) {
        st = handleSetCommand(ctrl, kv);
        if (!arrErr.Empty())
            arrStat = arrErr;
        if (!arrSuccess.Empty()) {
            objObj["Lane Info"] = arrSuccess;
            message = "System reboot required";
        }
    } else {
        st = 0;
    }
    handleOuput(st, message);
    return st;
}
