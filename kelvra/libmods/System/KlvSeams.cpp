/*
 * Turns fixed paths and nominal waits into the ones really used. Each call reads the environment
 * afresh, and a missing or unusable setting falls back to an empty prefix or a scale of 1.0. Both
 * sleep functions share one nanosleep loop and differ only in whether the heldAnswers generation
 * is raised first.
 */
#include "KlvSeams.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "HeldAnswers.h"

namespace kelvra {
namespace seams {

std::string rootPrefix() {
#ifdef KELVRA_TEST_SEAMS
    const char *root = std::getenv("KELVRA_TEST_ROOT");
    if (root != nullptr && *root != '\0') {
        std::string p(root);
        while (p.size() > 1 && p[p.size() - 1] == '/')
            p.erase(p.size() - 1);
        if (p != "/")
            return p;
    }
#endif
    return "";
}

std::string hostPath(const std::string &absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/')
        return absolutePath;
    std::string p = rootPrefix();
    if (p.empty())
        return absolutePath;
    // The match must end at a folder boundary: with prefix /tmp/r, /tmp/r/etc is inside, but
    // /tmp/rx still gets the prefix.
    bool inside = absolutePath.size() >= p.size() && absolutePath.compare(0, p.size(), p) == 0 &&
                  (absolutePath.size() == p.size() || absolutePath[p.size()] == '/');
    return inside ? absolutePath : p + absolutePath;
}

double timeScale() {
#ifdef KELVRA_TEST_SEAMS
    const char *t = std::getenv("KELVRA_TEST_TIME_SCALE");
    if (t != nullptr && *t != '\0') {
        char *end = nullptr;
        double v = std::strtod(t, &end);
        if (end != nullptr && *end == '\0' && std::isfinite(v) && v >= 1.0)
            return v;
    }
#endif
    return 1.0;
}

long long scaledMs(long long ms) {
    double s = timeScale();
    if (ms <= 0 || s == 1.0)
        return ms;
    // Rounding up keeps a positive wait from becoming zero: 5 ms at scale 1000 waits 1 ms.
    return static_cast<long long>(std::ceil(static_cast<double>(ms) / s));
}

void sleepMs(long long ms) {
    // A command that waits reads again what it read before.
    ++heldAnswers().generation;
    sleepMsKeepingAnswers(ms);
}

void sleepMsKeepingAnswers(long long ms) {
    long long w = scaledMs(ms);
    if (w <= 0)
        return;
    struct timespec req;
    req.tv_sec = static_cast<time_t>(w / 1000);
    req.tv_nsec = static_cast<long>((w % 1000) * 1000000L);
    struct timespec rem;
    // A signal ends nanosleep early; continuing with rem waits only the time left.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

} // namespace seams
} // namespace kelvra
