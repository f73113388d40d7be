// A 690 x 464 editor with a snapshot dial and four XY pads, each pad bound to
// two float parameters: a full redraw after every drag step of the dial and
// of all four pads, at GUI scales 1.0 and 2.0. Target: under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchEditor.h"
#include "controls/QV_View_SnapshotDial.h"
#include "controls/QV_View_XY.h"

namespace {

// Parameter table: the Snap Morph entry, eight Snap gains from G#0 to G#7, and eight Pads entries
// from P0 to P7, which makes 17 in all.
std::vector<qv_test::FakeParameter> dialParameters()
{
    std::vector<qv_test::FakeParameter> table;
    table.push_back({"Snap", "Morph", "Snapshot Morph", k_float, 0, 8, 0});
    for (int k = 0; k < 8; ++k)
        table.push_back({"Snap", "G#" + std::to_string(k), "Gain " + std::to_string(k), k_float, -24, 24, 0});
    for (int i = 0; i < 8; ++i)
        table.push_back({"Pads", "P" + std::to_string(i), "Pad " + std::to_string(i), k_float, 0, 100, 50});
    return table;
}

struct DialEditor : BenchEditor
{
    explicit DialEditor(float scale) : BenchEditor("qv_bench_snapshot_dial_", dialParameters())
    {
        const QV_Rect dialBounds{20, 20, 129, 129};
        dial = static_cast<QV_View_SnapshotDial*>(add("SnapshotDial", dialBounds));
        dial->connectParameter("SnapshotDial Value", "Snap", "Morph", nullptr);
        dial->setProperty("s_parameter", 0, "Snap:G#0");
        dial->setProperty("s_offset", 0, "Snap:G#1");
        for (int i = 0; i < 4; ++i) {
            // Places the pads in a 2 x 2 grid of 167-unit squares at x 170 and 350 and y 20 and
            // 200, to the right of the dial.
            const QV_Rect r{170.0f + float(i % 2) * 180.0f, 20.0f + float(i / 2) * 180.0f, 167.0f, 167.0f};
            auto* pad = static_cast<QV_View_XY*>(add("XY", r));
            pad->setColour(vm->findColour("grey20"), 0);
            pad->setColour(vm->findColour("grey60"), 1);
            pad->setColour(vm->findColour("yellow"), 2);
            // Pad i drives P(2i) on X and P(2i + 1) on Y, so pad 3 uses P6 and P7.
            pad->connectParameter("X Value", "Pads", ("P" + std::to_string(2 * i)).c_str(), nullptr);
            pad->connectParameter("Y Value", "Pads", ("P" + std::to_string(2 * i + 1)).c_str(), nullptr);
            pads.push_back(pad);
        }
        // settle runs only after every control exists, with the scale taken from the argument.
        settle(scale);
    }

    QV_View_SnapshotDial* dial = nullptr;
    std::vector<QV_View_XY*> pads;
};

void BM_DialAndPadsDragRedraw(benchmark::State& state)
{
    // Arg 10 gives scale 1.0 and Arg 20 gives scale 2.0.
    DialEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    // The dial is pressed once, at about its centre, before the loop; every timed step is then a
    // drag.
    editor.dial->mouseDown({84, 84}, 0);
    float travel = 0.0f;
    for (auto _ : state) {
        // Travel goes 3, 6, ... 159, 162, then back to 0, a cycle of 55 steps; the dial is dragged
        // up by it, and each pad is dragged diagonally from its bottom-left corner, staying inside
        // the 167-unit pad.
        travel = travel >= 160.0f ? 0.0f : travel + 3.0f;
        editor.dial->mouseDrag({84, 84 - travel}, 0);
        for (QV_View_XY* pad : editor.pads)
            pad->mouseDrag({pad->bounds.x + travel, pad->bounds.y + pad->bounds.height - travel}, 0);
        // One full redraw follows all five drags.
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_DialAndPadsDragRedraw)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
