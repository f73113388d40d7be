// The XY pad (type "XY") and the meta range (type "MetaRange").
//
// The pad moves two float parameters at once: a puck (or a small square
// without the puck image) dragged over the rectangle sets X from the
// horizontal and Y from the vertical position.
//
// The meta range edits one assignment slot of a meta axis: port 0 "Upper" and
// port 1 "Lower" are the slot's two depths (used while the axis is positive
// and negative), port 2 "Param" the target it moves. It shows the target's
// value as a strip sliding under the centre line, the two depths as
// triangular handles and how far the axis moves the target now. Re-ranging
// to a target's span changes only the widget's own ranges: the depth
// parameters' records belong to the engine and its audio thread.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

// What both widgets share: a value range per port 0 and 1, taken from the
// bound parameter, and children kept relative.
class QV_View_RangePair : public QV_ViewControl
{
public:
    struct Range
    {
        float minimum;
        float maximum;
        float defaultValue;
        float value;
    };

    QV_View_RangePair(QV_ViewMan* viewMan, const QV_Rect& bounds);

    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative) override;

    // The value's fraction of range n (0 for an empty range).
    float fraction(int32_t n, float v) const;
    void sendIfChanged(int32_t port, float v);

    Range ranges[2];
    QV_Point pressPoint;
};

class QV_View_XY : public QV_View_RangePair
{
public:
    QV_View_XY(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_XY() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    // The pad holds positions: a bound parameter's value is taken back
    // through its curve, so the host's echo of a drag leaves the puck where
    // it was.
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void draw(QV_Context* context) override;
    bool isMidiLearnable() override { return true; }
};

class QV_View_MetaRange : public QV_View_RangePair
{
public:
    QV_View_MetaRange(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_MetaRange() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Message 55 (after an edit-mode double click) binds the slot typed.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    void draw(QV_Context* context) override;

    // The rectangle of the target strip as drawn (the bounds without a
    // strip image).
    QV_Rect stripRect();

    // The step of the next double click, one for all meta ranges.
    static int32_t doubleClickStep;
    // The text the edit-mode double click types into, one for all.
    static char typedSlot[32];

    int32_t dragMode;
    params_Info* metaParameter;
    float metaValue;
    params_Info* target;
    float targetValue;
    float dragStartValue;
    int32_t bipolar;
};
