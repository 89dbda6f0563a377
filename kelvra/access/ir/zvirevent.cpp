// The event sequence queue: records of one source in sequence order across
// wraps of their numbers.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "ByteReader.h"
#include "zvcircularqueue.h"
#include "zvir.h"

namespace parvelir {

U64 gSeqSpace32 = 0x100000000ull;
U64 gSeqSpace16 = 0x10000ull;

using kelvra::util::ByteReader;

U32 CCircularQueue::recordSize(QueueKind kind) {
    switch (kind) {
    case kDriverEvents:
        return 200;
    case kFirmwareLog:
        return 48;
    default:
        return 256;
    }
}

CCircularQueue::CCircularQueue(QueueKind kind, const void *source, U16 n) {
    size_ = recordSize(kind);
    space_ = kind == kFirmwareLog ? gSeqSpace16 : gSeqSpace32;
    if (!source || n == 0 || space_ == 0)
        return;
    const size_t bytes = static_cast<size_t>(n) * size_;
    ByteReader r(source, bytes);
    std::vector<U32> numbers;
    for (U32 i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i) * size_;
        if (kind == kDriverEvents && r.le32(at) == 0)
            break;
        const U64 s = kind == kDriverEvents ? r.le32(at + 4) : kind == kFirmwareLog ? r.le16(at + 12) : r.le32(at);
        numbers.push_back(static_cast<U32>(s % space_));
    }
    if (numbers.empty())
        return;
    // The oldest record follows the widest gap between neighbouring numbers
    // on the circle of the sequence space.
    std::vector<U32> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    size_t oldest = 0;
    U64 widest = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const U32 prev = sorted[(i + sorted.size() - 1) % sorted.size()];
        const U64 gap = sorted.size() == 1 ? space_ : distance(prev, sorted[i]);
        if (gap > widest) {
            widest = gap;
            oldest = i;
        }
    }
    const U32 base = sorted[oldest];
    std::vector<U32> order(numbers.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](U32 a, U32 b) { return distance(base, numbers[a]) < distance(base, numbers[b]); });
    records_.resize(order.size() * size_);
    seq_.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        std::memcpy(records_.data() + k * size_,
                    static_cast<const U8 *>(source) + static_cast<size_t>(order[k]) * size_, size_);
        seq_.push_back(numbers[order[k]]);
    }
}

const U8 *CCircularQueue::record(U32 index) const {
    return index < count() ? records_.data() + static_cast<size_t>(index) * size_ : nullptr;
}

int CCircularQueue::GetElementIndex(U32 seq) const {
    if (seq_.empty())
        return -1;
    const U64 d = distance(seq_.front(), static_cast<U32>(seq % space_));
    if (d >= space_ / 2)
        return -2; // older than the queue
    auto it =
        std::lower_bound(seq_.begin(), seq_.end(), d, [&](U32 s, U64 v) { return distance(seq_.front(), s) < v; });
    return it != seq_.end() && *it == seq % space_ ? static_cast<int>(it - seq_.begin()) : -1;
}

int CCircularQueue::GetNewestElementIndex() const { return seq_.empty() ? -1 : static_cast<int>(seq_.size() - 1); }

int CCircularQueue::GetOldestElementIndex() const {
    const int newest = GetNewestElementIndex();
    return newest < 0 ? newest : (newest + 1) % static_cast<int>(seq_.size());
}

U32 CCircularQueue::GetCount(U32 &seq, U32 ctrlId, bool *lost) const {
    if (lost)
        *lost = false;
    CZVCtrl *ctrl = GetCtrl(ctrlId);
    if (!ctrl) {
        DebugLog("MapDriverEvents: Invalid Ctrl Id %d\n", ctrlId);
        return 0;
    }
    if (seq_.empty())
        return 0;
    const U32 oldest = seq_.front(), newest = seq_.back();
    const U32 want = static_cast<U32>(seq % space_);
    const U64 d = distance(oldest, want), span = distance(oldest, newest);
    if (d > span) {
        // Past the newest (nothing new yet) or before the oldest (overrun),
        // whichever is nearer on the circle.
        const U64 ahead = distance(newest, want), behind = distance(want, oldest);
        if (ahead <= behind)
            return 0;
        DebugLog("GetCount: BUFFER OVERFLOW CASE hence updating cache\n");
        // Device events may be among the lost records: read the drive list again.
        const U32 st = UpdateCtrlCache(ctrl);
        if (st != 0)
            DebugLog("UpdateCtrlCache failed, rval 0x%x\n", st);
        if (lost)
            *lost = true;
        seq = oldest;
        return count();
    }
    auto it = std::lower_bound(seq_.begin(), seq_.end(), d, [&](U32 s, U64 v) { return distance(oldest, s) < v; });
    return static_cast<U32>(seq_.end() - it);
}

} // namespace parvelir
