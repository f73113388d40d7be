// A scrolling rack of 100 children: one layout step while the column
// slides after a wheel turn, and a redraw of the rack with its children; a
// 4 x 16 module grid with every connection drawn. Compare against the
// full-redraw budget of 8 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "BenchViewSupport.h"
#include "controls/QV_View_Grid.h"
#include "controls/QV_View_Rack.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/TempFolder.h"

namespace {

// Child control that fills its bounds with one colour and frames them with a 1-unit dark edge,
// which gives the rack real pixels to draw.
class FilledControl : public QV_ViewControl
{
public:
    FilledControl(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        controlFlags &= ~k_ctrlEditMode;
    }
    void draw(QV_Context* context) override
    {
        context->setColour(0.3f, 0.4f, 0.5f, 1.0f);
        context->fillRect(bounds);
        context->setColour(0.1f, 0.1f, 0.1f, 1.0f);
        context->frameRect(bounds, 1.0f);
    }
};

// Members are built in declaration order: vi before vm, which takes its address, and both colours
// after vm, which they are created with.
struct RackRig
{
    qv_test::TempFolderRoot folders;
    BenchInterface vi;
    BenchViewMan vm{&vi};
    QV_View_Rack* rack = nullptr;
    QV_Colour border{&vm, "border", 0x4a5562ffu};
    QV_Colour bar{&vm, "bar", 0xe8c36affu};

    RackRig()
    {
        // The hundred 40-high children are taller together (4,000) than this 400-high rack, which
        // leaves room to scroll.
        rack = new QV_View_Rack(&vm, QV_Rect{100, 20, 200, 420});
        rack->controlFlags &= ~k_ctrlEditMode;
        vm.registerControl(rack, false);
        rack->setVisible(true, k_allLayers, false);
        rack->setColour(&border, QV_View_Rack::k_colourScrollBorder);
        rack->setColour(&bar, QV_View_Rack::k_colourScrollBar);
        for (int i = 0; i < 100; ++i)
            rack->addChildControl(new FilledControl(&vm, QV_Rect{0, 0, 180, 40}), i < 32 ? -1 : 1 << (i % 32), false);
        // Two hundred layout steps run before any timing, so the measurements do not start from
        // the first arrangement.
        for (int i = 0; i < 200; ++i) rack->arrangeChildren();
    }
};

void BM_RackLayoutStep(benchmark::State& state)
{
    RackRig rig;
    int32_t direction = -1;
    int32_t turns = 0;
    for (auto _ : state) {
        // Turn the wheel now and then so the column keeps sliding.
        if (++turns % 8 == 0) {
            rig.rack->mouseWheel(direction * 4, 0);
            // Direction flips once the offset reaches either end: 0 at the top, or height minus
            // contentHeight at the bottom, for example 400 - 4000 = -3600 if the content were
            // 4,000 high.
            if (rig.rack->scrollOffset <= rig.rack->bounds.height - rig.rack->contentHeight ||
                rig.rack->scrollOffset >= 0.0f)
                direction = -direction;
            rig.rack->ease = 0.75f;
        }
        rig.rack->arrangeChildren();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RackLayoutStep)->Unit(benchmark::kMicrosecond);

void BM_RackRedraw(benchmark::State& state)
{
    RackRig rig;
    QV_AGG_Context window(690, 464);
    const QV_Rect all{0, 0, 690, 464};
    for (auto _ : state) {
        // Turns of -1 push the offset down until it drops below -1000, then a +20 turn follows;
        // the wheel, the layout and the full tree draw are all timed.
        rig.rack->mouseWheel(rig.rack->scrollOffset < -1000 ? 20 : -1, 0);
        rig.rack->arrangeChildren();
        rig.rack->drawTree(&window, all, true, true, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RackRedraw)->Unit(benchmark::kMicrosecond);

void BM_GridRedrawEveryConnection(benchmark::State& state)
{
    qv_test::TempFolderRoot folders;
    BenchInterface vi;
    BenchViewMan vm(&vi);
    auto* grid = new QV_View_Grid(&vm, QV_Rect{10, 10, 400, 440});
    grid->controlFlags &= ~k_ctrlEditMode;
    vm.registerControl(grid, false);
    grid->setVisible(true, k_allLayers, false);
    QV_Colour line(&vm, "line", 0xd5dbe2ffu), back(&vm, "back", 0x2b3139ffu), text(&vm, "text", 0xffffffffu),
        frame(&vm, "frame", 0x4a5562ffu);
    grid->setColour(&line, QV_View_Grid::k_colourLine);
    grid->setColour(&back, QV_View_Grid::k_colourModuleback);
    grid->setColour(&text, QV_View_Grid::k_colourText);
    grid->setColour(&frame, QV_View_Grid::k_colourBorder);
    grid->block.magic = QV_View_Grid::k_magic;
    // Both the block and the view get 4 columns and 16 rows, which is 64 cells, the number the
    // loop fills.
    grid->block.columns = grid->columns = 4;
    grid->block.rows = grid->rows = 16;
    for (int i = 0; i < 64; ++i) {
        GridObject& o = grid->block.cells[i];
        std::snprintf(o.name, sizeof o.name, "M%d", i);
        // Every cell is active with all of its input and side-chain bits set, so every connection
        // is drawn.
        o.flags = QV_View_Grid::k_active | QV_View_Grid::k_inputBits | QV_View_Grid::k_sideChainBits;
    }
    // The 420 x 460 context covers the grid, which ends at x 410 and y 450.
    QV_AGG_Context window(420, 460);
    for (auto _ : state) {
        grid->draw(&window);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GridRedrawEveryConnection)->Unit(benchmark::kMicrosecond);

} // namespace
