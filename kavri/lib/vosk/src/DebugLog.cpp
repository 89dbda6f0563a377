#include "DebugLog.h"

#include "FileOpen.h"
#include "Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char *const kDefaultPrefix = "DUNMAR";
const char *const kDefaultPath = "/tmp/server.debug.log";
const char *const kDefaultTitle = "Debug Log";

std::recursive_mutex g_mutex;
std::string g_prefix = kDefaultPrefix;
std::string g_path = kDefaultPath;
std::string g_title = kDefaultTitle;
char g_pathBuffer[4096];
volatile bool g_enabled = false;
volatile bool g_envPending = true;
FILE *g_stream = nullptr;
volatile uint8_t g_levels[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

const char *const kCodeText[] = {
    "No error.",
    "General failure.",
    "Invalid parameter.",
    "Invalid data format.",
    "Request is not supported.",
    "Driver is not installed.",
    "Server name is invalid.",
    "Can't connect to remote server.",
    "Access denied.",
    "Must use certificate credentials.",
    "Must use Smart Card credentials.",
    "Not connected.",
    "HTTP server returned error status.",
    "I/O error.",
    "Missing parameter.",
    "Conflicting options were specified.",
    "Invalid data.",
    "Invalid size.",
    "Buffer too small.",
    "Invalid algorithm.",
    "Invalid operation.",
    "Incorrect GCM tag.",
    "Incorrect signature.",
    "Incorrect password.",
    "Public and private keys doesn't match.",
    "Self-signed certificates can't be validated.",
    "Default certificates can't be validated.",
    "Can't validate certificate CA chain.",
    "Certificate has expired.",
    "Certificate has been revoked.",
    "Operation timed out.",
    "Canceled by user.",
    "Private key isn't available.",
    "Not found.",
    "End of file.",
    "Exception Caught.",
    "EncryptDecrypt Method Failed.",
    "AppId Not Found In Blob",
    "TPM NV_Define API Failed.",
    "TPM NV_Write API Failed.",
    "TPM GetCapability API Failed.",
    "Type Casting Failed",
    "Parse NV Blob Failed",
    "TPM No Free NV Slot left between NV_BEGIN and NV_END.",
    "TPM System IAK ReadPublic API Failed.",
    "TPM Sign API Failed.",
    "Encode to Base 64 failed.",
    "No free slot in Blob.",
    "TPM NV_READ API Failed.",
    "TPM HASH API Failed.",
    "VNIC Connect Failure, Enable VNIC and restart Server.",
    "Init Blob creation Failed.",
    "TPM Connect API Failed.",
    "AppId Present in TPM",
    "AppId Present in ZUV",
    "AppId already Registered",
    "Invalid Vital File Path.",
    "Vital File Read Failed.",
    "Vital File Write Failed.",
    "Vital File Open Failed.",
    "User with Insufficient Privileges.",
};

void readEnvironmentLocked() {
    if (!g_envPending)
        return;
    g_envPending = false;
    const std::string logVar = g_prefix + "DEBUGLOG";
    const char *log = std::getenv(logVar.c_str());
    if (log) {
        if (!strcasecmp(log, "none") || !strcasecmp(log, "nul") || !strcasecmp(log, "null") ||
            !strcasecmp(kavri::platform::hostForm(log).c_str(), "/dev/null")) {
            g_enabled = false;
            g_path.clear();
        } else {
            g_path = log;
        }
    }
    std::snprintf(g_pathBuffer, sizeof g_pathBuffer, "%s", g_path.c_str());
    const std::string levelVar = g_prefix + "DEBUGLEVEL";
    const char *lv = std::getenv(levelVar.c_str());
    int level = 15;
    if (lv) {
        if (std::isdigit((unsigned char)lv[0])) {
            level = (int)(std::strtoul(lv, nullptr, 10) & 0x0F);
        } else if (lv[0] && !lv[1]) {
            switch (std::toupper((unsigned char)lv[0])) {
            case 'E':
                level = 2;
                break;
            case 'W':
                level = 4;
                break;
            case 'T':
                level = 6;
                break;
            case 'I':
                level = 8;
                break;
            case 'S':
                level = 10;
                break;
            default:
                level = 15;
                break;
            }
        }
    }
    for (auto &l : g_levels)
        l = (uint8_t)level;
}

// Opens the log for appending without following a link at its name; a new
// file is readable by root only.
FILE *openLog(const std::string &path) {
    const std::string real = kavri::platform::hostPath(path);
    int fd = kavri::platform::openOutputFile(real, 0600, true);
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, "a");
    if (!f)
        ::close(fd);
    return f;
}

void writeLine(const char *text) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_stream && !g_path.empty()) {
        g_stream = openLog(g_path);
        if (!g_stream) {
            std::fprintf(stderr, "Failed to open log file: %s\n", g_path.c_str());
            g_path.clear();
        } else {
            const char *dashes = "-------------------------------------------------------------------------------";
            time_t now = time(nullptr);
            char ct[64];
            ctime_r(&now, ct);
            std::fprintf(g_stream, "%s\n\n\t\t%s - Libqarnsrv Version 3.2.0\n\n\t\t%s\n%s\n\n", dashes, g_title.c_str(),
                         ct, dashes);
        }
    }
    if (!g_stream)
        return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    gmtime_r(&tv.tv_sec, &tmv);
    std::fprintf(g_stream, "%04d/%02d/%02d %02d:%02d:%02d.%03d %s", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                 tmv.tm_hour, tmv.tm_min, tmv.tm_sec, (int)(tv.tv_usec / 1000), text);
    std::fflush(g_stream);
}

} // namespace

void DebugLogReset() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_envPending)
        return;
    if (g_stream) {
        std::fputs("\n", g_stream);
        std::fclose(g_stream);
        g_stream = nullptr;
    }
    g_envPending = true;
    g_prefix = kDefaultPrefix;
    g_path = kDefaultPath;
    g_title = kDefaultTitle;
    g_enabled = false;
}

void DebugLogInit(const char *prefix, const char *path, const char *title) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DebugLogReset();
    g_enabled = true;
    if (prefix)
        g_prefix = prefix;
    if (path)
        g_path = path;
    if (title)
        g_title = title;
    DebugLogReadEnvironment();
}

void DebugLogReadEnvironment() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    readEnvironmentLocked();
}

void DebugLogRefresh() {
    if (g_envPending)
        DebugLogReadEnvironment();
}

bool IsDebugLevelEnabled(uint32_t selector) {
    DebugLogRefresh();
    return g_enabled && (selector & 0x0F) <= g_levels[(selector >> 8) & 0x3F];
}

int DebugLogSetLevel(int selector, int level) {
    if (selector == -1) {
        for (auto &l : g_levels)
            l = (uint8_t)(level & 0x0F);
        return 0;
    }
    const int module = (selector >> 8) & 0x3F;
    const int previous = g_levels[module];
    g_levels[module] = (uint8_t)(level & 0x0F);
    return previous;
}

void DebugPrintV(const char *format, va_list args) {
    if (!g_enabled)
        return;
    char line[1024];
    size_t used = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (g_prefix != kDefaultPrefix && g_path == kDefaultPath)
            used = (size_t)std::snprintf(line, 1023, "<%s> ", g_prefix.c_str());
    }
    if (used > 1022)
        used = 1022;
    std::vsnprintf(line + used, 1023 - used, format, args);
    line[1022] = '\0';
    writeLine(line);
}

void DebugPrint(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    DebugPrintV(format, ap);
    va_end(ap);
}

void DebugHexDump(const void *data, size_t length) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t off = 0; off < length; off += 16) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "%04X: ", (unsigned)off);
        for (size_t i = 0; i < 16; ++i) {
            if (off + i < length)
                n += std::snprintf(line + n, sizeof line - (size_t)n, "%c%02X", i == 8 ? '-' : ' ', p[off + i]);
            else
                n += std::snprintf(line + n, sizeof line - (size_t)n, "   ");
        }
        n += std::snprintf(line + n, sizeof line - (size_t)n, "  ");
        for (size_t i = 0; i < 16; ++i) {
            char c = ' ';
            if (off + i < length)
                c = std::isprint(p[off + i]) ? (char)p[off + i] : '.';
            line[n++] = c;
        }
        line[n] = '\0';
        DebugPrint("%s\n", line);
    }
}

const char *GetResultCodeText(int code) {
    if (code > 0 || code < -60)
        return "UNKNOWN";
    return kCodeText[-code];
}

namespace qarnsrv {

void *Malloc(size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *Calloc(size_t count, size_t size) {
    void *p = std::calloc(count ? count : 1, size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *Realloc(void *pointer, size_t size) {
    void *p = std::realloc(pointer, size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void Free(void *pointer) { std::free(pointer); }

int RunOnce(pthread_once_t *control, void (*function)()) { return pthread_once(control, function); }

} // namespace qarnsrv
