// The skin editor's tree view: rows and scrolling, walking the levels, the
// eye toggle, painting selections, reordering by dragging, and controls that
// leave the tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editors/QV_View_TreeGraph.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"
#include "support/gui/PngDump.h"
#include "support/view/WidgetFixture.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan.h"

namespace {

using qv_test::LogCapture;

// A 300 by 300 pane in the root view holds ten 20 by 20 children spaced 25 apart, with child 3 a
// knob. A 220 by 185 tree graph at (400, 10) lists the pane's children, with edit mode off.
class TreeGraphTest : public qv_test::WidgetFixture
{
protected:
    static constexpr float k_treeX = 400;
    static constexpr float k_treeY = 10;

    void SetUp() override
    {
        WidgetFixture::SetUp();
        viewMan->createRootView();
        ASSERT_NE(viewMan->getRootView(), nullptr);
        pane = addControl("Pane", {10, 10, 300, 300}, viewMan->getRootView());
        ASSERT_NE(pane, nullptr);
        for (int32_t i = 0; i < 10; ++i) {
            // One knob: a control that shows a caption from its label.
            QV_ViewControl* child = addControl(i == 3 ? "Knob" : "Pane", {20.0f + 25 * i, 20, 20, 20}, pane);
            child->setName(("child " + std::to_string(i)).c_str());
            // Slot 0 gets the red colour, so a drawn child shows red where pixels are sampled
            // below.
            child->setColour(background, 0);
            children.push_back(child);
        }
        // 24 + 4 x 40 + 1 high: four rows.
        tree = dynamic_cast<QV_View_TreeGraph*>(addControl("TreeGraph", {k_treeX, k_treeY, 220, 185}));
        ASSERT_NE(tree, nullptr);
        tree->setEditMode(false);
        tree->showChildrenOf(pane);
    }

    // Window coordinates of row r (0: the first shown), in the name area
    // unless x is given; lower moves to the row's lower half.
    int32_t rowY(int32_t r, bool lower = false) const
    {
        // The header is 24 high and each row 40. For example, row 2 gives 10 + 24 + 80 + 10 = 124,
        // or 144 in its lower half.
        return static_cast<int32_t>(k_treeY) + 24 + r * 40 + (lower ? 30 : 10);
    }
    // Names are pressed at x 500, and the eye toggle at x 410 near the row's left end.
    static int32_t nameX() { return static_cast<int32_t>(k_treeX) + 100; }
    static int32_t eyeX() { return static_cast<int32_t>(k_treeX) + 10; }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        // Reads the pane's children through the sibling chain, so the result is their order after
        // any drag.
        for (QV_ViewControl* c = pane->getFirstChildControl(); c; c = c->getNextSiblingControl())
            names.push_back(c->name);
        return names;
    }
    std::vector<std::string> orderWith(std::initializer_list<int> indices) const
    {
        std::vector<std::string> names;
        for (int i : indices) names.push_back("child " + std::to_string(i));
        return names;
    }

    // TearDown deletes it only after WidgetFixture::TearDown has run, so the colour set on the
    // children still exists while the fixture tears them down.
    QV_Colour* background = new QV_Colour(nullptr, "red", 0xff0000ffu);
    QV_ViewControl* pane = nullptr;
    std::vector<QV_ViewControl*> children;
    QV_View_TreeGraph* tree = nullptr;

    void TearDown() override
    {
        WidgetFixture::TearDown();
        delete background;
    }
};

TEST_F(TreeGraphTest, ShowsFourRowsAndPullsAScrolledListBack)
{
    for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(tree->itemAtRow(r * 40.0f), children[size_t(r)]);
    // y counts from the first row. The view leaves 185 − 24 = 161 pixels for rows, so rows at 0 to
    // 120 fit whole but one at 160 would not.
    EXPECT_EQ(tree->itemAtRow(4 * 40.0f), nullptr) << "below the last whole row";

    tree->firstRow = 8;
    // With ten children and four shown, firstRow can be at most 10 − 4 = 6, and the call pulls the
    // requested 8 back to 6.
    EXPECT_EQ(tree->itemAtRow(0), children[6]);
    EXPECT_EQ(tree->firstRow, 6);

    tree->mouseWheel(-1, 0);
    EXPECT_EQ(tree->firstRow, 6) << "the wheel cannot pass the end";
    // Positive steps move toward the first row, one row each: 6 − 3 = 3, then a step of 9 stops at
    // 0.
    tree->mouseWheel(3, 0);
    EXPECT_EQ(tree->firstRow, 3);
    tree->mouseWheel(9, 0);
    EXPECT_EQ(tree->firstRow, 0);
}

TEST_F(TreeGraphTest, HeaderWalksUpToTheRootViewAndRowsWithChildrenWalkDown)
{
    click(nameX(), static_cast<int32_t>(k_treeY) + 5);
    EXPECT_EQ(tree->listedParent(), viewMan->getRootView());
    click(nameX(), static_cast<int32_t>(k_treeY) + 5);
    EXPECT_EQ(tree->listedParent(), viewMan->getRootView()) << "the root view's list is the top";

    EXPECT_EQ(tree->itemAtRow(0), pane);
    // x 600 is 20 short of the tree's right edge at 400 + 220 = 620.
    click(static_cast<int32_t>(k_treeX + 220 - 20), rowY(0));
    EXPECT_EQ(tree->listedParent(), pane) << "the right end walks into a row with children";

    // A row without children takes the right end as a press on the name.
    click(static_cast<int32_t>(k_treeX + 220 - 20), rowY(1));
    EXPECT_EQ(tree->listedParent(), pane);
    EXPECT_TRUE(children[1]->isSelected());
}

TEST_F(TreeGraphTest, AClickInEditModeTurnsTheTreeViewToTheClickedControlsLevel)
{
    // The tree starts on the root view's list, so the pane listed afterwards comes from the click
    // on child 0.
    tree->setName("*i*TreeView");
    tree->showChildrenOf(viewMan->getRootView());
    viewMan->setEditMode(true);
    click(25, 25); // child 0
    EXPECT_TRUE(children[0]->isSelected());
    EXPECT_EQ(tree->listedParent(), pane);
}

TEST_F(TreeGraphTest, TheEyeHidesAControlFromDrawingAndHitsButKeepsItsRow)
{
    click(eyeX(), rowY(0));
    EXPECT_FALSE(children[0]->isVisible(true));
    EXPECT_EQ(tree->itemAtRow(0), children[0]) << "still listed";
    EXPECT_NE(viewMan->getControlAt({30, 30}), children[0]);

    QV_Rect all{0, 0, 690, 464};
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext(all));
    context->clear();
    // The whole window is drawn offscreen. (30, 30) falls in child 0 and (55, 30) in child 1.
    viewMan->getRootPane()->drawTree(context.get(), all, true, false, false);
    uint32_t hiddenPixel = 0, shownPixel = 0;
    context->getPixel(&hiddenPixel, 30, 30);
    context->getPixel(&shownPixel, 55, 30);
    // The colour 0xff0000ff reads back as 0x0000ff in the low 24 bits, with its red byte now the
    // lowest. 0x4a6a9aff below reads back as 0x9a6a4a the same way.
    EXPECT_EQ(shownPixel & 0xffffffu, 0x0000ffu) << "child 1 is drawn red";
    EXPECT_NE(hiddenPixel & 0xffffffu, 0x0000ffu) << "child 0 is not drawn";

    // Dragging on from a hide hides every row passed; a press on a hidden
    // eye shows, and the drag shows too.
    press(eyeX(), rowY(1));
    drag(eyeX(), rowY(2));
    release(eyeX(), rowY(2));
    EXPECT_FALSE(children[2]->isVisible(true));
    press(eyeX(), rowY(0));
    // One drag event jumps from row 0 to row 2, so row 1 is never under the pointer and keeps its
    // hidden state.
    drag(eyeX(), rowY(2));
    release(eyeX(), rowY(2));
    EXPECT_TRUE(children[0]->isVisible(true));
    EXPECT_TRUE(children[2]->isVisible(true));
    EXPECT_FALSE(children[1]->isVisible(true)) << "not passed";
}

TEST_F(TreeGraphTest, PaintingSelectsAndShiftPaintingDeselects)
{
    // A plain press on an unselected row selects it alone and starts a move.
    viewMan->selectControl(children[3], true);
    press(nameX(), rowY(0));
    EXPECT_TRUE(children[0]->isSelected());
    EXPECT_FALSE(children[3]->isSelected());
    EXPECT_EQ(tree->mode, QV_View_TreeGraph::k_modeMove);
    release(nameX(), rowY(0));

    // Shift on an unselected row paints a selection.
    press(nameX(), rowY(1), 1);
    drag(nameX(), rowY(2), 1);
    release(nameX(), rowY(2), 1);
    // Shift painting adds to the selection, so child 0, selected by the plain press, stays
    // selected along with 1 and 2.
    EXPECT_TRUE(children[0]->isSelected() && children[1]->isSelected() && children[2]->isSelected());

    // Shift on a selected row deselects it and every selected row passed.
    press(nameX(), rowY(2), 1);
    EXPECT_FALSE(children[2]->isSelected());
    drag(nameX(), rowY(1), 1);
    drag(nameX(), rowY(0), 1);
    release(nameX(), rowY(0), 1);
    EXPECT_FALSE(children[0]->isSelected() || children[1]->isSelected());
}

TEST_F(TreeGraphTest, DraggingARowPutsItsControlAfterOrBeforeTheRowItEndsOn)
{
    LogCapture log;
    press(nameX(), rowY(0));
    drag(nameX(), rowY(2, true));
    release(nameX(), rowY(2, true));
    EXPECT_EQ(order(), orderWith({1, 2, 0, 3, 4, 5, 6, 7, 8, 9})) << "lower half: after";

    // Row 3 now shows child 3. Dropped on the upper half of row 1, which shows child 2, it goes
    // before child 2.
    press(nameX(), rowY(3));
    drag(nameX(), rowY(1));
    release(nameX(), rowY(1));
    EXPECT_EQ(order(), orderWith({1, 3, 2, 0, 4, 5, 6, 7, 8, 9})) << "upper half: before";

    press(nameX(), rowY(2));
    // Dropping child 2 on its own row is logged and leaves the order as it was.
    drag(nameX(), rowY(2, true));
    release(nameX(), rowY(2, true));
    EXPECT_TRUE(LogCapture::has("on same!"));
    EXPECT_EQ(order(), orderWith({1, 3, 2, 0, 4, 5, 6, 7, 8, 9}));

    // Every control still belongs to the pane: deleting it frees each once.
    for (QV_ViewControl* c = pane->getFirstChildControl(); c; c = c->getNextSiblingControl())
        EXPECT_EQ(c->getParentControl(), pane);
    EXPECT_EQ(pane->getNumChildren(), 10);
}

TEST_F(TreeGraphTest, TheMoveBandStaysInsideTheViewAtItsLastRow)
{
    // The band is a row high around the pointer: on the lower part of the
    // last row it would reach below the view.
    for (int32_t y : {rowY(3, true), static_cast<int32_t>(k_treeY) + 185 - 2}) {
        // rowY(3, true) is 184 and the second pointer is at 193. Both lie in the last row, where a
        // row-high band around the pointer would reach past the view's bottom at 195.
        press(nameX(), rowY(1));
        drag(nameX(), y);
        ASSERT_EQ(tree->mode, QV_View_TreeGraph::k_modeMove);
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
        context->clear();
        tree->draw(context.get());
        int32_t outside = 0;
        // The context's clip takes in the row at the clip's bottom edge.
        for (int32_t py = 0; py < 464; ++py) {
            // y 10 to 195 belongs to the view. Any non-zero pixel in the tree's columns above or
            // below that counts as band drawn outside.
            if (py >= static_cast<int32_t>(k_treeY) && py <= static_cast<int32_t>(k_treeY) + 185) continue;
            for (int32_t px = static_cast<int32_t>(k_treeX); px < static_cast<int32_t>(k_treeX) + 220; ++px) {
                uint32_t pixel = 0;
                if (*context->getPixel(&pixel, px, py) != 0) ++outside;
            }
        }
        EXPECT_EQ(outside, 0) << "pointer at " << y;
        // Releasing on the pressed row leaves the order unchanged, so each pointer position starts
        // from the same list.
        release(nameX(), rowY(1));
    }
}

TEST_F(TreeGraphTest, AListedLevelThatGoesIsForgotten)
{
    // The press starts a move of child 0, so the tree holds a dragged control when the pane goes.
    press(nameX(), rowY(0));
    pane->announceGoing();
    pane->detach();
    delete pane;
    pane = nullptr;
    // After the pane goes, the tree holds no dragged control. The release and the draw below run
    // after the pane's children are deleted, and the tree falls back to listing the root view.
    EXPECT_EQ(tree->dragged, nullptr);
    release(nameX(), rowY(1));
    EXPECT_EQ(tree->listedParent(), viewMan->getRootView());
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
    tree->draw(context.get());
}

TEST_F(TreeGraphTest, DrawsRowsWithThumbnailsAndChildCounts)
{
    // Slots 0 to 4 get the colours named back, border, text, cell and sel.
    QV_Colour cellBack(nullptr, "cell", 0x30343aff), cellSelected(nullptr, "sel", 0x4a6a9aff),
        text(nullptr, "text", 0xf0f0f0ff), border(nullptr, "border", 0x80808080), back(nullptr, "back", 0x202226ff);
    tree->setColour(&back, 0);
    tree->setColour(&border, 1);
    tree->setColour(&text, 2);
    tree->setColour(&cellBack, 3);
    tree->setColour(&cellSelected, 4);
    // A knob inside child 1 gives its row a child to count, and child 3's caption gives its row
    // label text.
    addControl("Knob", {5, 5, 10, 10}, children[1]);
    children[3]->addLabel(0x17);
    children[3]->setLabelText("with caption");
    viewMan->selectControl(children[2], true);
    for (float scale : {1.0f, 2.0f}) {
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
        // At scale 2 the context draws 1380 by 928, and every sampled coordinate doubles.
        context->setScale(scale, 690 * scale, 464 * scale);
        context->clear();
        tree->draw(context.get());
        qv_test::dumpContext(*context, scale == 1.0f ? "tree-graph" : "tree-graph@2x");
        uint32_t pixel = 0;
        // (400 + 200, 124) lies in row 2, which shows child 2, the selected control.
        context->getPixel(&pixel, static_cast<int32_t>((k_treeX + 200) * scale), static_cast<int32_t>(rowY(2) * scale));
        EXPECT_EQ(pixel & 0xffffffu, 0x9a6a4au) << "the selected row";
    }
    // The colours are locals of this test, so the tree's slots are cleared before the colours go
    // out of scope.
    tree->setColour(nullptr, 0);
    tree->setColour(nullptr, 1);
    tree->setColour(nullptr, 2);
    tree->setColour(nullptr, 3);
    tree->setColour(nullptr, 4);
}

} // namespace
