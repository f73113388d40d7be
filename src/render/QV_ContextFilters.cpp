// Whole-buffer image filters. They work in place on the premultiplied
// buffer and keep it premultiplied: colour bytes stay within their alpha and
// transparent pixels stay (0, 0, 0, 0).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "render/QV_Context.h"
#include "render/QV_ContextWork.h"

using std::ptrdiff_t;

namespace {

// The generator of addRandomNoise, shared by all contexts (GUI thread only).
uint32_t s_noiseU = 0x32b4c;
uint32_t s_noiseV = 0x32b12;

inline float noiseStep(uint32_t& u, uint32_t& v)
{
    u += 859219139u;
    v = (v ^ 0x8c52fu) + u;
    return std::bit_cast<float>((v & 0x7fffffu) | 0x3f800000u);
}

inline uint8_t* pixelBytes(uint8_t* pixels, int32_t stride, int32_t x, int32_t y)
{
    return pixels + (static_cast<size_t>(y) * stride + x) * 4;
}

// A premultiplied pixel as a straight colour; alpha 0 gives (0, 0, 0, 0).
inline void unpremultiplied(const uint8_t* p, QV_Colour& c)
{
    c.setRgba(p[0], p[1], p[2], p[3]);
    c.unpremultiply();
}

inline void premultiplyInto(const QV_Colour& c, uint8_t* p)
{
    const float a = std::clamp(c.alpha, 0.0f, 1.0f);
    const float A = static_cast<float>(static_cast<int32_t>(a * 255.0f));
    p[0] = static_cast<uint8_t>(std::clamp(c.red, 0.0f, 1.0f) * A);
    p[1] = static_cast<uint8_t>(std::clamp(c.green, 0.0f, 1.0f) * A);
    p[2] = static_cast<uint8_t>(std::clamp(c.blue, 0.0f, 1.0f) * A);
    p[3] = static_cast<uint8_t>(A);
}

// Runs `change` on the straight-alpha colour of every visible pixel and stores
// the result premultiplied again; transparent pixels stay untouched.
template <typename Change>
void recolourVisiblePixels(uint8_t* pixels, size_t count, Change change)
{
    QV_Colour c;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        if (p[3] == 0) continue;
        unpremultiplied(p, c);
        change(c);
        premultiplyInto(c, p);
    }
}

// One-pole pass over `count` pixels starting at `first`, `step` pixels
// apart; k moves by kStep per pixel. channels: 4 (all) or 3 (colours).
void onePole(uint8_t* first, int32_t count, ptrdiff_t step, float k, float kStep)
{
    float s[4] = {0, 0, 0, 0};
    uint8_t* p = first;
    for (int32_t i = 0; i < count; ++i, p += step * 4, k += kStep)
        for (int ch = 0; ch < 4; ++ch) {
            s[ch] += (static_cast<float>(p[ch]) - s[ch]) * k;
            p[ch] = static_cast<uint8_t>(std::clamp(s[ch], 0.0f, 255.0f));
        }
}

// The one-pole pass down (or up) every column at once, row by row: the same
// arithmetic per column as onePole, in the buffer's memory order.
void columnsOnePole(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool downwards, float k,
                    float kStep, float* running)
{
    std::fill(running, running + static_cast<size_t>(width) * 4, 0.0f);
    for (int32_t i = 0; i < height; ++i, k += kStep) {
        const int32_t y = downwards ? i : height - 1 - i;
        uint8_t* p = pixels + static_cast<size_t>(y) * stride * 4;
        for (int32_t j = 0; j < width * 4; ++j) {
            running[j] += (static_cast<float>(p[j]) - running[j]) * k;
            p[j] = static_cast<uint8_t>(std::clamp(running[j], 0.0f, 255.0f));
        }
    }
}

} // namespace

void QV_Context::getRandomNoiseState(uint32_t* u, uint32_t* v)
{
    if (u) *u = s_noiseU;
    if (v) *v = s_noiseV;
}

void QV_Context::setRandomNoiseState(uint32_t u, uint32_t v)
{
    s_noiseU = u;
    s_noiseV = v;
}

void QV_Context::multiplyAlpha(float opacity)
{
    if (!pixels) return;
    const int32_t k = static_cast<int32_t>(std::clamp(opacity, -1.0f, 2.0f) * 255.0f); // NaN clears
    if (k <= 0) {
        clear();
        return;
    }
    if (k > 254) return;
    const size_t n = static_cast<size_t>(stride) * height * 4;
    for (size_t i = 0; i < n; ++i) pixels[i] = static_cast<uint8_t>((pixels[i] * k) >> 8);
}

void QV_Context::maskWith(QV_Context* mask, float amount, bool invert)
{
    if (!pixels || !mask || !mask->getPixels()) return;
    const uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(amount * 255.0f)) & 0xffu;
    const int32_t w = std::min(width, mask->getWidth()), h = std::min(height, mask->getHeight());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t mp = 0;
            mask->getPixel(&mp, x, y);
            uint32_t m = mp >> 24;
            if (invert) m = 255 - m;
            const uint32_t f = m * k + 255;
            uint8_t* p = pixelBytes(pixels, stride, x, y);
            for (int ch = 0; ch < 4; ++ch) p[ch] = static_cast<uint8_t>((p[ch] * f + 255) >> 16);
        }
}

void QV_Context::alphaToGrey(QV_Context* source)
{
    if (!pixels || !source || !source->getPixels()) return;
    const int32_t w = std::min(width, source->getWidth()), h = std::min(height, source->getHeight());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t sp = 0;
            source->getPixel(&sp, x, y);
            const uint8_t a = static_cast<uint8_t>(sp >> 24);
            uint8_t* p = pixelBytes(pixels, stride, x, y);
            p[0] = p[1] = p[2] = p[3] = a;
        }
}

void QV_Context::toGrey()
{
    if (!pixels) return;
    const size_t n = static_cast<size_t>(stride) * height;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        if (p[3] == 0) continue;
        const double m = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        // Bright pixels reach 441: the grey stays within the alpha.
        const uint8_t g = static_cast<uint8_t>(std::min(m, static_cast<double>(p[3])));
        p[0] = p[1] = p[2] = g;
    }
}

void QV_Context::alphaFromRed()
{
    if (!pixels) return;
    const size_t n = static_cast<size_t>(stride) * height;
    for (size_t i = 0; i < n; ++i)
        if (pixels[i * 4 + 3] != 0) pixels[i * 4 + 3] = pixels[i * 4];
}

void QV_Context::smooth(float a, float b, float c, float d) { smoothGraded(a, b, c, d, a, b, c, d); }

void QV_Context::smoothGraded(float a, float b, float c, float d, float a2, float b2, float c2, float d2)
{
    if (!pixels || width <= 0 || height <= 0) return;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    if (a > 0.0f || a2 > 0.0f)
        for (int32_t y = 0; y < height; ++y)
            onePole(pixelBytes(pixels, stride, 0, y), width, 1, 1.0f - a, ((1.0f - a2) - (1.0f - a)) / fw);
    if (b > 0.0f || b2 > 0.0f)
        for (int32_t y = 0; y < height; ++y)
            onePole(pixelBytes(pixels, stride, width - 1, y), width, -1, 1.0f - b, ((1.0f - b2) - (1.0f - b)) / fw);
    float* running = QV_ContextWork::reserve(getWork().rowFloats, static_cast<size_t>(width) * 4);
    if (c > 0.0f || c2 > 0.0f)
        columnsOnePole(pixels, width, height, stride, true, 1.0f - c, ((1.0f - c2) - (1.0f - c)) / fh, running);
    if (d > 0.0f || d2 > 0.0f)
        columnsOnePole(pixels, width, height, stride, false, 1.0f - d, ((1.0f - d2) - (1.0f - d)) / fh, running);
}

void QV_Context::blur(float amount, float direction)
{
    if (!pixels) return;
    const float k = 1.0f - amount;
    int32_t m = static_cast<int32_t>(direction * 3.0f);
    if (m == 3) m = 2;
    if (m == 0 || m == 2)
        for (int32_t y = 0; y < height; ++y) {
            onePole(pixelBytes(pixels, stride, 0, y), width, 1, k, 0);
            onePole(pixelBytes(pixels, stride, width - 1, y), width, -1, k, 0);
        }
    if ((m == 0 || m == 1) && width > 0) {
        float* running = QV_ContextWork::reserve(getWork().rowFloats, static_cast<size_t>(width) * 4);
        columnsOnePole(pixels, width, height, stride, true, k, 0, running);
        columnsOnePole(pixels, width, height, stride, false, k, 0, running);
    }
}

void QV_Context::adjustBrightnessContrast(float brightness, float contrast)
{
    if (!pixels) return;
    auto adjust = [&](float x) { return std::clamp((x - 0.5f) * (1.0f + contrast) + 0.5f + brightness, 0.0f, 1.0f); };
    recolourVisiblePixels(pixels, static_cast<size_t>(stride) * height,
                          [&](QV_Colour& c) { c.setColour(adjust(c.red), adjust(c.green), adjust(c.blue), c.alpha); });
}

void QV_Context::applyGamma(float gamma)
{
    if (!pixels || !(gamma > 0.0f)) return; // no gamma curve for 0, negative or NaN
    uint8_t table[256];
    for (int32_t i = 0; i < 256; ++i) {
        const double v = std::trunc(std::pow(i / 255.0, 1.0 / static_cast<double>(gamma)) * 255.0 + 0.5);
        table[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    const size_t n = static_cast<size_t>(stride) * height;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        const int32_t a = p[3];
        for (int ch = 0; ch < 3; ++ch) {
            int32_t index = p[ch];
            if (a != 0 && a != 255)
                index = std::min((a / 2 + p[ch] * 255) / a, 255); // a colour above its alpha stays in the table
            p[ch] = static_cast<uint8_t>((table[index] * a + 255) >> 8);
        }
    }
}

void QV_Context::gaussianBlur(float radius)
{
    if (!pixels || width <= 0 || height <= 0) return;
    // The kernel holds 31 taps at most.
    float r = radius < 1.0f || std::isnan(radius) ? 1.0f : std::min(radius, 15.0f);
    const int32_t a = static_cast<int32_t>(r + 0.5f);
    const float sigma = r / 3.0f;
    float weights[32];
    float sum = 0.0f;
    for (int32_t i = -a; i <= a; ++i) {
        const float wgt = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)) /
                          std::sqrt(2.0f * 3.14159265f * sigma * sigma);
        weights[i + a] = wgt;
        sum += wgt;
    }
    for (int32_t i = 0; i <= 2 * a; ++i) weights[i] /= sum;

    QV_ContextWork& w = getWork();
    const int32_t longest = std::max(width, height);
    // The line with a transparent margin of a pixels on each side.
    uint32_t* padded = QV_ContextWork::reserve(w.rowPixels, static_cast<size_t>(longest + 2 * a));
    // Sums over the taps, tap by tap across the whole line (for each pixel
    // the taps are added in the same order); a transparent pixel adds 0.
    float* acc = QV_ContextWork::reserve(w.rowFloats, static_cast<size_t>(longest) * 4);
    auto sumTaps = [&](auto sourceOf, int32_t count) {
        std::fill(acc, acc + static_cast<size_t>(count) * 4, 0.0f);
        for (int32_t t = 0; t <= 2 * a; ++t) {
            const uint32_t* src = sourceOf(t);
            if (!src) continue;
            const float wgt = weights[t];
            for (int32_t x = 0; x < count; ++x) {
                const uint32_t p = src[x];
                float* o = acc + static_cast<size_t>(x) * 4;
                o[0] += static_cast<float>(p & 0xff) * wgt;
                o[1] += static_cast<float>((p >> 8) & 0xff) * wgt;
                o[2] += static_cast<float>((p >> 16) & 0xff) * wgt;
                o[3] += static_cast<float>(p >> 24) * wgt;
            }
        }
    };
    auto store = [&](uint32_t* line, int32_t count) {
        for (int32_t x = 0; x < count; ++x) {
            const float* o = acc + static_cast<size_t>(x) * 4;
            const float alpha = std::min(o[3], 255.0f);
            line[x] = static_cast<uint32_t>(std::min(o[0], alpha)) |
                      (static_cast<uint32_t>(std::min(o[1], alpha)) << 8) |
                      (static_cast<uint32_t>(std::min(o[2], alpha)) << 16) | (static_cast<uint32_t>(alpha) << 24);
        }
    };
    uint32_t* px = reinterpret_cast<uint32_t*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* line = px + static_cast<size_t>(y) * stride;
        // The row with a transparent margin of a pixels on each side.
        std::fill(padded, padded + a, 0u);
        std::memcpy(padded + a, line, static_cast<size_t>(width) * 4);
        std::fill(padded + a + width, padded + 2 * a + width, 0u);
        sumTaps([&](int32_t t) -> const uint32_t* { return padded + t; }, width);
        store(line, width);
    }

    // The vertical pass reads a copy of the rows and sums the taps of every
    // column at once, row by row (the same sums, in the buffer's memory order).
    const size_t count = static_cast<size_t>(stride) * height;
    uint32_t* copy = QV_ContextWork::reserve(w.imageCopy, count);
    std::memcpy(copy, px, count * 4);
    for (int32_t y = 0; y < height; ++y) {
        sumTaps(
            [&](int32_t t) -> const uint32_t* {
                const int32_t sy = y + t - a;
                return (sy < 0 || sy >= height) ? nullptr
                                                : copy + static_cast<size_t>(sy) * stride; // outside: transparent
            },
            width);
        store(px + static_cast<size_t>(y) * stride, width);
    }
}

void QV_Context::sharpen(float k)
{
    if (!pixels) return;
    auto pass = [&](uint8_t* first, int32_t count, ptrdiff_t step) {
        float y[3] = {0, 0, 0};
        uint8_t* p = first;
        for (int32_t i = 0; i < count; ++i, p += step * 4)
            for (int ch = 0; ch < 3; ++ch) {
                y[ch] = static_cast<float>(p[ch]) * (1.0f - k) - y[ch] * k;
                // Stored within 0..alpha; the running value goes on unclamped.
                p[ch] = static_cast<uint8_t>(std::clamp(y[ch], 0.0f, static_cast<float>(p[3])));
            }
    };
    for (int32_t row = 0; row < height; ++row) {
        pass(pixelBytes(pixels, stride, 0, row), width, 1);
        pass(pixelBytes(pixels, stride, width - 1, row), width, -1);
    }
    for (int32_t x = 0; x < width; ++x) {
        pass(pixelBytes(pixels, stride, x, 0), height, stride);
        pass(pixelBytes(pixels, stride, x, height - 1), height, -static_cast<ptrdiff_t>(stride));
    }
}

namespace {
// One generator step per pixel in row order; noiseOf(r) times the alpha is
// added to each colour byte.
template <class NoiseOf>
void applyNoise(uint8_t* pixels, size_t n, uint32_t& u, uint32_t& v, NoiseOf noiseOf)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        const float r = noiseStep(u, v);
        const float noise = noiseOf(r) * static_cast<float>(p[3]);
        for (int ch = 0; ch < 3; ++ch)
            p[ch] = static_cast<uint8_t>(std::clamp(static_cast<float>(p[ch]) + noise, 0.0f, 255.0f));
    }
}
} // namespace

void QV_Context::addNoise(float amount, float seed)
{
    if (!pixels) return;
    const float q = (0.6f * amount) * (0.6f * amount);
    const float whole = std::isfinite(seed) ? std::clamp(seed, -2147483520.0f, 2147483520.0f) : 0.0f;
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(whole)) * 286734u;
    uint32_t v = 0;
    applyNoise(pixels, static_cast<size_t>(stride) * height, u, v, [q](float r) { return (r - 1.5f) * q; });
}

void QV_Context::addRandomNoise(float amount)
{
    if (!pixels) return;
    applyNoise(pixels, static_cast<size_t>(stride) * height, s_noiseU, s_noiseV,
               [amount](float r) { return (r - 1.0f) * 2.0f * amount - amount; });
}

void QV_Context::tint(float hueDegrees, float saturationValue)
{
    if (!pixels) return;
    recolourVisiblePixels(pixels, static_cast<size_t>(stride) * height, [&](QV_Colour& c) {
        c.computeHsv();
        c.hue = hueDegrees;
        c.saturation = saturationValue;
        c.applyHsv();
    });
}

void QV_Context::adjustHsv(float hueShift, float saturationFactor, float valueFactor)
{
    if (!pixels) return;
    recolourVisiblePixels(pixels, static_cast<size_t>(stride) * height, [&](QV_Colour& c) {
        c.computeHsv();
        c.shiftHsv(hueShift, saturationFactor, valueFactor);
        c.applyHsv();
    });
}
