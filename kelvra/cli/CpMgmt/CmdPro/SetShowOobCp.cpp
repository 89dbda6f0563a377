#include "SetShowOobCp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"

namespace {
const U16 kIrController = 16;
const U8 kRaidI2c = 0;
const U8 kRaidPcie = 2;
const int kRebootRequired = 116;
const char kRebootText[] = "Please reboot the system for the changes to take effect";

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A size as typed; false when it does not fit 16 bits.
bool size16(KeyValue *kv, U16 &out) {
    unsigned long v = kv != nullptr ? std::strtoul(kv->getValue().c_str(), nullptr, 10) : 0;
    out = static_cast<U16>(v);
    return v <= 0xFFFF;
}
} // namespace

SetShowOobCp *SetShowOobCp::create(unsigned short controllerType) {
    static ArrayList<unsigned short> types(3);
    if (types.getCount() == 0) {
        types.add(7);
        types.add(kIrController);
    }
    for (U16 k = 0; k < types.getCount(); ++k)
        if (types.get(k) == controllerType)
            return new SetShowOobCp(controllerType);
    return nullptr;
}

ArrayList<unsigned short> *SetShowOobCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_OOBINFO);
    return ids;
}

void SetShowOobCp::formOOBOpStat(json::Object &obj, const std::string &mode, U16 payload, U16 packet) {
    obj["Mode"] = json::String(mode);
    obj["MaxPayloadSize"] = json::Number(payload);
    obj["MaxPacketSize"] = json::Number(packet);
}

int SetShowOobCp::handleTZOOBInfo(CpController *cpControllerPtr, bool isSetOption, const std::string &mode) {
    DEBUG_LOG(3, "Entering SetShowOobCp::handleTZOOBInfo");
    Controller *controller = cpControllerPtr->getController();
    U8 ctrlId = controller->getControllerId()->getDisplayId();
    RaidManager *rm = RaidManager::getInstance(controller);
    if (rm == nullptr) {
        opStat = "Failed to get RAID Manager Instance";
        return -1;
    }
    Adapter *adapter = nullptr;
    if (rm->getAdapter(&adapter) != 0 || adapter == nullptr) {
        opStat = "Failed to communicate with the adapter";
        return -1;
    }
    json::Array success;
    bool failed = false;
    auto failure = [&](const char *label, int st) {
        json::Object row;
        formCtrlPropRow(ctrlId, st, label, getfwerrordescription(st), row);
        arrStat.Insert(row);
        failed = true;
    };
    if (isSetOption) {
        int st = adapter->setOOBInfo(mode == "PCIE" ? kRaidPcie : kRaidI2c, maxPayloadSize, maxPacketSize);
        if (st == 0 || st == kRebootRequired) {
            json::Object row;
            formCtrlPropRow(ctrlId, 0, "Mode", mode, row);
            success.Insert(row);
            row.Clear();
            row["Ctrl_Prop"] = json::String("MaxPayloadSize");
            row["Value"] = json::Number(maxPayloadSize);
            success.Insert(row);
            row.Clear();
            row["Ctrl_Prop"] = json::String("MaxPacketSize");
            row["Value"] = json::Number(maxPacketSize);
            success.Insert(row);
            if (st == kRebootRequired)
                opStat = kRebootText;
        } else {
            failure("Mode", st);
        }
    } else {
        // The values in force, then (only when those were read) the defaults.
        auto section = [&](const char *name, bool defaults) {
            int st = adapter->getOOBInfo(&oobMode, &maxPayloadSize, &maxPacketSize, defaults);
            if (st != 0) {
                failure("OOB mode", st);
                return false;
            }
            json::Object obj;
            formOOBOpStat(obj, oobMode == kRaidPcie ? "PCIE" : "I2C", maxPayloadSize, maxPacketSize);
            json::Array list;
            list.Insert(obj);
            objObj[name] = list;
            return true;
        };
        if (section("Current OOB Info", false))
            section("Default OOB Info", true);
    }
    if (!success.Empty())
        objObj["Controller Properties"] = success;
    return failed ? 1 : 0;
}

int SetShowOobCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SetShowOobCp::process");
    opStat.clear();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported Command");
    if (cpControllerPtr->getController()->getControllerType() == kIrController)
        return handleOuput(-1, "Un-supported Command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    KeyValue *set = attrs.get(TOKEN_SET, 0);
    std::string mode;
    if (set != nullptr) {
        mode = upper(set->getValue());
        if (mode != "I" && mode != "PCIE")
            return handleOuput(-1, "Un-supported OOB Mode option ");
        if (mode == "I")
            mode = "I2C";
        if (!size16(attrs.get(TOKEN_PAYLOAD, 0), maxPayloadSize))
            return handleOuput(-1, "Valid range for maxpayloadsize is from 0 to 65535");
        if (!size16(attrs.get(TOKEN_PACKET, 0), maxPacketSize))
            return handleOuput(-1, "Valid range for maxpacketsize is from 0 to 65535");
        if (attrs.count(TOKEN_SPDM) > 0)
            return handleOuput(-1, "SPDM is Un-supported option for this controller");
        if (attrs.count(TOKEN_PLDM) > 0)
            return handleOuput(-1, "PLDM is Un-supported option for this controller");
    }
    int status = handleTZOOBInfo(cpControllerPtr, set != nullptr, mode);
    return handleOuput(status, opStat);
}
