/*
 * Keeps the last error number for the process, maps error codes and statuses to texts, and builds
 * the status part of a JSON answer. Error codes pack module and index like the debug codes, while
 * statuses are searched by value in a short list.
 */
#include "CtError.h"

#include <cstdarg>
#include <cstdio>

#include "CtPrint.h"
#include "XmlEncode.h"

const Message gMWStatusMessages[2] = {
    {STATUS_ID_PDLIST_NOT_AVAILABLE, "Unable to obtain the list of Drives."},
    {STATUS_ID_VDLIST_NOT_AVAILABLE, "Unable to obtain the list of Virtual Drives."},
};

// One number is shared by the whole process, and each new error overwrites the previous one.
S16 CtError::errorNumber_ = 0;

namespace {
const std::string kEmpty;

struct ErrorTables {
    std::string ctm[MAX_ERROR_STRINGS];
    std::string tokenizer[MAX_ERROR_STRINGS];
    const std::string *modules[MAX_CT_MODULES];
    ErrorTables() {
        ctm[1] = "Fatal error - Command Tool invoked with wrong parameters";
        tokenizer[1] = "Error - Invalid option %s specified";
        for (auto &m : modules)
            m = nullptr;
        modules[0] = ctm;
        modules[1] = tokenizer;
    }
};

const ErrorTables &errorTables() {
    static const ErrorTables *t = new ErrorTables();
    return *t;
}
} // namespace

const std::string &CmdToolErrorStrings::getErrorString(S16 code) {
    // Code 0x0101 gives module 1, index 1, the invalid option text. A code of -1 becomes 0xFFFF,
    // whose module 255 is out of range, so the text is empty.
    U16 ucode = static_cast<U16>(code);
    unsigned module = (ucode & CT_MODULE_ID_MASK) >> 8;
    unsigned index = ucode & CT_ERROR_ID_MASK;
    if (module >= MAX_CT_MODULES || index >= MAX_ERROR_STRINGS || errorTables().modules[module] == nullptr)
        return kEmpty;
    return errorTables().modules[module][index];
}

// The result is a new string on every path, including "None" for an unlisted status, and the
// caller must delete it.
std::string *CmdToolErrorStrings::getStatusMsgString(int status) {
    for (const Message &m : gMWStatusMessages)
        if (static_cast<int>(m.messageID) == status)
            return new std::string(m.mesgStr);
    return new std::string("None");
}

CtError *CtError::getInstance() {
    static CtError instance;
    return &instance;
}

int CtError::buildStatusJson(int status, std::string description, json::Object &info, json::Object &out) {
    out["Status Code"] = json::Number(status);
    out["Status"] = json::String(status != 0 ? "Failure" : "Success");
    // A description from the caller takes precedence; the status list is consulted only when it is
    // empty.
    if (!description.empty()) {
        out["Description"] = json::String(description);
    } else {
        std::string *text = CmdToolErrorStrings::getStatusMsgString(status);
        out["Description"] = json::String(*text);
        delete text;
    }
    // Without details the key is left out altogether rather than written as an empty object.
    if (!info.Empty())
        out["Object Information"] = info;
    return 0;
}

// Encoded for the screen inside the envelope, as is for the output file.
void CtError::printErrorString(const std::string &text) {
    CtPrint::getInstance()->print(xml_encode(text), text, false);
}

void SET_ERROR(S16 code) { CtError::setErrorNumber(code); }

int GET_ERROR() { return CtError::getErrorNumber(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The number is stored before the text is looked up, so GET_ERROR reports a code even when it has
// no text and nothing is printed. The arguments must match the conversions of the table text:
// 0x0101 takes one C string.
void SET_PRINT_ERROR(S16 code, ...) {
    CtError::setErrorNumber(code);
    const std::string &format = CmdToolErrorStrings::getErrorString(code);
    if (format.empty())
        return;
    char buf[1024];
    va_list ap;
    va_start(ap, code);
    // Output is cut to 1023 characters plus the terminator, so a long argument cannot overrun buf.
    std::vsnprintf(buf, sizeof buf, format.c_str(), ap);
    va_end(ap);
    CtError::printErrorString(buf);
}
#pragma GCC diagnostic pop
