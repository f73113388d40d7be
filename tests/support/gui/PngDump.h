// Writes a drawing context to a PNG file (bytes as they are in the buffer:
// red, green, blue, alpha, premultiplied), reads PNG files back, and dumps
// contexts of pixel tests when QV_TEST_PNG_DIR names a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QV_Context;

namespace qv_test {

// False (with a message on standard error) when the file cannot be written
// or the context has no pixels.
bool writeContextPng(const QV_Context& context, const std::string& path);

// Decodes an 8-bit RGBA PNG; false for anything it cannot read.
bool readPngRgba(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);

// Writes the context to $QV_TEST_PNG_DIR/<name>.png when the variable names
// a folder; answers the path written, or "" when nothing was written.
std::string dumpContext(const QV_Context& context, const std::string& name);

} // namespace qv_test
