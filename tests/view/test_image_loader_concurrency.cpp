// The image loader decodes with the Graphics Gamma level the GUI thread last
// read: the view manager keeps that copy current while the preference
// changes, and the loader's rounds never touch the preference store. Run
// under the thread sanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PngFixture.h"
#include "ViewManFixture.h"
#include "core/QV_ObjectHost.h"
#include "render/QV_AGG_Graphic.h"

using namespace qv_test;

namespace {

class ImageLoaderConcurrency : public ViewManFixture
{};

} // namespace

TEST_F(ImageLoaderConcurrency, LoaderLevelFollowsThePreferenceOnTheGuiThread)
{
    viewMan->registerPreferences();
    // Through the setter, then through the preference itself (as the
    // preferences menu or another editor changes it).
    viewMan->setGraphicsGamma(0);
    EXPECT_EQ(viewMan->getLoaderGammaLevel(), 0);
    viewMan->setPreference("AllViews", "Graphics Gamma", "darker", 0, 1, false);
    EXPECT_EQ(viewMan->getLoaderGammaLevel(), 4);
    viewMan->setPreference("AllViews", "Graphics Gamma", "sepia", 0, 1, false);
    EXPECT_EQ(viewMan->getLoaderGammaLevel(), 2) << "an unknown value reads as neutral";
}

TEST_F(ImageLoaderConcurrency, RoundsWhileTheGuiChangesTheGamma)
{
    PngSpec spec;
    spec.kind = PngKind::rgba;
    spec.width = 24;
    spec.height = 16;
    std::vector<QV_AGG_Graphic*> graphics;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "loader" + std::to_string(i) + ".png";
        const std::string path = folderRoot.file(name);
        ASSERT_TRUE(writePngFixture(path, spec));
        auto* g = new QV_AGG_Graphic(viewMan, path.c_str(), name.c_str(), 0);
        g->retain(nullptr);
        viewMan->addGraphic(g);
        graphics.push_back(g);
    }
    viewMan->registerPreferences();
    viewMan->refreshLoaderGamma();

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread loader([&] {
        while (!stop.load()) {
            int32_t counter = 0;
            viewMan->getObjectHost()->broadcast(viewMan, k_guiFlagGraphic, k_msgLoadImages, 0, &counter);
            rounds.fetch_add(1);
            std::this_thread::yield();
        }
    });
    const char* const levels[] = {"brighter", "bright", "neutral", "dark", "darker"};
    for (int step = 0; step < 60; ++step) {
        if (step % 2)
            viewMan->setGraphicsGamma(step % 5);
        else
            viewMan->setPreference("AllViews", "Graphics Gamma", levels[step % 5], 0, 1, false);
        graphics[static_cast<size_t>(step) % graphics.size()]->unload(); // the loader loads it again
    }
    while (rounds.load() < 3) std::this_thread::yield();
    stop = true;
    loader.join();

    int32_t counter = 0;
    viewMan->getObjectHost()->broadcast(viewMan, k_guiFlagGraphic, k_msgLoadImages, 0, &counter);
    for (QV_AGG_Graphic* g : graphics) EXPECT_TRUE(g->isLoaded());
}
