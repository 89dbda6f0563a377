// The controller commands of an IR controller through the real program and
// IR library against the simulated firmware, beside a RAID controller so the
// IR controller is /c1 while its library id is 0x04000000; and the detail
// report of one virtual drive built in process through the same library.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "ITUtils.h"
#include "ITVdReport.h"
#include "ITVolUtils.h"
#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"

namespace irlib {
namespace {

const U32 kLibId = 0x04000000;

// Four SAS drives (handles 9-12, slots 0-3), the second of 4096-byte blocks.
const char *const kDrives =
    R"("devices": [{"handle": 9, "sas": "0x5000000000001019", "slot": 0},
                   {"handle": 10, "sas": "0x500000000000101a", "slot": 1, "blockSize": 4096},
                   {"handle": 11, "sas": "0x500000000000101b", "slot": 2},
                   {"handle": 12, "sas": "0x500000000000101c", "slot": 3}])";
// A RAID 0 named FAST on the first two drives (target 1), a RAID 1 (target 2).
const char *const kVolumes =
    R"("volumes": [{"type": 0, "disks": [10, 9], "name": "FAST"}, {"type": 2, "disks": [11, 12]}])";

// BIOS page 2 asking for the drive in slot 1 by its SAS address (form 5), and
// IOC page 8 in device-persistence mapping.
const char *const kBootPages =
    R"({"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x500000000000101a"]]},)"
    R"( {"type": 1, "number": 8, "length": 24})";

class IrCtrl : public IrRoot {
protected:
    void SetUp() override {
        IrRoot::SetUp();
        ASSERT_TRUE(testsupport::addRaidSim(root));
    }
    // The scenario with `pages` added to the standard pages.
    void start(const std::string &extra, const std::string &pages = "") {
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::string all = standardPages();
        if (!pages.empty())
            all.insert(all.rfind(']'), ", " + pages);
        scenario(instances(
            {irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + all + ", " + extra)}));
    }
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    // Page writes, resets and RAID actions other than the progress indicator
    // read (0x01), one compact line each: "write <page> <data>", "reset",
    // "raid <action> <disk>".
    std::string mutations() const {
        std::string found;
        auto field = [](const std::string &l, const std::string &key) {
            const size_t at = l.find("\t" + key + "=");
            if (at == std::string::npos)
                return std::string();
            const size_t from = at + key.size() + 2;
            return l.substr(from, l.find('\t', from) - from);
        };
        for (const std::string &l : journal()) {
            const std::string action = field(l, "action"), raid = field(l, "raid");
            if (action == "2" || action == "3" || action == "4" || action == "5")
                found += "write " + field(l, "page") + " " + field(l, "data") + "\n";
            else if (l.find("\tcb=0x16\t") != std::string::npos)
                found += "reset\n";
            else if (!raid.empty() && raid != "0x01")
                found += "raid " + raid + " disk=" + field(l, "disk") + "\n";
            else if (l.find("operation=") != std::string::npos)
                found += l + "\n";
        }
        return found;
    }
};

// The text answer without the version lines; the document's own lines.
std::string body(const std::string &out) {
    size_t from = out.find("Controller = ");
    size_t to = out.rfind("</string>");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return "<missing>";
    std::string s = out.substr(from, to - from);
    for (const std::string key : {"System Time = ", "Current System Date/time = "}) {
        const size_t t = s.find(key);
        if (t != std::string::npos)
            s.replace(t + key.size(), s.find('\n', t) - t - key.size(), "<time>");
    }
    return s;
}

const char *const kVdTable = "Virtual Drives = 2\n\n"
                             "VD LIST :\n=======\n\n"
                             "--------------------------------------------------\n"
                             "VD TYPE  State Access Consist Cache     Size Name \n"
                             "--------------------------------------------------\n"
                             "1  RAID0 Optl  RW     No      NRWTD 8.000 GB FAST \n"
                             "2  RAID1 Optl  RW     No      NRWTD 1.000 GB      \n"
                             "--------------------------------------------------\n\n"
                             "VD=Virtual Drive|OfLn=OffLine|Pdgd=Partially Degraded|Dgrd=Degraded\n"
                             "Optl=Optimal|RO=Read Only|RW=Read Write|Consist=Consistent|R=Read Ahead Always\n"
                             "NR=No Read Ahead|WB=WriteBack|AWB=Always WriteBack|WT=WriteThrough|C=Cached IO\n"
                             "D=Direct IO|Check Consistency\n\n\n";

// The detail sections of the drive in slot 0 (handle 9, not in an enclosure).
const char *const kFirstDriveDetail = "Physical Device Information :\n"
                                      "===========================\n"
                                      "\n"
                                      "Drive /c1/s0 :\n"
                                      "============\n"
                                      "\n"
                                      "------------------------------------------------------------------------\n"
                                      "EID:Slt DID State  DG     Size Intf Med SED PI SeSz Model            Sp \n"
                                      "------------------------------------------------------------------------\n"
                                      " :0       0 Online -  3.998 GB SAS  HDD -   N  512B SAS HDD          -  \n"
                                      "------------------------------------------------------------------------\n"
                                      "\n"
                                      "EID-Enclosure Device ID|Slt-Slot No|DID-Device ID|DG-DriveGroup\n"
                                      "UGood-Unconfigured Good|UBad-Unconfigured Bad|Intf-Interface\n"
                                      "Med-Media Type|SED-Self Encryptive Drive|PI-Protection Info\n"
                                      "SeSz-Sector Size|Sp-Spun|U-Up|D-Down|T-Transition\n"
                                      "\n"
                                      "\n"
                                      "Drive /c1/s0 - Detailed Information :\n"
                                      "===================================\n"
                                      "\n"
                                      "Drive /c1/s0 State :\n"
                                      "==================\n"
                                      "Shield Counter = N/A\n"
                                      "Media Error Count = N/A\n"
                                      "Other Error Count = N/A\n"
                                      "Predictive Failure Count = N/A\n"
                                      "S.M.A.R.T alert flagged by drive = N/A\n"
                                      "\n"
                                      "\n"
                                      "Drive /c1/s0 Device attributes :\n"
                                      "==============================\n"
                                      "Manufacturer Id = SIMDISK\n"
                                      "Model Number = SAS HDD         \n"
                                      "NAND Vendor = NA\n"
                                      "SN = \n" // the drive refuses the serial-number page
                                      "WWN = NA\n"
                                      "Firmware Revision = \n"
                                      "Raw size = 3.999 GB [0x7fffff Sectors]\n"
                                      "Coerced size = 3.998 GB [0x7ff000 Sectors]\n"
                                      "Non Coerced size = 3.999 GB [0x7ff7ff Sectors]\n"
                                      "Device Speed = Unknown\n"
                                      "Link Speed = Unknown\n"
                                      "Sector Size = 512B\n"
                                      "Config ID = NA\n"
                                      "Number of Blocks = 8388607\n"
                                      "Connector Name = N/A\n"
                                      "\n"
                                      "\n"
                                      "Drive /c1/s0 Policies/Settings :\n"
                                      "==============================\n"
                                      "Enclosure position = Unavailable\n"
                                      "Connected Port Number = \n"
                                      "Sequence Number = 0\n"
                                      "Commissioned Spare = No\n"
                                      "Emergency Spare = No\n"
                                      "Last Predictive Failure Event Sequence Number = N/A\n"
                                      "Successful diagnostics completion on = N/A\n"
                                      "SED Capable = N/A\n"
                                      "SED Enabled = N/A\n"
                                      "Secured = N/A\n"
                                      "Needs EKM Attention = N/A\n"
                                      "PI Eligible = No\n"
                                      "Certified = N/A\n"
                                      "Wide Port Capable = N/A\n"
                                      "Multipath = No\n"
                                      "\n"
                                      "Port Information :\n"
                                      "================\n"
                                      "\n"
                                      "-----------------------------------------\n"
                                      "Port Status Linkspeed SAS address        \n"
                                      "-----------------------------------------\n"
                                      "   0 Active Unknown   0x5000000000001019 \n"
                                      "-----------------------------------------\n"
                                      "\n"
                                      "\n"
                                      "Inquiry Data = \n"
                                      "00 00 06 00 5b 00 00 00 53 49 4d 44 49 53 4b 00 \n"
                                      "53 41 53 20 48 44 44 00 00 00 00 00 00 00 00 00 \n"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                                      "\n"
                                      "\n"
                                      "\n";

// "show" lists the IR controller beside the RAID one, one table per kind.
TEST_F(IrCtrl, ShowListsTheIrControllerBesideTheRaidOne) {
    start(kDrives);
    testsupport::RunResult r = kelvra({"show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const size_t raid = r.out.find("System Overview :");
    const size_t it = r.out.find("IT System Overview :");
    ASSERT_NE(raid, std::string::npos) << r.out;
    ASSERT_NE(it, std::string::npos) << r.out;
    EXPECT_LT(raid, it) << r.out;
    EXPECT_NE(r.out.find("\n  1 SimIR 4000-8q ", it), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Number of Controllers = 2"), std::string::npos) << r.out;
    testsupport::RunResult count = kelvra({"show", "ctrlcount"});
    EXPECT_NE(count.out.find("Controller Count = 2"), std::string::npos) << count.out;
}

// The rows that come from the boot ROM, the complete flash image and the
// connector receptacles of manufacturing page 7.
TEST_F(IrCtrl, ShowAllBootRomFlashAndEnclosureRows) {
    // One x86 BIOS image (code revision 0x0727, then 0x01 0x00), marked last.
    const std::string rom = R"({"type": 2, "size": 512, "set": [[0, 2, 43605], [24, 1, 64], [80, 1, 1],
        [82, 2, 1831], [84, 1, 0], [85, 1, 128], [88, 1, 1], [89, 1, 0]], "text": [[64, 4, "PCIR"]]})";
    start(std::string(kDrives) + R"(, "images": [)" + rom + R"(, {"type": 10, "size": 2097152}])",
          R"({"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 1]]})");
    testsupport::RunResult r = kelvra({"/c1", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char *row : {"\nBios Version = 07.39.01.00\n", "\nFlash Size = 2MB\n",
                            "\nSupport Enclosure Enumeration = Yes\n", "\nHost Interface = PCIE\n"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
}

TEST_F(IrCtrl, ShowAllGolden) {
    // Manufacturing page 10 lets the controller properties be read (Boot);
    // SAS IO unit page 1 (mixing flags 0) gives the drive kinds.
    start(std::string(kDrives) + ", " + kVolumes,
          R"({"type": 9, "number": 10, "length": 104}, {"ext": 16, "number": 1, "length": 32})");
    testsupport::RunResult r = kelvra({"/c1", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string sections =
        "Controller = 1\nStatus = Success\nDescription = None\n\n\n"
        "Basics :\n======\nController = 1\nAdapter Type =  HBA-8PE-G1(X3)\nModel = SimIR 4000-8q\n"
        "Serial Number = IR00112233\nCurrent System Date/time = <time>\nConcurrent commands supported = 9856\n"
        "SAS Address =  5abcdef000123456\nPCI Address = 00:05:00:00\n\n\n"
        "Version :\n=======\nFirmware Package Build = \nFirmware Version = \n"
        "Driver Name = zmt3sas\nDriver Version = 17.00.01.00\n\n\n"
        "PCI Version :\n===========\nVendor Id = 0x1000\nDevice Id = 0x97\n"
        "SubVendor Id = 0x1B58\nSubDevice Id = 0x2\nHost Interface = PCIE\n"
        "Device Interface = SAS-12G\nBus Number = 5\nDevice Number = 0\n"
        "Function Number = 0\nDomain ID = 0\n\n\n"
        "Pending Images in Flash :\n=======================\n"
        "Image name = No pending images\n\n\n"
        "Status :\n======\nController has booted into certificate provision mode = No\n\n\n"
        "Supported Adapter Operations :\n============================\n"
        "Support more than 8 Phys = No\nSupport Enclosure Enumeration = No\n"
        "Support Allowed Operations = Yes\nSupport Multipath = Yes\nSupport Security = No\n"
        "support EKM = No\nSupport Secure Boot = No\nSupport Platform Security = No\n"
        "Support Package Stamp Mismatch Reporting = No\nSupport PSOC Update = No\n"
        "Support PSOC Part Information = No\nSupport PSOC Version Information = No\n\n\n"
        "HwCfg :\n=====\nChipRevision =  X3\nBatteryFRU = N/A\nFront End Port Count = 1\n"
        "Backend Port Count = 0\nSerial Debugger = Absent\nNVRAM Size = 0KB\n"
        "Flash Size = 0MB\nTemperature Sensor for ROC = Absent\n"
        "Temperature Sensor for Controller = Absent\nROC temperature(Degree Celsius) = 255\n\n\n"
        "Boot :\n====\nMax Drives to Spinup at One Time = 0\n"
        "Maximum number of direct attached drives to spin up in 1 min = 0\nDelay Among Spinup Groups (sec) = 0\n\n\n"
        "Capabilities :\n============\nSupported Drives = SAS, SATA\nEnable JBOD = Not Allowed\n"
        "Max Parallel Commands = 9856\nMax SGE Count = 128\n"
        "Max Data Transfer Size = 32 sectors\nMax Arms Per VD = 10\nMax Spans Per VD = 1\n"
        "Max Arrays = 2\nMax VD per array = 1\nMax Number of VDs = 2\n\n\n"
        "Security Protocol properties :\n============================\n"
        "Security Protocol = None\n\n";
    // Then every drive's detail sections, in slot order; the first in full.
    const std::string b = body(r.out);
    const std::string head = sections + kVdTable;
    EXPECT_EQ(b.substr(0, head.size()), head);
    EXPECT_EQ(b.substr(head.size(), std::strlen(kFirstDriveDetail)), kFirstDriveDetail) << b.substr(head.size());
    size_t at = head.size();
    for (const char *drive : {"Drive /c1/s0 :", "Drive /c1/s1 :", "Drive /c1/s2 :", "Drive /c1/s3 :"}) {
        at = b.find(std::string("\n") + drive + "\n", at);
        EXPECT_NE(at, std::string::npos) << drive;
    }
    for (const char *row : {" :1       1 Online -  31.984 GB SAS  HDD -   N  4 KB SAS HDD          -  ",
                            " :3       3 Online -  3.998 GB SAS  HDD -   N  512B SAS HDD          -  "})
        EXPECT_NE(b.find(std::string("\n") + row + "\n"), std::string::npos) << row;
    EXPECT_EQ(mutations(), "");
}

// Behind an expander (an enclosure other than the controller's own) a drive's
// link speed is the logical rate of the expander phy it sits on, not the
// number of that phy.
TEST_F(IrCtrl, LinkSpeedBehindAnExpanderIsTheRateOfItsPhy) {
    start(R"("enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 8, "sep": 20,
                             "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0, "parent": 30, "phy": 9,
         "linkRate": "0xB9"},
        {"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 1, "parent": 30, "phy": 10,
         "linkRate": "0x9A"},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001", "type": 13,
         "ses": {"elements": [[23, 8], [2, 1], [3, 1], [4, 1]]}, "parent": 30, "phy": 15},
        {"handle": 30, "sas": "0x500000000000E030", "deviceInfo": "0x102", "numPhys": 24,
         "links": [{"parent": 0, "phy": 0, "attachedPhy": 0}]}])");
    const struct {
        const char *path;
        const char *speed;
    } cases[] = {
        {"/c1/e2/s0", "12.0Gb/s"}, // rate 0xB9 on expander phy 9
        {"/c1/e2/s1", "3.0Gb/s"},  // rate 0x9A on expander phy 10
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        testsupport::RunResult r = kelvra({c.path, "show", "all"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("\nLink Speed = ") + c.speed + "\n"), std::string::npos) << r.out;
    }
    EXPECT_GE(count({"page=0x11.1", "addr=0x1009001e"}), 1u);
    EXPECT_EQ(mutations(), "");
}

TEST_F(IrCtrl, VirtualDriveTableInJson) {
    const struct {
        const char *what;
        std::string members;
        const char *table; // the compact members from "Virtual Drives", or empty for none
    } cases[] = {
        {"two volumes", std::string(kDrives) + ", " + kVolumes,
         R"("VirtualDrives":2,"VDLIST":[{"VD":"1","TYPE":"RAID0","State":"Optl","Access":"RW","Consist":"No",)"
         R"("Cache":"NRWTD","Size":"8.000GB","Name":"FAST"},{"VD":"2","TYPE":"RAID1","State":"Optl","Access":"RW",)"
         R"("Consist":"No","Cache":"NRWTD","Size":"1.000GB","Name":""}],"PhysicalDeviceInformation":{"Drive/c1/s0":)"},
        // A degraded mirror (volume state 4) and an offline stripe (state 1).
        {"states",
         std::string(kDrives) + R"(, "volumes": [{"type": 0, "disks": [9, 10], "state": 1},)" +
             R"( {"type": 2, "disks": [11, 12], "state": 4}])",
         R"("VirtualDrives":2,"VDLIST":[{"VD":"1","TYPE":"RAID0","State":"OfLn",)"},
        {"no volumes", kDrives, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.members);
        testsupport::RunResult r = kelvra({"/c1", "show", "all", "J"});
        std::string compact;
        for (size_t i = 0; i < r.out.size(); ++i) {
            if (r.out.compare(i, 6, "&quot;") == 0) {
                compact += '"';
                i += 5;
            } else if (r.out[i] != ' ' && r.out[i] != '\t' && r.out[i] != '\n') {
                compact += r.out[i];
            }
        }
        if (*c.table == '\0') {
            EXPECT_EQ(compact.find("VirtualDrives"), std::string::npos) << compact;
        } else {
            EXPECT_NE(compact.find(c.table), std::string::npos) << compact;
        }
        EXPECT_EQ(r.exitCode, 0);
    }
}

// Volume pages that cannot be read fail "show" and "show all" with the drive
// table, whose drives' volumes they give: no volume table, and the drive
// table's row. The controller information, which counts the volumes, skips a
// volume it cannot read: the controller is found.
TEST_F(IrCtrl, UnreadableVolumeTableFailsTheShow) {
    const struct {
        const char *form;
        const char *row;
    } forms[] = {{"show", "16392 Failed to get PD Info"}, {"all", "16392 Failed to get PD Info"}};
    for (const auto &f : forms) {
        const char *form = f.form;
        SCOPED_TRACE(form);
        start(std::string(kDrives) + ", " + kVolumes +
                  R"(, "faults": [{"function": 4, "pageType": 8, "iocStatus": 8}])",
              kBootPages);
        std::vector<std::string> args = {"/c1", "show"};
        if (std::string(form) == "all")
            args.push_back("all");
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.out.find("Status = Failure"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(f.row), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("failed discovery"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("VD LIST"), std::string::npos) << r.out;
        EXPECT_NE(r.exitCode, 0);
    }
}

// "show" and "show all" answer with their drive table's status: a volume
// page that only the volume table reads leaves the table out, without a row,
// and the answer Success with every drive.
TEST_F(IrCtrl, ShowAllLeavesOutAVolumeTableItCannotRead) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "show all" : "show");
        start(std::string(kDrives) + ", " + kVolumes +
                  R"(, "faults": [{"function": 4, "pageType": 8, "pageNumber": 1, "iocStatus": 8}])",
              kBootPages);
        std::vector<std::string> args = {"/c1", "show"};
        if (all)
            args.push_back("all");
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.out.find("Status = Success"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("VD LIST"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Failed"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(all ? "Physical Device Information" : "Physical Drives = 4"), std::string::npos) << r.out;
        EXPECT_EQ(r.exitCode, 0);
    }
}

// The basic members of "/c1 show".
const char *const kBasics =
    "Product Name = SimIR 4000-8q\nSerial Number = IR00112233\nSAS Address =  5abcdef000123456\n"
    "PCI Address = 00:05:00:00\nSystem Time = <time>\nFW Package Build = \n"
    "Driver Name = zmt3sas\nDriver Version = 17.00.01.00\nBus Number = 5\n"
    "Device Number = 0\nFunction Number = 0\nDomain ID = 0\nVendor Id = 0x1000\n"
    "Device Id = 0x97\nSubVendor Id = 0x1B58\nSubDevice Id = 0x2\n"
    "Board Name = SimIR 4000-8q\nBoard Assembly = N/A\nBoard Tracer Number = IR00112233\n"
    "Security Protocol = None\n";

TEST_F(IrCtrl, ShowGolden) {
    start(std::string(kDrives) + ", " + kVolumes, kBootPages);
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The drive table in slot order with the boot drive of BIOS page 2, then
    // the VD table.
    EXPECT_EQ(body(r.out), std::string("Controller = 1\nStatus = Success\nDescription = None\n\n") + kBasics +
                               "Physical Drives = 4\n\nPD LIST :\n=======\n\n"
                               "-------------------------------------------------------------------------\n"
                               "EID:Slt DID State  DG      Size Intf Med SED PI SeSz Model            Sp \n"
                               "-------------------------------------------------------------------------\n"
                               " :0       0 Online -   3.998 GB SAS  HDD -   N  512B SAS HDD          -  \n"
                               " :1       1 Online -  31.984 GB SAS  HDD -   N  4 KB SAS HDD          -  \n"
                               " :2       2 Online -   3.998 GB SAS  HDD -   N  512B SAS HDD          -  \n"
                               " :3       3 Online -   3.998 GB SAS  HDD -   N  512B SAS HDD          -  \n"
                               "-------------------------------------------------------------------------\n\n"
                               "EID-Enclosure Device ID|Slt-Slot No|DID-Device ID|DG-DriveGroup\n"
                               "UGood-Unconfigured Good|UBad-Unconfigured Bad|Intf-Interface\n"
                               "Med-Media Type|SED-Self Encryptive Drive|PI-Protection Info\n"
                               "SeSz-Sector Size|Sp-Spun|U-Up|D-Down|T-Transition\n\n"
                               "Requested Boot Drive = /c1/s1\n" +
                               kVdTable);
    EXPECT_EQ(mutations(), "");
}

// The drive table lists the end devices of the refreshed drive list: not an
// ATAPI-only or a blocked device. A device without an enclosure handle ends
// the refresh there with 0x800A: the views over the list fail with it, not
// answer without the devices after it.
TEST_F(IrCtrl, ShowListsTheDrivesOfTheRefresh) {
    const std::string four = std::string(kDrives).substr(0, std::string(kDrives).rfind(']'));
    struct Row {
        const char *name;
        std::string devices;
        const char *count; // the drive count shown; nullptr: the show fails
    } rows[] = {
        {"four drives", four + "]", "Physical Drives = 4\n"},
        {"ATAPI only and blocked",
         four + R"(, {"handle": 13, "sas": "0x500000000000101d", "slot": 4, "deviceInfo": "0x2001"},
                  {"handle": 14, "sas": "0x500000000000101e", "slot": 5, "access": 7}])",
         "Physical Drives = 4\n"},
        {"enclosure handle 0", four + R"(, {"handle": 13, "sas": "0x500000000000101d", "slot": 4, "enclosure": 0},
                  {"handle": 14, "sas": "0x500000000000101e", "slot": 5}])",
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        start(row.devices, kBootPages);
        testsupport::RunResult r = kelvra({"/c1", "show"});
        EXPECT_EQ(r.out.find(" :4 "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" :5 "), std::string::npos) << r.out;
        if (row.count == nullptr) {
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_NE(r.out.find("Status = Failure"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Failed to get PD Info"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("32778"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(row.count), std::string::npos) << r.out;
    }
}

// Where IOC page 6 says the firmware checks drives (0x20), a drive's sector
// size is its attribute word's: 4 KiB with 0x10, else 512 bytes.
TEST_F(IrCtrl, SectorSizeFromTheDriveCheck) {
    const std::string drives =
        R"("devices": [{"handle": 9, "sas": "0x5000000000001019", "slot": 0, "compat": [32, 0]},
                       {"handle": 10, "sas": "0x500000000000101a", "slot": 1, "compat": [16, 0]}])";
    const std::string page6 = R"({"type": 1, "number": 6, "length": 60,
        "set": [[4, 4, 46], [8, 4, 655882], [12, 4, 197122], [20, 1, 2], [21, 1, 10], [22, 1, 2], [28, 4, 128]]})";
    start(drives, std::string(kBootPages) + ", " + page6);
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string text = body(r.out);
    for (const char *row : {" :0 ", " :1 "}) {
        const size_t at = text.find(row);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(row[2] == '1' ? " 4 KB " : " 512B "), std::string::npos) << line;
    }
}

TEST_F(IrCtrl, ShowWithoutBiosPageStopsThere) {
    start(std::string(kDrives) + ", " + kVolumes);
    testsupport::RunResult r = kelvra({"/c1", "show"});
    // The answer is printed at the BIOS page, before the drive and VD tables.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(body(r.out), std::string("Controller = 1\nStatus = Failure\n"
                                       "Description = Failed to retreive Config Page BIOS 2.\n\n") +
                               kBasics + "\n");
    EXPECT_EQ(mutations(), "");
}

// A journal line of a BIOS page 2 write: the form (bytes 28-31) and the start
// of the requested device (32-39) as hex, the rest of the 112 bytes zero.
std::string biosWrite(const std::string &formAndDevice) {
    std::string page = "001c0212" + std::string(48, '0') + formAndDevice;
    page.resize(224, '0');
    return "write 0x02.2 " + page + "\n";
}

TEST_F(IrCtrl, PropertyForms) {
    const struct {
        std::vector<std::string> args;
        const char *status, *description;
        const char *row;     // a line of the answer, or empty
        int exitCode;        // 0, or any failure (1)
        std::string journal; // the page writes, resets and RAID actions
    } cases[] = {
        {{"/c1", "show", "sasadd"}, "Success", "None", "SAS Address  5abcdef000123456 ", 0, ""},
        {{"/c1", "show", "boardname"}, "Success", "None", "Board Name SimIR 4000-8q ", 0, ""},
        {{"/c1", "show", "tracernumber"}, "Success", "None", "Tracer Number IR00112233 ", 0, ""},
        {{"/c1", "show", "assemblynumber"},
         "Success",
         "None",
         "Assembly Number Assembly Number is not programmed on this controller. ",
         0,
         ""},
        {{"/c1", "show", "bootdrive"}, "Success", "None", "BootDrive /c1/s1 ", 0, ""},
        {{"/c1", "show", "temperature"},
         "Failure",
         "None",
         "   1 Failed   255 Controller does not have temperature sensors ",
         1,
         ""},
        // Forms of IT controllers only.
        {{"/c1", "show", "htbparams"}, "Failure", "Un-supported Command", "", 1, ""},
        {{"/c1", "show", "refClk"}, "Failure", "Un-supported Command", "", 1, ""},
        {{"/c1", "show", "perst"}, "Failure", "Un-supported Command", "", 1, ""},
        {{"/c1", "set", "htbparams=off"}, "Failure", "Un-supported Command", "", 1, ""},
        {{"/c1", "set", "perst=1"}, "Failure", "Un-supported Command", "", 1, ""},
        {{"/c1", "show", "vpd"}, "Failure", "Un-supported Command", "", 1, ""},
        {{"/c1", "set", "updatevpd", "file=/tmp/none.txt"}, "Failure", "Un-supported Command", "", 1, ""},
        // Page 0 written whole with the assembly number at 44, NUL-padded.
        {{"/c1", "set", "assemblynumber=AB12"},
         "Success",
         "None",
         "Assembly Number AB12  ",
         0,
         "write 0x09.0 00130019000000000000000000000000000000000000000000000000"
         "53696d495220343030302d387100000041423132000000000000000000000000"
         "49523030313132323333000000000000\n"},
        // Page 5's one phy entry gets the address (its device name kept), then
        // the controller is reset.
        {{"/c1", "set", "sasadd=5000000000000011"},
         "Success",
         "None",
         "SAS Address 5000000000000011 ",
         0,
         "write 0x09.5 0008051908000000000000000000000011000000000000500000000000000000\nreset\n"},
        // Not 16 characters, or a prefix in them: nothing written.
        {{"/c1", "set", "sasadd=0x5000000000000011"}, "Failure", "Invalid SAS Address ", "", 1, ""},
        {{"/c1", "set", "sasadd=0x50000000000011"}, "Failure", "Invalid SAS Address ", "", 1, ""},
        // BIOS page 2 written back as read (no alternate to clear), then with
        // the drive in slot 0 (0x5000000000001019) as requested boot device.
        {{"/c1/s0", "set", "bootdrive=on"},
         "Success",
         "Please reboot the system for the changes to take effect.",
         "",
         0,
         biosWrite("050000001a10000000000050") + biosWrite("050000001910000000000050")},
        // The requested boot drive taken off: address and forms cleared.
        {{"/c1/s1", "set", "bootdrive=off"},
         "Success",
         "Please reboot the system for the changes to take effect.",
         "",
         0,
         biosWrite("0000000000000000")},
        {{"/c1/s0", "set", "bootdrive=off"},
         "Failure",
         "Set Boot Drive off Failed.",
         "/c1/s0 Failure   255 Not a valid boot device. ",
         1,
         ""},
        // Slot 0 (handle 9) is physical disk 1 of FAST, slot 1 physical disk
        // 0: online takes the drive offline, then online again (a rebuild).
        {{"/c1/s0", "set", "online"},
         "Success",
         "Set Drive Online Succeeded.",
         "",
         0,
         "raid 0x0a disk=1\nraid 0x0b disk=1\n"},
        {{"/c1/s1", "set", "offline"}, "Success", "Set Drive Offline Succeeded.", "", 0, "raid 0x0a disk=0\n"},
    };
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        start(std::string(kDrives) + ", " + kVolumes, kBootPages);
        testsupport::RunResult r = kelvra(c.args);
        const std::string b = body(r.out);
        const std::string head = std::string("Controller = 1\nStatus = ") + c.status + "\nDescription = ";
        EXPECT_EQ(b.compare(0, head.size(), head), 0) << b;
        EXPECT_NE(b.find(std::string("\nDescription = ") + c.description + "\n"), std::string::npos) << b;
        if (*c.row != '\0') {
            EXPECT_NE(b.find(std::string("\n") + c.row + "\n"), std::string::npos) << b;
        }
        EXPECT_EQ(r.exitCode != 0, c.exitCode != 0) << r.exitCode;
        EXPECT_EQ(mutations(), c.journal);
    }
}

// The out-of-band settings are refused on an IR controller before anything
// is asked, though it has manufacturing page 19.
TEST_F(IrCtrl, OutOfBandSettingsRefused) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/c1", "show", "oob"},
          std::vector<std::string>{"/c1", "set", "oob", "mode=pcie", "maxpayloadsize=1024", "maxpacketsize=64"}}) {
        SCOPED_TRACE(args[1]);
        start(kDrives, R"({"type": 9, "number": 19, "length": 48})");
        testsupport::RunResult r = kelvra(args);
        const std::string b = body(r.out);
        EXPECT_EQ(b.rfind("Controller = 1\nStatus = Failure\nDescription = Un-supported Command\n", 0), 0u) << b;
        EXPECT_NE(r.exitCode, 0);
        for (const std::string &l : journal())
            EXPECT_EQ(l.find("page=0x09.19"), std::string::npos) << l;
        EXPECT_EQ(mutations(), "");
    }
}

// An IR controller has no flash-region erase: refused before anything is
// said or sent.
TEST_F(IrCtrl, FlashRegionEraseRefused) {
    start(kDrives);
    testsupport::RunResult r = kelvra({"/c1", "erase", "perconfpage"});
    const std::string b = body(r.out);
    EXPECT_EQ(b.rfind("Controller = 1\nStatus = Failure\nDescription = Un-supported command\n", 0), 0u) << b;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ((r.out + r.err).find("Erasing"), std::string::npos) << r.out << r.err;
    for (const std::string &l : journal())
        EXPECT_EQ(l.find("clean="), std::string::npos) << l;
    EXPECT_EQ(mutations(), "");
}

// The detail report of one virtual drive, built in process through the IR
// library: the first drive's block size sizes the volume.
TEST_F(IrCtrl, VirtualDriveDetail) {
    // The mirror's first drive has 520-byte blocks: its size counts their bytes.
    std::string drives = kDrives;
    const std::string third = R"("slot": 2})";
    drives.replace(drives.find(third), third.size(), R"("slot": 2, "blockSize": 520})");
    start(drives + R"(, "volumes": [{"type": 0, "disks": [10, 9], "name": "FAST"},)" +
          R"( {"type": 2, "disks": [11, 12]}])");
    inited_ = true; // the library the helpers open is closed at the end
    const struct {
        U8 target;
        const char *row, *drives;
    } cases[] = {
        {1, "1|RAID0|Optl|RW|No|NRWTD|8.000 GB|FAST", "1,0"}, // in member order
        {2, "2|RAID1|Optl|RW|No|NRWTD|1.015 GB|", "2,3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.target));
        TZ_LD_INFO info;
        ASSERT_EQ(ITUtils::getLdInfo(16, kLibId, c.target, &info), 0);
        json::Object detail;
        EXPECT_EQ(ITUtils::zvLdInfoDetail(16, kLibId, info, "/c1/v" + std::to_string(c.target), detail), 0);
        std::string names, row, slots;
        for (json::Object::const_iterator it = detail.Begin(); it != detail.End(); ++it) {
            names += (names.empty() ? "" : ",") + it->name;
            if (it->name.rfind("/c1/v", 0) == 0) {
                const json::Array &rows = it->element;
                const json::Object &r0 = *rows.Begin();
                for (json::Object::const_iterator m = r0.Begin(); m != r0.End(); ++m)
                    row += (row.empty() ? "" : "|") + static_cast<const json::String &>(m->element).Value();
            }
            if (it->name.rfind("PDs for VD", 0) == 0) {
                const json::Array &rows = it->element;
                for (json::Array::const_iterator d = rows.Begin(); d != rows.End(); ++d) {
                    const json::Object &pd = *d;
                    for (json::Object::const_iterator m = pd.Begin(); m != pd.End(); ++m)
                        if (m->name == "EID:Slt") {
                            const std::string v = static_cast<const json::String &>(m->element).Value();
                            slots += (slots.empty() ? "" : ",") + v.substr(v.find(':') + 1);
                        }
                }
            }
        }
        const std::string t = std::to_string(c.target);
        EXPECT_EQ(names, "/c1/v" + t + ",Legacy Message,PDs for VD " + t + ",Legacy Message,VD" + t + " Properties");
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(slots, c.drives);
    }
    // A target the library does not know: no drives, one legend.
    TZ_LD_INFO unknown;
    std::memset(&unknown, 0, sizeof unknown);
    unknown.ldConfig.properties.ldRef.targetId = 9;
    json::Object detail;
    ITUtils::zvLdInfoDetail(16, kLibId, unknown, "/c1/v9", detail);
    std::string names;
    for (json::Object::const_iterator it = detail.Begin(); it != detail.End(); ++it)
        names += (names.empty() ? "" : ",") + it->name;
    EXPECT_EQ(names, "/c1/v9,Legacy Message,VD9 Properties");
}

} // namespace
} // namespace irlib
