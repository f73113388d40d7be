/*
 * Implements a round snapshot dial. It holds a list of snapshot parameters; each one has a base
 * ParamID and an alias ParamID, and a slot's copy lies a fixed distance past the base. Port 0
 * holds a continuous position in 0..slotCount. It is turned by vertical drag or the wheel through
 * turnTo, which can also select the nearest slot. A press on the outer ring selects a slot, and
 * selectSlot re-binds controls to that slot's copies by sending an offset. The ring's popup menu
 * copies, pastes and interpolates slot values. The context menu edits the parameter list, which
 * writeSetupText and setProperty save and restore.
 */
#include "controls/QV_View_SnapshotDial.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "module/QV_AudioObject.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Single-entry kind lists for the two port definitions below: port 0 takes a float parameter and
// port 1 a meter parameter.
constexpr int32_t k_floatKinds[] = {k_float};
constexpr int32_t k_meterKinds[] = {k_meter};
const QV_PortDefinition k_dialPorts[2] = {{0, "SnapshotDial Value", 1, k_floatKinds},
                                          {1, "Snapshot Meter", 1, k_meterKinds}};
// Names of the three colour slots and seven skin graphics passed to initControl; the k_g constants
// below index the graphic list by position.
const char k_dialColourNames[3][32] = {"Background", "Border", "Value"};
const char k_dialGraphicNames[7][32] = {"SnapshotDialBackground", "SnapshotDialValue", "SelectCirc", "DialCirc",
                                        "DialHighlite",           "DialDownlite",      "DialMeter"};
enum : int32_t {
    k_gBackground = 0,
    k_gSelect = 2,
    k_gDial = 3,
    k_gHighlite = 4,
    k_gDownlite = 5,
    k_gMeter = 6,
};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Tag of the context menu built by createMenu; the ring menu uses tag 0, and performMenu uses the
// tag to tell the two apart.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
constexpr float k_pi = 3.14159265358979f;
constexpr float k_ringInside = 0.65f;
constexpr int32_t k_aliasChoices = 32;

// Ring menu commands (tag 0) and context-menu commands.
enum : int32_t {
    k_cmdAutoSelect = 1,
    k_cmdInterpolateCounter = 20,
    k_cmdInterpolateClockwise = 21,
    k_cmdCopy = 30,
    k_cmdPaste = 31,
    k_cmdAddParameter = 1,
    k_cmdRemoveParameter = 2,
    // Alias commands take k_cmdFirstAlias plus the snapshot index, so snapshot 2 gets command 5.
    k_cmdFirstAlias = 3,
};

// Packs a command into the upper 16 bits and a kind into the lower 16; performMenu splits item ids
// the same way. For example, itemCode(30, 5) is 0x1E0005.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// Wraps an angle into [0, one turn] by whole turns.
float wrapTurn(float g)
{
    // A non-finite angle would poison position, so it resets to 0.
    if (!std::isfinite(g)) return 0.0f;
    // A value of exactly one turn passes through unchanged. For example, -10 becomes -10 - (-1 *
    // 336) = 326.
    if (g < 0.0f || g > QV_View_SnapshotDial::k_turnPixels)
        g -= std::floor(g / QV_View_SnapshotDial::k_turnPixels) * QV_View_SnapshotDial::k_turnPixels;
    return g;
}

// A fixed name field (not terminated when full) as a terminated text.
void copyField(char* out, size_t outSize, const char* field, size_t fieldSize)
{
    // Copies at most fieldSize bytes and at most outSize - 1 bytes, so an 8-byte name field with
    // no terminator still fits a 9-byte buffer with its terminator.
    size_t n = 0;
    while (n < fieldSize && n + 1 < outSize && field[n]) ++n;
    std::memcpy(out, field, n);
    out[n] = 0;
}

} // namespace

// The type name, constants and factory by which the control type is registered and created.
const ControlTypeInfo QV_View_SnapshotDial::typeInfo = {
    "SnapshotDial", 129, 129, k_labelBelowCentre, &QV_View_SnapshotDial::create, nullptr, 0};

QV_ViewControl* QV_View_SnapshotDial::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_SnapshotDial(viewMan, bounds);
}

QV_View_SnapshotDial::QV_View_SnapshotDial(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), currentSlot(0), menuTargetSlot(0), autoSelect(1), slotCount(8.0f), position(0.0f),
      meterValue(0.0f), snapshotCount(0), menuSlot(0), scrapbookFilled(false), lastY(0.0f)
{
    // Marks every base and alias as none (-1); getSlotParameter treats a base that is not positive
    // as no parameter.
    for (int32_t i = 0; i < k_maxSnapshotParameters; ++i) {
        baseIds[i] = -1;
        aliasIds[i] = -1;
        scrapbook[i] = 0.0f;
    }
    char dialName[k_guiNameSize];
    QV_STD::Snprintf(dialName, sizeof(dialName), "SnapshotDial %d", instanceNumber);
    setName(dialName);
    creator = &QV_View_SnapshotDial::create;
    // Sets up two ports, three colour slots and seven graphic slots for the skin.
    initControl(0, 2, k_dialPorts, 0, nullptr, 3, k_dialColourNames, 7, k_dialGraphicNames, true);
}

QV_View_SnapshotDial::~QV_View_SnapshotDial() = default;

const ControlTypeInfo* QV_View_SnapshotDial::getControlTypeInfo() const { return &typeInfo; }

// Rounds the float slot count to an integer, so 7.6 gives 8. Returns 0 for non-finite values or
// values outside 0.5..4096, and every caller treats 0 as nothing to select, draw or interpolate.
int32_t QV_View_SnapshotDial::slotsRounded() const
{
    if (!std::isfinite(slotCount) || slotCount < 0.5f || slotCount > 4096.0f) return 0;
    return static_cast<int32_t>(slotCount + 0.5f);
}

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_SnapshotDial::connectParameterPort(int32_t port, params_Info* parameter)
{
    // The dial's range follows the connected float parameter: its maximum becomes the number of
    // slots.
    if (port == 0 && parameter && paramKind(parameter->type) == k_float) slotCount = parameter->maxValue;
    QV_ViewControl::connectParameterPort(port, parameter);
}

// Any port other than 0 maps to the meter value.
void* QV_View_SnapshotDial::getPortData(int32_t port) { return port == 0 ? &position : &meterValue; }

void QV_View_SnapshotDial::setParameterValue(int32_t port, const void* value)
{
    // Keeps a local copy so drawing and turnTo read the value without going back to the parameter.
    if (value) std::memcpy(port == 0 ? &position : &meterValue, value, sizeof(float));
    QV_ViewControl::setParameterValue(port, value);
}

// Polls the meter parameter on each tick, because nothing else here pushes its value.
void QV_View_SnapshotDial::timer()
{
    if (!ports[1].parameter) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const void* current = vi ? vi->getParameterValue(ports[1].parameter->ParamID) : nullptr;
    if (!current) return;
    float v = 0.0f;
    std::memcpy(&v, current, sizeof v);
    // Changes of 0.01 or less are ignored to avoid redrawing for noise.
    if (std::fabs(v - meterValue) > 0.01f) {
        setParameterValue(1, &v);
        invalidate();
    }
}

// ---------------------------------------------------------------------------
// Snapshot parameters and slots
// ---------------------------------------------------------------------------

int32_t QV_View_SnapshotDial::getSlotParameter(int32_t snapshot, int32_t slot)
{
    if (snapshot < 0 || snapshot >= snapshotCount) return 0;
    const int64_t base = baseIds[snapshot];
    if (base <= 0) return 0;
    // Linear in slot: the copy for slot s is base + (alias - base) * s. For example, base 100,
    // alias 110 and slot 3 give 130. With no alias (-1), slot 0 still gives the base, and slot 1
    // gives -1, which the range check rejects.
    const int64_t id = base + (int64_t(aliasIds[snapshot]) - base) * slot;
    // Alias arithmetic may leave the table (a stale or hand-written alias):
    // such a copy does not exist.
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // Without an editor interface the count is 0, so every id is rejected.
    const int64_t count = vi ? vi->getNumAllParameters() : 0;
    return id >= 1 && id < count ? static_cast<int32_t>(id) : 0;
}

bool QV_View_SnapshotDial::addSnapshotParameter(int32_t paramId)
{
    // The base and alias arrays have a fixed capacity, so an add to a full list is refused rather
    // than written past the end.
    if (snapshotCount >= k_maxSnapshotParameters) {
        QV_STD::debugPrint("SnapshotDial: no room for another snapshot parameter (%d at most)",
                           k_maxSnapshotParameters);
        return false;
    }
    baseIds[snapshotCount] = paramId;
    aliasIds[snapshotCount] = -1;
    ++snapshotCount;
    return true;
}

void QV_View_SnapshotDial::selectSlot(int32_t slot)
{
    // Records the slot even when no parameter can be re-bound, so drawing and the interpolation
    // menu still follow it.
    currentSlot = slot;
    for (int32_t i = 0; i < snapshotCount; ++i) {
        const int32_t id = getSlotParameter(i, slot);
        if (id == 0) continue;
        // The offset is sent to controls by the base ParamID. A copy that lies below its base
        // gives a negative offset, and that snapshot is skipped.
        int32_t offset = id - baseIds[i];
        if (offset >= 0) sendMessage(k_maskControls, k_msgPortOffset, baseIds[i], &offset);
    }
    invalidate();
}

bool QV_View_SnapshotDial::isOnRing(const QV_Point& point) const
{
    const float dx = bounds.x + bounds.width / 2.0f - point.x;
    const float dy = bounds.y + bounds.height / 2.0f - point.y;
    const float half = bounds.width / 2.0f;
    // The radius is half the width only. The point is on the ring once its distance from the
    // centre is more than 0.65 of that radius, which also includes points beyond the circle.
    return half > 0.0f && std::sqrt(dx * dx + dy * dy) / half > k_ringInside;
}

int32_t QV_View_SnapshotDial::ringSlot(const QV_Point& point) const
{
    const int32_t n = slotsRounded();
    if (n <= 0) return 0;
    const float dx = bounds.x + bounds.width / 2.0f - point.x;
    const float dy = bounds.y + bounds.height / 2.0f - point.y;
    // The vector runs from the point to the centre, and y grows downward. A point straight above
    // the centre gives theta = pi, and angles grow clockwise from there.
    const float theta = std::atan2(dx, -dy);
    // Adds half a slot so each slot is centred on its mark. With n = 8, a point straight above
    // gives (1 + 0.0625) * 8 = 8.5, which wraps to slot 0. A point straight right gives (0.25 +
    // 0.0625) * 8 = 2.5, which is slot 2.
    const float f = ((theta + k_pi) / (2.0f * k_pi) + 0.5f / static_cast<float>(n)) * static_cast<float>(n);
    int32_t slot = static_cast<int32_t>(f) % n;
    if (slot < 0) slot += n;
    return slot;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_SnapshotDial::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // The secondary button opens a menu. The primary button selects on the ring or drags off it.
    const bool rightButton = (modifiers & k_modSecondary) != 0;
    if (isOnRing(point)) {
        const int32_t slot = ringSlot(point);
        if (!rightButton) {
            // A primary press on the ring only selects a slot; returning false starts no drag.
            if (slot != currentSlot) selectSlot(slot);
            return false;
        }
        if (!vm) return false;
        // Remembers the pressed slot for copy and paste, since the menu's command arrives later in
        // performMenu.
        menuSlot = slot;
        vm->beginMenu(this, point, 0);
        vm->addMenuItem(0, itemCode(k_cmdCopy, k_kindOwn), "copy", nullptr, 0, nullptr);
        if (scrapbookFilled) vm->addMenuItem(0, itemCode(k_cmdPaste, k_kindOwn), "paste", nullptr, 0, nullptr);
        // Interpolation needs two different slots: the current slot and the pressed one.
        if (slot != currentSlot) {
            menuTargetSlot = slot;
            vm->addMenuItem(0, itemCode(k_cmdInterpolateCounter, k_kindOwn), "interpolate <-", nullptr, 0, nullptr);
            vm->addMenuItem(0, itemCode(k_cmdInterpolateClockwise, k_kindOwn), "interpolate ->", nullptr, 0, nullptr);
        }
        return vm->showPopupMenu();
    }
    if (rightButton) {
        if (!vm) return false;
        vm->beginMenu(this, point, 0);
        vm->addMenuItem(0, itemCode(k_cmdAutoSelect, k_kindOwn), "AutoSelect", nullptr,
                        autoSelect ? k_stateChecked : k_stateChoice, nullptr);
        addMidiLearnMenu(0);
        addAssignMenu(0);
        return vm->showPopupMenu();
    }
    // A press inside the ring starts a drag. mouseDrag measures travel from this y value, and the
    // current position is sent at the start.
    lastY = point.y;
    sendParameterValue(0, &position);
    return true;
}

// Takes the angle in pixels of vertical travel, one turn being k_turnPixels. The position is the
// wrapped angle scaled to the slot count: with 8 slots, 126 pixels gives 3.
void QV_View_SnapshotDial::turnTo(float angle)
{
    const float n = slotCount;
    position = wrapTurn(angle) / k_turnPixels * n;
    if (autoSelect) {
        const int32_t slots = slotsRounded();
        if (slots > 0) {
            // Rounds to the nearest slot, so position 7.6 gives 8, which wraps to slot 0 with 8
            // slots.
            const int32_t m = static_cast<int32_t>(position + 0.5f) % slots;
            if (m != currentSlot) selectSlot(m);
        }
    }
    float sent = position;
    changeParameterValue(0, &sent);
}

void QV_View_SnapshotDial::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // A zero slot count would divide by zero below, so it falls back to 8.
    if (slotCount == 0.0f) {
        QV_STD::debugPrint("numSnapSots == 0");
        slotCount = 8.0f;
    }
    // Converts the current position back to pixels and adds the upward travel since the last
    // event. With 8 slots, position 2 is 84 pixels, and 42 pixels upward gives 126, that is
    // position 3.
    const float g = (lastY - point.y) + k_turnPixels / slotCount * position;
    lastY = point.y;
    turnTo(g);
}

// The release applies any movement since the last drag event.
void QV_View_SnapshotDial::mouseUp(const QV_Point& point, int32_t modifiers) { mouseDrag(point, modifiers); }

void QV_View_SnapshotDial::mouseWheel(int32_t direction, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // Records one undo entry per wheel step: the view manager's flag keeps further wheel events
    // from adding more while it stays set.
    if (ports[0].parameter && vm && !vm->wheelStepOpen) {
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[0].parameter, this));
        vm->wheelStepOpen = true;
    }
    if (slotCount == 0.0f) slotCount = 8.0f;
    // Without Shift one wheel unit moves one whole slot (42 pixels with 8 slots); with Shift it
    // moves one pixel.
    const float c = (modifiers & k_modShift) ? static_cast<float>(direction)
                                             : static_cast<float>(direction) * k_turnPixels / slotCount;
    turnTo(k_turnPixels / slotCount * position + c);
}

void QV_View_SnapshotDial::mouseDoubleClick(const QV_Point& point, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    // The undo entry is recorded before the ring test, so it is added even when the click misses
    // the ring.
    if (ports[0].parameter && vm)
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[0].parameter, this));
    if (!isOnRing(point)) return;
    // Sets the position straight to the slot number under the point, so the pointer lands on that
    // slot's mark.
    float v = static_cast<float>(ringSlot(point));
    changeParameterValue(0, &v);
}

// ---------------------------------------------------------------------------
// Copy, paste, interpolation
// ---------------------------------------------------------------------------

bool QV_View_SnapshotDial::readPlain(int32_t paramId, float* value) const
{
    // ParamID 0 is the value getSlotParameter returns for a missing copy, so it is skipped here.
    if (paramId == 0) return false;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    params_Info* p = vi ? vi->getParameterInfo(paramId, false) : nullptr;
    // Only parameters of a plain kind, whose value can be read as one float, take part in copy,
    // paste and interpolation.
    if (!p || paramKind(p->type) >= k_complex) return false;
    const void* current = vi->getParameterValue(paramId);
    if (!current) return false;
    std::memcpy(value, current, sizeof(float));
    return true;
}

void QV_View_SnapshotDial::writeWithUndo(int32_t paramId, float value)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    // The undo entry is recorded only when the parameter is known, but the write is attempted
    // either way.
    if (params_Info* p = vi->getParameterInfo(paramId, false))
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", p, this));
    vi->setParameterFromView(paramId, &value);
}

void QV_View_SnapshotDial::copySlot()
{
    QV_STD::debugPrint("copy Snapshotdial");
    for (int32_t i = 0; i < snapshotCount; ++i) {
        float v = 0.0f;
        // Each value goes to the scrapbook index of its snapshot, so paste can pair values by
        // index. A skipped parameter keeps its earlier scrapbook value.
        if (!readPlain(getSlotParameter(i, menuSlot), &v)) continue;
        scrapbook[i] = v;
        QV_STD::debugPrint("scrapBook[ %d ] = %f", i, static_cast<double>(v));
    }
    // Set even when no value could be read, so paste then writes the earlier or initial scrapbook
    // values.
    scrapbookFilled = true;
}

void QV_View_SnapshotDial::pasteSlot()
{
    if (!scrapbookFilled) return;
    QV_STD::debugPrint("paste Snapshotdial");
    for (int32_t i = 0; i < snapshotCount; ++i) {
        const int32_t id = getSlotParameter(i, menuSlot);
        float unused = 0.0f;
        // The read is only a check that the target exists and is plain; its value is discarded.
        if (!readPlain(id, &unused)) continue;
        QV_STD::debugPrint("setting %d to %f", id, static_cast<double>(scrapbook[i]));
        writeWithUndo(id, scrapbook[i]);
    }
}

void QV_View_SnapshotDial::interpolate(int32_t a, int32_t b)
{
    const int32_t n = slotsRounded();
    if (n <= 0) return;
    // Goes forward from a to b, wrapping past the last slot. With 8 slots, a = 6 and b = 1 make b
    // = 9, so slots 7 and 0 are filled.
    if (b < a) b += n;
    if (b - a <= 1) {
        QV_STD::debugPrint("two adjacent steps, nothing to interpolate");
        return;
    }
    // The factor grows by 1 / (b - a) per slot. In the example above, slot 7 gets 1/3 and slot 0
    // gets 2/3 of the way from slot 6 to slot 1.
    const float step = 1.0f / static_cast<float>(b - a);
    float f = 0.0f;
    for (int32_t s = a + 1; s < b; ++s) {
        f += step;
        QV_STD::debugPrint("interpolating for step %d with factor %f", s % n, static_cast<double>(f));
        for (int32_t i = 0; i < snapshotCount; ++i) {
            const int32_t w = getSlotParameter(i, s % n);
            float from = 0.0f;
            float to = 0.0f;
            float unused = 0.0f;
            // A snapshot is skipped when the target copy or either end copy is missing or not
            // plain.
            if (!readPlain(w, &unused) || !readPlain(getSlotParameter(i, a % n), &from) ||
                !readPlain(getSlotParameter(i, b % n), &to))
                continue;
            writeWithUndo(w, from + (to - from) * f);
        }
    }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_SnapshotDial::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // vi may be null here; only the parameter submenus need it.
    if (!vm) return false;
    // When open is false, the caller has already begun the menu, and the items are only appended
    // to it.
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    if (vi) {
        const int32_t count = vi->getNumAllParameters();
        const int32_t add = vm->addSubMenu(0, "add SnapShotParam", nullptr);
        const int32_t modules = vi->getNumModules();
        // Groups parameters by module. A module's submenu is created on its first eligible
        // parameter, so modules with none get no entry. Parameters flagged as controls are left
        // out.
        for (int32_t m = 0; m < modules; ++m) {
            QV_ModuleEntry* entry = vi->getModuleInfo(m);
            if (!entry) continue;
            int32_t sub = -1;
            for (int32_t i = 0; i < count; ++i) {
                params_Info* p = vi->getParameterInfo(i, false);
                if (!p || p->moduleID != m || (p->flags & k_control)) continue;
                if (sub < 0) sub = vm->addSubMenu(add, entry->longName, nullptr);
                // Each item carries its params_Info in its data field, which performMenu reads
                // back to learn the chosen ParamID.
                vm->addMenuItem(sub, itemCode(k_cmdAddParameter, k_kindOwn), p->name, p, 0, nullptr);
            }
        }
        // Parameters with no module (module -1) go straight into the add submenu, not under a
        // module.
        for (int32_t i = 0; i < count; ++i) {
            params_Info* p = vi->getParameterInfo(i, false);
            if (p && p->moduleID == -1 && !(p->flags & k_control))
                vm->addMenuItem(add, itemCode(k_cmdAddParameter, k_kindOwn), p->name, p, 0, nullptr);
        }
        if (snapshotCount > 0) {
            const int32_t remove = vm->addSubMenu(0, "remove SnapShotParam", nullptr);
            for (int32_t i = 0; i < snapshotCount; ++i)
                if (params_Info* p = baseIds[i] > 0 ? vi->getParameterInfo(baseIds[i], false) : nullptr)
                    vm->addMenuItem(remove, itemCode(k_cmdRemoveParameter, k_kindOwn), p->name, p, 0, nullptr);
            const int32_t alias = vm->addSubMenu(0, "set AliasParam", nullptr);
            for (int32_t i = 0; i < snapshotCount; ++i) {
                params_Info* p = baseIds[i] > 0 ? vi->getParameterInfo(baseIds[i], false) : nullptr;
                if (!p) continue;
                const int32_t sub = vm->addSubMenu(alias, p->name, nullptr);
                // Offers as alias the base itself and the parameters after it, up to 32 and not
                // past the table end. The current alias is checked.
                for (int32_t k = 0; k < k_aliasChoices && baseIds[i] + k < count; ++k) {
                    params_Info* q = vi->getParameterInfo(baseIds[i] + k, false);
                    if (!q) continue;
                    vm->addMenuItem(sub, itemCode(k_cmdFirstAlias + i, k_kindOwn), q->name, q,
                                    q->ParamID == aliasIds[i] ? k_stateChecked : k_stateChoice, nullptr);
                }
            }
        }
    }
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_SnapshotDial::performMenu(const QV_Point& position_, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 is the menu's title item, and it does nothing.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    if (kind == k_kindOwn && menuValue == k_contextMenuTag) {
        auto* p = static_cast<params_Info*>(item->data);
        if (command == k_cmdAddParameter && p) {
            addSnapshotParameter(p->ParamID);
            return true;
        }
        if (command == k_cmdRemoveParameter && p) {
            // Removes the first entry with that base by moving the last entry into its place. The
            // order changes, and with it the index under which each entry is saved.
            for (int32_t i = 0; i < snapshotCount; ++i) {
                if (baseIds[i] != p->ParamID) continue;
                --snapshotCount;
                baseIds[i] = baseIds[snapshotCount];
                aliasIds[i] = aliasIds[snapshotCount];
                baseIds[snapshotCount] = -1;
                aliasIds[snapshotCount] = -1;
                break;
            }
            return true;
        }
        // The snapshot index comes from the command; an index at or past the current count is
        // ignored.
        if (command >= k_cmdFirstAlias && command - k_cmdFirstAlias < snapshotCount && p) {
            aliasIds[command - k_cmdFirstAlias] = p->ParamID;
            return true;
        }
    }
    if (kind == k_kindOwn && menuValue == 0) {
        switch (command) {
        // Ring-menu commands use the same kind code under tag 0.
        case k_cmdAutoSelect: autoSelect = autoSelect ? 0 : 1; return true;
        case k_cmdCopy: copySlot(); return true;
        case k_cmdPaste: pasteSlot(); return true;
        case k_cmdInterpolateCounter:
            QV_STD::debugPrint("interpolate Snapshotdial counter clockwise %d - %d", currentSlot, menuTargetSlot);
            interpolate(currentSlot, menuTargetSlot);
            return true;
        case k_cmdInterpolateClockwise:
            QV_STD::debugPrint("interpolate Snapshotdial clockwise %d - %d", menuTargetSlot, currentSlot);
            interpolate(menuTargetSlot, currentSlot);
            return true;
        default: break;
        }
    }
    // Anything not handled here, including the base class's own items, is passed on.
    return QV_ViewControl::performMenu(position_, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_SnapshotDial::draw(QV_Context* context)
{
    const int32_t n = slotsRounded();
    // A dial with no valid slot count draws nothing at all, not even its background.
    if (!context || n <= 0) return;
    const float nf = static_cast<float>(n);
    bool anyGraphic = false;
    // If no skin graphic is loaded, the dial falls back to the plain drawing after the background
    // and border.
    for (int32_t g = 0; g < numGraphics; ++g) anyGraphic = anyGraphic || graphics[g];
    if (graphics[k_gBackground])
        graphics[k_gBackground]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        // The rectangle is inset by half a pixel so a 1-pixel line falls inside the bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    if (!anyGraphic) {
        drawPlain(context);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Each slot is drawn at its share of a turn, so with 8 slots slot 2 is at frame 0.25. The
        // highlight is drawn on every slot except the current one.
        const float f = static_cast<float>(i) / nf;
        if (graphics[k_gSelect]) graphics[k_gSelect]->drawFrame(context, bounds, f, 0.0f, 1.0f, nullptr, nullptr);
        if (graphics[k_gHighlite] && i != currentSlot)
            graphics[k_gHighlite]->drawFrame(context, bounds, f, 0.0f, 1.0f, nullptr, nullptr);
    }
    if (graphics[k_gMeter])
        graphics[k_gMeter]->drawFrame(context, bounds, meterValue / nf, 0.0f, 1.0f, nullptr, nullptr);
    // One slot has no second position to divide by.
    const float down = n > 1 ? static_cast<float>(currentSlot) / (nf - 1.0f) : 0.0f;
    if (graphics[k_gDownlite]) graphics[k_gDownlite]->drawFrame(context, bounds, down, 0.0f, 1.0f, nullptr, nullptr);
    if (graphics[k_gDial]) graphics[k_gDial]->drawFrame(context, bounds, position / nf, 0.0f, 1.0f, nullptr, nullptr);
}

void QV_View_SnapshotDial::drawPlain(QV_Context* context)
{
    const int32_t n = slotsRounded();
    const float size = bounds.width < bounds.height ? bounds.width : bounds.height;
    const QV_Point centre{bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
    const float outer = size / 2.0f - 1.0f;
    const float inner = outer * k_ringInside;
    if (inner <= 2.0f || n <= 0) return;
    // Each slot gets an equal share of 360 degrees, centred on its mark, with 2 degrees cut at
    // each end to leave gaps.
    const float slotDegrees = 360.0f / static_cast<float>(n);
    // The ring: one segment per slot, the selected one lit.
    for (int32_t i = 0; i < n; ++i) {
        const float mid = slotDegrees * static_cast<float>(i);
        context->setColourPacked(i == currentSlot ? 0xe8c36affu : 0x3a424dffu);
        context->drawArc(centre, inner + 2.0f, outer, mid - slotDegrees / 2.0f + 2.0f, mid + slotDegrees / 2.0f - 2.0f,
                         0);
    }
    // The played position (meter) as a thin arc inside the ring.
    const float meterDegrees = meterValue / static_cast<float>(n) * 360.0f;
    if (meterDegrees > 0.5f) {
        context->setColourPacked(0x6fb7d9ffu);
        // The meter arc is capped at one full circle.
        context->drawArc(centre, inner - 2.0f, inner, 0.0f, meterDegrees > 360.0f ? 360.0f : meterDegrees, 0);
    }
    context->setColourPacked(0x5b6675ffu);
    context->drawArc(centre, 0.0f, inner - 4.0f, 0.0f, 360.0f, 0);
    // An angle of 0 points straight up, and the angle grows clockwise on screen, matching
    // ringSlot. The pointer runs from 20% of the inner radius to its tip.
    const float a = position / static_cast<float>(n) * 2.0f * k_pi;
    const float tip = inner - 6.0f;
    context->setColourPacked(0xf2f4f7ffu);
    // The line width is 3% of the dial's size, but never less than 1.5.
    context->drawLine({centre.x + std::sin(a) * tip * 0.2f, centre.y - std::cos(a) * tip * 0.2f},
                      {centre.x + std::sin(a) * tip, centre.y - std::cos(a) * tip},
                      size * 0.03f < 1.5f ? 1.5f : size * 0.03f);
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_SnapshotDial::writeSetupText(FILE* file)
{
    // The base class text is written first; the snapshot entries follow as extra PROPERTY lines.
    QV_ViewControl::writeSetupText(file);
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!file || !vi) return;
    // Writes one entry as module:parameter from the two short names, each cut to 8 characters.
    // Entries whose parameter or module cannot be found are dropped.
    auto writeEntry = [&](const char* key, int32_t i, int32_t paramId) {
        params_Info* p = vi->getParameterInfo(paramId, false);
        QV_ModuleEntry* m = p ? vi->getModuleInfo(p->moduleID) : nullptr;
        if (!p || !m) return;
        char moduleName[9];
        char parameterName[9];
        copyField(moduleName, sizeof moduleName, m->shortName, sizeof m->shortName);
        copyField(parameterName, sizeof parameterName, p->shortName, sizeof p->shortName);
        char line[200];
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='%s' id='%d' value='%s:%s'", name, key, i,
                         moduleName, parameterName);
        std::fputs(line, file);
    };
    for (int32_t i = 0; i < snapshotCount; ++i) {
        if (baseIds[i] > 0) writeEntry("s_parameter", i, baseIds[i]);
        // An alias is saved only alongside its base, under the same index, so setProperty can pair
        // them again.
        if (baseIds[i] > 0 && aliasIds[i] > 0) writeEntry("s_offset", i, aliasIds[i]);
    }
}

void QV_View_SnapshotDial::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    const bool isBase = propertyName && std::strcmp(propertyName, "s_parameter") == 0;
    const bool isAlias = propertyName && std::strcmp(propertyName, "s_offset") == 0;
    if ((isBase || isAlias) && valueText) {
        // An index outside the fixed arrays is refused.
        if (id < 0 || id >= k_maxSnapshotParameters) {
            QV_STD::debugPrint("SnapshotDial %s: %s id %d refused (0 to %d)", name, propertyName, id,
                               k_maxSnapshotParameters - 1);
        } else {
            // Module and parameter parts are cut to their fields.
            char moduleName[k_namePartSize] = {};
            char parameterName[k_namePartSize] = {};
            // Splits at the first colon. Without a colon the whole text is the module name and the
            // parameter name stays empty.
            const char* colon = std::strchr(valueText, ':');
            const size_t moduleLength = colon ? static_cast<size_t>(colon - valueText) : std::strlen(valueText);
            copyField(moduleName, sizeof moduleName, valueText, moduleLength);
            if (colon) QV_STD::copyText(parameterName, sizeof parameterName, colon + 1);
            QV_ViewMan* vm = getViewManager();
            QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
            params_Info* p = vi ? vi->findParameter(moduleName, parameterName) : nullptr;
            // A name that cannot be found is stored as -1, so getSlotParameter yields no copy for
            // that entry.
            const int32_t paramId = p ? p->ParamID : -1;
            if (isBase) {
                baseIds[id] = paramId;
                // Indexes may arrive out of order, so the count grows to cover the highest one.
                // Entries in between stay at -1.
                if (snapshotCount < id + 1) snapshotCount = id + 1;
            } else {
                aliasIds[id] = paramId;
            }
        }
    }
    // Every property, including these two, is also handed to the base class.
    QV_ViewControl::setProperty(propertyName, id, valueText);
}
