/*
 * Builds PNG images in memory for decoder tests. makePng turns a PngSpec into rows in the
 * requested colour type and depth, and works out for every pixel the RGBA bytes a decoder should
 * produce. It then passes the rows to encode, which runs libpng with a write callback that appends
 * to a byte vector. A pattern or one solid colour supplies the pixels; palette kinds use a fixed
 * seven-entry palette with optional per-entry alpha, and rgbTrns marks one key colour transparent.
 * writePngFixture stores the result with writeBytes, and an empty encoding counts as failure.
 */
#include "PngFixture.h"

#include <png.h>

#include <cstdio>

namespace qv_test {

namespace {

struct Rgba
{
    uint8_t r, g, b, a;
};

// The pattern: every channel varies across the image, alpha included.
Rgba patternAt(int32_t x, int32_t y)
{
    // Each channel wraps modulo 256 through the casts; at (1, 1) the pattern gives 48, 75, 103,
    // 105.
    return Rgba{static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 + y * 53 + 17),
                static_cast<uint8_t>(x * x + y * 3 + 99), static_cast<uint8_t>(x * 29 + y * 71 + 5)};
}

constexpr int32_t k_paletteSize = 7;
const png_color k_palette[k_paletteSize] = {{200, 10, 10}, {10, 200, 10},   {10, 10, 200},  {250, 250, 0},
                                            {0, 250, 250}, {128, 128, 128}, {255, 255, 255}};
// One alpha per palette entry, used only by paletteTrns.
const png_byte k_paletteAlpha[k_paletteSize] = {0, 64, 128, 255, 200, 10, 255};

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the vector passed to png_set_write_fn in encode, so encoded bytes
    // accumulate in encode's result.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush.
void flushNothing(png_structp) {}

// libpng returns to the recovery point by longjmp: nothing here changes
// after it is set.
std::vector<uint8_t> encode(std::vector<std::vector<uint8_t>>& rows, const PngSpec& spec, const int depth,
                            const int colourType, const uint8_t keyRed, const uint8_t keyGreen, const uint8_t keyBlue)
{
    const int32_t w = spec.width, h = spec.height;
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Failure to create the structures, like any later libpng error, yields an empty vector.
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette goes in for both palette kinds. tRNS with an alpha list follows only for
    // paletteTrns, while rgbTrns instead writes the key colour as its single transparent value.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, k_palette, k_paletteSize);
    if (spec.kind == PngKind::paletteTrns) png_set_tRNS(png, info, k_paletteAlpha, k_paletteSize, nullptr);
    if (spec.kind == PngKind::rgbTrns) {
        png_color_16 colour{};
        colour.red = keyRed;
        colour.green = keyGreen;
        colour.blue = keyBlue;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // A gamma of 0 or below writes no gAMA chunk.
    if (spec.gamma > 0.0) png_set_gAMA(png, info, spec.gamma);
    if (spec.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // png_write_image handles interlacing itself, so the same row pointers serve both interlaced
    // and plain files.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace

const char* pngKindName(PngKind kind)
{
    switch (kind) {
    case PngKind::rgb: return "rgb";
    case PngKind::rgba: return "rgba";
    case PngKind::palette: return "palette";
    case PngKind::paletteTrns: return "paletteTrns";
    case PngKind::grey: return "grey";
    case PngKind::grey4: return "grey4";
    case PngKind::greyAlpha: return "greyAlpha";
    case PngKind::rgb16: return "rgb16";
    case PngKind::rgba16: return "rgba16";
    case PngKind::grey16: return "grey16";
    case PngKind::rgbTrns: return "rgbTrns";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

std::vector<uint8_t> makePng(const PngSpec& spec, std::vector<uint8_t>* expectedRgba)
{
    const int32_t w = spec.width, h = spec.height;
    // 8-bit RGBA is the starting choice and each case changes only what differs, so rgba keeps
    // both and rgba16 changes just the depth.
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    switch (spec.kind) {
    case PngKind::rgb:
    case PngKind::rgbTrns: colourType = PNG_COLOR_TYPE_RGB; break;
    case PngKind::rgba: break;
    case PngKind::palette:
    case PngKind::paletteTrns: colourType = PNG_COLOR_TYPE_PALETTE; break;
    case PngKind::grey: colourType = PNG_COLOR_TYPE_GRAY; break;
    case PngKind::grey4:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 4;
        break;
    case PngKind::greyAlpha: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngKind::rgb16:
        colourType = PNG_COLOR_TYPE_RGB;
        depth = 16;
        break;
    case PngKind::rgba16: depth = 16; break;
    case PngKind::grey16:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 16;
        break;
    }
    // The transparent colour of rgbTrns: the pattern's colour at (1, 1).
    const Rgba key = spec.solid ? Rgba{spec.solidRgba[0], spec.solidRgba[1], spec.solidRgba[2], 255} : patternAt(1, 1);

    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    // The expected buffer is w * h * 4 bytes, rows top-down with no padding; pixel (x, y) starts
    // at (y * w + x) * 4.
    if (expectedRgba) expectedRgba->assign(static_cast<size_t>(w) * h * 4, 0);
    for (int32_t y = 0; y < h; ++y) {
        std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
        for (int32_t x = 0; x < w; ++x) {
            // Solid pixels take all four bytes of solidRgba; kinds without alpha then override
            // out.a below.
            Rgba p = spec.solid ? Rgba{spec.solidRgba[0], spec.solidRgba[1], spec.solidRgba[2], spec.solidRgba[3]}
                                : patternAt(x, y);
            Rgba out = p;
            auto put16 = [&row](uint8_t v) {
                row.push_back(v);
                row.push_back(v); // v * 257: every 16-to-8 conversion gives v back
            };
            switch (spec.kind) {
            case PngKind::rgb:
            case PngKind::rgbTrns:
                row.insert(row.end(), {p.r, p.g, p.b});
                // Only pixels whose RGB equals the key expect alpha 0. With solid set, every pixel
                // matches, so the whole rgbTrns image expects transparency. The pattern matches at
                // (1, 1) and wherever its values wrap to the same bytes.
                out.a = (spec.kind == PngKind::rgbTrns && p.r == key.r && p.g == key.g && p.b == key.b) ? 0 : 255;
                break;
            case PngKind::rgba: row.insert(row.end(), {p.r, p.g, p.b, p.a}); break;
            case PngKind::palette:
            case PngKind::paletteTrns: {
                // Pattern pixels index (x + 2y) mod 7, e.g. (3, 2) gives index 0; solid images use
                // solidRgba[0] mod 7 throughout.
                const int32_t index = spec.solid ? spec.solidRgba[0] % k_paletteSize : (x + 2 * y) % k_paletteSize;
                row.push_back(static_cast<uint8_t>(index));
                out = Rgba{k_palette[index].red, k_palette[index].green, k_palette[index].blue,
                           spec.kind == PngKind::paletteTrns ? k_paletteAlpha[index] : uint8_t(255)};
                break;
            }
            case PngKind::grey:
                row.push_back(p.r);
                out = Rgba{p.r, p.r, p.r, 255};
                break;
            case PngKind::grey4: {
                // Keeps the top four bits. Even x starts a new byte in its high nibble and odd x
                // fills the low nibble, so an odd width leaves the last low nibble zero. Expected
                // values scale by 17, so 15 gives 255, and p.r = 200 gives 12 and then 204.
                const uint8_t v = p.r >> 4;
                if (x % 2 == 0)
                    row.push_back(static_cast<uint8_t>(v << 4));
                else
                    row.back() |= v;
                out =
                    Rgba{static_cast<uint8_t>(v * 17), static_cast<uint8_t>(v * 17), static_cast<uint8_t>(v * 17), 255};
                break;
            }
            case PngKind::greyAlpha:
                row.insert(row.end(), {p.r, p.a});
                out = Rgba{p.r, p.r, p.r, p.a};
                break;
            case PngKind::rgb16:
                put16(p.r);
                put16(p.g);
                put16(p.b);
                out.a = 255;
                break;
            case PngKind::rgba16:
                put16(p.r);
                put16(p.g);
                put16(p.b);
                put16(p.a);
                break;
            case PngKind::grey16:
                put16(p.r);
                out = Rgba{p.r, p.r, p.r, 255};
                break;
            }
            if (expectedRgba) {
                uint8_t* e = expectedRgba->data() + (static_cast<size_t>(y) * w + x) * 4;
                e[0] = out.r;
                e[1] = out.g;
                e[2] = out.b;
                e[3] = out.a;
            }
        }
    }

    return encode(rows, spec, depth, colourType, key.r, key.g, key.b);
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // An empty vector writes nothing but still creates or truncates the file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even when the write fell short, and a failing close also answers false.
    return std::fclose(file) == 0 && ok;
}

bool writePngFixture(const std::string& path, const PngSpec& spec, std::vector<uint8_t>* expectedRgba)
{
    const std::vector<uint8_t> bytes = makePng(spec, expectedRgba);
    // An encoding failure gives no bytes and no file.
    return !bytes.empty() && writeBytes(path, bytes);
}

} // namespace qv_test
