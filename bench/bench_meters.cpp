// A 690 x 464 editor of 64 meters (8 x 8, every third a running light), 8
// fader boxes with a highlighted step and an information display: one idle
// tick with the redraw it causes while every meter value moves, and an idle
// tick with nothing changed. Target: far under the 25 ms tick, under 8 ms on
// one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeViewInterface.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "platform/os/QV_Os.h"
#include "support/TempFolder.h"

namespace {

// Debug output sink that drops every message; the constructor installs it so that nothing from the
// view manager prints between benchmark reports.
void discard(const char*) {}

// Used for the parameter table, the controls and the index list alike, so that all three stay the
// same length.
constexpr int k_meters = 64;
constexpr int k_boxes = 8;

// Builds the whole editor in its constructor. Members are destroyed in reverse order, so vm goes
// before fake and info, whose addresses it was given, and folders goes last.
struct MeterEditor
{
    MeterEditor()
    {
        QV_Os::setDebugOutputSink(&discard);
        QV_installAllControlTypes();
        std::vector<qv_test::FakeParameter> table;
        // Meter parameters run 0 to 16, and the moving benchmark keeps its values inside that
        // range.
        for (int i = 0; i < k_meters; ++i)
            table.push_back({"Bank", "M" + std::to_string(i), "Meter " + std::to_string(i), k_meter, 0, 16, 0, 0});
        // One set of sixteen fader parameters that all eight boxes share.
        for (int i = 0; i < 16; ++i)
            table.push_back({"Bank", "F" + std::to_string(i), "Fader " + std::to_string(i), k_float, -1, 1, 0});
        table.push_back({"Bank", "Step", "Step", k_meter, 0, 16, 0, 0});
        fake = std::make_unique<qv_test::FakeViewInterface>(true, table);
        info = qv_test::makeTestPluginInfo();
        fake->pluginInfo = info;
        vm = std::make_unique<qv_test::TestViewMan>(fake.get());
        vm->setPluginInfo(&info);
        vm->registerDefaults();
        // The root pane is registered before any child is added, and it is made visible once they
        // are all in place.
        QV_ViewControl* root = vm->createControl("Pane", nullptr);
        *root->getBounds() = QV_Rect{0, 0, 690, 464};
        root->setName("rootPane");
        vm->registerControl(root, false);
        root->visible = true;
        QV_Colour* white = vm->findColour("white");
        // Each control becomes a child of root on all layers, visible and out of edit mode, with
        // colour slot 2 set to white.
        const auto add = [&](const char* type, const QV_Rect& r) {
            QV_ViewControl* control = vm->createControl(type, &r);
            root->addChildControl(control, k_allLayers, false);
            control->setVisible(true, k_allLayers, false);
            control->setEditMode(false);
            control->setColour(white, 2);
            return control;
        };
        for (int i = 0; i < k_meters; ++i) {
            // Column i % 8 at an 84 px pitch and row i / 8 at 20 px: i = 9 gives x 94, y 60. The
            // rows end at y 194, above the boxes at 220.
            QV_ViewControl* meter =
                add("Meter", {10.0f + float(i % 8) * 84.0f, 40.0f + float(i / 8) * 20.0f, 80.0f, 14.0f});
            meter->connectParameter("Meter Value", "Bank", ("M" + std::to_string(i)).c_str(), nullptr);
            // Meters 0, 3, … 63 get the running light, which is 22 of the 64.
            if (i % 3 == 0) meter->setProperty("RunningLight", 0, "Yes");
        }
        for (int b = 0; b < k_boxes; ++b) {
            QV_ViewControl* box =
                add("FaderBox16", {10.0f + float(b % 4) * 170.0f, 220.0f + float(b / 4) * 110.0f, 161.0f, 103.0f});
            // Every box watches Step and F0 to F15, so one change to Step reaches all eight boxes.
            box->connectParameter("Hilite Step", "Bank", "Step", nullptr);
            for (int i = 0; i < 16; ++i)
                box->connectParameter(("Value " + std::to_string(i + 1)).c_str(), "Bank",
                                      ("F" + std::to_string(i)).c_str(), nullptr);
        }
        add("InfoDisplay", {10, 8, 200, 24});
        for (int i = 0; i < k_meters; ++i)
            meterIndices.push_back(fake->indexOf("Bank", ("M" + std::to_string(i)).c_str()));
        // Step goes last in the list, so the moving benchmark drives the highlighted step along
        // with the meters.
        meterIndices.push_back(fake->indexOf("Bank", "Step"));
        // Ten idle ticks run before any timing, so the work of the first ticks is not measured.
        for (int i = 0; i < 10; ++i) vm->idle();
    }

    // Declared first, so it is constructed before the constructor body runs.
    qv_test::TempFolderRoot folders{"qv_bench_meters_"};
    QV_PluginInfo info{};
    std::unique_ptr<qv_test::FakeViewInterface> fake;
    std::unique_ptr<qv_test::TestViewMan> vm;
    std::vector<int32_t> meterIndices;
};

void BM_MetersMovingTick(benchmark::State& state)
{
    MeterEditor editor;
    float t = 0.0f;
    for (auto _ : state) {
        // t climbs by 0.37 and goes back to 0 once it reaches 15: after 41 steps it is 15.17, and
        // the next tick sets it to 0. Each tick therefore sets a new value.
        t = t >= 15.0f ? 0.0f : t + 0.37f;
        for (int32_t index : editor.meterIndices) editor.fake->setFloatSilently(index, t);
        editor.vm->idle();
        benchmark::ClobberMemory();
    }
}

// The baseline: the same editor with no parameter touched, so only the cost of a tick that finds
// nothing is measured.
void BM_MetersIdleTick(benchmark::State& state)
{
    MeterEditor editor;
    for (auto _ : state) {
        editor.vm->idle();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_MetersMovingTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetersIdleTick)->Unit(benchmark::kMicrosecond);
