/*
 * Feeds tokens to the parser, prints its errors and turns numbers and sizes into text. Tokens come
 * from the replaceable source when one is set, otherwise from the scanner through the bridge.
 */
#include "MwSupport.h"

#include <cstdio>
#include <string>

#include "KlvTokens.h"
#include "MwBridge.h"
#include "StrFunc.h"

namespace {

kelvra::grammar::TokenSource g_tokenSource = nullptr;

} // namespace

namespace kelvra {
namespace grammar {
void setTokenSource(TokenSource source) { g_tokenSource = source; }
} // namespace grammar
} // namespace kelvra

int mwlex(char **text, void *scanner) {
    // Setting a null source brings the scanner back.
    if (g_tokenSource != nullptr)
        return g_tokenSource(text, scanner);
    return kelvra::grammar::scannerToken(text, scanner);
}

void mwerror(void *scanner, const char *message) {
    if (message == nullptr) {
        kelvra::grammar::printInvalidToken(scanner);
        return;
    }
    kelvra::grammar::printMessage("\n");
    kelvra::grammar::printMessage(message);
    kelvra::grammar::printMessage("\n\n");
}

char *tostr(int value) {
    // This buffer is separate from the one in sizeConvert, so neither function overwrites the
    // other's result.
    static char buffer[64];
    return tostr(value, buffer);
}

// The caller's buffer needs at least 12 bytes: "-2147483648" has 11 characters plus the
// terminator.
char *tostr(int value, char *out) {
    std::sprintf(out, "%d", value);
    return out;
}

char *sizeConvert(char *text, int unitToken) {
    static char buffer[64];
    std::string copy = text != nullptr ? text : "";
    U64 whole = 0;
    U32 thousandths = 0;
    ConvertDecimaltoInt(copy.c_str(), &whole, &thousandths);
    // An unrecognized unit token is not refused; it counts as MB.
    U16 unit = 1; // MB unless the token names another unit
    if (unitToken == TOKEN_SZ_KB)
        unit = 0;
    else if (unitToken == TOKEN_SZ_GB)
        unit = 2;
    else if (unitToken == TOKEN_SZ_TB)
        unit = 3;
    U64 blocks = 0;
    ConvertSztoBlocks(unit, whole, thousandths, thousandths != 0, &blocks);
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(blocks));
    return buffer;
}
