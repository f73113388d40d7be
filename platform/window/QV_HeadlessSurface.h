// A window surface without a display: a framebuffer of the window's size that
// keeps every copy it received. Tests and tools draw through it exactly as
// through a real window and read back what reached the "screen".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/QV_WindowSurface.h"

class QV_HeadlessSurface : public QV_WindowSurface
{
public:
    // A framebuffer of width x height pixels in the given channel order
    // (by default the usual 32-bit window order, blue first), filled with fill.
    QV_HeadlessSurface(int32_t width, int32_t height, QV_ChannelLayout layout = QV_ChannelLayout::bgra(),
                       uint32_t fill = 0);

    QV_ChannelLayout channelLayout() const override { return layout; }
    uint32_t* stagingBuffer(int32_t width, int32_t height) override;
    bool present(const QV_SurfaceCopy& copy) override;

    int32_t width() const { return fbWidth; }
    int32_t height() const { return fbHeight; }
    // The framebuffer word at (x, y) in the surface's own order; 0 outside.
    uint32_t wordAt(int32_t x, int32_t y) const;
    // The pixel at (x, y) as a raw context pixel (red in the low byte); 0 outside.
    uint32_t rgbaAt(int32_t x, int32_t y) const;
    const std::vector<uint32_t>& framebuffer() const { return pixels; }
    void fill(uint32_t word);

    // Every copy presented, oldest first.
    const std::vector<QV_SurfaceCopy>& copies() const { return copyLog; }
    void clearCopies() { copyLog.clear(); }

private:
    int32_t fbWidth;
    int32_t fbHeight;
    QV_ChannelLayout layout;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> staging;
    int32_t stagedWidth = 0;
    int32_t stagedHeight = 0;
    std::vector<QV_SurfaceCopy> copyLog;
};

// A window whose surface is a headless framebuffer; counts how often the
// surface was taken and given back.
class QV_HeadlessWindow : public QV_NativeWindow
{
public:
    QV_HeadlessWindow(int32_t width, int32_t height, QV_ChannelLayout layout = QV_ChannelLayout::bgra())
        : surface(width, height, layout)
    {}

    QV_WindowSurface* acquireSurface() override
    {
        ++acquired;
        return &surface;
    }
    void releaseSurface(QV_WindowSurface*) override { ++released; }

    QV_HeadlessSurface surface;
    int32_t acquired = 0;
    int32_t released = 0;
};
