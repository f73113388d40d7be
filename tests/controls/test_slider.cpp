// The slider and the fader box: drag laws, drag scale over geometries, wheel,
// return to default, setup text, step hints, painting faders by drag and the
// highlighted step, driven through the headless window; value bars that
// stay inside the control for every range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_FaderBox.h"
#include "controls/QV_View_Slider.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"

using namespace qv_test;

namespace {

constexpr uint32_t k_shift = QV_WindowState::k_shift;

bool isLit(QV_Context* context, int32_t x, int32_t y)
{
    uint32_t raw = 0;
    context->getPixel(&raw, x, y);
    return raw != 0;
}

// Painted pixels of a 300 x 300 canvas outside the control's bounds.
int32_t litOutside(QV_Context* context, const QV_Rect& bounds)
{
    int32_t count = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const bool inside =
                x >= bounds.x && x < bounds.x + bounds.width && y >= bounds.y && y < bounds.y + bounds.height;
            if (!inside && isLit(context, x, y)) ++count;
        }
    return count;
}

class SliderTest : public WidgetFixture
{
protected:
    QV_View_Slider* makeSlider(const char* parameter, const QV_Rect& rect, bool vertical, float start = NAN)
    {
        auto* slider = dynamic_cast<QV_View_Slider*>(addControl("Slider", rect));
        EXPECT_NE(slider, nullptr);
        if (!slider) return nullptr;
        slider->setEditMode(false);
        slider->vertical = vertical;
        if (!std::isnan(start)) fake->setFloatSilently(param(parameter), start);
        if (parameter) {
            EXPECT_TRUE(bind(slider, "Slider Value", parameter));
        }
        clearRecords();
        return slider;
    }
    void removeControl(QV_ViewControl* control)
    {
        control->deleteControl();
        viewMan->validateUndo();
    }
};

TEST_F(SliderTest, DragScaleIsARoundFigureForEveryGeometry)
{
    // Vertical, no handle graphic: the travel is the height less the insets.
    const struct
    {
        float height;
        float inset;
        float minimum, maximum;
        float scale;
    } cases[] = {
        {103, 0, 0, 1000, 10.0f},    // range above 1.5 x travel (154.5)
        {103, 0, 0, 200, 2.0f},      // just above 1.5 x travel
        {103, 0, 0, 1, 1.0f / 200},  // range far below the travel
        {103, 0, 0, 120, 1.0f},      // between travel and 1.5 x travel
        {0, 0, 0, 100, 1.0f},        // no travel area at all
        {20, 16, 0, 100, 1.0f},      // insets larger than the slider
        {103, 0, 5, 5, 1.0f},        // empty range
        {103, 0, 5, 1, 1.0f},        // reversed range
        {103, 0, 0, INFINITY, 1.0f}, // broken range
        {103, 0, 0, 3e38f, 1e36f},   // huge ranges still meet a candidate
    };
    QV_View_Slider* slider = makeSlider(nullptr, {100, 100, 24, 103}, true);
    ASSERT_NE(slider, nullptr);
    for (const auto& c : cases) {
        slider->bounds.height = c.height;
        slider->topInset = slider->bottomInset = c.inset;
        slider->minimum = c.minimum;
        slider->maximum = c.maximum;
        const float scale = slider->getDragScale();
        if (c.scale >= 1e36f)
            EXPECT_TRUE(std::isfinite(scale) && scale > 1.0f) << c.maximum;
        else
            EXPECT_FLOAT_EQ(scale, c.scale) << c.height << " " << c.inset << " " << c.minimum << ".." << c.maximum;
    }
}

TEST_F(SliderTest, DragLawsFollowRangeLengthAndPress)
{
    // Horizontal 0..100 pressed beside the handle: whole numbers under the pointer.
    QV_View_Slider* slider = makeSlider("Plain", {100, 100, 103, 24}, false, 10.0f);
    ASSERT_NE(slider, nullptr);
    press(150, 110);
    drag(170, 110);
    release(170, 110);
    const std::vector<float> whole = hostValues(param("Plain"));
    ASSERT_GE(whole.size(), 2u);
    EXPECT_FLOAT_EQ(whole.front(), 49.0f);
    EXPECT_FLOAT_EQ(whole.back(), 68.0f);
    for (float v : whole) EXPECT_EQ(v, std::floor(v));
    removeControl(slider);

    // 0..1 longer than 100 pixels: the pointer's position in steps of 0.01.
    slider = makeSlider("Small", {100, 100, 24, 150}, true, 0.1f);
    ASSERT_NE(slider, nullptr);
    press(110, 175);
    drag(110, 130);
    release(110, 130);
    EXPECT_NEAR(fake->floatValue(param("Small")), 0.8f, 1e-5f);
    removeControl(slider);

    // Range x 100 at least the height: relative from the current value,
    // wherever it is pressed (half a unit per pixel here).
    slider = makeSlider("Plain", {100, 100, 24, 103}, true, 50.0f);
    ASSERT_NE(slider, nullptr);
    press(110, 105);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 50.0f) << "the press does not jump";
    drag(110, 95);
    release(110, 95);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 55.0f);
    clearRecords();

    // Shift: fine, 0.01 per pixel.
    press(110, 150, k_shift);
    drag(110, 140, k_shift);
    release(110, 140, k_shift);
    EXPECT_NEAR(fake->floatValue(param("Plain")), 55.1f, 1e-4f);
}

TEST_F(SliderTest, EmptyRangeOrNoTravelSendsNoNaNAndDrawsAtTheMinimum)
{
    QV_View_Slider* slider = makeSlider("Plain", {100, 100, 24, 103}, true, 50.0f);
    ASSERT_NE(slider, nullptr);
    QV_Colour bar(nullptr, "bar", 0xff0000ffu);
    slider->setColour(&bar, 2);
    // An absolute drag with a handle as long as the slider has nothing to measure.
    slider->handleGrabbed = false;
    slider->straightValue = false;
    slider->fineMode = false;
    slider->handleLength = 103.0f;
    slider->mouseDrag({110, 150}, 0);
    EXPECT_TRUE(hostValues(param("Plain")).empty());
    slider->minimum = slider->maximum = 7.0f;
    EXPECT_FLOAT_EQ(slider->getNormalisedValue(), 0.0f);
    EXPECT_FLOAT_EQ(slider->getValueFromPoint({110, 150}), 7.0f);
    slider->handleLength = 0.0f;
    slider->mouseDrag({110, 150}, 0);
    for (float v : hostValues(param("Plain"))) EXPECT_FALSE(std::isnan(v));
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
    slider->draw(context.get());
    uint32_t raw = 0;
    context->getPixel(&raw, 110, 150);
    EXPECT_EQ(raw, 0u) << "an empty range draws no bar";
}

TEST_F(SliderTest, ValueBarRunsFromZeroInsideTheRangeElseFromTheMinimumAndStaysInsideTheSlider)
{
    // lit: the stretch of the travel the bar covers, as shares measured
    // from the minimum's end. The bar starts at zero when the range holds
    // it inside, else at the minimum (a level of -96..0 dB is empty at
    // silence); values beyond the range reach past its ends.
    const struct
    {
        float minimum, maximum, value;
        float litFrom, litTo;
        bool feedback; // shown through the feedback port ("Meter", 0..1)
    } cases[] = {
        {0, 1, 0, 0, 0, false},      {0, 1, 1, 0, 1, false},          {0, 1, -0.5f, 0, 0, false},
        {0, 1, 1.5f, 0, 1, false},   {20, 20000, 20, 0, 0, false},    {20, 20000, 20000, 0, 1, false},
        {20, 20000, 0, 0, 0, false}, {20, 20000, 40000, 0, 1, false}, {-1, 1, -1, 0, 0.5f, false},
        {-1, 1, 1, 0.5f, 1, false},  {-1, 1, -3, 0, 0.5f, false},     {-1, 1, 3, 0.5f, 1, false},
        {-10, -2, -10, 0, 0, false}, {-10, -2, -2, 0, 1, false},      {-10, -2, -20, 0, 0, false},
        {-10, -2, 0, 0, 1, false},   {-96, 0, -96, 0, 0, false},      {-96, 0, -27, 0, 0.71875f, false},
        {-96, 0, 0, 0, 1, false},    {0, 1, 1.5f, 0, 1, true},        {0, 1, -0.5f, 0, 0, true},
    };
    QV_Colour bar(nullptr, "bar", 0xff0000ffu);
    for (const auto& c : cases)
        for (bool vertical : {true, false}) {
            const QV_Rect rect = vertical ? QV_Rect{100, 100, 24, 103} : QV_Rect{100, 100, 103, 24};
            QV_View_Slider* slider = makeSlider(nullptr, rect, vertical);
            ASSERT_NE(slider, nullptr);
            slider->setColour(&bar, 2);
            if (c.feedback) {
                ASSERT_TRUE(bind(slider, "Feedback", "Meter"));
                slider->minimum = 20.0f; // port 0's range plays no part
                slider->maximum = 20000.0f;
                slider->feedbackValue = c.value;
            } else {
                slider->minimum = c.minimum;
                slider->maximum = c.maximum;
                slider->value = c.value;
            }
            std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
            slider->draw(context.get());
            const auto lit = [&context](int32_t x, int32_t y) { return isLit(context.get(), x, y); };
            const std::string where = (vertical ? "vertical " : "horizontal ") + std::to_string(c.minimum) + ".." +
                                      std::to_string(c.maximum) + " at " + std::to_string(c.value);
            EXPECT_EQ(litOutside(context.get(), rect), 0) << where;
            // Along the travel through the middle of the bar: 101 pixels
            // from the minimum's end (the bottom, or the left).
            const auto travelPixel = [vertical](int32_t i) {
                return vertical ? QV_Point{112, float(201 - i)} : QV_Point{float(101 + i), 112};
            };
            int32_t count = 0;
            for (int32_t i = -1; i <= 101; ++i)
                if (lit(int32_t(travelPixel(i).x), int32_t(travelPixel(i).y))) ++count;
            const float length = (c.litTo - c.litFrom) * 101.0f;
            EXPECT_NEAR(count, length, 1.0f) << where;
            if (length > 2.0f) {
                const QV_Point middle = travelPixel(int32_t((c.litFrom + c.litTo) / 2.0f * 101.0f));
                EXPECT_TRUE(lit(int32_t(middle.x), int32_t(middle.y))) << where;
            }
            removeControl(slider);
        }
}

TEST_F(SliderTest, FeedbackTakesOverAndIntegerStepsPublishTheirNames)
{
    QV_View_Slider* slider = makeSlider("Small", {100, 100, 24, 150}, true, 0.1f);
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(bind(slider, "Feedback", "Meter"));
    fake->setFloatSilently(param("Meter"), 0.3f);
    pumpIdle(2);
    slider->feedbackIsValue = 1;
    clearRecords();
    press(110, 250); // below the slider's travel: the drag leaves the value alone
    const std::vector<float> sent = hostValues(param("Small"));
    ASSERT_FALSE(sent.empty());
    EXPECT_FLOAT_EQ(sent.front(), 0.3f);
    release(110, 250);
    removeControl(slider);

    // A stepped slider sets the step under the pointer and names it.
    slider = makeSlider("Menu", {100, 100, 24, 100}, true, 0.0f);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->stepped);
    EXPECT_EQ(std::string(slider->getValueName(1)), "Resonance");
    EXPECT_EQ(slider->getValueName(4), nullptr);
    click(110, 130); // second quarter from the top of four steps: step 2
    EXPECT_FLOAT_EQ(fake->floatValue(param("Menu")), 2.0f);
    EXPECT_EQ(feedbackTag(), std::string(info("Menu")->name));
    EXPECT_EQ(feedbackText(), "none");
    click(110, 199);
    EXPECT_EQ(feedbackText(), "Cutoff");
}

TEST_F(SliderTest, FeedbackPortLeavesTheSlidersOwnValue)
{
    QV_View_Slider* slider = makeSlider("Plain", {100, 100, 24, 103}, true, 80.0f);
    ASSERT_NE(slider, nullptr);
    fake->setFloatSilently(param("Meter"), 0.3f);
    ASSERT_TRUE(bind(slider, "Feedback", "Meter"));
    pumpIdle(2);
    wheel(110, 150, 1);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 81.0f) << "one step from the slider's value, not the meter's";
}

TEST_F(SliderTest, WheelStepsFineAndReversed)
{
    const struct
    {
        const char* parameter;
        bool upsideDown;
        int32_t direction;
        uint32_t state;
        float start, expected;
    } cases[] = {
        {"Small", false, 1, 0, 0.5f, 0.51f}, {"Small", true, 1, 0, 0.5f, 0.49f},
        {"Plain", false, 1, 0, 50, 51},      {"Plain", false, -1, 0, 50, 49},
        {"Plain", true, -1, 0, 50, 51},      {"Plain", false, 1, k_shift, 50, 50.01f},
        {"Plain", false, 1, 0, 100, 100},    {"Menu", false, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        QV_View_Slider* slider = makeSlider(c.parameter, {100, 100, 24, 103}, true, c.start);
        ASSERT_NE(slider, nullptr);
        slider->upsideDown = c.upsideDown;
        wheel(110, 150, c.direction, c.state);
        EXPECT_NEAR(fake->floatValue(param(c.parameter)), c.expected, 1e-4f) << c.parameter << " " << c.direction;
        removeControl(slider);
    }
}

TEST_F(SliderTest, ReturnToDefaultOnReleaseAndNoWheel)
{
    QV_View_Slider* slider = makeSlider("Plain", {100, 100, 24, 103}, true, 20.0f);
    ASSERT_NE(slider, nullptr);
    slider->wantRTZ = 1;
    press(110, 150);
    drag(110, 130);
    EXPECT_NE(fake->floatValue(param("Plain")), 50.0f);
    release(110, 130);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 50.0f);
    clearRecords();
    wheel(110, 150, 1);
    EXPECT_TRUE(hostValues(param("Plain")).empty());
    EXPECT_TRUE(undoNames().empty());
}

// A right press offers MIDI learn of the bound parameter; the context menu
// switches direction and order and picks the value formatter.
TEST_F(SliderTest, PopupLearnsAndContextMenuSwitchesDirectionOrderAndFormatter)
{
    QV_View_Slider* slider = makeSlider("Plain", {100, 100, 120, 16}, false, 30.0f);
    ASSERT_NE(slider, nullptr);
    menus.wanted = "MidiLearn";
    click(150, 108, 0, 3);
    ASSERT_NE(menus.find("MidiLearn"), nullptr);
    const auto learn = fake->setCallsOf(fake->indexOf("PCore", "MidiC"));
    ASSERT_FALSE(learn.empty());
    EXPECT_EQ(learn.back().asInt(0), param("Plain"));
    EXPECT_EQ(learn.back().asInt(1), 1);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 30.0f) << "the popup press changes no value";

    const struct
    {
        const char* item;
        bool vertical, upsideDown;
    } steps[] = {{"vertical", true, false}, {"upsideDown", true, true}, {"vertical", false, true}};
    for (const auto& step : steps) {
        menus.wanted = step.item;
        slider->createMenu({150, 108}, true);
        EXPECT_EQ(slider->vertical, step.vertical) << step.item;
        EXPECT_EQ(slider->upsideDown, step.upsideDown) << step.item;
    }
    EXPECT_EQ(menus.entries().front().text, slider->getName());
    const auto formatters = menus.submenu("Value To String");
    ASSERT_FALSE(formatters.empty());
    EXPECT_EQ(formatters.front().text, "generic");
    EXPECT_TRUE(formatters.front().checked);
    menus.wanted = "percent";
    slider->createMenu({150, 108}, true);
    EXPECT_STREQ(slider->getPort(0)->formatter->getName(), "percent");
}

TEST_F(SliderTest, DirectionAndOrderRoundTrip)
{
    for (bool vertical : {true, false})
        for (bool upsideDown : {true, false}) {
            QV_View_Slider* slider = makeSlider(nullptr, {100, 100, 24, 103}, vertical);
            ASSERT_NE(slider, nullptr);
            slider->upsideDown = upsideDown;
            const std::string lines = propertyLines(slider);
            EXPECT_NE(lines.find(vertical ? "value='vertical'" : "value='horizontal'"), std::string::npos);
            EXPECT_EQ(lines.find("upsideDown") != std::string::npos, upsideDown);
            auto* copy = dynamic_cast<QV_View_Slider*>(addControl("Slider", {200, 100, 24, 103}));
            ASSERT_NE(copy, nullptr);
            copy->vertical = !vertical;
            copy->upsideDown = !upsideDown;
            copy->setProperty("direction", 0, vertical ? "vertical" : "horizontal");
            copy->setProperty("order", 0, upsideDown ? "upsideDown" : "normal");
            EXPECT_EQ(copy->vertical, vertical);
            EXPECT_EQ(copy->upsideDown, upsideDown);
            removeControl(copy);
            removeControl(slider);
        }
}

class FaderBoxTest : public WidgetFixture
{
protected:
    // 16 vertical faders in a 162 x 102 box: cells of 10 pixels from x = 101,
    // inner height 100 from y = 101. Faders 0..2 on "Plain", "Small", "Wide".
    QV_View_FaderBox* makeBox()
    {
        auto* box = dynamic_cast<QV_View_FaderBox*>(addControl("FaderBox16", {100, 100, 162, 102}));
        EXPECT_NE(box, nullptr);
        if (!box) return nullptr;
        box->setEditMode(false);
        EXPECT_TRUE(bind(box, "Value 1", "Plain"));
        EXPECT_TRUE(bind(box, "Value 2", "Small"));
        EXPECT_TRUE(bind(box, "Value 3", "Wide"));
        clearRecords();
        return box;
    }
};

TEST_F(FaderBoxTest, DragSetsOnlyTheFadersUnderEachEvent)
{
    QV_View_FaderBox* box = makeBox();
    ASSERT_NE(box, nullptr);
    const float quarter = 0.25f;
    box->setParameterValue(2, &quarter);
    // Press over fader 0 at three quarters, jump over fader 1 to fader 2.
    press(105, 126);
    drag(125, 176);
    release(125, 176);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Plain")), 75.0f);
    EXPECT_TRUE(hostValues(param("Small")).empty()) << "a fader between two events keeps its value";
    EXPECT_FLOAT_EQ(box->value[1], 0.25f);
    EXPECT_FLOAT_EQ(fake->floatValue(param("Wide")), -2500.0f);
    EXPECT_EQ(box->faderAt({100.5f, 150}), -1);
    EXPECT_EQ(box->faderAt({262, 150}), -1);
    clearRecords();
    press(100, 150, 0, 3); // right button: not taken
    release(100, 150, 0, 3);
    EXPECT_TRUE(hostValues(param("Small")).empty());
}

TEST_F(FaderBoxTest, HighlightedStepFollowsTheTimerAndShowsAtZero)
{
    QV_View_FaderBox* box = makeBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(bind(box, "Hilite Step", "Meter"));
    QV_Colour value(nullptr, "value", 0x00ff00ffu);
    QV_Colour hilite(nullptr, "hilite", 0xff0000ffu);
    box->setColour(&value, 2);
    box->setColour(&hilite, 3);
    fake->setFloatSilently(param("Meter"), 17.0f); // wraps to step 1
    pumpIdle(2);
    EXPECT_EQ(box->highlightedStep, 1);
    const float zero = 0.0f;
    box->setParameterValue(2, &zero);
    box->setParameterValue(1, &zero);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
    box->draw(context.get());
    const auto litRows = [&context](int32_t x) {
        int32_t rows = 0;
        for (int32_t y = 100; y < 202; ++y) {
            uint32_t raw = 0;
            context->getPixel(&raw, x, y);
            if (raw != 0) ++rows;
        }
        return rows;
    };
    EXPECT_GE(litRows(115), 1) << "the highlighted fader at 0 shows a line";
    EXPECT_LE(litRows(115), 2);
    EXPECT_EQ(litRows(105), 0) << "an unlit fader at 0 shows nothing";
}

TEST_F(FaderBoxTest, BarsOfRangesWithoutZeroOrValuesBeyondStayInsideTheBox)
{
    QV_View_FaderBox* box = makeBox();
    ASSERT_NE(box, nullptr);
    QV_Colour value(nullptr, "value", 0x00ff00ffu);
    QV_Colour hilite(nullptr, "hilite", 0xff0000ffu);
    box->setColour(&value, 2);
    box->setColour(&hilite, 3);
    const float ranges[][3] = {{20, 20000, 40000}, {-10, -2, -20}, {0, 1, -0.5f}, {-10, -2, -30}};
    for (int32_t i = 0; i < 4; ++i) {
        box->minimum[i] = ranges[i][0];
        box->maximum[i] = ranges[i][1];
        box->value[i] = ranges[i][2];
    }
    box->highlightedStep = 3; // its bar lies wholly below the bottom: the line shows at the edge
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
    box->draw(context.get());
    const auto lit = [&context](int32_t x, int32_t y) { return isLit(context.get(), x, y); };
    EXPECT_EQ(litOutside(context.get(), box->bounds), 0);
    EXPECT_TRUE(lit(105, 150)) << "a value beyond the maximum fills the fader";
    EXPECT_FALSE(lit(115, 150)) << "a value below a negative range shows no bar: it fills from its minimum";
    EXPECT_FALSE(lit(125, 150)) << "a value below a range from zero shows no bar";
    EXPECT_TRUE(lit(135, 199) && !lit(135, 197)) << "the highlighted fader's line stays at its bottom edge";
}

} // namespace
