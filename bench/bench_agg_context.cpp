// A typical editor frame drawn into the window context and copied to a
// (headless) window: background image, 30 rotated knobs, 100 lines and arcs.
// The full redraw budget is 8 ms at the editor's size (690 x 464) on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/QV_HeadlessSurface.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Graphic.h"

namespace {

// Hands out instance numbers counting up from 0, one per call.
class BenchOwner : public QV_GuiOwner
{
public:
    int32_t takeInstanceNumber() override { return next++; }
    int32_t next = 0;
};

// An image graphic with pixels made in memory.
class BenchImage : public QV_PngGraphic
{
public:
    // Each pixel packs red in the low byte, then green, blue and alpha; with `round` set, alpha is
    // 255 only inside a circle of radius w/2 - 1 around the image centre, measured from pixel
    // centres, so for w = 64 pixel (0,0) at distance about 44.5 is transparent and pixel (32,32)
    // is opaque.
    BenchImage(QV_GuiOwner* owner, int32_t w, int32_t h, bool round)
        : QV_PngGraphic(owner, "bench.png", 0), imageWidth(w), imageHeight(h), pixels(size_t(w) * h)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t a = 255;
                if (round) {
                    const double dx = x - w / 2.0 + 0.5, dy = y - h / 2.0 + 0.5;
                    a = std::hypot(dx, dy) < w / 2.0 - 1 ? 255 : 0;
                }
                // Red ramps with x and green with y by integer division, so x = 63 at w = 64 gives
                // 63 * 255 / 64 = 251; blue is the low byte of x XOR y.
                const uint32_t r = uint32_t(x * 255 / w), g = uint32_t(y * 255 / h), b = uint32_t((x ^ y) & 0xff);
                pixels[size_t(y) * w + x] = r | (g << 8) | (b << 16) | (a << 24);
            }
    }
    bool isLoaded() override { return true; }
    bool ensureLoaded() override { return true; }
    bool load() override { return true; }
    // The row stride is imageWidth * 4 bytes because each pixel is one uint32_t.
    bool getImage(QV_ImageView* out) override
    {
        *out = QV_ImageView{reinterpret_cast<const uint8_t*>(pixels.data()), imageWidth, imageHeight, imageWidth * 4};
        return true;
    }
    // The frame index and both colours are ignored; only the angle and opacity reach the rotated
    // draw.
    void drawFrame(QV_Context* context, const QV_Rect& rect, float, float angle, float opacity, QV_Colour*,
                   QV_Colour*) override
    {
        static_cast<QV_AGG_Context*>(context)->drawGraphicRotated(this, rect, angle, opacity);
    }

    int32_t imageWidth;
    int32_t imageHeight;
    std::vector<uint32_t> pixels;
};

constexpr float kWidth = 690, kHeight = 464;

// Knobs sit in a 10 by 3 grid, 66 apart across and 140 down: k = 13 lands at (218, 170). Its angle
// is (k * 37 + frame * 3) % 300 - 150, in -150..149, so 31 at frame 0, and the orange arc runs
// from -150 to that angle.
void drawFrame(QV_AGG_Context& ctx, BenchImage& background, BenchImage& knob, int frame)
{
    ctx.beginPaint();
    ctx.drawGraphicScaled(&background, QV_Rect{0, 0, kWidth, kHeight});
    for (int k = 0; k < 30; ++k) {
        const float x = 20.0f + (k % 10) * 66.0f, y = 30.0f + (k / 10) * 140.0f;
        const float angle = float((k * 37 + frame * 3) % 300) - 150.0f;
        knob.drawFrame(&ctx, QV_Rect{x, y, 48, 48}, 0, angle, 1, nullptr, nullptr);
        ctx.setColour(1, 0.6f, 0.1f, 1);
        ctx.drawArc(QV_Point{x + 24, y + 24}, 26, 29, -150, angle, 0);
    }
    ctx.setColour(0.2f, 0.8f, 1.0f, 0.8f);
    // Fifty lines start 9 apart from y = 8; each right end drops 0..39 more, moving with the
    // frame.
    for (int i = 0; i < 50; ++i) {
        const float y = 8.0f + i * 9.0f;
        ctx.drawLine(QV_Point{10, y}, QV_Point{680, y + float((i * 13 + frame) % 40)}, 1.5f);
    }
    ctx.setColour(1, 1, 1, 0.9f);
    for (int i = 0; i < 20; ++i) {
        const float x = 30.0f + (i % 10) * 66.0f, y = 100.0f + (i / 10) * 140.0f;
        ctx.drawArc(QV_Point{x, y}, 0, 6, 0, 360, 0); // LEDs
    }
    // A 24-high strip along the bottom edge with a black one-pixel frame just inside it.
    ctx.fillRect(QV_Rect{0, 440, kWidth, 24});
    ctx.setColour(0, 0, 0, 1);
    ctx.frameRectPixel(QV_Rect{1, 441, 688, 22});
}

void BM_EditorFrame(benchmark::State& state)
{
    const float scale = float(state.range(0));
    const bool copy = state.range(1) != 0;
    // With a pre-scaled background (as image graphics keep scaled copies) the
    // background is drawn one to one at any scale.
    const bool prescaled = state.range(2) != 0;
    BenchOwner owner;
    // Unscaled, the 690 x 464 background is stretched to the scaled window.
    const float imageScale = prescaled ? scale : 1.0f;
    BenchImage background(&owner, int32_t(690 * imageScale), int32_t(464 * imageScale), false);
    BenchImage knob(&owner, 64, 64, true);
    // The window is in device pixels (1380 x 928 at scale 2) while the viewport stays in editor
    // units.
    QV_HeadlessWindow window(int32_t(kWidth * scale), int32_t(kHeight * scale));
    QV_AGG_Context ctx(&window);
    ctx.setViewport(QV_Rect{0, 0, kWidth, kHeight});
    ctx.setScale(scale, kWidth * scale, kHeight * scale);
    ctx.setWindow(&window);
    int frame = 0;
    for (auto _ : state) {
        drawFrame(ctx, background, knob, frame++);
        if (copy) ctx.blitToWindow(QV_Rect{0, 0, kWidth, kHeight}, false);
        window.surface.clearCopies();
        // Keeps the drawing from being optimized away.
        benchmark::DoNotOptimize(ctx.getPixels());
    }
    state.SetLabel(std::string(copy ? "draw + copy" : "draw only") + (prescaled ? ", pre-scaled background" : ""));
}
// Arguments: scale, copy to the window, pre-scaled background.
BENCHMARK(BM_EditorFrame)
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Unit(benchmark::kMillisecond);

// The copy alone: conversion into the window's channel order and the present.
void BM_CopyToWindow(benchmark::State& state)
{
    const float scale = float(state.range(0));
    QV_HeadlessWindow window(int32_t(kWidth * scale), int32_t(kHeight * scale));
    QV_AGG_Context ctx(&window);
    ctx.setViewport(QV_Rect{0, 0, kWidth, kHeight});
    ctx.setScale(scale, kWidth * scale, kHeight * scale);
    ctx.setWindow(&window);
    // Painting begins once, before the loop, so each iteration copies the same untouched buffer
    // and only the copy is timed.
    ctx.beginPaint();
    for (auto _ : state) {
        ctx.blitToWindow(QV_Rect{0, 0, kWidth, kHeight}, false);
        window.surface.clearCopies();
    }
}
BENCHMARK(BM_CopyToWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
