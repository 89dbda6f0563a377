// PCIe lane show of IT controllers: the library's lane connections, PCIe IO
// Unit page 0 and the attached devices' PCIe device page 0.
#include <string>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// Four lanes. Lane 0: link 2, 8 GT/s, an NVMe drive (handle 0x11). Lane 1:
// no valid link number, nothing attached. Lane 2: a SCSI device (0x12).
// Lane 3: a switch (0x13) whose access is blocked.
std::string lanePages(bool pcie) {
    // Page 0 has a 20-byte record per lane from offset 16, which fills its 96 bytes. The device
    // handle is 8 bytes into the record: offsets 24, 64 and 84 for lanes 0, 2 and 3. The `pcie`
    // argument only decides whether page 9 is present, which Refusals uses to get a controller
    // without PCIe support.
    std::string pages =
        itPages(std::string(pcie ? R"({"type": 9, "number": 9, "length": 32, "set": [[14, 2, 16]]},)" : "") +
                R"({"ext": 27, "number": 0, "length": 96,
       "set": [[12, 1, 4], [16, 1, 2], [19, 1, 4], [24, 2, 17], [38, 1, 8], [64, 2, 18], [84, 2, 19]]})");
    // This has to match the text in itPages() character for character. If it is not found,
    // replace() throws std::out_of_range.
    const std::string unit1 = R"({"ext": 27, "number": 1, "length": 32, "set": [[8, 2, "0x1200"]]})";
    // Replacing the page keeps a single page number 1 in the list. It grows to 64 bytes because
    // the speed bytes lie at 23 + 12 * lane, up to 59. Their values 0x40, 0x20, 0x50 and 0x30 are
    // shown as 8, 2.5, 16 and 5 GT/s.
    pages.replace(pages.find(unit1), unit1.size(),
                  R"({"ext": 27, "number": 1, "length": 64, "set": [[8, 2, "0x1200"], [23, 1, "0x40"], [35, 1, "0x20"],
                      [47, 1, "0x50"], [59, 1, "0x30"]]})");
    return pages + R"(,
      "devices": [
        {"handle": 17, "pcie": true, "sas": "0x0011223344556677", "deviceInfo": "0x13", "phy": 5, "port": 6},
        {"handle": 18, "pcie": true, "sas": "0x0011223344556688", "deviceInfo": "0x04"},
        {"handle": 19, "pcie": true, "sas": "0x0011223344556699", "deviceInfo": "0x01", "port": 1, "access": 7}])";
}

class ItLane : public ItCmdRoot {
protected:
    // Runs the command with "J" appended and returns the output with its spacing removed, which is
    // why expected messages in this fixture have no blanks between words. The exit code comes back
    // through the pointer.
    std::string json(const std::vector<std::string> &args, int *exitCode) {
        std::vector<std::string> a = args;
        a.push_back("J");
        testsupport::RunResult r = kelvra(a);
        *exitCode = r.exitCode;
        return compactJson(r.out);
    }
};

// Device handle 17 is printed as four hex digits, "0011".
const char *const kLane0 = R"({"LaneNo":0,"LaneId":65535,"Enbl":"Yes","Conn":255,"Link":2,"CurrSpeed":"8GT/s",)"
                           R"("Wwid":"0x0011223344556677","SupSpeed":"2.5,5,8,16","Device_Type":"NVMeEndDevice",)"
                           R"("Attach_PhyID":"6","Attach_DevHndl":"0011","Port":"5","DIRAD":"1","DTYPE":"3","ABS":"N",)"
                           R"("Access":"0"})";
// A link that is not valid is the string "--", while valid ones are numbers, 0 included. The speed
// comes from the lane's setting, so it is shown even with nothing attached.
const char *const kLane1 =
    R"({"LaneNo":1,"LaneId":65535,"Enbl":"Yes","Conn":255,"Link":"--","CurrSpeed":"2.5GT/s",)"
    R"("Wwid":"0x0000000000000000","SupSpeed":"2.5,5,8,16","Device_Type":"-","Attach_PhyID":"-",)"
    R"("Attach_DevHndl":"-","Port":"-","DIRAD":"-","DTYPE":"-","ABS":"-","Access":"-"})";
// The SCSI device fills in the WWID and the type, but its attachment columns stay "-" as on an
// empty lane.
const char *const kLane2 = R"({"LaneNo":2,"LaneId":65535,"Enbl":"Yes","Conn":255,"Link":0,"CurrSpeed":"16GT/s",)"
                           R"("Wwid":"0x0011223344556688","SupSpeed":"2.5,5,8,16","Device_Type":"SCSIDevice",)"
                           R"("Attach_PhyID":"-","Attach_DevHndl":"-","Port":"-","DIRAD":"-","DTYPE":"-","ABS":"-",)"
                           R"("Access":"-"})";
// The device's access value 7 is shown as it is, and ABS turns to "Y"; lane 0 with access 0 has
// "N".
const char *const kLane3 = R"({"LaneNo":3,"LaneId":65535,"Enbl":"Yes","Conn":255,"Link":0,"CurrSpeed":"5GT/s",)"
                           R"("Wwid":"0x0011223344556699","SupSpeed":"2.5,5,8,16","Device_Type":"Switch",)"
                           R"("Attach_PhyID":"1","Attach_DevHndl":"0013","Port":"0","DIRAD":"0","DTYPE":"0","ABS":"Y",)"
                           R"("Access":"7"})";

TEST_F(ItLane, Show) {
    controller(lanePages(true));
    const std::string laneError = R"({"Ctrl":1,"Status":"Failed","LaneNo":40,)"
                                  R"("ErrMsg":"EitherLaneNoisInvalidorExceededMaxlanespercontroller","ErrCd":255})";
    // Rows follow the order of the request, so ln3,0 lists lane 3 first. In ln1,40 the good lane
    // keeps its row while the bad one adds an error and makes the whole command fail.
    const struct {
        const char *path;
        bool ok;
        std::string rows;
        std::string status;
    } cases[] = {
        {"/c1/lnall", true, std::string(kLane0) + "," + kLane1 + "," + kLane2 + "," + kLane3, ""},
        {"/c1/ln3,0", true, std::string(kLane3) + "," + kLane0, ""},
        {"/c1/ln1,40", false, kLane1, laneError},
        {"/c1/ln40", false, "", laneError},
    };
    for (const auto &c : cases) {
        int rc = 0;
        const std::string out = json({c.path, "show"}, &rc);
        EXPECT_EQ(rc == 0, c.ok) << c.path << "\n" << out;
        EXPECT_NE(out.find(std::string(R"("Status":")") + (c.ok ? "Success" : "Failure") + R"(","Description":"None")"),
                  std::string::npos)
            << c.path << "\n"
            << out;
        // With no valid lane the section has to be absent, not an empty array. DetailedStatus is
        // held to the same rule below.
        if (c.rows.empty())
            EXPECT_EQ(out.find("LaneInformation"), std::string::npos) << c.path << "\n" << out;
        else
            EXPECT_NE(out.find(R"("LaneInformation":[)" + c.rows + "]"), std::string::npos) << c.path << "\n" << out;
        if (c.status.empty())
            EXPECT_EQ(out.find("DetailedStatus"), std::string::npos) << c.path << "\n" << out;
        else
            EXPECT_NE(out.find(R"("DetailedStatus":[)" + c.status + "]"), std::string::npos) << c.path << "\n" << out;
    }
    // Checked once after all the cases: showing lanes must not change anything on the controller.
    EXPECT_EQ(mutations(), 0u);
}

// A lane whose speed setting names no known speed has no current speed.
TEST_F(ItLane, UnknownSpeedIsNotAvailable) {
    std::string pages = lanePages(true);
    // Offset 35 is lane 1's speed byte, 23 + 12. The string must match the one lanePages()
    // inserts, or replace() throws.
    const std::string lane1 = R"([35, 1, "0x20"])";
    pages.replace(pages.find(lane1), lane1.size(), R"([35, 1, "0x00"])");
    controller(pages);
    int rc = 0;
    const std::string out = json({"/c1/ln1", "show"}, &rc);
    // An unknown speed is no error: the lane keeps its row and the command succeeds.
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(R"("LaneNo":1,"LaneId":65535,"Enbl":"Yes","Conn":255,"Link":"--","CurrSpeed":"NA",)"),
              std::string::npos)
        << out;
}

TEST_F(ItLane, LegendInText) {
    controller(lanePages(true));
    // Calls the program without "J", because the legend is checked in the text output.
    testsupport::RunResult r = kelvra({"/c1/ln0", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("LaneNo-Lane Number|LaneId-Lane Identifier||Enbl-Enable|Conn-Connector Index|Link-PCIE "
                         "LinkNumber\nCurrSpeed-Current Speed|Wwid-WWID|SupSpeed-Supported Lane Speed|Device_Type-PCIE "
                         "Device Type\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ItLane, Refusals) {
    const struct {
        bool pcie;
        std::vector<std::string> args;
        const char *description;
    } cases[] = {
        {false, {"/c1/lnall", "show"}, "FW doesnt support NVMe/PCIe devices"},
        // Lanes are only shown on these controllers.
        {true, {"/c1/ln0", "set", "lanespeed=8"}, "Un-supported command"},
    };
    for (const auto &c : cases) {
        // The controller is rebuilt for each case, since the first one needs it without page 9.
        controller(lanePages(c.pcie));
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        // A refused command must not print any part of the lane table or its legend.
        EXPECT_EQ(r.out.find("LaneNo"), std::string::npos) << r.out;
    }
}

TEST_F(ItLane, LaneTableUnreadable) {
    // Without Manufacturing page 7 the library can't build the lane table.
    std::string pages = lanePages(true);
    // The trailing comma is erased along with the page so that the list stays valid JSON. The text
    // must match itPages() exactly, or erase() throws.
    const std::string man7 = R"({"type": 9, "number": 7, "length": 64},)";
    pages.erase(pages.find(man7), man7.size());
    controller(pages);
    testsupport::RunResult r = kelvra({"/c1/lnall", "show"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    // Page 9 is still present here, so the message differs from the one for firmware without PCIe
    // support.
    EXPECT_EQ(valueOf(r.out, "Description"), "Failed to get pcie Lane Information") << r.out;
}

} // namespace
} // namespace itcmds
