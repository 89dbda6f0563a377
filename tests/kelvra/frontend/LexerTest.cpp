// Lexer: token kinds, texts and values for both syntaxes.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "CtPrint.h"
#include "KlvKeywords.h"
#include "KlvLexer.h"
#include "KlvTokenNames.h"
#include "KlvTokens.h"

namespace {

struct Lexed {
    std::vector<int> codes;              // what yylex returned
    std::vector<std::string> texts;      // the text handed out with each code
    std::vector<std::string> listNames;  // the pass's token list: names
    std::vector<std::string> listValues; // and values
    std::string stdoutText;
};

std::string name(int code) {
    const char *n = klvTokenName(static_cast<unsigned>(code));
    return n != nullptr ? n : std::to_string(code);
}

Lexed lex(const std::string &text, bool newSyntax) {
    _gbIsMWCli = newSyntax;
    command_context = 0;
    special_handling_flag = names_after_equal = after_equal_string = mirror_src_flag = 0;
    Lexed r;
    testing::internal::CaptureStdout();
    initializeLex(text.c_str());
    yyscan_t scanner = nullptr;
    yylex_init(&scanner);
    char *t = nullptr;
    int code;
    while ((code = yylex(&t, scanner)) > 0) {
        r.codes.push_back(code);
        r.texts.push_back(t != nullptr ? t : "<null>");
        if (r.codes.size() > 200)
            break;
    }
    yylex_destroy(scanner);
    // Stray characters wait for the output form; the front end then shows them.
    showHeldOutsideAnswer();
    fflush(stdout);
    r.stdoutText = testing::internal::GetCapturedStdout();
    for (U16 i = 0; i < gLexTokenListPtr->getCount(); ++i) {
        Token *tok = gLexTokenListPtr->get(i);
        r.listNames.push_back(name(tok->getTokenId()));
        r.listValues.push_back(tok->getTokenValue() ? tok->getTokenValue()->toString() : "<none>");
    }
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    return r;
}

std::vector<std::string> names(const std::vector<int> &codes) {
    std::vector<std::string> out;
    for (int c : codes)
        out.push_back(name(c));
    return out;
}

struct LexCase {
    const char *input;
    bool newSyntax;
    std::vector<std::string> returned; // names of the returned codes
    std::vector<std::string> listed;   // "NAME=value" of the token list
};

void PrintTo(const LexCase &c, std::ostream *os) { *os << "[" << c.input << "]" << (c.newSyntax ? " new" : " legacy"); }

class LexerCases : public testing::TestWithParam<LexCase> {};

TEST_P(LexerCases, TokensAndTexts) {
    const LexCase &c = GetParam();
    Lexed r = lex(c.input, c.newSyntax);
    EXPECT_EQ(names(r.codes), c.returned) << "input [" << c.input << "]";
    std::vector<std::string> listed;
    for (size_t i = 0; i < r.listNames.size(); ++i)
        listed.push_back(r.listNames[i] + "=" + r.listValues[i]);
    EXPECT_EQ(listed, c.listed) << "input [" << c.input << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerCases,
    testing::Values(
        LexCase{"/ c 0/ v 1 show ",
                true,
                {"TOKEN_SLASH", "TOKEN_OBJ_CONTROLLER", "TOKEN_NUMBER", "TOKEN_SLASH", "TOKEN_OBJ_VD", "TOKEN_NUMBER",
                 "TOKEN_SHOW"},
                {"TOKEN_SLASH=/", "TOKEN_OBJ_CONTROLLER=c", "TOKEN_NUMBER=0", "TOKEN_SLASH=/", "TOKEN_OBJ_VD=v",
                 "TOKEN_NUMBER=1", "TOKEN_SHOW=show"}},
        // "V" is the version word only as the first word.
        LexCase{"v ", true, {"TOKEN_CLIVERSION"}, {"TOKEN_CLIVERSION=v"}},
        LexCase{"version ", true, {"TOKEN_CLIVERSION"}, {"TOKEN_CLIVERSION=version"}},
        LexCase{"pleh ? ", true, {"TOKEN_HELP_HELP", "TOKEN_Q_MARK"}, {"TOKEN_HELP_HELP=pleh", "TOKEN_Q_MARK=?"}},
        LexCase{"show [252:1,252:2] ",
                true,
                {"TOKEN_SHOW", "TOKEN_CHANNEL_TARGET_LIST"},
                {"TOKEN_SHOW=show", "TOKEN_CHANNEL_TARGET_LIST=252:1,252:2"}},
        LexCase{"show [ 1, 2 ,3 ] ",
                true,
                {"TOKEN_SHOW", "TOKEN_ENCDEVID_LIST"},
                {"TOKEN_SHOW=show", "TOKEN_ENCDEVID_LIST=1, 2 ,3"}},
        LexCase{"show [1,2:3]",
                true,
                {"TOKEN_SHOW", "TOKEN_UNKNOWN", "TOKEN_NUMBER", "TOKEN_COMMA", "TOKEN_NUMBER", "TOKEN_COLON",
                 "TOKEN_NUMBER"},
                {"TOKEN_SHOW=show", "TOKEN_NEGATIVE_NUMBER=[", "TOKEN_NUMBER=1", "TOKEN_COMMA=,", "TOKEN_NUMBER=2",
                 "TOKEN_COLON=:", "TOKEN_NUMBER=3"}},
        LexCase{"show 12.3456 ",
                true,
                {"TOKEN_SHOW", "TOKEN_DEC_NUMBER", "TOKEN_NUMBER"},
                {"TOKEN_SHOW=show", "TOKEN_DEC_NUMBER=12.345", "TOKEN_NUMBER=6"}},
        LexCase{"show 1-3 ",
                true,
                {"TOKEN_SHOW", "TOKEN_RANGE_OF_NUMBERS"},
                {"TOKEN_SHOW=show", "TOKEN_RANGE_OF_NUMBERS=1-3"}},
        LexCase{"show 1-2-3 ",
                true,
                {"TOKEN_SHOW", "TOKEN_RANGE_OF_NUMBERS", "TOKEN_NEGATIVE_NUMBER"},
                {"TOKEN_SHOW=show", "TOKEN_RANGE_OF_NUMBERS=1-2", "TOKEN_NEGATIVE_NUMBER=-3"}},
        LexCase{"show 1-22-3 ",
                true,
                {"TOKEN_SHOW", "TOKEN_RANGE_OF_NUMBERS"},
                {"TOKEN_SHOW=show", "TOKEN_RANGE_OF_NUMBERS=1-22-3"}},
        LexCase{"show 2147483647 ", true, {"TOKEN_SHOW", "TOKEN_UNKNOWN"}, {"TOKEN_SHOW=show"}},
        LexCase{"show 99999999999999999999999 ", true, {"TOKEN_SHOW", "TOKEN_UNKNOWN"}, {"TOKEN_SHOW=show"}},
        LexCase{
            "show 2147483646 ", true, {"TOKEN_SHOW", "TOKEN_NUMBER"}, {"TOKEN_SHOW=show", "TOKEN_NUMBER=2147483646"}},
        LexCase{"show 007 ", true, {"TOKEN_SHOW", "TOKEN_NUMBER"}, {"TOKEN_SHOW=show", "TOKEN_NUMBER=7"}},
        LexCase{"show \"a b\" ",
                true,
                {"TOKEN_SHOW", "TOKEN_ALPHANUM_CONSTANT"},
                {"TOKEN_SHOW=show", "TOKEN_ALPHANUM_CONSTANT=a b"}},
        // Empty quotes make no constant: each quote stands alone.
        LexCase{"show \"\" ",
                true,
                {"TOKEN_SHOW", "TOKEN_UNKNOWN", "TOKEN_UNKNOWN"},
                {"TOKEN_SHOW=show", "TOKEN_NEGATIVE_NUMBER=\"", "TOKEN_NEGATIVE_NUMBER=\""}},
        LexCase{"/ c 0 download file=/tmp/fw.rom ",
                true,
                {"TOKEN_SLASH", "TOKEN_OBJ_CONTROLLER", "TOKEN_NUMBER", "TOKEN_DOWNLOAD", "TOKEN_FILEPATH",
                 "TOKEN_EQUAL", "TOKEN_ALPHANUM_CONSTANT"},
                {"TOKEN_SLASH=/", "TOKEN_OBJ_CONTROLLER=c", "TOKEN_NUMBER=0", "TOKEN_DOWNLOAD=download",
                 "TOKEN_FILEPATH=file", "TOKEN_EQUAL==", "TOKEN_ALPHANUM_CONSTANT=/tmp/fw.rom"}},
        // Free text keeps commas; the keyword after it is read again.
        LexCase{"/ c 0 set name=x,y j ",
                true,
                {"TOKEN_SLASH", "TOKEN_OBJ_CONTROLLER", "TOKEN_NUMBER", "TOKEN_SET", "TOKEN_NAME", "TOKEN_EQUAL",
                 "TOKEN_ALPHANUM_CONSTANT", "TOKEN_JSON"},
                {"TOKEN_SLASH=/", "TOKEN_OBJ_CONTROLLER=c", "TOKEN_NUMBER=0", "TOKEN_SET=set", "TOKEN_NAME=name",
                 "TOKEN_EQUAL==", "TOKEN_ALPHANUM_CONSTANT=x,y", "TOKEN_JSON=j"}},
        // Words are matched ignoring case, texts keep the case typed.
        LexCase{"/ CALL SHOW ",
                true,
                {"TOKEN_SLASH", "TOKEN_CALL", "TOKEN_SHOW"},
                {"TOKEN_SLASH=/", "TOKEN_CALL=CALL", "TOKEN_SHOW=SHOW"}},
        // The legacy syntax drops one leading dash; the new syntax does not know -Silent.
        LexCase{
            "pdlist -Silent ", false, {"TOKEN_PDLIST", "TOKEN_SILENT"}, {"TOKEN_PDLIST=pdlist", "TOKEN_SILENT=Silent"}},
        LexCase{"show -Silent ", true, {"TOKEN_SHOW", "TOKEN_UNKNOWN"}, {"TOKEN_SHOW=show"}},
        LexCase{"v ", false, {"TOKEN_APPVERSION"}, {"TOKEN_APPVERSION=v"}},
        // Legacy: slashes and commas are skipped.
        LexCase{"pdlist / , 3 ", false, {"TOKEN_PDLIST", "TOKEN_NUMBER"}, {"TOKEN_PDLIST=pdlist", "TOKEN_NUMBER=3"}},
        // A lone dash is shown and forms no token; the blank after it does in the new syntax.
        LexCase{"show - ", true, {"TOKEN_SHOW", "TOKEN_UNKNOWN"}, {"TOKEN_SHOW=show", "TOKEN_NEGATIVE_NUMBER="}},
        // Unknown first words give TOKEN_UNKNOWN and nothing in the list.
        LexCase{"frobnicate ", true, {"TOKEN_UNKNOWN"}, {}},
        // The first word runs up to a blank or dash, so an option with its
        // value there is one unknown word.
        LexCase{"PAGE=5 ", true, {"TOKEN_UNKNOWN"}, {}}, LexCase{"LOGFILE=x.log ", true, {"TOKEN_UNKNOWN"}, {}},
        LexCase{"LOGFILE ", true, {"TOKEN_SET_LOG_FILE_NAME"}, {"TOKEN_SET_LOG_FILE_NAME=LOGFILE"}},
        // After the first word the log file's value is free text, the page
        // option's is not: a number is taken, a word is unknown.
        LexCase{"show logfile=out/x.log ",
                true,
                {"TOKEN_SHOW", "TOKEN_SET_LOG_FILE_NAME", "TOKEN_EQUAL", "TOKEN_ALPHANUM_CONSTANT"},
                {"TOKEN_SHOW=show", "TOKEN_SET_LOG_FILE_NAME=logfile",
                 "TOKEN_EQUAL==", "TOKEN_ALPHANUM_CONSTANT=out/x.log"}},
        LexCase{"show PAGE=5 ",
                true,
                {"TOKEN_SHOW", "TOKEN_PAGE", "TOKEN_EQUAL", "TOKEN_NUMBER"},
                {"TOKEN_SHOW=show", "TOKEN_PAGE=PAGE", "TOKEN_EQUAL==", "TOKEN_NUMBER=5"}},
        LexCase{"show PAGE=abc ",
                true,
                {"TOKEN_SHOW", "TOKEN_PAGE", "TOKEN_EQUAL", "TOKEN_UNKNOWN"},
                {"TOKEN_SHOW=show", "TOKEN_PAGE=PAGE", "TOKEN_EQUAL=="}},
        // '*' forms no token of its own.
        LexCase{"help * ", true, {"TOKEN_HELP", "TOKEN_UNKNOWN"}, {"TOKEN_HELP=help", "TOKEN_NEGATIVE_NUMBER=*"}},
        // Words after the first are letters only: IR3 there is "IR" and 3;
        // as the first word it is the keyword.
        LexCase{
            "help IR3 ", true, {"TOKEN_HELP", "TOKEN_UNKNOWN", "TOKEN_NUMBER"}, {"TOKEN_HELP=help", "TOKEN_NUMBER=3"}},
        LexCase{"IR3 help ", true, {"TOKEN_TAG_IR3", "TOKEN_HELP"}, {"TOKEN_TAG_IR3=IR3", "TOKEN_HELP=help"}}));

TEST(Lexer, StrayCharactersAreShownOnlyWhenPrintable) {
    Lexed r = lex("show - | \x01\x7f\xc3\xa9 ", true);
    EXPECT_EQ(r.stdoutText, "-|");
    Lexed empty = lex("show \"\" ", true);
    EXPECT_EQ(names(empty.codes), (std::vector<std::string>{"TOKEN_SHOW", "TOKEN_UNKNOWN", "TOKEN_UNKNOWN"}));
}

TEST(Lexer, HandedOutTextIsTheMatchWithoutBlanks) {
    Lexed r = lex("/ c 12 show   all  ", true);
    EXPECT_EQ(r.texts, (std::vector<std::string>{"/", "c", "12", "show", "all"}));
    // The token list holds the value; the parser gets the matched text.
    Lexed q = lex("show \"a b\" [1,2] ", true);
    EXPECT_EQ(q.texts, (std::vector<std::string>{"show", "\"a b\"", "[1,2]"}));
    EXPECT_EQ(q.listValues, (std::vector<std::string>{"show", "a b", "1,2"}));
    Lexed legacy = lex("-pdlist -Silent ", false);
    EXPECT_EQ(legacy.texts, (std::vector<std::string>{"-pdlist", "-Silent"}));
    EXPECT_EQ(legacy.listValues, (std::vector<std::string>{"pdlist", "Silent"}));
}

TEST(Lexer, NewlineStartsANewCommand) {
    // After a newline the next word is a first word again: "v" is the version word.
    Lexed r = lex("show\nv ", true);
    EXPECT_EQ(names(r.codes), (std::vector<std::string>{"TOKEN_SHOW", "TOKEN_CLIVERSION"}));
}

TEST(KeywordLookup, ContextsAndCase) {
    _gbIsMWCli = true;
    U16 code = 0, ctx = 0x1234;
    std::string text = "x";
    validate_reserve_word(0, "adpcount", &code, &text, &ctx);
    EXPECT_EQ(code, TOKEN_ADPCOUNT);
    EXPECT_EQ(ctx, 0xFF21);
    EXPECT_TRUE(text.empty());
    ctx = 0x1234;
    validate_reserve_word(0xFFFF, "adpcount", &code, nullptr, &ctx);
    EXPECT_EQ(code, TOKEN_UNKNOWN);
    EXPECT_EQ(ctx, 0x1234);
    validate_reserve_word(0xFFFF, "V", &code, nullptr, &ctx);
    EXPECT_EQ(code, TOKEN_OBJ_VD);
    validate_reserve_word(0xFFFF, "logfile", &code, nullptr, &ctx);
    EXPECT_EQ(code, TOKEN_SET_LOG_FILE_NAME);
    EXPECT_EQ(ctx, 2);
    validate_reserve_word(0xFFFF, "\\", &code, nullptr, &ctx);
    EXPECT_EQ(code, TOKEN_SLASH);
    _gbIsMWCli = false;
    validate_reserve_word(0, "PDLIST", &code, nullptr, &ctx);
    EXPECT_EQ(code, TOKEN_PDLIST);
    EXPECT_GE(ctx, 0xFF01);
    validate_reserve_word(0, "help", &code, nullptr, &ctx);
    EXPECT_EQ(code, TOKEN_HELP);
    EXPECT_EQ(ctx, 0xFFFF);
    EXPECT_STREQ(skip_command_option_prefix("-x"), "x");
    EXPECT_STREQ(skip_command_option_prefix("--x"), "-x");
    EXPECT_STREQ(skip_command_option_prefix("x"), "x");
}

// The indexed lookup gives what a walk through the table in order gives, for
// every word of both tables in any case, in every context the tables use.
TEST(KeywordLookup, SameAsTableWalk) {
    struct Table {
        bool newSyntax;
        const reserve_word_list_tag *entries;
        unsigned count;
    } tables[] = {{false, reserve_word_list_cli, reserve_word_list_cli_count},
                  {true, reserve_word_list_mwcli, reserve_word_list_mwcli_count}};
    auto walk = [](const Table &t, U16 context, const std::string &word, U16 *code, U16 *ctx) {
        *code = TOKEN_UNKNOWN;
        for (unsigned i = 0; i < t.count; ++i) {
            const reserve_word_list_tag &e = t.entries[i];
            if ((e.command_context == context || e.command_context == KLV_CONTEXT_ANY) &&
                strcasecmp(e.reserve_word, word.c_str()) == 0) {
                *code = e.id;
                *ctx = e.new_command_context;
                return;
            }
        }
    };
    for (const Table &t : tables) {
        _gbIsMWCli = t.newSyntax;
        std::vector<U16> contexts = {0, 1, 2, 0xFFFF};
        std::vector<std::string> words = {"", "x", "notakeyword", "page=5", "ir", "\xc3\xa9"};
        for (unsigned i = 0; i < t.count; ++i) {
            contexts.push_back(t.entries[i].new_command_context);
            std::string w = t.entries[i].reserve_word, lower, mixed;
            for (size_t k = 0; k < w.size(); ++k) {
                char c = w[k];
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                mixed += k % 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : lower.back();
            }
            words.insert(words.end(), {w, lower, mixed, w + "X", w.substr(0, w.size() - 1)});
        }
        std::sort(contexts.begin(), contexts.end());
        contexts.erase(std::unique(contexts.begin(), contexts.end()), contexts.end());
        for (U16 context : contexts)
            for (const std::string &w : words) {
                U16 want = 0, wantCtx = 0x1234, got = 0, gotCtx = 0x1234;
                walk(t, context, w, &want, &wantCtx);
                validate_reserve_word(context, w.c_str(), &got, nullptr, &gotCtx);
                ASSERT_EQ(got, want) << w << " in context " << context;
                ASSERT_EQ(gotCtx, wantCtx) << w << " in context " << context;
            }
    }
}

} // namespace
