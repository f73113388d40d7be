/*
 * Owns a 16-byte aligned buffer of red, green, blue and alpha bytes, bounded by pixelMapFits. It
 * copies rectangles of that buffer into a QV_WindowSurface's staging buffer, in the surface's
 * channel layout, and hands a QV_SurfaceCopy to present. draw takes a nearest-sampling stretched
 * path when the device and bitmap widths differ, else a one-to-one path, and both clip against the
 * map before reading. create always destroys first, so a failed create leaves the map empty.
 */
#include "platform/window/QV_PixelMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/QV_Os.h"

namespace {

// Converts one row of red, green, blue, alpha bytes into surface words.
void convertRow(const uint8_t* src, uint32_t* dst, int32_t count, const QV_ChannelLayout& layout)
{
    // The same byte order needs no conversion, so the row is copied as it is.
    if (layout == QV_ChannelLayout::rgba()) {
        std::memcpy(dst, src, static_cast<size_t>(count) * 4);
        return;
    }
    if (layout == QV_ChannelLayout::bgra()) {
        // Red and blue trade places, four words at a time.
        typedef uint32_t Words __attribute__((vector_size(16)));
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            Words w;
            std::memcpy(&w, src + 4 * i, sizeof w);
            // In each lane green and alpha stay put while bytes 0 and 2 trade places; on a
            // little-endian machine the bytes 11 22 33 44 become 33 22 11 44.
            w = (w & 0xff00ff00u) | ((w & 0xffu) << 16) | ((w >> 16) & 0xffu);
            std::memcpy(dst + i, &w, sizeof w);
        }
        // The last 0 to 3 pixels of the row are swapped one at a time.
        for (; i < count; ++i) {
            uint32_t w;
            std::memcpy(&w, src + 4 * i, 4);
            dst[i] = (w & 0xff00ff00u) | ((w & 0xffu) << 16) | ((w >> 16) & 0xffu);
        }
        return;
    }
    // Any other layout packs each pixel through the layout's own pack.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = src + 4 * i;
        dst[i] = layout.pack(p[0], p[1], p[2], p[3]);
    }
}

} // namespace

QV_PixelMap::~QV_PixelMap() { destroy(); }

void QV_PixelMap::destroy()
{
    if (bits) QV_Os::alignedFree(bits);
    bits = nullptr;
    mapWidth = 0;
    mapHeight = 0;
}

bool QV_PixelMap::create(uint32_t width, uint32_t height, uint32_t clearValue)
{
    destroy();
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    // Computed in 64 bits, so a large width times height cannot wrap before the check; once the
    // check passes the size is at most 256 MiB.
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (!pixelMapFits(width, height)) {
        char line[96];
        std::snprintf(line, sizeof(line), "QV_PixelMap::create: %u x %u is too large\n", width, height);
        QV_Os::debugOutput(line);
        return false;
    }
    bits = static_cast<uint8_t*>(QV_Os::alignedAlloc(static_cast<size_t>(bytes), 16));
    if (!bits) return false;
    mapWidth = width;
    mapHeight = height;
    // The default of 256 leaves the bytes as alignedAlloc returned them.
    if (clearValue < 256) std::memset(bits, static_cast<int>(clearValue), static_cast<size_t>(bytes));
    return true;
}

bool QV_PixelMap::draw(QV_WindowSurface* surface, const QV_PixelRect& device, const QV_PixelRect& bitmap,
                       bool convert) const
{
    if (!surface || !bits) return false;
    const int32_t mapW = static_cast<int32_t>(mapWidth);
    const int32_t mapH = static_cast<int32_t>(mapHeight);
    // With convert false the rgba layout is used, whose rows are copied with memcpy, so the bytes
    // reach the surface unchanged.
    const QV_ChannelLayout layout = convert ? surface->channelLayout() : QV_ChannelLayout::rgba();

    QV_SurfaceCopy copy;
    copy.device = device;
    copy.bitmap = bitmap;

    if (device.width() != bitmap.width()) {
        QV_Os::debugOutput("STRETCHED\n");
        copy.stretched = true;
        const int32_t sw = bitmap.width(), sh = bitmap.height();
        const int32_t dw = device.width(), dh = device.height();
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
        const int32_t srcLeft = bitmap.left;
        // Bitmap rows count from the bottom: in a map 100 high, a bitmap bottom of 30 starts the
        // source at row 70 from the top.
        const int32_t srcTop = mapH - bitmap.bottom; // rows counted from the bottom
        // Nearest sampling: destination pixel i reads the source pixel under its centre.
        auto srcCol = [&](int32_t i) { return srcLeft + int32_t((int64_t(2 * i + 1) * sw) / (2 * int64_t(dw))); };
        // With source width 4 and destination width 8, destination columns 0, 3 and 7 read source
        // columns 0, 1 and 3.
        auto srcRow = [&](int32_t j) { return srcTop + int32_t((int64_t(2 * j + 1) * sh) / (2 * int64_t(dh))); };
        // Samples grow with the index, so trimming destination pixels from both ends until every
        // sample lies in the map keeps every read inside it.
        int32_t i0 = 0, i1 = dw, j0 = 0, j1 = dh;
        while (i0 < i1 && srcCol(i0) < 0) ++i0;
        while (i1 > i0 && srcCol(i1 - 1) >= mapW) --i1;
        while (j0 < j1 && srcRow(j0) < 0) ++j0;
        while (j1 > j0 && srcRow(j1 - 1) >= mapH) --j1;
        if (i0 >= i1 || j0 >= j1) return false;
        const int32_t w = i1 - i0, h = j1 - j0;
        uint32_t* stage = surface->stagingBuffer(w, h);
        if (!stage) return false;
        for (int32_t j = 0; j < h; ++j) {
            const uint8_t* row = bits + size_t(srcRow(j0 + j)) * rowBytes();
            uint32_t* out = stage + size_t(j) * w;
            for (int32_t i = 0; i < w; ++i) {
                const uint8_t* p = row + 4 * size_t(srcCol(i0 + i));
                out[i] = layout.pack(p[0], p[1], p[2], p[3]);
            }
        }
        // The source rectangle spans the first to the last sampled column and row, each end
        // exclusive.
        copy.source = {srcCol(i0), srcRow(j0), srcCol(i1 - 1) + 1, srcRow(j1 - 1) + 1};
        copy.target = {device.left + i0, device.top + j0, device.left + i1, device.top + j1};
        return surface->present(copy);
    }

    // One to one: source width x device height pixels; the source rows are
    // those the bitmap rectangle names from the bottom, starting at its top value.
    int32_t w = bitmap.width();
    int32_t h = device.height();
    if (w <= 0 || h <= 0) return false;
    int32_t sx = bitmap.left;
    // With map height 100, bitmap top 10 and device height 20, the source rows are 70 to 89.
    int32_t sy = mapH - bitmap.top - h;
    int32_t dx = device.left, dy = device.top;
    // A negative source offset shrinks the copy and moves the destination by the same amount, so
    // pixels stay aligned.
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    // Clips the right and bottom edges to the map.
    w = std::min(w, mapW - sx);
    h = std::min(h, mapH - sy);
    if (w <= 0 || h <= 0) return false;
    uint32_t* stage = surface->stagingBuffer(w, h);
    if (!stage) return false;
    for (int32_t j = 0; j < h; ++j)
        convertRow(bits + size_t(sy + j) * rowBytes() + size_t(sx) * 4, stage + size_t(j) * w, w, layout);
    copy.source = {sx, sy, sx + w, sy + h};
    copy.target = {dx, dy, dx + w, dy + h};
    return surface->present(copy);
}
