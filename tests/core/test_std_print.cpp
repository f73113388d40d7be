// The framework's printf, scanf and number parsers.
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "core/QV_String.h"

namespace {

template <class... A>
std::string print(const char* format, const A&... args)
{
    char buf[256];
    const int n = QV_STD::Sprintf(buf, format, args...);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf))) << format;
    return buf;
}

TEST(StdDecimalWriter, RoundsHalfToOddAndCarries)
{
    struct Case
    {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"%.0f", 2.7, "2"}, // no decimals: the fraction is dropped
        {"%.0f", 0.3, "0"},
        {"%.0f", -0.3, "-0"},
        {"%.2f", 0.999, "1.00"}, // carry through the point into the guard digit
        {"%.1f", 0.25, "0.2"},   // exact half, even last digit stays
        {"%.1f", 0.75, "0.8"},   // exact half, odd last digit goes up
        {"%.1f", 9.96, "10.0"},
        {"%f", 0.125, "0.12"},
        {"%f", -0.0, "0.00"}, // negative zero has no sign
        {"%.3f", -1234.5678, "-1234.568"},
        {"%.10f", 0.5, "0.5000000000"}, // more than one 7-digit chunk
        {"%.9f", 0.123456789, "0.123456789"},
        {"%.f", 1.5, "1.50"}, // no digits: two decimals
        {"%f", 3000000000.0, "3000000000.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(print(c.format, c.value), c.expected) << c.format << " of " << c.value;
}

TEST(StdSprintf, Conversions)
{
    EXPECT_EQ(print("%X", 0), "0");
    EXPECT_EQ(print("%x", 0xffffffffu), "ffffffff");
    EXPECT_EQ(print("%X|%x", 255, 255), "FF|ff");
    EXPECT_EQ(print("%d|%u", -12, -1), "-12|4294967295");
    EXPECT_EQ(print("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(print("<%s>", static_cast<const char*>(nullptr)), "<NULL>");
    EXPECT_EQ(print("%M %m %M", 61, 0, 127), "C#5 C0 G10");
    EXPECT_EQ(print("%5u"), "5u");     // no field widths: the '%' is dropped
    EXPECT_EQ(print("100%"), "100");   // a trailing '%' is dropped
    EXPECT_EQ(print("%f", 2), "2.00"); // an integer where a double belongs is converted
}

TEST(StdSprintf, CollectorAndPrinterAgree)
{
    // A doubled '%' before a letter takes no argument, so later ones do not shift.
    EXPECT_EQ(print("%%d=%d %s", 7, "x"), "%d=7 x");
    // A bad precision takes no argument; its letter is printed.
    qv_test::LogCapture log;
    EXPECT_EQ(print("%.-2f|%d", 5), "f|5");
    EXPECT_EQ(print("%.2g|%d", 6), "g|6");
    EXPECT_TRUE(log.has("format mismatch error\n")) << log.text();
}

TEST(StdSprintf, MissingArgumentsThrow)
{
    char buf[64];
    struct Case
    {
        const char* format;
        const char* thrown;
    } cases[] = {
        {"%d %d", "Error in getNextInt"},
        {"%d %f", "Error in getNextDouble"},
        {"%d %s", "Error in getNextPtr"},
    };
    for (const Case& c : cases) {
        try {
            QV_STD::Sprintf(buf, c.format, 1);
            ADD_FAILURE() << c.format << " did not throw";
        } catch (const char* text) {
            EXPECT_STREQ(text, c.thrown);
        }
    }
}

TEST(StdSprintf, NullTargetOrFormatAndBounds)
{
    char buf[8];
    EXPECT_EQ(QV_STD::Sprintf(nullptr, "x"), 0);
    EXPECT_EQ(QV_STD::Sprintf(buf, nullptr), 0);
    // A char array bounds the output: truncated, terminated, length returned.
    EXPECT_EQ(QV_STD::Sprintf(buf, "%s!", "abcdefghij"), 7);
    EXPECT_STREQ(buf, "abcdefg");
    char small[4];
    EXPECT_EQ(QV_STD::Snprintf(small, sizeof small, "%d", 123456), 3);
    EXPECT_STREQ(small, "123");
}

TEST(StdSprintf, WideStringConversion)
{
    QV_String text("gr\xC3\xBC\xC3\x9F"); // UTF-8 for a word with two non-ASCII letters
    QV_String empty;
    EXPECT_EQ(print("[%S]", &text), "[gr\xC3\xBC\xC3\x9F]");
    EXPECT_EQ(print("[%S]", text), "[gr\xC3\xBC\xC3\x9F]"); // by reference too
    EXPECT_EQ(print("[%S]", &empty), "[]");
    EXPECT_EQ(print("[%S]", static_cast<const QV_String*>(nullptr)), "[]");
    std::u16string longText(10001, u'a');
    QV_String tooLong(longText.c_str());
    EXPECT_EQ(print("[%S]", &tooLong), "[]");
    char small[4];
    EXPECT_EQ(QV_STD::Sprintf(small, "%S", &text), 2); // bounded, never splits a character
    EXPECT_STREQ(small, "gr");
}

TEST(StdSScanf, CountsAndLiteralSkipping)
{
    int32_t a = 0;
    float f = 0;
    // The five literal characters skip five input characters without comparing.
    EXPECT_EQ(QV_STD::SScanf("note 5=-100", "note %d=%f", &a, &f), 2);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(f, -100.0f);
    int32_t b = 99;
    EXPECT_EQ(QV_STD::SScanf("12", "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 99);
    uint32_t h = 0;
    char c = 0;
    EXPECT_EQ(QV_STD::SScanf("  fF3 z", "%x %c", &h, &c), 2);
    EXPECT_EQ(h, 0xff3u);
    EXPECT_EQ(c, 'z');
    // A conversion that finds no digits still counts and leaves the target.
    a = 42;
    EXPECT_EQ(QV_STD::SScanf("x", "%d", &a), 1);
    EXPECT_EQ(a, 42);
}

TEST(StdSScanf, NullTargetsAreSkipped)
{
    int32_t b = 0;
    // The null target leaves the input where it is; the blank then skips the '5'.
    EXPECT_EQ(QV_STD::SScanf("5 6", "%d %d", static_cast<int32_t*>(nullptr), &b), 1);
    EXPECT_EQ(b, 6);
}

TEST(StdSScanf, StringStopsAtDelimiterAndIsBounded)
{
    char name[32];
    char value[32];
    EXPECT_EQ(QV_STD::SScanf("name=value", "%s=%s", name, value), 2);
    EXPECT_STREQ(name, "name");
    EXPECT_STREQ(value, "value");
    // A char-array target is never overrun; the whole field is still consumed.
    char small[4];
    int32_t n = 0;
    EXPECT_EQ(QV_STD::SScanf("abcdef,7", "%s,%d", small, &n), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(n, 7);
}

TEST(StdParsers, ConsumedCountsAndValues)
{
    float f = 1.0f;
    EXPECT_EQ(QV_STD::parseFloat("3,5", &f), 3);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(QV_STD::parseFloat("-0.0", &f), 4);
    EXPECT_TRUE(f == 0.0f && std::signbit(f));
    EXPECT_EQ(QV_STD::parseFloat("0.000000000000000000000000015x", &f), 29); // beyond the power table
    EXPECT_FLOAT_EQ(f, 1.5e-26f);
    f = 7.0f;
    EXPECT_EQ(QV_STD::parseFloat("e5", &f), 0);
    EXPECT_EQ(f, 7.0f); // nothing read, nothing stored
    int32_t i = 5;
    EXPECT_EQ(QV_STD::parseDecimal("-", &i), 1); // a lone '-' stores 0
    EXPECT_EQ(i, 0);
    EXPECT_EQ(QV_STD::parseDecimal("-2147483648", &i), 11);
    EXPECT_EQ(i, INT32_MIN);
    uint32_t u = 0;
    EXPECT_EQ(QV_STD::parseHex("DEADbeefg", &u), 8);
    EXPECT_EQ(u, 0xdeadbeefu);
}

} // namespace
