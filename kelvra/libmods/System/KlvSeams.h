#pragma once
// Fixed absolute paths ("/opt/kelvra/...", "/var/log/...", "/vmfs/...", "/proc/...")
// and waits of kelvra go through here. Release builds use them unchanged.
// Test-seam builds prefix paths with KELVRA_TEST_ROOT and divide waits by
// KELVRA_TEST_TIME_SCALE when those are set.
#include <string>

namespace kelvra {
namespace seams {

std::string rootPrefix();
// The path to open for a fixed absolute path; relative paths and paths
// already inside the prefix are returned as they are.
std::string hostPath(const std::string &absolutePath);

double timeScale();
// Milliseconds actually waited for a nominal wait of `ms`.
long long scaledMs(long long ms);
// Waits `ms`; the command reads again what it read before.
void sleepMs(long long ms);
// The same wait for a caller that says itself what the wait can have
// changed (`heldAnswers()`).
void sleepMsKeepingAnswers(long long ms);

} // namespace seams
} // namespace kelvra
