// The window pixel map: a top-down 32-bit bitmap whose bits are the drawing
// context's pixel buffer (bytes red, green, blue, alpha; stride width x 4), and
// its copy to a window surface.
#pragma once

#include <cstdint>

#include "platform/window/QV_WindowSurface.h"

// The largest pixel map: a side of 16384 pixels and 256 MiB of pixels, room
// for a 2x editor on the largest screens. Skins and images are outside input;
// nothing they ask for may take more.
inline constexpr uint32_t k_maxPixelMapSide = 16384;
inline constexpr uint64_t k_maxPixelMapBytes = uint64_t(256) << 20;

// Whether a map of width x height fits the bounds above (0 counts as 1).
inline bool pixelMapFits(uint64_t width, uint64_t height)
{
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    return width <= k_maxPixelMapSide && height <= k_maxPixelMapSide && width * height * 4 <= k_maxPixelMapBytes;
}

class QV_PixelMap
{
public:
    QV_PixelMap() = default;
    ~QV_PixelMap();
    QV_PixelMap(const QV_PixelMap&) = delete;
    QV_PixelMap& operator=(const QV_PixelMap&) = delete;

    // Makes a map of width x height pixels (a size of 0 becomes 1), 16-byte
    // aligned. A clear value below 256 sets every byte of the bits to it;
    // otherwise the bits are left as allocated. False when the size is beyond
    // the bounds above or memory runs out (the map is then empty).
    bool create(uint32_t width, uint32_t height, uint32_t clearValue = 256);
    void destroy();

    uint8_t* buf() { return bits; }
    const uint8_t* buf() const { return bits; }
    uint32_t width() const { return mapWidth; }
    uint32_t height() const { return mapHeight; }
    uint32_t rowBytes() const { return mapWidth * 4; }
    uint32_t imageSize() const { return mapHeight * rowBytes(); }
    // The height as a bitmap header states it: negative, the rows run top-down.
    int32_t headerHeight() const { return -static_cast<int32_t>(mapHeight); }

    // Copies to the surface. The bitmap rectangle gives the source; its rows
    // count from the bottom of the map (a bitmap's own convention). When the
    // device width differs from the source width the copy is stretched with
    // nearest sampling and "STRETCHED" goes to the debug output; only the
    // widths decide. Otherwise source width x device height pixels are copied
    // one to one. Parts outside the map are not read. The map's bits are never
    // changed: pixels are converted into the surface's staging buffer (with
    // convert false the bytes are taken as already in the surface's order).
    // False when nothing was copied.
    bool draw(QV_WindowSurface* surface, const QV_PixelRect& device, const QV_PixelRect& bitmap,
              bool convert = true) const;

private:
    uint8_t* bits = nullptr;
    uint32_t mapWidth = 0;
    uint32_t mapHeight = 0;
};
