#include "DrvCmdBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "json/elements.h"

#include "CpController.h"
#include "FailedReads.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "UserFile.h"

RaidManager *DriveCpBase::manager(CpController *cpController) {
    rmPtr_ = cpController != nullptr ? RaidManager::getInstance(cpController->getController()) : nullptr;
    return rmPtr_;
}

CmdObject *DriveCpBase::beginCommand(CpController *cpController, ParsedObject *parsedObject, const char *noManagerText,
                                     int &result) {
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr) {
        result = handleOuput(-1, "");
        return nullptr;
    }
    if (manager(cpController) == nullptr) {
        result = handleOuput(-1, noManagerText);
        return nullptr;
    }
    return cmd;
}

bool DriveCpBase::selectDrives(CpController *cpController, CmdObject *cmd, drvcmd::DriveList &drives, int &result) {
    int sel = extractDriveList(cpController, cmd, &drives, nullptr, true);
    if (sel == 0)
        return true;
    handleOuput(-1, "No drive found!");
    result = sel;
    return false;
}

void DriveCpBase::resultRow(const std::string &name, int result, U8 &status) {
    if (result == 0) {
        buildDrvCmdStatus(name.c_str(), "-", 0);
        return;
    }
    status = static_cast<U8>(drvcmd::low8(result));
    char text[256] = {};
    getFWErrorMsg(static_cast<unsigned>(result), text, sizeof text);
    buildDrvCmdStatus(name.c_str(), text, result);
}

bool DriveCpBase::queryFailed(const FailureMark &query, const std::string &name, int result, U8 &status) {
    if (result == 0)
        return false;
    query.answer();
    resultRow(name, result, status);
    return true;
}

void DriveCpBase::refuseRow(const std::string &name, const std::string &text, U8 &status) {
    failedReads().refuse();
    buildDrvCmdStatus(name.c_str(), text.c_str(), -1);
    status = 255;
}

std::string drvcmd::bayName(U16 encl, U8 slot) {
    char name[65];
    if (encl == 0xFFFF)
        std::snprintf(name, sizeof name, "/c%d/s%d", MWCliRootCp::getctrlId(), slot);
    else
        std::snprintf(name, sizeof name, "/c%d/e%d/s%d", MWCliRootCp::getctrlId(), encl, slot);
    return name;
}

std::string drvcmd::driveName(PhysicalDevice *pd) {
    U16 encl = 0;
    U8 slot = 0;
    // A drive whose information cannot be read is named by the place the
    // drive list gives it.
    if ((pd->getEnclDeviceId(&encl) != 0 || pd->getSlotNumber(&slot) != 0) && !pd->listedPlace(&encl, &slot)) {
        encl = 0;
        slot = 0;
    }
    return bayName(encl, slot);
}

std::string drvcmd::value(KeyValueAdapter &kv, U16 token) {
    KeyValue *v = kv.get(token, 0);
    return v != nullptr ? v->getValue() : std::string();
}

unsigned long long drvcmd::typed(KeyValueAdapter &kv, U16 token, U32 n) {
    KeyValue *v = kv.get(token, n);
    return v != nullptr ? static_cast<U64>(*v) : 0;
}

int drvcmd::bitPattern(const std::string &text, U8 *out) {
    if (text.size() > 8)
        return 1;
    U8 v = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            return 2;
        v = static_cast<U8>(v * 2 + (c - '0'));
    }
    *out = v;
    return 0;
}

void drvcmd::wipe(std::string &text) {
    volatile char *p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; p != nullptr && i < text.size(); ++i)
        p[i] = '\0';
    text.clear();
}

std::string drvcmd::sizeText(U64 blocks, U16 blockSize) {
    U64 bytes = blockSize == 0 ? 512 : blockSize;
    U64 kib = bytes == 512 ? blocks / 2 : blocks / 1024 * bytes + blocks % 1024 * bytes / 1024;
    char text[64] = {};
    if (runOptions().isOEMqarn)
        ConvertVdSizetoGiBUnits(kib, text);
    else
        ConvertSizetoUnits(kib, text);
    return text;
}

int DriveCpBase::recordStatus(int status, const std::string &description, const std::string &okText,
                              const std::string &failText) {
    std::string text = description;
    if (status == 0) {
        if (text.empty())
            text = okText;
    } else if (!text.empty()) {
        std::string fw = getfwerrordescription(status);
        if (!fw.empty())
            text = fw;
    } else if (errorCode != 0 && !errorDesc.empty()) {
        text = errorDesc;
    } else {
        text = getfwerrordescription(status);
        if (text.empty())
            text = failText;
    }
    setError(status, text);
    return status;
}

std::string drvcmd::memberText(const json::Object &row, const char *key) {
    class Text : public json::ConstVisitor {
    public:
        std::string out = "-";
        void Visit(const json::Array &) override {}
        void Visit(const json::Object &) override {}
        void Visit(const json::Number &n) override { out = std::to_string(n.Value()); }
        void Visit(const json::RealNumber &) override {}
        void Visit(const json::String &s) override { out = s.Value(); }
        void Visit(const json::Boolean &) override {}
        void Visit(const json::Null &) override {}
    } v;
    json::Object::const_iterator it = row.Find(key);
    if (it != row.End())
        it->element.Accept(v);
    return v.out;
}

bool drvcmd::spareTopologyRow(PhysicalDevice *pd, const char *state, json::Object &row) {
    U16 encl = 0;
    U8 slot = 0;
    json::Object info;
    // A spare whose information cannot be read is passed over.
    const FailureMark reads;
    if (pd->getEnclDeviceId(&encl) != 0 || pd->getSlotNumber(&slot) != 0 || pd->PdInfo(info) != 0) {
        reads.answerFailed();
        return false;
    }
    row.Clear();
    for (const char *k :
         {"DG", "Arr", "Row", "EID:Slot", "DID", "Type", "State", "BT", "Size", "PDC", "PI", "SED", "DS3", "FSpace"})
        row[k] = json::String("-");
    row["TR"] = json::String(pd->isPDdisabledForRemoval() ? "Y" : "N");
    row["EID:Slot"] = json::String(memberText(info, "EID:Slt"));
    row["DID"] = info["DID"];
    row["Type"] = json::String("DRIVE");
    row["State"] = json::String(state != nullptr ? state : memberText(info, "State"));
    row["Size"] = json::String(memberText(info, "Size"));
    return true;
}

namespace drvcmd {

const char *jbodOsRefusal(VirtualDisk *vd, const char *hasOs) {
    static const std::string unread = vdPartitionsUnreadText("JBOD");
    bool os = true;
    if (vd->readVdPartitions(&os) != 0)
        return unread.c_str();
    return os ? hasOs : nullptr;
}

bool readRegularFile(const std::string &name, size_t limit, std::string &content, FileRefusal *why, bool allowEmpty) {
    content.clear();
    InputFile in;
    const bool ok = in.open(name, limit, allowEmpty) && in.readAll(content);
    if (why != nullptr)
        *why = ok ? FileRefusal::None : in.refusal() != FileRefusal::None ? in.refusal() : FileRefusal::Unreadable;
    return ok;
}

bool writeRegularFile(const std::string &name, const void *data, size_t len) {
    ReplaceFile out;
    return out.open(name, 0600) && out.write(data, len) && out.commit();
}

} // namespace drvcmd
