// Controller firmware download of the real program against the simulated
// firmware's flash receiver: what is sent for a valid image, the refusals
// that send nothing, the flash statuses and hostile image files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../encl/CliText.h"
#include "E2EHelpers.h"
#include "FwImageGen.h"
#include "FwRun.h"

namespace {

using clitext::body;
using fwgen::Part;
using testsupport::TempRoot;

// These bits go into two different words, kResetNow into ops2 and kForceFlash into ops3, so
// scenario() takes them as separate arguments. A controller whose ops2 is 0 refuses "resetnow"
// with "Online FW update not supported", and one whose ops3 is 0 refuses "force" with "FW force
// flash is not supported".
const unsigned long kResetNow = 1ul << 16, kForceFlash = 1ul << 15;

// Builds the simulated controller that the images are compared with: package 52.26.0-5179 unless
// told otherwise, and running application 5.260.02-3745. The patch entries are offset, width and
// value, so ops2 lands at offset 1956 and ops3 at 2024. `faults` is pasted in as JSON and has to
// be an array, "[]" for none.
std::string scenario(unsigned long ops2, unsigned long ops3, const std::string &package = "52.26.0-5179",
                     const std::string &faults = "[]") {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "packageVersion": ")" << package
      << R"(", "patch": [[176, 4, )" << fwgen::kFamily << "], [1956, 4, " << ops2 << "], [2024, 4, " << ops3
      << R"(]]}, "flash": {"running": [{"name": "APP", "version": "5.260.02-3745"}]}}], "faults": )" << faults << "}";
    return s.str();
}

// An image that passes both comparisons with the default scenario(): package 52.27.0-5200 is above
// 52.26.0-5179 and application 5.260.03-3800 above 5.260.02-3745. Tests spoil one property of it
// at a time, and rely on index 0 being the application and index 1 the BIOS part.
std::vector<Part> newerApp() {
    // The explicit length keeps the terminating NUL inside the environment text: 8 characters of
    // "PACKAGE=", 12 of the version and the NUL make 21. Built from the bare literal, the string
    // would stop before the NUL. A version of another length needs another count.
    Part app{"APP ", "5.260.03-3800", std::string("PACKAGE=52.27.0-5200\0", 21)};
    Part bios{"BIOS", "7.27.00.0", ""};
    bios.probe = 0x20;
    return {app, bios};
}

// Fixture that runs the program as a separate process on a private root directory and judges it by
// what it prints, by its exit code and by what the simulated firmware leaves under /parvelsim: the
// journal of commands and the flashed bytes. gtest builds a new object for each test, so neither
// the root nor keepOpen carries over between tests.
class CtrlDownload : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, scenario(kResetNow, kForceFlash)); }
    // Replaces the scenario that SetUp staged. It takes effect with the next run(), since the
    // program is started afresh there, so call it before run() and not after.
    void use(const std::string &s) { root.writeFile("/parvelsim/scenario.json", s); }
    std::string write(const std::string &name, const std::string &bytes) {
        return root.writeFile("/images/" + name, bytes);
    }
    // Runs the program after removing the marker of an open download. A successful flash without
    // "resetnow" ends on FLASH with no CLOSE, so without the removal the next run in the same test
    // could find the receiver busy and go into the open retries.
    fe::Run run(const std::vector<std::string> &args) {
        if (!keepOpen)
            ::unlink((root.path() + "/parvelsim/flash1.open").c_str());
        return fwrun::kelvra(root, args);
    }
    // Opcode and mailbox word 0 of each flash command of the journal.
    std::vector<std::string> flashCommands() {
        // Turns the journal into short strings such as "OPEN 262144" or "DOWNLOAD 0 status=0x3",
        // in the order the commands were sent, so that a test can compare a whole sequence at
        // once. A missing open shows up as an empty vector.
        std::vector<std::string> out;
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        // The captured digit of the opcode, 1 to 4, doubles as the index into names, whose entry 0
        // is a blank placeholder. Commands with other opcodes do not match and are left out, so
        // reads made before the download do not disturb the expected lists.
        std::regex line("opcode=0x010F0(1|2|3|4)00\tmbox=([0-9a-f]{8})[^\n]*status=0x([0-9A-F]+)");
        static const char *names[] = {"", "OPEN", "DOWNLOAD", "FLASH", "CLOSE"};
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it) {
            std::string m = (*it)[2].str();
            // The journal shows the mailbox as bytes in memory order, so the four pairs are
            // reversed to read a little-endian word. For example "00000400" becomes "00040000",
            // which is 262144 in decimal, the size sent with the open.
            unsigned long w =
                std::stoul(m.substr(6, 2) + m.substr(4, 2) + m.substr(2, 2) + m.substr(0, 2), nullptr, 16);
            // The status is added only when it is not 0, which keeps the expected lists of
            // successful runs short and makes a failed command differ from a successful one in any
            // comparison.
            out.push_back(std::string(names[std::stoi((*it)[1].str())]) + " " + std::to_string(w) +
                          ((*it)[3].str() == "0" ? "" : " status=0x" + (*it)[3].str()));
        }
        return out;
    }
    // The bytes the simulated receiver has stored. The file can outlast a run, so a test that
    // flashes several images has to delete it in between or it may compare the bytes of an earlier
    // case.
    std::string dump() { return testsupport::slurp(root.path() + "/parvelsim/flash1.bin"); }
    TempRoot root;
    // A download a test leaves open on purpose stays open for the next run.
    bool keepOpen = false;
};

// Follows a good image from the file to the flash: the progress text, the final answer, the exact
// command sequence and the stored bytes. The sequence ends with FLASH and holds no CLOSE, which is
// the expected end of a download without "resetnow".
TEST_F(CtrlDownload, ValidImageIsDownloadedAndFlashed) {
    std::string bytes = fwgen::image(newerApp());
    std::string path = write("app.rom", bytes);
    fe::Run r = run({"/c0", "download", "file=" + path});
    const std::string out = r.r.out;
    // Eight chunks are sent and each adds 5 to the figure, so the last percentage is 40 and not
    // 100 when the completion line overwrites it. The carriage returns are part of the expected
    // text because the progress is rewritten on one line.
    std::string progress;
    for (int p = 5; p <= 40; p += 5)
        progress += "\r" + std::to_string(p) + " %  Download Completed";
    EXPECT_NE(out.find(progress + "\rDownload Completed.     \nFlashing image to adapter...\n"), std::string::npos)
        << out;
    EXPECT_EQ(body(out), "Controller = 0\nStatus = Success\nDescription = F/W Flash Completed. Please reboot the "
                         "system for the changes to take effect\n\nCurrent package version = 52.26.0-5179\nNew "
                         "package version = 52.27.0-5200\n\n");
    EXPECT_EQ(r.r.exitCode, 0);
    // The open carries the total size and each download its byte offset: 8 chunks of 32768 bytes
    // make 262144, with offsets running from 0 to 229376. The 0 in the flash command means that
    // neither "resetnow" nor "force" was given.
    std::vector<std::string> expected = {"OPEN 262144"};
    for (unsigned k = 0; k < 8; ++k)
        expected.push_back("DOWNLOAD " + std::to_string(k * 32768));
    expected.push_back("FLASH 0");
    EXPECT_EQ(flashCommands(), expected);
    EXPECT_TRUE(dump() == bytes) << "the flashed image differs from the file";
}

// Without a package entry the application versions are compared; ResetNow
// and force set their mailbox bytes.
TEST_F(CtrlDownload, FirmwareVersionsAndFlashOptions) {
    // Dropping the environment removes the package version from the image, so the answer must show
    // the "FW version" pair in place of the "package version" pair. With "resetnow" the advice to
    // reboot is missing from the description as well.
    std::vector<Part> parts = newerApp();
    parts[0].env.clear();
    std::string path = write("app.rom", fwgen::image(parts));
    fe::Run r = run({"/c0", "download", "file=" + path, "resetnow", "force"});
    EXPECT_EQ(body(r.r.out), "Controller = 0\nStatus = Success\nDescription = F/W Flash Completed.\n\nCurrent FW "
                             "version = 5.260.02-3745\nNew FW version = 5.260.03-3800\n\n")
        << r.r.out;
    std::vector<std::string> sent = flashCommands();
    ASSERT_FALSE(sent.empty());
    // 257 is 0x00000101: one of the two lowest bytes is 1 for "resetnow" and the other for
    // "force". A lost option would leave 1 or 256 here.
    EXPECT_EQ(sent.back(), "FLASH 257");
}

// Each refusal answers before the download is opened.
TEST_F(CtrlDownload, RefusalsSendNoOpen) {
    // One row per refusal: the image parts, extra command words, the ops2 word of the controller
    // and the expected answer. The rows are filled by position, so a new field has to be added at
    // the same place in each of them.
    struct Case {
        const char *name;
        std::vector<Part> parts;
        std::vector<std::string> options;
        unsigned long ops2;
        const char *answer;
        int exitCode;
    };
    // Both parts get the other family, so that no header in the image still matches the family
    // that scenario() writes into the controller information.
    std::vector<Part> other = newerApp();
    other[0].family = other[1].family = fwgen::kOtherFamily;
    std::vector<Part> olderPkg = newerApp();
    olderPkg[0].env = std::string("PACKAGE=52.26.0-5179\0", 21);
    // 52.25.9 is below 52.26.0 although its third number is higher, so the row also shows that the
    // numbers are compared from the left.
    std::vector<Part> olderPkgBelow = newerApp();
    olderPkgBelow[0].env = std::string("PACKAGE=52.25.9-5179\0", 21);
    // Without a package the application versions decide.
    std::vector<Part> sameApp = newerApp();
    sameApp[0].env.clear();
    sameApp[0].version = "5.260.02-3745";
    // Taken from sameApp, so it has no package version either. Its last number is 3744 against the
    // running 3745, the smallest step down.
    std::vector<Part> olderApp = sameApp;
    olderApp[0].version = "5.260.02-3744";
    std::vector<Part> emptyImage = {Part{"APP ", "", ""}};
    emptyImage[0].family = 0;
    std::vector<Part> versionOutside = newerApp();
    versionOutside[0].versionOffset = 5000;
    // The size is so close to 2^32 that adding an offset in 32 bits wraps round: 0x100 +
    // 0xFFFFFFF0 gives 0xF0, which would look like a small end inside the file. The image has to
    // be refused all the same.
    std::vector<Part> envPastEnd = newerApp();
    envPastEnd[0].envSize = 0xFFFFFFF0u;
    // The offset 0x7FFFFFF0 lies 15 bytes below the size 0x7FFFFFFF that the header claims. It
    // therefore fits the header's own size field and can be found wrong only by comparing it with
    // the real length of the file.
    std::vector<Part> envOffsetPastEnd = newerApp();
    envOffsetPastEnd[0].envOffset = 0x7FFFFFF0u;
    envOffsetPastEnd[0].sizeField = static_cast<int32_t>(0x7FFFFFFF);
    std::vector<Part> headerCut = newerApp();
    headerCut[1].probe = 0xFF80 + 0x10000; // in the last block, 128 bytes before the end
    headerCut[1].size = 0x20000;
    headerCut[0].sizeField = 0x20000;
    const Case cases[] = {
        {"another image family", other, {}, kResetNow, "checkword not matched. Image file is invalid!!!", 255},
        {"same package version",
         olderPkg,
         {},
         kResetNow,
         "The image file has older version than or same as that on the controller. The controller is not flashed",
         255},
        {"older package version",
         olderPkgBelow,
         {},
         kResetNow,
         "The image file has older version than or same as that on the controller. The controller is not flashed",
         255},
        {"same firmware version",
         sameApp,
         {},
         kResetNow,
         "The image file has older version than or same as that on the controller. The controller is not flashed",
         255},
        {"older firmware version",
         olderApp,
         {},
         kResetNow,
         "The image file has older version than or same as that on the controller. The controller is not flashed",
         255},
        {"no header", emptyImage, {}, kResetNow, "The image file is invalid!!!", 255},
        {"version text outside the header", versionOutside, {}, kResetNow, "The image file is invalid!!!", 255},
        {"environment longer than the file", envPastEnd, {}, kResetNow, "The image file is invalid!!!", 255},
        {"environment offset past the file", envOffsetPastEnd, {}, kResetNow, "The image file is invalid!!!", 255},
        {"invalid firmware type", newerApp(), {"fwtype=5"}, kResetNow, "Invalid FW Type", 255},
        {"master boot block", newerApp(), {"fwtype=3"}, kResetNow, "Unsupported Command.", 255},
        {"online update without support", newerApp(), {"resetnow"}, 0, "Online FW update not supported", 255},
    };
    // Each row rewrites the controller and the image file, then expects the failure text, an empty
    // flash command list and nothing on the error stream. The last check catches a process that
    // prints a diagnostic or a crash message while refusing a bad header.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        use(scenario(k.ops2, kForceFlash));
        std::string path = write("case.rom", fwgen::image(k.parts));
        std::vector<std::string> args = {"/c0", "download", "file=" + path};
        args.insert(args.end(), k.options.begin(), k.options.end());
        fe::Run r = run(args);
        EXPECT_NE(body(r.r.out).find(std::string("Status = Failure\nDescription = ") + k.answer + "\n"),
                  std::string::npos)
            << r.r.out;
        EXPECT_EQ(r.r.exitCode, k.exitCode);
        EXPECT_EQ(flashCommands(), std::vector<std::string>{});
        EXPECT_EQ(r.r.err, "");
    }
    // The header cut by the end of the file is not found; the first is.
    std::string path = write("cut.rom", fwgen::image(headerCut).substr(0, 0x30000));
    fe::Run cut = run({"/c0", "download", "file=" + path, "noverchk"});
    EXPECT_NE(body(cut.r.out).find("Status = Success"), std::string::npos) << cut.r.out;
}

// Separates files that fail to load from a file that loads but holds no image. The first kind
// answers with the file's path and exit code 17, while the empty file gets the fixed text of an
// invalid image and 255.
TEST_F(CtrlDownload, FileSizesAndPaths) {
    struct Case {
        const char *name;
        std::string file;
        const char *answer;
        int exitCode;
    };
    // The rows below call write() while the array is built, so the image files exist before the
    // loop starts. The truncated one is 65537 bytes long, one byte more than 64 KiB, so it ends
    // just after a block boundary.
    std::string bytes = fwgen::image(newerApp());
    const Case cases[] = {
        {"truncated image", write("short.rom", bytes.substr(0, 65537)), "Failed to validate Image file ", 17},
        {"missing file", root.path() + "/images/none.rom", "Failed to validate Image file ", 17},
        {"directory", root.path() + "/images", "Failed to validate Image file ", 17},
        {"empty file", write("empty.rom", ""), "The image file is invalid!!!", 255},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fe::Run r = run({"/c0", "download", "file=" + k.file});
        std::string expected = std::string("Description = ") + k.answer;
        // Exit code 17 marks the rows whose message ends with the path, so the path is added to
        // the expected text for those alone. The empty file's message is complete as it stands.
        if (k.exitCode == 17)
            expected += k.file;
        EXPECT_NE(body(r.r.out).find(expected + "\n"), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, k.exitCode);
        EXPECT_EQ(flashCommands(), std::vector<std::string>{});
    }
}

// The option refusals, the CPLD and energy-pack module headers, the open
// failures and the flash gate, each against a controller set up for it.
TEST_F(CtrlDownload, OptionsCpldModuleAndOpenCases) {
    // A row describes both the command line and the controller. Words in `before` precede "file=",
    // as "bios" does, and those in `after` follow it. `patches` and `battery` are pieces of JSON
    // pasted into the scenario, so their commas have to fit the text around them.
    struct Case {
        const char *name;
        std::vector<Part> parts;
        std::vector<std::string> before; // words between "download" and "file="
        std::vector<std::string> after;
        std::string patches; // more [offset, width, value] patches of the controller information
        std::string battery; // the controller's battery, "" for none
        std::string faults;
        unsigned long ops3;
        const char *answer;
        int exitCode;
    };
    // The loop has already patched offset 2024 with ops3, and this entry writes the same word
    // again. It therefore has to carry kForceFlash along with bit 21, or the later value would
    // drop the force bit.
    const std::string cpldOn = ", [2024, 4, " + std::to_string(kForceFlash | (1ul << 21)) + "]";
    // 16384 is bit 14 of the word at offset 1456. The row without this entry is refused as not
    // upgradable, even though its image has a newer revision than the installed one.
    const std::string upgradable = ", [1456, 4, 16384]";
    // Installed CPLD "AB12-3" (little-endian words of the text).
    const std::string cpldCode = ", [2032, 4, 842089025], [2036, 2, 13101]";
    // These build an image of a single part, told apart by the header name. The version text
    // carries what is compared: base part and revision for a CPLD such as "AB12-4", or the module
    // version such as "M1.2.4".
    auto cpld = [](const std::string &version) { return std::vector<Part>{Part{"CPLD", version, ""}}; };
    auto module = [](const std::string &version) { return std::vector<Part>{Part{"TMMC", version, ""}}; };
    // The text ends with a comma because it is placed directly before "info" in the controller
    // object. An empty string in its place leaves valid JSON and a controller with no battery.
    const std::string battery = R"("battery": {"type": 2, "design": {"moduleVersion": "M1.2.3"}}, )";
    const char *older =
        "The image file has older version than or same as that on the controller. The controller is not flashed";
    // The rows pin some differences that are easy to lose. An equal CPLD revision is refused but
    // an equal module version is flashed. A locale is refused with one text when dual update is
    // missing and with another when it is present. A failed open passes its status on as the exit
    // code, 14 or 84.
    const Case cases[] = {
        {"bios option", newerApp(), {"bios"}, {}, "", "", "[]", kForceFlash, "Un-supported command", 255},
        {"dual locale without dual update",
         newerApp(),
         {},
         {"locale=dual"},
         "",
         "",
         "[]",
         kForceFlash,
         "Dual FW update not supported",
         255},
        {"locale with dual update",
         newerApp(),
         {},
         {"locale=backup"},
         ", [2044, 2, 512]",
         "",
         "[]",
         kForceFlash,
         "Unsupported Command.",
         255},
        {"CPLD that cannot be upgraded",
         cpld("AB12-4"),
         {},
         {},
         cpldOn + cpldCode,
         "",
         "[]",
         kForceFlash,
         "UpgradableCPLD is not supported on this controller",
         255},
        {"CPLD without revision",
         cpld("AB12"),
         {},
         {},
         cpldOn + upgradable + cpldCode,
         "",
         "[]",
         kForceFlash,
         "The Image does not have basePart number revision number",
         255},
        {"CPLD of another base part",
         cpld("XY99-4"),
         {},
         {},
         cpldOn + upgradable + cpldCode,
         "",
         "[]",
         kForceFlash,
         "The Image basePart number and controller basePart are different",
         255},
        {"same CPLD revision",
         cpld("AB12-3"),
         {},
         {},
         cpldOn + upgradable + cpldCode,
         "",
         "[]",
         kForceFlash,
         older,
         255},
        {"newer CPLD revision",
         cpld("AB12-4"),
         {},
         {},
         cpldOn + upgradable + cpldCode,
         "",
         "[]",
         kForceFlash,
         "F/W Flash Completed. Please reboot the system for the changes to take effect",
         0},
        {"module without battery",
         module("M1.2.4"),
         {},
         {},
         "",
         "",
         "[]",
         kForceFlash,
         "Get BBU Design Information Failed",
         34},
        {"older module", module("M1.2.2"), {}, {}, "", battery, "[]", kForceFlash, older, 255},
        {"same module", module("M1.2.3"), {}, {"resetnow"}, "", battery, "[]", kForceFlash, "F/W Flash Completed.", 0},
        {"open without memory",
         newerApp(),
         {},
         {},
         "",
         "",
         R"([{"opcode": 17760512, "status": 14}])",
         kForceFlash,
         "Firmware Failed to Allocate Memory for Flash. Stop!!!",
         14},
        {"open with preserved cache",
         newerApp(),
         {},
         {},
         "",
         "",
         R"([{"opcode": 17760512, "status": 84}])",
         kForceFlash,
         "Controller has preserved cache for offline or missing VD's.",
         84},
        {"force flash without support",
         newerApp(),
         {},
         {"force"},
         "",
         "",
         "[]",
         0,
         "FW force flash is not supported",
         255},
    };
    // Each row runs twice, as plain text and as JSON, and both must give the same description and
    // exit code. The faults in these rows carry no "times" limit, so the second run meets the same
    // failure as the first.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::ostringstream s;
        s << R"({"controllers": [{"id": 1, )" << k.battery
          << R"("info": {"productName": "SimRAID 4100", "packageVersion": "52.26.0-5179", "patch": [[176, 4, )"
          << fwgen::kFamily << "], [1956, 4, " << kResetNow << "], [2024, 4, " << k.ops3 << "]" << k.patches
          << R"(]}, "flash": {"running": [{"name": "APP", "version": "5.260.02-3745"}]}}], "faults": )" << k.faults
          << "}";
        use(s.str());
        std::string path = write("case.rom", fwgen::image(k.parts));
        std::vector<std::string> args = {"/c0", "download"};
        args.insert(args.end(), k.before.begin(), k.before.end());
        args.push_back("file=" + path);
        args.insert(args.end(), k.after.begin(), k.after.end());
        fe::Run r = run(args);
        EXPECT_NE(body(r.r.out).find(std::string(k.exitCode == 0 ? "Status = Success" : "Status = Failure") +
                                     "\nDescription = " + k.answer + "\n"),
                  std::string::npos)
            << r.r.out;
        EXPECT_EQ(r.r.exitCode, k.exitCode);
        // "J" is appended to the same arguments, so the JSON run repeats the whole command,
        // download included. It can open the receiver again because run() clears the open marker
        // first.
        args.push_back("J");
        fe::Run j = run(args);
        EXPECT_NE(clitext::jsonBody(j.r.out).find(std::string("\"Description\" : \"") + k.answer + "\""),
                  std::string::npos)
            << j.r.out;
        EXPECT_EQ(j.r.exitCode, r.r.exitCode);
    }
}

// An older image goes in with noverchk; nosigchk alone still compares.
TEST_F(CtrlDownload, VersionAndSignatureChecksCanBeSkipped) {
    // This image fails on two counts, an older package and another family, so one skipped check
    // uncovers the other. With "nosigchk" alone the answer must be about the version, which shows
    // that the family check was passed over.
    std::vector<Part> parts = newerApp();
    // The length is 18 here because the version is shorter: 8 characters of "PACKAGE=", 9 of
    // "52.20.0-1" and the NUL.
    parts[0].env = std::string("PACKAGE=52.20.0-1\0", 18);
    parts[0].family = parts[1].family = fwgen::kOtherFamily;
    std::string path = write("old.rom", fwgen::image(parts));
    fe::Run sig = run({"/c0", "download", "file=" + path, "nosigchk"});
    EXPECT_NE(body(sig.r.out).find("older version than or same"), std::string::npos) << sig.r.out;
    fe::Run both = run({"/c0", "download", "file=" + path, "nosigchk", "noverchk"});
    EXPECT_NE(body(both.r.out).find("Status = Success\nDescription = F/W Flash Completed. Please reboot"),
              std::string::npos)
        << both.r.out;
    // Without the comparison there is no pair of versions to report, so the answer must not
    // contain the current and new version lines.
    EXPECT_EQ(body(both.r.out).find("version ="), std::string::npos) << both.r.out;
    EXPECT_TRUE(dump() == testsupport::slurp(path));
}

// What the flash command answers, and whether the download is closed.
TEST_F(CtrlDownload, FlashStatuses) {
    // `answer` is searched for as a part of the output, and for some rows it is just the tail that
    // tells the variants apart, such as ", Try 'force' option." against a plain full stop when
    // "force" was already given.
    struct Case {
        int status;
        std::vector<std::string> options;
        const char *answer;
        bool closed;
    };
    // Status 0x99 counts as success but asks for a shutdown; its download stays open without
    // "resetnow" and is closed with it. The remaining statuses are failures that close the
    // download. The same 0x68 gives different texts with and without "resetnow".
    const Case cases[] = {
        {0x99,
         {},
         "Status = Success\nDescription = F/W Flash Completed. Please shutdown the system for the changes "
         "to take effect\n",
         false},
        {0x99,
         {"resetnow"},
         "Status = Success\nDescription = F/W Flash Completed. Please shutdown the system for the "
         "changes to take effect\n",
         true},
        {0x68, {}, ", Try 'force' option.\n", true},
        {0x9E, {"force"}, ".\n", true},
        {0x69,
         {"resetnow"},
         "Online FW update is not possible.Please reboot the system for the changes to take effect\n",
         true},
        {0x68, {"resetnow"}, "Description = flash image is not supported\n", true},
    };
    std::string path = write("app.rom", fwgen::image(newerApp()));
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.status) + (k.options.empty() ? "" : " " + k.options[0]));
        // 17761024 is 0x010F0300, the flash command, so the open and the chunks still succeed and
        // the program reaches the step under test.
        use(scenario(kResetNow, kForceFlash, "52.26.0-5179",
                     R"([{"opcode": 17761024, "status": )" + std::to_string(k.status) + "}]"));
        std::vector<std::string> args = {"/c0", "download", "file=" + path};
        args.insert(args.end(), k.options.begin(), k.options.end());
        fe::Run r = run(args);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        std::vector<std::string> sent = flashCommands();
        // The size check stops the test before back() is called on an empty vector, and a lone
        // open would not be a meaningful sequence either.
        ASSERT_GE(sent.size(), 2u);
        // Only the first five characters are compared, since the entry goes on with the mailbox
        // word and possibly a status.
        EXPECT_EQ(sent.back().compare(0, 5, "CLOSE") == 0, k.closed) << sent.back();
        // 0x99 is reported as success and exits with 0. The other statuses become the exit code
        // unchanged, so 0x68 gives 104.
        EXPECT_EQ(r.r.exitCode, k.status == 0x99 ? 0 : k.status);
    }
}

// Open refused three times: three retries 30 s apart (scaled), then the answer.
TEST_F(CtrlDownload, OpenRetriesAndForceClose) {
    // The first run meets a busy receiver and must give up; the second adds "forceclose" and must
    // get through. The order matters, because the second run has to start from the marker that the
    // first one left in place.
    std::string path = write("app.rom", fwgen::image(newerApp()));
    // A download left open by an earlier run keeps the receiver busy.
    root.writeFile("/parvelsim/flash1.open", "262144 0\n");
    // Without this, run() would delete the marker just written and the receiver would not be busy.
    // It stays set for the "forceclose" run too, so that run has to free the receiver itself.
    keepOpen = true;
    fe::Run busy = run({"/c0", "download", "file=" + path});
    // Counts the retry messages by searching on from one character after the last hit. Three are
    // expected, so a program that gave up early or retried once more would fail here.
    size_t retries = 0;
    for (size_t p = busy.r.out.find("Controller FLASH Open Failed. Retrying..."); p != std::string::npos;
         p = busy.r.out.find("Controller FLASH Open Failed. Retrying...", p + 1))
        ++retries;
    EXPECT_EQ(retries, 3u) << busy.r.out;
    EXPECT_NE(body(busy.r.out).find("Description = Flash download is already in progress. Stop!!!\n"),
              std::string::npos)
        << busy.r.out;
    EXPECT_EQ(busy.r.exitCode, 15);
    fe::Run closed = run({"/c0", "download", "file=" + path, "forceclose"});
    keepOpen = false;
    EXPECT_NE(body(closed.r.out).find("Status = Success"), std::string::npos) << closed.r.out;
    std::vector<std::string> sent = flashCommands();
    ASSERT_FALSE(sent.empty());
    // The close has to come before the open, since the receiver refuses an open while the old
    // download is there. The check also needs the list to start with this run's commands, not with
    // the refused opens of the busy run.
    EXPECT_EQ(sent.front(), "CLOSE 0");
}

// The fault hits the first chunk once, 17760768 being 0x010F0200. The exact list shows that the
// program neither repeats the chunk nor sends the next one or the flash command, and that it
// closes the download it had opened.
TEST_F(CtrlDownload, FailingChunkClosesTheDownload) {
    use(scenario(kResetNow, kForceFlash, "52.26.0-5179", R"([{"opcode": 17760768, "status": 3, "times": 1}])"));
    std::string path = write("app.rom", fwgen::image(newerApp()));
    fe::Run r = run({"/c0", "download", "file=" + path});
    EXPECT_EQ(flashCommands(), (std::vector<std::string>{"OPEN 262144", "DOWNLOAD 0 status=0x3", "CLOSE 0"}));
    EXPECT_NE(body(r.r.out).find("Status = Failure"), std::string::npos) << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
}

// PSoC components of a package: the one whose part number is the board's is
// downloaded alone, after its version is compared with the running one.
TEST_F(CtrlDownload, PsocComponentChosenByPartNumber) {
    // Makes a PSoC component of 0x10000 bytes. With this fixed size the second component of
    // `package` starts at offset 0x10000, which the expected substrings below depend on.
    auto pblp = [](const std::string &env) {
        Part p{"PBLP", "", env};
        p.size = 0x10000;
        return p;
    };
    // The text holds two entries, each ended by a NUL, so the length is given by hand: 20
    // characters and a NUL, then "FW=9" and a NUL, 26 in all. Part number 111 does not match the
    // board's 123, so its higher version must play no part.
    const std::string other = std::string("BASE_PART_NUMBER=111\0FW=9\0", 26);
    // The literal is cut after "FW=", 24 bytes including the NUL between the entries. The version
    // and the closing NUL are appended, so versions of different lengths need no new count.
    auto mine = [](const char *fw) { return std::string("BASE_PART_NUMBER=123\0FW=", 24) + fw + std::string(1, '\0'); };
    const unsigned long update = 1ul << 11, upgradable = 1ul << 15, partInfo = 1ul << 13;
    // Two components carry the board's number, versions 7 and 8. The expected bytes are those of
    // the first match, at 0x10000, so the choice goes by position and not by the higher version.
    const std::string package = fwgen::image({pblp(other), pblp(mine("7")), pblp(mine("8"))});
    const std::string bare = fwgen::image({pblp("FW=7"), pblp("")});
    // Filler before the matching component: its bytes are sent, not those at
    // the total size of the components before it.
    Part padded = pblp(mine("7"));
    // 0xFC00 bytes of component after 0x400 bytes of filler again fill 0x10000. The component
    // before it ends at 0x10000, so the matching one starts at 0x10400. Sending from 0x10000 would
    // put the filler into the flash.
    padded.size = 0x10000 - 0x400;
    padded.gapBefore = 0x400;
    const std::string paddedPackage = fwgen::image({pblp(other), padded});
    // ops5, hw and ops6 hold one support bit each, and a row sets one to 0 to provoke that
    // refusal. `sent` decides how the row is judged: the exact bytes expected in the flash, or
    // empty for a refusal before the open.
    const struct Case {
        const char *what;
        std::string image;
        unsigned long ops5, hw, ops6;
        std::string description;
        std::string sent; // the bytes downloaded; empty: nothing opened
    } cases[] = {
        {"matching component", package, update, upgradable, partInfo,
         "F/W Flash Completed. Please reboot the system for the changes to take effect",
         package.substr(0x10000, 0x10000)},
        {"matching component after filler", paddedPackage, update, upgradable, partInfo,
         "F/W Flash Completed. Please reboot the system for the changes to take effect",
         paddedPackage.substr(0x10400, 0xFC00)},
        {"no part numbers: the whole file", bare, update, upgradable, partInfo,
         "F/W Flash Completed. Please reboot the system for the changes to take effect", bare},
        {"same version", fwgen::image({pblp(mine("5"))}), update, upgradable, partInfo,
         "The image file has PSOC version which is same as that on the controller. The PSOC image is not flashed.", ""},
        {"lower version", fwgen::image({pblp(mine("4"))}), update, upgradable, partInfo,
         "Critical! The image file has PSOC version which is less than that on the controller. The PSOC image is not "
         "flashed.",
         ""},
        {"no version", fwgen::image({pblp(std::string("BASE_PART_NUMBER=123\0", 21))}), update, upgradable, partInfo,
         "Failed to read the PSOC FW version from the file.", ""},
        {"no part that fits", fwgen::image({pblp(other)}), update, upgradable, partInfo,
         "Controller base part number does not match with the image Base part number", ""},
        {"no part information", package, update, upgradable, 0, "Controller does not support PSOC Part Information",
         ""},
        {"not upgradable", package, update, 0, partInfo, "Controller does not support PSOC Upgrade", ""},
    };
    // The stored flash image is deleted before each run, so the byte comparison cannot pass on
    // what an earlier row left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream s;
        // Part number "123" and firmware version 5 on the board.
        s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "packageVersion": "52.26.0-5179", )"
          << R"("patch": [[176, 4, )" << fwgen::kFamily << "], [1956, 4, " << kResetNow << "], [2024, 4, "
          << kForceFlash << "], [2120, 4, " << c.ops5 << "], [1456, 4, " << c.hw << "], [2124, 4, " << c.ops6
          << R"(], [2448, 2, 5], [2464, 4, 3355185]]}, "flash": {"running": [{"name": "APP", "version": "5.260.02-3745"}]}}], "faults": []})";
        use(s.str());
        ::unlink((root.path() + "/parvelsim/flash1.bin").c_str());
        fe::Run r = run({"/c0", "download", "file=" + write("psoc.rom", c.image)});
        EXPECT_NE(body(r.r.out).find("Description = " + c.description + "\n"), std::string::npos) << r.r.out;
        // A refused row must send no flash command at all and exit with 255. It then skips the
        // remaining checks, which need an open and stored bytes.
        if (c.sent.empty()) {
            EXPECT_EQ(flashCommands(), std::vector<std::string>{});
            EXPECT_EQ(r.r.exitCode, 255);
            continue;
        }
        EXPECT_EQ(r.r.exitCode, 0);
        std::vector<std::string> sent = flashCommands();
        ASSERT_FALSE(sent.empty());
        // The open must announce the size of the chosen component and not of the whole package:
        // 65536 for the first row, 64512 for the one after filler.
        EXPECT_EQ(sent.front(), "OPEN " + std::to_string(c.sent.size()));
        EXPECT_TRUE(dump() == c.sent) << "the flashed bytes differ from the chosen component";
    }
}

} // namespace
