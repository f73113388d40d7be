// The AAX editor opened in a real X window given by the host (under Xvfb in
// CI): the editor's child window lives in it and goes with the editor.
#include "window/X11TestDisplay.h"

#include "aax_test_support.h"
#include "host/aax/QV_AAX_EffectGUI_Win.h"
#include "platform/window/QV_HostWindow.h"
#include "view/QV_WindowsWindow.h"

using namespace aaxtest;

using AaxEditorX11 = X11TestDisplay;

TEST_F(AaxEditorX11, OpensAChildOfTheHostWindowAndClosesIt)
{
    QV_HostWindow::setFactory(nullptr); // the X11 windows
    const Window parent = makeWindow(800, 600);
    auto inst = makeInstance(k_plugCodeQVEQ);
    inst->view.window = parent;
    auto* gui = static_cast<QV_AAX_EffectGUI_Win*>(inst->openEditor());
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(gui->getWindow(), nullptr);
    ASSERT_TRUE(gui->getWindow()->isValid());
    const unsigned long child = gui->getWindow()->getHostWindow()->getHandle();

    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    ASSERT_NE(XQueryTree(display, child, &root, &up, &children, &count), 0);
    if (children) XFree(children);
    EXPECT_EQ(up, parent);
    gui->getWindow()->idle();

    inst->closeEditor();
    XSync(display, False);
    children = nullptr;
    ASSERT_NE(XQueryTree(display, parent, &root, &up, &children, &count), 0);
    EXPECT_EQ(count, 0u); // the editor's window went with it
    if (children) XFree(children);
}
