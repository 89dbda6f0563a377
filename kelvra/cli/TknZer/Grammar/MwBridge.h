// The grammar's connections to the scanner and the message output.
#pragma once

namespace kelvra {
namespace grammar {

// Next token of the scanner (0 at the end) and a copy of its text.
int scannerToken(char **text, void *scanner);
// Prints the scanner's current token in the "Invalid input" line.
void printInvalidToken(void *scanner);
// Prints text through the tool's message output (message 1, "%s").
void printMessage(const char *text);

} // namespace grammar
} // namespace kelvra
