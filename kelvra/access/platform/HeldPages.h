#pragma once
// Configuration pages and page headers a library read in requests that may
// hold, for the generation they were read in: the request frame as the
// caller gave it and as the read left it, and the answer (a page, or that
// there is none). A read is known by the page it names and its action, not
// by what an earlier header read left in the caller's frame (lengths,
// version, attributes). A failure is asked again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HeldAnswers.h"
#include "MgmtChannel.h"

namespace kelvra::access {

// Not an action: the page's length is asked.
const uint8_t kHeaderAlone = 0xFF;

// `Frame` is the size of the request frame in the caller's record.
template <std::size_t Frame>
class HeldPages {
public:
    // The read of `record` (its `ctrlId`, `pData` and `dataLen`; `frame` its
    // request frame, `address` a page address kept outside the frame, else 0)
    // as before in this command, or sent by `read` now and held. A status of
    // `noSuchPage` is an answer; `allocFailed` is given when the caller's
    // buffer cannot grow to the held page; `answered` sees a held frame given
    // back; `kind` is what else than the generation drops a page read, and
    // `absent` what drops that there is none.
    template <class Record, class Read, class Answered>
    uint32_t read(Record *record, uint8_t *frame, uint32_t address, uint8_t action, uint32_t noSuchPage,
                  uint32_t allocFailed, Read read, Answered answered, HeldKind kind = HeldKind::Fixed,
                  HeldKind absent = HeldKind::Fixed) {
        if (!heldAnswers().mayHold)
            return read();
        uint8_t asked[Frame];
        std::memcpy(asked, frame, Frame);
        headerQuestion(asked);
        const uint32_t ctrlId = record->ctrlId;
        const std::size_t key = HeldKey()(ctrlId)(action)(address).bytes(asked, Frame).hash();
        if (const Page *p = pages_.find(key, [&](const Page &x) {
                return x.ctrlId == ctrlId && x.action == action && x.address == address &&
                       std::memcmp(x.asked, asked, Frame) == 0;
            })) {
            if (p->data.size() > record->dataLen) {
                auto *bigger = static_cast<decltype(record->pData)>(std::realloc(record->pData, p->data.size()));
                if (!bigger)
                    return allocFailed;
                record->pData = bigger;
            }
            // A header read writes only the page's header into the record; a
            // page read what it changed in the frame it was sent with.
            if (p->action != kHeaderAlone) {
                for (std::size_t i = 0; i < Frame; ++i)
                    if (p->request[i] != p->sent[i])
                        frame[i] = p->request[i];
            } else if (p->status == 0) {
                copyHeaderAnswer(frame, p->request);
            }
            if (p->lengthRead)
                record->dataLen = p->dataLen;
            if (!p->data.empty())
                std::memcpy(record->pData, p->data.data(), p->data.size());
            answered(p->request);
            return p->status;
        }
        Page held{ctrlId, action, address, {}, {}, {}, 0, true, 0, {}};
        std::memcpy(held.asked, asked, Frame);
        std::memcpy(held.sent, frame, Frame);
        const uint32_t callerLen = record->dataLen;
        const uint32_t status = read();
        if (status != 0 && status != noSuchPage)
            return status;
        held.status = status;
        std::memcpy(held.request, frame, Frame);
        held.dataLen = record->dataLen;
        held.lengthRead = status == 0 || record->dataLen != callerLen;
        if (status == 0 && action != kHeaderAlone && record->dataLen != 0) {
            const uint8_t *data = reinterpret_cast<const uint8_t *>(record->pData);
            held.data.assign(data, data + record->dataLen);
        }
        pages_.add(key, std::move(held), status == noSuchPage ? absent : kind);
        return status;
    }

private:
    struct Page {
        uint32_t ctrlId;
        uint8_t action; // kHeaderAlone: the length asked
        uint32_t address;
        uint8_t asked[Frame];   // the question
        uint8_t sent[Frame];    // the frame as the caller gave it
        uint8_t request[Frame]; // and as the read left it
        uint32_t dataLen;
        bool lengthRead; // the read set the length (else the caller's stays)
        uint32_t status;
        std::vector<uint8_t> data;
    };
    HeldList<Page> pages_;
};

} // namespace kelvra::access
