// The multi-stage envelope view: gestures through the editor's own input
// path, the menus, the current envelope, received blocks and the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editors/QV_View_MultiStage.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"
#include "support/gui/PngDump.h"
#include "support/view/WidgetFixture.h"
#include "view/QV_ViewMan.h"

namespace {

using qv_test::FakeParameter;

// The raw bytes of a block as a string, the form in which the fake host takes a parameter's
// default value.
std::string bytesOf(const QV_MSEGBlock& block)
{
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

// The block a newly built envelope holds, used as the default throughout.
QV_MSEGBlock defaultBlock() { return QV_MultiStageEnvelope().block; }

// Adds envelope, phase and odd-sized block parameters to the fake host, and places one multi-stage
// view bound to Env1.
class MultiStageTest : public qv_test::WidgetFixture
{
public:
    // Env1 to Env3 are 560-byte complex-grid parameters holding the default block. Phase1 is a
    // meter from 0 to 128. Grid64 and EnvBig share the complex-grid type but differ in size.
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        const std::string standard = bytesOf(defaultBlock());
        for (const char* shortName : {"Env1", "Env2", "Env3"})
            rows.push_back({"WMod", shortName, shortName, k_complexGrid, 0, 560, 0, k_automatable, {}, 0.5f, standard});
        rows.push_back({"WMod", "Phase1", "Phase 1", k_meter, 0, 128, 0, 0});
        // A layout grid block: the same type word, a fraction of the size,
        // words that mean something else.
        QV_MSEGBlock grid = defaultBlock();
        // Out-of-range counts, so binding to Grid64 must mend them. Only the first 64 bytes of
        // this block are kept as the default.
        grid.numSegments = 1000;
        grid.loopStart = -5;
        grid.loopEnd = 99;
        rows.push_back(
            {"WMod", "Grid64", "Grid", k_complexGrid, 0, 64, 0, k_automatable, {}, 0.5f, bytesOf(grid).substr(0, 64)});
        // EnvBig is the default block followed by 464 'Z' bytes up to 1024, checked later to show
        // that a send keeps them.
        rows.push_back({"WMod",
                        "EnvBig",
                        "Big Envelope",
                        k_complexGrid,
                        0,
                        1024,
                        0,
                        k_automatable,
                        {},
                        0.5f,
                        standard + std::string(1024 - 560, 'Z')});
        return rows;
    }

protected:
    // Edit mode goes off and port MSEG1 is bound to Env1 before any test runs. Every gesture below
    // starts from this state.
    void SetUp() override
    {
        WidgetFixture::SetUp();
        ms = dynamic_cast<QV_View_MultiStage*>(addControl("MultiStage", {100, 100, 200, 100}));
        ASSERT_NE(ms, nullptr);
        ms->setEditMode(false);
        ASSERT_TRUE(bind(ms, "MSEG1", "Env1"));
    }

    // Window coordinates of a place in the current envelope.
    int32_t atX(float units) const { return static_cast<int32_t>(std::lround(ms->viewX(units))); }
    int32_t atY(float level) const { return static_cast<int32_t>(std::lround(ms->viewY(level))); }
    // A block as the host would send it.
    void receive(const QV_MSEGBlock& block, int32_t port = 0) { ms->setParameterValue(port, &block); }
    QV_MSEGBlock withSettings(int32_t settings) const
    {
        QV_MSEGBlock b = defaultBlock();
        b.settings = settings;
        return b;
    }
    // What the host holds of an envelope parameter.
    QV_MSEGBlock hostBlock(const char* shortName = "Env1") const
    {
        QV_MSEGBlock b{};
        std::memcpy(&b, fake->getParameterValue(param(shortName)), sizeof b);
        return b;
    }
    // The number of values the view has sent to the host for that parameter so far.
    size_t sends(const char* shortName = "Env1") const { return fake->setCallsOf(param(shortName)).size(); }
    const QV_MSEGPoint& pointOf(int32_t k) { return ms->currentEnvelope().point(k); }

    QV_View_MultiStage* ms = nullptr;
};

// Settings 0 gives mode 0, where point 4 cannot pass point 5 at x 5. Settings 1 gives mode 1,
// where points 5..16 shift by point 4's move.
TEST_F(MultiStageTest, DragModesMoveOnePointOrTheRest)
{
    const struct
    {
        int32_t settings;
        float wantFourMin, wantFourMax;
        bool followersMove;
    } cases[] = {
        {0, 5.0f, 5.0f, false}, // stops at the neighbour's x
        {1, 6.9f, 7.1f, true},  // the following points come along
    };
    for (const auto& c : cases) {
        // Resets the block as well as the mode, so each row starts from the default chain.
        receive(withSettings(c.settings));
        ASSERT_EQ(ms->dragMode, c.settings);
        press(atX(4), atY(0));
        drag(atX(7), atY(0.5f));
        release(atX(7), atY(0.5f));
        const QV_MSEGBlock host = hostBlock();
        EXPECT_GE(host.points[4].x, c.wantFourMin) << "mode " << c.settings;
        EXPECT_LE(host.points[4].x, c.wantFourMax) << "mode " << c.settings;
        EXPECT_NEAR(host.points[4].level, 0.5f, 0.02f) << "mode " << c.settings;
        // The shift is taken from where point 4 actually landed, so pixel rounding of the drag
        // cannot fail the check.
        const float shift = c.followersMove ? host.points[4].x - 4.0f : 0.0f;
        for (int32_t k = 5; k <= 16; ++k)
            EXPECT_NEAR(host.points[k].x, float(k) + shift, 1e-4f) << "mode " << c.settings;
        EXPECT_FLOAT_EQ(host.points[3].x, 3.0f);
    }
}

// Point 16 dragged to x 21 goes past the right edge. The shown offset moves so the right edge sits
// at the point, while wantedOffset, the zoom gesture's own value, stays 0.
TEST_F(MultiStageTest, TheViewFollowsAPointDraggedOutOfIt)
{
    receive(withSettings(0));
    press(atX(16), atY(0));
    drag(atX(21), atY(0));
    const float x = ms->currentEnvelope().point(16).x;
    EXPECT_NEAR(x, 21.0f, 0.1f);
    EXPECT_FLOAT_EQ(ms->offset, x - ms->range) << "the right edge follows the point";
    EXPECT_FLOAT_EQ(ms->wantedOffset, 0.0f) << "the zoom gesture's own offset stays";
    release(atX(21), atY(0));
}

// Unit snap 4 rounds a drag to quarters: 4.6 * 4 = 18.4 rounds to 18, giving 4.5. The second
// gesture passes state 1 throughout and expects x near 4.6, off the quarter grid.
TEST_F(MultiStageTest, UnitSnapGivesQuartersUnlessShiftWasHeld)
{
    receive(withSettings(4 << 8));
    ASSERT_EQ(ms->unitSnap, 4);
    const int32_t target = atX(4.6f);
    press(atX(4), atY(0));
    drag(target, atY(0));
    release(target, atY(0));
    const float snapped = hostBlock().points[4].x;
    EXPECT_FLOAT_EQ(snapped * 4.0f, std::round(snapped * 4.0f)) << snapped;
    EXPECT_NEAR(snapped, 4.5f, 0.01f);

    // Resending the block puts point 4 back at x 4 before the unsnapped drag.
    receive(withSettings(4 << 8));
    press(atX(4), atY(0), 1);
    drag(target, atY(0), 1);
    release(target, atY(0), 1);
    const float free = hostBlock().points[4].x;
    EXPECT_NEAR(free, 4.6f, 0.1f);
    EXPECT_NE(free * 4.0f, std::round(free * 4.0f)) << free;
}

// State 0 straightens only the clicked segment 3..4, and state 4 straightens them all. Point 16
// keeps its shapes because it starts no segment. The default shape B of -0.3 shows which points
// were touched.
TEST_F(MultiStageTest, ClickOnASegmentStraightensItCtrlClickAll)
{
    const struct
    {
        uint32_t state;
        bool all;
    } cases[] = {{0, false}, {4, true}};
    for (const auto& c : cases) {
        receive(defaultBlock());
        click((atX(3) + atX(4)) / 2, atY(0), c.state);
        const QV_MSEGBlock host = hostBlock();
        EXPECT_FLOAT_EQ(host.points[3].shapeA, 0.0f);
        EXPECT_FLOAT_EQ(host.points[3].shapeB, 0.0f) << "control " << c.all;
        EXPECT_FLOAT_EQ(host.points[7].shapeB, c.all ? 0.0f : -0.3f) << "control " << c.all;
        EXPECT_FLOAT_EQ(host.points[16].shapeB, -0.3f) << "the last point starts no segment";
    }

    // Dragging bends instead: up raises B, left raises A.
    receive(defaultBlock());
    // Midway between points 3 and 4, on the segment rather than on a handle.
    const int32_t x = (atX(3) + atX(4)) / 2;
    press(x, atY(0));
    // Ten pixels left and twenty up: B rises by 0.2, from -0.3 to -0.1, and A ends near 0.1.
    drag(x - 10, atY(0) - 20);
    release(x - 10, atY(0) - 20);
    EXPECT_NEAR(hostBlock().points[3].shapeA, 0.1f, 1e-4f);
    EXPECT_NEAR(hostBlock().points[3].shapeB, -0.1f, 1e-4f);
}

TEST_F(MultiStageTest, ZoomAndScrollStayInsideTheEnvelope)
{
    // Checks the limits after every step: a wanted range of 1..128, a non-negative wanted offset,
    // and a wanted window ending at or before 128.
    auto checkView = [this](const char* step) {
        EXPECT_GE(ms->wantedRange, 1.0f) << step;
        EXPECT_LE(ms->wantedRange, 128.0f) << step;
        EXPECT_GE(ms->wantedOffset, 0.0f) << step;
        EXPECT_LE(ms->wantedOffset + ms->wantedRange, 128.0f) << step;
        EXPECT_GE(ms->offset, 0.0f) << step;
    };
    // Each press with an upward drag widens the range, and sixteen of them reach the 128 cap. The
    // sideways part of each gesture scrolls.
    for (int i = 0; i < 16; ++i) {
        press(200, 150);
        drag(200, 0);
        drag(20, 0); // and sideways: scrolls
        release(20, 0);
        checkView("up");
    }
    EXPECT_FLOAT_EQ(ms->wantedRange, 128.0f);
    // Downward drags narrow the range, and ten reach the floor of 1.
    for (int i = 0; i < 10; ++i) {
        press(200, 150);
        drag(200, 460);
        drag(680, 460);
        release(680, 460);
        checkView("down");
    }
    EXPECT_FLOAT_EQ(ms->wantedRange, 1.0f);
    // Dragging left moves the view to later units, so the offset leaves 0 even at range 1.
    press(200, 150);
    drag(10, 150);
    drag(5, 150);
    release(5, 150);
    checkView("scrolled right");
    EXPECT_GT(ms->wantedOffset, 0.0f);
    // Whole pixels per unit wherever the view is.
    const float perUnit = ms->plotRect().width / ms->range;
    EXPECT_NEAR(perUnit, std::round(perUnit), 1e-3f);
}

// A double-click sets the wanted range to a whole number at least as large as the last point's x:
// 2.2 gives 4, 10.3 gives 11 and 16 stays 16. The shown range may differ by up to 2% to keep whole
// pixels per unit, and the offset returns to 0.
TEST_F(MultiStageTest, DoubleClickFitsTheEnvelope)
{
    const struct
    {
        float lastX, wantRange;
    } cases[] = {{2.2f, 4.0f}, {10.3f, 11.0f}, {16.0f, 16.0f}};
    for (const auto& c : cases) {
        QV_MSEGBlock b = defaultBlock();
        b.numSegments = 2;
        b.loopStart = 0;
        b.loopEnd = 2;
        b.points[1].x = c.lastX / 2.0f;
        b.points[2].x = c.lastX;
        receive(b);
        doubleClick(200, 150);
        EXPECT_FLOAT_EQ(ms->wantedRange, c.wantRange) << c.lastX;
        EXPECT_NEAR(ms->range, c.wantRange, c.wantRange * 0.02f) << c.lastX;
        EXPECT_FLOAT_EQ(ms->offset, 0.0f);
        const float perUnit = ms->plotRect().width / ms->range;
        EXPECT_NEAR(perUnit, std::round(perUnit), 1e-3f) << c.lastX;
    }
}

// y 105 lies in the loop strip at the top of the view, which starts at y 100. When start and end
// share a point, the side of the press picks the marker: right of it drags the end, left of it
// drags the start.
TEST_F(MultiStageTest, LoopMarkersAreDraggedInTheStrip)
{
    const struct
    {
        int32_t start, end;
        int32_t pressDx; // from the start marker's x
        int32_t toUnit;
        int32_t wantStart, wantEnd;
    } cases[] = {
        {6, 6, 2, 9, 6, 9},    // start = end: right of the marker drags the end
        {6, 6, -4, 3, 3, 6},   // left of it drags the start
        {4, 12, -3, 2, 2, 12}, // the start marker
    };
    for (const auto& c : cases) {
        QV_MSEGBlock b = defaultBlock();
        b.loopStart = c.start;
        b.loopEnd = c.end;
        receive(b);
        const int32_t x = atX(float(c.start)) + c.pressDx;
        press(x, 105);
        // The target sits a quarter unit beyond the wanted unit in the direction of travel, so
        // rounding to the nearest point lands on that unit.
        const int32_t to = c.toUnit > c.start ? atX(float(c.toUnit) + 0.25f) : atX(float(c.toUnit) - 0.25f);
        drag(to, 105);
        release(to, 105);
        const QV_MSEGBlock host = hostBlock();
        EXPECT_EQ(host.loopStart, c.wantStart) << c.start << ".." << c.end << " from " << c.pressDx;
        EXPECT_EQ(host.loopEnd, c.wantEnd) << c.start << ".." << c.end << " from " << c.pressDx;
    }

    // The end marker cannot pass the start.
    QV_MSEGBlock b = defaultBlock();
    // With the default loop of 4..12, dragging the end marker toward unit 1 stops it at the start,
    // 4.
    receive(b);
    press(atX(12) + 3, 105);
    drag(atX(1), 105);
    release(atX(1), 105);
    EXPECT_EQ(hostBlock().loopEnd, 4);
}

// Each kind of press is released without moving: on empty space, a point, a segment or the loop
// strip. The count is taken after the press, so only the release's send is counted.
TEST_F(MultiStageTest, EveryReleaseSendsOnce)
{
    const struct
    {
        const char* what;
        float x;
        int32_t dx;
        int32_t y; // 0: on the envelope
    } presses[] = {
        {"empty space", 8.5f, 0, 150},
        {"a point", 4.0f, 0, 0},
        {"a segment", 4.5f, 0, 0},
        {"the loop strip", 4.0f, -3, 105},
    };
    for (const auto& p : presses) {
        receive(defaultBlock());
        const int32_t x = atX(p.x) + p.dx;
        // A y of 0 in a row stands for the envelope's own height at level 0.
        const int32_t y = p.y ? p.y : atY(0.0f);
        press(x, y);
        const size_t before = sends();
        release(x, y);
        EXPECT_EQ(sends(), before + 1) << p.what;
    }
}

// State 8 (Alt) on empty space inserts a point at the cursor. The point at 3.5 lands at index 4
// and pushes the loop start from 4 to 5.
TEST_F(MultiStageTest, AltInsertsOnEmptySpaceAndErasesPoints)
{
    press(atX(3.5f), atY(0.5f), 8);
    release(atX(3.5f), atY(0.5f), 8);
    QV_MSEGBlock host = hostBlock();
    EXPECT_EQ(host.numSegments, 17);
    EXPECT_NEAR(host.points[4].x, 3.5f, 0.05f);
    EXPECT_NEAR(host.points[4].level, 0.5f, 0.02f);
    EXPECT_EQ(host.loopStart, 5);

    // Alt on a point erases it and whatever the drag passes over.
    press(atX(6), atY(0), 8);
    // After the insertion, x 6 and x 7 are points 7 and 8, and the Alt drag passes over both. So
    // 17 segments become 15, point 6 still holds x 5, and point 7 now holds x 8.
    drag(atX(7), atY(0), 8);
    release(atX(7), atY(0), 8);
    host = hostBlock();
    EXPECT_EQ(host.numSegments, 15);
    EXPECT_FLOAT_EQ(host.points[6].x, 5.0f);
    EXPECT_FLOAT_EQ(host.points[7].x, 8.0f) << "the points at 6 and 7 went";
}

// Button 3 opens a menu. menus.wanted names the item chosen from it, and menus.find looks up the
// items the last menu offered.
TEST_F(MultiStageTest, PointMenuAndEnvelopeMenu)
{
    menus.wanted = "remove point";
    // Point 0's menu has no remove entry, and it offers loop start but not loop end.
    press(atX(0), atY(0), 0, 3);
    EXPECT_EQ(menus.find("remove point"), nullptr) << "point 0 stays";
    EXPECT_NE(menus.find("loop start"), nullptr);
    EXPECT_EQ(menus.find("loop end"), nullptr);
    release(atX(0), atY(0), 0, 3);

    // Point 5's menu offers removal, and the wanted item takes it, leaving 15 segments.
    press(atX(5), atY(0), 0, 3);
    release(atX(5), atY(0), 0, 3);
    EXPECT_EQ(hostBlock().numSegments, 15);

    // Choices carry their own values and tick the present one.
    menus.wanted = "Unit snap 6";
    // Pressing empty space opens the envelope menu. The ticks read here belong to the menu as it
    // was built, before the choice: value snap off and coarse pointer. Quantise is absent while no
    // snap is set, and paste while the shared scrapbook is empty.
    press(200, 150, 0, 3);
    release(200, 150, 0, 3);
    ASSERT_NE(menus.find("Value snap off"), nullptr);
    EXPECT_TRUE(menus.find("Value snap off")->checked);
    EXPECT_FALSE(menus.find("Value snap 12")->checked);
    EXPECT_TRUE(menus.find("Pointer coarse")->checked);
    EXPECT_EQ(menus.find("quantise to snap"), nullptr) << "no snap set yet";
    EXPECT_EQ(menus.find("paste"), nullptr);
    EXPECT_EQ(ms->unitSnap, 6);
    // Unit snap 6 is stored in the second byte of the settings word: 6 * 256.
    EXPECT_EQ(hostBlock().settings, 6 * 256);

    menus.wanted = "Pointer fine";
    press(200, 150, 0, 3);
    const size_t before = sends();
    release(200, 150, 0, 3);
    // The pointer resolution belongs to the view, so choosing it sends nothing to the host. The
    // menu now ticks unit snap 6 and offers quantise.
    EXPECT_EQ(ms->pointerResolution, 2);
    EXPECT_TRUE(menus.find("Unit snap 6")->checked);
    EXPECT_NE(menus.find("quantise to snap"), nullptr);
    EXPECT_EQ(sends(), before) << "the pointer is the view's own";

    // The chain now has 15 segments from x 0 to x 16, since point 16 moved down to index 15. Even
    // spacing therefore puts point 5 at 16 * 5 / 15.
    menus.wanted = "even spacing";
    press(200, 150, 0, 3);
    release(200, 150, 0, 3);
    const QV_MSEGBlock host = hostBlock();
    EXPECT_NEAR(host.points[15].x, 16.0f, 1e-4f);
    EXPECT_NEAR(host.points[5].x, 16.0f * 5.0f / 15.0f, 1e-4f);
}

TEST_F(MultiStageTest, ScrapbookIsSharedByAllEditors)
{
    // The scrapbook is a static member shared by every view. The test empties it before and after,
    // so other tests, such as the menu test that expects no paste, start with it empty.
    QV_View_MultiStage::scrapbook.filled = false;
    // A second view to the right, bound to Env2. x 420 lies inside it and x 200 inside the first
    // view.
    auto* other = dynamic_cast<QV_View_MultiStage*>(addControl("MultiStage", {320, 100, 200, 100}));
    other->setEditMode(false);
    ASSERT_TRUE(bind(other, "MSEG1", "Env2"));
    QV_MSEGBlock b = defaultBlock();
    b.numSegments = 5;
    b.points[3].level = 0.75f;
    receive(b);
    menus.wanted = "copy";
    press(200, 150, 0, 3);
    release(200, 150, 0, 3);
    menus.wanted = "paste";
    press(420, 150, 0, 3);
    release(420, 150, 0, 3);
    const QV_MSEGBlock host = hostBlock("Env2");
    EXPECT_EQ(host.numSegments, 5);
    EXPECT_FLOAT_EQ(host.points[3].level, 0.75f);
    QV_View_MultiStage::scrapbook.filled = false;
}

// Ports named MSEG1..MSEG4 are numbered 0..3, and here ports 0 and 2 are bound. Mask bit k picks
// envelope k when that port is bound, and the lowest such bit wins. With no such bit the current
// envelope is kept, and hiding the view returns it to 0.
TEST_F(MultiStageTest, CurrentEnvelopeFollowsBindingAndLayers)
{
    ASSERT_TRUE(bind(ms, "MSEG3", "Env3"));
    EXPECT_EQ(ms->current, 0) << "port 0 is bound";

    const struct
    {
        int32_t mask;
        bool visible;
        int32_t want;
    } steps[] = {
        {0x4, true, 2},  // layer 2 shows envelope 2
        {0x10, true, 2}, // no envelope layer: kept
        {0x2, true, 2},  // envelope 1 is not bound: kept
        {0x5, true, 0},  // the lowest bit
        {0x4, false, 0}, // hidden: envelope 0
        {0x18, true, 0}, // 0x8: envelope 3 is not bound
    };
    for (const auto& s : steps) {
        ms->setVisible(s.visible, s.mask, false);
        EXPECT_EQ(ms->current, s.want) << std::hex << s.mask << " visible " << s.visible;
    }

    // Binding a higher port first makes it current until port 0 comes.
    auto* other = dynamic_cast<QV_View_MultiStage*>(addControl("MultiStage", {320, 100, 200, 100}));
    // On a fresh view the first bound port becomes current. A higher port bound later does not
    // take over, but port 0 does.
    ASSERT_TRUE(bind(other, "MSEG2", "Env2"));
    EXPECT_EQ(other->current, 1);
    ASSERT_TRUE(bind(other, "MSEG4", "Env3"));
    EXPECT_EQ(other->current, 1);
    ASSERT_TRUE(bind(other, "MSEG1", "Env1"));
    EXPECT_EQ(other->current, 0);
    // Binding Blob is expected to fail and to leave the current envelope unchanged.
    EXPECT_FALSE(bind(other, "MSEG3", "Blob")) << "a plain binary block is no envelope";
    EXPECT_EQ(other->current, 0);
}

TEST_F(MultiStageTest, ModuleActiveMessageAndPhasePointer)
{
    char name1[] = "MSEG1";
    char name2[] = "MSEG2";
    // The message's name picks the port. MSEG2 is not bound on this view, so its flag stays false.
    ms->receiveMessage(nullptr, k_msgModuleActive, 1, name1);
    ms->receiveMessage(nullptr, k_msgModuleActive, 1, name2);
    EXPECT_TRUE(ms->moduleActive[0]);
    EXPECT_FALSE(ms->moduleActive[1]) << "envelope 1 is not bound";
    ms->receiveMessage(nullptr, k_msgModuleActive, 0, name1);
    EXPECT_FALSE(ms->moduleActive[0]);

    ASSERT_TRUE(bind(ms, "Phase1", "Phase1"));
    // Each step sets the phase without notifying the view, then runs the timer to pick it up. The
    // shown phase changes only when the new value differs by at least a tenth at resolution 1, or
    // a fiftieth at resolution 2. So 3.05 keeps 3.0, 3.2 shows 3.2 and 3.24 keeps 3.23. Resolution
    // 0 freezes it.
    const struct
    {
        int32_t resolution;
        float phase;
        float wantShown;
    } steps[] = {
        {1, 3.0f, 3.0f},   {1, 3.05f, 3.0f},  {1, 3.2f, 3.2f}, // coarse: tenths
        {2, 3.23f, 3.23f}, {2, 3.24f, 3.23f},                  // fine: fiftieths
        {0, 9.0f, 3.23f},                                      // off
    };
    for (const auto& s : steps) {
        ms->pointerResolution = s.resolution;
        fake->setFloatSilently(param("Phase1"), s.phase);
        ms->timer();
        EXPECT_FLOAT_EQ(ms->lastPhase, s.wantShown) << s.phase;
    }
}

TEST_F(MultiStageTest, ForeignAndLargerBlocksAreCheckedAndCarried)
{
    // Grid64's bytes carry 1000 segments and a loop of -5..99. Binding logs the mend for envelope
    // 0 and limits them to 32 segments with a loop of 0..32.
    qv_test::LogCapture log;
    ASSERT_TRUE(bind(ms, "MSEG1", "Grid64"));
    EXPECT_TRUE(qv_test::LogCapture::has("envelope 0:"));
    EXPECT_EQ(ms->currentEnvelope().numSegments(), 32);
    EXPECT_EQ(ms->currentEnvelope().block.loopStart, 0);
    EXPECT_EQ(ms->currentEnvelope().block.loopEnd, 32);
    // Every gesture and the drawing stay inside the points.
    click(200, 150);
    click(atX(1), atY(0));
    click(atX(1.5f), atY(0), 8);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 320, 220}));
    ms->draw(context.get());
    // What the view sends back to Grid64 is still 64 bytes long.
    EXPECT_EQ(fake->setCallsOf(param("Grid64")).back().bytes.size(), 64u);

    // A drag on EnvBig changes point 4's level and keeps the 464 bytes after the first 560.
    ASSERT_TRUE(bind(ms, "MSEG1", "EnvBig"));
    press(atX(4), atY(0));
    drag(atX(4), atY(0.5f));
    release(atX(4), atY(0.5f));
    const auto* stored = static_cast<const uint8_t*>(fake->getParameterValue(param("EnvBig")));
    QV_MSEGBlock host{};
    std::memcpy(&host, stored, sizeof host);
    EXPECT_NEAR(host.points[4].level, 0.5f, 0.02f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored) + 560, 464), std::string(464, 'Z'))
        << "the bytes past the envelope are carried";
}

TEST_F(MultiStageTest, ModeBoxesSwitchToPaintingLevels)
{
    // The rectangles of the mode boxes are recorded by draw, so a draw must come before clicking
    // one.
    auto* dot = new QV_Colour(viewMan, "test", 0xf0f0f0ffu);
    viewMan->addColour(dot);
    ms->setColour(dot, 2);
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 320, 220}));
    ms->draw(context.get()); // the boxes are where they were last drawn
    const QV_Rect box = ms->iconRects[2];
    ASSERT_GT(box.width, 0.0f);
    // Clicking the centre of box 2 selects drag mode 2 and stores it in the low bits of the
    // settings word.
    click(static_cast<int32_t>(box.x + box.width / 2), static_cast<int32_t>(box.y + box.height / 2));
    EXPECT_EQ(ms->dragMode, 2);
    EXPECT_EQ(hostBlock().settings & 7, 2);

    // A plain drag now paints the level of the point under the cursor;
    // Ctrl moves it.
    press(atX(4), atY(0));
    // Three pixels right of point 4: in mode 2 the drag sets that point's level to 0.75 without
    // moving it.
    drag(atX(4) + 3, atY(0.75f));
    release(atX(4) + 3, atY(0.75f));
    EXPECT_NEAR(hostBlock().points[4].level, 0.75f, 0.02f);
    EXPECT_FLOAT_EQ(hostBlock().points[4].x, 4.0f) << "painting leaves x alone";
    // State 4 (Ctrl) in mode 2 moves the point instead, taking point 8 to x 7.5.
    press(atX(8), atY(0), 4);
    drag(atX(7.5f), atY(0.25f), 4);
    release(atX(7.5f), atY(0.25f), 4);
    EXPECT_NEAR(hostBlock().points[8].x, 7.5f, 0.05f);
}

TEST_F(MultiStageTest, NarrowViewKeepsAFiniteRange)
{
    // 60 pixels cannot give each of 128 units even half a pixel. The range must stay finite and
    // keep the requested 128.
    auto* narrow = dynamic_cast<QV_View_MultiStage*>(addControl("MultiStage", {320, 100, 60, 100}));
    narrow->setView(128.0f, 0.0f); // under half a pixel per unit
    EXPECT_TRUE(std::isfinite(narrow->range));
    EXPECT_FLOAT_EQ(narrow->range, 128.0f);
}

TEST_F(MultiStageTest, GridLabelsAtMost24Steps)
{
    // Each case fits the smallest power-of-two step that keeps range / step at 24 or under. 25 / 1
    // is over, so the step is 2. 100 / 4 = 25 is over, so the step is 8.
    const struct
    {
        float offset, range;
        int32_t step;
    } cases[] = {{0, 16, 1}, {0, 24, 1}, {0, 25, 2}, {0, 100, 8}, {0.5f, 128, 8}, {10, 1, 1}};
    for (const auto& c : cases) EXPECT_EQ(QV_View_MultiStage::gridStep(c.offset, c.range), c.step) << c.range;
}

TEST_F(MultiStageTest, DefaultEnvelopeDrawing)
{
    QV_View_MultiStage* view = dynamic_cast<QV_View_MultiStage*>(addControl("MultiStage", {0, 0, 200, 100}));
    ASSERT_NE(view, nullptr);
    // Makes a colour, registers it with the view manager and returns it.
    auto colour = [this](uint32_t rgba) {
        auto* c = new QV_Colour(viewMan, "test", rgba);
        viewMan->addColour(c);
        return c;
    };
    view->setColour(colour(0x20242aff), 0);  // Background
    view->setColour(colour(0x5a6270ff), 1);  // Border
    view->setColour(colour(0xf0f0f0ff), 2);  // Dot
    view->setColour(colour(0xe8c36aff), 3);  // Line
    view->setColour(colour(0xc8ccd2ff), 4);  // Text
    view->setColour(colour(0x39404aff), 6);  // Grid
    view->setColour(colour(0x3d6f9cff), 8);  // LoopRegion
    view->setColour(colour(0x4fb0ffff), 10); // LoopPoint
    // Renders the default envelope offscreen and writes it out as an image for inspection.
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 200, 100}));
    context->clear();
    view->draw(context.get());
    qv_test::dumpContext(*context, "multistage-default");

    // Reads one pixel, truncating the coordinates to whole pixels, and keeps the low three bytes.
    auto rgbAt = [&](float x, float y) {
        uint32_t raw = 0;
        context->getPixel(&raw, static_cast<int32_t>(x), static_cast<int32_t>(y));
        return raw & 0xffffffu;
    };
    // The same at GUI scale 2, for a look.
    std::unique_ptr<QV_AGG_Context> doubled(viewMan->createOffscreenContext({0, 0, 200, 100}));
    doubled->setScale(2.0f, 400.0f, 200.0f);
    doubled->clear();
    view->draw(doubled.get());
    qv_test::dumpContext(*doubled, "multistage-default@2x");

    // Each expected value is the colour's red, green and blue bytes read in reverse. The
    // background 0x20242a becomes 0x2a2420, and the loop region 0x3d6f9c becomes 0x9c6f3d.
    const uint32_t background = 0x2a2420u; // bytes red, green, blue in memory order
    EXPECT_EQ(rgbAt(150, 50), background) << "plot between grid lines";
    // y 1 lies in the loop strip. Unit 8 is inside the default loop of 4..12, and unit 2 is left
    // of it.
    EXPECT_EQ(rgbAt(view->viewX(8) + 1, 1), 0x9c6f3du) << "loop region 4..12 in the strip";
    EXPECT_EQ(rgbAt(view->viewX(2) + 3, 1), background) << "strip left of the loop";
    // Point 3's handle takes the dot colour, while point 4, the loop start, takes the loop-point
    // colour 0x4fb0ff.
    EXPECT_EQ(rgbAt(view->viewX(3), view->viewY(0)), 0xf0f0f0u) << "the handle of point 3";
    EXPECT_EQ(rgbAt(view->viewX(4), view->viewY(0)), 0xffb04fu) << "the loop start's handle";
}

} // namespace
