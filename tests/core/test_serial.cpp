/*
 * Checks the binary stream helpers: exact little-endian bytes for 32-bit integers and floats, and
 * a round trip back to the same values. It also checks that a failing stream throws an assertion
 * text naming the failed check instead of leaving a partial value.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/QV_Serialization.h"

namespace {

// Runs f and returns the const char* it throws, or an empty string if it returns normally; other
// exception types pass through.
template <class F>
std::string thrownText(F&& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}

} // namespace

TEST(Serialization, ExactBytesAndRoundTrip)
{
    std::ostringstream out;
    QV_Serialization::writeInt32(out, -1);
    QV_Serialization::writeUInt32(out, 7u);
    QV_Serialization::writeFloat(out, 1.0f);
    EXPECT_EQ(QV_Serialization::streamSize(out), 12);
    const std::string bytes = out.str();
    // Low byte first: -1 is four 0xFF bytes, 7 is 07 00 00 00, and 1.0f is IEEE 754 single
    // 0x3F800000.
    const unsigned char expected[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F};
    ASSERT_EQ(bytes.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expected[i]) << "byte " << i;

    std::istringstream in(bytes);
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    QV_Serialization::readInt32(in, i);
    QV_Serialization::readUInt32(in, u);
    QV_Serialization::readFloat(in, f);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(f, 1.0f);
}

TEST(Serialization, FailedStreamsThrowInsteadOfPartialValues)
{
    // Only three of the four bytes an int32 needs.
    std::istringstream shortInput(std::string("\x01\x02\x03", 3));
    int32_t target = 42;
    const std::string text = thrownText([&] { QV_Serialization::readInt32(shortInput, target); });
    EXPECT_NE(text.find("QV_Serialization.cpp line 89: \"s.good()\""), std::string::npos) << text;
    EXPECT_EQ(target, 42) << "a short read must not leave a partial value";

    // Already failed: the check before the transfer fires.
    std::istringstream empty;
    float f = 0;
    // The empty stream starts good, so the first read passes the check before the transfer and
    // fails the one after it. That leaves the stream failed, so the second call fires the earlier
    // check.
    EXPECT_NE(thrownText([&] { QV_Serialization::readFloat(empty, f); }).find("line 107"), std::string::npos);
    EXPECT_NE(thrownText([&] { QV_Serialization::readFloat(empty, f); }).find("line 105"), std::string::npos);

    std::ostringstream broken;
    // A stream already marked bad makes the write's check throw before anything is written.
    broken.setstate(std::ios::badbit);
    EXPECT_NE(thrownText([&] { QV_Serialization::writeUInt32(broken, 1); }).find("line 47: \"s.good()\""),
              std::string::npos);
}
