// The size an instance's editor is set to in its title bar's menu, kept with
// the host's session through both formats: a fresh instance given the saved
// state opens its editor at that size, 100 % included, while an instance
// whose size nobody chose opens at the preferred size ("DefaultUISize").
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/view/ScriptedMenus.h"
#include "view/QV_ViewControl.h"
#include "editor_formats.h"
#include "installed_skin.h"

namespace {

using namespace editortest;

class EditorSizeState : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        installSkin(k_editions[1].name);
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

} // namespace

TEST_P(EditorSizeState, TheChosenSizeReopensAfterASessionReload)
{
    const Edition& r9 = k_editions[1];
    struct Case
    {
        const char* chosen; // the menu's entry, or none
        float scale;        // of the editor after the reload
    };
    // A state saved before 100 % was told apart from no choice holds what
    // an instance whose size nobody chose holds: it opens at the preferred
    // size, as it always did.
    const Case cases[] = {{"100%", 1.0f}, {"140%", 1.4f}, {"70%", 0.7f}, {"200%", 2.0f}, {nullptr, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen ? c.chosen : "no size chosen");
        std::filesystem::create_directories(supportFolder());
        std::ofstream(preferenceFile(r9))
            << "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:150%'\n";

        std::vector<char> session;
        {
            std::unique_ptr<Format> format = makeFormat(GetParam());
            format->processBeforeEditor(true);
            const OpenEditor first = format->open(r9);
            EXPECT_NEAR(first.scale, 1.5f, 1e-6);
            if (c.chosen) chooseSize(format->viewMan(0), c.chosen);
            EXPECT_NEAR(format->viewMan(0)->getScale(), c.chosen ? c.scale : 1.5f, 1e-6);
            session = format->state(0);
            format->closeAll();
        }
        ASSERT_FALSE(session.empty());

        std::unique_ptr<Format> format = makeFormat(GetParam());
        format->processBeforeEditor(true);
        const OpenEditor reopened = format->open(r9, {}, &session);
        EXPECT_NEAR(reopened.scale, c.scale, 1e-6);
        EXPECT_EQ(reopened.width, std::lround(r9.width * static_cast<double>(c.scale)));
        EXPECT_EQ(reopened.height, std::lround(r9.height * static_cast<double>(c.scale)));
        format->closeAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorSizeState, ::testing::Values("vst2", "vst3"));
