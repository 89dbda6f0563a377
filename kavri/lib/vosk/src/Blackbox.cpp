#include "Blackbox.h"

#include "DebugLog.h"
#include "Vosk.h"
#include "VoskInternal.h"
#include "VoskReply.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

const int kRequestSize = 1008;
const int kReplySize = 592;
const int kMaxData = 976;
const int kMaxIo = 512;

std::atomic<int> s_users{0};
std::recursive_mutex s_mutex;
HCHANNEL s_channel = nullptr;
std::atomic<uint16_t> s_counter{0};
std::atomic<int> s_lastExchange{0};

// Reply bytes up to the status word, the part every caller reads.
const size_t kStatusEnd = 12;

struct Request {
    uint8_t req[kRequestSize];
    uint8_t reply[kReplySize];
    // The reply as the controller sent it.
    kavri::platform::ByteReader in() const { return vosk_reply::of(reply, sizeof reply); }
};

void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
void putName(uint8_t *field, size_t width, const char *name) { std::strncpy((char *)field, name, width - 1); }

int invalid(const char *name) {
    QLOG(DBG_ERROR, "%s: Invalid parameter\n", name);
    QLOG(DBG_ERROR, "%s returning -1\n", name);
    return -1;
}

void InitializeBlackboxRequest(Request &r, uint32_t group, uint32_t op) {
    std::memset(&r, 0, sizeof r);
    const uint16_t seq = (uint16_t)(s_counter.fetch_add(1) + 1);
    r.req[0] = (uint8_t)kRequestSize;
    r.req[1] = (uint8_t)(kRequestSize >> 8);
    r.req[2] = (uint8_t)seq;
    r.req[3] = (uint8_t)(seq >> 8);
    r.req[6] = 17;
    wr32(r.req + 8, group);
    wr32(r.req + 12, op);
}

// Exchanges the request on the shared channel; true when it went through and
// the reply holds the first `need` bytes its caller reads.
bool ExecuteBlackboxRequest(Request &r, const char *name, size_t need = kStatusEnd) {
    std::lock_guard<std::recursive_mutex> l(s_mutex);
    if (!s_channel) {
        QLOG(DBG_ERROR, "%s returning -1\n", name);
        return false;
    }
    int rc = VoskPacketExchange(s_channel, r.req, r.reply, kReplySize);
    if (rc && VoskNeedsReset(s_channel) != 0) {
        QLOG(DBG_WARN, "%s: channel needs a reset\n", name);
        const int reset = VoskReset(s_channel);
        if (reset == 0)
            rc = VoskPacketExchange(s_channel, r.req, r.reply, kReplySize);
        s_lastExchange = reset == 0 ? rc : reset;
    } else {
        s_lastExchange = rc;
    }
    if (rc) {
        QLOG(DBG_ERROR, "%s: request failed (%d)\n", name, rc);
        QLOG(DBG_ERROR, "%s returning -1\n", name);
        return false;
    }
    if (!r.in().has(0, need)) {
        QLOG(DBG_ERROR, "%s: reply too short (%u bytes)\n", name, (unsigned)r.in().size());
        QLOG(DBG_ERROR, "%s returning -1\n", name);
        return false;
    }
    return true;
}

int result(const Request &r) { return (int)r.in().le32(8); }

int RegisterCore(const char *fn, const char *name, int cls, uint32_t flags, int recordSize, int recordCount,
                 uint32_t *handle) {
    Request r;
    InitializeBlackboxRequest(r, 2, 1);
    putName(r.req + 16, 32, name);
    wr32(r.req + 48, (uint32_t)cls);
    wr32(r.req + 52, flags);
    wr32(r.req + 56, (uint32_t)recordSize);
    wr32(r.req + 60, (uint32_t)recordCount);
    QLOG(DBG_TRACE, "%s: Name = %s, Class = %d, Flags = %08X, Size = %d\n", fn, name, cls, flags, recordSize);
    if (!ExecuteBlackboxRequest(r, fn, 16))
        return -1;
    *handle = r.in().le32(12);
    QLOG(DBG_TRACE, "%s: Result = %d\n", fn, result(r));
    return result(r);
}

int DescribeCore(const char *fn, uint32_t kind, uint32_t handle, int size, const void *list) {
    if (!handle || !list || size < 96 || size > 960 || size % 96)
        return invalid(fn);
    QLOG(DBG_TRACE, "%s: Handle = %08X, Size = %d, pDescList = %p\n", fn, handle, size, list);
    Request r;
    InitializeBlackboxRequest(r, 2, 4);
    wr32(r.req + 16, handle);
    wr32(r.req + 20, kind);
    wr32(r.req + 24, (uint32_t)size);
    std::memcpy(r.req + 28, list, (size_t)size);
    if (!ExecuteBlackboxRequest(r, fn))
        return -1;
    QLOG(DBG_TRACE, "%s: Result = %d\n", fn, result(r));
    return result(r);
}

int LogCore(const char *fn, uint32_t op, uint32_t handle, int instance, int field, const void *data, int size) {
    if (!handle || instance < 0 || field < 0 || size < 0 || size > kMaxData || (size > 0 && !data))
        return invalid(fn);
    Request r;
    InitializeBlackboxRequest(r, 2, op);
    wr32(r.req + 16, handle);
    wr32(r.req + 20, (uint32_t)size);
    wr32(r.req + 24, (uint32_t)instance);
    wr32(r.req + 28, (uint32_t)field);
    if (size)
        std::memcpy(r.req + 32, data, (size_t)size);
    if (!ExecuteBlackboxRequest(r, fn))
        return -1;
    return result(r);
}

int FileByName(const char *fn, uint32_t op, const char *name, Request &r, size_t need = kStatusEnd) {
    if (!name)
        return invalid(fn);
    InitializeBlackboxRequest(r, 1, op);
    putName(r.req + 24, 32, name);
    return ExecuteBlackboxRequest(r, fn, need) ? 0 : -1;
}

int DirByName(const char *fn, uint32_t op, const char *name, Request &r, size_t need = kStatusEnd) {
    // Names up to 39 characters arrive whole; offset 55 stays zero.
    if (!name || std::strlen(name) > 39)
        return invalid(fn);
    InitializeBlackboxRequest(r, 1, op);
    std::strncpy((char *)r.req + 16, name, 39);
    return ExecuteBlackboxRequest(r, fn, need) ? 0 : -1;
}

int DirByHandle(const char *fn, uint32_t op, int handle, Request &r, size_t need = kStatusEnd) {
    InitializeBlackboxRequest(r, 1, op);
    wr32(r.req + 80, (uint32_t)handle);
    return ExecuteBlackboxRequest(r, fn, need) ? 0 : -1;
}

} // namespace

void VoskBlackbox_ResetCounter() { s_counter = 0; }

int InitBlackboxLibrary() {
    qarnsrv::TraceScope trace("InitBlackboxLibrary");
    std::lock_guard<std::recursive_mutex> l(s_mutex);
    if (s_users.fetch_add(1) == 0) {
        const int rc = VoskCreate(&s_channel);
        if (rc) {
            QLOG(DBG_ERROR, "InitBlackboxLibrary: VoskCreate failed (%d)\n", rc);
            s_channel = nullptr;
        }
    }
    return s_channel ? 1 : 0;
}

void TerminateBlackboxLibrary() {
    qarnsrv::TraceScope trace("TerminateBlackboxLibrary");
    std::lock_guard<std::recursive_mutex> l(s_mutex);
    const int previous = s_users.fetch_sub(1);
    if (previous <= 0) {
        s_users.fetch_add(1);
        QLOG(DBG_ERROR, "TerminateBlackboxLibrary: Negative init count!\n");
        return;
    }
    if (previous == 1 && s_channel) {
        VoskClose(s_channel);
        s_channel = nullptr;
    }
}

void ReleaseIdleBlackboxNode() {
    std::unique_lock<std::recursive_mutex> l(s_mutex, std::try_to_lock);
    if (l.owns_lock() && s_channel)
        VoskReleaseIdleNode(s_channel);
}

int LastBlackboxExchangeResult() { return s_lastExchange; }

int AllocateBlackboxClass(const char *name) {
    qarnsrv::TraceScope trace("AllocateBlackboxClass");
    if (!name)
        return invalid("AllocateBlackboxClass");
    Request r;
    InitializeBlackboxRequest(r, 2, 13);
    putName(r.req + 20, 32, name);
    if (!ExecuteBlackboxRequest(r, "AllocateBlackboxClass"))
        return -1;
    return result(r);
}

int RegisterBlackboxFeeder(const char *name, int cls, uint32_t flags, int recordSize, uint32_t *handle) {
    qarnsrv::TraceScope trace("RegisterBlackboxFeeder");
    if (cls < 1 || cls > 255 || !name || recordSize <= 0 || !handle || (flags & BLACKBOX_ARRAY_FEEDER))
        return invalid("RegisterBlackboxFeeder");
    return RegisterCore("RegisterBlackboxFeeder", name, cls, flags, recordSize, 0, handle);
}

int RegisterBlackboxArrayFeeder(const char *name, int cls, uint32_t flags, int recordSize, int recordCount,
                                uint32_t *handle) {
    qarnsrv::TraceScope trace("RegisterBlackboxArrayFeeder");
    if (cls < 1 || cls > 255 || !name || recordSize <= 0 || recordCount <= 0 || !handle)
        return invalid("RegisterBlackboxArrayFeeder");
    return RegisterCore("RegisterBlackboxArrayFeeder", name, cls, flags | BLACKBOX_ARRAY_FEEDER, recordSize,
                        recordCount, handle);
}

int UnregisterBlackboxFeeder(uint32_t handle) {
    qarnsrv::TraceScope trace("UnregisterBlackboxFeeder");
    if (!handle)
        return invalid("UnregisterBlackboxFeeder");
    Request r;
    InitializeBlackboxRequest(r, 2, 2);
    wr32(r.req + 16, handle);
    if (!ExecuteBlackboxRequest(r, "UnregisterBlackboxFeeder"))
        return -1;
    return result(r);
}

int SetBlackboxFeederCode(uint32_t handle, int code) {
    qarnsrv::TraceScope trace("SetBlackboxFeederCode");
    if (!handle || code < 0 || code > 255)
        return invalid("SetBlackboxFeederCode");
    Request r;
    InitializeBlackboxRequest(r, 2, 3);
    wr32(r.req + 16, handle);
    wr32(r.req + 20, 2);
    wr32(r.req + 28, (uint32_t)code);
    if (!ExecuteBlackboxRequest(r, "SetBlackboxFeederCode"))
        return -1;
    return result(r);
}

int DescribeBlackboxClass(uint32_t h, int size, const void *list) {
    qarnsrv::TraceScope trace("DescribeBlackboxClass");
    return DescribeCore("DescribeBlackboxClass", 1, h, size, list);
}
int DescribeBlackboxCode(uint32_t h, int size, const void *list) {
    qarnsrv::TraceScope trace("DescribeBlackboxCode");
    return DescribeCore("DescribeBlackboxCode", 2, h, size, list);
}
int DescribeBlackboxField(uint32_t h, int size, const void *list) {
    qarnsrv::TraceScope trace("DescribeBlackboxField");
    return DescribeCore("DescribeBlackboxField", 3, h, size, list);
}

int SetBlackboxFilter(uint32_t handle, int type, int count, const uint32_t *list) {
    qarnsrv::TraceScope trace("SetBlackboxFilter");
    if (!handle || count < 0 || count > 245 || (count > 0 && !list))
        return invalid("SetBlackboxFilter");
    Request r;
    InitializeBlackboxRequest(r, 2, 5);
    wr32(r.req + 16, handle);
    wr32(r.req + 20, (uint32_t)type);
    wr32(r.req + 24, (uint32_t)count);
    for (int i = 0; i < count; ++i)
        wr32(r.req + 28 + 4 * i, list[i]);
    if (!ExecuteBlackboxRequest(r, "SetBlackboxFilter"))
        return -1;
    return result(r);
}

int LogBlackboxText(uint32_t handle, const char *text) {
    qarnsrv::TraceScope trace("LogBlackboxText");
    if (!text)
        return invalid("LogBlackboxText");
    const size_t n = std::strlen(text) + 1;
    if (n > (size_t)kMaxData)
        return invalid("LogBlackboxText");
    return LogCore("LogBlackboxText", 6, handle, 0, 0, text, (int)n);
}
int LogBlackboxData(uint32_t h, const void *d, int size) {
    qarnsrv::TraceScope trace("LogBlackboxData");
    return LogCore("LogBlackboxData", 6, h, 0, 0, d, size);
}
int LogBlackboxDataArray(uint32_t h, const void *d, int size) {
    qarnsrv::TraceScope trace("LogBlackboxDataArray");
    return LogCore("LogBlackboxDataArray", 7, h, 0, 0, d, size);
}
int LogBlackboxDataInstance(uint32_t h, int instance, const void *d, int size) {
    qarnsrv::TraceScope trace("LogBlackboxDataInstance");
    return LogCore("LogBlackboxDataInstance", 9, h, instance, 0, d, size);
}
int LogBlackboxDataInstance(uint32_t h, int instance, int field, const void *d, int size) {
    qarnsrv::TraceScope trace("LogBlackboxDataInstance");
    return LogCore("LogBlackboxDataInstance", 8, h, instance, field, d, size);
}
int LogBlackboxDataStatic(uint32_t h, const void *d, int size) {
    qarnsrv::TraceScope trace("LogBlackboxDataStatic");
    return LogCore("LogBlackboxDataStatic", 11, h, 0, 0, d, size);
}

int OpenBlackboxFile(const char *name, const char *mode) {
    qarnsrv::TraceScope trace("OpenBlackboxFile");
    if (!name || !mode)
        return invalid("OpenBlackboxFile");
    Request r;
    InitializeBlackboxRequest(r, 1, 1);
    putName(r.req + 24, 32, name);
    putName(r.req + 60, 8, mode);
    if (!ExecuteBlackboxRequest(r, "OpenBlackboxFile", 24))
        return -1;
    return result(r) == 0 ? (int)r.in().le32(20) : -1;
}

int CloseBlackboxFile(int handle) {
    qarnsrv::TraceScope trace("CloseBlackboxFile");
    Request r;
    InitializeBlackboxRequest(r, 1, 2);
    wr32(r.req + 20, (uint32_t)handle);
    if (!ExecuteBlackboxRequest(r, "CloseBlackboxFile"))
        return -1;
    return result(r);
}

int ReadBlackboxFile(int handle, void *buffer, int length) {
    qarnsrv::TraceScope trace("ReadBlackboxFile");
    if (!handle || !buffer || length <= 0)
        return invalid("ReadBlackboxFile");
    const int want = length > kMaxIo ? kMaxIo : length;
    Request r;
    InitializeBlackboxRequest(r, 1, 3);
    wr32(r.req + 20, (uint32_t)handle);
    wr32(r.req + 68, (uint32_t)want);
    if (!ExecuteBlackboxRequest(r, "ReadBlackboxFile", 20))
        return -1;
    const kavri::platform::ByteReader in = r.in();
    const int got = (int)in.le32(16);
    if (got < 0 || got > want || !in.copy(80, (size_t)got, buffer)) {
        QLOG(DBG_ERROR, "ReadBlackboxFile: reply claims %d bytes, returning -1\n", got);
        return -1;
    }
    return got;
}

int WriteBlackboxFile(int handle, const void *buffer, int length) {
    qarnsrv::TraceScope trace("WriteBlackboxFile");
    if (!handle || !buffer || length <= 0)
        return invalid("WriteBlackboxFile");
    const int n = length > kMaxIo ? kMaxIo : length;
    Request r;
    InitializeBlackboxRequest(r, 1, 4);
    wr32(r.req + 20, (uint32_t)handle);
    wr32(r.req + 68, (uint32_t)n);
    std::memcpy(r.req + 80, buffer, (size_t)n);
    if (!ExecuteBlackboxRequest(r, "WriteBlackboxFile", 20))
        return -1;
    return (int)r.in().le32(16);
}

int SeekBlackboxFile(int handle, int offset, int origin) {
    qarnsrv::TraceScope trace("SeekBlackboxFile");
    if (origin < 0 || origin > 2)
        return invalid("SeekBlackboxFile");
    Request r;
    InitializeBlackboxRequest(r, 1, 5);
    wr32(r.req + 20, (uint32_t)handle);
    wr32(r.req + 72, (uint32_t)offset);
    wr32(r.req + 76, (uint32_t)origin);
    if (!ExecuteBlackboxRequest(r, "SeekBlackboxFile"))
        return -1;
    return result(r);
}

int DeleteBlackboxFile(const char *name) {
    qarnsrv::TraceScope trace("DeleteBlackboxFile");
    Request r;
    if (FileByName("DeleteBlackboxFile", 6, name, r))
        return -1;
    return result(r);
}

int GetBlackboxFileSize(const char *name) {
    qarnsrv::TraceScope trace("GetBlackboxFileSize");
    Request r;
    if (FileByName("GetBlackboxFileSize", 11, name, r, 72))
        return -1;
    return result(r) == 0 ? (int)r.in().le32(68) : -1;
}

int OpenBlackboxDir(const char *name) {
    qarnsrv::TraceScope trace("OpenBlackboxDir");
    Request r;
    if (DirByName("OpenBlackboxDir", 7, name, r, 84))
        return -1;
    return (int)r.in().le32(80);
}

int ChangeBlackboxDir(const char *name) {
    qarnsrv::TraceScope trace("ChangeBlackboxDir");
    Request r;
    return DirByName("ChangeBlackboxDir", 10, name, r, 0) ? -1 : 0;
}

int ReadBlackboxDir(int handle, void *entry) {
    qarnsrv::TraceScope trace("ReadBlackboxDir");
    if (!entry)
        return invalid("ReadBlackboxDir");
    Request r;
    if (DirByHandle("ReadBlackboxDir", 8, handle, r, 160))
        return -1;
    const kavri::platform::ByteReader in = r.in();
    if (in.le32(84) == 0)
        return -3;
    in.copy(88, 72, entry);
    return result(r);
}

int RewindBlackboxDir(int handle) {
    qarnsrv::TraceScope trace("RewindBlackboxDir");
    Request r;
    return DirByHandle("RewindBlackboxDir", 12, handle, r, 0) ? -1 : 0;
}

int CloseBlackboxDir(int handle) {
    qarnsrv::TraceScope trace("CloseBlackboxDir");
    Request r;
    return DirByHandle("CloseBlackboxDir", 9, handle, r, 0) ? -1 : 0;
}
