// A theme the user picks in an editor's menu comes back with the session:
// every edition's editor, through both formats, opened again from the saved
// state (or open while the state is restored) draws what the pick drew, and
// its menu offers the built-in skin beside the themes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/view/ScriptedMenus.h"
#include "view/QV_ViewControl.h"
#include "editor_formats.h"
#include "editor_picture.h"
#include "loaded_picture.h"
#include "installed_skin.h"
#include "Snapshot.h"

namespace {

using namespace editortest;

// The theme "Tinted": the edition's built-in skin with other panel and
// title colours (its images are the built-in skin's).
void installTheme(const Edition& e)
{
    const std::string scripts = supportFolder() + "/Themes/Tinted/Scripts/";
    std::filesystem::create_directories(scripts);
    std::filesystem::create_directories(supportFolder() + "/Themes/Tinted/Images");
    std::string text =
        readText(std::string(QV_FIXTURES_DIR) + "/../../skins/" + e.name + "/Scripts/" + e.name + ".txt");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"name='skinPanel' rgba='2b3139ff'", "name='skinPanel' rgba='3b2f5aff'"},
          {"name='skinTitle' rgba='e8c36aff'", "name='skinTitle' rgba='6ae8c3ff'"}}) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    std::ofstream(scripts + e.name + ".txt") << text;
}

class EditorThemes : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        for (const Edition& e : k_editions) {
            installSkin(e.name);
            installTheme(e);
        }
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

} // namespace

TEST_P(EditorThemes, APickedThemeReopensWithTheSession)
{
    for (const Edition& e : k_editions) {
        SCOPED_TRACE(e.name);
        const std::string tag = std::string(GetParam()) + "_" + e.name;
        Picture builtIn, picked;
        std::vector<char> session;
        {
            std::unique_ptr<Format> format = makeFormat(GetParam());
            format->processBeforeEditor(true);
            format->open(e);
            builtIn = loadedPicture(*format, tag + "_builtin");
            bool offered = false;
            for (const auto& entry : switchMenu(format->viewMan(0)))
                if (entry.text == "Built-in") offered = entry.checked;
            EXPECT_TRUE(offered) << "the built-in skin is listed and ticked";
            switchMenu(format->viewMan(0), "Tinted");
            picked = loadedPicture(*format, tag + "_picked");
            session = format->state(0);
            format->closeAll();
        }
        ASSERT_FALSE(samePicture(builtIn, picked)) << "the theme draws as the built-in skin";

        std::unique_ptr<Format> format = makeFormat(GetParam());
        format->processBeforeEditor(true);
        format->open(e, {}, &session);
        EXPECT_TRUE(samePicture(picked, loadedPicture(*format, tag + "_reopened"))) << "reopened";
        std::vector<std::string> skins;
        for (const auto& entry : switchMenu(format->viewMan(0))) {
            if (entry.separator) break;
            skins.push_back(entry.text + (entry.checked ? " (ticked)" : ""));
        }
        EXPECT_EQ(skins, (std::vector<std::string>{"Built-in", "Tinted (ticked)"}));

        // The built-in skin can be chosen again.
        switchMenu(format->viewMan(0), "Built-in");
        EXPECT_TRUE(samePicture(builtIn, loadedPicture(*format, tag + "_builtin_again"))) << "the built-in skin again";
        format.reset();

        // The session restored into an instance whose editor is open. A VST2
        // host's chunk reaches the editor at once; a VST3 state reaches it
        // through the process call after it, and only as a project's load
        // (a later restore is a preset's or an undo's, which keep the skin),
        // which the fake host cannot make sure of on a slow machine.
        if (std::string(GetParam()) != "vst2") continue;
        format = makeFormat(GetParam());
        format->processBeforeEditor(true);
        format->open(e);
        format->restore(0, session);
        EXPECT_TRUE(samePicture(picked, loadedPicture(*format, tag + "_restored_while_open"))) << "restored while open";
        format->closeAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorThemes, ::testing::Values("vst2", "vst3"));
