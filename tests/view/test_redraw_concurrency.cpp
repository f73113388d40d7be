// Threads around the editor (run under the thread sanitizer): the image
// loader's rounds while the GUI thread adds graphics and draws, and values
// arriving from a rendering thread while the GUI thread ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "EngineViewInterface.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_PreferencesAudio.h"
#include "params/MidiAssignMap.h"
#include "redraw_test_support.h"
#include "render/QV_Graphic.h"
#include "render/QV_ImageLock.h"
#include "support/EditionHost.h"

using redraw_test::Box;
using redraw_test::Editor;

namespace {

// An image that decodes under the image lock, on whichever thread first
// needs it, as the window layer's images do.
class LockedImage : public QV_PngGraphic
{
public:
    // The image's pixels stay empty until the first load, whichever thread gets there first: the
    // loader's round, or a draw through ensureLoaded.
    LockedImage(QV_ViewMan* vm, const char* file) : QV_PngGraphic(vm, file, 0) {}
    // Loaded means the pixel vector is non-empty. The check takes the image lock, so it never
    // reads the vector while a load on the other thread is filling it.
    bool isLoaded() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        return !pixels.empty();
    }
    bool ensureLoaded() override { return load(); }
    // A load runs only once in effect. Under the lock, whichever caller arrives second finds the
    // pixels already filled and leaves them alone. It returns true either way.
    bool load() override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        if (pixels.empty()) pixels.assign(64, 0xff00ff00u);
        return true;
    }
    // The lock is held across ensureLoaded, and load takes the same lock again, so this path
    // acquires the image lock twice on one thread.
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override
    {
        QV_ImageLockGuard guard(QV_imageLock());
        ensureLoaded();
        // Adding the first pixel makes each draw actually read the decoded data. Index 0 exists
        // because ensureLoaded has filled 64 entries just before.
        checksum += pixels[0];
    }
    std::vector<uint32_t> pixels;
    uint64_t checksum = 0;
};

// A control that draws every image it was given.
class ImageBox : public Box
{
public:
    using Box::Box;
    // The box's own face is drawn first, then each image in the order it was pushed, all over the
    // same bounds.
    void draw(QV_Context* c) override
    {
        Box::draw(c);
        for (QV_Graphic* g : images) g->draw(c, bounds);
    }
    // These are plain pointers into the test's images. In the first test only every tenth new
    // image is put here.
    std::vector<QV_Graphic*> images;
};

const int32_t k_anyType[] = {0, 1, 2, 3, 4, 5};
// One port named "value", whose type list is the six entries of k_anyType; the 6 here matches that
// array's length.
const QV_PortDefinition k_valuePort[1] = {{0, "value", 6, k_anyType}};

class ThreadCheckingControl : public QV_ViewControl
{
public:
    explicit ThreadCheckingControl(QV_ViewMan* vm) : QV_ViewControl(vm, QV_Rect{0, 0, 10, 10})
    {
        initControl(0, 1, k_valuePort, 0, nullptr, 0, nullptr, 0, nullptr, false);
        setEditMode(false);
    }
    // Every value is copied bit for bit into a float, so the value pointer must point to at least
    // sizeof(float) bytes. A call from any thread other than the constructing one is counted in
    // offThread before the copy.
    void setParameterValue(int32_t, const void* value) override
    {
        if (std::this_thread::get_id() != gui) ++offThread;
        std::memcpy(&last, value, sizeof last);
        ++updates;
        invalidate();
    }
    // Captured when the control is built, so the control must be constructed on the GUI thread, as
    // it is in the test.
    std::thread::id gui = std::this_thread::get_id();
    // These counters are plain ints, not atomics. A call from another thread would also be a data
    // race that the sanitizer reports.
    int32_t offThread = 0;
    int32_t updates = 0;
    float last = 0;
};

} // namespace

TEST(RedrawConcurrency, LoaderRoundsWhileTheGuiAddsGraphicsAndDraws)
{
    Editor e;
    auto* box = new ImageBox(&e.vm, QV_Rect{10, 10, 50, 50}, 0x336699ff);
    box->setEditMode(false);
    e.root->addChildControl(box, k_allLayers, false);
    std::vector<LockedImage*> images;
    auto addImage = [&](int32_t i) {
        char file[32];
        std::snprintf(file, sizeof file, "img%03d.png", i);
        auto* image = new LockedImage(&e.vm, file);
        image->retain(box);
        e.vm.addGraphic(image);
        images.push_back(image);
        return image;
    };
    // Forty images exist before the loader starts, so its first round already has work.
    for (int32_t i = 0; i < 40; ++i) addImage(i);

    e.vm.startBackgroundThread();
    // One hundred more images (indices 40 to 139) arrive while the loader runs. Each pass
    // invalidates and idles, so the GUI draws between additions; the 2 ms sleep lets the loader's
    // rounds interleave with that.
    for (int32_t i = 40; i < 140; ++i) {
        LockedImage* image = addImage(i);
        // Indices 40, 50, …, 130 give ten images that the box draws. For these, the draw path and
        // the loader can race to load the same image.
        if (i % 10 == 0) box->images.push_back(image);
        box->invalidate();
        e.vm.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The 20-second deadline makes a stuck loader fail the test instead of hanging it. The loader
    // is stopped before the checks, so nothing loads while they run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!e.vm.imageLoaderDone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    e.vm.stopBackgroundThread();
    EXPECT_TRUE(e.vm.imageLoaderDone);
    // All 140 images must end up loaded, whether by the loader or by a draw.
    for (LockedImage* image : images) EXPECT_TRUE(image->isLoaded());
}

TEST(ViewInterfaceConcurrency, ExternSetParameterFromARenderingThreadDuringIdleTicks)
{
    qv_test::EditionHost host(EQ_AudioMan::k_codeRID9);
    qv_test::EngineViewInterface vi(&host.engine);
    redraw_test::OffscreenViewMan vm(&vi, 100, 100);
    auto* root = new Box(&vm, QV_Rect{0, 0, 100, 100}, 0x000000ff, "root");
    vm.registerControl(root, false);
    root->setVisible(true, k_allLayers, false);

    int32_t gain = -1;
    // The loop stops at the first parameter that passes both bit tests. If none does, gain stays
    // -1 and the ASSERT below ends the test.
    for (int32_t i = 0; i < vi.getNumAllParameters() && gain < 0; ++i) {
        const params_Info* p = vi.getParameterInfo(i, false);
        if (p && (p->flags & 0x4) && (p->type & 0xff) == 1) gain = i;
    }
    ASSERT_GE(gain, 0);
    auto* knob = new ThreadCheckingControl(&vm);
    root->addChildControl(knob, k_allLayers, false);
    vi.connect(&knob->ports[0], gain, true);
    knob->ports[0].parameter = vi.getParameterInfo(gain, false);

    MidiAssignMap* map = host.engine.getInstanceRec()->preferences->getMidiAssignMap();
    // Controller 22 is mapped to the chosen parameter. The entry is added while holding the map's
    // own mutex, before the audio thread starts.
    MidiAssign a{};
    a.controller = 22;
    a.parameter = gain;
    a.mode = k_assignNormal;
    a.controllerType = k_typeContinuous7bit;
    {
        boost::lock_guard<boost::mutex> lock(map->getMutex());
        map->addAssign(a);
    }

    std::atomic<bool> finished{false};
    std::thread audio([&] {
        std::vector<float> in(256, 0.0f), outL(256), outR(256);
        // 400 blocks of 256 frames. Each block is preceded by a controller value of (i*7)%128,
        // which stays within 0..127 and changes from block to block; for example, i=20 gives
        // 140%128 = 12.
        for (int32_t i = 0; i < 400; ++i) {
            host.engine.handleMidiController(0, 22, (i * 7) % 128, 0);
            host.renderBlock(in.data(), in.data(), outL.data(), outR.data(), 256);
        }
        // Set only after the last block, so the GUI loop keeps ticking for the whole run.
        finished = true;
    });
    // The GUI thread ticks about every millisecond. Values from the audio thread must reach the
    // knob only through these ticks.
    while (!finished) {
        vm.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();
    // One more tick after the join delivers any value that arrived after the last loop tick. That
    // makes last comparable with the engine's final value.
    vm.idle();
    EXPECT_EQ(knob->offThread, 0);
    EXPECT_GT(knob->updates, 0);
    EXPECT_EQ(knob->last, host.engine.getParameterValue(gain, false));
    EXPECT_GT(vi.parameterCallbacks.load(), 0);
}
