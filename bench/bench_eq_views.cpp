// The equaliser curve editors drawn on their own: the six-band and the
// four-band view at 221 x 117 with every band moved, their handle graphics and
// both curves, and the generic view at 442 x 234 with six active bands, their
// translucent fills, discs and both curves. Each is drawn whole, as a full
// redraw of the editor draws it (the whole 'RID9' editor: bench_editor_redraw).
// Target: well under the editor's 8 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeViewInterface.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "editors/QV_GenericEQ_View.h"
#include "editors/QV_View_EQ6_View.h"
#include "platform/os/QV_Os.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "support/TempFolder.h"

namespace {

void discard(const char*) {}

struct CurveEditor
{
    CurveEditor(const char* type, float width, float height)
    {
        QV_Os::setDebugOutputSink(&discard);
        QV_installAllControlTypes();
        fake = std::make_unique<qv_test::FakeViewInterface>(true);
        info = qv_test::makeTestPluginInfo();
        fake->pluginInfo = info;
        vm = std::make_unique<qv_test::TestViewMan>(fake.get());
        vm->setPluginInfo(&info);
        vm->registerDefaults();
        const QV_Rect rect{0, 0, width, height};
        view = dynamic_cast<QV_View_EQBase*>(vm->createControl(type, &rect));
        view->setEditMode(false);
        // Bands spread over the range with gains up and down; the meters a
        // little behind, so the two curves differ.
        for (int32_t j = 0; j < view->bandGroup; ++j) {
            const float f = 8.0f + 12.0f * float(j), gain = j % 2 ? -9.0f : 12.0f, q = 20.0f + 8.0f * float(j);
            const float set[3] = {f, gain, q};
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t port = j + k * view->bandGroup;
                float meter = set[k] * 0.9f;
                view->setParameterValue(port, &set[k]);
                view->setParameterValue(port + view->numValuePorts(), &meter);
            }
        }
        const uint32_t palette[8] = {0xf2b134ffu, 0x9ccc65ffu, 0x4fc3f7ffu, 0xb39ddbffu,
                                     0xf48fb1ffu, 0xff8a65ffu, 0x80cbc4ffu, 0xe6ee9cffu};
        view->colours[2] = colour("value", 0xf2f4f7ffu);
        view->colours[3] = colour("meter", 0x7bc96fb0u);
        if (auto* generic = dynamic_cast<QV_View_GenericEQ_View*>(view)) {
            for (int32_t j = 0; j < 8; ++j) view->colours[4 + j] = colour("band", palette[j]);
            generic->initializeFilterConfigurations(); // no "EQ Mode": six bands
        } else if (auto* fixed = dynamic_cast<QV_View_EQ6_View*>(view)) {
            for (int32_t slot = 1; slot <= fixed->numBands() + 1; ++slot) {
                auto* handle = new QV_ShapeCirc(vm.get(), 0);
                vm->addGraphic(handle);
                handle->setWidth(slot > fixed->numBands() ? 20.0f : 12.0f);
                handle->setHeight(slot > fixed->numBands() ? 20.0f : 12.0f);
                handle->setColourSlot(0, colour("handle", palette[slot % 8]));
                fixed->graphics[slot] = handle;
            }
        }
        context = std::make_unique<QV_AGG_Context>(int32_t(width), int32_t(height));
    }
    ~CurveEditor() { delete view; }

    QV_Colour* colour(const char* name, uint32_t rgba)
    {
        auto* c = new QV_Colour(vm.get(), name, rgba);
        vm->addColour(c);
        return c;
    }

    qv_test::TempFolderRoot folders{"qv_bench_eq_"};
    QV_PluginInfo info{};
    std::unique_ptr<qv_test::FakeViewInterface> fake;
    std::unique_ptr<qv_test::TestViewMan> vm;
    QV_View_EQBase* view = nullptr;
    std::unique_ptr<QV_AGG_Context> context;
};

void BM_CurveEditorDraw(benchmark::State& state, const char* type, float width, float height)
{
    CurveEditor editor(type, width, height);
    for (auto _ : state) {
        editor.context->clear();
        editor.view->draw(editor.context.get());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_CurveEditorDraw, EQ6_View, "EQ6_View", 221.0f, 117.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CurveEditorDraw, EQView, "EQView", 221.0f, 117.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CurveEditorDraw, GenericEQ_View, "GenericEQ_View", 442.0f, 234.0f)->Unit(benchmark::kMicrosecond);
