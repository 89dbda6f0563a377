// POSIX services of the IT library: recursive mutexes, sleeping, host names
// and the debug ini path.
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KlvSeams.h"
#include "PosixSupport.h"
#include "zvit.h"

namespace parvelit {

// The mutex is recursive: a thread may lock it again while holding it, and must unlock it as many
// times. step receives the call that failed, for the log.
U32 ZVInitMutex(pthread_mutex_t *mutex) {
    kelvra::access::MutexStep step = kelvra::access::MutexStep::None;
    int rc = kelvra::access::initRecursiveMutex(mutex, &step);
    if (rc == 0)
        return 0;
    DebugLog(8, "%s: %s failed!! err 0x%x", __func__, kelvra::access::mutexStepCall(step), rc);
    return ZV_ERR_MUTEX_INIT_FAILED;
}

U32 ZVAcquireMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_lock(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_ACQUIRE_FAILED);
}

// Must run on the thread that holds the lock; a recursive mutex refuses an unlock from another
// one.
U32 ZVReleaseMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_unlock(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_RELEASE_FAILED);
}

// The mutex must be unlocked and no longer in use by other threads.
U32 ZVDestroyMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_destroy(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_DESTROY_FAILED);
}

void Sleep(U32 milliseconds) { kelvra::seams::sleepMs(milliseconds); }

// Gives the event loop the signature pthread_create needs. The thread is detached, so nobody
// collects the null result.
static void *EventThreadProc(void *arg) {
    AenEventThreadBody(arg);
    return nullptr;
}

// record goes to the new thread as a bare pointer and must stay valid after this function returns.
U32 ZVCreateEventThread(void *record) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        DebugLog(8, "%s: pthread_attr_init failed, ret %d, errno %d", __func__, rc, errno);
        return ZV_ERR_THREAD_CREATE_FAILED;
    }
    pthread_t t;
    // A detached thread gives back its resources when it ends, without a join.
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc != 0) {
        DebugLog(8, "%s: pthread_attr_setdetachstate failed, ret %d, errno %d", __func__, rc, errno);
    } else {
        rc = pthread_create(&t, &attr, EventThreadProc, record);
        if (rc != 0)
            DebugLog(8, "%s: pthread_create failed, ret %d, errno %d", __func__, rc, errno);
    }
    // Reached on success and failure alike. A failure here is only logged, because the thread may
    // already be running and the result must still say so.
    const int destroyed = pthread_attr_destroy(&attr);
    if (destroyed != 0)
        DebugLog(8, "%s: pthread_attr_destroy failed, ret %d, errno %d", __func__, destroyed, errno);
    return rc == 0 ? 0u : U32(ZV_ERR_THREAD_CREATE_FAILED);
}

// Returns 1 in every case, so callers must not read a nonzero value as an error. Without iniFlag
// the result is the directory alone.
U32 GetDebugFileName(char *out, U32 size, int iniFlag) {
    std::memset(out, 0, size);
    if (iniFlag)
        std::snprintf(out, size, "%s/%s", "/var/log", "parvelconfit.ini");
    else
        std::snprintf(out, size, "%s", "/var/log");
    return 1;
}

static int zv_get_kernel_version(int *major, int *minor) {
    struct utsname u;
    if (uname(&u) != 0) {
        std::perror("zv_get_kernel_version: uname failed\n");
        return -1;
    }
    // atoi stops at the first character that is not a digit, so "5.14.0-70" gives major 5 and
    // minor 14. The outputs are written only when a dot is found.
    const char *dot = std::strchr(u.release, '.');
    if (!dot) {
        DebugLog(8, "%s: zv_get_kernel_version: kernel version has no dots!!", __func__);
        return -1;
    }
    *major = std::atoi(u.release);
    *minor = std::atoi(dot + 1);
    DebugLog(2, "%s: %s, major: %i,  minor: %i", __func__, u.release, *major, *minor);
    return 0;
}

U32 GetOSVersion(TZ_DRV_DRIVER_VERSION *version) {
    struct utsname u;
    // The name is copied without its terminator, so version has to arrive zeroed. A failure leaves
    // the name as it was and does not stop the version part.
    if (uname(&u) != 0)
        DebugLog(8, "%s: uname failed, errno 0x%x", __func__, static_cast<U32>(errno));
    else
        std::memcpy(version->osName, u.sysname, std::min(std::strlen(u.sysname), sizeof version->osName - 1));
    int major = 0, minor = 0;
    if (zv_get_kernel_version(&major, &minor) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d", major, minor);
        // Keeps one byte for the terminator written below, cutting a longer text.
        size_t n = std::min(std::strlen(text), sizeof version->osVersion - 1);
        std::memcpy(version->osVersion, text, n);
        version->osVersion[n] = 0;
    }
    DebugLog(2, "%s: osname %.16s, osversion %.12s", __func__, reinterpret_cast<const char *>(version->osName),
             reinterpret_cast<const char *>(version->osVersion));
    // 1 is returned even when neither field could be filled.
    return 1;
}

// Partition queries are not supported here: the arguments are ignored and every call gets the same
// error.
U32 GetPartitionInfoFunc(U32, U8, void *, U32) { return ZV_ERR_INVALID_CMD; }

} // namespace parvelit
