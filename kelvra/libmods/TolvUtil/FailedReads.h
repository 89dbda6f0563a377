#pragma once
// The reads of one controller's answer that failed and that nothing has
// answered for yet. While the front end runs one answer (`FailedReads::Open`),
// the per-command request cache notes every read a controller library
// answers with a failure, but the failures whose meaning is known (listed
// with the cache). A caller answers for a failure by giving a failure row or
// a value of its own for it (`FailureMark::answer`); the same request asked
// again at once and answered (a retry) also answers for it. The output layer fails a "Success"
// answer written while a failure is pending, with that read's status and what
// it read; the front end fails the answer when one is still pending at its
// end. An answer that contradicts the question or the controller's other
// answers (`inconsistent`) is noted alike, and nothing but a failure row
// answers for it. A write about to go while a failure is pending is not
// sent (`LibraryReads::stopWrite`), and a form that refuses before any write
// while one is pending says so (`refuse`): the answer then fails with that
// failure whatever it says. Per thread: only the thread that runs the answer
// notes; a library's monitor threads read outside any answer, and nothing
// they find lands on it. A read about one object (`FailureSubject`: a drive's
// information) is noted with it, so that a write about other objects may
// answer for it (`answerAbout`).
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "TolvStatus.h"

struct FailedRead {
    std::size_t request;       // the hash of what was asked
    unsigned status;           // what the library answered
    std::string what;          // the read, for the answer's description
    unsigned long serial;      // its place among the failures of the run
    bool inconsistent = false; // answered, but the answer cannot be so
    bool stoppedWrite = false; // a write resting on it was not sent, or refused
    std::string subject;       // the object it is about ("drive 17"), "" for none
    bool spoilt = false;       // of those, a page that came back as another page or short: a failed read
};

// Failed reads in the order noted, each with its place among them, until
// something answers for them: the same read asked again at once and answered
// (a retry), or a caller's mark. The record of the answer that runs
// (`FailedReads`) and that of a library's requests (`LibraryReads.h`).
class PendingReads {
public:
    // Notes `read` (its place set); `retryAnswers`: the same read asked again
    // at once and answered answers for it.
    void note(FailedRead read, bool retryAnswers = true) {
        read.serial = ++serial_;
        pending_.push_back(std::move(read));
        lastFailed_ = retryAnswers;
    }
    // A read answered: asked again at once after it failed, it answers for
    // that failure (a retry); asked later, the failed answer was used before.
    void answered(std::size_t request) {
        if (lastFailed_ && !pending_.empty() && pending_.back().request == request && pending_.back().serial == serial_)
            pending_.pop_back();
        lastFailed_ = false;
    }
    // Where the failures noted from now on begin.
    unsigned long mark() const { return serial_; }
    // The failures noted after `mark` are answered for; `spoiltOnly`: of
    // those, the pages that came back as another page or short.
    void answerSince(unsigned long mark, bool spoiltOnly = false) {
        for (std::size_t i = pending_.size(); i-- > 0;)
            if (pending_[i].serial > mark && (!spoiltOnly || pending_[i].spoilt))
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The first failure noted after `mark` still pending, or null.
    const FailedRead *pendingSince(unsigned long mark) const {
        for (const FailedRead &f : pending_)
            if (f.serial > mark)
                return &f;
        return nullptr;
    }
    // The first failure still pending, or null.
    const FailedRead *pending() const { return pending_.empty() ? nullptr : &pending_.front(); }
    // The failures about an object for which `others` answers true are
    // answered for.
    template <class Others>
    void answerAbout(Others others) {
        for (std::size_t i = pending_.size(); i-- > 0;)
            if (!pending_[i].subject.empty() && others(pending_[i].subject))
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void clear() { pending_.clear(); }

protected:
    FailedRead *first() { return pending_.empty() ? nullptr : &pending_.front(); }

private:
    std::vector<FailedRead> pending_;
    unsigned long serial_ = 0;
    bool lastFailed_ = false; // the last read noted failed and a retry answers for it
};

class FailedReads : public PendingReads {
public:
    // An answer running: failed reads are noted while one is open.
    class Open {
    public:
        Open() { ++reads().open_; }
        ~Open() { --reads().open_; }
        Open(const Open &) = delete;
        Open &operator=(const Open &) = delete;
    };

    bool noting() const { return open_ > 0; }
    void note(std::size_t request, unsigned status, const std::string &what) {
        if (!noting())
            return;
        PendingReads::note(FailedRead{request, status, what, 0, false, false, subject_});
    }
    // An answer that cannot be so: `what` says what it contradicts. Asking
    // again does not answer for it. `spoilt`: a page that came back as
    // another page, a failed read of it, which a caller that answers for the
    // read's failure answers for too (LibraryReads::answering).
    void inconsistent(const std::string &what, bool spoilt = false) {
        last_ = what;
        if (!noting())
            return;
        FailedRead f{0, TOLV_STATUS_INCONSISTENT_ANSWER, what, 0, true, false, subject_};
        f.spoilt = spoilt;
        PendingReads::note(std::move(f), false);
    }
    // What the last answer of this thread that could not be so said, noted
    // or not: a discovery that failed with it tells it so.
    const std::string &lastInconsistent() const { return last_; }
    // The first failure pending while an answer runs, or null;
    // `failsAnswer`: the answer then fails with it whatever it says.
    const FailedRead *blocking(bool failsAnswer) {
        FailedRead *f = noting() ? first() : nullptr;
        if (f != nullptr && failsAnswer)
            f->stoppedWrite = true;
        return f;
    }
    // A request that may change a controller was sent.
    void wrote() { wrote_ = true; }
    // A form refuses before its first write: when a read of the answer
    // failed or cannot be so and nothing answered for it, the refusal rests
    // on it and the answer fails with it whatever it says (true); false when
    // none is pending (the refusal is the form's own) or a write went.
    bool refuse() { return !wrote_ && blocking(true) != nullptr; }
    void clear() {
        PendingReads::clear();
        wrote_ = false;
    }
    // A write about the drives `ids` and about no other drive: the failures
    // about other drives noted so far are answered for.
    void restOnDrives(const std::vector<unsigned> &ids);
    // The description an answer failed by it carries.
    static std::string describe(const FailedRead &f) {
        return f.inconsistent ? std::string(inconsistentAnswerText()) + ": " + f.what : "Failed to read " + f.what;
    }

private:
    friend FailedReads &failedReads();
    friend class FailureSubject;
    static FailedReads &reads();
    int open_ = 0;
    std::string last_;
    std::string subject_; // what the reads made now are about
    bool wrote_ = false;  // since the answer began
};

inline FailedReads &FailedReads::reads() {
    thread_local FailedReads record;
    return record;
}

// The failed reads of the answer that runs on this thread.
inline FailedReads &failedReads() { return FailedReads::reads(); }

// The reads made while one lives are about `subject` ("drive 17").
class FailureSubject {
public:
    explicit FailureSubject(std::string subject) : was_(std::move(failedReads().subject_)) {
        failedReads().subject_ = std::move(subject);
    }
    ~FailureSubject() { failedReads().subject_ = std::move(was_); }
    FailureSubject(const FailureSubject &) = delete;
    FailureSubject &operator=(const FailureSubject &) = delete;

    // The subject of the reads about drive `deviceId`.
    static std::string drive(unsigned deviceId) { return "drive " + std::to_string(deviceId); }

private:
    std::string was_;
};

inline void FailedReads::restOnDrives(const std::vector<unsigned> &ids) {
    std::vector<std::string> own;
    for (unsigned id : ids)
        own.push_back(FailureSubject::drive(id));
    answerAbout([&own](const std::string &subject) {
        return subject.compare(0, 6, "drive ") == 0 && std::find(own.begin(), own.end(), subject) == own.end();
    });
}

// Where a caller's reads begin: answer() says the caller answers for every
// read that failed since, with a failure row or a value it gives for it.
class FailureMark {
public:
    FailureMark() : at_(failedReads().mark()) {}
    void answer() const { failedReads().answerSince(at_); }
    // Answers for the pages since the mark that came back as another page or short.
    void answerSpoilt() const { failedReads().answerSince(at_, true); }
    // The first read since the mark that failed or cannot be so and is
    // still pending, or null.
    const FailedRead *pending() const { return failedReads().pendingSince(at_); }

private:
    unsigned long at_;
};
