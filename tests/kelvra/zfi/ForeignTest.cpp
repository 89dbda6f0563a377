// Foreign configurations: the state tool puts one on free drives; the back
// end counts it, reads it as a foreign snapshot, imports or clears it.
#include <memory>
#include <string>
#include <vector>

#include "RaidConfig.h"
#include "RunProgram.h"
#include "SimRig.h"
#include "SimScenarios.h"
#include "json/elements.h"

namespace {

class Foreign : public SimRig {
protected:
    void SetUp() override {
        SimRig::SetUp();
        scenario(zfitest::twoControllers());
    }
    int simctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", root.path() + "/parvelsim"});
        return testsupport::runProgram(testsupport::binDir() + "/simctl", args, {}).exitCode;
    }
    U16 vdCount(RaidManager *rm) {
        VdList *vds = nullptr;
        EXPECT_EQ(0, rm->getVdList(&vds));
        return vds ? vds->getCount() : 0;
    }
};

TEST_F(Foreign, ReadAsAForeignSnapshotAndImported) {
    ASSERT_EQ(0, simctl({"foreign", "4096", "18", "19"}));
    open();
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U8 status = 0xFF;
    EXPECT_EQ(1, rm->getFrnCfgCount(&status));
    EXPECT_EQ(0, status);
    RmCfg *frn = nullptr;
    ASSERT_EQ(0, rm->getFrnRmCfg(&frn, 255, 0));
    std::unique_ptr<RmCfg> own(frn);
    EXPECT_TRUE(frn->isFrnCfg());
    // The probe, then the record again with exactly its own length (32 + 288 + 256).
    EXPECT_EQ(1u, journalCount("opcode=0x04060200\tmbox=ff0100000000000000000000\tdir=2\tlen=872"));
    EXPECT_EQ(1u, journalCount("opcode=0x04060200\tmbox=ff0100000000000000000000\tdir=2\tlen=576"));
    ASSERT_NE(nullptr, frn->getVdList());
    ASSERT_EQ(1, frn->getVdList()->getCount());
    char *name = nullptr;
    ASSERT_EQ(0, frn->getVdList()->get(0)->getName(&name));
    EXPECT_EQ(std::string("foreign"), name);
    bool foreign = false;
    EXPECT_EQ(0, frn->getVdList()->get(0)->isVdForeign(&foreign));
    EXPECT_TRUE(foreign);
    // The drives show the state the foreign array gives them.
    PhysicalDevice *pd = rm->getPd(static_cast<U16>(18));
    U16 frnState = 0;
    EXPECT_EQ(0, pd->getFrnFwState(&frnState));
    EXPECT_EQ(0x18, frnState);
    json::Object row;
    ASSERT_EQ(0, pd->PdInfo(row));
    const json::Object &r = row;
    EXPECT_EQ("Onln", static_cast<const json::String &>(r["State"]).Value());
    EXPECT_EQ("F", static_cast<const json::String &>(r["DG"]).Value());

    ASSERT_EQ(0, rm->importFrnCfg(0));
    own.reset();
    reopen();
    rm = manager(0);
    EXPECT_EQ(4, vdCount(rm));
    EXPECT_EQ(0, rm->getFrnCfgCount(&status));
    U16 state = 0;
    ASSERT_EQ(0, rm->getPd(static_cast<U16>(18))->getFwState(&state));
    EXPECT_EQ(0x18, state);
    EXPECT_FALSE(rm->getPd(static_cast<U16>(19))->isForeign());
}

TEST_F(Foreign, ClearedConfigurationLeavesTheDrivesFree) {
    ASSERT_EQ(0, simctl({"foreign", "4096", "20", "21"}));
    open();
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U8 status = 0;
    ASSERT_EQ(1, rm->getFrnCfgCount(&status));
    EXPECT_EQ(-1, rm->clearFrnCfg(3)); // no such configuration: nothing sent
    EXPECT_EQ(0u, journalCount("opcode=0x04060500"));
    ASSERT_EQ(0, rm->clearFrnCfg(0));
    reopen();
    rm = manager(0);
    EXPECT_EQ(0, rm->getFrnCfgCount(&status));
    EXPECT_EQ(3, vdCount(rm));
    EXPECT_FALSE(rm->getPd(static_cast<U16>(20))->isForeign());
}

// Drives locked by a foreign key are counted, those of an external key
// manager apart; a foreign drive that no foreign configuration holds is an
// orphan.
TEST_F(Foreign, LockedAndOrphanDrives) {
    std::string sc = zfitest::twoControllers();
    auto drive = [&](const std::string &id, const std::string &extra) {
        const std::string at = R"({"deviceId": )" + id + ",";
        sc.replace(sc.find(at), at.size(), at + extra);
    };
    drive("18", R"( "patch": [[368, 2, 24]],)");                  // locked by a foreign key
    drive("19", R"( "patch": [[368, 2, 56]],)");                  // the same, key of a key manager
    drive("20", R"( "patch": [[368, 2, 16]], "foreign": true,)"); // foreign key, not locked
    scenario(sc);
    ASSERT_EQ(0, simctl({"foreign", "4096", "18", "19"}));
    open();
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U16 locked = 0, ekm = 0;
    ASSERT_EQ(0, rm->getLockedForeignPDCount(&locked));
    ASSERT_EQ(0, rm->getEKMLockedFrgPDCnt(&ekm));
    EXPECT_EQ(2, locked);
    EXPECT_EQ(1, ekm);
    PdList orphans(4);
    // No allowed-operations request was made: nothing refuses the import.
    EXPECT_TRUE(rm->getPd(static_cast<U16>(20))->isForeignSupported());
    ASSERT_EQ(0, rm->getOrphanPdList(&orphans));
    std::vector<U16> ids;
    for (U16 i = 0; i < orphans.getCount(); ++i) {
        U16 id = 0;
        orphans.get(i)->getDeviceId(&id);
        ids.push_back(id);
    }
    EXPECT_EQ(std::vector<U16>{20}, ids);
    EXPECT_EQ(-1, rm->getOrphanPdList(nullptr));
}

} // namespace
