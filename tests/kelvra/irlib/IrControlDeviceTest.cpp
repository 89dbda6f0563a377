// A host with the legacy IR driver only: no management interface answers, so
// the library finds its controller on the control device and sends every
// driver and ZMI request there (the stand-in answers the test root's
// /dev/zmt3ctl, a FIFO).
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "ThreadCount.h"
#include "IrRoot.h"
#include "WaitFor.h"

namespace irlib {
namespace {

using parvelir::CZVCtrl;
using parvelir::GetCtrl;

const U32 kIr = 0x04000000;
const char kZmiCode[] = "ioctl=0xc0484c14";

class IrControlDevice : public IrFastRoot {
protected:
    // The legacy driver's controller at port 1, with `faults` (JSON rules).
    U32 start(const std::string &faults = "") {
        ini("DEBUGLEVEL=1\n");
        root.mkdirs("/dev");
        EXPECT_EQ(::mkfifo(root.at("/dev/zmt3ctl").c_str(), 0600), 0);
        std::string extra = R"("legacy": true, )" + standardPages();
        if (!faults.empty())
            extra += R"(, "faults": )" + faults;
        scenario(instances({irIoc(1, extra)}));
        ZV_CTRL_LIST_T list;
        const U32 st = init(list);
        EXPECT_EQ(list.count, 1u);
        return st;
    }
    // IOC FACTS, one ZMI request through the platform layer.
    U32 iocFacts(U32 ctrlId) {
        std::vector<U8> message(12, 0), reply(64, 0);
        message[3] = 0x03;
        parvelir::ZV_ZMI_IOCTL_T zmi;
        zmi.pMessageFrame = message.data();
        zmi.messageSize = static_cast<U32>(message.size());
        zmi.pReplyFrame = reply.data();
        zmi.replySize = static_cast<U32>(reply.size());
        zmi.ctrlId = ctrlId;
        const U32 st = parvelir::SendZmiIoctl(&zmi);
        if (st == 0) {
            EXPECT_EQ(reply[3], 0x03);
        }
        return st;
    }
};

TEST_F(IrControlDevice, TheControllerIsFoundAndAskedThere) {
    ASSERT_EQ(start(), 0u);
    // No management interface was opened: the probe of port 1 found it.
    EXPECT_EQ(count({"inst=1", "init=ok"}), 0u);
    CZVCtrl *ir = GetCtrl(kIr);
    ASSERT_TRUE(ir);
    EXPECT_EQ(ir->m_handle, 1u);
    EXPECT_EQ(ir->m_ctrlType, 3u);
    EXPECT_NE(count({"inst=1", "cb=0x10", "ioctl=0xc05c4c11", "rc=0"}), 0u);
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, kIr, &info, sizeof info), 0u);
    EXPECT_STREQ(info.productName, "SimIR 4000-8q");
    // Every ZMI request went over the control device, with the least time-out.
    EXPECT_GT(count({"inst=1", "cb=0x1b", kZmiCode, "timeout=180"}), 0u);
    EXPECT_EQ(count({"inst=1", "cb=0x1b"}), count({"inst=1", kZmiCode}));
}

// The event monitor of the control device ends with the library and is
// joined, at the first end and the next.
TEST_F(IrControlDevice, EventMonitorEndsWithTheLibrary) {
    const size_t before = testsupport::threadCount();
    ASSERT_EQ(start(), 0u);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        if (start > 0) {
            ZV_CTRL_LIST_T list;
            ASSERT_EQ(init(list), 0u);
        }
        EXPECT_GT(testsupport::threadCount(), before);
        exitLib();
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() <= before; }, 5000))
            << testsupport::threadCount() << " threads";
    }
}

// What one ZMI request answers: served, answered EAGAIN a while or for good,
// failed otherwise, or for a controller the library does not know.
TEST_F(IrControlDevice, ZmiRequestOutcomes) {
    struct Case {
        const char *name;
        const char *faults;
        U32 ctrlId;
        U32 status;
        size_t attempts;
        const char *logged;
    } cases[] = {
        {"served", "", kIr, 0, 1, ""},
        {"EAGAIN three times", R"([{"callback": 27, "function": 3, "errno": "EAGAIN", "times": 3}])", kIr, 0, 4, ""},
        {"EAGAIN for good", R"([{"callback": 27, "function": 3, "errno": "EAGAIN"}])", kIr, 0xFFFFFFFFu, 181, ""},
        {"EIO", R"([{"callback": 27, "function": 3, "errno": "EIO"}])", kIr, 0x8017, 1,
         "SendZmiIoctl: Linux IOCTL Failed, rval = -1, errno = 5"},
        {"unknown controller", "", kIr + 5, 0x800A, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Discovery reads the IOC FACTS before the fault is put in.
        ASSERT_EQ(start(), 0u);
        if (c.faults[0]) {
            std::string extra = R"("legacy": true, )" + standardPages() + R"(, "faults": )" + c.faults;
            scenario(instances({irIoc(1, extra)}));
        }
        const size_t before = count({"inst=1", "fn=0x03", kZmiCode});
        EXPECT_EQ(iocFacts(c.ctrlId), c.status);
        EXPECT_EQ(count({"inst=1", "fn=0x03", kZmiCode}) - before, c.attempts);
        if (c.logged[0]) {
            EXPECT_NE(debugLog().find(c.logged), std::string::npos) << debugLog();
        }
        exitLib();
        root.writeFile("/esxisim/journal.log", "");
        ::unlink(root.at("/dev/zmt3ctl").c_str());
    }
}

} // namespace
} // namespace irlib
