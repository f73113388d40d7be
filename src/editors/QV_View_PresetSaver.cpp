/*
 * Implements a module's preset button and the process-wide scrapbook that its copy and paste
 * share. Binding port 0 gives the button a module key; a parameter named Tuning instead takes the
 * key of a tuning list and also binds the module's tuning table to port 2. A press then does one
 * of three things: it opens the save dialog for the main list when nothing is bound, pops up a
 * menu of copy, paste, save and the module's presets, or points the browser's tree, list and type
 * label at the key and toggles an attached pane. Menu picks come back through performMenu, split
 * by itemCode's packing. Copy stores the module state, the shown name and the module's preset
 * folder name in the static scrapbook, and paste applies them only where that folder name matches.
 */
#include <algorithm>
#include <cstring>

#include "controls/QV_View_Label.h"
#include "core/QV_STD.h"
#include "editors/QV_View_PresetManager.h"
#include "params/PresetListItem.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Menu values that tell the run-time popup built in mouseDown from the editor menu built in
// createMenu; performMenu checks the value before the item kind.
constexpr int32_t k_runMenu = 0;
constexpr int32_t k_editorMenu = 0x7FFFFFFF;
// Item kinds, kept in the low 16 bits of an item id: this control's own commands, and a pick from
// the "Attach Pane" submenu, whose item target becomes the client pane.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPick = 16;

enum : int32_t { k_cmdSave = 1, k_cmdLoad = 2, k_cmdCopy = 3, k_cmdPaste = 4 };

// Colour slot 0 fills the background, 1 frames the border and 2 draws the text; graphic 0 is drawn
// as the background frame.
const char k_saverColourNames[5][32] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char k_saverGraphicNames[2][32] = {"PresetSaverBackground", "PresetSaverForeGround"};
constexpr int32_t k_presetTextKinds[] = {k_complexText};
constexpr int32_t k_formatKinds[] = {k_int};
constexpr int32_t k_lockableKinds[] = {4, 0x104};
// Port 0 carries the preset name and sets the module key, port 1 the save option, and port 2 the
// tuning table; a bound port 2 adds MIDI learn to the run menu.
const QV_PortDefinition k_saverPorts[3] = {
    {0, "MPreset", 1, k_presetTextKinds}, {1, "Format", 1, k_formatKinds}, {2, "Lockable", 2, k_lockableKinds}};

constexpr float k_textSizePoints = 9.0f;
constexpr float k_textVOffset = -2.0f;

// Packs a command into the high half and a kind into the low 16 bits; performMenu splits them with
// >> 16 and & 0xffff, e.g. copy is (3 << 16) | 5 = 196613.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// The "save ... settings" entry's text lives while its menu is shown.
char g_saveEntryText[96];

} // namespace

// Starts with no text, so canPaste fails until some saver has copied.
QV_View_PresetSaver::Scrapbook QV_View_PresetSaver::scrapbook;

const ControlTypeInfo QV_View_PresetSaver::typeInfo = {"PresetSaver", 26, 12, 0x1700, &QV_View_PresetSaver::create,
                                                       nullptr,       0};

QV_ViewControl* QV_View_PresetSaver::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_PresetSaver(viewMan, bounds);
}

// Shows ".!." until a name arrives on port 0, and counts itself among the live savers so that the
// destructor can tell when it is the last.
QV_View_PresetSaver::QV_View_PresetSaver(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), clientPane(nullptr), moduleKey{}, hasKey(false), shownText{}, saveOption(0),
      tuning(0)
{
    char controlName[k_guiNameSize];
    QV_STD::Snprintf(controlName, sizeof(controlName), "PresetSaver %d", instanceNumber);
    setName(controlName);
    QV_STD::copyText(shownText, sizeof(shownText), ".!.");
    creator = &QV_View_PresetSaver::create;
    // The counts passed match the arrays above: 3 ports, 5 colours and 2 graphics.
    initControl(0, 3, k_saverPorts, 0, nullptr, 5, k_saverColourNames, 2, k_saverGraphicNames, false);
    ++scrapbook.liveSavers;
}

QV_View_PresetSaver::~QV_View_PresetSaver()
{
    // Only the last live saver frees the buffer and clears both names, so a copy survives the
    // closing of any other saver.
    if (--scrapbook.liveSavers > 0) return;
    delete[] scrapbook.text;
    scrapbook.text = nullptr;
    scrapbook.capacity = 0;
    scrapbook.size = 0;
    scrapbook.presetName[0] = 0;
    scrapbook.folderName[0] = 0;
}

const ControlTypeInfo* QV_View_PresetSaver::getControlTypeInfo() const { return &typeInfo; }

// Null when there is no view manager; every caller checks for that before using it.
QV_View_Interface* QV_View_PresetSaver::editorInterface() const
{
    QV_ViewMan* vm = getViewManager();
    return vm ? vm->getEditorInterface() : nullptr;
}

void QV_View_PresetSaver::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Forgets the attached pane when that pane sends its going message, so attachBrowser and
    // writePropertyLines do not reach it afterwards.
    if (message == k_msgControlGoing && clientPane && sender == static_cast<QV_Object*>(clientPane))
        clientPane = nullptr;
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

void QV_View_PresetSaver::connectParameterPort(int32_t port, params_Info* parameter)
{
    QV_View_Interface* vi = editorInterface();
    // Binding port 0 sets the module key from the parameter's name and registers the module's
    // preset list before the base class binds the port.
    if (port == 0 && parameter) {
        hasKey = true;
        QV_STD::copyText(moduleKey, sizeof(moduleKey), parameter->name);
        // A tuning saver uses the interface's tuning list key when one is returned, and looks up
        // the module's MTunT parameter by the module's short name.
        if (std::strcmp(parameter->name, "Tuning") == 0) {
            tuning = 1;
            const char* listKey = vi ? vi->addTuningPresetList(parameter) : nullptr;
            if (listKey) QV_STD::copyText(moduleKey, sizeof(moduleKey), listKey);
            QV_ModuleEntry* module = vi ? vi->getModuleInfo(parameter->moduleID) : nullptr;
            char shortName[16] = {};
            if (module) std::memcpy(shortName, module->shortName, sizeof(module->shortName));
            params_Info* table = vi && module ? vi->findParameter(shortName, "MTunT") : nullptr;
            if (!table) {
                QV_STD::debugPrint("NO TUNINGTBALE FOUND - %s", shortName);
            } else {
                // This recursive call is for port 2, so it skips the port 0 branch and only does
                // the base binding; the call by name then sets up the Lockable port.
                connectParameterPort(2, table);
                connectParameter("Lockable", shortName, "MTunT", nullptr);
            }
        } else if (vi) {
            vi->addModulePresetList(parameter->name, 2);
        }
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

void QV_View_PresetSaver::setParameterValue(int32_t port, const void* value)
{
    if (port == 0 && value) {
        // The block holds the parameter's size in bytes, with or without a
        // terminator.
        const params_Info* bound = ports[0].parameter;
        // The parameter's maxValue is read as its byte size; outside the range 1 to 1e8, the shown
        // buffer's 63 bytes are used instead. For example, maxValue 32 copies at most 32 bytes,
        // and maxValue 200 is cut to 63.
        const float capacity = bound ? bound->maxValue : 0.0f;
        const size_t limit = capacity >= 1.0f && capacity < 1e8f ? size_t(capacity) : sizeof(shownText) - 1;
        const char* text = static_cast<const char*>(value);
        // strnlen stops at a zero inside the block or at the limit, so a block without a
        // terminator is not read past its size.
        const size_t n = strnlen(text, std::min(limit, sizeof(shownText) - 1));
        std::memcpy(shownText, text, n);
        shownText[n] = 0;
        invalidate();
    } else if (port == 1 && value) {
        // The float from port 1 is turned into an int and passed on as the interface's save
        // option.
        saveOption = QV_STD::toInt(*static_cast<const float*>(value));
        if (QV_View_Interface* vi = editorInterface()) vi->setSaveOption(saveOption);
    }
    QV_ViewControl::setParameterValue(port, value);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

void QV_View_PresetSaver::mouseDoubleClick(const QV_Point& point, int32_t modifiers) { mouseDown(point, modifiers); }

// Points the browser at key: the _PresetFolders tree and the _ModulePresets list take the key, and
// the list records this saver so it can send it loaded names. The client pane is shown if hidden,
// and hidden only when it is shown and the list already belonged to this saver, so a second press
// on one button closes it while a press from another saver keeps it open.
void QV_View_PresetSaver::attachBrowser(const char* key)
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!root) return;
    if (auto* tree = dynamic_cast<QV_View_PresetManager*>(root->findByName("_PresetFolders"))) tree->setModuleKey(key);
    auto* list = dynamic_cast<QV_View_PresetSelector*>(root->findByName("_ModulePresets"));
    // This must be read before attachedSaver is overwritten below, or every press would count as a
    // repeat.
    const bool listWasMine = list && list->attachedSaver == this;
    if (list) {
        list->setModuleKey(key);
        list->attachedSaver = this;
    }
    // A tuning list's key is "<module> Tuning" after the module's internal
    // name; its browser is titled with what the user knows the files as.
    if (auto* type = dynamic_cast<QV_View_Label*>(root->findByName("_PresetType")))
        type->setText(tuning ? "Tuning" : key);
    if (!clientPane) return;
    if (!clientPane->isVisible(true))
        clientPane->setVisible(true, k_allLayers, false);
    else if (listWasMine)
        clientPane->setVisible(false, k_allLayers, false);
}

bool QV_View_PresetSaver::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = editorInterface();
    if (!vm || !vi) return false;
    params_Info* bound = ports[0].parameter;
    // Without a bound parameter the button serves the main preset list: a plain click opens the
    // save dialog; with Alt it saves over the current preset and then, with Control or Shift,
    // steps back or forward.
    if (!bound) {
        // The plug-in's own preset button: the main preset list.
        if (!(modifiers & k_modAlt)) {
            vm->showSavePresetDialog(nullptr);
        } else {
            vi->savePreset(vi->getCurrentPresetName(nullptr), nullptr, true);
            if (modifiers & k_modControl)
                vi->goPreviousPreset(nullptr);
            else if (modifiers & k_modShift)
                vi->goNextPreset(nullptr);
        }
        return false;
    }
    const char* key = getModuleKey();
    QV_ViewControl* root = vm->getRootPane();
    QV_GuiObject* tree = root ? root->findByName("_PresetFolders") : nullptr;
    // A secondary click, or a root with no _PresetFolders tree, gets the run menu instead of the
    // browser.
    if ((modifiers & k_modSecondary) || !tree) {
        vm->beginPopupMenu(this, point, k_runMenu);
        vm->addMenuItem(0, itemCode(k_cmdCopy, k_kindOwn), "copy", nullptr, 0, nullptr);
        if (canPaste()) vm->addMenuItem(0, itemCode(k_cmdPaste, k_kindOwn), "paste", nullptr, 0, nullptr);
        if (!tuning) {
            QV_STD::Snprintf(g_saveEntryText, sizeof(g_saveEntryText), "save %s settings", bound->name);
            vm->addMenuItem(0, itemCode(k_cmdSave, k_kindOwn), g_saveEntryText, nullptr, 0, nullptr);
        }
        PresetListItem* first = vi->getFirstPresetItem(key);
        // Only the head is checked for junk by hand; each later step uses getNext(false), as the
        // list does while junk is hidden.
        if (first && first->isJunk()) first = first->getNext(false);
        if (first) {
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
            // Each entry carries its PresetListItem as data, which k_cmdLoad reads back.
            for (PresetListItem* i = first; i; i = i->getNext(false))
                vm->addMenuItem(0, itemCode(k_cmdLoad, k_kindOwn), i->name, i, 0, nullptr);
        }
        if (ports[2].parameter) {
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
            addMidiLearnMenu(0);
        }
        return vm->showPopupMenu();
    }
    // A plain click with a tree present attaches the browser and returns false.
    attachBrowser(key);
    return false;
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_PresetSaver::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 and items without data are consumed without any action.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t number = item->id >> 16;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = editorInterface();
    if (menuValue == k_runMenu && kind == k_kindOwn) {
        switch (number) {
        case k_cmdSave:
            if (ports[0].parameter && vm) vm->showSavePresetDialog(ports[0].parameter->name);
            return true;
        case k_cmdLoad:
            if (auto* preset = static_cast<PresetListItem*>(item->data); preset && vm && vi) {
                // The undo step is pushed before the load, and the name is copied first, so the
                // name sent afterwards is the chosen preset's even if loading rebuilds the list.
                vm->addUndoObject(new QV_ViewControl_StateUndo(vm, "preset", this));
                const std::string presetName = preset->name;
                vi->loadPresetFile(preset, getModuleKey());
                QV_View_PresetBrowser::sendPresetName(this, presetName.c_str());
            }
            return true;
        case k_cmdCopy: copy(); return true;
        case k_cmdPaste: paste(); return true;
        default: break;
        }
    }
    if (menuValue == k_editorMenu && kind == k_kindPick) {
        QV_STD::debugPrint("adding clientPane to %s\n", name);
        // The picked pane is what the next plain press shows or hides.
        clientPane = static_cast<QV_ViewControl*>(item->target);
        QV_STD::debugPrint("done adding clientPane to %s\n", name);
        invalidate();
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

bool QV_View_PresetSaver::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // With open set, this starts an editor menu titled with the control's name; without it, items
    // are added to a menu the caller has already opened.
    if (open) {
        vm->beginPopupMenu(this, point, k_editorMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t sub = vm->addSubMenu(0, "Attach Pane", nullptr);
    // The submenu is filled from the query sent to the controls, which carries the submenu id and
    // the current pane.
    sendMessage(k_maskControls, k_msgAttachPaneQuery, sub, clientPane);
    return open ? vm->showPopupMenu() : true;
}

// ---------------------------------------------------------------------------
// Scrapbook
// ---------------------------------------------------------------------------

void QV_View_PresetSaver::copy()
{
    QV_STD::debugPrint("void QV_View_PresetSaver::copy()");
    QV_View_Interface* vi = editorInterface();
    if (!vi) return;
    int32_t size = 0;
    // The interface hands over a block that is freed here with QV_FREE; a null answer or a
    // negative size leaves the scrapbook as it was.
    char* text = vi->getStateInfo(getModuleKey(), &size);
    if (!text || size < 0) {
        if (text) QV_FREE(text);
        return;
    }
    // The buffer grows only when it is too small: capacity 100 with size 40 reuses it, while size
    // 100 needs 101 bytes and is reallocated.
    if (!scrapbook.text || scrapbook.capacity < size + 1) {
        delete[] scrapbook.text;
        scrapbook.text = new char[static_cast<size_t>(size) + 1];
        scrapbook.capacity = size + 1;
    }
    std::memcpy(scrapbook.text, text, static_cast<size_t>(size));
    scrapbook.text[size] = 0;
    // A paste applies this copy only, however large an earlier one was.
    scrapbook.size = size;
    QV_FREE(text);
    // The name comes from what the button shows; the folder name is what canPaste compares
    // against.
    QV_STD::copyText(scrapbook.presetName, sizeof(scrapbook.presetName), shownText);
    if (const char* key = getModuleKey()) {
        QV_STD::copyText(scrapbook.folderName, sizeof(scrapbook.folderName), presetFolderNameOfModule(key));
        QV_STD::debugPrint("%s is %s", key, scrapbook.folderName);
    } else {
        QV_STD::debugPrint("can't copy NULL for ModuleName");
    }
}

bool QV_View_PresetSaver::canPaste()
{
    // Pasting needs a key, an existing copy, and the same preset folder name as the module that
    // was copied, so state only moves between modules that share a preset folder.
    const char* key = getModuleKey();
    if (!key) {
        QV_STD::debugPrint("ModuleName = NULL");
        return false;
    }
    const char* mine = presetFolderNameOfModule(key);
    if (mine && scrapbook.text && std::strcmp(mine, scrapbook.folderName) == 0) {
        QV_STD::debugPrint("can paste!");
        return true;
    }
    QV_STD::debugPrint("%s is not %s", mine ? mine : "", scrapbook.folderName);
    return false;
}

void QV_View_PresetSaver::paste()
{
    if (!canPaste()) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = editorInterface();
    if (!vm || !vi) return;
    vm->addUndoObject(new QV_ViewControl_StateUndo(vm, "preset", this));
    // Applies only the size of the last copy, sends the copied name to port 0 as a load would, and
    // refreshes all parameters so other controls show the pasted values.
    vi->setStateInfo(scrapbook.text, scrapbook.size, getModuleKey(), nullptr);
    const std::string presetName = scrapbook.presetName;
    QV_View_PresetBrowser::sendPresetName(this, presetName.c_str());
    vi->refreshAllParameters();
}

// ---------------------------------------------------------------------------
// Drawing and setup text
// ---------------------------------------------------------------------------

void QV_View_PresetSaver::draw(QV_Context* context)
{
    if (!context) return;
    // Drawn in layers: the graphic, the fill, a one-pixel border inset by half a pixel so it falls
    // on whole pixels, then the text, which needs both colour 2 and a bound port 0. An empty name
    // is drawn as "none".
    const QV_ClipScope clip(context, bounds);
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    if (!colours[2] || !ports[0].parameter) return;
    context->setFontSize(k_textSizePoints);
    context->setPaintColour(colours[2]);
    context->drawText(shownText[0] ? shownText : "none",
                      {bounds.x, bounds.y + k_textVOffset, bounds.width, bounds.height}, 1, 1);
}

void QV_View_PresetSaver::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    // The pane is saved by name, and setProperty finds it again by that name under the root pane.
    if (clientPane)
        std::fprintf(file, "\nPROPERTY control='%s' name='clientpane' id='1' value='%s'", name, clientPane->getName());
}

void QV_View_PresetSaver::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    // The base class handles the property first; a clientpane name that is not found leaves no
    // pane attached.
    if (!propertyName || std::strcmp(propertyName, "clientpane") != 0) return;
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    clientPane = root && valueText ? dynamic_cast<QV_ViewControl*>(root->findByName(valueText)) : nullptr;
}
