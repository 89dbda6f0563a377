#pragma once
// The reads of one controller's answer that failed and that nothing has
// answered for yet. While the front end runs one answer (`FailedReads::Open`),
// the per-command request cache notes every read a controller library
// answers with a failure, but the failures whose meaning is known (listed
// with the cache). A caller answers for a failure by giving a failure row or
// a value of its own for it (`FailureMark::answer`, `handledRead`); the same
// request asked again at once and answered (a retry) also answers for it.
// An answer that contradicts the question or the controller's other answers
// (`inconsistent`) is noted alike, and nothing but a failure row answers for
// it. Per thread: only the thread that runs the answer notes; a library's
// monitor threads read outside any answer, and nothing they find lands on it.
//
// Every read of a RAID controller names its object (`ReadObject`: a device,
// a virtual drive, an array, the foreign configuration, a controller record
// or a list; the request cache takes it from the request). Every row and
// every write names the objects it rests on (`restsOn`, `WriteRestsOn`): a
// write is refused, and the answer fails, only by a failure of an object it
// names; a failure of an object nothing names refuses nothing. An answer
// that names no object (the IT and IR libraries' answers, whose reads name
// none) rests on every read: the output layer fails a "Success" answer
// written while a failure is pending, with that read's status and what it
// read, and a write about to go while one is pending is not sent
// (`LibraryReads::stopWrite`); a form that refuses before any write while
// one is pending says so (`refuse`): the answer then fails with that failure
// whatever it says.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "TolvStatus.h"

// What a read is about. A row or a write that names an object rests on its
// reads; `covers` decides whether a failed read is one of them.
struct ReadObject {
    enum Kind : unsigned char {
        kUnnamed,    // a read of a library that names no object: everything rests on it
        kController, // the controller's information and records discovery rests on: everything rests on them
        kDevice,     // a drive or an enclosure, by device id
        kVd,         // a virtual drive, by target id
        kArray,      // an array of a drive group, by its reference
        kForeign,    // the foreign configuration
        kRecord,     // a controller record (Record)
        kList,       // a list of the controller (List)
    };
    enum Record : unsigned {
        kProperties,  // the controller properties and manufacturing defaults
        kAlarm,       // the alarm
        kBattery,     // the battery or cache backup unit
        kFlash,       // the flash, cache flash and firmware components
        kBios,        // the BIOS data (with the boot drive)
        kBootDrive,   // the boot drive
        kTime,        // the controller's clock
        kSchedule,    // the patrol read and consistency check schedules
        kEvents,      // the event log and the terminal log
        kSecurity,    // the lock key and security certificates
        kPhy,         // PHYs, connectors, lanes and links
        kDiagnostics, // diagnostics, snapdumps, metrics and the other firmware records
        kPersonality, // the personality and profiles
        kPinnedCache, // the preserved cache
    };
    enum List : unsigned {
        kDrives,        // the drive list
        kVds,           // the virtual-drive list
        kEnclosures,    // the enclosure list
        kConfiguration, // the configuration record
    };
    static const unsigned kAnyId = ~0u;

    Kind kind = kUnnamed;
    unsigned id = 0;

    static ReadObject unnamed() { return {}; }
    static ReadObject controller() { return make(kController, 0); }
    static ReadObject device(unsigned deviceId) { return make(kDevice, deviceId); }
    static ReadObject vd(unsigned targetId) { return make(kVd, targetId); }
    static ReadObject array(unsigned ref) { return make(kArray, ref); }
    static ReadObject foreign() { return make(kForeign, 0); }
    static ReadObject record(Record r) { return make(kRecord, r); }
    static ReadObject list(List l) { return make(kList, l); }
    // Every object of a kind: every record, every list, every drive.
    static ReadObject any(Kind k) { return make(k, kAnyId); }

    bool operator==(const ReadObject &o) const { return kind == o.kind && id == o.id; }
    // Whether a row or write that names this object rests on a read of
    // `read`: the same object, or one of an id this names whole.
    bool covers(const ReadObject &read) const {
        return kind == read.kind && (id == read.id || id == kAnyId || read.id == kAnyId);
    }
    // Everything rests on a read of this object.
    bool everything() const { return kind == kUnnamed || kind == kController; }
    // "drive 17", "virtual drive 0", for the logs.
    std::string name() const {
        static const char *const records[] = {"properties", "alarm",       "battery",     "flash",       "BIOS",
                                              "boot drive", "time",        "schedules",   "events",      "security",
                                              "PHYs",       "diagnostics", "personality", "pinned cache"};
        static const char *const lists[] = {"drive list", "virtual-drive list", "enclosure list", "configuration"};
        const std::string n = id == kAnyId ? std::string("any") : std::to_string(id);
        switch (kind) {
        case kController:
            return "controller";
        case kDevice:
            return "device " + n;
        case kVd:
            return "virtual drive " + n;
        case kArray:
            return "array " + n;
        case kForeign:
            return "foreign configuration";
        case kRecord:
            return id < sizeof records / sizeof *records ? records[id] : "record " + n;
        case kList:
            return id < sizeof lists / sizeof *lists ? lists[id] : "list " + n;
        default:
            return std::string();
        }
    }

private:
    static ReadObject make(Kind k, unsigned i) {
        ReadObject o;
        o.kind = k;
        o.id = i;
        return o;
    }
};

// The objects a row or a write rests on.
typedef std::vector<ReadObject> ReadObjects;

struct FailedRead {
    std::size_t request;              // the hash of what was asked
    unsigned status;                  // what the library answered
    std::string what;                 // the read, for the answer's description
    unsigned long serial;             // its place among the failures of the run
    bool inconsistent = false;        // answered, but the answer cannot be so
    bool stoppedWrite = false;        // a write resting on it was not sent, or refused
    std::string subject;              // its object's name ("device 17"), "" for none
    bool spoilt = false;              // of those, a page that came back as another page or short: a failed read
    ReadObject object = ReadObject(); // what it is about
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
    // The failures noted after `mark` are answered for, but the answers
    // that cannot be so.
    void answerFailedSince(unsigned long mark) {
        for (std::size_t i = pending_.size(); i-- > 0;)
            if (pending_[i].serial > mark && !pending_[i].inconsistent)
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // As answerFailedSince, but the failures of the objects `kept` names
    // stay pending: the rows of those objects show them failed.
    void answerFailedSinceBut(unsigned long mark, const ReadObjects &kept) {
        for (std::size_t i = pending_.size(); i-- > 0;) {
            const FailedRead &f = pending_[i];
            bool keep = f.serial <= mark || f.inconsistent;
            for (const ReadObject &o : kept)
                keep = keep || o.covers(f.object);
            if (!keep)
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // A failure row of `object` carries every failure of it noted so far.
    void answerAbout(const ReadObject &object) {
        for (std::size_t i = pending_.size(); i-- > 0;)
            if (object.covers(pending_[i].object))
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The first failure of `object` still pending, or null.
    const FailedRead *pendingAbout(const ReadObject &object) const {
        for (const FailedRead &f : pending_)
            if (object.covers(f.object))
                return &f;
        return nullptr;
    }
    // The first failure noted after `mark` still pending, or null.
    const FailedRead *pendingSince(unsigned long mark) const {
        for (const FailedRead &f : pending_)
            if (f.serial > mark)
                return &f;
        return nullptr;
    }
    // The first failure still pending, or null.
    const FailedRead *pending() const { return pendingSince(0); }
    void clear() { pending_.clear(); }

protected:
    FailedRead *first() { return pending_.empty() ? nullptr : &pending_.front(); }
    // The first failure still pending for which `keep` answers true, or null.
    template <class Keep>
    FailedRead *firstWhere(Keep keep) {
        for (FailedRead &f : pending_)
            if (keep(f))
                return &f;
        return nullptr;
    }
    template <class Keep>
    const FailedRead *firstWhere(Keep keep) const {
        for (const FailedRead &f : pending_)
            if (keep(f))
                return &f;
        return nullptr;
    }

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
    void note(std::size_t request, unsigned status, const std::string &what, ReadObject object = ReadObject()) {
        if (!noting())
            return;
        FailedRead f{request, status, what, 0, false, false, object.name()};
        f.object = object;
        PendingReads::note(std::move(f));
    }
    // An answer that cannot be so: `what` says what it contradicts, `object`
    // what it is about. Asking again does not answer for it. `spoilt`: a
    // page that came back as another page, a failed read of it, which a
    // caller that answers for the read's failure answers for too
    // (LibraryReads::answering).
    void inconsistent(const std::string &what, bool spoilt = false, ReadObject object = ReadObject()) {
        last_ = what;
        if (!noting())
            return;
        FailedRead f{0, TOLV_STATUS_INCONSISTENT_ANSWER, what, 0, true, false, object.name()};
        f.spoilt = spoilt;
        f.object = object;
        PendingReads::note(std::move(f), false);
    }
    // What the last answer of this thread that could not be so said, noted
    // or not: a discovery that failed with it tells it so.
    const std::string &lastInconsistent() const { return last_; }

    // The rows of the answer rest on `objects` (each row names what it rests
    // on, or the writes of the answer theirs): from the first, a failure of
    // an object no row names fails the answer no more.
    void restsOn(const ReadObjects &objects) {
        named_ = true;
        rows_.insert(rows_.end(), objects.begin(), objects.end());
    }
    // Every row and write of the answer rests on `objects` (the lists a
    // selection read); it names no row by itself.
    void allRestOn(const ReadObjects &objects) { base_.insert(base_.end(), objects.begin(), objects.end()); }
    // Whether the answer names the objects its rows rest on.
    bool named() const { return named_; }

    // The first failure pending that fails the answer, or null: one that a
    // row of the answer rests on, or that stopped a write; while the answer
    // names no object, any.
    const FailedRead *pending() const {
        return firstWhere([this](const FailedRead &f) { return f.stoppedWrite || restsOnIt(f, answerScope()); });
    }
    // The first failure pending while an answer runs, or null (the IT and IR
    // libraries' writes); `failsAnswer`: the answer then fails with it
    // whatever it says.
    const FailedRead *blocking(bool failsAnswer) {
        FailedRead *f = noting() ? first() : nullptr;
        if (f != nullptr && failsAnswer)
            f->stoppedWrite = true;
        return f;
    }
    // The first failure pending that the write about to go rests on, or
    // null: of the objects it names (WriteRestsOn), else of the answer's
    // rows, else any. The answer then fails with it whatever it says.
    const FailedRead *refusing() {
        FailedRead *f =
            noting() ? firstWhere([this](const FailedRead &r) { return restsOnIt(r, writeScope()); }) : nullptr;
        if (f != nullptr)
            f->stoppedWrite = true;
        return f;
    }
    // A request that may change a controller was sent.
    void wrote() { wrote_ = true; }
    // A form refuses before its first write: when a read the refusal rests
    // on (as `refusing` decides) failed or cannot be so and nothing answered
    // for it, the answer fails with it whatever it says (true); false when
    // none is pending (the refusal is the form's own) or a write went.
    bool refuse() {
        FailedRead *f = noting() && !wrote_
                            ? firstWhere([this](const FailedRead &r) { return restsOnIt(r, writeScope()); })
                            : nullptr;
        if (f != nullptr)
            f->stoppedWrite = true;
        return f != nullptr;
    }
    void clear() {
        PendingReads::clear();
        wrote_ = false;
        named_ = false;
        rows_.clear();
        base_.clear();
    }
    // The description an answer failed by it carries.
    static std::string describe(const FailedRead &f) {
        return f.inconsistent ? std::string(inconsistentAnswerText()) + ": " + f.what : "Failed to read " + f.what;
    }

private:
    friend FailedReads &failedReads();
    friend class WriteRestsOn;
    static FailedReads &reads();
    // The objects the answer rests on, or null for every object.
    const ReadObjects *answerScope() const { return named_ ? &rows_ : nullptr; }
    const ReadObjects *writeScope() const { return write_ != nullptr ? write_ : answerScope(); }
    // Whether a row or write resting on `scope` (null: on everything) rests on `f`.
    bool restsOnIt(const FailedRead &f, const ReadObjects *scope) const {
        if (scope == nullptr || f.object.everything())
            return true;
        for (const ReadObjects *objects : {&base_, scope})
            for (const ReadObject &o : *objects)
                if (o.covers(f.object))
                    return true;
        return false;
    }
    int open_ = 0;
    std::string last_;
    bool wrote_ = false; // since the answer began
    bool named_ = false;
    ReadObjects rows_;                   // what the answer's rows rest on
    ReadObjects base_;                   // what all of them rest on
    const ReadObjects *write_ = nullptr; // what the write about to go rests on
};

inline FailedReads &FailedReads::reads() {
    thread_local FailedReads record;
    return record;
}

// The failed reads of the answer that runs on this thread.
inline FailedReads &failedReads() { return FailedReads::reads(); }

// The writes sent while one lives rest on `objects` (and on what every row
// of the answer rests on): a failure of another object refuses none of them.
// The answer's row of the write rests on them too.
class WriteRestsOn {
public:
    explicit WriteRestsOn(ReadObjects objects) : objects_(std::move(objects)), was_(failedReads().write_) {
        failedReads().restsOn(objects_);
        failedReads().write_ = &objects_;
    }
    ~WriteRestsOn() { failedReads().write_ = was_; }
    WriteRestsOn(const WriteRestsOn &) = delete;
    WriteRestsOn &operator=(const WriteRestsOn &) = delete;

private:
    ReadObjects objects_;
    const ReadObjects *was_;
};

// Where a caller's reads begin: answer() says the caller answers for every
// read that failed since, with a failure row or a value it gives for it.
class FailureMark {
public:
    FailureMark() : at_(failedReads().mark()) {}
    void answer() const { failedReads().answerSince(at_); }
    // The caller gives a value of its own for a read that failed (a drive
    // shown missing); an answer that cannot be so stays pending: only a
    // failure row answers for it.
    void answerFailed() const { failedReads().answerFailedSince(at_); }
    // As answerFailed, but a failure of an object `kept` names stays
    // pending: a row of that object shows it failed.
    void answerFailedBut(const ReadObjects &kept) const { failedReads().answerFailedSinceBut(at_, kept); }
    // Answers for the pages since the mark that came back as another page or short.
    void answerSpoilt() const { failedReads().answerSince(at_, true); }
    // The first read since the mark that failed or cannot be so and is
    // still pending, or null.
    const FailedRead *pending() const { return failedReads().pendingSince(at_); }

private:
    unsigned long at_;
};

// Runs `read`, a read whose failure its caller answers with a value of its
// own (a degraded value such as "Unknown" or "N/A", a fallback to other
// data, an entry or a key left out): its failure fails nothing and blocks
// no write. An answer that cannot be so (a page that came back as another
// page or short among them) is no failure the value stands for: it stays
// pending. What it returns.
template <class Read>
auto handledRead(Read read) -> decltype(read()) {
    const FailureMark mark;
    struct Answer {
        const FailureMark &m;
        ~Answer() { m.answerFailed(); }
    } answer{mark};
    return read();
}
