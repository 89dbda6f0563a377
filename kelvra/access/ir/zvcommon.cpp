// POSIX services of the IR library: recursive mutexes.
#include "PosixSupport.h"
#include "zvir.h"

namespace parvelir {

// Callers get one status whichever step failed; the step and the pthread error code go only to the
// debug log.
U32 ZVInitMutex(pthread_mutex_t *mutex) {
    kelvra::access::MutexStep step = kelvra::access::MutexStep::None;
    int rc = kelvra::access::initRecursiveMutex(mutex, &step);
    if (rc == 0)
        return 0;
    switch (step) {
    case kelvra::access::MutexStep::AttrInit:
        DebugLog("ZVInitMutex: pthread_mutexattr_init failed!! err1 %d\n", rc);
        break;
    case kelvra::access::MutexStep::AttrSetType:
        DebugLog("ZVInitMutex: pthread_mutexattr_settype failed!! err2 %d\n", rc);
        break;
    // Also takes a step still at None, so any failure not marked as an attribute step is logged as
    // err3.
    default:
        DebugLog("ZVInitMutex: pthread_mutex_init failed!! err3 %d\n", rc);
        break;
    }
    return ZV_ERR_MUTEX_INIT_FAILED;
}

// Blocks until the mutex is free. The owning thread may acquire it again, and each acquire needs
// its own release.
U32 ZVAcquireMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_lock(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_ACQUIRE_FAILED);
}

// Must run on the thread that holds the mutex; from another, a recursive mutex refuses the unlock
// and the error status comes back.
U32 ZVReleaseMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_unlock(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_RELEASE_FAILED);
}

// No thread may hold the mutex or wait on it here, and it needs ZVInitMutex again before another
// use.
U32 ZVDestroyMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_destroy(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_DESTROY_FAILED);
}

} // namespace parvelir
