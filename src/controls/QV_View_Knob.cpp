/*
 * A rotary control for a float parameter on port 0, with an optional integer "menu" parameter on
 * port 1. A press records the press point and value, and each drag turns vertical travel (or, with
 * a radial ring, the pointer angle) into a new value. The new value may be clamped, rounded and
 * snapped to the quantise step before sendValue passes it on. The menu parameter gets a table of
 * names, one per integer step. Its current entry labels the first child, can select a page, and
 * makes the knob inactive when the entry is "none". Drawing uses up to three graphics (background,
 * foreground, pointer) at the position from getDrawPosition, or a vector knob when none is set.
 */
#include "controls/QV_View_Knob.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/QV_LinearParts.h"
#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "render/QV_BlendMode.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ILabel.h"
#include "view/QV_View_Interface.h"

namespace {

// Port 0 takes a float or float-table parameter and port 1 an int one; the graphic names fill
// slots 0 to 2, which draw reads as background, foreground and pointer.
constexpr int32_t k_floatKinds[] = {k_float, k_floatTable};
constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_knobPorts[2] = {{0, "Knob Value", 2, k_floatKinds}, {1, "Menu", 1, k_intKinds}};
const char k_knobGraphicNames[3][32] = {"KnobBackground", "KnobForeGround", "KnobForePointer"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Tag of the context menu opened by createMenu, so that performMenu can tell it from the value
// menu, which mouseDown opens with tag 0.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
// Item kinds kept in the low 16 bits of a menu item id: k_kindOwn marks this knob's own entries,
// and k_kindPayload marks entries whose data holds an object.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPayload = 16;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// The pointer's travel in degrees, which leaves a 60-degree gap at the bottom.
constexpr float k_sweep = 300.0f;
constexpr float k_pi = 3.14159265358979f;

// Packs a command or index into the high 16 bits and the kind into the low ones, which performMenu
// splits again with & 0xffff and >> 16; itemCode(3, 5) is 0x30005.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// How many times "while x >= bound: x -= step" runs, without running it (the
// count of a loop that a huge distance or a tiny step would keep going).
double stepsWhileAtLeast(double x, double bound, double step)
{
    // Example: x 10, bound 3, step 2 runs for 10, 8, 6 and 4, which is 4 times, and floor(7 / 2) +
    // 1 is 4. A step that is zero, negative or NaN gives 0, and so does x below bound.
    if (!(step > 0.0) || !(x >= bound)) return 0.0;
    const double n = std::floor((x - bound) / step) + 1.0;
    return std::isfinite(n) ? n : 0.0;
}

// How many times "while x > bound: x -= step" runs.
double stepsWhileAbove(double x, double bound, double step)
{
    // Example: x 10, bound 4, step 2 runs for 10, 8 and 6, and ceil(6 / 2) is 3; x equal to bound
    // gives 0 because the test is strict.
    if (!(step > 0.0) || !(x > bound)) return 0.0;
    const double n = std::ceil((x - bound) / step);
    return std::isfinite(n) ? n : 0.0;
}

// The integer centre of a rectangle and a point's integer offset from it.
void integerOffset(const QV_Rect& r, const QV_Point& p, int32_t* dx, int32_t* dy)
{
    // The centre is truncated to whole pixels, so the angle and both ring tests measure from the
    // same integer point.
    const int32_t cx = static_cast<int32_t>(r.x + r.width / 2.0f);
    const int32_t cy = static_cast<int32_t>(r.y + r.height / 2.0f);
    *dx = static_cast<int32_t>(p.x) - cx;
    *dy = static_cast<int32_t>(p.y) - cy;
}

} // namespace

// Shared by every knob; each mouseDown clears it and sets it again only for a press on the ring.
bool QV_View_Knob::radialDrag = false;

const ControlTypeInfo QV_View_Knob::typeInfo = {"Knob", 28, 28, k_labelBelowCentre, &QV_View_Knob::create, nullptr, 0};

QV_ViewControl* QV_View_Knob::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Knob(viewMan, bounds);
}

// The defaults give a 0..100 range centred on 50 and a 0..16 menu range until connectParameterPort
// copies a parameter's bounds.
QV_View_Knob::QV_View_Knob(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), minimum(0.0f), maximum(100.0f), defaultValue(50.0f), value(50.0f),
      menuMinimum(0.0f), menuMaximum(16.0f), menuDefault(0.0f), menuValue(0.0f), menuNames(nullptr), numMenuNames(0),
      valueAtPress(0.0f), pressPoint{0.0f, 0.0f}, lastPoint{0.0f, 0.0f}, travelStep(1.0f), customScale(0.0f),
      customSnap(0.0f), radialExtent(0.0f), quantiseStep(0.0f), normedMouseTravel(0), pointerSize(10.0f),
      pointerRadius(50.0f), foreGroundBlend(0), pointerBlend(0), snapHold(0), useModulo(0), fineMode(false),
      active(true), touchSelect(1), pointerNeedsRotation(1), backgroundNeedsValue(0)
{
    char knobName[k_guiNameSize];
    QV_STD::Snprintf(knobName, sizeof(knobName), "Knob %d", instanceNumber);
    setName(knobName);
    creator = &QV_View_Knob::create;
    // Two ports and three graphic slots, matching the tables at the top of the file.
    initControl(0, 2, k_knobPorts, 0, nullptr, 0, nullptr, 3, k_knobGraphicNames, false);
    gestures = true;
}

QV_View_Knob::~QV_View_Knob() { freeMenuNames(); }

const ControlTypeInfo* QV_View_Knob::getControlTypeInfo() const { return &typeInfo; }

void QV_View_Knob::freeMenuNames()
{
    // Clearing the count as well makes getCurrentMenuIndex report -1 until a new table is built.
    delete[] menuNames;
    menuNames = nullptr;
    numMenuNames = 0;
}

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_Knob::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only a non-int parameter on port 0 sets the range. travelStep depends on the span, and a
    // plain drag moves 0.5 * travelStep per pixel. The large thresholds are tested first and then
    // the small ones, so a span from 75 to 130 keeps 1.0. Examples: span 100 gives 1.0, so the
    // whole range takes 200 pixels; span 5 gives 0.04, so it takes 250 pixels.
    if (parameter && port == 0 && paramKind(parameter->type) != k_int) {
        minimum = parameter->minValue;
        maximum = parameter->maxValue;
        defaultValue = parameter->defaultValue;
        const float r = maximum - minimum;
        if (r > 4000.0f)
            travelStep = 40.0f;
        else if (r > 1000.0f)
            travelStep = 10.0f;
        else if (r > 190.0f)
            travelStep = 4.0f;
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
    } else if (parameter && port == 1 && parameter->type == k_int) {
        // The old name table is released before a new one is made for the new range.
        freeMenuNames();
        menuMinimum = parameter->minValue;
        menuMaximum = parameter->maxValue;
        menuDefault = parameter->defaultValue;
        menuNames = makeMenuNames(this, parameter, &numMenuNames);
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

int32_t QV_View_Knob::getCurrentMenuIndex() const
{
    if (!menuNames || numMenuNames <= 0) return -1;
    // A host or preset value outside the parameter's range still names an
    // entry of the table.
    const float offset = menuValue - menuMinimum;
    // A NaN or infinite offset picks the first entry. With menuMinimum 0 and 3 names, menuValue 7
    // gives index 2 and -1 gives index 0.
    if (!std::isfinite(offset)) return 0;
    return static_cast<int32_t>(clampTo(offset, 0.0f, float(numMenuNames - 1)));
}

const char* QV_View_Knob::getCurrentMenuName() const
{
    const int32_t index = getCurrentMenuIndex();
    return index >= 0 ? menuNames[index] : nullptr;
}

void QV_View_Knob::setParameterValue(int32_t port, const void* newValue)
{
    if (port == 0) {
        QV_ViewControl::setParameterValue(port, newValue);
        if (const void* current = getPortData(0)) {
            float raw = 0.0f;
            std::memcpy(&raw, current, sizeof raw);
            // The base stores the value first, and the port data it keeps is read back through
            // mapValue. Only when there is no port data and no bound parameter are the raw bytes
            // of newValue taken as they are.
            value = mapValue(0, 1, raw);
        } else if (newValue && !ports[0].parameter) {
            std::memcpy(&value, newValue, sizeof value);
        }
        return;
    }
    if (port == 1) {
        if (newValue) std::memcpy(&menuValue, newValue, sizeof menuValue);
        QV_ViewControl::setParameterValue(port, newValue);
        const char* entry = getCurrentMenuName();
        // A current entry named exactly "none" makes the knob inactive: it draws at its default,
        // ignores the wheel, refuses key focus, and a press opens the value menu.
        active = !entry || std::strcmp(entry, "none") != 0;
        updateChildLabel();
        return;
    }
    QV_ViewControl::setParameterValue(port, newValue);
}

char (*QV_View_Knob::makeMenuNames(QV_ViewControl* owner, const params_Info* parameter, int32_t* count))[k_menuNameSize]
{
    *count = 0;
    // The count is the whole part of the span plus one, so min 0 and max 3 give four names for 0,
    // 1, 2 and 3.
    const float span = parameter->maxValue - parameter->minValue;
    // A table of one name per integer step; a broken range gets none.
    if (!std::isfinite(span) || span < 0.0f || span >= 65536.0f) return nullptr;
    *count = static_cast<int32_t>(span) + 1;
    // The table is zero-filled, so without an editor interface the loop does not run and every
    // name stays empty.
    auto* names = new char[*count][k_menuNameSize]();
    QV_ViewMan* vm = owner ? owner->getViewManager() : nullptr;
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    for (int32_t i = 0; i < *count && vi; ++i) {
        const float v = parameter->minValue + static_cast<float>(i);
        char text[64] = {};
        vi->getParameterText(parameter->ParamID, &v, text);
        QV_STD::copyText(names[i], k_menuNameSize, text);
    }
    return names;
}

void QV_View_Knob::lockMenuLabel(QV_ViewControl* child, const char* entry, bool active)
{
    // Only a QV_View_ILabel child is locked and given text; it shows "..." while the knob is
    // inactive.
    if (auto* label = dynamic_cast<QV_View_ILabel*>(child)) {
        label->setTextLocked(true);
        label->setText(active ? (entry ? entry : "") : "...");
    }
}

void QV_View_Knob::updateChildLabel()
{
    QV_ViewControl* child = getFirstChildControl();
    if (!child || !menuNames) return;
    const char* entry = getCurrentMenuName();
    // Without a child or a name table there is no label to keep up to date.
    setLabelText(active ? (entry ? entry : "") : "...");
    child->invalidate();
}

void QV_View_Knob::addChildControl(QV_ViewControl* child, int32_t layerMask, bool /*relative*/)
{
    // The relative flag is ignored; the child is always added with true.
    QV_ViewControl::addChildControl(child, layerMask, true);
    if (child && menuNames) lockMenuLabel(child, getCurrentMenuName(), active);
}

void QV_View_Knob::sendValue(float v) { changeParameterValue(0, &v); }

// ---------------------------------------------------------------------------
// Angles
// ---------------------------------------------------------------------------

float QV_View_Knob::getSweepAngle(const QV_Point& point) const
{
    int32_t dx = 0;
    int32_t dy = 0;
    integerOffset(bounds, point, &dx, &dy);
    // atan2(dx, dy) is 0 straight below the centre and grows towards the left, with y growing
    // downward. Shifting by -30 and wrapping puts 0 at the lower left. Left of centre is 60,
    // straight up is 150 (the middle), right is 240, and 300 is the lower right. Straight down is
    // 330, inside the gap.
    const float theta = std::atan2(static_cast<float>(dx), static_cast<float>(dy)) * 180.0f / k_pi;
    float a = -30.0f - theta;
    if (a < 0.0f) a += 360.0f;
    if (a > 360.0f) a -= 360.0f;
    return a;
}

float QV_View_Knob::getValueFromPoint(const QV_Point& point)
{
    float a = getSweepAngle(point);
    // Angles just past the start snap to 0 and those within 10 degrees past the end snap to 300;
    // the gap from 310 to 350 keeps the current value.
    if (a > 350.0f) a = 0.0f;
    if (a > 300.0f && a < 310.0f) a = 300.0f;
    if (a >= 310.0f && a <= 350.0f) return value;
    const float range = maximum - minimum;
    // The result is truncated to whole units for spans of 50 or more, halves from 25, and quarters
    // below. Example: span 100 from 0 at 150 degrees gives 50; span 10 from 0 at 100 degrees gives
    // 3.33, which becomes 3.25.
    const float f = range >= 50.0f ? 1.0f : (range >= 25.0f ? 0.5f : 0.25f);
    return std::trunc((range * a / k_sweep + minimum) / f) * f;
}

QV_ViewControl* QV_View_Knob::getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best)
{
    QV_ViewControl* found = QV_ViewControl::getControlInPoint(point, relative, best);
    // The ring test applies only outside edit mode, with a non-zero radialExtent and a visible
    // knob.
    if (isInEditMode() || radialExtent == 0.0f || !isVisible(true)) return found;
    // The ring counts as the knob, also outside its bounds; with a ring
    // smaller than the knob its corners do not.
    int32_t dx = 0;
    int32_t dy = 0;
    integerOffset(bounds, point, &dx, &dy);
    const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
    // The ring radius is (radialExtent + 1) times half the width. With width 40, radialExtent 0.5
    // gives 30 and -0.5 gives 10. A negative extent drops the knob's own corners, because a miss
    // returns null when the base found this knob.
    const float half = (radialExtent + 1.0f) * bounds.width / 2.0f;
    const int64_t limit = static_cast<int64_t>(half * half);
    QV_STD::debugPrint("dist %d, maxDist %d", static_cast<int32_t>(d2), static_cast<int32_t>(limit));
    if (d2 < limit) return this;
    return found == this ? nullptr : found;
}

QV_ViewControl* QV_View_Knob::getControlInRadius(const QV_Point& point, bool relative)
{
    return getControlInPoint(point, relative, nullptr);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_Knob::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    pressPoint = point;
    lastPoint = point;
    radialDrag = false;
    const bool rightButton = (modifiers & k_modSecondary) != 0;
    const bool hasMenu = menuNames != nullptr && ports[1].parameter != nullptr;

    // Right-clicking a knob without a menu parameter offers only the learn and assign entries; an
    // unbound knob does not take the press.
    if (!hasMenu && rightButton) {
        if (!ports[0].parameter || !vm) return false;
        vm->beginMenu(this, point, 0);
        addMidiLearnMenu(0);
        addAssignMenu(0);
        return vm->showPopupMenu();
    }
    // A right click, or any click on an inactive knob, opens the value menu instead of starting a
    // drag.
    if (!active || rightButton) {
        // Without its menu parameter an inactive knob has no menu to show:
        // the press is not taken.
        if (!hasMenu || !vm) return false;
        vm->beginMenu(this, point, 0);
        // One entry per integer step from the menu minimum (names were made
        // for exactly these).
        for (int32_t n = 0; n < numMenuNames; ++n) {
            // The current entry is checked. Each item carries its index n, and performMenu turns
            // that into menuMinimum + n.
            const int32_t state = getCurrentMenuIndex() == n ? k_stateChecked : k_stateChoice;
            vm->addMenuItem(0, itemCode(n, k_kindOwn), menuNames[n], nullptr, state, nullptr);
        }
        vm->addMenuItem(0, itemCode(0, k_kindOwn), "-", nullptr, k_menuSeparator, nullptr);
        addMidiLearnMenu(0);
        addAssignMenu(0);
        return vm->showPopupMenu();
    }
    // With touchSelect on, a press also selects the page named by the current menu entry.
    if (touchSelect && hasMenu && vm) {
        if (const char* entry = getCurrentMenuName()) vm->selectPage(entry);
    }
    // Control-click returns to the default, and returning false means no drag follows.
    if (modifiers & k_modControl) {
        sendValue(mapValue(0, 1, defaultValue));
        return false;
    }
    bool shiftHeld = (modifiers & k_modShift) != 0;
    // On a knob with a ring, a press outside the circle of half the width acts by angle. In the
    // bottom gap it counts as shift, giving a fine drag; elsewhere the value jumps to the angle
    // and the drag follows the angle.
    if (radialExtent != 0.0f) {
        int32_t dx = 0;
        int32_t dy = 0;
        integerOffset(bounds, point, &dx, &dy);
        const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
        const int64_t inner = static_cast<int64_t>((bounds.width / 2.0f) * (bounds.width / 2.0f));
        if (d2 > inner) {
            const float a = getSweepAngle(point);
            if (a >= 310.0f && a <= 350.0f) {
                shiftHeld = true;
            } else {
                sendValue(getValueFromPoint(point));
                radialDrag = true;
            }
        }
    }
    // A customScale of exactly 0.01 also gives fine mode.
    fineMode = shiftHeld || customScale == 0.01f;
    // valueAtPress is the origin of every drag step, so travel is measured from the press and not
    // added up event by event.
    valueAtPress = value;
    const float hostValue = mapValue(0, 0, value);
    sendParameterValue(0, &hostValue);
    return true;
}

void QV_View_Knob::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // A modulo knob drags without a step; otherwise q is the quantise step, which may be 0.
    const float q = isModulo() ? 0.0f : getStep();
    // Positive dy means the pointer has moved up from the press.
    const float dy = pressPoint.y - point.y;
    lastPoint = point;
    const float range = maximum - minimum;

    if (radialDrag && !fineMode) {
        float v = getValueFromPoint(point);
        // The value moves by whole steps while keeping its offset from the grid. Example: q 5,
        // value 12, angle value 23: floor(4.6) - floor(2.4) is 2, so 22 is sent.
        if (q != 0.0f) v = value + (std::floor(v / q) - std::floor(value / q)) * q;
        if (v != value) sendValue(v);
        return;
    }
    float v = value;
    if (fineMode) {
        // Fine mode moves 0.01 per pixel for small travel steps (9 or less) and 1 per pixel for
        // larger ones.
        v = travelStep <= 9.0f ? valueAtPress + dy * 0.01f : valueAtPress + dy;
    } else {
        if (customScale != 0.0f) {
            // The scaled travel is truncated to a grid that gets finer as the range gets smaller.
            // Example: customScale 2, dy 7, range 20 gives s 0.2, and trunc(14 / 0.2) * 0.2 adds
            // 14.
            float s = 1.0f;
            if (range < 50.0f) s = 0.5f;
            if (range < 25.0f) s = 0.2f;
            if (range < 11.0f) s = 0.1f;
            v = valueAtPress + std::trunc(customScale * dy / s) * s;
        } else if (normedMouseTravel != 0) {
            QV_ViewMan* vm = getViewManager();
            QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
            const float height = rootPane ? rootPane->bounds.height : 0.0f;
            // The drag that covers the whole range is normedMouseTravel percent of the root pane's
            // height. Example: 50% of a 600-pixel pane is 300 pixels, so dy 30 adds a tenth of the
            // range. A height of 0 leaves the value unchanged.
            const float travel = static_cast<float>(normedMouseTravel) * 0.01f * height;
            v = travel != 0.0f ? valueAtPress + dy / travel * range : valueAtPress;
        } else {
            v = valueAtPress + dy * 0.5f * travelStep;
        }
        if (customSnap != 0.0f) {
            const float ratio = value / customSnap;
            // While the value sits on a multiple of customSnap, the next snapHold drag events are
            // dropped; the end of this method sets snapHold to 3 each time a drag lands on a
            // multiple.
            if (ratio == std::floor(ratio) && snapHold != 0) {
                --snapHold;
                return;
            }
        }
    }
    bool clamped = false;
    // Only steps below 6 and fine drags clamp here. Larger steps are kept in range by whole steps
    // further below, so the value stays on the grid.
    if (q < 6.0f || fineMode) {
        const float c = clampTo(v, minimum, maximum);
        // Landing exactly on a bound also counts as clamped, so the bound is sent unrounded.
        clamped = c != v || v == minimum || v == maximum;
        v = c;
    }
    if (v != value) {
        // Rounds the magnitude to two decimals, so -1.235 and 1.235 round the same way.
        const float magnitude = std::floor(std::fabs(v) * 100.0f + 0.5f) / 100.0f;
        v = v < 0.0f ? -magnitude : magnitude;
        float sent = v;
        if (q != 0.0f && !fineMode) {
            if (!clamped) {
                // Walks from the current value to v in whole steps: down while one step lower
                // still reaches v, then up while v reaches one step higher. Example: value 10, q
                // 2: v 15.3 gives 14, and v 5.5 gives 6.
                double stepped = value;
                stepped -= stepsWhileAtLeast(stepped - q, v, q) * q;
                stepped += stepsWhileAtLeast(v, stepped + q, q) * q;
                // Large steps skipped the clamp, so the result is brought back inside
                // minimum..maximum by whole steps.
                if (q >= 6.0f) {
                    stepped += stepsWhileAbove(minimum, stepped, q) * q;
                    stepped -= stepsWhileAbove(stepped, maximum, q) * q;
                }
                sent = static_cast<float>(stepped);
            }
        }
        sendValue(sent);
    }
    if (customSnap != 0.0f) {
        const float ratio = value / customSnap;
        if (ratio == std::floor(ratio)) snapHold = 3;
    }
}

void QV_View_Knob::mouseWheel(int32_t direction, int32_t modifiers)
{
    if (!active) return;
    QV_ViewMan* vm = getViewManager();
    // Only one undo object is added while the view manager's wheelStepOpen flag is set, so a run
    // of wheel steps is undone as one change.
    if (ports[0].parameter && vm && !vm->wheelStepOpen) {
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[0].parameter, this));
        vm->wheelStepOpen = true;
    }
    // During a mouse drag the wheel shifts the press point by 0.2 pixels per step and replays the
    // drag from the last point.
    if (mouseChangeActive) {
        pressPoint.y += static_cast<float>(direction) * 0.2f;
        mouseDrag(lastPoint, 0);
        return;
    }
    if (modifiers & k_modShift) {
        const float v = clampTo(direction > 0 ? value + 0.01f : value - 0.01f, minimum, maximum);
        if (v != value) sendValue(v);
        return;
    }
    // A stepped knob moves one step per notch, and a notch that would leave the range is dropped.
    const float q = getStep();
    if (q != 0.0f && !isModulo()) {
        const float v = direction > 0 ? value + q : value - q;
        if (v >= minimum && v <= maximum) sendValue(v);
        return;
    }
    // Otherwise a press at the centre and a 2-pixel drag per notch are replayed with customScale
    // off. This moves 2 * 0.5 * travelStep, one travelStep per notch, and customScale is restored
    // afterwards.
    const float keptScale = customScale;
    customScale = 0.0f;
    const QV_Point centre{std::trunc(bounds.x + bounds.width / 2.0f), std::trunc(bounds.y + bounds.height / 2.0f)};
    mouseDown(centre, 0);
    mouseDrag({centre.x, centre.y - 2.0f * static_cast<float>(direction)}, 0);
    customScale = keptScale;
}

void QV_View_Knob::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    // An unbound knob has nothing to undo, but goes to its default all the
    // same, as a control-click does.
    QV_ViewMan* vm = getViewManager();
    if (vm && ports[0].parameter)
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[0].parameter, this));
    // For a modulo knob the default is moved by whole steps to the copy within half a step of the
    // current value, and then into range. Example: default 0, value 700, step 360, range 0..1000:
    // value - 180 reaches 0 twice, so 720 is sent.
    double t = defaultValue;
    if (isModulo()) {
        const double m = getStep();
        const double h = m / 2.0;
        t -= stepsWhileAtLeast(t, value + h, m) * m;
        t += stepsWhileAtLeast(value - h, t, m) * m;
        t += stepsWhileAbove(minimum, t, m) * m;
        t -= stepsWhileAbove(t, maximum, m) * m;
    }
    sendValue(mapValue(0, 1, static_cast<float>(t)));
}

bool QV_View_Knob::acceptsKeyFocus() { return active && QV_ViewControl::acceptsKeyFocus(); }

// ---------------------------------------------------------------------------
// Menus and messages
// ---------------------------------------------------------------------------

bool QV_View_Knob::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // When open, a new context menu is started with the knob's name as its heading; otherwise
        // the entries are added to a menu that a caller has already begun.
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(1, k_kindOwn), "touchSelect", nullptr, touchSelect ? k_stateChecked : k_stateChoice,
                    nullptr);
    static const char* const k_valueTo[] = {"Value To CustomScale", "Value To CustomSnap",    "Value To Quantise",
                                            "Value To Modulo",      "Value To PointerRadius", "Value To PointerSize"};
    // Entry i carries command i + 2, so CustomScale through PointerSize map to commands 2 to 7 in
    // performMenu.
    for (int32_t i = 0; i < 6; ++i) vm->addMenuItem(0, itemCode(i + 2, k_kindOwn), k_valueTo[i], nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    QV_Linear::addFormatterMenu(vm, this, 0);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Knob::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0, the heading, does nothing.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    // Tag 0 is the value menu from mouseDown; the item's command is the offset from menuMinimum.
    if (menuValue == 0 && kind == k_kindOwn) {
        const float v = menuMinimum + static_cast<float>(command);
        changeParameterValue(1, &v);
        return true;
    }
    // Only an item whose data is a QV_ValueToStringObject becomes port 0's formatter; other
    // payloads go on to the base.
    if (menuValue == k_contextMenuTag && kind == k_kindPayload && item->data) {
        if (auto* formatter = dynamic_cast<QV_ValueToStringObject*>(static_cast<QV_Tree*>(item->data))) {
            ports[0].formatter = formatter;
            invalidate();
            return true;
        }
    }
    // Commands 2 to 7 copy the knob's current value into a setting, and Quantise and Modulo share
    // quantiseStep and differ only in useModulo.
    if (menuValue == k_contextMenuTag && kind == k_kindOwn && command >= 1 && command <= 7) {
        switch (command) {
        case 1: touchSelect = touchSelect ? 0 : 1; break;
        case 2: customScale = value; break;
        case 3: customSnap = value; break;
        case 4:
            useModulo = 0;
            quantiseStep = value;
            break;
        case 5:
            useModulo = 1;
            quantiseStep = value;
            break;
        case 6: pointerRadius = value; break;
        default: pointerSize = value; break;
        }
        invalidate();
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_View_Knob::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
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

float QV_View_Knob::getDrawPosition() const
{
    const bool modulo = isModulo();
    const float displayStep = modulo ? 0.0f : getStep();
    const float m = modulo ? getStep() : 0.0f;
    float range = maximum - minimum;
    if (range == 0.0f) range = 1.0f;
    // A modulo knob turns once every step. Example: range 0..100, step 25, value 30 gives 120, so
    // p is 1.2, which wraps to 0.2 below.
    const float v = modulo ? value * range / m : value;
    float p = (v - minimum) / range;
    float span = range;
    if (displayStep != 0.0f) {
        const float q = displayStep;
        const float steps = range / q;
        const int32_t n = std::isfinite(steps) && std::fabs(steps) < 1e9f ? static_cast<int32_t>(steps) : 0;
        // The pointer stops on n positions. Example: 0..10 with step 2 gives n 5; value 6 passes 2
        // steps above 2, giving 0.5, and value 3 already shows 0.25.
        if (minimum <= 0.0f && n >= 2) {
            // The pointer stands on n positions: the count of steps above
            // the first one that the value has passed.
            const double passed = stepsWhileAbove(value, minimum + q, q);
            p = static_cast<float>(passed / double(n - 1));
        } else if (minimum > 0.0f) {
            // Top and bottom are the step-aligned ends of the range, and their distance is read
            // only by the inactive position below.
            float top = std::trunc((range + maximum) / q + 0.5f) * q - std::trunc(range);
            if (top > maximum) top -= q;
            float bottom = std::trunc((range + minimum) / q + 0.5f) * q - std::trunc(range);
            if (bottom < minimum) bottom += q;
            span = top - bottom;
        }
        // Fewer than two steps: the position stays linear.
    }
    if (modulo && ports[0].parameter && std::isfinite(p)) {
        // Wraps p into (0, 1]: 1.2 becomes 0.2, -0.3 becomes 0.7, and 0 becomes 1. This happens
        // only when a parameter is bound.
        if (p > 1.0f) p -= std::ceil(p - 1.0f);
        if (p <= 0.0f) p += std::floor(-p) + 1.0f;
    }
    // The exact bounds always draw at the ends, whatever stepping or wrapping gave.
    if (value == maximum) p = 1.0f;
    if (value == minimum) p = 0.0f;
    // An inactive knob draws at its default.
    if (!active) p = span != 0.0f ? (defaultValue - minimum) / span : 0.0f;
    return std::isfinite(p) ? p : 0.0f;
}

float QV_View_Knob::getArcOrigin()
{
    // Only a continuous, non-modulo range that spans zero gets an origin other than the start.
    if (!(minimum < 0.0f && maximum > 0.0f) || isModulo() || getStep() != 0.0f) return 0.0f;
    const float zero = mapValue(0, 1, 0.0f); // parameter value 0 as a knob position
    const float p = (zero - minimum) / (maximum - minimum);
    return std::isfinite(p) ? clampTo(p, 0.0f, 1.0f) : 0.0f;
}

void QV_View_Knob::draw(QV_Context* context)
{
    if (!context) return;
    // Drawing is clipped to the bounds while clip exists.
    const QV_ClipScope clip(context, bounds);
    const float p = getDrawPosition();
    QV_Graphic* background = graphics[0];
    QV_Graphic* foreground = graphics[1];
    QV_Graphic* pointer = graphics[2];
    if (!background && !foreground && !pointer) {
        drawPlain(context, p);
        return;
    }
    if (background)
        background->drawFrame(context, bounds, backgroundNeedsValue ? p : 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (foreground) {
        const int32_t old = context->getBlendMode();
        // A blend mode of 0 keeps the context's mode; any other mode is set only for this graphic
        // and then restored.
        if (foreGroundBlend > 0) context->setBlendMode(foreGroundBlend);
        foreground->drawFrame(context, bounds, p, 0.0f, 1.0f, nullptr, nullptr);
        if (foreGroundBlend > 0) context->setBlendMode(old);
    }
    if (pointer) {
        const int32_t old = context->getBlendMode();
        if (pointerBlend > 0) context->setBlendMode(pointerBlend);
        if (!pointerNeedsRotation) {
            pointer->drawFrame(context, bounds, p, 0.0f, 1.0f, nullptr, nullptr);
        } else {
            // p 0 turns -150 degrees and p 1 turns +150, with 0 pointing up; the y term is
            // subtracted because y grows downward.
            const float a = (p - 0.5f) * k_sweep / 360.0f * 2.0f * k_pi;
            const float cx = bounds.x + bounds.width / 2.0f;
            const float cy = bounds.y + bounds.height / 2.0f;
            // pointerRadius is in percent of half the width, so 50 places the centre a quarter of
            // the width out; pointerSize is in percent of the width.
            const float r = bounds.width * pointerRadius * 0.005f;
            const float s = bounds.width * pointerSize * 0.01f;
            const QV_Rect square{cx + std::sin(a) * r - s / 2.0f, cy - std::cos(a) * r - s / 2.0f, s, s};
            pointer->drawFrame(context, square, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
        }
        if (pointerBlend > 0) context->setBlendMode(old);
    }
}

void QV_View_Knob::drawPlain(QV_Context* context, float position)
{
    const float size = bounds.width < bounds.height ? bounds.width : bounds.height;
    const QV_Point centre{bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
    const float outer = size / 2.0f - 0.5f;
    const float ring = size * 0.12f < 2.0f ? 2.0f : size * 0.12f;
    // A knob too small to hold the ring draws nothing.
    if (outer <= ring) return;
    // Starting at -150 matches the rotated pointer, so both sweep the same 300 degrees.
    const float start = -150.0f;
    const float end = start + k_sweep * clampTo(position, 0.0f, 1.0f);
    // A bipolar parameter's arc grows from its zero, so zero shows no arc.
    const float from = start + k_sweep * getArcOrigin();
    // Track, value arc, cap and pointer.
    context->setColourPacked(0x3a424dffu);
    context->drawArc(centre, outer - ring, outer, start, start + k_sweep, 0);
    if (active && end != from) {
        context->setColourPacked(0xe8c36affu);
        // The arc is drawn between the origin and the value in either order. Example: a bipolar
        // origin of 0.5 gives from 0, and p 0.25 gives an arc from -75 to 0.
        context->drawArc(centre, outer - ring, outer, end < from ? end : from, end < from ? from : end, 0);
    }
    context->setColourPacked(0x5b6675ffu);
    context->drawArc(centre, 0.0f, outer - ring - 1.5f, 0.0f, 360.0f, 0);
    const float a = end * k_pi / 180.0f;
    // The pointer line runs from a fifth of the cap's radius to just inside the ring, and is at
    // least 1.5 wide.
    const float inner = (outer - ring - 1.5f) * 0.2f;
    const float tip = outer - ring - 2.5f;
    context->setColourPacked(active ? 0xf2f4f7ffu : 0x9aa3adffu);
    context->drawLine({centre.x + std::sin(a) * inner, centre.y - std::cos(a) * inner},
                      {centre.x + std::sin(a) * tip, centre.y - std::cos(a) * tip},
                      size * 0.07f < 1.5f ? 1.5f : size * 0.07f);
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

int32_t QV_View_Knob::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // The ten knob entries are added only when all of them fit; otherwise just the base's count is
    // returned.
    if (!list || count + 10 > k_maxPropertyDescriptors) return count;
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_INT, "foreGroundBlend", &foreGroundBlend, 0, 10, 0, 1, g_blendModeNames);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_INT, "pointerBlend", &pointerBlend, 0, 10, 0, 0.01f, g_blendModeNames);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "pointerNeedsRotation", &pointerNeedsRotation, 0, 1, 1, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "backgroundNeedsValue", &backgroundNeedsValue, 0, 1, 1, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "customScale", &customScale, 0, 10, 0, 0.01f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "customSnap", &customSnap, 0, 10, 0, 0.01f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "radialExtent", &radialExtent, -0.5f, 3, 0, 0.01f);
    // These labels differ from the names setProperty reads ("quantize", "modulo").
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "quantize step", &quantiseStep, 0, 20, 0, 0.1f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "use modulo", &useModulo, 0, 1, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "normedMouseTravel", &normedMouseTravel, 0, 100, 0, 1);
    return count;
}

void QV_View_Knob::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    char line[160];
    // Only values that differ from the constructor's defaults are written, and each is read back
    // by setProperty under the same name.
    if (!touchSelect) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='touchSelect' id='0' value='NO'", name);
        std::fputs(line, file);
    }
    if (pointerSize != 10.0f) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='pointerSize' id='0' value='%.2f'", name,
                         static_cast<double>(pointerSize));
        std::fputs(line, file);
    }
    if (pointerRadius != 50.0f) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='pointerRadius' id='0' value='%.2f'", name,
                         static_cast<double>(pointerRadius));
        std::fputs(line, file);
    }
    if (normedMouseTravel != 0) {
        QV_STD::Snprintf(line, sizeof line,
                         "\nPROPERTY control='%s' name='mouseTravelInPercentageOfUISize' id='0' value='%d'", name,
                         normedMouseTravel);
        std::fputs(line, file);
    }
}

void QV_View_Knob::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base handles the property first, and every name is then also checked here.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    float f = 0.0f;
    int32_t n = 0;
    if (std::strcmp(propertyName, "touchSelect") == 0) {
        // Only "NO" changes touchSelect, so the setup text can turn it off but never back on.
        if (std::strcmp(valueText, "NO") == 0) touchSelect = 0;
    } else if (std::strcmp(propertyName, "quantize") == 0) {
        if (std::sscanf(valueText, "%f", &f) == 1) {
            quantiseStep = f;
            useModulo = 0;
            QV_STD::debugPrint("%s quantise->quantise_mod %f", name, static_cast<double>(f));
        }
    } else if (std::strcmp(propertyName, "modulo") == 0) {
        if (std::sscanf(valueText, "%f", &f) == 1) {
            quantiseStep = f;
            useModulo = f != 0.0f ? 1 : 0;
            QV_STD::debugPrint("%s modulo->quantise_mod %f", name, static_cast<double>(f));
        }
    } else if (std::strcmp(propertyName, "pointerSize") == 0) {
        if (std::sscanf(valueText, "%f", &f) == 1) pointerSize = f;
    } else if (std::strcmp(propertyName, "pointerRadius") == 0) {
        if (std::sscanf(valueText, "%f", &f) == 1) pointerRadius = f;
    } else if (std::strcmp(propertyName, "mouseTravelInPercentageOfUISize") == 0) {
        if (std::sscanf(valueText, "%d", &n) == 1) normedMouseTravel = n;
    }
}
