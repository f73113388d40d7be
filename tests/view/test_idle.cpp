// The idle tick: message boxes one at a time, the scale applied again at the
// fifth tick, re-entry, pending work, the timer chain; and the image loader's
// pacing (ten images per round until a round loads none).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "redraw_test_support.h"
#include "render/QV_Graphic.h"
#include "view/QV_View_BaseModalMessageBox.h"

using redraw_test::Box;
using redraw_test::Editor;

namespace {

const QV_ModalMessageBoxOptions k_plainBox{false, false, nullptr};

class TestBox : public QV_View_BaseModalMessageBox
{
public:
    TestBox(QV_ViewMan* vm, std::vector<std::string>* log, const char* boxName, bool initWorks = true)
        : QV_View_BaseModalMessageBox(boxName, "text", "OK", &k_plainBox, vm), events(log), label(boxName),
          works(initWorks)
    {}
    ~TestBox() override { events->push_back("deleted " + label); }
    bool init() override
    {
        events->push_back("init " + label);
        return works;
    }
    void show() override { events->push_back("show " + label); }

    std::vector<std::string>* events;
    std::string label;
    bool works;
};

// A skin image that "decodes" when asked, and a watcher registered after the
// images that sees each round's count once all images had their turn.
class LazyImage : public QV_PngGraphic
{
public:
    LazyImage(QV_ViewMan* vm, const char* file) : QV_PngGraphic(vm, file, 0) {}
    bool isLoaded() override { return loaded; }
    bool ensureLoaded() override { return load(); }
    bool load() override
    {
        loaded = true;
        return true;
    }
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override {}
    bool loaded = false;
};

class RoundWatcher : public QV_Graphic
{
public:
    explicit RoundWatcher(QV_ViewMan* vm) : QV_Graphic(vm, 0) {}
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == k_msgLoadImages && data) rounds.push_back(*static_cast<int32_t*>(data));
        QV_Graphic::receiveMessage(sender, message, value, data);
    }
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override {}
    std::vector<int32_t> rounds;
};

} // namespace

TEST(IdleTick, MessageBoxesAppearOneAtATimeInQueueOrder)
{
    std::vector<std::string> events; // outlives the editor, which deletes the shown box
    Editor e;
    auto* first = new TestBox(&e.vm, &events, "first");
    e.vm.queueMessageBox(new TestBox(&e.vm, &events, "broken", false));
    e.vm.queueMessageBox(first);
    e.vm.queueMessageBox(new TestBox(&e.vm, &events, "second"));
    e.vm.idle();
    e.vm.idle();
    EXPECT_EQ(events, (std::vector<std::string>{"init broken", "deleted broken", "init first", "show first"}));
    first->finished = true;
    e.vm.idle();
    EXPECT_EQ(events, (std::vector<std::string>{"init broken", "deleted broken", "init first", "show first",
                                                "deleted first", "init second", "show second"}));
    EXPECT_TRUE(e.vm.getMessageBoxQueue().empty());
}

TEST(IdleTick, TheFifthTickAppliesTheScaleAgainAndResizesTheHostEditor)
{
    Editor e;
    for (int32_t tick = 1; tick <= 4; ++tick) e.vm.idle();
    EXPECT_TRUE(e.vi.resizes.empty());
    e.vm.idle();
    ASSERT_EQ(e.vi.resizes.size(), 1u);
    EXPECT_EQ(e.vi.resizes[0], std::make_pair(200, 100));
    for (int32_t tick = 0; tick < 10; ++tick) e.vm.idle();
    EXPECT_EQ(e.vi.resizes.size(), 1u); // once only
}

TEST(IdleTick, ATickInsideATickReturnsAtOnce)
{
    Editor e;
    Box* ticking = e.add(QV_Rect{0, 0, 10, 10});
    int32_t nested = 0;
    ticking->onTimer = [&] {
        ++nested;
        e.vm.idle(); // a modal loop inside a timer call
    };
    ticking->setTimerActive(true);
    e.vm.idle();
    e.vm.idle();
    EXPECT_EQ(ticking->timers, 2);
    EXPECT_EQ(nested, 2);
    e.vm.noDrawing = true;
    e.vm.idle();
    EXPECT_EQ(ticking->timers, 2);
}

TEST(IdleTick, PendingWorkIsCarriedOut)
{
    Editor e;
    Box* ticking = e.add(QV_Rect{0, 0, 10, 10});
    e.vm.idle();
    // A timer switched on during a tick joins the chain at the next one.
    ticking->setTimerActive(true);
    EXPECT_TRUE(e.vm.timerChainUpdatePending);
    e.vm.idle();
    EXPECT_EQ(ticking->timers, 1);
    ticking->setTimerActive(false);
    e.vm.idle();
    EXPECT_EQ(ticking->timers, 1);

    // The wheel gesture ends when its countdown drops below 1.
    e.vm.wheelGestureControl = ticking;
    e.vm.wheelGestureTicks = 2;
    e.vm.idle();
    EXPECT_EQ(e.vm.wheelGestureControl, ticking);
    e.vm.idle();
    EXPECT_EQ(e.vm.wheelGestureControl, nullptr);

    // Modulator-activity requests are or-ed until the tick runs.
    e.vm.scheduleModulatorActivityUpdate(true);
    e.vm.scheduleModulatorActivityUpdate(false);
    EXPECT_TRUE(e.vm.modulatorUpdateValue);
    e.vm.idle();
    EXPECT_FALSE(e.vm.modulatorUpdatePending);
    e.vm.requestRefreshAll();
    EXPECT_TRUE(e.vm.isRefreshAllPending());
    e.vm.idle();
    EXPECT_FALSE(e.vm.isRefreshAllPending());
}

TEST(ImageLoader, RoundsOfTenUntilARoundLoadsNothing)
{
    Editor e;
    std::vector<LazyImage*> images;
    for (int32_t i = 0; i < 27; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "image%02d.png", i);
        images.push_back(new LazyImage(&e.vm, file));
        e.vm.addGraphic(images.back());
        if (i < 25) images.back()->retain(e.root); // two stay unused
    }
    auto* watcher = new RoundWatcher(&e.vm);
    e.vm.addGraphic(watcher);

    e.vm.startBackgroundThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!e.vm.imageLoaderDone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(e.vm.imageLoaderDone);
    e.vm.stopBackgroundThread();
    EXPECT_EQ(watcher->rounds, (std::vector<int32_t>{10, 10, 5, 0}));
    for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(images[static_cast<size_t>(i)]->loaded, i < 25) << i;
}

TEST(ImageLoader, StoppingDuringTheFirstWaitLoadsNothing)
{
    Editor e;
    auto* image = new LazyImage(&e.vm, "late.png");
    e.vm.addGraphic(image);
    image->retain(e.root);
    e.vm.startBackgroundThread();
    e.vm.stopBackgroundThread();
    EXPECT_TRUE(e.vm.imageLoaderDone);
    EXPECT_FALSE(image->loaded);
}
