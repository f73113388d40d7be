/*
 * Moves 4-byte integers and floats between records and byte streams as their raw host-order bytes.
 * Every public read and write passes to one of two templates, which check the stream before and
 * after the transfer and report a bad stream through QV_STD::assertFailed with a fixed line
 * number. streamSize counts the bytes written so far to a string stream.
 */
#include "core/QV_Serialization.h"

#include <cstring>

#include "core/QV_STD.h"

namespace {

// Copies the 4 bytes of value as they lie in memory. lineBefore and lineAfter are only the line
// numbers quoted in the two assertions.
template <class T>
std::ostream& writeField(std::ostream& s, T value, int lineBefore, int lineAfter)
{
    static_assert(sizeof(T) == 4, "fields are 4 bytes");
    if (!s.good()) QV_STD::assertFailed(__FILE__, lineBefore, "s.good()");
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    s.write(bytes, 4);
    if (!s.good()) QV_STD::assertFailed(__FILE__, lineAfter, "s.good()");
    return s;
}

template <class T>
std::istream& readField(std::istream& s, T& target, int lineBefore, int lineAfter)
{
    static_assert(sizeof(T) == 4, "fields are 4 bytes");
    if (!s.good()) QV_STD::assertFailed(__FILE__, lineBefore, "s.good()");
    char bytes[4];
    s.read(bytes, 4);
    // A short read leaves the target untouched and throws.
    if (!s.good()) QV_STD::assertFailed(__FILE__, lineAfter, "s.good()");
    std::memcpy(&target, bytes, 4);
    return s;
}

} // namespace

std::ostream& QV_Serialization::writeInt32(std::ostream& s, int32_t value) { return writeField(s, value, 39, 41); }

std::ostream& QV_Serialization::writeUInt32(std::ostream& s, uint32_t value) { return writeField(s, value, 47, 49); }

std::ostream& QV_Serialization::writeFloat(std::ostream& s, float value) { return writeField(s, value, 55, 57); }

std::istream& QV_Serialization::readInt32(std::istream& s, int32_t& target) { return readField(s, target, 87, 89); }

std::istream& QV_Serialization::readUInt32(std::istream& s, uint32_t& target) { return readField(s, target, 96, 98); }

std::istream& QV_Serialization::readFloat(std::istream& s, float& target) { return readField(s, target, 105, 107); }

// tellp gives -1 on a failed stream, and the string buffer's size then serves as the count.
int32_t QV_Serialization::streamSize(std::ostringstream& s)
{
    const std::streamoff position = s.tellp();
    if (position >= 0) return static_cast<int32_t>(position);
    return static_cast<int32_t>(s.str().size());
}
