// The virtual-media mounter against the stand-in controller, whose virtual
// media show up as host devices in the test root, and the fake mount and
// umount: the host's own mount, the mounter's device mount, busy media, no or
// a foreign device, failed mounts, and the USB mount-point search.
#include "CGlobal.h"
#include "CIsoMounter.h"
#include "CLumoAdapter.h"
#include "RestFixture.h"
#include "ScopedEnv.h"
#include "StopRequest.h"
#include "FolderSwap.h"
#include "WaitFor.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using resttest::RestTest;

namespace {

const char *kUrl = "https://images.example.invalid/baseline.iso";

class Mounter : public RestTest {
protected:
    void SetUp() override {
        RestTest::SetUp();
        model(6, 3);
        lumo = std::make_unique<CLumoAdapter>(true);
        mountTable({"/dev/disks/sda1 on " + root.at("/vmfs/volumes/datastore1") + " type vmfs (rw)", "none"});
    }
    // Lines of the host's mount listing before anything is inserted.
    void mountTable(const std::vector<std::string> &lines) {
        std::string table;
        for (const auto &l : lines)
            table += l + "\t" + l + "-folder\t-\n";
        root.writeFile("/.hostbin/mnt/table", table);
    }
    // An ISO image made of the given files (path relative to the image's top).
    std::string makeIso(const std::string &name, const std::vector<std::string> &files) {
        const std::string tree = root.at("/images/" + name + ".tree");
        for (const auto &f : files)
            root.writeFile("/images/" + name + ".tree/" + f, "content of " + f + "\n");
        root.mkdirs("/images/" + name + ".tree");
        const std::string iso = root.at("/images/" + name);
        const std::string cmd = "xorriso -as mkisofs -quiet -R -o '" + iso + "' '" + tree + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return iso;
    }
    void serve(const std::string &url, const std::string &file) {
        sim->command("redfish.svc.vmimage " + url + " " + file);
    }
    // The host mounts a device of the controller by itself on the folder.
    void hostMounts(const std::string &device, const std::string &folder, const std::string &type = "iso9660") {
        root.writeFile("/.hostbin/mnt/auto", device + "\t" + root.at(folder) + "\t" + type + "\n");
    }
    std::string dvd() { return sim->command("redfish.svc.media 2").at(0); }
    std::vector<std::vector<std::string>> mountsWithArguments() {
        std::vector<std::vector<std::string>> out;
        for (const auto &c : root.fakeCalls("mount"))
            if (c.size() > 1)
                out.push_back(c);
        return out;
    }
    QStringList q(const std::vector<std::string> &v) {
        QStringList out;
        for (const auto &s : v)
            out << QString::fromStdString(s);
        return out;
    }
    void TearDown() override {
        lumo.reset();
        RestTest::TearDown();
    }
    std::unique_ptr<CLumoAdapter> lumo;
};

TEST_F(Mounter, HostMountedBaselineIsFoundWithoutDeviceSearch) {
    serve(kUrl, makeIso("baseline.iso", {"packages/fw1.zip"}));
    hostMounts("sr0", "/vmfs/volumes/CDROM");
    CIsoMounter m(*lumo);
    QStringList paths;
    ASSERT_EQ(m.mount(kUrl, paths, "DVD"), 0) << logText();
    EXPECT_EQ(paths, q({root.at("/vmfs/volumes/CDROM")}));
    EXPECT_TRUE(root.exists("/vmfs/volumes/CDROM/packages/fw1.zip"));
    EXPECT_TRUE(mountsWithArguments().empty());
    EXPECT_FALSE(logHas("checking whether any new Virtual DVD-ROM device is created"));
    EXPECT_EQ(dvd(), std::string("1 ") + kUrl);
    EXPECT_TRUE(root.exists("/proc/sys/dev/cdrom/info"));

    EXPECT_EQ(m.dismount("DVD"), 0);
    EXPECT_EQ(dvd(), "0 ");
    EXPECT_TRUE(root.fakeCalls("umount").empty());
    EXPECT_FALSE(root.exists("/proc/sys/dev/cdrom/info"));
    EXPECT_FALSE(root.exists("/sys/block/sr0"));
    EXPECT_FALSE(root.exists("/dev/sr0"));
}

TEST_F(Mounter, DeviceMountedOnTheMediaFolderWhenTheHostDoesNot) {
    serve(kUrl, makeIso("baseline.iso", {"qarn/swpackages/drv.vib"}));
    CIsoMounter m(*lumo);
    QStringList paths;
    ASSERT_EQ(m.mount(kUrl, paths, "DVD"), 0) << logText();
    const std::string folder = root.at("/media/qarnkavrivmediaiso");
    EXPECT_EQ(paths, q({folder}));
    const auto calls = mountsWithArguments();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"mount", root.at("/dev/sr0"), folder}));
    EXPECT_TRUE(root.exists("/media/qarnkavrivmediaiso/qarn/swpackages/drv.vib"));
    EXPECT_TRUE(logHas("Mounted " + root.at("/dev/sr0") + " at " + folder + " successfully"));

    EXPECT_EQ(m.dismount("DVD"), 0);
    const auto unmounts = root.fakeCalls("umount");
    ASSERT_EQ(unmounts.size(), 1u);
    EXPECT_EQ(unmounts[0], (std::vector<std::string>{"umount", folder}));
    EXPECT_FALSE(root.exists("/media/qarnkavrivmediaiso"));
    EXPECT_EQ(dvd(), "0 ");
}

// The media folder is the tool's folder, held to the folders' rule:
// tightened where it is root's but open to others (what another user left
// in it goes), and refused with its reason where it is no empty folder of
// root's that only root may change: nothing is mounted through a link, onto
// a file or onto what a folder holds, and what a link leads to stays as it
// was.
TEST_F(Mounter, TheMediaFolderIsHeldToTheFoldersRule) {
    const std::string media = "/media/qarnkavrivmediaiso", folder = root.at(media);
    const std::string refused = "The tool's folder " + media + " is refused as ";
    struct Row {
        const char *what;
        std::string make; // shell words run in the root
        std::string refusal;
        bool needsRoot;
    } rows[] = {
        {"root's, open to others, with another user's file",
         "mkdir -p media/qarnkavrivmediaiso && touch media/qarnkavrivmediaiso/theirs && chown 65534 "
         "media/qarnkavrivmediaiso/theirs && chmod 0777 media/qarnkavrivmediaiso",
         "", true},
        {"a link to a folder", "ln -s ../victim media/qarnkavrivmediaiso", refused + "a symbolic link", false},
        {"a regular file", "touch media/qarnkavrivmediaiso", refused + "not a folder", false},
        {"a folder that holds something", "mkdir -p media/qarnkavrivmediaiso && touch media/qarnkavrivmediaiso/x",
         refused + "not empty (it holds x)", false},
        {"another user's folder", "mkdir -p media/qarnkavrivmediaiso && chown 65534 media/qarnkavrivmediaiso",
         refused + "changeable by others than root at " + media + "; only root may be able to change " + media +
             ": make it owned by root and not writable by group or others",
         true},
    };
    const std::string iso = makeIso("baseline.iso", {"qarn/swpackages/drv.vib"});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        testsupport::removeTree(root.at("/media"));
        testsupport::removeTree(root.at("/victim"));
        root.mkdirs("/media");
        root.mkdirs("/victim");
        root.writeFile("/.hostbin/mnt/table", "");
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + row.make).c_str()), 0);
        serve(kUrl, iso);
        const size_t mounts = mountsWithArguments().size();
        testing::internal::CaptureStderr();
        CIsoMounter m(*lumo);
        QStringList paths;
        const int rc = m.mount(kUrl, paths, "DVD");
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(testsupport::entriesOf(root.at("/victim")).empty());
        if (row.refusal.empty()) {
            EXPECT_EQ(rc, 0) << logText();
            EXPECT_TRUE(root.exists(media + "/qarn/swpackages/drv.vib"));
            EXPECT_FALSE(root.exists(media + "/theirs"));
            EXPECT_EQ(m.dismount("DVD"), 0);
            EXPECT_FALSE(root.exists(media));
            continue;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(mountsWithArguments().size(), mounts) << "mounted on what stands there";
        EXPECT_TRUE(logHas(row.refusal)) << logText();
        EXPECT_NE(console.find(row.refusal + "."), std::string::npos) << console;
        EXPECT_TRUE(logHas("Creating path [" + folder + "] failed"));
        lumo->ejectVirtualMedia("DVD");
    }
}

// A stop during the wait for the host to detect the media ends it, and the
// wait after the mounter's own device mount too. The stop is never
// cleared: it is made in a child.
TEST_F(Mounter, StopEndsTheDetectionAndMountWaits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::ScopedEnv unscaled("KAVRI_TEST_TIME_SCALE", std::nullopt);
    serve(kUrl, makeIso("baseline.iso", {"qarn/swpackages/drv.vib"}));
    EXPECT_EXIT(
        {
            std::thread stopper([this] {
                testsupport::waitFor([this] { return logHas("Waiting 15s for the OS to detect the mounted device"); },
                                     30000);
                kavri::platform::requestStop();
            });
            const auto start = std::chrono::steady_clock::now();
            CIsoMounter m(*lumo);
            QStringList paths;
            m.mount(kUrl, paths, "DVD");
            stopper.join();
            // Well before the 15 s and 5 s of the waits.
            const bool soon = std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
            const bool deviceMounted = logHas("Mounted " + root.at("/dev/sr0"));
            std::fprintf(stderr, "soon=%d deviceMounted=%d\n", soon, deviceMounted);
            std::_Exit(soon && deviceMounted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The host lists its mount points as it names them; a leftover mount of the
// tool's media folder is found so listed and taken down where it is.
TEST_F(Mounter, LeftoverMountListedAsTheHostNamesItIsTakenDown) {
    root.writeFile("/.hostbin/mnt/table",
                   "/dev/sr0 on /media/qarnkavrivmediaiso type iso9660 (ro)\t/media/qarnkavrivmediaiso\t-\n");
    CIsoMounter m(*lumo);
    m.ejectLeftover("DVD");
    const auto unmounts = root.fakeCalls("umount");
    ASSERT_EQ(unmounts.size(), 1u);
    EXPECT_EQ(unmounts[0], (std::vector<std::string>{"umount", root.at("/media/qarnkavrivmediaiso")}));
}

TEST_F(Mounter, NewMountPointWithoutPackagesLeadsToTheDeviceSearch) {
    serve(kUrl, makeIso("plain.iso", {"readme.txt"}));
    hostMounts("sr0", "/vmfs/volumes/CDROM");
    CIsoMounter m(*lumo);
    QStringList paths;
    ASSERT_EQ(m.mount(kUrl, paths, "DVD"), 0) << logText();
    EXPECT_EQ(paths, q({root.at("/vmfs/volumes/CDROM"), root.at("/media/qarnkavrivmediaiso")}));
    EXPECT_EQ(mountsWithArguments().size(), 1u);
}

TEST_F(Mounter, FailuresAfterTheInsert) {
    struct Case {
        const char *name;
        std::string setup; // stand-in control line
        bool serveImage;
        int result;
        bool stillInserted;
        const char *logged;
    };
    const std::vector<Case> cases = {
        {"no new device", "redfish.svc.vmhost off", true, 1, false, "No new Virtual DVD-ROM devices are created"},
        {"foreign device", "redfish.svc.vmvendor Other", true, 1, true, "Device sr0 is not an Zuv virtual device"},
        {"device mount fails", "ping", false, 1, false, "Error while mounting the Zuv virtual device"},
    };
    const std::string iso = makeIso("baseline.iso", {"packages/fw1.zip"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->command(c.setup);
        if (c.serveImage)
            serve(kUrl, iso);
        else
            serve(kUrl, root.at("/images/missing.iso"));
        CIsoMounter m(*lumo);
        QStringList paths;
        EXPECT_EQ(m.mount(kUrl, paths, "DVD"), c.result);
        EXPECT_TRUE(logHas(c.logged)) << logText();
        EXPECT_EQ(dvd(), c.stillInserted ? std::string("1 ") + kUrl : "0 ");
        EXPECT_FALSE(root.exists("/media/qarnkavrivmediaiso/packages"));
        sim->command("redfish.svc.vmhost on");
        sim->command("redfish.svc.vmvendor Zuv");
        lumo->ejectVirtualMedia("DVD");
    }
}

TEST_F(Mounter, InsertRefusals) {
    sim->command("redfish.svc.vmbusy on");
    CIsoMounter m(*lumo);
    QStringList paths{"stale"};
    EXPECT_EQ(m.mount(kUrl, paths, "DVD"), 29);
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_TRUE(logHas("Zuv Virtual Media is busy"));
    EXPECT_FALSE(root.exists("/dev/sr0"));
    sim->command("redfish.svc.vmbusy off");

    sim->command("redfish.svc.fail PATCH /redfish/v1/Managers/1/VirtualMedia/2/ 500 3");
    EXPECT_EQ(m.mount(kUrl, paths, "DVD"), 1);
    EXPECT_TRUE(logHas("Failed to mount iso"));
    EXPECT_EQ(dvd(), "0 ");
}

TEST_F(Mounter, FloppyShowsItselfByItsMountPoint) {
    const char *url = "https://images.example.invalid/signatures.img";
    serve(url, makeIso("signatures.img", {"biosActuatorZIP.sig"}));
    hostMounts("sdb", "/media/usb0", "vfat");
    CIsoMounter m(*lumo);
    QStringList paths;
    ASSERT_EQ(m.mount(url, paths, "Floppy"), 0) << logText();
    EXPECT_EQ(paths, q({root.at("/media/usb0")}));
    EXPECT_EQ(sim->command("redfish.svc.media 1").at(0), std::string("1 ") + url);
    EXPECT_EQ(m.dismount("Floppy"), 0);
    EXPECT_EQ(sim->command("redfish.svc.media 1").at(0), "0 ");
}

TEST_F(Mounter, UsbMountPointHoldingTheFiles) {
    root.writeFile("/media/usb0/other.txt", "x");
    root.writeFile("/media/usb1/localStorageActuatorZIP.sig", "x");
    const QStringList names{"biosActuatorZIP.sig", "localStorageActuatorZIP.sig"};
    QString path = "stale";
    mountTable({"/dev/disks/sda1 on /vmfs/volumes/datastore1 type vmfs (rw)"});
    EXPECT_FALSE(getUsbMountPoints(path, names));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(logHas("No mount points available for usb"));

    mountTable({"/dev/sdb on " + root.at("/media/usb0") + " type vfat (rw)",
                "/dev/sdc on " + root.at("/media/usb1") + " type vfat (rw)"});
    EXPECT_TRUE(getUsbMountPoints(path, names));
    EXPECT_EQ(path.toStdString(), root.at("/media/usb1"));

    EXPECT_TRUE(getUsbMountPoints(path, {"biosActuatorZIP.sig"}));
    EXPECT_TRUE(path.isEmpty());
    // The listing goes through a private scratch file, never the working folder.
    EXPECT_FALSE(QFile::exists("output.txt"));
    EXPECT_TRUE(QDir(CGlobal::tempDir).entryList({"output.*"}, QDir::Files).isEmpty());
}

} // namespace
