#pragma once
// Whether a controller library may answer the request it now serves from what
// it read before in the same command. The per-command request cache sets this
// around every library request; a library keeps what it reads inside a request
// that may hold, and gives it back while the generation is the same. Each
// thread has its own: only the thread that serves the command holds.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// What one open check has seen (HeldCheck), on the heap: the check itself
// lives on its caller's stack.
struct HeldCheckFrame {
    HeldCheckFrame *outer;
    std::vector<std::function<void()>> drops;
};

// What a change can have changed, for an answer a library holds: each kind
// is dropped by the changes named here, and every kind by the generation.
enum class HeldKind : unsigned char {
    // No RAID action changes it: device, enclosure, expander and PHY pages,
    // the controller's own pages, what a device says of itself.
    Fixed,
    // Any RAID action that changes the controller: the RAID configuration,
    // a volume's and a disk's state, the RAID actions that only report, an
    // enclosure's status, the firmware's log.
    RaidState,
    // One that deletes a volume or a spare, or activates a volume, which may
    // free a handle or a disk number or give it to another one: what a
    // volume of a handle or a disk of a number is (their page 1). Making a
    // volume or a spare gives only numbers and handles that were free.
    RaidMembers,
};

struct HeldAnswers {
    // Moves on when a command starts or ends, around every request that may
    // change a controller and at every wait: what was read before is then
    // read again.
    unsigned generation = 0;
    // Move on at a RAID action of their kind (raidChanged), and the host's
    // view at an adapter rescan (hostChanged).
    unsigned raidState = 0;
    unsigned raidMembers = 0;
    unsigned hostView = 0;
    // A RAID action changed the RAID state, and with `members` it may have
    // freed or moved a handle or a disk number.
    void raidChanged(bool members) {
        ++raidState;
        if (members)
            ++raidMembers;
    }
    void hostChanged() { ++hostView; }
    // The counter of a kind.
    unsigned of(HeldKind kind) const {
        return kind == HeldKind::RaidState ? raidState : kind == HeldKind::RaidMembers ? raidMembers : 0u;
    }
    // Moves at every change of any kind: what holds answers of several kinds
    // together (a whole request's answer) is dropped by it.
    unsigned anyChange() const { return generation + raidState + raidMembers + hostView; }
    // The request now served only reads and asks for no progress.
    bool mayHold = false;
    // The innermost check of an answer now open (HeldCheck).
    HeldCheckFrame *check = nullptr;
};

inline HeldAnswers &heldAnswers() {
    static thread_local HeldAnswers held;
    return held;
}

// What a library may hold while it serves one request, or while it reads
// what nothing changes meanwhile; what was in force before is back afterwards.
class Serving {
public:
    explicit Serving(bool mayHold) : was_(heldAnswers().mayHold) { heldAnswers().mayHold = mayHold; }
    ~Serving() { heldAnswers().mayHold = was_; }
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;

private:
    bool was_;
};

// A caller that checks what it reads: every answer held or given back from
// what was held while the check is open stays pending until the caller
// accepts it. One the caller does not accept (a short length, a bad count or
// header) is dropped from every store that held it, so asking again reaches
// the controller. An inner check that accepts leaves its answers to the
// outer one.
class HeldCheck {
public:
    HeldCheck() : frame_(new HeldCheckFrame{heldAnswers().check, {}}) { heldAnswers().check = frame_.get(); }
    ~HeldCheck() {
        HeldCheckFrame *outer = frame_->outer;
        heldAnswers().check = outer;
        if (!accepted_)
            reject();
        else if (outer)
            for (std::function<void()> &d : frame_->drops)
                outer->drops.push_back(std::move(d));
    }
    HeldCheck(const HeldCheck &) = delete;
    HeldCheck &operator=(const HeldCheck &) = delete;

    // The answers read so far are good.
    void accept() { accepted_ = true; }
    // Drops what was read so far in the check, now; it stays open.
    void reject() {
        std::vector<std::function<void()>> drops;
        drops.swap(frame_->drops);
        for (std::function<void()> &d : drops)
            d();
        accepted_ = false;
    }

    // For a store: `drop` forgets one answer it holds or gave back, if the
    // open check does not accept it. The store outlives the check.
    template <class Drop>
    static void note(Drop drop) {
        if (HeldCheckFrame *f = heldAnswers().check)
            f->drops.emplace_back(std::move(drop));
    }

private:
    std::unique_ptr<HeldCheckFrame> frame_;
    bool accepted_ = false;
};

// What a library's discovery reads, held. Started by a command that lets the
// library hold (its request cache serves the start as a read), it stays held
// for the rest of the command; else it is held only while discovery lasts.
class Discovering {
public:
    Discovering() : own_(!heldAnswers().mayHold), serving_(true) {
        if (own_)
            ++heldAnswers().generation;
    }
    ~Discovering() {
        if (own_)
            ++heldAnswers().generation;
    }
    Discovering(const Discovering &) = delete;
    Discovering &operator=(const Discovering &) = delete;

private:
    bool own_;
    Serving serving_;
};

// A hash of the fields a lookup compares (FNV-1a over their bytes).
class HeldKey {
public:
    HeldKey &bytes(const void *p, std::size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (std::size_t i = 0; i < n; ++i)
            hash_ = (hash_ ^ b[i]) * 1099511628211ull;
        return *this;
    }
    template <class V>
    HeldKey &operator()(V v) {
        static_assert(std::is_integral<V>::value, "hash whole numbers; arrays through bytes()");
        return bytes(&v, sizeof v);
    }
    std::size_t hash() const { return static_cast<std::size_t>(hash_); }

private:
    unsigned long long hash_ = 14695981039346656037ull;
};

// What a library holds of one kind, for the generation it was read in, found
// by the hash of its key; the caller's test of the fields decides, so a hash
// shared by two items never gives the wrong one. An item added with a
// `HeldKind` is also dropped by the changes of that kind.
template <class T>
class HeldList {
public:
    // The item held under this hash that the test accepts, or null. Valid
    // until the next add().
    template <class Same>
    const T *find(std::size_t hash, Same same) {
        sync();
        const auto range = index_.equal_range(hash);
        for (auto it = range.first; it != range.second;) {
            const std::size_t place = it->second;
            if (marks_[place].of != heldAnswers().of(marks_[place].kind)) {
                it = index_.erase(it);
                continue;
            }
            if (same(items_[place])) {
                pending(hash, place);
                return &items_[place];
            }
            ++it;
        }
        return nullptr;
    }
    void add(std::size_t hash, T item, HeldKind kind = HeldKind::Fixed) {
        sync();
        pending(hash, items_.size());
        index_.emplace(hash, items_.size());
        items_.push_back(std::move(item));
        marks_.push_back(Mark{kind, heldAnswers().of(kind)});
    }

private:
    // An open check that rejects the answer drops it here.
    void pending(std::size_t hash, std::size_t place) {
        const unsigned generation = generation_;
        HeldCheck::note([this, hash, place, generation] {
            if (generation != generation_)
                return;
            const auto range = index_.equal_range(hash);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == place) {
                    index_.erase(it);
                    return;
                }
        });
    }
    void sync() {
        if (generation_ != heldAnswers().generation) {
            items_.clear();
            marks_.clear();
            index_.clear();
            generation_ = heldAnswers().generation;
        }
    }
    // The kind of an item and its counter when it was added.
    struct Mark {
        HeldKind kind;
        unsigned of;
    };
    std::vector<T> items_;
    std::vector<Mark> marks_;
    std::unordered_multimap<std::size_t, std::size_t> index_;
    unsigned generation_ = 0;
};

// The devices asked again for what they are that did not answer, each with
// the changes counter and the status then: while nothing changed and the
// request may hold, such a device is not asked again and the status stands.
// A command asks a device that does not answer once after its walk, not at
// each request (each ask may wait out the retries of a drive becoming ready).
class Unanswered {
public:
    // A device of a library (a tag of its own), by its controller and handle.
    static unsigned long long device(unsigned char library, unsigned controller, unsigned short handle) {
        return static_cast<unsigned long long>(library) << 56 | static_cast<unsigned long long>(controller) << 16 |
               handle;
    }
    // Whether the device already did not answer now, and how.
    static bool already(unsigned long long device, unsigned &status) {
        const auto it = asks().find(device);
        if (!heldAnswers().mayHold || it == asks().end() || it->second.first != heldAnswers().anyChange())
            return false;
        status = it->second.second;
        return true;
    }
    // What the ask of the device answered.
    static void note(unsigned long long device, unsigned status) {
        if (status == 0)
            asks().erase(device);
        else
            asks()[device] = {heldAnswers().anyChange(), status};
    }

private:
    static std::unordered_map<unsigned long long, std::pair<unsigned, unsigned>> &asks() {
        static thread_local std::unordered_map<unsigned long long, std::pair<unsigned, unsigned>> held;
        return held;
    }
};

// Records a library reads whole (what a driver says of a controller), held by
// what names them while requests may hold; a failure is asked again.
class HeldRecords {
public:
    // `read` fills `buffer` (`length` bytes) and returns 0 when it did.
    template <class Read>
    unsigned read(unsigned long long name, void *buffer, std::size_t length, Read read) {
        if (!heldAnswers().mayHold)
            return read();
        const std::size_t key = HeldKey()(name)(length).hash();
        if (const Record *r =
                records_.find(key, [&](const Record &x) { return x.name == name && x.data.size() == length; })) {
            std::memcpy(buffer, r->data.data(), length);
            return 0;
        }
        const unsigned status = read();
        if (status == 0) {
            const unsigned char *b = static_cast<const unsigned char *>(buffer);
            records_.add(key, Record{name, std::vector<unsigned char>(b, b + length)});
        }
        return status;
    }

    // The same through a platform call that gives 0 when it filled the
    // record; its result.
    template <class Call>
    int call(unsigned long long name, void *buffer, std::size_t length, Call platform) {
        int rc = 0;
        read(name, buffer, length, [&] {
            rc = platform();
            return rc == 0 ? 0u : 1u;
        });
        return rc;
    }

private:
    struct Record {
        unsigned long long name;
        std::vector<unsigned char> data;
    };
    HeldList<Record> records_;
};

// SMP exchanges a library made while requests may hold that only read the
// topology (REPORT GENERAL, DISCOVER): the record as the exchange left it.
// A failure, a refusal and any other function are asked again.
class HeldSmp {
public:
    enum : unsigned char { kReportGeneral = 0x00, kDiscover = 0x10 };

    // `record` (`length` bytes) holds a header whose byte `statusAt` the
    // exchange writes, the response area from `responseAt` and the request
    // frame from `requestAt` to the end; `fire` sends it.
    template <class Fire>
    unsigned exchange(unsigned ctrlId, unsigned char *record, std::size_t length, std::size_t statusAt,
                      std::size_t responseAt, std::size_t requestAt, Fire fire) {
        if (!heldAnswers().mayHold || requestAt + 2 > length || statusAt >= responseAt || responseAt > requestAt)
            return fire();
        const unsigned char function = record[requestAt + 1];
        if (function != kReportGeneral && function != kDiscover)
            return fire();
        std::vector<unsigned char> asked(record, record + length);
        asked[statusAt] = 0;
        std::fill(asked.begin() + static_cast<std::ptrdiff_t>(responseAt),
                  asked.begin() + static_cast<std::ptrdiff_t>(requestAt), 0);
        const std::size_t key = HeldKey()(ctrlId).bytes(asked.data(), asked.size()).hash();
        if (const Exchange *x =
                exchanges_.find(key, [&](const Exchange &e) { return e.ctrlId == ctrlId && e.asked == asked; })) {
            std::memcpy(record, x->answer.data(), length);
            return 0;
        }
        const unsigned status = fire();
        // An expander's refusal (its connection status) is asked again too.
        if (status == 0 && record[statusAt] == 0)
            exchanges_.add(key,
                           Exchange{ctrlId, std::move(asked), std::vector<unsigned char>(record, record + length)});
        return status;
    }

private:
    struct Exchange {
        unsigned ctrlId;
        std::vector<unsigned char> asked, answer;
    };
    HeldList<Exchange> exchanges_;
};

// The reply of one image read (FW UPLOAD exchange).
struct UploadReply {
    unsigned status = 0;    // the pass-through's own status
    unsigned ioc = 0;       // the reply's IOC status, masked
    unsigned imageSize = 0; // the image size the reply reports
};

// Image reads a library made while requests may hold: the reply and the
// bytes read. A success and "invalid field" (the controller has no such
// image) are answers; any other status is asked again.
class HeldUploads {
public:
    enum : unsigned { kInvalidField = 0x0007 };

    // `ask` sends the exchange, reading `length` bytes into `data` (which may
    // be null) when it succeeds.
    template <class Ask>
    UploadReply exchange(unsigned ctrlId, unsigned type, unsigned offset, unsigned length, unsigned char *data,
                         Ask ask) {
        if (!heldAnswers().mayHold)
            return ask();
        const bool into = data != nullptr;
        const std::size_t key = HeldKey()(ctrlId)(type)(offset)(length)(into).hash();
        if (const Upload *u = uploads_.find(key, [&](const Upload &x) {
                return x.ctrlId == ctrlId && x.type == type && x.offset == offset && x.length == length &&
                       x.into == into;
            })) {
            if (into && !u->data.empty())
                std::memcpy(data, u->data.data(), u->data.size());
            return u->reply;
        }
        const UploadReply reply = ask();
        if (reply.status != 0 || (reply.ioc != 0 && reply.ioc != kInvalidField))
            return reply;
        Upload held{ctrlId, type, offset, length, into, reply, {}};
        if (into && reply.ioc == 0)
            held.data.assign(data, data + length);
        uploads_.add(key, std::move(held));
        return reply;
    }

private:
    struct Upload {
        unsigned ctrlId, type, offset, length;
        bool into;
        UploadReply reply;
        std::vector<unsigned char> data;
    };
    HeldList<Upload> uploads_;
};
