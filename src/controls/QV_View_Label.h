// A control that shows one line of text (type "Label"). The skin editor adds
// one below a new control to show its name; message boxes use labels for
// their texts.
#pragma once

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_ILabel.h"

class QV_View_Label : public QV_ViewControl, public QV_View_ILabel
{
public:
    static constexpr int32_t k_textSize = 256;
    // setText keeps at most this many characters.
    static constexpr int32_t k_maxTextLength = 254;

    QV_View_Label(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void setText(const char* newText) override;
    const char* getText() const override;
    // While locked, "labeltext" lines of a setup text leave the text alone.
    void setTextLocked(bool locked) { textLocked = locked; }

    // The caption: background colour, then the text in its size and
    // alignment (centred both ways unless the skin says otherwise).
    void draw(QV_Context* context) override;
    // The text's size and alignment, as the font controls name them.
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    // "labeltext" sets the caption; other properties go to the base.
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    // The "labeltext" line before the base's lines.
    void writePropertyLines(FILE* file) override;

    char text[k_textSize];
    bool textLocked;
    float FontSize;
    int32_t FontAlignment;  // 0 left, 1 centred, 2 right
    int32_t FontVAlignment; // 1 centred in the height
};
