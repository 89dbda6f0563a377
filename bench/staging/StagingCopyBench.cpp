// Copy rate of the staging tree copy against `cp -r` of the same tree in the
// same run. A tree of KV_BENCH_MIB MiB (default 1024) in files of 256 KiB
// spread over 32 folders; each copy is timed four times, in alternating order, best kept.
#include "CGlobal.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Wall time on the steady clock, so a change of the system time during a copy cannot distort the
// result.
double seconds(const std::chrono::steady_clock::time_point &t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string q(const std::string &s) { return CGlobal::shellQuote(QString::fromStdString(s)).toStdString(); }

} // namespace

int main() {
    const char *mibText = std::getenv("KV_BENCH_MIB");
    const long mib = mibText ? std::atol(mibText) : 1024;
    char tmpl[] = "/var/tmp/kvstagebench.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string source = dir + "/source";
    // Four files of 256 KiB make one MiB, so the default 1024 gives 4096 files, 128 in each
    // folder.
    const long files = mib * 4;
    std::vector<char> block(256 * 1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (long f = 0; f < files; ++f) {
        const std::string folder = source + "/folder" + std::to_string(f % 32);
        QDir().mkpath(QString::fromStdString(folder));
        // Neighbouring files differ in their first byte; the value repeats after 256 files.
        block[0] = static_cast<char>(f);
        FILE *out = std::fopen((folder + "/component" + std::to_string(f) + ".rpm").c_str(), "wb");
        std::fwrite(block.data(), 1, block.size(), out);
        std::fclose(out);
    }
    // Flushes the new tree first, or its pending write-back would slow down the copy that is timed
    // first.
    std::system("sync");
    // Seconds, cp first; the start value is far above a real run, so the first round replaces it.
    double best[2] = {1e9, 1e9};
    // The order alternates so that neither copy always meets the other's
    // write-back.
    auto timeCp = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        // The time includes starting a shell and the cp process, which weighs more on a small
        // tree.
        if (std::system(("cp -r " + q(source) + " " + q(dir + "/a")).c_str()) != 0)
            std::exit(1);
        best[0] = std::min(best[0], seconds(t0));
    };
    auto timeCopy = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        if (!CGlobal::copyDirectoryContents(QString::fromStdString(source), QString::fromStdString(dir + "/b"),
                                            QStringList(), true, false, false, QStringList(), 7200000))
            std::exit(1);
        best[1] = std::min(best[1], seconds(t0));
    };
    for (int round = 0; round < 4; ++round) {
        // Both targets must be gone before each round: cp -r into an existing folder a would
        // create a/source inside it. The sync keeps the cost of the removal out of the timed part.
        std::system(("rm -rf " + q(dir + "/a") + " " + q(dir + "/b") + " && sync").c_str());
        if (round % 2 == 0) {
            timeCp();
            std::system("sync");
            timeCopy();
        } else {
            timeCopy();
            std::system("sync");
            timeCp();
        }
    }
    const double bytes = static_cast<double>(files) * block.size();
    std::printf("tree: %ld MiB in %ld files\n", mib, files);
    std::printf("cp -r:               %.1f MiB/s\n", bytes / best[0] / 1048576.0);
    std::printf("staging tree copy:   %.1f MiB/s\n", bytes / best[1] / 1048576.0);
    // Both copies move the same bytes, so the rate ratio is the inverse of the time ratio: 4 s for
    // cp and 2 s for the copy print 2.00.
    std::printf("rate ratio (copy / cp -r): %.2f\n", best[0] / best[1]);
    std::system(("rm -rf " + q(dir)).c_str());
    return 0;
}
