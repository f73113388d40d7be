// The binary section's text encoding: fixed vectors that pin the format byte
// for byte, the decoder's refusals of damaged or hostile texts, and a
// round trip over many sizes and byte distributions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "params/QV_BinaryCodec.h"
#include "params/test_state_support.h"

using statetest::LogCapture;
using statetest::withChecksum;

namespace {

std::string encodeToString(const std::vector<uint8_t>& data)
{
    const int32_t n = QV_BinaryCodec::encodedLength(data.data(), static_cast<int32_t>(data.size()));
    std::string out(static_cast<size_t>(n) + 8, '#');
    const int32_t written = QV_BinaryCodec::encode(out.data(), data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(written, n);
    EXPECT_EQ(out.substr(static_cast<size_t>(n)), std::string(8, '#')) << "encode wrote past its length";
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string withoutBreaks(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
}

// Inserts a line break after every 64th character.
std::string broken(const std::string& flat)
{
    std::string out;
    for (size_t i = 0; i < flat.size(); ++i) {
        out += flat[i];
        if ((i + 1) % 64 == 0) out += '\n';
    }
    return out;
}

// The header of data in which no word repeats: ten empty longs and the
// reference bytes 0 .. 25 in order.
std::string plainHeader()
{
    std::string h = "?";
    for (int i = 0; i < 10; ++i) h += "aaaaaaaa:";
    for (int b = 0; b < 26; ++b) {
        if (b) h += ':';
        h += static_cast<char>('a' + (b >> 4));
        h += static_cast<char>('a' + (b & 15));
    }
    return h + "!";
}

struct Decoded
{
    bool ok;
    int32_t bytes;
    std::vector<uint8_t> data;
};

Decoded decode(const std::string& text, int32_t maxBytes)
{
    Decoded d;
    d.data.assign(static_cast<size_t>(std::max(maxBytes, 0)) + 16, 0xEE);
    d.ok = QV_BinaryCodec::decode(d.data.data(), text.c_str(), static_cast<int32_t>(text.size()), maxBytes, &d.bytes);
    return d;
}

} // namespace

TEST(BinaryCodec, EmptyDataGivesTheBareHeaderAndItsChecksum)
{
    const std::string expected = broken(plainHeader() + "=15105");
    ASSERT_EQ(plainHeader().size(), 169u);
    const std::string text = encodeToString({});
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text[64], '\n');
    EXPECT_EQ(text[129], '\n');

    LogCapture log;
    Decoded d = decode(text, 10);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, 0);
    EXPECT_TRUE(log.has("EEEK! - We've read '?' at"));

    // With no room at all even the empty data part is refused.
    EXPECT_FALSE(decode(text, 0).ok);
    EXPECT_TRUE(log.has("BUG! - bytesExpanded > maxBytes 0 : 0"));
}

TEST(BinaryCodec, ZeroWordsCollapseIntoOneLongWithACount)
{
    const std::vector<uint8_t> zeros(4096, 0);
    const std::string text = encodeToString(zeros);
    EXPECT_EQ(text, broken(plainHeader() + "q1023=15416"));

    Decoded d = decode(text, 4096);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, 4096);
    EXPECT_TRUE(std::all_of(d.data.begin(), d.data.begin() + 4096, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(d.data[4096], 0xEE) << "decoder wrote past the data";
}

TEST(BinaryCodec, SymbolsForBytesRunsAndWords)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        std::string dataPart; // between "!" and "="
    };
    // 26 values that start two runs each push 5 out of the reference bytes
    // (runs of four aligned equal bytes, so no word qualifies as a long).
    std::vector<uint8_t> crowded;
    std::string crowdedPart;
    for (int rep = 0; rep < 2; ++rep) {
        for (uint8_t v = 100; v < 126; ++v) {
            crowded.insert(crowded.end(), 4, v);
            crowdedPart += static_cast<char>('A' + (v - 100));
            crowdedPart += '3';
        }
    }
    crowded.insert(crowded.end(), 5, 5);
    crowdedPart += "af4";

    const std::vector<Case> cases = {
        // Odd length: no word is matched in the data, runs are a symbol and a
        // count. The one whole word still becomes long 0 and takes its first
        // run of each byte from the byte counts, so only 1 keeps a count.
        {"seven bytes", {1, 2, 2, 9, 9, 9, 1}, "AC1J2A"},
        {"byte not in the reference set", crowded, crowdedPart},
        // A word that repeats becomes long 0 ("q"); its copies right behind it
        // are the count. The all-equal word 7777 is never a long.
        {"repeated word", {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 7, 7, 7, 7, 1, 2, 3, 4}, "q2A3q"},
    };
    for (const Case& c : cases) {
        const std::string flat = withoutBreaks(encodeToString(c.data));
        const size_t bang = flat.find('!'), eq = flat.find('=');
        ASSERT_NE(bang, std::string::npos) << c.what;
        if (c.what == std::string("seven bytes")) {
            EXPECT_EQ(flat.substr(1, 9), "abacacaj:") << c.what;
            EXPECT_EQ(flat.substr(91, 11), "ab:aa:ac:ad") << c.what;
        }
        EXPECT_EQ(flat.substr(bang + 1, eq - bang - 1), c.dataPart) << c.what;
        Decoded d = decode(encodeToString(c.data), static_cast<int32_t>(c.data.size()));
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(d.data.begin(), d.data.begin() + d.bytes), c.data) << c.what;
    }
}

TEST(BinaryCodec, IgnoresWhiteSpaceAnywhereIncludingInsideCounts)
{
    // "q10" line break "23": the count is still 1023.
    const std::string flat = withoutBreaks(encodeToString(std::vector<uint8_t>(4096, 0)));
    std::string split = flat;
    split.insert(split.find("q1023") + 3, "\n");
    split.insert(10, " \t\r\n");
    Decoded d = decode(split, 4096);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, 4096);
}

TEST(BinaryCodec, RefusesDamagedAndHostileTexts)
{
    const std::string h = plainHeader();
    std::string elevenLongs = "?";
    for (int i = 0; i < 11; ++i) elevenLongs += "abababab:";
    elevenLongs += "!";
    std::string manyBytes = "?";
    for (int i = 0; i < 27; ++i) manyBytes += "ab:";
    manyBytes += "!";

    struct Case
    {
        const char* what;
        std::string text;
        int32_t maxBytes;
        const char* log; // expected log piece, or ""
    };
    const std::vector<Case> cases = {
        {"no start mark", "abc=1", 100, ""},
        {"no checksum", h + "AB", 100, ""},
        {"wrong checksum", h + "AB=12", 100, "Checksum mismatch: "},
        {"checksum cut short", withChecksum(h + "AB").substr(0, h.size() + 4), 100, ""},
        {"raw byte with a bad second letter", withChecksum(h + "ax"), 100, "HEX parse awaited a-p, got x\n"},
        {"count without symbol", withChecksum(h + "5A"), 100, "BUG! - Number identifier omitted by previous action/n"},
        {"more than ten longs", withChecksum(elevenLongs + "A"), 100, "more than 10 reference longs!\n"},
        {"more than 26 bytes", withChecksum(manyBytes + "A"), 100, "more than 26 reference bytes!\n"},
        {"header without end", withChecksum("?aaaa:aa"), 100, "reached EOF too early!\n"},
        {"run beyond the maximum", withChecksum(h + "A100"), 100, "BUG! - bytesExpanded > maxBytes 0 : 100"},
        // Counts from outside must not wrap: 16 digits times a long.
        {"huge count", withChecksum(h + "q9999999999999999"), 1000000, "BUG! - bytesExpanded > maxBytes"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Decoded d = decode(c.text, c.maxBytes);
        EXPECT_FALSE(d.ok) << c.what;
        if (*c.log) {
            EXPECT_TRUE(log.has(c.log)) << c.what << "\nlog: " << log.text();
        }
        for (size_t i = static_cast<size_t>(c.maxBytes); i < d.data.size(); ++i)
            ASSERT_EQ(d.data[i], 0xEE) << c.what << ": wrote past the maximum";
    }
}

TEST(BinaryCodec, AnyChangedDataCharacterFailsTheChecksum)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>((i * 7) % 40));
    const std::string text = encodeToString(data);
    const size_t from = text.find('!') + 1;
    const size_t to = text.find('=');
    int changed = 0;
    for (size_t i = from; i < to; ++i) {
        if (text[i] == '\n') continue;
        std::string bad = text;
        bad[i] = bad[i] == 'A' ? 'B' : 'A';
        LogCapture log;
        EXPECT_FALSE(decode(bad, 1000).ok) << "position " << i;
        EXPECT_TRUE(log.has("Checksum mismatch: ")) << "position " << i;
        ++changed;
    }
    EXPECT_GT(changed, 50);
}

TEST(BinaryCodec, RoundTripsSkewedDataOfEverySizeUpTo5000)
{
    std::mt19937 rng(20240611);
    std::vector<int32_t> sizes = {0, 1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 4095, 4096, 4097, 5000};
    for (int i = 0; i < 150; ++i) sizes.push_back(static_cast<int32_t>(rng() % 5001));

    for (int32_t n : sizes) {
        for (int kind = 0; kind < 5; ++kind) {
            std::vector<uint8_t> data(static_cast<size_t>(n));
            std::vector<uint32_t> words = {0x3F800000u, 0x12345678u, 0xDEADBEEFu, 0x00000001u};
            for (int32_t i = 0; i < n; ++i) {
                uint8_t v = 0;
                switch (kind) {
                case 0: v = static_cast<uint8_t>(rng()); break;                        // uniform
                case 1: v = (rng() % 10) ? 0 : static_cast<uint8_t>(rng()); break;     // mostly zero
                case 2: v = static_cast<uint8_t>(rng() % 3 + 40); break;               // three values
                case 3: v = static_cast<uint8_t>((i / (1 + rng() % 50)) % 256); break; // runs
                default: {                                                             // repeated words
                    uint32_t w = words[(i / 4 + (rng() % 7 == 0)) % words.size()];
                    v = static_cast<uint8_t>(w >> (8 * (i % 4)));
                }
                }
                data[static_cast<size_t>(i)] = v;
            }
            const std::string text = encodeToString(data);
            // Lines of 64 characters; a little over two characters a byte at most.
            size_t lineStart = 0;
            for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) {
                ASSERT_EQ(p - lineStart, 64u) << "n=" << n << " kind=" << kind;
                lineStart = p + 1;
            }
            ASSERT_LE(withoutBreaks(text).size(), 2u * static_cast<size_t>(n) + 181u) << "n=" << n;

            Decoded d = decode(text, std::max(n, 1));
            ASSERT_TRUE(d.ok) << "n=" << n << " kind=" << kind;
            ASSERT_EQ(d.bytes, n);
            ASSERT_TRUE(std::equal(data.begin(), data.end(), d.data.begin())) << "n=" << n << " kind=" << kind;
            if (n > 0) {
                LogCapture quiet;
                ASSERT_FALSE(decode(text, n - 1).ok) << "n=" << n << " kind=" << kind;
            }
        }
    }
}
