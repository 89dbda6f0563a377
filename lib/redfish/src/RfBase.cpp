#include "redfish/RfBase.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace kvrf {

namespace {
const char *const kTexts[] = {
    "No error.", "General failure.", "Invalid parameter.", "Invalid data format.", "Request is not supported.",
    "Driver is not installed.", "Server name is invalid.", "Can't connect to remote server.", "Access denied.",
    "Must use certificate credentials.", "Must use Smart Card credentials.", "Not connected.",
    "HTTP server returned error status.", "I/O error.", "Missing parameter.", "Conflicting options were specified.",
    "Invalid data.", "Invalid size.", "Buffer too small.", "Invalid algorithm.", "Invalid operation.",
    "Incorrect GCM tag.", "Incorrect signature.", "Incorrect password.", "Public and private keys doesn't match.",
    "Self-signed certificates can't be validated.", "Default certificates can't be validated.",
    "Can't validate certificate CA chain.", "Certificate has expired.", "Certificate has been revoked.",
    "Operation timed out.", "Canceled by user.", "Private key isn't available.", "Not found.", "End of file.",
    "Exception Caught.", "EncryptDecrypt Method Failed.", "AppId Not Found In Blob", "TPM NV_Define API Failed.",
    "TPM NV_Write API Failed.", "TPM GetCapability API Failed.", "Type Casting Failed", "Parse NV Blob Failed",
    "TPM No Free NV Slot left between NV_BEGIN and NV_END.", "TPM System IAK ReadPublic API Failed.",
    "TPM Sign API Failed.", "Encode to Base 64 failed.", "No free slot in Blob.", "TPM NV_READ API Failed.",
    "TPM HASH API Failed.", "VNIC Connect Failure, Enable VNIC and restart Server.", "Init Blob creation Failed.",
    "TPM Connect API Failed.", "AppId Present in TPM", "AppId Present in ZUV", "AppId already Registered",
    "Invalid Vital File Path.", "Vital File Read Failed.", "Vital File Write Failed.", "Vital File Open Failed.",
    "User with Insufficient Privileges."};

std::mutex g_mutex;
FILE *g_file = nullptr;
int g_level = 0;
bool g_on = false;
} // namespace

const char *ResultText(int code) {
    if (code > 0 || code < -60)
        return "UNKNOWN";
    return kTexts[-code];
}

void RfDebugInit(const std::string &path, int level) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    g_file = std::fopen(path.c_str(), "a");
    if (!g_file)
        std::fprintf(stderr, "Failed to open log file: %s\n", path.c_str());
    g_level = level & 15;
    g_on = g_file != nullptr;
}

void RfDebugReset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    g_file = nullptr;
    g_on = false;
}

bool RfDebugEnabled(int level) { return g_on && level <= g_level; }

void RfDebug(int level, const char *format, ...) {
    if (!RfDebugEnabled(level))
        return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, 1023, format, ap);
    va_end(ap);
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm t;
    gmtime_r(&tv.tv_sec, &t);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_file)
        return;
    std::fprintf(g_file, "%04d/%02d/%02d %02d:%02d:%02d.%03d %s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec, (int)(tv.tv_usec / 1000), line);
    std::fflush(g_file);
}

std::string LastFour(const std::string &id) { return id.size() <= 4 ? id : id.substr(id.size() - 4); }

} // namespace kvrf
