#pragma once
// Cases for a program's bounds-checked byte reader; each program's suite
// instantiates them with its own reader, inside testsupport::bytereadercases:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, ByteReaderCases, the::ByteReader);
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

namespace testsupport::bytereadercases {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

enum class Read { u8, le16, le32, le64, be16, be32, be64 };

template <class ByteReader>
uint64_t read(const ByteReader &r, Read what, size_t at) {
    switch (what) {
    case Read::u8:
        return r.u8(at);
    case Read::le16:
        return r.le16(at);
    case Read::le32:
        return r.le32(at);
    case Read::le64:
        return r.le64(at);
    case Read::be16:
        return r.be16(at);
    case Read::be32:
        return r.be32(at);
    case Read::be64:
        return r.be64(at);
    }
    return 0;
}

template <class R>
class ByteReaderCases : public ::testing::Test {};
TYPED_TEST_SUITE_P(ByteReaderCases);

TYPED_TEST_P(ByteReaderCases, ReadsAtEveryOffsetUpToTheEndAndFailsPastIt) {
    using ByteReader = TypeParam;
    const size_t kHuge = SIZE_MAX - 1;
    struct Case {
        Read what;
        size_t at;
        uint64_t value;
        bool ok;
    } cases[] = {
        {Read::u8, 0, 0x01, true},
        {Read::u8, 9, 0x0A, true},
        {Read::u8, 10, 0, false},
        {Read::le16, 0, 0x0201, true},
        {Read::le16, 8, 0x0A09, true},
        {Read::le16, 9, 0, false},
        {Read::be16, 8, 0x090A, true},
        {Read::be16, 9, 0, false},
        {Read::le32, 6, 0x0A090807, true},
        {Read::le32, 7, 0, false},
        {Read::be32, 6, 0x0708090A, true},
        {Read::be32, 7, 0, false},
        {Read::le64, 2, 0x0A09080706050403ull, true},
        {Read::le64, 3, 0, false},
        {Read::be64, 2, 0x030405060708090Aull, true},
        {Read::be64, 3, 0, false},
        // offset + count wraps around: must not pass as in bounds
        {Read::le32, SIZE_MAX, 0, false},
        {Read::le64, kHuge, 0, false},
        {Read::be16, SIZE_MAX, 0, false},
    };
    for (const Case &c : cases) {
        const ByteReader r(kBytes, sizeof kBytes);
        EXPECT_EQ(read(r, c.what, c.at), c.value) << static_cast<int>(c.what) << " at " << c.at;
        EXPECT_EQ(r.ok(), c.ok) << static_cast<int>(c.what) << " at " << c.at;
    }
}

TYPED_TEST_P(ByteReaderCases, FailureSticksAndEmptyReadersReadNothing) {
    using ByteReader = TypeParam;
    const ByteReader r(kBytes, sizeof kBytes);
    EXPECT_EQ(r.le16(9), 0u);
    EXPECT_EQ(r.le16(0), 0x0201u);
    EXPECT_FALSE(r.ok());

    for (const ByteReader &empty : {ByteReader(), ByteReader(nullptr, 10), ByteReader(kBytes, 0)}) {
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_TRUE(empty.has(0, 0));
        EXPECT_FALSE(empty.has(0, 1));
        EXPECT_EQ(empty.u8(0), 0u);
        EXPECT_FALSE(empty.ok());
    }
}

TYPED_TEST_P(ByteReaderCases, HasCopyTextAndSubReaders) {
    using ByteReader = TypeParam;
    const ByteReader r(kBytes, sizeof kBytes);
    EXPECT_TRUE(r.has(10, 0));
    EXPECT_FALSE(r.has(11, 0));
    EXPECT_FALSE(r.has(1, SIZE_MAX));
    EXPECT_TRUE(r.ok()) << "has() only asks";

    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(r.copy(7, 3, out));
    EXPECT_EQ(out[0], 0x08);
    EXPECT_EQ(out[2], 0x0A);
    EXPECT_EQ(out[3], 0xEE);
    const ByteReader r2(kBytes, sizeof kBytes);
    out[0] = 0xEE;
    EXPECT_FALSE(r2.copy(8, 3, out));
    EXPECT_EQ(out[0], 0xEE) << "nothing copied from a short buffer";
    EXPECT_FALSE(r2.ok());

    const char text[] = {'a', 'b', 0, 'c', 'd', 'e'};
    const ByteReader t(text, sizeof text);
    EXPECT_EQ(t.text(0, 6), "ab");
    EXPECT_EQ(t.text(3, 3), "cde");
    EXPECT_EQ(t.text(3, 4), "");
    EXPECT_FALSE(t.ok());

    const ByteReader outer(kBytes, sizeof kBytes);
    const ByteReader inner = outer.sub(4, 4);
    EXPECT_EQ(inner.size(), 4u);
    EXPECT_EQ(inner.le32(0), 0x08070605u);
    EXPECT_EQ(inner.u8(4), 0u) << "a sub-reader ends where its slice ends";
    EXPECT_FALSE(inner.ok());
    EXPECT_TRUE(outer.ok()) << "the outer reader is not failed by its sub-reader";
    const ByteReader tooLong = outer.sub(8, 3);
    EXPECT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.size(), 0u);
    EXPECT_FALSE(outer.ok());
    const ByteReader wraps = ByteReader(kBytes, sizeof kBytes).sub(2, SIZE_MAX);
    EXPECT_FALSE(wraps.ok());
}

REGISTER_TYPED_TEST_SUITE_P(ByteReaderCases, ReadsAtEveryOffsetUpToTheEndAndFailsPastIt,
                            FailureSticksAndEmptyReadersReadNothing, HasCopyTextAndSubReaders);

} // namespace testsupport::bytereadercases
