// Lexical helpers of the script language: keywords, line ends, comments and
// number literals.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptLangLog.h"
#include "script/QV_ScriptLang.h"

using scriptlang_test::LogCapture;

TEST(ScriptLexical, KeywordsAreExactLowerCaseWords)
{
    struct Case
    {
        const char* text;
        QVS_Keyword expected;
    };
    const Case cases[] = {
        {"float", QVS_KwFloat},   {"int", QVS_KwInt},      {"const", QVS_KwConst}, {"string", QVS_KwString},
        {"if", QVS_KwIf},         {"else", QVS_KwElse},    {"for", QVS_KwFor},     {"break", QVS_KwBreak},
        {"return", QVS_KwReturn}, {"Float", QVS_KwNone},   {"IF", QVS_KwNone},     {"integer", QVS_KwNone},
        {"in", QVS_KwNone},       {"formula", QVS_KwNone}, {"", QVS_KwNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVS_keyword(c.text, static_cast<int32_t>(std::strlen(c.text))), c.expected) << c.text;
    // Only the given length counts: the prefix "for" of "format" is a keyword
    // when the caller has cut the name there, the whole word is not.
    EXPECT_EQ(QVS_keyword("format", 3), QVS_KwFor);
    EXPECT_EQ(QVS_keyword("format", 6), QVS_KwNone);
}

TEST(ScriptLexical, CharacterClasses)
{
    EXPECT_TRUE(QVS_isNameStart('$'));
    EXPECT_TRUE(QVS_isNameStart('_'));
    EXPECT_FALSE(QVS_isNameStart('1'));
    EXPECT_TRUE(QVS_isNameChar('1'));
    EXPECT_FALSE(QVS_isNameChar('.'));
    EXPECT_FALSE(QVS_isForbiddenByte('\t'));
    EXPECT_FALSE(QVS_isForbiddenByte('\n'));
    EXPECT_FALSE(QVS_isForbiddenByte('\r'));
    EXPECT_FALSE(QVS_isForbiddenByte('%')); // unrecognised, but not forbidden
    EXPECT_TRUE(QVS_isForbiddenByte(1));
    EXPECT_TRUE(QVS_isForbiddenByte(27));
    EXPECT_TRUE(QVS_isForbiddenByte(128));
    EXPECT_TRUE(QVS_isForbiddenByte(static_cast<char>(0xE9))); // signed char input
}

TEST(ScriptLexical, EachLineEndFormCountsOnce)
{
    EXPECT_EQ(QVS_lineEndLength("\n"), 1);
    EXPECT_EQ(QVS_lineEndLength("\r"), 1);
    EXPECT_EQ(QVS_lineEndLength("\r\nx"), 2);
    EXPECT_EQ(QVS_lineEndLength("\n\rx"), 2);
    EXPECT_EQ(QVS_lineEndLength("\n\nx"), 1); // two line feeds are two lines
    EXPECT_EQ(QVS_lineEndLength("x"), 0);
    EXPECT_EQ(QVS_lineEndLength(""), 0);
}

TEST(ScriptLexical, CommentsAreSkippedCountedAndLogged)
{
    LogCapture log;
    int32_t line = 3;
    // "//" stops before its line end, which the caller reads as usual.
    const char* lineComment = "// a = 1;\nb = 2;";
    EXPECT_EQ(QVS_skipComment(lineComment, &line), 9);
    EXPECT_EQ(line, 3);
    EXPECT_TRUE(log.has("Commented out 9 chars in line 3!"));

    // A block comment counts the line ends inside it, any pair as one.
    const char* block = "/* one\r\ntwo\nthree */x";
    EXPECT_EQ(QVS_skipComment(block, &line), static_cast<int32_t>(std::strlen(block)) - 1);
    EXPECT_EQ(line, 5);

    // Not nested: the first "*/" ends it.
    EXPECT_EQ(QVS_skipComment("/* a /* b */ c */", &line), 12);

    // Unterminated: runs to the end of the text, never past it.
    const char* open = "/* never closed\n";
    EXPECT_EQ(QVS_skipComment(open, &line), static_cast<int32_t>(std::strlen(open)));
    EXPECT_EQ(line, 6);

    // A comment may hold any bytes.
    EXPECT_EQ(QVS_skipComment("//\x01\xff\x80 x", &line), 7);

    // Not a comment.
    EXPECT_EQ(QVS_skipComment("/ 2", &line), 0);
    EXPECT_EQ(QVS_skipComment("a", &line), 0);
}

TEST(ScriptLexical, NumberLiterals)
{
    struct Case
    {
        const char* text;
        int32_t used;
        bool isFloat;
        float f;
        int32_t i;
    };
    const Case cases[] = {
        {"12;", 2, false, 0, 12},  {"0", 1, false, 0, 0},   {"2.5f;", 4, true, 2.5f, 0},   {".5)", 2, true, 0.5f, 0},
        {"3.;", 2, true, 3.0f, 0}, {"007", 3, false, 0, 7}, {"1.25*x", 4, true, 1.25f, 0},
    };
    for (const Case& c : cases) {
        bool isFloat = !c.isFloat;
        float f = -1;
        int32_t i = -1;
        EXPECT_EQ(QVS_scanNumber(c.text, &isFloat, &f, &i), c.used) << c.text;
        EXPECT_EQ(isFloat, c.isFloat) << c.text;
        if (c.isFloat)
            EXPECT_FLOAT_EQ(f, c.f) << c.text;
        else
            EXPECT_EQ(i, c.i) << c.text;
    }
}

TEST(ScriptLexical, MalformedNumberLiterals)
{
    bool isFloat = false;
    float f = 0;
    int32_t i = 0;
    EXPECT_EQ(QVS_scanNumber("1.2.3", &isFloat, &f, &i), QVS_ErrSecondDot);
    EXPECT_EQ(QVS_scanNumber("3f", &isFloat, &f, &i), QVS_ErrFloatSuffixOnInt);
    // An overlong literal is refused rather than copied.
    const std::string longLiteral(300, '7');
    EXPECT_LT(QVS_scanNumber(longLiteral.c_str(), &isFloat, &f, &i), 0);
    const std::string limit(QVS_MaxNumberLength, '1');
    EXPECT_EQ(QVS_scanNumber(limit.c_str(), &isFloat, &f, &i), QVS_MaxNumberLength);
}
