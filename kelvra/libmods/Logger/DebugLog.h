#pragma once
// Debug log "kelvra.log" in the working folder (or the path the configuration
// names), configured by "kelvraconf.ini" of the working folder.
// With the configuration file every line is written at once; without it lines
// are gathered in a 32 KiB buffer. Older logs are rotated when it starts.
#include <sys/time.h>

#include <string>

#include "FileIO/FileIO.h"
#include "TolvTypes.h"

// The configured level may lie outside the named ones: above 4 logs
// everything, below 0 nothing.
typedef enum : int { NOLOG = 0, CRITICAL = 1, WARNING = 2, INFO = 3, EVERYTHING = 4 } debug_log_level_t;

extern debug_log_level_t _logLevel;
// The log: a path, relative to the working folder unless absolute, taken
// whole. The configuration: a base name in the working folder, at most 49
// characters.
extern std::string _logFileName;
extern std::string _confFileName;
extern U32 _logRotateSize;
extern U32 _logRotateCnt;

// Logs one line when `logType` is at most the configured level; always 0.
int DEBUG_LOG(int logType, const char *format, ...) __attribute__((format(printf, 2, 3)));

class DebugFileLogger {
public:
    static const U32 max_size_value = 32768;

    static DebugFileLogger *getInstance(bool nolog = false);
    // The logger if one was created, else null.
    static DebugFileLogger *existingInstance() { return instance; }
    static void destroyInstance();

    int readValues(bool nolog);
    void rotateLogFiles();
    void insert(const std::string &text);
    void insert(const char *text, size_t length);
    // Whether a line would reach the screen or the log file.
    bool takesLines() const { return onScreen || openLogFileHandle != nullptr; }
    // Writes the stamp of a line made at `tv` with the ": " after it into
    // `out`; returns its length. The local time is worked out once a second.
    size_t stamp(const struct timeval &tv, char *out, size_t room);
    void writeToFile(const std::string &text);
    void reset();
    void allocateStorage();
    static bool FileExists(const std::string &name);
    static std::string stripComment(const std::string &text);
    static std::string ltrim(const std::string &text);
    static std::string rtrim(const std::string &text);
    static std::string trim(const std::string &text);

private:
    explicit DebugFileLogger(bool nolog);
    ~DebugFileLogger();
    void applySetting(const std::string &key, const std::string &value);

    U32 headPos;
    bool iniFilePresent;
    bool onScreen;
    FileHandle *openLogFileHandle;
    time_t stampSecond_ = -1;
    char stampHead_[24] = {0};
    char stampTail_[72] = {0};
    static char *ptrBuffer;
    static DebugFileLogger *instance;
};
