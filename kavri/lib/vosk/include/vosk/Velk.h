#pragma once
// Controller commands over a channel: the command base with sequence
// numbering, reset-and-retry and status extraction; the command classes; the
// controller queries built on them; and the BLOB store commands.
#include "ByteReader.h"
#include "QarnString.h"
#include "Vosk.h"

#include <cstdint>

namespace Velk {

class COMMAND {
public:
    COMMAND(Vosk::Channel *channel, int replySize, uint8_t *request, uint8_t *reply, int defaultTimeout,
            bool expectsStatus, bool autoReset);
    virtual ~COMMAND();
    virtual void ProcessReply();

    int Exchange(Vosk::Channel *channel, uint8_t *request, uint8_t *reply, int replySize, int timeout);
    bool Execute(int timeout = 0);
    bool Execute(Vosk::Channel *channel, int timeout);
    // The reply of the last exchange as the controller sent it.
    kavri::platform::ByteReader ReplyBytes() const;

    Vosk::Channel *m_pChannel;
    int m_ReplySize;
    uint8_t *m_pRequest;
    uint8_t *m_pReply;
    int m_LastError;
    int m_Status;
    int m_DefaultTimeout;
    uint8_t m_ExpectsStatus;
    uint8_t m_AutoReset;
};

// The next command sequence number (1 to 0xFFFE), and the counter behind it.
uint16_t NextSequenceNumber();
void SetSequenceCounter(uint32_t value);

#pragma pack(push, 1)
struct BLOB_ATTRIBUTES {
    uint32_t AttributeWord;
    char ContentType[64];
    char ContentEncoding[32];
    char ETag[64];
    char Library[64];
    char Last[140];
};
#pragma pack(pop)
static_assert(sizeof(BLOB_ATTRIBUTES) == 368, "BLOB attributes are 368 bytes");

namespace CMD {

template <uint16_t Command, int RequestLength, int ReplyLength>
class Fixed : public COMMAND {
public:
    // The base keeps only the buffers' addresses; both are zeroed below.
    // cppcheck-suppress uninitMemberVar
    Fixed(Vosk::Channel *channel, int defaultTimeout, bool autoReset)
        : COMMAND(channel, ReplyLength, m_Request, m_Reply, defaultTimeout, true, autoReset) {
        for (auto &b : m_Request)
            b = 0;
        for (auto &b : m_Reply)
            b = 0;
        m_Request[0] = (uint8_t)RequestLength;
        m_Request[1] = (uint8_t)(RequestLength >> 8);
        m_Request[4] = (uint8_t)Command;
        m_Request[5] = (uint8_t)(Command >> 8);
    }
    ~Fixed() override {}
    uint8_t m_Request[RequestLength];
    uint8_t m_Reply[ReplyLength];
};

class BLOB : public Fixed<0x011C, 4016, 4096> {
public:
    explicit BLOB(Vosk::Channel *channel = nullptr) : Fixed(channel, 300000, true) {}
    bool Create(const char *ns, const char *key, const BLOB_ATTRIBUTES *attributes, const char *ifNoneMatch);
    bool Delete(const char *ns, const char *key, const char *ifMatch);
    bool GetInfo(const char *ns, const char *key, BLOB_ATTRIBUTES *attributes, uint32_t *size);
    bool Read(const char *ns, const char *key, uint32_t offset, void *buffer, uint32_t length, uint32_t *bytesRead,
              const char *ifMatch);
    bool Read(const char *ns, const char *key, qarnsrv::DynArray &data, BLOB_ATTRIBUTES *attributes,
              const char *ifMatch);
    bool Write(const char *ns, const char *key, uint32_t offset, const void *data, uint32_t length, const char *ifMatch,
               const char *newETag);
    bool Write(const char *ns, const char *key, const void *data, size_t length, const char *ifMatch,
               const char *newETag);
    bool Finalize(const char *ns, const char *key, const char *ifMatch);

private:
    bool begin(uint32_t op, const char *ns, const char *key);
};

class LegacyBLOB : public Fixed<0x0108, 80, 4096> {
public:
    explicit LegacyBLOB(Vosk::Channel *channel = nullptr) : Fixed(channel, 300000, true) {}
};

class GetOEM : public Fixed<0x0129, 152, 2088> {
public:
    explicit GetOEM(Vosk::Channel *channel = nullptr) : Fixed(channel, 0, false) {}
};

class GetStatus : public Fixed<0x0002, 8, 100> {
public:
    explicit GetStatus(Vosk::Channel *channel = nullptr) : Fixed(channel, 0, true) {
        if (channel)
            Execute(channel, 0);
    }
};

class LegacyFlash : public Fixed<0x0050, 12, 189> {
public:
    explicit LegacyFlash(Vosk::Channel *channel = nullptr) : Fixed(channel, 0, true) {}
};

class GetBriskoInfo : public Fixed<0x0124, 8, 24> {
public:
    explicit GetBriskoInfo(Vosk::Channel *channel = nullptr) : Fixed(channel, 0, true) {}
};

} // namespace CMD
} // namespace Velk

// BLOB result codes besides the controller's statuses that GetRetCode maps.
enum BLOB_RESULT : uint32_t {
    BLOB_RC_Success = 0,
    BLOB_RC_InvalidArgument = 2, // no channel, empty namespace or key, no data
    BLOB_RC_ChannelFailure = 0xFFFF,
};

// The command's outcome as a BLOB result code.
uint32_t GetRetCode(const Velk::COMMAND &command);
void ReportFailure(const char *name, const Velk::COMMAND &command);
// 31 random letters 'A' to 'Z' and a NUL.
void GetRandomName(char buffer[32]);

namespace Zuv {

struct FIRMWARE_VERSION {
    int generation, major, minor, year, month, day;
};

bool GetFirmwareVersion(Vosk::Channel *channel, int *major, int *minor, int *generation, uint32_t *versionWord);
bool GetFirmwareVersion(Vosk::Channel *channel, FIRMWARE_VERSION &version);
uint32_t GetPackedFirmwareVersion(Vosk::Channel *channel);
int GetGeneration(Vosk::Channel *channel);
// Empties the process-wide generation cache, as at process start (for tests
// that meet controllers of several generations in one process).
void ResetGenerationCache();
int GetSecurityState(Vosk::Channel *channel);
qarnsrv::String GetFirmwareVersionString(Vosk::Channel *channel);
qarnsrv::String GetPassString(Vosk::Channel *channel);
int GetFileFromRepo(Vosk::Channel *channel, const char *name, const char *localPath);

namespace BLOB {
uint32_t Create(Vosk::Channel *channel, const char *ns, const char *key, const Velk::BLOB_ATTRIBUTES *attributes,
                const char *ifNoneMatch);
uint32_t Delete(Vosk::Channel *channel, const char *ns, const char *key, const char *ifMatch);
uint32_t GetInfo(Vosk::Channel *channel, const char *ns, const char *key, Velk::BLOB_ATTRIBUTES *attributes,
                 uint32_t *size);
uint32_t Write(Vosk::Channel *channel, const char *ns, const char *key, const void *data, size_t length,
               const char *ifMatch, const char *newETag);
uint32_t Finalize(Vosk::Channel *channel, const char *ns, const char *key, const char *ifMatch);
uint32_t Read(Vosk::Channel *channel, const char *ns, const char *key, qarnsrv::DynArray &data,
              Velk::BLOB_ATTRIBUTES *attributes, const char *ifMatch);
uint32_t List(Vosk::Channel *channel, const char *ns, qarnsrv::StringList &names);
uint32_t Redfish(Vosk::Channel *channel, const char *request, size_t length, qarnsrv::DynArray &response);
} // namespace BLOB

} // namespace Zuv
