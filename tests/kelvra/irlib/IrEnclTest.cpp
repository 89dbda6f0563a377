// Enclosures of an IR controller through the real library against the
// simulated firmware and its SES processor: configuration, basic and extended
// status, thresholds, power-off, both enclosure lists and the health records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../EnclPages.h"
#include "IrRoot.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;
// Device ids follow the handles: drives 9, 10, 11 are 0, 1, 2; the SEP (20) is 3.
enum : U16 { kDrive = 0, kSep = 3, kNoDevice = 40 };

U32 ld32(const U8 *p) {
    U32 v;
    std::memcpy(&v, p, 4);
    return v;
}
U16 ld16(const U8 *p) {
    U16 v;
    std::memcpy(&v, p, 2);
    return v;
}

// Elements of the SEP: 4 array slots, 2 power supplies, 2 fans, a temperature
// sensor, an alarm, a SIM and a voltage sensor. Status page bodies (offsets
// after the 8-byte head): slots 4-16, supplies 24 and 28, fans 36 and 40,
// sensor 48, alarm 56, SIM 64, voltage 72.
struct Scenario {
    std::string ses = R"({"elements": [[23, 4], [2, 2], [3, 2], [4, 1], [6, 1], [7, 1], [18, 1]],
        "flags": 1, "status": {"set": [[28, 1, 2], [40, 1, 3], [72, 4, "0x2c010001"]]}})";
    std::string enclosure = R"({"handle": 2, "logicalId": "0x5000ccab00000001", "flags": 1, "slots": 8, "sep": 20,
                                "level": 3, "chassisSlot": 9})";
    std::string drive11Slot = "1";
};

class IrEncl : public IrRoot {
protected:
    void start(const Scenario &s = Scenario()) {
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::remove(root.at("/esxisim/state.json").c_str());
        ini("DEBUGLEVEL=1\n");
        const std::string devices =
            R"([{"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
                {"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 2},
                {"handle": 11, "sas": "0x500000000000101b", "enclosure": 2, "slot": )" +
            s.drive11Slot + R"(},
                {"handle": 20, "sas": "0x5000000000001020", "deviceInfo": "0x4001", "type": 13, "enclosure": 2,
                 "slot": 7, "ses": )" +
            s.ses + "}]";
        scenario(instances(
            {irIoc(0, R"("enclosures": [)" + s.enclosure + R"(], "devices": )" + devices + ", " + standardPages())}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
    U32 encl(U8 cmd, U16 deviceId, void *data, U32 &size, U8 param = 0) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_ENCL_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        req.enclRef.deviceId = deviceId;
        req.cmdParam_1b[0] = param;
        req.pData = data;
        req.dataSize = size;
        const U32 st = ProcessLibCommandIR3(&req);
        size = req.dataSize;
        return st;
    }
    // The data of the last page sent to the SES processor.
    std::string sentData() const {
        std::string data;
        for (const std::string &l : journal())
            if (l.find("ses=send") != std::string::npos) {
                const size_t at = l.find("data=") + 5;
                data = l.substr(at, l.find('\t', at) - at);
            }
        return data;
    }
    U32 ctrl(U8 cmd, void *data, U32 size, U8 param = 0) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CTRL_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        req.cmdParam_1b[0] = param;
        req.pData = data;
        req.dataSize = size;
        return ProcessLibCommandIR3(&req);
    }
};

TEST_F(IrEncl, Configuration) {
    start();
    std::vector<U8> c(2048, 0xEE);
    U32 size = 16;
    ASSERT_EQ(encl(ZV_GET_ENCL_CONFIG, kSep, c.data(), size), 0u);
    // Page: 8 head bytes, a 40-byte descriptor, 7 type headers.
    EXPECT_EQ(ld32(c.data()), 72u + 19); // page length 72
    EXPECT_EQ(ld32(c.data() + 4), 0u);
    EXPECT_EQ(ld32(c.data() + 8), 28u);
    EXPECT_EQ(ld32(c.data() + 12), 0u);
    EXPECT_EQ(c[16], 0xEE); // only the lengths for a short buffer
    size = 2048;
    ASSERT_EQ(encl(ZV_GET_ENCL_CONFIG, kSep, c.data(), size), 0u);
    EXPECT_EQ(c[16], 1u);
    EXPECT_EQ(c[16 + 8 + 40], 23u); // first type header
    EXPECT_EQ(c[16 + 8 + 40 + 1], 4u);

    struct Refusal {
        const char *what;
        U8 cmd;
        U16 device;
        U32 size;
        U32 status;
    } refusals[] = {
        {"config buffer too small", ZV_GET_ENCL_CONFIG, kSep, 15, 0x800C},
        {"status buffer too small", ZV_GET_ENCL_STATUS, kSep, 27, 0x800C},
        {"extended status buffer too small", ZV_GET_ENCL_STATUS_EX, kSep, 27, 0x800C},
        {"threshold data too small", ZV_SET_ENCL_ELEMENT, kSep, 31, 0x800C},
        {"a drive is no enclosure", ZV_GET_ENCL_CONFIG, kDrive, 16, 0x800E},
        {"no such device", ZV_GET_ENCL_STATUS, kNoDevice, 2048, 0x820C},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        U32 n = r.size;
        EXPECT_EQ(encl(r.cmd, r.device, c.data(), n), r.status);
    }
    U32 n = 16;
    EXPECT_EQ(encl(ZV_GET_ENCL_CONFIG, kSep, nullptr, n), 0x800Bu);
}

TEST_F(IrEncl, BasicStatusAsksForItsSizeFirst) {
    start();
    std::vector<U8> s(28, 0);
    U32 size = 28;
    const size_t reads = count({"ses=receive", "page=0x02"}); // the monitor's first snapshot
    ASSERT_EQ(encl(ZV_GET_ENCL_STATUS, kSep, s.data(), size), 0u);
    const U32 needed = 28 + 8 * (4 + 2 + 2 + 1 + 1 + 1);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(ld32(s.data()), needed);
    const U32 counts[6] = {4, 2, 2, 1, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ld32(s.data() + 4 + 4 * i), counts[i]) << i;
    EXPECT_EQ(count({"ses=receive", "page=0x02"}), reads); // no status read without room
    s.assign(needed, 0xEE);
    size = needed;
    ASSERT_EQ(encl(ZV_GET_ENCL_STATUS, kSep, s.data(), size), 0u);
    // Entries: slots, supplies, fans, sensor, alarm, SIM.
    struct Entry {
        const char *what;
        U32 index;
        U32 code;
    } entries[] = {{"slot 0", 0, 1}, {"supply 0", 4, 1}, {"supply 1", 5, 2}, {"fan 0", 6, 1},
                   {"fan 1", 7, 3},  {"sensor", 8, 1},   {"alarm", 9, 1},    {"SIM", 10, 1}};
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(ld32(s.data() + 28 + 8 * e.index + 4), e.code);
        EXPECT_EQ(s[28 + 8 * e.index], e.code);
    }
}

TEST_F(IrEncl, ExtendedStatus) {
    start();
    std::vector<U8> s(4096, 0xEE);
    U32 size = 28;
    ASSERT_EQ(encl(ZV_GET_ENCL_STATUS_EX, kSep, s.data(), size), 0u);
    const U32 needed = 28 + 8 * (4 + 2 + 2 + 1 + 1 + 1 + 1);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(s[28], 0xEE); // nothing past the caller's buffer
    size = 4096;
    ASSERT_EQ(encl(ZV_GET_ENCL_STATUS_EX, kSep, s.data(), size), 0u);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(s[6 + 22], 4u); // array device slots (type 23)
    EXPECT_EQ(s[6 + 1], 2u);  // power supplies
    EXPECT_EQ(s[6 + 17], 1u); // voltage sensors
    // Blocks in type order: supplies 132, fans 148, sensor 164, alarm 172,
    // SIM 180, voltage 188, array slots 196 (not filled).
    EXPECT_EQ(ld32(s.data() + 140 + 4), 2u);
    EXPECT_EQ(ld32(s.data() + 156 + 4), 3u);
    EXPECT_EQ(ld32(s.data() + 180 + 4), 1u);
    EXPECT_EQ(ld16(s.data() + 188 + 2), 300u); // the voltage in host order
    EXPECT_EQ(ld32(s.data() + 196), 0u);
}

TEST_F(IrEncl, TemperatureThresholds) {
    start();
    // The sensor's thresholds: high critical 70, low critical 5.
    struct Case {
        const char *what;
        U8 type, high, low;
        U32 status;
        bool sent;
    } cases[] = {
        {"within the limits", 4, 65, 8, 0, true},
        {"high warning at the critical limit", 4, 70, 8, 0x8019, false},
        {"low warning at the critical limit", 4, 65, 5, 0x8019, false},
        {"not a temperature sensor", 3, 65, 8, 0x8019, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(root.at("/esxisim/journal.log").c_str());
        U8 data[32] = {c.high, c.low};
        U32 size = sizeof data;
        EXPECT_EQ(encl(ZV_SET_ENCL_ELEMENT, kSep, data, size, c.type), c.status);
        EXPECT_EQ(count({"ses=send", "page=0x05"}), c.sent ? 1u : 0u);
        // The sensors' overall element (page offset 52): critical kept, warnings new.
        if (c.sent) {
            const std::string data = sentData();
            EXPECT_EQ(data.substr(0, 8), "05000050");
            EXPECT_EQ(data.substr(104, 8), "46410805");
        }
    }
}

TEST_F(IrEncl, PowerOff) {
    start();
    U32 size = 0;
    EXPECT_EQ(encl(ZV_SHUTDOWN_ENCL, kSep, nullptr, size), 0u);
    // The supplies' overall control element (page offset 28) selected, all else zero.
    const std::string data = sentData();
    ASSERT_EQ(data.size(), 168u); // page length + 4
    EXPECT_EQ(data.substr(0, 8), "02000050");
    EXPECT_EQ(data.substr(56, 8), "80000000");
    EXPECT_EQ(data.find_first_not_of('0', 64), std::string::npos);
    exitLib();

    Scenario none;
    none.ses = R"({"elements": [[23, 4], [4, 1]]})";
    start(none);
    EXPECT_EQ(encl(ZV_SHUTDOWN_ENCL, kSep, nullptr, size), 0x8019u);
    EXPECT_EQ(count({"ses=send"}), 0u);
}

// An Enclosure Status page that contradicts its own page code, its length
// or the elements the Configuration page counts (19 here, 76 bytes) is no
// answer: both status forms, both lists and the power-off fail with 248,
// and nothing is sent. A well-formed page answers.
TEST_F(IrEncl, StatusPageThatContradictsItself) {
    const std::string elements = "00000000" + std::string(8 * 18, '0');
    for (const kelvra_test::EnclPageCase &c : kelvra_test::statusPageCases(elements, 80)) {
        SCOPED_TRACE(c.what);
        const U32 status = c.contradiction.empty() ? 0 : 248;
        Scenario sc;
        sc.ses =
            R"({"elements": [[23, 4], [2, 2], [3, 2], [4, 1], [6, 1], [7, 1], [18, 1]], "page2": ")" + c.page + "\"}";
        start(sc);
        std::vector<U8> s(4096, 0);
        U32 size = 4096;
        EXPECT_EQ(encl(ZV_GET_ENCL_STATUS, kSep, s.data(), size), status);
        size = 4096;
        EXPECT_EQ(encl(ZV_GET_ENCL_STATUS_EX, kSep, s.data(), size), status);
        TZ_ENCL_LIST list;
        EXPECT_EQ(ctrl(ZV_GET_ENCL_LIST, &list, sizeof list), status);
        EXPECT_EQ(ctrl(ZV_GET_ENCL_LIST, s.data(), static_cast<U32>(s.size()), 1), status);
        size = 0;
        EXPECT_EQ(encl(ZV_SHUTDOWN_ENCL, kSep, nullptr, size), status);
        EXPECT_EQ(count({"ses=send"}), status == 0 ? 1u : 0u);
        exitLib();
    }
}

TEST_F(IrEncl, ClassicList) {
    Scenario s;
    s.drive11Slot = "70"; // beyond the list's 64 slots
    start(s);
    TZ_ENCL_LIST list;
    std::memset(&list, 0xEE, sizeof list);
    EXPECT_EQ(ctrl(ZV_GET_ENCL_LIST, &list, sizeof list - 1), 0x800Cu);
    ASSERT_EQ(ctrl(ZV_GET_ENCL_LIST, &list, sizeof list), 0u);
    ASSERT_EQ(list.count, 1u);
    const TZ_ENCL_INFO &e = list.encl[0];
    EXPECT_EQ(e.deviceId, kSep);
    EXPECT_EQ(e.type, 2u); // SES-managed
    EXPECT_EQ(e.enclPosition, 3u);
    EXPECT_EQ(e.slotCount, 4u);
    EXPECT_EQ(e.psCount, 2u);
    EXPECT_EQ(e.fanCount, 2u);
    EXPECT_EQ(e.tempSensorCount, 1u);
    EXPECT_EQ(e.alarmCount, 1u);
    EXPECT_EQ(e.SIMCount, 1u);
    EXPECT_EQ(e.isFault, 1u);
    EXPECT_EQ(e.pdCount, 3u); // the drive in slot 70 is counted
    EXPECT_EQ(e.pdId[0], 0u);
    EXPECT_EQ(e.pdId[2], 1u);
    EXPECT_EQ(e.pdId[1], 0xFFFF);
    EXPECT_EQ(e.pdId[63], 0xFFFF);
}

TEST_F(IrEncl, ExtendedList) {
    struct Case {
        const char *what;
        const char *flags;
        U8 position, subtype;
        const char *drive11Slot = "1";
    } cases[] = {
        {"SES-managed", "1", 3, 5},
        {"chassis slot", "\"0x21\"", 9, 2},
        {"SGPIO-managed", "2", 3, 0},
        // Beyond the four slots: counted, without a place.
        {"a drive beyond the slot count", "1", 3, 5, "6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.enclosure = std::string(R"({"handle": 2, "flags": )") + c.flags +
                      R"(, "slots": 8, "sep": 20, "level": 3, "chassisSlot": 9})";
        s.drive11Slot = c.drive11Slot;
        start(s);
        std::vector<U8> buf(256, 0xEE);
        ASSERT_EQ(ctrl(ZV_GET_ENCL_LIST, buf.data(), 39, 1), 0x800Cu);
        ASSERT_EQ(ctrl(ZV_GET_ENCL_LIST, buf.data(), static_cast<U32>(buf.size()), 1), 0u);
        EXPECT_EQ(ld32(buf.data()), 8u + 30 + 2 * 4);
        EXPECT_EQ(ld32(buf.data() + 4), 1u);
        TZ_ENCL_INFO_EXT e;
        std::memcpy(&e, buf.data() + 8, sizeof e);
        EXPECT_EQ(e.sizeOfThisEnclInfo, 38u);
        EXPECT_EQ(e.deviceId, kSep);
        EXPECT_EQ(e.slotCount, 4u);
        EXPECT_EQ(e.enclPosition, c.position);
        EXPECT_EQ(e.subtype, c.subtype);
        EXPECT_EQ(e.pdCount, 3u);
        EXPECT_EQ(ld16(buf.data() + 8 + 30), 0u);                                               // slot 0: drive 0
        EXPECT_EQ(ld16(buf.data() + 8 + 32), std::string(c.drive11Slot) == "1" ? 2u : 0xFFFFu); // slot 1: drive 2
        EXPECT_EQ(ld16(buf.data() + 8 + 34), 1u);
        EXPECT_EQ(ld16(buf.data() + 8 + 36), 0xFFFF);
        EXPECT_EQ(buf[8 + 38], 0xEE); // nothing past the list
        exitLib();
    }
}

// An enclosure's processor that does not answer its INQUIRY is left out of
// the drive list but stays its enclosure's: both lists hold that enclosure
// with the INQUIRY's status (the extended one without slots, which it could
// not read), its pages and a drive's locate fail with it, and nothing but the
// INQUIRY is sent to it.
TEST_F(IrEncl, AProcessorThatDoesNotAnswerIsSentNothing) {
    Scenario s;
    s.ses += R"(, "inquiryFails": true)";
    start(s);
    const size_t before = journal().size();
    TZ_ENCL_LIST list;
    std::memset(&list, 0xEE, sizeof list);
    ASSERT_EQ(ctrl(ZV_GET_ENCL_LIST, &list, sizeof list), 0u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.encl[0].deviceId, kSep);
    EXPECT_EQ(list.encl[0].index, 1u);
    EXPECT_EQ(list.encl[0].type, 2u);         // SES-managed, as its enclosure page gives it
    EXPECT_EQ(list.encl[0].enclPosition, 3u); // the page's level
    const U32 unanswered = list.pad;
    EXPECT_NE(unanswered, 0u);
    std::vector<U8> buf(256, 0xEE);
    ASSERT_EQ(ctrl(ZV_GET_ENCL_LIST, buf.data(), static_cast<U32>(buf.size()), 1), 0u);
    EXPECT_EQ(ld32(buf.data()), 8u + 32);
    EXPECT_EQ(ld32(buf.data() + 4), 1u);
    TZ_ENCL_INFO_EXT e;
    std::memcpy(&e, buf.data() + 8, sizeof e);
    EXPECT_EQ(e.deviceId, kSep);
    EXPECT_EQ(e.sizeOfThisEnclInfo, 32u);
    EXPECT_EQ(e.slotCount, 0u);
    EXPECT_EQ(ld32(e.reserved), unanswered);
    std::vector<U8> config(2048, 0);
    U32 size = 2048;
    EXPECT_EQ(encl(ZV_GET_ENCL_CONFIG, kSep, config.data(), size), unanswered);
    ZV_LIB_CMD_PARAM_T locate;
    std::memset(&locate, 0, sizeof locate);
    locate.cmdType = ZV_PD_CMD_TYPE;
    locate.cmd = ZV_START_LOCATE_PD;
    locate.ctrlId = kCtrl;
    locate.pdRef.deviceId = kDrive;
    EXPECT_EQ(ProcessLibCommandIR3(&locate), unanswered);
    const std::vector<std::string> after = journal();
    for (size_t i = before; i < after.size(); ++i) {
        EXPECT_EQ(after[i].find("fn=0x18"), std::string::npos) << after[i];
        EXPECT_EQ(after[i].find("ses="), std::string::npos) << after[i];
    }
}

TEST_F(IrEncl, ExtendedListWithoutEnclosures) {
    ini("DEBUGLEVEL=1\n");
    scenario(instances({irIoc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    std::vector<U8> buf(64, 0xEE);
    ASSERT_EQ(ctrl(ZV_GET_ENCL_LIST, buf.data(), 40, 1), 0u);
    EXPECT_EQ(ld32(buf.data()), 40u);
    EXPECT_EQ(ld32(buf.data() + 4), 0u);
    EXPECT_EQ(buf[39], 0u);
    EXPECT_EQ(buf[40], 0xEE);
}

// A secondary subenclosure (its descriptor after the primary's, its types
// after the primary's headers, its elements after the primary's) changes no
// answer about the primary: the configuration record holds the same
// descriptor and headers, and the status, lists, thresholds and power-off
// find the same elements.
TEST_F(IrEncl, SecondarySubenclosureLeavesTheAnswersAsWithNone) {
    struct Answers {
        U32 st[7];
        std::vector<U8> config, status, statusEx, list, listExt;
        std::string thresholds, powerOff;
    };
    auto ask = [&](const std::string &secondary) {
        Scenario s;
        s.ses.insert(s.ses.rfind('}'), secondary);
        start(s);
        Answers a;
        a.config.assign(2048, 0xEE);
        a.status.assign(2048, 0xEE);
        a.statusEx.assign(4096, 0xEE);
        a.list.assign(sizeof(TZ_ENCL_LIST), 0xEE);
        a.listExt.assign(256, 0xEE);
        U32 n = 2048;
        a.st[0] = encl(ZV_GET_ENCL_CONFIG, kSep, a.config.data(), n);
        n = 2048;
        a.st[1] = encl(ZV_GET_ENCL_STATUS, kSep, a.status.data(), n);
        n = 4096;
        a.st[2] = encl(ZV_GET_ENCL_STATUS_EX, kSep, a.statusEx.data(), n);
        a.st[3] = ctrl(ZV_GET_ENCL_LIST, a.list.data(), static_cast<U32>(a.list.size()));
        a.st[4] = ctrl(ZV_GET_ENCL_LIST, a.listExt.data(), static_cast<U32>(a.listExt.size()), 1);
        std::remove(root.at("/esxisim/journal.log").c_str());
        U8 data[32] = {65, 8};
        n = sizeof data;
        a.st[5] = encl(ZV_SET_ENCL_ELEMENT, kSep, data, n, 4);
        a.thresholds = sentData();
        std::remove(root.at("/esxisim/journal.log").c_str());
        n = 0;
        a.st[6] = encl(ZV_SHUTDOWN_ENCL, kSep, nullptr, n);
        a.powerOff = sentData();
        exitLib();
        return a;
    };
    const Answers none = ask("");
    for (U32 st : none.st)
        EXPECT_EQ(st, 0u);
    const char *const secondaries[] = {
        R"(, "secondary": [{"elements": [[2, 1], [4, 2], [3, 1]]}])",
        R"(, "secondary": [{"elements": [[23, 2]]}])",
        R"(, "secondary": 1)",
    };
    for (const char *secondary : secondaries) {
        SCOPED_TRACE(secondary);
        const Answers a = ask(secondary);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a.st[i], 0u) << i;
        // The record's size and the page head (secondary count, length) follow the page.
        std::vector<U8> config = a.config;
        std::copy(none.config.begin(), none.config.begin() + 4, config.begin());
        std::copy(none.config.begin() + 17, none.config.begin() + 20, config.begin() + 17);
        EXPECT_EQ(config[17], 0u);
        EXPECT_EQ(a.config[17], 1u);
        EXPECT_TRUE(config == none.config);
        EXPECT_TRUE(a.status == none.status);
        EXPECT_TRUE(a.statusEx == none.statusEx);
        EXPECT_TRUE(a.list == none.list);
        EXPECT_TRUE(a.listExt == none.listExt);
        // The sensors' overall element (page offset 52) and the supplies'
        // (page offset 28) in the pages sent, the secondary's elements after them.
        auto part = [](const std::string &data, size_t at, size_t n) {
            return data.size() >= at + n ? data.substr(at, n) : std::string("<short>");
        };
        EXPECT_EQ(part(a.thresholds, 104, 8), "46410805");
        EXPECT_EQ(part(a.thresholds, 8, 96), part(none.thresholds, 8, 96));
        EXPECT_EQ(part(a.powerOff, 56, 8), "80000000");
        EXPECT_GE(a.powerOff.size(), 168u);
        EXPECT_EQ(a.powerOff.find_first_not_of('0', 64), std::string::npos);
    }
}

TEST_F(IrEncl, ControllerAndSystemHealth) {
    start();
    std::vector<U8> h(2070, 0xEE);
    EXPECT_EQ(ctrl(ZV_GET_CTRL_HEALTH, h.data(), 2069), 0x800Cu);
    ASSERT_EQ(ctrl(ZV_GET_CTRL_HEALTH, h.data(), 2070), 0u);
    EXPECT_EQ(ld16(h.data() + 8), 3u);  // three disks, none offline
    EXPECT_EQ(ld16(h.data() + 14), 1u); // one enclosure
    // Counter blocks of the enclosure: supplies, fans, sensors, SIMs (codes 1 to 7).
    const U8 *b = h.data() + 16;
    EXPECT_EQ(ld16(b + 0), 1u);      // supply OK
    EXPECT_EQ(ld16(b + 2), 1u);      // supply critical
    EXPECT_EQ(ld16(b + 16 + 0), 1u); // fan OK
    EXPECT_EQ(ld16(b + 16 + 4), 1u); // fan noncritical
    EXPECT_EQ(ld16(b + 32 + 0), 1u); // sensor OK
    EXPECT_EQ(ld16(b + 48 + 0), 1u); // SIM OK
    EXPECT_EQ(ld16(b + 64), 0u);     // no second enclosure

    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_GET_SYSTEM_HEALTH;
    std::vector<U8> all(4 + 64 * 2070, 0xEE);
    req.pData = all.data();
    req.dataSize = static_cast<U32>(all.size()) - 1;
    EXPECT_EQ(ProcessLibCommandIR3(&req), 0x800Cu);
    req.dataSize = static_cast<U32>(all.size());
    ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
    EXPECT_EQ(ld32(all.data()), 1u);
    EXPECT_EQ(std::memcmp(all.data() + 4, h.data(), 2070), 0);
    EXPECT_EQ(all[4 + 2070], 0u);
}

} // namespace
} // namespace irlib
