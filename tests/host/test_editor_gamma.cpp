// Two editors of one edition open in one process (two instances in a host),
// through both formats: a gamma level chosen in one of them, in the title
// bar's Gamma menu or on the preferences page, changes the images of both at
// the next idle tick, and they draw as an editor opened later, and as one
// opened alone afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "editor_formats.h"
#include "editor_picture.h"
#include "loaded_picture.h"
#include "installed_skin.h"

namespace {

using namespace editortest;

class EditorGamma : public HeadlessEditors<::testing::TestWithParam<const char*>>
{};

} // namespace

TEST_P(EditorGamma, ALevelChosenInOneEditorReachesEveryEditorOfTheProcess)
{
    for (const Edition& e : k_editions) {
        SCOPED_TRACE(e.name);
        const std::string tag = std::string(GetParam()) + "_" + e.name + "_gamma";
        std::unique_ptr<Format> format = makeFormat(GetParam());
        format->open(e);
        format->open(e);
        const Picture neutral = loadedPicture(*format, tag + "_neutral", 0);
        ASSERT_TRUE(samePicture(neutral, loadedPicture(*format, tag + "_neutral_second", 1)));

        // "bright" in the first editor's Gamma menu.
        switchMenu(format->viewMan(0), "bright");
        ASSERT_EQ(format->viewMan(0)->getGraphicsGamma(), 1);
        const Picture bright = loadedPicture(*format, tag + "_bright", 0);
        EXPECT_FALSE(samePicture(neutral, bright)) << "the editor where it was chosen";
        EXPECT_TRUE(samePicture(bright, loadedPicture(*format, tag + "_bright_second", 1))) << "the other editor";
        format->open(e);
        EXPECT_TRUE(samePicture(bright, loadedPicture(*format, tag + "_bright_later", 2))) << "an editor opened later";

        // "dark" on the second editor's preferences page, which sets the
        // preference through the editor's store.
        format->viewMan(1)->setPreference("AllViews", "Graphics Gamma", "dark", 0, 1, true);
        const Picture dark = loadedPicture(*format, tag + "_dark", 1);
        EXPECT_FALSE(samePicture(bright, dark)) << "the editor where it was chosen";
        EXPECT_FALSE(samePicture(neutral, dark));
        EXPECT_TRUE(samePicture(dark, loadedPicture(*format, tag + "_dark_first", 0))) << "the first editor";
        EXPECT_TRUE(samePicture(dark, loadedPicture(*format, tag + "_dark_later", 2))) << "the editor opened later";
        format->closeAll();

        // An editor alone, its images decoded afresh at the stored level.
        format->open(e);
        EXPECT_TRUE(samePicture(dark, loadedPicture(*format, tag + "_dark_alone", 0))) << "an editor opened alone";
        format->closeAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorGamma, ::testing::Values("vst2", "vst3"));
