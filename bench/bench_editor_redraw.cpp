// A full redraw of each edition's editor over its built-in skin with its
// images shown, at its own size, at GUI scales 1.0, 1.5 and 2.0, and in the
// skin editor's edit mode (target: under 8 ms on one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Snapshot.h"
#include "view/QV_AGG_ViewMan.h"
#include "platform/os/QV_Os.h"
#include "support/TempFolder.h"

namespace {

void discard(const char*) {}

void BM_EditorRedraw(benchmark::State& state, const char* edition, bool editMode)
{
    QV_Os::setDebugOutputSink(&discard);
    // Preferences and theme folders go to a temporary root, never the real home.
    qv_test::TempFolderRoot root("qv_bench_editor_");
    SnapshotOptions options;
    options.edition = edition;
    options.scale = static_cast<float>(state.range(0)) / 10.0f;
    options.skinFolder = QV_SKINS_DIR;
    auto editor = std::make_unique<SnapshotEditor>();
    std::string error;
    if (!editor->open(options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (editMode) editor->getViewMan()->setEditMode(true);
    editor->drawAll(); // the scaled copies are made once, by the first drawing
    for (auto _ : state) {
        editor->drawAll();
        benchmark::ClobberMemory();
    }
    editor.reset();
}

} // namespace

BENCHMARK_CAPTURE(BM_EditorRedraw, QVEQ, "QVEQ", false)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, RID9, "RID9", false)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, DEZE, "DEZE", false)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, QVEQ_EditMode, "QVEQ", true)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, RID9_EditMode, "RID9", true)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorRedraw, DEZE_EditMode, "DEZE", true)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
