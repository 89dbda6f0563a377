// The IT library's own debug log: settings from "parvelconfit.ini", one line
// per message appended to "parveldebugit.txt", rotation by size.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>

#include "FileIO/FileIO.h"
#include "KlvSeams.h"
#include "LogFile.h"
#include "PosixSupport.h"
#include "UserFile.h"
#include "zvit.h"

namespace parvelit {

extern U8 gMaxManPage;

namespace {

struct DeviceIdNode {
    U16 id;
    DeviceIdNode *next;
};

struct CZVDebug {
    FileHandle *file;
    pthread_mutex_t mutex;
    bool mutexReady;
    U8 level;
    U8 append;
    U8 fwDownloadTimeout;
    U16 fwDownloadSize;
    U32 level2Mask;
    U8 disable;
    U32 scsiCmdFilter;
    U32 rotateSize;
    U32 eidListCbInterval;
    char debugDir[1024];
    char logPath[1024];
    char timeText[128];
    U16 i2cMaxWrite, i2cMaxRead, i2cMaxReadWrite;
    U16 i2cRetryCount;
    U8 scsiRetryCount;
    U16 i2cDelayPacket, i2cDelayConfig, i2cDelayDrive;
    U16 i2cFwEventsPoll;
    U16 i2cBmcAddress;
    char i2cDriverName[1024];
    U32 deviceIdCount;
    DeviceIdNode *deviceIds;
    U8 scsiInqRetryCount;
};

CZVDebug gZVDebugIT;

const char *const kLogName = "parveldebugit.txt";

using kelvra::access::copyText;

void CZVDebug_ctor(CZVDebug *d) {
    d->file = nullptr;
    d->level = 0;
    d->append = 1;
    d->debugDir[0] = d->logPath[0] = d->timeText[0] = 0;
}

void CZVDebug_FormatCurrentTime(CZVDebug *d) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm tmv;
    localtime_r(&now, &tmv);
    char classic[32];
    asctime_r(&tmv, classic); // "Www Mmm dd hh:mm:ss yyyy\n"
    char year[8];
    std::snprintf(year, sizeof year, "%.4s", classic + 20);
    std::snprintf(d->timeText, sizeof d->timeText, "%.19s.%03hu %s ", classic,
                  static_cast<unsigned short>(tv.tv_usec / 1000), year);
}

// Renames path.(k-1) to path.k from count down to 2, then path to path.1.
U32 RotateLog(const char *path, U32 count) {
    if (!path || count < 1 || count > 99)
        return 1;
    std::string base(path);
    for (U32 k = count; k >= 2; --k) {
        std::string from = base + "." + std::to_string(k - 1);
        struct stat st;
        if (lstat(from.c_str(), &st) != 0)
            continue;
        if (k == count) {
            if (unlink(from.c_str()) != 0)
                DebugLog(8, "%s: Error removing %s, status: 0x%x", __func__, from.c_str(), errno);
        } else {
            std::string to = base + "." + std::to_string(k);
            if (rename(from.c_str(), to.c_str()) != 0)
                DebugLog(8, "%s: Error renaming %s, status: 0x%x", __func__, from.c_str(), errno);
        }
    }
    std::string first = base + ".1";
    return rename(path, first.c_str()) == 0 ? 0 : 2;
}

// Appended in place, never through a link or into anything but a regular file.
FileHandle *openLog(const char *path) { return openPrivateAppend(path); }

U32 CZVDebug_Open(CZVDebug *d) {
    FileIO *io = FileIO::getInstance();
    if (!d->file) {
        d->file = openLog(d->logPath);
        if (!d->file)
            return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    U32 limit = d->rotateSize * 1024u;
    if (d->rotateSize == 0)
        limit = d->level == 0 ? 500u : 104857600u;
    io->fseek(d->file, 0, FileIO::FILE_IO_SEEK_END);
    long size = io->ftell(d->file);
    if (size > 0 && static_cast<unsigned long long>(size) > limit) {
        io->fclose(d->file);
        d->file = nullptr;
        RotateLog(d->logPath, d->level == 0 ? 1 : 8);
        d->file = openLog(d->logPath);
        if (!d->file)
            return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return 0;
}

void CZVDebug_Close(CZVDebug *d) {
    if (d->file) {
        FileIO::getInstance()->fclose(d->file);
        d->file = nullptr;
    }
}

U32 writeLocked(CZVDebug *d, const char *text, const char *title, const U8 *data, U32 length) {
    kelvra::access::NoCancel hold;
    if (hold.status() != 0)
        return static_cast<U32>(hold.status());
    if (!d->mutexReady)
        return 0;
    if (pthread_mutex_lock(&d->mutex) != 0)
        return ZV_ERR_MUTEX_ACQUIRE_FAILED;
    if (CZVDebug_Open(d) == 0) {
        CZVDebug_FormatCurrentTime(d);
        unsigned long tid = static_cast<unsigned long>(syscall(SYS_gettid));
        FileIO *io = FileIO::getInstance();
        if (title) {
            io->fprintf(d->file, "\n%30s: %lu: %s: Length: %d\n", d->timeText, tid, title, static_cast<int>(length));
            for (U32 i = 0; i < length; ++i) {
                if (i % 16 == 0)
                    io->fprintf(d->file, "\n%.4X : ", i);
                io->fprintf(d->file, "%.2X ", data[i]);
            }
            io->fprintf(d->file, "\n\n");
        } else {
            io->fprintf(d->file, "%30s: %lu: %s\n", d->timeText, tid, text);
        }
        CZVDebug_Close(d);
    }
    return pthread_mutex_unlock(&d->mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_RELEASE_FAILED);
}

bool passes(const CZVDebug *d, U32 m) {
    if (d->disable)
        return false;
    switch (d->level) {
    case 0:
        return m != 1 && m != 2 && m != 16;
    case 1:
        return m == 1;
    default:
        return (m & d->level2Mask) == 0;
    }
}

// Unsigned in any base; ULONG_MAX marks an unreadable value.
unsigned long anyBase(const char *v) {
    errno = 0;
    unsigned long n = std::strtoul(v, nullptr, 0);
    return errno == ERANGE ? ULONG_MAX : n;
}

long decimal(const char *v) { return std::strtol(v, nullptr, 10); }

void writeU16(U8 *p, U16 v) {
    p[0] = static_cast<U8>(v);
    p[1] = static_cast<U8>(v >> 8);
}

// One ini line "KEY=value ..."; the parameter block is updated in place.
void applyKey(CZVDebug *d, const char *key, char *rest, U8 *params) {
    const char *delims = " \r\n";
    char *save = nullptr;
    char *v = strtok_r(rest, delims, &save);
    auto is = [&](const char *k) { return std::strcmp(key, k) == 0; };
    if (is("ENCLOSUREPOLLING")) {
        unsigned long n = v ? anyBase(v) : ULONG_MAX;
        if (v && n == ULONG_MAX)
            DebugLog(8, "%s: Invalid ENCLOSUREPOLLING: %s", __func__, v);
        U16 poll = n == ULONG_MAX ? 300 : static_cast<U16>(n);
        if (poll >= 1 && poll <= 9)
            poll = 10;
        writeU16(params + 2085, poll);
        return;
    }
    if (is("UPLOADSIZE")) {
        unsigned long n = v ? anyBase(v) : ULONG_MAX;
        if (v && n == ULONG_MAX)
            DebugLog(8, "%s: Invalid UPLOADSIZE: %s", __func__, v);
        writeU16(params + 2087, n == ULONG_MAX ? 0 : static_cast<U16>(n));
        return;
    }
    if (!v)
        return;
    if (is("DEBUGLEVEL")) {
        U8 l = static_cast<U8>(anyBase(v));
        d->level = l > 2 ? 0 : l;
    } else if (is("DEBUGLEVEL2MASK")) {
        d->level2Mask = static_cast<U32>(anyBase(v));
    } else if (is("SCSICOMMANDFILTER")) {
        d->scsiCmdFilter = static_cast<U32>(anyBase(v));
    } else if (is("OVERWRITE")) {
        d->append = static_cast<U8>(anyBase(v)) == 1 ? 0 : 1;
    } else if (is("SIMULATION")) {
    } else if (is("DEBUGDIR")) {
        copyText(d->debugDir, sizeof d->debugDir, v);
    } else if (is("LIBPATH")) {
        copyText(gZVSystemIT.libPath, sizeof gZVSystemIT.libPath, v);
    } else if (is("MAXDRVRBUFSIZE")) {
        unsigned long n = anyBase(v);
        writeU16(params + 2057, n == ULONG_MAX ? 0 : static_cast<U16>(n));
    } else if (is("VENDORID")) {
        unsigned long n = anyBase(v);
        if (n == ULONG_MAX)
            DebugLog(8, "%s: Invalid VendorID: %s", __func__, v);
        writeU16(params + 2059, n == ULONG_MAX ? 0x1000 : static_cast<U16>(n));
    } else if (is("DEVICEIDS")) {
        d->deviceIdCount = 0;
        for (char *t = v; t; t = strtok_r(nullptr, delims, &save)) {
            unsigned long n = anyBase(t);
            if (n == 0xFFFFFFFFul || n == ULONG_MAX) {
                DebugLog(4, "%s Invalid DeviceID:\"%s\"\n", __func__, t);
                break;
            }
            DeviceIdNode *node = new (std::nothrow) DeviceIdNode{static_cast<U16>(n), nullptr};
            if (!node)
                break;
            DeviceIdNode **tail = &d->deviceIds;
            while (*tail)
                tail = &(*tail)->next;
            *tail = node;
            ++d->deviceIdCount;
        }
        DebugLog(2, "%s Found %d device ids\n", __func__, static_cast<int>(d->deviceIdCount));
    } else if (is("I2CMAXWRITESIZE")) {
        d->i2cMaxWrite = static_cast<U16>(decimal(v));
    } else if (is("I2CMAXREADSIZE")) {
        d->i2cMaxRead = static_cast<U16>(decimal(v));
    } else if (is("I2CMAXREADWRITESIZE")) {
        d->i2cMaxReadWrite = static_cast<U16>(decimal(v));
    } else if (is("I2C_DRIVER_NAME")) {
        copyText(d->i2cDriverName, sizeof d->i2cDriverName, v);
    } else if (is("I2CBMCI2CADDRESS")) {
        d->i2cBmcAddress = static_cast<U16>(decimal(v));
    } else if (is("I2C_RETRY_COUNT")) {
        d->i2cRetryCount = static_cast<U16>(decimal(v));
    } else if (is("SCSI_COMMAND_RETRY_COUNT")) {
        d->scsiRetryCount = static_cast<U8>(decimal(v));
    } else if (is("ROTATELOGSIZE")) {
        d->rotateSize = static_cast<U32>(decimal(v));
    } else if (is("I2C_DELAY_BTWN_PACKET")) {
        d->i2cDelayPacket = static_cast<U16>(decimal(v));
    } else if (is("I2C_DELAY_FOR_CONFIG")) {
        d->i2cDelayConfig = static_cast<U16>(decimal(v));
    } else if (is("I2C_DELAY_FOR_DRIVE")) {
        d->i2cDelayDrive = static_cast<U16>(decimal(v));
    } else if (is("I2C_FW_EVENTS_POLL_INTERVAL")) {
        d->i2cFwEventsPoll = static_cast<U16>(decimal(v));
    } else if (is("FWDOWNLOADSIZE")) {
        d->fwDownloadSize = static_cast<U16>(decimal(v));
    } else if (is("FWDOWNLOADTIMEOUT")) {
        d->fwDownloadTimeout = static_cast<U8>(decimal(v));
    } else if (is("MAXMANPAGECOUNT")) {
        U8 n = static_cast<U8>(decimal(v));
        gMaxManPage = n > 64 ? 64 : n;
    } else if (is("DISABLELOG")) {
        d->disable = static_cast<U8>(decimal(v));
    } else if (is("EIDLISTCALLBACKINTERVAL")) {
        d->eidListCbInterval = static_cast<U32>(decimal(v));
    } else if (is("SCSI_INQ_COMMAND_RETRY_COUNT")) {
        d->scsiInqRetryCount = static_cast<U8>(decimal(v));
    }
}

// "parvelconfit.ini" in the working directory, else in the fixed log folder;
// a link is followed, anything but a regular file is passed over.
bool openIni(InputFile &ini) {
    char name[1024];
    GetDebugFileName(name, sizeof name, 1);
    const char *base = std::strrchr(name, '/');
    return ini.open(base ? base + 1 : name, InputFile::kNoLimit, true) ||
           ini.open(kelvra::seams::hostPath(name), InputFile::kNoLimit, true);
}

} // namespace

U8 gMaxManPage = 11;

U32 DebugInit() {
    CZVDebug *d = &gZVDebugIT;
    CZVDebug_ctor(d);
    d->fwDownloadTimeout = 10;
    d->fwDownloadSize = 512;
    d->level2Mask = 0;
    d->disable = 0;
    d->scsiCmdFilter = 0;
    d->rotateSize = 0;
    d->eidListCbInterval = 30;
    d->i2cMaxWrite = d->i2cMaxRead = d->i2cMaxReadWrite = 0;
    d->i2cRetryCount = 5;
    d->scsiRetryCount = 20;
    d->i2cDelayPacket = 25;
    d->i2cDelayConfig = 25;
    d->i2cDelayDrive = 250;
    d->i2cFwEventsPoll = 10;
    d->i2cBmcAddress = 6;
    d->i2cDriverName[0] = 0;
    d->deviceIdCount = 0;
    d->deviceIds = nullptr;
    d->scsiInqRetryCount = 0;
    U32 rc = ZVInitMutex(&d->mutex);
    d->mutexReady = rc == 0;
    return rc;
}

void CZVDebug_ReadIniFile() {
    CZVDebug *d = &gZVDebugIT;
    d->level = 0;
    d->append = 1;
    InputFile file;
    FILE *ini = openIni(file) ? file.stream() : nullptr;
    char dir[1024];
    GetDebugFileName(dir, sizeof dir, 0);
    if (!ini) {
        if (CZVDebug_SetDebugFileName(dir) != 0)
            d->disable = 1;
        return;
    }
    // Initialisation runs alone: the block is written in place.
    U8 *params = gZVSystemIT.libParam;
    char line[100];
    bool dirGiven = false;
    while (std::fgets(line, sizeof line, ini)) {
        if (line[0] == '#')
            continue;
        size_t len = std::strspn(line, "=");
        if (len > 0 && (line[len] == 0 || line[len] == '\n' || line[len] == '\r'))
            break;
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = 0;
        if (std::strcmp(line, "DEBUGDIR") == 0)
            dirGiven = true;
        applyKey(d, line, eq + 1, params);
    }
    file.close();
    if (d->disable != 1 && !dirGiven)
        copyText(d->debugDir, sizeof d->debugDir, dir);
    char wanted[1024];
    copyText(wanted, sizeof wanted, d->debugDir);
    if (CZVDebug_SetDebugFileName(wanted) != 0) {
        d->disable = 1;
    } else if (d->disable != 1 && d->append == 0) {
        unlink(d->logPath);
    }
}

// Any folder that exists: an absolute one is placed under the root prefix, a
// relative one is the working directory's, taken where it is when set. A log
// path that would not fit is refused, never cut.
U32 CZVDebug_SetDebugFileName(const char *directory) {
    CZVDebug *d = &gZVDebugIT;
    if (!directory || !directory[0])
        return ZV_ERR_INVALID_PARAMETER;
    std::string real;
    if (directory[0] == '/') {
        real = kelvra::seams::hostPath(directory);
    } else {
        char here[1024];
        if (!getcwd(here, sizeof here))
            return ZV_ERR_INVALID_PARAMETER;
        real = std::string(here) + "/" + directory;
    }
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ZV_ERR_INVALID_PARAMETER;
    const size_t n = real.size();
    const char *slash = real[n - 1] == '/' ? "" : "/";
    const int len = std::snprintf(nullptr, 0, "%s%s%s", real.c_str(), slash, kLogName);
    if (len < 0 || static_cast<size_t>(len) >= sizeof d->logPath)
        return ZV_ERR_INVALID_PARAMETER;
    copyText(d->debugDir, sizeof d->debugDir, directory);
    std::snprintf(d->logPath, sizeof d->logPath, "%s%s%s", real.c_str(), slash, kLogName);
    return 0;
}

void CZVDebug_CleanUp() {
    CZVDebug *d = &gZVDebugIT;
    d->file = nullptr;
    if (d->mutexReady) {
        d->mutexReady = false;
        pthread_mutex_destroy(&d->mutex);
    }
    while (d->deviceIds) {
        DeviceIdNode *n = d->deviceIds->next;
        delete d->deviceIds;
        d->deviceIds = n;
    }
    d->logPath[0] = 0;
}

CZVDebugSettingsLock::CZVDebugSettingsLock()
    : held_(gZVDebugIT.mutexReady && pthread_mutex_lock(&gZVDebugIT.mutex) == 0) {}

CZVDebugSettingsLock::~CZVDebugSettingsLock() {
    if (held_)
        pthread_mutex_unlock(&gZVDebugIT.mutex);
}

void DebugLog(U32 level, const char *format, ...) {
    CZVDebug *d = &gZVDebugIT;
    CZVDebugSettingsLock settings;
    if (!passes(d, level) || !d->logPath[0])
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    size_t n = std::strlen(text);
    while (n && text[n - 1] == '\n')
        text[--n] = 0;
    writeLocked(d, text, nullptr, nullptr, 0);
}

void DebugHexDump(U32 level, const char *title, const void *data, U32 length) {
    CZVDebug *d = &gZVDebugIT;
    CZVDebugSettingsLock settings;
    if (d->disable == 1 || d->level != 2 || (level & d->level2Mask) || !d->logPath[0] || !data)
        return;
    writeLocked(d, nullptr, title ? title : "", static_cast<const U8 *>(data), length);
}

U8 CZVDebug_GetLevel() { return gZVDebugIT.level; }
int CZVDebug_IsAppend() { return gZVDebugIT.append; }
const char *CZVDebug_GetDebugDirPath() { return gZVDebugIT.debugDir; }
U8 CZVDebug_GetDisableLogVal() { return gZVDebugIT.disable; }
void CZVDebug_SetDisableLogVal(U8 value) { gZVDebugIT.disable = value; }
U8 Debug_GetSCSIRetryCount() { return gZVDebugIT.scsiRetryCount; }
U8 Debug_GetSCSIInqRetryCount() { return gZVDebugIT.scsiInqRetryCount; }
U8 Debug_GetFwDownloadTimeout() { return gZVDebugIT.fwDownloadTimeout; }

U32 CZVDebug_SetLevel(U8 level) {
    if (level > 2)
        return ZV_ERR_INVALID_PARAMETER;
    gZVDebugIT.level = level;
    return 0;
}

U32 CZVDebug_SetAppend(U8 overwrite) {
    if (overwrite > 1)
        return ZV_ERR_INVALID_PARAMETER;
    gZVDebugIT.append = overwrite ? 0 : 1;
    return 0;
}

} // namespace parvelit
