// The IR library's own debug log: settings from "parvelconf.ini", one entry
// per message appended to "parveldebugir-3.txt", rotation by size.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "KlvSeams.h"
#include "LogFile.h"
#include "PosixSupport.h"
#include "zvir.h"

namespace parvelir {

U8 gMaxManPageCount = 11;

namespace {

const char *const kIniName = "parvelconf.ini";
const char *const kLogName = "parveldebugir-3.txt";
const char *const kLogFolder = "/var/log";
const long long kRotateAbove = 104857600;

struct CZVDebug {
    FILE *stream = nullptr;
    // Made once per process and never destroyed: event threads may still
    // log while the library closes. Every member has its start value, so the
    // record is a compile-time constant that no start of the program writes.
    pthread_mutex_t mutex{};
    std::atomic<bool> mutexReady{false};
    std::atomic<U8> level{0};
    U8 append = 1;
    char debugDir[1024] = {};
    char logPath[1024] = {};
    char timeText[64] = {};
};

CZVDebug gZVDebugIR;

using kelvra::access::copyText;

void formatCurrentTime(CZVDebug *d) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm tmv;
    localtime_r(&now, &tmv);
    char classic[32];
    asctime_r(&tmv, classic); // "Www Mmm dd hh:mm:ss yyyy\n"
    std::snprintf(d->timeText, sizeof d->timeText, "%.19s.%hu %s ", classic,
                  static_cast<unsigned short>(tv.tv_usec / 1000), classic + 20);
}

// Renames path.(k-1) to path.k from count down to 2, then path to path.1.
U32 RotateLog(const char *path, U32 count) {
    if (!path || !path[0] || count < 1 || count > 99)
        return 1;
    const std::string base(path);
    for (U32 k = count; k >= 2; --k) {
        const std::string from = base + "." + std::to_string(k - 1);
        struct stat st;
        if (lstat(from.c_str(), &st) != 0)
            continue;
        if (k == count)
            unlink(from.c_str());
        else
            rename(from.c_str(), (base + "." + std::to_string(k)).c_str());
    }
    return rename(path, (base + ".1").c_str()) == 0 ? 0 : 2;
}

FILE *openLog(const char *path) { return kelvra::access::openLogForAppend(path); }

U32 openStream(CZVDebug *d) {
    d->stream = openLog(d->logPath);
    if (!d->stream)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    struct stat st;
    if (fstat(fileno(d->stream), &st) == 0 && st.st_size > kRotateAbove) {
        std::fclose(d->stream);
        RotateLog(d->logPath, 8);
        d->stream = openLog(d->logPath);
        if (!d->stream)
            return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return 0;
}

void closeStream(CZVDebug *d) {
    if (d->stream)
        std::fclose(d->stream);
    d->stream = nullptr;
}

// The ini file lives only in the fixed log folder under the root prefix.
FILE *openIni() {
    const std::string path = kelvra::seams::hostPath(kLogFolder) + "/" + kIniName;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "r");
    if (!f)
        close(fd);
    return f;
}

void applyKey(CZVDebug *d, const char *key, const char *value, char *dir, bool &dirGiven) {
    const unsigned long n = std::strtoul(value, nullptr, 10);
    if (std::strcmp(key, "DEBUGLEVEL") == 0) {
        d->level = static_cast<U8>(n);
        if (d->level > 2)
            d->level = 0;
    } else if (std::strcmp(key, "OVERWRITE") == 0) {
        d->append = std::strcmp(value, "1") == 0 ? 0 : 1;
    } else if (std::strcmp(key, "DEBUGDIR") == 0) {
        copyText(dir, 1024, value);
        dirGiven = true;
    } else if (std::strcmp(key, "SCSI_COMMAND_RETRY_COUNT") == 0) {
        gZVSystemIR.scsiRetryCount = static_cast<U8>(n);
    } else if (std::strcmp(key, "LIBPATH") == 0) {
        copyText(gZVSystemIR.libPath, sizeof gZVSystemIR.libPath, value);
    } else if (std::strcmp(key, "MAXMANPAGECOUNT") == 0) {
        const U8 low = static_cast<U8>(n);
        gMaxManPageCount = low > 64 ? 64 : low;
    }
}

void readIniFile() {
    CZVDebug *d = &gZVDebugIR;
    d->level = 0;
    d->append = 1;
    FILE *ini = openIni();
    if (!ini)
        return;
    char dir[1024];
    copyText(dir, sizeof dir, kLogFolder);
    bool dirGiven = false;
    char line[100];
    while (std::fgets(line, sizeof line, ini)) {
        if (line[0] == '#')
            continue;
        char *key = line + std::strspn(line, "=");
        if (key != line && (*key == 0 || *key == '\n' || *key == '\r'))
            break;
        char *eq = std::strchr(key, '=');
        if (!eq)
            continue;
        *eq = 0;
        char *save = nullptr;
        char *value = strtok_r(eq + 1, " \r\n", &save);
        if (value)
            applyKey(d, key, value, dir, dirGiven);
    }
    std::fclose(ini);
    if (CZVDebug_SetDebugFileName(dir) != 0)
        d->level = 0;
    else if (d->level != 0 && d->append == 0)
        unlink(d->logPath);
}

U32 write(const char *text) {
    CZVDebug *d = &gZVDebugIR;
    if (d->level == 0 || !d->mutexReady)
        return 0;
    kelvra::access::NoCancel hold;
    if (pthread_mutex_lock(&d->mutex) != 0)
        return ZV_ERR_MUTEX_ACQUIRE_FAILED;
    if (openStream(d) == 0) {
        formatCurrentTime(d);
        std::fprintf(d->stream, "%s:%s\n", d->timeText, text);
        closeStream(d);
    }
    return pthread_mutex_unlock(&d->mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_RELEASE_FAILED);
}

} // namespace

U32 DebugLog(const char *format, ...) {
    if (gZVDebugIR.level == 0)
        return 0;
    char message[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    char line[1040];
    std::snprintf(line, sizeof line, "PARVEL IR: %s", message);
    return write(line);
}

void DebugHexDump(const char *name, const void *data, U32 length) {
    CZVDebug *d = &gZVDebugIR;
    if (d->level < 2 || !d->mutexReady)
        return;
    kelvra::access::NoCancel hold;
    if (pthread_mutex_lock(&d->mutex) != 0)
        return;
    if (openStream(d) == 0) {
        formatCurrentTime(d);
        std::fprintf(d->stream, "\n%s: Name: %s; Length: %d\n", d->timeText, name, static_cast<int>(length));
        const U8 *p = static_cast<const U8 *>(data);
        for (U32 i = 0; p && i < length; ++i) {
            if (i % 16 == 0)
                std::fputc('\n', d->stream);
            std::fprintf(d->stream, "%.2X ", p[i]);
        }
        std::fprintf(d->stream, "\n\n");
        closeStream(d);
    }
    pthread_mutex_unlock(&d->mutex);
}

U32 CZVDebug_Initialize() {
    readIniFile();
    if (gZVDebugIR.mutexReady)
        return 0;
    kelvra::access::MutexStep step;
    int rc = kelvra::access::initRecursiveMutex(&gZVDebugIR.mutex, &step);
    gZVDebugIR.mutexReady = rc == 0;
    return rc == 0 ? 0u : U32(ZV_ERR_MUTEX_INIT_FAILED);
}

void CZVDebug_CleanUp() {
    CZVDebug *d = &gZVDebugIR;
    if (!d->mutexReady)
        return;
    pthread_mutex_lock(&d->mutex);
    d->stream = nullptr;
    pthread_mutex_unlock(&d->mutex);
}

U8 CZVDebug_GetLevel() { return gZVDebugIR.level; }
int CZVDebug_IsAppend() { return gZVDebugIR.append; }

U32 CZVDebug_SetLevel(U8 level) {
    if (level > 2)
        return ZV_ERR_INVALID_PARAMETER;
    gZVDebugIR.level = level;
    return 0;
}

U32 CZVDebug_SetAppend(U8 overwrite) {
    if (overwrite > 1)
        return ZV_ERR_INVALID_PARAMETER;
    gZVDebugIR.append = overwrite ? 0 : 1;
    return 0;
}

// The directory is an absolute path, placed under the root prefix.
U32 CZVDebug_SetDebugFileName(const char *directory) {
    CZVDebug *d = &gZVDebugIR;
    if (!directory || directory[0] != '/')
        return ZV_ERR_INVALID_PARAMETER;
    const std::string real = kelvra::seams::hostPath(directory);
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ZV_ERR_INVALID_PARAMETER;
    const size_t n = real.size();
    const int len = std::snprintf(nullptr, 0, "%s%s%s", real.c_str(), real[n - 1] == '/' ? "" : "/", kLogName);
    if (len < 0 || static_cast<size_t>(len) >= sizeof d->logPath)
        return ZV_ERR_INVALID_PARAMETER;
    copyText(d->debugDir, sizeof d->debugDir, directory);
    std::snprintf(d->logPath, sizeof d->logPath, "%s%s%s", real.c_str(), real[n - 1] == '/' ? "" : "/", kLogName);
    return 0;
}

} // namespace parvelir
