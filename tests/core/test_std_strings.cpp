// Small string functions, the line reader and the float helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/QV_STD.h"

namespace {

TEST(StdStrings, SearchAndCompare)
{
    EXPECT_EQ(QV_STD::Strlen("abc"), 3);
    EXPECT_EQ(QV_STD::Strcmp("abc", "abc"), 0);
    EXPECT_EQ(QV_STD::Strcmp("abc", "abd"), 1);
    EXPECT_EQ(QV_STD::Strcmp("b", "a"), 1); // no ordering
    EXPECT_EQ(QV_STD::strFind("lo", "hello lo"), 3);
    EXPECT_EQ(QV_STD::strFind("x", "hello"), -1);
    EXPECT_EQ(QV_STD::strFind("", "hello"), -1);
    EXPECT_STREQ(QV_STD::getFileName("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(QV_STD::getFileName("a/b/"), "b/"); // a separator must be followed by something
    EXPECT_STREQ(QV_STD::getFileName("plain"), "plain");
}

TEST(StdStrings, MatchAbbreviation)
{
    struct Case
    {
        const char* text;
        const char* abbreviation;
        int expected;
    } cases[] = {
        {"Volume", "v", 1},                                            // one character: first letters, case-insensitive
        {"Volume", "vlm", 4},                                          // index of the character matching the last one
        {"Volume", "VOE", 5}, {"Volume", "x", 0}, {"Volume", "vz", 0}, // the text ends first
        {"Volume", "vmo", 0},                                          // order matters
        {"", "", 1},          {"a", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QV_STD::matchAbbreviation(c.text, c.abbreviation), c.expected) << c.text << "/" << c.abbreviation;
}

TEST(StdStrings, EscapeKeepsEscapesWholeWithinLimit)
{
    struct Case
    {
        const char* text;
        int limit;
        const char* expected;
    } cases[] = {
        {"a\tb\"c'\\", 100, "a\\tb\\\"c\\'\\\\"},
        {"x\r\ny", 100, "x\\r\\ny"},
        {"ab\ncd", 4, "ab"}, // "\\n" would need the last byte: dropped with the rest
        {"ab\ncd", 5, "ab\\n"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[128] = {};
        std::strcpy(buffer, c.text);
        std::memset(buffer + std::strlen(c.text) + 1, 'Z', 20);
        QV_STD::escapeString(buffer, c.limit);
        EXPECT_STREQ(buffer, c.expected) << "limit " << c.limit;
        EXPECT_LT(static_cast<int>(std::strlen(buffer)), c.limit);
    }
}

TEST(StdStrings, Unescape)
{
    struct Case
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\\r\\n", "\r\n"}, // the pair makes one line break
        {"\\n\\r", "\r\n"},
        {"\\n\\n", "\r\n\r\n"},
        {"\\q", "\\"}, // unknown escape: backslash kept, letter dropped
        {"\\t\\\"\\'\\\\", "\t\"'\\"},
        {"end\\", "end\\"}, // a trailing backslash stays
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.text);
        QV_STD::unescapeString(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
}

TEST(StdStrings, ShortenReplaceUpperRemoveExtension)
{
    struct Case
    {
        const char* text;
        int limit;
        const char* expected;
        int result;
    } cases[] = {
        {"short", 10, "short", 5},
        {"abcdefghij", 7, "abcdefg", 7},
        {"abcdefghijklmnop", 10, "abcde...op", 10},
        {"abcdefghijklmnop", 11, "abcde...nop", 11},
        {"abc", 0, "", 0},
    };
    for (const Case& c : cases) {
        char target[64] = {};
        EXPECT_EQ(QV_STD::shortenString(target, c.text, c.limit), c.result);
        EXPECT_STREQ(target, c.expected);
    }

    char buffer[32] = "a-b_c d";
    EXPECT_EQ(QV_STD::replaceChars(buffer, "-_ ", '.'), 3);
    EXPECT_STREQ(buffer, "a.b.c.d");
    QV_STD::toUpper(buffer);
    EXPECT_STREQ(buffer, "A.B.C.D");

    const char* list = "h2p,aupreset,vstpreset,fxp,fxb";
    char name[32] = "Pad.aupreset";
    QV_STD::removeExtension(name, list);
    EXPECT_STREQ(name, "Pad");
    std::strcpy(name, "Pad.fxp.h2p");
    QV_STD::removeExtension(name, list); // at most one is removed
    EXPECT_STREQ(name, "Pad.fxp");
    std::strcpy(name, "Padh2p");
    QV_STD::removeExtension(name, list); // the dot is part of the match
    EXPECT_STREQ(name, "Padh2p");
}

// A bounded copy cuts before the UTF-8 character the bound falls in, never
// inside it; bytes that are no UTF-8 are cut where the bound is, as before.
TEST(StdStrings, CopyTextNeverCutsInsideACharacter)
{
    struct Case
    {
        const char* text;
        size_t capacity;
        const char* expected;
    } cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"a\xC3\xA9", 4, "a\xC3\xA9"},                // a 2-byte character ending at the bound
        {"ab\xC3\xA9", 4, "ab"},                      // ... straddling it
        {"a\xE2\x82\xAC", 3, "a"},                    // 3 bytes, the bound after the first
        {"a\xE2\x82\xAC", 4, "a"},                    // ... after the second
        {"\xF0\x9F\x8E\xB5x", 4, ""},                 // 4 bytes, the bound after the third
        {"\xF0\x9F\x8E\xB5x", 5, "\xF0\x9F\x8E\xB5"}, // whole
        {"ab\x80\x80\x80\x80", 5, "ab\x80\x80"},      // stray continuation bytes
        {"a\xC3\xA9\x80", 4, "a\xC3\xA9"},            // one too many after a character
        {"", 1, ""},
        {nullptr, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " in " + std::to_string(c.capacity));
        char target[16];
        std::memset(target, '#', sizeof(target));
        QV_STD::copyText(target, c.capacity, c.text);
        EXPECT_STREQ(target, c.expected);
        for (size_t i = std::strlen(c.expected) + 1; i < sizeof(target); ++i)
            EXPECT_EQ(target[i], '#') << "bytes after the terminator keep what they held";
    }
}

TEST(StdLineReader, SplitsLinesAndLimitsLength)
{
    QV_STD::LineReader reader("a\r\nb");
    char line[8];
    EXPECT_EQ(reader.readLine(line, 7), 2);
    EXPECT_STREQ(line, "a");
    EXPECT_EQ(reader.readLine(line, 7), 1); // CR LF gives an extra empty line
    EXPECT_STREQ(line, "");
    EXPECT_EQ(reader.readLine(line, 7), 2);
    EXPECT_STREQ(line, "b");
    EXPECT_EQ(reader.readLine(line, 7), 0);
    EXPECT_EQ(reader.linesRead(), 3);

    reader.init("0123456789\nnext");
    char small[4];
    EXPECT_EQ(reader.readLine(small, 3), 4); // the rest of the long line is skipped
    EXPECT_STREQ(small, "012");
    EXPECT_EQ(reader.readLine(small, 3), 4);
    EXPECT_STREQ(small, "nex");
}

TEST(StdFloat, ClassificationAndFastLog2)
{
    EXPECT_EQ(QV_STD::test_Float(1.0f, nullptr), 0);
    EXPECT_EQ(QV_STD::test_Float(-20000.0f, nullptr), 3);
    EXPECT_EQ(QV_STD::test_Float(std::numeric_limits<float>::infinity(), nullptr), 1);
    EXPECT_EQ(QV_STD::test_Float(std::numeric_limits<float>::quiet_NaN(), nullptr), 2);
    EXPECT_EQ(QV_STD::test_Float(std::numeric_limits<float>::denorm_min(), "t"), 0);

    for (int e = -20; e <= 20; ++e)
        EXPECT_EQ(QV_STD::fastLog2(std::ldexp(1.0f, e)), static_cast<float>(e)) << "2^" << e;
    for (float x : {0.3f, 1.5f, 3.0f, 1000.0f}) EXPECT_NEAR(QV_STD::fastLog2(x), std::log2(x), 0.01f) << x;
    EXPECT_EQ(QV_STD::fastLog2(0.0f), 0.0f);
    EXPECT_EQ(QV_STD::fastLog2(-4.0f), 0.0f);
}

} // namespace
