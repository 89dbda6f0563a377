// Firmware commands answered by the IT library from the controller's pages:
// connectors, PHY and lane connections, the out-of-band state, defaults and
// the drive-firmware preparation.
#include <cstring>
#include <string>
#include <vector>

#include "ItRoot.h"
#include "ScopedEnv.h"

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// Manufacturing page 7 with eight PHYs: PHYs 0-3 on receptacle 2 (internal),
// 4-6 on receptacle 1 (external), PHY 7 on the invalid receptacle 9.
std::string man7() {
    // Each set entry is offset, size and value. Byte 32 holds the PHY count, and as it comes first
    // the loop can put a comma before each entry it adds.
    std::string set = "[32, 1, 8]", text;
    for (int i = 0; i < 8; ++i) {
        // PHY entries are 28 bytes long from byte 36, so PHY 7 starts at 232 and ends at 260, the
        // page length given below.
        const int e = 36 + 28 * i;
        const int r = i < 4 ? 2 : i < 7 ? 1 : 9;
        // The receptacle lies at byte 21 of an entry and its location at byte 20.
        // ConnectorsInReceptacleOrder expects location 2 to come back as 2, but 4 to come back as
        // 3.
        set += ", [" + std::to_string(e + 21) + ", 1, " + std::to_string(r) + "], [" + std::to_string(e + 20) +
               ", 1, " + (i < 4 ? "2" : "4") + "]";
        text +=
            std::string(i ? ", " : "") + "[" + std::to_string(e + 4) + ", 16, \"" + (i < 4 ? "C0-3" : "C4-7") + "\"]";
    }
    return R"({"type": 9, "number": 7, "length": 260, "set": [)" + set + R"(], "text": [)" + text + "]}";
}

class ItEmulation : public ItRoot {
protected:
    // Members added to the SAS device on PHY 0, e.g. its device information.
    std::string firstDeviceInfo;
    // Pages are JSON objects joined by commas, with no comma at either end. The other text, more,
    // is appended after the device list and so must begin with a comma, as must firstDeviceInfo,
    // which has to be set before the call.
    U32 start(const std::string &pages, const std::string &more = "") {
        std::string p = standardPages();
        // The last bracket of the standard pages closes their array, so the new pages go in just
        // before it. Empty text is skipped, as it would leave a dangling comma.
        if (!pages.empty())
            p.replace(p.rfind(']'), 1, "," + pages + "]");
        return startIoc(
            p +
            R"(, "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
          "devices": [
            {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "phy": 0, "attachedPhy": 4)" +
            firstDeviceInfo + R"(},
            {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": 3, "phy": 1},
            {"handle": 40, "sas": "0x0025380000000001", "enclosure": 1, "slot": 5, "pcie": true, "deviceInfo": 3}])" +
            more);
    }
    // The vector's size is sent as the transfer length, so a test checks a size limit by resizing
    // its buffer. Whatever the library writes lands in that vector, and the library's status is
    // returned.
    U32 dcmd(U32 opCode, std::vector<U8> &data, U16 mbox0 = 0) {
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        in.opCode = opCode;
        in.dataTransferLength = static_cast<U32>(data.size());
        in.pData = data.data();
        // Only the first two mailbox bytes are set; the rest stay zero from the memset. They carry
        // a device id for the firmware preparation and the seconds for the loopback.
        std::memcpy(&in.mbox, &mbox0, 2);
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, kId, &in, sizeof in);
    }
};

// The answer is an 8-byte header and 20-byte connector records, at bytes 8, 28, 48 and on: 8 + 8 *
// 20 = 168. The buffer is filled with 0xEE so that a byte left unwritten shows.
TEST_F(ItEmulation, ConnectorsInReceptacleOrder) {
    ASSERT_EQ(start(man7()), 0u);
    std::vector<U8> d(168, 0xEE);
    ASSERT_EQ(dcmd(0x07030000, d), 0u);
    TZ_SAS_CONNECTORS c;
    std::memcpy(&c, d.data(), sizeof c);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(d[8], 3);    // receptacle 1: external
    // Bits 4, 5 and 6 give 0x10 + 0x20 + 0x40 = 0x70. PHY 7 would make it 0xF0, but its invalid
    // receptacle puts it on no connector.
    EXPECT_EQ(d[9], 0x70); // PHYs 4-6
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&d[12]), 4), "C4-7");
    EXPECT_EQ(d[28], 2); // receptacle 2: internal
    EXPECT_EQ(d[29], 0x0F);
    EXPECT_EQ(d[48], 0); // the rest cleared
    // One byte less than the full table is refused rather than answered in part.
    d.resize(167);
    EXPECT_EQ(dcmd(0x07030000, d), 0x800Cu);
}

TEST_F(ItEmulation, PhyConnections) {
    // PHY entries are 20 bytes from byte 16, so eight end at 176. Bytes 16 and 36 are the ports of
    // PHYs 0 and 1; the 8 in byte 37 flags PHY 1's port, which is then reported as 5 but not
    // valid.
    const std::string unit =
        R"({"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8], [16, 1, 3], [36, 1, 5], [37, 1, 8]]})";
    ASSERT_EQ(start(man7() + "," + unit), 0u);
    std::vector<U8> d(392, 0);
    ASSERT_EQ(dcmd(0x07010000, d), 0u);
    TZ_SAS_PHY_CONNECTIONS t;
    std::memcpy(&t, d.data(), sizeof t);
    EXPECT_EQ(t.count, 8u); // manufacturing page 5's phys
    EXPECT_EQ(t.phy[0].deviceType, 1u);
    EXPECT_EQ(t.phy[0].sasAddr, 0x5000C50000000009ull);
    EXPECT_EQ(t.phy[0].phyIdentifier, 4);
    EXPECT_EQ(t.phy[0].sspTarget, 1u);
    EXPECT_EQ(t.phy[0].deviceIsSata, 0u);
    // Connectors are indexed from 0 in receptacle order: C4-7 on receptacle 1 is 0, and C0-3 on
    // receptacle 2, which holds PHY 0, is 1.
    EXPECT_EQ(t.phy[0].connectorIndex, 1);
    EXPECT_EQ(t.phy[0].sasPortNumber, 3u);
    EXPECT_EQ(t.phy[0].sasPortNumberValid, 1u);
    EXPECT_EQ(t.phy[1].deviceType, 3u); // a fanout expander
    EXPECT_EQ(t.phy[1].sasPortNumber, 5u);
    EXPECT_EQ(t.phy[1].sasPortNumberValid, 0u);
    const TZ_SAS_PHY_CONNECTION zero = {};
    EXPECT_EQ(std::memcmp(&t.phy[2], &zero, sizeof zero), 0); // no attached device
    // Without manufacturing page 7 the table stays untouched.
    exitLib();
    ASSERT_EQ(start(unit), 0u);
    std::vector<U8> e(392, 0xEE);
    EXPECT_EQ(dcmd(0x07010000, e), 0x4022u);
    EXPECT_EQ(e[0], 0xEE);
}

// The protocol flags of the device information, each bit alone beside the
// end-device type.
TEST_F(ItEmulation, PhyConnectionProtocolBitsEachAlone) {
    const std::string unit = R"({"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8]]})";
    for (unsigned bit = 4; bit <= 10; ++bit) {
        SCOPED_TRACE(bit);
        // The low bits keep device type 1 while one protocol bit is added: bit 7 gives 1 + 128 =
        // 129. The text becomes part of the device only at the next start, so the library is
        // restarted for each bit.
        firstDeviceInfo = R"(, "deviceInfo": )" + std::to_string(1u | (1u << bit));
        ASSERT_EQ(start(man7() + "," + unit), 0u);
        std::vector<U8> d(392, 0);
        ASSERT_EQ(dcmd(0x07010000, d), 0u);
        TZ_SAS_PHY_CONNECTIONS t;
        std::memcpy(&t, d.data(), sizeof t);
        const TZ_SAS_PHY_CONNECTION &c = t.phy[0];
        EXPECT_EQ(c.deviceType, 1u);
        EXPECT_EQ(c.smpInitiator, bit == 4 ? 1u : 0u);
        EXPECT_EQ(c.stpInitiator, bit == 5 ? 1u : 0u);
        EXPECT_EQ(c.sspInitiator, bit == 6 ? 1u : 0u);
        EXPECT_EQ(c.deviceIsSata, bit == 7 ? 1u : 0u);
        EXPECT_EQ(c.smpTarget, bit == 8 ? 1u : 0u);
        EXPECT_EQ(c.stpTarget, bit == 9 ? 1u : 0u);
        EXPECT_EQ(c.sspTarget, bit == 10 ? 1u : 0u);
        exitLib();
    }
}

// Two lanes: lane 0 on link 2 to the PCIe device (handle 40), lane 1 on link
// 3, disabled, without a device.
std::string lanePages() {
    // Lane entries are 20 bytes from byte 16, so two end at 56. Lane 0 has its link in byte 16 and
    // its device handle in bytes 24 and 25; lane 1 has its link in byte 36 and the disabling 8 in
    // byte 38.
    return man7() +
           R"(, {"ext": 27, "number": 0, "length": 56, "set": [[12, 1, 2], [16, 1, 2], [19, 1, 4], [24, 2, 40], [36, 1, 3],)"
           R"( [38, 1, 8]]}, {"ext": 27, "number": 1, "length": 40, "set": [[21, 1, 1], [23, 1, 64]]})";
}

TEST_F(ItEmulation, LaneConnections) {
    ASSERT_EQ(start(lanePages()), 0u);
    std::vector<U8> d(392, 0xEE);
    ASSERT_EQ(dcmd(0x0C010000, d), 0u);
    TZ_PCIE_LANE_CONNECTIONS t;
    std::memcpy(&t, d.data(), sizeof t);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.lane[0].wwid, 0x0025380000000001ull);
    EXPECT_EQ(t.lane[0].deviceType, 3u);
    EXPECT_EQ(t.lane[0].currentSpeed, 4u);
    EXPECT_EQ(t.lane[0].pcieLinkNumber, 2u);
    EXPECT_EQ(t.lane[0].linkNumberValid, 1u);
    EXPECT_EQ(t.lane[0].currentClkMode, 2u);
    EXPECT_EQ(t.lane[0].laneSpeedControl, 4u);
    EXPECT_EQ(t.lane[0].supportedLaneSpeed, 0x0Fu);
    EXPECT_EQ(t.lane[0].laneIdentifier, 0xFFFF);
    EXPECT_EQ(t.lane[0].connectorIndex, 1);
    EXPECT_EQ(t.lane[1].wwid, 0u); // no attached device
    EXPECT_EQ(t.lane[1].pcieLinkNumber, 3u);
    EXPECT_EQ(t.lane[1].linkNumberValid, 0u);
}

// A lane whose attached device's PCIe device page 0 cannot be read (on every
// ask) is shown with that page zero: no device on it; the lanes and the
// request answer.
TEST_F(ItEmulation, LaneWhoseDevicePageCannotBeRead) {
    // Address 536870952 is 0x20000028, where the low part 0x28 is handle 40, and page type 29 is
    // 0x1d. The journal check below looks for the same values in hexadecimal.
    ASSERT_EQ(
        start(lanePages(), R"(, "faults": [{"function": 4, "pageType": 29, "address": 536870952, "iocStatus": 4}])"),
        0u);
    std::vector<U8> d(392, 0xEE);
    ASSERT_EQ(dcmd(0x0C010000, d), 0u);
    // This proves that the fault was really met; more than one read is accepted, so retries do not
    // matter.
    EXPECT_GE(count({"page=0x1d.0", "addr=0x20000028", "ioc=0x0004"}), 1u);
    TZ_PCIE_LANE_CONNECTIONS t;
    std::memcpy(&t, d.data(), sizeof t);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.lane[0].wwid, 0u);
    EXPECT_EQ(t.lane[0].deviceType, 0u);
    // The speed, link and connector do not come from the device page, so they keep the values of
    // LaneConnections.
    EXPECT_EQ(t.lane[0].currentSpeed, 4u);
    EXPECT_EQ(t.lane[0].pcieLinkNumber, 2u);
    EXPECT_EQ(t.lane[0].laneSpeedControl, 4u);
    EXPECT_EQ(t.lane[0].connectorIndex, 1);
    EXPECT_EQ(t.lane[1].pcieLinkNumber, 3u);
    EXPECT_EQ(t.lane[1].linkNumberValid, 0u);
}

TEST_F(ItEmulation, StateDefaultsAndPreparation) {
    // Byte 18 is the zero delay that the preparation at the end has to replace.
    const std::string unit1 = R"({"ext": 16, "number": 1, "length": 32, "set": [[18, 1, 0], [19, 1, 10]]})";
    ASSERT_EQ(start(unit1), 0u);
    std::vector<U8> state(4, 0xEE);
    EXPECT_EQ(dcmd(0x0B010000, state), 0u);
    EXPECT_EQ(state[0], 12); // operational
    std::vector<U8> mfc(76, 0xEE);
    EXPECT_EQ(dcmd(0x010E0201, mfc), 0x800Eu);
    // The command is refused with 0x800E, yet its 76-byte buffer is cleared to the last byte. One
    // byte less gives the size error instead.
    EXPECT_EQ(mfc[75], 0);
    mfc.resize(75);
    EXPECT_EQ(dcmd(0x010E0201, mfc), 0x800Cu);
    std::vector<U8> none(4, 0);
    EXPECT_EQ(dcmd(0x01010000, none), 0x800Eu);
    // A zero missing-delay is given its default before a drive firmware download.
    std::vector<U8> prep(2, 10);
    EXPECT_EQ(dcmd(0x01130200, prep, 0), 0u);
    EXPECT_EQ(count({"action=2", "page=0x10.1"}), 1u);
    // The mailbox takes a device id, not a handle: 0 is accepted, while 9 is unknown although a
    // device with handle 9 exists.
    EXPECT_EQ(dcmd(0x01130200, prep, 9), 0x820Cu);
}

TEST_F(ItEmulation, StateOfAControllerThatStopsAnswering) {
    // The IOC status 34 is 0x22 and comes back as 0x4022. Start still answers 0 with this fault in
    // place, so the failure first shows in the state request.
    ASSERT_EQ(start("", R"(, "faults": [{"callback": 27, "function": 4, "pageType": 18, "iocStatus": 34}])"), 0u);
    std::vector<U8> state(4, 0xEE);
    EXPECT_EQ(dcmd(0x0B010000, state), 0x4022u);
    // The state byte is overwritten with 0 even though the request fails, so a caller does not
    // keep an old state.
    EXPECT_EQ(state[0], 0);
}

// The PHY loopback over four SAS IO unit PHYs (manufacturing page 5 names
// eight): PHY 0 passes once its old counters are cleared, PHY 1 picks up
// errors in the loopback, PHY 2 is disabled, PHY 3 runs at 6 Gbit/s.
class ItLoopback : public ItEmulation {
protected:
    // As a member it is set before a test body starts the library, and so covers every run, up to
    // the 180 seconds asked for in RefusedRequests.
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    static std::string pages(bool disabledPhy = true) {
        // The set list is left open here for the loop to extend and is closed after it. Four
        // 20-byte entries from byte 16 make the length 96.
        std::string unit = R"({"ext": 16, "number": 0, "length": 96, "set": [[12, 1, 4])";
        for (int i = 0; i < 4; ++i) {
            const int e = 16 + 20 * i;
            unit += ", [" + std::to_string(e + 3) + ", 1, " + (i == 3 ? "10" : "11") + "]";
            if (i == 2 && disabledPhy)
                unit += ", [" + std::to_string(e + 2) + ", 1, 8]";
        }
        std::string p = unit + "]}";
        // Each PHY gets its own counter page with 99 and 7 already in it, so a PHY can only pass
        // if the library clears the counters before the run.
        for (int i = 0; i < 4; ++i)
            p += R"(, {"ext": 19, "number": 1, "address": )" + std::to_string(i) +
                 R"(, "length": 28, "set": [[12, 4, 99], [24, 4, 7]]})";
        return p;
    }
    U32 run(std::vector<U8> &d, U16 seconds = 2) { return dcmd(0x01120600, d, seconds); }
    // The answer has a 72-byte header and 24 bytes for each PHY, so the status of PHY 3, at offset
    // 1, is byte 72 + 72 + 1 = 145.
    static U8 detail(const std::vector<U8> &d, int phy, int off) { return d[72 + 24 * phy + off]; }
    // Four 32-bit counters follow the first four bytes of a PHY's entry: counter 2 of PHY 1 starts
    // at 72 + 24 + 4 + 8 = 108.
    static U32 counter(const std::vector<U8> &d, int phy, int k) {
        U32 v = 0;
        std::memcpy(&v, &d[72 + 24 * phy + 4 + 4 * k], 4);
        return v;
    }
};

TEST_F(ItLoopback, ClearsRunsAndGradesEachPhy) {
    ASSERT_EQ(start(pages(), R"(, "loopback": [{"phy": 1, "counters": [3, 1, 2, 0]}])"), 0u);
    std::vector<U8> d(72 + 24 * 8, 0xEE);
    ASSERT_EQ(run(d), 0u);
    // All eight PHYs are asked to clear, but only the four with a counter page log it as cleared.
    EXPECT_EQ(count({"operation=0x08", "phylog=cleared"}), 4u);
    EXPECT_EQ(count({"operation=0x08"}), 8u); // every PHY of manufacturing page 5
    EXPECT_EQ(count({"operation=0x83"}), 1u);
    EXPECT_EQ(d[68], 5);
    EXPECT_EQ(d[69], 4);
    struct Phy {
        U8 disabled, status, rate;
        U32 invalidDword, disparity, lossSync, reset;
    } want[] = {
        {0, 0, 11, 0, 0, 0, 0},                                       // cleared before the run: passes
        {0, 4, 11, 3, 1, 2, 0},                                       // errors at 12 Gbit/s
        {1, 1, 0xEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}, // disabled: not read
        {0, 2, 10, 0, 0, 0, 0},                                       // a slower link
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Bit 0 is clear in the 0xEE fill, so the 1 expected for PHY 2 must have been written by
        // the library.
        EXPECT_EQ(detail(d, i, 0) & 1, want[i].disabled);
        EXPECT_EQ(detail(d, i, 1), want[i].status);
        EXPECT_EQ(detail(d, i, 2), want[i].rate);
        EXPECT_EQ(counter(d, i, 0), want[i].invalidDword);
        EXPECT_EQ(counter(d, i, 1), want[i].disparity);
        EXPECT_EQ(counter(d, i, 2), want[i].lossSync);
        EXPECT_EQ(counter(d, i, 3), want[i].reset);
    }
    EXPECT_EQ(detail(d, 4, 1), 0); // cleared PHYs beyond the unit page: status only
    EXPECT_EQ(detail(d, 4, 2), 0xEE);
}

TEST_F(ItLoopback, StartAndClearAnswers) {
    // A busy start is tried once more, so two busy answers end with status 8 after two starts,
    // while status 34 (0x22) is not retried. A refused clear marks only its own PHY, here the
    // first, and the loopback still runs.
    struct Case {
        const char *name, *faults;
        U8 status, phy0Status;
        size_t starts;
    } cases[] = {
        {"passes", "", 5, 0, 1}, // only PHY 3's slower link fails
        {"busy once", R"([{"callback": 27, "function": 27, "action": 131, "iocStatus": 8, "times": 1}])", 5, 0, 2},
        {"busy twice", R"([{"callback": 27, "function": 27, "action": 131, "iocStatus": 8, "times": 2}])", 0x08, 0, 2},
        {"refused", R"([{"callback": 27, "function": 27, "action": 131, "iocStatus": 34}])", 0x22, 0, 1},
        {"clear refused", R"([{"callback": 27, "function": 27, "action": 8, "iocStatus": 34, "times": 1}])", 5, 6, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string faults = *c.faults ? std::string(R"(, "faults": )") + c.faults : "";
        // The journal is emptied before each start so that the starts counted below belong to this
        // case alone.
        root.writeFile("/esxisim/journal.log", "");
        ASSERT_EQ(start(pages(false), faults), 0u);
        std::vector<U8> d(72 + 24 * 8, 0);
        // The request itself answers 0 even when the loopback cannot be started; that failure is
        // found only in byte 68 of the data.
        ASSERT_EQ(run(d), 0u);
        EXPECT_EQ(count({"operation=0x83"}), c.starts);
        EXPECT_EQ(d[68], c.status);
        EXPECT_EQ(detail(d, 3, 1), 2);
        EXPECT_EQ(detail(d, 0, 1), c.phy0Status);
        exitLib();
    }
}

TEST_F(ItLoopback, RefusedRequests) {
    ASSERT_EQ(start(pages()), 0u);
    std::vector<U8> d(72 + 24 * 8, 0);
    EXPECT_EQ(run(d, 181), 0x8037u);
    // The duration is checked before anything is touched: no counters are cleared for 181 seconds,
    // and 180 is the longest run accepted.
    EXPECT_EQ(count({"operation=0x08"}), 0u);
    EXPECT_EQ(run(d, 180), 0u);
    std::vector<U8> shortBuffer(72 + 24 * 8 - 1, 0);
    EXPECT_EQ(run(shortBuffer), 0x800Cu);
    // The request is built by hand because dcmd always passes its vector's pointer. The length is
    // the valid 72 + 24 * 8 = 264, which leaves the null pointer as the reason for refusal.
    ZV_DCMD_INPUT_T in;
    std::memset(&in, 0, sizeof in);
    in.opCode = 0x01120600;
    in.dataTransferLength = 264;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, kId, &in, sizeof in), 0x800Bu);
    exitLib();
    // Without the PHY pages the counters cannot be read.
    ASSERT_EQ(start(R"({"ext": 16, "number": 0, "length": 36, "set": [[12, 1, 1], [19, 1, 11]]})"), 0u);
    EXPECT_EQ(run(d), 0x4022u);
}

} // namespace
} // namespace itlib
