// The virtual-drive table row and its legends over the simulated
// configuration, against their exact texts.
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

class VdRow : public SimRig {
protected:
    // The flag lives behind runOptions(), outside the fixture object, so a test that leaves it set
    // would change the texts of the tests after it. GoogleTest runs TearDown also after a fatal
    // assertion, so the reset does not depend on the test reaching its end.
    void TearDown() override {
        runOptions().isOEMqarn = false;
        SimRig::TearDown();
    }
};

TEST_F(VdRow, RowsOfTheConfiguredDrives) {
    // Drive 1 is degraded by a failed member; drive 2 has read-ahead and
    // always-write-back with cached I/O, and is consistent.
    open(zfitest::twoControllers(", \"ccSchedule\": {\"patch\": [[0, 1, 1]]}"));
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    ASSERT_EQ(3, vds->getCount());
    // The sizes show where the unit changes: 976.562 MB, twice the first drive's size, stays in
    // MB, while four times that size, 1953.124 MB, divided by 1024 reads 1.907 GB.
    const std::vector<std::string> want = {
        "DG/VD=0/0|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWBD|Brv=-|sCC=ON|Size=488.281 MB|Name=mirror",
        "DG/VD=0/1|TYPE=RAID0|State=Optl|Access=RW|Consist=No|Cache=NRWBD|Brv=-|sCC=ON|Size=976.562 MB|Name=slice",
        "DG/VD=1/2|TYPE=RAID10|State=Optl|Access=RW|Consist=No|Cache=NRWBD|Brv=-|sCC=ON|Size=1.907 GB|Name=wide",
    };
    for (U16 i = 0; i < 3; ++i) {
        // A fresh object for each drive keeps the members of one row out of the next.
        json::Object row;
        EXPECT_EQ(0, vds->get(i)->getVdInfo(row));
        EXPECT_EQ(want[i], rowText(row));
    }
}

TEST_F(VdRow, PoliciesStateAndAccessTexts) {
    std::string s = zfitest::twoControllers();
    // The second drive: failed state, read ahead, always write back, cached
    // I/O, read only, consistent.
    size_t at = s.find("\"name\": \"slice\"");
    // The inserted text goes in front of the name key and ends in a comma, so the drive's JSON
    // object stays well formed. If the name were not found, insert() would throw on npos instead
    // of letting the test run on an unchanged drive.
    s.insert(at, "\"state\": 2, \"currentCachePolicy\": 117, \"patch\": [[51, 1, 2], [40, 1, 1]], ");
    open(s);
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    json::Object row;
    ASSERT_EQ(0, vds->get(1)->getVdInfo(row));
    // No ccSchedule is given here, hence sCC=OFF where the first test has ON.
    EXPECT_EQ("DG/VD=0/1|TYPE=RAID0|State=Dgrd|Access=RO|Consist=Yes|Cache=RAWBC|Brv=-|sCC=OFF|Size=976.562 MB|"
              "Name=slice",
              rowText(row));
}

TEST_F(VdRow, Legends) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    VirtualDisk *vd = vds->get(0);
    EXPECT_EQ("VD=Virtual Drive| DG=Drive Group|Rec=Recovery\nBrv=Brevo|OfLn=OffLine|Pdgd=Partially Degraded|"
              "Dgrd=Degraded\nOptl=Optimal|dflt=Default|RO=Read Only|RW=Read Write|HD=Hidden|TRANS=TransportReady\n"
              "B=Blocked|Consist=Consistent|R=Read Ahead Always|NR=No Read Ahead|WB=WriteBack\nAWB=Always WriteBack|"
              "WT=WriteThrough|C=Cached IO|D=Direct IO|sCC=Scheduled\nCheck Consistency\n",
              vd->getLegends(0));
    EXPECT_NE(std::string::npos, vd->getLegends(2).find("FWB=Force WriteBack"));
    runOptions().isOEMqarn = true;
    // A find() result of 0 means the legend starts with this text; what follows it is left open.
    EXPECT_EQ(0u, vd->getLegends(0).find("DG=Arrays|VD=Virtual Drive/Logical Drive|Rec=Recovery\n"));
    EXPECT_EQ("ID=EPD ID|EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|Onln=Online\nOffln-Offline|"
              "Intf-Interface|Med-Media Type|SeSz-Sector Size\n",
              vd->getEPDLegends(true));
    // Flag and argument change together between the two getEPDLegends() calls, so the pair does
    // not show which of them picks the wording.
    runOptions().isOEMqarn = false;
    EXPECT_EQ("ID=JBOD ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\nOffln=Offline|"
              "Intf=Interface|Med=Media Type|SeSz=Sector Size\n",
              vd->getEPDLegends(false));
}

TEST_F(VdRow, NamesLongerThanTheFieldAreRefused) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    VirtualDisk *vd = vds->get(1);
    ASSERT_EQ(0, vd->beginUpdate());
    EXPECT_EQ(-1, vd->setName("0123456789abcdef")); // 16 characters: no room for the terminator
    EXPECT_EQ(0, vd->endUpdate());
    // The pattern names the opcode alone, so a rename with whatever mailbox would be counted. An
    // update whose one change was refused ends with 0 and sends none.
    EXPECT_EQ(0u, journalCount("opcode=0x03040000"));
    // Fifteen characters and the terminator make 16 bytes, the longest name that fits.
    EXPECT_EQ(0, vd->setName("0123456789abcde"));
    EXPECT_EQ(0, vd->endUpdate());
    EXPECT_EQ(1u, journalCount("opcode=0x03040000\tmbox=010001000000000000000000"));
    reopen();
    // Manager and list are fetched again after reopen(), so the name is not read through the
    // pointers from before it.
    rm = manager(0);
    ASSERT_EQ(0, rm->getVdList(&vds));
    char *name = nullptr;
    ASSERT_EQ(0, vds->get(1)->getName(&name));
    EXPECT_EQ(std::string("0123456789abcde"), name);
}

TEST_F(VdRow, SortByDisplayIdIsAStrictOrder) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    VdList mixed(8);
    // Each drive goes in twice, so the sort meets equal ids and must neither lose nor merge
    // entries.
    for (U16 i : {2, 0, 1, 0, 2, 1})
        mixed.add(vds->get(i));
    rm->sortVdList(&mixed);
    std::vector<int> ids;
    // The cast is not checked at run time; it relies on a virtual drive's getId() pointing to a
    // VdId.
    for (U16 i = 0; i < mixed.getCount(); ++i)
        ids.push_back(static_cast<VdId *>(mixed.get(i)->getId())->getDisplayId());
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 2, 2}), ids);
}

} // namespace
