// The configure command of the installed kavri program in the offline
// environment, against the stand-in controller: configuration programs in
// its BLOB store, checked with real gpg against signatures staged from a
// floppy image, run with python, results in both task-settings pages.
#include "KavriLog.h"
#include "RunProgram.h"
#include "GpgKeys.h"
#include "KavriInstall.h"
#include "WaitFor.h"
#include "TempRoot.h"
#include "ZuvSimFixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Log text without its blanks and line breaks, so that wrapped lines match.
std::string squeezed(const std::string &text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

// The unsigned loop variable matters: a byte of 0x80 or more held in a signed char would shift to
// a negative index before the digits. A line break, 10, becomes "0a".
std::string hex(const std::string &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Answers the raw status of std::system, not a plain exit code, so compare it with 0 and nothing
// else.
int sh(const std::string &command) { return std::system(command.c_str()); }

// A program that notes that it ran and ends with the given exit code, long
// enough to be cut into ten pieces.
std::string program(const std::string &tag, int exitCode) {
    // The marker is opened by a relative name, so it lands in the folder the program is started
    // in. ran() looks for it in the staging folder's configure directory and thereby checks the
    // working directory too.
    std::string text = "import sys\nopen('ran-" + tag + ".txt', 'w').write('ran')\n";
    for (int i = 0; i < 40; ++i)
        text += "# line " + std::to_string(i) + " of the configuration program\n";
    return text + "sys.exit(" + std::to_string(exitCode) + ")\n";
}

const char *kToolTasks = "/redfish/v1/systems/1/qarnkavri/tasksettings/";
// The setTasks calls here keep to their default, the tool's page, so the entries that results()
// finds in this one were not written by the test itself.
const char *kApplianceTasks = "/redfish/v1/systems/1/qarnserversettings/tasksettings/";
// The upper-case ending is deliberate input: the staging tests attach this image, so the check of
// the ending must not depend on case.
const char *kFloppyUrl = "https://images.example.invalid/signatures.IMG";

// Tests fill this by position, as in {"BIOS", 1}, and leave the rest to the defaults. A new field
// belongs at the end, or the existing initialisers shift.
struct Task {
    std::string type;
    int order;
    std::string state = "Pending";
    // The last part is the program's name and the part before it the BLOB namespace, the "tmp"
    // that storeProgram writes to.
    std::string program = "Configure/tmp/biosActuatorZIP";
};

class Configure : public ::testing::Test {
protected:
    // The order counts: the CA file is read from the running simulator, and a key must exist
    // before its fingerprint can be pinned. A failed ASSERT in here keeps the test body from
    // running.
    void SetUp() override {
        kavri = testsupport::installKavri(root);
        root.mkdirs("/work");
        root.writeFile("/.hostbin/lspci/devices",
                       "0000:01:00.2 f1c7:3307 f1c7:00e4 255/   /     A V            Management controller\n");
        // Nothing is mounted at first. A staging test that wants a drive already in place
        // overwrites this table.
        root.writeFile("/.hostbin/mnt/table", "");
        sim = std::make_unique<testsupport::ZuvSim>(root);
        root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
        sim->command("model gen=6 sec=3");
        signer = makeKey("signer");
        pinKeys({signer});
        // A first run registers the tool and lays out its pages; the task
        // lists of the tests come after it.
        const auto first = configure({"options=BIOS"});
        // Exit code 1 is the expected result here, since no test has set a task yet.
        // RefusedOutsideTheOfflineEnvironmentAndWithoutTasks checks the same result for an empty
        // list.
        ASSERT_EQ(first.exitCode, 1) << first.out << first.err;
    }
    void TearDown() override { sim.reset(); }

    // A signing key in a keyring of its own; answers its fingerprint.
    std::string makeKey(const std::string &name) {
        const std::string fingerprint = keys.make(name);
        // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_FALSE(fingerprint.empty()) << "no fingerprint for " << name;
        return fingerprint;
    }
    // Replaces the whole list, so a call drops the keys pinned before it. With no fingerprints the
    // file still holds its heading line, which the program has to count as nothing pinned.
    void pinKeys(const std::vector<std::string> &fingerprints) {
        std::string text = "# trusted signers\n";
        for (const auto &f : fingerprints)
            text += f + "\n";
        root.writeFile("/opt/kavri/data/KavriConfigureSigningKeys.txt", text);
    }
    // The detached signature of a text by a key, and the key's public part.
    std::string sign(const std::string &key, const std::string &text) {
        // One payload path per key: a second call with the same key reuses it, so the signature is
        // read back at once. The signature covers the text alone, which lets a test stage one that
        // does not match the stored program.
        const std::string payload = root.writeFile("/g/" + key + "/payload", text);
        EXPECT_TRUE(keys.signFile(key, payload, payload + ".sig"));
        return root.readFile("/g/" + key + "/payload.sig");
    }
    std::string publicKey(const std::string &key) { return keys.publicKey(key); }
    // The program as pieces of the BLOB store, named by `names` in turn.
    void storeProgram(const std::string &text, const std::vector<std::string> &names) {
        // Rounded up so that the last piece takes the remainder. The bios program with exit code 0
        // has 1612 bytes: ten names give (1612 + 9) / 10 = 162, nine pieces of 162 and a last one
        // of 154. The names must not be empty, and the text must be long enough for the last piece
        // to start inside it, else substr throws.
        const size_t size = (text.size() + names.size() - 1) / names.size();
        for (size_t i = 0; i < names.size(); ++i)
            sim->command("blob.put tmp " + names[i] + " " + hex(text.substr(i * size, size)));
    }
    // Signature folder contents as the staging run leaves them.
    void stageSignature(const std::string &key, const std::string &file, const std::string &text) {
        // The signature is named after the program and the public key after its signer. A second
        // call for the same program with another key therefore replaces the signature but leaves
        // both public keys in the folder.
        root.writeFile("/opt/kavri/signature_files/" + file + ".sig", sign(key, text));
        root.writeFile("/opt/kavri/signature_files/" + key + ".pub", publicKey(key));
    }
    // Puts a new list in place of the page's old one, which also resets the tasks to their given
    // state. MessageID starts out empty, so a text found there later comes from a run.
    void setTasks(const std::vector<Task> &tasks, const char *page = kToolTasks) {
        QJsonArray list;
        for (const auto &t : tasks) {
            QJsonObject baseline{{"Type", QString::fromStdString(t.type)},
                                 {"Order", t.order},
                                 {"ProgramName", QString::fromStdString(t.program)},
                                 {"SourceUri", kFloppyUrl}};
            QJsonObject results{{"TaskState", QString::fromStdString(t.state)}, {"MessageID", ""}};
            list.append(
                QJsonObject{{"Properties", QJsonObject{{"BaselineSettings", baseline}, {"TaskResults", results}}}});
        }
        const QJsonDocument doc(QJsonObject{{"TaskSettings", list}});
        // The command is one line of text, so the JSON is written compact, without line breaks.
        sim->command(std::string("redfish.svc.page ") + page + " " + doc.toJson(QJsonDocument::Compact).toStdString());
    }
    // (TaskState, MessageID) of each task in the page.
    std::vector<std::pair<std::string, std::string>> results(const char *page) {
        // The reply comes as lines and is joined without its breaks, which JSON does not need. A
        // body that does not parse gives an empty vector, and a missing field an empty string, so
        // the comparisons fail rather than crash.
        std::string body;
        for (const auto &l : sim->command(std::string("redfish.svc.pagebody ") + page))
            body += l;
        std::vector<std::pair<std::string, std::string>> out;
        const QJsonArray tasks =
            QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value("TaskSettings").toArray();
        for (const auto &t : tasks) {
            const QJsonObject r = t.toObject().value("Properties").toObject().value("TaskResults").toObject();
            out.emplace_back(r.value("TaskState").toString().toStdString(),
                             r.value("MessageID").toString().toStdString());
        }
        return out;
    }
    testsupport::RunResult configure(const std::vector<std::string> &args, bool offline = true) {
        testsupport::RunOptions o;
        o.env["KAVRI_TEST_TIME_SCALE"] = "50";
        // This variable is what makes the program see the offline environment. Without it the
        // command refuses to go on, as one test checks by passing false.
        if (offline)
            o.env["CINDRA"] = "1";
        // The program makes its staging folder under the working directory, which is where ran()
        // and the removeTree calls expect it.
        o.cwd = root.at("/work");
        o.timeoutMs = 120000;
        std::vector<std::string> all{"/configure"};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::runProgram(kavri, all, o);
    }
    std::string log() const { return testsupport::kavriLogs(root, "kavri"); }
    bool logged(const std::string &text) const { return contains(squeezed(log()), squeezed(text)); }
    bool ran(const std::string &tag) const {
        return root.exists("/work/stagingdirectory/configure/ran-" + tag + ".txt");
    }

    // Declared first because keys is built from it and sim refers to it; members are destroyed in
    // reverse order, so the folder outlasts both.
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string kavri;
    std::string signer;
    testsupport::GpgKeys keys{root};
};

TEST_F(Configure, SignedPiecesJoinInNumberOrderAndRun) {
    const std::string bios = program("bios", 0);
    // Ten pieces are the smallest number that tells the two orders apart: sorted as text, piece 10
    // would come before piece 2, and the joined program would match neither its signature nor the
    // original text.
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i)
        names.push_back("biosActuatorZIP" + std::to_string(i));
    storeProgram(bios, names);
    // One zero byte under a name that begins like the pieces. Joined to them by mistake, it would
    // change the program and break the signature.
    sim->command("blob.put tmp biosActuatorZIP.sig 00");
    stageSignature("signer", "biosActuatorZIP", bios);
    setTasks({{"BIOS", 1}});
    const auto r = configure({"options=BIOS"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log();
    EXPECT_TRUE(ran("bios"));
    EXPECT_EQ(root.readFile("/work/stagingdirectory/configure/biosActuatorZIP"), bios);
    const std::vector<std::pair<std::string, std::string>> done = {{"Activated", "Success"}};
    EXPECT_EQ(results(kToolTasks), done);
    EXPECT_EQ(results(kApplianceTasks), done);
    EXPECT_TRUE(logged("Verification of the file biosActuatorZIP completed successfully. Proceeding to configure the "
                       "device."));
    EXPECT_TRUE(logged("The exitCode for the configure process is 0"));
    // The signature file in the listing is no piece of the program.
    EXPECT_FALSE(root.exists("/work/stagingdirectory/configure/biosActuatorZIP.sig"));
}

} // namespace

// With no key pinned in the tool's data, a good signature by a key the
// staging run took from the task's image lets the program run, with a
// warning.
TEST_F(Configure, WithNothingPinnedTheStagedKeysCount) {
    const std::string bios = program("bios", 0);
    storeProgram(bios, {"biosActuatorZIP"});
    stageSignature("signer", "biosActuatorZIP", bios);
    // SetUp pinned the signer, so the list has to be emptied here. The key that counts is then
    // signer.pub, which stageSignature put beside the signature.
    pinKeys({});
    setTasks({{"BIOS", 1}});
    const auto r = configure({"options=BIOS"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log();
    EXPECT_TRUE(ran("bios"));
    EXPECT_TRUE(logged("No signing keys are pinned; the file biosActuatorZIP is verified with the keys staged in " +
                       root.at("/opt/kavri/signature_files")))
        << log();
    const std::vector<std::pair<std::string, std::string>> done = {{"Activated", "Success"}};
    EXPECT_EQ(results(kToolTasks), done);
}

TEST_F(Configure, RefusedProgramsAreNotRun) {
    struct Case {
        const char *name;
        // Runs inside the loop, after the folders are cleared and the signer is pinned again, so a
        // case states just what differs from that start.
        std::function<void()> prepare;
        const char *messageId;
        const char *logged;
        std::string programName = "Configure/tmp/biosActuatorZIP";
    };
    const std::string bios = program("bios", 0);
    const std::vector<Case> cases = {
        {"bad signature",
         [&]() {
             storeProgram(bios, {"biosActuatorZIP"});
             // A valid signature by the pinned key, but of a text with one more line than the
             // stored program.
             stageSignature("signer", "biosActuatorZIP", bios + "# changed\n");
         },
         "SignatureValidationFailed", "The GPG verification of the file biosActuatorZIP failed"},
        {"key not pinned",
         [&]() {
             storeProgram(bios, {"biosActuatorZIP"});
             makeKey("intruder");
             // The first call leaves the pinned signer's public key in the folder, the second
             // replaces the signature with a valid one by the other key. Both keys can be imported
             // and the signature matches the program, so the missing pin is the sole ground for
             // refusal.
             stageSignature("signer", "biosActuatorZIP", "other\n");
             stageSignature("intruder", "biosActuatorZIP", bios);
         },
         "SignatureValidationFailed", "The file biosActuatorZIP is signed by a key that is not trusted"},
        {"nothing pinned, bad signature",
         [&]() {
             storeProgram(bios, {"biosActuatorZIP"});
             stageSignature("signer", "biosActuatorZIP", bios + "# changed\n");
             // Falling back to the staged keys does not waive the check: the signature still has
             // to fit the program.
             pinKeys({});
         },
         "SignatureValidationFailed", "The GPG verification of the file biosActuatorZIP failed"},
        {"no public key staged",
         [&]() {
             storeProgram(bios, {"biosActuatorZIP"});
             // The signer stays pinned, but a pin is a fingerprint and not a key, so gpg has
             // nothing to verify with once signer.pub is gone.
             stageSignature("signer", "biosActuatorZIP", bios);
             ::unlink(root.at("/opt/kavri/signature_files/signer.pub").c_str());
         },
         "SignatureValidationFailed", "Unable to import any public key files or unable to read the location"},
        {"missing BLOB", [&]() { stageSignature("signer", "biosActuatorZIP", bios); }, "ScriptReadFromBlobFailed",
         "Copy from Blob failed. No matching file found in staging path", "Configure/unused/biosActuatorZIP"},
    };
    // The BLOB store is not emptied between cases, so the program of the earlier ones is still
    // under "tmp". That is why the missing BLOB case names another namespace.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, intruder.pub from the second case would still be there when the fourth
        // wants a folder with no public key.
        testsupport::removeTree(root.at("/opt/kavri/signature_files"));
        testsupport::removeTree(root.at("/work/stagingdirectory"));
        // Must come before prepare(), because one case empties the list and would otherwise affect
        // the next.
        pinKeys({signer});
        c.prepare();
        setTasks({{"BIOS", 1, "Pending", c.programName}});
        // Lower case here and capitals in the task's type: the kinds are matched without regard to
        // case.
        const auto r = configure({"options=bios"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, std::string(c.messageId) + "\n");
        EXPECT_FALSE(ran("bios"));
        const std::vector<std::pair<std::string, std::string>> failed = {{"Failed", c.messageId}};
        EXPECT_EQ(results(kToolTasks), failed);
        EXPECT_EQ(results(kApplianceTasks), failed);
        EXPECT_TRUE(logged(c.logged)) << log();
    }
}

TEST_F(Configure, TasksRunByOrderAndRequestedKind) {
    storeProgram(program("bios", 0), {"biosActuatorZIP"});
    // Exit code 16 counts as success for a storage program, while
    // FailingProgramStopsTheRunWithItsExitCodeName expects the same code to fail a BIOS task.
    storeProgram(program("storage", 16), {"localStorageActuatorZIP"});
    stageSignature("signer", "biosActuatorZIP", program("bios", 0));
    // Just the signature is written, as the line before has already staged the signer's public
    // key. program() gives the same text for the same arguments, so signing a fresh copy is
    // enough.
    root.writeFile("/opt/kavri/signature_files/localStorageActuatorZIP.sig", sign("signer", program("storage", 16)));
    const Task bios{"BIOS", 2};
    const Task storage{"Storage", 1, "Pending", "Configure/tmp/localStorageActuatorZIP"};
    setTasks({bios, storage});
    // The option says LocalStorage while the task's type is Storage; the two names stand for the
    // same kind.
    auto r = configure({"options=LocalStorage"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log();
    EXPECT_TRUE(ran("storage"));
    EXPECT_FALSE(ran("bios"));
    // Results come in page order, not run order: the BIOS task is listed first and still waits,
    // although its Order is 2.
    EXPECT_EQ(results(kToolTasks),
              (std::vector<std::pair<std::string, std::string>>{{"Pending", ""}, {"Activated", "Success"}}));

    // Both kinds: the storage task is done and skipped, the BIOS task runs.
    r = configure({"options=bios,LOCALSTORAGE"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "No configuration requested for Storage; skipping configuration for Storage\n");
    EXPECT_TRUE(ran("bios"));
    EXPECT_EQ(results(kToolTasks),
              (std::vector<std::pair<std::string, std::string>>{{"Activated", "Success"}, {"Activated", "Success"}}));
}

TEST_F(Configure, FailingProgramStopsTheRunWithItsExitCodeName) {
    struct Case {
        const char *type;
        int exitCode;
        const char *messageId;
    };
    const std::vector<Case> cases = {
        {"BIOS", 3, "BiosSettingFailApplySettings"},
        {"BIOS", 16, "IncorrectExitCodeForConfigure"},
        {"STORAGE", 12, "IncorrectExitCodeForConfigure"},
        {"STORAGE", 171, "LssOrmetMismatchGuid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.exitCode));
        // The cases share the tag "first", so a marker left by the previous case would make ran()
        // true without a run.
        testsupport::removeTree(root.at("/work/stagingdirectory"));
        const bool bios = std::string(c.type) == "BIOS";
        const std::string name = bios ? "biosActuatorZIP" : "localStorageActuatorZIP";
        const std::string text = program("first", c.exitCode);
        storeProgram(text, {name});
        stageSignature("signer", name, text);
        // The task after the failing one is never reached.
        setTasks({{c.type, 1, "Pending", "Configure/tmp/" + name},
                  {bios ? "STORAGE" : "BIOS", 2, "Pending", "Configure/tmp/unused"}});
        // Both kinds are asked for, so the second task can stay Pending only because the run
        // stopped, not because its kind was left out.
        const auto r = configure({"options=BIOS,LOCALSTORAGE"});
        // The command ends with 1 whatever the program returned; the program's own code, such as
        // 171, shows in the log and as the message name.
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(ran("first"));
        EXPECT_EQ(results(kToolTasks),
                  (std::vector<std::pair<std::string, std::string>>{{"Failed", c.messageId}, {"Pending", ""}}));
        EXPECT_TRUE(logged("The exitCode for the configure process is " + std::to_string(c.exitCode)));
    }
}

TEST_F(Configure, SameOrderRunsTheLaterTaskAndStageWinsOverKinds) {
    storeProgram(program("bios", 0), {"biosActuatorZIP"});
    stageSignature("signer", "biosActuatorZIP", program("bios", 0));
    // Both have Order 1. The first names a program that is not in the store, so running it would
    // leave it Failed instead of Pending.
    setTasks({{"BIOS", 1, "Pending", "Configure/tmp/earlier"}, {"BIOS", 1}});
    auto r = configure({"options=BIOS"});
    EXPECT_EQ(r.exitCode, 0) << r.out << log();
    EXPECT_EQ(results(kToolTasks),
              (std::vector<std::pair<std::string, std::string>>{{"Pending", ""}, {"Activated", "Success"}}));

    // "stage" makes a staging run, whatever kinds are asked for: no task
    // runs, and without a floppy image the staging fails.
    setTasks({{"BIOS", 1}});
    r = configure({"stage", "options=BIOS"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(results(kToolTasks), (std::vector<std::pair<std::string, std::string>>{{"Pending", ""}}));
    EXPECT_TRUE(logged("Staging for configuration operation failed. The discovered floppy path is incorrect"));
}

TEST_F(Configure, RefusedOutsideTheOfflineEnvironmentAndWithoutTasks) {
    setTasks({{"BIOS", 1}});
    auto r = configure({"options=BIOS"}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Configure Command, Mode is recognised as Online. Will not continue\n") << r.err;
    // The refusal comes before the tasks are touched, so a later offline run still finds this one
    // waiting.
    EXPECT_EQ(results(kToolTasks), (std::vector<std::pair<std::string, std::string>>{{"Pending", ""}}));

    setTasks({});
    r = configure({"options=BIOS"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

class ConfigureStaging : public Configure {
protected:
    // The floppy image the task settings name, served by the stand-in.
    void serveFloppy() {
        const std::string tree = root.at("/images/floppy");
        // Signs exactly program("bios", 0). A test that runs a program after staging has to store
        // that same text.
        root.writeFile("/images/floppy/biosActuatorZIP.sig", sign("signer", program("bios", 0)));
        root.writeFile("/images/floppy/signer.pub", publicKey("signer"));
        const std::string image = root.at("/images/signatures.IMG");
        // The -R option keeps the long mixed-case file names, which the program looks for after
        // the mount. The ASSERT leaves this helper alone; the calling test goes on and fails at
        // its later checks.
        ASSERT_EQ(sh("xorriso -as mkisofs -quiet -R -o '" + image + "' '" + tree + "' >/dev/null 2>&1"), 0);
        sim->command(std::string("redfish.svc.vmimage ") + kFloppyUrl + " " + image);
        // The host mounts the virtual floppy by itself.
        root.writeFile("/.hostbin/mnt/auto", "sdb\t" + root.at("/media/usb0") + "\tvfat\n");
    }
    // at(0) throws on an empty reply, so a missing answer fails the test instead of reading past
    // the end.
    std::string floppy() { return sim->command("redfish.svc.media 1").at(0); }
};

TEST_F(ConfigureStaging, AttachesTheImageCopiesItsFilesAndDetachesIt) {
    serveFloppy();
    // Staging has to replace the folder's contents, not add to them: with nothing pinned, the keys
    // found there decide what may run, so leftovers would count.
    root.writeFile("/opt/kavri/signature_files/old.sig", "stale");
    setTasks({{"BIOS", 1}});
    const auto r = configure({"stage"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log();
    EXPECT_TRUE(root.exists("/opt/kavri/signature_files/biosActuatorZIP.sig"));
    EXPECT_TRUE(root.exists("/opt/kavri/signature_files/signer.pub"));
    EXPECT_FALSE(root.exists("/opt/kavri/signature_files/old.sig"));
    EXPECT_EQ(floppy(), "0 ");
    EXPECT_TRUE(logged("Successfully mounted the floppy drive."));
    EXPECT_TRUE(logged("Floppy dismounted successfully"));
    // Staging leaves the task state alone; a task marked as done here would be skipped by the
    // configure run below.
    EXPECT_EQ(results(kToolTasks), (std::vector<std::pair<std::string, std::string>>{{"Pending", ""}}));

    // The staged files verify the program of the next run.
    storeProgram(program("bios", 0), {"biosActuatorZIP"});
    // No stageSignature call precedes this, so the run succeeds only with the signature and key
    // copied intact from the floppy image.
    const auto run = configure({"options=BIOS"});
    EXPECT_EQ(run.exitCode, 0) << run.out << log();
    EXPECT_TRUE(ran("bios"));
}

TEST_F(ConfigureStaging, ImageAlreadyOnAUsbDeviceIsUsedAsItIs) {
    // Neither file is a real signature or key. Staging copies them unchecked; verification belongs
    // to the configure run.
    root.writeFile("/media/usb1/biosActuatorZIP.sig", "signature");
    root.writeFile("/media/usb1/signer.pub", "key");
    root.writeFile("/.hostbin/mnt/table", "/dev/sdc on " + root.at("/media/usb1") + " type vfat (rw)\tx\t-\n");
    setTasks({{"BIOS", 1}});
    const auto r = configure({"stage"});
    EXPECT_EQ(r.exitCode, 0) << r.out << log();
    EXPECT_EQ(root.readFile("/opt/kavri/signature_files/biosActuatorZIP.sig"), "signature");
    // Nothing was sent to the controller's virtual media, so the files came from the mounted
    // device. The next check shows that they were copied, not moved.
    EXPECT_TRUE(sim->command("redfish.svc.stored /redfish/v1/Managers/1/VirtualMedia/1/").empty());
    EXPECT_TRUE(root.exists("/media/usb1/signer.pub"));
}

TEST_F(ConfigureStaging, UnusableImageUrlsFail) {
    // A usable image is served on purpose, so that the failures below come from the URL and not
    // from a missing image.
    serveFloppy();
    for (const char *url :
         {"", "ftp://images.example.invalid/signatures.img", "https://images.example.invalid/signatures.iso"}) {
        SCOPED_TRACE(url);
        // Built by hand because setTasks puts kFloppyUrl into its tasks. The list tries an empty
        // URL, a wrong scheme with a good ending, and a good scheme with a wrong ending, so each
        // check is met by itself.
        QJsonObject baseline{{"Type", "BIOS"}, {"Order", 1}, {"ProgramName", "a/b"}, {"SourceUri", url}};
        QJsonObject results{{"TaskState", "Pending"}, {"MessageID", ""}};
        const QJsonArray list{
            QJsonObject{{"Properties", QJsonObject{{"BaselineSettings", baseline}, {"TaskResults", results}}}}};
        sim->command(std::string("redfish.svc.page ") + kToolTasks + " " +
                     QJsonDocument(QJsonObject{{"TaskSettings", list}}).toJson(QJsonDocument::Compact).toStdString());
        const auto r = configure({"stage"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(logged("Staging for configuration operation failed. The discovered floppy path is incorrect"));
        EXPECT_TRUE(sim->command("redfish.svc.stored /redfish/v1/Managers/1/VirtualMedia/1/").empty());
    }
    // Looked for once after the loop, so it shows that one of the three runs logged it, not which.
    EXPECT_TRUE(logged("Floppy URI not found in TaskSettings."));
}

TEST_F(Configure, LinkedConfigureFolderIsRefused) {
    // The working folder's staging entry points elsewhere: nothing is
    // fetched into that place, nothing is run.
    root.mkdirs("/elsewhere");
    ::symlink(root.at("/elsewhere").c_str(), root.at("/work/stagingdirectory").c_str());
    // Program and signature are both good, which leaves the link as the reason for the refusal.
    storeProgram(program("bios", 0), {"biosActuatorZIP"});
    stageSignature("signer", "biosActuatorZIP", program("bios", 0));
    setTasks({{"BIOS", 1}});
    const auto r = configure({"options=BIOS"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ScriptReadFromBlobFailed\n");
    EXPECT_FALSE(root.exists("/elsewhere/configure"));
    EXPECT_EQ(results(kToolTasks),
              (std::vector<std::pair<std::string, std::string>>{{"Failed", "ScriptReadFromBlobFailed"}}));
}

// Beside the running service, which holds none of the controller's four
// channel nodes between its polls, the programs come from the BLOB store
// over a channel of the command's own, run after run.
TEST_F(Configure, RunsBesideTheRunningServiceEveryTime) {
    const std::string bios = program("bios", 0);
    storeProgram(bios, {"biosActuatorZIP"});
    stageSignature("signer", "biosActuatorZIP", bios);
    // No cycle of the service's own while the commands run.
    testsupport::RunOptions o;
    o.env["KAVRI_TEST_TIME_SCALE"] = "50";
    // 1440 minutes are a whole day, so no second poll falls into the test. It is set before the
    // service starts, so that the service begins with this value.
    const auto set = testsupport::runKavri(kavri, {"-set", "pollingintervalinminutes=1440"}, o);
    ASSERT_EQ(set.exitCode, 0) << set.out << log();
    testsupport::KavriService service(root, kavri, {{"KAVRI_TEST_TIME_SCALE", "50"}});
    ASSERT_TRUE(service.waitForFirstPoll()) << testsupport::kavriLogs(root, "kavriservice");
    // The first poll may still hold a node when it is reported, so the test waits up to 20 seconds
    // for the simulator to answer with the single line "open" before it starts a command.
    EXPECT_TRUE(testsupport::waitFor([&] { return sim->command("state") == std::vector<std::string>{"open"}; }, 20000))
        << "nodes the idle service holds: " << sim->command("state").front();
    const std::vector<std::pair<std::string, std::string>> done = {{"Activated", "Success"}};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // Removes the marker of the previous round, so that ran() speaks for this one. The
        // setTasks call after it is needed as well, since a task already Activated would be
        // skipped.
        testsupport::removeTree(root.at("/work/stagingdirectory"));
        setTasks({{"BIOS", 1}});
        const auto r = configure({"options=BIOS"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log();
        EXPECT_TRUE(ran("bios"));
        EXPECT_EQ(results(kToolTasks), done);
    }
    EXPECT_EQ(service.stop(), 0);
}
