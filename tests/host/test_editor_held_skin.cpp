// The skin file held by another process while the editor opens, through both
// formats, in a host that keeps the editor when it closes the window (Ardour
// makes one per instance): the editor shows the in-use pane, and loads its
// skin by itself once the file is free, at the skin's size, and then works
// and draws exactly as an editor opened without the hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "files/QV_GuiPreferences.h"
#include "host/common/QV_Base_View_Interface.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Graphic.h"
#include "support/HeldFile.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ILabel.h"
#include "editor_formats.h"
#include "editor_picture.h"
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
    // never wait for the file: the watcher thread tries it).
    const QV_OsFiles::ThreadFileCounts before = QV_OsFiles::fileCountsOfThisThread();
    idleFor(*format, 700, [] { return false; });
    EXPECT_EQ(QV_OsFiles::fileCountsOfThisThread().lockWaits - before.lockWaits, 0);
    EXPECT_TRUE(vm->isErrorPaneShown());
    EXPECT_TRUE(vm->isWaitingForHeldSkin());

    held.release();
    idleFor(*format, 60000, [&] { return !vm->isErrorPaneShown(); });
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

// A preference the skin gives a default (a DEFAULT line) and the user's
// preference file a value: the file's value stands, whether the skin loaded
// at opening or after a hold.
TEST_P(HeldSkinFile, TheStoredPreferencesStandOverTheSkinsDefaultsAfterAHold)
{
    const Edition& r9 = k_editions[1];
    std::ofstream(skinFile(r9), std::ios::app)
        << "DEFAULT type='AllViews' property='Graphics Gamma' id='0' value='bright'\n";
    std::filesystem::create_directories(supportFolder());
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "after a hold" : "at opening");
        std::ofstream(preferenceFile(r9))
            << "V_PROPERTY name='Preference' id='0' value='AllViews:Graphics Gamma:dark'\n";
        std::unique_ptr<Format> format = makeFormat(GetParam());
        auto held = hold ? std::make_unique<HeldFile>(skinFile(r9), HeldFile::k_exclusive, 120000) : nullptr;
        format->open(r9);
        QV_ViewMan* vm = format->viewMan(0);
        ASSERT_NE(vm, nullptr);
        if (held) {
            ASSERT_TRUE(vm->isWaitingForHeldSkin());
            held->release();
            idleFor(*format, 60000, [&] { return !vm->isWaitingForHeldSkin(); });
            ASSERT_FALSE(vm->isErrorPaneShown());
        }
        const char* gamma = vm->getPreference(k_prefSectionAllViews, k_prefGraphicsGamma, 0);
        EXPECT_STREQ(gamma ? gamma : "", "dark");
        format->closeAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HeldSkinFile, ::testing::Values("vst2", "vst3"));

namespace {

// The whole editor after a full draw, once the images its skin uses have
// loaded and the countdowns that start with the skin (hints shown for a
// while) have run out.
Picture picture(Format& format)
{
    QV_AGG_ViewMan* vm = format.viewMan(0);
    if (!vm) return {};
    idleFor(format, 60000, [&] { return vm->imageLoaderDone || !vm->imageLoader; });
    for (int i = 0; i < 150; ++i) vm->idle();
    return drawnPicture(vm);
}

// The skin's images whose graphic has decoded its file: those drawn, and
// those the image loader decoded in the background.
std::vector<std::string> loadedImages(QV_ViewMan* vm)
{
    namespace fs = std::filesystem;
    std::vector<std::string> loaded;
    const fs::path images = fs::path(QV_FIXTURES_DIR) / ".." / ".." / "skins" / k_editions[1].name / "Images";
    for (const auto& image : fs::directory_iterator(images)) {
        const std::string name = image.path().stem().string();
        if (auto* graphic = dynamic_cast<QV_PngGraphic*>(vm->findGraphic(name.c_str())); graphic && graphic->isLoaded())
            loaded.push_back(name);
    }
    std::sort(loaded.begin(), loaded.end());
    return loaded;
}

// The host names the instance's program, as when it loads one.
void nameProgram(QV_ViewMan* vm)
{
    auto* vi = dynamic_cast<QV_Base_View_Interface*>(vm->getEditorInterface());
    ASSERT_NE(vi, nullptr);
    vi->externSetPresetName("Bright");
}

// A format, and the editor's size in per cent.
class HeldSkinPicture : public ::testing::TestWithParam<std::tuple<const char*, int>>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        installSkin(k_editions[1].name);
        // The editors open at the preferred size.
        std::filesystem::create_directories(supportFolder());
        std::ofstream(preferenceFile(k_editions[1]))
            << "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:" << std::get<1>(GetParam())
            << "%'\n";
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

} // namespace

// The pane the editor showed while it waited leaves nothing in the skin it
// loads: no colour, no missing set-up step. Closing and reopening the editor
// draws it the same again. The host names the program while the editor is
// there (the pane, when the skin file is held): the editor shows the name.
TEST_P(HeldSkinPicture, AnEditorThatLoadedItsSkinAfterAHoldDrawsAsOneOpenedWithout)
{
    const Edition& r9 = k_editions[1];
    Picture plain;
    std::vector<std::string> plainImages;
    {
        std::unique_ptr<Format> format = makeFormat(std::get<0>(GetParam()));
        format->open(r9);
        nameProgram(format->viewMan(0));
        plain = picture(*format);
        plainImages = loadedImages(format->viewMan(0));
        format->closeAll();
    }
    ASSERT_EQ(plain.width, r9.width * std::get<1>(GetParam()) / 100);

    std::unique_ptr<Format> format = makeFormat(std::get<0>(GetParam()));
    HeldFile held(skinFile(r9), HeldFile::k_exclusive, 120000);
    ASSERT_TRUE(held.held());
    format->open(r9);
    QV_ViewMan* vm = format->viewMan(0);
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(vm->isWaitingForHeldSkin());
    nameProgram(vm);
    idleFor(*format, 300, [] { return false; });
    held.release();
    idleFor(*format, 60000, [&] { return !vm->isWaitingForHeldSkin(); });
    ASSERT_FALSE(vm->isErrorPaneShown());
    EXPECT_TRUE(samePicture(plain, picture(*format))) << "after the hold";
    EXPECT_EQ(loadedImages(vm), plainImages) << "the images loaded in the background";

    format->reopen(0);
    nameProgram(format->viewMan(0));
    EXPECT_TRUE(samePicture(plain, picture(*format))) << "reopened";
    format->closeAll();
}

INSTANTIATE_TEST_SUITE_P(FormatsAndScales, HeldSkinPicture,
                         ::testing::Combine(::testing::Values("vst2", "vst3"), ::testing::Values(100, 200)));
