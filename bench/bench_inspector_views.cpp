// The skin editor's views in a headless editor: a tree view listing a pane of
// 40 controls (12 rows shown), a shape view previewing a star and a colour
// view on a gradient. Each view's draw and a full editor redraw at GUI scales
// 1.0, 1.5 and 2.0. Target of the redraw: under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchEditor.h"
#include "editors/QV_View_ColourView.h"
#include "editors/QV_View_ShapeView.h"
#include "editors/QV_View_TreeGraph.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "view/QV_ViewControl_SkinEdit.h"

namespace {

// The pane's 40 children alternate Pane (even i) and Knob (odd i), eight per row, 34 apart across
// and 40 down: i = 9 lands at 54, 60.
struct InspectorEditor : BenchEditor
{
    explicit InspectorEditor(float scale) : BenchEditor("qv_bench_inspector_", {})
    {
        QV_ViewControl* pane = add("Pane", {10, 10, 300, 440});
        for (int32_t i = 0; i < 40; ++i) {
            QV_ViewControl* c = vm->createControl(i % 2 ? "Knob" : "Pane", nullptr);
            *c->getBounds() = QV_Rect{20.0f + float(i % 8) * 34.0f, 20.0f + float(i / 8) * 40.0f, 28, 28};
            pane->addChildControl(c, k_allLayers, false);
            c->setName(("control " + std::to_string(i)).c_str());
        }
        // Height 24 + 12 * 40 + 1 = 505.
        tree = static_cast<QV_View_TreeGraph*>(add("TreeGraph", {320, 10, 200, 24 + 12 * 40 + 1}));
        tree->showChildrenOf(pane);
        tree->setColour(vm->findColour("grey20"), 0);
        tree->setColour(vm->findColour("grey60"), 1);
        tree->setColour(vm->findColour("white"), 2);
        tree->setColour(vm->findColour("grey40"), 3);
        tree->setColour(vm->findColour("blue"), 4);

        // The star is registered with the view manager before the shape view edits it.
        auto* star = new QV_ShapeStar(vm.get(), 0);
        star->setColourSlot(0, vm->findColour("orange"));
        vm->addGraphic(star);
        shapes = static_cast<QV_View_ShapeView*>(add("ShapeEditView", {530, 10, 150, 66}));
        shapes->editShape(star);

        // White gradient with one stop child at location 1.0.
        auto* gradient = new QV_Colour(vm.get(), "GRADIENT");
        auto* stop = new QV_Colour(vm.get(), nullptr, 0x2060c0ffu);
        stop->setLocation(1.0f);
        stop->setStopFlag(true);
        gradient->setColour(1, 1, 1, 1);
        gradient->addChild(stop);
        vm->addColour(gradient);
        colours = static_cast<QV_View_ColourView*>(add("ColourView", {530, 90, 100, 100}));
        // The colour view receives the gradient through an inspect message.
        colours->receiveMessage(nullptr, k_msgInspectColour, 0, gradient);
        // Runs only after every view has been added.
        settle(scale);
    }

    QV_View_TreeGraph* tree = nullptr;
    QV_View_ShapeView* shapes = nullptr;
    QV_View_ColourView* colours = nullptr;
};

// Argument: GUI scale x 10.
void BM_TreeGraphDraw(benchmark::State& state)
{
    // range(0) is the GUI scale times ten. The tree draws into the view manager's window context,
    // which is not cleared between draws.
    InspectorEditor editor(float(state.range(0)) / 10.0f);
    QV_Context* window = editor.vm->getContext();
    for (auto _ : state) {
        editor.tree->draw(window);
        benchmark::ClobberMemory();
    }
}

void BM_ShapeViewDraw(benchmark::State& state)
{
    InspectorEditor editor(float(state.range(0)) / 10.0f);
    QV_Context* window = editor.vm->getContext();
    for (auto _ : state) {
        editor.shapes->draw(window);
        benchmark::ClobberMemory();
    }
}

void BM_InspectorViewsEditorRedraw(benchmark::State& state)
{
    InspectorEditor editor(float(state.range(0)) / 10.0f);
    for (auto _ : state) {
        // Redraws the whole editor, not a single view.
        editor.vm->redrawAll();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_TreeGraphDraw)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeViewDraw)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
// The redraw is reported in milliseconds, the single-view draws in microseconds.
BENCHMARK(BM_InspectorViewsEditorRedraw)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);
