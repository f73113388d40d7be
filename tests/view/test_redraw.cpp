// Redraw: merging of dirty rectangles, snapping to device pixels, the bands
// around the excluded rectangle, the top layer and the GUI scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "redraw_test_support.h"
#include "support/LogCapture.h"

using redraw_test::Box;
using redraw_test::Editor;

namespace {

// Tests of the view manager's redraw path, driven through Editor and OffscreenViewMan from the
// test support header. Invalidations go into invalidateRect and the resulting dirty slots are
// compared. Painting is observed either through a root that records each area it is asked to draw
// or by reading back pixels. The top layer list and the scale setter are checked through their
// getters, host resizes and captured log lines. Most tests clear the dirty slots before
// invalidating, so only their own invalidations count, and `same` compares rectangles by exact
// float equality field by field.
bool same(const QV_Rect& a, const QV_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A root that remembers the areas it was asked to paint.
class RecordingRoot : public Box
{
public:
    using Box::Box;
    // Records the area before delegating, so each list entry is one draw pass with the area the
    // view manager settled on after snapping and clipping.
    void drawTree(QV_Context* c, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override
    {
        areas.push_back(dirty);
        Box::drawTree(c, dirty, drawIt, overlay, withSiblings);
    }
    std::vector<QV_Rect> areas;
};

struct MergeCase
{
    const char* name;
    std::vector<QV_Rect> invalidations;
    std::vector<QV_Rect> expected; // the dirty slots afterwards, any order
};

} // namespace

TEST(RedrawMerge, DirtyRectanglesMergeWhenTheUnionIsCheap)
{
    std::vector<QV_Rect> nine;
    for (int32_t i = 0; i < 8; ++i) nine.push_back(QV_Rect{static_cast<float>(i * 80), 0, 10, 10});
    // The eight top-row rectangles are 80 apart: any two have a 90 x 10 union, 700 more than their
    // 200, so none merge. The expected list keeps eight entries, so the ninth is folded in. Joined
    // with (560,0) its union is 10 x 110, adding 900, the least growth of any slot.
    nine.push_back(QV_Rect{560, 100, 10, 10});
    std::vector<QV_Rect> nineExpected(nine.begin(), nine.begin() + 7);
    nineExpected.push_back(QV_Rect{560, 0, 10, 110}); // the slot whose union grows least

    // Worked numbers: two 10 x 10 rectangles 10 apart have a 30 x 10 union, only 100 extra, so
    // they merge. 500 apart the union is 510 x 10, 4900 extra. The cut case spans -20..20 by
    // -10..20 and keeps only its part inside the 690 x 464 editor.
    const MergeCase cases[] = {
        {"overlapping 10 x 10 merge", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
        {"near ones merge (less than 500 extra)", {{0, 0, 10, 10}, {20, 0, 10, 10}}, {{0, 0, 30, 10}}},
        {"500 apart stay apart", {{0, 0, 10, 10}, {500, 0, 10, 10}}, {{0, 0, 10, 10}, {500, 0, 10, 10}}},
        {"a containing one replaces",
         {{100, 100, 10, 10}, {200, 200, 10, 10}, {90, 90, 130, 130}},
         {{90, 90, 130, 130}}},
        {"one inside changes nothing", {{0, 0, 100, 100}, {10, 10, 5, 5}}, {{0, 0, 100, 100}}},
        {"nine far apart", nine, nineExpected},
        {"cut to the editor", {{-20, -10, 40, 30}}, {{0, 0, 20, 20}}},
        {"outside the editor ignored", {{-100, 0, 50, 50}, {700, 0, 50, 50}}, {}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor per case, cleared, so neither setup invalidations nor earlier cases
        // appear in dirty().
        Editor e(690, 464);
        e.clearDirty();
        for (const QV_Rect& r : c.invalidations) e.vm.invalidateRect(&r);
        std::vector<QV_Rect> got = e.dirty();
        ASSERT_EQ(got.size(), c.expected.size());
        for (const QV_Rect& want : c.expected) {
            bool found = false;
            // The match ignores order because no slot order is expected.
            for (const QV_Rect& r : got) found = found || same(r, want);
            EXPECT_TRUE(found) << want.x << " " << want.y << " " << want.width << " " << want.height;
        }
    }
}

TEST(RedrawMerge, ClipAndMissingRootPane)
{
    Editor e(690, 464);
    e.clearDirty();
    const QV_Rect clip{100, 100, 50, 50};
    e.vm.setInvalidateClip(&clip);
    const QV_Rect r{90, 90, 20, 20};
    // Under the clip 100..150 only the overlap 100..110 survives, giving 10 x 10. `away` lies
    // wholly outside the clip, so it adds no slot.
    e.vm.invalidateRect(&r);
    ASSERT_EQ(e.dirty().size(), 1u);
    EXPECT_TRUE(same(e.dirty()[0], QV_Rect{100, 100, 10, 10}));
    const QV_Rect away{0, 0, 20, 20};
    e.vm.invalidateRect(&away);
    EXPECT_EQ(e.dirty().size(), 1u);

    // Without a root pane there is nothing to invalidate or draw.
    redraw_test::PlainInterface vi;
    // No root is registered here, so both invalidations and the draw must leave the dirty flag
    // unset.
    redraw_test::OffscreenViewMan bare(&vi, 50, 50);
    bare.invalidateRect(nullptr);
    bare.invalidateRect(&away);
    bare.draw(nullptr);
    EXPECT_FALSE(bare.dirty);
}

TEST(RedrawDraw, AreasGrowByOneDevicePixelSnappedAtScaleOneAndAHalf)
{
    redraw_test::PlainInterface vi;
    redraw_test::OffscreenViewMan vm(&vi, 300, 150);
    auto* root = new RecordingRoot(&vm, QV_Rect{0, 0, 200, 100});
    root->container = true;
    vm.registerControl(root, false);
    root->setVisible(true, k_allLayers, false);
    root->setEditMode(false);
    vm.setScale(1.5f);
    // The slots are emptied by hand after registering and scaling, so the single invalidation
    // below is the only area idle draws.
    for (int32_t i = 0; i < k_numDirtySlots; ++i) *vm.dirtyRects[i] = QV_Rect{};
    root->areas.clear();

    const QV_Rect r{10.2f, 10.2f, 5, 5};
    vm.invalidateRect(&r);
    vm.idle();
    ASSERT_EQ(root->areas.size(), 1u);
    // Device edges: floor(15.3) - 1 = 14 and ceil(22.8) + 1 = 24.
    const QV_Rect& d = root->areas[0];
    // The area comes back in GUI units: 14 / 1.5 is about 9.333 and (24 - 14) / 1.5 about 6.667,
    // so a tolerance is used instead of exact equality.
    EXPECT_NEAR(d.x, 14 / 1.5f, 1e-4);
    EXPECT_NEAR(d.y, 14 / 1.5f, 1e-4);
    EXPECT_NEAR(d.width, 10 / 1.5f, 1e-4);
    EXPECT_NEAR(d.height, 10 / 1.5f, 1e-4);

    // At the editor's edges the area is cut to the editor (device 300 x 150).
    root->areas.clear();
    // In device pixels 195..200 is 292.5..300. Growing by one pixel gives 291..301, which is cut
    // to 300, i.e. 200 in GUI units.
    const QV_Rect corner{195, 95, 5, 5};
    vm.draw(&corner);
    ASSERT_EQ(root->areas.size(), 1u);
    EXPECT_NEAR(root->areas[0].x + root->areas[0].width, 200, 1e-4);
    EXPECT_NEAR(root->areas[0].y + root->areas[0].height, 100, 1e-4);
}

TEST(RedrawDraw, TheExcludedRectangleIsNeverPainted)
{
    Editor e;
    e.add(QV_Rect{0, 0, 200, 100}, nullptr, 0x00ff00ff);
    e.vm.idle();
    // After clearing, any pixel still 0 was never painted by the redraws below.
    e.vm.context->clear(); // transparent everywhere
    const QV_Rect excluded{50, 30, 40, 20};
    e.vm.setExcludedRect(&excluded);
    {
        qv_test::LogCapture log;
        e.vm.invalidateRect(nullptr);
        e.vm.idle();
        e.vm.redrawAll();
        EXPECT_FALSE(log.has("partial"));
    }
    for (int32_t y = 0; y < 100; y += 3)
        for (int32_t x = 0; x < 200; x += 3) {
            const bool inside = x >= 50 && x < 90 && y >= 30 && y < 50;
            const uint32_t p = e.pixel(x, y);
            // Pixels inside the excluded rectangle must keep the cleared 0, and every sampled
            // pixel outside it must be painted.
            if (inside)
                ASSERT_EQ(p, 0u) << x << "," << y;
            else
                ASSERT_NE(p, 0u) << x << "," << y;
        }
    // An area away from it is drawn as usual; clearing it paints everything.
    e.vm.setExcludedRect(nullptr);
    // With no excluded rectangle, a full redraw also paints the former hole, e.g. (60,40).
    e.vm.redrawAll();
    EXPECT_NE(e.pixel(60, 40), 0u);
}

TEST(RedrawTopLayer, OrderByLevelFullListAndSuppression)
{
    qv_test::LogCapture log;
    Editor e;
    Box* three = e.add(QV_Rect{0, 0, 20, 20});
    Box* one = e.add(QV_Rect{20, 0, 20, 20});
    Box* two = e.add(QV_Rect{40, 0, 20, 20});
    Box* alsoOne = e.add(QV_Rect{60, 0, 20, 20});
    three->setLevel(3);
    one->setLevel(1);
    two->setLevel(2);
    alsoOne->setLevel(1);
    // Levels sort ascending, and an equal level goes after the ones already listed.
    for (Box* b : {three, one, two, alsoOne}) e.vm.setTopLayerControl(b, true, 0);
    EXPECT_EQ(e.vm.getTopLayerIndex(one), 0);
    EXPECT_EQ(e.vm.getTopLayerIndex(alsoOne), 1); // after the equal level
    EXPECT_EQ(e.vm.getTopLayerIndex(two), 2);
    EXPECT_EQ(e.vm.getTopLayerIndex(three), 3);
    // The second removal fails because the control is no longer listed, and removing `two` moves
    // `three` from index 3 to 2.
    EXPECT_TRUE(e.vm.removeTopLayerControl(two));
    EXPECT_FALSE(e.vm.removeTopLayerControl(two));
    EXPECT_EQ(e.vm.getTopLayerIndex(three), 2);

    e.vm.redrawAll();
    const int32_t drawn = three->topDraws;
    EXPECT_GT(drawn, 0);
    // While suspended, a full redraw must not draw the top layer controls.
    e.vm.suspendTopLayer(true);
    e.vm.redrawAll();
    EXPECT_EQ(three->topDraws, drawn);
    const int32_t rootDraws = e.root->draws;
    e.vm.suspendTopLayer(false); // back to 0: everything is redrawn at once
    EXPECT_EQ(three->topDraws, drawn + 1);
    EXPECT_EQ(e.root->draws, rootDraws + 1);

    // A full list refuses the next control with a log line.
    std::vector<Box*> many;
    // Three controls are already listed, so the loop adds k_maxTopLayer - 3 more and the last one
    // lands at index k_maxTopLayer - 1, leaving the list full.
    for (int32_t i = 0; static_cast<int32_t>(many.size()) + 3 < k_maxTopLayer; ++i) {
        many.push_back(e.add(QV_Rect{0, 50, 5, 5}));
        many.back()->setLevel(10);
        e.vm.setTopLayerControl(many.back(), true, 0);
    }
    ASSERT_EQ(e.vm.getTopLayerIndex(many.back()), k_maxTopLayer - 1);
    Box* extra = e.add(QV_Rect{0, 60, 5, 5});
    e.vm.setTopLayerControl(extra, true, 0);
    EXPECT_EQ(e.vm.getTopLayerIndex(extra), -1);
    EXPECT_TRUE(log.has("top layer full"));
}

TEST(RedrawScale, ScaleResizesTheHostEditorAndRefusesNonsense)
{
    qv_test::LogCapture log;
    Editor e;
    // The host is asked for 400 x 200, the default editor's size times two, and the context and
    // inverse scale follow.
    e.vm.setScale(2.0f);
    ASSERT_EQ(e.vi.resizes.size(), 1u);
    EXPECT_EQ(e.vi.resizes[0], std::make_pair(400, 200));
    EXPECT_EQ(e.vm.context->getScale(), 2.0f);
    EXPECT_EQ(e.vm.getInverseScale(), 0.5f);
    // Zero, negative, NaN and infinite scales are each refused: the scale stays 2, no resize is
    // requested and a "refused" line is logged.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        e.vm.setScale(bad);
        EXPECT_EQ(e.vm.getScale(), 2.0f);
    }
    EXPECT_EQ(e.vi.resizes.size(), 1u);
    EXPECT_TRUE(log.has("refused"));
}

namespace {

class FramedBox : public Box
{
public:
    using Box::Box;
    // Strokes only a one-unit white outline of the bounds with no fill, so the root stays visible
    // inside it.
    void draw(QV_Context* c) override
    {
        c->setColour(1, 1, 1, 1);
        c->frameRect(bounds, 1.0f);
    }
};

} // namespace

TEST(RedrawDraw, AFrameStartingRightOfTheAreasLeftEdgeIsDrawn)
{
    // The polygon fill once cleared coverage backwards when a polygon began
    // right of the clip's left edge.
    Editor e;
    auto* framed = new FramedBox(&e.vm, QV_Rect{50, 20, 30, 30});
    framed->setEditMode(false);
    e.root->addChildControl(framed, k_allLayers, false);
    e.vm.idle();
    e.vm.context->clear();
    // The area starts at x = 40, left of the frame's left edge at 50, so the frame's outline
    // begins right of the clip's left edge.
    const QV_Rect area{40, 10, 60, 60};
    e.vm.invalidateRect(&area);
    e.vm.idle();
    EXPECT_GT(e.pixel(65, 20) & 0xff, 64u); // the white frame (half a pixel wide here)
    EXPECT_EQ(e.pixel(65, 35) & 0xff, 0u);  // the black root inside it
}
