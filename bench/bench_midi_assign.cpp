// The MIDI-assignment table showing 70 of 100 assignments over 40 parameters
// in 4 modules, scrolled into the middle: one redraw of the whole table (every
// cell, the row numbers, the scroll bar and the buttons) at GUI scales 1.0,
// 1.5 and 2.0. Target: under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchEditor.h"
#include "editors/QV_View_MidiAssignMenu.h"
#include "files/QV_PreferencesView.h"
#include "module/params_Info.h"
#include "params/MidiAssignMap.h"
#include "render/QV_AGG_Context.h"

namespace {

// Parameters are dealt round-robin to Mod0 to Mod3 (i = 5 goes to Mod1), so each module holds ten.
std::vector<qv_test::FakeParameter> assignableParameters()
{
    std::vector<qv_test::FakeParameter> table;
    for (int i = 0; i < 40; ++i)
        table.push_back({"Mod" + std::to_string(i % 4), "P" + std::to_string(i), "Parameter " + std::to_string(i),
                         k_float, 0, 1, 0.5f});
    return table;
}

struct TableEditor : BenchEditor
{
    TableEditor() : BenchEditor("qv_bench_assign_", assignableParameters())
    {
        table = static_cast<QV_View_MidiAssignMenu*>(add("MidiAssignMenu", {0, 0, 430, 12}));
        table->FontSize = 9.0f;
        const std::pair<const char*, const char*> layout[] = {
            {"maxDisplayedRows", "70"},  {"gapYRow", "2"},          {"headerOffsetY", "20"},
            {"offsetXRowIndex", "30"},   {"widthParamName", "180"}, {"widthChannel", "50"},
            {"widthControllerNr", "60"}, {"widthMode", "80"},       {"widthResolution", "100"}};
        // All properties are set on layer 0 and given as strings.
        for (const auto& p : layout) table->setProperty(p.first, 0, p.second);
        const char* colours[] = {"grey20", "grey60", "white",  "grey40", "grey60", "grey60", "red",
                                 "grey20", "grey60", "yellow", "blue",   "white",  "grey40"};
        // Slot numbers follow the array order, 0 to 12.
        for (int32_t slot = 0; slot < 13; ++slot) table->setColour(vm->findColour(colours[slot]), slot);

        MidiAssignMap* map = vm->getPreferencesView()->getMidiAssign();
        // The guard holds the map's mutex until the constructor ends, which covers the resize,
        // every assignment and the scroll settings.
        std::lock_guard<boost::mutex> lock(map->getMutex());
        map->setNumberOfMIDIassigns(100);
        // Channel cycles 1 to 16, controller runs 1 to 100 (it fits uint8_t), mode cycles 1 to 3
        // and controllerType cycles 0 to 3. The parameter cycles through the table's assignables:
        // with 40 of them, i = 45 takes the sixth.
        for (int32_t i = 0; i < 100; ++i) {
            MidiAssign a{};
            a.channel = static_cast<uint8_t>(1 + i % 16);
            a.controller = static_cast<uint8_t>(1 + i);
            a.parameter = table->assignables[size_t(i) % table->assignables.size()].parameter->ParamID;
            a.mode = static_cast<uint8_t>(1 + i % 3);
            a.controllerType = static_cast<uint8_t>(i % 4);
            map->getAssigns()[i] = a;
        }
        table->scrollPosition = 15;
        table->currentRow = 40;
    }

    QV_View_MidiAssignMenu* table = nullptr;
};

void BM_AssignTableRedraw(benchmark::State& state)
{
    TableEditor editor;
    const float scale = static_cast<float>(state.range(0)) / 10.0f;
    const QV_Rect& b = editor.table->bounds;
    // The context is the scaled bounds plus one pixel: at 1.5, 430 x 12 becomes 646 x 19.
    QV_AGG_Context context(int32_t(b.width * scale) + 1, int32_t(b.height * scale) + 1);
    context.setScale(scale, b.width * scale + 1, b.height * scale + 1);
    for (auto _ : state) {
        // Cleared before each draw, so every iteration starts from the same blank pixels.
        context.clear();
        editor.table->draw(&context);
        benchmark::ClobberMemory();
    }
    // Read after the loop, so the rows shown are reported without being timed.
    state.counters["rows"] = editor.table->getShownRows();
}

} // namespace

BENCHMARK(BM_AssignTableRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
