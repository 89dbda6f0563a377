/*
 * Turns log calls into text lines in two files, a trace log and an application log, each with its
 * own FileLogger and option. A call by id looks up its format in a string table, expands the
 * arguments and hands the text to FileLogger::writeLog. That drops records below the logger's
 * level, rolls a full file over, then opens, writes and closes the file for this one record.
 * Options and levels are shared by the whole process, so a setter affects later calls from
 * anywhere.
 */
#include "Logger.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "CmdToolDebugStrings.h"
#include "CtAppLogDebugStrings.h"
#include "CtPrint.h"
#include "XmlEncode.h"
#include "FileIO/FileIO.h"
#include "UserFile.h"

const char *const TollanLog::logModuleName_[8] = {"Tollan Monitor", "Controller Mgmt", "Tolvlib Wrapper",
                                                  "Command Tool",   "Tollan Log",      "Popup Log",
                                                  "Email Log",      "Unknown Module"};
const char *const TollanLog::logLevelName_[5] = {"Debug", "Info", "Warning", "Error", "Fatal"};

// Built on the first call, because the global loggers below fetch it from their constructors
// during static initialisation.
TollanLog *TollanLog::getInstance() {
    static TollanLog gTollanLog_;
    return &gTollanLog_;
}

const char *TollanLog::getModuleName(U8 moduleId) const {
    return moduleId < 8 ? logModuleName_[moduleId] : "Unknown Module";
}

const char *TollanLog::getLevelName(U8 logLevel) const { return logLevel < 5 ? logLevelName_[logLevel] : "Fatal"; }

FileLogger::FileLogger(const std::string &logFileName, U8 moduleId, U8 logLevel)
    : Logger(moduleId, logLevel), logFileName_(logFileName), mode_(FILE_APPEND) {}

// Gives -1 when the file cannot be examined, for instance before the first record creates it; that
// is below the limit, so writeLog then skips the rollover.
long FileLogger::getFileSize() const {
    struct stat st;
    if (::lstat(logFileName_.c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

void FileLogger::writeLog(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, const std::string &message) {
    if (logLevel < logLevel_ || message.empty())
        return;
    time_t now = std::time(nullptr);
    struct tm t;
    ::localtime_r(&now, &t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %2.2d:%2.2d:%2.2d ", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);

    FileIO *io = FileIO::getInstance();
    long size = getFileSize();
    // The size is taken before the record is added: at 524287 bytes the record still goes to this
    // file, and the next call rolls it over.
    if (size >= MAX_LOG_FILE_SIZE) {
        std::string older = logFileName_ + ".1";
        // The older copy goes first to make room for the rename; ENOENT just means there was none.
        // If it cannot be removed, or the rename fails, the full log itself is deleted, giving up
        // its records rather than letting it grow on.
        if (io->remove(older.c_str()) != 0 && errno != ENOENT)
            io->remove(logFileName_.c_str());
        else if (io->rename(logFileName_.c_str(), older.c_str()) != 0)
            io->remove(logFileName_.c_str());
    }

    FileHandle *fh = openPrivateAppend(logFileName_.c_str(), mode_ == FILE_OVERWRITE);
    if (fh == nullptr)
        return;
    io->fprintf(fh, "%s (%s)(%s) %s %d : %s\n", stamp, tollanLogPtr_->getModuleName(moduleId),
                tollanLogPtr_->getLevelName(logLevel), fileName != nullptr ? fileName : "", lineNumber,
                message.c_str());
    io->fclose(fh);
}

std::string CT_LOG_FILE_NAME_ = "./CtDbg.log";
std::string CT_APP_LOG_FILE_NAME_ = "./CmdTool.log";
// The name strings must stay defined above the loggers, whose constructors copy them: globals of
// one file are built in order. Level 0 lets all levels through.
FileLogger fileLogger(CT_LOG_FILE_NAME_, 3, 0);
FileLogger appFileLogger_(CT_APP_LOG_FILE_NAME_, 3, 0);

namespace {
U8 traceLogOption_ = LOG_TO_FILE;
U32 appLogOption_ = LOG_TO_FILE;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string formatById(const std::string &format, va_list ap) {
    char buf[1024];
    // Text beyond 1023 characters is cut off, and the result still ends in a terminator.
    std::vsnprintf(buf, sizeof buf, format.c_str(), ap);
    return buf;
}
#pragma GCC diagnostic pop
} // namespace

const std::string &GET_DEBUG_STRING(U16 debugStringId) { return CmdToolDebugStrings::getDebugString(debugStringId); }

const std::string &GET_APPLOG_DEBUG_STRING(U16 debugStringId) {
    return CtAppLogDebugStrings::getDebugString(debugStringId);
}

void CTLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, U16 debugLogId, ...) {
    // Tested before the lookup and formatting, so a suppressed record costs little.
    if (traceLogOption_ == NO_LOG || logLevel < fileLogger.getLogLevel())
        return;
    const std::string &format = GET_DEBUG_STRING(debugLogId);
    if (format.empty())
        return;
    va_list ap;
    va_start(ap, debugLogId);
    std::string text = formatById(format, ap);
    va_end(ap);
    fileLogger.writeLog(fileName, lineNumber, moduleId, logLevel, text);
}

// The cap keeps Fatal records passing: a request for 9 is stored as 4, and a level 4 record is not
// below that.
void CTLOG_SET_LEVEL(U8 logLevel) { fileLogger.setLogLevel(logLevel > 4 ? 4 : logLevel); }

void CTLOG_SET_OPTION(U8 logOption) {
    traceLogOption_ = logOption > NO_LOG ? static_cast<U8>(NO_LOG) : logOption;
    if (traceLogOption_ == NEW_LOG)
        fileLogger.setLogFileMode(FILE_OVERWRITE);
}

U8 CTLOG_GET_OPTION() { return traceLogOption_; }

void CTAPPLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, U16 appLogId, ...) {
    const std::string &format = GET_APPLOG_DEBUG_STRING(appLogId);
    if (format.empty())
        return;
    va_list ap;
    va_start(ap, appLogId);
    std::string text = formatById(format, ap);
    va_end(ap);
    CTAPPLOG(fileName, lineNumber, moduleId, logLevel, std::string(text));
}

void CTAPPLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, std::string logMsg) {
    if (appLogOption_ == NO_LOG || logLevel < appFileLogger_.getLogLevel())
        return;
    appFileLogger_.writeLog(fileName, lineNumber, moduleId, logLevel, logMsg);
}

// A string literal passed as the message binds here, not to the std::string form, which would need
// a user-defined conversion. Callers that want it logged wrap it in std::string.
void CTAPPLOG(const char *, int, U8, U8, const char *, ...) {}

void CTAPPLOG_AND_PRINT(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, const std::string &logMsg) {
    CTAPPLOG(fileName, lineNumber, moduleId, logLevel, std::string(logMsg));
    CT_PRINT(logMsg);
}

void CTAPPLOG_SET_OPTION(U32 logOption) {
    appLogOption_ = logOption > NO_LOG ? static_cast<U32>(NO_LOG) : logOption;
    if (appLogOption_ == NEW_LOG)
        appFileLogger_.setLogFileMode(FILE_OVERWRITE);
}

// The logger holds its own copy of the name, so both are set. The next record goes to the new
// file, as no file stays open between records.
void CTAPPLOG_SET_FILE_NAME(const std::string &logFileName) {
    CT_APP_LOG_FILE_NAME_ = logFileName;
    appFileLogger_.setLogFileName(logFileName);
}

void CT_PRINT(const std::string &printString) {
    CtPrint::getInstance()->print(xml_encode(printString), printString, false);
}
