#pragma once
// Lexer of both command syntaxes (reentrant flex scanner).
//
// A parse pass: initializeLex(text); yylex_init(&scanner); the parser pulls
// tokens with yylex(&text, scanner) until 0; yylex_destroy(scanner). Every
// token except TOKEN_UNKNOWN is also appended to gLexTokenListPtr, the pass's
// token list, which the caller takes over (or deletes with deleteTokenList).
//
// The text handed out by yylex is a new copy per token, owned by the lexer:
// callers never free it; it stays valid until the next initializeLex.
#include "ArList.h"
#include "Token.h"

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void *yyscan_t;
#endif

int yylex(char **yylval_param, yyscan_t yyscanner);
int yylex_init(yyscan_t *scanner);
int yylex_destroy(yyscan_t scanner);
char *yyget_text(yyscan_t scanner);

void initializeLex(const char *text);
// The syntax flag and the scanner's command context and flags as a process
// starts them. They carry over from one pass to the next, so a command run
// clears them before its first pass.
void resetLexState();
// Scanner input hook: copies up to max remaining characters.
int parser_input(char *buffer, int max);

extern ArrayList<Token *> *gLexTokenListPtr;
extern const char *parser_input_buffer;
extern int parser_input_buffer_curr_pos;
extern bool _gbIsMWCli;
extern int command_context;
extern int special_handling_flag;
extern int names_after_equal;
extern int after_equal_string;
extern int mirror_src_flag;
