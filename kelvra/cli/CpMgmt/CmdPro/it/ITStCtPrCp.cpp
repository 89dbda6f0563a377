#include "ITStCtPrCp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "Controller.h"
#include "ControllerId.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "HeldAnswers.h"
#include "ITUtils.h"
#include "KlvTokens.h"
#include "MessageIds.h"

using namespace ITUtils;

namespace {

const U8 PAGE_TYPE_MANUFACTURING = 9;

bool isHex(const std::string &s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string digitsOf(const std::string &s) {
    return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? s.substr(2) : s;
}

bool parseInt(const std::string &s, long &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

} // namespace

ITStCtPrCp::ITStCtPrCp() : sasaddhi(false), gDevicename(false), gSAS_ADDRESS_PROGRAM_METHOD(false), rowCtrl_(0) {
    resetPdInfoList();
}

ITStCtPrCp *ITStCtPrCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITStCtPrCp() : nullptr;
}

ArrayList<unsigned short> *ITStCtPrCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_SET_CTRL_PROPS);
    return list;
}

bool ITStCtPrCp::ComparePageData(const U8 *pOne, const U8 *pTwo, U32 PageLen) {
    return PageLen == 0 || std::memcmp(pOne, pTwo, PageLen) == 0;
}

bool ITStCtPrCp::ConvertHex(const char *str, U32 *low, U32 *high) {
    if (str == nullptr)
        return false;
    // Exactly 16 digits: a shorter or longer text is never taken for an address.
    const std::string digits = digitsOf(str);
    if (digits.size() != 16 || !isHex(digits))
        return false;
    *high = static_cast<U32>(std::strtoul(digits.substr(0, 8).c_str(), nullptr, 16));
    *low = static_cast<U32>(std::strtoul(digits.substr(8).c_str(), nullptr, 16));
    return true;
}

int ITStCtPrCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITStCtPrCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrlOf(cpController, ctrlType, ctrlId) || cmd == nullptr || cmd->getAttributeList() == nullptr)
        return handleOuput(-1, "Un-supported Command");
    // Rows carry the display number, as every other status of the command.
    rowCtrl_ = getctrlId();
    KeyValueAdapter attrs(*cmd->getAttributeList());
    auto value = [&](U16 key) {
        KeyValue *kv = attrs.get(key, 0);
        return kv != nullptr ? kv->getValue() : std::string();
    };
    gDevicename = false;
    sasaddhi = false;
    json::Array errors;
    std::string description;
    bool failed = false;
    int status = 0;
    json::Object row;
    auto addRow = [&](int st, const char *prop, const std::string &msg) {
        row.Clear();
        formOpStat(rowCtrl_, st, prop, msg, row);
        arrStat.Insert(row);
        if (st != 0) {
            failed = true;
            status = st;
        }
    };

    if (attrs.count(TOKEN_ASSEMBLYNUMBER) > 0 || attrs.count(TOKEN_TRACERNUMBER) > 0) {
        const bool assembly = attrs.count(TOKEN_ASSEMBLYNUMBER) > 0;
        const std::string text = value(assembly ? TOKEN_ASSEMBLYNUMBER : TOKEN_TRACERNUMBER);
        if (text.size() > 17)
            return handleOuput(-1, assembly ? "Invalid Assembly Number. \n" : "Invalid Tracer Number. \n");
        int st = SetManufacturingPage0(attrs, ctrlType, ctrlId);
        if (st == 0)
            addRow(0, assembly ? "Assembly Number" : "Tracer Number", text);
        else
            addRow(-1, assembly ? "Assembly Number" : "Tracer Number",
                   assembly ? "Failed to programmed Assembly Number" : "Failed to programmed Tracer Number ");
    } else if (attrs.count(TOKEN_SBR) > 0) {
        int updated = 0;
        int st = SetSbr(ctrlType, ctrlId, &updated);
        if (st == 0)
            addRow(0, "SBR",
                   updated ? "SBR has been updated.Please reset the adapter." : "SBR update is not required.");
        else
            addRow(st, "SBR", "Failed to update the SBR.");
    } else if (attrs.count(TOKEN_SASADD) > 0 || attrs.count(TOKEN_SASADDHI) > 0) {
        gDevicename = attrs.count(TOKEN_DEVICENAME) > 0;
        gSAS_ADDRESS_PROGRAM_METHOD = !gDevicename && attrs.count(TOKEN_METHODPORT) > 0;
        std::string address;
        if (attrs.count(TOKEN_SASADDHI) > 0) {
            sasaddhi = true;
            const std::string hi = value(TOKEN_SASADDHI), lo = value(TOKEN_SASADDLOW);
            if (hi.size() != 7)
                return handleOuput(-1, "Partial SAS Address should be 7 hex digits only\n");
            // A shorter low part is the low digits of the address: right-aligned, zero-padded.
            const std::string low = lo.substr(0, 9);
            address = hi + std::string(9 - low.size(), '0') + low;
        } else {
            // Exactly 16 characters, a prefix counted: a prefixed text is never an address.
            address = value(TOKEN_SASADD);
            if (address.size() != 16 || digitsOf(address).size() != 16)
                return handleOuput(-1, "Invalid SAS Address \n");
        }
        int st = SetManufacturingPage5(address, ctrlType, ctrlId);
        if (st == 0)
            addRow(0, "SAS Address", address);
        else if (st != -2)
            addRow(st, "SAS Address", "Failed to programmed SAS Address ");
        else
            return -1; // the document was written with the reason
    } else if (attrs.count(TOKEN_HTB) > 0 && ctrlType == 15) {
        status = setHtb(attrs, ctrlType, ctrlId, errors, description, failed);
    } else if (attrs.count(TOKEN_REFCLOCK) > 0 && ctrlType == 15) {
        status = setPcieField(true, value(TOKEN_REFCLOCK), ctrlType, ctrlId, errors, failed);
    } else if (attrs.count(TOKEN_PERST) > 0 && ctrlType == 15) {
        status = setPcieField(false, value(TOKEN_PERST), ctrlType, ctrlId, errors, failed);
    } else {
        return handleOuput(-1, "Un-supported Command");
    }
    if (failed && status == 0)
        status = -1;
    if (!errors.Empty()) {
        arrStat.Clear();
        for (json::Array::const_iterator it = errors.Begin(); it != errors.End(); ++it)
            arrStat.Insert(*it);
    } else if (!arrStat.Empty() && status == 0) {
        objObj["Controller Properties"] = arrStat;
    }
    handleOuput(failed ? 1 : 0, description);
    DEBUG_LOG(INFO, "Exiting ITStCtPrCp::process");
    return status;
}

int ITStCtPrCp::SetManufacturingPage0(KeyValueAdapter &attrs, int ctrlType, U32 ctrlId) {
    DEBUG_LOG(INFO, "Entering ITStCtPrCp::SetManufacturingPage0");
    U8 page[MAN0_SIZE] = {};
    const U8 displayId = getctrlId();
    if (GetManufacturingPage0(ctrlType, ctrlId, page) != 0) {
        PRINT_MESSAGE(MSGID_CP_ADP_COMMON_OPERATION_FAILED, displayId);
        return -1;
    }
    const bool assembly = attrs.count(TOKEN_ASSEMBLYNUMBER) > 0;
    KeyValue *kv = attrs.get(assembly ? TOKEN_ASSEMBLYNUMBER : TOKEN_TRACERNUMBER, 0);
    char field[17] = {};
    const std::string text = kv != nullptr ? kv->getValue() : std::string();
    std::memcpy(field, text.data(), text.size() < sizeof field ? text.size() : sizeof field);
    std::memcpy(page + (assembly ? 44 : 60), field, 16);
    std::vector<U8> out(page, page + MAN0_SIZE);
    // The page's own length; a header that says less than the record keeps 19.
    const U8 words = page[1] != 0 && page[1] * 4u <= MAN0_SIZE ? page[1] : MAN0_SIZE / 4;
    out.resize(words * 4u);
    if (writeConfigPage(ctrlType, ctrlId, PAGE_TYPE_MANUFACTURING, 0, 0, out) != 0) {
        PRINT_MESSAGE(MSGID_CP_ADP_COMMON_OPERATION_FAILED, displayId);
        return -1;
    }
    DEBUG_LOG(INFO, "Exiting ITStCtPrCp::SetManufacturingPage0");
    return 0;
}

int ITStCtPrCp::SetSbr(int ctrlType, U32 ctrlId, int *isSbrUpdated) {
    DEBUG_LOG(INFO, "Entering ITStCtPrCp::SetSbr");
    *isSbrUpdated = 0;
    std::vector<U8> current, stored;
    int st = readConfigPage(ctrlType, ctrlId, PAGE_TYPE_MANUFACTURING, 0, 2, 1, current);
    if (st == -1)
        return -1;
    if (st != 0)
        return -1;
    if (current.empty())
        return 0;
    if (readConfigPage(ctrlType, ctrlId, PAGE_TYPE_MANUFACTURING, 0, 2, 6, stored) != 0 ||
        stored.size() != current.size())
        return -1;
    if (ComparePageData(current.data(), stored.data(), static_cast<U32>(current.size())))
        return 0;
    st = writeConfigPage(ctrlType, ctrlId, PAGE_TYPE_MANUFACTURING, 0, 2, stored);
    if (st == 0)
        *isSbrUpdated = 1;
    DEBUG_LOG(INFO, "Exiting ITStCtPrCp::SetSbr");
    return st;
}

// 0, -1, a library status, or -2 when the document was written with the reason.
int ITStCtPrCp::SetManufacturingPage5(const std::string &address, int ctrlType, U32 ctrlId) {
    DEBUG_LOG(INFO, "Entering ITStCtPrCp::SetManufacturingPage5");
    U32 low = 0, high = 0;
    // The address is checked before anything is read or written.
    if (!ConvertHex(address.c_str(), &low, &high)) {
        handleOuput(-1, "Invalid SAS Address");
        return -2;
    }
    std::vector<U8> page;
    {
        // A page too short for the address is read again when next asked.
        HeldCheck check;
        if (readConfigPage(ctrlType, ctrlId, PAGE_TYPE_MANUFACTURING, 0, 5, 6, page) != 0 || page.size() < 16)
            return -1;
        check.accept();
    }
    std::vector<U8> ioUnit1;
    if (gSAS_ADDRESS_PROGRAM_METHOD) {
        // Every phy's port, as stored.
        int st = GetSasIoUnit1(ctrlType, ctrlId, ioUnit1);
        if (st != 0) {
            handleOuput(st, "Failed to get GetSasIoUnit1");
            return -2;
        }
    }
    // Phys that the page holds.
    const U32 numPhys = std::min<U32>(page[4], static_cast<U32>((page.size() - 16) / 16));
    U32 h = high;
    for (U32 i = 0; i < numPhys; ++i) {
        U8 *entry = page.data() + 16 + 16 * i;
        if (gDevicename) {
            const U64 name = (static_cast<U64>(h) << 32) | low;
            std::memcpy(entry + 8, &name, 8);
        }
        U32 l;
        if (gSAS_ADDRESS_PROGRAM_METHOD) {
            const size_t at = 20 + 12 * i;
            l = low + (at < ioUnit1.size() ? ioUnit1[at] : 0);
        } else {
            l = low + i;
        }
        const U64 wwid = (static_cast<U64>(h) << 32) | l;
        std::memcpy(entry, &wwid, 8);
        if (!gSAS_ADDRESS_PROGRAM_METHOD && l == 0xFFFFFFFFu)
            h = (h & 0xF) != 0xF ? h + 1 : h & ~0xFu;
    }
    int st = writeConfigPage(ctrlType, ctrlId, PAGE_TYPE_MANUFACTURING, 0, 5, page);
    if (st != 0)
        return st;
    st = zvResetCtrl(ctrlType, ctrlId);
    if (st != 0) {
        handleOuput(st, "Reset Controller failed.");
        return -2;
    }
    DEBUG_LOG(INFO, "Exiting ITStCtPrCp::SetManufacturingPage5");
    return 0;
}

int ITStCtPrCp::setHtb(KeyValueAdapter &attrs, int ctrlType, U32 ctrlId, json::Array &errors, std::string &description,
                       bool &failed) {
    auto value = [&](U16 key) {
        KeyValue *kv = attrs.get(key, 0);
        return kv != nullptr ? kv->getValue() : std::string();
    };
    // The grammar gives "htbparams=off" the code of "off".
    const bool off = value(TOKEN_HTB) == std::to_string(TOKEN_OFF);
    long maxSize = 0, minSize = 0, decSize = 0;
    auto refuse = [&](const char *prop, const char *msg) {
        json::Object row;
        formOpStat(rowCtrl_, -1, prop, msg, row);
        errors.Insert(row);
        failed = true;
        return -1;
    };
    if (!off) {
        const bool haveMax = parseInt(value(TOKEN_HTB_MAX), maxSize);
        const bool haveMin = parseInt(value(TOKEN_HTB_MIN), minSize);
        const bool haveDec = parseInt(value(TOKEN_HTB_DEC_SIZE), decSize);
        if (!haveMax || maxSize < 128 || maxSize > 65535)
            return refuse("Host Trace Buffer maximum size",
                          "valid range of Host trace buffer max size is 128<=val<=65535 KB");
        if (!haveMin || minSize < 0 || minSize > 65535)
            return refuse("Host Trace Buffer minimum size",
                          "valid range of Host trace buffer min size is 0<=val<=65535 KB");
        if (minSize > maxSize)
            return refuse("Host Trace Buffer minimum size", "Minimum trace buffer size is greater than maximum size");
        if (!haveDec || decSize < 0 || decSize > 255)
            return refuse("Host Trace Buffer decrement size",
                          "valid range of Host trace buffer decrement size is 0<=val<=255 KB");
    }
    int st =
        SetHTBInfo(ctrlType, ctrlId, static_cast<int>(maxSize), static_cast<int>(minSize), static_cast<int>(decSize));
    json::Object row;
    if (st != 0) {
        description = st == -1 ? "man page 11 is not supported." : getfwerrordescription(st);
        formOpStat(rowCtrl_, -1, "Host Trace Buffer parameters", "", row);
        arrStat.Insert(row);
        failed = true;
        return st;
    }
    if (off) {
        description = "Host Trace Buffer disabled successfully on this controller. Please reboot the system for the "
                      "changes to take effect.";
        return 0;
    }
    const long sizes[] = {maxSize, minSize, decSize};
    const char *names[] = {"Host Trace Buffer Maximum Size", "Host Trace Buffer Minimum Size",
                           "Host Trace Buffer Decrement Size"};
    for (int i = 0; i < 3; ++i) {
        row.Clear();
        formOpStat(rowCtrl_, 0, names[i], std::to_string(sizes[i]) + "KB", row);
        arrStat.Insert(row);
    }
    description = "Host Trace Buffer parameters successfully programmed on this controller. Please reboot the system "
                  "for the changes to take effect.";
    return 0;
}

int ITStCtPrCp::setPcieField(bool refClk, const std::string &text, int ctrlType, U32 ctrlId, json::Array &errors,
                             bool &failed) {
    const char *prop = refClk ? "PCIe Reference Clock" : "PERST";
    const U16 mask = refClk ? 0x0E00 : 0x7000;
    const unsigned shift = refClk ? 9 : 12;
    long v = 0;
    json::Object row;
    if (!parseInt(text, v) || v < 0 || v > 2) {
        formOpStat(rowCtrl_, -1, prop,
                   refClk ? "Valid range for reference clock is from 0 to 2" : "Valid range for PERST is from 0 to 2",
                   row);
        errors.Insert(row);
        failed = true;
        return -1;
    }
    std::vector<U8> page;
    // A page too short for its fields is read again when next asked.
    HeldCheck check;
    int st = getPcieIoUnitPage1(ctrlType, ctrlId, page);
    if (st == 0 && page.size() >= PIOUNIT1_SIZE)
        check.accept();
    if (st != 0 || page.size() < PIOUNIT1_SIZE) {
        formOpStat(rowCtrl_, st != 0 ? st : -1, prop,
                   refClk ? "Failed to set PcieIo Unit Page1" : "Failed to get PcieIo Unit Page1", row);
        arrStat.Insert(row);
        failed = true;
        return st != 0 ? st : -1;
    }
    U16 flags = static_cast<U16>(page[8] | (page[9] << 8));
    DEBUG_LOG(EVERYTHING, "ITStCtPrCp::process - ControlFlags old: 0x%04x", flags);
    if (((flags & mask) >> shift) == v) {
        formOpStat(rowCtrl_, 0, prop, "Requested value is already set.", row);
        arrStat.Insert(row);
        return 0;
    }
    flags = static_cast<U16>((flags & ~mask) | (v << shift));
    DEBUG_LOG(EVERYTHING, "ITStCtPrCp::process - ControlFlags new: 0x%04x", flags);
    page[8] = static_cast<U8>(flags);
    page[9] = static_cast<U8>(flags >> 8);
    st = setPcieIoUnitPage1(ctrlType, ctrlId, page.data());
    if (st != 0) {
        formOpStat(rowCtrl_, st, prop, refClk ? "Failed to set Reference clock " : "Failed to set PERST ", row);
        arrStat.Insert(row);
        failed = true;
        return st;
    }
    formOpStat(rowCtrl_, 0, prop, "Please reboot the system for the changes to take effect", row);
    arrStat.Insert(row);
    return 0;
}
