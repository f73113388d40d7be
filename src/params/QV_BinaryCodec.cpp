/*
 * Encodes a byte block as the checksummed letter text described in the header and reads it back.
 * encode and encodedLength share one pass, encodeInto, over an Output that either writes or only
 * counts, so the predicted length is exactly what encode writes. decode makes two passes over the
 * same Input. The first pass finds the start mark and checks the sum up to the "=" mark. The
 * second rewinds to the start, reads the header tables and expands the data symbols, bounded by
 * maxBytes.
 */
#include "params/QV_BinaryCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "core/QV_STD.h"

namespace QV_BinaryCodec {
namespace {

// ----- encoder ---------------------------------------------------------------

// Output of the encoder: writes (or only counts) characters, inserts the
// line breaks and adds up the checksum until the "=" is written.
struct Output
{
    char* dest = nullptr; // null: count only
    int32_t written = 0;  // line breaks included
    int32_t significant = 0;
    uint32_t sum = 0;
    bool summing = true;

    // Every character passed here is significant. The newline added after each 64th one counts in
    // written but not in significant or in the sum, so the decoder, which skips it, sums the same
    // characters.
    void put(char c)
    {
        if (dest) dest[written] = c;
        ++written;
        if (summing) sum += static_cast<uint8_t>(c);
        if (++significant % k_lineLength == 0) {
            if (dest) dest[written] = '\n';
            ++written;
        }
    }
    void letters(uint8_t byte)
    {
        // High nibble first, each as a letter from 'a' to 'p': byte 0x3C gives "dm".
        put(static_cast<char>('a' + (byte >> 4)));
        put(static_cast<char>('a' + (byte & 15)));
    }
    void number(int64_t value)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative) put('-');
        while (n > 0) put(digits[--n]);
    }
};

struct RefLong
{
    uint8_t bytes[4];
    int32_t count;
};

void encodeInto(Output& out, const uint8_t* data, int32_t n)
{
    if (n < 0) n = 0;

    // 1. Reference longs: the ten whole words (not all four bytes equal)
    //    that occur most often; earlier words win ties.
    std::array<RefLong, k_referenceLongs> longs{};
    const int32_t words = n / 4;
    if (words > 0) {
        std::unordered_map<uint32_t, int32_t> occurrences;
        occurrences.reserve(static_cast<size_t>(words));
        for (int32_t w = 0; w < words; ++w) {
            uint32_t v;
            std::memcpy(&v, data + 4 * w, 4);
            ++occurrences[v];
        }
        for (int32_t w = 0; w < words; ++w) {
            const uint8_t* b = data + 4 * w;
            // Words of four equal bytes are left to the run coding, which stores them as one byte
            // and a count.
            if (b[0] == b[1] && b[1] == b[2] && b[2] == b[3]) continue;
            uint32_t v;
            std::memcpy(&v, b, 4);
            auto it = occurrences.find(v);
            if (it == occurrences.end() || it->second <= 0) continue; // a repeat of an earlier word
            const int32_t k = it->second;
            // Zeroing the count here sends the word's later copies to the skip above; they still
            // count through k.
            it->second = 0;
            if (k <= longs[k_referenceLongs - 1].count) continue;
            // p is the first slot holding a smaller count; the slots from there move down one and
            // the last falls off. Unfilled slots keep count 0 and four zero bytes, and are still
            // written to the header.
            int32_t p = 0;
            while (p < k_referenceLongs && longs[p].count >= k) ++p;
            for (int32_t q = k_referenceLongs - 1; q > p; --q) longs[q] = longs[q - 1];
            std::memcpy(longs[p].bytes, b, 4);
            longs[p].count = k;
        }
    }

    // 2. How often each byte value starts a run.
    std::array<int32_t, 256> counts{};
    // A run of equal bytes counts once: bytes 07 07 09 add one to 07 and one to 09.
    for (int32_t i = 0; i < n; ++i)
        if (i == 0 || data[i - 1] != data[i]) ++counts[data[i]];

    // 3. Header: the longs; what they cover no longer counts for the bytes.
    out.put('?');
    for (const RefLong& l : longs) {
        for (int32_t j = 0; j < 4; ++j) {
            out.letters(l.bytes[j]);
            // A long's occurrences are taken off each of its bytes that starts a run inside the
            // word, mirroring step 2; the subtraction runs in unsigned arithmetic.
            if (j == 0 || l.bytes[j] != l.bytes[j - 1])
                counts[l.bytes[j]] =
                    static_cast<int32_t>(static_cast<uint32_t>(counts[l.bytes[j]]) - static_cast<uint32_t>(l.count));
        }
        out.put(':');
    }

    // 4. Reference bytes: the 26 values with the largest counts (compared
    //    unsigned), equal counts in ascending byte order.
    std::array<uint8_t, 256> order;
    for (int32_t v = 0; v < 256; ++v) order[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    // stable_sort keeps the ascending starting order among equal counts, so with no data the
    // reference bytes are 0 to 25.
    std::stable_sort(order.begin(), order.end(), [&counts](uint8_t a, uint8_t b) {
        return static_cast<uint32_t>(counts[a]) > static_cast<uint32_t>(counts[b]);
    });
    std::array<int16_t, 256> symbolOf;
    symbolOf.fill(-1);
    for (int32_t s = 0; s < k_referenceBytes; ++s) {
        symbolOf[order[static_cast<size_t>(s)]] = static_cast<int16_t>(s);
        if (s) out.put(':');
        out.letters(order[static_cast<size_t>(s)]);
    }
    out.put('!');

    // 5. Data.
    const bool wholeWords = (n % 4) == 0;
    int32_t m = 0;
    int32_t previous = -1;
    int64_t pending = 0;
    while (m < n) {
        // Long matching is tried at every position, aligned or not, but only when the whole block
        // is a multiple of four bytes.
        if (wholeWords && n - m >= 4) {
            int32_t g = 0;
            while (g < k_referenceLongs && std::memcmp(data + m, longs[g].bytes, 4) != 0) ++g;
            if (g < k_referenceLongs) {
                if (pending > 0) out.number(pending);
                pending = 0;
                out.put(static_cast<char>('q' + g));
                previous = -1;
                // The copies must fit in the bytes left: with 12 bytes left, most is 2, so three
                // equal words give one symbol and the count 2.
                const int32_t most = (n - m) / 4 - 1;
                int32_t copies = 0;
                while (copies < most && std::memcmp(data + m + 4 * (copies + 1), longs[g].bytes, 4) == 0) ++copies;
                if (copies > 0) out.number(copies);
                m += 4 * (1 + copies);
                continue;
            }
        }
        const uint8_t b = data[m];
        // A repeat of the previous byte adds to the count written after its symbol: bytes 07 07
        // 07, where 07 is not a reference byte, give "ah2".
        if (b == previous) {
            ++pending;
        } else {
            if (pending > 0) out.number(pending);
            pending = 0;
            previous = b;
            if (symbolOf[b] >= 0)
                out.put(static_cast<char>('A' + symbolOf[b]));
            else
                out.letters(b);
        }
        ++m;
    }
    if (pending > 0) out.number(pending);

    // 6. Checksum over everything before the "=".
    const uint32_t sum = out.sum;
    // Summing stops before "=" is put, so the sum covers "?" through the last data character. Its
    // int32 form is written, the same form that decode compares.
    out.summing = false;
    out.put('=');
    out.number(static_cast<int32_t>(sum));
}

// ----- decoder ---------------------------------------------------------------

struct Input
{
    const uint8_t* text;
    int32_t length;
    int32_t pos = 0;

    // The next character of code 33 or more, or -1 at the end of the text.
    int32_t next()
    {
        // A zero byte shortens length to its own position, so every later call ends at the same
        // place.
        while (pos < length) {
            const uint8_t c = text[pos];
            if (c == 0) {
                length = pos;
                return -1;
            }
            ++pos;
            if (c > 32) return c;
        }
        return -1;
    }
};

bool isNibbleLetter(int32_t c) { return c >= 'a' && c <= 'p'; }

} // namespace

int32_t encodedLength(const void* data, int32_t length)
{
    Output out;
    encodeInto(out, static_cast<const uint8_t*>(data), data ? length : 0);
    return out.written;
}

int32_t encode(char* destination, const void* data, int32_t length)
{
    Output out;
    out.dest = destination;
    encodeInto(out, static_cast<const uint8_t*>(data), data ? length : 0);
    return out.written;
}

bool decode(void* destination, const char* text, int32_t textLength, int32_t maxBytes, int32_t* bytesOut)
{
    if (bytesOut) *bytesOut = 0;
    if (!text) return false;
    Input in{reinterpret_cast<const uint8_t*>(text),
             textLength < 0 ? static_cast<int32_t>(std::strlen(text)) : textLength};

    // 1. The start mark.
    int32_t c;
    while ((c = in.next()) >= 0 && c != '?') {}
    if (c < 0) {
        QV_STD::debugPrint("binary section: no start mark\n");
        return false;
    }
    const int32_t start = in.pos;

    // 2. The checksum: every significant character from "?" up to "=".
    uint32_t sum = '?';
    while ((c = in.next()) >= 0 && c != '=') sum += static_cast<uint32_t>(c);
    if (c < 0) {
        QV_STD::debugPrint("binary section: no checksum\n");
        return false;
    }
    // endPos is just past "="; the data loop below stops once reading reaches it.
    const int32_t endPos = in.pos;
    char expected[16];
    // The expected digits are compared one by one with the characters after "="; any characters
    // after those digits are not read.
    const int digits = QV_STD::writeDecimal(expected, static_cast<int32_t>(sum));
    for (int i = 0; i < digits; ++i) {
        c = in.next();
        if (c < 0) {
            QV_STD::debugPrint("binary section: checksum cut short\n");
            return false;
        }
        if (c != static_cast<uint8_t>(expected[i])) {
            QV_STD::debugPrint("Checksum mismatch: %d\n", static_cast<int32_t>(sum));
            return false;
        }
    }

    // 3. Header.
    in.pos = start;
    // The second pass has rewound to just after "?". The tables start zeroed, so a header with
    // fewer groups leaves the rest as zeros.
    uint8_t longs[k_referenceLongs][4] = {};
    uint8_t refBytes[k_referenceBytes] = {};
    int32_t numLongs = 0, numBytes = 0;
    uint8_t group[8] = {};
    int32_t groupLength = 0;
    for (;;) {
        c = in.next();
        if (c < 0) {
            QV_STD::debugPrint("reached EOF too early!\n");
            return false;
        }
        // Any character from 'a' up adds one nibble to the current group; at most 16 fit the
        // eight-byte group.
        if (c >= 'a') {
            if (groupLength >= 16) {
                QV_STD::debugPrint("binary section: header group too long\n");
                return false;
            }
            const uint8_t nibble = static_cast<uint8_t>(c - 'a');
            uint8_t& b = group[groupLength / 2];
            b = (groupLength % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : static_cast<uint8_t>(b | nibble);
            ++groupLength;
            continue;
        }
        // A separator closes the group: eight nibbles make a reference long and two make a
        // reference byte. Any other length, including none, adds nothing.
        if (groupLength == 8) {
            if (numLongs >= k_referenceLongs) {
                QV_STD::debugPrint("more than 10 reference longs!\n");
                return false;
            }
            std::memcpy(longs[numLongs++], group, 4);
        } else if (groupLength == 2) {
            if (numBytes >= k_referenceBytes) {
                QV_STD::debugPrint("more than 26 reference bytes!\n");
                return false;
            }
            refBytes[numBytes++] = group[0];
        }
        groupLength = 0;
        if (c == '!') break;
    }

    // 4. Data.
    auto* out = static_cast<uint8_t*>(destination);
    int64_t produced = 0;
    // A maxBytes of zero or less allows no output, though an empty data part still succeeds.
    const int64_t limit = maxBytes > 0 ? maxBytes : 0;
    bool haveNext = false;
    while (in.pos < endPos) {
        // haveNext holds the character that the count scan read past, so it is handled as the next
        // symbol.
        if (!haveNext) c = in.next();
        haveNext = false;
        if (c < 0) break;
        if (produced >= limit) {
            QV_STD::debugPrint("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n", static_cast<int32_t>(produced),
                               maxBytes, in.pos, endPos);
            return false;
        }
        if (c == '=') {
            QV_STD::debugPrint("EEEK! - We've read '?' at %d of %d/n", in.pos, endPos);
            break;
        }
        // Digits and marks up to '@' at this point are a count with no symbol before it.
        if (c <= 64) {
            QV_STD::debugPrint("BUG! - Number identifier omitted by previous action/n");
            return false;
        }
        uint8_t symbol[4];
        int32_t size;
        if (c >= 'A' && c <= 'Z') {
            symbol[0] = refBytes[c - 'A'];
            size = 1;
        } else if (c >= 'q' && c <= 'z') {
            std::memcpy(symbol, longs[c - 'q'], 4);
            size = 4;
        } else if (isNibbleLetter(c)) {
            const int32_t low = in.next();
            if (!isNibbleLetter(low)) {
                QV_STD::debugPrint("HEX parse awaited a-p, got %c\n", low < 0 ? ' ' : low);
                return false;
            }
            symbol[0] = static_cast<uint8_t>(((c - 'a') << 4) | (low - 'a'));
            size = 1;
        } else {
            // These are the characters from '[' to '`' and those above 'z'.
            continue; // not a symbol: skipped
        }

        // The repeat count comes from outside: at most 16 digits, kept in 64
        // bits, so it cannot wrap before it is compared with the maximum.
        int64_t repeat = 0;
        int32_t countDigits = 0;
        for (;;) {
            const int32_t d = in.next();
            if (d >= '0' && d <= '9' && countDigits < 16) {
                repeat = repeat * 10 + (d - '0');
                ++countDigits;
                continue;
            }
            if (d >= 0) {
                // The character after the digits is kept for the next turn. When it is the "=",
                // reading it has already moved pos to endPos, which ends the loop.
                c = d;
                haveNext = true;
            }
            break;
        }
        // A symbol counts once plus its repeats: "C2" gives three copies of reference byte 2, and
        // "r1" gives eight bytes from long 1.
        const int64_t bytes = (1 + repeat) * size;
        if (produced + bytes > limit) {
            QV_STD::debugPrint("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n", static_cast<int32_t>(produced),
                               maxBytes, in.pos, endPos);
            return false;
        }
        if (out) {
            if (size == 1) {
                std::memset(out + produced, symbol[0], static_cast<size_t>(bytes));
            } else {
                for (int64_t k = 0; k < bytes; k += 4) std::memcpy(out + produced + k, symbol, 4);
            }
        }
        produced += bytes;
    }
    if (bytesOut) *bytesOut = static_cast<int32_t>(produced);
    return true;
}

} // namespace QV_BinaryCodec
