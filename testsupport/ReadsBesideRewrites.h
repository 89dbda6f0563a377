#pragma once
// A reader asked on two threads while a third rewrites what it reads.
#include <atomic>
#include <thread>

namespace testsupport {

// Runs `rewrite` `rounds` times on one thread while two threads ask `read`
// until the rewrites end (at least five times each); answers how many of
// their answers differ from the answer `read` gave alone first.
template <typename Read, typename Rewrite>
int readsBesideRewrites(const Read &read, const Rewrite &rewrite, int rounds = 10) {
    const auto alone = read();
    std::atomic<bool> done{false};
    std::thread rewrites([&] {
        for (int i = 0; i < rounds; ++i)
            rewrite();
        done = true;
    });
    std::atomic<int> wrong{0};
    const auto requests = [&] {
        for (int n = 0; !done || n < 5; ++n)
            wrong += read() != alone;
    };
    std::thread first(requests), second(requests);
    first.join();
    second.join();
    rewrites.join();
    return wrong.load();
}

} // namespace testsupport
