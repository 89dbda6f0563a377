/* Legacy command grammar: accepts exactly one lone version word. */
%define api.pure full
%define api.prefix {klvlegacy}
%define api.value.type {char *}
%param {void *scanner}

%code top {
#include "KlvLexer.h"
#include "Tokenizer.h"

static int klvLexForward(char **value, void *scanner) { return yylex(value, scanner); }
static void klvErrorForward(void *scanner, const char *message) { yyerror(scanner, message); }
static int klvParseLegacy(void *scanner);
int yyparse(void *scanner) { return klvParseLegacy(scanner); }
}

%code {
static bool ruleRefused = false;
static int klvlegacylex(char **value, void *scanner) { return klvLexForward(value, scanner); }
static void klvlegacyerror(void *scanner, const char *message) { klvErrorForward(scanner, message); }
}

/* Codes of the lexer; codes from 297 on are not symbols of this grammar. */
%token LEG_APPVERSION 1
%token LEG_UNKNOWN 292

%%

start: clOption
     ;

clOption: clSubOption
        ;

clSubOption: %empty { klvErrorForward(scanner, "empty command"); ruleRefused = true; YYABORT; }
           | LEG_UNKNOWN { klvErrorForward(scanner, "unknown word"); ruleRefused = true; YYABORT; }
           | LEG_APPVERSION
           ;

%%

static int klvParseLegacy(void *scanner) {
    ruleRefused = false;
    int rc = klvlegacyparse(scanner);
    return rc == 1 && ruleRefused ? -1 : rc;
}
