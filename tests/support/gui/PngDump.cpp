/*
 * Moves pixels between drawing contexts, PNG files and memory with libpng. writeContextPng encodes
 * a context's buffer row by row as 8-bit RGBA, and readPngRgba decodes any file libpng's
 * simplified API accepts into RGBA bytes. dumpContext writes a context only when QV_TEST_PNG_DIR
 * is set.
 */
#include "PngDump.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "render/QV_Context.h"

namespace qv_test {

namespace {
struct FileCloser
{
    void operator()(FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
} // namespace

bool writeContextPng(const QV_Context& context, const std::string& path)
{
    const uint8_t* bits = context.getPixels();
    const int32_t w = context.getWidth(), h = context.getHeight(), stride = context.getStride();
    if (!bits || w <= 0 || h <= 0) {
        std::fprintf(stderr, "writeContextPng: context without pixels\n");
        return false;
    }
    // The file closes through FilePtr on every return, including the libpng error path.
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        std::fprintf(stderr, "writeContextPng: cannot open %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng jumps back here on an error inside the calls below; the structures are then freed and
    // false returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "writeContextPng: libpng failed on %s\n", path.c_str());
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(bits + static_cast<size_t>(y) * stride * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPngRgba(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    // The buffer is sized for the RGBA format chosen above, whatever the file's own colour type,
    // and the row stride of 0 below means packed rows.
    pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    return true;
}

std::string dumpContext(const QV_Context& context, const std::string& name)
{
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    // An unset or empty variable writes nothing and answers an empty path.
    if (!folder || !folder[0]) return "";
    std::string path = std::string(folder) + "/" + name + ".png";
    return writeContextPng(context, path) ? path : "";
}

} // namespace qv_test
