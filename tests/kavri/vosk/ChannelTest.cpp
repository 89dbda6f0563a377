#include "StopRequest.h"
#include "TimeScale.h"
#include "VoskTestSupport.h"
#include "ZornCi.h"

#include <atomic>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vosktest;

namespace {

class DeviceLayer : public SimTest {};
class Channel : public SimTest {};

// Holds a device node open, as another channel would.
struct Holder {
    int fd;
    explicit Holder(const std::string &path) : fd(::open(path.c_str(), O_RDWR)) {}
    ~Holder() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

TEST_F(DeviceLayer, ScanStopsAtTheFirstGap) {
    sim->command("nodes 0,1,3");
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    EXPECT_EQ(ZornCiDeviceCount(), 2u);
    ZORNCI_HANDLE a = nullptr, b = nullptr, c = nullptr;
    EXPECT_EQ(ZornCiCreate(nullptr, &a, 2, 4096, 2, 4096, 0), ZornCiSuccess);
    EXPECT_EQ(ZornCiCreate(nullptr, &b, 2, 4096, 2, 4096, 0), ZornCiSuccess);
    // Node 3 is never used: with 0 and 1 taken there is no free channel.
    EXPECT_EQ(ZornCiCreate(nullptr, &c, 2, 4096, 2, 4096, 0), ZornCiErrNoChannel);
    EXPECT_EQ(c, nullptr);
    std::set<int> used = {ZornCiGetChannelNumber(a, nullptr), ZornCiGetChannelNumber(b, nullptr)};
    EXPECT_EQ(used, (std::set<int>{0, 1}));
    EXPECT_EQ(ZornCiClose(a), ZornCiSuccess);
    EXPECT_EQ(ZornCiClose(b), ZornCiSuccess);
    ZornCiTerminate();
}

TEST_F(DeviceLayer, ScanCountsAtMost24Nodes) {
    sim->command("nodes 0-29");
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    EXPECT_EQ(ZornCiDeviceCount(), 24u);
    ZornCiTerminate();
    EXPECT_EQ(ZornCiDeviceCount(), 0u);
}

TEST_F(DeviceLayer, NoNodesAtAll) {
    sim->command("nodes ");
    EXPECT_EQ(ZornCiInitialize(nullptr), ZornCiErrNoDevices);
    ZORNCI_HANDLE h = nullptr;
    EXPECT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiErrNoDevices);
    ZornCiTerminate();
}

TEST_F(DeviceLayer, BusyNodesAreSkipped) {
    sim->command("nodes 0-2");
    Holder h0(sim->nodePath(0)), h2(sim->nodePath(2));
    ASSERT_GE(h0.fd, 0);
    ASSERT_GE(h2.fd, 0);
    // A second open of a node in use is refused.
    EXPECT_LT(::open(sim->nodePath(0).c_str(), O_RDWR), 0);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    for (int i = 0; i < 6; ++i) {
        ZORNCI_HANDLE h = nullptr;
        ASSERT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiSuccess);
        EXPECT_EQ(ZornCiGetChannelNumber(h, nullptr), 1);
        EXPECT_EQ(ZornCiClose(h), ZornCiSuccess);
    }
    ZornCiTerminate();
}

// A child that inherited the open node and closes it, at exec or at its
// exit, leaves the parent's channel open, as a device node does; the
// parent's own close frees the node at once.
TEST_F(DeviceLayer, ChildClosingAnInheritedNodeLeavesItOpen) {
    sim->command("nodes 0");
    const std::string path = sim->nodePath(0);
    for (const bool exec : {true, false}) {
        SCOPED_TRACE(exec ? "closed at exec" : "closed at exit");
        const int fd = ::open(path.c_str(), O_RDWR | (exec ? O_CLOEXEC : 0));
        ASSERT_GE(fd, 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (exec)
                ::execl("/bin/true", "true", static_cast<char *>(nullptr));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_LT(::open(path.c_str(), O_RDWR), 0);
        EXPECT_EQ(errno, EBUSY);
        ::close(fd);
        const int again = ::open(path.c_str(), O_RDWR);
        EXPECT_GE(again, 0);
        if (again >= 0)
            ::close(again);
    }
}

TEST_F(DeviceLayer, TriesWrapFromTheLastNodeToNodeZero) {
    sim->command("nodes 0-2");
    Holder h2(sim->nodePath(2));
    ASSERT_GE(h2.fd, 0);
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    // The first node is chosen at random; whenever the busy node 2 came first,
    // node 0 is tried next.
    int wrapped = 0;
    for (int i = 0; i < 40; ++i) {
        sim->clearLog();
        ZORNCI_HANDLE h = nullptr;
        ASSERT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiSuccess);
        const auto log = sim->log();
        if (!log.empty() && log[0] == "node=2 open refused EBUSY") {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1], "node=0 open");
            EXPECT_EQ(ZornCiGetChannelNumber(h, nullptr), 0);
            ++wrapped;
        }
        ZornCiClose(h);
    }
    EXPECT_GT(wrapped, 0);
    ZornCiTerminate();
}

TEST_F(DeviceLayer, AccessDeniedEndsCreateAtOnce) {
    sim->command("fault kind=eacces count=1");
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    ZORNCI_HANDLE h = nullptr;
    EXPECT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiErrAccessDenied);
    const auto log = sim->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(log[0].find(' ') + 1), "open refused EACCES");
    ZornCiTerminate();
}

TEST_F(DeviceLayer, SendSizeAndHandleChecks) {
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    ZORNCI_HANDLE h = nullptr;
    ASSERT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiSuccess);
    std::vector<uint8_t> buf(4097, 0);
    ZORNCI_STATUS st = 0;
    EXPECT_EQ(ZornCiSend(h, buf.data(), 7, &st), 0u);
    EXPECT_EQ(st, ZornCiErrBadParameter);
    EXPECT_EQ(ZornCiSend(h, buf.data(), 4097, &st), 0u);
    EXPECT_EQ(st, ZornCiErrBadParameter);
    EXPECT_TRUE(sim->logMatching("seq=").empty());
    // Nothing queued: the receive times out.
    const uint32_t zero = 0;
    EXPECT_EQ(ZornCiRecv(h, buf.data(), 4096, &st, &zero), 0u);
    EXPECT_EQ(st, ZornCiErrTimeout);
    ZORNCI_HANDLE foreign = reinterpret_cast<ZORNCI_HANDLE>(buf.data());
    EXPECT_EQ(ZornCiGetChannelNumber(foreign, &st), -1);
    EXPECT_EQ(st, ZornCiErrBadParameter);
    EXPECT_EQ(ZornCiClose(h), ZornCiSuccess);
    EXPECT_EQ(ZornCiGetChannelNumber(h, &st), -1);
    EXPECT_EQ(st, ZornCiErrBadParameter);
    EXPECT_EQ(ZornCiClose(h), ZornCiErrBadParameter);
    ZORNCI_HANDLE none = reinterpret_cast<ZORNCI_HANDLE>(1);
    EXPECT_EQ(ZornCiOpen(nullptr, &none), ZornCiErrNotImplemented);
    EXPECT_EQ(none, nullptr);
    ZornCiTerminate();
}

TEST_F(DeviceLayer, PollModeIsChosenWhenTheNodeSupportsPoll) {
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    ZORNCI_HANDLE h = nullptr;
    ASSERT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiSuccess);
    EXPECT_TRUE(ZornCiUsesPoll());
    ZornCiClose(h);
    ZornCiTerminate();
}

TEST_F(DeviceLayer, RepeatedReadModeWithoutPoll) {
    startSim({"", true});
    ASSERT_EQ(ZornCiInitialize(nullptr), ZornCiSuccess);
    ZORNCI_HANDLE h = nullptr;
    ASSERT_EQ(ZornCiCreate(nullptr, &h, 2, 4096, 2, 4096, 0), ZornCiSuccess);
    EXPECT_FALSE(ZornCiUsesPoll());
    auto ping = header(16, 0xFFEE, 0x0FFF);
    ZORNCI_STATUS st;
    uint8_t reply[64];
    const uint32_t wait = 6000;
    // The write has queued the reply by the time it returns.
    ASSERT_EQ(ZornCiSend(h, ping.data(), 16, &st), 16u);
    EXPECT_EQ(ZornCiRecv(h, reply, sizeof reply, &st, &wait), 16u);
    EXPECT_EQ(st, ZornCiSuccess);
    // A short read drops the rest of the packet.
    ASSERT_EQ(ZornCiSend(h, ping.data(), 16, &st), 16u);
    EXPECT_EQ(ZornCiRecv(h, reply, 8, &st, &wait), 8u);
    const uint32_t zero = 0;
    EXPECT_EQ(ZornCiRecv(h, reply, sizeof reply, &st, &zero), 0u);
    EXPECT_EQ(st, ZornCiErrTimeout);
    // With nothing coming, a wait of 6000 ms makes 4 reads and a wait of 0 one.
    auto emptyReads = [&] { return std::stoul(sim->command("stats").at(0).substr(11)); };
    const unsigned long before = emptyReads();
    EXPECT_EQ(ZornCiRecv(h, reply, sizeof reply, &st, &wait), 0u);
    EXPECT_EQ(st, ZornCiErrTimeout);
    EXPECT_EQ(emptyReads() - before, 4u);
    EXPECT_EQ(ZornCiRecv(h, reply, sizeof reply, &st, &zero), 0u);
    EXPECT_EQ(emptyReads() - before, 5u);
    ZornCiClose(h);
    ZornCiTerminate();
}

TEST_F(Channel, DelayedReplyIsPickedUpByLaterReadsWithoutPoll) {
    // The reads of one device receive follow each other without a pause; the
    // channel keeps receiving until its time-out has passed.
    startSim({"", true});
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskPing(h), 0);
    EXPECT_FALSE(ZornCiUsesPoll());
    sim->command("fault kind=delay arg=300");
    const unsigned long before = std::stoul(sim->command("stats").at(0).substr(11));
    EXPECT_EQ(VoskPing(h), 0);
    EXPECT_GT(std::stoul(sim->command("stats").at(0).substr(11)), before);
    EXPECT_EQ(VoskClose(h), 0);
}

TEST_F(Channel, PingAnswersZeroAndTheHeaderIsMasked) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    EXPECT_EQ(VoskNeedsReset(h), 1);
    EXPECT_EQ(VoskPing(h), 0);
    EXPECT_EQ(VoskNeedsReset(h), 0);
    auto lines = sim->logMatching("cmd=0x0FFF");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logField(lines[0], "seq"), "0xFFEE");
    EXPECT_EQ(logField(lines[0], "len"), "16");
    // The two high bits of PktLen do not count.
    auto req = header(0x4010, 0xFFEE, 0x0FFF);
    uint8_t reply[16];
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), 0);
    lines = sim->logMatching("cmd=0x0FFF");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(logField(lines[1], "len"), "16");
    EXPECT_EQ(VoskClose(h), 0);
}

TEST_F(Channel, SequenceMismatches) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskPing(h), 0);
    sim->command("fault kind=stale arg=2");
    EXPECT_EQ(VoskPing(h), 0);
    sim->command("fault kind=stale arg=3");
    EXPECT_EQ(VoskPing(h), VOSKERR_Protocol);
    VoskClose(h);
}

TEST_F(Channel, ErrorRepliesAndShortReplies) {
    struct Case {
        std::string fault;
        int bufferLength;
        int expected;
    };
    const std::vector<Case> cases = {
        {"kind=error arg=0xFFFF0004", 100, VOSKERR_AccessDenied},
        {"kind=error arg=short", 100, VOSKERR_CommandFailed},
        {"kind=error arg=0xFFFF0001", 100, VOSKERR_CommandFailed},
        {"kind=truncated arg=50", 100, VOSKERR_Protocol},
        {"kind=runt", 100, VOSKERR_Protocol},
        {"", 50, VOSKERR_BufferTooSmall},
        {"", 100, 0},
    };
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    for (const auto &c : cases) {
        if (!c.fault.empty())
            sim->command("fault " + c.fault);
        auto req = header(8, 0xFF01, 0x0002);
        std::vector<uint8_t> reply(100);
        EXPECT_EQ(VoskPacketExchange(h, req.data(), reply.data(), c.bufferLength), c.expected) << c.fault;
    }
    VoskClose(h);
}

TEST_F(Channel, NoReplyTimesOut) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskPing(h), 0);
    sim->command("fault kind=noreply");
    auto req = header(16, 0xFFEE, 0x0FFF);
    uint8_t reply[16];
    const int rc = VoskPacketExchangeSpecifyTimeout(h, req.data(), reply, sizeof reply, 3000);
    EXPECT_TRUE(rc == VOSKERR_TryAgain || rc == VOSKERR_Timeout) << rc;
    VoskClose(h);
}

// A stop ends the wait for a reply that never comes with the device's wait,
// long before the exchange's own time-out. In a child process, since a stop
// is never taken back.
TEST_F(Channel, AStopEndsTheWaitForAMissingReply) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskPing(h), 0);
    sim->command("fault kind=noreply");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread stopper([this] {
                while (sim->logMatching("cmd=0x0ABC").empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                kavri::platform::requestStop();
            });
            auto req = header(16, 0x1234, 0x0ABC);
            uint8_t reply[16];
            // The device's wait is the controller's time, which the time scale leaves whole.
            const kavri::platform::PatienceWatch watch;
            const int rc = VoskPacketExchangeSpecifyTimeout(h, req.data(), reply, sizeof reply, 600000);
            const long long took = static_cast<long long>(watch.elapsed().count());
            stopper.join();
            std::fprintf(stderr, "rc=%d after %lld ms\n", rc, took);
            std::exit((rc == VOSKERR_TryAgain || rc == VOSKERR_Timeout) && took < 60000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    VoskClose(h);
}

TEST_F(Channel, BusyWritesMarkTheChannelAndResetRecovers) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskPing(h), 0);
    // Ten busy answers are retried through.
    sim->command("fault kind=ebusy count=10");
    EXPECT_EQ(VoskPing(h), 0);
    sim->command("fault kind=ebusy count=11");
    EXPECT_EQ(VoskPing(h), VOSKERR_Busy);
    EXPECT_EQ(sim->logMatching("write refused EBUSY").size(), 21u);
    EXPECT_EQ(VoskNeedsReset(h), 1);
    // Without auto-reset the channel is not touched until it is reset.
    sim->clearLog();
    EXPECT_EQ(VoskPing(h), VOSKERR_BrokenPipe);
    EXPECT_TRUE(sim->log().empty());
    EXPECT_EQ(VoskReset(h), 0);
    EXPECT_EQ(VoskPing(h), 0);
    // The reset opened a new node before the old one was closed (tries of the
    // node still held are refused as busy).
    std::vector<std::string> log;
    for (const auto &l : sim->log())
        if (l.find("refused") == std::string::npos)
            log.push_back(l);
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[0].find(" open"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(" close"), std::string::npos) << log[1];
    VoskClose(h);
}

TEST_F(Channel, AutoResetRepairsAnExchange) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskSetAutoReset(h, 1), 0);
    int flag = 0;
    ASSERT_EQ(VoskGetAutoReset(h, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(VoskPing(h), 0);
    sim->command("fault kind=eio count=1");
    EXPECT_EQ(VoskPing(h), 0);
    EXPECT_EQ(opens(), 2u);
    VoskClose(h);
}

TEST_F(Channel, VanishedNodeIsReplacedByAnother) {
    sim->command("nodes 0,1");
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    ASSERT_EQ(VoskSetAutoReset(h, 1), 0);
    ASSERT_EQ(VoskPing(h), 0);
    const int first = VoskGetChannelNumber(h);
    sim->command("fault kind=vanish node=" + std::to_string(first));
    EXPECT_EQ(VoskPing(h), 0);
    EXPECT_EQ(VoskGetChannelNumber(h), 1 - first);
    VoskClose(h);
}

TEST_F(Channel, ResetAndVerify) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    EXPECT_EQ(VoskResetAndVerify(h, 5), 0);
    sim->command("fault kind=eacces count=100");
    EXPECT_EQ(VoskResetAndVerify(h, 5), VOSKERR_AccessDenied);
    sim->command("faults.clear");
    sim->command("fault kind=noreply count=1000");
    {
        // The controller keeps silent on purpose: its waits are shortened for this step.
        const testsupport::ScopedEnv silent("KAVRI_TEST_CHANNEL_LIMIT_MS", "500");
        EXPECT_EQ(VoskResetAndVerify(h, 2), VOSKERR_Timeout);
    }
    VoskClose(h);
    // What is no channel can never be reset: refused at once, not tried for
    // the whole time-out.
    uint8_t notAChannel[64] = {};
    EXPECT_EQ(VoskResetAndVerify(reinterpret_cast<HCHANNEL>(notAChannel), 5), VOSKERR_InvalidParameter);
}

TEST_F(Channel, NoDeviceGives19) {
    sim->command("nodes ");
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    EXPECT_EQ(VoskPing(h), VOSKERR_NoDevice);
    VoskClose(h);
}

TEST_F(Channel, ArgumentChecks) {
    HCHANNEL h = nullptr;
    EXPECT_EQ(VoskCreate(&h), VOSKERR_NotReady);
    int t = 0;
    EXPECT_EQ(VoskGetDefaultRecvTimeout(&t), VOSKERR_NotReady);
    init();
    EXPECT_EQ(VoskCreate(nullptr), VOSKERR_InvalidParameter);
    ASSERT_EQ(VoskCreate(&h), 0);
    uint8_t buf[64] = {};
    auto req = header(16, 1, 0x0FFF);
    EXPECT_EQ(VoskPacketExchange(h, nullptr, buf, 64), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskPacketExchange(h, req.data(), nullptr, 64), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskPacketExchange(h, req.data(), buf, 7), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskPacketExchangeSpecifyTimeout(h, req.data(), buf, 64, -1), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskRecvSpecifyTimeout(h, buf, 7, 0), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskSend(h, nullptr), VOSKERR_InvalidParameter);
    // A packet size outside 8 to 4096 is refused before it is written.
    auto tiny = header(7, 1, 0x0FFF);
    tiny.resize(8);
    EXPECT_EQ(VoskSend(h, tiny.data()), VOSKERR_InvalidSize);
    // Something that is not a channel.
    HCHANNEL foreign = reinterpret_cast<HCHANNEL>(buf);
    EXPECT_EQ(VoskPing(foreign), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskNeedsReset(foreign), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskClose(foreign), VOSKERR_InvalidParameter);
    // Time-outs.
    EXPECT_EQ(VoskSetDefaultRecvTimeout(0), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskGetDefaultRecvTimeout(&t), 0);
    EXPECT_EQ(t, 60000);
    EXPECT_EQ(VoskSetRecvTimeout(h, 1234), 0);
    EXPECT_EQ(VoskGetRecvTimeout(h, &t), 0);
    EXPECT_EQ(t, 1234);
    EXPECT_EQ(VoskSetRecvTimeout(h, -1), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskSetRecvTimeout(h, 0), 0);
    EXPECT_EQ(VoskGetRecvTimeout(h, &t), 0);
    EXPECT_EQ(t, 60000);
    // Security is not in use: no session key.
    int len = 32;
    char key[32];
    EXPECT_EQ(VoskGetSessionKey(h, key, &len), VOSKERR_NotSupported);
    EXPECT_EQ(VoskClose(h), 0);
}

TEST_F(Channel, SendAndReceiveSeparately) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    auto req = header(8, 0xFF01, 0x0002);
    ASSERT_EQ(VoskSend(h, req.data()), 0);
    uint8_t reply[100];
    EXPECT_EQ(VoskRecvSpecifyTimeout(h, reply, sizeof reply, 1000), 0);
    EXPECT_EQ(rd16(reply), 100);
    EXPECT_EQ(rd16(reply + 2), 0xFF01);
    ASSERT_EQ(VoskSend(h, req.data()), 0);
    EXPECT_EQ(VoskRecvSpecifyTimeout(h, reply, 50, 1000), VOSKERR_BufferTooSmall);
    VoskClose(h);
}

TEST_F(Channel, InitCallbackRunsAtEveryPreparation) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    struct Data {
        int calls = 0;
        int result = 0;
        int resetResult = -1;
        int keyResult = -1;
    } data;
    auto cb = [](HCHANNEL ch, void *user) -> int {
        auto *d = static_cast<Data *>(user);
        ++d->calls;
        d->resetResult = VoskReset(ch);
        char key[32];
        int len = 32;
        d->keyResult = VoskGetSessionKey(ch, key, &len);
        // The callback's own exchange goes straight through.
        if (VoskPing(ch) != 0)
            return 99;
        return d->result;
    };
    ASSERT_EQ(VoskSetInitCallback(h, cb, &data), 0);
    EXPECT_EQ(VoskPing(h), 0);
    EXPECT_EQ(data.calls, 1);
    EXPECT_EQ(data.resetResult, VOSKERR_InvalidParameter);
    EXPECT_EQ(data.keyResult, VOSKERR_NotReady);
    data.result = 7;
    EXPECT_EQ(VoskResetSpecial(h, 1), VOSKERR_BrokenPipe);
    EXPECT_EQ(data.calls, 2);
    EXPECT_EQ(VoskNeedsReset(h), 1);
    VoskClose(h);
}

TEST_F(Channel, WrapperOwnsOrBorrows) {
    init();
    {
        Vosk::Channel own(0);
        ASSERT_EQ(own.m_LastResult, 0);
        ASSERT_NE(own.hChannel, nullptr);
        EXPECT_TRUE(own.closeTheHandle);
        EXPECT_EQ(VoskPing(own.hChannel), 0);
        Vosk::Channel borrowed(own.hChannel);
        EXPECT_FALSE(borrowed.closeTheHandle);
        EXPECT_EQ(borrowed.Create(0), VOSKERR_NotSupported);
        EXPECT_EQ(borrowed.Close(), VOSKERR_NotSupported);
        EXPECT_EQ(borrowed.hChannel, own.hChannel);
        EXPECT_EQ(own.Create(2), 0);
        EXPECT_EQ(own.Close(), 0);
        EXPECT_EQ(own.hChannel, nullptr);
        EXPECT_EQ(own.Close(), 0);
    }
}

TEST_F(Channel, TerminateClosesOpenChannels) {
    init();
    HCHANNEL a = nullptr, b = nullptr;
    ASSERT_EQ(VoskCreate(&a), 0);
    ASSERT_EQ(VoskCreate(&b), 0);
    ASSERT_EQ(VoskPing(a), 0);
    ASSERT_EQ(VoskPing(b), 0);
    term();
    EXPECT_EQ(sim->logMatching(" close").size(), 2u);
    EXPECT_EQ(VoskPing(a), VOSKERR_NotReady);
}

TEST_F(Channel, ExchangesOfTwoThreadsOnOneChannelAreSerialised) {
    init();
    HCHANNEL h = nullptr;
    ASSERT_EQ(VoskCreate(&h), 0);
    std::atomic<int> failures{0};
    auto worker = [&](uint16_t base) {
        for (uint16_t i = 0; i < 40; ++i) {
            auto req = header(8, (uint16_t)(base + i), 0x0002);
            uint8_t reply[100];
            if (VoskPacketExchange(h, req.data(), reply, sizeof reply) != 0 || rd16(reply + 2) != base + i)
                ++failures;
        }
    };
    std::thread a(worker, 0x1000), b(worker, 0x2000);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sim->logMatching("cmd=0x0002").size(), 80u);
    VoskClose(h);
}
