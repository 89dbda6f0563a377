// The IT/IR explorer with test doubles of the compiled-in IT and IR library
// entries; the RAID library is the simulated one.
#include <cstring>
#include <map>

#include "Controller.h"
#include "ControllerMgmt.h"
#include "DataProvider.h"
#include "DiscoveryRoot.h"
#include "RunOptions.h"
#include "ZvLibEntries.h"

namespace {

// Behaviour of one double: init status, listed controllers and the status of
// their information and PCI requests.
struct LibDouble {
    U32 initStatus = 0;
    int failingInits = -1; // how many inits answer initStatus; -1: all
    U32 listStatus = 0;
    std::vector<U32> ids;
    std::map<U32, U32> infoStatus;
    std::map<U32, U32> pciStatus;
    int inits = 0;
    std::vector<U32> requestCtrlIds;
};
LibDouble gIt, gIr;

U32 serve(LibDouble &lib, ZV_LIB_CMD_PARAM_T *r) {
    lib.requestCtrlIds.push_back(r->ctrlId);
    if (r->cmdType == 0 && r->cmd == 0) {
        ++lib.inits;
        return lib.failingInits < 0 || lib.inits <= lib.failingInits ? lib.initStatus : 0;
    }
    if (r->cmdType == 0 && r->cmd == 3) {
        ZV_CTRL_LIST_T *l = static_cast<ZV_CTRL_LIST_T *>(r->pData);
        l->count = static_cast<U16>(lib.ids.size());
        for (size_t i = 0; i < lib.ids.size(); ++i)
            l->ctrlId[i] = lib.ids[i];
        return lib.listStatus;
    }
    if (r->cmdType == 1 && r->cmd == 0) {
        TZ_CTRL_INFO *info = static_cast<TZ_CTRL_INFO *>(r->pData);
        info->pci.vendorId = 0x1000;
        return lib.infoStatus.count(r->ctrlId) ? lib.infoStatus[r->ctrlId] : 0;
    }
    if (r->cmdType == 1 && r->cmd == 11) {
        TZ_DRV_PCI_INFORMATION *p = static_cast<TZ_DRV_PCI_INFORMATION *>(r->pData);
        p->busNumber = 0x40 + (r->ctrlId & 0xFF);
        p->deviceNumber = 3;
        p->functionNumber = 1;
        p->domainID = 7;
        return lib.pciStatus.count(r->ctrlId) ? lib.pciStatus[r->ctrlId] : 0;
    }
    return 0;
}

} // namespace

U32 ProcessLibCommandIT(ZV_LIB_CMD_PARAM_T *r) { return serve(gIt, r); }
U32 ProcessLibCommandIR3(ZV_LIB_CMD_PARAM_T *r) { return serve(gIr, r); }

namespace {

class ItDiscoveryTest : public DiscoveryRootTest {
protected:
    void SetUp() override {
        // The doubles behave as set by this test alone.
        gIt = LibDouble();
        gIr = LibDouble();
        DiscoveryRootTest::SetUp();
    }
};

ZvItCtrlId *itId(ControllerIdList *ids, U16 i) { return dynamic_cast<ZvItCtrlId *>(ids->get(i)); }

TEST_F(ItDiscoveryTest, RaidThenItThenIrInOrder) {
    scenario(withFaults(""));
    gIt.ids = {0x05000000};
    gIr.ids = {0x06000001};
    ControllerMgmt *m = ControllerMgmt::getInstance();
    initCtrlMgmt();
    ControllerIdList *ids = m->explore();
    ASSERT_NE(nullptr, ids);
    ASSERT_EQ(4, ids->getCount());
    EXPECT_NE(nullptr, dynamic_cast<ZvCtrlId *>(ids->get(0)));
    ASSERT_NE(nullptr, itId(ids, 2));
    EXPECT_EQ(0x05000000u, itId(ids, 2)->getCtrlId());
    EXPECT_EQ(15, itId(ids, 2)->getControllerType());
    EXPECT_EQ(0x40u, itId(ids, 2)->getBus());
    EXPECT_EQ(7, itId(ids, 2)->getDomain());
    EXPECT_EQ(1u, itId(ids, 2)->getAdapterStatus());
    EXPECT_EQ(16, itId(ids, 3)->getControllerType());
    ControllerList *ctrls = m->detectAllControllers(ids);
    ASSERT_EQ(4, ctrls->getCount());
    EXPECT_EQ(7, ctrls->get(0)->getControllerType());
    EXPECT_EQ(15, ctrls->get(2)->getControllerType());
    EXPECT_EQ("Parvel IT Controller", ctrls->get(3)->toString());

    // Requests of the CCOH type go to the first controller the IR library listed.
    ZV_LIB_CMD_PARAM_T req{};
    req.cmdType = ZV_CCOH_CMD_TYPE;
    req.ctrlId = 99;
    ParvelItDpParams wrapped(&req);
    EXPECT_EQ(0, ctrls->get(3)->execute(&wrapped));
    EXPECT_EQ(0x06000001u, req.ctrlId);
    ZV_LIB_CMD_PARAM_T direct{};
    direct.cmdType = ZV_CCOH_CMD_TYPE;
    direct.ctrlId = 99;
    ParvelItDp::getInstance(16)->processLibCommand(&direct);
    EXPECT_EQ(99u, direct.ctrlId);

    for (U16 i = 0; i < ctrls->getCount(); ++i)
        ctrls->get(i)->deleteSelf();
    delete ctrls;
    for (U16 i = 0; i < ids->getCount(); ++i)
        delete ids->get(i);
    delete ids;
}

// A library that cannot list its controllers leaves its place and every
// number after it unknown: the ids end with that place, and no later
// library is asked. A start that fails is asked once more first, but one
// that tells that the library's driver is not on this host (which cannot
// change); one that fails but leaves the list readable, or finds no driver,
// costs no number.
TEST_F(ItDiscoveryTest, ALibraryThatCannotListItsControllersEndsTheKnownNumbers) {
    struct Case {
        const char *name;
        const char *raidFaults;
        U32 itInit, itList, irInit, irList;
        int failingInits;                    // of the IT and IR doubles; -1: all
        size_t known;                        // ids before the place of the unknown ones
        int unknownType;                     // its library (-1: no such place)
        U32 status;                          // the status it keeps
        ControllerId::FailedRequest request; // and the request that failed
        size_t raidInits, itInits, irInits;  // init requests each library had
        // ...and the IT and IR ones after two more lookups of each provider: a
        // start that failed is asked again, one that found no driver
        // interface is not.
        size_t itLater, irLater;
    } cases[] = {
        {"clean", "", 0, 0, 0, 0, -1, 4, -1, 0, ControllerId::NoFailure, 1, 1, 1, 1, 1},
        {"raid start once", R"({"cmdType": 0, "cmd": 0, "status": 32769, "times": 1})", 0, 0, 0, 0, -1, 4, -1, 0,
         ControllerId::NoFailure, 2, 1, 1, 1, 1},
        {"raid start with its list readable", R"({"cmdType": 0, "cmd": 0, "failAfter": 32769})", 0, 0, 0, 0, -1, 4, -1,
         0, ControllerId::NoFailure, 2, 1, 1, 1, 1},
        {"raid start", R"({"cmdType": 0, "cmd": 0, "status": 32769})", 0, 0, 0, 0, -1, 0, 0, 0x8001,
         ControllerId::LibraryStart, 2, 0, 0, 1, 1},
        {"raid list", R"({"cmdType": 0, "cmd": 3, "status": 32769})", 0, 0, 0, 0, -1, 0, 0, 0x8001,
         ControllerId::ControllerList, 1, 0, 0, 1, 1},
        // Without its driver's interface the RAID library has no controllers.
        {"raid without its interface", R"({"cmdType": 0, "cmd": 0, "status": 32770})", 0, 0, 0, 0, -1, 2, -1, 0,
         ControllerId::NoFailure, 1, 1, 1, 1, 1},
        {"it start once", "", 0x8017, 0, 0, 0, 1, 4, -1, 0, ControllerId::NoFailure, 1, 2, 1, 2, 1},
        {"it start", "", 0x8017, 0, 0, 0, -1, 2, 15, 0x8017, ControllerId::LibraryStart, 1, 2, 1, 4, 1},
        {"it list", "", 0, 0x801A, 0, 0, -1, 2, 15, 0x801A, ControllerId::ControllerList, 1, 1, 1, 1, 1},
        {"ir start once", "", 0, 0, 0x8017, 0, 1, 4, -1, 0, ControllerId::NoFailure, 1, 1, 2, 1, 2},
        {"ir start", "", 0, 0, 0x8017, 0, -1, 3, 16, 0x8017, ControllerId::LibraryStart, 1, 1, 2, 1, 4},
        {"ir list", "", 0, 0, 0, 0x801A, -1, 3, 16, 0x801A, ControllerId::ControllerList, 1, 1, 1, 1, 1},
        // Without the driver's interface a library has no controllers.
        {"ir without its interface", "", 0, 0, 0x8002, 0, -1, 3, -1, 0, ControllerId::NoFailure, 1, 1, 1, 1, 1},
        {"it without its interface", "", 0x8002, 0, 0, 0, -1, 3, -1, 0, ControllerId::NoFailure, 1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case discovers as a new process does.
        ParvelZfiDp::getInstance()->cleanUp();
        ParvelZfiDp::releaseInstance();
        ParvelItDp::releaseInstances();
        ControllerMgmt::deregisterCtrls();
        ControllerMgmt::deregisterVdIdList();
        gIt = LibDouble();
        gIr = LibDouble();
        root.writeFile("/parvelsim/journal.log", "");
        scenario(withFaults(c.raidFaults));
        gIt.ids = {0x05000000};
        gIt.initStatus = c.itInit;
        gIt.listStatus = c.itList;
        gIt.failingInits = c.failingInits;
        gIr.ids = {0x06000001};
        gIr.initStatus = c.irInit;
        gIr.listStatus = c.irList;
        gIr.failingInits = c.failingInits;
        ControllerMgmt *m = ControllerMgmt::getInstance();
        initCtrlMgmt();
        ControllerIdList *ids = m->explore();
        ASSERT_NE(nullptr, ids);
        ASSERT_EQ(c.known + (c.unknownType >= 0 ? 1 : 0), ids->getCount());
        for (U16 i = 0; i < c.known; ++i)
            EXPECT_FALSE(ids->get(i)->numbersUnknown()) << i;
        if (c.unknownType >= 0) {
            ControllerId *last = ids->get(static_cast<U16>(c.known));
            EXPECT_TRUE(last->numbersUnknown());
            EXPECT_EQ(c.unknownType, last->getControllerType());
            EXPECT_EQ(c.status, last->getDiscoveryStatus());
            EXPECT_EQ(c.request, last->getFailedRequest());
            EXPECT_EQ(nullptr, m->detect(last));
        }
        EXPECT_EQ(c.raidInits, journalCount("type=0\tcmd=0\t"));
        EXPECT_EQ(c.itInits, static_cast<size_t>(gIt.inits));
        EXPECT_EQ(c.irInits, static_cast<size_t>(gIr.inits));
        for (int i = 0; i < 2; ++i) {
            ParvelItDp::getInstance(15);
            ParvelItDp::getInstance(16);
        }
        EXPECT_EQ(c.itLater, static_cast<size_t>(gIt.inits));
        EXPECT_EQ(c.irLater, static_cast<size_t>(gIr.inits));
        for (U16 i = 0; i < ids->getCount(); ++i)
            delete ids->get(i);
        delete ids;
    }
}

TEST_F(ItDiscoveryTest, MissingIrLibraryKeepsTheItControllers) {
    scenario(R"({"controllers": []})");
    gIr.initStatus = 0x8017;
    gIt.ids = {0x05000000, 0x05000001};
    ControllerMgmt *m = ControllerMgmt::getInstance();
    initCtrlMgmt();
    ControllerIdList *ids = m->explore();
    ASSERT_NE(nullptr, ids);
    // The IT controllers, then the place of the IR ones.
    ASSERT_EQ(3, ids->getCount());
    EXPECT_EQ(0x05000001u, itId(ids, 1)->getCtrlId());
    EXPECT_TRUE(ids->get(2)->numbersUnknown());
    // A failed init is not kept: the next request tries again.
    int before = gIr.inits;
    EXPECT_EQ(nullptr, ParvelItDp::getInstance(16));
    EXPECT_EQ(before + 1, gIr.inits);
    EXPECT_EQ(0x8017u, ParvelItDp::startFailure(16));
    gIr.initStatus = 0;
    EXPECT_NE(nullptr, ParvelItDp::getInstance(16));
    EXPECT_EQ(0u, ParvelItDp::startFailure(16));
    for (U16 i = 0; i < ids->getCount(); ++i)
        delete ids->get(i);
    delete ids;
}

TEST_F(ItDiscoveryTest, AdapterStatesAndTheRelaxedFlags) {
    scenario(R"({"controllers": []})");
    gIt.ids = {1, 2, 3, 4};
    gIt.infoStatus = {{2, 0x8135}, {3, 0x8161}, {4, 0x8017}};
    ControllerMgmt *m = ControllerMgmt::getInstance();
    initCtrlMgmt();
    ControllerIdList *ids = m->explore();
    ASSERT_NE(nullptr, ids);
    // A listed controller whose information request fails keeps its place.
    ASSERT_EQ(4, ids->getCount());
    EXPECT_EQ(1u, itId(ids, 0)->getAdapterStatus());
    EXPECT_EQ(0x8135u, itId(ids, 1)->getAdapterStatus());
    EXPECT_EQ(0x8161u, itId(ids, 2)->getAdapterStatus());
    EXPECT_EQ(4u, itId(ids, 3)->getCtrlId());
    EXPECT_EQ(0x8017u, itId(ids, 3)->getDiscoveryStatus());
    EXPECT_EQ(ControllerId::CtrlInfoRequest, itId(ids, 3)->getFailedRequest());
    Controller *good = m->detect(ids->get(0));
    ASSERT_NE(nullptr, good);
    good->deleteSelf();
    EXPECT_EQ(0u, itId(ids, 0)->getDiscoveryStatus());
    // Detection that fails tells the status; a failed one is not asked again.
    EXPECT_EQ(nullptr, m->detect(ids->get(1)));
    EXPECT_EQ(0x8135u, itId(ids, 1)->getDiscoveryStatus());
    EXPECT_EQ(nullptr, m->detect(ids->get(2)));
    EXPECT_EQ(0x8161u, itId(ids, 2)->getDiscoveryStatus());
    size_t asked = gIt.requestCtrlIds.size();
    EXPECT_EQ(nullptr, m->detect(ids->get(3)));
    EXPECT_EQ(asked, gIt.requestCtrlIds.size());

    runOptions().isFWDownload = true;
    ControllerIdList *again = ZvItControllerExplorer::getInstance()->explore(nullptr);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(1u, itId(again, 1)->getAdapterStatus());
    Controller *c = m->detect(again->get(1));
    ASSERT_NE(nullptr, c);
    c->deleteSelf();
    runOptions().isFWDownload = false;
    for (ControllerIdList *l : {ids, again}) {
        for (U16 i = 0; i < l->getCount(); ++i)
            delete l->get(i);
        delete l;
    }
}

// An IT controller whose PCI request fails sits at PCI address 0, its
// domain 0 too, whatever the failed reply held; its information request
// alone decides how it is listed: a good one is found, one whose information
// fails too keeps its place with that status.
TEST_F(ItDiscoveryTest, AnItControllerWhosePciRequestFailsSitsAtAddressZero) {
    scenario(R"({"controllers": []})");
    gIt.ids = {0x05000000, 0x05000001, 0x05000002};
    gIt.pciStatus = {{0x05000000, 0x8017}, {0x05000001, 0x8017}};
    gIt.infoStatus = {{0x05000001, 0x4004}};
    ControllerMgmt *m = ControllerMgmt::getInstance();
    initCtrlMgmt();
    ControllerIdList *ids = m->explore();
    ASSERT_NE(nullptr, ids);
    ASSERT_EQ(3, ids->getCount());
    for (U16 i = 0; i < 2; ++i) {
        EXPECT_EQ(0u, itId(ids, i)->getBus());
        EXPECT_EQ(0u, itId(ids, i)->getDev());
        EXPECT_EQ(0u, itId(ids, i)->getFunc());
        EXPECT_EQ(0, itId(ids, i)->getDomain());
    }
    EXPECT_EQ(0u, itId(ids, 0)->getDiscoveryStatus());
    EXPECT_EQ(1u, itId(ids, 0)->getAdapterStatus());
    EXPECT_EQ(0x4004u, itId(ids, 1)->getDiscoveryStatus());
    EXPECT_EQ(ControllerId::CtrlInfoRequest, itId(ids, 1)->getFailedRequest());
    EXPECT_EQ(0x42u, itId(ids, 2)->getBus());
    for (U16 i : {0, 2}) {
        Controller *c = m->detect(ids->get(i));
        ASSERT_NE(nullptr, c);
        c->deleteSelf();
    }
    EXPECT_EQ(nullptr, m->detect(ids->get(1)));
    for (U16 i = 0; i < ids->getCount(); ++i)
        delete ids->get(i);
    delete ids;
}

// IR controllers whose information or PCI request fails keep their place,
// with the status of the request that failed.
TEST_F(ItDiscoveryTest, FailedIrControllersKeepTheirPlace) {
    scenario(R"({"controllers": []})");
    gIr.ids = {0x06000000, 0x06000001, 0x06000002};
    gIr.infoStatus = {{0x06000000, 0x8017}};
    gIr.pciStatus = {{0x06000001, 0x8001}};
    ControllerMgmt *m = ControllerMgmt::getInstance();
    initCtrlMgmt();
    ControllerIdList *ids = m->explore();
    ASSERT_NE(nullptr, ids);
    ASSERT_EQ(3, ids->getCount());
    EXPECT_EQ(0x8017u, itId(ids, 0)->getDiscoveryStatus());
    EXPECT_EQ(ControllerId::CtrlInfoRequest, itId(ids, 0)->getFailedRequest());
    EXPECT_EQ(0x8001u, itId(ids, 1)->getDiscoveryStatus());
    EXPECT_EQ(ControllerId::PciInfoRequest, itId(ids, 1)->getFailedRequest());
    EXPECT_EQ(0u, itId(ids, 2)->getDiscoveryStatus());
    EXPECT_EQ(0x06000002u, itId(ids, 2)->getCtrlId());
    EXPECT_EQ(nullptr, m->detect(ids->get(0)));
    Controller *c = m->detect(ids->get(2));
    ASSERT_NE(nullptr, c);
    c->deleteSelf();
    for (U16 i = 0; i < ids->getCount(); ++i)
        delete ids->get(i);
    delete ids;
}

TEST_F(ItDiscoveryTest, RaidOnlyOptionHidesTheCompiledInLibraries) {
    scenario(R"({"controllers": []})");
    runOptions().isTZOnly = true;
    EXPECT_EQ(nullptr, ParvelItDp::getInstance(15));
    EXPECT_EQ(nullptr, ParvelItDp::getInstance(16));
    runOptions().isTZOnly = false;
    ASSERT_NE(nullptr, ParvelItDp::getInstance(15));
    EXPECT_EQ(nullptr, ParvelItDp::getInstance(7));
    EXPECT_TRUE(ParvelItDp::getInstance(15)->isSupported(4));
    EXPECT_FALSE(ParvelItDp::getInstance(15)->isSupported(0));
}

} // namespace
