#pragma once
// Whether a controller library may answer the request it now serves from what
// it read before in the same command. The per-command request cache sets this
// around every library request; a library keeps what it reads inside a request
// that may hold, and gives it back while the generation is the same. Each
// thread has its own: only the thread that serves the command holds.
#include <vector>

struct HeldAnswers {
    // Moves on when a command starts or ends, around every request that may
    // change a controller and at every wait: what was read before is then
    // read again.
    unsigned generation = 0;
    // The request now served only reads and asks for no progress.
    bool mayHold = false;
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

// What a library holds of one kind, for the generation it was read in.
template <class T>
class HeldList {
public:
    std::vector<T> &now() {
        if (generation_ != heldAnswers().generation) {
            items_.clear();
            generation_ = heldAnswers().generation;
        }
        return items_;
    }

private:
    std::vector<T> items_;
    unsigned generation_ = 0;
};
