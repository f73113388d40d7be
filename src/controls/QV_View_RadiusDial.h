// Two parameters edited at once as polar coordinates (type "RadiusDial"): an
// angle and a radius place a ball inside a round background. Dragging the
// ball moves it freely (both values change); dragging elsewhere turns the
// angle only. Two meter ports show the engine's current angle and radius as
// a second ball.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_Graphic;

class QV_View_RadiusDial : public QV_ViewControl
{
public:
    QV_View_RadiusDial(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_RadiusDial() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    // Port 0 takes over the angle's range and travel step, port 1 the
    // radius's range.
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    // Polls the two meters.
    void timer() override;
    void draw(QV_Context* context) override;

    // Where a graphic stands for an angle and a radius (its own size, placed
    // inside the bounds). A dial whose ball fills it, or whose maxima are 0
    // or below, puts the ball in the middle.
    QV_Rect placeBall(QV_Graphic* graphic, float angle, float radius) const;
    // The angle brought into [0, angle maximum] by whole turns.
    float wrapAngle(float a) const;

    float angleMinimum;
    float angleMaximum;
    float angleDefault;
    float radiusMinimum;
    float radiusMaximum;
    float radiusDefault;
    float angle;
    float radius;
    float meterAngle;
    float meterRadius;
    float angleAtPress;
    QV_Point pressPoint;
    QV_Point ballCentre;
    float travelStep;
    bool ballGrabbed;

private:
    // How far the ball centre can be from the dial's centre for a graphic
    // of that width (0 without room).
    float reachFor(const QV_Graphic* graphic) const;
};
