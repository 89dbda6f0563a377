/*
 * Declares the loggers and the free functions that the rest of the program calls to write to them.
 * Logger keeps the level and the name tables, while FileLogger adds the file name, the open mode
 * and the actual write. The functions decide by their option whether a record is passed on to one
 * of the two global FileLogger objects, so calling writeLog on those directly bypasses the option
 * but not the level.
 */
#pragma once
// Message-id logs: the trace log "./CtDbg.log" and the application log
// "./CmdTool.log", each rolled over to a ".1" copy at 512 KiB.
#include <string>

#include "TolvTypes.h"

class TollanLog {
public:
    static TollanLog *getInstance();
    virtual ~TollanLog() {}
    const char *getModuleName(U8 moduleId) const;
    const char *getLevelName(U8 logLevel) const;

private:
    TollanLog() {}
    static const char *const logModuleName_[8];
    static const char *const logLevelName_[5];
};

class Logger {
public:
    virtual void writeLog(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel,
                          const std::string &message) = 0;
    virtual ~Logger() {}
    void setLogLevel(U8 logLevel) { logLevel_ = logLevel; }
    U8 getLogLevel() const { return logLevel_; }

protected:
    Logger(U8 moduleId, U8 logLevel)
        : moduleId_(moduleId), logLevel_(logLevel), tollanLogPtr_(TollanLog::getInstance()) {}
    U8 moduleId_;
    // Lowest level that is written: with 2 here, a record at level 2 passes and one at level 1 is
    // dropped.
    U8 logLevel_;
    // Points to the singleton and is not owned.
    TollanLog *tollanLogPtr_;
};

enum { FILE_APPEND = 0, FILE_OVERWRITE = 1 };
// NO_LOG has to stay the highest value, because the option setters turn anything above it into
// NO_LOG.
enum { LOG_TO_FILE = 0, NEW_LOG = 1, NO_LOG = 2 };

class FileLogger : public Logger {
public:
    static const long MAX_LOG_FILE_SIZE = 524288;

    FileLogger(const std::string &logFileName, U8 moduleId, U8 logLevel);
    ~FileLogger() override {}
    void writeLog(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, const std::string &message) override;
    void setLogFileName(const std::string &logFileName) { logFileName_ = logFileName; }
    const std::string &getLogFileName() const { return logFileName_; }
    void setLogFileMode(int mode) { mode_ = mode; }
    int getLogFileMode() const { return mode_; }
    long getFileSize() const;

private:
    std::string logFileName_;
    int mode_;
};

// The loggers copied these names when they were built, so assigning to the strings does not move a
// log; CTAPPLOG_SET_FILE_NAME updates both.
extern std::string CT_LOG_FILE_NAME_;
extern std::string CT_APP_LOG_FILE_NAME_;
extern FileLogger fileLogger;
extern FileLogger appFileLogger_;

// Trace log.
void CTLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, U16 debugLogId, ...);
void CTLOG_SET_LEVEL(U8 logLevel);
void CTLOG_SET_OPTION(U8 logOption);
U8 CTLOG_GET_OPTION();
const std::string &GET_DEBUG_STRING(U16 debugStringId);

// Application log: by id, as finished text, and the format-text form (which
// writes nothing).
void CTAPPLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, U16 appLogId, ...);
void CTAPPLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, std::string logMsg);
void CTAPPLOG(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, const char *logMsgPtr, ...);
void CTAPPLOG_AND_PRINT(const char *fileName, int lineNumber, U8 moduleId, U8 logLevel, const std::string &logMsg);
void CTAPPLOG_SET_OPTION(U32 logOption);
void CTAPPLOG_SET_FILE_NAME(const std::string &logFileName);
const std::string &GET_APPLOG_DEBUG_STRING(U16 debugStringId);

void CT_PRINT(const std::string &printString);
