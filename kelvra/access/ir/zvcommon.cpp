// POSIX services of the IR library: recursive mutexes.
#include "PosixSupport.h"
#include "zvir.h"

namespace parvelir {

U32 ZVInitMutex(pthread_mutex_t *mutex) {
    kelvra::access::MutexStep step = kelvra::access::MutexStep::None;
    int rc = kelvra::access::initRecursiveMutex(mutex, &step);
    if (rc == 0)
        return 0;
    DebugLog("ZVInitMutex: %s failed!! err 0x%x\n", kelvra::access::mutexStepCall(step), rc);
    return ZV_ERR_MUTEX_INIT_FAILED;
}

U32 ZVAcquireMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_lock(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_ACQUIRE_FAILED);
}

U32 ZVReleaseMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_unlock(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_RELEASE_FAILED);
}

U32 ZVDestroyMutex(pthread_mutex_t *mutex) {
    return pthread_mutex_destroy(mutex) == 0 ? 0u : U32(ZV_ERR_MUTEX_DESTROY_FAILED);
}

} // namespace parvelir
