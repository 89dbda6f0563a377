// Enclosure health of the IT library: the health records, the comparison of
// enclosure status with the last one seen, and the monitor thread's events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ItRoot.h"

extern "C" int esxisim_ses_status(uint32_t instance, uint16_t handle, uint32_t offset, uint8_t value);
extern "C" int esxisim_ses_refuse(uint32_t instance, uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip);
extern "C" int esxisim_set_revision(uint32_t instance, uint16_t handle, const char *revision);

namespace itlib {
namespace {

using namespace parvelit;

const U32 kId = 0x05000000;
const U16 kEncl = 2;
// Byte 3 of status elements (types: 12 slots, 2 power supplies, 3 fans, 1 sensor).
const U32 kPsu1 = 63, kFan0 = 71, kFan1 = 75, kSensor0 = 87;

// Manufacturing page 7 makes the drive list succeed.
std::string topology(const std::string &ses = "") {
    std::string pages = standardPages();
    pages.insert(pages.rfind(']'), R"(,
      {"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 3]], "text": [[40, 1, "2"]]})");
    return pages + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]])" +
           ses + "}}]";
}

struct Event {
    U32 code;
    S8 cls;
    U32 index;
    std::string text;
    bool operator==(const Event &o) const {
        return code == o.code && cls == o.cls && index == o.index && text == o.text;
    }
};
std::ostream &operator<<(std::ostream &os, const Event &e) {
    return os << e.code << "/" << int(e.cls) << "/" << e.index << " " << e.text;
}

class ItHealth : public ScaledItRoot {
protected:
    U32 start(const std::string &members) { return startIoc(members); }
    // The events one comparison makes.
    std::vector<Event> compare(U32 expectStatus = 0) {
        ZVAcquireMutex(&gZVEventMutex);
        gZVEventCount[0] = 0;
        ZVReleaseMutex(&gZVEventMutex);
        EXPECT_EQ(getEnclosureFault(kId, kEncl, 1), expectStatus);
        std::vector<Event> out;
        ZVAcquireMutex(&gZVEventMutex);
        for (U32 i = 0; i < gZVEventCount[0]; ++i) {
            TZ_EVT_DETAIL d;
            std::memcpy(&d, gZVEvent[0][i], sizeof d);
            out.push_back({d.code, d.cl.eventClass, d.args.pdIndex.index, d.description});
            EXPECT_EQ(d.cl.locale, 4);
            EXPECT_EQ(d.argType, 23);
            EXPECT_EQ(d.args.pdIndex.pd.deviceId, kEncl);
        }
        gZVEventCount[0] = 0;
        ZVReleaseMutex(&gZVEventMutex);
        return out;
    }
};

TEST_F(ItHealth, RequestSizes) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> buf(132484, 0);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_HEALTH, kId, buf.data(), 2069), 0x800Cu);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_HEALTH, kId, nullptr, 2070), 0x800Bu);
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_SYSTEM_HEALTH, 0, buf.data(), 132483), 0x800Cu);
}

TEST_F(ItHealth, ControllerAndSystemHealthCountElementsByStatus) {
    ASSERT_EQ(start(topology(R"(, "status": {"set": [[72, 1, 2]]})")), 0u); // second fan critical
    std::vector<U8> h(2070, 0xEE);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_HEALTH, kId, h.data(), 2070), 0u);
    EXPECT_EQ(ld16(h.data() + 8), 2);           // drives present
    EXPECT_EQ(ld16(h.data() + 14), 1);          // enclosures
    EXPECT_EQ(ld16(h.data() + 16 + 0), 2);      // power supplies OK
    EXPECT_EQ(ld16(h.data() + 16 + 16), 2);     // fans OK
    EXPECT_EQ(ld16(h.data() + 16 + 16 + 2), 1); // one fan critical
    EXPECT_EQ(ld16(h.data() + 16 + 32), 1);     // sensor OK
    EXPECT_EQ(ld16(h.data() + 16 + 48), 0);     // no controller electronics
    EXPECT_EQ(ld16(h.data() + 16 + 64), 0);     // no second block
    std::vector<U8> sys(132484, 0xEE);
    ASSERT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_SYSTEM_HEALTH, 0, sys.data(), 132484), 0u);
    EXPECT_EQ(ld16(sys.data() + 0), 1);
    EXPECT_EQ(std::memcmp(sys.data() + 4, h.data(), 2070), 0);
}

TEST_F(ItHealth, UnansweredStatusCountsElementsAsUnknown) {
    ASSERT_EQ(start(topology()), 0u);
    // The list's status and supported pages pass; the status request after them is refused.
    ASSERT_EQ(esxisim_ses_refuse(0, 20, 5, 0x35, 2), 0);
    std::vector<U8> h(2070, 0xEE);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_HEALTH, kId, h.data(), 2070), 0u);
    EXPECT_EQ(ld16(h.data() + 14), 1);
    const U16 unknown[4] = {2, 3, 1, 0}; // power supplies, fans, sensors, controller electronics
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(ld16(h.data() + 16 + 16 * g + 2 * 5), unknown[g]) << g;
        EXPECT_EQ(ld16(h.data() + 16 + 16 * g), 0) << g;
    }
}

// Two enclosures, the second of which does not answer its status: its block
// has the list's counts as unknown. Both keep the status read at discovery,
// so neither reports its elements as inserted.
TEST_F(ItHealth, TwoEnclosuresOneUnanswered) {
    std::string pages = standardPages();
    pages.insert(pages.rfind(']'), R"(,
      {"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 3]], "text": [[40, 1, "2"]]})");
    ASSERT_EQ(start(pages + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20},
                     {"handle": 2, "logicalId": "0x500A0B0C0D0E0F01", "flags": 1, "slots": 8, "sep": 21}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}},
        {"handle": 21, "sas": "0x500A0B0C0D0E0F3F", "enclosure": 2, "slot": 8, "deviceInfo": 16385, "type": 13,
         "ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1], [7, 1]]}}])"),
              0u);
    const U16 encl1 = 1, encl2 = 2; // device ids of the two SEPs
    ASSERT_EQ(esxisim_ses_refuse(0, 21, 5, 0x35, 2), 0);
    std::vector<U8> h(2070, 0xEE);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_HEALTH, kId, h.data(), 2070), 0u);
    EXPECT_EQ(ld16(h.data() + 14), 2);
    EXPECT_EQ(ld16(h.data() + 16 + 0), 2);  // block 0: power supplies OK
    EXPECT_EQ(ld16(h.data() + 16 + 16), 3); // fans OK
    const U16 unknown[4] = {1, 2, 1, 1};    // block 1: power supplies, fans, sensors, controller electronics
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(ld16(h.data() + 16 + 64 + 16 * g + 2 * 5), unknown[g]) << g;
        EXPECT_EQ(ld16(h.data() + 16 + 64 + 16 * g), 0) << g;
    }
    for (const auto &e : {std::make_pair(encl1, U16(1)), std::make_pair(encl2, U16(2))}) {
        SCOPED_TRACE(e.first);
        ZVAcquireMutex(&gZVEventMutex);
        gZVEventCount[0] = 0;
        ZVReleaseMutex(&gZVEventMutex);
        EXPECT_EQ(getEnclosureFault(kId, e.first, e.second), 0u);
        EXPECT_EQ(gZVEventCount[0], 0u);
    }
}

TEST_F(ItHealth, StatusChangesBecomeEvents) {
    ASSERT_EQ(start(topology()), 0u);
    EXPECT_EQ(compare(), (std::vector<Event>{})); // discovery's status is the previous one
    ASSERT_EQ(esxisim_ses_status(0, 20, kPsu1, 0x10), 0);
    EXPECT_EQ(compare(), (std::vector<Event>{{204, 1, 1, "Enclosure 1 Power supply 1 switched off"}}));
    ASSERT_EQ(esxisim_ses_status(0, 20, kPsu1, 0x00), 0);
    EXPECT_EQ(compare(), (std::vector<Event>{{205, 0, 1, "Enclosure 1 Power supply 1 switched on"}}));
    ASSERT_EQ(esxisim_ses_status(0, 20, kPsu1, 0x42), 0);
    EXPECT_EQ(compare(), (std::vector<Event>{{171, 2, 1, "Enclosure 1 power supply 1 failed"},
                                             {206, 1, 1, "Enclosure 1 Power supply 1 cable removed"}}));
    ASSERT_EQ(esxisim_ses_status(0, 20, kFan0, 0x03), 0);
    ASSERT_EQ(esxisim_ses_status(0, 20, kFan1, 0x40), 0);
    EXPECT_EQ(compare(), (std::vector<Event>{{243, 0, 0, "Enclosure 1 fan 0 speed changed"},
                                             {168, 2, 1, "Enclosure 1 fan 1 failed"}}));
}

TEST_F(ItHealth, SensorAboveWarningAtEveryPassThenNormal) {
    ASSERT_EQ(start(topology()), 0u);
    ASSERT_EQ(esxisim_ses_status(0, 20, kSensor0, 0x04), 0);
    const Event above{179, 1, 0, "Enclosure 1 temperature sensor 0 above warning threshold"};
    EXPECT_EQ(compare(), (std::vector<Event>{above}));
    EXPECT_EQ(compare(), (std::vector<Event>{above}));
    ASSERT_EQ(esxisim_ses_status(0, 20, kSensor0, 0x00), 0);
    EXPECT_EQ(compare(), (std::vector<Event>{{233, 0, 0, "Enclosure 1 temperature sensor 0 returned to normal"}}));
}

TEST_F(ItHealth, FailedStatusReadKeepsTheLastStatus) {
    ASSERT_EQ(start(topology()), 0u);
    ASSERT_EQ(esxisim_ses_refuse(0, 20, 5, 0x35, 0), 0);
    EXPECT_EQ(compare(0x404C), (std::vector<Event>{}));
    // Nothing changed: no power supply or fan is reported as inserted.
    EXPECT_EQ(compare(), (std::vector<Event>{}));
}

TEST_F(ItHealth, EnclosureWithoutAPreviousStatusReportsItsElementsInserted) {
    ASSERT_EQ(start(topology()), 0u);
    CZVCtrl *c = GetCtrl(&gZVSystemIT, kId);
    std::free(c->cache.enclStatus[1]);
    c->cache.enclStatus[1] = nullptr;
    EXPECT_EQ(compare(), (std::vector<Event>{{172, 0, 0, "Enclosure 1 power supply 0 inserted"},
                                             {172, 0, 1, "Enclosure 1 power supply 1 inserted"},
                                             {169, 0, 0, "Enclosure 1 fan 0 inserted"},
                                             {169, 0, 1, "Enclosure 1 fan 1 inserted"},
                                             {169, 0, 2, "Enclosure 1 fan 2 inserted"}}));
}

// The monitor thread (polling every 10 s, scaled) turns a change into an
// event that reaches a registered callback as a library-made event.
std::mutex gMutex;
std::condition_variable gCv;
std::vector<std::pair<U32, U8>> gGot; // code, source flags

U32 collect(void *record) {
    const U8 *r = static_cast<const U8 *>(record);
    U32 code;
    std::memcpy(&code, r + 12 + 8, 4);
    std::lock_guard<std::mutex> g(gMutex);
    if (r[12 + 128])
        gGot.emplace_back(code, r[2]);
    gCv.notify_all();
    return 0;
}

TEST_F(ItHealth, MonitorThreadDeliversEnclosureEvents) {
    ini("ENCLOSUREPOLLING=10\n");
    {
        std::lock_guard<std::mutex> g(gMutex);
        gGot.clear();
    }
    ASSERT_EQ(start(topology()), 0u);
    U8 output[264] = {0};
    const U32 cl = 0x00000004; // enclosure locale, class 0
    ASSERT_EQ(registerAen({{kId, cl}}, collect, output), 0u);
    ASSERT_EQ(esxisim_ses_status(0, 20, kPsu1, 0x10), 0);
    std::unique_lock<std::mutex> g(gMutex);
    ASSERT_TRUE(gCv.wait_for(g, std::chrono::seconds(10), [] { return !gGot.empty(); }));
    EXPECT_EQ(gGot[0].first, 204u);
    EXPECT_EQ(gGot[0].second, 3);
    g.unlock();
    exitLib(); // the monitor is joined
    EXPECT_NE(count({"inst=0", "dev=0x14", "ses=receive", "page=0x02"}), 0u);
}

// Setting an interval where there was none starts the monitor; another
// interval only changes it; 0 ends it, and a new interval starts it again.
TEST_F(ItHealth, IntervalStartsAndEndsTheMonitor) {
    ini("DEBUGLEVEL=1\nENCLOSUREPOLLING=0\n");
    ASSERT_EQ(start(topology()), 0u);
    auto lines = [this](const std::string &text) {
        const std::string log = debugLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    auto waitFor = [&](const std::string &text, size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (lines(text) < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return lines(text);
    };
    auto setInterval = [this](U16 seconds) {
        std::vector<U8> p(2569, 0);
        EXPECT_EQ(send(0, 6, 0, p.data(), 2569), 0u);
        p[2085] = static_cast<U8>(seconds);
        p[2086] = static_cast<U8>(seconds >> 8);
        return send(0, 7, 0, p.data(), 2569);
    };
    const std::string entry = "monitorEnclosureFault: entry", exit = "monitorEnclosureFault: exit";
    EXPECT_EQ(lines(entry), 0u);
    ASSERT_EQ(setInterval(300), 0u);
    EXPECT_EQ(waitFor(entry, 1), 1u);
    ASSERT_EQ(setInterval(600), 0u);
    ASSERT_EQ(setInterval(0), 0u);
    EXPECT_EQ(waitFor(exit, 1), 1u);
    ASSERT_EQ(setInterval(300), 0u);
    EXPECT_EQ(waitFor(entry, 2), 2u);
    exitLib();
    EXPECT_EQ(lines(entry), 2u);
    EXPECT_EQ(lines(exit), 2u);
}

// Drive firmware revisions recorded at discovery against the drives seen now.
class ItPdFwRev : public ItHealth {
protected:
    std::vector<U8> drives() {
        std::vector<U8> list(6152, 0);
        EXPECT_EQ(GetPDListIT(kId, list.data(), static_cast<U32>(list.size())), 0u);
        return list;
    }
    // Keeps only the drives of these SAS addresses in the list.
    static std::vector<U8> only(std::vector<U8> list, U64 sas) {
        U32 n = 0, kept = 0;
        std::memcpy(&n, &list[4], 4);
        for (U32 i = 0; i < n; ++i) {
            TZ_PD_ADDRESS a;
            std::memcpy(&a, &list[8 + 24 * i], sizeof a);
            if (a.sasAddr[0] == sas)
                std::memcpy(&list[8 + 24 * kept++], &a, sizeof a);
        }
        std::memcpy(&list[4], &kept, 4);
        return list;
    }
    struct DriveEvent {
        U32 code;
        U16 deviceId;
        U8 slot;
        std::string text;
    };
    std::vector<DriveEvent> monitor(const std::vector<U8> &list) {
        ZVAcquireMutex(&gZVEventMutex);
        gZVEventCount[0] = 0;
        ZVReleaseMutex(&gZVEventMutex);
        EXPECT_EQ(monitorPdFwRev(kId, list.data(), static_cast<U32>(list.size())), 0u);
        std::vector<DriveEvent> out;
        ZVAcquireMutex(&gZVEventMutex);
        for (U32 i = 0; i < gZVEventCount[0]; ++i) {
            TZ_EVT_DETAIL d;
            std::memcpy(&d, gZVEvent[0][i], sizeof d);
            EXPECT_EQ(d.cl.locale, 2);
            EXPECT_EQ(d.cl.eventClass, 0);
            EXPECT_EQ(d.argType, 10);
            out.push_back({d.code, d.args.pd.deviceId, d.args.pd.slotNumber, d.description});
        }
        gZVEventCount[0] = 0;
        ZVReleaseMutex(&gZVEventMutex);
        return out;
    }
};

TEST_F(ItPdFwRev, ChangedRevisionRaisesOneEvent) {
    std::string t = topology();
    for (const char *sas : {"\"0x5000C50000000009\"", "\"0x5000C5000000000A\""})
        t.replace(t.find(sas), std::strlen(sas), std::string(sas) + R"(, "productRev": "A001")");
    ASSERT_EQ(start(t), 0u);
    const std::vector<U8> list = drives();
    EXPECT_TRUE(monitor(list).empty());
    ASSERT_EQ(esxisim_set_revision(0, 10, "B002"), 0);
    const std::vector<DriveEvent> ev = monitor(list);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, 300u);
    EXPECT_EQ(ev[0].slot, 1);
    TZ_PD_ADDRESS changed;
    std::memcpy(&changed, &only(list, 0x5000C5000000000Aull)[8], sizeof changed);
    EXPECT_EQ(ev[0].deviceId, changed.deviceId);
    EXPECT_EQ(ev[0].text.rfind("Microcode update completed on ", 0), 0u) << ev[0].text;
    EXPECT_TRUE(monitor(list).empty()); // the new revision is the recorded one
    // A drive missing from one list leaves the record; seen again it is recorded anew, without an event.
    EXPECT_TRUE(monitor(only(list, 0x5000C50000000009ull)).empty());
    ASSERT_EQ(esxisim_set_revision(0, 10, "C003"), 0);
    EXPECT_TRUE(monitor(list).empty());
    ASSERT_EQ(esxisim_set_revision(0, 10, "D004"), 0);
    EXPECT_EQ(monitor(list).size(), 1u);
    // A count beyond the list's bytes reads only the entries that are there.
    std::vector<U8> cut(list.begin(), list.begin() + 8 + 24);
    const U32 many = 1000;
    std::memcpy(&cut[4], &many, 4);
    EXPECT_TRUE(monitor(cut).empty());
    EXPECT_EQ(monitorPdFwRev(0x05000001, list.data(), static_cast<U32>(list.size())), 0x800Au);
}

// With unknown devices supported, a drive whose INQUIRY failed in the walk
// and in the start's list takes its type from the revision's INQUIRY, written
// once no reader is inside the cache.
TEST_F(ItPdFwRev, ALateTypeWaitsForTheReaders) {
    ASSERT_EQ(start(topology() + R"(,
      "faults": [{"function": 0, "times": 1, "iocStatus": 4},
                 {"function": 0, "after": 2, "times": 1, "iocStatus": 4}])"),
              0u);
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, kId);
    ASSERT_TRUE(ctrl);
    const auto drive = [&] {
        for (U32 i = 0; i < ctrl->cache.m_count; ++i)
            if (ctrl->cache.m_itPdInfo[i].deviceHandle == 9)
                return ctrl->cache.m_itPdInfo[i];
        ADD_FAILURE() << "no drive of handle 9";
        return ItPdInfo{};
    };
    ASSERT_EQ(drive().inquiryFailed, 1);
    ASSERT_EQ(drive().scsiDevType, 0x1F);
    const U16 id = drive().deviceId;
    gZVSystemIT.supportUnknownScsi = 1;
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    std::atomic<bool> done{false};
    std::thread reviser([&] {
        EXPECT_EQ(initPdFwRevList(kId, id), 0u);
        done = true;
    });
    for (int i = 0; i < 50 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(drive().inquiryFailed, 1);
    EXPECT_EQ(drive().scsiDevType, 0x1F);
    StopAccess(&gZVCacheInfo, 0);
    reviser.join();
    gZVSystemIT.supportUnknownScsi = 0;
    EXPECT_EQ(drive().inquiryFailed, 0);
    EXPECT_EQ(drive().scsiDevType, 0);
}

} // namespace
} // namespace itlib
