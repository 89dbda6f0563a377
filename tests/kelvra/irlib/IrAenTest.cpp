// Event registrations of the IR library against the simulated driver: the
// request checks, registration ids, and delivery of firmware-log and driver
// events through the callback on the library's own thread.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "IrRoot.h"
#include "ScopedEnv.h"

extern "C" int esxisim_post_event(uint32_t instance, const uint8_t *record, uint32_t length);
extern "C" int esxisim_post_log(uint32_t instance, const uint8_t *entry, uint32_t length);
extern "C" int esxisim_upcall(uint32_t instance);

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

struct Delivered {
    U16 status;
    U8 source;
    U32 ctrlId, regId;
    TZ_EVT_DETAIL detail;
};

std::mutex gMutex;
std::vector<Delivered> gDelivered;

int onEvent(void *record) {
    const U8 *r = static_cast<const U8 *>(record);
    Delivered d;
    std::memcpy(&d.status, r, 2);
    d.source = r[2];
    std::memcpy(&d.ctrlId, r + 4, 4);
    std::memcpy(&d.regId, r + 8, 4);
    std::memcpy(&d.detail, r + 12, 256);
    std::lock_guard<std::mutex> lock(gMutex);
    gDelivered.push_back(d);
    return 7;
}

std::vector<Delivered> waitFor(size_t n) {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (gDelivered.size() >= n)
                return gDelivered;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(gMutex);
    return gDelivered;
}

struct Input {
    std::vector<U8> b = std::vector<U8>(780, 0);
    void add(U32 ctrlId, U32 classLocale, U32 firstSeq) {
        U32 n = 0;
        std::memcpy(&n, b.data(), 4);
        std::memcpy(&b[4 + 12 * n], &ctrlId, 4);
        std::memcpy(&b[8 + 12 * n], &classLocale, 4);
        std::memcpy(&b[12 + 12 * n], &firstSeq, 4);
        ++n;
        std::memcpy(b.data(), &n, 4);
    }
    void callback(int (*f)(void *)) {
        const U64 p = reinterpret_cast<uintptr_t>(f);
        std::memcpy(&b[772], &p, 8);
    }
};

std::vector<U8> logEntry(U16 seq, U32 code, U16 handleAt8) {
    std::vector<U8> e(48, 0);
    e[0] = 1; // time stamp 1
    std::memcpy(&e[12], &seq, 2);
    std::memcpy(&e[20], &code, 4);
    std::memcpy(&e[28], &handleAt8, 2);
    return e;
}

std::vector<U8> driverEvent(U32 event, U32 context, const std::vector<std::pair<size_t, U8>> &data) {
    std::vector<U8> r(200, 0);
    std::memcpy(&r[0], &event, 4);
    std::memcpy(&r[4], &context, 4);
    for (const auto &d : data)
        r[8 + d.first] = d.second;
    return r;
}

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class IrAen : public IrRoot {
protected:
    void SetUp() override {
        IrRoot::SetUp();
        std::lock_guard<std::mutex> lock(gMutex);
        gDelivered.clear();
    }
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    void start(const std::string &events = "", const char *topology = kTopology) {
        ini("DEBUGLEVEL=1\n");
        scenario(instances({irIoc(0, topology + (events.empty() ? "" : ", " + events))}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    U32 reg(Input &in, U32 &regId, U32 size = 264) {
        std::vector<U8> out(size, 0xEE);
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_SYSTEM_CMD_TYPE;
        req.cmd = ZV_REGISTER_AEN;
        req.pCmdParam = in.b.data();
        req.pData = out.data();
        req.dataSize = size;
        const U32 st = ProcessLibCommandIR3(&req);
        if (size >= 264)
            std::memcpy(&regId, &out[260], 4);
        return st;
    }
    U32 unreg(U32 regId) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_SYSTEM_CMD_TYPE;
        req.cmd = ZV_UNREGISTER_AEN;
        req.cmdParam_4b[0] = regId;
        return ProcessLibCommandIR3(&req);
    }
    // Removal refuses while a delivery runs; wait for it.
    U32 unregWhenIdle(U32 regId) {
        U32 st = 0;
        for (int i = 0; i < 200; ++i) {
            if ((st = unreg(regId)) != 0x8005)
                return st;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return st;
    }
};

TEST_F(IrAen, RequestChecksAndRegistrationIds) {
    {
        // Before the library starts: refused, the result cleared but for its id field.
        Input early;
        early.add(kCtrl, 0x0000FFFF, 0);
        std::vector<U8> out(264, 0xEE);
        EXPECT_EQ(parvelir::RegisterAEN(early.b.data(), out.data()), 0x8001u);
        EXPECT_EQ(out[0], 0u);
        EXPECT_EQ(out[259], 0u);
        EXPECT_EQ(out[260], 0xEE);
        EXPECT_EQ(parvelir::RegisterAEN(early.b.data(), nullptr), 0x8019u);
    }
    start();
    // The library's own registration enabled the driver events at start.
    EXPECT_EQ(count({"cb=0x14", "events=enable", "mask=30508000,00000000,00000000,00004000"}), 1u);
    struct Row {
        const char *name;
        U32 ctrlId, classLocale;
    } refused[] = {
        {"unknown controller", 0x04000007, 0x0000FFFF},
        {"class 5", kCtrl, 0x0500FFFF},
        {"locale 0x100", kCtrl, 0x00000100},
    };
    for (const Row &r : refused) {
        SCOPED_TRACE(r.name);
        Input in;
        in.add(r.ctrlId, r.classLocale, 0);
        U32 id = 0;
        EXPECT_EQ(reg(in, id), 0x800Au);
    }
    Input in;
    in.add(kCtrl, 0x0000FFFF, 0);
    U32 id = 0;
    EXPECT_EQ(reg(in, id, 263), 0x800Cu);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_REGISTER_AEN;
    req.pCmdParam = in.b.data();
    req.dataSize = 264;
    EXPECT_EQ(ProcessLibCommandIR3(&req), 0x800Bu);
    // Ids: 0 and 1; after removing 0 the next registration gets 0 again.
    U32 a = 9, b = 9, c = 9;
    ASSERT_EQ(reg(in, a), 0u);
    ASSERT_EQ(reg(in, b), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(unregWhenIdle(a), 0u);
    ASSERT_EQ(reg(in, c), 0u);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(unreg(42), 0x8005u);
    EXPECT_EQ(unregWhenIdle(b), 0u);
    EXPECT_EQ(unregWhenIdle(c), 0u);
}

TEST_F(IrAen, FirmwareLogAndDriverEventsReachTheCallback) {
    start(R"("events": {"queueSize": 16, "depth": 16})");
    ASSERT_EQ(esxisim_post_log(0, logEntry(1, 36, 9).data(), 48), 0);
    ASSERT_EQ(esxisim_post_log(0, logEntry(2, 4, 0).data(), 48), 0);
    Input in;
    in.add(kCtrl, 0x0000FFFF, 1);
    in.callback(onEvent);
    U32 id = 9;
    ASSERT_EQ(reg(in, id), 0u);
    std::vector<Delivered> d = waitFor(2);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].source, 0u);
    EXPECT_EQ(d[0].ctrlId, kCtrl);
    EXPECT_EQ(d[0].regId, id);
    EXPECT_EQ(d[0].detail.code, 91u);
    EXPECT_STREQ(d[0].detail.description, "Inserted: PD 00(e0/s0)");
    EXPECT_EQ(d[1].detail.code, 22u);
    // A discovery error and a topology list (two added, one link lost, one other reason) from the driver.
    ASSERT_EQ(esxisim_post_event(0, driverEvent(0x16, 100, {{4, 0x30}}).data(), 200), 0);
    ASSERT_EQ(esxisim_post_event(0,
                                 driverEvent(0x1C, 101,
                                             {{0, 2},
                                              {8, 4},
                                              {9, 4},
                                              {11, 1},
                                              {12, 9},
                                              {15, 0x1},
                                              {16, 10},
                                              {19, 0x1},
                                              {18, 0x0A},
                                              {22, 0x0A},
                                              {23, 0x3},
                                              {27, 0x4}})
                                     .data(),
                                 200),
              0);
    ASSERT_EQ(esxisim_upcall(0), 0);
    d = waitFor(6);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[2].source, 1u);
    EXPECT_EQ(d[2].detail.code, 123u); // the lowest listed bit wins
    EXPECT_EQ(d[2].detail.seqNum, 100u);
    EXPECT_STREQ(d[2].detail.description, "SAS topology error: SMP timeout");
    EXPECT_EQ(d[3].detail.code, 91u);
    EXPECT_EQ(d[3].detail.seqNum, 101u);
    EXPECT_STREQ(d[3].detail.description, "Inserted: PD 00(e2/s0)");
    EXPECT_EQ(d[4].detail.code, 91u);
    EXPECT_STREQ(d[4].detail.description, "Inserted: PD 01(e2/s1)");
    EXPECT_EQ(d[5].detail.code, 223u);
    EXPECT_STREQ(d[5].detail.description, "SAS wide port 1 lost link on PHY 6");
    // Nothing is delivered twice: the registration goes only once its delivery
    // has ended, so what arrived by then is all it delivers.
    EXPECT_EQ(unregWhenIdle(id), 0u);
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gDelivered.size(), 6u);
}

TEST_F(IrAen, DriverEventsFindADriveThroughItsSecondPath) {
    start(R"("events": {"queueSize": 16, "depth": 16})", kTwoPaths);
    Input in;
    in.add(kCtrl, 0x0000FFFF, 0);
    in.callback(onEvent);
    U32 id = 9;
    ASSERT_EQ(reg(in, id), 0u);
    // SMART data of the drive through each path, then a topology list adding it through the second.
    ASSERT_EQ(esxisim_post_event(0, driverEvent(0x0F, 40, {{2, 0x05}, {6, 9}}).data(), 200), 0);
    ASSERT_EQ(esxisim_post_event(0, driverEvent(0x0F, 41, {{2, 0x05}, {6, 11}}).data(), 200), 0);
    ASSERT_EQ(esxisim_post_event(0, driverEvent(0x1C, 42, {{0, 0}, {8, 1}, {12, 11}, {15, 0x1}}).data(), 200), 0);
    ASSERT_EQ(esxisim_upcall(0), 0);
    const std::vector<Delivered> d = waitFor(3);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_STREQ(d[0].detail.description, "Predictive failure: PD 00(e2/s0)");
    EXPECT_STREQ(d[1].detail.description, "Predictive failure: PD 00(e3/s0)"); // the second path's enclosure
    EXPECT_STREQ(d[2].detail.description, "Inserted: PD 00(e2/s0)");
    EXPECT_EQ(debugLog().find("Invalid device id!!!"), std::string::npos);
    EXPECT_EQ(unregWhenIdle(id), 0u);
}

// Removing the last registration (here the library's own) stops both
// monitors; the next one starts the event monitor and asks the driver about
// its events again.
TEST_F(IrAen, LastRemovalStopsTheMonitorsAndTheNextRegistrationStartsThem) {
    start();
    EXPECT_EQ(occurrences(debugLog(), "RegisterMonitorSignal: Entry"), 1u);
    const size_t queries = count({"cb=0x13"});
    EXPECT_EQ(unregWhenIdle(0xFFFFFFFE), 0u);
    std::string log = debugLog();
    EXPECT_EQ(occurrences(log, "CleanupAenHandler: Entry"), 1u);
    EXPECT_EQ(occurrences(log, "CleanupAenHandler: After Join, freeing gpThreadEnclosureMonitorArgs"), 1u);
    Input in;
    in.add(kCtrl, 0x0000FFFF, 0);
    U32 id = 9;
    ASSERT_EQ(reg(in, id), 0u);
    EXPECT_EQ(occurrences(debugLog(), "RegisterMonitorSignal: Entry"), 2u);
    EXPECT_EQ(count({"cb=0x13"}), queries + 1);
    EXPECT_EQ(unregWhenIdle(id), 0u);
    log = debugLog();
    EXPECT_EQ(occurrences(log, "CleanupAenHandler: Entry"), 2u);
    // The enclosure-fault monitor was not started again, so there is none to stop.
    EXPECT_EQ(occurrences(log, "CleanupAenHandler: After Join, freeing gpThreadEnclosureMonitorArgs"), 1u);
}

// One field of a driver event's data: offset, width in bytes, value (little-endian).
struct Field {
    size_t at, width;
    U64 value;
};
// Reserved fields hold all ones, so that a field read from the wrong place shows.
const U64 kReserved = ~0ull;

std::vector<U8> eventRecord(U32 event, U32 context, const std::vector<Field> &fields) {
    std::vector<U8> r(200, 0);
    std::memcpy(&r[0], &event, 4);
    std::memcpy(&r[4], &context, 4);
    for (const Field &f : fields)
        for (size_t i = 0; i < f.width; ++i)
            r[8 + f.at + i] = static_cast<U8>(f.value >> (8 * i));
    return r;
}

// Two mirrors: handle 0x3ff (LD 01) optimal, handle 0x3fe (LD 02) degraded
// with its member in slot 3 rebuilding.
const char *const kTwoMirrors = R"("enclosures": [{"handle": 2, "flags": 1, "sep": 20}],
              "devices": [{"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
                          {"handle": 10, "sas": "0x5000000000001020", "enclosure": 2, "slot": 1},
                          {"handle": 11, "sas": "0x5000000000001021", "enclosure": 2, "slot": 2},
                          {"handle": 12, "sas": "0x5000000000001022", "enclosure": 2, "slot": 3},
                          {"handle": 20, "sas": "0x5000000000001030", "deviceInfo": "0x4001", "enclosure": 2}],
              "volumes": [{"type": 2, "disks": [9, 10]},
                          {"type": 2, "state": 4, "disks": [11, 12], "diskStates": [7, 6]}])";

// Each event's data laid out field by field at the offsets of the standard's
// event data structures; what the IR library reports of it.
TEST_F(IrAen, DriverEventDataAtTheStandardsOffsets) {
    struct Expected {
        U32 code;
        const char *description;
    };
    // Operation status: VolDevHandle, Reserved1, RAIDOperation, PercentComplete, Reserved2, ElapsedSeconds.
    auto operation = [](U16 volume, U8 op, U8 percent, U32 elapsed) {
        return std::vector<Field>{{0, 2, volume},  {2, 2, kReserved}, {4, 1, op},
                                  {5, 1, percent}, {6, 2, kReserved}, {8, 4, elapsed}};
    };
    struct Row {
        const char *name;
        U32 event;
        std::vector<Field> data;
        std::vector<Expected> reported;
    } rows[] = {
        // TaskTag, ReasonCode, PhysicalPort, ASC, ASCQ, DevHandle, Reserved2, SASAddress.
        {"SMART data of a drive",
         0x0F,
         {{0, 2, 0x1234},
          {2, 1, 0x05},
          {3, 1, 1},
          {4, 1, 0x5D},
          {5, 1, 0},
          {6, 2, 9},
          {8, 4, kReserved},
          {12, 8, 0x5000000000001019}},
         {{96, "Predictive failure: PD 00(e2/s0)"}}},
        {"another device status reason", 0x0F, {{0, 2, 0x1234}, {2, 1, 0x03}, {6, 2, 9}, {8, 4, kReserved}}, {}},
        {"rebuild of the degraded mirror's member",
         0x14,
         operation(0x3FE, 0x00, 25, 30),
         {{103, "Rebuild progress on PD 03(e2/s3) is 24.99%(30s)"}}},
        {"resync of the optimal mirror, no member rebuilding", 0x14, operation(0x3FF, 0x00, 25, 30), {}},
        {"capacity expansion",
         0x14,
         operation(0x3FE, 0x01, 10, 5),
         {{77, "Reconstruction progress on LD 02 is 9.99%(5s)"}}},
        {"consistency check",
         0x14,
         operation(0x3FF, 0x02, 50, 70000),
         {{65, "Consistency Check progress on LD 01 is 49.99%(65535s)"}}},
        {"background initialisation",
         0x14,
         operation(0x3FE, 0x03, 100, 7),
         {{52, "Background Initialization progress on LD 02 is 100.00%(7s)"}}},
        {"make data consistent",
         0x14,
         operation(0x3FE, 0x04, 1, 1),
         {{65, "Consistency Check progress on LD 02 is 0.99%(1s)"}}},
        {"another operation", 0x14, operation(0x3FF, 0x05, 1, 1), {}},
        // Flags, ReasonCode, PhysicalPort, Reserved1, DiscoveryStatus.
        {"discovery error",
         0x16,
         {{0, 1, 0}, {1, 1, 0x02}, {2, 1, 1}, {3, 1, kReserved}, {4, 4, 0x30}},
         {{123, "SAS topology error: SMP timeout"}}},
        // EnclosureHandle, ExpanderDevHandle, NumPhys, Reserved1, Reserved2, NumEntries, StartPhyNum,
        // ExpStatus, PhysicalPort, then per PHY AttachedDevHandle, LinkRate, PhyStatus.
        {"topology list",
         0x1C,
         {{0, 2, 2},
          {2, 2, 0},
          {4, 1, 8},
          {5, 1, kReserved},
          {6, 2, kReserved},
          {8, 1, 2},
          {9, 1, 4},
          {10, 1, 0},
          {11, 1, 1},
          {12, 2, 10},
          {14, 1, 0xAA},
          {15, 1, 0x01},
          {16, 2, 0},
          {18, 1, 0x0A},
          {19, 1, 0x03}},
         {{91, "Inserted: PD 01(e2/s1)"}, {223, "SAS wide port 1 lost link on PHY 5"}}},
        // EnclosureHandle, ReasonCode, PhysicalPort, EnclosureLogicalID, NumSlots, StartSlot, PhyBits.
        {"enclosure added",
         0x1D,
         {{0, 2, 2}, {2, 1, 0x01}, {3, 1, 0}, {4, 8, 0x5000ccab00000001}, {12, 2, 2}, {14, 2, 0}, {16, 4, 0xFF}},
         {{164, "Enclosure (SES) discovered on PD 04(e2/s0)"}}},
        // PCIe device status change: TaskTag, ReasonCode, PhysicalPort, ASC, ASCQ, DevHandle, Reserved2.
        {"PCIe device status change", 0x30, {{0, 2, 0}, {2, 1, 0x05}, {6, 2, 9}, {8, 4, kReserved}}, {}},
        // PCIe topology list: EnclosureHandle, SwitchDevHandle, NumPorts, Reserved1, Reserved2, NumEntries,
        // StartPortNum, SwitchStatus, PhysicalPort, then per port AttachedDevHandle, PortStatus, Reserved.
        {"PCIe topology change list",
         0x32,
         {{0, 2, 2},
          {2, 2, 0},
          {4, 1, 4},
          {5, 2, kReserved},
          {7, 1, kReserved},
          {8, 1, 1},
          {9, 1, 0},
          {10, 1, 0},
          {11, 1, 0},
          {12, 2, 10},
          {14, 1, 0x01},
          {15, 1, kReserved},
          {17, 1, kReserved},
          {19, 1, kReserved}},
         {}},
        // Last, so that everything before it has been mapped once it arrives.
        {"a closing discovery error",
         0x16,
         {{3, 1, kReserved}, {4, 4, 0x01}},
         {{119, "SAS topology error: Loop detected"}}},
    };
    // The PCIe events are those that another user of the driver enabled.
    start(R"("events": {"queueSize": 32, "depth": 32, "enabled": ["0x30508000", "0x00050000", 0, "0x4000"]})",
          kTwoMirrors);
    EXPECT_EQ(count({"events=enable"}), 0u); // the library's own events were on
    Input in;
    in.add(kCtrl, 0xFF00FFFF, 0); // progress class and up
    in.callback(onEvent);
    U32 id = 9;
    ASSERT_EQ(reg(in, id), 0u);
    size_t expected = 0;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        ASSERT_EQ(
            esxisim_post_event(0, eventRecord(rows[i].event, static_cast<U32>(100 + i), rows[i].data).data(), 200), 0)
            << rows[i].name;
        expected += rows[i].reported.size();
    }
    ASSERT_EQ(esxisim_upcall(0), 0);
    const std::vector<Delivered> d = waitFor(expected);
    ASSERT_EQ(d.size(), expected);
    size_t k = 0;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(rows[i].name);
        for (const Expected &e : rows[i].reported) {
            ASSERT_LT(k, d.size());
            EXPECT_EQ(d[k].detail.seqNum, 100 + i);
            EXPECT_EQ(d[k].detail.code, e.code);
            EXPECT_STREQ(d[k].detail.description, e.description);
            ++k;
        }
    }
    // The consistency check's own fields: 50 percent stored as 32767, the seconds capped.
    const TZ_EVT_DETAIL &cc = d[3].detail;
    ASSERT_EQ(cc.code, 65u);
    EXPECT_EQ(cc.cl.eventClass, -1);
    EXPECT_EQ(cc.args.ldProg.ld.targetId, 1u);
    EXPECT_EQ(cc.args.ldProg.prog.progress, 32767u);
    EXPECT_EQ(cc.args.ldProg.prog.elapsedSecs, 65535u);
    const std::string log = debugLog();
    EXPECT_NE(log.find("Event not mapped; pInfo->EventType = 0x30"), std::string::npos);
    EXPECT_NE(log.find("Event not mapped; pInfo->EventType = 0x32"), std::string::npos);
    EXPECT_EQ(unregWhenIdle(id), 0u);
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gDelivered.size(), expected);
}

} // namespace
} // namespace irlib
