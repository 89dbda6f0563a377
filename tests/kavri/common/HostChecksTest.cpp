#include "CommonTestUtil.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using kctest::CommonFixture;

namespace {
mode_t modeOf(const std::string &p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}
} // namespace

namespace {
struct HostFixture : CommonFixture {
    void state(const std::string &cmd, const std::string &file, const std::string &value) {
        root.writeFile("/.hostbin/" + cmd + "/" + file, value);
    }
    size_t calls(const std::string &cmd) { return root.fakeCalls(cmd).size(); }
};
} // namespace

TEST_F(HostFixture, HardwareFlagFollowsLspci) {
    state("lspci", "devices",
          "0000:00:1f.0 8086:a1c1 8086:0000               V            LPC\n"
          "0000:01:00.2 f1c7:3307 f1c7:00e4 255/   /     A V            Management controller\n");
    CGlobal::isSupportedHardware();
    EXPECT_TRUE(CGlobal::supportedHardware);
    state("lspci", "devices", "0000:00:1f.0 8086:a1c1 8086:0000               V            LPC\n");
    CGlobal::isSupportedHardware();
    EXPECT_FALSE(CGlobal::supportedHardware);
    // A pattern with shell syntax stays one grep argument.
    const QString saved = CGlobal::pciIdPattern;
    CGlobal::pciIdPattern = QString::fromStdString("x'; touch " + root.path() + "/pwned; '");
    CGlobal::isSupportedHardware();
    EXPECT_FALSE(CGlobal::supportedHardware);
    EXPECT_FALSE(root.exists("/pwned"));
    CGlobal::pciIdPattern = saved;
    CGlobal::supportedHardware = true;
}

TEST_F(HostFixture, ZuvVibQuery) {
    state("esxcli", "vibs", "other\nzuv\n");
    EXPECT_TRUE(CGlobal::isZuvVibInstalled());
    state("esxcli", "vibs", "other\n");
    EXPECT_FALSE(CGlobal::isZuvVibInstalled());
    EXPECT_EQ(root.fakeCalls("esxcli").back(),
              (std::vector<std::string>{"esxcli", "software", "vib", "get", "-n", "zuv"}));
}

TEST_F(HostFixture, MaintenanceModeReadsTheHostAnswer) {
    const QString folder = at("/opt/kavri/tmp/staging dir");
    struct Case {
        const char *mode;
        bool set;
    } cases[] = {{"Enabled", true}, {"Disabled", false}, {"disabled", false}};
    for (const auto &c : cases) {
        state("esxcli", "state.maintenance", c.mode);
        EXPECT_EQ(CGlobal::isMaintenanceModeSet(folder), c.set) << c.mode;
    }
    EXPECT_TRUE(QFileInfo::exists(folder + "/kavrimaintenancemode.log"));
    EXPECT_TRUE(logHas("Staging dir path " + folder.toStdString() + " does not exist and creating it."));
    EXPECT_TRUE(logHas("Console log content for the command (esxcli system maintenanceMode get > '" +
                       folder.toStdString() + "/kavrimaintenancemode.log' 2>&1) is : disabled"));
    // Errors of the command land in the file too (no answer configured).
    root.writeFile("/.hostbin/esxcli/state.maintenance", "");
    EXPECT_TRUE(CGlobal::isMaintenanceModeSet(folder));
    EXPECT_NE(root.readFile("/opt/kavri/tmp/staging dir/kavrimaintenancemode.log").find("no answer"),
              std::string::npos);
    // With no staging folder known the log goes to the tool's own temporary
    // folder, never the working folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(at("/cwd")));
    ASSERT_TRUE(QDir::setCurrent(at("/cwd")));
    CGlobal::isMaintenanceModeSet(QString());
    QDir::setCurrent(before);
    EXPECT_FALSE(root.exists("/cwd/kavrimaintenancemode.log"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/kavrimaintenancemode.log"));
}

TEST_F(HostFixture, UptimeGivesBootTime) {
    const qint64 upSeconds = 90061; // one day, one hour, one minute, one second
    const qint64 boot = QDateTime::currentSecsSinceEpoch() - upSeconds;
    state("esxcli", "state.boottime", std::to_string(boot));
    QDateTime bootTime;
    ASSERT_TRUE(CGlobal::getSystemUptime(bootTime));
    EXPECT_LE(std::llabs(bootTime.toSecsSinceEpoch() - boot), 10);
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/uptime.txt"));

    root.writeFile("/.hostbin/esxcli/state.boottime", "");
    root.fakeAnswer("esxcli", "system stats uptime get", "500000\n");
    EXPECT_FALSE(CGlobal::getSystemUptime(bootTime));
    root.fakeAnswer("esxcli", "system stats uptime get", "1500000\n"); // the first rule still answers
    EXPECT_FALSE(CGlobal::getSystemUptime(bootTime));
}

TEST_F(HostFixture, UptimeCommandFailure) {
    QDateTime bootTime;
    root.fakeAnswer("esxcli", "system stats uptime get", "", 1, "error\n");
    EXPECT_FALSE(CGlobal::getSystemUptime(bootTime));
    EXPECT_TRUE(logHas("system call failed to execute esxcli system stats uptime get > '" +
                       root.at("/opt/kavri/tmp/uptime.txt") + "' 2>&1 command"));
}

TEST_F(HostFixture, ProcessChecksReadTheHostList) {
    state("ps", "table",
          "100\t/opt/vrell/qarnvrell_service_x64c\n"
          "101\t/opt/vrell/vrell_service_x64\n"
          "102\t/usr/bin/hostd\n");
    EXPECT_TRUE(CGlobal::isProcessRunning("vrell_service_x64"));
    EXPECT_TRUE(CGlobal::isProcessRunning("hostd"));
    EXPECT_FALSE(CGlobal::isProcessRunning("host"));
    EXPECT_FALSE(CGlobal::isProcessRunning("qarnvrell_service_x64"));
    const size_t before = calls("ps");
    EXPECT_TRUE(CGlobal::isVrellServiceRunning());
    EXPECT_EQ(calls("ps") - before, 4u); // each name lists afresh, the newest engine last
    state("ps", "table", "102\t/usr/bin/hostd\n");
    EXPECT_FALSE(CGlobal::isVrellServiceRunning());
    // No scratch file is left behind.
    EXPECT_TRUE(QDir(at("/opt/kavri/tmp")).entryList({"psCommandOutput*"}, QDir::Files).isEmpty());
}

TEST_F(HostFixture, ServiceInstancesCountOnlySvcRuns) {
    state("ps", "table",
          "200\t/opt/kavri/bin/kavri /svc\n"
          "201\t/opt/kavri/bin/kavri /status\n"
          "202\t/opt/kavri/bin/kavri\n"
          "203\t/opt/kavri/bin/kavri /svc\n");
    int count = -1;
    EXPECT_TRUE(CGlobal::countServiceInstances(count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(CGlobal::isKavriServiceRunning());
    state("ps", "table", "201\t/opt/kavri/bin/kavri /status\n");
    EXPECT_FALSE(CGlobal::isKavriServiceRunning());
    EXPECT_FALSE(root.exists("/tmp/browseProc"));
}

TEST_F(HostFixture, HypervisorVersion) {
    state("vmware", "state.version", "7.0.3 19193900");
    QString name, version = "none";
    EXPECT_TRUE(CGlobal::isVMwareEsxi(name, version));
    EXPECT_EQ(name, "VMware ESXi");
    EXPECT_EQ(version, "7.0.3");
    root.writeFile("/.hostbin/vmware/state.version", "");
    name.clear();
    version = "none";
    EXPECT_FALSE(CGlobal::isVMwareEsxi(name, version));
    EXPECT_EQ(name, "VMware ESXi");
    EXPECT_EQ(version, "none");
    EXPECT_FALSE(root.exists("/tmp/output.txt"));
}

TEST_F(HostFixture, CommandToFileAppendsQuotedRedirection) {
    QString line = "echo hello";
    QByteArray bytes;
    const QString file = at("/opt/kavri/tmp/out put.txt");
    EXPECT_TRUE(CGlobal::runCommandToFile(line, bytes, file, true));
    EXPECT_EQ(line, "echo hello > '" + file + "'");
    EXPECT_EQ(bytes, "hello\n");
    EXPECT_FALSE(QFileInfo::exists(file));
    line = "echo x";
    EXPECT_FALSE(CGlobal::runCommandToFile(line, bytes, at("/no/dir/f"), false));
    EXPECT_TRUE(logHas("Could not open the file : " + root.at("/no/dir/f")));
}

// A host command's output file of a fixed name in the tool's folders, each
// in a state a local user or an older release leaves there: the file is
// made anew and written by the runner (a link, another file's second name,
// a FIFO or another user's file goes first and what it led to is left as
// it was; nothing waits on the FIFO); a folder at the name refuses the file,
// and the check answers as for an output it cannot read.
TEST_F(HostFixture, CommandOutputFilesAreMadeAnewWhateverStandsThere) {
    const std::string bait = root.writeFile("/etc/bait", "bait\n", 0640);
    state("esxcli", "state.boottime", std::to_string(QDateTime::currentSecsSinceEpoch() - 90061));
    state("esxcli", "state.maintenance", "Disabled");
    struct Row {
        const char *what;
        const char *make; // shell words; {P} the file, {B} the bait
        bool made;
    } rows[] = {
        {"a link", "ln -s {B} {P}", true}, {"a hard link", "ln {B} {P}", true},
        {"a FIFO", "mkfifo {P}", true},    {"another user's file", "echo theirs > {P} && chown 65534 {P}", true},
        {"a folder", "mkdir {P}", false},
    };
    const auto filled = [&](std::string text, const std::string &file) {
        for (const auto &[mark, value] : {std::pair<std::string, std::string>{"{P}", file}, {"{B}", bait}})
            for (size_t i = 0; (i = text.find(mark, i)) != std::string::npos; i += value.size())
                text.replace(i, mark.size(), value);
        return text;
    };
    for (const Row &row : rows) {
        if (std::string(row.what) == "another user's file" && ::geteuid() != 0)
            continue;
        for (const char *name : {"uptime.txt", "kavrimaintenancemode.log"}) {
            const std::string file = root.at(std::string("/opt/kavri/tmp/") + name);
            testsupport::removeTree(file);
            ASSERT_EQ(std::system(filled(row.make, file).c_str()), 0) << row.what;
            bool answer;
            if (std::string(name) == "uptime.txt") {
                QDateTime bootTime;
                answer = CGlobal::getSystemUptime(bootTime);
            } else {
                answer = !CGlobal::isMaintenanceModeSet(QString());
            }
            EXPECT_EQ(answer, row.made) << row.what << " " << name;
            struct stat st {};
            ASSERT_EQ(::lstat(file.c_str(), &st), 0);
            if (row.made) {
                EXPECT_TRUE(S_ISREG(st.st_mode)) << row.what << " " << name;
                EXPECT_EQ(st.st_nlink, 1u) << row.what << " " << name;
                EXPECT_EQ(st.st_uid, ::geteuid()) << row.what << " " << name;
            } else {
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << row.what << " " << name;
                EXPECT_TRUE(logHas("The output file " + std::string("/opt/kavri/tmp/") + name +
                                   " of the command is refused as a folder"))
                    << row.what << " " << name;
            }
            EXPECT_EQ(root.readFile("/etc/bait"), "bait\n") << row.what << " " << name;
            EXPECT_EQ(modeOf(bait), 0640u) << row.what << " " << name;
        }
    }
}

TEST_F(HostFixture, FreeSpaceReadsAllSixtyFourBits) {
    // Real df on a folder whose name needs quoting.
    root.mkdirs("/data/it's here");
    quint64 bytes = 0;
    ASSERT_TRUE(CGlobal::getFreeDiskSpace(at("/data/it's here"), bytes));
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(root.path().c_str(), &vfs), 0);
    const double expected = double(vfs.f_bavail) * double(vfs.f_frsize);
    EXPECT_GT(bytes, 0u);
    EXPECT_NEAR(double(bytes), expected, expected * 0.05 + 1e8);
    EXPECT_EQ(bytes % 1024, 0u);

    // A file system with more than 4 TiB free (a df of the test's own).
    root.writeFile("/bin-override/df",
                   "#!/bin/sh\necho 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
                   "echo '/dev/big 99999999999 1 8589934592 1% /'\n",
                   0755);
    {
        const testsupport::ScopedEnv path("PATH", root.at("/bin-override") + ":" + getenv("PATH"));
        ASSERT_TRUE(CGlobal::getFreeDiskSpace("/", bytes));
    }
    EXPECT_EQ(bytes, 8589934592ull * 1024);
    EXPECT_TRUE(logHas("space available in bytes  is 8796093022208"));
    EXPECT_FALSE(CGlobal::getFreeDiskSpace(at("/no/such/path"), bytes));
}

TEST_F(HostFixture, DetachedSignatureOfHashList) {
    const std::string dir = root.at("/sig");
    root.writeFile("/sig/vrell.sha512", "abc  file\n");
    const std::string cmd = "cd '" + dir +
                            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=t "
                            "-days 1 >/dev/null 2>&1 && openssl dgst -sha256 -sign k.pem -out v.compsig vrell.sha512 "
                            "&& openssl base64 -in v.compsig -out v64.compsig";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const QString list = at("/sig/vrell.sha512"), cert = at("/sig/c.pem");
    EXPECT_TRUE(CGlobal::verifyFileSignature(list, at("/sig/v.compsig"), cert, false));
    EXPECT_TRUE(CGlobal::verifyFileSignature(list, at("/sig/v64.compsig"), cert, false));
    // The bytes checked come back, read as text the way readFile reads the file.
    QByteArray content;
    EXPECT_TRUE(CGlobal::verifyFileSignature(list, at("/sig/v.compsig"), cert, false, content));
    EXPECT_EQ(content, QByteArray("abc  file\n"));
    root.writeFile("/sig/crlf", "abc  file\r\n\xc3\xa9  x\r\n");
    QString text;
    ASSERT_TRUE(CGlobal::readFile(text, at("/sig/crlf")));
    EXPECT_EQ(CGlobal::textOf(QByteArray("abc  file\r\n\xc3\xa9  x\r\n")), text);
    root.writeFile("/sig/vrell.sha512", "abd  file\n");
    EXPECT_FALSE(CGlobal::verifyFileSignature(list, at("/sig/v.compsig"), cert, false));
    EXPECT_FALSE(CGlobal::verifyFileSignature(list, at("/sig/missing"), cert, false));
    EXPECT_FALSE(CGlobal::verifyFileSignature(list, at("/sig/v.compsig"), list, false));
}

TEST_F(HostFixture, OutsidePathsStayOneShellWord) {
    const std::string evil = "/opt/kavri/tmp/x'; touch " + root.path() + "/pwned #";
    state("esxcli", "state.maintenance", "Disabled");
    EXPECT_FALSE(CGlobal::isMaintenanceModeSet(at(evil)));
    EXPECT_EQ(root.readFile(evil + "/kavrimaintenancemode.log"), "Disabled\n");
    quint64 bytes = 0;
    CGlobal::getFreeDiskSpace(at(evil), bytes);
    QString line = "true";
    QByteArray out;
    CGlobal::runCommandToFile(line, out, at(evil + "/f"), true);
    EXPECT_FALSE(root.exists("/pwned"));
}
