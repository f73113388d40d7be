// The step editor: step counts, gestures, the workbench transformations, the
// shared noise, and the edit menu's commands with their undo steps, driven
// through the headless window.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "editors/QV_View_GenericStep.h"
#include "platform/window/QV_KeyMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Modifier bits as the headless window reports them. k_rightButton is the button value that click
// takes for right-button presses here.
constexpr uint32_t k_shift = QV_WindowState::k_shift;
constexpr uint32_t k_alt = QV_WindowState::k_alt;
constexpr uint32_t k_rightButton = 3;

class StepEditorTest : public WidgetFixture
{
public:
    // Adds the step editor's parameters to the fixture's. These are two binary blocks of 512 and
    // 1024 bytes (128 and 256 floats), an integer count with 18 choices (0..17), and three meters
    // for the playing step and the wave display.
    std::vector<FakeParameter> extraParameters() const override
    {
        auto list = WidgetFixture::extraParameters();
        list.push_back({"WMod", "Blk", "Step Block", k_complexBinary, 0, 512, 0, 0});
        list.push_back({"WMod", "Blk1k", "Long Step Block", k_complexBinary, 0, 1024, 0, 0});
        list.push_back({"WMod", "NTab", "Step Count", k_int, 0, 17, 11});
        list.push_back({"WMod", "SMet", "Step Meter", k_meter, 0, 16, 0, 0});
        list.push_back({"WMod", "WMode", "Wave Mode", k_meter, 0, 1, 1, 0});
        list.push_back({"WMod", "WVal", "Wave Value", k_meter, -1, 1, 0, 0});
        return list;
    }

protected:
    // An editor at (100, 100) whose inner area is 128 x 100 from (105, 105):
    // with 16 steps each is 8 pixels wide, the zero line at y 155 and a
    // value v at 155 - 50 v. Styles: staircase, so no step is locked.
    QV_View_GenericStep* makeEditor(int32_t count = 16, const std::vector<float>& values = {})
    {
        // Count and style are set after the bind because binding can itself set the count, as
        // binding to Blob does below.
        auto* step = dynamic_cast<QV_View_GenericStep*>(addControl("GenericStep", {100, 100, 138, 110}));
        EXPECT_NE(step, nullptr);
        if (!step) return nullptr;
        step->setEditMode(false);
        EXPECT_TRUE(bind(step, "Steps", "Blk"));
        step->numSteps = count;
        step->stepMode = 0;
        std::vector<float> block(128, 0.0f);
        for (size_t i = 0; i < values.size() && i < block.size(); ++i) block[i] = values[i];
        // The same 128 values go to both the view and the host so the two agree before any
        // gesture. clearRecords then drops the set-up's own calls from the undo and host records.
        step->setParameterValue(0, block.data());
        fake->setParameterFromView(param("Blk"), block.data());
        clearRecords();
        return step;
    }
    // The centre of step i's column at value v.
    static int32_t xOf(int32_t i) { return 105 + 8 * i + 4; }
    // lround picks the nearest pixel: 0.8 maps to 155 - 40 = 115, and -0.6 maps to 185. One pixel
    // is 1/50 = 0.02 of value.
    static int32_t yOf(float v) { return static_cast<int32_t>(std::lround(155.0f - 50.0f * v)); }
    // The block as the host has it now.
    std::vector<float> block() const
    {
        const auto* data = static_cast<const float*>(fake->getParameterValue(param("Blk")));
        // The first 128 floats are all of Blk's 512 bytes. An empty vector means the host holds
        // nothing.
        return data ? std::vector<float>(data, data + 128) : std::vector<float>{};
    }
    void mark(QV_View_GenericStep* step, const std::vector<int32_t>& marked)
    {
        // Marks are written directly rather than by gesture, so selectionActive has to be raised
        // by hand as well.
        std::memset(step->marks, 0, sizeof step->marks);
        for (int32_t i : marked) step->marks[i] = 1;
        step->selectionActive = true;
    }
    // Runs a command of the right-button menu by its text.
    void choose(const char* text, int32_t x = 110, int32_t y = 150)
    {
        menus.wanted = text;
        click(x, y, 0, k_rightButton);
        // The entry name is cleared afterwards so a later menu isn't answered with this entry.
        menus.wanted.clear();
    }
    static std::vector<float> ramp16()
    {
        std::vector<float> v;
        // Step i holds -0.75 + 0.1 i: step 0 is -0.75, step 8 is 0.05, and step 15 is 0.75.
        for (int i = 0; i < 16; ++i) v.push_back(-0.75f + 0.1f * static_cast<float>(i));
        return v;
    }
};

TEST_F(StepEditorTest, StepCountsFromTheBlockAndTheCountParameter)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->getControlTypeInfo(), &QV_View_GenericStep::typeInfo);
    EXPECT_EQ(std::string(step->getName()), "GenericStep " + std::to_string(step->getInstanceNumber()));

    // Not in table mode the block's capacity sets the count: 64 bytes, 16.
    ASSERT_TRUE(bind(step, "Steps", "Blob"));
    EXPECT_EQ(step->numSteps, 16);

    // An 18-choice integer is an index into the table.
    ASSERT_TRUE(bind(step, "NumSteps", "NTab"));
    EXPECT_TRUE(step->tableMode);
    const struct
    {
        float value;
        int32_t count;
    } table[] = {{11, 16}, {0, 2}, {17, 128}, {40, 128}, {-3, 2}, {12, 24}};
    for (const auto& c : table) {
        step->setParameterValue(2, &c.value);
        EXPECT_EQ(step->numSteps, c.count) << c.value;
    }
    // An 8-choice integer gives the count itself, kept within 1..128.
    ASSERT_TRUE(bind(step, "NumSteps", "Steps"));
    EXPECT_FALSE(step->tableMode);
    const struct
    {
        float value;
        int32_t count;
    } direct[] = {{5, 5}, {0, 1}, {500, 128}};
    for (const auto& c : direct) {
        step->setParameterValue(2, &c.value);
        EXPECT_EQ(step->numSteps, c.count) << c.value;
    }
}

TEST_F(StepEditorTest, BlocksFromTheEngineAreClampedAndNeverReadPastTheirSize)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    std::vector<float> incoming(128, 0.5f);
    incoming[0] = 3.0f;
    incoming[1] = -7.0f;
    incoming[2] = NAN;
    // Values beyond ±1 are clamped to ±1, and NaN becomes 0 when the block arrives.
    step->setParameterValue(0, incoming.data());
    EXPECT_EQ(step->steps[0], 1.0f);
    EXPECT_EQ(step->steps[1], -1.0f);
    EXPECT_EQ(step->steps[2], 0.0f);
    EXPECT_EQ(step->steps[127], 0.5f);
    // A 64-byte block fills 16 steps; the rest keep theirs.
    ASSERT_TRUE(bind(step, "Steps", "Blob"));
    std::vector<float> small(16, -0.25f);
    step->setParameterValue(0, small.data());
    EXPECT_EQ(step->steps[15], -0.25f);
    EXPECT_EQ(step->steps[16], 0.5f);
}

TEST_F(StepEditorTest, FreehandJumpFillsTheStepsBetweenOnALine)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    // This is one drag from step 2 at -0.6 to step 9 at 0.8. The steps the pointer jumps over are
    // filled on the line, so step 5 is -0.6 + 1.4 × 3/7 = 0.0.
    press(xOf(2), yOf(-0.6f));
    drag(xOf(9), yOf(0.8f));
    release(xOf(9), yOf(0.8f));
    const std::vector<float> b = block();
    ASSERT_EQ(b.size(), 128u);
    for (int32_t i = 2; i <= 9; ++i)
        EXPECT_NEAR(b[size_t(i)], -0.6f + 1.4f * float(i - 2) / 7.0f, 0.01f) << "step " << i;
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[10], 0.0f);
    // One gesture, one undo step; the hint names the last step drawn.
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"});
    EXPECT_EQ(feedbackTag(), "Step Value");
    // The hint shows step 9 as #10 and the value 0.8 as 80.00.
    EXPECT_EQ(feedbackText(), "#10=80.00");
}

TEST_F(StepEditorTest, AltDrawShiftMovesValuesOnlyAmongTheMarkedSteps)
{
    QV_View_GenericStep* step = makeEditor(16, ramp16());
    ASSERT_NE(step, nullptr);
    mark(step, {2, 5, 7});
    QV_View_GenericStep::altDrawMode = QV_View_GenericStep::k_altShift;
    // Pressing at step 5's own height and staying there keeps the value from changing during the
    // shift. The 0.021 tolerance covers yOf's one-pixel rounding of 0.02.
    const std::vector<float> before = block();
    // From step 5 to step 7 at the same height: the marked values rotate by one.
    press(xOf(5), yOf(before[5]), k_alt);
    drag(xOf(7), yOf(before[5]), k_alt);
    release(xOf(7), yOf(before[5]), k_alt);
    const std::vector<float> after = block();
    for (int32_t i = 0; i < 16; ++i) {
        if (i == 2 || i == 5 || i == 7) continue;
        EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << "unmarked step " << i;
    }
    std::vector<float> moved{after[2], after[5], after[7]};
    std::vector<float> sorted{before[2], before[5], before[7]};
    std::sort(moved.begin(), moved.end());
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], sorted[k], 0.021f);
    // Matching the sorted values shows the marked values were only permuted. Step 2 differing
    // shows they really moved.
    EXPECT_NE(after[2], before[2]);
}

TEST_F(StepEditorTest, LineAndAltDrawRanges)
{
    QV_View_GenericStep* step = makeEditor(16, ramp16());
    ASSERT_NE(step, nullptr);
    const std::vector<float> ramp = ramp16();
    // Control: a straight line from the press; steps the range leaves go back.
    press(xOf(2), yOf(-0.5f), QV_WindowState::k_control);
    drag(xOf(6), yOf(0.5f), QV_WindowState::k_control);
    drag(xOf(4), yOf(0.5f), QV_WindowState::k_control);
    release(xOf(4), yOf(0.5f), QV_WindowState::k_control);
    EXPECT_NEAR(step->steps[2], -0.5f, 0.01f);
    EXPECT_NEAR(step->steps[3], 0.0f, 0.01f);
    EXPECT_NEAR(step->steps[4], 0.5f, 0.01f);
    EXPECT_EQ(step->steps[6], ramp[6]);

    // Alt-draw from step 3 at 0 to step 5 at +0.2 (d = 0.2).
    const struct
    {
        int32_t mode;
        int32_t index;
        float expected;
    } cases[] = {
        {QV_View_GenericStep::k_altErase, 4, 0.0f},
        {QV_View_GenericStep::k_altErase, 7, ramp[7]},
        {QV_View_GenericStep::k_altScale, 10, 1.2f * ramp[10]},
        {QV_View_GenericStep::k_altFine, 8, std::trunc(ramp[8] * 100.0f + 0.2f) * 0.01f},
    };
    // Each case starts from a fresh ramp. Erase zeroes steps inside 3..5 and leaves step 7 alone.
    // Scale multiplies by 1 + d and reaches step 10 outside the drag. Fine adds d in hundredths
    // and truncates, so step 8's 0.05 becomes trunc(5 + 0.2) × 0.01 = 0.05.
    for (const auto& c : cases) {
        std::vector<float> fresh(ramp.begin(), ramp.end());
        fresh.resize(128, 0.0f);
        step->setParameterValue(0, fresh.data());
        QV_View_GenericStep::altDrawMode = c.mode;
        press(xOf(3), yOf(0.0f), k_alt);
        drag(xOf(5), yOf(0.2f), k_alt);
        release(xOf(5), yOf(0.2f), k_alt);
        EXPECT_NEAR(step->steps[c.index], c.expected, 1e-5f) << c.mode << " " << c.index;
    }
}

TEST_F(StepEditorTest, WarpWithoutMovementAndWithFewSteps)
{
    QV_View_GenericStep* step = makeEditor(16, ramp16());
    ASSERT_NE(step, nullptr);
    QV_View_GenericStep::altDrawMode = QV_View_GenericStep::k_altWarp;
    // A warp whose press and release are at the same point must leave every step as it was.
    press(xOf(6), yOf(0.1f), k_alt);
    drag(xOf(6), yOf(0.1f), k_alt);
    release(xOf(6), yOf(0.1f), k_alt);
    const std::vector<float> ramp = ramp16();
    for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(step->steps[i], ramp[size_t(i)], 1e-5f) << i;

    // One marked step: warping (and straightening) has a single point and
    // must change nothing.
    mark(step, {4});
    press(xOf(4), yOf(0.0f), k_alt);
    drag(xOf(9), yOf(0.9f), k_alt);
    release(xOf(9), yOf(0.9f), k_alt);
    for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(step->steps[i], ramp[size_t(i)], 1e-5f) << i;
    EXPECT_TRUE(step->runCommand(13)) << "straighten";
    for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(step->steps[i], ramp[size_t(i)], 1e-5f) << i;
}

TEST_F(StepEditorTest, SelectionGestures)
{
    QV_View_GenericStep* step = makeEditor(16, ramp16());
    ASSERT_NE(step, nullptr);
    // Shift-drag marks a range; shift on a marked step unmarks.
    press(xOf(3), yOf(0), k_shift);
    drag(xOf(6), yOf(0), k_shift);
    release(xOf(6), yOf(0), k_shift);
    EXPECT_TRUE(step->isSelectionActive());
    // Steps 3 through 6 are marked, with both ends of the drag included.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(step->marks[i], i >= 3 && i <= 6 ? 1 : 0) << i;
    const std::vector<float> marked = block();
    EXPECT_EQ(std::vector<float>(marked.begin(), marked.begin() + 16), ramp16()) << "marking changes no value";

    // A freehand stroke across marked and unmarked steps changes only marked ones.
    press(xOf(4), yOf(0.9f));
    drag(xOf(9), yOf(0.9f));
    release(xOf(9), yOf(0.9f));
    const std::vector<float> b = block();
    EXPECT_NEAR(b[5], 0.9f, 0.01f);
    EXPECT_EQ(b[8], ramp16()[8]);

    // A press on an unmarked step released in place ends the selection, and
    // changes nothing.
    const std::vector<float> kept = block();
    click(xOf(12), yOf(-0.9f));
    EXPECT_FALSE(step->isSelectionActive());
    EXPECT_EQ(block(), kept);

    // Unmarking every marked step by shift presses ends the selection too.
    mark(step, {2});
    click(xOf(2), yOf(0), k_shift);
    EXPECT_FALSE(step->isSelectionActive());
}

TEST_F(StepEditorTest, LockedHighlightedStepInBarsStyle)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    // Style 2 is bars, in which the highlighted step is locked. Step 3 is the one playing here.
    step->stepMode = 2;
    step->highlightedStep = 3;
    // A press on the playing step holds the drag to it, wherever it goes.
    press(xOf(3), yOf(0.2f));
    drag(xOf(8), yOf(0.7f));
    release(xOf(8), yOf(0.7f));
    const std::vector<float> b = block();
    EXPECT_NEAR(b[3], 0.7f, 0.01f);
    // Steps 4..8 were 0 and stay 0, although the drag crossed them.
    for (int32_t i = 4; i <= 8; ++i) EXPECT_EQ(b[size_t(i)], 0.0f) << i;
}

TEST_F(StepEditorTest, NoiseIsTheDrawingContextsGeneratorBitForBit)
{
    // Resetting the shared state to (0, 0) makes the sequence repeatable. Each noise value is the
    // float with the listed bits, minus 1.
    QV_Context::setRandomNoiseState(0, 0);
    const uint32_t golden[] = {0x3fbf69f2u, 0x3fa4f663u, 0x3fd02195u, 0x3fb377c6u};
    for (uint32_t bits : golden) EXPECT_EQ(QV_View_GenericStep::nextNoise(), std::bit_cast<float>(bits) - 1.0f);

    // A new editor fills its 128 steps from the same generator (2u - 1) and
    // resets the alt-draw mode.
    QV_View_GenericStep::altDrawMode = QV_View_GenericStep::k_altFine;
    QV_Context::setRandomNoiseState(0, 0);
    auto* step = dynamic_cast<QV_View_GenericStep*>(addControl("GenericStep", {10, 10, 132, 68}));
    ASSERT_NE(step, nullptr);
    // Steps 0 and 3 take the first and fourth draws of the same sequence.
    EXPECT_EQ(step->steps[0], 2.0f * (std::bit_cast<float>(golden[0]) - 1.0f) - 1.0f);
    EXPECT_EQ(step->steps[3], 2.0f * (std::bit_cast<float>(golden[3]) - 1.0f) - 1.0f);
    uint32_t u = 0;
    uint32_t v = 0;
    QV_Context::getRandomNoiseState(&u, &v);
    // After the editor's 128 draws, the shared state must be at exactly these words.
    EXPECT_EQ(u, 0x9b526180u);
    EXPECT_EQ(v, 0xa256c8c0u);
    EXPECT_EQ(QV_View_GenericStep::altDrawMode, QV_View_GenericStep::k_altErase);
}

TEST_F(StepEditorTest, MoreStepsThanPixels)
{
    // 128 steps on an inner width of 50 pixels share it: the last pixel
    // reaches the last step, and no style paints right of the editor.
    auto* step = dynamic_cast<QV_View_GenericStep*>(addControl("GenericStep", {100, 100, 60, 60}));
    ASSERT_NE(step, nullptr);
    step->setEditMode(false);
    ASSERT_TRUE(bind(step, "Steps", "Blk"));
    EXPECT_EQ(step->numSteps, 128);
    EXPECT_FLOAT_EQ(step->computeStepWidth(), 50.0f / 128.0f);
    const struct
    {
        float x;
        int32_t index;
    } hits[] = {{105.0f, 0}, {130.0f, 64}, {154.9f, 127}, {155.0f, 128}};
    for (const auto& h : hits) {
        int32_t index = -1;
        step->pointToStep(h.x, 130, &index, nullptr);
        EXPECT_EQ(index, h.index) << h.x;
    }
    // The inner area here is 50 high from y 105, so the zero line is at 130 and y 120 gives (130 -
    // 120) / 25 = 0.4. x 140 to 150 spans steps 89 (35 / 0.39 = 89.6) to 115 (45 / 0.39 = 115.2).
    press(140, 120);
    drag(150, 120);
    release(150, 120);
    const std::vector<float> b = block();
    for (size_t i = 89; i <= 115; ++i) EXPECT_NEAR(b[i], 0.4f, 1e-5f) << i;
    EXPECT_EQ(b[88], 0.0f);
    EXPECT_EQ(b[116], 0.0f);

    auto* line = new QV_Colour(viewMan, "stepLine", 0xff0000ffu);
    viewMan->addColour(line);
    // Slots 2 and 3 get a visible colour and every step is set to 1, so each style has something
    // to paint up to the right edge.
    for (int32_t slot : {2, 3}) step->setColour(line, slot);
    std::vector<float> full(128, 1.0f);
    step->setParameterValue(0, full.data());
    for (int32_t style : {0, 1, 2}) {
        step->stepMode = style;
        QV_AGG_Context context(260, 260);
        step->draw(&context);
        int32_t right = 0;
        for (int32_t y = 0; y < 260; ++y)
            for (int32_t x = 161; x < 260; ++x) { // 160: the clip's far-edge column
                uint32_t out = 0;
                if (*context.getPixel(&out, x, y) != 0) ++right;
            }
        EXPECT_EQ(right, 0) << "style " << style;
    }
}

TEST_F(StepEditorTest, SendsTheWholeParameterAndSelectionsAsTheyGrow)
{
    // A parameter of 1024 bytes gets its 1024 bytes: the 128 steps, then
    // what it held beyond them.
    auto* step = dynamic_cast<QV_View_GenericStep*>(addControl("GenericStep", {100, 100, 138, 110}));
    ASSERT_NE(step, nullptr);
    step->setEditMode(false);
    ASSERT_TRUE(bind(step, "Steps", "Blk1k"));
    // Count and style are set after the bind, as in makeEditor.
    step->numSteps = 16;
    step->stepMode = 0;
    std::vector<float> held(256, 0.0f);
    for (size_t i = 128; i < 256; ++i) held[i] = 0.5f;
    fake->setParameterFromView(param("Blk1k"), held.data());
    for (float& v : step->backup) v = -0.75f; // what a read past the steps would find
    clearRecords();
    click(xOf(2), yOf(0.3f));
    auto calls = fake->setCallsOf(param("Blk1k"));
    ASSERT_FALSE(calls.empty());
    // The last call carries all 1024 bytes, which is 256 floats. Floats 128..255 must be the 0.5
    // the host held, not the -0.75 planted in backup.
    ASSERT_EQ(calls.back().bytes.size(), 1024u);
    std::vector<float> sent(256);
    std::memcpy(sent.data(), calls.back().bytes.data(), 1024);
    EXPECT_NEAR(sent[2], 0.3f, 0.02f);
    for (size_t i = 128; i < 256; ++i) ASSERT_EQ(sent[i], 0.5f) << i;

    // A shift-drag sends the steps after every drag event, like any drag.
    clearRecords();
    press(xOf(3), yOf(0), k_shift);
    drag(xOf(5), yOf(0), k_shift);
    drag(xOf(6), yOf(0), k_shift);
    // Two drag events produce two sends, and the release sends once more.
    EXPECT_EQ(fake->setCallsOf(param("Blk1k")).size(), 2u);
    release(xOf(6), yOf(0), k_shift);
    EXPECT_EQ(fake->setCallsOf(param("Blk1k")).size(), 3u);
}

TEST_F(StepEditorTest, TimerFollowsTheMetersAndTheStylesDraw)
{
    QV_View_GenericStep* step = makeEditor(16, {0, 0, 0, 1.0f});
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(bind(step, "Meter", "SMet"));
    ASSERT_TRUE(bind(step, "WaveMode", "WMode"));
    ASSERT_TRUE(bind(step, "WaveVal", "WVal"));
    const struct
    {
        float meter;
        int32_t highlighted;
    } meters[] = {{5.5f, 5}, {16.0f, 16}, {20.0f, 0}};
    for (const auto& c : meters) {
        fake->setFloatSilently(param("SMet"), c.meter);
        step->timer();
        EXPECT_EQ(step->highlightedStep, c.highlighted) << c.meter;
    }

    // One colour is set per slot 0..6, except slot 4, whose entry is 0 and is skipped so that slot
    // stays as it was.
    const uint32_t rgba[] = {0x102040ffu, 0x808080ffu, 0xff0000ffu, 0x00ff00ffu, 0, 0xffff00ffu, 0x00ffffffu};
    for (int32_t slot = 0; slot < 7; ++slot) {
        if (!rgba[slot]) continue;
        auto* colour = new QV_Colour(viewMan, "stepTest", rgba[slot]);
        viewMan->addColour(colour);
        step->setColour(colour, slot);
    }
    QV_AGG_Context context(260, 260);
    auto pixel = [&context](int32_t x, int32_t y) {
        uint32_t out = 0;
        return *context.getPixel(&out, x, y);
    };
    // Bars: step 3 at +1 is a bar of 7 pixels from the zero line to the top.
    step->stepMode = 2;
    step->draw(&context);
    // Step 3's column spans x 129..136, so x 132 lies in its bar. x 140 (step 4) and x 180 (step
    // 9) are at value 0 and show the same pixel.
    EXPECT_NE(pixel(132, 130), pixel(140, 130));
    EXPECT_EQ(pixel(140, 130), pixel(180, 130)) << "steps at 0 draw no bar there";
    for (int32_t style : {0, 1}) {
        step->stepMode = style;
        step->draw(&context);
    }
    LogCapture log;
    // Style 7 matches none of the view's styles, and drawing with it logs the message.
    step->stepMode = 7;
    step->draw(&context);
    EXPECT_TRUE(log.has("unknown step mode in generic Step view"));

    // Wave mode: presses are ignored and the scope's history moves on with
    // every drawing.
    fake->setFloatSilently(param("WMode"), 0.0f);
    fake->setFloatSilently(param("SMet"), 0.5f);
    fake->setFloatSilently(param("WVal"), 0.5f);
    // WMode at 0 turns the step display off at the next timer call.
    step->timer();
    EXPECT_FALSE(step->stepDisplay);
    step->draw(&context);
    // A history point lies 102.5 + 133 × meter across and 102.5 + 52.5 - 52.5 × value down. Meter
    // 0.5 and value 0.5 give x 169 and y 128.75.
    EXPECT_FLOAT_EQ(step->historyX[0], 102.5f + 133.0f * 0.5f);
    EXPECT_FLOAT_EQ(step->historyY[0], 102.5f + 105.0f * 0.5f - 105.0f * 0.25f);
    step->draw(&context);
    // The second draw fills the next history slot at the same meter position.
    EXPECT_FLOAT_EQ(step->historyX[1], 102.5f + 133.0f * 0.5f);
    clearRecords();
    click(xOf(6), yOf(0.5f));
    // In wave mode the click sends nothing to the host's block.
    EXPECT_TRUE(hostValues(param("Blk")).empty());
}

// ---------------------------------------------------------------------------
// The edit menu
// ---------------------------------------------------------------------------

TEST_F(StepEditorTest, MenuEntriesInOrder)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    // A right-button press opens the edit menu. Blank and separator entries are left out of the
    // comparison.
    click(110, 150, 0, k_rightButton);
    std::vector<std::string> top;
    for (const auto& e : menus.entries())
        if (!e.text.empty() && e.text != "-") top.push_back(e.text);
    ASSERT_GE(top.size(), 19u);
    const std::vector<std::string> expected{"copy",        "shapes",      "alt-draw",   "selection",  "reverse",
                                            "invert",      "randomize",   "soften",     "normalize",  "make unipolar",
                                            "straighten",  "reset",       "Quantise 4", "Quantise 6", "Quantise 8",
                                            "Quantise 12", "Quantise 16", "Quantise 24"};
    EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + long(expected.size())), expected);
    EXPECT_EQ(menus.find("paste"), nullptr) << "nothing to paste before a copy";
    EXPECT_EQ(menus.submenu("selection").size(), 3u) << "without a selection only the select-every entries";
    EXPECT_EQ(menus.submenu("shapes").size(), 6u);
    EXPECT_EQ(menus.find("16"), nullptr) << "no step counts without a table-mode count parameter";

    // Copy, then paste is offered and brings the copied steps back whole.
    step->steps[3] = 0.5f;
    choose("copy");
    // Overwriting the view's steps directly shows that the paste comes from the copy, not from the
    // current steps.
    std::fill(step->steps, step->steps + 128, -0.5f);
    click(110, 150, 0, k_rightButton);
    EXPECT_NE(menus.find("paste"), nullptr);
    choose("paste");
    EXPECT_EQ(block()[3], 0.5f);
    EXPECT_EQ(block()[20], 0.0f) << "entries past the copied steps paste as 0";
}

TEST_F(StepEditorTest, ShapesRepeatPastTheSteps)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    // ramp runs from -1 at step 0 to 1 at step 15, and steps 16..127 repeat it with period 16.
    choose("ramp");
    std::vector<float> b = block();
    EXPECT_FLOAT_EQ(b[0], -1.0f);
    EXPECT_FLOAT_EQ(b[15], 1.0f);
    for (size_t i = 16; i < 128; ++i) ASSERT_EQ(b[i], b[i % 16]) << i;
    // sine also has period 16. It is 0 at steps 0 and 8 and peaks at 1 on step 4, and step 20
    // repeats step 4.
    choose("sine");
    b = block();
    EXPECT_NEAR(b[0], 0.0f, 1e-6f);
    EXPECT_NEAR(b[8], 0.0f, 1e-6f);
    EXPECT_NEAR(b[4], 1.0f, 1e-6f);
    EXPECT_EQ(b[20], b[4]);
}

TEST_F(StepEditorTest, ValueCommands)
{
    // Quantise 4 rounds 0.3 to 0.25 and 0.9 to 1. Normalize maps the minimum -0.25 to -1 and the
    // maximum 0.5 to 1, and make unipolar maps them to 0 and 1. Reverse swaps marked steps 2 and 7
    // and leaves unmarked step 8. Straighten spaces the marked values evenly by rank, so marked
    // step 5, midway between 0.2 and 0.8, gets 0.5.
    const struct
    {
        const char* command;
        std::vector<float> before;
        std::vector<int32_t> marked;
        std::vector<std::pair<int32_t, float>> expect;
    } cases[] = {
        {"Quantise 4", {0.3f, -1.0f, 0.9f}, {}, {{0, 0.25f}, {1, -1.0f}, {2, 1.0f}}},
        {"soften", {1.0f, 1.0f, 0.0f}, {}, {{0, 1.0f}, {1, 0.8f}, {2, 0.2f}, {127, 0.0f}}},
        {"reverse", {0, 0, 0.2f, 0, 0, 0.5f, 0, 0.7f, 0.9f}, {2, 5, 7}, {{2, 0.7f}, {5, 0.5f}, {7, 0.2f}, {8, 0.9f}}},
        {"invert", {0.5f, -0.25f}, {}, {{0, -0.5f}, {1, 0.25f}}},
        {"normalize", {0.5f, -0.25f, 0.0f}, {}, {{0, 1.0f}, {1, -1.0f}}},
        {"make unipolar", {0.5f, -0.25f}, {}, {{0, 1.0f}, {1, 0.0f}}},
        {"straighten", {0, 0, 0.2f, 0, 0, 0.9f, 0, 0.8f}, {2, 5, 7}, {{2, 0.2f}, {5, 0.5f}, {7, 0.8f}, {3, 0.0f}}},
        {"reset", {0.5f, 0.5f}, {1}, {{0, 0.5f}, {1, 0.0f}}},
    };
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    // Each case loads its block into both view and host, clears the selection unless the case
    // marks steps, runs the command from the menu, checks the listed steps, then undoes.
    for (const auto& c : cases) {
        std::vector<float> before = c.before;
        before.resize(128, 0.0f);
        // Step 126 lies past the 16 steps. Step 127 still reading 0 afterwards shows that soften
        // did not carry step 126's value over.
        if (std::string(c.command) == "soften") before[126] = 1.0f;
        step->setParameterValue(0, before.data());
        fake->setParameterFromView(param("Blk"), before.data());
        step->selectionActive = false;
        if (!c.marked.empty()) mark(step, c.marked);
        clearRecords();
        choose(c.command);
        const std::vector<float> b = block();
        for (const auto& [index, value] : c.expect)
            EXPECT_NEAR(b[size_t(index)], value, 1e-5f) << c.command << " " << index;
        // Whatever the command, it must make one undo step, named as for any parameter change.
        EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Parameter"}) << c.command;
        // Undone whole: the block as it was.
        viewMan->undo();
        EXPECT_EQ(block(), before) << c.command;
        // The undo must reach the view's own steps as well as the host's block.
        EXPECT_EQ(step->steps[1], before[1]) << c.command;
    }
}

TEST_F(StepEditorTest, SelectionCommands)
{
    QV_View_GenericStep* step = makeEditor(4);
    ASSERT_NE(step, nullptr);
    mark(step, {0, 3});
    // With 4 steps, shifting the marks right wraps step 3's mark to step 0, so {1,0,0,1} becomes
    // {1,1,0,0}. Shifting left restores it.
    choose("shift right");
    EXPECT_EQ(std::vector<int32_t>(step->marks, step->marks + 4), (std::vector<int32_t>{1, 1, 0, 0}));
    choose("shift left");
    EXPECT_EQ(std::vector<int32_t>(step->marks, step->marks + 4), (std::vector<int32_t>{1, 0, 0, 1}));
    // Raising the count to 16 makes every third step run 0, 3, …, 15.
    step->numSteps = 16;
    choose("select every 3rd");
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(step->marks[i], i % 3 == 0 ? 1 : 0) << i;
    EXPECT_TRUE(step->isSelectionActive());
    choose("deselect");
    EXPECT_FALSE(step->isSelectionActive());
    EXPECT_TRUE(undoNames().empty()) << "marks are no parameter change";
    // The alt-draw submenu sets the process-wide mode and checks it.
    choose("warp");
    EXPECT_EQ(QV_View_GenericStep::altDrawMode, QV_View_GenericStep::k_altWarp);
}

TEST_F(StepEditorTest, StepCountChoiceSendsTheTableIndex)
{
    QV_View_GenericStep* step = makeEditor();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(bind(step, "NumSteps", "NTab"));
    clearRecords();
    click(110, 150, 0, k_rightButton);
    // In table mode the menu offers the table's counts, up to 128.
    ASSERT_NE(menus.find("128"), nullptr);
    choose("16");
    // Choosing 16 sends index 11, the table entry for 16.
    EXPECT_EQ(hostValues(param("NTab")), std::vector<float>{11});
    EXPECT_EQ(step->numSteps, 16);
    choose("5");
    EXPECT_EQ(step->numSteps, 5);
    // The count choice undoes like any parameter change, taking the count from 5 back to 16.
    viewMan->undo();
    EXPECT_EQ(step->numSteps, 16);
}

TEST_F(StepEditorTest, WheelAndUnboundPressesDoNothing)
{
    auto* step = dynamic_cast<QV_View_GenericStep*>(addControl("GenericStep", {100, 100, 138, 110}));
    ASSERT_NE(step, nullptr);
    step->setEditMode(false);
    clearRecords();
    // While unbound, neither button changes anything or opens a menu.
    click(xOf(3), yOf(0.5f));
    click(xOf(3), yOf(0.5f), 0, k_rightButton);
    EXPECT_EQ(menus.shows, 0);
    EXPECT_TRUE(undoNames().empty());
    ASSERT_TRUE(bind(step, "Steps", "Blk"));
    const std::vector<float> kept = block();
    // Once bound, a wheel step over the editor still leaves the block unchanged.
    wheel(xOf(3), yOf(0), 1);
    EXPECT_EQ(block(), kept);
}

} // namespace
