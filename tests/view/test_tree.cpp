// The control tree: hit tests with levels and the top layer, redraw
// rectangles inside containers, hiding by layer, painting only what meets a
// dirty rectangle, the timer chain's loop guard, and the skin editor's
// geometry spread over the selection.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "redraw_test_support.h"
#include "support/LogCapture.h"
#include "view/QV_ViewControl_Tree.h"
#include "view/QV_View_ControlsRegistrar.h"

using redraw_test::Box;
using redraw_test::Editor;

namespace {

struct HitCase
{
    const char* name;
    int32_t levelA;     // the earlier of two overlapping siblings
    int32_t levelB;     // the later one
    int32_t levelC;     // a third, later sibling (-1: none)
    bool listBThenA;    // both joined the top layer, B first (so A is later in the list)
    const char* winner; // "A", "B", "C" or "root"
};

} // namespace

TEST(TreeHitTest, LevelsAndTopLayerDecideBetweenOverlappingSiblings)
{
    const HitCase cases[] = {
        {"later sibling wins", 0, 0, -1, false, "B"},
        {"earlier level 2 wins", 2, 0, -1, false, "A"},
        {"earlier level 2 wins over two later level-0 siblings", 2, 0, 0, false, "A"},
        {"later higher level wins", 1, 3, -1, false, "B"},
        {"equal levels: the later one in the top-layer list", 2, 2, -1, true, "A"},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        Box* a = e.add(QV_Rect{10, 10, 50, 50}, nullptr, 0x00ff00ff, "A");
        Box* b = e.add(QV_Rect{30, 30, 50, 50}, nullptr, 0x00ff00ff, "B");
        Box* third = c.levelC >= 0 ? e.add(QV_Rect{35, 35, 50, 50}, nullptr, 0x00ff00ff, "C") : nullptr;
        a->setLevel(c.levelA);
        b->setLevel(c.levelB);
        if (third) third->setLevel(c.levelC);
        if (c.listBThenA) {
            e.vm.setTopLayerControl(b, true, 0);
            e.vm.setTopLayerControl(a, true, 0);
        }
        QV_ViewControl* hit = e.root->getControlInPoint(QV_Point{40, 40}, false, nullptr);
        ASSERT_NE(hit, nullptr);
        EXPECT_STREQ(hit->name, c.winner);
    }
}

TEST(TreeHitTest, EditModeReachesChildrenOutsideTheirParentAndHiddenControlsAreSkipped)
{
    Editor e;
    Box* pane = e.add(QV_Rect{10, 10, 40, 40}, nullptr, 0x00ff00ff, "pane");
    pane->container = true;
    Box* outside = e.add(QV_Rect{100, 20, 20, 20}, pane, 0x0000ffff, "outside");
    const QV_Point p{110, 30};
    EXPECT_EQ(e.root->getControlInPoint(p, false, nullptr), e.root);
    e.root->setEditMode(true);
    EXPECT_EQ(e.root->getControlInPoint(p, false, nullptr), outside);
    e.root->setEditMode(false);

    Box* cover = e.add(QV_Rect{0, 0, 200, 100}, nullptr, 0x0000ffff, "cover");
    EXPECT_EQ(e.root->getControlInPoint(QV_Point{20, 20}, false, nullptr), cover);
    cover->setControlFlags(cover->getControlFlags() | k_ctrlHiddenFromHits);
    EXPECT_EQ(e.root->getControlInPoint(QV_Point{20, 20}, false, nullptr), pane);
    // The rectangle test finds the deepest overlapping control.
    EXPECT_EQ(e.root->getControlInRect(QV_Rect{12, 12, 2, 2}, false), pane);
}

TEST(TreeRedrawRect, PartlyOrWhollyOutsideAContainer)
{
    Editor e;
    Box* pane = e.add(QV_Rect{10, 10, 50, 50});
    pane->container = true;
    Box* partly = e.add(QV_Rect{40, 40, 40, 40}, pane);
    Box* wholly = e.add(QV_Rect{100, 10, 20, 20}, pane);
    QV_Rect r{};
    partly->getRedrawRect(&r);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 40);
    EXPECT_EQ(r.width, 20);
    EXPECT_EQ(r.height, 20);
    wholly->getRedrawRect(&r);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);

    // Invalidating the wholly outside control marks nothing.
    e.vm.draw(nullptr);
    e.clearDirty();
    wholly->invalidate();
    EXPECT_TRUE(e.dirty().empty());
    // In edit mode frames over the children count: the bounds and the children's.
    pane->setEditMode(true);
    pane->getRedrawRect(&r);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, 110);
    EXPECT_EQ(r.height, 70);
}

TEST(TreeVisibility, HidingAPaneHidesAndDeselectsEverythingBelow)
{
    Editor e;
    Box* pane = e.add(QV_Rect{10, 10, 80, 80});
    pane->container = true;
    Box* child = e.add(QV_Rect{20, 20, 30, 30}, pane);
    Box* grandchild = e.add(QV_Rect{25, 25, 10, 10}, child);
    grandchild->setLayerMask(4); // a layer the pane is not asked to hide
    grandchild->setControlFlags(grandchild->getControlFlags() | k_ctrlSelected);
    ASSERT_TRUE(grandchild->isVisible());

    pane->setVisible(false, 1, false);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(child->isVisible());
    EXPECT_FALSE(grandchild->isVisible());
    EXPECT_EQ(grandchild->getControlFlags() & k_ctrlSelected, 0);

    // A mask that shares no bit with the control's leaves it alone.
    child->setLayerMask(2);
    pane->setVisible(true, 1, false);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(child->isVisible()); // children get all layers
    child->setVisible(false, 1, false);
    EXPECT_TRUE(child->isVisible());
}

TEST(TreeDrawing, OnlyControlsMeetingTheDirtyRectanglePaint)
{
    Editor e;
    Box* left = e.add(QV_Rect{0, 0, 40, 40});
    Box* right = e.add(QV_Rect{150, 50, 40, 40});
    e.vm.idle();
    const int32_t leftBefore = left->draws, rightBefore = right->draws;
    const QV_Rect dirty{5, 5, 10, 10};
    e.vm.invalidateRect(&dirty);
    e.vm.idle();
    EXPECT_EQ(left->draws, leftBefore + 1);
    EXPECT_EQ(right->draws, rightBefore);
}

// A control drawing through an override of its own (panes with off-screen
// images or levels, filters) must get that override wherever it stands among
// its siblings, not only as the first of them.
class OwnTreeBox : public Box
{
public:
    using Box::Box;
    void drawTree(QV_Context* c, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override
    {
        ++treeDraws;
        Box::drawTree(c, dirty, drawIt, overlay, withSiblings);
    }
    int32_t treeDraws = 0;
};

TEST(TreeDrawing, EverySiblingDrawsThroughItsOwnTreeWalk)
{
    Editor e;
    e.add(QV_Rect{0, 0, 40, 40});
    OwnTreeBox* later[2];
    for (int32_t k = 0; k < 2; ++k) {
        later[k] = new OwnTreeBox(&e.vm, QV_Rect{50.0f + 50.0f * static_cast<float>(k), 0, 40, 40});
        later[k]->setEditMode(false);
        e.root->addChildControl(later[k], k_allLayers, false);
    }
    e.vm.idle();
    const QV_Rect all{0, 0, 200, 100};
    const int32_t before[2] = {later[0]->treeDraws, later[1]->treeDraws};
    e.vm.invalidateRect(&all);
    e.vm.idle();
    for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(later[k]->treeDraws, before[k] + 1) << k;
}

TEST(TreeTimerChain, ATimerThatRunsTheChainAgainIsCut)
{
    qv_test::LogCapture log;
    Editor e;
    Box* ticking = e.add(QV_Rect{0, 0, 10, 10});
    ticking->setTimerActive(true);
    e.vm.updateTimerChain();
    ASSERT_EQ(e.vm.timerChain, ticking);
    int32_t depth = 0;
    ticking->onTimer = [&] {
        if (++depth < 3) runTimerChain(e.vm.timerChain);
    };
    runTimerChain(e.vm.timerChain);
    EXPECT_EQ(ticking->timers, 1);
    EXPECT_TRUE(log.has("circular timer!"));
    EXPECT_FALSE(ticking->inTimerCall);

    // Controls in edit mode get no timer calls; leaving edit mode puts them back.
    ticking->setEditMode(true);
    e.vm.updateTimerChain();
    EXPECT_EQ(e.vm.timerChain, nullptr);
    ticking->setEditMode(false);
    e.vm.updateTimerChain();
    EXPECT_EQ(e.vm.timerChain, ticking);
}

TEST(TreeEditing, MovesResizesAndScalesSpreadOverTheSelection)
{
    Editor e;
    Box* a = e.add(QV_Rect{10, 10, 20, 20});
    Box* b = e.add(QV_Rect{50, 10, 20, 20});
    Box* c = e.add(QV_Rect{90, 10, 20, 20});
    Box* inner = e.add(QV_Rect{55, 15, 5, 5}, b);
    e.vm.firstSelected = nullptr;
    e.root->setSelected(nullptr, a, false, true);
    e.root->setSelected(nullptr, b, false, false);
    e.root->setSelected(nullptr, c, false, false);
    ASSERT_EQ(e.vm.firstSelected, a);
    ASSERT_EQ(a->getNextSelected(), b);
    ASSERT_EQ(b->getNextSelected(), c);
    EXPECT_NE(inner->getControlFlags() & k_ctrlInsideSelected, 0);

    a->setPosition(5, 7, false, true);
    EXPECT_EQ(a->bounds.x, 15);
    EXPECT_EQ(b->bounds.x, 55);
    EXPECT_EQ(c->bounds.y, 17);
    EXPECT_EQ(inner->bounds.x, 60); // children follow their parent

    // A corner dragged 30 units inwards leaves the smallest size.
    a->resizeBy(-30, -30, 0, 0, false);
    EXPECT_EQ(a->bounds.width, 6);
    EXPECT_EQ(a->bounds.height, 6);

    b->setSelected(nullptr, nullptr, false, true);
    b->scaleBy(2, 2, false, false);
    EXPECT_EQ(b->bounds.width, 40);
    EXPECT_EQ(inner->bounds.width, 10);
    EXPECT_EQ(inner->bounds.x, b->bounds.x + 10); // its distance doubled

    // Setup coordinates relative to the parent turn into editor coordinates.
    Box* relative = e.add(QV_Rect{5, 5, 10, 10}, b);
    relative->moveBy(QV_Point{b->bounds.x, b->bounds.y});
    EXPECT_EQ(relative->bounds.x, b->bounds.x + 5);
}

namespace {

// A view manager that records what the controls' preference walk asks of it.
class PrefsViewMan : public redraw_test::OffscreenViewMan
{
public:
    using OffscreenViewMan::OffscreenViewMan;
    const char* getPreference(const char* section, const char* name, int32_t) override
    {
        const std::string key = std::string(section) + "/" + name;
        for (const auto& [k, v] : stored)
            if (k == key) return v.c_str();
        return nullptr;
    }
    void setPreference(const char* section, const char* name, const char* value, int32_t, int32_t, bool) override
    {
        stored.emplace_back(std::string(section) + "/" + name, value);
    }
    void registerPreferenceListener(const char* section, const char* name, int32_t,
                                    QV_PreferenceChangeListener*) override
    {
        listening.push_back(std::string(section) + "/" + name);
    }
    void unregisterPreferenceListener(const char* section, const char* name, int32_t,
                                      QV_PreferenceChangeListener*) override
    {
        unregistered.push_back(std::string(section) + "/" + name);
    }
    std::vector<std::pair<std::string, std::string>> stored;
    std::vector<std::string> listening;
    std::vector<std::string> unregistered;
};

const ControlTypeInfo k_dialType{"Dial", 20, 20, 0, nullptr, nullptr, 0};
const QV_PreferenceDefinition k_perControl{"", "Colour", "red", 0, 0, nullptr, 0};
const QV_PreferenceDefinition k_perType{"", "Speed", "3", 0, 1, nullptr, 0};
const QV_PreferenceDefinition k_otherType{"", "Ignored", "x", 0, 3, nullptr, 0};

class PrefControl : public Box
{
public:
    PrefControl(QV_ViewMan* vm, const char* controlName, bool typed) : Box(vm, QV_Rect{0, 0, 5, 5}), typed(typed)
    {
        setName(controlName);
        setEditMode(false);
    }
    const ControlTypeInfo* getControlTypeInfo() const override { return typed ? &k_dialType : nullptr; }
    void getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list) override
    {
        list.push_back(&k_perControl);
        list.push_back(&k_perType);
        list.push_back(&k_otherType);
    }
    bool isPreferenceHandled(const char* prefName) override { return std::string(prefName) == "Speed"; }
    bool typed;
};

} // namespace

TEST(TreePreferences, DefinitionsAreStoredPerControlOrPerTypeAndListenedTo)
{
    redraw_test::PlainInterface vi;
    PrefsViewMan vm(&vi, 50, 50);
    auto* root = new Box(&vm, QV_Rect{0, 0, 50, 50});
    vm.registerControl(root, false);
    root->addChildControl(new PrefControl(&vm, "dialA", true), k_allLayers, false);
    root->addChildControl(new PrefControl(&vm, "dialB", true), k_allLayers, false);
    root->addChildControl(new PrefControl(&vm, "plain", false), k_allLayers, false);

    std::vector<const QV_PreferenceDefinition*> list;
    root->collectPreferences(true, list);
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"dialA/Colour", "red"}, {"Dial/Speed", "3"}, {"dialB/Colour", "red"}, {"plain/Colour", "red"}};
    EXPECT_EQ(vm.stored, stored); // the type's value is stored once
    EXPECT_EQ(list.size(), 2u);   // each definition listed once
    EXPECT_EQ(vm.listening, (std::vector<std::string>{"Dial/Speed", "Dial/Speed"}));

    root->unregisterFromPreferences(true);
    EXPECT_EQ(vm.unregistered, (std::vector<std::string>{"Dial/Speed", "Dial/Speed"}));
}

namespace {

const ControlTypeInfo k_rackType{"Rack", 100, 100, 0, nullptr, nullptr, 0};
const ControlTypeInfo k_paneType{"Pane", 100, 100, 0, nullptr, nullptr, 0};

class TypedBox : public Box
{
public:
    TypedBox(QV_ViewMan* vm, const QV_Rect& r, const ControlTypeInfo* info) : Box(vm, r), info(info)
    {
        setEditMode(false);
    }
    const ControlTypeInfo* getControlTypeInfo() const override { return info; }
    const ControlTypeInfo* info;
};

} // namespace

TEST(TreeWalks, SiblingsInAPointRacksAndControlsOnTop)
{
    Editor e;
    auto* rack = new TypedBox(&e.vm, QV_Rect{0, 0, 120, 100}, &k_rackType);
    e.root->addChildControl(rack, k_allLayers, false);
    auto* pane = new TypedBox(&e.vm, QV_Rect{0, 0, 100, 80}, &k_paneType);
    rack->addChildControl(pane, k_allLayers, false);
    Box* first = e.add(QV_Rect{10, 10, 30, 30}, pane);
    Box* second = e.add(QV_Rect{20, 20, 30, 30}, pane);
    Box* third = e.add(QV_Rect{60, 10, 10, 10}, pane);

    EXPECT_EQ(findParentRack(first), rack);
    EXPECT_EQ(findParentRack(rack), nullptr);
    // The search stops at an ancestor without a type record.
    Box* loose = e.add(QV_Rect{0, 0, 5, 5}, first);
    EXPECT_EQ(findParentRack(loose), nullptr);

    // From the previous sibling on; the first child never finds one.
    EXPECT_EQ(first->findSiblingInPoint(QV_Point{25, 25}), nullptr);
    EXPECT_EQ(second->findSiblingInPoint(QV_Point{25, 25}), first);
    EXPECT_EQ(third->findSiblingInPoint(QV_Point{45, 45}), second);

    // Controls whose centre the hit test finds as themselves: second covers
    // first's centre.
    std::vector<QV_ViewControl*> onTop;
    collectControlsOnTop(pane, onTop, 0);
    EXPECT_EQ(onTop, (std::vector<QV_ViewControl*>{second, third}));
}
