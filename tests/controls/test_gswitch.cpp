// The GUI switch: its appearance menu (skins, sizes, antialiasing, gamma)
// and what each entry changes in the editor and the plug-in's parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_GSwitch.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

class GSwitchTest : public WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        gswitch = dynamic_cast<QV_View_GSwitch*>(addControl("GSwitch", {300, 300, 16, 16}));
        ASSERT_NE(gswitch, nullptr);
        gswitch->setEditMode(false);
    }
    // Opens the menu and answers it with the entry of that text (none: empty).
    std::vector<QV_PopupMenu::Entry> open(const std::string& choice = {})
    {
        menus.wanted = choice;
        menus.answer = 0;
        click(305, 305);
        return menus.entries();
    }
    // The text of the top-level entry starting with prefix.
    std::string entryStartingWith(const std::string& prefix)
    {
        for (const auto& e : open())
            if (e.text.rfind(prefix, 0) == 0) return e.text;
        return {};
    }
    std::string antialiasing() { return viewMan->getPreferenceOrDefault("AllViews", "Text Antialiasing", "YES"); }

    QV_View_GSwitch* gswitch = nullptr;
};

TEST_F(GSwitchTest, WithoutSkinsTheMenuStartsWithTheSizes)
{
    ASSERT_EQ(viewMan->getSkin(0), nullptr);
    const auto entries = open();
    ASSERT_EQ(entries.size(), 14u + 3u); // sizes, separator, antialiasing, gamma
    EXPECT_EQ(entries[0].text, "70% - 483 x 324");
    EXPECT_EQ(entries[3].text, "100% - 690 x 464");
    EXPECT_TRUE(entries[3].checked);
    EXPECT_EQ(entries[13].text, "200% - 1380 x 928");
    EXPECT_FALSE(entries[13].checked);
    EXPECT_EQ(menus.find("make default"), nullptr);
    std::vector<std::string> gamma;
    for (const auto& e : menus.submenu("Gamma")) gamma.push_back(e.text);
    EXPECT_EQ(gamma, (std::vector<std::string>{"brighter", "bright", "neutral", "dark", "darker"}));
}

TEST_F(GSwitchTest, ChoosingASizeSetsTheScaleStepAndTheEditor)
{
    const std::string entry = entryStartingWith("140%");
    ASSERT_FALSE(entry.empty());
    fake->clearRecords();
    open(entry);
    const auto calls = fake->setCallsOf(fake->indexOf("PCore", "GScale"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0].asFloat(), 4.0f);
    EXPECT_FLOAT_EQ(viewMan->getScale(), 1.4f);
}

TEST_F(GSwitchTest, AntialiasingTogglesBackAndForth)
{
    EXPECT_EQ(antialiasing(), "YES");
    open("Text Antialiasing");
    EXPECT_EQ(antialiasing(), "NO");
    open();
    ASSERT_NE(menus.find("Text Antialiasing"), nullptr);
    EXPECT_FALSE(menus.find("Text Antialiasing")->checked);
    open("Text Antialiasing");
    EXPECT_EQ(antialiasing(), "YES");
}

TEST_F(GSwitchTest, SkinsAreListedTickedAndChosenIntoTheFileParameter)
{
    const std::string current = viewMan->getFileNamePart(viewMan->getCurrentSkinName());
    viewMan->addSkin(current.c_str(), "Shown", 0, 0);
    viewMan->addSkin("Other.txt", "Other", 0, 0);
    const auto entries = open();
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[0].text, "Shown");
    EXPECT_TRUE(entries[0].checked);
    EXPECT_EQ(entries[1].text, "Other");
    EXPECT_FALSE(entries[1].checked);
    EXPECT_TRUE(entries[2].separator);
    EXPECT_EQ(entries[3].text, "make default");
    EXPECT_TRUE(entries[4].separator);
    fake->clearRecords();
    open("Other");
    const auto calls = fake->setCallsOf(fake->indexOf("PCore", "GFile"));
    ASSERT_EQ(calls.size(), 1u);
    // The whole block of the text parameter: the name, then zeros (not
    // whatever lies past the 32-byte name in memory).
    std::vector<uint8_t> expected(size_t(fake->getParameterInfo(fake->indexOf("PCore", "GFile"), false)->maxValue), 0);
    std::copy_n("Other", 5, expected.begin());
    EXPECT_EQ(calls[0].bytes, expected);
}

} // namespace
