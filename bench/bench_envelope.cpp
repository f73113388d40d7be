// The envelope editor at its default size with four bound envelopes of 32
// curved segments each (three shaded behind the current one): one draw of
// the widget into an editor-sized context at GUI scales 1.0 and 2.0, and
// one drag step of a point (the move, the send and the widget's redraw).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FakeViewInterface.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "editors/QV_View_MultiStage.h"
#include "platform/os/QV_Os.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/TempFolder.h"

namespace {

// Sink for debug output that drops every message; it is installed before any setup so nothing is
// printed while building or timing.
void discard(const char*) {}

// Returns the raw bytes of one envelope block, copied with sizeof from env.block, for the last
// field of each fake parameter below. The seed shifts the level sine, so each of the four
// envelopes differs: for k = 0 and seed 1 the level is 0.5 + 0.45 * sin(0.7), about 0.79.
std::string busyEnvelope(int seed)
{
    QV_MultiStageEnvelope env;
    env.block.numSegments = 32;
    env.block.loopEnd = 28;
    // Writes points 0 through 32 inclusive, one more than numSegments. The x value steps by 0.5,
    // so point 32 sits at 16.0.
    for (int k = 0; k <= 32; ++k)
        env.point(k) = {float(k) * 0.5f, 0.5f + 0.45f * std::sin(float(k + seed) * 0.7f),
                        0.3f * std::cos(float(k) * 1.3f), -0.6f + 0.04f * float(k % 7)};
    return std::string(reinterpret_cast<const char*>(&env.block), sizeof env.block);
}

// Headless editor shared by both benchmarks. It holds a 690 x 464 root pane with the MultiStage
// view at 20,20 (200 x 100), four bound envelope parameters, thirteen colours and an offscreen
// context at the given scale.
struct EnvelopeEditor
{
    explicit EnvelopeEditor(float scale)
    {
        QV_Os::setDebugOutputSink(&discard);
        QV_installAllControlTypes();
        // Four parameters in group "Env", named E0 to E3. Parameter i carries busyEnvelope(i).
        std::vector<qv_test::FakeParameter> table;
        for (int i = 0; i < 4; ++i)
            table.push_back({"Env",
                             "E" + std::to_string(i),
                             "Envelope " + std::to_string(i),
                             k_complexGrid,
                             0,
                             560,
                             0,
                             k_automatable,
                             {},
                             0.5f,
                             busyEnvelope(i)});
        // vm is built on fake.get(). Members are destroyed in reverse order of declaration, so vm
        // goes before the fake it points to.
        fake = std::make_unique<qv_test::FakeViewInterface>(true, table);
        info = qv_test::makeTestPluginInfo();
        fake->pluginInfo = info;
        vm = std::make_unique<qv_test::TestViewMan>(fake.get());
        vm->setPluginInfo(&info);
        vm->registerDefaults();
        // Root pane sized to match the offscreen context created below.
        QV_ViewControl* root = vm->createControl("Pane", nullptr);
        *root->getBounds() = QV_Rect{0, 0, 690, 464};
        root->setName("rootPane");
        vm->registerControl(root, false);
        root->visible = true;
        const QV_Rect r{20, 20, 200, 100};
        view = static_cast<QV_View_MultiStage*>(vm->createControl("MultiStage", &r));
        root->addChildControl(view, k_allLayers, false);
        view->setVisible(true, k_allLayers, false);
        view->setEditMode(false);
        // Port MSEG(i+1) is bound to parameter E(i), and every one of the four modules is marked
        // active.
        const char* ports[4] = {"MSEG1", "MSEG2", "MSEG3", "MSEG4"};
        for (int i = 0; i < 4; ++i) {
            view->connectParameter(ports[i], "Env", ("E" + std::to_string(i)).c_str(), nullptr);
            view->moduleActive[i] = true;
        }
        const uint32_t colours[13] = {0x20242aff, 0x5a6270ff, 0xf0f0f0ff, 0xe8c36aff, 0xc8ccd2ff,
                                      0xff8040ff, 0x39404aff, 0x6fa0ccff, 0x3d6f9cff, 0x8088907f,
                                      0x4fb0ffff, 0xff4060ff, 0x808890ff};
        // Colour i goes to the view manager and into the view's colour slot i, for slots 0 to 12.
        for (int i = 0; i < 13; ++i) {
            auto* c = new QV_Colour(vm.get(), "bench", colours[i]);
            vm->addColour(c);
            view->setColour(c, i);
        }
        view->lastPhase = 7.3f;
        // reset takes ownership of the context returned by createOffscreenContext. The context
        // covers the same 690 x 464 as the root pane.
        context.reset(vm->createOffscreenContext({0, 0, 690, 464}));
        // At scale 2.0 the pixel size is 1380 x 928.
        context->setScale(scale, 690.0f * scale, 464.0f * scale);
    }

    qv_test::TempFolderRoot folders{"qv_bench_envelope_"};
    QV_PluginInfo info{};
    std::unique_ptr<qv_test::FakeViewInterface> fake;
    std::unique_ptr<qv_test::TestViewMan> vm;
    std::unique_ptr<QV_AGG_Context> context;
    QV_View_MultiStage* view = nullptr;
};

// range(0) is the GUI scale times ten: 10 gives 1.0 and 20 gives 2.0. The editor is built outside
// the loop, so only draw is timed. The context is not cleared between draws.
void BM_EnvelopeDraw(benchmark::State& state)
{
    EnvelopeEditor editor(static_cast<float>(state.range(0)) / 10.0f);
    for (auto _ : state) {
        editor.view->draw(editor.context.get());
        benchmark::ClobberMemory();
    }
}

void BM_EnvelopeDragStep(benchmark::State& state)
{
    EnvelopeEditor editor(1.0f);
    QV_View_MultiStage* view = editor.view;
    // Start from point 5 of the current envelope, turned into view coordinates. The single
    // mouseDown before timing makes every timed call a drag of that point.
    const QV_Point at{view->viewX(view->currentEnvelope().point(5).x),
                      view->viewY(view->currentEnvelope().point(5).level)};
    view->mouseDown(at, 0);
    float travel = 0.0f;
    for (auto _ : state) {
        // travel runs 1 to 30, then jumps to -30 and climbs back through 0. That is a 61-step
        // cycle, moving y between at.y - 30 and at.y + 30.
        travel = travel >= 30.0f ? -30.0f : travel + 1.0f;
        view->mouseDrag({at.x, at.y - travel}, 0);
        // Each step also redraws, so the timing includes the widget's response to the drag.
        view->draw(editor.context.get());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_EnvelopeDraw)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeDragStep)->Unit(benchmark::kMicrosecond);
