// PHY commands of IT and IR controllers over SAS IO Unit, SAS PHY, SAS
// device and PCIe link pages.
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// Eight PHYs (Manufacturing page 5). SAS IO Unit page 0: PHY 0 at 12 Gb/s,
// PHY 1 at 3 Gb/s, PHY 2 disabled, PHY 3 at the 22.5 Gb/s rate. Page 1: PHY 1
// disabled with another flag bit set. The controller's own devices on PHYs
// 0-7 have handles 1-8; a SAS disk hangs on PHY 0 and a SATA drive with
// blocked access on PHY 1.
std::string phyPages(const std::string &more = "") {
    // Page 0 has 20 bytes for each PHY from byte 16, with flags at 18 + 20 x PHY and the rate at
    // 19 + 20 x PHY: 58 is the disabled flag of PHY 2 and 79 the rate of PHY 3. The length is 16 +
    // 8 x 20 = 176. In page 1 the flags are at 22 + 12 x PHY, so 34 belongs to PHY 1 and 46 to PHY
    // 2.
    std::string s = R"({"ext": 16, "number": 0, "length": 176,
       "set": [[12, 1, 8], [19, 1, "0xBB"], [39, 1, "0x99"], [58, 1, 8], [59, 1, "0x11"], [79, 1, "0xCC"]]},
      {"ext": 16, "number": 1, "length": 116, "set": [[16, 1, 8], [34, 1, "0x09"], [46, 1, "0x02"]]})";
    // The comma is added only with further pages, since a trailing one would spoil the JSON list.
    if (!more.empty())
        s += ",\n" + more;
    return itPages(s);
}

// Returns text that begins with a comma and closes its own array, so it has to follow phyPages()
// and can itself be followed by another member such as "faults".
std::string phyDevices(const std::string &more = "") {
    std::string s = R"(,
      "devices": [)";
    // Handle h gets an address ending in h - 1, its PHY number: handle 1 is ...3450 for PHY 0. The
    // expected rows build the HBA address the same way. Each entry ends in a comma because the two
    // drives always follow.
    for (int h = 1; h <= 8; ++h)
        s += R"({"handle": )" + std::to_string(h) + R"(, "sas": "0x5ABCDEF00012345)" + std::to_string(h - 1) + R"("},)";
    s += R"(
        {"handle": 9, "sas": "0x5000C50000000009", "phy": 0, "parent": 0, "attachedPhy": 3, "port": 2,
         "deviceInfo": "0x1C01"},
        {"handle": 10, "sas": "0x5000C5000000000A", "phy": 1, "parent": 0, "attachedPhy": 0, "port": 1,
         "deviceInfo": "0x0881", "access": 4})";
    if (!more.empty())
        s += ",\n" + more;
    return s + "]";
}

// Fixture with a default controller already staged. Tests that need faults or more pages stage
// another; those that count requests or read the stored page in a loop use fresh() for each case.
class ItPhy : public ItCmdRoot {
protected:
    void SetUp() override {
        ItCmdRoot::SetUp();
        controller(phyPages() + phyDevices());
    }
    // Works on a copy of the arguments, as "J" is appended to get JSON. The output is compacted,
    // so expected texts have no spaces. The exit code may be left out.
    std::string json(const std::vector<std::string> &args, int *exitCode = nullptr) {
        std::vector<std::string> a = args;
        a.push_back("J");
        testsupport::RunResult r = kelvra(a);
        if (exitCode)
            *exitCode = r.exitCode;
        return compactJson(r.out);
    }
    // A new controller: the scenario given, no kept pages, an empty journal.
    void fresh(const std::string &members) {
        // Without this a page written in one case would be the starting point of the next, and its
        // requests would be added to the next case's counts.
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        controller(members);
    }
};

// What the SAS disk on PHY 0 must look like. Its handle 9 is printed as four hex digits, and its
// deviceInfo 0x1C01 shows as SSPT, DIRAD and DTYPE set.
const char *const kPhy0Row = R"({"PhyNo":0,"SASLinkSpeed":"12.0Gbps","HBASASADDR":"5ABCDEF000123450","Enbl":"Y",)"
                             R"("APhy":"3","AhDH":"0009","AhDevAddr":"5000C50000000009","Port":"2","Vendor":"Parvel",)"
                             R"("SMPT":"0","SMPI":"0","STPT":"0","STPI":"0","SSPT":"1","SSPI":"0","SEPDI":"0",)"
                             R"("ATAPT":"0","DIRAD":"1","SATAH":"0","SATAE":"0","DTYPE":"1","ABS":"N"})";

// The current copy of SAS IO Unit page 1 the stand-in keeps after a write.
std::vector<int> storedPage1(const testsupport::TempRoot &root) {
    // Finds the page by its key in the saved state and turns the hex text after it into bytes.
    // With no such key the result is empty, which callers must check before they index it.
    const std::string state = root.readFile("/esxisim/state.json");
    std::vector<int> bytes;
    const std::string key = "\"0:15.16.1.0:current\":\"";
    size_t p = state.find(key);
    if (p == std::string::npos)
        return bytes;
    p += key.size();
    // Takes two digits at a time and stops at the first character that isn't a hex digit, the
    // closing quote. The bound keeps substr from taking half a pair at the end of the text. The
    // cast is needed because isxdigit has undefined behaviour for a negative char.
    for (; p + 1 < state.size() && std::isxdigit(static_cast<unsigned char>(state[p])); p += 2)
        bytes.push_back(std::stoi(state.substr(p, 2), nullptr, 16));
    return bytes;
}

// The SATA drive's handle 10 prints as "000a", and its blocked access shows as ABS "Y" with no
// vendor. Enbl is "Y" although page 1 has this PHY disabled: the column follows page 0, just as
// PHY 2 shows "N" by its page 0 flag alone.
const char *const kPhy1Row = R"({"PhyNo":1,"SASLinkSpeed":"3.0Gbps","HBASASADDR":"5ABCDEF000123451","Enbl":"Y",)"
                             R"("APhy":"0","AhDH":"000a","AhDevAddr":"5000C5000000000A","Port":"1","Vendor":"-",)"
                             R"("SMPT":"0","SMPI":"0","STPT":"0","STPI":"0","SSPT":"0","SSPI":"0","SEPDI":"0",)"
                             R"("ATAPT":"0","DIRAD":"1","SATAH":"0","SATAE":"1","DTYPE":"1","ABS":"Y"})";

// Row of a PHY with nothing attached: speed, own address and enabled state are known, the other
// columns are dashes. The PHY number is also the last digit of the address, so it must be 0 to 7.
std::string dashRow(int phy, const char *speed, const char *enabled) {
    std::string s = R"({"PhyNo":)" + std::to_string(phy) + R"(,"SASLinkSpeed":")" + speed +
                    R"(","HBASASADDR":"5ABCDEF00012345)" + std::to_string(phy) + R"(","Enbl":")" + enabled + "\"";
    // The order matters, because the row is compared as text with the order in which the program
    // prints its columns.
    for (const char *k : {"APhy", "AhDH", "AhDevAddr", "Port", "Vendor", "SMPT", "SMPI", "STPT", "STPI", "SSPT", "SSPI",
                          "SEPDI", "ATAPT", "DIRAD", "SATAH", "SATAE", "DTYPE", "ABS"})
        s += std::string(",\"") + k + "\":\"-\"";
    return s + "}";
}

// Status entry for a PHY number past the controller's count, as show and compare report it; set,
// reset and the counter commands word theirs differently.
std::string invalidPhy(int phy) {
    return R"({"Phy":"/c1/p)" + std::to_string(phy) + R"(","Status":"Failure","ErrCd":255,"ErrMsg":"Invalidphy"})";
}

// Covers single PHYs, lists and the whole controller. A list keeps the order in which it was
// typed, so "1,0" shows PHY 1 first, and a bad number in a list fails the command without hiding
// the good rows.
TEST_F(ItPhy, Show) {
    std::string allRows =
        std::string(kPhy0Row) + "," + kPhy1Row + "," + dashRow(2, "Phydisabled", "N") + "," + dashRow(3, "N/A", "Y");
    // PHYs 4 to 7 have a rate byte of zero, which reads "Unknown" and differs from both the
    // disabled PHY and the rate without a name.
    for (int p = 4; p < 8; ++p)
        allRows += "," + dashRow(p, "Unknown", "Y");
    const struct {
        const char *path;
        bool ok;
        std::string rows;   // the rows under "Test Link State", "" for none
        std::string status; // a detailed-status entry, "" for none
    } cases[] = {
        {"/c1/p0", true, kPhy0Row, ""},
        {"/c1/p1", true, kPhy1Row, ""},
        // Nothing attached: the controller's own address and the IO unit's
        // flags and rate are still shown.
        {"/c1/p2", true, dashRow(2, "Phydisabled", "N"), ""},
        {"/c1/p3", true, dashRow(3, "N/A", "Y"), ""},
        {"/c1/p1,0", true, std::string(kPhy1Row) + "," + kPhy0Row, ""},
        {"/c1/p8", false, "", invalidPhy(8)},
        {"/c1/p0,8", false, kPhy0Row, invalidPhy(8)},
        {"/c1/pall", true, allRows, ""},
        {"/c1/p500", true, allRows, ""}, // the value of "all"
    };
    for (const auto &c : cases) {
        int rc = 0;
        const std::string out = json({c.path, "show"}, &rc);
        EXPECT_EQ(rc == 0, c.ok) << c.path << "\n" << out;
        EXPECT_NE(out.find(std::string(R"("Status":")") + (c.ok ? "Success" : "Failure")), std::string::npos)
            << c.path << "\n"
            << out;
        // With no valid PHY the section must be absent, not empty. Otherwise the text includes
        // both brackets, so an extra, absent or reordered row fails.
        if (c.rows.empty())
            EXPECT_EQ(out.find("TestLinkState"), std::string::npos) << c.path << "\n" << out;
        else
            EXPECT_NE(out.find(R"("TestLinkState":[)" + c.rows + "]"), std::string::npos) << c.path << "\n" << out;
        if (c.status.empty())
            EXPECT_EQ(out.find("DetailedStatus"), std::string::npos) << c.path << "\n" << out;
        else
            EXPECT_NE(out.find(R"("DetailedStatus":[)" + c.status + "]"), std::string::npos) << c.path << "\n" << out;
    }
    EXPECT_EQ(mutations(), 0u);
}

// Every PHY below the controller's count has SAS PHY page 0: without the
// controller's own device pages, the PHYs with nothing attached are shown
// with dashes and no HBA address, not failed.
TEST_F(ItPhy, AllPhysShownWithoutOwnDevicePages) {
    // Gives the same pages but leaves out handles 1 to 8 and the SATA drive, keeping just the disk
    // on PHY 0.
    fresh(phyPages() + R"(,
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "phy": 0, "parent": 0, "attachedPhy": 3, "port": 2,
         "deviceInfo": "0x1C01"}])");
    int rc = 0;
    const std::string out = json({"/c1/pall", "show"}, &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("DetailedStatus"), std::string::npos) << out;
    // Replaces 16 characters: the 15 searched for and the PHY digit after them. The row is taken
    // by value, so the shared constants stay as they are. A row without the address would make
    // replace throw, so it is meant for the rows built above.
    const auto noHba = [](std::string row) { return row.replace(row.find("5ABCDEF00012345"), 16, "-"); };
    // PHY 1 turns into a dash row because its drive is gone, yet it keeps 3.0Gbps: the speed comes
    // from the IO unit page and not from the device.
    std::string rows = noHba(kPhy0Row) + "," + noHba(dashRow(1, "3.0Gbps", "Y")) + "," +
                       noHba(dashRow(2, "Phydisabled", "N")) + "," + noHba(dashRow(3, "N/A", "Y"));
    for (int p = 4; p < 8; ++p)
        rows += "," + noHba(dashRow(p, "Unknown", "Y"));
    EXPECT_NE(out.find(R"("TestLinkState":[)" + rows + "]"), std::string::npos) << rows << "\n" << out;
}

// Uses the plain text output, since the legend is checked with its spaces and line breaks.
TEST_F(ItPhy, ShowLegendInText) {
    testsupport::RunResult r = kelvra({"/c1/p0", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("PhyNo-Phy Number|HBASASADDR-HBA SAS ADDRESS|Enbl-Enable|APhy-Attached Phy Identifier\n"
                         "AhDH-Attached Device Handle|AhDevAddr-Attached Enclosure Device Address\n"),
              std::string::npos)
        << r.out;
}

// Refused forms read no page.
TEST_F(ItPhy, RefusedForms) {
    const struct {
        std::vector<std::string> args;
        const char *description;
    } cases[] = {
        {{"/c1/p0", "show", "all"}, "Un-supported command"},
        {{"/c1/p0", "set", "linkspeed=6"}, "Un-supported command"},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
    }
    // Page 0x13.0 is SAS PHY page 0, extended type 19. The count covers both refused commands, so
    // neither may have started reading PHYs.
    EXPECT_EQ(count({"page=0x13.0"}), 0u);
}

// A failed read of either page that the whole listing depends on ends the command with one
// description, unlike a bad PHY number, which costs just its own entry.
TEST_F(ItPhy, PageFailuresStopTheCommand) {
    const struct {
        const char *fault;
        const char *description;
    } cases[] = {
        {R"({"callback": 27, "function": 4, "pageType": 16, "pageNumber": 0, "iocStatus": 34})",
         "Unable to retrieve SASIOUnitPage0 information"},
        {R"({"callback": 27, "function": 4, "pageType": 9, "pageNumber": 5, "action": 6, "iocStatus": 34})",
         "Unable to retrieve man page information"},
    };
    for (const auto &c : cases) {
        // The fault list follows the devices as a further member. Staging again is enough here,
        // because the case looks at the output and not at the journal.
        controller(phyPages() + phyDevices() + R"(, "faults": [)" + c.fault + "]");
        testsupport::RunResult r = kelvra({"/c1/pall", "show"});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        // The table must not be begun: not even its heading may appear.
        EXPECT_EQ(r.out.find("PhyNo"), std::string::npos) << r.out;
    }
}

// Changes bit 0x08 of a PHY's flags and keeps the others. PHY 1 goes from 0x09 to 0x01 when
// switched on; PHY 2 goes from 0x02 to 0x0A when switched off. The state word is accepted in mixed
// case and reported in capitals.
TEST_F(ItPhy, SetState) {
    // Entries of SAS IO Unit page 1 hold their PHY flags at 22 + 12 x PHY.
    const struct {
        const char *path;
        const char *state;
        std::string shown;
        // Also lists bytes of PHYs that were not named, to show that they stay: switching PHY 0
        // off leaves 0x09 at byte 34. Byte 106 is 22 + 12 x 7, the last PHY.
        std::vector<std::pair<int, int>> flags; // page byte, value after the write
    } cases[] = {
        {"/c1/p1",
         "On",
         R"("PhyInfo":[{"PhyNo":1,"Operation":"ON","Description":"Success"}])",
         {{34, 0x01}, {46, 0x02}}},
        {"/c1/p0",
         "off",
         R"("PhyInfo":[{"PhyNo":0,"Operation":"OFF","Description":"Success"}])",
         {{22, 0x08}, {34, 0x09}}},
        {"/c1/p2", "OFF", R"("PhyInfo":[{"PhyNo":2,"Operation":"OFF","Description":"Success"}])", {{46, 0x0A}}},
        {"/c1/pall",
         "on",
         R"("PhyInfo":[{"Phy":"/c1/pall","Status":"Success","ErrCd":0,"ErrMsg":"-"}])",
         {{22, 0x00}, {34, 0x01}, {46, 0x02}, {106, 0x00}}},
    };
    for (const auto &c : cases) {
        // Each case must start from the given page 1. Otherwise the state kept from the case
        // before would change the expected flags and the single write counted below.
        fresh(phyPages() + phyDevices());
        int rc = 0;
        const std::string out = json({c.path, "set", std::string("state=") + c.state}, &rc);
        EXPECT_EQ(rc, 0) << c.path << "\n" << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.path << "\n" << out;
        EXPECT_NE(out.find(R"("Description":"SetPhystate")"), std::string::npos) << c.path << "\n" << out;
        // One write even for all eight PHYs: the changes are gathered in the page and sent
        // together.
        EXPECT_EQ(mutations(), 1u) << c.path;
        const std::vector<int> page = storedPage1(root);
        // Stops the test before the indexing below if no page was stored. 116 is the 20 bytes
        // ahead of the entries and 8 x 12 for the PHYs.
        ASSERT_EQ(page.size(), 116u) << c.path;
        for (const auto &f : c.flags)
            EXPECT_EQ(page[f.first], f.second) << c.path << " byte " << f.first;
        // Byte 16 is the PHY count, which has to come back unchanged.
        EXPECT_EQ(page[16], 8) << c.path;
    }
}

// PHY 8 is the first past the eight PHYs.
TEST_F(ItPhy, SetStateRefusesAPhyBeyondTheCount) {
    // A list with one bad number is carried out in part: PHY 0 is switched off and reported, PHY 8
    // gets a failed entry, and the exit code is not zero.
    int rc = 0;
    const std::string out = json({"/c1/p0,8", "set", "state=off"}, &rc);
    EXPECT_NE(rc, 0) << out;
    EXPECT_NE(out.find(R"("PhyInfo":[{"PhyNo":0,"Operation":"OFF","Description":"Success"}])"), std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("DetailedStatus":[{"PhyNo":8,"Operation":"OFF","Status":"Failed",)"
                       R"("ErrMsg":"InvalidPHYNumber8.","ErrCd":255}])"),
              std::string::npos)
        << out;
    // The one write is that of PHY 0; the refused PHY adds none.
    EXPECT_EQ(mutations(), 1u);
}

TEST_F(ItPhy, SetStateWriteFails) {
    // Action 2 limits the fault to the write, so the pages can still be read and the command gets
    // as far as changing the state.
    controller(phyPages() + phyDevices() +
               R"(, "faults": [{"callback": 27, "function": 4, "pageType": 16, "action": 2, "iocStatus": 34}])");
    int rc = 0;
    const std::string out = json({"/c1/p3", "set", "state=off"}, &rc);
    EXPECT_NE(rc, 0) << out;
    EXPECT_NE(out.find(R"({"PhyNo":3,"Operation":"OFF","Status":"Failed","ErrMsg":"UnabletocompletePhyoperation",)"),
              std::string::npos)
        << out;
}

// Unlike the state change, a reset is a separate request for each PHY, sent and reported in the
// order given. The three forms differ in the operation code: 0x06 plain, 0x07 hard, 0x08 for the
// error log.
TEST_F(ItPhy, Resets) {
    const struct {
        std::vector<std::string> args;
        const char *operation; // in the entries
        const char *sent;      // IO unit control operation
        std::vector<int> phys;
    } cases[] = {
        {{"/c1/p2", "reset"}, "reset", "operation=0x06", {2}},
        {{"/c1/p2", "reset", "hard"}, "hardreset", "operation=0x07", {2}},
        {{"/c1/p5,2", "reset", "errorlog"}, "reseterrorlog", "operation=0x08", {5, 2}},
        {{"/c1/pall", "reset"}, "reset", "operation=0x06", {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        fresh(phyPages() + phyDevices());
        std::vector<std::string> args = c.args;
        int rc = 0;
        const std::string out = json(args, &rc);
        EXPECT_EQ(rc, 0) << out;
        std::string entries;
        // Builds the expected list in the order of the case while checking that each PHY got
        // exactly one request with the right operation. fn=0x1b is function 27, the number the
        // fault in ResetFailures uses.
        for (int p : c.phys) {
            entries += std::string(entries.empty() ? "" : ",") + R"({"PhyNo":)" + std::to_string(p) +
                       R"(,"Operation":")" + c.operation + R"(","Description":"Success"})";
            EXPECT_EQ(count({"fn=0x1b", c.sent, "phy=" + std::to_string(p)}), 1u) << out;
        }
        EXPECT_NE(out.find(R"("PhyInfo":[)" + entries + "]"), std::string::npos) << out;
        EXPECT_NE(out.find(R"("Description":"ResetPhy")"), std::string::npos) << out;
        // The total equals the number of PHYs, so no request went out for a PHY that was not named
        // or with another operation.
        EXPECT_EQ(count({"fn=0x1b"}), c.phys.size());
    }
}

// The fault hits every IO unit control request. A failing PHY does not end the list: PHY 8 after
// it still gets its own entry, with a different message.
TEST_F(ItPhy, ResetFailures) {
    controller(phyPages() + phyDevices() + R"(, "faults": [{"callback": 27, "function": 27, "errno": "EIO"}])");
    int rc = 0;
    std::string out = json({"/c1/p1,8", "reset", "errorlog"}, &rc);
    EXPECT_NE(rc, 0) << out;
    EXPECT_NE(out.find(R"({"PhyNo":1,"Operation":"reseterrorlog","Status":"Failed","ErrMsg":"ResetPhyeventsfailed",)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"({"PhyNo":8,"Operation":"reseterrorlog","Status":"Failed","ErrMsg":"InvalidPHYNumber8.",)"
                       R"("ErrCd":255})"),
              std::string::npos)
        << out;
    // The hard reset fails with another text than the error log reset, so the message depends on
    // the operation.
    out = json({"/c1/p1", "reset", "hard"}, &rc);
    EXPECT_NE(out.find(R"("ErrMsg":"ResetPhyfailed")"), std::string::npos) << out;
    // Covers both commands: PHY 8 is refused by its number before anything is sent.
    EXPECT_EQ(count({"fn=0x1b", "phy=8"}), 0u);
}

// The value is a code and not a rate: 3 matches the 12 Gb/s of PHY 0 and 1 matches the 3 Gb/s of
// PHY 1. 4 is refused, and so is comparing all PHYs at once.
TEST_F(ItPhy, CompareLinkSpeed) {
    const struct {
        const char *path;
        const char *value;
        // Whether the command succeeds, which is separate from the test result: PHY 1 compared
        // with 2 prints "Failed" and still exits with 0.
        bool ok;
        std::string shown;
    } cases[] = {
        {"/c1/p0", "3", true, R"("TestLinkState":[{"PhyNo":0,"Link_Test":"Passed"}])"},
        {"/c1/p1", "1", true, R"("TestLinkState":[{"PhyNo":1,"Link_Test":"Passed"}])"},
        {"/c1/p1", "2", true, R"("TestLinkState":[{"PhyNo":1,"Link_Test":"Failed"}])"},
        // No link (rate 0) is not "Link Down".
        {"/c1/p4", "0", true, R"("TestLinkState":[{"PhyNo":4,"Link_Test":"Failed"}])"},
        {"/c1/p0,8", "3", false,
         R"("DetailedStatus":[{"Phy":"/c1/p0","Status":"Success","ErrCd":0,"ErrMsg":"-"},)" + invalidPhy(8) +
             R"(]},"ResponseData":{"TestLinkState":[{"PhyNo":0,"Link_Test":"Passed"}]})"},
        {"/c1/p0", "4", false, R"("Description":"TestLinkStateFailed.")"},
        {"/c1/pall", "1", false, R"("Description":"UnsupportedCommand.")"},
    };
    for (const auto &c : cases) {
        int rc = 0;
        const std::string out = json({c.path, "compare", std::string("linkspeed=") + c.value}, &rc);
        EXPECT_EQ(rc == 0, c.ok) << c.path << " " << c.value << "\n" << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.path << " " << c.value << "\n" << out;
    }
    EXPECT_EQ(mutations(), 0u);
}

// Counter pages: SAS PHY page 1 of PHYs 0 and 2, PCIe link page 1 of links 0
// and 3.
std::string counterPages(bool withLinks) {
    // The address is the PHY number, and the four counters are 4 bytes each from byte 12 on, with
    // different values so that swapped columns show. The 70000 of PHY 2 doesn't fit in 16 bits and
    // would come out as 4464 if it were cut.
    std::string s =
        R"({"ext": 19, "number": 1, "address": 0, "length": 28, "set": [[12, 4, 5], [16, 4, 6], [20, 4, 7], [24, 4, 8]]},
      {"ext": 19, "number": 1, "address": 2, "length": 28, "set": [[12, 4, 70000], [24, 4, 1]]})";
    // Link pages are addressed as 0x10000000 plus the link number. The first counter has 4 bytes
    // and the other two have 2 bytes each. The gap between links 0 and 3 checks that the search
    // does not end at the first link without a page.
    if (withLinks)
        s += R"(,
      {"ext": 30, "number": 1, "address": "0x10000000", "length": 24, "set": [[12, 4, 11], [16, 2, 12], [20, 2, 13]]},
      {"ext": 30, "number": 1, "address": "0x10000003", "length": 24, "set": [[12, 4, 1]]})";
    return phyPages(s);
}

const char *const kPhy0Counters =
    R"({"PhyNo":0,"InvldDwrdCount":5,"RungDispartyErrCnt":6,"LosOfDwrdSynCnt":7,"PhyResetPrbCnt":8})";
const char *const kPhy2Counters =
    R"({"PhyNo":2,"InvldDwrdCount":70000,"RungDispartyErrCnt":0,"LosOfDwrdSynCnt":0,"PhyResetPrbCnt":1})";

// First a list, then all PHYs. The link counters belong to the second form only, so the order of
// the two commands matters for the journal check between them.
TEST_F(ItPhy, ErrorCounters) {
    controller(counterPages(true) + phyDevices());
    int rc = 0;
    std::string out = json({"/c1/p0,8", "show", "phyerrorcounters"}, &rc);
    EXPECT_NE(rc, 0) << out;
    // The "]}" right after the row shows that PHY 0 is the sole entry and that no link section
    // follows.
    EXPECT_NE(out.find(std::string(R"("PhyInfo":[)") + kPhy0Counters + "]}"), std::string::npos) << out;
    EXPECT_NE(
        out.find(R"("DetailedStatus":[{"PhyNo":8,"Status":"Failure","ErrCd":255,"ErrMsg":"InvalidPHYNumber8."}])"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("Description":"ShowPhyErrorCounters")"), std::string::npos) << out;
    // A PHY list gets no link counters.
    EXPECT_EQ(count({"page=0x1e.1"}), 0u);

    // All PHYs: those without a counter page fail, and every link that
    // answers is listed.
    out = json({"/c1/pall", "show", "phyerrorcounters"}, &rc);
    EXPECT_NE(rc, 0) << out;
    // PHYs 0 and 2 are listed next to each other although PHY 1 between them fails, and the links
    // keep their own numbers, 0 and 3.
    EXPECT_NE(out.find(std::string(R"("PhyInfo":[)") + kPhy0Counters + "," + kPhy2Counters +
                       R"(],"LinkInfo":[{"LinkNo":0,"CorrectableErrorCount":11,"NonFatalErrorCount":12,)"
                       R"("FatalErrorCount":13},{"LinkNo":3,"CorrectableErrorCount":1,"NonFatalErrorCount":0,)"
                       R"("FatalErrorCount":0}]})"),
              std::string::npos)
        << out;
    // PHY 1 has no counter page, which is reported as a read failure and makes the exit code
    // non-zero.
    EXPECT_NE(out.find(R"({"PhyNo":1,"Status":"Failure",)"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("ErrMsg":"errorreadingphyerrorcounters"})"), std::string::npos) << out;
    EXPECT_EQ(mutations(), 0u);
}

// When no link answers, the LinkInfo member is left out instead of being printed as an empty list.
TEST_F(ItPhy, ErrorCountersWithoutLinks) {
    controller(counterPages(false) + phyDevices());
    int rc = 0;
    std::string out = json({"/c1/pall", "show", "phyerrorcounters"}, &rc);
    EXPECT_NE(out.find(std::string(R"("PhyInfo":[)") + kPhy0Counters + "," + kPhy2Counters + "]}"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("LinkInfo"), std::string::npos) << out;
    // Asks for PHY 0 alone, which has a counter page, so this run can expect exit code 0 while
    // checking the legend.
    testsupport::RunResult r = kelvra({"/c1/p0", "show", "phyerrorcounters"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("PhyNo-Phy Number |InvalDwdCnt-Invalid Dword count | RungDispartyErrCnt-Running Disparity "
                         "error count\nLosOfDwrdSynCnt-Loss of Dword synchronization count | PhyResetPrbCnt-Phy reset "
                         "problem count\n"),
              std::string::npos)
        << r.out;
}

// Event pages: PHY 0 with two events (one without a name), PHY 1 whose last
// entry is empty, PHYs 0-3 on PCIe link 0 and 4-7 on link 1; link 0 lists an
// empty entry between two events, link 1 none.
std::string eventPages() {
    // In the event pages byte 12 is the number of entries, each 8 bytes from byte 16: the event
    // code, then the value 4 bytes further. PHY 0 has code 1 at 16 and 0x30 at 24. In the page
    // that maps PHYs to links the entries are 20 bytes, so 96, 116, 136 and 156 put PHYs 4 to 7 on
    // link 1, and the zeros leave PHYs 0 to 3 on link 0.
    return phyPages(R"({"ext": 19, "number": 2, "address": 0, "length": 32,
       "set": [[12, 1, 2], [16, 1, 1], [20, 4, "0x11223344"], [24, 1, "0x30"], [28, 4, 5]]},
      {"ext": 19, "number": 2, "address": 1, "length": 32, "set": [[12, 1, 2], [16, 1, "0x63"], [20, 4, 9]]},
      {"ext": 27, "number": 0, "length": 176, "set": [[12, 1, 8], [96, 1, 1], [116, 1, 1], [136, 1, 1], [156, 1, 1]]},
      {"ext": 30, "number": 2, "address": "0x10000000", "length": 40,
       "set": [[12, 1, 3], [16, 1, 1], [20, 4, 3], [24, 1, 0], [32, 1, "0x40"], [36, 4, "0xABCDEF01"]]},
      {"ext": 30, "number": 2, "address": "0x10000001", "length": 16})");
}

TEST_F(ItPhy, Events) {
    controller(eventPages() + phyDevices());
    int rc = 0;
    const std::string out = json({"/c1/pall", "show", "phyevents"}, &rc);
    EXPECT_NE(rc, 0) << out;
    // A code without a name prints as "Event#" and its hex value, and the data as eight lowercase
    // hex digits. On link 0 the empty entry is passed over and the one after it still listed.
    EXPECT_NE(out.find(R"("SASLinkEventInfo":[{"PhyNo":0,"EventData":"InvalidDword","EventInfo":"0x11223344"},)"
                       R"({"PhyNo":0,"EventData":"Event#30","EventInfo":"0x00000005"},)"
                       R"({"PhyNo":1,"EventData":"SMPErrors","EventInfo":"0x00000009"}],)"
                       R"("PCIELinkEventInfo":[{"LinkNo":0,"EventData":"Correctableerror","EventInfo":"0x00000003"},)"
                       R"({"LinkNo":0,"EventData":"Event#40","EventInfo":"0xabcdef01"}])"),
              std::string::npos)
        << out;
    // The empty last entry of PHY 1 and the eventless link 1 are failures;
    // the link entry also carries the earlier entry's PHY number.
    EXPECT_NE(out.find(R"("DetailedStatus":[{"PhyNo":1,"Status":"Failure","ErrCd":255,)"
                       R"("ErrMsg":"SASPhyEventsarenotconfigured"},{"PhyNo":1,"Status":"Failure","ErrCd":255,)"
                       R"("ErrMsg":"PCIeLinkEventsarenotconfigured","LinkNo":1}])"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("Description":"ShowPhyEvents")"), std::string::npos) << out;
    // Each link is read once for its run of PHYs.
    EXPECT_EQ(count({"action=1", "page=0x1e.2", "addr=0x10000000"}), 1u);
    // PHYs 4 to 7 share link 1, so reading by PHY would give four reads here.
    EXPECT_EQ(count({"action=1", "page=0x1e.2", "addr=0x10000001"}), 1u);
    EXPECT_EQ(mutations(), 0u);
}

// A list with a number past the count still shows the events of PHY 0, and PHY 8 gets its own
// failure entry.
TEST_F(ItPhy, EventsOfAPhyList) {
    controller(eventPages() + phyDevices());
    int rc = 0;
    const std::string out = json({"/c1/p0,8", "show", "phyevents"}, &rc);
    EXPECT_NE(rc, 0) << out;
    // The comma after the bracket closes the SAS list after two events and requires another member
    // behind it, without saying which one.
    EXPECT_NE(out.find(R"("SASLinkEventInfo":[{"PhyNo":0,"EventData":"InvalidDword","EventInfo":"0x11223344"},)"
                       R"({"PhyNo":0,"EventData":"Event#30","EventInfo":"0x00000005"}],)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"({"PhyNo":8,"Status":"Failure","ErrCd":255,"ErrMsg":"InvalidPHYNumber8."})"),
              std::string::npos)
        << out;
}

} // namespace
} // namespace itcmds
