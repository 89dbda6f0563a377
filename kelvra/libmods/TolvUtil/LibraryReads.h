#pragma once
// The reads a controller library makes inside one of its own requests that
// failed and that nothing has answered for. Each read of the library's read
// helpers says what it is (`ReadKind`): one whose failure its Part answers
// where it is made fails nothing; the helpers note each other read that
// fails (but the failures that are answers: a page or command the
// controller or the device does not have); the same read asked again at
// once and answered answers for its failure, and a caller that gives a value
// or an answer of its own for a failure says so with a mark
// (`LibraryReads::Mark`). A request that would answer success while a
// failure of its own reads is pending answers with that read's status
// (`LibraryReads::Request::result`), and no write goes out while one of them
// or one of the command's (`failedReads()`) is pending
// (`LibraryReads::stopWrite`, which every library asks). Per thread: a
// library's monitor threads read outside any request, and nothing is noted
// there.
#include <cstddef>

#include "FailedReads.h"

// What a library read is to the request that makes it. Every read of the
// libraries' read helpers says which it is: there is no default.
enum class ReadKind {
    // The request rests on it: its failure (but one that is itself an
    // answer) fails the request and stops its later writes, unless the same
    // read asked again at once answers, or the caller answers for it with a
    // value or a row of its own (a Mark).
    RestsOn,
    // Its failure is answered where the read is made, as its Part says (it
    // is logged, a value is left, an entry or a device is left out): it
    // fails no request and stops no write.
    Answered,
};

class LibraryReads {
public:
    // One library request running on this thread; requests may nest.
    class Request {
    public:
        Request() : at_(reads().pending_.mark()) { ++reads().depth_; }
        ~Request() {
            if (--reads().depth_ == 0)
                reads().pending_.clear();
        }
        Request(const Request &) = delete;
        Request &operator=(const Request &) = delete;
        // `status`, or when it is 0 the status of the first read of this
        // request that failed and is still pending.
        unsigned result(unsigned status) const {
            if (status != 0)
                return status;
            const FailedRead *f = reads().pending_.pendingSince(at_);
            return f != nullptr ? f->status : 0;
        }

    private:
        unsigned long at_;
    };

    // What stops a write about to be sent: the status of the first read of
    // the library request that runs that failed and is still pending, else
    // of the running answer's first read that failed or cannot be so and is
    // still pending; 0 when nothing does (the write goes). Every library
    // asks it before each write it sends. `failsAnswer`: the answer then
    // fails with the answer's read whatever it says (the RAID library,
    // whose forms answer a refused request with their own text); else the
    // form answers with the status returned (the IT and IR libraries).
    static unsigned stopWrite(bool failsAnswer) {
        if (const FailedRead *f = reads().pending_.pending())
            return f->status;
        const FailedRead *f = failedReads().blocking(failsAnswer);
        return f != nullptr ? f->status : 0;
    }

    // Where a caller's reads begin: answer() says the caller answers for
    // every read that failed since, with a value or an answer of its own,
    // a page of them that came back as another page or short too.
    class Mark {
    public:
        Mark() : at_(reads().pending_.mark()) {}
        void answer() const {
            reads().pending_.answerSince(at_);
            spoilt_.answerSpoilt();
        }
        // The status of the first read since the mark that failed and is
        // still pending, or 0.
        unsigned failed() const {
            const FailedRead *f = reads().pending_.pendingSince(at_);
            return f != nullptr ? f->status : 0;
        }

    private:
        unsigned long at_;
        FailureMark spoilt_;
    };

    // Runs `read`, a read whose failure the caller answers for itself (a
    // field left as it is, an entry or a device left out); what it returns.
    template <class Read>
    static auto answering(Read read) -> decltype(read()) {
        const Mark mark;
        const auto result = read();
        mark.answer();
        return result;
    }

    // One read of a library's read helper, of `kind`: `send()` sends it,
    // `key` is a hash of what it asks, `isAnswer(status)` whether a failure
    // is itself an answer. Reads made inside it (a page's header before the
    // page) are part of it: only the outermost is noted.
    template <class Send, class IsAnswer>
    static unsigned read(std::size_t key, ReadKind kind, Send send, IsAnswer isAnswer) {
        if (kind == ReadKind::Answered)
            return answering([&] { return noted(key, send, isAnswer); });
        return noted(key, send, isAnswer);
    }

private:
    template <class Send, class IsAnswer>
    static unsigned noted(std::size_t key, Send send, IsAnswer isAnswer) {
        LibraryReads &r = reads();
        unsigned status;
        {
            Reading inside(r);
            status = send();
            if (r.reading_ > 1)
                return status;
        }
        if (status == 0)
            r.pending_.answered(key);
        else if (!isAnswer(status) && r.depth_ > 0)
            r.pending_.note(FailedRead{key, status, std::string(), 0, false, false, std::string()});
        return status;
    }

    static LibraryReads &reads() {
        thread_local LibraryReads record;
        return record;
    }
    struct Reading {
        explicit Reading(LibraryReads &r) : r_(r) { ++r_.reading_; }
        ~Reading() { --r_.reading_; }
        LibraryReads &r_;
    };
    PendingReads pending_;
    int depth_ = 0;   // requests running
    int reading_ = 0; // helper reads running
};
