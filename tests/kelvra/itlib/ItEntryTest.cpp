// Entry gates, initialisation and discovery of the IT library against
// simulated driver instances.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "ThreadCount.h"
#include "ItRoot.h"
#include "ScopedEnv.h"
#include "WaitFor.h"

namespace itlib {
namespace {

class ItEntry : public ItRoot {};

TEST_F(ItEntry, GatesBeforeInitialisation) {
    EXPECT_EQ(ProcessLibCommandIT(nullptr), 0x800Bu);
    TZ_CTRL_INFO info;
    EXPECT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0x801Au);
    char ext[28];
    EXPECT_EQ(send(0, 12, 0, ext, sizeof ext), 0u);
    EXPECT_EQ(std::string(ext, 3), "07.");
    EXPECT_EQ(std::string(ext + 4, 2), "33");
    // cmd 5 passes the gate whatever its type and then finds no controller.
    EXPECT_EQ(send(1, 5, 0x05000000, nullptr, 0), 0x800Au);
    EXPECT_EQ(send(0, 9, 0, nullptr, 0), 0x801Au);
    EXPECT_EQ(send(9, 0, 0x1234, nullptr, 0), 0x800Au);
    EXPECT_EQ(send(9, 1, 0, nullptr, 0), 0x800Eu);
}

// The IT library serves no partition tables; its debug folder is /var/log.
TEST_F(ItEntry, NoPartitionTablesAndTheDebugFolder) {
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    for (U32 size : {0u, 8u, 120u, 4096u}) {
        std::vector<U8> buf(4096, 0xEE);
        ZV_LIB_CMD_PARAM_T r = request(ZV_SYSTEM_CMD_TYPE, ZV_GET_PARTITION_INFO, 0x05000000, buf.data(), size);
        EXPECT_EQ(ProcessLibCommandIT(&r), 0x800Eu) << size;
    }
    char name[64];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(parvelit::GetDebugFileName(name, sizeof name, 0), 1u);
    EXPECT_EQ(std::string(name), "/var/log");
    EXPECT_EQ(name[sizeof name - 1], 0);
    EXPECT_EQ(parvelit::GetDebugFileName(name, sizeof name, 1), 1u);
    EXPECT_EQ(std::string(name), "/var/log/parvelconfit.ini");
}

TEST_F(ItEntry, DiscoversEachInstanceWithItsId) {
    ini("DEBUGLEVEL=2\n");
    scenario(instances({ioc(0, standardPages()), ioc(2, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.ctrlId[0], 0x05000000u);
    EXPECT_EQ(list.ctrlId[1], 0x05000001u);
    EXPECT_EQ(count({"inst=0", "init=ok"}), 1u);
    EXPECT_EQ(count({"inst=2", "init=ok"}), 1u);
    std::string log = debugLog();
    EXPECT_NE(log.find("DiscoverCtrl: I am an IT CONTROLLER"), std::string::npos);
    // The host and the first controller's driver, as discovery logs them.
    EXPECT_NE(log.find("PrintVersions: OS Name : Linux  OS Version : 7.3  Driver Name : zmt3sas  Driver Version : "
                       "17.00.01.00"),
              std::string::npos);
    EXPECT_NE(log.find("vmwareNativeDriverDiscovery: GetPortNo = 0, id = 0x5000001, handle = 0x2"), std::string::npos)
        << log;

    // A second initialisation returns the list without asking the driver again.
    size_t before = journal().size();
    ZV_CTRL_LIST_T again;
    ASSERT_EQ(init(again), 0u);
    EXPECT_EQ(std::memcmp(&list, &again, sizeof list), 0);
    EXPECT_EQ(journal().size(), before);

    ZV_CTRL_LIST_T got;
    EXPECT_EQ(send(0, 3, 0, &got, 259), 0x800Cu);
    EXPECT_EQ(send(0, 3, 0, &got, sizeof got), 0u);
    EXPECT_EQ(got.count, 2);
}

TEST_F(ItEntry, NoControllerIsNoError) {
    ini("DEBUGLEVEL=2\n");
    scenario(instances({}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0);
    EXPECT_NE(debugLog().find("InitLib: Skipping Internal AEN reg, pCtrlList->count=0x0"), std::string::npos);
}

// An instance whose declared interface differs from the library's does not open.
TEST_F(ItEntry, SignatureMismatchFailsTheOpen) {
    struct Case {
        const char *declare;
        const char *what;
    } cases[] = {
        {R"("declare": {"version": 1})", "version"},
        {R"("declare": {"vendor": "XYZ"})", "vendor"},
        {R"("declare": {"drop": [35]})", "callback count"},
        {R"("declare": {"sizes": [[27, 0, 100]]})", "callback 8 parameter 0"},
        // PCI information with the whole record the library sends: the IT
        // driver declares 152 bytes.
        {R"("declare": {"sizes": [[17, 0, 280]]})", "callback 1 parameter 0"},
        {R"("declare": {"name": "otherInterface1"})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declare);
        testsupport::removeTree(root.at("/esxisim/journal.log"));
        scenario(instances({ioc(0, standardPages()), ioc(1, std::string(c.declare) + ", " + standardPages())}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(count({"inst=1", "init=ok"}), 0u);
        if (*c.what) {
            EXPECT_EQ(count({"inst=1", "init=mismatch", std::string("what=") + c.what}), 1u);
        }
        exitLib();
    }
}

TEST_F(ItEntry, BusyDriverIsAskedAgainInScaledTime) {
    const testsupport::ScopedEnv timeScale("KELVRA_TEST_TIME_SCALE", "100");
    scenario(instances(
        {ioc(0, R"("faults": [{"callback": 27, "function": 3, "errno": "EAGAIN", "times": 3}], )" + standardPages())}));
    auto start = std::chrono::steady_clock::now();
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(count({"inst=0", "fn=0x03", "errno=EAGAIN"}), 3u);
    EXPECT_EQ(count({"inst=0", "fn=0x03", "rc=0"}), 1u);
    EXPECT_GE(ms, 60); // three waits of 2000 ms at scale 100
    TZ_CTRL_INFO info;
    EXPECT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0u);
}

TEST_F(ItEntry, EndlessBusyReturnsThePlatformResult) {
    const testsupport::ScopedEnv timeScale("KELVRA_TEST_TIME_SCALE", "1000");
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    exitLib();
    testsupport::removeTree(root.at("/esxisim/journal.log"));
    scenario(instances({ioc(0, R"("faults": [{"callback": 27, "function": 4, "pageType": 9, "pageNumber": 0,
                                              "errno": "EAGAIN"}], )" +
                                   standardPages())}));
    ASSERT_EQ(init(list), 0u);
    const size_t before = count({"inst=0", "page=0x09.0", "errno=EAGAIN"});
    TZ_CTRL_INFO info;
    EXPECT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0xFFFFFFFFu);
    EXPECT_EQ(count({"inst=0", "page=0x09.0", "errno=EAGAIN"}) - before, 181u);
}

TEST_F(ItEntry, UnmanagedFirstAdapterEndsDiscovery) {
    scenario(instances({ioc(0, R"("ioc": {"adapterType": 6})"), ioc(1, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(count({"inst=1", "init=ok"}), 0u);
}

TEST_F(ItEntry, SwitchIsRemovedAndItsPositionReused) {
    ini("DEBUGLEVEL=2\n");
    scenario(instances({ioc(0, R"("portType": 49, )" + standardPages()), ioc(1, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.ctrlId[0], 0x05000000u);
    EXPECT_NE(debugLog().find("vmwareNativeDriverDiscovery: Switch id 0x5000000 removed"), std::string::npos);
    size_t before = count({"inst=1", "fn=0x04"});
    TZ_CTRL_INFO info;
    EXPECT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0u);
    EXPECT_GT(count({"inst=1", "fn=0x04"}), before);
}

// PORT FACTS that cannot be read (logged) leave the switch flag as it was:
// the controller is a controller, also one whose port is in fact a switch's,
// and both controllers answer. Through the management interface and through
// the legacy driver's control device alike.
TEST_F(ItEntry, ASwitchTestThatFailsLeavesAController) {
    ini("DEBUGLEVEL=2\n");
    const char *const kPortFactsFail = R"("portType": 49, "faults": [{"function": 5, "iocStatus": 4}], )";
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy driver" : "management interface");
        const std::string how = legacy ? R"("legacy": true, )" : "";
        if (legacy) {
            root.mkdirs("/dev");
            ASSERT_EQ(::mkfifo(root.at("/dev/zmt3ctl").c_str(), 0600), 0);
        }
        scenario(instances({ioc(0, how + kPortFactsFail + standardPages()), ioc(1, how + standardPages())}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 2);
        EXPECT_EQ(list.ctrlId[0], 0x05000000u);
        EXPECT_EQ(list.ctrlId[1], 0x05000001u);
        EXPECT_NE(debugLog().find("isSwitchController: GetPortFacts failed rval 0x4004 ctrlId 0x5000000"),
                  std::string::npos);
        for (const U32 id : {0x05000000u, 0x05000001u}) {
            const std::string inst = id == 0x05000000u ? "inst=0" : "inst=1";
            const size_t before = count({inst, "fn=0x04"});
            TZ_CTRL_INFO info;
            std::memset(&info, 0, sizeof info);
            EXPECT_EQ(send(1, 0, id, &info, sizeof info), 0u);
            EXPECT_STREQ(info.productName, "SimHBA 4200-16q");
            EXPECT_GT(count({inst, "fn=0x04"}), before);
        }
        exitLib();
    }
}

// The native discovery's refusal is only logged: no controller, and no
// control-device probe since the management interface answered.
TEST_F(ItEntry, DriverWithout64BitSupportRegistersNothing) {
    ini("DEBUGLEVEL=2\n");
    scenario(instances({ioc(0, R"("driverParams": {"support64": 0}, )" + standardPages()), ioc(1, standardPages())}));
    ZV_CTRL_LIST_T list;
    EXPECT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(count({"inst=1", "init=ok"}), 0u);
    std::string log = debugLog();
    EXPECT_NE(log.find("DiscoverCtrl: vmwareNativeDriverDiscovery failed with rval = 0x8043"), std::string::npos);
    EXPECT_EQ(log.find("OSSpecificInit"), std::string::npos);
}

// Without the management interface the driver's control device is opened
// for discovery, and closed again when the library ends.
TEST_F(ItEntry, ControlDeviceClosedAtExit) {
    scenario(instances({}));
    root.writeFile("/dev/zmt3ctl", "");
    const std::string device = root.at("/dev/zmt3ctl");
    auto opened = [&device] {
        size_t n = 0;
        for (int fd = 0; fd < 1024; ++fd) {
            char link[64], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t len = readlink(link, target, sizeof target - 1);
            if (len > 0 && std::string(target, static_cast<size_t>(len)) == device)
                ++n;
        }
        return n;
    };
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(opened(), 1u);
    exitLib();
    EXPECT_EQ(opened(), 0u);
}

// A host with the legacy driver only: the controller found on the control
// device (a FIFO the stand-in answers) takes its ZMI requests there too.
TEST_F(ItEntry, LegacyDriverIsAskedOnTheControlDevice) {
    root.mkdirs("/dev");
    ASSERT_EQ(::mkfifo(root.at("/dev/zmt3ctl").c_str(), 0600), 0);
    scenario(instances({ioc(0, R"("legacy": true, )" + standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(count({"inst=0", "init=ok"}), 0u);
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0u);
    EXPECT_STREQ(info.productName, "SimHBA 4200-16q");
    EXPECT_NE(count({"inst=0", "cb=0x1b", "ioctl=0xc0484c14", "timeout=180"}), 0u);
    EXPECT_EQ(count({"inst=0", "cb=0x1b"}), count({"inst=0", "ioctl=0xc0484c14"}));
}

// The event monitor of the control device polls it until the library ends,
// and the library's end stops and joins it: no thread of the library is left
// polling a device it closed, the first start or the next, and none ends on
// its own leaving its block behind (which the leak check at exit reports).
TEST_F(ItEntry, EventMonitorOfTheControlDeviceEndsWithTheLibrary) {
    root.mkdirs("/dev");
    ASSERT_EQ(::mkfifo(root.at("/dev/zmt3ctl").c_str(), 0600), 0);
    scenario(instances({ioc(0, R"("legacy": true, )" + standardPages())}));
    const size_t before = testsupport::threadCount();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1);
        EXPECT_GT(testsupport::threadCount(), before);
        exitLib();
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() <= before; }, 5000))
            << testsupport::threadCount() << " threads";
    }
}

TEST_F(ItEntry, NotAHypervisorHost) {
    testsupport::removeTree(root.at("/etc/vmware"));
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    EXPECT_EQ(init(list), 0x8002u);
    EXPECT_EQ(send(0, 3, 0, &list, sizeof list), 0x801Au);
    root.mkdirs("/etc/vmware");
    EXPECT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 1);
}

// Exit closes the library; the next initialisation starts afresh.
TEST_F(ItEntry, ExitClosesTheGateAndInitStartsAgain) {
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(send(0, 9, 0, nullptr, 0), 0u);
    EXPECT_EQ(count({"inst=0", "destroy=ok"}), 1u);
    EXPECT_EQ(send(0, 3, 0, &list, sizeof list), 0x801Au);
    TZ_CTRL_INFO info;
    EXPECT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0x801Au);
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(count({"inst=0", "init=ok"}), 2u);
    EXPECT_EQ(send(1, 0, 0x05000000, &info, sizeof info), 0u);
}

TEST_F(ItEntry, RefusalsLeaveTheControllerFree) {
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    const U32 id = 0x05000000;
    U8 buf[4096] = {0};
    for (U8 type : {3, 4, 5})
        EXPECT_EQ(send(type, 0, id, buf, sizeof buf), 0x800Eu) << int(type);
    EXPECT_EQ(send(1, 51, id, buf, sizeof buf), 0x800Eu);
    EXPECT_EQ(send(1, 52, id, buf, 111), 0x800Cu);
    EXPECT_EQ(send(8, 3, id, buf, sizeof buf), 0x800Eu);
    EXPECT_EQ(send(6, 6, id, buf, sizeof buf), 0x800Eu);
    // Another thread gets the controller at once.
    auto other = std::async(std::launch::async, [&] {
        TZ_CTRL_PROP prop;
        return send(1, 1, id, &prop, sizeof prop);
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), 0x4022u); // IO unit page 11 is not in this scenario
}

// Complete images and unknown flash types are refused, not reported done.
TEST_F(ItEntry, UnsupportedFlashTypeIsRefused) {
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    size_t before = journal().size();
    for (U8 type : {4, 6, 7, 200}) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = 1;
        req.cmd = 3;
        req.ctrlId = 0x05000000;
        req.cmdParam_1b[0] = type;
        U8 image[16] = {0};
        req.pData = image;
        req.dataSize = sizeof image;
        EXPECT_EQ(ProcessLibCommandIT(&req), 0x8019u) << int(type);
    }
    EXPECT_EQ(journal().size(), before);
}

TEST_F(ItEntry, UpcallRunsOnTheShimThread) {
    ini("DEBUGLEVEL=1\n");
    scenario(instances({ioc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(esxisim_upcall(0), 0);
    std::string log;
    for (int i = 0; i < 500 && log.find("RetrieveNewAens: Entry") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = debugLog();
    }
    size_t at = log.find("RetrieveNewAens: Entry");
    ASSERT_NE(at, std::string::npos);
    size_t lineStart = log.rfind('\n', at);
    std::string line = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, at);
    // "<time>: <thread id>: RetrieveNewAens: Entry"
    size_t colon = line.find(": ", 25);
    ASSERT_NE(colon, std::string::npos);
    unsigned long tid = std::stoul(line.substr(colon + 2));
    EXPECT_NE(tid, static_cast<unsigned long>(syscall(SYS_gettid)));
    EXPECT_EQ(count({"inst=0", "upcall=0x18"}), 1u);
}

} // namespace
} // namespace itlib
