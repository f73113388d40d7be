/*
 * Tests QV_Path and QV_String: how paths are normalised to backslash form, joined, split into
 * components, compared by prefix and converted back to native text. They also cover the
 * conversions between UTF-8 and UTF-16 text, including malformed input. Each misuse check is
 * reported as a thrown const char* assertion, and growth failure is produced by injecting a
 * realloc replacement. The ansi helper turns any string into UTF-8 through toMultiByte for
 * comparison, and components collects what the path iterator yields.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/QV_Path.h"
#include "core/QV_String.h"

namespace {

std::string ansi(const QV_String& s)
{
    // Invalid strings print as "<invalid>", so a test can tell them apart from empty ones.
    if (!s.isValid()) return "<invalid>";
    // Three bytes per UTF-16 unit covers any single unit, and a surrogate pair needs 4 of its 6
    // bytes, plus one for the terminator.
    std::vector<char> buffer(static_cast<size_t>(s.length()) * 3 + 1);
    // The return value is ignored. The vector starts zero-filled, so a failed conversion gives "".
    s.toMultiByte(buffer.data(), static_cast<int32_t>(buffer.size()), 0);
    return buffer.data();
}

std::vector<std::string> components(const QV_Path& p)
{
    std::vector<std::string> out;
    for (QV_PathIterator it = p.begin(), e = p.end(); it != e; ++it) out.push_back(ansi(*it));
    return out;
}

// Runs f and returns the thrown assertion text ("" when nothing was thrown).
template <class F>
std::string thrownText(F&& f)
{
    // Only const char* throws are caught; any other exception escapes and fails the test.
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}

} // namespace

TEST(Path, NormalFormsAndJoins)
{
    struct Case
    {
        const char* input;
        const char* normal;
    };
    // Trailing separators are dropped except for the root, '/' becomes '\\', and "//" collapses to
    // the root.
    const Case normals[] = {
        {"a/b//", "a\\b"},        {"/", "\\"}, {"//", "\\"}, {"\\data\\", "\\data"},
        {"/data/x", "\\data\\x"}, {"", ""},    {"a", "a"},
    };
    for (const Case& c : normals) EXPECT_EQ(ansi(QV_Path(c.input)), c.normal) << c.input;

    struct Join
    {
        QV_Path base;
        const char* component;
        const char* joined;
    };
    // join adds a separator only when neither side already has one at the seam; an empty side
    // yields the other side unchanged.
    const Join joins[] = {
        {QV_Path(QV_String("a\\")), "b", "a\\b"}, // not normalised: no second separator
        {QV_Path(""), "b", "b"},
        {QV_Path("a"), "\\b", "a\\b"},
        {QV_Path("a"), "b", "a\\b"},
        {QV_Path("\\"), "data", "\\data"},
        {QV_Path("a"), "", "a"},
    };
    for (const Join& j : joins)
        EXPECT_EQ(ansi(j.base.join(QV_String(j.component))), j.joined) << ansi(j.base) << " + " << j.component;

    // c_str hands out the native form on request.
    QV_Path native("\\data\\presets");
    // c_str('/') gives the text with every separator replaced; without an argument the backslash
    // form is returned.
    EXPECT_STREQ(native.c_str('/'), "/data/presets");
    EXPECT_STREQ(native.c_str(), "\\data\\presets");
}

TEST(Path, ComponentsParentAndFileName)
{
    const QV_Path p("\\data\\presets\\x.h2p");
    // An absolute path's root "\\" is its own first component, which makes the count 4.
    EXPECT_EQ(components(p), (std::vector<std::string>{"\\", "data", "presets", "x.h2p"}));
    EXPECT_EQ(p.componentCount(), 4);
    EXPECT_EQ(ansi(p.parentPath()), "\\data\\presets");
    // Three steps go presets, then data, then the root, and the root is kept.
    EXPECT_EQ(ansi(p.parentPath().parentPath().parentPath()), "\\");
    EXPECT_EQ(ansi(p.filename()), "x.h2p");
    EXPECT_EQ(ansi(p.extension()), "h2p");
    // Components 1 and 2 are joined without a leading root.
    EXPECT_EQ(ansi(p.subPath(1, 2)), "data\\presets");
    // The base's components are removed from the front of p.
    EXPECT_EQ(ansi(QV_Path::makeRelative(QV_Path("\\data"), p)), "presets\\x.h2p");

    EXPECT_EQ(components(QV_Path("rel\\dir")), (std::vector<std::string>{"rel", "dir"}));
    EXPECT_EQ(QV_Path("").componentCount(), 0);
    // A single relative component has an empty parent.
    EXPECT_EQ(ansi(QV_Path("single").parentPath()), "");
    EXPECT_EQ(ansi(QV_Path("noext").extension()), "");
}

TEST(Path, HasPrefixTruthTable)
{
    struct Case
    {
        const char* path;
        const char* prefix;
        bool expected;
    };
    // Prefixes match whole components only, so "\\dat" fails. A relative path matches only itself
    // or the empty prefix.
    const Case cases[] = {
        {"\\data\\presets\\x", "\\data", true},
        {"\\data\\presets\\x", "\\data\\presets", true},
        {"\\data\\presets\\x", "\\data\\presets\\x", true},
        {"\\data\\presets\\x", "\\", true},
        {"\\data\\presets\\x", "", true},
        {"\\data\\presets\\x", "\\dat", false},
        {"\\data\\presets\\x", "\\presets", false},
        {"\\data", "\\data\\presets", false},
        {"data", "data", true},
        {"data\\x", "data", false}, // relative paths have no proper prefixes
        {"data", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QV_Path(c.path).hasPrefix(QV_Path(c.prefix)), c.expected) << c.path << " / " << c.prefix;
}

TEST(String, NonAsciiRoundTripThroughUtf8)
{
    // Latin-1, a BMP CJK pair and a character outside the BMP (surrogate pair).
    const char* utf8 = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB9";
    QV_String s(utf8);
    ASSERT_TRUE(s.isValid());
    // length counts UTF-16 units, so the character outside the BMP adds two.
    EXPECT_EQ(s.length(), 11); // G r ü ß e ' ' 日 本 ' ' + two surrogate units
    EXPECT_EQ(*s.at(2), u'\u00FC');
    EXPECT_EQ(*s.at(9), 0xD83C);
    EXPECT_EQ(ansi(s), utf8);

    char small[8];
    // The result is 0 when the whole text cannot fit; nothing partial is reported.
    EXPECT_EQ(s.toMultiByte(small, sizeof small, 0), 0) << "too small a target";
    char exact[12]; // the text from character 6: 3 + 3 + 1 + 4 bytes and the terminator
    // The return counts the bytes written including the terminator: 3+3+1+4+1 = 12.
    EXPECT_EQ(s.toMultiByte(exact, sizeof exact, 6), 12);
    EXPECT_STREQ(exact, "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB9");
    char oneShort[11];
    // Eleven bytes is one short of 12, so the conversion fails entirely.
    EXPECT_EQ(s.toMultiByte(oneShort, sizeof oneShort, 6), 0);
    char tail[16];
    // Starting at unit 9, the high surrogate, the pair converts as one 4-byte character: 4 bytes
    // plus the terminator gives 5.
    EXPECT_EQ(s.toMultiByte(tail, sizeof tail, 9), 5);
    EXPECT_STREQ(tail, "\xF0\x9F\x8E\xB9");

    // Paths go through the same codec on their way to the system.
    QV_Path p("/pr\xC3\xA9sets/x");
    EXPECT_STREQ(p.c_str('/'), "/pr\xC3\xA9sets/x");
}

TEST(String, MalformedTextBecomesQuestionMarks)
{
    struct Case
    {
        const char* utf8;
        const char16_t* wide;
    };
    // Each malformed unit becomes one '?', so two stray continuation bytes give two.
    const Case cases[] = {
        {"a\xFF"
         "b",
         u"a?b"},                 // byte that never starts a character
        {"a\xC3", u"a?"},         // cut-off sequence
        {"\xC0\xAF", u"?"},       // overlong form of '/'
        {"\xED\xA0\x80x", u"?x"}, // encoded surrogate
        {"\x80\x80", u"??"},      // stray continuation bytes
    };
    for (const Case& c : cases) {
        QV_String s(c.utf8);
        EXPECT_TRUE(s.equals(QV_String(c.wide))) << c.utf8;
    }
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // A lone high surrogate in UTF-16 turns into '?' on the way to UTF-8.
    EXPECT_EQ(ansi(QV_String(lone)), "a?b");
}

TEST(String, WholeTextConversions)
{
    char16_t wide[16];
    convertToWide(wide, "\xC3\xA4x");
    EXPECT_TRUE(QV_String(wide).equals(QV_String(u"\u00E4x")));

    // The 8-bit target is sized by the source length plus one: a character
    // that does not fit whole is left out, never cut in half.
    char narrow[3];
    // narrow has room for the source length of 2 plus 1. 'x' fits, but the two-byte character
    // would need 4 bytes with the terminator, so it is left out.
    convertToAnsi(narrow, u"x\u00E4");
    EXPECT_STREQ(narrow, "x");
    char room[8];
    convertToAnsi(room, u"ab");
    EXPECT_STREQ(room, "ab");
}

TEST(String, ExtensionsAndBaseNames)
{
    struct Case
    {
        const char* text;
        bool hasExtension;
        const char* extension;
        bool hasBase;
        const char* base;
    };
    const Case cases[] = {
        {"x.h2p", true, "h2p", true, "x"}, {".h2p", true, "h2p", false, ""}, {"a.b.c", true, "c", true, "a.b"},
        {"none", false, "", false, ""},    {".", false, "", false, ""},
    };
    for (const Case& c : cases) {
        // Seeding with "old" shows that a false result leaves the output untouched.
        QV_String s(c.text), extension("old"), base("old");
        EXPECT_EQ(s.getExtension(extension), c.hasExtension) << c.text;
        EXPECT_EQ(ansi(extension), c.hasExtension ? c.extension : "old") << c.text;
        EXPECT_EQ(s.getBaseName(base), c.hasBase) << c.text;
        EXPECT_EQ(ansi(base), c.hasBase ? c.base : "old") << c.text;
        QV_String cut(c.text);
        // removeExtension succeeds only where a base name exists, so ".h2p" stays as it is.
        EXPECT_EQ(cut.removeExtension(), c.hasBase) << c.text;
        EXPECT_EQ(ansi(cut), c.hasBase ? c.base : c.text) << c.text;
    }
}

TEST(String, ComparisonsAndAppends)
{
    EXPECT_TRUE(QV_String("Preset.H2P").endsWithIgnoreCase(QV_String(".h2p")));
    EXPECT_FALSE(QV_String("h2p").endsWithIgnoreCase(QV_String(".h2p")));
    EXPECT_TRUE(QV_String("ABC").equalsIgnoreCase(QV_String("abc")));
    EXPECT_FALSE(QV_String("ABC").equals(QV_String("abc")));
    EXPECT_TRUE(QV_String("ab").differs(QV_String("abc")));

    QV_String s("ab");
    s.appendChar(u'c');
    // appendWide takes the first 2 units, "de", and appendSubstring takes 3 units from index 2,
    // "234".
    s.appendWide(u"defgh", 2);
    s.appendSubstring(QV_String("0123456"), 2, 3);
    s.appendAnsi("\xC3\xA4");
    s.append(s); // self-append reads a copy
    EXPECT_EQ(ansi(s), "abcde234\xC3\xA4"
                       "abcde234\xC3\xA4");
    // Each UTF-16 unit and the terminator take 2 bytes.
    EXPECT_EQ(s.byteSize(), (s.length() + 1) * 2);
    // The first copy is 9 units long, so the second 'c' is at 9+2 = 11. findLastBefore searches
    // below index 10 and finds 2.
    EXPECT_EQ(s.findLast(u'c'), 11);
    EXPECT_EQ(s.findLastBefore(u'c', 10), 2);
    EXPECT_EQ(s.findLastBefore(u'z', 10), -1);

    // An invalid string counts as empty for these appenders.
    QV_String invalid;
    invalid.clear();
    // appendAnsi treats the invalid string as empty, and afterwards the string is valid again.
    invalid.appendAnsi("x");
    EXPECT_EQ(ansi(invalid), "x");
}

TEST(String, InvalidStringsAndAssertions)
{
    QV_String s("abc");
    s.clear();
    EXPECT_FALSE(s.isValid());
    // byteSize and findLastBefore return 0 and -1 for an invalid string instead of asserting.
    EXPECT_EQ(s.byteSize(), 0);
    EXPECT_EQ(s.findLastBefore(u'a', 0), -1);
    EXPECT_FALSE(QV_String(s).isValid()) << "a copy of an invalid string is invalid";

    const std::string notValid = thrownText([&] { (void)s.length(); });
    EXPECT_NE(notValid.find("Assert failed at "), std::string::npos) << notValid;
    // The expected texts include source line numbers, so moving code in QV_String.cpp breaks these
    // checks.
    EXPECT_NE(notValid.find("QV_String.cpp line 126: \"string not valid\""), std::string::npos) << notValid;

    QV_String t("ab");
    // Both 2 on a length-2 string and -1 are outside the valid positions.
    EXPECT_NE(thrownText([&] { (void)t.at(2); }).find("line 151: \"illegal Position\""), std::string::npos);
    EXPECT_NE(thrownText([&] { (void)t.at(-1); }).find("line 151"), std::string::npos);
    char buffer[8];
    // A start character of 3 is past the end of the 2-unit string.
    EXPECT_NE(
        thrownText([&] { t.toMultiByte(buffer, sizeof buffer, 3); }).find("line 176: \"length() >= StartCharacter\""),
        std::string::npos);
    EXPECT_NE(thrownText([&] { QV_String w(static_cast<const char16_t*>(nullptr)); }).find("\"parameter error\""),
              std::string::npos);
    // Appending an invalid string is a parameter error.
    EXPECT_NE(thrownText([&] { t.append(s); }).find("line 494: \"parameter error\""), std::string::npos);
}

TEST(String, FailedGrowLeavesStringInvalid)
{
    QV_String s("keep");
    // The injected realloc always fails; it is reset before the checks so that nothing else runs
    // with it.
    QV_StringDetail::setReallocForTesting([](void*, size_t) -> void* { return nullptr; });
    char16_t* result = s.appendAnsi("more");
    QV_StringDetail::setReallocForTesting(nullptr);
    // A failed grow returns nullptr and leaves the string invalid, not holding the shorter text.
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(s.isValid()) << "a string that could not grow must not pass for the shorter text";

    // Paths built on a failed string stay detectably invalid.
    QV_Path p("\\data");
    const QV_String component("presets");
    // Requests above 12 bytes fail. "\\data" is 5 units plus the terminator, 12 bytes, so adding a
    // separator and "presets" cannot grow.
    QV_StringDetail::setReallocForTesting(
        [](void* block, size_t size) -> void* { return size > 12 ? nullptr : std::realloc(block, size); });
    p.appendComponent(component);
    QV_StringDetail::setReallocForTesting(nullptr);
    EXPECT_FALSE(p.isValid());
}
