#pragma once
// One access library's channel to the native driver's management interfaces:
// the table of opened interface handles, the native-driver flag, and the wire
// records of the driver and ZMI pass-throughs. Each library owns one object;
// nothing here is shared between libraries.
#include <cstdint>
#include <vector>

#include "VmkUser.h"

namespace kelvra::access {

// The ZMI pass-through request the libraries build (buffers owned by the caller).
struct ZV_ZMI_IOCTL_T {
    void *pDataWrite = nullptr;
    void *pMessageFrame = nullptr;
    void *pReplyFrame = nullptr;
    void *pDataRead = nullptr;
    void *pSenseData = nullptr;
    uint32_t ctrlId = 0;
    uint32_t dataDirection = 0;
    uint32_t timeout = 0;
    uint32_t dataWriteSize = 0;
    uint32_t messageSize = 0;
    uint32_t replySize = 0;
    uint32_t dataReadSize = 0;
    uint32_t senseSize = 0;
};

// Frees every buffer of the record that is not null and clears its pointer.
void FreeZmiIOCTL(ZV_ZMI_IOCTL_T *record);

// Allocates the buffers of a SCSI pass-through: a zeroed 96-byte message
// frame, 256-byte reply and sense buffers, and a data buffer of `size` bytes
// for a read (zeroed) or a write (filled from `writeData`). On failure frees
// what it took and returns false.
bool allocScsiPassThrough(ZV_ZMI_IOCTL_T *zmi, bool read, bool write, uint32_t size, const void *writeData);

// A configuration request record (its first 24 bytes) as the question a
// page or page header read asks: without what an earlier read left of the
// header (action, lengths, version, the page's attributes).
inline void headerQuestion(uint8_t *record) {
    for (unsigned at : {0u, 4u, 5u, 20u, 21u})
        record[at] = 0;
    record[23] &= 0x0F;
}

// What an answered header read writes into a configuration request record:
// the page's header, and an extended page's length.
inline void copyHeaderAnswer(uint8_t *record, const uint8_t *answered) {
    for (unsigned at = 20; at < 24; ++at)
        record[at] = answered[at];
    if ((answered[23] & 0x0F) == 0x0F) {
        record[4] = answered[4];
        record[5] = answered[5];
    }
}

enum : uint32_t {
    kMgmtHandleSlots = 1024,
    kDriverRecordHeader = 12,
    kZmiNativeRecordSize = 96,
    kZmiMinTimeoutSec = 180,
    kZmiAttempts = 181,
    kZmiRetryWaitMs = 2000,
    // The legacy driver's control device: the ZMI command's request code, and
    // its record's size beyond the request message.
    kZmiControlCode = 0xC0484C14u,
    kZmiControlRecordExtra = 71,
};

// Result of a call that the platform may ask to repeat.
struct MgmtCallResult {
    int rc = 0;  // the platform's result of the last attempt
    int err = 0; // errno after a failed attempt
    unsigned attempts = 0;
    bool noMemory = false; // a record could not be allocated
};

// The ZMI command over the legacy driver's control device `descriptor`:
// ioctl kZmiControlCode with a record made afresh for each attempt (the
// controller's `iocNumber`, the request's buffers, lengths and message),
// repeated while the driver answers EAGAIN (up to kZmiAttempts, kZmiRetryWaitMs
// apart, scaled in tests). A descriptor below 0 fails at once with EBADF.
MgmtCallResult sendZmiOverControlDevice(int descriptor, uint32_t iocNumber, const ZV_ZMI_IOCTL_T &request);

class MgmtChannel {
public:
    // Constant: a channel with static storage is zero from the start and
    // costs nothing before its first use.
    constexpr MgmtChannel() = default;

    // Opens interface `name` of the driver with the library's signature.
    int open(const char *nameFormat, uint32_t instance, uint32_t version, const char *vendor,
             vmk_MgmtCallbackInfo *table, uint32_t count, vmk_MgmtUserHandle *handle);

    vmk_MgmtUserHandle handle(uint32_t slot) const { return slot < kMgmtHandleSlots ? handles_[slot] : 0; }
    void setHandle(uint32_t slot, vmk_MgmtUserHandle h) {
        if (slot < kMgmtHandleSlots)
            handles_[slot] = h;
    }
    bool native() const { return native_; }
    void setNative() { native_ = true; }
    // Forgets every handle and the native flag (after the handles were destroyed).
    void reset();

    // One-parameter and two-parameter kernel callbacks.
    int invoke(vmk_MgmtUserHandle h, uint64_t id, void *param) const;
    int invoke(vmk_MgmtUserHandle h, uint64_t id, void *param1, void *param2) const;

    // The driver pass-through record: header (IOC number, port 0, size) + payload.
    static std::vector<uint8_t> passThruRecord(uint32_t iocNumber, const void *payload, uint32_t length);

    // The ZMI command over callback `callbackId`, repeated while the driver
    // answers EAGAIN (up to kZmiAttempts, kZmiRetryWaitMs apart, scaled in tests).
    MgmtCallResult sendZmi(vmk_MgmtUserHandle h, uint64_t callbackId, uint32_t iocNumber,
                           const ZV_ZMI_IOCTL_T &request) const;

    // Destroys every non-zero handle of the first `count` slots; reports each result.
    template <class Report>
    void destroyHandles(uint32_t count, Report report) const {
        for (uint32_t i = 0; i < count && i < kMgmtHandleSlots; ++i)
            if (handles_[i])
                report(i, vmk_MgmtUserDestroy(handles_[i]));
    }

private:
    vmk_MgmtUserHandle handles_[kMgmtHandleSlots] = {};
    bool native_ = false;
};

} // namespace kelvra::access
