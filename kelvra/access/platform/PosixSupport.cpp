#include "PosixSupport.h"

namespace kelvra::access {

int initRecursiveMutex(pthread_mutex_t *mutex, MutexStep *failedStep) {
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        *failedStep = MutexStep::AttrInit;
        return rc;
    }
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc != 0) {
        *failedStep = MutexStep::AttrSetType;
        pthread_mutexattr_destroy(&attr);
        return rc;
    }
    rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    *failedStep = rc ? MutexStep::Init : MutexStep::None;
    return rc;
}

const char *mutexStepCall(MutexStep step) {
    switch (step) {
    case MutexStep::AttrInit:
        return "pthread_mutexattr_init";
    case MutexStep::AttrSetType:
        return "pthread_mutexattr_settype";
    default:
        return "pthread_mutex_init";
    }
}

} // namespace kelvra::access
