// Automatic event capture and the smaller controller switches of the back
// end against the simulated firmware.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

// Opens simulated controllers from JSON text, puts an adapter object on one of them and checks
// requests from two sides: by the status and values handed back, and by the firmware's journal.
// The journal shows the mailbox and length really sent, and how often an opcode was used, which
// tells a kept answer from a fresh read. The firmware holds state between calls and over a reopen,
// so the order of calls inside a test matters. Later scenarios inject faults to show which status
// is passed on and which outputs stay unwritten.
const char *kCapturing = R"({"controllers": [
  {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
   "aec": {"captured": 77, "segments": ["a1b2c3", "0405"]}},
  {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322}}]})";

class EventCapture : public SimRig {
protected:
    static std::string mboxOf(const std::string &line) { return field(line, "mbox"); }
};

struct ControlCase {
    const char *what;
    std::function<int(AdapterDataZfi &)> call;
    const char *mbox; // as the journal shows it (12 bytes)
    int status;
};

// Each request in turn against one controller; the firmware keeps its state
// between them, so the order is part of the table.
TEST_F(EventCapture, ControlRequestsCarryTheirMailboxes) {
    open(kCapturing);
    AdapterDataZfi adp(controller(0), nullptr);
    // Mailbox numbers are little endian. The first byte picks the sub-operation and the argument
    // starts at byte 4, so 0x1234 appears as 3412 after 02000000. The mask requests put their
    // group in bytes 4 to 7 and the mask in bytes 8 to 11, so 0xA0000001 for group 1 ends in
    // 010000a0. The 0x61 rows need the successful start above them.
    const std::vector<ControlCase> cases = {
        {"capture mode", [](AdapterDataZfi &a) { return a.setAECCaptureMode(2); }, "030000000200000000000000", 0},
        {"start", [](AdapterDataZfi &a) { return a.startAEC(0x1234); }, "020000003412000000000000", 0},
        {"start while capturing", [](AdapterDataZfi &a) { return a.startAEC(5); }, "020000000500000000000000", 0x61},
        {"mode while capturing", [](AdapterDataZfi &a) { return a.setAECCaptureMode(1); }, "030000000100000000000000",
         0x61},
        {"host filter", [](AdapterDataZfi &a) { return a.filterAECMask(0x0F0F, 0); }, "04000000000000000f0f0000", 0},
        {"firmware filter", [](AdapterDataZfi &a) { return a.filterAECMask(0xA0000001, 1); },
         "0400000001000000010000a0", 0},
        {"clear host bits", [](AdapterDataZfi &a) { return a.clearAECMask(0x0003, 0); }, "050000000000000003000000", 0},
        {"unknown group", [](AdapterDataZfi &a) { return a.filterAECMask(1, 7); }, "040000000700000001000000", 3},
        {"stop", [](AdapterDataZfi &a) { return a.stopAEC(); }, "010000000000000000000000", 0},
    };
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, c.call(adp));
        // Refused requests are journalled as well, so the rows with status 0x61 or 3 have a line
        // to compare. It must be fetched before the next row sends the same opcode.
        const std::string line = last("0x01180100");
        EXPECT_EQ(c.mbox, mboxOf(line));
        EXPECT_EQ("0", field(line, "dir")) << "no data";
    }
    TZ_AEC_SETTINGS s;
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(0, adp.showAECSettings(&s));
    EXPECT_EQ("40", field(last("0x01180300"), "len"));
    EXPECT_EQ(1, s.control); // stopped
    // Mode 2 and the value 0x1234 are those of the accepted requests; the refused ones, with mode
    // 1 and value 5, changed nothing.
    EXPECT_EQ(2, s.mode);
    EXPECT_EQ(0x1234u, s.numEvents);
    EXPECT_EQ(77u, s.numCapturedEvents);
    EXPECT_EQ(2u, s.numCapturedSegments);
    // 0x0F0F was set and the bits 0x0003 cleared, which leaves 0x0F0C. The request for group 7 was
    // refused and the clear went to group 0, so the firmware mask keeps its full value.
    EXPECT_EQ(0x0F0Cu, s.filterMaskHost);
    EXPECT_EQ(0xA0000001u, s.filterMaskFw);
    EXPECT_EQ(0, s.reserved[0]);
    // Disabling is its own sub-operation and leaves capture off.
    EXPECT_EQ(0, adp.disableAEC());
    EXPECT_EQ("000000000000000000000000", mboxOf(last("0x01180100")));
    ASSERT_EQ(0, adp.showAECSettings(&s));
    // Control tells the two ways of ending capture apart: 1 after stopAEC, 0 after disableAEC.
    EXPECT_EQ(0, s.control);
}

// One segment to fetch. head holds the first four bytes expected and is compared only on success;
// remainingWritten says whether the call stores into its last argument.
struct SegmentCase {
    U8 seg;
    int status;
    std::vector<U8> head;
    bool remainingWritten;
};

TEST_F(EventCapture, SegmentsAreReadWholeAndAMissingOneIsRefused) {
    open(kCapturing);
    AdapterDataZfi adp(controller(0), nullptr);
    // The scenario text a1b2c3 gives three bytes, so the fourth byte expected is zero padding;
    // 0405 gives two bytes and leaves two zeros.
    const std::vector<SegmentCase> cases = {
        {0, 0, {0xA1, 0xB2, 0xC3, 0x00}, true},
        {1, 0, {0x04, 0x05, 0x00, 0x00}, true},
        {2, 3, {}, false}, // beyond the captured segments
    };
    for (const SegmentCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.seg));
        std::vector<U8> buf(32768, 0xEE);
        U32 remaining = 99;
        EXPECT_EQ(c.status, adp.getAEC(buf.data(), c.seg, &remaining));
        const std::string line = last("0x01180200");
        EXPECT_EQ("32768", field(line, "len"));
        char seg[3];
        std::snprintf(seg, sizeof seg, "%02x", c.seg);
        EXPECT_EQ(std::string(seg) + std::string(22, '0'), mboxOf(line));
        if (c.status == 0) {
            EXPECT_EQ(c.head, std::vector<U8>(buf.begin(), buf.begin() + 4));
            EXPECT_EQ(0, buf[32767]) << "a segment fills the whole buffer";
        }
        EXPECT_EQ(c.remainingWritten ? 0u : 99u, remaining);
    }
}

TEST_F(EventCapture, ControllerWithoutCaptureRefusesEveryRequest) {
    open(kCapturing);
    AdapterDataZfi adp(controller(1), nullptr);
    TZ_AEC_SETTINGS s;
    std::memset(&s, 0xEE, sizeof s);
    EXPECT_EQ(2, adp.startAEC(10));
    EXPECT_EQ(2, adp.showAECSettings(&s));
    EXPECT_EQ(0, s.state) << "the record is cleared before the request";
    std::vector<U8> buf(32768, 0);
    U32 remaining = 99;
    EXPECT_EQ(2, adp.getAEC(buf.data(), 0, &remaining));
    // A null buffer gives -1 although this controller answers 2 to capture requests, so the
    // argument check comes ahead of the firmware's answer.
    EXPECT_EQ(-1, adp.getAEC(nullptr, 0, &remaining));
    EXPECT_EQ(-1, adp.showAECSettings(nullptr));
}

// Properties bytes 36-37 hold OnOffProperties2 (bit 3 the image selection);
// the controller information embeds the properties from byte 1536.
const char *kSwitches = R"({"controllers": [
  {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
   "properties": {"patch": [[36, 2, 24]]},
   "info": {"patch": [[1456, 4, 2048], [1583, 1, 6], [1993, 1, 41], [1994, 1, 55]]}},
  {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322}}],
  "faults": [{"ctrlId": 4097, "opcode": 16908544, "status": 3}, {"ctrlId": 4097, "opcode": 17236736, "status": 50}]})";

using Switches = EventCapture;

TEST_F(Switches, FirmwareImageSelectionKeepsTheOtherBitsAndPersists) {
    open(kSwitches);
    {
        AdapterDataZfi adp(controller(0), nullptr);
        U8 mode = 9;
        ASSERT_EQ(0, adp.getFwBootTypeMode(&mode));
        // The patched value 24 is 0x18, bits 3 and 4. Bit 3 reads as mode 1; setting mode 0 clears
        // it and must leave bit 4, hence the 0x10 below.
        EXPECT_EQ(1, mode);
        ASSERT_EQ(0, adp.beginCtlrPropUpdate());
        ASSERT_EQ(0, adp.setFwBootTypeMode(0));
        EXPECT_EQ(0x10, adp.ctrlProp()->OnOffProperties2);
        ASSERT_EQ(0, adp.endCtlrPropUpdate());
        EXPECT_EQ(1u, journalCount("opcode=0x01020200"));
    }
    reopen();
    // A fresh adapter after the reopen has no earlier copy to answer from, so mode 0 shows that
    // the firmware kept the change.
    AdapterDataZfi adp(controller(0), nullptr);
    U8 mode = 9;
    ASSERT_EQ(0, adp.getFwBootTypeMode(&mode));
    EXPECT_EQ(0, mode);
    // A refused properties read is handed back with the output untouched.
    AdapterDataZfi refused(controller(1), nullptr);
    mode = 9;
    EXPECT_EQ(3, refused.getFwBootTypeMode(&mode));
    EXPECT_EQ(9, mode);
    // The scenario injects status 3 for opcode 16908544, which is 0x01020100, and not for the
    // write 0x01020200. The setter returns 3 too, so it reads the properties before it changes a
    // bit in them.
    EXPECT_EQ(3, refused.setFwBootTypeMode(1));
}

TEST_F(Switches, PerformanceModeAndSensorsComeFromTheControllerInformation) {
    open(kSwitches);
    AdapterDataZfi adp(controller(0), nullptr);
    U8 mode = 9;
    ASSERT_EQ(0, adp.getPerfMode(&mode));
    EXPECT_EQ(2, mode); // two bits of 6
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    ASSERT_EQ(0, adp.setPerfMode(1));
    ASSERT_EQ(0, adp.getPerfMode(&mode));
    EXPECT_EQ(2, mode) << "the mode of the time the information was read";
    struct Sensor {
        const char *what;
        int (AdapterDataZfi::*call)(U8 *, U8 *);
        U8 present, temperature;
    };
    const std::vector<Sensor> sensors = {
        {"controller", &AdapterDataZfi::istempSensorCtrlSpt, 1, 55},
        {"I/O processor", &AdapterDataZfi::istempSensorRocSpt, 0, 41},
    };
    for (const Sensor &c : sensors) {
        SCOPED_TRACE(c.what);
        U8 present = 9, temperature = 0;
        ASSERT_EQ(0, (adp.*c.call)(&present, &temperature));
        EXPECT_EQ(c.present, present);
        // A temperature is delivered even when the sensor is reported absent: the I/O processor
        // row expects 0 together with 41.
        EXPECT_EQ(c.temperature, temperature);
    }
}

TEST_F(Switches, AutoSnapshotSwitchesOnlyFetchAndMarkTheProperties) {
    open(kSwitches);
    AdapterDataZfi adp(controller(0), nullptr);
    bool on = true;
    ASSERT_EQ(0, adp.isAutoSnapshotSupported(&on));
    ASSERT_EQ(0, adp.isAutoDeleteLastSnapshotSupported(&on));
    EXPECT_TRUE(on);
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    ASSERT_EQ(0, adp.setAutoSnapshotSupport(false));
    ASSERT_EQ(0, adp.setAutoDeleteLastSnapshotSupport(false));
    ASSERT_EQ(0, adp.endCtlrPropUpdate());
    // Two setters inside one begin and end pair are merged into a single write.
    EXPECT_EQ(1u, journalCount("opcode=0x01020200"));
    AdapterDataZfi refused(controller(1), nullptr);
    EXPECT_EQ(3, refused.isAutoSnapshotSupported(&on));
    EXPECT_EQ(3, refused.setAutoSnapshotSupport(true));
}

TEST_F(Switches, EpdOptionWritesThePatrolReadRecordOfTheLastRead) {
    open(kSwitches);
    {
        AdapterDataZfi adp(controller(0), nullptr);
        // The write reuses the record an earlier read left in the adapter. Without one it returns
        // 1, and the journal shows that nothing was sent.
        EXPECT_EQ(1, adp.setEPDPrStatus(0x0A)) << "nothing read yet";
        EXPECT_EQ(0u, journalCount("opcode=0x01070300"));
        U8 options = 9;
        ASSERT_EQ(0, adp.getSSDPrStatus(&options));
        EXPECT_EQ(0, options);
        ASSERT_EQ(0, adp.setEPDPrStatus(0x0A));
        EXPECT_EQ("208", field(last("0x01070300"), "len"));
    }
    reopen();
    AdapterDataZfi adp(controller(0), nullptr);
    U8 options = 0;
    ASSERT_EQ(0, adp.getSSDPrStatus(&options));
    EXPECT_EQ(0x0A, options);
    // The options are read after the controller properties, whose failure
    // they pass on; a record read otherwise still takes the refused write.
    AdapterDataZfi refused(controller(1), nullptr);
    EXPECT_EQ(3, refused.getSSDPrStatus(&options));
    U8 count = 0;
    // getMaxConcurrentPD fills the patrol read record without the refused properties, so the write
    // goes out and returns the 50 injected for opcode 17236736, which is 0x01070300.
    ASSERT_EQ(0, refused.getMaxConcurrentPD(&count));
    EXPECT_EQ(50, refused.setEPDPrStatus(0x0A));
}

const char *kBatteries = R"({"controllers": [
  {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
   "battery": {"capacity": {"relativeStateOfCharge": 87, "remainingCapacity": 1450, "fullChargeCapacity": 1660,
                            "averageTimeToEmpty": 65535},
               "design": {"deviceName": "PACK-12", "transparentLearns": 1}}},
  {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322}, "battery": {"design": {"deviceName": "ABCDEFGH"}}},
  {"id": 4098, "pci": {"vendorId": 4096, "deviceId": 4322}, "battery": {"present": false}}]})";

struct CapacityCase {
    const char *what;
    int (AdapterDataZfi::*call)(U16 *);
    U16 value;
};

TEST_F(Switches, BatteryCapacityAndDesignAreReadOnceAndKept) {
    open(kBatteries);
    AdapterDataZfi adp(controller(0), nullptr);
    const std::vector<CapacityCase> cases = {
        {"full", &AdapterDataZfi::getBatteryFullCapacity, 1660},
        {"remaining", &AdapterDataZfi::getBatteryRemainingCapacity, 1450},
        {"relative charge", &AdapterDataZfi::getBattRelativeStateOfCharge, 87},
        {"time to empty", &AdapterDataZfi::getBattAvgTimeToEmpty, 65535},
    };
    for (const CapacityCase &c : cases) {
        SCOPED_TRACE(c.what);
        U16 v = 0;
        ASSERT_EQ(0, (adp.*c.call)(&v));
        EXPECT_EQ(c.value, v);
    }
    // Four getters but one request: the first call reads the 48-byte record and the others answer
    // from the kept copy.
    EXPECT_EQ(1u, journalCount("opcode=0x05020000"));
    EXPECT_EQ("48", field(last("0x05020000"), "len"));
    U8 *name = nullptr;
    ASSERT_EQ(0, adp.getBatteryDeviceName(&name));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::string("PACK-12\0", 8), std::string(reinterpret_cast<char *>(name), 8));
    bool learns = false;
    ASSERT_EQ(0, adp.getBatteryDesignInfoTransparentLearnsSupport(&learns));
    EXPECT_TRUE(learns);
    EXPECT_EQ(1u, journalCount("opcode=0x05030000"));
    EXPECT_EQ("64", field(last("0x05030000"), "len"));

    // A name filling all 8 bytes; a battery without capacity data; no battery.
    AdapterDataZfi noCapacity(controller(1), nullptr);
    ASSERT_EQ(0, noCapacity.getBatteryDeviceName(&name));
    // All 8 bytes are letters, so the length must be given here; reading up to a terminator would
    // run past the field.
    EXPECT_EQ("ABCDEFGH", std::string(reinterpret_cast<char *>(name), 8));
    U16 v = 7;
    EXPECT_EQ(1, noCapacity.getBatteryFullCapacity(&v));
    EXPECT_EQ(7, v);
    EXPECT_EQ(1, noCapacity.getBatteryFullCapacity(&v)) << "a failed read is tried again";
    // One read from the first controller plus two failed ones from the second: a failure is not
    // kept as an answer, and the journal counts over all controllers.
    EXPECT_EQ(3u, journalCount("opcode=0x05020000"));
    AdapterDataZfi none(controller(2), nullptr);
    EXPECT_EQ(0x22, none.getBatteryRemainingCapacity(&v));
    EXPECT_EQ(0x22, none.getBatteryDesignInfoTransparentLearnsSupport(&learns));
    // Still true from the first controller's answer, as a refused read leaves the output alone.
    EXPECT_TRUE(learns);
}

} // namespace
