// Panes as the editor uses them: layers and the parameter that remembers
// them, collapsing, visibility, clicks, dragging, racks, the GUI menu, setup
// lines and the reveal message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ViewManFixture.h"
#include "controls/QV_View_Pane.h"
#include "render/QV_Graphic.h"
#include "render/QV_Shape.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Panes are added as in a loaded skin, with edit mode off, and the setup text they write can be
// captured as a string.
class PaneTest : public ViewManFixture
{
protected:
    QV_View_Pane* addPane(const QV_Rect& r, QV_ViewControl* parent = nullptr, const char* type = "Pane")
    {
        auto* pane = dynamic_cast<QV_View_Pane*>(addControl(type, r, parent));
        if (pane) pane->controlFlags &= ~k_ctrlEditMode; // as a loaded skin outside the skin editor
        return pane;
    }

    static std::string setupTextOf(QV_ViewControl* control)
    {
        char* buffer = nullptr;
        size_t size = 0;
        // open_memstream gathers the writes into a malloc'd buffer. buffer and size hold the text
        // only after fclose, and the buffer is released with free.
        FILE* file = open_memstream(&buffer, &size);
        control->writeSetupText(file);
        control->writePropertyLines(file);
        std::fclose(file);
        // If nothing was written the buffer may be null, hence the empty fallback.
        std::string text(buffer ? buffer : "", size);
        free(buffer);
        return text;
    }

    // Sends the layer through parameter slot 0, the same way a bound parameter would switch it.
    static void showLayer(QV_View_Pane* pane, float layer) { pane->setParameterValue(0, &layer); }
};

TEST_F(PaneTest, TheThreeTypeNamesMakePanes)
{
    QV_View_Pane* pane = addPane({0, 0, 50, 50});
    QV_View_Pane* coll = addPane({0, 0, 50, 50}, nullptr, "CollPane");
    QV_View_Pane* rounded = addPane({0, 0, 50, 50}, nullptr, "RoundedPane");
    ASSERT_TRUE(pane && coll && rounded);
    EXPECT_STREQ(pane->getControlTypeInfo()->typeName, "Pane");
    EXPECT_STREQ(coll->getControlTypeInfo()->typeName, "CollPane");
    EXPECT_TRUE(coll->collapsible);
    // A rounded pane is written back as a plain pane, its shape kept as graphic.
    EXPECT_STREQ(rounded->getControlTypeInfo()->typeName, "Pane");
    QV_Graphic* shape = rounded->getLayerGraphic(0);
    ASSERT_NE(shape, nullptr);
    EXPECT_STREQ(shape->getName(), "defaultRoundRect");
    EXPECT_NE(dynamic_cast<QV_RoundRect*>(shape), nullptr);
    // A second rounded pane gets the same graphic object, not a new one.
    QV_View_Pane* second = addPane({0, 0, 50, 50}, nullptr, "RoundedPane");
    EXPECT_EQ(second->getLayerGraphic(0), shape) << "the shape is shared";
    // numGraphics is 1 even though the pane holds a graphic per layer.
    EXPECT_EQ(pane->numGraphics, 1) << "generic code sees slot 0 only";
    EXPECT_TRUE(pane->isContainer());
}

TEST_F(PaneTest, LayerPropertyGrowsTheLayerCountAndRefusesWhatDoesNotFit)
{
    QV_View_Pane* pane = addPane({0, 0, 50, 50});
    // Naming layer 5 creates layers 0 to 4 with the default names "Layer 1" to "Layer 5", and the
    // sixth with the given name.
    pane->setProperty("layer", 5, "Sixth");
    ASSERT_EQ(pane->getNumLayers(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(pane->getLayerName(i)), "Layer " + std::to_string(i + 1));
    EXPECT_STREQ(pane->getLayerName(5), "Sixth");

    // Index 32 and negative indices are refused, so six layers remain.
    pane->setProperty("layer", 32, "Too far");
    pane->setProperty("layer", -1, "Before");
    EXPECT_EQ(pane->getNumLayers(), 6);
    const std::string longName(40, 'n');
    pane->setProperty("layer", 2, longName.c_str());
    // A 40-character name is cut to its first 31 characters.
    EXPECT_EQ(std::string(pane->getLayerName(2)), std::string(31, 'n'));
}

TEST_F(PaneTest, LayerSwitchShowsOneLayersChildrenAndFallsBackToLayerZero)
{
    QV_View_Pane* pane = addPane({0, 0, 100, 100});
    pane->setProperty("layer", 2, "Third");
    QV_ViewControl* a = addControl("Label", {0, 0, 10, 10}, pane);
    // Layer masks hold one bit per layer: mask 1 is layer 0, and mask 4 is layer 2.
    a->setLayerMask(1);
    QV_ViewControl* b = addControl("Label", {0, 0, 10, 10}, pane);
    b->setLayerMask(4);
    showLayer(pane, 2);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    showLayer(pane, 7); // more than the three layers
    EXPECT_EQ(pane->getCurrentLayer(), 0);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    // Values without an integer (NaN, beyond the int range) show layer 0 too.
    for (float odd : {2.0f, std::nanf(""), 3e9f, 2.0f, -3e9f, 2.0f, INFINITY}) {
        // 2 comes back between the odd values, so each odd value has to switch away from layer 2
        // on its own, not just leave layer 0 in place.
        showLayer(pane, odd);
        EXPECT_EQ(pane->getCurrentLayer(), odd == 2.0f ? 2 : 0) << odd;
    }
}

TEST_F(PaneTest, EmbedTakesControlsUnlessThePaneIsImmutable)
{
    QV_View_Pane* pane = addPane({20, 20, 100, 100});
    QV_ViewControl* control = addControl("Label", {30, 30, 10, 10});
    // A position-locked pane still takes controls.
    pane->controlFlags |= k_ctrlPositionLocked;
    // This message makes the pane take the control as a child. The control keeps its window
    // position, x 30, and is not moved.
    pane->receiveMessage(control, 49, 1, nullptr);
    EXPECT_EQ(control->getParentControl(), pane);
    EXPECT_EQ(control->getBounds()->x, 30.0f) << "it keeps its place";

    QV_View_Pane* fixed = addPane({0, 0, 200, 200});
    // With these editor flags the pane refuses, and the control stays with the first pane.
    fixed->setEditorFlags(false, true, false);
    fixed->receiveMessage(control, 49, 1, nullptr);
    EXPECT_EQ(control->getParentControl(), pane);
}

TEST_F(PaneTest, CollapsiblePaneShrinksAndGrowsItsParent)
{
    QV_View_Pane* outer = addPane({0, 0, 100, 100});
    // coll fills the lower 40 of outer's 100 pixels.
    QV_View_Pane* coll = addPane({0, 60, 100, 40}, outer, "CollPane");
    coll->setProperty("layer", 1, "");
    // Showing layer 1 collapses the pane and takes its 40 pixels from outer, leaving 60; showing
    // layer 0 gives them back.
    showLayer(coll, 1);
    EXPECT_FLOAT_EQ(outer->bounds.height, 60);
    EXPECT_TRUE(coll->collapsed);
    showLayer(coll, 0);
    EXPECT_FLOAT_EQ(outer->bounds.height, 100);
    EXPECT_FALSE(coll->collapsed);
}

TEST_F(PaneTest, HideOnInitSurvivesTheParentsShow)
{
    QV_View_Pane* outer = addPane({0, 0, 100, 100});
    QV_View_Pane* hidden = addPane({0, 0, 50, 50}, outer);
    hidden->setProperty("hideOnInit", 0, "YES");
    // The property takes effect on the initialised message, not when it is set.
    hidden->receiveMessage(nullptr, k_msgViewInitialized, 0, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    // Hiding and showing the parent leaves the pane hidden; only showing the pane itself brings it
    // back.
    outer->setVisible(false, k_allLayers, false);
    outer->setVisible(true, k_allLayers, false);
    EXPECT_FALSE(hidden->isVisible());
    hidden->setVisible(true, k_allLayers, false);
    EXPECT_TRUE(hidden->isVisible()) << "shown directly";
}

TEST_F(PaneTest, SwitchPropertiesTakeOnlyUpperCaseYes)
{
    QV_View_Pane* pane = addPane({10, 10, 50, 50});
    // Lower-case "yes" is ignored, so the pane still catches the point 20,20. "YES" passes that
    // point on to whatever lies below.
    pane->setProperty("clickThrough", 0, "yes");
    EXPECT_EQ(viewMan->getControlAt({20, 20}), pane);
    pane->setProperty("clickThrough", 0, "YES");
    EXPECT_NE(viewMan->getControlAt({20, 20}), pane);
    // In edit mode the pane can still be picked even with clickThrough on.
    pane->setEditMode(true);
    EXPECT_EQ(pane->getControlInPoint({20, 20}, false, nullptr), pane) << "edit mode still reaches it";
}

TEST_F(PaneTest, MovablePaneStaysInsideItsParent)
{
    QV_View_Pane* outer = addPane({0, 0, 100, 100});
    QV_View_Pane* mover = addPane({10, 10, 30, 30}, outer);
    mover->setProperty("movable", 0, "YES");
    ASSERT_TRUE(mover->mouseDown({15, 15}, 0));
    // The pane moves by the pointer's offset from the press at 15,15, here 30.4 and 10, and lands
    // on whole pixels: x 10 + 30.4 = 40.4 becomes 40, and y becomes 20.
    mover->mouseDrag({45.4f, 25}, 0);
    EXPECT_FLOAT_EQ(mover->bounds.x, 40);
    EXPECT_FLOAT_EQ(mover->bounds.y, 20);
    // A drag far outside is clamped: x to 100 - 30 = 70, so the right edge meets the parent's, and
    // y to 0.
    mover->mouseDrag({200, -50}, 0);
    EXPECT_FLOAT_EQ(mover->bounds.x, 70) << "right edge on the parent's";
    EXPECT_FLOAT_EQ(mover->bounds.y, 0);
    mover->mouseUp({200, -50}, 0);
}

TEST_F(PaneTest, RackMembersMoveAroundTheirVisibleNeighbours)
{
    QV_View_Pane* rack = addPane({0, 0, 100, 300});
    QV_View_Pane* a = addPane({0, 0, 100, 50}, rack);
    QV_View_Pane* gone = addPane({0, 50, 100, 50}, rack);
    QV_View_Pane* b = addPane({0, 100, 100, 50}, rack);
    // Three 50-pixel panes in a rack; the middle one is hidden next.
    for (QV_View_Pane* p : {a, gone, b}) p->setProperty("RackMember", 0, "YES");
    gone->setVisible(false, k_allLayers, false);
    // A press 2 pixels inside b's top edge moves b before the nearest visible pane above it, a,
    // passing over the hidden one. The press returns false.
    EXPECT_FALSE(b->mouseDown({50, 102}, 0)); // top edge: before a, skipping the hidden one
    EXPECT_EQ(rack->getFirstChildControl(), b);
    EXPECT_EQ(b->getNextSiblingControl(), a);
    // A press near b's bottom edge, at 147, puts b back after a.
    EXPECT_FALSE(b->mouseDown({50, 147}, 0)); // bottom edge: after a
    EXPECT_EQ(rack->getFirstChildControl(), a);
    EXPECT_EQ(a->getNextSiblingControl(), b);
}

TEST_F(PaneTest, GuiScaleCommandSetsTheParameterAndTheScale)
{
    QV_View_Pane* pane = addPane({0, 0, 50, 50});
    QV_MenuItem item{"120%", 0, 5 | (6 << 16), nullptr, nullptr};
    // The assertions show that this item sends GScale once, with 2, and sets the view's scale to
    // 1.2.
    EXPECT_TRUE(pane->performMenu({0, 0}, 0, 1, &item));
    const auto calls = fake->setCallsOf(fake->indexOf("PCore", "GScale"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0].asFloat(), 2.0f);
    EXPECT_FLOAT_EQ(viewMan->getScale(), 1.2f);
}

TEST_F(PaneTest, NewPaneWritesItsNonDefaultProperties)
{
    QV_View_Pane* pane = addPane({0, 0, 50, 50});
    const std::string text = setupTextOf(pane);
    // A new pane writes these properties with their defaults, including a radius of 12 and its one
    // layer's name. It writes no useOffscreen, and writes movable only once movable is set to YES.
    EXPECT_NE(text.find("name='Radius' id='0' value='12.00'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='BlendMode' id='0' value='normal'"), std::string::npos) << text;
    EXPECT_NE(text.find("name='isAboveOverlays' id='0' value='NO'"), std::string::npos) << text;
    EXPECT_EQ(text.find("useOffscreen"), std::string::npos) << text;
    EXPECT_NE(text.find("name='layer' id='0' value='Layer 1'"), std::string::npos) << text;
    EXPECT_EQ(text.find("movable"), std::string::npos);
    pane->setProperty("movable", 0, "YES");
    EXPECT_NE(setupTextOf(pane).find("name='movable' id='0' value='YES'"), std::string::npos);
}

TEST_F(PaneTest, LayerGraphicsAreWrittenAndReadBack)
{
    QV_View_Pane* rounded = addPane({0, 0, 50, 50}, nullptr, "RoundedPane");
    QV_Graphic* shape = rounded->getLayerGraphic(0);
    QV_View_Pane* pane = addPane({0, 0, 50, 50});
    pane->setProperty("layer", 2, "Third");
    // The graphics property looks a graphic up by name for the given layer, here the shape the
    // rounded pane uses; the other layers keep none.
    pane->setProperty("graphics", 2, "defaultRoundRect");
    EXPECT_EQ(pane->getLayerGraphic(2), shape);
    EXPECT_EQ(pane->getLayerGraphic(0), nullptr);
    EXPECT_NE(setupTextOf(pane).find("name='graphics' id='2' value='defaultRoundRect'"), std::string::npos);
    pane->setProperty("graphics", 40, "defaultRoundRect"); // past the layers: ignored
}

TEST_F(PaneTest, RevealRefusesALayerThatWouldHideTheFocusControl)
{
    QV_View_Pane* pane = addPane({0, 0, 100, 100});
    pane->setProperty("layer", 1, "Second");
    QV_ViewControl* shown = addControl("Label", {0, 0, 10, 10}, pane);
    shown->setLayerMask(1);
    QV_ViewControl* other = addControl("Label", {0, 0, 10, 10}, pane);
    other->setLayerMask(2);
    viewMan->setFocusControl(shown);
    // The focus is on a layer-0 control, so revealing other's layer 1 is refused. Once there is no
    // focus, the same message switches the layer.
    pane->receiveMessage(other, k_msgShowLayerOf, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 0);
    viewMan->setFocusControl(nullptr);
    pane->receiveMessage(other, k_msgShowLayerOf, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 1);
}

TEST_F(PaneTest, SelectLayerByNameHighlightsAndSwitches)
{
    QV_View_Pane* pane = addPane({0, 0, 100, 100});
    pane->setProperty("layer", 1, "Filter");
    char filterName[] = "Filter";
    // Asks for the layer named Filter. With no highlight colour set, the pane switches straight to
    // it and marks no layer as highlighted.
    pane->receiveMessage(nullptr, k_msgSelectPage, 1, filterName);
    EXPECT_EQ(pane->getCurrentLayer(), 1) << "no highlight colour: plain switch";
    EXPECT_EQ(pane->highlightedLayer, QV_View_Pane::k_noHighlight);
}

TEST_F(PaneTest, CloneKeepsLayersRackAndCollapsing)
{
    QV_View_Pane* pane = addPane({0, 0, 100, 100}, nullptr, "CollPane");
    pane->setProperty("layer", 2, "Three");
    pane->setProperty("RackMember", 0, "YES");
    // A clone into the root keeps the layer list, rack membership and collapsibility.
    auto* copy = dynamic_cast<QV_View_Pane*>(pane->clone(false, root(), 0, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNumLayers(), 3);
    EXPECT_STREQ(copy->getLayerName(2), "Three");
    EXPECT_TRUE(copy->rackMember);
    EXPECT_TRUE(copy->collapsible);
}

} // namespace
