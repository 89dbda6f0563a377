#include "Tokenizer.h"

#include "CmdObject.h"
#include "KlvLexer.h"
#include "KlvTokens.h"

// Syntax errors of the legacy grammar are not shown.
void yyerror(void *, const char *) {}
void *scanner = nullptr;

Tokenizer::~Tokenizer() {
    deleteTokenList(tokenListPtr_);
    tokenListPtr_ = nullptr;
}

ArrayList<Token *> *Tokenizer::tokenize(const std::string &command, CmdObject *cmdObject) {
    // What an earlier command left in the scanner does not reach this one.
    resetLexState();
    ArrayList<Token *> *list = tokenizer(command.c_str(), cmdObject);
    if (list == nullptr) {
        dummyParse = true;
        list = tokenizer("pleh ? ", cmdObject);
    }
    deleteTokenList(tokenListPtr_);
    tokenListPtr_ = list;
    return list;
}

ArrayList<Token *> *tokenizer(const char *text, CmdObject *cmdObject) {
    cmdObjectP = cmdObject;
    initializeLex(text);
    yylex_init(&scanner);
    int rc = yyparse(scanner);
    if (rc != 0) {
        deleteTokenList(gLexTokenListPtr);
        gLexTokenListPtr = nullptr;
    }
    yylex_destroy(scanner);
    scanner = nullptr;

    if (rc != 0) {
        _gbIsMWCli = true;
        initializeLex(text);
        yylex_init(&scanner);
        int mw = mwparse(scanner);
        if (mw != 0) {
            deleteTokenList(gLexTokenListPtr);
            gLexTokenListPtr = nullptr;
        }
        yylex_destroy(scanner);
        scanner = nullptr;
    } else if (gLexTokenListPtr != nullptr && gLexTokenListPtr->getCount() > 0 &&
               gLexTokenListPtr->get(0)->getTokenId() == TOKEN_APPVERSION) {
        deleteTokenList(gLexTokenListPtr);
        gLexTokenListPtr = nullptr;
    }
    ArrayList<Token *> *list = gLexTokenListPtr;
    gLexTokenListPtr = nullptr;
    return list;
}
