// Tokenizer driver, legacy grammar and the legacy parser factory.
#include <gtest/gtest.h>

#include <string>

#include "CmdObject.h"
#include "CtPrint.h"
#include "KlvLexer.h"
#include "KlvTokens.h"
#include "ParserFactory.h"
#include "Tokenizer.h"

namespace {

// Runs command text through the Tokenizer class, the legacy grammar and the legacy parsers, and
// checks tokens, return codes and printed messages. Scanner state, the syntax flag and the current
// token list are globals, so tests that call yyparse directly set them up first and free the list
// afterwards. This helper captures what a function prints, ending the line through CtPrint and
// flushing stdout before it reads the text.
std::string captured(void (*fn)()) {
    testing::internal::CaptureStdout();
    fn();
    CtPrint::getInstance()->print("", true);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The four tokens are the slash, the c, the number and show; the command object takes its token id
// from show, and the global cmdObjectP is left pointing at it.
TEST(TokenizerDriver, AcceptedCommandKeepsItsTokens) {
    CmdObject cmd;
    Tokenizer t;
    ArrayList<Token *> *list = t.tokenize("/ c 0 show ", &cmd);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(t.isDummyParse());
    EXPECT_TRUE(cmd.isMWCLI());
    EXPECT_TRUE(_gbIsMWCli);
    EXPECT_EQ(list->getCount(), 4);
    EXPECT_EQ(list->get(0)->getTokenId(), TOKEN_SLASH);
    EXPECT_EQ(cmd.getTokenId(), TOKEN_SHOW);
    EXPECT_EQ(cmdObjectP, &cmd);
}

// A command run lexes as in a new process, whatever the commands before it
// left in the scanner: after a mirror command, whose source is a number, the
// source of a download is still a path.
TEST(TokenizerDriver, EachCommandStartsFromAFreshScanner) {
    {
        CmdObject cmd;
        Tokenizer t;
        ASSERT_NE(t.tokenize("/ c 0/ dall add mirror src=1 ", &cmd), nullptr);
        EXPECT_FALSE(t.isDummyParse());
    }
    CmdObject cmd;
    Tokenizer t;
    ArrayList<Token *> *list = t.tokenize("/ c 0/ e 252 download src=/tmp/fw.rom ", &cmd);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(t.isDummyParse());
    // getCount() - 1 is computed as int, so it is cast back to the index type.
    Token *last = list->get(static_cast<U16>(list->getCount() - 1));
    EXPECT_EQ(last->getTokenId(), TOKEN_ALPHANUM_CONSTANT);
    EXPECT_EQ(last->getTokenValue()->toString(), "/tmp/fw.rom");
}

// A rejected command still yields a usable list, that of the general help. The third input differs
// from an accepted command only by the trailing number.
TEST(TokenizerDriver, RejectedCommandFallsBackToGeneralHelp) {
    const char *inputs[] = {"frobnicate ", "v ", "/ c 0 show 2147483647 "};
    for (const char *in : inputs) {
        CmdObject cmd;
        Tokenizer t;
        ArrayList<Token *> *list = t.tokenize(in, &cmd);
        ASSERT_NE(list, nullptr) << in;
        EXPECT_TRUE(t.isDummyParse()) << in;
        EXPECT_EQ(list->get(0)->getTokenId(), TOKEN_HELP_HELP) << in;
        EXPECT_EQ(cmd.getTokenId(), TOKEN_HELP_MWCLI) << in;
        EXPECT_EQ(cmd.getCmdProcessorID(), TOKEN_CPID_HELP) << in;
    }
}

TEST(TokenizerDriver, LoneLegacyVersionWordIsDiscarded) {
    _gbIsMWCli = false;
    command_context = 0;
    CmdObject cmd;
    // For the same word that the Tokenizer class turns into help, the plain function gives no list
    // and leaves the syntax flag false.
    EXPECT_EQ(tokenizer("v ", &cmd), nullptr);
    EXPECT_FALSE(_gbIsMWCli);
    // After an object-syntax pass the legacy pass reads the new table, where
    // "v" is not the legacy version word: the legacy grammar declines it.
    deleteTokenList(tokenizer("frobnicate ", &cmd));
    EXPECT_TRUE(_gbIsMWCli);
    command_context = 0;
    initializeLex("v ");
    void *s = nullptr;
    yylex_init(&s);
    EXPECT_NE(yyparse(s), 0);
    yylex_destroy(s);
    // The list is global, so it is freed and then cleared to keep a later run from using freed
    // tokens.
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
}

// The codes tell two refusals apart: -1 when the first word is not the version word, or there is
// none, and 1 when something follows it, as in "v v ".
TEST(LegacyGrammar, AcceptsOnlyALoneVersionWord) {
    struct Case {
        const char *text;
        int rc;
    } cases[] = {{"v ", 0}, {"", -1}, {"frobnicate ", -1}, {"v v ", 1}, {"pdlist ", -1}, {"v pdlist ", 1}};
    for (const Case &c : cases) {
        // The legacy words are only recognised with this flag false, so it is reset for each case.
        _gbIsMWCli = false;
        command_context = 0;
        initializeLex(c.text);
        void *s = nullptr;
        yylex_init(&s);
        EXPECT_EQ(yyparse(s), c.rc) << "[" << c.text << "]";
        yylex_destroy(s);
        deleteTokenList(gLexTokenListPtr);
        gLexTokenListPtr = nullptr;
    }
}

// Builds an adapter option followed by its numbers, so the option sits at index 0, where
// handleTokenA is told to start. The caller frees the list.
ArrayList<Token *> *numbers(std::initializer_list<int> values) {
    ArrayList<Token *> *l = new ArrayList<Token *>(4);
    l->add(new Token(TOKEN_ADAPTER, new TokenValueStr("a")));
    for (int v : values)
        l->add(new Token(TOKEN_NUMBER, new TokenValueInt(v)));
    return l;
}

TEST(LegacyParser, AdapterNumbersAndHandlers) {
    AppVersionParser p(TOKEN_APPVERSION);
    // Version words are handled by the version handler, not the first-token one.
    ArrayList<Token *> *one = new ArrayList<Token *>(2);
    one->add(new Token(TOKEN_APPVERSION, new TokenValueStr("v")));
    one->add(new Token(TOKEN_ALPHANUM_CONSTANT, new TokenValueStr("show")));
    EXPECT_EQ(p.findTokenHandlerMethod(TOKEN_APPVERSION)(one, 0), 0);
    EXPECT_EQ(p.getHelpText(), "show");
    deleteTokenList(one);

    ArrayList<Token *> *l = numbers({1, 1, 2});
    EXPECT_EQ(p.handleTokenA(l, 0), 0);
    // From 1, 1, 2 the repeated 1 is dropped and the order kept.
    ASSERT_EQ(p.getCtlDisplayIdList().getCount(), 2);
    EXPECT_EQ(p.getCtlDisplayIdList().get(0), 1);
    EXPECT_EQ(p.getCtlDisplayIdList().get(1), 2);
    deleteTokenList(l);

    // captured takes a plain function pointer, so its lambda cannot capture locals; statics carry
    // the list and the parser in.
    static ArrayList<Token *> *bad;
    bad = numbers({256});
    static AppVersionParser *pp;
    pp = &p;
    std::string out = captured([] { EXPECT_EQ(pp->handleTokenA(bad, 0), -1); });
    EXPECT_EQ(out, "Invalid Adapter number.\n");
    deleteTokenList(bad);
}

TEST(LegacyParser, FactoryRegistrationAndVersionParse) {
    initParserLib();
    // Registering a second time must be harmless.
    initParserLib();
    ParserFactory *f = ParserFactory::getInstance();
    EXPECT_EQ(f->create(255), nullptr);
    EXPECT_EQ(f->create(2), nullptr);
    Parser *p = f->create(TOKEN_APPVERSION);
    ASSERT_NE(p, nullptr);
    ArrayList<Token *> *tokens = new ArrayList<Token *>(2);
    tokens->add(new Token(TOKEN_APPVERSION, new TokenValueStr("v")));
    ArrayList<ParsedObject *> *parsed = p->parse(tokens);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(parsed->getCount(), 1);
    // Without an adapter option the display controller id is 255.
    EXPECT_EQ(parsed->get(0)->getDisplayControllerId(), 255);
    EXPECT_EQ(parsed->get(0)->getTokenId(), TOKEN_APPVERSION);
    // The caller owns the parsed objects as well as their list, and still owns the tokens it
    // passed in.
    delete parsed->get(0);
    delete parsed;
    deleteTokenList(tokens);
    delete p;
    std::string out = captured([] { ParserFactory::getInstance()->registerCreateMethod(300, ParserCreateMethod()); });
    EXPECT_EQ(out, "Invalid tokenId 300 - max allowed is 255\n");
}

} // namespace
