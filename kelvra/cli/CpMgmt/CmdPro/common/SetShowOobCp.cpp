#include "SetShowOobCp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"

namespace {
const U16 kRaidController = 7;
const U16 kItController = 15;
const U16 kIrController = 16;
const U8 kRaidI2c = 0;
const U8 kRaidPcie = 2;
const int kRebootRequired = 116;
const char kRebootText[] = "Please reboot the system for the changes to take effect";

// Manufacturing page 19 of IT controllers.
const U8 kPageTypeManufacturing = 9;
const U8 kOobPage = 19;
const U32 kOobPageBytes = 48;
const U8 kActHeader = 0, kActReadCurrent = 1, kActWriteNvram = 4, kActReadDefault = 5, kActReadNvram = 6;
const U32 kFlagsAt = 8, kPayloadAt = 12, kPacketAt = 18;
const U32 kEnabled = 1u << 31, kTransport = 3u, kPcie = 1u, kSpdm = 1u << 23, kPldm = 1u << 27;

U32 le32(const U8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<U32>(p[3]) << 24); }
U16 le16(const U8 *p) { return static_cast<U16>(p[0] | (p[1] << 8)); }
void put32(U8 *p, U32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<U8>(v >> (8 * i));
}
void put16(U8 *p, U16 v) {
    p[0] = static_cast<U8>(v);
    p[1] = static_cast<U8>(v >> 8);
}

// The page length in words from the header step; -1 and nothing when it fails.
int oobPageWords(int ctrlType, U32 ctrlId, int &status) {
    std::vector<U8> rec = ITUtils::newPageRecord(kPageTypeManufacturing, 0, kOobPage, kActHeader, kOobPageBytes, 4);
    status = ITUtils::sendPageRecord(ctrlType, ctrlId, rec);
    if (status != 0)
        return -1;
    return rec[ITUtils::PAGE_RECORD_HEAD + 1];
}

// The page bytes of a record, zero-padded to the fields this page defines.
std::vector<U8> pageOf(const std::vector<U8> &rec) {
    std::vector<U8> page(rec.begin() + ITUtils::PAGE_RECORD_HEAD, rec.end());
    if (page.size() < kOobPageBytes)
        page.resize(kOobPageBytes, 0);
    return page;
}

// The two checks every page 19 read passes; -1 with the description.
int checkFlags(U32 flags, std::string &opStat) {
    if ((flags & kEnabled) == 0) {
        opStat = "OOB management interface not enabled.";
        return -1;
    }
    if ((flags & kTransport) > 1) {
        opStat = "Invalid OOB mode settings. ";
        return -1;
    }
    return 0;
}

void putBit(U32 &flags, U32 bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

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
        types.add(kRaidController);
        types.add(kItController);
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

void SetShowOobCp::formOOBOpStat(json::Object &obj, const std::string &mode, U16 payload, U16 packet, bool isIT) {
    obj["Mode"] = json::String(mode);
    obj["MaxPayloadSize"] = json::Number(payload);
    obj["MaxPacketSize"] = json::Number(packet);
    if (isIT) {
        obj["SPDM"] = json::String(spdmVal ? "On" : "Off");
        obj["PLDM"] = json::String(pldmVal ? "On" : "Off");
    }
}

int SetShowOobCp::GetTransportMode(CpController *cpControllerPtr, bool isCurrent) {
    DEBUG_LOG(3, "Entering SetShowOobCp::GetTransportMode");
    oobMode = 0;
    maxPayloadSize = 0;
    maxPacketSize = 0;
    int ctrlType = 0;
    U32 ctrlId = 0;
    if (!ITUtils::ctrlOf(cpControllerPtr, ctrlType, ctrlId))
        return -1;
    int st = 0;
    int words = oobPageWords(ctrlType, ctrlId, st);
    if (words < 0)
        return st;
    std::vector<U8> rec =
        ITUtils::newPageRecord(kPageTypeManufacturing, 0, kOobPage, isCurrent ? kActReadCurrent : kActReadDefault,
                               4u * static_cast<U32>(words), static_cast<U16>(kOobPageBytes));
    st = ITUtils::sendPageRecord(ctrlType, ctrlId, rec);
    DEBUG_LOG(4, "SetShowOobCp page 19 read words=%d retCode=%d", words, st);
    if (st != 0)
        return st;
    std::vector<U8> page = pageOf(rec);
    U32 flags = le32(page.data() + kFlagsAt);
    if (checkFlags(flags, opStat) != 0)
        return -1;
    oobMode = static_cast<U8>(flags & kPcie);
    maxPayloadSize = le16(page.data() + kPayloadAt);
    maxPacketSize = le16(page.data() + kPacketAt);
    if (flags & kSpdm)
        spdmVal = true;
    if (flags & kPldm)
        pldmVal = true;
    return 0;
}

int SetShowOobCp::SetTransportMode(CpController *cpControllerPtr, const std::string &mode) {
    DEBUG_LOG(3, "Entering SetShowOobCp::SetTransportMode");
    int ctrlType = 0;
    U32 ctrlId = 0;
    if (!ITUtils::ctrlOf(cpControllerPtr, ctrlType, ctrlId))
        return -1;
    int st = 0;
    int words = oobPageWords(ctrlType, ctrlId, st);
    if (words < 0)
        return -1;
    const U32 bytes = 4u * static_cast<U32>(words);
    std::vector<U8> rec =
        ITUtils::newPageRecord(kPageTypeManufacturing, 0, kOobPage, kActReadNvram, bytes, static_cast<U16>(words));
    st = ITUtils::sendPageRecord(ctrlType, ctrlId, rec);
    if (st != 0)
        return st;
    // Work on the stored copy so that only the named fields change.
    std::vector<U8> page = pageOf(rec);
    U32 flags = le32(page.data() + kFlagsAt);
    if (checkFlags(flags, opStat) != 0)
        return -1;
    const bool wasPcie = (flags & kPcie) != 0;
    if (mode == "PCIE") {
        if (!wasPcie) {
            flags &= ~(kSpdm | kPldm);
        }
        flags |= kPcie;
        if (isSpdmReq)
            putBit(flags, kSpdm, spdmVal);
        if (isPldmReq)
            putBit(flags, kPldm, pldmVal);
    } else {
        if (wasPcie)
            flags &= ~(kSpdm | kPldm);
        flags &= ~kPcie;
    }
    put32(page.data() + kFlagsAt, flags);
    put16(page.data() + kPayloadAt, maxPayloadSize);
    put16(page.data() + kPacketAt, maxPacketSize);
    rec[0] = kActWriteNvram;
    std::memcpy(rec.data() + ITUtils::PAGE_RECORD_HEAD, page.data(), bytes < page.size() ? bytes : page.size());
    st = ITUtils::sendPageRecord(ctrlType, ctrlId, rec);
    DEBUG_LOG(4, "SetShowOobCp page 19 write flags=0x%x retCode=%d", flags, st);
    if (st != 0) {
        opStat = "Unable to set OOB mode.";
        return st;
    }
    if (ITUtils::zvResetCtrl(ctrlType, ctrlId) != 0) {
        opStat = "Reset Controller failed. ";
        return -1;
    }
    return 0;
}

int SetShowOobCp::handleItOOBInfo(CpController *cpControllerPtr, bool isSetOption, const std::string &mode) {
    DEBUG_LOG(3, "Entering SetShowOobCp::handleItOOBInfo");
    int ctrlType = 0;
    U32 ctrlId = 0;
    if (!ITUtils::ctrlOf(cpControllerPtr, ctrlType, ctrlId)) {
        opStat = "Failed to communicate with the adapter";
        return -1;
    }
    json::Array success;
    bool failed = false;
    // Rows carry the display number, not the library id.
    const U8 displayId = getctrlId();
    auto failure = [&](const std::string &message, int st) {
        json::Object row;
        formCtrlPropRow(displayId, st, "OOB mode", message, row);
        arrStat.Insert(row);
        failed = true;
    };
    if (isSetOption) {
        int st = SetTransportMode(cpControllerPtr, mode);
        if (st != 0) {
            failure("Failed to program OOB mode to " + mode, st);
        } else {
            opStat = kRebootText;
            json::Object row;
            auto add = [&](const char *label, const json::UnknownElement &value) {
                row.Clear();
                row["Ctrl_Prop"] = json::String(label);
                row["Value"] = value;
                success.Insert(row);
            };
            add("Mode", json::String(mode));
            add("MaxPayloadSize", json::Number(maxPayloadSize));
            add("MaxPacketSize", json::Number(maxPacketSize));
            if (isSpdmReq)
                add("SPDM", json::String(spdmVal ? "On" : "Off"));
            if (isPldmReq)
                add("PLDM", json::String(pldmVal ? "On" : "Off"));
        }
    } else {
        // A failed current read does not stop the default read.
        auto section = [&](const char *name, bool current, const char *message) {
            int st = GetTransportMode(cpControllerPtr, current);
            if (st != 0) {
                failure(message, st);
                return;
            }
            json::Object obj;
            formOOBOpStat(obj, oobMode == 1 ? "PCIE" : "I2C", maxPayloadSize, maxPacketSize, true);
            json::Array list;
            list.Insert(obj);
            objObj[name] = list;
        };
        section("Current OOB Info", true, "Failed to read Current OOB Info");
        spdmVal = false;
        pldmVal = false;
        section("Default OOB Info", false, "Failed to read Default OOB Info");
    }
    if (!success.Empty())
        objObj["Controller Properties"] = success;
    return failed ? 1 : 0;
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
            formOOBOpStat(obj, oobMode == kRaidPcie ? "PCIE" : "I2C", maxPayloadSize, maxPacketSize, false);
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
    Controller *controller = cpControllerPtr->getController();
    const U16 type = controller->getControllerType();
    // IR controllers share the IT controllers' type; their library's type tells them apart.
    const ControllerId *id = controller->getControllerId();
    if (id != nullptr && id->getControllerType() == kIrController)
        return handleOuput(-1, "Un-supported Command");
    const bool isIT = type == kItController;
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
        if (KeyValue *kv = attrs.get(TOKEN_SPDM, 0)) {
            isSpdmReq = true;
            if (!isIT)
                return handleOuput(-1, "SPDM is Un-supported option for this controller");
            spdmVal = upper(kv->getValue()) == "ON";
        }
        if (KeyValue *kv = attrs.get(TOKEN_PLDM, 0)) {
            isPldmReq = true;
            if (!isIT)
                return handleOuput(-1, "PLDM is Un-supported option for this controller");
            pldmVal = upper(kv->getValue()) == "ON";
        }
    }
    int status = isIT ? handleItOOBInfo(cpControllerPtr, set != nullptr, mode)
                      : handleTZOOBInfo(cpControllerPtr, set != nullptr, mode);
    return handleOuput(status, opStat);
}
