// The skin file held by another process while the editor opens, through both
// formats, in a host that keeps the editor when it closes the window (Ardour
// makes one per instance): the editor shows the in-use pane, and loads its
// skin by itself once the file is free, at the skin's size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/HeldFile.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ILabel.h"
#include "editor_formats.h"
#include "installed_skin.h"

namespace {

using namespace editortest;
using qv_test::HeldFile;

class HeldSkinFile : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        installSkin(k_editions[1].name);
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

std::string skinFile(const Edition& e)
{
    return std::string(std::getenv("QV_FOLDER_ROOT")) + "/tessik/Vellumcrest/Data/Scripts/" + e.name + ".txt";
}

std::string labelText(QV_ViewMan* vm, const char* name)
{
    auto* label = dynamic_cast<QV_View_ILabel*>(vm->getRootPane()->findByName(name));
    return label && label->getText() ? label->getText() : "";
}

// The host's idle calls for a while, or until done says so.
template <class Done>
void idleFor(Format& format, int milliseconds, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until && !done()) {
        format.idle(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST_P(HeldSkinFile, TheEditorLoadsItsSkinOnceTheFileIsFree)
{
    const Edition& r9 = k_editions[1];
    std::unique_ptr<Format> format = makeFormat(GetParam());
    HeldFile held(skinFile(r9), HeldFile::k_exclusive, 120000);
    ASSERT_TRUE(held.held());
    const OpenEditor pane = format->open(r9);
    QV_ViewMan* vm = format->viewMan(0);
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(vm->isErrorPaneShown());
    EXPECT_EQ(labelText(vm, "Message"), "The skin file is in use by another program");
    EXPECT_EQ(labelText(vm, "Message2"), "The editor shows the skin once the file is free.");
    EXPECT_EQ(pane.width, 600);
    EXPECT_EQ(pane.height, 400);

    // While the file stays held, the pane stays (and the host's idle calls
    // are never held up by the tries).
    const auto before = std::chrono::steady_clock::now();
    idleFor(*format, 700, [] { return false; });
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_TRUE(vm->isErrorPaneShown());
    EXPECT_TRUE(vm->isWaitingForHeldSkin());

    held.release();
    idleFor(*format, 5000, [&] { return !vm->isErrorPaneShown(); });
    EXPECT_FALSE(vm->isErrorPaneShown());
    EXPECT_FALSE(vm->isWaitingForHeldSkin());
    EXPECT_NE(vm->getRootPane()->findByName("GuiSwitch"), nullptr) << "the skin's controls";
    ASSERT_NE(format->window(0), nullptr);
    EXPECT_EQ(format->window(0)->getWidth(), r9.width);
    EXPECT_EQ(format->window(0)->getHeight(), r9.height);
    format->closeAll();
}

TEST_P(HeldSkinFile, AnEditorClosedWhileTheFileIsHeldLeavesNothingBehind)
{
    const Edition& r9 = k_editions[1];
    HeldFile held(skinFile(r9), HeldFile::k_exclusive, 120000);
    ASSERT_TRUE(held.held());
    {
        std::unique_ptr<Format> format = makeFormat(GetParam());
        format->open(r9);
        ASSERT_NE(format->viewMan(0), nullptr);
        EXPECT_TRUE(format->viewMan(0)->isWaitingForHeldSkin());
        idleFor(*format, 300, [] { return false; });
        format->closeAll();
    }
    // The next instance's editor, once the file is free, opens on the skin.
    held.release();
    std::unique_ptr<Format> format = makeFormat(GetParam());
    const OpenEditor editor = format->open(r9);
    EXPECT_FALSE(format->viewMan(0)->isErrorPaneShown());
    EXPECT_EQ(editor.width, r9.width);
    format->closeAll();
}

INSTANTIATE_TEST_SUITE_P(Formats, HeldSkinFile, ::testing::Values("vst2", "vst3"));
