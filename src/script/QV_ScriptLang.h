#pragma once
// Lexical rules and error codes of the script language, shared by the
// compiler and its tests.
#include <cstdint>

// Compiler error codes (returned negative, logged as "Error in Line %d: Code %d").
enum QVS_Error : int32_t {
    QVS_ErrDottedDeclaration = -1,
    QVS_ErrTypeNotAtStart = -2,
    QVS_ErrRedeclared = -3,
    QVS_ErrTypeNoBlank = -4,
    QVS_ErrSecondDot = -7,
    QVS_ErrFloatSuffixOnInt = -8,
    QVS_ErrDigitInObjectName = -9,
    QVS_ErrNumberAfterName = -10,
    QVS_ErrArrayDeclaration = -12,
    QVS_ErrArraySize = -13,
    QVS_ErrDeclarationWithoutType = -14,
    QVS_ErrCannotCreate = -15,
    QVS_ErrBracketNotArray = -6,
    QVS_ErrCloseBracket = -17,
    QVS_ErrParenInObjectName = -19,
    QVS_ErrParenAfterOperand = -21,
    QVS_ErrWholeArray = -23,
    QVS_ErrCloseParen = -24,
    QVS_ErrDotOutsideName = -25,
    QVS_ErrObjectNameOnePart = -27,
    QVS_ErrSemicolonNested = -28,
    QVS_ErrPostfixNotVariable = -29,
    QVS_ErrUnaryPlus = -30,
    QVS_ErrNotAssignable = -31,
    QVS_ErrMultiplyNoLeft = -32,
    QVS_ErrDivideNoLeft = -33,
    QVS_ErrTooManyOperands = -34,
    QVS_ErrTooManyIntRegisters = -35,
    QVS_ErrTooManyFloatRegisters = -36,
    QVS_ErrOpenBrace = -37,
    QVS_ErrCloseBrace = -38,
    QVS_ErrComma = -39,
    QVS_ErrInitialiserComma = -41,
    QVS_ErrAssignNoLeft = -42,
    QVS_ErrPrefixBeforeDeclared = -44,
    QVS_ErrKeywordAfterPrefix = -45,
    QVS_ErrKeywordNotAtStart = -46,
    QVS_ErrEndInsideNesting = -50,
    QVS_ErrArraySizeNotClosed = -51,
    QVS_ErrAfterDeclaredName = -52,
    QVS_ErrTooManyInitialisers = -53,
    QVS_ErrEmptyParentheses = -55,
    QVS_ErrNoParenAfterKeyword = -56,
    QVS_ErrElseWithoutIf = -58,
    QVS_ErrNotAfterOperand = -59,
    QVS_ErrForStepTooLong = -60,
    QVS_ErrBreakNoSemicolon = -61,
    QVS_ErrBreakOutsideBody = -62,
    QVS_ErrUnknownFunction = -63,
    QVS_ErrFunctionType = -64,
    QVS_ErrCallForm = -66,
    QVS_ErrArgumentCount = -67,
    QVS_ErrUnknownObject = -68,
    QVS_ErrSecondFunction = -70,
    QVS_ErrParameterList = -71,
    QVS_ErrBreakNoLoop = -73,
    QVS_ErrReturnOutsideFunction = -74,
    // Parentheses, indices, calls, bodies or blocks nested deeper than
    // QVS_MaxNesting (logs "ERROR: nesting deeper than %d levels in line %d").
    QVS_ErrNestingTooDeep = -75,
};

// Keywords, in the order of their codes.
enum QVS_Keyword : int32_t {
    QVS_KwNone = -1,
    QVS_KwFloat = 0,
    QVS_KwInt,
    QVS_KwConst,
    QVS_KwString,
    QVS_KwIf,
    QVS_KwElse,
    QVS_KwFor,
    QVS_KwBreak,
    QVS_KwReturn,
};

inline constexpr int32_t QVS_MaxObjectParts = 8;
inline constexpr int32_t QVS_MaxObjectNameLength = 127;
inline constexpr int32_t QVS_MaxNumberLength = 127;
inline constexpr int32_t QVS_MaxForStep = 64;
inline constexpr int32_t QVS_MaxParameters = 7;

// Character classes.
inline bool QVS_isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool QVS_isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool QVS_isNameStart(int c) { return QVS_isLetter(c) || c == '$' || c == '_'; }
inline bool QVS_isNameChar(int c) { return QVS_isNameStart(c) || QVS_isDigit(c); }
inline bool QVS_isBlank(int c) { return c == ' ' || c == '\t'; }
inline bool QVS_isLineEnd(int c) { return c == '\n' || c == '\r'; }
// A byte the language does not allow at all: control characters other than
// tab and line ends, and bytes of 128 and above. The compiler logs
// "Ouch, read character %d on line %d" and treats it as unrecognised.
bool QVS_isForbiddenByte(int c);

// The keyword that the first length characters of text spell, or QVS_KwNone.
// Keywords are lower case only and must not continue into a longer name.
QVS_Keyword QVS_keyword(const char* text, int32_t length);

// Characters of the line end at text (0 when none): "\n", "\r", "\r\n" and
// "\n\r" each count as one line.
int32_t QVS_lineEndLength(const char* text);

// When text starts a comment ("//" or "/*"), skips it, adds the line ends it
// swallows to *line (a "//" comment stops before its line end) and logs
// "Commented out %d chars in line %d!". Returns the characters skipped, 0 when
// text does not start a comment. Reads no further than a zero byte.
int32_t QVS_skipComment(const char* text, int32_t* line);

// Scans a number literal at text (digits, at most one ".", optional "f"
// after a literal with "."). Returns the characters used and sets *isFloat
// and the value; a second "." gives QVS_ErrSecondDot, "f" after an integer
// QVS_ErrFloatSuffixOnInt, a literal longer than QVS_MaxNumberLength
// characters QVS_ErrCannotCreate.
int32_t QVS_scanNumber(const char* text, bool* isFloat, float* floatValue, int32_t* intValue);
