#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/QV_Context.h"
#include "render/QV_ContextWork.h"

const char g_blendModeNames[QV_BLEND_COUNT + 1][32] = {
    "selected", "normal", "multiply", "screen", "overlay", "darken", "lighten",
    "colourdodge", "colourburn", "difference", "colour", "",
};

namespace {

inline int32_t channel(uint32_t pixel, int shift)
{
    return static_cast<int32_t>((pixel >> shift) & 0xff);
}

inline uint32_t byteAt(int32_t value, int shift)
{
    // Results are stored in one byte, as the integer formulas give them.
    return (static_cast<uint32_t>(value) & 0xffu) << shift;
}

inline uint32_t blendNormal(uint32_t d, uint32_t s)
{
    const int32_t sa = channel(s, 24);
    if (sa == 255)
        return s;
    if (s == 0)
        return d;
    const int32_t k = 255 - sa;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= byteAt(channel(s, shift) + ((channel(d, shift) * k + 255) >> 8), shift);
    return out;
}

inline int32_t commonAlpha(int32_t sa, int32_t da)
{
    return sa + da - ((sa * da + 255) >> 8);
}

int32_t blendChannel(int32_t s, int32_t sa, int32_t d, int32_t da, int32_t mode)
{
    switch (mode)
    {
    case QV_BLEND_MULTIPLY:
        return ((255 - da + d) * s + (255 - sa) * d + 255) >> 8;
    case QV_BLEND_OVERLAY:
        if (2 * d < da)
            return (d * (255 - sa) + (2 * d + 255 - da) * s) >> 8;
        return (d * (255 - sa) + da * sa + s * (255 - da) + (2 * d - 2 * da) * (sa - s) + 255) >> 8;
    case QV_BLEND_DARKEN:
        return (std::min(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    case QV_BLEND_LIGHTEN:
        return (std::max(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    case QV_BLEND_COLOURDODGE: {
        const int32_t denominator = 255 - (s * 256) / sa;
        // A denominator of 0 or less (source colour at or above its alpha)
        // takes the saturated branch instead of dividing by it.
        if (d * sa + s * da < da * sa && denominator > 0)
            return (d * sa) / denominator + ((d * (255 - sa) + s * (255 - da) + 255) >> 8);
        return (d * (255 - sa) + s * (255 - da) + da * sa + 255) >> 8;
    }
    case QV_BLEND_COLOURBURN: {
        const int32_t m = d * sa + s * da;
        const int32_t n = d * (255 - sa) + s * (255 - da);
        // s = 0 with d above da (straight-alpha pixels share the buffer) would
        // divide by zero: it takes the other branch.
        if (da * sa < m && s != 0)
            return (n + (m - da * sa) * sa / s + 255) >> 8;
        return n >> 8;
    }
    case QV_BLEND_DIFFERENCE:
        return d + s - ((std::min(s * da, d * sa) * 2 + 255) >> 8);
    default:
        return d;
    }
}

} // namespace

void blendPixel(uint32_t* destination, uint32_t s, int32_t mode)
{
    const uint32_t d = *destination;
    const int32_t sa = channel(s, 24);
    const int32_t da = channel(d, 24);
    switch (mode)
    {
    case QV_BLEND_SELECTED:
    case QV_BLEND_NORMAL:
        *destination = blendNormal(d, s);
        return;
    case QV_BLEND_SCREEN: {
        if (sa == 0)
            return;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
        {
            const int32_t sc = channel(s, shift), dc = channel(d, shift);
            out |= byteAt(dc + sc - ((dc * sc + 255) >> 8), shift);
        }
        *destination = out;
        return;
    }
    case QV_BLEND_COLOUR: {
        if (sa == 0)
            return;
        // The destination's luminance r + 2g + b (0..1020) scaled to 0..255,
        // plus the uncovered part 255 - da: an opaque white destination and an
        // empty one pass the source colour through, black gives black. For
        // premultiplied pixels the sum stays within 255.
        const int32_t luminance = channel(d, 0) + 2 * channel(d, 8) + channel(d, 16);
        const int32_t f = std::min(255, (luminance >> 2) + 255 - da);
        uint32_t out = byteAt(commonAlpha(sa, da), 24);
        for (int shift = 0; shift < 24; shift += 8)
            out |= byteAt((channel(s, shift) * f) >> 8, shift);
        *destination = out;
        return;
    }
    case QV_BLEND_MULTIPLY:
    case QV_BLEND_OVERLAY:
    case QV_BLEND_DARKEN:
    case QV_BLEND_LIGHTEN:
    case QV_BLEND_COLOURDODGE:
    case QV_BLEND_COLOURBURN:
    case QV_BLEND_DIFFERENCE: {
        if (sa == 0)
            return;
        uint32_t out = byteAt(commonAlpha(sa, da), 24);
        for (int shift = 0; shift < 24; shift += 8)
            out |= byteAt(blendChannel(channel(s, shift), sa, channel(d, shift), da, mode), shift);
        *destination = out;
        return;
    }
    default:
        return; // codes above 10 leave the destination
    }
}

// ---------------------------------------------------------------------------

void QV_Context::drawContext(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!target)
        return;
    if (mode == 0)
        mode = target->getBlendMode();
    if (getPixels() && target->getPixels())
        blendContext(target, rect, mode);
}

namespace {

struct PixelSource
{
    const uint32_t* bits;
    int32_t width;
    int32_t height;

    uint32_t at(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return bits[static_cast<size_t>(y) * width + x];
    }
};

} // namespace

void QV_Context::blendContext(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!target)
        return;
    if (mode == 0)
        mode = target->getBlendMode();
    const QV_Rect r{rect.x + target->originX, rect.y + target->originY, rect.width, rect.height};
    const int32_t x0 = static_cast<int32_t>(r.x);
    const int32_t y0 = static_cast<int32_t>(r.y);
    const float ts = target->scale;
    const QV_Rect& clip = target->clipRect;
    float left = std::max(clip.x * ts, r.x);
    float top = std::max(clip.y * ts, r.y);
    float right = std::min((clip.x + clip.width) * ts, r.x + r.width);
    float bottom = std::min((clip.y + clip.height) * ts, r.y + r.height);
    left = std::floor(left);
    top = std::floor(top);
    right = std::ceil(right);
    bottom = std::ceil(bottom);
    if (!(right - left > 0) || !(bottom - top > 0))
        return;
    int32_t c0 = static_cast<int32_t>(left) - x0;
    int32_t c1 = c0 + static_cast<int32_t>(right - left);
    int32_t r0 = static_cast<int32_t>(top) - y0;
    int32_t r1 = r0 + static_cast<int32_t>(bottom - top);
    if (!pixels || !target->pixels)
        return;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float Z = W / r.width, Y = H / r.height;

    // Destination pixels outside the target are skipped: cut the ranges to it.
    c0 = std::max(c0, -x0);
    c1 = std::min(c1, target->width - x0);
    r0 = std::max(r0, -y0);
    r1 = std::min(r1, target->height - y0);
    if (c0 >= c1 || r0 >= r1)
        return;

    const PixelSource src{reinterpret_cast<const uint32_t*>(pixels), width, height};
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->pixels);
    const int32_t ds = target->stride;

    if (std::fabs(r.width - W) <= 0.2f && std::fabs(r.height - H) <= 0.2f)
    {
        if (std::fabs(Z - 1.0f) < 0.01f && std::fabs(Y - 1.0f) < 0.01f && mode == QV_BLEND_NORMAL)
        {
            // One to one: a transparent source pixel leaves the destination,
            // so the ranges may also be cut to the source.
            const int32_t cc0 = std::max(c0, 0), cc1 = std::min(c1, width);
            const int32_t rr0 = std::max(r0, 0), rr1 = std::min(r1, height);
            for (int32_t row = rr0; row < rr1; ++row)
            {
                const uint32_t* s = src.bits + static_cast<size_t>(row) * width;
                uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
                for (int32_t col = cc0; col < cc1; ++col)
                    d[col] = blendNormal(d[col], s[col]);
            }
            return;
        }
        for (int32_t row = r0; row < r1; ++row)
        {
            const int32_t sy = static_cast<int32_t>(static_cast<float>(row) * Y + 0.5f);
            uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
            for (int32_t col = c0; col < c1; ++col)
            {
                const int32_t sx = static_cast<int32_t>(static_cast<float>(col) * Z + 0.5f);
                blendPixel(&d[col], src.at(sx, sy), mode);
            }
        }
        return;
    }

    // Bilinear: source pixels outside read as 0, so edges fade to transparent.
    for (int32_t row = r0; row < r1; ++row)
    {
        const float sy = static_cast<float>(row) * Y;
        const int32_t row0 = static_cast<int32_t>(sy);
        const int32_t fy = static_cast<int32_t>((sy - static_cast<float>(row0)) * 255.0f);
        uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
        for (int32_t col = c0; col < c1; ++col)
        {
            const float sx = static_cast<float>(col) * Z;
            const int32_t col0 = static_cast<int32_t>(sx);
            const int32_t fx = static_cast<int32_t>((sx - static_cast<float>(col0)) * 255.0f);
            const int32_t w00 = ((255 - fx) * (255 - fy)) >> 8;
            const int32_t w10 = (fx * (255 - fy)) >> 8;
            const int32_t w01 = ((255 - fx) * fy) >> 8;
            const int32_t w11 = (fx * fy) >> 8;
            const uint32_t p00 = src.at(col0, row0), p10 = src.at(col0 + 1, row0);
            const uint32_t p01 = src.at(col0, row0 + 1), p11 = src.at(col0 + 1, row0 + 1);
            uint32_t sample = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                const int32_t sum = ((channel(p00, shift) * w00 + 255) >> 8) + ((channel(p10, shift) * w10 + 255) >> 8) +
                                    ((channel(p01, shift) * w01 + 255) >> 8) + ((channel(p11, shift) * w11 + 255) >> 8);
                sample |= byteAt(sum, shift);
            }
            blendPixel(&d[col], sample, mode);
        }
    }
}

namespace {

// Mitchell-Netravali cubic with parameters b and c.
double cubicKernel(double x, double b, double c)
{
    x = std::fabs(x);
    if (x < 1.0)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0;
    if (x < 2.0)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6.0;
    return 0.0;
}

} // namespace

void QV_Context::blendContextScaled(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!target)
        return;
    if (mode == 0)
        mode = target->getBlendMode();
    if (!pixels || !target->pixels)
        return;
    double b = 0.0, c = 0.5;
    if (scaleAlgorithm == 2)
    {
        b = 1.0;
        c = 0.0;
    }
    else if (scaleAlgorithm == 4)
        b = c = 1.0 / 3.0;
    const PixelSource src{reinterpret_cast<const uint32_t*>(pixels), width, height};
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const int32_t tx = static_cast<int32_t>(rect.x), ty = static_cast<int32_t>(rect.y);
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->pixels);
    auto put = [&](int32_t x, int32_t y, uint32_t s, int32_t m) {
        if (x < 0 || y < 0 || x >= target->width || y >= target->height)
            return;
        blendPixel(&dst[static_cast<size_t>(y) * target->stride + x], s, m);
    };

    if ((rect.width == W && rect.height == H) || scaleAlgorithm == 0)
    {
        const float stepX = W / rect.width, stepY = H / rect.height;
        for (int32_t i = 0; static_cast<float>(i) < rect.height; ++i)
        {
            const int32_t sy = static_cast<int32_t>(static_cast<float>(i) * stepY);
            float sx = 0.0f;
            for (int32_t j = 0; static_cast<float>(j) < rect.width; ++j, sx += stepX)
                put(j + tx, i + ty, src.at(static_cast<int32_t>(sx), sy), QV_BLEND_NORMAL);
        }
        return;
    }

    const int32_t n = static_cast<int32_t>(rect.width);
    const int32_t rows = static_cast<int32_t>(rect.height);
    if (n <= 0 || rows <= 0)
        return;
    // Horizontal weights for every output column, kept in the context's work
    // storage (grown to the widest request; never written past).
    QV_ContextWork& w = getWork();
    float* weights = QV_ContextWork::reserve(w.columnWeights, static_cast<size_t>(n) * 4);
    int32_t* firstColumn = QV_ContextWork::reserve(w.columnIndex, static_cast<size_t>(n));
    const float stepX = W / rect.width;
    float sx = 0.0f;
    for (int32_t k = 0; k < n; ++k, sx += stepX)
    {
        const double fx = sx - std::floor(sx);
        firstColumn[k] = static_cast<int32_t>(sx) - 1;
        weights[k * 4 + 0] = static_cast<float>(cubicKernel(fx + 1, b, c));
        weights[k * 4 + 1] = static_cast<float>(cubicKernel(fx, b, c));
        weights[k * 4 + 2] = static_cast<float>(cubicKernel(1 - fx, b, c));
        weights[k * 4 + 3] = static_cast<float>(cubicKernel(2 - fx, b, c));
    }
    const float stepY = H / rect.height;
    for (int32_t i = 0; i < rows; ++i)
    {
        const float sy = static_cast<float>(i) * stepY;
        const double fy = sy - std::floor(sy);
        const int32_t rowFirst = static_cast<int32_t>(sy) - 1;
        const float vw[4] = {static_cast<float>(cubicKernel(fy + 1, b, c)), static_cast<float>(cubicKernel(fy, b, c)),
                             static_cast<float>(cubicKernel(1 - fy, b, c)), static_cast<float>(cubicKernel(2 - fy, b, c))};
        for (int32_t k = 0; k < n; ++k)
        {
            float acc[4] = {0, 0, 0, 0};
            for (int32_t yy = 0; yy < 4; ++yy)
                for (int32_t xx = 0; xx < 4; ++xx)
                {
                    const uint32_t p = src.at(firstColumn[k] + xx, rowFirst + yy);
                    if (!p)
                        continue;
                    const float wgt = vw[yy] * weights[k * 4 + xx];
                    for (int ch = 0; ch < 4; ++ch)
                        acc[ch] += static_cast<float>(channel(p, ch * 8)) * wgt;
                }
            const float a = std::clamp(acc[3], 0.0f, 255.0f);
            uint32_t s = static_cast<uint32_t>(a) << 24;
            for (int ch = 0; ch < 3; ++ch)
                s |= static_cast<uint32_t>(std::clamp(acc[ch], 0.0f, a)) << (ch * 8);
            put(k + tx, i + ty, s, mode);
        }
    }
}
