// A full redraw of the instrument's editor over its built-in skin with ten
// keys of its on-screen keyboard held, at GUI scales 1.0 and 2.0 (target:
// under 8 ms on one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Snapshot.h"
#include "controls/QV_View_Keyboard.h"
#include "platform/os/QV_Os.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

void discard(const char*) {}

void BM_InstrumentRedrawWithKeysHeld(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    qv_test::TempFolderRoot root("qv_bench_keys_");
    SnapshotOptions options;
    options.edition = "DEZE";
    options.scale = static_cast<float>(state.range(0)) / 10.0f;
    options.skinFolder = QV_SKINS_DIR;
    auto editor = std::make_unique<SnapshotEditor>();
    std::string error;
    if (!editor->open(options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QV_ViewControl* rootPane = editor->getViewMan()->getRootPane();
    auto* keys = rootPane ? dynamic_cast<QV_View_KeyboardV2*>(rootPane->findByName("Keys")) : nullptr;
    if (!keys) {
        state.SkipWithError("the skin has no keyboard named Keys");
        return;
    }
    // Ten keys down, white and black, across the keyboard's range.
    for (int note : {36, 39, 43, 46, 48, 52, 54, 55, 58, 60}) keys->keyPressed[note / 8] |= uint8_t(1u << (note % 8));
    editor->drawAll(); // the scaled copies are made once, by the first drawing
    for (auto _ : state) {
        editor->drawAll();
        benchmark::ClobberMemory();
    }
    editor.reset();
}

} // namespace

BENCHMARK(BM_InstrumentRedrawWithKeysHeld)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
