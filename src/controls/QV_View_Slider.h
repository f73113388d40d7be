// A linear control of one parameter (type "Slider"), horizontal or vertical,
// float or integer. An optional feedback port shows another (meter)
// parameter as a bar; insets shrink the travel area; the handle graphic
// keeps its aspect ratio; integer parameters get one name per step; the
// order can be reversed and the value can spring back to its default on
// release.
//
// Every geometry is allowed: an empty range or a travel area no longer than
// the handle draws at the minimum and never sends a NaN.
#pragma once

#include <cstdint>

#include "controls/QV_ValueTexts.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Slider : public QV_ViewControl
{
public:
    QV_View_Slider(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Slider() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Message 159 lists the slider in a control-choice submenu.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void* getPortData(int32_t port) override;
    void setParameterValue(int32_t port, const void* value) override;
    void changeParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void copyPropertiesTo(QV_ViewControl* target) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    bool isMidiLearnable() override { return true; }

    virtual float getValueFromPoint(const QV_Point& point);
    // (value − minimum) / range, reversed when upside down; 0 for an empty
    // range.
    virtual float getNormalisedValue();
    // Value change per pixel of handle travel, a round figure; 1 when the
    // travel or the range is empty.
    virtual float getDragScale();
    virtual void updateHandleRect();
    virtual bool isInHandle(const QV_Point& point);

    // The travel area: the bounds shrunk by the insets.
    QV_Rect getTravelArea() const;
    const char* getValueName(int32_t step) const { return valueNames.entry(step); }

    float minimum;
    float maximum;
    float defaultValue;
    float value;
    float feedbackValue;
    float startValue;
    QV_Point pressPoint;
    uint8_t feedbackIsValue;
    uint8_t wantRTZ;
    bool vertical;
    bool upsideDown;
    bool fineMode;
    bool handleGrabbed;
    bool stepped;
    bool straightValue;
    float handleLength;
    QV_Rect handleRect;
    float leftInset;
    float topInset;
    float rightInset;
    float bottomInset;
    QV_ValueTexts valueNames;

private:
    void sendValue(float v);
    void publishStepHint();
};
