// A control that shows a text (type "Label"): a fixed caption of the setup
// text, the name of the parameter of the control it belongs to, the value of
// a text parameter (editable by double click), or the current preset's
// description, usage and author. Labels made for a control pass mouse
// presses on to it; the skin editor adds one below a new control to show its
// name, message boxes use labels for their texts.
#pragma once

#include "controls/QV_FontControl.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_ILabel.h"

class QV_View_Label : public QV_FontControl, public QV_View_ILabel
{
public:
    static constexpr int32_t k_textSize = 256;
    // setText keeps at most this many characters.
    static constexpr int32_t k_maxTextLength = 254;
    // Bound texts above this many bytes live in the long buffer.
    static constexpr int32_t k_shortCapacity = 32;
    static constexpr int32_t k_metaTextSize = 2048;

    QV_View_Label(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Label() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // 55: the text input closed (the edited text goes to port 0); 58: a
    // preset was loaded or saved (the meta text is rebuilt).
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // The capacity is the text parameter's byte size.
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    // Presses, drags and releases go to the parent control.
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    // "+" and "-" change the font size in edit mode.
    bool handleKeyDown(int32_t keyCode, int32_t modifiers) override;
    // Grows or shrinks the label and its parent towards the wrapped text.
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    // With clickThrough outside edit mode, points fall through the label.
    QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best) override;
    QV_ViewControl* clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    bool isParentLabel() const override { return parentLabel; }
    void setParentLabel(bool on) override { parentLabel = on; }
    void setTextLocked(bool locked) override { textLocked = locked; }
    void setText(const char* newText) override;
    const char* getText() const override;
    // Rebuilds the long text from the preset's description, usage and author.
    virtual void updateMetaText();

    // The text as drawn: a bound text wider than 0.9 of the bounds ends in
    // "..." (never cut outside its buffer).
    void fitBoundText(QV_Context* context, char* out) const;

    char text[k_textSize];
    char* longText;
    int32_t longCapacity; // bytes of longText
    int32_t capacity;     // byte size of the bound text parameter
    bool parentLabel;
    bool textLocked;
    bool parentTookPress;
    uint8_t metaDisplay;
    uint8_t hasShadow;
    uint8_t clickThrough;
    uint8_t fitTextToRect;
    float wantedHeight;

private:
    void ensureLongBuffer(int32_t size);
};
