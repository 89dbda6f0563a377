// "/cx show vpd" and "/cx set updatevpd file=" through the real program.
#include <sys/stat.h>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItVpd : public ItCmdRoot {
protected:
    void SetUp() override {
        ItCmdRoot::SetUp();
        controller(itPages(R"({"type": 9, "number": 1, "length": 260})"));
    }
    testsupport::RunResult update(const std::string &text) {
        root.writeFile("/work/vpd.txt", text);
        return kelvra({"/c1", "set", "updatevpd", "file=" + root.at("/work/vpd.txt")});
    }
    size_t vpdWrites() const { return count({"action=4", "page=0x09.1"}); }
};

const char *const kFile = "; board VPD\n"
                          "LR_ID_STRING_TAG = 0x82\n"
                          "LR_ID_STRING_LENGTH=0x0004\n"
                          "LR_ID_STRING = \"ABCD\"\n"
                          "LR_VPD_TAG = 0x90\n"
                          "LR_VPD_LENGTH = 0x000C\n"
                          "vpd_keyword = PN\n"
                          "VPD_LENGTH = 0x05\n"
                          "VPD_DATA = 12345\n"
                          "VPD_KEYWORD = RV\n"
                          "VPD_LENGTH = 0x01\n"
                          "VPD_DATA = CHECKSUM\n"
                          "SR_END_TAG\n";

TEST_F(ItVpd, ShowUnprogrammed) {
    testsupport::RunResult r = kelvra({"/c1", "show", "vpd"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "VPD information is not programmed on this controller") << r.out;
    EXPECT_EQ(mutations(), 0u);
}

TEST_F(ItVpd, UpdateThenShow) {
    testsupport::RunResult r = update(kFile);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("VPD Information Written successfully On the Controller."), std::string::npos) << r.out;
    ASSERT_EQ(vpdWrites(), 1u);
    // 82 0400 "ABCD" 90 0C00 "PN" 05 "12345" "RV" 01 89 78 after the page header: the
    // bytes through the checksum add up to 0 modulo 256.
    std::string data;
    for (const std::string &l : journal())
        if (l.find("action=4\tpage=0x09.1") != std::string::npos)
            data = l.substr(l.find("data=") + 5);
    EXPECT_EQ(data.substr(8, 46), "82040041424344900c00504e0531323334355256018978") << data;
    r = kelvra({"/c1", "show", "vpd"});
    EXPECT_NE(r.out.find(" Product Name   : ABCD "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n PN             : 12345"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n RV             : 0x89 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("VPD information incomplete"), std::string::npos) << r.out;
    EXPECT_EQ(vpdWrites(), 1u);
}

// The image each file builds, as written after the page header; the page's
// bytes beyond the image keep what they held.
TEST_F(ItVpd, ImagesBuiltFromFiles) {
    const std::string id = "LR_ID_STRING_TAG 0x82 LR_ID_STRING_LENGTH 0x0004 LR_ID_STRING ABCD\n";
    const struct {
        const char *name;
        std::string text;
        const char *image; // hex
    } cases[] = {
        {"identifier only", id + "SR_END_TAG",
         "82040041424344"
         "78"},
        {"reserved bytes",
         id + "LR_VPD_TAG 0x91 LR_VPD_LENGTH 0x0008 VPD_KEYWORD YA VPD_LENGTH 0x05 VPD_DATA RESERVED SR_END_TAG",
         "82040041424344"
         "910800"
         "594105"
         "0000000000"
         "78"},
        // Without its prefix a number loses two digits: 90 reads as 0.
        {"tag without prefix",
         id + "LR_VPD_TAG 90 LR_VPD_LENGTH 0x0003 VPD_KEYWORD PN VPD_LENGTH 0x01 VPD_DATA X SR_END_TAG",
         "82040041424344"
         "000300"
         "504e0158"
         "78"},
        {"blanks, case and comments",
         "; comment line\nlr_id_string_tag=0x82\nLR_ID_STRING_LENGTH = 0x0005 ; trailing\nLR_ID_STRING=\"AB CD\"\n"
         "sr_end_tag",
         "8205004142204344"
         "78"},
        // A token that is no block ends the reading after the end tag.
        {"stops at an unknown token", id + "SR_END_TAG\nSOMETHING ELSE",
         "82040041424344"
         "78"},
    };
    for (const auto &c : cases) {
        controller(itPages(R"({"type": 9, "number": 1, "length": 260, "set": [[40, 4, "0xAABBCCDD"]]})"));
        root.writeFile("/esxisim/state.json", "{}");
        root.writeFile("/esxisim/journal.log", "");
        testsupport::RunResult r = update(c.text);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
        std::string data;
        for (const std::string &l : journal())
            if (l.find("action=4\tpage=0x09.1") != std::string::npos)
                data = l.substr(l.find("data=") + 5);
        ASSERT_GT(data.size(), 96u) << c.name;
        const std::string image = c.image;
        EXPECT_EQ(data.substr(8, image.size()), image) << c.name << "\n" << data;
        EXPECT_EQ(data.substr(80, 8), "ddccbbaa") << c.name;
    }
}

// A resource length that does not read leaves the header open: the file
// fails and nothing is written.
TEST_F(ItVpd, UnreadableResourceLength) {
    testsupport::RunResult r = update("LR_ID_STRING_TAG 0x82 LR_ID_STRING_LENGTH 0x0004 LR_ID_STRING ABCD\n"
                                      "LR_VPD_TAG 0x90 LR_VPD_LENGTH 0x00ZZ VPD_KEYWORD PN VPD_LENGTH 0x01 VPD_DATA X\n"
                                      "SR_END_TAG\n");
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Failed to find LR_VPD_LENGTH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Description = VPD File parse failed."), std::string::npos) << r.out;
    EXPECT_EQ(vpdWrites(), 0u);
}

// Files that are refused: nothing is written.
TEST_F(ItVpd, RefusedFiles) {
    const std::string longToken(100, 'A');
    std::string bigImage =
        "LR_ID_STRING_TAG 0x82 LR_ID_STRING_LENGTH 0x0063 LR_ID_STRING " + std::string(99, 'B') + "\n";
    for (int i = 0; i < 3; ++i)
        bigImage += "LR_VPD_TAG 0x90 LR_VPD_LENGTH 0x0060 VPD_KEYWORD V1 VPD_LENGTH 0x5A VPD_DATA RESERVED\n";
    bigImage += "SR_END_TAG\n";
    const struct {
        const char *name;
        std::string text;
        const char *description;
    } cases[] = {
        {"empty", "", "Invalid VPD data."},
        {"over 64 KiB", std::string(64 * 1024 + 1, ';'), "Invalid VPD data."},
        {"token of 100 characters", "LR_ID_STRING_TAG 0x82 LR_ID_STRING_LENGTH 0x0064 LR_ID_STRING " + longToken,
         "VPD File parse failed."},
        {"image beyond 256 bytes", bigImage, "VPD File parse failed."},
        {"no end tag", "LR_ID_STRING_TAG 0x82 LR_ID_STRING_LENGTH 0x0004 LR_ID_STRING ABCD\nLR_VPD_TAG 0x90\n",
         "VPD File parse failed."},
        {"length mismatch",
         "LR_ID_STRING_TAG 0x82 LR_ID_STRING_LENGTH 0x0004 LR_ID_STRING ABCD VPD_KEYWORD PN VPD_LENGTH 0x08 "
         "VPD_DATA 1234567 SR_END_TAG",
         "VPD File parse failed."},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = update(c.text);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.out.find(std::string("Description = ") + c.description), std::string::npos) << c.name << "\n"
                                                                                                << r.out;
    }
    testsupport::RunResult r = update(cases[5].text);
    EXPECT_NE(r.out.find("Mismatch in length for VPD Value 1234567 Expected Length 8 Actual Length 7"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(vpdWrites(), 0u);
}

TEST_F(ItVpd, NonRegularFilesAreNotRead) {
    root.mkdirs("/work/dir");
    ASSERT_EQ(mkfifo(root.at("/work/fifo").c_str(), 0600), 0);
    for (const char *p : {"/work/dir", "/work/fifo", "/work/missing"}) {
        testsupport::RunResult r = kelvra({"/c1", "set", "updatevpd", "file=" + root.at(p)});
        EXPECT_NE(r.exitCode, 0) << p;
        EXPECT_NE(r.out.find("File does not exists or not a regular file. Name: " + root.at(p) + "."),
                  std::string::npos)
            << p << "\n"
            << r.out;
    }
    EXPECT_EQ(vpdWrites(), 0u);
}

TEST_F(ItVpd, FailedPageReadStopsTheUpdate) {
    controller(itPages());
    testsupport::RunResult r = update(kFile);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("GetConfigPageInfo: ProcessLibCommandCall failed; rval = 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Description = VPD write failed."), std::string::npos) << r.out;
    EXPECT_EQ(vpdWrites(), 0u);
}

} // namespace
} // namespace itcmds
