// The namespace layer and the facade with the service's REST adapter against
// the stand-in controller.
#include "CKavriMetadataInterface.h"
#include "CLumoAdapter.h"
#include "CLumoAdapterAccess.h"
#include "CGlobal.h"
#include "KavriInstall.h"
#include "TempRoot.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "../CommonLayerScope.h"

#include <optional>

namespace {

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = QDir::currentPath();
        sim = std::make_unique<testsupport::ZuvSim>(root);
        root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
        root.fakeAnswer("esxcli", "hardware pci list", testsupport::controllerPciListing());
        root.charDevice("/dev/urandom", 1, 9);
        sim->command("model gen=6 sec=3");
        root.mkdirs("/opt/kavri/bin");
        // The data files of the Redfish generation, as the build packages them.
        const std::string built = testsupport::binDir() + "/../data/";
        for (const char *name :
             {"KAVRI_Zel10.json", "KavriSettings_Zel10.json", "KavriProvider_Zel10.json", "KAVRITasksettings.json",
              "KavriRegistryEN_Redfish_zipped.json_gz", "KavriRegistryJP_Redfish_zipped.json_gz",
              "KavriSchema_Redfish_zipped.json_gz", "KavriSettingsSchema_Redfish_zipped.json_gz",
              "KavriTasksettings_Redfish_zipped.json_gz", "KavriSystemInventorySchema_Redfish_zipped.json_gz"}) {
            const std::string packaged = built + name;
            ASSERT_EQ(::access(packaged.c_str(), R_OK), 0) << packaged << " is not packaged";
            root.writeFile(std::string("/opt/kavri/data/") + name, testsupport::slurp(packaged));
        }
        CGlobal::supportedHardware = true;
        common.emplace();
        adapter = std::make_unique<CLumoAdapter>(true);
        access = std::make_unique<CLumoAdapterAccess>(*adapter);
        store = std::make_unique<CJsonInterface>(nullptr);
        lumo = std::make_unique<CLumoInterface>(*access, false, false);
        facade = std::make_unique<CKavriMetadataInterface>(*lumo, *store);
    }
    void TearDown() override {
        facade.reset();
        lumo.reset();
        store.reset();
        access.reset();
        adapter.reset();
        common.reset();
        sim.reset();
        QDir::setCurrent(cwd);
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    size_t requestsMatching(const std::string &needle) {
        size_t n = 0;
        for (const auto &l : sim->command("redfish.log"))
            n += l.find(needle) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string logText() const { return testsupport::slurp(CGlobal::globalLogFileName.toStdString()); }

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::unique_ptr<CLumoAdapter> adapter;
    std::unique_ptr<CLumoAdapterAccess> access;
    std::unique_ptr<CJsonInterface> store;
    std::unique_ptr<CLumoInterface> lumo;
    std::unique_ptr<CKavriMetadataInterface> facade;
    QString cwd;
};

TEST_F(Controller, FirstRunRegistersAndPagesAreReadOncePerReset) {
    ASSERT_EQ(facade->initialize(true), 0);
    bool ok = false;
    HSharedPtr tool = CHIntent::loadMetadataFile("CKavriData", ok);
    ASSERT_TRUE(ok && tool);
    EXPECT_TRUE(tool->getString("StagingDirectory", ok).endsWith("/tmp/stagingdirectory"));
    EXPECT_FALSE(tool->getString("etag", ok).isEmpty());

    const std::string settingsGet = "GET /redfish/v1/systems/1/qarnkavri/settings/";
    // The first run read the page already; from a reset on it is read once.
    lumo->resetNamespaceReadFlags("Settings");
    const size_t before = requestsMatching(settingsGet);
    QString etag;
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "Idle");
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "OperationMode", etag), "Online");
    EXPECT_EQ(requestsMatching(settingsGet), before + 1);
    lumo->resetNamespaceReadFlags("Settings");
    lumo->getStringFromNamespace("Settings", "RequestStatus", etag);
    EXPECT_EQ(requestsMatching(settingsGet), before + 2);

    // A typed write reaches the page and the local record with its etag.
    EXPECT_EQ(facade->setString("Settings", "RequestStatus", "Pending"), 0);
    EXPECT_EQ(store->getString("CKavriSettingsData", "RequestStatus"), "Pending");
    EXPECT_TRUE(store->getBool("CKavriSettingsData", "isWriteSynced"));
    lumo->resetNamespaceReadFlags("Settings");
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "Pending");
    EXPECT_EQ(store->getString("CKavriSettingsData", "etag"), etag);
}

TEST_F(Controller, RefusedSettingsWriteIsPushedAtTheNextSync) {
    ASSERT_EQ(facade->initialize(true), 0);
    CQarnToolsSettingsNS settings = facade->getKavriSettingsData();
    settings.setString("RequestStatus", "Staged");
    sim->command("redfish.svc.fail PUT /redfish/v1/systems/1/qarnkavri/settings/ 500 3");
    EXPECT_EQ(facade->setKavriSettingsData(settings), 0);
    EXPECT_NE(logText().find("Unable to set Qarn Tools Settings in Lumo"), std::string::npos);
    EXPECT_FALSE(store->getBool("CKavriSettingsData", "isWriteSynced"));

    EXPECT_EQ(facade->SyncFromLumoToDB(true, false), 0);
    EXPECT_NE(logText().find("In SyncFromLumoToDB(): Sync of QARNTOOLS NS is successful"), std::string::npos);
    EXPECT_NE(logText().find("In SyncFromLumoToDB(): Sync of QARNTOOLS SETTINGS NS is successful"), std::string::npos);
    EXPECT_TRUE(store->getBool("CKavriSettingsData", "isWriteSynced"));
    // The controller's page now holds the local value.
    lumo->resetNamespaceReadFlags("Settings");
    QString etag;
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "Staged");
    EXPECT_EQ(store->getString("CKavriSettingsData", "RequestStatus"), "Staged");
}

TEST_F(Controller, PendingApplianceRequestReachesTheLocalSettings) {
    ASSERT_EQ(facade->initialize(true), 0);
    sim->command("redfish.svc.page /redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/ "
                 "{\"BaselineUri\":\"http://repo/base.iso\",\"InstallType\":\"FirmwareOnly\","
                 "\"EnableZuvQueuedUpdates\":true,\"InstallState\":{\"State\":\"Pending\"}}");
    EXPECT_EQ(facade->syncFromLumo(false, true, false, true), 0);
    ASSERT_EQ(facade->syncOrvoToTool(false), 0);
    EXPECT_EQ(store->getString("CKavriData", "OperationRequestor"), "Orvanta");
    EXPECT_EQ(store->getString("CKavriSettingsData", "RequestStatus"), "Pending");
    EXPECT_EQ(store->getString("CKavriSettingsData", "UriBaseline"), "http://repo/base.iso");
    EXPECT_EQ(store->getString("CKavriSettingsData", "OperationMode"), "Online");
    // The controller's settings page holds the pulled request.
    lumo->resetNamespaceReadFlags("Settings");
    QString etag;
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "Pending");
    EXPECT_TRUE(lumo->getBoolFromNamespace("Settings", "IgnoreWarnings", etag));
}

TEST_F(Controller, ToolStatePublishedUntilTheApplianceWithdrawsItsRequest) {
    ASSERT_EQ(facade->initialize(true), 0);
    const std::string page = "/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/";
    sim->command("redfish.svc.page " + page +
                 " {\"BaselineUri\":\"http://repo/base.iso\",\"InstallType\":\"FirmwareOnly\","
                 "\"EnableZuvQueuedUpdates\":true,\"InstallState\":{\"State\":\"Pending\"}}");
    EXPECT_EQ(facade->syncFromLumo(false, true, false, true), 0);
    ASSERT_EQ(facade->syncOrvoToTool(false), 0);
    EXPECT_EQ(facade->setString("Settings", "RequestStatus", "Installing"), 0);

    // Progress goes into the appliance's InstallState; the rest of its page stays.
    EXPECT_EQ(facade->setAdditionalMessageIDs("KAVRI.6.2.0.StageComponent", "a,,b", true), 0);
    QString etag;
    QSharedPointer<CHIntent> appliance(new CHIntent());
    ASSERT_EQ(adapter->getResource(QString::fromStdString(page), appliance, etag), 0);
    bool ok = false;
    EXPECT_EQ(appliance->getString("BaselineUri", ok), "http://repo/base.iso");
    const HSharedPtr state = appliance->getHIntent("InstallState", ok);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getString("State", ok), "Installing");
    lumo->resetNamespaceReadFlags("Settings");
    const HIntentList ids = lumo->getHIntentListFromNamespace("Settings", "AdditionalMessageIDs", etag);
    ASSERT_EQ(ids.size(), 10);
    EXPECT_EQ(ids[0]->getStringList("MessageArgs", ok), QStringList({"a", "", "b"}));

    // The appliance withdraws the request while the tool installs.
    sim->command("redfish.svc.page " + page +
                 " {\"BaselineUri\":\"http://repo/base.iso\",\"InstallState\":{\"State\":\"Uninitialized\"}}");
    EXPECT_EQ(lumo->syncToolToOrvo(etag, false, true), 17);
    lumo->resetNamespaceReadFlags("Settings");
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "InstallFailed");
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "UpdateSubOperationAllowed", etag), "Ignore");
}

TEST_F(Controller, LogArchiveIsStoredAsChunksInTheBlobStore) {
    QByteArray bytes;
    for (int i = 0; i < 30561; ++i)
        bytes.append(static_cast<char>((i * 131 + 7) & 0xff));
    const QString archive =
        QString::fromStdString(root.writeFile("/opt/kavri/tmp/logs/gather.zip", bytes.toStdString()));
    CLumoInterface::setLogGatherer([archive](const QString &, const QString &, QString &out) {
        out = archive;
        return true;
    });
    root.mkdirs("/stage");
    const int result = lumo->gatherOfflineLogs(QString::fromStdString(root.at("/stage")), "Stage");
    CLumoInterface::setLogGatherer(nullptr);
    ASSERT_EQ(result, 0) << logText();
    auto blob = [&](const std::string &key) {
        const auto lines = sim->command("blob.get tmp " + key);
        return QByteArray::fromHex(lines.empty() ? QByteArray() : QByteArray::fromStdString(lines.front()));
    };
    EXPECT_EQ(blob("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("3"));
    const QByteArray c0 = blob("FWU_QARNVRELLDETAILLOG_CHUNK0"), c1 = blob("FWU_QARNVRELLDETAILLOG_CHUNK1"),
                     c2 = blob("FWU_QARNVRELLDETAILLOG_CHUNK2");
    EXPECT_EQ(c0.size(), 15280);
    EXPECT_EQ(c1.size(), 15280);
    EXPECT_EQ(c2.size(), 1);
    EXPECT_EQ(c0 + c1 + c2, bytes);
}

} // namespace
