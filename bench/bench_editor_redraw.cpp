// A full redraw of each edition's editor over its built-in skin with its
// images shown, at its own size, at GUI scales 1.0, 1.5 and 2.0, and in the
// skin editor's edit mode (target: under 8 ms on one core); the "Fixed"
// variants of edit mode run a set number of redraws for
// bench/callgrind_blocks.sh (instructions per redraw). Then one idle
// tick of each editor while its engine plays: between ticks the engine
// renders a tick's worth of audio (a sine at the input, a held chord on the
// instrument), so meters, data graphs and running lights move and the tick
// redraws what they changed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchCallgrind.h"
#include "EngineViewInterface.h"
#include "Snapshot.h"
#include "engine/QV_AudioMan.h"
#include "platform/os/QV_Os.h"
#include "support/HostBlock.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

void discard(const char*) {}

// The edition's editor over its built-in skin at the scale of the
// benchmark's argument (tenths); null, with the benchmark skipped, when it
// does not open.
std::unique_ptr<SnapshotEditor> openEditor(benchmark::State& state, const char* edition)
{
    QV_Os::setDebugOutputSink(&discard);
    SnapshotOptions options;
    options.edition = edition;
    options.scale = static_cast<float>(state.range(0)) / 10.0f;
    options.skinFolder = QV_SKINS_DIR;
    auto editor = std::make_unique<SnapshotEditor>();
    std::string error;
    if (editor->open(options, error)) return editor;
    state.SkipWithError(error.c_str());
    return nullptr;
}

// page: a control on the page drawn (the start page when null).
void redrawEditor(benchmark::State& state, const char* edition, bool editMode, const char* page)
{
    // Preferences and theme folders go to a temporary root, never the real home.
    qv_test::TempFolderRoot root("qv_bench_editor_");
    auto editor = openEditor(state, edition);
    if (!editor) return;
    if (page && !revealControl(editor->getViewMan(), page, false)) {
        state.SkipWithError("the page's control is missing");
        return;
    }
    if (editMode) editor->getViewMan()->setEditMode(true);
    editor->drawAll(); // the scaled copies are made once, by the first drawing
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        editor->drawAll();
        benchmark::ClobberMemory();
    }
    QV_BENCH_COUNT_STOP();
    editor.reset();
}

void BM_EditorRedraw(benchmark::State& state, const char* edition, bool editMode)
{
    redrawEditor(state, edition, editMode, nullptr);
}

void BM_EditorRedrawPage(benchmark::State& state, const char* edition, const char* page)
{
    redrawEditor(state, edition, false, page);
}

// page: a control on the page whose meters move most (the start page when null).
void BM_EditorIdleTickPlaying(benchmark::State& state, const char* edition, const char* page)
{
    qv_test::TempFolderRoot root("qv_bench_editor_idle_");
    auto editor = openEditor(state, edition);
    if (!editor) return;
    if (page && !revealControl(editor->getViewMan(), page, false)) {
        state.SkipWithError("the page's control is missing");
        return;
    }
    QV_AudioMan* engine = editor->getEditorInterface()->getAudioMan();
    constexpr double k_rate = 48000.0;
    constexpr int32_t k_block = 256;
    constexpr int32_t k_blocksPerTick = 5; // about the editor's 25 ms tick
    qv_test::startHostEngine(*engine, k_rate);
    for (const uint8_t note : {48, 55, 60, 64, 67, 72}) {
        const uint8_t on[3] = {0x90, note, 100};
        engine->receiveMidiBytes(on, 3, 0);
    }
    std::vector<float> in(k_block), left(k_block), right(k_block);
    double phase = 0.0;
    const auto play = [&] {
        for (int32_t b = 0; b < k_blocksPerTick; ++b) {
            for (float& x : in) {
                x = static_cast<float>(0.5 * std::sin(phase));
                phase = std::fmod(phase + 2.0 * 3.14159265358979 * 220.0 / k_rate, 2.0 * 3.14159265358979);
            }
            qv_test::renderHostBlock(*engine, in.data(), in.data(), left.data(), right.data(), k_block, 120.0);
        }
    };
    QV_AGG_ViewMan* vm = editor->getViewMan();
    editor->drawAll();
    for (int i = 0; i < 20; ++i) { // the notes sound and the meters rise before timing
        play();
        vm->idle();
    }
    for (auto _ : state) {
        play();
        const auto start = std::chrono::steady_clock::now();
        vm->idle();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    editor.reset();
}

} // namespace

// The LFOs' meters and the sequencers' playing steps.
BENCHMARK_CAPTURE(BM_EditorIdleTickPlaying, QVEQ, "QVEQ", "RecordPane")
    ->Arg(10)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(400) // a tick can be microseconds while each iteration plays 5 blocks
    ->Unit(benchmark::kMillisecond);
// The envelope followers' input and level meters.
BENCHMARK_CAPTURE(BM_EditorIdleTickPlaying, RID9, "RID9", "Follower1Pane")
    ->Arg(10)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(400) // a tick can be microseconds while each iteration plays 5 blocks
    ->Unit(benchmark::kMillisecond);
// The voice filter's data graph beside the oscillators.
BENCHMARK_CAPTURE(BM_EditorIdleTickPlaying, DEZE, "DEZE", nullptr)
    ->Arg(10)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(400) // a tick can be microseconds while each iteration plays 5 blocks
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, QVEQ, "QVEQ", false)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, RID9, "RID9", false)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, DEZE, "DEZE", false)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, QVEQ_EditMode, "QVEQ", true)->DenseRange(10, 20, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, RID9_EditMode, "RID9", true)->DenseRange(10, 20, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, DEZE_EditMode, "DEZE", true)->DenseRange(10, 20, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, QVEQ_EditModeFixed, "QVEQ", true)
    ->DenseRange(10, 20, 5)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, RID9_EditModeFixed, "RID9", true)
    ->DenseRange(10, 20, 5)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, DEZE_EditModeFixed, "DEZE", true)
    ->DenseRange(10, 20, 5)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
// The instrument's pages beyond the start page: the effects with the full-width keyboard, the
// preset browser and the cables page.
BENCHMARK_CAPTURE(BM_EditorRedrawPage, DEZE_Effects, "DEZE", "Keys")
    ->DenseRange(10, 20, 5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedrawPage, DEZE_Presets, "DEZE", "PresetList")
    ->DenseRange(10, 20, 5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedrawPage, DEZE_Cables, "DEZE", "CablesPane")
    ->DenseRange(10, 20, 5)
    ->Unit(benchmark::kMillisecond);
