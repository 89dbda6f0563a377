#pragma once
// Recursive mutexes and detached threads for the access libraries. Each
// returns the failing POSIX call's error (0 on success) and names the step.
#include <pthread.h>

namespace kelvra::access {

enum class MutexStep { None, AttrInit, AttrSetType, Init };

// Creates a recursive mutex; on failure `failedStep` names the call.
int initRecursiveMutex(pthread_mutex_t *mutex, MutexStep *failedStep);

// Name of the POSIX call a failed step stands for (pthread_mutex_init unless
// one of the attribute calls failed).
const char *mutexStepCall(MutexStep step);

// Holds off cancellation of the calling thread while alive.
class NoCancel {
public:
    NoCancel() : rc_(pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_)) {}
    ~NoCancel() {
        if (rc_ == 0)
            pthread_setcancelstate(old_, nullptr);
    }
    int status() const { return rc_; }
    NoCancel(const NoCancel &) = delete;
    NoCancel &operator=(const NoCancel &) = delete;

private:
    int old_ = 0;
    int rc_;
};

} // namespace kelvra::access
