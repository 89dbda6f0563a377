// Engine files, execution-details errors and log gathering with the
// gatherlogs.sh stand-in.
#include "EngineFixture.h"

#include "CLumoInterface.h"
#include "CQarnVrellAdapter.h"
#include "FakeLumoAdapter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utime.h>

using enginetest::EngineTest;

namespace {

// Shifts both times of an existing file into the past, so a test can order files by age without
// sleeping. Call it after the last write, because writing again sets the modification time back to
// now.
void setAge(const std::string &path, int secondsAgo) {
    const time_t t = QDateTime::currentDateTime().addSecs(-secondsAgo).toSecsSinceEpoch();
    utimbuf times{t, t};
    ::utime(path.c_str(), &times);
}

// SetUp puts the gatherlogs script in the staging folder of the test root. A test then picks the
// script's behaviour with mode() before calling gatherlogs, and reads the recorded command lines
// back from gatherlogs.calls.
class LogsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const std::string script = testsupport::slurp(testsupport::sourceDir() + "/sim/vrell/gatherlogs.sh");
        // writeFile takes a path inside the test root, while staging is an absolute path below
        // that root, so the root prefix is cut off first. Mode 0755 lets the script be executed.
        root.writeFile(staging.toStdString().substr(root.path().size()) + "/gatherlogs.sh", script, 0755);
    }
    void mode(const std::string &m) { root.writeFile("/.vrell/gatherlogs.mode", m + "\n"); }
    // The age is set after the write, and the full path is returned because the log messages name
    // files by it.
    std::string details(const std::string &name, const std::string &xml, int secondsAgo) {
        const std::string p = root.writeFile("/var/log/vrell/" + name, xml);
        setAge(p, secondsAgo);
        return p;
    }
};

} // namespace

TEST_F(LogsTest, ExecutionDetailsErrorComesFromTheNewestFile) {
    // With no details file at all the result is an empty string.
    EXPECT_EQ(CQarnVrellAdapter::readExecutionDetailsError().toStdString(), "");
    details("VRELL_Execution_Details_1.xml",
            "<d><noderesults><node><name>localhost</name><error><code>OLD-1</code></error></node></noderesults></d>",
            100);
    // The remote node stands first and the local one is in capitals, so E-42 shows that the node
    // is chosen by its name, ignoring case, and not by position. At 10 seconds old this file also
    // outranks the 100 second one holding OLD-1.
    details("VRELL_Execution_Details_2.xml",
            "<d><startuperror>false</startuperror><noderesults>"
            "<node><name>remote</name><error><code>R-9</code></error></node>"
            "<node><name>LOCALHOST</name><error><code>E-42</code></error></node></noderesults></d>",
            10);
    EXPECT_EQ(CQarnVrellAdapter::readExecutionDetailsError().toStdString(), "E-42");

    // With startuperror true the code is taken from errorreport, not from the node results.
    details("VRELL_Execution_Details_3.xml",
            "<d><startuperror>true</startuperror><errorreport><errorcode>S-7</errorcode></errorreport></d>", 5);
    EXPECT_EQ(CQarnVrellAdapter::readExecutionDetailsError().toStdString(), "S-7");

    // A newest file that cannot be parsed gives an empty result and a log line. There is no
    // falling back to S-7 in the file before it.
    const std::string broken = details("VRELL_Execution_Details_4.xml", "<d><noderesults>", 1);
    EXPECT_EQ(CQarnVrellAdapter::readExecutionDetailsError().toStdString(), "");
    EXPECT_TRUE(logHas("Error in reading the file or the file  " + broken + " is not xml formatted file.\n"));

    // Zero means success, and the malformed file is deleted along with the readable ones.
    EXPECT_EQ(CQarnVrellAdapter::removeExecutionDetailsFiles(), 0);
    EXPECT_TRUE(QDir(q("/var/log/vrell")).entryList(QDir::Files).isEmpty());
}

TEST_F(LogsTest, GatheredArchiveIsRenamedMovedAndOnlyTheSixNewestKept) {
    mode("ok");
    const QString logs = CGlobal::tempDir.absoluteFilePath("logs");
    QDir().mkpath(logs);
    // Ages run from 1000 to 6000 seconds, which makes old6 the oldest. With the new archive there
    // are seven, one more than is kept, so old6 has to go.
    for (int i = 1; i <= 6; ++i) {
        const std::string p = logs.toStdString() + "/Stage_VRELL_KAVRI_Logs_old" + std::to_string(i) + ".tar.gz";
        root.writeFile(p.substr(root.path().size()), "old");
        setAge(p, 1000 * i);
    }
    // Far older than every archive but named differently: it survives only if the trimming goes by
    // name as well as by age.
    const std::string unrelated = logs.toStdString() + "/notes.txt";
    root.writeFile(unrelated.substr(root.path().size()), "keep");
    setAge(unrelated, 99999);

    QString archive;
    // The last two arguments choose the script's options: the sixth adds -kavrilogs, the seventh
    // adds --debuglogdir with a folder. Here just the seventh is set.
    ASSERT_TRUE(CQarnVrellAdapter::gatherlogs("Deploy", true, true, staging, archive, false, true));
    const QString name = QFileInfo(archive).fileName();
    EXPECT_TRUE(name.startsWith("Deploy_VRELL_KAVRI_Logs_")) << name.toStdString();
    // The returned path still points into staging although the file has already been moved, so a
    // caller needs the file name from it and the logs folder to find the archive.
    EXPECT_EQ(QFileInfo(archive).absolutePath(), staging);
    EXPECT_FALSE(QFileInfo::exists(archive)) << "moved to the collected logs";
    EXPECT_TRUE(QFileInfo::exists(logs + "/" + name));
    // The pattern matches any operation prefix, so old Stage archives and the new Deploy one share
    // a single limit: five old plus one new.
    const QStringList kept = QDir(logs).entryList(QStringList() << "*_*VRELL_KAVRI_Logs_*", QDir::Files);
    EXPECT_EQ(kept.size(), 6);
    EXPECT_FALSE(kept.contains("Stage_VRELL_KAVRI_Logs_old6.tar.gz"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(unrelated)));
    // The script records one line per run with its arguments separated by \x1f. That escape
    // swallows any hex digits that follow it, so text placed right after it must not begin with
    // 0-9 or a-f.
    const std::string calls = root.readFile("/.vrell/gatherlogs.calls");
    EXPECT_EQ(calls, "gatherlogs\x1f--debuglogdir\x1f" + CGlobal::tempDir.absolutePath().toStdString() + "/vrell\n");
}

TEST_F(LogsTest, ZipArchiveIsRenamedButStaysWhereItWasMade) {
    mode("okzip");
    QString archive;
    ASSERT_TRUE(CQarnVrellAdapter::gatherlogs("Verify", true, true, staging, archive, true, false));
    // Unlike the Deploy case above, the returned path is where the file really is.
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_TRUE(QFileInfo(archive).fileName().startsWith("Verify_VRELL_KAVRI_Logs_"));
    EXPECT_EQ(root.readFile("/.vrell/gatherlogs.calls"), "gatherlogs\x1f-kavrilogs\n");
    // Without a temporary path the debug logs go below the staging directory.
    const kavri::files::Folder temp = CGlobal::tempDir;
    // A folder of "." is what the adapter treats as an empty temporary path.
    CGlobal::tempDir = kavri::files::Folder(".");
    const bool gathered = CQarnVrellAdapter::gatherlogs("Verify", true, false, staging, archive, false, true);
    // Put back as soon as the call returns and before any check, since this static is shared with
    // other code.
    CGlobal::tempDir = temp;
    EXPECT_TRUE(gathered);
    EXPECT_TRUE(logHas("TEMP path is empty passing " + staging.toStdString() + " as debuglogdir to gatherlog"));
    // Calls are appended, so the line of the first run is still there ahead of the second.
    EXPECT_EQ(root.readFile("/.vrell/gatherlogs.calls"),
              "gatherlogs\x1f-kavrilogs\ngatherlogs\x1f--debuglogdir\x1f" + staging.toStdString() + "/vrell\n");
}

// For each failure the call returns false, logs its reason and leaves the caller's archive string
// as it was.
TEST_F(LogsTest, GatheringFailuresAreReported) {
    struct Case {
        const char *mode;
        const char *message;
    } cases[] = {
        {"noarchive", "Error while locating logs file \n"},
        // A name from the script's output that leads out of the working directory.
        {"badname", "Error while locating logs file \n"},
        {"fail", "Error while locating logs file \n"},
        {"hang", "Error while running gatherlogs process"},
    };
    for (const Case &c : cases) {
        mode(c.mode);
        // The "hang" script hangs on purpose: its run limit is shortened for it alone.
        const testsupport::ScopedEnv limit("KAVRI_TEST_CHILD_LIMIT_MS", std::string(c.mode) == "hang"
                                                                            ? std::optional<std::string>("2000")
                                                                            : std::nullopt);
        // A preset value reveals whether a failed call writes to its output argument.
        QString archive = "none";
        EXPECT_FALSE(CQarnVrellAdapter::gatherlogs("Deploy", true, false, staging, archive, false, false)) << c.mode;
        EXPECT_EQ(archive.toStdString(), "none");
        EXPECT_TRUE(logHas(c.message)) << c.mode;
    }
    // The message states the regular limit of 300000 even though the hanging run was cut short at
    // 2000.
    EXPECT_TRUE(logHas("Timeout occurred = 300000 \n"));
    // Neither the staged script (not preferred) nor one beside the program.
    const kavri::files::Folder programDir = CGlobal::applicationDir;
    // This folder holds no script, and passing false as the second argument keeps the staged copy
    // from being used, so nothing is left to run.
    CGlobal::applicationDir = kavri::files::Folder(q("/opt/kavri/bin"));
    QString archive;
    EXPECT_FALSE(CQarnVrellAdapter::gatherlogs("Deploy", false, false, staging, archive, false, false));
    CGlobal::applicationDir = programDir;
    EXPECT_TRUE(logHas("Unable to collect logs ; gatherlogs file doesn't exist \n"));
}

TEST_F(LogsTest, EngineFilesBundleVersionAndJournals) {
    // The two adapters differ in the last argument alone, which selects the newer engine
    // generation when true and the older one when false.
    CQarnVrellAdapter newer(staging, source, &facade, false, true);
    CQarnVrellAdapter older(staging, source, &facade, false, false);
    for (const char *name :
         {"velora", "libvelora64.so", "vrell_service_x64", "zuvrest", "zuvrest_vosk.so", "qarnvrell_service_x64"})
        root.writeFile(staging.toStdString().substr(root.path().size()) + "/x64/" + name, "x");
    root.writeFile(staging.toStdString().substr(root.path().size()) + "/x64/VRELL_BIN_X64", "x");
    root.writeFile(staging.toStdString().substr(root.path().size()) + "/x64/rest/QARNVRELL_BIN_X64", "x");
    // True means that something is missing. The older generation does not ask for redfish.conf,
    // hence the opposite answer from the same folder.
    EXPECT_TRUE(newer.compareQarnVrellFiles()) << "redfish.conf is missing";
    EXPECT_TRUE(logHas("VRELL Files : redfish.conf\n"));
    EXPECT_FALSE(older.compareQarnVrellFiles());
    root.writeFile(staging.toStdString().substr(root.path().size()) + "/x64/rest/redfish.conf", "x");
    EXPECT_FALSE(newer.compareQarnVrellFiles());

    QString version = "none";
    EXPECT_TRUE(newer.isBundleXmlMissing(source));
    // Here too true is the failure answer, given both for an absent file and for one without a
    // version element.
    EXPECT_TRUE(newer.readBundleVersion(source, version));
    // An empty revision adds nothing, not even a trailing space. Revision "A" below is joined with
    // one space, giving "2024.09.0 A".
    root.writeFile("/media/baseline/components/bp001.xml",
                   "<bundle><version value=\"2024.09.0\" revision=\"\"/></bundle>");
    EXPECT_FALSE(newer.readBundleVersion(source, version));
    EXPECT_EQ(version.toStdString(), "2024.09.0");
    root.writeFile("/media/baseline/components/bp001.xml",
                   "<bundle><version value=\"2024.09.0\" revision=\"A\"/></bundle>");
    EXPECT_FALSE(newer.readBundleVersion(source, version));
    EXPECT_EQ(version.toStdString(), "2024.09.0 A");
    root.writeFile("/media/baseline/components/bp001.xml", "<bundle><name>x</name></bundle>");
    EXPECT_TRUE(newer.readBundleVersion(source, version));

    QString db;
    EXPECT_TRUE(newer.getVrellDbPath(false, db));
    EXPECT_EQ(db, q("/tmp/QARNVRELL/"));
    // The journals lie one level down, so the removal has to search subfolders, and it must leave
    // the .pdb file itself alone.
    root.writeFile("/tmp/QARNVRELL/sub/a.pdb-wal", "w");
    root.writeFile("/tmp/QARNVRELL/sub/a.pdb-shm", "s");
    root.writeFile("/tmp/QARNVRELL/sub/a.pdb", "keep");
    EXPECT_TRUE(newer.removeDbJournalFiles(db));
    EXPECT_FALSE(root.exists("/tmp/QARNVRELL/sub/a.pdb-wal"));
    EXPECT_TRUE(root.exists("/tmp/QARNVRELL/sub/a.pdb"));
    // The result tells whether anything was removed, so a second call on the same folder returns
    // false.
    EXPECT_FALSE(newer.removeDbJournalFiles(db)) << "nothing left to remove";

    EXPECT_EQ(CQarnVrellAdapter::getInstallDetailsFilePath(true),
              q("/var/log/vrell/localhost/VRELL_InstallDetails.xml"));
    EXPECT_EQ(CQarnVrellAdapter::getInstallDetailsFilePath(false),
              q("/var/qarn/log/localhost/QARNVRELL_InstallDetails.xml"));
    // False means no failure, and a file that is already absent is not one.
    EXPECT_FALSE(newer.removeInstallDetailsFile(true));
    root.writeFile("/var/log/vrell/localhost/VRELL_InstallDetails.xml", "<a/>");
    EXPECT_FALSE(newer.removeInstallDetailsFile(true));
    EXPECT_FALSE(root.exists("/var/log/vrell/localhost/VRELL_InstallDetails.xml"));

    // An empty file suffices: the build is recognised by the file's name.
    root.writeFile(staging.toStdString().substr(root.path().size()) + "/vrell812_b900.txt", "");
    EXPECT_TRUE(CQarnVrellAdapter::isNewVrellBuild(staging));
    EXPECT_FALSE(CQarnVrellAdapter::isNewVrellBuild(source));
}

TEST_F(LogsTest, ControllerLogUploadGathersThroughTheEngineScript) {
    mode("ok");
    const kavri::files::Folder programDir = CGlobal::applicationDir;
    // Makes staging the program's own folder, so that the script there is found as the one beside
    // the program.
    CGlobal::applicationDir = kavri::files::Folder(staging);
    root.writeFile(staging.toStdString().substr(root.path().size()) + "/vrell812_b900.txt", "");
    synctest::FakeLumoAdapter adapter;
    CLumoInterface lumo(adapter, false, false);
    CQarnVrellAdapter::registerOfflineLogGatherer();
    EXPECT_EQ(lumo.gatherOfflineLogs(staging, "Error"), 0);
    // The gatherer is registered statically and would outlive this test, so it is cleared again.
    CLumoInterface::setLogGatherer(nullptr);
    CGlobal::applicationDir = programDir;
    // Both options go into a single run, the debug folder first.
    EXPECT_EQ(root.readFile("/.vrell/gatherlogs.calls"), "gatherlogs\x1f--debuglogdir\x1f" +
                                                             CGlobal::tempDir.absolutePath().toStdString() +
                                                             "/vrell\x1f-kavrilogs\n");
    // The chunk count is stored as text, so it is compared with "1" and not with a number.
    EXPECT_EQ(adapter.blobs().value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("1"));
}
