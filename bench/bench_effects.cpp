// The effect controls on every redraw of their pane: a 200 x 200 shaded
// primitive (bevelled box with ripples) lit by 2 lights among 3 primitives at
// scale 1 and 2, a StandardFilter and a Shadow over a 690 x 464 pane, and an
// 8-octave gradient noise on 256 x 256. The effects keep their last result:
// "Repeat" runs redraw an unchanged scene (the pane repainted, the result
// reused); the others change one pixel or a light every time, so the whole
// effect runs. The filter runs include the repaint (BM_PaintPaneOnly).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "controls/QV_ViewLight.h"
#include "controls/QV_ViewPrimitive.h"
#include "controls/QV_View_BumpFilter.h"
#include "controls/QV_View_Shadow.h"
#include "controls/QV_View_StandardFilter.h"
#include "render/QV_Context.h"
#include "render/QV_Noise.h"

namespace {

void paintPane(QV_Context& c, int32_t w, int32_t h)
{
    c.resize(w, h);
    auto* px = reinterpret_cast<uint32_t*>(c.getPixels());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool shape = (x / 40 + y / 40) % 2 == 0;
            px[static_cast<size_t>(y) * w + x] = shape ? 0xFF305080u | ((x & 0xFF) << 8) : 0;
        }
}

void primitiveScene(benchmark::State& state, bool moving)
{
    const int32_t scale = static_cast<int32_t>(state.range(0));
    const int32_t side = 200 * scale;
    QV_Context c;
    c.resize(side, side);
    const float s = static_cast<float>(scale);
    QV_ViewPrimitive box(nullptr, {0, 0, 200 * s, 200 * s});
    box.baseShape = 2;
    box.bevel = 0.3f;
    box.capStyle = 1;
    box.anisotropyDensity = 0.3f;
    box.anisotropyHeight = 1;
    QV_ViewPrimitive sphere(nullptr, {20 * s, 20 * s, 40 * s, 40 * s});
    sphere.baseShape = 0;
    QV_ViewPrimitive cylinder(nullptr, {130 * s, 130 * s, 50 * s, 50 * s});
    QV_ViewLight key(nullptr, {0, 0, 40 * s, 40 * s});
    key.z = 20;
    key.x = -5;
    QV_ViewLight fill(nullptr, {160 * s, 0, 40 * s, 40 * s});
    fill.z = 15;
    fill.size = 3;
    c.addLight(&key);
    c.addLight(&fill);
    c.addPrimitive(&box);
    c.addPrimitive(&sphere);
    c.addPrimitive(&cylinder);
    int32_t frame = 0;
    for (auto _ : state) {
        if (moving) key.x = -5.0f + static_cast<float>(++frame % 2) * 0.5f; // a light that moves: every ray again
        box.render(&c);
        benchmark::ClobberMemory();
    }
    state.SetLabel("200 x 200 logical, scale " + std::to_string(scale));
}
void BM_PrimitiveScene(benchmark::State& state) { primitiveScene(state, true); }
void BM_PrimitiveSceneRepeat(benchmark::State& state) { primitiveScene(state, false); }
BENCHMARK(BM_PrimitiveScene)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimitiveSceneRepeat)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void standardFilterPane(benchmark::State& state, bool changing)
{
    QV_Context c;
    paintPane(c, 690, 464);
    QV_View_StandardFilter filter(nullptr, {0, 0, 128, 32});
    filter.brightness = 0.1f;
    filter.contrast = 0.1f;
    filter.gamma = 1.2f;
    filter.blurRadius = 2;
    filter.noise = 0.1f;
    filter.hue = 0.1f;
    filter.opacity = 0.9f;
    uint32_t frame = 0;
    for (auto _ : state) {
        paintPane(c, 690, 464);
        if (changing) c.setPixel(689, 463, 0xFF000000u | (++frame & 0xFF));
        filter.applyTo(&c);
        benchmark::ClobberMemory();
    }
}
void BM_StandardFilterPane(benchmark::State& state) { standardFilterPane(state, true); }
void BM_StandardFilterPaneRepeat(benchmark::State& state) { standardFilterPane(state, false); }
BENCHMARK(BM_StandardFilterPane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardFilterPaneRepeat)->Unit(benchmark::kMillisecond);

void shadowPane(benchmark::State& state, bool changing)
{
    QV_Context c;
    paintPane(c, 690, 464);
    QV_View_Shadow shadow(nullptr, {0, 0, 128, 32});
    shadow.highLight = 1;
    shadow.shade = 1;
    shadow.depth = 0.5f;
    shadow.softness = 0.5f;
    uint32_t frame = 0;
    for (auto _ : state) {
        paintPane(c, 690, 464);
        if (changing) c.setPixel(689, 463, 0xFF000000u | (++frame & 0xFF));
        shadow.paintShadow(&c, {0, 0, 690, 464});
        benchmark::ClobberMemory();
    }
}
void BM_ShadowPane(benchmark::State& state) { shadowPane(state, true); }
void BM_ShadowPaneRepeat(benchmark::State& state) { shadowPane(state, false); }
BENCHMARK(BM_ShadowPane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowPaneRepeat)->Unit(benchmark::kMillisecond);

void BM_BumpPane(benchmark::State& state)
{
    QV_Context c;
    QV_View_BumpFilter bump(nullptr, {0, 0, 128, 32});
    uint32_t frame = 0;
    for (auto _ : state) {
        paintPane(c, 690, 464);
        c.setPixel(689, 463, 0xFF000000u | (++frame & 0xFF)); // a changed pixel: the whole bump runs
        bump.applyBump(&c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BumpPane)->Unit(benchmark::kMillisecond);

// The repaint of the Repeat runs on its own.
void BM_PaintPaneOnly(benchmark::State& state)
{
    QV_Context c;
    for (auto _ : state) {
        paintPane(c, 690, 464);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintPaneOnly)->Unit(benchmark::kMillisecond);

void BM_PerlinNoise(benchmark::State& state)
{
    QV_Context c;
    paintPane(c, 256, 256);
    int32_t frame = 0;
    for (auto _ : state) {
        // The zoom changes by one step of the float every time: the whole
        // texture is computed again, at the same cost as for zoom 1.
        fillPerlinNoise(&c, (++frame % 2) ? 1.0f : std::nextafter(1.0f, 2.0f), 1, 2, 2, 8);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PerlinNoise)->Unit(benchmark::kMillisecond);

void BM_PerlinNoiseRepeat(benchmark::State& state)
{
    QV_Context c;
    paintPane(c, 256, 256);
    for (auto _ : state) {
        fillPerlinNoise(&c, 1, 1, 2, 2, 8);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PerlinNoiseRepeat)->Unit(benchmark::kMillisecond);

} // namespace
