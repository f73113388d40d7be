/*
 * Holds a heap-allocated, zero-terminated UTF-16 string, with a UTF-8 codec that converts to and
 * from it. All allocation and growth go through a replaceable realloc hook. A null text pointer
 * marks the string invalid, and failed allocation, clear and moving from a string all lead there.
 * Length-based queries assert validity through QV_STD::assertFailed. The appends convert their
 * sources and funnel into appendRaw. The codec functions count the full output while writing only
 * whole characters that fit, so a first call with a null target sizes the buffer.
 */
#include "core/QV_String.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/QV_STD.h"

// Fixed line numbers keep assertion texts stable however this file changes.
#define QV_STRING_ASSERT(expr, line, text)                                                                             \
    do {                                                                                                               \
        if (!(expr)) ::QV_STD::assertFailed(__FILE__, line, text);                                                     \
    } while (0)

namespace {

// Default allocation hook: plain realloc, so blocks are released with std::free.
void* defaultRealloc(void* block, size_t size) { return std::realloc(block, size); }

// Used for every allocation and growth; setReallocForTesting puts it back to the default when
// given null.
QV_StringDetail::ReallocFn g_realloc = &defaultRealloc;

// Shared by all strings: each describe call overwrites it, holding at most 31 bytes plus the
// terminator.
char g_describeBuffer[32];

// Folds only A to Z, so other letters compare exactly.
inline char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Copies length units plus a terminator. Returns null when allocation fails, which yields an
// invalid string.
char16_t* duplicateWide(const char16_t* wide, size_t length)
{
    char16_t* copy = static_cast<char16_t*>(g_realloc(nullptr, (length + 1) * sizeof(char16_t)));
    if (copy) {
        std::memcpy(copy, wide, length * sizeof(char16_t));
        copy[length] = 0;
    }
    return copy;
}

// Two passes: the first counts the UTF-16 units, the second fills the buffer. A null text becomes
// an empty string.
char16_t* wideFromAnsi(const char* ansi)
{
    if (!ansi) ansi = "";
    const size_t bytes = std::strlen(ansi);
    const size_t units = QV_Utf8::toWide(ansi, bytes, nullptr, 0);
    char16_t* buffer = static_cast<char16_t*>(g_realloc(nullptr, (units + 1) * sizeof(char16_t)));
    if (buffer) QV_Utf8::toWide(ansi, bytes, buffer, units + 1);
    return buffer;
}

} // namespace

namespace QV_StringDetail {
void setReallocForTesting(ReallocFn fn) { g_realloc = fn ? fn : &defaultRealloc; }
} // namespace QV_StringDetail

// ---------------------------------------------------------------------------
// UTF-8 codec
// ---------------------------------------------------------------------------
namespace QV_Utf8 {

// A null text has length 0.
size_t wideLength(const char16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// Returns the UTF-16 units the whole source needs, terminator excluded. When writing, the target
// is always terminated and holds only the characters that fit, so a surrogate pair is never split.
// "é" (C3 A9) decodes to (0x03 << 6) | 0x29 = 0xE9, one unit.
size_t toWide(const char* source, size_t sourceLength, char16_t* target, size_t capacity)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    size_t needed = 0;
    size_t written = 0;
    const bool writing = target && capacity > 0;
    size_t i = 0;
    while (i < sourceLength) {
        uint32_t cp = '?';
        size_t used = 1;
        const unsigned char b = s[i];
        if (b < 0x80) {
            cp = b;
        } else {
            size_t extra = 0;
            uint32_t minimum = 0;
            // Stray continuation bytes and bytes from F8 up leave extra at 0 and become '?'.
            if ((b & 0xE0) == 0xC0) {
                extra = 1;
                cp = b & 0x1F;
                minimum = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                extra = 2;
                cp = b & 0x0F;
                minimum = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                extra = 3;
                cp = b & 0x07;
                minimum = 0x10000;
            }
            bool ok = extra > 0;
            size_t k = 1;
            for (; ok && k <= extra; ++k) {
                // A missing or wrong continuation byte ends the sequence; k then counts the lead
                // byte plus the good continuation bytes to skip.
                if (i + k >= sourceLength || (s[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            // Rejects overlong forms such as C0 80 (decoding to 0, below 0x80), values above
            // U+10FFFF, and surrogate code points.
            if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
            if (ok) {
                used = extra + 1;
            } else {
                // One '?' for the lead byte and the continuation bytes that
                // followed it, so a broken sequence does not multiply.
                cp = '?';
                used = k;
            }
        }
        i += used;

        char16_t units[2];
        size_t count = 1;
        // Surrogate pair: U+1F600 becomes 0xF600, giving high unit 0xD800 + 0x3D = 0xD83D and low
        // unit 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
            units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<char16_t>(cp);
        }
        // written == needed means every earlier character fit. After the first miss nothing more
        // is written, even a shorter character.
        if (writing && written == needed && written + count <= capacity - 1) {
            for (size_t u = 0; u < count; ++u) target[written++] = units[u];
        }
        needed += count;
    }
    if (writing) target[written] = 0;
    return needed;
}

// Mirror of toWide: returns the UTF-8 bytes the whole source needs and writes only the whole
// characters that fit before the terminator.
size_t toAnsi(const char16_t* source, size_t sourceLength, char* target, size_t capacity)
{
    size_t needed = 0;
    size_t written = 0;
    const bool writing = target && capacity > 0;
    size_t i = 0;
    while (i < sourceLength) {
        uint32_t cp = source[i++];
        if (cp >= 0xD800 && cp <= 0xDBFF && i < sourceLength && source[i] >= 0xDC00 && source[i] <= 0xDFFF) {
            // A high surrogate followed by a low one combines into one code point, and both units
            // are consumed.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (source[i] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = '?'; // unpaired surrogate
        }

        char bytes[4];
        size_t count;
        if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            count = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            count = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            count = 4;
        }
        if (writing && written == needed && written + count <= capacity - 1) {
            std::memcpy(target + written, bytes, count);
            written += count;
        }
        needed += count;
    }
    if (writing) target[written] = 0;
    return needed;
}

} // namespace QV_Utf8

// UTF-8 never gives more UTF-16 units than bytes (4 bytes give 2 units), so target needs strlen +
// 1 units.
void convertToWide(char16_t* target, const char* text)
{
    if (!target) return;
    if (!text) {
        target[0] = 0;
        return;
    }
    const size_t length = std::strlen(text);
    QV_Utf8::toWide(text, length, target, length + 1);
}

// The target is taken to hold one byte per UTF-16 unit plus the terminator; characters beyond that
// are dropped whole.
void convertToAnsi(char* target, const char16_t* text)
{
    if (!target) return;
    if (!text) {
        target[0] = 0;
        return;
    }
    const size_t length = QV_Utf8::wideLength(text);
    QV_Utf8::toAnsi(text, length, target, length + 1);
}

// ---------------------------------------------------------------------------
// QV_String
// ---------------------------------------------------------------------------
QV_String::QV_String() : text(duplicateWide(u"", 0)) {}

// Allocation failure leaves the string invalid.
QV_String::QV_String(const char* ansi) : text(wideFromAnsi(ansi)) {}

QV_String::QV_String(const char16_t* wide) : text(nullptr)
{
    QV_STRING_ASSERT(wide != nullptr, 480, "parameter error");
    text = duplicateWide(wide, QV_Utf8::wideLength(wide));
}

// Copying an invalid string gives an invalid string.
QV_String::QV_String(const QV_String& other)
    : text(other.text ? duplicateWide(other.text, QV_Utf8::wideLength(other.text)) : nullptr)
{}

// The source is left invalid, not empty.
QV_String::QV_String(QV_String&& other) noexcept : text(other.text) { other.text = nullptr; }

QV_String& QV_String::operator=(const QV_String& other)
{
    if (this != &other) assign(other);
    return *this;
}

QV_String& QV_String::operator=(QV_String&& other) noexcept
{
    if (this != &other) {
        std::free(text);
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

QV_String::~QV_String() { std::free(text); }

// Converts up to 31 bytes into the shared buffer and returns only a constant prefix. The text
// itself is read back through describeBuffer, before any other describe call replaces it.
const char* QV_String::describe() const
{
    g_describeBuffer[0] = 0;
    if (text) QV_Utf8::toAnsi(text, QV_Utf8::wideLength(text), g_describeBuffer, sizeof(g_describeBuffer));
    return "QV_String:";
}

const char* QV_String::describeBuffer() { return g_describeBuffer; }

// Leaves the string invalid, not empty.
void QV_String::clear() { setInvalid(); }

void QV_String::setInvalid()
{
    std::free(text);
    text = nullptr;
}

int32_t QV_String::length() const
{
    QV_STRING_ASSERT(text != nullptr, 126, "string not valid");
    return static_cast<int32_t>(QV_Utf8::wideLength(text));
}

// UTF-16 bytes including the terminator: "ab" gives 6. An invalid string gives 0.
int32_t QV_String::byteSize() const
{
    if (!text) return 0;
    return (length() + 1) * 2;
}

// Valid positions run from 0 to length - 1, excluding the terminator.
char16_t* QV_String::at(int32_t position)
{
    QV_STRING_ASSERT(position >= 0 && position < length(), 151, "illegal Position");
    return text + position;
}

const char16_t* QV_String::at(int32_t position) const
{
    QV_STRING_ASSERT(position >= 0 && position < length(), 151, "illegal Position");
    return text + position;
}

// Writes the UTF-8 form of text from start on and returns the bytes including the terminator.
// Returns 0 when that text does not fit whole in size bytes. For "ab", size 3 returns 3 and size 2
// returns 0; start equal to length gives an empty result of 1.
int32_t QV_String::toMultiByte(char* target, int32_t size, int32_t start) const
{
    const int32_t len = length();
    QV_STRING_ASSERT(start >= 0 && len >= start, 176, "length() >= StartCharacter");
    if (!target || size <= 0) return 0;
    // Zero exactly the caller's size bytes: the buffer is `size` long.
    std::memset(target, 0, static_cast<size_t>(size));
    // First pass with a null target only measures.
    const size_t needed = QV_Utf8::toAnsi(text + start, static_cast<size_t>(len - start), nullptr, 0);
    if (needed + 1 > static_cast<size_t>(size)) {
        target[0] = 0;
        return 0;
    }
    QV_Utf8::toAnsi(text + start, static_cast<size_t>(len - start), target, static_cast<size_t>(size));
    return static_cast<int32_t>(needed + 1);
}

// Both must be valid; comparison is unit by unit.
bool QV_String::equals(const QV_String& other) const
{
    QV_STRING_ASSERT(text != nullptr && other.text != nullptr, 126, "string not valid");
    const char16_t* a = text;
    const char16_t* b = other.text;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool QV_String::differs(const QV_String& other) const { return !equals(other); }

// Only ASCII letters fold; everything else must match exactly.
bool QV_String::equalsIgnoreCase(const QV_String& other) const
{
    QV_STRING_ASSERT(text != nullptr && other.text != nullptr, 126, "string not valid");
    const char16_t* a = text;
    const char16_t* b = other.text;
    while (*a && foldAscii(*a) == foldAscii(*b)) {
        ++a;
        ++b;
    }
    return foldAscii(*a) == foldAscii(*b);
}

bool QV_String::endsWithIgnoreCase(const QV_String& suffix) const
{
    QV_STRING_ASSERT(text != nullptr && suffix.text != nullptr, 126, "string not valid");
    const size_t len = QV_Utf8::wideLength(text);
    const size_t sufLen = QV_Utf8::wideLength(suffix.text);
    if (sufLen > len) return false;
    const char16_t* a = text + (len - sufLen);
    for (size_t i = 0; i < sufLen; ++i)
        if (foldAscii(a[i]) != foldAscii(suffix.text[i])) return false;
    return true;
}

// The copy is made before the old text is freed. An invalid source, or a failed allocation, leaves
// this string invalid.
void QV_String::assign(const QV_String& other)
{
    if (this == &other) return;
    char16_t* copy = other.text ? duplicateWide(other.text, QV_Utf8::wideLength(other.text)) : nullptr;
    std::free(text);
    text = copy;
}

// Copying before freeing keeps it working when wide points into this string's own text.
void QV_String::assignWide(const char16_t* wide)
{
    QV_STRING_ASSERT(wide != nullptr, 480, "parameter error");
    char16_t* copy = duplicateWide(wide, QV_Utf8::wideLength(wide));
    std::free(text);
    text = copy;
}

// Appends count units (negative counts as 0) and returns the new text, or null after turning the
// string invalid. An invalid string starts from length 0, so appending makes it valid again. The
// limit keeps byteSize within int32: a length of at most 1073741822 gives (length + 1) * 2 =
// 2147483646.
char16_t* QV_String::appendRaw(const char16_t* wide, int32_t count)
{
    const size_t oldLength = text ? QV_Utf8::wideLength(text) : 0;
    const size_t add = count > 0 ? static_cast<size_t>(count) : 0;
    if (oldLength + add >= static_cast<size_t>(INT32_MAX / 2)) {
        setInvalid();
        return nullptr;
    }
    // The source may lie inside our own buffer; remember it as an offset.
    const bool inside = text && wide >= text && wide <= text + oldLength;
    const size_t offset = inside ? static_cast<size_t>(wide - text) : 0;
    char16_t* grown = static_cast<char16_t*>(g_realloc(text, (oldLength + add + 1) * sizeof(char16_t)));
    if (!grown) {
        // A half-grown string must not pass for a good one.
        setInvalid();
        return nullptr;
    }
    text = grown;
    if (inside) wide = text + offset;
    if (add) std::memmove(text + oldLength, wide, add * sizeof(char16_t));
    text[oldLength + add] = 0;
    return text;
}

char16_t* QV_String::append(const QV_String& other)
{
    QV_STRING_ASSERT(other.text != nullptr, 494, "parameter error");
    // Appending itself goes through a copy, doubling the text.
    if (this == &other) {
        QV_String copy(other);
        return append(copy);
    }
    return appendRaw(other.text, static_cast<int32_t>(QV_Utf8::wideLength(other.text)));
}

char16_t* QV_String::appendWideString(const char16_t* wide)
{
    QV_STRING_ASSERT(wide != nullptr, 494, "parameter error");
    return appendRaw(wide, static_cast<int32_t>(QV_Utf8::wideLength(wide)));
}

// Takes count units but stops early at a terminator.
char16_t* QV_String::appendWide(const char16_t* wide, int32_t count)
{
    QV_STRING_ASSERT(wide != nullptr, 494, "parameter error");
    int32_t n = 0;
    while (n < count && wide[n]) ++n;
    return appendRaw(wide, n);
}

// Clamps start to 0 through length and count to the rest; a negative count appends nothing.
// "hello" with start 3 and count 10 appends "lo".
char16_t* QV_String::appendSubstring(const QV_String& other, int32_t start, int32_t count)
{
    QV_STRING_ASSERT(other.text != nullptr, 494, "parameter error");
    const int32_t otherLength = other.length();
    if (start < 0) start = 0;
    if (start > otherLength) start = otherLength;
    if (count > otherLength - start) count = otherLength - start;
    if (this == &other) {
        QV_String copy(other);
        return appendRaw(copy.text + start, count);
    }
    return appendRaw(other.text + start, count);
}

// A failed conversion turns this string invalid as well.
char16_t* QV_String::appendAnsi(const char* ansi)
{
    QV_String converted(ansi);
    if (!converted.text) {
        setInvalid();
        return nullptr;
    }
    return appendRaw(converted.text, static_cast<int32_t>(QV_Utf8::wideLength(converted.text)));
}

// A zero character would end the text, so it is ignored.
char16_t* QV_String::appendChar(char16_t character)
{
    QV_STRING_ASSERT(text != nullptr, 126, "string not valid");
    if (character == 0) return text;
    return appendRaw(&character, 1);
}

// Asserts validity through length.
int32_t QV_String::findLast(char16_t character) const
{
    const int32_t len = length();
    for (int32_t i = len - 1; i >= 0; --i)
        if (text[i] == character) return i;
    return -1;
}

// Searches from position downward, position included, after clamping it to length - 1. A negative
// position or an invalid string returns -1.
int32_t QV_String::findLastBefore(char16_t character, int32_t position) const
{
    if (!text) return -1;
    const int32_t len = static_cast<int32_t>(QV_Utf8::wideLength(text));
    if (position >= len) position = len - 1;
    for (int32_t i = position; i >= 0; --i)
        if (text[i] == character) return i;
    return -1;
}

// A dot at index 0, as in ".cfg", is no extension. The text is cut in place without shrinking the
// buffer.
bool QV_String::removeExtension()
{
    const int32_t dot = findLast(u'.');
    if (dot <= 0) return false;
    text[dot] = 0;
    return true;
}

// target is replaced only on success; a dot at index 0 gives no base name.
bool QV_String::getBaseName(QV_String& target) const
{
    const int32_t dot = findLast(u'.');
    if (dot <= 0) return false;
    QV_String base;
    if (!base.appendRaw(text, dot)) return false;
    target = std::move(base);
    return true;
}

// A leading dot counts here, so ".cfg" gives "cfg", and "a." gives an empty extension. A string of
// length 1 has none.
bool QV_String::getExtension(QV_String& target) const
{
    const int32_t len = length();
    const int32_t dot = findLast(u'.');
    if (dot < 0 || len == 1) return false;
    QV_String extension;
    if (!extension.appendRaw(text + dot + 1, len - dot - 1)) return false;
    target = std::move(extension);
    return true;
}
