// Cost of the skin's setup texts and vector shapes: loading and saving a
// setup of 2,000 lines (colours, gradients, shapes, nested panes and widgets
// with their properties and parameters) in a headless editor, and drawing
// each vector shape kind at 64 x 64.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FakeViewInterface.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "platform/os/QV_Os.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "support/TempFolder.h"
#include "view/SetupTestControls.h"

namespace {

// A setup of exactly `lines` statement lines.
std::string makeSetup(int lines)
{
    std::string text;
    int n = 0;
    // Appends only while fewer than lines lines exist, so the text never grows past lines; any
    // later calls are dropped.
    auto line = [&](const std::string& s) {
        if (n < lines) {
            text += s + "\n";
            ++n;
        }
    };
    // Fixed head: 16 colours, the three-line ramp and 14 graphics of three lines each, which makes
    // 61 lines in all.
    for (int i = 0; i < 16; ++i) {
        char rgba[16];
        // Eight hex digits for r, g, b and ff; i up to 15 keeps each field at most 255, so i = 2
        // gives 1ee14aff.
        std::snprintf(rgba, sizeof(rgba), "%02x%02x%02xff", i * 15, 255 - i * 15, (i * 37) & 255);
        line("COLOUR name='c" + std::to_string(i) + "' rgba='" + rgba + "'");
    }
    line("COLOUR name='ramp' rgba='000000ff'");
    line("COL_ELEMENT name='ramp 1' parent='ramp' rgba='ff0000ff' location='0.5'");
    line("COL_ELEMENT name='ramp 2' parent='ramp' rgba='ffffffff' location='1'");
    // Graphic i takes kinds[i % 7], so each of the seven kinds is used by two graphics.
    const char* const kinds[] = {"tick ring",  "rotate tri", "circ",          "rounded rect",
                                 "lolli rect", "star shape", "captioned rect"};
    for (int i = 0; i < 14; ++i) {
        const std::string name = "g" + std::to_string(i);
        line("GRAPHIC name='" + name + "' path='1' type='" + kinds[i % 7] + "'");
        line("GR_PROPERTY graphic='" + name + "' name='colour' id='0' value='c" + std::to_string(i) + "'");
        line("GR_PROPERTY graphic='" + name + "' name='width' id='0' value='64'");
    }
    int pane = 0;
    // Stops one short of lines, which leaves room for the closing V_PROPERTY line; each pass adds
    // either one pane line or six widget lines.
    for (int i = 0; n < lines - 1; ++i) {
        if (i % 20 == 0) {
            ++pane;
            // Pane x is pane % 10 * 60: pane 1 sits at 60, pane 10 at 0, and pane 11 back at 60;
            // each pane is 60 x 400 under root.
            line("CONTROL type='TestPane' name='pane" + std::to_string(pane) + "' bounds='" +
                 std::to_string(pane % 10 * 60) + " 10 60 400' parent='root'");
            // The pane line uses up this i, so widget names skip multiples of 20: w1 to w19, then
            // w21.
            continue;
        }
        const std::string name = "w" + std::to_string(i);
        // Widget y is i % 20 * 20, which runs from 20 to 380, inside its 400-high pane.
        line("CONTROL type='TestWidget' name='" + name + "' bounds='5 " + std::to_string(i % 20 * 20) +
             " 40 18' parent='pane" + std::to_string(pane) + "' layerMask='1'");
        // c(i % 16) and g(i % 14) always name a colour and a graphic defined in the head.
        line("PROPERTY control='" + name + "' name='colours' id='0' value='c" + std::to_string(i % 16) + "'");
        line("PROPERTY control='" + name + "' name='graphics' id='0' value='g" + std::to_string(i % 14) + "'");
        line("PROPERTY control='" + name + "' name='speed' id='0' value='" + std::to_string(i % 9) + ".5'");
        line("PROPERTY control='" + name + "' name='label' id='0' value='Widget " + std::to_string(i) + "'");
        line("PARAMETER control='" + name + "' port='value' module='TMod' parameter='Flt' valuestring='percent'");
    }
    line("V_PROPERTY name='ObjectInstance' id='0' value='5000'");
    return text;
}

// One headless editor with the setup test types, in a temporary root.
struct Editor
{
    // face is declared before vm, so vm, which is given its address, is destroyed first.
    explicit Editor(const std::string& scripts)
    {
        QV_installAllControlTypes();
        info = qv_test::makeTestPluginInfo();
        face.pluginInfo = info;
        vm = std::make_unique<qv_test::TestViewMan>(&face);
        vm->setPluginInfo(&info);
        vm->registerDefaults();
        setup_test::prepareSetupEditor(vm.get(), scripts);
    }
    QV_PluginInfo info{};
    qv_test::FakeViewInterface face;
    std::unique_ptr<qv_test::TestViewMan> vm;
};

// Members are built in order: the quiet log first, so the sink is in place before the file is
// written, and it is the last member destroyed; scripts needs root, and setupPath needs scripts.
struct Folders
{
    // The loader and writer log every line they find odd and every graphic
    // they write; the benchmark measures them without the log.
    struct QuietLog
    {
        QuietLog()
        {
            QV_Os::setDebugOutputSink([](const char*) {});
        }
        ~QuietLog() { QV_Os::setDebugOutputSink(nullptr); }
    } quiet;
    qv_test::TempFolderRoot root{"qv_bench_setup_"};
    std::string scripts = root.makeFolder("Scripts");
    std::string setupPath = scripts + "/Bench.txt";
    Folders() { qv_test::writeTextFile(setupPath, makeSetup(2000)); }
};

// Builds and destroys a fresh editor each iteration outside the timed part, so only loadSetup is
// measured and each load starts from a newly prepared editor.
void BM_LoadSetup2000Lines(benchmark::State& state)
{
    Folders folders;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>(folders.scripts);
        state.ResumeTiming();
        editor->vm->loadSetup(folders.setupPath.c_str(), 1, nullptr);
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(2000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadSetup2000Lines)->Unit(benchmark::kMillisecond);

void BM_SaveSetup2000Lines(benchmark::State& state)
{
    Folders folders;
    Editor editor(folders.scripts);
    // Loaded once, outside the loop; each iteration then times only writeSetupFile.
    editor.vm->loadSetup(folders.setupPath.c_str(), 1, nullptr);
    const std::string out = folders.scripts + "/Saved.txt";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.c_str()); // a rewritten truncated file waits for the disk on close
        editor.vm->currentSetupPath = out;
        state.ResumeTiming();
        editor.vm->writeSetupFile();
    }
}
BENCHMARK(BM_SaveSetup2000Lines)->Unit(benchmark::kMillisecond);

// Fills the shape's colour slots from a fixed pattern, times drawFrame on a 64 x 64 context, then
// deletes the shape; each caller hands over a newly allocated shape.
void drawShape(benchmark::State& state, QV_Shape* shape)
{
    QV_Colour a(nullptr, "a", 0xd04020ff), b(nullptr, "b", 0x2040d0ff), c(nullptr, "c", 0x20d040ff);
    auto* stop = new QV_Colour(nullptr, "a2", 0xffffffff);
    stop->setLocation(1);
    a.addChild(stop);
    QV_Colour* slots[] = {&a, &b, &c, &b, &a, &b, &c, &b, &a};
    // Only the first min(getNumColourSlots(), 9) slots are set; any slots past nine keep what the
    // shape had.
    for (int i = 0; i < shape->getNumColourSlots() && i < 9; ++i) shape->colourSlots[i] = slots[i];
    QV_AGG_Context context(64, 64);
    float value = 0;
    for (auto _ : state) {
        shape->drawFrame(&context, QV_Rect{0, 0, 64, 64}, value, 0, 1, nullptr, nullptr);
        // The value climbs 0.01 per draw and wraps to 0 once it passes 0.99, so about a hundred
        // draws sweep the whole range.
        value = value > 0.99f ? 0.0f : value + 0.01f;
        benchmark::ClobberMemory();
    }
    delete shape;
}

void BM_DrawRotateTri(benchmark::State& state) { drawShape(state, new QV_ShapeRotateTri(nullptr, 0)); }
void BM_DrawTickRing(benchmark::State& state)
{
    auto* ring = new QV_ShapeTickRing(nullptr, 0);
    ring->numTicks = 11;
    ring->numDivs = 1;
    ring->divLen = 60;
    ring->divWidth = 80;
    drawShape(state, ring);
}
void BM_DrawLolliRect(benchmark::State& state)
{
    auto* lolli = new QV_LolliRect(nullptr, 0);
    lolli->shadowSize = 0.5f;
    drawShape(state, lolli);
}
void BM_DrawCirc(benchmark::State& state)
{
    auto* circ = new QV_ShapeCirc(nullptr, 0);
    circ->params[2] = 0.25f;
    circ->params[6] = 0.3f;
    drawShape(state, circ);
}
void BM_DrawRoundRect(benchmark::State& state) { drawShape(state, new QV_RoundRect(nullptr, 0)); }
void BM_DrawStar(benchmark::State& state)
{
    auto* star = new QV_ShapeStar(nullptr, 0);
    star->cornerRadius = 15;
    star->edgeBow = 20;
    star->outlineWidth = 2;
    star->maxAngle = 72;
    drawShape(state, star);
}
void BM_DrawCaptionRect(benchmark::State& state) { drawShape(state, new QV_CaptionRect(nullptr, 0)); }
// Registered without a unit, so these results show in the library's default nanoseconds.
BENCHMARK(BM_DrawRotateTri);
BENCHMARK(BM_DrawTickRing);
BENCHMARK(BM_DrawLolliRect);
BENCHMARK(BM_DrawCirc);
BENCHMARK(BM_DrawRoundRect);
BENCHMARK(BM_DrawStar);
BENCHMARK(BM_DrawCaptionRect);

} // namespace
