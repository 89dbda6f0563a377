// Drives the foundation libraries the way the tool does, one scenario per
// command line, so tests can watch standard output, files and exit codes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <vector>

#include "CtError.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "GlobalOutput.h"
#include "Logger.h"
#include "System.h"
#include "json/lwriter.h"
#include "json/writer.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: klv_foundation_probe SCENARIO [ARGS]\n");
    return 2;
}

void reportFlags() { std::fprintf(stderr, "DriveFull=%d errorCase=%d\n", DriveFull ? 1 : 0, errorCase ? 1 : 0); }

// debuglog [nolog] LEVEL=TEXT... ; "LEVEL=#N" logs N characters of 'x'.
int debugLog(const std::vector<std::string> &args) {
    bool nolog = false;
    size_t i = 0;
    if (i < args.size() && args[i] == "nolog") {
        nolog = true;
        _logLevel = NOLOG;
        ++i;
    }
    DebugFileLogger::getInstance(nolog);
    for (; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        int level = std::atoi(args[i].substr(0, eq).c_str());
        std::string text = args[i].substr(eq + 1);
        if (!text.empty() && text[0] == '#')
            text = std::string(static_cast<size_t>(std::atoi(text.c_str() + 1)), 'x');
        DEBUG_LOG(level, "%s", text.c_str());
    }
    DebugFileLogger::destroyInstance();
    return 0;
}

// sink DISPLAY PAGELEN FILE TEXT... ; a TEXT "#N" prints N characters, "!" flushes.
int sink(const std::vector<std::string> &args) {
    if (args.size() < 3)
        return usage();
    CtPrint *p = CtPrint::getInstance();
    p->setDisplayValue(static_cast<U8>(std::atoi(args[0].c_str())));
    p->setPageBreakLineCount(static_cast<U8>(std::atoi(args[1].c_str())));
    if (args[2] != "-")
        p->setFileName(args[2]);
    for (size_t i = 3; i < args.size(); ++i) {
        std::string t = args[i];
        if (t == "!") {
            p->print("", true);
            continue;
        }
        if (!t.empty() && t[0] == '#')
            t = std::string(static_cast<size_t>(std::atoi(t.c_str() + 1)), 'y');
        p->print(t, false);
        std::fflush(stdout);
    }
    reportFlags();
    return 0;
}

// writer-page LINES TEXT... : cached output with a page length.
int writerPage(const std::vector<std::string> &args) {
    gConstructor();
    json::Writer::lines_per_page = static_cast<U32>(std::atoi(args.at(0).c_str()));
    json::Writer::lines_done = 0;
    for (size_t i = 1; i < args.size(); ++i)
        json::Writer::printf("%s\n", args[i].c_str());
    json::Writer::pageprint();
    return 0;
}

// writer-file FILE COUNT : COUNT characters cached for the output file, then
// the size the file had before the final page end.
int writerFile(const std::vector<std::string> &args) {
    gConstructor();
    json::Writer::fileName = args.at(0);
    json::Writer::is_log_file_option_selected = true;
    std::string text(static_cast<size_t>(std::atoi(args.at(1).c_str())), 'z');
    json::Writer::puts(text.c_str());
    std::FILE *f = std::fopen(args[0].c_str(), "rb");
    long before = -1;
    if (f != nullptr) {
        std::fseek(f, 0, SEEK_END);
        before = std::ftell(f);
        std::fclose(f);
    }
    json::Writer::pageprint();
    std::fprintf(stderr, "before=%ld\n", before);
    reportFlags();
    return 0;
}

int outOfMemory() {
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = 512UL * 1024 * 1024;
    setrlimit(RLIMIT_AS, &lim);
    std::vector<char *> keep;
    for (int i = 0; i < 1024; ++i) {
        char *p = new char[64UL * 1024 * 1024];
        std::memset(p, 1, 4096);
        keep.push_back(p);
    }
    std::printf("allocation did not fail\n");
    return 0;
}

int message(const std::vector<std::string> &args) {
    CtPrint::getInstance()->setDisplayValue(DISPLAY_VALUE_SCREEN);
    U32 id = static_cast<U32>(std::strtoul(args.at(0).c_str(), nullptr, 0));
    if (args.size() > 1)
        PRINT_MESSAGE(id, args[1].c_str());
    else
        PRINT_MESSAGE(id, 0);
    return 0;
}

// message-file FILE : collected file text, then the exit-code message.
int messageFile(const std::vector<std::string> &args) {
    CtPrint *p = CtPrint::getInstance();
    p->setDisplayValue(DISPLAY_VALUE_BOTH);
    p->setFileName(args.at(0));
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "before <x> & 'q' \"d\"\n");
    PRINT_MESSAGE(MSGID_CTM_EXIT_CODE, 3);
    reportFlags();
    return 0;
}

// json COUNT : COUNT controller documents through the JSON writer, one answer.
int jsonDocs(const std::vector<std::string> &args) {
    gConstructor();
    json::WriterFactory::setWriterType(json::JSONWriter);
    U64 docs = std::strtoull(args.at(0).c_str(), nullptr, 10);
    json::Writer::beginAnswer();
    for (U64 i = 0; i < docs; ++i) {
        json::Object o;
        o["Controller"] = json::String(std::to_string(i));
        o["Note"] = json::String("a<b & \"c\"");
        json::Writer::Write(o);
    }
    json::Writer::endAnswer();
    return 0;
}

int loadLib(const std::vector<std::string> &args) {
    System *sys = System::getInstance();
    TolvDllHandleT h = sys->loadLibrary(args.at(0));
    if (h == nullptr) {
        std::printf("not loaded\n");
        return 1;
    }
    typedef int (*Entry)(void *);
    Entry e = reinterpret_cast<Entry>(sys->getFuncAddress(h, "ProcessLibCommand"));
    std::printf("loaded %d\n", e != nullptr ? e(nullptr) : -1);
    sys->freeLibrary(h);
    return 0;
}

// Writes to FILE fail while the file-size limit is 0, then succeed again.
void blockFileWrites(bool block) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = block ? 0 : lim.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
}

// sink-retry FILE : 1000 + 1100 characters while writes fail, then a flush.
int sinkRetry(const std::vector<std::string> &args) {
    CtPrint *p = CtPrint::getInstance();
    p->setDisplayValue(DISPLAY_VALUE_FILE);
    p->setFileName(args.at(0));
    blockFileWrites(true);
    p->print(std::string(1000, 'a'), false);
    p->print(std::string(1100, 'b'), false);
    reportFlags();
    blockFileWrites(false);
    p->print(std::string(10, 'c'), false);
    p->print("", true);
    return 0;
}

// writer-retry FILE : 3000 characters cached for the file while writes fail.
int writerRetry(const std::vector<std::string> &args) {
    gConstructor();
    json::Writer::fileName = args.at(0);
    json::Writer::is_log_file_option_selected = true;
    blockFileWrites(true);
    json::Writer::puts(std::string(3000, 'w'));
    json::Writer::pageprint();
    reportFlags();
    blockFileWrites(false);
    json::Writer::puts("end");
    json::Writer::pageprint();
    return 0;
}

// json-file FILE | json-page LINES : one JSON document to a file or paged.
int jsonOut(const std::string &how, const std::vector<std::string> &args) {
    gConstructor();
    json::WriterFactory::setWriterType(json::JSONWriter);
    if (how == "file") {
        json::Writer::fileName = args.at(0);
        json::Writer::is_log_file_option_selected = true;
    } else {
        json::Writer::lines_per_page = static_cast<U32>(std::atoi(args.at(0).c_str()));
    }
    json::Writer::beginAnswer();
    json::Object o;
    o["Controller"] = json::String("0");
    o["Note"] = json::String("a<b");
    json::Writer::Write(o);
    json::Writer::endAnswer();
    return 0;
}

int oneLog(const std::vector<std::string> &args) {
    // applog OPTION LEVEL TEXT
    CTAPPLOG_SET_OPTION(static_cast<U32>(std::atoi(args.at(0).c_str())));
    CTAPPLOG("probe.cpp", 7, 3, static_cast<U8>(std::atoi(args.at(1).c_str())), std::string(args.at(2)));
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string scenario = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    int rc;
    if (scenario == "debuglog")
        rc = debugLog(args);
    else if (scenario == "sink")
        rc = sink(args);
    else if (scenario == "writer-page")
        rc = writerPage(args);
    else if (scenario == "writer-file")
        rc = writerFile(args);
    else if (scenario == "oom")
        rc = outOfMemory();
    else if (scenario == "message")
        rc = message(args);
    else if (scenario == "message-file")
        rc = messageFile(args);
    else if (scenario == "json")
        rc = jsonDocs(args);
    else if (scenario == "loadlib")
        rc = loadLib(args);
    else if (scenario == "sink-retry")
        rc = sinkRetry(args);
    else if (scenario == "writer-retry")
        rc = writerRetry(args);
    else if (scenario == "json-file")
        rc = jsonOut("file", args);
    else if (scenario == "json-page")
        rc = jsonOut("page", args);
    else if (scenario == "applog")
        rc = oneLog(args);
    else
        return usage();
    std::fflush(stdout);
    return rc;
}
