// Where a finished picture goes: a window's surface takes a rectangle of
// pixels, converted into its own channel order, and puts it on screen.
// The pixel map (QV_PixelMap) fills the surface's staging buffer and asks it to
// present; the drawing context reaches the surface through its window
// (QV_NativeWindow), as it would take and release a device context.
#pragma once

#include <cstdint>

// Inclusive-exclusive rectangle of whole pixels: left, top, right, bottom.
struct QV_PixelRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const QV_PixelRect&) const = default;
};

// Bit positions of the four 8-bit channels inside one 32-bit surface pixel.
struct QV_ChannelLayout
{
    uint8_t redShift = 0;
    uint8_t greenShift = 8;
    uint8_t blueShift = 16;
    uint8_t alphaShift = 24;

    // The context's own byte order: red, green, blue, alpha in memory.
    static constexpr QV_ChannelLayout rgba() { return {0, 8, 16, 24}; }
    // Blue, green, red, alpha in memory: the usual 32-bit window format.
    static constexpr QV_ChannelLayout bgra() { return {16, 8, 0, 24}; }

    uint32_t pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
    {
        return (uint32_t(r) << redShift) | (uint32_t(g) << greenShift) | (uint32_t(b) << blueShift) |
               (uint32_t(a) << alphaShift);
    }
    bool operator==(const QV_ChannelLayout&) const = default;
};

// One copy as the pixel map hands it over.
struct QV_SurfaceCopy
{
    QV_PixelRect device; // where on the window (device rectangle as the caller gave it)
    QV_PixelRect bitmap; // which part of the map, rows counted from the bottom (as given)
    QV_PixelRect source; // the rows and columns actually read, top-down, cut to the map
    QV_PixelRect target; // the staged pixels' place on the window (width x height of the stage)
    bool stretched = false;
};

class QV_WindowSurface
{
public:
    virtual ~QV_WindowSurface() = default;

    // The channel order of the staging buffer.
    virtual QV_ChannelLayout channelLayout() const = 0;

    // Room for width x height pixels (stride = width) in the surface's channel
    // order; valid until the next call. Null when the surface takes no copies
    // (unsupported format, window gone).
    virtual uint32_t* stagingBuffer(int32_t width, int32_t height) = 0;

    // Puts the staged pixels on the window at copy.target; what falls outside
    // the window is dropped. False when nothing could be copied.
    virtual bool present(const QV_SurfaceCopy& copy) = 0;
};

// A window as the drawing context sees it: it hands out its surface for a
// drawing pass and takes it back (a device context is taken and released).
class QV_NativeWindow
{
public:
    virtual ~QV_NativeWindow() = default;
    virtual QV_WindowSurface* acquireSurface() = 0;
    virtual void releaseSurface(QV_WindowSurface* surface) = 0;
};
