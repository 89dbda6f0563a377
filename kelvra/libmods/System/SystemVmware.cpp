/*
 * Implements the host services on dlopen, syslog, getifaddrs and uname, and the driver queries on
 * a bound function pointer. One shared SystemVmware object serves every caller, while the log
 * writer and the RAID request entry are file-wide pointers set through static methods. The RAID
 * entry must be bound before a driver query can yield data. The installed library path and sleeps
 * pass through kelvra::seams, so a test build can redirect or shorten them.
 */
#include "System.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include "CtPrint.h"
#include "KlvSeams.h"

namespace {
RaidLibCommandFn gRaidLibCommand = nullptr;

void hostSysLog(int priority, const char *ident, const char *message) {
    ::openlog(ident, LOG_PID, LOG_USER);
    ::syslog(priority, "%s", message);
    ::closelog();
}
SysLogWriterFn gSysLogWriter = hostSysLog;

// The name becomes part of a file path, so a slash or two dots in a row are refused to keep the
// result in the intended folder.
bool plainLibraryName(const std::string &name) {
    return !name.empty() && name.size() < 100 && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool trustedOwner(const struct stat &st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// The working-folder copy is used only when neither it nor the folder can be
// changed by anyone but root or the caller.
bool trustedLocalLibrary(const std::string &dir, const std::string &file) {
    struct stat d, f;
    if (::stat(dir.c_str(), &d) != 0 || !S_ISDIR(d.st_mode) || !trustedOwner(d) ||
        (d.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // lstat does not follow a symbolic link, so a link fails the regular-file test; the folder
    // above is checked with stat, which does follow links.
    if (::lstat(file.c_str(), &f) != 0 || !S_ISREG(f.st_mode) || !trustedOwner(f) ||
        (f.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return true;
}

// Request record of the RAID library: cmdType at 0, cmd at 1, ctrlId at 4,
// dataSize at 28, pData at 32; 40 bytes.
struct alignas(8) LibRequest {
    unsigned char bytes[40];
};
const size_t kDriverRecordSize = 112;
const size_t kDriverNameOffset = 40, kDriverNameSize = 20;
const size_t kDriverVersionOffset = 60, kDriverVersionSize = 32;
} // namespace

System *System::getInstance() {
    // Created on the first call and never deleted, so the pointer stays valid while other static
    // objects are destroyed at exit.
    static SystemVmware *gSysLinux = new SystemVmware();
    return gSysLinux;
}

void System::setRaidLibCommand(RaidLibCommandFn fn) { gRaidLibCommand = fn; }

// Null puts hostSysLog back, so gSysLogWriter is never null and writeLog can call it without a
// check.
void System::setSysLogWriter(SysLogWriterFn fn) { gSysLogWriter = fn != nullptr ? fn : hostSysLog; }

int System::sysLogPriority(int priority) {
    switch (priority) {
    case 0:
        return LOG_INFO;
    case 1:
        return LOG_WARNING;
    case 2:
        return LOG_CRIT;
    case 3:
    case 4:
        return LOG_EMERG;
    default:
        return LOG_WARNING;
    }
}

// Tries the installed copy first, then the one in the working folder if its checks pass, and
// returns the first handle that opens. If the local copy is passed over by the checks, the error
// from the installed path is the one printed. Every failure ends in one printed line and a null
// result.
TolvDllHandleT SystemVmware::loadLibrary(const std::string &libraryName) {
    std::string error;
    if (plainLibraryName(libraryName)) {
        std::string installed = kelvra::seams::hostPath("/opt/kelvra/lib64/lib" + libraryName + ".so");
        void *h = ::dlopen(installed.c_str(), RTLD_LAZY);
        if (h != nullptr)
            return h;
        // dlerror clears its message when read, so it is called once and the result kept.
        const char *e = ::dlerror();
        error = e != nullptr ? e : installed + ": cannot open shared object file";
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) {
            std::string dir = cwd;
            std::string local = dir + "/lib" + libraryName + ".so";
            if (trustedLocalLibrary(dir, local)) {
                void *h = ::dlopen(local.c_str(), RTLD_LAZY);
                if (h != nullptr)
                    return h;
                const char *e = ::dlerror();
                if (e != nullptr)
                    error = e;
            }
        }
    } else {
        error = "invalid library name";
    }
    // One line, outside the answer.
    std::string line = error;
    // Line breaks inside the loader's message become spaces, so the output stays a single line.
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    printOutsideAnswer(line + "\n");
    return nullptr;
}

int SystemVmware::freeLibrary(TolvDllHandleT handle) { return handle == nullptr ? -1 : ::dlclose(handle); }

TolvProcAddrT SystemVmware::getFuncAddress(TolvDllHandleT handle, const std::string &functionName) {
    if (handle == nullptr)
        return nullptr;
    return ::dlsym(handle, functionName.c_str());
}

void SystemVmware::writeLog(int priority, U32 eventId, ...) {
    (void)eventId;
    va_list ap;
    va_start(ap, eventId);
    // The text is fetched as the first argument after eventId, so a caller must always pass one; a
    // null text is logged as an empty string.
    const char *message = va_arg(ap, const char *);
    va_end(ap);
    gSysLogWriter(sysLogPriority(priority), "TZ_MONITOR", message != nullptr ? message : "");
}

// Widening before the multiplication matters: above 4294967 seconds the product no longer fits in
// 32 bits.
void SystemVmware::sysSleep(U32 timeInSeconds) { kelvra::seams::sleepMs(static_cast<long long>(timeInSeconds) * 1000); }

std::string SystemVmware::getExecutablePathName(const std::string &) { return "/usr/bin"; }

int SystemVmware::getMyIpAddress(in_addr *inAddrPtr) {
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return -1;
    bool found = false;
    for (struct ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (i->ifa_name != nullptr && std::strcmp(i->ifa_name, "lo") == 0)
            continue;
        if (inAddrPtr != nullptr)
            *inAddrPtr = reinterpret_cast<struct sockaddr_in *>(i->ifa_addr)->sin_addr;
        found = true;
        break;
    }
    ::freeifaddrs(list);
    if (!found && inAddrPtr != nullptr)
        ::inet_pton(AF_INET, "127.0.0.1", inAddrPtr);
    return 0;
}

std::string SystemVmware::getEnv(const std::string &envVarName) {
    const char *v = std::getenv(envVarName.c_str());
    return v != nullptr ? v : "";
}

U32 SystemVmware::getHostName(char *hostName) {
    struct utsname u;
    int rc = ::uname(&u);
    if (rc == 0 && hostName != nullptr)
        std::strcpy(hostName, u.nodename);
    return static_cast<U32>(rc);
}

U32 SystemVmware::getOSVersion(char *osName) {
    struct utsname u;
    int rc = ::uname(&u);
    // Each part is cut at 64 characters, so the caller's buffer needs up to 130 bytes with the
    // space and the terminator.
    if (rc == 0 && osName != nullptr)
        std::snprintf(osName, 256, "%.64s %.64s", u.sysname, u.release);
    return static_cast<U32>(rc);
}

int SystemVmware::driverQuery(char *strBuf, U32 ctrlId, bool wantName) {
    if (gRaidLibCommand == nullptr)
        return 0;
    unsigned char record[kDriverRecordSize];
    std::memset(record, 0, sizeof record);
    LibRequest req;
    std::memset(&req, 0, sizeof req);
    req.bytes[0] = 1;  // controller commands
    req.bytes[1] = 19; // driver version
    U32 id = ctrlId;
    // The record is a plain byte array, so fields go in by memcpy at their offsets instead of
    // through typed pointers.
    std::memcpy(req.bytes + 4, &id, sizeof id);
    U32 size = kDriverRecordSize;
    std::memcpy(req.bytes + 28, &size, sizeof size);
    void *data = record;
    std::memcpy(req.bytes + 32, &data, sizeof data);
    U32 rc = gRaidLibCommand(&req);
    if (rc == 0 && strBuf != nullptr) {
        size_t off = wantName ? kDriverNameOffset : kDriverVersionOffset;
        size_t len = wantName ? kDriverNameSize : kDriverVersionSize;
        // The whole field is copied and a terminator put after it, so strBuf must hold 21 bytes
        // for a name or 33 for a version. On a nonzero status the buffer is left as it was.
        std::memcpy(strBuf, record + off, len);
        strBuf[len] = '\0';
    }
    return static_cast<int>(rc);
}

int SystemVmware::getDriverVersion(char *strBuf, U32 ctrlId) { return driverQuery(strBuf, ctrlId, false); }

int SystemVmware::getDriverName(char *strBuf, U32 ctrlId) { return driverQuery(strBuf, ctrlId, true); }
