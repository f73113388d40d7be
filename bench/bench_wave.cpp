// The wave-set editor's work per idle tick and redraw: rendering all 16 waves
// of 32 smooth points into 20-value thumbnails (what the strip fetches, one
// wave per tick, after a whole block arrives), and one draw of a 200 x 100
// editor with 32 handles and the morph curve at scales 1 and 2.
#include <benchmark/benchmark.h>

#include <cmath>

#include "editors/QV_View_Multipoint.h"
#include "platform/os/QV_Os.h"
#include "platform/window/QV_HeadlessSurface.h"
#include "render/QV_AGG_Context.h"

namespace {

void discard(const char*) {}

// 32 points, every segment smooth, the waves unlike each other.
void fill(QV_WaveSet& set)
{
    for (int32_t n = 4; n < 32; ++n) set.insertPoint(0.03f * static_cast<float>(n), 0.0f);
    for (int32_t w = 0; w < 16; ++w)
        for (int32_t i = 0; i < 32; ++i) {
            set.curve.pointLevel[w][i] = std::sin(0.7f * static_cast<float>(i + w));
            set.curve.entryShape[w][i] = set.curve.exitShape[w][i] = 1.0f / 3.0f;
        }
}

void BM_WaveThumbnails(benchmark::State& state)
{
    QV_WaveSet set;
    fill(set);
    for (auto _ : state) {
        for (int32_t w = 0; w < 16; ++w) benchmark::DoNotOptimize(set.getWaveSamples(w, 20));
    }
}
BENCHMARK(BM_WaveThumbnails)->Unit(benchmark::kMicrosecond);

void BM_MultipointDraw(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const float scale = static_cast<float>(state.range(0));
    QV_View_Multipoint editor(nullptr, {0, 0, 200, 100});
    fill(editor.waves);
    const float at = 7.5f;
    editor.setParameterValue(QV_View_Multipoint::k_portSelect, &at);
    QV_HeadlessWindow window(static_cast<int32_t>(200 * scale), static_cast<int32_t>(100 * scale));
    QV_AGG_Context ctx(&window);
    ctx.setViewport(QV_Rect{0, 0, 200, 100});
    ctx.setScale(scale, 200 * scale, 100 * scale);
    for (auto _ : state) {
        editor.draw(&ctx);
        benchmark::DoNotOptimize(ctx.getPixels());
    }
}
BENCHMARK(BM_MultipointDraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
