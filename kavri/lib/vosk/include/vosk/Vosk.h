#pragma once
// The host channel to the management controller: channel handles, packet
// exchange with sequence checks, time-outs and self-healing, and the secure
// channel's switches and credentials.
#include <cstdint>

#pragma pack(push, 1)
struct VOSKHDR {
    uint16_t PktLen;
    uint16_t Sequence;
    uint16_t Command;
    uint8_t ServiceId;
    uint8_t Flags;
};
#pragma pack(pop)
static_assert(sizeof(VOSKHDR) == 8, "VOSKHDR is 8 bytes");

enum VOSKERR : int {
    VOSKERR_Success = 0,
    VOSKERR_NotFound = 2,
    VOSKERR_GeneralFailure = 5,
    VOSKERR_CommandFailed = 8,
    VOSKERR_TryAgain = 11,
    VOSKERR_OutOfMemory = 12,
    VOSKERR_AccessDenied = 13,
    VOSKERR_Busy = 16,
    VOSKERR_NoDevice = 19,
    VOSKERR_InvalidParameter = 22,
    VOSKERR_InvalidSize = 22,
    VOSKERR_BrokenPipe = 32,
    VOSKERR_BufferTooSmall = 34,
    VOSKERR_Protocol = 71,
    VOSKERR_NotReady = 84,
    VOSKERR_NotSupported = 95,
    VOSKERR_Timeout = 110,
};

// Channel kinds (argument of VoskCreateSpecial) this system uses. The kind
// sets the device buffers and whether security is possible.
enum VOSK_CHANNEL_KIND : int {
    VOSK_KIND_DEFAULT = 0,      // VoskCreate and every ordinary channel
    VOSK_KIND_VERIFY = 1,       // credential verification
    VOSK_KIND_STATUS_QUERY = 8, // the secure channel's module status query
};

struct VOSK_CHANNEL;
typedef VOSK_CHANNEL *HCHANNEL;
typedef int (*VOSK_INIT_CALLBACK)(HCHANNEL channel, void *userData);

void VoskInitialize(void *context);
void VoskTerminate();
int VoskCreateSpecial(HCHANNEL *channel, int kind);
int VoskCreate(HCHANNEL *channel);
int VoskClose(HCHANNEL channel);
int VoskPacketExchangeSpecifyTimeout(HCHANNEL channel, const void *request, void *reply, int replyLength,
                                     int timeoutMs);
int VoskPacketExchange(HCHANNEL channel, const void *request, void *reply, int replyLength);
int VoskSend(HCHANNEL channel, const void *packet);
int VoskRecvSpecifyTimeout(HCHANNEL channel, void *buffer, int bufferLength, int timeoutMs);
int VoskRecv(HCHANNEL channel, void *buffer, int bufferLength);
int VoskPing(HCHANNEL channel);
int VoskNeedsReset(HCHANNEL channel);
int VoskResetSpecial(HCHANNEL channel, int force);
int VoskReset(HCHANNEL channel);
int VoskResetAndVerify(HCHANNEL channel, int timeoutSeconds);
int VoskGetSessionKey(HCHANNEL channel, void *key, int *keyLength);
int VoskGetDefaultRecvTimeout(int *timeoutMs);
int VoskSetDefaultRecvTimeout(int timeoutMs);
int VoskGetRecvTimeout(HCHANNEL channel, int *timeoutMs);
int VoskSetRecvTimeout(HCHANNEL channel, int timeoutMs);
int VoskGetAutoReset(HCHANNEL channel, int *autoReset);
int VoskSetAutoReset(HCHANNEL channel, int autoReset);
void VoskSetAbortEvent(HCHANNEL channel, intptr_t event);
int VoskSetInitCallback(HCHANNEL channel, VOSK_INIT_CALLBACK callback, void *userData);

// Device node number the channel currently uses, -1 without one.
int VoskGetChannelNumber(HCHANNEL channel);

// Called on the thread that opens a device handle, around each pause between
// its tries while every node is busy: with true before the pause, false after
// it. A caller that holds a lock which a node's holder may be waiting for lets
// it go meanwhile, so that the holder gets on and frees its node. Null (the
// default): nothing is called.
typedef void (*VOSK_NODE_WAIT_HOOK)(bool waiting);
void VoskSetNodeWaitHook(VOSK_NODE_WAIT_HOOK hook);

// Lets go of the channel's device node while no other thread uses the
// channel and it is not being prepared, so that another program waiting for
// a free node may have it; the channel's next exchange opens and prepares a
// node again. 0 when let go or none was held; VOSKERR_Busy while in use.
int VoskReleaseIdleNode(HCHANNEL channel);

// Secure channel switches and queries.
struct CREDENTIALS;
void VoskDisableSecurity();
void VoskEnableSecurity();
int VoskIsSecurityDisabled();
int VoskIsSecuritySupported();
int VoskIsSecurityRequired();
int VoskGetSecuritySupport();
bool VoskHasCredentials();
int VoskUseCredentials(const CREDENTIALS *credentials);
// The credentials file read and written through the Redfish library's file
// code, with its result as a channel code; defined there (kavri_redfish),
// since that library sits above this one.
int VoskLoadCredentials(CREDENTIALS *record, const char *path);
int VoskSaveCredentials(const CREDENTIALS *record, const char *path);
void VoskFreeCredentials(CREDENTIALS *record);
int VoskVerifyCredentials();
int VoskGetUserPrivileges(uint32_t *privileges);

// Puts the library's process-wide state back as at process start: the secure
// channel's controller status (generation, firmware, security state,
// privileges), the command sequence counter, the generation cache and the
// blackbox client's request counter. For
// tests that meet several controllers in one process; no channel may be open.
void VoskResetProcessState();
int TranslateErrorCode(int result);

namespace Vosk {

// Wrapper of one channel handle.
class Channel {
public:
    explicit Channel(int kind);
    explicit Channel(HCHANNEL handle);
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
    ~Channel() = default; // does not close the handle: owners call Close

    int Create(int kind);
    int Close();

    HCHANNEL hChannel = nullptr;
    int32_t m_LastResult = 0;
    bool closeTheHandle = false;
};

} // namespace Vosk
