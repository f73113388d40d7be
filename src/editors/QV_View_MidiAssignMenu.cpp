/*
 * Shows the MIDI controller assignments as an editable table: each row gives an entry's parameter,
 * channel, controller, mode and type, with a delete cell, a scrollbar, and Add and Delete All
 * buttons underneath. Rows come from the map held by the preferences view. A click opens a popup
 * menu or starts a vertical drag, and each edit is written into that map entry and sent to the
 * engine as a text message. While adding, a local newRow is shown as one extra row, and it is sent
 * only once a parameter is picked. The timer and MIDI_ASSIGN_MAP_CHANGED messages compare a write
 * count and reload the map when it differs, while layout() derives the offsets and sizes that
 * drawing and hit testing read.
 */
#include "editors/QV_View_MidiAssignMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/QV_STD.h"
#include "files/QV_PreferencesView.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Names of the 13 colour slots and 3 graphics handed to initControl; their order must match the
// slot and graphic enums below.
const char k_tableColours[13][32] = {"Background",       "Border",           "Text",          "BackgroundInactive",
                                     "BorderInactive",   "TextInactive",     "TextHighLight", "ScrollbarBG",
                                     "ScrollbarHandle",  "HeaderTextColour", "currentRowBG",  "currentRowText",
                                     "toolbarInactiveBG"};
const char k_tableGraphics[3][32] = {"ScrollUp", "ScrollDown", "Delete"};
enum : int32_t {
    k_slotBackground,
    k_slotBorder,
    k_slotText,
    k_slotBackgroundInactive,
    k_slotBorderInactive,
    k_slotTextInactive,
    k_slotHighlight,
    k_slotTrack,
    k_slotHandle,
    k_slotHeaderText,
    k_slotCurrentBackground,
    k_slotCurrentText,
    k_slotToolbarInactive
};
enum : int32_t { k_graphicUp, k_graphicDown, k_graphicDelete };

constexpr int32_t k_labelBelowLeft = 17 << 8;
// The menuValue of the edit menu opened by createMenu; performMenu uses it to recognise the
// attach-pane pick.
constexpr int32_t k_editorMenu = 0x7FFFFFFF;
// Item ids keep a kind in their low 16 bits; own-kind items carry one of the two commands below in
// their high 16 bits.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindParameter = 6;
constexpr int32_t k_kindPick = 16;
constexpr int32_t k_commandMode = 3;
constexpr int32_t k_commandType = 4;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// Parameters that MIDI may not drive: hidden, not learnable, internal.
constexpr uint32_t k_notAssignable = 0x100 | 0x400 | 0x1000000;
// Drags clamp the channel to 1..16 and the controller to 1..127.
constexpr int32_t k_minController = 1;
constexpr int32_t k_maxController = 127;
constexpr int32_t k_maxChannel = 16;
// Value change per pixel of a vertical drag.
constexpr float k_channelPerPixel = 0.11764706f;
constexpr float k_controllerPerPixel = 0.14285715f;
// The map is compared with the file every this many timer ticks.
constexpr int32_t k_reloadTicks = 25;
const char* const k_engineAddressee = "Preferences";

const char* const k_headers[5] = {"Parameter", "Channel", "Controller", "Mode", "Type"};

// Reads a fixed-size char array that may lack a terminator and stops at its size.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Rows in these two modes show the mode name instead of a parameter title, and their mode menu
// offers only that mode.
bool isSelectMode(uint8_t mode) { return mode == k_assignSelected || mode == k_assignFineSelected; }

// A one-unit frame just inside the rectangle, as four bars: the same pixels as
// a stroke of width 1 along the rectangle inset by half a unit, without the
// cost of a stroked outline (a table redraws hundreds of them).
void frameInside(QV_Context* context, const QV_Rect& r)
{
    // Bars are skipped as the rectangle gets thinner so none overlap: height 1 draws only the top
    // bar, height 2 top and bottom, and the sides need more than 2.
    if (r.width <= 0.0f || r.height <= 0.0f) return;
    context->fillRect({r.x, r.y, r.width, 1.0f});
    if (r.height > 1.0f) context->fillRect({r.x, r.y + r.height - 1.0f, r.width, 1.0f});
    if (r.height > 2.0f) {
        context->fillRect({r.x, r.y + 1.0f, 1.0f, r.height - 2.0f});
        if (r.width > 1.0f) context->fillRect({r.x + r.width - 1.0f, r.y + 1.0f, 1.0f, r.height - 2.0f});
    }
}

// The skin's slot colour wins; otherwise the named colour from the view manager, or null when
// neither exists.
QV_Colour* slotOr(const QV_ViewControl* control, int32_t slot, const char* fallback)
{
    if (QV_Colour* c = control->getColour(slot)) return c;
    QV_ViewMan* vm = control->getViewManager();
    return fallback && vm ? vm->findColour(fallback) : nullptr;
}


} // namespace

const ControlTypeInfo QV_View_MidiAssignMenu::typeInfo = {
    "MidiAssignMenu", 430, 12, k_labelBelowLeft, &QV_View_MidiAssignMenu::create, nullptr, 0};

QV_ViewControl* QV_View_MidiAssignMenu::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_MidiAssignMenu(viewMan, bounds);
}

QV_View_MidiAssignMenu::QV_View_MidiAssignMenu(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_FontControl(viewMan, rect), newRow{}, adding(false), currentRow(-1), scrollPosition(0), lastWriteCount(-1),
      timerTicks(0), channelDrag(false), controllerDrag(false), handleDrag(false), grabOffset(0.0f),
      rowChangedByDrag(false), lastPoint{0, 0}, deleteAllPane(nullptr), paneWasVisible(false), headerFontSize(10.0f),
      maxDisplayedRows(15), gapYRow(5.0f), gapXColumn(10.0f), rowHeightFactor(1.2f), headerOffsetY(100.0f),
      offsetXRowIndex(50.0f), widthParamName(150.0f), widthChannel(100.0f), widthControllerNr(100.0f),
      widthMode(100.0f), widthResolution(100.0f), widthDelete(10.0f), widthScrollbar(15.0f), offsetXScrollbar(0.0f),
      widthAddButton(100.0f), widthDeleteAll(100.0f), offsetXDeleteAll(50.0f), displayTextSize(0.0f), offsetX{},
      rowHeight(0.0f), rowPitch(0.0f), tableHeight(0.0f), addButton{0, 0, 0, 0}, deleteAllButton{0, 0, 0, 0}
{
    // The name carries the instance number so several tables can be told apart by name.
    char tableName[k_guiNameSize];
    QV_STD::Snprintf(tableName, sizeof(tableName), "MidiAssignMenu %d", instanceNumber);
    setName(tableName);
    creator = &QV_View_MidiAssignMenu::create;
    initControl(0, 0, nullptr, 0, nullptr, 13, k_tableColours, 3, k_tableGraphics, true);
    newRow.channel = 1;
    newRow.controller = 1;
    newRow.parameter = 0;
    newRow.mode = k_assignNormal;
    newRow.controllerType = k_typeContinuous7bit;
    // The parameter list is built here, and layout runs so that the bounds match the default
    // properties.
    buildAssignables();
    layout();
}

QV_View_MidiAssignMenu::~QV_View_MidiAssignMenu() = default;

const ControlTypeInfo* QV_View_MidiAssignMenu::getControlTypeInfo() const { return &typeInfo; }

void QV_View_MidiAssignMenu::refresh() { invalidate(); }

// ---------------------------------------------------------------------------
// Parameters and modules
// ---------------------------------------------------------------------------

void QV_View_MidiAssignMenu::buildAssignables()
{
    assignables.clear();
    moduleNames.clear();
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    const int32_t count = vi->getNumParameters(true);
    for (int32_t i = 0; i < count; ++i) {
        params_Info* p = vi->getParameterInfo(i, true);
        if (!p) continue;
        const int32_t kind = p->type & 0xff;
        // Parameter kinds 3, 4 and 5 (low byte of type) are skipped, as are flagged parameters and
        // ones whose min equals their max.
        if (kind == 3 || kind == 4 || kind == 5) continue;
        if (p->flags & k_notAssignable) continue;
        if (p->minValue == p->maxValue) continue;
        Assignable entry{p, {}};
        if (const QV_ModuleEntry* module = vi->getModuleInfo(p->moduleID)) {
            entry.module = field(module->longName, sizeof module->longName);
            if (entry.module.empty()) QV_STD::debugPrint("what?? no module name?");
        } else {
            QV_STD::debugPrint("no module info???");
        }
        assignables.push_back(entry);
        // moduleNames keeps each non-empty module name once; its size decides whether titles get a
        // module prefix and whether the parameter menu groups by module.
        if (!entry.module.empty() &&
            std::find(moduleNames.begin(), moduleNames.end(), entry.module) == moduleNames.end())
            moduleNames.push_back(entry.module);
    }
    // The stable sort keeps parameters that share a name in the interface's order; strncmp is
    // bounded by the name array size.
    std::stable_sort(assignables.begin(), assignables.end(), [](const Assignable& a, const Assignable& b) {
        return std::strncmp(a.parameter->name, b.parameter->name, sizeof a.parameter->name) < 0;
    });
    std::sort(moduleNames.begin(), moduleNames.end());
}

std::string QV_View_MidiAssignMenu::parameterTitle(const params_Info* parameter) const
{
    if (!parameter) return {};
    const std::string shown = field(parameter->name, sizeof parameter->name);
    // With exactly one module the bare name is enough; otherwise the title becomes "Module:Name"
    // when module info exists.
    if (moduleNames.size() == 1) return shown;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const QV_ModuleEntry* module = vi ? vi->getModuleInfo(parameter->moduleID) : nullptr;
    if (!module) return shown;
    return field(module->longName, sizeof module->longName) + ":" + shown;
}

int32_t QV_View_MidiAssignMenu::getMaxMode() const
{
    QV_ViewMan* vm = getViewManager();
    // Mode menus list modes from normal up to this value, and extended MIDI modes raise it to
    // semitone.
    return vm && vm->getPluginInfo().extendedMidiModes ? k_assignSemitone : k_assignFine;
}

// ---------------------------------------------------------------------------
// Rows and scrolling
// ---------------------------------------------------------------------------

MidiAssignMap* QV_View_MidiAssignMenu::getMap() const
{
    // The map is looked up on every call; without a view manager or store it is null and every
    // count below is 0.
    QV_ViewMan* vm = getViewManager();
    QV_PreferencesView* store = vm ? vm->getPreferencesView() : nullptr;
    return store ? store->getMidiAssign() : nullptr;
}

int32_t QV_View_MidiAssignMenu::getNumAssigns() const
{
    const MidiAssignMap* map = getMap();
    return map ? map->getNumberOfMIDIassigns() : 0;
}

// While adding, newRow counts as one extra row at index getNumAssigns().
int32_t QV_View_MidiAssignMenu::getNumRows() const { return getNumAssigns() + (adding ? 1 : 0); }

int32_t QV_View_MidiAssignMenu::getShownRows() const { return std::min(maxDisplayedRows, getNumRows()); }

// With 20 rows and 15 shown, the scroll position runs 0..5.
int32_t QV_View_MidiAssignMenu::getMaxScroll() const { return std::max(0, getNumRows() - maxDisplayedRows); }

void QV_View_MidiAssignMenu::scrollBy(int32_t rows)
{
    // The redraw happens only when the position actually changes.
    const int32_t next = std::clamp(scrollPosition + rows, 0, getMaxScroll());
    if (next == scrollPosition) return;
    scrollPosition = next;
    invalidate();
}

float QV_View_MidiAssignMenu::getInnerTrack() const
{
    const float w = widthScrollbar;
    // The track is the table height less the two arrow boxes (1.2w each), 2 pixels and 0.3w of
    // margin: 300 high with w = 15 gives 300 - 36 - 2 - 4.5 = 257.5.
    return std::max(0.0f, tableHeight - 2.4f * w - 2.0f - 0.3f * w);
}

float QV_View_MidiAssignMenu::getHandleLength() const
{
    const float inner = getInnerTrack();
    const int32_t rows = getNumRows();
    // A table that fits shows every row: the handle fills the track.
    if (rows <= maxDisplayedRows) return inner;
    // The handle is proportional to shown/total rows, at least 2w and at most the track: 15 of 30
    // rows on 257.5 gives 128.75.
    const float part = float(getShownRows()) * inner / float(rows);
    return std::min(std::max(2.0f * widthScrollbar, part), inner);
}

float QV_View_MidiAssignMenu::getHandleStep() const
{
    const int32_t hidden = getNumRows() - getShownRows();
    if (hidden <= 0) return 0.0f;
    // Pixels of handle travel per scrolled row: (257.5 - 128.75) / 15 ≈ 8.58.
    return (getInnerTrack() - getHandleLength()) / float(hidden);
}

float QV_View_MidiAssignMenu::getHandleTop() const
{
    const float w = widthScrollbar;
    // Measured from the table top: past the up box (1.2w), one pixel and a 0.15w margin, then one
    // step per scrolled row.
    return 1.2f * w + 1.0f + 0.15f * w + float(scrollPosition) * getHandleStep();
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

float QV_View_MidiAssignMenu::columnWidth(int32_t column) const
{
    switch (column) {
    case k_colParameter: return widthParamName;
    case k_colChannel: return widthChannel;
    case k_colController: return widthControllerNr;
    case k_colMode: return widthMode;
    case k_colType: return widthResolution;
    case k_colDelete: return widthDelete;
    case k_colScrollbar: return widthScrollbar;
    default: return 0.0f;
    }
}

void QV_View_MidiAssignMenu::layout()
{
    // Rows are kept to 1..70, and the delete column is made square (rowHeight), which replaces its
    // skin width.
    maxDisplayedRows = std::clamp(maxDisplayedRows, 1, 70);
    rowHeight = FontSize * rowHeightFactor;
    widthDelete = rowHeight;
    offsetX[k_colParameter] = offsetXRowIndex;
    offsetX[k_colChannel] = offsetXRowIndex + widthParamName + gapXColumn;
    offsetX[k_colController] = offsetX[k_colChannel] + widthChannel + gapXColumn;
    offsetX[k_colMode] = offsetX[k_colController] + widthControllerNr + gapXColumn;
    offsetX[k_colType] = offsetX[k_colMode] + widthMode + gapXColumn;
    offsetX[k_colDelete] = offsetX[k_colType] + widthResolution + gapXColumn;
    offsetX[k_colScrollbar] = offsetX[k_colDelete] + widthDelete + gapXColumn + offsetXScrollbar;
    rowPitch = gapYRow + rowHeight;
    const float rows = float(maxDisplayedRows);
    // FontSize 10 with factor 1.2 gives rowHeight 12; 15 rows with gap 5 give 14·5 + 15·12 = 250.
    tableHeight = (rows - 1.0f) * gapYRow + rows * rowHeight;
    const float buttonY = headerOffsetY + tableHeight + 20.0f;
    addButton = QV_Rect{offsetXRowIndex, buttonY, widthAddButton, rowHeight};
    deleteAllButton = QV_Rect{offsetXRowIndex + widthAddButton + offsetXDeleteAll, buttonY, widthDeleteAll, rowHeight};
    const float width = std::trunc(offsetX[k_colScrollbar] + widthScrollbar + 5.0f);
    const float height = std::trunc(tableHeight + 20.0f + rowHeight + headerOffsetY + 5.0f);
    // The bounds change only when the truncated size differs, which avoids a redraw on every draw
    // in edit mode.
    if (width != bounds.width || height != bounds.height) {
        invalidate(); // the old area, when the table shrinks
        bounds.width = width;
        bounds.height = height;
    }
}

QV_View_MidiAssignMenu::Column QV_View_MidiAssignMenu::columnAt(float x) const
{
    // x is relative to the control; bounds are inclusive, so a shared edge goes to the earlier
    // column, and gaps between columns give k_colNone.
    for (int32_t c = 0; c < k_numColumns; ++c)
        if (x >= offsetX[c] && x <= offsetX[c] + columnWidth(c)) return static_cast<Column>(c);
    return k_colNone;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

QV_View_MidiAssignMenu::Palette QV_View_MidiAssignMenu::resolveColours()
{
    // Background slots may stay null, and cells then go unfilled; the current-row background falls
    // back to the background and then to blue.
    Palette p{};
    p.border = slotOr(this, k_slotBorder, "black");
    p.text = slotOr(this, k_slotText, "white");
    p.background = getColour(k_slotBackground);
    p.borderInactive = slotOr(this, k_slotBorderInactive, "black");
    p.textInactive = slotOr(this, k_slotTextInactive, "white");
    p.backgroundInactive = getColour(k_slotBackgroundInactive);
    p.highlight = slotOr(this, k_slotHighlight, "red");
    p.header = getColour(k_slotHeaderText) ? getColour(k_slotHeaderText) : p.border;
    p.currentBackground = getColour(k_slotCurrentBackground);
    if (!p.currentBackground) {
        QV_ViewMan* vm = getViewManager();
        p.currentBackground = p.background ? p.background : vm ? vm->findColour("blue") : nullptr;
    }
    p.currentText = getColour(k_slotCurrentText) ? getColour(k_slotCurrentText) : p.text;
    p.toolbarInactive = getColour(k_slotToolbarInactive) ? getColour(k_slotToolbarInactive) : p.backgroundInactive;
    return p;
}

void QV_View_MidiAssignMenu::drawCell(QV_Context* context, const QV_Rect& cell, const char* text, int32_t alignment,
                                      QV_Colour* fill, QV_Colour* frame, QV_Colour* textColour)
{
    // The fill is inset one pixel inside the frame, which lies on the cell edge; null colours skip
    // their part.
    const QV_Rect box{cell.x + 0.5f, cell.y + 0.5f, cell.width - 1.0f, cell.height - 1.0f};
    if (fill) {
        context->setPaintColour(fill);
        context->fillRect({box.x + 0.5f, box.y + 0.5f, box.width - 1.0f, box.height - 1.0f});
    }
    if (frame) {
        context->setPaintColour(frame);
        frameInside(context, cell);
    }
    if (!text || !textColour) return;
    const float h = FontSize;
    context->setPaintColour(textColour);
    // Left-aligned text (alignment 0) is indented by half the font size.
    const QV_Rect textBox{cell.x + (alignment == 0 ? h / 2.0f : 0.0f), cell.y + FontVOffset, cell.width, 1.1f * h};
    context->drawText(text, textBox, alignment, FontVAlignment);
}

void QV_View_MidiAssignMenu::draw(QV_Context* context)
{
    if (!context) return;
    const Palette colours = resolveColours();
    // Remembered so the timer can notice the pane closing and redraw Delete All in its active
    // look.
    paneWasVisible = deleteAllPane && deleteAllPane->isVisible(false);
    // In edit mode, property changes show at once.
    if (isInEditMode()) layout();
    // The map may have shrunk since the last draw.
    scrollPosition = std::clamp(scrollPosition, 0, getMaxScroll());

    context->pushClip();
    context->clipTo(bounds);
    if (font) context->setFont(font);
    const float h = FontSize;
    const float r = rowHeight;
    const float x0 = bounds.x;
    const float top = bounds.y + headerOffsetY;

    // Header.
    context->setFontSize(headerFontSize);
    if (colours.header) {
        context->setPaintColour(colours.header);
        for (int32_t c = 0; c < 5; ++c)
            context->drawText(k_headers[c], {x0 + offsetX[c], bounds.y + 1.0f, columnWidth(c), r},
                              c == 0 ? 0 : FontAlignment, FontVAlignment);
    }
    context->setFontSize(h);

    // Rows.
    MidiAssignMap* map = getMap();
    const int32_t assigns = getNumAssigns();
    const MidiAssign* records = map ? map->getAssigns() : nullptr;
    const int32_t shown = getShownRows();
    char text[96];
    for (int32_t k = 0; k < shown; ++k) {
        const int32_t index = scrollPosition + k;
        const float y = top + float(k) * rowPitch;
        // index reaches assigns only while adding, since getShownRows counts the extra row only
        // then.
        const bool isNew = index == assigns;
        const MidiAssign& row = isNew ? newRow : records[index];
        QV_Colour* fill = colours.background;
        QV_Colour* frame = colours.border;
        QV_Colour* ink = colours.text;
        if (isNew) {
            fill = colours.backgroundInactive;
            frame = colours.borderInactive;
            ink = colours.textInactive;
        } else if (index == currentRow) {
            fill = colours.currentBackground;
            ink = colours.currentText;
        }
        // Name cell.
        const QV_Rect nameCell{x0 + offsetX[k_colParameter], y, widthParamName, r};
        if (isNew) {
            drawCell(context, nameCell, " -not assigned- ", FontAlignment, fill, colours.highlight, colours.highlight);
        } else {
            std::string title;
            if (isSelectMode(row.mode)) {
                title = MidiAssignMap::modeNames[row.mode];
            } else {
                QV_ViewMan* vm = getViewManager();
                QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
                // A negative parameter or a missing interface gives an empty title.
                title = parameterTitle(vi && row.parameter >= 0 ? vi->getParameterInfo(row.parameter, false) : nullptr);
            }
            drawCell(context, nameCell, title.c_str(), 0, fill, frame, ink);
        }
        // Row number.
        if (colours.header) {
            context->setPaintColour(colours.header);
            // Row numbers are 1-based and drawn in the margin left of the name column, four font
            // sizes wide.
            QV_STD::Snprintf(text, sizeof text, "%d", index + 1);
            context->drawText(text, {x0, y + FontVOffset, 4.0f * h, 1.1f * h}, 2, FontVAlignment);
        }
        QV_STD::Snprintf(text, sizeof text, "%d", row.channel);
        drawCell(context, {x0 + offsetX[k_colChannel], y, widthChannel, r}, text, 1, fill, frame, ink);
        QV_STD::Snprintf(text, sizeof text, "%d", row.controller);
        drawCell(context, {x0 + offsetX[k_colController], y, widthControllerNr, r}, text, 1, fill, frame, ink);
        // Values past the name tables show as empty instead of being read out of range.
        const char* mode = row.mode < MidiAssignMap::k_numModes ? MidiAssignMap::modeNames[row.mode] : "";
        drawCell(context, {x0 + offsetX[k_colMode], y, widthMode, r}, mode, FontAlignment, fill, frame, ink);
        const char* type =
            row.controllerType < MidiAssignMap::k_numTypes ? MidiAssignMap::typeNames[row.controllerType] : "";
        drawCell(context, {x0 + offsetX[k_colType], y, widthResolution, r}, type, FontAlignment, fill, frame, ink);
        // Delete cell.
        const QV_Rect del{x0 + offsetX[k_colDelete] + 0.5f, y + 0.5f, r - 1.0f, r - 1.0f};
        if (frame) {
            context->setPaintColour(frame);
            frameInside(context, {del.x - 0.5f, del.y - 0.5f, del.width + 1.0f, del.height + 1.0f});
        }
        if (QV_Graphic* g = getGraphic(k_graphicDelete)) g->drawFrame(context, del, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    }

    drawScrollbar(context, colours);
    drawButtons(context, colours);
    context->popClip();
}

// The geometry here must match the hit tests: up box 0..w, track from 1.2w to tableHeight - 1.2w,
// handle inset 0.15w per side, down box in the last w.
void QV_View_MidiAssignMenu::drawScrollbar(QV_Context* context, const Palette& colours)
{
    const float w = widthScrollbar;
    const float x = bounds.x + offsetX[k_colScrollbar];
    const float top = bounds.y + headerOffsetY;
    const QV_Rect up{x + 0.5f, top + 0.5f, w - 1.0f, w - 1.0f};
    if (colours.border) {
        context->setPaintColour(colours.border);
        frameInside(context, {x, top, w, w});
    }
    if (QV_Graphic* g = getGraphic(k_graphicUp)) g->drawFrame(context, up, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    const QV_Rect track{x + 0.5f, top + 1.2f * w + 0.5f, w - 1.0f, tableHeight - 2.4f * w - 1.0f};
    if (QV_Colour* fill = getColour(k_slotTrack)) {
        context->setPaintColour(fill);
        context->fillRect(track);
    }
    if (colours.border) {
        context->setPaintColour(colours.border);
        frameInside(context, {x, top + 1.2f * w, w, tableHeight - 2.4f * w});
    }
    const float handleTop = getHandleTop();
    if (QV_Colour* fill = getColour(k_slotHandle)) {
        context->setPaintColour(fill);
        context->fillRect({x + 0.15f * w, top + handleTop, w - 0.3f * w, getHandleLength()});
    }
    const QV_Rect down{x + 0.5f, top + tableHeight - w + 0.5f, w - 1.0f, w - 1.0f};
    if (colours.border) {
        context->setPaintColour(colours.border);
        frameInside(context, {x, top + tableHeight - w, w, w});
    }
    if (QV_Graphic* g = getGraphic(k_graphicDown)) g->drawFrame(context, down, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
}

bool QV_View_MidiAssignMenu::deleteAllActive()
{
    // Active only with an attached pane that is not yet showing and at least one assignment.
    return deleteAllPane && !deleteAllPane->isVisible(false) && getNumAssigns() > 0;
}

void QV_View_MidiAssignMenu::drawButtons(QV_Context* context, const Palette& colours)
{
    const QV_Point origin{bounds.x, bounds.y};
    const QV_Rect add{origin.x + addButton.x, origin.y + addButton.y, addButton.width, addButton.height};
    // Add is greyed while a new row is open.
    if (adding)
        drawCell(context, add, "Add", 1, colours.backgroundInactive, colours.borderInactive, colours.textInactive);
    else
        drawCell(context, add, "Add", 1, colours.background, colours.border, colours.text);
    const QV_Rect all{origin.x + deleteAllButton.x, origin.y + deleteAllButton.y, deleteAllButton.width,
                      deleteAllButton.height};
    if (deleteAllActive())
        drawCell(context, all, "Delete All", 1, colours.background, colours.border, colours.text);
    else
        drawCell(context, all, "Delete All", 1, colours.toolbarInactive, colours.borderInactive, colours.textInactive);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

MidiAssign* QV_View_MidiAssignMenu::currentRecord(bool* isNewRow)
{
    *isNewRow = false;
    const int32_t assigns = getNumAssigns();
    if (adding && currentRow == assigns) {
        *isNewRow = true;
        return &newRow;
    }
    MidiAssignMap* map = getMap();
    if (!map || currentRow < 0 || currentRow >= assigns) return nullptr;
    return &map->getAssigns()[currentRow];
}

bool QV_View_MidiAssignMenu::mouseDown(const QV_Point& point, int32_t)
{
    QV_ViewMan* vm = getViewManager();
    const float x = point.x - bounds.x;
    const float y = point.y - bounds.y - headerOffsetY;
    // Clicks in the header area are not handled.
    if (y < 0.0f) return false;

    // Below the table, with 3 pixels of slack, only the two buttons react; the Add hit area is
    // enlarged by 2 pixels on every side.
    if (y > tableHeight + 3.0f) {
        const QV_Point rel{x, point.y - bounds.y};
        const QV_Rect add{addButton.x - 2.0f, addButton.y - 2.0f, addButton.width + 4.0f, addButton.height + 4.0f};
        if (rel.x >= add.x && rel.x <= add.x + add.width && rel.y >= add.y && rel.y <= add.y + add.height) {
            adding = true;
            // A new row cannot start in a select mode, and the view scrolls to the end so the row
            // is visible.
            if (isSelectMode(newRow.mode)) newRow.mode = k_assignNormal;
            scrollPosition = getMaxScroll();
            invalidate();
            return false;
        }
        const QV_Rect& all = deleteAllButton;
        if (rel.x >= all.x && rel.x <= all.x + all.width && rel.y >= all.y && rel.y <= all.y + all.height &&
            deleteAllActive()) {
            deleteAllPane->setVisible(true, k_allLayers, false);
            // In front of its siblings, and of the top layer when it has a level.
            deleteAllPane->moveToLast();
            if (vm && deleteAllPane->getZLayer() != 0) {
                vm->setTopLayerControl(deleteAllPane, false, 0);
                vm->setTopLayerControl(deleteAllPane, true, 0);
            }
            deleteAllPane->invalidate();
            invalidate();
        }
        return false;
    }

    const Column column = columnAt(x);
    if (column == k_colNone) return false;
    // The gap below a row belongs to that row.
    const int32_t row = static_cast<int32_t>(y / rowPitch);

    if (column == k_colScrollbar) {
        const float w = widthScrollbar;
        lastPoint = point;
        // The top w pixels scroll up and the bottom w scroll down; anything between starts a
        // handle drag. grabOffset is where the handle was grabbed, or 0 outside it.
        if (y <= w) {
            if (scrollPosition > 0) scrollBy(-1);
            return false;
        }
        if (y >= tableHeight - w) {
            scrollBy(1);
            return false;
        }
        handleDrag = true;
        const float handleTop = getHandleTop();
        grabOffset = y >= handleTop && y <= handleTop + getHandleLength() ? y - handleTop : 0.0f;
        return true;
    }

    // Clicks below the last row or past the displayed rows are ignored.
    if (row >= maxDisplayedRows || row + scrollPosition >= getNumRows()) return false;
    currentRow = row + scrollPosition;
    invalidate();
    // The current row is shown before a popup takes over. Only this row is
    // drawn now: a whole idle step here could deliver messages or switch
    // the skin (deleting this table) in the middle of the press.
    if (vm) {
        const QV_Rect rowRect{bounds.x, bounds.y + headerOffsetY + float(row) * rowPitch, bounds.width, rowHeight};
        vm->draw(&rowRect);
    }
    QV_STD::debugPrint("\tcurrentRow: %d", currentRow);

    bool isNewRow = false;
    MidiAssign* record = currentRecord(&isNewRow);
    if (!record) return false; // the map changed under the press
    const QV_Point rel{x, point.y - bounds.y};
    switch (column) {
    case k_colParameter: openParameterMenu(rel, *record, isNewRow); return false;
    case k_colChannel:
    case k_colController:
        // Returning true here and for the handle is the only way a drag state is set; mouseUp
        // clears it.
        channelDrag = column == k_colChannel;
        controllerDrag = column == k_colController;
        lastPoint = point;
        return true;
    case k_colMode:
        // A select-mode row may only see its own mode; the others get normal up to getMaxMode().
        if (isSelectMode(record->mode))
            openNameMenu(rel, k_commandMode, record->mode, record->mode, record->mode);
        else
            openNameMenu(rel, k_commandMode, k_assignNormal, getMaxMode(), record->mode);
        return false;
    case k_colType:
        openNameMenu(rel, k_commandType, 0, MidiAssignMap::k_numTypes - 1, record->controllerType);
        return false;
    case k_colDelete:
        if (isNewRow) {
            adding = false;
        } else if (MidiAssignMap* map = getMap()) {
            // The clicked row leaves the copy at once; the engine's answer
            // (the reloaded file) then shows its own result.
            const int32_t index = currentRow;
            map->removeAssign(&map->getAssigns()[index]);
            char body[16];
            QV_STD::Snprintf(body, sizeof body, "%d", index);
            sendToEngine("SINGLE_MIDI_ASSIGN_DELETED", body);
            currentRow = -1;
        }
        // Deleting lowers the row count, so the scroll position is clamped again.
        scrollPosition = std::clamp(scrollPosition, 0, getMaxScroll());
        invalidate();
        return false;
    default: return false;
    }
}

// A double click acts as a second press.
void QV_View_MidiAssignMenu::mouseDoubleClick(const QV_Point& point, int32_t modifiers) { mouseDown(point, modifiers); }

void QV_View_MidiAssignMenu::openParameterMenu(const QV_Point& point, const MidiAssign& row, bool isNewRow)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    vm->beginPopupMenu(this, point, 0);
    const bool single = moduleNames.size() <= 1;
    // The current parameter is checked only for existing rows outside the select modes.
    const bool marked = !isNewRow && !isSelectMode(row.mode);
    auto addItems = [&](int32_t menu, const std::string* module) {
        for (const Assignable& a : assignables) {
            if (module && a.module != *module) continue;
            params_Info* p = a.parameter;
            if (p->moduleID == 0) QV_STD::debugPrint("currentModuleID == 0 for %s", p->name);
            const bool checked = marked && p->ParamID == row.parameter;
            // The ParamID goes through uint32_t before the shift so a large id cannot overflow a
            // signed shift; performMenu reads the params_Info back from the item's data.
            const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(p->ParamID) << 16) | k_kindParameter;
            vm->addMenuItem(menu, id, p->name, p, checked ? k_stateChecked : k_stateChoice, nullptr);
        }
    };
    if (single) {
        addItems(0, nullptr);
    } else {
        for (const std::string& module : moduleNames) addItems(vm->addSubMenu(0, module.c_str(), nullptr), &module);
    }
    vm->showPopupMenu();
}

void QV_View_MidiAssignMenu::openNameMenu(const QV_Point& point, int32_t command, int32_t first, int32_t last,
                                          int32_t checked)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    vm->beginPopupMenu(this, point, 0);
    for (int32_t i = first; i <= last; ++i) {
        // Every item shares one id (command << 16 | own kind), so performMenu finds the choice by
        // matching the item text against the same tables.
        const char* text = command == k_commandMode ? MidiAssignMap::modeNames[i] : MidiAssignMap::typeNames[i];
        vm->addMenuItem(0, (command << 16) | k_kindOwn, text, nullptr, i == checked ? k_stateChecked : k_stateChoice,
                        nullptr);
    }
    vm->showPopupMenu();
}

void QV_View_MidiAssignMenu::dragValue(const QV_Point& point, float factor, bool channel)
{
    // Dragging up raises the value, and the change is truncated toward zero. lastPoint moves only
    // after a whole unit, so movement accumulates: 6 pixels at 1/7 gives nothing, and one more
    // pixel gives 1.
    const int32_t change = static_cast<int32_t>((lastPoint.y - point.y) * factor);
    if (change == 0) return;
    bool isNewRow = false;
    if (MidiAssign* record = currentRecord(&isNewRow)) {
        uint8_t& value = channel ? record->channel : record->controller;
        const int32_t top = channel ? k_maxChannel : k_maxController;
        const int32_t next = std::clamp(int32_t(value) + change, k_minController, top);
        if (next != value) {
            value = static_cast<uint8_t>(next);
            // Existing rows are sent once on mouseUp, not on every step; newRow stays local until
            // a parameter is picked.
            if (!isNewRow) rowChangedByDrag = true;
            invalidate();
        }
    }
    lastPoint = point;
}

void QV_View_MidiAssignMenu::mouseDrag(const QV_Point& point, int32_t)
{
    if (channelDrag) {
        dragValue(point, k_channelPerPixel, true);
        return;
    }
    if (controllerDrag) {
        dragValue(point, k_controllerPerPixel, false);
        return;
    }
    if (!handleDrag) return;
    const float step = getHandleStep();
    const float y = point.y - bounds.y - headerOffsetY;
    const float w = widthScrollbar;
    // Only while the pointer stays on the track; nothing to scroll when the table fits.
    if (step <= 0.0f || y < 1.2f * w || y > tableHeight - 1.2f * w) return;
    // One row is scrolled per getHandleStep pixels and the remainder is carried in lastPoint.y:
    // with step 8.58, a 20-pixel move scrolls 2 rows and advances lastPoint by 17.16.
    while (point.y - lastPoint.y >= step && scrollPosition < getMaxScroll()) {
        scrollBy(1);
        lastPoint.y += step;
    }
    while (lastPoint.y - point.y >= step && scrollPosition > 0) {
        scrollBy(-1);
        lastPoint.y -= step;
    }
}

void QV_View_MidiAssignMenu::mouseUp(const QV_Point&, int32_t)
{
    // One change message covers the whole drag; the drag state is then cleared for the next press.
    if (rowChangedByDrag) {
        bool isNewRow = false;
        if (MidiAssign* record = currentRecord(&isNewRow); record && !isNewRow) sendChanged(currentRow, *record);
    }
    channelDrag = false;
    controllerDrag = false;
    handleDrag = false;
    rowChangedByDrag = false;
}

void QV_View_MidiAssignMenu::mouseWheel(int32_t direction, int32_t)
{
    // The editor passes one step per notch: up scrolls towards the first row.
    if (direction > 0 && scrollPosition > 0) scrollBy(-1);
    if (direction < 0) scrollBy(1);
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_MidiAssignMenu::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 or a missing item is answered as handled without doing anything.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    if (menuValue == 0 && kind == k_kindOwn && (command == k_commandMode || command == k_commandType)) {
        bool isNewRow = false;
        MidiAssign* record = currentRecord(&isNewRow);
        if (!record || !item->text) return true;
        const bool mode = command == k_commandMode;
        const int32_t last = mode ? getMaxMode() : MidiAssignMap::k_numTypes - 1;
        // Only names within the allowed range are accepted; a text that matches none changes
        // nothing.
        for (int32_t i = mode ? k_assignNormal : 0; i <= last; ++i) {
            const char* name = mode ? MidiAssignMap::modeNames[i] : MidiAssignMap::typeNames[i];
            if (std::strcmp(name, item->text) != 0) continue;
            if (mode)
                record->mode = static_cast<uint8_t>(i);
            else
                record->controllerType = static_cast<uint8_t>(i);
            if (!isNewRow) sendChanged(currentRow, *record);
            break;
        }
        invalidate();
        return false;
    }
    if (menuValue == 0 && kind == k_kindParameter) {
        auto* parameter = static_cast<params_Info*>(item->data);
        bool isNewRow = false;
        MidiAssign* record = currentRecord(&isNewRow);
        if (!parameter || !record) return true;
        record->parameter = parameter->ParamID;
        // Picking a parameter for newRow is what adds it; it is sent to the engine, not put into
        // the map here.
        if (isNewRow) {
            sendAdded(*record);
            adding = false;
        } else {
            // A select-mode row given a parameter becomes a normal row.
            if (isSelectMode(record->mode)) record->mode = k_assignNormal;
            sendChanged(currentRow, *record);
        }
        invalidate();
        return false;
    }
    // An id below 0x10000 has no command bits: this is the pane picked from the Attach Pane
    // submenu.
    if (menuValue == k_editorMenu && kind == k_kindPick && item->id < 0x10000) {
        deleteAllPane = static_cast<QV_ViewControl*>(item->target);
        invalidate();
        return true;
    }
    const bool handled = QV_FontControl::performMenu(position, menuValue, index, item);
    // Property edits made through the base menu take effect in the layout at once.
    if (isInEditMode()) {
        layout();
        invalidate();
    }
    return handled;
}

bool QV_View_MidiAssignMenu::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // When open is false the items are appended to a menu that the caller has already begun.
    if (open) {
        vm->beginPopupMenu(this, point, k_editorMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_FontControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t sub = vm->addSubMenu(0, "Attach Pane", nullptr);
    // Controls answer the query by adding themselves to the submenu; a pick returns through
    // performMenu with k_editorMenu.
    QV_Object::sendMessage(k_maskControls, k_msgAttachPaneQuery, sub, deleteAllPane);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    return open ? vm->showPopupMenu() : true;
}

// ---------------------------------------------------------------------------
// Messages to and from the engine
// ---------------------------------------------------------------------------

void QV_View_MidiAssignMenu::sendToEngine(const char* subject, const char* body)
{
    QV_ViewMan* vm = getViewManager();
    if (QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr)
        vi->sendInterComMessage(k_engineAddressee, subject, body);
}

void QV_View_MidiAssignMenu::sendAdded(const MidiAssign& row)
{
    QV_ViewMan* vm = getViewManager();
    char line[400];
    MidiAssignMap::printAssign(line, sizeof line, &row, vm ? vm->getEditorInterface() : nullptr);
    sendToEngine("ADD_MIDI_ASSIGN", line);
}

void QV_View_MidiAssignMenu::sendChanged(int32_t index, const MidiAssign& row)
{
    QV_ViewMan* vm = getViewManager();
    char line[400];
    MidiAssignMap::printAssign(line, sizeof line, &row, vm ? vm->getEditorInterface() : nullptr);
    char body[420];
    // The body is the row index and the printed row joined by "->", for example "3->" followed by
    // the line.
    QV_STD::Snprintf(body, sizeof body, "%d->%s", index, line);
    sendToEngine("SINGLE_MIDI_ASSIGN_CHANGED", body);
}

void QV_View_MidiAssignMenu::reload(int32_t writeCount)
{
    if (QV_ViewMan* vm = getViewManager()) vm->reloadMidiAssignments();
    // Storing the count stops the next poll or message with the same count from reloading again.
    lastWriteCount = writeCount;
    if (currentRow > getNumRows()) currentRow = -1;
    scrollPosition = std::clamp(scrollPosition, 0, getMaxScroll());
    invalidate();
}

void QV_View_MidiAssignMenu::receiveCom(const char* subject, const char* text)
{
    if (!subject) return;
    if (!text) text = "";
    QV_STD::debugPrint("QV_View_MidiAssignMenu::receiveCom: %s %s", subject, text);
    if (std::strcmp(subject, "MIDI_ASSIGN_MAP_CHANGED") != 0) return;
    int32_t count = 0;
    // A zero result from parseDecimal is taken as an unreadable count and ignored.
    if (QV_STD::parseDecimal(text, &count) == 0) {
        QV_STD::debugPrint("format error.. will not do anything");
        return;
    }
    if (count != lastWriteCount) reload(count);
}

void QV_View_MidiAssignMenu::timer()
{
    // Every k_reloadTicks ticks, and only while visible, the map's write count is polled.
    if (++timerTicks >= k_reloadTicks) {
        timerTicks = 0;
        if (isVisible(false)) {
            const int32_t count = static_cast<int32_t>(MidiAssignMap::getWriteCount());
            if (count != lastWriteCount) reload(count);
        }
    }
    // After the attached pane hides or goes away, one redraw returns Delete All to its active
    // look.
    if (paneWasVisible && (!deleteAllPane || !deleteAllPane->isVisible(false))) {
        QV_STD::debugPrint(
            "QV_View_MidiAssignMenu::timer resetting button state because client pane is null / not visible");
        invalidate();
        paneWasVisible = false;
    }
}

void QV_View_MidiAssignMenu::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgTextInputClosed) {
        invalidate();
        return;
    }
    // The pointer is dropped when the attached pane announces that it is going, so no later call
    // reaches it.
    if (message == k_msgControlGoing && deleteAllPane && sender == static_cast<QV_Object*>(deleteAllPane))
        deleteAllPane = nullptr;
    QV_FontControl::receiveMessage(sender, message, value, data);
}

void QV_View_MidiAssignMenu::setVisible(bool on, int32_t layerMask, bool withSiblings)
{
    QV_FontControl::setVisible(on, layerMask, withSiblings);
    if (!on || !visible) return;
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    // Showing the table hides a visible control named PresetBrowserOVL.
    if (auto* browser = rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName("PresetBrowserOVL")) : nullptr)
        if (browser->isVisible(false)) browser->setVisible(false, k_allLayers, false);
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

int32_t QV_View_MidiAssignMenu::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_FontControl::getPropertyDescriptors(list);
    // The 18 descriptors are added only when all of them fit; otherwise none are.
    if (!list || count + 18 > k_maxPropertyDescriptors) return count;
    const int32_t F = QV_PROPERTY_FLOAT;
    list[count++] = makePropertyDescriptor(F, "headerFontSize", &headerFontSize, 10, 50, 10, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "maxDisplayedRows", &maxDisplayedRows, 1, 70, 15, 1);
    list[count++] = makePropertyDescriptor(F, "gapYRow", &gapYRow, 1, 50, 10, 1);
    list[count++] = makePropertyDescriptor(F, "gapXColumn", &gapXColumn, 1, 50, 10, 1);
    list[count++] = makePropertyDescriptor(F, "rowHeightFactor", &rowHeightFactor, 1, 10, 1.2f, 0.1f);
    list[count++] = makePropertyDescriptor(F, "headerOffsetY", &headerOffsetY, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "offsetXRowIndex", &offsetXRowIndex, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthParamName", &widthParamName, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthChannel", &widthChannel, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthControllerNr", &widthControllerNr, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthMode", &widthMode, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthResolution", &widthResolution, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthDelete", &widthDelete, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "widthScrollbar", &widthScrollbar, 1, 200, 10, 1);
    list[count++] = makePropertyDescriptor(F, "offsetXScrollbar", &offsetXScrollbar, 0, 200, 0, 1);
    list[count++] = makePropertyDescriptor(F, "widthAddButton", &widthAddButton, 0, 200, 100, 1);
    list[count++] = makePropertyDescriptor(F, "widthDeleteAll", &widthDeleteAll, 1, 200, 100, 1);
    list[count++] = makePropertyDescriptor(F, "offsetXDeleteAll", &offsetXDeleteAll, 0, 200, 50, 1);
    return count;
}

void QV_View_MidiAssignMenu::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_FontControl::writePropertyLines(file);
    if (deleteAllPane)
        std::fprintf(file, "\nPROPERTY control='%s' name='deleteAllPane' id='1' value='%s'", name, deleteAllPane->name);
}

void QV_View_MidiAssignMenu::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base class reads the descriptor-backed properties first; only the extra keys are handled
    // below.
    QV_FontControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    const std::string key = propertyName;
    float f = 0.0f;
    // Sizes, gaps, widths and offsets have descriptors: the base read them
    // already, kept inside their ranges (a skin's NaN or 1e9 would reach
    // integer casts in layout and hit testing). The older names below are
    // read through the descriptor they stand for; the computed offsets are
    // read but the layout overwrites them at once.
    struct Alias
    {
        const char* key;
        const char* descriptor;
    };
    const Alias aliases[] = {{"displayTextVOffset", "FontVOffset"},
                             {"displayTextAlignment", "FontAlignment"},
                             {"displayTextVAlignment", "FontVAlignment"}};
    if (key == "deleteAllPane") {
        QV_ViewMan* vm = getViewManager();
        QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
        auto* pane = rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName(valueText)) : nullptr;
        if (pane)
            deleteAllPane = pane;
        else
            QV_STD::debugPrint("WOOOPS... %s wants deleteAllPane %s, but it doesn't exist...\n", name, valueText);
    } else if (key == "displayTextSize") {
        if (std::sscanf(valueText, "%f", &f) == 1) displayTextSize = f;
    } else {
        for (const auto& alias : aliases)
            if (key == alias.key) {
                // The full descriptor list is built so the text can be applied through the
                // descriptor the old key names.
                QV_PropertyDescriptor list[k_maxPropertyDescriptors];
                applyPropertyText(list, getPropertyDescriptors(list), alias.descriptor, valueText);
            }
    }
    // Any property can change sizes, so layout runs after each one.
    layout();
    invalidate();
}

void QV_View_MidiAssignMenu::copyPropertiesTo(QV_ViewControl*) {}
