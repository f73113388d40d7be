/*
 * Implements the slider control: mapping between the parameter value and a handle position inside
 * the inset travel area, mouse, wheel and menu editing, drawing, and saving its direction and
 * order. Parameter ranges arrive through connectParameterPort and must be set before the geometry
 * methods give meaningful results. Every edit goes through sendValue and changeParameterValue,
 * which drop NaNs and clamp to the range. The feedback port is polled by the timer and drawn as a
 * bar. updateHandleRect recomputes handleRect and handleLength from the current value, and the hit
 * test, drag scale and drawing call it before reading them.
 */
#include "controls/QV_View_Slider.h"

#include "controls/QV_LinearParts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Port 0 accepts three value kinds; port 1 accepts only meters, matching the counts 3 and 1 in
// k_sliderPorts.
constexpr int32_t k_valueKinds[] = {k_float, k_floatTable, k_int};
constexpr int32_t k_meterKinds[] = {k_meter};
const QV_PortDefinition k_sliderPorts[2] = {{0, "Slider Value", 3, k_valueKinds}, {1, "Feedback", 1, k_meterKinds}};
// Slot order matters: colours[0] fills the background, colours[1] frames the border and colours[2]
// fills the value bar; graphics[0] is the background, graphics[1] the value frames and graphics[2]
// the handle.
const char k_sliderColourNames[3][32] = {"Background", "Border", "Value"};
const char k_sliderGraphicNames[3][32] = {"SliderBackground", "SliderValue", "SliderHandle"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Passed to beginMenu for the slider's own popup; performMenu decodes item ids only when this tag
// comes back.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPayload = 16;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
constexpr uint32_t k_insetFrame = 0xff880044u;

// Packs a command into the high 16 bits and a kind into the low 16; performMenu undoes it with >>
// 16 and & 0xffff. For example, itemCode(2, k_kindOwn) is 0x20005.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// A NaN input fails both comparisons and comes back unchanged, which is why changeParameterValue
// rejects NaN before clamping.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A normalised position that is a number: anything else is the minimum.
float finiteOrZero(float t) { return std::isfinite(t) ? t : 0.0f; }

} // namespace

const ControlTypeInfo QV_View_Slider::typeInfo = {"Slider", 24, 103, k_labelBelowCentre, &QV_View_Slider::create,
                                                  nullptr,  0};

QV_ViewControl* QV_View_Slider::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Slider(viewMan, bounds);
}

QV_View_Slider::QV_View_Slider(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), minimum(0.0f), maximum(1.0f), defaultValue(0.0f), value(0.0f), feedbackValue(0.0f),
      startValue(0.0f), pressPoint{0.0f, 0.0f}, feedbackIsValue(0), wantRTZ(0), vertical(true), upsideDown(false),
      fineMode(false), handleGrabbed(false), stepped(false), straightValue(false),
      handleLength(0.0f), handleRect{0.0f, 0.0f, 0.0f, 0.0f}, leftInset(0.0f), topInset(0.0f), rightInset(0.0f),
      bottomInset(0.0f)
{
    // The default name numbers the instance, e.g. "Slider 3".
    char sliderName[k_guiNameSize];
    QV_STD::Snprintf(sliderName, sizeof(sliderName), "Slider %d", instanceNumber);
    setName(sliderName);
    creator = &QV_View_Slider::create;
    // Registers the two ports, three colour slots and three graphic slots named above.
    initControl(0, 2, k_sliderPorts, 0, nullptr, 3, k_sliderColourNames, 3, k_sliderGraphicNames, false);
    gestures = true;
}

QV_View_Slider::~QV_View_Slider() = default;

const ControlTypeInfo* QV_View_Slider::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_Slider::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only the value port takes the range, the default and the stepping from the parameter; an
    // integer parameter makes the slider stepped and gets one name per step.
    if (port == 0 && parameter) {
        minimum = parameter->minValue;
        maximum = parameter->maxValue;
        defaultValue = parameter->defaultValue;
        stepped = paramKind(parameter->type) == k_int;
        valueNames.clear();
        if (stepped) {
            QV_ViewMan* vm = getViewManager();
            valueNames.build(vm ? vm->getEditorInterface() : nullptr, parameter, minimum, maximum);
        }
    } else if (port == 1 && parameter) {
        // A connected feedback parameter has no push path here: the timer polls it.
        setTimerActive(true);
    }
    // The base class is told of every connection, including a null parameter.
    QV_ViewControl::connectParameterPort(port, parameter);
}

// Every port reports the slider's own value.
void* QV_View_Slider::getPortData(int32_t /*port*/) { return &value; }

void QV_View_Slider::setParameterValue(int32_t port, const void* newValue)
{
    // The feedback port shows another parameter: its value must not become
    // the slider's own, which the wheel and drags start from.
    if (newValue) std::memcpy(port == 1 ? &feedbackValue : &value, newValue, sizeof value);
    QV_ViewControl::setParameterValue(port, newValue);
}

void QV_View_Slider::changeParameterValue(int32_t port, const void* newValue)
{
    // A null or NaN value is dropped; anything else is clamped to minimum..maximum before it
    // reaches the base class.
    if (!newValue) return;
    float v = 0.0f;
    std::memcpy(&v, newValue, sizeof v);
    if (std::isnan(v)) return;
    v = clampTo(v, minimum, maximum);
    QV_ViewControl::changeParameterValue(port, &v);
    // Stepped sliders also publish the step's text as a hint.
    if (port == 0 && stepped && ports[0].parameter) publishStepHint();
}

void QV_View_Slider::publishStepHint()
{
    params_Info* p = ports[0].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_FeedbackRecord* hint = vm ? vm->getHintRecord(0) : nullptr;
    if (!hint) return;
    QV_View_Interface* vi = vm->getEditorInterface();
    hint->source = vi ? vi->getModuleInfo(p->moduleID) : nullptr;
    QV_STD::copyText(hint->tag, sizeof hint->tag, p->name);
    char text[64] = {};
    // Text comes from the port's formatter first, then from the step names, and otherwise from the
    // value printed as an integer.
    if (QV_ValueToStringObject* formatter = getHintFormatter(p, ports[0].formatter)) {
        formatter->valueToString(vm, p, &value, text, sizeof text);
    } else if (!valueNames.empty()) {
        // A value outside the table names no step.
        if (const char* name = valueNames.textFor(value, minimum)) QV_STD::copyText(text, sizeof text, name);
    } else if (std::isfinite(value) && std::fabs(value) < 2147483520.0f) {
        // 2147483520 is the largest float below 2^31, so the cast to int32_t stays in range.
        QV_STD::Snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
    }
    QV_STD::copyText(hint->text, sizeof hint->text, text);
    vm->publishHint(0, 1);
}

void QV_View_Slider::sendValue(float v) { changeParameterValue(0, &v); }

void QV_View_Slider::timer()
{
    QV_ViewControl::timer();
    params_Info* feedback = ports[1].parameter;
    // Polling stops while the slider is hidden or the feedback port is unconnected.
    if (!feedback || !isVisible(false)) return;
    float v = 0.0f;
    if (!QV_Linear::currentValue(this, feedback, &v)) return;
    // Redraws only on a change, not on every tick.
    if (v != feedbackValue) {
        feedbackValue = v;
        invalidate();
    }
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

QV_Rect QV_View_Slider::getTravelArea() const
{
    // For example, a height of 100 with insets of 4 at the top and 6 at the bottom leaves 90.
    return {bounds.x + leftInset, bounds.y + topInset, bounds.width - leftInset - rightInset,
            bounds.height - topInset - bottomInset};
}

float QV_View_Slider::getNormalisedValue()
{
    // An empty range gives 0/0 or x/0, and both become 0. With a range of 0..10 and a value of 2.5
    // this is 0.25, or 0.75 when upside down. The result is not clamped here.
    const float u = finiteOrZero((value - minimum) / (maximum - minimum));
    return upsideDown ? 1.0f - u : u;
}

void QV_View_Slider::updateHandleRect()
{
    const QV_Rect area = getTravelArea();
    handleRect = area;
    // Without a handle graphic the handle rect is the whole travel area and handleLength keeps its
    // previous value.
    QV_Graphic* handle = graphics[2];
    if (!handle) return;
    const float gw = handle->getWidth();
    const float gh = handle->getHeight();
    const float u = clampTo(getNormalisedValue(), 0.0f, 1.0f);
    if (vertical) {
        // The handle keeps the graphic's aspect ratio: a 20 by 10 graphic in an area 40 wide gives
        // a handle 20 long. A graphic of zero width gives length 0.
        const float l = gw > 0.0f ? gh * area.width / gw : 0.0f;
        handleRect.height = l;
        // A vertical slider puts the maximum at the top (u = 1) and the minimum at the bottom.
        handleRect.y = area.y + (1.0f - u) * (area.height - l);
        handleLength = l;
    } else {
        const float l = gh > 0.0f ? gw * area.height / gh : 0.0f;
        handleRect.width = l;
        handleRect.x = area.x + u * (area.width - l);
        handleLength = l;
    }
}

bool QV_View_Slider::isInHandle(const QV_Point& point)
{
    if (!graphics[2]) return false;
    updateHandleRect();
    // Edges count as inside.
    return point.x >= handleRect.x && point.x <= handleRect.x + handleRect.width && point.y >= handleRect.y &&
           point.y <= handleRect.y + handleRect.height;
}

float QV_View_Slider::getValueFromPoint(const QV_Point& point)
{
    const QV_Rect area = getTravelArea();
    const float c = vertical ? point.y : point.x;
    const float s = vertical ? area.y : area.x;
    const float length = vertical ? area.height : area.width;
    // Stepped values split the full travel length into range + 1 equal parts, ignoring the handle.
    // For 0..4 at t = 0.5 the result is trunc(5 × 0.5) = 2; t = 1 gives 5, which is clamped to 4.
    if (stepped) {
        float t = clampTo(finiteOrZero((c - s) / length), 0.0f, 1.0f);
        QV_STD::debugPrint("normValue %f", static_cast<double>(t));
        if (vertical) {
            bounds.print("Control");
            area.print("Inset");
        }
        // The first flip puts the top of a vertical slider at the maximum; upside down flips it
        // back.
        if (vertical) t = 1.0f - t;
        if (upsideDown) t = 1.0f - t;
        const float v = std::trunc((maximum - minimum + 1.0f) * t + minimum);
        if (vertical) QV_Rect{v, t, 0.0f, 0.0f}.print("result");
        return clampTo(v, minimum, maximum);
    }
    float k = 0.0f;
    if (graphics[2]) {
        updateHandleRect();
        k = vertical ? handleRect.height : handleRect.width;
        // A handle that fills the length keeps one pixel of travel, so the division below stays
        // defined.
        if (k == length) k = length - 1.0f;
    }
    // The handle centre is mapped: with the area starting at 0, a width of 100 and a handle of 20,
    // x = 10 gives 0, x = 50 gives 0.5 and x = 90 gives 1.
    float t = length - k > 0.0f ? clampTo(finiteOrZero((c - s - k / 2.0f) / (length - k)), 0.0f, 1.0f) : 0.0f;
    if (vertical) t = 1.0f - t;
    if (upsideDown) t = 1.0f - t;
    return minimum + t * (maximum - minimum);
}

float QV_View_Slider::getDragScale()
{
    const QV_Rect area = getTravelArea();
    float extent = 0.0f;
    if (graphics[2]) {
        updateHandleRect();
        extent = vertical ? handleRect.height : handleRect.width;
    }
    const float length = vertical ? area.height : area.width;
    if (!(length > 0.0f)) return 1.0f;
    float travel = length - extent;
    if (extent == length) travel = 1.0f;
    const float a = maximum - minimum;
    // Without a positive travel or range there is no figure to search for.
    if (!(travel > 0.0f) || !(a > 0.0f) || !std::isfinite(travel) || !std::isfinite(a)) return 1.0f;
    // A range above 1.5 × travel rounds the scale up to the next 2, 2.5, 5 or 10 figure. A travel
    // of 100 gives e = 150, and a range of 1000 needs 6.67, so the scale is 10.
    const float e = 1.5f * travel;
    static const float k_mantissas[] = {2.0f, 2.5f, 5.0f, 10.0f};
    if (a > e) {
        // Candidates 2, 2.5, 5, 10, 20, 25, 50, ...; a finite range meets one
        // before the decade overflows.
        for (float decade = 1.0f; std::isfinite(decade); decade *= 10.0f)
            for (float m : k_mantissas)
                if (a <= e * m * decade) return m * decade;
        return 1.0f;
    }
    // A range below the travel picks the largest 1/(m·decade) that still reaches e. For a range of
    // 1 over a travel of 100, the fractions run down to 1/200 = 0.005. Ranges between travel and
    // 1.5 × travel get 1.
    if (a < travel) {
        for (float decade = 1.0f; std::isfinite(decade); decade *= 10.0f)
            for (float m : k_mantissas)
                if (a >= e / (m * decade)) return 1.0f / (m * decade);
        return 1.0f;
    }
    return 1.0f;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_Slider::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // The secondary button opens the MIDI learn and assign menu, and only when a parameter is
    // connected.
    if (modifiers & k_modSecondary) {
        if (!ports[0].parameter || !vm) return false;
        vm->beginMenu(this, point, 0);
        addMidiLearnMenu(0);
        addAssignMenu(0);
        return vm->showPopupMenu();
    }
    // Control-click resets to the default and returns false, so no drag follows.
    if (modifiers & k_modControl) {
        sendValue(mapValue(0, 1, defaultValue));
        return false;
    }
    // With feedbackIsValue, the press first adopts the feedback as the value.
    if (feedbackIsValue && ports[1].parameter) sendValue(feedbackValue);
    if (stepped) {
        straightValue = true;
    } else {
        straightValue = false;
        fineMode = (modifiers & k_modShift) != 0;
        // Vertical presses always count as grabbing the handle. A horizontal press off the handle
        // jumps the value to the pointer when the range exceeds 3.
        handleGrabbed = vertical || isInHandle(point);
        if (!vertical && !handleGrabbed && maximum - minimum > 3.0f) {
            QV_STD::debugPrint("click ain't in handle, we set a straight value");
            straightValue = true;
        }
    }
    // A relative drag only records its start. Every other mode applies the press position at once
    // through mouseDrag.
    if (handleGrabbed && !stepped && !straightValue) {
        startValue = value;
        pressPoint = point;
    } else {
        startValue = value;
        pressPoint = point;
        mouseDrag(point, modifiers);
    }
    sendParameterValue(0, &value);
    return true;
}

void QV_View_Slider::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // Uses the full bounds, not the inset travel area.
    const float length = vertical ? bounds.height : bounds.width;
    const float range = maximum - minimum;
    // d is positive for upward motion on a vertical slider and rightward motion on a horizontal
    // one.
    const float d = vertical ? pressPoint.y - point.y : point.x - pressPoint.x;
    if (straightValue) {
        // Straight mode rounds to the nearest whole value, e.g. 2.6 becomes 3.
        sendValue(std::floor(getValueFromPoint(point) + 0.5f));
        return;
    }
    if (fineMode) {
        // Fine mode moves 0.01 per pixel from the value at the press.
        sendValue(clampTo(startValue + d * 0.01f, minimum, maximum));
        return;
    }
    // A range under 1/100 of a pixel per step uses the absolute position rounded to 0.01. For
    // example, a range of 1 on a slider 200 long does.
    if (range * 100.0f < length) {
        sendValue(std::floor(getValueFromPoint(point) * 100.0f + 0.5f) * 0.01f);
        return;
    }
    if (handleGrabbed) {
        sendValue(startValue + d * getDragScale());
        return;
    }
    // After mouseDown, this is reached only for a horizontal slider pressed off its handle with a
    // range of 3 or less. The position is measured inside a 1-pixel border, offset by half the
    // handle. t is not clamped; changeParameterValue clamps the result.
    const float l = handleLength;
    const float o = std::floor(l / 2.0f);
    const float travel = vertical ? bounds.height - 2.0f - l : bounds.width - 2.0f - l;
    // A handle that fills the slider leaves no travel to measure against.
    if (!(travel > 0.0f)) return;
    float t = vertical ? 1.0f - (point.y - (bounds.y + 1.0f + o)) / travel : (point.x - (bounds.x + 1.0f + o)) / travel;
    t = finiteOrZero(t);
    const float v = upsideDown ? maximum - t * range : minimum + t * range;
    if (v != value) sendValue(v);
}

void QV_View_Slider::mouseUp(const QV_Point& point, int32_t modifiers)
{
    QV_ViewControl::mouseUp(point, modifiers);
    // wantRTZ springs the value back to the default on release.
    if (wantRTZ) sendValue(defaultValue);
}

void QV_View_Slider::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    // Records an undo step before the reset.
    if (ports[0].parameter && vm)
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[0].parameter, this));
    sendValue(defaultValue);
}

void QV_View_Slider::mouseWheel(int32_t direction, int32_t modifiers)
{
    // The wheel is ignored for spring-back sliders and while a mouse change is active.
    if (wantRTZ || mouseChangeActive) return;
    QV_ViewMan* vm = getViewManager();
    // The view manager's wheelStepOpen flag lets a run of wheel steps add one undo record.
    if (ports[0].parameter && vm && !vm->wheelStepOpen) {
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[0].parameter, this));
        vm->wheelStepOpen = true;
    }
    const float range = maximum - minimum;
    // Ranges of 1 or less without step names, or Shift, step 0.01. For example, 0.995 plus 0.01 on
    // 0..1 clamps to 1 and is sent.
    const bool fine = (range <= 1.0f && valueNames.empty()) || (modifiers & k_modShift) != 0;
    const float step = fine ? 0.01f : 1.0f;
    const bool up = (direction >= 0) != upsideDown;
    const float target = clampTo(up ? value + step : value - step, minimum, maximum);
    if (target != value) sendValue(target);
}

// ---------------------------------------------------------------------------
// Menus and messages
// ---------------------------------------------------------------------------

bool QV_View_Slider::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // Opened on its own, the menu starts with the context tag and a title item. Otherwise the
    // items are appended to a menu already begun, and true is returned without showing it.
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(1, k_kindOwn), "vertical", nullptr, vertical ? k_stateChecked : k_stateChoice, nullptr);
    vm->addMenuItem(0, itemCode(2, k_kindOwn), "upsideDown", nullptr, upsideDown ? k_stateChecked : k_stateChoice,
                    nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    QV_Linear::addFormatterMenu(vm, this, 0);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Slider::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (menuValue == k_contextMenuTag && item) {
        const int32_t kind = item->id & 0xffff;
        const int32_t command = item->id >> 16;
        // Commands 1 and 2 toggle the direction and order items added in createMenu.
        if (kind == k_kindOwn && (command == 1 || command == 2)) {
            if (command == 1)
                vertical = !vertical;
            else
                upsideDown = !upsideDown;
            invalidate();
            return true;
        }
        // Payload items carry a tree object; it is used as the port's formatter only if it is a
        // QV_ValueToStringObject.
        if (kind == k_kindPayload && item->data) {
            if (auto* formatter = dynamic_cast<QV_ValueToStringObject*>(static_cast<QV_Tree*>(item->data))) {
                ports[0].formatter = formatter;
                invalidate();
                return true;
            }
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_View_Slider::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
{
    if (message == k_msgControlChoice) {
        QV_Linear::listAsChoice(this, messageValue, data);
        return;
    }
    QV_ViewControl::receiveMessage(sender, message, messageValue, data);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Slider::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    // With feedbackIsValue the drawn handle, bar and later edits all start from the feedback.
    if (feedbackIsValue) value = feedbackValue;
    // Layers paint in this order, each covering the one before: background graphic, handle,
    // background colour, border, value graphic, value bar.
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (graphics[2]) {
        updateHandleRect();
        graphics[2]->drawFrame(context, handleRect, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        // Offsetting by half a pixel puts the one-pixel line on whole pixels inside the bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    const float range = maximum - minimum;
    if (graphics[1])
        graphics[1]->drawFrame(context, bounds, finiteOrZero((value - minimum) / range), 0.0f, 1.0f, nullptr, nullptr);
    if (colours[2]) {
        float r = range;
        float g = minimum;
        float v = value;
        // A connected feedback port replaces the bar's range and value with the feedback
        // parameter's.
        if (params_Info* feedback = ports[1].parameter) {
            r = feedback->maxValue - feedback->minValue;
            g = feedback->minValue;
            v = feedbackValue;
        }
        context->setPaintColour(colours[2]);
        context->fillRect(QV_Linear::valueBar(
            {bounds.x + 1.0f, bounds.y + 1.0f, bounds.width - 2.0f, bounds.height - 2.0f}, vertical, r, g, v));
    }
    // The travel area is outlined only in edit mode and only when some inset is nonzero.
    if (isInEditMode() && (leftInset != 0.0f || topInset != 0.0f || rightInset != 0.0f || bottomInset != 0.0f)) {
        const QV_Rect area = getTravelArea();
        context->setColourPacked(k_insetFrame);
        context->frameRect({area.x + 0.5f, area.y + 0.5f, area.width - 1.0f, area.height - 1.0f}, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_Slider::copyPropertiesTo(QV_ViewControl* target)
{
    QV_ViewControl::copyPropertiesTo(target);
    // Direction and order are copied only to another slider.
    if (auto* other = dynamic_cast<QV_View_Slider*>(target)) {
        other->vertical = vertical;
        other->upsideDown = upsideDown;
    }
}

int32_t QV_View_Slider::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // The six entries are added together or not at all, so the list never passes
    // k_maxPropertyDescriptors.
    if (!list || count + 6 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "leftInset", &leftInset, 0, 16, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "rightInset", &rightInset, 0, 16, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "topInset", &topInset, 0, 16, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "bottomInset", &bottomInset, 0, 16, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "feedbackIsValue", &feedbackIsValue, 0, 1, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "wantRTZ", &wantRTZ, 0, 1, 0, 1);
    return count;
}

void QV_View_Slider::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    // Direction is always written; order only when upside down, since setProperty's default is the
    // normal order.
    QV_Linear::writeDirectionLine(file, name, vertical);
    if (upsideDown) {
        char line[160];
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='order' id='0' value='upsideDown'", name);
        std::fputs(line, file);
    }
}

void QV_View_Slider::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && valueText) {
        // Any direction text but "vertical" makes the slider horizontal, and any order text but
        // "upsideDown" makes it the normal order.
        if (std::strcmp(propertyName, "direction") == 0) vertical = std::strcmp(valueText, "vertical") == 0;
        if (std::strcmp(propertyName, "order") == 0) upsideDown = std::strcmp(valueText, "upsideDown") == 0;
    }
    QV_ViewControl::setProperty(propertyName, id, valueText);
}
