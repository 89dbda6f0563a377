// The event sequence queue: a sorted copy of one batch of driver events,
// firmware log entries or library events, and where sequence numbers lie in it.
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

// Copies one batch of event records, sorts the copy and a parallel array of sequence numbers by
// the same key, and answers where a number lies and how many events wait from it on. The record
// type chosen at construction sets the record size and where the sequence number is read. After a
// wrap, sorting puts the new small numbers ahead of the older large ones, so the newest entry is
// found by the gap behind it and the oldest follows it in ring order.
U64 MAX_U32_SEQUENCE_SPACE = 0x100000000ull;
U64 MAX_U16_SEQUENCE_SPACE = 0x10000ull;

namespace {

U32 recordSize(U8 type) {
    switch (type) {
    case 0:
        return kDriverEventSize;
    case 1:
        return kFirmwareLogEntrySize;
    default:
        return kEventDetailSize;
    }
}

// Firmware log entries carry a 16-bit number, the other two kinds a 32-bit one, so only type 1
// wraps at 0x10000. Types other than 0 and 1 share the default layout.
U32 seqOf(U8 type, const U8 *record) {
    ByteReader r(record, recordSize(type));
    switch (type) {
    case 0:
        return r.le32(4);
    case 1:
        return r.le16(12);
    default:
        return r.le32(0);
    }
}

// Compares instead of subtracting: 0xFFFFFFFF - 0 taken as an int would be -1 and sort the largest
// number first.
int cmp(U32 a, U32 b) { return a < b ? -1 : a > b ? 1 : 0; }

} // namespace

// qsort hands its comparator no context, so each record type needs a function of its own.
int sortDriverEvents(const void *a, const void *b) {
    return cmp(seqOf(0, static_cast<const U8 *>(a)), seqOf(0, static_cast<const U8 *>(b)));
}
int sortFirmwareLog(const void *a, const void *b) {
    return cmp(seqOf(1, static_cast<const U8 *>(a)), seqOf(1, static_cast<const U8 *>(b)));
}
int sortParvelEvents(const void *a, const void *b) {
    return cmp(seqOf(2, static_cast<const U8 *>(a)), seqOf(2, static_cast<const U8 *>(b)));
}
int sortSeqQueue(const void *a, const void *b) {
    U32 x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return cmp(x, y);
}

// On success the caller owns *out and releases it with CCircularQueue_dtor; on failure *out is
// left unwritten. An empty batch still gives a queue, with m_count 0 and null arrays.
U32 CCircularQueue_Constructor(CCircularQueue **out, U8 type, const void *events, U16 maxEvents) {
    auto *q = static_cast<CCircularQueue *>(std::calloc(1, sizeof(CCircularQueue)));
    if (!q) {
        DebugLog(8, "%s: [CCircularQueue] Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    q->type = type;
    q->seqSpace = type == 1 ? MAX_U16_SEQUENCE_SPACE : MAX_U32_SEQUENCE_SPACE;
    if (maxEvents == 0 || !events) {
        DebugLog(2, "%s: No events", __func__);
        *out = q;
        return 0;
    }
    DebugLog(2, "%s: bufferType 0x%x maxEvents 0x%x", __func__, type, maxEvents);
    const U32 size = recordSize(type);
    q->m_seqQueue = static_cast<U32 *>(std::calloc(maxEvents, sizeof(U32)));
    if (!q->m_seqQueue) {
        DebugLog(8, "%s: [m_seqQueue] Memory alloc failed", __func__);
        std::free(q);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    q->m_evtDataQueue = static_cast<U8 *>(std::calloc(maxEvents, size));
    if (!q->m_evtDataQueue) {
        DebugLog(8, "%s: [m_evtDataQueue] Memory alloc failed", __func__);
        std::free(q->m_seqQueue);
        std::free(q);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    q->maxEvents = maxEvents;
    std::memcpy(q->m_evtDataQueue, events, static_cast<size_t>(maxEvents) * size);
    for (U32 i = 0; i < maxEvents; ++i) {
        const U8 *rec = q->m_evtDataQueue + static_cast<size_t>(i) * size;
        // A driver event whose first word is zero ends the batch. Later records stay in the copy
        // but are neither counted nor sorted.
        if (type == 0 && ByteReader(rec, size).le32(0) == 0)
            break;
        q->m_seqQueue[q->m_count++] = seqOf(type, rec);
    }
    // Both arrays are sorted by the same number over the same m_count, so index i names the same
    // sequence number in each.
    std::qsort(q->m_evtDataQueue, q->m_count, size,
               type == 0   ? sortDriverEvents
               : type == 1 ? sortFirmwareLog
                           : sortParvelEvents);
    std::qsort(q->m_seqQueue, q->m_count, sizeof(U32), sortSeqQueue);
    *out = q;
    return 0;
}

void CCircularQueue_dtor(CCircularQueue *q) {
    if (!q)
        return;
    std::free(q->m_seqQueue);
    std::free(q->m_evtDataQueue);
    std::free(q);
}

// Out of range gives 0, which can also be a real sequence number; check the index where that
// matters.
U32 QueueSeqAt(const CCircularQueue *q, int index) {
    return index >= 0 && index < q->m_count ? q->m_seqQueue[index] : 0;
}

// The pointer leads into the queue's own copy and ends with the queue.
const U8 *QueueRecordAt(const CCircularQueue *q, int index) {
    if (index < 0 || index >= q->m_count)
        return nullptr;
    return q->m_evtDataQueue + static_cast<size_t>(index) * recordSize(q->type);
}

// Guesses the index from the distance to the first number, then confirms it. A miss is any
// negative value, not just -1.
int GetElementIndex(const CCircularQueue *q, U32 n) {
    DebugLog(1, "%s: Entry seqNum 0x%x m_count 0x%x", __func__, n, q ? q->m_count : 0);
    if (!q || q->m_count == 0)
        return -1;
    const int count = q->m_count;
    int d = static_cast<int16_t>(static_cast<U16>(n - q->m_seqQueue[0]));
    DebugLog(2, "%s: m_seqQueue[0]:0x%x    elementIndex :0x%x", __func__, q->m_seqQueue[0], d);
    if (d < 0)
        return d;
    if (d >= count) {
        // Past a gap the distance is taken from the end. With 10, 11, 500, 501 and n = 500, the
        // first guess is 490, the second 3 - (501 - 500) = 2, which matches.
        d = static_cast<int16_t>(static_cast<U16>(count - 1 - (q->m_seqQueue[count - 1] - n)));
        DebugLog(2, "%s: elementIndex(2) 0x%x ", __func__, d);
    }
    if (d >= 0 && d < count && q->m_seqQueue[d] == n)
        return d;
    return -1;
}

int GetNewestElementIndex(const CCircularQueue *q) {
    if (!q || q->m_count == 0)
        return -1;
    const int count = q->m_count;
    // An unbroken run spans count - 1; one missing number is tolerated. A wider span needs a step
    // of two or more, so the loop below finds one. With 0, 1, 2, 65534, 65535 it returns 2.
    if (q->m_seqQueue[count - 1] - q->m_seqQueue[0] <= static_cast<U32>(count))
        return count - 1;
    for (int i = 0; i < count - 1; ++i)
        if (q->m_seqQueue[i + 1] - q->m_seqQueue[i] >= 2)
            return i;
    return -1;
}

int GetOldestElementIndex(const CCircularQueue *q) {
    const int newest = GetNewestElementIndex(q);
    if (!q || q->m_count == 0)
        return newest;
    // The modulo covers the unwrapped case: of five entries, newest 4 gives 0 and newest 2 gives
    // 3.
    return (newest + 1) % q->m_count;
}

// Counts the events from *seqNum to the newest. *seqNum is moved to the oldest held event when the
// requested ones are gone, so the caller must read it back.
int GetQueueCount(CCircularQueue *q, U32 *seqNum, U32 ctrlId) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, "%s: pCtrl is NULL", __func__);
        return static_cast<int16_t>(static_cast<U16>(ZV_ERR_INVALID_CTRL));
    }
    const int newest = GetNewestElementIndex(q);
    if (newest < 0)
        return 0;
    const U32 newestSeq = q->m_seqQueue[newest];
    // The event before the requested one is looked up: if it is held, nothing between was lost.
    if (GetElementIndex(q, *seqNum - 1) < 0) {
        if (*seqNum > newestSeq)
            return 0;
        DebugLog(4, "%s: BUFFER OVERFLOW CASE hence updating cache", __func__);
        UpdateCtrlCache(ctrl);
        *seqNum = q->m_seqQueue[(newest + 1) % q->m_count];
    }
    int64_t c = static_cast<int64_t>(newestSeq) - static_cast<int64_t>(*seqNum) + 1;
    // Wrapped range: for 0, 1, 2, 65534, 65535 starting at 65534, c is 2 - 65534 + 1 = -65531, and
    // adding 65536 gives 5. A start just past the newest gives c = 0 and is left alone.
    if (newestSeq < *seqNum && c < 0)
        c = c - q->m_seqQueue[0] + static_cast<int64_t>(q->seqSpace);
    if (c > q->m_count)
        c = 0;
    DebugLog(1, "%s: Exit count 0x%x", __func__, static_cast<U32>(c));
    return static_cast<int>(c);
}

} // namespace parvelit
