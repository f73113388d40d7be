// Context menus of controls: the skin editor's menu and its commands, and
// the parameter entries (learn, unlearn, lock) widgets pull in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestKnob.h"
#include "ViewManFixture.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

// A control with two colour slots.
class TwoColours : public QV_ViewControl
{
public:
    // Slot names; the test looks up each slot's submenu by these exact texts.
    static constexpr char k_names[2][32] = {"Back", "Front"};
    TwoColours(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        // The 2 with k_names gives the control its two colour slots, indexed 0 ("Back") and 1
        // ("Front").
        initControl(0, 0, nullptr, 0, nullptr, 2, k_names, 0, nullptr, false);
    }
};

class ControlMenus : public ViewManFixture
{
protected:
    // The knob sits at 10,10 with size 28x28, so the point {12,12} used by every menu helper falls
    // inside it.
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
        // Item 0 holds the menu itself, so the built items run from index 1 through menuItemCount
        // inclusive.
        return std::vector<QV_MenuItem>(viewMan->menuItems + 1, viewMan->menuItems + 1 + viewMan->menuItemCount);
    }
    // Returns the first item whose text matches, skipping items without text, or nullptr when none
    // does.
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
        // Edit-mode menus are opened with value 0x7fffffff; performMenu only accepts the edit
        // commands (lock, layer) under this same value.
        viewMan->beginMenu(c, {12, 12}, 0x7fffffff);
        c->createMenu({12, 12}, false);
    }
    void learnMenuOf(QV_ViewControl* c)
    {
        // Learn menus use value 0, the same value performMenu gets when a learn or lock entry is
        // chosen.
        viewMan->beginMenu(c, {12, 12}, 0);
        c->addMidiLearnMenu(0);
    }
};

} // namespace

// Each knob has 3 ports, so 30 modules give 90 entries (listed flat) and 40 give 120, which passes
// the 100 limit and adds a "Select Module" page.
TEST_F(ControlMenus, ParametersMenuPagesModulesOnlyWhenLarge)
{
    TestKnob* c = knob(); // 3 ports
    QV_ModuleEntry* const ownModules = fake->modules;
    const int32_t ownCount = fake->moduleCount;
    for (int32_t count : {30, 40}) {
        std::vector<QV_ModuleEntry> modules(static_cast<size_t>(count));
        for (int32_t m = 0; m < count; ++m) {
            // Copies the fixture's entries, repeating the last one once the count exceeds them,
            // and renumbers moduleIndex so every entry is distinct.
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
        // Restoring is needed each pass: the local vector dies at the end of the iteration and
        // fake would otherwise point into freed memory.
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
    // Bit 31 or 32 selects all layers; other bits toggle, but the last remaining layer stays set:
    // 0x4 with bit 2 stays 0x4, 0x5 becomes 0x1, and 0x1 with bit 3 becomes 0x9.
    const Case cases[] = {{0x1, 31, 0x7fffffff}, {0x3, 32, 0x7fffffff}, {0x4, 2, 0x4}, {0x5, 2, 0x1}, {0x1, 3, 0x9}};
    for (const Case& k : cases) {
        c->setLayerMask(k.before);
        // The low 16 bits carry command 15 and the high 16 bits the layer bit.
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
    // Command 11 is the lock entry; it sets k_ctrlPositionLocked.
    QV_MenuItem lock{"locked", 0, 11, nullptr, nullptr};
    EXPECT_TRUE(c->performMenu({12, 12}, 0x7fffffff, 1, &lock));
    EXPECT_TRUE(c->getControlFlags() & k_ctrlPositionLocked);
    // Other menu values belong to the widgets.
    EXPECT_FALSE(c->performMenu({12, 12}, 5, 1, &lock));
}

// With one learnable parameter, MidiLearn is a plain entry; with two, MidiLearn and MidiUnLearn
// become submenus listing each parameter.
TEST_F(ControlMenus, OneOrTwoLearnableParameters)
{
    TestKnob* c = knob();
    c->connectParameterPort(0, parameter("Flt"));
    learnMenuOf(c);
    const QV_MenuItem* learn = find("MidiLearn");
    ASSERT_NE(learn, nullptr);
    EXPECT_FALSE(learn->parentFlags & k_menuSubMenu);
    // Command 26 is the learn entry, whose target names the parameter to learn.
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
    // A control named "MidiLearnPane" suppresses the learn and unlearn entries, leaving only Lock.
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
    // Command 28 with 0x20000 is the unchecked Lock entry; the 0x60000 form below is the checked
    // one and unlocks instead.
    QV_MenuItem item{"Lock", 0x20000, 28, nullptr, nullptr};
    EXPECT_TRUE(c->performMenu({12, 12}, 0, 1, &item));
    EXPECT_TRUE(log.has("CAN NOT LOCK Meter"));
    EXPECT_TRUE(log.has("LOCKING Level"));
    // The knob has 3 ports and only ports 0 and 1 are connected, so the third is reported empty.
    EXPECT_TRUE(log.has("Port 2 empty"));
    EXPECT_TRUE(parameter("Flt")->flags & k_locked);
    EXPECT_FALSE(parameter("Mtr")->flags & k_locked);
    // The checked entry unlocks.
    QV_MenuItem checked{"Locked", 0x60000, 28, nullptr, nullptr};
    c->performMenu({12, 12}, 0, 1, &checked);
    EXPECT_FALSE(parameter("Flt")->flags & k_locked);
}

TEST_F(ControlMenus, ColourSubmenusListEveryColourInItsGroup)
{
    auto* panel = new QV_Colour(viewMan, "Panel", 0x102030ff);
    auto* fallback = new QV_Colour(viewMan, "defaultKnob", 0xffffffff);
    auto* fixed = new QV_Colour(viewMan, "Skin Blue", 0x0000ffff);
    // Marks this colour as one of the skin that the user cannot change, which puts it in group 1.
    fixed->setEditorFlags(true, true, false); // a colour of the skin the user cannot change
    for (QV_Colour* colour : {panel, fallback, fixed}) viewMan->addColour(colour);
    auto* c = new TwoColours(viewMan, {10, 10, 40, 20});
    adopt(c);
    // Only slot 1 ("Front") uses Panel, so Panel is checked in that slot's submenu alone.
    c->setColour(panel, 1);
    editMenuOf(c);

    // Each slot's submenu is followed by its "standard" (+1) and "default" (+2).
    struct Case
    {
        QV_Colour* colour;
        int32_t group;
    };
    // Panel is a user colour and lands in the slot's own submenu (+0), the skin colour in
    // "standard" (+1), and defaultKnob in "default" (+2).
    const Case cases[] = {{panel, 0}, {fallback, 2}, {fixed, 1}};
    for (int32_t slot = 0; slot < 2; ++slot) {
        const QV_MenuItem* sub = find(TwoColours::k_names[slot]);
        ASSERT_NE(sub, nullptr) << slot;
        ASSERT_TRUE(sub->parentFlags & k_menuSubMenu);
        for (const Case& k : cases) {
            const QV_MenuItem* entry = nullptr;
            // Entries are matched by their target colour and by command 18 with the slot in the
            // high 16 bits.
            for (int32_t i = 1; i <= viewMan->menuItemCount; ++i)
                if (viewMan->menuItems[i].target == k.colour && viewMan->menuItems[i].id == (18 | (slot << 16)))
                    entry = &viewMan->menuItems[i];
            ASSERT_NE(entry, nullptr) << k.colour->getName() << " slot " << slot;
            EXPECT_STREQ(entry->text, k.colour->getName());
            // The low byte of parentFlags names the submenu the entry belongs to.
            EXPECT_EQ(entry->parentFlags & 0xff, sub->id + k.group) << k.colour->getName();
            EXPECT_EQ((entry->parentFlags & k_menuChecked) != 0, slot == 1 && k.colour == panel)
                << k.colour->getName() << " slot " << slot;
        }
    }
}
