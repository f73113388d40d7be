/*
 * A control that shows an integer or parameter-reference value as text, a meter or a float target
 * through a value graphic, and lets the user edit that value. Port 0 carries the edited value,
 * port 1 a meter polled by timer(), and port 2 a float target whose formatter supplies the text
 * when port 0 is unbound. User edits all go through setValueAsUser, which publishes a hint, while
 * host updates arrive through setParameterValue and move an attached pane to the matching layer.
 * References are picked from a popup of assignable float parameters or by dragging a beam onto a
 * control; the static beamTarget and beamArea are shared by every Display during that drag. Setup
 * properties are written as PROPERTY lines and read back by setProperty.
 */
#include "controls/QV_View_Display.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ValueMenu.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_integerKinds[] = {k_int, k_paramRef};
constexpr int32_t k_meterKinds[] = {k_meter};
constexpr int32_t k_targetKinds[] = {k_float};
// Port 0 takes an integer or a parameter reference, port 1 a meter and port 2 a float target; the
// third field counts the kinds in each list.
const QV_PortDefinition k_displayPorts[3] = {
    {0, "integer", 2, k_integerKinds}, {1, "meter", 1, k_meterKinds}, {2, "target", 1, k_targetKinds}};
// Colour slots are used by draw as background fill, border and text; graphic slot 0 is a
// background frame and slot 1 a value frame that replaces the text.
const char k_displayColourNames[3][32] = {"Background", "Border", "Text"};
const char k_displayGraphicNames[2][32] = {"DisplayBackground", "DisplayValue"};

constexpr int32_t k_labelBelowLeft = 17 << 8;
// createMenu opens the context menu with this tag, and performMenu only handles the iterate,
// invisible Default and pane items when the menu carries it; value and target popups use tag 0.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
// Item kinds sit in the low 16 bits of an item id: kind 5 marks this control's toggles, kind 16
// pane items carrying a target, kind 23 a value to set.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPayload = 16;
constexpr int32_t k_kindSetValue = 23;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// A command parameter is set again even when its value stays.
constexpr uint32_t k_commandParameter = 0x80000000u;
// Ranges above this are dragged, not picked from a popup.
constexpr float k_dragRange = 49.0f;
// Right presses offer the value items below this range.
constexpr float k_rightMenuRange = 40.0f;
// The reference "none" in a menu item's argument.
constexpr uint32_t k_noReference = 0xffff;

constexpr uint32_t k_beamFallback = 0x00ccffddu;
constexpr uint32_t k_beamCore = 0xffffffbbu;
constexpr float k_pi = 3.14159265358979f;

// Packs an argument into the high 16 bits and a kind into the low 16; performMenu splits them
// again. Example: itemCode(3, 23) is 3 << 16 | 23 = 196631, giving back kind 23 and argument 3.
int32_t itemCode(int32_t argument, int32_t kind)
{
    return static_cast<int32_t>((static_cast<uint32_t>(argument) << 16) | static_cast<uint32_t>(kind));
}

// A NaN input fails both comparisons and comes back unchanged.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
float roundValue(float v) { return std::floor(v + 0.5f); }

// "module: name" of a module record's short name (not terminated when 8 long).
std::string shortNameOf(const QV_ModuleEntry* module)
{
    return module ? std::string(module->shortName, strnlen(module->shortName, sizeof module->shortName))
                  : std::string();
}

// Bounded by the array size like shortNameOf, so a full-length name without terminator is still
// read safely within the record.
std::string longNameOf(const QV_ModuleEntry* module)
{
    return module ? std::string(module->longName, strnlen(module->longName, sizeof module->longName)) : std::string();
}

// Grows a rectangle on every side; {10, 10, 20, 20} grown by 3 gives {7, 7, 26, 26}.
QV_Rect grown(const QV_Rect& r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

} // namespace

// Shared by all Displays: the control the current beam hovers over, and the area repainted for the
// beam; only one beam drag runs at a time.
QV_ViewControl* QV_View_Display::beamTarget = nullptr;
QV_Rect QV_View_Display::beamArea = {0, 0, 0, 0};

// The record answered by getControlTypeInfo; beamParameterOf compares a control's record with this
// address to tell another Display.
const ControlTypeInfo QV_View_Display::typeInfo = {"Display", 64, 12, k_labelBelowLeft, &QV_View_Display::create,
                                                   nullptr,   0};

QV_ViewControl* QV_View_Display::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Display(viewMan, bounds);
}

// A fresh Display has the range 0..16 and the meter range 0..1 until parameters are bound.
QV_View_Display::QV_View_Display(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_FontControl(viewMan, rect), minimum(0.0f), maximum(16.0f), defaultValue(0.0f), value(0.0f), valueMenu(nullptr),
      meterValue(0.0f), targetValue(0.0f), meterMinimum(0.0f), meterMaximum(1.0f), clientPane(nullptr), iterate(0),
      invisibleDefault(0), menuUpsideDown(0), sortMenu(0), normedMouseTravel(0), dragMode(false), beamDrag(false),
      linkOverlayHidden(false), pressPoint{0, 0}, beamPoint{0, 0}, beamCentre{0, 0}, lostPaneName{}
{
    char displayName[k_guiNameSize];
    // Each Display gets the name "Display N" from its instance number, which setup lines then use
    // as its control name.
    QV_STD::Snprintf(displayName, sizeof(displayName), "Display %d", instanceNumber);
    setName(displayName);
    creator = &QV_View_Display::create;
    // Declares the three ports, three colour names and two graphic names above to the base class.
    initControl(0, 3, k_displayPorts, 0, nullptr, 3, k_displayColourNames, 2, k_displayGraphicNames, false);
    wheelHold = true;
}

// Only a Display that is in the middle of a beam drag owns the shared beamTarget, so only such a
// one clears it.
QV_View_Display::~QV_View_Display()
{
    if (beamTarget && beamDrag) beamTarget = nullptr;
}

const ControlTypeInfo* QV_View_Display::getControlTypeInfo() const { return &typeInfo; }

// A reference value is the ParamID of another parameter, with -1 meaning none.
bool QV_View_Display::isReference() const { return ports[0].parameter && ports[0].parameter->type == k_paramRef; }

// Command parameters are set again even when the value stays (performMenu), are not stepped by the
// wheel and show no checked menu item.
bool QV_View_Display::isCommand() const
{
    return ports[0].parameter && (ports[0].parameter->flags & k_commandParameter) != 0;
}

float QV_View_Display::rounded() const { return roundValue(value); }

// Answers null without a view manager, root pane or name, and also when the object found under
// that name is not a control.
QV_ViewControl* QV_View_Display::findBelowRoot(const char* controlName) const
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    return root && controlName ? dynamic_cast<QV_ViewControl*>(root->findByName(controlName)) : nullptr;
}

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_Display::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only an accepted port 0 binding resets the text table and value menu; a reference binding
    // clears them and keeps the previous range.
    if (port == 0 && parameter && getPortDefinition(0)->accepts(parameter->type)) {
        valueTexts.clear();
        valueMenu = nullptr;
        if (parameter->type == k_int) {
            minimum = parameter->minValue;
            maximum = parameter->maxValue;
            defaultValue = parameter->defaultValue;
            // A modulation source with more than 10 steps uses the shared "ModulationMenu" instead
            // of per-step texts; with a maximum of 10 the text table is built.
            if ((parameter->flags & k_modSource) && maximum > 10.0f) valueMenu = findValueMenu("ModulationMenu");
            QV_ViewMan* vm = getViewManager();
            if (!valueMenu) valueTexts.build(vm ? vm->getEditorInterface() : nullptr, parameter, minimum, maximum);
        }
    } else if (port == 1 && parameter && parameter->type == k_meter) {
        // Binding a meter starts the timer that polls its value; the shown meter starts at zero.
        meterMinimum = parameter->minValue;
        meterMaximum = parameter->maxValue;
        meterValue = 0.0f;
        setTimerActive(true);
    }
    // The base class sees every binding, including the ones ignored above.
    QV_FontControl::connectParameterPort(port, parameter);
}

QV_ValueMenu* QV_View_Display::getValueMenu(int32_t port) { return port == 0 ? valueMenu : nullptr; }

// Texts come from the step table first, then the value menu; nullptr means this control has
// neither.
const char* QV_View_Display::getValueText(float v)
{
    // A host or preset value outside the range names no step.
    if (!valueTexts.empty()) return valueTexts.textFor(v, minimum);
    if (valueMenu) {
        // The range check keeps the cast to int32_t defined, since 2147483520 is the largest float
        // below 2^31; NaN and infinity answer "n/a".
        const float r = roundValue(v);
        const QV_ValueMenuEntry* entry =
            std::isfinite(r) && std::fabs(r) < 2147483520.0f ? valueMenu->findValue(static_cast<int32_t>(r)) : nullptr;
        return entry ? entry->label : "n/a";
    }
    return nullptr;
}

// The host path: port 2 only stores the target, port 0 stores the value and moves the attached
// pane, and no hint is published here.
void QV_View_Display::setParameterValue(int32_t port, const void* newValue)
{
    QV_FontControl::setParameterValue(port, newValue);
    if (port == 2 && newValue) std::memcpy(&targetValue, newValue, sizeof targetValue);
    if (port != 0 || !newValue) return;
    std::memcpy(&value, newValue, sizeof value);
    if (clientPane && std::isfinite(value - minimum)) {
        // The layer is value minus minimum rounded half up; with minimum 1 and value 3 the pane
        // shows layer 2, if it has more than two layers and is not on it already.
        const float layer = std::trunc(value - minimum + 0.5f);
        if (layer >= 0.0f && layer < static_cast<float>(clientPane->getNumLayers())) {
            const int32_t n = static_cast<int32_t>(layer);
            if (n != clientPane->getCurrentLayer()) {
                clientPane->setLayer(n);
                // Controls of the newly shown layer get their learn marks.
                sendMessage(0, k_msgMidiAssignChanged, 0, nullptr);
            }
        }
    }
}

// The user path: after the base class takes the value, port 0 changes publish their text as a
// hint.
void QV_View_Display::changeParameterValue(int32_t port, const void* newValue)
{
    QV_FontControl::changeParameterValue(port, newValue);
    if (port == 0) publishValueText();
}

// Port 2's formatter is answered only when port 0 is unbound and the asked parameter is the one
// bound to port 2.
QV_ValueToStringObject* QV_View_Display::getValueTextFormatter(const params_Info* parameter)
{
    // As getShownText: a bound integer port is shown instead of the target.
    return parameter && !ports[0].parameter && ports[2].parameter == parameter ? ports[2].formatter : nullptr;
}

// Fills hint record 0 with the module, the parameter name and the value text, then publishes it.
// Table and menu texts come first; references use the "generic" formatter; other integers print as
// decimal, so 7.5 shows as "8".
void QV_View_Display::publishValueText()
{
    params_Info* p = ports[0].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_FeedbackRecord* hint = vm ? vm->getHintRecord(0) : nullptr;
    if (!p || !hint) return;
    QV_View_Interface* vi = vm->getEditorInterface();
    hint->source = vi ? vi->getModuleInfo(p->moduleID) : nullptr;
    QV_STD::copyText(hint->tag, sizeof hint->tag, p->name);
    char text[64] = {};
    if (!valueTexts.empty() || valueMenu) {
        // A value outside the table has no text.
        if (const char* shown = getValueText(value)) QV_STD::copyText(text, sizeof text, shown);
    } else if (isReference()) {
        if (QV_ValueToStringObject* generic = vm->findValueFormatter("generic"))
            generic->valueToString(vm, p, &value, text, sizeof text);
    } else {
        QV_STD::Snprintf(text, sizeof text, "%d",
                         static_cast<int32_t>(clampTo(rounded(), -2147483520.0f, 2147483520.0f)));
    }
    QV_STD::copyText(hint->text, sizeof hint->text, text);
    vm->publishHint(0, 1);
}

// Every user edit goes through here so that it reaches port 0 and publishes its hint.
void QV_View_Display::setValueAsUser(float v) { changeParameterValue(0, &v); }

// Polls the meter parameter while the control is visible and repaints only when the value changed.
void QV_View_Display::timer()
{
    QV_FontControl::timer();
    params_Info* meter = ports[1].parameter;
    if (!meter || !isVisible(false)) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const void* current = vi ? vi->getParameterValue(meter->ParamID) : nullptr;
    if (!current) return;
    float v = 0.0f;
    // The value arrives as an untyped pointer, so its float is copied out rather than cast.
    std::memcpy(&v, current, sizeof v);
    if (v != meterValue) {
        meterValue = v;
        invalidate();
    }
}

// Clearing the remembered name stops a later k_msgControlBack from replacing the pane chosen here.
void QV_View_Display::attachPane(QV_ViewControl* pane)
{
    clientPane = pane;
    lostPaneName[0] = 0;
    invalidate();
}

// Out-of-range layers and the layer already shown are ignored.
void QV_View_Display::selectPaneLayer(int32_t layer)
{
    if (clientPane && layer >= 0 && layer < clientPane->getNumLayers() && layer != clientPane->getCurrentLayer())
        clientPane->setLayer(layer);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_Display::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
{
    // When the attached pane goes away its name is kept, so a control coming back under that name
    // is attached again; a vanishing beam target is dropped.
    if (message == k_msgControlGoing && sender && sender != this) {
        if (sender == static_cast<QV_Object*>(clientPane)) {
            QV_STD::copyText(lostPaneName, sizeof lostPaneName, clientPane->getName());
            clientPane = nullptr;
        }
        if (beamTarget && sender == static_cast<QV_Object*>(beamTarget)) beamTarget = nullptr;
    } else if (message == k_msgControlBack && sender && !clientPane && lostPaneName[0]) {
        // Reattaching needs no pane attached, a remembered name and an exact name match.
        auto* back = dynamic_cast<QV_ViewControl*>(sender);
        if (back && std::strcmp(back->getName(), lostPaneName) == 0) attachPane(back);
    }
    QV_FontControl::receiveMessage(sender, message, messageValue, data);
}

// ---------------------------------------------------------------------------
// Presses, drags, wheel
// ---------------------------------------------------------------------------

bool QV_View_Display::valuePopup(const QV_Point& point, bool withValues, bool withLearn)
{
    // Builds a popup with the value items, preselecting the current one, a separator only when
    // both parts appear, an optional sort, then the MIDI learn items. Sorting runs before the
    // learn items are added. Always answers false.
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    vm->beginMenu(this, point, 0);
    if (withValues) {
        vm->preselectMenuItem(addValueMenuItems());
        if (withLearn) vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    }
    if (sortMenu) vm->sortMenus();
    if (withLearn) addMidiLearnMenu(0);
    vm->showPopupMenu();
    return false;
}

// Example with range 0..16: a left press opens the value popup; with 0..100 it starts a drag. A
// right press lists values when iterating or when the range is under 40, and always offers MIDI
// learn.
bool QV_View_Display::mouseDown(const QV_Point& point, int32_t modifiers)
{
    params_Info* p = ports[0].parameter;
    // Nothing happens without a bound parameter or with an empty range.
    if (!p || minimum == maximum) return false;
    const bool right = (modifiers & k_modSecondary) != 0;
    // On references a right press opens the target menu; a left press starts a beam from the
    // control's centre drawn on the top layer, with beamArea reset and repainted.
    if (p->type == k_paramRef) {
        if (right) {
            showTargetMenu(point);
            return false;
        }
        QV_ViewMan* vm = getViewManager();
        beamPoint = point;
        beamCentre = {bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
        beamDrag = true;
        beamTarget = nullptr;
        if (vm) vm->setTopLayerControl(this, true, 0);
        updateBeamRect(true);
        if (vm) vm->invalidateRect(&beamArea);
        return true;
    }
    if (p->type != k_int) return false;
    const float range = maximum - minimum;
    if (right) return valuePopup(point, iterate || range < k_rightMenuRange, true);
    if (iterate) {
        // Iterating wraps past the maximum: with range 0..3 and value 3 the next value is 0.
        float next = rounded() + 1.0f;
        if (next > maximum) next = minimum;
        setValueAsUser(next);
        return true;
    }
    if (range > k_dragRange) {
        pressPoint = point;
        dragMode = true;
        return true;
    }
    return valuePopup(point, true, false);
}

void QV_View_Display::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    // The preset browser overlay is hidden for the drag; the link overlay is hidden too and
    // remembered, so mouseUp shows it again.
    if (beamDrag) {
        QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
        if (QV_ViewControl* overlay = findBelowRoot("PresetBrowserOVL"))
            if (overlay->isVisible(false)) overlay->setVisible(false, k_allLayers, false);
        if (QV_ViewControl* overlay = findBelowRoot("GeneralLinkOVL"))
            if (overlay->isVisible(false)) {
                overlay->setVisible(false, k_allLayers, false);
                linkOverlayHidden = true;
            }
        // The old and new beam areas are united so both the old and the new beam get repainted.
        QV_Rect dirty = beamArea;
        beamPoint = point;
        beamTarget = nullptr;
        QV_ViewControl* under = root ? root->getControlInPoint(point, false, nullptr) : nullptr;
        // Only another control with an assignable beam parameter becomes the target.
        if (under && under != this && beamParameterOf(under)) beamTarget = under;
        updateBeamRect(true);
        dirty.unite(beamArea);
        if (vm) vm->invalidateRect(&dirty);
        return;
    }
    if (!ports[0].parameter || ports[0].parameter->type != k_int) return;
    // Moving up raises the value, since dy is subtracted. With normedMouseTravel n, n percent of
    // the root height spans the whole range: n 50, height 400 and range 0..100 make 20 pixels
    // worth 10 steps.
    if (dragMode) {
        float dy = point.y - pressPoint.y;
        if (normedMouseTravel > 0) {
            QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
            const float travel = static_cast<float>(normedMouseTravel) * 0.01f * (root ? root->bounds.height : 0.0f);
            dy = travel > 0.0f ? dy / travel * (maximum - minimum) : 0.0f;
        }
        // The press point moves only once a full step is reached, so smaller moves add up.
        if (std::fabs(dy) >= 1.0f) {
            pressPoint = point;
            setValueAsUser(clampTo(value - dy, minimum, maximum));
        }
        return;
    }
    // Painting over neighbours happens only in iterate mode.
    if (!iterate) return;
    // Paint mode: the Display under the pointer in the same parent that
    // looks like this one takes this one's value.
    QV_ViewControl* parent = getParentControl();
    QV_ViewControl* under = nullptr;
    // The last visible sibling containing the point wins.
    for (QV_ViewControl* c = parent ? parent->getFirstChildControl() : nullptr; c; c = c->getNextSiblingControl()) {
        const QV_Rect& b = c->bounds;
        if (c->isVisible(true) && point.x >= b.x && point.x < b.x + b.width && point.y >= b.y &&
            point.y < b.y + b.height)
            under = c;
    }
    // The other control must match in size, parameter range and first letter of short name.
    if (!under || under == this || under->bounds.width != bounds.width || under->bounds.height != bounds.height) return;
    params_Info* mine = ports[0].parameter;
    params_Info* theirs = under->getParamInfo(0);
    if (!theirs || theirs->minValue != mine->minValue || theirs->maxValue != mine->maxValue ||
        theirs->shortName[0] != mine->shortName[0])
        return;
    float v = value;
    under->changeParameterValue(0, &v);
}

// Ends a beam drag: restores the link overlay, leaves the top layer, repaints the old beam area
// and stores the target's ParamID when it differs from the value.
void QV_View_Display::mouseUp(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    if (!beamDrag) return;
    QV_ViewMan* vm = getViewManager();
    if (linkOverlayHidden) {
        if (QV_ViewControl* overlay = findBelowRoot("GeneralLinkOVL"))
            if (!overlay->isVisible(false)) overlay->setVisible(true, k_allLayers, false);
        linkOverlayHidden = false;
    }
    const QV_Rect dirty = beamArea;
    beamDrag = false;
    if (vm) {
        vm->setTopLayerControl(this, false, 0);
        vm->invalidateRect(&dirty);
    }
    if (beamTarget) {
        params_Info* target = beamParameterOf(beamTarget);
        if (target && static_cast<float>(target->ParamID) != value) setValueAsUser(static_cast<float>(target->ParamID));
    }
    beamTarget = nullptr;
}

// Another Display offers its port 2 target, any other control its port 0 parameter; only
// assignable parameters are answered.
params_Info* QV_View_Display::beamParameterOf(QV_ViewControl* control)
{
    if (!control) return nullptr;
    const bool display = control->getControlTypeInfo() == &typeInfo;
    if (display) QV_STD::debugPrint("current->getControlTypeInfo() == &ControlTypeInfoDisplay");
    params_Info* p = control->getParamInfo(display ? 2 : 0);
    return p && (p->flags & k_assignable) ? p : nullptr;
}

// The first wheel step opens an undo object for any bound parameter and marks it open;
// endParameterEdit validates it.
void QV_View_Display::mouseWheel(int32_t direction, int32_t /*modifiers*/)
{
    params_Info* p = ports[0].parameter;
    QV_ViewMan* vm = getViewManager();
    if (p && vm && !vm->wheelStepOpen) {
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", p, this));
        vm->wheelStepOpen = true;
    }
    if (!p || p->type != k_int || isCommand()) return;
    float next = 0.0f;
    // With a value menu the wheel moves to the next entry for direction 1 or more, otherwise to
    // the previous one; without a menu it steps by one, so direction 3 still adds 1.
    if (valueMenu) {
        const int32_t current = static_cast<int32_t>(clampTo(rounded(), -2147483520.0f, 2147483520.0f));
        const QV_ValueMenuEntry* entry =
            direction >= 1 ? valueMenu->getNextEntry(current) : valueMenu->getPreviousEntry(current);
        if (!entry) return;
        next = static_cast<float>(entry->value);
    } else {
        next = rounded() + clampTo(static_cast<float>(direction), -1.0f, 1.0f);
    }
    // A step that the range or menu leaves unchanged sends nothing.
    next = clampTo(next, minimum, maximum);
    if (next != value) setValueAsUser(next);
}

void QV_View_Display::endParameterEdit()
{
    QV_FontControl::endParameterEdit();
    QV_ViewMan* vm = getViewManager();
    if (vm && vm->wheelStepOpen) vm->validateUndo();
}

// Iterating advances as a press does; in drag mode a double click sets the rounded default.
void QV_View_Display::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    if (!ports[0].parameter || ports[0].parameter->type != k_int) return;
    if (iterate) {
        float next = rounded() + 1.0f;
        if (next > maximum) next = minimum;
        setValueAsUser(next);
    }
    if (dragMode) setValueAsUser(roundValue(defaultValue));
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

int32_t QV_View_Display::addValueMenuItems()
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return 0;
    const bool command = isCommand();
    const float current = rounded();
    int32_t chosen = 0;
    const int32_t steps = valueTexts.size();
    for (int32_t i = 0; i < steps; ++i) {
        // Upside down only reverses the order; each item still carries its own step number.
        const int32_t n = menuUpsideDown ? steps - 1 - i : i;
        const char* text = valueTexts.entry(n);
        if (std::strcmp(text, "#hidden") == 0) continue;
        // Step n stands for minimum + n; with minimum -2, step 3 is -1.
        const bool isCurrent = !command && minimum + static_cast<float>(n) == current;
        const int32_t item = vm->addMenuItem(0, itemCode(n, k_kindSetValue), text, nullptr,
                                             isCurrent ? k_stateChecked : k_stateChoice, nullptr);
        if (isCurrent) chosen = item;
    }
    // Menu entries end at the first empty label; "#hidden" entries are skipped and "-" becomes a
    // separator.
    for (const QV_ValueMenuEntry* e = valueMenu ? valueMenu->getEntries() : nullptr; e && e->label[0]; ++e) {
        if (std::strcmp(e->label, "#hidden") == 0) continue;
        if (std::strcmp(e->label, "-") == 0) {
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
            continue;
        }
        // The "default" entry takes the truncated default value. The argument stores value minus
        // minimum, which performMenu adds back: minimum 1 and value 5 store 4.
        const float v = std::strcmp(e->label, "default") == 0 ? std::trunc(defaultValue) : static_cast<float>(e->value);
        const bool isCurrent = !command && v == current;
        const int32_t item = vm->addMenuItem(0, itemCode(static_cast<int32_t>(v - minimum), k_kindSetValue), e->label,
                                             nullptr, isCurrent ? k_stateChecked : k_stateChoice, nullptr);
        if (isCurrent) chosen = item;
    }
    QV_STD::debugPrint("M_Select %d", chosen);
    return chosen;
}

// Lists the last touched assignable float parameter, then "none", then one submenu per enabled
// module, grouped with a separator before each group.
bool QV_View_Display::showTargetMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vm || !vi) return false;
    // Labels built here are kept in menuTexts, which is cleared only when the next target menu
    // starts.
    menuTexts.clear();
    vm->beginMenu(this, point, 0);
    const float current = rounded();
    auto state = [current](const params_Info* p) {
        return static_cast<float>(p->ParamID) == current ? k_stateChecked : k_stateChoice;
    };
    params_Info* touched = vm->getLastTouchedParameter();
    if (touched && touched->type == k_float && (touched->flags & k_assignable)) {
        menuTexts.push_back(longNameOf(vi->getModuleInfo(touched->moduleID)) + ": " + touched->name);
        vm->addMenuItem(0, itemCode(touched->ParamID, k_kindSetValue), menuTexts.back().c_str(), nullptr,
                        state(touched), nullptr);
    }
    // "none" carries 0xffff, which performMenu turns into -1.
    vm->addMenuItem(0, itemCode(static_cast<int32_t>(k_noReference), k_kindSetValue), "none", nullptr,
                    current == -1.0f ? k_stateChecked : k_stateChoice, nullptr);

    const int32_t numModules = vi->getNumModules();
    // Each module whose group byte exceeds the running count raises it by one; modules in groups
    // 0, 1, 1 give 1, so groups 0 and 1 are listed.
    int32_t groups = -1;
    for (int32_t m = 0; m < numModules; ++m)
        if (const QV_ModuleEntry* e = vi->getModuleInfo(m))
            if ((e->group & 0xff) > groups) ++groups;
    const int32_t numParameters = vi->getNumAllParameters();
    for (int32_t group = 0; group <= groups; ++group) {
        int32_t previousModule = 0;
        int32_t submenu = -1;
        bool firstOfGroup = true;
        for (int32_t index = 0; index < numParameters; ++index) {
            params_Info* p = vi->getParameterInfo(index, false);
            if (!p || p->type != k_float || !(p->flags & k_assignable)) continue;
            // A module change opens a submenu only for enabled modules of the current group; the
            // others leave submenu at -1 so their parameters are skipped.
            if (p->moduleID != previousModule) {
                previousModule = p->moduleID;
                submenu = -1;
                const QV_ModuleEntry* e = vi->getModuleInfo(p->moduleID);
                if (e && (e->group & QV_View_Interface::k_moduleEnabled) && (e->group & 0xff) == group) {
                    if (firstOfGroup) vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
                    firstOfGroup = false;
                    menuTexts.push_back(longNameOf(e));
                    submenu = vm->addSubMenu(0, menuTexts.back().c_str(), nullptr);
                }
            }
            if (submenu >= 0)
                vm->addMenuItem(submenu, itemCode(p->ParamID, k_kindSetValue), p->name, nullptr, state(p), nullptr);
        }
    }
    if (sortMenu) vm->sortMenus();
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    addMidiLearnMenu(0);
    // Answers what showPopupMenu answers.
    return vm->showPopupMenu();
}

// With open false the items are appended to a menu someone else began. The "Attach Pane" submenu
// is filled through a message carrying the submenu index and the current pane, whose items
// performMenu takes as kind 16.
bool QV_View_Display::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_FontControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t panes = vm->addSubMenu(0, "Attach Pane", nullptr);
    sendMessage(0, k_msgMenuFirst, panes, clientPane);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(1, k_kindOwn), "iterate", nullptr, iterate ? k_stateChecked : k_stateChoice, nullptr);
    vm->addMenuItem(0, itemCode(2, k_kindOwn), "invisible Default", nullptr,
                    invisibleDefault ? k_stateChecked : k_stateChoice, nullptr);
    if (!open) return true;
    return vm->showPopupMenu();
}

// Index 0 (the title) and missing items are consumed. Value items set a reference's ParamID, or -1
// for "none", and otherwise argument + minimum, then move the pane to the layer numbered by the
// argument.
bool QV_View_Display::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const uint32_t argument = static_cast<uint32_t>(item->id) >> 16;
    if (menuValue == 0 && kind == k_kindSetValue) {
        float v = static_cast<float>(argument);
        if (isReference())
            v = argument == k_noReference ? -1.0f : v;
        else
            v += minimum;
        v = roundValue(v);
        if (v != value || isCommand()) {
            QV_STD::debugPrint("ParameterValueSet ( 0, &inValue ); %f", static_cast<double>(v));
            setValueAsUser(v);
        }
        if (clientPane && static_cast<int32_t>(argument) < clientPane->getNumLayers())
            selectPaneLayer(static_cast<int32_t>(argument));
        return true;
    }
    // The two toggles only answer inside the context menu.
    if (menuValue == k_contextMenuTag && kind == k_kindOwn && (argument == 1 || argument == 2)) {
        if (argument == 1)
            iterate = iterate ? 0 : 1;
        else
            invisibleDefault = invisibleDefault ? 0 : 1;
        invalidate();
        return true;
    }
    // Pane items are only attached when their target is a container control.
    if (menuValue == k_contextMenuTag && kind == k_kindPayload && item->target) {
        auto* pane = dynamic_cast<QV_ViewControl*>(static_cast<QV_Object*>(item->target));
        if (pane && pane->isContainer()) {
            attachPane(pane);
            return true;
        }
    }
    // Everything else goes to the base class.
    return QV_FontControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Display::draw(QV_Context* context)
{
    if (!context) return;
    // With invisibleDefault, nothing is drawn while the rounded value equals the rounded default.
    if (invisibleDefault && ports[0].parameter && rounded() == roundValue(ports[0].parameter->defaultValue)) return;
    if (font) context->setFont(font);
    context->setFontSize(FontSize);
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        // The border is inset by half a pixel so the 1-pixel line falls on whole pixels.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    // The value graphic replaces the text: it gets the meter position when a meter is bound, else
    // the value's; range 0..16 with value 4 gives 0.25, and an empty range or NaN gives 0.
    if (graphics[1]) {
        float position = 0.0f;
        if (ports[1].parameter)
            position =
                meterMaximum != meterMinimum ? (meterValue - meterMinimum) / (meterMaximum - meterMinimum) : 0.0f;
        else
            position = maximum != minimum ? (value - minimum) / (maximum - minimum) : 0.0f;
        graphics[1]->drawFrame(context, bounds, std::isfinite(position) ? position : 0.0f, 0.0f, 1.0f, nullptr,
                               nullptr);
        return;
    }
    // Without a text colour a fixed packed colour is used.
    if (colours[2])
        context->setPaintColour(colours[2]);
    else
        context->setColourPacked(0x000000ffu);
    char text[80] = {};
    getShownText(text, sizeof text);
    if (!text[0]) return;
    // FontVOffset shifts the text vertically inside the control.
    const QV_Rect moved{bounds.x, bounds.y + FontVOffset, bounds.width, bounds.height};
    context->drawText(text, moved, FontAlignment, FontVAlignment);
}

// Table or menu texts come first; references show "none" for -1 or "module: name" for the
// parameter at that index; with port 0 unbound, port 2's formatter shows the target. A bound plain
// integer shows no text here.
void QV_View_Display::getShownText(char* text, size_t size)
{
    if (!text || !size) return;
    text[0] = 0;
    if (!valueTexts.empty() || valueMenu) {
        if (const char* shown = getValueText(value)) QV_STD::copyText(text, size, shown);
    } else if (isReference()) {
        QV_ViewMan* vm = getViewManager();
        QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
        const float r = rounded();
        if (r == -1.0f) {
            QV_STD::copyText(text, size, "none");
        } else if (vi && r >= 0.0f && r < 2147483520.0f) {
            const params_Info* target = vi->getParameterInfo(static_cast<int32_t>(r), false);
            const QV_ModuleEntry* module = target ? vi->getModuleInfo(target->moduleID) : nullptr;
            if (target && module) QV_STD::Snprintf(text, size, "%s: %s", shortNameOf(module).c_str(), target->name);
        }
    } else if (!ports[0].parameter && ports[2].parameter && ports[2].formatter) {
        char shown[64] = {};
        ports[2].formatter->valueToString(getViewManager(), ports[2].parameter, &targetValue, shown, sizeof shown);
        QV_STD::copyText(text, size, shown);
    }
}

// Covers the beam line grown by 3 pixels, a 32-pixel square around the pointer for the crosshair
// and the target's frame; a reset replaces the area and adds the control's bounds, otherwise the
// area only grows.
void QV_View_Display::updateBeamRect(bool reset)
{
    QV_Rect area;
    area.setFromPoints(beamPoint, beamCentre);
    area = grown(area, 3.0f);
    if (reset) area.unite(bounds);
    area.unite({beamPoint.x - 16.0f, beamPoint.y - 16.0f, 32.0f, 32.0f});
    if (beamTarget) area.unite(grown(beamTarget->bounds, 3.0f));
    if (reset)
        beamArea = area;
    else
        beamArea.unite(area);
}

// Answers beamArea as the top layer area.
void QV_View_Display::getTopLayerRect(QV_Rect* out)
{
    if (out) *out = beamArea;
}

// Draws only during a beam drag: the target's highlight, then the beam and the crosshair.
void QV_View_Display::drawTopLayer(QV_Context* context, const QV_Rect* /*dirty*/)
{
    if (!context || !beamDrag) return;
    QV_ViewMan* vm = getViewManager();
    QV_Colour* over = vm ? vm->findColour("ModMatrixBeamOver") : nullptr;
    QV_Colour* out = vm ? vm->findColour("ModMatrixBeamOut") : nullptr;
    if (out)
        context->setPaintColour(out);
    else if (colours[2])
        context->setPaintColour(colours[2]);
    if (beamTarget) {
        if (over) context->setPaintColour(over);
        beamTarget->drawHighlightFrame(context, false, over, nullptr);
    }
    drawBeam(context, beamPoint, beamCentre);
    drawBeamTarget(context, beamPoint);
}

// A 3-pixel outer line is drawn first and a 1-pixel core over it.
void QV_View_Display::drawBeam(QV_Context* context, const QV_Point& from, const QV_Point& to)
{
    if (!context) return;
    QV_ViewMan* vm = getViewManager();
    QV_Colour* out = vm ? vm->findColour("ModMatrixBeamOut") : nullptr;
    if (out)
        context->setPaintColour(out);
    else
        context->setColourPacked(k_beamFallback);
    context->drawLine(from, to, 3.0f);
    context->setColourPacked(k_beamCore);
    context->drawLine(from, to, 1.0f);
}

// Four spokes from 5 to 15 pixels at 0, 90, 180 and 270 degrees plus a circle of radius 10, drawn
// thick and then thin.
void QV_View_Display::drawBeamTarget(QV_Context* context, const QV_Point& point)
{
    if (!context) return;
    QV_ViewMan* vm = getViewManager();
    QV_Colour* out = vm ? vm->findColour("ModMatrixBeamOut") : nullptr;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const float width = pass == 0 ? 3.0f : 1.0f;
        if (pass == 1)
            context->setColourPacked(k_beamCore);
        else if (out)
            context->setPaintColour(out);
        else
            context->setColourPacked(k_beamFallback);
        for (int32_t spoke = 0; spoke < 4; ++spoke) {
            const float a = static_cast<float>(spoke) * k_pi / 2.0f;
            const float c = std::cos(a);
            const float s = std::sin(a);
            context->drawLine({point.x + c * 5.0f, point.y + s * 5.0f}, {point.x + c * 15.0f, point.y + s * 15.0f},
                              width);
        }
        context->strokeCircle(point, 10.0f, width);
    }
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_Display::copyPropertiesTo(QV_ViewControl* copy)
{
    // Besides the base properties only iterate is copied.
    QV_FontControl::copyPropertiesTo(copy);
    if (auto* display = dynamic_cast<QV_View_Display*>(copy)) display->iterate = iterate;
}

int32_t QV_View_Display::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_FontControl::getPropertyDescriptors(list);
    // The three descriptors are appended only when all of them fit; they point at this object's
    // fields.
    if (!list || count + 3 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "Value Menu upside down", &menuUpsideDown, 0, 1, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "Sort Menu alphabetically", &sortMenu, 0, 1, 0, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "normedMouseTravel", &normedMouseTravel, 0, 100, 0, 1);
    return count;
}

// Lines are written only for set values and read back by setProperty; the pane is stored by name
// and resolved from the root pane on load.
void QV_View_Display::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_FontControl::writePropertyLines(file);
    char line[160];
    if (clientPane) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='clientpane' id='1' value='%s'", name,
                         clientPane->getName());
        std::fputs(line, file);
    }
    if (iterate) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='iterate' id='1' value='yes'", name);
        std::fputs(line, file);
    }
    if (invisibleDefault) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='invisibleDefault' id='1' value='yes'", name);
        std::fputs(line, file);
    }
    if (normedMouseTravel != 0) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='normedMouseTravel' id='0' value='%d'", name,
                         normedMouseTravel);
        std::fputs(line, file);
    }
}

void QV_View_Display::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base class sees every property first; here iterate and invisibleDefault are switched on
    // by their presence alone, whatever the value text.
    QV_FontControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    int32_t n = 0;
    float f = 0.0f;
    if (std::strcmp(propertyName, "clientpane") == 0) {
        QV_ViewControl* pane = findBelowRoot(valueText);
        if (!pane) {
            QV_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name, valueText);
            return;
        }
        attachPane(pane);
        // After attaching, the pane shows the layer matching the current value, like
        // setParameterValue does.
        if (ports[0].parameter && std::isfinite(value - minimum))
            selectPaneLayer(static_cast<int32_t>(clampTo(std::trunc(value - minimum + 0.5f), -1.0f, 65536.0f)));
    } else if (std::strcmp(propertyName, "iterate") == 0) {
        iterate = 1;
    } else if (std::strcmp(propertyName, "invisibleDefault") == 0) {
        invisibleDefault = 1;
    } else if (std::strcmp(propertyName, "normedMouseTravel") == 0) {
        // A value that does not parse leaves the current setting unchanged; for example
        // "displayTextSize" with "9.5" calls setFontSize(9.5).
        if (std::sscanf(valueText, "%d", &n) == 1) normedMouseTravel = n;
    } else if (std::strcmp(propertyName, "displayTextAlignment") == 0) {
        if (std::sscanf(valueText, "%d", &n) == 1) setFontAlignment(n);
    } else if (std::strcmp(propertyName, "displayTextVAlignment") == 0) {
        if (std::sscanf(valueText, "%d", &n) == 1) FontVAlignment = n;
    } else if (std::strcmp(propertyName, "displayTextSize") == 0) {
        if (std::sscanf(valueText, "%f", &f) == 1) setFontSize(f);
    } else if (std::strcmp(propertyName, "displayTextVOffset") == 0) {
        if (std::sscanf(valueText, "%f", &f) == 1) FontVOffset = f;
    }
}
