// The meta range, the XY pad and the meta XY pad over the fixture's "PCore"
// meta parameters (the editions have none).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SetupTextOf.h"
#include "WidgetFixture.h"
#include "controls/QV_View_Knob.h"
#include "core/QV_STD.h"
#include "controls/QV_View_MetaXY.h"
#include "controls/QV_View_XY.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Adds PCore axes X_1 to Y_2 spanning -1 to 1. For each of slots 11 and 23 it adds an upper depth
// ML and a lower depth MR, both spanning -100 to 100, and a target reference MT from -1 to 4096
// with default -1. WMod "A" has the long name "Second", which the feedback check expects.
class MetaPadTest : public WidgetFixture
{
protected:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> table = WidgetFixture::extraParameters();
        for (const char* axis : {"X_1", "Y_1", "X_2", "Y_2"}) table.push_back({"PCore", axis, axis, k_float, -1, 1, 0});
        for (const char* slot : {"11", "23"}) {
            table.push_back({"PCore", std::string("ML") + slot, "Depth up", k_float, -100, 100, 0});
            table.push_back({"PCore", std::string("MR") + slot, "Depth down", k_float, -100, 100, 0});
            table.push_back({"PCore", std::string("MT") + slot, "Target", k_paramRef, -1, 4096, -1});
        }
        table.push_back({"WMod", "A", "Second", k_float, 0, 100, 50});
        return table;
    }
    int32_t core(const char* shortName) const { return fake->indexOf("PCore", shortName); }
    // Fails the test if the created control is not a T. It leaves edit mode so that presses act as
    // they do in play.
    template <class T>
    T* make(const char* type, const QV_Rect& bounds)
    {
        auto* control = dynamic_cast<T*>(addControl(type, bounds));
        EXPECT_NE(control, nullptr);
        if (control) control->setEditMode(false);
        return control;
    }
    // A meta range of 167 x 10 at (100, 100) bound to slot 1 of meta 1.
    QV_View_MetaRange* makeRange()
    {
        auto* range = make<QV_View_MetaRange>("MetaRange", {100, 100, 167, 10});
        if (!range) return nullptr;
        EXPECT_TRUE(bind(range, "Upper", "ML11", "PCore"));
        EXPECT_TRUE(bind(range, "Lower", "MR11", "PCore"));
        EXPECT_TRUE(bind(range, "Param", "MT11", "PCore"));
        // Clears the sets made while binding, so hostValues in the tests holds only what the test
        // itself caused.
        clearRecords();
        return range;
    }
    // Points slot 11's target at a parameter by writing that parameter's index into MT11 from the
    // view. A null name writes -1, which leaves the range with no target.
    void target(const char* shortName)
    {
        float v = shortName ? static_cast<float>(param(shortName)) : -1.0f;
        fake->setParameterFromView(core("MT11"), &v);
    }
};

// ---------------------------------------------------------------------------
// Meta range
// ---------------------------------------------------------------------------

TEST_F(MetaPadTest, MetaRangeTakesTheTargetSpanWithoutTouchingTheEnginesRecords)
{
    QV_View_MetaRange* range = makeRange();
    ASSERT_NE(range, nullptr);
    float three = 3.0f;
    fake->setParameterFromView(core("ML11"), &three);
    EXPECT_EQ(range->metaParameter, fake->findParameter("PCore", "X_1"));
    // A copy is taken so the engine's ML11 record can be compared after the target changes the
    // range's own span.
    const params_Info before = *fake->getParameterInfo(core("ML11"), false);

    target("Small");
    EXPECT_EQ(range->target, info("Small"));
    for (const auto& r : range->ranges) {
        EXPECT_EQ(r.minimum, -1.0f);
        EXPECT_EQ(r.maximum, 1.0f);
        EXPECT_EQ(r.defaultValue, 0.0f);
    }
    EXPECT_EQ(range->ranges[0].value, 1.0f) << "a depth of 3 is held in the new span";
    const params_Info* after = fake->getParameterInfo(core("ML11"), false);
    EXPECT_EQ(after->minValue, before.minValue);
    EXPECT_EQ(after->maxValue, before.maxValue);
    EXPECT_EQ(after->defaultValue, before.defaultValue);

    // With the target gone, the range goes back to the depth's own -100 to 100 span.
    target(nullptr);
    EXPECT_EQ(range->target, nullptr);
    for (const auto& r : range->ranges) {
        EXPECT_EQ(r.minimum, -100.0f);
        EXPECT_EQ(r.maximum, 100.0f);
        EXPECT_EQ(r.value, 0.0f);
    }
}

// The handles stand at x 183.5 because the middle of the range is 100 + 167 / 2.
TEST_F(MetaPadTest, MetaRangePressGrabsTheNearerHandleWithinTenUnits)
{
    QV_View_MetaRange* range = makeRange();
    ASSERT_NE(range, nullptr);
    // Both depths at 0: the handles stand at x 183.5, the upper at y 100,
    // the lower at y 110.
    const struct
    {
        QV_Point point;
        bool taken;
        int32_t mode;
    } cases[] = {
        {{183.5f, 91.0f}, true, 0},   // 9 above the upper handle
        {{183.5f, 90.0f}, false, -1}, // 10 above: no handle, no target
        {{183.5f, 105.0f}, true, 1},  // as near to both: the lower one
        {{192.5f, 110.0f}, true, 1},  // 9 beside the lower handle
    };
    for (const auto& c : cases) {
        // Each case resets dragMode, so a grab left by the previous case cannot pass for a new
        // one.
        range->dragMode = -1;
        EXPECT_EQ(range->mouseDown(c.point, 0), c.taken) << c.point.x << "," << c.point.y;
        EXPECT_EQ(range->dragMode, c.mode) << c.point.x << "," << c.point.y;
    }
    // Dragging the upper handle to the right end sends the range's maximum.
    range->mouseDown({183.5f, 95.0f}, 0);
    // x 400 lies past the range's right end at 267. The value is pinned, so only the maximum of
    // 100 is sent.
    range->mouseDrag({400.0f, 95.0f}, 0);
    EXPECT_EQ(hostValues(core("ML11")), std::vector<float>{100.0f});

    // With a target, a press away from the handles drags the target; right
    // lowers it.
    fake->setFloatSilently(param("Plain"), 30.0f);
    // With Plain at 30, a drag of 16 units to the right gives 20.
    target("Plain");
    ASSERT_TRUE(range->mouseDown({110.0f, 105.0f}, 0));
    EXPECT_EQ(range->dragMode, 2);
    range->mouseDrag({126.0f, 105.0f}, 0);
    EXPECT_EQ(hostValues(param("Plain")), std::vector<float>{20.0f});
}

TEST_F(MetaPadTest, MetaRangeDoubleClicksCycleAcrossAllMetaRanges)
{
    QV_View_MetaRange* range = makeRange();
    ASSERT_NE(range, nullptr);
    auto* other = make<QV_View_MetaRange>("MetaRange", {100, 200, 167, 10});
    ASSERT_TRUE(bind(other, "Upper", "ML23", "PCore"));
    ASSERT_TRUE(bind(other, "Lower", "MR23", "PCore"));
    ASSERT_TRUE(bind(other, "Param", "MT23", "PCore"));
    fake->setFloatSilently(param("Plain"), 30.0f);
    target("Plain");
    float plain = static_cast<float>(param("Plain"));
    fake->setParameterFromView(core("MT23"), &plain);
    clearRecords();
    // The step is static and shared by every meta range, so it is reset here to start the cycle
    // from a known point. With the target at 30 in 0 to 100: step 0 sends 0 and 0, step 1 sends
    // -30 and 70, and step 2, taken by the other range, sends 70 and -30.
    QV_View_MetaRange::doubleClickStep = 0;

    range->mouseDoubleClick({0, 0}, 0);
    range->mouseDoubleClick({0, 0}, 0);
    other->mouseDoubleClick({0, 0}, 0);
    EXPECT_EQ(hostValues(core("ML11")), (std::vector<float>{0.0f, -30.0f}));
    EXPECT_EQ(hostValues(core("MR11")), (std::vector<float>{0.0f, 70.0f}));
    EXPECT_EQ(hostValues(core("ML23")), std::vector<float>{70.0f}) << "the other range goes on with step 2";
    EXPECT_EQ(hostValues(core("MR23")), std::vector<float>{-30.0f});
}

TEST_F(MetaPadTest, MetaRangeTypedSlotBindsItsThreeParameters)
{
    const struct
    {
        const char* typed;
        bool binds;
    } cases[] = {{"23", true}, {"10", false}, {"89", false}, {"", false}};
    for (const auto& c : cases) {
        // addControl leaves the control in edit mode, which the slot input needs. make would turn
        // edit mode off.
        auto* range = dynamic_cast<QV_View_MetaRange*>(addControl("MetaRange", {100, 100, 167, 10}));
        ASSERT_NE(range, nullptr);
        ASSERT_TRUE(range->isInEditMode());
        // The typed slot is a static buffer. Closing the text input reads it: "23" binds ML23,
        // MR23 and MT23, while "10", "89" and an empty entry bind nothing.
        QV_STD::copyText(QV_View_MetaRange::typedSlot, sizeof QV_View_MetaRange::typedSlot, c.typed);
        range->receiveMessage(nullptr, k_msgTextInputClosed, 0, nullptr);
        EXPECT_EQ(range->getParamInfo(0) == fake->findParameter("PCore", "ML23"), c.binds) << c.typed;
        EXPECT_EQ(range->getParamInfo(1) == fake->findParameter("PCore", "MR23"), c.binds) << c.typed;
        EXPECT_EQ(range->getParamInfo(2) == fake->findParameter("PCore", "MT23"), c.binds) << c.typed;
        if (!c.binds) {
            EXPECT_EQ(range->getParamInfo(0), nullptr) << c.typed;
        }
    }

    // The whole road: an edit-mode double click asks for the slot, not for
    // a new name.
    auto* range = dynamic_cast<QV_View_MetaRange*>(addControl("MetaRange", {100, 300, 167, 10}));
    ASSERT_NE(range, nullptr);
    const std::string name = range->getName();
    // The edit-mode double click opens the text input, and dialogs.type answers it with "23".
    doubleClick(180, 305);
    dialogs.type("23");
    EXPECT_EQ(range->getName(), name);
    EXPECT_EQ(range->getParamInfo(2), fake->findParameter("PCore", "MT23"));
}

// ---------------------------------------------------------------------------
// XY pad
// ---------------------------------------------------------------------------

TEST_F(MetaPadTest, XYPadPinsAtTheEdgesAndSendsOnlyWhatChanged)
{
    // The pad has an inset of 3 and usable spans of 160 across and 80 down. The press at (103,
    // 183) is the bottom-left corner, so X is 0 and Y is 0. The first drag pins X at 0, which is
    // unchanged and so not sent again. The next drag pins X at 100, and the last one pins Y at 1.
    auto* pad = make<QV_View_XY>("XY", {100, 100, 167, 87});
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(bind(pad, "X Value", "Plain"));
    ASSERT_TRUE(bind(pad, "Y Value", "Small"));
    clearRecords();
    press(103, 183);
    drag(20, 143);  // v = 1 - (143 - 103) / 80 = 0.5
    drag(600, 143); // only X moves
    drag(600, 10);
    release(600, 10);
    EXPECT_EQ(hostValues(param("Plain")), (std::vector<float>{0.0f, 100.0f}));
    EXPECT_EQ(hostValues(param("Small")), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    // The pointer's spot on a non-square pad maps back to the same fractions.
    pad->mouseDrag({100 + 3 + 160 * 0.25f, 103 + 80 * 0.75f}, 0);
    EXPECT_FLOAT_EQ(pad->fraction(0, pad->ranges[0].value), 0.25f);
    EXPECT_FLOAT_EQ(pad->fraction(1, pad->ranges[1].value), 0.25f);

    doubleClick(150, 150);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 50.0f);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Small")), 0.5f);

    // A press with button 3 opens the menu.
    click(150, 150, 0, 3);
    ASSERT_GT(menus.shows, 0);
    EXPECT_NE(menus.find("MidiLearn"), nullptr);
    EXPECT_EQ(menus.find("assign to"), nullptr) << "only the MIDI-learn entries";
    EXPECT_EQ(fake->floatValue(param("Plain")), 50.0f) << "a right press moves nothing";
}

// The pad without a puck image: a crosshair through the puck across the
// whole pad and a solid puck, in a corner as in the middle, never outside.
TEST_F(MetaPadTest, XYPadDrawsACrosshairAndASolidPuckInside)
{
    auto* pad = make<QV_View_XY>("XY", {0, 0, 40, 40});
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(bind(pad, "X Value", "Plain"));
    ASSERT_TRUE(bind(pad, "Y Value", "Small"));
    QV_Colour puck;
    puck.setPacked(0xe8c36affu);
    pad->colours[2] = &puck;
    // The context is 48 square around a 40-square pad, so the pixels at 41 lie outside the pad.
    // red reads the low byte of each raw pixel.
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 48, 48}));
    ASSERT_NE(context, nullptr);
    const auto red = [&](int32_t x, int32_t y) {
        uint32_t raw = 0;
        context->getPixel(&raw, x, y);
        return raw & 0xff;
    };
    const struct
    {
        float x, y;     // parameter values
        int32_t px, py; // the puck's centre pixel
    } cases[] = {{50.0f, 0.5f, 20, 20}, {0.0f, 0.0f, 3, 36}, {100.0f, 1.0f, 36, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const float x = c.x, y = c.y;
        fake->setParameterFromView(param("Plain"), &x);
        fake->setParameterFromView(param("Small"), &y);
        context->clear();
        pad->draw(context.get());
        EXPECT_GT(red(c.px, c.py), 200u) << "the puck";
        // farX and farY are taken on the side away from the puck. They lie on the crosshair lines
        // but clear of the puck itself.
        const int32_t farX = c.px < 20 ? 30 : 8, farY = c.py < 20 ? 30 : 8;
        EXPECT_GT(red(c.px, farY), 40u) << "the crosshair's vertical line";
        EXPECT_GT(red(farX, c.py), 40u) << "the crosshair's horizontal line";
        EXPECT_EQ(red(farX, farY), 0u) << "nothing off the lines";
        for (int32_t i = 0; i < 48; ++i) {
            EXPECT_EQ(red(i, 41) + red(41, i), 0u) << "outside the pad at " << i;
        }
    }
}

TEST_F(MetaPadTest, XYPadOnACurveStaysPutWhenTheHostSendsTheValueBack)
{
    auto* pad = make<QV_View_XY>("XY", {100, 100, 167, 87});
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(bind(pad, "X Value", "Curved"));
    ASSERT_TRUE(bind(pad, "Y Value", "Plain"));
    // 32 of the 160 units is a fifth of the way across, so the pad places the value at 20 before
    // the curve is applied.
    press(103 + 32, 143); // a fifth of the way across
    release(103 + 32, 143);
    const float placed = pad->ranges[0].value;
    EXPECT_NEAR(placed, 20.0f, 0.05f);
    const float sent = fake->floatValue(param("Curved"));
    EXPECT_LT(sent, 15.0f) << "the curve bends the value below the position";

    // The host's echo, then a later automation value.
    fake->setParameterFromView(param("Curved"), &sent);
    EXPECT_NEAR(pad->ranges[0].value, placed, 0.05f);
    const float full = 100.0f;
    fake->setParameterFromView(param("Curved"), &full);
    EXPECT_FLOAT_EQ(pad->ranges[0].value, 100.0f);
}

// ---------------------------------------------------------------------------
// Meta XY pad
// ---------------------------------------------------------------------------

TEST_F(MetaPadTest, MetaXYMovesItsTargetsFromWhereTheyStood)
{
    auto* pad = make<QV_View_MetaXY>("MetaXY", {100, 100, 28, 28});
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(bind(pad, "MetaX Value1", "Plain"));
    ASSERT_TRUE(bind(pad, "MetaX Value2", "A"));
    ASSERT_TRUE(bind(pad, "MetaY Value1", "Wide"));
    // Plain and A span 0 to 100. Across the 28-unit pad, a drag of 10 right moves them by 5 with
    // no modifier and by 0.1 with shift. With alt, A moves by 5 the other way.
    EXPECT_EQ(pad->stepX, 1.0f);
    EXPECT_EQ(pad->stepY, 100.0f);
    clearRecords();

    const struct
    {
        int32_t modifiers;
        float plain;
        float second;
    } cases[] = {{0, 55.0f, 55.0f}, {k_modShift, 50.1f, 50.1f}, {k_modAlt, 55.0f, 45.0f}};
    for (const auto& c : cases) {
        fake->setFloatSilently(param("Plain"), 50.0f);
        fake->setFloatSilently(param("A"), 50.0f);
        fake->setFloatSilently(param("Wide"), 0.0f);
        pad->mouseDown({110, 110}, c.modifiers);
        pad->mouseDrag({120, 110}, 0);
        pad->mouseUp({120, 110}, 0);
        EXPECT_NEAR(fake->floatValue(param("Plain")), c.plain, 1e-4f) << c.modifiers;
        EXPECT_NEAR(fake->floatValue(param("A")), c.second, 1e-4f) << c.modifiers;
        EXPECT_EQ(fake->floatValue(param("Wide")), 0.0f) << "no vertical motion";
    }
    // In another display mode the alt state of the last mode-0 press stays.
    pad->displayMode = 1;
    fake->setFloatSilently(param("Plain"), 50.0f);
    fake->setFloatSilently(param("A"), 50.0f);
    pad->mouseDown({110, 110}, 0);
    pad->mouseDrag({110, 100}, 0);
    // A drag 10 units up at stepY 100 takes Wide from 0 to 500.
    EXPECT_NEAR(fake->floatValue(param("Wide")), 500.0f, 1e-3f) << "up raises the vertical targets";
    pad->mouseDrag({120, 100}, 0);
    EXPECT_NEAR(fake->floatValue(param("A")), 45.0f, 1e-4f);
    pad->mouseUp({120, 100}, 0);
    // "Second" is the long name of parameter A, the target changed last.
    EXPECT_EQ(feedbackTag(), "Second") << "the hint shows the last changed target";

    // The wheel moves only the vertical targets.
    clearRecords();
    // One wheel step adds stepY, taking Wide from 500 to 600. Plain, a horizontal target, receives
    // no value.
    pad->mouseWheel(1, 0);
    EXPECT_NEAR(fake->floatValue(param("Wide")), 600.0f, 1e-3f);
    EXPECT_TRUE(hostValues(param("Plain")).empty());
}

TEST_F(MetaPadTest, MetaXYGrabFeedbackAndWidthToggle)
{
    auto* pad = make<QV_View_MetaXY>("MetaXY", {100, 100, 28, 28});
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(bind(pad, "MetaX Value1", "Wide"));
    ASSERT_TRUE(bind(pad, "MetaY Value1", "Plain"));
    clearRecords();

    // Mode 2: a press outside the ring (30 without its image) is taken and
    // does nothing.
    pad->displayMode = 2;
    // 114 is the pad's centre (100 + 28 / 2). A press 40 units to the right lies outside the ring,
    // and it is taken without starting a drag.
    EXPECT_TRUE(pad->mouseDown({114 + 40, 114}, 0));
    EXPECT_FALSE(pad->dragging);
    pad->mouseDrag({200, 50}, 0);
    // No set calls at all shows that the drag after the refused grab sent nothing.
    EXPECT_TRUE(fake->setCalls.empty());

    // Mode 1: the width toggles between none and full, the pan returns home.
    pad->displayMode = 1;
    fake->setFloatSilently(param("Plain"), 100.0f);
    fake->setFloatSilently(param("Wide"), 1200.0f);
    // The first double click sets both the pan and the width to 0. The second, made after the
    // clock has moved on by 2000 ticks, brings Plain back to 100.
    doubleClick(114, 114);
    EXPECT_EQ(fake->floatValue(param("Plain")), 0.0f);
    EXPECT_EQ(fake->floatValue(param("Wide")), 0.0f);
    advanceTicks(2000);
    doubleClick(114, 114);
    EXPECT_EQ(fake->floatValue(param("Plain")), 100.0f);
}

TEST_F(MetaPadTest, MetaXYTakesItsTargetsFromTheSelection)
{
    auto* pad = make<QV_View_MetaXY>("MetaXY", {100, 100, 28, 28});
    auto* first = make<QV_View_Knob>("Knob", {200, 100, 28, 28});
    auto* second = make<QV_View_Knob>("Knob", {250, 100, 28, 28});
    ASSERT_TRUE(pad && first && second);
    ASSERT_TRUE(bind(first, "Knob Value", "Plain"));
    ASSERT_TRUE(bind(second, "Knob Value", "A"));
    ASSERT_TRUE(bind(pad, "MetaX Value1", "Wide"));
    viewMan->selectControl(first, true);
    viewMan->selectControl(second, true);

    // With two knobs selected, the "Selection 2 X" entry binds their parameters to X slots 0 and 1
    // and clears slots 2 and 3.
    menus.wanted = "Selection 2 X";
    pad->setEditMode(true);
    pad->createMenu({110, 110}, true);
    std::vector<params_Info*> bound;
    for (int32_t i = 0; i < 4; ++i) bound.push_back(pad->getParamInfo(i));
    EXPECT_EQ(bound, (std::vector<params_Info*>{info("Plain"), info("A"), nullptr, nullptr}));
    EXPECT_EQ(QV_View_MetaXY::pendingAxis, 0);
    EXPECT_EQ(pad->getParamInfo(4), nullptr) << "the vertical axis is left alone";
}

TEST_F(MetaPadTest, MetaXYSetupTextOnlyBeyondModeZero)
{
    auto* pad = make<QV_View_MetaXY>("MetaXY", {100, 100, 28, 28});
    ASSERT_NE(pad, nullptr);
    pad->setEditMode(true);
    // In display mode 0 the setup text holds none of the display or sensitivity keys. After mode 2
    // is set, displayMode and controlSensitivityY are written.
    std::string text = setupTextOf(pad);
    for (const char* key : {"displayMode", "displayLineWidth", "controlSensitivity", "sensitivity"})
        EXPECT_EQ(text.find(key), std::string::npos) << key << "\n" << text;
    pad->setProperty("controlSensitivityY", 0, "2.5");
    EXPECT_EQ(pad->sensitivityY, 2.5f);
    pad->setProperty("displayMode", 0, "2");
    text = setupTextOf(pad);
    EXPECT_NE(text.find("name='displayMode' id='0' value='2'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='controlSensitivityY' id='0' value='2.5"), std::string::npos) << text;
}

} // namespace
