// The component format's editor view through its method table: one shared
// view per controller with reference counts, the platform type, attaching
// in a (headless) child of the host's window with the run loop's timer,
// unregistering everything on removed, keys, resizing through the frame,
// and the editor's gestures and edits reaching the host.
#include <gtest/gtest.h>

#include <cstring>

#include "host/vst3/QV_VST3_ViewInterface.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"
#include "vst3_test_support.h"

using namespace vst3test;
using fakevst3::call;

namespace {

void* const k_parent = reinterpret_cast<void*>(uintptr_t{0x4242});

class Vst3View : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        inst = std::make_unique<fakevst3::Instance>(factory.get(), processorCid(GetParam()).c_str());
        ASSERT_TRUE(inst->ok());
        ASSERT_TRUE(inst->createController());
        frame.runLoop = &loop;
    }
    void TearDown() override
    {
        inst.reset();
        QV_HostWindow::setFactory(nullptr);
    }
    qvst3::IPlugView* create(const char* name = "editor") { return controllerOf(*inst)->createView(name); }

    FactoryRef factory;
    std::unique_ptr<fakevst3::Instance> inst;
    fakevst3::RunLoop loop;
    fakevst3::PlugFrame frame;
};

} // namespace

TEST_P(Vst3View, OneSharedViewCountedAndFreedOnLastRelease)
{
    EXPECT_EQ(create("other"), nullptr);
    qvst3::IPlugView* a = create();
    ASSERT_NE(a, nullptr);
    qvst3::IPlugView* b = create(nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(controllerOf(*inst)->getView(), a);
    void* unknown = nullptr;
    EXPECT_EQ(a->queryInterface(reinterpret_cast<const char*>(qvst3::IPlugView::iid.bytes), &unknown),
              qvst3::kResultOk);
    EXPECT_EQ(unknown, a);
    EXPECT_NE(a->queryInterface(reinterpret_cast<const char*>(qvst3::ITimerHandler::iid.bytes), &unknown),
              qvst3::kResultOk);
    EXPECT_EQ(a->release(), 2u);
    EXPECT_EQ(b->release(), 1u);
    EXPECT_EQ(a->release(), 0u);
    EXPECT_EQ(controllerOf(*inst)->getView(), nullptr);
    // A new view after the last release.
    qvst3::IPlugView* c = create();
    ASSERT_NE(c, nullptr);
    c->release();
}

TEST_P(Vst3View, AttachRegistersOnTheRunLoopAndRemovedUnregisters)
{
    qvst3::IPlugView* view = create();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), qvst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("NSView"), qvst3::kResultFalse);
    EXPECT_EQ(view->attached(k_parent, "NSView"), qvst3::kResultFalse);

    ASSERT_EQ(view->setFrame(&frame), qvst3::kResultOk);
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    ASSERT_NE(plug->getWindow(), nullptr);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_TRUE(loop.handlers.empty()) << "a window without a display has no descriptor to watch";
    qvst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), qvst3::kResultOk);
    EXPECT_EQ(size.right - size.left, plug->getWindow()->getWidth());
    EXPECT_EQ(size.bottom - size.top, plug->getWindow()->getHeight());
    loop.fireTimers();

    // A second attach frees the first editor and registers once.
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    EXPECT_EQ(loop.timers.size(), 1u);

    ASSERT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(loop.unknownRemovals, 0);
    EXPECT_EQ(plug->getViewInterface(), nullptr);
    // Host changes after removed reach no deleted editor.
    call<int32_t>(inst->controller, fakevst3::slot::setParamNormalized, uint32_t{0}, 0.5);
    view->setFrame(nullptr);
    view->release();
}

namespace {

constexpr int k_fakeFd = 77;

std::unique_ptr<QV_HostWindow> windowWithDescriptor(unsigned long parent, int32_t width, int32_t height)
{
    auto window = std::make_unique<QV_HeadlessHostWindow>(parent, width, height);
    window->eventFd = k_fakeFd;
    return window;
}

} // namespace

TEST_P(Vst3View, WatchesTheWindowsEventDescriptorOnlyWhileAttached)
{
    QV_HostWindow::setFactory(windowWithDescriptor);
    qvst3::IPlugView* view = create();
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    // Removed before any attach asks the run loop for nothing.
    EXPECT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_EQ(loop.unknownRemovals, 0);

    for (int round = 0; round < 2; ++round) {
        // A second attach replaces the first registration rather than adding one.
        ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
        ASSERT_EQ(loop.handlers.size(), 1u) << round;
        EXPECT_EQ(loop.fds[0], k_fakeFd);
        EXPECT_EQ(loop.timers.size(), 1u);
    }
    auto* plug = static_cast<QV_VST3_PlugView*>(view);
    auto* window = static_cast<QV_HeadlessHostWindow*>(plug->getWindow()->getHostWindow());
    window->move(10, 10);
    window->expose(QV_PixelRect{0, 0, 20, 20});
    ASSERT_EQ(window->pending(), 2u);
    loop.fireHandlers();
    EXPECT_EQ(window->pending(), 0u) << "the descriptor handler delivers the waiting events";

    EXPECT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(view->removed(), qvst3::kResultOk);
    EXPECT_EQ(loop.unknownRemovals, 0) << "only what was registered is unregistered";
    view->setFrame(nullptr);
    view->release();
}

TEST_P(Vst3View, KeysResizeAndGesturesReachTheHost)
{
    qvst3::IPlugView* view = create();
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(k_parent, "X11EmbedWindowID"), qvst3::kResultOk);
    auto* plug = static_cast<QV_VST3_PlugView*>(view);

    // A plain character without a virtual key is not taken.
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), qvst3::kResultFalse);
    EXPECT_EQ(view->onKeyUp(0, 42, 0), qvst3::kResultFalse);

    // Resizing goes through the frame, which answers with onSize.
    plug->getViewInterface()->resizeEditor(800, 600);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(plug->getWindow()->getWidth(), 800);
    EXPECT_EQ(plug->getWindow()->getHeight(), 600);
    frame.refuse = true;
    plug->getViewInterface()->resizeEditor(700, 500);
    EXPECT_EQ(plug->getWindow()->getWidth(), 700) << "without the host our window still follows";

    // An automatable knob: begin, perform with the normalised value, end.
    QV_AudioMan* engine = controllerOf(*inst)->getAudioMan();
    const params_Info* p = nullptr;
    for (int32_t i = 0; i < engine->getNumAllParameters() && !p; ++i) {
        const params_Info* r = engine->getParameterInfo(i, false);
        if (r && (r->flags & k_automatable) && paramKind(r->type) != k_complex && r->maxValue > r->minValue) p = r;
    }
    ASSERT_NE(p, nullptr);
    inst->handlerLog.edits.clear();
    const float value = p->minValue + 0.5f * (p->maxValue - p->minValue);
    QV_VST3_ViewInterface* vi = plug->getViewInterface();
    vi->touchParameter(p->ParamID, true);
    vi->setParameterFromView(p->ParamID, &value);
    vi->touchParameter(p->ParamID, false);
    ASSERT_EQ(inst->handlerLog.edits.size(), 3u);
    EXPECT_EQ(inst->handlerLog.edits[0].kind, 0);
    EXPECT_EQ(inst->handlerLog.edits[1].kind, 1);
    EXPECT_EQ(inst->handlerLog.edits[2].kind, 2);
    for (const auto& e : inst->handlerLog.edits) EXPECT_EQ(e.id, tessikParameterId(*p));

    view->removed();
    view->setFrame(nullptr);
    view->release();
}

INSTANTIATE_TEST_SUITE_P(Editions, Vst3View, ::testing::Values(k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE));
