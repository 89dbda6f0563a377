// Events of the IT library against the simulated driver: the sequence queue,
// the event requests, registrations and their callbacks, and the mapping of
// driver events and firmware log entries.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ItRoot.h"

// Drives the event side of the library end to end: a test builds raw records with the helpers
// below, hands them to the simulated driver, raises esxisim_upcall and checks what the library
// passes to the callback collect. Because that callback has no context, results go into the
// process-wide gReceived under gMutex, and the fixture empties it before each test. Other tests
// skip delivery and call the sequence queue, the mapping function or the description formatter
// directly on records built the same way. Each TEST_F test starts a simulated controller first,
// mostly with the device set of topology(), whose handles, slots and enclosure explain the
// expected texts.
extern "C" int esxisim_post_event(uint32_t instance, const uint8_t *record, uint32_t length);
extern "C" int esxisim_post_log(uint32_t instance, const uint8_t *entry, uint32_t length);

namespace itlib {
namespace {

using namespace parvelit;

// The id of the first discovered controller. A second one gets the next number, so
// MissingLogPageLeavesOutOnlyThatControllersFirmwareLog uses kId + 1 for instance 1.
const U32 kId = 0x05000000;

// A drive cache like the one of the drive-cache tests: enclosure 1 with its
// SEP (handle 20), a dual-ported drive (9 and 12) and a second drive (10).
std::string topology() {
    // The text continues the member list of standardPages(), hence the leading comma, and closes
    // no brace, so a test can append more members such as faults. Handles 9 and 12 share enclosure
    // 1, slot 0 and count as one drive. The device ids the tests expect are therefore 0 for
    // handles 9 and 12, 1 for handle 10 and 2 for the SEP, handle 20.
    return standardPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},
        {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 1, "slot": 0},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13}
      ])";
}

using Rec = std::vector<U8>;

// A driver record is 200 bytes: the event code in bytes 0 to 3, the context in bytes 4 to 7, the
// event data from byte 8. The context is what the queue uses as sequence number. The code must not
// be 0, since a first word of 0 ends the page.
Rec driverEvent(U32 code, U32 context) {
    Rec r(200, 0);
    std::memcpy(r.data(), &code, 4);
    std::memcpy(r.data() + 4, &context, 4);
    return r;
}

// Neither writer checks the offset against the record's size; callers must stay inside the 200 or
// 48 bytes they allocated.
void put16(Rec &r, size_t off, U16 v) { std::memcpy(r.data() + off, &v, 2); }
void put32(Rec &r, size_t off, U32 v) { std::memcpy(r.data() + off, &v, 4); }

// The high half of rate is the new link rate and the low half the previous one: 0x0A is a link
// that went from A to none, 0x91 one that came up. LinkChangesAndIgnoredEntries relies on this.
struct Phy {
    U16 handle;
    U8 rate, status;
};

// A SAS topology change list (event data from byte 8).
Rec topologyList(U32 context, U16 enclHandle, U8 startPhy, U8 port, const std::vector<Phy> &phys) {
    Rec r = driverEvent(0x1C, context);
    put16(r, 8, enclHandle);
    // Entry i describes PHY startPhy + i and takes 4 bytes from byte 20 on: the handle, then rate,
    // then status. The second entry thus has its handle at bytes 24 and 25, its rate at 26 and its
    // status at 27. At most 45 entries fit the record, and nothing here checks that.
    r[8 + 8] = static_cast<U8>(phys.size());
    r[8 + 9] = startPhy;
    r[8 + 11] = port;
    for (size_t i = 0; i < phys.size(); ++i) {
        put16(r, 8 + 12 + 4 * i, phys[i].handle);
        r[8 + 14 + 4 * i] = phys[i].rate;
        r[8 + 15 + 4 * i] = phys[i].status;
    }
    return r;
}

Rec discovery(U32 context, U8 reason, U32 status) {
    // The reason is byte 1 of the event data and the status word begins at byte 4.
    // DiscoveryDefersTheRefreshOfAddedTargets uses reason 0x01 to open a discovery and 0x02 to
    // complete it.
    Rec r = driverEvent(0x16, context);
    r[8 + 1] = reason;
    put32(r, 8 + 4, status);
    return r;
}

// A firmware log entry: time stamp, sequence number, log code and data.
Rec logEntry(U16 seq, U64 ts, U32 code, const std::vector<std::pair<size_t, U8>> &data = {}) {
    Rec e(48, 0);
    std::memcpy(e.data(), &ts, 8);
    put16(e, 12, seq);
    put32(e, 20, code);
    // Offsets in data count from the log code at byte 20, not from the start of the entry: {8,
    // 'F'} lands in byte 28. Offsets 0 to 3 would overwrite the code itself, and 27 is the last
    // that fits the 48 bytes.
    for (const auto &d : data)
        e[20 + d.first] = d.second;
    return e;
}

// What callbacks received, process-wide (the callback has no context).
struct Received {
    alignas(8) TZ_EVT_DETAIL evt;
    U32 regId, ctrlId;
    U16 status;
    U8 flags;
};
// Guards gReceived, which library threads fill while the test thread reads it.
std::mutex gMutex;
std::condition_variable gCv;
std::vector<Received> gReceived;

// The record holds the status at byte 0, flags at 2, controller id at 4, registration id at 8 and
// the event from 12. Fields are copied out with memcpy because byte 12 is not a multiple of 8, the
// alignment Received asks for its event. The copy is complete before the lock is taken, and the
// notification wakes a test blocked in waitFor.
U32 collect(void *record) {
    const U8 *r = static_cast<const U8 *>(record);
    Received x;
    std::memcpy(&x.status, r, 2);
    x.flags = r[2];
    std::memcpy(&x.ctrlId, r + 4, 4);
    std::memcpy(&x.regId, r + 8, 4);
    std::memcpy(&x.evt, r + 12, sizeof x.evt);
    std::lock_guard<std::mutex> g(gMutex);
    gReceived.push_back(x);
    gCv.notify_all();
    return 0;
}

class ItEvents : public ScaledItRoot {
protected:
    void SetUp() override {
        ScaledItRoot::SetUp();
        // Records of an earlier test would otherwise count towards this test's waitFor.
        std::lock_guard<std::mutex> g(gMutex);
        gReceived.clear();
    }
    U32 start(const std::string &members) { return startIoc(members); }

    // One caller registration for the controller with class and locale.
    U32 registerFor(S8 eventClass, U16 locale, U32 firstSeq, U32 *regId, bool withCallback = true, U32 dataSize = 264,
                    U32 ctrlId = kId) {
        // The registration id comes back at byte 260 of the 264-byte output, behind the rest of
        // the answer. It is copied to regId whatever the status, so after a refusal the caller's
        // old value is gone and the status must be checked first. The buffer keeps its full size
        // even when dataSize claims less, as the 263-byte check does.
        U8 output[264] = {0};
        TZ_EVT_CLASS_LOCALE cl;
        cl.w = 0;
        cl.locale = locale;
        cl.eventClass = eventClass;
        const U32 st = registerAen({{ctrlId, cl.w, firstSeq}}, withCallback ? collect : nullptr, output, dataSize);
        std::memcpy(regId, output + 260, 4);
        return st;
    }
    // ZV_GET_EVENT_DETAILS from `seqNum` of the class, any locale, into `buf`.
    static U32 eventDetails(U32 seqNum, S8 eventClass, std::vector<U8> &buf) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_EVENT_CMD_TYPE;
        req.cmd = ZV_GET_EVENT_DETAILS;
        req.ctrlId = kId;
        req.evtRef.seqNum = seqNum;
        TZ_EVT_CLASS_LOCALE cl;
        cl.w = 0;
        cl.locale = 0xFFFF;
        cl.eventClass = eventClass;
        req.cmdParam_4b[0] = cl.w;
        // The buffer size decides how many events can come back: an 8-byte list header, then 256
        // bytes per event. 264 bytes hold one event and 520 hold two.
        req.dataSize = static_cast<U32>(buf.size());
        req.pData = buf.data();
        return ProcessLibCommandIT(&req);
    }
    U32 unregister(U32 regId) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_SYSTEM_CMD_TYPE;
        req.cmd = ZV_UNREGISTER_AEN;
        req.cmdParam_4b[0] = regId;
        return ProcessLibCommandIT(&req);
    }
    // Waits until `n` records with a description arrived; returns them.
    std::vector<Received> waitFor(size_t n, int ms = 5000) {
        // Records without a description are ignored both in the wait and in the result. A timeout
        // is not an error here: whatever has arrived is returned, so callers must check the size.
        // With ms 0 this is a snapshot, used after settle() to catch a surplus record that a wait
        // for n would have missed.
        std::unique_lock<std::mutex> g(gMutex);
        // Reads gReceived without locking, so it may be called only while g is held; wait_for
        // holds it again each time it evaluates the predicate.
        auto described = [] {
            std::vector<Received> out;
            for (const Received &r : gReceived)
                if (r.evt.description[0])
                    out.push_back(r);
            return out;
        };
        gCv.wait_for(g, std::chrono::milliseconds(ms), [&] { return described().size() >= n; });
        return described();
    }
    // Lets the event threads run out before the next step.
    void settle() {
        // Returns after the first 20 ms in which no record arrived, and gives up silently after 50
        // rounds, about a second. The lock is released during the sleep, since collect would
        // otherwise block and the count could not grow.
        for (int i = 0; i < 50; ++i) {
            size_t before;
            {
                std::lock_guard<std::mutex> g(gMutex);
                before = gReceived.size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard<std::mutex> g(gMutex);
            if (gReceived.size() == before)
                return;
        }
    }
    // A rebuild of the drive cache shows in the journal as one page read that begins at address
    // 0xffff. The value is a running total, so tests compare it with one taken beforehand.
    size_t rebuilds() const { return count({"inst=0", "action=1", "page=0x12.0", "addr=0xffff"}); }
};

// ---- the sequence queue ----

struct QueueCase {
    const char *name;
    std::vector<U32> seqs;
    int newest, oldest;
    std::vector<std::pair<U32, int>> index; // seqNum -> position
    std::vector<std::pair<U32, int>> count; // from seqNum -> count
};

TEST_F(ItEvents, SequenceQueuePositionsAndCounts) {
    ASSERT_EQ(start(topology()), 0u);
    // Positions count records in the buffer, not age. In the case "in order", asking from 11
    // counts 11 and 12, so 2, while 13 is past the newest and gives position -1 and count 0. In
    // "wrapped" the newest is position 1, holding 0xFFFFFFFF, and the oldest is the position after
    // it.
    const QueueCase cases[] = {
        {"in order", {10, 11, 12}, 2, 0, {{11, 1}, {13, -1}, {10, 0}}, {{11, 2}, {13, 0}, {12, 1}}},
        {"wrapped", {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, 1, 2, {{0, 0}, {1, 1}}, {}},
        {"single", {7}, 0, 0, {{7, 0}, {8, -1}}, {{8, 0}}},
    };
    for (const QueueCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Kind 2 queues take library events: 256 bytes each, with the sequence number in the first
        // word.
        std::vector<U8> lib(256 * c.seqs.size(), 0);
        for (size_t i = 0; i < c.seqs.size(); ++i)
            std::memcpy(lib.data() + 256 * i, &c.seqs[i], 4);
        CCircularQueue *q = nullptr;
        ASSERT_EQ(CCircularQueue_Constructor(&q, 2, lib.data(), static_cast<U16>(c.seqs.size())), 0u);
        EXPECT_EQ(GetNewestElementIndex(q), c.newest);
        EXPECT_EQ(GetOldestElementIndex(q), c.oldest);
        for (const auto &ix : c.index)
            EXPECT_EQ(GetElementIndex(q, ix.first), ix.second) << ix.first;
        for (const auto &ct : c.count) {
            // GetQueueCount takes the number by pointer and may move it, so each case passes a
            // copy.
            U32 s = ct.first;
            EXPECT_EQ(GetQueueCount(q, &s, kId), ct.second) << ct.first;
        }
        CCircularQueue_dtor(q);
    }
    // Destroying a null queue must be accepted.
    CCircularQueue_dtor(nullptr);
}

TEST_F(ItEvents, LostEventsRebuildTheCacheOnceAndCountFromTheOldest) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> lib(256 * 3, 0);
    for (U32 i = 0; i < 3; ++i) {
        U32 s = 10 + i;
        std::memcpy(lib.data() + 256 * i, &s, 4);
    }
    CCircularQueue *q = nullptr;
    ASSERT_EQ(CCircularQueue_Constructor(&q, 2, lib.data(), 3), 0u);
    // Asking for 5 when 10 is the oldest means that 5 to 9 are lost: the start moves to 10, all
    // three records count and the drive cache is read anew. Asking for exactly the oldest is
    // treated the same way and also costs one rebuild.
    for (U32 asked : {5u, 10u}) {
        const size_t before = rebuilds();
        U32 s = asked;
        EXPECT_EQ(GetQueueCount(q, &s, kId), 3) << asked;
        EXPECT_EQ(s, 10u);
        EXPECT_EQ(rebuilds() - before, 1u) << asked;
    }
    U32 s = 11;
    // The count is signed, so errors appear as negative 16-bit values: 0x800A is 32778, and 32778
    // - 65536 is -32758.
    EXPECT_EQ(GetQueueCount(q, &s, 0x05000009), -32758); // unknown controller
    CCircularQueue_dtor(q);
}

TEST_F(ItEvents, DriverPageEndsAtTheFirstEmptyRecord) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> page(200 * 3, 0);
    Rec a = driverEvent(0x0F, 4), b = driverEvent(0x16, 3);
    std::memcpy(page.data(), a.data(), 200);
    std::memcpy(page.data() + 200, b.data(), 200);
    CCircularQueue *q = nullptr;
    ASSERT_EQ(CCircularQueue_Constructor(&q, 0, page.data(), 3), 0u);
    // The third record is still all zero, so two are counted. Position 0 then reads 3, the context
    // of the record that stands second in the page.
    EXPECT_EQ(q->m_count, 2);
    EXPECT_EQ(QueueSeqAt(q, 0), 3u);
    CCircularQueue_dtor(q);
    std::vector<U8> empty(200 * 2, 0);
    Rec c = driverEvent(0x0F, 4);
    // The filled second record must not be found: the page already ends at the empty first one,
    // which leaves a queue with no newest element.
    std::memcpy(empty.data() + 200, c.data(), 200); // a first word of 0 ends the page
    ASSERT_EQ(CCircularQueue_Constructor(&q, 0, empty.data(), 2), 0u);
    EXPECT_EQ(q->m_count, 0);
    EXPECT_EQ(GetNewestElementIndex(q), -1);
    CCircularQueue_dtor(q);
}

// ---- registrations ----

TEST_F(ItEvents, InitEnablesTheDriverEventsOnce) {
    ASSERT_EQ(start(topology()), 0u);
    EXPECT_EQ(count({"inst=0", "cb=0x13", "events=query"}), 1u);
    // Each mask word covers 32 event codes, one bit per code. 30408000 has bits 15, 22, 28 and 29
    // set, which are the codes 0x0F, 0x16, 0x1C and 0x1D that the tests here post or map. A
    // caller's later registration must not send the masks again.
    EXPECT_EQ(count({"inst=0", "cb=0x14", "events=enable", "mask=30408000,000f0000,00000000,00000000"}), 1u);
    EXPECT_EQ(gMaxDriverEvents, 200);
    U32 id = 0;
    ASSERT_EQ(registerFor(0, 0xFFFF, 0, &id), 0u);
    EXPECT_EQ(count({"inst=0", "cb=0x14", "events=enable"}), 1u);
}

// A start whose own event registration fails (the driver's event query, once)
// keeps the controllers it found, and the next start asks for the
// registration again: it is made, and a driver event reaches a callback.
TEST_F(ItEvents, AStartWhoseRegistrationFailedRegistersAgain) {
    // Callback 19 is the 0x13 of the journal, the event query. It fails once, so the start reports
    // an error although the controller list can already be fetched. The second init adds the
    // second query, and the enabling, never reached the first time, appears once.
    ASSERT_NE(start(topology() + R"(, "faults": [{"callback": 19, "errno": "EIO", "times": 1}])"), 0u);
    ZV_CTRL_LIST_T list;
    EXPECT_EQ(send(0, 3, 0, &list, sizeof list), 0u);
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(count({"inst=0", "cb=0x13"}), 2u);
    EXPECT_EQ(count({"inst=0", "cb=0x14", "events=enable"}), 1u);
    U32 id = 0;
    ASSERT_EQ(registerFor(0, 0x02, 0, &id), 0u);
    settle();
    Rec ev = topologyList(40, 1, 4, 0, {{9, 0xA0, 0x1}});
    ASSERT_EQ(esxisim_post_event(0, ev.data(), 200), 0);
    ASSERT_EQ(esxisim_upcall(0), 0);
    EXPECT_EQ(waitFor(2).size(), 2u);
    settle();
    // Success shows that the library's own registration exists after the repeated start; an
    // unknown id would give 0x8005.
    EXPECT_EQ(CAenRegistration_UnRegister(kOwnRegId), 0u);
}

TEST_F(ItEvents, EnabledMasksAndNoQueueSizeMeanTwoHundredWithoutEnabling) {
    // The driver already reports both masks as enabled, so the query is enough and no enable
    // request follows. A queue size of 0 is replaced by 200.
    ASSERT_EQ(start(topology() + R"(, "events": {"queueSize": 0, "enabled": ["0x30408000", "0x000F0000"]})"), 0u);
    EXPECT_EQ(count({"inst=0", "cb=0x13"}), 1u);
    EXPECT_EQ(count({"inst=0", "cb=0x14"}), 0u);
    EXPECT_EQ(gMaxDriverEvents, 200);
}

TEST_F(ItEvents, NoControllerMeansNoInternalRegistration) {
    ini("DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n");
    scenario(instances({}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(count({"cb=0x13"}), 0u);
    EXPECT_NE(debugLog().find("Skipping Internal AEN reg, pCtrlList->count=0x0"), std::string::npos);
}

TEST_F(ItEvents, RegistrationChecksAndIds) {
    U32 id = 0;
    // Before init the command entry refuses with 0x801A, while the registration function called
    // directly has its own check and answers 0x8001.
    EXPECT_EQ(registerFor(0, 0xFFFF, 0, &id), 0x801Au); // the entry's gate before init
    U8 in[780] = {0}, out[264] = {0};
    EXPECT_EQ(CAenRegistration_Register(in, out), 0x8001u);
    ASSERT_EQ(start(topology()), 0u);
    EXPECT_EQ(registerFor(0, 0xFFFF, 0, &id, false), 0x800Bu);
    EXPECT_EQ(registerFor(0, 0xFFFF, 0, &id, true, 263), 0x800Cu);
    EXPECT_EQ(registerFor(5, 0xFFFF, 0, &id), 0x800Au);                        // class out of range
    EXPECT_EQ(registerFor(0, 0x0100, 0, &id), 0x800Au);                        // locale out of range
    EXPECT_EQ(registerFor(0, 0xFFFF, 0, &id, true, 264, 0x05000007), 0x800Au); // unknown controller
    U32 a = 9, b = 9, c = 9;
    ASSERT_EQ(registerFor(-2, 0x00FF, 0, &a), 0u);
    ASSERT_EQ(registerFor(4, 0xFFFF, 0, &b), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    // Ids are reused from the lowest free one: with 0 released and 1 still held, the next
    // registration gets 0 again.
    EXPECT_EQ(unregister(0), 0u);
    ASSERT_EQ(registerFor(0, 0xFFFF, 0, &c), 0u);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(unregister(7), 0x8005u);
    EXPECT_NE(debugLog().find("Could not find the registration id 0x7"), std::string::npos);
    settle();
}

TEST_F(ItEvents, LastUnregistrationStopsTheMachineryAndTheNextStartsItAgain) {
    ASSERT_EQ(start(topology()), 0u);
    // The library's own registration counts like a caller's. With it gone none is left, so the
    // next one has to start the machinery anew, which shows as a second event query.
    EXPECT_EQ(CAenRegistration_UnRegister(kOwnRegId), 0u); // the library's own
    U32 id = 0;
    ASSERT_EQ(registerFor(0, 0xFFFF, 0, &id), 0u);
    // Enabling runs again for the new machinery: the driver already has the masks.
    EXPECT_EQ(count({"inst=0", "cb=0x13"}), 2u);
    EXPECT_EQ(count({"inst=0", "cb=0x14"}), 1u);
    settle();
    EXPECT_EQ(unregister(id), 0u);
    EXPECT_EQ(unregister(id), 0x8005u);
}

// ---- delivery ----

TEST_F(ItEvents, AddedTargetReachesTheCallbackAsTwoRecords) {
    ASSERT_EQ(start(topology()), 0u);
    U32 all = 0, critical = 0;
    ASSERT_EQ(registerFor(0, 0x02, 0, &all), 0u);
    // Both records of an added target have class 0, so this registration for class 1 must receive
    // nothing. The check of regId below would reveal a record sent to it.
    ASSERT_EQ(registerFor(1, 0x02, 0, &critical), 0u);
    settle();
    Rec ev = topologyList(40, 1, 4, 0, {{9, 0xA0, 0x1}});
    ASSERT_EQ(esxisim_post_event(0, ev.data(), 200), 0);
    ASSERT_EQ(esxisim_upcall(0), 0);
    std::vector<Received> got = waitFor(2);
    // Waiting for two records would return as soon as two are there. Settling first and then
    // taking a snapshot also exposes a third one.
    settle();
    got = waitFor(2, 0);
    ASSERT_EQ(got.size(), 2u);
    for (const Received &r : got) {
        EXPECT_EQ(r.regId, all);
        EXPECT_EQ(r.ctrlId, kId);
        EXPECT_EQ(r.flags, 1);
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(got[0].evt.code, 91u);
    // One driver event with context 40 becomes two records, and the second takes the next number,
    // 41. Link changes differ: there a later record keeps the event's own number.
    EXPECT_EQ(got[0].evt.seqNum, 40u);
    EXPECT_STREQ(got[0].evt.description, "Inserted: PD 00(e1/s0)");
    EXPECT_EQ(got[0].evt.argType, 10);
    EXPECT_EQ(got[1].evt.code, 247u);
    EXPECT_EQ(got[1].evt.seqNum, 41u);
    EXPECT_EQ(got[1].evt.argType, 29);
    EXPECT_EQ(got[1].evt.cl.locale, 0x02);
    EXPECT_STREQ(got[1].evt.description,
                 "Inserted: PD 00(e1/s0) Info: EnclPd: 02, ScsiType: 0, SasAddr: 5000c50000000009,5000c5000000000c");
    // The drive is handle 9 with its second port, handle 12: one device id, 0, and both SAS
    // addresses. The enclosure's device id 2 is that of the SEP, handle 20.
    EXPECT_EQ(got[1].evt.args.pdAddr.deviceId, 0);
    EXPECT_EQ(got[1].evt.args.pdAddr.enclDeviceId, 2);
    EXPECT_EQ(got[1].evt.args.pdAddr.sasAddr[1], 0x5000C5000000000Cull);
    EXPECT_EQ(count({"inst=0", "event=post", "code=0x1c", "queued=1"}), 1u);
}

TEST_F(ItEvents, EventsOfTypesNotEnabledAreNotQueued) {
    ASSERT_EQ(start(topology()), 0u);
    // Code 0x01 is bit 1 of the first mask word, which 0x30408000 leaves clear. The simulated
    // driver then drops the record and returns EAGAIN instead of 0.
    Rec ev = driverEvent(0x01, 5);
    EXPECT_EQ(esxisim_post_event(0, ev.data(), 200), EAGAIN);
    EXPECT_EQ(count({"inst=0", "event=post", "code=0x1", "queued=0"}), 1u);
}

TEST_F(ItEvents, LibraryEventsAreDeliveredOnceEach) {
    ASSERT_EQ(start(topology()), 0u);
    U32 id = 0;
    ASSERT_EQ(registerFor(0, 0xFFFF, 0, &id), 0u);
    settle();
    // Puts an event straight into the library's own table for controller index 0, under the mutex
    // that guards it. The count covers all slots up to this one and the maximum is the next free
    // number, so starting at base gives numbers not yet used. Slot 0 stays filled when slot 1 is
    // added, so the second upcall could deliver "first" again; the test expects it does not.
    auto store = [](U32 slot, U32 seq, const char *text) {
        ZVAcquireMutex(&gZVEventMutex);
        TZ_EVT_DETAIL d;
        std::memset(&d, 0, sizeof d);
        d.seqNum = seq;
        d.code = 166;
        d.cl.locale = 4;
        d.cl.eventClass = 2;
        std::snprintf(d.description, sizeof d.description, "%s", text);
        std::memcpy(gZVEvent[0][slot], &d, sizeof d);
        gZVEventCount[0] = slot + 1;
        gMaxZvitEvents[0] = seq + 1;
        ZVReleaseMutex(&gZVEventMutex);
    };
    const U32 base = gMaxZvitEvents[0];
    store(0, base, "first");
    ASSERT_EQ(esxisim_upcall(0), 0);
    ASSERT_EQ(waitFor(1).size(), 1u);
    settle();
    store(1, base + 1, "second");
    ASSERT_EQ(esxisim_upcall(0), 0);
    std::vector<Received> got = waitFor(2);
    settle();
    got = waitFor(2, 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].evt.description, "first");
    EXPECT_STREQ(got[1].evt.description, "second");
    EXPECT_EQ(got[0].flags, 3);
    EXPECT_EQ(got[1].flags, 3);
    ZVAcquireMutex(&gZVEventMutex);
    // The table is global, so the two events are withdrawn for the tests that follow.
    gZVEventCount[0] = 0;
    ZVReleaseMutex(&gZVEventMutex);
}

TEST_F(ItEvents, FirmwareLogEntriesReachTheCallbackWithSourceFlagsZero) {
    ASSERT_EQ(start(topology()), 0u);
    U32 id = 0;
    ASSERT_EQ(registerFor(0, 0xFFFF, 0, &id), 0u);
    settle();
    // The flags tell the sources apart: 0 for these firmware entries, 1 for driver events and 3
    // for the library's own. Both entries are posted before a single upcall, which must deliver
    // them both in order.
    Rec e = logEntry(1, 0, 3, {{8, 'F'}, {9, 'W'}});
    ASSERT_EQ(esxisim_post_log(0, e.data(), 48), 0);
    Rec f = logEntry(2, 0, 96, {{8, 3}, {9, 5}});
    ASSERT_EQ(esxisim_post_log(0, f.data(), 48), 0);
    ASSERT_EQ(esxisim_upcall(0), 0);
    std::vector<Received> got = waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].flags, 0);
    EXPECT_EQ(got[0].evt.code, 21u);
    EXPECT_STREQ(got[0].evt.description, "Flashing image: FW");
    EXPECT_EQ(got[1].evt.code, 626u);
    EXPECT_STREQ(got[1].evt.args.str, "Slot 3 Group 5");
    EXPECT_STREQ(got[1].evt.description, "Certificate is bad Slot 3 Group 5 ");
    settle();
}

// ---- event requests ----

TEST_F(ItEvents, SequenceInfoDetailsAndClear) {
    // Entries 5, 6 and 7; 6 has no time stamp (the last start).
    const Rec e5 = logEntry(5, 0x180000000ull, 4), e6 = logEntry(6, 0, 1, {{8, 0x00}, {9, 0x10}, {10, 0xE6}}),
              e7 = logEntry(7, 0x1234, 2);
    std::string hex;
    for (const Rec *e : {&e5, &e6, &e7})
        for (U8 b : *e) {
            char x[3];
            std::snprintf(x, sizeof x, "%02x", b);
            hex += x;
        }
    // The page is 16 header bytes, a 4-byte count and three entries of 48 bytes: 16 + 4 + 144 =
    // 164, the declared length. The count is written in hex with the low byte first, so 03000000
    // is 3.
    std::string page = R"({"ext": 20, "number": 0, "length": 164, "set": [[16, 2, 3]], "hex": ")" +
                       std::string(32, '0') + "03000000" + hex + "\"}";
    std::string members = topology();
    // The 10 characters replaced are the opening of the page list, which is put back with the new
    // page in front. It depends on topology() containing that exact text; otherwise replace
    // throws.
    members.replace(members.find(R"("pages": [)"), 10, R"("pages": [)" + page + ",");
    ASSERT_EQ(start(members), 0u);
    TZ_EVT_LOG_INFO info;
    EXPECT_EQ(send(ZV_EVENT_CMD_TYPE, ZV_GET_EVENT_SEQUENCE_INFO, kId, &info, 19), 0x800Cu);
    ASSERT_EQ(send(ZV_EVENT_CMD_TYPE, ZV_GET_EVENT_SEQUENCE_INFO, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.newestSeqNum, 7u);
    EXPECT_EQ(info.oldestSeqNum, 5u);
    EXPECT_EQ(info.clearSeqNum, 5u);
    EXPECT_EQ(info.shutdownSeqNum, 6u);
    EXPECT_EQ(info.bootSeqNum, 6u);

    // Room for two records from 5: the flash complete and the start.
    std::vector<U8> buf(264 + 256, 0xEE);
    ASSERT_EQ(eventDetails(5, -2, buf), 0u);
    auto *list = reinterpret_cast<TZ_EVT_LIST *>(buf.data());
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->event[0].code, 22u);
    EXPECT_EQ(list->event[0].seqNum, 5u);
    // Milliseconds since 1970 become seconds since 2000, with no zone shift.
    const U32 base = static_cast<U32>(0x180000000ull / 1000 - 946684800u);
    EXPECT_TRUE(list->event[0].timeStamp == base || list->event[0].timeStamp == base + 3600);
    EXPECT_STREQ(list->event[0].description, "Flash of new firmware image(s) complete");
    auto *second = reinterpret_cast<TZ_EVT_DETAIL *>(buf.data() + 8 + 256);
    EXPECT_EQ(second->code, 0u);
    EXPECT_EQ(second->seqNum, 6u);
    EXPECT_EQ(second->timeStamp, 0u);
    // The data bytes 00 10 E6 00 are two 16-bit values with the low byte first, 0x1000 and 0x00E6,
    // and the text prints the second one first.
    EXPECT_STREQ(second->description, "Firmware initialization started (PCI ID 00e6/1000/0000/0000)");

    // Only critical ones: the flash error of 7.
    ASSERT_EQ(eventDetails(5, 2, buf), 0u);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(list->event[0].code, 20u);
    // The small stamp 0x1234 is not converted to a date but returned with 0xFF in the top byte.
    // Entry 5 has its stamp converted, and the 0 of entry 6 stays 0.
    EXPECT_EQ(list->event[0].timeStamp, 0xFF001234u);

    EXPECT_EQ(send(ZV_EVENT_CMD_TYPE, ZV_CLEAR_EVENTS, kId, nullptr, 0), 0u);
    EXPECT_EQ(count({"inst=0", "action=2", "page=0x14.0", "rc=0"}), 1u);
    ASSERT_EQ(send(ZV_EVENT_CMD_TYPE, ZV_GET_EVENT_SEQUENCE_INFO, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.newestSeqNum, 0u);
    EXPECT_EQ(info.oldestSeqNum, 0u);
}

// A firmware log entry about a drive (by its device handle): the event
// names the drive the driver maps the handle to and its slot; a mapping that
// fails leaves the whole drive argument 0, and the request still answers.
TEST_F(ItEvents, ADriveTheDriverCannotMapLeavesTheEventsDriveZero) {
    // Data bytes 8 and 9 are the device handle 10, low byte first. In topology() that is device id
    // 1 in slot 1, the values expected when the mapping works.
    const Rec e = logEntry(5, 0x1234, 27, {{8, 10}, {9, 0}, {10, 1}, {11, 1}});
    std::string hex;
    for (U8 b : e) {
        char x[3];
        std::snprintf(x, sizeof x, "%02x", b);
        hex += x;
    }
    const std::string page = R"({"ext": 20, "number": 0, "length": 68, "set": [[16, 2, 1]], "hex": ")" +
                             std::string(32, '0') + "01000000" + hex + "\"},";
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the mapping failing" : "the drive mapped");
        std::string members = topology();
        members.replace(members.find(R"("pages": [)"), 10, R"("pages": [)" + page);
        if (fails)
            members += R"(, "faults": [{"callback": 23, "errno": "EIO"}])";
        ASSERT_EQ(start(members), 0u);
        // Filled with 0xEE so that a drive argument of 0 proves the library wrote it.
        std::vector<U8> buf(264, 0xEE);
        ASSERT_EQ(eventDetails(5, -2, buf), 0u);
        const auto *list = reinterpret_cast<const TZ_EVT_LIST *>(buf.data());
        ASSERT_EQ(list->count, 1u);
        EXPECT_EQ(list->event[0].code, 189u);
        EXPECT_EQ(list->event[0].args.pd.deviceId, fails ? 0u : 1u);
        EXPECT_EQ(list->event[0].args.pd.slotNumber, fails ? 0u : 1u);
        // The next round needs a start of its own, with the fault in its scenario.
        exitLib();
    }
}

// Firmware without log page 0 has no firmware log: the library starts, and
// only that controller's firmware events are missing. A registration names
// it, and the events of the controller after it still arrive.
TEST_F(ItEvents, MissingLogPageLeavesOutOnlyThatControllersFirmwareLog) {
    scenario(instances({ioc(0, topology() + R"(, "noLogPage": true)"), ioc(1, topology())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(list.count, 2u);
    EXPECT_NE(debugLog().find("controller 0x5000000 has no firmware log"), std::string::npos);
    EXPECT_EQ(debugLog().find("Failed to internally register for AEN"), std::string::npos);
    U8 output[264] = {0};
    TZ_EVT_CLASS_LOCALE cl;
    cl.w = 0;
    cl.locale = 0xFFFF;
    ASSERT_EQ(registerAen({{kId, cl.w}, {kId + 1, cl.w}}, collect, output), 0u);
    // Both registrations are accepted, including the one for the controller without a firmware
    // log.
    EXPECT_EQ(output[0], 2u);
    settle();
    Rec e = logEntry(1, 0, 3, {{8, 'F'}, {9, 'W'}});
    ASSERT_EQ(esxisim_post_log(1, e.data(), 48), 0);
    ASSERT_EQ(esxisim_upcall(1), 0);
    std::vector<Received> got = waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ctrlId, kId + 1);
    EXPECT_STREQ(got[0].evt.description, "Flashing image: FW");
    settle();
}

// ---- driver event mapping ----

class ItEventMapping : public ItEvents {
protected:
    // Maps one batch of driver records with the given filter.
    std::vector<TZ_EVT_DETAIL> map(const std::vector<Rec> &recs, U32 from, S8 cls = -2, U16 locale = 0xFFFF,
                                   U32 room = 16) {
        // Room for 200 records, all zero at first: the first unused one ends the page for the
        // queue, so a test passes just the records it needs, at most 199 if that end is to exist.
        std::vector<U8> page(200 * 200, 0);
        for (size_t i = 0; i < recs.size(); ++i)
            std::memcpy(page.data() + 200 * i, recs[i].data(), 200);
        CCircularQueue *q = nullptr;
        EXPECT_EQ(CCircularQueue_Constructor(&q, 0, page.data(), 200), 0u);
        std::vector<TZ_EVT_DETAIL> out(room);
        ZV_IT_MAP_EVENT_T w;
        std::memset(&w, 0, sizeof w);
        w.queue = q;
        w.ctrlId = kId;
        w.cl.locale = locale;
        w.cl.eventClass = cls;
        w.startSeqNum = from;
        // The count works in both directions: the room in out on entry, the number of records
        // written on return. The resize below depends on that.
        w.count = room;
        EXPECT_EQ(MapDriverEventsWithMutex(kId, &w, out.data()), 0u);
        CCircularQueue_dtor(q);
        out.resize(w.count);
        return out;
    }
    static std::vector<U32> codes(const std::vector<TZ_EVT_DETAIL> &v) {
        std::vector<U32> c;
        for (const TZ_EVT_DETAIL &d : v)
            c.push_back(d.code);
        return c;
    }
};

TEST_F(ItEventMapping, FilterAppliesToEachRecordOfAnAddedTarget) {
    ASSERT_EQ(start(topology()), 0u);
    Rec ev = topologyList(50, 1, 0, 0, {{10, 0xA0, 0x1}});
    // Both records have class 0 and locale 0x02. Raising the class to 1 or asking for locale 0x10
    // removes both, not just the first.
    EXPECT_EQ(codes(map({ev}, 50, 0, 0x02)), (std::vector<U32>{91, 247}));
    EXPECT_EQ(codes(map({ev}, 50, 1, 0x02)), (std::vector<U32>{}));
    EXPECT_EQ(codes(map({ev}, 50, 0, 0x10)), (std::vector<U32>{}));
}

TEST_F(ItEventMapping, LinkChangesAndIgnoredEntries) {
    ASSERT_EQ(start(topology()), 0u);
    // The entries are PHYs 4 to 7 of port 2. PHY 4 goes from A to 0 and is reported lost, PHY 5
    // from 1 to 9 and is reported restored. PHY 6 merely changes from 9 to A with the link up
    // throughout, and PHY 7 has another status; neither gives a record.
    Rec ev = topologyList(60, 0, 4, 2, {{9, 0x0A, 0x3}, {9, 0x91, 0x3}, {9, 0xA9, 0x3}, {9, 0xAA, 0x4}});
    std::vector<TZ_EVT_DETAIL> got = map({ev}, 60);
    ASSERT_EQ(codes(got), (std::vector<U32>{223, 224}));
    EXPECT_EQ(got[0].args.portPhy.port, 2u);
    EXPECT_EQ(got[0].args.portPhy.phy, 4u);
    EXPECT_STREQ(got[0].description, "SAS wide port 2 lost link on PHY 4");
    EXPECT_STREQ(got[1].description, "SAS wide port 2 restored link on PHY 5");
    EXPECT_EQ(got[1].seqNum, 60u);
}

TEST_F(ItEventMapping, OutputRoomLimitsTheRecords) {
    ASSERT_EQ(start(topology()), 0u);
    Rec ev = topologyList(70, 1, 0, 0, {{9, 0xA0, 0x1}, {10, 0xA0, 0x1}});
    // Two added targets would give four records. With room for three, the second target's 247 is
    // cut off and nothing is written past the end.
    EXPECT_EQ(codes(map({ev}, 70, -2, 0xFFFF, 3)), (std::vector<U32>{91, 247, 91}));
}

TEST_F(ItEventMapping, DiscoveryDefersTheRefreshOfAddedTargets) {
    ASSERT_EQ(start(topology()), 0u);
    const size_t before = rebuilds();
    // Sequence numbers follow one another; 79 was delivered before.
    std::vector<Rec> batch = {driverEvent(0x31, 79), discovery(80, 0x01, 0),
                              topologyList(81, 1, 0, 0, {{9, 0xA0, 0x1}}), topologyList(82, 1, 1, 0, {{10, 0xA0, 0x1}}),
                              discovery(83, 0x02, 0)};
    std::vector<TZ_EVT_DETAIL> got = map(batch, 80);
    EXPECT_EQ(codes(got), (std::vector<U32>{91, 247, 91, 247}));
    // Between the start and the completion of a discovery the second target causes no rebuild of
    // its own, yet both targets are reported in full.
    EXPECT_EQ(rebuilds() - before, 2u); // at the first added target and at completion
}

TEST_F(ItEventMapping, DiscoveryStatusLowestBitWins) {
    ASSERT_EQ(start(topology()), 0u);
    // 0x30 has bits 0x10 and 0x20 set. One record results, for 0x10, and the higher bit is not
    // reported.
    std::vector<TZ_EVT_DETAIL> got = map({discovery(90, 0x00, 0x30)}, 90);
    ASSERT_EQ(codes(got), (std::vector<U32>{123}));
    EXPECT_STREQ(got[0].description, "SAS topology error: SMP timeout");
    EXPECT_EQ(got[0].cl.eventClass, 2);
    EXPECT_EQ(got[0].cl.locale, 0x10);
}

TEST_F(ItEventMapping, UnknownRemovedTargetIsStillReported) {
    ASSERT_EQ(start(topology()), 0u);
    // Handle 33 is not in topology(), so there is no drive to look up. The removal is still
    // reported, with filler values: device id 0xFFFF, enclosure and slot 255, and device type
    // 0x1F.
    std::vector<TZ_EVT_DETAIL> got = map({topologyList(100, 0, 0, 0, {{33, 0x00, 0x2}})}, 100);
    ASSERT_EQ(codes(got), (std::vector<U32>{112, 248}));
    EXPECT_STREQ(got[0].description, "Removed: PD ffff(e255/s255)");
    EXPECT_EQ(got[1].args.pdAddr.deviceId, 0xFFFF);
    EXPECT_EQ(got[1].args.pdAddr.scsiDevType, 0x1F);
}

TEST_F(ItEventMapping, SmartDataAndEnclosureEvents) {
    ini("DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n");
    ASSERT_EQ(start(topology()), 0u);
    Rec smart = driverEvent(0x0F, 110);
    // The reason code is byte 2 of the event data and the device handle is at byte 6. Reason 0x05
    // gives a predictive failure for handle 10, while 0x07 leaves a log line and no record.
    smart[8 + 2] = 0x05;
    put16(smart, 8 + 6, 10);
    Rec other = driverEvent(0x0F, 111);
    other[8 + 2] = 0x07;
    Rec encl = driverEvent(0x1D, 112);
    // An enclosure event carries the enclosure handle first. The text names the enclosure's SEP,
    // handle 20, which is device id 2 in slot 12.
    put16(encl, 8, 1);
    encl[8 + 2] = 0x01;
    std::vector<TZ_EVT_DETAIL> got = map({smart, other, encl}, 110);
    ASSERT_EQ(codes(got), (std::vector<U32>{96, 164}));
    EXPECT_STREQ(got[0].description, "Predictive failure: PD 01(e1/s1)");
    EXPECT_STREQ(got[1].description, "Enclosure (SES) discovered on PD 02(e1/s12)");
    EXPECT_NE(debugLog().find("IOPI_EVENT_SAS_DEVICE_STATUS_CHANGE -> Unknown reasonCode 7"), std::string::npos);
}

// The CDB-and-sense kind: the drive text, then " %02x" per CDB byte (at most
// 16) and per sense byte (at most 64); another argument count writes nothing.
TEST(ItDescriptionText, CdbAndSense) {
    const char *format = "Unexpected sense: %s, CDB:%s, Sense:%s";
    const struct {
        const char *name;
        U8 count, cdbLength, senseLength;
        std::string text;
    } cases[] = {
        {"short", 2, 6, 4, "Unexpected sense: PD 05(e1/s3), CDB: 00 01 02 03 04 05, Sense: 80 81 82 83"},
        {"none", 2, 0, 0, "Unexpected sense: PD 05(e1/s3), CDB:, Sense:"},
        {"capped", 2, 40, 200,
         "Unexpected sense: PD 05(e1/s3), CDB: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f, Sense:" +
             [] {
                 std::string t;
                 char b[4];
                 for (int i = 0; i < 64; ++i) {
                     // A blank, two digits and the terminator fill the 4 bytes exactly; the
                     // largest value, 0x80 + 63, is 0xBF and still has two digits.
                     std::snprintf(b, sizeof b, " %02x", 0x80 + i);
                     t += b;
                 }
                 return t;
             }()},
        {"wrong count", 1, 6, 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TZ_EVT_DETAIL d;
        std::memset(&d, 0, sizeof d);
        d.args.cdbSense.pd.deviceId = 5;
        d.args.cdbSense.pd.enclIndex = 1;
        d.args.cdbSense.pd.slotNumber = 3;
        // The "capped" case sets lengths of 40 and 200 while the arrays hold 16 and 64 bytes, so
        // the formatter has to limit them itself.
        d.args.cdbSense.cdbLength = c.cdbLength;
        d.args.cdbSense.senseLength = c.senseLength;
        for (int i = 0; i < 16; ++i)
            d.args.cdbSense.cdb[i] = static_cast<U8>(i);
        for (int i = 0; i < 64; ++i)
            d.args.cdbSense.sense[i] = static_cast<U8>(0x80 + i);
        ZvCdbSenseArg block;
        std::memcpy(block.bytes, &d.args.cdbSense, sizeof block.bytes);
        // Zeroed first, because the wrong argument count writes nothing and the text must then
        // compare equal to the empty string.
        char text[512] = {0};
        GenerateDescStr(text, 1, format, c.count, d.args.cdbSense.pd.w, block);
        EXPECT_EQ(std::string(text), c.text);
    }
}

TEST_F(ItEventMapping, ZonedHandlesReportNothing) {
    ini("DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n");
    ASSERT_EQ(start(zonedEnclosure()), 0u);
    const struct {
        const char *name;
        Rec event;
        std::vector<U32> codes;
        const char *text; // first record's description, or the log line when nothing is reported
    } cases[] = {
        {"zoned SEP added",
         topologyList(130, 2, 0, 0, {{22, 0xA0, 0x1}}),
         {},
         "MapDriverEvents: target = 22 is zoned device handle; don't log event (TZ_EVT_PD_INSERTED)"},
        {"zoned SEP gone",
         topologyList(132, 2, 0, 0, {{22, 0x00, 0x2}}),
         {},
         "MapDriverEvents: target = 22 is zoned device handle; don't log event (TZ_EVT_PD_REMOVED)"},
        {"the SEP's own handle", topologyList(134, 1, 0, 0, {{20, 0xA0, 0x1}}), {91, 247}, "Inserted: PD 02(e1/s12)"},
        // A zoned enclosure handle does not replace the drive's enclosure index.
        {"drive of zone 2", topologyList(136, 2, 0, 0, {{10, 0xA0, 0x1}}), {91, 247}, "Inserted: PD 01(e1/s4)"},
        {"drive of zone 1", topologyList(138, 1, 0, 0, {{9, 0xA0, 0x1}}), {91, 247}, "Inserted: PD 00(e1/s0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        U32 seq;
        std::memcpy(&seq, c.event.data() + 4, 4);
        std::vector<TZ_EVT_DETAIL> got = map({c.event}, seq);
        // An ASSERT, since the branch below reads the first record whenever the list is not empty.
        // The zoned cases compare with an empty list and then look for their log line instead.
        ASSERT_EQ(codes(got), c.codes);
        if (got.empty())
            EXPECT_NE(debugLog().find(c.text), std::string::npos) << debugLog();
        else
            EXPECT_STREQ(got[0].description, c.text);
    }
    // The enclosure is discovered under its own handle only.
    Rec encl = driverEvent(0x1D, 140);
    put16(encl, 8, 1);
    encl[8 + 2] = 0x01;
    // Handle 2 is a zoned handle of the same enclosure. It follows a valid event in the same
    // batch, so the single 164 shows that it alone was left out.
    Rec zonedEncl = driverEvent(0x1D, 141);
    put16(zonedEncl, 8, 2);
    zonedEncl[8 + 2] = 0x01;
    std::vector<TZ_EVT_DETAIL> got = map({encl, zonedEncl}, 140);
    ASSERT_EQ(codes(got), (std::vector<U32>{164}));
    EXPECT_STREQ(got[0].description, "Enclosure (SES) discovered on PD 02(e1/s12)");
}

} // namespace
} // namespace itlib
