// The base class of every control of the editor: bounds and place in the
// control tree, parameter ports (links to module parameters through the
// editor interface), listener ports (links to other controls' ports), named
// colour and graphic slots, visibility, selection and edit-mode state, and the
// default behaviour of every operation a widget may override.
//
// The operations are spread over several files, by topic:
//   QV_ViewControl.cpp          construction, set-up, slots and ports, listeners,
//                               messages, labels, selection walks, destruction
//   QV_ViewControl_Value.cpp    parameter values, gestures, key control
//   QV_ViewControl_Edit.cpp     skin-editor editing: moves, resizes, clones
//   QV_ViewControl_SkinEdit.cpp edit-mode mouse, overlay, rename, inspector
//   QV_ViewControl_Menu.cpp     context menus
//   QV_ViewControl_Setup.cpp    setup text and properties
//   QV_ViewControl_Undo.cpp     undo steps
//   QV_ViewControl_Tree.cpp     tree, drawing, hit tests, chains, preferences
// Until a topic's file exists its operations answer nothing, null or false
// from QV_ViewControl.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "files/QV_PreferencesView.h"
#include "module/params_Info.h"
#include "params/QV_ViewManLink.h"
#include "render/QV_GuiObject.h"
#include "render/QV_PropertyDescriptor.h"
#include "render/QV_Rect.h"

class QV_Colour;
class QV_Context;
class QV_Graphic;
class QV_ViewControl;
class QV_ViewMan;
class QV_ValueToStringObject;
class QV_ValueMenu;
class QV_UndoObject;
struct ControlTypeInfo;
struct QV_MenuItem;

// Makes a new control of one class with the given bounds; the caller places
// it in the tree.
typedef QV_ViewControl* (*QV_ControlFactory)(QV_ViewMan* viewMan, const QV_Rect& bounds);

// Static description of one parameter port or listener port of a control
// class (48 bytes): its index, its name and the parameter types it accepts.
struct QV_PortDefinition
{
    int32_t id;
    char name[32];
    int32_t numTypes;
    const int32_t* types; // numTypes whole parameter type words

    // Whether a parameter of this whole type word may be bound to the port
    // (a complex sub-kind is not its plain kind).
    bool accepts(int32_t typeWord) const;
    // Whether a listener of this definition may listen to that port: one
    // accepted type in common.
    bool sharesTypeWith(const QV_PortDefinition* other) const;
};
static_assert(sizeof(QV_PortDefinition) == 48, "port definitions are 48-byte records");

// Runtime record of one parameter port, owned by the control.
struct QV_PortRecord
{
    const QV_PortDefinition* definition;
    QV_ViewControl* owner;
    params_Info* parameter;            // null when unbound
    int32_t parameterOffset;           // added to a base parameter number (message 56)
    int32_t listenerCount;             // listener slots (of any control) pointing here
    QV_ValueToStringObject* formatter; // chosen when the port is connected
    float value;                       // current value in control terms
};

// The interface of objects that follow GUI preferences.
class QV_View_IPreferenceListener : public QV_PreferenceChangeListener
{
public:
    // Appends the preference definitions the object offers.
    virtual void getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list) = 0;
    // (notifyPreferenceChanged (name, value text), from the base, comes second.)
    // Whether the object acts on the preference of that name.
    virtual bool isPreferenceHandled(const char* name) = 0;
};

// Modifier flags of mouse, wheel, key and drag events.
enum : int32_t {
    k_modShift = 1,
    k_modSecondary = 2, // right mouse button or the Windows key
    k_modControl = 4,
    k_modAlt = 8,
};

// Object flag bits of controls (besides those of render/QV_GuiObject.h).
enum : int32_t {
    k_guiFlagWidgetA = 0x4000,
    k_guiFlagWidgetB = 0x8000,
    k_guiFlagWidgetC = 0x10000,
};

// Control flag bits.
enum : int32_t {
    k_ctrlDragMove = 0x1,
    k_ctrlDragLeft = 0x2,
    k_ctrlDragTop = 0x4,
    k_ctrlDragRight = 0x8,
    k_ctrlDragBottom = 0x10,
    k_ctrlDragMask = 0x1f,
    k_ctrlEditMode = 0x10000,
    k_ctrlPositionLocked = 0x20000,
    k_ctrlNotLockable = 0x40000,
    k_ctrlMoveOnly = 0x80000,
    k_ctrlSelected = 0x100000,
    k_ctrlInsideSelected = 0x200000,
    k_ctrlMouseInEditMode = 0x800000,
    k_ctrlDisposed = 0x1000000,
    k_ctrlHiddenFromHits = 0x2000000,
};

// Messages the controls answer or send.
enum : int32_t {
    k_msgAskSelected = 24,
    k_msgRackLayer = 25,
    // The same number as a module's active state (value 1 active, 0 not;
    // data: the module's short name), which envelope editors follow.
    k_msgModuleActive = 25,
    // A control that undo brought back into the tree (sender) is there
    // again: holders that lost it on message 28 may find it by name.
    k_msgControlBack = 26,
    k_msgDisposedAnnounce = 27,
    // The sender leaves the tree (deleted, or parked in a delete-undo step):
    // every control holding a pointer to it drops the pointer now.
    k_msgControlGoing = 28,
    k_msgWriteSetupText = 29,
    // A skin colour or graphic (data) is being removed: every control
    // holding a pointer to it or into it drops the pointer now.
    k_msgSkinItemGoing = 31,
    k_msgWritePropertyLines = 30,
    k_msgPrototypeResize = 32,
    k_msgPrototypeGraphic = 33,
    k_msgPrototypeColour = 34,
    // A container switched its current layer (value: the layer).
    k_msgCurrentLayerChanged = 35,
    // A master button's value changed (value: the value, sender: the master);
    // its slaves follow.
    k_msgButtonValue = 36,
    k_msgMenuFirst = 37,
    // Every container with two layers or more adds itself to the submenu
    // (value: the submenu, data: the container chosen now).
    k_msgListLayeredContainers = 37,
    // Every control of a type adds itself to the submenu (value: the
    // submenu, data: the type name as char[32], then the control chosen now).
    k_msgListControlsOfType = 39,
    // Every live container adds itself to the submenu of the value (data:
    // the container chosen now).
    k_msgAttachPaneQuery = 40,
    k_msgMenuLast = 42,
    k_msgPortChanged = 43,
    // Embed the sender into the receiver's layers (value: the layer mask).
    k_msgEmbedIntoLayer = 49,
    k_msgFeedback = 50,
    k_msgPresetName = 51,
    k_msgRootView = 52,
    k_msgTextInputClosed = 55,
    k_msgPortOffset = 56,
    // A preset was loaded or saved.
    k_msgPresetLoaded = 58,
    k_msgPresetFolder = 59,
    k_msgScaleChanged = 61,
    k_msgKeyInjection = 62,
    k_msgSelectPage = 63,
    // A child asks its rack to put it into the layer of that name (data).
    k_msgJoinNamedLayer = 83,
    k_msgShowLayerOf = 84,
    // Patch cables. Target sockets add 1 to the counter (data) when the
    // sender is their source or the value is 99 (the wire boss counting).
    k_msgCountWires = 76,
    // A socket bound to the cable texts writes itself into the empty socket
    // reference (data).
    k_msgFindWireBoss = 77,
    // The wire boss hands its table (value: entries, data: the table).
    k_msgRegisterWire = 78,
    // A source socket moved its cables (data: the new source's name, or null).
    k_msgWireSourceMoved = 79,
    // A target socket hands its chained cables over (data: the taking-over
    // target socket, or null).
    k_msgWireProxyMoved = 80,
    // The cable preferences changed (sent by the preferences menu and the
    // sockets' own menu).
    k_msgWirePreferencesChanged = 85,
    k_msgObjectSize = 87,
    // Hotspots write their part (value 0-2) of the image-map page.
    k_msgHotspotExport = 88,
    k_msgSetColourInspect = 92,
    // A skin-editor field (sender) edited a value of the receiver.
    k_msgFieldEdited = 93,
    // The preset lists write whether junk presets are shown into the byte
    // the data points to.
    k_msgQueryShowJunk = 95,
    k_msgViewManQuery = 97,
    k_msgDotLine = 158,
    // Controls that let the user pick a knob or slider ask each to list
    // itself in the submenu of the value (data: the control chosen now).
    k_msgControlChoice = 159,
    // MIDI assignments changed, or other controls became visible: learn
    // marks are drawn again.
    k_msgMidiAssignChanged = 160,
    // A selected control answers a meta pad's request (sent through 24) with
    // itself as sender and the pad as data.
    k_msgMetaAssign = 72,
};

// The lock and MIDI-learn entries over a list of parameters, as a control's
// context menu offers them (full: with the lock and mouse-wheel entries).
void addMidiLearnMenuItems(int32_t menu, QV_ViewMan* vm, params_Info* const* list, int32_t count, bool full);

// Every layer: the layer mask of a control shown on all layers.
inline constexpr int32_t k_allLayers = -1;

class QV_ViewControl : public QV_GuiObject, public QV_View_IPreferenceListener, public QV_FocusControl
{
public:
    QV_ViewControl(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_ViewControl() override;

    // The owning view manager (the GUI object's owner).
    QV_ViewMan* getViewManager() const;

    // Set-up that every widget constructor runs once after the base
    // constructor: flag bits, the four slot tables and the timer wish.
    void initControl(int32_t flags, int32_t numPorts, const QV_PortDefinition* portDefinitions, int32_t numListeners,
                     const QV_PortDefinition* listenerDefinitions, int32_t numColours, const char (*colourNames)[32],
                     int32_t numGraphics, const char (*graphicNames)[32], bool wantsTimer);

    // --- QV_GuiObject slots ------------------------------------------------
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    void receiveCom(const char* name, const char* text) override;

    // --- preference listener (the base lists and handles nothing) ----------
    void getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list) override;
    void notifyPreferenceChanged(const char* name, const char* value) override;
    bool isPreferenceHandled(const char* name) override;

    // --- focus control as the value formatters see it ----------------------
    uint32_t getFlagWord() const override;

    // --- slots 18 to 49: type, ports, listeners, colour and graphic slots ---
    virtual const ControlTypeInfo* getControlTypeInfo() const;
    virtual void connectParameterPort(int32_t port, params_Info* parameter);
    virtual void reassignPort(int32_t moduleIndex, bool withSiblings);
    virtual int32_t getNumPorts() const;
    virtual const QV_PortDefinition* getPortDefinition(int32_t port) const;
    virtual QV_PortRecord* findPortByName(const char* portName);
    virtual QV_PortRecord* getPort(int32_t port);
    virtual void changeListenerCount(int32_t port, bool add);
    virtual void* getPortData(int32_t port);
    virtual QV_ValueMenu* getValueMenu(int32_t port);
    virtual void setParameterValue(int32_t port, const void* value);
    virtual void changeParameterValue(int32_t port, const void* value);
    virtual void sendParameterValue(int32_t port, const void* value);
    virtual void getValueString(int32_t port, const void* value);
    // The formatter this control prints the parameter's value with as its own
    // text (a value display); none when it shows no text of that value.
    virtual QV_ValueToStringObject* getValueTextFormatter(const params_Info* parameter);
    virtual float mapValue(int32_t port, int32_t direction, float value);
    virtual float getValue(int32_t port);
    virtual float getMinValue(int32_t port);
    virtual float getMaxValue(int32_t port);
    virtual params_Info* getParamInfo(int32_t port);
    virtual int32_t getNumListeners() const;
    virtual const QV_PortDefinition* getListenerDefinition(int32_t listener) const;
    virtual void connectListener(int32_t listener, QV_PortRecord* port);
    virtual void colourChanged(int32_t listener, const void* value);
    virtual int32_t findListenerByName(const char* listenerName);
    virtual void setGraphicByName(QV_Graphic* graphic, const char* slotName);
    virtual void setGraphic(QV_Graphic* graphic, int32_t slot);
    virtual void setColourByName(QV_Colour* colour, const char* slotName);
    virtual void setColour(QV_Colour* colour, int32_t slot);
    virtual const char* getGraphicSlotName(int32_t slot) const;
    virtual QV_Graphic* getGraphic(int32_t slot) const;
    virtual const char* getColourSlotName(int32_t slot) const;
    virtual QV_Colour* getColour(int32_t slot) const;

    // --- slots 50 to 74: input ---------------------------------------------
    virtual void mouseDoubleClick(const QV_Point& point, int32_t modifiers);
    virtual bool mouseDown(const QV_Point& point, int32_t modifiers);
    virtual void mouseDrag(const QV_Point& point, int32_t modifiers);
    virtual void mouseUp(const QV_Point& point, int32_t modifiers);
    virtual void mouseDragDropFinished();
    virtual void mouseWheel(int32_t direction, int32_t modifiers);
    virtual void beginWheelChange();
    virtual void endParameterEdit();
    virtual bool usesGestures() const;
    // Whether the view manager keeps sending further wheel turns to the
    // control (base: the wheel-hold flag, off).
    virtual bool holdsWheel() const { return wheelHold; }
    // Answers whether the control takes the drag (null or false: it does not).
    virtual void* dragEnter(const QV_Point& point, int32_t modifiers, int32_t dragType);
    virtual void* dragLeave();
    virtual void drop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data);
    virtual void* getDragData(uint32_t* size, uint32_t dragType);
    virtual bool handleKeyDown(int32_t keyCode, int32_t modifiers);
    virtual void timer();
    virtual bool isTimerActive() const;
    virtual void setTimerActive(bool on);
    virtual bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item);
    virtual bool beginMouseChange(const QV_Point& point, int32_t modifiers);
    virtual void trackMouseDrag(const QV_Point& point, int32_t modifiers);
    virtual void trackMouseUp(const QV_Point& point, int32_t modifiers);
    virtual bool createMenu(const QV_Point& point, bool open);
    virtual void addAssignMenu(int32_t menu);
    virtual void addMidiLearnMenu(int32_t menu);
    virtual void addLearnMenuItems(int32_t menu);

    // --- slots 75 to 90: drawing ---------------------------------------------
    virtual QV_Rect getPaintBounds();
    virtual void draw(QV_Context* context);
    virtual void drawOverlay(QV_Context* context);
    virtual void drawLockIndicator(QV_Context* context);
    virtual void drawTopLayer(QV_Context* context, const QV_Rect* dirty);
    virtual void drawOutline(QV_Context* context, bool fill, QV_Colour* strokeColour, QV_Colour* fillColour);
    virtual void addMidiCCMenu(QV_Context* context);
    virtual void invalidate();
    virtual bool isFocusDrawn() const;
    virtual bool hasRoundOutline() const;
    virtual bool acceptsKeyFocus();
    virtual void showValueHint();
    virtual bool isPrimaryControl() const;
    virtual void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings);
    virtual void drawAll(QV_Context* context, bool withSiblings);
    virtual QV_Context* getOffscreenContext();

    // --- slots 91 to 124: visibility, geometry, tree --------------------------
    virtual void setVisible(bool visible, int32_t layerMask, bool withSiblings);
    virtual bool isVisible(bool forHitTest = false) const;
    virtual void setPosition(float dx, float dy, bool withSiblings, bool withSelection);
    virtual void moveTo(const QV_Point& point, bool withSelection);
    virtual void resizeBy(float left, float top, float right, float bottom, bool withSelection);
    virtual void scaleBy(float xFactor, float yFactor, bool withSiblings, bool withSelection);
    virtual void boundsChanged();
    virtual void notifyForSelection(QV_Object* receiver, int32_t message, int32_t value, void* data);
    virtual void topLayerChanged(QV_ViewControl** list, void* scratch, bool on, int32_t argument);
    virtual QV_ViewControl* getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best);
    virtual QV_ViewControl* findSiblingInPoint(const QV_Point& point);
    // The nearest earlier sibling that is visible and whose bounds hold the
    // point (edges included), or null: what lies below this control there.
    // Children of the siblings are not searched.
    virtual QV_ViewControl* getControlBelow(const QV_Point& point);
    virtual QV_ViewControl* getControlInRect(const QV_Rect& rect, bool relative);
    virtual void addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative);
    virtual QV_ViewControl* addLabel(int32_t alignment);
    virtual void setLabelText(const char* text);
    virtual const char* getLabelText();
    virtual void setLayerMask(int32_t mask);
    virtual int32_t getLayerMask() const;
    virtual bool isContainer() const;
    virtual int32_t getNumLayers() const;
    virtual int32_t getCurrentLayer() const;
    virtual void setLayer(int32_t layer);
    virtual const char* getLayerName(int32_t layer);
    virtual void addLayer();
    virtual int32_t getLevel() const;
    virtual void setLevel(int32_t newLevel);
    virtual void alignTo(const QV_Rect& reference, int32_t alignment, bool withSelection);
    virtual void moveBy(const QV_Point& offset);
    virtual QV_Rect* getBounds();
    virtual void getRedrawRect(QV_Rect* out);
    virtual void getTopLayerRect(QV_Rect* out);
    virtual float getRelativeX() const;
    virtual float getRelativeY() const;
    virtual void getTotalBounds(QV_Rect* out, bool accumulate);

    // --- slots 125 to 155: editing, setup text, preferences -------------------
    virtual void setEditMode(bool on);
    virtual void setControlFlags(int32_t flags);
    virtual int32_t getControlFlags() const;
    // One pass from the root rebuilds the selection list; answers the new tail.
    virtual QV_ViewControl* setSelected(QV_ViewControl* listTail, QV_ViewControl* selected, bool insideSelection,
                                        bool clearFirst);
    virtual void logSelected();
    virtual QV_ViewControl* getNextSelected() const;
    virtual bool isSelected() const;
    virtual int32_t getMenuModule() const;
    virtual void setMenuModule(int32_t module);
    virtual void showBoundsHint();
    virtual void updateInspector();
    virtual QV_UndoObject* createUndo(const char* stepName, int32_t kind, bool withChildren, bool withSiblings);
    virtual QV_ViewControl* clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy);
    virtual void copyPropertiesTo(QV_ViewControl* copy);
    virtual void deleteControl();
    virtual void setDisposed(bool disposed, bool withSiblings);
    virtual void setPrototype(QV_ViewControl* control);
    virtual QV_ViewControl* getPrototype() const;
    virtual void writeSetupTextTree(FILE* file);
    virtual void writeSetupText(FILE* file);
    virtual void writePropertyLinesTree(FILE* file);
    virtual void writePropertyLines(FILE* file);
    virtual void setProperty(const char* propertyName, int32_t id, const char* valueText);
    virtual int32_t getPropertyDescriptors(QV_PropertyDescriptor* list);
    virtual bool connectParameter(const char* portName, const char* moduleName, const char* parameterName,
                                  const char* formatterName);
    virtual int32_t getMouseModifiers() const;
    virtual bool isMidiLearnable();
    virtual void getLearnableParameters(std::vector<params_Info*>& list);
    virtual void findControlsOfType(const char* typeName, std::vector<QV_ViewControl*>& list);
    virtual void collectPreferences(bool withSiblings, std::vector<const QV_PreferenceDefinition*>& list);
    virtual void unregisterFromPreferences(bool withSiblings);

    // --- other names of base operations, as widget code calls them ------------
    void drawMidiLearnState(QV_Context* context) { addMidiCCMenu(context); }
    void drawHighlightFrame(QV_Context* context, bool fill, QV_Colour* stroke, QV_Colour* fillColour)
    {
        drawOutline(context, fill, stroke, fillColour);
    }
    bool isRound() const { return hasRoundOutline(); }
    void listenerChanged(int32_t listener, const void* value) { colourChanged(listener, value); }
    void publishValueHint(int32_t port, const void* value) { getValueString(port, value); }
    void endMouseChange(const QV_Point& point, int32_t modifiers) { trackMouseUp(point, modifiers); }
    void setEditFlag(bool on) { setEditMode(on); }
    int32_t getZLayer() const { return getLevel(); }
    void sendSelectionMessage(QV_Object* receiver, int32_t message, int32_t value, void* data)
    {
        notifyForSelection(receiver, message, value, data);
    }

    // --- helpers (not slots) ---------------------------------------------------
    bool isDisposed() const { return (controlFlags & k_ctrlDisposed) != 0; }
    // Message 28 from this control and every control inside it: call before
    // the subtree leaves the tree, whatever happens to it then.
    void announceGoing();
    // Message 26 from this control and every control inside it, once it is
    // back in the tree.
    void announceBack();
    bool isInEditMode() const { return (controlFlags & k_ctrlEditMode) != 0; }
    // The formatter of a value hint for the parameter: the given one when it
    // was chosen for the control, else that of a value display of the same
    // parameter, so the information display reads as the value under the
    // control does. A port given no formatter carries "generic", the bare
    // number.
    QV_ValueToStringObject* getHintFormatter(const params_Info* parameter, QV_ValueToStringObject* own);
    QV_ViewControl* getParentControl() const;
    QV_ViewControl* getFirstChildControl() const;
    QV_ViewControl* getNextSiblingControl() const;
    // Message handling of other topics, called from receiveMessage.
    void handleMenuMessage(QV_Object* sender, int32_t message, int32_t value, void* data); // 37 to 42
    void handleRenameMessage(QV_Object* sender, int32_t value, void* data);                // 55
    void handlePortOffsetMessage(QV_Object* sender, int32_t value, void* data);            // 56
    void handlePrototypeResize(QV_Object* sender, int32_t value, void* data);              // 32

    // The module shown by large parameter menus, one for all controls.
    static int32_t menuModule;
    // Set while digits typed for keyboard value entry are pending; every new
    // control clears it.
    static bool typedDigits;

    // --- fields ----------------------------------------------------------------
    QV_Rect bounds; // editor coordinates
    int32_t layerMask;
    uint8_t numLayers;
    uint8_t currentLayer;
    bool focusDrawn;
    bool mouseChangeActive;
    bool wheelChangeActive;
    bool gestures;  // uses gestures
    bool wheelHold; // holdsWheel
    bool visible;
    bool inTimerCall;
    bool container;
    QV_ViewControl* nextInTimerChain;
    QV_ViewControl* nextInDisplayChain;
    QV_Point mouseDownPoint;
    int32_t mouseDownModifiers;
    int32_t level;
    const char (*graphicSlotNames)[32];
    QV_Graphic** graphics;
    const char (*colourSlotNames)[32];
    QV_Colour** colours;
    QV_PortRecord* ports;
    QV_PortRecord** listeners;
    const QV_PortDefinition* listenerDefinitions;
    uint8_t numGraphics;
    uint8_t numColours;
    uint8_t numPorts;
    uint8_t numListenerPorts;
    QV_ViewControl* nextSelected;
    int32_t controlFlags;
    QV_Rect boundsAtMouseDown;
    QV_ControlFactory creator;
    QV_ViewControl* prototype;
};
