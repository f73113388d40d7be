// Context menus of a control: the skin editor's menu in edit mode and its
// commands, the parameter entries widgets pull into their own menus (MIDI
// learn and unlearn, lock, the wheel raster, assignment to meta parameters),
// the entries controls contribute to other controls' menus, and the MIDI
// controller frame the MIDI learn view draws.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_PreferencesView.h"
#include "params/MidiAssignMap.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_Interface.h"

namespace {

// The menu value of the skin editor's menu; a control's ordinary menu has 0.
constexpr int32_t k_editMenu = 0x7fffffff;

// Item flags for check marks: the checked value 0x60000 contains the checkable bit 0x20000.
constexpr int32_t k_checkable = 0x20000;
constexpr int32_t k_checkedItem = 0x60000;

// Command numbers occupy the low 16 bits of an item id, and performMenu switches on them.
enum : int32_t {
    k_cmdTitle = 0,
    k_cmdCreate = 1,
    k_cmdRename = 2,
    k_cmdGenericEditor = 3,
    k_cmdGraphic = 4,
    k_cmdParameter = 6,
    k_cmdShowModule = 7,
    k_cmdSelectChildren = 8,
    k_cmdLocked = 11,
    k_cmdOrder = 12,
    k_cmdLayer = 13,
    k_cmdNewLayer = 14,
    k_cmdLayerBit = 15,
    k_cmdPick = 16,
    k_cmdColour = 18,
    k_cmdListener = 20,
    k_cmdSizeToFit = 21,
    k_cmdReassign = 22,
    k_cmdAssignMeta = 24,
    k_cmdSetParam = 25,
    k_cmdMidiLearn = 26,
    k_cmdMidiUnlearn = 27,
    k_cmdLock = 28,
    k_cmdWheelRaster = 29,
};

// Puts the argument in the upper 16 bits: itemId(15, 3) is 0x3000F. performMenu recovers the
// argument with a 16-bit mask, so arguments must fit in 16 bits.
constexpr int32_t itemId(int32_t command, int32_t argument) { return command | (argument << 16); }

// Messages of the entries other objects contribute.
constexpr int32_t k_msgAskColours = 23;
// These are the same values handleMenuMessage matches as cases 41 and 42.
constexpr int32_t k_msgColourEntry = 41;
constexpr int32_t k_msgListenerEntries = 42;

// Menu texts must outlive the menu: the layer and page texts live here.
char layerTexts[32][16];
// One buffer is shared by all controls and is rewritten on each menu that lists a single module.
char moduleText[64];

QV_View_Interface* interfaceOf(const QV_ViewControl* c)
{
    QV_ViewMan* vm = c->getViewManager();
    return vm ? vm->getEditorInterface() : nullptr;
}

// Meter, complex and reference kinds, and the flagged kinds, are excluded. A parameter whose
// minimum equals its maximum has no range to learn.
bool isLearnable(const params_Info* p)
{
    if (!p) return false;
    const int32_t kind = paramKind(p->type);
    if (kind == k_meter || kind == k_complex || kind == k_paramRef) return false;
    if (p->flags & (k_displayOnly | 0x1000000u | k_control)) return false;
    return p->minValue != p->maxValue;
}

// Same kind and flag tests as the lock loop in performMenu.
bool isLockable(const params_Info* p)
{
    return p && paramKind(p->type) != k_meter && !(p->flags & (k_fullStateSetting | k_displayOnly));
}

bool isWheelRastered(QV_ViewMan* vm)
{
    // Only the exact text "YES" counts as rastered; a missing preference means not rastered.
    const char* value = vm ? vm->getPreference("All", "MouseWheel Raster", 0) : nullptr;
    return value && std::strcmp(value, "YES") == 0;
}

} // namespace

// The learn entries over a list of parameters (see addMidiLearnMenu).
void addMidiLearnMenuItems(int32_t menu, QV_ViewMan* vm, params_Info* const* list, int32_t count, bool full)
{
    // A single scan finds whether any parameter can be locked and whether any lockable one is
    // already locked. It also counts the learnable ones and remembers the first learnable index
    // for the one-parameter case.
    bool lockable = false;
    bool locked = false;
    int32_t learnable = 0;
    int32_t onlyLearnable = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (isLockable(list[i])) {
            lockable = true;
            if (list[i]->flags & k_locked) locked = true;
        }
        if (isLearnable(list[i])) {
            if (onlyLearnable < 0) onlyLearnable = i;
            ++learnable;
        }
    }
    // The lock entry shows "Locked" checked if any lockable parameter in the list is locked.
    const bool lockEntry = full && lockable;
    if (lockEntry) {
        if (locked)
            vm->addMenuItem(menu, itemId(k_cmdLock, 0), "Locked", nullptr, k_checkedItem, nullptr);
        else
            vm->addMenuItem(menu, itemId(k_cmdLock, 0), "Lock", nullptr, k_checkable, nullptr);
    }
    // With the MIDI learn pane open or nothing learnable, the function stops here. The
    // wheel-raster entry is then left out too.
    if (vm->isMidiLearnPaneOpen() || learnable == 0) return;
    // A single learnable parameter gets direct entries, framed by separators only when a lock
    // entry sits above.
    if (learnable == 1) {
        if (lockEntry) vm->addMenuItem(menu, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        params_Info* p = list[onlyLearnable];
        // The argument is the index in `list`. That index equals the port number only for
        // addMidiLearnMenu's list. performMenu acts on the item's target parameter.
        vm->addMenuItem(menu, itemId(k_cmdMidiLearn, onlyLearnable), "MidiLearn", nullptr, 0, p);
        vm->addMenuItem(menu, itemId(k_cmdMidiUnlearn, onlyLearnable), "MidiUnLearn", nullptr, 0, p);
        if (lockEntry) vm->addMenuItem(menu, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    } else {
        if (lockEntry) vm->addMenuItem(menu, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        // For several parameters, each learnable one appears in both the learn and the unlearn
        // submenu under its own name.
        const int32_t learnMenu = vm->addSubMenu(menu, "MidiLearn", nullptr);
        const int32_t unlearnMenu = vm->addSubMenu(menu, "MidiUnLearn", nullptr);
        for (int32_t i = 0; i < count; ++i) {
            if (!isLearnable(list[i])) continue;
            vm->addMenuItem(learnMenu, itemId(k_cmdMidiLearn, i), list[i]->name, nullptr, 0, list[i]);
            vm->addMenuItem(unlearnMenu, itemId(k_cmdMidiUnlearn, i), list[i]->name, nullptr, 0, list[i]);
        }
        if (full) vm->addMenuItem(menu, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    }
    // Argument 1 is required by performMenu's k_cmdWheelRaster case. The check mark reflects the
    // current preference.
    if (full)
        vm->addMenuItem(menu, itemId(k_cmdWheelRaster, 1), "MouseWheel is rastered", nullptr,
                        isWheelRastered(vm) ? k_checkedItem : k_checkable, nullptr);
}

namespace {

// Parameters of one module whose type the port accepts.
void addParameterEntries(QV_ViewControl* c, QV_View_Interface* vi, QV_ViewMan* vm, int32_t menu, int32_t port,
                         int32_t module)
{
    // Scans every parameter of the interface and keeps those of the given module whose type the
    // port accepts. With no port definition, every type passes.
    const QV_PortDefinition* definition = c->getPortDefinition(port);
    const params_Info* bound = c->ports[port].parameter;
    const int32_t count = vi->getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        params_Info* p = vi->getParameterInfo(i, false);
        if (!p || p->moduleID != module) continue;
        if (definition && !definition->accepts(p->type)) continue;
        // Checked when the port is already bound to a parameter with the same ParamID. performMenu
        // connects the item's target to the port given in the argument.
        vm->addMenuItem(menu, itemId(k_cmdParameter, port), p->name, nullptr,
                        bound && bound->ParamID == p->ParamID ? k_checkedItem : k_checkable, p);
    }
}

const char* moduleName(QV_View_Interface* vi, int32_t module)
{
    QV_ModuleEntry* entry = vi->getModuleEntry(module);
    // An empty name is used when the interface has no entry for the module.
    return entry ? entry->longName : "";
}

} // namespace

// ---------------------------------------------------------------------------
// Building the menu
// ---------------------------------------------------------------------------

bool QV_ViewControl::createMenu(const QV_Point& point, bool open)
{
    // With `open`, a new menu is started with the edit menu value and a title item. Without it,
    // entries are added to menu 0 of a menu already begun, and true is returned without showing
    // anything.
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, k_editMenu);
        vm->addMenuItem(0, itemId(k_cmdTitle, 0), name, nullptr, 0, nullptr);
    }
    // All of the editing entries appear only while the view manager is in edit mode.
    if (vm->isEditMode()) {
        QV_View_Interface* vi = vm->getEditorInterface();
        const int32_t numModules = vi ? vi->getNumModules() : 0;
        // Only containers get the create, module and reassign submenus. Each create item carries
        // its ControlTypeInfo as its target for performMenu.
        if (isContainer()) {
            const int32_t create = vm->addSubMenu(0, "create control", nullptr);
            for (ControlTypeInfo* type = vm->getControlTypes(); type; type = type->next)
                vm->addMenuItem(create, itemId(k_cmdCreate, 0), type->typeName, nullptr, 0, type);
            vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
            const int32_t modules = vm->addSubMenu(0, "module", nullptr);
            for (int32_t m = 0; m < numModules; ++m)
                vm->addMenuItem(modules, itemId(k_cmdGenericEditor, m), moduleName(vi, m), nullptr, 0, nullptr);
            vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
            const int32_t reassign = vm->addSubMenu(0, "reassign children", nullptr);
            for (int32_t m = 0; m < numModules; ++m)
                vm->addMenuItem(reassign, itemId(k_cmdReassign, m), moduleName(vi, m), nullptr, 0, nullptr);
        }
        if (numPorts > 0 && vi) {
            const int32_t parameters = vm->addSubMenu(0, "Parameters", nullptr);
            // The limit is on ports times modules. For example, 12 modules with 9 ports is 108
            // entries, so one module is listed at a time. Otherwise each port gets a submenu per
            // module.
            if (numModules * numPorts > 100) {
                // Too many to list: one module at a time.
                if (menuModule < 0 || menuModule >= numModules) menuModule = 0;
                QV_STD::Snprintf(moduleText, sizeof moduleText, "Module: %s", moduleName(vi, menuModule));
                vm->addMenuItem(parameters, 0, moduleText, nullptr, 0, nullptr);
                for (int32_t port = 0; port < numPorts; ++port) {
                    const QV_PortDefinition* d = getPortDefinition(port);
                    const int32_t sub = vm->addSubMenu(parameters, d ? d->name : "", nullptr);
                    addParameterEntries(this, vi, vm, sub, port, menuModule);
                }
                const int32_t select = vm->addSubMenu(parameters, "Select Module", nullptr);
                for (int32_t m = 0; m < numModules; ++m)
                    vm->addMenuItem(select, itemId(k_cmdShowModule, m), moduleName(vi, m), nullptr,
                                    m == menuModule ? k_checkedItem : k_checkable, nullptr);
            } else {
                for (int32_t port = 0; port < numPorts; ++port) {
                    const QV_PortDefinition* d = getPortDefinition(port);
                    const int32_t sub = vm->addSubMenu(parameters, d ? d->name : "", nullptr);
                    for (int32_t m = 0; m < numModules; ++m) {
                        const int32_t moduleMenu = vm->addSubMenu(sub, moduleName(vi, m), nullptr);
                        addParameterEntries(this, vi, vm, moduleMenu, port, m);
                    }
                }
            }
        }
        // Each listener submenu is filled by other controls answering message 42
        // (handleMenuMessage's case 42). They receive this submenu's id through the pointer.
        if (numListenerPorts > 0) {
            const int32_t listenersMenu = vm->addSubMenu(0, "Listeners", nullptr);
            for (int32_t i = 0; i < numListenerPorts; ++i) {
                const QV_PortDefinition* d = getListenerDefinition(i);
                int32_t sub = vm->addSubMenu(listenersMenu, d ? d->name : "", nullptr);
                sendMessage(k_maskControls, k_msgListenerEntries, i, &sub);
            }
        }
        if (numGraphics > 0) {
            const int32_t graphicsMenu = vm->addSubMenu(0, "Graphics", nullptr);
            for (int32_t slot = 0; slot < numGraphics; ++slot) {
                const int32_t sub = vm->addSubMenu(graphicsMenu, graphicSlotNames[slot], nullptr);
                // The "none" item has a null target, so choosing it clears the slot through
                // setGraphic.
                vm->addMenuItem(sub, itemId(k_cmdGraphic, slot), "none", nullptr, 0, nullptr);
                vm->addGraphicsMenu(sub, itemId(k_cmdGraphic, slot));
            }
        }
        if (numColours > 0) {
            const int32_t coloursMenu = vm->addSubMenu(0, "Colours", nullptr);
            for (int32_t slot = 0; slot < numColours; ++slot) {
                const int32_t sub = vm->addSubMenu(coloursMenu, colourSlotNames[slot], nullptr);
                // "standard" and "default" are the next two submenus (sub + 1, sub + 2).
                vm->addSubMenu(sub, "standard", nullptr);
                vm->addSubMenu(sub, "default", nullptr);
                vm->addMenuItem(sub, itemId(k_cmdColour, slot), "none", nullptr, 0, nullptr);
                // The request holds the slot's menu, the slot, and the menu for mutable
                // non-default colours, which here is the slot's own submenu. handleMenuMessage's
                // case 41 reads the same three-int layout.
                int32_t request[3] = {sub, slot, sub};
                sendMessage(k_maskColours, k_msgAskColours, k_msgColourEntry, request);
            }
        }
        const int32_t layerMenu = vm->addSubMenu(0, "LayerMask", nullptr);
        QV_ViewControl* parentControl = getParentControl();
        for (int32_t bit = 0; bit < 32; ++bit) {
            const char* layerName = parentControl ? parentControl->getLayerName(bit) : nullptr;
            if (!layerName) {
                // Unnamed bits are numbered from 1 in the text: bit 0 reads "Layer 1".
                QV_STD::Snprintf(layerTexts[bit], sizeof layerTexts[bit], "Layer %d", bit + 1);
                layerName = layerTexts[bit];
            }
            // Shifting as unsigned keeps bit 31 well defined.
            const bool set = (static_cast<uint32_t>(layerMask) >> bit) & 1u;
            vm->addMenuItem(layerMenu, itemId(k_cmdLayerBit, bit), layerName, nullptr,
                            set ? k_checkedItem : k_checkable, nullptr);
        }
        vm->addMenuItem(layerMenu, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        // performMenu treats any argument above 30 as "all layers", which includes this entry's
        // 32.
        vm->addMenuItem(layerMenu, itemId(k_cmdLayerBit, 32), "all layers", nullptr, 0, nullptr);
        // The layer list appears only on containers that have at least one layer.
        if (isContainer() && getNumLayers() > 0) {
            vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
            const int32_t layers = vm->addSubMenu(0, "Layers", nullptr);
            vm->addMenuItem(layers, itemId(k_cmdNewLayer, 0), "Create New", nullptr, 0, nullptr);
            vm->addMenuItem(layers, 0, nullptr, nullptr, k_menuSeparator, nullptr);
            for (int32_t layer = 0; layer < getNumLayers(); ++layer) {
                const char* layerName = getLayerName(layer);
                vm->addMenuItem(layers, itemId(k_cmdLayer, layer), layerName ? layerName : "", nullptr, 0, nullptr);
            }
        }
        // The size-to-fit submenu is created on the first non-null graphic and skipped when there
        // is none. Each item's target is the graphic whose size is used.
        int32_t fitMenu = -1;
        for (int32_t slot = 0; slot < numGraphics; ++slot) {
            if (!graphics[slot]) continue;
            if (fitMenu < 0) fitMenu = vm->addSubMenu(0, "size to fit", nullptr);
            vm->addMenuItem(fitMenu, itemId(k_cmdSizeToFit, 0), graphics[slot]->getName(), nullptr, 0, graphics[slot]);
        }
        vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        // In performMenu, argument 0 calls moveToLast and argument 1 calls moveToFirst.
        vm->addMenuItem(0, itemId(k_cmdOrder, 0), "bring to front", nullptr, 0, nullptr);
        vm->addMenuItem(0, itemId(k_cmdOrder, 1), "send to back", nullptr, 0, nullptr);
        // Controls flagged as not lockable get no position-lock entry; others show it checked when
        // locked.
        if (!(controlFlags & k_ctrlNotLockable))
            vm->addMenuItem(0, itemId(k_cmdLocked, 0), "locked", nullptr,
                            (controlFlags & k_ctrlPositionLocked) ? k_checkedItem : k_checkable, nullptr);
        vm->addMenuItem(0, itemId(k_cmdRename, 0), "Rename Control", nullptr, 0, nullptr);
        if (getFirstChildControl())
            vm->addMenuItem(0, itemId(k_cmdSelectChildren, 0), "Select Children", nullptr, 0, nullptr);
    }
    // When this call opened the menu, the result is what showPopupMenu returns.
    if (open) return vm->showPopupMenu();
    return true;
}

// Each float, assignable port gets an "assign to" submenu listing every meta parameter. An entry
// is checked when any assign column of that meta parameter holds the port's ParamID.
void QV_ViewControl::addAssignMenu(int32_t menu)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = interfaceOf(this);
    if (!vm || !vi) return;
    const int32_t metaCount = vi->getNumMetaParameters();
    if (metaCount <= 0) return;
    const int32_t columns = vi->getNumMidiAssignRows();
    for (int32_t port = 0; port < numPorts; ++port) {
        params_Info* p = ports[port].parameter;
        if (!p || paramKind(p->type) != k_float || !(p->flags & k_assignable)) continue;
        const int32_t sub = vm->addSubMenu(menu, "assign to", nullptr);
        for (int32_t meta = 0; meta < metaCount; ++meta) {
            bool assigned = false;
            for (int32_t column = 0; column < columns && !assigned; ++column)
                if (vi->getMidiAssign(meta, column) == p->ParamID) assigned = true;
            // Names are taken one per meta parameter in order, so this call must happen exactly
            // once per loop step.
            const char* metaName = vi->getNextMetaParameterName();
            // Port and meta share the argument in 8 bits each: port 2 and meta 5 give 0x205.
            // Values above 255 do not come back intact in performMenu.
            vm->addMenuItem(sub, itemId(k_cmdAssignMeta, ((port & 0xff) << 8) | (meta & 0xff)),
                            metaName ? metaName : "", nullptr, assigned ? k_checkedItem : k_checkable, nullptr);
        }
    }
}

void QV_ViewControl::addMidiLearnMenu(int32_t menu)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    // Null ports are kept in place, so list indexes equal port numbers, up to 20.
    params_Info* list[20] = {};
    const int32_t count = numPorts < 20 ? numPorts : 20;
    for (int32_t i = 0; i < count; ++i) list[i] = ports[i].parameter;
    addMidiLearnMenuItems(menu, vm, list, count, true);
}

void QV_ViewControl::addLearnMenuItems(int32_t menu)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    std::vector<params_Info*> list;
    // This list holds only learnable parameters and is capped at 20. It is passed as not full, so
    // no lock or raster entry is added.
    getLearnableParameters(list);
    if (list.size() > 20) list.resize(20);
    addMidiLearnMenuItems(menu, vm, list.data(), static_cast<int32_t>(list.size()), false);
}

void QV_ViewControl::getLearnableParameters(std::vector<params_Info*>& list)
{
    // Appends to the caller's vector without clearing it first.
    for (int32_t i = 0; i < numPorts; ++i)
        if (isLearnable(ports[i].parameter)) list.push_back(ports[i].parameter);
}

// ---------------------------------------------------------------------------
// Choosing an entry
// ---------------------------------------------------------------------------

bool QV_ViewControl::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 counts as handled with no action; a missing item is not handled.
    if (index == 0) return true;
    if (!item) return false;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = interfaceOf(this);
    // Reverses itemId: low 16 bits are the command, the next 16 the argument.
    const int32_t command = item->id & 0xffff;
    const int32_t argument = (item->id >> 16) & 0xffff;
    void* object = item->target;
    // The check state comes from the item's flags as they were when the menu was shown.
    const bool wasChecked = (item->parentFlags & k_menuChecked) != 0;

    if (menuValue == k_editMenu) {
        switch (command) {
        case k_cmdTitle: return false;
        case k_cmdCreate: {
            auto* type = static_cast<ControlTypeInfo*>(object);
            if (!type || !type->factory || !vm) return false;
            // The new control is placed at the click point relative to this control's origin, with
            // the type's default size.
            const QV_Rect rect{position.x - bounds.x, position.y - bounds.y, type->defaultWidth, type->defaultHeight};
            QV_ViewControl* made = type->factory(vm, rect);
            if (!made) return false;
            addChildControl(made, k_allLayers, true);
            made->setEditMode(true);
            made->setVisible(true, k_allLayers, true);
            invalidate();
            if (type->flags & 0x3f00) made->addLabel(type->flags);
            return true;
        }
        case k_cmdRename: QV_startRename(this); return true;
        case k_cmdGenericEditor:
            if (vm) vm->buildGenericEditor(this, argument);
            return true;
        case k_cmdGraphic: setGraphic(static_cast<QV_Graphic*>(object), argument); return true;
        case k_cmdParameter:
            // A port argument beyond this control's ports is rejected.
            if (argument >= numPorts) return false;
            connectParameterPort(argument, static_cast<params_Info*>(object));
            return true;
        case k_cmdShowModule: menuModule = argument; return true;
        case k_cmdSelectChildren:
            if (vm)
                for (QV_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
                    if (child->isVisible(true)) vm->selectControl(child, true);
            return true;
        case k_cmdLocked: controlFlags ^= k_ctrlPositionLocked; return true;
        case k_cmdOrder:
            if (argument == 0)
                moveToLast();
            else
                moveToFirst();
            invalidate();
            return true;
        case k_cmdLayer: setLayer(argument); return true;
        case k_cmdNewLayer: addLayer(); return true;
        case k_cmdLayerBit:
            // Toggles one layer bit, but the mask never becomes empty. For example, mask 0b100
            // with bit 2 chosen gives 0, so it stays 0b100.
            if (argument <= 30) {
                int32_t mask = layerMask ^ (1 << argument);
                if (mask == 0) mask = 1 << argument;
                setLayerMask(mask);
            } else {
                setLayerMask(0x7fffffff);
            }
            invalidate();
            return true;
        case k_cmdPick: return false;
        case k_cmdColour:
            setColour(static_cast<QV_Colour*>(object), argument);
            updateInspector();
            return true;
        case k_cmdListener:
            if (argument >= numListenerPorts) return false;
            connectListener(argument, static_cast<QV_PortRecord*>(object));
            return true;
        case k_cmdSizeToFit: {
            auto* graphic = static_cast<QV_Graphic*>(object);
            if (!graphic || !vm) return false;
            // The undo record is made before the change and validated after it. The resize grows
            // only the right and bottom edges, so the origin stays. For example, width 40 and a
            // graphic 64 wide give right 24.
            vm->addUndoObject(new QV_ViewControl_BoundsUndo(this, "size to fit", 1));
            resizeBy(0.0f, 0.0f, graphic->getWidth() - bounds.width, graphic->getHeight() - bounds.height, true);
            vm->validateUndo();
            return false;
        }
        case k_cmdReassign:
            // Reassignment starts at the first child with siblings, covering all direct children.
            if (QV_ViewControl* child = getFirstChildControl()) child->reassignPort(argument, true);
            return true;
        default: return false;
        }
    }
    // Besides the edit menu, only a menu value of 0 is handled.
    if (menuValue != 0) return false;

    switch (command) {
    case k_cmdAssignMeta: {
        // Unpacks the 8-bit port and meta numbers packed by addAssignMenu.
        const int32_t port = (argument >> 8) & 0xff;
        const int32_t meta = argument & 0xff;
        if (port >= numPorts) {
            QV_STD::debugPrint("AssignMeta Parameter Port exceeded");
            return false;
        }
        if (!ports[port].parameter) {
            QV_STD::debugPrint("AssignMeta Parameter Port empty");
            return false;
        }
        if (vi) vi->setMidiAssign(meta, ports[port].parameter->ParamID, -1);
        return true;
    }
    case k_cmdSetParam: {
        auto* p = static_cast<params_Info*>(object);
        if (!p) return false;
        QV_STD::debugPrint("setting Param %d to %d", p->ParamID, argument);
        // The item's argument becomes the parameter value.
        const float value = static_cast<float>(argument);
        if (vi) vi->setParameterFromView(p->ParamID, &value);
        return false;
    }
    case k_cmdMidiLearn:
    case k_cmdMidiUnlearn: {
        auto* p = static_cast<params_Info*>(object);
        if (!p || !vm) return false;
        if (command == k_cmdMidiLearn)
            vm->midiLearn(p->ParamID);
        else
            vm->midiUnlearn(p->ParamID);
        return true;
    }
    case k_cmdLock:
        // Every port is tried with the same tests as isLockable. A checked entry unlocks (0) and
        // an unchecked one locks (1).
        for (int32_t i = 0; i < numPorts; ++i) {
            params_Info* p = ports[i].parameter;
            if (!p) {
                QV_STD::debugPrint("Port %d empty", i);
                continue;
            }
            if (paramKind(p->type) == k_meter || (p->flags & (k_fullStateSetting | k_displayOnly))) {
                QV_STD::debugPrint("CAN NOT LOCK %s", p->name);
                continue;
            }
            QV_STD::debugPrint("LOCKING %s", p->name);
            if (vi) vi->lockParameter(p, wasChecked ? 0 : 1);
        }
        invalidate();
        return true;
    case k_cmdWheelRaster:
        if (argument != 1 || !vm) return false;
        // The preference flips from its current value.
        vm->setPreference("All", "MouseWheel Raster", isWheelRastered(vm) ? "NO" : "YES", 0, 1, true);
        return false;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Entries for other controls' menus
// ---------------------------------------------------------------------------

void QV_ViewControl::handleMenuMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    switch (message) {
    case 37:
    case 40:
        // Containers offer themselves as pick targets; message 37 asks only for containers with at
        // least two layers. The current pick, passed as data, is shown checked.
        if (isDisposed() || !isContainer() || (message == 37 && getNumLayers() < 2)) return;
        vm->addMenuItem(value, itemId(k_cmdPick, 0), name, nullptr, data == this ? k_checkedItem : k_checkable, this);
        return;
    case 39: {
        if (isDisposed() || !data) return;
        const ControlTypeInfo* type = getControlTypeInfo();
        const char* wanted = static_cast<const char*>(data);
        // The data holds a type name in its first 32 bytes and a control pointer right after it.
        // The pointer is copied out with memcpy because it may not be aligned.
        if (!type || strncmp(type->typeName, wanted, 32) != 0) return;
        QV_ViewControl* chosen = nullptr;
        std::memcpy(&chosen, static_cast<const char*>(data) + 32, sizeof chosen);
        vm->addMenuItem(value, itemId(k_cmdPick, 0), name, nullptr, chosen == this ? k_checkedItem : k_checkable, this);
        return;
    }
    case 41: {
        auto* colour = dynamic_cast<QV_Colour*>(sender);
        if (!colour || !data) return;
        // The request: the menu holding "standard" (menu + 1) and "default"
        // (menu + 2), the slot, and the menu for the skin's other colours.
        int32_t request[3];
        std::memcpy(request, data, sizeof request);
        const int32_t menu = request[0];
        const int32_t slot = request[1];
        if (slot < 0 || slot >= numColours) return;
        // Immutable colours go to "standard", mutable ones whose names start with "default" go to
        // "default", and any other mutable colour goes to the request's third menu.
        int32_t target = menu + 1; // "standard": colours of the skin that cannot change
        if (colour->isMutable()) target = std::strncmp(colour->getName(), "default", 7) == 0 ? menu + 2 : request[2];
        vm->addMenuItem(target, itemId(k_cmdColour, slot), colour->getName(), nullptr,
                        colours[slot] == colour ? k_checkedItem : k_checkable, colour);
        return;
    }
    case 42: {
        // Only controls whose name starts with '_' offer their ports to listeners.
        if (isDisposed() || name[0] != '_' || !data) return;
        auto* asker = dynamic_cast<QV_ViewControl*>(sender);
        const QV_PortDefinition* listener = asker ? asker->getListenerDefinition(value) : nullptr;
        if (!listener) return;
        const int32_t menu = *static_cast<const int32_t*>(data);
        QV_STD::debugPrint("potential PortProvider: %s", name);
        int32_t sub = -1;
        for (int32_t port = 0; port < numPorts; ++port) {
            const QV_PortDefinition* d = getPortDefinition(port);
            QV_STD::debugPrint("testing for Port %d", port);
            if (!d) continue;
            bool found = false;
            // A port qualifies when any listener type equals any of the port's types.
            for (int32_t a = 0; a < listener->numTypes && !found; ++a) {
                QV_STD::debugPrint("testing for ListenerParamType %d, being %d", a, listener->types[a]);
                for (int32_t b = 0; b < d->numTypes && !found; ++b) {
                    QV_STD::debugPrint("testing for ProviderParamType %d which is %d", b, d->types[b]);
                    found = listener->types[a] == d->types[b];
                }
            }
            if (!found) {
                QV_STD::debugPrint("fail");
                continue;
            }
            QV_STD::debugPrint("found...");
            // The provider's submenu, named after this control, is made on its first match. Each
            // item's target is the port record that connectListener receives.
            if (sub < 0) sub = vm->addSubMenu(menu, name, nullptr);
            vm->addMenuItem(sub, itemId(k_cmdListener, value), d->name, nullptr, 0, &ports[port]);
        }
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------------------
// MIDI controller frame
// ---------------------------------------------------------------------------

void QV_ViewControl::addMidiCCMenu(QV_Context* context)
{
    QV_ViewMan* vm = getViewManager();
    if (!context || !vm) return;
    std::vector<params_Info*> list;
    getLearnableParameters(list);
    // Controls without learnable parameters draw no frame.
    if (list.empty()) return;
    QV_PreferencesView* preferences = vm->getPreferencesView();
    MidiAssignMap* map = preferences ? preferences->getMidiAssign() : nullptr;
    bool assigned = false;
    bool learning = false;
    for (params_Info* p : list) {
        if (map && map->findAssignForParameter(p->ParamID)) assigned = true;
        if (vm->isInMidiLearnSelection(p->ParamID)) learning = true;
    }
    // An existing assignment wins over a pending learn, and a pending learn wins over unset. Each
    // case uses its own skin colour.
    if (assigned)
        drawOutline(context, true, nullptr, vm->findColour("CC set"));
    else if (learning)
        drawOutline(context, false, vm->findColour("CC select"), nullptr);
    else
        drawOutline(context, false, vm->findColour("CC unset"), nullptr);
}
