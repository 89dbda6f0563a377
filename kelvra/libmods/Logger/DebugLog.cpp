#include "DebugLog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "FileIO/FileIO.h"
#include "UserFile.h"

namespace {
const U32 kDefaultRotateSize = 3145728;
const U32 kDefaultRotateCount = 3;
const long long kMaxRotateKiB = 4194303; // the byte count stays within 32 bits
const long long kMaxRotateCount = 1000;
} // namespace

debug_log_level_t _logLevel = EVERYTHING;
std::string _logFileName = "kelvra.log";
std::string _confFileName = "kelvraconf.ini";
U32 _logRotateSize = kDefaultRotateSize;
U32 _logRotateCnt = kDefaultRotateCount;

char *DebugFileLogger::ptrBuffer = nullptr;
DebugFileLogger *DebugFileLogger::instance = nullptr;

namespace {
const size_t kNameMax = 49;
const size_t kLineMax = 2047;

// The configuration file is looked for in the working folder only.
bool isPlainName(const std::string &name) {
    return !name.empty() && name.size() <= kNameMax && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

// The configuration is honoured only from a regular file owned by the caller
// or root that others cannot change.
FILE *openTrustedConfig(const std::string &name) {
    if (!isPlainName(name))
        return nullptr;
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
              (st.st_mode & S_IWOTH) == 0 && ((st.st_mode & S_IWGRP) == 0 || st.st_gid == ::getegid());
    FILE *fp = ok ? ::fdopen(fd, "r") : nullptr;
    if (fp == nullptr)
        ::close(fd);
    return fp;
}

bool pathExists(const std::string &name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

std::string numbered(const std::string &base, U32 n) { return base + "." + std::to_string(n); }

// A value read the way atoi reads it (blanks, a sign, then digits up to the
// first other character; no digits is 0), without overflow: a value too large
// for any setting stays far out of every range.
long long wholeNumber(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    const long long cap = 1000000000000LL;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < cap)
            value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}
} // namespace

DebugFileLogger *DebugFileLogger::getInstance(bool nolog) {
    if (instance == nullptr)
        instance = new DebugFileLogger(nolog);
    return instance;
}

void DebugFileLogger::destroyInstance() {
    delete instance;
    instance = nullptr;
    delete[] ptrBuffer;
    ptrBuffer = nullptr;
}

DebugFileLogger::DebugFileLogger(bool nolog)
    : headPos(0), iniFilePresent(false), onScreen(false), openLogFileHandle(nullptr) {
    allocateStorage();
    reset();
    readValues(nolog);
    // A log that cannot be opened (its folder missing, a link or no regular
    // file at the name) drops the lines; no other file takes them.
    if (_logLevel != NOLOG && !_logFileName.empty()) {
        openLogFileHandle = openPrivateAppend(_logFileName.c_str());
        if (openLogFileHandle != nullptr) {
            FileIO *io = FileIO::getInstance();
            io->fprintf(openLogFileHandle, "------------Debug log started ini=%d level=%d-----\n",
                        iniFilePresent ? 1 : 0, static_cast<int>(_logLevel));
            io->fflush(openLogFileHandle);
        }
    }
}

DebugFileLogger::~DebugFileLogger() {
    if (!iniFilePresent)
        writeToFile(std::string());
    if (openLogFileHandle != nullptr)
        FileIO::getInstance()->fclose(openLogFileHandle);
    openLogFileHandle = nullptr;
}

void DebugFileLogger::allocateStorage() {
    if (ptrBuffer == nullptr)
        ptrBuffer = new char[max_size_value];
}

// Only the first headPos bytes are ever written out, so the buffer is not cleared.
void DebugFileLogger::reset() { headPos = 0; }

void DebugFileLogger::applySetting(const std::string &key, const std::string &value) {
    // Sizes and counts outside their range give the setting its default.
    const long long number = wholeNumber(value);
    if (key == "DEBUGLEVEL") {
        // Taken as read; only a number beyond the int range is held to it.
        const long long level = number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number;
        _logLevel = static_cast<debug_log_level_t>(level);
    } else if (key == "LOGFILENAME") {
        // Any path, taken whole: the configuration comes from a trusted file.
        _logFileName = value;
    } else if (key == "ROTATELOGSIZE") {
        _logRotateSize = number >= 0 && number <= kMaxRotateKiB ? static_cast<U32>(number) * 1024u : kDefaultRotateSize;
    } else if (key == "ROTATELOGCOUNT") {
        _logRotateCnt = number >= 0 && number <= kMaxRotateCount ? static_cast<U32>(number) : kDefaultRotateCount;
    } else if (key == "SCREEN") {
        if (number != 0)
            onScreen = true;
    }
}

int DebugFileLogger::readValues(bool nolog) {
    FILE *fp = openTrustedConfig(_confFileName);
    if (fp != nullptr) {
        iniFilePresent = true;
        if (!nolog) {
            // Whole lines, however long: a comment never spills into a setting.
            char *buffer = nullptr;
            size_t capacity = 0;
            ssize_t got;
            while ((got = ::getline(&buffer, &capacity, fp)) >= 0) {
                std::string text = stripComment(std::string(buffer, static_cast<size_t>(got)));
                if (text.empty() || text == "\n")
                    continue;
                text = trim(text);
                // Key and value are the first two non-empty pieces between "=".
                std::vector<std::string> pieces;
                size_t pos = 0;
                while (pos <= text.size() && pieces.size() < 2) {
                    size_t eq = text.find('=', pos);
                    std::string piece = text.substr(pos, eq == std::string::npos ? std::string::npos : eq - pos);
                    if (!piece.empty())
                        pieces.push_back(piece);
                    if (eq == std::string::npos)
                        break;
                    pos = eq + 1;
                }
                if (pieces.size() < 2)
                    continue;
                std::string key = trim(pieces[0]);
                std::string value = trim(pieces[1]);
                if (key.empty() || value.empty())
                    continue;
                applySetting(key, value);
            }
            std::free(buffer);
        }
        std::fclose(fp);
    }
    rotateLogFiles();
    return 0;
}

// The numbered copies lie beside the log, in its own folder.
void DebugFileLogger::rotateLogFiles() {
    if (_logFileName.empty())
        return;
    struct stat st;
    if (::lstat(_logFileName.c_str(), &st) != 0)
        return;
    if (static_cast<unsigned long long>(st.st_size) < _logRotateSize)
        return;
    FileIO *io = FileIO::getInstance();
    for (U32 n = _logRotateCnt; n >= 2; --n) {
        std::string older = numbered(_logFileName, n);
        std::string newer = numbered(_logFileName, n - 1);
        if (n == _logRotateCnt && pathExists(older))
            io->remove(older.c_str());
        io->rename(newer.c_str(), older.c_str());
    }
    io->rename(_logFileName.c_str(), numbered(_logFileName, 1).c_str());
}

void DebugFileLogger::insert(const std::string &text) { insert(text.data(), text.size()); }

void DebugFileLogger::insert(const char *text, size_t length) {
    if (onScreen) {
        // Standard output carries the XML envelope and the JSON document;
        // the echo stays out of both.
        std::fwrite(text, 1, length, stderr);
        std::fputc('\n', stderr);
    }
    if (iniFilePresent) {
        writeToFile(std::string(text, length));
        return;
    }
    if (openLogFileHandle == nullptr || ptrBuffer == nullptr)
        return;
    if (headPos + length + 1 >= max_size_value)
        writeToFile(std::string());
    std::memcpy(ptrBuffer + headPos, text, length);
    headPos += static_cast<U32>(length);
    ptrBuffer[headPos++] = '\n';
}

void DebugFileLogger::writeToFile(const std::string &text) {
    if (_logLevel == NOLOG || openLogFileHandle == nullptr)
        return;
    FileIO *io = FileIO::getInstance();
    if (iniFilePresent) {
        io->fprintf(openLogFileHandle, "%s\n", text.c_str());
    } else {
        io->fwrite(ptrBuffer, 1, headPos, openLogFileHandle);
        io->fprintf(openLogFileHandle, "\n");
        reset();
    }
    io->fflush(openLogFileHandle);
}

bool DebugFileLogger::FileExists(const std::string &name) {
    // Looked at, never opened: a FIFO at the name cannot stall the run.
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

std::string DebugFileLogger::stripComment(const std::string &text) {
    size_t hash = text.find('#');
    return hash == std::string::npos ? text : text.substr(0, hash);
}

std::string DebugFileLogger::ltrim(const std::string &text) {
    size_t i = text.find_first_not_of(" \t\r\n\f\v");
    return i == std::string::npos ? std::string() : text.substr(i);
}

std::string DebugFileLogger::rtrim(const std::string &text) {
    size_t i = text.find_last_not_of(" \t\r\n\f\v");
    return i == std::string::npos ? std::string() : text.substr(0, i + 1);
}

std::string DebugFileLogger::trim(const std::string &text) { return ltrim(rtrim(text)); }

size_t DebugFileLogger::stamp(const struct timeval &tv, char *out, size_t room) {
    if (tv.tv_sec != stampSecond_) {
        time_t secs = tv.tv_sec;
        struct tm local;
        ::localtime_r(&secs, &local);
        char when[64];
        std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
        std::snprintf(stampHead_, sizeof stampHead_, "%.19s", when);
        std::snprintf(stampTail_, sizeof stampTail_, " %s : ", when + 20);
        stampSecond_ = tv.tv_sec;
    }
    // Head, ".mmm" and tail, cut to the room as snprintf cuts.
    const unsigned ms = static_cast<unsigned>(tv.tv_usec / 1000) % 1000;
    const char millis[4] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                            static_cast<char>('0' + ms % 10)};
    if (room == 0)
        return 0;
    size_t n = 0;
    auto put = [&](const char *text, size_t length) {
        const size_t take = std::min(length, room - 1 - n);
        std::memcpy(out + n, text, take);
        n += take;
    };
    put(stampHead_, std::strlen(stampHead_));
    put(millis, sizeof millis);
    put(stampTail_, std::strlen(stampTail_));
    out[n] = '\0';
    return n;
}

int DEBUG_LOG(int logType, const char *format, ...) {
    if (logType > static_cast<int>(_logLevel) || format == nullptr)
        return 0;
    // A line no logger takes is not formatted.
    DebugFileLogger *logger = DebugFileLogger::existingInstance();
    if (logger == nullptr || !logger->takesLines())
        return 0;

    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    // The stamp, ": " and the message, cut to kLineMax characters.
    char line[kLineMax + 1];
    const size_t head = logger->stamp(tv, line, sizeof line);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line + head, sizeof line - head, format, ap);
    va_end(ap);
    logger->insert(line, head + std::strlen(line + head));
    return 0;
}
