/*
 * Generates procedural textures into a context's 32-bit pixels. A fixed gradient lattice, built
 * once, feeds noise2, and perlinNoise2D sums its octaves. fillNormalised samples that sum over the
 * pixel grid, rescales it to 0..1 and hands each value to a per-pixel painter. It keeps the last
 * field, so repeated fills with the same size and settings skip the sampling. The cellular noise
 * hashes each cell as it goes and needs no tables.
 */
#include "render/QV_Noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"

namespace {

constexpr int32_t k_tableSize = 256;
constexpr int32_t k_tableMask = 255;
// Adding this before truncating keeps coordinates above -4096 positive, so the int cast acts as
// floor; the mask then wraps the cell to 0..255.
constexpr float k_latticeOffset = 4096.0f;

struct NoiseTables
{
    // Both tables hold their 256 entries twice (plus two more), so p[i + by] with i and by each up
    // to 255 stays inside without a second mask.
    int32_t p[k_tableSize + k_tableSize + 2];
    float g2[k_tableSize + k_tableSize + 2][2];
};

// The lattice set-up with a random source that always answers 0: every
// gradient is (-1, -1) normalised and the shuffle (entry i swapped with entry
// 0, i from 255 down) leaves p[i] = (i + 1) mod 256.
NoiseTables makeTables()
{
    NoiseTables t{};
    for (int32_t i = 0; i < k_tableSize; ++i) {
        t.p[i] = i;
        const float gx = -1.0f, gy = -1.0f;
        const float len = std::sqrt(gx * gx + gy * gy);
        t.g2[i][0] = gx / len;
        t.g2[i][1] = gy / len;
    }
    for (int32_t i = k_tableSize - 1; i > 0; --i) {
        const int32_t j = 0; // the random source's only answer
        std::swap(t.p[i], t.p[j]);
    }
    for (int32_t i = 0; i < k_tableSize + 2; ++i) {
        t.p[k_tableSize + i] = t.p[i];
        t.g2[k_tableSize + i][0] = t.g2[i][0];
        t.g2[k_tableSize + i][1] = t.g2[i][1];
    }
    return t;
}

const NoiseTables& tables()
{
    static const NoiseTables t = makeTables();
    return t;
}

// 3r² - 2r³: 0 at 0, 0.5 at 0.5, 1 at 1, with zero slope at both ends so neighbouring cells join
// smoothly.
inline float sCurve(float r) { return r * r * (3.0f - 2.0f * r); }
inline float lerp(float t, float a, float b) { return a + t * (b - a); }

// The pixel's alpha from a raw little-endian pixel word.
inline uint32_t alphaOf(uint32_t raw) { return raw >> 24; }
// Puts g into the three low bytes and a into the top byte; both must be at most 255 or they spill
// into the next byte.
inline uint32_t grey(uint32_t g, uint32_t a) { return g | (g << 8) | (g << 16) | (a << 24); }

// Range of the fractal noise over the context's sample grid.
template <typename Visit>
void forEachSample(int32_t w, int32_t h, float zoomX, float zoomY, Visit visit)
{
    // Dividing by the longer side keeps the aspect: for 200 by 100 pixels the step is 0.005, so x
    // runs up to 0.995 zoomX and y up to 0.495 zoomY.
    const double step = 1.0 / std::max(w, h);
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) visit(j, i, j * step * zoomX, i * step * zoomY);
}

// Noise normalised to 0..1 over the context (a zero range gives 0), handed to
// paint for each pixel.
template <typename Paint>
void fillNormalised(QV_Context* context, float zoomX, float zoomY, float alpha, float beta, int32_t octaves,
                    Paint paint)
{
    if (!context) return;
    auto* pixels = reinterpret_cast<uint32_t*>(context->getPixels());
    const int32_t w = context->getWidth(), h = context->getHeight();
    if (!pixels || w <= 0 || h <= 0) return;
    // The normalised texture depends only on the size and the settings, not
    // on the pixels, so the last one is kept and reused while they stay the
    // same (process-wide, GUI thread only).
    struct Field
    {
        int32_t w = -1, h = -1, octaves = 0;
        float settings[4] = {};
        std::vector<float> values; // normalised, one per pixel
    };
    static Field field;
    const float settings[4] = {zoomX, zoomY, alpha, beta};
    // The settings are compared bit for bit, so 0.0 and -0.0 count as different settings.
    const bool same = field.w == w && field.h == h && field.octaves == octaves &&
                      std::memcmp(field.settings, settings, sizeof(settings)) == 0;
    if (!same) {
        field.w = -1;                   // unusable until complete
        static std::vector<double> raw; // kept between fills
        raw.resize(static_cast<size_t>(w) * h);
        double minimum = 1.0, maximum = 0.0;
        forEachSample(w, h, zoomX, zoomY, [&](int32_t j, int32_t i, double x, double y) {
            const double v = perlinNoise2D(x, y, alpha, beta, octaves);
            raw[static_cast<size_t>(i) * w + j] = v;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        });
        const double range = maximum - minimum;
        field.values.resize(raw.size());
        for (size_t i = 0; i < raw.size(); ++i)
            field.values[i] = range > 0.0 ? static_cast<float>(std::clamp((raw[i] - minimum) / range, 0.0, 1.0)) : 0.0f;
        field.w = w;
        field.h = h;
        field.octaves = octaves;
        std::memcpy(field.settings, settings, sizeof(settings));
    }
    const size_t count = static_cast<size_t>(w) * h;
    // Paint receives the existing pixel and its normalised value and returns the new pixel.
    for (size_t i = 0; i < count; ++i) pixels[i] = paint(pixels[i], field.values[i]);
}

} // namespace

float noise2(float x, float y)
{
    const NoiseTables& t = tables();
    const float tx = x + k_latticeOffset;
    const int32_t bx0 = static_cast<int32_t>(tx) & k_tableMask;
    const int32_t bx1 = (bx0 + 1) & k_tableMask;
    const float rx0 = tx - static_cast<float>(static_cast<int32_t>(tx));
    const float rx1 = rx0 - 1.0f;
    const float ty = y + k_latticeOffset;
    const int32_t by0 = static_cast<int32_t>(ty) & k_tableMask;
    const int32_t by1 = (by0 + 1) & k_tableMask;
    const float ry0 = ty - static_cast<float>(static_cast<int32_t>(ty));
    const float ry1 = ry0 - 1.0f;

    const int32_t i = t.p[bx0];
    const int32_t j = t.p[bx1];
    const int32_t b00 = t.p[i + by0];
    const int32_t b10 = t.p[j + by0];
    const int32_t b01 = t.p[i + by1];
    const int32_t b11 = t.p[j + by1];

    const float sx = sCurve(rx0);
    const float sy = sCurve(ry0);
    // Each corner's gradient is dotted with the offset from that corner, and the results are
    // blended with the s-curve weights. With every gradient (-0.7071, -0.7071), at (0.5, 0.5) the
    // top row gives -0.7071 and 0, blended to -0.3536. The bottom row gives 0 and 0.7071, blended
    // to 0.3536, and the answer is 0.
    float u = rx0 * t.g2[b00][0] + ry0 * t.g2[b00][1];
    float v = rx1 * t.g2[b10][0] + ry0 * t.g2[b10][1];
    const float a = lerp(sx, u, v);
    u = rx0 * t.g2[b01][0] + ry1 * t.g2[b01][1];
    v = rx1 * t.g2[b11][0] + ry1 * t.g2[b11][1];
    const float b = lerp(sx, u, v);
    return lerp(sy, a, b);
}

double perlinNoise2D(double x, double y, double alpha, double beta, int32_t octaves)
{
    double sum = 0.0, scale = 1.0;
    for (int32_t n = 0; n < octaves; ++n) {
        // Octaves of 0 or less give 0. Example with alpha 2, beta 2 and three octaves: weights 1,
        // 1/2 and 1/4 at frequencies 1, 2 and 4.
        sum += noise2(static_cast<float>(x), static_cast<float>(y)) / scale;
        scale *= alpha;
        x *= beta;
        y *= beta;
    }
    return sum;
}

float worleyNoise(float x, float y, uint32_t seed)
{
    // Only the nearest feature point is used, so the nearest distance is all
    // that needs keeping.
    float nearest = 6666.0f;
    const int32_t cx0 = static_cast<int32_t>(std::floor(x));
    const int32_t cy0 = static_cast<int32_t>(std::floor(y));
    // Puts 23 hash bits into the mantissa of a float with the exponent of 1.0, which gives a value
    // in [1, 2), so the answer lies in [0, 1).
    auto unitFloat = [](uint32_t h) { return std::bit_cast<float>((h & 0x7FFFFFu) | 0x3F800000u) - 1.0f; };
    // Only the point's own cell and its eight neighbours are searched.
    for (int32_t cx = cx0 - 1; cx <= cx0 + 1; ++cx) {
        const uint32_t u = ((static_cast<uint32_t>(cx) + seed) ^ 0x811C9DC5u) * 16777619u;
        for (int32_t cy = cy0 - 1; cy <= cy0 + 1; ++cy) {
            uint32_t h = 12345u - ((u ^ static_cast<uint32_t>(cy)) * 131238505u);
            // Each cell holds 1 to 8 feature points, taken from three bits of its hash; h restarts
            // from the cell coordinates and seed, so the same cell always gives the same points.
            const uint32_t points = ((h >> 16) & 7u) + 1u;
            for (uint32_t k = 0; k < points; ++k) {
                h = h * 1103515245u + 12345u;
                const float fx = unitFloat(h);
                h = h * 1103515245u + 12345u;
                const float fy = unitFloat(h);
                h = h * 1103515245u + 12345u;
                const float dx = static_cast<float>(cx) + fx - x;
                const float dy = static_cast<float>(cy) + fy - y;
                nearest = std::min(nearest, dx * dx + dy * dy);
            }
        }
    }
    // Squared distances of 1 or more all give 1.
    return std::clamp(nearest, 0.0f, 1.0f);
}

void fillPerlinNoise(QV_Context* context, float zoomX, float zoomY, float alpha, float beta, int32_t octaves)
{
    fillNormalised(context, zoomX, zoomY, alpha, beta, octaves, [](uint32_t px, float v) {
        const uint32_t a = alphaOf(px);
        // Grey level is alpha times v, truncated: alpha 255 and v 0.5 give 127, and alpha 0 gives
        // black with alpha 0.
        return grey(static_cast<uint32_t>(static_cast<float>(a) * v), a);
    });
}

void fillPerlinGradient(QV_Context* context, float zoomX, float zoomY, float alpha, float beta, int32_t octaves,
                        const QV_Colour* colour)
{
    if (!colour) {
        fillPerlinNoise(context, zoomX, zoomY, alpha, beta, octaves);
        return;
    }
    // A single colour object is reused for every pixel; the painter captures it by reference.
    QV_Colour at;
    fillNormalised(context, zoomX, zoomY, alpha, beta, octaves, [&](uint32_t px, float v) {
        at.evaluateAt(colour, v);
        // A is the colour's alpha as a whole number 0..255, and the colour channels are scaled by
        // it into premultiplied values.
        const float A = std::trunc(std::clamp(at.getAlpha(), 0.0f, 1.0f) * 255.0f);
        const uint32_t ch[4] = {static_cast<uint32_t>(std::clamp(at.getRed(), 0.0f, 1.0f) * A),
                                static_cast<uint32_t>(std::clamp(at.getGreen(), 0.0f, 1.0f) * A),
                                static_cast<uint32_t>(std::clamp(at.getBlue(), 0.0f, 1.0f) * A),
                                static_cast<uint32_t>(A)};
        const uint32_t a = alphaOf(px);
        uint32_t out = 0;
        // Each channel, alpha included, is scaled by the pixel's old alpha with (c × a + 255) >>
        // 8: c 255 and a 255 give 255, c 128 and a 128 give 64. Red goes in the low byte and alpha
        // in the top byte, where alphaOf reads it.
        for (int32_t c = 0; c < 4; ++c) out |= ((ch[c] * a + 255u) >> 8) << (8 * c);
        return out;
    });
}

void fillWorleyNoise(QV_Context* context, uint32_t seed, float zoom)
{
    QV_STD::debugPrint("seed %d", static_cast<int32_t>(seed));
    if (!context) return;
    auto* pixels = reinterpret_cast<uint32_t*>(context->getPixels());
    const int32_t w = context->getWidth(), h = context->getHeight();
    if (!pixels || w <= 0 || h <= 0) return;
    // Example: zoom 4 on a context 256 pixels wide gives a step of 16/256 = 0.0625, so the width
    // spans 16 cells.
    const float step = zoom * zoom / static_cast<float>(std::max(w, h));
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) {
            uint32_t& px = pixels[static_cast<size_t>(i) * w + j];
            const uint32_t a = alphaOf(px);
            const float v = worleyNoise(static_cast<float>(j) * step, static_cast<float>(i) * step, seed);
            px = grey(static_cast<uint32_t>(static_cast<float>(a) * v), a);
        }
}
