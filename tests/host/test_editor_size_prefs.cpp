// The preferred interface size ("AllViews" "DefaultUISize") of two editions
// whose editors are open in one process, through both formats' hosts: each
// edition's editor opens at the size its own preference file names, whichever
// edition's editor opened first, and each file keeps its own size afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "editor_formats.h"
#include "installed_skin.h"

namespace {

using namespace editortest;

class EditorSizePreference : public HeadlessEditors<::testing::TestWithParam<const char*>>
{
protected:
    std::unique_ptr<Format> makeFormat() { return editortest::makeFormat(GetParam()); }
};

} // namespace

TEST_P(EditorSizePreference, EachEditionOpensAtItsOwnStoredSizeWhicheverEditorOpensFirst)
{
    struct Case
    {
        int first;  // index into k_editions: the editor opened first
        int second; // the editor opened while the first is still open
        int sized;  // the edition whose preference file names a size
        const char* size;
        float scale;
    };
    const Case cases[] = {
        {0, 1, 1, "200%", 2.0f}, // another edition's editor first
        {1, 0, 1, "200%", 2.0f}, // the sized edition's editor first
        {2, 1, 1, "160%", 1.6f}, {1, 0, 0, "160%", 1.6f}, {0, 2, 2, "200%", 2.0f}, {2, 0, 2, "160%", 1.6f},
    };
    for (const Case& c : cases) {
        const Edition& sized = k_editions[c.sized];
        SCOPED_TRACE(testing::Message() << k_editions[c.first].name << " then " << k_editions[c.second].name << ", "
                                        << sized.name << " at " << c.size);
        for (const Edition& e : k_editions) std::filesystem::remove(preferenceFile(e));
        {
            std::ofstream out(preferenceFile(sized));
            out << "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:" << c.size << "'\n";
        }
        std::unique_ptr<Format> format = makeFormat();
        for (int index : {c.first, c.second}) {
            const Edition& e = k_editions[index];
            const OpenEditor editor = format->open(e);
            const float scale = index == c.sized ? c.scale : 1.0f;
            EXPECT_NEAR(editor.scale, scale, 1e-6) << e.name;
            EXPECT_EQ(editor.width, std::lround(e.width * static_cast<double>(scale))) << e.name;
            EXPECT_EQ(editor.height, std::lround(e.height * static_cast<double>(scale))) << e.name;
        }
        format->closeAll();

        // Each edition's file keeps its own size: the sized one is not
        // written back with the default, and the other, where nobody set a
        // size, stores none.
        for (int index : {c.first, c.second}) {
            const Edition& e = k_editions[index];
            const std::string text = readText(preferenceFile(e));
            if (index == c.sized)
                EXPECT_NE(text.find(std::string("AllViews:DefaultUISize:") + c.size), std::string::npos)
                    << e.name << "'s file:\n"
                    << text;
            else
                EXPECT_EQ(text.find("DefaultUISize"), std::string::npos) << e.name << "'s file:\n" << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorSizePreference, ::testing::Values("vst2", "vst3"));
