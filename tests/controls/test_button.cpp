// The on/off button: toggling, masters and slaves, push buttons, panes,
// mirror port, commands and links, setup text, and what happens when the
// controls it points at leave the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Button.h"
#include "controls/QV_View_Pane.h"
#include "platform/window/QV_ShellOpen.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// recordLaunch keeps no state of its own, so the launches it sees are collected here. SetUp clears
// the list for each test.
std::vector<std::vector<std::string>> g_launches;

// Answers true, as a launch that succeeded.
bool recordLaunch(const std::vector<std::string>& argv)
{
    g_launches.push_back(argv);
    return true;
}

class ButtonTest : public WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        // The third field is what feedbackTag() reports for this parameter, as checked in
        // PressesToggleBetweenOffAndOn.
        rows.push_back({"WMod", "Toggle", "Bypass", k_int, 0, 1, 0});
        rows.push_back({"WMod", "Mirror", "Bypass Copy", k_int, 0, 1, 0});
        return rows;
    }

protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        g_launches.clear();
        // Link buttons launch through recordLaunch instead of opening anything. TearDown puts the
        // null launcher back.
        QV_ShellOpen::setLauncher(&recordLaunch);
    }
    void TearDown() override
    {
        QV_ShellOpen::setLauncher(nullptr);
        WidgetFixture::TearDown();
    }
    // A button of 26 x 12 at (x, 100) outside edit mode, bound when a
    // parameter is given.
    QV_View_Button* makeButton(const char* parameter, float x = 100, float start = 0)
    {
        auto* button = dynamic_cast<QV_View_Button*>(addControl("Button On-Off", {x, 100, 26, 12}));
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        button->setEditMode(false);
        if (parameter) {
            // The start value is set without being recorded, and clearRecords() below drops the
            // binding's own records, so tests see only what their clicks cause.
            fake->setFloatSilently(param(parameter), start);
            EXPECT_TRUE(bind(button, "Button Value", parameter));
        }
        clearRecords();
        return button;
    }
    // Clicks 5 pixels inside the left edge at y 105, inside the 12-pixel-high button that starts
    // at y 100.
    void clickButton(const QV_View_Button* button) { click(static_cast<int32_t>(button->bounds.x) + 5, 105); }
    QV_View_Pane* makePane(const char* paneName, QV_Rect bounds = {300, 200, 100, 100})
    {
        auto* pane = dynamic_cast<QV_View_Pane*>(addControl("Pane", bounds));
        EXPECT_NE(pane, nullptr);
        pane->setName(paneName);
        return pane;
    }
};

TEST_F(ButtonTest, IsTheRegisteredButtonType)
{
    QV_View_Button* button = makeButton(nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getControlTypeInfo(), &QV_View_Button::typeInfo);
    EXPECT_EQ(std::string(button->getName()), "Button " + std::to_string(button->getInstanceNumber()));
    // Plain is a float parameter, and the value port refuses it.
    EXPECT_FALSE(bind(button, "Button Value", "Plain")) << "a float is refused";
}

TEST_F(ButtonTest, PressesToggleBetweenOffAndOn)
{
    QV_View_Button* unbound = makeButton(nullptr, 40);
    clickButton(unbound);
    EXPECT_TRUE(unbound->isLit());
    clickButton(unbound);
    EXPECT_FALSE(unbound->isLit());
    EXPECT_TRUE(fake->setCalls.empty()) << "an unbound button changes its look only";

    QV_View_Button* button = makeButton("Toggle", 100);
    clickButton(button);
    clickButton(button);
    // Two clicks write 1 then 0, so the feedback text shows the last value, "0".
    EXPECT_EQ(hostValues(param("Toggle")), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Change Parameter", "Change Parameter"}));
    EXPECT_EQ(feedbackTag(), "Bypass");
    EXPECT_EQ(feedbackText(), "0");
}

TEST_F(ButtonTest, MirrorPortIsSetBeforeTheValuePort)
{
    QV_View_Button* button = makeButton("Toggle");
    ASSERT_TRUE(bind(button, "Mirror Value", "Mirror"));
    clearRecords();
    clickButton(button);
    ASSERT_EQ(fake->setCalls.size(), 2u);
    // Both ports are written by one click, the mirror first.
    EXPECT_EQ(fake->setCalls[0].index, param("Mirror"));
    EXPECT_EQ(fake->setCalls[1].index, param("Toggle"));
    float ignored = 0.0f;
    // Port 1 is the mirror port. A value arriving there leaves the lit state alone.
    button->setParameterValue(1, &ignored);
    EXPECT_TRUE(button->isLit()) << "values of the mirror port are ignored";
}

TEST_F(ButtonTest, SlavesOfAMasterSelectTheirOwnValue)
{
    QV_View_Button* masterButton = makeButton("Menu", 400);
    masterButton->isMaster = 1;
    masterButton->setName("Group");
    std::vector<QV_View_Button*> slaves;
    for (int32_t n = 1; n <= 3; ++n) {
        QV_View_Button* slave = makeButton(nullptr, 100.0f + 40.0f * n);
        // Each slave finds its master by name, and onValue n is the value it writes through that
        // master.
        slave->setProperty("master", 1, "Group");
        slave->onValue = static_cast<float>(n);
        ASSERT_EQ(slave->master, masterButton);
        slaves.push_back(slave);
    }
    // The second slave has onValue 2, so the master's Menu parameter gets 2 and only that slave
    // lights.
    clickButton(slaves[1]);
    EXPECT_EQ(hostValues(param("Menu")), std::vector<float>{2.0f});
    EXPECT_FALSE(slaves[0]->isLit());
    EXPECT_TRUE(slaves[1]->isLit());
    EXPECT_FALSE(slaves[2]->isLit());
    EXPECT_EQ(feedbackText(), "none") << "the master publishes the step's name";

    // Cloning a master makes a slave of it.
    masterButton->setEditMode(true);
    auto* copy = dynamic_cast<QV_View_Button*>(masterButton->clone(false, nullptr, 0, 30));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->master, masterButton);
    EXPECT_EQ(copy->isMaster, 0);
}

TEST_F(ButtonTest, PushHoldsForThreeTicksAtLeast)
{
    QV_View_Button* button = makeButton("Toggle");
    button->pushOnly = 1;
    // Timer ticks are counted from the press (the view manager's idle tick
    // calls timer()).
    EXPECT_TRUE(button->mouseDown({105, 105}, 0)) << "a push is tracked";
    button->mouseUp({105, 105}, 0);
    EXPECT_EQ(hostValues(param("Toggle")), std::vector<float>{1.0f});
    button->timer();
    button->timer();
    EXPECT_EQ(hostValues(param("Toggle")), std::vector<float>{1.0f}) << "two ticks: still on";
    button->timer();
    EXPECT_EQ(hostValues(param("Toggle")), (std::vector<float>{1.0f, 0.0f})) << "the third tick releases";

    clearRecords();
    press(105, 105);
    // Forty idle ticks while held: the hold keeps the value on until the release.
    pumpIdle(40);
    EXPECT_EQ(hostValues(param("Toggle")), std::vector<float>{1.0f});
    release(105, 105);
    EXPECT_EQ(hostValues(param("Toggle")), (std::vector<float>{1.0f, 0.0f})) << "a long hold ends at the release";
}

TEST_F(ButtonTest, PaneClosedElsewhereDarkensTheButtonOnly)
{
    QV_View_Pane* pane = makePane("Prefs");
    // The pane starts hidden, so the click is what shows it.
    pane->setVisible(false, k_allLayers, false);
    QV_View_Button* button = makeButton("Toggle");
    button->setProperty("clientpane", 1, "Prefs");
    ASSERT_EQ(button->clientPane, pane);
    clickButton(button);
    EXPECT_TRUE(pane->isVisible(false));
    EXPECT_TRUE(button->isLit());
    clearRecords();
    // Hiding the pane by other means is noticed on the next idle tick, which darkens the button
    // without writing the parameter.
    pane->setVisible(false, k_allLayers, false);
    pumpIdle(1);
    EXPECT_FALSE(button->isLit());
    EXPECT_TRUE(fake->setCalls.empty()) << "the parameter is left alone";
}

TEST_F(ButtonTest, ControlsThatLeaveTheTreeAreDroppedAndComeBackWithUndo)
{
    QV_View_Pane* pane = makePane("Prefs");
    QV_View_Pane* holder = makePane("Holder", {10, 300, 120, 60});
    auto* masterButton = dynamic_cast<QV_View_Button*>(addControl("Button On-Off", {20, 310, 26, 12}, holder));
    ASSERT_NE(masterButton, nullptr);
    masterButton->setName("Group");
    masterButton->isMaster = 1;
    QV_View_Button* button = makeButton("Toggle");
    button->setProperty("clientpane", 1, "Prefs");
    button->setProperty("master", 1, "Group");

    // The pane itself, and a master inside a deleted pane, both go.
    for (QV_ViewControl* going : {static_cast<QV_ViewControl*>(pane), static_cast<QV_ViewControl*>(holder)}) {
        going->deleteControl();
        // validateUndo runs after each deletion, so each one becomes its own undo step.
        viewMan->validateUndo();
    }
    EXPECT_EQ(button->clientPane, nullptr);
    EXPECT_EQ(button->master, nullptr);
    const std::string lines = propertyLines(button);
    EXPECT_EQ(lines.find("clientpane"), std::string::npos) << lines;
    pumpIdle(2); // the pane check finds no pane
    EXPECT_FALSE(button->isLit());

    // Undo runs in reverse order: the holder with its master comes back first, then the pane.
    viewMan->undo();
    EXPECT_EQ(button->master, masterButton) << "undo brings the master back";
    viewMan->undo();
    EXPECT_EQ(button->clientPane, pane) << "and the pane";
}

TEST_F(ButtonTest, OutOfRangeValuesHaveNoText)
{
    QV_View_Button* button = makeButton("Toggle");
    for (float v : {1000.0f, -5.0f, NAN}) {
        EXPECT_EQ(button->getValueText(v), nullptr) << v;
        // Each value, NAN included, is also fed to the button to check that setting it goes
        // through.
        button->setParameterValue(0, &v);
    }
    EXPECT_STREQ(button->getValueText(1.0f), "1");
}

TEST_F(ButtonTest, PushOnlyIsReadOnlyFromExactlyYes)
{
    QV_View_Button* button = makeButton(nullptr);
    const struct
    {
        const char* text;
        uint8_t on;
    } cases[] = {{"Yes", 1}, {"yes", 0}, {"YES", 0}, {"", 0}};
    for (const auto& c : cases) {
        button->setProperty("PushOnly", 1, c.text);
        EXPECT_EQ(button->pushOnly, c.on) << c.text;
    }
    button->setProperty("ActionID", 1, "6E657072");
    button->pushOnly = 1;
    const std::string lines = propertyLines(button);
    // Property lines carry the name, id and value in quoted form. Both properties are written back
    // as they were set.
    EXPECT_NE(lines.find("name='ActionID' id='1' value='6E657072'"), std::string::npos) << lines;
    EXPECT_NE(lines.find("name='PushOnly' id='1' value='Yes'"), std::string::npos) << lines;
}

TEST_F(ButtonTest, ActionCodesRunViewManagerCommands)
{
    QV_View_Button* button = makeButton(nullptr);
    button->setProperty("ActionID", 1, "6E657072"); // 'nepr'
    clickButton(button);
    EXPECT_EQ(fake->presetCalls, std::vector<std::string>{"next"});
}

TEST_F(ButtonTest, OnlyWebAddressesAreOpened)
{
    QV_View_Button* button = makeButton(nullptr);
    const struct
    {
        const char* link;
        bool opened;
    } cases[] = {{"https://example.org", true},
                 {"javascript:x", false},
                 {"file:///etc/passwd", false},
                 {"-x", false},
                 {"httpfoo", false},
                 {"", false}};
    // Of these links only the https address is launched.
    for (const auto& c : cases) {
        g_launches.clear();
        button->setAction(qvFourCC("_lnk"), c.link);
        clickButton(button);
        if (c.opened) {
            ASSERT_EQ(g_launches.size(), 1u) << c.link;
            // The address is passed as the last argument, unchanged.
            EXPECT_EQ(g_launches[0].back(), c.link) << "the address is one argument";
        } else {
            EXPECT_TRUE(g_launches.empty()) << c.link;
        }
    }

    // The links popup: a button named like a link opens its name; the
    // maker's addresses are empty and open nothing.
    button->setAction(qvFourCC("_web"), "links");
    const struct
    {
        const char* buttonName;
        const char* item;
        size_t launches;
    } items[] = {{"https://example.org/a", "visit website", 1},
                 {"httpfoo", "visit website", 0},
                 {"Links", "visit website", 0},
                 {"Links", "support forum", 0},
                 {"Links", "tessik on Youtube", 0}};
    for (const auto& c : items) {
        g_launches.clear();
        button->setName(c.buttonName);
        // menus.wanted selects which popup item the fake menu answers with.
        menus.wanted = c.item;
        clickButton(button);
        EXPECT_EQ(g_launches.size(), c.launches) << c.buttonName << " " << c.item;
    }
    EXPECT_EQ(std::string(k_makerForumAddress), "");
}

TEST_F(ButtonTest, EditMenuSetsPushOnlyPaneCommandAndFormatter)
{
    QV_View_Pane* pane = makePane("Prefs");
    QV_View_Button* button = makeButton("Toggle");
    button->setEditMode(true);
    const struct
    {
        const char* item;
    } steps[] = {{"Push Only"}, {"Prefs"}, {"undo"}, {"onoff"}};
    // Each step opens the edit menu and picks one item: push-only, the client pane, a command,
    // then a formatter.
    for (const auto& s : steps) {
        menus.wanted = s.item;
        button->createMenu({105, 105}, true);
    }
    EXPECT_EQ(button->pushOnly, 1);
    EXPECT_EQ(button->clientPane, pane);
    EXPECT_EQ(button->actionCode, qvFourCC("undo"));
    EXPECT_STREQ(button->getPort(0)->formatter->getName(), "onoff");
    // The menu's first entry carries the button's name.
    EXPECT_EQ(menus.entries().front().text, button->getName());
}

} // namespace
