// The centre of one open editor. The view manager owns the control tree, the
// skin's colours and graphics, the drawing state, the undo history, the popup
// menu being built and the queue of modal message boxes; it turns the
// window's events into calls on the controls, redraws what changed, ticks the
// controls' timers and links the editor to the plug-in through the editor
// interface. Everything here runs on the host's GUI thread.
//
// Operations that only the window view manager (QV_AGG_ViewMan) can carry out
// (native menus, dialogs, drag start, drawing contexts) do nothing or answer
// null or false here.
//
// The operations are spread over several files, by topic:
//   QV_ViewMan.cpp           construction, destruction, instance records,
//                            graphics and colours, find operations, controls,
//                            pages, feedback, path slots, skins, MIDI learn,
//                            messages, inter-instance texts, message boxes
//   QV_ViewMan_Registry.cpp  default colours, control types and formatters
//   QV_ViewMan_Input.cpp     mouse, wheel, key and drag dispatch
//   QV_ViewMan_Redraw.cpp    dirty rectangles, drawing, timers, idle tick
//   QV_ViewMan_Menu.cpp      menus and menu commands
//   QV_ViewMan_Prefs.cpp     GUI preferences and preference access
//   QV_ViewMan_Undo.cpp      undo history
//   QV_ViewMan_Themes.cpp    themes, the default-skin file, error pane
//   QV_ViewMan_Init.cpp      editor start-up
//   QV_SetupLoader.cpp       reading setup texts, includes
//   QV_SetupWriter.cpp       writing setup texts
// Until a topic's file exists its operations answer nothing, null or false
// from QV_ViewMan.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/QV_Object.h"
#include "files/QV_Filesystem.h"
#include "files/QV_PluginInfo.h"
#include "files/QV_PreferencesView.h"
#include "params/QV_ValueToString.h"
#include "params/QV_ViewManLink.h"
#include "render/QV_GuiObject.h"
#include "render/QV_Rect.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

namespace boost {
class thread;
}

class QV_AGG_Context;
class QV_Colour;
class QV_Graphic;
class QV_ObjectHost;
class QV_RootView;
class QV_UndoObject;
class QV_View_BaseModalMessageBox;
class QV_View_Interface;
struct QV_ModuleEntry;

// One record per edition name in the process, shared by all its editors.
struct QV_ViewInstanceRecord
{
    char name[32];                       // the edition name
    int32_t count;                       // initialised editors of the edition
    QV_ViewInstanceRecord* next;         // process-wide list
    QV_PreferencesView* preferencesView; // the edition's preference store
};

// One known skin (the built-in one, its alternatives, installed themes).
struct QV_SkinRecord
{
    char setupPath[1024];
    char name[32];
    int32_t themeNumber; // 0 for the built-in skin and its alternatives
    int32_t editorSetup;
    QV_SkinRecord* next;
};

// The name the built-in skin is listed under (in the skin menus, the "GFile"
// parameter and the "DefaultSkin" preference); a theme folder of that name
// is not listed.
inline constexpr const char* k_builtInSkinName = "Built-in";

// QV_FeedbackRecord (what a control shows it is changing) is declared with
// the graphics' owner interface in render/QV_GuiObject.h.

// One entry of the popup menu being built; entry 0 describes the menu itself.
struct QV_MenuItem
{
    const char* text;    // not copied: it must outlive the menu
    int32_t parentFlags; // bits 0-7 the submenu it belongs to; flag bits above
    int32_t id;
    void* target;
    void* data;
};
static_assert(sizeof(QV_MenuItem) == 32, "menu items are 32-byte records");

enum : int32_t {
    k_menuSubMenu = 0x10000,
    k_menuChecked = 0x40000,
    k_menuSeparator = 0x80000,
    k_menuForSelection = 0x200000,
};

// Broadcast masks of the view manager's object host.
enum : int32_t {
    k_maskControls = 0x800,
    k_maskGraphics = 0x1000,
    k_maskColours = 0x2000,
    k_viewManMask = 512,
};

inline constexpr int32_t k_numPathSlots = 10;
inline constexpr int32_t k_maxMenuItems = 8192;
inline constexpr int32_t k_maxSubMenus = 256;
inline constexpr int32_t k_maxTopLayer = 128;
inline constexpr int32_t k_maxMidiLearnSelection = 8;
inline constexpr int32_t k_numDirtySlots = 8;

// Path slots.
enum : int32_t {
    k_pathScripts = 3,
    k_pathImages = 4,
    k_pathFonts = 5,
    k_pathEditionSetup = 6,
    k_pathEditorSetup = 7,
    k_pathPreferencesMenu = 8,
    k_pathInject = 9,
};

class QV_ViewMan : public QV_Object,
                   public QV_View_IPreferenceListener,
                   public QV_IPreferencesStorage,
                   public QV_ViewManLink,
                   public QV_ValueFormatContext,
                   public QV_GuiOwner
{
public:
    QV_ViewMan(QV_View_Interface* editorInterface, void* hostData, void* editor);
    ~QV_ViewMan() override;

    // --- object -------------------------------------------------------------
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const char* getName() const override; // "ViewMan"

    // --- preference listener (QV_ViewMan_Prefs.cpp) ---------------------------
    void getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list) override;
    void notifyPreferenceChanged(const char* name, const char* value) override;
    bool isPreferenceHandled(const char* name) override;

    // --- preference storage ---------------------------------------------------
    void setPreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                       bool store) override;
    const char* getPreference(const char* section, const char* name, int32_t id) override;
    // Remembers the default author (after making sure the instance record exists).
    void setAuthor(const char* author) override;

    // --- formatter context and engine link ------------------------------------
    const params_Info* getParameterInfo(int32_t index) override;
    const QV_ModuleEntry* getModuleInfo(int32_t moduleIndex) override;
    int32_t takeInstanceNumber() override;

    // --- virtual operations, in slot order -------------------------------------
    virtual ControlTypeInfo* getControlTypes();
    virtual int32_t getControlObjectSize(QV_ControlFactory factory);
    virtual void setPluginInfo(const QV_PluginInfo* info);
    virtual const char* getDefaultAuthor();
    virtual bool loadDefaults();
    virtual void registerPreferences();
    void receiveCom(const char* subject, const char* text) override;
    virtual void storePreference(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                                 bool store);
    virtual void setPreferenceGUIInfo(const char* section, const char* name, int32_t id,
                                      const QV_PreferenceDefinition* info);
    virtual void registerPreferenceListener(const char* section, const char* name, int32_t id,
                                            QV_PreferenceChangeListener* listener);
    virtual void unregisterPreferenceListener(const char* section, const char* name, int32_t id,
                                              QV_PreferenceChangeListener* listener);
    virtual QV_PreferencesView* getPreferencesView();
    virtual int32_t getIntPreference(const char* section, const char* name, int32_t id, int32_t defaultValue,
                                     int32_t type);
    virtual float getFloatPreference(const char* section, const char* name, int32_t id, float defaultValue,
                                     int32_t type);
    virtual const char* getStringPreference(const char* section, const char* name, int32_t id, const char* defaultValue,
                                            int32_t type);
    virtual int32_t getInstanceCount();
    virtual QV_ViewInstanceRecord* setUpInstanceRecord();
    virtual void resetMidiLearn();
    virtual void cancelMidiLearn();
    virtual void midiLearn(int32_t parameter);
    virtual void addMidiLearn(int32_t parameter);
    virtual void midiUnlearn(int32_t parameter);
    virtual void clearAllMidiAssigns();
    // Editor start-up; the rectangle's size may be changed to the fitted skin size.
    virtual bool initialize(QV_Rect* rect);
    virtual void setWindowOffset(float x, float y);
    virtual void registerDefaults();
    virtual QV_ViewControl* getControlAt(const QV_Point& point);
    virtual void handleDoubleClick(const QV_Point& point, int32_t modifiers);
    virtual bool handleMouseDown(const QV_Point& point, int32_t modifiers);
    virtual void handleMouseDrag(const QV_Point& point);
    virtual void handleMouseUp(const QV_Point& point);
    // Whether a control holds the mouse (took the press and gets its drags
    // and release).
    bool isMouseTracked() const { return mouseTracking; }
    virtual void handleMouseWheel(const QV_Point& point, int32_t modifiers, int32_t direction);
    virtual bool initDragDrop(QV_ViewControl* control, int32_t dragType, uint32_t size, void* data);
    virtual void* handleDragOver(const QV_Point& point, int32_t modifiers, int32_t dragType);
    virtual void* handleDrop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data);
    virtual void startWheelGesture(QV_ViewControl* control);
    virtual void idle();
    virtual void requestRefreshAll();
    virtual void presetNameChanged();
    virtual bool isRefreshAllPending();
    virtual void updateTimerChain();
    virtual void requestTimerChainUpdate();
    virtual bool handleKeyEvent(int32_t code, int32_t modifiers);
    virtual bool passKeyToPrimaryControl(int32_t code, int32_t modifiers);
    virtual bool isKeyControlEnabled();
    virtual void setKeyControlEnabled(bool on);
    virtual void selectPage(const char* pageName);
    // The file named by a path slot, opened "rb" (or "wb+" to write); null
    // when the slot is empty or the file does not open.
    virtual FILE* openFolderFile(int32_t slot, bool write);
    virtual void setFolder(int32_t slot, const char* text);
    virtual const char* getFolder(int32_t slot);
    virtual void setScale(float newScale);
    virtual float getScale();
    virtual float getInverseScale();
    virtual QV_AGG_Context* getContext();
    virtual void setGraphicsGamma(int32_t gammaLevel);
    virtual int32_t getGraphicsGamma();
    // The level as last read on the GUI thread, for the image loader.
    int32_t getLoaderGammaLevel() override;
    // Copies the stored level for the loader (GUI thread).
    void refreshLoaderGamma();
    // Reloads the images when the stored level is not the one they were
    // decoded with, whoever stored it (GUI thread, each idle tick).
    void followStoredGamma();
    virtual void setLedValue(float value);
    virtual int32_t nextInstanceNumber();
    virtual void registerControl(QV_ViewControl* control, bool hasParent);
    virtual void addGraphic(QV_Graphic* graphic);
    virtual void addColour(QV_Colour* colour);
    // Answers whether the registry took the formatter (it owns it then).
    virtual bool registerValueFormatter(QV_ValueToStringObject* formatter);
    virtual void setTopLayerControl(QV_ViewControl* control, bool on, int32_t argument);
    virtual bool removeTopLayerControl(QV_ViewControl* control);
    virtual int32_t getTopLayerIndex(QV_ViewControl* control);
    virtual void suspendTopLayer(bool suspend);
    virtual QV_Graphic* findGraphicInPath(const char* graphicName, int32_t pathIndex);
    virtual QV_Graphic* findGraphic(const char* graphicName);
    // A new off-screen context of the rectangle's size, owned by the caller.
    virtual QV_AGG_Context* createOffscreenContext(const QV_Rect& rect);
    virtual QV_Colour* findColour(const char* colourName);
    virtual QV_ValueToStringObject* findValueFormatter(const char* formatterName);
    virtual QV_ViewControl* createControl(const char* typeName, const QV_Rect* rect);
    virtual void invalidateRect(const QV_Rect* rect);
    virtual void draw(const QV_Rect* rect);
    virtual void redrawAll();
    virtual void setInvalidateClip(const QV_Rect* rect);
    virtual void setExcludedRect(const QV_Rect* rect);
    virtual void beginMenu(QV_ViewControl* owner, const QV_Point& position, int32_t menuValue);
    virtual int32_t addMenuItem(int32_t parent, int32_t id, const char* text, void* data, int32_t flags, void* target);
    virtual int32_t addSubMenu(int32_t parent, const char* text, void* data);
    virtual void sortMenus();
    virtual bool showPopupMenu();
    // The item (an index that addMenuItem answered) shown highlighted when
    // the menu being built opens; beginMenu forgets it.
    void preselectMenuItem(int32_t index) { menuPreselected = index; }
    virtual bool dispatchMenuItem(QV_ViewControl* owner, const QV_Point& position, int32_t menuValue, int32_t index,
                                  QV_MenuItem* item);
    // prompt, when given, says what to enter (the window's title and a line
    // above a one-line field); else the window asks for text in general.
    virtual void startTextInput(QV_ViewControl* control, int32_t maxLength, char* text, void* data, bool multiLine,
                                const char* prompt = nullptr);
    virtual void abortTextInput();
    virtual void showSavePresetDialog(const char* moduleName);
    // 0 cancel, 1 back up and save, 2 overwrite.
    virtual int32_t askPresetExists();
    // The question for the save of name into moduleName's list (the preset
    // code asks this one). The base asks askPresetExists; a window view
    // manager whose dialogs answer later stops the save (0) and runs it again
    // once the question is answered.
    virtual int32_t askPresetExistsFor(const char* name, const char* moduleName);
    virtual QV_FeedbackRecord* getFeedbackRecord(int32_t n);
    virtual void publishFeedback(int32_t n, uint8_t value);
    virtual void updateDisplayChain();
    virtual void setFocusControl(QV_ViewControl* control);
    QV_ViewControl* getFocusControl() override;
    virtual params_Info* getLastClickedParameter();
    virtual int32_t getNumGraphicPaths();
    virtual int32_t findGraphicPath(const char* pathName);
    virtual const char* getGraphicPathName(int32_t index);
    virtual void addGraphicsMenu(int32_t parent, int32_t id);
    virtual void scanImages(const char* folder, int32_t kind);
    virtual void buildGenericEditor(QV_ViewControl* container, int32_t moduleIndex);
    virtual void snapToGrid(const QV_Point& point, QV_Point* offset);
    virtual QV_ViewControl* getFirstSelected();
    virtual bool hasMultipleSelection();
    virtual void selectControl(QV_ViewControl* control, bool select);
    virtual void showErrorPane(const char* message, bool centre);
    // The error pane for a skin file that another process held for longer
    // than the wait: nothing to reinstall. Hosts may keep the editor (and
    // this view manager) when they close its window, so the editor does not
    // rely on being opened again: a watcher thread tries the held file now
    // and then, and the idle tick after it is free loads the skin again.
    void showFileInUsePane();
    // Whether a skin load waits for a held file to be free.
    bool isWaitingForHeldSkin() const { return heldSkinWatch != nullptr; }
    // A fault of the skin (an unresolved name, bad bounds, a size refused, a
    // missing include): logged at once, with the file and line while a setup
    // text is read, and kept. The error pane lists what was kept when the
    // outermost load ends, or at the next idle tick for problems found while
    // drawing. The same text is reported once per skin.
    void reportSkinProblem(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Every problem kept since the skin was loaded ("file:line: text").
    const std::vector<std::string>& getSkinProblems() const { return skinProblems; }
    // Whether the error pane (a missing skin, or the list of the skin's
    // problems) was added to the current root view.
    bool isErrorPaneShown() const { return errorPaneShown; }
    // The error pane listing the problems kept since the last pane, when
    // there are any (the end of every outermost setup load calls it).
    void showSkinProblems();
    // An image that does not load is a fault of the skin like a missing
    // one. Noted here from any thread, once per skin and file; the next idle
    // tick reports it (log line, error pane) on the GUI thread.
    void imageDoesNotLoad(const char* fullPath, const char* fileName) override;
    // Reports the images noted since the last call as skin problems (GUI thread).
    void reportImagesThatDoNotLoad();
    // Counts an include of the load running; false (logged and reported
    // once) past the load's count.
    bool takeInclude(const char* path);
    virtual void parseSetupText(const char* text, int32_t length, int32_t editable);
    virtual QV_ViewControl* getRootPane();
    virtual QV_RootView* getRootView();
    virtual bool loadSetup(const char* path, int32_t editable, const char* replacement);
    virtual bool injectSetup(int32_t editable, const char* replacement);
    virtual bool loadSetupIntoParent(const char* text, int32_t editable, const char* replacement);
    virtual void openPreferencesPane();
    virtual bool loadNamedSetup(const char* setupName);
    // The file "default" stands for, into out (1024 bytes); answers its theme number.
    virtual int32_t getSetupFileName(char* out);
    virtual int32_t addSkin(const char* setupPath, const char* skinName, int32_t themeNumber, int32_t editorSetup);
    virtual QV_SkinRecord* getSkin(int32_t index);
    // Switches to the skin of that index (at the next idle tick); an index
    // naming no skin does nothing.
    virtual void selectSkin(int32_t index);
    // The path of the setup the editor shows now.
    virtual const char* getCurrentSkinName();
    // Whether the record is the skin shown now: a theme compares its whole
    // path, the built-in skin and its alternatives (shown only while no
    // theme is) their file names.
    bool isCurrentSkin(const QV_SkinRecord* skin);
    // The known skin of that name; the built-in skin and its alternatives
    // are also found by their setup file's name. Null when none.
    QV_SkinRecord* findSkinNamed(const char* name);
    // The skin an opening editor shows: the one its state names ("GFile"),
    // else the user's default skin, else the built-in one. A skin named but
    // not installed gives the built-in one, with a log line.
    QV_SkinRecord* skinToOpen();
    // The number the next graphic made will carry in its name.
    virtual int32_t getGraphicSerial();
    virtual void scheduleTheme(int32_t themeIndex);
    virtual void loadTheme(int32_t themeIndex);
    // Loads a known skin into the fresh root view: a theme with its number
    // current, the built-in skin or an alternative as the main setup.
    void loadKnownSkin(const QV_SkinRecord* skin, int32_t editable);
    // "GFile" has a new value (a state restored into the open editor, a
    // pick): a known skin it names that is neither shown nor about to be is
    // loaded at the next idle tick. A skin not installed, or none named,
    // leaves the editor's skin as it is.
    void skinParameterChanged();
    virtual void makeDefaultTheme();
    virtual int32_t getCurrentThemeIndex();
    virtual void scanThemes();
    virtual void createRootView();
    // Reads a whole skin into the fresh root view as loadSetup reads it; a
    // file that makes no control at all (garbage, a text that is no skin) is
    // reported like a missing or empty one.
    bool loadSkin(const char* path, int32_t editable);
    virtual bool writeSetupFile();
    virtual bool saveSetup(QV_ViewControl* control);
    virtual void handlePropertyLine(const char* propertyName, int32_t id, const char* value);
    virtual bool isConstructionHistoryOn();
    virtual bool isLiveScaleOn();
    virtual bool isFirstClickOn();
    virtual void setConstructionHistory(bool on);
    virtual void setLiveScale(bool on);
    virtual void setFirstClick(bool on);
    virtual bool isCloneWithControl();
    virtual int32_t getCloneMode();
    virtual void setCloneMode(int32_t mode);
    virtual bool isSkinEditing();
    virtual bool isEditMode();
    virtual void setEditMode(bool on);
    virtual bool loadMidiAssignments();
    virtual void setMidiLearnSelection(int32_t parameter);
    virtual void addUndoObject(QV_UndoObject* step);
    virtual void validateUndo();
    virtual void undo();
    virtual void redo();
    virtual void flushUndo();
    virtual void updateUndoButtons();
    virtual std::string getCurrentSetupPath();
    virtual QV_SkinRecord* findSkin();
    virtual void addStandardMenuItems(int32_t parent, int32_t id);
    virtual bool performMenuCommand(uint32_t code, const char* text, void* data);
    virtual void scheduleModulatorActivityUpdate(bool on);
    virtual void handleDotLine(QV_PropertyLine* line, int32_t words);
    virtual bool isInMidiLearnSelection(int32_t parameter);
    virtual const char* getFileNamePart(const char* path);
    virtual QV_ViewControl* showModalBlocker();
    virtual void queueMessageBox(QV_View_BaseModalMessageBox* box);
    virtual void unregisterViewsPreferenceListeners();
    // Window view manager: a new skin image for a file (not added anywhere).
    virtual QV_Graphic* createGraphic(const char* path, const char* fileName, int32_t kind);

    // --- other names of operations above, as widget code calls them ----------
    QV_FeedbackRecord* getHintRecord(int32_t n) { return getFeedbackRecord(n); }
    void publishHint(int32_t n, uint8_t on) { publishFeedback(n, on); }
    QV_ViewControl* getModalBlocker() { return showModalBlocker(); }
    QV_SkinRecord* getSkinRecord(int32_t index) { return getSkin(index); }
    float getGuiScale() { return getScale(); }
    void setGuiScale(float scale) { setScale(scale); }
    bool reloadMidiAssignments() { return loadMidiAssignments(); }
    QV_ViewControl* getSelection() { return getFirstSelected(); }
    void setWheelControl(QV_ViewControl* control) { startWheelGesture(control); }
    const char* getPreferenceOrDefault(const char* section, const char* name, const char* defaultValue)
    {
        return getStringPreference(section, name, 0, defaultValue, 1);
    }
    void setPreferenceQuietly(const char* section, const char* name, const char* value, int32_t id, int32_t type,
                              bool store)
    {
        storePreference(section, name, value, id, type, store);
    }
    void beginPopupMenu(QV_ViewControl* owner, const QV_Point& position, int32_t tag)
    {
        beginMenu(owner, position, tag);
    }
    void midiLearnParameter(int32_t parameter) { midiLearn(parameter); }
    void addMidiLearnParameter(int32_t parameter) { addMidiLearn(parameter); }
    void midiUnlearnParameter(int32_t parameter) { midiUnlearn(parameter); }
    bool isMidiLearnArmed(int32_t parameter) { return isInMidiLearnSelection(parameter); }
    // Message 63 to the controls: 0 with the old name, then 1 with the new.
    void setTouchSelection(const char* name) { selectPage(name); }
    params_Info* getLastTouchedParameter() { return getLastClickedParameter(); }
    static int32_t getSelectedModule() { return QV_ViewControl::menuModule; }

    // --- plain operations -------------------------------------------------------
    bool isMidiLearnPaneOpen();
    // Counts this editor in its edition's instance record (once; the editor
    // start-up calls it). The destructor counts it out again.
    void enterInstanceRecord();
    // Attribute id (a row of the setup attribute table) of a setup line.
    const char* getSetupAttribute(QV_PropertyLine* line, int32_t id, int32_t* count);
    bool findScriptPath(const char* skinName, char* outPath);
    bool readDefaultSetupNameFromDefaultSetupFile(char* outName);
    void stopBackgroundThread();
    // Starts the image-loader thread (initialize, when this is the only live view manager).
    void startBackgroundThread();
    void timerThread();
    QV_View_Interface* getEditorInterface() const { return editorInterface; }
    QV_ObjectHost* getObjectHost() const { return objectHost; }
    QV_View_ControlsRegistrar* getRegistrar() const { return registrar; }
    const QV_PluginInfo& getPluginInfo() const { return pluginInfo; }
    QV_FilesystemPtr getFilesystem() const { return filesystem; }
    const char* getPageName() const { return pageName; }
    int32_t getMidiLearnSelectionCount() const { return midiLearnCount; }
    int32_t getPreviousEditorOpenCount() const { return previousEditorOpenCount; }
    QV_View_BaseModalMessageBox* getShownMessageBox() const { return shownMessageBox; }
    const std::deque<QV_View_BaseModalMessageBox*>& getMessageBoxQueue() const { return messageBoxes; }

    // Input dispatch helpers (QV_ViewMan_Input.cpp).
    // A window point in logical units: offset removed, scaled back, rounded.
    QV_Point convertPoint(const QV_Point& windowPoint) const;
    // Inside the excluded rectangle while it is active.
    bool isExcluded(const QV_Point& point) const;
    void endWheelGesture();
    // Rebuilds the selection list from the controls' flags (with a control:
    // that one alone is selected, after clearing when asked).
    void rebuildSelection(QV_ViewControl* selected, bool clearFirst);
    static QV_ViewControl* findFirstSelected(QV_ViewControl* from);
    bool togglePane(const char* paneName);
    bool togglePanelWithInit(const char* paneName);
    bool skinEditorCommand(int32_t code, int32_t modifiers, bool* handled);
    void navigate(int32_t code, int32_t modifiers);
    void findNearest(QV_ViewControl* from, QV_ViewControl* focus, const QV_Rect& band, const QV_Point& centre,
                     QV_ViewControl** best, float* bestDistance);

    // Process-wide state.
    static int32_t getLiveCount();
    static QV_ViewInstanceRecord* getInstanceRecords();

    // --- fields -------------------------------------------------------------------
    // Links
    QV_View_Interface* editorInterface; // not owned
    void* hostData;
    void* editor;
    QV_ObjectHost* objectHost;
    QV_View_ControlsRegistrar* registrar; // process-wide, not owned
    QV_PluginInfo pluginInfo;
    QV_FilesystemPtr filesystem;
    QV_ViewInstanceRecord* instanceRecord;
    bool countedInRecord;

    // Control tree
    QV_ViewControl* rootPane;
    QV_RootView* rootView;
    QV_ViewControl* focusControl;
    QV_ViewControl* primaryControl;
    QV_ViewControl* firstSelected;
    QV_ViewControl* navigationOrigin;
    int32_t navigationAxis;
    params_Info* lastClickedParameter;
    int32_t lastClickedCount;
    bool mouseTracking;
    bool eventInProgress;
    int32_t lastModifiers;
    bool dragSelectActive;
    bool dragSelectTarget;
    bool cloneWithControl;
    int32_t instanceCounter;

    // Skin
    QV_Graphic* graphicsHead;
    QV_Graphic* graphicsTail;
    QV_Colour* coloursHead;
    QV_SkinRecord* skins;
    int32_t currentThemeIndex;
    int32_t pendingThemeIndex;
    const QV_SkinRecord* shownSkin = nullptr; // the known skin loaded last
    std::string currentSetupPath;
    // Skin problems and the state of the load that reads them.
    std::vector<std::string> skinProblems;
    std::unordered_set<std::string> skinProblemTexts; // without the location, for reporting each once
    size_t skinProblemsListed = 0;                    // those already shown in an error pane
    size_t skinProblemsOfLoad = 0; // the first the pane counts: the last load's, with those found after it
    bool errorPaneShown = false;
    bool buildingErrorPane = false;
    // The colours the error pane's text added (the skin had none of those
    // names): they go with the pane, since every control made later takes a
    // colour named "default<slot>" as the default of that slot.
    std::vector<QV_Colour*> errorPaneColours;
    void dropErrorPaneColours();
    int32_t setupLoadDepth = 0;
    int32_t setupIncludeCount = 0; // includes taken by the outermost load running
    std::string setupLocationFile;
    int32_t setupLocationLine = 0;
    bool wholeSkinLoad = false; // the next outermost load is a whole skin (loadSkin)
    // Images that did not load, noted by any thread: the full paths this
    // skin has noted, and those the GUI thread has not reported yet.
    std::mutex imageFaultLock;
    std::unordered_set<std::string> imageFaultsNoted;
    std::vector<std::pair<std::string, std::string>> imageFaultsPending; // full path, file name
    char* paths[k_numPathSlots];

    // Drawing
    float scale;
    float inverseScale;
    float windowOffsetX;
    float windowOffsetY;
    QV_Rect* dirtyRects[k_numDirtySlots];
    bool dirty;
    int32_t nextDirtyToDraw;
    QV_Rect invalidateClip;
    QV_Rect excludedRect;
    QV_ViewControl** topLayer;
    void* topLayerScratch;
    int32_t topLayerCount;
    int32_t topLayerSuppression;
    QV_ViewControl* timerChain;
    QV_ViewControl* displayChain;
    bool noDrawing;
    bool inIdle;
    bool refreshAllPending;
    bool timerChainUpdatePending;
    bool modulatorUpdatePending;
    bool modulatorUpdateValue;
    int32_t scaleCountdown;
    bool firstDrawTiming;
    std::chrono::steady_clock::time_point stopWatchStart;

    // Menus
    QV_MenuItem* menuItems; // k_maxMenuItems records, item 0 the menu itself
    int32_t menuItemCount;
    int32_t subMenuCount;
    QV_ViewControl* menuOwner;
    int32_t menuPreselected = 0;
    QV_Point menuPosition;
    bool menuSeparator;

    // Text input
    QV_ViewControl* textInputControl;
    int32_t textInputMaxLength;
    char* textInputBuffer;
    void* textInputData;
    int32_t openTextInputs;

    // Undo
    QV_UndoObject* undoHistory;
    QV_UndoObject* openUndoStep;
    bool keyMoveStepOpen;
    bool wheelStepOpen;

    // Skin-editor settings
    bool skinEditing;
    bool editMode;
    bool constructionHistory;
    bool liveScale;
    bool firstClick;
    int32_t cloneMode;

    // Feedback
    char pageName[32];
    QV_FeedbackRecord feedback[2];

    // Preset stepping and MIDI learn
    int32_t pendingPresetSteps;
    int32_t midiLearnSelection[k_maxMidiLearnSelection];
    int32_t midiLearnCount;

    // Message boxes
    std::deque<QV_View_BaseModalMessageBox*> messageBoxes;
    QV_View_BaseModalMessageBox* shownMessageBox;

    // A skin file held elsewhere: the outermost skin load's file (what is
    // loaded again) and the watcher that tells when the held file is free.
    struct HeldSkinWatch;
    void watchHeldSkin(const char* heldFile);
    void stopWatchingHeldSkin();
    void reloadHeldSkin();
    void finishSkinLoad();
    // Opening's steps once the skin is loaded (the preferences, the message
    // that the tree is complete, the undo buttons); the edition's preference
    // file is read again over the skin's defaults.
    void setUpLoadedSkin();
    std::string outermostSkinPath;
    HeldSkinWatch* heldSkinWatch = nullptr;

    // Background thread
    boost::thread* imageLoader;
    std::atomic<bool> imageLoaderRunning; // written by the GUI thread, read by the loader
    std::atomic<bool> imageLoaderDone;
    std::atomic<int32_t> loaderGammaLevel{2}; // written by the GUI thread, read by the loader

    // Parameters read at construction
    int32_t updCplxIndex;
    int32_t previousEditorOpenCount;

    // Wheel gesture kept open by the idle tick
    QV_ViewControl* wheelGestureControl;
    int32_t wheelGestureTicks;
};
