// The event sequence queue over snapshots of the three sources, with
// sequence numbers that wrap inside the snapshot.
#include <cstring>

#include "IrRoot.h"
#include "zvcircularqueue.h"

namespace irlib {
namespace {

using parvelir::CCircularQueue;

const U32 kCtrl = 0x04000000;

// Builds 200-byte driver records with the code at byte 0, the number at byte 4 and data from byte
// 8. The codes cycle through 0x0F to 0x11 and so are not zero; the records of emptyTail keep code
// 0, which ends the list.
std::vector<U8> driverEvents(const std::vector<U32> &numbers, size_t emptyTail = 0) {
    std::vector<U8> b((numbers.size() + emptyTail) * 200, 0);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const U32 code = 0x0F + static_cast<U32>(i % 3);
        std::memcpy(&b[i * 200], &code, 4);
        std::memcpy(&b[i * 200 + 4], &numbers[i], 4);
        b[i * 200 + 8] = static_cast<U8>(i);
    }
    return b;
}

// Just the sequence number at byte 12 is filled in. The log codes stay 0, which does not end a
// firmware log the way it ends driver records.
std::vector<U8> logEntries(const std::vector<U16> &numbers) {
    std::vector<U8> b(numbers.size() * 48, 0);
    for (size_t i = 0; i < numbers.size(); ++i)
        std::memcpy(&b[i * 48 + 12], &numbers[i], 2);
    return b;
}

// Both ends are included and counting goes on from space - 1 to 0: range(65530, 5, 0x10000) gives
// 12 numbers. last must be below space, or the loop would not end. 64 bits are needed to hold a
// space of 2^32.
std::vector<U32> range(U64 first, U64 last, U64 space) {
    std::vector<U32> v;
    for (U64 s = first;; s = (s + 1) % space) {
        v.push_back(static_cast<U32>(s));
        if (s == last)
            break;
    }
    return v;
}

std::vector<U16> range16(U32 first, U32 last) {
    std::vector<U16> v;
    for (U32 s : range(first, last, 0x10000))
        v.push_back(static_cast<U16>(s));
    return v;
}

class IrEventQueue : public IrRoot {
protected:
    // The queue itself takes plain buffers, but GetCount works on a controller, so the library has
    // to be running.
    void SetUp() override {
        IrRoot::SetUp();
        scenario(instances({irIoc(0)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
};

TEST_F(IrEventQueue, NewRecordsSinceTheSavedNumber) {
    const std::vector<U8> src = driverEvents(range(100, 299, 1ull << 32));
    CCircularQueue q(parvelir::kDriverEvents, src.data(), 200);
    ASSERT_EQ(q.count(), 200u);
    // The saved number is the next one wanted, not the last one seen: with 100 to 299 in the
    // queue, 250 finds 250 to 299, which is 50 records, and 300 finds none. With 50 the records
    // before 100 are gone, so all 200 count as new, the number moves up to 100 and the loss is
    // reported.
    struct Case {
        U32 saved, expectNew, savedAfter;
        bool lost;
    } cases[] = {{300, 0, 300, false}, {250, 50, 250, false}, {100, 200, 100, false},
                 {50, 200, 100, true}, {299, 1, 299, false},  {301, 0, 301, false}};
    for (const Case &c : cases) {
        U32 seq = c.saved;
        bool lost = false;
        EXPECT_EQ(q.GetCount(seq, kCtrl, &lost), c.expectNew) << c.saved;
        EXPECT_EQ(seq, c.savedAfter) << c.saved;
        EXPECT_EQ(lost, c.lost) << c.saved;
    }
    // Lost records read the drive list again; a reader that lost nothing does not.
    U32 seq = 250;
    const size_t before = count({"page=0x12.0"});
    EXPECT_EQ(q.GetCount(seq, kCtrl), 50u);
    EXPECT_EQ(count({"page=0x12.0"}), before);
    seq = 50;
    EXPECT_EQ(q.GetCount(seq, kCtrl), 200u);
    EXPECT_GT(count({"page=0x12.0"}), before);
    seq = 250;
    // A controller that does not exist has no new records, though the same number gave 50 above.
    EXPECT_EQ(q.GetCount(seq, 0x04000009), 0u);
    EXPECT_EQ(q.GetElementIndex(300), -1);
    // The index is the distance from the oldest record: 150 - 100.
    EXPECT_EQ(q.GetElementIndex(150), 50);
}

TEST_F(IrEventQueue, DriverRecordsEndAtTheFirstEmptyCode) {
    const std::vector<U8> src = driverEvents({7, 8, 9}, 2);
    // Five records are offered, but the two with code 0 are not taken in.
    CCircularQueue q(parvelir::kDriverEvents, src.data(), 5);
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(q.sequence(static_cast<U32>(q.GetNewestElementIndex())), 9u);
}

// Records on both sides of a wrap stay in order and none is lost.
TEST_F(IrEventQueue, SnapshotsAcrossAWrap) {
    const std::vector<U8> log = logEntries(range16(65530, 5));
    CCircularQueue q(parvelir::kFirmwareLog, log.data(), static_cast<U16>(log.size() / 48));
    ASSERT_EQ(q.count(), 12u);
    EXPECT_EQ(q.sequence(static_cast<U32>(q.GetNewestElementIndex())), 5u);
    EXPECT_EQ(q.sequence(static_cast<U32>(q.GetOldestElementIndex())), 65530u);
    // The cast keeps the sum in 16 bits, so that 65535 is followed by 0 and not by 65536.
    for (U32 i = 1; i < q.count(); ++i)
        EXPECT_EQ(static_cast<U16>(q.sequence(i - 1) + 1), q.sequence(i));
    // The record copy follows the order of the numbers.
    U16 first;
    std::memcpy(&first, q.record(0) + 12, 2);
    EXPECT_EQ(first, 65530u);
    // 65534 leaves two numbers before the wrap and six after it, 8 in all. 6 is one past the
    // newest and gives 0, although it is smaller than 65530.
    struct Case {
        U32 saved, expectNew;
    } cases[] = {{65534, 8}, {65535, 7}, {0, 6}, {3, 3}, {6, 0}};
    for (const Case &c : cases) {
        U32 seq = c.saved;
        EXPECT_EQ(q.GetCount(seq, kCtrl), c.expectNew) << c.saved;
    }
    EXPECT_EQ(q.GetElementIndex(65535), 5);
    EXPECT_EQ(q.GetElementIndex(2), 8);

    // Three more entries (6 to 8) arrive and 65530 to 65532 are dropped.
    const std::vector<U8> later = logEntries(range16(65533, 8));
    CCircularQueue r(parvelir::kFirmwareLog, later.data(), static_cast<U16>(later.size() / 48));
    U32 seq = 6;
    // A reader that stopped after 5 gets 6, 7 and 8; the dropped entries were already read and do
    // not matter.
    EXPECT_EQ(r.GetCount(seq, kCtrl), 3u);

    // 32-bit numbers of driver events wrap the same way.
    const std::vector<U8> drv = driverEvents({0xFFFFFFFE, 0xFFFFFFFF, 0, 1});
    CCircularQueue d(parvelir::kDriverEvents, drv.data(), 4);
    seq = 0xFFFFFFFF;
    EXPECT_EQ(d.GetCount(seq, kCtrl), 3u);
    EXPECT_EQ(d.sequence(static_cast<U32>(d.GetNewestElementIndex())), 1u);
}

TEST_F(IrEventQueue, EmptyQueue) {
    CCircularQueue q;
    U32 seq = 5;
    EXPECT_EQ(q.GetNewestElementIndex(), -1);
    EXPECT_EQ(q.GetOldestElementIndex(), -1);
    EXPECT_EQ(q.GetElementIndex(5), -1);
    EXPECT_EQ(q.GetCount(seq, kCtrl), 0u);
    // A null source is accepted together with a count of 0.
    CCircularQueue none(parvelir::kLibraryEvents, nullptr, 0);
    EXPECT_EQ(none.count(), 0u);
}

} // namespace
} // namespace irlib
