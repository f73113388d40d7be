// The framework's own printf into a character buffer.
#include "core/QV_STD.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace QV_STD {

namespace {

// Appends to the target while room is left; remembers when text was lost.
struct Output
{
    // Caller's buffer. put never writes at index capacity - 1, so that slot stays free for the
    // terminator.
    char* target;
    size_t capacity; // including the terminator
    // Characters stored so far. It stays below capacity, which is why the final terminator in
    // sprintvn always fits.
    size_t length = 0;
    // Set once any character was dropped. It only triggers a debug message; the return value is
    // still the stored length.
    bool truncated = false;

    // Keeps one slot for the terminator: with capacity 4, at most 3 characters are stored.
    void put(char c)
    {
        if (length + 1 < capacity)
            target[length++] = c;
        else
            truncated = true;
    }
    void put(const char* text, size_t n)
    {
        for (size_t i = 0; i < n; ++i) put(text[i]);
    }
};

} // namespace

// Expands format into target, taking each conversion's value from table in order. Returns the
// number of characters stored without the terminator, even when output was cut. A null target or
// format, or zero capacity, returns 0 and leaves target untouched.
int sprintvn(char* target, size_t capacity, const char* format, ArgTable& table)
{
    if (!target) {
        debugPrint("QV_STD::sprintv target NULL");
        return 0;
    }
    if (!format) {
        debugPrint("QV_STD::sprintv format NULL");
        return 0;
    }
    if (capacity == 0) return 0;
    Output out{target, capacity};
    // Scratch text for one conversion; each write helper returns the number of characters it
    // produced there.
    char number[400];
    const char* p = format;
    while (*p) {
        const char c = *p++;
        if (c != '%') {
            out.put(c);
            continue;
        }
        const char letter = *p;
        if (letter == 0) break; // a '%' at the end is dropped
        ++p;
        // Each conversion pulls exactly one value from table, so the format must follow the
        // argument order. %u, %x and %X read the int as 32-bit unsigned, and a bare %f prints 2
        // decimals.
        switch (letter) {
        case '%': out.put('%'); break;
        case 'd': out.put(number, static_cast<size_t>(writeDecimal(number, getNextInt(table), 0))); break;
        case 'u':
            out.put(number, static_cast<size_t>(writeUnsigned(number, static_cast<uint32_t>(getNextInt(table)), 0)));
            break;
        case 'x':
            out.put(number, static_cast<size_t>(writeHexLower(number, static_cast<uint32_t>(getNextInt(table)))));
            break;
        case 'X': out.put(number, static_cast<size_t>(ItoX(number, static_cast<uint32_t>(getNextInt(table))))); break;
        case 'c': out.put(static_cast<char>(getNextInt(table))); break;
        case 'f': out.put(number, static_cast<size_t>(writeDouble(number, getNextDouble(table), 2))); break;
        // Precision form: "%.3f" gives 3 decimals and "%.f" the default 2. Anything other than
        // digits followed by f is reported, and no argument is taken.
        case '.': {
            const char* q = p;
            bool negative = false;
            if (*q == '-') {
                negative = true;
                ++q;
            }
            int decimals = 0;
            bool digits = false;
            while (*q >= '0' && *q <= '9') {
                // Accumulation stops once the value reaches 1000, so a long digit run cannot
                // overflow the int: "%.12345f" stops at 1234.
                if (decimals < 1000) decimals = decimals * 10 + (*q - '0');
                digits = true;
                ++q;
            }
            if (negative || *q != 'f') {
                debugPrint("format mismatch error");
                p = q; // the letter is copied as an ordinary character
                break;
            }
            if (!digits) decimals = 2;
            p = q + 1;
            out.put(number, static_cast<size_t>(writeDouble(number, getNextDouble(table), decimals)));
            break;
        }
        case 's': {
            const char* text = static_cast<const char*>(getNextPtr(table));
            // A null pointer prints as NULL.
            if (!text) text = "NULL";
            out.put(text, std::strlen(text));
            break;
        }
        case 'S': {
            const QV_String* string = static_cast<const QV_String*>(getNextPtr(table));
            // room is at least 1 because length stays below capacity. stringToAnsi writes straight
            // into the remaining space and returns the full UTF-8 size, or -1 for an invalid or
            // empty string, which adds nothing.
            const size_t room = out.capacity - out.length;
            const int needed = stringToAnsi(string, out.target + out.length, room);
            if (needed > 0) {
                // Advance by what was actually written, which can be shorter than needed.
                out.length += std::strlen(out.target + out.length);
                if (static_cast<size_t>(needed) >= room) out.truncated = true;
            }
            break;
        }
        case 'M':
        case 'm': out.put(number, static_cast<size_t>(writeNoteName(number, getNextInt(table)))); break;
        // An unknown letter is printed without its percent sign: "%q" gives "q".
        default: out.put(letter); break;
        }
    }
    out.target[out.length] = 0;
    if (out.truncated) debugPrint("QV_STD::sprintv output truncated to %d characters", static_cast<int>(out.length));
    return static_cast<int>(out.length);
}

int sprintv(char* target, const char* format, ArgTable& table)
{
    // The caller promises room; the bound only keeps the arithmetic sane.
    return sprintvn(target, static_cast<size_t>(std::numeric_limits<int32_t>::max()), format, table);
}

} // namespace QV_STD
