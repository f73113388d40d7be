// Full redraw of a 690 x 464 editor of nested panes, one of which composes
// off-screen: filled children, a recording image worker, and surfaces of
// each compositing kind. Measured with the pane's image cached (the usual
// redraw) and un-cached (its children drawn again each time). Compare against
// the full-redraw budget of 8 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "controls/QV_View_Pane.h"
#include "controls/QV_View_Surface.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "support/TempFolder.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"
#include "BenchViewSupport.h"

namespace {

constexpr int32_t kWidth = 690;
constexpr int32_t kHeight = 464;

// A test control that either fills its bounds or, when its flag word has bit 0x8000, only reads
// back one pixel. The recording worker below is built with flags 0x8000.
class FilledControl : public QV_ViewControl
{
public:
    FilledControl(QV_ViewMan* vm, const QV_Rect& r, float shade, int32_t flags = 0)
        : QV_ViewControl(vm, r), shade(shade)
    {
        initControl(flags, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        // Cleared after initControl, which could otherwise leave the control in edit mode.
        controlFlags &= ~k_ctrlEditMode;
    }
    void draw(QV_Context* context) override
    {
        if (getFlagWord() & 0x8000) {
            // A recording worker: reads what was painted before it.
            uint32_t pixel = 0;
            context->getPixel(&pixel, 1, 1);
            // Only the pixel's lowest bit is added up, so each read leaves a trace in the object.
            seen += pixel & 1;
            return;
        }
        // The red channel follows shade and blue follows 1 − shade, so the tiles form a gradient
        // across the editor.
        context->setColour(shade, 0.4f, 1.0f - shade, 1.0f);
        context->fillRect(bounds);
        context->setColour(0.1f, 0.1f, 0.1f, 1.0f);
        context->frameRect(bounds, 1.0f);
    }
    float shade;
    uint32_t seen = 0;
};

// A null parent is allowed, and it is how the root is made. The caller registers the root itself.
QV_View_Pane* pane(QV_ViewMan* vm, QV_ViewControl* parent, const QV_Rect& r)
{
    auto* p = new QV_View_Pane(vm, r);
    p->controlFlags &= ~k_ctrlEditMode;
    if (parent) parent->addChildControl(p, k_allLayers, false);
    return p;
}

// Tiles of 28 x 28 at a 30 px pitch, set 1 px in, and only whole tiles are placed. For the left
// pane (340 x 464), x runs 1 to 301 and y runs 1 to 421, which gives 11 x 15 = 165 tiles. The tile
// at 301, 421 has a shade of 0.60.
void fill(QV_ViewMan* vm, QV_ViewControl* parent, const QV_Rect& area)
{
    for (float y = area.y + 1; y + 28 <= area.y + area.height; y += 30)
        for (float x = area.x + 1; x + 28 <= area.x + area.width; x += 30)
            parent->addChildControl(new FilledControl(vm, QV_Rect{x, y, 28, 28}, (x + y) / 1200.0f), k_allLayers,
                                    false);
}

// A 4 x 4 surface at the parent's top-left corner, with the given compositing kind and blend mode.
void surface(QV_ViewMan* vm, QV_ViewControl* parent, int32_t kind, int32_t mode)
{
    auto* s = new QV_View_Surface(vm, QV_Rect{parent->bounds.x, parent->bounds.y, 4, 4});
    s->controlFlags &= ~k_ctrlEditMode;
    s->compositing = kind;
    s->blendMode = mode;
    parent->addChildControl(s, k_allLayers, false);
}

void redrawNestedPanes(benchmark::State& state, bool cached)
{
    qv_test::TempFolderRoot folders; // the editor never touches the real home
    BenchInterface vi;
    BenchViewMan vm(&vi);
    QV_AGG_Context window(kWidth, kHeight);
    QV_View_Pane* root = pane(&vm, nullptr, QV_Rect{0, 0, kWidth, kHeight});
    vm.registerControl(root, false);
    QV_View_Pane* left = pane(&vm, root, QV_Rect{0, 0, 340, kHeight});
    fill(&vm, left, left->bounds);
    QV_View_Pane* right = pane(&vm, root, QV_Rect{350, 0, 340, kHeight});
    // Only the right pane composes off-screen. The left one is the plain case.
    right->useOffscreen = 1;
    right->blendMode = QV_BLEND_NORMAL;
    // Bands of tiles and surfaces are added in turn, so each surface kind has tiles added before
    // and after it. The worker is added after the first surface and covers the first two bands
    // (210 px).
    fill(&vm, right, QV_Rect{350, 0, 340, 150});
    surface(&vm, right, QV_View_Surface::k_switchBlendMode, QV_BLEND_MULTIPLY);
    fill(&vm, right, QV_Rect{350, 150, 340, 60});
    right->addChildControl(new FilledControl(&vm, QV_Rect{350, 0, 340, 210}, 0, 0x8000), k_allLayers, false);
    surface(&vm, right, QV_View_Surface::k_offscreenBuffer, QV_BLEND_SCREEN);
    fill(&vm, right, QV_Rect{350, 210, 340, 120});
    surface(&vm, right, QV_View_Surface::k_liveDrawing, QV_BLEND_NORMAL);
    fill(&vm, right, QV_Rect{350, 330, 340, 134});
    root->setVisible(true, k_allLayers, false);
    const QV_Rect all{0, 0, kWidth, kHeight};
    // The first draw happens outside the loop, so the cached run reuses the pane's image from its
    // first timed iteration.
    root->drawTree(&window, all, true, false, false);
    for (auto _ : state) {
        // Dropping the image forces the pane to draw its children again on every iteration.
        if (!cached) right->uncache();
        root->drawTree(&window, all, true, false, false);
        benchmark::ClobberMemory();
    }
}

void BM_RedrawNestedPanesCached(benchmark::State& state) { redrawNestedPanes(state, true); }
void BM_RedrawNestedPanesUncached(benchmark::State& state) { redrawNestedPanes(state, false); }
BENCHMARK(BM_RedrawNestedPanesCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawNestedPanesUncached)->Unit(benchmark::kMicrosecond);

} // namespace
