/*
 * Runs one editor's view manager. The constructor builds a private QV_ViewHost, makes it the host
 * of this object and of every control, graphic and colour registered later, attaches to the editor
 * interface and adds one to the process-wide live count. The destructor takes all of that down in
 * a fixed order and, when the last editor goes, frees the process-wide registrar and the
 * per-plug-in instance records with their preferences views. Instance records are looked up by the
 * plug-in name that setPluginInfo copies in. Skins, graphics and colours are singly linked lists
 * owned here. MIDI learn is driven by writing (parameter, command) pairs to the "MidiC" parameter.
 */
#include "view/QV_ViewMan.h"

#include <boost/thread/thread.hpp>
#include <strings.h>

#include <cstring>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "engine/QV_PreferencesAudio.h"
#include "files/QV_FilesystemFactory.h"
#include "params/MidiAssignMap.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_AGG_Graphic.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewHost.h"
#include "view/QV_View_BaseModalMessageBox.h"
#include "view/QV_View_IMidiLearnPane.h"
#include "view/QV_View_Interface.h"

namespace {

// Process-wide editor state (GUI thread only).
int32_t s_liveCount = 0;
// Singly linked list with one record per plug-in name. setUpInstanceRecord appends to its tail,
// and only the destructor of the last live editor frees it.
QV_ViewInstanceRecord* s_instanceRecords = nullptr;
// Shared by every editor in the process. setAuthor writes it and getDefaultAuthor reads it, both
// after making sure a record exists.
char s_defaultAuthor[128] = {0};
// These two flags only trigger the "ALERT" debug prints when a construction and a destruction
// overlap. They block nothing.
bool s_constructing = false;
bool s_destroying = false;

// Module name under which the editor interface is asked for "UI_op", "updCplx" and "MidiC".
const char* const k_pcore = "PCore";

} // namespace

// Counts editors whose constructor finished and whose destructor has not yet run.
int32_t QV_ViewMan::getLiveCount() { return s_liveCount; }
QV_ViewInstanceRecord* QV_ViewMan::getInstanceRecords() { return s_instanceRecords; }

// The initialiser list gives every member a neutral value, so the destructor can run its cleanup
// on any of them. The body then allocates the owned arrays and the host, and only at its end
// counts this editor.
QV_ViewMan::QV_ViewMan(QV_View_Interface* editorInterface_, void* hostData_, void* editor_)
    : QV_Object(), editorInterface(nullptr), hostData(nullptr), editor(nullptr), objectHost(nullptr),
      registrar(nullptr), pluginInfo{}, filesystem(), instanceRecord(nullptr), countedInRecord(false),
      rootPane(nullptr), rootView(nullptr), focusControl(nullptr), primaryControl(nullptr), firstSelected(nullptr),
      navigationOrigin(nullptr), navigationAxis(0), lastClickedParameter(nullptr), lastClickedCount(0),
      mouseTracking(false), eventInProgress(false), lastModifiers(0), dragSelectActive(false), dragSelectTarget(false),
      cloneWithControl(false), instanceCounter(0), graphicsHead(nullptr), graphicsTail(nullptr), coloursHead(nullptr),
      skins(nullptr), currentThemeIndex(0), pendingThemeIndex(-1), currentSetupPath(), paths{}, scale(1.0f),
      inverseScale(1.0f), windowOffsetX(0), windowOffsetY(0), dirtyRects{}, dirty(false),
      nextDirtyToDraw(0), invalidateClip{0, 0, 0, 0}, excludedRect{0, 0, 0, 0}, topLayer(nullptr),
      topLayerScratch(nullptr), topLayerCount(0), topLayerSuppression(0), timerChain(nullptr), displayChain(nullptr),
      noDrawing(false), inIdle(false), refreshAllPending(false), timerChainUpdatePending(false),
      modulatorUpdatePending(true), modulatorUpdateValue(false), scaleCountdown(5), firstDrawTiming(true),
      stopWatchStart(std::chrono::steady_clock::now()), menuItems(nullptr), menuItemCount(0), subMenuCount(0),
      menuOwner(nullptr), menuPosition{0, 0}, menuSeparator(true), textInputControl(nullptr), textInputMaxLength(0),
      textInputBuffer(nullptr), textInputData(nullptr), openTextInputs(0), undoHistory(nullptr), openUndoStep(nullptr),
      keyMoveStepOpen(false), wheelStepOpen(false), skinEditing(false), editMode(false), constructionHistory(true),
      liveScale(true), firstClick(true), cloneMode(0), pageName{}, feedback{},
      pendingPresetSteps(0), midiLearnSelection{}, midiLearnCount(0), messageBoxes(), shownMessageBox(nullptr),
      imageLoader(nullptr), imageLoaderRunning(false), imageLoaderDone(false), updCplxIndex(0),
      previousEditorOpenCount(0), wheelGestureControl(nullptr), wheelGestureTicks(0)
{
    // These checks only log. Construction goes on either way.
    if (s_constructing) QV_STD::debugPrint("ALERT: MultiThreaded UI constrcution");
    s_constructing = true;
    if (s_destroying) QV_STD::debugPrint("ALERT: MultiThreaded UI deconstrcuction/constrcution");

    editorInterface = editorInterface_;
    hostData = hostData_;
    editor = editor_;
    // -1 marks an empty learn slot. isInMidiLearnSelection scans only the first midiLearnCount
    // entries anyway.
    for (int32_t i = 0; i < k_maxMidiLearnSelection; ++i) midiLearnSelection[i] = -1;
    // Each dirty slot is its own heap rectangle. The destructor deletes them one by one.
    for (int32_t i = 0; i < k_numDirtySlots; ++i) dirtyRects[i] = new QV_Rect{0, 0, 0, 0};
    // Value-initialised array, released with delete[] in the destructor.
    menuItems = new QV_MenuItem[k_maxMenuItems]();

    // Set before the host exists, so the mask is in place when this object joins the host.
    messageMask = k_viewManMask;
    // The host, with a capacity of 10000, is owned here. The destructor unregisters this object
    // from it before deleting it, and deletes it only after every control, graphic and colour that
    // uses it is gone.
    objectHost = new QV_ViewHost(10000, "ViewHost");
    QV_Object::setHost(objectHost);
    // Shared registrar instance. The destructor releases it only when the live count reaches zero.
    registrar = QV_View_ControlsRegistrar::getInstance();

    // Lets the interface reach this manager. The destructor clears the interface's viewMan pointer
    // again if it still points here.
    if (editorInterface) editorInterface->attachViewMan(this);

    setWindowOffset(0, 0);
    if (editorInterface) {
        // "UI_op" counts editor openings. If its value is 3.0, previousEditorOpenCount becomes 3
        // and 4.0 is written back. If no value pointer comes back, the count stays 0 and 1.0 is
        // written.
        if (params_Info* uiOp = editorInterface->findParameter(k_pcore, "UI_op")) {
            // The parameter counts how often an editor was opened.
            if (auto* current = static_cast<const float*>(editorInterface->getParameterValue(uiOp->ParamID)))
                previousEditorOpenCount = static_cast<int32_t>(*current);
            float next = static_cast<float>(previousEditorOpenCount + 1);
            editorInterface->setParameterFromView(uiOp->ParamID, &next);
        }
        // Only the parameter id is cached. A missing parameter leaves updCplxIndex at 0.
        if (params_Info* updCplx = editorInterface->findParameter(k_pcore, "updCplx")) updCplxIndex = updCplx->ParamID;
    }

    // Counted once nothing here can throw any more: a constructor that fails
    // half-way gets no destructor, and a count it left behind would keep the
    // process-wide editor records (and their preferences) alive for good.
    ++s_liveCount;
    // Prints the count that now includes this editor.
    QV_STD::debugPrint("create viewMan %d", s_liveCount);
    s_constructing = false;
}

// The order matters here. Threads and watchers stop first, preference listeners come off before
// the controls they belong to are deleted, and the host is deleted only after everything
// registered in it is gone.
QV_ViewMan::~QV_ViewMan()
{
    // Stopped before any member they might use is freed.
    stopBackgroundThread();
    stopWatchingHeldSkin();

    if (s_destroying) QV_STD::debugPrint("ALERT: MultiThreaded UI deconstruction");
    if (inIdle) QV_STD::debugPrint("ALERT: UI deconstruction druing timer");
    s_destroying = true;
    if (s_constructing) QV_STD::debugPrint("ALERT: MultiThreaded UI constrcution/deconstruction");

    // joinable() skips a loader that was never started or was already joined. interrupt() asks the
    // loader to stop at its next interruption point, and join() waits until it has.
    if (imageLoader && imageLoader->joinable()) {
        QV_STD::debugPrint("killing ImageLoader thread");
        imageLoader->interrupt();
        imageLoader->join();
        QV_STD::debugPrint("ImageLoader thread killed");
    }

    // Listeners are removed while the views and the root pane still exist.
    QV_ViewMan::unregisterViewsPreferenceListeners();
    if (rootPane) rootPane->unregisterFromPreferences(true);

    // Only an editor that entered its record through enterInstanceRecord gives its count back.
    // When the count falls to 0 or below, it is clamped to 0 and the shared preferences are stored
    // with this editor's plug-in info and the default author. For example, a count of 2 drops to 1
    // and only the "still existing" line is printed.
    if (countedInRecord && instanceRecord) {
        if (--instanceRecord->count <= 0) {
            instanceRecord->count = 0;
            if (instanceRecord->preferencesView)
                instanceRecord->preferencesView->storePreferences(&pluginInfo, QV_ViewMan::getDefaultAuthor());
        } else {
            QV_STD::debugPrint("Records Still existing: %d", instanceRecord->count);
        }
    }

    // Tells the interface before the controls go away.
    if (editorInterface) editorInterface->updateViewState();

    // Undo steps are flushed while the controls they may refer to still exist.
    QV_ViewMan::flushUndo();
    // The root pane owns every top-level control after it (its siblings).
    QV_ViewControl* controls = rootPane;
    // Every pointer into the control tree is cleared before the tree is deleted, so nothing
    // reached during the deletion can follow it.
    rootPane = nullptr;
    rootView = nullptr;
    focusControl = primaryControl = firstSelected = navigationOrigin = nullptr;
    timerChain = displayChain = nullptr;
    // Deleting the root pane also frees the sibling chain that registerControl attached to it.
    delete controls;
    if (editorInterface) editorInterface->releaseMeterHolds();
    // Only the head is deleted here. addGraphic chains every later graphic onto it as a sibling,
    // and the same holds for the colour head below.
    delete graphicsHead;
    graphicsHead = graphicsTail = nullptr;
    delete coloursHead;
    coloursHead = nullptr;
    delete[] topLayer;
    topLayer = nullptr;
    topLayerCount = 0;
    // The scratch buffer is deleted as the char array it is cast back to.
    delete[] static_cast<char*>(topLayerScratch);
    topLayerScratch = nullptr;
    for (int32_t i = 0; i < k_numDirtySlots; ++i) {
        delete dirtyRects[i];
        dirtyRects[i] = nullptr;
    }
    // QV_FREE pairs with the QV_MALLOC in setFolder.
    for (int32_t i = 0; i < k_numPathSlots; ++i)
        if (paths[i]) {
            QV_FREE(paths[i]);
            paths[i] = nullptr;
        }
    // The queue owns every box queueMessageBox accepted, whether or not it was ever shown.
    for (QV_View_BaseModalMessageBox* box : messageBoxes) delete box;
    messageBoxes.clear();
    delete shownMessageBox;
    shownMessageBox = nullptr;
    // Each skin record is freed node by node, taking next before the delete.
    while (skins) {
        QV_SkinRecord* next = skins->next;
        delete skins;
        skins = next;
    }
    delete[] menuItems;
    menuItems = nullptr;
    // The interface outlives the editor for a moment (the wrapper deletes it
    // next) and may still hear from the engine: it must not reach back here.
    if (editorInterface && editorInterface->getViewMan() == this) editorInterface->viewMan = nullptr;

    // Decremented before the host goes and before the process-wide cleanup decides whether this
    // was the last editor.
    --s_liveCount;
    // The host stops knowing this object before it is deleted.
    if (objectHost) {
        objectHost->unregisterObject(this);
        delete objectHost;
        objectHost = nullptr;
    }

    // When the last editor is gone, the registrar is released and every instance record is popped
    // from the head and freed together with its preferences view. A negative count is clamped to
    // 0.
    if (s_liveCount <= 0) {
        s_liveCount = 0;
        QV_View_ControlsRegistrar::releaseInstance();
        while (s_instanceRecords) {
            QV_ViewInstanceRecord* record = s_instanceRecords;
            s_instanceRecords = record->next;
            QV_STD::debugPrint("~QV_ViewInstanceRecord for %s", record->name);
            if (record->preferencesView) QV_PreferencesView::destroy(record->preferencesView);
            delete record;
        }
    }
    // These pointers may now point at freed objects, so they are cleared.
    registrar = nullptr;
    instanceRecord = nullptr;

    s_destroying = false;
    // Deleted only here, after the join above has finished.
    delete imageLoader;
    imageLoader = nullptr;
    currentSetupPath.clear();
    filesystem.reset();
}

// ---------------------------------------------------------------------------
// Object, messages and inter-instance texts
// ---------------------------------------------------------------------------

const char* QV_ViewMan::getName() const { return "ViewMan"; }

// A key injection is a text. Each leading '@' adds Alt and each leading '^' adds Shift, and the
// next byte is the key code. For example "@^a" gives Alt|Shift with code 97. Text made only of
// prefixes reaches the terminator, gives code 0 and sends no event. A view manager query writes 1
// into the caller's int. Every message, handled or not, is passed on to the base class.
void QV_ViewMan::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgKeyInjection && data) {
        const char* text = static_cast<const char*>(data);
        int32_t modifiers = 0;
        for (;; ++text) {
            if (*text == '@')
                modifiers |= k_modAlt;
            else if (*text == '^')
                modifiers |= k_modShift;
            else
                break;
        }
        // The cast through uint8_t keeps bytes above 127 positive.
        const int32_t code = static_cast<uint8_t>(*text);
        // Cleared before dispatch, so an injected key is handled like a fresh event.
        eventInProgress = false;
        if (code) handleKeyEvent(code, modifiers);
    } else if (message == k_msgViewManQuery && data) {
        *static_cast<int32_t*>(data) = 1;
    }
    QV_Object::receiveMessage(sender, message, value, data);
}

void QV_ViewMan::receiveCom(const char* subject, const char* text)
{
    // Null texts are printed as empty strings. A null subject is logged and then ignored.
    QV_STD::debugPrint("QV_ViewMan::receiveCom %s %s", subject ? subject : "", text ? text : "");
    if (!subject) return;
    if (std::strcmp(subject, k_comAudioPrefStateReport) == 0) {
        char prefName[QV_Preference::k_textSize];
        char prefValue[QV_Preference::k_textSize];
        // The engine's value is the file's (or the default): no change of the
        // user's, so it is not written over what another copy stored.
        if (text &&
            QV_PreferencesAudio::decodeAudioPreferenceStateIntercomMessage(text, prefName, prefValue, sizeof(prefName)))
            storePreference("AudioPrefs", prefName, prefValue, 0, 3, false);
        else
            QV_STD::debugPrint("QV_ViewMan::receiveCom faild to parse %s %s", subject, text ? text : "");
    } else if (std::strcmp(subject, k_comLatencyEmergency) == 0) {
        // Only queued here. It is shown later and deleted by the destructor.
        queueMessageBox(new QV_View_BaseLatencyEmergencyMessageBox(this));
        // Unlike the state report above, this passes true as the last argument, and it records
        // "YES" for "BaseLatencyBuffer16".
        storePreference("AudioPrefs", "BaseLatencyBuffer16", "YES", 0, 3, true);
    }
}

// ---------------------------------------------------------------------------
// Engine link, formatter context, instance numbers
// ---------------------------------------------------------------------------

const params_Info* QV_ViewMan::getParameterInfo(int32_t index)
{
    // Rejects a missing interface and any index outside 0 to getNumAllParameters()-1 before asking
    // the interface.
    if (!editorInterface || index < 0 || index >= editorInterface->getNumAllParameters()) return nullptr;
    return editorInterface->getParameterInfo(index, false);
}

const QV_ModuleEntry* QV_ViewMan::getModuleInfo(int32_t moduleIndex)
{
    return editorInterface ? editorInterface->getModuleEntry(moduleIndex) : nullptr;
}

// Both calls hand out numbers by post-increment, so the first number is 0 and the numbers are
// never reused within one editor.
int32_t QV_ViewMan::takeInstanceNumber() { return nextInstanceNumber(); }
int32_t QV_ViewMan::nextInstanceNumber() { return instanceCounter++; }

// ---------------------------------------------------------------------------
// Plug-in identity, instance records, default author
// ---------------------------------------------------------------------------

void QV_ViewMan::setPluginInfo(const QV_PluginInfo* info)
{
    // A null info keeps the old identity and filesystem. Otherwise the whole struct is copied, and
    // the filesystem is rebuilt from the component and plug-in names, replacing the previous one.
    if (!info) return;
    std::memcpy(&pluginInfo, info, sizeof(pluginInfo));
    QV_FilesystemFactory factory;
    filesystem = buildMountedFilesystem(factory, QV_String(pluginInfo.componentName), QV_String(pluginInfo.pluginName));
}

// Counts all live editors in the process, not the instances within this record.
int32_t QV_ViewMan::getInstanceCount() { return s_liveCount; }

// Finds or creates the record for this plug-in name and remembers it in instanceRecord. The result
// does not change from one call to the next, and a new record starts at count 0. Only
// enterInstanceRecord counts an editor into it.
QV_ViewInstanceRecord* QV_ViewMan::setUpInstanceRecord()
{
    const char* edition = pluginInfo.pluginName;
    QV_ViewInstanceRecord** tail = &s_instanceRecords;
    for (QV_ViewInstanceRecord* record = s_instanceRecords; record; record = record->next) {
        // At most sizeof(name)-1 characters are compared, so two names that agree that far share
        // one record.
        if (std::strncmp(record->name, edition, sizeof(record->name) - 1) == 0) {
            instanceRecord = record;
            return record;
        }
        tail = &record->next;
    }
    auto* record = new QV_ViewInstanceRecord{};
    QV_STD::copyText(record->name, sizeof(record->name), edition);
    record->count = 0;
    record->next = nullptr;
    // Each record gets the preferences view of its own name. The last editor's destructor destroys
    // it.
    record->preferencesView = QV_PreferencesView::getInstance(record->name);
    *tail = record;
    instanceRecord = record;
    return record;
}

// Counts this editor into its record once. Later calls do nothing, which keeps the destructor's
// single decrement balanced.
void QV_ViewMan::enterInstanceRecord()
{
    if (countedInRecord) return;
    ++setUpInstanceRecord()->count;
    countedInRecord = true;
}

// Creates the record on first use, so a preferences view exists even before enterInstanceRecord.
QV_PreferencesView* QV_ViewMan::getPreferencesView() { return setUpInstanceRecord()->preferencesView; }

// A null author clears the shared author to an empty string.
void QV_ViewMan::setAuthor(const char* author)
{
    setUpInstanceRecord();
    QV_STD::copyText(s_defaultAuthor, sizeof(s_defaultAuthor), author ? author : "");
}

const char* QV_ViewMan::getDefaultAuthor()
{
    setUpInstanceRecord();
    return s_defaultAuthor;
}

// ---------------------------------------------------------------------------
// Controls, graphics, colours, formatters
// ---------------------------------------------------------------------------

ControlTypeInfo* QV_ViewMan::getControlTypes() { return registrar ? registrar->getFirstControlType() : nullptr; }

// Returns 0 when the registrar has already been released.
int32_t QV_ViewMan::getControlObjectSize(QV_ControlFactory factory)
{
    return registrar ? registrar->getObjectSize(factory) : 0;
}

// Puts a control into this editor. A control without a parent becomes the root pane or, after
// that, the root's next sibling. Registering the root again does not make it its own sibling. The
// last primary control registered wins. The timer and display chains are rebuilt only when the
// control's flags ask for them.
void QV_ViewMan::registerControl(QV_ViewControl* control, bool hasParent)
{
    if (!control) return;
    // Only the control itself: its later siblings are registered on their own.
    control->QV_Object::setHost(objectHost);
    if (!hasParent) {
        if (!rootPane)
            rootPane = control;
        else if (control != rootPane)
            rootPane->addSibling(control);
    }
    if (control->isPrimaryControl()) primaryControl = control;
    const int32_t flags = control->getFlags();
    if (flags & k_guiFlagTimerChain) updateTimerChain();
    if (flags & k_guiFlagDisplayChain) updateDisplayChain();
}

// graphicsTail keeps appending cheap. Each graphic becomes the last sibling and shares this
// editor's host.
void QV_ViewMan::addGraphic(QV_Graphic* graphic)
{
    if (!graphic) return;
    graphic->setHost(objectHost);
    if (!graphicsHead) {
        graphicsHead = graphicsTail = graphic;
    } else {
        graphicsTail->addSibling(graphic);
        graphicsTail = graphic;
    }
}

// Unlike the graphics, there is no tail here, and each colour goes through the head's addSibling.
void QV_ViewMan::addColour(QV_Colour* colour)
{
    if (!colour) return;
    colour->setHost(objectHost);
    if (!coloursHead)
        coloursHead = colour;
    else
        coloursHead->addSibling(colour);
}

// Fails when the registrar is gone or refuses the formatter.
bool QV_ViewMan::registerValueFormatter(QV_ValueToStringObject* formatter)
{
    return registrar && registrar->registerValueToStringObject(formatter);
}

QV_ValueToStringObject* QV_ViewMan::findValueFormatter(const char* formatterName)
{
    return registrar ? registrar->findValueToStringObject(formatterName) : nullptr;
}

QV_Graphic* QV_ViewMan::findGraphicInPath(const char* graphicName, int32_t pathIndex)
{
    // The path index selects a theme, and 0 is the one every lookup falls back to.
    return graphicsHead ? graphicsHead->findGraphic(graphicName, pathIndex) : nullptr;
}

// Searches the current theme first, then theme 0. A name ending in ".png" (any case) that is still
// not found is converted to its graphic name and searched the same way, and only a bitmap is
// accepted. For example "Panel.png" with theme 2 is searched for in 2 and 0, and then its
// converted name in 2 and 0.
QV_Graphic* QV_ViewMan::findGraphic(const char* graphicName)
{
    QV_Graphic* found = findGraphicInPath(graphicName, currentThemeIndex);
    if (!found && currentThemeIndex != 0) found = findGraphicInPath(graphicName, 0);
    if (found || !graphicName) return found;
    // Skins name images by their file ("Panel.png") as often as by the
    // graphic's name ("Panel"): a file name finds the graphic its scan made.
    const size_t length = std::strlen(graphicName);
    // A length of 4 or less would leave no name in front of ".png", so such a name is refused.
    if (length <= 4 || strcasecmp(graphicName + length - 4, ".png") != 0) return nullptr;
    char imageName[k_guiNameSize];
    QV_AGG_Graphic::graphicNameOfFile(graphicName, imageName);
    found = findGraphicInPath(imageName, currentThemeIndex);
    if (!found && currentThemeIndex != 0) found = findGraphicInPath(imageName, 0);
    return found && found->isBitmap() ? found : nullptr;
}

QV_Colour* QV_ViewMan::findColour(const char* colourName)
{
    if (!coloursHead) return nullptr;
    // Without a name, the first colour registered is returned.
    if (!colourName) return coloursHead;
    // findByName may find an object that is not a colour. The cast turns that into null.
    return dynamic_cast<QV_Colour*>(coloursHead->findByName(colourName));
}

// Without a rectangle, the control gets the type's default size at 0,0. Unknown types and types
// without a factory yield null.
QV_ViewControl* QV_ViewMan::createControl(const char* typeName, const QV_Rect* rect)
{
    if (!registrar || !typeName) return nullptr;
    ControlTypeInfo* type = registrar->findControlType(typeName);
    if (!type || !type->factory) return nullptr;
    const QV_Rect bounds = rect ? *rect : QV_Rect{0, 0, type->defaultWidth, type->defaultHeight};
    return type->factory(this, bounds);
}

void QV_ViewMan::setLedValue(float value)
{
    // Only the head graphic is given the value here.
    if (graphicsHead) graphicsHead->setValue(value);
}

QV_ViewControl* QV_ViewMan::getRootPane() { return rootPane; }
QV_RootView* QV_ViewMan::getRootView() { return rootView; }
int32_t QV_ViewMan::getCurrentThemeIndex() { return currentThemeIndex; }
bool QV_ViewMan::isSkinEditing() { return skinEditing; }
std::string QV_ViewMan::getCurrentSetupPath() { return currentSetupPath; }

bool QV_ViewMan::isMidiLearnPaneOpen()
{
    QV_GuiObject* found = rootPane ? rootPane->findByName(k_midiLearnPaneName) : nullptr;
    if (!found) return false;
    // A skin keeps its overlay hidden until its button shows it; only a shown
    // overlay takes the learn entries out of the context menus.
    auto* overlay = dynamic_cast<QV_View_IMidiLearnPane*>(found);
    // A pane found under the learn pane's name that is not the overlay interface counts as open.
    return !overlay || overlay->isShown();
}

// ---------------------------------------------------------------------------
// Pages and feedback
// ---------------------------------------------------------------------------

void QV_ViewMan::selectPage(const char* newPage)
{
    // Switching from "A" to "B" sends 0 with "A", then copies "B" and sends 1 with "B". Selecting
    // the same page again sends only the 1. The comparison covers at most sizeof(pageName)-1
    // characters.
    if (!newPage) return;
    if (std::strncmp(newPage, pageName, sizeof(pageName) - 1) != 0) {
        if (pageName[0]) sendMessage(k_maskControls, k_msgSelectPage, 0, pageName);
        QV_STD::copyText(pageName, sizeof(pageName), newPage);
    }
    sendMessage(k_maskControls, k_msgSelectPage, 1, pageName);
}

QV_FeedbackRecord* QV_ViewMan::getFeedbackRecord(int32_t n)
{
    // Only records 0 and 1 exist. Any other n gets null.
    if (n < 0 || n > 1) return nullptr;
    return &feedback[n];
}

void QV_ViewMan::publishFeedback(int32_t n, uint8_t value)
{
    if (n < 0 || n > 1) return;
    feedback[n].value = value;
    // Only the head of the display chain receives the message.
    if (displayChain) displayChain->receiveMessage(this, k_msgFeedback, n, &feedback[n]);
}

// ---------------------------------------------------------------------------
// Path slots and files
// ---------------------------------------------------------------------------

void QV_ViewMan::setFolder(int32_t slot, const char* text)
{
    // The old path is always freed, and a null text leaves the slot empty. 127 spare bytes follow
    // the terminator, so "/a/b/" (5 characters) takes 133 bytes. If the allocation fails, the slot
    // stays null.
    if (slot < 0 || slot >= k_numPathSlots) return;
    if (paths[slot]) QV_FREE(paths[slot]);
    paths[slot] = nullptr;
    if (!text) return;
    // Room for a file name to be appended later.
    const size_t length = std::strlen(text);
    paths[slot] = static_cast<char*>(QV_MALLOC(length + 1 + 127, 1));
    if (paths[slot]) std::memcpy(paths[slot], text, length + 1);
}

const char* QV_ViewMan::getFolder(int32_t slot)
{
    if (slot < 0 || slot >= k_numPathSlots) return nullptr;
    return paths[slot];
}

FILE* QV_ViewMan::openFolderFile(int32_t slot, bool write)
{
    // A missing or empty path is reported and yields null. Writing uses "wb+", which creates or
    // truncates the file, and reading uses "rb".
    const char* path = getFolder(slot);
    if (!path || !path[0]) {
        QV_STD::debugPrint("path is NULL");
        return nullptr;
    }
    QV_STD::debugPrint("path is %s", path);
    QV_OsFiles::FileErr err = QV_OsFiles::kOk;
    FILE* file = QV_OsFiles::openStream(path, write ? "wb+" : "rb", &err);
    if (!file) QV_STD::debugPrint("can't open %s: %s", path, QV_OsFiles::describe(err));
    return file;
}

// Returns a pointer into the same text, just after the last '/' or '\\'. For example
// "skins/dark/setup.txt" gives "setup.txt". A path with no separator comes back whole, and a
// trailing separator gives the terminator.
const char* QV_ViewMan::getFileNamePart(const char* path)
{
    if (!path) return nullptr;
    const char* part = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') part = c + 1;
    return part;
}

// ---------------------------------------------------------------------------
// Known skins
// ---------------------------------------------------------------------------

int32_t QV_ViewMan::addSkin(const char* setupPath, const char* skinName, int32_t themeNumber, int32_t editorSetup)
{
    // Always returns editorSetup unchanged. A path already known is not added twice, and new
    // records go to the tail, so the order of addition decides the indexes getSkin uses.
    if (!setupPath) return editorSetup;
    QV_SkinRecord** tail = &skins;
    for (QV_SkinRecord* skin = skins; skin; skin = skin->next) {
        if (std::strncmp(skin->setupPath, setupPath, sizeof(skin->setupPath)) == 0) return editorSetup;
        tail = &skin->next;
    }
    auto* skin = new QV_SkinRecord{};
    QV_STD::copyText(skin->setupPath, sizeof(skin->setupPath), setupPath);
    QV_STD::copyText(skin->name, sizeof(skin->name), skinName ? skinName : "");
    skin->themeNumber = themeNumber;
    skin->editorSetup = editorSetup;
    skin->next = nullptr;
    *tail = skin;
    return editorSetup;
}

// Walks index steps from the head. Index 2 gives the third record, or null if there are fewer.
QV_SkinRecord* QV_ViewMan::getSkin(int32_t index)
{
    if (index < 0) return nullptr;
    QV_SkinRecord* skin = skins;
    for (; skin && index > 0; --index) skin = skin->next;
    return skin;
}

void QV_ViewMan::selectSkin(int32_t index)
{
    // An index without a record is ignored, so no theme change is scheduled.
    if (getSkin(index)) scheduleTheme(index);
}

// The pointer belongs to currentSetupPath and is valid only until that string changes.
const char* QV_ViewMan::getCurrentSkinName() { return currentSetupPath.c_str(); }

// A themed skin matches only its full setup path. A built-in skin (theme 0) matches only while
// theme 0 is current, and then its setupPath is compared with the file-name part of the current
// path.
bool QV_ViewMan::isCurrentSkin(const QV_SkinRecord* skin)
{
    if (!skin) return false;
    const char* current = getCurrentSkinName();
    if (skin->themeNumber != 0) return std::strcmp(current, skin->setupPath) == 0;
    // A theme's setup file has the built-in skin's file name.
    if (currentThemeIndex != 0) return false;
    const char* currentFile = getFileNamePart(current);
    return currentFile && std::strcmp(skin->setupPath, currentFile) == 0;
}

QV_SkinRecord* QV_ViewMan::findSkinNamed(const char* name)
{
    // Skin names are tried first. Then only built-in skins are tried by their setup path.
    if (!name || !name[0]) return nullptr;
    for (QV_SkinRecord* skin = skins; skin; skin = skin->next)
        if (std::strcmp(skin->name, name) == 0) return skin;
    for (QV_SkinRecord* skin = skins; skin; skin = skin->next)
        if (skin->themeNumber == 0 && std::strcmp(skin->setupPath, name) == 0) return skin;
    return nullptr;
}

int32_t QV_ViewMan::getGraphicSerial() { return QV_Graphic::getShapeCounter(); }

// There is no break, so when several records match, the last one in the list is returned. Built-in
// skins compare only the file names of both paths.
QV_SkinRecord* QV_ViewMan::findSkin()
{
    QV_SkinRecord* match = nullptr;
    const char* current = currentSetupPath.c_str();
    for (QV_SkinRecord* skin = skins; skin; skin = skin->next) {
        const bool matches = skin->themeNumber != 0
                                 ? std::strcmp(skin->setupPath, current) == 0
                                 : std::strcmp(getFileNamePart(skin->setupPath), getFileNamePart(current)) == 0;
        if (matches) match = skin;
    }
    return match;
}

// ---------------------------------------------------------------------------
// Preferences pane, modal blocker, message boxes
// ---------------------------------------------------------------------------

void QV_ViewMan::openPreferencesPane()
{
    // The preferences setup is loaded only once, as a child of "MainPane" when that exists and
    // otherwise of the root pane. The pane is then made visible, and a pane that is still missing
    // is only logged.
    if (!rootPane) return;
    if (!rootPane->findByName("preferencesPane")) {
        QV_STD::debugPrint("rootControl.name %s", rootPane->getName());
        const bool hasMainPane = rootPane->findByName("MainPane") != nullptr;
        loadSetup(getFolder(k_pathPreferencesMenu), 0, hasMainPane ? "MainPane" : rootPane->getName());
    }
    if (auto* pane = dynamic_cast<QV_ViewControl*>(rootPane->findByName("preferencesPane")))
        pane->setVisible(true, k_allLayers, false);
    else
        QV_STD::debugPrint("preferencesPane still not loaded!!");
}

// An existing blocker is reused. A new one covers the first child's bounds, is tinted "trans
// black" at level 40, starts hidden and is added to the root, so the caller has to show it.
QV_ViewControl* QV_ViewMan::showModalBlocker()
{
    if (!rootPane) return nullptr;
    if (auto* blocker = dynamic_cast<QV_ViewControl*>(rootPane->findByName("ModalMessageBlockerPane"))) return blocker;
    QV_ViewControl* first = rootPane->getFirstChildControl();
    if (!first) return nullptr;
    QV_ViewControl* blocker = createControl("Pane", first->getBounds());
    if (!blocker) return nullptr;
    blocker->setEditorFlags(false, true, false);
    blocker->setEditMode(false);
    blocker->setProperty("hideOnInit", 0, "YES");
    blocker->setColour(findColour("trans black"), 0);
    blocker->setLevel(40);
    blocker->setVisible(false, k_allLayers, false);
    blocker->setName("ModalMessageBlockerPane");
    rootPane->addChildControl(blocker, k_allLayers, false);
    rootPane->invalidate();
    return blocker;
}

void QV_ViewMan::queueMessageBox(QV_View_BaseModalMessageBox* box)
{
    // The queue takes ownership, and a null box is dropped.
    if (box) messageBoxes.push_back(box);
}

// ---------------------------------------------------------------------------
// MIDI learn
// ---------------------------------------------------------------------------

namespace {

// Sets "MidiC" of "PCore" to (parameter, command); false without the parameter.
bool sendMidiLearnCommand(QV_View_Interface* editorInterface, int32_t parameter, int32_t command)
{
    // The value written is two int32s, (parameter, command). The callers below use command 1 to
    // learn (with -1 to cancel), 3 to add, 0 to unlearn and 4 to clear all.
    if (!editorInterface) return false;
    params_Info* midiC = editorInterface->findParameter(k_pcore, "MidiC");
    if (!midiC) return false;
    const int32_t value[2] = {parameter, command};
    editorInterface->setParameterFromView(midiC->ParamID, value);
    return true;
}

bool hasMidiC(QV_View_Interface* editorInterface)
{
    return editorInterface && editorInterface->findParameter(k_pcore, "MidiC");
}

// The overlay draws the armed parameters: it redraws whenever they change.
void notifyMidiLearnPane(QV_ViewControl* rootPane)
{
    // Panes under that name that are not the overlay interface are not notified.
    QV_GuiObject* found = rootPane ? rootPane->findByName(k_midiLearnPaneName) : nullptr;
    if (auto* overlay = dynamic_cast<QV_View_IMidiLearnPane*>(found)) overlay->learnSelectionChanged();
}

} // namespace

void QV_ViewMan::resetMidiLearn()
{
    for (int32_t i = 0; i < k_maxMidiLearnSelection; ++i) midiLearnSelection[i] = -1;
    midiLearnCount = 0;
    notifyMidiLearnPane(rootPane);
}

// resetMidiLearn has already notified the overlay of the cleared selection. This second notice
// carries the single armed parameter.
void QV_ViewMan::setMidiLearnSelection(int32_t parameter)
{
    resetMidiLearn();
    midiLearnSelection[0] = parameter;
    midiLearnCount = 1;
    notifyMidiLearnPane(rootPane);
}

void QV_ViewMan::cancelMidiLearn()
{
    // Without "MidiC", the local selection stays as it is too.
    if (!hasMidiC(editorInterface)) return;
    resetMidiLearn();
    sendMidiLearnCommand(editorInterface, -1, 1);
}

void QV_ViewMan::midiLearn(int32_t parameter)
{
    if (!hasMidiC(editorInterface)) return;
    setMidiLearnSelection(parameter);
    sendMidiLearnCommand(editorInterface, parameter, 1);
}

// Once k_maxMidiLearnSelection entries are armed, the local list stops growing, but the command is
// still sent.
void QV_ViewMan::addMidiLearn(int32_t parameter)
{
    if (!hasMidiC(editorInterface)) return;
    if (midiLearnCount < k_maxMidiLearnSelection) midiLearnSelection[midiLearnCount++] = parameter;
    sendMidiLearnCommand(editorInterface, parameter, 3);
    notifyMidiLearnPane(rootPane);
}

void QV_ViewMan::midiUnlearn(int32_t parameter)
{
    if (!hasMidiC(editorInterface)) return;
    resetMidiLearn();
    sendMidiLearnCommand(editorInterface, parameter, 0);
}

void QV_ViewMan::clearAllMidiAssigns()
{
    if (!hasMidiC(editorInterface)) return;
    resetMidiLearn();
    sendMidiLearnCommand(editorInterface, 0, 4);
}

bool QV_ViewMan::isInMidiLearnSelection(int32_t parameter)
{
    for (int32_t i = 0; i < midiLearnCount; ++i)
        if (midiLearnSelection[i] == parameter) return true;
    return false;
}

// The file name is made from the maker code and the plug-in name. It is read through the
// filesystem that setPluginInfo built, and the loaded assignments are applied through the editor
// interface.
bool QV_ViewMan::loadMidiAssignments()
{
    QV_PreferencesView* view = getPreferencesView();
    if (!view) return false;
    const std::string file = MidiAssignMap::getFileName(pluginInfo.makerCode, pluginInfo.pluginName);
    return view->loadMidiAssignments(filesystem.get(), file.c_str(), editorInterface);
}

// ===========================================================================
// Operations of other topics. Each block answers nothing, null or false until
// its topic's file takes it over (move the block, do not copy it).
// ===========================================================================


// --- menus: QV_ViewMan_Menu.cpp ---------------------------------------------------------------

// --- themes: QV_ViewMan_Themes.cpp, initialisation: QV_ViewMan_Init.cpp; setup texts: QV_SetupLoader.cpp, QV_SetupWriter.cpp ---

// --- window view manager only: the base's parts are in QV_AGG_ViewMan.cpp ----------------------
