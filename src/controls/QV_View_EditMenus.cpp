/*
 * Edits one item of another control, the "edited" one: an integer behind a pointer, a colour
 * component, a colour or graphic slot, a parameter port, a layer, a text buffer or a property
 * descriptor. Each edit* method first calls beginKind, which clears every pointer left from the
 * previous kind, and then stores what its own kind needs. timer() polls the edited source and
 * refreshes the shown text when it has changed. Presses, drags, the wheel and menus change value,
 * and applyValue writes it back and sends k_msgFieldEdited to the edited control. When the edited
 * control or the skin item being shown goes away, dropItem leaves the field empty and showing " .
 * " until the next edit* call.
 */
#include "controls/QV_View_EditMenus.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/QV_WidgetMenus.h"
#include "core/QV_STD.h"
#include "module/QV_AudioObject.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

const char k_fieldColours[4][32] = {"Background", "Border", "Text", "HiLite"};
enum { k_colourBackground, k_colourBorder, k_colourText };

constexpr int32_t k_labelBelowLeft = 17 << 8;
constexpr int32_t k_editMenu = qv_menus::k_contextMenu;

// Item kinds: a value chosen from the field's own popup, and the base
// commands the edited control carries out.
constexpr int32_t k_cmdSetValue = 23;
// These kinds go into items of popups begun for the edited control, so the edited control, not
// this field, gets the choice.
constexpr int32_t k_cmdGraphic = 4;
constexpr int32_t k_cmdParameter = 6;
constexpr int32_t k_cmdShowModule = 7;
constexpr int32_t k_cmdColour = 18;
constexpr int32_t k_iterateItem = 0x10005;

constexpr int32_t k_checkable = 0x20000;
constexpr int32_t k_checkedItem = 0x60000;

constexpr int32_t k_msgAskColours = 23;
constexpr int32_t k_msgColourEntry = 41;

// The kind sits in the low 16 bits and the argument above them; itemId(23, 5) is 0x50017, and
// performMenu reads the 5 back from the high half.
constexpr int32_t itemId(int32_t kind, int32_t argument) { return kind | (argument << 16); }

// The named colour a component field writes in.
const char* const k_componentColours[5] = {"trans red", "trans green", "trans blue", "trans black", "trans white"};

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Menu texts must outlive the menu.
char s_moduleText[64];

} // namespace

const ControlTypeInfo QV_View_EditMenus::typeInfo = {"EditMenus", 64, 12, k_labelBelowLeft, &QV_View_EditMenus::create,
                                                     nullptr,     0};

QV_ViewControl* QV_View_EditMenus::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_EditMenus(viewMan, bounds);
}

QV_View_EditMenus::QV_View_EditMenus(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), kind(k_kindNumber), edited(nullptr), index(0), value(0), target(nullptr),
      minimum(0), maximum(16), choiceNames(nullptr), textBuffer(nullptr), textCapacity(64), componentColour(nullptr),
      component(nullptr), descriptor{}, shownItem(nullptr), gone(false), shownText{}, textAlignment(1), textVCentre(1),
      fontSize(9.0f), textOffsetY(-2.0f), iterate(0), lastPoint{}
{
    // Each field is named after its instance number, for example "EditMenu 4".
    char fieldName[k_guiNameSize];
    QV_STD::Snprintf(fieldName, sizeof fieldName, "EditMenu %d", instanceNumber);
    setName(fieldName);
    creator = &QV_View_EditMenus::create;
    // Sets up no ports and four colour slots; the fourth slot, "HiLite", is never read in this
    // file.
    initControl(0, 0, nullptr, 0, nullptr, 4, k_fieldColours, 0, nullptr, true);
    // Sent once setup is done, whenever a view manager is given.
    if (viewMan) viewMan->requestTimerChainUpdate();
}

QV_View_EditMenus::~QV_View_EditMenus() = default;

const ControlTypeInfo* QV_View_EditMenus::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void QV_View_EditMenus::beginKind(int32_t newKind, QV_ViewControl* control)
{
    // Only the pointers are cleared; minimum, maximum, value and index keep their old values until
    // the caller sets them.
    kind = newKind;
    edited = control;
    gone = false;
    target = nullptr;
    textBuffer = nullptr;
    component = nullptr;
    componentColour = nullptr;
    choiceNames = nullptr;
    descriptor = QV_PropertyDescriptor{};
    shownItem = nullptr;
}

void QV_View_EditMenus::dropItem()
{
    // Keeps the current kind but clears every pointer, so no later write can reach the item that
    // went away; gone is cleared again by the next beginKind.
    beginKind(kind, nullptr);
    gone = true;
    QV_STD::copyText(shownText, sizeof shownText, " . ");
    invalidate();
}

void QV_View_EditMenus::unbind(QV_ViewControl* owner)
{
    if (owner && edited == owner) dropItem();
}

void QV_View_EditMenus::bindSlot(QV_ViewControl* control, int32_t slot, SlotKind slotKind)
{
    if (slotKind == k_graphicSlot)
        editGraphicSlot(control, slot);
    else
        editColourSlot(control, slot);
}

// The integer and text branches call editNumber and editText, whose beginKind clears descriptor,
// so the descriptor is stored only after they return.
void QV_View_EditMenus::editProperty(QV_ViewControl* control, const QV_PropertyDescriptor& d)
{
    if (d.type == QV_PROPERTY_INT) {
        editNumber(control, d.name, static_cast<int32_t*>(d.value), d.choiceNames, static_cast<int32_t>(d.minimum),
                   static_cast<int32_t>(d.maximum));
        descriptor = d;
        return;
    }
    if (d.type == QV_PROPERTY_TEXT) {
        editText(control, static_cast<char*>(d.value), static_cast<int32_t>(d.maximum), d.name);
        descriptor = d;
        return;
    }
    // Any other type, such as FLAG or FLOAT, is edited directly through descriptor.value by the
    // mouse handlers.
    beginKind(k_kindProperty, control);
    descriptor = d;
    setLabelText(d.name);
    choiceNames = d.choiceNames;
    minimum = static_cast<int32_t>(d.minimum);
    maximum = static_cast<int32_t>(d.maximum);
    invalidate();
}

void QV_View_EditMenus::editNumber(QV_ViewControl* control, const char* caption, int32_t* valueTarget,
                                   const char (*names)[32], int32_t lo, int32_t hi)
{
    beginKind(k_kindNumber, control);
    target = valueTarget;
    choiceNames = names;
    minimum = lo;
    maximum = hi;
    if (target) value = *target;
    // An empty or null caption keeps the label the field already shows.
    if (caption && *caption) setLabelText(caption);
    invalidate();
}

void QV_View_EditMenus::editColourSlot(QV_ViewControl* control, int32_t slot)
{
    beginSlot(k_kindColourSlot, control, slot);
}

void QV_View_EditMenus::editColourComponent(QV_ViewControl* control, QV_Colour* colour, int32_t which)
{
    beginKind(k_kindColourComponent, control);
    minimum = 0;
    maximum = 255;
    // With a component number outside 0..4 or no colour, component stays null, so no later edit
    // writes anywhere.
    if (!colour || which < 0 || which > 4) {
        invalidate();
        return;
    }
    index = which;
    componentColour = colour;
    float* const fields[5] = {&colour->red, &colour->green, &colour->blue, &colour->alpha, &colour->location};
    component = fields[which];
    if (QV_ViewMan* vm = getViewManager())
        if (QV_Colour* ink = vm->findColour(k_componentColours[which])) setColour(ink, k_colourText);
    // Rounds to the nearest 0..255 step: 0.5 × 255 + 0.5 = 128.
    value = static_cast<int32_t>(*component * 255.0f + 0.5f);
    invalidate();
}

void QV_View_EditMenus::editGraphicSlot(QV_ViewControl* control, int32_t slot)
{
    beginSlot(k_kindGraphicSlot, control, slot);
}

void QV_View_EditMenus::beginSlot(int32_t slotKind, QV_ViewControl* control, int32_t slot)
{
    beginKind(slotKind, control);
    index = slot;
    const bool colour = slotKind == k_kindColourSlot;
    // The count comes from the colour or the graphic slots, to match the kind, and is 0 when there
    // is no control.
    const int32_t count = control ? (colour ? control->numColours : control->numGraphics) : 0;
    if (!control)
        setLabelText(colour ? "no colour object" : "no graphic object");
    else if (slot < 0 || slot >= count)
        setLabelText("n/a");
    else
        setLabelText(colour ? control->getColourSlotName(slot) : control->getGraphicSlotName(slot));
    // Records the item now in the slot, so timer() can see when the slot is pointed at something
    // else.
    shownItem = currentItem();
    updateText();
}

void QV_View_EditMenus::editParameterPort(QV_ViewControl* control, int32_t port)
{
    beginKind(k_kindParameterPort, control);
    index = port;
    if (!control) {
        setLabelText("no parameters");
    } else if (port < 0 || port >= control->getNumPorts()) {
        setLabelText("n/a");
    } else {
        const QV_PortDefinition* d = control->getPortDefinition(port);
        setLabelText(d ? d->name : "");
    }
    shownItem = currentItem();
    updateText();
}

void QV_View_EditMenus::editLayer(QV_ViewControl* control, int32_t layer)
{
    beginKind(k_kindLayer, control);
    index = layer;
    invalidate();
}

void QV_View_EditMenus::editText(QV_ViewControl* control, char* text, int32_t capacity, const char* caption)
{
    beginKind(k_kindText, control);
    textBuffer = text;
    textCapacity = capacity;
    if (caption && *caption) setLabelText(caption);
    updateText();
}

// ---------------------------------------------------------------------------
// Shown text and values
// ---------------------------------------------------------------------------

const void* QV_View_EditMenus::currentItem() const
{
    // Returns the item by pointer only for slot and port kinds; timer() compares these pointers to
    // notice a change.
    if (!edited || index < 0) return nullptr;
    switch (kind) {
    case k_kindColourSlot: return index < edited->numColours ? edited->getColour(index) : nullptr;
    case k_kindGraphicSlot: return index < edited->numGraphics ? edited->getGraphic(index) : nullptr;
    case k_kindParameterPort: return index < edited->getNumPorts() ? edited->ports[index].parameter : nullptr;
    default: return nullptr;
    }
}

void QV_View_EditMenus::updateText()
{
    const char* text = nullptr;
    switch (kind) {
    case k_kindColourSlot:
        if (const auto* c = static_cast<const QV_Colour*>(currentItem())) text = c->getName();
        break;
    case k_kindGraphicSlot:
        if (const auto* g = static_cast<const QV_Graphic*>(currentItem())) text = g->getName();
        break;
    case k_kindParameterPort:
        if (const auto* p = static_cast<const params_Info*>(currentItem())) {
            QV_ViewMan* vm = getViewManager();
            QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
            const QV_ModuleEntry* module = vi ? vi->getModuleEntry(p->moduleID) : nullptr;
            // Only 8 bytes are copied into a zeroed 9-byte buffer, so the name ends even when
            // shortName fills all 8; the text comes out as "shortname: parameter".
            char shortName[9] = {};
            if (module) std::memcpy(shortName, module->shortName, 8);
            QV_STD::Snprintf(shownText, sizeof shownText, "%s: %s", shortName, p->name);
            invalidate();
            return;
        }
        break;
    case k_kindText:
        if (textBuffer) {
            // strnlen stops at the buffer's capacity (at least 1), so a buffer with no terminator
            // is not read past its end; the copy is then cut to fit shownText.
            const int32_t room = textCapacity > 0 ? textCapacity : 1;
            const size_t length = strnlen(textBuffer, static_cast<size_t>(room));
            const size_t copied = length < sizeof shownText - 1 ? length : sizeof shownText - 1;
            std::memcpy(shownText, textBuffer, copied);
            shownText[copied] = 0;
            invalidate();
            return;
        }
        break;
    default: invalidate(); return;
    }
    // " . " stands in for an empty slot or a missing item.
    QV_STD::copyText(shownText, sizeof shownText, text ? text : " . ");
    invalidate();
}

// A name table with maximum below minimum is treated as having no choices at all.
bool QV_View_EditMenus::hasChoices() const { return choiceNames != nullptr && maximum >= minimum; }

const char* QV_View_EditMenus::choiceName(int32_t v) const
{
    if (!hasChoices() || v < minimum || v > maximum) return "";
    // Names are indexed from minimum: with minimum 2, the value 4 shows choiceNames[2].
    return choiceNames[v - minimum];
}

void QV_View_EditMenus::redrawEdited()
{
    if (edited) edited->invalidate();
}

void QV_View_EditMenus::applyValue()
{
    switch (kind) {
    case k_kindNumber:
        // Clamped before writing, so a drag or wheel step past the range stops at the end of the
        // range.
        value = clampInt(value, minimum, maximum);
        if (target && *target != value) {
            *target = value;
            invalidate();
        }
        redrawEdited();
        break;
    case k_kindColourComponent:
        value = clampInt(value, 0, 255);
        // The float is written and the change broadcast only when value / 255 differs from what is
        // stored.
        if (component && *component != static_cast<float>(value) / 255.0f) {
            *component = static_cast<float>(value) / 255.0f;
            invalidate();
            // Every control painted with this colour shows the change.
            if (componentColour) componentColour->sendMessage(0, k_msgColourChanged, 0, componentColour);
        }
        if (edited) edited->mouseWheel(0, 0);
        break;
    case k_kindProperty: redrawEdited(); break;
    default: break;
    }
    // The edited control is told after every apply, including calls that change nothing.
    if (edited) edited->receiveMessage(this, k_msgFieldEdited, 0, nullptr);
}

int32_t QV_View_EditMenus::addChoiceEntries()
{
    QV_ViewMan* vm = getViewManager();
    if (!hasChoices() || !vm) return 0;
    int32_t shown = 0;
    for (int32_t v = minimum; v <= maximum; ++v) {
        const int32_t id = itemId(k_cmdSetValue, v);
        // Every value in minimum..maximum gets an item, with the current one checked; the return
        // is that item's id, or 0 when value is outside the range.
        vm->addMenuItem(0, id, choiceName(v), nullptr, v == value ? k_checkedItem : k_checkable, nullptr);
        if (v == value) shown = id;
    }
    return shown;
}

void QV_View_EditMenus::formatShown(char* out, int32_t size) const
{
    if (!out || size <= 0) return;
    if (gone) {
        QV_STD::copyText(out, static_cast<size_t>(size), " . ");
        return;
    }
    // A name table takes over the text of number and property fields: they show the name, never
    // the digits.
    if (hasChoices() && (kind == k_kindNumber || kind == k_kindProperty)) {
        QV_STD::copyText(out, static_cast<size_t>(size), choiceName(value));
        return;
    }
    out[0] = 0;
    switch (kind) {
    case k_kindNumber: QV_STD::Snprintf(out, static_cast<size_t>(size), "%d", value); break;
    case k_kindColourSlot:
    case k_kindGraphicSlot:
    case k_kindParameterPort:
    case k_kindText: QV_STD::copyText(out, static_cast<size_t>(size), shownText); break;
    case k_kindLayer:
        if (edited) {
            const char* layerName = edited->getLayerName(index);
            // The "* " prefix marks the layer the edited control currently shows.
            if (layerName)
                QV_STD::Snprintf(out, static_cast<size_t>(size), edited->getCurrentLayer() == index ? "* %s" : "%s",
                                 layerName);
        }
        break;
    case k_kindProperty:
        if (!descriptor.value) break;
        if (descriptor.type == QV_PROPERTY_FLAG) {
            QV_STD::copyText(out, static_cast<size_t>(size), *static_cast<uint8_t*>(descriptor.value) ? "YES" : "NO");
        } else if (descriptor.type == QV_PROPERTY_FLOAT) {
            // A step below 0.01 shows four decimals: 0.5 with a step of 0.001 prints "0.5000", and
            // with a step of 0.1 prints "0.50".
            QV_STD::Snprintf(out, static_cast<size_t>(size), descriptor.step < 0.01f ? "%.4f" : "%.2f",
                             static_cast<double>(*static_cast<float*>(descriptor.value)));
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Timer, messages
// ---------------------------------------------------------------------------

void QV_View_EditMenus::timer()
{
    // A hidden field, or one whose item is gone, does no polling.
    if (!isVisible(false) || gone) return;
    switch (kind) {
    case k_kindNumber:
        if (target && *target != value) {
            value = *target;
            invalidate();
        }
        break;
    case k_kindColourSlot:
    case k_kindGraphicSlot:
    case k_kindParameterPort: {
        const void* now = currentItem();
        // Compared by address: a slot pointed at a different object updates the text, while a
        // change made inside the same object does not.
        if (now != shownItem) {
            shownItem = now;
            updateText();
        }
        break;
    }
    case k_kindText:
        if (textBuffer) {
            char now[64];
            // The current buffer is cut the same way updateText cuts it, so that equal contents
            // compare equal and do not redraw on every tick.
            const size_t length = strnlen(textBuffer, static_cast<size_t>(textCapacity > 0 ? textCapacity : 1));
            const size_t copied = length < sizeof now - 1 ? length : sizeof now - 1;
            std::memcpy(now, textBuffer, copied);
            now[copied] = 0;
            if (std::strcmp(now, shownText) != 0) updateText();
        }
        break;
    default: break;
    }
}

void QV_View_EditMenus::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
{
    // Only a message from the edited control drops the field; the same message from other controls
    // passes straight to the base class.
    if (message == k_msgControlGoing && sender && sender == edited) {
        dropItem();
    } else if (message == k_msgSkinItemGoing && data) {
        // A colour being edited by component is dropped whatever the kind; a shown slot item is
        // dropped only for colour and graphic slots.
        if (data == componentColour || (shownItem == data && (kind == k_kindColourSlot || kind == k_kindGraphicSlot)))
            dropItem();
    } else if (message == k_msgTextInputClosed) {
        // In edit mode the shown text is left as it was, and only a redraw is asked for.
        if (!(controlFlags & k_ctrlEditMode)) updateText();
        invalidate();
    }
    QV_ViewControl::receiveMessage(sender, message, messageValue, data);
}

// ---------------------------------------------------------------------------
// Mouse and menus
// ---------------------------------------------------------------------------

bool QV_View_EditMenus::mouseDown(const QV_Point& point, int32_t /*modifiers*/)
{
    lastPoint = point;
    if (gone) return false;
    switch (kind) {
    case k_kindNumber:
    case k_kindColourComponent:
        // A 0..1 range toggles on each press rather than opening a menu or starting a drag; 0
        // becomes 1.
        if (minimum == 0 && maximum == 1) {
            value = 1 - value;
            applyValue();
            return false;
        }
        if (hasChoices()) {
            if (QV_ViewMan* vm = getViewManager()) {
                vm->beginPopupMenu(this, point, 0);
                addChoiceEntries();
                vm->showPopupMenu();
            }
            return false;
        }
        // A colour component takes its value from the press position at once, as if the pointer
        // had been dragged there.
        if (kind == k_kindColourComponent) mouseDrag(point, 0);
        // Only these number paths answer true, so further drag events come to mouseDrag.
        return true;
    case k_kindColourSlot:
        openColourMenu(point);
        // Called right after the menu to refresh the text if the slot already holds another item.
        timer();
        return false;
    case k_kindGraphicSlot:
        openGraphicMenu(point);
        timer();
        return false;
    case k_kindParameterPort:
        openParameterMenu(point);
        timer();
        return false;
    case k_kindLayer:
        // A press shows this field's layer on the edited control; invalidate then redraws the "* "
        // mark.
        if (edited) edited->setLayer(index);
        invalidate();
        return false;
    case k_kindProperty:
        if (descriptor.type == QV_PROPERTY_FLAG && descriptor.value) {
            auto* flag = static_cast<uint8_t*>(descriptor.value);
            *flag = *flag ? 0 : 1;
            invalidate();
            applyValue();
        }
        return false;
    default: return false;
    }
}

void QV_View_EditMenus::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (gone) return;
    if (kind == k_kindNumber) {
        // Each 5 pixels of upward travel is one step, truncated toward zero: 12 px gives +2, 4 px
        // gives 0 and keeps lastPoint, so slow moves still add up, and 7 px down gives -1.
        const int32_t steps = static_cast<int32_t>((lastPoint.y - point.y) * 0.2f);
        if (steps == 0) return;
        lastPoint = point;
        value += steps;
        applyValue();
    } else if (kind == k_kindColourComponent) {
        if (bounds.width <= 0.0f) return;
        // The x position across the field maps to 0..255: 32 px into a 64-px field gives 127.
        value = static_cast<int32_t>((point.x - bounds.x) * 255.0f / bounds.width);
        lastPoint = point;
        applyValue();
    }
}

void QV_View_EditMenus::mouseWheel(int32_t direction, int32_t /*modifiers*/)
{
    if (gone) return;
    if (kind == k_kindNumber || kind == k_kindColourComponent) {
        value += direction;
        applyValue();
    } else if (kind == k_kindProperty && descriptor.type == QV_PROPERTY_FLOAT && descriptor.value) {
        auto* f = static_cast<float*>(descriptor.value);
        // Moves one step for each wheel unit, held to the descriptor's range: 0.95 plus a step of
        // 0.1 with a maximum of 1 gives 1.0.
        float v = *f + static_cast<float>(direction) * descriptor.step;
        if (v < descriptor.minimum) v = descriptor.minimum;
        if (v > descriptor.maximum) v = descriptor.maximum;
        *f = v;
        invalidate();
        applyValue();
    }
}

void QV_View_EditMenus::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    if (gone) return;
    QV_ViewMan* vm = getViewManager();
    if (kind == k_kindText && textBuffer && vm) {
        // Opens text input straight on the edited buffer, limited to its capacity; receiveMessage
        // refreshes the text once input closes.
        vm->startTextInput(this, textCapacity, textBuffer, nullptr, false);
    } else if (kind == k_kindProperty && descriptor.type == QV_PROPERTY_FLOAT && descriptor.value) {
        *static_cast<float*>(descriptor.value) = descriptor.defaultValue;
        invalidate();
        applyValue();
    }
}

void QV_View_EditMenus::openColourMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    // Opens nothing unless the slot index is inside the edited control's colour slots.
    if (!vm || !edited || index < 0 || index >= edited->numColours) return;
    vm->beginPopupMenu(edited, point, k_editMenu);
    vm->addMenuItem(0, itemId(k_cmdColour, index), "none", nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    // The colours file themselves under "standard", or "default" for names
    // beginning so: the skin's own colours join the built-in ones rather
    // than crowd the top level of this small popup.
    const int32_t standard = vm->addSubMenu(0, "standard", nullptr);
    vm->addSubMenu(0, "default", nullptr);
    // Sent to the colour objects with the slot index and the "standard" submenu handle, so they
    // can add their entries to this popup.
    int32_t request[3] = {0, index, standard};
    edited->sendMessage(k_maskColours, k_msgAskColours, k_msgColourEntry, request);
    vm->showPopupMenu();
}

void QV_View_EditMenus::openGraphicMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm || !edited || index < 0 || index >= edited->numGraphics) return;
    vm->beginPopupMenu(edited, point, k_editMenu);
    vm->addMenuItem(0, itemId(k_cmdGraphic, index), "none", nullptr, 0, nullptr);
    // Each graphic entry carries the same command id as "none", with the slot index as its
    // argument.
    vm->addGraphicsMenu(0, itemId(k_cmdGraphic, index));
    vm->showPopupMenu();
}

void QV_View_EditMenus::openParameterMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vm || !vi || !edited) return;
    QV_STD::debugPrint("index %d", index);
    QV_PortRecord* port = edited->getPort(index);
    if (!port) {
        QV_STD::debugPrint("menu error - ctrl port null");
        return;
    }
    vm->beginPopupMenu(edited, point, k_editMenu);
    const int32_t numModules = vi->getNumModules();
    int32_t module = QV_ViewMan::getSelectedModule();
    // A selected module outside the list falls back to module 0.
    if (module < 0 || module >= numModules) module = 0;
    const QV_ModuleEntry* entry = vi->getModuleEntry(module);
    QV_STD::Snprintf(s_moduleText, sizeof s_moduleText, "Module: %s", entry ? entry->longName : "");
    const int32_t modules = vm->addSubMenu(0, s_moduleText, nullptr);
    for (int32_t m = 0; m < numModules; ++m) {
        const QV_ModuleEntry* e = vi->getModuleEntry(m);
        // The module submenu only switches modules; the checked entry marks the module whose
        // parameters follow.
        vm->addMenuItem(modules, itemId(k_cmdShowModule, m), e ? e->longName : "", nullptr,
                        m == module ? k_checkedItem : k_checkable, nullptr);
    }
    const QV_PortDefinition* definition = port->definition;
    const int32_t count = vi->getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        params_Info* p = vi->getParameterInfo(i, false);
        if (!p || p->moduleID != module) continue;
        // Parameters the port's definition does not accept are skipped, so the list holds only
        // types the port can bind.
        if (definition && !definition->accepts(p->type)) continue;
        const bool bound = port->parameter && port->parameter->ParamID == p->ParamID;
        // Each item carries the port index in its id and the parameter itself as item data; the
        // parameter now bound to the port is checked.
        vm->addMenuItem(0, itemId(k_cmdParameter, index), p->name, nullptr, bound ? k_checkedItem : k_checkable, p);
    }
    vm->showPopupMenu();
}

bool QV_View_EditMenus::performMenu(const QV_Point& position, int32_t menuValue, int32_t menuIndex, QV_MenuItem* item)
{
    if (item && menuValue == 0 && (item->id & 0xffff) == k_cmdSetValue) {
        // A value item is marked as handled even when the field has since changed kind or lost its
        // item, so it never reaches the base handler.
        if (kind == k_kindNumber && !gone) {
            value = (item->id >> 16) & 0xffff;
            applyValue();
            if (edited) edited->updateInspector();
        }
        return true;
    }
    // The iterate item arrives from this field's own context menu, which createMenu extends.
    if (item && menuValue == k_editMenu && item->id == k_iterateItem) {
        iterate = iterate ? 0 : 1;
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, menuIndex, item);
}

bool QV_View_EditMenus::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = qv_menus::beginContextMenu(this, point, open);
    if (!vm) return false;
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    // Appended after the base context menu and a separator, and checked while iterate is set.
    vm->addMenuItem(0, k_iterateItem, "iterate", nullptr, iterate ? k_checkedItem : k_checkable, nullptr);
    return qv_menus::endContextMenu(vm, open);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_EditMenus::draw(QV_Context* context)
{
    if (!context) return;
    // Everything drawn here is clipped to the field's bounds for the life of the clip scope.
    const QV_ClipScope clip(context, bounds);
    context->setFontSize(fontSize);
    if (colours[k_colourBackground]) {
        context->setPaintColour(colours[k_colourBackground]);
        context->fillRect(bounds);
    }
    if (colours[k_colourBorder]) {
        context->setPaintColour(colours[k_colourBorder]);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    QV_Colour* ink = colours[k_colourText];
    const auto useInk = [&] {
        if (ink)
            context->setPaintColour(ink);
        else
            context->setColourPacked(0x000000ffu);
    };
    QV_Rect textRect = bounds;
    textRect.y += textOffsetY;

    if (kind == k_kindColourComponent && !gone && !hasChoices()) {
        // Without a component pointer the bar falls back to value over maximum, which is 0 when
        // maximum is 0; a share of 0.5 in a 66-px field fills 32 px.
        const float share = component ? *component : (maximum ? static_cast<float>(value) / maximum : 0.0f);
        const float clamped = share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
        useInk();
        context->fillRect({bounds.x + 1.0f, bounds.y + 1.0f, (bounds.width - 2.0f) * clamped, bounds.height - 2.0f});
        return;
    }
    // A layer index that has no name draws the background and border but no text.
    if (kind == k_kindLayer && !gone && edited && !edited->getLayerName(index)) {
        QV_STD::debugPrint("eeek, layername is NULL");
        return;
    }
    char text[80];
    formatShown(text, sizeof text);
    if (!text[0]) return;
    const bool leftAligned = !gone && !hasChoices() &&
                             (kind == k_kindLayer || (kind == k_kindProperty && descriptor.type == QV_PROPERTY_FLOAT));
    useInk();
    context->drawText(text, textRect, leftAligned ? 0 : textAlignment, textVCentre);
}

// ---------------------------------------------------------------------------
// Setup text and clones
// ---------------------------------------------------------------------------

void QV_View_EditMenus::copyPropertiesTo(QV_ViewControl* copy)
{
    QV_ViewControl::copyPropertiesTo(copy);
    // Only the appearance and the iterate flag are copied; the copy edits nothing until one of its
    // edit* methods is called.
    auto* other = dynamic_cast<QV_View_EditMenus*>(copy);
    if (!other) return;
    other->iterate = iterate;
    other->textAlignment = textAlignment;
    other->textVCentre = textVCentre;
    other->fontSize = fontSize;
    other->textOffsetY = textOffsetY;
}

void QV_View_EditMenus::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    // The iterate line is written only while the flag is set; setProperty reads any value of it
    // back as set.
    if (!iterate) return;
    char line[128];
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='iterate' id='1' value='yes'", name);
    std::fputs(line, file);
}

void QV_View_EditMenus::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // Any value sets the flag: the key is written only when it is set.
    if (propertyName && std::strcmp(propertyName, "iterate") == 0) {
        iterate = 1;
        return;
    }
    QV_ViewControl::setProperty(propertyName, id, valueText);
}
