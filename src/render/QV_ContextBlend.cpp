/*
 * Blends this context's pixels into a target context's buffer, one pixel at a time through a blend
 * mode. drawContext checks both buffers and hands over to blendContext. blendContext shifts the
 * rectangle by the target's origin and cuts it to the target's scaled clip and to its bounds. It
 * then takes one of four samplers: a one-to-one normal copy, an exact same-size pass, nearest
 * neighbour, or bilinear. blendContextScaled places the rectangle directly in buffer pixels and
 * samples by truncation or with a cubic kernel chosen by scaleAlgorithm. In all three calls a mode
 * of 0 stands for the target's own blend mode.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/QV_BlendInline.h"
#include "render/QV_Context.h"
#include "render/QV_ContextWork.h"

// One name per blend mode value counting from 0, with an empty entry at index QV_BLEND_COUNT; each
// name fits in 32 chars.
const char g_blendModeNames[QV_BLEND_COUNT + 1][32] = {
    "selected", "normal",      "multiply",   "screen",     "overlay", "darken",
    "lighten",  "colourdodge", "colourburn", "difference", "colour",  "",
};

using namespace qv_blend;

void blendPixel(uint32_t* destination, uint32_t s, int32_t mode)
{
    // withMode supplies the compile-time M for the runtime mode, so each mode gets its own
    // instantiation of blend<M>.
    withMode(mode, [&]<int32_t M>() { blend<M>(destination, s); });
}

// ---------------------------------------------------------------------------

void QV_Context::drawContext(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!target) return;
    if (mode == 0) mode = target->getBlendMode();
    // With either buffer missing nothing is drawn.
    if (getPixels() && target->getPixels()) blendContext(target, rect, mode);
}

namespace {

// A read-only view of tightly packed source rows (pitch equals width); at() returns 0 for any
// position outside, so samplers near the edges need no checks of their own.
struct PixelSource
{
    const uint32_t* bits;
    int32_t width;
    int32_t height;

    uint32_t at(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return bits[static_cast<size_t>(y) * width + x];
    }
};

// The room for pixel positions in blending: differences of two stay in 32 bits.
constexpr int32_t k_blendReach = 1 << 29;

} // namespace

void QV_Context::blendContext(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!target) return;
    if (mode == 0) mode = target->getBlendMode();
    // rect is relative to the target's origin; adding originX/originY turns it into buffer pixels.
    // The clip is in unscaled units, so it is multiplied by the target's scale before the two are
    // intersected.
    const QV_Rect r{rect.x + target->originX, rect.y + target->originY, rect.width, rect.height};
    const float ts = target->scale;
    const QV_Rect& clip = target->clipRect;
    float left = std::max(clip.x * ts, r.x);
    float top = std::max(clip.y * ts, r.y);
    float right = std::min((clip.x + clip.width) * ts, r.x + r.width);
    float bottom = std::min((clip.y + clip.height) * ts, r.y + r.height);
    // Floor and ceil widen the edges to whole pixels, so partly covered edge pixels are included:
    // left 3.4 and right 7.2 give columns 3 to 8, five wide.
    left = std::floor(left);
    top = std::floor(top);
    right = std::ceil(right);
    bottom = std::ceil(bottom);
    // Written with ! so that a NaN bound also returns.
    if (!(right - left > 0) || !(bottom - top > 0)) return;
    // Skin geometry reaches here: positions too far off for an integer are
    // clamped (no target is near that large, so nothing visible changes).
    const int32_t x0 = clampToPixel(r.x, -k_blendReach, k_blendReach);
    const int32_t y0 = clampToPixel(r.y, -k_blendReach, k_blendReach);
    // c0..c1 and r0..r1 count from the rectangle's own corner (x0, y0), so a destination pixel is
    // x0 + col; r.x = 10 and left = 12 give c0 = 2.
    int32_t c0 = clampToPixel(left, -k_blendReach, k_blendReach) - x0;
    int32_t c1 = c0 + clampToPixel(right - left, 0, k_blendReach);
    int32_t r0 = clampToPixel(top, -k_blendReach, k_blendReach) - y0;
    int32_t r1 = r0 + clampToPixel(bottom - top, 0, k_blendReach);
    if (!pixels || !target->pixels) return;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // Source pixels per destination pixel: a 100-wide source drawn 50 wide gives Z = 2.
    const float Z = W / r.width, Y = H / r.height;

    // Destination pixels outside the target are skipped: cut the ranges to it.
    c0 = std::max(c0, -x0);
    // Keeps x0 + col within 0..target->width and y0 + row within 0..target->height.
    c1 = std::min(c1, target->width - x0);
    r0 = std::max(r0, -y0);
    r1 = std::min(r1, target->height - y0);
    if (c0 >= c1 || r0 >= r1) return;

    const PixelSource src{reinterpret_cast<const uint32_t*>(pixels), width, height};
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->pixels);
    const int32_t ds = target->stride;

    // Within 0.2 pixel of the source size in both directions, point sampling is used; otherwise
    // the bilinear path below handles it.
    if (std::fabs(r.width - W) <= 0.2f && std::fabs(r.height - H) <= 0.2f) {
        if (std::fabs(Z - 1.0f) < 0.01f && std::fabs(Y - 1.0f) < 0.01f && mode == QV_BLEND_NORMAL) {
            // One to one: a transparent source pixel leaves the destination,
            // so the ranges may also be cut to the source.
            const int32_t cc0 = std::max(c0, 0), cc1 = std::min(c1, width);
            const int32_t rr0 = std::max(r0, 0), rr1 = std::min(r1, height);
            for (int32_t row = rr0; row < rr1; ++row) {
                const uint32_t* s = src.bits + static_cast<size_t>(row) * width;
                uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
                if (cc1 > cc0) normalRow(d + cc0, s + cc0, cc1 - cc0);
            }
            return;
        }
        // Reads s[col] with no bounds check, so col must start at 0 or more and stay below width,
        // and row must stay below height.
        if (Z == 1.0f && Y == 1.0f && c0 >= 0 && r0 >= 0) {
            // Same size in another mode: the rounded positions are the pixel
            // positions themselves.
            const int32_t cc1 = std::min(c1, width), rr1 = std::min(r1, height);
            withMode(mode, [&]<int32_t M>() {
                for (int32_t row = r0; row < rr1; ++row) {
                    const uint32_t* s = src.bits + static_cast<size_t>(row) * width;
                    uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
                    for (int32_t col = c0; col < cc1; ++col) blend<M>(&d[col], s[col]);
                }
            });
            return;
        }
        // Nearest neighbour by rounding: with Z = 0.98, col 50 gives 49 + 0.5 = 49.5, truncated to
        // source column 49; reads go through at(), so positions past the source give 0.
        withMode(mode, [&]<int32_t M>() {
            for (int32_t row = r0; row < r1; ++row) {
                const int32_t sy = static_cast<int32_t>(static_cast<float>(row) * Y + 0.5f);
                uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
                for (int32_t col = c0; col < c1; ++col) {
                    const int32_t sx = static_cast<int32_t>(static_cast<float>(col) * Z + 0.5f);
                    blend<M>(&d[col], src.at(sx, sy));
                }
            }
        });
        return;
    }

    // Bilinear: source pixels outside read as 0, so edges fade to
    // transparent. Column positions and fractions are worked out once.
    QV_ContextWork& w = getWork();
    // Tables shared by every row: colFirst is the left source column and colFraction the right
    // neighbour's weight in 0..254 (a fraction of 0.5 gives 127).
    const size_t columns = static_cast<size_t>(c1 - c0);
    int32_t* colFirst = QV_ContextWork::reserve(w.columnIndex, columns);
    float* colFraction = QV_ContextWork::reserve(w.columnWeights, columns);
    for (int32_t col = c0; col < c1; ++col) {
        const float sx = static_cast<float>(col) * Z;
        const int32_t col0 = static_cast<int32_t>(sx);
        colFirst[col - c0] = col0;
        colFraction[col - c0] = static_cast<float>(static_cast<int32_t>((sx - static_cast<float>(col0)) * 255.0f));
    }
    withMode(mode, [&]<int32_t M>() {
        for (int32_t row = r0; row < r1; ++row) {
            const float sy = static_cast<float>(row) * Y;
            const int32_t row0 = static_cast<int32_t>(sy);
            const uint32_t fy = static_cast<uint32_t>(static_cast<int32_t>((sy - static_cast<float>(row0)) * 255.0f));
            // A row outside the source is nullptr, and its samples read as 0.
            const uint32_t* upper =
                (row0 >= 0 && row0 < height) ? src.bits + static_cast<size_t>(row0) * width : nullptr;
            const uint32_t* lower =
                (row0 + 1 >= 0 && row0 + 1 < height) ? src.bits + static_cast<size_t>(row0 + 1) * width : nullptr;
            uint32_t* d = dst + static_cast<size_t>(y0 + row) * ds + x0;
            for (int32_t col = c0; col < c1; ++col) {
                const int32_t col0 = colFirst[col - c0];
                const uint32_t fx = static_cast<uint32_t>(colFraction[col - c0]);
                const bool in0 = col0 >= 0 && col0 < width;
                const bool in1 = col0 + 1 >= 0 && col0 + 1 < width;
                const uint32_t p00 = (upper && in0) ? upper[col0] : 0;
                const uint32_t p10 = (upper && in1) ? upper[col0 + 1] : 0;
                const uint32_t p01 = (lower && in0) ? lower[col0] : 0;
                const uint32_t p11 = (lower && in1) ? lower[col0 + 1] : 0;
                // Each weight is a product divided by 256, so the four add up to slightly under
                // 255: with fx = fy = 0, p00 gets (255 * 255) >> 8 = 254.
                const uint32_t sample = weighted4(p00, ((255 - fx) * (255 - fy)) >> 8, p10, (fx * (255 - fy)) >> 8, p01,
                                                  ((255 - fx) * fy) >> 8, p11, (fx * fy) >> 8);
                blend<M>(&d[col], sample);
            }
        }
    });
}

namespace {

// Mitchell-Netravali cubic with parameters b and c.
double cubicKernel(double x, double b, double c)
{
    // A piecewise cubic that is zero from |x| = 2 on. With b = 0 and c = 0.5 it gives 1 at 0 and 0
    // at 1, so it interpolates; with b = 1 and c = 0 it gives 4/6 at 0, which blurs.
    x = std::fabs(x);
    if (x < 1.0) return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0;
    if (x < 2.0)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6.0;
    return 0.0;
}

} // namespace

void QV_Context::blendContextScaled(QV_Context* target, const QV_Rect& rect, int32_t mode)
{
    if (!target) return;
    if (mode == 0) mode = target->getBlendMode();
    if (!pixels || !target->pixels) return;
    // The default is Catmull-Rom (b 0, c 0.5); scaleAlgorithm 2 selects the B-spline (1, 0), 4
    // selects Mitchell (1/3, 1/3), and any other value keeps the default.
    double b = 0.0, c = 0.5;
    if (scaleAlgorithm == 2) {
        b = 1.0;
        c = 0.0;
    } else if (scaleAlgorithm == 4)
        b = c = 1.0 / 3.0;
    const PixelSource src{reinterpret_cast<const uint32_t*>(pixels), width, height};
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // rect.x and rect.y are used directly as buffer positions, with no origin, scale or clip;
    // put() drops every pixel outside the target.
    const int32_t tx = clampToPixel(rect.x, -k_blendReach, k_blendReach);
    const int32_t ty = clampToPixel(rect.y, -k_blendReach, k_blendReach);
    uint32_t* dst = reinterpret_cast<uint32_t*>(target->pixels);
    // Normal mode is blended inline; every other mode goes through blendPixel.
    auto put = [&](int32_t x, int32_t y, uint32_t s, int32_t m) {
        if (x < 0 || y < 0 || x >= target->width || y >= target->height) return;
        uint32_t* p = &dst[static_cast<size_t>(y) * target->stride + x];
        if (m == QV_BLEND_NORMAL)
            *p = normal(*p, s);
        else
            blendPixel(p, s, m);
    };

    // For an exact size, or for algorithm 0, samples are taken by truncation and blended in normal
    // mode whatever mode was given.
    if ((rect.width == W && rect.height == H) || scaleAlgorithm == 0) {
        const float stepX = W / rect.width, stepY = H / rect.height;
        // Compared as floats, so a height of 2.5 draws three rows.
        for (int32_t i = 0; static_cast<float>(i) < rect.height; ++i) {
            const int32_t sy = static_cast<int32_t>(static_cast<float>(i) * stepY);
            float sx = 0.0f;
            for (int32_t j = 0; static_cast<float>(j) < rect.width; ++j, sx += stepX)
                put(j + tx, i + ty, src.at(static_cast<int32_t>(sx), sy), QV_BLEND_NORMAL);
        }
        return;
    }

    // Truncated sizes: a rectangle under one pixel wide or high draws nothing here.
    const int32_t n = static_cast<int32_t>(rect.width);
    const int32_t rows = static_cast<int32_t>(rect.height);
    if (n <= 0 || rows <= 0) return;
    // Horizontal weights for every output column, kept in the context's work
    // storage (grown to the widest request; never written past).
    QV_ContextWork& w = getWork();
    // Four taps per output column, at source columns firstColumn[k] to firstColumn[k] + 3. sx =
    // 3.25 gives firstColumn 2 and distances 1.25, 0.25, 0.75 and 1.75.
    float* weights = QV_ContextWork::reserve(w.columnWeights, static_cast<size_t>(n) * 4);
    int32_t* firstColumn = QV_ContextWork::reserve(w.columnIndex, static_cast<size_t>(n));
    const float stepX = W / rect.width;
    float sx = 0.0f;
    for (int32_t k = 0; k < n; ++k, sx += stepX) {
        const double fx = sx - std::floor(sx);
        firstColumn[k] = static_cast<int32_t>(sx) - 1;
        weights[k * 4 + 0] = static_cast<float>(cubicKernel(fx + 1, b, c));
        weights[k * 4 + 1] = static_cast<float>(cubicKernel(fx, b, c));
        weights[k * 4 + 2] = static_cast<float>(cubicKernel(1 - fx, b, c));
        weights[k * 4 + 3] = static_cast<float>(cubicKernel(2 - fx, b, c));
    }
    const float stepY = H / rect.height;
    for (int32_t i = 0; i < rows; ++i) {
        const float sy = static_cast<float>(i) * stepY;
        const double fy = sy - std::floor(sy);
        const int32_t rowFirst = static_cast<int32_t>(sy) - 1;
        const float vw[4] = {static_cast<float>(cubicKernel(fy + 1, b, c)), static_cast<float>(cubicKernel(fy, b, c)),
                             static_cast<float>(cubicKernel(1 - fy, b, c)),
                             static_cast<float>(cubicKernel(2 - fy, b, c))};
        for (int32_t k = 0; k < n; ++k) {
            float acc[4] = {0, 0, 0, 0};
            for (int32_t yy = 0; yy < 4; ++yy)
                for (int32_t xx = 0; xx < 4; ++xx) {
                    const uint32_t p = src.at(firstColumn[k] + xx, rowFirst + yy);
                    if (!p) continue;
                    const float wgt = vw[yy] * weights[k * 4 + xx];
                    // One float sum per byte of the pixel; acc[3] holds the byte at bits 24 to 31,
                    // which is used as alpha below.
                    for (int ch = 0; ch < 4; ++ch) acc[ch] += static_cast<float>(channel(p, ch * 8)) * wgt;
                }
            // Negative kernel lobes can push the sums outside 0..255. Alpha is clamped to 0..255
            // and each colour to 0..a, so no colour byte exceeds the alpha.
            const float a = std::clamp(acc[3], 0.0f, 255.0f);
            uint32_t s = static_cast<uint32_t>(a) << 24;
            for (int ch = 0; ch < 3; ++ch) s |= static_cast<uint32_t>(std::clamp(acc[ch], 0.0f, a)) << (ch * 8);
            put(k + tx, i + ty, s, mode);
        }
    }
}
