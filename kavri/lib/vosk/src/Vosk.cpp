#include "DebugLog.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"
#include "VoskConstants.h"
#include "VoskInternal.h"
#include "VoskReply.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>

using kavri::platform::requestFailed;
using kavri::platform::requestsAllowed;
using kavri::platform::sleepUnlessStopped;
using kavri::platform::PatienceWatch;
using kavri::platform::patience;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const uint64_t kChanSignature = 'C' | ('h' << 8) | ('a' << 16) | ((uint64_t)'n' << 24);
const uint64_t kClosedSignature = 0xDEADBEEF;
const int kBufferSize = vosk_const::kMaxPacket;
// The longest single device receive wait, the channel's shortest limit: a
// last attempt after a stop waits no longer for a reply.
const int kDeviceWaitMs = 6000;

std::atomic<int> s_initCount{0};
std::recursive_mutex s_moduleMutex;
VOSK_CHANNEL *s_newest = nullptr;
std::atomic<int> s_defaultRecvTimeout{60000};
std::atomic<VOSK_NODE_WAIT_HOOK> s_nodeWaitHook{nullptr};

// Live channels: handles are looked up here before they are read.
std::mutex s_liveMutex;
std::set<const void *> s_live;

bool IsInitialized() { return s_initCount.load() > 0; }

bool isLive(HCHANNEL h) {
    std::lock_guard<std::mutex> l(s_liveMutex);
    return s_live.count(h) && h->Signature == kChanSignature;
}

// Module, handle and signature checks shared by every call.
int checkChannel(HCHANNEL h, const char *name, bool needInit = true) {
    if (needInit && !IsInitialized()) {
        QLOG(DBG_ERROR, "%s: Module not initialized, returning %d\n", name, VOSKERR_NotReady);
        return VOSKERR_NotReady;
    }
    if (!h || !isLive(h)) {
        QLOG(DBG_ERROR, "%s: Invalid parameter: hChannel is invalid, returning %d\n", name, VOSKERR_InvalidParameter);
        return VOSKERR_InvalidParameter;
    }
    return 0;
}

// True when the caller is the thread preparing the channel.
bool inOwnInit(HCHANNEL h) { return h->bInitInProgress && h->initThread == std::this_thread::get_id(); }

// Channel code of each device status; a status above 41 counts as 41.
const uint8_t kStatusMap[42] = {
    VOSKERR_Success,          // 0 ZornCiSuccess
    VOSKERR_NoDevice,         // 1 ZornCiErrNoDevices
    VOSKERR_NoDevice,         // 2
    VOSKERR_OutOfMemory,      // 3 ZornCiErrNoMemory
    VOSKERR_GeneralFailure,   // 4
    VOSKERR_InvalidParameter, // 5
    VOSKERR_InvalidParameter, // 6
    VOSKERR_OutOfMemory,      // 7
    VOSKERR_OutOfMemory,      // 8
    VOSKERR_OutOfMemory,      // 9
    VOSKERR_OutOfMemory,      // 10
    VOSKERR_InvalidParameter, // 11
    VOSKERR_NotFound,         // 12 ZornCiErrNoChannel
    VOSKERR_NotFound,         // 13
    VOSKERR_OutOfMemory,      // 14
    VOSKERR_OutOfMemory,      // 15
    VOSKERR_OutOfMemory,      // 16
    VOSKERR_OutOfMemory,      // 17
    VOSKERR_OutOfMemory,      // 18
    VOSKERR_GeneralFailure,   // 19
    VOSKERR_Busy,             // 20 ZornCiErrBusy
    VOSKERR_TryAgain,         // 21 ZornCiErrTimeout
    VOSKERR_GeneralFailure,   // 22
    VOSKERR_GeneralFailure,   // 23
    VOSKERR_AccessDenied,     // 24 ZornCiErrAccessDenied
    VOSKERR_BrokenPipe,       // 25
    VOSKERR_GeneralFailure,   // 26
    VOSKERR_GeneralFailure,   // 27
    VOSKERR_GeneralFailure,   // 28
    VOSKERR_GeneralFailure,   // 29
    VOSKERR_GeneralFailure,   // 30
    VOSKERR_NotSupported,     // 31 ZornCiErrNotImplemented
    VOSKERR_GeneralFailure,   // 32
    VOSKERR_GeneralFailure,   // 33
    VOSKERR_Timeout,          // 34
    VOSKERR_GeneralFailure,   // 35
    VOSKERR_BrokenPipe,       // 36
    VOSKERR_GeneralFailure,   // 37
    VOSKERR_BrokenPipe,       // 38 ZornCiErrIo
    VOSKERR_InvalidParameter, // 39 ZornCiErrBadParameter
    VOSKERR_GeneralFailure,   // 40
    VOSKERR_GeneralFailure,   // 41
};

void CloseChannel(HCHANNEL ch) {
    if (ch->hChannel) {
        ZornCiClose(ch->hChannel);
        ch->hChannel = nullptr;
    }
    ch->ChannelNumber = (uint32_t)-1;
}

int CiStatusToSystemErrorCode(HCHANNEL ch, ZORNCI_STATUS st) {
    // 25 and 36 belong to the same numbering but have no name of their own.
    if (st == 25)
        ch->bNeedsReset = 1;
    if (st == ZornCiErrNoDevices || st == 25) {
        CloseChannel(ch);
        ch->bNeedsReset = 1;
    }
    if (st == ZornCiErrBusy || st == 36 || st == ZornCiErrIo)
        ch->bNeedsReset = 1;
    if (st >= sizeof kStatusMap)
        st = sizeof kStatusMap - 1;
    return kStatusMap[st];
}

int CreateChannel(HCHANNEL ch) {
    ZORNCI_STATUS st = ZornCiErrNoChannel;
    kavri::platform::StopAwareWait wait([] { return std::string("a free channel node of the controller"); });
    for (int i = 0; i < 5; ++i) {
        // A stop ends the tries (a last attempt makes one). The pause waits
        // for another program to free a node, whatever the time scale; while
        // every node is busy, the caller may let go of what their holders
        // wait for.
        if (i) {
            // A use that may be put off takes no node another holds.
            if (st == ZornCiErrNoChannel && kavri::platform::putOffWhenBusy())
                break;
            const VOSK_NODE_WAIT_HOOK hook = st == ZornCiErrNoChannel ? s_nodeWaitHook.load() : nullptr;
            if (hook)
                hook(true);
            const bool waited =
                !kavri::platform::stopRequested() && wait.pause(patience(milliseconds(2000), kChannelLimit));
            if (hook)
                hook(false);
            if (!waited)
                break;
        }
        ZORNCI_HANDLE h = nullptr;
        st = ZornCiCreate(nullptr, &h, ch->sendCount, ch->sendSize, ch->recvCount, ch->recvSize, 0);
        if (st == ZornCiSuccess) {
            ch->hChannel = h;
            ch->ChannelNumber = (uint32_t)ZornCiGetChannelNumber(h, nullptr);
            QLOG(DBG_SPEW, "CreateChannel: using device %u\n", ch->ChannelNumber);
            break;
        }
        requestFailed();
        if (st == ZornCiErrNoDevices || st == ZornCiErrAccessDenied)
            break;
        QLOG(DBG_WARN, "CreateChannel: ZornCiCreate failed (%u), retrying\n", st);
    }
    return CiStatusToSystemErrorCode(ch, st);
}

bool securityActive(HCHANNEL ch) { return ch->bUsingSecurity && !ch->bNeedsNegotiation && ch->security; }

// After a stop nothing new goes to the controller (outside a last attempt).
int refusedAfterStop(const char *name) {
    QLOG(DBG_WARN, "%s: the process is stopping, returning %d\n", name, VOSKERR_NotReady);
    return VOSKERR_NotReady;
}

int SendPacket(HCHANNEL ch, const void *packet) {
    if (!requestsAllowed())
        return refusedAfterStop("SendPacket");
    if (!ch->hChannel)
        return VOSKERR_BrokenPipe;
    const int size = vosk_reply::header(packet).le16(0) & vosk_const::kPktLenMask;
    if (size < 8 || size > kBufferSize) {
        QLOG(DBG_ERROR, "SendPacket: Invalid packet size %d, returning %d\n", size, VOSKERR_InvalidSize);
        return VOSKERR_InvalidSize;
    }
    const void *out = packet;
    int outLen = size;
    if (securityActive(ch) && VoskSec_ShouldEncryptPacket(packet)) {
        const int rc = VoskSec_PrepareSendPacket(ch, packet, size, ch->sendBuffer, &outLen);
        if (rc)
            return rc;
        out = ch->sendBuffer;
    }
    ZORNCI_STATUS st = ZornCiSuccess;
    for (int i = 0; i < 11; ++i) {
        if (i && !sleepUnlessStopped(milliseconds(50),
                                     [] { return std::string("the controller to take the request again"); }))
            break;
        ZornCiSend(ch->hChannel, out, (uint32_t)outLen, &st);
        if (st != ZornCiErrBusy)
            break;
        QLOG(DBG_WARN, "SendPacket: device busy\n");
    }
    return CiStatusToSystemErrorCode(ch, st);
}

int RecvPacket(HCHANNEL ch, void *buffer, int length, int timeoutMs, int *received) {
    *received = 0;
    if (!ch->hChannel)
        return VOSKERR_BrokenPipe;
    if (length <= 7)
        return VOSKERR_BufferTooSmall;
    const bool secure = securityActive(ch);
    uint8_t *target = secure ? ch->recvBuffer : static_cast<uint8_t *>(buffer);
    const uint32_t targetLen = secure ? (uint32_t)kBufferSize : (uint32_t)length;
    if (kavri::platform::inLastAttempt() && timeoutMs > kDeviceWaitMs)
        timeoutMs = kDeviceWaitMs;
    const long long S = ((long long)timeoutMs + 999) / 1000;
    // The controller's time, which the time scale leaves whole.
    const milliseconds limit = patience(seconds(S), kChannelLimit);
    PatienceWatch sw;
    // Said when the answer is long in coming; a stop ends the device's waits.
    const unsigned node = ch->ChannelNumber;
    kavri::platform::StopAwareWait answer(
        [node] { return "the controller's answer on channel node " + std::to_string(node); });
    int rc;
    uint32_t n;
    for (;;) {
        const uint32_t wait = S > 0 ? kDeviceWaitMs : 0;
        ZORNCI_STATUS st;
        n = ZornCiRecv(ch->hChannel, target, targetLen, &st, &wait);
        rc = CiStatusToSystemErrorCode(ch, st);
        // A stop ends the wait for a reply.
        const bool inTime = sw.elapsed() < limit && requestsAllowed();
        if ((rc == VOSKERR_TryAgain || rc == VOSKERR_Timeout) && S > 0 && inTime)
            continue;
        if (rc == VOSKERR_Busy && inTime &&
            sleepUnlessStopped(milliseconds(1000), [] { return std::string("the controller to be no longer busy"); }))
            continue;
        break;
    }
    if (rc)
        return rc;
    if (n <= 7) {
        QLOG(DBG_ERROR, "RecvPacket: Runt packet (%u bytes), returning %d\n", n, VOSKERR_Protocol);
        return VOSKERR_Protocol;
    }
    if (secure) {
        int outLen = length;
        rc = VoskSec_ProcessRecvPacket(ch, target, (int)n, buffer, &outLen);
        *received = rc ? 0 : outLen;
        return rc;
    }
    *received = (int)n;
    return 0;
}

int PacketExchange(HCHANNEL ch, const void *request, void *reply, int length, int timeoutMs, int *replyBytes) {
    int n = 0;
    int rc = SendPacket(ch, request);
    if (!rc) {
        const uint16_t seq = vosk_reply::header(request).le16(2);
        for (int wrong = 0;;) {
            rc = RecvPacket(ch, reply, length, timeoutMs, &n);
            if (rc)
                break;
            const kavri::platform::ByteReader in(reply, (size_t)n);
            if (in.le16(2) != seq) {
                QLOG(DBG_WARN, "PacketExchange: sequence mismatch (%04X, expected %04X)\n", in.le16(2), seq);
                if (++wrong >= 3) {
                    rc = VOSKERR_Protocol;
                    break;
                }
                continue;
            }
            if (n > 7 && in.le16(4) == vosk_const::kErrorReplyCommand) {
                rc = (in.has(8, 4) && in.le32(8) == vosk_const::kErrorAccessDenied) ? VOSKERR_AccessDenied
                                                                                    : VOSKERR_CommandFailed;
                break;
            }
            if (in.le16(0) > length)
                rc = VOSKERR_BufferTooSmall;
            else if (n < in.le16(0))
                rc = VOSKERR_Protocol;
            break;
        }
    }
    if (rc)
        requestFailed();
    if (rc == VOSKERR_TryAgain || rc == VOSKERR_Timeout)
        QLOG(DBG_ERROR, "PacketExchange: Receive timeout\n");
    else if (rc)
        QLOG(DBG_ERROR, "PacketExchange: Exchange failed (%d)\n", rc);
    if (replyBytes)
        *replyBytes = n;
    return rc;
}

void DrainRecvQueue(HCHANNEL ch) {
    sleepUnlessStopped(milliseconds(100), [] { return std::string("the controller's late answers on the channel"); });
    uint8_t buf[8];
    const uint32_t zero = 0;
    for (int i = 0; i < 8 && ch->hChannel; ++i) {
        ZORNCI_STATUS st;
        ZornCiRecv(ch->hChannel, buf, sizeof buf, &st, &zero);
        if (st != ZornCiSuccess)
            break;
        QLOG(DBG_SPEW, "DrainRecvQueue: discarded a pending packet\n");
    }
}

int PrepareChannel(HCHANNEL ch) {
    ch->initThread = std::this_thread::get_id();
    ch->bInitInProgress = 1;
    int rc = 0;
    if (ch->bUsingSecurity) {
        const int supported = VoskIsSecuritySupported();
        if (supported == 0)
            ch->bUsingSecurity = 0;
        else if (supported < 0)
            rc = VOSKERR_NotReady;
    }
    if (!rc && ch->bUsingSecurity) {
        ch->bNeedsNegotiation = 1;
        const int r = VoskSec_NegotiateEncryption(ch);
        if (r == 0) {
            ch->bNeedsNegotiation = 0;
        } else if (r == VOSKERR_NotSupported) {
            ch->bNeedsNegotiation = 0;
            ch->bUsingSecurity = 0;
        } else {
            rc = r;
        }
    }
    if (!rc && ch->bUsingSecurity) {
        const int r = VoskSec_Authenticate(ch);
        if (r != 0 && r != VOSKERR_NotSupported)
            rc = r;
    }
    if (!rc && ch->initCallback) {
        const int r = ch->initCallback(ch, ch->userData);
        if (r) {
            QLOG(DBG_ERROR, "PrepareChannel: init callback failed (%d)\n", r);
            rc = r;
        }
    }
    ch->bInitInProgress = 0;
    ch->initThread = std::thread::id();
    return rc;
}

int CreateAndPrepareChannel(HCHANNEL ch) {
    QLOG(DBG_INFO, "CreateAndPrepareChannel() start\n");
    if (!requestsAllowed())
        return refusedAfterStop("CreateAndPrepareChannel");
    ZORNCI_HANDLE old = ch->hChannel;
    if (old) {
        ch->hChannel = nullptr;
        sleepUnlessStopped(milliseconds(100), [] { return std::string("the old channel node to be let go"); });
    }
    int rc = CreateChannel(ch);
    if (old) {
        ZornCiClose(old);
        if (rc)
            rc = CreateChannel(ch);
    }
    if (rc) {
        QLOG(DBG_ERROR, "CreateAndPrepareChannel: CreateOrResetChannel failed (%d)\n", rc);
        return rc;
    }
    DrainRecvQueue(ch);
    rc = PrepareChannel(ch);
    if (rc) {
        CloseChannel(ch);
        rc = rc == VOSKERR_AccessDenied ? VOSKERR_AccessDenied : VOSKERR_BrokenPipe;
    } else {
        ch->bNeedsReset = 0;
    }
    QLOG(DBG_INFO, "CreateAndPrepareChannel() end (%d)\n", rc);
    return rc;
}

// Device buffers of each kind (0 to 7; any other kind gets the defaults).
void kindSizes(uint32_t kind, VOSK_CHANNEL *ch, bool &securityPossible) {
    uint64_t ss = 4096, rc = 2, rs = 4096;
    securityPossible = false;
    switch (kind) {
    case 0:
    case 1:
    case 4:
        securityPossible = true;
        break;
    case 5:
        rc = 4;
        securityPossible = true;
        break;
    case 2:
    case 6:
    case 7:
        ss = rs = 1024;
        break;
    case 3:
        ss = rs = 1024;
        rc = 4;
        break;
    default:
        break;
    }
    ch->sendCount = 2;
    ch->sendSize = ss;
    ch->recvCount = rc;
    ch->recvSize = rs;
}

void freeChannel(VOSK_CHANNEL *ch) {
    if (ch->security)
        VoskSec_DestroyChannel(ch);
    ch->~VOSK_CHANNEL();
    ::operator delete(static_cast<void *>(ch));
}

} // namespace

void VoskInitialize(void *context) {
    if (s_initCount.fetch_add(1) != 0)
        return;
    QLOG(DBG_INFO, "VoskInitialize() start\n");
    ZornCiInitialize(context);
    {
        std::lock_guard<std::recursive_mutex> l(s_moduleMutex);
        s_newest = nullptr;
    }
    VoskSec_Initialize();
    QLOG(DBG_INFO, "VoskInitialize() end\n");
}

void VoskTerminate() {
    const int previous = s_initCount.load();
    if (previous <= 0) {
        QLOG(DBG_ERROR, "VoskTerminate: Negative init count!\n");
        return;
    }
    if (previous > 1) {
        s_initCount.fetch_sub(1);
        return;
    }
    QLOG(DBG_INFO, "VoskTerminate() start\n");
    for (;;) {
        HCHANNEL ch;
        {
            std::lock_guard<std::recursive_mutex> l(s_moduleMutex);
            ch = s_newest;
        }
        if (!ch)
            break;
        VoskClose(ch);
    }
    VoskSec_Terminate();
    ZornCiTerminate();
    s_initCount.fetch_sub(1);
    QLOG(DBG_INFO, "VoskTerminate() end\n");
}

int VoskCreateSpecial(HCHANNEL *out, int kind) {
    QLOG(DBG_INFO, "VoskCreateSpecial() start\n");
    if (!IsInitialized())
        return VOSKERR_NotReady;
    if (!out) {
        QLOG(DBG_ERROR, "VoskCreateSpecial: Invalid parameter: phChannel == NULL, returning %d\n",
             VOSKERR_InvalidParameter);
        return VOSKERR_InvalidParameter;
    }
    *out = nullptr;
    bool possible = false;
    VOSK_CHANNEL probe;
    kindSizes((uint32_t)kind, &probe, possible);
    const bool secure = possible && VoskIsSecuritySupported() != 0;
    const size_t base = (sizeof(VOSK_CHANNEL) + 15) & ~(size_t)15;
    const size_t total = secure ? base + 3 * (size_t)kBufferSize + VoskSec_ContextSize() : sizeof(VOSK_CHANNEL);
    void *raw = ::operator new(total, std::nothrow);
    if (!raw)
        return VOSKERR_OutOfMemory;
    std::memset(raw, 0, total);
    VOSK_CHANNEL *ch = new (raw) VOSK_CHANNEL();
    ch->kind = (uint32_t)kind;
    ch->sendCount = probe.sendCount;
    ch->sendSize = probe.sendSize;
    ch->recvCount = probe.recvCount;
    ch->recvSize = probe.recvSize;
    ch->recvTimeout = s_defaultRecvTimeout;
    ch->ChannelNumber = (uint32_t)-1;
    if (secure) {
        uint8_t *p = static_cast<uint8_t *>(raw) + base;
        ch->recvBuffer = p;
        ch->sendBuffer = p + kBufferSize;
        ch->scratchBuffer = p + 2 * kBufferSize;
        void *ctx = p + 3 * kBufferSize;
        VoskSec_ConstructContext(ctx);
        ch->security = static_cast<VoskSecContext *>(ctx);
        ch->bUsingSecurity = 1;
        const int rc = VoskSec_CreateChannel(ch);
        if (rc) {
            freeChannel(ch);
            return rc;
        }
    }
    ch->Signature = kChanSignature;
    {
        std::lock_guard<std::recursive_mutex> l(s_moduleMutex);
        ch->older = s_newest;
        if (s_newest)
            s_newest->newer = ch;
        s_newest = ch;
        std::lock_guard<std::mutex> l2(s_liveMutex);
        s_live.insert(ch);
    }
    *out = ch;
    QLOG(DBG_INFO, "VoskCreateSpecial() end (kind %d, security %u)\n", kind, ch->bUsingSecurity);
    return 0;
}

int VoskCreate(HCHANNEL *out) { return VoskCreateSpecial(out, VOSK_KIND_DEFAULT); }

int VoskClose(HCHANNEL ch) {
    QLOG(DBG_INFO, "VoskClose() start\n");
    if (int rc = checkChannel(ch, "VoskClose", false))
        return rc;
    if (ch->bUsingSecurity && ch->security)
        VoskSec_CloseChannel(ch);
    {
        std::lock_guard<std::recursive_mutex> l(s_moduleMutex);
        if (ch->newer)
            ch->newer->older = ch->older;
        if (ch->older)
            ch->older->newer = ch->newer;
        if (s_newest == ch)
            s_newest = ch->older;
        std::lock_guard<std::mutex> l2(s_liveMutex);
        s_live.erase(ch);
    }
    CloseChannel(ch);
    sleepUnlessStopped(milliseconds(1000), [] { return std::string("the closed channel to be let go"); });
    ch->Signature = kClosedSignature;
    freeChannel(ch);
    QLOG(DBG_INFO, "VoskClose() end\n");
    return 0;
}

int VoskPacketExchangeSpecifyTimeout(HCHANNEL ch, const void *request, void *reply, int replyLength, int timeoutMs) {
    QLOG(DBG_INFO, "VoskPacketExchangeSpecifyTimeout() start\n");
    if (int rc = checkChannel(ch, "VoskPacketExchangeSpecifyTimeout"))
        return rc;
    if (!request || !reply || replyLength <= 7 || timeoutMs < 0) {
        QLOG(DBG_ERROR,
             "VoskPacketExchangeSpecifyTimeout: Invalid parameter: pRequest, pReply, replyLength or timeout, "
             "returning %d\n",
             VOSKERR_InvalidParameter);
        return VOSKERR_InvalidParameter;
    }
    if (timeoutMs == 0)
        timeoutMs = ch->recvTimeout;
    if (inOwnInit(ch))
        return PacketExchange(ch, request, reply, replyLength, timeoutMs, nullptr);
    if (ch->bNeedsReset && !ch->bAutoReset) {
        QLOG(DBG_WARN, "VoskPacketExchangeSpecifyTimeout: channel needs a reset, returning %d\n", VOSKERR_BrokenPipe);
        return VOSKERR_BrokenPipe;
    }
    std::lock_guard<std::recursive_mutex> l(ch->lock);
    int rc = 0;
    for (int pass = 0;; ++pass) {
        if (!ch->hChannel || ch->bNeedsReset) {
            rc = CreateAndPrepareChannel(ch);
            if (rc)
                break;
        }
        if (ch->bNeedsNegotiation && ch->bUsingSecurity) {
            ch->initThread = std::this_thread::get_id();
            ch->bInitInProgress = 1;
            rc = VoskSec_NegotiateEncryption(ch);
            ch->bInitInProgress = 0;
            if (rc)
                break;
            ch->bNeedsNegotiation = 0;
        }
        rc = PacketExchange(ch, request, reply, replyLength, timeoutMs, nullptr);
        if (!rc)
            break;
        if (ch->bNeedsReset && ch->bAutoReset && pass == 0)
            continue;
        break;
    }
    QLOG(DBG_INFO, "VoskPacketExchangeSpecifyTimeout() end (%d)\n", rc);
    return rc;
}

int VoskPacketExchange(HCHANNEL ch, const void *request, void *reply, int replyLength) {
    return VoskPacketExchangeSpecifyTimeout(ch, request, reply, replyLength, 180000);
}

int VoskSend(HCHANNEL ch, const void *packet) {
    if (int rc = checkChannel(ch, "VoskSend"))
        return rc;
    if (!packet) {
        QLOG(DBG_ERROR, "VoskSend: Invalid parameter: pPacket == NULL, returning %d\n", VOSKERR_InvalidParameter);
        return VOSKERR_InvalidParameter;
    }
    if (inOwnInit(ch))
        return SendPacket(ch, packet);
    if (ch->bNeedsReset)
        return VOSKERR_BrokenPipe;
    std::lock_guard<std::recursive_mutex> l(ch->lock);
    if (!ch->hChannel) {
        if (int rc = CreateAndPrepareChannel(ch))
            return rc;
    }
    return SendPacket(ch, packet);
}

int VoskRecvSpecifyTimeout(HCHANNEL ch, void *buffer, int length, int timeoutMs) {
    if (int rc = checkChannel(ch, "VoskRecvSpecifyTimeout"))
        return rc;
    if (!buffer || length <= 7 || timeoutMs < 0) {
        QLOG(DBG_ERROR, "VoskRecvSpecifyTimeout: Invalid parameter: pBuffer, bufferLength or timeout, returning %d\n",
             VOSKERR_InvalidParameter);
        return VOSKERR_InvalidParameter;
    }
    if (timeoutMs == 0)
        timeoutMs = ch->recvTimeout;
    auto finish = [&](int rc, int n) {
        if (rc)
            return rc;
        const kavri::platform::ByteReader in(buffer, (size_t)n);
        const uint16_t len = in.le16(0);
        if (len > length)
            return (int)VOSKERR_BufferTooSmall;
        if (n < len && in.le16(4) != vosk_const::kErrorReplyCommand)
            return (int)VOSKERR_Protocol;
        return 0;
    };
    int n = 0;
    if (inOwnInit(ch)) {
        int rc = RecvPacket(ch, buffer, length, timeoutMs, &n);
        return finish(rc, n);
    }
    if (ch->bNeedsReset)
        return VOSKERR_BrokenPipe;
    std::lock_guard<std::recursive_mutex> l(ch->lock);
    if (!ch->hChannel) {
        if (int rc = CreateAndPrepareChannel(ch))
            return rc;
    }
    int rc = RecvPacket(ch, buffer, length, timeoutMs, &n);
    return finish(rc, n);
}

int VoskRecv(HCHANNEL ch, void *buffer, int length) { return VoskRecvSpecifyTimeout(ch, buffer, length, 0); }

int VoskPing(HCHANNEL ch) {
    uint8_t req[16] = {16, 0, 0xEE, 0xFF, 0xFF, 0x0F, 0, 0};
    uint8_t reply[16];
    return VoskPacketExchangeSpecifyTimeout(ch, req, reply, sizeof reply, 180000);
}

int VoskNeedsReset(HCHANNEL ch) {
    if (int rc = checkChannel(ch, "VoskNeedsReset"))
        return rc;
    return (!ch->hChannel || ch->bNeedsReset) ? 1 : 0;
}

int VoskResetSpecial(HCHANNEL ch, int force) {
    QLOG(DBG_INFO, "VoskResetSpecial() start\n");
    if (int rc = checkChannel(ch, "VoskResetSpecial"))
        return rc;
    if (ch->bInitInProgress) {
        QLOG(DBG_ERROR, "VoskResetSpecial: Reset invalid during init callback\n");
        return VOSKERR_InvalidParameter;
    }
    std::lock_guard<std::recursive_mutex> l(ch->lock);
    int rc = 0;
    if (!ch->hChannel || force || ch->bNeedsReset)
        rc = CreateAndPrepareChannel(ch);
    QLOG(DBG_INFO, "VoskResetSpecial() end (%d)\n", rc);
    return rc;
}

int VoskReset(HCHANNEL ch) { return VoskResetSpecial(ch, 0); }

int VoskResetAndVerify(HCHANNEL ch, int timeoutSeconds) {
    QLOG(DBG_INFO, "VoskResetAndVerify() start\n");
    if (timeoutSeconds == 0)
        timeoutSeconds = 60;
    const milliseconds limit = patience(seconds(timeoutSeconds), kChannelLimit);
    PatienceWatch sw;
    // One wait over the tries: it says what it waits for once it lasts.
    kavri::platform::StopAwareWait tries([ch] {
        return "the controller to answer again after a reset of channel node " + std::to_string(ch->ChannelNumber);
    });
    for (;;) {
        int rc = VoskResetSpecial(ch, 1);
        if (rc == VOSKERR_NoDevice || rc == VOSKERR_AccessDenied || rc == VOSKERR_InvalidParameter ||
            rc == VOSKERR_NotReady)
            return rc;
        if (rc == 0) {
            rc = VoskPing(ch);
            if (rc == 0) {
                QLOG(DBG_INFO, "VoskResetAndVerify() end (0)\n");
                return 0;
            }
        }
        // A stop ends the tries as the time-out does.
        if (sw.elapsed() > limit || !tries.pause(kavri::platform::scaled(milliseconds(1000)))) {
            QLOG(DBG_ERROR, "VoskResetAndVerify: timed out, returning %d\n", VOSKERR_Timeout);
            return VOSKERR_Timeout;
        }
    }
}

int VoskGetSessionKey(HCHANNEL ch, void *key, int *keyLength) {
    if (int rc = checkChannel(ch, "VoskGetSessionKey"))
        return rc;
    if (!key || !keyLength)
        return VOSKERR_InvalidParameter;
    if (ch->bInitInProgress)
        return VOSKERR_NotReady;
    if (ch->bNeedsReset && !ch->bAutoReset)
        return VOSKERR_BrokenPipe;
    if (!ch->bUsingSecurity)
        return VOSKERR_NotSupported;
    std::lock_guard<std::recursive_mutex> l(ch->lock);
    if (!ch->hChannel || ch->bNeedsReset) {
        if (int rc = CreateAndPrepareChannel(ch))
            return rc;
    }
    if (!ch->bUsingSecurity)
        return VOSKERR_NotSupported;
    return VoskSec_GetSessionKey(ch, key, keyLength);
}

void VoskSetNodeWaitHook(VOSK_NODE_WAIT_HOOK hook) { s_nodeWaitHook = hook; }

int VoskReleaseIdleNode(HCHANNEL ch) {
    if (int rc = checkChannel(ch, "VoskReleaseIdleNode"))
        return rc;
    std::unique_lock<std::recursive_mutex> l(ch->lock, std::try_to_lock);
    if (!l.owns_lock() || ch->bInitInProgress)
        return VOSKERR_Busy;
    if (ch->hChannel) {
        QLOG(DBG_INFO, "VoskReleaseIdleNode: letting go of device %u while another channel waits for one\n",
             ch->ChannelNumber);
        CloseChannel(ch);
    }
    return 0;
}

int VoskGetDefaultRecvTimeout(int *timeoutMs) {
    if (!IsInitialized())
        return VOSKERR_NotReady;
    if (!timeoutMs)
        return VOSKERR_InvalidParameter;
    *timeoutMs = s_defaultRecvTimeout;
    return 0;
}

int VoskSetDefaultRecvTimeout(int timeoutMs) {
    if (!IsInitialized())
        return VOSKERR_NotReady;
    if (timeoutMs <= 0)
        return VOSKERR_InvalidParameter;
    s_defaultRecvTimeout = timeoutMs;
    return 0;
}

int VoskGetRecvTimeout(HCHANNEL ch, int *timeoutMs) {
    if (int rc = checkChannel(ch, "VoskGetRecvTimeout"))
        return rc;
    if (!timeoutMs)
        return VOSKERR_InvalidParameter;
    *timeoutMs = ch->recvTimeout;
    return 0;
}

int VoskSetRecvTimeout(HCHANNEL ch, int timeoutMs) {
    if (int rc = checkChannel(ch, "VoskSetRecvTimeout"))
        return rc;
    if (timeoutMs < 0)
        return VOSKERR_InvalidParameter;
    ch->recvTimeout = timeoutMs ? timeoutMs : s_defaultRecvTimeout.load();
    return 0;
}

int VoskGetAutoReset(HCHANNEL ch, int *autoReset) {
    if (int rc = checkChannel(ch, "VoskGetAutoReset"))
        return rc;
    if (!autoReset)
        return VOSKERR_InvalidParameter;
    *autoReset = ch->bAutoReset ? 1 : 0;
    return 0;
}

int VoskSetAutoReset(HCHANNEL ch, int autoReset) {
    if (int rc = checkChannel(ch, "VoskSetAutoReset"))
        return rc;
    ch->bAutoReset = autoReset ? 1 : 0;
    return 0;
}

void VoskSetAbortEvent(HCHANNEL ch, intptr_t event) {
    if (ch && isLive(ch))
        ch->abortEvent = event;
}

int VoskSetInitCallback(HCHANNEL ch, VOSK_INIT_CALLBACK callback, void *userData) {
    if (int rc = checkChannel(ch, "VoskSetInitCallback"))
        return rc;
    ch->initCallback = callback;
    ch->userData = userData;
    return 0;
}

int VoskGetChannelNumber(HCHANNEL ch) {
    if (checkChannel(ch, "VoskGetChannelNumber"))
        return -1;
    return ch->hChannel ? (int)ch->ChannelNumber : -1;
}

namespace Vosk {

Channel::Channel(int kind) { Create(kind); }

Channel::Channel(HCHANNEL handle) : hChannel(handle) {}

int Channel::Create(int kind) {
    if (hChannel) {
        if (!closeTheHandle) {
            m_LastResult = VOSKERR_NotSupported;
            return m_LastResult;
        }
        const int rc = VoskClose(hChannel);
        if (rc) {
            m_LastResult = rc;
            return rc;
        }
        hChannel = nullptr;
    }
    m_LastResult = VoskCreateSpecial(&hChannel, kind);
    closeTheHandle = true;
    return m_LastResult;
}

int Channel::Close() {
    if (!hChannel)
        return 0;
    if (!closeTheHandle)
        return VOSKERR_NotSupported;
    m_LastResult = VoskClose(hChannel);
    hChannel = nullptr;
    closeTheHandle = false;
    return m_LastResult;
}

} // namespace Vosk
