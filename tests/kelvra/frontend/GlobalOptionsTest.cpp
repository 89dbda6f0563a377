// Global options found among the tokens of a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CmdToolManager.h"
#include "CtPrint.h"
#include "KlvTokens.h"
#include "Token.h"

namespace {

// Feeds hand-made token lists to CmdToolManager::handleTokens and reads the effect from the
// CtPrint singleton. The result is 0 when the options are accepted and -1 when one is refused.
// Both objects are shared by the whole process, so values left by one step reach the next; the
// steps therefore set their starting values first, and the test resets the page length and display
// value before it ends.
struct Tok {
    U16 id;
    std::string text;
    int number;
};

// The caller owns the list and releases it with deleteTokenList.
ArrayList<Token *> *tokens(const std::vector<Tok> &ts) {
    auto *l = new ArrayList<Token *>(4);
    // The number is used only for TOKEN_NUMBER, the text otherwise. The cast gives both branches
    // the common base pointer type.
    for (const Tok &t : ts)
        l->add(new Token(t.id, t.id == TOKEN_NUMBER ? static_cast<TokenValue *>(new TokenValueInt(t.number))
                                                    : new TokenValueStr(t.text)));
    return l;
}

TEST(GlobalOptions, PageBreakSilentAndLogFile) {
    CmdToolManager *m = CmdToolManager::getInstance();
    CtPrint *sink = CtPrint::getInstance();
    struct Case {
        std::vector<Tok> toks;
        int result;
        U8 page;
    } cases[] = {
        {{{TOKEN_SHOW, "show", 0}, {TOKEN_PAGE, "page", 0}, {TOKEN_EQUAL, "=", 0}, {TOKEN_NUMBER, "", 30}}, 0, 30},
        {{{TOKEN_PAGEBRK, "pagebrk", 0}, {TOKEN_NUMBER, "", 12}}, 0, 12},
        {{{TOKEN_SHOW, "show", 0}, {TOKEN_PAGEBRK, "pagebrk", 0}}, 0, 24},
        {{{TOKEN_PAGEBRK, "pagebrk", 0}, {TOKEN_ALPHANUM_CONSTANT, "x", 0}}, -1, 7},
        {{{TOKEN_SET_LOG_LEVEL, "setdbglevel", 0}, {TOKEN_SHOW, "show", 0}}, -1, 7},
    };
    for (const Case &c : cases) {
        // No accepted case yields 7, so finding 7 afterwards proves that a refused option changed
        // nothing. A bare pagebrk gives 24.
        sink->setPageBreakLineCount(7);
        ArrayList<Token *> *l = tokens(c.toks);
        EXPECT_EQ(m->handleTokens(l), c.result);
        EXPECT_EQ(sink->getPageBreakLineCount(), c.page);
        deleteTokenList(l);
    }
    sink->setPageBreakLineCount(0);

    sink->setDisplayValue(DISPLAY_VALUE_BOTH);
    ArrayList<Token *> *silent = tokens({{TOKEN_SILENT, "silent", 0}});
    EXPECT_EQ(m->handleTokens(silent), 0);
    EXPECT_EQ(sink->getDisplayValue(), DISPLAY_VALUE_FILE);
    EXPECT_TRUE(silent->get(0)->isProcessed());
    deleteTokenList(silent);

    // Starting from screen alone, naming a file switches the screen off and leaves NONE.
    sink->setDisplayValue(DISPLAY_VALUE_SCREEN);
    ArrayList<Token *> *file = tokens({{TOKEN_SET_LOG_FILE_NAME, "logfile", 0}, {TOKEN_ALPHANUM_CONSTANT, "x.txt", 0}});
    EXPECT_EQ(m->handleTokens(file), 0);
    EXPECT_EQ(sink->getFileName(), "x.txt");
    EXPECT_EQ(sink->getDisplayValue(), DISPLAY_VALUE_NONE);
    deleteTokenList(file);

    sink->setDisplayValue(DISPLAY_VALUE_BOTH);
    sink->setFileName("");
    ArrayList<Token *> *bad = tokens({{TOKEN_SET_LOG_FILE_NAME, "logfile", 0}, {TOKEN_NUMBER, "", 3}});
    EXPECT_EQ(m->handleTokens(bad), -1);
    EXPECT_EQ(sink->getFileName(), "");
    EXPECT_EQ(sink->getDisplayValue(), DISPLAY_VALUE_BOTH);
    deleteTokenList(bad);

    // The refused call above left BOTH in place; nolog removes the file half.
    ArrayList<Token *> *nolog = tokens({{TOKEN_NOLOG, "nolog", 0}});
    EXPECT_EQ(m->handleTokens(nolog), 0);
    EXPECT_EQ(sink->getDisplayValue(), DISPLAY_VALUE_SCREEN);
    deleteTokenList(nolog);
    sink->setDisplayValue(DISPLAY_VALUE_BOTH);
}

} // namespace
