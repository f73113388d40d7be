/*
 * Implements a pad that moves up to four X targets (ports 0 to 3) and four Y targets (ports 4 to
 * 7) by dragging. connectParameterPort takes each target's range and picks the axis step from its
 * span. mouseDown records each bound target's live value. Each mouseDrag then sets every target to
 * that start value plus the total travel, scaled by the axis step and sensitivity and held in the
 * target's range, and publishes a hint through the axis's formatter. displayMode chooses the extra
 * drawing: none, a pan and width band, or grab feedback with quadrant indicators and a glow that
 * timer raises. Targets can be taken from the selected controls through a message round trip
 * guarded by the shared pendingAxis.
 */
#include "controls/QV_View_MetaXY.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Each of the eight ports takes a float or float table parameter; the first four form the X axis
// and the rest the Y axis.
constexpr int32_t k_floatKinds[] = {k_float, k_floatTable};
const QV_PortDefinition k_metaXYPorts[8] = {{0, "MetaX Value1", 2, k_floatKinds}, {1, "MetaX Value2", 2, k_floatKinds},
                                            {2, "MetaX Value3", 2, k_floatKinds}, {3, "MetaX Value4", 2, k_floatKinds},
                                            {4, "MetaY Value1", 2, k_floatKinds}, {5, "MetaY Value2", 2, k_floatKinds},
                                            {6, "MetaY Value3", 2, k_floatKinds}, {7, "MetaY Value4", 2, k_floatKinds}};
const char k_metaXYColourNames[1][32] = {"DisplayInfoColour"};
const char k_metaXYGraphicNames[7][32] = {"MetaXYBackground", "MetaXYActiveState", "MetaXYGrabFeedback",
                                          "MetaXYIndicator1", "MetaXYIndicator2",  "MetaXYIndicator3",
                                          "MetaXYIndicator4"};
// Indices into graphics[]. The four indicators follow k_gIndicator1 at 3 to 6, in the order of the
// names above.
enum : int32_t {
    k_gBackground = 0,
    k_gActive = 1,
    k_gGrab = 2,
    k_gIndicator1 = 3,
};

// Menu item ids hold the command in the high 16 bits and the kind in the low 16; itemCode builds
// them and performMenu splits them again.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPayload = 16;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
enum : int32_t {
    k_cmdSelectionX = 1,
    k_cmdSelectionY = 2,
    // Mode commands 3 to 5 stand for display modes 0 to 2; formatter commands 7 and 11 pick the X
    // and Y formatter.
    k_cmdFirstMode = 3,
    k_cmdLastMode = 5,
    k_cmdFormatterX = 7,
    k_cmdFormatterY = 11,
};
// Press radius in grab mode when there is no grab graphic to give a width.
constexpr float k_grabRadiusWithoutGraphic = 30.0f;

int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The value change per unit of drag, by the span of the target's range (the
// vertical axis has thresholds of its own).
float stepForSpan(float span, bool vertical)
{
    // Wider ranges move faster per pixel. A horizontal span of 3000 gives 50 and a vertical one
    // gives 20; a span of 200 gives 4, and spans from 75 to 130 give 1.
    if (span > 10000.0f) return 200.0f;
    if (span > (vertical ? 6400.0f : 5000.0f)) return 100.0f;
    if (span > (vertical ? 1500.0f : 2500.0f)) return vertical ? 20.0f : 50.0f;
    if (span > (vertical ? 640.0f : 500.0f)) return 10.0f;
    if (span > 190.0f) return 4.0f;
    if (span > 130.0f) return 2.0f;
    if (span < 8.0f) return 0.04f;
    if (span < 16.0f) return 0.2f;
    if (span < 75.0f) return 0.4f;
    return 1.0f;
}

} // namespace

// Shared by every pad, and non-zero only while assignFromSelection waits for replies.
int32_t QV_View_MetaXY::pendingAxis = 0;

const ControlTypeInfo QV_View_MetaXY::typeInfo = {"MetaXY", 28, 28, k_labelBelowCentre, &QV_View_MetaXY::create,
                                                  nullptr,  0};

QV_ViewControl* QV_View_MetaXY::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_MetaXY(viewMan, bounds);
}

QV_View_MetaXY::QV_View_MetaXY(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), pressPoint{0.0f, 0.0f}, dragPoint{0.0f, 0.0f}, stepX(1.0f), stepY(1.0f),
      sensitivityX(1.0f), sensitivityY(1.0f), fine(false), invertOdd(false), dragging(false), glow(0.0f),
      displayMode(0), displayLineWidth(1.5f), displayPaddingSides(0.0f), displayPaddingHigh(0.0f)
{
    for (int32_t i = 0; i < k_numTargets; ++i) {
        startValue[i] = 0.0f;
        // Targets default to the range -100 to 100 until they are connected.
        targetMin[i] = -100.0f;
        targetMax[i] = 100.0f;
    }
    char padName[k_guiNameSize];
    QV_STD::Snprintf(padName, sizeof(padName), "MetaXY %d", instanceNumber);
    setName(padName);
    creator = &QV_View_MetaXY::create;
    initControl(0, k_numTargets, k_metaXYPorts, 0, nullptr, 1, k_metaXYColourNames, 7, k_metaXYGraphicNames, true);
}

QV_View_MetaXY::~QV_View_MetaXY() = default;

const ControlTypeInfo* QV_View_MetaXY::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_MetaXY::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only a non-null parameter updates the range and step. The step belongs to the whole axis, so
    // the last target connected on an axis sets it for all four.
    if (parameter && port >= 0 && port < k_numTargets) {
        startValue[port] = 0.0f;
        targetMin[port] = parameter->minValue;
        targetMax[port] = parameter->maxValue;
        const bool vertical = port >= 4;
        (vertical ? stepY : stepX) = stepForSpan(parameter->maxValue - parameter->minValue, vertical);
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

// Only the pan width display shows target values, so the other modes skip the redraw.
void QV_View_MetaXY::setParameterValue(int32_t /*port*/, const void* /*value*/)
{
    // No copy is kept: the values are read when needed.
    if (displayMode == 1) invalidate();
}

float QV_View_MetaXY::currentMapped(int32_t port)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // The value is read live through the editor interface and copied bytewise as a float. Without
    // an interface, a parameter or a value, it counts as 0.
    const void* raw = vi && ports[port].parameter ? vi->getParameterValue(ports[port].parameter->ParamID) : nullptr;
    float v = 0.0f;
    if (raw) std::memcpy(&v, raw, sizeof v);
    return mapValue(port, 1, v);
}

void QV_View_MetaXY::publishTargetHint(int32_t port, int32_t formatterPort, float value)
{
    QV_ViewMan* vm = getViewManager();
    params_Info* p = ports[port].parameter;
    // Hint record 0 is filled and published only when both a view manager and a parameter exist.
    QV_FeedbackRecord* fb = vm ? vm->getHintRecord(0) : nullptr;
    if (!fb || !p) return;
    QV_View_Interface* vi = vm->getEditorInterface();
    fb->source = vi ? vi->getModuleInfo(p->moduleID) : nullptr;
    QV_STD::copyText(fb->tag, sizeof fb->tag, p->name);
    // The axis's formatter sits on its first port (0 for X, 4 for Y). Without one the generic
    // formatter is tried, and getHintFormatter has the last say.
    QV_ValueToStringObject* formatter = ports[formatterPort].formatter;
    if (!formatter) formatter = vm->findValueFormatter("generic");
    formatter = getHintFormatter(p, formatter);
    char text[64] = {};
    if (formatter) formatter->valueToString(vm, p, &value, text, sizeof text);
    QV_STD::copyText(fb->text, sizeof fb->text, text);
    vm->publishHint(0, 1);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_MetaXY::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // In grab mode only a press within half the grab graphic's width of the centre starts a drag,
    // so a 40-pixel graphic gives radius 20. A press outside is still taken, but dragging stays
    // false, so the drag and release that follow do nothing.
    if (displayMode == 2) {
        QV_Graphic* grab = graphics[k_gGrab];
        const float radius = grab ? grab->getWidth() / 2.0f : k_grabRadiusWithoutGraphic;
        const float dx = point.x - (bounds.x + bounds.width / 2.0f);
        const float dy = point.y - (bounds.y + bounds.height / 2.0f);
        if (std::sqrt(dx * dx + dy * dy) > radius) return true;
    }
    dragging = true;
    pressPoint = point;
    dragPoint = point;
    // Start values come from the live parameters, since the pad keeps no copy. Each drag adds to
    // these start values, not to the previous drag.
    for (int32_t i = 0; i < k_numTargets; ++i)
        if (ports[i].parameter) startValue[i] = currentMapped(i);
    // Alt inverts the odd targets only when pressed in mode 0; Shift picks fine steps for this
    // drag.
    if (displayMode == 0) invertOdd = (modifiers & k_modAlt) != 0;
    fine = (modifiers & k_modShift) != 0;
    invalidate();
    return true;
}

void QV_View_MetaXY::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (displayMode == 2 && !dragging) return;
    dragPoint = point;
    // Travel is measured from the press point, with y inverted so that upward drags raise the
    // values.
    const float travelX = point.x - pressPoint.x;
    const float travelY = pressPoint.y - point.y;
    // Coarse moves half a step per pixel; fine moves a hundredth of the step, at least 0.01. With
    // stepX 4, a 10-pixel drag gives 20 coarse or 0.4 fine, then is multiplied by sensitivityX.
    float dX = fine ? travelX * std::fmax(stepX * 0.01f, 0.01f) : travelX * 0.5f * stepX;
    float dY = fine ? travelY * std::fmax(stepY * 0.01f, 0.01f) : travelY * 0.5f * stepY;
    dX *= sensitivityX;
    dY *= sensitivityY;
    for (int32_t i = 0; i < 4; ++i) {
        // With invertOdd, targets 1 and 3 of each axis move the opposite way.
        const float sign = invertOdd && (i & 1) ? -1.0f : 1.0f;
        if (ports[i].parameter) {
            float v = clampTo(startValue[i] + sign * dX, targetMin[i], targetMax[i]);
            changeParameterValue(i, &v);
            // The hint uses the X formatter on port 0; the Y targets below use port 4.
            publishTargetHint(i, 0, v);
        }
        const int32_t y = 4 + i;
        if (ports[y].parameter) {
            float v = clampTo(startValue[y] + sign * dY, targetMin[y], targetMax[y]);
            changeParameterValue(y, &v);
            publishTargetHint(y, 4, v);
        }
    }
    invalidate();
}

void QV_View_MetaXY::mouseUp(const QV_Point& point, int32_t modifiers)
{
    // The release point is applied as one last drag before the drag ends.
    mouseDrag(point, modifiers);
    dragging = false;
    invalidate();
}

void QV_View_MetaXY::mouseWheel(int32_t direction, int32_t modifiers)
{
    // The wheel moves only the Y targets, by one stepY per notch, or with Shift by a hundredth of
    // it with a minimum of 0.01. Alt inverts the odd entries for this notch only.
    const float step = (modifiers & k_modShift) ? std::fmax(stepY * 0.01f, 0.01f) : stepY;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t y = 4 + i;
        if (!ports[y].parameter) continue;
        const float sign = (modifiers & k_modAlt) && (i & 1) ? -1.0f : 1.0f;
        // The live value is read on each notch and stored as the start value, which the pan width
        // double click reads later.
        startValue[y] = currentMapped(y);
        float v = clampTo(startValue[y] + static_cast<float>(direction) * step * sign, targetMin[y], targetMax[y]);
        changeParameterValue(y, &v);
    }
    invalidate();
}

void QV_View_MetaXY::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    // Outside the pan width mode, a double click returns every bound target to its parameter's
    // default.
    if (displayMode != 1) {
        for (int32_t i = 0; i < k_numTargets; ++i) {
            if (!ports[i].parameter) continue;
            float v = mapValue(i, 1, ports[i].parameter->defaultValue);
            changeParameterValue(i, &v);
        }
        invalidate();
        return;
    }
    // In pan width mode the Y targets are first set from their start values, noting whether any
    // start value equals the parameter's raw maximum. Then X returns to its default, and Y goes to
    // its minimum if one did, otherwise to its maximum.
    bool anyAtMaximum = false;
    for (int32_t y = 4; y < k_numTargets; ++y) {
        if (!ports[y].parameter) continue;
        anyAtMaximum = anyAtMaximum || startValue[y] == ports[y].parameter->maxValue;
        float v = mapValue(y, 1, startValue[y]);
        changeParameterValue(y, &v);
    }
    for (int32_t i = 0; i < k_numTargets; ++i) {
        params_Info* p = ports[i].parameter;
        if (!p) continue;
        const float raw = i < 4 ? p->defaultValue : (anyAtMaximum ? p->minValue : p->maxValue);
        float v = mapValue(i, 1, raw);
        changeParameterValue(i, &v);
    }
    invalidate();
}

void QV_View_MetaXY::timer()
{
    // The glow grows only in grab mode while idle: it starts from at least 0.5 and adds 0.08 per
    // tick up to 1. After a drag resets it to 0, it reads 0.58, 0.66 and so on, reaching 1 on the
    // seventh tick.
    if (displayMode != 2 || dragging || glow >= 1.0f) return;
    glow = std::fmin(std::fmax(glow, 0.5f) + 0.08f, 1.0f);
    invalidate();
}

// ---------------------------------------------------------------------------
// Selection assignment and menus
// ---------------------------------------------------------------------------

void QV_View_MetaXY::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // A reply counts only when its data names this pad, an assignment is pending, and it comes
    // from another control. Its port 0 parameter fills the first free slot of the pending axis, so
    // up to four replies are taken and any beyond that are dropped.
    if (message == k_msgMetaAssign && data == static_cast<void*>(this) && pendingAxis != 0 && sender != this) {
        auto* other = dynamic_cast<QV_ViewControl*>(sender);
        QV_PortRecord* port = other ? other->getPort(0) : nullptr;
        if (port && port->parameter) {
            const int32_t first = pendingAxis == 1 ? 0 : 4;
            for (int32_t i = first; i < first + 4; ++i) {
                if (ports[i].parameter) continue;
                connectParameterPort(i, port->parameter);
                break;
            }
        }
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

void QV_View_MetaXY::assignFromSelection(int32_t axis)
{
    QV_STD::debugPrint(axis == 1 ? "assign X from selection\n" : "assign Y from selection\n");
    const int32_t first = axis == 1 ? 0 : 4;
    // The axis's four targets are cleared first, so the selection replaces them rather than adding
    // to them.
    for (int32_t i = first; i < first + 4; ++i) connectParameterPort(i, nullptr);
    // pendingAxis is reset as soon as sendMessage returns, so only replies delivered during that
    // call are taken.
    pendingAxis = axis;
    sendMessage(0, k_msgAskSelected, k_msgMetaAssign, this);
    pendingAxis = 0;
}

bool QV_View_MetaXY::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // With open, the pad starts its own menu with its name as title, tagged so performMenu
    // recognises it; without open, it adds to a menu the caller has begun.
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // The base items are added without opening a second menu.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t modes = vm->addSubMenu(0, "Display Mode", nullptr);
    static const char* const k_modeNames[3] = {"no display", "pan width", "grab feedback"};
    for (int32_t m = 0; m < 3; ++m)
        vm->addMenuItem(modes, itemCode(k_cmdFirstMode + m, k_kindPayload), k_modeNames[m], nullptr,
                        displayMode == m ? k_stateChecked : k_stateChoice, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdSelectionX, k_kindOwn), "Selection 2 X", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdSelectionY, k_kindOwn), "Selection 2 Y", nullptr, 0, nullptr);
    QV_View_ControlsRegistrar* registrar = vm->getRegistrar();
    const struct
    {
        const char* title;
        int32_t command;
        int32_t port;
    } axes[2] = {{"Value To String X", k_cmdFormatterX, 0}, {"Value To String Y", k_cmdFormatterY, 4}};
    for (const auto& axis : axes) {
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        const int32_t sub = vm->addSubMenu(0, axis.title, nullptr);
        QV_ValueToStringObject* current = ports[axis.port].formatter;
        for (QV_ValueToStringObject* f = registrar ? registrar->getFirstValueToStringObject() : nullptr; f;
             f = dynamic_cast<QV_ValueToStringObject*>(f->nextSibling)) {
            // Formatters are matched by name, and each item carries its formatter as data for
            // performMenu.
            const bool chosen = current && std::strcmp(current->getName(), f->getName()) == 0;
            vm->addMenuItem(sub, itemCode(axis.command, k_kindPayload), f->getName(), f,
                            chosen ? k_stateChecked : k_stateChoice, nullptr);
        }
    }
    // Without open, the caller shows the menu.
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_MetaXY::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0, the title, does nothing.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    if (menuValue == k_contextMenuTag) {
        if (kind == k_kindOwn && (command == k_cmdSelectionX || command == k_cmdSelectionY)) {
            assignFromSelection(command);
            return true;
        }
        // A mode choice sets the mode and then still falls through to the base class.
        if (kind == k_kindPayload && command >= k_cmdFirstMode && command <= k_cmdLastMode) {
            displayMode = command - k_cmdFirstMode;
            invalidate();
        } else if (kind == k_kindPayload && command >= 6 && item->data) {
            auto* formatter = dynamic_cast<QV_ValueToStringObject*>(static_cast<QV_Tree*>(item->data));
            if (formatter) {
                ports[command >= 10 ? 4 : 0].formatter = formatter;
                invalidate();
                return true;
            }
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_MetaXY::draw(QV_Context* context)
{
    if (!context) return;
    if (graphics[k_gBackground])
        graphics[k_gBackground]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // The active graphic is drawn over the background only while dragging.
    if (dragging && graphics[k_gActive])
        graphics[k_gActive]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (displayMode == 1) drawPanWidth(context);
    if (displayMode == 2) drawGrabFeedback(context);
}

void QV_View_MetaXY::drawPanWidth(QV_Context* context)
{
    QV_Colour* colour = colours[0];
    if (!colour) return;
    float p = 0.0f;
    float w = 0.0f;
    // Each axis takes the last bound target with a non-zero span: the X targets give the position
    // p and the Y targets the width w.
    for (int32_t i = 0; i < k_numTargets; ++i) {
        params_Info* q = ports[i].parameter;
        if (!q) continue;
        const float span = q->maxValue - q->minValue;
        if (span == 0.0f) continue;
        const float v = currentMapped(i);
        // A range that starts below zero is read as centred: pan -100 to 100 at 50 gives p = 0.5,
        // and width -100 to 100 at 50 gives w = 50 / 200 * 0.5 = 0.125. A range from 0 or above
        // gives the fraction of the span.
        if (i < 4)
            p = q->minValue < 0.0f ? v / (span / 2.0f) : (v - q->minValue) / span;
        else
            w = q->minValue < 0.0f ? (v / span) * 0.5f : (v - q->minValue) / span;
    }
    // The width is limited to what fits beside the position. p 0.5 and w 0.4 keep 0.4, giving left
    // = (0.1 + 1) / 2 = 0.55 and right = (0.9 + 1) / 2 = 0.95 of the inner width.
    w = std::fmin(w, 1.0f - std::fabs(p));
    const float left = (std::fmax(p - w, -1.0f) + 1.0f) * 0.5f;
    const float right = (std::fmin(p + w, 1.0f) + 1.0f) * 0.5f;
    const float x0 = bounds.x + displayPaddingSides;
    const float inner = bounds.width - 2.0f * displayPaddingSides;
    // The lines are kept half a line width inside the padded area, so they are never cut off.
    const float lo = x0 + displayLineWidth / 2.0f;
    const float hi = bounds.x + bounds.width - displayPaddingSides - displayLineWidth / 2.0f;
    const float top = bounds.y + displayPaddingHigh;
    const float bottom = bounds.y + bounds.height - displayPaddingHigh;
    const float xl = clampTo(x0 + inner * left, lo, hi);
    const float xr = clampTo(x0 + inner * right, lo, hi);
    context->setPaintColour(colour);
    context->drawLine({xl, top}, {xl, bottom}, displayLineWidth);
    // When the two lines would touch, only the first is drawn and there is no fill.
    if (xr - xl <= displayLineWidth) return;
    context->drawLine({xr, top}, {xr, bottom}, displayLineWidth);
    QV_Colour fill;
    // A colour with two or more stops is sampled at the band's width fraction; a plain colour is
    // used at 0.4 alpha.
    if (colour->getNumStops() >= 2) {
        fill.evaluateAt(colour, right - left);
    } else {
        fill.copyRgba(colour);
        fill.alpha = 0.4f;
    }
    context->setPaintColour(&fill);
    context->fillRect({xl, top, xr - xl, bounds.height - 2.0f * displayPaddingHigh});
}

void QV_View_MetaXY::drawGrabFeedback(QV_Context* context)
{
    if (QV_Graphic* grab = graphics[k_gGrab]) {
        const float gw = grab->getWidth();
        if (dragging) {
            const float dx = dragPoint.x - pressPoint.x;
            const float dy = dragPoint.y - pressPoint.y;
            // The grab graphic follows the pointer and fades over 50 pixels of travel: 25 pixels
            // gives opacity 0.5, and 50 or more hides it.
            const float opacity = 1.0f - std::fmin(std::sqrt(dx * dx + dy * dy), 50.0f) * 0.02f;
            if (opacity > 0.0f)
                grab->drawFrame(context, {dragPoint.x - gw / 2.0f, dragPoint.y - gw / 2.0f, gw, gw}, 1.0f, 0.0f,
                                opacity, nullptr, nullptr);
            // Resetting the glow lets timer ramp it up again after the release.
            glow = 0.0f;
        } else if (glow > 0.0f) {
            const float cx = bounds.x + bounds.width / 2.0f;
            const float cy = bounds.y + bounds.height / 2.0f;
            grab->drawFrame(context, {cx - gw / 2.0f, cy - gw / 2.0f, gw, gw}, 1.0f, 0.0f, glow, nullptr, nullptr);
        }
    }
    // Each axis shows its bound target that stands farthest from the middle.
    float deviation[2] = {0.0f, 0.0f};
    for (int32_t i = 0; i < k_numTargets; ++i) {
        params_Info* q = ports[i].parameter;
        const float span = q ? q->maxValue - q->minValue : 0.0f;
        if (!q || span == 0.0f) continue;
        // d runs from -1 at the minimum through 0 at the middle to 1 at the maximum.
        const float d = ((currentMapped(i) - q->minValue) / span - 0.5f) * 2.0f;
        float& kept = deviation[i < 4 ? 0 : 1];
        if (std::fabs(d) > std::fabs(kept)) kept = d;
    }
    const float ex = deviation[0];
    const float ey = deviation[1];
    const float halfW = bounds.width / 2.0f;
    const float halfH = bounds.height / 2.0f;
    // Each quarter lights towards the deflection, capped at 1. ex 0.5 and ey 0.5 give 1 for the
    // top right quarter, 0 for the top left and bottom right, and -1 for the bottom left, so only
    // the top right indicator is drawn.
    const struct
    {
        float opacity;
        float x;
        float y;
    } quadrants[4] = {{std::fmin(ey - ex, 1.0f), bounds.x, bounds.y},
                      {std::fmin(ex + ey, 1.0f), bounds.x + halfW, bounds.y},
                      {std::fmin(-ex - ey, 1.0f), bounds.x, bounds.y + halfH},
                      {std::fmin(ex - ey, 1.0f), bounds.x + halfW, bounds.y + halfH}};
    for (int32_t q = 0; q < 4; ++q) {
        QV_Graphic* indicator = graphics[k_gIndicator1 + q];
        // Indicators with zero, negative or NaN opacity are skipped.
        if (!indicator || !(quadrants[q].opacity > 0.0f)) continue;
        indicator->drawFrame(context, {quadrants[q].x, quadrants[q].y, halfW, halfH}, 0.0f, 0.0f, quadrants[q].opacity,
                             nullptr, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_MetaXY::writeSetupText(FILE* file)
{
    QV_ViewControl::writeSetupText(file);
    // In mode 0 nothing beyond the base lines is written, and that includes the float properties.
    if (!file || displayMode == 0) return;
    // Each line is formatted into 200 bytes first, so a longer line is cut.
    char line[200];
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='displayMode' id='0' value='%d'", name,
                     displayMode);
    std::fputs(line, file);
    const struct
    {
        const char* key;
        float value;
    } floats[] = {{"displayLineWidth", displayLineWidth},
                  {"displayPaddingHigh", displayPaddingHigh},
                  {"displayPaddingSides", displayPaddingSides},
                  {"controlSensitivityX", sensitivityX},
                  {"controlSensitivityY", sensitivityY}};
    for (const auto& f : floats) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='%s' id='0' value='%f'", name, f.key,
                         static_cast<double>(f.value));
        std::fputs(line, file);
    }
}

void QV_View_MetaXY::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && valueText) {
        int32_t n = 0;
        float f = 0.0f;
        const struct
        {
            const char* key;
            float* field;
        } floats[] = {{"displayLineWidth", &displayLineWidth},
                      {"displayPaddingSides", &displayPaddingSides},
                      {"displayPaddingHigh", &displayPaddingHigh},
                      {"controlSensitivityX", &sensitivityX},
                      {"controlSensitivityY", &sensitivityY}};
        // Own keys are parsed before the base class sees the property; a value sscanf can't read
        // leaves the field as it was.
        if (std::strcmp(propertyName, "displayMode") == 0 && std::sscanf(valueText, "%d", &n) == 1) displayMode = n;
        for (const auto& entry : floats)
            if (std::strcmp(propertyName, entry.key) == 0 && std::sscanf(valueText, "%f", &f) == 1) *entry.field = f;
    }
    QV_ViewControl::setProperty(propertyName, id, valueText);
    // Any property may change the look, so the pad redraws.
    invalidate();
}

int32_t QV_View_MetaXY::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // With a null list, or without room for all six own entries, only the base count is returned.
    if (!list || count + 6 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "displayMode", &displayMode, 0, 3, 0, 1);
    // The default is the pad's own starting width, so an unchanged pad
    // writes no line and reads back as it was.
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "displayLineWidth", &displayLineWidth, 0.1f, 5, 1.5f, 0.01f);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "displayPaddingSides", &displayPaddingSides, 0, 50, 0, 0.1f);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "displayPaddingHigh", &displayPaddingHigh, 0, 50, 0, 0.1f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "sensitivityX", &sensitivityX, 0.1f, 10, 1, 0.1f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "sensitivityY", &sensitivityY, 0.1f, 10, 1, 0.1f);
    return count;
}
