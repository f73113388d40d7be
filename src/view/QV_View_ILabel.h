// What the framework needs of a label control: the control base sets and
// reads the text of a control's label child through this, without knowing the
// label class (src/controls).
#pragma once

class QV_View_ILabel
{
public:
    virtual ~QV_View_ILabel() = default;
    // Copies at most 254 characters and redraws the label.
    virtual void setText(const char* text) = 0;
    virtual const char* getText() const = 0;
    // While locked, "labeltext" lines of a setup text leave the text alone.
    virtual void setTextLocked(bool locked) = 0;
    // A label made for its parent control (addLabel).
    virtual void setParentLabel(bool on) = 0;
    virtual bool isParentLabel() const = 0;
};

// The type name of label controls.
inline constexpr const char* k_labelTypeName = "Label";
