// Microseconds per command line of the grammar case table.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CmdObject.h"
#include "CmdToolManager.h"
#include "KlvLexer.h"
#include "MwSupport.h"
#include "Tokenizer.h"

namespace {

// The typed command lines of the table, as kelvra normalises them.
std::vector<std::string> commandLines() {
    std::vector<std::string> lines;
    std::ifstream in(GRAMMAR_CASES);
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#' || row.compare(0, 4, "tok:") == 0)
            continue;
        std::string input = row.substr(0, row.find(" | "));
        std::string expanded;
        for (std::size_t i = 0; i < input.size();) {
            if (input[i] == '{') {
                auto star = input.find('*', i), close = input.find('}', i);
                int n = std::atoi(input.substr(i + 1, star - i - 1).c_str());
                for (int k = 0; k < n; ++k)
                    expanded += input.substr(star + 1, close - star - 1);
                i = close + 1;
            } else {
                expanded += input[i++];
            }
        }
        std::string normalised;
        CmdToolManager::getInstance()->createCmdString((expanded + " ").c_str(), normalised);
        lines.push_back(normalised);
    }
    return lines;
}

void parseOnce(const std::string &text) {
    CmdObject object;
    cmdObjectP = &object;
    command_context = 0;
    initializeLex(text.c_str());
    yylex_init(&scanner);
    int rc = yyparse(scanner);
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    yylex_destroy(scanner);
    if (rc != 0) {
        _gbIsMWCli = true;
        command_context = 0;
        initializeLex(text.c_str());
        yylex_init(&scanner);
        benchmark::DoNotOptimize(mwparse(scanner));
        deleteTokenList(gLexTokenListPtr);
        gLexTokenListPtr = nullptr;
        yylex_destroy(scanner);
    }
    scanner = nullptr;
    cmdObjectP = nullptr;
}

// Attributes that one parse of the line leaves.
std::size_t attributeCount(const std::string &text) {
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    CmdObject object;
    cmdObjectP = &object;
    _gbIsMWCli = true;
    command_context = 0;
    initializeLex(text.c_str());
    yylex_init(&scanner);
    mwparse(scanner);
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    yylex_destroy(scanner);
    scanner = nullptr;
    cmdObjectP = nullptr;
    std::fflush(stdout);
    dup2(saved, 1);
    close(devnull);
    close(saved);
    return object.getAttributeList()->getCount();
}

void runTable(benchmark::State &state, const std::vector<std::string> &lines) {
    // rejected lines print their message; keep it off the report
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    for (auto _ : state)
        for (const std::string &line : lines)
            parseOnce(line);
    std::fflush(stdout);
    dup2(saved, 1);
    close(devnull);
    close(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
    // seconds per command, shown with its SI prefix (u: microseconds)
    state.counters["time_per_command"] = benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["commands"] = static_cast<double>(lines.size());
}

void BM_GrammarCaseTable(benchmark::State &state) {
    static const std::vector<std::string> lines = commandLines();
    runTable(state, lines);
}
BENCHMARK(BM_GrammarCaseTable)->Unit(benchmark::kMillisecond);

// The same without the few lines that expand hundreds or thousands of
// objects (a 65536-enclosure range, a thousand VD numbers, full drive lists).
void BM_GrammarCaseTableTypical(benchmark::State &state) {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> kept;
        for (const std::string &line : commandLines())
            if (attributeCount(line) <= 300)
                kept.push_back(line);
        return kept;
    }();
    runTable(state, lines);
}
BENCHMARK(BM_GrammarCaseTableTypical)->Unit(benchmark::kMillisecond);

// The object grammar alone: the typical lines scanned once beforehand and
// replayed token by token.
struct Scanned {
    std::vector<int> codes;
    std::vector<std::string> texts;
};
const Scanned *g_replay = nullptr;
std::size_t g_replayNext = 0;

int replay(char **text, void *) {
    if (g_replayNext >= g_replay->codes.size())
        return 0;
    *text = const_cast<char *>(g_replay->texts[g_replayNext].c_str());
    return g_replay->codes[g_replayNext++];
}

Scanned scan(const std::string &line) {
    Scanned s;
    _gbIsMWCli = true;
    command_context = 0;
    initializeLex(line.c_str());
    yylex_init(&scanner);
    char *text = nullptr;
    for (int code; (code = yylex(&text, scanner)) > 0;) {
        s.codes.push_back(code);
        s.texts.push_back(text != nullptr ? text : "");
    }
    yylex_destroy(scanner);
    scanner = nullptr;
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    return s;
}

void BM_GrammarOnly(benchmark::State &state) {
    static const std::vector<Scanned> scanned = [] {
        std::vector<Scanned> out;
        for (const std::string &line : commandLines())
            if (attributeCount(line) <= 300)
                out.push_back(scan(line));
        return out;
    }();
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    kelvra::grammar::setTokenSource(replay);
    for (auto _ : state) {
        for (const Scanned &s : scanned) {
            CmdObject object;
            cmdObjectP = &object;
            g_replay = &s;
            g_replayNext = 0;
            benchmark::DoNotOptimize(mwparse(nullptr));
            cmdObjectP = nullptr;
        }
    }
    kelvra::grammar::setTokenSource(nullptr);
    std::fflush(stdout);
    dup2(saved, 1);
    close(devnull);
    close(saved);
    state.counters["time_per_command"] = benchmark::Counter(static_cast<double>(state.iterations() * scanned.size()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["commands"] = static_cast<double>(scanned.size());
}
BENCHMARK(BM_GrammarOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
