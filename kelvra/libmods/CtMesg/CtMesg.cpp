/*
 * Turns a message id and printf-style arguments into finished text. A CtMessage looks up the
 * format in gMessages, vformat expands it, and the result goes XML-encoded to the CtPrint sink or
 * unencoded into an open file. An id whose format is missing or empty produces no output in either
 * printer.
 */
#include "CtMesg.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "CtPrint.h"
#include "XmlEncode.h"

const std::string &CtMessage::getMessageString() {
    msgStr_.clear();
    for (int i = 0; i < GMESSAGES_COUNT; ++i)
        if (gMessages[i].messageID == MessageId_) {
            msgStr_ = gMessages[i].mesgStr;
            break;
        }
    return msgStr_;
}

namespace {
std::string vformat(const char *fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    std::vector<char> buf(2048);
    int n = std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    // A text of 3000 characters returns n = 3000, so the buffer grows to 3001 and is filled again.
    // The second pass needs the copied list because the first has used up ap.
    if (n >= 0 && static_cast<size_t>(n) >= buf.size()) {
        buf.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, again);
    }
    va_end(again);
    return n < 0 ? std::string() : std::string(buf.data());
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void PRINT_MESSAGE(U32 id, ...) {
    CtMessage message(id);
    const std::string &format = message.getMessageString();
    if (format.empty())
        return;
    va_list ap;
    va_start(ap, id);
    std::string text = vformat(format.c_str(), ap);
    va_end(ap);
    // Encoded, for the screen inside the envelope and for the output file alike.
    CtPrint::getInstance()->print(xml_encode(text), id == MSGID_CTM_EXIT_CODE);
}

int FPRINT_MESSAGE(FileHandle *file, U32 id, ...) {
    CtMessage message(id);
    const std::string &format = message.getMessageString();
    if (format.empty())
        return 0;
    va_list ap;
    va_start(ap, id);
    std::string text = vformat(format.c_str(), ap);
    va_end(ap);
    // Passing the text through "%s" keeps percent signs that came from the arguments from being
    // read as conversions.
    int rc = FileIO::getInstance()->fprintf(file, "%s", text.c_str());
    return rc == -1 ? -1 : 0;
}

#pragma GCC diagnostic pop
