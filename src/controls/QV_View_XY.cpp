/*
 * Implements the XY pad and the meta range on a shared base that keeps a Range (limits, default
 * and current value) for ports 0 and 1. connectParameterPort copies a bound parameter's limits
 * into its range, and setParameterValue stores incoming values. The mouse handlers map the pointer
 * into a range and send a value only when it differs from the stored one, and draw turns the
 * stored values back into fractions to place the puck or handles. The meta range also tracks a
 * target parameter and a meta-axis parameter: timer polls both of them, and a drag on the strip
 * writes the target directly through the editor interface.
 */
#include "controls/QV_View_XY.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ValueTaper.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Each pad port accepts either a plain float or a float table; the count 2 in k_xyPorts matches
// this array's length.
constexpr int32_t k_floatKinds[] = {k_float, k_floatTable};
constexpr int32_t k_plainFloat[] = {k_float};
constexpr int32_t k_referenceKinds[] = {k_paramRef};
const QV_PortDefinition k_xyPorts[2] = {{0, "X Value", 2, k_floatKinds}, {1, "Y Value", 2, k_floatKinds}};
// The meta range's two depth ports take plain floats, and its third port takes a parameter
// reference that names the target.
const QV_PortDefinition k_metaRangePorts[3] = {
    {0, "Upper", 1, k_plainFloat}, {1, "Lower", 1, k_plainFloat}, {2, "Param", 1, k_referenceKinds}};
const char k_xyColourNames[3][32] = {"Background", "Border", "Value"};
const char k_xyGraphicNames[2][32] = {"XYBackground", "XYPuck"};
const char k_metaColourNames[4][32] = {"Background", "Border", "Value", "MetaLine"};
const char k_metaGraphicNames[5][32] = {"MetaRangeBackground", "MetaRangeUpper", "MetaRangeLower", "MetaUniPolar",
                                        "MetaBiPolar"};
// Indexed by meta number minus one, so meta 3 selects "X_2".
const char k_axisNames[8][4] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};
// These ranges apply until a parameter supplies limits: -100 to 100, with the default and the
// value both at 0.
constexpr QV_View_RangePair::Range k_defaultRange = {-100.0f, 100.0f, 0.0f, 0.0f};
// This is a squared distance, so a handle is grabbed within 10 pixels of its tip.
constexpr float k_grabDistanceSquared = 100.0f;

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Copies the bytes with memcpy, so the pointer need not be aligned for float; a null pointer reads
// as 0.
float readFloat(const void* p)
{
    float v = 0.0f;
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

// Returns null when the control has no view manager.
QV_View_Interface* interfaceOf(const QV_ViewControl* control)
{
    QV_ViewMan* vm = control->getViewManager();
    return vm ? vm->getEditorInterface() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared
// ---------------------------------------------------------------------------

QV_View_RangePair::QV_View_RangePair(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), ranges{k_defaultRange, k_defaultRange}, pressPoint{0.0f, 0.0f}
{}

// Only ports 0 and 1 carry ranges. The current value is left alone here and arrives through the
// next setParameterValue.
void QV_View_RangePair::connectParameterPort(int32_t port, params_Info* parameter)
{
    if (parameter && (port == 0 || port == 1)) {
        ranges[port].minimum = parameter->minValue;
        ranges[port].maximum = parameter->maxValue;
        ranges[port].defaultValue = parameter->defaultValue;
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

void QV_View_RangePair::setParameterValue(int32_t port, const void* value)
{
    // Stores the raw value; QV_View_XY then replaces it with a mapped position.
    if ((port == 0 || port == 1) && value) ranges[port].value = readFloat(value);
    QV_ViewControl::setParameterValue(port, value);
}

// Ignores the caller's flag and always adds children as relative.
void QV_View_RangePair::addChildControl(QV_ViewControl* child, int32_t layerMask, bool /*relative*/)
{
    QV_ViewControl::addChildControl(child, layerMask, true);
}

// For a range of -100 to 100, v = 50 gives 150 / 200 = 0.75. An empty or non-finite span returns 0
// instead of dividing.
float QV_View_RangePair::fraction(int32_t n, float v) const
{
    const float span = ranges[n].maximum - ranges[n].minimum;
    return span != 0.0f && std::isfinite(span) ? (v - ranges[n].minimum) / span : 0.0f;
}

// Skips sending when the value equals the stored one, so repeated drag events at the same position
// send nothing.
void QV_View_RangePair::sendIfChanged(int32_t port, float v)
{
    if (v != ranges[port].value) changeParameterValue(port, &v);
}

// ---------------------------------------------------------------------------
// XY pad
// ---------------------------------------------------------------------------

const ControlTypeInfo QV_View_XY::typeInfo = {"XY", 167, 167, k_labelBelowCentre, &QV_View_XY::create, nullptr, 0};

QV_ViewControl* QV_View_XY::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_XY(viewMan, bounds);
}

QV_View_XY::QV_View_XY(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_View_RangePair(viewMan, rect)
{
    char padName[k_guiNameSize];
    QV_STD::Snprintf(padName, sizeof(padName), "XY %d", instanceNumber);
    setName(padName);
    creator = &QV_View_XY::create;
    // Two ports, three colours and two graphics, matching the colours[0..2] and graphics[0..1]
    // indices that draw reads.
    initControl(0, 2, k_xyPorts, 0, nullptr, 3, k_xyColourNames, 2, k_xyGraphicNames, false);
}

QV_View_XY::~QV_View_XY() = default;

const ControlTypeInfo* QV_View_XY::getControlTypeInfo() const { return &typeInfo; }

void QV_View_XY::setParameterValue(int32_t port, const void* value)
{
    QV_View_RangePair::setParameterValue(port, value);
    // Only a bound parameter on port 0 or 1 is re-mapped; anything else keeps what the base
    // stored.
    if ((port != 0 && port != 1) || !ports[port].parameter) return;
    if (const void* current = getPortData(port)) {
        float raw = 0.0f;
        std::memcpy(&raw, current, sizeof raw);
        // Replaces the raw value with its k_taperToPosition mapping, so ranges[port].value holds a
        // position in the same units mouseDrag sends.
        ranges[port].value = mapValue(port, k_taperToPosition, raw);
    }
}

// With the secondary modifier this opens a popup holding the MIDI-learn entries and returns the
// menu's result; otherwise the press jumps the puck to the pointer.
bool QV_View_XY::mouseDown(const QV_Point& point, int32_t modifiers)
{
    pressPoint = point;
    if (modifiers & k_modSecondary) {
        QV_ViewMan* vm = getViewManager();
        if (!vm) return false;
        vm->beginMenu(this, point, 0);
        addMidiLearnMenu(0);
        return vm->showPopupMenu();
    }
    mouseDrag(point, modifiers);
    return true;
}

void QV_View_XY::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // Maps the pointer inside a 3-pixel inset. With bounds.x = 0 and width 107, w is 100, so
    // point.x = 53 gives u = 0.5 and, over -100 to 100, sends 0. v is flipped so the top edge
    // gives the maximum.
    const float w = bounds.width - 7.0f;
    const float h = bounds.height - 7.0f;
    const float u = w > 0.0f ? clampTo((point.x - (bounds.x + 3.0f)) / w, 0.0f, 1.0f) : 0.0f;
    const float v = h > 0.0f ? 1.0f - clampTo((point.y - (bounds.y + 3.0f)) / h, 0.0f, 1.0f) : 0.0f;
    sendIfChanged(0, ranges[0].minimum + u * (ranges[0].maximum - ranges[0].minimum));
    sendIfChanged(1, ranges[1].minimum + v * (ranges[1].maximum - ranges[1].minimum));
}

// Applies the release point as well, so the last position is sent.
void QV_View_XY::mouseUp(const QV_Point& point, int32_t modifiers) { mouseDrag(point, modifiers); }

// Sends both defaults without the change check, so the host hears them even when the values
// already match.
void QV_View_XY::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    float x = ranges[0].defaultValue;
    float y = ranges[1].defaultValue;
    changeParameterValue(0, &x);
    changeParameterValue(1, &y);
}

void QV_View_XY::draw(QV_Context* context)
{
    if (!context) return;
    // Confines all drawing to the bounds for as long as the scope lives.
    const QV_ClipScope clip(context, bounds);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        // The half-pixel inset keeps the 0.8-wide frame line inside the bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 0.8f);
    }
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // Clamping pins out-of-range values to the edges, and fy is flipped so a larger Y draws
    // higher.
    const float fx = clampTo(fraction(0, ranges[0].value), 0.0f, 1.0f);
    const float fy = 1.0f - clampTo(fraction(1, ranges[1].value), 0.0f, 1.0f);
    if (QV_Graphic* puck = graphics[1]) {
        const float gw = puck->getWidth();
        const float gh = puck->getHeight();
        // The puck's top-left corner moves across the bounds less the puck's own size, so fx = 0
        // aligns its left edge with the pad's and fx = 1 aligns its right edge with the pad's.
        puck->drawFrame(context, {bounds.x + (bounds.width - gw) * fx, bounds.y + (bounds.height - gh) * fy, gw, gh},
                        1.0f, 0.0f, 1.0f, nullptr, nullptr);
    } else if (colours[2]) {
        // A crosshair through the puck, then the puck as a solid disc with a
        // dark rim, so that it reads at every value, corners included.
        const QV_Colour* c = colours[2];
        // The centre moves within a 3.5-pixel margin on each side, so the 3.5-radius disc stays
        // inside the bounds.
        const QV_Point centre{bounds.x + (bounds.width - 7.0f) * fx + 3.5f,
                              bounds.y + (bounds.height - 7.0f) * fy + 3.5f};
        context->setColour(c->red, c->green, c->blue, 0.35f);
        context->fillRect({std::floor(centre.x), bounds.y + 1.0f, 1.0f, bounds.height - 2.0f});
        context->fillRect({bounds.x + 1.0f, std::floor(centre.y), bounds.width - 2.0f, 1.0f});
        context->setColour(0.0f, 0.0f, 0.0f, 0.6f);
        // The dark disc has radius 3.5 and the value disc 2.6, which leaves a 0.9-pixel rim.
        context->drawArc(centre, 0.0f, 3.5f, 0.0f, 360.0f, 0);
        context->setPaintColour(colours[2]);
        context->drawArc(centre, 0.0f, 2.6f, 0.0f, 360.0f, 0);
    }
}

// ---------------------------------------------------------------------------
// Meta range
// ---------------------------------------------------------------------------

int32_t QV_View_MetaRange::doubleClickStep = 0;
// Static, so a text input opened by any meta range writes into this one buffer.
char QV_View_MetaRange::typedSlot[32] = {};

const ControlTypeInfo QV_View_MetaRange::typeInfo = {
    "MetaRange", 167, 167, k_labelBelowCentre, &QV_View_MetaRange::create, nullptr, 0};

QV_ViewControl* QV_View_MetaRange::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_MetaRange(viewMan, bounds);
}

// dragMode -1 means no drag until mouseDown picks a handle or the strip; a null target keeps the
// default ranges.
QV_View_MetaRange::QV_View_MetaRange(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_RangePair(viewMan, rect), dragMode(-1), metaParameter(nullptr), metaValue(0.0f), target(nullptr),
      targetValue(0.0f), dragStartValue(0.0f), bipolar(0)
{
    char rangeName[k_guiNameSize];
    QV_STD::Snprintf(rangeName, sizeof(rangeName), "MetaRange %d", instanceNumber);
    setName(rangeName);
    creator = &QV_View_MetaRange::create;
    // Graphics 3 and 4 are the unipolar and bipolar strips that stripRect and draw choose between.
    initControl(0, 3, k_metaRangePorts, 0, nullptr, 4, k_metaColourNames, 5, k_metaGraphicNames, true);
}

QV_View_MetaRange::~QV_View_MetaRange() = default;

const ControlTypeInfo* QV_View_MetaRange::getControlTypeInfo() const { return &typeInfo; }

// A short name such as "ML23" yields 23 and meta 2, which looks up the axis "Y_1" under "PCore".
void QV_View_MetaRange::connectParameterPort(int32_t port, params_Info* parameter)
{
    if (port == 0 && parameter) {
        int32_t number = 0;
        if (std::sscanf(parameter->shortName, "ML%d", &number) == 1) {
            const int32_t meta = number / 10;
            QV_View_Interface* vi = interfaceOf(this);
            // Only metas 1 to 8 have axis names; any other number leaves metaParameter as it was.
            if (meta >= 1 && meta <= 8 && vi) metaParameter = vi->findParameter("PCore", k_axisNames[meta - 1]);
        }
    }
    QV_View_RangePair::connectParameterPort(port, parameter);
}

void QV_View_MetaRange::setParameterValue(int32_t port, const void* value)
{
    // Invalidates on every port, so any value change triggers a repaint.
    invalidate();
    if (port != 2) {
        QV_View_RangePair::setParameterValue(port, value);
        return;
    }
    const float reference = readFloat(value);
    // A negative reference unbinds the target and restores the default ranges. A null value reads
    // as 0, but the value check makes null skip both branches.
    if (value && reference < 0.0f) {
        ranges[0] = k_defaultRange;
        ranges[1] = k_defaultRange;
        target = nullptr;
    } else if (value) {
        QV_View_Interface* vi = interfaceOf(this);
        params_Info* found = vi ? vi->getParameterInfo(QV_STD::toInt(reference, -1), false) : nullptr;
        if (found) {
            target = found;
            // A range symmetric about zero, such as -1 to 1, counts as bipolar, while 0 to 1
            // counts as unipolar.
            bipolar = found->maxValue == -found->minValue ? 1 : 0;
            const float span = found->maxValue - found->minValue;
            // Both depths become plus or minus the target's full span, so a target of 0 to 1 gives
            // -1 to 1, and the existing depths are clamped into that.
            for (Range& r : ranges) {
                r.minimum = -span;
                r.maximum = span;
                r.defaultValue = 0.0f;
                r.value = clampTo(r.value, -span, span);
            }
            if (const void* current = vi->getParameterValue(found->ParamID)) targetValue = readFloat(current);
        }
    }
    QV_ViewControl::setParameterValue(port, value);
    // Pushes the possibly clamped depths through QV_ViewControl directly, skipping the
    // range-storing override so ranges stays as set here.
    for (int32_t n = 0; n < 2; ++n) QV_ViewControl::setParameterValue(n, &ranges[n].value);
}

void QV_View_MetaRange::timer()
{
    // Polling is skipped while no target is bound or the control is hidden.
    if (!target || !isVisible(false)) return;
    QV_View_Interface* vi = interfaceOf(this);
    if (!vi) return;
    bool changed = false;
    if (const void* v = vi->getParameterValue(target->ParamID)) {
        const float t = readFloat(v);
        changed = t != targetValue;
        targetValue = t;
    }
    if (metaParameter) {
        if (const void* v = vi->getParameterValue(metaParameter->ParamID)) {
            const float m = readFloat(v);
            // The OR keeps a change already found on the target.
            changed = changed || m != metaValue;
            metaValue = m;
        }
    }
    // Repaints only when the target or the axis value has changed.
    if (changed) invalidate();
}

QV_Rect QV_View_MetaRange::stripRect()
{
    QV_Graphic* strip = graphics[bipolar ? 4 : 3];
    if (!strip || !target) return bounds;
    const float gw = strip->getWidth();
    const float gh = strip->getHeight();
    const float span = target->maxValue - target->minValue;
    // l is the target's fraction of its span. The strip is shifted left by gw * l so that point of
    // the strip sits under the centre line: for a 200-wide strip and a target at 0.25 of 0 to 1,
    // the left edge lands 50 pixels left of centre.
    const float l = span != 0.0f ? (targetValue - target->minValue) / span : 0.0f;
    return {bounds.x + bounds.width / 2.0f - gw * l, bounds.y + (bounds.height - gh) / 2.0f, gw, gh};
}

bool QV_View_MetaRange::mouseDown(const QV_Point& point, int32_t /*modifiers*/)
{
    pressPoint = point;
    const float inner = bounds.width - 7.0f;
    const float hu = bounds.x + 3.5f + inner * fraction(0, ranges[0].value);
    const float hl = bounds.x + 3.5f + inner * fraction(1, ranges[1].value);
    // The upper handle's tip lies on the top edge and the lower handle's tip on the bottom edge;
    // distances are measured to those tips.
    const float du = (point.x - hu) * (point.x - hu) + (point.y - bounds.y) * (point.y - bounds.y);
    const float yl = bounds.y + bounds.height;
    const float dl = (point.x - hl) * (point.x - hl) + (point.y - yl) * (point.y - yl);
    if (du < dl && du < k_grabDistanceSquared) {
        dragMode = 0;
        return true;
    }
    // A tie in distance goes to the lower handle.
    if (du >= dl && dl < k_grabDistanceSquared) {
        dragMode = 1;
        return true;
    }
    if (!target) return false;
    const QV_Rect strip = stripRect();
    // A press that misses both handles and the strip returns false and leaves dragMode unchanged.
    if (point.x < strip.x || point.x > strip.x + strip.width || point.y < strip.y || point.y > strip.y + strip.height)
        return false;
    dragMode = 2;
    // The strip drag is measured relative to the press point and this starting value.
    dragStartValue = targetValue;
    return true;
}

void QV_View_MetaRange::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    const float inner = bounds.width - 7.0f;
    // t is the pointer's fraction across the same 3-pixel inset that the pad uses.
    const float t = inner > 0.0f ? clampTo((point.x - (bounds.x + 3.0f)) / inner, 0.0f, 1.0f) : 0.0f;
    if (dragMode == 0 || dragMode == 1) {
        const Range& r = ranges[dragMode];
        sendIfChanged(dragMode, r.minimum + t * (r.maximum - r.minimum));
        return;
    }
    if (dragMode != 2 || !target || point.x == pressPoint.x || inner <= 0.0f) return;
    // Moving right lowers the target, by its full span per inner width of travel, so the strip
    // follows the pointer: a lower value shifts the strip to the right.
    float v = dragStartValue - (target->maxValue - target->minValue) / inner * (point.x - pressPoint.x);
    v = clampTo(v, target->minValue, target->maxValue);
    if (v == targetValue) return;
    targetValue = v;
    if (QV_View_Interface* vi = interfaceOf(this)) {
        // Sends the value through both interface calls, and stores it first so that timer sees no
        // change.
        vi->setParameterFromView(target->ParamID, &v);
        vi->extern_setParameter(target->ParamID, &v, false);
    }
    invalidate();
}

void QV_View_MetaRange::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    if (isInEditMode()) {
        if (!vm) return;
        // Clears the shared buffer; receiveMessage parses it once the text input closes.
        typedSlot[0] = 0;
        vm->startTextInput(this, sizeof typedSlot, typedSlot, nullptr, false);
        return;
    }
    // Without a target only the defaults make sense, so the cycle restarts.
    if (!target) doubleClickStep = 0;
    float upper = ranges[0].defaultValue;
    float lower = ranges[1].defaultValue;
    if (target && doubleClickStep == 1) {
        // Step 1 sets depths that carry the target to its minimum while the axis is positive and
        // to its maximum while it is negative. For a target of 0 to 1 at 0.25 this gives an upper
        // depth of -0.25 and a lower depth of 0.75; step 2 swaps the ends.
        upper = target->minValue - targetValue;
        lower = target->maxValue - targetValue;
    } else if (target && doubleClickStep == 2) {
        upper = target->maxValue - targetValue;
        lower = target->minValue - targetValue;
    }
    changeParameterValue(0, &upper);
    changeParameterValue(1, &lower);
    // The step is static, so the cycle is shared by every meta range and cycles 0, 1, 2, 0.
    doubleClickStep = (doubleClickStep + 1) % 3;
}

void QV_View_MetaRange::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgTextInputClosed && isInEditMode()) {
        int32_t c = -1;
        if (std::sscanf(typedSlot, "%d", &c) != 1) c = -1;
        // Accepts 11 to 88. For example, "23" gives d = 2 and e = 3 and binds "ML23", "MR23" and
        // "MT23" to the Upper, Lower and Param ports.
        if (c > 10 && c <= 88) {
            char parameterName[8];
            const int32_t d = c / 10;
            const int32_t e = c % 10;
            QV_STD::Snprintf(parameterName, sizeof parameterName, "ML%d%d", d, e);
            connectParameter("Upper", "PCore", parameterName, "generic");
            QV_STD::Snprintf(parameterName, sizeof parameterName, "MR%d%d", d, e);
            connectParameter("Lower", "PCore", parameterName, "generic");
            QV_STD::Snprintf(parameterName, sizeof parameterName, "MT%d%d", d, e);
            connectParameter("Param", "PCore", parameterName, "generic");
        }
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

bool QV_View_MetaRange::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Menu value 0 is consumed here without any action.
    if (menuValue == 0) return true;
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_View_MetaRange::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    const float x = bounds.x;
    const float y = bounds.y;
    const float w = bounds.width;
    const float h = bounds.height;
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (target) {
        if (QV_Graphic* strip = graphics[bipolar ? 4 : 3])
            strip->drawFrame(context, stripRect(), 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
    // The line starts at the centre, and its length grows with the axis value times the active
    // depth's fraction of its limit. A positive axis uses the upper depth and a negative one the
    // lower depth.
    if (target && metaParameter && colours[3]) {
        const float upperMax = ranges[0].maximum;
        const float lowerMin = ranges[1].minimum;
        float r = 0.0f;
        if (metaValue >= 0.0f)
            r = upperMax != 0.0f ? ranges[0].value / upperMax : 0.0f;
        else
            r = lowerMin != 0.0f ? ranges[1].value / lowerMin : 0.0f;
        context->setPaintColour(colours[3]);
        context->drawLine({x + w / 2.0f, y + h / 2.0f},
                          {x + w / 2.0f + (w - 7.0f) * metaValue * r * 0.005f, y + h / 2.0f}, 0.8f);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        context->frameRect({x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f}, 0.8f);
        // The vertical centre line marks the target's current value on the strip.
        context->drawLine({x + w / 2.0f, y + 0.5f}, {x + w / 2.0f, y + h - 0.5f}, 0.8f);
    }
    if (colours[2]) {
        const float hu = x + 3.5f + (w - 7.0f) * fraction(0, ranges[0].value);
        const float hl = x + 3.5f + (w - 7.0f) * fraction(1, ranges[1].value);
        // Each handle is a 7-wide triangle whose base sits on the top or bottom edge and whose
        // point reaches the vertical middle.
        const QV_Point upper[3] = {{hu - 3.5f, y}, {hu, y + h / 2.0f}, {hu + 3.5f, y}};
        const QV_Point lower[3] = {{hl + 3.5f, y + h}, {hl, y + h / 2.0f}, {hl - 3.5f, y + h}};
        context->fillPolygonWith(upper, 3, colours[2]);
        context->fillPolygonWith(lower, 3, colours[2]);
    }
}
