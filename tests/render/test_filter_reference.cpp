// The context filters against plain per-pixel forms of the same arithmetic
// (QV_Colour for the colour filters, getPixel/setPixel and one line at a time
// for the passes) on small images with every kind of alpha and odd sizes.
// The faster forms must give the same bytes exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "RenderTestUtil.h"
#include "render/QV_Colour.h"

using namespace render_test;

namespace {

// Premultiplied pixels: opaque, transparent and partly covered, some with a
// colour above their alpha (as filters may leave them).
void paintRandom(QV_Context& c, int32_t w, int32_t h, uint32_t seed)
{
    c.resize(w, h);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // A quarter of the pixels are transparent, a quarter opaque and half have a random
            // alpha.
            const uint32_t kind = random() % 4;
            const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256;
            // One pixel in 16 lets its colour channels run up to 255, above its alpha.
            const uint32_t limit = random() % 16 == 0 ? 255 : a;
            c.setPixel(x, y, rgba(random() % (limit + 1), random() % (limit + 1), random() % (limit + 1), a));
        }
}

// Runs of equal pixels, as flat areas of a skin give them.
void paintRuns(QV_Context& c, int32_t w, int32_t h, uint32_t seed)
{
    c.resize(w, h);
    std::mt19937 random(seed);
    uint32_t run = 0, pixel = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (run == 0) {
                // Runs are 1..13 pixels long and a third of them are opaque.
                run = 1 + random() % 13;
                const uint32_t a = random() % 3 == 0 ? 255 : random() % 256;
                pixel = rgba(random() % (a + 1), random() % (a + 1), random() % (a + 1), a);
            }
            --run;
            c.setPixel(x, y, pixel);
        }
}

std::vector<uint32_t> pixels(const QV_Context& c)
{
    std::vector<uint32_t> out(static_cast<size_t>(c.getWidth()) * c.getHeight());
    // Copies width × height pixels from the start of the buffer.
    std::memcpy(out.data(), c.getPixels(), out.size() * 4);
    return out;
}

// Plain forms: one pixel or one line at a time.
template <typename Change>
void recolourPlain(QV_Context& c, Change change)
{
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) {
            const uint32_t p = pixelAt(c, x, y);
            // Transparent pixels are left as they are.
            if (alpha(p) == 0) continue;
            QV_Colour colour;
            colour.setRgba(red(p), green(p), blue(p), alpha(p));
            colour.unpremultiply();
            change(colour);
            // The new alpha is truncated to a whole byte first, and each channel is scaled by it.
            // For example, alpha 0.5 gives A = 127, and full red then gives 127.
            const float A = static_cast<float>(static_cast<int32_t>(std::clamp(colour.alpha, 0.0f, 1.0f) * 255.0f));
            auto byte = [A](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * A); };
            c.setPixel(x, y, rgba(byte(colour.red), byte(colour.green), byte(colour.blue), static_cast<uint32_t>(A)));
        }
}

void gammaPlain(QV_Context& c, float gamma)
{
    uint8_t table[256];
    // table[i] is i/255 raised to 1/gamma, scaled to 255 and rounded to the nearest byte.
    for (int32_t i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(
            std::clamp(std::trunc(std::pow(i / 255.0, 1.0 / static_cast<double>(gamma)) * 255.0 + 0.5), 0.0, 255.0));
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) {
            const uint32_t p = pixelAt(c, x, y);
            const int32_t a = static_cast<int32_t>(alpha(p));
            uint32_t out[3];
            for (int ch = 0; ch < 3; ++ch) {
                int32_t i = static_cast<int32_t>((p >> (8 * ch)) & 0xff);
                // Unpremultiplies with rounding, only for partial alpha; for example, a = 128 and
                // i = 64 give (64 + 16320) / 128 = 128.
                if (a != 0 && a != 255) i = std::min((a / 2 + i * 255) / a, 255);
                // Premultiplies the looked-up value again, as (value · a + 255) >> 8.
                out[ch] = (table[i] * a + 255) >> 8;
            }
            c.setPixel(x, y, rgba(out[0], out[1], out[2], static_cast<uint32_t>(a)));
        }
}

void gaussianPlain(QV_Context& c, float radius)
{
    const float r = std::max(radius, 1.0f);
    // The kernel reaches a taps each side, the radius rounded: 2 gives 5 weights and 6.3 gives 13,
    // within the 32 of the array.
    const int32_t a = static_cast<int32_t>(r + 0.5f);
    const float sigma = r / 3.0f;
    float weights[32], sum = 0;
    for (int32_t i = -a; i <= a; ++i) {
        weights[i + a] = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)) /
                         std::sqrt(2.0f * 3.14159265f * sigma * sigma);
        sum += weights[i + a];
    }
    // The weights are normalised so they sum to 1.
    for (int32_t i = 0; i <= 2 * a; ++i) weights[i] /= sum;
    auto pass = [&](bool rows) {
        const int32_t lines = rows ? c.getHeight() : c.getWidth(), length = rows ? c.getWidth() : c.getHeight();
        for (int32_t l = 0; l < lines; ++l) {
            std::vector<uint32_t> out(static_cast<size_t>(length));
            for (int32_t i = 0; i < length; ++i) {
                float s[4] = {0, 0, 0, 0};
                for (int32_t t = -a; t <= a; ++t) {
                    uint32_t p = 0;
                    // Pixels past either end of the line count as transparent zero.
                    if (i + t >= 0 && i + t < length) p = rows ? pixelAt(c, i + t, l) : pixelAt(c, l, i + t);
                    for (int ch = 0; ch < 4; ++ch) s[ch] += static_cast<float>((p >> (8 * ch)) & 0xff) * weights[t + a];
                }
                // Alpha is capped at 255 and each colour at that alpha, then truncated.
                const float al = std::min(s[3], 255.0f);
                out[static_cast<size_t>(i)] =
                    rgba(static_cast<uint32_t>(std::min(s[0], al)), static_cast<uint32_t>(std::min(s[1], al)),
                         static_cast<uint32_t>(std::min(s[2], al)), static_cast<uint32_t>(al));
            }
            // A line is written only after all of it is computed, so each output reads the line's
            // unchanged input; the column pass reads the row pass's result.
            for (int32_t i = 0; i < length; ++i)
                rows ? c.setPixel(i, l, out[static_cast<size_t>(i)]) : c.setPixel(l, i, out[static_cast<size_t>(i)]);
        }
    };
    pass(true);
    pass(false);
}

void noisePlain(QV_Context& c, uint32_t u, uint32_t v, const std::function<float(float)>& noiseOf)
{
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) {
            u += 859219139u;
            v = (v ^ 0x8c52fu) + u;
            // The low 23 bits of v become the mantissa of a float in [1, 2).
            const float r = std::bit_cast<float>((v & 0x7fffffu) | 0x3f800000u);
            const uint32_t p = pixelAt(c, x, y);
            // The noise is scaled by the pixel's alpha, added to each colour channel and clamped
            // to 0..255; alpha is kept.
            const float n = noiseOf(r) * static_cast<float>(alpha(p));
            uint32_t out[3];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] =
                    static_cast<uint32_t>(std::clamp(static_cast<float>((p >> (8 * ch)) & 0xff) + n, 0.0f, 255.0f));
            c.setPixel(x, y, rgba(out[0], out[1], out[2], alpha(p)));
        }
}

void sharpenPlain(QV_Context& c, float k)
{
    auto pass = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy, int32_t n) {
        float s[3] = {0, 0, 0};
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + dx * i, y = y0 + dy * i;
            const uint32_t p = pixelAt(c, x, y);
            uint32_t out[3];
            for (int ch = 0; ch < 3; ++ch) {
                // Each output is the pixel times (1 − k) minus k times the previous output,
                // clamped to the pixel's alpha. Rows are passed forward and then backward, then
                // columns down and up, each pass reading what the one before left.
                s[ch] = static_cast<float>((p >> (8 * ch)) & 0xff) * (1.0f - k) - s[ch] * k;
                out[ch] = static_cast<uint32_t>(std::clamp(s[ch], 0.0f, static_cast<float>(alpha(p))));
            }
            c.setPixel(x, y, rgba(out[0], out[1], out[2], alpha(p)));
        }
    };
    const int32_t w = c.getWidth(), h = c.getHeight();
    for (int32_t y = 0; y < h; ++y) {
        pass(0, y, 1, 0, w);
        pass(w - 1, y, -1, 0, w);
    }
    for (int32_t x = 0; x < w; ++x) {
        pass(x, 0, 0, 1, h);
        pass(x, h - 1, 0, -1, h);
    }
}

// One one-pole pass of n pixels from (x0, y0), k moving by kStep a pixel.
void onePolePlain(QV_Context& c, int32_t x0, int32_t y0, int32_t dx, int32_t dy, int32_t n, float k, float kStep)
{
    float s[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i, k += kStep) {
        const int32_t x = x0 + dx * i, y = y0 + dy * i;
        const uint32_t p = pixelAt(c, x, y);
        uint32_t out[4];
        for (int ch = 0; ch < 4; ++ch) {
            // The state moves toward the pixel by the fraction k, starting from 0: k = 1 copies
            // the input, k = 0 holds at 0, and k > 1 overshoots.
            s[ch] += (static_cast<float>((p >> (8 * ch)) & 0xff) - s[ch]) * k;
            out[ch] = static_cast<uint32_t>(std::clamp(s[ch], 0.0f, 255.0f));
        }
        c.setPixel(x, y, rgba(out[0], out[1], out[2], out[3]));
    }
}

// blur: one-pole passes along each row (forward, backward) for directions
// 0 and 2, along each column for 0 and 1.
void blurPlain(QV_Context& c, float amount, float direction)
{
    const float k = 1.0f - amount;
    // Direction 1.0 gives min(3, 2) = 2, rows only; a direction from 1/3 up to 2/3 gives 1,
    // columns only.
    const int32_t m = std::min(static_cast<int32_t>(direction * 3.0f), 2);
    const int32_t w = c.getWidth(), h = c.getHeight();
    if (m == 0 || m == 2)
        for (int32_t y = 0; y < h; ++y) {
            onePolePlain(c, 0, y, 1, 0, w, k, 0);
            onePolePlain(c, w - 1, y, -1, 0, w, k, 0);
        }
    if (m == 0 || m == 1) {
        for (int32_t x = 0; x < w; ++x) onePolePlain(c, x, 0, 0, 1, h, k, 0);
        for (int32_t x = 0; x < w; ++x) onePolePlain(c, x, h - 1, 0, -1, h, k, 0);
    }
}

// smoothGraded: rows forward (a to a2) and backward (b to b2), then columns
// down (c to c2) and up (d to d2), each factor moving evenly over the pass.
void smoothGradedPlain(QV_Context& c, float a, float b, float cd, float d, float a2, float b2, float c2, float d2)
{
    const int32_t w = c.getWidth(), h = c.getHeight();
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (int32_t y = 0; y < h; ++y) {
        // k goes from 1 − a toward 1 − a2 by 1/w of the difference per pixel, so the last pixel
        // stops one step short. For a = 0.9, a2 = 0.05 and w = 37, k starts at 0.1 and rises by
        // about 0.023 a pixel. A pass is skipped when both factors are 0.
        if (a > 0 || a2 > 0) onePolePlain(c, 0, y, 1, 0, w, 1.0f - a, ((1.0f - a2) - (1.0f - a)) / fw);
        if (b > 0 || b2 > 0) onePolePlain(c, w - 1, y, -1, 0, w, 1.0f - b, ((1.0f - b2) - (1.0f - b)) / fw);
    }
    for (int32_t x = 0; x < w; ++x)
        if (cd > 0 || c2 > 0) onePolePlain(c, x, 0, 0, 1, h, 1.0f - cd, ((1.0f - c2) - (1.0f - cd)) / fh);
    for (int32_t x = 0; x < w; ++x)
        if (d > 0 || d2 > 0) onePolePlain(c, x, h - 1, 0, -1, h, 1.0f - d, ((1.0f - d2) - (1.0f - d)) / fh);
}

// A few bright strokes on an empty picture, as a graph's trace leaves them:
// long empty runs after each, where the filters' chains come to rest.
void paintSparse(QV_Context& c, int32_t w, int32_t h, uint32_t seed)
{
    c.resize(w, h);
    c.clear();
    std::mt19937 random(seed);
    for (int32_t stroke = 0; stroke < 3; ++stroke) {
        const int32_t y = static_cast<int32_t>(random() % static_cast<uint32_t>(h));
        const int32_t x0 = static_cast<int32_t>(random() % static_cast<uint32_t>(w));
        for (int32_t x = x0; x < std::min(w, x0 + 9); ++x) {
            // Red equals the alpha and green stays at or below it, so the strokes are valid
            // premultiplied colour.
            const uint32_t a = 1 + random() % 255;
            c.setPixel(x, y, rgba(a, random() % (a + 1), 0, a));
        }
    }
}

// A flat field at a level other than 0 with a few blocks of other levels,
// one of them on the edge, as a mask with cut-outs is: the chains come to
// rest on the field and must leave it again at each block.
void paintFlat(QV_Context& c, int32_t w, int32_t h, uint32_t seed)
{
    c.resize(w, h);
    std::mt19937 random(seed);
    // A grey field at a level from 128 to 255, the same in all four channels.
    const uint32_t field = 128 + random() % 128;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) c.setPixel(x, y, rgba(field, field, field, field));
    for (int32_t block = 0; block < 3; ++block) {
        // The first block is always at x = 0, on the left edge; blocks are 17 × 11, cut off at the
        // picture's edges.
        const int32_t x0 = block == 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(w));
        const int32_t y0 = static_cast<int32_t>(random() % static_cast<uint32_t>(h));
        const uint32_t level = random() % 256;
        for (int32_t y = y0; y < std::min(h, y0 + 11); ++y)
            for (int32_t x = x0; x < std::min(w, x0 + 17); ++x) c.setPixel(x, y, rgba(level, level, level, level));
    }
}

// One filter: the context's call and the plain per-pixel form it must match.
struct ReferenceCase
{
    const char* name;
    std::function<void(QV_Context&)> fast;
    std::function<void(QV_Context&)> plain;
};

TEST(FilterReference, FastFormsGiveThePlainFormsBytes)
{
    const auto shiftHsv = [](float shift, float s, float v) {
        // The plain hue shift: convert to HSV, shift, and convert back.
        return [=](QV_Colour& c) {
            c.computeHsv();
            c.shiftHsv(shift, s, v);
            c.applyHsv();
        };
    };
    const std::vector<ReferenceCase> cases = {
        {"brightness/contrast", [](QV_Context& c) { c.adjustBrightnessContrast(0.1f, 0.3f); },
         [](QV_Context& c) {
             // On the unpremultiplied channel: (x − 0.5) · 1.3 + 0.6, clamped, so 0.5 becomes 0.6.
             auto f = [](float x) { return std::clamp((x - 0.5f) * (1.0f + 0.3f) + 0.5f + 0.1f, 0.0f, 1.0f); };
             recolourPlain(c, [&](QV_Colour& k) { k.setColour(f(k.red), f(k.green), f(k.blue), k.alpha); });
         }},
        {"hsv shift", [](QV_Context& c) { c.adjustHsv(36, 1.2f, 0.9f); },
         [&](QV_Context& c) { recolourPlain(c, shiftHsv(36, 1.2f, 0.9f)); }},
        {"hsv backwards, beyond a turn", [](QV_Context& c) { c.adjustHsv(-500, 0.5f, 1.5f); },
         [&](QV_Context& c) { recolourPlain(c, shiftHsv(-500, 0.5f, 1.5f)); }},
        {"tint", [](QV_Context& c) { c.tint(200, 0.7f); },
         [](QV_Context& c) {
             recolourPlain(c, [](QV_Colour& k) {
                 k.computeHsv();
                 k.hue = 200;
                 k.saturation = 0.7f;
                 k.applyHsv();
             });
         }},
        {"gamma", [](QV_Context& c) { c.applyGamma(1.7f); }, [](QV_Context& c) { gammaPlain(c, 1.7f); }},
        {"gaussian 2", [](QV_Context& c) { c.gaussianBlur(2); }, [](QV_Context& c) { gaussianPlain(c, 2); }},
        {"gaussian 6.3", [](QV_Context& c) { c.gaussianBlur(6.3f); }, [](QV_Context& c) { gaussianPlain(c, 6.3f); }},
        {"noise", [](QV_Context& c) { c.addNoise(0.4f, 12034); },
         [](QV_Context& c) {
             // q = 0.24² = 0.0576; with r in [1, 2), the noise per unit of alpha lies in [−0.0288,
             // 0.0288).
             const float q = (0.6f * 0.4f) * (0.6f * 0.4f);
             noisePlain(c, 12034u * 286734u, 0, [q](float r) { return (r - 1.5f) * q; });
         }},
        {"random noise",
         [](QV_Context& c) {
             // The shared noise state is set so the fast call starts from the same values the
             // plain form is given.
             QV_Context::setRandomNoiseState(0x32b4c, 0x32b12);
             c.addRandomNoise(0.3f);
         },
         [](QV_Context& c) {
             // (r − 1) · 0.6 − 0.3 lies in [−0.3, 0.3).
             noisePlain(c, 0x32b4c, 0x32b12, [](float r) { return (r - 1.0f) * 2.0f * 0.3f - 0.3f; });
         }},
        {"sharpen", [](QV_Context& c) { c.sharpen(0.3f); }, [](QV_Context& c) { sharpenPlain(c, 0.3f); }},
        {"blur both ways", [](QV_Context& c) { c.blur(0.7f, 0.0f); }, [](QV_Context& c) { blurPlain(c, 0.7f, 0.0f); }},
        {"blur along rows", [](QV_Context& c) { c.blur(0.35f, 1.0f); },
         [](QV_Context& c) { blurPlain(c, 0.35f, 1.0f); }},
        // Factors beyond 1 and near 0 let the chains swing or stand still.
        {"blur overshooting", [](QV_Context& c) { c.blur(-0.4f, 0.0f); },
         [](QV_Context& c) { blurPlain(c, -0.4f, 0.0f); }},
        {"blur almost still", [](QV_Context& c) { c.blur(0.9999999f, 0.0f); },
         [](QV_Context& c) { blurPlain(c, 0.9999999f, 0.0f); }},
        // The graph's trails: "glow", "fire" and "wind", and one graded along rows.
        {"smooth glow", [](QV_Context& c) { c.smoothGraded(0.2f, 0.2f, 0.8f, 0.8f, 0.2f, 0.2f, 0.1f, 0.1f); },
         [](QV_Context& c) { smoothGradedPlain(c, 0.2f, 0.2f, 0.8f, 0.8f, 0.2f, 0.2f, 0.1f, 0.1f); }},
        {"smooth fire", [](QV_Context& c) { c.smoothGraded(0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.8f, 0.8f); },
         [](QV_Context& c) { smoothGradedPlain(c, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.8f, 0.8f); }},
        {"smooth wind", [](QV_Context& c) { c.smooth(0.4f, 0.4f, 0.4f, 0.4f); },
         [](QV_Context& c) { smoothGradedPlain(c, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f); }},
        {"smooth graded rows", [](QV_Context& c) { c.smoothGraded(0.9f, 0.0f, 0.0f, 0.5f, 0.05f, 0.7f, 0.0f, 0.0f); },
         [](QV_Context& c) { smoothGradedPlain(c, 0.9f, 0.0f, 0.0f, 0.5f, 0.05f, 0.7f, 0.0f, 0.0f); }},
    };
    // Sizes below, at and past the eight-pixel blocks, a wide one, and one
    // long enough for the one-pole chains to come to rest.
    const int32_t sizes[][2] = {{1, 1}, {7, 3}, {8, 2}, {37, 23}, {130, 5}, {333, 290}};
    // 18 cases × 6 sizes × 4 pictures give 432 comparisons.
    for (const ReferenceCase& rc : cases)
        for (const auto& size : sizes)
            for (auto paint : {&paintRandom, &paintRuns, &paintSparse, &paintFlat}) {
                QV_Context fast, plain;
                // Both contexts get the same seed, which depends on the width, so they start with
                // the same bytes.
                paint(fast, size[0], size[1], 7u + static_cast<uint32_t>(size[0]));
                paint(plain, size[0], size[1], 7u + static_cast<uint32_t>(size[0]));
                rc.fast(fast);
                rc.plain(plain);
                // The message names the filter, the size and the kind of picture.
                EXPECT_EQ(pixels(fast), pixels(plain)) << rc.name << " " << size[0] << " x " << size[1]
                                                       << (paint == &paintRuns     ? " runs"
                                                           : paint == &paintSparse ? " sparse"
                                                           : paint == &paintFlat   ? " flat"
                                                                                   : "");
            }
}

} // namespace
