// The skin editor's value fields: how each kind of item is shown, changed by
// presses, drags, wheel turns, menus and typing, polled on the timer, written
// to the setup text, and dropped when its item goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_EditMenus.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Fixed rows of 32 chars, the shape the names argument of editNumber and makePropertyDescriptor
// takes.
const char k_modes[3][32] = {"slow", "medium", "fast"};

class EditMenusTest : public WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        // The knob serves as the edited control for every field. It sits away from the field so
        // clicks at (110, 105) land only inside the field at (100, 100, 64, 12).
        owner = addControl("Knob", {400, 300, 28, 28});
        ASSERT_NE(owner, nullptr);
        field = makeField({100, 100, 64, 12});
    }
    QV_View_EditMenus* makeField(const QV_Rect& r)
    {
        auto* made = dynamic_cast<QV_View_EditMenus*>(addControl("EditMenus", r));
        if (!made) return nullptr;
        made->setEditMode(false);
        // The timer chain is rebuilt so the new field is polled on each idle tick; the tests that
        // change a target behind the field's back rely on this.
        viewMan->updateTimerChain();
        return made;
    }
    std::string shown(QV_View_EditMenus* f = nullptr)
    {
        // The shown text is read through formatShown into an 80-char buffer.
        char text[80];
        (f ? f : field)->formatShown(text, sizeof text);
        return text;
    }
    QV_ViewControl* owner = nullptr;
    QV_View_EditMenus* field = nullptr;
};

TEST_F(EditMenusTest, ARangeOfZeroToOneTogglesOnEveryPressWithoutAMenu)
{
    int32_t target = 0;
    // A range of exactly 0..1 makes every press flip the target between 0 and 1, without opening a
    // menu.
    field->editNumber(owner, "show Grid", &target, nullptr, 0, 1);
    for (int32_t expected : {1, 0, 1}) {
        click(110, 105);
        EXPECT_EQ(target, expected);
    }
    EXPECT_EQ(menus.shows, 0);
    // With names the toggle still wins over the menu.
    const char names[2][32] = {"off", "on"};
    // The label is null and names are given. The field still shows the name for the present value
    // ("on" for 1), and a press still toggles.
    field->editNumber(owner, nullptr, &target, names, 0, 1);
    EXPECT_EQ(shown(), "on");
    click(110, 105);
    EXPECT_EQ(target, 0);
    EXPECT_EQ(shown(), "off");
    EXPECT_EQ(menus.shows, 0);
}

TEST_F(EditMenusTest, ChoicesAreListedWithThePresentOneTickedAndAPickIsWritten)
{
    int32_t target = 1;
    field->editNumber(owner, "Speed", &target, k_modes, 0, 2);
    EXPECT_EQ(shown(), "medium");
    menus.wanted = "fast";
    click(110, 105);
    const auto entries = menus.entries();
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].text, k_modes[i]);
        // Only the present value, index 1 ("medium"), carries a tick.
        EXPECT_EQ(entries[i].checked, i == 1) << i;
    }
    EXPECT_EQ(target, 2);
    EXPECT_EQ(shown(), "fast");
}

TEST_F(EditMenusTest, DraggingStepsOncePerFivePixelsWithinTheRange)
{
    int32_t target = 5;
    field->editNumber(owner, nullptr, &target, nullptr, 0, 8);
    press(110, 105);
    // 12 pixels up is two whole steps of 5, so 5 becomes 7.
    drag(110, 93); // 12 pixels up
    release(110, 93);
    EXPECT_EQ(target, 7);
    press(110, 105);
    // 10 pixels down is two steps, so 7 goes back to 5.
    drag(110, 115); // 10 down
    release(110, 115);
    EXPECT_EQ(target, 5);
    press(110, 105);
    // 65 pixels up would be 13 steps, but the value stops at the range maximum of 8.
    drag(110, 40); // far up: held at the maximum
    release(110, 40);
    EXPECT_EQ(target, 8);
    // One wheel notch down moves one step, to 7.
    wheel(110, 105, -1);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(shown(), "7");
}

TEST_F(EditMenusTest, ATargetChangedElsewhereIsShownAfterOneTick)
{
    int32_t target = 3;
    field->editNumber(owner, nullptr, &target, nullptr, 0, 16);
    // The target is changed directly, not through the field.
    target = 11;
    // One idle tick is enough for the field to poll the target and show 11.
    pumpIdle();
    EXPECT_EQ(field->getShownValue(), 11);

    char buffer[32] = "Cutoff";
    field->editText(owner, buffer, sizeof buffer, "Control");
    EXPECT_STREQ(field->getShownText(), "Cutoff");
    // The buffer is rewritten in place; the next tick shows the new text.
    QV_STD::copyText(buffer, sizeof buffer, "Resonance");
    pumpIdle();
    EXPECT_STREQ(field->getShownText(), "Resonance");
}

TEST_F(EditMenusTest, TypingIntoATextFieldEditsItsBuffer)
{
    char buffer[8] = "abc";
    // The buffer holds 8 bytes, so typing keeps at most 7 characters plus the terminator.
    field->editText(owner, buffer, sizeof buffer, nullptr);
    doubleClick(110, 105);
    dialogs.type("a long new name");
    // "a long " is exactly seven characters.
    EXPECT_STREQ(buffer, "a long ") << "at most capacity - 1 characters";
    EXPECT_EQ(shown(), "a long ");
}

TEST_F(EditMenusTest, AColourComponentShowsItsValueAndABarAndEditsTheColour)
{
    QV_Colour colour;
    colour.setColour(1.0f, 0.5f, 0.0f, 1.0f);
    field->editColourComponent(owner, &colour, 1);
    // Green 0.5 gives 0.5 * 255 = 127.5; adding 0.5 and truncating gives 128.
    EXPECT_EQ(field->getShownValue(), 128); // trunc(127.5 + 0.5)
    EXPECT_EQ(field->getKind(), QV_View_EditMenus::k_kindColourComponent);

    // A press at a quarter of the width sets a quarter (the drag step runs at once).
    click(116, 105);
    EXPECT_EQ(field->getShownValue(), 63);
    EXPECT_FLOAT_EQ(colour.green, 63.0f / 255.0f);
    // One wheel notch adds one unit of 255, giving 64 / 255.
    wheel(116, 105, 1);
    EXPECT_FLOAT_EQ(colour.green, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour.red, 1.0f) << "only its own component";

    // The bar: half the inner width in the field's ink.
    colour.green = 0.5f;
    QV_Colour ink;
    ink.setColour(0, 0, 0, 1);
    QV_Colour paper;
    paper.setColour(1, 1, 1, 1);
    // Slot 0 gets white and slot 2 gets black, with slot 1 null. The expectations below read black
    // inside the bar and white past it.
    field->setColour(&paper, 0);
    field->setColour(nullptr, 1);
    field->setColour(&ink, 2);
    viewMan->redrawAll();
    QV_AGG_Context* context = viewMan->getContext();
    ASSERT_NE(context, nullptr);
    // Reads the first byte of the 4-byte pixel at (x, y), with rows stride pixels apart.
    auto redAt = [&](int32_t x, int32_t y) { return context->pixels[(size_t(y) * size_t(context->stride) + x) * 4]; };
    EXPECT_EQ(redAt(110, 106), 0) << "inside the bar";
    EXPECT_EQ(redAt(130, 106), 0);
    EXPECT_EQ(redAt(134, 106), 255) << "past half the inner width";
    EXPECT_EQ(redAt(160, 106), 255);
    // Slots 0 and 2 are set back to null before the local paper and ink go out of scope.
    field->setColour(nullptr, 0);
    field->setColour(nullptr, 2);
}

TEST_F(EditMenusTest, FloatPropertiesShowDecimalsByStepAndFlagsToggle)
{
    float fine = 0.25f;
    float coarse = 3.5f;
    uint8_t flag = 0;
    QV_View_EditMenus* second = makeField({100, 120, 64, 12});
    QV_View_EditMenus* third = makeField({100, 140, 64, 12});
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // Arguments after the pointer are minimum, maximum, default and step; the double click below
    // restores the 0.5 given here as the default.
    field->editProperty(owner, makePropertyDescriptor(QV_PROPERTY_FLOAT, "fine", &fine, 0, 1, 0.5f, 0.001f));
    second->editProperty(owner, makePropertyDescriptor(QV_PROPERTY_FLOAT, "coarse", &coarse, 0, 10, 1, 0.1f));
    third->editProperty(owner, makePropertyDescriptor(QV_PROPERTY_FLAG, "shown", &flag, 0, 1, 0, 1));
    // The decimals shown follow the step: step 0.001 shows four ("0.2500"), and step 0.1 shows two
    // ("3.50").
    EXPECT_EQ(shown(field), "0.2500");
    EXPECT_EQ(shown(second), "3.50");
    EXPECT_EQ(shown(third), "NO");

    // The wheel on the second field (y = 125) adds one step of 0.1, so 3.5 becomes 3.6.
    wheel(110, 125, 1);
    EXPECT_FLOAT_EQ(coarse, 3.6f);
    doubleClick(110, 105);
    EXPECT_FLOAT_EQ(fine, 0.5f) << "a double click restores the default";
    // A press on the flag field (y = 145) toggles it from 0 to 1.
    click(110, 145);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(shown(third), "YES");

    // Integer and text properties become number and text fields.
    int32_t mode = 2;
    char label[16] = "Gain";
    // Rebinding the same fields: an integer property with names becomes a number field showing the
    // name for 2, and a text property becomes a text field.
    second->editProperty(owner, makePropertyDescriptor(QV_PROPERTY_INT, "mode", &mode, 0, 2, 0, 1, k_modes));
    third->editProperty(owner, makePropertyDescriptor(QV_PROPERTY_TEXT, "label", label, 0, 16, 0, 0));
    EXPECT_EQ(second->getKind(), QV_View_EditMenus::k_kindNumber);
    EXPECT_EQ(shown(second), "fast");
    EXPECT_EQ(third->getKind(), QV_View_EditMenus::k_kindText);
    EXPECT_EQ(shown(third), "Gain");
}

TEST_F(EditMenusTest, IterateIsReadWhateverItsValueWrittenOnlyWhenSetAndCloned)
{
    // Before it is set, the iterate property is left out of the written setup text.
    EXPECT_EQ(propertyLines(field).find("iterate"), std::string::npos);
    // The value text "no" still switches iterate on: the property is read whatever its value.
    field->setProperty("iterate", 1, "no");
    EXPECT_TRUE(field->isIterate());
    const std::string lines = propertyLines(field);
    // Once on, it is written with the value 'yes'.
    EXPECT_NE(lines.find("name='iterate' id='1' value='yes'"), std::string::npos) << lines;
    // The clone carries the iterate setting over.
    auto* copy = dynamic_cast<QV_View_EditMenus*>(field->clone(false, nullptr, 0, 20));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isIterate());

    // The edit-mode menu toggles it.
    menus.wanted = "iterate";
    // Picking "iterate" in the edit-mode menu flips it back off.
    field->createMenu({110, 105}, true);
    EXPECT_FALSE(field->isIterate());
}

TEST_F(EditMenusTest, SlotsAndPortsShowWhatTheControlHoldsAndFollowIt)
{
    QV_ViewControl* label = addControl("Label", {400, 350, 64, 12});
    ASSERT_NE(label, nullptr);
    QV_Colour* red = viewMan->findColour("red");
    ASSERT_NE(red, nullptr);
    label->setColour(red, 0);
    auto* row = static_cast<QV_View_IInspectorRow*>(field);
    // Binds the field to colour slot 0 of the label, so it shows that slot's colour by name.
    row->bindSlot(label, 0, QV_View_IInspectorRow::k_colourSlot);
    EXPECT_EQ(shown(), "red");
    label->setColour(viewMan->findColour("blue"), 0);
    // The slot is polled on the tick, so the new colour name appears without rebinding.
    pumpIdle();
    EXPECT_EQ(shown(), "blue");
    row->bindSlot(label, 0, QV_View_IInspectorRow::k_graphicSlot);
    EXPECT_EQ(field->getKind(), QV_View_EditMenus::k_kindGraphicSlot);
    // A graphic slot with nothing in it shows " . ".
    EXPECT_EQ(shown(), " . ") << "no graphic in the slot";
    // Index 40 also shows " . " in a colour slot.
    row->bindSlot(label, 40, QV_View_IInspectorRow::k_colourSlot);
    EXPECT_EQ(shown(), " . ");

    ASSERT_TRUE(bind(owner, "Knob Value", "Plain"));
    // Bound to the knob's port 0, the field shows the module and the parameter's long name.
    row->bindPort(owner, 0);
    EXPECT_EQ(shown(), "WMod: Plain Level");
}

TEST_F(EditMenusTest, TheColourPopupFilesEveryColourUnderStandardOrDefault)
{
    auto* panel = new QV_Colour(viewMan, "Panel", 0x102030ff);
    auto* fallback = new QV_Colour(viewMan, "defaultKnob", 0xffffffff);
    auto* fixed = new QV_Colour(viewMan, "Skin Blue", 0x0000ffff);
    // Even a colour the user cannot change is expected to be filed under "standard".
    fixed->setEditorFlags(true, true, false); // a colour the user cannot change
    for (QV_Colour* colour : {panel, fallback, fixed}) viewMan->addColour(colour);
    QV_ViewControl* label = addControl("Label", {400, 350, 64, 12});
    ASSERT_NE(label, nullptr);
    label->setColour(panel, 0);
    static_cast<QV_View_IInspectorRow*>(field)->bindSlot(label, 0, QV_View_IInspectorRow::k_colourSlot);
    // A press on a colour-slot field opens the colour popup.
    click(110, 105);
    ASSERT_GT(menus.shows, 0);

    // Drops separators so only the entry texts are compared.
    const auto texts = [](const std::vector<QV_PopupMenu::Entry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (!e.separator) out.push_back(e.text);
        return out;
    };
    const std::vector<std::string> top = texts(menus.entries());
    EXPECT_EQ(top, (std::vector<std::string>{"none", "standard", "default"}));
    const std::vector<std::string> standard = texts(menus.submenu("standard"));
    for (const char* name : {"Panel", "Skin Blue"})
        EXPECT_NE(std::find(standard.begin(), standard.end(), name), standard.end()) << name;
    // "defaultKnob" is expected only under "default", not under "standard".
    EXPECT_EQ(std::find(standard.begin(), standard.end(), "defaultKnob"), standard.end());
    const std::vector<std::string> fallbacks = texts(menus.submenu("default"));
    EXPECT_NE(std::find(fallbacks.begin(), fallbacks.end(), "defaultKnob"), fallbacks.end());
    // Only the colour the label uses, "Panel", is ticked.
    for (const auto& e : menus.submenu("standard")) EXPECT_EQ(e.checked, e.text == "Panel") << e.text;
}

TEST_F(EditMenusTest, AFieldWhoseControlWentShowsADotAndTouchesNothing)
{
    // Both fields point into memory owned by owner: its name buffer and its layerMask.
    field->editText(owner, owner->name, k_guiNameSize, "Control");
    QV_View_EditMenus* number = makeField({100, 120, 64, 12});
    ASSERT_NE(number, nullptr);
    number->editNumber(owner, nullptr, &owner->layerMask, nullptr, 0, 16);
    owner->deleteControl();
    viewMan->validateUndo();
    // After the flush the control's memory is freed, so any access through the fields would touch
    // freed memory.
    viewMan->flushUndo(); // the parked control is freed now
    // Two idle ticks let the fields notice the control is gone before they are read.
    pumpIdle(2);
    EXPECT_EQ(shown(), " . ");
    EXPECT_EQ(shown(number), " . ");
    EXPECT_EQ(field->getEditedControl(), nullptr);
    // Presses, the wheel and a double click on the orphaned fields must neither write anything nor
    // open a dialog.
    click(110, 125);
    wheel(110, 125, 1);
    doubleClick(110, 105);
    EXPECT_EQ(dialogs.open, nullptr);
    // Drawing must also cope with the control being gone.
    viewMan->redrawAll();
}

TEST_F(EditMenusTest, AFieldIntoARemovedColourDropsIt)
{
    auto* colour = new QV_Colour(viewMan, "Doomed", 0x336699ffu);
    viewMan->addColour(colour);
    // Component 2 of 0x336699ff is its third byte, 0x99 = 153.
    field->editColourComponent(owner, colour, 2);
    EXPECT_EQ(field->getShownValue(), 153);
    // The going message goes out before the colour is detached and deleted. After it the field
    // shows " . ", and input and drawing no longer use the colour.
    colour->sendMessage(0, k_msgSkinItemGoing, 0, colour);
    colour->detach();
    delete colour;
    EXPECT_EQ(shown(), " . ");
    click(130, 105);
    wheel(130, 105, 1);
    pumpIdle();
    viewMan->redrawAll();
}

} // namespace
