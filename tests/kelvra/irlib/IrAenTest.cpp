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

TEST_F(IrAen, ProgressEventsOfVolumesAndMembers) {
    start(R"("events": {"queueSize": 16, "depth": 16})");
    Input in;
    in.add(kCtrl, 0xFF00FFFF, 0); // progress class and up
    in.callback(onEvent);
    U32 id = 9;
    ASSERT_EQ(reg(in, id), 0u);
    // Consistency check at 50 percent after 70000 s on the mirror (handle 0x3ff).
    ASSERT_EQ(
        esxisim_post_event(
            0,
            driverEvent(0x14, 7, {{2, 0xFF}, {3, 0x03}, {4, 0x02}, {5, 50}, {8, 0x70}, {9, 0x11}, {10, 0x01}}).data(),
            200),
        0);
    ASSERT_EQ(esxisim_upcall(0), 0);
    const std::vector<Delivered> d = waitFor(1);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].detail.code, 65u);
    EXPECT_EQ(d[0].detail.cl.eventClass, -1);
    EXPECT_EQ(d[0].detail.args.ldProg.prog.progress, 32767u);
    EXPECT_EQ(d[0].detail.args.ldProg.prog.elapsedSecs, 65535u);
    EXPECT_STREQ(d[0].detail.description, "Consistency Check progress on LD 01 is 49.99%(65535s)");
    EXPECT_EQ(unregWhenIdle(id), 0u);
}

} // namespace
} // namespace irlib
