// The text encoding of the binary section of a state text: a compact,
// line-broken run of letters, digits and a few marks, framed by "?" and a
// decimal checksum. It packs runs of equal bytes, repeated 32-bit words and
// a small set of frequent byte values, and survives hosts and editors that
// treat the state as plain text (every character of code 32 or lower is
// ignored when reading).
//
// Layout: "?", ten reference longs (eight letters and ":" each), twenty-six
// reference bytes (two letters each, ":" between), "!", the data symbols
// with optional decimal repeat counts, "=" and the checksum. A "\n" follows
// every 64th character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QV_BinaryCodec {

constexpr int32_t k_referenceLongs = 10;
constexpr int32_t k_referenceBytes = 26;
constexpr int32_t k_lineLength = 64;
// Characters of the header ("?" to "!") before line breaks.
constexpr int32_t k_headerLength = 169;

// Exact number of characters encode writes for these bytes (line breaks
// included, no terminating zero). Runs the encoder without writing.
int32_t encodedLength(const void* data, int32_t length);

// Encodes length bytes into destination, which must have room for
// encodedLength(data, length) characters. Writes no terminating zero.
// Returns the number of characters written.
int32_t encode(char* destination, const void* data, int32_t length);

// Decodes text into destination (or, when destination is null, only checks
// it), producing at most maxBytes bytes. textLength bounds the text (a
// negative value: up to its terminating zero); reading also stops at a zero
// byte. On success *bytesOut (when given) receives the number of bytes
// produced. Failures are logged and leave destination partly written.
bool decode(void* destination, const char* text, int32_t textLength, int32_t maxBytes, int32_t* bytesOut = nullptr);

} // namespace QV_BinaryCodec
