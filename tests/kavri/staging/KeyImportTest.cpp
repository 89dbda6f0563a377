// Signing-key import into the rpm database under the test root and the
// imported-keys file of the tool.
#include "CSecurityUtilityLinux.h"
#include "FolderSwap.h"
#include "HolderChild.h"
#include "SigningFixture.h"

#include <QFileInfo>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace stagingtest;

namespace {

// The checks on stored keys use rpm's own naming for an imported key,
// gpg-pubkey-<version>-<release>. The list file is spelled out again as a literal path in several
// tests below, so a change of its place has to be made in both.
class KeyImport : public SigningFixture {
protected:
    std::string keysFile() const { return root.at("/opt/kavri/.GPGimportkeys"); }
    std::string trustedPackage() const { return "gpg-pubkey-" + trustedId + "-" + trustedRelease; }
};

// importKnownKeys answers true on failure, and its argument tells whether the keys were there
// before the call. So the first run, which does import the key, still reports false, and only the
// second reports true.
TEST_F(KeyImport, MissingKnownKeyIsImportedFromTheResources) {
    CSecurityUtilityLinux util;
    // Set to the opposite of the expected result, so the check passes only if the call writes to
    // it.
    bool present = true;
    EXPECT_FALSE(util.importKnownKeys(present));
    EXPECT_FALSE(present);
    EXPECT_NE(installedKeys().find(trustedPackage()), std::string::npos);
    EXPECT_TRUE(logHas("Keys [" + upper(trustedId) + ".pub] are not installed on the system, will be imported."));

    EXPECT_FALSE(util.importKnownKeys(present));
    EXPECT_TRUE(present);
    EXPECT_TRUE(logHas("All needed Keys are installed on the system, import not required."));
}

TEST_F(KeyImport, MissingKeyResourceFails) {
    // The resource is named by the upper-case key id, while the package in the rpm database
    // carries the id as trustedId spells it.
    QFile::remove(QString::fromStdString(resources + "/" + upper(trustedId) + ".pub"));
    CSecurityUtilityLinux util;
    bool present = false;
    EXPECT_TRUE(util.importKnownKeys(present));
    // Searched without the release, so an entry of this key with some other release would fail the
    // check too.
    EXPECT_TRUE(installedKeys().find("gpg-pubkey-" + trustedId) == std::string::npos);
}

// Without rpm on the search path no query starts: each check fails and
// says so (the fixture puts the path back).
TEST_F(KeyImport, RpmThatDoesNotStartFailsEveryCheck) {
    // An empty folder becomes the whole search path, so the lookup of rpm finds nothing.
    root.mkdirs("/emptybin");
    ::setenv("PATH", root.at("/emptybin").c_str(), 1);
    // This test does not create the package. A true result alone would therefore not tell a
    // missing file from an rpm that never started, which is why each case also names the log line
    // it expects.
    const QString package = QString::fromStdString(staging) + "/a.rpm";
    CSecurityUtilityLinux util;
    struct Case {
        const char *name;
        std::function<bool()> check;
        std::string logged;
    };
    // Each check answers true on failure. The lambdas hold references to util and package, so the
    // table must not outlive this test body.
    const Case cases[] = {
        {"known keys",
         [&] {
             bool present = true;
             return util.importKnownKeys(present);
         },
         "Process start failed with command : rpm -q gpg-pubkey"},
        {"checksig", [&] { return util.verifyRpmChecksig(package); },
         "Process start failed with command : rpm --checksig " + package.toStdString()},
        {"known key of a package", [&] { return util.verifyRpmKnownKey(package); },
         "Process start failed with command : rpm -qp"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.check()) << c.name;
        EXPECT_TRUE(logHas(c.logged)) << c.name << "\n" << logText();
    }
    // A process that never started must not be reported as one that ran too long.
    EXPECT_FALSE(logHas("timed out"));
}

// Reading the list also completes it, but only when the file exists: a missing one gives an empty
// list and is not created.
TEST_F(KeyImport, ImportedKeysFileIsReadAndCompleted) {
    QFile::remove(QString::fromStdString(keysFile()));
    CSecurityUtilityLinux util;
    EXPECT_TRUE(util.readImportedKeys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(keysFile())));

    // The entry already in the file matches no key used here and must survive. Entries end in a
    // semicolon, so the completed file holds two, each with its own.
    root.writeFile("/opt/kavri/.GPGimportkeys", "gpg-pubkey-00000001-00000002;");
    const QStringList first = util.readImportedKeys();
    EXPECT_TRUE(first.contains(QString::fromStdString(trustedPackage())));
    EXPECT_EQ(root.readFile("/opt/kavri/.GPGimportkeys"), "gpg-pubkey-00000001-00000002;" + trustedPackage() + ";");
    // A second read finds the trusted key already listed and must add nothing: the file stays at
    // two entries rather than growing to three.
    util.readImportedKeys();
    EXPECT_EQ(root.readFile("/opt/kavri/.GPGimportkeys"), "gpg-pubkey-00000001-00000002;" + trustedPackage() + ";");
}

TEST_F(KeyImport, KeysOfADirectoryAreImportedOnceAndRecorded) {
    // The blanks, quotes and $( ) in the name would be split or expanded if the path reached a
    // shell unquoted.
    const std::string dir = root.at("/keys in 'a' $(dir)");
    root.mkdirs("/keys in 'a' $(dir)");
    copy(fx + "/keys/untrusted.pub", dir + "/" + untrustedId + ".pub");
    // The plain key file is deleted once packed, so the import can only succeed by unpacking the
    // archive.
    ASSERT_EQ(sh("cd " + q(dir) + " && tar -czf bundle.tar.gz " + q(untrustedId + ".pub") + " && rm " +
                 q(untrustedId + ".pub")),
              0);
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.importPublicKeyBundle(QString::fromStdString(dir), true), 0) << logText();
    EXPECT_TRUE(logHas("Successfully unzipped the bundle.tar.gz file"));
    EXPECT_NE(installedKeys().find("gpg-pubkey-" + untrustedId), std::string::npos);
    const std::string recorded = root.readFile("/opt/kavri/.GPGimportkeys");
    // The closing dash shows that a release follows the id; its value is left open.
    EXPECT_NE(recorded.find("gpg-pubkey-" + untrustedId + "-"), std::string::npos) << recorded;

    // Finding nothing new to import counts as success and answers 0, unlike an archive that holds
    // no key at all, which answers 1.
    EXPECT_EQ(util.importPublicKeyBundle(QString::fromStdString(dir), true), 0);
    EXPECT_TRUE(logHas("Found no new keys to import from the input set of public keys"));
}

// A folder of links into a key store imports as the copied files would; a
// FIFO, a device, a folder or a dangling link ending in ".pub" is passed over
// (rpm would wait on the FIFO or fail on the rest).
TEST_F(KeyImport, LinksToKeyFilesAndArchivesAreFollowed) {
    const std::string store = root.at("/store"), dir = root.at("/linked");
    root.mkdirs("/store");
    root.mkdirs("/linked/folder.pub");
    copy(fx + "/keys/trusted.pub", store + "/" + trustedId + ".pub");
    copy(fx + "/keys/untrusted.pub", store + "/" + untrustedId + ".pub");
    // The untrusted key is left only inside the archive, so finding it installed proves that the
    // linked archive was followed.
    ASSERT_EQ(sh("cd " + q(store) + " && tar -czf bundle.tar.gz " + q(untrustedId + ".pub") + " && rm " +
                 q(untrustedId + ".pub")),
              0);
    ASSERT_EQ(::mkfifo(root.at("/store/pipe").c_str(), 0600), 0);
    // Pairs of link name and target. The first two lead to usable files; the others end in ".pub"
    // but lead to a FIFO, a device, a folder and nothing.
    const std::pair<std::string, std::string> links[] = {
        {trustedId + ".pub", store + "/" + trustedId + ".pub"},
        {"bundle.tar.gz", store + "/bundle.tar.gz"},
        {"pipe.pub", store + "/pipe"},
        {"device.pub", "/dev/null"},
        {"store.pub", store},
        {"dangling.pub", store + "/missing.pub"},
    };
    for (const auto &l : links)
        ASSERT_EQ(::symlink(l.second.c_str(), (dir + "/" + l.first).c_str()), 0) << l.first;
    // A FIFO lying in the folder itself, beside the one reached through a link, so both ways of
    // meeting one are covered.
    ASSERT_EQ(::mkfifo((dir + "/fifo.pub").c_str(), 0600), 0);

    CSecurityUtilityLinux util;
    EXPECT_EQ(util.importPublicKeyBundle(QString::fromStdString(dir), true), 0) << logText();
    EXPECT_TRUE(logHas("Successfully unzipped the bundle.tar.gz file"));
    const std::string installed = installedKeys();
    EXPECT_NE(installed.find(trustedPackage()), std::string::npos) << installed;
    EXPECT_NE(installed.find("gpg-pubkey-" + untrustedId), std::string::npos) << installed;
    // The log names a key file in this form when it is handed on for import, so its absence shows
    // the entry was passed over. The result of 0 above shows that such entries do not fail the
    // run.
    for (const char *skipped : {"pipe.pub", "device.pub", "store.pub", "dangling.pub", "fifo.pub", "folder.pub"})
        EXPECT_FALSE(logHas(std::string("public key=[") + skipped + "]")) << skipped;
}

// The archive is sound and unpacks, but holds only a text file, so the failure comes from the lack
// of keys.
TEST_F(KeyImport, ArchiveWithoutKeysAnswersFailure) {
    const std::string dir = root.at("/nokeys");
    root.writeFile("/nokeys/readme.txt", "no keys\n");
    ASSERT_EQ(sh("cd " + q(dir) + " && tar -czf bundle.tar.gz readme.txt && rm readme.txt"), 0);
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.importPublicKeyBundle(QString::fromStdString(dir), true), 1);
    EXPECT_TRUE(logHas("No Keys to import. Verification of components might have a problem."));
}

TEST_F(KeyImport, BuiltInBundleMissing) {
    const std::string dir = root.at("/import");
    root.mkdirs("/import");
    CSecurityUtilityLinux util;
    // With false as the second argument the archive is taken from the tool's resources instead of
    // the given folder, and the log names that source path.
    EXPECT_EQ(util.importPublicKeyBundle(QString::fromStdString(dir), false), 1);
    EXPECT_TRUE(logHas("The TAR file=[" + resources + "/DUNMAR-GPG-Public-Keys.tar.gz] could not be copied"));
}

TEST_F(KeyImport, ConcurrencyLockIsExclusiveAcrossProcesses) {
    ASSERT_TRUE(CGlobal::lockFileForConcurrency(false));
    EXPECT_TRUE(CGlobal::lockFileForConcurrency(false)); // nested in this process
    // Two locks were taken and one is given back here, so the process must still hold the lock.
    // Releasing it at the first unlock would let the child below in.
    CGlobal::unlockFileForConcurrency();
    const pid_t child = ::fork();
    // The child starts with a copy of this process's memory, including whatever the lock code
    // remembers there, and must still be refused. It leaves by _exit so that it does not run the
    // parent's test and exit handlers.
    if (child == 0)
        ::_exit(CGlobal::lockFileForConcurrency(false) ? 0 : 3);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3) << "a second process took the lock";
    // This matches the first of the two locks; only now may another process succeed.
    CGlobal::unlockFileForConcurrency();
    const pid_t again = ::fork();
    if (again == 0)
        ::_exit(CGlobal::lockFileForConcurrency(false) ? 0 : 3);
    ::waitpid(again, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the lock was not released";
}

// A lock file others may open (as `touch` leaves it): another user's
// read-only flock of it refuses no run; a new file takes its name and the
// old one keeps its contents and mode.
TEST_F(KeyImport, ConcurrencyLockAnotherUserMayHoldIsReplaced) {
    // Without root the test returns early and counts as passed, since it cannot start a process
    // under another user id.
    if (::geteuid() != 0) {
        std::printf("skipped: a holder of another user needs root\n");
        return;
    }
    const std::string lock = CGlobal::concurrencyLockPath().toStdString();
    ::unlink(lock.c_str());
    { std::ofstream(lock) << "precious\n"; }
    // Set explicitly because the umask decides the mode of a newly created file; other users need
    // the read bit to open it.
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    // This descriptor keeps the old file alive after its name is taken over. It allows the later
    // look at contents and mode, and it keeps the inode number from being reused, which the
    // comparison of numbers below relies on.
    const int old = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(old, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(old, &before), 0);
    const pid_t holder = testsupport::holdReadOnlyAs(lock, 65534);
    ASSERT_GT(holder, 0);
    // The holder is still running at this point, so success cannot come from its lock having
    // lapsed.
    EXPECT_TRUE(CGlobal::lockFileForConcurrency(false)) << "another user's hold refuses the run";
    CGlobal::unlockFileForConcurrency();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    struct stat now {};
    // lstat looks at the name itself, so a link put in its place would not pass for the new file.
    ASSERT_EQ(::lstat(lock.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    // The mask drops the file type and keeps the permission bits along with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    struct stat after {};
    ASSERT_EQ(::fstat(old, &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    char bytes[16] = {};
    // "precious" and its newline make 9 bytes. The buffer of 16 starts zeroed, so the text is
    // terminated for the comparison that follows.
    EXPECT_EQ(::pread(old, bytes, sizeof bytes, 0), 9);
    EXPECT_STREQ(bytes, "precious\n");
    ::close(old);
}

TEST_F(KeyImport, ConcurrencyLockRefusesALink) {
    const QString lock = CGlobal::concurrencyLockPath();
    QFile::remove(lock);
    // The target exists, so the refusal is due to the link and not to a missing file.
    root.writeFile("/elsewhere", "");
    ASSERT_EQ(::symlink(root.at("/elsewhere").c_str(), lock.toLocal8Bit().constData()), 0);
    EXPECT_FALSE(CGlobal::lockFileForConcurrency(true));
    CSecurityUtilityLinux util;
    // The link is still in place here, and the verification has to answer 1.
    EXPECT_EQ(util.verifyVrellFiles(QString::fromStdString(staging)), 1);
}

// A folder the administrator names that others may write (as /tmp): only
// root's own regular files that others cannot change are taken, each refused
// one named in the log and where the command runs; archives are unpacked in
// a fresh folder of the tool's own with owners and modes not taken from
// them, and rpm gets the tool's copies: nothing is written in or through
// the folder, what another user's link there leads to stays as it was, and
// the tool's folder is gone afterwards.
TEST_F(KeyImport, AFolderOthersMayWriteGivesOnlyRootsOwnFilesAndTheirCopies) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for another user's files";
    const std::string dir = root.at("/shared"), victim = root.at("/victim/etcd");
    root.mkdirs("/shared");
    root.mkdirs("/victim/etcd");
    root.mkdirs("/archive/sub");
    // World-writable with the sticky bit, the mode /tmp usually has.
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    const std::string trusted = fx + "/keys/trusted.pub";
    // The trusted key is offered only through entries that must be refused, and the untrusted one
    // only through the accepted archive. Which key ends up installed therefore tells which sources
    // were used.
    copy(trusted, dir + "/theirs.pub");
    copy(trusted, dir + "/open.pub");
    copy(trusted, root.at("/store.pub"));
    copy(fx + "/keys/untrusted.pub", root.at("/archive/" + untrustedId + ".pub"));
    copy(fx + "/keys/untrusted.pub", root.at("/archive/sub/evil.pub"));
    root.writeFile("/archive/nbsuid", "theirs\n", 04755);
    // Changing the owner clears the set-user-ID bit on Linux, so the mode is set again after chown
    // and before packing. Both archives then carry a set-user-ID file of user 65534.
    ASSERT_EQ(sh("cd " + q(root.at("/archive")) + " && chown 65534:65534 nbsuid && chmod 4755 nbsuid && tar -czf " +
                 q(dir + "/bundle.tar.gz") + " . && tar -czf " + q(dir + "/theirs.tar.gz") + " nbsuid"),
              0);
    ASSERT_EQ(::symlink(root.at("/store.pub").c_str(), (dir + "/link.pub").c_str()), 0);
    // The archive has a member sub/evil.pub. Unpacked in the shared folder, it would be written
    // through this link into the victim folder.
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/sub").c_str()), 0);
    // chown -h changes the links themselves; without it the files they lead to would change owner.
    // bundle.tar.gz is left out and stays root's.
    ASSERT_EQ(sh("cd " + q(dir) +
                 " && chmod 0666 open.pub && chown 65534:65534 theirs.pub theirs.tar.gz && "
                 "chown -h 65534:65534 link.pub sub"),
              0);
    // Taken after all the preparation, so any difference afterwards comes from the import.
    const std::vector<std::string> before = testsupport::entriesOf(dir);

    testing::internal::CaptureStderr();
    CSecurityUtilityLinux util;
    EXPECT_EQ(util.importPublicKeyBundle(QString::fromStdString(dir), true), 0) << logText();
    const std::string console = testing::internal::GetCapturedStderr();

    const auto refused = [&](const std::string &name, const std::string &why) {
        return "The key file " + dir + "/" + name + " is refused as " + why +
               "; only a regular file of root that only root may change is used there";
    };
    for (const std::string &line :
         {refused("theirs.pub", "owned by user 65534"), refused("theirs.tar.gz", "owned by user 65534"),
          refused("open.pub", "changeable by others than root (mode 0666)"),
          refused("link.pub", "a symbolic link of user 65534")}) {
        EXPECT_TRUE(logHas(line)) << line << "\n" << logText();
        // On the console the sentence ends in a full stop, which the log check leaves out.
        EXPECT_NE(console.find(line + "."), std::string::npos) << line << "\n" << console;
    }
    EXPECT_TRUE(logHas("Successfully unzipped the bundle.tar.gz file"));
    const std::string installed = installedKeys();
    EXPECT_NE(installed.find("gpg-pubkey-" + untrustedId), std::string::npos) << installed;
    // Every copy of the trusted key was behind a refused entry, so finding it installed would mean
    // one of them was used.
    EXPECT_EQ(installed.find(trustedPackage()), std::string::npos) << installed;
    EXPECT_EQ(testsupport::entriesOf(dir), before);
    EXPECT_TRUE(testsupport::entriesOf(victim).empty());
    // rfind with position 0 can match only at the start, so this fails for a name beginning with
    // "importkeys." and for no other.
    for (const std::string &left : testsupport::entriesOf(root.at("/opt/kavri/tmp")))
        EXPECT_NE(left.rfind("importkeys.", 0), 0u) << left;
}

// The imported-keys list is appended to only as a file of root's with no
// other name that only root may change: one others or its group may change,
// or with a second name, is refused, said where the command runs, and left
// as it was (its mode too).
TEST_F(KeyImport, AnImportedKeysListNotRootsAloneIsLeftAsItWas) {
    const std::string list = keysFile(), elsewhere = root.at("/elsewhere.list");
    struct Row {
        const char *what;
        mode_t mode;
        bool secondName;
        // Each row has a single ground for refusal: 0664 opens the file to its group alone, and
        // the last row has the acceptable mode 0644, so only its link count of 2 can be the
        // reason.
        std::string why;
    } rows[] = {
        {"at 0666", 0666, false, "changeable by others than root (mode 0666)"},
        {"at 0664", 0664, false, "changeable by others than root (mode 0664)"},
        {"with a second name", 0644, true, "a file with 2 names"},
    };
    // Both names are removed first. A second name left from an earlier row would give the wrong
    // reason or make link() fail.
    for (const Row &row : rows) {
        ::unlink(list.c_str());
        ::unlink(elsewhere.c_str());
        root.writeFile("/opt/kavri/.GPGimportkeys", "gpg-pubkey-00000001-00000002;");
        ASSERT_EQ(::chmod(list.c_str(), row.mode), 0);
        if (row.secondName) {
            ASSERT_EQ(::link(list.c_str(), elsewhere.c_str()), 0);
        }
        testing::internal::CaptureStderr();
        CSecurityUtilityLinux util;
        // Here false means failure, the reverse of importKnownKeys.
        EXPECT_FALSE(util.appendImportedKey(QStringLiteral("gpg-pubkey-00000003-00000004"))) << row.what;
        const std::string console = testing::internal::GetCapturedStderr();
        // The message gives the path as the tool knows it, without the test root in front.
        const std::string line = "The tool's file /opt/kavri/.GPGimportkeys is refused as " + row.why +
                                 "; only a regular file of root with no other name that only root may change is "
                                 "used there";
        EXPECT_TRUE(logHas(line)) << row.what << "\n" << logText();
        EXPECT_NE(console.find(line), std::string::npos) << row.what << "\n" << console;
        struct stat st {};
        ASSERT_EQ(::stat(list.c_str(), &st), 0);
        // The refusal must not tighten the mode either: a file at 0666 is still at 0666
        // afterwards.
        EXPECT_EQ(st.st_mode & 07777, row.mode) << row.what;
        EXPECT_EQ(root.readFile("/opt/kavri/.GPGimportkeys"), "gpg-pubkey-00000001-00000002;") << row.what;
    }
}

// A list of the known signing keys that is refused or missing makes none of
// them count as installed: the import fails, saying why, and never says
// that all needed keys are installed.
TEST_F(KeyImport, KnownKeysThatCannotBeReadAreNeverTakenAsInstalled) {
    const std::string conf = resources + "/KnownSigningKeys.conf", bytes = trustedId + " " + trustedRelease + "\n";
    bool present = false;
    // This first import succeeds and leaves the trusted key really installed. Each failure below
    // is therefore due to the list and not to an absent key.
    ASSERT_FALSE(CSecurityUtilityLinux().importKnownKeys(present)) << logText();
    std::vector<std::pair<std::string, const char *>> rows;
    // Only states that carry a refusal are used, and the one owned by another user is left out
    // when not run as root.
    for (const TrustedFileState &state : trustedFileStates())
        if (state.refusal && (::geteuid() == 0 || std::string(state.what) != "another user's"))
            rows.emplace_back(state.what, "refused");
    rows.emplace_back("missing", "missing");
    for (const auto &row : rows) {
        if (row.first == "missing")
            ::unlink(conf.c_str());
        else
            placeTrusted(conf, bytes, row.first);
        // The log keeps growing over the rows, so its length is noted and only the text added by
        // this call is searched. Otherwise a line from an earlier call could satisfy or spoil the
        // checks.
        const size_t logged = logText().size();
        CSecurityUtilityLinux util;
        EXPECT_TRUE(util.importKnownKeys(present)) << row.first;
        const std::string since = logText().substr(logged);
        EXPECT_EQ(since.find("All needed Keys are installed"), std::string::npos) << row.first << "\n" << since;
        EXPECT_NE(since.find(kavritest::wrapped("The known signing keys are not known: the tool's file "
                                                "/opt/kavri/resources/KnownSigningKeys.conf is " +
                                                std::string(row.second) + "; no key is taken as installed")),
                  std::string::npos)
            << row.first << "\n"
            << since;
        ::unlink(conf.c_str());
    }
}

} // namespace
