// Firmware download in 16 KiB chunks against the simulated IOC, its answers,
// and the image checksum.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "HeldAnswers.h"
#include "ItRoot.h"

namespace itlib {
namespace {

using namespace parvelit;

// The id under which these tests reach the simulated controller. The cases that use 0x05000009
// instead expect 0x800A, the answer for an id with no controller behind it.
const U32 kId = 0x05000000;

class ItFlash : public ItRoot {
protected:
    // Byte i is (i * 7 + 3) mod 256, so an image starts 3, 10, 17. The pattern repeats after 256
    // bytes and 16384 is a multiple of 256, so every chunk starts with 3: comparing the data does
    // not prove the order of the chunks, the offsets in the journal do.
    std::vector<U8> image(size_t n) {
        std::vector<U8> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<U8>(i * 7 + 3);
        return v;
    }
};

// 40000 bytes split into 16384 + 16384 + 7232. The count without an offset at the end proves that
// no fourth message was sent besides the three matched one by one.
TEST_F(ItFlash, ChunksOfSixteenKibWithTheLastSegmentMarked) {
    ASSERT_EQ(startIoc(standardPages() + R"(, "images": [{"type": 1, "size": 1024}])"), 0u);
    const std::vector<U8> img = image(40000);
    ASSERT_EQ(doFwDownload(kId, 1, img.data(), static_cast<U32>(img.size()), 0), 0u);
    EXPECT_EQ(count({"inst=0", "fn=0x09", "download=1", "offset=0", "size=16384", "total=40000", "last=0"}), 1u);
    EXPECT_EQ(count({"inst=0", "fn=0x09", "download=1", "offset=16384", "size=16384", "last=0"}), 1u);
    EXPECT_EQ(count({"inst=0", "fn=0x09", "download=1", "offset=32768", "size=7232", "last=1", "flashed=40000"}), 1u);
    EXPECT_EQ(count({"inst=0", "fn=0x09"}), 3u);
    std::vector<U8> back(40000, 0);
    U32 actual = 0;
    // The controller started with a type 1 image of 1024 bytes, so a returned size of 40000 shows
    // that the download replaced it.
    ASSERT_EQ(UploadImage(kId, 1, back.data(), 40000, 0, &actual), 0u);
    EXPECT_EQ(actual, 40000u);
    EXPECT_EQ(back, img);
}

// 32768 is exactly two chunks, so the second one must carry the last mark itself rather than leave
// it to an empty third. An empty image succeeds without a message, which is why the count stays at
// 2.
TEST_F(ItFlash, ExactMultipleAndEmptyImage) {
    ASSERT_EQ(startIoc(standardPages()), 0u);
    const std::vector<U8> img = image(32768);
    ASSERT_EQ(doFwDownload(kId, 21, img.data(), 32768, 0), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=21", "offset=16384", "size=16384", "last=1"}), 1u);
    EXPECT_EQ(doFwDownload(kId, 1, img.data(), 0, 0), 0u);
    EXPECT_EQ(count({"fn=0x09"}), 2u);
    EXPECT_EQ(doFwDownload(0x05000009, 1, img.data(), 16, 0), 0x800Au);
}

// Each row injects one fault into the download and gives the status the caller must see. Log info
// can change the result: iocStatus 7 alone becomes 0x4007, with 0x30010427 it becomes 0x8050, and
// 0x30010412 turns even iocStatus 0 into an error. 20000 bytes need two chunks, so one message
// means the download stopped at the first failure.
TEST_F(ItFlash, ControllerAnswers) {
    const struct {
        const char *fault;
        U32 status;
        size_t messages;
    } cases[] = {
        {R"({"callback": 27, "function": 9, "iocStatus": 2})", 0x4002, 1},
        {R"({"callback": 27, "function": 9, "iocStatus": 7, "logInfo": "0x30010427"})", 0x8050, 1},
        {R"({"callback": 27, "function": 9, "iocStatus": 7, "logInfo": 5})", 0x4007, 1},
        {R"({"callback": 27, "function": 9, "iocStatus": 0, "logInfo": "0x30010412", "times": 1})", 0x8160, 1},
        {R"({"callback": 27, "function": 9, "errno": "EIO"})", 0x8017, 1},
    };
    const std::vector<U8> img = image(20000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(startIoc(standardPages() + R"(, "faults": [)" + c.fault + "]"), 0u);
        // Counting from here leaves out messages journaled by the earlier cases.
        const size_t before = count({"inst=0", "fn=0x09"});
        EXPECT_EQ(doFwDownload(kId, 1, img.data(), 20000, 0), c.status);
        EXPECT_EQ(count({"inst=0", "fn=0x09"}) - before, c.messages);
        exitLib();
    }
}

// The whole image in one message; a refusal is the controller's status.
TEST_F(ItFlash, OneMessageDownload) {
    ini("DEBUGLEVEL=2\n");
    ASSERT_EQ(
        startIoc(standardPages() + R"(, "faults": [{"callback": 27, "function": 9, "iocStatus": 7, "after": 1}])"), 0u);
    // With "after" at 1 the fault lets the first download pass and hits the second, so one start
    // covers both outcomes. 40000 bytes exceed a 16 KiB chunk yet must go out as a single message.
    const std::vector<U8> img = image(40000);
    ASSERT_EQ(doBiosDownload(kId, 2, img.data(), 40000), 0u);
    EXPECT_EQ(count({"inst=0", "fn=0x09", "download=2", "offset=0", "size=40000", "total=40000", "last=1"}), 1u);
    EXPECT_NE(debugLog().find("doBiosDownload: Download succeeded\n"), std::string::npos);
    EXPECT_EQ(doBiosDownload(kId, 2, img.data(), 40000), 0x4007u);
    EXPECT_NE(debugLog().find("doBiosDownload: Download failed, IOCStatus = 0007 ("), std::string::npos) << debugLog();
    EXPECT_EQ(count({"inst=0", "fn=0x09"}), 2u);
    EXPECT_EQ(doBiosDownload(0x05000009, 2, img.data(), 16), 0x800Au);
}

// Inside a request that may hold, an image read is sent once: its bytes and
// size, or that the controller has no such image, answer the same read again.
// Other failures are asked again; a new generation or a request that may not
// hold sends it again.
TEST_F(ItFlash, ImageReadsOncePerRequestThatMayHold) {
    ASSERT_EQ(startIoc(standardPages() + R"(, "images": [{"type": 1, "size": 1024}])"), 0u);
    const auto reads = [this](const char *image) { return count({"inst=0", "fn=0x12", image}); };
    // The buffer is filled with 0xEE first, so comparing two results also compares the bytes the
    // library left alone. Size 0 passes a null buffer.
    const auto read = [](U8 type, U32 size, U32 *status = nullptr) {
        std::vector<U8> into(size, 0xEE);
        U32 actual = 0;
        const U32 st = UploadImage(kId, type, size ? into.data() : nullptr, size, 0, &actual);
        if (status)
            *status = st;
        return std::make_pair(into, actual);
    };
    const auto status = [&read](U8 type, U32 size) {
        U32 st = 0;
        read(type, size, &st);
        return st;
    };
    // The reads of the library's start.
    const size_t started = count({"inst=0", "fn=0x12"});
    // The library's start may read images too, so the checks below count from these values.
    const size_t first = reads("image=1"), absent = reads("image=2");
    {
        Serving serving(true);
        const auto once = read(1, 256);
        EXPECT_EQ(once.second, 1024u);
        EXPECT_EQ(read(1, 256), once);
        EXPECT_EQ(reads("image=1"), first + 1);
        EXPECT_EQ(status(2, 0), 0x4007u);
        EXPECT_EQ(status(2, 0), 0x4007u);
        EXPECT_EQ(reads("image=2"), absent + 1);
        // A new generation makes the held answer stale: the same read goes to the controller again
        // and returns the same bytes.
        ++heldAnswers().generation;
        EXPECT_EQ(read(1, 256), once);
        EXPECT_EQ(reads("image=1"), first + 2);
    }
    read(1, 256);
    EXPECT_EQ(reads("image=1"), first + 3);
    exitLib();
    // The controller is busy at the first read after the start.
    ASSERT_EQ(startIoc(standardPages() + R"(, "images": [{"type": 1, "size": 1024}], "faults": [{"callback": 27,
        "function": 18, "iocStatus": 2, "times": 1, "after": )" +
                       std::to_string(started) + "}]"),
              0u);
    // The fault skips as many reads as the start made and then fails one. The busy answer 0x4002
    // must not be held, so the second call sends its own read and succeeds.
    Serving serving(true);
    const size_t busy = reads("image=1");
    EXPECT_EQ(status(1, 1024), 0x4002u);
    EXPECT_EQ(status(1, 1024), 0u);
    EXPECT_EQ(reads("image=1"), busy + 2);
}

TEST(ItCrc, ReflectedTableWithoutFinalInversion) {
    const U8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(genCrc32(abc, 3), 0xCA6598D0u);
    // Feeding the checksum of "ab" in as the seed for "c" gives the checksum of "abc", so data can
    // be summed in pieces.
    EXPECT_EQ(genCrc32Seed(abc + 2, 1, genCrc32(abc, 2)), 0xCA6598D0u);
    EXPECT_EQ(genCrc32(abc, 0), 0u);
}

} // namespace
} // namespace itlib
