// The bounded string map and its one-line text form.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editors/QV_StringMap.h"
#include "support/LogCapture.h"

namespace {

using Entries = std::map<std::string, std::string>;

// Copies the map into a std::map through keys() and get(), so a test compares the whole content at
// once and a failure prints every entry.
Entries contentOf(const QV_StringMap& map)
{
    Entries out;
    for (const std::string& key : map.keys()) out[key] = map.get(key);
    return out;
}

struct TextCase
{
    const char* text;    // read with fromText
    Entries entries;     // what the map then holds
    const char* written; // toText afterwards
    const char* logged;  // a piece of the log, or ""
};

class StringMapText : public ::testing::TestWithParam<TextCase>
{};

TEST_P(StringMapText, ReadsAndWritesBack)
{
    const TextCase& c = GetParam();
    qv_test::LogCapture log;
    // The stale entry appears in no expected content, so every case also checks that fromText
    // replaces what the map held instead of adding to it.
    QV_StringMap map(128);
    map.set("stale", "gone");
    map.fromText(c.text);
    EXPECT_EQ(contentOf(map), c.entries);
    EXPECT_EQ(map.toText(), c.written);
    if (*c.logged) {
        EXPECT_TRUE(log.has(c.logged)) << log.text();
    }
}

// Writing sorts the keys and escapes ':' and '>' with a backslash; reading skips a bad piece but
// keeps its neighbours, and a leading ':' stays in the first key, so ":a" is written back as
// "\:a".
INSTANTIATE_TEST_SUITE_P(
    Cases, StringMapText,
    ::testing::Values(
        TextCase{"", {}, "", ""}, TextCase{"a>1:b>2", {{"a", "1"}, {"b", "2"}}, "a>1:b>2", ""},
        TextCase{"b>2:a>1", {{"a", "1"}, {"b", "2"}}, "a>1:b>2", ""}, TextCase{"a>1:", {{"a", "1"}}, "a>1", ""},
        TextCase{"x\\:y>3", {{"x:y", "3"}}, "x\\:y>3", ""},
        TextCase{"a>1:abc:b>2", {{"a", "1"}, {"b", "2"}}, "a>1:b>2", "parser error: can't find '>' in string abc"},
        TextCase{"a>", {}, "", "error: key or value is empty!"}, TextCase{":a>1", {{":a", "1"}}, "\\:a>1", ""},
        TextCase{">1", {}, "", "parser error: can't find '>' in string >1"},
        // The unescaped backslash swallows the separator.
        TextCase{"a>x\\:b>1", {{"a", "x:b>1"}}, "a>x\\:b\\>1", ""},
        // Escapes on both sides of the separator, a trailing escaped '>'.
        TextCase{"a\\>b\\:c>d\\>", {{"a>b:c", "d>"}}, "a\\>b\\:c>d\\>", ""},
        // Keys sort byte-wise, a prefix first.
        TextCase{"ab>1:a>2:B>3", {{"B", "3"}, {"a", "2"}, {"ab", "1"}}, "B>3:a>2:ab>1", ""}));

// The value's trailing backslash is written as it is, so on reading it escapes the ':' after it
// and "b>1" becomes part of the value of a.
TEST(StringMap, BackslashIsNotEscapedSoTwoEntriesComeBackAsOne)
{
    QV_StringMap map(10);
    map.set("a", "x\\");
    map.set("b", "1");
    EXPECT_EQ(map.toText(), "a>x\\:b>1");
    QV_StringMap back(10);
    back.fromText(map.toText());
    EXPECT_EQ(contentOf(back), (Entries{{"a", "x:b>1"}}));
}

TEST(StringMap, FullMapDropsNewKeysButReplacesOldOnes)
{
    qv_test::LogCapture log;
    QV_StringMap map(2);
    map.set("a", "1");
    map.set("b", "2");
    map.set("c", "3");
    EXPECT_TRUE(log.has("can't add new entry. max size of 2 entries reached."));
    // In a full map, setting a key that is already present still replaces its value.
    map.set("a", "9");
    EXPECT_EQ(contentOf(map), (Entries{{"a", "9"}, {"b", "2"}}));
    // fromText replaces the content, so x and y fill the two places and z is dropped.
    map.fromText("x>1:y>2:z>3");
    EXPECT_EQ(map.size(), 2);
}

// A long text of short entries is read until the map is full; what is left
// is dropped with one log line, not one per entry.
TEST(StringMap, ReadingStopsAtTheMaximumWithOneLineForTheRest)
{
    std::string text;
    // 200 entries, k1000>v to k1199>v. The first 128 read, up to k1127, fill the map, and 200 −
    // 128 = 72 are reported dropped.
    for (int i = 0; i < 200; ++i) text += (i ? ":k" : "k") + std::to_string(1000 + i) + ">v";
    qv_test::LogCapture log;
    QV_StringMap map(128);
    map.fromText(text);
    EXPECT_EQ(map.size(), 128);
    EXPECT_EQ(map.get("k1127"), "v");
    EXPECT_FALSE(map.contains("k1128"));
    EXPECT_EQ(log.count("can't add new entry"), 1) << log.text();
    EXPECT_TRUE(log.has("max size of 128 entries reached. 72 entries dropped.")) << log.text();
}

TEST(StringMap, LookupsByKeyAndValue)
{
    QV_StringMap map(10);
    map.fromText("b>1:a>1:c>2");
    EXPECT_EQ(map.get("zz"), "");
    EXPECT_FALSE(map.contains("zz"));
    EXPECT_TRUE(map.hasValue("2"));
    EXPECT_FALSE(map.hasValue("22"));
    // Keys a and b both hold 1. keyOfValue gives a, and gives b only once a is erased.
    EXPECT_EQ(map.keyOfValue("1"), "a");
    EXPECT_EQ(map.keyOfValue("3"), "");
    map.erase("a");
    EXPECT_EQ(map.keyOfValue("1"), "b");
}

TEST(StringMap, RemovesChainsLeadingToAValueAndEndsOnCycles)
{
    QV_StringMap map(10);
    map.fromText("b>a:c>b:d>x");
    // b points at a and c points at b, so both go; d leads elsewhere and stays.
    map.removeEntriesLeadingTo("a");
    EXPECT_EQ(contentOf(map), (Entries{{"d", "x"}}));

    QV_StringMap cycle(10);
    cycle.fromText("p>q:q>p:r>p");
    // q and r point at p and p points at q, so all three go and the walk still ends.
    cycle.removeEntriesLeadingTo("p");
    EXPECT_EQ(cycle.size(), 0);
}

} // namespace
