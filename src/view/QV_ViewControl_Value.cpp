// Parameter values of a control: port binding, the taper mapping, the road of
// a value to and from the plug-in, the value text, gestures with their undo
// steps, keyboard control, the focus frame and the lock indicator.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ValueMenu.h"
#include "view/QV_ValueTaper.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewControl_Undo.h"

namespace {

// A user edit of a parameter with this flag records the whole plug-in state.
constexpr uint32_t k_undoWholeState = 0x40000000;
// Edits of a parameter with this flag record no undo step.
constexpr uint32_t k_undoNone = 0x20000000;

// Keyboard control, one state for every control of every editor: the text
// typed so far (at most 10 characters). The typing-active flag is
// QV_ViewControl::typedDigits.
constexpr int32_t k_typedMax = 10;
// One buffer shared by every control; it starts empty as a zero-initialised static and holds 10
// characters plus the terminator.
char s_typed[k_typedMax + 1];

// Kinds stored as one float that is mapped through the taper in setParameterValue.
bool isValueKind(int32_t kind) { return kind == k_int || kind == k_float || kind == k_floatTable; }

// Kinds whose edits record a parameter step.
bool isUndoKind(int32_t kind)
{
    // The value kinds plus complex and parameter-reference kinds; meters never record a step.
    return kind == k_int || kind == k_float || kind == k_floatTable || kind == k_complex || kind == k_paramRef;
}

void appendTyped(char c)
{
    // Characters past the tenth are dropped: with "1234567890" typed, a further '5' leaves the
    // text as it is.
    const size_t n = std::strlen(s_typed);
    if (n >= static_cast<size_t>(k_typedMax)) return;
    s_typed[n] = c;
    s_typed[n + 1] = 0;
}

// Port 0 bound to an integer or float parameter that is open to the keyboard.
params_Info* keyControlParameter(QV_ViewControl* c)
{
    // Keyboard control only ever uses port 0, and display-only parameters are left out.
    if (c->numPorts < 1) return nullptr;
    params_Info* p = c->ports[0].parameter;
    if (!p) return nullptr;
    const int32_t kind = paramKind(p->type);
    if ((kind != k_int && kind != k_float) || (p->flags & k_displayOnly)) return nullptr;
    return p;
}

void publishKeyFeedback(QV_ViewControl* c, const char* tag, const char* text)
{
    QV_ViewMan* vm = c->getViewManager();
    QV_FeedbackRecord* fb = vm ? vm->getFeedbackRecord(0) : nullptr;
    if (!fb) return;
    // No module source, unlike getValueString, which names the parameter's module.
    fb->source = nullptr;
    QV_STD::copyText(fb->tag, sizeof fb->tag, tag);
    QV_STD::copyText(fb->text, sizeof fb->text, text);
    vm->publishFeedback(0, 1);
}

// Registers the undo step of a parameter edit, or of the whole plug-in state.
void addParameterStep(QV_ViewMan* vm, const char* stepName, params_Info* p, QV_ViewControl* c)
{
    // The step reads the parameter's current value in its constructor, so this must run before the
    // value changes.
    vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, stepName, p, c));
}

void addStateStep(QV_ViewMan* vm, QV_ViewControl* c)
{
    // State steps are always named "preset".
    vm->addUndoObject(new QV_ViewControl_StateUndo(vm, "preset", c));
}

// Closes the host gestures of the automatable ports.
void closeGestures(QV_ViewControl* c)
{
    // Only automatable parameters begin a touch in beginMouseChange, so only they get the closing
    // touch here.
    QV_ViewMan* vm = c->getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    for (int32_t i = 0; i < c->numPorts; ++i) {
        params_Info* p = c->ports[i].parameter;
        if (p && (p->flags & k_automatable)) vi->touchParameter(p->ParamID, false);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

QV_ValueMenu* QV_ViewControl::getValueMenu(int32_t /*port*/) { return nullptr; }

void QV_ViewControl::connectParameterPort(int32_t port, params_Info* parameter)
{
    // An out-of-range port is ignored.
    if (port < 0 || port >= numPorts) return;
    QV_PortRecord& rec = ports[port];
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // A null parameter unbinds the port: its connection and meter are dropped and rec.parameter is
    // cleared. The owner and formatter stay as they are.
    if (!parameter) {
        if (vi) {
            vi->connect(&rec, -1, false);
            vi->showMeter(&rec, nullptr);
        }
        rec.parameter = nullptr;
        return;
    }
    const QV_PortDefinition* def = rec.definition;
    bool accepted = false;
    // The parameter's full type must equal one of the port definition's types. A port with no
    // definition or no type list rejects every parameter.
    for (int32_t i = 0; def && def->types && i < def->numTypes; ++i) {
        if (def->types[i] == parameter->type) accepted = true;
    }
    if (!accepted) {
        QV_STD::debugPrint("trying to connect wrong parameter type! %s %d %s\n", name, port, parameter->name);
        return;
    }
    // A port moving from one parameter to another leaves the old one's
    // connections first: left there, the old parameter's changes would keep
    // reaching the port, and reach freed memory once the control is gone.
    if (rec.parameter && rec.parameter != parameter && vi) vi->connect(&rec, -1, false);
    rec.owner = this;
    rec.parameter = parameter;
    if (vi) vi->showMeter(&rec, parameter);
    const int32_t kind = paramKind(parameter->type);
    // Meters are shown only through showMeter and never connected. If the connection fails,
    // rec.parameter stays set but no value is read and no label is set.
    if (kind != k_meter) {
        if (!vi || !vi->connect(&rec, parameter->ParamID, true)) {
            QV_STD::debugPrint(
                "Error: QV_ViewControl::connectParameterPort faild the connect the parameter, will simply "
                "return");
            return;
        }
    }
    // Float-like parameters without a value-to-string formatter get the view manager's "generic"
    // formatter when one is found.
    if ((!rec.formatter || !rec.formatter->isValueToStringObject()) && (kind == k_float || kind == k_floatTable) &&
        vm) {
        if (QV_ValueToStringObject* generic = vm->findValueFormatter("generic")) rec.formatter = generic;
    }
    if (vi) {
        // The current value is read at once, so the control shows it without waiting for a change.
        if (const void* current = vi->getParameterValue(parameter->ParamID)) setParameterValue(port, current);
    }
    // The label comes only from the lowest bound port. With port 0 already bound, binding port 1
    // leaves the label from port 0.
    for (int32_t i = 0; i < port; ++i) {
        if (ports[i].parameter) return;
    }
    setLabelText(parameter->name);
}

void QV_ViewControl::reassignPort(int32_t moduleIndex, bool withSiblings)
{
    // Each bound port is matched to a parameter of the given module by the two short names, cut to
    // the nine-byte buffers. Ports with no match keep their binding.
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (vi) {
        const QV_ModuleEntry* module = vi->getModuleInfo(moduleIndex);
        for (int32_t i = 0; module && i < numPorts; ++i) {
            params_Info* bound = ports[i].parameter;
            if (!bound) continue;
            char moduleShort[9];
            QV_STD::copyText(moduleShort, sizeof moduleShort, module->shortName);
            char paramShort[9];
            QV_STD::copyText(paramShort, sizeof paramShort, bound->shortName);
            params_Info* found = vi->findParameter(moduleShort, paramShort);
            if (!found) continue;
            QV_STD::debugPrint("%s port %d reassigned to %s:%s\n", name, i, moduleShort, found->name);
            // Unbinding first drops the old connection and meter, even when the lookup finds the
            // same parameter.
            connectParameterPort(i, nullptr);
            connectParameterPort(i, found);
        }
    }
    // Each control is called with siblings off, because these loops walk the sibling lists
    // themselves. That way every control is visited once.
    for (QV_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl())
        c->reassignPort(moduleIndex, false);
    if (withSiblings) {
        for (QV_ViewControl* c = getNextSiblingControl(); c; c = c->getNextSiblingControl())
            c->reassignPort(moduleIndex, false);
    }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

float QV_ViewControl::mapValue(int32_t port, int32_t direction, float value)
{
    // An unbound or out-of-range port passes the value through unchanged.
    if (port < 0 || port >= numPorts || !ports[port].parameter) return value;
    return qvMapTaper(ports[port].parameter, direction, value);
}

// value points at the plug-in's stored form. Value kinds store its taper-mapped float in
// rec.value, and other kinds keep rec.value. Listeners get the raw pointer, and the control
// redraws even when value is null.
void QV_ViewControl::setParameterValue(int32_t port, const void* value)
{
    if (port < 0 || port >= numPorts) return;
    QV_PortRecord& rec = ports[port];
    if (rec.parameter && value && isValueKind(paramKind(rec.parameter->type))) {
        rec.value = mapValue(port, k_taperToValue, *static_cast<const float*>(value));
    }
    if (rec.listenerCount != 0) sendMessage(k_guiFlagControl, k_msgPortChanged, port, const_cast<void*>(value));
    invalidate();
}

// Integer and parameter-reference kinds are rounded after mapping: 2.5 becomes 3, 2.4 becomes 2,
// and -2.5 becomes -2. Complex blocks are sent unmapped. Afterwards setParameterValue updates the
// control from the original pointer.
void QV_ViewControl::changeParameterValue(int32_t port, const void* value)
{
    if (port < 0 || port >= numPorts) return;
    QV_PortRecord& rec = ports[port];
    if (rec.parameter && value) {
        const int32_t kind = paramKind(rec.parameter->type);
        if (kind == k_complex) {
            sendParameterValue(port, value);
        } else {
            float v = mapValue(port, k_taperToValue, *static_cast<const float*>(value));
            if (kind == k_int || kind == k_paramRef) v = std::floor(v + 0.5f);
            sendParameterValue(port, &v);
        }
    }
    setParameterValue(port, value);
}

void QV_ViewControl::sendParameterValue(int32_t port, const void* value)
{
    if (port < 0 || port >= numPorts || !ports[port].parameter) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    vi->setParameterFromView(ports[port].parameter->ParamID, value);
    // Each send also publishes the value text as feedback.
    getValueString(port, value);
}

void QV_ViewControl::getValueString(int32_t port, const void* value)
{
    if (port < 0 || port >= numPorts) return;
    QV_PortRecord& rec = ports[port];
    QV_ViewMan* vm = getViewManager();
    // No feedback without a formatter, or while a full refresh is pending.
    if (!rec.parameter || !rec.formatter || !vm || vm->isRefreshAllPending()) return;
    QV_FeedbackRecord* fb = vm->getFeedbackRecord(0);
    if (!fb) return;
    QV_View_Interface* vi = vm->getEditorInterface();
    fb->source = vi ? const_cast<QV_ModuleEntry*>(vi->getModuleInfo(rec.parameter->moduleID)) : nullptr;
    QV_STD::copyText(fb->tag, sizeof fb->tag, rec.parameter->name);
    // Zeroed, so the feedback is empty if the formatter writes nothing.
    char text[64] = {};
    getHintFormatter(rec.parameter, rec.formatter)
        ->valueToString(vm, rec.parameter, static_cast<const float*>(value), text, sizeof text);
    QV_STD::copyText(fb->text, sizeof fb->text, text);
    vm->publishFeedback(0, 1);
}

QV_ValueToStringObject* QV_ViewControl::getValueTextFormatter(const params_Info* /*parameter*/) { return nullptr; }

// A formatter other than "generic" is used as it is. Otherwise the first formatter from another
// connected control is used, and failing that the control's own. The base getValueTextFormatter
// answers null, so only controls that override it supply one.
QV_ValueToStringObject* QV_ViewControl::getHintFormatter(const params_Info* parameter, QV_ValueToStringObject* own)
{
    if (!parameter || (own && std::strcmp(own->getName(), "generic") != 0)) return own;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return own;
    // Every control bound to the parameter is among its connections.
    for (int32_t k = 0; k < QV_View_Interface::CONNECTIONS_PER_PARAMETER; ++k) {
        const QV_PortRecord* other = vi->getConnection(parameter->ParamID, k);
        if (!other || !other->owner || other->owner == this) continue;
        if (QV_ValueToStringObject* shown = other->owner->getValueTextFormatter(parameter)) return shown;
    }
    return own;
}

// Answers the plug-in's raw value, not the taper-mapped rec.value.
void* QV_ViewControl::getPortData(int32_t port)
{
    if (port < 0 || port >= numPorts || !ports[port].parameter) return nullptr;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    return vi ? vi->getParameterValue(ports[port].parameter->ParamID) : nullptr;
}

float QV_ViewControl::getValue(int32_t port)
{
    if (port < 0 || port >= numPorts) {
        QV_STD::debugPrint("QV_ViewControl::getValue( %d ) exceeds port in %s", port, name);
        return 0.0f;
    }
    return ports[port].value;
}

float QV_ViewControl::getMinValue(int32_t port)
{
    if (port < 0 || port >= numPorts) {
        QV_STD::debugPrint("QV_ViewControl::getMinValue( %d ) exceeds port in %s", port, name);
        return 0.0f;
    }
    // An unbound port ranges from 0 to 1.
    return ports[port].parameter ? ports[port].parameter->minValue : 0.0f;
}

float QV_ViewControl::getMaxValue(int32_t port)
{
    if (port < 0 || port >= numPorts) {
        QV_STD::debugPrint("QV_ViewControl::getMaxValue( %d ) exceeds port in %s", port, name);
        return 0.0f;
    }
    return ports[port].parameter ? ports[port].parameter->maxValue : 1.0f;
}

params_Info* QV_ViewControl::getParamInfo(int32_t port)
{
    if (port < 0 || port >= numPorts) {
        QV_STD::debugPrint("QV_ViewControl::getParamInfo( %d ) exceeds port in %s", port, name);
        return nullptr;
    }
    return ports[port].parameter;
}

// value is the base parameter ID, and data points at the new offset. A port matches when its ID
// minus its current offset equals the base. E.g. base 10, offset 0 and new offset 3 move a port
// from parameter 10 to 13; a later new offset 5 then matches again (13-3=10) and moves it to 15.
void QV_ViewControl::handlePortOffsetMessage(QV_Object* /*sender*/, int32_t value, void* data)
{
    if (!data) return;
    const int32_t newOffset = *static_cast<const int32_t*>(data);
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    for (int32_t i = 0; i < numPorts; ++i) {
        QV_PortRecord& rec = ports[i];
        if (!rec.parameter || rec.parameter->ParamID - rec.parameterOffset != value) continue;
        if (rec.parameterOffset == newOffset) continue;
        params_Info* target = vi->getParameterInfo(value + newOffset, false);
        if (!target) continue;
        rec.parameterOffset = newOffset;
        vi->connect(&rec, value + newOffset, true);
        rec.parameter = target;
        vi->showMeter(&rec, target);
        // Shows the new parameter's value at once.
        if (const void* current = vi->getParameterValue(value + newOffset)) setParameterValue(i, current);
    }
}

// ---------------------------------------------------------------------------
// Gestures
// ---------------------------------------------------------------------------

bool QV_ViewControl::beginMouseChange(const QV_Point& point, int32_t modifiers)
{
    // A click ends keyboard typing. Edit mode hands the click to the skin editing code and opens
    // no parameter gesture.
    typedDigits = false;
    mouseDownPoint = point;
    mouseDownModifiers = modifiers;
    if (controlFlags & k_ctrlEditMode) return QV_beginEditModeChange(this, point, modifiers);

    mouseChangeActive = true;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // Automatable ports begin a host touch, and each undoable port gets one step. A whole-state
    // flag on any port adds one state step and ends the loop: later ports get neither touch nor
    // step, while steps already added stay.
    for (int32_t i = 0; i < numPorts; ++i) {
        params_Info* p = ports[i].parameter;
        if (!p) continue;
        if ((p->flags & k_automatable) && vi) vi->touchParameter(p->ParamID, true);
        if (!vm) continue;
        if (p->flags & k_undoWholeState) {
            addStateStep(vm, this);
            break;
        }
        if (!(p->flags & k_undoNone) && isUndoKind(paramKind(p->type))) {
            addParameterStep(vm, "Change Parameter", p, this);
        }
    }
    // When mouseDown keeps the gesture, it stays open until trackMouseUp. Otherwise it is closed
    // here.
    if (mouseDown(point, modifiers)) return true;

    if (vm) vm->validateUndo();
    closeGestures(this);
    mouseChangeActive = false;
    return false;
}

void QV_ViewControl::trackMouseDrag(const QV_Point& point, int32_t modifiers)
{
    if (controlFlags & k_ctrlEditMode) {
        QV_trackEditModeDrag(this, point);
        return;
    }
    mouseDrag(point, modifiers);
}

void QV_ViewControl::trackMouseUp(const QV_Point& point, int32_t modifiers)
{
    if (controlFlags & k_ctrlEditMode) {
        // The view manager closes the step of the move or resize.
        controlFlags &= ~k_ctrlDragMask;
        return;
    }
    mouseUp(point, modifiers);
    // The last value is set in mouseUp before the touches close and the undo is checked.
    closeGestures(this);
    mouseChangeActive = false;
    if (QV_ViewMan* vm = getViewManager()) vm->validateUndo();
}

void QV_ViewControl::beginWheelChange()
{
    // Set even on the early return, but endParameterEdit only acts when gestures are used.
    wheelChangeActive = true;
    // A wheel during a mouse gesture opens nothing. Unlike the mouse path, every bound port is
    // touched and no undo flags are checked.
    if (mouseChangeActive || !usesGestures()) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    for (int32_t i = 0; i < numPorts; ++i) {
        params_Info* p = ports[i].parameter;
        if (!p) continue;
        if (vi) vi->touchParameter(p->ParamID, true);
        if (vm && isUndoKind(paramKind(p->type))) {
            addParameterStep(vm, "Wheel Parameter", p, this);
            vm->wheelStepOpen = true;
        }
    }
}

void QV_ViewControl::endParameterEdit()
{
    // Closes the touch of every bound port. wheelChangeActive is cleared in every case.
    if (wheelChangeActive && usesGestures()) {
        QV_ViewMan* vm = getViewManager();
        QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
        for (int32_t i = 0; i < numPorts; ++i) {
            params_Info* p = ports[i].parameter;
            if (p && vi) vi->touchParameter(p->ParamID, false);
        }
        if (vm) vm->validateUndo();
    }
    wheelChangeActive = false;
}

// ---------------------------------------------------------------------------
// Keyboard control
// ---------------------------------------------------------------------------


bool QV_ViewControl::acceptsKeyFocus()
{
    QV_ViewMan* vm = getViewManager();
    // Clears the shared typed text unless this control is typing, even when focus is then refused.
    if (!typedDigits) s_typed[0] = 0;
    if (!vm || !vm->isKeyControlEnabled() || isContainer()) return false;
    return keyControlParameter(this) != nullptr;
}

bool QV_ViewControl::handleKeyDown(int32_t keyCode, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm || !vm->isKeyControlEnabled()) return false;
    params_Info* p = keyControlParameter(this);
    if (!p) return false;
    // Each key ends typing unless a branch below turns it on again, so typed text survives only
    // across keys that keep typing.
    const bool wasTyping = typedDigits;
    if (!wasTyping) s_typed[0] = 0;
    typedDigits = false;

    const bool isFloat = paramKind(p->type) == k_float;
    const float lo = p->minValue;
    const float hi = p->maxValue;
    const float* current = static_cast<const float*>(getPortData(0));
    // Key codes 3 and 13 both count as Enter.
    const bool enter = keyCode == 3 || keyCode == 13;

    // An integer port with a value menu picks menu entries by typed text. Without a menu, it falls
    // through to the numeric keys below.
    if (!isFloat) {
        if (QV_ValueMenu* menu = getValueMenu(0)) {
            if (keyCode >= 33 && keyCode <= 127) {
                // The retry drops what was typed before and starts again
                // with this character; it runs at most once.
                for (int32_t attempt = 0; attempt < 2; ++attempt) {
                    const bool hadText = s_typed[0] != 0;
                    appendTyped(static_cast<char>(keyCode));
                    QV_STD::debugPrint("oh the char! %s", s_typed);
                    typedDigits = true;
                    const QV_ValueMenuEntry* entry = menu->findBestMatch(s_typed);
                    // With menu entries "Low" and "High", typing "L" then "x" fails on "Lx". The
                    // text is then cleared and "x" is tried alone; with no match it shows "?!?"
                    // and keeps "x".
                    if (entry || !hadText) {
                        publishKeyFeedback(this, "Value", entry ? entry->label : "?!?");
                        return true;
                    }
                    s_typed[0] = 0;
                }
                return true;
            }
            // Enter applies the best match, clamped to the parameter's range, and clears the text.
            if (enter && s_typed[0]) {
                const QV_ValueMenuEntry* entry = menu->findBestMatch(s_typed);
                s_typed[0] = 0;
                if (!entry) return true;
                float v = static_cast<float>(entry->value);
                if (v > hi) v = hi;
                if (v < lo) v = lo;
                changeParameterValue(0, &v);
                return true;
            }
            // Other keys are left unhandled when there is a menu.
            return false;
        }
    }

    // Steps: a hundredth with shift on a float, ten with control, else one.
    auto stepFor = [isFloat](bool shift, bool control) {
        if (shift && isFloat) return 0.01f;
        return control ? 10.0f : 1.0f;
    };
    const bool shift = (modifiers & k_modShift) != 0;
    const bool control = (modifiers & k_modControl) != 0;
    float delta = 0.0f;
    switch (keyCode) {
    case '+':
    case 's': delta = stepFor(shift, control); break;
    case '-':
    case 'a': delta = -stepFor(shift, control); break;
    case 'w': delta = stepFor(shift, true); break;
    case 'q': delta = -stepFor(shift, true); break;
    case 'x': delta = stepFor(true, true); break;
    case 'y': delta = -stepFor(true, true); break;
    default: break;
    }
    // Zero means the key was not a step key.
    if (delta != 0.0f) {
        if (!current) {
            // Logged only for increasing steps.
            if (delta > 0.0f) QV_STD::debugPrint("value is NULL");
            return false;
        }
        // Steps are in the unit shown: one step of an output gain is one dB.
        float v = *current + static_cast<float>(qvStoredValue(p, delta));
        if (v > hi) v = hi;
        if (v < lo) v = lo;
        changeParameterValue(0, &v);
        return true;
    }
    // Digits and '.' need a readable value. They are shown as "Number" feedback and applied only
    // on Enter.
    if (keyCode == '.' || (keyCode >= '0' && keyCode <= '9')) {
        if (!current) return false;
        appendTyped(static_cast<char>(keyCode));
        typedDigits = true;
        publishKeyFeedback(this, "Number", s_typed);
        invalidate();
        return true;
    }
    if (enter && s_typed[0]) {
        if (!current) return false;
        float v = 0.0f;
        if (isFloat) {
            // Typed in the unit shown, so that it reads back as typed.
            v = static_cast<float>(qvStoredValue(p, std::strtof(s_typed, nullptr)));
        } else {
            // Read as a whole number; ten digits may not fit an int32.
            const long long n = std::strtoll(s_typed, nullptr, 10);
            // Very long inputs lose precision in the float; e.g. 9999999999 cannot be held
            // exactly.
            v = static_cast<float>(n);
        }
        s_typed[0] = 0;
        // Written as !(v <= hi), so a NaN becomes the maximum rather than passing both clamps.
        if (!(v <= hi)) v = hi;
        if (v < lo) v = lo;
        changeParameterValue(0, &v);
        return true;
    }
    return false;
}


// Shows the text of port 0 only when keyboard control would apply to this control.
void QV_ViewControl::showValueHint()
{
    QV_ViewMan* vm = getViewManager();
    if (!vm || !vm->isKeyControlEnabled() || !keyControlParameter(this)) return;
    if (const void* current = getPortData(0)) getValueString(0, current);
}

// ---------------------------------------------------------------------------
// Focus frame and lock indicator
// ---------------------------------------------------------------------------

void QV_ViewControl::drawOverlay(QV_Context* context)
{
    if (controlFlags & k_ctrlEditMode) {
        QV_drawEditOverlay(this, context);
        return;
    }
    QV_ViewMan* vm = getViewManager();
    // Only the focused control that would take key focus gets a frame. Calling acceptsKeyFocus
    // here can clear the shared typed text when this control is not typing.
    if (!context || !vm || !vm->isKeyControlEnabled() || vm->getFocusControl() != this || !acceptsKeyFocus()) return;
    context->setColourPacked(0xff800080u);
    drawOutline(context, false, nullptr, nullptr);
    // Set here and never cleared in this file.
    focusDrawn = true;
}

void QV_ViewControl::drawLockIndicator(QV_Context* context)
{
    if (!context || !visible) return;
    bool locked = false;
    // One locked port is enough to show the indicator.
    for (int32_t i = 0; i < numPorts && !locked; ++i) {
        if (ports[i].parameter && (ports[i].parameter->flags & k_locked)) locked = true;
    }
    if (!locked) return;
    QV_ViewMan* vm = getViewManager();
    QV_Graphic* lock = vm ? vm->findGraphic("Lock") : nullptr;
    if (lock) {
        // Registered as used once, so that the image gets loaded; every
        // draw registering again would keep it counted as used for ever.
        if (lock->getUserCount() == 0) lock->retain(this);
        float w = lock->getWidth();
        float h = lock->getHeight();
        if (w > 0.0f && h > 0.0f) {
            // Shrinks to fit and never enlarges. A 32x32 lock in 20x40 bounds gets scale min(1,
            // 0.625, 1.25) = 0.625, so it is drawn at 20x20, centred across and sitting on the
            // bottom edge.
            const float scale = std::fmin(1.0f, std::fmin(bounds.width / w, bounds.height / h));
            w *= scale;
            h *= scale;
            const QV_Rect target{bounds.x + (bounds.width - w) / 2.0f, bounds.y + bounds.height - h, w, h};
            lock->drawFrame(context, target, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
        }
        return;
    }
    // Without a lock graphic, a small "locked" text is drawn, and the font size is restored
    // afterwards.
    context->setColourPacked(0xff8800ffu);
    const float oldSize = context->getFontSize();
    context->setFontSize(10.0f);
    context->drawText("locked", bounds, 1, 1);
    context->setFontSize(oldSize);
}
