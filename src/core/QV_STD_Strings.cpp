// Small string functions, the line reader, float classification, fastLog2.
#include "core/QV_STD.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/os/QV_Os.h"

namespace QV_STD {

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

// A null text counts as length 0.
int32_t Strlen(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

// Returns position moved back to the lead byte when it falls inside a multi-byte UTF-8 character,
// otherwise position itself. For "aé" (61 C3 A9), position 2 moves to 1: the lead byte C3
// announces 2 bytes, and 1 + 2 > 2.
size_t characterStart(const char* text, size_t position)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continues = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    if (!text || position == 0 || !continues(position)) return position;
    // A character is at most 4 bytes: its lead byte is at most 3 back.
    size_t start = position;
    while (start > 0 && position - start < 3 && continues(start)) --start;
    const unsigned char lead = byte(start);
    // The lead byte gives the character's length; F8 and above is no valid lead.
    const size_t length = lead >= 0xF8u ? 0 : lead >= 0xF0u ? 4 : lead >= 0xE0u ? 3 : lead >= 0xC0u ? 2 : 0;
    // Stray continuation bytes (no UTF-8) are no character to keep whole.
    return length > 0 && start + length > position ? start : position;
}

// Copies text into target, cut to capacity - 1 bytes but never inside a UTF-8 character; a null
// text gives an empty string. memmove lets target and text overlap.
void copyText(char* target, size_t capacity, const char* text)
{
    if (!target || capacity == 0) return;
    size_t n = 0;
    if (text) {
        while (n + 1 < capacity && text[n]) ++n;
        // Cut inside a character: the character goes whole.
        if (text[n]) n = characterStart(text, n);
        std::memmove(target, text, n);
    }
    target[n] = 0;
}

// Only tests equality: 0 when equal, 1 otherwise, never negative. Two nulls are equal.
int Strcmp(const char* a, const char* b)
{
    if (!a || !b) return a == b ? 0 : 1;
    return std::strcmp(a, b) == 0 ? 0 : 1;
}

// Returns the offset of needle's first occurrence in text. Returns -1 when it is absent, for null
// arguments, or for an empty needle.
int strFind(const char* needle, const char* text)
{
    if (!needle || !text || !*needle) return -1;
    const char* hit = std::strstr(text, needle);
    return hit ? static_cast<int>(hit - text) : -1;
}

// The first characters must match, and the rest of abbreviation must appear in text in order,
// ignoring ASCII case. Returns the index in text of the last matched character (1 for a one-letter
// abbreviation), or 0 for no match. "Volume" with "vm" returns 4. An empty abbreviation matches
// only empty text.
int matchAbbreviation(const char* text, const char* abbreviation)
{
    if (!text || !abbreviation) return 0;
    if (!*abbreviation) return *text ? 0 : 1;
    if (!*text || lowerAscii(text[0]) != lowerAscii(abbreviation[0])) return 0;
    if (!abbreviation[1]) return 1;
    int t = 1;
    for (int a = 1; abbreviation[a]; ++a) {
        while (text[t] && lowerAscii(text[t]) != lowerAscii(abbreviation[a])) ++t;
        if (!text[t]) return 0;
        if (!abbreviation[a + 1]) return t;
        ++t;
    }
    return 0;
}

// Escapes in place, keeping as many leading characters as fit with their escapes in limit bytes
// including the terminator. With limit 5, the text a"b needs 1 + 2 + 1 = 4 characters and fits.
// Quotes and backslashes keep their own character after the backslash.
void escapeString(char* buffer, int limit)
{
    if (!buffer || limit < 1) return;
    auto escaped = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '\\'; };
    // Take characters from the start while they fit with their escapes.
    int taken = 0;
    int outLength = 0;
    while (buffer[taken]) {
        const int need = escaped(buffer[taken]) ? 2 : 1;
        if (outLength + need > limit - 1) break;
        outLength += need;
        ++taken;
    }
    // Expand from the end backwards so the source is read before it is overwritten.
    int w = outLength;
    buffer[w] = 0;
    for (int r = taken - 1; r >= 0; --r) {
        const char c = buffer[r];
        if (escaped(c)) {
            buffer[--w] = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
            buffer[--w] = '\\';
        } else {
            buffer[--w] = c;
        }
    }
}

// Undoes escapeString in place. Every escape reads two characters and writes at most two, so the
// write position never passes the read position. Each \n or \r becomes CR LF, and a backslash at
// the very end is kept.
void unescapeString(char* buffer)
{
    if (!buffer) return;
    int r = 0;
    int w = 0;
    char previous = 0; // 'r' or 'n' right after such an escape, else 0
    while (buffer[r]) {
        const char c = buffer[r];
        if (c != '\\' || !buffer[r + 1]) {
            buffer[w++] = c;
            ++r;
            previous = 0;
            continue;
        }
        const char e = buffer[r + 1];
        r += 2;
        switch (e) {
        case '"':
        case '\'':
        case '\\':
            buffer[w++] = e;
            previous = 0;
            break;
        case 't':
            buffer[w++] = '\t';
            previous = 0;
            break;
        case 'n':
        case 'r':
            // A \r\n or \n\r pair yields one CR LF, not two.
            if ((e == 'n' && previous == 'r') || (e == 'r' && previous == 'n')) {
                previous = 0; // the pair makes one line break
            } else {
                buffer[w++] = '\r';
                buffer[w++] = '\n';
                previous = e;
            }
            break;
        default:
            buffer[w++] = '\\';
            previous = 0;
            break;
        }
    }
    buffer[w] = 0;
}

// Returns the part after the last / or \. A trailing separator is skipped, so "dir/sub/" gives
// "sub/". A null path stays null.
const char* getFileName(const char* path)
{
    if (!path) return path;
    const char* result = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p) && p[1]) result = p + 1;
    return result;
}

// Replaces every character found in set and returns how many changed; the terminator is never
// matched.
int replaceChars(char* buffer, const char* set, char replacement)
{
    if (!buffer || !set) return 0;
    int count = 0;
    for (char* p = buffer; *p; ++p) {
        if (std::strchr(set, *p)) {
            *p = replacement;
            ++count;
        }
    }
    return count;
}

void toUpper(char* buffer)
{
    if (!buffer) return;
    for (char* p = buffer; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// Fits text into limit characters in target, which needs limit + 1 bytes, and returns the
// resulting length. Up to 7 it just cuts. Longer limits keep both ends around "...": with limit 10
// and 20 characters, head 5 and tail 2 give "abcde...st".
int shortenString(char* target, const char* text, int limit)
{
    if (!target || limit < 1) return 0;
    if (!text) text = "";
    const int length = static_cast<int>(std::strlen(text));
    if (length <= limit) {
        std::memmove(target, text, static_cast<size_t>(length) + 1);
        return length;
    }
    if (limit <= 7) {
        std::memmove(target, text, static_cast<size_t>(limit));
    } else {
        const int head = limit / 2;
        const int tail = limit - head - 3;
        std::string tmp(text, static_cast<size_t>(head));
        tmp += "...";
        tmp.append(text + length - tail, static_cast<size_t>(tail));
        std::memcpy(target, tmp.data(), static_cast<size_t>(limit));
    }
    target[limit] = 0;
    return limit;
}

// Cuts the first extension from the comma-separated list that ends name after a dot. Matching is
// case-sensitive and compares at most 30 characters of an entry: "song.wav" with "mp3,wav" becomes
// "song".
void removeExtension(char* name, const char* list)
{
    if (!name || !list) return;
    const size_t nameLength = std::strlen(name);
    const char* entry = list;
    while (true) {
        const char* end = std::strchr(entry, ',');
        size_t entryLength = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
        if (entryLength > 30) entryLength = 30;
        if (nameLength >= entryLength + 1) {
            char* dot = name + nameLength - entryLength - 1;
            if (*dot == '.' && std::memcmp(dot + 1, entry, entryLength) == 0) {
                *dot = 0;
                return;
            }
        }
        if (!end) return;
        entry = end + 1;
    }
}

uint32_t getTickCount() { return QV_Os::getTickCount(); }

// Starts reading t from its beginning. The text is not copied, so it must outlive the reader.
void LineReader::init(const char* t)
{
    text = t;
    pos = 0;
    lines = 0;
}

// Copies the next line without its break into target, which needs maxLength + 1 bytes; longer
// lines are cut and their rest is skipped. Returns 0 at the end of text, otherwise the copied
// length + 1, so an empty line gives 1.
int LineReader::readLine(char* target, int maxLength)
{
    if (!target) return 0;
    if (!text || !text[pos]) {
        target[0] = 0;
        return 0;
    }
    if (maxLength < 0) maxLength = 0;
    int n = 0;
    while (text[pos] && text[pos] != '\n' && text[pos] != '\r') {
        if (n < maxLength) target[n++] = text[pos];
        ++pos;
    }
    ++lines;
    if (text[pos]) ++pos;
    target[n] = 0;
    return n + 1;
}

// Classifies value as 2 for NaN, 1 for infinity, 3 for magnitude above 10000, else 0; denormals
// are only reported. A null checkName silences the NaN, infinity and size messages.
int test_Float(float value, const char* checkName)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t exponent = (bits >> 23) & 0xffu;
    const uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xffu) {
        if (mantissa) {
            if (checkName) debugPrint("test_Float NaN at check %s", checkName);
            return 2;
        }
        if (checkName) debugPrint("test_Float infinity at check %s", checkName);
        return 1;
    }
    if (exponent == 0 && mantissa) debugPrint("test_Float denormal at check %s", checkName);
    if (std::fabs(value) > 10000.0f) {
        if (checkName) {
            char text[128];
            Snprintf(text, sizeof text, "%f - %s", static_cast<double>(value), checkName);
            debugPrint("test_Float BIGZAHL at %s", text);
        }
        return 3;
    }
    return 0;
}

// Approximates log2 from the exponent plus a quadratic in the mantissa m in [1, 2). The polynomial
// is 1 at m = 1 and 2 at m = 2, so 1.0 gives 127 - 128 + 1 = 0 and the curve joins between
// octaves. Zero, negatives and NaN return 0.
float fastLog2(float value)
{
    if (!(value > 0.0f)) return 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const int exponent = static_cast<int>((bits >> 23) & 0xffu);
    // The mantissa bits with exponent 127 give m in [1, 2).
    const float m = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u);
    const double third = static_cast<double>(1.0f / 3.0f);
    const double twoThirds = static_cast<double>(2.0f / 3.0f);
    const double md = static_cast<double>(m);
    // The polynomial rounds to exactly 1 at m = 1, so powers of two come out exact.
    const float polynomial = static_cast<float>((2.0 - md * third) * md - twoThirds);
    return static_cast<float>(exponent - 128) + polynomial;
}

} // namespace QV_STD
