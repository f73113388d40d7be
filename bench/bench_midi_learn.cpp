// The MIDI-learn overlay over a 690 x 464 editor of 100 learnable knobs (10 x
// 10, a third of them assigned, two armed) and four page selectors that let
// presses through (cut out of the overlay's background): one of the overlay's
// redraw ticks (covered list, pictures checked) with a full redraw; the same
// with the cut-outs changed (their rows of the background remade); the same
// with a new colour (the whole background and mask made anew); a plain full
// redraw; and the editor with the overlay closed, at GUI scales 1.0, 1.5 and
// 2.0.
// Target: a full redraw under 8 ms on one core. The "Fixed" variants run a
// fixed number of iterations between the count marks, for
// bench/callgrind_blocks.sh.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchCallgrind.h"
#include "BenchEditor.h"
#include "controls/QV_View_LayerSelector.h"
#include "editors/QV_View_MidiLearnPane.h"
#include "files/QV_PreferencesView.h"
#include "params/MidiAssignMap.h"
#include "render/QV_Colour.h"

namespace {

std::vector<qv_test::FakeParameter> knobParameters()
{
    std::vector<qv_test::FakeParameter> table;
    for (int i = 0; i < 100; ++i)
        table.push_back({"Bank", "K" + std::to_string(i), "Knob " + std::to_string(i), k_float, 0, 100, 50});
    return table;
}

struct LearnEditor : BenchEditor
{
    explicit LearnEditor(float scale) : BenchEditor("qv_bench_learn_", knobParameters())
    {
        MidiAssignMap* map = vm->getPreferencesView()->getMidiAssign();
        map->setNumberOfMIDIassigns(0);
        for (int i = 0; i < 100; ++i) {
            const QV_Rect r{14.0f + float(i % 10) * 67.0f, 40.0f + float(i / 10) * 42.0f, 28.0f, 28.0f};
            QV_ViewControl* knob = add("Knob", r);
            knob->connectParameter("Knob Value", "Bank", ("K" + std::to_string(i)).c_str(), nullptr);
            if (i % 3 == 0) {
                MidiAssign a{};
                a.channel = 1;
                a.controller = static_cast<uint8_t>(i);
                a.parameter = knob->getParamInfo(0)->ParamID;
                a.mode = 1;
                map->addAssign(a);
            }
            if (i == 40 || i == 41) vm->addMidiLearn(knob->getParamInfo(0)->ParamID);
        }
        for (int i = 0; i < 4; ++i) {
            QV_ViewControl* selector = add("LayerSelector", QV_Rect{14.0f + float(i) * 170.0f, 8.0f, 150.0f, 20.0f});
            selector->setProperty("throughMidiLearn", 0, "yes");
        }
        veil.setRgba(11, 13, 16, 168);
        overlay = static_cast<QV_View_MidiLearnPane*>(add("MidiLearnPane", QV_Rect{0, 0, 690, 464}));
        overlay->setName("MidiLearnPane");
        overlay->setColour(&veil, QV_View_Pane::k_colourBackground);
        overlay->setVisible(false, k_allLayers, false);
        overlay->setVisible(true, k_allLayers, false);
        settle(scale);
    }
    ~LearnEditor() { vm->getPreferencesView()->getMidiAssign()->setNumberOfMIDIassigns(0); }

    QV_Colour veil;
    QV_View_MidiLearnPane* overlay = nullptr;
};

// A redraw tick: the covered list collected again, the pictures checked
// (unchanged, so kept), a full redraw.
void BM_MidiLearnTickAndRedraw(benchmark::State& state)
{
    LearnEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        editor.overlay->receiveMessage(nullptr, k_msgMidiAssignChanged, 0, nullptr);
        editor.overlay->timer();
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
    QV_BENCH_COUNT_STOP();
    state.counters["covered"] = static_cast<double>(editor.overlay->getCoveredControls().size());
}

// The same with the pictures made anew each time (the cut-outs changed, as
// after a page switch): background, mask, softening and masking.
void BM_MidiLearnRebuildAndRedraw(benchmark::State& state)
{
    LearnEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    bool flip = false;
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        flip = !flip;
        editor.overlay->setClickThroughAlpha(flip ? 0.5f : 0.55f);
        editor.overlay->receiveMessage(nullptr, k_msgMidiAssignChanged, 0, nullptr);
        editor.overlay->timer();
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
    QV_BENCH_COUNT_STOP();
}

// The worst case: a new background colour, so that the whole background
// and its mask are made anew (as when the overlay first opens or the GUI
// scale changes), with a full redraw.
void BM_MidiLearnNewColourAndRedraw(benchmark::State& state)
{
    LearnEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    bool flip = false;
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        flip = !flip;
        editor.veil.setRgba(11, 13, flip ? 17 : 16, 168);
        editor.overlay->receiveMessage(nullptr, k_msgMidiAssignChanged, 0, nullptr);
        editor.overlay->timer();
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
    QV_BENCH_COUNT_STOP();
}

void BM_MidiLearnRedraw(benchmark::State& state)
{
    LearnEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
    QV_BENCH_COUNT_STOP();
}

// The same editor with the overlay closed, for comparison.
void BM_MidiLearnClosedRedraw(benchmark::State& state)
{
    LearnEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    editor.overlay->setVisible(false, k_allLayers, false);
    for (auto _ : state) {
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_MidiLearnTickAndRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnRebuildAndRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnNewColourAndRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnClosedRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnTickAndRedraw)
    ->Name("BM_MidiLearnTickAndRedrawFixed")
    ->Arg(10)
    ->Arg(20)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnRebuildAndRedraw)
    ->Name("BM_MidiLearnRebuildAndRedrawFixed")
    ->Arg(10)
    ->Arg(20)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnNewColourAndRedraw)
    ->Name("BM_MidiLearnNewColourAndRedrawFixed")
    ->Arg(10)
    ->Arg(20)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiLearnRedraw)
    ->Name("BM_MidiLearnRedrawFixed")
    ->Arg(10)
    ->Arg(20)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
