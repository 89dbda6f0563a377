#include "SetGetConfigCp.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "TzDcmd.h"
#include "UserFile.h"
#include "CmdDcmd.h"

using kelvra::util::ByteReader;

namespace {

const U16 kPdStateRebuild = 20;

std::string filePath(UTILS::List<KeyValue *> *attributes) {
    KeyValueAdapter kv(*attributes);
    return kv.count(TOKEN_FILEPATH) > 0 ? kv.get(TOKEN_FILEPATH, 0)->getValue() : std::string();
}

} // namespace

// ---- configuration save and restore ---------------------------------------

bool SetGetConfigCp::readyManager(CpController *ctrl, std::string &description) {
    rmPtr_ = RaidManager::getInstance(ctrl->getController());
    if (!rmPtr_) {
        handleOuput(-1, "Failed to get RAID Manager Instance");
        return false;
    }
    if (rmPtr_->initialize() != 0) {
        description = "Failed to initialize RM";
        return false;
    }
    return true;
}

SetGetConfigCp::SetGetConfigCp(unsigned short) { OprStr = "Adapter configuration"; }

SetGetConfigCp *SetGetConfigCp::create(unsigned short t) { return t == 7 ? new SetGetConfigCp(t) : nullptr; }

ArrayList<unsigned short> *SetGetConfigCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(91);
    return list;
}

int SetGetConfigCp::saveCFG(CpController *ctrl, UTILS::List<KeyValue *> *attributes, std::string &description) {
    DEBUG_LOG(3, "Entering SetGetConfigCp::saveCFG");
    if (!readyManager(ctrl, description))
        return -1;
    // The file holds the controller's records: it rests on no drive's
    // information (a drive whose information cannot be read is passed over).
    failedReads().restsOn(raidobj::allButDevices());
    PdList *pds = nullptr;
    if (rmPtr_->getPdList(&pds) != 0) {
        description = "Failed to get pdlist";
        return -1;
    }
    for (U16 i = 0; pds && i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        if (!pd)
            continue;
        bool missing = true;
        pd->isPdMissingPassedOver(&missing);
        if (missing)
            continue;
        U16 state = 0;
        pd->getFwState(&state);
        if (state == kPdStateRebuild) {
            description = "Rebuild is going on. Please save config later";
            return -1;
        }
    }
    std::string path = filePath(attributes);
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (rmPtr_->saveConfiguration(name.data()) != 0) {
        description = "Failed to get config data";
        return -1;
    }
    description = "Config data is saved to the file";
    return 0;
}

int SetGetConfigCp::restoreCFG(CpController *ctrl, UTILS::List<KeyValue *> *attributes, std::string &description) {
    DEBUG_LOG(3, "Entering SetGetConfigCp::restoreCFG");
    if (!readyManager(ctrl, description))
        return -1;
    std::string path = filePath(attributes);
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int st = rmPtr_->restoreConfiguration(name.data());
    if (st != 0) {
        description = getfwerrordescription(st);
        return -1;
    }
    description = "Config data is restored to the adapter";
    return 0;
}

int SetGetConfigCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering SetGetConfigCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    int st = -1;
    std::string description;
    if (ctrl && cmd) {
        if (cmd->getTokenId() == TOKEN_GET)
            st = saveCFG(ctrl, cmd->getAttributeList(), description);
        else if (cmd->getTokenId() == TOKEN_SET)
            st = restoreCFG(ctrl, cmd->getAttributeList(), description);
    }
    handleOuput(st, description);
    return st;
}

// ---- VPD read ----------------------------------------------------------------

namespace {

// A rule of n dashes, made when a table is printed.
std::string dashes(size_t n) { return std::string(n, '-'); }

std::string banner() { return std::string(76, '*') + "\n\tKelvra Utility\n" + std::string(76, '*') + "\n"; }

std::string printf1(const char *format, const std::string &a) {
    char buf[400];
    std::snprintf(buf, sizeof buf, format, a.c_str());
    return buf;
}

// The keyword fields of a large resource's data: one line each.
bool resourceFields(const ByteReader &data, std::string &out) {
    size_t p = 0;
    while (p < data.size()) {
        if (!data.has(p, 3))
            return false;
        const char k0 = static_cast<char>(data.u8(p)), k1 = static_cast<char>(data.u8(p + 1));
        const U8 len = data.u8(p + 2);
        if (!data.has(p + 3, len))
            return false;
        char line[400];
        if (k0 == 'R' && k1 == 'V')
            std::snprintf(line, sizeof line, "\n %c%c             : 0x%02x ", k0, k1, len ? data.u8(p + 3) : 0);
        else
            std::snprintf(line, sizeof line, "\n %c%c             : %s", k0, k1, data.text(p + 3, len).c_str());
        out += line;
        p += 3 + len;
    }
    return true;
}

} // namespace

GetVPDCp::GetVPDCp(unsigned short) { OprStr = "Get VPD"; }

GetVPDCp *GetVPDCp::create(unsigned short t) { return t == 7 ? new GetVPDCp(t) : nullptr; }

ArrayList<unsigned short> *GetVPDCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(83);
    return list;
}

int GetVPDCp::getFormattedData(const U8 *buffer, int region, bool *programmed) {
    // Every length inside the record is checked against its 256 bytes.
    ByteReader r(buffer, 256);
    formatbuffer = banner();
    *programmed = true;
    if (region == 0) {
        formatbuffer += "\n" + dashes(59) + "\n\t\t\t  VPD Information\n" + dashes(59) + "\n";
        size_t p = 0;
        if (r.u8(p) != 0x82 || !r.has(p, 3))
            return 1;
        U16 len = r.le16(p + 1);
        if (!r.has(p + 3, len))
            return 1;
        formatbuffer += printf1("%-16s ", "Product Name") + printf1(": %s\n", r.text(p + 3, len));
        p += 3 + len;
        if (!r.has(p, 3) || r.u8(p) != 0x90)
            return 1;
        p += 3;
        for (char digit = '0'; digit <= '7'; ++digit) {
            if (!r.has(p, 3))
                return 1;
            const char k0 = static_cast<char>(r.u8(p)), k1 = static_cast<char>(r.u8(p + 1));
            if ((k0 != 'V' && k0 != 'v') || k1 != digit)
                return 1;
            const U8 vlen = r.u8(p + 2);
            if (!r.has(p + 3, vlen))
                return 1;
            char line[400];
            std::snprintf(line, sizeof line, "%-16s : %s\n", r.text(p, 2).c_str(), r.text(p + 3, vlen).c_str());
            formatbuffer += line;
            p += 3 + vlen;
        }
        if (!r.has(p, 4))
            return 1;
        formatbuffer += printf1("%-16s : ", r.text(p, 2));
        if (std::toupper(r.u8(p)) != 'R' || std::toupper(r.u8(p + 1)) != 'V')
            return 1;
        char sum[16];
        std::snprintf(sum, sizeof sum, "%0#x", r.u8(p + 3));
        formatbuffer += sum + std::string("\n") + dashes(59) + "\n";
        // The end tag right after the checksum byte; anything else is no VPD.
        p += 4;
        return r.has(p, 1) && r.u8(p) == 0x79 ? 0 : 1;
    }
    if (r.u8(0) != 0x82) {
        handleOuput(0, "VPD information is not programmed on this controller");
        *programmed = false;
        return 1;
    }
    const U16 nameLen = r.le16(1);
    if (!r.has(3, nameLen))
        return 1;
    formatbuffer += "\n" + dashes(77) + "\n\t\t\t\t\t\t\t\tVPD Information\n" + dashes(77) + "\n";
    formatbuffer += printf1("\n Product Name   : %s ", r.text(3, nameLen));
    size_t p = 3 + static_cast<size_t>(nameLen);
    int result = 0;
    while (p < 256) {
        const U8 tag = r.u8(p);
        if (tag < 0x81) {
            result = tag == 0x78 ? 0 : 1;
            break;
        }
        if (!r.has(p, 3))
            return 1;
        const U16 len = r.le16(p + 1);
        if (!r.has(p + 3, len) || !resourceFields(r.sub(p + 3, len), formatbuffer))
            return 1;
        p += 3 + static_cast<size_t>(len);
    }
    formatbuffer += "\n" + dashes(79) + "\n";
    return result;
}

int GetVPDCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering GetVPDCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd) {
        handleOuput(-1, "");
        return -1;
    }
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    if (!rm) {
        handleOuput(-1, "Failed to get RAID Manager Instance");
        return -1;
    }
    rm->initialize();
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to communicate with the adapter.");
        return -1;
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    const int region = kv.count(TOKEN_REGION) > 0 ? static_cast<U8>(kv.get(TOKEN_REGION, 0)->getIntValue()) : 0;
    if (region != 0 && region != 1) {
        handleOuput(-1, "Invalid VPD region");
        return -1;
    }
    if (region == 1 && !adp->isExtMfgVPDFlashSupported()) {
        handleOuput(-1, "Controller does not support flashing VPD in MPB");
        return -1;
    }
    const std::string path = kv.count(TOKEN_FILEPATH) > 0 ? kv.get(TOKEN_FILEPATH, 0)->getValue() : "";
    // A link or special file at the name is refused; the file is replaced
    // only when the read succeeded.
    ReplaceFile file;
    if (!file.open(path)) {
        PRINT_MESSAGE(MSGID_CP_FILEOPEN_FAIL, path.c_str());
        return -1;
    }
    U8 vpd[256] = {};
    int st = cmddcmd::send(ctrl->getController(), TZ_DCMD_CTRL_MFC_MFG_VPD_GET, zfi::mboxB0(static_cast<U8>(region)),
                           vpd, sizeof vpd, sizeof vpd);
    if (st != 0) {
        handleOuput(st, "Get VPD Failed");
        return st;
    }
    bool programmed = true;
    int parsed = getFormattedData(vpd, region, &programmed);
    bool written = true;
    if (programmed)
        written = parsed == 0 ? file.write(formatbuffer.data(), formatbuffer.size()) : file.write(vpd, sizeof vpd);
    if (!written || !file.commit())
        return handleOuput(-1, "Failed to write the VPD file");
    handleOuput(0, "");
    return 0;
}
