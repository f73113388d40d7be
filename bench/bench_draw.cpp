// Cost of the software drawing at the editor's size (690 x 464): compositing a
// pane into the window one to one (normal and multiply) and enlarged twice
// (GUI scale 2, bilinear), a typical frame of strokes and fills, and the blur
// filters. Compare against the full-redraw budget of 8 ms on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/QV_Context.h"

namespace {

constexpr int32_t kWidth = 690;
constexpr int32_t kHeight = 464;

// Fills every pixel with a pattern whose alpha ramps with x*7+y*3, so alpha takes the full range 0
// to 255 across the pane (0 at 0,0 and 255 at 0,85) and the composite meets transparent, partial
// and opaque pixels.
void fillPattern(QV_Context& c)
{
    for (int32_t y = 0; y < c.getHeight(); ++y)
        for (int32_t x = 0; x < c.getWidth(); ++x) {
            const uint32_t a = static_cast<uint32_t>((x * 7 + y * 3) % 256);
            // Red and green are scaled by alpha, so neither exceeds it: at x=10, y=5, a=85 gives
            // r=85*10/255=3 and g=85*5/255=1; the third byte holds a/2 and the top byte holds
            // alpha.
            const uint32_t r = a * static_cast<uint32_t>(x % 200) / 255;
            const uint32_t g = a * static_cast<uint32_t>(y % 180) / 255;
            c.setPixel(x, y, r | (g << 8) | ((a / 2) << 16) | (a << 24));
        }
}

// The source stays at 690 x 464 while the target and the destination rect grow by targetScale, so
// a scale of 2 makes drawContext enlarge the source to 1380 x 928.
void composite(benchmark::State& state, int32_t targetScale, int32_t mode)
{
    QV_Context source, target;
    source.resize(kWidth, kHeight);
    fillPattern(source);
    target.resize(kWidth * targetScale, kHeight * targetScale);
    const QV_Rect rect{0, 0, static_cast<float>(kWidth * targetScale), static_cast<float>(kHeight * targetScale)};
    for (auto _ : state) {
        source.drawContext(&target, rect, mode);
        benchmark::ClobberMemory();
    }
    // Counts target pixels: 320,160 at scale 1 and 1,280,640 at scale 2.
    const double pixels = static_cast<double>(kWidth) * kHeight * targetScale * targetScale;
    // kIsRate divides the pixel count by the elapsed time, and kInvert flips it into time per
    // target pixel.
    state.counters["ns_per_pixel"] = benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DrawContextOneToOneNormal(benchmark::State& state) { composite(state, 1, 1); }
void BM_DrawContextOneToOneMultiply(benchmark::State& state) { composite(state, 1, 2); }
void BM_DrawContextBilinearScale2(benchmark::State& state) { composite(state, 2, 1); }

// 200 strokes and fills of an editor frame: knob arcs, curves, frames, fills.
void drawTypicalFrame(QV_Context& c)
{
    // Static, so the point buffer is allocated once and is not part of the frame's cost; the
    // largest use in this function is the 100-point curve.
    static std::vector<QV_Point> pts(512);
    QV_Colour gradient;
    gradient.setColour(0.2f, 0.3f, 0.4f, 1);
    QV_Colour end;
    end.setColour(0.8f, 0.8f, 0.9f, 1);
    end.setLocation(1);
    int32_t ops = 0;
    // Forty knobs on a 10 x 4 grid, 65 px apart across and 100 px down; the last knob is centred
    // at 625,360.
    for (int32_t k = 0; k < 40; ++k) // knobs: body, ring arc, pointer
    {
        const float cx = 40.0f + static_cast<float>(k % 10) * 65.0f;
        const float cy = 60.0f + static_cast<float>(k / 10) * 100.0f;
        c.setColour(0.3f, 0.3f, 0.35f, 1);
        for (int32_t i = 0; i < 48; ++i) {
            const float a = static_cast<float>(i) * 6.2831853f / 48.0f;
            pts[static_cast<size_t>(i)] = QV_Point{cx + 22 * std::sin(a), cy - 22 * std::cos(a)};
        }
        c.fillPolygon(pts.data(), 48, nullptr);
        c.setColour(0.9f, 0.6f, 0.1f, 1);
        // A 40-point ring arc from -135 degrees in 6-degree steps, ending at -135+39*6=99 degrees,
        // with a radius of 27 that sits outside the 22-pixel body.
        for (int32_t i = 0; i < 40; ++i) {
            const float a = (-135.0f + static_cast<float>(i) * 6.0f) * 3.14159265f / 180.0f;
            pts[static_cast<size_t>(i)] = QV_Point{cx + 27 * std::sin(a), cy - 27 * std::cos(a)};
        }
        c.drawPolyline(pts.data(), 40, 3, false);
        pts[0] = QV_Point{cx, cy};
        pts[1] = QV_Point{cx + 15, cy - 12};
        c.drawPolyline(pts.data(), 2, 2, false);
        // Each knob counts three operations (body, arc, pointer), so the knob loop counts 120 in
        // all.
        ops += 3;
    }
    // Forty translucent sine curves span x 0 to 673.2 around y=230, each shifted in phase by k;
    // they bring the count to 160.
    for (int32_t k = 0; k < 40; ++k) // curves
    {
        c.setColour(0.2f, 0.8f, 0.4f, 0.8f);
        for (int32_t i = 0; i < 100; ++i) {
            const float x = static_cast<float>(i) * 6.8f;
            pts[static_cast<size_t>(i)] = QV_Point{x, 230 + 40 * std::sin(x * 0.03f + static_cast<float>(k))};
        }
        c.drawPolyline(pts.data(), 100, 1.5f, false);
        ++ops;
    }
    c.setPaintColour(&gradient);
    // Forty 15 x 150 frames placed 17 px apart bring the count to 200.
    for (int32_t k = 0; k < 40; ++k) // frames
    {
        c.setColour(0.5f, 0.5f, 0.5f, 1);
        c.frameRect(QV_Rect{5.0f + static_cast<float>(k) * 17.0f, 300, 15, 150}, 1);
        ++ops;
    }
    while (ops < 200) // gradient-filled panels
    {
        c.setPaintColour(&gradient);
        const float x = static_cast<float>((ops * 37) % 640);
        const QV_Point panel[4] = {{x, 380}, {x + 50, 380}, {x + 50, 460}, {x, 460}};
        c.fillPolygon(panel, 4, nullptr);
        ++ops;
    }
}

void BM_TypicalFrame200Strokes(benchmark::State& state)
{
    QV_Context c;
    c.resize(kWidth, kHeight);
    // The context is never cleared, so every iteration draws the full frame over the previous one.
    for (auto _ : state) {
        drawTypicalFrame(c);
        benchmark::ClobberMemory();
    }
}

void BM_GaussianBlur5(benchmark::State& state)
{
    QV_Context c;
    c.resize(kWidth, kHeight);
    // The frame is drawn once before timing so the filter has content to work on; each timed pass
    // then filters the result of the pass before it.
    drawTypicalFrame(c);
    for (auto _ : state) {
        c.gaussianBlur(5);
        benchmark::ClobberMemory();
    }
}

void BM_Smooth(benchmark::State& state)
{
    QV_Context c;
    c.resize(kWidth, kHeight);
    drawTypicalFrame(c);
    for (auto _ : state) {
        c.smooth(0.5f, 0.5f, 0.5f, 0.5f);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_DrawContextOneToOneNormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawContextOneToOneMultiply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawContextBilinearScale2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalFrame200Strokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GaussianBlur5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Smooth)->Unit(benchmark::kMicrosecond);
