#include "ZornCi.h"

#include "DebugLog.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Paths.h"
#include "StopAwareWait.h"
#include "TimeScale.h"
#include "VoskConstants.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using kavri::platform::hostPath;
using kavri::platform::sleepUnlessStopped;
using std::chrono::milliseconds;

struct ZORNCI_HANDLE_REC {
    uint32_t signature;
    uint64_t sendCount, sendSize, recvCount, recvSize;
    uint32_t priority;
    int fd;
    uint32_t channelNumber;
};

namespace {

const uint32_t kSignature = 'Z' | ('u' << 8) | ('v' << 16) | ((uint32_t)'!' << 24);
std::atomic<int> s_userCount{0};
std::atomic<uint32_t> s_DeviceCount{0};
std::atomic<bool> s_pollProbed{false};
std::atomic<bool> s_usePoll{false};

// Live handles: a pointer is looked up here before it is read, so a closed or
// foreign pointer is refused without touching its memory.
std::mutex s_liveMutex;
std::set<const void *> s_live;

bool valid(ZORNCI_HANDLE h) {
    if (!h)
        return false;
    std::lock_guard<std::mutex> l(s_liveMutex);
    return s_live.count(h) && h->signature == kSignature;
}

std::string nodePath(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, vosk_const::kNodePathFormat, n);
    return hostPath(buf);
}

} // namespace

uint32_t ZornCiDeviceCount() { return s_DeviceCount; }
bool ZornCiUsesPoll() { return s_usePoll; }

ZORNCI_STATUS ZornCiInitialize(void *) {
    if (s_userCount.fetch_add(1) != 0)
        return s_DeviceCount ? ZornCiSuccess : ZornCiErrNoDevices;
    uint32_t count = 0;
    for (int n = 0; n < vosk_const::kMaxNodes; ++n) {
        struct stat st;
        if (!kavri::platform::followedStatusOf(nodePath(n), st))
            break;
        ++count;
    }
    s_DeviceCount = count;
    if (!count) {
        QLOG(DBG_ERROR, "No qarnzuv devices found\n");
        return ZornCiErrNoDevices;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    std::srand((unsigned)tv.tv_usec);
    return ZornCiSuccess;
}

void ZornCiTerminate() {
    const int previous = s_userCount.fetch_sub(1);
    if (previous <= 0) {
        s_userCount.fetch_add(1);
        QLOG(DBG_ERROR, "ZornCiTerminate: Negative init count!\n");
        return;
    }
    if (previous == 1) {
        s_DeviceCount = 0;
        s_pollProbed = false;
        s_usePoll = false;
    }
}

ZORNCI_STATUS ZornCiCreate(void *, ZORNCI_HANDLE *handle, uint64_t sendCount, uint64_t sendSize, uint64_t recvCount,
                           uint64_t recvSize, uint32_t priority) {
    if (handle)
        *handle = nullptr;
    const uint32_t count = s_DeviceCount;
    if (!count)
        return ZornCiErrNoDevices;
    if (!handle)
        return ZornCiErrBadParameter;
    ZORNCI_HANDLE h = new (std::nothrow) ZORNCI_HANDLE_REC();
    if (!h)
        return ZornCiErrNoMemory;
    h->sendCount = sendCount;
    h->sendSize = sendSize;
    h->recvCount = recvCount;
    h->recvSize = recvSize;
    h->priority = priority;
    h->fd = -1;
    uint32_t node = (uint32_t)((double)std::rand() / 2147483648.0 * count);
    if (node >= count)
        node = count - 1;
    for (uint32_t tries = 0; tries < count; ++tries, node = (node + 1) % count) {
        const std::string path = nodePath((int)node);
        const int fd = kavri::platform::openDeviceNode(path, O_RDWR | O_EXCL);
        if (fd >= 0) {
            h->fd = fd;
            break;
        }
        const int err = errno;
        if (err == EACCES) {
            delete h;
            return ZornCiErrAccessDenied;
        }
        if (err != EBUSY)
            QLOG(DBG_WARN, "Error %d while trying to open %s\n", err, path.c_str());
    }
    if (h->fd < 0) {
        delete h;
        return ZornCiErrNoChannel;
    }
    bool expected = false;
    if (s_pollProbed.compare_exchange_strong(expected, true)) {
        struct pollfd p = {h->fd, POLLIN, 0};
        s_usePoll = kavri::platform::pollNow(&p, 1) == 0;
        QLOG(DBG_SPEW, "ZornCiCreate: receive waits use %s\n", s_usePoll ? "poll" : "repeated reads");
    }
    sleepUnlessStopped(milliseconds(1), [] { return std::string("the channel node to be ready"); });
    h->channelNumber = node;
    h->signature = kSignature;
    {
        std::lock_guard<std::mutex> l(s_liveMutex);
        s_live.insert(h);
    }
    *handle = h;
    return ZornCiSuccess;
}

ZORNCI_STATUS ZornCiOpen(void *, ZORNCI_HANDLE *handle) {
    if (handle)
        *handle = nullptr;
    return ZornCiErrNotImplemented;
}

ZORNCI_STATUS ZornCiClose(ZORNCI_HANDLE h) {
    {
        std::lock_guard<std::mutex> l(s_liveMutex);
        if (!h || !s_live.count(h) || h->signature != kSignature)
            return ZornCiErrBadParameter;
        s_live.erase(h);
    }
    if (h->fd > 2)
        ::close(h->fd);
    sleepUnlessStopped(milliseconds(1), [] { return std::string("the channel node to be let go"); });
    h->signature = 0;
    delete h;
    return ZornCiSuccess;
}

uint32_t ZornCiSend(ZORNCI_HANDLE h, const void *packet, uint32_t length, ZORNCI_STATUS *status) {
    ZORNCI_STATUS st = ZornCiSuccess;
    uint32_t written = 0;
    if (!valid(h) || !packet || length < 8 || length > (uint32_t)vosk_const::kMaxPacket) {
        st = ZornCiErrBadParameter;
    } else {
        const ssize_t n = ::write(h->fd, packet, length);
        if (n < 0)
            st = errno == EBUSY ? ZornCiErrBusy : ZornCiErrIo;
        else
            written = (uint32_t)n;
    }
    if (status)
        *status = st;
    return written;
}

uint32_t ZornCiRecv(ZORNCI_HANDLE h, void *buffer, uint32_t size, ZORNCI_STATUS *status, const uint32_t *timeoutMs) {
    if (!valid(h) || !buffer) {
        if (status)
            *status = ZornCiErrBadParameter;
        return 0;
    }
    const uint32_t wait = timeoutMs ? *timeoutMs : 0;
    ZORNCI_STATUS st = ZornCiErrTimeout;
    uint32_t got = 0;
    if (s_usePoll) {
        struct pollfd p = {h->fd, POLLIN, 0};
        // The controller's answer is waited for whole, whatever the time
        // scale, unless a stop ends the wait.
        int r;
        if (wait == 0) {
            r = kavri::platform::pollNow(&p, 1);
        } else {
            kavri::platform::StopAwareWait device(kavri::platform::StopAwareWait::kOuterSubject,
                                                  kavri::platform::patience(milliseconds(wait), kChannelLimit));
            r = device.poll(&p, 1);
        }
        if (r == 0) {
            if (status)
                *status = ZornCiErrTimeout;
            return 0;
        }
        const ssize_t n = ::read(h->fd, buffer, size);
        if (n >= 0) {
            st = ZornCiSuccess;
            got = (uint32_t)n;
        } else {
            st = errno == EAGAIN ? ZornCiErrTimeout : ZornCiErrIo;
        }
    } else {
        // One read for every 2 seconds of the wait, one after the other.
        const uint32_t reads = wait / 2000 + 1;
        for (uint32_t i = 0; i < reads; ++i) {
            const ssize_t n = ::read(h->fd, buffer, size);
            if (n >= 0) {
                st = ZornCiSuccess;
                got = (uint32_t)n;
                break;
            }
            if (errno != EAGAIN) {
                st = ZornCiErrIo;
                break;
            }
            st = ZornCiErrTimeout;
        }
    }
    if (status)
        *status = st;
    return st == ZornCiSuccess ? got : 0;
}

int ZornCiGetChannelNumber(ZORNCI_HANDLE h, ZORNCI_STATUS *status) {
    if (!valid(h)) {
        if (status)
            *status = ZornCiErrBadParameter;
        return -1;
    }
    if (status)
        *status = ZornCiSuccess;
    return (int)h->channelNumber;
}
