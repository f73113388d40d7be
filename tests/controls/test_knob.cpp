// The knob: travel laws, ring angles, steps, wheel, menus, setup text and
// drawing, driven through the headless window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_Label.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_ValueTaper.h"

using namespace qv_test;

namespace {

// Modifier bits passed as the state of presses, drags and wheel events.
constexpr uint32_t k_shift = QV_WindowState::k_shift;
constexpr uint32_t k_control = QV_WindowState::k_control;

// Builds a bound knob and drives it with synthetic mouse events through the headless window, on
// top of WidgetFixture's helpers and records.
class KnobTest : public WidgetFixture
{
protected:
    // A knob of 28 x 28 at (100, 100) outside edit mode, centre (114, 114).
    QV_View_Knob* makeKnob(const char* parameter = "Plain", float start = NAN)
    {
        auto* knob = dynamic_cast<QV_View_Knob*>(addControl("Knob", {100, 100, 28, 28}));
        EXPECT_NE(knob, nullptr);
        if (!knob) return nullptr;
        knob->setEditMode(false);
        // The start value is written silently before binding, so it becomes the knob's starting
        // value and leaves nothing in the records; NAN leaves the parameter as it is.
        if (!std::isnan(start)) fake->setFloatSilently(param(parameter), start);
        // A null parameter leaves the knob unbound, which the tests use to reach its own default
        // and to make copies.
        if (parameter) {
            EXPECT_TRUE(bind(knob, "Knob Value", parameter));
        }
        // Records made during setup are dropped, so each test sees only its own gestures, host
        // values and undo steps.
        clearRecords();
        return knob;
    }
    // One drag from the centre: press, moves to each height above it, release.
    void dragUp(const std::vector<int32_t>& heights, uint32_t state = 0)
    {
        // Heights are offsets above the press point, not increments; the release lands on the last
        // one, or on the centre for an empty list.
        press(114, 114, state);
        for (int32_t h : heights) drag(114, 114 - h, state);
        release(114, 114 - (heights.empty() ? 0 : heights.back()), state);
    }
    // Changes the parameter as the view side would, so the bound knob follows it; used to set a
    // value between cases.
    void setHost(const char* parameter, float v) { fake->setParameterFromView(param(parameter), &v); }
    std::string propertyLines(QV_ViewControl* control)
    {
        // The knob writes its properties to a FILE, so a temporary file is rewound and read back
        // whole into a string.
        std::FILE* file = std::tmpfile();
        control->writePropertyLines(file);
        std::string text;
        std::rewind(file);
        for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
        std::fclose(file);
        return text;
    }
};

TEST_F(KnobTest, IsTheRegisteredKnobType)
{
    QV_View_Knob* knob = makeKnob(nullptr);
    ASSERT_NE(knob, nullptr);
    // The type record and the instance-numbered name show the knob came from the registered
    // factory.
    EXPECT_EQ(knob->getControlTypeInfo(), &QV_View_Knob::typeInfo);
    EXPECT_EQ(std::string(knob->getName()), "Knob " + std::to_string(knob->getInstanceNumber()));
    EXPECT_TRUE(knob->usesGestures());
    EXPECT_TRUE(knob->hasRoundOutline());
    // The value port takes float parameters only; Steps is an integer parameter, so the binding
    // fails.
    EXPECT_FALSE(bind(knob, "Knob Value", "Steps")) << "an integer parameter is refused on the value port";
}

TEST_F(KnobTest, TravelStepFollowsTheRange)
{
    const struct
    {
        const char* parameter;
        float step;
    } cases[] = {{"Plain", 1.0f}, {"Small", 0.04f}, {"Wide", 40.0f}};
    // Each parameter's range sets the travel step: Plain, spanning 0 to 100, gets 1.
    for (const auto& c : cases) {
        QV_View_Knob* knob = makeKnob(c.parameter);
        EXPECT_FLOAT_EQ(knob->travelStep, c.step) << c.parameter;
    }
}

TEST_F(KnobTest, AngleAroundTheCentreGivesTheValue)
{
    // 42 is the value the bottom dead zone must leave untouched.
    QV_View_Knob* knob = makeKnob("Plain", 42.0f);
    // Points 100 units from the centre (114, 114); the sweep starts 30
    // degrees left of straight down and runs clockwise over the top.
    const struct
    {
        int32_t x, y;
        float minimum, maximum;
        float expected;
        const char* what;
    } cases[] = {
        {114, 14, 0, 100, 50.0f, "straight up is the middle"},
        {214, 114, 0, 100, 80.0f, "right is 240 degrees"},
        {14, 114, 0, 100, 20.0f, "left is 60 degrees"},
        {156, 204, 0, 100, 100.0f, "305 degrees counts as 300: the maximum"},
        {72, 204, 0, 100, 0.0f, "past 350 degrees counts as 0: the minimum"},
        {114, 214, 0, 100, 42.0f, "the bottom (330 degrees) leaves the value"},
        {38, 50, 0, 100, 33.0f, "100.1 degrees, range 100: whole units"},
        {38, 50, 0, 40, 13.0f, "range 40: halves, truncated"},
        {38, 50, 0, 10, 3.25f, "range 10: quarters, truncated"},
    };
    // The angle from the start maps linearly over 300 degrees: right is 240, and 240 / 300 × 100 =
    // 80. (156, 204) is 25 degrees right of straight down, 305, and counts as the maximum; (72,
    // 204) is 355 and counts as the minimum.
    for (const auto& c : cases) {
        knob->minimum = c.minimum;
        knob->maximum = c.maximum;
        // (38, 50) lies 76 left and 64 above the centre, about 49.9 degrees left of up, so 150 −
        // 49.9 = 100.1 degrees: 33.37 on 0..100 cut to 33, 13.35 on 0..40 cut to the half 13, 3.34
        // on 0..10 cut to the quarter 3.25.
        EXPECT_FLOAT_EQ(knob->getValueFromPoint({float(c.x), float(c.y)}), c.expected) << c.what;
    }
}

TEST_F(KnobTest, OneDragIsOneGestureAndOneUndoStep)
{
    QV_View_Knob* knob = makeKnob("Plain", 50.0f);
    // The value follows the latest height, not the sum: 20 units at half a step of 1 gives 50 + 10
    // = 60.
    dragUp({10, 20});
    EXPECT_FLOAT_EQ(knob->value, 60.0f) << "plain travel: half a travel step per unit";
    EXPECT_EQ(hostValues(param("Plain")).back(), 60.0f);
    // One press, drag and release makes a single begin and end gesture pair and a single undo
    // entry, however many moves lie between.
    ASSERT_EQ(gestures().size(), 2u);
    EXPECT_TRUE(gestures()[0].begin);
    EXPECT_FALSE(gestures()[1].begin);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"});
    // The feedback names the bound parameter by its display name, the same text a parent label
    // gets on binding.
    EXPECT_EQ(feedbackTag(), "Plain Level");
}

TEST_F(KnobTest, CurvedParametersReachTheHostMapped)
{
    QV_View_Knob* knob = makeKnob("Curved", 50.0f);
    const float start = knob->value;
    EXPECT_NE(start, 50.0f) << "the knob stands at the curve's position of the value";
    dragUp({20});
    // The knob moves in curve positions; the host receives the position mapped back through the
    // parameter's taper, which differs from the position itself.
    const float expected = qvMapTaper(info("Curved"), k_taperToValue, knob->value);
    EXPECT_NE(expected, knob->value);
    EXPECT_FLOAT_EQ(hostValues(param("Curved")).back(), expected);
}

TEST_F(KnobTest, QuantisedTravelStaysOnItsGrid)
{
    {
        QV_View_Knob* knob = makeKnob("Plain", 0.0f);
        // Values are held to multiples of 45 inside 0..100, so the travel rises to 45, then 90,
        // and stays there because 135 would pass the maximum.
        knob->quantiseStep = 45.0f;
        std::vector<float> seen;
        press(114, 114);
        for (int32_t h : {100, 200, 400, 800}) {
            drag(114, 114 - h);
            seen.push_back(knob->value);
        }
        // The release lands on the last drag height, 114 − 800.
        release(114, -686);
        EXPECT_EQ(seen, (std::vector<float>{45.0f, 90.0f, 90.0f, 90.0f})) << "step 45 on 0..100 stops at 90";
    }
    {
        QV_View_Knob* knob = makeKnob("Plain", 0.0f);
        knob->quantiseStep = 5.0f;
        // 102 is no multiple of 5; with a step this small the drag still reaches the exact maximum
        // rather than stopping at 100.
        knob->maximum = 102.0f;
        dragUp({10, 300});
        EXPECT_FLOAT_EQ(knob->value, 102.0f) << "a step below 6 ends exactly at the maximum";
    }
}

TEST_F(KnobTest, SnapSwallowsThreeDragEvents)
{
    QV_View_Knob* knob = makeKnob("Plain", 50.0f);
    // With a snap of 1, reaching a multiple swallows the next three drag events.
    knob->customSnap = 1.0f;
    press(114, 114);
    drag(114, 112); // 51: a snap point
    const size_t sent = hostValues(param("Plain")).size();
    for (int32_t h : {10, 12, 14}) drag(114, 114 - h);
    EXPECT_EQ(hostValues(param("Plain")).size(), sent) << "three events dropped";
    EXPECT_FLOAT_EQ(knob->value, 51.0f);
    // The fourth move counts from the press point: 16 units at half a step gives 50 + 8 = 58, so
    // the swallowed moves leave no lag.
    drag(114, 114 - 16);
    EXPECT_FLOAT_EQ(knob->value, 58.0f) << "the fourth goes through";
    release(114, 98);
}

TEST_F(KnobTest, ControlClickAndDoubleClickGoToTheDefault)
{
    QV_View_Knob* knob = makeKnob("Plain", 80.0f);
    // A press and release with control held resets to the default, 50 here, without any drag.
    press(114, 114, k_control);
    release(114, 114, k_control);
    EXPECT_FLOAT_EQ(knob->value, 50.0f) << "control-click";

    // The host value is moved away again so the double click has something to reset.
    setHost("Plain", 90.0f);
    doubleClick(114, 114);
    EXPECT_FLOAT_EQ(knob->value, 50.0f) << "double click";

    // In modulo mode the default's equivalent nearest the value.
    knob->useModulo = 1;
    knob->quantiseStep = 30.0f;
    setHost("Plain", 90.0f);
    doubleClick(114, 114);
    EXPECT_FLOAT_EQ(knob->value, 80.0f);
    // The bound knob is removed so the unbound one made next is the only control at the centre.
    knob->deleteControl();
    viewMan->validateUndo();

    // Unbound, both still go to the knob's own default and record no undo.
    knob = makeKnob(nullptr);
    // Each pass starts at 20 and applies one of the two reset gestures to the unbound knob.
    for (const bool control : {true, false}) {
        knob->value = 20.0f;
        if (control)
            click(114, 114, k_control);
        else
            doubleClick(114, 114);
        EXPECT_FLOAT_EQ(knob->value, 50.0f) << (control ? "control-click" : "double click");
    }
    EXPECT_TRUE(undoNames().empty());
}

TEST_F(KnobTest, WheelNudgesTheValue)
{
    const struct
    {
        float start;
        int32_t direction;
        uint32_t state;
        float quantise;
        float expected;
        const char* what;
    } cases[] = {
        {50.0f, 1, k_shift, 0, 50.01f, "shift: +0.01"},
        {50.0f, -1, k_shift, 0, 49.99f, "shift: -0.01"},
        {100.0f, 1, k_shift, 0, 100.0f, "shift: never past the maximum"},
        {0.0f, -1, k_shift, 0, 0.0f, "shift: never below the minimum"},
        {50.0f, 1, 0, 5, 55.0f, "quantised: one step"},
        {98.0f, 1, 0, 5, 98.0f, "quantised: a step out of range is ignored"},
        {50.0f, 1, 0, 0, 51.0f, "plain: a drag of two units"},
    };
    // One knob serves every case; setHost moves it to each start value and the quantise step is
    // set per case.
    QV_View_Knob* knob = makeKnob("Plain");
    for (const auto& c : cases) {
        setHost("Plain", c.start);
        knob->quantiseStep = c.quantise;
        // One notch moves by 0.01 with shift, by one step with a quantise step, and otherwise like
        // a two-unit drag, 2 × 0.5 = 1. Past the range, shift clamps but a step is dropped: 98 + 5
        // = 103 leaves 98.
        wheel(114, 114, c.direction, c.state);
        EXPECT_NEAR(knob->value, c.expected, 1e-4f) << c.what;
        pumpIdle(25); // the wheel gesture ends
    }
}

TEST_F(KnobTest, MenuParameterNamesTheKnobAndNoneSwitchesItOff)
{
    QV_View_Knob* knob = makeKnob("Plain", 70.0f);
    // The label will follow the current name of the value bound to the Menu port.
    QV_ViewControl* label = knob->addLabel(QV_View_Knob::typeInfo.flags);
    ASSERT_NE(label, nullptr);
    // The Menu port takes the names of the Menu parameter's values, four of them here.
    ASSERT_TRUE(bind(knob, "Menu", "Menu"));
    ASSERT_EQ(knob->numMenuNames, 4);
    EXPECT_STREQ(knob->menuNames[1], "Resonance") << "value names, as the host shows them";
    EXPECT_STREQ(knob->getLabelText(), "Cutoff");

    // Menu value 2 switches the knob off: it ignores the wheel, its label shows '...' and it is
    // drawn at its default.
    setHost("Menu", 2.0f);
    EXPECT_FALSE(knob->isActive());
    EXPECT_STREQ(knob->getLabelText(), "...");
    EXPECT_FLOAT_EQ(knob->getDrawPosition(), 0.5f) << "an inactive knob shows its default";

    clearRecords();
    wheel(114, 114, 1);
    EXPECT_TRUE(hostValues(param("Plain")).empty()) << "the wheel is ignored";
    pumpIdle(25);

    // The menu stub will pick Drive; while inactive a left click opens the value menu instead of
    // starting a drag.
    menus.wanted = "Drive";
    click(114, 114);
    ASSERT_EQ(menus.shows, 1) << "a left press opens the value menu";
    ASSERT_GE(menus.entries().size(), 5u) << "four names and a separator";
    EXPECT_TRUE(menus.find("none")->checked);
    // Choosing Drive writes its index 3 to the Menu parameter, and the knob becomes active again.
    EXPECT_FLOAT_EQ(fake->floatValue(param("Menu")), 3.0f);
    EXPECT_TRUE(knob->isActive());
    EXPECT_STREQ(knob->getLabelText(), "Drive");
}

TEST_F(KnobTest, OutOfRangeMenuValuesAreClampedToTheNames)
{
    QV_View_Knob* knob = makeKnob("Plain");
    ASSERT_TRUE(bind(knob, "Menu", "Menu"));
    // Negative, too large, huge and NaN values on port 1 must each still yield a name.
    for (float v : {-40.0f, 99.0f, 1e30f, NAN}) {
        knob->setParameterValue(1, &v);
        ASSERT_NE(knob->getCurrentMenuName(), nullptr);
    }
    const float high = 99.0f;
    // 99 is clamped to the last name, Drive.
    knob->setParameterValue(1, &high);
    EXPECT_STREQ(knob->getCurrentMenuName(), "Drive");
}

TEST_F(KnobTest, StepLoopsEndForEverySetting)
{
    QV_View_Knob* knob = makeKnob("Plain", 50.0f);
    const struct
    {
        float quantise;
        uint8_t modulo;
        const char* what;
    } cases[] = {{-5.0f, 0, "negative step"},
                 {0.0f, 1, "modulo of 0"},
                 {-3.0f, 1, "negative modulo"},
                 {60.0f, 0, "fewer than two steps"},
                 {1e-30f, 0, "a tiny step"}};
    // Each degenerate setting is dragged far and double-clicked, and must come back with a drawn
    // position in 0..1 and a value in 0..100.
    for (const auto& c : cases) {
        knob->quantiseStep = c.quantise;
        knob->useModulo = c.modulo;
        dragUp({40, 4000});
        doubleClick(114, 114);
        const float p = knob->getDrawPosition();
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << c.what;
        EXPECT_TRUE(knob->value >= 0.0f && knob->value <= 100.0f) << c.what;
    }
    // A step of 60 fits once into 0..100, so there is no grid and 30 is drawn at 30 / 100 = 0.3.
    knob->quantiseStep = 60.0f;
    knob->useModulo = 0;
    setHost("Plain", 30.0f);
    EXPECT_FLOAT_EQ(knob->getDrawPosition(), 0.3f) << "one step only: drawn linearly";
}

TEST_F(KnobTest, ContextMenuCopiesTheValueIntoSettings)
{
    QV_View_Knob* knob = makeKnob("Plain", 30.0f);
    const struct
    {
        const char* item;
        float QV_View_Knob::*field;
    } cases[] = {{"Value To CustomScale", &QV_View_Knob::customScale},
                 {"Value To CustomSnap", &QV_View_Knob::customSnap},
                 {"Value To PointerRadius", &QV_View_Knob::pointerRadius},
                 {"Value To PointerSize", &QV_View_Knob::pointerSize},
                 {"Value To Quantise", &QV_View_Knob::quantiseStep}};
    // Each 'Value To' item copies the knob's current value, 30, into the field named by the member
    // pointer.
    for (const auto& c : cases) {
        menus.wanted = c.item;
        knob->createMenu({114, 114}, true);
        EXPECT_FLOAT_EQ(knob->*(c.field), 30.0f) << c.item;
    }
    // The menu opens with the knob's name; the formatter submenu lists generic first, checked
    // while no other formatter is chosen.
    EXPECT_EQ(menus.entries().front().text, knob->getName());
    const auto formatters = menus.submenu("Value To String");
    ASSERT_FALSE(formatters.empty());
    EXPECT_EQ(formatters.front().text, "generic");
    EXPECT_TRUE(formatters.front().checked);

    // Value To Modulo switches modulo on; choosing percent sets the value port's formatter.
    menus.wanted = "Value To Modulo";
    knob->createMenu({114, 114}, true);
    EXPECT_TRUE(knob->isModulo());
    menus.wanted = "percent";
    knob->createMenu({114, 114}, true);
    EXPECT_STREQ(knob->getPort(0)->formatter->getName(), "percent");
}

TEST_F(KnobTest, PropertiesRoundTrip)
{
    QV_View_Knob* knob = makeKnob("Plain");
    EXPECT_NE(propertyLines(knob).find("name='backgroundNeedsValue' id='0' value='NO'"), std::string::npos)
        << "the knob's default differs from the descriptor's";
    // Every field is moved off its default, so the copy can only match by reading the written
    // lines.
    knob->customScale = 0.5f;
    knob->customSnap = 2.0f;
    knob->radialExtent = 0.25f;
    knob->quantiseStep = 4.0f;
    knob->useModulo = 1;
    knob->normedMouseTravel = 40;
    knob->pointerSize = 12.0f;
    knob->pointerRadius = 70.0f;
    knob->touchSelect = 0;
    knob->foreGroundBlend = 2;
    const std::string text = propertyLines(knob);

    // The copy is unbound, so its fields can only come from the properties.
    QV_View_Knob* copy = makeKnob(nullptr);
    size_t at = 0;
    while ((at = text.find("PROPERTY", at)) != std::string::npos) {
        char key[64] = {};
        char value[64] = {};
        // Name and value are read from each PROPERTY line, skipping the control name; the widths
        // stay inside the 64-byte buffers and lines that don't match are passed over.
        if (std::sscanf(text.c_str() + at, "PROPERTY control='%*[^']' name='%63[^']' id='0' value='%63[^']'", key,
                        value) == 2)
            copy->setProperty(key, 0, value);
        // The search resumes one character on so the same line is not found again.
        ++at;
    }
    EXPECT_FLOAT_EQ(copy->customScale, 0.5f);
    EXPECT_FLOAT_EQ(copy->customSnap, 2.0f);
    EXPECT_FLOAT_EQ(copy->radialExtent, 0.25f);
    EXPECT_FLOAT_EQ(copy->quantiseStep, 4.0f);
    EXPECT_EQ(copy->useModulo, 1);
    EXPECT_EQ(copy->normedMouseTravel, 40);
    EXPECT_FLOAT_EQ(copy->pointerSize, 12.0f);
    EXPECT_FLOAT_EQ(copy->pointerRadius, 70.0f);
    EXPECT_EQ(copy->touchSelect, 0);
    EXPECT_EQ(copy->foreGroundBlend, 2);

    const struct
    {
        const char* key;
        const char* value;
        float quantise;
        uint8_t modulo;
    } older[] = {{"quantize", "3", 3.0f, 0}, {"modulo", "12", 12.0f, 1}, {"modulo", "0", 0.0f, 0}};
    // Older keys still load: quantize sets only the step, while modulo sets the step and switches
    // modulo on for a non-zero value and off for 0.
    for (const auto& o : older) {
        copy->setProperty(o.key, 0, o.value);
        EXPECT_FLOAT_EQ(copy->quantiseStep, o.quantise) << o.key << o.value;
        EXPECT_EQ(copy->useModulo, o.modulo) << o.key << o.value;
    }
}

TEST_F(KnobTest, RingPressSetsTheValueByAngle)
{
    QV_View_Knob* knob = makeKnob("Plain", 10.0f);
    knob->radialExtent = 1.0f; // the ring reaches one knob radius further out
    press(114, 90);            // above the knob, on the ring: 150 degrees
    EXPECT_FLOAT_EQ(knob->value, 50.0f);
    // radialDrag is static, shared by every knob, and records whether the current press sets
    // values by angle.
    EXPECT_TRUE(QV_View_Knob::radialDrag);
    drag(138, 114); // right: 240 degrees
    EXPECT_FLOAT_EQ(knob->value, 80.0f);
    release(138, 114);

    press(114, 138); // the bottom of the ring: fine travel, no jump
    EXPECT_FALSE(QV_View_Knob::radialDrag);
    EXPECT_FLOAT_EQ(knob->value, 80.0f);
    // Ten units up from the bottom of the ring move the value by only 0.1.
    drag(114, 128);
    EXPECT_FLOAT_EQ(knob->value, 80.1f);
    release(114, 128);
}

TEST_F(KnobTest, PointerStandsWhereTheValueSays)
{
    QV_View_Knob* knob = makeKnob("Plain");
    // Bounds of 40 × 40 at the origin put the centre at (20, 20) within the offscreen context.
    knob->bounds = {0, 0, 40, 40};
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 40, 40}));
    ASSERT_NE(context, nullptr);
    // Pointer tip directions: 0 at 210 degrees (down left), 0.5 straight
    // up, 1 at 150 degrees (down right).
    const struct
    {
        float value;
        int32_t x, y;
    } cases[] = {{0.0f, 14, 29}, {50.0f, 20, 11}, {100.0f, 25, 29}};
    // Each value is set through the host and the knob drawn on a cleared context; the sampled
    // pixel near the pointer tip must be light in red and green.
    for (const auto& c : cases) {
        setHost("Plain", c.value);
        context->clear();
        knob->draw(context.get());
        uint32_t raw = 0;
        context->getPixel(&raw, c.x, c.y);
        // The low byte holds red, the next one green.
        const uint32_t red = raw & 0xff, green = (raw >> 8) & 0xff;
        EXPECT_GT(red, 160u) << "value " << c.value;
        EXPECT_GT(green, 160u) << "value " << c.value;
    }
}

// The value arc of a range around zero grows from the top: none at zero,
// only on the right above it, only on the left below it; a range from zero
// grows from the start of the travel.
TEST_F(KnobTest, BipolarArcGrowsFromZero)
{
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 40, 40}));
    ASSERT_NE(context, nullptr);
    // Counts the arc's yellow pixels left and right of the centre line.
    const auto arcPixels = [&](QV_View_Knob* knob) {
        context->clear();
        knob->draw(context.get());
        std::pair<int32_t, int32_t> count{0, 0};
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                uint32_t raw = 0;
                context->getPixel(&raw, x, y);
                const uint32_t r = raw & 0xff, g = (raw >> 8) & 0xff, b = (raw >> 16) & 0xff;
                // Yellow here means high red and green with low blue; x below 20 counts as left of
                // the centre line.
                if (r > 180 && g > 150 && b < 140) ++(x < 20 ? count.first : count.second);
            }
        return count;
    };
    const struct
    {
        const char* parameter;
        float value;
        bool left, right;
    } cases[] = {
        {"Wide", 0.0f, false, false},  {"Wide", 2500.0f, false, true}, {"Wide", -2500.0f, true, false},
        {"Plain", 0.0f, false, false}, {"Plain", 25.0f, true, false},
    };
    // Wide at 0 shows no arc, above zero only on the right, below only on the left; Plain at 25
    // grows from the start of travel, on the left only.
    for (const auto& c : cases) {
        QV_View_Knob* knob = makeKnob(c.parameter, c.value);
        knob->bounds = {0, 0, 40, 40};
        const auto [left, right] = arcPixels(knob);
        EXPECT_EQ(left > 0, c.left) << c.parameter << " at " << c.value << ": " << left << " left";
        EXPECT_EQ(right > 0, c.right) << c.parameter << " at " << c.value << ": " << right << " right";
    }
}

} // namespace
