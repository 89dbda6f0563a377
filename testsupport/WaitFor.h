#pragma once
// Waiting for something a program under test does in its own time.
#include <chrono>
#include <thread>

namespace testsupport {

// Asks `condition` every `intervalMs` (50 ms) until it holds or `timeoutMs`
// have passed; answers its last answer.
template <typename F>
bool waitFor(F &&condition, int timeoutMs, int intervalMs = 50) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    return condition();
}

} // namespace testsupport
