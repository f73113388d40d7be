/*
 * Forwards every gesture made on the link to its two linked controls. mouseDown asks each control
 * to begin a mouse change and records which ones took it. mouseDrag passes the point on, mirrored
 * about the press point for the first control when alt was held at the press. mouseUp sends one
 * last drag and then ends the change only on the controls that took the press. A forwarding flag,
 * held by a scoped guard for each pass, makes a link that is reached again during its own
 * forwarding ignore the call, and setLinkedControl refuses any control whose chain of links leads
 * back to this one. Linked controls that leave are remembered by name and relinked when a control
 * with that name comes back; links are saved and loaded as property lines naming the linked
 * control.
 */
#include "editors/QV_View_ControlLink.h"

#include <algorithm>
#include <cstring>

#include "controls/QV_View_Knob.h"
#include "controls/QV_View_Slider.h"
#include "controls/QV_WidgetMenus.h"
#include "core/QV_STD.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

const int32_t k_integerTypes[] = {0};
// The single port, whose values setParameterValue ignores.
const QV_PortDefinition k_linkPorts[] = {{0, "dummyParam", 1, k_integerTypes}};
// Indexed by k_graphicBackground and k_graphicActive.
const char k_linkGraphics[2][32] = {"ControlLinkBackground", "ControlLinkActiveState"};
constexpr int32_t k_labelBelowCentre = 23 << 8;
// Broadcast to every control.
constexpr int32_t k_maskAllControls = 0x800;
// The "Lock"/"Locked" entry of the learn menu.
constexpr int32_t k_kindLock = 28;
// Property names for slot 0 and slot 1; writing and reading use the same table, so a saved line
// loads back into the same slot.
const char* const k_propertyNames[2] = {"linkedControl1", "linkedControl2"};

// Only knobs and sliders give a parameter to the learn menu.
bool isKnobOrSlider(QV_ViewControl* control)
{
    return dynamic_cast<QV_View_Knob*>(control) || dynamic_cast<QV_View_Slider*>(control);
}

// Marks a link as passing something on to its linked controls for as long
// as it lives; a link reached again while marked is on a loop and stops it.
class Forwarding
{
public:
    explicit Forwarding(bool& flag) : flag(flag) { flag = true; }
    // The flag is cleared on every exit from the guard's scope, early returns included.
    ~Forwarding() { flag = false; }
    // Not copyable: a copy's destructor would clear the flag while the first guard still holds it.
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

private:
    bool& flag;
};

} // namespace

const ControlTypeInfo QV_View_ControlLink::typeInfo = {
    "ControlLink", 28, 28, k_labelBelowCentre, &QV_View_ControlLink::create, nullptr, 0};

QV_ViewControl* QV_View_ControlLink::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_ControlLink(viewMan, bounds);
}

QV_View_ControlLink::QV_View_ControlLink(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), linked{nullptr, nullptr}, lostNames{}, tookPress{false, false},
      pressPoint{0, 0}, dragPoint{0, 0}, rightPressed(false), pressed(false), activityTicks(0), menus{0, 0},
      mirrorDrag(false), hidingFromSearch(false), forwarding(false), midiLearnable(1)
{
    char linkName[k_guiNameSize];
    // Example: instance number 3 gives the default name "ControlLink 3".
    QV_STD::Snprintf(linkName, sizeof(linkName), "ControlLink %d", instanceNumber);
    setName(linkName);
    creator = &QV_View_ControlLink::create;
    initControl(0, 1, k_linkPorts, 0, nullptr, 0, nullptr, 2, k_linkGraphics, true);
}

QV_View_ControlLink::~QV_View_ControlLink() = default;

const ControlTypeInfo* QV_View_ControlLink::getControlTypeInfo() const { return &typeInfo; }

void QV_View_ControlLink::setParameterValue(int32_t /*port*/, const void* /*value*/) {}

bool QV_View_ControlLink::wouldLoop(QV_ViewControl* control) const
{
    // Walk the links that start at the candidate; meeting this link again
    // means a gesture on it would come back to it without end. The walk is
    // bounded so that even a loop that does not pass here ends it.
    std::vector<QV_ViewControl*> pending{control};
    std::vector<const QV_View_ControlLink*> seen;
    while (!pending.empty()) {
        QV_ViewControl* next = pending.back();
        pending.pop_back();
        // Example: A links to B and B links to A; linking B into A walks B, then B's linked A,
        // meets this link and refuses.
        if (next == this) return true;
        auto* link = dynamic_cast<QV_View_ControlLink*>(next);
        if (!link || std::find(seen.begin(), seen.end(), link) != seen.end()) continue;
        seen.push_back(link);
        for (QV_ViewControl* c : link->linked)
            if (c) pending.push_back(c);
    }
    return false;
}

void QV_View_ControlLink::setLinkedControl(int32_t n, QV_ViewControl* control)
{
    // Slot numbers other than 0 and 1 are ignored without logging.
    if (n < 0 || n > 1) return;
    if (control && wouldLoop(control)) {
        QV_STD::debugPrint("%s refuses %s as linked control %d: the links would go round in a loop\n", name,
                           control->getName(), n + 1);
        // A refused control empties the slot, so whatever was linked there before is unlinked too.
        control = nullptr;
    }
    linked[n] = control;
    // Any explicit link or unlink cancels a pending relink by remembered name.
    lostNames[n][0] = 0;
    invalidate();
}

void QV_View_ControlLink::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgControlGoing && sender) {
        // The leaving control's name is kept and its press flag cleared, so a later mouseUp ends
        // no gesture on it.
        for (int32_t n = 0; n < 2; ++n)
            if (linked[n] && sender == static_cast<QV_Object*>(linked[n])) {
                QV_STD::copyText(lostNames[n], sizeof lostNames[n], linked[n]->getName());
                linked[n] = nullptr;
                tookPress[n] = false;
            }
    } else if (message == k_msgControlBack && sender) {
        // Only an empty slot with a remembered name is refilled, and through setLinkedControl, so
        // the loop check still applies and the remembered name is cleared.
        if (auto* back = dynamic_cast<QV_ViewControl*>(sender))
            for (int32_t n = 0; n < 2; ++n)
                if (!linked[n] && lostNames[n][0] && std::strcmp(back->getName(), lostNames[n]) == 0)
                    setLinkedControl(n, back);
    }
    // The base sees every message, the handled ones too.
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Gestures
// ---------------------------------------------------------------------------

bool QV_View_ControlLink::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // A press that comes back round a loop of links is refused.
    if (forwarding) return false;
    pressed = true;
    activityTicks = k_activityTicks;
    pressPoint = point;
    dragPoint = point;
    // Alt is read only at the press; every drag until the next press keeps that choice.
    mirrorDrag = (modifiers & k_modAlt) != 0;
    tookPress[0] = tookPress[1] = false;

    // A secondary press opens the learn menu (only when something is linked) instead of
    // forwarding, and returns false with pressed cleared.
    if (modifiers & k_modSecondary) {
        rightPressed = true;
        QV_ViewMan* vm = getViewManager();
        if (vm && (linked[0] || linked[1])) {
            vm->beginPopupMenu(this, point, 0);
            addMidiLearnMenu(0);
            vm->showPopupMenu();
        }
        pressed = false;
        invalidate();
        return false;
    }

    rightPressed = false;
    const Forwarding guard(forwarding);
    for (int32_t n = 0; n < 2; ++n)
        if (linked[n]) tookPress[n] = linked[n]->beginMouseChange(point, modifiers);
    const bool taken = tookPress[0] || tookPress[1];
    // When neither control took the press the link stays unpressed, but the ticks set above still
    // show the active graphic for a few timer calls.
    if (!taken) {
        rightPressed = false;
        pressed = false;
    }
    invalidate();
    return taken;
}

void QV_View_ControlLink::mouseDrag(const QV_Point& point, int32_t modifiers)
{
    // After a secondary press rightPressed stays set, so drags are dropped until the next primary
    // press.
    if (rightPressed || forwarding) return;
    const Forwarding guard(forwarding);
    activityTicks = k_activityTicks;
    dragPoint = point;
    if (linked[0]) {
        // Example: press at (10,10) and drag to (14,7) gives (6,13) for the first control, while
        // the second control gets (14,7).
        const QV_Point mirrored{2 * pressPoint.x - point.x, 2 * pressPoint.y - point.y};
        linked[0]->mouseDrag(mirrorDrag ? mirrored : point, modifiers);
    }
    if (linked[1]) linked[1]->mouseDrag(point, modifiers);
    invalidate();
}

void QV_View_ControlLink::mouseUp(const QV_Point& point, int32_t modifiers)
{
    if (forwarding) return;
    // The release point goes out as a final drag before the gestures end; the guard is taken after
    // it, because mouseDrag takes its own guard and would return at once if forwarding were
    // already set.
    mouseDrag(point, modifiers);
    const Forwarding guard(forwarding);
    rightPressed = false;
    pressed = false;
    // Only a control that took the press has a gesture to end: the others
    // ended theirs when they refused it.
    for (int32_t n = 0; n < 2; ++n) {
        if (linked[n] && tookPress[n]) linked[n]->endMouseChange(point, modifiers);
        tookPress[n] = false;
    }
    invalidate();
}

void QV_View_ControlLink::mouseDoubleClick(const QV_Point& point, int32_t modifiers)
{
    if (forwarding) return;
    const Forwarding guard(forwarding);
    for (QV_ViewControl* c : linked)
        if (c) c->mouseDoubleClick(point, modifiers);
    invalidate();
}

void QV_View_ControlLink::mouseWheel(int32_t direction, int32_t modifiers)
{
    if (forwarding) return;
    const Forwarding guard(forwarding);
    activityTicks = k_activityTicks;
    for (QV_ViewControl* c : linked)
        if (c) c->mouseWheel(direction, modifiers);
    invalidate();
}

void QV_View_ControlLink::timer()
{
    // Counts down and redraws only on the step that reaches zero; with k_activityTicks of 3 the
    // active graphic goes on the third timer call after the last gesture.
    if (activityTicks <= 0) return;
    if (--activityTicks == 0) invalidate();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_ControlLink::draw(QV_Context* context)
{
    if (!context) return;
    if (QV_Graphic* background = getGraphic(k_graphicBackground))
        background->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // The active graphic is drawn over the background while pressed or while ticks remain.
    if (showsActive())
        if (QV_Graphic* active = getGraphic(k_graphicActive))
            active->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
}

void QV_View_ControlLink::addMidiCCMenu(QV_Context* context)
{
    // With MIDI learn turned off the link adds nothing.
    if (isMidiLearnable()) QV_ViewControl::addMidiCCMenu(context);
}

// ---------------------------------------------------------------------------
// MIDI learn and menus
// ---------------------------------------------------------------------------

void QV_View_ControlLink::getLearnableParameters(std::vector<params_Info*>& list)
{
    // Guarded like the gestures, so a loop of links cannot recurse here.
    if (forwarding) return;
    const Forwarding guard(forwarding);
    for (QV_ViewControl* c : linked)
        if (c) c->getLearnableParameters(list);
}

void QV_View_ControlLink::addMidiLearnMenu(int32_t menu)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    params_Info* list[2] = {};
    int32_t count = 0;
    for (QV_ViewControl* c : linked)
        if (c && isKnobOrSlider(c))
            if (params_Info* p = c->getParamInfo(0)) list[count++] = p;
    // Sorted by name so the order does not depend on the slot: "Cutoff" in slot 1 and "Attack" in
    // slot 2 are swapped.
    if (count == 2 && std::strcmp(list[0]->name, list[1]->name) > 0) std::swap(list[0], list[1]);
    addMidiLearnMenuItems(menu, vm, list, count, true);
}

bool QV_View_ControlLink::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = qv_menus::beginContextMenu(this, point, open);
    if (!vm) return false;
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    // The sub-menu ids are kept in menus so performMenu can tell which slot a pick belongs to;
    // each is announced to all controls with that slot's current control.
    menus[0] = vm->addSubMenu(0, "Linked Control 1", nullptr);
    sendMessage(k_maskAllControls, k_msgControlChoice, menus[0], linked[0]);
    menus[1] = vm->addSubMenu(0, "Linked Control 2", nullptr);
    sendMessage(k_maskAllControls, k_msgControlChoice, menus[1], linked[1]);
    return qv_menus::endContextMenu(vm, open);
}

bool QV_View_ControlLink::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Missing items and index 0 are consumed without action.
    if (!item || index == 0) return true;
    const int32_t kind = qv_menus::kindOf(item);
    if (menuValue == 0 && kind == k_kindLock) {
        // The entry shows the state before the choice: a checked "Locked"
        // unlocks.
        const bool lock = (item->parentFlags & k_menuChecked) == 0;
        QV_ViewMan* vm = getViewManager();
        QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
        // Only linked knobs are locked or unlocked, each through its first parameter info.
        for (QV_ViewControl* c : linked)
            if (vi && dynamic_cast<QV_View_Knob*>(c))
                if (params_Info* p = c->getParamInfo(0)) vi->lockParameter(p, lock ? 1 : 0);
        invalidate();
        return true;
    }
    if ((menuValue == 0 || menuValue == qv_menus::k_contextMenu) && kind == qv_menus::k_pickCommand) {
        const int32_t command = qv_menus::commandOf(item);
        // The pick comes from the item's data, or from its target when data is null; a null pick
        // unlinks the slot.
        auto* picked = static_cast<QV_ViewControl*>(item->data ? item->data : item->target);
        for (int32_t n = 0; n < 2; ++n) {
            // An id of 0 means the sub-menu was never made, so it matches no command.
            if (command != menus[n] || menus[n] == 0) continue;
            setLinkedControl(n, picked);
            QV_STD::debugPrint(n == 0 ? "linked control 1: %s" : "linked control 2: %s",
                               picked ? picked->getName() : "");
            return true;
        }
    }
    // Items not handled above go to the base.
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Hit tests
// ---------------------------------------------------------------------------

QV_ViewControl* QV_View_ControlLink::getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best)
{
    QV_ViewControl* found = QV_ViewControl::getControlInPoint(point, relative, best);
    // During findControlBeneath the link drops out of hit tests, but only outside edit mode.
    if (found == this && hidingFromSearch && !isInEditMode()) return nullptr;
    return found;
}

QV_ViewControl* QV_View_ControlLink::findControlBeneath()
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    hidingFromSearch = true;
    // Example: bounds x 100, width 28 give centre x 114.
    const QV_Point centre{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
    QV_ViewControl* found = rootPane ? rootPane->getControlInPoint(centre, false, nullptr) : nullptr;
    hidingFromSearch = false;
    return found;
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_ControlLink::writePropertyLines(FILE* file)
{
    QV_ViewControl::writePropertyLines(file);
    if (!file) return;
    // One line per filled slot, naming the linked control; an empty slot writes nothing.
    for (int32_t n = 0; n < 2; ++n)
        if (linked[n])
            std::fprintf(file, "\nPROPERTY control='%s' name='%s' id='1' value='%s'", name, k_propertyNames[n],
                         linked[n]->getName());
    // Only the off state is written; on is the value set at construction.
    if (!midiLearnable) std::fprintf(file, "\nPROPERTY control='%s' name='isMidiLearnable' id='1' value='no'", name);
}

void QV_View_ControlLink::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && valueText) {
        for (int32_t n = 0; n < 2; ++n) {
            if (std::strcmp(propertyName, k_propertyNames[n]) != 0) continue;
            QV_ViewControl* found = qv_menus::findByNameFromRoot(this, valueText);
            // A name that is not found leaves the slot empty and is logged.
            setLinkedControl(n, found);
            if (!found)
                QV_STD::debugPrint("WOOOPS... %s wants %s %s, but it doesn't exist...\n", name, k_propertyNames[n],
                                   valueText);
        }
        // Only the exact text "no" turns learning off here; other values leave it as it is.
        if (std::strcmp(propertyName, "isMidiLearnable") == 0 && std::strcmp(valueText, "no") == 0) midiLearnable = 0;
    }
    // The base reads the descriptor line of "isMidiLearnable": "YES" is on,
    // anything else off.
    QV_ViewControl::setProperty(propertyName, id, valueText);
}

int32_t QV_View_ControlLink::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    const int32_t base = QV_ViewControl::getPropertyDescriptors(list);
    // With a null list only the count is reported: the base's count plus one for the
    // isMidiLearnable flag.
    if (!list) return base + 1;
    list[base] = makePropertyDescriptor(QV_PROPERTY_FLAG, "isMidiLearnable", &midiLearnable, 0, 1, 1, 1);
    return base + 1;
}
