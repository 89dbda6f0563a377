#include "CommonTestUtil.h"
#include "FolderSwap.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using kctest::CommonFixture;

namespace {
struct ScaleGuard {
    ScaleGuard(const char *v) { setenv("KAVRI_TEST_TIME_SCALE", v, 1); }
    ~ScaleGuard() { unsetenv("KAVRI_TEST_TIME_SCALE"); }
};
mode_t modeOf(const std::string &p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}
} // namespace

TEST_F(CommonFixture, ReadWriteAndLines) {
    root.writeFile("/d/lines.txt", "  first   line \n\n\t second\tline\n");
    QStringList lines;
    EXPECT_EQ(CGlobal::readFileLines(at("/d/lines.txt"), lines), 0);
    EXPECT_EQ(lines, QStringList({"first line", "second line"}));
    root.writeFile("/d/blank.txt", "  \n\n");
    QStringList none;
    EXPECT_EQ(CGlobal::readFileLines(at("/d/blank.txt"), none), 1);
    EXPECT_TRUE(logHas("Failed to read file [" + root.at("/d/blank.txt") + "] or file is empty"));
    EXPECT_EQ(CGlobal::readFileLines(at("/d/missing"), none), 1);
    EXPECT_TRUE(logHas("Failed to open file [" + root.at("/d/missing") + "] in read only mode"));

    QString text = "unchanged";
    EXPECT_FALSE(CGlobal::readFile(text, at("/d/missing")));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(CGlobal::writeFile(QString::fromUtf8("h\xc3\xa9llo") + QChar(0) + "tail", at("/d/w.txt")));
    EXPECT_EQ(root.readFile("/d/w.txt"), "h\xc3\xa9llo");
    EXPECT_TRUE(CGlobal::readFile(text, at("/d/w.txt")));
    EXPECT_EQ(text, QString::fromUtf8("h\xc3\xa9llo"));
    EXPECT_FALSE(CGlobal::writeFile("x", at("/no/such/dir/f")));
}

// The output opener replaces an old file's bytes, or appends after them.
TEST_F(CommonFixture, OutputOpenerTruncatesOrAppends) {
    for (const bool append : {false, true}) {
        root.writeFile("/d/out.bin", "old and longer bytes");
        kavri::files::OutputFile file;
        ASSERT_TRUE(CGlobal::openOutputFile(file, at("/d/out.bin"), append));
        ASSERT_EQ(file.write("new"), 3);
        file.close();
        EXPECT_EQ(root.readFile("/d/out.bin"), append ? "old and longer bytesnew" : "new") << append;
    }
}

TEST_F(CommonFixture, BinaryRead) {
    root.writeFile("/d/empty", "");
    root.writeFile("/d/ten", std::string("0123\0"
                                         "56789",
                                         10));
    char *buf = nullptr;
    int len = -1;
    EXPECT_EQ(CGlobal::readBinaryFile(at("/d/empty"), buf, len), 1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_TRUE(logHas("Failed during ftell while determining the length of the file"));
    EXPECT_EQ(CGlobal::readBinaryFile(at("/d/missing"), buf, len), 1);
    EXPECT_TRUE(logHas("Could not open the file " + root.at("/d/missing")));
    ASSERT_EQ(CGlobal::readBinaryFile(at("/d/ten"), buf, len), 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(buf, 10), std::string("0123\0"
                                                "56789",
                                                10));
    EXPECT_EQ(buf[10], '\0');
    free(buf);
}

TEST_F(CommonFixture, CopyRetriesAndRemoveFirst) {
    ScaleGuard fast("1000");
    root.writeFile("/d/src", "new");
    root.writeFile("/d/dst", "old");
    EXPECT_FALSE(CGlobal::copyFile(at("/d/missing"), at("/d/x"), false));
    EXPECT_FALSE(CGlobal::copyFile(at("/d/src"), at("/d/dst"), false));
    EXPECT_EQ(root.readFile("/d/dst"), "old");
    EXPECT_TRUE(CGlobal::copyFile(at("/d/src"), at("/d/dst"), true));
    EXPECT_EQ(root.readFile("/d/dst"), "new");
}

TEST_F(CommonFixture, RemovalNeverFollowsLinksNorChangesModes) {
    root.writeFile("/outside/keep.txt", "keep", 0640);
    root.writeFile("/d/f", "x", 0444);
    ASSERT_EQ(symlink(root.at("/outside/keep.txt").c_str(), root.at("/d/link").c_str()), 0);
    EXPECT_FALSE(CGlobal::removeFile(""));
    EXPECT_TRUE(CGlobal::removeFile(at("/d/nothing")));
    EXPECT_TRUE(CGlobal::removeFile(at("/d/f")));
    EXPECT_FALSE(root.exists("/d/f"));
    EXPECT_TRUE(CGlobal::removeFile(at("/d/link")));
    EXPECT_TRUE(root.exists("/outside/keep.txt"));
    EXPECT_EQ(modeOf(root.at("/outside/keep.txt")), 0640u);

    // A folder tree with links to a file and a folder outside it.
    root.writeFile("/tree/a.txt", "a");
    root.writeFile("/tree/sub/b.txt", "b", 0400);
    ASSERT_EQ(symlink(root.at("/outside").c_str(), root.at("/tree/sub/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(root.at("/outside/keep.txt").c_str(), root.at("/tree/filelink").c_str()), 0);
    EXPECT_TRUE(CGlobal::removeDirectory(at("/tree")));
    EXPECT_FALSE(root.exists("/tree"));
    EXPECT_EQ(root.readFile("/outside/keep.txt"), "keep");
    EXPECT_EQ(modeOf(root.at("/outside/keep.txt")), 0640u);
    EXPECT_FALSE(CGlobal::removeDirectory(at("/tree")));

    // A link given as the folder itself is refused.
    ASSERT_EQ(symlink(root.at("/outside").c_str(), root.at("/folderlink").c_str()), 0);
    EXPECT_FALSE(CGlobal::removeDirectory(at("/folderlink")));
    EXPECT_FALSE(CGlobal::recreateDirectory(at("/folderlink")));
    EXPECT_TRUE(root.exists("/outside/keep.txt"));

    // Hidden files are not listed, so the folder stays.
    root.writeFile("/hid/.h", "h");
    root.writeFile("/hid/v", "v");
    EXPECT_FALSE(CGlobal::removeDirectory(at("/hid")));
    EXPECT_TRUE(root.exists("/hid/.h"));
    EXPECT_FALSE(root.exists("/hid/v"));
}

// A folder of the tree exchanged again and again for a link to a victim
// folder of files of the same names while the tree goes: removed or
// recreated, what the link leads to stays whole.
TEST_F(CommonFixture, AFolderExchangedForALinkWhileTheTreeGoesChangesNothingOutside) {
    for (const bool recreate : {false, true}) {
        const std::string trace = recreate ? "recreateDirectory" : "removeDirectory";
        const std::string tree = root.at("/opt/kavri/tmp/vrell"), victim = root.at("/victim"), swaps = root.at("/swap");
        ASSERT_EQ(std::system(("rm -rf '" + tree + "' '" + victim + "' '" + swaps + "' && mkdir -p '" + tree +
                               "/sub' '" + victim + "' '" + swaps + "' && cd '" + victim +
                               "' && seq 1 3000 | xargs touch && cd '" + tree +
                               "/sub' && seq 1 3000 | xargs touch && "
                               "ln -s '" +
                               victim + "' '" + swaps + "/l'")
                                  .c_str()),
                  0);
        // The link stands outside the tree, where its owner keeps it.
        testsupport::NameExchanger swap(tree + "/sub", swaps + "/l");
        swap.start();
        if (recreate)
            CGlobal::recreateDirectory(QString::fromStdString(tree));
        else
            CGlobal::removeDirectory(QString::fromStdString(tree));
        swap.stop();
        EXPECT_EQ(testsupport::entriesOf(victim).size(), 3000u) << trace;
    }
}

TEST_F(CommonFixture, RecreateEmptiesExistingFolderOnly) {
    EXPECT_FALSE(CGlobal::recreateDirectory(at("/opt/kavri/tmp/stage")));
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/stage"));
    root.writeFile("/opt/kavri/tmp/stage/a/b/c.txt", "c");
    root.writeFile("/opt/kavri/tmp/stage/d.txt", "d");
    EXPECT_TRUE(CGlobal::recreateDirectory(at("/opt/kavri/tmp/stage")));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/stage"));
    EXPECT_TRUE(QDir(at("/opt/kavri/tmp/stage")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(logHas("Directory: " + root.at("/opt/kavri/tmp/stage") + " exists. Deleting it."));
    EXPECT_TRUE(logHas("Directory: " + root.at("/opt/kavri/tmp/stage") + " does not exists. Recreating it."));
}

TEST_F(CommonFixture, MakeToolPathCreatesTheNamedFolder) {
    const QString cwd = QDir::currentPath();
    struct Case {
        std::string dir;     // directory object
        std::string path;    // path text ("@" stands for the root prefix)
        std::string created; // folder that must exist afterwards
        std::string dirAfter;
        std::string pathAfter;
    } cases[] = {
        {"/opt/kavri/tmp/x", "word", "/opt/kavri/tmp/x/word", "tmp/x", "word"},
        {"/opt/kavri/tmp/y", "@/opt/kavri/tmp/y", "/opt/kavri/tmp/y", "tmp/y", "."},
        {"/opt/kavri/tmp", "@/var/elsewhere/z", "/var/elsewhere/z", "tmp", "@/var/elsewhere/z"},
        {"/srv/base", "rel/deeper", "/srv/base/rel/deeper", "@/srv/base", "rel/deeper"},
        // A folder below the tool's root named in full lands where it names.
        {"/opt/kavri/tmp", "@/opt/kavri/tmp/a", "/opt/kavri/tmp/a", "tmp", "tmp/a"},
        // The same named as the host names it: made in the root all the same.
        {"/opt/kavri/tmp", "/opt/kavri/tmp/b", "/opt/kavri/tmp/b", "tmp", "tmp/b"},
        {"/opt/kavri/tmp/z", "/var/other/z", "/var/other/z", "tmp/z", "/var/other/z"},
    };
    auto expand = [this](const std::string &s) { return s.rfind("@", 0) == 0 ? root.at(s.substr(1)) : s; };
    for (const auto &c : cases) {
        QString dir = at(c.dir);
        QString path = QString::fromStdString(expand(c.path));
        EXPECT_TRUE(CGlobal::makeToolPath(dir, path)) << c.path;
        EXPECT_TRUE(QFileInfo(at(c.created)).isDir()) << c.created;
        EXPECT_EQ(dir.toStdString(), expand(c.dirAfter)) << c.path;
        EXPECT_EQ(path.toStdString(), expand(c.pathAfter)) << c.path;
        EXPECT_EQ(QDir::currentPath(), cwd);
    }
    EXPECT_FALSE(root.exists("/opt/kavri/tmp/tmp"));
}

TEST_F(CommonFixture, VrellTempFolderRemovalRefusesLinksAndForeignFolders) {
    EXPECT_TRUE(CGlobal::removeVrellTempDirectory(true));
    root.writeFile("/tmp/QARNVRELL/localhost/r.xml", "r");
    EXPECT_TRUE(CGlobal::removeVrellTempDirectory(false));
    EXPECT_FALSE(root.exists("/tmp/QARNVRELL"));

    root.writeFile("/victim/important", "i");
    ASSERT_EQ(symlink(root.at("/victim").c_str(), root.at("/tmp/QARNVRELL").c_str()), 0);
    EXPECT_FALSE(CGlobal::removeVrellTempDirectory(true));
    EXPECT_TRUE(root.exists("/victim/important"));
}

TEST_F(CommonFixture, DirectorySizeAddsMatchingEntries) {
    root.writeFile("/s/a.bin", std::string(100, 'a'));
    root.writeFile("/s/b.txt", std::string(7, 'b'));
    root.writeFile("/s/sub/c.bin", std::string(20, 'c'));
    quint64 total = 5;
    CGlobal::calculateDirectorySize(at("/s"), QStringList{"*.bin"}, total);
    EXPECT_EQ(total, 125u);
    CGlobal::calculateDirectorySize(at("/missing"), QStringList{"*"}, total);
    EXPECT_EQ(total, 125u);
}

TEST(PathText, LastComponentAndStripping) {
    EXPECT_EQ(CGlobal::getLastPathComponent("/opt/kavri/tmp/file.txt"), "file.txt");
    EXPECT_EQ(CGlobal::getLastPathComponent("/opt/kavri/"), "");
    EXPECT_EQ(CGlobal::getLastPathComponent("word"), "word");
    struct Case {
        QString in;
        QString out;
        bool result;
    } cases[] = {
        {"  [<value>]  ", "value", true},   {"[<>]", "", false},      {"word", "word", true},
        {"[<open only", "open only", true}, {"a>]b>]", "a>]b", true},
    };
    for (const auto &c : cases) {
        QString t = c.in;
        EXPECT_EQ(CGlobal::stripEnclosing(t, "[<", ">]"), c.result) << c.in.toStdString();
        EXPECT_EQ(t, c.out) << c.in.toStdString();
        EXPECT_EQ(CGlobal::strippedEnclosing(c.in, "[<", ">]"), c.out);
    }
}

TEST_F(CommonFixture, CredentialsAreMaskedWholly) {
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"https://admin:secret@10.0.0.1/redfish/v1", "https://<********>10.0.0.1/redfish/v1"},
        {"http://u:p@ss@word@host:8080/a@b.iso", "http://<********>host:8080/a@b.iso"},
        // The host named is the one a fetch contacts (the authority ends at
        // the first "/"); after it, all up to a later "@" that could be the
        // rest of a password, with a path after it, is masked as well.
        {"https://x:pw@evil.example/z@trusted.example/b.iso",
         "https://<********>evil.example/<********>trusted.example/b.iso"},
        {"https://u:p@ss/w@host/x.iso", "https://<********>ss/<********>host/x.iso"},
        {"https://host:8443/a@b.iso", "https://host:8443/a@b.iso"},
        {"https://host:8443/a@b/c.iso", "https://host:8443/<********>b/c.iso"},
        {"https://u:80/pa/ss@host/x.iso", "https://u:80/<********>host/x.iso"},
        {"http://us/er:pass@host/x.iso", "http://us/<********>host/x.iso"},
        {"https://u:80/p\"a\\s^|<>{}`s@host/x.iso", "https://u:80/<********>host/x.iso"},
        // An authority that names no host a fetch could contact is masked
        // up to the "@" that may end its user information.
        {"https://user:pa/ss@host/x", "https://<********>host/x"},
        {"https://a:b@/x@h/b.iso", "https://<********>h/b.iso"},
        {"https://u:p\\x@h/b.iso", "https://<********>h/b.iso"},
        {"https://h/dir@2/b.iso", "https://h/dir@2/b.iso"},
        {"https://h/get?f=a@b.iso", "https://h/get?f=a@b.iso"},
        {"https://host/path", "https://host/path"},
        {"ftp://u:p@host", "ftp://u:p@host"},
    };
    for (const auto &c : cases) {
        QString t = c.in;
        CGlobal::maskUriCredentials(t);
        EXPECT_EQ(t.toStdString(), c.out.toStdString()) << c.in.toStdString();
    }
    // In a logged text a quoted value ends at its '"': the next value's "@"
    // is no part of the URI; an escaped '"' is.
    const Case texts[] = {
        {"{\"Image\":\"https://h/b.iso\",\"Name\":\"a:b\",\"@odata.id\":\"/x\"}",
         "{\"Image\":\"https://h/b.iso\",\"Name\":\"a:b\",\"@odata.id\":\"/x\"}"},
        {"{\"Image\":\"https://u:80/p\\\"w@h/b.iso\",\"@odata.id\":\"/x\"}",
         "{\"Image\":\"https://u:80/<********>h/b.iso\",\"@odata.id\":\"/x\"}"},
        {"uri 'https://us/er:p\\w@h/b.iso' given", "uri 'https://us/<********>h/b.iso' given"},
        {"image https://x:pw@evil.example/z@trusted.example/b.iso given",
         "image https://<********>evil.example/<********>trusted.example/b.iso given"},
    };
    for (const auto &c : texts)
        EXPECT_EQ(CGlobal::maskSecrets(c.in).toStdString(), c.out.toStdString()) << c.in.toStdString();
    EXPECT_TRUE(logHas("the masked uri is : https://<********>10.0.0.1/redfish/v1"));
    EXPECT_FALSE(logHas("the masked uri is : https://host/path"));
    EXPECT_EQ(logText().find("p@ss"), std::string::npos);

    EXPECT_EQ(CGlobal::maskSecrets("zuvrest -u admin -p s3cr3t@x rawget https://a:b@c/d ZUVPASSWORD=xyz"),
              "zuvrest -u admin -p <********> rawget https://<********>c/d ZUVPASSWORD=<********>");
    EXPECT_EQ(CGlobal::maskSecrets("ZUV_PASSWORD=abc\nnext"), "ZUV_PASSWORD=<********>\nnext");
}

TEST(MaskSecrets, PasswordSwitchInEitherCase) {
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"appaccount create -u admin -p s3cret", "appaccount create -u admin -p <********>"},
        {"appaccount create -U admin -P s3cret", "appaccount create -U admin -P <********>"},
        {"-P first", "-P <********>"},
        {"-p  spaced", "-p  <********>"},
        {"x -P one -p two", "x -P <********> -p <********>"},
        {"x\t-P tabbed", "x\t-P <********>"},
        {"zuvpassword=abc -P xyz", "zuvpassword=<********> -P <********>"},
        // Other spellings the parser could take for the switch.
        {"--P value", "--P <********>"},
        {"-p=value", "-p=<********>"},
        {"/P:value", "/P:<********>"},
        // Not the switch: part of a word, or a switch with no value.
        {"set-P value", "set-P value"},
        {"-Px value", "-Px value"},
        {"trailing -P", "trailing -P"},
        {"-u admin", "-u admin"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CGlobal::maskSecrets(c.in), c.out) << c.in.toStdString();
}

// Noted secrets of either kind, one holding another: the longer is masked
// first, so nothing of it stays visible. (Noted secrets last for the
// process; these occur in no other test's text.)
TEST(MaskSecrets, LongerNotedSecretIsMaskedFirst) {
    CGlobal::noteSecretText("qvNoteA1@");
    CGlobal::noteSecretArguments({"/exportconfig", "f.dat", "bob:qvNoteA1@"});
    CGlobal::noteSecretArguments({"-p", "qvNoteB2@"});
    CGlobal::noteSecretText("alice:qvNoteB2@");
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"given bob:qvNoteA1@ here", "given <********> here"},
        {"given qvNoteA1@host", "given <********>host"},
        {"uri alice:qvNoteB2@host", "uri <********>host"},
        {"word qvNoteB2@ alone", "word <********> alone"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CGlobal::maskSecrets(c.in).toStdString(), c.out.toStdString());
}

TEST(ShellQuote, OutsideValuesStayOneWord) {
    testsupport::TempRoot root;
    const std::string evil = "x'; touch " + root.path() + "/pwned #";
    const QString line = "printf %s " + CGlobal::shellQuote(QString::fromStdString(evil)) + " > " +
                         CGlobal::shellQuote(QString::fromStdString(root.at("/out file")));
    EXPECT_EQ(CGlobal::runSystemCommand(line, false), 0);
    EXPECT_EQ(root.readFile("/out file"), evil);
    EXPECT_FALSE(root.exists("/pwned"));
}

TEST_F(CommonFixture, OtherFolderCreators) {
    EXPECT_TRUE(CGlobal::toAbsoluteToolPath("./stage/x"));
    EXPECT_TRUE(root.exists("/opt/kavri/stage/x"));
    EXPECT_TRUE(CGlobal::toAbsoluteToolPath(at("/abs/y")));
    EXPECT_TRUE(root.exists("/abs/y"));
    EXPECT_FALSE(CGlobal::toAbsoluteToolPath(""));

    const QString keys = at("/opt/kavri/tmp/keysbase");
    EXPECT_TRUE(CGlobal::createDirectoryPath(keys, "keys"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/keysbase/keys"));
    EXPECT_TRUE(CGlobal::createDirectoryPath(at("/opt/kavri/tmp/logs"), "."));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/logs"));
    EXPECT_TRUE(CGlobal::createDirectoryPath(at("/a/b/c")));
    root.writeFile("/file", "f");
    EXPECT_FALSE(CGlobal::createDirectoryPath(at("/file/sub")));
}
