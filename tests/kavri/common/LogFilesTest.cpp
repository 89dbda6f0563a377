/*
 * Pins down how CGlobal chooses a numbered log file and which older ones it removes, then how
 * start-up creates the folders, the file and the global logger. The first test fills a folder by
 * hand and calls getLogFileName directly. The other two let CommonLayerScope run the start under a
 * fresh TempRoot, and check beforehand that the folders are absent.
 */
#include "CommonTestUtil.h"

#include <QFileInfo>

#include <sys/stat.h>

#include "../CommonLayerScope.h"

namespace {

void writeSized(const testsupport::TempRoot &root, const std::string &path, size_t size) {
    root.writeFile(path, std::string(size, 'x'));
}

// Sorted by name, so the expected lists must be in text order too: kavri_10.log comes before
// kavri_2.log.
std::vector<std::string> logFolder(const testsupport::TempRoot &root) {
    QDir d(QString::fromStdString(root.at("/opt/kavri/tmp")));
    std::vector<std::string> names;
    for (const QString &n : d.entryList(QDir::Files, QDir::Name))
        names.push_back(n.toStdString());
    return names;
}

} // namespace

TEST(LogFiles, ChoosesAndRotatesByNumber) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, size_t>> files;
        std::string base;
        // A file of 9999999 bytes is still chosen, while one of 10000000 bytes is full and
        // kavri_7.log gives way to kavri_8.log.
        std::string chosen;
        // A newly numbered file is missing here, because getLogFileName names it without creating
        // it. Lower numbers go only when the highest file is full: with kavri_10.log full, numbers
        // 2 and 9 are deleted, but kavri_old.log has no number and stays.
        std::vector<std::string> left; // files in the folder afterwards
    } cases[] = {
        {"empty folder", {}, "kavri", "kavri_1.log", {}},
        {"empty folder, service", {}, "kavriservice", "kavriservice_1.log", {}},
        {"one file below the limit", {{"kavri_7.log", 9999999}}, "kavri", "kavri_7.log", {"kavri_7.log"}},
        {"one full file", {{"kavri_7.log", 10000000}}, "kavri", "kavri_8.log", {"kavri_7.log"}},
        {"numbers compare as numbers",
         {{"kavri_2.log", 5}, {"kavri_10.log", 5}, {"kavri_9.log", 5}},
         "kavri",
         "kavri_10.log",
         {"kavri_10.log", "kavri_2.log", "kavri_9.log"}},
        {"full highest keeps only itself",
         {{"kavri_2.log", 5}, {"kavri_9.log", 5}, {"kavri_10.log", 10000000}, {"kavri_old.log", 3}},
         "kavri",
         "kavri_11.log",
         {"kavri_10.log", "kavri_old.log"}},
        {"service files are not listed for on-demand",
         {{"kavriservice_5.log", 10000000}, {"kavri_1.log", 3}},
         "kavri",
         "kavri_1.log",
         {"kavri_1.log", "kavriservice_5.log"}},
        {"on-demand files are not listed for the service",
         {{"kavri_4.log", 3}},
         "kavriservice",
         "kavriservice_1.log",
         {"kavri_4.log"}},
        {"wildcard ignores case", {{"KAVRI_3.LOG", 3}}, "kavri", "kavri_1.log", {"KAVRI_3.LOG"}},
    };
    for (const auto &c : cases) {
        // A new root for each case keeps files of one case from influencing the number chosen in
        // the next.
        testsupport::TempRoot root;
        root.mkdirs("/opt/kavri/tmp");
        for (const auto &f : c.files)
            writeSized(root, "/opt/kavri/tmp/" + f.first, f.second);
        const QString folder = QString::fromStdString(root.at("/opt/kavri/tmp"));
        EXPECT_EQ(CGlobal::getLogFileName(folder, QString::fromStdString(c.base)).toStdString(),
                  root.at("/opt/kavri/tmp/" + c.chosen))
            << c.what;
        EXPECT_EQ(logFolder(root), c.left) << c.what;
    }
    // A folder that does not exist counts as an empty one and yields number 1.
    EXPECT_EQ(CGlobal::getLogFileName("/no/such/folder", "kavri").toStdString(), "/no/such/folder/kavri_1.log");
}

TEST(LogFiles, FreshRootGetsTempFolderAndLogFile) {
    testsupport::TempRoot root;
    kctest::SyslogCapture capture;
    ASSERT_FALSE(root.exists("/opt/kavri/tmp"));
    const kavritest::CommonLayerScope common(QStringLiteral("kavriservice"));
    EXPECT_EQ(CGlobal::tempDir.absolutePath().toStdString(), root.at("/opt/kavri/tmp"));
    EXPECT_EQ(CGlobal::engineTempDir.absolutePath().toStdString(), root.at("/opt/kavri/tmp"));
    EXPECT_EQ(CGlobal::globalLogFileName.toStdString(), root.at("/opt/kavri/tmp/kavriservice_1.log"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("first"));
    EXPECT_NE(root.readFile("/opt/kavri/tmp/kavriservice_1.log").find("] :: first\n\n"), std::string::npos);
    EXPECT_EQ(CGlobal::globalLogger->name().toStdString(), "Global");

    // A second start keeps the first logger and its file.
    CLogger *first = CGlobal::globalLogger;
    CGlobal::initGlobalLogger(QStringLiteral("kavri"));
    EXPECT_EQ(CGlobal::globalLogger, first);
    EXPECT_EQ(CGlobal::globalLogFileName.toStdString(), root.at("/opt/kavri/tmp/kavriservice_1.log"));

    // Renewal writes a new header into the chosen file.
    CGlobal::deleteGlobalLogger();
    EXPECT_EQ(CGlobal::globalLogger, nullptr);
    CGlobal::initGlobalLogger(QStringLiteral("kavriservice"));
    const std::string text = root.readFile("/opt/kavri/tmp/kavriservice_1.log");
    // The star line directly after the earlier entry shows that the file was appended to, not
    // truncated, when the logger was renewed.
    EXPECT_NE(text.find("first\n\n" + std::string(123, '*')), std::string::npos);
    CGlobal::closeLogging();
    EXPECT_EQ(CGlobal::globalLogger, nullptr);
    CGlobal::deleteGlobalLogger(); // nothing left to delete
}

// The folders a fresh host lacks on the way to the temporary folder are made
// writable by their owner alone, also under a umask that leaves group write.
TEST(LogFiles, FreshFoldersAreClosedWhateverTheUmask) {
    testsupport::TempRoot root;
    kctest::SyslogCapture capture;
    ASSERT_FALSE(root.exists("/opt"));
    // Folders made with mode 0777 would come out as 0775 under this umask. The umask belongs to
    // the whole process, so it is put back as soon as the folders exist.
    const mode_t old = ::umask(0002);
    const kavritest::CommonLayerScope common(QStringLiteral("kavri"));
    ::umask(old);
    for (const auto &[folder, mode] :
         {std::pair<const char *, mode_t>{"/opt", 0755}, {"/opt/kavri", 0755}, {"/opt/kavri/tmp", 0700}}) {
        struct stat st {};
        ASSERT_EQ(::stat(root.at(folder).c_str(), &st), 0) << folder;
        // The mask drops the file type bits and keeps the permissions together with the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode) << folder;
    }
}
