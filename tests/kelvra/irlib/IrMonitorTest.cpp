// The IR library's enclosure-fault and drive-firmware monitors against the
// simulated SES processor and drives: the events made from status changes and
// firmware revision changes, and their delivery to a registered callback.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "FailedReads.h"
#include "IrRoot.h"
#include "JournalQuestion.h"
#include "WaitFor.h"

extern "C" int esxisim_ses_status(uint32_t instance, uint16_t handle, uint32_t offset, uint8_t value);
extern "C" int esxisim_set_revision(uint32_t instance, uint16_t handle, const char *revision);
extern "C" int esxisim_ses_refuse(uint32_t instance, uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip);

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;
// Drives 9 and 10 are ids 0 and 1 (10 a member of a RAID 1 with 11), the SEP (20) is 3.
enum : U16 { kSep = 3 };
const U8 kEnclIndex = 2;

// Byte 3 of each status element, as offsets into the SES status body:
// supplies 24 and 28, fans 36 and 40, the temperature sensor 48.
enum : U32 { kPs0 = 27, kPs1 = 31, kFan0 = 39, kTemp = 51 };

class IrMonitor : public IrFastRoot {
protected:
    // `sas10` is drive 10's SAS address, `more` further members of the IOC.
    void start(const std::string &sas10 = "0x500000000000101a", const std::string &more = "") {
        ini("DEBUGLEVEL=1\n");
        const std::string devices =
            R"("devices": [{"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0, "productRev": "A001"},
                {"handle": 10, "sas": ")" +
            sas10 + R"(", "enclosure": 2, "slot": 1, "productRev": "B001"},
                {"handle": 11, "sas": "0x500000000000101b", "enclosure": 2, "slot": 2, "productRev": "B001"},
                {"handle": 20, "sas": "0x5000000000001020", "deviceInfo": "0x4001", "type": 13, "enclosure": 2,
                 "slot": 7, "ses": {"elements": [[23, 4], [2, 2], [3, 2], [4, 1]]}}])";
        scenario(
            instances({irIoc(0, R"("enclosures": [{"handle": 2, "flags": 1, "slots": 8, "sep": 20}], )" + devices +
                                    R"(, "volumes": [{"type": 2, "disks": [10, 11]}], )" + standardPages() + more)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
    // The library-made events buffered now.
    std::vector<TZ_EVT_DETAIL> events() {
        std::vector<TZ_EVT_DETAIL> out;
        U32 next = 0;
        parvelir::CopyLibraryEvents(kCtrl, out, &next);
        return out;
    }
    // Events added by one comparison of the enclosure.
    std::vector<TZ_EVT_DETAIL> compareOnce() {
        const size_t before = events().size();
        EXPECT_EQ(parvelir::getEnclosureFault(kCtrl, kSep, kEnclIndex), 0u);
        std::vector<TZ_EVT_DETAIL> all = events();
        return std::vector<TZ_EVT_DETAIL>(all.begin() + static_cast<long>(before), all.end());
    }
};

TEST_F(IrMonitor, EnclosureStatusChanges) {
    start();
    struct Step {
        const char *what;
        U32 offset;
        U8 value;
        std::vector<U32> codes;
        S8 eventClass;
        const char *description; // of the first event
    } steps[] = {
        {"nothing changed", kPs0, 0x00, {}, 0, ""},
        {"supply 1 failed", kPs1, 0x40, {171}, 2, "Enclosure 2 power supply 1 failed"},
        {"supply 1 still failed", kPs1, 0x40, {}, 0, ""},
        {"supply 0 switched off", kPs0, 0x10, {204}, 1, "Enclosure 2 Power supply 0 switched off"},
        {"supply 0 on, cable out", kPs0, 0x02, {205, 206}, 0, "Enclosure 2 Power supply 0 switched on"},
        {"supply 0 cable back", kPs0, 0x00, {207}, 0, "Enclosure 2 Power supply 0 cable inserted"},
        {"fan 0 speed", kFan0, 0x03, {243}, 0, "Enclosure 2 fan 0 speed changed"},
        {"fan 0 off", kFan0, 0x13, {}, 0, ""},
        {"fan 0 back on", kFan0, 0x03, {208}, 0, "Enclosure 2 Fan 0 returned to normal"},
        {"fan 0 failed", kFan0, 0x43, {168}, 2, "Enclosure 2 fan 0 failed"},
        // A sensor beyond a threshold raises its event on every comparison.
        {"over warning", kTemp, 0x04, {179}, 1, "Enclosure 2 temperature sensor 0 above warning threshold"},
        {"still over warning", kTemp, 0x04, {179}, 1, ""},
        {"over failure", kTemp, 0x0C, {179, 180}, 1, ""},
        {"under both", kTemp, 0x03, {177, 178}, 1, "Enclosure 2 temperature sensor 0 below warning threshold"},
        {"normal", kTemp, 0x00, {233}, 0, "Enclosure 2 temperature sensor 0 returned to normal"},
        {"still normal", kTemp, 0x00, {}, 0, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(esxisim_ses_status(0, 20, s.offset, s.value), 0);
        const std::vector<TZ_EVT_DETAIL> got = compareOnce();
        ASSERT_EQ(got.size(), s.codes.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, s.codes[i]);
            EXPECT_EQ(got[i].cl.locale, 4u);
            EXPECT_EQ(got[i].argType, 23u);
            EXPECT_EQ(got[i].args.pdIndex.pd.deviceId, kSep);
            EXPECT_EQ(got[i].args.pdIndex.pd.enclIndex, kEnclIndex);
        }
        if (!got.empty()) {
            EXPECT_EQ(got[0].cl.eventClass, s.eventClass);
            if (*s.description) {
                EXPECT_STREQ(got[0].description, s.description);
            }
        }
    }
    // Sequence numbers run on across the buffer.
    const std::vector<TZ_EVT_DETAIL> all = events();
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i].seqNum, all[i - 1].seqNum + 1);
    // An enclosure index without a snapshot.
    EXPECT_EQ(parvelir::getEnclosureFault(kCtrl, kSep, 5), 0x800Bu);
    EXPECT_EQ(parvelir::getEnclosureFault(kCtrl, kSep, 40), 0x800Bu);
}

// A status read the enclosure processor refuses is no status: no event, and the
// next comparison is made against the last status read.
TEST_F(IrMonitor, RefusedStatusReadRaisesNoEvent) {
    start();
    ASSERT_EQ(esxisim_ses_status(0, 20, kPs1, 0x40), 0);
    ASSERT_EQ(compareOnce().size(), 1u); // supply 1 failed
    ASSERT_EQ(esxisim_ses_refuse(0, 20, 5, 0x24, 0), 0);
    const size_t before = events().size();
    EXPECT_EQ(parvelir::getEnclosureFault(kCtrl, kSep, kEnclIndex), 0x404Cu);
    EXPECT_EQ(events().size(), before);
    EXPECT_TRUE(compareOnce().empty()); // supply 1 still failed, as last read
}

// A drive list of the devices given (by handle), as the monitor reads it.
std::vector<TZ_PD_ADDRESS> driveList(const std::vector<unsigned> &handles) {
    std::vector<TZ_PD_ADDRESS> out;
    for (unsigned h : handles) {
        TZ_PD_ADDRESS a;
        std::memset(&a, 0, sizeof a);
        a.deviceId = static_cast<U16>(h - 9);
        a.enclDeviceId = 3;
        a.sasAddr[0] = 0x5000000000001010ull + h;
        out.push_back(a);
    }
    return out;
}

TEST_F(IrMonitor, FirmwareRevisionChanges) {
    start();
    struct Step {
        const char *what;
        unsigned handle;
        const char *revision; // null: no change
        std::vector<unsigned> listed;
        std::vector<U32> codes;
    } steps[] = {
        {"no change", 9, nullptr, {9, 10, 11}, {}},
        {"standalone drive updated", 9, "A002", {9, 10, 11}, {300}},
        {"volume member updated: no event", 10, "B002", {9, 10, 11}, {}},
        {"drive gone", 9, nullptr, {10, 11}, {}},
        // Back with another revision: appended again, without an event.
        {"drive back", 9, "A003", {9, 10, 11}, {}},
        {"then updated", 9, "A004", {9, 10, 11}, {300}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.revision) {
            ASSERT_EQ(esxisim_set_revision(0, static_cast<U16>(s.handle), s.revision), 0);
        }
        const size_t before = events().size();
        EXPECT_EQ(parvelir::monitorPdFwRev(kCtrl, driveList(s.listed)), 0u);
        const std::vector<TZ_EVT_DETAIL> all = events();
        ASSERT_EQ(all.size() - before, s.codes.size());
        for (size_t i = 0; i < s.codes.size(); ++i) {
            const TZ_EVT_DETAIL &d = all[before + i];
            EXPECT_EQ(d.code, s.codes[i]);
            EXPECT_EQ(d.cl.locale, 2u);
            EXPECT_EQ(d.argType, 10u);
            EXPECT_EQ(d.args.pd.deviceId, 0u);
            EXPECT_EQ(d.args.pd.enclIndex, kEnclIndex);
            EXPECT_STREQ(d.description, "Microcode update completed on PD 00(e2/s0)");
        }
    }
    EXPECT_NE(debugLog().find("monitorPdFwRev: Firmware Revision updated to A002"), std::string::npos);
}

// The monitor's drive reads run on its thread, outside any answer: RAID
// physical disk pages that contradict the volume (all 0xFF) and two drives at
// one SAS address, found there, fail no answer running on this thread; the
// same read by this thread's answer fails it.
TEST_F(IrMonitor, AnInconsistencyFoundOnTheMonitorThreadFailsNoAnswerOfThisOne) {
    const struct {
        const char *what;
        const char *sas10, *more;
        U32 (*read)();
        const char *says;
    } cases[] = {
        {"a member's physical disk page of member 255", "0x500000000000101a",
         R"(, "faults": [{"function": 4, "pageType": 10, "pageNumber": 0, "garbage": true}])",
         [] {
             parvelir::ZV_PD_VOLUME_INFO_T vi;
             return parvelir::GetPDVolumeInfo(kCtrl, 10, &vi);
         },
         "RAID physical disk page 0 of member 0 names member 255"},
        {"two drives at one SAS address", "0x5000000000001019", "",
         [] {
             std::vector<U8> list(6152, 0);
             return parvelir::GetPDListIR(kCtrl, list.data(), static_cast<U32>(list.size()));
         },
         "devices 0x9 and 0xa have one SAS address 0x5000000000001019"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (inited_)
            exitLib();
        start(c.sas10, c.more);
        failedReads().clear();
        FailedReads::Open answer;
        U32 other = 0;
        std::thread monitor([&] { other = c.read(); });
        monitor.join();
        EXPECT_EQ(other, TOLV_STATUS_INCONSISTENT_ANSWER);
        EXPECT_EQ(failedReads().pending(), nullptr);
        EXPECT_EQ(c.read(), TOLV_STATUS_INCONSISTENT_ANSWER);
        const FailedRead *f = failedReads().pending();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->inconsistent);
        EXPECT_EQ(f->what, c.says);
        failedReads().clear();
    }
}

// The driver stand-in's "at" numbers the main thread's calls only: a read of
// another thread (as a monitor's pass) between two of the main thread's
// neither moves the number nor takes the fault; the rule picked from a clean
// run's journal fails the main thread's read it names.
TEST_F(IrMonitor, PositionalFaultCountsTheMainThreadsCallsOnly) {
    const struct {
        const char *what;
        bool between; // another thread reads the facts before this one does
    } cases[] = {{"no other thread's call between", false}, {"another thread's call between", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        U32 otherRc = 0, ownRc = 0;
        auto runOnce = [&](const std::string &faults) {
            if (inited_)
                exitLib();
            ::unlink(root.at("/esxisim/journal.log").c_str());
            start("0x500000000000101a", faults);
            U8 other[parvelir::kIocFactsSize], own[parvelir::kIocFactsSize];
            otherRc = 0;
            if (c.between) {
                std::thread t([&] { otherRc = parvelir::GetIOCFacts(kCtrl, other); });
                t.join();
            }
            ownRc = parvelir::GetIOCFacts(kCtrl, own);
        };
        // The main thread's calls, as the answer tests pick a fault's place.
        auto ownCalls = [&] {
            std::vector<std::string> out;
            for (const std::string &l : journal())
                if (l.compare(0, 7, "inst=0\t") == 0 && l.find("\tcb=") != std::string::npos &&
                    testsupport::commandsCall(l))
                    out.push_back(l);
            return out;
        };
        runOnce("");
        ASSERT_EQ(ownRc, 0u);
        std::vector<std::string> lines = ownCalls();
        size_t at = lines.size();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("\tfn=0x03\t") != std::string::npos)
                at = i;
        ASSERT_LT(at, lines.size());

        runOnce(R"(, "faults": [{"at": )" + std::to_string(at) + R"(, "iocStatus": 4}])");
        EXPECT_EQ(otherRc, 0u);
        EXPECT_NE(ownRc, 0u);
        lines = ownCalls();
        ASSERT_LT(at, lines.size());
        EXPECT_NE(lines[at].find("\tfn=0x03\t"), std::string::npos) << lines[at];
        EXPECT_NE(lines[at].find("\tioc=0x0004"), std::string::npos) << lines[at];
        EXPECT_EQ(count({"ioc=0x0004"}), 1u);
    }
}

std::mutex gSeenMutex;
std::vector<std::vector<U8>> gSeen;

int collect(void *record) {
    std::lock_guard<std::mutex> lock(gSeenMutex);
    const U8 *r = static_cast<const U8 *>(record);
    gSeen.emplace_back(r, r + 268);
    return 0;
}

// The monitor thread's pass turns a change into an event that reaches a
// registered callback as a library-made record (source 3). The driver's
// journal tells the pass's reads from those of the test's own thread.
TEST_F(IrMonitor, ThreadDeliversLibraryEvents) {
    start();
    {
        std::lock_guard<std::mutex> lock(gSeenMutex);
        gSeen.clear();
    }
    std::vector<U8> in(780, 0), out(264, 0);
    const U32 one = 1, filter = 0xFF00FFFFu, seq = 0;
    std::memcpy(&in[0], &one, 4);
    std::memcpy(&in[4], &kCtrl, 4);
    std::memcpy(&in[8], &filter, 4);
    std::memcpy(&in[12], &seq, 4);
    void *cb = reinterpret_cast<void *>(&collect);
    std::memcpy(&in[772], &cb, sizeof cb);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_REGISTER_AEN;
    req.pCmdParam = in.data();
    req.pData = out.data();
    req.dataSize = static_cast<U32>(out.size());
    ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
    ASSERT_EQ(esxisim_ses_status(0, 20, kPs1, 0x40), 0);
    // The first pass comes 300 (scaled) seconds after the start; a loaded
    // machine may take far longer.
    EXPECT_TRUE(testsupport::waitFor(
        [] {
            std::lock_guard<std::mutex> lock(gSeenMutex);
            for (const auto &r : gSeen) {
                U32 code = 0;
                std::memcpy(&code, &r[12 + 8], 4);
                if (r[2] == 3 && code == 171)
                    return true;
            }
            return false;
        },
        120000, 10));
    EXPECT_NE(debugLog().find("monitorEnclosureFault: entry ctrlId"), std::string::npos);
    size_t ownStatusReads = 0, passStatusReads = 0;
    for (const std::string &line : journal())
        if (line.find("\tses=receive\tpage=0x02\t") != std::string::npos)
            ++(testsupport::commandsCall(line) ? ownStatusReads : passStatusReads);
    EXPECT_GE(ownStatusReads, 1u); // the snapshot at the start
    EXPECT_GE(passStatusReads, 1u);
}

} // namespace
} // namespace irlib
