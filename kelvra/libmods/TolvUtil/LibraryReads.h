#pragma once
// The reads a controller library makes inside one of its own requests that
// failed and that nothing has answered for. The library's read helpers note
// each read that fails (but the failures that are answers: a page or command
// the controller or the device does not have); the same read asked again at
// once and answered answers for its failure, and a caller that gives a value
// or an answer of its own for a failure says so with a mark
// (`LibraryReads::Mark`). A request that would answer success while a
// failure of its own reads is pending answers with that read's status
// (`LibraryReads::Request::result`). Per thread: a library's monitor threads
// read outside any request, and nothing is noted there.
#include <cstddef>
#include <vector>

class LibraryReads {
public:
    // One library request running on this thread; requests may nest.
    class Request {
    public:
        Request() : at_(reads().serial_) { ++reads().depth_; }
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
            for (const Failure &f : reads().pending_)
                if (f.serial > at_)
                    return f.status;
            return 0;
        }

    private:
        unsigned long at_;
    };

    // Where a caller's reads begin: answer() says the caller answers for
    // every read that failed since, with a value or an answer of its own.
    class Mark {
    public:
        Mark() : at_(reads().serial_) {}
        void answer() const {
            std::vector<Failure> &p = reads().pending_;
            for (std::size_t i = p.size(); i-- > 0;)
                if (p[i].serial > at_)
                    p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
        }

    private:
        unsigned long at_;
    };

    // One read of a library's read helper: `read()` sends it, `key` is a
    // hash of what it asks, `isAnswer(status)` whether a failure is itself
    // an answer. Reads made inside it (a page's header before the page) are
    // part of it: only the outermost is noted.
    template <class Read, class IsAnswer>
    static unsigned read(std::size_t key, Read read, IsAnswer isAnswer) {
        LibraryReads &r = reads();
        unsigned status;
        {
            Reading inside(r);
            status = read();
            if (r.reading_ > 1)
                return status;
        }
        if (status == 0)
            r.answered(key);
        else if (!isAnswer(status))
            r.failed(key, status);
        return status;
    }

private:
    struct Failure {
        std::size_t read;
        unsigned status;
        unsigned long serial;
    };
    static LibraryReads &reads() {
        thread_local LibraryReads record;
        return record;
    }
    struct Reading {
        explicit Reading(LibraryReads &r) : r_(r) { ++r_.reading_; }
        ~Reading() { --r_.reading_; }
        LibraryReads &r_;
    };
    void failed(std::size_t key, unsigned status) {
        ++serial_;
        if (depth_ == 0)
            return;
        pending_.push_back(Failure{key, status, serial_});
        lastFailed_ = true;
    }
    // Asked again at once after it failed, a read answers for that failure.
    void answered(std::size_t key) {
        if (lastFailed_ && !pending_.empty() && pending_.back().read == key && pending_.back().serial == serial_)
            pending_.pop_back();
        lastFailed_ = false;
    }
    std::vector<Failure> pending_;
    unsigned long serial_ = 0;
    bool lastFailed_ = false; // the last read noted failed
    int depth_ = 0;           // requests running
    int reading_ = 0;         // helper reads running
};
