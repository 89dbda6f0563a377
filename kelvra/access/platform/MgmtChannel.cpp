/*
 * Carries management requests to the controller's driver, either through kernel callbacks on an
 * opened handle or through ioctl on a control device. Both ZMI senders lay the request out as a
 * byte record, with buffers passed by address, and share one loop that repeats the call while the
 * driver answers EAGAIN. The helpers at the top write the record fields, and the allocation
 * helpers set up and release the buffers a request points to.
 */
#include "MgmtChannel.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "KlvSeams.h"

namespace kelvra::access {

namespace {

// Writes the lowest byte first, at any alignment: 180 becomes B4 00 00 00.
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t address(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Raises short timeouts to 180 seconds: 0 or 60 gives 180, while 300 stays.
uint32_t zmiTimeout(const ZV_ZMI_IOCTL_T &req) {
    return req.timeout < kZmiMinTimeoutSec ? kZmiMinTimeoutSec : req.timeout;
}

// Runs `attempt` (the platform's result, errno set on failure) until it
// succeeds, fails other than with EAGAIN, or has been tried kZmiAttempts times.
template <class Attempt>
MgmtCallResult repeatWhileAgain(Attempt attempt) {
    MgmtCallResult res;
    for (res.attempts = 1;; ++res.attempts) {
        // Cleared so that an EAGAIN left by an earlier call is not taken for this attempt's error.
        errno = 0;
        res.rc = attempt(res);
        res.err = res.rc ? errno : 0;
        // The attempt limit is tested before the wait, so 181 attempts have 180 waits of 2000 ms
        // between them, 6 minutes before any scaling.
        if (res.rc == 0 || res.noMemory || res.err != EAGAIN || res.attempts == kZmiAttempts)
            return res;
        kelvra::seams::sleepMs(kZmiRetryWaitMs);
    }
}

} // namespace

// Cleared pointers make a second call on the same record harmless; the size fields keep their
// values.
void FreeZmiIOCTL(ZV_ZMI_IOCTL_T *record) {
    if (!record)
        return;
    void **buffers[] = {&record->pDataWrite, &record->pMessageFrame, &record->pReplyFrame, &record->pDataRead,
                        &record->pSenseData};
    for (void **b : buffers) {
        std::free(*b);
        *b = nullptr;
    }
}

// The record's buffer pointers should be empty on entry, as they are overwritten without being
// freed. The size fields are left for the caller to set, and `writeData` must hold `size` bytes
// when writing.
bool allocScsiPassThrough(ZV_ZMI_IOCTL_T *zmi, bool read, bool write, uint32_t size, const void *writeData) {
    zmi->pMessageFrame = std::calloc(1, 96);
    zmi->pReplyFrame = std::calloc(1, 256);
    zmi->pSenseData = std::calloc(1, 256);
    if (read && size)
        zmi->pDataRead = std::calloc(1, size);
    if (write && size)
        zmi->pDataWrite = std::malloc(size);
    if (!zmi->pMessageFrame || !zmi->pReplyFrame || !zmi->pSenseData || (read && size && !zmi->pDataRead) ||
        (write && size && !zmi->pDataWrite)) {
        FreeZmiIOCTL(zmi);
        return false;
    }
    if (write && size)
        std::memcpy(zmi->pDataWrite, writeData, size);
    return true;
}

// Handles are dropped here without being destroyed, so destroyHandles() has to run first.
void MgmtChannel::reset() {
    std::memset(handles_, 0, sizeof handles_);
    native_ = false;
}

int MgmtChannel::open(const char *nameFormat, uint32_t instance, uint32_t version, const char *vendor,
                      vmk_MgmtCallbackInfo *table, uint32_t count, vmk_MgmtUserHandle *h) {
    vmk_MgmtApiSignature sig;
    std::memset(&sig, 0, sizeof sig);
    sig.version = version;
    // The interface name is the format text followed by the instance number, so instance 3 puts
    // "3" at its end.
    vmk_NameFormat(&sig.name, "%s%u", nameFormat, instance);
    vmk_NameInitialize(&sig.vendor, vendor);
    sig.numCallbacks = count;
    sig.callbacks = table;
    return vmk_MgmtUserInit(&sig, 0, h);
}

int MgmtChannel::invoke(vmk_MgmtUserHandle h, uint64_t id, void *param) const {
    return vmk_MgmtUserCallbackInvokeInt(h, 0, id, 1, param);
}

int MgmtChannel::invoke(vmk_MgmtUserHandle h, uint64_t id, void *param1, void *param2) const {
    return vmk_MgmtUserCallbackInvokeInt(h, 0, id, 2, param1, param2);
}

std::vector<uint8_t> MgmtChannel::passThruRecord(uint32_t iocNumber, const void *payload, uint32_t length) {
    std::vector<uint8_t> rec(static_cast<size_t>(length) + kDriverRecordHeader, 0);
    put32(rec.data(), iocNumber);
    // The size field counts the header too: a 100-byte payload makes a 112-byte record. Bytes 4 to
    // 7, the port, stay 0, and a null payload leaves its space zeroed.
    put32(rec.data() + 8, length + kDriverRecordHeader);
    if (payload && length)
        std::memcpy(rec.data() + kDriverRecordHeader, payload, length);
    return rec;
}

MgmtCallResult MgmtChannel::sendZmi(vmk_MgmtUserHandle h, uint64_t callbackId, uint32_t iocNumber,
                                    const ZV_ZMI_IOCTL_T &req) const {
    const uint32_t timeout = zmiTimeout(req);
    return repeatWhileAgain([&](MgmtCallResult &) {
        // Built again for each attempt, so nothing an earlier call left in the record is sent with
        // the next.
        uint8_t rec[kZmiNativeRecordSize];
        std::memset(rec, 0, sizeof rec);
        put32(rec, iocNumber);
        put32(rec + 12, timeout);
        put64(rec + 16, address(req.pReplyFrame));
        put64(rec + 24, address(req.pDataRead));
        put64(rec + 32, address(req.pDataWrite));
        put64(rec + 40, address(req.pSenseData));
        put32(rec + 48, req.replySize);
        put32(rec + 56, req.dataReadSize);
        put32(rec + 64, req.dataWriteSize);
        put32(rec + 72, req.senseSize);
        // The message length goes out in 4-byte words: 96 bytes are sent as 24.
        put32(rec + 80, req.messageSize / 4);
        put64(rec + 88, address(req.pMessageFrame));
        return invoke(h, callbackId, rec);
    });
}

MgmtCallResult sendZmiOverControlDevice(int descriptor, uint32_t iocNumber, const ZV_ZMI_IOCTL_T &req) {
    const uint32_t timeout = zmiTimeout(req);
    return repeatWhileAgain([&](MgmtCallResult &res) {
        if (descriptor < 0) {
            // EBADF is not EAGAIN, so the loop ends after this one attempt.
            errno = EBADF;
            return -1;
        }
        const size_t message = req.pMessageFrame ? req.messageSize : 0;
        uint8_t *rec = static_cast<uint8_t *>(std::calloc(1, message + kZmiControlRecordExtra));
        if (!rec) {
            res.noMemory = true;
            errno = ENOMEM;
            return -1;
        }
        put32(rec, iocNumber);
        put32(rec + 12, timeout);
        put64(rec + 16, address(req.pReplyFrame));
        put64(rec + 24, address(req.pDataRead));
        put64(rec + 32, address(req.pDataWrite));
        put64(rec + 40, address(req.pSenseData));
        put32(rec + 48, req.replySize);
        // The lengths are packed 4 bytes apart here, against 8 in the native record, so the two
        // layouts cannot share code.
        put32(rec + 52, req.dataReadSize);
        put32(rec + 56, req.dataWriteSize);
        put32(rec + 60, req.senseSize);
        put32(rec + 64, req.messageSize / 4);
        // The message itself travels inside this record from byte 68, where the native record
        // holds its address.
        if (message)
            std::memcpy(rec + 68, req.pMessageFrame, message);
        const int rc = ioctl(descriptor, kZmiControlCode, rec);
        // The retry loop reads errno after this returns, so the ioctl's value is kept across
        // free().
        const int err = errno;
        std::free(rec);
        errno = err;
        return rc;
    });
}

} // namespace kelvra::access
