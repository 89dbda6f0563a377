// The front end's controller access served by this layer, against the
// simulated RAID library.
#include <cstring>
#include <vector>

#include "RaidCtrlAccess.h"
#include "RaidRoot.h"
#include "TzDcmd.h"
#include "TzStructs.h"

namespace {

using CtrlAccessTest = RaidRootTest;

TEST_F(CtrlAccessTest, DiscoveryAndDcmdThroughTheFrontEndsView) {
    scenario(withFaults(""));
    installRaidCtrlAccess();
    CtrlAccess *a = ctrlAccess();
    ASSERT_TRUE(a->getInstance(0));
    a->initCtrlMgmt();
    ArrayList<ControllerId *> *ids = a->explore();
    ASSERT_NE(nullptr, ids);
    ASSERT_EQ(2, ids->getCount());
    EXPECT_EQ(4096u, a->libCtrlId(ids->get(0)));
    EXPECT_EQ(255, a->getDisplayId(ids->get(0)));
    a->setDisplayId(ids->get(0), 0);
    EXPECT_EQ(0, a->getDisplayId(ids->get(0)));
    ArrayList<Controller *> *ctrls = a->detectAllControllers(ids);
    ASSERT_NE(nullptr, ctrls);
    ASSERT_EQ(2, ctrls->getCount());
    EXPECT_EQ(7, a->getControllerType(ctrls->get(0)));
    EXPECT_EQ(ids->get(1), a->getControllerId(ctrls->get(1)));

    U8 oem[24] = {};
    const U8 mbox[12] = {};
    EXPECT_EQ(0, a->executeDcmd(ctrls->get(0), 0x010E8481, mbox, oem, sizeof oem));
    EXPECT_EQ(3, oem[0]);
    std::vector<U8> info(sizeof(TZ_CTRL_INFO), 0);
    EXPECT_EQ(0, a->executeDcmd(ctrls->get(1), TZ_DCMD_CTRL_GET_INFO, nullptr, info.data(), 0));
    EXPECT_EQ(4323, reinterpret_cast<TZ_CTRL_INFO *>(info.data())->pci.devId);

    // Without a firmware back end there is no RAID manager, so no enclosure list.
    EXPECT_EQ(nullptr, a->getRaidManager(ctrls->get(0)));
    std::vector<U16> encl{1, 2};
    EXPECT_EQ(-1, a->enclCompleteList(ctrls->get(0), encl));
    EXPECT_TRUE(encl.empty());
    EXPECT_FALSE(a->itProviderExists(15));
    EXPECT_EQ(1, a->itLibCommand(15, 0, 3, 0, nullptr, 0));

    for (U16 i = 0; i < ctrls->getCount(); ++i)
        a->deleteController(ctrls->get(i));
    delete ctrls;
    for (U16 i = 0; i < ids->getCount(); ++i)
        a->deleteControllerId(ids->get(i));
    delete ids;
    EXPECT_EQ(0, a->raidCleanUp());
    EXPECT_EQ(1u, journalCount("type=0\tcmd=9\t"));
    a->deregisterVdIdList();
    setCtrlAccess(nullptr);
}

} // namespace
