// The staging rule where the staging folder is used, through the real
// program: each command that writes into, copies from, runs from or clears
// the folder resolves the stored value once, holds it to the rule -set
// applies and works in the folder it holds. Each point of use meets a plain
// folder, a value accepted through a link that is swapped to a system folder
// after the check, and a refused folder the controller names.
#include "ScopedEnv.h"
#include "UpdateFlowFixture.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using e2eflow::contains;
using e2eflow::kStaging;

enum class Kind { Plain, Swapped, Named };

const char *nameOf(Kind k) { return k == Kind::Plain ? "plain" : k == Kind::Swapped ? "swapped" : "named"; }

// Files of the root's folder, none when it is missing.
std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> out;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

class StagingAtUse : public e2eflow::UpdateFlow {
protected:
    void SetUp() override {
        UpdateFlow::SetUp();
        baselineIso();
        undeterminedQueue();
    }
    // The stored value of each kind, as the controller pages hold it.
    std::string value(Kind k) const {
        switch (k) {
        case Kind::Plain:
            return root.at(kStaging);
        case Kind::Swapped:
            return root.at("/var/tmp/lnk/stage");
        case Kind::Named:
            break;
        }
        return root.at(refusedNamed);
    }
    // A new request whose staging folder is of kind `k`, as far as it is
    // accepted: the plain folder marked as the tool's; the link to a folder
    // below the tool's temporary one, set with -set (which checks it).
    void request(Kind k, const std::string &status = "Pending") {
        requestPages(status);
        if (k == Kind::Swapped) {
            root.mkdirs("/opt/kavri/tmp/ok");
            root.mkdirs("/var/tmp");
            ::unlink(root.at("/var/tmp/lnk").c_str());
            ASSERT_EQ(::symlink("../../opt/kavri/tmp/ok", root.at("/var/tmp/lnk").c_str()), 0);
            const auto set = run({"-set", "stagingdirectory=" + value(k)});
            ASSERT_EQ(set.exitCode, 0) << set.out << set.err << logs();
            ASSERT_TRUE(contains(set.out, "Set StagingDirectory: " + value(k))) << set.out;
        }
    }
    // After the check: the link now leads to the system's folder, or the
    // controller names a refused folder. Each holds what a stage left, so
    // that a command that followed it would find something to act on.
    void turn(Kind k) {
        if (k == Kind::Swapped) {
            ASSERT_EQ(::unlink(root.at("/var/tmp/lnk").c_str()), 0);
            ASSERT_EQ(::symlink("../../etc", root.at("/var/tmp/lnk").c_str()), 0);
            bait("/etc/stage");
        } else if (k == Kind::Named) {
            bait(refusedNamed);
            setStoredStaging(value(k));
        }
    }
    void bait(const std::string &folder) {
        root.writeFile(folder + "/.kavri_staging", "");
        root.writeFile(folder + "/bait.rpm", "bait");
    }
    void setStoredStaging(const std::string &v) {
        std::string tool = page("");
        tool = testsupport::withMember(tool, "StagingDirectory", "\"" + v + "\"");
        sim->command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + tool);
    }
    // The refusal the console gives for a value of kind `k`.
    std::string refusal(Kind k) const {
        return "Staging directory " + value(k) + " is refused as inside a system folder" +
               (k == Kind::Swapped ? " once its links are followed" : "");
    }
    // The system folders the turned kinds name hold only the bait.
    void untouched(const std::string &trace) {
        for (const std::string &f : {std::string("/etc/stage"), refusedNamed}) {
            if (!root.exists(f))
                continue;
            std::vector<std::string> e = entries(root.at(f));
            std::sort(e.begin(), e.end());
            EXPECT_EQ(e, (std::vector<std::string>{".kavri_staging", "bait.rpm"})) << trace << ": " << f;
        }
    }
    // Engine runs of one operation ("stage", "deploy", "verify") so far, as
    // the engine stand-in recorded them.
    int engineRuns(const std::string &operation) {
        int n = 0;
        for (const std::string &name : entries(root.at("/.vrell"))) {
            if (name.rfind("run-", 0) != 0)
                continue;
            const std::string run = root.readFile("/.vrell/" + name);
            const bool dry = contains(run, "DRYRUN=YES"), stage = contains(run, "-overridedb");
            const std::string was = dry ? (stage ? "stage" : "verify") : "deploy";
            n += was == operation ? 1 : 0;
        }
        return n;
    }
    std::string refusedNamed = "/etc/stg";
};

// The path the system gives a folder of the root, its links resolved.
std::string real(const std::string &path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// A path by the descriptor kavri holds a folder open by.
bool namesADescriptor(const std::string &text) {
    static const std::regex descriptor("/proc/[0-9]+/fd/[0-9]");
    return std::regex_search(text, descriptor);
}

// /stage: the plain folder stages; the others fail with the reason on the
// console and nothing lands where the value leads. Both refused folders the
// controller may name are in the row: a system folder and the tool's program
// folder.
TEST_F(StagingAtUse, Stage) {
    for (const Kind k : {Kind::Plain, Kind::Swapped, Kind::Named}) {
        for (const std::string named : {"/etc/stg", "/opt/kavri/bin/stg"}) {
            if (k != Kind::Named && named != "/etc/stg")
                continue;
            refusedNamed = named;
            const std::string trace = std::string(nameOf(k)) + " " + named;
            request(k);
            turn(k);
            const auto r = run({"/stage"});
            if (k == Kind::Plain) {
                EXPECT_EQ(r.exitCode, 0) << trace << r.out << r.err << logs();
                EXPECT_TRUE(contains(r.out, "Staged 1 components to [" + value(k) + "]")) << trace << r.out;
                EXPECT_EQ(requestStatus(), "Staged") << trace;
                EXPECT_TRUE(root.exists(kStaging + "/good.rpm")) << trace;
                continue;
            }
            EXPECT_NE(r.exitCode, 0) << trace << r.out;
            EXPECT_TRUE(contains(r.out, refusal(k) + "\n")) << trace << r.out;
            EXPECT_TRUE(contains(r.out, "Could not clear the staging directory. Staging failed\n")) << trace << r.out;
            EXPECT_EQ(requestStatus(), "StageFailed") << trace;
            EXPECT_EQ(messageId(), "ClearStagingFailed") << trace;
            EXPECT_EQ(engineRuns("stage"), 1) << trace << "only the plain row's";
            untouched(trace);
        }
    }
}

// /deploy of a request staged in an accepted folder: the engine runs from
// the folder the value reaches at the deploy, under the rule, or not at all.
TEST_F(StagingAtUse, Deploy) {
    root.mkdirs("/work/logs");
    for (const Kind k : {Kind::Plain, Kind::Swapped, Kind::Named}) {
        const std::string trace = nameOf(k);
        request(k);
        const auto staged = run({"/stage"});
        ASSERT_EQ(requestStatus(), "Staged") << trace << staged.out << logs();
        turn(k);
        const int before = engineRuns("deploy");
        const auto r = run({"/deploy"});
        if (k == Kind::Plain) {
            EXPECT_TRUE(contains(r.out, "Deployment successful\n")) << trace << r.out << logs();
            EXPECT_EQ(engineRuns("deploy"), before + 1) << trace;
            EXPECT_EQ(requestStatus(), "InstalledPendingReboot") << trace;
            // The installed package is pending no more: the next rows stage it again.
            root.writeFile("/.vrell/installed.json", "{}");
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << trace << r.out;
        EXPECT_TRUE(contains(r.out, refusal(k) + "; deploy failed\n")) << trace << r.out;
        EXPECT_EQ(engineRuns("deploy"), before) << trace << "the engine ran";
        EXPECT_EQ(requestStatus(), "InstallFailed") << trace;
        EXPECT_EQ(messageId(), "StagingDirectoryValidationFailed") << trace;
        untouched(trace);
    }
}

// /verify after a deploy from an accepted folder: the staged files are
// checked and the engine verifies from the folder held under the rule.
TEST_F(StagingAtUse, Verify) {
    root.mkdirs("/work/logs");
    for (const Kind k : {Kind::Plain, Kind::Swapped, Kind::Named}) {
        const std::string trace = nameOf(k);
        request(k);
        run({"/stage"});
        const auto deployed = run({"/deploy"});
        ASSERT_EQ(requestStatus(), "InstalledPendingReboot") << trace << deployed.out << logs();
        root.writeFile("/.hostbin/esxcli/state.boottime",
                       std::to_string(QDateTime::currentDateTime().toSecsSinceEpoch() - 5));
        turn(k);
        const int before = engineRuns("verify");
        const auto r = run({"/verify"});
        root.writeFile("/.hostbin/esxcli/state.boottime",
                       std::to_string(QDateTime::currentDateTime().addSecs(-7200).toSecsSinceEpoch()));
        root.writeFile("/.vrell/installed.json", "{}");
        if (k == Kind::Plain) {
            EXPECT_TRUE(contains(r.out, "Verification successful\n")) << trace << r.out << logs();
            EXPECT_EQ(requestStatus(), "Activated") << trace;
            continue;
        }
        EXPECT_TRUE(contains(r.out, refusal(k) + "\n")) << trace << r.out << logs();
        EXPECT_EQ(engineRuns("verify"), before) << trace << "the engine ran";
        EXPECT_EQ(requestStatus(), "ActivateFailed") << trace;
        untouched(trace);
    }
}

// The packaged staging folder in /tmp found another user's at the deploy:
// set aside, never followed, and said where the command runs, not only in
// the log, before the deploy fails for what the new folder lacks.
TEST_F(StagingAtUse, ASetAsideAtTheDeployIsSaidOnTheConsole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for another user's folder";
    root.mkdirs("/work/logs");
    root.mkdirs("/tmp");
    ASSERT_EQ(::chmod(root.at("/tmp").c_str(), 01777), 0);
    const std::string tmpStaging = "/tmp/stagingdirectory";
    requestPages("Pending");
    setStoredStaging(root.at(tmpStaging));
    const auto staged = run({"/stage"});
    ASSERT_EQ(requestStatus(), "Staged") << staged.out << staged.err << logs();
    ASSERT_EQ(std::system(("cd '" + root.path() + "' && mv tmp/stagingdirectory tmp/staged && mkdir " +
                           "tmp/stagingdirectory && touch tmp/stagingdirectory/theirs.rpm && chown -R 65534 " +
                           "tmp/stagingdirectory")
                              .c_str()),
              0);
    const auto r = run({"/deploy"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    const std::string said = "The tool's folder /tmp/stagingdirectory was a folder of user 65534; it is set aside, "
                             "not followed, as /tmp/stagingdirectory.set-aside.65534.";
    EXPECT_TRUE(contains(r.out + r.err, said)) << r.out << r.err;
    EXPECT_FALSE(root.exists(tmpStaging + "/theirs.rpm"));
}

// /clearstaging: only the plain folder is emptied.
TEST_F(StagingAtUse, ClearStaging) {
    for (const Kind k : {Kind::Plain, Kind::Swapped, Kind::Named}) {
        const std::string trace = nameOf(k);
        request(k, "Idle");
        root.writeFile(kStaging + "/left.rpm", "left");
        turn(k);
        const auto r = run({"/clearstaging"});
        if (k == Kind::Plain) {
            EXPECT_EQ(r.exitCode, 0) << trace << r.out << logs();
            EXPECT_EQ(r.out, "Cleared Staging directory\n") << trace;
            EXPECT_FALSE(root.exists(kStaging + "/left.rpm")) << trace;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << trace << r.out;
        EXPECT_EQ(r.out, refusal(k) + "\nFailed to clear staging directory\n") << trace;
        untouched(trace);
    }
}

// The folder changed in the middle of a stage, while the engine takes its
// inventory: the stage keeps to the folder it held (nothing is written where
// the value leads now) and fails, saying why, instead of answering Staged.
TEST_F(StagingAtUse, FolderChangedDuringTheStage) {
    struct Case {
        const char *what;
        bool link; // replaced by a link to the system's folder, or moved away
    } cases[] = {{"replaced by a link to a system folder", true}, {"moved away", false}};
    for (const Case &c : cases) {
        request(Kind::Plain);
        testsupport::removeTree(root.at("/var/log/vrell"));
        std::string scenario = root.readFile("/.vrell/scenario.json");
        if (!contains(scenario, "\"stage\""))
            scenario.insert(scenario.find('{') + 1, "\"stage\":{\"steps\":[{},{}],\"stepDelayMs\":3000},");
        root.writeFile("/.vrell/scenario.json", scenario);
        testsupport::RunResult r;
        std::thread stage([&] { r = run({"/stage"}); });
        const bool engineRuns = testsupport::waitFor(
            [&] {
                for (const std::string &n : entries(root.at("/var/log/vrell")))
                    if (n.rfind("VRELL_Execution_Details_", 0) == 0)
                        return true;
                return false;
            },
            120000);
        if (engineRuns) {
            EXPECT_EQ(::rename(root.at(kStaging).c_str(), root.at(kStaging + ".away").c_str()), 0);
            if (c.link) {
                EXPECT_EQ(::symlink("../../../etc", root.at(kStaging).c_str()), 0);
            }
        }
        stage.join();
        ASSERT_TRUE(engineRuns) << c.what << r.out << logs();
        EXPECT_NE(r.exitCode, 0) << c.what << r.out;
        EXPECT_FALSE(contains(r.out, "Staged 1 components")) << c.what << r.out;
        EXPECT_TRUE(contains(r.out, c.link
                                        ? "Staging directory " + value(Kind::Plain) + " is refused as a symbolic link\n"
                                        : "Staging directory " + value(Kind::Plain) + " does not exist\n"))
            << c.what << r.out;
        EXPECT_TRUE(contains(r.out, "Staging directory changed during staging; Staging Failed\n")) << c.what << r.out;
        EXPECT_EQ(requestStatus(), "StageFailed") << c.what;
        EXPECT_EQ(messageId(), "StagingDirectoryValidationFailed") << c.what;
        // What the stage wrote went into the folder it held, and it stopped
        // right after the engine, which was named the folder by its path:
        // no component was copied anywhere.
        EXPECT_TRUE(root.exists(kStaging + ".away/x64")) << c.what;
        EXPECT_FALSE(root.exists(kStaging + ".away/good.rpm")) << c.what;
        EXPECT_FALSE(root.exists("/etc/good.rpm")) << c.what;
        EXPECT_FALSE(root.exists("/etc/x64")) << c.what;
        ::unlink(root.at(kStaging).c_str());
        testsupport::removeTree(root.at(kStaging + ".away"));
    }
}

// The engine gets the staging folder by the host's path for it, never by
// the descriptor kavri holds it open by (a path that names nothing once
// kavri has ended, or for another process): its arguments, its input file's
// folders; nor does the console, a controller page or a log line name it so.
TEST_F(StagingAtUse, EngineGetsTheFolderByItsPath) {
    root.mkdirs("/work/logs");
    request(Kind::Plain);
    const auto staged = run({"/stage"});
    ASSERT_EQ(requestStatus(), "Staged") << staged.out << logs();
    const auto deployed = run({"/deploy"});
    ASSERT_EQ(requestStatus(), "InstalledPendingReboot") << deployed.out << logs();
    const std::string folder = real(root.at(kStaging));
    int runs = 0;
    for (const std::string &name : entries(root.at("/.vrell"))) {
        if (name.rfind("run-", 0) != 0)
            continue;
        ++runs;
        const std::string record = root.readFile("/.vrell/" + name);
        EXPECT_FALSE(namesADescriptor(record)) << name << ": " << record;
        EXPECT_TRUE(contains(record, "\"inputFile\" : \"" + folder + "/")) << name << ": " << record;
        EXPECT_TRUE(contains(record, "DEBUGLOGDIR=" + folder + "/vrelldebuglogdir")) << name << ": " << record;
        const std::string named = contains(record, "DRYRUN=YES") ? "REPORTDIR=" : "SOURCEPATH=";
        EXPECT_TRUE(contains(record, named + folder + "\"")) << name << ": " << record;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(namesADescriptor(staged.out + staged.err + deployed.out + deployed.err)) << staged.out << deployed.out;
    for (const char *name : {"", "settings/", "systeminventory/"})
        EXPECT_FALSE(namesADescriptor(page(name))) << name << ": " << page(name);
    // Lines the logger wrapped, put together again.
    std::string lines = logs();
    lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
    EXPECT_FALSE(namesADescriptor(lines)) << logs();
    EXPECT_TRUE(contains(lines, "Path for vrell debug log directory: " + folder + "/vrelldebuglogdir")) << logs();
}

// The text without blanks and line breaks, as a log wraps it.
std::string flat(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
    return text;
}

// How often `message` stands in the log at `level` ("INFO", ...).
int loggedAt(const std::string &log, const std::string &level, const std::string &message) {
    const std::string text = flat(log), wanted = flat(message);
    int n = 0;
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
        size_t last = 0;
        std::string found;
        for (const char *l : {"INFO", "WARN", "ERROR", "DEBUG"}) {
            const size_t p = text.rfind(std::string("[") + l + "]", at);
            if (p != std::string::npos && (found.empty() || p > last)) {
                last = p;
                found = l;
            }
        }
        n += found == level ? 1 : 0;
    }
    return n;
}

// The permission bits of a folder of the root.
mode_t modeOf(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder is handed on by its path only while no one but root can change
// where that path leads: each folder above it owned by root and writable by
// group or others only when sticky, the folder itself by root alone. Any folder but the
// tool's own ones found so is refused, the refusal saying what to do, and
// left as it is. The tool's temporary folder holds the tool's own files
// too: sticky or not, it is writable by root alone before any is used.
TEST_F(StagingAtUse, FolderOthersCanChangeIsRefused) {
    struct Case {
        const char *what;
        std::string staging; // the stored folder, as the host names it
        std::string folder;  // made writable by others
        mode_t mode;
        const char *at; // where the way is open, none when it is not
    } cases[] = {
        {"a folder elsewhere writable by its group", "/var/tmp/kstage", "/var/tmp/kstage", 0775, "/var/tmp/kstage"},
        {"a folder elsewhere writable by all but sticky", "/var/tmp/kstage", "/var/tmp/kstage", 01777,
         "/var/tmp/kstage"},
        {"a folder above it writable by all", "/var/tmp/kopen/stage", "/var/tmp/kopen", 0777, "/var/tmp/kopen"},
        {"the tool's folder above writable by all but sticky", kStaging, "/opt/kavri/tmp", 01777, nullptr},
    };
    // The mode each case leaves: the tool's own folder tightened, any other left as it is.
    const auto left = [](const Case &c) { return std::string(c.folder) == "/opt/kavri/tmp" ? 0755 : c.mode; };
    for (const Case &c : cases) {
        request(Kind::Plain);
        // The folder as the tool makes its own, so that only the way decides.
        bait(c.staging);
        ::unlink(root.at(c.staging + "/bait.rpm").c_str());
        setStoredStaging(root.at(c.staging));
        const mode_t before = modeOf(root.at(c.folder));
        ASSERT_EQ(::chmod(root.at(c.folder).c_str(), c.mode), 0) << c.what;
        const auto r = run({"/stage"});
        const mode_t after = modeOf(root.at(c.folder));
        ::chmod(root.at(c.folder).c_str(), before);
        EXPECT_EQ(after, static_cast<mode_t>(left(c))) << c.what;
        if (!c.at) {
            EXPECT_EQ(r.exitCode, 0) << c.what << r.out << logs();
            EXPECT_EQ(requestStatus(), "Staged") << c.what;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << c.what << r.out;
        EXPECT_TRUE(contains(r.out, "Staging directory " + root.at(c.staging) +
                                        " is refused as changeable by others than root at " + c.at +
                                        "; only root may be able to change " + c.at +
                                        ": make it owned by root and not writable by group or others\n"))
            << c.what << r.out;
        EXPECT_TRUE(contains(r.out, "Could not clear the staging directory. Staging failed\n")) << c.what << r.out;
        EXPECT_EQ(requestStatus(), "StageFailed") << c.what;
        EXPECT_EQ(engineRuns("stage"), 0) << c.what;
        EXPECT_TRUE(root.exists(c.staging + "/.kavri_staging")) << c.what;
    }
}

// The tool's own folders at their fixed places, found writable by group or
// others while owned by root (as a former release left them under a loose
// umask), lose that write at the command that holds the staging folder, which
// logs it and goes on: clear, stage and deploy. The staging folder itself
// loses a sticky bit too.
TEST_F(StagingAtUse, TheToolsOwnFoldersOthersCanChangeAreTightened) {
    root.mkdirs("/work/logs");
    struct Case {
        const char *command, *status;
        std::string folder; // made writable by others
        mode_t mode;
        std::string answer;
    } cases[] = {
        {"/clearstaging", "Idle", kStaging, 0775, "Cleared Staging directory\n"},
        {"/clearstaging", "Idle", "/opt/kavri/tmp", 0775, "Cleared Staging directory\n"},
        {"/clearstaging", "Idle", "/opt/kavri", 0775, "Cleared Staging directory\n"},
        {"/stage", "Pending", kStaging, 0775, "Staged 1 components to [" + root.at(kStaging) + "]\n"},
        {"/stage", "Pending", "/opt/kavri/tmp", 0777, "Staged 1 components to [" + root.at(kStaging) + "]\n"},
        {"/stage", "Pending", kStaging, 01777, "Staged 1 components to [" + root.at(kStaging) + "]\n"},
        {"/deploy", "Pending", kStaging, 0775, "Deployment successful\n"},
        {"/deploy", "Pending", "/opt/kavri", 0775, "Deployment successful\n"},
    };
    for (const Case &c : cases) {
        const std::string trace = std::string(c.command) + " " + c.folder;
        request(Kind::Plain, c.status);
        root.writeFile(kStaging + "/left.rpm", "left");
        root.writeFile("/.vrell/installed.json", "{}");
        const mode_t expected = c.mode & ~mode_t(c.folder == kStaging ? 01022 : 022);
        char modes[64];
        std::snprintf(modes, sizeof modes, "(mode %04o); its mode is set to %04o", unsigned(c.mode),
                      unsigned(expected));
        const std::string tightened = "The tool's folder " + c.folder + " was changeable by others than root " + modes;
        const int logged = loggedAt(logs(), "INFO", tightened);
        const mode_t before = modeOf(root.at(c.folder));
        ASSERT_EQ(::chmod(root.at(c.folder).c_str(), c.mode), 0) << trace;
        const auto r = run({c.command});
        const mode_t after = modeOf(root.at(c.folder));
        ::chmod(root.at(c.folder).c_str(), before);
        EXPECT_EQ(r.exitCode, 0) << trace << r.out << r.err << logs();
        EXPECT_TRUE(contains(r.out, c.answer)) << trace << r.out;
        EXPECT_EQ(after, expected) << trace;
        EXPECT_EQ(loggedAt(logs(), "INFO", tightened), logged + 1) << trace << logs();
        EXPECT_FALSE(root.exists(kStaging + "/left.rpm")) << trace;
    }
}

// A folder of the system on the way to the tool's (/opt) that others can
// change is no folder of the tool's: never changed, the run refused with the
// rule's text, nothing cleared.
TEST_F(StagingAtUse, ASystemFolderOnTheWayOthersCanChangeIsRefusedNeverChanged) {
    for (const mode_t mode : {mode_t(0775), mode_t(0777)}) {
        request(Kind::Plain, "Idle");
        root.writeFile(kStaging + "/left.rpm", "left");
        const mode_t before = modeOf(root.at("/opt"));
        ASSERT_EQ(::chmod(root.at("/opt").c_str(), mode), 0);
        const auto r = run({"/clearstaging"});
        const mode_t after = modeOf(root.at("/opt"));
        ::chmod(root.at("/opt").c_str(), before);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(after, mode);
        EXPECT_TRUE(contains(r.out + r.err, "The tool's folder /opt/kavri/tmp is refused as changeable by others than "
                                            "root at /opt; only root may be able to change /opt"))
            << r.out << r.err;
        EXPECT_TRUE(root.exists(kStaging + "/left.rpm"));
    }
}

// A link on the way swapped to a system folder between the look at the
// value and its resolution: the folder the resolution reached is held to
// the rule too, and nothing is staged there.
TEST_F(StagingAtUse, LinkSwappedWhileTheValueIsResolved) {
    request(Kind::Swapped);
    const std::string gate = root.at("/.gate");
    root.mkdirs("/.gate");
    root.writeFile("/.gate/armed", "");
    bait("/etc/stage");
    testsupport::ScopedEnv env("KAVRI_TEST_STAGING_RESOLVE_GATE", gate);
    testsupport::RunResult r;
    std::thread stage([&] { r = run({"/stage"}); });
    const bool reached = testsupport::waitFor([&] { return root.exists("/.gate/reached"); }, 120000);
    if (reached) {
        EXPECT_EQ(::unlink(root.at("/var/tmp/lnk").c_str()), 0);
        EXPECT_EQ(::symlink("../../etc", root.at("/var/tmp/lnk").c_str()), 0);
        EXPECT_EQ(::unlink(root.at("/.gate/reached").c_str()), 0);
    }
    stage.join();
    ASSERT_TRUE(reached) << r.out << logs();
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(
        contains(r.out, "Staging directory " + value(Kind::Swapped) + " is refused as inside a system folder\n"))
        << r.out;
    EXPECT_EQ(requestStatus(), "StageFailed");
    untouched("swapped during the resolution");
}

} // namespace
