// The editor's drawn dialogs in a real X window (Xvfb in CI), opened through
// the VST2 entry point as a host opens the editor: a test client types into
// the dialog's window with key events, and the host's idle call is the only
// thing that drains them. Typed name, author and description reach the saved
// preset file; Escape saves nothing; an existing name asks "Preset exists"
// without blocking; a control is renamed through the text input; closing the
// editor with a dialog open cancels it.
#include "window/X11TestDisplay.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "platform/window/QV_DialogProvider.h"
#include "platform/window/QV_HostWindow.h"
#include "platform/window/QV_MenuPresenter.h"
#include "platform/window/QV_X11Display.h"
#include "support/host/FakeVst2Host.h"
#include "support/TempFolder.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_WindowsWindow.h"
#include "view/QV_X11DialogProvider.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace fs = std::filesystem;

namespace {

std::string libraryPath() { return "/usr/lib/vst/VellumcrestR9.so"; }

class DialogsX11 : public X11TestDisplay
{
protected:
    void SetUp() override
    {
        X11TestDisplay::SetUp();
        if (!display) return;
        QV_HostWindow::setFactory(nullptr); // real X11 child windows
        QV_DialogProvider::install(nullptr);
        QV_MenuPresenter::install(nullptr);
        // Right of and below the other X11 tests' windows (they may run at
        // the same time on the same display), so that the dialogs centred on
        // the editor and the text inputs at their controls cover none of
        // them.
        parent = makeWindow(800, 600);
        XMoveWindow(display, parent, 695, 0);
        XLowerWindow(display, parent);
        XSync(display, False);
        QV_VST_base::setLibraryPathSource(&libraryPath);
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.start();
        ASSERT_NE(host.dispatch(qvst2::k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 0);
        auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
        editor = static_cast<QV_VST_Editor*>(effect->getEditor());
        ASSERT_NE(editor, nullptr);
        viewMan = editor->getViewMan();
        provider = dynamic_cast<QV_X11DialogProvider*>(QV_DialogProvider::current());
        ASSERT_NE(provider, nullptr) << "an X11 editor draws its own dialogs";
        idleFor(60);
    }
    void TearDown() override
    {
        if (display) {
            if (host.effect()) {
                host.dispatch(qvst2::k_effEditClose);
                host.close();
            }
            QV_VST_base::setLibraryPathSource(nullptr);
            QV_DialogProvider::install(nullptr);
            QV_MenuPresenter::install(nullptr);
        }
        X11TestDisplay::TearDown();
    }

    // The host's idle calls for a while, or until done answers true.
    bool idleUntil(const std::function<bool()>& done, int milliseconds = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            XSync(display, False);
            host.dispatch(qvst2::k_effEditIdle);
            if (done && done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void idleFor(int milliseconds) { idleUntil(nullptr, milliseconds); }

    // The open dialog's window, once it is mapped and has had the keyboard
    // (tests running beside this one on the same display may take the focus
    // away again). It stays below their windows, right of where they are.
    Window openDialogWindow()
    {
        QV_Dialog* dialog = viewMan ? viewMan->getDialog() : nullptr;
        if (!dialog) return 0;
        const Window w = provider->windowOf(*dialog);
        XLowerWindow(display, w);
        idleUntil([&] { return provider->hadKeyboard(*dialog); });
        return w;
    }

    // A key press and release sent to the window; with drain, the host's
    // idle call takes them.
    void key(Window to, KeySym keysym, unsigned int state = 0, bool drain = true)
    {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        ASSERT_NE(code, 0) << "no key for keysym " << keysym;
        if (XkbKeycodeToKeysym(display, code, 0, 0) != keysym) state |= ShiftMask;
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = to;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = CurrentTime;
        event.xkey.state = state;
        event.xkey.keycode = code;
        event.xkey.same_screen = True;
        XSendEvent(display, to, True, KeyPressMask, &event);
        event.xkey.type = KeyRelease;
        XSendEvent(display, to, True, KeyReleaseMask, &event);
        XFlush(display);
        if (drain) idleFor(5);
    }
    void type(Window to, const std::string& text)
    {
        for (const char c : text) key(to, KeySym(static_cast<unsigned char>(c)));
    }
    bool dialogClosed()
    {
        return idleUntil([&] { return viewMan->getDialog() == nullptr; });
    }

    // The preset files of that name under the test's folder root.
    static std::vector<fs::path> presetFiles(const std::string& stem)
    {
        std::vector<fs::path> found;
        const char* root = std::getenv("QV_FOLDER_ROOT");
        std::error_code error;
        for (fs::recursive_directory_iterator it(root ? root : "/nonexistent", error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file() && it->path().filename().string().rfind(stem + ".", 0) == 0)
                found.push_back(it->path());
        return found;
    }

    // Saves through the dialog with the name and author typed.
    void saveTyped(const std::string& name, const std::string& author)
    {
        viewMan->showSavePresetDialog(nullptr);
        const Window w = openDialogWindow();
        ASSERT_NE(w, 0u);
        type(w, name); // replaces the selected "untitled"
        key(w, XK_Tab);
        type(w, author);
        key(w, XK_Return); // the default button
    }

    Window parent = 0;
    FakeVst2Host host;
    QV_VST_Editor* editor = nullptr;
    QV_AGG_ViewMan* viewMan = nullptr;
    QV_X11DialogProvider* provider = nullptr;
};

TEST_F(DialogsX11, TypedNameAuthorAndDescriptionReachTheSavedPreset)
{
    viewMan->showSavePresetDialog(nullptr);
    ASSERT_NE(viewMan->getDialog(), nullptr);
    EXPECT_EQ(viewMan->getDialog()->kind, QV_DialogKind::SavePreset);
    const Window w = openDialogWindow();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(provider->hadKeyboard(*viewMan->getDialog())) << "the dialog takes the keyboard";

    type(w, "Night Pad");
    key(w, XK_Tab);
    key(w, XK_a, ControlMask); // the author field: whatever is there goes
    type(w, "Ann Smyth");
    for (int k = 0; k < 3; ++k) key(w, XK_BackSpace);
    type(w, "ith");
    key(w, XK_Tab);
    type(w, "Slow swell");
    key(w, XK_Return); // a second line in the multi-line field
    type(w, "dark");
    key(w, XK_Tab); // usage
    key(w, XK_Tab); // Cancel
    key(w, XK_Tab); // OK
    key(w, XK_Return);
    ASSERT_TRUE(dialogClosed());

    const std::vector<fs::path> files = presetFiles("Night Pad");
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = qv_test::readTextFile(files[0].string());
    EXPECT_NE(bytes.find("Ann Smith"), std::string::npos);
    EXPECT_NE(bytes.find("Slow swell"), std::string::npos);
    EXPECT_NE(bytes.find("dark"), std::string::npos);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    EXPECT_NE(focused, w) << "the keyboard went back";
}

// At GUI scale 2 the dialog is drawn twice as large, and a click reaches the
// field under it: the author is typed after a click into its field.
TEST_F(DialogsX11, AtScaleTwoAClickFocusesTheFieldUnderIt)
{
    viewMan->getContext()->setScale(2.0f, 0, 0);
    viewMan->showSavePresetDialog(nullptr);
    const Window w = openDialogWindow();
    ASSERT_NE(w, 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, w, &attributes);
    EXPECT_GT(attributes.width, 700);
    type(w, "Scaled");
    // The author field's right end: 330 x 99 in the dialog's own units.
    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.window = w;
    click.xbutton.button = 1;
    click.xbutton.x = 660;
    click.xbutton.y = 198;
    click.xbutton.same_screen = True;
    XSendEvent(display, w, False, ButtonPressMask, &click);
    click.xbutton.type = ButtonRelease;
    XSendEvent(display, w, False, ButtonReleaseMask, &click);
    XFlush(display);
    idleFor(20);
    key(w, XK_a, ControlMask);
    type(w, "Clicked Author");
    key(w, XK_Return);
    ASSERT_TRUE(dialogClosed());
    const std::vector<fs::path> files = presetFiles("Scaled");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(qv_test::readTextFile(files[0].string()).find("Clicked Author"), std::string::npos);
}

TEST_F(DialogsX11, EscapeCancelsAndSavesNothing)
{
    viewMan->showSavePresetDialog(nullptr);
    const Window w = openDialogWindow();
    ASSERT_NE(w, 0u);
    type(w, "Never");
    key(w, XK_Escape);
    ASSERT_TRUE(dialogClosed());
    EXPECT_TRUE(presetFiles("Never").empty());
    // The window is gone from the server.
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes;
    EXPECT_EQ(XGetWindowAttributes(display, w, &attributes), 0);
    XSetErrorHandler(previous);
}

TEST_F(DialogsX11, AnExistingNameAsksAndCancelKeepsTheOldFile)
{
    saveTyped("Twice", "First Author");
    ASSERT_TRUE(dialogClosed());
    std::vector<fs::path> files = presetFiles("Twice");
    ASSERT_EQ(files.size(), 1u);
    const fs::path file = files[0];
    const std::string first = qv_test::readTextFile(file.string());
    ASSERT_NE(first.find("First Author"), std::string::npos);

    struct Case
    {
        KeySym keys[3];
        const char* author;
        bool written;
        bool backup;
    };
    // Cancel (Escape); "Overwrite" (two tabs from the default button);
    // "Backup + Save" (the default button).
    const Case cases[] = {{{XK_Escape, 0, 0}, "Second Author", false, false},
                          {{XK_Tab, XK_Tab, XK_Return}, "Third Author", true, false},
                          {{XK_Return, 0, 0}, "Fourth Author", true, true}};
    std::string before = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.author);
        saveTyped("Twice", c.author);
        // The save stopped at the question; the host's thread is free.
        ASSERT_TRUE(idleUntil(
            [&] { return viewMan->getDialog() && viewMan->getDialog()->kind == QV_DialogKind::PresetExists; }));
        const Window question = openDialogWindow();
        ASSERT_NE(question, 0u);
        for (const KeySym k : c.keys)
            if (k) key(question, k);
        ASSERT_TRUE(dialogClosed());
        const std::string now = qv_test::readTextFile(file.string());
        EXPECT_EQ(now.find(c.author) != std::string::npos, c.written);
        if (!c.written) {
            EXPECT_EQ(now, before);
        }
        EXPECT_EQ(fs::exists(file.string() + ".bak0"), c.backup);
        if (c.backup) {
            EXPECT_EQ(qv_test::readTextFile(file.string() + ".bak0"), before);
        }
        before = now;
    }
}

TEST_F(DialogsX11, ARenameThroughTheTextInputRenamesTheControl)
{
    QV_ViewControl* root = viewMan->getRootPane();
    ASSERT_NE(root, nullptr);
    const QV_Rect bounds{220, 10, 80, 20};
    QV_ViewControl* c = viewMan->createControl("Label", &bounds);
    ASSERT_NE(c, nullptr);
    root->addChildControl(c, k_allLayers, false);
    c->setName("OldName");
    c->setControlFlags(c->getControlFlags() | k_ctrlEditMode);

    QV_startRename(c);
    ASSERT_NE(viewMan->getDialog(), nullptr);
    EXPECT_EQ(viewMan->getDialog()->kind, QV_DialogKind::TextLine);
    const Window w = openDialogWindow();
    ASSERT_NE(w, 0u);
    // The old name is selected: End, then Home and Shift+End select it again.
    key(w, XK_End);
    key(w, XK_Home);
    key(w, XK_End, ShiftMask);
    type(w, "Fresh");
    key(w, XK_Left);
    key(w, XK_Delete);
    type(w, "h_Name");
    key(w, XK_Return);
    ASSERT_TRUE(dialogClosed());
    EXPECT_STREQ(c->getName(), "Fresh_Name");
    EXPECT_EQ(viewMan->openTextInputs, 0);
}

TEST_F(DialogsX11, ClosingTheEditorWithADialogOpenCancelsIt)
{
    const QV_Rect bounds{220, 10, 80, 20};
    QV_ViewControl* c = viewMan->createControl("Label", &bounds);
    ASSERT_NE(c, nullptr);
    viewMan->getRootPane()->addChildControl(c, k_allLayers, false);
    c->setName("Keeps");
    c->setControlFlags(c->getControlFlags() | k_ctrlEditMode);
    QV_startRename(c);
    const Window w = openDialogWindow();
    ASSERT_NE(w, 0u);
    type(w, "Lost");
    // Keys still on their way when the editor goes reach nothing.
    key(w, XK_Return, 0, false);
    host.dispatch(qvst2::k_effEditClose);
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes;
    EXPECT_EQ(XGetWindowAttributes(display, w, &attributes), 0) << "the dialog went with the editor";
    XSetErrorHandler(previous);
    // A new editor opens with no dialog.
    ASSERT_NE(host.dispatch(qvst2::k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 0);
    auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
    viewMan = static_cast<QV_VST_Editor*>(effect->getEditor())->getViewMan();
    EXPECT_EQ(viewMan->getDialog(), nullptr);
    idleFor(50);
}

} // namespace
