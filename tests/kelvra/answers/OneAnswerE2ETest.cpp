// With JSON output the built program answers with one JSON document whose
// status agrees with its exit code, and every other text goes to standard
// error: download progress, the IT controller's VPD lines, the controller
// checks of discovery; a busy controller inside a write command and a
// library that will not start or stop. Plain text keeps those lines inside
// the envelope.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "E2EHelpers.h"

namespace answers {
namespace {

using testsupport::RunResult;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<std::string> json(std::vector<std::string> args) {
    args.push_back("J");
    return args;
}

// One well-formed answer, its status agreeing with the exit code.
void expectOneAnswer(const RunResult &r, bool isJson, const std::string &what) {
    EXPECT_EQ(checkAnswers({{what, isJson, r}})[0], "") << what << "\n" << r.out << "\n--- err\n" << r.err;
}

// With J the lines are on standard error and the answer is one document; in
// plain text they are inside the envelope.
void expectLinesOutsideJson(FamilyRoot &root, const std::vector<std::string> &args, const std::string &faults,
                            const std::vector<std::string> &lines) {
    RunResult j = root.run(json(args), faults);
    expectOneAnswer(j, true, args[0] + " " + args[1] + " J");
    RunResult text = root.run(args, faults);
    expectOneAnswer(text, false, args[0] + " " + args[1]);
    for (const std::string &line : lines) {
        EXPECT_TRUE(has(j.err, line)) << line << "\n" << j.err;
        EXPECT_FALSE(has(j.out, line)) << line << "\n" << j.out;
        EXPECT_TRUE(has(text.out, line)) << line << "\n" << text.out;
        EXPECT_FALSE(has(text.err, line)) << line << "\n" << text.err;
    }
}

const char *const kCtrlInfo = "opcode=0x01010000";
const char *const kFlashOpenBusyOnce = R"([{"opcode": 17760512, "status": 15, "times": 1}])";

TEST(OneAnswer, DownloadProgressIsNoPartOfTheAnswer) {
    FamilyRoot root(kRaid);
    expectLinesOutsideJson(root, {"/c0", "download", "file=fw.rom"}, "[]",
                           {"5 %  Download Completed", "Download Completed.", "Flashing image to adapter...\n"});
    expectLinesOutsideJson(root, {"/c0", "download", "file=fw.rom"}, kFlashOpenBusyOnce,
                           {"Controller FLASH Open Failed. Retrying...\n"});
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"/c0/e252/s3", "download", "src=pd.bin"}, {"/c0/e252/s3", "download", "src=pd.bin", "mode=7"}})
        expectLinesOutsideJson(root, args, "[]", {"Starting microcode update .....please wait...\n"});
}

TEST(OneAnswer, VpdLinesOfAnItControllerAreNoPartOfTheAnswer) {
    FamilyRoot root(kIt);
    ASSERT_EQ(root.run({"/c0", "set", "updatevpd", "file=vpd.txt"}).exitCode, 0);
    RunResult shown = root.run(json({"/c0", "show", "vpd"}), "[]", false);
    expectOneAnswer(shown, true, "show vpd J");
    EXPECT_TRUE(has(shown.err, " Product Name   : ABCD ")) << shown.err;
    EXPECT_FALSE(has(shown.out, "Product Name")) << shown.out;

    // Manufacturing page 1 cannot be read.
    expectLinesOutsideJson(root, {"/c0", "show", "vpd"}, R"([{"pageType": 9, "pageNumber": 1, "iocStatus": 4}])",
                           {"GetConfigPageInfo: ProcessLibCommandCall failed; rval = 0x"});

    // A file whose value is shorter than its length says, and a folder.
    root.root().mkdirs("/work");
    const std::string path = root.root().writeFile(
        "/work/short.txt", "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH=0x0004\nLR_ID_STRING = \"ABCD\"\n"
                           "LR_VPD_TAG = 0x90\nLR_VPD_LENGTH = 0x000C\nVPD_KEYWORD = PN\nVPD_LENGTH = 0x05\n"
                           "VPD_DATA = 1234\nSR_END_TAG\n");
    RunResult bad = root.run(json({"/c0", "set", "updatevpd", "file=" + path}), "[]", false);
    expectOneAnswer(bad, true, "set updatevpd J, short value");
    for (const char *line : {"Mismatch in length for VPD Value 1234", "Failed to parse VPD_KEYWORD"}) {
        EXPECT_TRUE(has(bad.err, line)) << bad.err;
        EXPECT_FALSE(has(bad.out, line)) << bad.out;
    }
    expectLinesOutsideJson(root, {"/c0", "set", "updatevpd", "file=" + root.root().at("/work")}, "[]",
                           {"File does not exists or not a regular file"});
}

// Every controller-information read a write command sends, answered busy in
// turn: one document. The command reads it once, at its busy check, and
// keeps it until its first write.
TEST(OneAnswer, BusyControllerInsideAWriteCommandGivesOneDocument) {
    FamilyRoot root(kRaid);
    const std::vector<std::vector<std::string>> commands = {{"/c0", "add", "vd", "r1", "drives=252:5-6"},
                                                            {"/c0/v0", "set", "wrcache=wt"},
                                                            {"/c0/fall", "import"},
                                                            {"/c0", "set", "rebuildrate=30"}};
    for (const std::vector<std::string> &args : commands) {
        root.run(json(args));
        std::vector<Request> reqs = root.requests();
        size_t faulted = 0;
        for (size_t k = 0; k < reqs.size(); ++k) {
            if (!has(reqs[k].kind, kCtrlInfo))
                continue;
            ++faulted;
            RunResult r = root.run(json(args), "[{\"at\": " + std::to_string(k) + ", \"busy\": true}]");
            expectOneAnswer(r, true, args[0] + " " + args[1] + " busy at " + std::to_string(k));
        }
        EXPECT_GT(faulted, 0u) << args[0] << " " << args[1];
    }
}

// The configuration record spoilt (all 0xFF, or cut) at one read, or at
// every read from one on, while a show walks the drives it listed before:
// one document, no sanitizer report.
TEST(OneAnswer, SpoiltConfigurationRecordInsideAShowGivesOneDocument) {
    FamilyRoot root(kRaid);
    const std::vector<std::vector<std::string>> commands = {
        {"/c0", "show", "all"}, {"/c0", "show"}, {"/c0/eall/sall", "show", "all"}, {"/c0/vall", "show", "all"}};
    for (const std::vector<std::string> &args : commands) {
        std::string line;
        for (const std::string &a : args)
            line += a + " ";
        root.run(json(args));
        size_t reads = 0;
        for (const Request &r : root.requests())
            reads += has(r.kind, "opcode=0x04010000") ? 1 : 0;
        EXPECT_GT(reads, 0u) << line;
        for (const char *how : {"\"garbage\": true", "\"short\": 4"})
            for (size_t k = 0; k < reads; ++k)
                for (const char *times : {", \"times\": 1", ""}) {
                    const std::string rule = std::string("[{\"opcode\": 67174400, ") + how +
                                             ", \"skip\": " + std::to_string(k) + times + "}]";
                    expectOneAnswer(root.run(json(args), rule), true, line + rule);
                }
    }
}

TEST(OneAnswer, ControllerChecksOfDiscoveryAreNoPartOfTheAnswer) {
    FamilyRoot root(kRaid);
    // Controller information all 0xFF.
    expectLinesOutsideJson(root, {"/c0", "show"}, R"([{"opcode": 16842752, "garbage": true}])",
                           {"Adapter #0: Please Update Application.\n",
                            "Firmware Forward Compatibility Version:", "Application Forward Compatibility Version:"});

    // More controllers than the RAID manager keeps.
    testsupport::TempRoot many;
    std::string scenario = R"({"controllers": [)";
    for (int id = 1; id <= 70; ++id)
        scenario += (id > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(id) + "}";
    fe::stageRaidLibrary(many, scenario + "]}");
    fe::Run j = fe::kelvra(many, {"/call", "show", "J"});
    expectOneAnswer(j.r, true, "/call show J over 70 controllers");
    EXPECT_TRUE(has(j.r.err, "Failed to get RM instance")) << j.r.err;
    EXPECT_FALSE(has(j.r.out, "Failed to get RM instance")) << j.r.out;
    fe::Run text = fe::kelvra(many, {"/call", "show"});
    expectOneAnswer(text.r, false, "/call show over 70 controllers");
    EXPECT_TRUE(has(text.r.out, "Failed to get RM instance")) << text.r.out;
}

// The library will not start: the answer fails with the command; that it
// will not stop either stays on standard error.
TEST(OneAnswer, LibraryStartFailureFailsTheAnswer) {
    FamilyRoot root(kRaid);
    RunResult r = root.run({"show", "J"}, R"([{"cmdType": 0, "cmd": 0, "status": 32769}])");
    expectOneAnswer(r, true, "show J, the library will not start");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(has(r.out, "&quot;Status&quot; : &quot;Success&quot;")) << r.out;
    EXPECT_EQ(r.err, "Failed to Exit From Parvel TZ Library.\n");
}

// The values of every "Status" and the last "Description" of an answer, in
// plain text or JSON.
struct Said {
    std::vector<std::string> statuses;
    std::string description;
};

Said saidIn(const std::string &out, bool isJson) {
    const std::string text = fe::unescape(out);
    const std::string status = isJson ? "\"Status\" : \"" : "Status = ";
    const std::string description = isJson ? "\"Description\" : \"" : "Description = ";
    const std::string end = isJson ? "\"" : "\n";
    Said said;
    for (size_t at = text.find(status); at != std::string::npos; at = text.find(status, at + 1)) {
        if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\t')
            continue;
        const size_t from = at + status.size();
        said.statuses.push_back(text.substr(from, text.find(end, from) - from));
    }
    const size_t at = text.rfind(description);
    if (at != std::string::npos) {
        const size_t from = at + description.size();
        said.description = text.substr(from, text.find(end, from) - from);
    }
    return said;
}

// The RAID library will not stop: after every controller's answer, an entry
// of its own fails the answer with the exit's status and names the step; the
// controllers' answers, of whichever library, stay as they were. In plain
// text alike.
TEST(OneAnswer, LibraryStopFailureIsAnEntryOfItsOwn) {
    const struct {
        Family family;
        std::vector<std::string> args;
        const char *description; // of the controller's answer
    } cases[] = {
        {kRaid, {"/c0", "add", "vd", "r1", "drives=252:5-6"}, "Add VD Succeeded."},
        {kIt, {"/c0", "show"}, "None"},
        {kIr, {"/c0/eall/sall", "show"}, "Show Drive Information Succeeded."},
        {kIr, {"/call/eall/sall", "show"}, "Show Drive Information Succeeded."},
    };
    for (const auto &c : cases) {
        FamilyRoot root(c.family);
        for (bool isJson : {false, true}) {
            std::string what = familyName(c.family);
            for (const std::string &a : c.args)
                what += " " + a;
            what += isJson ? " J" : "";
            SCOPED_TRACE(what);
            const char *const exitFails = R"([{"cmdType": 0, "cmd": 9, "status": 32769}])";
            RunResult r;
            if (c.family == kRaid) {
                r = root.run(isJson ? json(c.args) : c.args, exitFails);
            } else {
                // The RAID library of the IT and IR roots lists no controller.
                root.run({"show", "ctrlcount"});
                root.root().writeFile("/parvelsim/scenario.json",
                                      std::string(R"({"controllers": [], "faults": )") + exitFails + "}");
                r = root.run(isJson ? json(c.args) : c.args, "[]", false);
            }
            expectOneAnswer(r, isJson, what);
            EXPECT_EQ(r.exitCode, 255) << r.out;
            EXPECT_EQ(r.err, "");
            const Said said = saidIn(r.out, isJson);
            EXPECT_EQ(said.statuses, (std::vector<std::string>{"Success", "Failure"})) << r.out;
            EXPECT_EQ(said.description, "Failed to Exit From Parvel TZ Library.") << r.out;
            const std::string text = fe::unescape(r.out);
            EXPECT_TRUE(has(text, isJson ? "\"Description\" : \"" + std::string(c.description) + "\""
                                         : "Description = " + std::string(c.description) + "\n"))
                << r.out;
            EXPECT_TRUE(has(text, isJson ? "\"ErrCd\" : 32769," : "ErrCd = 32769\n")) << r.out;
        }
    }
}

// A failure told by the library or the file system is told alike in plain
// text and JSON: Status Failure with the same Description, never Success,
// and an exit code that is not 0.
TEST(OneAnswer, PlainTextAndJsonTellAFailureAlike) {
    const char *const exitFails = R"([{"cmdType": 0, "cmd": 9, "status": 32794}])";
    const char *const initFails = R"([{"cmdType": 0, "cmd": 0, "status": 32794}])";
    const char *const noConfiguration = R"([{"opcode": 67174400, "short": 0}])";
    const char *const pciFails = R"([{"cmdType": 1, "cmd": 11, "status": 33280}])";
    struct Case {
        Family family;
        std::vector<std::string> args; // "@" is the test root's /work (a FIFO "pipe" and a link to it inside)
        const char *faults;
        std::string description;
        int exitCode;
    } cases[] = {
        {kRaid,
         {"show"},
         initFails,
         "The controller numbers from 0 on are unknown: the start of the RAID library failed with status 0x801A",
         255},
        {kRaid, {"/c0/vall", "show"}, noConfiguration, "Incomplete configuration data received", 255},
        {kRaid, {"/c0/vall", "del", "force"}, noConfiguration, "Incomplete configuration data received", 255},
        {kRaid, {"/c0", "show", "pci"}, pciFails, "None", 255},
        {kIt, {"/c0", "get", "bios", "file=@/pipe"}, "[]", "Unable to create temporary file '@/pipe'", 1},
        {kIt, {"/c0", "get", "bios", "file=@/link"}, "[]", "Unable to create temporary file '@/link'", 1},
        {kIt, {"/c0", "get", "bios", "file=@"}, "[]", "Unable to create temporary file '@'", 1},
        {kIr, {"/c0", "get", "bios", "file=@/none/up.bin"}, "[]", "Unable to create temporary file '@/none/up.bin'", 1},
    };
    for (Case &c : cases) {
        FamilyRoot root(c.family);
        const testsupport::TempRoot &dir = root.root();
        dir.mkdirs("/work");
        ::mkfifo(dir.at("/work/pipe").c_str(), 0600);
        ::symlink(dir.at("/work/pipe").c_str(), dir.at("/work/link").c_str());
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a.find('@') != std::string::npos)
                a.replace(a.find('@'), 1, dir.at("/work"));
            args.push_back(a);
        }
        std::string description = c.description;
        if (description.find('@') != std::string::npos)
            description.replace(description.find('@'), 1, dir.at("/work"));
        for (bool isJson : {false, true}) {
            std::string what = familyName(c.family);
            for (const std::string &a : args)
                what += " " + a;
            what += isJson ? " J" : "";
            SCOPED_TRACE(what);
            RunResult r = root.run(isJson ? json(args) : args, c.faults, c.family == kRaid);
            expectOneAnswer(r, isJson, what);
            const Said said = saidIn(r.out, isJson);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
            ASSERT_FALSE(said.statuses.empty()) << r.out;
            EXPECT_EQ(said.statuses[0], "Failure") << r.out;
            for (const std::string &status : said.statuses)
                EXPECT_NE(status, "Success") << r.out;
            EXPECT_EQ(said.description, description) << r.out;
        }
    }
    // The plain-text answer written to a log file says the same.
    FamilyRoot root(kRaid);
    root.root().mkdirs("/work");
    const std::string file = root.root().at("/work/answer.txt");
    RunResult r = root.run({"/c0", "add", "vd", "r5", "drives=252:5-7", "logfile=" + file}, exitFails);
    EXPECT_EQ(r.exitCode, 255);
    const std::string text = root.root().readFile("/work/answer.txt");
    const Said said = saidIn(text, false);
    EXPECT_EQ(said.statuses, (std::vector<std::string>{"Success", "Failure"})) << text;
    EXPECT_EQ(said.description, "Failed to Exit From Parvel TZ Library.") << text;
}

// A read the answer rests on fails, once or on every try: the command fails,
// or the object's row does and with it the command; a Success lists every row
// of the clean answer. RAID: the enclosure list (0x09010000) and the drive
// information (0x02020000, one drive's or every drive's; an unconfigured
// drive whose information fails is left out of the lists, the other drives
// answering); IT and IR: SAS
// Device Page 0 (0x12), the enclosure page (0x15, whose device is then left
// out on IT) and IOC FACTS (0x03): on
// IT, facts discovery could not read are read when asked, and the answers
// are the clean ones; on IR their failure at discovery fails every answer of
// the controller.
TEST(OneAnswer, FailedReadIsNeverAnsweredAsNothingThere) {
    const std::string enclList = R"("opcode": 151060480)", driveInfo = R"("opcode": 33685504)";
    const std::string devicePage = R"("pageType": 18)", enclPage = R"("pageType": 21)", facts = R"("function": 3)";
    const std::string status3 = R"("status": 3)", busy = R"("busy": true)", library = R"("status": 32769)";
    const std::string ioc4 = R"("iocStatus": 4)", ioc2 = R"("iocStatus": 2)";
    // A status whose low byte is 0.
    const std::string ioc256 = R"("iocStatus": 256)";
    const std::string deviceRead = "cb=0x1b fn=0x04 action=1 page=0x12.0";
    const std::string encl = "Failed to get Enclosure Information", itDrives = "Failed to get drive information",
                      itEncl = "Failed to get enclosure information";
    struct Case {
        Family family;
        std::vector<std::string> args;
        std::string request, fault;
        bool once;
        bool fails; // else Success with every row of the clean answer
        std::string description = "";
        int exitCode = -1; // of a failure, when it is the failed read's status
        // When set, the fault acts only on the last request of this kind in
        // the clean run (the request match is then not used).
        std::string lastOf = "";
        // A Success may leave out the drive whose information failed.
        bool leftOut = false;
    } cases[] = {
        {kRaid, {"/c0/eall", "show", "all"}, enclList, status3, true, true, encl},
        {kRaid, {"/c0/eall", "show", "all"}, enclList, busy, false, true},
        {kRaid, {"/c0/eall", "show"}, enclList, library, false, true, encl},
        {kRaid, {"/c0/e252/s0", "show", "all"}, enclList, status3, true, true, encl},
        {kRaid, {"/c0/e252/s0", "show", "all"}, driveInfo, status3, false, true},
        {kRaid, {"/c0/eall/sall", "show", "all"}, enclList, busy, true, true},
        {kRaid, {"/c0/eall/sall", "show", "all"}, driveInfo, status3, false, true},
        // An unconfigured drive whose information cannot be read is taken
        // from the drive list's entry and fails its own row; the others
        // answer.
        {kRaid, {"/c0/eall/sall", "show"}, driveInfo + R"(, "skip": 5)", status3, true, true},
        {kRaid, {"/c0/eall/sall", "show"}, driveInfo + R"(, "skip": 5)", busy, true, true},
        {kRaid, {"/c0", "show"}, enclList, status3, true, true},
        {kRaid, {"/c0", "show"}, enclList, status3, false, true, "", 3},
        {kRaid, {"/c0", "show"}, driveInfo + R"(, "skip": 3)", status3, true, false, "", -1, "", true},
        {kRaid, {"/c0", "show", "all"}, enclList, status3, true, true},
        {kRaid, {"/c0", "show", "all"}, enclList, busy, false, true},
        {kRaid, {"/c0", "show", "all"}, enclList, status3, false, true, "", 3},
        {kIt, {"/c0/eall/sall", "show", "all"}, devicePage, ioc4, false, true, itDrives},
        {kIt, {"/c0/eall/sall", "show", "all"}, devicePage, ioc2, true, false},
        {kIt, {"/c0/e2/s0", "show", "all"}, devicePage, ioc4, false, true},
        {kIt, {"/c0/e2/s0", "show", "all"}, enclPage, ioc4, false, true},
        // The drive's own device page read, failing with a status whose low byte is 0.
        {kIt, {"/c0/e2/s0", "show"}, devicePage, ioc256, false, true, "", 255, deviceRead},
        {kIt, {"/c0/e2/s0", "start", "locate"}, devicePage, ioc256, false, true, "", 255, deviceRead},
        {kIt, {"/c0/eall", "show", "all"}, enclPage, ioc4, true, false},
        // Every device's enclosure page unread: each device is left out, and
        // the controller has no enclosure to show.
        {kIt, {"/c0/eall", "show", "all"}, enclPage, ioc4, false, true},
        {kIt, {"/c0", "show", "all"}, facts, ioc4, true, false},
        {kIt, {"/c0", "show", "all"}, facts, ioc2, true, false},
        {kIt, {"/c0/eall/sall", "show", "all"}, facts, ioc4, true, false},
        {kIr, {"/c0", "show", "all"}, facts, ioc4, true, true},
        {kIr, {"/c0/eall/sall", "show", "all"}, facts, ioc4, true, true},
        {kIr, {"/c0/eall/sall", "show", "all"}, devicePage, ioc4, false, true, itDrives},
        {kIr, {"/c0/e5/s2", "show", "all"}, devicePage, ioc4, true, false},
        // Every device left out with its enclosure page: no enclosure is shown.
        {kIr, {"/c0/eall", "show", "all"}, enclPage, ioc4, false, true},
        {kIr, {"/c0/e5/s2", "show", "all"}, enclPage, ioc4, false, true},
    };
    FamilyRoot roots[] = {FamilyRoot(kRaid), FamilyRoot(kIt), FamilyRoot(kIr)};
    auto rootOf = [&](Family f) -> FamilyRoot & { return roots[f == kRaid ? 0 : f == kIt ? 1 : 2]; };
    for (const Case &c : cases) {
        FamilyRoot &root = rootOf(c.family);
        std::string what = familyName(c.family);
        for (const std::string &a : c.args)
            what += " " + a;
        std::string rule = "[{" + c.request + ", " + c.fault + (c.once ? ", \"times\": 1" : "") + "}]";
        const std::string clean = root.run(json(c.args)).out;
        if (!c.lastOf.empty()) {
            const std::vector<Request> asked = root.requests();
            size_t at = asked.size();
            for (size_t k = 0; k < asked.size(); ++k)
                if (asked[k].kind == c.lastOf)
                    at = k;
            ASSERT_LT(at, asked.size()) << c.lastOf;
            rule = "[{\"at\": " + std::to_string(at) + ", " + c.fault + "}]";
        }
        what += " " + rule;
        SCOPED_TRACE(what);
        RunResult r = root.run(json(c.args), rule);
        EXPECT_EQ(checkAnswers({{what, true, r, clean, c.leftOut}})[0], "") << r.out << "\n--- err\n" << r.err;
        const Said said = saidIn(r.out, true);
        ASSERT_FALSE(said.statuses.empty()) << r.out;
        if (c.fails) {
            EXPECT_NE(r.exitCode, 0) << r.out;
            if (c.exitCode >= 0) {
                EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
            }
            EXPECT_EQ(said.statuses[0], "Failure") << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
        EXPECT_FALSE(has(r.out, "Certificate provision Mode")) << r.out;
        if (!c.description.empty()) {
            EXPECT_EQ(said.description, c.description) << r.out;
        }
    }
    // A controller that has no drive or enclosure says so, and succeeds.
    testsupport::TempRoot empty;
    fe::stageRaidLibrary(empty, R"({"controllers": [{"id": 1}]})");
    const std::pair<std::vector<std::string>, std::string> none[] = {
        {{"/c0/eall/sall", "show", "J"}, "No drive found!"},
        {{"/c0/e252/s0", "show", "all", "J"}, "No drive found!"},
        {{"/c0/eall", "show", "all", "J"}, "No Enclosure Found!"}};
    for (const auto &n : none) {
        fe::Run r = fe::kelvra(empty, n.first);
        EXPECT_EQ(r.r.exitCode, 0) << n.first[0] << "\n" << r.r.out;
        EXPECT_EQ(saidIn(r.r.out, true).description, n.second) << r.r.out;
    }
}

// Characters that start no token ('|', ']') are shown as the scanner meets
// them: with J outside the document, in plain text inside the envelope.
TEST(OneAnswer, StrayCharactersOfTheCommandAreNoPartOfTheAnswer) {
    FamilyRoot root(kRaid);
    struct Case {
        std::vector<std::string> args;
        const char *stray;
    } cases[] = {{{"/c0", "|show"}, "|"}, {{"/c0", "show", "]all"}, "]"}};
    for (const Case &c : cases) {
        const std::string what = c.args[0] + " " + c.args[1];
        RunResult j = root.run(json(c.args));
        expectOneAnswer(j, true, what + " J");
        EXPECT_TRUE(has(j.err, c.stray)) << j.err;
        RunResult text = root.run(c.args);
        expectOneAnswer(text, false, what);
        EXPECT_TRUE(has(text.out, std::string("<string>\n") + c.stray)) << text.out;
        EXPECT_EQ(text.err, "");
    }
    // Met before the J that asks for JSON output.
    RunResult j = root.run({"/c0", "show", "]J"});
    expectOneAnswer(j, true, "/c0 show ]J");
    EXPECT_TRUE(has(j.err, "]")) << j.err;
}

// An image file that cannot be made ends the program with status 1 at once,
// and the answer is still whole and says why.
TEST(OneAnswer, ImageFileThatCannotBeMadeEndsTheProgramWithAWholeAnswer) {
    for (Family family : {kIt, kIr}) {
        FamilyRoot root(family);
        const testsupport::TempRoot &dir = root.root();
        dir.mkdirs("/work");
        ASSERT_EQ(::mkfifo(dir.at("/work/pipe").c_str(), 0600), 0);
        dir.writeFile("/work/victim", "keep");
        ASSERT_EQ(::symlink(dir.at("/work/victim").c_str(), dir.at("/work/link").c_str()), 0);
        for (const std::string &name : {std::string("pipe"), dir.at("/work/link")}) {
            const std::vector<std::string> args = {"/c0", "get", "firmware", "file=" + name};
            const std::string what = familyName(family) + std::string(" get firmware file=") + name;
            const std::string line = "Unable to create temporary file '" + name + "'\n";
            RunResult j = root.run(json(args), "[]", false);
            expectOneAnswer(j, true, what + " J");
            EXPECT_EQ(j.exitCode, 1);
            EXPECT_TRUE(has(j.out, "Description&quot; : &quot;Unable to create temporary file")) << j.out;
            EXPECT_TRUE(has(j.err, line)) << j.err;
            RunResult text = root.run(args, "[]", false);
            expectOneAnswer(text, false, what);
            EXPECT_EQ(text.exitCode, 1);
            EXPECT_TRUE(has(text.out, "Description = Unable to create temporary file")) << text.out;
            EXPECT_TRUE(has(text.err, line)) << text.err;
        }
        EXPECT_EQ(dir.readFile("/work/victim"), "keep");
    }
}

} // namespace
} // namespace answers
