// Wide (UTF-16) string of the framework, and the 8-bit <-> wide conversions.
//
// The "ANSI" form of a text is UTF-8 on this platform, through the small
// locale-independent codec declared at the end of this file: results never
// depend on the process locale, and malformed input becomes '?'.
#pragma once

#include <cstddef>
#include <cstdint>

class QV_String
{
public:
    QV_String();                       // empty, valid
    QV_String(const char* ansi);       // from UTF-8; null gives the empty string
    QV_String(const char16_t* wide);   // copied; null asserts "parameter error"
    QV_String(const QV_String& other); // copying an invalid string gives an invalid one
    QV_String(QV_String&& other) noexcept;
    QV_String& operator=(const QV_String& other);
    QV_String& operator=(QV_String&& other) noexcept;

    // Writes the first characters of the text into a process-wide 32-byte
    // debug buffer (see describeBuffer) and returns "QV_String:".
    virtual const char* describe() const;
    virtual ~QV_String();

    // Frees the buffer; the string is invalid afterwards.
    void clear();

    bool isValid() const { return text != nullptr; }
    int32_t length() const;         // asserts "string not valid"
    int32_t byteSize() const;       // (length + 1) * 2, 0 when invalid
    char16_t* at(int32_t position); // asserts "illegal Position"
    const char16_t* at(int32_t position) const;
    char16_t* getWideString() { return text; }
    const char16_t* getWideString() const { return text; }

    // Converts from character `start` to the end into `target` (size bytes,
    // zeroed first); returns the bytes written including the terminator, or
    // 0 when the target is too small.
    int32_t toMultiByte(char* target, int32_t size, int32_t start = 0) const;

    bool equals(const QV_String& other) const;
    bool differs(const QV_String& other) const;
    bool equalsIgnoreCase(const QV_String& other) const;
    bool endsWithIgnoreCase(const QV_String& suffix) const;

    void assign(const QV_String& other);
    void assignWide(const char16_t* wide);

    // The appenders return the new buffer, or null when it could not be
    // grown: the string is then invalid and the caller must stop using it.
    char16_t* append(const QV_String& other);
    char16_t* appendWideString(const char16_t* wide);
    char16_t* appendWide(const char16_t* wide, int32_t count);
    char16_t* appendSubstring(const QV_String& other, int32_t start, int32_t count);
    char16_t* appendAnsi(const char* ansi);
    char16_t* appendChar(char16_t character);

    int32_t findLast(char16_t character) const;
    int32_t findLastBefore(char16_t character, int32_t position) const;
    bool removeExtension();
    bool getBaseName(QV_String& target) const;
    bool getExtension(QV_String& target) const;

    // The buffer written by describe().
    static const char* describeBuffer();

protected:
    // Appends count characters (no terminator scan); null on grow failure.
    char16_t* appendRaw(const char16_t* wide, int32_t count);
    void setInvalid();

    char16_t* text;
};

// Whole zero-terminated texts. The target must hold the source's length plus
// one units (UTF-8 never needs more UTF-16 units than it has bytes). The
// 8-bit conversion stops at the last whole character that fits into that many
// bytes; use the codec below when the full text is needed.
void convertToWide(char16_t* target, const char* text);
void convertToAnsi(char* target, const char16_t* text);

// The UTF-8 codec. Each returns the number of units the whole conversion
// needs (without terminator), writes at most `capacity - 1` units plus a
// terminator into `target` (nothing when target is null or capacity is 0)
// and never splits a character.
namespace QV_Utf8 {
size_t toWide(const char* source, size_t sourceLength, char16_t* target, size_t capacity);
size_t toAnsi(const char16_t* source, size_t sourceLength, char* target, size_t capacity);
size_t wideLength(const char16_t* text);
} // namespace QV_Utf8

// Test seam: the reallocation a QV_String grows its buffer with.
namespace QV_StringDetail {
using ReallocFn = void* (*)(void* block, size_t size);
void setReallocForTesting(ReallocFn fn); // null restores the default
} // namespace QV_StringDetail
