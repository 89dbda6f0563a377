#include "DebugLog.h"
#include "TimeScale.h"
#include "Velk.h"

#include <cstring>

namespace {

const uint32_t kChunk = 3820;
const uint32_t kMaxBlob = 0x2000000;
const char *const kVolatile = "volatile";

void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
void wr16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
using kavri::platform::ByteReader;

// Copies a text into a zero-filled field, cut so that its last byte stays zero.
void putText(uint8_t *field, size_t width, const char *text) {
    if (text)
        std::memcpy(field, text, strnlen(text, width - 1));
}
const char *orEmpty(const char *s) { return s ? s : ""; }
bool empty(const char *s) { return !s || !*s; }

void defaultAttributes(Velk::BLOB_ATTRIBUTES &a) {
    std::memset(&a, 0, sizeof a);
    a.AttributeWord = 2;
    std::strcpy(a.ContentType, "application/json");
    std::strcpy(a.ContentEncoding, "identity");
    std::strcpy(a.ETag, "00000000");
    std::strcpy(a.Library, "libqarnsrv");
    std::strcpy(a.Last, "none");
}

} // namespace

namespace Velk {
namespace CMD {

bool BLOB::begin(uint32_t op, const char *ns, const char *key) {
    if (empty(ns) || empty(key)) {
        m_LastError = 22;
        QLOG(DBG_ERROR, "Velk::CMD::BLOB: Invalid parameter: namespace or key is empty\n");
        return false;
    }
    uint8_t *p = m_Request + 8;
    std::memset(p, 0, 4008);
    wr32(p, op);
    putText(p + 4, 16, ns);
    putText(p + 20, 32, key);
    return true;
}

bool BLOB::Create(const char *ns, const char *key, const BLOB_ATTRIBUTES *attributes, const char *ifNoneMatch) {
    if (!begin(1, ns, key))
        return false;
    uint8_t *p = m_Request + 8;
    BLOB_ATTRIBUTES def;
    if (!attributes) {
        defaultAttributes(def);
        attributes = &def;
    }
    std::memcpy(p + 52, attributes, sizeof *attributes);
    if (ifNoneMatch)
        putText(p + 420, 64, ifNoneMatch);
    return Execute(0);
}

bool BLOB::Delete(const char *ns, const char *key, const char *ifMatch) {
    if (!begin(5, ns, key))
        return false;
    if (ifMatch)
        putText(m_Request + 8 + 52, 64, ifMatch);
    return Execute(0);
}

bool BLOB::Finalize(const char *ns, const char *key, const char *ifMatch) {
    if (!begin(6, ns, key))
        return false;
    if (ifMatch)
        putText(m_Request + 8 + 52, 64, ifMatch);
    return Execute(0);
}

bool BLOB::GetInfo(const char *ns, const char *key, BLOB_ATTRIBUTES *attributes, uint32_t *size) {
    if (!attributes && !size) {
        m_LastError = 22;
        return false;
    }
    if (!begin(3, ns, key) || !Execute(0))
        return false;
    const ByteReader in = ReplyBytes();
    if (!in.has(12, 4) || (attributes && !in.has(16, sizeof *attributes))) {
        QLOG(DBG_ERROR, "Velk::CMD::BLOB::GetInfo: reply too short (%u bytes), returning %d\n", (unsigned)in.size(),
             VOSKERR_Protocol);
        m_LastError = VOSKERR_Protocol;
        return false;
    }
    if (size)
        *size = in.le32(12);
    if (attributes) {
        uint8_t *a = m_Reply + 16;
        for (int at : {67, 99, 163, 227, 367})
            a[at] = 0;
        std::memcpy(attributes, a, sizeof *attributes);
    }
    return true;
}

bool BLOB::Read(const char *ns, const char *key, uint32_t offset, void *buffer, uint32_t length, uint32_t *bytesRead,
                const char *ifMatch) {
    if (!buffer || !bytesRead || length > kChunk) {
        m_LastError = 22;
        return false;
    }
    *bytesRead = 0;
    if (!begin(4, ns, key))
        return false;
    uint8_t *p = m_Request + 8;
    wr32(p + 52, offset);
    wr32(p + 56, length);
    if (!empty(ifMatch))
        putText(p + 60, 64, ifMatch);
    if (!Execute(0))
        return false;
    const ByteReader in = ReplyBytes();
    const uint32_t n = in.le32(12);
    // A reply must not claim more than was asked for or than it carries.
    if (n > length || !in.copy(16, n, buffer)) {
        QLOG(DBG_ERROR, "Velk::CMD::BLOB::Read: reply claims %u bytes, returning %d\n", n, VOSKERR_Protocol);
        m_LastError = VOSKERR_Protocol;
        return false;
    }
    *bytesRead = n;
    return true;
}

bool BLOB::Read(const char *ns, const char *key, qarnsrv::DynArray &data, BLOB_ATTRIBUTES *attributes,
                const char *ifMatch) {
    uint32_t size = 0;
    if (!GetInfo(ns, key, attributes, &size))
        return false;
    if (size == 0) {
        data.Clear();
        return true;
    }
    if (size > kMaxBlob) {
        m_LastError = 22;
        QLOG(DBG_ERROR, "Velk::CMD::BLOB::Read: BLOB of %u bytes is too large\n", size);
        return false;
    }
    data.SetSizeZeroFilled(size);
    for (uint32_t off = 0; off < size;) {
        uint32_t got = 0;
        if (!Read(ns, key, off, data.Data() + off, std::min(kChunk, size - off), &got, ifMatch))
            return false;
        if (got == 0) {
            QLOG(DBG_ERROR, "Velk::CMD::BLOB::Read: empty chunk at offset %u\n", off);
            m_LastError = VOSKERR_Protocol;
            return false;
        }
        off += got;
    }
    return true;
}

bool BLOB::Write(const char *ns, const char *key, uint32_t offset, const void *data, uint32_t length,
                 const char *ifMatch, const char *newETag) {
    if (!data || length > kChunk) {
        m_LastError = 22;
        return false;
    }
    if (!begin(2, ns, key))
        return false;
    uint8_t *p = m_Request + 8;
    if (!empty(ifMatch))
        putText(p + 52, 64, ifMatch);
    wr32(p + 116, offset);
    wr32(p + 120, length);
    if (!empty(newETag))
        putText(p + 124, 64, newETag);
    else
        std::memset(p + 124, 0xFF, 63);
    std::memcpy(p + 188, data, length);
    return Execute(0);
}

bool BLOB::Write(const char *ns, const char *key, const void *data, size_t length, const char *ifMatch,
                 const char *newETag) {
    if (!data && length) {
        m_LastError = 22;
        return false;
    }
    if (length > 0xFFFFFFFFu) {
        m_LastError = 22;
        return false;
    }
    for (size_t off = 0; off < length;) {
        const uint32_t chunk = (uint32_t)std::min<size_t>(kChunk, length - off);
        if (!Write(ns, key, (uint32_t)off, static_cast<const uint8_t *>(data) + off, chunk, ifMatch, newETag))
            return false;
        off += chunk;
    }
    return true;
}

} // namespace CMD
} // namespace Velk

namespace Zuv {
namespace BLOB {

namespace {

// Runs one BLOB command on a fresh command block: a failure is reported
// under `name`, a success goes on to `done`; the end is logged either way.
template <typename Run, typename Done>
uint32_t runBlob(Vosk::Channel *channel, const char *name, Run run, Done done) {
    Velk::CMD::BLOB cmd(channel);
    uint32_t rc = 0;
    if (!run(cmd)) {
        ReportFailure(name, cmd);
        rc = GetRetCode(cmd);
    } else {
        done();
    }
    QLOG(DBG_INFO, "%s() end (%u)\n", name, rc);
    return rc;
}

template <typename Run>
uint32_t runBlob(Vosk::Channel *channel, const char *name, Run run) {
    return runBlob(channel, name, run, [] {});
}

} // namespace

uint32_t Create(Vosk::Channel *channel, const char *ns, const char *key, const Velk::BLOB_ATTRIBUTES *attributes,
                const char *ifNoneMatch) {
    QLOG(DBG_INFO, "Zuv::BLOB::Create() start\n");
    if (!channel || empty(ns) || empty(key))
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::Create: %s:%s (ifNoneMatch = \"%s\")\n", ns, key, orEmpty(ifNoneMatch));
    return runBlob(channel, "Zuv::BLOB::Create",
                   [&](Velk::CMD::BLOB &cmd) { return cmd.Create(ns, key, attributes, ifNoneMatch); });
}

uint32_t Delete(Vosk::Channel *channel, const char *ns, const char *key, const char *ifMatch) {
    QLOG(DBG_INFO, "Zuv::BLOB::Delete() start\n");
    if (!channel || empty(ns) || empty(key))
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::Delete: %s:%s (ifMatch = \"%s\")\n", ns, key, orEmpty(ifMatch));
    return runBlob(channel, "Zuv::BLOB::Delete", [&](Velk::CMD::BLOB &cmd) { return cmd.Delete(ns, key, ifMatch); });
}

uint32_t GetInfo(Vosk::Channel *channel, const char *ns, const char *key, Velk::BLOB_ATTRIBUTES *attributes,
                 uint32_t *size) {
    QLOG(DBG_INFO, "Zuv::BLOB::GetInfo() start\n");
    if (!channel || empty(ns) || empty(key) || (!attributes && !size))
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::GetInfo: %s:%s\n", ns, key);
    return runBlob(
        channel, "Zuv::BLOB::GetInfo", [&](Velk::CMD::BLOB &cmd) { return cmd.GetInfo(ns, key, attributes, size); },
        [&] {
            if (attributes)
                QLOG(DBG_SPEW, "Zuv::BLOB::GetInfo: ETag = \"%s\"\n", attributes->ETag);
            if (size)
                QLOG(DBG_SPEW, "Zuv::BLOB::GetInfo: DataLength = %ul\n", *size);
        });
}

uint32_t Write(Vosk::Channel *channel, const char *ns, const char *key, const void *data, size_t length,
               const char *ifMatch, const char *newETag) {
    QLOG(DBG_INFO, "Zuv::BLOB::Write() start\n");
    if (!channel || empty(ns) || empty(key) || !data)
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::Write: %s:%s (ifMatch = \"%s\")\n", ns, key, orEmpty(ifMatch));
    QLOG(DBG_SPEW, "Zuv::BLOB::Write: pData = %p, dataLength = %ul, newETag = \"%s\"\n", data, (unsigned)length,
         orEmpty(newETag));
    return runBlob(channel, "Zuv::BLOB::Write",
                   [&](Velk::CMD::BLOB &cmd) { return cmd.Write(ns, key, data, length, ifMatch, newETag); });
}

uint32_t Finalize(Vosk::Channel *channel, const char *ns, const char *key, const char *ifMatch) {
    QLOG(DBG_INFO, "Zuv::BLOB::Finalize() start\n");
    if (!channel || empty(ns) || empty(key))
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::Finalize: %s:%s (ifMatch = \"%s\")\n", ns, key, orEmpty(ifMatch));
    return runBlob(channel, "Zuv::BLOB::Finalize",
                   [&](Velk::CMD::BLOB &cmd) { return cmd.Finalize(ns, key, ifMatch); });
}

uint32_t Read(Vosk::Channel *channel, const char *ns, const char *key, qarnsrv::DynArray &data,
              Velk::BLOB_ATTRIBUTES *attributes, const char *ifMatch) {
    QLOG(DBG_INFO, "Zuv::BLOB::Read() start\n");
    if (!channel || empty(ns) || empty(key))
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::Read: %s:%s (ifMatch = \"%s\")\n", ns, key, orEmpty(ifMatch));
    return runBlob(
        channel, "Zuv::BLOB::Read", [&](Velk::CMD::BLOB &cmd) { return cmd.Read(ns, key, data, attributes, ifMatch); },
        [&] {
            QLOG(DBG_SPEW, "Zuv::BLOB::Read: Read %lu bytes\n", (unsigned long)data.Size());
            if (attributes)
                QLOG(DBG_SPEW, "Zuv::BLOB::Read: ETag = \"%s\"\n", attributes->ETag);
        });
}

uint32_t List(Vosk::Channel *channel, const char *ns, qarnsrv::StringList &names) {
    QLOG(DBG_INFO, "Zuv::BLOB::List() start\n");
    names.RemoveAll();
    if (!channel || empty(ns))
        return BLOB_RC_InvalidArgument;
    QLOG(DBG_SPEW, "Zuv::BLOB::List: %s\n", ns);
    Velk::CMD::LegacyBLOB cmd(channel);
    uint32_t start = 0;
    bool retry = true;
    for (;;) {
        uint8_t *p = cmd.m_Request + 8;
        std::memset(p, 0, 72);
        wr16(p, 7);
        wr16(p + 2, 25);
        putText(p + 8, 12, ns);
        wr16(p + 20, '/');
        wr32(p + 24, start);
        cmd.Execute(0);
        const int st = cmd.m_Status;
        if (cmd.m_LastError == 0 && (st == 0 || st == 1)) {
            const ByteReader in = cmd.ReplyBytes();
            const uint8_t *text = cmd.m_Reply + 44;
            const size_t room = in.size();
            const size_t max = room > 44 ? room - 44 : 0;
            const size_t len = strnlen((const char *)text, max);
            if (len == max) {
                QLOG(DBG_ERROR, "Zuv::BLOB::List: names text is not terminated\n");
                names.RemoveAll();
                return BLOB_RC_ChannelFailure;
            }
            size_t begin = 0;
            for (size_t i = 0; i <= len; ++i) {
                if (i == len || text[i] == '/') {
                    if (i < len || i > begin) {
                        qarnsrv::String name;
                        name.Assign(text + begin, i - begin);
                        names.AppendString(name);
                    }
                    begin = i + 1;
                }
            }
            if (st == 0)
                break;
            start += in.le32(40);
            continue;
        }
        if (cmd.m_LastError == 0 && st == 101 && retry &&
            kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(2500), [] {
                return std::string("the controller to be ready for the request again");
            })) {
            retry = false;
            continue;
        }
        ReportFailure("Zuv::BLOB::List", cmd);
        QLOG(DBG_INFO, "Zuv::BLOB::List() end\n");
        return GetRetCode(cmd);
    }
    QLOG(DBG_INFO, "Zuv::BLOB::List() end\n");
    return 0;
}

uint32_t Redfish(Vosk::Channel *channel, const char *request, size_t length, qarnsrv::DynArray &response) {
    QLOG(DBG_INFO, "Zuv::BLOB::Redfish() start\n");
    if (!request || !length || !channel)
        return BLOB_RC_InvalidArgument;
    response.Clear();
    char responseKey[32], requestKey[32];
    GetRandomName(responseKey);
    requestKey[0] = 0;
    bool haveResponseKey = true, haveRequestKey = false;
    uint32_t rc = 0;
    Velk::CMD::BLOB cmd(channel);
    uint8_t *p = cmd.m_Request + 8;
    std::memset(p, 0, 4008);
    bool ready = true;
    if (length <= kChunk) {
        wr32(p + 4, 0);
        wr32(p + 56, (uint32_t)length);
        std::memcpy(p + 60, request, length);
    } else {
        GetRandomName(requestKey);
        haveRequestKey = true;
        QLOG(DBG_SPEW, "Zuv::BLOB::Redfish: Creating request data BLOB: %s\n", requestKey);
        rc = Create(channel, kVolatile, requestKey, nullptr, nullptr);
        if (rc) {
            QLOG(DBG_ERROR, "Zuv::BLOB::Redfish: Can't create request data BLOB\n");
            haveRequestKey = false;
            ready = false;
        } else {
            rc = Write(channel, kVolatile, requestKey, request, length, nullptr, nullptr);
            if (rc) {
                QLOG(DBG_ERROR, "Zuv::BLOB::Redfish: Can't write request data BLOB\n");
                ready = false;
            } else {
                std::memset(p, 0, 4008);
                wr32(p + 4, 1);
                putText(p + 60, 16, kVolatile);
                putText(p + 76, 32, requestKey);
            }
        }
    }
    if (ready) {
        wr32(p, 7);
        putText(p + 8, 16, kVolatile);
        putText(p + 24, 32, responseKey);
        QLOG(DBG_SPEW, "Zuv::BLOB::Redfish: Sending request to Zuv\n");
        if (cmd.Execute(60000)) {
            const ByteReader in = cmd.ReplyBytes();
            if (in.le32(12)) {
                rc = Read(channel, kVolatile, responseKey, response, nullptr, nullptr);
                if (rc) {
                    QLOG(DBG_ERROR, "Zuv::BLOB::Redfish: Can't read response data BLOB\n");
                    response.Clear();
                }
            } else {
                const uint32_t n = in.le32(16);
                if (n > sizeof cmd.m_Reply - 20 || !in.has(20, n)) {
                    QLOG(DBG_ERROR, "Zuv::BLOB::Redfish: inline response of %u bytes exceeds the reply\n", n);
                    rc = BLOB_RC_ChannelFailure;
                } else {
                    response.Assign(cmd.m_Reply + 20, n);
                }
                haveResponseKey = false;
            }
            if (!rc)
                QLOG(DBG_SPEW, "Zuv::BLOB::Redfish: Received %lu byte response\n", (unsigned long)response.Size());
        } else {
            ReportFailure("Zuv::BLOB::Redfish", cmd);
            rc = GetRetCode(cmd);
            if (cmd.m_LastError)
                haveResponseKey = false;
        }
    }
    const int saved = channel->m_LastResult;
    if (haveRequestKey && Delete(channel, kVolatile, requestKey, nullptr))
        QLOG(DBG_ERROR, "Zuv::BLOB::Redfish: Can't delete request data BLOB\n");
    if (haveResponseKey && Delete(channel, kVolatile, responseKey, nullptr))
        QLOG(DBG_ERROR, "Zuv::BLOB::Redfish: Can't delete response data BLOB\n");
    channel->m_LastResult = saved;
    QLOG(DBG_INFO, "Zuv::BLOB::Redfish() end (%u)\n", rc);
    return rc;
}

} // namespace BLOB
} // namespace Zuv
