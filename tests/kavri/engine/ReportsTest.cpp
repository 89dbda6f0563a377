// Engine reports read back after stage, deploy and verify runs of the
// engine stand-in, the inventory built from them, and the result watcher.
#include "EngineFixture.h"

#include "CQarnVrellAdapter.h"
#include "InventoryClasses.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <utime.h>

using enginetest::EngineTest;

namespace {

// Describes one component for the engine's scenario file. The reboot argument is a QJsonValue and
// not a string so that a test can pass Null and get a report without that element.
QJsonObject component(const QString &file, const QString &name, const QString &version, const QString &type,
                      const QJsonValue &reboot = QJsonValue("No")) {
    QJsonObject c{{"filename", file}, {"name", name}, {"version", version}, {"type", type}};
    c["reboot"] = reboot;
    return c;
}

// One component of each type in a fixed order: firmware at 0, software at 1, driver at 2. Tests
// change and check entries by these positions and rely on the counts 3, 1 and 2, so new entries
// should be appended by the test that needs them.
QJsonArray threeComponents() {
    return QJsonArray{component("fw-bios_2.1.zip", "BIOS", "2.1", "Firmware", "Yes"),
                      component("sw-agent_1.4.zip", "Agent", "1.4", "Software"),
                      component("drv-nic_3.0.zip", "NIC driver", "3.0", "Driver")};
}

// Accepts a null pointer and returns an empty string for it. The ok flag is dropped, so use the
// getter directly where a missing member must be told from an empty one.
QString str(const HSharedPtr &r, const char *name) {
    bool ok = false;
    return r ? r->getString(name, ok) : QString();
}

qlonglong num(const CHIntent &r, const char *name) {
    bool ok = false;
    return r.getLongLong(name, ok);
}

HIntentList list(const CHIntent &r, const char *name) {
    bool ok = false;
    return r.getHIntentList(name, ok);
}

class ReportsTest : public EngineTest {
protected:
    // For tests that do not look at the self-update outputs: the flag and package name that
    // stage() fills in are thrown away.
    int runStage(CQarnVrellAdapter &adapter, HIntentList &needs) {
        bool self = false;
        QString name;
        return adapter.stage(needs, self, name, 600000);
    }
};

} // namespace

TEST_F(ReportsTest, ThreeComponentStageGivesNodeStatusAndCountsPerType) {
    stageEngine();
    writeScenario({{"components", threeComponents()}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    // A successful stage returns 2, not 0. ASSERT is used because the entries are indexed below.
    ASSERT_EQ(runStage(adapter, needs), 2);
    ASSERT_EQ(needs.size(), 3);
    // Entries read from the combined report name their type "typeofcomponent". In the inventory
    // built from them the same value is called "ComponentType".
    EXPECT_EQ(str(needs[0], "typeofcomponent").toStdString(), "Firmware");

    CSystemInventory inventory;
    EXPECT_EQ(adapter.getInventoryResults(inventory), 0);
    bool ok = false;
    EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), "ReadyToDeploy");
    EXPECT_EQ(num(inventory, "ComponentCount"), 3);
    EXPECT_EQ(num(inventory, "FirmwareComponentCount"), 1);
    // Software and drivers share one counter, so 1 firmware and 2 others make up the total of 3.
    EXPECT_EQ(num(inventory, "SoftwareAndDriverComponentCount"), 2);
    // One component asking for a reboot, here the BIOS, is enough to set the flag for the whole
    // node.
    EXPECT_TRUE(inventory.getBool("RebootRequiredAfterDeploy", ok));
    const HIntentList components = list(inventory, "ComponentInventory");
    ASSERT_EQ(components.size(), 3);
    EXPECT_EQ(str(components[1], "ComponentFileName").toStdString(), "sw-agent_1.4.zip");
    EXPECT_EQ(str(components[1], "ComponentType").toStdString(), "Software");
    EXPECT_EQ(str(components[1], "VersionInBaseline").toStdString(), "1.4");
    // Nothing has been installed in this test root, and the inventory says so with a fixed word
    // instead of an empty version.
    EXPECT_EQ(str(components[1], "InstalledVersion").toStdString(), "NotInstalled");
    EXPECT_EQ(str(components[0], "RebootRequired").toStdString(), "Yes");
}

TEST_F(ReportsTest, ComponentTypesCountIgnoringCaseAndAnOtherTypeInNeither) {
    stageEngine();
    // "FIRMWARE" and "driver" still land in their counters, while "Application" is in neither. The
    // two counters then add up to 2 against a total of 3, so the total cannot be worked out from
    // them.
    writeScenario({{"components", QJsonArray{component("fw-bios_2.1.zip", "BIOS", "2.1", "FIRMWARE"),
                                             component("drv-nic_3.0.zip", "NIC driver", "3.0", "driver"),
                                             component("app-tool_1.0.zip", "Tool", "1.0", "Application")}}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    ASSERT_EQ(runStage(adapter, needs), 2);
    CSystemInventory inventory;
    EXPECT_EQ(adapter.getInventoryResults(inventory), 0);
    EXPECT_EQ(num(inventory, "ComponentCount"), 3);
    EXPECT_EQ(num(inventory, "FirmwareComponentCount"), 1);
    EXPECT_EQ(num(inventory, "SoftwareAndDriverComponentCount"), 1);
    const HIntentList built = list(inventory, "ComponentInventory");
    ASSERT_EQ(built.size(), 3);
    // The unrecognised type is passed on as it was reported.
    EXPECT_EQ(str(built[2], "ComponentType").toStdString(), "Application");
}

TEST_F(ReportsTest, TwoCombinedReportsFailTheStage) {
    stageEngine();
    writeScenario({{"components", threeComponents()}, {"stage", QJsonObject{{"reports", 2}}}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    EXPECT_EQ(runStage(adapter, needs), 5);
    EXPECT_TRUE(logHas("There are multiple reports found, Staging will fail."));
    EXPECT_TRUE(needs.isEmpty());
}

TEST_F(ReportsTest, NoReportOrAnUnreadableOneFailsTheStage) {
    stageEngine();
    writeScenario({{"components", threeComponents()}, {"stage", QJsonObject{{"reports", 0}}}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    EXPECT_EQ(runStage(adapter, needs), 5);
    EXPECT_TRUE(logHas("The combined report xml file does not exists in " + staging.toStdString()));

    // The second half skips the engine and calls the reader directly on a hand-written file.
    bool self = false, nothing = false;
    QString name;
    // The name has to follow the engine's report pattern, otherwise the reader would stop at a
    // missing report and never reach the parser.
    QFile f(staging + "/VRELL_Combined_Report_x.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<report><unclosed>");
    // Closing flushes the text to disk, which has to happen before the adapter opens the file.
    f.close();
    // True stands for failure here, the opposite sense of most bool results.
    EXPECT_TRUE(adapter.readCombinedReport(needs, self, name, nothing, false));
    EXPECT_TRUE(logHas("Error in reading the mapping file " + staging.toStdString()));
}

// Every component is decided on its own: a last component without
// reboot_required no longer drops the whole inventory.
TEST_F(ReportsTest, LastComponentWithoutRebootElementStillBuildsTheInventory) {
    stageEngine();
    QJsonArray components = threeComponents();
    // Null leaves reboot_required out, and the component is appended last because the end of the
    // list is the case under test.
    components.append(component("fw-bmc_5.0.zip", "BMC", "5.0", "Firmware", QJsonValue::Null));
    writeScenario({{"components", components}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    ASSERT_EQ(runStage(adapter, needs), 2);
    CSystemInventory inventory;
    EXPECT_EQ(adapter.getInventoryResults(inventory), 0);
    EXPECT_EQ(num(inventory, "ComponentCount"), 4);
    EXPECT_EQ(num(inventory, "FirmwareComponentCount"), 2);
    const HIntentList built = list(inventory, "ComponentInventory");
    ASSERT_EQ(built.size(), 4);
    // The gap shows up as an empty RebootRequired in this one entry. The entry itself, both
    // firmware counts and the node status are unaffected.
    EXPECT_EQ(str(built[3], "RebootRequired").toStdString(), "");
    bool ok = false;
    EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), "ReadyToDeploy");
}

// Failed dependencies do not fail the stage itself, which still returns 2. They surface in
// getInventoryResults, which returns 80 yet fills in the complete inventory.
TEST_F(ReportsTest, SignatureFailuresAreReportedWithTheWholeInventory) {
    stageEngine();
    writeScenario({{"components", threeComponents()},
                   {"failedDependencies",
                    QJsonArray{QJsonObject{{"filename", "bad_1.zip"},
                                           {"name", "Bad"},
                                           {"version", "1"},
                                           {"reason", CQarnVrellAdapter::signatureFailureReason().toUpper()}},
                               QJsonObject{{"filename", "dep_1.zip"},
                                           {"name", "Dep"},
                                           {"version", "1"},
                                           {"reason", "Requires the agent 2.0"}}}}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    ASSERT_EQ(runStage(adapter, needs), 2);
    EXPECT_TRUE(adapter.hasFailedDependencies());
    CSystemInventory inventory;
    EXPECT_EQ(adapter.getInventoryResults(inventory), 80);
    EXPECT_EQ(num(inventory, "ComponentCount"), 3);
    const HIntentList failed = list(inventory, "FailedDependencyComponents");
    // Every failed dependency is in the general list, and those with the signature reason are
    // listed a second time on their own: two entries here, one there. The reason was written in
    // capitals, so the match ignores case.
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(str(failed[1], "ReasonForFailedDependency").toStdString(), "Requires the agent 2.0");
    const HIntentList signature = list(inventory, "FailedDependencyVerificationFailedComponents");
    ASSERT_EQ(signature.size(), 1);
    EXPECT_EQ(str(signature[0], "ComponentFileName").toStdString(), "bad_1.zip");
}

// The tool's own package is compared with the running version. 5.9.0 is lower and is left out of
// the needs list, while 7.0.0 is higher, stays in, and is also returned as the self-update
// package.
TEST_F(ReportsTest, OlderToolComponentIsDroppedNewerOneIsTheSelfUpdate) {
    stageEngine();
    struct Case {
        const char *version;
        bool kept;
    } cases[] = {{"5.9.0", false}, {"7.0.0", true}};
    for (const Case &c : cases) {
        // Each pass needs an empty staging folder: the report of the pass before would otherwise
        // count as a second one and fail the stage. The engine files go with it, so they are
        // staged again.
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        stageEngine();
        QJsonArray components = threeComponents();
        components.append(component("kavri-pkg.zip", "Integrated Kavri", c.version, "Software"));
        writeScenario({{"components", components}});
        CQarnVrellAdapter adapter(staging, source, &facade, false, true);
        HIntentList needs;
        bool self = false;
        QString name;
        ASSERT_EQ(adapter.stage(needs, self, name, 600000), 2);
        // Three ordinary components plus the tool package make 4. Without it 3 remain, the flag
        // stays false and the name stays empty.
        EXPECT_EQ(needs.size(), c.kept ? 4 : 3) << c.version;
        EXPECT_EQ(self, c.kept) << c.version;
        EXPECT_EQ(name.toStdString(), c.kept ? "kavri-pkg.zip" : "") << c.version;
    }
    EXPECT_TRUE(logHas("Skipping KAVRI component[kavri-pkg.zip] to block rewrite to lower build number"));
}

// A fresh deploy build counts what it lists.
TEST_F(ReportsTest, DeployResultsListAndCountTheDeployedComponents) {
    stageEngine();
    QJsonArray components = threeComponents();
    // toObject() returns a copy, so the changed object has to be assigned back into the array to
    // take effect.
    QJsonObject fw = components[0].toObject();
    fw["deployResult"] = "SuccessRebootRequired";
    components[0] = fw;
    QJsonObject drv = components[2].toObject();
    drv["success"] = false;
    components[2] = drv;
    writeScenario({{"components", components}});

    // Declared outside the block because it outlives the stager: the deploy step needs the staged
    // entries, for one thing to know each component's type.
    CSystemInventory inventory;
    {
        CQarnVrellAdapter stager(staging, source, &facade, false, true);
        HIntentList needs;
        ASSERT_EQ(runStage(stager, needs), 2);
        stager.getInventoryResults(inventory);
    }
    // A separate adapter, as for a later run. Staging is now also its source, since the engine
    // deploys what was staged there.
    CQarnVrellAdapter deployer(staging, staging, &facade, false, true);
    EXPECT_EQ(deployer.install(), 5) << "the engine ends with 255 when a component failed";
    EXPECT_EQ(deployer.updateDeployResults(inventory), 5);
    bool ok = false;
    EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), "GeneralFailure");
    EXPECT_FALSE(inventory.getBool("IsInstallerSuccess", ok));
    // The failed driver is listed and counted like the others: 3 in all, made up of 1 firmware and
    // 2 software or driver entries.
    EXPECT_EQ(num(inventory, "ComponentCount"), 3);
    EXPECT_EQ(num(inventory, "FirmwareComponentCount"), 1);
    EXPECT_EQ(num(inventory, "SoftwareAndDriverComponentCount"), 2);
    const HIntentList built = list(inventory, "ComponentInventory");
    ASSERT_EQ(built.size(), 3);
    EXPECT_EQ(str(built[0], "DeploymentResult").toStdString(), "SuccessRebootRequired");
    EXPECT_EQ(str(built[0], "RebootRequired").toStdString(), "Yes");
    // Going from "NotInstalled" to "2.1" shows that the version from before the deploy is kept
    // beside the new one.
    EXPECT_EQ(str(built[0], "PreviousInstalledVersion").toStdString(), "NotInstalled");
    EXPECT_EQ(str(built[0], "InstalledVersion").toStdString(), "2.1");
    // Each keeps the type it was staged with, which the counts go by.
    EXPECT_EQ(str(built[0], "ComponentType").toStdString(), "Firmware");
    EXPECT_EQ(str(built[1], "ComponentType").toStdString(), "Software");
    EXPECT_EQ(str(built[2], "ComponentType").toStdString(), "Driver");
    // Failed components are named by file name.
    EXPECT_EQ(inventory.getStringList("FailedComponents", ok), QStringList{"drv-nic_3.0.zip"});

    // After the reboot: the verify run still finds the failed driver.
    CQarnVrellAdapter verifier(staging, staging, &facade, false, true);
    HIntentList left;
    // 74 is returned when components are still waiting to be installed, and those are handed back
    // in the list.
    EXPECT_EQ(verifier.verify(left), 74);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(str(left[0], "filename").toStdString(), "drv-nic_3.0.zip");
    // With false as second argument the results come from the verify run just made, so verify()
    // has to be called on this adapter first. The BIOS moves from SuccessRebootRequired to
    // Success.
    EXPECT_EQ(verifier.updateActivationResults(inventory, false), 0);
    EXPECT_EQ(str(list(inventory, "ComponentInventory")[0], "DeploymentResult").toStdString(), "Success");
    EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), "Success");
}

TEST_F(ReportsTest, FleetApplianceDeployMergesIntoTheStagedInventory) {
    stageEngine();
    QJsonArray components = threeComponents();
    writeScenario({{"components", components}});
    // The requestor is matched ignoring letter case.
    facade.set("QARNKAVRI", "OperationRequestor", "ZUV RALLYPACK");
    // The tool's own package, written here in lower case and in the inventory entry below in
    // capitals, so the two must be matched ignoring case.
    facade.set("QARNKAVRI", "KavriCompName", "kavri-own.zip");
    CSystemInventory inventory;
    {
        CQarnVrellAdapter stager(staging, source, &facade, false, true);
        HIntentList needs;
        ASSERT_EQ(runStage(stager, needs), 2);
        stager.getInventoryResults(inventory);
    }
    // Two of the three were installed meanwhile; the tool's own entry stays.
    root.writeFile("/.vrell/installed.json", R"({"fw-bios_2.1.zip":"2.1","sw-agent_1.4.zip":"1.4"})");
    HIntentList entries = list(inventory, "ComponentInventory");
    HSharedPtr own(new CComponentInventory());
    own->setString("ComponentFileName", "KAVRI-OWN.zip");
    own->setString("DeploymentResult", "Success");
    // The list is a separate container, so the extended one is written back into the inventory.
    entries << own;
    inventory.setHIntentList("ComponentInventory", entries, false);

    CQarnVrellAdapter deployer(staging, staging, &facade, false, true);
    EXPECT_EQ(deployer.install(), 2);
    EXPECT_EQ(deployer.updateDeployResults(inventory), 2);
    const HIntentList merged = list(inventory, "ComponentInventory");
    // Three staged entries plus the tool's own one. The deploy merges into this list and does not
    // build a new one.
    ASSERT_EQ(merged.size(), 4);
    // The BIOS was already installed, so the deploy report has no entry for it, and it is marked
    // as not selected. The driver was deployed and gets its result from the report. The tool's
    // entry is not in the report either but keeps its Success.
    EXPECT_EQ(str(merged[0], "DeploymentResult").toStdString(), "ComponentNotSelectedForDeploy");
    EXPECT_EQ(str(merged[2], "DeploymentResult").toStdString(), "Success");
    EXPECT_EQ(str(merged[2], "ComponentType").toStdString(), "Driver");
    EXPECT_EQ(str(merged[3], "DeploymentResult").toStdString(), "Success");
    EXPECT_EQ(num(inventory, "ComponentCount"), 3) << "the stage-time counts are kept";
}

// The return code in the report and the result of updateDeployResults are different scales: 0
// becomes 2, 1 becomes 3 and 3 becomes 4. A missing element is handled like code 2, giving 1 and
// "Unknown". Of these codes just 1 asks for a reboot.
TEST_F(ReportsTest, NodeReturnCodeOfTheInstallDetailsReportGivesResultNodeStatusAndReboot) {
    struct Case {
        const char *code; // element text; nullptr leaves the element out
        int result;
        const char *nodeStatus;
        bool reboot;
    };
    const Case cases[] = {
        {"0", 2, "Success", false},         {"1", 3, "SuccessRebootRequired", true},
        {"2", 1, "Unknown", false},         {"3", 4, "UptoDate", false},
        {"252", 1, "CommandFailed", false}, {"-3", 7, "FailedToRunComponent", false},
        {nullptr, 1, "Unknown", false},
    };
    for (const Case &c : cases) {
        // The pointer is tested before it is joined, as building a std::string from nullptr is
        // undefined.
        const std::string element = c.code ? std::string("<NodeReturnCode>") + c.code + "</NodeReturnCode>" : "";
        root.writeFile("/var/log/vrell/localhost/VRELL_InstallDetails.xml",
                       "<InstallDetails><IsInstallerSuccess>true</IsInstallerSuccess>" + element +
                           "<ComponentCount>0</ComponentCount></InstallDetails>");
        // Adapter and inventory are made anew in each pass, so no status or reboot flag carries
        // over from the code before.
        CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
        CSystemInventory inventory;
        bool ok = false;
        EXPECT_EQ(adapter.updateDeployResults(inventory), c.result) << (c.code ? c.code : "absent");
        EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), c.nodeStatus) << (c.code ? c.code : "absent");
        EXPECT_EQ(inventory.getBool("RebootRequiredAfterDeploy", ok), c.reboot) << (c.code ? c.code : "absent");
        // The report lists no components, which is logged but does not change the result taken
        // from the node's return code.
        EXPECT_TRUE(logHas("ComponentResults section is empty in file " +
                           q("/var/log/vrell/localhost/VRELL_InstallDetails.xml").toStdString()));
    }
}

TEST_F(ReportsTest, StagedComponentsAreComparedIgnoringCaseAndAfterTheExclusions) {
    stageEngine();
    // On disk the name is in capitals, in the inventory in lower case, so an exact comparison
    // would call it missing.
    root.writeFile((staging + "/FW-BIOS_2.1.ZIP").toStdString().substr(root.path().size()), "x");
    auto inventoryOf = [](const QStringList &names) {
        CSystemInventory inventory;
        HIntentList entries;
        for (const QString &name : names) {
            HSharedPtr entry(new CComponentInventory());
            entry->setString("ComponentFileName", name);
            entries << entry;
        }
        // The old member is removed first, so that the inventory ends up with just the given
        // names.
        inventory.removeMember("ComponentInventory");
        inventory.setHIntentList("ComponentInventory", entries, false);
        return inventory;
    };
    CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
    CSystemInventory present = inventoryOf({"fw-bios_2.1.zip", "sw-gone_1.0.zip"});
    // True means at least one component is missing: the BIOS package is found, sw-gone_1.0.zip is
    // not.
    EXPECT_TRUE(adapter.compareComponents(present, {}));
    EXPECT_TRUE(logHas("one or more components are missing in staging directory\n"));
    // The exclusion differs from the inventory in case and still takes sw-gone out. Just the BIOS
    // package is left to look for, so the answer turns to false.
    EXPECT_FALSE(adapter.compareComponents(present, {"SW-GONE_1.0.zip"}));
    EXPECT_TRUE(logHas("all the components are present in staging directory\n"));
    CSystemInventory empty;
    // An inventory without a component list also answers true, but with a message of its own.
    EXPECT_TRUE(adapter.compareComponents(empty, {}));
    EXPECT_TRUE(logHas("Failed to read ComponentInventory from systeminventory"));
}

TEST_F(ReportsTest, DirectActivationChangesOnlyRebootPendingComponents) {
    struct Case {
        QStringList results;
        int expected;
    };
    // 0 means that at least one pending component was changed, 1 that there was none. In the first
    // row "SuccessRebootRequired" becomes "Success", "Failed" stays, and 0 is returned. In the
    // third nothing is pending, so it is 1. The longer text in the second row counts as pending
    // too.
    const Case cases[] = {
        {{"SuccessRebootRequired", "Failed"}, 0},
        {{"Success, reboot required to activate new version"}, 0},
        {{"Success", "Failed"}, 1},
        {{}, 1},
    };
    for (const Case &c : cases) {
        CSystemInventory inventory;
        // Starts as pending so that the change to "Success" can be seen. It happens in all four
        // cases, even when 1 is returned.
        inventory.setString("NodeStatus", "SuccessRebootRequired");
        HIntentList entries;
        for (const QString &result : c.results) {
            HSharedPtr entry(new CComponentInventory());
            entry->setString("ComponentFileName", "c.zip");
            entry->setString("DeploymentResult", result);
            entries << entry;
        }
        inventory.removeMember("ComponentInventory");
        inventory.setHIntentList("ComponentInventory", entries, false);
        CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
        const std::string label = c.results.join('|').toStdString();
        EXPECT_EQ(adapter.updateActivationResults(inventory, true), c.expected) << label;
        bool ok = false;
        EXPECT_EQ(inventory.getString("NodeStatus", ok).toStdString(), "Success") << label;
        const HIntentList after = list(inventory, "ComponentInventory");
        // The size is asserted before indexing, and it also shows that no entry was added or
        // dropped.
        ASSERT_EQ(after.size(), c.results.size()) << label;
        if (!after.isEmpty()) {
            EXPECT_EQ(str(after[0], "DeploymentResult").toStdString(), "Success") << label;
            if (after.size() > 1) {
                EXPECT_EQ(str(after[1], "DeploymentResult").toStdString(), "Failed") << label;
            }
        }
    }
}

// Reports are found by name pattern, so one from an earlier run could be mistaken for the new
// result or counted as a second one. The folder, the csv and the xml each match that pattern.
TEST_F(ReportsTest, VerifyRemovesOldCombinedReportsBeforeItsRun) {
    stageEngine();
    writeScenario({{"components", QJsonArray()}, {"verify", QJsonObject{{"reports", 1}}}});
    // The inner folder makes the directory non-empty, so a plain rmdir would not get rid of it.
    QDir().mkpath(staging + "/VRELL_Combined_Report_folder/inner");
    root.writeFile((staging + "/VRELL_Combined_Report_old.csv").toStdString().substr(root.path().size()), "x");
    root.writeFile((staging + "/VRELL_Combined_Report_old.xml").toStdString().substr(root.path().size()), "<a/>");
    CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
    HIntentList left;
    // The new report lists nothing to install, which for a verify run is success, returned as 0.
    EXPECT_EQ(adapter.verify(left), 0);
    EXPECT_FALSE(QDir(staging + "/VRELL_Combined_Report_folder").exists());
    EXPECT_FALSE(QFile::exists(staging + "/VRELL_Combined_Report_old.csv"));
    EXPECT_TRUE(logHas("combinedreport folder is removed"));
    EXPECT_TRUE(logHas("needs to install components is empty in the combined report"));
}

TEST_F(ReportsTest, WatcherForwardsEachStatusChangeWhileTheEngineRewritesItsFile) {
    stageEngine();
    const QString p = "QarnVrell.1.0.";
    // Each step is one state of the status file. Steps 1 and 2 change the node status, step 3 just
    // the baseline, step 4 the node status and its arguments, step 5 the baseline again. In step 6
    // there are two nodes and the changed node status is not forwarded. Step 7 changes the
    // baseline once more.
    QJsonArray steps{
        QJsonObject{{"node", p + "DeploymentStarted"}},
        QJsonObject{{"node", p + "ComponentDeploymentInProgress"}, {"args", "a.zip,1"}},
        QJsonObject{
            {"node", p + "ComponentDeploymentInProgress"}, {"args", "a.zip,1"}, {"baseline", p + "BaselineStarted"}},
        QJsonObject{{"node", p + "DeploymentCompleted"}, {"args", "a.zip,2"}, {"baseline", p + "BaselineStarted"}},
        QJsonObject{{"node", p + "DeploymentCompleted"}, {"args", "a.zip,2"}, {"baseline", p + "BaselineDone"}},
        QJsonObject{{"nodes", 2}, {"node", p + "Other"}, {"baseline", p + "BaselineDone"}},
        QJsonObject{{"nodes", 2}, {"node", p + "Other"}, {"baseline", p + "BaselineFinished"}},
    };
    // The pause between rewrites gives the watcher time to read each state. A state replaced too
    // soon could be missed, and the expected list would then come up short.
    writeScenario({{"deploy", QJsonObject{{"steps", steps}, {"stepDelayMs", 700}}}});
    CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
    EXPECT_EQ(adapter.install(), 2);
    // Entries have the form id|arguments|flag, where the flag is 1 for the component progress
    // messages. Seven steps give six entries, as step 6 adds none. Step 4 says
    // DeploymentCompleted, but with its new arguments it is forwarded as
    // ComponentDeploymentInProgress|a.zip,2|1.
    const std::vector<std::string> expected{
        (p + "DeploymentStarted||0").toStdString(), (p + "ComponentDeploymentInProgress|a.zip,1|1").toStdString(),
        (p + "BaselineStarted||0").toStdString(),   (p + "ComponentDeploymentInProgress|a.zip,2|1").toStdString(),
        (p + "BaselineDone||0").toStdString(),      (p + "BaselineFinished||0").toStdString(),
    };
    // Whole lists are compared, so a repeated, missing or reordered message fails the test.
    EXPECT_EQ(facade.forwardedIds(), expected);
    EXPECT_TRUE(logHas("Stopped File Watcher"));
}

TEST_F(ReportsTest, WatcherIgnoresAnExecutionDetailsFileFromBeforeTheRun) {
    stageEngine();
    const std::string old = root.writeFile(
        "/var/log/vrell/VRELL_Execution_Details_earlier.xml",
        "<d><noderesults><node><name>localhost</name><status_code>Old.Status</status_code></node></noderesults></d>");
    // Newest of all, so it stays the latest file throughout the run.
    const time_t later = QDateTime::currentDateTime().addSecs(3600).toSecsSinceEpoch();
    utimbuf times{later, later};
    // Asserted, because without the later timestamp the old file would not be the latest one and
    // the test would prove nothing.
    ASSERT_EQ(::utime(old.c_str(), &times), 0);
    writeScenario(
        {{"deploy", QJsonObject{{"steps", QJsonArray{QJsonObject{{"node", "New.Status"}}}}, {"stepDelayMs", 500}}}});
    CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
    EXPECT_EQ(adapter.install(), 2);
    // Empty means that neither Old.Status from the earlier file nor New.Status from the run's own
    // file was forwarded.
    EXPECT_TRUE(facade.forwardedIds().empty());
}

TEST_F(ReportsTest, OldGenerationEngineHasItsOwnNamesRootAndReports) {
    // False stages the old engine, which has to go with the last argument false on the adapters
    // below.
    stageEngine(false);
    writeScenario({{"components", threeComponents()}});
    CQarnVrellAdapter stager(staging, source, &facade, false, false);
    ASSERT_EQ(stager.getVrellVersion(), 0);
    HIntentList needs;
    ASSERT_EQ(runStage(stager, needs), 2);
    EXPECT_EQ(needs.size(), 3);
    const QJsonObject run = lastRun();
    EXPECT_EQ(run["program"].toString().toStdString(), "qarnvrell_bin_x64");
    EXPECT_EQ(run["env"].toObject()["QARNVRELL_ROOT"].toString(), source);
    // The variable of the new generation must be absent, not just empty.
    EXPECT_FALSE(run["env"].toObject().contains("VRELL_ROOT"));
    EXPECT_EQ(run["lines"].toArray().first().toString().toStdString(), "SILENT=YES");
    EXPECT_EQ(QDir(staging).entryList(QStringList() << "QARNVRELL_Combined_Report*.xml", QDir::Files).size(), 1);

    CQarnVrellAdapter deployer(staging, staging, &facade, false, false);
    EXPECT_EQ(deployer.install(), 2);
    // The old engine reports below /var/qarn, so the report and the adapter's generation flag have
    // to match for the results to be found.
    EXPECT_TRUE(root.exists("/var/qarn/log/localhost/QARNVRELL_InstallDetails.xml"));
    CSystemInventory inventory;
    EXPECT_EQ(deployer.updateDeployResults(inventory), 2);
    EXPECT_EQ(num(inventory, "ComponentCount"), 3);
    // A new-generation adapter does not read the old engine's report.
    CQarnVrellAdapter other(staging, staging, &facade, false, true);
    // The result is 1 although a good report from the old engine exists, as this adapter looks in
    // the new engine's folder alone.
    EXPECT_EQ(other.updateDeployResults(inventory), 1);
    EXPECT_TRUE(logHas("The " + q("/var/log/vrell/localhost/VRELL_InstallDetails.xml").toStdString() +
                       " file does not exists.\n"));
}

TEST_F(ReportsTest, VerifyDoesNotCountALoneSataDriverPackage) {
    stageEngine();
    // The test relies on the SATA driver being at index 3 of driverPackages(), so a change to that
    // list's order has to be followed here.
    const QString driver = CQarnVrellAdapter::driverPackages().at(3);
    writeScenario({{"components", QJsonArray{component(driver, "SATA driver", "2.0", "Driver")}}});
    CQarnVrellAdapter alone(staging, staging, &facade, false, true);
    HIntentList left;
    // The driver is still handed back in the list, but on its own it does not count as something
    // left to install. The return value and the size of the list can therefore disagree.
    EXPECT_EQ(alone.verify(left), 0);
    EXPECT_EQ(left.size(), 1);
    EXPECT_TRUE(logHas("SATA drivers are present "));

    writeScenario({{"components", QJsonArray{component(driver, "SATA driver", "2.0", "Driver"),
                                             component("fw-bios_2.1.zip", "BIOS", "2.1", "Firmware")}}});
    CQarnVrellAdapter both(staging, staging, &facade, false, true);
    EXPECT_EQ(both.verify(left), 74);
    // With firmware also waiting the result is 74, yet the pending names still leave the SATA
    // driver out.
    EXPECT_EQ(both.getPendingInstallNames(), QStringList{"fw-bios_2.1.zip"});
}
