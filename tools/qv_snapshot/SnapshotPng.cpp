#include <png.h>

#include <cstdint>
#include <new>
#include <vector>

#include "OutputFile.h"
#include "Snapshot.h"

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool added = true;
    try {
        bytes->insert(bytes->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        added = false;
    }
    // Outside the handler: png_error leaves by longjmp.
    if (!added) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

} // namespace

// In memory: the file is then written in one piece, whose failure (a full
// disk) comes with the system's reason.
bool encodeRgbaPng(std::vector<uint8_t>& bytes, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
{
    bytes.clear();
    if (!pixels || width <= 0 || height <= 0) return false;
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
    png_set_write_fn(png, &bytes, appendBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool mayReplaceWithPng(const qv_tools::OutputTarget& target, std::string& reason, bool lastLook)
{
    static const char k_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    std::string head;
    if (!target.exists || (qv_tools::readFileHead(target.file, sizeof k_signature, head) &&
                           head == std::string(k_signature, sizeof k_signature)))
        return true;
    reason = qv_tools::foundThere(target.path, lastLook) + "a PNG picture: not overwritten";
    return false;
}

bool writeRgbaPng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  std::string* reason)
{
    qv_tools::OutputTarget found;
    std::string error;
    if (qv_tools::checkOutputTarget(path, found, error) == qv_tools::k_targetOk &&
        qv_tools::mayReadTarget(found, error) && mayReplaceWithPng(found, error))
        return writeRgbaPng(found, pixels, width, height, stride, reason);
    if (reason) *reason = error;
    return false;
}

bool writeRgbaPng(const qv_tools::OutputTarget& found, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride, std::string* reason)
{
    const std::string& path = found.path;
    std::string error = "nothing to write";
    if (!pixels || width <= 0 || height <= 0) {
        if (reason) *reason = error;
        return false;
    }
    // Written beside the output and renamed over it when whole: a failed
    // write leaves the old picture as it was.
    qv_tools::reachWriteStep(qv_tools::WriteStep::beforeContent, path);
    std::vector<uint8_t> bytes;
    if (!encodeRgbaPng(bytes, pixels, width, height, stride)) {
        if (reason) *reason = "cannot encode '" + path + "' as PNG";
        return false;
    }
    qv_tools::ReplacingFile file;
    if (!file.create(found, error) || !file.write(bytes.data(), bytes.size(), error) || !file.finish(error)) {
        if (reason) *reason = error;
        return false;
    }
    // What is there now: a document saved over the output while the editor
    // was drawn is refused by its kind, any other newcomer by commit.
    qv_tools::OutputTarget now;
    const bool mayReplace = qv_tools::checkOutputTarget(path, now, error) == qv_tools::k_targetOk &&
                            qv_tools::mayReadTarget(now, error) && mayReplaceWithPng(now, error, true);
    if (mayReplace && file.commit(error)) return true;
    // Nothing written over it and the picture not lost: it is kept beside.
    std::string kept, keepError;
    error += file.keepBeside(kept, keepError) ? "; the picture is kept as '" + kept + "'" : "; " + keepError;
    if (reason) *reason = error;
    return false;
}
