// Every kelvra command that takes a file name, run with each kind of thing a
// user may put at the name: a FIFO, a link to a file, a dangling link, a
// directory, a character device node, nothing, an empty file and a file over
// the command's bound. Nothing hangs, the refusal is said and the exit code is
// not 0, and nothing but the named regular file is ever written: a link's
// target, the thing at the name and the folder around it stay as they were.
// Input commands read a file through a link; output commands take a missing
// or an empty file and write it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "UserFileRig.h"

namespace userfiles {
namespace {

using testsupport::TempRoot;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct Row {
    const char *name;
    std::vector<std::string> args;       // "@" is replaced by the file's path
    bool output;                         // the command writes the named file
    uint64_t bound;                      // inputs: the largest size taken (0: none given)
    std::string content;                 // what a file the command takes holds (the link's target)
    const char *refused;                 // said when the name is not a regular file, or missing
    const char *empty = nullptr;         // inputs: said for an empty file (null: `refused`; "": taken)
    const char *large = nullptr;         // inputs: said for a file over the bound (null: `refused`)
    std::vector<std::string> maker = {}; // a run that writes `content` into "@" instead
    mode_t newMode = 0666;               // outputs: a new file's mode before the umask
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

// Files of the command's own format, where the format decides whether the
// command gets as far as reading it.
const std::string kKeyFile = "SECURITYKEY Abcdef1!\n";
const std::string kVpdFile = "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH=0x0004\nLR_ID_STRING = \"ABCD\"\n"
                             "LR_VPD_TAG = 0x90\nLR_VPD_LENGTH = 0x000C\nVPD_KEYWORD = PN\nVPD_LENGTH = 0x05\n"
                             "VPD_DATA = 12345\nVPD_KEYWORD = RV\nVPD_LENGTH = 0x01\nVPD_DATA = CHECKSUM\nSR_END_TAG\n";
const std::string kImage(65536, 'i');
const std::string kOld = "written before\n";

std::vector<std::string> withPath(const std::vector<std::string> &args, const std::string &path) {
    std::vector<std::string> out;
    for (std::string a : args) {
        size_t at = a.find('@');
        if (at != std::string::npos)
            a.replace(at, 1, path);
        out.push_back(a);
    }
    return out;
}

class FileCommands : public testing::TestWithParam<Row> {};

TEST_P(FileCommands, EveryKindAtTheName) {
    const Row &row = GetParam();
    std::vector<Kind> kinds = {Kind::Fifo,       Kind::LinkToFile, Kind::DanglingLink, Kind::Directory,
                               Kind::CharDevice, Kind::Missing,    Kind::Empty};
    if (!row.output && row.bound != 0)
        kinds.push_back(Kind::OverBound);
    // An input the command takes: it gets past the file (no refusal said)
    // and leaves it as it was.
    if (!row.output)
        kinds.push_back(Kind::Regular);
    const bool discover = std::getenv("USERFILES_SHOW") != nullptr;
    std::string content = row.content;
    if (!row.maker.empty()) {
        TempRoot root;
        stage(root, raidScenario(), itScenario());
        fe::Run made = fe::kelvra(root, withPath(row.maker, root.at("/work/made")));
        ASSERT_EQ(made.r.exitCode, 0) << made.r.out;
        content = root.readFile("/work/made");
    }
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        TempRoot root;
        stage(root, raidScenario(), itScenario());
        root.writeFile("/work/subject.txt", "CN=subject\n");
        const std::string path = root.at("/work/named");
        make(root, path, kind, row.output ? kOld : content, row.bound + 1);
        const PathState before = stateOf(path);
        const PathState target = stateOf(root.at("/elsewhere/target"));
        const std::vector<std::string> elsewhere = listing(root.at("/elsewhere"));
        const std::vector<std::string> work = listing(root.at("/work"));

        fe::Run run = fe::kelvra(root, withPath(row.args, path));
        const std::string said = run.r.out + run.r.err;
        if (discover)
            std::cout << "==== " << row.name << " / " << kindName(kind) << " exit " << run.r.exitCode << "\n"
                      << said << "\n";
        ASSERT_FALSE(run.r.timedOut) << said;

        // The link's target and the folder it lives in are never touched.
        EXPECT_EQ(stateOf(root.at("/elsewhere/target")), target);
        EXPECT_EQ(listing(root.at("/elsewhere")), elsewhere);
        const bool written = row.output && (kind == Kind::Missing || kind == Kind::Empty);
        if (written) {
            EXPECT_EQ(run.r.exitCode, 0) << said;
            const PathState after = stateOf(path);
            EXPECT_TRUE(after.exists && S_ISREG(after.type)) << describe(after);
            std::vector<std::string> expected = work;
            if (kind == Kind::Missing)
                expected.push_back("named");
            std::sort(expected.begin(), expected.end());
            std::vector<std::string> now = listing(root.at("/work"));
            EXPECT_TRUE(std::includes(now.begin(), now.end(), expected.begin(), expected.end()));
            for (const std::string &name : now)
                EXPECT_FALSE(name != "named" && contains(name, "named")) << "left behind: " << name;
            continue;
        }
        // An input is read through a link like the file itself; an empty one
        // goes on where the command takes it.
        const bool emptyTaken = kind == Kind::Empty && row.empty != nullptr && *row.empty == '\0';
        if (emptyTaken) {
            EXPECT_EQ(run.r.exitCode, 0) << said;
        }
        if (kind == Kind::Regular || (!row.output && kind == Kind::LinkToFile) || emptyTaken) {
            EXPECT_FALSE(contains(said, row.refused)) << said;
            EXPECT_EQ(stateOf(path), before);
            continue;
        }
        EXPECT_NE(run.r.exitCode, 0) << said;
        const char *text = kind == Kind::Empty && row.empty       ? row.empty
                           : kind == Kind::OverBound && row.large ? row.large
                                                                  : row.refused;
        EXPECT_TRUE(contains(said, text)) << "wanted \"" << text << "\" in:\n" << said;
        // Nothing at the name changed, and nothing was left beside it.
        EXPECT_EQ(stateOf(path), before) << describe(stateOf(path));
        for (const std::string &name : listing(root.at("/work")))
            EXPECT_FALSE(name != "named" && contains(name, "named")) << "left behind: " << name;
    }
}

// An output command writes a name as long as the file system takes (255
// characters) and leaves nothing beside it; a new file gets its mode less
// the umask, a replaced one keeps the mode it had.
TEST_P(FileCommands, LongNamesAndModes) {
    const Row &row = GetParam();
    if (!row.output)
        return;
    for (mode_t mask : {mode_t(077), mode_t(022)}) {
        for (size_t length : {size_t(5), size_t(249), size_t(255)}) {
            SCOPED_TRACE("umask " + std::to_string(mask) + ", name of " + std::to_string(length));
            TempRoot root;
            stage(root, raidScenario(), itScenario());
            root.writeFile("/work/subject.txt", "CN=subject\n");
            const std::string name = std::string(length - 5, 'n') + "named";
            const std::string path = root.at("/work/" + name);
            const std::vector<std::string> before = listing(root.at("/work"));
            const mode_t old = ::umask(mask);
            fe::Run made = fe::kelvra(root, withPath(row.args, path));
            ::umask(old);
            EXPECT_EQ(made.r.exitCode, 0) << made.r.out << made.r.err;
            struct stat st;
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, row.newMode & ~mask);
            // Replaced, it keeps its mode.
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
            ::umask(mask);
            fe::Run again = fe::kelvra(root, withPath(row.args, path));
            ::umask(old);
            EXPECT_EQ(again.r.exitCode, 0) << again.r.out << again.r.err;
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
            std::vector<std::string> expected = before;
            expected.push_back(name);
            std::sort(expected.begin(), expected.end());
            std::vector<std::string> now = listing(root.at("/work"));
            now.erase(std::remove(now.begin(), now.end(), "kelvra.log"), now.end());
            expected.erase(std::remove(expected.begin(), expected.end(), "kelvra.log"), expected.end());
            EXPECT_EQ(now, expected);
        }
    }
}

// Under J a refused event file is answered like any failure: the envelope
// holds one JSON document, whose status is Failure, and the exit code is not 0.
TEST(UserFilesJson, RefusedEventFileIsOneJsonFailure) {
    const std::vector<std::vector<std::string>> commands = {
        {"/c0", "show", "events", "file=@", "J"},
        {"/c0", "show", "events", "type=latest=5", "file=@", "J"},
        {"/c0", "show", "events", "type=ccincon", "vd=0", "file=@", "J"}};
    for (const std::vector<std::string> &args : commands)
        for (Kind kind : {Kind::Fifo, Kind::LinkToFile, Kind::DanglingLink, Kind::Directory, Kind::CharDevice}) {
            SCOPED_TRACE(args[3] + ", " + kindName(kind));
            TempRoot root;
            stage(root, raidScenario(), itScenario());
            const std::string path = root.at("/work/named");
            make(root, path, kind, kOld);
            fe::Run run = fe::kelvra(root, withPath(args, path));
            EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "") << run.r.out;
            const std::string doc = fe::unescape(run.r.out);
            EXPECT_TRUE(contains(doc, "\"Status\" : \"Failure\"")) << doc;
            EXPECT_TRUE(contains(doc, "\"Description\" : \"Failed to open the file\"")) << doc;
            EXPECT_NE(run.r.exitCode, 0);
            EXPECT_EQ(root.readFile("/elsewhere/target"), kOld);
        }
}

// The bounds: the configuration file 16 MiB; controller images 32 bits of
// size (the download's own size check 0xFFFFFFFE, the image handler's
// 0xFFFFFFFF); drive and enclosure images 24 bits; VPD description
// files 64 KiB, key files none; a certificate chain 4096 bytes, a subject 256; IT controller
// images a signed 32-bit size.
INSTANTIATE_TEST_SUITE_P(
    UserFiles, FileCommands,
    testing::Values(
        // RAID controller, inputs.
        Row{"RaidSetConfig",
            {"/c0", "set", "config", "file=@"},
            false,
            16u << 20,
            "",
            "Adapter configuration Failed.",
            nullptr,
            nullptr,
            {"/c0", "get", "config", "file=@"}},
        Row{"RaidDownload",
            {"/c0", "download", "file=@"},
            false,
            0xFFFFFFFEull,
            kImage,
            "Failed to validate Image file",
            "The image file is invalid!!!"},
        Row{"RaidGasGaugeDownload",
            {"/c0", "download", "file=@", "fwtype=2"},
            false,
            0xFFFFFFFFull,
            kImage,
            "Read File failed"},
        Row{"RaidDriveDownload",
            {"/c0/e252/s0", "download", "src=@"},
            false,
            0xFFFFFF,
            kImage,
            "File open failed.",
            "Empty File provided.",
            "Image file is larger than 16 MiB."},
        Row{"RaidDriveDownloadMode7",
            {"/c0/e252/s0", "download", "src=@", "mode=7"},
            false,
            0xFFFFFF,
            kImage,
            "File open failed.",
            "Empty File provided.",
            "Image file is larger than 16 MiB."},
        Row{"RaidEnclosureDownload",
            {"/c0/e252", "download", "src=@"},
            false,
            0xFFFFFF,
            kImage,
            "File open failed.",
            "Empty File provided.",
            "Image file is larger than 16 MiB."},
        // A key file of any size is read; an empty one holds no key.
        Row{"RaidSetSecurityKey",
            {"/c0", "set", "securitykey", "file=@"},
            false,
            0,
            kKeyFile,
            "source file not found",
            "Invalid Key"},
        Row{"RaidCompareSecurityKey",
            {"/c0", "compare", "securitykey", "file=@"},
            false,
            0,
            kKeyFile,
            "source file not found",
            "invalid options present in the file"},
        Row{"RaidImportCertificateChain",
            {"/c0", "import", "security", "spdm", "slotgroup=0", "slot=1", "file=@"},
            false,
            4096,
            "3082aa",
            "Failed to open the file",
            "",
            "File size is more than 4096 bytes"},
        Row{"RaidSigningRequestSubject",
            {"/c0", "export", "security", "spdm", "slotgroup=0", "slot=1", "subject=@", "file=csr.bin"},
            false,
            256,
            "CN=subject\n",
            "Subject file not found",
            "",
            "File size is more than 256 bytes"},
        Row{"ShowImageFile", {"show", "file=@"}, false, 0xFFFFFFFFull, kImage, "Reading File failed"},
        // RAID controller, outputs.
        Row{"RaidGetConfig", {"/c0", "get", "config", "file=@"}, true, 0, "", "Failed to get config data"},
        Row{"RaidGetVpd", {"/c0", "get", "vpd", "file=@"}, true, 0, "", "ERROR: Failed to open file"},
        Row{"RaidShowEvents", {"/c0", "show", "events", "file=@"}, true, 0, "", "handleSuboption failed"},
        Row{"RaidShowLatestEvents", {"/c0", "show", "events", "type=latest=5", "file=@"}, true, 0, "", "Latest failed"},
        Row{"RaidShowInconsistencyEvents",
            {"/c0", "show", "events", "type=ccincon", "vd=0", "file=@"},
            true,
            0,
            "",
            "handleGetCCInconSuboption failed"},
        Row{"RaidShowDriveFailureEvents", {"/c0", "show", "pdfailevents", "file=@"}, true, 0, "", "File read Error"},
        Row{"RaidShowDequeueLog", {"/c0", "show", "dequeuelog", "file=@"}, true, 0, "", "Failed to open the file"},
        Row{"RaidGetSnapdump", {"/c0", "get", "snapdump", "id=1", "file=@"}, true, 0, "", "Failed to open the file"},
        Row{"RaidGetCertificateChain",
            {"/c0", "get", "security", "spdm", "slotgroup=0", "slot=1", "file=@"},
            true,
            0,
            "",
            "Failed to open the file",
            nullptr,
            nullptr,
            {},
            0600},
        Row{"RaidSigningRequest",
            {"/c0", "export", "security", "spdm", "slotgroup=0", "slot=1", "subject=subject.txt", "file=@"},
            true,
            0,
            "",
            "Failed to open the file",
            nullptr,
            nullptr,
            {},
            0600},
        Row{"LogFileOption", {"/c0/eall/sall", "show", "logfile=@"}, true, 0, "", "Could not generate log file"},
        // IT controller, inputs.
        Row{"ItDownload",
            {"/c1", "download", "file=@"},
            false,
            0x7FFFFFFF,
            kImage,
            "File doesn&apos;t exists or not a regular file.",
            "File read failed."},
        Row{"ItDownloadPsoc",
            {"/c1", "download", "psoc", "file=@"},
            false,
            0x7FFFFFFF,
            kImage,
            "File doesn&apos;t exists or not a regular file.",
            "File read failed."},
        Row{"ItEnclosureDownload",
            {"/c1/e2", "download", "src=@"},
            false,
            0xFFFFFF,
            kImage,
            "File not present",
            "Empty File provided",
            "Image file is larger than 16 MiB."},
        Row{"ItDriveDownload",
            {"/c1/e2/s0", "download", "src=@"},
            false,
            0xFFFFFF,
            kImage,
            "File not present",
            "Empty File provided",
            "Image file is larger than 16 MiB."},
        Row{"ItDriveDownloadMode7",
            {"/c1/e2/s0", "download", "src=@", "mode=7"},
            false,
            0xFFFFFF,
            kImage,
            "File not present",
            "Empty File provided",
            "Image file is larger than 16 MiB."},
        Row{"ItSetVpd",
            {"/c1", "set", "updatevpd", "file=@"},
            false,
            64u << 10,
            kVpdFile,
            "File does not exists or not a regular file.",
            "Invalid VPD data.",
            "Invalid VPD data."},
        Row{"ItImportCertificateChain",
            {"/c1", "import", "security", "spdm", "slotgroup=0", "slot=1", "file=@"},
            false,
            4096,
            "3082aa",
            "Failed to open the file",
            "",
            "File size is more than 4096 bytes"},
        // IT controller, outputs.
        Row{"ItGetBios", {"/c1", "get", "bios", "file=@"}, true, 0, "", "Unable to create temporary file"},
        Row{"ItReadTraceBuffer", {"/c1", "db", "read", "type=trace", "file=@"}, true, 0, "", "Failed to open"},
        Row{"ItGetCertificateChain",
            {"/c1", "get", "security", "spdm", "slotgroup=0", "slot=1", "file=@"},
            true,
            0,
            "",
            "Failed to open the file",
            nullptr,
            nullptr,
            {},
            0600}),
    [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
} // namespace userfiles
