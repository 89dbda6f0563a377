#include "MwSupport.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KlvTokens.h"
#include "MwBridge.h"

namespace {

kelvra::grammar::TokenSource g_tokenSource = nullptr;

// Whole part and fraction in thousandths of a decimal text.
void decimalToInt(const char *text, std::uint64_t &whole, std::uint32_t &thousandths) {
    whole = static_cast<std::uint64_t>(std::atol(text));
    thousandths = 0;
    const char *dot = std::strchr(text, '.');
    if (dot == nullptr)
        return;
    const char *digits = dot + 1;
    std::size_t n = std::strspn(digits, "0123456789");
    std::uint32_t frac = static_cast<std::uint32_t>(std::strtoul(std::string(digits, n).c_str(), nullptr, 10));
    if (n == 1)
        frac *= 100;
    else if (n == 2)
        frac *= 10;
    thousandths = frac;
}

} // namespace

namespace kelvra {
namespace grammar {
void setTokenSource(TokenSource source) { g_tokenSource = source; }
} // namespace grammar
} // namespace kelvra

int mwlex(char **text, void *scanner) {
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
    static char buffer[64];
    return tostr(value, buffer);
}

char *tostr(int value, char *out) {
    std::sprintf(out, "%d", value);
    return out;
}

char *sizeConvert(char *text, int unitToken) {
    static char buffer[64];
    std::string copy = text != nullptr ? text : "";
    std::uint64_t whole = 0;
    std::uint32_t thousandths = 0;
    decimalToInt(copy.c_str(), whole, thousandths);
    std::uint64_t factor = 2048;
    if (unitToken == TOKEN_SZ_KB)
        factor = 2;
    else if (unitToken == TOKEN_SZ_GB)
        factor = 2097152ULL;
    else if (unitToken == TOKEN_SZ_TB)
        factor = 2147483648ULL;
    std::uint64_t blocks = whole * factor;
    if (thousandths != 0)
        blocks += static_cast<std::uint64_t>(thousandths) * factor / 1000;
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(blocks));
    return buffer;
}
