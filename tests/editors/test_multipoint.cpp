// The wave-set editor through the headless window: point gestures, sample
// drawing, the two menus, what reaches the host, and the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "WaveFixture.h"
#include "PngDump.h"
#include "render/QV_AGG_Context.h"

using namespace qv_test;

namespace {

// Pixel positions in these tests follow the default handles: x 0 at pixel 105 with 200 pixels per
// unit, and level 0 at y 155 with 50 pixels per unit, positive levels lower down. For example,
// point 1 at x 0.1 and level 0.5 sits at (125, 180).
class MultipointTest : public WaveFixture
{
protected:
    // Default wave handles at the default bounds: point 0 (105, 155),
    // 1 (125, 180), 2 (205, 155), 3 (285, 130), the end handle (305, 155).
    static float x(const QV_View_Multipoint* e, int32_t i) { return e->waves.curve.pointX[e->waves.currentWave][i]; }
    static float level(const QV_View_Multipoint* e, int32_t i)
    {
        // The level of point i in the current wave.
        return e->waves.curve.pointLevel[e->waves.currentWave][i];
    }
    // The last wave set the host was given.
    QV_WaveSetBlock lastCurve(const char* shortName = "Wave") const
    {
        QV_WaveSetBlock block{};
        const auto calls = sends(shortName);
        // With no send, or one too short for a whole block, the zeroed block comes back, so the
        // checks read zeros.
        if (!calls.empty() && calls.back().bytes.size() >= sizeof block)
            std::memcpy(&block, calls.back().bytes.data(), sizeof block);
        return block;
    }
};

TEST_F(MultipointTest, EndHandleMovesPointZeroVerticallyOnly)
{
    QV_View_Multipoint* e = makeEditor();
    press(305, 155);
    // The drag ends 15 pixels above y 155, giving level -15 / 50 = -0.3. Point 0's x, pinned at 0,
    // ignores the 55-pixel move to the left.
    drag(250, 140);
    release(250, 140);
    EXPECT_TRUE(e->waves.isSelected(0));
    EXPECT_EQ(x(e, 0), 0.0f);
    EXPECT_NEAR(level(e, 0), -0.3f, 1e-5f);
    // The host receives the same level and x.
    EXPECT_NEAR(lastCurve().pointLevel[0][0], -0.3f, 1e-5f);
    EXPECT_EQ(lastCurve().pointX[0][0], 0.0f);
}

TEST_F(MultipointTest, RubberBandAndShiftSelect)
{
    QV_View_Multipoint* e = makeEditor();
    // A band around the end handle only.
    press(295, 145);
    drag(310, 165);
    release(310, 165);
    EXPECT_EQ(e->waves.numSelected, 1);
    EXPECT_TRUE(e->waves.isSelected(0));
    EXPECT_FALSE(e->rubberBand);
    // Selecting alone sends nothing.
    EXPECT_TRUE(sends("Wave").empty());

    // Shift toggles without starting a drag.
    press(285, 130, k_shift);
    // A Shift press on point 3 adds it to the selection.
    EXPECT_EQ(e->waves.numSelected, 2);
    // A Shift press on the end handle takes point 0 out again; the drag that follows moves
    // nothing, leaving level 0 and sending nothing.
    press(305, 155, k_shift);
    drag(305, 110, k_shift);
    release(305, 110, k_shift);
    EXPECT_FALSE(e->waves.isSelected(0));
    EXPECT_EQ(e->waves.numSelected, 1);
    EXPECT_EQ(level(e, 0), 0.0f);
    EXPECT_TRUE(sends("Wave").empty());
}

TEST_F(MultipointTest, PointDraggedPastItsNeighbourStaysSelected)
{
    QV_View_Multipoint* e = makeEditor();
    // Point 1 is dragged from x 0.1 to pixel 225, that is x 0.6, passing point 2 at 0.5.
    press(125, 180);
    drag(225, 180);
    release(225, 180);
    // The points are kept in x order: the moved point becomes index 2 (x 0.6, level 0.5) and the
    // old point 2 drops to index 1 with x 0.5. The selection follows the moved point.
    EXPECT_FLOAT_EQ(x(e, 1), 0.5f);
    EXPECT_FLOAT_EQ(x(e, 2), 0.6f);
    EXPECT_FLOAT_EQ(level(e, 2), 0.5f);
    EXPECT_TRUE(e->waves.isSelected(2));
    EXPECT_FALSE(e->waves.isSelected(1));
    EXPECT_EQ(e->waves.numSelected, 1);
    // The other waves keep their order.
    EXPECT_FLOAT_EQ(e->waves.curve.pointX[1][1], 0.1f);
}

TEST_F(MultipointTest, MovingPointsStayInsideThePlot)
{
    QV_View_Multipoint* e = makeEditor();
    click(125, 180);          // point 1 (x 0.1, level 0.5)
    click(285, 130, k_shift); // and point 3 (x 0.9, level -0.5)
    ASSERT_EQ(e->waves.numSelected, 2);
    // A press without Shift on an already selected point keeps both points selected.
    press(285, 130);
    struct Step
    {
        int32_t x, y;
        float x1, x3, level1, level3;
    };
    // However far the cursor goes, the pair stops at the plot's edges.
    const Step steps[] = {{900, 130, 0.2f, 1.0f, 0.5f, -0.5f},
                          {-300, 130, 0.0f, 0.8f, 0.5f, -0.5f},
                          {-300, -500, 0.0f, 0.8f, 0.0f, -1.0f},
                          {-300, 900, 0.0f, 0.8f, 1.0f, 0.0f}};
    // The pair moves as one and keeps its 0.8 spacing in x and 1.0 spacing in level. Pushed right,
    // point 3 stops at x 1 and point 1 at 0.2; pushed up, point 3 stops at level -1 and point 1 at
    // 0.
    for (const Step& s : steps) {
        drag(s.x, s.y);
        EXPECT_NEAR(x(e, 1), s.x1, 1e-5f) << s.x << "," << s.y;
        EXPECT_NEAR(x(e, 3), s.x3, 1e-5f) << s.x << "," << s.y;
        EXPECT_NEAR(level(e, 1), s.level1, 1e-5f) << s.x << "," << s.y;
        EXPECT_NEAR(level(e, 3), s.level3, 1e-5f) << s.x << "," << s.y;
    }
    release(-300, 900);
    // The release leaves both points selected.
    EXPECT_EQ(e->waves.numSelected, 2);
}

TEST_F(MultipointTest, ShapeDragsRaiseShapesOfTheSelection)
{
    QV_View_Multipoint* e = makeEditor();
    const struct
    {
        uint32_t state;
        float entry, exit;
    } cases[] = {{k_ctrl, 0.3f, 0.0f}, {k_alt, 0.0f, 0.3f}, {k_ctrl | k_alt, 0.3f, 0.3f}};
    for (const auto& c : cases) {
        QV_WaveSet fresh;
        // Each case starts from a fresh wave set sent by the host, so shapes do not carry over
        // between cases.
        hostSends("Wave", fresh.curve);
        press(205, 155, c.state);
        // Thirty pixels down set the shape to 0.3. Ctrl sets the entry shape, Alt the exit shape,
        // and both keys set both, while the point itself stays at x 0.5, level 0.
        drag(205, 185, c.state);
        release(205, 185, c.state);
        EXPECT_NEAR(e->waves.curve.entryShape[0][2], c.entry, 1e-5f) << c.state;
        EXPECT_NEAR(e->waves.curve.exitShape[0][2], c.exit, 1e-5f) << c.state;
        EXPECT_EQ(x(e, 2), 0.5f);
        EXPECT_EQ(level(e, 2), 0.0f);
    }
}

TEST_F(MultipointTest, SampleDrawingModes)
{
    QV_View_Multipoint* e = makeEditor();
    setMode(e, 2);
    // Press at sample 10 (level 0.5); drags reach sample 20 (level 1) and 15 (level 0).
    struct Case
    {
        const char* what;
        uint32_t state;
        std::vector<std::pair<int32_t, int32_t>> drags;
        std::vector<std::pair<int32_t, float>> expected;
    };
    const Case cases[] = {
        {"fast freehand",
         0,
         {{137, 105}},
         {{9, 0.7f}, {10, 0.5f}, {11, 0.55f}, {15, 0.75f}, {19, 0.95f}, {20, 1.0f}, {21, 0.7f}}},
        {"ctrl fans from the press",
         k_ctrl,
         {{137, 105}, {129, 155}},
         {{10, 0.5f}, {12, 0.3f}, {15, 0.0f}, {16, 0.8f}, {19, 0.95f}, {20, 1.0f}}},
        {"alt erases", k_alt, {{137, 105}}, {{9, 0.7f}, {10, 0.0f}, {14, 0.0f}, {20, 0.0f}, {21, 0.7f}}},
    };
    for (const Case& c : cases) {
        QV_WaveSampleBlock filled{};
        for (auto& row : filled.samples)
            for (float& v : row) v = 0.7f;
        // Every wave is reset to 0.7 so untouched samples stand out.
        hostSends("Smp", filled);
        // The press maps x by 127 / 200 per pixel and the drags by 128 / 200. So 121 gives 16 x
        // 127 / 200 = 10.16 (sample 10), 137 gives 32 x 128 / 200 = 20.48 (sample 20), and 129
        // gives 15.36 (sample 15). Levels rise upward here: y 130 is 0.5, y 105 is 1 and y 155 is
        // 0.
        press(121, 130, c.state);
        for (const auto& d : c.drags) drag(d.first, d.second, c.state);
        release(c.drags.back().first, c.drags.back().second, c.state);
        // Freehand fills samples 10 to 20 on a line from 0.5 to 1 (sample 15 at 0.75). Ctrl's
        // second drag redraws samples 10 to 15 from the press down to 0 (sample 12 at 0.5 - 2 x
        // 0.1 = 0.3), while 16 to 20 keep the first line. Alt sets 10 to 20 to 0. Samples 9 and 21
        // stay at 0.7.
        for (const auto& ex : c.expected)
            EXPECT_NEAR(e->waves.samples.samples[0][ex.first], ex.second, 1e-5f) << c.what << " sample " << ex.first;
        // Every step sent the whole block.
        const auto calls = sends("Smp");
        // One block is sent for the press, one per drag and one for the release.
        ASSERT_EQ(calls.size(), c.drags.size() + 2) << c.what;
        for (const auto& call : calls) EXPECT_EQ(call.bytes.size(), sizeof(QV_WaveSampleBlock));
        EXPECT_EQ(std::memcmp(calls.back().bytes.data(), &e->waves.samples, sizeof e->waves.samples), 0);
        // Drawing changes only the current wave; wave 1 keeps its 0.7.
        EXPECT_EQ(e->waves.samples.samples[1][10], 0.7f) << c.what;
    }
}

TEST_F(MultipointTest, PressAndDragMapTheRightEdgeApart)
{
    QV_View_Multipoint* e = makeEditor();
    setMode(e, 2);
    press(305, 130); // 200 x 127 / 200: sample 127
    EXPECT_FLOAT_EQ(e->waves.samples.samples[0][127], 0.5f);
    drag(305, 105); // 200 x 128 / 200: sample 128, outside
    release(305, 105);
    // The drag at sample 128 writes nothing, and only the press sent a block.
    EXPECT_FLOAT_EQ(e->waves.samples.samples[0][127], 0.5f);
    EXPECT_EQ(sends("Smp").size(), 1u);
}

TEST_F(MultipointTest, MenuEntriesFollowThePointCount)
{
    QV_View_Multipoint* e = makeEditor();
    // Adds points from index 4 upward at x 0.922 and beyond, right of point 3, so the default
    // handles keep their pixel positions.
    auto withPoints = [](int32_t n) {
        QV_WaveSet set;
        for (int32_t k = 4; k < n; ++k) set.insertPoint(0.91f + 0.003f * static_cast<float>(k), 0.0f);
        return set.curve;
    };
    struct Case
    {
        int32_t points;
        int32_t x, y; // (200, 120) is empty space, (205, 155) point 2
        bool insert, remove;
    };
    const Case cases[] = {{4, 200, 120, true, false},
                          {4, 205, 155, false, false},
                          {5, 205, 155, false, true},
                          {32, 200, 120, false, false},
                          {31, 200, 120, true, false}};
    // Insert is offered only on empty space and below 32 points, and remove only on a point and
    // above 4 points; the whole-set entries are always offered.
    for (const Case& c : cases) {
        hostSends("Wave", withPoints(c.points));
        ASSERT_EQ(e->waves.count(), c.points);
        rightClick(c.x, c.y);
        EXPECT_EQ(menus.find("insert point") != nullptr, c.insert) << c.points << " at " << c.x;
        EXPECT_EQ(menus.find("remove point") != nullptr, c.remove) << c.points << " at " << c.x;
        EXPECT_NE(menus.find("all smooth"), nullptr);
        EXPECT_NE(menus.find("copy waveset"), nullptr);
    }
    // With 32 points Alt-right on empty space opens the menu instead.
    hostSends("Wave", withPoints(32));
    const int32_t shown = menus.shows;
    // At 32 points Alt-right cannot insert, so it opens the menu.
    rightClick(200, 120, k_alt);
    EXPECT_EQ(menus.shows, shown + 1);
    EXPECT_EQ(e->waves.count(), 32);
    EXPECT_TRUE(sends("Wave").empty());
}

TEST_F(MultipointTest, AltRightInsertsAndRemovesAtOnce)
{
    QV_View_Multipoint* e = makeEditor();
    // (200, 120) reads x (200 - 105) / 200 = 0.475 and level -(155 - 120) / 50 = -0.7; lying
    // between 0.1 and 0.5, the new point becomes index 2.
    rightClick(200, 120, k_alt);
    ASSERT_EQ(e->waves.count(), 5);
    EXPECT_FLOAT_EQ(x(e, 2), 0.475f);
    EXPECT_FLOAT_EQ(level(e, 2), -0.7f);
    EXPECT_EQ(menus.shows, 0);
    EXPECT_EQ(sends("Wave").size(), 1u);
    EXPECT_EQ(lastCurve().pointCount, 5);

    // The end-handle test shows (105, 155) is point 0.
    rightClick(105, 155, k_alt); // point 0 is never removed: the menu opens
    EXPECT_EQ(menus.shows, 1);
    EXPECT_EQ(e->waves.count(), 5);
    // The same spot now hits the new point, and Alt-right removes it, leaving 4 points.
    rightClick(200, 120, k_alt);
    EXPECT_EQ(e->waves.count(), 4);
    EXPECT_EQ(lastCurve().pointCount, 4);
}

TEST_F(MultipointTest, EveryMenuCommandSendsOneWholeBlock)
{
    QV_View_Multipoint* e = makeEditor();
    struct Case
    {
        const char* text;
        bool samples;
    };
    const Case cases[] = {{"insert point", false}, {"all smooth", false},     {"all linear", false},
                          {"all peaks", false},    {"distribute all", false}, {"clear", false},
                          {"blur", true},          {"sharpen", true},         {"maximize", true}};
    for (const Case& c : cases) {
        setMode(e, c.samples ? 2 : 0);
        // This click on empty space clears the selection, so the "all" entries act on every point.
        if (!c.samples) click(150, 110); // clears the selection: the "all" entries
        // A nonzero sample gives the sample commands something to act on.
        e->waves.samples.samples[0][3] = 0.5f;
        // Clearing the records means only this command's send is counted.
        fake->clearRecords();
        menus.wanted = c.text;
        rightClick(200, 120);
        const auto calls = sends(c.samples ? "Smp" : "Wave");
        ASSERT_EQ(calls.size(), 1u) << c.text;
        const void* own = c.samples ? static_cast<const void*>(&e->waves.samples) : &e->waves.curve;
        const size_t size = c.samples ? sizeof(QV_WaveSampleBlock) : sizeof(QV_WaveSetBlock);
        ASSERT_EQ(calls[0].bytes.size(), size) << c.text;
        // The send must equal the editor's own block byte for byte.
        EXPECT_EQ(std::memcmp(calls[0].bytes.data(), own, size), 0) << c.text;
        // No command sends the other kind of block.
        EXPECT_TRUE(sends(c.samples ? "Wave" : "Smp").empty()) << c.text;
    }
    // After the loop five points remain, one more than the default from insert point, and point 4
    // ends at 0.8 instead of the 0.9 it held after the insert.
    EXPECT_EQ(e->waves.count(), 5);
    EXPECT_EQ(e->waves.curve.exitShape[0][0], -1.0f);
    EXPECT_FLOAT_EQ(e->waves.curve.pointX[0][4], 0.8f);
}

TEST_F(MultipointTest, PasteReachesAnotherEditorPaddedToItsParameter)
{
    QV_View_Multipoint* a = makeEditor();
    // b is bound to the WBig parameter.
    QV_View_Multipoint* b = makeEditor({100, 250, 210, 110}, "WBig");
    // With five points, a's curve can be told apart from b's default four.
    rightClick(200, 120, k_alt); // a gains a point
    a->waves.samples.samples[4][9] = -0.25f;
    menus.wanted = "copy waveset";
    rightClick(200, 120);
    fake->clearRecords();

    menus.wanted = "paste waveset";
    // (200, 270) lies inside b's bounds (100, 250, 210, 110).
    rightClick(200, 270);
    EXPECT_EQ(std::memcmp(&b->waves.curve, &a->waves.curve, sizeof a->waves.curve), 0);
    EXPECT_EQ(b->waves.samples.samples[4][9], -0.25f);
    // The 9000-byte parameter gets 9000 bytes: the block, then zeros.
    const auto calls = sends("WBig");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].bytes.size(), 9000u);
    EXPECT_EQ(std::memcmp(calls[0].bytes.data(), &a->waves.curve, sizeof a->waves.curve), 0);
    // Bytes 8196 and 8999 lie past the block, in the zero padding.
    EXPECT_EQ(calls[0].bytes[8196], 0);
    EXPECT_EQ(calls[0].bytes[8999], 0);
    // The pasted samples go out once as well.
    EXPECT_EQ(sends("Smp").size(), 1u);
}

TEST_F(MultipointTest, BlocksOfOtherSizesAndMissingValues)
{
    LogCapture log;
    QV_View_Multipoint* e = makeEditor();
    e->waves.samples.samples[12][5] = 0.5f;
    // bind still returns true for SmpOdd's 4096 bytes. At 128 four-byte floats, or 512 bytes, per
    // wave, that covers waves 0 to 7 only.
    EXPECT_TRUE(bind(e, "Wavetables", "SmpOdd"));
    EXPECT_TRUE(LogCapture::has("oops... Wavevalues size is 4096"));
    // Only the parameter's 4096 bytes were copied: waves 8..15 are kept.
    EXPECT_EQ(e->waves.samples.samples[12][5], 0.5f);
    // Wave 0 takes the parameter's zeros.
    EXPECT_EQ(e->waves.samples.samples[0][5], 0.0f);

    // A null value is logged and ignored, so the four default points stay.
    e->setParameterValue(QV_View_Multipoint::k_portCurve, nullptr);
    EXPECT_TRUE(LogCapture::has("QV_View_Multipoint::setParameterValue ( int inNumPort, void* inValue ) value NULL"));
    EXPECT_EQ(e->waves.count(), 4);
}

TEST_F(MultipointTest, ReceivedSamplesAreBroughtIntoRange)
{
    QV_View_Multipoint* e = makeEditor();
    QV_WaveSampleBlock block{};
    // Values outside -1 .. 1 are clamped, NaN becomes 0, and infinities go to the nearest bound;
    // values already in range pass through unchanged.
    const float in[] = {1000.0f, -1e5f, NAN, INFINITY, -INFINITY, 0.25f, -1.0f, 1.0f};
    const float out[] = {1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.25f, -1.0f, 1.0f};
    for (size_t i = 0; i < std::size(in); ++i) block.samples[3][i] = in[i];
    hostSends("Smp", block);
    for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(e->waves.samples.samples[3][i], out[i]) << i;
}

TEST_F(MultipointTest, SelectPortAndModes)
{
    QV_View_Multipoint* e = makeEditor();
    const float at = 3.4f;
    // The select port's 3.4 picks wave 3 by truncation, while selectPosition keeps the fraction
    // that the drawing test uses for the morph.
    fake->setParameterFromView(param("WSel"), &at);
    EXPECT_EQ(e->getCurrentWave(), 3);
    EXPECT_FLOAT_EQ(e->selectPosition, 3.4f);
    fake->clearRecords();
    // Selecting from the editor reports the wave to the host as a whole number.
    e->selectWave(7);
    EXPECT_EQ(e->getCurrentWave(), 7);
    ASSERT_FALSE(hostValues(param("WSel")).empty());
    EXPECT_FLOAT_EQ(hostValues(param("WSel")).back(), 7.0f);

    const struct
    {
        int32_t value, mode;
    } modes[] = {{1, 1}, {2, 2}, {3, 2}, {4, 0}};
    // Values 2 and 3 both give mode 2, and 4 gives mode 0.
    for (const auto& m : modes) {
        setMode(e, m.value);
        EXPECT_EQ(e->waves.mode, m.mode) << m.value;
    }
}

TEST_F(MultipointTest, DrawsHandlesAndTheMorphBetweenLastAndFirstWave)
{
    QV_View_Multipoint* e = makeEditor({0, 0, 200, 100});
    const char* slots[7] = {"black", "grey", "blue", "green", "white", "yellow", "red"};
    // Seven colour slots get distinct named colours, so each drawn element can be told by its
    // colour.
    for (int32_t i = 0; i < 7; ++i) e->setColour(viewMan->findColour(slots[i]), i);
    // Wave 15 flat at level -0.8 (drawn high), wave 0 flat at 0.4: halfway
    // between them (select 15.5 wraps to wave 0) lies level -0.2.
    for (int32_t i = 0; i < 32; ++i) {
        e->waves.curve.pointLevel[15][i] = -0.8f;
        e->waves.curve.pointLevel[0][i] = 0.4f;
    }
    const float at = 15.5f;
    // Sent through the select port, as the host would send it.
    e->setParameterValue(QV_View_Multipoint::k_portSelect, &at);
    ASSERT_EQ(e->getCurrentWave(), 15);
    // Selects point 2, which is drawn in the selected colour.
    e->waves.select(2);

    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 200, 100}));
    ASSERT_NE(context, nullptr);
    context->clear();
    e->draw(context.get());
    dumpContext(*context, "multipoint-points");
    auto pixel = [&](int32_t px, int32_t py) {
        uint32_t raw = 0;
        context->getPixel(&raw, px, py);
        return raw;
    };
    // Anti-aliased one-unit lines cover a pixel row only partly: colours
    // are told by their strong channels.
    auto isColour = [](uint32_t raw, char name) {
        // The channels sit in the low three bytes, red lowest.
        const uint32_t r = raw & 0xff, g = (raw >> 8) & 0xff, b = (raw >> 16) & 0xff;
        switch (name) {
        case 'y': return r > 150 && g > 150 && b < 80;
        case 'b': return b > 150 && r < 80 && g < 80;
        case 'g': return g > 90 && r < 60 && b < 60;
        case 'r': return r > 90 && g < 60 && b < 60;
        default: return r < 40 && g < 40 && b < 40;
        }
    };
    // Plot (5, 5, 190, 90): level -0.8 at y 14, level -0.2 at y 41; the
    // caption stays between x 45 and 155.
    EXPECT_TRUE(isColour(pixel(100, 14), 'y')) << std::hex << pixel(100, 14); // point 2, selected
    // Levels map to y 50 + 45 x level and x to 5 + 190 x, so point 2 at x 0.5 is at pixel 100 and
    // point 1 at x 0.1 is at pixel 24.
    EXPECT_TRUE(isColour(pixel(24, 14), 'b')) << std::hex << pixel(24, 14);   // point 1 (x 0.1)
    EXPECT_TRUE(isColour(pixel(35, 14), 'g')) << std::hex << pixel(35, 14);   // the current wave's line
    EXPECT_TRUE(isColour(pixel(35, 41), 'r')) << std::hex << pixel(35, 41);   // the morph curve
    EXPECT_TRUE(isColour(pixel(35, 70), 'k')) << std::hex << pixel(35, 70);   // background

    // The sample form clamps the morph at wave 15: wave 15 silent, wave 0
    // at 0.8, so nothing is drawn where a wrapped morph (0.4) would be.
    setMode(e, 2);
    // Wave 0 now holds 0.8 in every sample.
    for (int32_t i = 0; i < 128; ++i) e->waves.samples.samples[0][i] = 0.8f;
    context->clear();
    e->draw(context.get());
    dumpContext(*context, "multipoint-samples");
    // In the sample form levels rise upward: y 32 is where 0.4 would be drawn, and y 50 is level
    // 0, the clamped morph at wave 15.
    EXPECT_TRUE(isColour(pixel(35, 32), 'k')) << std::hex << pixel(35, 32);
    EXPECT_TRUE(isColour(pixel(35, 50), 'r')) << std::hex << pixel(35, 50);
}

} // namespace
