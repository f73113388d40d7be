// What the skin editor's edit-menu widgets (control type "EditMenus") offer
// to the controls that bind them into their inspector. A control finds the
// widgets by name among the editor's controls and reaches them through this
// interface; the widget classes derive from it beside QV_ViewControl.
//
// A binding holds a raw address into the owner's own records, so an owner
// must release its bindings before that memory goes: QV_unbindEditMenus does
// that for every live widget of an editor.
#pragma once

#include <cstdint>

class QV_Colour;
class QV_ObjectHost;
class QV_ViewControl;

class QV_View_IEditMenus
{
public:
    virtual ~QV_View_IEditMenus() = default;

    // Binds the widget to an int32 of the owner. The widget shows the value
    // (as its choice name when names are given, choiceNames[value - minimum]);
    // a user change is limited to minimum..maximum, written to the address,
    // and the widget and its owner are redrawn. With names a click opens a menu of
    // them; without names the value is dragged, and with the range 0..1 a
    // click toggles it. title may be empty; choiceNames, when given, has an
    // entry for every value of the range.
    virtual void editValue(QV_ViewControl* owner, const char* title, int32_t* value, const char (*choiceNames)[32],
                           int32_t minimum, int32_t maximum) = 0;
    // Binds the widget to a text buffer of the owner that the user edits in
    // place, at most length bytes with the terminator. label may be null.
    virtual void editText(QV_ViewControl* owner, char* text, int32_t length, const char* label) = 0;
    // Binds the widget to one layer of the owner: a click makes it the
    // owner's current layer.
    virtual void editLayer(QV_ViewControl* owner, int32_t layer) = 0;
    // Binds the widget to one component (0 red, 1 green, 2 blue, 3 alpha,
    // 4 location) of a colour, for the colour view owner that lays out the
    // rows; a null colour drops the binding. Widgets that cannot edit
    // colours ignore it.
    virtual void editColourComponent(QV_ViewControl* owner, QV_Colour* colour, int32_t component)
    {
        (void)owner;
        (void)colour;
        (void)component;
    }
    // Drops the binding when it belongs to owner, so that the widget never
    // touches the owner's memory again; a binding of another owner stays.
    virtual void unbind(QV_ViewControl* owner) = 0;
};

// Calls unbind (owner) on every edit-menu widget still registered with the
// host (the editor's object host): only live widgets are reached, whatever
// order the editor's controls are destroyed in.
void QV_unbindEditMenus(QV_ObjectHost* host, QV_ViewControl* owner);
