// Entry point and support routines of the object-syntax parser.
#pragma once

// Parses the token stream of the scanner into the command object that
// cmdObjectP designates: 0 accepted, 1 rejected (message printed), 2 out of
// parser stack or message memory ("memory exhausted" printed).
int mwparse(void *scanner);

// Prints a line feed, message and a blank line; with no message, the
// scanner's current token in the "Invalid input" line.
void mwerror(void *scanner, const char *message);

// Decimal text of value in a buffer that the next call overwrites.
char *tostr(int value);
// The same into out, which it returns.
char *tostr(int value, char *out);

// Size text (100, 1.5) with the token code of its unit keyword as a count
// of 512-byte blocks, in a buffer that the next call overwrites.
char *sizeConvert(char *text, int unitToken);

namespace kelvra {
namespace grammar {

// Token source of the parser: the scanner's yylex unless replaced (tests
// drive the grammar with token lists through this).
using TokenSource = int (*)(char **text, void *scanner);
void setTokenSource(TokenSource source);

} // namespace grammar
} // namespace kelvra
