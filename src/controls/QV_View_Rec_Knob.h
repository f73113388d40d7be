// A knob that records its movements into a series of parameters (type
// "Rec_Knob"). Port 0 "Value" is its own float parameter and port 1 "Menu" an
// optional integer whose value names say what it controls, as on the knob.
// Port 2 "RecParam" is the first parameter of the series (a sequencer's first
// step) and port 3 "RecStep" a meter reporting the step that plays. Pressed
// with alt it records: from the next idle tick on, while the mouse is held,
// the dragged value is written into the parameter of the step that plays
// next, "recParamOffset" parameter numbers per step after "RecParam".
// Without alt it is a plain vertical-drag knob.
//
// Drawn from two skin graphics (background, foreground); without them it
// draws a plain ring, red while recording.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Rec_Knob : public QV_ViewControl
{
public:
    QV_View_Rec_Knob(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Rec_Knob() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    enum Port : int32_t { k_portValue, k_portMenu, k_portRecParam, k_portRecStep };
    enum RecordState : int32_t { k_idle, k_armed, k_recording };

    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // Writes the record value into the current step's parameter when step or
    // value changed since the last write.
    virtual void writeRecordValue();

    // The parameter number a write to the record step goes to, or -1 when
    // that is no parameter of the "RecParam" module and type.
    int32_t recordTarget() const;
    // The position 0..1 as drawn.
    float getDrawPosition() const;
    const char* getCurrentMenuName() const;

    static constexpr int32_t k_menuNameSize = 32;

    float minimum;
    float maximum;
    float defaultValue;
    float value;
    float menuMinimum;
    float menuMaximum;
    float menuDefault;
    float menuValue;
    char (*menuNames)[k_menuNameSize];
    int32_t numMenuNames;
    float valueAtPress;
    QV_Point pressPoint;
    float travelStep;
    int32_t fineMode;
    bool active;
    float recordValue;
    int32_t recParamOffset;
    int32_t recordStep;
    int32_t recordState;
    float lastWrittenValue;
    int32_t lastWrittenStep;

private:
    void freeMenuNames();
    void updateChildLabel();
    void sendValue(float v);
};
