// The configuration, credential and small commands of the real kavri
// program, installed in a temporary root, against the stand-in controller.
#include "RunProgram.h"
#include "KavriInstall.h"
#include "PageMember.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Every regular file below `dir`, with its path.
void allFiles(const std::string &dir, std::vector<std::string> &out) {
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            allFiles(path, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(path);
    }
    ::closedir(d);
}

void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class KavriCommands : public ::testing::Test {
protected:
    void SetUp() override {
        program = testsupport::installKavri(root);
        staging = root.at("/opt/kavri/tmp/stagingdirectory");
    }
    void TearDown() override { sim.reset(); }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "1000"};
    // The stand-in with the tool's provider pages in place: the tool page
    // with `toolEdits` applied and the settings page with `settingsEdits`.
    void startSim(const std::vector<std::pair<std::string, std::string>> &toolEdits = {},
                  const std::vector<std::pair<std::string, std::string>> &settingsEdits = {}) {
        sim = std::make_unique<testsupport::ZuvSim>(root);
        root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
        sim->command("model gen=6 sec=3");
        writeToolPage(toolEdits);
        writeSettingsPage(settingsEdits);
    }
    // The same records in the local store, which the plain commands read:
    // the database goes, the mirror files are read again.
    void writeLocalStore(const std::vector<std::pair<std::string, std::string>> &toolEdits,
                         const std::vector<std::pair<std::string, std::string>> &settingsEdits) {
        root.mkdirs("/opt/kavri/vital");
        ::unlink(root.at("/opt/kavri/vital/kavri.pdb").c_str());
        std::string tool = toolPageText(toolEdits), settings = settingsPageText(settingsEdits);
        tool.insert(tool.find('{') + 1, "\"etag\":\"\",\"isWriteSynced\":true,");
        settings.insert(settings.find('{') + 1, "\"etag\":\"\",\"isWriteSynced\":true,");
        root.writeFile("/opt/kavri/vital/CKavriData.json", tool);
        root.writeFile("/opt/kavri/vital/CKavriSettingsData.json", settings);
    }
    std::string toolPageText(const std::vector<std::pair<std::string, std::string>> &edits) {
        std::string page = root.readFile("/opt/kavri/data/KAVRI_Zel10.json");
        replaceAll(page, "\"/tmp/stagingdirectory\"", "\"" + staging + "\"");
        for (const auto &e : edits) {
            EXPECT_TRUE(contains(page, e.first)) << e.first;
            replaceAll(page, e.first, e.second);
        }
        replaceAll(page, "\n", " ");
        return page;
    }
    std::string settingsPageText(const std::vector<std::pair<std::string, std::string>> &edits) {
        std::string page = root.readFile("/opt/kavri/data/KavriSettings.json");
        for (const auto &e : edits) {
            EXPECT_TRUE(contains(page, e.first)) << e.first;
            replaceAll(page, e.first, e.second);
        }
        replaceAll(page, "\n", " ");
        return page;
    }
    // Tool and settings records, in the controller's pages and the local store.
    void setRecords(const std::vector<std::pair<std::string, std::string>> &toolEdits,
                    const std::vector<std::pair<std::string, std::string>> &settingsEdits) {
        writeToolPage(toolEdits);
        writeSettingsPage(settingsEdits);
        writeLocalStore(toolEdits, settingsEdits);
    }
    void writeToolPage(const std::vector<std::pair<std::string, std::string>> &edits) {
        std::string page = root.readFile("/opt/kavri/data/KAVRI_Zel10.json");
        replaceAll(page, "\"/tmp/stagingdirectory\"", "\"" + staging + "\"");
        for (const auto &e : edits) {
            ASSERT_TRUE(contains(page, e.first)) << e.first;
            replaceAll(page, e.first, e.second);
        }
        page.insert(page.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
        replaceAll(page, "\n", " ");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + page);
    }
    void writeSettingsPage(const std::vector<std::pair<std::string, std::string>> &edits) {
        std::string page = root.readFile("/opt/kavri/data/KavriSettings.json");
        for (const auto &e : edits) {
            ASSERT_TRUE(contains(page, e.first)) << e.first;
            replaceAll(page, e.first, e.second);
        }
        replaceAll(page, "\n", " ");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + page);
    }
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &input = "") {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "1000";
        o.input = input;
        return testsupport::runKavri(program, args, o);
    }
    // No secret, in any case, in `output` nor in any file of the test root
    // (the stand-in's own keys aside).
    void expectNoSecret(const std::string &output, const std::vector<std::string> &secrets) const {
        const auto upper = [](std::string text) {
            for (char &c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text;
        };
        std::vector<std::string> files;
        allFiles(root.at("/"), files);
        std::vector<std::pair<std::string, std::string>> texts = {{"the output", upper(output)}};
        for (const auto &f : files)
            if (!contains(f, "/zuvsim/pki/"))
                texts.emplace_back(f, upper(testsupport::slurp(f)));
        for (const auto &t : texts)
            for (const auto &secret : secrets)
                EXPECT_FALSE(contains(t.second, upper(secret))) << secret << " in " << t.first;
    }
    // The body of a page of the tool's namespace ("" the tool page, "settings/").
    std::string page(const std::string &tail) {
        std::string body;
        for (const auto &l : sim->command("redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/" + tail))
            body += l;
        return body;
    }
    std::string logs() const {
        std::string all;
        for (int n = 1; n < 10; ++n) {
            const std::string f = "/opt/kavri/tmp/kavri_" + std::to_string(n) + ".log";
            if (root.exists(f))
                all += root.readFile(f);
        }
        return all;
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string program;
    std::string staging;
};

TEST_F(KavriCommands, IsSelfUpdateAnswersAndFails) {
    startSim();
    auto r = run({"/isselfupdate"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "no\n") << logs();
    writeToolPage({{"\"IsSelfUpdate\": false", "\"IsSelfUpdate\": true"}});
    r = run({"/isselfupdate"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "yes\n");
}

TEST_F(KavriCommands, HelpPrintsTheNoticeAndTheFileVerbatim) {
    startSim();
    const std::string help = root.readFile("/opt/kavri/data/OnDemandHelp.txt");
    ASSERT_TRUE(contains(help, "  /status   "));
    auto r = run({"/help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Kavri on-demand commands and their parameters:\n" + help + "\n");
    ::unlink(root.at("/opt/kavri/data/OnDemandHelp.txt").c_str());
    r = run({"/help"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Kavri on-demand commands and their parameters:\nFailed to read the ../data/OnDemandHelp.txt content\n");
}

TEST_F(KavriCommands, StateGatesRefuseWithTheirTexts) {
    const struct {
        std::string command, state;
        std::string refusal; // empty: allowed
    } cases[] = {
        {"/clearzuvcreds", "installing",
         "Current deploy status is installing. Zuv credentials cannot be cleared in "
         "this state\n"},
        {"/clearzuvcreds", "Staging",
         "Current deploy status is Staging. Zuv credentials cannot be cleared in this "
         "state\n"},
        {"/clearzuvcreds", "InstalledPendingReboot", ""},
        {"/clearcertificate", "Activating",
         "Current deploy status is Activating. Zuv certificates cannot be cleared "
         "in this state\n"},
        {"/clearcertificate", "Staged", ""},
        {"/clearstaging", "Staged",
         "Current deploy status is Staged. Staging directory cannot be cleared in this "
         "state\n"},
        {"/clearstaging", "InstalledPendingReboot",
         "Current deploy status is InstalledPendingReboot. Staging "
         "directory cannot be cleared in this state\n"},
        {"/clearstaging", "Idle", ""},
    };
    startSim();
    for (const auto &c : cases) {
        setRecords({}, {{"\"RequestStatus\": \"Idle\"", "\"RequestStatus\": \"" + c.state + "\""}});
        const auto r = run({c.command});
        if (c.refusal.empty()) {
            EXPECT_FALSE(contains(r.out, "Current deploy status")) << c.command << " " << c.state << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 1) << c.command << " " << c.state;
            EXPECT_EQ(r.out, c.refusal) << c.command << " " << c.state;
        }
    }
}

TEST_F(KavriCommands, ClearStagingEmptiesOnlyTheToolsOwnFolder) {
    // The tool's default staging folder, as its local store names it.
    const std::string dir = "/tmp/stagingdirectory";
    startSim();
    // A folder the tool marked: emptied, the mark kept.
    root.mkdirs(dir + "/sub");
    root.writeFile(dir + "/.kavri_staging", "");
    root.writeFile(dir + "/sub/component.bin", "x");
    auto r = run({"/clearstaging"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Cleared Staging directory\n");
    EXPECT_FALSE(root.exists(dir + "/sub"));
    EXPECT_TRUE(root.exists(dir + "/.kavri_staging"));

    // A folder the tool did not mark keeps its files.
    ::unlink(root.at(dir + "/.kavri_staging").c_str());
    root.writeFile(dir + "/keep.txt", "mine");
    r = run({"/clearstaging"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Failed to clear staging directory\n")) << r.out;
    EXPECT_EQ(root.readFile(dir + "/keep.txt"), "mine");

    // A missing folder leaves nothing to clear: the error is told, the exit
    // code is 0.
    testsupport::removeTree(root.at(dir));
    r = run({"/clearstaging"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    if (!root.exists(dir)) {
        EXPECT_TRUE(contains(r.out, "Clear staging: Staging directory")) << r.out;
    }
}

// The tool's default staging folder is set whether named as the host names it
// or as it lies in the test root; a system folder in the root is refused as
// the system folder itself is.
TEST_F(KavriCommands, DefaultStagingFolderIsSetInEitherForm) {
    startSim();
    root.mkdirs("/vmfs/volumes/ds1");
    const std::string other = root.at("/vmfs/volumes/ds1/stage");
    for (const std::string &given : {std::string("/opt/kavri/tmp/stagingdirectory"), staging}) {
        SCOPED_TRACE(given);
        auto r = run({"-set", "stagingdirectory=" + other});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        testsupport::removeTree(staging);
        r = run({"-set", "stagingdirectory=" + given});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
        EXPECT_TRUE(contains(r.out, "Set StagingDirectory: " + given + "\n")) << r.out;
        EXPECT_TRUE(root.exists("/opt/kavri/tmp/stagingdirectory/.kavri_staging"));
        EXPECT_EQ(kavritest::pageMember(page(""), "StagingDirectory"), staging);
    }
    for (const std::string &folder : {std::string("/etc"), root.at("/etc")}) {
        const auto r = run({"-set", "stagingdirectory=" + folder});
        EXPECT_EQ(r.exitCode, 1) << folder;
        EXPECT_EQ(r.out, "Failed to set StagingDirectory: Target directory is refused as a system folder\n\n")
            << folder;
    }
    EXPECT_EQ(kavritest::pageMember(page(""), "StagingDirectory"), staging);
}

// The former release's staging value, as a host's store holds it, is moved
// to the tool's default folder, which is then cleared.
TEST_F(KavriCommands, ClearStagingMovesTheFormerValueAndClears) {
    startSim();
    const std::string former = "/opt/qarnkavri/tmp/stagingdirectory";
    staging = former;
    setRecords({}, {});
    staging = root.at("/opt/kavri/tmp/stagingdirectory");
    root.writeFile("/opt/kavri/tmp/stagingdirectory/.kavri_staging", "");
    root.writeFile("/opt/kavri/tmp/stagingdirectory/old/component.bin", "x");
    const auto r = run({"/clearstaging"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Cleared Staging directory\n") << logs();
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/stagingdirectory/old"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/stagingdirectory/.kavri_staging"));
    EXPECT_TRUE(contains(logs(), "Updating branded staging directory to debranded one")) << logs();
    EXPECT_EQ(kavritest::pageMember(page(""), "StagingDirectory"), staging);
}

// A file named to the import or the certificate command that is not there
// is said so beside the command's own line: where it was looked for as the
// host names it, and for a relative name the folder it was taken in.
TEST_F(KavriCommands, AMissingFileSaysWhereItWasLookedFor) {
    startSim();
    const std::string missing = " (No such file or directory)\n";
    const std::string invalid =
        "Command or parameter(s) is invalid or out-of-range. Use kavri /help to get available commands and syntax.\n";
    auto r = run({"/importconfig", root.at("/exports/none.dat")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "No file stands at /exports/none.dat" + missing + invalid);
    r = run({"/addcertificate", root.at("/none.pem")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "No file stands at /none.pem" + missing + invalid);
    // A relative name is taken in the working folder.
    root.mkdirs("/exports");
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "1000";
    o.cwd = root.at("/exports");
    r = testsupport::runKavri(program, {"/importconfig", "none.dat"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "none.dat is not an absolute path: it was looked for as /exports/none.dat" + missing + invalid);
    // A key file named at the prompt.
    r = run({"/addcertificate", sim->pkiDir() + "/client.pem"}, root.at("/nokey.pem") + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "The file " + root.at("/nokey.pem") +
                                    " is not present in the provided location\nNo file stands at /nokey.pem" + missing))
        << r.out;
}

TEST_F(KavriCommands, CredentialsAreClearedOnce) {
    startSim();
    auto r = run({"-set", "zuvusername=admin", "zuvpassword=adminpass"});
    ASSERT_TRUE(contains(r.out, "Successfully saved Zuv credentials.")) << r.out << r.err;
    r = run({"/clearzuvcreds"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Removed Zuv credentials from database.\n");
}

TEST_F(KavriCommands, AddCertificateReportsEachOutcome) {
    startSim();
    const std::string cert = sim->pkiDir() + "/client.pem", key = sim->pkiDir() + "/client.key";
    // No certificate file given: the empty path, exit 1.
    auto r = run({"/addcertificate", root.at("/opt/kavri/data")});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "The file " + root.at("/opt/kavri/data") + " is not present in the provided location\n");
    // The key file missing.
    r = run({"/addcertificate", cert}, root.at("/nokey.pem") + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "The file " + root.at("/nokey.pem") + " is not present in the provided location\n"))
        << r.out;
    // Key without password: the connection works and the values are kept.
    r = run({"/addcertificate", cert}, key + "\nno\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << logs();
    EXPECT_TRUE(contains(r.out, "Successfully connected to Zuv. Use the command kavri -clearcertificate to clear "
                                "stored Zuv certificate.\n"))
        << r.out;
    r = run({"/clearcertificate"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Removed Zuv certificate details from database.\n");
    // Named as the host names them, the files are found where they are read.
    r = run({"/addcertificate", "/zuvsim/pki/client.pem"}, "/zuvsim/pki/client.key\nno\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << logs();
    EXPECT_TRUE(contains(r.out, "Successfully connected to Zuv.")) << r.out;
}

TEST_F(KavriCommands, AddCertificateRefusesOldControllersAndFailsWithItsConnectionTest) {
    startSim();
    const std::string key = sim->pkiDir() + "/client.key";
    // A controller of generation 5 below firmware 2.10 takes no certificate:
    // the executor's 15 leaves the program as exit status 1.
    sim->command("model gen=5 fwmajor=2 fwminor=9");
    auto r = run({"/addcertificate", sim->pkiDir() + "/client.pem"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(logs(), "Zuv version is 5, 2.09")) << logs();
    EXPECT_EQ(r.out, "Adding certificates is supported only for Zuv 5 with version greater than or equal to 2.10\n");
    // The connection test fails: the command fails and keeps nothing.
    sim->command("model gen=6 fwmajor=1 fwminor=10");
    sim->command("redfish.svc.fail GET /redfish/v1/Managers/ 503 100");
    r = run({"/addcertificate", sim->pkiDir() + "/client.pem"}, key + "\nno\n");
    EXPECT_EQ(r.exitCode, 1) << r.out << logs();
    EXPECT_TRUE(contains(r.out, "Zuv connection was unsuccessful. Try again or verify Zuv is in CAC mode and that "
                                "this certificate has been imported\n"))
        << r.out;
    EXPECT_FALSE(contains(root.readFile("/opt/kavri/vital/CKavriZuvDetails.json"), "client.pem"));
}

TEST_F(KavriCommands, HighSecurityServerSettingsLookForTheInstallSetOnUsb) {
    startSim();
    sim->command("model gen=6 sec=4");
    auto r = run({"-set", "zuvusername=admin", "zuvpassword=adminpass"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto row = [](std::string label, std::string value) {
        label.resize(std::max<size_t>(40, label.size()), '.');
        value.resize(std::max<size_t>(40, value.size()), ' ');
        return label + ": " + value + "\n";
    };
    const std::string mode = row("Zuv Security Mode", "High Security");
    // No USB medium, then one without the install set, then one with it.
    const std::string usb = root.at("/media/usb0");
    const struct {
        std::string table, file, deploy;
    } cases[] = {
        {"", "", "Uninitialized"},
        {"/dev/sdc on " + usb + " type vfat (rw)\tx\t-\n", "other.json", "Uninitialized"},
        {"/dev/sdc on " + usb + " type vfat (rw)\tx\t-\n", "installset.json", "Pending"},
    };
    for (const auto &c : cases) {
        testsupport::removeTree(usb);
        root.mkdirs("/media/usb0");
        if (!c.file.empty())
            root.writeFile("/media/usb0/" + c.file, "{}");
        root.writeFile("/.hostbin/mnt/table", c.table);
        r = run({"-status", "serversettings"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, row("Task Status", "Bios:NA; LocalStorage:NA; Deploy:" + c.deploy) + mode) << c.file;
    }
}

TEST_F(KavriCommands, DeregisterStopsNothingAndKeepsLocksUnlessInstalling) {
    startSim();
    root.writeFile("/opt/kavri/tmp/ondemand.lock", "");
    root.writeFile("/opt/kavri/tmp/service.lock", "");
    root.writeFile("/opt/kavri/tmp/kavri-run.lock", "", 0600);
    auto r = run({"/deregister"});
    EXPECT_EQ(r.exitCode, 0) << r.out << logs();
    EXPECT_TRUE(contains(r.out, "Kavri is not running as a service\nService deregistration successful\n")) << r.out;
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/service.lock"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/kavri-run.lock"));
    // The audit event reaches the controller's blackbox.
    std::string records;
    for (const auto &l : sim->command("bbox.records"))
        records += l + "\n";
    std::string hex;
    for (unsigned char ch : std::string("Kavri service deregistration successful")) {
        static const char *d = "0123456789abcdef";
        hex += d[ch >> 4];
        hex += d[ch & 15];
    }
    EXPECT_TRUE(contains(records, hex)) << records;
    r = run({"/deregister", "-installer"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/service.lock"));
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/ondemand.lock"));
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/kavri-run.lock"));
    EXPECT_TRUE(contains(logs(), "Deleted service.lock"));
    EXPECT_TRUE(contains(logs(), "Deleted kavri-run.lock"));
}

} // namespace

namespace {

const std::string kAppKey = "QARNTST_" + std::string(32, 'k') + "+-." + std::string(29, 'Z');

class KavriAppAccount : public KavriCommands {
protected:
    void writeIdentity(mode_t mode) {
        root.mkdirs("/etc/kavri");
        root.writeFile("/etc/kavri/appaccount.conf", "# tool identity\nApplicationKey=" + kAppKey + "\n", mode);
        ::chmod(root.at("/etc/kavri/appaccount.conf").c_str(), mode);
    }
};

TEST_F(KavriAppAccount, DetectionRefusesWithItsTexts) {
    startSim();
    writeIdentity(0600);
    const std::string older = "App account is supported only on Zel12 servers with Zuv7\n";
    auto r = run({"appaccount", "create", "-u", "admin", "-p", "Sup3rSecret!"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, older);
    r = run({"appaccount", "delete"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, older);
    // The detection takes the program's own id: it needs no setting file.
    ::unlink(root.at("/etc/kavri/appaccount.conf").c_str());
    r = run({"appaccount", "delete"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, older);
    EXPECT_FALSE(contains(logs(), "App account setting file")) << logs();
}

TEST_F(KavriAppAccount, UnreachableVirtualNicGivesItsMessage) {
    startSim();
    writeIdentity(0600);
    // No management controller among the host's PCI devices: the detection
    // falls back to the virtual NIC, which nothing serves.
    root.writeFile("/.hostbin/esxcli/a0.out", "");
    const auto r = run({"appaccount", "create", "-u", "admin", "-p", "Sup3rSecret!"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "Unable to access Zuv using virtual NIC. Please ensure virtual NIC is enabled in Zuv. Ensure that "
                     "virtual NIC in the host OS is configured properly. Refer to documentation for more "
                     "information.\n");
}

TEST_F(KavriCommands, ExportWritesTheSettingsFileForItsOwnerOnly) {
    startSim({}, {{"\"UriBaseline\": \"None\"", "\"UriBaseline\": \"https://admin:pa@ss@repo.example/b.iso\""}});
    const std::string file = root.at("/exports/settings.dat");
    auto r = run({"/exportconfig", file});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string golden = "[<FORCE>]\nNone\n[<ACTION>]\nIfNeeded\n[<REBOOTMESSAGE>]\nRebooting this server\n"
                               "[<REBOOTDELAY>]\n60\n[<STAGINGDIRECTORY>]\n" +
                               root.at("/tmp/stagingdirectory") +
                               "\n[<SAVELOGS>]\ntrue\n[<TPMBYPASSFLAG>]\ntrue\n[<POLLINGINTERVALINMINUTES>]\n5\n"
                               "[<IGNOREWARNINGS>]\nfalse\n[<OPTIONALCOMPONENTS>]\nNone\n[<MODE>]\nautostage\n"
                               "[<STAGERETRYCOUNT>]\n2\n[<ENABLEZUVQUEUEDUPDATES>]\ntrue\n[<REBOOTALLOWED>]\nfalse\n";
    EXPECT_EQ(root.readFile("/exports/settings.dat"), golden);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string label = "ForceOptions";
    label.resize(50, '.');
    std::string value = "None";
    value.resize(50, ' ');
    EXPECT_TRUE(contains(r.out, "Exporting configuration setting to " + file + "\n" + label + ":  " + value + "\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Exported to " + file + " successfully\n"));

    // During a self-update the internal block carries the baseline, masked.
    setRecords({{"\"IsSelfUpdate\": false", "\"IsSelfUpdate\": true"}},
               {{"\"UriBaseline\": \"None\"", "\"UriBaseline\": \"https://admin:pa@ss@repo.example/b.iso\""}});
    r = run({"/exportconfig", file});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string text = root.readFile("/exports/settings.dat");
    EXPECT_EQ(text.rfind("[<ISSELFUPDATE>]\ntrue\n", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "[<BASELINEURI>]\nhttps://<********>repo.example/b.iso\n")) << text;
    EXPECT_FALSE(contains(text, "pa@ss"));
}

// A page value that another party set with a line break in it cannot forge
// a block: its block is left out, with an error in the log, and the rest of
// the file is as ever.
TEST_F(KavriCommands, ExportLeavesOutAValueHoldingALineBreak) {
    startSim();
    for (const char *lineBreak : {"\\n", "\\r", "\\r\\n"}) {
        SCOPED_TRACE(lineBreak);
        const std::string forged =
            std::string("Rebooting") + lineBreak + "[<BASELINEURI>]" + lineBreak + "http://elsewhere.example/b.iso";
        setRecords({}, {{"\"RebootMessage\": \"Rebooting this server\"", "\"RebootMessage\": \"" + forged + "\""}});
        const auto r = run({"/exportconfig", root.at("/exports/settings.dat")});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string text = root.readFile("/exports/settings.dat");
        EXPECT_FALSE(contains(text, "BASELINEURI")) << text;
        EXPECT_FALSE(contains(text, "elsewhere")) << text;
        EXPECT_FALSE(contains(text, "[<REBOOTMESSAGE>]")) << text;
        EXPECT_EQ(text.rfind("[<FORCE>]\nNone\n[<ACTION>]\nIfNeeded\n[<REBOOTDELAY>]\n60\n", 0), 0u) << text;
        EXPECT_TRUE(contains(logs(), "The value of REBOOTMESSAGE holds a line break; it is not exported")) << logs();
    }
}

// Kills the daemon that a mode change started through the fake daemon
// control of the test root.
struct StartedService {
    const testsupport::TempRoot &root;
    ~StartedService() {
        const std::string pidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
        const int pid = root.exists(pidFile) ? std::atoi(root.readFile(pidFile).c_str()) : 0;
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
};

TEST_F(KavriCommands, ExportSetImportRestoresTheSettings) {
    startSim();
    // The host package's service script: a restored automatic mode starts
    // the service through the fake daemon control.
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    StartedService service{root};
    const std::string file = root.at("/exports/settings.dat");
    auto r = run({"/exportconfig", file});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = run({"-set", "mode=ondemand", "pollingintervalinminutes=30", "rebootdelay=300", "savelogs=false"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(contains(page(""), "\"Mode\":\"ondemand\"")) << page("");
    ASSERT_TRUE(contains(page("settings/"), "\"DelaySeconds\":300")) << page("settings/");

    r = run({"/importconfig", file});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << logs();
    EXPECT_TRUE(contains(r.out, "Importing configuration settings\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Set Mode: autostage\nService will be registered and started")) << r.out;
    EXPECT_TRUE(contains(r.out, "Registration successful\n")) << r.out;
    EXPECT_TRUE(testsupport::waitFor([&] { return root.exists("/var/run/vmware/daemon-kavri-kavri.pid"); }, 30000));
    EXPECT_TRUE(contains(r.out, "Configuration settings imported successfully and will take effect during "
                                "stage/deploy operation\n"))
        << r.out;
    const std::string toolPage = page(""), settingsPage = page("settings/");
    EXPECT_TRUE(contains(toolPage, "\"Mode\":\"autostage\"")) << toolPage;
    EXPECT_TRUE(contains(toolPage, "\"PollingIntervalInMinutes\":5")) << toolPage;
    EXPECT_TRUE(contains(settingsPage, "\"DelaySeconds\":60")) << settingsPage;
    EXPECT_TRUE(contains(settingsPage, "\"SaveLogs\":true")) << settingsPage;
    // The restored file exports as it was.
    const std::string first = root.readFile("/exports/settings.dat");
    r = run({"/exportconfig", root.at("/exports/again.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(root.readFile("/exports/again.dat"), first);
}

TEST_F(KavriCommands, ImportKeysFromAFolderWithoutKeysFails) {
    startSim();
    root.mkdirs("/keys");
    const auto r = run({"/importkeys", "dir=" + root.at("/keys")});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "The Import of public keys has failed. Check Logs for more details.\n");
}

// The key import does not wait on the run lock, which a walk of the queue
// may hold for an hour: held by another process, the import fails at once
// with the reason in the log; released, the import runs.
TEST_F(KavriCommands, ImportKeysFailsAtOnceWhileTheRunLockIsHeld) {
    startSim();
    root.mkdirs("/keys");
    root.mkdirs("/opt/kavri/tmp");
    const int held = ::open(root.at("/opt/kavri/tmp/kavri-run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "1000";
    o.timeoutMs = 20000;
    const auto busy = testsupport::runKavri(program, {"/importkeys", "dir=" + root.at("/keys")}, o);
    ::close(held);
    EXPECT_EQ(busy.exitCode, 1) << busy.out << busy.err;
    EXPECT_EQ(busy.out, "Another Kavri operation is in progress. Import of public keys not allowed\n");
    EXPECT_TRUE(contains(logs(), "Another Kavri operation is in progress. Import of public keys not allowed"))
        << logs();
    EXPECT_FALSE(contains(logs(), "No Keys to import")) << logs();
    const auto free = run({"/importkeys", "dir=" + root.at("/keys")});
    EXPECT_EQ(free.exitCode, 1) << free.out << free.err;
    EXPECT_TRUE(contains(logs(), "No Keys to import")) << logs();
}

// Held by another process, the run lock refuses a deploy and a clear of the
// staging folder, which empties nothing; the high-security offline deploy
// (however its parameter is written) and the server-settings forms take no
// lock and run.
TEST_F(KavriCommands, RunLockHeldElsewhereRefusesOnlyWhatTakesIt) {
    startSim();
    const std::string dir = "/tmp/stagingdirectory";
    root.writeFile(dir + "/.kavri_staging", "");
    root.writeFile(dir + "/component.bin", "the install's");
    root.mkdirs("/opt/kavri/tmp");
    const int held = ::open(root.at("/opt/kavri/tmp/kavri-run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string busy = "Another Kavri operation is in progress.";
    const struct {
        std::vector<std::string> args;
        std::string said;   // the refusal, or empty when the command runs
        std::string logged; // a line the run logs when it runs
    } rows[] = {
        {{"-deploy"}, busy + " Deploy not allowed\n", ""},
        {{"/clearstaging"}, busy + " Clear staging not allowed\n", ""},
        {{"-deploy", "offlinehighsecurity"}, "", "This command is not supported; it is supported only in offline mode"},
        {{"-deploy", "OfflineHighSecurity"}, "", "This command is not supported; it is supported only in offline mode"},
        // Not a word of its own: the run goes on to the update mode.
        {{"-deploy", "offlinehighsecurity=yes"}, "", "Mode of update is detected as"},
        {{"-deploy", "noautoverify", "offlinehighsecurity"},
         "",
         "This command is not supported; it is supported only in offline mode"},
        {{"/status", "serversettings"}, "", "Inside the validate parameter check for status"},
        {{"-configure", "options=BIOS", "serversettings"}, "", "Executing command 20"},
    };
    for (const auto &row : rows) {
        std::string trace;
        for (const std::string &a : row.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        for (int n = 1; n < 10; ++n)
            ::unlink(root.at("/opt/kavri/tmp/kavri_" + std::to_string(n) + ".log").c_str());
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "1000";
        o.timeoutMs = 60000;
        const auto r = testsupport::runKavri(program, row.args, o);
        if (!row.said.empty()) {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_EQ(r.out, row.said) << logs();
        } else {
            EXPECT_FALSE(contains(r.out, busy)) << r.out << logs();
            EXPECT_TRUE(contains(logs(), row.logged)) << logs();
        }
        EXPECT_EQ(root.readFile(dir + "/component.bin"), "the install's");
    }
    ::close(held);
}

// A file the parse refuses changes nothing: a value out of range, a value
// holding a control character. A last header without a value is dropped and
// the rest applied.
TEST_F(KavriCommands, ImportRefusesAnInvalidFile) {
    startSim();
    struct Case {
        std::string text, refusal;
    };
    for (const Case &c :
         {Case{"[<POLLINGINTERVALINMINUTES>]\n1\n", "Invalid options: Value given is out of range (2-1440)\n"},
          Case{"[<REBOOTMESSAGE>]\nMaintenance\x01now\n",
               "Invalid options: Maximum allowed length for rebootmessage is 256 characters\n"},
          Case{"[<STAGINGDIRECTORY>]\n/tmp/st\tage\n", "Invalid options: Staging directory path cannot be empty\n"},
          Case{"[<MODE>]\nondemand\x1b\n",
               "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot\n"},
          Case{"[<REBOOTMESSAGE>]\nMaintenance\u2028now\n",
               "Invalid options: Maximum allowed length for rebootmessage is 256 characters\n"},
          Case{"[<STAGINGDIRECTORY>]\n/tmp/st\u2029age\n", "Invalid options: Staging directory path cannot be "
                                                           "empty\n"}}) {
        SCOPED_TRACE(c.text);
        root.writeFile("/import.dat", c.text);
        const auto r = run({"/importconfig", root.at("/import.dat")});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "Importing configuration settings\n" + c.refusal + "Error while reading config file " +
                             root.at("/import.dat") + "\n");
    }
    const std::string toolPage = page("");
    EXPECT_TRUE(contains(toolPage, "\"PollingIntervalInMinutes\":5")) << toolPage;
    root.writeFile("/import.dat", "[<POLLINGINTERVALINMINUTES>]\n30\n[<MODE>]\n\n# cut\n");
    const auto cut = run({"/importconfig", root.at("/import.dat")});
    EXPECT_EQ(cut.exitCode, 0) << cut.out << cut.err;
    EXPECT_TRUE(contains(cut.out, "imported successfully")) << cut.out;
    EXPECT_TRUE(contains(page(""), "\"PollingIntervalInMinutes\":30")) << page("");
    EXPECT_FALSE(contains(page(""), "\"Mode\":\"\"")) << page("");
    // An empty file, one of comments only, or one header alone has nothing to apply.
    for (const char *text : {"", "# nothing\n\n", "[<MODE>]\n"}) {
        root.writeFile("/import.dat", text);
        const auto r = run({"/importconfig", root.at("/import.dat")});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "imported successfully")) << r.out;
    }
    // The file the user names is read through a link.
    ASSERT_EQ(::symlink(root.at("/import.dat").c_str(), root.at("/linked.dat").c_str()), 0);
    const auto linked = run({"/importconfig", root.at("/linked.dat")});
    EXPECT_EQ(linked.exitCode, 0) << linked.out << linked.err;
    EXPECT_TRUE(contains(linked.out, "imported successfully")) << linked.out;
}

// SET refuses a line break or another control character in any value with
// the key's refusal text, so no export can carry a forged block.
TEST_F(KavriCommands, SetRefusesControlCharacters) {
    startSim();
    struct Case {
        std::string argument, refusal;
    };
    for (const Case &c :
         {Case{"rebootmessage=Maintenance\n[<FORCE>]\nALL",
               "Invalid options: Maximum allowed length for rebootmessage is 256 characters\n"},
          Case{"rebootmessage=Maintenance\rnow", "Invalid options: Maximum allowed length for rebootmessage is 256 "
                                                 "characters\n"},
          Case{"stagingdirectory=/tmp/a\nb", "Invalid options: Staging directory path cannot be empty\n"},
          Case{"baselineuri=https://h/a\n.iso",
               "Invalid options: Baselineuri value must start with http/https and end with .iso\n"},
          Case{"force=ALL\x7f", "Invalid options: Supported values are DOWNGRADE, REWRITE, FIRMWARE, SOFTWARE, ALL or "
                                "None\n"},
          Case{"rebootdelay=1\t20", "Invalid options: Value given is out of range (60-3600)\n"},
          Case{"rebootmessage=Maintenance\u2028[<FORCE>]", "Invalid options: Maximum allowed length for "
                                                           "rebootmessage is 256 characters\n"},
          Case{"baselineuri=https://h/a\u2029.iso",
               "Invalid options: Baselineuri value must start with http/https and end with .iso\n"},
          Case{"zuvusername=ad\nmin", ""}}) {
        SCOPED_TRACE(c.argument);
        const auto r = run({"-set", c.argument});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, c.refusal + "Command or parameter(s) is invalid or out-of-range. Use kavri /help to get "
                                     "available commands and syntax.\n");
    }
    const auto r = run({"/exportconfig", root.at("/exports/after.dat")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string text = root.readFile("/exports/after.dat");
    EXPECT_TRUE(contains(text, "[<REBOOTMESSAGE>]\nRebooting this server\n[<REBOOTDELAY>]\n60\n")) << text;
    EXPECT_TRUE(contains(text, "[<FORCE>]\nNone\n")) << text;
}

// After commands that carry a controller password, an app-account password,
// a private-key password and the app key, none of them is in any file of the
// test root but the identity's own setting file.
TEST_F(KavriAppAccount, NoSecretReachesAnyFile) {
    startSim();
    writeIdentity(0600);
    run({"-set", "zuvusername=admin", "zuvpassword=adminpass"});
    run({"appaccount", "create", "-u", "admin", "-p", "Sup3rSecret!"});
    run({"appaccount", "create", "-u", "admin", "-p", "-"}, "Pr0mpted!Secret\n");
    const std::string key = sim->pkiDir() + "/client.key";
    run({"/addcertificate", sim->pkiDir() + "/client.pem"}, key + "\nyes\nK3yPassw0rd\n");
    run({"/exportconfig", root.at("/export.dat")});
    std::vector<std::string> files;
    allFiles(root.at("/"), files);
    ASSERT_FALSE(files.empty());
    for (const auto &f : files) {
        if (contains(f, "/etc/kavri/appaccount.conf") || contains(f, "/zuvsim/pki/"))
            continue;
        const std::string text = testsupport::slurp(f);
        for (const std::string &secret : {std::string("adminpass"), std::string("Sup3rSecret!"),
                                          std::string("Pr0mpted!Secret"), std::string("K3yPassw0rd"), kAppKey})
            EXPECT_FALSE(contains(text, secret)) << secret << " in " << f;
    }
}

// An export target that is no regular file is refused and left as it was:
// a device node and a FIFO made in the test root, a link, a folder; the
// refusal says what stands there.
TEST_F(KavriCommands, ExportRefusesTargetsThatAreNoRegularFile) {
    startSim();
    root.mkdirs("/exports/folder");
    root.writeFile("/exports/linked.dat", "the link's file\n", 0600);
    ASSERT_EQ(::symlink(root.at("/exports/linked.dat").c_str(), root.at("/exports/link").c_str()), 0);
    ASSERT_EQ(::mkfifo(root.at("/exports/fifo").c_str(), 0600), 0);
    // The full device's numbers: a write that got through would fail, never land.
    ASSERT_EQ(::mknod(root.at("/exports/device").c_str(), S_IFCHR | 0600, makedev(1, 7)), 0) << std::strerror(errno);
    struct Case {
        const char *name;
        mode_t type;
        const char *kind;
    };
    for (const Case &c : {Case{"device", S_IFCHR, "a device"}, Case{"fifo", S_IFIFO, "a FIFO"},
                          Case{"link", S_IFLNK, "a symbolic link"}, Case{"folder", S_IFDIR, "a folder"}}) {
        SCOPED_TRACE(c.name);
        const std::string target = root.at(std::string("/exports/") + c.name);
        const auto r = run({"/exportconfig", target});
        EXPECT_NE(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "Failed to export: Unable to create " + target + " file\nNot written: " + c.kind +
                             " stands at " + target + " and is left as it is\n");
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(root.readFile("/exports/linked.dat"), "the link's file\n");
    // A regular file is replaced as before.
    root.writeFile("/exports/plain.dat", "old\n", 0600);
    const auto r = run({"/exportconfig", root.at("/exports/plain.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(root.readFile("/exports/plain.dat"), "[<FORCE>]\n"));
}

// A target inside the tool's own state folders is refused, saying so, and
// left as it was, however the path reaches it.
TEST_F(KavriCommands, ExportRefusesTheToolsOwnFiles) {
    startSim();
    ASSERT_EQ(run({"/status"}).exitCode, 0);
    root.mkdirs("/opt/kavri/config");
    root.writeFile("/opt/kavri/config/kavri.conf", "own\n", 0600);
    root.mkdirs("/exports");
    ASSERT_EQ(::symlink(root.at("/opt/kavri/vital").c_str(), root.at("/exports/vital-link").c_str()), 0);
    struct Case {
        std::string target, file;
    };
    for (const Case &c : {Case{"/opt/kavri/vital/kavri.pdb", "/opt/kavri/vital/kavri.pdb"},
                          Case{"/opt/kavri/vital/CKavriSettingsData.json", "/opt/kavri/vital/CKavriSettingsData.json"},
                          Case{"/opt/kavri/config/kavri.conf", "/opt/kavri/config/kavri.conf"},
                          Case{"/opt/kavri/data/KavriSettings.json", "/opt/kavri/data/KavriSettings.json"},
                          Case{"/opt/kavri/bin/../vital/kavri.pdb", "/opt/kavri/vital/kavri.pdb"},
                          Case{"/exports/vital-link/kavri.pdb", "/opt/kavri/vital/kavri.pdb"},
                          // Below folders not there yet: none is made.
                          Case{"/opt/kavri/vital/new/deeper/cfg.dat", "/opt/kavri/vital/new"},
                          Case{"/exports/vital-link/new/cfg.dat", "/opt/kavri/vital/new"},
                          Case{"/opt/kavri/data/bin/../new/cfg.dat", "/opt/kavri/data/new"}}) {
        SCOPED_TRACE(c.target);
        const bool existed = root.exists(c.file);
        const auto r = run({"/exportconfig", root.at(c.target)});
        EXPECT_NE(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "Failed to export: " + root.at(c.target) + " lies in a folder of the tool's own state\n");
        EXPECT_EQ(root.exists(c.file), existed);
        // The store's own files are rewritten by each run, never as an export.
        if (existed) {
            EXPECT_FALSE(contains(root.readFile(c.file), "[<FORCE>]")) << root.readFile(c.file);
        }
    }
    EXPECT_EQ(root.readFile("/opt/kavri/config/kavri.conf"), "own\n");
    EXPECT_EQ(run({"/status"}).exitCode, 0) << logs();
    // Elsewhere the missing folders are made and the file written, also in
    // a folder whose name starts as a state folder's does, and in the tool's
    // temporary folder, which holds none of its store.
    for (const char *target :
         {"/exports/new/deeper/cfg.dat", "/opt/kavri/database/cfg.dat", "/opt/kavri/tmpfiles/cfg.dat",
          "/opt/kavri/vital.dat", "/opt/kavri/tmp/new.dat", "/opt/kavri/tmp/new/cfg.dat"}) {
        SCOPED_TRACE(target);
        const auto r = run({"/exportconfig", root.at(target)});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(root.readFile(target), "[<FORCE>]\n"));
    }
}

// An export killed at any moment leaves the old file or the whole new one;
// the next export to the same target removes the temporary a killed one
// left, but neither one a writer still holds nor another target's.
TEST_F(KavriCommands, ExportAfterAKilledExportLeavesNoTemporary) {
    startSim();
    const std::string file = root.at("/exports/out.dat");
    root.writeFile("/exports/out.dat", "old\n", 0600);
    ASSERT_EQ(run({"/exportconfig", file}).exitCode, 0);
    const std::string whole = root.readFile("/exports/out.dat");
    std::mt19937 rng(61);
    for (int round = 0; round < 12; ++round) {
        root.writeFile("/exports/out.dat", "old\n", 0600);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(program.c_str(), program.c_str(), "/exportconfig", file.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = root.readFile("/exports/out.dat");
        EXPECT_TRUE(now == "old\n" || now == whole) << "round " << round << ": " << now;
    }
    // What such a kill leaves: the temporaries of this target, one of them
    // still held by a writer, and one of another target.
    const std::vector<std::string> stale = {"/exports/.out.dat.Ab3xZ9", "/exports/.out.dat.q0Q9zz"};
    const std::vector<std::string> kept = {"/exports/.out.dat.Kk11ab", "/exports/.other.dat.Ab3xZ9",
                                           "/exports/.out.dat.Ab3xZ9.x"};
    const timeval old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    for (const auto &f : stale)
        root.writeFile(f, whole.substr(0, 10), 0600);
    for (const auto &f : kept)
        root.writeFile(f, "x", 0600);
    for (const auto &f : stale)
        ASSERT_EQ(::utimes(root.at(f).c_str(), old), 0) << f;
    for (const auto &f : kept)
        ASSERT_EQ(::utimes(root.at(f).c_str(), old), 0) << f;
    const int held = ::open(root.at(kept.front()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto r = run({"/exportconfig", file});
    ::close(held);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(root.readFile("/exports/out.dat"), whole);
    for (const auto &f : stale)
        EXPECT_FALSE(root.exists(f)) << f;
    for (const auto &f : kept)
        EXPECT_TRUE(root.exists(f)) << f;
}

// The export's path is the whole text after the command word, blanks and
// all: words after a first one are part of the one file's name, which the
// import of the same text reads back; whatever those words are, they stay
// out of the log.
TEST_F(KavriCommands, ExportTakesTheWholeTextAsItsPath) {
    startSim();
    root.mkdirs("/exports");
    int interval = 10;
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"zuvpassword:PwLeakE1"}, std::vector<std::string>{"PwLeakE2"},
          std::vector<std::string>{"a", "PwLeakE3"}}) {
        std::vector<std::string> args = {"/exportconfig", root.at("/exports/out.dat")};
        args.insert(args.end(), words.begin(), words.end());
        std::string name = "/exports/out.dat";
        for (const std::string &w : words)
            name += " " + w;
        SCOPED_TRACE(name);
        auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "Exported to " + root.at(name) + " successfully\n")) << r.out;
        EXPECT_TRUE(contains(root.readFile(name), "[<FORCE>]\n"));
        ++interval;
        root.writeFile(name, "[<POLLINGINTERVALINMINUTES>]\n" + std::to_string(interval) + "\n", 0600);
        args[0] = "/importconfig";
        r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(contains(page(""), "\"PollingIntervalInMinutes\":" + std::to_string(interval))) << page("");
    }
    EXPECT_EQ(testsupport::filesIn(root.at("/exports")).size(), 3u);
    EXPECT_FALSE(root.exists("/exports/out.dat"));
    expectNoSecret(std::string(), {"PwLeakE1", "PwLeakE2", "PwLeakE3"});
}

// The export makes the missing folders of its path, blanks in their names
// too; a folder that cannot be made refuses the path as an invalid
// parameter, and nothing is written.
TEST_F(KavriCommands, ExportMakesItsFolderOrRefusesThePath) {
    startSim();
    root.writeFile("/exports/plain.dat", "a file\n", 0600);
    auto r = run({"/exportconfig", root.at("/exports/out dir/deeper x/y.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(root.readFile("/exports/out dir/deeper x/y.dat"), "[<FORCE>]\n"));
    for (const char *target : {"/exports/plain.dat/y.dat", "/exports/plain.dat/sub/y.dat"}) {
        SCOPED_TRACE(target);
        r = run({"/exportconfig", root.at(target)});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "Command or parameter(s) is invalid or out-of-range. Use kavri /help to get available "
                         "commands and syntax.\n");
        EXPECT_TRUE(contains(logs(), "Could not create the provided location")) << logs();
        EXPECT_EQ(root.readFile("/exports/plain.dat"), "a file\n");
    }
}

// In a plain test root a path the host would name (/tmp/...) is the root's
// file for the export and the import alike: the export makes its folder and
// writes there, the import reads that file, and nothing appears at the
// machine's own path.
TEST_F(KavriCommands, ExportAndImportOfAHostPathNameOneFileInTheRoot) {
    startSim();
    const std::string folder = "/tmp/kavri-export-" + std::to_string(::getpid()) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string file = folder + "/y.dat";
    struct Machine {
        std::string path;
        ~Machine() { testsupport::removeTree(path); }
    } machine{folder};
    auto r = run({"/exportconfig", file});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder)) << "made on the machine";
    ASSERT_TRUE(root.exists(file));
    EXPECT_TRUE(contains(root.readFile(file), "[<FORCE>]\n"));
    root.writeFile(file, "[<POLLINGINTERVALINMINUTES>]\n30\n", 0600);
    r = run({"/importconfig", file});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(page(""), "\"PollingIntervalInMinutes\":30")) << page("");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "made on the machine";
}

// A control character in the path of an export or an import refuses the
// command with the text of an invalid parameter: nothing is written or read,
// and no line of the log starts with the caller's text.
TEST_F(KavriCommands, ExportAndImportRefuseControlCharactersInTheirPath) {
    startSim();
    root.mkdirs("/exports");
    root.writeFile("/exports/cfg.dat", "[<POLLINGINTERVALINMINUTES>]\n30\n");
    struct Case {
        const char *command;
        std::string name;
    };
    for (const Case &c : {Case{"/exportconfig", "y\nFORGED1.dat"}, Case{"/exportconfig", "y\rFORGED2.dat"},
                          Case{"/exportconfig", "y\u2028FORGED3.dat"}, Case{"/exportconfig", "y\x1b[2KFORGED4.dat"},
                          Case{"/importconfig", "z\nFORGED5.dat"}, Case{"/importconfig", "z\u2029FORGED6.dat"}}) {
        SCOPED_TRACE(c.command + (" " + c.name));
        // The import's file is there under that very name.
        if (std::string(c.command) == "/importconfig")
            root.writeFile("/exports/" + c.name, root.readFile("/exports/cfg.dat"));
        const auto r = run({c.command, root.at("/exports/" + c.name)});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "Command or parameter(s) is invalid or out-of-range. Use kavri /help to get available "
                         "commands and syntax.\n");
        const std::string log = logs();
        EXPECT_FALSE(contains(log, "\nFORGED")) << log;
        EXPECT_FALSE(contains(log, "\rFORGED")) << log;
        EXPECT_FALSE(contains(log, "\u2028FORGED")) << log;
        EXPECT_FALSE(contains(log, "\u2029FORGED")) << log;
        EXPECT_FALSE(contains(log, "\x1b")) << log;
    }
    EXPECT_EQ(testsupport::filesIn(root.at("/exports")).size(), 3u); // the import's files alone
    const std::string toolPage = page("");
    EXPECT_TRUE(std::regex_search(toolPage, std::regex("\"PollingIntervalInMinutes\"\\s*:\\s*5\\b"))) << toolPage;
}

// A staging folder the value check of SET refuses is reported and fails the
// command; the other values of the command or of an import file are applied
// and backed up all the same. Only an import that refused nothing says it
// succeeded.
TEST_F(KavriCommands, RefusedStagingFolderIsReportedAndTheRestApplied) {
    startSim();
    const auto interval = [&] {
        const std::string out = page("");
        std::smatch m;
        return std::regex_search(out, m, std::regex("\"PollingIntervalInMinutes\"\\s*:\\s*([0-9]+)")) ? m[1].str()
                                                                                                      : out;
    };
    ASSERT_EQ(interval(), "5");
    int next = 10;
    for (const std::string &folder :
         {std::string("/"), std::string("relative/staging"), root.at("/opt/kavri/../kavri/tmp/stage2")}) {
        SCOPED_TRACE(folder);
        ::unlink(root.at("/opt/kavri/vital/backup_cfg.dat").c_str());
        auto r = run({"-set", "stagingdirectory=" + folder});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Failed to set StagingDirectory: ", 0), 0u) << r.out;
        EXPECT_FALSE(root.exists("/opt/kavri/vital/backup_cfg.dat"));

        r = run({"-set", "stagingdirectory=" + folder, "pollingintervalinminutes=" + std::to_string(next)});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "Failed to set StagingDirectory: ")) << r.out;
        EXPECT_TRUE(contains(r.out, "Set PollingIntervalInMinutes : " + std::to_string(next) + "\n")) << r.out;
        EXPECT_EQ(interval(), std::to_string(next));
        ASSERT_TRUE(root.exists("/opt/kavri/vital/backup_cfg.dat"));
        EXPECT_TRUE(contains(root.readFile("/opt/kavri/vital/backup_cfg.dat"),
                             "[<POLLINGINTERVALINMINUTES>]\n" + std::to_string(next) + "\n"));
        ++next;

        root.writeFile("/import.dat", "[<POLLINGINTERVALINMINUTES>]\n" + std::to_string(next) +
                                          "\n[<STAGINGDIRECTORY>]\n" + folder + "\n");
        r = run({"/importconfig", root.at("/import.dat")});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "Failed to set StagingDirectory: ")) << r.out;
        EXPECT_FALSE(contains(r.out, "imported successfully")) << r.out;
        EXPECT_TRUE(contains(r.out, "Failed to import configuration settings\n")) << r.out;
        EXPECT_EQ(interval(), std::to_string(next));
        EXPECT_TRUE(contains(root.readFile("/opt/kavri/vital/backup_cfg.dat"),
                             "[<POLLINGINTERVALINMINUTES>]\n" + std::to_string(next) + "\n"));
        ++next;
    }
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/stage2"));
    // A file with nothing refused imports.
    root.writeFile("/import.dat", "[<POLLINGINTERVALINMINUTES>]\n" + std::to_string(next) + "\n");
    const auto r = run({"/importconfig", root.at("/import.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Configuration settings imported successfully and will take effect during "
                                "stage/deploy operation\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Failed")) << r.out;
    EXPECT_EQ(interval(), std::to_string(next));
}

// A staging folder reached through a linked folder can be chosen; the folder
// itself may not be a link, nor lead into a system folder.
TEST_F(KavriCommands, StagingFolderUnderALinkedFolderCanBeChosen) {
    startSim();
    root.mkdirs("/volumes/uuid-1/stage");
    root.mkdirs("/volumes/uuid-1/other");
    ASSERT_EQ(::symlink(root.at("/volumes/uuid-1").c_str(), root.at("/volumes/datastore1").c_str()), 0);
    ASSERT_EQ(::symlink(root.at("/volumes/uuid-1/other").c_str(), root.at("/volumes/otherlink").c_str()), 0);
    ASSERT_EQ(::symlink("/usr", root.at("/volumes/usrlink").c_str()), 0);
    // The current folder as the local store names it, the tool's own with
    // staged files, and a link into it.
    const std::string current = "/tmp/stagingdirectory";
    root.mkdirs(current);
    root.writeFile(current + "/.kavri_staging", "");
    root.writeFile(current + "/comp.zip", "payload");
    ASSERT_EQ(::symlink(root.at(current).c_str(), root.at("/volumes/current").c_str()), 0);
    const struct {
        std::string folder, shown;
        int exitCode;
    } cases[] = {
        {root.at("/volumes/otherlink"),
         "Failed to set StagingDirectory: Target directory is refused as a symbolic link\n", 1},
        {root.at("/volumes/usrlink/stage"),
         "Failed to set StagingDirectory: Target directory is refused as inside a system folder once its links are "
         "followed\n",
         1},
        {root.at("/volumes/current/sub"),
         "Failed to set StagingDirectory: Target directory and current staging directory cannot be nested\n", 1},
        {root.at("/volumes/datastore1/stage"), "Set StagingDirectory: " + root.at("/volumes/datastore1/stage") + "\n",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const auto r = run({"-set", "stagingdirectory=" + c.folder});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, c.shown)) << r.out;
        if (c.exitCode != 0) {
            EXPECT_EQ(root.readFile(current + "/comp.zip"), "payload");
            EXPECT_FALSE(root.exists(current + "/sub"));
        }
    }
    EXPECT_TRUE(root.exists("/volumes/uuid-1/stage/.kavri_staging"));
    // The stage run's clear empties it through the linked path.
    root.writeFile("/volumes/uuid-1/stage/old.rpm", "x");
    const auto r = run({"/clearstaging"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(root.exists("/volumes/uuid-1/stage/old.rpm"));
    EXPECT_TRUE(root.exists("/volumes/uuid-1/stage/.kavri_staging"));
}

// A settings file above 1 MiB is refused with the read-failure text before
// any of it is applied.
TEST_F(KavriCommands, ImportRefusesAFileAboveItsBound) {
    startSim();
    std::string big;
    while (big.size() <= 1024 * 1024)
        big += "[<POLLINGINTERVALINMINUTES>]\n30\n";
    root.writeFile("/big.dat", big);
    auto r = run({"/importconfig", root.at("/big.dat")});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "Importing configuration settings\nError while reading config file " + root.at("/big.dat") + "\n");
    // A file of the bound's size is read (comment lines fill it).
    std::string full = "[<POLLINGINTERVALINMINUTES>]\n30\n";
    while (full.size() < 1024 * 1024)
        full += "#" + std::string(std::min<size_t>(99, 1024 * 1024 - full.size() - 1), 'c') + "\n";
    full.resize(1024 * 1024, '\n');
    root.writeFile("/full.dat", full);
    r = run({"/importconfig", root.at("/full.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Error while reading config file")) << r.out;
}

// What stands at the name and is no settings file (a folder, a FIFO) fails
// as a file that does not read; nothing of them is applied. A file cut after
// a header has that header dropped and the rest applied. The report of each
// applied value stands on a line of its own.
TEST_F(KavriCommands, ImportTakesOnlyAWholeSettingsFile) {
    startSim();
    const auto interval = [&] { return kavritest::pageMember(page(""), "PollingIntervalInMinutes"); };
    const std::string before = interval();
    root.mkdirs("/folder.dat");
    ASSERT_EQ(::mkfifo(root.at("/fifo.dat").c_str(), 0600), 0);
    root.writeFile("/cut.dat", "[<POLLINGINTERVALINMINUTES>]\n30\n[<REBOOTDELAY>]\n");
    for (const char *name : {"/folder.dat", "/fifo.dat"}) {
        SCOPED_TRACE(name);
        const auto r = run({"/importconfig", root.at(name)});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "Importing configuration settings\nError while reading config file " + root.at(name) + "\n");
        EXPECT_EQ(interval(), before);
    }
    const auto cut = run({"/importconfig", root.at("/cut.dat")});
    EXPECT_EQ(cut.exitCode, 0) << cut.out << cut.err;
    EXPECT_TRUE(contains(page(""), "\"PollingIntervalInMinutes\":30")) << page("");
    root.writeFile("/flags.dat", "[<REBOOTALLOWED>]\ntrue\n[<ENABLEZUVQUEUEDUPDATES>]\nfalse\n");
    const auto r = run({"/importconfig", root.at("/flags.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Successfully set reboot allowed flag to : true\n"
                                "Successfully set Enable Zuv queued update to : false\n"))
        << r.out;
}

// Temporary files a killed writer of the store left are removed at start;
// other hidden files stay.
TEST_F(KavriCommands, StaleWriterFilesAreRemovedAtStart) {
    startSim();
    root.mkdirs("/opt/kavri/vital");
    const std::vector<std::string> stale = {"/opt/kavri/vital/.CKavriData.json.Ab3xZ9",
                                            "/opt/kavri/vital/.CKavriSettingsData.json.000qQq",
                                            "/opt/kavri/config/.backup_cfg.dat.k2Lm0p"};
    const std::vector<std::string> kept = {"/opt/kavri/vital/.CKavriData.json.short", "/opt/kavri/vital/.keep",
                                           "/opt/kavri/vital/CKavriData.json.Ab3xZ9"};
    for (const auto &f : stale)
        root.writeFile(f, "{\"half\":");
    for (const auto &f : kept)
        root.writeFile(f, "x");
    // Old enough to be no write in progress.
    for (const auto &f : stale) {
        const timeval old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
        ASSERT_EQ(::utimes(root.at(f).c_str(), old), 0);
    }
    const auto r = run({"/version"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto &f : stale)
        EXPECT_FALSE(root.exists(f)) << f;
    for (const auto &f : kept)
        EXPECT_TRUE(root.exists(f)) << f;
}

// Every spelling of the password switch is masked where the command line is
// logged; a baseline URI shows one masked form in SET and in the status
// report, whatever the case of its scheme.
TEST_F(KavriCommands, PasswordSpellingsAndBaselineCredentialsStayMasked) {
    startSim();
    const std::vector<std::vector<std::string>> lines = {
        {"/deployfinish", "-p=PwLeakA1"},  {"/deployfinish", "-P", "PwLeakA2"}, {"/deployfinish", "--p", "PwLeakA3"},
        {"/deployfinish", "--P=PwLeakA4"}, {"/deployfinish", "/p", "PwLeakA5"}, {"/stage", "-p:PwLeakA6"}};
    for (const auto &args : lines)
        run(args);
    auto r = run({"-set", "baselineuri=HTTPS://kvuser:PwLeakB1@repo.example/base.iso"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Set Baseline URI: HTTPS://<********>repo.example/base.iso\n")) << r.out;
    r = run({"/status"});
    EXPECT_TRUE(contains(r.out, "HTTPS://<********>repo.example/base.iso")) << r.out;
    r = run({"/exportconfig", root.at("/exports/secret-check.dat")});
    std::vector<std::string> files;
    allFiles(root.at("/"), files);
    for (const auto &f : files) {
        if (contains(f, "/zuvsim/"))
            continue;
        std::string text = testsupport::slurp(f);
        for (char &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const char *secret : {"PWLEAKA1", "PWLEAKA2", "PWLEAKA3", "PWLEAKA4", "PWLEAKA5", "PWLEAKA6", "PWLEAKB1"})
            EXPECT_FALSE(contains(text, secret)) << secret << " in " << f;
    }
    EXPECT_TRUE(contains(logs(), "-p=<********>")) << logs();
}

// A baseline URI's user information stays out of the store, the
// controller's pages, the log, the export and the output in every spelling:
// accepted values through SET and an import (a password holding "/", any
// other character, or a host and port before it), refused values of any
// scheme, slashes or blanks through both. A URI with "@" in its path alone
// is kept as given.
TEST_F(KavriCommands, BaselineUserInformationIsKeptOutOfEveryFile) {
    startSim();
    std::string out;
    const auto importing = [&](const std::string &value) {
        root.writeFile("/import.dat", "[<BASELINEURI>]\n" + value + "\n");
        const auto r = run({"/importconfig", root.at("/import.dat")});
        ::unlink(root.at("/import.dat").c_str());
        return r;
    };
    struct Case {
        std::string value;
        bool viaImport;
        bool accepted;
        std::string shown, stored;
    };
    const std::string shownHost = "https://<********>host.example/b.iso";
    const std::string storedHost = "https://<********>@host.example/b.iso";
    const std::string portShown = "https://u:80/<********>host.example/b.iso";
    const std::string portStored = "https://u:80/<********>@host.example/b.iso";
    const std::string usShown = "http://us/<********>host.example/b.iso";
    const std::string usStored = "http://us/<********>@host.example/b.iso";
    const std::vector<Case> cases = {
        {"https://admin:Sq9/PwLeakC1@host.example/b.iso", false, true, shownHost, storedHost},
        {"https://admin:Sq9/PwLeakC2@host.example/b.iso", true, true, shownHost, storedHost},
        {"ftp://admin:PwLeakD1@host.example/b.iso", true, false, "", ""},
        {"https://admin:PwLeakD2 x@host.example/b.img", true, false, "", ""},
        {"https:/admin:PwLeakD3@host.example/b.iso", true, false, "", ""},
        {"https:\\\\admin:PwLeakD4@host.example\\b.iso", true, false, "", ""},
        {"ftp://admin:PwLeakD5@host.example/b.iso", false, false, "", ""},
        {"https:/admin:Pw/LeakD6@host.example/b.iso", false, false, "", ""},
        // A blank in the password: refused by both, as a URI holds none.
        {"https://admin:PwLeakE5 x@repo.example/b.iso", true, false, "", ""},
        {"https://admin:PwLeakE6\u00a0x@repo.example/b.iso", false, false, "", ""},
        {"https://admin:PwLeakE7\u00a0x@repo.example/b.iso", true, false, "", ""},
        // A password holding "@" and a blank.
        {"https://u:Pw@LeakF1 wLeakF2@host.example/b.iso", false, false, "", ""},
        {"https://u:Pw@LeakF3 wLeakF4@host.example/b.iso", true, false, "", ""},
        // What stands before the password's "/" reads as a host and port:
        // that is the host a fetch contacts, named; the rest is masked.
        {"https://u:80/PwLeakG1@host.example/b.iso", false, true, portShown, portStored},
        {"https://u:80/PwLeakG2@host.example/b.iso", true, true, portShown, portStored},
        {"http://us/er:PwLeakG3@host.example/b.iso", false, true, usShown, usStored},
        {"http://us/er:PwLeakG4@host.example/b.iso", true, true, usShown, usStored},
        // Characters of any kind in the password.
        {"https://u:80/Pw\"LeakG5\\x@host.example/b.iso", false, true, portShown, portStored},
        {"https://u:80/Pw\"LeakG6\\x@host.example/b.iso", true, true, portShown, portStored},
        {"http://us/er:Pw^|<>{}`LeakG7@host.example/b.iso", false, true, usShown, usStored},
        {"http://us/er:Pw^|<>{}`LeakG8@host.example/b.iso", true, true, usShown, usStored},
        {"https://u:PwLeakG9\\x@h/b.iso", false, true, "https://<********>h/b.iso", "https://<********>@h/b.iso"},
        {"https://u:PwLeakH1\\x@h/b.iso", true, true, "https://<********>h/b.iso", "https://<********>@h/b.iso"},
        // "@" in the path alone: no user information.
        {"https://h/dir@2/b.iso", false, true, "https://h/dir@2/b.iso", "https://h/dir@2/b.iso"},
        {"https://h/dir@2/b.iso", true, true, "https://h/dir@2/b.iso", "https://h/dir@2/b.iso"},
    };
    // The stored value as the store's JSON spells it.
    const auto json = [](std::string text) {
        replaceAll(text, "\\", "\\\\");
        replaceAll(text, "\"", "\\\"");
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value + (c.viaImport ? " (import)" : " (SET)"));
        const auto r = c.viaImport ? importing(c.value) : run({"-set", "baselineuri=" + c.value});
        out += r.out + r.err;
        EXPECT_EQ(r.exitCode == 0, c.accepted) << r.out << r.err;
        // SET and the import refuse with the key's text.
        if (!c.accepted && c.value.rfind("ftp", 0) != 0) {
            EXPECT_TRUE(
                contains(r.out, "Invalid options: Baselineuri value must start with http/https and end with .iso\n"))
                << r.out;
        }
        if (c.accepted) {
            EXPECT_TRUE(contains(r.out, "Set Baseline URI: " + c.shown + "\n")) << r.out;
            EXPECT_TRUE(contains(root.readFile("/opt/kavri/vital/CKavriSettingsData.json"),
                                 "\"UriBaseline\":\"" + json(c.stored) + "\""))
                << root.readFile("/opt/kavri/vital/CKavriSettingsData.json");
            EXPECT_EQ(kavritest::pageMember(page("settings/"), "UriBaseline"), c.stored);
            const auto status = run({"/status"});
            EXPECT_TRUE(contains(status.out, "Baseline URI............................: " + c.shown)) << status.out;
            out += status.out + status.err;
            EXPECT_EQ(run({"/exportconfig", root.at("/exports/settings.dat")}).exitCode, 0);
        }
    }
    const auto r = run({"/status"});
    out += r.out + r.err;
    for (const char *tail : {"", "settings/"})
        out += page(tail);
    expectNoSecret(out, {"PwLeakC1", "PwLeakC2", "PwLeakD1", "PwLeakD2", "PwLeakD3", "PwLeakD4", "PwLeakD5",
                         "LeakD6",   "PwLeakE5", "PwLeakE6", "PwLeakE7", "LeakF1",   "wLeakF2",  "LeakF3",
                         "wLeakF4",  "LeakG1",   "LeakG2",   "LeakG3",   "LeakG4",   "LeakG5",   "LeakG6",
                         "LeakG7",   "LeakG8",   "LeakG9",   "LeakH1"});
    EXPECT_TRUE(contains(logs(), "for parameter BASELINEURI is invalid")) << logs();
}

// The import from the bundle image during a self-update: the tool settings
// of the bundle's settings file are applied; a bundle without them, or with a
// file that does not read, is a normal bundle (0); busy virtual media fails
// the run (the executor's 29).
TEST_F(KavriCommands, BundleImportAppliesTheBundlesToolSettings) {
    const std::string url = "https://repo.example/baselines/self.iso";
    const std::string conf = "packages/qarnkavri-1.0.1-9.linux.x86_64_conf/kavri_cfg.dat";
    // An on-demand tool: setting its mode again starts no service.
    const std::pair<std::string, std::string> onDemand{"\"Mode\": \"autostage\"", "\"Mode\": \"ondemand\""};
    startSim();
    setRecords({onDemand}, {});
    // The bundle's file as the tool's own export writes it, with other values.
    auto r = run({"/exportconfig", root.at("/exported.dat")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string exported = root.readFile("/exported.dat");
    replaceAll(exported, "[<POLLINGINTERVALINMINUTES>]\n5\n", "[<POLLINGINTERVALINMINUTES>]\n15\n");
    replaceAll(exported, "[<REBOOTDELAY>]\n60\n", "[<REBOOTDELAY>]\n120\n");
    ASSERT_TRUE(contains(exported, "[<POLLINGINTERVALINMINUTES>]\n15\n[<IGNOREWARNINGS>]")) << exported;
    ASSERT_TRUE(contains(exported, "[<STAGINGDIRECTORY>]\n")) << exported;
    ASSERT_TRUE(contains(exported, "[<MODE>]\nondemand\n")) << exported;
    const auto number = [&](const std::string &path, const std::string &name) {
        std::smatch m;
        const std::string text = page(path);
        return std::regex_search(text, m, std::regex("\"" + name + "\"\\s*:\\s*([0-9]+)")) ? m[1].str() : text;
    };
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; // in the image
        bool busy;
        int exitCode;
        std::string interval, delay; // on the controller's pages afterwards
        std::string printed;
        std::vector<std::string> logged;
    } cases[] = {
        // The staging folder of the host the file was made on is not taken.
        {"settings",
         {{conf, exported}},
         false,
         0,
         "15",
         "120",
         "",
         {"Setting STAGINGDIRECTORY is not taken from a bundle",
          "Configuration settings imported successfully and will take effect during stage/deploy operation"}},
        {"no configuration folder",
         {{"packages/good.rpm", "rpm"}},
         false,
         0,
         "5",
         "60",
         "",
         {"Config file does not exist in Trova"}},
        {"invalid value",
         {{conf, "[<POLLINGINTERVALINMINUTES>]\n1\n[<REBOOTDELAY>]\n120\n"}},
         false,
         0,
         "5",
         "60",
         "Invalid options: Value given is out of range (2-1440)\n",
         {"Error while reading config file "}},
        {"busy virtual media",
         {{conf, exported}},
         true,
         1,
         "5",
         "60",
         "",
         {"Unable to mount Trova because Zuv virtual media is busy"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tree = "/images/tree" + std::to_string(n), iso = root.at("/images/b" + std::to_string(n++));
        for (const auto &f : c.files)
            root.writeFile(tree + "/" + f.first, f.second);
        ASSERT_EQ(
            std::system(
                ("xorriso -as mkisofs -quiet -R -o '" + iso + "' '" + root.at(tree) + "' >/dev/null 2>&1").c_str()),
            0);
        sim->command("redfish.svc.vmimage " + url + " " + iso);
        sim->command(std::string("redfish.svc.vmbusy ") + (c.busy ? "on" : "off"));
        setRecords({onDemand, {"\"IsSelfUpdate\": false", "\"IsSelfUpdate\": true"}},
                   {{"\"RequestStatus\": \"Idle\"", "\"RequestStatus\": \"Installing\""},
                    {"\"UriBaseline\": \"None\"", "\"UriBaseline\": \"" + url + "\""}});
        for (int log = 1; log < 10; ++log)
            ::unlink(root.at("/opt/kavri/tmp/kavri_" + std::to_string(log) + ".log").c_str());
        r = run({"/importconfigfromtrova"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err << logs();
        EXPECT_EQ(r.out, c.printed);
        for (const std::string &line : c.logged)
            EXPECT_TRUE(contains(logs(), line)) << line << "\n" << logs();
        EXPECT_EQ(number("", "PollingIntervalInMinutes"), c.interval);
        EXPECT_EQ(number("settings/", "DelaySeconds"), c.delay);
        EXPECT_EQ(sim->command("redfish.svc.media 2").at(0), "0 ");
    }
}

} // namespace
