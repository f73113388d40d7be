/*
 * Places a ball graphic at a polar position taken from angle (port 0) and radius (port 1), and a
 * meter graphic from the two meter ports that the timer polls. connectParameterPort copies each
 * parameter's range and picks the drag speed; setParameterValue keeps the latest values in fields
 * that placeBall and draw read. A press on the ball drags it freely and sets both angle and
 * radius, while a press elsewhere turns only the angle by vertical travel; both keep the angle in
 * range through wrapAngle.
 */
#include "controls/QV_View_RadiusDial.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"

namespace {

constexpr int32_t k_valueKinds[] = {k_float, k_floatTable};
constexpr int32_t k_meterKinds[] = {k_meter};
const QV_PortDefinition k_dialPorts[4] = {{0, "RadiusDial Angle", 2, k_valueKinds},
                                          {1, "RadiusDial Radius", 2, k_valueKinds},
                                          {2, "RadiusDial AngleMeter", 1, k_meterKinds},
                                          {3, "RadiusDial RadiusMeter", 1, k_meterKinds}};
const char k_dialGraphics[3][32] = {"RadiusDialBackground", "RadiusDialBall", "RadiusDialMeter"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_anglePort = 0;
constexpr int32_t k_radiusPort = 1;
constexpr int32_t k_angleMeterPort = 2;
constexpr int32_t k_radiusMeterPort = 3;
constexpr float k_pi = 3.14159265358979f;
// Meter changes smaller than these are not worth a redraw.
constexpr float k_angleMeterStep = 0.01f;
constexpr float k_radiusMeterStep = 1.0f;

float graphicWidth(const QV_Graphic* g) { return g ? const_cast<QV_Graphic*>(g)->getWidth() : 0.0f; }
float graphicHeight(const QV_Graphic* g) { return g ? const_cast<QV_Graphic*>(g)->getHeight() : 0.0f; }

} // namespace

const ControlTypeInfo QV_View_RadiusDial::typeInfo = {
    "RadiusDial", 64, 64, k_labelBelowCentre, &QV_View_RadiusDial::create, nullptr, 0};

QV_ViewControl* QV_View_RadiusDial::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_RadiusDial(viewMan, bounds);
}

QV_View_RadiusDial::QV_View_RadiusDial(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), angleMinimum(0.0f), angleMaximum(100.0f), angleDefault(50.0f), radiusMinimum(0.0f),
      radiusMaximum(100.0f), radiusDefault(50.0f), angle(50.0f), radius(50.0f), meterAngle(0.0f), meterRadius(0.0f),
      angleAtPress(0.0f), pressPoint{0.0f, 0.0f}, ballCentre{0.0f, 0.0f}, travelStep(1.0f), ballGrabbed(false)
{
    char dialName[k_guiNameSize];
    QV_STD::Snprintf(dialName, sizeof(dialName), "RadiusDial %d", instanceNumber);
    setName(dialName);
    creator = &QV_View_RadiusDial::create;
    initControl(0, 4, k_dialPorts, 0, nullptr, 0, nullptr, 3, k_dialGraphics, true);
}

QV_View_RadiusDial::~QV_View_RadiusDial() = default;

const ControlTypeInfo* QV_View_RadiusDial::getControlTypeInfo() const { return &typeInfo; }

void QV_View_RadiusDial::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Each pixel of vertical travel moves half a travelStep: range 360 gives 4, so 2 units a
    // pixel; range 100 gives 1; range 10 gives 0.2.
    if (parameter && port == k_anglePort) {
        angleMinimum = parameter->minValue;
        angleMaximum = parameter->maxValue;
        angleDefault = parameter->defaultValue;
        const float r = angleMaximum - angleMinimum;
        if (r > 320.0f)
            travelStep = 4.0f;
        else if (r > 190.0f)
            travelStep = 3.0f;
        else if (r > 130.0f)
            travelStep = 2.0f;
        else if (r < 8.0f)
            travelStep = 0.04f;
        else if (r < 16.0f)
            travelStep = 0.2f;
        else if (r < 75.0f)
            travelStep = 0.4f;
        else
            travelStep = 1.0f;
    } else if (parameter && port == k_radiusPort) {
        radiusMinimum = parameter->minValue;
        radiusMaximum = parameter->maxValue;
        radiusDefault = parameter->defaultValue;
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

void QV_View_RadiusDial::setParameterValue(int32_t port, const void* value)
{
    // Only the four ports have fields, filled with the raw float; the base is told of every port.
    float* field = port == k_anglePort         ? &angle
                   : port == k_radiusPort      ? &radius
                   : port == k_angleMeterPort  ? &meterAngle
                   : port == k_radiusMeterPort ? &meterRadius
                                               : nullptr;
    if (field && value) std::memcpy(field, value, sizeof *field);
    QV_ViewControl::setParameterValue(port, value);
}

float QV_View_RadiusDial::wrapAngle(float a) const
{
    // A maximum that is not positive, or a non-finite angle, passes unchanged.
    if (!(angleMaximum > 0.0f) || !std::isfinite(a)) return a;
    // The maximum itself stays: only values outside the range turn round.
    if (a >= 0.0f && a <= angleMaximum) return a;
    // With maximum 100, 130 becomes 30 and -20 becomes 80.
    a = std::fmod(a, angleMaximum);
    return a < 0.0f ? a + angleMaximum : a;
}

float QV_View_RadiusDial::reachFor(const QV_Graphic* graphic) const
{
    // Half the width left beside the graphic, so the ball stays inside horizontally; a graphic
    // wider than the dial gets 0.
    const float reach = (bounds.width - graphicWidth(graphic)) / 2.0f;
    return reach > 0.0f ? reach : 0.0f;
}

QV_Rect QV_View_RadiusDial::placeBall(QV_Graphic* graphic, float a, float r) const
{
    const float gw = graphicWidth(graphic);
    const float gh = graphicHeight(graphic);
    const float turn = angleMaximum > 0.0f ? a / angleMaximum : 0.0f;
    // One angle maximum is one clockwise turn starting up-left: angle 0 gives phi -π/4, the ball
    // up and left of centre; 50 of 100 gives 3π/4, down and right.
    const float phi = turn * 2.0f * k_pi - k_pi / 4.0f;
    // Radius scales linearly to the reach: width 64 and a 16-wide ball give reach 24, so radius 50
    // of 100 sits 12 pixels from centre.
    float reach = radiusMaximum > 0.0f ? reachFor(graphic) * r / radiusMaximum : 0.0f;
    if (!std::isfinite(reach)) reach = 0.0f;
    return {bounds.x + (bounds.width - gw) / 2.0f + std::sin(phi) * reach,
            bounds.y + (bounds.height - gh) / 2.0f - std::cos(phi) * reach, gw, gh};
}

void QV_View_RadiusDial::timer()
{
    // Meters are polled only on connected ports, and only changes past the step are stored.
    if (ports[k_angleMeterPort].parameter) {
        if (const void* data = getPortData(k_angleMeterPort)) {
            float now = 0.0f;
            std::memcpy(&now, data, sizeof now);
            if (std::fabs(now - meterAngle) > k_angleMeterStep) setParameterValue(k_angleMeterPort, &now);
        }
    }
    if (ports[k_radiusMeterPort].parameter) {
        if (const void* data = getPortData(k_radiusMeterPort)) {
            float now = 0.0f;
            std::memcpy(&now, data, sizeof now);
            if (std::fabs(now - meterRadius) > k_radiusMeterStep) setParameterValue(k_radiusMeterPort, &now);
        }
    }
}

bool QV_View_RadiusDial::mouseDown(const QV_Point& point, int32_t modifiers)
{
    pressPoint = point;
    if (modifiers & k_modSecondary) {
        QV_ViewMan* vm = getViewManager();
        if (!vm) return false;
        // The secondary button opens MIDI-learn and assign entries for port 0 instead of pressing.
        vm->beginPopupMenu(this, point, 0);
        addMidiLearnMenu(0);
        addAssignMenu(0);
        return vm->showPopupMenu();
    }
    if (QV_Graphic* ball = graphics[1]) {
        const QV_Rect r = placeBall(ball, angle, radius);
        // Edges count as hits on the ball as it is drawn now.
        if (point.x >= r.x && point.x <= r.x + r.width && point.y >= r.y && point.y <= r.y + r.height) {
            sendParameterValue(k_radiusPort, &radius);
            ballGrabbed = true;
            // Each drag step moves this centre by the mouse's movement and pressPoint follows, so
            // the ball tracks the mouse from where it was grabbed.
            ballCentre = {r.x + r.width / 2.0f, r.y + r.height / 2.0f};
            return true;
        }
    }
    ballGrabbed = false;
    angleAtPress = angle;
    sendParameterValue(k_anglePort, &angle);
    return true;
}

void QV_View_RadiusDial::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // The wrap needs a positive maximum: any other range ends the drag here.
    if (!(angleMaximum > 0.0f)) return;
    if (ballGrabbed) {
        const float reach = reachFor(graphics[1]);
        if (!(reach > 0.0f)) return;
        ballCentre.x += point.x - pressPoint.x;
        ballCentre.y += point.y - pressPoint.y;
        pressPoint = point;
        const float dx = bounds.x + bounds.width / 2.0f - ballCentre.x;
        const float dy = bounds.y + bounds.height / 2.0f - ballCentre.y;
        // The distance from the dial centre maps the reach to radiusMaximum and is capped at the
        // maximum.
        float r = std::sqrt(dx * dx + dy * dy) / reach * radiusMaximum;
        if (r > radiusMaximum) r = radiusMaximum;
        // Inverts placeBall, with dx and dy pointing from ball to centre: a ball straight above
        // gives atan2 0 and angle 0.125 of the maximum, which placeBall puts at phi 0, the top; a
        // ball to the right gives 0.375, phi π/2.
        const float a = wrapAngle(-(std::atan2(dx, dy) / (2.0f * k_pi) - 0.125f) * angleMaximum);
        changeParameterValue(k_anglePort, &a);
        changeParameterValue(k_radiusPort, &r);
        return;
    }
    // Measured from the angle at the press, so moving up 20 pixels with travelStep 1 adds 10
    // however many drag events arrive.
    const float a = wrapAngle(angleAtPress + (pressPoint.y - point.y) * 0.5f * travelStep);
    if (a != angle) changeParameterValue(k_anglePort, &a);
}

// Release applies the last position as one more drag step.
void QV_View_RadiusDial::mouseUp(const QV_Point& point, int32_t modifiers) { mouseDrag(point, modifiers); }

void QV_View_RadiusDial::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

void QV_View_RadiusDial::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    // Background, then meter, then ball, so the ball draws over the meter.
    if (QV_Graphic* background = graphics[0])
        background->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (QV_Graphic* meter = graphics[2])
        meter->drawFrame(context, placeBall(meter, meterAngle, meterRadius), 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (QV_Graphic* ball = graphics[1])
        ball->drawFrame(context, placeBall(ball, angle, radius), 1.0f, 0.0f, 1.0f, nullptr, nullptr);
}
