// The preset browser in a headless editor: the list of a folder of 2,000
// presets drawn in the scrolled and the paged layout, the tree of 300
// folders drawn, and a reveal of a deep current folder in that tree.
// Target: each under 8 ms on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FakeViewInterface.h"
#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "editors/QV_View_PresetManager.h"
#include "params/PresetFolder.h"
#include "platform/os/QV_Os.h"
#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"

namespace {

// Installed as the debug output sink by the constructor, so editor messages are dropped rather
// than written.
void discard(const char*) {}

// Headless editor that each benchmark builds before its timed loop, so the disk layout, the folder
// scan and control creation are never part of the measured time.
struct BrowserEditor
{
    BrowserEditor()
    {
        QV_Os::setDebugOutputSink(&discard);
        QV_installAllControlTypes();
        // The fake interface is made before the view manager, which is handed its raw pointer;
        // declaring fake before vm also means vm is destroyed first.
        fake = std::make_unique<qv_test::FakeViewInterface>(true);
        info = qv_test::makeTestPluginInfo();
        fake->pluginInfo = info;
        vm = std::make_unique<qv_test::TestViewMan>(fake.get());
        vm->setPluginInfo(&info);
        vm->registerDefaults();
        QV_ViewControl* root = vm->createControl("Pane", nullptr);
        *root->getBounds() = QV_Rect{0, 0, 690, 464};
        root->setName("rootPane");
        vm->registerControl(root, false);
        root->visible = true;

        fake->addModulePresetList("Bench", 2);
        const std::string base = fake->getPresetRootFolder("Bench")->directory->nativePath() + "/";
        namespace fs = std::filesystem;
        fs::create_directories(base + "Many");
        // Makes 2,000 one-byte files, from Preset 0.h2p to Preset 1999.h2p; each temporary stream
        // closes at the end of its statement, before the rescan.
        for (int i = 0; i < 2000; ++i) std::ofstream(base + "Many/Preset " + std::to_string(i) + ".h2p") << "x";
        // 300 folders: 30 groups of ten (a chain six deep and three siblings).
        for (int g = 0; g < 30; ++g) {
            const std::string group = base + "G" + std::to_string(g);
            // create_directories makes the whole chain, so each group is G plus six nested folders
            // plus three siblings: ten folders, times 30 groups.
            fs::create_directories(group + "/A/B/C/D/E/F");
            for (const char* side : {"/S1", "/S2", "/S3"}) fs::create_directories(group + side);
        }
        fake->rescanPresetFolder("Bench");
        PresetFolder* folders = fake->getPresetRootFolder("Bench");
        fake->setCurrentPresetFolder(folders->findByName("Many"), "Bench");
        // Walks the folder list through next and keeps the last folder whose folderDepth is at
        // least 7; deep stays null if none qualifies.
        for (PresetFolder* f = folders; f; f = f->next) deep = f->folderDepth >= 7 ? f : deep;

        tree = add<QV_View_PresetManager>("PresetManager", {10, 10, 200, 440});
        list = add<QV_View_PresetSelector>("PresetSelector", {220, 10, 460, 440});
        context.reset(vm->createOffscreenContext({0, 0, 690, 464}));
    }

    template <class T>
    T* add(const char* type, const QV_Rect& r)
    {
        auto* c = static_cast<T*>(vm->createControl(type, &r));
        vm->getRootPane()->addChildControl(c, k_allLayers, false);
        c->setVisible(true, k_allLayers, false);
        c->setEditMode(false);
        c->setModuleKey("Bench");
        return c;
    }

    // Declared first, so it is built before the constructor body runs and destroyed after every
    // other member; inside the constructor, a local pointer of the same name hides it.
    qv_test::TempFolderRoot folders{"qv_bench_presets_"};
    QV_PluginInfo info{};
    std::unique_ptr<qv_test::FakeViewInterface> fake;
    std::unique_ptr<qv_test::TestViewMan> vm;
    std::unique_ptr<QV_AGG_Context> context;
    QV_View_PresetManager* tree = nullptr;
    QV_View_PresetSelector* list = nullptr;
    PresetFolder* deep = nullptr;
};

void BM_PresetListDraw(benchmark::State& state)
{
    BrowserEditor editor;
    editor.list->columns = static_cast<int32_t>(state.range(0));
    // A single column keeps the scrolled layout; any count above one switches to paged.
    editor.list->paged = state.range(0) > 1 ? 1 : 0;
    editor.list->draw(editor.context.get());
    // Scrolled to the middle: the walk to the first shown preset is part of it.
    editor.list->scrollOffset = editor.list->paged ? 50 : 1000;
    for (auto _ : state) {
        editor.list->draw(editor.context.get());
        benchmark::ClobberMemory();
    }
    // Read after the loop, so it reports how many presets the list holds, which is 2,000 if the
    // scan found every file.
    state.counters["presets"] = editor.list->presetCount;
}

void BM_PresetTreeDraw(benchmark::State& state)
{
    BrowserEditor editor;
    // Uncollapses every folder in the list, so no folder is hidden by a collapsed parent during
    // the draw.
    for (PresetFolder* f = editor.fake->getPresetRootFolder("Bench"); f; f = f->next) f->setCollapsed(false);
    editor.tree->scrollOffset = 150;
    for (auto _ : state) {
        editor.tree->draw(editor.context.get());
        benchmark::ClobberMemory();
    }
    state.counters["folders"] = editor.tree->folderCount;
}

void BM_PresetTreeReveal(benchmark::State& state)
{
    BrowserEditor editor;
    editor.fake->setCurrentPresetFolder(editor.deep, "Bench");
    editor.tree->expansionLevel = 1;
    // Reveal and draw both run inside the timed loop, so the reported time is their sum.
    for (auto _ : state) {
        editor.tree->revealCurrentFolder();
        editor.tree->draw(editor.context.get());
        benchmark::ClobberMemory();
    }
}

} // namespace

// Results are in milliseconds, to match the 8 ms target.
BENCHMARK(BM_PresetListDraw)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetTreeDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetTreeReveal)->Unit(benchmark::kMillisecond);
