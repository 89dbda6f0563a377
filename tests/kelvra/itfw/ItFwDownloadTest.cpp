// "/cx download ..." on IT and IR controllers through the real program and
// library: the image checks made before anything is sent, the flash request
// the library receives, and the PSoC image chosen from a package.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "EsxiSimScenario.h"
#include "FwImageGen.h"
#include "ItCmdRoot.h"
#include "ItFwImage.h"
#include "PsocImageGen.h"
#include "ScopedEnv.h"

namespace itcmds {
namespace {

using itlib::Fw;

std::string bytes(const std::vector<U8> &v) { return std::string(v.begin(), v.end()); }

class ItFwDownload : public ItCmdRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    // An IT controller running `running`; `more`: further members.
    void start(const Fw &running, const std::string &more = "") { start(running.build(), more); }
    void start(const std::vector<U8> &img, const std::string &more = "") {
        // A fresh controller: the simulator's kept state and journal go.
        std::remove(root.at("/esxisim/state.json").c_str());
        root.writeFile("/esxisim/journal.log", "");
        controller(itPages(more) + R"(, "facts": {"msgVersion": 518}, "images": [{"type": 1, "size": )" +
                   std::to_string(img.size()) + R"(, "hex": ")" + itlib::hexOf(img) + R"("})" + images_ + "]" + psoc_);
    }
    static Fw running(U8 major = 5) {
        Fw f;
        f.major = major;
        f.size = 4096;
        return f;
    }
    testsupport::RunResult download(const std::string &file, const std::vector<std::string> &opts = {},
                                    const std::string &kind = "") {
        const std::string path = root.writeFile("/work/image.rom", file);
        std::vector<std::string> args = {"/c1", "download"};
        if (!kind.empty())
            args.push_back(kind);
        args.push_back("file=" + path);
        args.insert(args.end(), opts.begin(), opts.end());
        testsupport::RunResult r = kelvra(args);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    size_t downloads() const { return count({"fn=0x09"}); }
    size_t resets() const { return count({"reset=1"}); }
    std::string psoc_;
    std::string images_; // further flash images (JSON members)
};

// IO unit page 0 with the controller's NVDATA version (default and persistent).
std::string nvdataPage(const char *version) {
    return std::string(R"({"type": 0, "number": 0, "length": 20, "set": [[12, 4, ")") + version + R"("], [16, 4, ")" +
           version + R"("]]})";
}

TEST_F(ItFwDownload, FirmwareImagesAndTheirChecks) {
    Fw newer;
    newer.major = 6;
    Fw same;
    same.major = 5;
    Fw older;
    older.major = 4;
    std::vector<U8> badSum = newer.build();
    badSum[1000] ^= 1;
    std::vector<U8> headerOut = newer.build();
    itlib::put(headerOut, 44, 4, 0x7FFFFF00);
    Fw::seal(headerOut);
    std::vector<U8> notCbb = newer.build();
    itlib::put(notCbb, 0, 4, 0xEB000042);
    Fw::seal(notCbb);
    const char *older_ = "The image file has older version than that of the controller. The firmware is not flashed.";
    const struct Case {
        const char *what;
        std::vector<U8> image;
        std::vector<std::string> opts;
        const char *nvdata; // the controller's NVDATA version, or null
        std::string status, description;
        size_t downloads, resets;
    } cases[] = {
        {"newer", newer.build(), {}, nullptr, "Success", "Firmware Flash Successful", 3, 1},
        {"newer without reset", newer.build(), {"noreset"}, nullptr, "Success", "Firmware Flash Successful", 3, 0},
        {"same major, NVDATA not older",
         same.build(),
         {"noreset"},
         "0x00030000",
         "Success",
         "Firmware Flash Successful",
         3,
         0},
        {"same major, NVDATA older",
         same.build(),
         {"noreset"},
         "0x04000000",
         "Failure",
         "NVDATA mismatch found.noreset option is not allowed",
         0,
         0},
        {"older", older.build(), {}, nullptr, "Failure", older_, 0, 0},
        {"older with noverchk", older.build(), {"noverchk"}, nullptr, "Success", "Firmware Flash Successful", 3, 1},
        {"older with noreset",
         older.build(),
         {"noreset", "noverchk"},
         nullptr,
         "Failure",
         "noreset option is not allowed during firmware downgrade",
         0,
         0},
        {"checksum", badSum, {}, nullptr, "Failure", "The image checksum is invalid.", 0, 0},
        {"signature", std::vector<U8>(4096, 0x11), {}, nullptr, "Failure", "The image signature is invalid.", 0, 0},
        {"first word without the CBB tag", notCbb, {}, nullptr, "Failure", "The image signature is invalid.", 0, 0},
        {"version header outside the file",
         headerOut,
         {},
         nullptr,
         "Failure",
         "The firmware header lies outside the image file.",
         0,
         0},
        {"forcehcb",
         newer.build(),
         {"forcehcb"},
         nullptr,
         "Failure",
         "ForceHCB option is unsupported in this platform.",
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(running(), c.nvdata ? nvdataPage(c.nvdata) : "");
        testsupport::RunResult r = download(bytes(c.image), c.opts);
        EXPECT_EQ(valueOf(r.out, "Status"), c.status) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(r.exitCode, c.status == "Success" ? 0 : 255);
        EXPECT_EQ(downloads(), c.downloads);
        EXPECT_EQ(resets(), c.resets);
        if (c.downloads) {
            EXPECT_EQ(count({"fn=0x09", "last=1", "flashed=" + std::to_string(c.image.size())}), 1u);
        }
        const bool sent = r.out.find("Downloading image.Please wait...") != std::string::npos;
        EXPECT_EQ(sent, c.downloads > 0) << r.out;
    }
}

TEST_F(ItFwDownload, FilesThatAreNoImage) {
    start(running());
    root.mkdirs("/work/folder");
    const struct {
        const char *what;
        std::string path;
        std::string description;
    } cases[] = {
        {"missing", root.at("/work/none.rom"),
         "\nFile doesn't exists or not a regular file. Name " + root.at("/work/none.rom") + ".\n\n"},
        {"folder", root.at("/work/folder"),
         "\nFile doesn't exists or not a regular file. Name " + root.at("/work/folder") + ".\n\n"},
        {"empty", root.writeFile("/work/empty.rom", ""), "File read failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RunResult r = kelvra({"/c1", "download", "file=" + c.path, "J"});
        std::string out = r.out;
        for (const char *e : {"&quot;", "&apos;"})
            for (size_t p; (p = out.find(e)) != std::string::npos;)
                out.replace(p, std::strlen(e), e[1] == 'q' ? "\"" : "'");
        EXPECT_NE(out.find("\"Status\" : \"Failure\""), std::string::npos) << out;
        std::string want = c.description;
        for (size_t p; (p = want.find('\n')) != std::string::npos;)
            want.replace(p, 1, "\\n");
        EXPECT_NE(out.find("\"Description\" : \"" + want + "\""), std::string::npos) << out;
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(downloads(), 0u);
    }
}

TEST_F(ItFwDownload, PackagesAgainstThePackageVersion) {
    // The running image carries package version 3.2.
    std::vector<U8> run = running().build();
    itlib::put(run, 30, 1, 2);
    itlib::put(run, 31, 1, 3);
    Fw::seal(run);
    const std::vector<U8> fw = Fw().build();
    const struct {
        const char *what;
        U16 version;
        std::vector<std::string> opts;
        std::string description;
        size_t downloads;
    } cases[] = {
        {"newer package", 0x0400, {}, "Firmware Flash Successful", 3},
        {"same package", 0x0302, {"noreset"}, "Firmware Flash Successful", 3},
        {"older package",
         0x0301,
         {},
         "The image file has older version than that of the controller. The firmware "
         "is not flashed.",
         0},
        {"older package with noreset",
         0x0301,
         {"noreset"},
         "noreset option is not allowed during package downgrade.",
         0},
        {"older package with noverchk", 0x0301, {"noverchk"}, "Firmware Flash Successful", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(run);
        testsupport::RunResult r = download(bytes(itlib::package({{1, fw}}, 1, c.version)), c.opts);
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(downloads(), c.downloads);
    }
    // A package whose bytes do not add up to 0.
    std::vector<U8> bad = itlib::package({{1, fw}}, 1, 0x0400);
    bad.back() ^= 1;
    testsupport::RunResult r = download(bytes(bad));
    EXPECT_EQ(valueOf(r.out, "Description"), "The image checksum is invalid.") << r.out;
}

TEST_F(ItFwDownload, LibraryStatusesAndOtherImageKinds) {
    Fw wrongRevision;
    wrongRevision.major = 6;
    wrongRevision.lowRev = 3;
    const std::vector<U8> fw = Fw().build(), bios(512, 0x55);
    const struct {
        const char *what;
        std::string kind;
        std::vector<U8> image;
        std::string description;
        int exitCode;
    } cases[] = {
        {"chip or revision", "", wrongRevision.build(), "Invalid Flash Image, Chip or revision is not matching", 255},
        {"status without a text", "", itlib::package({{1, fw}, {7, bios}}, 1, 0x0400), "Flash failed.", 255},
        {"option ROM the library refuses", "bios", bios, "Invalid Flash Image BIOS Signature", 255},
        {"CPLD on another model", "cpld", bios, "CPLD download is un-supported", 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(running());
        testsupport::RunResult r = download(bytes(c.image), {}, c.kind);
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(downloads(), 0u);
    }
}

// The request fields the library receives for each option.
TEST_F(ItFwDownload, FlashRequestFields) {
    Fw newer;
    newer.major = 6;
    Fw older;
    older.major = 4;
    const std::vector<U8> bios(512, 0x55);
    const struct {
        const char *what;
        std::string kind;
        std::vector<U8> image;
        std::vector<std::string> opts;
        std::string fields;
    } cases[] = {
        {"firmware", "", newer.build(), {}, "flash type=0 downgrade=0 noreset=0 force=0"},
        {"firmware with force", "", newer.build(), {"force"}, "flash type=0 downgrade=0 noreset=0 force=8"},
        {"older firmware with noverchk stays unmarked",
         "",
         older.build(),
         {"noverchk"},
         "flash type=0 downgrade=0 noreset=0 force=0"},
        {"bios with noreset", "bios", bios, {"noreset"}, "flash type=1 downgrade=0 noreset=1 force=0"},
        {"efibios", "efibios", bios, {}, "flash type=3 downgrade=0 noreset=0 force=0"},
        {"fcode", "fcode", bios, {}, "flash type=2 downgrade=0 noreset=0 force=0"},
    };
    root.writeFile("/work/kelvraconf.ini", "DEBUGLEVEL=4\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(running());
        std::remove(root.at("/work/kelvra.log").c_str());
        download(bytes(c.image), c.opts, c.kind);
        const std::string log = root.readFile("/work/kelvra.log");
        EXPECT_NE(log.find("ITCtFlshCp::process - " + c.fields + " size=" + std::to_string(c.image.size())),
                  std::string::npos)
            << log;
    }
}

// An IR controller refuses what only IT controllers take, before sending.
TEST_F(ItFwDownload, IrControllerRefusals) {
    const std::vector<U8> fw = Fw().build();
    const struct {
        const char *what;
        std::string kind;
        std::vector<U8> image;
        std::vector<std::string> opts;
        std::string description;
    } cases[] = {
        {"package", "", itlib::package({{1, fw}}, 1, 0x0400), {}, "Unsupported image."},
        {"IT firmware image", "", fw, {}, "The image signature is invalid."},
        {"forcehcb", "", fw, {"forcehcb"}, "ForceHCB option is unsupported."},
        {"cpld", "cpld", fw, {}, "CPLD download is un-supported"},
        {"psoc", "psoc", fw, {}, "PSoC programming is not supported on this controller"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.writeFile("/esxisim/journal.log", "");
        scenario(itlib::instances({testsupport::simIoc(0, "\"kind\": \"ir\", " + itPages())}));
        testsupport::RunResult r = download(bytes(c.image), c.opts, c.kind);
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(downloads(), 0u);
    }
}

// An IR controller takes an older image only with noverchk, and then marks
// the request as a permitted downgrade. A manufacturing page that the
// downgrade cannot write back after the firmware went in is told as such.
TEST_F(ItFwDownload, IrOlderImageOnlyWithNoverchk) {
    // Images of the IR family (four signature words, the firmware version at
    // byte 20), their words summing to 0.
    auto irImage = [](U32 version) {
        std::vector<U8> image(4096, 0);
        itlib::put(image, 0, 4, 0xEA000000u);
        itlib::put(image, 4, 4, 0x5AFAA55Au);
        itlib::put(image, 8, 4, 0xA55AFAA5u);
        itlib::put(image, 12, 4, 0x5AA55AFAu);
        itlib::put(image, 20, 4, version);
        Fw::seal(image);
        return image;
    };
    const std::vector<U8> running = irImage(0x05000100u), image = irImage(0x04000100u);
    // Manufacturing page 2 holds an NVRAM value of its own; writing it back can be refused.
    const std::string page2 = R"({"type": 9, "number": 2, "length": 12, "nvram": {"set": [[4, 4, "0xA1A2A3A4"]]}})";
    const std::string refused =
        R"(, "faults": [{"function": 4, "action": 4, "pageType": 9, "pageNumber": 2, "iocStatus": 34}])";
    const struct {
        const char *what;
        std::vector<std::string> opts;
        const char *fields; // logged for the request sent, or null
        std::string description;
        std::string more = "";
    } cases[] = {
        {"without noverchk",
         {},
         nullptr,
         "The image file has older version than that of the controller. The firmware is not flashed."},
        {"with noverchk", {"noverchk"}, "flash type=0 downgrade=1 noreset=0 force=0", "Firmware Flash Successful"},
        {"with noverchk, a page not written back",
         {"noverchk"},
         "flash type=0 downgrade=1 noreset=0 force=0",
         "Firmware flashed, but the manufacturing pages were not all restored; the file saved in the working "
         "directory holds them",
         refused},
    };
    root.writeFile("/work/kelvraconf.ini", "DEBUGLEVEL=4\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.writeFile("/esxisim/journal.log", "");
        // Firmware 05.00.01.00 running.
        scenario(itlib::instances({testsupport::simIoc(0, "\"kind\": \"ir\", " + itPages(page2) +
                                                              R"(, "images": [{"type": 1, "size": 4096, "hex": ")" +
                                                              itlib::hexOf(running) + "\"}]" + c.more)}));
        std::remove(root.at("/work/kelvra.log").c_str());
        testsupport::RunResult r = download(bytes(image), c.opts);
        const std::string log = root.readFile("/work/kelvra.log");
        if (c.fields) {
            EXPECT_NE(log.find(std::string("ITCtFlshCp::process - ") + c.fields), std::string::npos) << log;
            EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
            EXPECT_EQ(valueOf(r.out, "Status"), c.more.empty() ? "Success" : "Failure") << r.out;
            EXPECT_EQ(r.exitCode == 0, c.more.empty()) << r.out;
        } else {
            EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
            EXPECT_EQ(log.find("ITCtFlshCp::process - flash type="), std::string::npos) << log;
            EXPECT_EQ(downloads(), 0u);
        }
    }
}

// The EFI image of the file replaces the flash's EFI image; the flash's other
// kinds are kept. A BIOS region whose images fail their signature checks is
// not overwritten: the download ends before anything is written.
TEST_F(ItFwDownload, EfiImageOverTheBiosRegion) {
    using itlib::rom;
    const std::vector<U8> efi = rom(3, 0x1234, true, 9);
    std::vector<U8> badPcir = rom(0, 0xE6, false, 1);
    badPcir[0x40] = 'X';
    const struct {
        const char *what;
        std::vector<U8> region;
        std::string status, description;
        size_t downloads;
    } cases[] = {
        {"x86 and FCode images in the region", itlib::concat({rom(0, 0xE6, false, 1), rom(1, 0xE6, true, 3)}),
         "Success", "EFI Bios Flash Successful", 1},
        {"a region of zeros", std::vector<U8>(1536, 0), "Failure", "Invalid Flash Image BIOS Signature", 0},
        {"an image without its PCI data structure", itlib::concat({badPcir, rom(1, 0xE6, true, 3)}), "Failure",
         "Invalid Flash Image BIOS Signature", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        images_ = R"(, {"type": 2, "size": )" + std::to_string(c.region.size()) + R"(, "hex": ")" +
                  itlib::hexOf(c.region) + "\"}";
        start(running());
        images_.clear();
        testsupport::RunResult r = download(bytes(efi), {}, "efibios");
        EXPECT_EQ(valueOf(r.out, "Status"), c.status) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(count({"fn=0x09", "download=2"}), c.downloads);
        if (c.downloads) {
            // x86, EFI, FCode: the new EFI image between the kept ones.
            EXPECT_EQ(count({"fn=0x09", "download=2", "size=1536", "last=1"}), 1u);
        }
    }
}

// An older image whose NVDATA goes back on an IT controller: the
// manufacturing pages that differ from their defaults (2 and 3) are saved,
// the persistent region erased, the image downloaded, the controller reset,
// the pages written back and the controller reset again. A page that cannot
// be read or written back is skipped: the pages after it are still written
// back and the controller still reset, the answer says the firmware went in
// without that page, and the save file that holds it stays.
TEST_F(ItFwDownload, ItDowngradeRestoresThePagesItCan) {
    Fw older = running(4);
    older.nvdata = 2;
    const std::string pages = R"({"type": 9, "number": 2, "length": 12, "nvram": {"set": [[4, 4, "0xA1A2A3A4"]]}},
        {"type": 9, "number": 3, "length": 12, "nvram": {"set": [[4, 4, "0xB1B2B3B4"]]}})";
    const std::string notAll = "Firmware flashed, but the manufacturing pages were not all restored; the file saved "
                               "in the working directory holds them";
    // Page 2's header is asked before the restore too: the restore's is the last.
    start(running(), pages);
    download(bytes(older.build()), {"noverchk"});
    const size_t headers = count({"action=0", "page=0x09.2"});
    ASSERT_GE(headers, 2u);
    const std::string lastHeader = R"({"function": 4, "action": 0, "pageType": 9, "pageNumber": 2, "after": )" +
                                   std::to_string(headers - 1) + R"(, "iocStatus": 4})";
    const struct {
        const char *what;
        std::string faults;
        std::string status, description;
        size_t page2Written, page3Written, resets;
        bool fileKept;
    } cases[] = {
        {"every page read and written back", "", "Success", "Firmware Flash Successful", 1, 1, 2, false},
        // The save reads page 2 first; the restore's read of it fails.
        {"page 2's NVRAM read failing after the download",
         R"({"function": 4, "action": 6, "pageType": 9, "pageNumber": 2, "after": 1, "iocStatus": 4})", "Failure",
         notAll, 0, 1, 2, true},
        {"page 2's header failing after the download", lastHeader, "Failure", notAll, 0, 1, 2, true},
        {"page 2's write-back refused",
         R"({"function": 4, "action": 4, "pageType": 9, "pageNumber": 2, "iocStatus": 34})", "Failure", notAll, 0, 1, 2,
         true},
        // The region was erased and nothing written back: the file is the
        // pages' only copy.
        {"the download failing", R"({"function": 9, "iocStatus": 4})", "Failure", "Flash failed.", 0, 0, 1, true},
    };
    const std::string file = root.at("/work/5abcdef000123456.dat");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(file.c_str());
        start(running(), pages + (c.faults.empty() ? "" : "], \"faults\": [" + c.faults));
        testsupport::RunResult r = download(bytes(older.build()), {"noverchk"});
        EXPECT_EQ(valueOf(r.out, "Status"), c.status) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(r.exitCode == 0, c.status == "Success") << r.out;
        EXPECT_EQ(count({"fn=0x17", "clean=0x4000000"}), 1u);
        EXPECT_EQ(count({"action=4", "page=0x09.2", "ioc=0x0000"}), c.page2Written);
        EXPECT_EQ(count({"action=4", "page=0x09.3", "ioc=0x0000"}), c.page3Written);
        EXPECT_EQ(resets(), c.resets);
        EXPECT_EQ(access(file.c_str(), F_OK) == 0, c.fileKept);
        if (c.fileKept) {
            EXPECT_NE(root.readFile("/work/5abcdef000123456.dat").find("<$#PS#$>0000000200000012"), std::string::npos);
        }
    }
}

// The hash the processor logs for the bytes it hands to the programming.
unsigned psocHash(const std::string &b) {
    unsigned h = 0;
    for (unsigned char c : b)
        h = h * 31 + c;
    return h;
}

fwgen::Part pblp(const std::string &env, uint32_t size) {
    fwgen::Part p;
    p.name = "PBLP";
    p.size = size;
    p.env = env;
    p.envOffset = 2048;
    return p;
}

std::string bpn(const char *number) { return std::string("BASE_PART_NUMBER=") + number + std::string("\0FW=30\0", 8); }

class ItPsocDownload : public ItFwDownload {
protected:
    void SetUp() override {
        ItFwDownload::SetUp();
        root.writeFile("/work/kelvraconf.ini", "DEBUGLEVEL=3\n");
    }
    // The controller's PSoC reports part number 12345 unless there is none.
    void psocController(bool withPsoc) {
        psoc_ = withPsoc ? R"(, "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "version": [0, 0, 0, 0, 0, 3, 1, 4]})"
                         : "";
        start(running(24));
        psoc_.clear();
        std::remove(root.at("/work/kelvra.log").c_str());
    }
    std::string log() const { return root.readFile("/work/kelvra.log"); }
};

TEST_F(ItPsocDownload, TheImageMatchingThePartNumberIsProgrammed) {
    const std::string other = bpn("11111"), mine = bpn("12345");
    const std::string package = fwgen::image({pblp(other, 4096), pblp(mine, 6000), pblp(mine, 4096)});
    const std::string bare = fwgen::image({pblp("FW=30", 4096), pblp("", 4096)});
    // Filler before the matching component: its bytes, not those at the
    // total size of the components before it.
    fwgen::Part padded = pblp(mine, 6000);
    padded.gapBefore = 512;
    const std::string paddedPackage = fwgen::image({pblp(other, 4096), padded});
    fwgen::Part hostile = pblp(mine, 4096);
    hostile.envOffset = 4094; // the block would cross the component's end
    const std::string hostileImage = fwgen::image({hostile});
    const struct {
        const char *what;
        bool withPsoc;
        std::string image;
        std::string chosen; // "found:offset:size" as logged
        std::string handed; // the bytes handed to the programming
        std::string description;
    } cases[] = {
        {"first matching component", true, package, "1 psocImageOffset:0x1000 fileSize:0x1770",
         package.substr(4096, 6000), "PSoC programming failed."},
        {"matching component after filler", true, paddedPackage, "1 psocImageOffset:0x1200 fileSize:0x1770",
         paddedPackage.substr(4608, 6000), "PSoC programming failed."},
        {"no component matches", true, fwgen::image({pblp(other, 4096)}), "0 psocImageOffset:0x0 fileSize:0x0",
         fwgen::image({pblp(other, 4096)}), "PSoC programming failed."},
        {"bare image without the capability", false, bare, "0 psocImageOffset:0x0 fileSize:0x0", bare,
         "PSoC programming failed."},
        {"package without the capability", false, package, "0 psocImageOffset:0x0 fileSize:0x0", "",
         "Controller does not support PSOC Update."},
        {"environment block outside the component", true, hostileImage, "0 psocImageOffset:0x0 fileSize:0x0",
         hostileImage, "PSoC programming failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        psocController(c.withPsoc);
        testsupport::RunResult r = download(c.image, {}, "psoc");
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_NE(r.exitCode, 0);
        const std::string l = log();
        EXPECT_NE(l.find("ctrlPartNumber:" + std::string(c.withPsoc ? "12345" : "0")), std::string::npos) << l;
        EXPECT_NE(l.find("psocBPNFound:" + c.chosen), std::string::npos) << l;
        if (c.handed.empty()) {
            EXPECT_EQ(l.find("image handed over"), std::string::npos);
            EXPECT_EQ(r.out.find("Downloading image"), std::string::npos);
            continue;
        }
        char want[96];
        std::snprintf(want, sizeof want, "image handed over: %zu bytes, hash 0x%08x", c.handed.size(),
                      psocHash(c.handed));
        EXPECT_NE(l.find(want), std::string::npos) << l;
        EXPECT_NE(r.out.find("Downloading image.Please wait..."), std::string::npos);
    }
    EXPECT_EQ(downloads(), 0u);
}

// Whether the controller has a PSoC, and its part, rest on its IOC facts
// (their message version): facts that never answer refuse the download with
// their status, and nothing is handed over.
TEST_F(ItPsocDownload, FactsThatNeverAnswerRefuseTheDownload) {
    psoc_ = R"(, "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "version": [0, 0, 0, 0, 0, 3, 1, 4]},
               "faults": [{"function": 3, "iocStatus": 4}])";
    start(running(24));
    psoc_.clear();
    std::remove(root.at("/work/kelvra.log").c_str());
    testsupport::RunResult r = download(fwgen::image({pblp(bpn("12345"), 4096)}), {}, "psoc");
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Failed to read IOC FACTS (status 0x4004)") << r.out;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(log().find("image handed over"), std::string::npos);
    EXPECT_EQ(downloads(), 0u);
}

// A bare PSoC image is programmed whole over the simulated bootloader.
TEST_F(ItPsocDownload, BareImageProgrammed) {
    psoc_ = R"(, "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "siliconId": "0x2E1A1069", "lastRow": 255})";
    start(running(24));
    psoc_.clear();
    const std::vector<psoctest::Row> rows = {psoctest::patternRow(0, 64), psoctest::patternRow(7, 64)};
    const std::vector<uint8_t> file = psoctest::psocFile(psoctest::appImage(0x2E1A1069, 0, 0, rows));
    testsupport::RunResult r = download(std::string(file.begin(), file.end()), {}, "psoc");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"),
              "CRITICAL! PSoC programming successful. Please power cycle the system for changes to take effect.")
        << r.out;
    EXPECT_EQ(testsupport::slurp(root.at("/esxisim/psoc0.rows")), psoctest::rowsDump(rows));
}

} // namespace
} // namespace itcmds
