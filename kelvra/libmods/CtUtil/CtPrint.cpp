/*
 * Sends text to the screen, standard error or an output file, and frames a command's answer in an
 * XML envelope. print shows screen text as it comes but collects file text in msgBuffer until it
 * outgrows one piece or a flush is asked for; a successful write-out closes the file, and the next
 * print with file output opens it again. With JSON output, messages move to standard error. Text
 * held by holdOutsideAnswer comes out ahead of the next print, outside line or envelope end.
 */
#include "CtPrint.h"

#include <cstdio>
#include <unistd.h>

#include "FileIO/FileIO.h"
#include "UserFile.h"
#include "XmlEncode.h"
#include "json/writer.h"

bool DriveFull = false;
bool errorCase = false;

namespace {
const size_t kPiece = 2047;

void screenWrite(const std::string &s) {
    // The lambda captures its own copy of the text, because `s` may be gone when a deferred write
    // runs.
    if (s.empty() || json::Writer::deferWhileHeld([s] { screenWrite(s); }))
        return;
    std::fwrite(s.data(), 1, s.size(), stdout);
}

void errorWrite(const std::string &s) {
    if (s.empty())
        return;
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

// Page prompts wait only for a person at a terminal; read from a pipe or a
// file they would swallow its input or never end.
bool someoneToPress() { return ::isatty(STDIN_FILENO) != 0; }

// The envelope of the running command and the text held for outside it.
struct AnswerEnvelope {
    bool open = false;
    std::string held;
};

AnswerEnvelope &envelope() {
    static AnswerEnvelope e;
    return e;
}
} // namespace

bool answerIsJson() { return json::WriterFactory::getWriterType() == json::JSONWriter; }

void holdOutsideAnswer(const std::string &text) { envelope().held += text; }

void showHeldOutsideAnswer() {
    std::string text;
    // The held text is taken out before it is shown, because printOutsideAnswer calls this
    // function again; the inner call finds nothing and the recursion ends.
    text.swap(envelope().held);
    if (!text.empty())
        printOutsideAnswer(text);
}

void startAnswerEnvelope() {
    // A fresh envelope also discards any text still held from before the start.
    envelope() = AnswerEnvelope();
    envelope().open = true;
    std::fputs("<?xml version=\"1.0\"?><output xmlns:esxcli=\"kelvra\">\n", stdout);
    std::fputs("<list type=\"string\">\n", stdout);
    std::fputs("<string>\n", stdout);
    json::Writer::beginAnswer();
}

void finishAnswerEnvelope() {
    if (!envelope().open)
        return;
    // The order matters: held text first, then the sink's collected file text, then the writers'
    // buffer, and the closing tags only once the answer has ended. The empty print adds nothing to
    // the screen; its flush empties msgBuffer when file output is on.
    showHeldOutsideAnswer();
    CtPrint::getInstance()->print("", true);
    json::Writer::flush_string_buff();
    json::Writer::endAnswer();
    envelope().open = false;
    std::fputs("</string></list></output>", stdout);
    std::fflush(stdout);
}

void printOutsideAnswer(const std::string &text) {
    showHeldOutsideAnswer();
    if (answerIsJson()) {
        errorWrite(text);
        return;
    }
    screenWrite(xml_encode(text));
    std::fflush(stdout);
}

CtPrint *CtPrint::getInstance() { return OsCtPrint::getInstance(); }

OsCtPrint *OsCtPrint::getInstance() {
    static OsCtPrint instance;
    return &instance;
}

OsCtPrint::OsCtPrint() : filePtr(nullptr), FileObj(FileIO::getInstance()) {}

OsCtPrint::~OsCtPrint() {
    if (filePtr != nullptr && FileObj != nullptr)
        FileObj->fclose(filePtr);
    filePtr = nullptr;
}

bool OsCtPrint::writeOut(const std::string &text) {
    if (text.empty())
        return true;
    size_t n = FileObj->fwrite(text.data(), 1, static_cast<unsigned int>(text.size()), filePtr);
    int f = FileObj->fflush(filePtr);
    // The flush result counts too, since a stream can accept the whole text into its buffer and
    // fail only when that is pushed out.
    if (n == text.size() && f == 0)
        return true;
    // Closing drops whatever stdio still holds; the caller keeps the text.
    FileObj->fclose(filePtr);
    filePtr = nullptr;
    return false;
}

void OsCtPrint::print(const std::string &text, bool flush) { print(text, text, flush); }

void OsCtPrint::print(const std::string &screenText, const std::string &shownText, bool flush) {
    showHeldOutsideAnswer();
    // With JSON output the screen and the output file hold the document
    // alone: the text goes to standard error, and only a flush goes on.
    const bool json = answerIsJson();
    // Any display value but none lets the text through here, even one with only the file bit set.
    if (json && displayValue_ != DISPLAY_VALUE_NONE)
        errorWrite(shownText);
    const std::string none;
    const std::string &text = json ? none : shownText;
    const size_t buff_len = text.size();

    if (!json && (displayValue_ & DISPLAY_VALUE_SCREEN) != 0) {
        const std::string &shown = screenText;
        if (pageBreakLineCount_ == 0) {
            screenWrite(shown);
        } else {
            size_t start = 0;
            // One line per round, and only a piece ending in a newline counts. With a page of 2
            // lines and "a\nb\nc", the prompt follows "b", the count returns to 0 and "c" is shown
            // uncounted. curLine_ carries over between calls, so a page can span several prints.
            while (start < shown.size()) {
                size_t nl = shown.find('\n', start);
                size_t end = (nl == std::string::npos) ? shown.size() : nl + 1;
                if (nl != std::string::npos)
                    ++curLine_;
                if (DriveFull)
                    break;
                screenWrite(shown.substr(start, end - start));
                if (curLine_ == pageBreakLineCount_) {
                    if (someoneToPress()) {
                        static const std::string prompt = xml_encode("Press <ENTER> to continue....\n");
                        screenWrite(prompt);
                        std::fflush(stdout);
                        std::getchar();
                    }
                    curLine_ = 0;
                }
                start = end;
            }
        }
    }

    if ((displayValue_ & DISPLAY_VALUE_FILE) == 0)
        return;

    if (FileObj == nullptr)
        FileObj = FileIO::getInstance();
    if (filePtr == nullptr && !printFileName_.empty())
        filePtr = openOutputAppend(printFileName_.c_str());

    // With 2000 characters held, 47 new ones make 2047 and stay in memory; 48 force a write-out.
    if (buff_len + msgBuffer.size() <= kPiece && !flush) {
        msgBuffer += text;
        return;
    }

    if (filePtr == nullptr) {
        // Nothing to write to: the collected text is given up, the current
        // text starts the next collection.
        errorCase = true;
        msgBuffer = flush ? std::string() : text;
        return;
    }

    // Older text goes out first to keep the order. On failure msgBuffer is still complete, so the
    // new text can simply be appended.
    if (!writeOut(msgBuffer)) {
        DriveFull = true;
        msgBuffer += text; // keep everything accepted for the next attempt
        return;
    }
    msgBuffer.clear();

    std::string rest = text;
    if (flush) {
        if (!writeOut(rest)) {
            DriveFull = true;
            // msgBuffer was emptied by the write above, so this assignment loses nothing.
            msgBuffer = rest;
            return;
        }
        rest.clear();
    } else {
        // A text longer than one piece goes out in whole pieces now.
        size_t whole = (rest.size() / kPiece) * kPiece;
        if (rest.size() > kPiece && whole > 0) {
            // Something is left to start the next collection: 5000 characters write 4094 and keep
            // 906, while exactly 4094 write 2047 and keep 2047.
            if (whole == rest.size())
                whole -= kPiece;
            if (!writeOut(rest.substr(0, whole))) {
                DriveFull = true;
                msgBuffer = rest;
                return;
            }
            rest.erase(0, whole);
        }
    }
    // printFileName_ stays set, so the next print can reopen the file for appending.
    if (filePtr != nullptr) {
        FileObj->fclose(filePtr);
        filePtr = nullptr;
    }
    msgBuffer = rest;
}

void DISABLE_SCREEN_OUTPUT() {
    CtPrint *p = CtPrint::getInstance();
    // Clears the screen bit alone: BOTH (3) becomes FILE (2).
    p->setDisplayValue(static_cast<U8>(p->getDisplayValue() & ~DISPLAY_VALUE_SCREEN));
}

void DISABLE_FILE_OUTPUT() {
    CtPrint *p = CtPrint::getInstance();
    p->setDisplayValue(static_cast<U8>(p->getDisplayValue() & ~DISPLAY_VALUE_FILE));
}

void ENABLE_FILE_OUTPUT() {
    CtPrint *p = CtPrint::getInstance();
    p->setDisplayValue(static_cast<U8>(p->getDisplayValue() | DISPLAY_VALUE_FILE));
}

Keyboard *Keyboard::getInstance() {
    static LinuxKeyboard instance;
    return &instance;
}

int LinuxKeyboard::getch() {
    // Without a terminal on standard input no prompt appears and the caller gets EOF at once.
    if (!someoneToPress())
        return EOF;
    printOutsideAnswer("Press Enter to continue\n");
    std::fflush(stdout);
    return std::getchar();
}
