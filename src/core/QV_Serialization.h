// Records copied as bytes write themselves field by field into a byte
// stream: every field is exactly 4 bytes in host byte order (little-endian
// here), with no tags, lengths or gaps.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>

class QV_Serializable
{
public:
    virtual int32_t getSerializedSize() const = 0;
    virtual void serialize(std::ostream& s) const = 0;
    virtual void deserialize(std::istream& s) = 0;

protected:
    ~QV_Serializable() = default;
};

// Each operation asserts "s.good()" before and after moving its 4 bytes, so a
// failed or exhausted stream throws instead of yielding a partial value.
class QV_Serialization
{
public:
    static std::ostream& writeInt32(std::ostream& s, int32_t value);
    static std::ostream& writeUInt32(std::ostream& s, uint32_t value);
    static std::ostream& writeFloat(std::ostream& s, float value);

    static std::istream& readInt32(std::istream& s, int32_t& target);
    static std::istream& readUInt32(std::istream& s, uint32_t& target);
    static std::istream& readFloat(std::istream& s, float& target);

    // Bytes written to the stream so far.
    static int32_t streamSize(std::ostringstream& s);
};
