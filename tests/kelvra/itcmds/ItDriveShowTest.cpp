// Drive views of an IT controller go through the front end's drive
// selection over the IT query helpers.
#include <string>
#include <vector>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// How many times the drive legend is printed.
size_t legends(const std::string &out) {
    size_t n = 0;
    for (size_t p = out.find("EID-Enclosure Device ID|Slt-Slot No"); p != std::string::npos;
         p = out.find("EID-Enclosure Device ID|Slt-Slot No", p + 1))
        ++n;
    return n;
}

class ItDriveShow : public ItCmdRoot {};

TEST_F(ItDriveShow, NoDriveOnTheController) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Controller"), "1");
    EXPECT_EQ(valueOf(r.out, "Description"), "No drive found!");
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItDriveShow, PowerOnHoursRefused) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show", "poh"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure");
    EXPECT_EQ(valueOf(r.out, "Description"), "Un-supported command");
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItDriveShow, SelectionAsksTheLibrary) {
    controller(itPages() + itDrives());
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    // The drive list and each drive's information come from the library;
    // nothing is written.
    EXPECT_GE(count({"cb=0x1b", "action=1", "page=0x12.0"}), 1u);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Show Drive Information Succeeded.");
    EXPECT_NE(r.out.find(std::string("Drive Information :\n=================\n\n"
                                     "-------------------------------------------------------------------------\n"
                                     "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model            Sp \n"
                                     "-------------------------------------------------------------------------\n") +
                         kItDriveRows),
              std::string::npos)
        << r.out;
    EXPECT_EQ(mutations(), 0u);
}

// Enclosure paths are checked against the IT library's enclosures (the SES
// processor's enclosure has device id 2), not the RAID controller's.
TEST_F(ItDriveShow, EnclosurePathsFromTheLibrary) {
    controller(itPages() + itDrives());
    const std::string rows = kItDriveRows;
    const std::string row0 = rows.substr(0, rows.find('\n') + 1);
    // The SATA drive alone: its column as wide as its trimmed ATA model.
    const std::string row1 = "2:1       1 JBOD  -  931.513 GB SATA SSD -   -  512B SIM SSD -  \n";
    const struct {
        const char *path;
        int exitCode;
        const char *description;
        std::string shown; // a drive row, or a detailed-status row
    } cases[] = {
        {"/c1/e2/s0", 0, "Show Drive Information Succeeded.", row0},
        {"/c1/e2/s1", 0, "Show Drive Information Succeeded.", row1},
        {"/c1/e2/sall", 0, "Show Drive Information Succeeded.", rows},
        {"/c1/e2/s0,1", 0, "Show Drive Information Succeeded.", rows},
        {"/c1/e5/s0", 1, "", "/c1/e5/s0 Failure   255 Enclosure 5 not found"},
        {"/c1/e2/s7", 1, "", "/c1/e2/s7 Failure   255 Drive not found"},
        // No enclosure has a drive in slot 40: not-found rows and no drive.
        {"/c1/eall/s40", 1, "No drive found!", "Drive not found"},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = kelvra({c.path, "show"});
        EXPECT_EQ(r.exitCode != 0, c.exitCode != 0) << c.path << "\n" << r.out;
        if (*c.description != '\0') {
            EXPECT_EQ(valueOf(r.out, "Description"), c.description) << c.path << "\n" << r.out;
        }
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.path << "\n" << r.out;
    }
    EXPECT_EQ(mutations(), 0u);
}

// A drive that never answers INQUIRY is left out: the other drive shows with
// its own enclosure and device id, and every answer that lists drives is a
// Success without the silent one; naming it finds no drive.
TEST_F(ItDriveShow, ADriveThatNeverAnswersIsLeftOut) {
    std::string drives = itDrives();
    const std::string first = R"("slot": 0})";
    drives.replace(drives.find(first), first.size(), R"("slot": 0, "inquiryFails": true})");
    controller(itPages() + drives);
    const std::string row1 = "2:1       1 JBOD  -  931.513 GB SATA SSD -   -  512B SIM SSD -  \n";
    const struct {
        std::vector<std::string> args;
        bool success;
        const char *shown; // a row or line of the answer
    } cases[] = {
        {{"/c1/eall/sall", "show"}, true, "2:1       1 "},
        {{"/c1/e2/sall", "show", "all"}, true, "Drive /c1/e2/s1 :"},
        {{"/c1", "show"}, true, "2:1       1 "},
        {{"/c1/e2/s0", "show"}, false, "/c1/e2/s0 Failure   255 Drive not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(r.exitCode == 0, c.success) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), c.success ? "Success" : "Failure") << r.out;
        EXPECT_EQ(r.out.find("2:0 "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
    EXPECT_NE(kelvra({"/c1/e2/s1", "show"}).out.find(row1), std::string::npos);
    EXPECT_EQ(mutations(), 0u);
}

// Show all: each drive adds its row, the legend and its detailed report; the
// enclosure's own device adds nothing.
TEST_F(ItDriveShow, ShowAllReportsEachDrive) {
    controller(itPages() + itDrives());
    testsupport::RunResult r = kelvra({"/c1/e2/sall", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Show Drive Information Succeeded.") << r.out;
    const std::string rows = kItDriveRows;
    size_t at = 0;
    for (const char *slot : {"0", "1"}) {
        const std::string drive = std::string("Drive /c1/e2/s") + slot;
        const size_t row = r.out.find(drive + " :\n", at);
        ASSERT_NE(row, std::string::npos) << r.out;
        const size_t detail = r.out.find(drive + " - Detailed Information :\n", row);
        ASSERT_NE(detail, std::string::npos) << r.out;
        for (const char *section : {" State :\n", " Device attributes :\n", " Policies/Settings :\n"})
            EXPECT_NE(r.out.find(drive + section, detail), std::string::npos) << section << "\n" << r.out;
        at = detail;
    }
    EXPECT_NE(r.out.find(rows.substr(0, rows.find('\n') + 1)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Model Number = SIM SSD"), std::string::npos) << r.out;
    EXPECT_EQ(legends(r.out), 2u) << r.out;
    EXPECT_EQ(r.out.find("/c1/e2/s12"), std::string::npos) << r.out;
    EXPECT_EQ(mutations(), 0u);
}

// In show mode a tape gets a row of its own; a processor device and the
// enclosure's own device get none.
TEST_F(ItDriveShow, OnlyDisksTapesAndOpticalDevicesGetRows) {
    std::string drives = itDrives();
    drives.replace(drives.rfind(']'), 1,
                   R"(,
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "type": 1,
         "vendor": "SIMTAPE", "product": "SIM TAPE"},
        {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 1, "slot": 3, "type": 3,
         "vendor": "SIMPROC", "product": "SIM PROCESSOR"}])");
    controller(itPages() + drives);
    testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Show Drive Information Succeeded.") << r.out;
    // The two disks and the tape, in an enclosure whose own device is now id 4.
    EXPECT_NE(r.out.find("---\n"
                         "4:0       0 JBOD  -  465.761 GB SAS  HDD  -   -  512B SAS HDD          -  \n"
                         "4:1       1 JBOD  -  931.513 GB SATA SSD  -   -  512B SIM SSD          -  \n"
                         "4:2       2 JBOD  -           - SAS  TAPE -   -  -    SIM TAPE         -  \n---"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("SIM PROCESSOR"), std::string::npos) << r.out;
}

// Outside enclosures the names carry no enclosure; a tape drive gets one flat
// object of its own, with no row and no legend.
TEST_F(ItDriveShow, DrivesOutsideEnclosuresAndTapes) {
    // An enclosure without an enclosure device: its drives have none.
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "type": 1, "vendor": "SIMTAPE",
         "product": "SIM LTO", "productRev": "T100"}])");
    testsupport::RunResult r = kelvra({"/c1/sall", "show", "all", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string j = compactJson(r.out);
    for (const char *name :
         {R"("Drive/c1/s0":[{"EID:Slt":":0",)", R"("Drive/c1/s0-DetailedInformation":{)", R"("Drive/c1/s0State":{)",
          R"("Drive/c1/s0Deviceattributes":{)", R"("Drive/c1/s0Policies/Settings":{)"})
        EXPECT_NE(j.find(name), std::string::npos) << name << "\n" << j;
    EXPECT_NE(j.find(R"("TapeDrive/c1/s2":{"DeviceId":1,"SlotNo":2,"SCSIDeviceType":"Tape",)"
                     R"("SASaddress":"0x5000c5000000000b","InterfaceType":"SAS","LinkSpeed":"Unknown",)"
                     R"("ManufacturerId":"SIMTAPE","ModelNumber":"SIMLTO","SN":"","FirmwareRevision":"T100",)"
                     R"("State":"JBOD","InquiryData":"01000600)"),
              std::string::npos)
        << j;
    EXPECT_EQ(j.find(R"("Drive/c1/s2")"), std::string::npos) << j;
    // The legend follows the disk's row alone (the text output shows it).
    r = kelvra({"/c1/sall", "show", "all"});
    EXPECT_EQ(legends(r.out), 1u) << r.out;
    EXPECT_NE(r.out.find("Tape Drive /c1/s2 :\n"), std::string::npos) << r.out;
    EXPECT_EQ(mutations(), 0u);
}

// Behind an expander (its enclosure not the IOC's own) a drive's link speed is
// the negotiated rate of the expander phy it sits on, not the number of that
// phy. No manufacturing page 30: the physical rate.
TEST_F(ItDriveShow, LinkSpeedBehindAnExpanderIsTheRateOfItsPhy) {
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 4, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "parent": 30, "phy": 9,
         "linkRate": "0xBB"},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "deviceInfo": "0x81", "ssd": true,
         "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD", "parent": 30, "phy": 8, "linkRate": "0x8A"},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]},
         "parent": 30, "phy": 11},
        {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": "0x113", "port": 1, "numPhys": 12, "phy": 0,
         "inquiryFails": true}])");
    const struct {
        const char *path;
        const char *speed;
    } cases[] = {
        {"/c1/e2/s0", "12.0Gb/s"}, // rate 0xBB on expander phy 9
        {"/c1/e2/s1", "6.0Gb/s"},  // rate 0x8A on expander phy 8
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        testsupport::RunResult r = kelvra({c.path, "show", "all"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Link Speed"), c.speed) << r.out;
    }
    EXPECT_GE(count({"page=0x11.1", "addr=0x1009001e"}), 1u);
    EXPECT_EQ(mutations(), 0u);
}

// The drive table's legend is the firmware-interface drive data's: the
// standard text, or the OEM text when a controller of the run sets the OEM
// edition (the RAID controller /c0 with OEM id 3).
TEST_F(ItDriveShow, LegendOfTheEdition) {
    controller(itPages() + itDrives());
    const struct {
        const char *oem;
        const char *legend;
    } cases[] = {
        {"", "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
             "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
             "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
             "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
             "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
             "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
             "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
             "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"},
        {R"(, "oem": 3)", "EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|DG=Arrays\n"
                          "DHS=Dedicated Spare Drive|UGood=Unconfigured Good|GHS=Global Spare Drive\n"
                          "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
                          "Med=Media Type|SED=Self Encryptive Drive|PI=Data Integrity Info\n"
                          "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
                          "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Spare shielded\n"
                          "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
                          "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oem);
        root.writeFile(
            "/parvelsim/scenario.json",
            std::string(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59})") +
                c.oem + "}]}");
        testsupport::RunResult r = kelvra({"/c1/eall/sall", "show"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("\n") + c.legend), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace itcmds
