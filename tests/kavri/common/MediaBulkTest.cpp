/*
 * Checks CGlobal's work with virtual media and bulk files: finding and mounting CD-ROM drives,
 * copying folder trees, picking a package and unpacking zips. The tests plant input under the
 * fixture's root, call CGlobal with paths inside it, then compare the result, any output argument,
 * the files left behind and the log. Result conventions differ: the copy and unmount calls answer
 * true on success, while the lookup, pick and extract calls answer 0 on success and 1 on failure.
 * stageTimer and componentBundleAllowed are state shared with the code under test, so a test that
 * sets one puts it back at its end.
 */
#include "CommonTestUtil.h"
#include "WaitFor.h"

#include <QFileInfo>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using kctest::CommonFixture;

namespace {

// Blanks and line breaks are not compared: the logger wraps a long message
// anywhere.
int countOf(const std::string &text, const std::string &what) {
    return static_cast<int>(testsupport::logCount(text, what));
}

struct MediaFixture : CommonFixture {
    // Both values end in a newline, so a match also shows that the lookup drops trailing white
    // space. Calling it again for the same name replaces the earlier pair.
    void drive(const std::string &name, const std::string &vendor, const std::string &model) {
        root.writeFile("/sys/block/" + name + "/device/vendor", vendor + "\n");
        root.writeFile("/sys/block/" + name + "/device/model", model + "\n");
    }
};

// Builds a zip with python's zipfile module from a small script body.
void makeZip(const testsupport::TempRoot &root, const std::string &zipPath, const std::string &body) {
    const std::string script = root.at("/mkzip.py");
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before python reads it. ZIP_STORED keeps the data uncompressed, which
    // ZipWithBadCrcIsRefused needs to find its payload in the archive.
    std::ofstream(script) << "import zipfile, sys\n"
                          << "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                          << body << "\nz.close()\n";
    const std::string cmd = "python3 '" + script + "' '" + root.at(zipPath) + "'";
    // ASSERT_EQ needs a void function and leaves only this helper: after a failed script the
    // calling test still goes on to its own checks.
    ASSERT_EQ(system(cmd.c_str()), 0);
}

} // namespace

TEST_F(MediaFixture, CdromDrivesFromKernelInfo) {
    // Without an info file the caller's list must stay as it was; the marker entry would show a
    // list that was cleared.
    QStringList drives{"untouched"};
    CGlobal::findCdromDevices(drives);
    EXPECT_EQ(drives, QStringList{"untouched"});

    root.writeFile(
        "/proc/sys/dev/cdrom/info",
        "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\ndrive speed:\t\t0\t0\n");
    CGlobal::findCdromDevices(drives);
    // The names replace the old entry and keep the order of the kernel's line, sr1 before sr0.
    EXPECT_EQ(drives, QStringList({"sr1", "sr0"}));
    EXPECT_TRUE(logHas("Found [2] number of CDROm devices"));

    // The label is still found with capitals. With no name after it the result is one empty
    // string, not an empty list, so the lookup below must answer 1 for an empty name.
    root.writeFile("/proc/sys/dev/cdrom/info", "Drive Name:\n");
    CGlobal::findCdromDevices(drives);
    EXPECT_EQ(drives, QStringList{""});
    QString empty;
    EXPECT_EQ(CGlobal::findZuvVirtualMediaDevice(empty), 1);
}

TEST_F(MediaFixture, VirtualMediaIsKnownByVendorAndModel) {
    // Vendor and model must both match, case included: "Zuv" padded to eight characters passes,
    // "zuv" does not, and a right vendor with "Virtual CD-ROM" fails.
    struct Case {
        const char *vendor, *model;
        int result;
    } cases[] = {
        {"Zuv     ", "Virtual DVD-ROM", 0}, {"Qarn", "Virtual DVD-ROM", 0}, {"BMC", "Virtual DVD-ROM  ", 0},
        {"zuv", "Virtual DVD-ROM", 1},      {"Zuv", "Virtual CD-ROM", 1},   {"Dunmar", "virtual dvd-rom", 1},
    };
    for (const auto &c : cases) {
        drive("sr0", c.vendor, c.model);
        QString name = "sr0";
        EXPECT_EQ(CGlobal::findZuvVirtualMediaDevice(name), c.result) << c.vendor << "/" << c.model;
        // The argument is input and output: a match turns "sr0" into the device path that a mount
        // needs, a mismatch leaves it alone.
        EXPECT_EQ(name.toStdString(), c.result == 0 ? root.at("/dev/sr0") : "sr0");
    }
    EXPECT_TRUE(logHas("Mounted devices does not match Zuv virtual media"));
    // Neither name leads to a planted drive: sr9 has no vendor file, and "../sr0" would point
    // outside /sys/block.
    QString missing = "sr9", escape = "../sr0";
    EXPECT_EQ(CGlobal::findZuvVirtualMediaDevice(missing), 1);
    EXPECT_EQ(CGlobal::findZuvVirtualMediaDevice(escape), 1);
}

TEST_F(MediaFixture, MountFillsMediaFolderAndUnmountRemovesIt) {
    const std::string media = "/media/qarnkavrivmediaiso";
    // This stands for the content of the disc in sr0; reading the same file back from the media
    // folder shows that the mount took place.
    root.writeFile("/.hostbin/mnt/media/sr0/BUNDLE/trova.json", "{}");
    const QString device = at("/dev/sr0");
    ASSERT_EQ(CGlobal::mountVirtualMedia(device), 0);
    EXPECT_EQ(root.readFile(media + "/BUNDLE/trova.json"), "{}");
    QByteArray table, errors;
    // With no arguments, mount lists what is mounted. The exact comparison below also shows that
    // there is one mount and that it is read-only.
    ASSERT_TRUE(CGlobal::executeProcessWithErrors("", "mount", {}, table, errors, 300000));
    EXPECT_EQ(table.toStdString(), root.at("/dev/sr0") + " on " + root.at(media) + " type iso9660 (ro)");

    EXPECT_TRUE(CGlobal::unmountIsoImage(CGlobal::mediaFolder()));
    EXPECT_FALSE(root.exists(media));
    EXPECT_TRUE(logHas("Unmount command returned 0"));

    // Nothing mounted: the unmount fails and the folder stays.
    root.mkdirs(media);
    // The folder had to be made again, since the successful unmount above removed it. Removal
    // depends on the unmount's success, so a folder still in use is not deleted.
    EXPECT_FALSE(CGlobal::unmountIsoImage(CGlobal::mediaFolder()));
    EXPECT_TRUE(root.exists(media));
}

TEST_F(MediaFixture, FailedMountLeavesNoMediaFolder) {
    // The quote in the name would close a single-quoted shell argument and let touch run, so a
    // /pwned file would show that the name was taken as shell text.
    const QString device = QString::fromStdString(root.at("/dev/sr1'; touch " + root.path() + "/pwned; '"));
    // The result is 0 although mount ended with status 32, so it does not tell a caller whether
    // the media is there; the missing folder and the log line do.
    EXPECT_EQ(CGlobal::mountVirtualMedia(device), 0);
    EXPECT_FALSE(root.exists("/media/qarnkavrivmediaiso"));
    EXPECT_FALSE(root.exists("/pwned"));
    EXPECT_TRUE(logHas("Mount command failed with status [32]"));
}

TEST_F(CommonFixture, TreeCopyStopsWhenTheStageTimerHasRunOut) {
    for (int i = 0; i < 25; ++i)
        root.writeFile("/src/f" + std::to_string(i) + ".bin", "x");
    stageTimer.start();
    // The last argument of the copy is the limit held against stageTimer, so the elapsed time must
    // pass 1 before the copy starts.
    EXPECT_TRUE(testsupport::waitFor([] { return stageTimer.elapsed() > 1; }, 5000));
    EXPECT_TRUE(CGlobal::copyDirectoryContents(at("/src"), at("/dst"), {"*"}, true, false, false, {}, 1));
    // The limit had passed before the first file, yet ten of the 25 arrive: the copy acts on it at
    // the tenth file, and stopping there still counts as success.
    EXPECT_EQ(QDir(at("/dst")).entryList(QDir::Files).size(), 10);
    EXPECT_EQ(countOf(logText(), "Count  =10 Time elapsed = "), 1);

    // Searching from this offset keeps the first copy's "Count" line out of the second check.
    const size_t before = logText().size();
    // A limit of 0 means none: the timer is still running, but all 25 files are copied and no
    // count is logged.
    EXPECT_TRUE(CGlobal::copyDirectoryContents(at("/src"), at("/dst2"), {"*"}, true, false, false, {}, 0));
    EXPECT_EQ(QDir(at("/dst2")).entryList(QDir::Files).size(), 25);
    EXPECT_EQ(countOf(logText().substr(before), "Count  ="), 0);
    stageTimer.invalidate();
}

TEST_F(CommonFixture, TreeCopyExclusionsFlagsAndExistingTargets) {
    root.writeFile("/src/Skip.TXT", "s");
    root.writeFile("/src/run.sh", "r", 0640);
    root.writeFile("/src/sub/skip.txt", "deep");
    root.writeFile("/src/sub/deeper/z.dat", "z");
    EXPECT_TRUE(CGlobal::copyDirectoryContents(at("/src"), at("/dst"), {"*"}, true, true, false, {"skip.txt"}, 0));
    // The list says "skip.txt", so names are compared without regard to case. It holds for the top
    // folder only: sub/skip.txt is copied below.
    EXPECT_FALSE(root.exists("/dst/Skip.TXT"));
    EXPECT_TRUE(logHas("File Skip.TXT present in exclusion List. Not copying it"));
    EXPECT_EQ(root.readFile("/dst/sub/skip.txt"), "deep");
    EXPECT_EQ(root.readFile("/dst/sub/deeper/z.dat"), "z");
    // Qt keeps one hex digit each for owner, user, group and others, and 0x7777 masks all four.
    // The source's 0640 becomes 0740 here: the copy gains execute for the owner, and the user bits
    // repeat the owner's because the test owns the file.
    EXPECT_EQ(QFileInfo(at("/dst/run.sh")).permissions() & 0x7777,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
               QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup) &
                  0x7777);

    // A target that already holds the file: three attempts, then false.
    const size_t before = logText().size();
    EXPECT_FALSE(CGlobal::copyDirectoryContents(at("/src"), at("/dst"), {"run.sh"}, false, false, false, {}, 0));
    EXPECT_EQ(countOf(logText().substr(before), "copy failed. Retrying the operation"), 3);

    // The remove flag moves the files.
    EXPECT_TRUE(CGlobal::copyDirectoryContents(at("/src/sub"), at("/moved"), {"*"}, true, false, true, {}, 0));
    EXPECT_FALSE(root.exists("/src/sub/skip.txt"));
    EXPECT_FALSE(root.exists("/src/sub/deeper/z.dat"));
    EXPECT_EQ(root.readFile("/moved/deeper/z.dat"), "z");

    EXPECT_FALSE(CGlobal::copyDirectoryContents(at("/none"), at("/x"), {"*"}, false, false, false, {}, 0));
    // The copy makes the target folder itself, as with /dst and /moved, but not a missing parent
    // above it.
    EXPECT_FALSE(CGlobal::copyDirectoryContents(at("/src"), at("/no/parent"), {"*"}, false, false, false, {}, 0));
}

TEST_F(CommonFixture, PackagePick) {
    // The rows fix the order of choice. A component zip counts only while bundles are allowed,
    // metadata.zip is not counted as a bundle, and two other zips leave no single choice, so none
    // is taken. Among packages, "7.0.3 1" leads to fw.vmexe64, while "6.7.0 1" or an empty version
    // leads to fw.vmexe.
    struct Case {
        const char *what;
        std::vector<std::string> files;
        std::string hypervisor;
        bool bundleAllowed;
        int mode;
        std::string chosen; // empty: none
    } cases[] = {
        {"component bundle", {"Comp_1.0-1OEM.700.1.0_VMw.zip"}, "7.0.3 1", true, 1, "Comp_1.0-1OEM.700.1.0_VMw.zip"},
        {"bundle barred, no package", {"Comp_VMw.zip"}, "7.0.3 1", false, 1, ""},
        {"bundle barred, package", {"Comp_VMw.zip", "fw.vmexe64"}, "7.0.3 1", false, 1, "fw.vmexe64"},
        {"older hypervisor package", {"fw.vmexe64", "fw.vmexe"}, "6.7.0 1", true, 1, "fw.vmexe"},
        {"plain offline bundle", {"offline.zip", "metadata.zip"}, "7.0.3 1", true, 1, "offline.zip"},
        {"two bundles", {"a.zip", "b.zip"}, "7.0.3 1", true, 1, ""},
        {"two bundles, other mode", {"a.zip", "b.zip"}, "7.0.3 1", true, 0, ""},
        {"metadata only", {"metadata.zip"}, "7.0.3 1", true, 1, ""},
        {"other mode takes the one zip", {"a.zip", "fw.vmexe64"}, "7.0.3 1", true, 0, "a.zip"},
        {"no hypervisor", {"fw.vmexe64", "fw.vmexe"}, "", true, 1, "fw.vmexe"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A folder per row keeps one row's files from being counted in the next.
        const std::string dir = "/pick" + std::to_string(n++);
        root.mkdirs(dir);
        for (const auto &f : c.files)
            root.writeFile(dir + "/" + f, "");
        root.writeFile("/.hostbin/vmware/state.version", c.hypervisor);
        componentBundleAllowed = c.bundleAllowed;
        QString chosen = "unchanged";
        EXPECT_EQ(CGlobal::findOfflineBundles(at(dir), chosen, c.mode), c.chosen.empty() ? 1 : 0) << c.what;
        // When nothing is picked, the caller's string must keep its old value, so only the result
        // tells the two outcomes apart.
        EXPECT_EQ(chosen.toStdString(), c.chosen.empty() ? "unchanged" : c.chosen) << c.what;
    }
    componentBundleAllowed = true;
    EXPECT_TRUE(logHas("No Firmware or Software component found"));
}

TEST_F(CommonFixture, ZipExtractionKeepsNestingAndChecksEverything) {
    // The archive has an entry for dir/ but none for dir/inner/, so the extraction must make that
    // folder from the file's own path.
    makeZip(root, "/good.zip",
            "z.writestr('top.txt', 'top')\n"
            "z.writestr('dir/', '')\n"
            "z.writestr('dir/inner/deep.txt', 'deep')\n");
    root.mkdirs("/out");
    EXPECT_EQ(CGlobal::extractZipFile(at("/good.zip"), at("/out")), 0);
    EXPECT_EQ(root.readFile("/out/top.txt"), "top");
    EXPECT_EQ(root.readFile("/out/dir/inner/deep.txt"), "deep");

    EXPECT_EQ(CGlobal::extractZipFile(at("/missing.zip"), at("/out")), 1);
    // The body "pass" adds nothing, giving a valid archive without entries; that counts as a
    // failure, like a missing one.
    makeZip(root, "/empty.zip", "pass");
    EXPECT_EQ(CGlobal::extractZipFile(at("/empty.zip"), at("/out")), 1);
    EXPECT_TRUE(logHas("Unable to open the zip file " + root.at("/missing.zip")));
}

// Only an absolute name or a ".." part leaves the target; a backslash is an
// ordinary character of a file name, and a link entry becomes a plain file.
TEST_F(CommonFixture, ZipEntriesLeaveTheTargetOnlyByAnAbsoluteNameOrAParentPart) {
    // The bodies are Python inside C++ literals, so four backslashes here become two in the script
    // and one in the entry's name.
    struct Case {
        const char *what;
        std::string body;
        int result;
        std::string file, content; // what the target then holds, when extracted
    } cases[] = {
        {"backslash", "z.writestr('dir\\\\file.txt', 'inside')", 0, "dir\\file.txt", "inside"},
        {"backslash folder", "z.writestr('sub/a\\\\..\\\\b.txt', 'two')", 0, "sub/a\\..\\b.txt", "two"},
        {"link",
         "i = zipfile.ZipInfo('link')\ni.create_system = 3\ni.external_attr = (0o120777 << 16)\n"
         "z.writestr(i, '" +
             root.path() + "')",
         0, "link", root.path()},
        {"parent", "z.writestr('../x', 'x')", 1, "", ""},
        {"nested parent", "z.writestr('a/../../x', 'x')", 1, "", ""},
        {"absolute", "z.writestr('" + root.at("/x") + "', 'x')", 1, "", ""},
        {"root", "z.writestr('/abs', 'x')", 1, "", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string zipPath = "/zip" + std::to_string(n) + ".zip";
        // The target lies one level down so that an escape stays observable: for the first row
        // "../x" would land at /t0/x, where the check below looks.
        const std::string out = "/t" + std::to_string(n++) + "/target";
        makeZip(root, zipPath, c.body);
        root.mkdirs(out);
        EXPECT_EQ(CGlobal::extractZipFile(at(zipPath), at(out)), c.result) << c.what;
        EXPECT_FALSE(root.exists("/x")) << c.what;
        EXPECT_FALSE(root.exists("/abs")) << c.what;
        EXPECT_FALSE(root.exists(out.substr(0, out.rfind('/')) + "/x")) << c.what;
        if (c.result != 0) {
            // A refused archive must leave the target empty, with no part of it unpacked.
            EXPECT_TRUE(QDir(at(out)).isEmpty()) << c.what;
            continue;
        }
        struct stat st {};
        // lstat does not follow links, so an entry unpacked as a real symbolic link would fail the
        // regular-file check instead of passing through its target.
        ASSERT_EQ(::lstat(root.at(out + "/" + c.file).c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(root.readFile(out + "/" + c.file), c.content) << c.what;
    }
}

TEST_F(CommonFixture, ZipWithBadCrcIsRefused) {
    makeZip(root, "/crc.zip", "z.writestr('data.txt', 'hello world payload')");
    std::string bytes = root.readFile("/crc.zip");
    const size_t at = bytes.find("hello world payload");
    ASSERT_NE(at, std::string::npos);
    // One flipped bit leaves names, sizes and layout intact, so only the stored CRC can give the
    // change away.
    bytes[at] ^= 0x01;
    root.writeFile("/crc.zip", bytes);
    root.mkdirs("/crcout");
    // The local variable "at" hides the fixture's method of that name, hence the explicit this.
    EXPECT_EQ(CGlobal::extractZipFile(this->at("/crc.zip"), this->at("/crcout")), 1);
    EXPECT_FALSE(root.exists("/crcout/data.txt"));
}
