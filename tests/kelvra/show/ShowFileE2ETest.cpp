// "show file=" through the real program on image files built at test time:
// RAID component images, IT firmware with NVDATA, IT complete flash images
// with option ROMs, and damaged variants of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "ImageGen.h"
#include "ShowGolden.h"
#include "ScopedEnv.h"

namespace {

using showtest::expectGolden;
using showtest::normalised;
using testsupport::TempRoot;

// The fixture gives a test its own root with the RAID library staged in it and holds TZ at UTC
// until the test ends. Images reach the program as files below that root, so nothing carries over
// from one test to the next.
class ShowFile : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root); }
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    fe::Run show(const std::string &path, bool json = true) {
        std::vector<std::string> args = {"show", "file=" + path};
        if (json)
            args.push_back("J");
        return fe::kelvra(root, args);
    }
    // Images go to one path, so a second call within a test replaces the first image. A test that
    // must keep two files apart has to write them itself and call show().
    fe::Run showImage(imagegen::Bytes img, bool json = true) {
        return show(root.writeFile("/images/fw.rom", img.str()), json);
    }
    TempRoot root;
};

std::string description(const std::string &out) {
    const std::string key = "&quot;Description&quot; : &quot;";
    size_t at = out.find(key);
    if (at == std::string::npos)
        return "<none>";
    at += key.size();
    return out.substr(at, out.find("&quot;", at) - at);
}

// Four components shared by the listing and damage tests. envSize is stored with the APP entry,
// and a value other than 0 lets a test claim an environment size the image does not hold.
imagegen::Bytes raidImage(uint32_t envSize = 0) {
    // The explicit lengths keep the NUL bytes, at which a plain literal would stop. For APP,
    // "VER=1" and its NUL take 6 bytes and "PACKAGE=24.18.0-0021" and its NUL take 21, which makes
    // 27. Changing a text means counting again.
    const imagegen::Component parts[] = {
        {std::string("SBR\0", 4), "SBR-1.02", "", 0},
        {"APP ", "5.180.02-3455", std::string("VER=1\0PACKAGE=24.18.0-0021\0", 27), envSize},
        {"BIOS", "7.18.01.0 \n", std::string("FlashRegion=2\0", 14), 0},
        {"BOOT", "0.01", "", 0},
    };
    return imagegen::raidImage(parts, 4);
}

TEST_F(ShowFile, RaidComponentImage) {
    fe::Run r = showImage(raidImage());
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-file-raid.json", normalised(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");
    // The same image without J, so the plain text report is pinned against its own golden file.
    r = showImage(raidImage(), false);
    expectGolden("show-file-raid.txt", normalised(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(ShowFile, ItFirmwareWithNvdata) {
    fe::Run r = showImage(imagegen::itFirmware(true));
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-file-it.json", normalised(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");
}

TEST_F(ShowFile, ItCompleteFlashWithOptionRoms) {
    fe::Run r = showImage(imagegen::completeFlash());
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("show-file-flash.json", normalised(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");

    // An option ROM of length 0 ends the walk over the BIOS region.
    imagegen::Bytes stuck = imagegen::completeFlash();
    // The length field set to 0 belongs to the first option ROM of the region; adding it to the
    // ROM's start would lead back to the same ROM. The legacy BIOS has been seen by then and stays
    // "Yes", while FCODE lies behind it and turns to "No".
    stuck.u16(imagegen::kBiosRegion + 0x20 + 16, 0);
    r = showImage(stuck);
    EXPECT_EQ(description(r.r.out), "File is a IT Complete flash image") << r.r.out;
    EXPECT_NE(r.r.out.find("&quot;Legacy BIOS&quot;,\n\t\t\t\t&quot;Present&quot; : &quot;Yes&quot;"),
              std::string::npos)
        << r.r.out;
    EXPECT_NE(r.r.out.find("&quot;FCODE&quot;,\n\t\t\t\t&quot;Present&quot; : &quot;No&quot;"), std::string::npos)
        << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
}

// Images that are read to the end but hold less: the answer is a success
// with the message naming what was found.
TEST_F(ShowFile, PartialImagesAnswerWithTheirMessage) {
    imagegen::Bytes noNvdata = imagegen::itFirmware(false);
    imagegen::Bytes badSum = imagegen::itFirmware(true);
    // One byte of the firmware changes, so its sum no longer matches and the Firmware row goes.
    // The NVDATA is untouched and still found, which is why this case alone expects an NVDATA row
    // and exit code 0 beside "Unknown file".
    badSum.u8(imagegen::kBootSize + 100, 1);
    imagegen::Bytes gap = imagegen::completeFlash();
    gap.u32(imagegen::kFirstLayoutRegions + 16 + 4, 0x40010); // second region no longer follows the first
    imagegen::Bytes wrongSize = imagegen::completeFlash();
    // The content stays that of a complete flash image; the size, 512 bytes off kFlashSize, is
    // what rules out a layout.
    wrongSize.fit(imagegen::kFlashSize + 512);
    struct Case {
        const char *name;
        imagegen::Bytes img;
        const char *message;
        bool firmwareRow;
        bool nvdataRow;
        bool exitZero; // the command's result is that of the NVDATA search
    } cases[] = {
        {"without NVDATA", noNvdata, "File is a IT Firmware image without NVDATA", true, false, false},
        {"bad checksum", badSum, "Unknown file", false, true, true},
        {"layout with a gap", gap, "Unknown file", false, false, false},
        {"no layout for the size", wrongSize, "Unknown file", false, false, false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        fe::Run r = showImage(c.img);
        EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
        EXPECT_EQ(description(r.r.out), c.message) << r.r.out;
        // The answer says what the exit code says.
        EXPECT_EQ(r.r.out.find("&quot;Status&quot; : &quot;Success&quot;") != std::string::npos, c.exitZero) << r.r.out;
        EXPECT_EQ(r.r.out.find("&quot;Firmware&quot;") != std::string::npos, c.firmwareRow) << r.r.out;
        EXPECT_EQ(r.r.out.find("&quot;NVDATA&quot;") != std::string::npos, c.nvdataRow) << r.r.out;
        // Option ROMs are reported for a complete flash image, so even the two cases built from
        // one must not show that table.
        EXPECT_EQ(r.r.out.find("OpROM Overview"), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode == 0, c.exitZero) << r.r.exitCode;
        EXPECT_EQ(r.r.err, "");
    }
}

// Which RAID images are listed, and the package version entry.
TEST_F(ShowFile, RaidListingRules) {
    using imagegen::Component;
    const Component bios[] = {{"BIOS", "7.18.01.0", "", 0}};
    const Component app[] = {{"APP ", "5.180.02-3455", "", 0}};
    // BOOT stands beside APP here and in noPackage because a lone APP gets no package version
    // entry at all, as the last case shows. The 9 bytes are "PACKAGE=" and its NUL: a key that is
    // present with nothing as its value, which must give "" and not "NA".
    const Component emptyPackage[] = {{"APP ", "1", std::string("PACKAGE=\0", 9), 0}, {"BOOT", "", "", 0}};
    const Component noPackage[] = {{"APP ", "1", std::string("PACKAGEX=1\0", 11), 0}, {"BOOT", "", "", 0}};
    // One more than the 64 components the listing holds, all alike so that rows can be counted by
    // name.
    std::vector<Component> many(65, Component{"NVDT", "3.1", "", 0});
    // A lone APP whose first words carry the ZMI 2.6 signature is listed.
    imagegen::Bytes signedApp = imagegen::raidImage(app, 1);
    // The three words at offsets 4, 8 and 12 are what separates this image from the unsigned lone
    // APP, which is refused. The word at offset 0 is left as generated.
    signedApp.u32(4, 0x5AEAA500u);
    signedApp.u32(8, 0xA55AEAA5u);
    signedApp.u32(12, 0x5AA55AEAu);
    struct Case {
        const char *name;
        imagegen::Bytes img;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        bool ok;
    } cases[] = {
        {"a lone BIOS with unknown signature words", imagegen::raidImage(bios, 1), {"BIOS"}, {}, true},
        {"a lone APP with unknown signature words", imagegen::raidImage(app, 1), {"Invalid image"}, {"APP "}, false},
        {"PACKAGE with an empty value",
         imagegen::raidImage(emptyPackage, 2),
         {"&quot;Firmware Package Version&quot; : {\n\t\t\t&quot;Version&quot; : &quot;&quot;"},
         {},
         true},
        {"PACKAGEX does not count",
         imagegen::raidImage(noPackage, 2),
         {"&quot;Firmware Package Version&quot; : {\n\t\t\t&quot;Version&quot; : &quot;NA&quot;"},
         {},
         true},
        {"a lone APP has no package version", signedApp, {"5.180.02-3455"}, {"Firmware Package Version"}, true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        fe::Run r = showImage(c.img);
        for (const std::string &p : c.present)
            EXPECT_NE(r.r.out.find(p), std::string::npos) << p << "\n" << r.r.out;
        for (const std::string &a : c.absent)
            EXPECT_EQ(r.r.out.find(a), std::string::npos) << a << "\n" << r.r.out;
        EXPECT_EQ(r.r.exitCode == 0, c.ok) << r.r.out;
        EXPECT_EQ(r.r.err, "");
    }
    // The 65th component is not recorded.
    fe::Run r = showImage(imagegen::raidImage(many.data(), many.size()));
    size_t rows = 0;
    // Searching on from p + 1 steps past the match just counted. The quotes around the name keep
    // the count to whole values.
    for (size_t p = r.r.out.find("&quot;NVDT&quot;"); p != std::string::npos;
         p = r.r.out.find("&quot;NVDT&quot;", p + 1))
        ++rows;
    EXPECT_EQ(rows, 64u);
    EXPECT_EQ(r.r.exitCode, 0);
}

// Damaged images: every one ends with a failure and the exact text, read
// within the file (the suite runs under the address sanitizer).
TEST_F(ShowFile, DamagedImagesFail) {
    using imagegen::Bytes;
    std::string raidBytes = raidImage().str();
    Bytes raidTruncated;
    raidTruncated.text(0, raidBytes.substr(0, 0x400 + 200)); // SBR block cut off
    // The size lies 16 below 0x80000000, so a bound check that added an offset of 16 or more in
    // signed 32 bits would overflow.
    Bytes raidEnvTooLong = raidImage(0x7FFFFFF0u);
    Bytes raidHeaderCut;
    // Three whole components and 40 bytes of the fourth: the walk gets through SBR, APP and BIOS
    // and runs out of file inside BOOT.
    raidHeaderCut.text(0, raidBytes.substr(0, 3 * imagegen::kComponentSize + 40));

    std::string itBytes = imagegen::itFirmware(true).str();
    Bytes itTruncated;
    itTruncated.text(0, itBytes.substr(0, imagegen::kBootSize + 512 + 80)); // NVDATA directory cut off
    Bytes itNoFirmware;
    itNoFirmware.text(0, itBytes.substr(0, imagegen::kBootSize + 100));
    Bytes itProductTooFar = imagegen::itFirmware(true);
    itProductTooFar.u16(imagegen::kBootSize + 512 + 64 + 28, 0xFFFF);
    Bytes itLoop = imagegen::itFirmware(true);
    itLoop.u8(imagegen::kBootSize + 512, 0);         // not NVDATA
    // Next offsets count from kBootSize. This header sits at kBootSize + 512 and names 512 as its
    // successor, so a walk without a stop would read it for ever. The type has to change as well,
    // or the search would end here with the NVDATA found.
    itLoop.u32(imagegen::kBootSize + 512 + 12, 512); // and pointing at itself
    Bytes itNextTooFar = imagegen::itFirmware(true);
    // Only 0x100 below the 32-bit limit: a base of 0x100 or more added in 32 bits wraps to a small
    // offset that looks as if it were inside the file.
    itNextTooFar.u32(imagegen::kBootSize + 48, 0xFFFFFF00u);

    Bytes flashLoop = imagegen::completeFlash();
    flashLoop.u8(imagegen::kLayoutHolder + 256, 0);
    // The same loop as in itLoop, this time in the header chain that leads to the flash layout,
    // with offsets counted from kLayoutHolder.
    flashLoop.u32(imagegen::kLayoutHolder + 256 + 12, 256);
    Bytes flashRegionTooLong = imagegen::completeFlash();
    flashRegionTooLong.u32(imagegen::kSecondLayoutRegions + 16 + 8, 0x7FFFFFF0u);
    Bytes flashRegionOutside = imagegen::completeFlash();
    flashRegionOutside.u32(imagegen::kSecondLayoutRegions + 4, 0xFFFF0000u);
    Bytes flashRecordsTooMany = imagegen::completeFlash();
    flashRecordsTooMany.u16(imagegen::kLayoutHolder + 256 + 64 + 6, 0xFFFF); // region records past the file
    Bytes flashRomTooLong = imagegen::completeFlash();
    // Option ROM lengths count units of 512 bytes, so 0x200 claims 0x40000 bytes. The region
    // starts 0x40000 before the end of the file and this ROM 2048 bytes into it, so the claim ends
    // 2048 bytes past the file.
    flashRomTooLong.u16(imagegen::kFlashSize - 0x40000 + 2048 + 0x20 + 16, 0x200); // FCode image past the file

    Bytes zmi2(512);
    // These words differ from the signature used in RaidListingRules, and the block is recognised
    // as a kind of its own: it is the one case here that answers "Invalid CBB signature".
    zmi2.u32(0, 0xEA000000u);
    zmi2.u32(4, 0x5AFAA55Au);
    zmi2.u32(8, 0xA55AFAA5u);
    zmi2.u32(12, 0x5AA55AFAu);
    Bytes unknown(512, 0x11);
    // The signature words at offsets 4, 8 and 12 reach up to byte 16, so 8 bytes end after the
    // first of them.
    Bytes tiny(8);

    struct Case {
        const char *name;
        Bytes img;
        const char *text;
    } cases[] = {
        {"RAID image cut in the SBR block", raidTruncated, "Invalid image"},
        {"RAID environment size past the file", raidEnvTooLong, "Invalid image"},
        {"RAID component header cut", raidHeaderCut, "Invalid image"},
        {"IT image cut in the NVDATA", itTruncated, "Invalid image"},
        {"IT image without its firmware header", itNoFirmware, "Invalid image"},
        {"IT product identity past the file", itProductTooFar, "Invalid image"},
        {"IT extended header chain loops", itLoop, "Invalid image"},
        {"IT extended header past the file", itNextTooFar, "Invalid image"},
        {"flash layout chain loops", flashLoop, "Invalid image"},
        {"flash BIOS region longer than the file", flashRegionTooLong, "Invalid image"},
        {"flash region outside the file", flashRegionOutside, "Invalid image"},
        {"flash region records run past the file", flashRecordsTooMany, "Invalid image"},
        {"flash option ROM longer than the file", flashRomTooLong, "Invalid image"},
        {"ZMI 2 boot block", zmi2, "Invalid CBB signature"},
        {"unknown signature", unknown, "Invalid image"},
        {"shorter than the signature", tiny, "Invalid image"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        fe::Run r = showImage(c.img);
        EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
        EXPECT_EQ(description(r.r.out), c.text) << r.r.out;
        EXPECT_NE(r.r.out.find("&quot;Status&quot; : &quot;Failure&quot;"), std::string::npos) << r.r.out;
        // A failure carries no partial results, even where components or headers were read before
        // the damage was met.
        EXPECT_EQ(r.r.out.find("Response Data"), std::string::npos) << r.r.out;
        EXPECT_NE(r.r.exitCode, 0);
        EXPECT_EQ(r.r.err, "");
    }
}

// Only regular, non-empty files are read.
TEST_F(ShowFile, FilesThatCannotBeRead) {
    root.mkdirs("/images/folder");
    const std::string empty = root.writeFile("/images/empty.rom", "");
    // Calls show() directly, since showImage() would put a regular file at the path. The missing
    // file, the empty one, the folder and the null device (major 1, minor 3) share one message.
    const std::string paths[] = {root.at("/images/missing.rom"), empty, root.at("/images/folder"),
                                 root.charDevice("/dev/null", 1, 3)};
    for (const std::string &p : paths) {
        SCOPED_TRACE(p);
        fe::Run r = show(p);
        EXPECT_EQ(description(r.r.out), "Reading File failed") << r.r.out;
        EXPECT_NE(r.r.exitCode, 0);
    }
}

} // namespace
