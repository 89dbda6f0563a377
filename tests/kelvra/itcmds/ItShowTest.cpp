// "/cx show", its property forms and "/cx show all" of an IT controller
// through the real program, the IT library and the simulated driver.
#include <string>
#include <vector>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItShow : public ItCmdRoot {};

// The overview's basic members, the time masked.
const char *const kBasics = "Product Name = SimHBA 4200-16q\n"
                            "Serial Number = SP00112233\n"
                            "SAS Address =  5abcdef000123456\n"
                            "PCI Address = 00:00:00:00\n"
                            "System Time = <time>\n"
                            "FW Package Build = \n"
                            "Driver Name = zmt3sas\n"
                            "Driver Version = 17.00.01.00\n"
                            "Bus Number = 0\n"
                            "Device Number = 0\n"
                            "Function Number = 0\n"
                            "Domain ID = 0\n"
                            "Vendor Id = 0x1000\n"
                            "Device Id = 0xE6\n"
                            "SubVendor Id = 0x1B58\n"
                            "SubDevice Id = 0x2\n"
                            "Board Name = SimHBA 4200-16q\n"
                            "Board Assembly = ASM-0042\n"
                            "Board Tracer Number = SP00112233\n"
                            "Security Protocol = None\n"
                            "Package Stamp Mismatch = No\n";

std::string basicsOf(const std::string &out) {
    size_t from = out.find("Product Name = ");
    size_t to = out.find("Package Stamp Mismatch = ");
    if (from == std::string::npos || to == std::string::npos)
        return "<missing>";
    std::string s = out.substr(from, out.find('\n', to) + 1 - from);
    size_t t = s.find("System Time = ");
    if (t != std::string::npos)
        s.replace(t + 14, s.find('\n', t) - t - 14, "<time>");
    return s;
}

TEST_F(ItShow, OverviewOfAControllerWithoutDrives) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The display number, not the library id 0x05000000.
    EXPECT_EQ(valueOf(r.out, "Controller"), "1");
    EXPECT_EQ(valueOf(r.out, "Status"), "Success");
    EXPECT_EQ(basicsOf(r.out), kBasics);
    EXPECT_EQ(r.out.find("PD LIST"), std::string::npos);
    EXPECT_EQ(r.out.find("Requested Boot Drive"), std::string::npos);
    EXPECT_EQ(mutations(), 0u);
}

// The driver's text split at '-': the first piece the name, the second the
// version; a text without '-' is the name.
TEST_F(ItShow, DriverNameAndVersionFromItsText) {
    const struct {
        const char *text, *name, *version;
    } cases[] = {
        {"zmt3sas-17.00.01.00-1OEM", "zmt3sas", "17.00.01.00"},
        {"zmt3sas-17.00.01.00", "zmt3sas", "17.00.01.00"},
        {"zmt3sas", "zmt3sas", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        controller(std::string(R"("ioc": {"driverVersion": ")") + c.text + R"("}, )" + itPages());
        testsupport::RunResult r = kelvra({"/c1", "show"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("\nDriver Name = ") + c.name + "\nDriver Version = " + c.version + "\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(ItShow, DriveTableFromTheLibrary) {
    // Each drive's row from the library's drive information; the enclosure's
    // own processor has no row.
    controller(itPages() + itDrives());
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Status"), "Success");
    EXPECT_EQ(valueOf(r.out, "Physical Drives"), "2");
    EXPECT_NE(r.out.find(std::string("PD LIST :\n=======\n\n"
                                     "-------------------------------------------------------------------------\n"
                                     "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model            Sp \n"
                                     "-------------------------------------------------------------------------\n") +
                         kItDriveRows + "-------------------------------------------------------------------------\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(basicsOf(r.out), kBasics);
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItShow, UnprogrammedBoardFieldsAndMissingBiosPage) {
    // Board assembly and tracer number empty; no BIOS page 2 on the controller.
    controller(R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "0123456789ABCDEF"]]},
      {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8]]}])");
    testsupport::RunResult r = kelvra({"/c1", "show"});
    // A 16-character name without its zero byte is shown whole.
    EXPECT_EQ(valueOf(r.out, "Board Name"), "0123456789ABCDEF");
    EXPECT_EQ(valueOf(r.out, "Board Assembly"), "N/A");
    EXPECT_EQ(valueOf(r.out, "Board Tracer Number"), "N/A");
    EXPECT_EQ(valueOf(r.out, "Description"), "Failed to retreive Config Page BIOS 2.") << r.out;
    EXPECT_NE(r.exitCode, 0);
    r = kelvra({"/c1", "show", "assemblynumber", "J"});
    EXPECT_NE(compactJson(r.out).find(
                  R"("Ctrl_Prop":"AssemblyNumber","Value":"AssemblyNumberisnotprogrammedonthiscontroller.")"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(mutations(), 0u);
}

// One property per command: the rows of "Controller Properties".
TEST_F(ItShow, PropertiesAsRows) {
    controller(itPages());
    const struct {
        const char *word;
        const char *row;
        int exitCode;
    } cases[] = {
        {"sasadd", R"({"Ctrl_Prop":"SASAddress","Value":"5abcdef000123456"})", 0},
        {"tracernumber", R"({"Ctrl_Prop":"TracerNumber","Value":"SP00112233"})", 0},
        {"boardname", R"({"Ctrl_Prop":"BoardName","Value":"SimHBA4200-16q"})", 0},
        {"assemblynumber", R"({"Ctrl_Prop":"AssemblyNumber","Value":"ASM-0042"})", 0},
        {"htbparams",
         R"({"Ctrl_Prop":"HostTraceBufferMaximumSize","Value":"1024KB"},)"
         R"({"Ctrl_Prop":"HostTraceBufferMinimumSize","Value":"512KB"},)"
         R"({"Ctrl_Prop":"HostTraceBufferDecrementSize","Value":"64KB"})",
         0},
        // ControlFlags 0x1200: reference clock 0x0200, PERST 0x1000.
        {"refClk", R"({"Ctrl_Prop":"ReferenceClock","Value":"Enable"})", 0},
        {"perst", R"({"Ctrl_Prop":"PERST","Value":"Deasserted"})", 0},
        {"bootdrive", R"({"Ctrl_Prop":"BootDrive","Value":"NoBootDrive"})", 0},
        {"temperature",
         R"({"Ctrl":1,"Status":"Failed","ErrCd":255,"ErrMsg":"Controllerdoesnothavetemperaturesensors"})", 1},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = kelvra({"/c1", "show", c.word, "J"});
        std::string json = compactJson(r.out);
        EXPECT_NE(json.find(std::string("\"ControllerProperties\":[") + c.row + "]"), std::string::npos)
            << c.word << "\n"
            << json;
        EXPECT_EQ(r.exitCode != 0, c.exitCode != 0) << c.word;
    }
    EXPECT_EQ(mutations(), 0u);
}

// Temperatures from IO unit page 7: each sensor present gives its row, the
// ROC first.
TEST_F(ItShow, TemperatureRows) {
    const struct {
        const char *set;
        const char *rows;
    } cases[] = {
        {"[[16, 2, 48], [18, 1, 2], [20, 2, 35], [22, 1, 2]]",
         R"x({"Ctrl_Prop":"ROCtemperature(DegreeCelsius)","Value":"48"},)x"
         R"x({"Ctrl_Prop":"Ctrltemperature(DegreeCelsius)","Value":"35"})x"},
        {"[[20, 2, 41], [22, 1, 2]]", R"x({"Ctrl_Prop":"Ctrltemperature(DegreeCelsius)","Value":"41"})x"},
    };
    for (const auto &c : cases) {
        controller(itPages(std::string(R"({"type": 0, "number": 7, "length": 40, "set": )") + c.set + "}"));
        testsupport::RunResult r = kelvra({"/c1", "show", "temperature", "J"});
        EXPECT_NE(compactJson(r.out).find(std::string("\"ControllerProperties\":[") + c.rows + "]"), std::string::npos)
            << c.set << "\n"
            << compactJson(r.out);
        EXPECT_EQ(r.exitCode, 0) << c.set;
    }
}

TEST_F(ItShow, TraceBufferDisabled) {
    // A maximum size of 0 shows the buffer as disabled.
    std::string pages = itPages();
    const std::string programmed = R"([[78, 1, 64], [80, 2, 1024], [82, 2, 512]])";
    pages.replace(pages.find(programmed), programmed.size(), R"([[78, 1, 64], [82, 2, 512]])");
    controller(pages);
    testsupport::RunResult r = kelvra({"/c1", "show", "htbparams", "J"});
    EXPECT_NE(compactJson(r.out).find(R"("ControllerProperties":[{"Ctrl_Prop":"HostTraceBuffer","Value":"Disabled"}])"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitCode, 0);
}

// A page the firmware does not have: the drive list without manufacturing
// page 7 answers that page's status, which fails the drive table; without
// manufacturing page 11 the overview stands and the trace buffer property
// fails; without BIOS page 2 the overview and the boot drive fail at once.
TEST_F(ItShow, PagesTheFirmwareLacks) {
    const struct {
        const char *page; // the page left out
        std::vector<std::string> args;
        bool ok;
        const char *description; // "" for the default
        const char *row;         // a detailed-status row, "" for none
    } cases[] = {
        {R"({"type": 9, "number": 7, "length": 64})",
         {"/c1", "show"},
         false,
         "None",
         R"({"Ctrl":1,"Status":"Failed","ErrCd":16418,"ErrMsg":"FailedtogetPDInfo"})"},
        {R"({"type": 9, "number": 11, "length": 92, "set": [[78, 1, 64], [80, 2, 1024], [82, 2, 512]]})",
         {"/c1", "show"},
         true,
         "None",
         ""},
        {R"({"type": 9, "number": 11, "length": 92, "set": [[78, 1, 64], [80, 2, 1024], [82, 2, 512]]})",
         {"/c1", "show", "htbparams"},
         false,
         "None",
         R"({"Ctrl":1,"Status":"Failed","ErrCd":255,"ErrMsg":"manpage11isnotsupported."})"},
        {R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]})",
         {"/c1", "show"},
         false,
         "FailedtoretreiveConfigPageBIOS2.",
         ""},
        {R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]})",
         {"/c1", "show", "bootdrive"},
         false,
         "FailedtoretreiveConfigPageBIOS2.",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        std::string pages = itPages();
        const std::string page = std::string(",\n      ") + c.page;
        ASSERT_NE(pages.find(page), std::string::npos);
        pages.erase(pages.find(page), page.size());
        controller(pages + itDrives());
        std::vector<std::string> args = c.args;
        args.push_back("J");
        const testsupport::RunResult r = kelvra(args);
        const std::string out = compactJson(r.out);
        EXPECT_EQ(r.exitCode == 0, c.ok) << out;
        EXPECT_NE(out.find(std::string(R"("Description":")") + c.description + "\""), std::string::npos) << out;
        if (*c.row != '\0') {
            EXPECT_NE(out.find(c.row), std::string::npos) << out;
        }
        EXPECT_EQ(mutations(), 0u);
    }
}

// The requested boot drive of BIOS page 2, in the overview and as the
// "bootdrive" property: by SAS address, by enclosure and slot, or none.
TEST_F(ItShow, RequestedBootDriveFromTheBiosPage) {
    const std::string bios =
        R"({"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]})";
    const struct {
        const char *set;
        const char *overview;
        const char *property;
    } cases[] = {
        {R"([[28, 1, 5], [32, 8, "0x5000C5000000000A"]])", "/c1/e2/s1", "/c1/e2/s1"},
        {R"([[28, 1, 6], [32, 8, "0x500A0B0C0D0E0F00"], [48, 2, 0]])", "/c1/e2/s0", "/c1/e2/s0"},
        // The right enclosure, a slot without a drive.
        {R"([[28, 1, 6], [32, 8, "0x500A0B0C0D0E0F00"], [48, 2, 7]])", "Not Set", "NoBootDrive"},
        // Neither form names a drive.
        {R"([[28, 1, 3], [32, 8, "0x5000C5000000000A"]])", "Not Set", "NoBootDrive"},
    };
    for (const auto &c : cases) {
        std::string pages = itPages();
        pages.replace(pages.find(bios), bios.size(),
                      std::string(R"({"type": 2, "number": 2, "length": 120, "set": )") + c.set + "}");
        controller(pages + itDrives());
        testsupport::RunResult r = kelvra({"/c1", "show"});
        EXPECT_EQ(r.exitCode, 0) << c.set << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Requested Boot Drive"), c.overview) << c.set;
        r = kelvra({"/c1", "show", "bootdrive", "J"});
        EXPECT_NE(compactJson(r.out).find(std::string(R"({"Ctrl_Prop":"BootDrive","Value":")") + c.property + "\"}"),
                  std::string::npos)
            << c.set << "\n"
            << r.out;
        EXPECT_EQ(r.exitCode, 0) << c.set;
    }
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItShow, DrivesInEnclosureAndSlotOrder) {
    // Listed by handle as (enclosure 2, slot 5), (1, 7), (2, 1); each
    // enclosure's processor is counted apart, so "Physical Drives" is the
    // number of rows.
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 30, "level": 3},
                     {"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 1, "slots": 12, "sep": 31, "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 2, "slot": 5},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 7},
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 2, "slot": 1},
        {"handle": 30, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12]]}},
        {"handle": 31, "sas": "0x500A0B0C0D0E1F3E", "enclosure": 2, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12]]}}])");
    testsupport::RunResult r = kelvra({"/c1", "show", "J"});
    const std::string json = compactJson(r.out);
    EXPECT_EQ(r.exitCode, 0) << json;
    EXPECT_NE(json.find(R"("PhysicalDrives":3,)"), std::string::npos) << json;
    std::vector<std::string> order;
    for (size_t at = json.find("\"EID:Slt\":\""); at != std::string::npos; at = json.find("\"EID:Slt\":\"", at + 1))
        order.push_back(json.substr(at + 11, json.find('"', at + 11) - at - 11));
    EXPECT_EQ(order, (std::vector<std::string>{"3:7", "4:1", "4:5"})) << json;
}

TEST_F(ItShow, UnreadableDriveFailsTheTable) {
    // The SATA drive's device page fails (after discovery read it): the
    // drive is left out, the others shown, and the command fails with the
    // page's status.
    controller(itPages() + itDrives() +
               R"(, "faults": [{"pageType": 18, "action": 1, "iocStatus": 4, "after": 5, "times": 1}])");
    testsupport::RunResult r = kelvra({"/c1", "show", "J"});
    std::string json = compactJson(r.out);
    EXPECT_NE(r.exitCode, 0) << json;
    EXPECT_NE(
        json.find(R"("DetailedStatus":[{"Ctrl":1,"Status":"Failed","ErrCd":16388,"ErrMsg":"FailedtogetPDInfo"}])"),
        std::string::npos)
        << json;
    // The enclosure processor was counted: the number of rows.
    EXPECT_NE(json.find(R"("PhysicalDrives":1,"PDLIST":[{"EID:Slt":"2:0",)"), std::string::npos) << json;
    EXPECT_EQ(json.find(R"("EID:Slt":"2:1")"), std::string::npos) << json;
    r = kelvra({"/c1", "show", "bootdrive", "J"});
    json = compactJson(r.out);
    EXPECT_NE(r.exitCode, 0) << json;
    EXPECT_NE(json.find(R"("Status":"Failed","ErrCd":16388,"ErrMsg":"Failedtogetbootdevice")"), std::string::npos)
        << json;
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItShow, ShowAllSections) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char *section :
         {"Basics :", "Version :", "PCI Version :", "Pending Images in Flash :", "Status :",
          "Supported Adapter Operations :", "HwCfg :", "Boot :", "Capabilities :", "Security Protocol properties :"})
        EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section << "\n" << r.out;
    EXPECT_EQ(valueOf(r.out, "Controller"), "1");
    EXPECT_EQ(valueOf(r.out, "Adapter Type"), " HBA-8P(A0)");
    EXPECT_EQ(valueOf(r.out, "Image name"), "No pending images");
    EXPECT_EQ(valueOf(r.out, "support EKM"), "No");
    EXPECT_EQ(valueOf(r.out, "BatteryFRU"), "N/A");
    EXPECT_EQ(valueOf(r.out, "Max Drives to Spinup at One Time"), "2");
    EXPECT_EQ(valueOf(r.out, "Delay Among Spinup Groups (sec)"), "6");
    EXPECT_EQ(valueOf(r.out, "Security Protocol"), "None");
    // No enclosure and no drive section without drives.
    EXPECT_EQ(r.out.find("Enclosure Information"), std::string::npos);
    EXPECT_EQ(r.out.find("Physical Device Information"), std::string::npos);
    EXPECT_EQ(mutations(), 0u);
}

// "show all" answers with the drive section's status: a section before it
// whose read fails is left partial or out and the answer is Success; a drive
// whose page fails fails the answer with its row.
TEST_F(ItShow, ShowAllAnswersWithTheDriveSection) {
    const struct {
        const char *what;
        const char *fault;
        bool ok;
        const char *absent; // a text the failed read leaves out, or nullptr
    } cases[] = {
        {"IO unit page 11 of the boot section", R"({"pageType": 0, "pageNumber": 11, "iocStatus": 4})", true,
         "Max Drives to Spinup at One Time"},
        {"the SATA drive's device page", R"({"pageType": 18, "action": 1, "iocStatus": 4, "after": 5, "times": 1})",
         false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controller(itPages() + itDrives() + R"(, "faults": [)" + c.fault + "]");
        const testsupport::RunResult r = kelvra({"/c1", "show", "all"});
        EXPECT_EQ(r.exitCode == 0, c.ok) << r.out;
        EXPECT_NE(r.out.find(c.ok ? "Status = Success\n" : "Status = Failure\n"), std::string::npos) << r.out;
        if (c.absent) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("\nBoot :\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Physical Device Information"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Failed to get PD Info") != std::string::npos, !c.ok) << r.out;
        EXPECT_EQ(r.out.find("Failed to get Boot Info"), std::string::npos) << r.out;
        EXPECT_EQ(mutations(), 0u);
    }
}

// Each drive's detail report under "Physical Device Information": its row,
// the legend, and the State, Device attributes and Policies/Settings objects.
TEST_F(ItShow, ShowAllDriveDetails) {
    controller(itPages() + itDrives());
    testsupport::RunResult r = kelvra({"/c1", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    size_t at = r.out.find("Physical Device Information :\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string pdi = r.out.substr(at);
    const std::string rows = kItDriveRows;
    const std::string table = "-------------------------------------------------------------------------\n"
                              "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model            Sp \n"
                              "-------------------------------------------------------------------------\n";
    const std::string legend = "EID-Enclosure Device ID|Slt-Slot No|DID-Device ID|DG-DriveGroup\n";
    // In drive order, each with its own row and legend.
    const std::vector<std::string> inOrder = {
        "Drive /c1/e2/s0 :\n===============\n\n" + table + rows.substr(0, rows.find('\n') + 1),
        legend,
        "Drive /c1/e2/s0 - Detailed Information :\n",
        "Drive /c1/e2/s0 State :\n=====================\nShield Counter = N/A\nMedia Error Count = N/A\n"
        "Other Error Count = N/A\nPredictive Failure Count = N/A\nS.M.A.R.T alert flagged by drive = N/A\n",
        "Drive /c1/e2/s0 Device attributes :\n=================================\n"
        "Manufacturer Id = SIMDISK\nModel Number = SAS HDD         \nNAND Vendor = NA\nSN = \nWWN = NA\n"
        "Firmware Revision = \nRaw size = 465.761 GB [0x3a38602f Sectors]\n",
        "Device Speed = 12.0Gb/s\n",
        "Sector Size = 512B\nConfig ID = NA\nNumber of Blocks = 976773167\n",
        "Drive /c1/e2/s0 Policies/Settings :\n",
        "Sequence Number = 0\nCommissioned Spare = No\nEmergency Spare = No\n"
        "Last Predictive Failure Event Sequence Number = N/A\nSuccessful diagnostics completion on = N/A\n"
        "SED Capable = N/A\nSED Enabled = N/A\nSecured = N/A\nNeeds EKM Attention = N/A\nPI Eligible = N/A\n"
        "Certified = N/A\nWide Port Capable = N/A\nMultipath = No\n",
        "Port Status Linkspeed SAS address        \n",
        "   0 Active ",
        "0x5000c50000000009 \n",
        "Inquiry Data = \n00 00 06 00 5b 00 00 00 53 49 4d 44 49 53 4b 00 \n",
        // Its own table is as wide as its trimmed ATA model.
        "Drive /c1/e2/s1 :\n===============\n\n"
        "----------------------------------------------------------------\n"
        "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model   Sp \n"
        "----------------------------------------------------------------\n"
        "2:1       1 JBOD  -  931.513 GB SATA SSD -   -  512B SIM SSD -  \n",
        legend,
        // A SATA drive: its model from its IDENTIFY DEVICE data, trailing
        // blanks removed; its WWN from the stored identification page, NCQ row.
        "Manufacturer Id = ATA\nModel Number = SIM SSD\n",
        "WWN = 5000C5000000000A\n",
        "NCQ setting = N/A\nSector Size = 512B\n",
        "Multipath = No\n",
    };
    size_t from = 0;
    for (const std::string &part : inOrder) {
        size_t p = pdi.find(part, from);
        EXPECT_NE(p, std::string::npos) << "missing after offset " << from << ":\n" << part << "\n---\n" << pdi;
        if (p != std::string::npos)
            from = p + part.size();
    }
    // The enclosure row takes its inquiry texts as printable text with the
    // trailing blanks removed; an all-blank text is one blank.
    EXPECT_NE(r.out.find("  2 OK       12  2  2    3   1    0   0 SIM BACKPLANE                \n"), std::string::npos)
        << r.out;
    testsupport::RunResult j = kelvra({"/c1", "show", "all", "J"});
    EXPECT_NE(j.out.find("&quot;ProdID&quot; : &quot;SIM BACKPLANE&quot;"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("&quot;VendorSpecific&quot; : &quot; &quot;"), std::string::npos) << j.out;
    // The enclosure's own processor has no report; no BBM count without support.
    EXPECT_EQ(pdi.find("/s12"), std::string::npos);
    EXPECT_EQ(pdi.find("BBM Error Count"), std::string::npos);
    EXPECT_EQ(mutations(), 0u);
}

// Drives of each interface: a SAS drive's model from its inquiry data, all
// 16 characters; a directly attached SATA drive's from its IDENTIFY DEVICE
// data with the trailing blanks removed; an NVMe drive's from its Identify
// data, all 40 characters. The NVMe drive is listed, and the show succeeds;
// the boot drive the BIOS page asks for (by SAS address) sits after it.
const char *const kInterfaceDrives = R"(,
  "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
  "devices": [
    {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
    {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "deviceInfo": "0x81", "vendor": "ATA",
     "product": "SIM SSD", "model": "SimSATA 2TB", "serialNumber": "SATASER1", "firmware": "SF01"},
    {"handle": 11, "sas": "0x0025380000000001", "enclosure": 1, "slot": 2, "pcie": true, "deviceInfo": 3,
     "product": "NVME SSD", "model": "SimNVMe 1.6T", "serialNumber": "NVMESER5", "firmware": "N1F2"},
    {"handle": 12, "sas": "0x5000C50000000002", "enclosure": 1, "slot": 3},
    {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
     "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}]
  )";

TEST_F(ItShow, DriveModelsByInterface) {
    controller(itPages() + kInterfaceDrives);
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Status"), "Success");
    EXPECT_EQ(valueOf(r.out, "Physical Drives"), "4");
    EXPECT_EQ(valueOf(r.out, "Requested Boot Drive"), "/c1/e3/s3");
    // The Model column is as wide as the NVMe model's 40 characters.
    auto row = [](const std::string &before, const std::string &model) {
        return before + model + std::string(40 - model.size(), ' ') + " -  \n";
    };
    EXPECT_NE(r.out.find(row("-  512B ", "SAS HDD")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row(" SATA HDD -   -  512B ", "SimSATA 2TB")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row(" NVMe HDD -   -  512B ", "SimNVMe 1.6T")), std::string::npos) << r.out;
    testsupport::RunResult j = kelvra({"/c1", "show", "J"});
    EXPECT_NE(
        compactJson(j.out).find(R"("Intf":"SATA","Med":"HDD","SED":"-","PI":"-","SeSz":"512B","Model":"SimSATA2TB")"),
        std::string::npos)
        << j.out;
    for (const std::string &model :
         {std::string("SAS HDD         "), std::string("SimSATA 2TB"), "SimNVMe 1.6T" + std::string(28, ' ')})
        EXPECT_NE(j.out.find(std::string("&quot;Model&quot; : &quot;") + model + "&quot;"), std::string::npos)
            << model << "\n"
            << j.out;
    testsupport::RunResult b = kelvra({"/c1", "show", "bootdrive", "J"});
    EXPECT_NE(compactJson(b.out).find(R"({"Ctrl_Prop":"BootDrive","Value":"/c1/e3/s3"})"), std::string::npos) << b.out;
    EXPECT_EQ(mutations(), 0u);
}

// The NVMe drive's detail report: model, serial number and firmware revision
// from its Identify data; the SATA drive's from its IDENTIFY DEVICE data.
TEST_F(ItShow, NvmeAndSataDriveDetails) {
    controller(itPages() + kInterfaceDrives);
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const size_t nvme = r.out.find("Drive /c1/e3/s2 Device attributes :");
    ASSERT_NE(nvme, std::string::npos) << r.out;
    const std::string attrs = r.out.substr(nvme, r.out.find("Drive /c1/e3/s2 Policies", nvme) - nvme);
    EXPECT_NE(attrs.find("Model Number = SimNVMe 1.6T                            \n"), std::string::npos) << attrs;
    EXPECT_NE(attrs.find("SN = NVMESER5            \n"), std::string::npos) << attrs;
    EXPECT_NE(attrs.find("Firmware Revision = N1F2    \n"), std::string::npos) << attrs;
    const size_t sata = r.out.find("Drive /c1/e3/s1 Device attributes :");
    ASSERT_NE(sata, std::string::npos) << r.out;
    const std::string sataAttrs = r.out.substr(sata, r.out.find("Drive /c1/e3/s1 Policies", sata) - sata);
    EXPECT_NE(sataAttrs.find("Model Number = SimSATA 2TB\n"), std::string::npos) << sataAttrs;
    EXPECT_NE(sataAttrs.find("Firmware Revision = SF01    \n"), std::string::npos) << sataAttrs;
}

// An NVMe drive whose Identify request fails: the table leaves it out and
// the show reports the failure; the other drives are listed.
TEST_F(ItShow, NvmeIdentifyFailure) {
    controller(itPages() + kInterfaceDrives + R"(, "faults": [{"function": 51, "iocStatus": 72}])");
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("SimNVMe"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NVME SSD"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SimSATA 2TB"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Success"), std::string::npos) << r.out;
    // The boot-drive lookup stops at the drive it cannot read.
    testsupport::RunResult b = kelvra({"/c1", "show", "bootdrive"});
    EXPECT_NE(b.exitCode, 0) << b.out;
    EXPECT_NE(b.out.find("Failed to get boot device"), std::string::npos) << b.out;
}

} // namespace
} // namespace itcmds
