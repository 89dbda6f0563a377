// Every key that SET and the settings import take, through the real kavri
// program against the stand-in controller: the value lands in the
// controller's page and in the local store, the export writes it, and an
// import of that export brings it back after it was changed.
#include "FlowSupport.h"
#include "KeptStateSupport.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2eflow::exportedValue;
using e2eflow::memberAt;

struct Key {
    std::string key;      // command-line and file key
    std::string value;    // first value
    std::string other;    // the value it is changed to before the import
    bool tool;            // tool record (else settings record)
    std::string member;   // dotted member path in page and record
    std::string stored;   // JSON of the first value
    std::string exported; // the export's value line of the first value; "absent": not exported
};

class KeptSettings : public e2eflow::InstalledTool {
protected:
    void SetUp() override {
        InstalledTool::SetUp();
        sim = e2eflow::registeredController(program, root);
        // An on-demand tool: no mode change starts or stops the service.
        const std::string tool =
            testsupport::withMember(e2eflow::pageBody(*sim, e2eflow::kToolPage), "Mode", "\"ondemand\"");
        sim->command(std::string("redfish.svc.page ") + e2eflow::kToolPage + " " + tool);
    }
    testsupport::RunResult run(const std::vector<std::string> &args) {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        return testsupport::runKavri(program, args, o);
    }
    std::string logs() const { return testsupport::kavriLogs(root, "kavri"); }
    // The member's JSON in the controller page and in the local record.
    void expectKept(const Key &k, const std::string &json, const std::string &when) {
        const std::string page = e2eflow::pageBody(*sim, k.tool ? e2eflow::kToolPage : e2eflow::kSettingsPage);
        const std::string record = e2eflow::storedRecord(root, k.tool ? "CKavriData" : "CKavriSettingsData");
        EXPECT_EQ(memberAt(page, k.member), json) << when << ": " << k.key << " on the controller\n" << page;
        EXPECT_EQ(memberAt(record, k.member), json) << when << ": " << k.key << " in the local store\n" << record;
    }
    // Imports a settings file of the keys with the chosen values.
    void importValues(const std::vector<Key> &keys, std::string Key::*value, const std::string &file) {
        std::string text;
        for (const Key &k : keys)
            text += "[<" + k.key + ">]\n" + k.*value + "\n";
        root.writeFile(file, text);
        const auto imported = run({"/importconfig", root.at(file)});
        ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err << logs();
    }
    // Sets the keys, exports, changes them, imports the export; the values
    // are kept at every step.
    void setExportChangeImport(const std::vector<Key> &keys, bool byCommandLine) {
        const std::string file = root.at("/exports/kept.dat");
        if (byCommandLine) {
            std::vector<std::string> args{"-set"};
            for (const Key &k : keys)
                args.push_back(k.key + "=" + k.value);
            const auto set = run(args);
            ASSERT_EQ(set.exitCode, 0) << set.out << set.err << logs();
        } else {
            ASSERT_NO_FATAL_FAILURE(importValues(keys, &Key::value, "/imports/first.dat"));
        }
        for (const Key &k : keys)
            expectKept(k, k.stored, "set");

        const auto exported = run({"/exportconfig", file});
        ASSERT_EQ(exported.exitCode, 0) << exported.out << exported.err;
        const std::string first = root.readFile("/exports/kept.dat");
        for (const Key &k : keys)
            EXPECT_EQ(exportedValue(first, k.key), k.exported) << k.key << "\n" << first;

        ASSERT_NO_FATAL_FAILURE(importValues(keys, &Key::other, "/imports/changes.dat"));

        const auto restored = run({"/importconfig", file});
        ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.err << logs();
        for (const Key &k : keys)
            if (k.exported != "absent")
                expectKept(k, k.stored, "imported");
        const auto again = run({"/exportconfig", root.at("/exports/again.dat")});
        ASSERT_EQ(again.exitCode, 0) << again.out;
        EXPECT_EQ(root.readFile("/exports/again.dat"), first);
    }
};

TEST_F(KeptSettings, EverySettableKeySurvivesSetExportAndImport) {
    const std::string staging = root.at("/opt/kavri/tmp/kept-staging");
    const std::string otherStaging = root.at("/opt/kavri/tmp/other-staging");
    const std::vector<Key> keys = {
        {"POLLINGINTERVALINMINUTES", "30", "45", true, "PollingIntervalInMinutes", "30", "30"},
        {"MODE", "ondemand", "ondemand", true, "Mode", "\"ondemand\"", "ondemand"},
        {"STAGINGDIRECTORY", staging, otherStaging, true, "StagingDirectory", "\"" + staging + "\"", staging},
        {"FORCE", "DOWNGRADE,REWRITE", "None", false, "InstallationOptions.Downgrade", "true", "REWRITE,DOWNGRADE"},
        {"IGNOREWARNINGS", "true", "false", false, "IgnoreWarnings", "true", "true"},
        {"OPTIONALCOMPONENTS", "SNMP,WBEM", "None", false, "OptionalComponents.WBEM", "true", "SNMP,WBEM"},
        {"ACTION", "Always", "Never", false, "RebootOptions.Action", "\"Always\"", "Always"},
        {"REBOOTMESSAGE", "Kept-for-good", "Other", false, "RebootOptions.RebootMessage", "\"Kept-for-good\"",
         "Kept-for-good"},
        {"REBOOTDELAY", "300", "120", false, "RebootOptions.DelaySeconds", "300", "300"},
        {"SAVELOGS", "false", "true", false, "SaveLogs", "false", "false"},
        {"STAGERETRYCOUNT", "5", "1", false, "StageRetryCount", "5", "5"},
        {"TPMBYPASSFLAG", "false", "true", false, "TpmByPassFlag", "false", "false"},
        {"REBOOTALLOWED", "true", "false", false, "RebootAllowed", "true", "true"},
        {"ENABLEZUVQUEUEDUPDATES", "false", "true", false, "EnableZuvQueuedUpdates", "false", "false"},
        // Written in the export's self-update block only.
        {"BASELINEURI", "https://repo.example/kept.iso", "https://repo.example/other.iso", false, "UriBaseline",
         "\"https://repo.example/kept.iso\"", "absent"},
        {"INSTALLSTAGEOCCURREDMODE", "StagedInOnDemandMode", "None", false, "InstallOrStageOccurredViaMode",
         "\"StagedInOnDemandMode\"", "absent"},
    };
    setExportChangeImport(keys, true);
    // The second member of each option set is kept with the first.
    const std::string record = e2eflow::storedRecord(root, "CKavriSettingsData");
    EXPECT_EQ(memberAt(record, "InstallationOptions.Rewrite"), "true") << record;
    EXPECT_EQ(memberAt(record, "OptionalComponents.SNMP"), "true") << record;
}

// The keys of the export's self-update block, which only the import sets.
TEST_F(KeptSettings, EveryInternalKeySurvivesImportAndExport) {
    const std::vector<Key> keys = {
        {"ISSELFUPDATE", "true", "true", true, "IsSelfUpdate", "true", "true"},
        {"KAVRICOMPNAME", "qarnkavri-9.9.vib", "qarnkavri-1.0.vib", true, "KavriCompName", "\"qarnkavri-9.9.vib\"",
         "qarnkavri-9.9.vib"},
        {"SELFUPDATESTATUS", "InProgress", "Pending", true, "SelfUpdateStatus", "\"InProgress\"", "InProgress"},
        {"OPERATIONREQUESTOR", "Zuv Rallypack", "OS Administrator", true, "OperationRequestor", "\"Zuv Rallypack\"",
         "Zuv Rallypack"},
        {"QARNVRELLPID", "4194000", "17", true, "QARNVRELLPID", "4194000", "4194000"},
        {"REQUESTSTATUS", "Staged", "Pending", false, "RequestStatus", "\"Staged\"", "Staged"},
        {"BASELINEVERSION", "2026.12.0", "2025.01.0", false, "UriBaselineVersion", "\"2026.12.0\"", "2026.12.0"},
        {"BASELINEURI", "https://repo.example/kept.iso", "https://repo.example/other.iso", false, "UriBaseline",
         "\"https://repo.example/kept.iso\"", "https://repo.example/kept.iso"},
        // (A deployed mode would turn an imported on-demand mode into an
        // automatic one during a self-update.)
        {"INSTALLSTAGEOCCURREDMODE", "StagedInOnDemandMode", "StagedInAutoMode", false, "InstallOrStageOccurredViaMode",
         "\"StagedInOnDemandMode\"", "StagedInOnDemandMode"},
        {"VERIFY", "noVerify", "autoVerify", true, "Verify", "\"noVerify\"", "noVerify"},
        {"UPDATESUBOPERATIONALLOWED", "Deploy", "Stage", false, "UpdateSubOperationAllowed", "\"Deploy\"", "Deploy"},
        {"DIRECTDEPLOY", "true", "false", false, "DirectDeploy", "true", "true"},
    };
    setExportChangeImport(keys, false);
}

} // namespace
