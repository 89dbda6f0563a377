// Start-up gates, service loop and the on-demand run of the real program.
#include "AppcoreTestUtil.h"

#include "CQarnToolsLinuxServiceManager.h"
#include "KavriBuildVersion.h"

#include "PtySession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using appcoretest::KavriRoot;

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(KavriRoot, UnsupportedHardwareRefused) {
    supportedHardware(false);
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"/status"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Kavri is not supported on pre-Zel10(Zel9/Zel8) systems.\n");
    }
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/kavri_1.log"));
}

TEST_F(KavriRoot, InstallerLockHonouredOnlyAsRootOwnedFile) {
    timeScale = "1000"; // the runs let through wait for a controller there is none of
    const std::string refused = "Kavri installation is in progress, please retry the command later.\n";
    const std::string lock = root.writeFile("/tmp/installer.lock", "");
    auto r = run({"/status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, refused);
    EXPECT_TRUE(contains(logs(), "Kavri installation is in progress, please retry the command later"));
    // Exempting words anywhere in the first argument.
    for (const char *word : {"-migratedb", "/status-installer", "-detectzuv", "-GETAPPTOKEN"}) {
        r = run({word});
        EXPECT_NE(r.out, refused) << word;
    }
    // The service is not subject to the lock (here it ends at its runtime
    // folder, a regular file).
    const std::string runtime = root.writeFile("/var/run/vmware", "");
    r = run({"/svc"});
    EXPECT_NE(r.out, refused);
    EXPECT_EQ(r.exitCode, 1);
    ::unlink(runtime.c_str());
    // A lock that another user could have made counts for nothing.
    ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
    r = run({"/status"});
    EXPECT_NE(r.out, refused);
    ::unlink(lock.c_str());
    ::mkdir(lock.c_str(), 0755);
    r = run({"/status"});
    EXPECT_NE(r.out, refused);
}

TEST_F(KavriRoot, MigrateDbAndUpgradeWaitEndWithOne) {
    auto r = run({"-migratedb"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(logs(), "Arguments=-migratedb"));
    r = run({"/WaitForUpgrade"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

// The upgrade from a version of 2.7 or later, as the installer leaves it: the
// old store beside bin, no current version folder. The program brings the
// old record into the live store unless that holds one of its own (a record
// the start-up check wrote holds only the defaults), takes the live store to
// the current version and removes the old store with the credentials it holds.
TEST_F(KavriRoot, MigrateDbFromALaterVersionRemovesItsStore) {
    const std::string old =
        "{\"zuvname\":\"MIGRATED-ZUV\",\"providertype\":2,\"certificatepath\":\"/etc/zuv.crt\","
        "\"privatekeypath\":\"/etc/zuv.key\",\"username\":\"olduser\",\"kavriversionDB\":\"6.1.0.5\"}";
    const struct {
        const char *live; // the live record before the run; null: none
        const char *kept; // what the live record holds afterwards
    } cases[] = {
        {nullptr, "\"olduser\""},
        {"{\"zuvname\":\"localzuv\",\"providertype\":0,\"username\":\"\",\"kavriversionDB\":\"6.2.0.\"}",
         "\"olduser\""},
        {"{\"zuvname\":\"localzuv\",\"username\":\"enc-live\",\"kavriversionDB\":\"6.1.0.5\"}", "\"enc-live\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.live ? c.live : "no live store");
        testsupport::removeTree(root.at("/opt/kavri/vital"));
        root.writeFile("/opt/kavri/6_1_0_5/CKavriZuvDetails.json", old, 0600);
        if (c.live)
            root.writeFile("/opt/kavri/vital/CKavriZuvDetails.json", c.live, 0600);
        EXPECT_EQ(run({"-migratedb"}).exitCode, 1);
        EXPECT_FALSE(root.exists("/opt/kavri/6_1_0_5")) << logs();
        const std::string live = root.exists("/opt/kavri/vital/CKavriZuvDetails.json")
                                     ? root.readFile("/opt/kavri/vital/CKavriZuvDetails.json")
                                     : "";
        EXPECT_TRUE(contains(live, "\"kavriversionDB\":\"6.2.0.\"")) << live;
        EXPECT_TRUE(contains(live, c.kept)) << live;
        if (std::string(c.kept) == "\"olduser\"") {
            for (const char *part : {"\"MIGRATED-ZUV\"", "\"providertype\":2", "/etc/zuv.crt", "/etc/zuv.key"})
                EXPECT_TRUE(contains(live, part)) << live;
        }
    }
}

TEST_F(KavriRoot, EnvironmentFlags) {
    // The flags are logged at start; a fast clock cuts short the controller
    // waits of the command after them.
    timeScale = "1000";
    run({"/status"}, "", {{"CINDRA", "01"}});
    EXPECT_TRUE(contains(logs(), "CINDRA flag is enabled"));
    testsupport::removeTree(root.at("/opt/kavri/tmp"));
    run({"/status"}, "", {{"CINDRA", "yes"}, {"MINISOCINDRA", "2"}});
    EXPECT_FALSE(contains(logs(), "flag is enabled"));
    run({"/status"}, "", {{"CINDRA", "1"}, {"MINISOCINDRA", "1"}});
    EXPECT_TRUE(contains(logs(), "CINDRA flag is enabled"));
    EXPECT_TRUE(contains(logs(), "MINISOCINDRA flag is enabled"));
}

// The service's runtime folder is held to the folders' rule before its lock
// and pid files are made there: anything but a folder of root that only root
// may change refuses the service, which says why and leaves it as it is.
TEST_F(KavriRoot, RuntimeFolderNotRootsRefusesTheService) {
    const std::string folder = root.at("/var/run/vmware");
    const std::string open = "changeable by others than root at /var/run/vmware; only root may be able to change "
                             "/var/run/vmware: make it owned by root and not writable by group or others";
    struct Row {
        const char *what;
        std::function<void()> make;
        std::string why;
    } rows[] = {
        {"a regular file", [&] { root.writeFile("/var/run/vmware", "kept\n"); }, "not a folder"},
        {"a link to a folder",
         [&] {
             root.mkdirs("/var/run/elsewhere");
             ASSERT_EQ(::chown(root.at("/var/run/elsewhere").c_str(), 65534, 65534), 0);
             ASSERT_EQ(::symlink("elsewhere", folder.c_str()), 0);
             ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
         },
         "a symbolic link"},
        {"a folder of another user",
         [&] {
             root.mkdirs("/var/run/vmware");
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         open},
    };
    for (const Row &row : rows) {
        if (::geteuid() != 0 && std::string(row.what) != "a regular file")
            continue;
        testsupport::removeTree(root.at("/var/run"));
        root.mkdirs("/var/run");
        row.make();
        const auto r = run({"/svc"});
        EXPECT_EQ(r.exitCode, 1) << row.what;
        EXPECT_EQ(r.out,
                  "The tool's folder /var/run/vmware is refused as " + row.why + "; the service does not start.\n")
            << row.what;
        EXPECT_FALSE(contains(logs("kavriservice"), "Starting polling loop")) << row.what;
        // Nothing of the service was made there.
        for (const char *name : {"daemon-kavri-kavri.lock", "daemon-kavri-kavri.pid", "daemon-kavri-kavri.refusal"}) {
            struct stat st {};
            EXPECT_NE(::lstat((root.at("/var/run/elsewhere/") + name).c_str(), &st), 0) << row.what << " " << name;
            EXPECT_NE(::lstat((folder + "/" + name).c_str(), &st), 0) << row.what << " " << name;
        }
    }
}

// A pid file that cannot be written once the lock is held (its folder
// read-only, in a mount namespace of the run's own) ends the service with
// 1 before its polling loop, the reason logged.
TEST_F(KavriRoot, PidFileNotWritableEndsWithOne) {
    if (std::system("/usr/bin/unshare -m /bin/true 2>/dev/null") != 0) {
        std::printf("skipped: no mount namespace can be made here\n");
        return;
    }
    root.mkdirs("/var/run/vmware");
    ::chmod(root.at("/var/run/vmware").c_str(), 0755);
    const std::string real = program;
    program = root.writeFile(
        "/readonly-runtime",
        "#!/bin/sh\n"
        "exec /usr/bin/unshare -m /bin/sh -c '/usr/bin/mount --make-rprivate / && /usr/bin/mount --bind \"$1\" \"$1\" && "
        "/usr/bin/mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"' sh " +
            root.at("/var/run/vmware") + " " + real + " \"$@\"\n",
        0755);
    const auto r = run({"/svc"});
    program = real;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string log = logs("kavriservice");
    EXPECT_TRUE(contains(log, "Service started")) << log;
    EXPECT_TRUE(contains(log, "writeLinuxServicePidToFile:not able to create a pid file")) << log;
    EXPECT_FALSE(contains(log, "Starting polling loop")) << log;
    EXPECT_TRUE(pidText().empty());
}

// Without a controller every page access waits out the adapter's connect
// attempts; a faster clock keeps the service's first cycle short.
TEST_F(KavriRoot, ServiceRunsUntilSigterm) {
    processTimeScale.set("1000");
    // No runtime folder, as after a boot that empties /var/run: the service makes it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(waitFor([&] { return !pidText().empty(); })) << "no pid file";
    EXPECT_EQ(std::stoi(pidText()), child);
    struct stat runtime {};
    ASSERT_EQ(::lstat(root.at("/var/run/vmware").c_str(), &runtime), 0);
    EXPECT_TRUE(S_ISDIR(runtime.st_mode));
    EXPECT_EQ(runtime.st_mode & 07777, 0755u);
    EXPECT_EQ(runtime.st_uid, ::geteuid());
    ASSERT_TRUE(testsupport::waitForFirstPoll(root));
    ::kill(child, SIGTERM);
    int status = 0;
    bool ended = waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(root.exists("/var/run/vmware/daemon-kavri-kavri.pid"));
    const std::string log = logs("kavriservice");
    const size_t signal = log.find("In killSignalHandler(); received kill signal\n");
    const size_t stopped = log.find("Service stopped\n");
    ASSERT_NE(signal, std::string::npos);
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_LT(signal, stopped);
    EXPECT_TRUE(contains(log, "Running automode on service start\n"));
    // An empty vital folder is seeded from the packaged defaults.
    EXPECT_TRUE(contains(log, "The Kavri DB has been initialized with default Schema values"));
    EXPECT_TRUE(contains(log, "The Kavri Settings DB has been initialized with default Schema values"));
    EXPECT_TRUE(contains(log, "initializing System Inventory Db"));
    const std::string tool = root.readFile("/opt/kavri/vital/CKavriData.json");
    EXPECT_TRUE(contains(tool, root.at("/opt/kavri/tmp/stagingdirectory"))) << tool;
}

// Ctrl-C ends a service run in the foreground as SIGTERM does: the loop
// ends, the pid file goes.
TEST_F(KavriRoot, SigintStopsTheServiceAsSigtermDoes) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    testsupport::KavriService service(root, program);
    ASSERT_TRUE(service.waitForFirstPoll()) << logs("kavriservice");
    EXPECT_EQ(service.stop(SIGINT), 0);
    EXPECT_FALSE(root.exists("/var/run/vmware/daemon-kavri-kavri.pid"));
    EXPECT_TRUE(contains(logs("kavriservice"), "Service stopped\n"));
}

// A pid file names a running service only when its process is a kavri
// service: one left by a service that was killed, or naming a process of
// another program now, is stale.
TEST_F(KavriRoot, StalePidFileIsNoRunningService) {
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    const pid_t ended = appcoretest::endedPid();
    ASSERT_GE(ended, 0);
    const pid_t other = appcoretest::pausedChild();
    ASSERT_GE(other, 0);
    const std::string pidFile = "/var/run/vmware/daemon-kavri-kavri.pid";
    for (const std::string &text : {std::to_string(ended), std::to_string(other), std::string("none")}) {
        SCOPED_TRACE(text);
        root.writeFile(pidFile, text);
        CQarnToolsLinuxServiceManager manager(nullptr);
        EXPECT_EQ(manager.getServiceState(), 10);
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::unlink(root.at(pidFile).c_str());
}

// A second service is refused while the first runs, and leaves its pid
// file alone; a pid file left by a service that ended stops no new one.
TEST_F(KavriRoot, SecondServiceIsRefusedBesideARunningOne) {
    processTimeScale.set("1000");
    const pid_t ended = appcoretest::endedPid();
    ASSERT_GE(ended, 0);
    root.writeFile("/var/run/vmware/daemon-kavri-kavri.pid", std::to_string(ended));
    testsupport::KavriService first(root, program);
    ASSERT_TRUE(waitFor([&] { return pidText() == std::to_string(first.pid()); })) << pidText();
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"/svc"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "Another Instance of Kavri service is running already.\n");
    }
    EXPECT_EQ(pidText(), std::to_string(first.pid()));
    EXPECT_TRUE(contains(logs("kavriservice"), "Another Instance of Kavri service is running already."));
    EXPECT_EQ(first.stop(), 0);
}

TEST_F(KavriRoot, ServiceManagerStartsAndStopsTheDaemon) {
    processTimeScale.set("1000");
    root.mkdirs("/var/run/vmware");
    CQarnToolsLinuxServiceManager missing(nullptr);
    EXPECT_EQ(missing.getServiceState(), 11);
    root.writeFile("/opt/kavri/bin/kavrid.sh", "#!/bin/sh\n", 0755);
    {
        CQarnToolsLinuxServiceManager manager(nullptr);
        EXPECT_EQ(manager.getServiceState(), 10);
        ASSERT_EQ(manager.startService(), 0);
        const int pending = manager.getServiceState();
        EXPECT_TRUE(pending == 13 || pending == 9) << pending;
        ASSERT_TRUE(waitFor([&] { return manager.getServiceState() == 9; }));
    }
    CQarnToolsLinuxServiceManager manager(nullptr);
    EXPECT_EQ(manager.getServiceState(), 9);
    ASSERT_EQ(manager.stopService(), 0);
    const int pending = manager.getServiceState();
    EXPECT_TRUE(pending == 14 || pending == 10) << pending;
    ASSERT_TRUE(waitFor([&] { return manager.getServiceState() == 10; }));
    const auto calls = root.fakeCalls("esxcli");
    std::vector<std::string> controls;
    for (const auto &c : calls)
        if (c.size() == 6 && c[1] == "daemon")
            controls.push_back(c[3] + " " + c[4] + " " + c[5]);
    EXPECT_EQ(controls, (std::vector<std::string>{"start -s kavri", "stop -s kavri"}));
    const std::string log = logs("kavriservice");
    EXPECT_TRUE(contains(log, "Service stopped\n"));
}

TEST_F(KavriRoot, CommandLineRefusals) {
    auto r = run({"status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Command or parameter(s) is invalid or out-of-range. Use kavri /help to get available commands "
                     "and syntax.\n");
    r = run({"/set", "pollingintervalinminutes=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "Invalid options: Value given is out of range (2-1440)\n"));
    root.fakeDefault("vmware", "VMware ESXi 7.0.0 build-1\n", 0);
    r = run({"/stop"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Command not allowed.\n");
}

TEST_F(KavriRoot, ControllerUnreachableRefusesTheCommand) {
    const auto r = run({"/stage"});
    EXPECT_EQ(r.exitCode, 1);
    // Only the adapter's own guidance reaches the console.
    EXPECT_EQ(r.out, "Communication to Zuv failed. If Zuv is configured in any of the higher security modes, then use "
                     "kavri -set zuvusername=<username> zuvpassword=<password> to set the Zuv credentials. If Zuv is "
                     "in CAC mode, then use kavri -addcertificate <path_to_certificate_file> to set the certificate "
                     "details\n");
    EXPECT_TRUE(contains(logs(), "Command 3 execution will not proceed as Lumo is not accessible."));
}

// The version command runs through the same creation step the others do.
TEST_F(KavriRoot, CommandRunsThroughItsBuiltExecutor) {
    const auto r = run({"/version"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Copyright (C) Dunmar. All rights reserved.\nKavri version 6.2.0.\n");
    EXPECT_FALSE(contains(logs(), "Object creation failed"));
}

// An on-demand run logs to the highest-numbered file of its own base and
// moves on to the next number once that file is full.
TEST_F(KavriRoot, RunPicksAndRotatesItsLogFile) {
    const std::string dir = "/opt/kavri/tmp/";
    root.writeFile(dir + "kavri_1.log", "one\n");
    root.writeFile(dir + "kavri_2.log", std::string(10000000, 'x'));
    root.writeFile(dir + "kavri_old.log", "old\n");
    root.writeFile(dir + "kavriservice_9.log", "service\n");
    ASSERT_EQ(run({"/version"}).exitCode, 0);
    EXPECT_FALSE(root.exists(dir + "kavri_1.log"));
    EXPECT_EQ(root.readFile(dir + "kavri_2.log").size(), 10000000u);
    EXPECT_EQ(root.readFile(dir + "kavri_old.log"), "old\n");
    EXPECT_EQ(root.readFile(dir + "kavriservice_9.log"), "service\n");
    const std::string first = root.readFile(dir + "kavri_3.log");
    EXPECT_EQ(first.rfind(std::string(123, '*') + "\n*          Kavri Log", 0), 0u) << first.substr(0, 300);
    // The version's fields as the build filled them: the release, the
    // branch and the revision it was made from.
    EXPECT_TRUE(contains(first, std::string("*          Kavri Version: ") + KAVRI_BUILD_VERSION_TEXT)) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex("Kavri Version: 6\\.2\\.0\\.\\.[^ .][^ ]*\\.[0-9]+\\.x64 ")))
        << first;
    EXPECT_FALSE(contains(first, "QARNTOOLS_SVN")) << first;

    // The next run appends to the same file, below a header of its own.
    ASSERT_EQ(run({"/version"}).exitCode, 0);
    const std::string both = root.readFile(dir + "kavri_3.log");
    EXPECT_EQ(both.rfind(first, 0), 0u);
    EXPECT_TRUE(contains(both.substr(first.size()), "*          Kavri Log"));
    EXPECT_FALSE(root.exists(dir + "kavri_4.log"));
}

// Every file below a folder, joined.
std::string allFilesBelow(const std::string &dir) {
    std::string all;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                all += allFilesBelow(path);
            else if (S_ISREG(st.st_mode) && name != "kavri")
                all += testsupport::slurp(path);
        }
        ::closedir(d);
    }
    return all;
}

// A password argument holding blanks is masked whole wherever the command
// line is logged.
TEST_F(KavriRoot, PasswordArgumentsWithBlanksMaskedWhole) {
    struct Case {
        std::vector<std::string> args;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {{"stage", "-p", "PwA1 PwB1"}, "PwB1"},
        {{"/stage", "-p", "PwA2 PwB2"}, "PwB2"},
        {{"stage", "zuvpassword=ZpA3 ZpB3"}, "ZpB3"},
        {{"stage", "ZUV_PASSWORD=ZpA4 ZpB4"}, "ZpB4"},
        {{"zuvpassword=ZpA5 ZpB5"}, "ZpB5"},
        {{"appaccount", "create", "-u", "bob", "-P", "ApA6 ApB6"}, "ApB6"},
    };
    for (const Case &c : cases) {
        const auto r = run(c.args);
        const std::string everything = r.out + r.err + allFilesBelow(root.path());
        EXPECT_FALSE(contains(everything, c.secret)) << c.secret;
        EXPECT_FALSE(contains(everything, c.secret.substr(0, 2) + "A")) << c.secret;
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
    }
    const auto r = run({"stage", "-p", "PwA7 PwB7"});
    EXPECT_TRUE(contains(logs(), "Command stage -p <********> is invalid")) << logs();
}

TEST_F(KavriRoot, AppAccountPasswordNeverLogged) {
    const auto r = run({"appaccount", "create", "-u", "bob", "-p", "s3cret"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = logs();
    EXPECT_TRUE(contains(log, "Executing command 30"));
    EXPECT_FALSE(contains(log, "s3cret"));
    EXPECT_FALSE(contains(r.out, "s3cret"));
}

} // namespace

namespace {

// The pid of the running program installed at `program`, or 0.
pid_t findProgram(const std::string &program) {
    DIR *d = ::opendir("/proc");
    if (!d)
        return 0;
    pid_t found = 0;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char buf[4096];
        const ssize_t n = ::readlink(("/proc/" + name + "/exe").c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)) == program) {
            found = std::stoi(name);
            break;
        }
    }
    ::closedir(d);
    return found;
}

TEST_F(KavriRoot, MissingPasswordPromptedWithoutEcho) {
    testsupport::PtySession s(program, {"/set", "zuvusername=admin"}, root.env());
    ASSERT_TRUE(s.expect("Provide Zuv password for Zuv username: \r\n"));
    s.send("hidden-pw\r");
    EXPECT_TRUE(s.expect("Zuv cannot be accessed with the username and password supplied."));
    EXPECT_EQ(s.wait(), 1);
    EXPECT_FALSE(contains(s.output(), "hidden-pw"));
    EXPECT_FALSE(contains(logs(), "hidden-pw"));
}

TEST_F(KavriRoot, PasswordWordsOverwrittenInProcessArguments) {
    const std::string cert = root.writeFile("/data/zuv.pem", "cert");
    testsupport::PtySession s(program, {"/status", "zuvusername=admin", "zuvpassword=hush", "zuvcertificate=" + cert},
                              root.env());
    ASSERT_TRUE(s.expect("Enter private key path :"));
    const pid_t pid = findProgram(program);
    ASSERT_GT(pid, 0);
    const std::string cmdline = testsupport::slurp("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_TRUE(contains(cmdline, "zuvusername=admin"));
    EXPECT_TRUE(contains(cmdline, "zuvpassword=****"));
    EXPECT_FALSE(contains(cmdline, "hush"));
    s.send("\r");
    EXPECT_EQ(s.wait(), 1);
    EXPECT_FALSE(contains(logs(), "hush"));
}

} // namespace

namespace {
// The hostile states a local user or an older release can leave at one of
// the tool's paths, made by shell words ("{P}": the path in the test root,
// "{B}": a bait file outside the tool, which must be left as it is, "{T}":
// a folder of another user).
struct HostileRow {
    const char *what;
    const char *path;
    const char *make; // shell words
    int exitCode;
    std::string said;  // a line of the run's output (standard output and error)
    const char *after; // a shell test that holds afterwards, or null
    bool needsRoot;
};
} // namespace

// The tool's folders, its log file and its store files, each in every state
// a local user or an older release leaves: the run either works or says
// what it refused and why, a FIFO never holds it up, and nothing outside the
// tool changes (the bait keeps its contents, mode and owner).
TEST_F(KavriRoot, ToolPathsInEveryHostileState) {
    timeScale = "1000";
    const std::string ruleOpen = "changeable by others than root at P; only root may be able to change P: make it "
                                 "owned by root and not writable by group or others";
    const auto rule = [&](const char *folder, const char *at) {
        std::string text = ruleOpen;
        for (size_t i = 0; (i = text.find('P', i)) != std::string::npos; i += std::strlen(at))
            text.replace(i, 1, at);
        return std::string("The tool's folder ") + folder + " is refused as " + text + "; kavri does not run.";
    };
    const auto logRefused = [](const char *why) {
        return std::string("The log file /opt/kavri/tmp/kavri_1.log is refused as ") + why +
               "; nothing is logged there.";
    };
    const auto storeRefused = [](const char *file, const char *why, bool inPlace = false) {
        return std::string("The tool's file /opt/kavri/vital/") + file + " is refused as " + why +
               "; only a regular file of root" + (inPlace ? " with no other name" : "") +
               " that only root may change is used there; kavri does not run.";
    };
    const std::string version = "Kavri version 6.2.0.";
    const HostileRow rows[] = {
        // The temporary folder, where the logs go.
        {"tmp missing", "/opt/kavri/tmp", "rm -rf {P}", 0, version, "[ \"$(stat -c %a {P})\" = 700 ]", false},
        {"tmp writable by all", "/opt/kavri/tmp", "chmod 0777 {P}", 0, version, "[ \"$(stat -c %a {P})\" = 755 ]",
         false},
        {"tmp of another user", "/opt/kavri/tmp", "chown 65534 {P}", 1, rule("/opt/kavri/tmp", "/opt/kavri/tmp"),
         "[ ! -e {P}/kavri_1.log ]", true},
        {"tmp a link of another user", "/opt/kavri/tmp",
         "rm -rf {P} && mkdir -p {T} && chown 65534 {T} && ln -s {T} {P} && chown -h 65534 {P}", 1,
         "The tool's folder /opt/kavri/tmp is refused as a symbolic link; kavri does not run.",
         "[ -z \"$(ls -A {T})\" ]", true},
        {"tmp a regular file", "/opt/kavri/tmp", "rm -rf {P} && echo x > {P}", 1,
         "The tool's folder /opt/kavri/tmp is refused as not a folder; kavri does not run.", "[ \"$(cat {P})\" = x ]",
         false},
        {"the tool's folder of another user", "/opt/kavri", "chown 65534 {P}", 1, rule("/opt/kavri/tmp", "/opt/kavri"),
         nullptr, true},
        {"the store's folder writable by all", "/opt/kavri/vital", "mkdir -p {P} && chmod 0777 {P}", 0, version,
         "[ \"$(stat -c %a {P})\" = 700 ]", false},
        {"the store's folder of another user", "/opt/kavri/vital", "mkdir -p {P} && chown 65534 {P}", 1,
         rule("/opt/kavri/vital", "/opt/kavri/vital"), nullptr, true},
        // The log file.
        {"log a link", "/opt/kavri/tmp/kavri_1.log", "ln -s {B} {P}", 0, logRefused("a symbolic link"), nullptr, false},
        {"log a hard link", "/opt/kavri/tmp/kavri_1.log", "ln {B} {P}", 0, logRefused("a file with 2 names"), nullptr,
         false},
        {"log a FIFO", "/opt/kavri/tmp/kavri_1.log", "mkfifo {P}", 0, logRefused("a FIFO"), "[ -p {P} ]", false},
        {"log a folder", "/opt/kavri/tmp/kavri_1.log", "mkdir {P}", 0, logRefused("a folder"), "[ -d {P} ]", false},
        {"log of another user", "/opt/kavri/tmp/kavri_1.log", "echo theirs > {P} && chown 65534 {P}", 0,
         logRefused("owned by user 65534"), "[ \"$(cat {P})\" = theirs ]", true},
        {"log writable by all", "/opt/kavri/tmp/kavri_1.log", "touch {P} && chmod 0666 {P}", 0, version,
         "[ \"$(stat -c %a {P})\" = 644 ] && grep -q 'Kavri Log' {P}", false},
        // A store file: refused as a whole, never read as empty.
        {"store a link", "/opt/kavri/vital/CKavriData.json", "ln -s {B} {P}", 1,
         storeRefused("CKavriData.json", "a symbolic link"), "[ -L {P} ]", false},
        {"store a FIFO", "/opt/kavri/vital/CKavriData.json", "mkfifo {P}", 1, storeRefused("CKavriData.json", "a FIFO"),
         "[ -p {P} ]", false},
        {"store a folder", "/opt/kavri/vital/CKavriData.json", "mkdir {P}", 1,
         storeRefused("CKavriData.json", "a folder"), "[ -d {P} ]", false},
        {"store of another user", "/opt/kavri/vital/CKavriData.json", "echo '{}' > {P} && chown 65534 {P}", 1,
         storeRefused("CKavriData.json", "owned by user 65534"), "[ \"$(cat {P})\" = '{}' ]", true},
        {"store writable by all", "/opt/kavri/vital/CKavriData.json", "echo '{}' > {P} && chmod 0666 {P}", 1,
         storeRefused("CKavriData.json", "changeable by others than root (mode 0666)"),
         "[ \"$(stat -c %a {P})\" = 666 ]", false},
        {"store readable by all", "/opt/kavri/vital/CSystemInventory.json", "echo '{}' > {P} && chmod 0644 {P}", 0,
         version, "[ \"$(stat -c %a {P})\" = 600 ]", false},
        {"store a hard link", "/opt/kavri/vital/CSystemInventory.json", "ln {B} {P}", 0, version, nullptr, false},
        {"database a hard link", "/opt/kavri/vital/kavri.pdb", "ln {B} {P}", 1,
         storeRefused("kavri.pdb", "a file with 2 names", true), nullptr, false},
    };
    const bool asRoot = ::geteuid() == 0;
    for (const HostileRow &row : rows) {
        if (row.needsRoot && !asRoot)
            continue;
        // A root as the tool leaves it after a run, and a bait file beside it.
        testsupport::removeTree(root.at("/opt/kavri/tmp"));
        testsupport::removeTree(root.at("/opt/kavri/vital"));
        testsupport::removeTree(root.at("/theirs"));
        ::chown(root.at("/opt/kavri").c_str(), ::geteuid(), ::getegid());
        root.mkdirs("/opt/kavri/tmp");
        root.mkdirs("/opt/kavri/vital");
        ::chmod(root.at("/opt/kavri/tmp").c_str(), 0700);
        ::chmod(root.at("/opt/kavri/vital").c_str(), 0700);
        const std::string bait = root.writeFile("/etc/bait", "bait\n", 0640);
        const auto filled = [&](std::string text) {
            for (const auto &[mark, value] : {std::pair<std::string, std::string>{"{P}", root.at(row.path)},
                                              {"{B}", bait},
                                              {"{T}", root.at("/theirs")}})
                for (size_t i = 0; (i = text.find(mark, i)) != std::string::npos; i += value.size())
                    text.replace(i, mark.size(), value);
            return text;
        };
        const std::string script = filled(row.make);
        ASSERT_EQ(std::system(script.c_str()), 0) << row.what;
        struct stat baitBefore {};
        ASSERT_EQ(::stat(bait.c_str(), &baitBefore), 0);
        const auto r = run({"/version"});
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.exitCode, row.exitCode) << row.what << ":\n" << said;
        EXPECT_TRUE(contains(said, row.said + "\n")) << row.what << ":\n" << said;
        struct stat baitNow {};
        ASSERT_EQ(::stat(bait.c_str(), &baitNow), 0);
        EXPECT_EQ(root.readFile("/etc/bait"), "bait\n") << row.what;
        EXPECT_EQ(baitNow.st_mode, baitBefore.st_mode) << row.what;
        EXPECT_EQ(baitNow.st_uid, baitBefore.st_uid) << row.what;
        if (row.after) {
            const std::string test = filled(row.after);
            EXPECT_EQ(std::system(test.c_str()), 0) << row.what << ": " << row.after;
        }
    }
}
