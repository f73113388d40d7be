// Compose of a 300 x 200 composite view of 4 layers, each with a blur and a
// bump effect (the view composes on every draw that reaches it), and the
// whole draw of the view into a window context. Compare against the
// full-redraw budget of 8 ms.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "controls/QV_CompositeView.h"
#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"
#include "BenchViewSupport.h"

namespace {

class FilledControl : public QV_ViewControl
{
public:
    FilledControl(QV_ViewMan* vm, const QV_Rect& r, float shade) : QV_ViewControl(vm, r), shade(shade)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        controlFlags &= ~k_ctrlEditMode;
    }
    void draw(QV_Context* context) override
    {
        context->setColour(shade, 0.4f, 1.0f - shade, 1.0f);
        context->fillRect(bounds);
    }
    float shade;
};

struct Rig
{
    qv_test::TempFolderRoot folders{"qv_bench_"}; // the editor never touches the real home
    BenchInterface vi;
    BenchViewMan vm{&vi};
    QV_AGG_Context window{400, 300};
    QV_CompositeView* view;

    Rig()
    {
        view = new QV_CompositeView(&vm, QV_Rect{50, 40, 300, 200});
        view->controlFlags &= ~k_ctrlEditMode;
        vm.registerControl(view, false);
        while (view->getNumLayers() < 4) view->addLayer();
        for (int32_t layer = 0; layer < 4; ++layer) {
            // Two shapes per layer, overlapping the other layers' shapes.
            for (int32_t k = 0; k < 2; ++k) {
                const float x = 50 + 20 + layer * 50 + k * 30, y = 40 + 15 + layer * 30 + k * 20;
                auto* child = new FilledControl(&vm, QV_Rect{x, y, 120, 80}, (layer * 2 + k) / 8.0f);
                view->addChildControl(child, 1 << layer, false);
            }
            auto& record = view->layers[layer];
            record.effectType[0] = QV_CompositeView::k_fxBlur;
            record.effectParam[0][0] = 60;
            record.effectParam[0][1] = 0;
            record.effectType[1] = QV_CompositeView::k_fxBump;
            record.effectParam[1][0] = 50;
            record.effectParam[1][1] = 30;
            record.effectParam[1][2] = 80;
        }
        view->setVisible(true, k_allLayers, false);
        view->compose();
    }
};

void BM_ComposeFourLayersBlurBump(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) {
        rig.view->compose();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFourLayersBlurBump)->Unit(benchmark::kMillisecond);

void BM_DrawViewFourLayersBlurBump(benchmark::State& state)
{
    Rig rig;
    const QV_Rect all{0, 0, 400, 300};
    for (auto _ : state) {
        rig.view->drawTree(&rig.window, all, true, false, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawViewFourLayersBlurBump)->Unit(benchmark::kMillisecond);

} // namespace
