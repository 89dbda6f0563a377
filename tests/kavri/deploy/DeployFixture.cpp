#include "DeployFixture.h"

#include "MessageId.h"

#include <QDir>
#include <QFile>

namespace deploytest {

namespace {
const std::string kStaging = "/opt/kavri/tmp/stagingdirectory";
}

void DeployTest::SetUp() {
    EngineTest::SetUp();
    CGlobal::setMessageNameResolver([](int value) { return messageIdToName(value); });
    df.set("QARNKAVRI", "StagingDirectory", staging);
    df.set("QARNKAVRI", "Mode", "onDemand");
    df.set("QARNKAVRI", "Verify", "autoVerify");
    df.set("Settings", "OperationMode", "Online");
    df.set("Settings", "UpdateSubOperationAllowed", "Ignore");
    df.set("Settings", "UriBaselineVersion", "2026.12");
    bootedAgo(3600);
    root.writeFile("/.hostbin/ps/table", "");
}

void DeployTest::layOutStagedBaseline(const std::vector<Component> &components, bool newEngine) {
    stageEngine(newEngine);
    const QStringList support = newEngine
                                    ? QStringList{"velora",  "libvelora64.so",  "vrell_service_x64", "gatherlogs.sh",
                                                  "zuvrest", "zuvrest_vosk.so", "redfish.conf"}
                                    : QStringList{"velora", "libvelora64.so", "qarnvrell_service_x64", "gatherlogs.sh"};
    for (const QString &name : support)
        root.writeFile(kStaging + "/x64/" + name.toStdString(), "engine file\n");
    root.writeFile(kStaging + (newEngine ? "/vrell812_build.txt" : "/qarnvrell640_build.txt"), "build\n");
    QJsonArray scenario;
    HIntentList entries;
    for (const Component &c : components) {
        root.writeFile(kStaging + "/" + c.file.toStdString(), "package\n");
        QJsonObject s{{"filename", c.file}, {"name", c.name},     {"version", c.version},
                      {"type", c.type},     {"reboot", c.reboot}, {"success", c.success}};
        if (c.reboot == "Yes" && c.success)
            s["deployResult"] = "SuccessRebootRequired";
        scenario.append(s);
        HSharedPtr e(new CHIntent(QStringLiteral("CComponentInventory")));
        e->setString("ComponentFileName", c.file);
        e->setString("ComponentName", c.name);
        e->setString("VersionInBaseline", c.version);
        e->setString("InstalledVersion", "1.0");
        e->setString("DeploymentResult", "ReadyToDeploy");
        entries << e;
    }
    writeScenario({{"components", scenario}});
    df.inventory.setHIntentList("ComponentInventory", entries, true);
    df.inventory.setString("NodeStatus", "ReadyToDeploy");
    df.set("Settings", "RequestStatus", "Staged");
}

void DeployTest::bootedAgo(qint64 secondsAgo) { bootedAtEpoch(QDateTime::currentSecsSinceEpoch() - secondsAgo); }

void DeployTest::bootedAtEpoch(qint64 epochSeconds) {
    root.writeFile("/.hostbin/esxcli/state.boottime", std::to_string(epochSeconds));
}

void DeployTest::engineServiceRunning() { root.writeFile("/.hostbin/ps/table", "4242\tvrell_service_x64 -d\n"); }

} // namespace deploytest
