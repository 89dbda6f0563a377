// Manufacturing pages saved before a firmware downgrade and written back
// after it, against the simulated IOC.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ItRoot.h"

namespace itlib {
namespace {

using namespace parvelit;

const U32 kId = 0x05000000;

// Manufacturing page 5 (SAS address 0x5ABCDEF000123456) with an NVRAM copy that
// differs from its default in byte 8, and page 0 equal in both.
std::string pages(bool differ) {
    return std::string(R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"]]},
      {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]])") +
           (differ ? R"(, "nvram": {"set": [[8, 1, 7]]})" : "") + "}]";
}

// The save file is written in the working directory (the fixture's /work).
const char *const kFile = "/work/5abcdef000123456.dat";

class ItManPage : public ScaledItRoot {
protected:
    // The save state is process-wide: each test starts and ends without one.
    void SetUp() override {
        ScaledItRoot::SetUp();
        ResetManPageSaveState();
    }
    void TearDown() override {
        ResetManPageSaveState();
        ScaledItRoot::TearDown();
    }
};

TEST_F(ItManPage, OnlyPagesThatDifferFromTheirDefaultsAreSaved) {
    ASSERT_EQ(startIoc(pages(true)), 0u);
    ASSERT_EQ(StoreOrRestoreConfigPage(kId, 1), 1u);
    const std::string file = testsupport::slurp(root.at(kFile));
    ASSERT_EQ(file.size(), 8u + 8 + 16 + 32 + 8 + 8) << file;
    EXPECT_EQ(file.substr(0, 32), "<$#ST#$><$#PS#$>0000000500000032");
    EXPECT_EQ(static_cast<U8>(file[32 + 4]), 8);
    EXPECT_EQ(static_cast<U8>(file[32 + 8]), 7); // the NVRAM copy
    EXPECT_EQ(file.substr(64), "<$#PE#$><$#ED#$>");
    struct stat st;
    ASSERT_EQ(stat(root.at(kFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second store while one is kept does nothing.
    EXPECT_EQ(StoreOrRestoreConfigPage(kId, 1), 0u);
}

TEST_F(ItManPage, NothingDiffers) {
    ASSERT_EQ(startIoc(pages(false)), 0u);
    ASSERT_EQ(StoreOrRestoreConfigPage(kId, 1), 1u);
    EXPECT_EQ(testsupport::slurp(root.at(kFile)), "<$#ST#$><$#ED#$>");
}

TEST_F(ItManPage, APlantedLinkIsReplacedNotFollowed) {
    ASSERT_EQ(startIoc(pages(true)), 0u);
    root.writeFile("/victim", "keep");
    ASSERT_EQ(symlink(root.at("/victim").c_str(), root.at(kFile).c_str()), 0);
    ASSERT_EQ(StoreOrRestoreConfigPage(kId, 1), 1u);
    EXPECT_EQ(testsupport::slurp(root.at("/victim")), "keep");
    struct stat st;
    ASSERT_EQ(lstat(root.at(kFile).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ItManPage, RestoreWritesTheSavedPagesBackAndResets) {
    ASSERT_EQ(startIoc(pages(true)), 0u);
    ASSERT_EQ(StoreOrRestoreConfigPage(kId, 1), 1u);
    ASSERT_EQ(StoreOrRestoreConfigPage(kId, 2), 1u);
    EXPECT_EQ(count({"action=4", "page=0x09.5"}), 1u);
    EXPECT_EQ(count({"action=4"}), 1u);
    EXPECT_EQ(count({"reset=1"}), 1u);
    // The image is gone once restored.
    EXPECT_EQ(StoreOrRestoreConfigPage(kId, 2), 0u);
    EXPECT_EQ(StoreOrRestoreConfigPage(kId, 3), 0u);
}

TEST_F(ItManPage, DecimalFields) {
    const struct {
        const char *text;
        U32 result, value;
    } cases[] = {// A value that would wrap leaves the caller's value alone.
                 {"00000012", 1, 12},
                 {"0000001x", 0, 1},
                 {"", 0, 0},
                 {"4294967295", 1, 4294967295u},
                 {"4294967296", 0, 77}};
    for (const auto &c : cases) {
        U32 v = 77;
        EXPECT_EQ(ConvertDec(c.text, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    const U8 a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_EQ(ComparePageData(a, b, 2), 1u);
    EXPECT_EQ(ComparePageData(a, b, 3), 0u);
    EXPECT_EQ(ComparePageData(a, b, 0), 1u);
}

} // namespace
} // namespace itlib
