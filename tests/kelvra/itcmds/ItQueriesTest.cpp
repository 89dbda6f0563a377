// Enclosure and controller queries and the certificate-slot commands of the
// IT request helpers, in process through the real IT library against the
// simulated driver.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Controller.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "ControllerId.h"
#include "GlobalOutput.h"
#include "FailedReads.h"
#include "ITSwCtAlCp.h"
#include "ITUtils.h"
#include "MWCliRootCp.h"
#include "ItCmdRoot.h"
#include "LibRequestCache.h"

extern "C" int esxisim_set_present(uint32_t instance, uint16_t handle, int present);

namespace itcmds {
namespace {

using namespace ITUtils;

const U32 kId = 0x05000000;

// Devices in slots 0, 1, ... (handles 9, 10, ...) of one enclosure, with the
// members given.
std::string devices(const std::vector<std::string> &members) {
    std::string s = R"(, "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12}],)"
                    R"( "devices": [)";
    for (size_t i = 0; i < members.size(); ++i)
        s += std::string(i ? ", " : "") + R"({"handle": )" + std::to_string(9 + i) + R"(, "sas": "0x50000000000000)" +
             std::to_string(10 + i) + R"(", "enclosure": 1, "slot": )" + std::to_string(i) +
             (members[i].empty() ? "" : ", " + members[i]) + "}";
    return s + "]";
}

class ItQueries : public itlib::ItRoot {
protected:
    void TearDown() override {
        ItRoot::TearDown();
        // The helpers open the library for the root of the test that asks
        // first: the next test's helpers open it again for their own root.
        ParvelItDp::releaseInstances();
    }
    void start(const std::string &members, const std::string &pages = "") {
        scenario(itlib::instances({itlib::ioc(0, itPages(pages) + members)}));
        inited_ = true; // closed at the end
        // The library knows the devices once it has listed them.
        std::vector<U8> list;
        U32 count = 0;
        ASSERT_EQ(readPdList(15, kId, list, count), 0);
        for (const TZ_PD_ADDRESS &a : pdListEntries(list))
            ids[static_cast<unsigned>(a.sasAddr[0] - 0x5000000000000010ULL)] = static_cast<U8>(a.deviceId);
    }
    // Device id by place in devices().
    std::map<unsigned, U8> ids;
};

// A supported-pages list of all 256 codes, 0x80 among the first: its page
// length needs both bytes.
std::string allPageCodes() {
    std::string s = "0, 128, 131";
    for (int c = 1; c < 256; ++c)
        if (c != 128 && c != 131)
            s += ", " + std::to_string(c);
    return s;
}

TEST_F(ItQueries, EnclosureSerialNumber) {
    start(devices({R"("vpdPages": [0, 128, 131], "unitSerial": "ENCL-SN-0042")",
                   R"("vpdPages": [0, 131], "unitSerial": "ENCL-SN-0042")", R"("vpdPages": [], "unitSerial": "X")",
                   R"("vpdPages": [128], "unitSerial": ")" + std::string(250, 'S') + "\"", "",
                   R"("vpdPages": [)" + allPageCodes() + R"(], "unitSerial": "ENCL-SN-0256")"}));
    const struct {
        const char *what;
        U8 device;
        int status;
        std::string serial;
        size_t serialReads;
    } cases[] = {
        {"listed", 0, 0, "ENCL-SN-0042", 1},
        // Not listed: no second request.
        {"not listed", 1, -1, "", 0},
        // Nothing within the page length.
        {"empty list", 2, -1, "", 0},
        // Cut to what 252 bytes leave after the page header.
        {"long", 3, 0, std::string(248, 'S'), 1},
        {"256 pages listed", 5, 0, "ENCL-SN-0256", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U8> serial(300, 0);
        EXPECT_EQ(getEnclSerialNum(kId, 15, ids.at(c.device), reinterpret_cast<char *>(serial.data())), c.status);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(serial.data())), c.serial);
        char handle[16];
        std::snprintf(handle, sizeof handle, "dev=0x%x", 9 + c.device);
        EXPECT_EQ(count({handle, "cdb=12018000fc00", "len=256"}), c.serialReads);
        EXPECT_EQ(count({handle, "cdb=120100002000"}), 1u);
    }
    // A device that lists no pages answers CHECK CONDITION: a failure, nothing copied.
    std::vector<U8> serial(256, 0);
    EXPECT_NE(getEnclSerialNum(kId, 15, ids.at(4), reinterpret_cast<char *>(serial.data())), 0);
    EXPECT_EQ(serial[0], 0);
}

TEST_F(ItQueries, ExpanderPsocVersion) {
    start(devices({"", R"("psocVersion": "0102030405060708090a0b0c0d0e0f10")"}));
    std::vector<U8> version(16, 0xEE);
    EXPECT_EQ(getExpanderPsocVersion(kId, 15, ids.at(1), version.data()), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(version[i], i + 1);
    EXPECT_EQ(count({"cdb=3c0105000000"}), 1u);
    // A device without the buffer fails and leaves the caller's bytes zeroed;
    // an unknown device id is the library's refusal.
    version.assign(16, 0xEE);
    EXPECT_NE(getExpanderPsocVersion(kId, 15, ids.at(0), version.data()), 0);
    EXPECT_EQ(version, std::vector<U8>(16, 0));
    EXPECT_EQ(getExpanderPsocVersion(kId, 15, 200, version.data()), 0x820C);
}

// The enclosure section of show all over two enclosures with a processor
// each (handles 20 and 22; the second enclosure, handle 3, holds one drive):
// an enclosure whose SES pages cannot be read has no row and the section
// answers with its status; one whose processor's own information cannot be
// read keeps its row, its processor's texts "-", and the section answers 0.
TEST_F(ItQueries, EnclosureSectionOfShowAll) {
    const std::string topology =
        R"(, "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20},
                          {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 1, "slots": 4, "sep": 22}],
           "devices": [{"handle": 9, "sas": "0x5000000000000010", "enclosure": 1, "slot": 0},
                       {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385,
                        "type": 13, "product": "FIRST BACKPLANE", "ses": {"elements": [[23, 12], [2, 2]]}},
                       {"handle": 21, "sas": "0x5000000000000011", "enclosure": 3, "slot": 0},
                       {"handle": 22, "sas": "0x500A0B0C0D0E2F3E", "enclosure": 3, "slot": 4, "deviceInfo": 16385,
                        "type": 13, "product": "SECOND BACKPLANE", "ses": {"elements": [[23, 4], [2, 1]]}}])";
    const struct {
        const char *what;
        const char *faults;
        bool failed;        // the section answers a failure
        const char *second; // the second enclosure's product id, nullptr: no row
    } cases[] = {
        {"clean", "", false, "SECOND BACKPLANE"},
        {"the second processor's SES pages",
         R"(, "faults": [{"function": 0, "device": 22, "cdb": 28, "iocStatus": 4}])", true, nullptr},
        {"the second processor's device page by handle",
         R"(, "faults": [{"function": 4, "pageType": 18, "address": 536870934, "iocStatus": 4}])", false, "-"},
    };
    gConstructor();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The helpers open the library over this scenario.
        std::remove(root.at("/esxisim/state.json").c_str());
        scenario(itlib::instances({itlib::ioc(0, itPages() + topology + c.faults)}));
        inited_ = true;
        LibRequestCache run;
        const FailedReads::Open answer;
        ITSwCtAlCp cp(15);
        json::Object response;
        const int st = cp.getEnclList(15, kId, response);
        EXPECT_EQ(st != 0, c.failed) << st;
        std::vector<std::string> products;
        if (response.Find("Enclosure Information") != response.End()) {
            const json::Array &rows = response["Enclosure Information"];
            for (json::Array::const_iterator it = rows.Begin(); it != rows.End(); ++it) {
                const json::Object &row = *it;
                products.push_back(static_cast<const json::String &>(row["ProdID"]).Value());
                if (products.back() == "-") {
                    EXPECT_EQ(static_cast<const json::String &>(row["VendorSpecific"]).Value(), "-");
                    EXPECT_EQ(static_cast<const json::Number &>(row["Slots"]).Value(), 4);
                    EXPECT_EQ(static_cast<const json::Number &>(row["PD"]).Value(), 1);
                }
            }
        }
        std::vector<std::string> expected = {"FIRST BACKPLANE"};
        if (c.second)
            expected.push_back(c.second);
        EXPECT_EQ(products, expected);
        failedReads().clear();
        g__arrStat->Clear();
        g__objObj->Clear();
        exitLib();
        inited_ = false;
        ParvelItDp::releaseInstances();
    }
}

// A controller object over the IT controller's id.
class ItController : public Controller {
public:
    explicit ItController(ControllerId *id) : Controller(id) {}
    std::string &toString() override { return text_; }
    U8 getStartDisplayId() override { return 0; }
    std::string getOemName() override { return ""; }

private:
    std::string text_;
};

// The debug lines of the enclosure queries (at level 4) and of the
// world-wide name (at level 3, its exit line also after a failed page read).
TEST_F(ItQueries, QueryDebugLinesAndTheirLevels) {
    start(devices({R"("vpdPages": [0, 128], "unitSerial": "SN-1", "psocVersion": "0102030405060708090a0b0c0d0e0f10")",
                   R"("vpdPages": [0, 131])"}));
    ZvItCtrlId it(kId, 0, 0, 0, 0, 0, 1);
    it.setControllerType(15);
    ItController controller(&it);
    const std::string e0 = std::to_string(ids.at(0)), e1 = std::to_string(ids.at(1));
    const std::vector<std::string> level4 = {
        "Enter ITUtils::getExpanderPsocVersion  Expander Id=" + e0 + " ",
        "Exit ITUtils::getExpanderPsocVersion  retCode = 0",
        "Enter ITUtils::getEnclSerialNum  Expander Id=" + e0 + " ",
        "ITUtils::getEnclSerialNum  isDrivePageSupported retCode = 0",
        "ITUtils::getEnclSerialNum  pageSupported= 1",
        "Exit ITUtils::getEnclSerialNum\tunitSerialNum retCode = 0",
        "Enter ITUtils::getEnclSerialNum  Expander Id=" + e1 + " ",
        "ITUtils::getEnclSerialNum  isDrivePageSupported retCode = 0",
        "ITUtils::getEnclSerialNum  pageSupported= 0",
    };
    const std::vector<std::string> level3 = {"Entering ITUtils::getWWN", "Exiting ITUtils::getWWN"};
    for (int level : {4, 3}) {
        SCOPED_TRACE(level);
        root.writeFile("/work/kelvraconf.ini", "DEBUGLEVEL=" + std::to_string(level) + "\n");
        root.writeFile("/work/kelvra.log", "");
        DebugFileLogger::getInstance();
        std::vector<U8> buffer(300, 0);
        EXPECT_EQ(getExpanderPsocVersion(kId, 15, ids.at(0), buffer.data()), 0);
        EXPECT_EQ(getEnclSerialNum(kId, 15, ids.at(0), reinterpret_cast<char *>(buffer.data())), 0);
        EXPECT_EQ(getEnclSerialNum(kId, 15, ids.at(1), reinterpret_cast<char *>(buffer.data())), -1);
        // A device the library does not know: its page read fails.
        TZ_PD_INFO pd;
        std::memset(&pd, 0, sizeof pd);
        pd.ref.deviceId = 200;
        pd.interfaceType = 2;
        EXPECT_EQ(getWWN(&controller, pd, buffer.data(), 0), 0x820C);
        DebugFileLogger::destroyInstance();
        const std::string log = root.readFile("/work/kelvra.log");
        std::vector<std::string> got;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos)
                end = log.size();
            const std::string line = log.substr(at, end - at);
            const size_t text = line.find(" : ");
            const std::string body = text == std::string::npos ? line : line.substr(text + 3);
            if (body.find("getExpanderPsocVersion") != std::string::npos ||
                body.find("getEnclSerialNum") != std::string::npos || body.find("getWWN") != std::string::npos)
                got.push_back(body);
            at = end + 1;
        }
        std::vector<std::string> want = level3;
        if (level == 4)
            want.insert(want.begin(), level4.begin(), level4.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(ItQueries, PhyCountFromManufacturingPage5) {
    start(devices({""}));
    ZvItCtrlId it(kId, 0, 0, 0, 0, 0, 1);
    it.setControllerType(15);
    U8 phys = 0;
    EXPECT_EQ(retreiveNumPhys(&it, &phys), 0);
    EXPECT_EQ(phys, 8);
    // The non-volatile copy is read after the header.
    EXPECT_GE(count({"action=0", "page=0x09.5"}), 1u);
    EXPECT_GE(count({"action=6", "page=0x09.5"}), 1u);
    // A controller the library does not know, and no id object: -1.
    ZvItCtrlId other(0x05000007, 0, 0, 0, 0, 0, 2);
    other.setControllerType(15);
    phys = 99;
    EXPECT_EQ(retreiveNumPhys(&other, &phys), -1);
    EXPECT_EQ(phys, 99);
    EXPECT_EQ(retreiveNumPhys(nullptr, &phys), -1);
}

// The uncached drive-information request and its two printed refusals.
TEST_F(ItQueries, DriveInformationAskedAnew) {
    start(devices({""}));
    TZ_PD_INFO info;
    std::memset(&info, 0xEE, sizeof info);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FirePDInfo(15, &info, ids.at(0), kId), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(info.ref.deviceId, ids.at(0));
    // An unknown device: the library's own status, nothing printed, the
    // record zeroed.
    std::memset(&info, 0xEE, sizeof info);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FirePDInfo(15, &info, 200, kId), 0x820C);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(info.ref.deviceId, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FirePDInfo(15, &info, ids.at(0), 0x05000007), 0x800A);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid controller ID\n");
    EXPECT_EQ(GetDeviceIdFromSlot(kId, 0), -1);
}

// The drive list: the header and every entry on success; a failed read leaves
// the caller's record as it was.
TEST_F(ItQueries, DriveList) {
    start(devices({""}));
    std::vector<U8> list(16, 0xEE);
    ASSERT_EQ(GetPdList(15, kId, list), 0);
    const std::vector<TZ_PD_ADDRESS> entries = pdListEntries(list);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].sasAddr[0], 0x5000000000000010ULL);
    list.assign(16, 0xEE);
    EXPECT_EQ(GetPdList(15, 0x05000007, list), 0x800A);
    EXPECT_EQ(list, std::vector<U8>(16, 0xEE));
}

// The properties copy and the drive-information list last one command run:
// asked once in a run, asked again after a change and in the next run.
TEST_F(ItQueries, HeldForOneRun) {
    start(devices({""}));
    TZ_CTRL_PROP prop;
    const size_t before = count({"page=0x00.11"});
    auto propertyReads = [&] { return count({"page=0x00.11"}) - before; };
    {
        LibRequestCache run;
        ASSERT_EQ(getZvCtrlProp(15, kId, &prop), 0);
        ASSERT_EQ(getZvCtrlProp(15, kId, &prop), 0);
        EXPECT_EQ(propertyReads(), 1u);
        // A page write changes the controller.
        int maxSize = 0, minSize = 0, decSize = 0;
        ASSERT_EQ(getHTBInfo(15, kId, &maxSize, &minSize, &decSize), 0);
        ASSERT_EQ(SetHTBInfo(15, kId, maxSize, minSize, decSize), 0);
        ASSERT_EQ(getZvCtrlProp(15, kId, &prop), 0);
        EXPECT_EQ(propertyReads(), 2u);
    }
    {
        LibRequestCache run;
        ASSERT_EQ(getZvCtrlProp(15, kId, &prop), 0);
        EXPECT_EQ(propertyReads(), 3u);
    }

    TZ_PD_INFO pd;
    {
        LibRequestCache run;
        ASSERT_EQ(getPdInfo(15, kId, ids.at(0), &pd, false), 0);
        ASSERT_EQ(pd.ref.deviceId, ids.at(0));
    }
    // The next run's list is empty: a device the library no longer knows is
    // its refusal, not the record of the run before.
    ASSERT_EQ(esxisim_set_present(0, 9, 0), 0);
    {
        LibRequestCache run;
        EXPECT_EQ(getPdInfo(15, kId, ids.at(0), &pd, false), 0x820C);
    }
}

// Device ids are each controller's own: a run asks each controller for its
// own drive.
TEST_F(ItQueries, DriveInformationOfEachController) {
    std::string other = devices({""});
    const std::string sas = "0x50000000000000";
    other.replace(other.find(sas), sas.size(), "0x60000000000000");
    scenario(itlib::instances({itlib::ioc(0, itPages() + devices({""})), itlib::ioc(1, itPages() + other)}));
    inited_ = true;
    LibRequestCache run;
    std::vector<U8> list;
    U32 count = 0;
    ASSERT_EQ(readPdList(15, kId + 1, list, count), 0);
    ASSERT_EQ(readPdList(15, kId, list, count), 0);
    ASSERT_GE(count, 1u);
    const U16 dev = pdListEntries(list)[0].deviceId;
    TZ_PD_INFO first, second;
    ASSERT_EQ(getPdInfo(15, kId, dev, &first, false), 0);
    ASSERT_EQ(getPdInfo(15, kId + 1, dev, &second, false), 0);
    EXPECT_EQ(first.pathInfo.sasAddr[0], 0x5000000000000010ULL);
    EXPECT_EQ(second.pathInfo.sasAddr[0], 0x6000000000000010ULL);
}

struct ErrorProbe : MWCliRootCp {
    std::string text() const { return errorDesc; }
};

TEST(ItErrorResponse, StatusTexts) {
    const struct {
        U32 status;
        const char *text;
    } cases[] = {
        {0x8019, "Invalid input parameter"},
        {0x800A, "Command Failed. error 0x800a"},
        {0x820C, "Command Failed. error 0x820c"},
        {1, "Command Failed. error 0x1"},
    };
    gConstructor();
    for (const auto &c : cases) {
        ErrorProbe cp;
        EXPECT_EQ(SetErrorResponse(&cp, c.status), c.status);
        EXPECT_EQ(MWCliRootCp::errorCode, static_cast<int>(c.status));
        EXPECT_EQ(cp.text(), c.text);
    }
    MWCliRootCp::errorCode = 0;
}

TEST_F(ItQueries, SecurityPageOfOneSlot) {
    start(devices({""}), R"({"ext": 31, "number": 0, "address": "0x10000103", "length": 4264,)"
                         R"( "set": [[8, 1, 1], [9, 1, 3], [10, 2, 77]]})");
    std::vector<U8> page(SECURITY0_SIZE, 0xEE);
    // Only the slot's own address answers.
    EXPECT_NE(getSecurityPage0(15, kId, 0, 0, page.data()), 0);
    EXPECT_EQ(page[0], 0xEE);
    ASSERT_EQ(getSecurityPage0(15, kId, 1, 3, page.data()), 0);
    EXPECT_EQ(page[8], 1);
    EXPECT_EQ(page[9], 3);
    EXPECT_EQ(page[10], 77);
    EXPECT_EQ(count({"action=6", "page=0x1f.0", "addr=0x10000103"}), 1u);
}

TEST_F(ItQueries, CertificateSlotCommands) {
    start(devices({""}) + R"(, "facts": {"msgVersion": "0x0206"}, "csrLength": 300)");
    TZ_CTRL_PSEC_CSR_REQ_RES csr;
    std::memset(&csr, 0, sizeof csr);
    csr.slotGroup = 1;
    csr.slot = 2;
    U8 *raw = reinterpret_cast<U8 *>(&csr);
    raw[8] = 0x10;  // asymmetric algorithm
    raw[12] = 0x02; // hash algorithm
    raw[16] = 5;    // subject name length
    std::memcpy(raw + 24, "CN=x1", 5);
    ASSERT_EQ(exportCSR(15, kId, csr), 0);
    EXPECT_EQ(raw[280] | raw[281] << 8, 300);
    EXPECT_EQ(raw[288], '0');
    EXPECT_EQ(count({"psec=1", "group=1", "slot=2", "w16=0x10", "out=5"}), 1u);

    TZ_CTRL_PSEC_CER_CHAIN_REQ chain;
    std::memset(&chain, 0x5A, sizeof chain);
    chain.slotGroup = 0;
    chain.slot = 4;
    chain.sealed = 1;
    chain.reserved = 0;
    ASSERT_EQ(importCSR(15, kId, chain), 0);
    EXPECT_EQ(count({"psec=2", "slot=4", "w16=0x1", "out=4096"}), 1u);

    TZ_CTRL_PSEC_SLOT_MGMT_REQ slot;
    std::memset(&slot, 0, sizeof slot);
    slot.slot = 3;
    slot.action = 1;
    ASSERT_EQ(setInvalidateSlot(15, kId, slot), 0);
    EXPECT_EQ(count({"psec=3", "slot=3", "out=0"}), 1u);
    // Not written by any of them: configuration pages.
    EXPECT_EQ(count({"action=4"}), 0u);
}

} // namespace
} // namespace itcmds
