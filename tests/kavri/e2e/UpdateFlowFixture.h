#pragma once
// The fixture of the end-to-end baseline updates: the installed program with
// the real verification tools, the stand-in controller with the tool
// registered, a signed baseline ISO served over its virtual media and the
// engine stand-in's scenario.
#include "FlowSupport.h"
#include "../staging/SigningFixture.h"
#include "KavriInstall.h"
#include "KavriLog.h"
#include "PageMember.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "ZuvSimFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cctype>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2eflow {

using stagingtest::q;
using stagingtest::sh;

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The tool's own default staging folder.
inline const std::string kStaging = "/opt/kavri/tmp/stagingdirectory";
inline const std::string kUrl = "https://repo.example/baselines/trova.iso";

class UpdateFlow : public e2eflow::InstalledTool {
protected:
    void SetUp() override {
        InstalledTool::SetUp();
        root.mkdirs("/opt/kavri/config");
        // The commands run in a folder of the root: the deploy writes its
        // report into "logs" there.
        root.mkdirs("/work");
        root.writeFile("/.hostbin/esxcli/state.boottime",
                       std::to_string(QDateTime::currentDateTime().addSecs(-7200).toSecsSinceEpoch()));
        verificationTools();
        sim = e2eflow::registeredController(program, root);
    }
    // Real rpm (its database under the root), gpg and openssl; the signing
    // fixtures; the trust anchors in the tool's resource folder.
    void verificationTools() {
        root.writeFile("/home/tester/.rpmmacros", "%_dbpath " + root.at("/var/lib/rpm") + "\n");
        root.mkdirs("/var/lib/rpm");
        fx = root.at("/fx");
        ASSERT_TRUE(stagingtest::copySigningFixtures(fx));
        std::ifstream ids(fx + "/keys/ids");
        std::string trustedId, trustedRelease;
        ids >> trustedId >> trustedRelease;
        ASSERT_EQ(trustedId.size(), 8u);
        std::string upper = trustedId;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string res = root.at("/opt/kavri/resources");
        root.mkdirs("/opt/kavri/resources");
        root.writeFile("/opt/kavri/resources/KnownSigningKeys.conf", trustedId + " " + trustedRelease + "\n");
        ASSERT_EQ(sh("cp " + q(fx + "/keys/trusted.pub") + " " + q(res + "/" + upper + ".pub")), 0);
        ASSERT_EQ(sh("cp " + q(fx + "/engine/cert.pem") + " " + q(res + "/NEWZUV5.pem")), 0);
        ASSERT_EQ(sh("cp " + q(fx + "/engine/cert.pem") + " " + q(res + "/ZUV5.rsa")), 0);
        root.writeFile("/opt/kavri/.GPGimportkeys", "");
        // The fake host commands, but the real rpm.
        root.mkdirs("/e2ebin");
        for (const auto &name : testsupport::filesIn(testsupport::hostbinDir())) {
            if (name == "rpm")
                continue;
            ASSERT_EQ(::symlink((testsupport::hostbinDir() + "/" + name).c_str(), root.at("/e2ebin/" + name).c_str()),
                      0);
        }
    }
    // Starts the service, lets its first pass run and stops it.
    void runServiceOnce() {
        ASSERT_TRUE(testsupport::runFirstServicePoll(root, program)) << testsupport::kavriLogs(root, "kavriservice");
    }
    // The baseline ISO: engine stand-in with its files and signed hash, one
    // signed package; served as the image of the URL.
    void baselineIso() {
        baselineIsoOf("2026.12.0", {"good.rpm"}, kUrl, "/images/trova.iso");
        root.writeFile("/.vrell/scenario.json",
                       std::string("{\"keyEncryptionKey\":\"") + kWrapKey +
                           "\",\"version\":\"Vrell 8.2.0\",\"components\":[{\"filename\":\"good.rpm\",\"name\":"
                           "\"Good "
                           "package\",\"version\":\"1.0\",\"type\":\"Software\",\"reboot\":\"Yes\",\"success\":true,"
                           "\"deployResult\":\"SuccessRebootRequired\"}]}");
    }
    // A baseline ISO of that version holding the signed package under each
    // of the names and the `extra` files (path below "packages/", content),
    // served as the image of `url`; the engine's scenario is the caller's.
    void baselineIsoOf(const std::string &version, const std::vector<std::string> &packages, const std::string &url,
                       const std::string &image, const std::vector<std::pair<std::string, std::string>> &extra = {}) {
        const std::string tree = "/images/tree-" + version;
        const std::string p = tree + "/packages/";
        const std::string bundle = root.at(p);
        root.writeFile(p + "bp001.xml", "<bundle><version value=\"" + version + "\"/></bundle>\n");
        root.writeFile(p + "vrell940_b1.txt", "build\n");
        root.writeFile(p + "gatherlogs.sh", "#!/bin/sh\nexit 0\n", 0755);
        for (const char *f :
             {"velora", "vrell_service_x64", "vrell_drop_table_x64", "libvelora64.so", "vrell_migration_x64"})
            root.writeFile(p + "x64/" + f, std::string("engine ") + f + "\n", 0755);
        ASSERT_TRUE(testsupport::copyFile(testsupport::binDir() + "/vrellsim", bundle + "x64/vrell_bin_x64", 0755));
        for (const char *f : {"zuvrest", "zuvrest_vosk.so", "redfish.conf"})
            root.writeFile(p + "x64/rest/" + f, std::string("rest ") + f + "\n", 0755);
        root.writeFile(p + "x64/voskdriver/driver.ko", "driver\n");
        root.writeFile(p + "zapi_en.qm", "qm\n");
        for (const std::string &name : packages)
            ASSERT_TRUE(testsupport::copyFile(fx + "/rpms/good.rpm", bundle + name, 0644));
        ASSERT_TRUE(stagingtest::signEngineTree(bundle, fx + "/engine/key.pem"));
        for (const auto &e : extra)
            root.writeFile(p + e.first, e.second);
        const std::string iso = root.at(image);
        ASSERT_EQ(sh("xorriso -as mkisofs -quiet -R -o " + q(iso) + " " + q(root.at(tree)) + " >/dev/null 2>&1"), 0);
        sim->command("redfish.svc.vmimage " + url + " " + iso);
    }
    // The tool and settings pages of an on-demand request for the baseline.
    // The staging folder is named inside the root, or with `hostNamed` as
    // the host names it.
    void requestPages(const std::string &status = "Pending", const std::string &message = "None",
                      const std::string &mode = "onDemand", const std::string &url = kUrl, bool hostNamed = false) {
        root.mkdirs(kStaging);
        root.writeFile(kStaging + "/.kavri_staging", "");
        std::string tool = root.readFile("/opt/kavri/data/KAVRI_Zel10.json");
        replaceOnce(tool, "\"/tmp/stagingdirectory\"", "\"" + (hostNamed ? kStaging : root.at(kStaging)) + "\"");
        replaceOnce(tool, "\"Mode\": \"autostage\"", "\"Mode\": \"" + mode + "\"");
        tool.insert(tool.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + testsupport::flatJson(tool));
        std::string settings = root.readFile("/opt/kavri/data/KavriSettings.json");
        replaceOnce(settings, "\"RequestStatus\": \"Idle\"", "\"RequestStatus\": \"" + status + "\"");
        replaceOnce(settings, "\"MessageID\": \"None\"", "\"MessageID\": \"" + message + "\"");
        replaceOnce(settings, "\"UriBaseline\": \"None\"", "\"UriBaseline\": \"" + url + "\"");
        replaceOnce(settings, "\"StageRetryCount\": 2", "\"StageRetryCount\": 0");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + testsupport::flatJson(settings));
    }
    // An update request of the appliance in state `state`: the requestor
    // becomes "Orvanta" and the request state is taken over.
    void applianceRequest(const std::string &state) {
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/ "
                     "{\"InstallState\":{\"State\":\"" +
                     state +
                     "\",\"MessageID\":\"\"},\"EnableZuvQueuedUpdates\":true,\"BaselineUri\":\"None\","
                     "\"InstallType\":\"FirmwareAndSoftware\",\"ApplianceUri\":\"\"}");
    }
    // The engine stand-in hangs at the end of its run of `operation`
    // ("stage", "deploy") until it is killed.
    void engineHangsIn(const std::string &operation) {
        std::string scenario = root.readFile("/.vrell/scenario.json");
        scenario.insert(scenario.find('{') + 1, "\"" + operation + "\":{\"hang\":true},");
        root.writeFile("/.vrell/scenario.json", scenario);
    }
    // The controller's task queue holds a finished entry, but its expanded
    // view does not come back whole: the mode cannot be determined, so the
    // tool runs the update itself.
    void undeterminedQueue() {
        sim->command("redfish.tq.add 1 {\"State\":\"Completed\"}");
        sim->command("redfish.tq.expand cut");
    }
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &input = "") {
        testsupport::RunOptions o;
        o.input = input;
        o.cwd = root.at("/work");
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        o.env["HOME"] = root.at("/home/tester");
        o.env["PATH"] = root.at("/e2ebin") + ":/usr/sbin:/usr/bin:/sbin:/bin";
        o.timeoutMs = 240000;
        return testsupport::runProgram(program, args, o);
    }
    std::string logs() const { return testsupport::kavriLogs(root, "kavri"); }
    std::string page(const std::string &name) {
        const auto lines = sim->command("redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/" + name);
        return lines.empty() ? std::string() : lines.front();
    }
    std::string messageId() { return kavritest::pageMember(page("settings/"), "MessageID"); }
    std::string requestStatus() { return kavritest::pageMember(page("settings/"), "RequestStatus"); }

    std::string fx;
};

} // namespace e2eflow
