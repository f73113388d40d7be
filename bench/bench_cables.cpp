// Patch cables in the top-layer pass: 24 cables hanging between sockets of a
// 690 x 464 editor, drawn directly in each wire weight and, in the "natural"
// weight, stamped from their cached pictures, at GUI scale 1 and 2; and the
// painting thread's work per cached picture; the other weights through the
// cables' tube pictures, first drawn, redrawn and redrawn after a change of
// scale (at 1, 1.5 and 2). The "Fixed" variants run a set
// number of redraws for bench/callgrind_blocks.sh (instructions per redraw).
// Last, the "Cables" page of the filter/EQ effect's and the instrument's
// editors over their built-in skins, every target socket connected, redrawn
// whole in the "natural" weight from the pictures the painting thread made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCallgrind.h"
#include "EngineViewInterface.h"
#include "Snapshot.h"
#include "editors/QV_View_Wires.h"
#include "editors/QV_StringMap.h"
#include "editors/QV_WireDraw.h"
#include "editors/QV_WirePaint.h"
#include "platform/os/QV_Os.h"
#include "platform/window/QV_HeadlessSurface.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_PathGeometry.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

void discard(const char*) {}

constexpr float k_width = 690, k_height = 464;
constexpr int32_t k_numCables = 24;

struct Cable
{
    std::vector<QV_Point> path;
    QV_Colour colour;
    std::unique_ptr<WirePaintState> paint = std::make_unique<WirePaintState>();
};

// A cable hanging from p to q as the sockets build it: a quadratic curve of
// 16 to 64 points whose control point lies at most 60 below the lower end,
// thinned.
std::vector<QV_Point> hang(QV_Point p, QV_Point q)
{
    const QV_Point u = p.y < q.y ? p : q, l = p.y < q.y ? q : p;
    const float d = std::hypot(l.x - u.x, l.y - u.y);
    const int32_t n = std::clamp(static_cast<int32_t>(d * 0.1f), 16, 64);
    const float mid = (u.x + l.x) * 0.5f, c = std::min(u.y + d, l.y + 60);
    std::vector<QV_Point> path(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const float a = (1 - t) * (1 - t), b = 2 * t * (1 - t), e = t * t;
        path[static_cast<size_t>(i)] = {a * u.x + b * mid + e * l.x, a * u.y + b * c + e * l.y};
    }
    path.resize(static_cast<size_t>(simplifyPath(path.data(), n, 0.5f, 0.2f)));
    return path;
}

// Sources along the top, targets over the lower two thirds, crossing.
std::vector<Cable> makeCables()
{
    static const uint32_t colours[6] = {0xff8800ffu, 0x8080ffffu, 0xff0000ffu, 0xffff00ffu, 0x60ff60ffu, 0xafafafffu};
    std::vector<Cable> cables(k_numCables);
    for (int32_t i = 0; i < k_numCables; ++i) {
        const QV_Point source{30.0f + 26.0f * static_cast<float>(i), 30.0f};
        const int32_t j = (i * 7) % k_numCables;
        const QV_Point target{40.0f + 100.0f * static_cast<float>(j % 6), 180.0f + 60.0f * static_cast<float>(j / 6)};
        cables[static_cast<size_t>(i)].path = hang(source, target);
        cables[static_cast<size_t>(i)].colour.setPacked(colours[i % 6]);
    }
    return cables;
}

// The cable's paint job in the current look.
WirePaintJob jobOf(Cable& c, float scale)
{
    return makeWirePaintJob(c.paint.get(), nullptr, c.path.data(), static_cast<int32_t>(c.path.size()), &c.colour,
                            scale);
}

struct Window
{
    explicit Window(float scale)
        : surface(static_cast<int32_t>(k_width * scale), static_cast<int32_t>(k_height * scale)), ctx(&surface)
    {
        ctx.setViewport(QV_Rect{0, 0, k_width, k_height});
        ctx.setScale(scale, k_width * scale, k_height * scale);
    }
    QV_HeadlessWindow surface;
    QV_AGG_Context ctx;
};

// Direct drawing: weights "thick" .. "natural" (the last its flat body).
void BM_CablesDirect(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const float scale = static_cast<float>(state.range(1));
    resetWireDrawing();
    setWireWeight(static_cast<int32_t>(state.range(0)));
    std::vector<Cable> cables = makeCables();
    Window window(scale);
    const QV_Rect all{0, 0, k_width, k_height};
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        for (Cable& c : cables)
            drawCableTube(all, &window.ctx, c.path.data(), static_cast<int32_t>(c.path.size()), &c.colour);
        benchmark::DoNotOptimize(window.ctx.getPixels());
    }
    QV_BENCH_COUNT_STOP();
    state.SetLabel(k_wireWeightNames[state.range(0)]);
    resetWireDrawing();
}
BENCHMARK(BM_CablesDirect)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CablesDirect)
    ->Name("BM_CablesDirectFixed")
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})
    ->Iterations(4)
    ->Unit(benchmark::kMicrosecond);

// Weights "thick" .. "hair" through the cables' tube pictures: a redraw with
// every cable as it was (range 2 = 1) stamps them; a first draw (0) draws
// every tube into its picture and stamps it.
void BM_CablesTube(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const float scale = static_cast<float>(state.range(1));
    const bool redraw = state.range(2) != 0;
    resetWireDrawing();
    setWireWeight(static_cast<int32_t>(state.range(0)));
    std::vector<Cable> cables = makeCables();
    std::vector<WireTubePicture> tubes(cables.size());
    Window window(scale);
    const QV_Rect all{0, 0, k_width, k_height};
    auto drawAll = [&] {
        for (size_t i = 0; i < cables.size(); ++i)
            drawCableTubeCached(all, &window.ctx, &tubes[i], cables[i].path.data(),
                                static_cast<int32_t>(cables[i].path.size()), &cables[i].colour);
    };
    drawAll();
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        if (!redraw)
            for (WireTubePicture& t : tubes) t.forget();
        drawAll();
        benchmark::DoNotOptimize(window.ctx.getPixels());
    }
    QV_BENCH_COUNT_STOP();
    state.SetLabel(std::string(k_wireWeightNames[state.range(0)]) + (redraw ? " redraw" : " first draw"));
    tubes.clear();
    releaseWireScratchContext();
    resetWireDrawing();
}
BENCHMARK(BM_CablesTube)->ArgsProduct({{0, 1, 2, 3}, {1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CablesTube)
    ->Name("BM_CablesTubeFixed")
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}, {0, 1}})
    ->Iterations(4)
    ->Unit(benchmark::kMicrosecond);

// The first redraw after a GUI scale change: every tube picture was made at
// the other scale (1 for 1.5 and 2, 2 for 1) and is made anew. Only the
// redraw at the new scale is timed.
void BM_CablesTubeScaleChange(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const float scale = static_cast<float>(state.range(1)) / 2.0f;
    resetWireDrawing();
    setWireWeight(static_cast<int32_t>(state.range(0)));
    std::vector<Cable> cables = makeCables();
    std::vector<WireTubePicture> tubes(cables.size());
    Window before(scale == 1.0f ? 2.0f : 1.0f), after(scale);
    const QV_Rect all{0, 0, k_width, k_height};
    auto drawAll = [&](Window& window) {
        for (size_t i = 0; i < cables.size(); ++i)
            drawCableTubeCached(all, &window.ctx, &tubes[i], cables[i].path.data(),
                                static_cast<int32_t>(cables[i].path.size()), &cables[i].colour);
    };
    for (auto _ : state) {
        state.PauseTiming();
        drawAll(before);
        state.ResumeTiming();
        QV_BENCH_COUNT_START();
        drawAll(after);
        QV_BENCH_COUNT_STOP();
        benchmark::DoNotOptimize(after.ctx.getPixels());
    }
    state.SetLabel(std::string(k_wireWeightNames[state.range(0)]) + " at " + std::to_string(scale).substr(0, 3));
    tubes.clear();
    releaseWireScratchContext();
    resetWireDrawing();
}
BENCHMARK(BM_CablesTubeScaleChange)->ArgsProduct({{0, 1, 2, 3}, {2, 3, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CablesTubeScaleChange)
    ->Name("BM_CablesTubeScaleChangeFixed")
    ->ArgsProduct({{0, 1, 2, 3}, {2, 3, 4}})
    ->Iterations(4)
    ->Unit(benchmark::kMicrosecond);

// The "natural" weight from finished pictures.
void BM_CablesCached(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const float scale = static_cast<float>(state.range(0));
    resetWireDrawing();
    setWireWeight(k_wireNatural);
    std::vector<Cable> cables = makeCables();
    for (Cable& c : cables) runWirePaintJob(jobOf(c, scale));
    Window window(scale);
    int32_t stamped = 0;
    QV_BENCH_COUNT_START();
    for (auto _ : state) {
        for (Cable& c : cables)
            stamped +=
                drawCachedCable(&window.ctx, c.paint.get(), c.path.data(), static_cast<int32_t>(c.path.size()), scale);
        benchmark::DoNotOptimize(window.ctx.getPixels());
    }
    QV_BENCH_COUNT_STOP();
    if (stamped != k_numCables * static_cast<int32_t>(state.iterations())) state.SkipWithError("a picture was missing");
    cables.clear();
    resetWireDrawing();
}
BENCHMARK(BM_CablesCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CablesCached)->Name("BM_CablesCachedFixed")->Arg(1)->Arg(2)->Iterations(4)->Unit(benchmark::kMicrosecond);

// The painting thread's work for one picture (the 24 cables in turn).
void BM_WirePicturePaint(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const float scale = static_cast<float>(state.range(0));
    resetWireDrawing();
    setWireWeight(k_wireNatural);
    std::vector<Cable> cables = makeCables();
    std::vector<WirePaintJob> jobs;
    for (Cable& c : cables) jobs.push_back(jobOf(c, scale));
    size_t next = 0;
    for (auto _ : state) {
        runWirePaintJob(jobs[next]);
        next = (next + 1) % jobs.size();
    }
    cables.clear();
    resetWireDrawing();
}
BENCHMARK(BM_WirePicturePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Every target socket of an open editor.
std::vector<QV_View_WireIn*> targetSockets(QV_ViewControl* root)
{
    std::vector<QV_View_WireIn*> sockets;
    for (QV_Tree* node = root; node;) {
        if (auto* s = dynamic_cast<QV_View_WireIn*>(node)) sockets.push_back(s);
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node && node != root && !node->nextSibling) node = node->parent;
        node = !node || node == root ? nullptr : node->nextSibling;
    }
    return sockets;
}

bool pictureShown(WirePaintState& paint)
{
    boost::mutex::scoped_lock guard(paint.lock);
    return paint.stamped && !paint.repaintPending;
}

// range(0): the GUI scale in tenths.
void BM_CablesPageNatural(benchmark::State& state, const char* edition)
{
    qv_test::TempFolderRoot folders("qv_bench_cables_page_");
    QV_Os::setDebugOutputSink(&discard);
    resetWireDrawing();
    SnapshotOptions options;
    options.edition = edition;
    options.scale = static_cast<float>(state.range(0)) / 10.0f;
    options.skinFolder = QV_SKINS_DIR;
    SnapshotEditor editor;
    std::string error;
    if (!editor.open(options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QV_AGG_ViewMan* vm = editor.getViewMan();
    QV_ViewControl* root = vm->getRootPane();
    std::vector<QV_View_WireIn*> sockets = targetSockets(root);
    if (sockets.empty() || !revealControl(vm, sockets[0]->name, false)) {
        state.SkipWithError("the skin has no cable sockets");
        return;
    }
    // Each socket takes the first source its selector names.
    std::vector<QV_View_WireIn*> connected;
    for (QV_View_WireIn* s : sockets) {
        for (int32_t v = 1; v < 64 && !s->getSource(); ++v) {
            const char* text = s->valueText(v);
            if (!text || !root->findByName((std::string("Wire@") + text).c_str())) continue;
            const float value = static_cast<float>(v);
            editor.getEditorInterface()->setParameterFromView(s->ports[0].parameter->ParamID, &value);
        }
        if (s->getSource()) connected.push_back(s);
    }
    setWireWeight(k_wireNatural);
    // The first redraws ask for the pictures; the ticks show them once painted.
    bool ready = false;
    for (int32_t i = 0; i < 2000 && !ready; ++i) {
        editor.drawAll();
        vm->idle();
        ready = std::all_of(connected.begin(), connected.end(),
                            [](QV_View_WireIn* s) { return pictureShown(s->getPaintState()); });
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ready) {
        state.SkipWithError("the painting thread did not make every picture");
        return;
    }
    for (auto _ : state) {
        editor.drawAll();
        benchmark::ClobberMemory();
    }
    if (!std::all_of(connected.begin(), connected.end(),
                     [](QV_View_WireIn* s) { return pictureShown(s->getPaintState()); }))
        state.SkipWithError("a cable was drawn without its picture");
    state.SetLabel(std::to_string(connected.size()) + " cables");
    resetWireDrawing();
}
BENCHMARK_CAPTURE(BM_CablesPageNatural, QVEQ, "QVEQ")->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CablesPageNatural, DEZE, "DEZE")->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
// Reading a colour-map text (as host state or a preset may hand it) of
// range(0) KB made of short entries into the 128-entry map: distinct keys
// (range(1) 0) fill the map and leave the rest; one key again and again (1)
// never fills it, so every entry is read.
void BM_ColourMapFromText(benchmark::State& state)
{
    QV_Os::setDebugOutputSink(&discard);
    const size_t bytes = static_cast<size_t>(state.range(0)) * 1024;
    const bool repeated = state.range(1) != 0;
    std::string text;
    for (int32_t i = 0; text.size() < bytes; ++i) {
        if (i) text += ':';
        text += repeated ? std::string("w") : "w" + std::to_string(i);
        text += ">0x80ff40ff";
    }
    QV_StringMap map(128);
    for (auto _ : state) {
        map.fromText(text);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ColourMapFromText)->ArgsProduct({{50, 500, 5000}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
