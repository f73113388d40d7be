/*
 * A framebuffer that stands in for a window's screen. Drawing code asks for a staging buffer of
 * some size, fills it, and presents a copy whose target must have exactly that size. present logs
 * every copy, even one that fails, then clips the target to the framebuffer and copies it row by
 * row. Readback gives either raw words or pixels reordered with red in the low byte.
 */
#include "platform/window/QV_HeadlessSurface.h"

#include <algorithm>
#include <cstddef>

// Negative sizes are clamped to 0, which gives an empty framebuffer that every read answers with
// 0.
QV_HeadlessSurface::QV_HeadlessSurface(int32_t width, int32_t height, QV_ChannelLayout channels, uint32_t fillWord)
    : fbWidth(std::max(width, 0)), fbHeight(std::max(height, 0)), layout(channels),
      pixels(size_t(fbWidth) * size_t(fbHeight), fillWord)
{}

uint32_t* QV_HeadlessSurface::stagingBuffer(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    const size_t need = size_t(width) * size_t(height);
    // The staging storage only grows and is reused, so a smaller request keeps the larger
    // allocation.
    if (staging.size() < need) staging.resize(need);
    stagedWidth = width;
    stagedHeight = height;
    return staging.data();
}

bool QV_HeadlessSurface::present(const QV_SurfaceCopy& copy)
{
    copyLog.push_back(copy);
    const QV_PixelRect& t = copy.target;
    // Rows are read with stagedWidth as the stride, so a target of any other size is refused.
    if (t.width() != stagedWidth || t.height() != stagedHeight) return false;
    // A target with left -5 and right 15 on a framebuffer 10 wide gives x0 0 and x1 10, and each
    // row's copy starts 5 words into the staged row.
    const int32_t x0 = std::max(t.left, 0), x1 = std::min(t.right, fbWidth);
    const int32_t y0 = std::max(t.top, 0), y1 = std::min(t.bottom, fbHeight);
    // A target wholly off the framebuffer copies nothing and reports failure.
    if (x0 >= x1 || y0 >= y1) return false;
    for (int32_t y = y0; y < y1; ++y) {
        const uint32_t* src = staging.data() + size_t(y - t.top) * stagedWidth + (x0 - t.left);
        std::copy(src, src + (x1 - x0), pixels.begin() + std::ptrdiff_t(size_t(y) * fbWidth + x0));
    }
    return true;
}

uint32_t QV_HeadlessSurface::wordAt(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= fbWidth || y >= fbHeight) return 0;
    return pixels[size_t(y) * fbWidth + x];
}

uint32_t QV_HeadlessSurface::rgbaAt(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= fbWidth || y >= fbHeight) return 0;
    const uint32_t w = pixels[size_t(y) * fbWidth + x];
    auto channel = [w](uint8_t shift) { return (w >> shift) & 0xffu; };
    // Each channel is picked by the layout's shift and repacked with red in bits 0-7 and alpha in
    // bits 24-31.
    return channel(layout.redShift) | (channel(layout.greenShift) << 8) | (channel(layout.blueShift) << 16) |
           (channel(layout.alphaShift) << 24);
}

// Only the framebuffer changes; the copy log and the staging buffer stay as they were.
void QV_HeadlessSurface::fill(uint32_t word) { std::fill(pixels.begin(), pixels.end(), word); }
