// CPU time (process and children) of the engine-file check of a staged tree
// with a signed aggregate hash, against `sha512sum -c` of the same list over
// the same tree in the same run. Trees: one engine file of 1 GiB, and 257,
// 1,007 and 4,007 files of KV_BENCH_FILE_KIB KiB (default 16) below x64. The
// two run in turns, in alternating order; the median of each is kept. Prints
// the ratio of the medians per tree (and of the least times, which load on the
// machine disturbs less) and the growth exponent of both over the file counts
// (least squares, and the largest step between neighbouring counts; for
// kavri also of its least times), with the load average of the last minute
// after each tree.
//
//     kavri_engine_verify_bench [rounds] [filter]
//
// `filter` keeps the trees whose name contains it ("1GiB", "4007", ...).
// Everything is written below one folder in /var/tmp, removed at the end.
#include "CGlobal.h"
#include "CSecurityUtilityLinux.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string q(const std::string &s) { return CGlobal::shellQuote(QString::fromStdString(s)).toStdString(); }

bool sh(const std::string &line) { return std::system(line.c_str()) == 0; }

double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        ::getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeFile(const std::string &path, long long bytes, unsigned seed) {
    static std::vector<char> block = [] {
        std::vector<char> b(1 << 20);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>((i * 2654435761u) >> 13);
        return b;
    }();
    // Each file its own content.
    std::memcpy(block.data(), &seed, sizeof seed);
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size())) {
        const size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
        if (std::fwrite(block.data(), 1, n, out) != n) {
            std::fclose(out);
            return false;
        }
    }
    return std::fclose(out) == 0;
}

long long fileKib() {
    const char *kib = std::getenv("KV_BENCH_FILE_KIB");
    return kib ? std::max(0LL, std::atoll(kib)) : 16;
}

struct Tree {
    const char *name;
    int files;         // below x64
    long long bigFile; // bytes of x64/vrell_bin_x64, 0 for the small size
};

// The engine files of the check, then further files spread over 16 folders.
bool stage(const std::string &staging, const Tree &tree, const std::string &key) {
    if (!sh("rm -rf " + q(staging) + " && mkdir -p " + q(staging + "/x64")))
        return false;
    const long long small = fileKib() * 1024;
    if (!writeFile(staging + "/gatherlogs.sh", small, 1))
        return false;
    const char *engine[] = {"velora",         "vrell_bin_x64",      "vrell_service_x64", "vrell_drop_table_x64",
                            "libvelora64.so", "vrell_migration_x64"};
    int made = 0;
    for (const char *name : engine) {
        const bool big = tree.bigFile > 0 && std::string(name) == "vrell_bin_x64";
        if (!writeFile(staging + "/x64/" + name, big ? tree.bigFile : small, static_cast<unsigned>(++made)))
            return false;
    }
    for (; made < tree.files; ++made) {
        const std::string folder = staging + "/x64/lib" + std::to_string(made % 16);
        // The first file of each folder makes it.
        if (made < 6 + 16 && !sh("mkdir -p " + q(folder)))
            return false;
        if (!writeFile(folder + "/part" + std::to_string(made) + ".so", small, static_cast<unsigned>(made)))
            return false;
    }
    return sh("cd " + q(staging) +
              " && find gatherlogs.sh x64 -type f | sort | xargs sha512sum > vrell_aggr_linux64.hash") &&
           sh("openssl dgst -sha256 -sign " + q(key) + " -out " + q(staging + "/vrell_aggr_linux64.compsig") + " " +
              q(staging + "/vrell_aggr_linux64.hash"));
}

double fittedExponent(const std::vector<double> &x, const std::vector<double> &y) {
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += std::log(x[i]) / static_cast<double>(x.size());
        my += std::log(y[i]) / static_cast<double>(x.size());
    }
    double num = 0, den = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        num += (std::log(x[i]) - mx) * (std::log(y[i]) - my);
        den += (std::log(x[i]) - mx) * (std::log(x[i]) - mx);
    }
    return den > 0 ? num / den : 0;
}

double largestStep(const std::vector<double> &x, const std::vector<double> &y) {
    double worst = 0;
    for (size_t i = 1; i < x.size(); ++i)
        worst = std::max(worst, std::log(y[i] / y[i - 1]) / std::log(x[i] / x[i - 1]));
    return worst;
}

int runAll(const std::string &dir, int rounds, const std::string &filter) {
    const std::string key = dir + "/key.pem";
    const std::string resources = dir + "/resources";
    if (!sh("mkdir -p " + q(resources)) ||
        !sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + q(key) + " -out " + q(resources + "/NEWZUV5.pem") +
            " -days 30 -subj '/CN=engine verify bench' >/dev/null 2>&1"))
        return 1;
    ::setenv("KAVRI_TEST_ROOT", (dir + "/root").c_str(), 1);
    CGlobal::initialize(QStringLiteral("kavri"));
    const std::string staging = dir + "/staging";
    const Tree trees[] = {{"1GiB", 6, 1LL << 30}, {"257", 257, 0}, {"1007", 1007, 0}, {"4007", 4007, 0}};
    std::vector<double> counts, kavriCpu, toolCpu, kavriLeast;
    std::printf("files of %lld KiB, %d rounds\n", fileKib(), rounds);
    std::printf("%-6s %7s %12s %16s %7s %11s %6s\n", "tree", "files", "kavri (s)", "sha512sum -c (s)", "ratio",
                "ratio (min)", "load");
    for (const Tree &tree : trees) {
        if (!filter.empty() && std::string(tree.name).find(filter) == std::string::npos)
            continue;
        if (!stage(staging, tree, key))
            return 1;
        const std::string check = "cd " + q(staging) + " && sha512sum -c vrell_aggr_linux64.hash >/dev/null";
        // Warms the page cache so that both read the tree from memory.
        if (!sh(check))
            return 1;
        std::vector<double> mine, theirs;
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const double t0 = cpuSeconds();
                if ((turn + round) % 2 == 0) {
                    CSecurityUtilityLinux util(QString::fromStdString(resources));
                    if (util.verifyVrellFiles(QString::fromStdString(staging)) != 0) {
                        std::fprintf(stderr, "the check refused the tree %s\n", tree.name);
                        return 1;
                    }
                    mine.push_back(cpuSeconds() - t0);
                } else {
                    if (!sh(check))
                        return 1;
                    theirs.push_back(cpuSeconds() - t0);
                }
            }
        }
        const double a = median(mine), b = median(theirs);
        const double mineLeast = *std::min_element(mine.begin(), mine.end());
        const double least = mineLeast / *std::min_element(theirs.begin(), theirs.end());
        double load = 0;
        if (::getloadavg(&load, 1) != 1)
            load = -1;
        std::printf("%-6s %7d %12.4f %16.4f %7.2f %11.2f %6.1f\n", tree.name, tree.files, a, b, a / b, least, load);
        std::fflush(stdout);
        if (tree.bigFile == 0) {
            counts.push_back(tree.files);
            kavriCpu.push_back(a);
            toolCpu.push_back(b);
            kavriLeast.push_back(mineLeast);
        }
        sh("rm -rf " + q(staging));
    }
    if (counts.size() >= 2) {
        std::printf("growth exponent over the file counts: kavri fitted %.2f, largest step %.2f; "
                    "sha512sum -c fitted %.2f, largest step %.2f\n",
                    fittedExponent(counts, kavriCpu), largestStep(counts, kavriCpu), fittedExponent(counts, toolCpu),
                    largestStep(counts, toolCpu));
        std::printf("growth exponent of kavri's least times: fitted %.2f, largest step %.2f\n",
                    fittedExponent(counts, kavriLeast), largestStep(counts, kavriLeast));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string filter = argc > 2 ? argv[2] : "";
    char tmpl[] = "/var/tmp/kvengineverify.XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    const int rc = runAll(dir, rounds, filter);
    CGlobal::deleteGlobalLogger();
    sh("rm -rf " + q(dir));
    return rc;
}
