// Discovery, request routing and the frame provider against the simulated
// RAID library loaded from the test root.
#include <cstring>
#include <memory>

#include "Controller.h"
#include "ControllerMgmt.h"
#include "DataProvider.h"
#include "DiscoveryRoot.h"
#include "TzDcmd.h"

namespace {

struct Discovered {
    ControllerIdList *ids = nullptr;
    ControllerList *ctrls = nullptr;
    ~Discovered() {
        if (ctrls)
            for (U16 i = 0; i < ctrls->getCount(); ++i)
                ctrls->get(i)->deleteSelf();
        delete ctrls;
        if (ids)
            for (U16 i = 0; i < ids->getCount(); ++i)
                delete ids->get(i);
        delete ids;
    }
};

void discover(Discovered &d) {
    ControllerMgmt *m = ControllerMgmt::getInstance();
    initCtrlMgmt();
    d.ids = m->explore();
    if (d.ids)
        d.ctrls = m->detectAllControllers(d.ids);
}

using DiscoveryTest = DiscoveryRootTest;

TEST_F(DiscoveryTest, TwoRaidControllersWithTheirLibraryIds) {
    scenario(withFaults(""));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ids);
    ASSERT_EQ(2, d.ids->getCount());
    ZvCtrlId *first = dynamic_cast<ZvCtrlId *>(d.ids->get(0));
    ZvCtrlId *second = dynamic_cast<ZvCtrlId *>(d.ids->get(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(4096u, first->getCtrlId());
    EXPECT_EQ(4097u, second->getCtrlId());
    EXPECT_EQ(255, first->getDisplayId());
    EXPECT_EQ(0, first->getControllerType());

    ASSERT_NE(nullptr, d.ctrls);
    ASSERT_EQ(2, d.ctrls->getCount());
    Controller *c = d.ctrls->get(0);
    EXPECT_EQ(7, c->getControllerType());
    EXPECT_EQ("Dvn Sas Controller", c->toString());
    const U16 expected[] = {0, 1, 4, 2, 5, 10, 11, 7};
    ControllerTypeList *types = c->getControllerTypeList();
    ASSERT_EQ(8, types->getControllerTypeCount());
    for (U16 i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], types->getControllerType(i));

    // A DCMD through the controller: the table's length, direction and mailbox flag.
    std::vector<U8> info(sizeof(TZ_CTRL_INFO), 0);
    DcmdZfiDpParams req(TZ_DCMD_CTRL_GET_INFO, 0, 0, 0, info.data(), 0, 0, 0);
    ASSERT_EQ(0, c->execute(&req));
    EXPECT_EQ(c->getControllerId(), req.getControllerId());
    EXPECT_EQ(4096, reinterpret_cast<TZ_CTRL_INFO *>(info.data())->pci.vendorId);
    EXPECT_EQ(1u, journalCount("type=6\tcmd=3\tctrl=0x1000\topcode=0x01010000\tmbox=010000000000000000000000\tdir=2"
                               "\tlen=2488\tdataSize=36"));

    TZ_DRV_PCI_INFORMATION pci{};
    ASSERT_EQ(0, d.ctrls->get(1)->getPciInfo(&pci));
    EXPECT_EQ(60u, pci.busNumber);
}

TEST_F(DiscoveryTest, UnknownControllerIdIsLogged) {
    scenario(withFaults(""));
    ZvCtrlId unknown(77, 255);
    EXPECT_EQ(nullptr, ZvCddp::getInstance()->getData(&unknown));
    EXPECT_EQ(1u, journalCount("type=1\tcmd=0\tctrl=0x4D\t"));
    EXPECT_EQ(1u, journalCount("status=0x800A"));
    EXPECT_NE(std::string::npos, debugLog().find("Invalid controller\n"));
    TZ_DRV_PCI_INFORMATION pci{};
    EXPECT_EQ(0x0A, ZvCddp::getInstance()->getPciInfo(&unknown, &pci));
    // The id keeps the status of the request that failed.
    EXPECT_EQ(0x800Au, unknown.getDiscoveryStatus());
    EXPECT_EQ(ControllerId::CtrlInfoRequest, unknown.getFailedRequest());
    ZvCtrlId known(4096, 255);
    std::unique_ptr<CddpData> data(ZvCddp::getInstance()->getData(&known));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0u, known.getDiscoveryStatus());
}

// A list that cannot be read leaves the RAID numbers unknown, and the
// manager asks again in the next discovery; a library with no controller
// leaves the registry.
TEST_F(DiscoveryTest, FailingControllerListLeavesTheNumbersUnknown) {
    scenario(withFaults(R"({"cmdType": 0, "cmd": 3, "status": 32791})"));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ids);
    ASSERT_EQ(1, d.ids->getCount());
    EXPECT_TRUE(d.ids->get(0)->numbersUnknown());
    EXPECT_EQ(0x8017u, d.ids->get(0)->getDiscoveryStatus());
    EXPECT_EQ(ControllerId::ControllerList, d.ids->get(0)->getFailedRequest());
    ASSERT_NE(nullptr, d.ctrls);
    EXPECT_EQ(0, d.ctrls->getCount());
    EXPECT_EQ(1u, journalCount("type=0\tcmd=3\t"));
    Discovered again;
    again.ids = ControllerMgmt::getInstance()->explore();
    EXPECT_EQ(2u, journalCount("type=0\tcmd=3\t"));
}

TEST_F(DiscoveryTest, NoControllerRemovesTheManager) {
    scenario(R"({"controllers": []})");
    Discovered d;
    discover(d);
    EXPECT_EQ(nullptr, d.ids);
    EXPECT_EQ(1u, journalCount("type=0\tcmd=3\t"));
    EXPECT_EQ(nullptr, ControllerMgmt::getInstance()->explore());
    EXPECT_EQ(1u, journalCount("type=0\tcmd=3\t"));
}

TEST_F(DiscoveryTest, BusyDcmdIs250ButADriverRequestKeepsTheLibraryStatus) {
    scenario(withFaults(R"({"opcode": 16842752, "busy": true}, {"opcode": 4026597632, "busy": true})"));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ctrls);
    Controller *c = d.ctrls->get(0);
    std::vector<U8> info(sizeof(TZ_CTRL_INFO), 0);
    DcmdZfiDpParams dcmd(TZ_DCMD_CTRL_GET_INFO, 0, 0, 0, info.data(), 0, 0, 0);
    EXPECT_EQ(250, c->execute(&dcmd));
    EXPECT_EQ(250, ParvelDp::getInstance(0)->getZfiErrorCode());
    U8 ver[112] = {};
    DriverZfiDPParams drv(0xF0010100, 0, 0, 0, ver, 0, 0, 0);
    EXPECT_EQ(0x8046, c->execute(&drv));
}

TEST_F(DiscoveryTest, ScsiReadCopiesBackEvenOnFailure) {
    scenario(withFaults(R"({"cmdType": 6, "cmd": 0, "failAfter": 45})"));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ctrls);
    U8 cdb[6] = {0x12, 0, 0, 0, 96, 0};
    U8 data[512];
    std::memset(data, 0xEE, sizeof data);
    DcdbZfiDpParams scsi(ZFI_CMD_OP_PD_SCSI, 8, 0, 6, cdb, 512, data, ZFI_DIR_READ, 0, nullptr, 30, 0);
    EXPECT_EQ(45, d.ctrls->get(0)->execute(&scsi));
    EXPECT_EQ(0, std::memcmp(data + 8, "SIMDISK ", 8));
    EXPECT_EQ(0xEE, data[96]);
    EXPECT_EQ(1u, journalCount("type=6\tcmd=0\tctrl=0x1000\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=576\tcdb=120000"));
}

TEST_F(DiscoveryTest, StpWriteWithDataNeedsABuffer) {
    scenario(withFaults(""));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ctrls);
    U8 fis[20] = {0x27};
    StpZfiDpParams noBuffer(ZFI_CMD_OP_STP, 8, 0, fis, 20, nullptr, 512, nullptr, ZFI_DIR_WRITE, 0, 0, nullptr, 10, 0);
    EXPECT_EQ(1, d.ctrls->get(0)->execute(&noBuffer));
    EXPECT_EQ(0u, journalCount("type=6\tcmd=2\t"));
    StpZfiDpParams noData(ZFI_CMD_OP_STP, 8, 0, fis, 20, nullptr, 0, nullptr, ZFI_DIR_WRITE, 0, 0, nullptr, 10, 0);
    d.ctrls->get(0)->execute(&noData);
    EXPECT_EQ(1u, journalCount("type=6\tcmd=2\tctrl=0x1000\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=62"));
}

// A device id above 255 is not reachable through a pass-through frame: the
// request is refused unsent (invalid parameter), never sent to the drive
// its low byte names (0x108 would reach drive 8).
TEST_F(DiscoveryTest, PassThroughBeyondOneByteIsNotSent) {
    scenario(withFaults(""));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ctrls);
    Controller *c = d.ctrls->get(0);
    U8 fis[20] = {0x27}, cdb[6] = {0x12, 0, 0, 0, 96, 0}, data[512] = {};
    ZFI_NVME_ENCAPSULATED cmd{};
    StpZfiDpParams stp(ZFI_CMD_OP_STP, 0x108, 0, fis, 20, nullptr, 0, nullptr, ZFI_DIR_WRITE, 0, 0, nullptr, 10, 0);
    DcdbZfiDpParams scsi(ZFI_CMD_OP_PD_SCSI, 0x108, 0, 6, cdb, 512, data, ZFI_DIR_READ, 0, nullptr, 30, 0);
    NvmeZfiDpParams nvme(ZFI_CMD_OP_NVME, 0x108, 64, &cmd, 512, data, ZFI_DIR_READ, 0, 0, nullptr, 30, 0);
    EXPECT_EQ(ZFI_STAT_INVALID_PARAMETER, c->execute(&stp));
    EXPECT_EQ(ZFI_STAT_INVALID_PARAMETER, c->execute(&scsi));
    EXPECT_EQ(ZFI_STAT_INVALID_PARAMETER, c->execute(&nvme));
    EXPECT_EQ(0u, journalCount("type=6\tcmd=2\t"));
    EXPECT_EQ(0u, journalCount("type=6\tcmd=0\t"));
    EXPECT_EQ(0u, journalCount("type=6\tcmd=4\t"));
    // Drive 8 itself is reached.
    DcdbZfiDpParams own(ZFI_CMD_OP_PD_SCSI, 8, 0, 6, cdb, 512, data, ZFI_DIR_READ, 0, nullptr, 30, 0);
    EXPECT_EQ(0, c->execute(&own));
    EXPECT_EQ(1u, journalCount("type=6\tcmd=0\t"));
}

TEST_F(DiscoveryTest, SmpAndNvmeRecordsAsSent) {
    scenario(withFaults(""));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ctrls);
    U8 req[8] = {0x40, 0x00}, resp[1028];
    SMPZfiDpParams smp(ZFI_CMD_OP_SMP, 0x500000000000AAAAull, ZFI_DIR_BOTH, req, resp, 8, 1028, 0, 0x40, 0, 60, 0, 5,
                       0);
    // No expander of the scenario has that address.
    EXPECT_EQ(0x0C, d.ctrls->get(0)->execute(&smp));
    EXPECT_EQ(1u, journalCount("type=6\tcmd=5\tctrl=0x1000\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=1062"
                               "\tsasPort=0xFF\tresponseLen=1028\trequestLen=8"));
    SMPZfiDpParams port(ZFI_CMD_OP_SMP, 0x5000ull, ZFI_DIR_BOTH, req, resp, 8, 1028, 0, 0x40, 0, 60, 0, 5, 1);
    d.ctrls->get(0)->execute(&port);
    EXPECT_EQ(1u, journalCount("sasPort=0x05"));

    ZFI_NVME_ENCAPSULATED cmd{};
    U8 data[512];
    NvmeZfiDpParams nvme(ZFI_CMD_OP_NVME, 8, 100, &cmd, 512, data, ZFI_DIR_READ, 0, 0, nullptr, 30, 0);
    d.ctrls->get(0)->execute(&nvme);
    EXPECT_EQ(1u, journalCount("type=6\tcmd=4\tctrl=0x1000\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=740"
                               "\tcmdLen=64\tnvmeData=512"));

    U8 fis[20] = {0x27};
    U8 fisResp[20], stpData[512];
    StpZfiDpParams stp(ZFI_CMD_OP_STP, 8, 0, fis, 20, fisResp, 512, stpData, ZFI_DIR_READ, 0, 0, nullptr, 10, 0);
    d.ctrls->get(0)->execute(&stp);
    EXPECT_EQ(1u, journalCount("type=6\tcmd=2\tctrl=0x1000\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=574"
                               "\tfisResponseLen=20\tdataLen=512"));
}

TEST_F(DiscoveryTest, ShortCallerBufferIsNeverOverrun) {
    // Strict mode writes the full 2488 bytes of the wire length; the caller holds 100.
    scenario(withFaults("", true));
    Discovered d;
    discover(d);
    ASSERT_NE(nullptr, d.ctrls);
    std::unique_ptr<U8[]> small(new U8[100]);
    std::memset(small.get(), 0, 100);
    DcmdZfiDpParams req(TZ_DCMD_CTRL_GET_INFO, 0, 0, 0, small.get(), 100, 0, 0);
    EXPECT_EQ(2488u, req.getDataLen());
    ASSERT_EQ(0, d.ctrls->get(0)->execute(&req));
    U16 vendor;
    std::memcpy(&vendor, small.get(), 2);
    EXPECT_EQ(4096, vendor);
    EXPECT_EQ(1u, journalCount("opcode=0x01010000\tmbox=010000000000000000000000\tdir=2\tlen=2488"));
}

TEST_F(DiscoveryTest, ProviderSelectionAndCleanUp) {
    scenario(withFaults(""));
    EXPECT_EQ(nullptr, ParvelDp::getInstance(7));
    ParvelDp *dp = ParvelDp::getInstance(0);
    ASSERT_NE(nullptr, dp);
    EXPECT_EQ(dp, ParvelDp::getInstance(255));
    EXPECT_EQ(dp, ZfiDataProvider::getInstance(255));
    for (int t : {0, 1, 2, 3, 5, 6})
        EXPECT_TRUE(dp->isSupported(t)) << t;
    EXPECT_FALSE(dp->isSupported(4));
    EXPECT_EQ(1u, journalCount("type=0\tcmd=0\tctrl=0x0\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=260\tstatus=0x0"));

    ZvCtrlId id(4096, 0);
    VarIreHwrController *c = new VarIreHwrController(&id);
    c->addDataProvider(dp);
    ZV_LIB_CMD_PARAM_T lib{};
    ParvelItDpParams wrapped(&lib);
    EXPECT_EQ(-1, c->execute(&wrapped));
    EXPECT_EQ(&id, wrapped.getControllerId());

    EXPECT_EQ(0, dp->cleanUp());
    EXPECT_EQ(1u, journalCount("type=0\tcmd=9\t"));
    U8 prop[64];
    DcmdZfiDpParams after(TZ_DCMD_CTRL_PROPERTIES_GET, 0, 0, 0, prop, 0, 0, 0);
    EXPECT_EQ(1, c->execute(&after));
    EXPECT_EQ(0, dp->cleanUp());
    c->deleteSelf();
}

TEST(ControllerModel, BestMatchDetectAndFactory) {
    ZvCtrlId id(1, 0);
    VarIreHwrController raid(&id);
    ControllerTypeList a(4), b(4), c(4);
    a.add(5);
    a.add(7);
    b.add(4);
    b.add(2);
    c.add(3);
    EXPECT_EQ(7, raid.getBestMatchControllerType(a));
    EXPECT_EQ(2, raid.getBestMatchControllerType(b));
    EXPECT_EQ(255, raid.getBestMatchControllerType(c));
    ZvItCtrlId itId(1, 0, 0, 0, 0, 1, 255);
    ZvItController it(&itId);
    EXPECT_EQ(0, it.getBestMatchControllerType(c));
    const U16 itTypes[] = {0, 1, 15};
    ASSERT_EQ(3, it.getControllerTypeList()->getControllerTypeCount());
    for (U16 i = 0; i < 3; ++i)
        EXPECT_EQ(itTypes[i], it.getControllerTypeList()->getControllerType(i));
    EXPECT_EQ(255, it.getControllerTypeList()->getControllerType(3));

    ControllerDetectMethodList empty;
    EXPECT_EQ(6, empty.get(40)(nullptr));
    EXPECT_EQ(255, empty.detect(nullptr));
    EXPECT_EQ(0, Controller::getdisplayIdOffset());

    ControllerMgmt::getInstance();
    EXPECT_EQ(7, Controller::detect(nullptr));
    EXPECT_EQ(15, ZvItController::detect(nullptr));
    initCtrlMgmt();
    Controller *made = ControllerFactory::getInstance()->create(15, &itId);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ("Parvel IT Controller", made->toString());
    made->deleteSelf();
    EXPECT_EQ(nullptr, ControllerFactory::getInstance()->create(20, &itId));
    ControllerMgmt::deregisterVdIdList();
    ControllerMgmt::deregisterVdIdList();
    EXPECT_EQ(0u, ExpLd::GetInstance(7)->GetOSDriveName(0, nullptr, nullptr));
}

// A provider that serves one parameter type and counts what it is sent.
struct CountingProvider : DataProvider {
    int type, answer, sent = 0;
    CountingProvider(int t, int a) : type(t), answer(a) {}
    int execute(DpParams *) override {
        ++sent;
        return answer;
    }
    int isSupported(int prmType) override { return prmType == type; }
};

TEST(ControllerModel, FirstProviderOfTheTypeServesTheRequest) {
    ZvItCtrlId id(1, 0, 0, 0, 0, 1, 255);
    ZvItController c(&id);
    ZV_LIB_CMD_PARAM_T lib{};
    ParvelItDpParams req(&lib);
    EXPECT_EQ(-1, c.execute(&req)); // no provider at all
    EXPECT_EQ(&id, req.getControllerId());
    CountingProvider frames(DCMDPRMTYPE, 5), first(ZVITPRMTYPE, 7), second(ZVITPRMTYPE, 9);
    c.addDataProvider(&frames);
    EXPECT_EQ(-1, c.execute(&req)); // only a provider of another type
    c.addDataProvider(&first);
    c.addDataProvider(&second);
    EXPECT_EQ(7, c.execute(&req));
    EXPECT_EQ(0, frames.sent);
    EXPECT_EQ(1, first.sent);
    EXPECT_EQ(0, second.sent);
}

class MissingLibraryTest : public RaidRootTest {
protected:
    bool stageLibrary() override { return false; }
};

TEST_F(MissingLibraryTest, NoRaidControllersAndRequestsReturnOne) {
    scenario(withFaults(""));
    Discovered d;
    discover(d);
    EXPECT_EQ(nullptr, d.ids);
    ZvCtrlId id(4096, 0);
    VarIreHwrController c(&id);
    c.addDataProvider(ParvelDp::getInstance(0));
    U8 prop[64];
    DcmdZfiDpParams req(TZ_DCMD_CTRL_PROPERTIES_GET, 0, 0, 0, prop, 0, 0, 0);
    EXPECT_EQ(1, c.execute(&req));
    EXPECT_EQ(0, ParvelDp::getInstance(0)->cleanUp());
}

} // namespace
