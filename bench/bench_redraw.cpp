// Cost of one idle tick of the editor that redraws 100 small invalidated
// rectangles: a 690 x 464 off-screen window context, a root pane with a grid
// of plain filled controls, 100 invalidations of 12 x 12 units spread over
// the editor, then the tick (merging has already folded them into at most
// eight dirty rectangles). Compare against the full-redraw budget of 8 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"
#include "BenchViewSupport.h"

namespace {

constexpr int32_t kWidth = 690;
constexpr int32_t kHeight = 464;

class FilledControl : public QV_ViewControl
{
public:
    FilledControl(QV_ViewMan* vm, const QV_Rect& r, float shade) : QV_ViewControl(vm, r), shade(shade) {}
    void draw(QV_Context* context) override
    {
        context->setColour(shade, 0.4f, 1.0f - shade, 1.0f);
        context->fillRect(bounds);
        context->setColour(0.1f, 0.1f, 0.1f, 1.0f);
        context->frameRect(bounds, 1.0f);
    }
    float shade;
};

void BM_IdleTickRedraw100SmallRects(benchmark::State& state)
{
    qv_test::TempFolderRoot folders; // the editor never touches the real home
    BenchInterface vi;
    BenchViewMan vm(&vi);
    auto* root = new FilledControl(&vm, QV_Rect{0, 0, kWidth, kHeight}, 0.5f);
    root->container = true;
    vm.registerControl(root, false);
    // 23 x 15 controls of 28 x 28 units on a 30-unit grid.
    for (int32_t y = 0; y + 30 <= kHeight; y += 30)
        for (int32_t x = 0; x + 30 <= kWidth; x += 30)
            root->addChildControl(
                new FilledControl(&vm, QV_Rect{static_cast<float>(x + 1), static_cast<float>(y + 1), 28.0f, 28.0f},
                                  static_cast<float>((x + y) % 255) / 255.0f),
                k_allLayers, false);
    root->setVisible(true, k_allLayers, false);
    for (int32_t i = 0; i < 10; ++i) vm.idle(); // the scale countdown and first passes
    for (auto _ : state) {
        for (int32_t i = 0; i < 100; ++i) {
            const QV_Rect r{static_cast<float>((i * 67) % (kWidth - 12)), static_cast<float>((i * 41) % (kHeight - 12)),
                            12.0f, 12.0f};
            vm.invalidateRect(&r);
        }
        vm.idle();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IdleTickRedraw100SmallRects)->Unit(benchmark::kMicrosecond);

} // namespace
