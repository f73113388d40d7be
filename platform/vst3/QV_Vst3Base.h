// Base conventions of the component plug-in format on Linux x86_64, written
// from the binary facts: result codes, the 16-byte identifiers and their byte
// order, the reference-counted base interface, basic types and UTF-16 helpers.
//
// Interface declarations here are classes with only pure virtual methods, in
// the published slot order, and without a virtual destructor: a destructor
// would add two slots and shift every method the host calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using CString = const char*;
using AttrID = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using UnitID = int32_t;
using ProgramListID = int32_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using SpeakerArrangement = uint64_t;
using TSamples = int64_t;
using TQuarterNotes = double;
using CtrlNumber = int16_t;
using KnobMode = int32_t;

static_assert(sizeof(TChar) == 2, "UTF-16 code units");
static_assert(sizeof(String128) == 256);

// Result codes (the non-COM values used on Linux).
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A 16-byte identifier as it arrives in calls (pointer to the bytes).
using TUID = char[16];

// An identifier built from its four published 32-bit words: on Linux each
// word is stored most significant byte first, words in order.
struct Uid
{
    uint8_t bytes[16];

    constexpr bool operator==(const Uid&) const = default;
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
    bool matches(const void* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
};

constexpr Uid makeUid(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    Uid u{};
    const uint32_t w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i) {
        u.bytes[i * 4 + 0] = static_cast<uint8_t>(w[i] >> 24);
        u.bytes[i * 4 + 1] = static_cast<uint8_t>(w[i] >> 16);
        u.bytes[i * 4 + 2] = static_cast<uint8_t>(w[i] >> 8);
        u.bytes[i * 4 + 3] = static_cast<uint8_t>(w[i]);
    }
    return u;
}

// The reference-counted base of every interface: slots 0 to 2.
class FUnknown
{
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// UTF-16 helpers for the fixed-size text fields.
// Copies at most capacity - 1 units of an 8-bit text (bytes taken as Latin-1
// where they are not ASCII) and terminates; clears the rest of the field.
void copyAsciiToTChar(TChar* target, size_t capacity, const char* text);
// Copies a UTF-16 text into another field of capacity units, terminated.
void copyTChar(TChar* target, size_t capacity, const TChar* text);
// Length of a terminated UTF-16 text, at most limit.
size_t tcharLength(const TChar* text, size_t limit);
// Copies an 8-bit text into a char field, terminated, rest cleared.
void copyCString(char* target, size_t capacity, const char* text);

} // namespace qvst3
