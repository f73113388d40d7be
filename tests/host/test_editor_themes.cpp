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

#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_Processor.h"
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

// The skin the i-th editor shows once the host's idle calls have brought a
// restored state and the skin it may have scheduled: "Tinted" or "Built-in".
std::string shownSkin(Format& format, size_t i)
{
    QV_AGG_ViewMan* vm = format.viewMan(i);
    if (!vm) return "no editor";
    format.idle(i);
    // The editor's tick, which loads a scheduled skin, runs at most every
    // 25 ms of the host's idle calls: it is run directly.
    for (int k = 0; k < 3; ++k) vm->idle();
    return std::string(vm->getCurrentSkinName()).find("/Themes/Tinted/") != std::string::npos ? "Tinted" : "Built-in";
}

// The clocks the formats tell "the second the instance was made" by (VST2
// milliseconds, VST3 whole seconds), stopped at a whole second: the test
// moves them, so no case depends on how fast the machine is.
struct StoppedClocks
{
    static inline int64_t ms = 1'000'000;
    static uint32_t vst2() { return static_cast<uint32_t>(ms); }
    static int64_t vst3() { return ms / 1000; }
    StoppedClocks()
    {
        QV_VST_base::setClockSource(&vst2);
        QV_VST3_Processor::setClock(&vst3);
    }
    ~StoppedClocks()
    {
        QV_VST_base::setClockSource(nullptr);
        QV_VST3_Processor::setClock(nullptr);
    }
};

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


// Only the project's load shows the skin its state names in an open editor,
// the same through both formats, the instance switched on or off: the
// instance's first restore, before it renders audio or within the second it
// was made. A later restore (a host's preset, an undo) keeps the editor's
// skin, whether the instance plays, was switched off, or never processed
// since its load.
TEST_P(EditorThemes, OnlyTheProjectsLoadShowsTheSkinItsStateNames)
{
    const Edition& e = k_editions[0];
    StoppedClocks clocks;
    std::vector<char> plain, tinted; // states that name the built-in skin and the theme
    {
        std::unique_ptr<Format> format = makeFormat(GetParam());
        format->processBeforeEditor(true);
        format->open(e);
        plain = format->state(0);
        switchMenu(format->viewMan(0), "Tinted");
        ASSERT_EQ(shownSkin(*format, 0), "Tinted");
        tinted = format->state(0);
    }

    struct Case
    {
        const char* what;
        // The new instance's project, or none; slowLoad: the host's load
        // crosses the instance's first second before it restores that.
        const std::vector<char>* project;
        bool slowLoad;
        // Then, in order: p plays a block, o switches off, l lets 1.5 s
        // pass, r restores the state that names the theme.
        const char* steps;
        const char* shows; // the skin the editor shows at the end
    };
    const Case cases[] = {
        {"the project's load", &tinted, false, "", "Tinted"},
        {"the project's load, the host taking more than a second to restore", &tinted, true, "p", "Tinted"},
        {"a state right after a block of a new instance", nullptr, false, "pr", "Tinted"},
        {"a state a second after a block of a new instance", nullptr, false, "plrp", "Built-in"},
        {"a host's preset after the project's load, playing", &plain, false, "plrp", "Built-in"},
        {"a host's preset after the project's load, in the instance's first second", &plain, false, "prp", "Built-in"},
        {"a host's preset after the project's load, never processed since", &plain, false, "lr", "Built-in"},
        {"a host's preset after the project's load, switched off", &plain, false, "polr", "Built-in"},
        {"another project's load, into a new instance", &tinted, false, "", "Tinted"},
    };
    // One host: the instances of the cases before stay open beside each new one.
    std::unique_ptr<Format> format = makeFormat(GetParam());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        format->duringLoad(c.slowLoad ? std::function<void()>([] { StoppedClocks::ms += 1500; }) : nullptr);
        format->open(e, {}, c.project);
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'p': format->play(i); break;
            case 'o': format->switchOff(i); break;
            case 'l': StoppedClocks::ms += 1500; break;
            case 'r': format->restore(i, tinted); break;
            default: FAIL() << "no step " << *step;
            }
        }
        EXPECT_EQ(shownSkin(*format, i), c.shows);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorThemes, ::testing::Values("vst2", "vst3"));
