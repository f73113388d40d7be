// The meter: channel markers from meter blocks, the surround levels, blocks
// too small to read, running lights chained by cloning, dimming, and
// re-sending a module's parameters, driven by the idle tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "WidgetFixture.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_Meter.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"

using namespace qv_test;

namespace {

// Counts the redraws the meter asks for.
class CountingMeter : public QV_View_Meter
{
public:
    using QV_View_Meter::QV_View_Meter;
    // Counts each redraw request and then passes it on to the base meter, so the meter still
    // repaints as usual; the running-light test zeroes redraws before each tick and only asks
    // whether the count rose.
    void invalidate() override
    {
        ++redraws;
        QV_View_Meter::invalidate();
    }
    int32_t redraws = 0;
};

// Adds five WMod parameters to the fixture's own list, each sized for the blocks and values the
// tests below write, and gives helpers for placing a meter and reading its pixels.
class MeterTest : public WidgetFixture
{
public:
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> list = WidgetFixture::extraParameters();
        // Multi is filled below with twelve bytes: eight channel levels, where 255 marks an absent
        // channel, then the divisor from byte 8 on.
        list.push_back({"WMod", "Multi", "Multi Levels", k_complexBinary, 0, 12, 0, 0});
        // Block10 gets ten bytes, two fewer than Multi's record, so the multi-meter reader has to
        // refuse it.
        list.push_back({"WMod", "Block10", "Short Block", k_complexBinary, 0, 10, 0, 0});
        list.push_back({"WMod", "Surr", "Surround Levels", k_complexBinary, 0, 8, 0, 0});
        // The 0x100 flag is what sets Hidden apart; the module-update test shows that a parameter
        // flagged this way is not sent again.
        list.push_back({"WMod", "Hidden", "Hidden Level", k_float, 0, 100, 0, 0x100});
        list.push_back({"WMod", "Step", "Step Meter", k_meter, 0, 16, 0, 0});
        return list;
    }

protected:
    // Turns edit mode off so the meter reads and draws as in a loaded skin. A failed cast is
    // reported by EXPECT_NE and yields null, which each caller then ASSERTs on.
    QV_View_Meter* makeMeter(const QV_Rect& rect = {100, 100, 103, 16})
    {
        auto* meter = dynamic_cast<QV_View_Meter*>(addControl("Meter", rect));
        EXPECT_NE(meter, nullptr);
        if (meter) meter->setEditMode(false);
        return meter;
    }
    void writeBlock(const char* parameter, const std::vector<uint8_t>& bytes)
    {
        // Copies straight into the parameter's storage with no change notification, so the meter
        // sees the bytes only when its idle tick polls the block. The vector must not be longer
        // than that storage.
        std::memcpy(fake->getParameterValue(param(parameter)), bytes.data(), bytes.size());
    }
    // Rows (vertical meter) of column x that hold any colour.
    static std::vector<int32_t> litRows(QV_AGG_Context* context, int32_t x, int32_t y0, int32_t y1)
    {
        // Works only if an untouched pixel reads 0, so it is used on fresh offscreen contexts
        // only. x is the column, y0 is inclusive and y1 exclusive.
        std::vector<int32_t> rows;
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t raw = 0;
            context->getPixel(&raw, x, y);
            if (raw != 0) rows.push_back(y);
        }
        return rows;
    }
};

TEST_F(MeterTest, MultiMeterMarksPresentChannelsAndFallsBackWithoutDivisor)
{
    // 8 pixels wide and 101 high from y 100, so column 104 runs down its middle and row 100 is its
    // top.
    QV_View_Meter* meter = makeMeter({100, 100, 8, 101});
    ASSERT_NE(meter, nullptr);
    meter->vertical = true;
    ASSERT_TRUE(bind(meter, "MultiMeter", "Multi"));
    QV_Colour red(nullptr, "red", 0xff0000ffu);
    meter->setColour(&red, 2);
    meter->setColour(&red, 3);
    // Channel 0 at full scale of 254, channel 1 absent, divisor 0.
    writeBlock("Multi", {254, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0});
    // One tick reads the freshly written block.
    pumpIdle(1);
    EXPECT_EQ(meter->levels[0], 254);
    GuiLogCapture log;
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
    meter->draw(context.get());
    // With a divisor of 0 the meter logs this line and still draws. The full-scale 254 marker
    // lands on the top row, and the 255 bytes draw nothing.
    EXPECT_TRUE(GuiLogCapture::has("div not set - 0"));
    EXPECT_EQ(litRows(context.get(), 104, 95, 210), std::vector<int32_t>{100}) << "one marker at the top, none for 255";

    // Unchanged blocks are read again on every fifth tick only.
    pumpIdle(1);
    // The tick before this write starts the countdown. Four more ticks leave the old level in
    // place, and the fifth reads the block again.
    writeBlock("Multi", {0, 255, 255, 255, 255, 255, 255, 255, 100, 0, 0, 0});
    pumpIdle(4);
    EXPECT_EQ(meter->levels[0], 254) << "still counting down";
    pumpIdle(1);
    EXPECT_EQ(meter->levels[0], 0);
    // The divisor comes from byte 8 of the record.
    EXPECT_EQ(meter->divisor, 100);

    // A level above the divisor marks the top, not a row above the meter.
    writeBlock("Multi", {250, 255, 255, 255, 255, 255, 255, 255, 100, 0, 0, 0});
    // Five ticks after the last read bring the next one.
    pumpIdle(5);
    ASSERT_EQ(meter->levels[0], 250);
    std::unique_ptr<QV_AGG_Context> fresh(viewMan->createOffscreenContext({0, 0, 300, 300}));
    meter->draw(fresh.get());
    // 250 against a divisor of 100 would be two and a half scales up. The scan over the whole
    // 300-pixel context finds only row 100, so the marker is held at the top.
    EXPECT_EQ(litRows(fresh.get(), 104, 0, 300), std::vector<int32_t>{100});
}

TEST_F(MeterTest, BlocksTooSmallToHoldTheRecordAreSkipped)
{
    QV_View_Meter* meter = makeMeter();
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(bind(meter, "MultiMeter", "Block10"));
    writeBlock("Block10", {7, 7, 7, 7, 7, 7, 7, 7, 1, 0});
    GuiLogCapture log;
    // Six ticks include at least one of the fifth-tick reads, so the skip is logged and levels[0]
    // stays 0 instead of taking the 7s.
    pumpIdle(6);
    EXPECT_EQ(meter->levels[0], 0) << "a 10-byte block is not a levels-and-divisor record";
    EXPECT_TRUE(GuiLogCapture::has("skipped"));

    QV_View_Meter* surround = makeMeter({100, 150, 103, 16});
    ASSERT_NE(surround, nullptr);
    // The surround reader wants just eight bytes, one per channel, and takes them on the first
    // tick after binding.
    ASSERT_TRUE(bind(surround, "SurroundVU", "Surr"));
    writeBlock("Surr", {0x3f, 1, 2, 3, 4, 5, 6, 7});
    pumpIdle(1);
    EXPECT_EQ(surround->levels[0], 0x3f) << "8 bytes hold the surround levels";
}

// The surround block draws its "MeterValue" graphic in eight columns of two
// rows: a channel's high nibble above, its low nibble below.
TEST_F(MeterTest, SurroundLevelsDrawTwoRowsOfNibbles)
{
    // One call to the graphic's drawFrame: the rectangle it was given and its value in 0..1.
    struct Frame
    {
        QV_Rect rect;
        float value;
    };
    // A graphic that paints nothing and only appends each drawFrame call to the test's vector, so
    // the meter's layout can be checked without reading pixels.
    class PlacedFrames : public QV_Graphic
    {
    public:
        explicit PlacedFrames(std::vector<Frame>* log) : QV_Graphic(nullptr, 0), frames(log) {}
        void drawFrame(QV_Context*, const QV_Rect& rect, float value, float, float, QV_Colour*, QV_Colour*) override
        {
            frames->push_back({rect, value});
        }
        std::vector<Frame>* frames;
    };
    // 41 by 21 pixels gives eight columns of 41 / 8 = 5.125 pixels and two rows.
    QV_View_Meter* meter = makeMeter({100, 100, 41, 21});
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(bind(meter, "SurroundVU", "Surr"));
    std::vector<Frame> drawn;
    PlacedFrames frames(&drawn);
    meter->graphics[1] = &frames;
    const std::vector<uint8_t> levels = {0x3f, 0xf0, 0x00, 0xff, 0x12, 0x21, 0x88, 0x7e};
    writeBlock("Surr", levels);
    pumpIdle(1);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
    drawn.clear();
    meter->draw(context.get());
    // Cleared right after the draw, so the meter holds no pointer to the local graphic once the
    // test ends, and so the last draw below runs without a graphic.
    meter->graphics[1] = nullptr;
    // Sixteen frames: the upper and then the lower frame for each of the eight channels, in
    // channel order.
    ASSERT_EQ(drawn.size(), 16u);
    // Whole-pixel columns sharing the 41 pixels (the last one ends at the
    // meter's right edge), rows int(21 / 2) = 10 high.
    const float edges[] = {100, 105, 110, 115, 120, 125, 130, 135, 141};
    // Columns start on whole pixels, 5 apart (5.125 truncated), and the last one takes the
    // remainder, 135..141, 6 wide. Channel 0 is 0x3f, so its upper value is 3 / 15 = 0.2 and its
    // lower 15 / 15 = 1.
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Frame& upper = drawn[2 * i];
        const Frame& lower = drawn[2 * i + 1];
        EXPECT_EQ(upper.rect.x, edges[i]);
        EXPECT_EQ(upper.rect.y, 100.0f);
        EXPECT_EQ(lower.rect.y, 110.0f);
        EXPECT_EQ(upper.rect.x + upper.rect.width, edges[i + 1]);
        EXPECT_EQ(upper.rect.height, 10.0f);
        EXPECT_FLOAT_EQ(upper.value, float(levels[i] >> 4) / 15.0f);
        EXPECT_FLOAT_EQ(lower.value, float(levels[i] & 15) / 15.0f);
    }
    // Without the graphic there is nothing to draw the levels with.
    drawn.clear();
    meter->draw(context.get());
    EXPECT_TRUE(drawn.empty());
}

// A level meter fills from silence; a meter of a value that swings both
// ways (an LFO's output) grows from the centre. A level whose range runs on
// above 0 dB (the engine's peaks, -100..6) is marked FromMinimum by its skin,
// and then fills from the minimum whether its range lies below, around or
// above zero.
TEST_F(MeterTest, LevelBarsFillFromTheMinimumAndBipolarOnesFromZero)
{
    // litFrom..litTo is the lit share of the travel, counted from the minimum's end. Examples:
    // -96..0 at -27 lights (-27 + 96) / 96 = 0.71875 from 0. The bipolar -1..1 at -0.5 puts zero
    // at 0.5 and the value at 0.25, so 0.25..0.5 is lit. 0..16 at 4 fills 0..0.25, since zero is
    // the minimum there. With FromMinimum, -100..6 at -6 lights 94 / 106 from the bottom.
    const struct
    {
        float minimum, maximum, value;
        bool fromMinimum;
        float litFrom, litTo; // shares of the travel from the minimum's end
    } cases[] = {
        {-96, 0, -96, false, 0, 0},       {-96, 0, -27, false, 0, 0.71875f},
        {-96, 0, 0, false, 0, 1},         {-1, 1, -0.5f, false, 0.25f, 0.5f},
        {-1, 1, 1, false, 0.5f, 1},       {0, 16, 4, false, 0, 0.25f},
        {-100, 6, -100, true, 0, 0},      {-100, 6, -6, true, 0, 94.0f / 106.0f},
        {-100, 6, 6, true, 0, 1},         {-1, 1, -0.5f, true, 0, 0.25f},
        {-96, 0, -27, true, 0, 0.71875f}, {10, 20, 15, true, 0, 0.5f},
    };
    QV_Colour bar(nullptr, "bar", 0xff0000ffu);
    for (const auto& c : cases)
        for (bool vertical : {true, false}) {
            const std::string where = (vertical ? "vertical " : "horizontal ") + std::to_string(c.minimum) + ".." +
                                      std::to_string(c.maximum) + " at " + std::to_string(c.value) +
                                      (c.fromMinimum ? " from the minimum" : "");
            // 102 pixels along the travel; the scan below reads the 100 inside them, from 101 to
            // 200 across the run.
            QV_View_Meter* meter = makeMeter(vertical ? QV_Rect{100, 100, 16, 102} : QV_Rect{100, 100, 102, 16});
            ASSERT_NE(meter, nullptr);
            ASSERT_TRUE(bind(meter, "Meter Value", "Step"));
            meter->setColour(&bar, 2);
            meter->vertical = vertical;
            if (c.fromMinimum) meter->setProperty("FromMinimum", 0, "Yes");
            meter->minimum = c.minimum;
            meter->maximum = c.maximum;
            // Assigned directly with no tick, so draw works from exactly these numbers.
            meter->value = c.value;
            std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 300, 300}));
            meter->draw(context.get());
            // The 100 pixels of the travel, from the minimum's end (the bottom, or the left).
            int32_t first = -1, count = 0;
            for (int32_t i = 0; i < 100; ++i) {
                uint32_t raw = 0;
                // Vertical meters are sampled at x 108 from y 200 upward, horizontal ones at y 108
                // from x 101 rightward, so i counts pixels from the minimum's end either way.
                context->getPixel(&raw, vertical ? 108 : 101 + i, vertical ? 200 - i : 108);
                if (raw == 0) continue;
                if (first < 0) first = i;
                ++count;
            }
            // One pixel of slack on each figure allows for the rounding of bar ends. The start is
            // checked only when something is lit, since an empty bar has no start.
            EXPECT_NEAR(count, (c.litTo - c.litFrom) * 100.0f, 1.0f) << where;
            if (count > 0) {
                EXPECT_NEAR(first, c.litFrom * 100.0f, 1.0f) << where;
            }
            // Each case's meter is removed before the next one is added at the same place.
            meter->deleteControl();
            viewMan->validateUndo();
        }
}

TEST_F(MeterTest, ClonedLampsChainTheirWindowsAndRedrawWhenTheLightMoves)
{
    QV_View_Meter* first = makeMeter({100, 100, 10, 10});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(bind(first, "Meter Value", "Step"));
    first->runningLight = true;
    std::vector<QV_View_Meter*> lamps{first};
    for (int32_t i = 1; i < 3; ++i) {
        // The cloned lamps sit 12 pixels apart, at x 112 and 124.
        auto* next = makeMeter({100.0f + 12.0f * static_cast<float>(i), 100, 10, 10});
        ASSERT_NE(next, nullptr);
        // Each lamp copies from the one before it. The cases show that every copy moves the window
        // one step on: lamp i is lit for values from i up to, but not including, i + 1.
        lamps.back()->copyPropertiesTo(next);
        lamps.push_back(next);
    }
    const struct
    {
        float value;
        bool lit[3];
    } cases[] = {{0.0f, {true, false, false}},
                 {0.99f, {true, false, false}},
                 {1.0f, {false, true, false}},
                 {2.5f, {false, false, true}},
                 {3.0f, {false, false, false}}};
    for (const auto& c : cases)
        for (int32_t i = 0; i < 3; ++i) {
            // 3.0 is past the last window, so all three lamps are dark. runningLight is carried
            // over by every copy.
            EXPECT_EQ(lamps[static_cast<size_t>(i)]->inWindow(c.value), c.lit[i]) << c.value << " lamp " << i;
            EXPECT_TRUE(lamps[static_cast<size_t>(i)]->runningLight);
        }
    // The last copy still reads the first lamp's parameter.
    EXPECT_EQ(lamps[2]->ports[0].parameter, first->ports[0].parameter);

    // A wider window: the timer redraws exactly when the drawn light changes.
    auto* wide = new CountingMeter(viewMan, {200, 100, 10, 10});
    // Built directly instead of through addControl, so that its invalidate can be counted; adopt
    // puts it in the view tree.
    adopt(wide, nullptr);
    wide->setEditMode(false);
    ASSERT_TRUE(bind(wide, "Meter Value", "Step"));
    wide->runningLight = true;
    wide->runningStep = 2.0f;
    wide->runningRange = 2.0f;
    const float start = 0.0f;
    // Starting at 0 gives the first tick a known earlier value, and the single tick below settles
    // it before counting.
    wide->setParameterValue(0, &start);
    const struct
    {
        float value;
        bool redraw;
    } steps[] = {{1.0f, false}, {2.0f, true}, {3.0f, false}, {4.0f, true}, {5.0f, false}};
    pumpIdle(1);
    for (const auto& s : steps) {
        wide->redraws = 0;
        // A silent set changes the engine's value without notifying anyone; the meter only sees it
        // on the next tick.
        fake->setFloatSilently(param("Step"), s.value);
        pumpIdle(1);
        // Only the ticks that reach 2 and 4, multiples of runningStep, redraw. A move that stays
        // inside one step asks for no redraw.
        EXPECT_EQ(wide->redraws > 0, s.redraw) << s.value;
    }
}

TEST_F(MeterTest, DimmingFadesTheLampThroughItsWindow)
{
    QV_View_Meter* lamp = makeMeter({100, 100, 10, 10});
    ASSERT_NE(lamp, nullptr);
    ASSERT_TRUE(bind(lamp, "Meter Value", "Step"));
    lamp->runningLight = true;
    lamp->dimming = true;
    // Step 4 and range 2: the lamp is lit from 4 up to, but not including, 6, and it fades as the
    // value climbs through that span.
    lamp->runningStep = 4.0f;
    lamp->runningRange = 2.0f;
    QV_Colour white(nullptr, "white", 0xffffffffu);
    lamp->setColour(&white, 2);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 200, 200}));
    std::vector<uint32_t> alphas;
    for (float v : {4.0f, 5.0f, 5.9f, 6.0f}) {
        // Cleared on each pass, so one draw does not add to the next.
        context->clear();
        lamp->setParameterValue(0, &v);
        lamp->draw(context.get());
        uint32_t raw = 0;
        // The lamp's centre pixel. The raw word only has to compare larger for a brighter white.
        context->getPixel(&raw, 105, 105);
        alphas.push_back(raw);
    }
    EXPECT_GT(alphas[0], alphas[1]);
    EXPECT_GT(alphas[1], alphas[2]);
    EXPECT_EQ(alphas[3], 0u) << "outside the window the lamp is dark";
}

TEST_F(MeterTest, ModuleUpdateResendsTheModulesParametersButNotMetersOrFlagged)
{
    // The meter watches Meter. Plain and Hidden are bound to knobs, so the values the knobs show
    // reveal what was sent again.
    QV_View_Meter* meter = makeMeter();
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(bind(meter, "Meter Value", "Meter"));
    meter->moduleUpdate = true;
    auto* plain = dynamic_cast<QV_View_Knob*>(addControl("Knob", {300, 100, 28, 28}));
    auto* hidden = dynamic_cast<QV_View_Knob*>(addControl("Knob", {340, 100, 28, 28}));
    ASSERT_TRUE(plain && hidden);
    ASSERT_TRUE(bind(plain, "Knob Value", "Plain"));
    ASSERT_TRUE(bind(hidden, "Knob Value", "Hidden"));
    // Silent sets: the knobs keep showing their old values until something sends these parameters
    // again.
    fake->setFloatSilently(param("Plain"), 80.0f);
    fake->setFloatSilently(param("Hidden"), 70.0f);
    pumpIdle(1);
    // Plain still shows 50, its earlier value, because the silent set alone sends nothing.
    EXPECT_FLOAT_EQ(plain->value, 50.0f) << "no change of the meter, nothing re-sent";
    fake->setFloatSilently(param("Meter"), 0.5f);
    // Two ticks after the meter's value changes, Plain shows 80 and the meter shows 0.5.
    pumpIdle(2);
    EXPECT_FLOAT_EQ(plain->value, 80.0f);
    // Hidden carries the 0x100 flag, so it stays at 0 and does not take 70.
    EXPECT_FLOAT_EQ(hidden->value, 0.0f) << "flagged parameters are left alone";
    EXPECT_FLOAT_EQ(meter->value, 0.5f);
}

TEST_F(MeterTest, SetupTextRoundTrip)
{
    QV_View_Meter* meter = makeMeter();
    ASSERT_NE(meter, nullptr);
    meter->vertical = true;
    meter->dimming = true;
    meter->runningLight = true;
    meter->runningStep = 3.0f;
    meter->runningRange = 0.5f;
    meter->fromMinimum = true;
    const std::string lines = propertyLines(meter);
    QV_View_Meter* copy = makeMeter({100, 150, 103, 16});
    ASSERT_NE(copy, nullptr);
    // Copies the six properties by name only, reading each value back out of the written text.
    for (const char* key : {"direction", "Dimming", "RunningLight", "runningStep", "runningRange", "FromMinimum"}) {
        const size_t at = lines.find(std::string("name='") + key + "'");
        ASSERT_NE(at, std::string::npos) << key;
        // Adding 7 skips past value=' to the first character of the value; the value ends at the
        // next quote.
        const size_t v = lines.find("value='", at) + 7;
        copy->setProperty(key, 0, lines.substr(v, lines.find('\'', v) - v).c_str());
    }
    // moduleUpdate was never set, so it has to stay off in the copy as well.
    EXPECT_TRUE(copy->vertical && copy->dimming && copy->runningLight && copy->fromMinimum && !copy->moduleUpdate);
    EXPECT_FLOAT_EQ(copy->runningStep, 3.0f);
    EXPECT_FLOAT_EQ(copy->runningRange, 0.5f);
}

} // namespace
