#pragma once
// Message sink: screen with optional page breaks, and an output file that
// receives the collected text in pieces of up to 2047 characters.
#include <string>

#include "FileIO/FileIO.h"
#include "TolvTypes.h"

// Raised when a write to an output file fails / when collected text has to be
// written but no output file is open. Read and cleared after the command.
extern bool DriveFull;
extern bool errorCase;

enum { DISPLAY_VALUE_NONE = 0, DISPLAY_VALUE_SCREEN = 1, DISPLAY_VALUE_FILE = 2, DISPLAY_VALUE_BOTH = 3 };

class CtPrint {
public:
    static CtPrint *getInstance();

    virtual void print(const std::string &text, bool flush) = 0;
    virtual U8 getDisplayValue() { return displayValue_; }
    virtual void setDisplayValue(U8 value) { displayValue_ = value; }
    virtual U8 getPageBreakLineCount() { return pageBreakLineCount_; }
    virtual void setPageBreakLineCount(U8 count) { pageBreakLineCount_ = count; }
    virtual std::string getFileName() { return printFileName_; }
    virtual void setFileName(const std::string &name) { printFileName_ = name; }
    virtual U16 getCurLine() { return curLine_; }
    virtual void setCurLine(U16 line) { curLine_ = line; }
    virtual ~CtPrint() {}
    // The screen gets `screenText` (already encoded by the caller), the file
    // `fileText` (the same text unencoded).
    virtual void print(const std::string &screenText, const std::string &fileText, bool flush) {
        (void)fileText;
        print(screenText, flush);
    }

protected:
    CtPrint() : displayValue_(DISPLAY_VALUE_BOTH), pageBreakLineCount_(0), curLine_(0) {}

    U8 displayValue_;
    U8 pageBreakLineCount_;
    U16 curLine_;
    std::string printFileName_;
};

class OsCtPrint : public CtPrint {
public:
    static OsCtPrint *getInstance();
    void print(const std::string &text, bool flush) override;
    void print(const std::string &screenText, const std::string &fileText, bool flush) override;
    ~OsCtPrint() override;

private:
    OsCtPrint();
    // Writes `text` to the open file; false (and the file closed) on failure.
    bool writeOut(const std::string &text);

    std::string msgBuffer; // text collected for the file
    FileHandle *filePtr;
    FileIO *FileObj;
};

// With JSON output the envelope on standard output holds the answer document
// alone: every other text of the command goes to standard error, unencoded.
bool answerIsJson();
// A line shown outside the answer, straight to the console rather than
// through the sink or the writers: standard error with JSON output, else
// XML-encoded on standard output inside the envelope.
void printOutsideAnswer(const std::string &text);
// Text met before the command's output options are known (the scanner's stray
// characters): held until the next message, the next line outside the answer
// or showHeldOutsideAnswer, then shown as printOutsideAnswer shows it.
void holdOutsideAnswer(const std::string &text);
void showHeldOutsideAnswer();

// The answer's envelope on standard output. startAnswerEnvelope opens it and
// the writers' answer; finishAnswerEnvelope shows what the sink and the
// writers still hold, ends the answer and closes the envelope, once per start.
void startAnswerEnvelope();
void finishAnswerEnvelope();

// Helpers of the global output options.
void DISABLE_SCREEN_OUTPUT();
void DISABLE_FILE_OUTPUT();
void ENABLE_FILE_OUTPUT();

class Keyboard {
public:
    static Keyboard *getInstance();
    // Shows "Press Enter to continue" and reads one character.
    virtual int getch() = 0;
    virtual ~Keyboard() {}
};

class LinuxKeyboard : public Keyboard {
public:
    int getch() override;
};
