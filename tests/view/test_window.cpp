// The editor's child window: how its events reach the view manager, headless
// (injected events) and under X11.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, Status) clash with names in its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ViewManFixture.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "support/LogCapture.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_WindowsWindow.h"

namespace {

using qv_test::LogCapture;

// Records what the window hands over.
class RecordingViewMan : public QV_AGG_ViewMan
{
public:
    explicit RecordingViewMan(QV_View_Interface* editorInterface, float width = 100, float height = 80)
        : QV_AGG_ViewMan(editorInterface, nullptr, nullptr, nullptr)
    {
        drawingRect = QV_Rect{0, 0, width, height};
        applyViewport();
    }
    bool handleMouseDown(const QV_Point& p, int32_t modifiers) override
    {
        calls.push_back("down " + pointText(p) + " " + std::to_string(modifiers));
        if (throwOnPress) throw std::runtime_error("press failed");
        return takePress;
    }
    void handleMouseDrag(const QV_Point& p) override { calls.push_back("drag " + pointText(p)); }
    void handleMouseUp(const QV_Point& p) override { calls.push_back("up " + pointText(p)); }
    void handleMouseWheel(const QV_Point& p, int32_t modifiers, int32_t direction) override
    {
        calls.push_back("wheel " + pointText(p) + " " + std::to_string(modifiers) + " " + std::to_string(direction));
    }
    bool handleKeyEvent(int32_t code, int32_t modifiers) override
    {
        calls.push_back("key " + std::to_string(code) + " " + std::to_string(modifiers));
        return true;
    }
    void idle() override { calls.push_back("idle"); }
    void redrawAll() override { calls.push_back("redraw"); }

    static std::string pointText(const QV_Point& p)
    {
        return std::to_string(int(p.x)) + " " + std::to_string(int(p.y));
    }
    std::vector<std::string> calls;
    bool takePress = true;
    bool throwOnPress = false;
};

class EditorWindow : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        recorder = std::make_unique<RecordingViewMan>(fake);
        window = open(recorder.get());
        ASSERT_TRUE(window->isValid());
        host = static_cast<QV_HeadlessHostWindow*>(window->getHostWindow());
    }
    void TearDown() override
    {
        window.reset();
        recorder.reset();
        ViewManFixture::TearDown();
    }
    std::unique_ptr<QV_WindowsWindow> open(QV_AGG_ViewMan* vm, int32_t width = 100, int32_t height = 80)
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        auto made = std::make_unique<QV_WindowsWindow>(width, height, &parentWindow, vm);
        QV_HostWindow::setFactory(nullptr);
        return made;
    }
    // Delivers what was injected and answers the calls it made.
    std::vector<std::string> run()
    {
        recorder->calls.clear();
        host->processEvents();
        return recorder->calls;
    }
    using Calls = std::vector<std::string>;

    int parentWindow = 0;
    std::unique_ptr<RecordingViewMan> recorder;
    std::unique_ptr<QV_WindowsWindow> window;
    QV_HeadlessHostWindow* host = nullptr;
};

} // namespace

// Keys the editor knows arrive with modifiers 0; all others are not passed on.
TEST_F(EditorWindow, KeyTable)
{
    const struct
    {
        const char* what;
        uint32_t keysym;
        int32_t code;
    } cases[] = {
        {"Space", XK_space, 0},    {"Return", XK_Return, 0}, {"BackSpace", XK_BackSpace, 0},
        {"Tab", XK_Tab, 0},        {"Delete", XK_Delete, 0}, {"keypad 0", XK_KP_0, 0},
        {"F1", XK_F1, 103},        {"a", XK_a, 65},          {"A", XK_A, 65},
        {"Escape", XK_Escape, 27}, {"Down", XK_Down, 31},
    };
    for (const auto& c : cases) {
        recorder->calls.clear();
        QV_WindowEvent key;
        key.type = QV_WindowEventType::KeyDown;
        key.keysym = c.keysym;
        key.state = QV_WindowState::k_shift | QV_WindowState::k_control;
        const int32_t result = window->windowProc(key);
        if (c.code == 0) {
            EXPECT_EQ(result, QV_WindowsWindow::k_unhandledKey) << c.what;
            EXPECT_TRUE(recorder->calls.empty()) << c.what;
        } else {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_EQ(recorder->calls, Calls{"key " + std::to_string(c.code) + " 0"}) << c.what;
        }
    }
    // Injected keys take the same way.
    host->key(XK_F2);
    host->key(XK_Tab);
    EXPECT_EQ(run(), Calls{"key 99 0"});
}

// While a press is tracked a second press (another button) is dropped; the
// release frees the mouse and the next press is taken.
TEST_F(EditorWindow, PressGuardDropsASecondButton)
{
    host->press(5, 6, 1);
    EXPECT_EQ(run(), Calls{"down 5 6 0"});
    EXPECT_TRUE(host->hasMouseCapture());
    EXPECT_TRUE(window->isPressGuardSet());
    host->press(7, 8, 3);
    host->move(9, 10, QV_WindowState::k_button1); // a drag with the button held runs the tick at once
    EXPECT_EQ(run(), (Calls{"drag 9 10", "idle"}));
    host->move(11, 12, 0);
    host->release(11, 12, 1);
    EXPECT_EQ(run(), (Calls{"drag 11 12", "up 11 12", "idle"}));
    EXPECT_FALSE(host->hasMouseCapture());
    host->press(1, 2, 3);
    EXPECT_EQ(run(), Calls{"down 1 2 2"}); // the right button carries flag 2
}

// A press no control takes leaves the mouse free, and the next press is handled.
TEST_F(EditorWindow, UntakenPressLeavesNoCapture)
{
    recorder->takePress = false;
    host->press(5, 6, 1, QV_WindowState::k_alt);
    host->press(5, 6, 1, QV_WindowState::k_shift | QV_WindowState::k_super);
    EXPECT_EQ(run(), (Calls{"down 5 6 8", "down 5 6 3"}));
    EXPECT_FALSE(host->hasMouseCapture());
    EXPECT_FALSE(window->isPressGuardSet());
    EXPECT_GE(host->focusTaken, 2);
}

TEST_F(EditorWindow, WheelButtons)
{
    host->press(3, 4, 4, QV_WindowState::k_shift);
    host->release(3, 4, 4);
    host->press(3, 4, 5);
    host->release(3, 4, 5);
    host->press(3, 4, 6); // sideways: not a wheel turn of the editor
    host->press(3, 4, 7);
    EXPECT_EQ(run(), (Calls{"wheel 3 4 1 1", "wheel 3 4 0 -1"}));
    EXPECT_FALSE(window->isPressGuardSet());
}

// The exposed window rectangle (device pixels) is copied at the context's
// scale: at 1.5 the rectangle 3,6 - 33,36 is logical 2,4 20x20 and reaches
// the window where it was exposed.
TEST_F(EditorWindow, ExposeCopiesTheExposedRectangle)
{
    QV_AGG_Context* context = recorder->getContext();
    context->setScale(1.5f, 0, 0);
    context->setColour(1, 0, 0, 1);
    context->fillRect({0, 0, 100, 80});
    host->surface.fill(0);
    host->surface.clearCopies();
    host->expose({3, 6, 33, 36});
    EXPECT_EQ(run(), Calls{"redraw"});
    ASSERT_EQ(host->surface.copies().size(), 1u);
    EXPECT_EQ(host->surface.copies()[0].target, (QV_PixelRect{3, 6, 33, 36}));
    EXPECT_EQ(host->surface.rgbaAt(3, 6) & 0xffffffu, 0x0000ffu);
    EXPECT_EQ(host->surface.rgbaAt(32, 35) & 0xffffffu, 0x0000ffu);
    EXPECT_EQ(host->surface.wordAt(2, 6), 0u);
    EXPECT_EQ(host->surface.wordAt(33, 36), 0u);
    // Nothing to paint: nothing copied.
    host->expose({5, 5, 5, 9});
    run();
    EXPECT_EQ(host->surface.copies().size(), 1u);
}

TEST_F(EditorWindow, TickSizeAndGoneWindow)
{
    QV_WindowEvent tick;
    tick.type = QV_WindowEventType::Tick;
    window->windowProc(tick);
    EXPECT_EQ(recorder->calls, Calls{"idle"});

    // The host's idle call drains what waits.
    recorder->calls.clear();
    host->press(1, 1, 1);
    window->idle();
    ASSERT_FALSE(recorder->calls.empty());
    EXPECT_EQ(recorder->calls[0], "down 1 1 0");

    window->setSize(300, 200);
    EXPECT_EQ(host->getWidth(), 300);
    LogCapture log;
    window->setSizeWithParents(320, 240);
    EXPECT_EQ(host->getHeight(), 240);
    EXPECT_TRUE(LogCapture::has("WINDOW SET TO 320+0 240+0"));

    host->vanish();
    run();
    EXPECT_TRUE(LogCapture::has("the host closed the window"));
    EXPECT_FALSE(window->isPressGuardSet());
}

// Nothing the editor throws reaches the host; a failed press frees the mouse.
TEST_F(EditorWindow, FailuresStayInside)
{
    LogCapture log;
    recorder->throwOnPress = true;
    host->press(1, 1, 1);
    EXPECT_NO_THROW(run());
    EXPECT_TRUE(LogCapture::has("button down event failed: press failed")) << LogCapture::text();
    EXPECT_FALSE(window->isPressGuardSet());
    recorder->throwOnPress = false;
    host->press(2, 2, 1);
    EXPECT_EQ(run(), Calls{"down 2 2 0"});
}

TEST_F(EditorWindow, ConstructionChecksAndTheWindowClass)
{
    const int32_t before = QV_WindowsWindow::getClassRegistrationCount();
    EXPECT_GE(before, 2); // the fixture's editor and ours
    EXPECT_STREQ(QV_WindowsWindow::getWindowClassName(), "com.Pelto.ZO_DI.vst.window");
    const struct
    {
        int32_t width, height;
        bool parent, viewMan;
        const char* text;
    } cases[] = {{10, 10, true, false, "ViewMan != NULL"},
                 {10, 10, false, true, "ptr != NULL"},
                 {0, 10, true, true, "width > 0"},
                 {10, -1, true, true, "height > 0"}};
    for (const auto& c : cases) {
        LogCapture log;
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        std::unique_ptr<QV_WindowsWindow> bad;
        EXPECT_NO_THROW(bad = std::make_unique<QV_WindowsWindow>(c.width, c.height, c.parent ? &parentWindow : nullptr,
                                                                 c.viewMan ? recorder.get() : nullptr));
        QV_HostWindow::setFactory(nullptr);
        EXPECT_FALSE(bad->isValid());
        EXPECT_TRUE(LogCapture::has(c.text)) << c.text;
        EXPECT_EQ(QV_WindowsWindow::getClassRegistrationCount(), before);
    }
    // One more editor in the process shares the class; closing all lets it go.
    auto second = open(recorder.get());
    EXPECT_EQ(QV_WindowsWindow::getClassRegistrationCount(), before + 1);
    second.reset();
    window.reset();
    recorder.reset();
    EXPECT_EQ(QV_WindowsWindow::getClassRegistrationCount(), before - 1);
    EXPECT_STREQ(QV_WindowsWindow::getWindowClassName(), "com.Pelto.ZO_DI.vst.window");
    closeEditor(editor);
    EXPECT_EQ(QV_WindowsWindow::getClassRegistrationCount(), 0);
    EXPECT_STREQ(QV_WindowsWindow::getWindowClassName(), "");
}

// Under X11: the editor's window is a child of the host's window on the
// shared connection, and an exposure the server reports shows the context's
// pixels there. Skipped without a display unless QV_REQUIRE_X11 is set.
namespace {
class X11EditorWindow : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        display = XOpenDisplay(nullptr);
        if (!display) {
            if (std::getenv("QV_REQUIRE_X11")) FAIL() << "no X display, but QV_REQUIRE_X11 is set";
            GTEST_SKIP() << "no X display";
        }
    }
    void TearDown() override
    {
        if (display) {
            if (parent) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        ViewManFixture::TearDown();
    }
    Display* display = nullptr;
    Window parent = 0;
};
} // namespace

TEST_F(X11EditorWindow, ChildShowsTheContextsPixels)
{
    const int screen = DefaultScreen(display);
    parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 120, 90, 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    XMapWindow(display, parent);
    XSync(display, False);

    RecordingViewMan vm(fake, 100, 80);
    QV_WindowsWindow window(100, 80, reinterpret_cast<void*>(uintptr_t(parent)), &vm);
    ASSERT_TRUE(window.isValid());
    const Window child = window.getHostWindow()->getHandle();
    Window root = 0, childParent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, child, &root, &childParent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(childParent, parent);

    QV_AGG_Context* context = vm.getContext();
    context->setColour(0, 0, 1, 1);
    context->fillRect({0, 0, 100, 80});
    context->setColour(0, 1, 0, 1);
    context->fillRect({10, 20, 30, 5});

    // The server asks for the whole window to be painted again.
    XClearArea(display, child, 0, 0, 0, 0, True);
    XSync(display, False);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, child, &attributes));
    auto rgbAt = [&](int x, int y) {
        XImage* image = XGetImage(display, child, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xdeadbeefu;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const Visual* v = attributes.visual;
        auto channel = [p](unsigned long mask) { return uint32_t((p & mask) >> __builtin_ctzl(mask)); };
        return (channel(v->red_mask) << 16) | (channel(v->green_mask) << 8) | channel(v->blue_mask);
    };
    bool painted = false;
    for (int i = 0; i < 12000 && !painted; ++i) {
        window.idle();
        XSync(display, False);
        painted = rgbAt(0, 0) == 0x0000ffu;
        if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(painted);
    EXPECT_NE(std::find(vm.calls.begin(), vm.calls.end(), "redraw"), vm.calls.end());
    EXPECT_EQ(rgbAt(99, 79), 0x0000ffu);
    EXPECT_EQ(rgbAt(10, 20), 0x00ff00u);
    EXPECT_EQ(rgbAt(39, 24), 0x00ff00u);
    EXPECT_EQ(rgbAt(40, 24), 0x0000ffu);
}
