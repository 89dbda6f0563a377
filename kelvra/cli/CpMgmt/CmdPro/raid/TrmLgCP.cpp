/*
 * Shows, sets or clears a controller's terminal log through firmware commands. process chooses the
 * command from the parsed verb and attributes. Showing the contents takes a separate path, in
 * which dumpContents prints the pieces that readTermLog fetches one at a time through
 * sendTTYLogCmd. The other requests send a single command and turn its status into one result row,
 * placed in either the success or the error array before handleOuput is called.
 */
#include "TrmLgCP.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "RaidManager.h"
#include "TzDcmd.h"
#include "json/elements.h"

namespace {

// The three sizes belong together: an 8-byte header plus 1016 bytes of text fills the 1024-byte
// read, and the 4 spare bytes of the buffer stay zero, so even a full piece ends as a C string.
const unsigned kReadLength = 1024;
const unsigned kBufferLength = 1028;
const unsigned kPieceText = 1016;
// process counts this status as success: the row goes to the success list and the command returns
// 0.
const int kRebootRequired = 116;
// A log longer than this is a firmware that never ends its log.
const U64 kMaxLogBytes = 16ull << 20;

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values
    // other than EOF.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters: F8 03
// 00 00 gives 1016.
U32 le32(const char *p) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<U32>(u[0]) | static_cast<U32>(u[1]) << 8 | static_cast<U32>(u[2]) << 16 |
           static_cast<U32>(u[3]) << 24;
}

} // namespace

// Returns a newly allocated handler for a listed controller type and null for any other.
TrmLgCP *TrmLgCP::create(unsigned short ctrlType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == ctrlType)
            return new TrmLgCP();
    return nullptr;
}

ArrayList<unsigned short> *TrmLgCP::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_TRMLOG);
    return ids;
}

int TrmLgCP::sendTTYLogCmd(unsigned short length, unsigned int offset, char *buffer, CpController *cpControllerPtr) {
    DcmdZfiDpParams req(TZ_DCMD_CTRL_TTY_READ, offset, 0, 0, buffer, length, 0, 0);
    return cpControllerPtr->getController()->execute(&req);
}

// With status 0 the message goes into Result; otherwise Result is "-" and the message and code go
// into ErrMsg and ErrCd.
void TrmLgCP::formOpStat(unsigned char adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                         json::Object &objStat) {
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["Method"] = json::String(key);
    if (retCode != 0) {
        objStat["Result"] = json::String("-");
        objStat["ErrMsg"] = json::String(msg);
        objStat["ErrCd"] = json::Number(retCode);
    } else {
        objStat["Result"] = json::String(msg);
    }
}

// Calls piece for each part in log order and returns 0, the failing read's status, or -1 for a
// refused piece. Parts already delivered are not taken back on failure.
int TrmLgCP::readTermLog(CpController *cpControllerPtr, const std::function<void(const char *)> &piece) {
    std::vector<char> buf(kBufferLength, 0);
    U64 offset = 0;
    for (;;) {
        // Clearing keeps the tail of a longer earlier piece from showing up behind a shorter one.
        std::fill(buf.begin(), buf.end(), 0);
        int st = sendTTYLogCmd(kReadLength, static_cast<unsigned>(offset), buf.data(), cpControllerPtr);
        if (st != 0)
            return st;
        // The piece names its own offset, which a wrapped log moves: the next
        // read goes on from ours. A piece must fit the read; a log that never
        // ends is cut off at the limit.
        const U32 at = le32(buf.data()), count = le32(buf.data() + 4);
        // Checked before the text is handed on. The sum is 64-bit, so a huge count cannot wrap
        // past the limit: after 16513 full pieces the offset is 16777208, where a count of 8 still
        // passes and 9 is refused.
        if (count > kPieceText || offset + count > kMaxLogBytes) {
            DEBUG_LOG(1, "TrmLgCP: terminal-log piece at %u of %u bytes for offset %llu refused", at, count,
                      static_cast<unsigned long long>(offset));
            return -1;
        }
        piece(buf.data() + 8);
        // A short piece marks the end. A 2500-byte log comes as 1016, 1016 and 468; one of exactly
        // 1016 bytes needs a second read, which returns a count of 0.
        if (count < kPieceText)
            return 0;
        offset += count;
    }
}

// Text is printed as it arrives, so a read failing midway leaves the earlier text on the screen,
// followed by the error message.
int TrmLgCP::dumpContents(CpController *cpControllerPtr, int display) {
    PRINT_MESSAGE(MSGID_CP_MISC_TTY_HDR, display);
    int st = readTermLog(cpControllerPtr, [](const char *text) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text); });
    if (st != 0)
        PRINT_MESSAGE(MSGID_CP_MISC_TTY_READERR);
    PRINT_MESSAGE(MSGID_COMMON_NEWLINE);
    return st;
}

int TrmLgCP::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering TrmLgCP::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    const U8 display = cpControllerPtr->getController()->getControllerId()->getDisplayId();
    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    if (rm != nullptr)
        rm->initialize();
    KeyValueAdapter attrs(*cmd->getAttributeList());
    KeyValue *typeKv = attrs.get(TOKEN_RAID_TYPE, 0);
    KeyValue *modeKv = attrs.get(TOKEN_TERMLOG, 0);
    // Both words are compared in upper case. Without a type, show reads the setting; without a
    // mode, set turns it off.
    const std::string type = typeKv != nullptr ? upper(typeKv->getValue()) : "CONFIG";
    const std::string mode = modeKv != nullptr ? upper(modeKv->getValue()) : "OFF";

    std::string word;
    U32 opcode = 0;
    const U16 verb = cmd->getTokenId();
    if (verb == TOKEN_SHOW) {
        word = "Show";
        if (type == "CONTENTS") {
            int st = dumpContents(cpControllerPtr, display);
            errorHandled = true; // the dump is the whole answer
            return st;
        }
        opcode = TZ_DCMD_CTRL_TTY_BBU_GET;
    } else if (verb == TOKEN_SET) {
        word = "Set";
        opcode = mode == "ON"            ? TZ_DCMD_CTRL_TTY_BBU_SET_ON
                 : mode == "OFFTHISBOOT" ? TZ_DCMD_CTRL_TTY_BBU_SET_TEMP_ON
                                         : TZ_DCMD_CTRL_TTY_BBU_SET_OFF;
    } else if (verb == TOKEN_DELETE) {
        word = "Delete";
        opcode = TZ_DCMD_CTRL_TTY_CLEAR;
    } else {
        handleOuput(0, "");
        return 0;
    }
    U8 setting = 0;
    const bool reads = opcode == TZ_DCMD_CTRL_TTY_BBU_GET;
    // Only the show request passes a buffer, the single byte that receives the setting; set and
    // delete transfer no data.
    DcmdZfiDpParams req(opcode, 0, 0, 0, reads ? &setting : nullptr, reads ? 1 : 0, 0, 0);
    int st = cpControllerPtr->getController()->execute(&req);
    json::Array success, errors;
    bool partialErr = false;
    json::Object row;
    if (st != 0 && st != kRebootRequired) {
        formOpStat(display, st, word, getfwerrordescription(st), row);
        errors.Insert(row);
        partialErr = true;
    } else if (verb == TOKEN_SHOW) {
        formOpStat(display, st, "Show Config",
                   setting == 0   ? "OFF"
                   : setting == 1 ? "ON"
                   : setting == 2 ? "temporarily off for this boot"
                                  : "Unknown",
                   row);
        success.Insert(row);
    } else if (verb == TOKEN_SET) {
        std::string text = mode == "ON"    ? "Battery, set to ON for TTY history"
                           : mode == "OFF" ? "Battery, set to OFF for TTY history"
                                           : "Battery, Set to temporarily off for this boot";
        if (st == kRebootRequired)
            text += ", Reboot required";
        formOpStat(display, st, "Set", text, row);
        success.Insert(row);
    } else {
        formOpStat(display, st, "Delete", "Termlog deleted", row);
        success.Insert(row);
    }
    arrStat = errors;
    if (!success.Empty())
        objObj["Controller Properties"] = success;
    handleOuput(partialErr ? 1 : 0, "");
    return st == kRebootRequired ? 0 : st; // done; the reboot is noted in the row
}
