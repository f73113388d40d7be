// Number writers and parsers shared by the printers, the scanner and the log.
#include "core/QV_STD.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace QV_STD {

namespace {

// Writes the digits into tmp lowest first, then copies them reversed behind as many '0's as
// minWidth (capped at 64) still needs. For example, 42 with minWidth 5 gives "00042" and returns
// 5. Nothing is terminated, and the 24-byte tmp holds the 20 digits of any uint64_t.
int writeDigits(char* target, uint64_t value, int minWidth)
{
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    int width = 0;
    if (minWidth > 64) minWidth = 64;
    while (n + width < minWidth) target[width++] = '0';
    for (int i = 0; i < n; ++i) target[width + i] = tmp[n - 1 - i];
    return width + n;
}

// Always writes at least one digit, so 0 gives "0". There is no padding. The caller's digit set
// chooses the letter case, and eight nibbles cover any uint32_t.
int writeHexDigits(char* target, uint32_t value, const char* digits)
{
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = digits[value & 15u];
        value >>= 4;
    } while (value);
    for (int i = 0; i < n; ++i) target[i] = tmp[n - 1 - i];
    return n;
}

// Indexed by a count of decimal digits: 1 to 7 for writeDouble's chunks, and 0 to 23 for
// parseFloat's fraction scale.
const double kNegPow10[24] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                              1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23};

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

// The magnitude is negated in 64 bits, so INT32_MIN gives 2147483648 without overflow. minWidth
// pads only the digits after the '-'.
int writeDecimal(char* target, int32_t value, int minWidth)
{
    if (value < 0) {
        target[0] = '-';
        uint64_t magnitude = static_cast<uint64_t>(-static_cast<int64_t>(value));
        return 1 + writeDigits(target + 1, magnitude, minWidth);
    }
    return writeDigits(target, static_cast<uint64_t>(value), minWidth);
}

int writeUnsigned(char* target, uint32_t value, int minWidth) { return writeDigits(target, value, minWidth); }

int writeHexLower(char* target, uint32_t value) { return writeHexDigits(target, value, "0123456789abcdef"); }

int ItoX(char* target, uint32_t value) { return writeHexDigits(target, value, "0123456789ABCDEF"); }

int writeNoteName(char* target, int32_t note)
{
    // The index is folded into 0..11 for negative notes, but the octave below uses truncating
    // division. For example, 61 gives "C#5" and -1 gives "B0".
    int index = note % 12;
    if (index < 0) index += 12;
    const char* name = kNoteNames[index];
    int n = static_cast<int>(std::strlen(name));
    std::memcpy(target, name, static_cast<size_t>(n));
    return n + writeDecimal(target + n, note / 12, 0);
}

// Decimals are clamped to 0..19, and the text is not terminated. The return value counts the sign
// too.
int writeDouble(char* target, double value, int decimals)
{
    if (decimals < 0) decimals = 0;
    if (decimals > 19) decimals = 19;
    char* out = target;
    if (std::isnan(value)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::memcpy(out, "inf", 3);
        return static_cast<int>(out - target) + 3;
    }
    // Work area: guard digit, integer digits, point, decimals.
    char work[400];
    int len = 0;
    // The guard digit gives a rounding carry room to grow. For example, 9.996 at 2 decimals is
    // first "09.99", and the carry turns it into "10.00".
    work[len++] = '0';
    const double integerPart = std::trunc(value);
    double fraction = value - integerPart;
    // Below 9.2e18 the integer part fits a uint64_t. Larger values go through snprintf's "%.0f".
    if (integerPart < 9.2e18) {
        len += writeDigits(work + len, static_cast<uint64_t>(integerPart), 0);
    } else {
        len += std::snprintf(work + len, sizeof(work) - static_cast<size_t>(len) - 32, "%.0f", integerPart);
    }
    if (decimals > 0) {
        work[len++] = '.';
        int remaining = decimals;
        while (remaining > 0) {
            // Each chunk keeps the scaled value under 1e7 and is padded to its width, so leading
            // fraction zeros hold their place. For example, 0.05 at 2 decimals writes "05".
            const int chunk = remaining > 7 ? 7 : remaining;
            const double scaled = fraction * (1.0 / kNegPow10[chunk]);
            const double digits = std::trunc(scaled);
            len += writeDigits(work + len, static_cast<uint64_t>(digits), chunk);
            fraction = scaled - digits;
            remaining -= chunk;
        }
        // The fraction left over after the last chunk rounds the last digit. Exactly half rounds
        // only an odd digit up, so ties go to the even digit.
        const bool lastOdd = ((work[len - 1] - '0') & 1) != 0;
        if (fraction > 0.5 || (fraction == 0.5 && lastOdd)) {
            for (int i = len - 1; i >= 0; --i) {
                if (work[i] == '.') continue;
                if (work[i] == '9') {
                    work[i] = '0';
                    continue;
                }
                ++work[i];
                break;
            }
        }
    }
    // Drop leading zeros (the guard included) but keep one digit before the point.
    int start = 0;
    while (start < len - 1 && work[start] == '0' && work[start + 1] != '.') ++start;
    const int n = len - start;
    std::memcpy(out, work + start, static_cast<size_t>(n));
    return static_cast<int>(out - target) + n;
}

// Returns the count of characters read, and target is untouched when that count is 0. A lone "-"
// counts as 1 and stores 0. More than ten digits wrap modulo 2^32.
int parseDecimal(const char* text, int32_t* target)
{
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    const int consumed = static_cast<int>(p - text);
    if (consumed > 0 && target) *target = static_cast<int32_t>(negative ? 0u - value : value);
    return consumed;
}

int parseUnsigned(const char* text, uint32_t* target)
{
    if (!text) return 0;
    const char* p = text;
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    const int consumed = static_cast<int>(p - text);
    if (consumed > 0 && target) *target = value;
    return consumed;
}

// Accepts either letter case and no "0x" prefix, so "0x1F" reads only "0" and returns 1. Digits
// past the eighth shift the oldest out.
int parseHex(const char* text, uint32_t* target)
{
    if (!text) return 0;
    const char* p = text;
    uint32_t value = 0;
    for (;; ++p) {
        const char c = *p;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else
            break;
        value = (value << 4) | d;
    }
    const int consumed = static_cast<int>(p - text);
    if (consumed > 0 && target) *target = value;
    return consumed;
}

// A '.' or ',' separates the fraction, and there is no exponent. For example, "3,25" reads 3 plus
// 25 × 0.01, stores 3.25 and returns 4. A lone "-" stores -0.0.
int parseFloat(const char* text, float* target)
{
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    double integerPart = 0.0;
    while (*p >= '0' && *p <= '9') integerPart = integerPart * 10.0 + (*p++ - '0');
    double fraction = 0.0;
    int fractionDigits = 0;
    if (*p == '.' || *p == ',') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            // Digits past any double's precision are read but no longer add.
            if (fractionDigits < 300) {
                fraction = fraction * 10.0 + (*p - '0');
                ++fractionDigits;
            }
            ++p;
        }
    }
    const int consumed = static_cast<int>(p - text);
    if (consumed == 0) return 0;
    // Tables cover up to 23 fraction digits; past that pow scales the up to 300 kept digits.
    const double scale = fractionDigits <= 23 ? kNegPow10[fractionDigits] : std::pow(10.0, -fractionDigits);
    double value = integerPart + fraction * scale;
    if (negative) value = -value;
    if (target) *target = static_cast<float>(value);
    return consumed;
}

} // namespace QV_STD
