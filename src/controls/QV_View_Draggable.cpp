/*
 * Turns one parameter's data block into a drag-and-drop tile and, with a second integer parameter,
 * into a command menu. A press offers the port-0 block through the view manager's drag-and-drop. A
 * drop of the same drag type onto another tile is copied into that tile's port-0 parameter, cut or
 * zero-padded to the size given by the parameter's maximum. The static currentDragSource is set
 * when drag data is asked for, so a tile never takes its own drop, and it is cleared on each drop.
 * A chosen command value is written at once, and timer() later runs the queued functor that unsets
 * it. With clickThrough set, presses are also passed to the control lying below the tile.
 */
#include "controls/QV_View_Draggable.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Port 0 takes either of the two complex kinds and port 1 an integer; the count in each port
// definition matches the length of its kinds array.
constexpr int32_t k_blockKinds[] = {k_complex, k_complexText};
constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_tilePorts[2] = {{0, "DragData", 2, k_blockKinds}, {1, "Commands", 1, k_intKinds}};
const char k_tileColours[5][32] = {"Background", "Border", "HoverOutline", "", ""};
const char k_tileGraphics[3][32] = {"DragableBackground", "DragableDragging", "DragableHover"};
// Indexed by dragDropType through the "DragDrop Type" property, whose range of 0..3 covers the
// four named entries.
const char k_dragTypeNames[5][32] = {"unknown", "preset paths", "midi file", "text", ""};

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_dataPort = 0;
constexpr int32_t k_commandPort = 1;
constexpr int32_t k_hoverColour = 2;
constexpr int32_t k_kindCommand = 5;
constexpr int32_t k_commandBase = 100;
// A chosen command goes back to 0 this many milliseconds later.
constexpr uint32_t k_commandHold = 100;

// A block size from a parameter's maximum; 0 for none.
uint32_t blockSize(const params_Info* parameter)
{
    // The negated comparison is false for NaN as well as for values below 1, so neither yields a
    // size; the cast then truncates, so a maximum of 255.7 gives 255 bytes.
    if (!parameter || !(parameter->maxValue >= 1.0f) || !std::isfinite(parameter->maxValue)) return 0;
    return static_cast<uint32_t>(parameter->maxValue);
}

QV_View_Interface* interfaceOf(QV_ViewControl* control)
{
    QV_ViewMan* vm = control->getViewManager();
    return vm ? vm->getEditorInterface() : nullptr;
}

} // namespace

// Set by getDragData and compared in drop; it is cleared after every drop and by the destructor of
// the tile it names.
QV_View_Draggable* QV_View_Draggable::currentDragSource = nullptr;

const ControlTypeInfo QV_View_Draggable::typeInfo = {"Dragable", 26, 12, k_labelBelowCentre, &QV_View_Draggable::create,
                                                     nullptr,    0};

bool QV_ClickForwarder::forwardClick(const QV_Point& point, int32_t modifiers)
{
    // pressTaken records the target's answer only while that target handles the pair of events,
    // and is false again before this returns.
    if (!target || !enabled) return false;
    pressTaken = target->mouseDown(point, modifiers);
    target->mouseUp(point, modifiers);
    pressTaken = false;
    return false;
}

QV_ViewControl* QV_View_Draggable::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Draggable(viewMan, bounds);
}

QV_View_Draggable::QV_View_Draggable(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), dragDropType(k_dragUnknown), clickThrough(0), dragHover(false), commandTexts{}
{
    // Each tile is named after its instance number, for example "Dragable 3".
    char tileName[k_guiNameSize];
    QV_STD::Snprintf(tileName, sizeof(tileName), "Dragable %d", instanceNumber);
    setName(tileName);
    creator = &QV_View_Draggable::create;
    // Sets up 2 ports, 5 colour slots and 3 graphic slots from the tables above.
    initControl(0, 2, k_tilePorts, 0, nullptr, 5, k_tileColours, 3, k_tileGraphics, true);
}

QV_View_Draggable::~QV_View_Draggable()
{
    // A later tile made at the same address must not count as the source.
    if (currentDragSource == this) currentDragSource = nullptr;
}

const ControlTypeInfo* QV_View_Draggable::getControlTypeInfo() const { return &typeInfo; }

void QV_View_Draggable::chooseTarget(const QV_Point& point)
{
    // Runs again on each press and double-click, so the forwarding target follows whatever control
    // lies under the pointer at that moment.
    clickForwarder.enabled = clickThrough != 0;
    clickForwarder.target = getControlBelow(point);
}

void* QV_View_Draggable::dataBlock(uint32_t* size)
{
    const params_Info* parameter = ports[k_dataPort].parameter;
    QV_View_Interface* vi = interfaceOf(this);
    // The size is set to 0 first, so a caller that gets null back never reads a stale size.
    if (size) *size = 0;
    if (!parameter || !vi) return nullptr;
    void* block = vi->getParameterValue(parameter->ParamID);
    // The size comes from the parameter's maximum, not from the block itself; a block returned
    // with a maximum below 1 has a size of 0.
    if (block && size) *size = blockSize(parameter);
    return block;
}

bool QV_View_Draggable::mouseDown(const QV_Point& point, int32_t modifiers)
{
    chooseTarget(point);
    // With a command parameter bound, a press with the secondary modifier opens the command menu
    // and starts no drag.
    if (ports[k_commandPort].parameter && (modifiers & k_modSecondary)) return showCommandMenu(point);
    QV_ViewMan* vm = getViewManager();
    uint32_t size = 0;
    // No drag from a missing block: there is nothing to carry.
    if (void* data = dataBlock(&size); data && vm) {
        if (vm->initDragDrop(this, dragDropType, size, data)) return true;
    }
    // Reached only when no drag was started, so a tile with clickThrough set acts like a plain
    // click on the control beneath it.
    if (clickThrough) clickForwarder.forwardClick(point, modifiers);
    return false;
}

void QV_View_Draggable::mouseUp(const QV_Point& point, int32_t modifiers)
{
    if (clickForwarder.target && clickForwarder.enabled) {
        clickForwarder.target->mouseUp(point, modifiers);
        clickForwarder.pressTaken = false;
    }
}

void QV_View_Draggable::mouseDoubleClick(const QV_Point& point, int32_t modifiers)
{
    chooseTarget(point);
    if (clickForwarder.target && clickForwarder.enabled) clickForwarder.target->mouseDoubleClick(point, modifiers);
}

void* QV_View_Draggable::getDragData(uint32_t* size, uint32_t /*dragType*/)
{
    // Marks this tile as the source, which makes its own drop() ignore the data it is carrying.
    currentDragSource = this;
    return dataBlock(size);
}

void* QV_View_Draggable::dragEnter(const QV_Point& point, int32_t modifiers, int32_t dragType)
{
    // Only a matching drag type lights the hover outline and makes this tile the drop handler; the
    // control below is told either way.
    const bool mine = dragType == dragDropType;
    if (mine) dragHover = true;
    if (clickForwarder.target && clickForwarder.enabled) clickForwarder.target->dragEnter(point, modifiers, dragType);
    invalidate();
    return mine ? this : nullptr;
}

void* QV_View_Draggable::dragLeave()
{
    dragHover = false;
    if (clickForwarder.target && clickForwarder.enabled) clickForwarder.target->dragLeave();
    invalidate();
    return nullptr;
}

void QV_View_Draggable::drop(const QV_Point& /*point*/, int32_t /*modifiers*/, int32_t dragType, uint32_t size,
                             void* data)
{
    const params_Info* parameter = ports[k_dataPort].parameter;
    const uint32_t capacity = blockSize(parameter);
    QV_View_Interface* vi = interfaceOf(this);
    // A drop is taken only when the drag types match, the data came from another tile, the
    // parameter has a size above 0 and an editor interface exists.
    if (dragType == dragDropType && currentDragSource != this && capacity > 0 && vi) {
        // Bytes past the dropped data are zeroed: a shorter text stays ended
        // and no stale memory reaches the parameter.
        void* buffer = QV_MALLOC(capacity, 16);
        if (buffer) {
            std::memset(buffer, 0, capacity);
            // Copies the smaller of the dropped size and the capacity: 10 bytes dropped into a
            // 64-byte block leave 54 zero bytes, and 100 bytes are cut to 64. Null data writes an
            // all-zero block.
            if (data) std::memcpy(buffer, data, size < capacity ? size : capacity);
            vi->setParameterFromView(parameter->ParamID, buffer);
            QV_FREE(buffer);
        }
    }
    // Cleared whether or not the drop was taken, so the next drag starts with no source recorded.
    currentDragSource = nullptr;
}

bool QV_View_Draggable::showCommandMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = interfaceOf(this);
    const params_Info* parameter = ports[k_commandPort].parameter;
    if (!vm || !vi || !parameter) return false;
    vm->beginPopupMenu(this, point, 0);
    const float maximum = parameter->maxValue;
    // Lists values 1..N, where N is the smaller of 63 and the parameter's maximum; a maximum of 4
    // gives four items, and value 0 never appears.
    for (int32_t i = 1; i <= k_maxCommands && static_cast<float>(i) <= maximum; ++i) {
        const float value = static_cast<float>(i);
        char text[256] = {};
        vi->getParameterText(parameter->ParamID, &value, text);
        QV_STD::copyText(commandTexts[i], k_commandTextSize, text);
        // The text is kept in commandTexts, which lives as long as the tile does; the id packs the
        // value as (100 + i) << 16 with kind 5 in the low half, so i = 3 gives (103 << 16) | 5.
        vm->addMenuItem(0, ((k_commandBase + i) << 16) | k_kindCommand, commandTexts[i], nullptr, 0, nullptr);
    }
    return vm->showPopupMenu();
}

bool QV_View_Draggable::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (!item) return true;
    const params_Info* parameter = ports[k_commandPort].parameter;
    QV_View_Interface* vi = interfaceOf(this);
    if (menuValue == 0 && (item->id & 0xffff) == k_kindCommand && parameter && vi) {
        // Unpacks the id built in showCommandMenu: the high half 103 minus k_commandBase gives the
        // value 3.
        const float value = static_cast<float>(((item->id >> 16) & 0xffff) - k_commandBase);
        vi->setParameterFromView(parameter->ParamID, &value);
        // UnsetFunctor is queued to run 100 ms after the command was written; timer() is what runs
        // it once that time has passed.
        functorQueue.add(UnsetFunctor{getViewManager(), parameter->ParamID}, QV_STD::getTickCount() + k_commandHold);
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// Runs every queued functor whose due time has passed, so a command is unset only as often as the
// timer fires.
void QV_View_Draggable::timer() { functorQueue.run(QV_STD::getTickCount()); }

void QV_View_Draggable::draw(QV_Context* context)
{
    if (!context) return;
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (dragHover && colours[k_hoverColour]) {
        context->setPaintColour(colours[k_hoverColour]);
        // The frame is inset by half a pixel and shrunk by one, so the 1-wide line stays inside
        // the tile's bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
}

int32_t QV_View_Draggable::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // The two tile properties are appended only when both fit in the list; otherwise the base
    // count is returned unchanged.
    if (!list || count + 2 > k_maxPropertyDescriptors) return count;
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_INT, "DragDrop Type", &dragDropType, 0, 3, 0, 1, k_dragTypeNames);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "clickThrough", &clickThrough, 0, 1, 0, 1);
    return count;
}
