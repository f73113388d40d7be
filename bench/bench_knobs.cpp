// A 690 x 464 editor of 64 labelled knobs (8 x 8, each bound to its own float
// parameter): a full redraw, and the redraw that one drag step of a knob
// causes (the value change, then the idle tick that redraws what changed),
// at GUI scales 1.0 and 2.0. Target: a full redraw under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchEditor.h"
#include "controls/QV_View_Knob.h"

namespace {

std::vector<qv_test::FakeParameter> knobParameters()
{
    std::vector<qv_test::FakeParameter> table;
    for (int i = 0; i < 64; ++i)
        table.push_back({"Bank", "K" + std::to_string(i), "Knob " + std::to_string(i), k_float, 0, 100, 50});
    return table;
}

struct KnobEditor : BenchEditor
{
    explicit KnobEditor(float scale) : BenchEditor("qv_bench_knobs_", knobParameters())
    {
        for (int i = 0; i < 64; ++i) {
            const QV_Rect r{20.0f + float(i % 8) * 84.0f, 16.0f + float(i / 8) * 56.0f, 36.0f, 36.0f};
            auto* knob = static_cast<QV_View_Knob*>(add("Knob", r));
            knob->addLabel(QV_View_Knob::typeInfo.flags);
            knob->setEditMode(false);
            knob->connectParameter("Knob Value", "Bank", ("K" + std::to_string(i)).c_str(), nullptr);
            knobs.push_back(knob);
        }
        settle(scale);
    }

    std::vector<QV_View_Knob*> knobs;
};

void BM_KnobsFullRedraw(benchmark::State& state)
{
    KnobEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    for (auto _ : state) {
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
}

void BM_KnobDragRedraw(benchmark::State& state)
{
    KnobEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    QV_View_Knob* knob = editor.knobs[27];
    const QV_Point centre{knob->bounds.x + 18.0f, knob->bounds.y + 18.0f};
    knob->mouseDown(centre, 0);
    float travel = 0.0f;
    for (auto _ : state) {
        travel = travel >= 80.0f ? -80.0f : travel + 1.0f;
        knob->mouseDrag({centre.x, centre.y - travel}, 0);
        editor.vm->idle();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_KnobsFullRedraw)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KnobDragRedraw)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
