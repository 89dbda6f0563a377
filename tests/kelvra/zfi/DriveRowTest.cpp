// The drive row of the drive tables and the legends, for drives of several
// kinds described by the simulated firmware, against their exact texts.
#include <string>
#include <vector>

#include "RaidConfig.h"
#include "RowText.h"
#include "RunOptions.h"
#include "SimRig.h"
#include "SimScenarios.h"
#include "json/elements.h"

namespace {

using zfitest::rowText;

// Compares the text that PdInfo and the legend calls give for drives of different states,
// interfaces and media, character by character. The scenario is the shared two-controller one with
// its first drive list swapped; SetUp opens it and keeps the manager of controller 0, and row
// flattens one drive's JSON object into a line through rowText. The OEM flag in runOptions lives
// outside the fixture, so TearDown clears it.
std::string driveScenario() {
    // Drive 18 names no enclosure, which leaves a blank before its slot. Its 244190646 blocks of
    // 4096 bytes equal the 1953525168 blocks of 512 on drive 10, so both rows read 931.513 GB. The
    // drives name no group here; the DG column relies on the arrays kept from the shared scenario.
    std::string extra = R"(, "drives": [
       {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 1953525168, "seqNum": 3},
       {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
       {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
       {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
       {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000},
       {"deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "Online", "size": 2000000},
       {"deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "HotSpare", "size": 2000000, "globalSpare": true},
       {"deviceId": 17, "enclDeviceId": 252, "slot": 7, "state": "HotSpare", "size": 2000000, "dedicatedSpare": true},
       {"deviceId": 18, "slot": 5, "state": "UGood", "size": 244190646, "interface": "SATA", "media": "SSD",
        "blockSize": 4096, "product": "FlashDrive\u0001X", "patch": [[368, 2, 1], [408, 4, 16]]},
       {"deviceId": 19, "enclDeviceId": 252, "slot": 9, "state": "UGood", "size": 2000000, "interface": "NVMe",
        "patch": [[370, 1, 2]]},
       {"deviceId": 20, "enclDeviceId": 252, "slot": 10, "state": "Online", "size": 2000000, "foreign": true},
       {"deviceId": 21, "enclDeviceId": 252, "slot": 11, "state": "JBOD", "size": 2000000, "rawSize": 3907029168,
        "patch": [[401, 1, 1]]},
       {"deviceId": 22, "enclDeviceId": 252, "slot": 3, "scsiDevType": 1, "interface": "SAS", "product": "TapeUnit",
        "patch": [[401, 1, 2]]}])";
    std::string s = zfitest::twoControllers();
    // Replace controller 0's drive list with the one above.
    size_t from = s.find(",\n     \"drives\": [");
    // Both markers depend on the exact line breaks and spacing of the shared scenario, and on
    // "arrays" following "drives" directly. Starting at from keeps the end marker behind the first
    // drive list.
    size_t to = s.find("],\n     \"arrays\"", from);
    // The + 1 takes in the closing bracket but not the comma after it, because extra brings its
    // own leading comma and closing bracket. If the first marker is not found, from is npos and
    // replace throws std::out_of_range.
    return s.replace(from, to + 1 - from, extra);
}

class DriveRow : public SimRig {
protected:
    // The base rig must be set up before open, and the manager is fetched from the opened session.
    // A failed assertion here keeps the test body from running.
    void SetUp() override {
        SimRig::SetUp();
        open(driveScenario());
        rm = manager(0);
        ASSERT_NE(nullptr, rm);
    }
    // Runs even when a test ends early, so the OEM wording cannot leak into the next test.
    void TearDown() override {
        runOptions().isOEMqarn = false;
        SimRig::TearDown();
    }
    // A non-zero status is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the row is still rendered, so the mismatch shows up as well.
    std::string row(U16 id) {
        json::Object r;
        EXPECT_EQ(0, rm->getPd(id)->PdInfo(r));
        return rowText(r);
    }
    RaidManager *rm = nullptr;
};

TEST_F(DriveRow, RowsOfEachKindOfDrive) {
    // Drive 21 shows its raw size: 3907029168 blocks of 512 bytes are 1.819 TB, while its size of
    // 2000000 would read 976.562 MB. SAS models keep their padding to 16 characters, the control
    // character in drive 18's product comes out as a blank, and the NVMe row has no Med column. A
    // dedicated spare shows its group, a global one a dash, and a foreign drive F.
    const std::vector<std::pair<U16, std::string>> rows = {
        {10, "EID:Slt=252:0|DID=10|State=Onln|DG=0|Size=931.513 GB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
             "Model=Disk            |Sp=U|Type=-"},
        {14, "EID:Slt=252:4|DID=14|State=Onln|DG=1|Size=976.562 MB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
             "Model=Disk            |Sp=U|Type=-"},
        {16, "EID:Slt=252:6|DID=16|State=GHS|DG=-|Size=976.562 MB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
             "Model=Disk            |Sp=U|Type=-"},
        {17, "EID:Slt=252:7|DID=17|State=DHS|DG=1|Size=976.562 MB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
             "Model=Disk            |Sp=U|Type=-"},
        {18, "EID:Slt= :5|DID=18|State=UGood|DG=-|Size=931.513 GB|Intf=SATA|Med=SSD|SED=Y|PI=Y|SeSz=4 KB|"
             // The SATA model comes from ATA IDENTIFY, trailing blanks removed.
             "Model=FlashDrive X|Sp=U|Type=-"},
        // The NVMe model is the 40-character field of the Identify data.
        {19, "EID:Slt=252:9|DID=19|State=UGood|DG=-|Size=976.562 MB|Intf=NVMe|SED=N|PI=N|SeSz=512B|"
             "Model=Disk                                    |Sp=U|Type=-"},
        {20, "EID:Slt=252:10|DID=20|State=Onln|DG=F|Size=976.562 MB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
             "Model=Disk            |Sp=U|Type=-"},
        {21, "EID:Slt=252:11|DID=21|State=JBOD|DG=-|Size=1.819 TB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
             "Model=Disk            |Sp=U|Type=-"},
        {22,
         "EID:Slt=252:3|DID=22|State=UGood|DG=-|Size=-|Intf=SAS|Med=TAPE|SED=-|PI=-|SeSz=-|Model=TapeUnit        |Sp=-|"
         "Type=-"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.second, row(r.first)) << "drive " << r.first;
}

TEST_F(DriveRow, ForeignStateReplacesTheRecordsState) {
    // Drive 11 is Online in the scenario and 0 reads as UGood, while its group stays 0. The value
    // is set through one getPd call and read through another inside row, so it has to persist
    // between the two.
    rm->getPd(static_cast<U16>(11))->setFrnFwState(0);
    EXPECT_EQ("EID:Slt=252:1|DID=11|State=UGood|DG=0|Size=976.562 MB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
              "Model=Disk            |Sp=U|Type=-",
              row(11));
}

TEST_F(DriveRow, OemEditionSizesAndLegends) {
    // The flag is set after the session was opened, so it has to take effect when the row is
    // built. The same 2000398934016 bytes are now counted in powers of ten with two decimals, 2.00
    // TB instead of 1.819 TB.
    runOptions().isOEMqarn = true;
    EXPECT_EQ("EID:Slt=252:11|DID=21|State=JBOD|DG=-|Size=2.00 TB|Intf=SAS|Med=HDD|SED=N|PI=N|SeSz=512B|"
              "Model=Disk            |Sp=U|Type=-",
              row(21));
    PhysicalDevice *pd = rm->getPd(static_cast<U16>(10));
    EXPECT_EQ("EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|DG=Arrays\n"
              "DHS=Dedicated Spare Drive|UGood=Unconfigured Good|GHS=Global Spare Drive\n"
              "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
              "Med=Media Type|SED=Self Encryptive Drive|PI=Data Integrity Info\n"
              "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
              "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Spare shielded\n"
              "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
              "UBUnsp=UBad Unsupported|Rbld=Rebuild\n",
              pd->getLegends());
    // The same drive object is asked again, so the legend must follow the flag on each call and
    // not keep its first wording.
    runOptions().isOEMqarn = false;
    EXPECT_EQ("EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
              "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
              "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
              "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
              "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
              "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
              "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
              "UBUnsp=UBad Unsupported|Rbld=Rebuild\n",
              pd->getLegends());
    EXPECT_EQ("ID=JBOD Target ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\n"
              "Offln=Offline|Intf=Interface|Med=Media Type|SeSz=Sector Size\n"
              "SED=Self Encryptive Drive|PI=Protection Info|Sp=Spun|U=Up|D=Down\n",
              pd->getJBODLegends());
}

TEST_F(DriveRow, UnreadableDriveAddsNothing) {
    json::Object r;
    // The scenario has no drive 99, yet getPd still has to return an object to call; the error
    // comes from PdInfo, which must fail before it adds its first column.
    EXPECT_EQ(0x0C, rm->getPd(static_cast<U16>(99))->PdInfo(r));
    EXPECT_EQ(0u, r.Size());
}

} // namespace
