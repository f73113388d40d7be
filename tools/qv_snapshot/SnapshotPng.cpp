#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "OutputFile.h"
#include "Snapshot.h"

namespace {

bool writeRows(FILE* file, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * size_t(stride));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeRgbaPng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  std::string* reason)
{
    std::string error = "nothing to write";
    if (pixels && width > 0 && height > 0) {
        // Written beside the output and renamed over it when whole: a failed
        // write leaves the old picture as it was.
        qv_tools::OutputTarget target;
        qv_tools::ReplacingFile file;
        if (qv_tools::checkOutputTarget(path, target, error) == qv_tools::k_targetOk && file.create(target, error)) {
            const int copy = ::dup(file.descriptor());
            FILE* stream = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
            if (!stream && copy >= 0) ::close(copy);
            const bool written = stream && writeRows(stream, pixels, width, height, stride);
            const bool closed = stream && std::fclose(stream) == 0;
            if (!written || !closed) error = "cannot write '" + path + "'";
            if (written && closed && file.finish(error) && file.commit(error)) return true;
        }
    }
    if (reason) *reason = error;
    return false;
}
