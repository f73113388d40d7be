/*
 * Builds the base control: construction and teardown, the one-time set-up of its colour, graphic,
 * port and listener tables, message dispatch, and the default answers that widgets override.
 * initControl has to run once after construction, before any slot, port or listener accessor is
 * used; it allocates the four tables and clamps their counts to 0..255 because the counts are
 * stored as bytes. Listener slots point into other controls' port arrays, and connectListener
 * keeps the target port's listenerCount in step. When message 28 arrives, each receiver clears its
 * listener slots that point at the leaving control and skips its prototype link past it. The
 * destructor unbinds every port through the editor interface and then frees the tables.
 */
#include "view/QV_ViewControl.h"

#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_ILabel.h"
#include "view/QV_View_Interface.h"

bool QV_PortDefinition::accepts(int32_t typeWord) const
{
    // Null types accepts nothing, whatever numTypes says; a match must be the whole type word
    // exactly.
    for (int32_t i = 0; types && i < numTypes; ++i)
        if (types[i] == typeWord) return true;
    return false;
}

// True on the first of this definition's types that the other accepts: with types {3, 7} here and
// {7} there, it answers true at i = 1; a null other gives false.
bool QV_PortDefinition::sharesTypeWith(const QV_PortDefinition* other) const
{
    if (!other) return false;
    for (int32_t i = 0; types && i < numTypes; ++i)
        if (other->accepts(types[i])) return true;
    return false;
}

// Shared by every control, so setMenuModule on any control changes what getMenuModule answers on
// all of them.
int32_t QV_ViewControl::menuModule = 0;
bool QV_ViewControl::typedDigits = false;

QV_ViewControl::QV_ViewControl(QV_ViewMan* owner, const QV_Rect& rect)
    : QV_GuiObject(owner), bounds(rect), layerMask(k_allLayers), numLayers(0), currentLayer(0), focusDrawn(false),
      mouseChangeActive(false), wheelChangeActive(false), gestures(false), wheelHold(false), visible(false),
      inTimerCall(false), container(false), nextInTimerChain(nullptr),
      nextInDisplayChain(nullptr), mouseDownPoint{0, 0}, mouseDownModifiers(0), level(0), graphicSlotNames(nullptr),
      graphics(nullptr), colourSlotNames(nullptr), colours(nullptr), ports(nullptr), listeners(nullptr),
      listenerDefinitions(nullptr), numGraphics(0), numColours(0), numPorts(0), numListenerPorts(0),
      nextSelected(nullptr), controlFlags(k_ctrlEditMode), boundsAtMouseDown{0, 0, 0, 0}, creator(nullptr),
      prototype(nullptr)
{
    // Adds the control bit to the object's flag word, which getFlagWord reports as it stands.
    messageMask |= k_guiFlagControl;
    char text[k_guiNameSize];
    // Default name such as "Control 12" from the instance number, cut to fit k_guiNameSize.
    QV_STD::Snprintf(text, sizeof(text), "Control %d", instanceNumber);
    QV_GuiObject::setName(text);
    typedDigits = false;
}

QV_ViewControl::~QV_ViewControl()
{
    QV_ViewMan* man = getViewManager();
    QV_View_Interface* editorInterface = man ? man->getEditorInterface() : nullptr;
    // Each port is disconnected (-1) and its meter cleared through the editor interface before its
    // parameter pointer is dropped; without a view manager only the pointer is cleared.
    for (int32_t i = 0; i < numPorts; ++i) {
        if (editorInterface) {
            editorInterface->connect(&ports[i], -1, false);
            editorInterface->showMeter(&ports[i], nullptr);
        }
        ports[i].parameter = nullptr;
    }
    // Only a disposed control rebuilds the timer and display chains and tells the others it is
    // going, so they clear listener slots that point into its ports before those ports are freed.
    if (isDisposed()) {
        QV_STD::debugPrint("%s ViewMan->updateTimerChain();\n", name);
        if (man) man->updateTimerChain();
        QV_STD::debugPrint("%s ViewMan->updateDisplayChain();\n", name);
        if (man) man->updateDisplayChain();
        // Other controls drop their links to this one (message 28).
        sendMessage(0, k_msgControlGoing, 0, nullptr);
    }
    // The slot name tables and listener definitions belong to the caller and are not freed;
    // resetting the counts to zero makes every range-checked accessor refuse any index afterwards.
    delete[] graphics;
    delete[] colours;
    delete[] ports;
    delete[] listeners;
    graphics = nullptr;
    colours = nullptr;
    ports = nullptr;
    listeners = nullptr;
    numGraphics = numColours = numPorts = numListenerPorts = 0;
}

namespace {
// Depth first, parent before children. The walk stops at the first sibling that is not a
// QV_ViewControl, because the sibling getter then answers null.
void announceTree(QV_ViewControl* control, int32_t message)
{
    control->sendMessage(0, message, 0, nullptr);
    for (QV_ViewControl* child = control->getFirstChildControl(); child; child = child->getNextSiblingControl())
        announceTree(child, message);
}
} // namespace

void QV_ViewControl::announceGoing() { announceTree(this, k_msgControlGoing); }

void QV_ViewControl::announceBack() { announceTree(this, k_msgControlBack); }

QV_ViewMan* QV_ViewControl::getViewManager() const { return static_cast<QV_ViewMan*>(viewMan); }

void QV_ViewControl::initControl(int32_t flags, int32_t portCount, const QV_PortDefinition* portDefinitions,
                                 int32_t listenerCount, const QV_PortDefinition* listenerDefs, int32_t colourCount,
                                 const char (*colourNames)[32], int32_t graphicCount, const char (*graphicNames)[32],
                                 bool wantsTimer)
{
    // The tables hold at most 255 entries each (their counts are bytes).
    auto bounded = [](int32_t n) { return n < 0 ? 0 : (n > 255 ? 255 : n); };
    // Clamped because the counts are stored in uint8_t: 300 becomes 255 and -2 becomes 0. Without
    // the clamp a count of 256 would be stored as 0 while 256 records were allocated.
    portCount = bounded(portCount);
    listenerCount = bounded(listenerCount);
    colourCount = bounded(colourCount);
    graphicCount = bounded(graphicCount);

    // Bits are only ever added, so repeated calls accumulate flags.
    messageMask |= flags;
    if (wantsTimer) messageMask |= k_guiFlagTimerChain;

    QV_ViewMan* man = getViewManager();
    char slotName[80];

    // The old table is freed first, so running set-up again does not leak it.
    delete[] colours;
    colours = colourCount ? new QV_Colour*[colourCount] : nullptr;
    colourSlotNames = colourNames;
    for (int32_t i = 0; i < colourCount; ++i) {
        colours[i] = nullptr;
        if (man && colourNames) {
            // A slot named "Back" looks up the colour "defaultBack"; when it is not found, or
            // there is no manager or name table, the slot stays null.
            QV_STD::Snprintf(slotName, sizeof(slotName), "default%s", colourNames[i]);
            colours[i] = man->findColour(slotName);
        }
    }

    delete[] graphics;
    graphics = graphicCount ? new QV_Graphic*[graphicCount] : nullptr;
    graphicSlotNames = graphicNames;
    // Default graphics are looked up only in the skin editor and only for non-containers, whereas
    // default colours are looked up in every case.
    const bool defaultGraphics = man && graphicNames && !container && man->getPluginInfo().skinEditor;
    for (int32_t i = 0; i < graphicCount; ++i) {
        graphics[i] = nullptr;
        if (!defaultGraphics) continue;
        QV_STD::Snprintf(slotName, sizeof(slotName), "default%s", graphicNames[i]);
        graphics[i] = man->findGraphic(slotName);
        // Each graphic found is retained with this control as the holder.
        if (graphics[i]) graphics[i]->retain(this);
    }

    delete[] ports;
    ports = portCount ? new QV_PortRecord[portCount] : nullptr;
    for (int32_t i = 0; i < portCount; ++i) {
        ports[i] = QV_PortRecord{};
        // The record points at the i-th definition of the caller's array, so that array needs at
        // least portCount entries and must live as long as the control.
        ports[i].definition = portDefinitions ? &portDefinitions[i] : nullptr;
        ports[i].owner = this;
    }

    delete[] listeners;
    listeners = listenerCount ? new QV_PortRecord*[listenerCount] : nullptr;
    // Listener slots start unconnected.
    for (int32_t i = 0; i < listenerCount; ++i) listeners[i] = nullptr;
    listenerDefinitions = listenerDefs;

    // The counts are written only after all four tables are built.
    numPorts = static_cast<uint8_t>(portCount);
    numListenerPorts = static_cast<uint8_t>(listenerCount);
    numColours = static_cast<uint8_t>(colourCount);
    numGraphics = static_cast<uint8_t>(graphicCount);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_ViewControl::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    switch (message) {
    case k_msgAskSelected:
        // The reply swaps the numbers: the asker's value becomes the message number and 24 becomes
        // the value, so the asker chooses what selected controls send back (for example 72 for a
        // meta pad).
        if (isSelected() && sender) sender->receiveMessage(this, value, k_msgAskSelected, data);
        break;
    case k_msgDisposedAnnounce:
        if (isDisposed()) sendMessage(0, k_msgControlGoing, 0, nullptr);
        break;
    case k_msgControlGoing:
        // A control ignores its own announcement. If this control's prototype is the one going, it
        // takes over that control's prototype, so the prototype chain stays linked.
        if (sender && sender != this) {
            auto* going = dynamic_cast<QV_ViewControl*>(sender);
            if (going) {
                if (prototype == going) prototype = going->prototype;
                for (int32_t i = 0; i < numListenerPorts; ++i)
                    if (listeners[i] && listeners[i]->owner == going) listeners[i] = nullptr;
            }
        }
        break;
    case k_msgWriteSetupText:
        if (!isDisposed() && isInEditMode() && data) writeSetupText(static_cast<FILE*>(data));
        break;
    case k_msgWritePropertyLines:
        if (!isDisposed() && isInEditMode() && data) writePropertyLines(static_cast<FILE*>(data));
        break;
    case k_msgPrototypeResize:
        // A selected control does not follow its prototype's resize.
        if (sender && sender == prototype && !isSelected()) handlePrototypeResize(sender, value, data);
        break;
    case k_msgPrototypeGraphic:
        if (sender && sender == prototype) setGraphic(static_cast<QV_Graphic*>(data), value);
        break;
    case k_msgPrototypeColour:
        if (sender && sender == prototype) setColour(static_cast<QV_Colour*>(data), value);
        break;
    case k_msgPortChanged:
        // Forwards the change as colourChanged with the listener index, for every listener slot
        // bound to the sender's port whose definition id equals the value.
        for (int32_t i = 0; i < numListenerPorts; ++i) {
            QV_PortRecord* port = listeners[i];
            if (port && port->owner == sender && port->definition && port->definition->id == value)
                colourChanged(i, data);
        }
        break;
    case k_msgGraphicChanged:
        for (int32_t i = 0; i < numGraphics; ++i)
            if (data && graphics[i] == data) {
                invalidate();
                break;
            }
        break;
    case k_msgColourChanged:
        for (int32_t i = 0; i < numColours; ++i)
            if (data && colours[i] == data) {
                invalidate();
                break;
            }
        break;
    case k_msgTextInputClosed: handleRenameMessage(sender, value, data); break;
    case k_msgPortOffset: handlePortOffsetMessage(sender, value, data); break;
    case k_msgScaleChanged: boundsChanged(); break;
    case k_msgShowLayerOf:
        // A hidden control passes the request to its parent with itself as sender, so it climbs
        // until it reaches a visible ancestor.
        if (!isVisible(false))
            if (QV_ViewControl* parentControl = getParentControl())
                parentControl->receiveMessage(this, k_msgShowLayerOf, value, data);
        break;
    case k_msgObjectSize:
        if (data) {
            QV_ViewMan* man = getViewManager();
            // Adds to the caller's running total rather than overwriting it.
            if (man) *static_cast<int32_t*>(data) += man->getControlObjectSize(creator);
        }
        break;
    case k_msgSetColourInspect:
        // Unlike messages 33 and 34, this path does not check the sender.
        setColour(static_cast<QV_Colour*>(data), value);
        updateInspector();
        break;
    default:
        // Messages 37 to 42 go to the menu handler.
        if (message >= k_msgMenuFirst && message <= k_msgMenuLast) handleMenuMessage(sender, message, value, data);
        break;
    }
    // Every message, handled or not, reaches the base object afterwards.
    QV_GuiObject::receiveMessage(sender, message, value, data);
}

void QV_ViewControl::receiveCom(const char*, const char*) {}

void QV_ViewControl::getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>&) {}
void QV_ViewControl::notifyPreferenceChanged(const char*, const char*) {}
bool QV_ViewControl::isPreferenceHandled(const char*) { return false; }

uint32_t QV_ViewControl::getFlagWord() const { return static_cast<uint32_t>(messageMask); }

// ---------------------------------------------------------------------------
// Type, ports and listeners
// ---------------------------------------------------------------------------

const ControlTypeInfo* QV_ViewControl::getControlTypeInfo() const { return nullptr; }

int32_t QV_ViewControl::getNumPorts() const { return numPorts; }

const QV_PortDefinition* QV_ViewControl::getPortDefinition(int32_t port) const
{
    // Checked: an index from a setup text or a menu may be out of range.
    if (port < 0 || port >= numPorts) return nullptr;
    return ports[port].definition;
}

QV_PortRecord* QV_ViewControl::findPortByName(const char* portName)
{
    if (!portName) return nullptr;
    // Compares at most 32 characters; ports without a definition are skipped and the first match
    // wins.
    for (int32_t i = 0; i < numPorts; ++i)
        if (ports[i].definition && std::strncmp(ports[i].definition->name, portName, 32) == 0) return &ports[i];
    return nullptr;
}

QV_PortRecord* QV_ViewControl::getPort(int32_t port)
{
    if (port < 0 || port >= numPorts) return nullptr;
    return &ports[port];
}

void QV_ViewControl::changeListenerCount(int32_t port, bool add)
{
    // connectListener passes a definition id here as the index, so definition ids and table
    // positions have to agree.
    if (port < 0 || port >= numPorts) return;
    ports[port].listenerCount += add ? 1 : -1;
}

int32_t QV_ViewControl::getNumListeners() const { return numListenerPorts; }

const QV_PortDefinition* QV_ViewControl::getListenerDefinition(int32_t listener) const
{
    // Checked like getPortDefinition.
    if (listener < 0 || listener >= numListenerPorts || !listenerDefinitions) return nullptr;
    return &listenerDefinitions[listener];
}

// The old target's count is released before the new one is counted, so reconnecting the same port
// nets zero. A null port just disconnects; an index outside the table changes nothing.
void QV_ViewControl::connectListener(int32_t listener, QV_PortRecord* port)
{
    if (listener < 0 || listener >= numListenerPorts) return;
    QV_PortRecord* old = listeners[listener];
    if (old && old->owner && old->definition) old->owner->changeListenerCount(old->definition->id, false);
    listeners[listener] = port;
    if (port && port->owner && port->definition) port->owner->changeListenerCount(port->definition->id, true);
}

void QV_ViewControl::colourChanged(int32_t, const void*) {}

int32_t QV_ViewControl::findListenerByName(const char* listenerName)
{
    if (!listenerName || !listenerDefinitions) return -1;
    // Answers the listener's index, or -1 when the name is null, there are no definitions, or
    // nothing matches within 32 characters.
    for (int32_t i = 0; i < numListenerPorts; ++i)
        if (std::strncmp(listenerDefinitions[i].name, listenerName, 32) == 0) return i;
    return -1;
}

const char* QV_ViewControl::getGraphicSlotName(int32_t slot) const
{
    // Out-of-range slots and a missing name table both answer null.
    if (slot < 0 || slot >= numGraphics || !graphicSlotNames) return nullptr;
    return graphicSlotNames[slot];
}

QV_Graphic* QV_ViewControl::getGraphic(int32_t slot) const
{
    if (slot < 0 || slot >= numGraphics) return nullptr;
    return graphics[slot];
}

const char* QV_ViewControl::getColourSlotName(int32_t slot) const
{
    if (slot < 0 || slot >= numColours || !colourSlotNames) return nullptr;
    return colourSlotNames[slot];
}

QV_Colour* QV_ViewControl::getColour(int32_t slot) const
{
    if (slot < 0 || slot >= numColours) return nullptr;
    return colours[slot];
}

// ---------------------------------------------------------------------------
// Plain accessors of the slot table
// ---------------------------------------------------------------------------

void QV_ViewControl::mouseDoubleClick(const QV_Point&, int32_t) {}
bool QV_ViewControl::mouseDown(const QV_Point&, int32_t) { return false; }
void QV_ViewControl::mouseDrag(const QV_Point&, int32_t) {}
void QV_ViewControl::mouseUp(const QV_Point&, int32_t) {}
void QV_ViewControl::mouseDragDropFinished() {}

bool QV_ViewControl::usesGestures() const { return gestures; }
void* QV_ViewControl::dragEnter(const QV_Point&, int32_t, int32_t) { return nullptr; }
void* QV_ViewControl::dragLeave() { return nullptr; }
void QV_ViewControl::drop(const QV_Point&, int32_t, int32_t, uint32_t, void*) {}

void* QV_ViewControl::getDragData(uint32_t* size, uint32_t)
{
    // Reports zero size along with the null data.
    if (size) *size = 0;
    return nullptr;
}

void QV_ViewControl::timer() {}

QV_Rect QV_ViewControl::getPaintBounds() { return bounds; }
void QV_ViewControl::draw(QV_Context*) {}
void QV_ViewControl::drawTopLayer(QV_Context*, const QV_Rect*) {}
bool QV_ViewControl::isFocusDrawn() const { return focusDrawn; }
bool QV_ViewControl::hasRoundOutline() const { return false; }
bool QV_ViewControl::isPrimaryControl() const { return false; }
QV_Context* QV_ViewControl::getOffscreenContext() { return nullptr; }

void QV_ViewControl::boundsChanged() {}

// The receiver hears from this control first and then from each control further along the
// selection chain, always with that control as sender.
void QV_ViewControl::notifyForSelection(QV_Object* receiver, int32_t message, int32_t value, void* data)
{
    if (!receiver) return;
    receiver->receiveMessage(this, message, value, data);
    for (QV_ViewControl* next = nextSelected; next; next = next->nextSelected)
        receiver->receiveMessage(next, message, value, data);
}

void QV_ViewControl::topLayerChanged(QV_ViewControl**, void*, bool, int32_t) {}

void QV_ViewControl::setLayerMask(int32_t mask) { layerMask = mask; }
int32_t QV_ViewControl::getLayerMask() const { return layerMask; }
bool QV_ViewControl::isContainer() const { return container; }
int32_t QV_ViewControl::getNumLayers() const { return numLayers; }
int32_t QV_ViewControl::getCurrentLayer() const { return currentLayer; }
void QV_ViewControl::setLayer(int32_t) {}
const char* QV_ViewControl::getLayerName(int32_t) { return nullptr; }
void QV_ViewControl::addLayer() {}
int32_t QV_ViewControl::getLevel() const { return level; }
void QV_ViewControl::setLevel(int32_t newLevel) { level = newLevel; }
QV_Rect* QV_ViewControl::getBounds() { return &bounds; }

float QV_ViewControl::getRelativeX() const
{
    const QV_ViewControl* parentControl = getParentControl();
    // Position inside the parent: with bounds.x 120 and the parent at 100 this gives 20; with no
    // parent control it gives editor coordinates.
    return parentControl ? bounds.x - parentControl->bounds.x : bounds.x;
}

float QV_ViewControl::getRelativeY() const
{
    const QV_ViewControl* parentControl = getParentControl();
    return parentControl ? bounds.y - parentControl->bounds.y : bounds.y;
}

void QV_ViewControl::setControlFlags(int32_t flags) { controlFlags = flags; }
int32_t QV_ViewControl::getControlFlags() const { return controlFlags; }

void QV_ViewControl::logSelected()
{
    // Walks from this control down the selection chain, not from the chain's head.
    for (QV_ViewControl* control = this; control; control = control->nextSelected)
        QV_STD::debugPrint("selected: %s", control->name);
}

QV_ViewControl* QV_ViewControl::getNextSelected() const { return nextSelected; }
bool QV_ViewControl::isSelected() const { return (controlFlags & k_ctrlSelected) != 0; }
int32_t QV_ViewControl::getMenuModule() const { return menuModule; }
void QV_ViewControl::setMenuModule(int32_t module) { menuModule = module; }
void QV_ViewControl::copyPropertiesTo(QV_ViewControl*) {}
void QV_ViewControl::setPrototype(QV_ViewControl* control) { prototype = control; }
QV_ViewControl* QV_ViewControl::getPrototype() const { return prototype; }
int32_t QV_ViewControl::getPropertyDescriptors(QV_PropertyDescriptor*) { return 0; }
int32_t QV_ViewControl::getMouseModifiers() const { return mouseDownModifiers; }
bool QV_ViewControl::isMidiLearnable() { return false; }

void QV_ViewControl::findControlsOfType(const char* typeName, std::vector<QV_ViewControl*>& list)
{
    // Covers this control, the siblings after it and all their descendants, so starting from a
    // later sibling skips the earlier ones. A null type name matches nothing but the whole walk
    // still runs.
    for (QV_ViewControl* control = this; control; control = control->getNextSiblingControl()) {
        const ControlTypeInfo* info = control->getControlTypeInfo();
        if (typeName && info && std::strncmp(info->typeName, typeName, sizeof(info->typeName)) == 0)
            list.push_back(control);
        if (QV_ViewControl* child = control->getFirstChildControl()) child->findControlsOfType(typeName, list);
    }
}

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------

QV_ViewControl* QV_ViewControl::addLabel(int32_t alignment)
{
    // The label takes this control's name as its text, joins on every layer with relative
    // coordinates, and is aligned by the alignment's upper bits (0x0300 gives 3). Without a
    // manager, or when creation fails, it answers null.
    QV_ViewMan* man = getViewManager();
    if (!man) return nullptr;
    QV_ViewControl* label = man->createControl(k_labelTypeName, nullptr);
    if (!label) return nullptr;
    if (auto* text = dynamic_cast<QV_View_ILabel*>(label)) {
        text->setText(name);
        text->setParentLabel(true);
    }
    addChildControl(label, k_allLayers, true);
    label->alignTo(bounds, alignment >> 8, false);
    label->setEditMode(true);
    label->setVisible(true, k_allLayers, false);
    invalidate();
    return label;
}

// Null-safe: a null control or one without type info is not a label.
static bool isLabelControl(const QV_ViewControl* control)
{
    const ControlTypeInfo* info = control ? control->getControlTypeInfo() : nullptr;
    return info && std::strcmp(info->typeName, k_labelTypeName) == 0;
}

void QV_ViewControl::setLabelText(const char* text)
{
    // Containers are skipped, and only the first child is checked for being a label.
    if (container) return;
    QV_ViewControl* child = getFirstChildControl();
    if (!isLabelControl(child)) return;
    if (auto* label = dynamic_cast<QV_View_ILabel*>(child)) label->setText(text);
}

const char* QV_ViewControl::getLabelText()
{
    // A label answers its own text; any other control answers its first child's text when that
    // child is a label, and null otherwise.
    if (isLabelControl(this))
        if (auto* label = dynamic_cast<QV_View_ILabel*>(this)) return label->getText();
    QV_ViewControl* child = getFirstChildControl();
    if (!isLabelControl(child)) return nullptr;
    auto* label = dynamic_cast<QV_View_ILabel*>(child);
    return label ? label->getText() : nullptr;
}

// ---------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------

QV_ViewControl* QV_ViewControl::getParentControl() const { return dynamic_cast<QV_ViewControl*>(parent); }
// dynamic_cast answers null for children that are not controls, which ends the walks built on
// these getters.
QV_ViewControl* QV_ViewControl::getFirstChildControl() const { return dynamic_cast<QV_ViewControl*>(firstChild); }
QV_ViewControl* QV_ViewControl::getNextSiblingControl() const { return dynamic_cast<QV_ViewControl*>(nextSibling); }
