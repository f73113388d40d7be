// QV_STD: the framework's free utility functions: debug log, assertions,
// the tracked allocator, the framework's own print and scan, number writers
// and parsers, small string functions, a line reader and float helpers.
//
// QV_STD is a namespace so that other files may add functions to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

class QV_String;

namespace QV_STD {

// ===========================================================================
// Argument table: carries variadic arguments to the printers and the scanner.
// A 32-bit value sits in the low half of its slot, a double or pointer fills it.
// ===========================================================================
struct ArgTable
{
    static constexpr int kSlots = 100;
    uint64_t values[kSlots];
    // For scan targets: byte capacity of a char-array target, 0 = unknown.
    uint32_t capacity[kSlots];
    int32_t readPosition = 0;
    int32_t count = 0;
};

// One argument as the front ends received it, before the format decides
// which slot form it takes.
struct Arg
{
    enum Kind : uint8_t { Int, Double, Ptr, Raw };
    Kind kind = Int;
    uint32_t capacity = 0; // bytes of a char array, else 0
    union
    {
        int64_t i;
        double d;
        const void* p;
        uint64_t raw;
    };
    Arg() : raw(0) {}
};

namespace detail {
template <class>
inline constexpr bool kAlwaysFalse = false;

template <class T>
inline Arg makeArg(const T& v)
{
    using U = std::remove_cvref_t<T>;
    Arg a;
    if constexpr (std::is_array_v<U>) {
        a.kind = Arg::Ptr;
        a.p = static_cast<const void*>(&v[0]);
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>)
            a.capacity = static_cast<uint32_t>(sizeof(U));
    } else if constexpr (std::is_null_pointer_v<U>) {
        a.kind = Arg::Ptr;
        a.p = nullptr;
    } else if constexpr (std::is_pointer_v<U>) {
        a.kind = Arg::Ptr;
        a.p = static_cast<const void*>(v);
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = Arg::Double;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = Arg::Int;
        a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_enum_v<U>) {
        a.kind = Arg::Int;
        a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_class_v<U> && (std::is_same_v<U, QV_String> || std::is_base_of_v<QV_String, U>)) {
        // %S accepts the string itself as well as a pointer to it.
        a.kind = Arg::Ptr;
        a.p = static_cast<const void*>(static_cast<const QV_String*>(&v));
    } else {
        static_assert(kAlwaysFalse<U>, "QV_STD print/scan: unsupported argument type");
    }
    return a;
}
} // namespace detail

// Fills the table by the conversion letters of the format: M X c d m u x take
// a 32-bit value, S f s v and a valid %.Nf take an 8-byte value; "%%" takes
// nothing. A bad precision conversion prints "format mismatch error\n" on
// stdout and takes nothing. Collection stops when the arguments run out, so
// reading past them throws. Returns the number of slots filled.
int collectArguments(ArgTable& table, const char* format, const Arg* args, int argCount);

// Scan targets: each of M S X c d f m s u v x and a valid %.Nf takes one pointer.
int collectScanTargets(ArgTable& table, const char* format, const Arg* args, int argCount);

template <class... A>
inline void fillArguments(ArgTable& table, const char* format, const A&... args)
{
    const Arg list[sizeof...(A) + 1] = {detail::makeArg(args)...};
    collectArguments(table, format, list, static_cast<int>(sizeof...(A)));
}

// Readers: read the slot at the read position and advance. Past the count they
// throw the text "Error in getNextInt" / "...Double" / "...Ptr" (const char*).
int32_t getNextInt(ArgTable& table);
double getNextDouble(ArgTable& table);
const void* getNextPtr(ArgTable& table);

// ===========================================================================
// Debug log
// ===========================================================================
void debugPrintv(const char* format, ArgTable& table);

// Never inlined: the argument table is over a kilobyte, and inlined it would
// sit in the caller's frame for the caller's whole life (recursive readers
// would pay it at every level).
template <class... A>
[[gnu::noinline]] inline void debugPrint(const char* format, const A&... args)
{
    ArgTable table;
    fillArguments(table, format, args...);
    debugPrintv(format, table);
}

bool isDebugBreakOnAssert();

// The log file gathers the lines of every library and process that writes it
// (each line is appended whole), run after run. A load that opens a file
// larger than this while no other writer has it open starts it afresh.
constexpr int64_t kLogFileCutAboveBytes = 4 * 1024 * 1024;

// Forget the chosen log target and the message count, so that the next message
// chooses again (as after a new load). For tests.
void debugLogReset();

// The number of messages handled in this load.
int32_t debugMessageCount();

// False once the log drops every further message of this load; callers that
// format many lines can stop early.
bool debugLogAccepts();

// ===========================================================================
// Assertions: log "Assert failed at <file> line <line>: \"<text>\"", break into
// an attached debugger, throw the same text as const char*. The text lives in
// thread-local storage, so it outlives the throw.
// ===========================================================================
[[noreturn]] void assertFailed(const char* file, int line, const char* text);

// The text of the last assertion on this thread ("" when none).
const char* lastAssertText();

// A float from outside (a host, a preset, a skin) as a whole number: truncated,
// held to the int32 range, NaN as fallback; a plain cast of such a value is
// undefined.
inline int32_t toInt(float value, int32_t fallback = 0)
{
    if (!(value == value)) return fallback;
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace QV_STD

#define QV_ASSERT(expr)                                                                                                \
    do {                                                                                                               \
        if (!(expr)) ::QV_STD::assertFailed(__FILE__, __LINE__, #expr);                                                \
    } while (0)

// An assertion with a remark in place of the expression.
#define QV_ASSERT_MSG(expr, remark)                                                                                    \
    do {                                                                                                               \
        if (!(expr)) ::QV_STD::assertFailed(__FILE__, __LINE__, remark);                                               \
    } while (0)

namespace QV_STD {

// ===========================================================================
// Tracked allocator
// ===========================================================================
// A block tagged with the file name part of sourceFile and the line. Size 0
// logs and returns null. Line -1 marks blocks that may be freed after the
// unload report. alignment must be a power of two.
void* malloc(size_t size, size_t alignment, const char* sourceFile, int line);
// Frees a tracked block. Null logs; a block freed twice is logged and not
// released again.
void free(void* block, const char* sourceFile, int line);

// Writes the unload report and deactivates the record (runs at library unload;
// callable earlier in tests).
void memoryRecordReport();

struct MemoryStats
{
    int32_t used;
    int32_t allocations;
    int32_t frees;
    int32_t liveBlocks;
    bool active;
};
MemoryStats memoryStats();

// The tag text ("file-line") of a tracked block.
const char* blockTag(const void* block);

} // namespace QV_STD

#define QV_MALLOC(size, alignment) ::QV_STD::malloc((size), (alignment), __FILE__, __LINE__)
#define QV_FREE(block) ::QV_STD::free((block), __FILE__, __LINE__)

namespace QV_STD {

// ===========================================================================
// Formatted output
// ===========================================================================
// Bounded printer: writes at most capacity-1 characters and a terminator;
// a longer text is truncated and logged. Returns the length written.
int sprintvn(char* target, size_t capacity, const char* format, ArgTable& table);
// Unbounded form: the target must be large enough.
int sprintv(char* target, const char* format, ArgTable& table);

// Sprintf into a char array is bounded by the array's size; into a pointer it
// is unbounded (the target must be large enough).
template <class T, class... A>
inline int Sprintf(T&& target, const char* format, const A&... args)
{
    using U = std::remove_cvref_t<T>;
    ArgTable table;
    if (format) fillArguments(table, format, args...);
    if constexpr (std::is_array_v<U>) {
        static_assert(std::is_same_v<std::remove_extent_t<U>, char>, "Sprintf target must be char");
        return sprintvn(target, sizeof(U), format, table);
    } else if constexpr (std::is_null_pointer_v<U>) {
        return sprintv(nullptr, format, table);
    } else {
        static_assert(std::is_convertible_v<T, char*>, "Sprintf target must be char*");
        return sprintv(static_cast<char*>(target), format, table);
    }
}

// Bounded Sprintf with an explicit capacity.
template <class... A>
inline int Snprintf(char* target, size_t capacity, const char* format, const A&... args)
{
    ArgTable table;
    if (format) fillArguments(table, format, args...);
    return sprintvn(target, capacity, format, table);
}

// ===========================================================================
// Formatted input
// ===========================================================================
// Returns the number of conversions stored. Literal format characters skip
// input characters without comparing them. %s stops at the terminator or at
// the format character after the letter; a char-array target is bounded by its
// size (longer text is truncated and logged).
int SScanfv(const char* input, const char* format, ArgTable& table);

template <class... A>
inline int SScanf(const char* input, const char* format, const A&... targets)
{
    ArgTable table;
    const Arg list[sizeof...(A) + 1] = {detail::makeArg(targets)...};
    if (format) collectScanTargets(table, format, list, static_cast<int>(sizeof...(A)));
    return SScanfv(input, format, table);
}

// ===========================================================================
// Number writers (write at target, no terminator, return characters written)
// ===========================================================================
int writeDecimal(char* target, int32_t value, int minWidth = 0);
int writeUnsigned(char* target, uint32_t value, int minWidth = 0);
int writeHexLower(char* target, uint32_t value);
int ItoX(char* target, uint32_t value); // upper case, 1 to 8 digits
// The decimal writer: N decimals (0..19), round half to odd-last-digit-up.
int writeDouble(char* target, double value, int decimals);
// Note name and octave of a MIDI note ("C#5" for 61).
int writeNoteName(char* target, int32_t note);

// ===========================================================================
// Number parsers (store only when a character was read; return consumed)
// ===========================================================================
int parseDecimal(const char* text, int32_t* target);
int parseUnsigned(const char* text, uint32_t* target);
int parseHex(const char* text, uint32_t* target);
int parseFloat(const char* text, float* target);

// ===========================================================================
// String functions
// ===========================================================================
int32_t Strlen(const char* text);
// Bounded copy: at most capacity-1 bytes of text and a terminator; the bytes
// after the terminator keep what they held. A text that does not fit is cut
// before the UTF-8 character the bound falls in, never inside it. A null
// text gives an empty string; capacity 0 writes nothing.
void copyText(char* target, size_t capacity, const char* text);
// The start of the UTF-8 character that the byte at position belongs to: a
// text cut there keeps whole characters only. position itself when it starts
// a character (or its byte is none of a valid character's); text holds at
// least position + 1 bytes.
size_t characterStart(const char* text, size_t position);
int Strcmp(const char* a, const char* b); // 0 equal, 1 otherwise
int strFind(const char* needle, const char* text);
int matchAbbreviation(const char* text, const char* abbreviation);
void escapeString(char* buffer, int limit);
void unescapeString(char* buffer);
const char* getFileName(const char* path);
int replaceChars(char* buffer, const char* set, char replacement);
void toUpper(char* buffer);
int shortenString(char* target, const char* text, int limit);
void removeExtension(char* name, const char* list);
uint32_t getTickCount();

class LineReader
{
public:
    LineReader() = default;
    explicit LineReader(const char* text) { init(text); }
    void init(const char* text);
    // 0 at the end; otherwise the stored length plus 1. target holds maxLength+1.
    int readLine(char* target, int maxLength);
    int32_t linesRead() const { return lines; }
    int32_t position() const { return pos; }

private:
    const char* text = nullptr;
    int32_t pos = 0;
    int32_t lines = 0;
};

// 0 normal, 1 infinity, 2 NaN, 3 magnitude above 10000.
int test_Float(float value, const char* checkName);
float fastLog2(float value);

// %S support: converts a QV_String to 8-bit text into target (at most
// capacity-1 bytes plus a terminator, never splitting a character). Returns the
// length the whole text needs, or -1 when the string is invalid, empty or
// longer than 10000 characters (then nothing is printed).
int stringToAnsi(const QV_String* string, char* target, size_t capacity);

} // namespace QV_STD

// Passes its arguments on to QV_STD::debugPrint (each value fills one slot).
void debugPrintRelay(const char* format, uint64_t a, uint64_t b, uint64_t c);

extern "C" {
__attribute__((visibility("default"))) void Function1();
__attribute__((visibility("default"))) void Function2(const char16_t* text);
}
