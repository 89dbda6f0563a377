#pragma once
// Runs the legacy grammar and then the object-syntax grammar over a
// normalised command string, falling back to the general help.
#include <string>

#include "ArList.h"
#include "Token.h"

class CmdObject;

// Scanner of the current pass.
extern void *scanner;

class Tokenizer {
public:
    Tokenizer() : dummyParse(false), tokenListPtr_(nullptr) {}
    virtual ~Tokenizer();
    Tokenizer(const Tokenizer &) = delete;
    Tokenizer &operator=(const Tokenizer &) = delete;

    // The token list of the accepted command (kept by the tokenizer), or null.
    ArrayList<Token *> *tokenize(const std::string &command, CmdObject *cmdObject);
    // True when the command was replaced by the general help.
    bool isDummyParse() const { return dummyParse; }

private:
    bool dummyParse;
    ArrayList<Token *> *tokenListPtr_;
};

// One run of both grammars; the token list of the accepted pass or null.
ArrayList<Token *> *tokenizer(const char *text, CmdObject *cmdObject);

// The legacy grammar: 0 accepted, -1 from a rule, 1 syntax error, 2 no stack.
int yyparse(void *scanner);
void yyerror(void *scanner, const char *message);
// The object-syntax grammar.
int mwparse(void *scanner);
