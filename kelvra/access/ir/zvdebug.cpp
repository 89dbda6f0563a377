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
#include <vector>

#include "FileIO/FileIO.h"
#include "KlvSeams.h"
#include "LogFile.h"
#include "PosixSupport.h"
#include "UserFile.h"
#include "zvir.h"

namespace parvelir {

U8 gMaxManPageCount = 11;

namespace {

const char *const kIniName = "parvelconf.ini";
const char *const kLogName = "parveldebugir-3.txt";
const char *const kLogFolder = "/var/log";
const long long kRotateAbove = 104857600;

struct CZVDebug {
    FileHandle *stream = nullptr;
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

// Appended in place, never through a link or into anything but a regular file.
FileHandle *openLog(const char *path) { return openPrivateAppend(path); }

U32 openStream(CZVDebug *d) {
    FileIO *io = FileIO::getInstance();
    d->stream = openLog(d->logPath);
    if (!d->stream)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    io->fseek(d->stream, 0, FileIO::FILE_IO_SEEK_END);
    if (io->ftell(d->stream) > kRotateAbove) {
        io->fclose(d->stream);
        RotateLog(d->logPath, 8);
        d->stream = openLog(d->logPath);
        if (!d->stream)
            return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    return 0;
}

void closeStream(CZVDebug *d) {
    if (d->stream)
        FileIO::getInstance()->fclose(d->stream);
    d->stream = nullptr;
}

// The ini file: "parvelconf.ini" in the working directory, then in the
// folder that PARVEL_INI_FILE_PATH names, then in the fixed log folder when
// neither of the first two is there; when one is there but cannot be read,
// the first two are tried once more and nothing else. A link is followed,
// anything but a regular file is refused.
bool openIni(InputFile &ini) {
    const char *env = std::getenv("PARVEL_INI_FILE_PATH");
    std::vector<std::string> first{kIniName};
    if (env)
        first.push_back(std::string(env) + "/" + kIniName);
    bool present = false;
    for (const std::string &path : first) {
        if (ini.open(path, InputFile::kNoLimit, true))
            return true;
        present = present || ini.refusal() != FileRefusal::Missing;
    }
    if (!present)
        return ini.open(kelvra::seams::hostPath(kLogFolder) + "/" + kIniName, InputFile::kNoLimit, true);
    for (const std::string &path : first) {
        if (ini.open(path, InputFile::kNoLimit, true))
            return true;
    }
    return false;
}

// The working directory as an absolute path, empty when it cannot be told.
std::string workingDirectory() {
    char here[1024];
    return getcwd(here, sizeof here) ? std::string(here) : std::string();
}

void applyKey(CZVDebug *d, const char *key, const char *value, char *dir, bool &dirGiven) {
    const unsigned long n = std::strtoul(value, nullptr, 10);
    if (std::strcmp(key, "DEBUGLEVEL") == 0) {
        d->level = static_cast<U8>(n);
        if (d->level > 2)
            d->level = 0;
    } else if (std::strcmp(key, "OVERWRITE") == 0) {
        d->append = n == 1 ? 0 : 1;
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

U32 setDebugFileName(const char *directory, bool hostFolder);

void readIniFile() {
    CZVDebug *d = &gZVDebugIR;
    d->level = 0;
    d->append = 1;
    // A path set by an earlier start of the library is not kept.
    d->debugDir[0] = d->logPath[0] = 0;
    InputFile file;
    FILE *ini = openIni(file) ? file.stream() : nullptr;
    if (!ini)
        return;
    char dir[1024] = {};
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
    file.close();
    // Without a folder of its own the log lives in the working directory.
    const std::string here = dirGiven || d->level == 0 ? std::string() : workingDirectory();
    if (setDebugFileName(dirGiven ? dir : here.c_str(), dirGiven) != 0)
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
        FileIO::getInstance()->fprintf(d->stream, "%s:%s\n", d->timeText, text);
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
        FileIO *io = FileIO::getInstance();
        io->fprintf(d->stream, "\n%s: Name: %s; Length: %d\n", d->timeText, name, static_cast<int>(length));
        const U8 *p = static_cast<const U8 *>(data);
        for (U32 i = 0; p && i < length; ++i) {
            if (i % 16 == 0)
                io->fprintf(d->stream, "\n");
            io->fprintf(d->stream, "%.2X ", p[i]);
        }
        io->fprintf(d->stream, "\n\n");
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

namespace {

// A folder that exists; a relative one is the working directory's, taken
// where it is, as the working directory is. A host folder, given absolute, is
// placed under the root prefix (a path already inside it is kept).
U32 setDebugFileName(const char *directory, bool hostFolder) {
    CZVDebug *d = &gZVDebugIR;
    if (!directory || !directory[0])
        return ZV_ERR_INVALID_PARAMETER;
    std::string path(directory), real;
    if (path[0] == '/') {
        real = hostFolder ? kelvra::seams::hostPath(path) : path;
    } else {
        const std::string here = workingDirectory();
        if (here.empty())
            return ZV_ERR_INVALID_PARAMETER;
        real = path = here + "/" + path;
    }
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ZV_ERR_INVALID_PARAMETER;
    const size_t n = real.size();
    const int len = std::snprintf(nullptr, 0, "%s%s%s", real.c_str(), real[n - 1] == '/' ? "" : "/", kLogName);
    if (len < 0 || static_cast<size_t>(len) >= sizeof d->logPath)
        return ZV_ERR_INVALID_PARAMETER;
    copyText(d->debugDir, sizeof d->debugDir, path.c_str());
    std::snprintf(d->logPath, sizeof d->logPath, "%s%s%s", real.c_str(), real[n - 1] == '/' ? "" : "/", kLogName);
    return 0;
}

} // namespace

U32 CZVDebug_SetDebugFileName(const char *directory) { return setDebugFileName(directory, true); }

} // namespace parvelir
