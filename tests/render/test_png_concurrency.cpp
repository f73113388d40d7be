// Skin images are decoded on the editor's loader thread (message 96 rounds)
// while the window thread draws, sizes, reloads, unloads and deletes graphics
// of the same files: the cache, its user counts and the pixel maps are shared
// by both; the gamma level reaches the loader as a copy. Run under the thread
// sanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeGuiOwner.h"
#include "PngFixture.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Graphic.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using qv_test::PngKind;
using qv_test::PngSpec;

// An owner whose Graphics Gamma preference belongs to the GUI thread (the
// test's thread) and that hands the loader a level of its own.
class GuiThreadOwner : public FakeGuiOwner
{
public:
    int32_t getGraphicsGamma() override
    {
        if (std::this_thread::get_id() != gui) offThreadReads.fetch_add(1);
        return gammaLevel;
    }
    int32_t getLoaderGammaLevel() override { return loaderLevel.load(); }

    std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> offThreadReads{0};
    std::atomic<int32_t> loaderLevel{2};
};

TEST(PngConcurrency, LoaderThreadLoadsWhileTheWindowThreadDrawsReloadsAndDeletes)
{
    qv_test::TempFolder folder("qv_pngthreads_");
    qv_test::LogCapture log;
    FakeGuiOwner owner;
    const PngKind kinds[] = {PngKind::rgba, PngKind::paletteTrns, PngKind::rgb16, PngKind::grey4};
    std::vector<std::string> names, paths;
    for (int i = 0; i < 4; ++i) {
        PngSpec spec;
        spec.kind = kinds[i];
        spec.width = 64 + 8 * i;
        spec.height = 48;
        names.push_back("image" + std::to_string(i) + ".png");
        paths.push_back(folder.file(names.back()));
        ASSERT_TRUE(qv_test::writePngFixture(paths.back(), spec));
    }

    // The graphics the loader's rounds reach, none loaded yet; half of them
    // are taken into use while the loader runs.
    std::vector<std::unique_ptr<QV_AGG_Graphic>> listed;
    for (int i = 0; i < 8; ++i) {
        listed.push_back(std::make_unique<QV_AGG_Graphic>(&owner, paths[i % 4].c_str(), names[i % 4].c_str(), 0));
        if (i < 4) listed.back()->retain(nullptr);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread loader([&] {
        while (!stop.load()) {
            int32_t counter = 0;
            for (auto& g : listed) g->receiveMessage(nullptr, k_msgLoadImages, 0, &counter);
            rounds.fetch_add(1);
            std::this_thread::yield();
        }
    });

    QV_AGG_Context window(200, 120);
    for (int step = 0; step < 300; ++step) {
        QV_AGG_Graphic* g = listed[step % listed.size()].get();
        if (step == 40)
            for (size_t i = 4; i < listed.size(); ++i) listed[i]->retain(nullptr);
        switch (step % 5) {
        case 0: g->draw(&window, QV_Rect{0, 0, 64, 48}); break;
        case 1: g->drawFrame(&window, QV_Rect{20, 10, 90, 70}, 0, 15.0f, 0.5f, nullptr, nullptr); break;
        case 2: g->reload(); break;
        case 3: g->unload(); break; // the loader loads it again
        case 4: {
            // A graphic of the same file made, drawn at another size and gone.
            auto temporary =
                std::make_unique<QV_AGG_Graphic>(&owner, paths[step % 4].c_str(), names[step % 4].c_str(), 0);
            temporary->draw(&window, QV_Rect{100, 50, 37, 29});
            EXPECT_GT(temporary->getWidth(), 0.0f);
            break;
        }
        }
        EXPECT_GT(g->getHeight(), 0.0f);
    }
    while (rounds.load() < 3) std::this_thread::yield();
    stop = true;
    loader.join();

    for (auto& g : listed) {
        g->ensureLoaded();
        EXPECT_TRUE(g->isLoaded());
        EXPECT_FALSE(g->hasLoadFailed());
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(getLoadedImageUsers(paths[i].c_str(), names[i].c_str()), 2) << names[i];
    listed.clear();
    EXPECT_EQ(getLoadedImageCount(), 0);
    EXPECT_FALSE(log.has("problem reading"));
}

TEST(PngConcurrency, LoaderDecodesWithTheHandedLevelAndReadsNoPreference)
{
    qv_test::TempFolder folder("qv_pnggamma_");
    PngSpec spec;
    spec.kind = PngKind::rgb;
    spec.solid = true;
    spec.solidRgba[0] = spec.solidRgba[1] = spec.solidRgba[2] = 128;
    const std::string path = folder.file("grey.png");
    ASSERT_TRUE(qv_test::writePngFixture(path, spec));

    GuiThreadOwner owner;
    owner.gammaLevel = 2;  // neutral: grey stays 128
    owner.loaderLevel = 0; // brighter, as the GUI thread last read it
    QV_AGG_Graphic g(&owner, path.c_str(), "grey.png", 0);
    g.retain(nullptr);
    std::thread loader([&] {
        int32_t counter = 0;
        g.receiveMessage(nullptr, k_msgLoadImages, 0, &counter);
    });
    loader.join();

    EXPECT_EQ(owner.offThreadReads.load(), 0);
    ASSERT_TRUE(g.isLoaded());
    QV_ImageView view{};
    ASSERT_TRUE(g.getImage(&view));
    EXPECT_GT(view.bits[0], 128) << "decoded with the loader's level";
}

} // namespace
