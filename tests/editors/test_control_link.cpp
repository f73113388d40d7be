// The control link over a headless editor: gestures reach both linked
// controls (mirrored for the first with alt), its learn and lock menu, the
// linked-control pickers, the active-state ticks and its setup text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "platform/window/QV_KeyMap.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_Slider.h"
#include "editors/QV_View_ControlLink.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

constexpr uint32_t k_alt = QV_WindowState::k_alt;

// A knob that records the points of the drags it gets.
class RecordingKnob : public QV_View_Knob
{
public:
    using QV_View_Knob::QV_View_Knob;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override
    {
        drags.push_back(point);
        QV_View_Knob::mouseDrag(point, modifiers);
    }
    void mouseWheel(int32_t direction, int32_t modifiers) override
    {
        ++wheelTurns;
        QV_View_Knob::mouseWheel(direction, modifiers);
    }
    std::vector<QV_Point> drags;
    int32_t wheelTurns = 0;
};

class ControlLinkTest : public WidgetFixture
{
protected:
    RecordingKnob* knob(const QV_Rect& bounds, const char* parameter)
    {
        auto* k = dynamic_cast<RecordingKnob*>(adopt(new RecordingKnob(viewMan, bounds)));
        EXPECT_NE(k, nullptr);
        k->setEditMode(false);
        k->setName(parameter);
        EXPECT_TRUE(bind(k, "Knob Value", parameter));
        return k;
    }
    // A link at (300, 100), centre (314, 114).
    QV_View_ControlLink* link(QV_ViewControl* first, QV_ViewControl* second)
    {
        auto* l = dynamic_cast<QV_View_ControlLink*>(addControl("ControlLink", {300, 100, 28, 28}));
        EXPECT_NE(l, nullptr);
        l->setEditMode(false);
        l->setLinkedControl(0, first);
        l->setLinkedControl(1, second);
        clearRecords();
        return l;
    }
};

TEST_F(ControlLinkTest, AltDragMirrorsTheFirstControlWithOneGestureEachAndOneUndoStep)
{
    RecordingKnob* first = knob({100, 100, 28, 28}, "Plain");
    RecordingKnob* second = knob({200, 100, 28, 28}, "Curved");
    link(first, second);

    press(314, 114, k_alt);
    drag(324, 104, k_alt);
    release(324, 104, k_alt);

    ASSERT_FALSE(first->drags.empty());
    ASSERT_FALSE(second->drags.empty());
    EXPECT_EQ(second->drags.front().x, 324) << "10 right of the press";
    EXPECT_EQ(second->drags.front().y, 104);
    EXPECT_EQ(first->drags.front().x, 304) << "10 left of the press";
    EXPECT_EQ(first->drags.front().y, 124);
    const std::vector<float> up = hostValues(param("Curved"));
    const std::vector<float> down = hostValues(param("Plain"));
    ASSERT_FALSE(up.empty());
    ASSERT_FALSE(down.empty());
    EXPECT_GT(up.back(), 50.0f);
    EXPECT_LT(down.back(), 50.0f);

    std::vector<std::pair<int32_t, bool>> brackets;
    for (const auto& g : gestures()) brackets.emplace_back(g.index, g.begin);
    const std::vector<std::pair<int32_t, bool>> expected = {
        {param("Plain"), true}, {param("Curved"), true}, {param("Plain"), false}, {param("Curved"), false}};
    EXPECT_EQ(brackets, expected);
    // Both parameters' undo records make one step: one undo restores both.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Change Parameter"}));
    viewMan->undo();
    EXPECT_EQ(fake->floatValue(param("Plain")), 50.0f);
    EXPECT_EQ(fake->floatValue(param("Curved")), 50.0f);
}

TEST_F(ControlLinkTest, WheelAndDoubleClickReachBothAndTheActiveGraphicLastsThreeTicks)
{
    RecordingKnob* first = knob({100, 100, 28, 28}, "Plain");
    RecordingKnob* second = knob({200, 100, 28, 28}, "Curved");
    QV_View_ControlLink* l = link(first, second);
    l->setTimerActive(false); // the test steps the ticks itself

    l->mouseWheel(1, 0);
    EXPECT_EQ(first->wheelTurns, 1);
    EXPECT_EQ(second->wheelTurns, 1);
    EXPECT_EQ(l->getActivityTicks(), QV_View_ControlLink::k_activityTicks);
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_GT(l->getActivityTicks(), 0) << tick;
        l->timer();
    }
    EXPECT_EQ(l->getActivityTicks(), 0);

    const float high = 80, low = 20;
    fake->setFloatSilently(param("Plain"), high);
    fake->setFloatSilently(param("Curved"), low);
    first->setParameterValue(0, &high);
    second->setParameterValue(0, &low);
    clearRecords();
    l->mouseDoubleClick({314, 114}, 0);
    // A knob's double click resets it to its default.
    ASSERT_FALSE(hostValues(param("Plain")).empty());
    ASSERT_FALSE(hostValues(param("Curved")).empty());
    EXPECT_EQ(hostValues(param("Plain")).back(), 50.0f);
    EXPECT_EQ(hostValues(param("Curved")).back(), 50.0f);
}

TEST_F(ControlLinkTest, RightPressOffersSortedLearnEntriesAndLocksOnlyTheKnob)
{
    RecordingKnob* k = knob({100, 100, 28, 28}, "Plain"); // "Plain Level"
    QV_ViewControl* slider = addControl("Slider", {200, 100, 24, 103});
    slider->setEditMode(false);
    ASSERT_TRUE(bind(slider, "Slider Value", "Curved")); // "Curved Level"
    link(k, slider);

    menus.wanted = "Lock";
    press(314, 114, 0, 3);
    release(314, 114, 0, 3);
    ASSERT_EQ(menus.shows, 1);
    const auto learn = menus.submenu("MidiLearn");
    ASSERT_EQ(learn.size(), 2u);
    EXPECT_EQ(learn[0].text, "Curved Level");
    EXPECT_EQ(learn[1].text, "Plain Level");
    EXPECT_EQ(menus.submenu("MidiUnLearn").size(), 2u);
    EXPECT_TRUE(info("Plain")->flags & k_locked);
    EXPECT_FALSE(info("Curved")->flags & k_locked);
    EXPECT_TRUE(gestures().empty()) << "a right press is not a gesture";

    // Without linked controls a right press opens nothing.
    auto* lonely = dynamic_cast<QV_View_ControlLink*>(addControl("ControlLink", {400, 300, 28, 28}));
    lonely->setEditMode(false);
    press(414, 314, 0, 3);
    release(414, 314, 0, 3);
    EXPECT_EQ(menus.shows, 1);
}

TEST_F(ControlLinkTest, ContextMenuPicksTheLinkedControlsFromKnobsAndSliders)
{
    RecordingKnob* a = knob({100, 100, 28, 28}, "Plain");
    RecordingKnob* b = knob({200, 100, 28, 28}, "Curved");
    QV_View_ControlLink* l = link(a, nullptr);

    menus.wanted = "Curved";
    l->createMenu({314, 114}, true);
    const auto first = menus.submenu("Linked Control 1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].text, "Plain");
    EXPECT_TRUE(first[0].checked);
    EXPECT_FALSE(first[1].checked);
    // "Curved" is offered in both submenus; the first match is in the first.
    EXPECT_EQ(l->getLinkedControl(0), b);
    EXPECT_EQ(l->getLinkedControl(1), nullptr);
}

TEST_F(ControlLinkTest, SetupTextRoundTrip)
{
    RecordingKnob* a = knob({100, 100, 28, 28}, "Plain");
    RecordingKnob* b = knob({200, 100, 28, 28}, "Curved");
    QV_View_ControlLink* l = link(nullptr, nullptr);

    l->setProperty("linkedControl1", 1, "Plain");
    l->setProperty("linkedControl2", 1, "NoSuchKnob");
    EXPECT_EQ(l->getLinkedControl(0), a);
    EXPECT_EQ(l->getLinkedControl(1), nullptr);
    l->setLinkedControl(1, b);
    l->setProperty("isMidiLearnable", 1, "no");
    EXPECT_FALSE(l->isMidiLearnable());

    const std::string lines = propertyLines(l);
    const std::string n = l->getName();
    for (const std::string& line : {"PROPERTY control='" + n + "' name='isMidiLearnable' id='0' value='NO'",
                                    "PROPERTY control='" + n + "' name='linkedControl1' id='1' value='Plain'",
                                    "PROPERTY control='" + n + "' name='linkedControl2' id='1' value='Curved'",
                                    "PROPERTY control='" + n + "' name='isMidiLearnable' id='1' value='no'"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\nin:" << lines;

    l->setProperty("isMidiLearnable", 0, "YES");
    EXPECT_TRUE(l->isMidiLearnable());
    EXPECT_EQ(propertyLines(l).find("isMidiLearnable"), std::string::npos);
}

TEST_F(ControlLinkTest, DummyParamValuesAndDeletedLinksChangeNothing)
{
    RecordingKnob* a = knob({100, 100, 28, 28}, "Plain");
    RecordingKnob* b = knob({200, 100, 28, 28}, "Curved");
    QV_View_ControlLink* l = link(a, b);
    ASSERT_TRUE(bind(l, "dummyParam", "Steps"));
    const float seven = 7;
    l->setParameterValue(0, &seven);
    EXPECT_TRUE(hostValues(param("Plain")).empty());
    EXPECT_TRUE(hostValues(param("Curved")).empty());

    // The first knob is deleted (parked in the undo step): the link forgets
    // it and drives the second alone.
    a->deleteControl();
    viewMan->validateUndo();
    EXPECT_EQ(l->getLinkedControl(0), nullptr);
    press(314, 114);
    drag(314, 104);
    release(314, 104);
    l->mouseWheel(1, 0);
    l->mouseDoubleClick({314, 114}, 0);
    EXPECT_TRUE(a->drags.empty());
    EXPECT_EQ(a->wheelTurns, 0);
    EXPECT_FALSE(b->drags.empty());
    std::vector<params_Info*> learnable;
    l->getLearnableParameters(learnable);
    ASSERT_EQ(learnable.size(), 1u);
    EXPECT_EQ(learnable[0], info("Curved"));

    // Undo (of the drag, then of the delete) brings it back, and the link
    // takes it again.
    viewMan->undo();
    viewMan->undo();
    EXPECT_EQ(l->getLinkedControl(0), a);
}

} // namespace

namespace {

// Links that name each other come only from a hand-written or shared setup
// text; one press on such a pair used to pass itself round until the stack
// ran out.
TEST_F(ControlLinkTest, LinksThatWouldGoRoundInALoopAreRefused)
{
    RecordingKnob* k = knob({100, 100, 28, 28}, "Plain");
    QV_View_ControlLink* a = link(nullptr, nullptr);
    a->setName("LinkA");
    auto* b = dynamic_cast<QV_View_ControlLink*>(addControl("ControlLink", {400, 100, 28, 28}));
    ASSERT_NE(b, nullptr);
    b->setEditMode(false);
    b->setName("LinkB");
    auto* c = dynamic_cast<QV_View_ControlLink*>(addControl("ControlLink", {500, 100, 28, 28}));
    ASSERT_NE(c, nullptr);
    c->setName("LinkC");

    // A chain a -> b -> knob is fine; b or c naming a back closes a loop.
    a->setProperty("linkedControl1", 1, "LinkB");
    b->setProperty("linkedControl1", 1, "Plain");
    c->setProperty("linkedControl2", 1, "LinkA");
    EXPECT_EQ(a->getLinkedControl(0), b);
    b->setProperty("linkedControl2", 1, "LinkC");
    EXPECT_EQ(b->getLinkedControl(1), nullptr) << "c leads back to a, then to b";
    b->setProperty("linkedControl2", 1, "LinkA");
    EXPECT_EQ(b->getLinkedControl(1), nullptr);
    a->setLinkedControl(1, a);
    EXPECT_EQ(a->getLinkedControl(1), nullptr);
    EXPECT_EQ(b->getLinkedControl(0), k);

    // The chain still drives the knob, once per gesture.
    press(314, 114);
    drag(314, 104);
    release(314, 104);
    ASSERT_FALSE(hostValues(param("Plain")).empty());
    EXPECT_GT(hostValues(param("Plain")).back(), 50.0f);
    std::vector<std::pair<int32_t, bool>> brackets;
    for (const auto& g : gestures()) brackets.emplace_back(g.index, g.begin);
    EXPECT_EQ(brackets, (std::vector<std::pair<int32_t, bool>>{{param("Plain"), true}, {param("Plain"), false}}));
    a->mouseWheel(1, 0);
    EXPECT_EQ(k->wheelTurns, 1);
    std::vector<params_Info*> learnable;
    c->getLearnableParameters(learnable);
    EXPECT_EQ(learnable, std::vector<params_Info*>{info("Plain")});

    // A link coming back through undo may not close a loop either: b goes,
    // takes a while it is parked, and returns.
    b->deleteControl();
    viewMan->validateUndo();
    EXPECT_EQ(a->getLinkedControl(0), nullptr);
    b->setLinkedControl(1, a);
    viewMan->undo();
    EXPECT_NE(a->getLinkedControl(0) == b && b->getLinkedControl(1) == a, true);
    press(314, 114);
    release(314, 114);
    b->mouseDoubleClick({414, 114}, 0);
}

} // namespace
