// Drive state changes, spares and operations through the drive back end,
// checked by the mailboxes the simulated firmware received and by the state
// it keeps for the next session.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KlvSeams.h"
#include "RunProgram.h"
#include "RaidConfig.h"
#include "SimRig.h"
#include "SimScenarios.h"
#include "WaitFor.h"

namespace {

class DriveOps : public SimRig {
protected:
    void SetUp() override {
        SimRig::SetUp();
        open(zfitest::twoControllers());
        rm = manager(0);
        ASSERT_NE(nullptr, rm);
    }
    PhysicalDevice *pd(U16 id) { return rm->getPd(id); }
    U16 state(U16 id) {
        U16 s = 0xFFFF;
        EXPECT_EQ(0, pd(id)->getFwState(&s));
        return s;
    }
    RaidManager *rm = nullptr;
};

struct MailboxCase {
    const char *name;
    U16 drive;
    std::function<int(PhysicalDevice *)> call;
    const char *opcode;
    const char *mbox;
    int status;
};

TEST_F(DriveOps, RequestsCarryTheirMailboxes) {
    // Drive 10 is an online member with sequence number 3, drive 18 an
    // unconfigured one with 1; the reference is device id then sequence number.
    const std::vector<MailboxCase> cases = {
        {"locate start", 10, [](PhysicalDevice *p) { return p->startLocate(0); }, "0x02070100",
         "0a0000000000000000000000", 0},
        {"locate start with a duration", 10, [](PhysicalDevice *p) { return p->startLocate(30); }, "0x02070100",
         "0a001e000000000000000000", 0},
        {"locate stop", 10, [](PhysicalDevice *p) { return p->stopLocate(); }, "0x02070200", "0a0000000000000000000000",
         0},
        {"erase with default patterns", 18, [](PhysicalDevice *p) { return p->startSecureErase(1, 0, 0); },
         "0x020F0100", "1200010001aa550000000000", 0},
        {"erase stop", 18, [](PhysicalDevice *p) { return p->stopSecureErase(); }, "0x020F0200",
         "120001000000000000000000", 0},
        {"sanitize overwrite, unrestricted exit", 18,
         [](PhysicalDevice *p) {
             bool ause = true;
             return p->startSanitize(0x42, ause);
         },
         "0x020F0100", "120001004200000100000000", 0},
        {"sanitize with patterns", 18, [](PhysicalDevice *p) { return p->startSanitizeExt(0x42, 5, 1, 2, 3, 4); },
         "0x020F0300", "120001004205010203040000", 0},
        {"clear", 18, [](PhysicalDevice *p) { return p->startClear(); }, "0x02050100", "120001000000000000000000", 0},
        {"rebuild of an online drive", 10, [](PhysicalDevice *p) { return p->startRebuild(); }, "0x02040100",
         "0a0003000000000000000000", 0x32},
        {"copyback suspend", 10, [](PhysicalDevice *p) { return p->suspendCopyBack(); }, "0x020E0200",
         "0a0003000000000000000000", 0},
        {"rebuild resume", 10, [](PhysicalDevice *p) { return p->resumeRebuild(); }, "0x020E0100",
         "0a0003000100000000000000", 0},
        {"missing drive replaced", 18, [](PhysicalDevice *p) { return p->replaceMissingDrive(2, 1); }, "0x02080200",
         "120001000200010000000000", 0},
        {"drive offline", 11, [](PhysicalDevice *p) { return p->setState(0x10); }, "0x02030100",
         "0b0001001000000000000000", 0},
        {"unconfigured drive online", 19, [](PhysicalDevice *p) { return p->setState(0x18); }, "0x02030100",
         "130001001800000000000000", 0x32},
    };
    for (const MailboxCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, c.call(pd(c.drive)));
        std::string line = last(c.opcode);
        EXPECT_EQ(c.mbox, field(line, "mbox")) << line;
    }
}

TEST_F(DriveOps, SetStateChangesTheDriveAndItsVirtualDrives) {
    PhysicalDevice *d = pd(10);
    EXPECT_EQ(-1, d->setState(0x18)); // already online: nothing sent
    EXPECT_EQ(0u, journalCount("opcode=0x02030100"));
    ASSERT_EQ(0, d->setState(0x11));
    // Again on the same object: the record read afresh shows the new state.
    EXPECT_EQ(-1, d->setState(0x11));
    EXPECT_EQ(1u, journalCount("opcode=0x02030100"));

    reopen();
    rm = manager(0);
    EXPECT_EQ(0x11, state(10));
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    U8 s0 = 0, s1 = 0, s2 = 0;
    EXPECT_EQ(0, vds->get(0)->getState(&s0));
    EXPECT_EQ(0, vds->get(1)->getState(&s1));
    EXPECT_EQ(0, vds->get(2)->getState(&s2));
    EXPECT_EQ(2, s0); // the mirror is degraded
    EXPECT_EQ(0, s1); // the stripe on the same array is offline
    EXPECT_EQ(3, s2);
}

// The firmware moves a drive's sequence number with every change; a
// reference read before another session's change is refused as stale.
TEST_F(DriveOps, StaleReferenceIsRefused) {
    PhysicalDevice *d = pd(18);
    U16 seq = 0;
    ASSERT_EQ(0, d->getSeqNum(&seq));
    EXPECT_EQ(1, seq);
    close();
    open();
    RaidManager *other = manager(0);
    ASSERT_EQ(0, other->getPd(18)->setState(0x01));
    // The drive object of the first session is gone with it; a record read
    // with the old number is refused by the firmware.
    std::vector<U8> mbox = {0x12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CtrlAccess *a = ctrlAccess();
    EXPECT_EQ(0x04, a->executeDcmd(controller(0), 0x02030100, mbox.data(), nullptr, 0));
}

TEST_F(DriveOps, SparesAreMadeAndRemoved) {
    ASSERT_EQ(0, pd(19)->makeSpare(nullptr, true, false));
    // No revertible spares on this controller: the flag is not sent.
    std::string line = last("0x04040000");
    EXPECT_EQ("13000100000000" + std::string(66, '0'), field(line, "data")) << line;
    ReArrayList arrays(2);
    ArrayList<DiskGroup *> *dgs = nullptr;
    ASSERT_EQ(0, rm->getDgList(&dgs));
    ReArrayList *second = nullptr;
    ASSERT_EQ(0, dgs->get(1)->getArrayList(&second));
    arrays.add(second->get(0));
    arrays.add(second->get(1));
    ASSERT_EQ(0, pd(20)->makeSpare(&arrays, false, true));
    line = last("0x04040000");
    EXPECT_EQ("140001000500000201000200" + std::string(56, '0'), field(line, "data")) << line;
    ASSERT_EQ(0, pd(16)->removeSpare());
    EXPECT_EQ("100001000000000000000000", field(last("0x04050000"), "mbox"));

    reopen();
    rm = manager(0);
    SpareList *ghs = nullptr;
    ASSERT_EQ(0, rm->getGhsList(&ghs));
    ASSERT_EQ(1, ghs->getCount());
    PhysicalDevice *g = nullptr;
    ASSERT_EQ(0, ghs->get(0)->getPd(&g));
    U16 id = 0;
    EXPECT_EQ(0, g->getDeviceId(&id));
    EXPECT_EQ(19, id);
    EXPECT_EQ(0, state(16));
    EXPECT_EQ(2, state(20));
    ArrayList<DiskGroup *> *now = nullptr;
    ASSERT_EQ(0, rm->getDgList(&now));
    ReArrayList *arr = nullptr;
    ASSERT_EQ(0, now->get(1)->getArrayList(&arr));
    SpareList *ded = nullptr;
    ASSERT_EQ(0, arr->get(0)->getSpareList(&ded));
    ASSERT_NE(nullptr, ded);
    EXPECT_EQ(2, ded->getCount()); // drive 17 and now drive 20
    // A second spare on a drive that is one already is refused.
    EXPECT_EQ(0x32, pd(20)->makeSpare(nullptr, false, false));
}

TEST_F(DriveOps, RebuildProgressRunsOnTheScaledClock) {
    setenv("KELVRA_TEST_TIME_SCALE", "1000", 1);
    ASSERT_EQ(0, pd(12)->setState(0x11));
    ASSERT_EQ(0, pd(12)->startRebuild());
    EXPECT_EQ("0c0002000000000000000000", field(last("0x02040100"), "mbox")); // the number after the change
    PD_PROGRESS p;
    ASSERT_EQ(0, pd(12)->getProgress(&p));
    EXPECT_EQ(1u, p.active & 1);
    EXPECT_LT(p.rbld.progress, 65535);
    testsupport::waitFor([&] { return pd(12)->getProgress(&p) == 0 && p.rbld.progress == 65535; }, 10000);
    ASSERT_EQ(0, pd(12)->getProgress(&p));
    EXPECT_EQ(65535, p.rbld.progress);
    EXPECT_EQ("0c0000000000000000000000", field(last("0x02060000"), "mbox"));
    unsetenv("KELVRA_TEST_TIME_SCALE");
}

TEST_F(DriveOps, CopybackAndEraseProgress) {
    setenv("KELVRA_TEST_TIME_SCALE", "1000", 1);
    // Copy drive 10 onto drive 18: the target's reference first.
    ASSERT_EQ(0, pd(10)->startCopyBack(pd(18)));
    EXPECT_EQ("120001000a00030000000000", field(last("0x020B0100"), "mbox"));
    ASSERT_EQ(0, pd(19)->startSecureErase(2, 0x11, 0x22));
    EXPECT_EQ("1300010002112200 00000000", field(last("0x020F0100"), "mbox").insert(16, " "));
    PD_PROGRESS p;
    testsupport::waitFor(
        [&] {
            return pd(18)->getProgress(&p) == 0 && p.rbld.progress == 65535 && pd(19)->getProgress(&p) == 0 &&
                   p.erase.progress == 65535;
        },
        10000);
    ASSERT_EQ(0, pd(18)->getProgress(&p));
    EXPECT_EQ(1u << 3, p.active & (1u << 3));
    EXPECT_EQ(65535, p.rbld.progress);
    ASSERT_EQ(0, pd(19)->getProgress(&p));
    EXPECT_EQ(1u << 4, p.active & (1u << 4));
    EXPECT_EQ(65535, p.erase.progress);
    unsetenv("KELVRA_TEST_TIME_SCALE");
}

// The state tool changes the simulated drives between sessions.
TEST_F(DriveOps, StateToolPullsFailsAndRebuildsDrives) {
    close();
    auto simctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", root.path() + "/parvelsim"});
        return testsupport::runProgram(testsupport::binDir() + "/simctl", args, {}).exitCode;
    };
    EXPECT_EQ(0, simctl({"fail", "4096", "11"}));
    EXPECT_EQ(0, simctl({"pull", "4096", "12"}));
    EXPECT_NE(0, simctl({"fail", "4096", "77"}));
    open();
    rm = manager(0);
    EXPECT_EQ(0x11, state(11));
    bool missing = false;
    EXPECT_EQ(0, pd(12)->isPdMissing(&missing));
    EXPECT_TRUE(missing);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    U8 s0 = 0, s2 = 0;
    EXPECT_EQ(0, vds->get(0)->getState(&s0));
    EXPECT_EQ(0, vds->get(2)->getState(&s2));
    EXPECT_EQ(2, s0);
    EXPECT_EQ(2, s2);
    close();
    EXPECT_EQ(0, simctl({"rebuild", "4096", "11"}));
    open();
    rm = manager(0);
    EXPECT_EQ(0x14, state(11));
    PD_PROGRESS p;
    ASSERT_EQ(0, pd(11)->getProgress(&p));
    EXPECT_EQ(1u, p.active & 1);
}

} // namespace
