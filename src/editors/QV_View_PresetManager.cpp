/*
 * Shows a module's preset folders as a scrolling, collapsible tree, built on a browser base that
 * keeps the label-text settings and the module key. The folders come from the editor interface as
 * one depth-first linked list per module key, each entry with a depth and a collapsed flag. Every
 * row, hit test and scroll step walks that list from the root and skips the children of collapsed
 * entries. Clicks select or fold folders, and a right-click popup refreshes, creates, reveals or
 * sets the expansion level. Preset drops are queued and carried out on the next timer tick. draw
 * recomputes the row count, clamps the scroll offset and lays out the thumb that dragging relies
 * on.
 */
#include "editors/QV_View_PresetManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/QV_STD.h"
#include "files/QV_File.h"
#include "params/ModulePresetList.h"
#include "params/PresetFolder.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Menu ids: showFolderMenu opens its popup under k_runMenu, and performMenu handles only items
// from that menu itself; createMenu uses k_editorMenu.
constexpr int32_t k_runMenu = 0;
constexpr int32_t k_editorMenu = 0x7FFFFFFF;
// Low 16 bits of an item id that mark the item as this control's own; performMenu passes any other
// kind to the base class.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
// Item states for the expansion-level submenu: the current level gets k_stateChecked and the rest
// get k_stateChoice.
constexpr int32_t k_stateChecked = 0x60000;
constexpr int32_t k_dragPresets = 1;

// Command numbers packed into the high half of item ids; the levels take k_cmdLevel up to
// k_cmdLevel + k_numLevels - 1.
constexpr int32_t k_cmdRefresh = 1;
constexpr int32_t k_cmdCreateFolder = 2;
constexpr int32_t k_cmdReveal = 3;
constexpr int32_t k_cmdLevel = 50;

// colours[] follows this order: 0 background fill, 1 row text, 2 highlight band, 3 highlight text,
// 4 track frame, 5 thumb.
const char k_treeColourNames[6][32] = {
    "PresetManagerBackground", "Text", "HiliteBack", "HiliteText", "ScrollBorder", "ScrollBar"};
const char k_treeGraphicNames[1][32] = {"PresetManagerBackground"};
constexpr int32_t k_presetTextKinds[] = {k_complexText};
// The single port that sendPresetName writes a preset name into as a text block.
const QV_PortDefinition k_treePorts[1] = {{0, "MPreset", 1, k_presetTextKinds}};

// Packs the command into the high 16 bits and the kind into the low 16 bits. For example
// itemCode(52, 5) splits back in performMenu as number 52 and kind 5, which selects level 2.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// In the depth-first list a folder has children exactly when the next entry is deeper. With depths
// 0,1,1,2 the first and third entries have children.
bool hasChildren(const PresetFolder* folder) { return folder->next && folder->next->folderDepth > folder->folderDepth; }

// The folder's position in the flat list (hidden folders count).
int32_t positionOf(PresetFolder* root, PresetFolder* folder)
{
    // Counts every entry, collapsed or not, and returns 0 when the folder is absent, the same as
    // for the root.
    int32_t n = 0;
    for (PresetFolder* f = root; f; f = f->next, ++n)
        if (f == folder) return n;
    return 0;
}

} // namespace

// ===========================================================================
// The label-text part of the tree and the list
// ===========================================================================

QV_View_PresetBrowser::QV_View_PresetBrowser(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), labelText{}, labelAlignment(0), labelVAlignment(1), labelSize(11.0f),
      labelVOffset(-2.0f), moduleKey{}, hasKey(false)
{}

QV_View_Interface* QV_View_PresetBrowser::editorInterface() const
{
    // Null when no view manager is attached; every tree operation then sees no root and does
    // nothing.
    QV_ViewMan* vm = getViewManager();
    return vm ? vm->getEditorInterface() : nullptr;
}

void QV_View_PresetBrowser::setLabelText(const char* text)
{
    // A null text is stored as empty, and copyText bounds the copy to the fixed buffer.
    QV_STD::copyText(labelText, sizeof(labelText), text ? text : "");
    invalidate();
}

const char* QV_View_PresetBrowser::getLabelText() { return labelText; }

void QV_View_PresetBrowser::setLabelTextSize(float size)
{
    labelSize = size;
    invalidate();
}

void QV_View_PresetBrowser::setLabelTextAlignment(int32_t alignment)
{
    labelAlignment = alignment;
    invalidate();
}

void QV_View_PresetBrowser::setLabelTextVAlignment(int32_t alignment)
{
    labelVAlignment = alignment;
    invalidate();
}

void QV_View_PresetBrowser::setLabelTextVOffset(float offset)
{
    labelVOffset = offset;
    invalidate();
}

void QV_View_PresetBrowser::setModuleKey(const char* key)
{
    // hasKey keeps null and empty apart, because moduleKey holds "" in both cases.
    hasKey = key != nullptr;
    QV_STD::copyText(moduleKey, sizeof(moduleKey), key ? key : "");
    invalidate();
}

void QV_View_PresetBrowser::sendPresetName(QV_ViewControl* control, const char* presetName)
{
    // Only a control whose port 0 has a parameter can receive a name.
    QV_PortRecord* port = control ? control->getPort(0) : nullptr;
    if (!port || !port->parameter) return;
    const float capacity = port->parameter->maxValue;
    // The parameter's maxValue sets the block size; a non-finite value, one below 1 or one of 1e8
    // or more falls back to a single byte.
    const size_t size = std::isfinite(capacity) && capacity >= 1.0f && capacity < 1e8f ? size_t(capacity) : 1;
    std::vector<char> block(size, 0);
    // At most size - 1 bytes are copied, so the zeroed block stays terminated. With maxValue 32 a
    // 40-character name sends its first 31 characters; with size 1 an empty string is sent.
    if (presetName) std::memcpy(block.data(), presetName, strnlen(presetName, size - 1));
    control->changeParameterValue(0, block.data());
}

QV_ViewControl* QV_View_PresetBrowser::clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy)
{
    QV_ViewControl* copy = QV_ViewControl::clone(withSiblings, newParent, dx, dy);
    // Only the size, both alignments and the vertical offset are set here; the label text and the
    // module key are not set by this method.
    if (auto* browser = dynamic_cast<QV_View_PresetBrowser*>(copy)) {
        browser->setLabelTextSize(labelSize);
        browser->setLabelTextAlignment(labelAlignment);
        browser->setLabelTextVAlignment(labelVAlignment);
        browser->setLabelTextVOffset(labelVOffset);
    }
    return copy;
}

void QV_View_PresetBrowser::writeSetupText(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writeSetupText(file);
    checkSetupValue("label text", labelText);
    // Each value is written under the property name that setProperty matches, so the setup text
    // reads back into the same fields.
    std::fprintf(file, "\nPROPERTY control='%s' name='labeltext' id='0' value='%s'", name, labelText);
    std::fprintf(file, "\nPROPERTY control='%s' name='labelTextAlignment' id='0' value='%d'", name, labelAlignment);
    std::fprintf(file, "\nPROPERTY control='%s' name='labelTextVAlignment' id='0' value='%d'", name, labelVAlignment);
    std::fprintf(file, "\nPROPERTY control='%s' name='labelTextSize' id='0' value='%.2f'", name,
                 static_cast<double>(labelSize));
    std::fprintf(file, "\nPROPERTY control='%s' name='labelTextVOffset' id='0' value='%.2f'", name,
                 static_cast<double>(labelVOffset));
}

void QV_View_PresetBrowser::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base class sees every property first, and only the five label names below are handled
    // here.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName) return;
    const char* v = valueText ? valueText : "";
    int32_t n = 0;
    float f = 0.0f;
    if (std::strcmp(propertyName, "labeltext") == 0) {
        setLabelText(v);
    } else if (std::strcmp(propertyName, "labelTextAlignment") == 0) {
        if (std::sscanf(v, "%d", &n) == 1) labelAlignment = n;
    } else if (std::strcmp(propertyName, "labelTextVAlignment") == 0) {
        if (std::sscanf(v, "%d", &n) == 1) labelVAlignment = n;
    } else if (std::strcmp(propertyName, "labelTextSize") == 0) {
        // Non-finite sizes and offsets are rejected as well as unparsable ones.
        if (std::sscanf(v, "%f", &f) == 1 && std::isfinite(f)) labelSize = f;
    } else if (std::strcmp(propertyName, "labelTextVOffset") == 0) {
        if (std::sscanf(v, "%f", &f) == 1 && std::isfinite(f)) labelVOffset = f;
    }
}

// ===========================================================================
// The folder tree
// ===========================================================================

const char QV_View_PresetManager::k_levelNames[k_numLevels + 1][32] = {"top level only", "one down",   "two down",
                                                                       "three down",     "all levels", ""};

// Registers create as the factory for the "PresetManager" control type.
const ControlTypeInfo QV_View_PresetManager::typeInfo = {"PresetManager", 400, 400, 0, &QV_View_PresetManager::create,
                                                         nullptr,         0};

QV_ViewControl* QV_View_PresetManager::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_PresetManager(viewMan, bounds);
}

// Returns 0 for null and -1 for a name not in the list; the empty last entry ends the search.
int32_t QV_View_PresetManager::levelOfName(const char* value)
{
    if (!value) return 0;
    for (int32_t i = 0; k_levelNames[i][0]; ++i)
        if (std::strcmp(value, k_levelNames[i]) == 0) return i;
    return -1;
}

QV_View_PresetManager::QV_View_PresetManager(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_PresetBrowser(viewMan, rect), folderCount(0), scrollOffset(0), rowsPerPage(0),
      thumbDrag(0), dragAnchor{0, 0}, trackRect{0, 0, 0, 0}, thumbRect{0, 0, 0, 0}, thumbStep(0.0f), dropHover(nullptr),
      pendingTarget(nullptr), pendingCopy(false), hasPendingDrop(false), expansionLevel(0), folderName{}
{
    char controlName[k_guiNameSize];
    // The name carries the instance number, and the label starts out as that same text.
    QV_STD::Snprintf(controlName, sizeof(controlName), "PresetManager %d", instanceNumber);
    setName(controlName);
    QV_STD::copyText(labelText, sizeof(labelText), controlName);
    creator = &QV_View_PresetManager::create;
    // Sets up one port, six colours and one graphic from the tables above.
    initControl(0, 1, k_treePorts, 0, nullptr, 6, k_treeColourNames, 1, k_treeGraphicNames, false);
    rowsPerPage = wholeHeight() / k_rowHeight;
    if (viewMan) {
        // Row text falls back to the view manager's "black" colour when the setup text gave none.
        if (!colours[1]) colours[1] = viewMan->findColour("black");
        // The stored level name, saved by performMenu, is read back as an index.
        expansionLevel = levelOfName(viewMan->getPreference("PresetManager", "Folder Expansion Level", 1));
    }
}

// The tree belongs to the module's preset list.
QV_View_PresetManager::~QV_View_PresetManager() = default;

const ControlTypeInfo* QV_View_PresetManager::getControlTypeInfo() const { return &typeInfo; }

// Skips the whole subtree of a collapsed folder: with depths A0 (collapsed), B1, C2, D0, the
// folder after A is D.
PresetFolder* QV_View_PresetManager::nextVisible(PresetFolder* folder)
{
    if (!folder) return nullptr;
    PresetFolder* next = folder->next;
    if (folder->collapsed && hasChildren(folder))
        while (next && next->folderDepth > folder->folderDepth) next = next->next;
    return next;
}

// Checks that a folder pointer still belongs to the current list; timer relies on this after a
// possible rescan.
bool QV_View_PresetManager::isListed(PresetFolder* folder)
{
    QV_View_Interface* vi = editorInterface();
    for (PresetFolder* f = vi ? vi->getPresetRootFolder(getModuleKey()) : nullptr; f; f = f->next)
        if (f == folder) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_PresetManager::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // The text input started by the create-folder command ends here; the message is consumed and
    // not passed to the base.
    if (message == k_msgTextInputClosed) {
        QV_STD::debugPrint("New folder '%s'", folderName);
        // An empty name, or the "new" prefill left unchanged, creates nothing.
        if (!folderName[0] || std::strcmp(folderName, "new") == 0) {
            QV_STD::debugPrint("zero length - preset folder creation discarted");
        } else if (QV_View_Interface* vi = editorInterface()) {
            vi->createPresetFolder(folderName, getModuleKey());
        }
        invalidate();
        return;
    }
    if (message == k_msgPresetFolder) {
        // A folder change scrolls only when the new current folder is hidden under a collapsed
        // ancestor, while initialization always reveals it.
        if (!isCurrentFolderShown()) revealCurrentFolder();
        invalidate();
    } else if (message == k_msgViewInitialized) {
        revealCurrentFolder();
    }
    QV_View_PresetBrowser::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Hit test and mouse
// ---------------------------------------------------------------------------

PresetFolder* QV_View_PresetManager::folderAtPoint(const QV_Point& point)
{
    // Refreshed here because the control's height may have changed since the last draw.
    rowsPerPage = wholeHeight() / k_rowHeight;
    QV_View_Interface* vi = editorInterface();
    PresetFolder* root = vi ? vi->getPresetRootFolder(getModuleKey()) : nullptr;
    if (!root) return nullptr;
    // With scrollOffset 3, a point two and a half rows below the top gives row 5, the sixth
    // visible folder counted from the root.
    const int32_t row = scrollOffset + static_cast<int32_t>(std::floor((point.y - bounds.y) / k_rowHeight));
    // Checked against the same visible count draw uses, so a point below the last row hits
    // nothing.
    if (row < 0 || row >= static_cast<int32_t>(PresetFolder::countVisible(root, false))) return nullptr;
    PresetFolder* f = root;
    for (int32_t i = 0; f && i < row; ++i) f = nextVisible(f);
    return f;
}

bool QV_View_PresetManager::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // Any press ends a thumb drag; only a press on the thumb starts a new one.
    thumbDrag = 0;
    rowsPerPage = wholeHeight() / k_rowHeight;
    const bool right = (modifiers & k_modSecondary) != 0;
    // The rightmost k_scrollWidth pixels are the scrollbar column, and a right-click there opens
    // the menu with no folder.
    if (point.x >= bounds.x + static_cast<float>(wholeWidth() - k_scrollWidth)) {
        if (right) return showFolderMenu(point, nullptr);
        // thumbStep is positive only after a draw that showed a scrollbar, so the thumb cannot be
        // grabbed before then.
        if (thumbStep <= 0.0f) return false;
        if (point.x >= thumbRect.x && point.x <= thumbRect.x + thumbRect.width && point.y >= thumbRect.y &&
            point.y <= thumbRect.y + thumbRect.height) {
            dragAnchor = point;
            thumbDrag = 1;
            return true;
        }
        return false;
    }
    PresetFolder* folder = folderAtPoint(point);
    if (!folder) return false;
    if (right) return showFolderMenu(point, folder);
    // The fold zone reaches 12 pixels past the indent and covers the expander box drawn at indent
    // + 2. At depth 2 the zone is x below 32, and the box spans 22 to 30.
    if (point.x - bounds.x < 10.0f * folder->folderDepth + 12.0f && hasChildren(folder)) {
        folder->setCollapsed(!folder->isCollapsed());
        invalidate();
        return false;
    }
    // Any other left click makes the folder current; the press is reported as unhandled.
    if (QV_View_Interface* vi = editorInterface()) vi->setCurrentPresetFolder(folder, getModuleKey());
    invalidate();
    return false;
}

void QV_View_PresetManager::mouseDoubleClick(const QV_Point& point, int32_t /*modifiers*/)
{
    PresetFolder* folder = folderAtPoint(point);
    // A double click folds a folder with children anywhere on its row.
    if (!folder || !hasChildren(folder)) return;
    folder->setCollapsed(!folder->isCollapsed());
    invalidate();
}

void QV_View_PresetManager::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (thumbDrag != 1 || thumbStep <= 0.0f) return;
    // Counts whole thumb steps moved since the anchor. With a step of 4 pixels, a 10-pixel drag
    // gives 2 steps.
    int32_t steps = static_cast<int32_t>((point.y - dragAnchor.y) / thumbStep);
    if (steps == 0) return;
    const int32_t last = std::max(0, folderCount - rowsPerPage);
    // Limits the move so the offset stays between 0 and the last full page.
    steps = std::clamp(scrollOffset + steps, 0, last) - scrollOffset;
    scrollOffset += steps;
    // The anchor advances only by the steps applied. The leftover 2 pixels of the example count
    // toward the next step, and dragging past an end does not pile up.
    dragAnchor.y += static_cast<float>(steps) * thumbStep;
    invalidate();
}

void QV_View_PresetManager::mouseWheel(int32_t direction, int32_t /*modifiers*/)
{
    // A positive direction scrolls toward the top. Only 0 is enforced here; draw clamps the other
    // end.
    scrollOffset = std::max(0, scrollOffset - direction);
    invalidate();
}

// ---------------------------------------------------------------------------
// Drag and drop
// ---------------------------------------------------------------------------

void* QV_View_PresetManager::dragEnter(const QV_Point& point, int32_t /*modifiers*/, int32_t dragType)
{
    // Only preset drags are accepted, and the folder under the point, or null, is returned as the
    // target.
    if (dragType != k_dragPresets) return nullptr;
    PresetFolder* folder = folderAtPoint(point);
    // Redraws only when the hovered folder changes, so its frame moves with the pointer.
    if (folder != dropHover) {
        dropHover = folder;
        invalidate();
    }
    return folder;
}

void* QV_View_PresetManager::dragLeave()
{
    if (dropHover) {
        dropHover = nullptr;
        invalidate();
    }
    return nullptr;
}

void QV_View_PresetManager::drop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data)
{
    QV_View_Interface* vi = editorInterface();
    if (dragType == k_dragPresets && data && vi && vi->refuseOtherEditionsDrop(static_cast<const char*>(data), size)) {
        // Another edition's presets would be hidden here: nothing is moved.
    } else if (dragType == k_dragPresets) {
        // The move itself waits for the timer; the drop only records the target, the copy flag and
        // the data.
        PresetFolder* target = folderAtPoint(point);
        if (target && data) {
            pendingTarget = target;
            // Holding control copies the presets instead of moving them.
            pendingCopy = (modifiers & k_modControl) != 0;
            const char* bytes = static_cast<const char*>(data);
            // The data may lack a terminator; a zero inside ends it.
            pendingData.assign(bytes, strnlen(bytes, size));
            hasPendingDrop = true;
            // Arms timer, which carries out the queued drop on its next tick.
            setTimerActive(true);
        }
    }
    // The hover frame is cleared whether or not the drop was accepted.
    dropHover = nullptr;
    invalidate();
}

void QV_View_PresetManager::timer()
{
    if (hasPendingDrop && pendingTarget) {
        QV_View_Interface* vi = editorInterface();
        ModulePresetList* list = vi ? vi->getModulePresetList(getModuleKey()) : nullptr;
        // A rescan since the drop would have replaced the folder.
        if (list && isListed(pendingTarget))
            list->copyPresets(pendingData.c_str(), pendingTarget, pendingCopy);
        else
            QV_STD::debugPrint("drop target folder is gone, drop discarded");
        // The queued drop is cleared whether it was carried out or discarded, so it runs at most
        // once.
        pendingData.clear();
        pendingTarget = nullptr;
        hasPendingDrop = false;
        // The current folder is refreshed so its contents show the moved or copied presets.
        if (vi) vi->refreshCurrentPresetFolder(getModuleKey());
    }
    // The timer is switched off on every tick; only another drop turns it back on.
    setTimerActive(false);
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_PresetManager::showFolderMenu(const QV_Point& point, PresetFolder* folder)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // Items are numbered with itemCode, so performMenu can tell them apart from the base class's
    // items.
    vm->beginPopupMenu(this, point, k_runMenu);
    vm->addMenuItem(0, itemCode(k_cmdRefresh, k_kindOwn), "refresh", nullptr, 0, nullptr);
    // Folder creation is offered only on a folder row and only above k_maxCreateDepth.
    if (folder && folder->folderDepth < k_maxCreateDepth) {
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        vm->addMenuItem(0, itemCode(k_cmdCreateFolder, k_kindOwn), "create new folder", folder, 0, nullptr);
    }
    // The folder, which is null on the scrollbar column, travels as item data; performMenu reveals
    // nothing when it is null.
    vm->addMenuItem(0, itemCode(k_cmdReveal, k_kindOwn), "open folder in file manager", folder, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t sub = vm->addSubMenu(0, "on open expand to", nullptr);
    // The current expansionLevel is checked; a level of -1 from an unknown preference name leaves
    // every item unchecked.
    for (int32_t i = 0; i < k_numLevels; ++i)
        vm->addMenuItem(sub, itemCode(k_cmdLevel + i, k_kindOwn), k_levelNames[i], nullptr,
                        i == expansionLevel ? k_stateChecked : k_stateChoice, nullptr);
    return vm->showPopupMenu();
}

bool QV_View_PresetManager::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // When open is false the items are appended to a menu the caller has begun, and the caller
    // shows it.
    if (open) {
        vm->beginPopupMenu(this, point, k_editorMenu);
        // The control's name heads the editor menu.
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_View_PresetBrowser::createMenu(point, false);
    return open ? vm->showPopupMenu() : true;
}

bool QV_View_PresetManager::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 or a missing item does nothing and reports the menu as handled.
    if (index == 0 || !item) return true;
    if (menuValue != k_runMenu || (item->id & 0xffff) != k_kindOwn)
        return QV_View_PresetBrowser::performMenu(position, menuValue, index, item);
    const int32_t number = item->id >> 16;
    QV_View_Interface* vi = editorInterface();
    QV_ViewMan* vm = getViewManager();
    if (number >= k_cmdLevel && number < k_cmdLevel + k_numLevels) {
        expansionLevel = number - k_cmdLevel;
        // Stores the level by name, so levelOfName restores it in the next constructor.
        if (vm) vm->setPreference("PresetManager", "Folder Expansion Level", k_levelNames[expansionLevel], 1, 1, true);
        return true;
    }
    switch (number) {
    case k_cmdRefresh:
        // After a rescan, the tree is unfolded and scrolled to the current folder again.
        if (vi) vi->rescanPresetFolder(getModuleKey());
        revealCurrentFolder();
        invalidate();
        return true;
    case k_cmdCreateFolder:
        // Prefills "new" as the default name; receiveMessage discards it if the user leaves it
        // unchanged.
        QV_STD::copyText(folderName, sizeof(folderName), "new");
        if (vm) vm->startTextInput(this, k_folderNameSize, folderName, nullptr, false, "Name of the new folder");
        return true;
    case k_cmdReveal:
        // Needs a folder with a directory; nothing happens for the menu opened on the scrollbar
        // column.
        if (auto* folder = static_cast<PresetFolder*>(item->data); folder && folder->directory && vi) {
            // The file manager opens the folder that holds the named entry:
            // an entry inside the folder shows the folder itself.
            QV_String inside(folder->directory->getPathRef());
            inside.append(QV_String("."));
            QV_File file(inside);
            vi->revealPresetFile(&file);
        }
        return true;
    default: return QV_View_PresetBrowser::performMenu(position, menuValue, index, item);
    }
}

// ---------------------------------------------------------------------------
// Reveal
// ---------------------------------------------------------------------------

void QV_View_PresetManager::revealCurrentFolder()
{
    QV_View_Interface* vi = editorInterface();
    PresetFolder* root = vi ? vi->getPresetRootFolder(getModuleKey()) : nullptr;
    PresetFolder* current = vi ? vi->getCurrentPresetFolder(getModuleKey()) : nullptr;
    if (!root) QV_STD::debugPrint("presetFolders is NULL\n");
    if (!current) QV_STD::debugPrint("currentFolder is NULL\n");
    if (!root || !current) return;
    // This count decides whether folding by level applies, and it is also used as folderCount to
    // clamp the scroll below.
    folderCount = static_cast<int32_t>(PresetFolder::countVisible(root, true));
    if (static_cast<uint32_t>(folderCount) > k_revealThreshold) {
        // Levels at or above k_levelAll use a limit of 1000, which folds only folders deeper than
        // 1000.
        const int32_t limit = expansionLevel < k_levelAll ? expansionLevel : 1000;
        PresetFolder* last = PresetFolder::getLast(root);
        // Every folder except the last is folded when deeper than the limit and unfolded
        // otherwise.
        for (PresetFolder* f = root; f && f != last; f = f->next) f->setCollapsed(f->folderDepth > limit);
        int32_t wanted = -1;
        // Walking back from the end, each first earlier entry at depth wanted is the next ancestor
        // of the current folder. With depths R0, A1, B2 and current C3, B, then A, then R are
        // unfolded, and wanted ends at -1.
        for (PresetFolder* f = last; f; f = f->previous) {
            if (f == current) {
                wanted = f->folderDepth - 1;
            } else if (f->folderDepth == wanted) {
                f->setCollapsed(false);
                --wanted;
            }
        }
    }
    // n counts hidden entries too, and a is the position of the last entry at depth 0 or 1 before
    // the current folder.
    const int32_t n = positionOf(root, current);
    int32_t a = 0;
    int32_t i = 0;
    for (PresetFolder* f = root; f && f != current; f = f->next, ++i)
        if (f->folderDepth <= 1) a = i;
    rowsPerPage = wholeHeight() / k_rowHeight;
    // Starts the page at that shallow entry when the current folder falls within one page of it,
    // else at the current folder. With 10 rows and a = 4, n = 9 gives offset 4, while n = 20 gives
    // offset 20.
    scrollOffset = n - a < rowsPerPage ? a : n;
    // Pulls a short last page back so it fills: with 25 folders, offset 20 becomes 15.
    if (folderCount - scrollOffset < rowsPerPage) scrollOffset = std::max(0, folderCount - rowsPerPage);
}

bool QV_View_PresetManager::isCurrentFolderShown()
{
    QV_View_Interface* vi = editorInterface();
    PresetFolder* root = vi ? vi->getPresetRootFolder(getModuleKey()) : nullptr;
    PresetFolder* current = vi ? vi->getCurrentPresetFolder(getModuleKey()) : nullptr;
    if (!root) QV_STD::debugPrint("presetFolders is NULL\n");
    if (!current) QV_STD::debugPrint("currentFolder is NULL\n");
    if (!root || !current) return false;
    int32_t depth = current->folderDepth;
    // Each earlier entry shallower than the depth so far is the next ancestor up; a collapsed one
    // hides the current folder. The walk stops at depth 0.
    for (PresetFolder* f = current->previous; f && depth > 0; f = f->previous) {
        if (f->folderDepth >= depth) continue;
        if (f->isCollapsed()) return false;
        depth = f->folderDepth;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_PresetManager::draw(QV_Context* context)
{
    if (!context) return;
    context->setFontSize(labelSize);
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    const int32_t width = wholeWidth();
    // Rows start labelVOffset below the top and leave out the scrollbar column.
    QV_Rect row{bounds.x, bounds.y + labelVOffset, static_cast<float>(width - k_scrollWidth),
                static_cast<float>(k_rowHeight)};
    rowsPerPage = wholeHeight() / k_rowHeight;
    QV_View_Interface* vi = editorInterface();
    PresetFolder* root = vi ? vi->getPresetRootFolder(getModuleKey()) : nullptr;
    if (!root) {
        QV_STD::debugPrint("presetFolders is NULL\n");
        return;
    }
    folderCount = static_cast<int32_t>(PresetFolder::countVisible(root, false));
    // Keeps the last page full; this is the upper bound mouseWheel leaves to draw.
    if (folderCount - scrollOffset < rowsPerPage) scrollOffset = std::max(0, folderCount - rowsPerPage);
    PresetFolder* current = vi->getCurrentPresetFolder(getModuleKey());
    const bool scrolls = folderCount > rowsPerPage;
    context->pushClip();
    // The clip leaves out the scrollbar column only when there is a scrollbar.
    context->clipTo({bounds.x, bounds.y, scrolls ? bounds.width - k_scrollWidth : bounds.width, bounds.height});
    int32_t drawn = 0;
    int32_t i = 0;
    for (PresetFolder* f = root; f && drawn < rowsPerPage; f = nextVisible(f), ++i) {
        // Rows before the offset are walked but not drawn, because the list can only be walked
        // from the root.
        if (i < scrollOffset) continue;
        const float indent = 10.0f * f->folderDepth;
        if (f == current) {
            if (colours[2]) {
                context->setPaintColour(colours[2]);
                context->fillRect({row.x, row.y + 3.0f, row.width, 15.0f});
            }
            // Highlight text falls back to the row text colour, then to a fixed packed colour.
            if (colours[3] || colours[1])
                context->setPaintColour(colours[3] ? colours[3] : colours[1]);
            else
                context->setColourPacked(0x000000ffu);
        } else if (colours[1]) {
            context->setPaintColour(colours[1]);
        } else {
            context->setColourPacked(0x000000ffu);
        }
        if (f == dropHover) context->frameRect({row.x + 0.5f, row.y + 3.5f, row.width - 1.0f, 14.0f}, 1.0f);
        if (hasChildren(f)) {
            // A collapsed folder gets a filled square and an open one an outlined square; folders
            // without children get neither.
            if (f->collapsed)
                context->fillRect({row.x + indent + 2.0f, row.y + 5.0f, 8.0f, 8.0f});
            else
                context->frameRect({row.x + indent + 2.5f, row.y + 5.5f, 7.0f, 7.0f}, 1.0f);
        }
        context->drawText(f->name, {row.x + indent + 16.0f, row.y, row.width, row.height}, labelAlignment,
                          labelVAlignment);
        row.y += k_rowHeight;
        ++drawn;
    }
    if (scrolls) {
        context->popClip();
        context->pushClip();
        // The clip is reopened on the whole control so the scrollbar can be drawn in its own
        // column.
        context->clipTo(*getBounds());
        trackRect = {bounds.x + static_cast<float>(width - k_scrollWidth) + 2.5f, bounds.y + 2.5f, 11.0f,
                     bounds.height - 5.0f};
        if (colours[4]) {
            context->setPaintColour(colours[4]);
            context->frameRect(trackRect, 1.0f);
        }
        // The thumb's share of the track is rowsPerPage / folderCount. A track of height 201 with
        // 10 of 40 rows gives a thumb of 50.
        const float thumbHeight =
            (trackRect.height - 1.0f) * static_cast<float>(rowsPerPage) / static_cast<float>(folderCount);
        // Pixels of thumb travel per row: the free travel over the rows that can be scrolled. In
        // the example, 150 / 30 gives 5, and mouseDrag converts pointer motion with this value.
        thumbStep = (trackRect.height - 1.0f - thumbHeight) / static_cast<float>(folderCount - rowsPerPage);
        // The thumb moves down by one step per row of offset, so an offset of 6 places it 30
        // pixels down.
        thumbRect = {trackRect.x + 0.5f, trackRect.y + 0.5f + static_cast<float>(scrollOffset) * thumbStep, 10.0f,
                     thumbHeight};
        if (colours[5]) {
            context->setPaintColour(colours[5]);
            context->fillRect(thumbRect);
        }
    }
    context->popClip();
}
