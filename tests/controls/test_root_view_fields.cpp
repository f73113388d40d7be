// The root view's transform, array, grid and cloning fields: the skin
// editor's fields bind to them when the view is initialised, and the
// transform and array commands use what the user set there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_EditMenus.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Each test starts with a root view and eight edit-menu fields under root(), and the
// view-initialised message has already been sent so the fields are bound to the root view. The
// tests press the fields by fixed coordinates, so those coordinates depend on the order of the
// names and the 20-pixel spacing below.
class RootViewFields : public WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        viewMan->createRootView();
        // The pointer is read back from the view manager after createRootView, so it names the
        // view that the fields will bind to.
        rootView = viewMan->getRootView();
        ASSERT_NE(rootView, nullptr);
        // The tools panel after the root view, as the editor's setup places it.
        const char* names[] = {"*i*GridMenu", "*i*GridSwitch", "*i*TF_x",      "*i*TF_y",
                               "*i*TF_w",     "*i*TF_h",       "*i*CloneMode", "*i*CloneArray"};
        // The fields stack down from y = 500 in steps of 20: GridMenu 500, GridSwitch 520, TF_x
        // 540, TF_y 560, TF_w 580, TF_h 600, CloneMode 620 and CloneArray 640.
        float y = 500;
        for (const char* fieldName : names) {
            QV_ViewControl* made = addControl("EditMenus", {600, y, 64, 12});
            ASSERT_NE(made, nullptr);
            made->setName(fieldName);
            // Out of edit mode, the presses and drags in the tests reach the fields as value
            // changes.
            made->setEditMode(false);
            y += 20;
        }
        viewMan->updateTimerChain();
        // The fields bind only when this message arrives. The last test shows that a field stays
        // empty until it is sent.
        root()->sendMessage(0, k_msgViewInitialized, 0, nullptr);
    }
    QV_View_EditMenus* fieldNamed(const char* fieldName)
    {
        // Returns nullptr when no control has the name or the control is not an edit-menu field.
        return dynamic_cast<QV_View_EditMenus*>(root()->findByName(fieldName));
    }
    // Drags the field vertically by dy pixels (up is negative).
    void dragField(const char* fieldName, int32_t dy)
    {
        QV_View_EditMenus* f = fieldNamed(fieldName);
        ASSERT_NE(f, nullptr);
        // The press lands 10 pixels in and 6 down, which is inside the 64 x 12 field.
        const int32_t x = int32_t(f->bounds.x) + 10;
        const int32_t y = int32_t(f->bounds.y) + 6;
        press(x, y);
        drag(x, y + dy);
        release(x, y + dy);
    }
    QV_ViewControl* knobAt(float x, float y)
    {
        // The knob is a child of the root view and is put in edit mode, so the view manager can
        // select it and the menu commands can move it.
        QV_ViewControl* knob = addControl("Knob", {x, y, 28, 28}, rootView);
        if (knob) knob->setEditMode(true);
        return knob;
    }

    QV_RootView* rootView = nullptr;
};

TEST_F(RootViewFields, TheFieldsShowTheRootViewsValuesAndRanges)
{
    EXPECT_EQ(fieldNamed("*i*GridMenu")->getShownValue(), 20);
    char text[64];
    fieldNamed("*i*GridSwitch")->formatShown(text, sizeof text);
    EXPECT_STREQ(text, "off");
    fieldNamed("*i*CloneMode")->formatShown(text, sizeof text);
    EXPECT_STREQ(text, "empty instance");
    EXPECT_EQ(fieldNamed("*i*CloneArray")->getShownValue(), 8);
    EXPECT_EQ(fieldNamed("*i*TF_w")->getShownValue(), 100);

    // (610, 526) falls inside the GridSwitch field, which spans y 520 to 532.
    click(610, 526); // the grid switch
    EXPECT_TRUE(rootView->isGridShown());
    // A drag far beyond the range ends at 400 rather than running on.
    dragField("*i*TF_w", -2000);
    EXPECT_EQ(rootView->transformWidth, 400);
    dragField("*i*CloneArray", 1000);
    EXPECT_EQ(rootView->cloneArrayCount, 2);
    menus.wanted = "Param +3";
    // y 626 is inside the CloneMode field at 620, where the menu picks the entry the test wants.
    click(610, 626);
    EXPECT_EQ(rootView->cloningMode, 3);
    EXPECT_EQ(viewMan->getCloneMode(), 3) << "the view manager clones by the field's mode";
}

TEST_F(RootViewFields, TransformMovesTheSelectionByTheTypedOffset)
{
    QV_ViewControl* knob = knobAt(50, 60);
    ASSERT_NE(knob, nullptr);
    dragField("*i*TF_x", -50); // ten steps of five pixels
    EXPECT_EQ(rootView->transformX, 10);
    viewMan->selectControl(knob, true);
    viewMan->performMenuCommand(qvFourCC("xfrm"), nullptr, nullptr);
    // The knob moves from 50 to 60 by transformX = 10. y stays at 60 because TF_y was never
    // dragged.
    EXPECT_FLOAT_EQ(knob->bounds.x, 60);
    EXPECT_FLOAT_EQ(knob->bounds.y, 60);
    EXPECT_EQ(undoNames().back(), "move");

    dragField("*i*TF_w", -100); // 120 %
    // The second command still adds the x offset of 10 (60 to 70) and also scales the width: 28 x
    // 1.2 = 33.6.
    viewMan->performMenuCommand(qvFourCC("xfrm"), nullptr, nullptr);
    EXPECT_FLOAT_EQ(knob->bounds.x, 70);
    EXPECT_NEAR(knob->bounds.width, 28 * 1.2f, 1e-4);
    EXPECT_EQ(undoNames().back(), "scale");
}

TEST_F(RootViewFields, ArrayFillsTheRowToTheCountSetInItsField)
{
    QV_ViewControl* prototype = knobAt(10, 100);
    QV_ViewControl* copy = knobAt(40, 100);
    ASSERT_NE(copy, nullptr);
    copy->setPrototype(prototype);
    // A 25-pixel drag down lowers the count from 8 to 3.
    dragField("*i*CloneArray", 25); // 8 - 5
    EXPECT_EQ(rootView->cloneArrayCount, 3);
    viewMan->selectControl(copy, true);
    // The prototype at 10 and the copy at 40 set a spacing of 30, so filling the row to three adds
    // one knob at 70.
    viewMan->performMenuCommand(qvFourCC("xarr"), nullptr, nullptr);
    std::vector<float> xs;
    for (QV_ViewControl* c = rootView->getFirstChildControl(); c; c = c->getNextSiblingControl())
        xs.push_back(c->bounds.x);
    EXPECT_EQ(xs, (std::vector<float>{10, 40, 70})) << "three in the row, one of them new";
}

TEST_F(RootViewFields, ANewRootViewLeavesTheFieldsEmptyUntilItIsInitialised)
{
    viewMan->createRootView(); // a skin load: the old view and its fields' values go
    char text[64];
    fieldNamed("*i*TF_x")->formatShown(text, sizeof text);
    EXPECT_STREQ(text, " . ");
    // This drag comes before the new view is initialised. transformX ends at 10, not 20, which
    // shows that only the drag after the message counted.
    dragField("*i*TF_x", -50);
    pumpIdle();
    root()->sendMessage(0, k_msgViewInitialized, 0, nullptr);
    dragField("*i*TF_x", -50);
    EXPECT_EQ(viewMan->getRootView()->transformX, 10);
}

} // namespace
