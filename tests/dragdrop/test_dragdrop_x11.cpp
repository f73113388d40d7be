// Drag and drop of X11 editor windows over XDND, on a real (virtual)
// display: a small foreign XDND client of the test drops URIs onto an
// editor's control (a MIDI file is taken; "..", a folder and another scheme
// are refused), and a preset dragged out of one editor window lands on a
// control of another editor of the same process through the X server. Also
// the URI rules themselves, without a display.
#include "window/X11TestDisplay.h"

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ViewManFixture.h"
#include "editors/QV_Editors.h"
#include "platform/dragdrop/QV_FileUri.h"
#include "platform/dragdrop/QV_X11DragTransport.h"
#include "platform/window/QV_HostWindow.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "view/QV_DragDropWin.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"

namespace fs = std::filesystem;

namespace {

// toPath takes a URI and this machine's host name. It accepts only file URIs with no host,
// "localhost" or that name, and decodes percent escapes byte by byte. On refusal it fills reason.
TEST(FileUri, OnlyFileUrisOfThisHostWithCleanPathsAreTaken)
{
    struct Case
    {
        const char* uri;
        const char* path; // null: refused
    };
    // 4100 letters plus the slash give a 4101-byte path, which the reader refuses as too long.
    const std::string longPath = "/" + std::string(4100, 'a');
    const std::string tooLong = "file://" + longPath;
    // "..", literal or escaped, is refused. So are a decoded zero byte, incomplete or non-hex
    // escapes, a query, an empty or relative path, and any other host or scheme.
    const Case cases[] = {
        {"file:///home/u/Pad%20One.h2p", "/home/u/Pad One.h2p"},
        {"file://localhost/tmp/a.mid", "/tmp/a.mid"},
        {"FILE://thishost/tmp/a.mid", "/tmp/a.mid"},
        {"file:/tmp/b.mid", "/tmp/b.mid"},
        {"file:///caf%C3%A9.mid", "/caf\xc3\xa9.mid"},
        {"file://elsewhere/tmp/a.mid", nullptr},
        {"http://example.com/a.mid", nullptr},
        {"smb://server/share/a.mid", nullptr},
        {"file:///tmp/../etc/passwd", nullptr},
        {"file:///tmp/%2e%2e/etc/passwd", nullptr},
        {"file:///tmp/..", nullptr},
        {"file:///tmp/a%00.mid", nullptr},
        {"file:///tmp/a%4.mid", nullptr},
        {"file:///tmp/a%zz.mid", nullptr},
        {"file:///tmp/a.mid?x=1", nullptr},
        {"file://", nullptr},
        {"file:relative/a.mid", nullptr},
        {tooLong.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        std::string path, reason;
        const bool taken = QV_FileUri::toPath(c.uri, "thishost", path, reason);
        EXPECT_EQ(taken, c.path != nullptr) << c.uri << ": " << reason;
        if (c.path) {
            EXPECT_EQ(path, c.path) << c.uri;
        }
        // Every refusal must say why, and the drop tests find these reasons in the log.
        if (!c.path) {
            EXPECT_FALSE(reason.empty()) << c.uri;
        }
    }
    // ".." only as a whole component: a name with dots is fine.
    std::string path, reason;
    // An empty host name: only an empty host or "localhost" can then match, and the path has no
    // host.
    EXPECT_TRUE(QV_FileUri::toPath("file:///tmp/a..b/..c", "", path, reason));
    // Our own URIs read back.
    const std::string odd = "/tmp/x y/%#?\xc3\xa9.h2p";
    // A path with a space, "%", "#", "?" and UTF-8 must be escaped by fromPath so that toPath does
    // not read "#" or "?" as URI syntax.
    EXPECT_TRUE(QV_FileUri::toPath(QV_FileUri::fromPath(odd), "", path, reason)) << reason;
    EXPECT_EQ(path, odd);
}

TEST(FileUri, AUriListYieldsOnlyItsRegularFilesAndLogsTheRest)
{
    qv_test::TempFolder folder("qv_uri_");
    const std::string file = folder.path() + "/take me.mid";
    std::ofstream(file) << "MThd";
    fs::create_directory(folder.path() + "/folder.mid");
    // Mixes a comment line, CRLF and LF line ends, a folder, a missing file, a foreign scheme and
    // a blank line. Only the one real file may come back.
    const std::string list = "# a comment\r\n" + QV_FileUri::fromPath(file) + "\r\n" +
                             QV_FileUri::fromPath(folder.path() + "/folder.mid") + "\r\n" +
                             QV_FileUri::fromPath(folder.path() + "/missing.mid") + "\nhttp://x/y.mid\n\n";
    qv_test::LogCapture log;
    const std::vector<std::string> files = QV_FileUri::regularFiles(list);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], file);
    EXPECT_TRUE(log.has("dropped URI refused (not a regular file)")) << log.text();
    EXPECT_TRUE(log.has("dropped URI refused (not a file URI): http://x/y.mid")) << log.text();
}

// A control that records what drags and drops reach it.
class Recorder : public QV_ViewControl
{
public:
    // Set up with no assets or values, so it behaves only through the overrides below.
    Recorder(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        controlFlags &= ~k_ctrlEditMode;
    }
    void* dragEnter(const QV_Point&, int32_t, int32_t type) override
    {
        enters.push_back(type);
        return this;
    }
    void* dragLeave() override
    {
        ++leaves;
        return this;
    }
    void drop(const QV_Point&, int32_t, int32_t type, uint32_t size, void* data) override
    {
        // Tolerates a null block, which becomes an empty string.
        drops.push_back({type, data ? std::string(static_cast<const char*>(data), size) : std::string()});
    }
    std::vector<int32_t> enters;
    int32_t leaves = 0;
    std::vector<std::pair<int32_t, std::string>> drops;
};

// Editors in real X11 child windows of top-level windows of the test, low
// on the screen: the other X11 tests, which may run at the same time on the
// same display, keep their windows near the top-left corner.
class DragDropX11 : public X11TestDisplay
{
protected:
    // The editors' y position on the screen.
    static constexpr int k_top = 780;

    // One editor: a top-level X window of the test, the fake interface and view manager it needs,
    // and the embedded editor window. The view manager is a raw pointer freed in TearDown.
    // handle() is the editor window's own X id, where XDND messages go.
    struct Editor
    {
        Window parent = 0;
        std::unique_ptr<qv_test::FakeViewInterface> fake;
        qv_test::TestViewMan* viewMan = nullptr;
        std::unique_ptr<QV_WindowsWindow> window;
        Recorder* control = nullptr;
        Window handle() const { return Window(window->getHostWindow()->getHandle()); }
    };

    void SetUp() override
    {
        X11TestDisplay::SetUp();
        // Without a display the fixture is not set up and the tests have nothing to use.
        if (!display) return;
        QV_installAllControlTypes();
        // Both factories are cleared, so editor windows get whatever host window and transport the
        // code picks when none is set.
        QV_HostWindow::setFactory(nullptr);
        QV_DragTransport::setFactory(nullptr);
    }
    void TearDown() override
    {
        // Torn down from the last editor back. Each editor window goes before the view manager it
        // uses, and its X parent window last.
        while (!editors.empty()) {
            Editor& e = *editors.back();
            e.window.reset();
            delete e.viewMan;
            e.fake.reset();
            if (display) XDestroyWindow(display, e.parent);
            editors.pop_back();
        }
        X11TestDisplay::TearDown();
    }

    Editor* openEditor(int x, int y)
    {
        auto e = std::make_unique<Editor>();
        const int screen = DefaultScreen(display);
        e->parent = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, 300, 200, 0,
                                        BlackPixel(display, screen), BlackPixel(display, screen));
        XSelectInput(display, e->parent, StructureNotifyMask);
        XMapRaised(display, e->parent);
        XEvent event;
        // Waits until the parent is mapped before the editor window is created inside it.
        do XNextEvent(display, &event);
        while (event.type != MapNotify);
        e->fake = std::make_unique<qv_test::FakeViewInterface>(true);
        const QV_PluginInfo info = qv_test::makeTestPluginInfo();
        e->fake->pluginInfo = info;
        e->viewMan = new qv_test::TestViewMan(e->fake.get(), 300, 200);
        e->viewMan->setPluginInfo(&info);
        e->viewMan->registerDefaults();
        e->viewMan->enterInstanceRecord();
        QV_ViewControl* rootPane = e->viewMan->createControl("Pane", nullptr);
        *rootPane->getBounds() = QV_Rect{0, 0, 300, 200};
        e->viewMan->registerControl(rootPane, false);
        rootPane->visible = true;
        e->control = new Recorder(e->viewMan, QV_Rect{20, 20, 100, 80});
        rootPane->addChildControl(e->control, k_allLayers, false);
        e->control->setLayerMask(k_allLayers);
        // The parent's X id, passed through a pointer, makes the editor window a child of it.
        e->window =
            std::make_unique<QV_WindowsWindow>(300, 200, reinterpret_cast<void*>(uintptr_t(e->parent)), e->viewMan);
        // Makes sure the server has processed the new windows before any drag looks for them.
        XSync(display, False);
        editors.push_back(std::move(e));
        return editors.back().get();
    }

    // Drains the editors' events until done answers true.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 60000)
    {
        // Polls every 2 ms, running each editor's event handling before checking done. It gives
        // false once the time is up, by default 60 s.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& e : editors) e->window->processEvents();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Creates the atom if the server does not know it yet.
    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // Sends one 32-bit client message with five longs straight to the window, with no event mask,
    // as XDND messages are sent.
    void sendXdnd(Window to, const char* type, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, to, False, NoEventMask, &event);
        XFlush(display);
    }

    // The foreign source: offers text/uri-list with the given bytes at the
    // control of the editor, drops if it is accepted, and answers the
    // selection request. Answers whether the drop was finished as accepted
    // (false also when it was never accepted).
    bool foreignDrop(Editor& target, const std::string& uriList)
    {
        const int screen = DefaultScreen(display);
        // A 1x1 window that is never mapped. Owning XdndSelection makes the editor's conversion
        // requests come to it.
        const Window source = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
        int rx = 0, ry = 0;
        Window child = 0;
        // Point (50, 50) of the editor window, in root coordinates.
        XTranslateCoordinates(display, target.handle(), RootWindow(display, screen), 50, 50, &rx, &ry, &child);
        // XdndEnter carries the protocol version 5 in the top byte of the second word and the one
        // offered type in the third.
        sendXdnd(target.handle(), "XdndEnter", long(source), 5L << 24, long(atom("text/uri-list")), 0, 0);
        // The root position is packed as x in the high 16 bits and y in the low 16.
        sendXdnd(target.handle(), "XdndPosition", long(source), 0, (long(rx) << 16) | ry, CurrentTime,
                 long(atom("XdndActionCopy")));
        bool accepted = false, finished = false, finishedAccepted = false, statusSeen = false;
        // Drains this connection. Bit 0 of the second word of XdndStatus and XdndFinished says
        // accepted. A selection request is answered by writing the URI list as 8-bit data into the
        // requestor's property and sending SelectionNotify. It always returns true so it can lead
        // the && in the pump conditions.
        auto clientEvents = [&]() {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
                    statusSeen = true;
                    accepted = (event.xclient.data.l[1] & 1) != 0;
                } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
                    finished = true;
                    finishedAccepted = (event.xclient.data.l[1] & 1) != 0;
                } else if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = event.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = r.property;
                    XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uriList.data()), int(uriList.size()));
                    XSendEvent(display, r.requestor, False, NoEventMask, &reply);
                    XFlush(display);
                }
            }
            return true;
        };
        EXPECT_TRUE(pumpUntil([&] { return clientEvents() && statusSeen; })) << "no status answer";
        EXPECT_TRUE(accepted) << "a drag offering files is accepted over a drop target";
        // Dropped even after a refusal, so refused URIs still get an XdndFinished answer to check.
        sendXdnd(target.handle(), "XdndDrop", long(source), 0, CurrentTime, 0, 0);
        EXPECT_TRUE(pumpUntil([&] { return clientEvents() && finished; })) << "no finished answer";
        XDestroyWindow(display, source);
        XSync(display, False);
        return finishedAccepted;
    }

    std::vector<std::unique_ptr<Editor>> editors;
};

TEST_F(DragDropX11, AForeignClientDropsAFileAndRefusedUrisReachNothing)
{
    Editor* editor = openEditor(0, k_top);
    ASSERT_NE(editor->window->getDragDropHandler(), nullptr) << "an X11 editor window speaks XDND";
    // The window announces XDND version 5.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads one atom-typed item, the XDND version the window supports.
    ASSERT_EQ(XGetWindowProperty(display, editor->handle(), atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                                 &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[0], 5u);
    XFree(data);

    qv_test::TempFolder folder("qv_xdnd_");
    const std::string midi = folder.path() + "/Groove 1.mid";
    std::ofstream(midi, std::ios::binary) << "MThd-groove";
    // A folder named like a MIDI file, to be refused as not a regular file.
    fs::create_directory(folder.path() + "/folder.mid");

    struct Case
    {
        std::string uri;
        bool taken;
        const char* logged;
    };
    const Case cases[] = {
        {QV_FileUri::fromPath(midi) + "\r\n", true, "GOT FILE"},
        {QV_FileUri::fromPath(folder.path() + "/../" + fs::path(folder.path()).filename().string() + "/Groove 1.mid"),
         false, "the path climbs with .."},
        {QV_FileUri::fromPath(folder.path() + "/folder.mid"), false, "not a regular file"},
        {"http://example.com/Groove%201.mid\r\n", false, "not a file URI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        editor->control->drops.clear();
        qv_test::LogCapture log;
        // A refused list ends unaccepted, and so does one that never got accepted.
        EXPECT_EQ(foreignDrop(*editor, c.uri), c.taken);
        EXPECT_TRUE(log.has(c.logged)) << log.text();
        if (c.taken) {
            ASSERT_EQ(editor->control->drops.size(), 1u);
            EXPECT_EQ(editor->control->drops[0].first, QV_DragDropType_MidiFile);
            // Only the file's 11 bytes are compared, not anything that follows them in the drop.
            EXPECT_EQ(editor->control->drops[0].second.substr(0, 11), "MThd-groove");
        } else {
            EXPECT_TRUE(editor->control->drops.empty());
        }
    }
    EXPECT_FALSE(editor->control->enters.empty()) << "the drags passed over the control";
}

TEST_F(DragDropX11, APresetDraggedOutOfOneEditorLandsOnAnotherThroughTheServer)
{
    Editor* from = openEditor(0, k_top);
    // The target editor is placed 400 pixels right of the source, then raised so it is on top at
    // the drop point.
    Editor* to = openEditor(400, k_top);
    XRaiseWindow(display, to->parent);
    XSync(display, False);
    int tx = 0, ty = 0;
    Window child = 0;
    // The root position of point (60, 50) in the target editor window, where the drop must land.
    XTranslateCoordinates(display, to->handle(), DefaultRootWindow(display), 60, 50, &tx, &ty, &child);
    const Window sourceWindow = from->handle();

    // The "user": moves the pointer over the other editor's control and lets
    // go, as events on the dragging window (its pointer grab) on a
    // connection of its own.
    std::atomic<bool> dragging{false};
    // Uses its own display connection, since the main thread is blocked inside initDragDrop on
    // another. It sends four motion events from 30 pixels left of the target point up to it, 60 ms
    // apart, then a button release there, all to the dragging window.
    std::thread user([&] {
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        while (!dragging.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XEvent event{};
        for (int step = 0; step < 4; ++step) {
            event = XEvent{};
            event.xmotion.type = MotionNotify;
            event.xmotion.window = sourceWindow;
            event.xmotion.root = DefaultRootWindow(d);
            event.xmotion.x_root = tx - 30 + step * 10;
            event.xmotion.y_root = ty;
            event.xmotion.state = Button1Mask;
            event.xmotion.same_screen = True;
            XSendEvent(d, sourceWindow, False, PointerMotionMask, &event);
            XFlush(d);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        event = XEvent{};
        event.xbutton.type = ButtonRelease;
        event.xbutton.window = sourceWindow;
        event.xbutton.root = DefaultRootWindow(d);
        event.xbutton.x_root = tx;
        event.xbutton.y_root = ty;
        event.xbutton.button = 1;
        event.xbutton.same_screen = True;
        XSendEvent(d, sourceWindow, False, ButtonReleaseMask, &event);
        XFlush(d);
        XCloseDisplay(d);
    });

    std::string paths = "/presets/Warm Pad.h2p\n";
    // Set just before the blocking call, so the user thread starts moving only once the drag is
    // about to begin.
    dragging = true;
    // Returns when the drag is over, as a native drag does.
    from->viewMan->initDragDrop(from->control, QV_DragDropType_PresetFile, uint32_t(paths.size()), paths.data());
    user.join();

    ASSERT_EQ(to->control->drops.size(), 1u);
    EXPECT_EQ(to->control->drops[0].first, QV_DragDropType_PresetFile);
    // 22 characters plus the closing zero gives 23 bytes.
    EXPECT_EQ(to->control->drops[0].second, std::string("/presets/Warm Pad.h2p\n", 23));
    EXPECT_EQ(to->control->enters.front(), QV_DragDropType_PresetFile);
    // The source editor's own control receives nothing.
    EXPECT_TRUE(from->control->drops.empty());
}

} // namespace
