// Context menus of controls: the skin editor's menu and its commands, and
// the parameter entries (learn, unlearn, lock) widgets pull in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestKnob.h"
#include "ViewManFixture.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

class ControlMenus : public ViewManFixture
{
protected:
    TestKnob* knob()
    {
        auto* c = new TestKnob(viewMan, {10, 10, 28, 28});
        adopt(c);
        return c;
    }
    params_Info* parameter(const char* shortName)
    {
        return fake->getParameterInfo(fake->indexOf("TMod", shortName), false);
    }
    // The items built so far (item 0 is the menu itself).
    std::vector<QV_MenuItem> items() const
    {
        return std::vector<QV_MenuItem>(viewMan->menuItems + 1, viewMan->menuItems + 1 + viewMan->menuItemCount);
    }
    const QV_MenuItem* find(const char* text) const
    {
        for (int32_t i = 1; i <= viewMan->menuItemCount; ++i)
            if (viewMan->menuItems[i].text && std::string(viewMan->menuItems[i].text) == text)
                return &viewMan->menuItems[i];
        return nullptr;
    }
    void editMenuOf(QV_ViewControl* c)
    {
        viewMan->editMode = true;
        viewMan->beginMenu(c, {12, 12}, 0x7fffffff);
        c->createMenu({12, 12}, false);
    }
    void learnMenuOf(QV_ViewControl* c)
    {
        viewMan->beginMenu(c, {12, 12}, 0);
        c->addMidiLearnMenu(0);
    }
};

} // namespace

TEST_F(ControlMenus, ParametersMenuPagesModulesOnlyWhenLarge)
{
    TestKnob* c = knob(); // 3 ports
    QV_ModuleEntry* const ownModules = fake->modules;
    const int32_t ownCount = fake->moduleCount;
    for (int32_t count : {30, 40}) {
        std::vector<QV_ModuleEntry> modules(static_cast<size_t>(count));
        for (int32_t m = 0; m < count; ++m) {
            modules[static_cast<size_t>(m)] = ownModules[m < ownCount ? m : ownCount - 1];
            modules[static_cast<size_t>(m)].moduleIndex = m;
        }
        fake->modules = modules.data();
        fake->moduleCount = count;
        editMenuOf(c);
        const bool paged = count * 3 > 100;
        EXPECT_EQ(find("Select Module") != nullptr, paged) << count;
        int32_t moduleLines = 0;
        for (const QV_MenuItem& item : items())
            if (item.text && std::string(item.text).rfind("Module: ", 0) == 0) ++moduleLines;
        EXPECT_EQ(moduleLines, paged ? 1 : 0) << count;
        fake->modules = ownModules;
        fake->moduleCount = ownCount;
    }
}

TEST_F(ControlMenus, LayerMaskEntries)
{
    TestKnob* c = knob();
    editMenuOf(c);
    ASSERT_NE(find("Layer 32"), nullptr);
    ASSERT_NE(find("all layers"), nullptr);
    struct Case
    {
        int32_t before;
        int32_t bit;
        int32_t after;
    };
    const Case cases[] = {{0x1, 31, 0x7fffffff}, {0x3, 32, 0x7fffffff}, {0x4, 2, 0x4}, {0x5, 2, 0x1}, {0x1, 3, 0x9}};
    for (const Case& k : cases) {
        c->setLayerMask(k.before);
        QV_MenuItem item{"layer", 0, 15 | (k.bit << 16), nullptr, nullptr};
        EXPECT_TRUE(c->performMenu({12, 12}, 0x7fffffff, 1, &item));
        EXPECT_EQ(c->getLayerMask(), k.after) << k.before << " bit " << k.bit;
    }
}

TEST_F(ControlMenus, EditMenuEndsWithArrangeLockAndRename)
{
    TestKnob* c = knob();
    editMenuOf(c);
    for (const char* text : {"Parameters", "LayerMask", "bring to front", "send to back", "locked", "Rename Control"})
        EXPECT_NE(find(text), nullptr) << text;
    EXPECT_EQ(find("Select Children"), nullptr);
    EXPECT_EQ(find("create control"), nullptr); // not a container
    QV_MenuItem lock{"locked", 0, 11, nullptr, nullptr};
    EXPECT_TRUE(c->performMenu({12, 12}, 0x7fffffff, 1, &lock));
    EXPECT_TRUE(c->getControlFlags() & k_ctrlPositionLocked);
    // Other menu values belong to the widgets.
    EXPECT_FALSE(c->performMenu({12, 12}, 5, 1, &lock));
}

TEST_F(ControlMenus, OneOrTwoLearnableParameters)
{
    TestKnob* c = knob();
    c->connectParameterPort(0, parameter("Flt"));
    learnMenuOf(c);
    const QV_MenuItem* learn = find("MidiLearn");
    ASSERT_NE(learn, nullptr);
    EXPECT_FALSE(learn->parentFlags & k_menuSubMenu);
    EXPECT_EQ(learn->id & 0xffff, 26);
    EXPECT_NE(find("Lock"), nullptr);
    EXPECT_NE(find("MouseWheel is rastered"), nullptr);

    c->connectParameterPort(1, parameter("Int2"));
    learnMenuOf(c);
    learn = find("MidiLearn");
    ASSERT_NE(learn, nullptr);
    EXPECT_TRUE(learn->parentFlags & k_menuSubMenu);
    ASSERT_NE(find("MidiUnLearn"), nullptr);
    EXPECT_TRUE(find("MidiUnLearn")->parentFlags & k_menuSubMenu);

    // Choosing an entry starts learning that parameter.
    QV_MenuItem chosen{"MidiLearn", 0, 26, parameter("Flt"), nullptr};
    EXPECT_TRUE(c->performMenu({12, 12}, 0, 1, &chosen));
    EXPECT_TRUE(viewMan->isInMidiLearnSelection(parameter("Flt")->ParamID));
}

TEST_F(ControlMenus, WithTheMidiLearnPaneOnlyTheLockEntry)
{
    TestKnob* c = knob();
    c->connectParameterPort(0, parameter("Flt"));
    QV_ViewControl* pane = addControl("Label", {300, 300, 40, 20});
    pane->setName("MidiLearnPane");
    learnMenuOf(c);
    ASSERT_EQ(viewMan->menuItemCount, 1);
    EXPECT_STREQ(viewMan->menuItems[1].text, "Lock");
}

TEST_F(ControlMenus, LockToggleSkipsMeters)
{
    TestKnob* c = knob();
    c->connectParameterPort(0, parameter("Mtr"));
    c->connectParameterPort(1, parameter("Flt"));
    LogCapture log;
    QV_MenuItem item{"Lock", 0x20000, 28, nullptr, nullptr};
    EXPECT_TRUE(c->performMenu({12, 12}, 0, 1, &item));
    EXPECT_TRUE(log.has("CAN NOT LOCK Meter"));
    EXPECT_TRUE(log.has("LOCKING Level"));
    EXPECT_TRUE(log.has("Port 2 empty"));
    EXPECT_TRUE(parameter("Flt")->flags & k_locked);
    EXPECT_FALSE(parameter("Mtr")->flags & k_locked);
    // The checked entry unlocks.
    QV_MenuItem checked{"Locked", 0x60000, 28, nullptr, nullptr};
    c->performMenu({12, 12}, 0, 1, &checked);
    EXPECT_FALSE(parameter("Flt")->flags & k_locked);
}
