#pragma once
// The answers of the controller libraries to the requests a command repeats,
// kept while one command runs: the controller information, the enclosure
// list, the PCI and driver records, configuration page reads, INQUIRY,
// REPORT LUNS, a SATA drive's IDENTIFY DEVICE data, an NVMe drive's Identify
// data, and the RAID firmware reads that `zfi::dcmdReadIsKept` names (the
// battery reads also when no battery is present).
// The command's run makes one and the providers' requests go
// through it while it lives; a request that may change a controller drops
// every answer its library gave (a drive's self test of the RAID library,
// those about that drive), so what the command changes is read again, and a
// wait drops all. An answer a caller's check (`HeldCheck`) rejects is
// dropped, so asking again reaches the library. It also tells the libraries, through
// `heldAnswers()`, when they may answer from what they read before, and notes
// every read that fails while an answer runs (`failedReads()`), but those
// whose failure is an answer (`failureIsAnswer`).
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FailedReads.h"
#include "ZvLibCmd.h"

class LibRequestCache {
public:
    LibRequestCache();
    ~LibRequestCache();
    LibRequestCache(const LibRequestCache &) = delete;
    LibRequestCache &operator=(const LibRequestCache &) = delete;

    // The library's own entry for one request.
    typedef std::function<U32(ZV_LIB_CMD_PARAM_T *)> Ask;

    // The answer to `request` from `library` (the provider it belongs to):
    // kept from an earlier identical request of this run, or asked and kept.
    // `announces`: the library drops what it holds at every change it sends
    // (the IT and IR libraries), so that its writes that `changesAnnounced`
    // names keep what was read before them until their first change.
    // `guardsWrites`: the RAID library, whose requests are framed here one by
    // one: a read of it that fails is noted with its object (readObject); a
    // request that may change the controller is not sent while a read it
    // rests on failed or came back spoilt and nothing answered for it
    // (`refusedWrite`), and answers with that read's status; a firmware read
    // of it that fails is kept like an answer, so that the command asks it
    // once; a drive's self test drops what it answered about that drive
    // alone.
    U32 send(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask, bool announces = false,
             bool guardsWrites = false);
    // `request` through the running command's cache when there is one, else
    // straight to `ask`.
    static U32 sendThroughCurrent(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask,
                                  bool announces = false, bool guardsWrites = false) {
        return current_ ? current_->send(library, request, ask, announces, guardsWrites) : ask(request);
    }
    // The status a request that may change a controller is refused with:
    // that of the first read it rests on (FailedReads::refusing: of the
    // objects the write names, else of the answer's rows, else any) that
    // failed or came back spoilt and that nothing answered for, which then
    // fails the answer whatever it says; 0 when none is pending, for a
    // request that only reads, and for the library's own start, end and
    // controller list.
    static U32 refusedWrite(const ZV_LIB_CMD_PARAM_T &request);
    // The writes of a library that announces its changes that may keep what
    // was read before: locate, drive state, hot spares, a configuration
    // added, a foreign configuration imported or cleared, a volume deleted,
    // a configuration page written.
    static bool changesAnnounced(const ZV_LIB_CMD_PARAM_T &request);

    // The start of a controller library that only discovers, through the
    // running command's cache when there is one: the library may hold what it
    // reads while it starts for the rest of the command.
    static U32 startThroughCurrent(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask);

    // Whether a request only reads: asking it changes nothing on a controller.
    static bool onlyReads(const ZV_LIB_CMD_PARAM_T &request);
    // Whether a read's failure is itself an answer, one its callers give a
    // value for (hardware or a feature that is not there, a page or command
    // a device does not have), so it fails no answer: `request` as the
    // library left it, `asked` what it carried (the data, or a firmware
    // command's record and the buffer of a page read).
    static bool failureIsAnswer(const ZV_LIB_CMD_PARAM_T &request, const std::vector<U8> &asked, U32 status);
    // The read and its status, as a failed answer names them.
    static std::string readName(const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &asked, U32 status);
    // What a read of the RAID library is about: of a firmware command, its
    // entry of the DCMD object table (zfi::dcmdObject); of a SCSI, SATA or
    // NVMe pass-through, the device it addresses; of an SMP one, any device;
    // a configuration page, the controller's properties; the controller's
    // records and lists by their kind. `declared`, when given, says whether
    // the request is of a kind these name (a test walks them); one that is
    // not names no object, and everything rests on it.
    static ReadObject readObject(const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &asked,
                                 bool *declared = nullptr);

private:
    // A request as the kept answers are looked up by: without its data
    // pointer, what it asks, and their hash.
    struct Asked {
        ZV_LIB_CMD_PARAM_T head;
        std::vector<U8> in;
        std::size_t key;
    };
    static Asked asked(const void *library, const ZV_LIB_CMD_PARAM_T &request);
    // The answer to `request`, kept or asked (send without noting); `known`
    // is `asked` of it when the caller has it; `keepsFailures`: a firmware
    // read that fails is kept too, and answers the same question again;
    // `namesObjects`: the library's reads name their objects (readObject),
    // and a drive's self test keeps what it answered about other devices.
    U32 answer(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask, const Asked *known = nullptr,
               bool announces = false, bool keepsFailures = false, bool namesObjects = false);
    struct Answer {
        const void *library;
        ZV_LIB_CMD_PARAM_T head; // the request without its data pointer
        std::vector<U8> in, out; // what it carried before and after
        U32 status;              // what the library answered
        unsigned long serial;    // names it while it is kept
        bool failure;            // a failed read, kept so that it is asked once
        ReadObject object;       // what it is about, of a library whose reads name it
    };
    static bool kept(const ZV_LIB_CMD_PARAM_T &request);
    // Drops what `library` answered.
    void drop(const void *library);
    // Drops every answer.
    void clear();
    // Drops the answer of this serial, if still kept.
    void forget(unsigned long serial);
    // Drops the answers `keep` rejects and indexes the rest again.
    template <class Keep>
    void keepOnly(Keep keep);
    // The hash of the fields `answers` compares.
    static std::size_t keyOf(const void *library, const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &in);
    // Whether a kept answer answers this request (its head and what it carries).
    static bool answers(const Answer &a, const void *library, const ZV_LIB_CMD_PARAM_T &head,
                        const std::vector<U8> &in);

    std::vector<Answer> answers_;
    std::unordered_multimap<std::size_t, std::size_t> index_; // key hash -> place in answers_
    // heldAnswers().anyChange() when answers_ was last good.
    unsigned changes_;
    unsigned long serials_ = 0;
    LibRequestCache *outer_;
    static LibRequestCache *current_;
};
