#include "Blackbox.h"
#include "VoskTestSupport.h"

#include <functional>

using namespace vosktest;

namespace {

class Blackbox : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        init();
        ASSERT_EQ(InitBlackboxLibrary(), 1);
    }
    void TearDown() override {
        TerminateBlackboxLibrary();
        SimTest::TearDown();
    }
    size_t requests() { return sim->logMatching("svc=17").size(); }
};

std::string hexOf(const std::vector<uint8_t> &v) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

} // namespace

TEST_F(Blackbox, RefusalsSendNothing) {
    uint32_t h = 0;
    std::vector<uint8_t> data(977, 1), list(100, 0);
    EXPECT_EQ(RegisterBlackboxFeeder("f", 0, 0, 8, &h), -1);
    EXPECT_EQ(RegisterBlackboxFeeder("f", 256, 0, 8, &h), -1);
    EXPECT_EQ(RegisterBlackboxFeeder("f", 1, 0, 0, &h), -1);
    EXPECT_EQ(RegisterBlackboxFeeder("f", 1, BLACKBOX_ARRAY_FEEDER, 8, &h), -1);
    EXPECT_EQ(RegisterBlackboxFeeder(nullptr, 1, 0, 8, &h), -1);
    EXPECT_EQ(RegisterBlackboxArrayFeeder("f", 1, 0, 8, 0, &h), -1);
    EXPECT_EQ(LogBlackboxData(5, data.data(), 977), -1);
    EXPECT_EQ(LogBlackboxData(0, data.data(), 4), -1);
    EXPECT_EQ(LogBlackboxData(5, nullptr, 4), -1);
    EXPECT_EQ(LogBlackboxDataInstance(5, -1, data.data(), 4), -1);
    EXPECT_EQ(DescribeBlackboxCode(5, 100, list.data()), -1);
    EXPECT_EQ(DescribeBlackboxCode(5, 0, list.data()), -1);
    EXPECT_EQ(DescribeBlackboxCode(5, 1056, list.data()), -1);
    EXPECT_EQ(SetBlackboxFeederCode(5, 256), -1);
    EXPECT_EQ(SetBlackboxFilter(5, 1, 246, nullptr), -1);
    EXPECT_EQ(SeekBlackboxFile(5, 0, 3), -1);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(Blackbox, FeederLifeCycleCarriesItsBytes) {
    const int cls = AllocateBlackboxClass("audit");
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(AllocateBlackboxClass("audit"), 1);
    uint32_t h = 0;
    ASSERT_EQ(RegisterBlackboxFeeder("kavri-audit-feeder", cls, 0x11, 64, &h), 0);
    EXPECT_NE(h, 0u);
    EXPECT_NE(sim->logMatching("flags=0x00000011 size=64 count=0").size(), 0u);
    std::vector<uint8_t> desc(96);
    for (size_t i = 0; i < desc.size(); ++i)
        desc[i] = (uint8_t)(i * 3);
    EXPECT_EQ(DescribeBlackboxCode(h, 96, desc.data()), 0);
    EXPECT_EQ(DescribeBlackboxField(h, 96, desc.data()), 0);
    EXPECT_EQ(SetBlackboxFeederCode(h, 7), 0);
    std::vector<uint8_t> record(976);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = (uint8_t)(255 - i);
    EXPECT_EQ(LogBlackboxData(h, record.data(), 976), 0);
    EXPECT_EQ(LogBlackboxText(h, ""), 0);
    EXPECT_EQ(LogBlackboxDataInstance(h, 3, 4, record.data(), 2), 0);
    const uint32_t filter[2] = {1, 2};
    EXPECT_EQ(SetBlackboxFilter(h, 1, 2, filter), 0);
    const auto records = sim->command("bbox.records");
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(logField(records[0], "kind"), "2");
    EXPECT_EQ(logField(records[0], "data"), hexOf(desc));
    EXPECT_EQ(logField(records[1], "kind"), "3");
    EXPECT_EQ(logField(records[2], "size"), "976");
    EXPECT_EQ(logField(records[2], "data"), hexOf(record));
    EXPECT_EQ(logField(records[3], "size"), "1");
    EXPECT_EQ(logField(records[3], "data"), "00");
    EXPECT_NE(records[4].find("op=8 "), std::string::npos);
    EXPECT_EQ(logField(records[4], "instance"), "3");
    EXPECT_EQ(logField(records[4], "field"), "4");
    EXPECT_EQ(UnregisterBlackboxFeeder(h), 0);
    EXPECT_EQ(UnregisterBlackboxFeeder(h), -1); // the controller's own answer
    uint32_t ah = 0;
    EXPECT_EQ(RegisterBlackboxArrayFeeder("arr", cls, 0, 16, 4, &ah), 0);
    EXPECT_NE(sim->logMatching("flags=0x08000000 size=16 count=4").size(), 0u);
    // Requests carry their own rising sequence numbers and go in the clear.
    const auto lines = sim->logMatching("svc=17");
    EXPECT_EQ(logField(lines[0], "seq"), "0x0001");
    EXPECT_EQ(logField(lines[1], "seq"), "0x0002");
    EXPECT_EQ(logField(lines[0], "len"), "1008");
}

TEST_F(Blackbox, FileStore) {
    const int fh = OpenBlackboxFile("notes.txt", "w");
    ASSERT_GT(fh, 0);
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8_t)i;
    EXPECT_EQ(WriteBlackboxFile(fh, data.data(), 600), 512);
    EXPECT_EQ(SeekBlackboxFile(fh, 0, 0), 0);
    std::vector<uint8_t> back(4096);
    sim->clearLog();
    EXPECT_EQ(ReadBlackboxFile(fh, back.data(), 4096), 512);
    EXPECT_EQ(logField(sim->logMatching("svc=17").at(0), "len"), "1008");
    EXPECT_NE(sim->logMatching(" len=512").size(), 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 512, back.begin()));
    EXPECT_EQ(CloseBlackboxFile(fh), 0);
    EXPECT_EQ(GetBlackboxFileSize("notes.txt"), 512);
    EXPECT_EQ(GetBlackboxFileSize("missing"), -1);
    EXPECT_EQ(OpenBlackboxFile("missing", "r"), -1);
    const int dh = OpenBlackboxDir("/");
    uint8_t entry[72];
    EXPECT_EQ(ReadBlackboxDir(dh, entry), 0);
    EXPECT_EQ(entry[7], 9);
    EXPECT_EQ(std::string((char *)entry + 8, 9), "notes.txt");
    EXPECT_EQ(ReadBlackboxDir(dh, entry), -3);
    EXPECT_EQ(RewindBlackboxDir(dh), 0);
    EXPECT_EQ(ReadBlackboxDir(dh, entry), 0);
    EXPECT_EQ(CloseBlackboxDir(dh), 0);
    EXPECT_EQ(ChangeBlackboxDir(std::string(40, 'd').c_str()), -1);
    EXPECT_EQ(DeleteBlackboxFile("notes.txt"), 0);
    EXPECT_EQ(GetBlackboxFileSize("notes.txt"), -1);
}

TEST_F(Blackbox, ReadCountBeyondTheRequestFails) {
    const int fh = OpenBlackboxFile("f", "w");
    ASSERT_GT(fh, 0);
    uint8_t b[16] = {};
    EXPECT_EQ(WriteBlackboxFile(fh, b, 16), 16);
    EXPECT_EQ(SeekBlackboxFile(fh, 0, 0), 0);
    // A reply claiming 600 bytes for a 16-byte read is refused.
    sim->command("fault kind=poke arg=16:600 op=1");
    EXPECT_EQ(ReadBlackboxFile(fh, b, 16), -1);
    EXPECT_EQ(SeekBlackboxFile(fh, 0, 0), 0);
    EXPECT_EQ(ReadBlackboxFile(fh, b, 16), 16);
}

TEST_F(Blackbox, FailedRequestIsRepeatedOnceAfterAReset) {
    ASSERT_EQ(AllocateBlackboxClass("a"), 1);
    sim->command("fault kind=eio count=1");
    EXPECT_EQ(AllocateBlackboxClass("b"), 2);
    EXPECT_EQ(opens(), 2u);
    sim->command("fault kind=eio count=2");
    EXPECT_EQ(AllocateBlackboxClass("c"), -1);
}

TEST_F(Blackbox, NoChannelWithoutTheModule) {
    TerminateBlackboxLibrary();
    term();
    EXPECT_EQ(InitBlackboxLibrary(), 0);
    EXPECT_EQ(AllocateBlackboxClass("x"), -1);
    TerminateBlackboxLibrary();
    init();
    EXPECT_EQ(InitBlackboxLibrary(), 1);
}

TEST_F(Blackbox, ReplyTooShortForItsFieldsIsRefused) {
    const int fh = OpenBlackboxFile("f", "w");
    ASSERT_GT(fh, 0);
    uint8_t b[16] = {};
    ASSERT_EQ(WriteBlackboxFile(fh, b, 16), 16);
    ASSERT_EQ(SeekBlackboxFile(fh, 0, 0), 0);
    const int dh = OpenBlackboxDir("/");
    ASSERT_GT(dh, 0);
    // Each reply says it ends just before the end of the last field its caller reads.
    struct Case {
        const char *what;
        size_t keep;
        std::function<int()> call;
    } cases[] = {
        {"status", 11, [] { return AllocateBlackboxClass("short"); }},
        {"feeder handle", 15,
         [] {
             uint32_t h = 0;
             return RegisterBlackboxFeeder("short", 1, 0, 8, &h);
         }},
        {"file handle", 23, [] { return OpenBlackboxFile("g", "w"); }},
        {"file size", 71, [] { return GetBlackboxFileSize("f"); }},
        {"directory handle", 83, [] { return OpenBlackboxDir("/"); }},
        {"directory entry", 159,
         [dh] {
             uint8_t entry[72];
             return ReadBlackboxDir(dh, entry);
         }},
        {"file bytes", 95,
         [fh] {
             uint8_t in[16];
             return ReadBlackboxFile(fh, in, 16);
         }},
    };
    for (const Case &c : cases) {
        sim->command("fault kind=shorten arg=" + std::to_string(c.keep));
        EXPECT_EQ(c.call(), -1) << c.what;
        sim->command("faults.clear");
    }
    ASSERT_EQ(SeekBlackboxFile(fh, 0, 0), 0);
    EXPECT_EQ(ReadBlackboxFile(fh, b, 16), 16) << "whole replies still pass";
}
