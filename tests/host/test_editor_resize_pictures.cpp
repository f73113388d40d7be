// An editor whose size is changed in its title bar's menu draws as one opened
// at the new size: every edition's editor, made smaller and larger, with its
// graphs (KT's filter curve and its frame, the equalisers' curves) drawn
// across their whole width, and the same after the window is closed and
// opened again.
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
#include <vector>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "render/QV_AGG_Context.h"
#include "support/view/ScriptedMenus.h"
#include "view/QV_ViewControl.h"
#include "editor_formats.h"
#include "editor_picture.h"
#include "loaded_picture.h"
#include "installed_skin.h"
#include "Snapshot.h"

namespace {

using namespace editortest;

void preferSize(const Edition& e, int percent)
{
    std::filesystem::create_directories(supportFolder());
    std::ofstream(preferenceFile(e)) << "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:" << percent
                                     << "%'\n";
}

class EditorResizePicture : public HeadlessEditors<::testing::Test>
{};

} // namespace

TEST_F(EditorResizePicture, AnEditorSetToAnotherSizeDrawsItsGraphsAsOneOpenedAtIt)
{
    // Each edition's graphs, their pages shown: KT's filter curve (over a
    // grid pane of its own) and voice equaliser, R9's and Vellumcrest's
    // equaliser curves.
    struct Graph
    {
        int edition; // index into k_editions
        const char* control;
    };
    const Graph graphs[] = {{2, "FilterGraph"}, {2, "EqCurve"}, {1, "EQCurve"}, {0, "EQCurve"}};
    struct Size
    {
        int from; // per cent, the size the editor opens at
        int to;   // the size then chosen in its menu
    };
    const Size sizes[] = {{120, 100}, {200, 100}, {100, 200}};
    for (const Graph& g : graphs)
        for (const Size& c : sizes) {
            const Edition& e = k_editions[g.edition];
            SCOPED_TRACE(testing::Message()
                         << e.name << " " << g.control << ", " << c.from << " % to " << c.to << " %");
            const std::string tag =
                std::string(e.name) + "_" + g.control + "_" + std::to_string(c.from) + "_" + std::to_string(c.to);
            const auto show = [&](Format& format) {
                ASSERT_TRUE(revealControl(format.viewMan(0), g.control, false)) << "no " << g.control;
            };
            Picture opened;
            {
                preferSize(e, c.to);
                std::unique_ptr<Format> format = makeFormat("vst2");
                format->open(e);
                show(*format);
                opened = loadedPicture(*format, tag + "_opened");
                format->closeAll();
            }
            ASSERT_EQ(opened.width, e.width * c.to / 100);

            preferSize(e, c.from);
            std::unique_ptr<Format> format = makeFormat("vst2");
            format->open(e);
            show(*format);
            loadedPicture(*format, tag + "_before");
            chooseSize(format->viewMan(0), std::to_string(c.to) + "%");
            EXPECT_TRUE(samePicture(opened, loadedPicture(*format, tag + "_resized"))) << "after the size change";
            format->reopen(0);
            show(*format);
            EXPECT_TRUE(samePicture(opened, loadedPicture(*format, tag + "_reopened"))) << "reopened";
            format->closeAll();
        }
}
