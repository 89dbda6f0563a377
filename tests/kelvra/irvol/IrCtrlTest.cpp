// The controller commands of an IR controller through the real program and
// IR library against the simulated firmware, beside a RAID controller so the
// IR controller is /c1 while its library id is 0x04000000; and the detail
// report of one virtual drive built in process through the same library.
//
// The IR library does not yet serve configuration pages through its
// firmware-command pass-through (0x800E) nor enclosure lists: the goldens
// below hold today's answers for the paths that need them.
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

class IrCtrl : public IrRoot {
protected:
    void SetUp() override {
        IrRoot::SetUp();
        ASSERT_TRUE(testsupport::addRaidSim(root));
    }
    void start(const std::string &extra) {
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" +
                                         standardPages() + ", " + extra)}));
    }
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    // Journal lines of page writes, resets and RAID actions other than the
    // progress indicator read (0x01).
    std::string mutations() const {
        std::string found;
        for (const std::string &l : journal()) {
            const std::string t = l + "\t";
            for (const char *a : {"action=2\t", "action=3\t", "action=4\t", "action=5\t", "\traid=", "operation="})
                if (t.find(a) != std::string::npos && t.find("\traid=0x01\t") == std::string::npos)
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
    size_t t = s.find("System Time = ");
    if (t != std::string::npos)
        s.replace(t + 14, s.find('\n', t) - t - 14, "<time>");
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

TEST_F(IrCtrl, ShowAllGolden) {
    start(std::string(kDrives) + ", " + kVolumes);
    testsupport::RunResult r = kelvra({"/c1", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string sections =
        "Controller = 1\nStatus = Success\nDescription = None\n\n\n"
        "Basics :\n======\nController = 1\n\n\n"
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
        "Boot :\n====\n\n\n"
        "Capabilities :\n============\nSupported Drives = NONE\nEnable JBOD = Not Allowed\n"
        "Max Parallel Commands = 9856\nMax SGE Count = 128\n"
        "Max Data Transfer Size = 32 sectors\nMax Arms Per VD = 10\nMax Spans Per VD = 1\n"
        "Max Arrays = 2\nMax VD per array = 1\nMax Number of VDs = 2\n\n\n"
        "Security Protocol properties :\n============================\n"
        "Security Protocol = None\n\n";
    // No drive details yet: the drive reports need the enclosure services.
    EXPECT_EQ(body(r.out), sections + kVdTable);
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
         R"("Consist":"No","Cache":"NRWTD","Size":"1.000GB","Name":""}]})"},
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

TEST_F(IrCtrl, ShowTodayStopsAtTheBiosPage) {
    start(std::string(kDrives) + ", " + kVolumes);
    testsupport::RunResult r = kelvra({"/c1", "show"});
    // Manufacturing page 0 and BIOS page 2 are refused (0x800E): the answer
    // is printed at the BIOS page, before the drive and VD tables.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(body(r.out), "Controller = 1\nStatus = Failure\nDescription = Failed to retreive Config Page BIOS 2.\n\n"
                           "Detailed Status :\n===============\n\n"
                           "------------------------------------------\n"
                           "Ctrl Status ErrCd ErrMsg                  \n"
                           "------------------------------------------\n"
                           "   1 Failed 32782 Failed to get Ctrl info \n"
                           "------------------------------------------\n\n\n"
                           "Product Name = SimIR 9400-8i\nSerial Number = IR00112233\nSAS Address =  5abcdef000123456\n"
                           "PCI Address = 00:05:00:00\nSystem Time = <time>\nFW Package Build = \n"
                           "Driver Name = zmt3sas\nDriver Version = 17.00.01.00\nBus Number = 5\n"
                           "Device Number = 0\nFunction Number = 0\nDomain ID = 0\nVendor Id = 0x1000\n"
                           "Device Id = 0x97\nSubVendor Id = 0x1B58\nSubDevice Id = 0x2\n\n");
    EXPECT_EQ(mutations(), "");
}

TEST_F(IrCtrl, PropertyFormsToday) {
    start(std::string(kDrives) + ", " + kVolumes);
    const struct {
        std::vector<std::string> args;
        const char *status, *description;
        const char *row; // a line of the answer, or empty
    } cases[] = {
        // The page-5 refusal shows the "not programmed" row (a Success answer).
        {{"/c1", "show", "sasadd"},
         "Success",
         "None",
         "SAS Address SAS Address is not programmed on this controller. "},
        {{"/c1", "show", "temperature"},
         "Failure",
         "None",
         "   1 Failed   255 Controller does not have temperature sensors "},
        {{"/c1", "show", "boardname"}, "Failure", "None", ""},
        {{"/c1", "show", "bootdrive"}, "Failure", "Failed to retreive Config Page BIOS 2.", ""},
        // Forms of IT controllers only.
        {{"/c1", "show", "htbparams"}, "Failure", "Un-supported Command", ""},
        {{"/c1", "show", "refClk"}, "Failure", "Un-supported Command", ""},
        {{"/c1", "show", "perst"}, "Failure", "Un-supported Command", ""},
        {{"/c1", "set", "htbparams=off"}, "Failure", "Un-supported Command", ""},
        {{"/c1", "set", "perst=1"}, "Failure", "Un-supported Command", ""},
        {{"/c1", "show", "vpd"}, "Failure", "Un-supported Command", ""},
        {{"/c1", "set", "updatevpd", "file=/tmp/none.txt"}, "Failure", "Un-supported Command", ""},
        // Pages 0 and 5 cannot be read: nothing is written.
        {{"/c1", "set", "assemblynumber=AB12"},
         "Failure",
         "None",
         "   1 Failed Assembly Number -     Failed to programmed Assembly Number   255 "},
        {{"/c1", "set", "sasadd=0x5000000000000011"},
         "Failure",
         "None",
         "   1 Failed SAS Address -     Failed to programmed SAS Address    255 "},
        // The drive selection needs the enclosure list.
        {{"/c1/s0", "set", "bootdrive=on"}, "Failure", "Failed to get enclosure information", ""},
        {{"/c1/s0", "set", "online"}, "Failure", "Failed to get enclosure information", ""},
        {{"/c1/s1", "set", "offline"}, "Failure", "Failed to get enclosure information", ""},
    };
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        testsupport::RunResult r = kelvra(c.args);
        const std::string b = body(r.out);
        const std::string head = std::string("Controller = 1\nStatus = ") + c.status + "\nDescription = ";
        EXPECT_EQ(b.compare(0, head.size(), head), 0) << b;
        EXPECT_NE(b.find(std::string("\nDescription = ") + c.description + "\n"), std::string::npos) << b;
        if (*c.row != '\0') {
            EXPECT_NE(b.find(std::string("\n") + c.row + "\n"), std::string::npos) << b;
        }
        EXPECT_NE(r.exitCode, 0);
    }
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
