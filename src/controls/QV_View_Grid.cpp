/*
 * A grid of module slots whose whole layout lives in one block parameter on port 0. Each cell
 * holds a named GridObject whose flags record whether it is active or removed, which column feeds
 * it, and its side-chain and "same" routing. setParameterValue checks an incoming block, copies
 * it, then shows or hides each module's rack layer and enables or disables the module in the
 * editor. Mouse actions and menu picks change the block in place, and sendBlock pushes it back
 * through the port. A press starts a drag, the drag tracks the drop slot, and the release swaps
 * cells, or shifts them in a one-column list. draw paints the slots and the routing curves, and
 * clientRack and clientPane are attached by menu or by property and dropped when that control goes
 * away.
 */
#include "controls/QV_View_Grid.h"

#include "controls/QV_WidgetMenus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "controls/QV_View_Rack.h"
#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// One port carrying the grid block, eleven colour names and three graphic names, matching the
// counts given to initControl.
const int32_t k_gridTypes[] = {k_complexGrid};
const QV_PortDefinition k_gridPorts[] = {{0, "Grid Structure", 1, k_gridTypes}};
const char k_gridColours[11][32] = {"Background",   "Border",      "Dot",          "Line",       "Text",   "Moduleback",
                                    "Moduleborder", "Moduleshade", "ModuleSelect", "TextSelect", "TextOff"};
const char k_gridGraphics[3][32] = {"Background", "ModuleBG", "ModuleBGSelect"};

constexpr int32_t k_skinEditorMenu = qv_menus::k_contextMenu;
constexpr int32_t k_ownCommand = qv_menus::k_ownCommand;
constexpr int32_t k_pickCommand = qv_menus::k_pickCommand;
constexpr int32_t k_labelBelowCentre = 23 << 8;

// Menu labels for the input and side-chain items, indexed by column.
const char k_inputTexts[4][8] = {"Input 1", "Input 2", "Input 3", "Input 4"};
const char k_sideChainTexts[4][12] = {"SideChain 1", "SideChain 2", "SideChain 3", "SideChain 4"};

// Wraps a command into a menu item id of the own-command kind; performMenu reads it back with
// qv_menus::commandOf.
int32_t itemCode(int32_t command) { return qv_menus::ownItem(command); }

// A cell whose name is empty is an empty slot.
bool named(const GridObject& o) { return o.name[0] != 0; }

} // namespace

const ControlTypeInfo QV_View_Grid::typeInfo = {"Grid",  200, 100, k_labelBelowCentre, &QV_View_Grid::create,
                                                nullptr, 0};

QV_ViewControl* QV_View_Grid::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Grid(viewMan, bounds);
}

// The grid starts at its maximum size; -1 in the drag and drop fields means no drag is in
// progress.
QV_View_Grid::QV_View_Grid(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), block{}, columns(k_maxColumns), rows(k_maxRows), clientRack(nullptr),
      clientPane(nullptr), focusedModuleName{}, dragColumn(-1), dragRow(-1), dropColumn(-1),
      dropRow(-1), grabOffset{0, 0}, pointer{0, 0}
{
    char gridName[k_guiNameSize];
    QV_STD::Snprintf(gridName, sizeof(gridName), "Grid %d", instanceNumber);
    setName(gridName);
    creator = &QV_View_Grid::create;
    initControl(0, 1, k_gridPorts, 0, nullptr, 11, k_gridColours, 3, k_gridGraphics, false);
}

QV_View_Grid::~QV_View_Grid() = default;

const ControlTypeInfo* QV_View_Grid::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------

void QV_View_Grid::setParameterValue(int32_t port, const void* value)
{
    // Only port 0 carries the block; other ports are ignored entirely.
    if (port != 0) return;
    QV_ViewControl::setParameterValue(port, value);
    params_Info* parameter = numPorts > 0 ? ports[0].parameter : nullptr;
    if (!parameter || !value) {
        QV_STD::debugPrint("QV_View_Grid::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        return;
    }
    // The block comes from presets and host state: its header is checked
    // before anything is taken, and no more than the block is copied.
    const int32_t capacity = static_cast<int32_t>(parameter->maxValue);
    int32_t header[3] = {0, 0, 0};
    // If the parameter is smaller than the three-int header, the header keeps its zeros rather
    // than reading past the value.
    if (capacity >= static_cast<int32_t>(sizeof header)) std::memcpy(header, value, sizeof header);
    if (header[0] != k_magic) {
        QV_STD::debugPrint("QV_View_Grid::setParameterValue encountered non-Grid parameter structure\n");
        return;
    }
    // Refusing a zero or oversized layout keeps columns and rows at 1 or more, which the divisions
    // in slotAt, slotBox and draw depend on.
    if (header[1] < 1 || header[1] > k_maxColumns || header[2] < 1 || header[2] > k_maxRows) {
        QV_STD::debugPrint("QV_View_Grid::setParameterValue refused a layout of %d x %d\n", header[1], header[2]);
        return;
    }
    // The copy is skipped when the grid's own block is passed in. Otherwise at most capacity bytes
    // are copied and the rest is zeroed; for example, capacity 100 with a 400-byte block copies
    // 100 and clears 300.
    if (value != &block) {
        const size_t n = std::min(static_cast<size_t>(capacity), sizeof block);
        std::memcpy(&block, value, n);
        std::memset(reinterpret_cast<uint8_t*>(&block) + n, 0, sizeof block - n);
    }
    // Forces a terminator into each name so it can be used as a C string even when the block does
    // not supply one.
    for (GridObject& o : block.cells) o.name[sizeof o.name - 1] = 0;
    columns = block.columns;
    rows = block.rows;
    // The cells may have moved, so any drag in progress is dropped.
    dragColumn = dragRow = -1;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // Every stored cell is visited, not only the visible ones, so named cells outside rows ×
    // columns are hidden and disabled.
    for (int32_t r = 0; r < k_maxRows; ++r)
        for (int32_t c = 0; c < k_maxColumns; ++c) {
            GridObject& o = cell(r, c);
            if (!named(o)) continue;
            const bool on = (o.flags & k_active) && r < rows && c < columns;
            showRackLayer(o.name, on ? QV_View_Rack::k_showLayer : QV_View_Rack::k_hideLayer);
            if (vi) vi->setModuleEnabled(o.name, on);
        }
    invalidate();
}

void QV_View_Grid::sendBlock()
{
    const params_Info* parameter = numPorts > 0 ? ports[0].parameter : nullptr;
    // A missing parameter or a maxValue of zero or less gives capacity 0, which takes the direct
    // path below.
    const size_t capacity = parameter && parameter->maxValue > 0 ? static_cast<size_t>(parameter->maxValue) : 0;
    if (capacity <= sizeof block) {
        changeParameterValue(0, &block);
        return;
    }
    // The host copies the parameter's whole size from what it is given.
    sendBuffer.assign(capacity, 0);
    std::memcpy(sendBuffer.data(), &block, sizeof block);
    changeParameterValue(0, sendBuffer.data());
}

void QV_View_Grid::showRackLayer(const char* layerName, int32_t mode)
{
    // Does nothing unless the attached client really is a rack.
    if (auto* rack = dynamic_cast<QV_View_Rack*>(clientRack)) rack->showLayer(layerName, mode);
}

// Menu items carry raw GridObject pointers; this accepts only addresses inside this grid's own
// block.
bool QV_View_Grid::isCell(const void* p) const
{
    for (const GridObject& o : block.cells)
        if (&o == p) return true;
    return false;
}

void QV_View_Grid::clearDrag() { dragColumn = dragRow = dropColumn = dropRow = -1; }

// Sends a page deselect (value 0) for the previously focused name before selecting the new one
// (value 1). A null object only clears the focus.
void QV_View_Grid::setFocusedModule(GridObject* object)
{
    if (focusedModuleName[0]) sendMessage(k_maskControls, k_msgSelectPage, 0, focusedModuleName);
    if (!object) {
        focusedModuleName[0] = 0;
        return;
    }
    // The focus is kept by name, not by pointer, because cells change places in the block.
    QV_STD::copyText(focusedModuleName, sizeof focusedModuleName, object->name);
    sendMessage(k_maskControls, k_msgSelectPage, 1, focusedModuleName);
}

void QV_View_Grid::toggleActive(GridObject& object)
{
    if (object.flags & k_active) {
        object.flags &= ~k_active;
        showRackLayer(object.name, QV_View_Rack::k_hideLayer);
        setFocusedModule(nullptr);
    } else {
        object.flags |= k_active;
        showRackLayer(object.name, QV_View_Rack::k_showLayer);
        setFocusedModule(&object);
    }
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void QV_View_Grid::slotAt(const QV_Point& p, int32_t* row, int32_t* column) const
{
    // Maps a point to a slot in proportion to the layout. For example, width 200, 4 columns and x
    // offset 130 give 130 × 4 / 200 = 2.6, so column 2. The clamp sends points outside the grid to
    // the edge slot, and a zero size gives slot 0.
    int32_t c = bounds.width > 0 ? static_cast<int32_t>(std::trunc((p.x - bounds.x) * columns / bounds.width)) : 0;
    int32_t r = bounds.height > 0 ? static_cast<int32_t>(std::trunc((p.y - bounds.y) * rows / bounds.height)) : 0;
    *column = std::clamp(c, 0, columns - 1);
    *row = std::clamp(r, 0, rows - 1);
}

QV_Rect QV_View_Grid::slotBox(int32_t row, int32_t column) const
{
    const float w = bounds.width / static_cast<float>(columns);
    const float h = bounds.height / static_cast<float>(rows);
    // Slot rectangle with a 4-pixel margin at the sides and a 3-pixel margin at top and bottom.
    return QV_Rect{bounds.x + column * w + 4.0f, bounds.y + row * h + 3.0f, w - 8.0f, h - 6.0f};
}

std::vector<QV_Point> QV_View_Grid::curvePoints(const QV_Point& s, const QV_Point& e, float h)
{
    // Samples a smooth path from s to e, about one point every two pixels; the start point itself
    // is not included.
    std::vector<QV_Point> points;
    const float distance = std::hypot(e.x - s.x, e.y - s.y);
    const int32_t n = static_cast<int32_t>(std::trunc(0.5f * distance));
    if (n < 1) return points;
    // The slope term is zero at t = 0 and t = 1, so m only bows the curve between its ends.
    // Example: s = (0,0), e = (0,10), h = 20 gives n = 5 and m = −45; at t = 0.5 the slope term is
    // 0, giving the midpoint (0,5).
    const float m = (e.y - s.y - 5.0f * h) * 0.5f;
    for (int32_t i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float ease = 3.0f * t * t - 2.0f * t * t * t;
        const float slope = t - 3.0f * t * t + 2.0f * t * t * t;
        points.push_back(QV_Point{s.x + (e.x - s.x) * ease, s.y + (e.y - s.y) * ease + m * slope});
    }
    return points;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_Grid::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_STD::debugPrint("Grid %d x %d - %s", columns, rows, "mouseDown");
    for (int32_t r = 0; r < k_maxRows; ++r)
        for (int32_t c = 0; c < k_maxColumns; ++c)
            if (named(cell(r, c)))
                QV_STD::debugPrint("Row %d Slot %d: %s - %X", r, c, cell(r, c).name, cell(r, c).flags);
    int32_t r = 0, c = 0;
    slotAt(point, &r, &c);
    const float w = bounds.width / static_cast<float>(columns);
    const float h = bounds.height / static_cast<float>(rows);
    // The offset runs from the press point to the centre of the pressed slot, so during a drag the
    // pointer follows the slot's centre and the drop slot is judged by that centre.
    grabOffset = QV_Point{bounds.x + c * w + w * 0.5f - point.x, bounds.y + r * h + h * 0.5f - point.y};
    pointer = QV_Point{point.x + grabOffset.x, point.y + grabOffset.y};
    GridObject& object = cell(r, c);
    // A press on an empty or removed slot offers the removed modules for insertion there and
    // starts no drag.
    if (!named(object) || (object.flags & k_removed)) {
        openInsertMenu(point, r, c);
        return false;
    }

    dragColumn = c;
    dragRow = r;
    // In a one-column grid, the secondary modifier alone does not open the routing menu; the press
    // falls through to a plain drag.
    if ((modifiers & k_modSecondary) && columns >= 2) {
        openObjectMenu(point, object);
        // A menu dismissed without a choice leaves no drag behind.
        clearDrag();
        invalidate();
        return false;
    }
    invalidate();
    // With any other modifier, Alt toggles the module and sends the block; any other modifier just
    // cancels the drag.
    if (modifiers & ~k_modSecondary) {
        if (modifiers & k_modAlt) {
            toggleActive(object);
            sendBlock();
        } else {
            clearDrag();
        }
        return false;
    }
    // A plain press on an active module focuses its rack layer and its page.
    if (object.flags & k_active) {
        showRackLayer(object.name, QV_View_Rack::k_focusLayer);
        setFocusedModule(&object);
    }
    QV_STD::debugPrint("no modifiers %d %d", dragColumn, dragRow);
    // Returns true so the drag and release are delivered to this control.
    return true;
}

void QV_View_Grid::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    pointer = QV_Point{point.x + grabOffset.x, point.y + grabOffset.y};
    // The drop slot is taken from the slot centre that the pointer tracks.
    slotAt(pointer, &dropRow, &dropColumn);
    invalidate();
}

void QV_View_Grid::mouseUp(const QV_Point& point, int32_t /*modifiers*/)
{
    // Without a drag started by mouseDown there is nothing to move.
    if (dragColumn < 0 || dragRow < 0) return;
    pointer = QV_Point{point.x + grabOffset.x, point.y + grabOffset.y};
    int32_t tr = 0, tc = 0;
    slotAt(pointer, &tr, &tc);
    GridObject& dragged = cell(dragRow, dragColumn);
    // A k_noHide module released on its own slot toggles active instead of moving. The swap or
    // shift below then leaves it in place.
    if ((dragged.flags & k_noHide) && tr == dragRow && tc == dragColumn) {
        QV_STD::debugPrint("selX == x && selY == y");
        if (dragged.flags & k_active) {
            QV_STD::debugPrint("%s is on, wills witch off", dragged.name);
            dragged.flags &= ~k_active;
            showRackLayer(dragged.name, QV_View_Rack::k_hideLayer);
            setFocusedModule(nullptr);
        } else {
            QV_STD::debugPrint("%s is off, wills witch on", dragged.name);
            dragged.flags |= k_active;
            showRackLayer(dragged.name, QV_View_Rack::k_showLayer);
            setFocusedModule(&dragged);
        }
    }
    if (columns >= 2) {
        // The swap exchanges cells with whatever occupies the target, including an empty slot.
        std::swap(dragged, cell(tr, tc));
    } else {
        // One column is a list: the cell moves, the ones between close up.
        const GridObject moving = dragged;
        // Example: moving row 1 to row 3 copies rows 2 and 3 up into rows 1 and 2, then places the
        // moved cell in row 3.
        if (tr > dragRow)
            for (int32_t r = dragRow; r < tr; ++r) cell(r, 0) = cell(r + 1, 0);
        else
            for (int32_t r = dragRow; r > tr; --r) cell(r, 0) = cell(r - 1, 0);
        cell(tr, 0) = moving;
    }
    GridObject& landed = cell(tr, tc);
    // A "same" module takes its input from the column it landed in; for example, landing in column
    // 2 leaves only k_inputFirst << 2 among its input bits.
    if (landed.flags & k_same) landed.flags = (landed.flags & ~k_inputBits) | (k_inputFirst << tc);
    sendBlock();
    clearDrag();
}

void QV_View_Grid::mouseDoubleClick(const QV_Point& point, int32_t /*modifiers*/)
{
    pointer = point;
    int32_t r = 0, c = 0;
    slotAt(point, &r, &c);
    GridObject& object = cell(r, c);
    // A double click on an empty or removed slot does nothing.
    if (!named(object) || (object.flags & k_removed)) return;
    toggleActive(object);
    sendBlock();
}

void QV_View_Grid::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Grid::openObjectMenu(const QV_Point& point, GridObject& object)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    vm->beginMenu(this, point, 0);
    const uint32_t f = object.flags;
    for (int32_t i = 0; i < columns; ++i) {
        const bool on = (f & (k_inputFirst << i)) && !(f & k_same);
        vm->addMenuItem(0, itemCode(i), k_inputTexts[i], nullptr, on ? k_menuChecked : 0, &object);
    }
    vm->addMenuItem(0, itemCode(columns), "same", nullptr, (f & k_same) ? k_menuChecked : 0, &object);
    if (f & k_sideChainCapable) {
        vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        for (int32_t i = 0; i < columns; ++i)
            vm->addMenuItem(0, itemCode(k_cmdSideChain + i), k_sideChainTexts[i], nullptr,
                            (f & (k_sideChainFirst << i)) ? k_menuChecked : 0, &object);
    }
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdActive), "active", nullptr, (f & k_active) ? k_menuChecked : 0, &object);
    if (!(f & k_noHide)) {
        vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        vm->addMenuItem(0, itemCode(k_cmdRemove), "remove", nullptr, 0, &object);
    }
    return vm->showPopupMenu();
}

// Offers each removed module once, with every item aimed at the pressed slot. Without an editor
// interface the menu is still shown, but it is empty.
bool QV_View_Grid::openInsertMenu(const QV_Point& point, int32_t row, int32_t column)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vm) return false;
    QV_STD::debugPrint("QV_View_Grid::mouseDown 1");
    // The first removed cell of each module, in module-index order.
    std::map<int32_t, GridObject*> offered;
    for (GridObject& o : block.cells) {
        if (!named(o) || !(o.flags & k_removed) || !vi) continue;
        if (const QV_ModuleEntry* module = vi->findModuleByName(o.name)) offered.emplace(module->moduleIndex, &o);
    }
    QV_STD::debugPrint("QV_View_Grid::mouseDown 2");
    vm->beginMenu(this, point, 0);
    for (const auto& entry : offered)
        vm->addMenuItem(0, itemCode(k_cmdInsert + column + row * columns), entry.second->name, nullptr, 0,
                        entry.second);
    QV_STD::debugPrint("QV_View_Grid::mouseDown 3");
    return vm->showPopupMenu();
}

// Adds "Attach Rack" and "Attach Pane" submenus to the context menu. The other controls fill them
// in by message, the rack list being told the type name and the current client.
bool QV_View_Grid::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = qv_menus::beginContextMenu(this, point, open);
    if (!vm) return false;
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    const int32_t racks = vm->addSubMenu(0, "Attach Rack", nullptr);
    struct
    {
        char typeName[32];
        QV_ViewControl* current;
    } query{};
    QV_STD::copyText(query.typeName, sizeof query.typeName, "Rack");
    query.current = clientRack;
    sendMessage(k_maskControls, k_msgListControlsOfType, racks, &query);
    const int32_t panes = vm->addSubMenu(0, "Attach Pane", nullptr);
    sendMessage(k_maskControls, k_msgListLayeredContainers, panes, clientPane);
    return qv_menus::endContextMenu(vm, open);
}

// Own commands from the routing and insert menus are matched by range, in order: an input column,
// then "same" (equal to columns), then the side-chain range, then anything at or above
// k_cmdInsert, and only after those the remove and active codes.
bool QV_View_Grid::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (!item) return QV_ViewControl::performMenu(position, menuValue, index, item);
    const int32_t kind = qv_menus::kindOf(item);
    const int32_t command = qv_menus::commandOf(item);
    if (menuValue == 0 && kind == k_ownCommand) {
        auto* object = static_cast<GridObject*>(item->target);
        // A target that is no longer a cell of this block only cancels the drag.
        if (!isCell(object)) {
            clearDrag();
            return true;
        }
        bool send = true;
        if (command < columns) {
            object->flags = (object->flags & ~(k_inputBits | k_same)) | (k_inputFirst << command);
        } else if (command == columns) {
            // "Same" keeps the input bit of the dragged column when a drag is recorded, otherwise
            // that of column 0.
            const int32_t own = dragColumn >= 0 ? dragColumn : 0;
            object->flags = (object->flags & ~k_inputBits) | k_same | (k_inputFirst << own);
        } else if (command >= k_cmdSideChain && command < k_cmdSideChain + k_maxColumns) {
            object->flags = (object->flags & ~k_sideChainBits) | (k_sideChainFirst << (command - k_cmdSideChain));
        } else if (command >= k_cmdInsert) {
            const int32_t e = command - k_cmdInsert;
            // Decodes the slot; for example, with 3 columns, e = 5 gives column 2, row 1. The
            // clamps keep the slot inside the current layout if it has shrunk.
            const int32_t column = std::min(e % columns, columns - 1);
            const int32_t row = std::min(e / columns, rows - 1);
            QV_STD::debugPrint("inserting GridObject at %d - %d\n", column, row);
            // The inserted module becomes active and no longer removed, with its input from its
            // new column. The swap puts the slot's previous occupant into the removed cell's
            // place.
            object->flags = (object->flags & ~(k_inputBits | k_removed)) | k_active | (k_inputFirst << column);
            GridObject& target = cell(row, column);
            std::swap(*object, target);
            sendBlock();
            // Focuses the cell at the target, which now holds the inserted module after the swap.
            setFocusedModule(&cell(row, column));
            QV_STD::debugPrint("done that");
            send = false;
        } else if (command == k_cmdRemove) {
            // Removal keeps the name and marks the cell removed, so the module shows up again in
            // the insert menu.
            object->flags = (object->flags & ~k_active) | k_removed;
        } else if (command == k_cmdActive) {
            if (object->flags & k_active) {
                object->flags &= ~k_active;
                showRackLayer(object->name, QV_View_Rack::k_hideLayer);
            } else {
                object->flags |= k_active;
                showRackLayer(object->name, QV_View_Rack::k_showLayer);
                setFocusedModule(object);
            }
        } else {
            send = false;
        }
        if (send) sendBlock();
        clearDrag();
        return true;
    }
    // A pick from the Attach submenus. A null target detaches both clients, and otherwise the
    // control's type name decides whether it becomes the rack or the pane.
    if (menuValue == k_skinEditorMenu && kind == k_pickCommand) {
        auto* control = static_cast<QV_ViewControl*>(item->target);
        const ControlTypeInfo* type = control ? control->getControlTypeInfo() : nullptr;
        if (!control) {
            clientRack = clientPane = nullptr;
        } else if (type && std::strcmp(type->typeName, "Rack") == 0) {
            clientRack = control;
        } else if (type && std::strcmp(type->typeName, "Pane") == 0) {
            clientPane = control;
        }
        invalidate();
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Grid::drawCellLabel(QV_Context* context, const QV_Rect& rect, int32_t column, int32_t row)
{
    const GridObject& o = cell(row, column);
    // Labels are cut to 7 characters. With k_shortLabel a trailing '1' is dropped, so "Delay1" is
    // drawn as "Delay".
    char label[8];
    QV_STD::copyText(label, sizeof label, o.name);
    const size_t length = std::strlen(label);
    if ((o.flags & k_shortLabel) && length > 0 && label[length - 1] == '1') label[length - 1] = 0;
    context->drawText(label, rect, 1, 1);
}

// Painted in layers: background, border and background graphic first, then each slot, then the
// routing lines, and last the dragged module floating at the pointer.
void QV_View_Grid::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    const QV_Rect& b = bounds;
    const float w = b.width / static_cast<float>(columns);
    const float h = b.height / static_cast<float>(rows);
    QV_Colour* text = getColour(k_colourText);
    QV_Colour* back = getColour(k_colourModuleback);
    if (QV_Colour* c = getColour(k_colourBackground)) {
        context->setPaintColour(c);
        context->fillRect(b);
    }
    if (QV_Colour* c = getColour(k_colourBorder)) {
        context->setPaintColour(c);
        context->frameRect(QV_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 0.8f);
    }
    if (QV_Graphic* g = getGraphic(k_graphicBackground)) g->drawFrame(context, b, 1.0f, 0.0f, 1.0f, nullptr, nullptr);

    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            QV_Rect box = slotBox(r, c);
            const QV_Rect unshifted = box;
            // Insertion preview of a one-column list.
            if (columns == 1 && dragRow >= 0 && dropRow >= 0) {
                if (dropRow < dragRow && r >= dropRow && r < dragRow) box.y += h;
                if (dragRow < dropRow && r > dragRow && r <= dropRow) box.y -= h;
            }
            const GridObject& o = cell(r, c);
            // The dragged cell's own slot is drawn as empty while it floats.
            const bool empty = !named(o) || (o.flags & k_removed) || (r == dragRow && c == dragColumn);
            if (empty) {
                if (QV_Colour* frame = getColour(k_colourModuleborder)) {
                    context->setPaintColour(frame);
                    context->frameRect(QV_Rect{box.x + 0.5f, box.y + 0.5f, box.width, box.height}, 1.0f);
                }
            } else {
                // The focus is matched by name, since cells change places.
                const bool focused = std::strncmp(o.name, focusedModuleName, sizeof o.name) == 0;
                const bool active = (o.flags & k_active) != 0;
                QV_Graphic* moduleBG = getGraphic(k_graphicModuleBG);
                if (moduleBG && (o.flags & k_noHide)) QV_STD::debugPrint("no hide: %s", o.name);
                if (active && moduleBG) {
                    QV_Graphic* selected = getGraphic(k_graphicModuleBGSelect);
                    (focused && selected ? selected : moduleBG)
                        ->drawFrame(context, box, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
                }
                if (back) {
                    QV_Colour* select = getColour(k_colourModuleSelect);
                    context->setPaintColour(focused && select ? select : back);
                    if (active)
                        context->fillRect(box);
                    else
                        context->frameRect(box, 0.5f);
                }
                if (text) {
                    QV_Colour* textSelect = getColour(k_colourTextSelect);
                    QV_Colour* textOff = getColour(k_colourTextOff);
                    QV_Colour* paint = text;
                    if (focused && textSelect)
                        paint = textSelect;
                    else if (!active && textOff)
                        paint = textOff;
                    context->setFontSize(9.0f);
                    context->setPaintColour(paint);
                    drawCellLabel(context, QV_Rect{box.x, box.y - 1.0f, box.width, box.height}, c, r);
                }
            }
            // The drop outline uses the unshifted slot, so it marks the real target.
            if (r == dropRow && c == dropColumn)
                if (QV_Colour* shade = getColour(k_colourModuleshade)) {
                    context->setPaintColour(shade);
                    context->frameRect(
                        QV_Rect{unshifted.x + 0.5f, unshifted.y + 0.5f, unshifted.width, unshifted.height}, 1.0f);
                }
        }

    drawLines(context);

    if (dragColumn >= 0 && dragRow >= 0 && back) {
        // The floating box is centred on the pointer and kept inside the bounds.
        QV_Rect box{pointer.x - w * 0.5f + 3.0f, pointer.y - h * 0.5f + 1.0f, w - 6.0f, h - 2.0f};
        box.x = std::max(box.x, b.x);
        box.y = std::max(box.y, b.y);
        box.x = std::min(box.x, b.x + b.width - box.width);
        box.y = std::min(box.y, b.y + b.height - box.height);
        context->setPaintColour(back);
        context->fillRect(box);
        if (text) {
            context->setFontSize(9.0f);
            context->setPaintColour(text);
            drawCellLabel(context, box, dragColumn, dragRow);
        }
    }
}

// Draws one line per column from its lowest active module down to the bottom edge. Each active
// module also gets a line or curve from the nearest active source above it in every column its
// input or side-chain bits name.
void QV_View_Grid::drawLines(QV_Context* context)
{
    QV_Colour* line = getColour(k_colourLine);
    if (!line) return;
    context->setPaintColour(line);
    const QV_Rect& b = bounds;
    const float w = b.width / static_cast<float>(columns);
    const float h = b.height / static_cast<float>(rows);
    auto active = [this](int32_t r, int32_t c) {
        const GridObject& o = cell(r, c);
        return named(o) && (o.flags & k_active) && !(o.flags & k_removed);
    };
    // The nearest active object of column k at or above row `from`.
    auto sourceRow = [&](int32_t from, int32_t k) {
        for (int32_t s = from; s >= 0; --s)
            if (active(s, k)) return s;
        return -1;
    };
    // The curve's segments joined, drawn as one polyline.
    std::vector<QV_Point> path;
    auto curve = [&](const QV_Point& s, const QV_Point& e) {
        const std::vector<QV_Point> points = curvePoints(s, e, h);
        if (points.empty()) return;
        path.assign(1, s);
        path.insert(path.end(), points.begin(), points.end());
        context->drawPolyline(path.data(), static_cast<int32_t>(path.size()), 1.0f, false);
    };

    for (int32_t c = 0; c < columns; ++c) {
        // The lowest active module of the column feeds the grid's output line.
        const int32_t lowest = sourceRow(rows - 1, c);
        if (lowest < 0) continue;
        const float x = (c + 0.5f) * w + b.x + 0.5f;
        context->drawLine(QV_Point{x, (lowest + 1) * h + b.y - 3.0f}, QV_Point{x, b.y + b.height}, 1.0f);
    }
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            if (!active(i, j)) continue;
            const uint32_t f = cell(i, j).flags;
            for (int32_t k = 0; k < columns; ++k) {
                const bool input = (f & (k_inputFirst << k)) != 0;
                const bool side = (f & (k_sideChainFirst << k)) != 0;
                if (!input && !side) continue;
                // In the module's own column or any column to its right, the source must be in an
                // earlier row. In a column to its left, the same row also counts, so row 2 column
                // 3 taking column 1 may draw from row 2 column 1.
                const int32_t s = sourceRow(k >= j ? i - 1 : i, k);
                if (s < 0) continue;
                const QV_Point end{(k + 0.5f) * w + b.x, (s + 1) * h + b.y - 3.0f};
                if (input) {
                    if (k == j) {
                        const float x = (k + 0.5f) * w + b.x + 0.5f;
                        context->drawLine(QV_Point{x, end.y}, QV_Point{x, i * h + b.y + 3.0f}, 1.0f);
                    } else {
                        curve(QV_Point{(j + 0.5f) * w + b.x, i * h + b.y + 3.0f}, end);
                    }
                }
                if (side) {
                    // Side-chain curves start a quarter slot to the right or left of the centre,
                    // so they start apart from the input curve.
                    const float offset = k >= j ? 0.25f : -0.25f;
                    curve(QV_Point{(j + 0.5f + offset) * w + b.x, i * h + b.y + 3.0f}, end);
                }
            }
        }
}

// ---------------------------------------------------------------------------
// Clients, messages, setup text
// ---------------------------------------------------------------------------

void QV_View_Grid::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Forgets a client that announces it is going, so no stale pointer is kept.
    if (message == k_msgControlGoing && sender) {
        if (sender == clientRack) clientRack = nullptr;
        if (sender == clientPane) clientPane = nullptr;
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

void QV_View_Grid::writePropertyLines(FILE* file)
{
    QV_ViewControl::writePropertyLines(file);
    if (!file) return;
    // Clients are saved by name; setProperty finds them again by name when the setup is loaded.
    if (clientRack)
        std::fprintf(file, "\nPROPERTY control='%s' name='clientRack' id='1' value='%s'", name, clientRack->name);
    if (clientPane)
        std::fprintf(file, "\nPROPERTY control='%s' name='clientPane' id='1' value='%s'", name, clientPane->name);
}

void QV_View_Grid::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    const bool rackKey = std::strcmp(propertyName, "clientRack") == 0;
    if (!rackKey && std::strcmp(propertyName, "clientPane") != 0) return;
    // Looks the control up by name from the root; the result is null when no control has that
    // name.
    QV_ViewControl* found = qv_menus::findByNameFromRoot(this, valueText);
    (rackKey ? clientRack : clientPane) = found;
    // Applies the layout to the new client; a grid that holds no layout yet
    // sends nothing (zeros would overwrite the module's layout).
    if (found) {
        if (block.magic == k_magic) sendBlock();
    } else
        QV_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name, valueText);
}
