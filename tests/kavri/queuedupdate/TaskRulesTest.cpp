// Task and component records built from controller resources, and the
// rules the queue walk decides by.
#include "CStagingFolder.h"
#include "CZUVQueuedUpdateExecutor.h"
#include "CZUVUpdateTask.h"
#include "ClassRegistration.h"
#include "TaskQueueClasses.h"

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"
#include "FolderSwap.h"
#include "ScopedEnv.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Executor = CZUVQueuedUpdateExecutor;

// Turns JSON text into a record, the first step for the helpers below: taskOf and componentOf pass
// the result through the conversions under test, and number, list and text read single members
// back. The text "{}" gives an empty record without going through parseJson. Other text must
// parse; if it does not, the expectation reports it and an empty record is returned, so callers
// can dereference the result without a check.
HSharedPtr parse(const char *json) {
    if (std::string(json) == "{}")
        return HSharedPtr(new CHIntent());
    const HSharedPtr r = CHIntent::parseJson(QString::fromUtf8(json));
    EXPECT_TRUE(r) << json;
    return r ? r : HSharedPtr(new CHIntent());
}

// Runs the task conversion on the parsed resource, so a test sees the converted members and not
// the JSON ones. The result starts empty: a member found in it was put there by fillTask.
HSharedPtr taskOf(const char *json) {
    HSharedPtr t(new CHIntent());
    CZUVUpdateTask::fillTask(*parse(json), *t);
    return t;
}

// The same path for a component resource. It goes through fillComponent, whose rules differ: "Bmc"
// stays as it is in a task's updatableby but becomes "ZUV" in a component's.
HSharedPtr componentOf(const char *json) {
    HSharedPtr c(new CHIntent());
    CZUVUpdateTask::fillComponent(*parse(json), *c);
    return c;
}

// Reads a missing or unreadable member as 0. Where 0 is also a real value, pass `present` to tell
// them apart: State "Done" gives 0 with present true, State "" gives 0 with present false.
qlonglong number(const HSharedPtr &r, const char *name, bool *present = nullptr) {
    bool ok = false;
    const qlonglong v = r->getLongLong(QLatin1String(name), ok);
    if (present)
        *present = ok;
    return ok ? v : 0;
}

// The success flag is dropped, so a wrong list shows up only through the comparison the caller
// makes.
QStringList list(const HSharedPtr &r, const char *name) {
    bool ok = false;
    return r->getStringList(QLatin1String(name), ok);
}

// Also used on members that arrive as numbers: WaitTimeSeconds 12 is expected back as the text
// "12". The success flag is dropped, so an empty answer does not prove that a member exists; the
// tests ask hasMember for that.
QString text(const HSharedPtr &r, const char *name) {
    bool ok = false;
    return r->getString(QLatin1String(name), ok);
}

// State names are matched without regard to case, and a name without a state of its own, such as
// "Done", is stored as 0. An empty or absent State stores no member at all. The timeout behaves
// differently: it is present in every row, with a negative or missing value stored as 0.
TEST(TaskRecord, StatesTimeoutsAndMembers) {
    struct Case {
        const char *json;
        bool statePresent;
        int state;
        qlonglong timeout;
    } cases[] = {
        {R"({"State":"inPROGRESS"})", true, 2, 0},
        {R"({"State":"Exception","ExecutionTimeoutMinutes":30})", true, 5, 30},
        {R"({"State":"Done","ExecutionTimeoutMinutes":0})", true, 0, 0},
        {R"({"ExecutionTimeoutMinutes":-5})", false, 0, 0},
        {R"({"State":""})", false, 0, 0},
    };
    // `present` is overwritten by the second read, so the state's presence has to be checked
    // before the timeout is read.
    for (const Case &c : cases) {
        const HSharedPtr t = taskOf(c.json);
        bool present = false;
        EXPECT_EQ(number(t, "state", &present), c.state) << c.json;
        EXPECT_EQ(present, c.statePresent) << c.json;
        EXPECT_EQ(number(t, "executiontimeoutminutes", &present), c.timeout) << c.json;
        EXPECT_TRUE(present) << c.json;
    }
    // A full task. The identifier is the letter T put before the resource path, so "/q/T1" becomes
    // "T/q/T1", while uri keeps the path unchanged. StartAfter is kept under its own name and
    // again as scheduledatetime.
    const HSharedPtr t = taskOf(R"({"@odata.id":"/q/T1","Name":"n","Filename":"f.zip","UpdatableBy":"Bmc",
        "Command":"Wait","StartAfter":"2026-01-01T00:00:00Z","Expire":"2027-01-01T00:00:00Z","WaitTimeSeconds":12,
        "Result":{"MessageId":"Success"},"ResultLog":"!KAVRI!"})");
    EXPECT_EQ(text(t, "id"), "T/q/T1");
    EXPECT_EQ(text(t, "uri"), "/q/T1");
    EXPECT_EQ(text(t, "Filename"), "f.zip");
    // A single string in the JSON becomes a list of one, so readers of updatableby need only
    // handle lists.
    EXPECT_EQ(list(t, "updatableby"), QStringList{"Bmc"});
    EXPECT_EQ(text(t, "scheduledatetime"), "2026-01-01T00:00:00Z");
    EXPECT_EQ(text(t, "StartAfter"), "2026-01-01T00:00:00Z");
    EXPECT_EQ(text(t, "Expire"), "2027-01-01T00:00:00Z");
    EXPECT_EQ(text(t, "waittimeseconds"), "12");
    EXPECT_EQ(text(t, "resultlog"), "!KAVRI!");
    bool ok = false;
    // Has to be an ASSERT: the next line dereferences the nested record.
    ASSERT_TRUE(t->getHIntent("result", ok));
    EXPECT_EQ(text(t->getHIntent("result", ok), "MessageId"), "Success");
    // Members the resource does not carry stay absent instead of being stored empty. This is
    // unlike the timeout, which gets a default of 0.
    EXPECT_FALSE(t->hasMember("component"));
    EXPECT_FALSE(taskOf("{}")->hasMember("waittimeseconds"));
}

// Component conversions rename as well as translate: Targets becomes targetguids, DeviceClass
// becomes deviceguid, and the identifier gets the prefix C where a task has T. The words for
// activation and criticality become numbers, so "afterreboot" reads as 2 and "Critical" as 3.
TEST(ComponentRecord, ConversionsOfTheRepositoryProperties) {
    const HSharedPtr c = componentOf(R"({"@odata.id":"/r/C1","Name":"nic","Filename":"nic.zip","Version":"1.0",
        "Locked":true,"Activates":"afterreboot","Criticality":"Critical","UpdatableBy":["RuntimeAgent","Uefi"],
        "SizeBytes":3221225472,"DeviceClass":"d","Targets":"t1","ComponentUri":"nic.zip"})");
    EXPECT_EQ(text(c, "id"), "C/r/C1");
    // "RuntimeAgent" is translated and "Uefi" passes through, with the order kept. The agent check
    // in TaskRules has to recognise this translated form as well as the word a task carries.
    EXPECT_EQ(list(c, "updatableby"), (QStringList{"VRELL/KAVRI", "Uefi"}));
    // 3221225472 is 3 GiB, above the signed 32-bit maximum of 2147483647, so a conversion through
    // int would fail here.
    EXPECT_EQ(number(c, "sizebytes"), 3221225472LL);
    EXPECT_EQ(number(c, "activates"), 2);
    EXPECT_EQ(number(c, "criticality"), 3);
    EXPECT_EQ(list(c, "targetguids"), QStringList{"t1"});
    EXPECT_EQ(text(c, "deviceguid"), "d");
    bool ok = false;
    EXPECT_TRUE(c->getBool("locked", ok));
    // Present and empty although the JSON has no such property, so presence alone says nothing
    // about whether parameters were given.
    EXPECT_TRUE(c->hasMember("executionparameters"));
    EXPECT_EQ(text(c, "executionparameters"), "");
    EXPECT_EQ(list(componentOf(R"({"UpdatableBy":"bmc"})"), "updatableby"), QStringList{"ZUV"});
    // An unknown activation word falls back to 0 and does not fail the conversion.
    EXPECT_EQ(number(componentOf(R"({"Activates":"Sometime"})"), "activates"), 0);
    // Only a JSON boolean counts for Locked. The string "yes" leaves the member out, so it reads
    // neither as true nor as a stored false.
    EXPECT_FALSE(componentOf(R"({"Locked":"yes"})")->hasMember("locked"));
}

// Both lookups answer for input they do not know: a state number outside the table is "Unknown",
// and an unlisted or empty command is OtherCommand.
TEST(TaskRules, NamesAndCommands) {
    // Index 6 lies one past the last named state and must give "Unknown" again, as -1 does below;
    // neither may read outside the table.
    const char *names[] = {"Unknown", "Pending", "InProgress", "Complete", "Expired", "Exception", "Unknown"};
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(CZUVUpdateTask::taskStateName(i), names[i]);
    EXPECT_EQ(CZUVUpdateTask::taskStateName(-1), "Unknown");
    // Command words match without regard to case. "Reboot" sounds like a server reset but is not
    // one of the command words, so it maps to OtherCommand and not to ResetServer.
    const std::pair<const char *, int> commands[] = {{"applyupdate", Executor::ApplyUpdate},
                                                     {"RESETSERVER", Executor::ResetServer},
                                                     {"HostPowerOff", Executor::HostPoweroff},
                                                     {"ResetBmc", Executor::ResetBmc},
                                                     {"HardPowerCycle", Executor::HardPowerCycle},
                                                     {"wait", Executor::Wait},
                                                     {"", Executor::OtherCommand},
                                                     {"Reboot", Executor::OtherCommand}};
    for (const auto &c : commands)
        EXPECT_EQ(Executor::toTaskCommand(c.first), c.second) << c.first;
    // Tasks keep the JSON word and components hold the translated one, and the check accepts both.
    // One matching entry in the list is enough, whatever its case.
    EXPECT_TRUE(Executor::isUpdatableByAgent(taskOf(R"({"UpdatableBy":["Bmc","runtimeagent"]})")));
    EXPECT_TRUE(Executor::isUpdatableByAgent(componentOf(R"({"UpdatableBy":"RuntimeAgent"})")));
    EXPECT_FALSE(Executor::isUpdatableByAgent(taskOf(R"({"UpdatableBy":["Uefi"]})")));
    EXPECT_TRUE(Executor::isUpdatableByUefiOnly(taskOf(R"({"UpdatableBy":["UEFI"]})")));
    // One more updater beside Uefi makes the answer false: the rule is about Uefi being the sole
    // entry, not about it being present.
    EXPECT_FALSE(Executor::isUpdatableByUefiOnly(taskOf(R"({"UpdatableBy":["Uefi","Bmc"]})")));
}

// The time is passed in as text, so the results do not depend on the clock of the machine running
// the test. The rows lie one second to either side of it: a start at 10:00:01 is not reached at
// 10:00:00, and an expiry at 09:59:59 has passed.
TEST(TaskRules, ScheduleAgainstTheControllerClock) {
    const QString now = "2026-12-21T10:00:00Z";
    struct Case {
        const char *json;
        Executor::Schedule expected;
    } cases[] = {
        {"{}", Executor::Schedule::Due},
        {R"({"StartAfter":"2026-12-21T09:59:59Z"})", Executor::Schedule::Due},
        {R"({"StartAfter":"2026-12-21T10:00:01Z"})", Executor::Schedule::NotReached},
        {R"({"Expire":"2026-12-21T09:59:59Z"})", Executor::Schedule::Expired},
        {R"({"Expire":"2026-12-21T10:00:01Z"})", Executor::Schedule::Due},
        {R"({"StartAfter":"2027-01-01T00:00:00Z","Expire":"2020-01-01T00:00:00Z"})", Executor::Schedule::Expired},
        {R"({"StartAfter":"tomorrow"})", Executor::Schedule::Due},
    };
    // Two rows show how the rules rank. With the start still ahead and the expiry already past,
    // the answer is Expired, so expiry wins. A StartAfter that is no time, such as "tomorrow",
    // holds nothing back and the task is due.
    for (const Case &c : cases)
        EXPECT_EQ(Executor::scheduleAt(taskOf(c.json), now), c.expected) << c.json;
    // Without a readable controller time nothing counts as expired or early.
    EXPECT_EQ(Executor::scheduleAt(taskOf(R"({"Expire":"2000-01-01T00:00:00Z"})"), ""), Executor::Schedule::Due);
}

// A task without a Result, or with a Result that has no MessageId, does not count as failed, but
// an empty MessageId does. Beyond that, identifiers outside the accepted ones are failures. A
// required reset is not a failure, and it is recognised behind a registry prefix and in any case:
// "Update.1.0.systemresetrequired".
TEST(TaskRules, ResultsThatFailAndResultsThatAskForAReset) {
    struct Case {
        const char *json;
        bool failure, reset;
    } cases[] = {
        {"{}", false, false},
        {R"({"Result":{}})", false, false},
        {R"({"Result":{"MessageId":"Base.1.0.Success"}})", false, false},
        {R"({"Result":{"MessageId":"Update.1.0.systemresetrequired"}})", false, true},
        {R"({"Result":{"MessageId":"AlreadyUpToDate"}})", false, false},
        {R"({"Result":{"MessageId":"FWFlashTPMOverrideEnabled"}})", false, false},
        {R"({"Result":{"MessageId":"UpdateFailed"}})", true, false},
        {R"({"Result":{"MessageId":""}})", true, false},
    };
    for (const Case &c : cases) {
        // Both questions are put to every row, so an identifier accepted for one answer cannot
        // silently change the other.
        EXPECT_EQ(Executor::isTaskResultFailure(taskOf(c.json)), c.failure) << c.json;
        EXPECT_EQ(Executor::isSystemResetRequired(taskOf(c.json)), c.reset) << c.json;
    }
}

// Versions are compared as numbers over the first three parts. 2025.07.00.12 is not newer than
// 2025.07.00 because the fourth part is ignored, and 2024.12.99 loses on the year although its
// later parts are larger. Fewer than three parts, or a part that is no number, means not newer.
TEST(TaskRules, VersionsLogTailsAndStates) {
    struct Case {
        const char *available;
        bool newer;
    } versions[] = {{"2025.07.00", false}, {"2025.07.01", true}, {"2025.8.0", true}, {"2025.07.00.12", false},
                    {"2024.12.99", false}, {"2026.0.0", true},   {"2025.07", false}, {"2025.x.1", false}};
    for (const Case &c : versions)
        EXPECT_EQ(Executor::isNewerVersion(c.available, "2025.07.00"), c.newer) << c.available;
    // 2952 and 2048 characters make 5000. The tail must be exactly the last 2048, so a cut that is
    // off by one would bring in an "a" or lose a "b".
    const QString big = QString(2952, 'a') + QString(2048, 'b');
    EXPECT_EQ(Executor::resultLogTail(big), QString(2048, 'b'));
    EXPECT_EQ(Executor::resultLogTail(QString(100, 'c')), QString(100, 'c'));
    // Built in steps because a conversion from a C string ends at the first NUL and "rest" would
    // never get in. The log is expected to end at that NUL.
    QString withNul = "log";
    withNul += QChar(0);
    withNul += "rest";
    EXPECT_EQ(Executor::resultLogTail(withNul), "log");
    // A nonzero result is not an exception by itself: 1 still ends as Complete, while 96 does not.
    EXPECT_EQ(Executor::taskStateForResult(96), "Exception");
    EXPECT_EQ(Executor::taskStateForResult(0), "Complete");
    EXPECT_EQ(Executor::taskStateForResult(1), "Complete");
}

// The configuration file is written where its name says: an absolute name
// at that path (in the test root), a relative one below the staging folder.
TEST(TaskRules, ConfigurationFileIsWrittenWhereItIsNamed) {
    // These are destroyed in reverse order: the common layer goes first, then the environment
    // variable's scope, and the folder tree last, so the tree outlives what may still use it.
    testsupport::TempRoot root;
    testsupport::ScopedEnv testRoot("KAVRI_TEST_ROOT", root.path());
    kavritest::CommonLayerScope common;
    const QString staging = QString::fromStdString(root.at("/staging"));
    QDir().mkpath(staging);
    // Lies outside the staging folder as the target of a link. It must still read "keep" after
    // each row, which shows that a link at the written name is replaced and not written through.
    root.writeFile("/outside.txt", "keep");
    root.writeFile("/opt/kavri/bin/kavri", "program", 0755);
    root.mkdirs("/opt/kavri/config");
    // The refusal quotes the name as the component gave it, not the path it resolves to, so rows
    // that go through links still expect the link's name.
    const auto refusedOwn = [](const std::string &name) {
        return "Component configuration file " + name + " lies in the tool's own folders; not written";
    };
    // The rows share one root and run in order, so each sees the files, folders and links left by
    // those before it. The first row creates /etc/nic, for example, and a later one puts a link
    // there. Mind this when moving a row or adding one.
    struct Case {
        const char *what, *name;
        std::function<void()> before;
        bool written;
        std::string at; // where the file then is, in the root
        // Permission bits expected afterwards: 0600 for a file that is new, and the old bits where
        // a regular file was replaced.
        mode_t mode;
        std::string logged; // the line a refusal logs
    } cases[] = {
        {"absolute, missing parents", "/etc/nic/nic.cfg", [] {}, true, "/etc/nic/nic.cfg", 0600, ""},
        {"existing file replaced", "/etc/nic/nic.cfg",
         [&] {
             // The old text has 38 characters and the new one 33, so a write that does not drop
             // the old contents would leave a tail. The mode is set again afterwards because the
             // umask can cut it at creation; 0644 surviving shows that the old mode is carried
             // over.
             root.writeFile("/etc/nic/nic.cfg", "old contents, longer than the new ones", 0644);
             ::chmod(root.at("/etc/nic/nic.cfg").c_str(), 0644);
         },
         true, "/etc/nic/nic.cfg", 0644, ""},
        {"link at the path", "/etc/nic/link.cfg",
         [&] {
             root.mkdirs("/etc/nic");
             // The target is an ordinary file, so the name is allowed. Afterwards the name must
             // hold a regular file with mode 0600, as for a new file: the link's target lends
             // neither its contents nor its mode.
             ASSERT_EQ(::symlink(root.at("/outside.txt").c_str(), root.at("/etc/nic/link.cfg").c_str()), 0);
         },
         true, "/etc/nic/link.cfg", 0600, ""},
        {"plain name", "nic.cfg", [] {}, true, "/staging/nic.cfg", 0600, ""},
        {"relative with folders", "sub/dir/nic.cfg", [] {}, true, "/staging/sub/dir/nic.cfg", 0600, ""},
        {"backslash is part of the name", "a\\b.cfg", [] {}, true, "/staging/a\\b.cfg", 0600, ""},
        {"parent is a regular file", "/etc/plain/nic.cfg", [&] { root.writeFile("/etc/plain", "file"); }, false, "", 0,
         "Unable to create directory for generating component configuration files " + root.at("/etc/plain/nic.cfg")},
        {"parent part", "../x", [] {}, false, "", 0, "Component configuration file name ../x is refused"},
        {"parent part inside", "/etc/../x", [] {}, false, "", 0,
         "Component configuration file name /etc/../x is refused"},
        {"empty", "", [] {}, false, "", 0, "Component configuration file name  is refused"},
        // Never in the tool's own program, state, data or settings folders,
        // links followed, as the host names them.
        {"the program", "/opt/kavri/bin/kavri", [] {}, false, "", 0, refusedOwn("/opt/kavri/bin/kavri")},
        {"state folder", "/opt/kavri/vital/engine.conf", [] {}, false, "", 0,
         refusedOwn("/opt/kavri/vital/engine.conf")},
        {"data folder", "/opt/kavri/data/KavriSettings.json", [] {}, false, "", 0,
         refusedOwn("/opt/kavri/data/KavriSettings.json")},
        {"settings folder", "//opt/kavri/./config/new/x.cfg", [] {}, false, "", 0,
         refusedOwn("//opt/kavri/./config/new/x.cfg")},
        {"folder link named as the host names it", "/etc/tool/kavri",
         [&] { ASSERT_EQ(::symlink("/opt/kavri/bin", root.at("/etc/tool").c_str()), 0); }, false, "", 0,
         refusedOwn("/etc/tool/kavri")},
        {"relative folder link", "/etc/up/kavri/bin/kavri",
         [&] { ASSERT_EQ(::symlink("../opt", root.at("/etc/up").c_str()), 0); }, false, "", 0,
         refusedOwn("/etc/up/kavri/bin/kavri")},
        {"link at the path to the program", "/etc/nic/prog.cfg",
         [&] {
             // Unlike the link to outside.txt, this one leads to the program, so the name is
             // refused and the link is not replaced.
             ASSERT_EQ(::symlink(root.at("/opt/kavri/bin/kavri").c_str(), root.at("/etc/nic/prog.cfg").c_str()), 0);
         },
         false, "", 0, refusedOwn("/etc/nic/prog.cfg")},
        {"relative name through a link in the staging folder", "tool/kavri",
         [&] { ASSERT_EQ(::symlink(root.at("/opt/kavri/bin").c_str(), root.at("/staging/tool").c_str()), 0); }, false,
         "", 0, refusedOwn("tool/kavri")},
        {"a tool folder that is a link", "/srv/settings/x.cfg",
         [&] {
             // The settings folder is removed and becomes a link to /srv/settings. The link text
             // carries no test root prefix, so the check has to resolve it inside the root, and a
             // name directly under /srv/settings then counts as the tool's own.
             root.mkdirs("/srv/settings");
             testsupport::removeTree(root.at("/opt/kavri/config"));
             ASSERT_EQ(::symlink("/srv/settings", root.at("/opt/kavri/config").c_str()), 0);
         },
         false, "", 0, refusedOwn("/srv/settings/x.cfg")},
        {"link loop", "/etc/loop/x.cfg", [&] { ASSERT_EQ(::symlink("/etc/loop", root.at("/etc/loop").c_str()), 0); },
         false, "", 0, "Component configuration file name /etc/loop/x.cfg is refused"},
        // The whole tree is the tool's (the staging folder aside, see below).
        {"the tool's temporary folder", "/opt/kavri/tmp/nic.cfg", [] {}, false, "", 0,
         refusedOwn("/opt/kavri/tmp/nic.cfg")},
        {"a folder beside the program's", "/opt/kavri/binaries/nic.cfg", [] {}, false, "", 0,
         refusedOwn("/opt/kavri/binaries/nic.cfg")},
        {"a folder beside the tool's", "/opt/kavrix/nic.cfg", [] {}, true, "/opt/kavrix/nic.cfg", 0600, ""},
    };
    // Opened once and kept for all rows, as relative names are written below the folder held here.
    // The ASSERT prints the refusal and stops, since the rows mean nothing without it.
    const CStagingFolderPtr held = CStagingFolder::open(staging, false);
    ASSERT_TRUE(held->held()) << held->refusal().toStdString();
    for (const Case &c : cases) {
        // Has to run before the write and not when the table is built, because several steps
        // change what earlier rows relied on.
        c.before();
        HSharedPtr r(new CHIntent());
        r->setString("FileName", c.name);
        // Each row writes its own text, so a file left by an earlier row at the same name cannot
        // pass for this one's.
        r->setString("Content", QStringLiteral("content of %1").arg(c.what));
        EXPECT_EQ(Executor::writeComponentConfigurationFile(held.get(), *r), c.written) << c.what;
        EXPECT_EQ(root.readFile("/outside.txt"), "keep") << c.what;
        // "/x" is where "../x" would land when taken from /staging, and where "/etc/../x" leads.
        EXPECT_FALSE(root.exists("/x")) << c.what;
        if (!c.written) {
            // The log grows over all rows, but the refused names differ from one another, so a
            // line from an earlier row cannot satisfy a later one. The expected line goes through
            // wrapped() because long log lines are broken.
            EXPECT_NE(testsupport::slurp(CGlobal::globalLogFileName.toStdString()).find(kavritest::wrapped(c.logged)),
                      std::string::npos)
                << c.what;
            continue;
        }
        struct stat st {};
        // lstat does not follow a link, so a link still sitting at the name fails the regular file
        // check below.
        ASSERT_EQ(::lstat(root.at(c.at).c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.what;
        EXPECT_EQ(root.readFile(c.at), std::string("content of ") + c.what) << c.what;
    }
    EXPECT_TRUE(root.exists("/etc/plain"));
    // Catches a parent part that is merely dropped, which would turn "../x" into a file named x in
    // the staging folder.
    EXPECT_FALSE(root.exists("/staging/x"));
    EXPECT_EQ(root.readFile("/opt/kavri/bin/kavri"), "program");
    for (const char *own : {"/opt/kavri/vital/engine.conf", "/opt/kavri/data/KavriSettings.json",
                            "/opt/kavri/config/new", "/srv/settings/x.cfg"})
        EXPECT_FALSE(root.exists(own)) << own;
}

// A component's configuration never rewrites the tool: nothing below its
// tree, its settings or its second tree, named or reached through a link, but
// the staging folder, which is the component's to use while the value still
// leads to the folder the walk holds.
TEST(TaskRules, ConfigurationFileNeverRewritesTheToolItsTrustOrItsLocks) {
    testsupport::TempRoot root;
    testsupport::ScopedEnv testRoot("KAVRI_TEST_ROOT", root.path());
    kavritest::CommonLayerScope common;
    // Lies within the tool's tree, so both rules meet here: names below it are allowed while the
    // rest of /opt/kavri is refused.
    const std::string staging = "/opt/kavri/tmp/stagingdirectory";
    root.mkdirs(staging);
    const std::vector<std::string> own = {"/opt/kavri/resources/KnownSigningKeys.conf",
                                          "/opt/kavri/resources/NEWZUV5.pem",
                                          "/opt/kavri/tmp/kavri-run.lock",
                                          "/opt/kavri/.GPGimportkeys",
                                          "/etc/kavri/appaccount.conf",
                                          "/usr/local/kavri/kavri.conf"};
    // Each file holds its own path as text, so a file overwritten or swapped with another shows at
    // once.
    for (const std::string &f : own)
        root.writeFile(f, "the tool's " + f);
    root.mkdirs("/etc/nic");
    root.mkdirs("/srv");
    // Taken before the first row, so the last row can put something else under the same name while
    // this folder stays held.
    const CStagingFolderPtr held = CStagingFolder::open(QString::fromStdString(staging), false);
    ASSERT_TRUE(held->held()) << held->refusal().toStdString();
    const auto refusedOwn = [](const std::string &name) {
        return "Component configuration file " + name + " lies in the tool's own folders; not written";
    };
    // Here an empty `at` marks a refused row, in place of the separate flag used in the test
    // above. The staging folder's own path is among the refused names: it may be written into, but
    // not replaced by a file. The rows share one root and depend on their order.
    struct Case {
        std::string what, name;
        std::function<void()> before;
        std::string at;     // where the file then is, in the root; empty when refused
        std::string logged; // the line a refusal logs
    } cases[] = {
        {"the tool's trusted keys", own[0], [] {}, "", refusedOwn(own[0])},
        {"the engine certificate", own[1], [] {}, "", refusedOwn(own[1])},
        {"the run lock", own[2], [] {}, "", refusedOwn(own[2])},
        {"the key import mark", own[3], [] {}, "", refusedOwn(own[3])},
        {"the app-account settings", own[4], [] {}, "", refusedOwn(own[4])},
        {"the second tree", own[5], [] {}, "", refusedOwn(own[5])},
        {"the tree itself", "/opt/kavri", [] {}, "", refusedOwn("/opt/kavri")},
        {"a new file in the tree", "/opt/kavri/new.cfg", [] {}, "", refusedOwn("/opt/kavri/new.cfg")},
        {"a link on the way into the tree", "/etc/trust/KnownSigningKeys.conf",
         [&] { ASSERT_EQ(::symlink("/opt/kavri/resources", root.at("/etc/trust").c_str()), 0); }, "",
         refusedOwn("/etc/trust/KnownSigningKeys.conf")},
        {"a link at the name into the settings", "/etc/nic/account.cfg",
         [&] { ASSERT_EQ(::symlink("/etc/kavri/appaccount.conf", root.at("/etc/nic/account.cfg").c_str()), 0); }, "",
         refusedOwn("/etc/nic/account.cfg")},
        {"relative, through a link in the staging folder", "settings/appaccount.conf",
         [&] { ASSERT_EQ(::symlink("/etc/kavri", root.at(staging + "/settings").c_str()), 0); }, "",
         refusedOwn("settings/appaccount.conf")},
        {"the staging folder itself", staging, [] {}, "", refusedOwn(staging)},
        // The staging folder is the component's.
        {"relative, in the staging folder", "nic.cfg", [] {}, staging + "/nic.cfg", ""},
        {"relative, below the staging folder", "sub/dir/nic.cfg", [] {}, staging + "/sub/dir/nic.cfg", ""},
        {"relative, into a folder the staging folder holds already", "held/nic.cfg",
         [&] { root.mkdirs(staging + "/held"); }, staging + "/held/nic.cfg", ""},
        {"absolute, into a folder the staging folder holds already", staging + "/held/deep/abs.cfg",
         [&] { root.mkdirs(staging + "/held/deep"); }, staging + "/held/deep/abs.cfg", ""},
        {"absolute, below the staging folder", staging + "/abs.cfg", [] {}, staging + "/abs.cfg", ""},
        // Names outside, also beside the tool's folders.
        {"outside", "/etc/nic/nic.cfg", [] {}, "/etc/nic/nic.cfg", ""},
        {"beside the settings", "/etc/kavri.cfg", [] {}, "/etc/kavri.cfg", ""},
        {"beside the second tree", "/usr/local/kavrix/x.cfg", [] {}, "/usr/local/kavrix/x.cfg", ""},
        // The settings folder that is itself a link, named where it leads.
        {"where a tool folder that is a link leads", "/srv/kavri-settings/appaccount.conf",
         [&] {
             // The settings move to /srv/kavri-settings and a relative link takes their old place.
             // From /etc, "../srv/kavri-settings" leads to the new folder, so reading
             // /etc/kavri/appaccount.conf still works in the check over all own files.
             ASSERT_EQ(::rename(root.at("/etc/kavri").c_str(), root.at("/srv/kavri-settings").c_str()), 0);
             ASSERT_EQ(::symlink("../srv/kavri-settings", root.at("/etc/kavri").c_str()), 0);
         },
         "", refusedOwn("/srv/kavri-settings/appaccount.conf")},
        // The staging folder replaced by a link after the walk took it: a
        // relative name goes nowhere.
        {"relative, the staging folder swapped for a link", "late.cfg",
         [&] {
             // The held folder is renamed and a link to the allowed /etc/nic takes its name.
             // Following the name would put late.cfg in /etc/nic, and using the held folder alone
             // would put it in the renamed one; neither may happen. This row comes last because it
             // leaves no usable staging folder.
             ASSERT_EQ(::rename(root.at(staging).c_str(), root.at(staging + ".held").c_str()), 0);
             ASSERT_EQ(::symlink("/etc/nic", root.at(staging).c_str()), 0);
         },
         "",
         "Component configuration file late.cfg not written: Staging directory " + staging +
             " is refused as a symbolic link"},
    };
    for (const Case &c : cases) {
        c.before();
        HSharedPtr r(new CHIntent());
        r->setString("FileName", QString::fromStdString(c.name));
        r->setString("Content", QString::fromStdString("content of " + c.what));
        EXPECT_EQ(Executor::writeComponentConfigurationFile(held.get(), *r), !c.at.empty()) << c.what;
        // All own files are read again after each row, also after those that are written, so the
        // message names the row that did the damage.
        for (const std::string &f : own)
            EXPECT_EQ(root.readFile(f), "the tool's " + f) << c.what << ": " << f;
        if (c.at.empty()) {
            // A refusal has to leave its reason in the log; a bare false would not tell the
            // operator why a component went without its configuration.
            EXPECT_NE(testsupport::slurp(CGlobal::globalLogFileName.toStdString()).find(kavritest::wrapped(c.logged)),
                      std::string::npos)
                << c.what;
            continue;
        }
        EXPECT_EQ(root.readFile(c.at), "content of " + c.what) << c.what;
    }
    EXPECT_FALSE(root.exists("/opt/kavri/new.cfg"));
    // The two places the swapped staging folder could have led to: the link's target here, and the
    // renamed folder below.
    EXPECT_FALSE(root.exists("/etc/nic/late.cfg"));
    EXPECT_FALSE(root.exists(staging + ".held/late.cfg"));
}

// Writes `text` into an existing file (a /proc control file).
bool writeText(const char *path, const std::string &text) {
    // Opened without O_CREAT, so a control file the kernel does not offer is a failure and not a
    // new file.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    // Everything goes in a single write because the id map files take their contents in one go; a
    // short write counts as failure.
    const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    return done;
}

using testsupport::entriesOf;

// Shorthand for the tests below: packs name and content into the record the executor expects and
// hands back its answer, true when written. The name is a QString so that it can hold characters a
// C string cannot, such as NUL.
bool writeConfiguration(const CStagingFolder *staging, const QString &name, const QString &content) {
    HSharedPtr r(new CHIntent());
    r->setString("FileName", name);
    r->setString("Content", content);
    return Executor::writeComponentConfigurationFile(staging, *r);
}

// A folder the rules allow, exchanged again and again with a link into the
// program's folder while the configuration files of many tasks are written
// into it: each file lands in that folder or is refused with a log line;
// none lands in the program's folder, and no temporary is left anywhere.
TEST(TaskRules, ConfigurationFileFolderSwappedForALinkNeverLeadsIntoTheTool) {
    testsupport::TempRoot root;
    testsupport::ScopedEnv testRoot("KAVRI_TEST_ROOT", root.path());
    kavritest::CommonLayerScope common;
    root.writeFile("/opt/kavri/bin/kavri", "program", 0755);
    root.mkdirs("/etc/nic/live");
    root.mkdirs("/staging");
    const std::string live = root.at("/etc/nic/live"), swap = root.at("/etc/nic/swap");
    // The link is relative: from /etc/nic, two steps up is the test root. Both exchanged names lie
    // in the same folder, so the link leads to the program's folder under either name.
    ASSERT_EQ(::symlink("../../opt/kavri/bin", swap.c_str()), 0);
    testsupport::NameExchanger swapper(live, swap);
    // One exchange is tried up front, to skip where the file system lacks the operation. When it
    // succeeds the link already sits at the live name, so the loop may begin with either
    // arrangement.
    if (!swapper.exchangeOnce())
        GTEST_SKIP() << "this file system cannot exchange two names (renameat2: " << std::strerror(errno) << ")";
    // The staging folder is needed for the call only; the names written below are absolute and do
    // not pass through it.
    const CStagingFolderPtr held = CStagingFolder::open(QString::fromStdString(root.at("/staging")), false);
    ASSERT_TRUE(held->held()) << held->refusal().toStdString();
    swapper.start();
    const int tasks = 200;
    std::vector<bool> written;
    // Each task has its own file name and text, so every single result can be checked afterwards
    // instead of only the last one.
    for (int i = 0; i < tasks; ++i)
        written.push_back(writeConfiguration(held.get(), QStringLiteral("/etc/nic/live/f%1.cfg").arg(i),
                                             QStringLiteral("task %1").arg(i)));
    // The exchange must stand still before anything is inspected, or the folder could change names
    // between two checks.
    swapper.stop();
    EXPECT_EQ(entriesOf(root.at("/opt/kavri/bin")), std::vector<std::string>{"kavri"});
    struct stat st {};
    // Either arrangement may be left at the end. lstat shows whether the live name is the real
    // folder; if it is the link, the files lie under the swap name.
    ASSERT_EQ(::lstat(live.c_str(), &st), 0);
    const std::string folder = S_ISDIR(st.st_mode) ? live : swap;
    // The log's lines joined again: a long line is wrapped, and no name here
    // holds a blank the wrapping could drop.
    std::string log = testsupport::slurp(CGlobal::globalLogFileName.toStdString());
    log.erase(std::remove(log.begin(), log.end(), '\n'), log.end());
    // Every task must be accounted for, either by a file with its own text or by its name in the
    // log. The ".cfg" ending keeps f1 from matching the line of f10.
    for (int i = 0; i < tasks; ++i) {
        const std::string name = "f" + std::to_string(i) + ".cfg";
        if (written[i])
            EXPECT_EQ(testsupport::slurp(folder + "/" + name), "task " + std::to_string(i)) << name;
        else
            EXPECT_NE(log.find("/etc/nic/live/" + name), std::string::npos) << name << " refused without a word\n"
                                                                            << log;
    }
    // A temporary is recognised by its leading dot, as the written names begin with "f". A change
    // in how temporaries are named has to be followed here.
    for (const std::string &name : entriesOf(folder))
        EXPECT_NE(name[0], '.') << "a temporary is left: " << name;
    EXPECT_EQ(root.readFile("/opt/kavri/bin/kavri"), "program");
}

using Say = std::function<void(const std::string &)>;

// Runs `body` in a child process with a mount namespace of its own (in a user
// namespace too where that is what it takes), "/" made private there; answers
// the lines the child said through `say`, or "skip WHY" alone when no such
// namespace can be made here.
std::string inMountNamespace(const std::function<void(const Say &)> &body) {
    // The pipe carries the results because a forked child has its own copy of memory: an
    // expectation failing there would not be counted in the parent's test.
    int report[2];
    if (::pipe(report) != 0)
        return "skip pipe: " + std::string(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0)
        return "skip fork: " + std::string(std::strerror(errno));
    // The child leaves through _exit, so destructors of objects from before the fork, such as the
    // test root's, do not run there and take the parent's folders away.
    if (child == 0) {
        ::close(report[0]);
        // One line per call. If a line cannot be written whole, the child ends with 3, which the
        // parent reports as a bad end instead of comparing a cut answer.
        const Say say = [&](const std::string &line) {
            const std::string text = line + "\n";
            if (::write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                ::_exit(3);
        };
        // Read before unshare: in a new user namespace without a mapping, these calls answer the
        // overflow ids, and the maps below need the real ones.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        std::string why;
        // A plain mount namespace needs privilege. Only when it is denied is a user namespace
        // added, in which the process gets the right to mount.
        if (::unshare(CLONE_NEWNS) != 0) {
            why = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
                // The order matters: an unprivileged process may write gid_map only after
                // setgroups is set to "deny". The maps make the caller's ids root inside the
                // namespace.
                const bool mapped = writeText("/proc/self/setgroups", "deny") &&
                                    writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
                                    writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
                // Clears the reason left by the first attempt; otherwise the successful fallback
                // would still be reported as a skip.
                why = mapped ? std::string() : "no user namespace mapping";
            } else {
                why += std::string("; with a user namespace: ") + std::strerror(errno);
            }
        }
        // Without this, a mount made in the child could propagate to the parent's namespace where
        // "/" is shared, and stay there after the test.
        if (why.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why = std::string("mount --make-rprivate /: ") + std::strerror(errno);
        if (!why.empty())
            say("skip " + why);
        else
            body(say);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[256];
    // Reads until end of file, which comes only once all write ends are closed, and that is why
    // the parent closes its own first. Reading comes before waiting so that a child with much to
    // say cannot block on a full pipe.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    // The extra line makes the comparison with the expected text fail, so a crash in the child
    // cannot pass as success.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        said += "the child ended badly\n";
    return said;
}

// Binds `from` at each of `targets`; false, having said why, when one fails.
bool bindAt(const std::string &from, const std::vector<std::string> &targets, const Say &say) {
    // Stops at the first failure and leaves earlier binds in place; they vanish with the child's
    // namespace.
    for (const std::string &target : targets)
        if (::mount(from.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            // The "skip " at the start is what the caller looks for. On false it does not go on to
            // write, so this line stands alone in the answer.
            say(std::string("skip mount --bind: ") + std::strerror(errno));
            return false;
        }
    return true;
}

// Writes each configuration file `names` with the staging folder at
// `staging` held, opened here so that it shows the mounts, and says what
// became of each and what the program's folder at `program` then holds.
void writeAndSay(const std::string &staging, const std::vector<std::string> &names, const std::string &program,
                 const Say &say) {
    const CStagingFolderPtr held = CStagingFolder::open(QString::fromStdString(staging), false);
    // No early return is needed: the added line is not in the expected text, so the comparison
    // fails and shows the reason.
    if (!held->held())
        say("staging folder not held: " + held->refusal().toStdString());
    for (const std::string &name : names)
        say(std::string(writeConfiguration(held.get(), QString::fromStdString(name), "x") ? "written " : "refused ") +
            name);
    // Said after all the writes, so a file or folder that any of the names left in the program's
    // folder is listed.
    for (const std::string &entry : entriesOf(program))
        say("in the program's folder: " + entry);
}

// A tool's folder mounted at a name the rules allow: nothing is written into
// it, nor a folder made in it, whether named absolutely or below the staging
// folder; in a test root, and host-shaped (no test root, the tool's tree in
// a /opt of the namespace's own). Needs a mount namespace of its own.
TEST(TaskRules, ConfigurationFileNeverLandsInAToolFolderMountedElsewhere) {
    testsupport::TempRoot root;
    testsupport::ScopedEnv testRoot("KAVRI_TEST_ROOT", root.path());
    kavritest::CommonLayerScope common;
    root.writeFile("/opt/kavri/bin/kavri", "program", 0755);
    // The mount points must exist before the bind. One is reached by an absolute name, the other
    // by a name relative to the staging folder.
    root.mkdirs("/etc/nic/bound");
    root.mkdirs("/staging/bound");
    // The names with "sub" ask for a folder that does not exist; refusing them only after making
    // it would show up as an extra entry in the program's folder.
    const std::vector<std::string> names = {"/etc/nic/bound/x.cfg", "/etc/nic/bound/sub/x.cfg", "bound/y.cfg",
                                            "bound/sub/y.cfg"};
    // Built in the order the child speaks: one line per name, then the folder's entries. The whole
    // text is compared, so an additional entry or a missing line fails.
    std::string expected;
    for (const std::string &name : names)
        expected += "refused " + name + "\n";
    expected += "in the program's folder: kavri\n";
    // The child inherits the test root variable and the log settings, so its refusals go to the
    // log file that the parent reads afterwards.
    const std::string inRoot = inMountNamespace([&](const Say &say) {
        if (bindAt(root.at("/opt/kavri/bin"), {root.at("/etc/nic/bound"), root.at("/staging/bound")}, say))
            writeAndSay(root.at("/staging"), names, root.at("/opt/kavri/bin"), say);
    });
    // rfind with position 0 is a test for the prefix. The substr drops the five characters of
    // "skip " and the final newline: size minus 6 characters remain.
    if (inRoot.rfind("skip ", 0) == 0)
        GTEST_SKIP() << "no mount namespace can be made here for a bind mount (" << inRoot.substr(5, inRoot.size() - 6)
                     << ")";
    EXPECT_EQ(inRoot, expected);
    const std::string log = testsupport::slurp(CGlobal::globalLogFileName.toStdString());
    for (const std::string &name : names)
        EXPECT_NE(log.find(kavritest::wrapped("Component configuration file " + name +
                                              " lies in the tool's own folders; not written")),
                  std::string::npos)
            << name;
    // The child's mounts are gone by now, so this shows the plain folder that lay beneath the
    // bind. It must be empty: nothing was written under the mount either.
    EXPECT_EQ(entriesOf(root.at("/etc/nic/bound")), std::vector<std::string>{});

    // Host-shaped: the same names, the allowed folders named as the host
    // names them.
    const std::vector<std::string> hostNames = {root.at("/etc/nic/bound/x.cfg"), root.at("/etc/nic/bound/sub/x.cfg"),
                                                "bound/y.cfg", "bound/sub/y.cfg"};
    // The absolute names now carry the test root's path in front, because without the variable
    // they are taken as they stand. The relative ones do not change.
    std::string hostExpected;
    for (const std::string &name : hostNames)
        hostExpected += "refused " + name + "\n";
    hostExpected += "in the program's folder: kavri\n";
    const std::string onHost = inMountNamespace([&](const Say &say) {
        ::unsetenv("KAVRI_TEST_ROOT");
        // Covers /opt with an empty file system that only this namespace sees, so the real /opt is
        // neither needed nor touched.
        if (::mount("kavri-tier", "/opt", "tmpfs", 0, "mode=0755") != 0) {
            say(std::string("skip mount -t tmpfs /opt: ") + std::strerror(errno));
            return;
        }
        // The tree is built in place because it has to lie at the literal /opt/kavri. The && chain
        // keeps the order, and -1 stands for either folder failing just as for the file itself.
        const int program = ::mkdir("/opt/kavri", 0755) == 0 && ::mkdir("/opt/kavri/bin", 0755) == 0
                                ? ::open("/opt/kavri/bin/kavri", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755)
                                : -1;
        if (program < 0) {
            say(std::string("skip the program's folder in /opt: ") + std::strerror(errno));
            return;
        }
        ::close(program);
        // The program's folder is now the one in the temporary /opt, while the mount points still
        // lie in the test root.
        if (bindAt("/opt/kavri/bin", {root.at("/etc/nic/bound"), root.at("/staging/bound")}, say))
            writeAndSay(root.at("/staging"), hostNames, "/opt/kavri/bin", say);
    });
    // The first half has already been checked by this point; a skip here means only that the
    // host-shaped half could not run.
    if (onHost.rfind("skip ", 0) == 0)
        GTEST_SKIP() << "host-shaped: " << onHost.substr(5, onHost.size() - 6);
    EXPECT_EQ(onHost, hostExpected);
    EXPECT_EQ(entriesOf(root.at("/etc/nic/bound")), std::vector<std::string>{});
    // Seen from the parent again, without the mounts: the staging side has to be as empty as the
    // other.
    EXPECT_EQ(entriesOf(root.at("/staging/bound")), std::vector<std::string>{});
}

// A name holding a NUL is refused, and the log shows it escaped: no NUL
// reaches the log file.
TEST(TaskRules, ConfigurationFileNameWithANulIsLoggedEscaped) {
    testsupport::TempRoot root;
    testsupport::ScopedEnv testRoot("KAVRI_TEST_ROOT", root.path());
    kavritest::CommonLayerScope common;
    root.mkdirs("/staging");
    const CStagingFolderPtr held = CStagingFolder::open(QString::fromStdString(root.at("/staging")), false);
    ASSERT_TRUE(held->held()) << held->refusal().toStdString();
    // The full name is "/etc/nic/a", a NUL, then "b", a line break and "c.cfg". Code that cut it
    // at the NUL would see the harmless looking /etc/nic/a, which the other rules allow.
    QString name = QStringLiteral("/etc/nic/a");
    name += QChar(0);
    name += QStringLiteral("b\nc.cfg");
    EXPECT_FALSE(writeConfiguration(held.get(), name, "x"));
    const std::string log = testsupport::slurp(CGlobal::globalLogFileName.toStdString());
    // The search covers the whole file, since std::string keeps text beyond a NUL.
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_NE(log.find("Component configuration file name /etc/nic/a\\u0000b\\u000ac.cfg is refused"),
              std::string::npos)
        << log;
    // The refusal comes before any parent folder is made.
    EXPECT_FALSE(root.exists("/etc/nic"));
}

// The configuration is itself JSON inside a string, so the secret sits one level deeper than the
// component's own members. The log form must hide it there, behind the mask.
TEST(TaskRules, LoggedRecordsMaskTheConfiguration) {
    HSharedPtr task = taskOf(R"({"Name":"t"})");
    task->setHIntent("component", componentOf(R"({"Configuration":"{\"Content\":\"s3cr3t\"}"})"), true);
    // Yields separate text for the log. The last check reads the task again, because masking the
    // record itself would lose the contents still to be written to the component's file.
    const QString logged = CZUVUpdateTask::loggable(task);
    EXPECT_FALSE(logged.contains("s3cr3t")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("<********>")) << logged.toStdString();
    // The record itself keeps the configuration.
    bool ok = false;
    EXPECT_TRUE(text(task->getHIntent("component", ok), "configuration").contains("s3cr3t"));
}

} // namespace

namespace {

// Registration and storage are independent: the component class can be looked up by name and yet
// is not persistent, while CZUVTaskQueueNS is neither registered nor persistent.
TEST(TaskQueueClasses, InstallSetComponentIsRegisteredButNotStored) {
    ASSERT_FALSE(kavri::datamodel::registeredPrototypes().isEmpty());
    ASSERT_TRUE(CHIntent::isClassRegistered("CZUVInstallSetComponent"));
    const HSharedPtr prototype = CHIntent::getPrototype("CZUVInstallSetComponent");
    // Stops here if the lookup gave nothing, as the next lines dereference the prototype.
    ASSERT_TRUE(prototype);
    EXPECT_FALSE(prototype->isPersistent());
    // Fixes the number of declared members, so adding or removing one in the class has to be
    // matched here.
    EXPECT_EQ(prototype->getMemberNames().size(), 17);
    CZUVInstallSetComponent component;
    // The component's own address serves as a recognisable non-null adapter. The test only
    // compares the pointer and does not use it as an adapter.
    component.setAdapter(reinterpret_cast<CLumoAdapter *>(&component));
    // The copy is held by a unique_ptr because clone hands back an object the caller has to
    // delete.
    std::unique_ptr<CHIntent> copy(component.clone());
    auto *same = dynamic_cast<CZUVInstallSetComponent *>(copy.get());
    ASSERT_TRUE(same);
    // A clone carries the adapter pointer along, so both objects refer to the same adapter.
    EXPECT_EQ(same->adapter(), component.adapter());
    // newInstance makes an object of the same class but starts it without an adapter, even though
    // the object it is called on has one.
    std::unique_ptr<CHIntent> fresh(component.newInstance());
    EXPECT_EQ(dynamic_cast<CZUVInstallSetComponent *>(fresh.get())->adapter(), nullptr);
    EXPECT_FALSE(CHIntent::isClassRegistered("CZUVTaskQueueNS"));
    EXPECT_FALSE(CZUVTaskQueueNS().isPersistent());
}

} // namespace
