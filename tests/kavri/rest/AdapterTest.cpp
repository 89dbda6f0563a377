// The REST adapter against the stand-in controller over the host channel:
// URI sets, the REST lock between processes, the attempt loop and the read
// after a write, error analysis, namespace pages.
#include "Blackbox.h"
#include "CLumoAdapter.h"
#include "RestFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HolderChild.h"
#include "WaitFor.h"

using resttest::RestTest;

namespace {

// True while process `pid` waits for a whole-file lock on `file` (a "->" line of /proc/locks).
bool waitsForLock(pid_t pid, const std::string &file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return false;
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, arrow, kind, mode, access, owner, where;
        if (fields >> id >> arrow >> kind >> mode >> access >> owner >> where && arrow == "->" && kind == "FLOCK" &&
            owner == std::to_string(pid) && where.size() > inode.size() &&
            where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

class Adapter : public RestTest {
protected:
    void SetUp() override {
        RestTest::SetUp();
        model(6, 3);
    }
    int waits() { return (int)logCount("REST call failed, wait 2 seconds before retrying"); }
    CHIntent empty;
};

TEST(AdapterUris, LegacySet) {
    testsupport::TempRoot root;
    CLumoAdapter a(false);
    EXPECT_EQ(a.oemKey(), "Qarn");
    EXPECT_EQ(a.sessionsUri(), "/rest/v1/Sessions");
    EXPECT_EQ(a.schemaEnUri(2), "/redfish/v1/schemastore/en/KavriTaskSettings.6.2.0");
    EXPECT_EQ(a.schemaJpUri(2), "/redfish/v1/schemastore/jp/KavriTaskSettings.6.2.0");
    EXPECT_EQ(a.namespacePageUri("Settings", "", false), "/rest/v1/systems/1/qarnkavri/settings");
    EXPECT_EQ(a.namespacePageUri("qarnserversettings", "OrvoTaskSettings", false),
              "/rest/v1/systems/1/qarnserversettings/tasksettings");
    EXPECT_EQ(a.providerFile(), "../data/KavriProvider.json");
    EXPECT_FALSE(a.isRedfishGeneration());
    CLumoAdapter r(true);
    EXPECT_EQ(r.oemKey(), "Dunmar");
    EXPECT_EQ(r.namespacePageUri("tasksettings", "", false), "/redfish/v1/systems/1/qarnkavri/tasksettings/");
    EXPECT_EQ(r.namespacePageUri("", "", false), "/redfish/v1/systems/1/qarnkavri/");
    EXPECT_EQ(r.namespacePageUri("qarnserversettings", "orvotasksettings", false),
              "/redfish/v1/systems/1/qarnserversettings/tasksettings/");
    EXPECT_EQ(r.namespacePageUri("updatetaskqueue", "", true), "/redfish/v1/updateService/updatetaskqueue/");
    EXPECT_EQ(r.registryEnFile(), "../data/KavriRegistryEN_Redfish_zipped.json_gz");
    EXPECT_EQ(r.schemaFile(2), "../data/KavriTasksettings_Redfish_zipped.json_gz");
}

TEST_F(Adapter, FreshAdapterQueriesCreateNoWrapper) {
    CLumoAdapter a(true);
    EXPECT_FALSE(a.isControllerType7());
    EXPECT_FALSE(a.detectControllerType(true));
    EXPECT_FALSE(a.checkAppAccount(true));
    EXPECT_FALSE(a.hasRedfishLib());
    EXPECT_TRUE(requests().empty());
    CHIntent out;
    out.setString("Kept", "yes");
    EXPECT_EQ(a.getHIntentFromJSONFile(QString::fromStdString(root.at("/missing.json")), out), 1);
    root.writeFile("/bad.json", "not json");
    EXPECT_EQ(a.getHIntentFromJSONFile(QString::fromStdString(root.at("/bad.json")), out), 1);
    bool found = false;
    EXPECT_EQ(out.getString("Kept", found), "yes");
    // Credentials are held scrambled and come back unchanged.
    a.setControllerCredentials("admin", "adminpass");
    EXPECT_TRUE(a.hasRedfishLib());
    QString u, p;
    a.copyControllerLoginFields(u, p);
    EXPECT_EQ(u, "admin");
    EXPECT_EQ(p, "adminpass");
    EXPECT_TRUE(a.resetSession("admin", "adminpass"));
    EXPECT_TRUE(a.resetSession("admin", "adminpass"));
    EXPECT_TRUE(a.hasRedfishLib());
}

TEST_F(Adapter, IncompleteCredentialsLeaveTheWrapperItsPair) {
    model(6, 4);
    CLumoAdapter a(true);
    a.setControllerCredentials("admin", "adminpass");
    const char *login = "Passing available Zuv credentials to login";
    ASSERT_EQ(logCount(login), 1u);
    a.setControllerCredentials("admin", "");
    QString u, p;
    a.copyControllerLoginFields(u, p);
    EXPECT_EQ(u, "admin");
    EXPECT_TRUE(p.isEmpty());
    // The wrapper's new login after a refusal still has the whole pair.
    sim->command("redfish.force 401");
    QByteArray response;
    QString etag;
    EXPECT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/", response, etag, empty), 0);
    EXPECT_EQ(logCount(login), 2u);
    EXPECT_FALSE(logHas("retCode of login is -1"));
}

TEST_F(Adapter, PutAnsweredNotFoundThreeTimesIsNotReadBack) {
    CLumoAdapter a(true);
    const QString uri = "/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/";
    sim->command("redfish.svc.fail PUT " + uri.toStdString() + " 404 3");
    QByteArray response;
    QString etag;
    CHIntent body;
    body.setString("A", "b");
    EXPECT_EQ(a.performRestOperation(RestOp::Put, uri, response, etag, body), 72);
    EXPECT_EQ(requestsMatching("PUT " + uri.toStdString()).size(), 3u);
    EXPECT_TRUE(requestsMatching("GET " + uri.toStdString()).empty());
    EXPECT_EQ(waits(), 2);
}

TEST_F(Adapter, PatchAnsweredNoContentIsReadBack) {
    CLumoAdapter a(true);
    const std::string uri = "/redfish/v1/systems/1/qarnserversettings/tasksettings/";
    sim->command("redfish.svc.page " + uri + " {\"TaskState\":\"Idle\",\"Other\":1}");
    sim->command("redfish.svc.fail PATCH " + uri + " 204");
    QByteArray response;
    QString etag;
    CHIntent body;
    body.setString("TaskState", "Busy");
    EXPECT_EQ(a.performRestOperation(RestOp::Patch, QString::fromStdString(uri), response, etag, body), 0);
    const auto all = requests();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "blob PATCH " + uri);
    EXPECT_EQ(all.back(), "blob GET " + uri);
    EXPECT_TRUE(response.contains("\"Idle\""));
    // The weak tag W/"n" is handed back as n.
    EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(etag).hasMatch()) << etag.toStdString();
    EXPECT_EQ(waits(), 0);
    // A real PATCH merges the one key and the read gives the new ETag.
    const QString before = etag;
    EXPECT_EQ(a.performRestOperation(RestOp::Patch, QString::fromStdString(uri), response, etag, body), 0);
    EXPECT_TRUE(response.contains("\"Busy\""));
    EXPECT_TRUE(response.contains("\"Other\":1"));
    EXPECT_NE(etag, before);
}

// A controller call that finds every channel node in use while this
// program's audit channel holds one idle: the call lets go of that node and
// goes through on it, within the node wait's tries.
TEST_F(Adapter, ACallWaitingForANodeTakesTheIdleAuditNode) {
    sim->command("nodes 0-1");
    const int held = ::open(root.at("/vmfs/devices/char/vmkdriver/qarnzuv-d0ccb0").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    VoskInitialize(nullptr);
    ASSERT_EQ(InitBlackboxLibrary(), 1);
    // The audit channel takes the other node and keeps it, idle.
    EXPECT_GE(AllocateBlackboxClass("Kavri"), 0);
    {
        CLumoAdapter a(true);
        QSharedPointer<CHIntent> record;
        QString etag;
        EXPECT_EQ(a.getResourceRecord("/redfish/v1/", record, etag), 0);
    }
    TerminateBlackboxLibrary();
    VoskTerminate();
    ::close(held);
}

TEST_F(Adapter, FailedWriteKeepsItsCodeAfterTheReadBack) {
    CLumoAdapter a(true);
    const std::string uri = "/redfish/v1/systems/1/qarnserversettings/tasksettings/";
    sim->command("redfish.svc.page " + uri + " {\"TaskState\":\"Idle\"}");
    sim->command("redfish.svc.fail PUT " + uri + " 400 3");
    QByteArray response;
    QString etag;
    CHIntent body;
    body.setString("TaskState", "Busy");
    EXPECT_EQ(a.performRestOperation(RestOp::Put, QString::fromStdString(uri), response, etag, body), 21);
    EXPECT_EQ(requestsMatching("GET " + uri).size(), 1u);
    EXPECT_FALSE(etag.isEmpty());                       // the read still hands the current ETag back
    EXPECT_TRUE(response.contains("Base.1.0.Refused")); // the write's error reply
    EXPECT_EQ(g_lastControllerMessageId, "Base.1.0.Refused");
}

TEST_F(Adapter, ErrorAnalysis) {
    CLumoAdapter a(true);
    QByteArray response;
    QString etag;
    g_lastControllerMessageId.clear();
    // Reads of the appliance namespace are not analysed.
    sim->command("redfish.svc.fail GET /redfish/v1/systems/1/qarnserversettings/x/ 400 3");
    EXPECT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/systems/1/QarnServerSettings/x/", response, etag, empty),
              21);
    EXPECT_TRUE(g_lastControllerMessageId.isEmpty());
    EXPECT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/nothing/", response, etag, empty), 72);
    EXPECT_EQ(g_lastControllerMessageId, "Base.1.0.ResourceMissingAtURI");
    EXPECT_TRUE(logHas("Zuv Error Msg ID is Base.1.0.ResourceMissingAtURI"));
    // Error replies the analysis cannot use leave the code and the last id
    // as they are; only the texts of the analysis steps reached are logged.
    struct Reply {
        const char *what;
        const char *body;
        const char *logged; // nullptr: neither analysis line
    } replies[] = {
        {"a brace but no JSON", "{not json", nullptr},
        {"no error member", "{\"Other\":{}}", nullptr},
        {"extended info as one object", "{\"error\":{\"@Message.ExtendedInfo\":{\"MessageId\":\"Base.1.0.One\"}}}",
         "No error details in response"},
        {"empty extended info", "{\"error\":{\"@Message.ExtendedInfo\":[]}}", "No error details in response"},
        {"first entry without an id",
         "{\"error\":{\"@Message.ExtendedInfo\":[{\"Message\":\"m\"},{\"MessageId\":\"Second.Id\"}]}}",
         "Zuv Error Msg ID is "},
    };
    for (const auto &r : replies) {
        sim->command(std::string("redfish.svc.fail PUT /redfish/v1/errs/ 400 3 ") + r.body);
        const size_t ids = logCount("Zuv Error Msg ID is"), none = logCount("No error details in response");
        CHIntent body;
        body.setString("A", "b");
        EXPECT_EQ(a.performRestOperation(RestOp::Put, "/redfish/v1/errs/", response, etag, body), 21) << r.what;
        EXPECT_EQ(g_lastControllerMessageId, "Base.1.0.ResourceMissingAtURI") << r.what;
        const bool idLine = r.logged && std::string(r.logged) == "Zuv Error Msg ID is ";
        const bool noneLine = r.logged && std::string(r.logged) == "No error details in response";
        EXPECT_EQ(logCount("Zuv Error Msg ID is"), ids + (idLine ? 1 : 0)) << r.what;
        EXPECT_EQ(logCount("No error details in response"), none + (noneLine ? 1 : 0)) << r.what;
    }
    EXPECT_FALSE(logHas("Zuv Error Msg ID is Second.Id"));
    // A GET answered 204 is final after one attempt.
    sim->command("redfish.force 204");
    const int before = waits();
    EXPECT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/", response, etag, empty), 20);
    EXPECT_EQ(waits(), before);
}

TEST_F(Adapter, MissingLockFolderRefusesEveryLockedOperation) {
    const std::string tmp = root.at("/opt/kavri/tmp"), moved = root.at("/opt/kavri/tmp.away");
    ASSERT_EQ(rename(tmp.c_str(), moved.c_str()), 0);
    CLumoAdapter a(true);
    ASSERT_EQ(rename(moved.c_str(), tmp.c_str()), 0);
    QByteArray response;
    QString etag;
    EXPECT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/", response, etag, empty), 1);
    EXPECT_TRUE(logHas("Unable to lock zuvrest.lock"));
    EXPECT_EQ(a.isTpmBypassNeeded(), 1);
    int g = 0;
    float v = 0;
    EXPECT_EQ(a.getFirmwareVersion(g, v, false), 1);
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(a.hasRedfishLib());
}

TEST_F(Adapter, LockFileIsPrivateAndNeverFollowsALink) {
    {
        CLumoAdapter a(true);
        struct stat st {};
        ASSERT_EQ(lstat(root.at("/opt/kavri/tmp/zuvrest.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    unlink(root.at("/opt/kavri/tmp/zuvrest.lock").c_str());
    root.writeFile("/elsewhere", "keep");
    ASSERT_EQ(symlink(root.at("/elsewhere").c_str(), root.at("/opt/kavri/tmp/zuvrest.lock").c_str()), 0);
    CLumoAdapter b(true);
    EXPECT_EQ(b.lockRest(), 1);
    EXPECT_TRUE(logHas("Unable to create"));
    EXPECT_EQ(root.readFile("/elsewhere"), "keep");
}

// A lock file others may open (as `touch` leaves it) is never locked as it
// stands: another user's read-only flock of it would hold every call. A new
// file takes its name; the old one keeps its contents and mode.
TEST_F(Adapter, LockFileAnotherUserMayHoldIsReplaced) {
    if (::geteuid() != 0) {
        std::printf("skipped: a holder of another user needs root\n");
        return;
    }
    const std::string lock = root.at("/opt/kavri/tmp/zuvrest.lock");
    root.writeFile("/opt/kavri/tmp/zuvrest.lock", "precious\n", 0644);
    const int old = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(old, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(old, &before), 0);
    const pid_t holder = testsupport::holdReadOnlyAs(lock, 65534);
    ASSERT_GT(holder, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{holder};
    {
        CLumoAdapter a(true);
        struct stat now {};
        ASSERT_EQ(::lstat(lock.c_str(), &now), 0);
        // Checked before the lock is taken: the old file's lock would never come.
        ASSERT_NE(now.st_ino, before.st_ino) << "the lock file another user holds is used";
        EXPECT_EQ(now.st_mode & 07777, 0700u);
        EXPECT_EQ(a.lockRest(), 0);
        EXPECT_EQ(a.unlockRest(), 0);
    }
    struct stat after {};
    ASSERT_EQ(::fstat(old, &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    char bytes[16] = {};
    EXPECT_EQ(::pread(old, bytes, sizeof bytes, 0), 9);
    EXPECT_STREQ(bytes, "precious\n");
    ::close(old);
}

TEST_F(Adapter, TwoProcessesAreSerialisedByTheLock) {
    CLumoAdapter a(true);
    QByteArray response;
    QString etag;
    ASSERT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/", response, etag, empty), 0);
    ASSERT_EQ(a.lockRest(), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        CLumoAdapter b(true);
        if (write(ready[1], "x", 1) != 1)
            _exit(3);
        QByteArray r;
        QString e;
        CHIntent none;
        _exit(b.performRestOperation(RestOp::Get, "/redfish/v1/second/", r, e, none) == 72 ? 0 : 2);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // The second process waits for the lock; this one's delayed call goes first.
    EXPECT_TRUE(
        testsupport::waitFor([&] { return waitsForLock(child, root.at("/opt/kavri/tmp/zuvrest.lock")); }, 20000))
        << "the second process does not wait for the lock";
    EXPECT_TRUE(requestsMatching("/redfish/v1/second").empty());
    EXPECT_EQ(a.performRestOperation(RestOp::Get, "/redfish/v1/first/", response, etag, empty), 72);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto all = requests();
    size_t first = all.size(), second = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].find("/redfish/v1/first/") != std::string::npos && first == all.size())
            first = i;
        if (all[i].find("/redfish/v1/second/") != std::string::npos && second == all.size())
            second = i;
    }
    ASSERT_LT(first, all.size());
    ASSERT_LT(second, all.size());
    EXPECT_LT(first, second);
    // All three attempts of the first call came before the second's first.
    EXPECT_EQ(std::count_if(all.begin(), all.begin() + second,
                            [](const std::string &l) { return l.find("/redfish/v1/first/") != std::string::npos; }),
              3);
}

TEST_F(Adapter, NamespaceWritersAndReaders) {
    CLumoAdapter a(true);
    QString etag;
    // The tool's namespace does not exist before a provider is registered.
    EXPECT_FALSE(a.probeKavriNamespace(etag));
    CHIntent out;
    EXPECT_EQ(a.readKavriNamespace(out, etag), 72);
    EXPECT_FALSE(logHas("Failed to get data from kavri name space"));

    const std::string provider =
        "{\"Name\":\"Kavri\",\"Resources\":[{\"href\":\"/redfish/v1/systems/1/qarnkavri/\",\"Type\":\"Kavri\"}]}";
    QByteArray response;
    CHIntent body;
    root.writeFile("/p.json", provider);
    ASSERT_EQ(a.getHIntentFromJSONFile(QString::fromStdString(root.at("/p.json")), body), 0);
    ASSERT_EQ(a.performRestOperation(RestOp::Post, a.providersUri(), response, etag, body), 0);
    EXPECT_TRUE(response.contains(restconst::kMembersCount)); // the collection read back
    EXPECT_EQ(sim->command("redfish.svc.providers").size(), 1u);

    CHIntent page;
    page.setString("TaskState", "Idle");
    page.setInt("Progress", 5);
    EXPECT_EQ(a.putTaskSettingsNamespace(page, etag), 0);
    CHIntent source;
    source.setString("TaskState", "Running");
    source.setString("Other", "not sent");
    EXPECT_EQ(a.setTaskSettingsProperty(source, "TaskState", 3, etag), 0);
    const auto sent = sim->command("redfish.svc.stored /redfish/v1/systems/1/qarnkavri/tasksettings/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "{\"TaskState\":\"Running\"}");
    CHIntent read;
    EXPECT_EQ(a.readTaskSettingsNamespace(read, etag), 0);
    bool found = false;
    EXPECT_EQ(read.getString("TaskState", found), "Running");
    EXPECT_EQ(read.getLongLong("Progress", found), 5);
    // Nothing to copy: nothing sent.
    const size_t patches = requestsMatching("PATCH").size();
    EXPECT_EQ(a.setTaskSettingsProperty(source, "Missing", 3, etag), 1);
    EXPECT_EQ(a.setTaskSettingsProperty(source, "TaskState", 7, etag), 1);
    EXPECT_EQ(requestsMatching("PATCH").size(), patches);

    // The tool page read twice after a 204, then given up.
    sim->command("redfish.svc.fail GET /redfish/v1/systems/1/qarnkavri/ 204 2");
    CHIntent tool;
    EXPECT_EQ(a.readKavriNamespace(tool, etag), 20);
    EXPECT_TRUE(logHas("Failed to get data from kavri name space, retrying."));
    EXPECT_TRUE(logHas("Failed to get data from kavri name space."));
    EXPECT_TRUE(a.putKavriDefaults(tool, etag) == 0);
    EXPECT_TRUE(a.probeKavriNamespace(etag));
    EXPECT_EQ(tool.getString("ServiceVersion", found), "6.2.0.");
    EXPECT_EQ(tool.getString("StagingDirectory", found).toStdString(), root.at("/tmp") + "/stagingdirectory");

    // Appliance pages and the task queue.
    CHIntent orvo;
    orvo.setString("State", "x");
    EXPECT_EQ(a.putOrvoTaskSettingsNamespace(orvo, etag), 0);
    CHIntent back;
    EXPECT_EQ(a.readOrvoTaskSettingsNamespace(back, etag), 0);
    EXPECT_EQ(back.getString("State", found), "x");
    CHIntent queue;
    EXPECT_EQ(a.readTaskQueueNamespace(queue, etag), 0);
    EXPECT_EQ(queue.getLongLong(restconst::kMembersCount, found), 0);
    EXPECT_TRUE(found);
}

TEST_F(Adapter, ToolPageDefaultsKeepTheStagingFolderOfAStoredRecord) {
    root.writeFile("/opt/kavri/vital/CKavriData.json", "{\"StagingDirectory\":\"/data/stage\"}");
    CLumoAdapter a(true);
    CHIntent tool;
    tool.setString("StagingDirectory", "/mine");
    QString etag;
    a.putKavriDefaults(tool, etag);
    bool found = false;
    EXPECT_EQ(tool.getString("StagingDirectory", found), "/mine");
    EXPECT_EQ(tool.getString("ServiceVersion", found), "6.2.0.");
    // The task queue of the legacy generation is not read.
    CLumoAdapter legacy(false);
    const size_t before = requests().size();
    CHIntent queue;
    queue.setString("Kept", "yes");
    EXPECT_EQ(legacy.readTaskQueueNamespace(queue, etag), 0);
    EXPECT_EQ(requests().size(), before);
    EXPECT_EQ(queue.getString("Kept", found), "yes");
    EXPECT_TRUE(logHas("Skip reading Zuv Task Queue as system is not a Zel10 system"));
}

TEST_F(Adapter, CopyMemberByType) {
    CHIntent source, target;
    source.setBool("B", true);
    source.setLongLong("I", 7);
    source.setDouble("D", 1.5);
    source.setString("S", "s");
    EXPECT_TRUE(CLumoAdapter::copyMemberByType(source, target, "B", 0));
    EXPECT_TRUE(CLumoAdapter::copyMemberByType(source, target, "I", 1));
    EXPECT_TRUE(CLumoAdapter::copyMemberByType(source, target, "D", 2));
    EXPECT_TRUE(CLumoAdapter::copyMemberByType(source, target, "S", 3));
    EXPECT_FALSE(CLumoAdapter::copyMemberByType(source, target, "S", 7));
    EXPECT_FALSE(CLumoAdapter::copyMemberByType(source, target, "Missing", 3));
    bool found = false;
    EXPECT_EQ(target.getString("Missing", found), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(target.getLongLong("I", found), 7);
}

} // namespace

namespace {

class AdapterQueries : public RestTest {};

TEST_F(AdapterQueries, FirmwareAtLeast) {
    struct Case {
        int gen, major, minor, expected;
    } cases[] = {{4, 2, 29, 25}, {4, 2, 30, 0}, {4, 2, 31, 0}, {4, 3, 0, 0}, {5, 1, 0, 0}};
    for (const auto &c : cases) {
        sim->command("model gen=" + std::to_string(c.gen) + " sec=3 fwmajor=" + std::to_string(c.major) +
                     " fwminor=" + std::to_string(c.minor));
        // The version is read over a channel of the library's own.
        CLumoAdapter a(true);
        int g = 0;
        float v = 0;
        ASSERT_EQ(a.getFirmwareVersion(g, v, true), 0) << c.gen << " " << c.major << "." << c.minor;
        EXPECT_EQ(g, c.gen);
        EXPECT_EQ(a.checkFirmwareAtLeast(), c.expected) << c.gen << " " << c.major << "." << c.minor;
    }
}

TEST_F(AdapterQueries, ComponentDownloadOverTheChannel) {
    model(6, 3);
    root.writeFile(sim->repoDir().substr(root.path().size()) + "/comp.bin", std::string("\x01\x00\x02payload", 10));
    CLumoAdapter a(true);
    const std::string dest = root.at("/opt/kavri/tmp/comp.bin");
    EXPECT_EQ(a.downloadComponent("comp.bin", QString::fromStdString(dest)), 0);
    EXPECT_EQ(root.readFile("/opt/kavri/tmp/comp.bin"), std::string("\x01\x00\x02payload", 10));
    EXPECT_EQ(a.downloadComponent("absent.bin", QString::fromStdString(root.at("/opt/kavri/tmp/absent.bin"))), 1);
    EXPECT_TRUE(logHas("Error while downloading component absent.bin from repository"));
}

TEST_F(AdapterQueries, BlobCommandsThroughTheAdapter) {
    model(6, 3);
    CLumoAdapter a(true);
    root.writeFile("/chunk", "data");
    QByteArray response;
    QString etag;
    CHIntent none;
    EXPECT_EQ(a.performRestOperation(RestOp::Blob,
                                     QString::fromStdString("--write --key k1 --namespace tmp -f " + root.at("/chunk")),
                                     response, etag, none),
              0);
    EXPECT_EQ(a.performRestOperation(RestOp::Blob, "--list --namespace tmp", response, etag, none), 0);
    EXPECT_EQ(response, QByteArray("k1\n"));
}

} // namespace
