/*
 * Implements the preset list, which draws the presets of the module's current folder, fetched
 * through the editor interface by module key. It draws either as rows scrolling over columns with
 * a vertical bar, or, once paged, as pages of columns with a horizontal bar. draw and drawPaged
 * recompute rowsPerColumn, presetCount and the scrollbar rectangles, and the hit tests, mouse
 * handlers and bringIntoView then read them, so those work from the last drawn layout. A press
 * selects, a release without movement loads, and a move of more than five pixels drags the
 * selected paths out; drops wait for the next timer tick before their presets are copied or moved
 * into the folder that was shown. The static showJunk flag decides, in every walk here, whether
 * junk presets are stepped over.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "editors/QV_View_PresetManager.h"
#include "files/QV_File.h"
#include "params/ModulePresetList.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// The same menu values and kinds as the saver's; editor-menu items of k_kindIgnored are consumed
// without action.
constexpr int32_t k_runMenu = 0;
constexpr int32_t k_editorMenu = 0x7FFFFFFF;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindIgnored = 7;
// Item states for the column entries: checked for the current count, a plain choice for the
// others.
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// The only drag type drop accepts; getDragData answers it with paths.
constexpr int32_t k_dragPresets = 1;
// The column menu offers 1 to 4, while a Columns property may set up to 64.
constexpr int32_t k_maxColumns = 4;

constexpr int32_t k_keyLeft = 28;
constexpr int32_t k_keyRight = 29;
constexpr int32_t k_keyUp = 30;
constexpr int32_t k_keyDown = 31;

// Single-preset, selection, view and select commands are grouped by hundreds; in each on/off pair,
// performMenu passes "number equals the on command" as the flag, e.g. 101 tags Favourites and 100
// untags.
enum : int32_t {
    k_cmdReveal = 3,
    k_cmdUnFavourite = 100,
    k_cmdFavourite = 101,
    k_cmdUnJunk = 102,
    k_cmdJunk = 103,
    k_cmdUnFavouriteSelected = 200,
    k_cmdFavouriteSelected = 201,
    k_cmdUnJunkSelected = 202,
    k_cmdJunkSelected = 203,
    k_cmdShowJunk = 300,
    k_cmdSelectAll = 400,
    k_cmdDeselect = 401,
};

// Colour slots.
enum : int32_t {
    // Indices into colours; for both band and text, a set junk slot wins over a favourite slot,
    // which wins over the plain one.
    k_cBackground,
    k_cText,
    k_cHiliteBack,
    k_cHiliteText,
    k_cScrollBorder,
    k_cScrollBar,
    k_cFavText,
    k_cFavHiliteText,
    k_cFavBack,
    k_cFavHiliteBack,
    k_cJunkText,
    k_cJunkHiliteText,
    k_cJunkBack,
    k_cJunkHiliteBack,
    k_numListColours
};

// The names are in enum order; their count must stay equal to k_numListColours.
const char k_listColourNames[k_numListColours][32] = {"PresetSelectorBackground",
                                                      "Text",
                                                      "HiliteBack",
                                                      "HiliteText",
                                                      "ScrollBorder",
                                                      "ScrollBar",
                                                      "FavText",
                                                      "FavHiliteText",
                                                      "FavBack",
                                                      "FavHiliteBack",
                                                      "JunkText",
                                                      "JunkHiliteText",
                                                      "JunkBack",
                                                      "JunkHiliteBack"};
// Graphic 0 is the background, 1 the favourite icon and 2 the junk icon.
const char k_listGraphicNames[3][32] = {"PresetSelectorBackground", "FavIcon", "JunkIcon"};
constexpr int32_t k_presetTextKinds[] = {k_complexText};
const QV_PortDefinition k_listPorts[1] = {{0, "MPreset", 1, k_presetTextKinds}};

int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// Rounds up and gives 0 for a divisor of zero or less, e.g. ceilDiv(10, 3) = (10 + 2) / 3 = 4.
int32_t ceilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : 0; }

bool inside(const QV_Rect& r, const QV_Point& p)
{
    // Edges count as inside.
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

} // namespace

// Junk starts hidden for every list.
uint8_t QV_View_PresetSelector::showJunk = 0;

const ControlTypeInfo QV_View_PresetSelector::typeInfo = {
    "PresetSelector", 400, 400, 0, &QV_View_PresetSelector::create, nullptr, 0};

QV_ViewControl* QV_View_PresetSelector::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_PresetSelector(viewMan, bounds);
}

QV_View_PresetSelector::QV_View_PresetSelector(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_PresetBrowser(viewMan, rect), presetCount(0), scrollOffset(0), paged(0), columns(1), rowsNeeded(0),
      rowsPerColumn(0), thumbDrag(0), dragAnchor{0, 0}, trackRect{0, 0, 0, 0}, thumbRect{0, 0, 0, 0}, thumbStep(0.0f),
      attachedSaver(nullptr), clickedItem(nullptr)
{
    char controlName[k_guiNameSize];
    QV_STD::Snprintf(controlName, sizeof(controlName), "PresetSelector %d", instanceNumber);
    setName(controlName);
    // The label text starts as the control's name; the text colour falls back to black, so rows
    // draw even when no colour was set.
    QV_STD::copyText(labelText, sizeof(labelText), controlName);
    creator = &QV_View_PresetSelector::create;
    initControl(0, 1, k_listPorts, 0, nullptr, k_numListColours, k_listColourNames, 3, k_listGraphicNames, false);
    if (viewMan && !colours[k_cText]) colours[k_cText] = viewMan->findColour("black");
}

QV_View_PresetSelector::~QV_View_PresetSelector() = default;

const ControlTypeInfo* QV_View_PresetSelector::getControlTypeInfo() const { return &typeInfo; }

void QV_View_PresetSelector::connectParameterPort(int32_t port, params_Info* parameter)
{
    // The module key is the parameter's name, and a preset list is registered under it.
    if (port == 0 && parameter) {
        setModuleKey(parameter->name);
        if (QV_View_Interface* vi = editorInterface()) vi->addModulePresetList(moduleKey, 2);
    }
    QV_View_PresetBrowser::connectParameterPort(port, parameter);
}

PresetListItem* QV_View_PresetSelector::firstShown()
{
    QV_View_Interface* vi = editorInterface();
    PresetListItem* first = vi ? vi->getFirstPresetItem(getModuleKey()) : nullptr;
    // Only the head needs this check; later steps use getNext(showJunk != 0), which is the same
    // step used while junk is hidden.
    if (first && !showJunk && first->isJunk()) first = first->getNext(false);
    return first;
}

std::string QV_View_PresetSelector::displayName(const PresetListItem* item)
{
    if (!item) return std::string();
    const char* ext = item->extension;
    // h2p presets show their bare name, three formats get a tag, and any other extension is
    // appended: "Pad" with fxp shows as "Pad (VST)", with txt as "Pad.txt".
    if (std::strcmp(ext, "h2p") == 0) return item->name;
    if (std::strcmp(ext, "aupreset") == 0) return std::string(item->name) + " (AU)";
    if (std::strcmp(ext, "vstpreset") == 0) return std::string(item->name) + " (VST3)";
    if (std::strcmp(ext, "fxp") == 0) return std::string(item->name) + " (VST)";
    return std::string(item->name) + "." + ext;
}

// ---------------------------------------------------------------------------
// The current preset
// ---------------------------------------------------------------------------

PresetListItem* QV_View_PresetSelector::findCurrentItem(int32_t* count, int32_t* index, bool select)
{
    QV_View_Interface* vi = editorInterface();
    const char* currentName = vi ? vi->getCurrentPresetName(getModuleKey()) : nullptr;
    const char* currentExtension = vi ? vi->getCurrentPresetExtension(getModuleKey()) : nullptr;
    // With no current name or extension the function returns before count and index are written.
    if (!currentName || !currentExtension) return nullptr;
    PresetListItem* exact = nullptr;
    PresetListItem* fallback = nullptr;
    int32_t exactAt = -1;
    int32_t fallbackAt = -1;
    int32_t n = 0;
    // n counts every shown preset, so count ends as the list's length; with select, every
    // selection is cleared on the way.
    for (PresetListItem* i = firstShown(); i; i = i->getNext(showJunk != 0), ++n) {
        if (select) i->selected = 0;
        if (std::strcmp(i->name, currentName) != 0) continue;
        if (std::strcmp(i->extension, currentExtension) == 0) {
            exact = i;
            exactAt = n;
        } else {
            fallback = i;
            fallbackAt = n;
        }
    }
    if (count) *count = n;
    if (index) *index = exact ? exactAt : fallbackAt;
    // An exact match wins over a name-only one, and the last match of each kind is kept. For A.h2p
    // at 0 and A.fxp at 1 with a current A.vstpreset, nothing matches exactly, so A.fxp at index 1
    // is returned.
    PresetListItem* found = exact ? exact : fallback;
    if (select && found) found->selected = 1;
    return found;
}

void QV_View_PresetSelector::bringIntoView(int32_t index)
{
    if (index < 0) return;
    if (paged) {
        const int32_t r = std::max(1, rowsPerColumn);
        // Paged, scrollOffset counts whole columns of r rows, so an earlier index scrolls to its
        // column: r 10 and index 25 give column 2.
        if (index < r * scrollOffset) scrollOffset = index / r;
        if (index >= r * (columns + scrollOffset)) scrollOffset = (index - columns + 1) / r;
    } else {
        // Unpaged, the index is turned into its row within the column, and the window is centred
        // on that row when the row is outside it. For 100 presets in 2 columns at height 160,
        // rowsTotal is max(50, 10) = 50; index 73 gives row 23, and with 10 rows shown from 0 the
        // new offset is 23 - 5 = 18.
        const int32_t rowsTotal = std::max(ceilDiv(presetCount, columns), wholeHeight() / k_rowHeight);
        const int32_t row = rowsTotal > 0 ? index % rowsTotal : 0;
        if (row >= scrollOffset + rowsPerColumn || row < scrollOffset) scrollOffset = row - rowsPerColumn / 2;
    }
    // Centring near the top can go below zero.
    scrollOffset = std::max(0, scrollOffset);
}

void QV_View_PresetSelector::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    switch (message) {
    case k_msgTextInputClosed: invalidate(); return;
    case k_msgPresetFolder:
    case k_msgPresetLoaded: {
        // A folder change starts at the top and drops the press state, since the list was rebuilt.
        if (message == k_msgPresetFolder) {
            scrollOffset = 0;
            // The list was rebuilt: the pressed preset is gone.
            loadOnRelease = nullptr;
            dragOnMove = false;
        }
        const char* key = static_cast<const char*>(data);
        // Both messages carry a module key; a keyed list ignores a null key or another module's
        // key, while an unkeyed list takes any.
        if (hasKey && (!key || std::strcmp(key, moduleKey) != 0)) return;
        // Before the first draw there is no layout to scroll; draw sends itself this message once
        // rowsPerColumn is known.
        if (rowsPerColumn == 0) return;
        int32_t count = 0;
        int32_t index = -1;
        // The current preset becomes the only selection and is scrolled into view.
        if (findCurrentItem(&count, &index, true)) {
            presetCount = count;
            bringIntoView(index);
        }
        invalidate();
        return;
    }
    case k_msgQueryShowJunk:
        // Answers the junk query by writing the flag into the caller's byte, then lets the base
        // class see the message too.
        if (data) *static_cast<uint8_t*>(data) = showJunk;
        break;
    case k_msgControlGoing:
        // After this, loadItem no longer passes names to the saver that is going.
        if (attachedSaver && sender == static_cast<QV_Object*>(attachedSaver)) attachedSaver = nullptr;
        break;
    default: break;
    }
    QV_View_PresetBrowser::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Hit tests
// ---------------------------------------------------------------------------

PresetListItem* QV_View_PresetSelector::itemAtPoint(const QV_Point& point)
{
    if (paged) return itemAtPointPaged(point);
    // The scrollbar's width is taken off only while the bar shows; index = column × rowsTotal +
    // scrollOffset + row. Width 216 with 2 columns gives 100 each; with 50 rows per column and
    // offset 18, a point at x 130 and y 40 from the top gives 50 + 18 + 2 = 70.
    const int32_t usable = wholeWidth() - (rowsPerColumn < rowsNeeded ? k_scrollWidth : 0);
    const int32_t columnWidth = usable / std::max(1, columns);
    if (columnWidth <= 0 || point.x >= bounds.x + static_cast<float>(usable) || point.x < bounds.x ||
        point.y < bounds.y)
        return nullptr;
    PresetListItem* first = firstShown();
    if (!first) return nullptr;
    // Refreshed here because a hit test can come before the next draw.
    presetCount = static_cast<int32_t>(first->countItems(showJunk != 0));
    const int32_t rowsTotal = std::max(ceilDiv(presetCount, columns), wholeHeight() / k_rowHeight);
    const int32_t index = static_cast<int32_t>((point.x - bounds.x) / static_cast<float>(columnWidth)) * rowsTotal +
                          scrollOffset + static_cast<int32_t>((point.y - bounds.y) / k_rowHeight);
    if (index < 0 || index >= presetCount) return nullptr;
    PresetListItem* item = first;
    for (int32_t i = 0; item && i < index; ++i) item = item->getNext(showJunk != 0);
    return item;
}

PresetListItem* QV_View_PresetSelector::itemAtPointPaged(const QV_Point& point)
{
    if (bounds.width <= 0.0f || point.x < bounds.x || point.y < bounds.y) return nullptr;
    PresetListItem* first = firstShown();
    if (!first) return nullptr;
    presetCount = static_cast<int32_t>(first->countItems(showJunk != 0));
    // The column is the x fraction times columns plus scrollOffset, and n = column × rowsPerColumn
    // + row. Width 400, 4 columns, offset 3 and x 150 give 1.5 + 3 → column 4; with 9 rows and y
    // 35, row 2 gives n 38.
    const int32_t column =
        static_cast<int32_t>((point.x - bounds.x) * static_cast<float>(columns) / bounds.width + scrollOffset);
    const int32_t n = column * rowsPerColumn + static_cast<int32_t>(std::floor((point.y - bounds.y) / k_rowHeight));
    if (n < 0 || n >= presetCount) return nullptr;
    PresetListItem* item = first;
    for (int32_t i = 0; item && i < n; ++i) item = item->getNext(showJunk != 0);
    return item;
}

// ---------------------------------------------------------------------------
// Mouse and keys
// ---------------------------------------------------------------------------

void QV_View_PresetSelector::loadItem(PresetListItem* item, bool touchSelection)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = editorInterface();
    if (!item || !vm || !vi) return;
    // The undo step comes before the load, so undoing returns the state as it was before it.
    vm->addUndoObject(new QV_ViewControl_StateUndo(vm, "preset", this));
    // With touchSelection the loaded preset ends as the only selection; the count mismatch is only
    // printed.
    if (touchSelection) {
        int32_t n = 0;
        for (PresetListItem* i = firstShown(); i; i = i->getNext(showJunk != 0), ++n) i->selected = 0;
        if (n != presetCount) QV_STD::debugPrint("n != numPresets %d, %d", n, presetCount);
        item->selected = 1;
    }
    // The name is taken before loading: a load may rebuild the list.
    const std::string presetName = item->name;
    vi->loadPresetFile(item, getModuleKey());
    sendPresetName(this, presetName.c_str());
    // Tells the list's own port, then the attached saver, so its button shows the same name.
    sendPresetName(attachedSaver, presetName.c_str());
}

bool QV_View_PresetSelector::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // Each press starts from clear state, so an earlier gesture can neither load nor drag.
    thumbDrag = 0;
    clickedItem = nullptr;
    loadOnRelease = nullptr;
    dragOnMove = false;
    if (trackRect.width > 0.0f && inside(trackRect, point)) {
        if (thumbStep > 0.0f) {
            if (inside(thumbRect, point)) {
                dragAnchor = point;
                thumbDrag = 1;
                return true;
            }
            // A press on the thumb starts a thumb drag; a press elsewhere on the track pages
            // toward the press. Paged mode moves one column; scroll mode moves the rows the thumb
            // spans: with a 149-pixel track, 10 of 50 rows, thumb 29.8 and step 2.98, a page is 10
            // rows.
            if (paged) {
                scrollOffset = point.x < thumbRect.x ? std::max(0, scrollOffset - 1) : scrollOffset + 1;
            } else {
                const int32_t page = static_cast<int32_t>(thumbRect.height / thumbStep);
                scrollOffset = point.y < thumbRect.y ? std::max(0, scrollOffset - page) : scrollOffset + page;
            }
            invalidate();
        }
        return false;
    }
    clickedItem = itemAtPoint(point);
    PresetListItem* clicked = clickedItem;
    // For an unselected preset the tags apply to it alone, for a selected one to the whole
    // selection; the labels follow the clicked preset's own tags.
    if (modifiers & k_modSecondary) {
        QV_ViewMan* vm = getViewManager();
        if (!vm) return false;
        vm->beginPopupMenu(this, point, k_runMenu);
        if (clicked) {
            const bool fave = clicked->isFavourite();
            const bool junk = clicked->isJunk();
            if (!clicked->selected) {
                vm->addMenuItem(0, itemCode(fave ? k_cmdUnFavourite : k_cmdFavourite, k_kindOwn),
                                fave ? "un-favourite" : "make favourite", clicked, 0, nullptr);
                vm->addMenuItem(0, itemCode(junk ? k_cmdUnJunk : k_cmdJunk, k_kindOwn),
                                junk ? "un-junk" : "mark as junk", clicked, 0, nullptr);
            } else {
                vm->addMenuItem(0, itemCode(fave ? k_cmdUnFavouriteSelected : k_cmdFavouriteSelected, k_kindOwn),
                                fave ? "un-favourite selected" : "make selected favourite", nullptr, 0, nullptr);
                vm->addMenuItem(0, itemCode(junk ? k_cmdUnJunkSelected : k_cmdJunkSelected, k_kindOwn),
                                junk ? "un-junk selected" : "mark selected as Junk", nullptr, 0, nullptr);
            }
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        }
        // Select and deselect are offered only when the list is not empty.
        if (clicked || firstShown()) {
            vm->addMenuItem(0, itemCode(k_cmdSelectAll, k_kindOwn), "select all", nullptr, 0, nullptr);
            vm->addMenuItem(0, itemCode(k_cmdDeselect, k_kindOwn), "deselect", nullptr, 0, nullptr);
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        }
        vm->addMenuItem(0, itemCode(k_cmdShowJunk, k_kindOwn), showJunk ? "hide Junk" : "show Junk", nullptr, 0,
                        nullptr);
        if (clicked) {
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
            vm->addMenuItem(0, itemCode(k_cmdReveal, k_kindOwn), "open folder in file manager", clicked, 0, nullptr);
        }
        return vm->showPopupMenu();
    }
    if (!clicked) return false;

    const bool all = showJunk != 0;
    bool load = false;
    // A plain click on an unselected preset makes it the only selection and loads on release. A
    // click on a selected one loads only if it is the sole selection, so clicking inside a larger
    // selection keeps it for dragging.
    if (!(modifiers & (k_modShift | k_modAlt))) {
        if (!clicked->selected) {
            int32_t n = 0;
            for (PresetListItem* i = firstShown(); i && n < presetCount; i = i->getNext(all), ++n) i->selected = 0;
            clicked->selected = 1;
            load = true;
        } else {
            int32_t selectedCount = 0;
            for (PresetListItem* i = firstShown(); i; i = i->getNext(all)) selectedCount += i->selected ? 1 : 0;
            load = selectedCount == 1;
        }
    } else if (modifiers & k_modAlt) {
        // Alt toggles the clicked preset and never loads.
        clicked->selected = clicked->selected ? 0 : 1;
    } else {
        // Shift selects from the earliest selected preset before the click up to it, or else from
        // the click up to the first selected one after it. With 2 selected and 6 clicked, 2 to 6
        // end selected; with only 9 selected and 4 clicked, 4 to 9 do.
        PresetListItem* firstSelected = nullptr;
        PresetListItem* laterSelected = nullptr;
        bool passed = false;
        for (PresetListItem* i = firstShown(); i; i = i->getNext(all)) {
            if (i == clicked) {
                passed = true;
                continue;
            }
            if (!i->selected) continue;
            if (!passed && !firstSelected) firstSelected = i;
            if (passed && !laterSelected) laterSelected = i;
        }
        if (firstSelected) {
            for (PresetListItem* i = firstSelected; i && i != clicked; i = i->getNext(all)) i->selected = 1;
        } else if (laterSelected) {
            for (PresetListItem* i = clicked; i && i != laterSelected; i = i->getNext(all)) i->selected = 1;
        }
        clicked->selected = 1;
    }
    invalidate();
    loadOnRelease = load ? clicked : nullptr;
    // A drag is armed only while the clicked preset ends selected, so an Alt click that unselects
    // it cannot drag; the return tells whether a release or a move will act.
    dragOnMove = clicked->selected != 0;
    pressPoint = point;
    return loadOnRelease || dragOnMove;
}

bool QV_View_PresetSelector::isListed(const PresetListItem* item)
{
    // Compares pointers only, so an item freed by a rescan is detected without being dereferenced.
    for (PresetListItem* i = firstShown(); i && item; i = i->getNext(showJunk != 0))
        if (i == item) return true;
    return false;
}

void QV_View_PresetSelector::startPresetDrag()
{
    loadOnRelease = nullptr;
    // Any movement cancels the pending load; a press can start at most one drag, and only while
    // the pressed preset is still listed and selected.
    if (!dragOnMove) return;
    dragOnMove = false;
    if (!clickedItem || !isListed(clickedItem) || !clickedItem->selected) return;
    QV_ViewMan* vm = getViewManager();
    if (vm && vm->initDragDrop(this, k_dragPresets, 0, nullptr)) {
        // The presets may have moved.
        clickedItem = nullptr;
        if (QV_View_Interface* vi = editorInterface()) vi->refreshCurrentPresetFolder(getModuleKey());
    }
}

void QV_View_PresetSelector::mouseDoubleClick(const QV_Point& point, int32_t modifiers)
{
    // A double click only repeats a page step on the track; on presets it adds nothing to its two
    // presses.
    if (thumbStep > 0.0f && trackRect.width > 0.0f && inside(trackRect, point) && !inside(thumbRect, point))
        mouseDown(point, modifiers);
}

void QV_View_PresetSelector::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (loadOnRelease || dragOnMove) {
        // The platform's drag threshold: more than 5 pixels.
        const float dx = point.x - pressPoint.x, dy = point.y - pressPoint.y;
        // Compares squared distances: a move of (3, 4) is 25 and does not drag, while (4, 4) is 32
        // and does.
        if (dx * dx + dy * dy > 25.0f) startPresetDrag();
        return;
    }
    if (thumbDrag == 0) {
        // A drag that began off the thumb is marked with -1, so its later events are ignored.
        thumbDrag = -1;
        return;
    }
    if (thumbDrag != 1 || thumbStep <= 0.0f) return;
    if (paged) {
        // The thumb moves in whole steps, and the anchor advances by the steps taken so the
        // remainder carries over: with step 2.98 a 7-pixel move takes 2 steps, and 1.04 pixels are
        // left. Paged offsets are only limited at zero here; drawPaged limits the top end.
        const int32_t steps = static_cast<int32_t>((point.x - dragAnchor.x) / thumbStep);
        if (steps == 0) return;
        scrollOffset = std::max(0, scrollOffset + steps);
        dragAnchor.x += static_cast<float>(steps) * thumbStep;
    } else {
        int32_t steps = static_cast<int32_t>((point.y - dragAnchor.y) / thumbStep);
        if (steps == 0) return;
        // Scroll mode stops at the last full window: ceil(presetCount / columns) - rowsPerColumn.
        const int32_t last = std::max(0, ceilDiv(presetCount, columns) - rowsPerColumn);
        steps = std::clamp(scrollOffset + steps, 0, last) - scrollOffset;
        scrollOffset += steps;
        dragAnchor.y += static_cast<float>(steps) * thumbStep;
    }
    invalidate();
}

void QV_View_PresetSelector::mouseUp(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    PresetListItem* item = loadOnRelease;
    loadOnRelease = nullptr;
    dragOnMove = false;
    // A click: the preset loads now, if a rescan since the press kept it.
    if (item && isListed(item)) loadItem(item, true);
    invalidate();
}

void QV_View_PresetSelector::drop(const QV_Point& /*point*/, int32_t modifiers, int32_t dragType, uint32_t size,
                                  void* data)
{
    QV_View_Interface* vi = editorInterface();
    if (dragType != k_dragPresets || !data || !vi) return;
    const char* bytes = static_cast<const char*>(data);
    if (vi->refuseOtherEditionsDrop(bytes, size)) return;
    PresetFolder* shown = vi->getCurrentPresetFolder(getModuleKey());
    if (!shown || !shown->directory) {
        QV_STD::debugPrint("no preset folder shown, drop discarded");
        return;
    }
    pendingFolder = shown->path;
    pendingCopy = (modifiers & k_modControl) != 0;
    // The data may lack a terminator; a zero inside ends it.
    pendingData.assign(bytes, strnlen(bytes, size));
    // The move or copy runs on the next tick rather than inside the drop call.
    setTimerActive(true);
}

void QV_View_PresetSelector::timer()
{
    if (!pendingFolder.empty()) {
        const char* key = getModuleKey();
        QV_View_Interface* vi = editorInterface();
        ModulePresetList* list = vi ? vi->getModulePresetList(key) : nullptr;
        PresetFolder* target = nullptr;
        // The folder is looked up again by path along the next chain from the root folder; whether
        // it is found or not, the drop is cleared and the shown folder refreshed.
        for (PresetFolder* f = vi ? vi->getPresetRootFolder(key) : nullptr; f && !target; f = f->next)
            if (pendingFolder == f->path) target = f;
        if (list && target)
            list->copyPresets(pendingData.c_str(), target, pendingCopy);
        else
            QV_STD::debugPrint("drop target folder is gone, drop discarded");
        pendingData.clear();
        pendingFolder.clear();
        if (vi) vi->refreshCurrentPresetFolder(key);
        invalidate();
    }
    // The timer is stopped on every tick, so it only runs again after another drop.
    setTimerActive(false);
}

void QV_View_PresetSelector::mouseDragDropFinished()
{
    QV_STD::debugPrint("QV_View_PresetSelector::mouseDragDropFinished( %d )", 0);
    QV_STD::debugPrint("QV_View_PresetSelector::mouseDragDropFinished( %d ) 2", 0);
    invalidate();
    QV_STD::debugPrint("/ QV_View_PresetSelector::mouseDragDropFinished( %d )", 0);
}

void QV_View_PresetSelector::mouseWheel(int32_t direction, int32_t /*modifiers*/)
{
    // The two modes apply direction with opposite signs; only zero is enforced here, and the next
    // draw limits the top end.
    scrollOffset = std::max(0, paged ? scrollOffset + direction : scrollOffset - direction);
    invalidate();
}

void* QV_View_PresetSelector::getDragData(uint32_t* size, uint32_t /*dragType*/)
{
    QV_STD::debugPrint("QV_View_PresetSelector::getDragData( UInt32 &outSize ) %d", size ? int32_t(*size) : 0);
    std::string text;
    // Selected presets without a file are skipped.
    for (PresetListItem* i = firstShown(); i; i = i->getNext(showJunk != 0)) {
        if (!i->selected || !i->file) continue;
        const std::string path = i->file->nativePath();
        // Drops split the paths at line breaks: a name holding one would
        // name other files.
        if (path.find_first_of("\r\n") != std::string::npos) {
            QV_STD::debugPrint("preset left out of the drag, its name holds a line break: %s", i->name);
            continue;
        }
        text += path;
        text += '\n';
    }
    // The last newline becomes the zero, so two paths a and b give "a\nb\0" with size 4; the
    // member buffer keeps the returned pointer valid until the next call.
    if (!text.empty()) text.back() = 0;
    dragBuffer = text;
    QV_STD::debugPrint("%s", dragBuffer.c_str());
    QV_STD::debugPrint("done QV_View_PresetSelector::getDragData( UInt32 &outSize )");
    if (size) *size = static_cast<uint32_t>(dragBuffer.size());
    return dragBuffer.data();
}

bool QV_View_PresetSelector::handleKeyDown(int32_t keyCode, int32_t /*modifiers*/)
{
    QV_View_Interface* vi = editorInterface();
    switch (keyCode) {
    case k_keyLeft:
    case k_keyRight: {
        // Left and right jump a column by rowsPerColumn and load without changing the selection:
        // with 10 rows and current index 13, right loads 23 and left loads 3. A single column
        // returns false so that the key goes elsewhere.
        if (columns == 1) return false;
        int32_t count = 0;
        int32_t index = -1;
        if (!findCurrentItem(&count, &index, false) || index < 0) return true;
        const int32_t target = keyCode == k_keyLeft ? index - rowsPerColumn : index + rowsPerColumn;
        if (target < 0) return true;
        // A target past the end only scrolls the list.
        if (target >= count) {
            ++scrollOffset;
            invalidate();
            return true;
        }
        PresetListItem* item = firstShown();
        for (int32_t i = 0; item && i < target; ++i) item = item->getNext(showJunk != 0);
        if (!item) {
            QV_STD::debugPrint("Oh, can't go right... something's wrong!");
            return true;
        }
        loadItem(item, false);
        return true;
    }
    // Up and down step through the interface's own previous and next preset for this module.
    case k_keyUp:
        if (vi) vi->goPreviousPreset(getModuleKey());
        invalidate();
        return true;
    case k_keyDown:
        if (vi) vi->goNextPreset(getModuleKey());
        invalidate();
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_PresetSelector::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginPopupMenu(this, point, k_editorMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    static const char* const k_columnNames[k_maxColumns] = {"1 Column", "2 Cols", "3 Cols", "4 Cols"};
    // The column entries are added first; the base class's items follow.
    for (int32_t i = 1; i <= k_maxColumns; ++i)
        vm->addMenuItem(0, itemCode(i, k_kindOwn), k_columnNames[i - 1], nullptr,
                        i == columns ? k_stateChecked : k_stateChoice, nullptr);
    QV_View_PresetBrowser::createMenu(point, false);
    return open ? vm->showPopupMenu() : true;
}

bool QV_View_PresetSelector::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t number = item->id >> 16;
    if (menuValue == k_editorMenu && kind == k_kindOwn) {
        // A column number outside 1 to 4 is consumed without change.
        if (number < 1 || number > k_maxColumns) return true;
        columns = number;
        // Once paged, a list stays paged, even at one column.
        if (number >= 2) paged = 1;
        invalidate();
        return QV_View_PresetBrowser::performMenu(position, menuValue, index, item);
    }
    if (menuValue == k_editorMenu && kind == k_kindIgnored) return true;
    if (menuValue != k_runMenu || kind != k_kindOwn)
        return QV_View_PresetBrowser::performMenu(position, menuValue, index, item);

    QV_View_Interface* vi = editorInterface();
    ModulePresetList* list = vi ? vi->getModulePresetList(getModuleKey()) : nullptr;
    auto* payload = static_cast<PresetListItem*>(item->data);
    switch (number) {
    case k_cmdReveal:
        // Reveal returns early and leaves no redraw to do.
        if (payload && vi) vi->revealPresetFile(dynamic_cast<QV_File*>(payload->file));
        return true;
    case k_cmdFavourite:
    case k_cmdUnFavourite:
        if (list && payload) list->setTag(payload, "Favourites", number == k_cmdFavourite);
        break;
    case k_cmdJunk:
    case k_cmdUnJunk:
        if (list && payload) list->setTag(payload, "Junk", number == k_cmdJunk);
        break;
    case k_cmdFavouriteSelected:
    case k_cmdUnFavouriteSelected:
        if (list) list->tagSelected("Favourites", number == k_cmdFavouriteSelected);
        break;
    case k_cmdJunkSelected:
    case k_cmdUnJunkSelected:
        if (list) list->tagSelected("Junk", number == k_cmdJunkSelected);
        break;
    // Flips the process-wide flag, which every list reads; this list redraws now.
    case k_cmdShowJunk: showJunk = showJunk ? 0 : 1; break;
    case k_cmdSelectAll:
    case k_cmdDeselect:
        // The change applies from the first shown preset, following the same junk rule as the
        // walks.
        if (PresetListItem* first = firstShown()) first->setSelectedAll(number == k_cmdSelectAll, showJunk != 0);
        break;
    default: return QV_View_PresetBrowser::performMenu(position, menuValue, index, item);
    }
    invalidate();
    return QV_View_PresetBrowser::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_PresetSelector::drawBackground(QV_Context* context)
{
    // The font size set here stays in force for every row drawn after it.
    context->setFontSize(labelSize);
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[k_cBackground]) {
        context->setPaintColour(colours[k_cBackground]);
        context->fillRect(bounds);
    }
}

void QV_View_PresetSelector::drawItem(QV_Context* context, const QV_Rect& cell, PresetListItem* item)
{
    if (!context || !item) return;
    // The first and last rows may lie partly outside the list: they are cut
    // at its edges rather than painted over the neighbours.
    const QV_ClipScope clip(context, bounds);
    drawItemClipped(context, cell, item);
}

void QV_View_PresetSelector::drawItemClipped(QV_Context* context, const QV_Rect& cell, PresetListItem* item)
{
    const bool fave = item->isFavourite();
    const bool junk = item->isJunk();
    QV_Colour* band = nullptr;
    // A selected preset takes the highlight band, overridden by a favourite or junk highlight slot
    // that is set. Unselected presets get a band only when they are favourite or junk; the band is
    // 14 pixels tall and starts 3 pixels down.
    if (item->selected) {
        band = colours[k_cHiliteBack];
        if (fave && colours[k_cFavHiliteBack]) band = colours[k_cFavHiliteBack];
        if (junk && colours[k_cJunkHiliteBack]) band = colours[k_cJunkHiliteBack];
    }
    if (!band) {
        if (fave && colours[k_cFavBack]) band = colours[k_cFavBack];
        if (junk && colours[k_cJunkBack]) band = colours[k_cJunkBack];
    }
    if (band) {
        context->setPaintColour(band);
        context->fillRect({cell.x, cell.y + 3.0f, cell.width, 14.0f});
    }
    QV_Colour* ink = colours[k_cText];
    if (item->selected) {
        if (colours[k_cHiliteText]) ink = colours[k_cHiliteText];
        if (fave && colours[k_cFavHiliteText]) ink = colours[k_cFavHiliteText];
        if (junk && colours[k_cJunkHiliteText]) ink = colours[k_cJunkHiliteText];
    } else {
        if (fave && colours[k_cFavText]) ink = colours[k_cFavText];
        if (junk && colours[k_cJunkText]) ink = colours[k_cJunkText];
    }
    // With no text colour at all, a packed fallback colour is used.
    if (ink)
        context->setPaintColour(ink);
    else
        context->setColourPacked(0x000000ffu);
    const std::string text = displayName(item);
    // The text is indented 16 pixels, leaving room for the icon drawn at the left of the cell.
    context->drawText(text.c_str(), {cell.x + 16.0f, cell.y, cell.width, cell.height}, labelAlignment, labelVAlignment);
    QV_Graphic* icon = fave ? graphics[1] : junk ? graphics[2] : nullptr;
    if (icon)
        icon->drawFrame(context, {cell.x, cell.y + 1.0f, icon->getWidth(), icon->getHeight()}, 1.0f, 0.0f, 1.0f,
                        nullptr, nullptr);
}

void QV_View_PresetSelector::draw(QV_Context* context)
{
    if (!context) return;
    if (paged) {
        drawPaged(context);
        return;
    }
    drawBackground(context);
    const int32_t cols = std::max(1, columns);
    // Scroll mode always reserves the scrollbar's width when dividing the columns.
    const int32_t columnWidth = (wholeWidth() - k_scrollWidth) / cols;
    const bool neverDrawn = rowsPerColumn == 0;
    // Height 165 gives 165 / 16 = 10 rows.
    rowsPerColumn = wholeHeight() / k_rowHeight;
    PresetListItem* first = firstShown();
    presetCount = first ? static_cast<int32_t>(first->countItems(showJunk != 0)) : 0;
    if (presetCount == 0 || !first) return;
    rowsNeeded = std::max(ceilDiv(presetCount, cols), rowsPerColumn);
    // Keeps the last window full: with 50 rows needed, 10 shown and an offset of 45, only 5 would
    // show, so the offset becomes 40.
    if (rowsNeeded - scrollOffset < rowsPerColumn) scrollOffset = std::max(0, rowsNeeded - rowsPerColumn);
    // Rows start at the label offset and move up 16 pixels for each scrolled row.
    const float top = bounds.y + labelVOffset - static_cast<float>(k_rowHeight * scrollOffset);
    // On the first draw, rowsPerColumn has just been set, so the list sends itself the folder
    // message to select the current preset and scroll it into view, then asks to be drawn again.
    if (neverDrawn) {
        receiveMessage(this, k_msgPresetFolder, 0, const_cast<char*>(getModuleKey()));
        invalidate();
    }
    PresetListItem* item = first;
    // Presets fill each column down rowsNeeded rows before the next column; only rows whose top
    // lies within the bounds, with 8 pixels of slack, are drawn.
    for (int32_t c = 0; c < cols && item; ++c) {
        for (int32_t r = 0; r < rowsNeeded && item; ++r, item = item->getNext(showJunk != 0)) {
            const float y = top + static_cast<float>(k_rowHeight * r);
            if (y > bounds.y - 8.0f && y < bounds.y + bounds.height - 8.0f)
                drawItem(context,
                         {bounds.x + static_cast<float>(c * columnWidth), y, static_cast<float>(columnWidth),
                          static_cast<float>(k_rowHeight)},
                         item);
        }
    }
    if (rowsPerColumn < rowsNeeded) {
        trackRect = {bounds.x + static_cast<float>(cols * columnWidth) + 2.5f, bounds.y + 2.5f, 11.0f,
                     bounds.height - 5.0f};
        if (colours[k_cScrollBorder]) {
            context->setPaintColour(colours[k_cScrollBorder]);
            context->frameRect(trackRect, 1.0f);
        }
        // The thumb's height is proportional to the rows shown, and thumbStep is the pixels per
        // scrolled row: a 149-pixel track with 10 of 50 rows gives a 29.8 thumb and a step of (149
        // - 29.8) / 40 = 2.98.
        const float thumbHeight =
            (trackRect.height - 1.0f) * static_cast<float>(rowsPerColumn) / static_cast<float>(rowsNeeded);
        thumbStep = (trackRect.height - 1.0f - thumbHeight) / static_cast<float>(rowsNeeded - rowsPerColumn);
        thumbRect = {trackRect.x + 0.5f, trackRect.y + 0.5f + static_cast<float>(scrollOffset) * thumbStep, 10.0f,
                     thumbHeight};
        if (colours[k_cScrollBar]) {
            context->setPaintColour(colours[k_cScrollBar]);
            context->fillRect(thumbRect);
        }
    } else {
        // A scrollbar no longer shown takes no clicks.
        thumbStep = 0.0f;
        trackRect = {0, 0, 0, 0};
        thumbRect = {0, 0, 0, 0};
    }
}

void QV_View_PresetSelector::drawPaged(QV_Context* context)
{
    if (!context) return;
    drawBackground(context);
    const bool neverDrawn = rowsPerColumn == 0;
    int32_t r = wholeHeight() / k_rowHeight;
    rowsPerColumn = r;
    PresetListItem* first = firstShown();
    presetCount = first ? static_cast<int32_t>(first->countItems(showJunk != 0)) : 0;
    if (!first || presetCount == 0) return;
    if (neverDrawn) {
        receiveMessage(this, k_msgPresetFolder, 0, const_cast<char*>(getModuleKey()));
        invalidate();
    }
    const int32_t cols = std::max(1, columns);
    const int32_t cells = cols * r;
    int32_t visibleCells = cells;
    int32_t totalColumns = 0;
    // When everything fits, the offset is reset and no bar is drawn. Otherwise one row gives way
    // to the bar: height 160 with 3 columns and 40 presets has 30 < 40 cells, so there are 9 rows,
    // 5 columns in all, 27 cells shown, and an offset of at most 2.
    const bool scrolls = cells < presetCount;
    if (scrolls) {
        r = std::max(1, r - 1);
        rowsPerColumn = r;
        totalColumns = ceilDiv(presetCount, r);
        if (totalColumns < cols + scrollOffset) scrollOffset = std::max(0, totalColumns - cols);
        visibleCells = std::max(cols, cells - cols);
    } else {
        scrollOffset = 0;
    }
    if (r <= 0) return;
    PresetListItem* item = first;
    // Skips the scrolled-past columns, r presets each.
    for (int32_t i = 0; item && i < r * scrollOffset; ++i) item = item->getNext(showJunk != 0);
    const int32_t columnWidth = wholeWidth() / cols;
    for (int32_t n = 0; item && n < visibleCells; ++n, item = item->getNext(showJunk != 0)) {
        // Cell n sits in column n / r at row n % r.
        drawItem(context,
                 {bounds.x + static_cast<float>((n / r) * columnWidth),
                  bounds.y + static_cast<float>(k_rowHeight * (n % r)) + labelVOffset, static_cast<float>(columnWidth),
                  static_cast<float>(k_rowHeight)},
                 item);
    }
    if (!scrolls) {
        thumbStep = 0.0f;
        trackRect.width = 0.0f;
        thumbRect.width = 0.0f;
        return;
    }
    trackRect = {bounds.x + 0.5f, bounds.y + bounds.height - 12.0f + 0.5f, bounds.width - 1.0f, 11.0f};
    if (colours[k_cScrollBorder]) {
        context->setPaintColour(colours[k_cScrollBorder]);
        context->frameRect(trackRect, 1.0f);
    }
    // Each column gets thumbStep pixels, and the thumb spans the shown columns: a 399-pixel track
    // with 5 columns gives a step of 79.6 and a thumb of 238.8 for 3 columns.
    thumbStep = (trackRect.width - 1.0f) / static_cast<float>(totalColumns);
    thumbRect = {trackRect.x + 0.5f + static_cast<float>(scrollOffset) * thumbStep, trackRect.y + 0.5f,
                 static_cast<float>(cols) * thumbStep, 10.0f};
    if (colours[k_cScrollBar]) {
        context->setPaintColour(colours[k_cScrollBar]);
        context->fillRect(thumbRect);
    }
}

// ---------------------------------------------------------------------------
// Clone and setup text
// ---------------------------------------------------------------------------

QV_ViewControl* QV_View_PresetSelector::clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy)
{
    return QV_View_PresetBrowser::clone(withSiblings, newParent, dx, dy);
}

void QV_View_PresetSelector::writeSetupText(FILE* file)
{
    if (!file) return;
    QV_View_PresetBrowser::writeSetupText(file);
    // One column is the default and is not written.
    if (columns > 1) std::fprintf(file, "\nPROPERTY control='%s' name='Columns' id='1' value='%d'", name, columns);
}

void QV_View_PresetSelector::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_View_PresetBrowser::setProperty(propertyName, id, valueText);
    if (!propertyName || std::strcmp(propertyName, "Columns") != 0 || !valueText) return;
    int32_t n = 0;
    if (std::sscanf(valueText, "%d", &n) != 1) return;
    // A count below one would divide the width by zero.
    columns = std::clamp(n, 1, 64);
    if (columns > 1) paged = 1;
}
