// "/cx show", its property forms and "/cx show all" of an IT controller
// through the real program, the IT library and the simulated driver.
#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItShow : public ItCmdRoot {};

// The overview's basic members, the time masked.
const char *const kBasics = "Product Name = SimHBA 9600-16i\n"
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
                            "Board Name = SimHBA 9600-16i\n"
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
                         kItDriveRows +
                         "-------------------------------------------------------------------------\n"),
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
        {"boardname", R"({"Ctrl_Prop":"BoardName","Value":"SimHBA9600-16i"})", 0},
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

} // namespace
} // namespace itcmds
