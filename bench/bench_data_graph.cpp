// A 736 x 300 data graph on a 2048-point spectrum in a headless editor, as it
// runs on every 25-ms tick: the trace alone (renderTrace), the graph's draw,
// and a full editor redraw, in the "glow" and "wind" trails at GUI scales 1.0
// and 2.0. An oscilloscope is bound beside the spectrum so that the trails
// take their per-pixel path. Target of the redraw: under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchEditor.h"
#include "editors/QV_View_DataGraph.h"
#include "render/QV_AGG_Context.h"

namespace {

struct GraphEditor : BenchEditor
{
    GraphEditor(float scale, int32_t mode)
        : BenchEditor("qv_bench_graph_",
                      {{"Ana", "Spec", "Spectrum", k_complex, 0, 8200, 0},
                       {"Ana", "Scope", "Scope", k_complexBinary, 0, 512, 0}},
                      760, 330)
    {
        const QV_Rect r{12, 15, 736, 300};
        graph = static_cast<QV_View_DataGraph*>(add("DataGraph", r));
        graph->connectParameter("Plain Spectrum", "Ana", "Spec", nullptr);
        graph->connectParameter("Oscilloscope", "Ana", "Scope", nullptr);
        graph->source = 1;
        graph->setColour(vm->findColour("grey20"), QV_View_DataGraph::k_background);
        graph->setColour(vm->findColour("orange"), QV_View_DataGraph::k_value);
        graph->setColour(vm->findColour("white"), QV_View_DataGraph::k_marks);
        graph->setColour(vm->findColour("grey60"), QV_View_DataGraph::k_grid);
        fillSpectrum();
        QV_View_DataGraph::graphMode = mode;
        vm->setPreference("DataGraph", "Graph Mode", QV_View_DataGraph::k_modeNames[mode], 0, 0, false);
        settle(scale);
    }

    // A falling spectrum with a few peaks, 2048 points at 48 kHz.
    void fillSpectrum()
    {
        auto* block = static_cast<uint8_t*>(fake->getParameterValue(fake->indexOf("Ana", "Spec")));
        const int32_t size = 2048;
        const float rate = 48000.0f;
        std::memcpy(block, &size, 4);
        std::memcpy(block + 4, &rate, 4);
        for (int32_t k = 0; k < 1024; ++k) {
            const float re = 2048.0f * (0.5f / float(1 + k) + (k % 97 == 3 ? 0.2f : 0.0f));
            const float im = 2048.0f * 0.01f * std::sin(float(k));
            std::memcpy(block + 4 * (2 + k), &re, 4);
            std::memcpy(block + 4 * (1026 + k), &im, 4);
        }
    }

    QV_View_DataGraph* graph = nullptr;
};

// Arguments: GUI scale x 10, mode (2 glow, 4 wind).
void BM_DataGraphRenderTrace(benchmark::State& state)
{
    GraphEditor editor(float(state.range(0)) / 10.0f, int32_t(state.range(1)));
    for (auto _ : state) {
        editor.graph->renderTrace();
        benchmark::ClobberMemory();
    }
}

void BM_DataGraphDraw(benchmark::State& state)
{
    GraphEditor editor(float(state.range(0)) / 10.0f, int32_t(state.range(1)));
    QV_Context* window = editor.vm->getContext();
    for (auto _ : state) {
        editor.graph->draw(window);
        benchmark::ClobberMemory();
    }
}

// One tick of a running graph: the trace, then the whole editor redrawn.
void BM_DataGraphEditorRedraw(benchmark::State& state)
{
    GraphEditor editor(float(state.range(0)) / 10.0f, int32_t(state.range(1)));
    for (auto _ : state) {
        editor.graph->renderTrace();
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_DataGraphRenderTrace)->ArgsProduct({{10, 20}, {2, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataGraphDraw)->ArgsProduct({{10, 20}, {2, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataGraphEditorRedraw)->ArgsProduct({{10, 20}, {2, 4}})->Unit(benchmark::kMillisecond);
