// Diagnostic buffers and triggers through the driver's diagnostic callbacks.
#include <cstring>
#include <string>
#include <vector>

#include "ItRoot.h"

namespace itlib {
namespace {

// Sends diagnostic buffer and trigger commands to a simulated controller and checks the status,
// the bytes returned and the calls that reached the driver. The ItDiag helpers build the raw
// request records by byte offset and send them to the controller with this id. The simulated
// driver keeps state between calls, so the steps of a test depend on their order: a buffer is
// registered before it is read, released and unregistered. count() looks for matching calls in the
// journal, which separates a request the library refused itself from one the driver failed.
const U32 kId = 0x05000000;

class ItDiag : public ItRoot {
protected:
    // Trace and extended buffers supported (IOC capabilities bits 3 and 5).
    U32 start(const std::string &driver = "") {
        // The driver text is pasted into the JSON ahead of the pages, so a caller's text has to
        // end with its own comma.
        scenario(instances({ioc(0, R"("facts": {"capabilities": 40}, )" + driver + standardPages())}));
        ZV_CTRL_LIST_T list;
        return init(list);
    }
    // memcpy is used because the records are plain byte arrays, where a 32-bit field need not be
    // aligned.
    static void set32(U8 *p, U32 v) { std::memcpy(p, &v, 4); }
    static U32 get32(const U8 *p) {
        U32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Taking the array by reference keeps sizeof q at 112; a plain pointer parameter would give
    // the pointer's size. The answer has the buffer size at offset 100 and the unique id at 108,
    // where 0 means nothing is registered.
    U32 query(U8 type, U8 (&q)[112]) {
        std::memset(q, 0, sizeof q);
        q[0] = type;
        return send(1, 52, kId, q, sizeof q);
    }
    U32 registerBuffer(U8 type, U32 size) {
        U8 r[108];
        std::memset(r, 0, sizeof r);
        r[0] = type;
        set32(r + 4, size);
        return send(1, 54, kId, r, sizeof r);
    }
    U32 read(U32 uid, U8 *out, U32 size) {
        U8 r[20];
        std::memset(r, 0, sizeof r);
        set32(r + 4, uid);
        set32(r + 8, size);
        // Copies the address itself, not the data it points to. With 8-byte pointers it fills
        // bytes 12 to 19, the end of the record.
        std::memcpy(r + 12, &out, sizeof out);
        return send(1, 55, kId, r, sizeof r);
    }
    // Serves both commands that need nothing but an id: 57 releases a buffer and 56 unregisters
    // it.
    U32 byUid(U8 cmd, U32 uid) {
        U8 r[8] = {0};
        set32(r + 4, uid);
        return send(1, cmd, kId, r, sizeof r);
    }
};

// Size rules of a register record; no request path uses them.
TEST(ItDiagSize, Rules) {
    // Type 0 needs at least 0x20000 bytes and type 1 at least 0x200000, while type 2 passes with
    // 4. A size of 130 fails as no multiple of 4, and 0x400400 is over the limit though 0x4003FC
    // passes. A size of 0 passes here, yet the first registration below refuses it.
    const struct {
        U8 type;
        U32 size, status;
    } cases[] = {
        {0, 0, 0},        {0, 0x20000, 0},       {0, 0x1FFFC, 0x8121},  {1, 0x1FFFFC, 0x8121},
        {1, 0x200000, 0}, {2, 0x4003FC, 0},      {2, 0x400400, 0x8121}, {2, 130, 0x8121},
        {2, 4, 0},        {0, 0x400400, 0x8121},
    };
    for (const auto &c : cases) {
        U8 r[108] = {0};
        r[0] = c.type;
        std::memcpy(r + 4, &c.size, 4);
        EXPECT_EQ(parvelit::DiagBufferSizeCheck(r), c.status) << int(c.type) << " " << c.size;
    }
}

TEST_F(ItDiag, ExtendedQueryDetailsAreLogged) {
    ini("DEBUGLEVEL=2\n");
    ASSERT_EQ(start(), 0u);
    const struct {
        U16 condition;
        U32 type;
        // The search is case-sensitive: the first case forbids "Trigger" while it expects a line
        // with "trigger condition".
        std::vector<std::string> lines, absent;
    } cases[] = {
        {0x2,
         0,
         {"PrintExtendedQueryDetails: Buffer released by user\n",
          "PrintExtendedQueryDetails: Buffer not released because of any trigger condition\n"},
         {"Trigger"}},
        {0x5,
         1,
         {"PrintExtendedQueryDetails: Buffer released because of trigger condition set by user\n",
          "PrintExtendedQueryDetails: Trigger Details\n", "PrintExtendedQueryDetails: Trigger Type         : Master\n",
          "PrintExtendedQueryDetails: Trigger Entry Details : a1 \n",
          "PrintExtendedQueryDetails: Trigger Entry Details : b2 \n"},
         {"not released"}},
        {0x4, 3, {"Trigger Type         : SCSI Sense\n", "Trigger Entry Details : a1 \n"}, {": b2 "}},
        {0x9, 0, {"Buffer released by user using Linux SysFs Interface\n"}, {"Trigger Details"}},
    };
    for (const auto &c : cases) {
        // The library keeps running through the loop, so the log is emptied to keep earlier lines
        // from matching the absent texts.
        root.writeFile("/var/log/parveldebugit.txt", "");
        U8 r[24] = {0};
        std::memcpy(r + 4, &c.condition, 2);
        set32(r + 8, c.type);
        set32(r + 12, 0xA1);
        // The second trigger word is printed for the Master type but not for SCSI Sense, whose
        // case forbids b2.
        set32(r + 16, 0xB2);
        EXPECT_EQ(parvelit::PrintExtendedQueryDetails(r), 0u);
        const std::string log = debugLog();
        for (const std::string &l : c.lines)
            EXPECT_NE(log.find(l), std::string::npos) << c.condition << ": " << l << "\n" << log;
        for (const std::string &l : c.absent)
            EXPECT_EQ(log.find(l), std::string::npos) << c.condition << ": " << l << "\n" << log;
    }
}

TEST_F(ItDiag, RegisterQueryReadReleaseUnregister) {
    ASSERT_EQ(start(), 0u);
    U8 q[112];
    ASSERT_EQ(query(0, q), 0u);
    EXPECT_EQ(get32(q + 108), 0u); // nothing registered yet
    EXPECT_EQ(registerBuffer(0, 0), 0x8121u);
    ASSERT_EQ(registerBuffer(0, 0x20000), 0u);
    EXPECT_EQ(count({"inst=0", "diag=register", "type=0", "size=131072"}), 1u);
    ASSERT_EQ(query(0, q), 0u);
    const U32 uid = get32(q + 108);
    EXPECT_EQ(uid, 0xABCDEF00u); // a unique id of 0 registers the type's default id
    EXPECT_EQ(get32(q + 100), 0x20000u);
    // A registered buffer keeps its size.
    EXPECT_EQ(registerBuffer(0, 0x40000), 0x8121u);
    // Refused before the first registration, a size of 0 now stands for the kept size: the driver
    // gets a second register call with 131072.
    EXPECT_EQ(registerBuffer(0, 0), 0u);
    EXPECT_EQ(count({"inst=0", "diag=register", "type=0", "size=131072"}), 2u);
    // Read in chunks of 64 KiB, each handed over in a payload of 40 bytes
    // and the chunk's room (a record of 12 more).
    std::vector<U8> data(70000, 0);
    // 70000 bytes make chunks of 65536 and 4464; with 40 and 12 more, their record lengths are
    // 65588 and 4516.
    ASSERT_EQ(read(uid, data.data(), 70000), 0u);
    EXPECT_EQ(count({"inst=0", "diag=read", "offset=0", "bytes=65536", "reclen=65588"}), 1u);
    EXPECT_EQ(count({"inst=0", "diag=read", "offset=65536", "bytes=4464", "reclen=4516"}), 1u);
    // Samples both ends and the two sides of the chunk border. The last byte, 69999, must be 9,
    // the low byte of 69999 * 7, where an untouched buffer would hold 0.
    for (U32 i : {0u, 1u, 65535u, 65536u, 69999u})
        EXPECT_EQ(data[i], static_cast<U8>(i * 7)) << i;
    EXPECT_EQ(read(uid, nullptr, 16), 0x8121u);
    EXPECT_EQ(read(uid, data.data(), 0), 0x8121u);
    EXPECT_EQ(read(0x77, data.data(), 16), 0x8017u); // the driver knows no such buffer
    ASSERT_EQ(read(0, data.data(), 16), 0u);         // the default id of type 0
    EXPECT_EQ(count({"inst=0", "diag=read", "uid=0xabcdef00", "bytes=16"}), 1u);
    ASSERT_EQ(byUid(57, uid), 0u);
    EXPECT_EQ(count({"inst=0", "diag=release"}), 1u);
    ASSERT_EQ(byUid(56, uid), 0u);
    ASSERT_EQ(query(0, q), 0u);
    EXPECT_EQ(get32(q + 108), 0u);
    EXPECT_EQ(byUid(56, uid), 0x8017u);
}

TEST_F(ItDiag, UnsupportedTypes) {
    ASSERT_EQ(start(), 0u);
    U8 q[112];
    EXPECT_EQ(query(1, q), 0x8120u); // snapshot: capability bit 4 clear
    EXPECT_EQ(query(3, q), 0x8120u);
    // 0x200000 satisfies the size rule of type 1, so the refusal comes from the missing
    // capability, and the count below shows that no register call reached the driver.
    EXPECT_EQ(registerBuffer(1, 0x200000), 0x8120u);
    EXPECT_EQ(count({"inst=0", "diag=register"}), 0u);
}

TEST_F(ItDiag, ExtendedQueryNeedsTheDriverFlag) {
    ASSERT_EQ(start(R"("driverParams": {"flags": 1}, )"), 0u);
    U8 e[24] = {0};
    EXPECT_EQ(send(1, 53, kId, e, sizeof e), 0x8166u);
    // Callback 0x23 was not called, so the library itself refused the query on account of the
    // driver's flags.
    EXPECT_EQ(count({"inst=0", "cb=0x23"}), 0u);
    exitLib();
    ASSERT_EQ(start(), 0u);
    ASSERT_EQ(registerBuffer(2, 0x20000), 0u);
    U8 q[112];
    ASSERT_EQ(query(2, q), 0u);
    std::memset(e, 0, sizeof e);
    e[0] = 2;
    // The extended query takes the unique id at offset 20, so the id found by the plain query is
    // carried over.
    set32(e + 20, get32(q + 108));
    ASSERT_EQ(send(1, 53, kId, e, sizeof e), 0u);
    EXPECT_EQ(count({"inst=0", "cb=0x23", "diag=extquery"}), 1u);
    EXPECT_EQ(get32(e + 20), get32(q + 108));
}

TEST_F(ItDiag, TriggersWriteReadAndClear) {
    ASSERT_EQ(start(), 0u);
    U8 data[84];
    for (int i = 0; i < 84; ++i)
        data[i] = static_cast<U8>(i + 1);
    // Actions are 0 to write, 1 to read and 2 to clear. The record holds type, action, size and
    // then the address of the caller's buffer, which a read fills.
    auto trigger = [&](U32 type, U32 action, U8 *buf, U32 size) {
        U8 r[20];
        std::memset(r, 0, sizeof r);
        set32(r, type);
        set32(r + 4, action);
        set32(r + 8, size);
        std::memcpy(r + 12, &buf, sizeof buf);
        return send(1, 58, kId, r, sizeof r);
    };
    ASSERT_EQ(trigger(2, 0, data, sizeof data), 0u);
    U8 back[84] = {0};
    ASSERT_EQ(trigger(2, 1, back, sizeof back), 0u);
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
    U8 none[84] = {0};
    ASSERT_EQ(trigger(2, 2, none, sizeof none), 0u);
    EXPECT_EQ(none[0], 0); // a clear copies nothing back
    EXPECT_EQ(count({"inst=0", "trigger=write", "type=2"}), 1u);
    EXPECT_EQ(count({"inst=0", "trigger=read", "type=2"}), 1u);
    EXPECT_EQ(count({"inst=0", "trigger=clear", "type=2"}), 1u);
    // The clear emptied the driver's triggers of that type only.
    std::memset(back, 0xEE, sizeof back);
    // Zeros coming back over the 0xEE fill prove that the driver answered with empty triggers and
    // the buffer was not just left alone.
    ASSERT_EQ(trigger(2, 1, back, sizeof back), 0u);
    EXPECT_EQ(std::memcmp(back, none, sizeof back), 0);
    U8 master[4] = {5, 0, 0, 0};
    ASSERT_EQ(trigger(1, 0, master, sizeof master), 0u);
    // Clears type 2 while type 1 holds a 5; reading the 5 back shows that a clear does not reach
    // the other type.
    ASSERT_EQ(trigger(2, 2, none, sizeof none), 0u);
    U8 masterBack[4] = {0};
    ASSERT_EQ(trigger(1, 1, masterBack, sizeof masterBack), 0u);
    EXPECT_EQ(masterBack[0], 5);
}

} // namespace
} // namespace itlib
