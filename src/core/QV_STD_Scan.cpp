// The framework's own scanf. Literal format characters skip input characters
// without comparing them; there is no precision conversion.
#include "core/QV_STD.h"

namespace QV_STD {

namespace {
// Skips only spaces and tabs, not line breaks.
const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}
} // namespace

// Fills the table's pointer targets from input and returns how many were stored. A null target
// consumes no input and is not counted. Scanning stops as soon as either string ends.
int SScanfv(const char* input, const char* format, ArgTable& table)
{
    if (!input || !format) return 0;
    const char* const start = input;
    format = skipBlanks(format);
    input = skipBlanks(input);
    int stored = 0;
    while (*format && *input) {
        // A literal format character consumes one input character, whatever it is: "%d,%d" on
        // "1;2" still reads 1 and 2.
        if (*format != '%') {
            ++format;
            ++input;
            continue;
        }
        // Blanks before each conversion are skipped.
        input = skipBlanks(input);
        const char letter = format[1];
        switch (letter) {
        case 'd': {
            auto* target = static_cast<int32_t*>(const_cast<void*>(getNextPtr(table)));
            if (target) {
                // The parse helpers return how many input characters they consumed.
                input += parseDecimal(input, target);
                ++stored;
            }
            break;
        }
        case 'u': {
            auto* target = static_cast<uint32_t*>(const_cast<void*>(getNextPtr(table)));
            if (target) {
                input += parseUnsigned(input, target);
                ++stored;
            }
            break;
        }
        case 'x':
        case 'X': {
            auto* target = static_cast<uint32_t*>(const_cast<void*>(getNextPtr(table)));
            if (target) {
                input += parseHex(input, target);
                ++stored;
            }
            break;
        }
        case 'f': {
            auto* target = static_cast<float*>(const_cast<void*>(getNextPtr(table)));
            if (target) {
                input += parseFloat(input, target);
                ++stored;
            }
            break;
        }
        case 'c': {
            auto* target = static_cast<char*>(const_cast<void*>(getNextPtr(table)));
            if (target) {
                *target = *input; // the input does not advance
                ++stored;
            }
            break;
        }
        case 's': {
            // Read before getNextPtr so that it names this argument's slot in the capacity list.
            const int slot = table.readPosition;
            auto* target = static_cast<char*>(const_cast<void*>(getNextPtr(table)));
            if (target) {
                // A char-array target is bounded by its size; a plain pointer
                // must hold the rest of the input.
                const uint32_t capacity = slot < table.count ? table.capacity[slot] : 0u;
                // The format character right after %s ends the text. It is left in the input for
                // the next literal step to skip, so "%s,%d" on "ab,5" gives "ab" and 5.
                const char delimiter = format[2];
                uint32_t n = 0;
                bool truncated = false;
                while (*input && (delimiter == 0 || *input != delimiter)) {
                    if (capacity == 0 || n + 1 < capacity)
                        target[n++] = *input;
                    else
                        truncated = true;
                    ++input;
                }
                target[n] = 0;
                if (truncated) debugPrint("QV_STD::SScanf %%s text truncated to %d characters", static_cast<int>(n));
                ++stored;
            }
            break;
        }
        case 'S': {
            // The argument is still taken so later conversions stay aligned. The input up to the
            // delimiter is skipped, and nothing is counted.
            debugPrint("percent-S not supported in SScanf!");
            (void)getNextPtr(table);
            const char delimiter = format[2];
            while (*input && (delimiter == 0 || *input != delimiter)) ++input;
            break;
        }
        default:
            if (input > start) --input;
            break;
        }
        // A '%' at the very end of the format advances only one step, onto the terminator, so the
        // loop ends.
        format += letter ? 2 : 1;
        if (!*input) return stored;
    }
    return stored;
}

} // namespace QV_STD
