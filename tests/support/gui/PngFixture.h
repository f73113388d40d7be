// PNG files made by the tests: every colour type and depth a skin image may
// come in, with the red, green, blue, alpha bytes that a decoder must give
// for them when it does no gamma correction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv_test {

enum class PngKind {
    rgb,
    rgba,
    palette,
    paletteTrns, // palette with a transparency chunk
    grey,
    grey4, // 4-bit grey
    greyAlpha,
    rgb16,
    rgba16,
    grey16,
    rgbTrns, // RGB with one transparent colour
};

struct PngSpec
{
    PngKind kind = PngKind::rgba;
    int32_t width = 7;
    int32_t height = 5;
    bool interlaced = false;
    double gamma = 0.0; // a gAMA chunk with this value when above 0
    bool srgb = false;  // an sRGB chunk
    // Every pixel this colour (red, green, blue, alpha; the kinds without
    // alpha or palette ignore what they cannot hold) instead of the pattern.
    bool solid = false;
    uint8_t solidRgba[4] = {0, 0, 0, 255};
};

// The PNG file's bytes; expectedRgba (when given) receives width x height x 4
// bytes, rows top-down.
std::vector<uint8_t> makePng(const PngSpec& spec, std::vector<uint8_t>* expectedRgba = nullptr);

// makePng written to a file; false when it cannot be written.
bool writePngFixture(const std::string& path, const PngSpec& spec, std::vector<uint8_t>* expectedRgba = nullptr);

// Writes bytes to a file as they are.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The name of a kind, for test output.
const char* pngKindName(PngKind kind);

} // namespace qv_test
