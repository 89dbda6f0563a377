#pragma once
// A snapshot of one event source ordered by its wrapping sequence numbers:
// the driver's event queue, the firmware log, or the library's own events.
// Sequence numbers are compared modulo the source's sequence space, so a
// snapshot that spans a wrap keeps every record in order.
#include <cstdint>
#include <vector>

#include "TzStructs.h"

namespace parvelir {

// Sequence spaces, set at library start: 2^32 for driver and library
// events, 2^16 for firmware log entries.
extern U64 gSeqSpace32;
extern U64 gSeqSpace16;

enum QueueKind : U8 { kDriverEvents = 0, kFirmwareLog = 1, kLibraryEvents = 2 };

class CCircularQueue {
public:
    CCircularQueue() = default;
    // `source` holds `n` records of the kind's size; an empty source gives an empty queue.
    CCircularQueue(QueueKind kind, const void *source, U16 n);

    U32 count() const { return static_cast<U32>(seq_.size()); }
    // Records from oldest (index 0) to newest; each is the kind's record.
    const U8 *record(U32 index) const;
    U32 sequence(U32 index) const { return seq_[index]; }

    int GetElementIndex(U32 seq) const;
    int GetNewestElementIndex() const;
    int GetOldestElementIndex() const;
    // Records newer than the reader's next expected number `seq`. When records
    // were lost since the reader's last read, `seq` moves to the oldest and
    // `lost` is set.
    U32 GetCount(U32 &seq, U32 ctrlId, bool *lost = nullptr) const;

    static U32 recordSize(QueueKind kind);

private:
    U64 distance(U32 from, U32 to) const { return (static_cast<U64>(to) + space_ - from) % space_; }
    U64 space_ = 0x100000000ull;
    U32 size_ = 0;
    std::vector<U32> seq_;
    std::vector<U8> records_;
};

} // namespace parvelir
