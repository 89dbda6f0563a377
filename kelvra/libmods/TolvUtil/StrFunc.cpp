/*
 * Formats sizes, speed codes and name strings as display text, and turns typed sizes into block
 * counts. ConvertSizetoUnits and ConvertVdSizetoGiBUnits scale a KB count until GetValToString can
 * print it with three decimals, and ConvertVdSizeForEdition picks one of them by a run flag.
 * ConvertDecimaltoInt splits a number into the whole part and thousandths that ConvertSztoBlocks
 * takes. Text goes into buffers the caller supplies.
 */
#include "StrFunc.h"

#include "RunOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char *const kDecimalUnits[8] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
const char *const kIecUnits[8] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
const char *const kMarketUnits[8] = {"GB", "TB", "PB", "EB", "ZB", "YB", "YB", "YB"};

void appendDigits(U32 value, char *out) { Convertitoa(value, out + std::strlen(out)); }

// The size must be at least 1: with 0, size - 1 wraps round and nothing is cut.
void copyCut(char *dst, size_t size, const char *src) {
    size_t n = std::strlen(src);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}
} // namespace

int Convertitoa(U32 value, char *string) {
    // Digits come out lowest first, so they are collected here and copied back in reverse.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        string[i] = digits[n - 1 - i];
    string[n] = '\0';
    return 0;
}

int Calcstrlen(const char *str) {
    int n = 0;
    while (str[n] != '\0')
        ++n;
    return n;
}

// Prints Size / 1024 with three truncated decimals and a trailing space for the unit: 1536 gives
// whole 1 and rest 512 * 1000 / 1024 = 500, so "1.500 ".
int GetValToString(float Size, char *Str) {
    U32 whole = static_cast<U32>(static_cast<U64>(Size) & 0xFFFFFFFFu) >> 10;
    Str[0] = '\0';
    appendDigits(whole, Str);
    std::strcat(Str, ".");
    float rest = (Size - static_cast<float>(whole) * 1024.0f) * 1000.0f / 1024.0f;
    if (rest < 0.0f)
        rest = 0.0f;
    // Pads the fraction to three digits: for 1100 the rest is 74.2, which must read 1.074 and not
    // 1.74.
    if (rest < 10.0f)
        std::strcat(Str, "00");
    else if (rest < 100.0f)
        std::strcat(Str, "0");
    appendDigits(static_cast<U32>(rest), Str);
    std::strcat(Str, " ");
    return 0;
}

// Takes KB and steps by 1024. For 2097152 the first pass divides to 2048, the second finds it
// below 1048576 and prints "2.000 ", and index 2 adds "GB".
int ConvertSizetoUnits(U64 Size, char *SizenUnit) {
    float value = static_cast<float>(Size);
    int index = 0;
    SizenUnit[0] = '\0';
    while (value >= 1024.0f && index < 7) {
        ++index;
        if (value < 1048576.0f) {
            GetValToString(value, SizenUnit);
            break;
        }
        value /= 1024.0f;
    }
    if (index > 0) {
        if (SizenUnit[0] == '\0')
            GetValToString(value * 1024.0f, SizenUnit);
        std::strcat(SizenUnit, kDecimalUnits[index]);
    } else {
        // Size is below 1024 here, so the cast loses nothing.
        Convertitoa(static_cast<U32>(Size), SizenUnit);
        std::strcat(SizenUnit, " KB");
    }
    return 0;
}

int ConvertVdSizetoGiBUnits(U64 Size, char *SizenUnit) {
    int index = 0;
    U64 value = Size;
    SizenUnit[0] = '\0';
    while (value >= 1024 && index < 7) {
        ++index;
        if ((value >> 10) < 1024) {
            GetValToString(static_cast<float>(value), SizenUnit);
            break;
        }
        // Unlike the float division in ConvertSizetoUnits, each shift drops the remainder before
        // the decimals are worked out.
        value >>= 10;
    }
    if (index > 0) {
        if (SizenUnit[0] == '\0')
            GetValToString(static_cast<float>(value << 10), SizenUnit);
        std::strcat(SizenUnit, kIecUnits[index]);
    } else {
        Convertitoa(static_cast<U32>(Size), SizenUnit);
        std::strcat(SizenUnit, " KiB");
    }
    return 0;
}

int ConvertSizetoGibUnits(U64 rawSize, char *SizenUnit, int sectorSize) {
    // A sector size of zero or less counts as 512, which also keeps zero out of the divisors
    // below.
    const U64 sector = sectorSize <= 0 ? 512 : static_cast<U64>(sectorSize);
    U64 value;
    // These counts bypass the formula, which can land one off: at 512 bytes a sector it would give
    // 299 for 585937500, not 300.
    if (rawSize == 71132960)
        value = 36;
    else if (rawSize == 143374738)
        value = 72;
    else if (rawSize == 286749488)
        value = 146;
    else if (rawSize == 585937500)
        value = 300;
    else if (rawSize == 0)
        value = 0;
    else if (rawSize <= 15628053168ULL && rawSize >= 50020540416ULL / sector) {
        // The count limit above would admit far larger drives at 4096 bytes a sector, so counts
        // past about 8 TB use plain decimal here. Otherwise, at 512 bytes, 1953525168 gives
        // (1953525168 - 97696368) / 1953504 + 50 = 1000, shown as "1.00 TB".
        if (sector == 4096 && rawSize > 1953506646ULL)
            value = sector * rawSize / 1000000000ULL;
        else
            value = (rawSize - 50020540416ULL / sector) / (1000194048ULL / sector) + 50;
    } else {
        // Above 8 TB, and below the 50 GB base of the capacity rule: plain decimal.
        value = sector * rawSize / 1000000000ULL;
    }
    float shown = static_cast<float>(value);
    int unit = 0;
    while (shown >= 1000.0f && unit < 7) {
        shown /= 1000.0f;
        ++unit;
    }
    // The caller's buffer must hold 32 bytes.
    std::snprintf(SizenUnit, 32, "%.2f %s", static_cast<double>(shown), kMarketUnits[unit]);
    return 0;
}

int ConvertDecimaltoInt(const char *str, U64 *IntSize, U32 *Decimal) {
    *IntSize = static_cast<U64>(std::atol(str));
    *Decimal = 0;
    const char *dot = std::strchr(str, '.');
    if (dot == nullptr)
        return 0;
    const char *frac = dot + 1;
    int digits = 0;
    while (frac[digits] >= '0' && frac[digits] <= '9')
        ++digits;
    if (digits == 0)
        return 0;
    if (digits > 3)
        digits = 3; // thousandths: further digits are dropped
    U32 value = 0;
    for (int i = 0; i < digits; ++i)
        value = value * 10 + static_cast<U32>(frac[i] - '0');
    if (value == 0)
        return 0;
    // Scales to thousandths by the digits read: "1.5" gives 5 and then 500, "1.05" gives 5 and
    // then 50.
    if (digits == 1)
        value *= 100;
    else if (digits == 2)
        value *= 10;
    *Decimal = value;
    return 0;
}

// Each unit is a count of 512-byte blocks. Tid 2 with 1 and 500 thousandths gives 2097152 +
// 1048576 = 3145728. Another Tid leaves *Value untouched and still returns 0, so a caller must set
// it beforehand.
int ConvertSztoBlocks(U16 Tid, U64 IntSize, U32 Decimal, bool dec, U64 *Value) {
    U64 unit;
    switch (Tid) {
    case 0:
        unit = 2;
        break;
    case 1:
        unit = 1ULL << 11;
        break;
    case 2:
        unit = 1ULL << 21;
        break;
    case 3:
        unit = 1ULL << 31;
        break;
    default:
        return 0;
    }
    *Value = IntSize * unit;
    if (dec)
        *Value += static_cast<U64>(Decimal) * unit / 1000;
    return 0;
}

int ConvertVdSizeForEdition(U64 Size, char *SizenUnit) {
    return runOptions().isOEMqarn ? ConvertVdSizetoGiBUnits(Size, SizenUnit) : ConvertSizetoUnits(Size, SizenUnit);
}

const char *DriveSpeedText(U8 code, bool sasOnly) {
    switch (code) {
    case 1:
        return "1.5Gb/s";
    case 2:
        return "3.0Gb/s";
    case 3:
        return "6.0Gb/s";
    case 4:
        return "12.0Gb/s";
    case 5:
        return "22.5Gb/s";
    default:
        break;
    }
    // With sasOnly set, the codes from 0x80 read "Unknown".
    if (!sasOnly)
        switch (code) {
        case 0x80:
            return "2.5GT/s";
        case 0x81:
            return "5.0GT/s";
        case 0x82:
            return "8.0GT/s";
        case 0x83:
            return "16.0GT/s";
        case 0x84:
            return "32.0GT/s";
        default:
            break;
        }
    return "Unknown";
}

// Cuts text in place, so it must be writable. "AB-12-x" gives name "AB" and version "12"; the rest
// is ignored. A missing part leaves its buffer as it was, so callers must fill both beforehand.
void SplitNameVersion(char *text, char *name, size_t nameSize, char *version, size_t versionSize) {
    char *save = nullptr;
    char *first = strtok_r(text, "-", &save);
    char *second = first ? strtok_r(nullptr, "-", &save) : nullptr;
    if (first)
        copyCut(name, nameSize, first);
    if (second)
        copyCut(version, versionSize, second);
}
