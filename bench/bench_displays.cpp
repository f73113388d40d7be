// A 690 x 464 editor of 100 value displays and on/off buttons (10 x 10,
// displays bound to named stepped parameters and listening for beams on
// their target port, buttons to on/off parameters): a full redraw, and one
// event of a modulation beam dragged across the editor with the redraw it
// causes, at GUI scales 1.0 and 2.0. Target: under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchEditor.h"
#include "controls/QV_View_Display.h"

namespace {

constexpr int k_columns = 10;
constexpr int k_rows = 10;

std::vector<qv_test::FakeParameter> displayParameters()
{
    std::vector<qv_test::FakeParameter> table;
    table.push_back({"Bank", "Ref", "Target", k_paramRef, -1, 1000, -1});
    for (int i = 0; i < k_columns * k_rows; ++i) {
        const std::string n = std::to_string(i);
        table.push_back({"Bank", "S" + n, "Step " + n, k_int, 0, 3, 0, k_automatable, {"Low", "Mid", "High", "Top"}});
        table.push_back({"Bank", "B" + n, "Switch " + n, k_int, 0, 1, 0});
        table.push_back({"Bank", "T" + n, "Level " + n, k_float, 0, 1, 0, k_automatable | k_assignable});
    }
    return table;
}

struct DisplayEditor : BenchEditor
{
    explicit DisplayEditor(float scale) : BenchEditor("qv_bench_displays_", displayParameters())
    {
        QV_Colour* text = vm->findColour("white");
        for (int i = 0; i < k_columns * k_rows; ++i) {
            const std::string n = std::to_string(i);
            const bool isDisplay = (i + i / k_columns) % 2 == 0;
            const QV_Rect r{10.0f + float(i % k_columns) * 68.0f, 12.0f + float(i / k_columns) * 45.0f,
                            isDisplay ? 60.0f : 30.0f, 14.0f};
            QV_ViewControl* control = add(isDisplay ? "Display" : "Button On-Off", r);
            control->setColour(text, 2);
            if (isDisplay) {
                control->connectParameter("integer", "Bank", (i == 0 ? std::string("Ref") : "S" + n).c_str(), nullptr);
                control->connectParameter("target", "Bank", ("T" + n).c_str(), nullptr);
                displays.push_back(static_cast<QV_View_Display*>(control));
            } else {
                control->connectParameter("Button Value", "Bank", ("B" + n).c_str(), nullptr);
            }
        }
        settle(scale);
    }

    std::vector<QV_View_Display*> displays;
};

void BM_DisplaysFullRedraw(benchmark::State& state)
{
    DisplayEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    for (auto _ : state) {
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
}

void BM_BeamDragRedraw(benchmark::State& state)
{
    DisplayEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    QV_View_Display* source = editor.displays[0];
    const QV_Point start{source->bounds.x + 10.0f, source->bounds.y + 7.0f};
    source->mouseDown(start, 0);
    // The pointer sweeps the editor diagonally, over displays, buttons and
    // the space between them.
    float t = 0.0f;
    for (auto _ : state) {
        t = t >= 1.0f ? 0.0f : t + 0.01f;
        source->mouseDrag({20.0f + t * 650.0f, 20.0f + t * 420.0f}, 0);
        editor.vm->idle();
        benchmark::ClobberMemory();
    }
    source->mouseUp({20.0f + t * 650.0f, 20.0f + t * 420.0f}, 0);
}

} // namespace

BENCHMARK(BM_DisplaysFullRedraw)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeamDragRedraw)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
