#include "DebugLog.h"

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

#include "FileIO/LibStdC/FileIOLibStdC.h"
#include "XmlEncode.h"

debug_log_level_t _logLevel = EVERYTHING;
std::string _logFileName = "kelvra.log";
std::string _confFileName = "kelvraconf.ini";
U32 _logRotateSize = 3145728;
U32 _logRotateCnt = 3;

char *DebugFileLogger::ptrBuffer = nullptr;
DebugFileLogger *DebugFileLogger::instance = nullptr;

namespace {
const size_t kNameMax = 49;
const size_t kLineMax = 2047;

// A log or configuration name must stay inside the working folder.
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
    if (_logLevel != NOLOG && isPlainName(_logFileName)) {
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
    if (key == "DEBUGLEVEL") {
        _logLevel = static_cast<debug_log_level_t>(std::atoi(value.c_str()));
    } else if (key == "LOGFILENAME") {
        // Only a plain name: the log and its rotation stay in this folder.
        if (isPlainName(value))
            _logFileName = value;
    } else if (key == "ROTATELOGSIZE") {
        _logRotateSize = static_cast<U32>(std::atoi(value.c_str())) * 1024u;
    } else if (key == "ROTATELOGCOUNT") {
        _logRotateCnt = static_cast<U32>(std::atoi(value.c_str()));
    } else if (key == "SCREEN") {
        if (std::atoi(value.c_str()) != 0)
            onScreen = true;
    }
}

int DebugFileLogger::readValues(bool nolog) {
    FILE *fp = openTrustedConfig(_confFileName);
    if (fp != nullptr) {
        iniFilePresent = true;
        if (!nolog) {
            char line[255];
            while (std::fgets(line, sizeof line, fp) != nullptr) {
                std::string text = stripComment(line);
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
        }
        std::fclose(fp);
    }
    rotateLogFiles();
    return 0;
}

void DebugFileLogger::rotateLogFiles() {
    if (!isPlainName(_logFileName))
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

void DebugFileLogger::insert(const std::string &text) {
    if (onScreen) {
        std::string shown = xml_encode(text) + "\n";
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
    if (iniFilePresent) {
        writeToFile(text);
        return;
    }
    if (openLogFileHandle == nullptr || ptrBuffer == nullptr)
        return;
    if (headPos + text.size() + 1 >= max_size_value)
        writeToFile(std::string());
    std::memcpy(ptrBuffer + headPos, text.data(), text.size());
    headPos += static_cast<U32>(text.size());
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
    FILE *fp = std::fopen(name.c_str(), "rb");
    if (fp == nullptr)
        return false;
    std::fclose(fp);
    return true;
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

int DEBUG_LOG(int logType, const char *format, ...) {
    if (logType > static_cast<int>(_logLevel) || format == nullptr)
        return 0;
    char message[kLineMax + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);

    DebugFileLogger *logger = DebugFileLogger::existingInstance();
    if (logger == nullptr)
        return 0;

    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    struct tm local;
    ::localtime_r(&secs, &local);
    char when[64];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "%.19s.%03hu %s ", when, static_cast<unsigned short>(tv.tv_usec / 1000),
                  when + 20);
    std::string line = std::string(stamp) + ": " + message;
    if (line.size() > kLineMax)
        line.resize(kLineMax);
    logger->insert(line);
    return 0;
}
