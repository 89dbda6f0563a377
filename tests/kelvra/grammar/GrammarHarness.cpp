/*
 * Runs command lines through the real scanner and parsers inside the test process and copies the
 * resulting command object into a ParseOutcome. A normal line is first turned into kelvra's
 * command string, then offered to yyparse and, if that rejects it, to mwparse; a "tok:" line skips
 * the scanner and feeds listed tokens to mwparse. The scanner, its token list, the flags and
 * cmdObjectP are globals, so each parse has to set them up and release them, and only one can run
 * at a time.
 */
#include "GrammarHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <strings.h>
#include <vector>

#include "CmdObject.h"
#include "CmdToolManager.h"
#include "KlvLexer.h"
#include "KlvTokenNames.h"
#include "MwSupport.h"
#include "Tokenizer.h"

extern bool _gmwcliHelp;

namespace {

// Token-list rows: the scanner is replaced by the listed tokens.
struct ListedToken {
    int code;
    std::string text;
};
std::vector<ListedToken> g_tokens;
std::size_t g_next = 0;
// The parser receives pointers into these strings. A deque does not move its elements on
// push_back, so the pointers stay valid until parseTokens clears it; a growing vector would move
// short texts.
std::deque<std::string> g_texts;

// Returns 0 at the end of the list, which the parser takes as the end of input.
int feed(char **text, void *) {
    if (g_next >= g_tokens.size()) {
        *text = nullptr;
        return 0;
    }
    g_texts.push_back(g_tokens[g_next].text);
    *text = &g_texts.back()[0];
    return g_tokens[g_next++].code;
}

std::vector<ListedToken> tokenList(const std::string &list) {
    std::vector<ListedToken> out;
    std::istringstream in(list);
    std::string item;
    while (in >> item) {
        // The search starts at the second character, so an item that begins with "=" keeps it as
        // part of its name. "SZ_MB=5" gives the name SZ_MB and the text 5.
        auto eq = item.find('=', 1);
        std::string name = eq == std::string::npos ? item : item.substr(0, eq);
        std::string text = eq == std::string::npos ? name : item.substr(eq + 1);
        int code = klvTokenCode(("TOKEN_" + name).c_str());
        // A name that is not in the token table is read as a token number.
        if (code < 0)
            code = std::atoi(name.c_str());
        out.push_back({code, text});
    }
    return out;
}

// The legacy grammar first, then the object syntax, as the tokenizer runs
// them; the object-syntax result (or 10 when the legacy grammar took it).
void resetLexer() {
    // These scanner flags are global and would otherwise carry over from one scan into the next.
    command_context = 0;
    special_handling_flag = names_after_equal = after_equal_string = mirror_src_flag = 0;
}

// The command string that kelvra builds from these arguments.
std::string commandString(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> args;
    std::string a;
    while (in >> a) {
        if (strcasecmp(a.c_str(), "-HELP") == 0 || strcasecmp(a.c_str(), "-h") == 0 || a == "-?")
            a = "h";
        args.push_back(a);
    }
    std::string raw, normalised;
    if (args.empty()) {
        raw = "pleh ? ";
    } else {
        bool version = strcasecmp(args[0].c_str(), "-v") == 0 || strcasecmp(args[0].c_str(), "v") == 0;
        raw = version ? std::string("version ") : args[0] + " ";
        bool help = false, legacy = false;
        // Starts after the first argument, so a lone "-h" becomes "h" but does not set the help
        // flag.
        for (std::size_t i = 1; i < args.size(); ++i) {
            raw += args[i] + " ";
            if (strcasecmp(args[i].c_str(), "HELP") == 0 || strcasecmp(args[i].c_str(), "H") == 0 || args[i] == "?")
                help = true;
            if (strcasecmp(args[i].c_str(), "LEGACY") == 0)
                legacy = true;
        }
        // Read while the string is built, and cleared right afterwards so that it cannot affect
        // the next line.
        _gmwcliHelp = help && !legacy;
    }
    CmdToolManager::getInstance()->createCmdString(raw.c_str(), normalised);
    _gmwcliHelp = false;
    return normalised;
}

int parseLine(const std::string &line, CmdObject &object) {
    std::string normalised = line.empty() ? std::string() : commandString(line);
    // Optional listing of the tokens. It uses a scan of its own, which it frees again, and writes
    // to stderr so that the captured stdout stays unchanged.
    if (std::getenv("GRAMMAR_SHOW_TOKENS") != nullptr) {
        resetLexer();
        _gbIsMWCli = true;
        initializeLex(normalised.c_str());
        yylex_init(&scanner);
        char *t = nullptr;
        std::string shown = "[" + normalised + "]";
        for (int code; (code = yylex(&t, scanner)) > 0;) {
            const char *n = klvTokenName(static_cast<unsigned>(code));
            shown += std::string(" ") + (n != nullptr ? n + 6 : "?") + "=" + (t != nullptr ? t : "");
        }
        yylex_destroy(scanner);
        scanner = nullptr;
        deleteTokenList(gLexTokenListPtr);
        gLexTokenListPtr = nullptr;
        _gbIsMWCli = false;
        std::fprintf(stderr, "TOKENS %s\n", shown.c_str());
    }
    resetLexer();
    cmdObjectP = &object;
    initializeLex(normalised.c_str());
    yylex_init(&scanner);
    int rc = yyparse(scanner);
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    yylex_destroy(scanner);
    scanner = nullptr;
    if (rc == 0)
        return 10;
    // The first parse has used up its scanner and list, so the same string is scanned anew. The
    // command object is not reset in between.
    _gbIsMWCli = true;
    resetLexer();
    initializeLex(normalised.c_str());
    yylex_init(&scanner);
    int mw = mwparse(scanner);
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    yylex_destroy(scanner);
    scanner = nullptr;
    return mw;
}

int parseTokens(const std::string &list, CmdObject &object) {
    g_tokens = tokenList(list);
    g_next = 0;
    g_texts.clear();
    cmdObjectP = &object;
    kelvra::grammar::setTokenSource(feed);
    int rc = mwparse(nullptr);
    // Restores the normal token source, or later command lines would still read from the list.
    kelvra::grammar::setTokenSource(nullptr);
    return rc;
}

} // namespace

ParseOutcome runGrammar(const std::string &line) {
    ParseOutcome out;
    CmdObject object;
    // Text that is still buffered would otherwise end up in this capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    out.result = line.compare(0, 4, "tok:") == 0 ? parseTokens(line.substr(4), object) : parseLine(line, object);
    std::fflush(stdout);
    out.printed = ::testing::internal::GetCapturedStdout();
    out.verb = object.getTokenId();
    out.proc = object.getCmdProcessorID();
    out.objType = object.getObjType();
    out.writer = object.getPrinterType();
    out.page = object.getprinterpagesize();
    out.mwcli = object.isMWCLI();
    KeyValuePairList *list = object.getAttributeList();
    for (auto it = list->first(); !it.isPastEnd(); it.advance())
        out.attrs.emplace_back((*it)->getKey(), (*it)->getValue());
    // `object` is local, so the global must not keep pointing at it after the return.
    cmdObjectP = nullptr;
    return out;
}
