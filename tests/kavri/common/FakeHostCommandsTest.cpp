// The host-command fakes with logic of their own: rules written through
// TempRoot::fakeAnswer still go first, and arguments without logic get the
// generic answer.
#include "RunProgram.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
RunResult fake(const TempRoot &root, const std::string &cmd, const std::vector<std::string> &args) {
    RunOptions o;
    o.env = root.env();
    return runProgram(hostbinDir() + "/" + cmd, args, o);
}
} // namespace

TEST(FakeEsxcli, FirewallAndDaemonControl) {
    TempRoot root;
    root.writeFile("/.hostbin/esxcli/state.firewall", "false");
    auto r = fake(root, "esxcli", {"network", "firewall", "get"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "   Default Action: DROP\n   Enabled: false\n   Loaded: true\n");

    EXPECT_EQ(fake(root, "esxcli", {"daemon", "control", "start", "-s", "kavri"}).exitCode, 0);
    EXPECT_EQ(root.readFile("/.hostbin/esxcli/state.daemon.kavri"), "running");
    EXPECT_EQ(fake(root, "esxcli", {"daemon", "control", "stop", "-s", "kavri"}).exitCode, 0);
    EXPECT_EQ(root.readFile("/.hostbin/esxcli/state.daemon.kavri"), "stopped");
}

TEST(FakeEsxcli, RulesFirstThenLogicThenGenericAnswer) {
    TempRoot root;
    root.writeFile("/.hostbin/esxcli/state.maintenance", "Enabled");
    EXPECT_EQ(fake(root, "esxcli", {"system", "maintenanceMode", "get"}).out, "Enabled\n");
    root.fakeAnswer("esxcli", "system maintenanceMode get", "Disabled\n", 0);
    EXPECT_EQ(fake(root, "esxcli", {"system", "maintenanceMode", "get"}).out, "Disabled\n");

    // No logic for these arguments (or no state for them): the generic answer.
    auto r = fake(root, "esxcli", {"system", "shutdown", "reboot"});
    EXPECT_EQ(r.exitCode, 127);
    root.fakeDefault("esxcli", "default\n", 4);
    r = fake(root, "esxcli", {"system", "stats", "uptime", "get"});
    EXPECT_EQ(r.out, "default\n");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(root.fakeCalls("esxcli").size(), 4u);
}

TEST(FakeRpm, QueryFormatFromPackageList) {
    TempRoot root;
    root.writeFile("/.hostbin/rpm/packages", "kavri 6.2.0 17.x86\n");
    auto r = fake(root, "rpm", {"-q", "--qf", "%{NAME}-%{VERSION}\\n%{RELEASE}\\n", "kavri"});
    EXPECT_EQ(r.out, "kavri-6.2.0\n17.x86\n");
    r = fake(root, "rpm", {"-q", "--qf", "%{VERSION}", "other"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "package other is not installed\n");
}

TEST(FakeMount, MountTableAndRestoredFolder) {
    TempRoot root;
    root.writeFile("/.hostbin/mnt/media/sr0/a.txt", "iso");
    root.writeFile("/mnt/point/old.txt", "old");
    EXPECT_EQ(fake(root, "mount", {"/dev/sr0", root.at("/mnt/point")}).exitCode, 0);
    EXPECT_FALSE(root.exists("/mnt/point/old.txt"));
    EXPECT_EQ(root.readFile("/mnt/point/a.txt"), "iso");
    EXPECT_EQ(fake(root, "mount", {"/dev/sr0", root.at("/mnt/point")}).exitCode, 32);
    EXPECT_EQ(fake(root, "mount", {}).out, "/dev/sr0 on " + root.at("/mnt/point") + " type iso9660 (ro)\n");
    EXPECT_EQ(fake(root, "umount", {root.at("/mnt/point")}).exitCode, 0);
    EXPECT_EQ(root.readFile("/mnt/point/old.txt"), "old");
    EXPECT_FALSE(root.exists("/mnt/point/a.txt"));
    EXPECT_EQ(fake(root, "umount", {root.at("/mnt/point")}).exitCode, 32);
    EXPECT_EQ(fake(root, "mount", {"/dev/sr5", root.at("/mnt/point")}).exitCode, 32);
    EXPECT_EQ(fake(root, "mount", {}).out, "");
}
