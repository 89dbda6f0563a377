#include "Velk.h"

#include "DebugLog.h"
#include "FileOpen.h"
#include "Paths.h"
#include "VoskReply.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> s_sequence{0};
std::atomic<int> s_generation{0};

using kavri::platform::ByteReader;

void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Runs a query on the given channel, or on a channel of its own.
template <typename F>
auto withChannel(Vosk::Channel *channel, F f) -> decltype(f(channel)) {
    if (channel)
        return f(channel);
    VoskInitialize(nullptr);
    Vosk::Channel own(0);
    try {
        auto r = f(&own);
        own.Close();
        VoskTerminate();
        return r;
    } catch (...) {
        own.Close();
        VoskTerminate();
        throw;
    }
}

// The fields of a status reply; a failed reader (and a log line) when the reply is too short.
ByteReader statusFields(const Velk::COMMAND &cmd, const char *name) {
    const ByteReader r = cmd.ReplyBytes().sub(0, vosk_reply::kStatusFieldsEnd);
    if (!r.ok())
        QLOG(DBG_ERROR, "%s: reply too short (%u bytes)\n", name, (unsigned)cmd.ReplyBytes().size());
    return r;
}

} // namespace

namespace Velk {

uint16_t NextSequenceNumber() {
    uint32_t prev = s_sequence.fetch_add(1);
    if ((prev & 0xFFFF) <= 0xFFFD)
        return (uint16_t)(prev + 1);
    prev = s_sequence.fetch_add(1);
    if ((prev & 0xFFFF) <= 0xFFFD)
        return (uint16_t)(prev + 1);
    prev = s_sequence.fetch_add(1);
    return (uint16_t)(prev + 1);
}

void SetSequenceCounter(uint32_t value) { s_sequence = value; }

COMMAND::COMMAND(Vosk::Channel *channel, int replySize, uint8_t *request, uint8_t *reply, int defaultTimeout,
                 bool expectsStatus, bool autoReset)
    : m_pChannel(channel), m_ReplySize(replySize), m_pRequest(request), m_pReply(reply), m_LastError(VOSKERR_NotReady),
      m_Status(0), m_DefaultTimeout(defaultTimeout), m_ExpectsStatus(expectsStatus ? 1 : 0),
      m_AutoReset(autoReset ? 1 : 0) {}

COMMAND::~COMMAND() {}

void COMMAND::ProcessReply() {
    if (!m_ExpectsStatus)
        return;
    const ByteReader r = ReplyBytes();
    m_Status = (int)r.le32(8);
    if (!r.ok())
        m_LastError = VOSKERR_Protocol;
}

ByteReader COMMAND::ReplyBytes() const {
    return m_pReply && m_ReplySize > 0 ? vosk_reply::of(m_pReply, (size_t)m_ReplySize) : ByteReader();
}

int COMMAND::Exchange(Vosk::Channel *channel, uint8_t *request, uint8_t *reply, int replySize, int timeout) {
    const uint16_t seq = NextSequenceNumber();
    request[2] = (uint8_t)seq;
    request[3] = (uint8_t)(seq >> 8);
    const int rc = VoskPacketExchangeSpecifyTimeout(channel->hChannel, request, reply, replySize, timeout);
    channel->m_LastResult = rc;
    return rc;
}

bool COMMAND::Execute(int timeout) { return Execute(m_pChannel, timeout); }

bool COMMAND::Execute(Vosk::Channel *channel, int timeout) {
    QLOG(DBG_INFO, "Velk::COMMAND::Execute() start\n");
    if (!channel || !m_pRequest || !m_pReply || m_ReplySize < 8 || timeout < 0) {
        m_LastError = VOSKERR_InvalidParameter;
        QLOG(DBG_ERROR, "Velk::COMMAND::Execute: Invalid parameter, returning %d\n", m_LastError);
        return false;
    }
    if (!channel->hChannel) {
        m_LastError = VOSKERR_NotReady;
        QLOG(DBG_ERROR, "Velk::COMMAND::Execute: no channel handle, returning %d\n", m_LastError);
        return false;
    }
    if (timeout == 0)
        timeout = m_DefaultTimeout;
    int rc = Exchange(channel, m_pRequest, m_pReply, m_ReplySize, timeout);
    if (rc == 0) {
        m_LastError = 0;
    } else if (rc == VOSKERR_NoDevice || rc == VOSKERR_AccessDenied || rc == VOSKERR_CommandFailed) {
        m_LastError = rc;
        return false;
    } else {
        if (m_AutoReset) {
            QLOG(DBG_WARN, "Velk::COMMAND::Execute: exchange failed (%d), resetting the channel\n", rc);
            channel->m_LastResult = VoskResetAndVerify(channel->hChannel, 60);
            if (channel->m_LastResult == 0)
                rc = Exchange(channel, m_pRequest, m_pReply, m_ReplySize, m_DefaultTimeout);
        }
        m_LastError = rc;
        if (rc)
            return false;
    }
    m_Status = 0;
    ProcessReply();
    QLOG(DBG_INFO, "Velk::COMMAND::Execute() end (%d, status %d)\n", m_LastError, m_Status);
    return m_LastError == 0 && m_Status == 0;
}

} // namespace Velk

uint32_t GetRetCode(const Velk::COMMAND &c) {
    if (c.m_LastError)
        return BLOB_RC_ChannelFailure;
    const uint32_t st = (uint32_t)c.m_Status;
    if (st == 100)
        return 1;
    if (st == 101)
        return 6;
    if (st >= 200)
        return st - 200;
    return st;
}

void ReportFailure(const char *name, const Velk::COMMAND &c) {
    if (c.m_LastError || c.m_Status == 0)
        QLOG(DBG_ERROR, "%s: %s failed (%lu)\n", name, "Transaction", (unsigned long)(unsigned)c.m_LastError);
    else
        QLOG(DBG_ERROR, "%s: %s failed (%lu)\n", name, "Command", (unsigned long)(unsigned)c.m_Status);
}

void GetRandomName(char buffer[32]) {
    for (int i = 0; i < 31; ++i)
        buffer[i] = (char)('A' + std::rand() % 26);
    buffer[31] = 0;
}

namespace Zuv {

bool GetFirmwareVersion(Vosk::Channel *channel, int *major, int *minor, int *generation, uint32_t *versionWord) {
    QLOG(DBG_INFO, "Zuv::GetFirmwareVersion() start\n");
    const bool ok = withChannel(channel, [&](Vosk::Channel *ch) {
        Velk::CMD::GetStatus cmd;
        if (!cmd.Execute(ch, 0)) {
            ReportFailure("Zuv::GetFirmwareVersion", cmd);
            return false;
        }
        const ByteReader r = statusFields(cmd, "Zuv::GetFirmwareVersion");
        if (!r.ok())
            return false;
        if (major)
            *major = r.u8(17);
        if (minor)
            *minor = r.u8(16);
        if (generation)
            *generation = r.u8(71);
        if (versionWord)
            *versionWord = r.le32(18);
        int expected = 0;
        s_generation.compare_exchange_strong(expected, r.u8(71));
        return true;
    });
    QLOG(DBG_INFO, "Zuv::GetFirmwareVersion() end\n");
    return ok;
}

bool GetFirmwareVersion(Vosk::Channel *channel, FIRMWARE_VERSION &v) {
    QLOG(DBG_INFO, "Zuv::GetFirmwareVersion() start\n");
    const bool ok = withChannel(channel, [&](Vosk::Channel *ch) {
        Velk::CMD::GetStatus cmd;
        if (!cmd.Execute(ch, 0)) {
            ReportFailure("Zuv::GetFirmwareVersion", cmd);
            return false;
        }
        const ByteReader r = statusFields(cmd, "Zuv::GetFirmwareVersion");
        if (!r.ok())
            return false;
        const uint16_t w = r.le16(20);
        v.generation = r.u8(71);
        v.major = r.u8(17);
        v.minor = r.u8(16);
        v.day = (w >> 1) & 0x1F;
        v.month = (w >> 6) & 0x0F;
        v.year = (w >> 10) + 1990;
        int expected = 0;
        s_generation.compare_exchange_strong(expected, r.u8(71));
        return true;
    });
    QLOG(DBG_INFO, "Zuv::GetFirmwareVersion() end\n");
    return ok;
}

uint32_t GetPackedFirmwareVersion(Vosk::Channel *channel) {
    QLOG(DBG_INFO, "Zuv::GetPackedFirmwareVersion() start\n");
    int major = 0, minor = 0, gen = 0;
    uint32_t packed = 0;
    if (GetFirmwareVersion(channel, &major, &minor, &gen, nullptr))
        packed = ((uint32_t)gen << 24) | ((uint32_t)(major & 0xFF) << 16) | ((uint32_t)(minor & 0xFF) << 8);
    QLOG(DBG_INFO, "Zuv::GetPackedFirmwareVersion() end (0x%08X)\n", packed);
    return packed;
}

int GetGeneration(Vosk::Channel *channel) {
    if (s_generation)
        return s_generation;
    int gen = 0;
    if (!GetFirmwareVersion(channel, nullptr, nullptr, &gen, nullptr))
        return 0;
    return s_generation ? s_generation.load() : gen;
}

void ResetGenerationCache() { s_generation = 0; }

int GetSecurityState(Vosk::Channel *channel) {
    QLOG(DBG_INFO, "Zuv::GetSecurityState() start\n");
    const int state = withChannel(channel, [&](Vosk::Channel *ch) {
        Velk::CMD::GetStatus cmd;
        if (!cmd.Execute(ch, 0)) {
            ReportFailure("Zuv::GetSecurityState", cmd);
            return 0;
        }
        const ByteReader r = statusFields(cmd, "Zuv::GetSecurityState");
        if (!r.ok())
            return 0;
        return r.u8(71) <= 4 ? 3 : (int)r.u8(72);
    });
    QLOG(DBG_INFO, "Zuv::GetSecurityState() end (%d)\n", state);
    return state;
}

qarnsrv::String GetFirmwareVersionString(Vosk::Channel *channel) {
    QLOG(DBG_INFO, "Zuv::GetFirmwareVersionString() start\n");
    qarnsrv::String text = withChannel(channel, [&](Vosk::Channel *ch) {
        Velk::CMD::GetStatus cmd;
        if (!cmd.Execute(ch, 0)) {
            ReportFailure("Zuv::GetFirmwareVersionString", cmd);
            return qarnsrv::String();
        }
        const ByteReader r = statusFields(cmd, "Zuv::GetFirmwareVersionString");
        if (!r.ok())
            return qarnsrv::String();
        qarnsrv::String date;
        if (r.le32(18)) {
            const uint16_t w = r.le16(20);
            date.Format(" (%02d/%02d/%04d)", (w >> 6) & 0x0F, (w >> 1) & 0x1F, (w >> 10) + 1990);
        }
        qarnsrv::String s;
        s.Format("Zuv %d version %d.%02d%s", r.u8(71), r.u8(17), r.u8(16), date.c_str());
        return s;
    });
    QLOG(DBG_INFO, "Zuv::GetFirmwareVersionString() end\n");
    return text;
}

qarnsrv::String GetPassString(Vosk::Channel *channel) {
    QLOG(DBG_INFO, "Zuv::GetPassString() start\n");
    qarnsrv::String text = withChannel(channel, [&](Vosk::Channel *ch) {
        Velk::CMD::LegacyFlash cmd;
        wr32(cmd.m_Request + 8, 4);
        if (!cmd.Execute(ch, 0)) {
            ReportFailure("Zuv::GetPassString", cmd);
            return qarnsrv::String();
        }
        qarnsrv::String s;
        const ByteReader r = cmd.ReplyBytes();
        if (r.size() > 66)
            s.AssignText((const char *)r.data() + 66, r.size() - 66);
        return s;
    });
    QLOG(DBG_INFO, "Zuv::GetPassString() end\n");
    return text;
}

int GetFileFromRepo(Vosk::Channel *channel, const char *name, const char *localPath) {
    QLOG(DBG_INFO, "Zuv::GetFileFromRepo() start\n");
    const int result = withChannel(channel, [&](Vosk::Channel *ch) -> int {
        Velk::CMD::GetOEM cmd;
        uint8_t *payload = cmd.m_Request + 8;
        std::memset(payload, 0, 144);
        const char *file = name ? name : "";
        uint32_t total = 0;
        int fd = -1;
        auto fail = [&](const char *why) {
            if (why)
                QLOG(DBG_ERROR, "Zuv::GetFileFromRepo: %s\n", why);
            if (fd >= 0)
                ::close(fd);
            return 1;
        };
        for (;;) {
            cmd.m_AutoReset = 0;
            wr32(payload, 7);
            wr32(payload + 4, 0);
            wr32(payload + 8, total);
            wr32(payload + 12, 0);
            std::memset(payload + 16, 0, 128);
            std::strncpy((char *)payload + 16, file, 127);
            if (!cmd.Execute(ch, 0)) {
                if (cmd.m_Status != 0 && cmd.m_LastError == 0) {
                    ReportFailure("Zuv::GetFileFromRepo", cmd);
                    wr32(payload + 8, 0);
                    std::memset(payload + 16, 0, 128);
                    if (!cmd.Execute(ch, 0))
                        QLOG(DBG_ERROR, "Zuv::GetFileFromRepo: Reseting the file transfer request failed\n");
                } else {
                    ReportFailure("Zuv::GetFileFromRepo", cmd);
                }
                return fail(nullptr);
            }
            const ByteReader reply = cmd.ReplyBytes();
            const uint32_t chunk = reply.le32(24);
            if (chunk > 2048 || !reply.has(40, chunk))
                return fail("chunk length out of bounds");
            if (fd < 0) {
                const std::string path = kavri::platform::hostPath(localPath ? localPath : "");
                fd = kavri::platform::openOutputFile(path, 0644, false);
                if (fd < 0)
                    return fail("can't create the local file");
            }
            if (chunk == 0 && total == 0)
                return fail("empty reply before any data");
            size_t off = 0;
            while (off < chunk) {
                const ssize_t w = ::write(fd, cmd.m_Reply + 40 + off, chunk - off);
                if (w <= 0)
                    return fail("write to the local file failed");
                off += (size_t)w;
            }
            total += chunk;
            if (chunk != 2048)
                break;
        }
        ::close(fd);
        return 0;
    });
    QLOG(DBG_INFO, "Zuv::GetFileFromRepo() end (%d)\n", result);
    return result;
}

} // namespace Zuv
