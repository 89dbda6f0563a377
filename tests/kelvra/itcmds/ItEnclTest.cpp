// Enclosure views and the enclosure time stamp of IT controllers.
#include <cstdlib>
#include <string>

#include "../EnclPages.h"
#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// The enclosure of itDrives() (device id 2) on connector C0 (index 1), in
// chassis slot 4, with
// a unit serial number, a PSoC version record and SET TIMESTAMP support.
std::string enclScenario(const std::string &psoc = "33B96B38010000100700010203000409", bool timestamp = true) {
    std::string pages = itPages();
    const std::string man7 = R"({"type": 9, "number": 7, "length": 64})";
    pages.replace(
        pages.find(man7), man7.size(),
        R"({"type": 9, "number": 7, "length": 68, "set": [[32, 1, 1], [57, 1, 2]], "text": [[40, 4, "C0"]]})");
    std::string drives = itDrives();
    // An enclosure module in chassis slot 4: the library looks up its
    // connector.
    const std::string flags = R"("flags": 1)";
    drives.replace(drives.find(flags), flags.size(), R"("flags": 33, "chassisSlot": 4)");
    const std::string sep = R"("vendor": "SIMENCL", "product": "SIM BACKPLANE",)";
    drives.replace(drives.find(sep), sep.size(),
                   sep + R"( "connector": "C0", "serial": "ENCLSER01", "psocVersion": ")" + psoc + "\"," +
                       (timestamp ? R"( "takesTimestamp": true,)" : ""));
    return pages + drives;
}

const char *const kPropertiesTable = "---------------------------------------------------------------------\n"
                                     "EID State Slots PD PS Fans TSs Alms SIM ProdID        VendorSpecific \n"
                                     "---------------------------------------------------------------------\n"
                                     "  2 OK       12  2  2    3   1    0   0 SIM BACKPLANE                \n";
const char *const kLegend = "EID-Enclosure Device ID |PD-Physical drive count |PS-Power Supply count\n"
                            "TSs-Temperature sensor count |Alms-Alarm count |SIM-SIM Count| ProdID=Product ID \n";

class ItEncl : public ItCmdRoot {};

TEST_F(ItEncl, Show) {
    controller(enclScenario());
    const struct {
        const char *path;
        bool ok;
        const char *status; // a detailed-status row, "" for none
    } cases[] = {
        {"/c1/eall", true, ""},
        {"/c1/e2", true, ""},
        {"/c1/e2,7", false, "   1   7 Failed   255 Enclosure  not found \n"},
        // The status row carries the low eight bits of a missing id.
        {"/c1/e300,2", false, "   1  44 Failed   255 Enclosure  not found \n"},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = kelvra({c.path, "show"});
        EXPECT_EQ(r.exitCode == 0, c.ok) << c.path << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), c.ok ? "Success" : "Failure") << c.path << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("Properties :\n==========\n\n") + kPropertiesTable), std::string::npos)
            << c.path << "\n"
            << r.out;
        EXPECT_NE(r.out.find(kLegend), std::string::npos) << c.path << "\n" << r.out;
        if (*c.status != '\0') {
            EXPECT_NE(r.out.find(c.status), std::string::npos) << c.path << "\n" << r.out;
        } else
            EXPECT_EQ(r.out.find("Detailed Status"), std::string::npos) << c.path << "\n" << r.out;
    }
    EXPECT_EQ(mutations(), 0u);
}

// In JSON the counts are numbers and the texts strings, in the row's order;
// an inquiry field without printable content is one blank.
TEST_F(ItEncl, ShowInJson) {
    controller(enclScenario());
    testsupport::RunResult r = kelvra({"/c1/e2", "show", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(compactJson(r.out).find(R"("Properties":[{"EID":2,"State":"OK","Slots":12,"PD":2,"PS":2,"Fans":3,)"
                                      R"("TSs":1,"Alms":0,"SIM":0,"ProdID":"SIMBACKPLANE","VendorSpecific":""}])"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("&quot;VendorSpecific&quot; : &quot; &quot;"), std::string::npos) << r.out;
    r = kelvra({"/c1/eall", "set", "time=systemtime", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(compactJson(r.out).find(R"("Properties":[{"Ctrl":1,"EID":2,"Prop":"EnclsoureTime","Value":"20)"),
              std::string::npos)
        << r.out;
}

TEST_F(ItEncl, ShowWithoutEnclosuresAndRefusedViews) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1/eall", "show"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("   1   0 Failed   255 Enclosure not found \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("EID-Enclosure Device ID"), std::string::npos) << r.out;
    controller(enclScenario());
    for (const char *view : {"status", "phyerrorcounters"}) {
        r = kelvra({"/c1/e2", "show", view});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), "Un-supported command") << view << "\n" << r.out;
        EXPECT_EQ(r.out.find("Properties"), std::string::npos) << r.out;
    }
}

// An Enclosure Status page that contradicts its own page code, its length
// or the elements the Configuration page counts (22 here) is no answer: the
// enclosure views fail with the contradiction. The page the elements make,
// served as it stands, answers as they do.
TEST_F(ItEncl, StatusPageThatContradictsItself) {
    const std::vector<std::vector<std::string>> commands = {{"/c1/eall", "show"}, {"/c1/eall", "show", "all"}};
    const std::string ses = R"("ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]])";
    std::vector<testsupport::RunResult> plain;
    controller(enclScenario());
    for (const auto &c : commands)
        plain.push_back(kelvra(c));
    const std::string elements = kelvra_test::okStatusElements({12, 2, 3, 1});
    for (const kelvra_test::EnclPageCase &c : kelvra_test::statusPageCases(elements, 92)) {
        SCOPED_TRACE(c.what);
        std::string scenario = enclScenario();
        scenario.replace(scenario.find(ses), ses.size(), ses + R"(, "page2": ")" + c.page + "\"");
        controller(scenario);
        for (size_t i = 0; i < commands.size(); ++i)
            kelvra_test::expectPageAnswer(kelvra(commands[i]), plain[i], "Enclosure Status", c, "Status = ");
    }
    EXPECT_EQ(mutations(), 0u);
}

// The one enclosure's page 0 that cannot be read leaves its devices out: the
// enclosure view and the drive views over enclosures answer alike, with
// that read and its status, not as a controller without drives. Read once,
// the walk again finds them.
TEST_F(ItEncl, AnEnclosurePageThatCannotBeReadIsOneAnswer) {
    const std::string fault = R"(, "faults": [{"function": 4, "pageType": 21, "address": 268435457, "iocStatus": 4)";
    const struct {
        std::vector<std::string> command;
        const char *row; // the detailed status row naming the read
    } commands[] = {
        {{"/c1/eall", "show"}, "   1 Failed 16388 Failed to read SAS enclosure page 0 \n"},
        {{"/c1/eall/sall", "show"}, "/c1/eall/sall Failure 16388 Failed to read SAS enclosure page 0 \n"},
        {{"/c1/e2/sall", "show"}, "/c1/e2/sall Failure 16388 Failed to read SAS enclosure page 0 \n"},
    };
    for (const bool always : {true, false}) {
        SCOPED_TRACE(always ? "on every ask" : "once");
        controller(itPages() + itDrives() + fault + (always ? "}]" : R"(, "times": 1}])"));
        for (const auto &c : commands) {
            SCOPED_TRACE(c.command[0]);
            const testsupport::RunResult r = kelvra(c.command);
            EXPECT_EQ(valueOf(r.out, "Status"), always ? "Failure" : "Success") << r.out;
            EXPECT_EQ(r.out.find(c.row) != std::string::npos, always) << r.out;
            EXPECT_EQ(r.out.find("No drive found!"), std::string::npos) << r.out;
            EXPECT_EQ(r.exitCode != 0, always) << r.out;
        }
    }
    // The drives once found are those of the clean controller.
    const testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    EXPECT_NE(r.out.find(kItDriveRows), std::string::npos) << r.out;
}

TEST_F(ItEncl, ShowAll) {
    const struct {
        const char *psoc;
        const char *version; // "" for no version row
    } cases[] = {
        {"33B96B38010000100700010203000409", "70123.04.9"},
        // A negative minor version.
        {"33B96B380100001001020304050607FF", "12345.67.-1"},
        // Structure version 1.1, and a wrong signature: no version.
        {"33B96B38010100100700010203000409", ""},
        {"33B96B39010000100700010203000409", ""},
    };
    for (const auto &c : cases) {
        controller(enclScenario(c.psoc));
        testsupport::RunResult r = kelvra({"/c1/eall", "show", "all"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string info = "Enclosure /c1/e2  :\n=================\n\nInformation :\n===========\n"
                                 "Device ID = 2\nChassis slot ID = 4\nEnclosure Type = SES\nStatus = OK\n"
                                 "FRU Part Number = N/A\nEnclosure Serial Number = ENCLSER01\n"
                                 "ESM Serial Number = N/A\nEnclosure Zoning Mode = N/A\n"
                                 "Partner Device ID = Unavailable\nDevice Type = Enclosure\n" +
                                 (*c.version != '\0' ? std::string("PSOC Version = ") + c.version + "\n" : "") +
                                 "EnclLogicalID = 0x500A0B0C0D0E0F00\n";
        EXPECT_NE(r.out.find(info), std::string::npos) << c.psoc << "\n" << r.out;
        EXPECT_NE(r.out.find("Inquiry Data :\n============\nVendor Identification = SIMENCL\n"
                             "Product Identification = SIM BACKPLANE\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("    0 0x500A0B0C0D0E0F3E \n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(kPropertiesTable), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(kLegend), std::string::npos) << r.out;
    }
    // The unit serial number page and the PSoC record were read from the
    // enclosure's device.
    EXPECT_GE(count({"dev=0x14", "cdb=12018000fc00"}), 1u);
    EXPECT_GE(count({"dev=0x14", "cdb=3c0105000000"}), 1u);
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItEncl, SetTime) {
    const struct {
        bool takes;
        const char *path;
        bool ok;
        const char *prop;   // "" for no result row
        const char *status; // a detailed-status row, "" for none
    } cases[] = {
        {true, "/c1/e2", true, "Enclosure Time", ""},
        {true, "/c1/eall", true, "Enclsoure Time", ""},
        {true, "/c1/e2,9", false, "Enclosure Time", "   1   9 Failed   255 Enclosure  not found"},
        // The device refuses the command: the library's check-condition status.
        {false, "/c1/e2", false, "", "   1   2 Failed 16460"},
    };
    for (const auto &c : cases) {
        controller(enclScenario("33B96B38010000100700010203000409", c.takes));
        const size_t before = count({"dev=0x14", "cdb=a40f00000000"});
        testsupport::RunResult r = kelvra({c.path, "set", "time=systemtime"});
        EXPECT_EQ(r.exitCode == 0, c.ok) << c.path << "\n" << r.out;
        EXPECT_EQ(count({"dev=0x14", "cdb=a40f00000000"}) - before, 1u) << c.path;
        if (*c.prop != '\0') {
            EXPECT_NE(r.out.find(std::string("   1   2 ") + c.prop + " 20"), std::string::npos) << c.path << "\n"
                                                                                                << r.out;
        } else {
            EXPECT_EQ(r.out.find("Properties"), std::string::npos) << r.out;
        }
        if (*c.status != '\0') {
            EXPECT_NE(r.out.find(c.status), std::string::npos) << c.path << "\n" << r.out;
        }
    }
    // Whole seconds, in milliseconds.
    size_t stamps = 0;
    for (const std::string &l : journal()) {
        const size_t p = l.find("timestamp=");
        if (p == std::string::npos)
            continue;
        const unsigned long long ms = std::strtoull(l.c_str() + p + 10, nullptr, 10);
        EXPECT_EQ(ms % 1000, 0u) << l;
        EXPECT_GT(ms, 1700000000000ull) << l;
        ++stamps;
    }
    EXPECT_EQ(stamps, 3u);
}

// The plain enclosure of itDrives(): no connector, no serial number page, not
// an enclosure module and no enclosure positions: a backplane whose PSoC
// version is not asked.
TEST_F(ItEncl, ShowAllOfABackplane) {
    controller(itPages() + itDrives());
    testsupport::RunResult r = kelvra({"/c1/e2", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Information :\n===========\nDevice ID = 2\nPosition = Unavailable\nEnclosure Type = SES\n"
                         "Status = OK\nFRU Part Number = N/A\nEnclosure Serial Number = N/A\n"
                         "ESM Serial Number = N/A\nEnclosure Zoning Mode = N/A\n"
                         "Partner Device ID = Unavailable\nDevice Type = Backplane\n"
                         "EnclLogicalID = 0x500A0B0C0D0E0F00\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count({"dev=0x14", "cdb=3c0105000000"}), 0u);
}

// The enclosure of itDrives() seen through a second SEP (handle 21, enclosure
// handle 2, same logical id) and drive 9 through both.
std::string pairedScenario() {
    std::string drives = itDrives();
    const std::string encl = R"("sep": 20, "level": 3})";
    drives.replace(drives.find(encl), encl.size(),
                   encl + R"(, {"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 21})");
    const std::string sep = R"("product": "SIM BACKPLANE",)";
    drives.replace(drives.find(sep), sep.size(), sep + R"( "connector": "C0",)");
    drives.replace(drives.rfind(']'), 1,
                   R"(,
        {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 2, "slot": 0},
        {"handle": 21, "sas": "0x500A0B0C0D0E0F7E", "enclosure": 2, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "connector": "C1",
         "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}])");
    return itPages() + drives;
}

// The enclosure of itDrives() in two zones: its SEP (20) seen again as handle
// 22 under enclosure handle 2, with drive 11 in the second zone.
std::string zonedScenario() {
    std::string drives = itDrives();
    const std::string encl = R"("sep": 20, "level": 3})";
    drives.replace(drives.find(encl), encl.size(),
                   encl + R"(, {"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 22})");
    drives.replace(drives.rfind(']'), 1,
                   R"(,
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 2, "slot": 4},
        {"handle": 22, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE"}])");
    return itPages() + drives;
}

TEST_F(ItEncl, ZonedEnclosureHoldsTheDrivesOfBothZones) {
    controller(zonedScenario());
    testsupport::RunResult r = kelvra({"/c1/eall", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // One enclosure (its SEP is device id 3) counting the drive of the second zone.
    EXPECT_NE(r.out.find("---\n  3 OK       12  3  2    3   1    0   0 SIM BACKPLANE                \n---"),
              std::string::npos)
        << r.out;
    r = kelvra({"/c1/eall/sall", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("3:0       0 JBOD  -  465.761 GB SAS  HDD -   -  512B SAS HDD          -  \n"
                         "3:1       1 JBOD  -  931.513 GB SATA SSD -   -  512B SIM SSD          -  \n"
                         "3:4       2 JBOD  -  465.761 GB SAS  HDD -   -  512B SAS HDD          -  \n---"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItEncl, PairedEnclosureShowsItsPartner) {
    controller(pairedScenario());
    testsupport::RunResult r = kelvra({"/c1/eall", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // One enclosure, named by the lower device id, with its partner and both SEP addresses.
    EXPECT_NE(r.out.find("Enclosure /c1/e2  :\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Enclosure /c1/e3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Enclosure Zoning Mode = N/A\nPartner Device ID = 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    0 0x500A0B0C0D0E0F3E \n    1 0x500A0B0C0D0E0F7E \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 OK       12  2  2    3   1    0   0 SIM BACKPLANE                \n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\n  3 OK"), std::string::npos) << r.out;
}

// The time stamp goes to both paths of a dual-path enclosure.
TEST_F(ItEncl, SetTimeOnBothPathsOfAPairedEnclosure) {
    std::string paired = pairedScenario();
    const std::string product = R"("product": "SIM BACKPLANE",)";
    for (size_t at = paired.find(product); at != std::string::npos; at = paired.find(product, at + 1))
        paired.insert(at + product.size(), R"( "takesTimestamp": true,)");
    controller(paired);
    testsupport::RunResult r = kelvra({"/c1/eall", "set", "time=systemtime"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("   1   2 Enclsoure Time 20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   1   3 Enclsoure Time 20"), std::string::npos) << r.out;
    EXPECT_EQ(count({"dev=0x14", "cdb=a40f00000000"}), 1u);
    EXPECT_EQ(count({"dev=0x15", "cdb=a40f00000000"}), 1u);
}

// The partner's own device id names no enclosure of the list.
TEST_F(ItEncl, PartnerIdIsNotFound) {
    controller(pairedScenario());
    testsupport::RunResult r = kelvra({"/c1/e3", "show"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(r.out.find("   1   3 Failed   255 Enclosure  not found \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Properties"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kLegend), std::string::npos) << r.out;
}

} // namespace
} // namespace itcmds
