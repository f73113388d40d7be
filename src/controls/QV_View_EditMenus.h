// The small value field of the skin editor's inspector panels ("EditMenus").
// One field shows and edits one item of another control (the edited
// control): an integer (optionally as a choice list), a colour slot, a
// graphic slot, a parameter port, a text, one component of a colour, a layer
// or a described property. The panels are ordinary controls of the editor's
// setup; the editor finds the fields by name and binds them through the
// operations below (or the two binding interfaces of src/view). A bound field
// polls its item on every timer tick and offers presses, drags, wheel turns,
// double clicks and menus to change it.
//
// A field holds addresses inside other controls and inside skin colours.
// It drops them when the edited control leaves the tree (message 28), when
// the owner releases it (unbind) and when the colour or graphic it points
// into is removed (message 31); it then shows " . ".
#pragma once

#include <cstdint>

#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_IEditMenus.h"

class QV_Colour;
class QV_Graphic;

class QV_View_EditMenus : public QV_ViewControl, public QV_View_IEditMenus, public QV_View_IInspectorRow
{
public:
    enum Kind : int32_t {
        k_kindNumber = 0,
        k_kindColourSlot = 1,
        k_kindGraphicSlot = 2,
        k_kindParameterPort = 3,
        k_kindText = 4,
        k_kindColourComponent = 6,
        k_kindLayer = 7,
        k_kindProperty = 8,
    };

    QV_View_EditMenus(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_EditMenus() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // --- QV_ViewControl ------------------------------------------------------
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void copyPropertiesTo(QV_ViewControl* copy) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // --- own operations (each ends with a redraw) ------------------------------
    virtual void editProperty(QV_ViewControl* control, const QV_PropertyDescriptor& descriptor);
    // target may be null (the field keeps its own value); choiceNames, when
    // given, names every value of the range: choiceNames[value - minimum].
    virtual void editNumber(QV_ViewControl* control, const char* caption, int32_t* target,
                            const char (*choiceNames)[32], int32_t minimum, int32_t maximum);
    virtual void editColourSlot(QV_ViewControl* control, int32_t slot);
    // component: 0 red, 1 green, 2 blue, 3 alpha, 4 location of a gradient stop.
    void editColourComponent(QV_ViewControl* control, QV_Colour* colour, int32_t component) override;
    virtual void editGraphicSlot(QV_ViewControl* control, int32_t slot);
    virtual void editParameterPort(QV_ViewControl* control, int32_t port);
    void editLayer(QV_ViewControl* control, int32_t layer) override;
    void editText(QV_ViewControl* control, char* text, int32_t capacity, const char* caption) override;
    virtual void updateText();
    virtual void applyValue();
    // The choice entries of the popup being built; answers the item id of the
    // entry of the shown value (0 without choices).
    virtual int32_t addChoiceEntries();

    // --- QV_View_IEditMenus ----------------------------------------------------
    void editValue(QV_ViewControl* owner, const char* title, int32_t* value, const char (*choiceNames)[32],
                   int32_t minimum, int32_t maximum) override
    {
        editNumber(owner, title, value, choiceNames, minimum, maximum);
    }
    void unbind(QV_ViewControl* owner) override;

    // --- QV_View_IInspectorRow ---------------------------------------------------
    void bindSlot(QV_ViewControl* control, int32_t slot, SlotKind slotKind) override;
    void bindPort(QV_ViewControl* control, int32_t port) override { editParameterPort(control, port); }
    void bindProperty(QV_ViewControl* control, const QV_PropertyDescriptor& descriptor) override
    {
        editProperty(control, descriptor);
    }
    void bindName(QV_ViewControl* control, char* buffer, int32_t length, const char* label) override
    {
        editText(control, buffer, length, label);
    }

    // --- reading the field ---------------------------------------------------------
    int32_t getKind() const { return kind; }
    int32_t getShownValue() const { return value; }
    const char* getShownText() const { return shownText; }
    QV_ViewControl* getEditedControl() const { return edited; }
    bool isIterate() const { return iterate != 0; }
    // The text the field draws now (the value, its choice name or the shown text).
    void formatShown(char* out, int32_t size) const;

private:
    // Forgets every address held (the item went): the field shows " . ".
    void dropItem();
    void beginKind(int32_t newKind, QV_ViewControl* control);
    // A colour or graphic slot: caption, remembered item, shown text.
    void beginSlot(int32_t slotKind, QV_ViewControl* control, int32_t slot);
    void redrawEdited();
    bool hasChoices() const;
    const char* choiceName(int32_t v) const;
    // The colour, graphic or parameter the item shows now (kinds 1 to 3).
    const void* currentItem() const;
    void openColourMenu(const QV_Point& point);
    void openGraphicMenu(const QV_Point& point);
    void openParameterMenu(const QV_Point& point);

    int32_t kind;
    QV_ViewControl* edited;
    int32_t index; // slot, port or layer
    int32_t value;
    int32_t* target;
    int32_t minimum;
    int32_t maximum;
    const char (*choiceNames)[32];
    char* textBuffer;
    int32_t textCapacity;
    QV_Colour* componentColour;
    float* component;
    QV_PropertyDescriptor descriptor;
    const void* shownItem; // compared only, never followed
    bool gone;             // the item went: " . "
    char shownText[64];
    int32_t textAlignment;
    int32_t textVCentre;
    float fontSize;
    float textOffsetY;
    int32_t iterate;
    QV_Point lastPoint;
};
