// The firmware image handler on image files from the test's own builder:
// reading, the component scan, environment entries, and hostile layouts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CtFlshCp.h"
#include "E2EHelpers.h"
#include "FwImageGen.h"
#include "ImageHandler.h"
#include "TempRoot.h"

namespace {

using fwgen::Part;

class ImageHandlerTest : public ::testing::Test {
protected:
    // The handler over a file with these bytes; false when it was not read.
    bool load(const std::string &bytes) {
        const std::string path = root.writeFile("/img.rom", bytes);
        return h.readFile2Buffer(path.c_str()) != nullptr;
    }
    std::string name(int i) const { return std::string(h.FlashHeader[i].hdr.name, 4); }
    testsupport::TempRoot root;
    ImageHandler h;
};

Part part(const std::string &name, uint32_t size, const std::string &env = "", uint32_t gap = 0) {
    Part p;
    p.name = name;
    p.size = size;
    p.env = env;
    p.gapBefore = gap;
    return p;
}

TEST_F(ImageHandlerTest, ReadingTheFile) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(h.file_buffer, nullptr);

    const std::string missing = root.at("/none.rom");
    testing::internal::CaptureStdout();
    EXPECT_EQ(h.readFile2Buffer(missing.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image file " + missing + " open failed \n\n");

    // A folder is no image file.
    root.mkdirs("/folder");
    testing::internal::CaptureStdout();
    EXPECT_EQ(h.readFile2Buffer(root.at("/folder").c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image file " + root.at("/folder") + " open failed \n\n");

    const std::string img = fwgen::image({part("APP ", 8192)});
    ASSERT_TRUE(load(img));
    ASSERT_EQ(h.file_size, img.size());
    EXPECT_EQ(std::memcmp(h.file_buffer, img.data(), img.size()), 0);
}

TEST_F(ImageHandlerTest, ComponentScan) {
    Part foreign = part("XYZ1", 4096);
    Part otherFamily = part("BIOS", 4096);
    otherFamily.family = fwgen::kOtherFamily;
    const struct Case {
        const char *what;
        std::vector<Part> parts;
        std::vector<std::string> names;
        std::vector<uint32_t> offsets;
        bool padded;
    } cases[] = {
        {"no family word", {}, {}, {}, false},
        {"back to back",
         {part("APP ", 8192), part("BIOS", 4096), part("PBLP", 6000)},
         {"APP ", "BIOS", "PBLP"},
         {0, 8192, 12288},
         false},
        {"filler before the first",
         {part("APP ", 8192, "", 100), part("BIOS", 4096)},
         {"APP ", "BIOS"},
         {0, 8192},
         false},
        {"filler between",
         {part("APP ", 8192), part("BIOS", 4096, "", 300), part("CPLD", 4096, "", 12)},
         {"APP ", "BIOS"},
         {0, 8192},
         true},
        {"unknown tag skipped, entry reused", {foreign, part("TMMC", 4096)}, {"TMMC"}, {0}, false},
        {"another family after the first",
         {part("APP ", 8192), otherFamily, part("BTBL", 4096)},
         {"APP ", "BTBL"},
         {0, 8192},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A buffer without any family word is still a file.
        ASSERT_TRUE(load(c.parts.empty() ? std::string(5000, 'x') : fwgen::image(c.parts)));
        ASSERT_EQ(h.getFlashHeadersInMem(), static_cast<int>(c.names.size()));
        ASSERT_EQ(h.TotalFlashHeaders, c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(name(static_cast<int>(i)), c.names[i]);
            EXPECT_EQ(h.FlashHeader[i].file_offset, c.offsets[i]);
            EXPECT_EQ(h.FlashHeader[i].mem_location, h.FlashHeader[i].phdr);
            EXPECT_EQ(h.FlashHeader[i].envData, nullptr);
        }
        EXPECT_EQ(h.isPadded, c.padded);
    }
}

// The download's scan and "show file=" take the same family words: a lone
// BIOS component under each candidate word, after filler, is a component of
// the one exactly when the other lists it.
TEST_F(ImageHandlerTest, BothScannersTakeTheSameFamilyWords) {
    fe::stageRaidLibrary(root);
    std::vector<uint32_t> words = {0xEB000042u, 0x42000000u, 0};
    for (char kind : std::string("ABCX"))
        for (char digit = '0'; digit <= '9'; ++digit)
            words.push_back(static_cast<uint32_t>('K') | static_cast<uint32_t>('V') << 8 |
                            static_cast<uint32_t>(kind) << 16 | static_cast<uint32_t>(digit) << 24);
    const imagegen::Component bios[] = {{"BIOS", "7.18.01.0", "", 0}};
    size_t taken = 0;
    for (uint32_t word : words) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(&word), 4));
        imagegen::Bytes img = imagegen::raidImage(bios, 1);
        img.u32(0, word);
        // After filler, so that a signed word is not read as the file's own signature.
        ASSERT_TRUE(load(std::string(imagegen::kComponentSize, '\0') + img.str()));
        const bool download = h.getFlashHeadersInMem() == 1;
        const fe::Run r = fe::kelvra(root, {"show", "file=" + root.at("/img.rom")});
        const bool listed = r.r.exitCode == 0 && r.r.out.find("\nBIOS ") != std::string::npos;
        EXPECT_EQ(download, listed) << r.r.out;
        taken += download ? 1 : 0;
    }
    EXPECT_EQ(taken, 22u);
}

TEST_F(ImageHandlerTest, SixtyFiveComponentsGiveSixtyFour) {
    std::vector<Part> parts(65, part("APP ", 2048));
    ASSERT_TRUE(load(fwgen::image(parts)));
    EXPECT_EQ(h.getFlashHeadersInMem(), 64);
    EXPECT_EQ(h.FlashHeader[63].file_offset, 63u * 2048);
}

TEST_F(ImageHandlerTest, HostileLayoutsReadNothingOutsideTheBuffer) {
    // A header cut by the end of the file, sizes past the end or below the
    // header, a family word in the last bytes: none is a component.
    Part cut = part("APP ", 2000);
    Part pastEnd = part("APP ", 4096);
    pastEnd.sizeField = 0x7FFFFFF0;
    Part zero = part("APP ", 4096);
    zero.sizeField = 0;
    Part small = part("APP ", 4096);
    small.sizeField = 1000;
    std::string tail = fwgen::image({part("BIOS", 4096)}) + std::string("KVC0", 4) + "ab";
    const struct {
        const char *what;
        std::string bytes;
        int count;
    } cases[] = {
        {"header cut by the end", fwgen::image({cut}).substr(0, 1000), 0},
        {"flash size past the end", fwgen::image({pastEnd}), 0},
        {"flash size zero", fwgen::image({zero}), 0},
        {"flash size below the header", fwgen::image({small}), 0},
        {"family word in the last bytes", tail, 1},
        {"three bytes", "KVC", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(c.bytes));
        EXPECT_EQ(h.getFlashHeadersInMem(), c.count);
    }
}

TEST_F(ImageHandlerTest, EnvironmentEntries) {
    const std::string env = std::string("BASE_PART_NUMBER=12345\0FW=27\0", 29);
    ASSERT_TRUE(load(fwgen::image({part("PBLP", 8192, env)})));
    ASSERT_EQ(h.getFlashHeadersInMem(), 1);
    FlashHdrInfo &c = h.FlashHeader[0];
    c.envData = h.envBlock(c);
    ASSERT_NE(c.envData, nullptr);
    ASSERT_EQ(reinterpret_cast<U8 *>(c.envData), c.mem_location + c.hdr.environmentOffset);
    const struct {
        const char *name;
        const char *value;
    } cases[] = {
        {"BASE_PART_NUMBER", "12345"}, {"FW", "27"}, {"BASE", nullptr}, {"F", nullptr}, {"PACKAGE", nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const char *v = h.EnvGet(k.name, c.envData);
        if (k.value)
            EXPECT_STREQ(v, k.value);
        else
            EXPECT_EQ(v, nullptr);
    }
    EXPECT_EQ(h.EnvGet("FW", nullptr), nullptr);
}

TEST_F(ImageHandlerTest, HostileEnvironmentBlocks) {
    Part emptyFirst = part("PBLP", 8192, std::string("\0FW=1\0", 6));
    Part outside = part("PBLP", 8192, "FW=1");
    outside.envOffset = 8190; // size field would cross the component's end
    Part hugeSize = part("PBLP", 8192, "FW=1");
    hugeSize.envOffset = 8192 - 10;
    hugeSize.envSize = 0xFFFFFFF0u;
    const struct {
        const char *what;
        Part p;
        bool block;
    } cases[] = {
        {"first string empty", emptyFirst, true},
        {"block outside the component", outside, false},
        {"size beyond the buffer", hugeSize, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = fwgen::image({c.p});
        if (c.p.envOffset + 4 < c.p.size && c.p.envSize) {
            // The strings run to the last byte without an end.
            bytes.replace(c.p.envOffset + 4, 6, "FW=123");
        }
        ASSERT_TRUE(load(bytes));
        ASSERT_EQ(h.getFlashHeadersInMem(), 1);
        _FW_ENV_DATA *env = h.envBlock(h.FlashHeader[0]);
        EXPECT_EQ(env != nullptr, c.block);
        EXPECT_EQ(h.EnvGet("FW", env), nullptr);
    }
}

// Version texts compared field by field.
TEST(FwImageVersion, CompareVersion) {
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"5.1.0", "5.1.0", 0},
        {"5.1.0", "5.1.0-1", -1},
        {"5.1.0-1", "5.1.0", 1},
        {"5.10", "5.9", 1},
        {"5.9", "5.10", -1},
        {"5.1", "5.1.0", -1},
        {"", "", 0},
        {"", "1", -1},
        {"26.00.01", "26.00.00", 1},
        {"65536", "0", 0},
    };
    for (const auto &c : cases) {
        const int r = fwimage::CompareVersion(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " against " << c.b;
    }
}

// The image dump lands in the working directory under its index, replacing an
// older dump; a name it may not replace is reported.
TEST(FwImageDump, WritesTheIndexedFile) {
    testsupport::TempRoot root;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(root.at("/").c_str()), 0);
    root.writeFile("/TempRom_3.bin", "old contents");
    const U8 bytes[] = {1, 2, 3, 0, 5};
    testing::internal::CaptureStdout();
    fwimage::DumpImage(bytes, sizeof bytes, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(root.readFile("/TempRom_3.bin"), std::string("\x01\x02\x03\x00\x05", 5));
    root.mkdirs("/TempRom_7.bin");
    testing::internal::CaptureStdout();
    fwimage::DumpImage(bytes, sizeof bytes, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to dump temp ROM image!\n");
    ASSERT_EQ(chdir(here), 0);
}

} // namespace
