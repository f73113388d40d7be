// Skin images and text at the editor's size (690 x 464): decoding a 512 x 512
// PNG, making a scaled copy of it, and drawing 200 labels of 20 characters at
// size 9, hinted and oversampled. The full redraw budget is 8 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "PngFixture.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Graphic.h"

namespace {

// A 512 x 512 RGBA file with smooth gradients (compresses like a skin image).
const std::string& imagePath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/qv_bench_png_XXXXXX";
        const char* made = ::mkdtemp(folder);
        const std::string file = std::string(made ? made : "/tmp") + "/panel.png";
        qv_test::PngSpec spec;
        spec.kind = qv_test::PngKind::rgba;
        spec.width = 512;
        spec.height = 512;
        qv_test::writePngFixture(file, spec);
        static std::string folderToRemove = made ? made : "";
        std::atexit([] {
            std::remove((folderToRemove + "/panel.png").c_str());
            if (!folderToRemove.empty()) ::rmdir(folderToRemove.c_str());
        });
        return file;
    }();
    return path;
}

void BM_DecodePng512(benchmark::State& state)
{
    const std::string& path = imagePath();
    for (auto _ : state) {
        QV_AGG_Graphic graphic(nullptr, path.c_str(), "panel.png", 0);
        if (!graphic.load()) {
            state.SkipWithError("the image does not load");
            break;
        }
        benchmark::DoNotOptimize(graphic.getWidth());
    }
}
BENCHMARK(BM_DecodePng512)->Unit(benchmark::kMillisecond);

// The copy an editor at GUI scale 1.5 makes once per image and width.
void BM_ScaledCopy512To768(benchmark::State& state)
{
    QV_AGG_Graphic graphic(nullptr, imagePath().c_str(), "panel.png", 0);
    graphic.load();
    for (auto _ : state) {
        graphic.receiveMessage(nullptr, k_msgViewInitialized, 0, nullptr); // drops the copies
        benchmark::DoNotOptimize(graphic.getScaledCopy(768.0f));
    }
}
BENCHMARK(BM_ScaledCopy512To768)->Unit(benchmark::kMillisecond);

// 200 labels over the editor; at GUI scale 1.5 the window is 1035 x 696.
void drawLabels(benchmark::State& state, bool oversampled, float scale, bool changing = false)
{
    struct stat info;
    if (::stat("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &info) != 0 && !std::getenv("QV_DEFAULT_FONT")) {
        state.SkipWithError("no default font (fonts-dejavu-core)");
        return;
    }
    QV_AGG_Context window(static_cast<int32_t>(690 * scale), static_cast<int32_t>(464 * scale));
    window.setScale(scale, 0, 0);
    window.setFontSize(9);
    window.setTextOversampling(oversampled);
    window.setColour(0.9f, 0.9f, 0.9f, 1.0f);
    char label[32];
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < 200; ++i) {
            // Changing values are new lines every time; steady ones are
            // drawn again as they were.
            const double offset = changing ? (frame % 1000) * 0.01 : 0.0;
            std::snprintf(label, sizeof(label), "Band %d gain %5.2f dB", i % 6 + 1, -12.0 + (i % 48) * 0.5 + offset);
            const float x = static_cast<float>((i % 5) * 138), y = static_cast<float>((i / 5) * 11.6f);
            window.drawText(label, QV_Rect{x, y, 136, 11}, 1, 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}

void BM_Labels200Plain(benchmark::State& state) { drawLabels(state, false, 1.0f); }
void BM_Labels200Oversampled(benchmark::State& state) { drawLabels(state, true, 1.0f); }
void BM_Labels200PlainScale1_5(benchmark::State& state) { drawLabels(state, false, 1.5f); }
void BM_Labels200OversampledScale1_5(benchmark::State& state) { drawLabels(state, true, 1.5f); }
BENCHMARK(BM_Labels200Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labels200Oversampled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labels200PlainScale1_5)->Unit(benchmark::kMillisecond);
void BM_Labels200OversampledScale1_5Changing(benchmark::State& state) { drawLabels(state, true, 1.5f, true); }
BENCHMARK(BM_Labels200OversampledScale1_5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labels200OversampledScale1_5Changing)->Unit(benchmark::kMillisecond);

} // namespace
