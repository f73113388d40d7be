/*
 * Shows the store's preference records as a scrolling list of collapsible groups, each row a name
 * and a value cell that opens a popup menu of the record's allowed values. Setup text read by
 * setProperty fills the predefined groups, display names and ignore lists, and writePropertyLines
 * writes them back in the same form. Becoming visible rebuilds the groups from the store. Each
 * draw rebuilds valueCells and records the scrollbar geometry. mouseDown, mouseDrag and timer then
 * work from what the last draw recorded, so a click can only hit cells that have been drawn. A
 * value chosen from the popup reaches performMenu, and choose stores it through the view manager.
 */
#include "editors/QV_View_PreferencesMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "files/QV_PreferencesView.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ILabel.h"
#include "view/QV_View_Interface.h"

namespace {

// Names of the ten colour slots and three graphics handed to initControl; their order is the slot
// order, so index n here is the slot that getColour(n) reads.
const char k_menuColours[10][32] = {
    "Background",      "Border",           "Text",         "BackgroundScrollPane", "BorderScrollPane", "ScrollbarBG",
    "ScrollbarHandle", "HeaderTextColour", "HeaderColour", "PropertyNameColour"};
// Graphic slots as draw uses them: 0 is the up button, 1 the down button, 2 the group expand
// button.
const char k_menuGraphics[3][32] = {"ScrollUp", "ScrollDown", "Expand"};
// Colour slot indices, which must keep the order of k_menuColours above; k_colTrack is slot 5,
// "ScrollbarBG".
enum : int32_t {
    k_colBackground,
    k_colBorder,
    k_colText,
    k_colPaneBackground,
    k_colPaneBorder,
    k_colTrack,
    k_colThumb,
    k_colHeaderText,
    k_colHeader,
    k_colName
};

constexpr int32_t k_labelBelowLeft = 17 << 8;
// A popup item id carries the kind in its low 16 bits and the command in the high 16. mouseDown
// builds (1 << 16) | 5 = 65541, and performMenu splits it back into 1 and 5.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_commandChoose = 1;
// Item states passed to addMenuItem: the checked one marks the record's current value, the other
// marks every other value.
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// Texts of the setup lists: at most 31 characters, 30 from one side of a
// delimiter.
constexpr size_t k_textMax = 31;
constexpr size_t k_partMax = 30;

// Name of the label under the root pane that draw clears on each drawing and fills with the
// latency note.
const char* const k_infoLabelName = "PreferencesMenuInfo";
const char* const k_latencyNote = "* We recommend leaving the 'Base Latency' setting on '16 samples' unless your host "
                                  "supports regular buffer sizes. Setting 'Base Latency' to 'off' may cause audio "
                                  "distortion.\n";

// Index s stands for a GUI scale of 0.7 + 0.1 * s, so "130%" at index 6 gives 1.3 in choose.
const char* const k_uiSizes[14] = {"70%",  "80%",  "90%",  "100%", "110%", "120%", "130%",
                                   "140%", "150%", "160%", "170%", "180%", "190%", "200%"};

// Copies at most length characters, stopping early at a NUL, so a fixed record field without a
// terminator is never read past its size.
std::string bounded(const char* text, size_t length) { return std::string(text, strnlen(text, length)); }

// A rect of zero width or height never hits, so a group whose expand button was never drawn cannot
// be toggled; edges count as inside.
bool contains(const QV_Rect& r, const QV_Point& p)
{
    return r.width > 0.0f && r.height > 0.0f && p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y &&
           p.y <= r.y + r.height;
}

// Colour of a slot, else the named skin colour (looked up at every drawing).
QV_Colour* slotOr(QV_ViewControl* control, int32_t slot, const char* fallback)
{
    if (QV_Colour* c = control->getColour(slot)) return c;
    QV_ViewMan* vm = control->getViewManager();
    return fallback && vm ? vm->findColour(fallback) : nullptr;
}

// Returns null when there is no view manager or root pane, or when the named control is not an
// ILabel.
QV_View_ILabel* findInfoLabel(QV_ViewMan* vm)
{
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!root) return nullptr;
    return dynamic_cast<QV_View_ILabel*>(root->findByName(k_infoLabelName));
}

// One setup line per call, each preceded by a newline; value is written between single quotes as
// it stands.
void writeLine(FILE* file, const char* control, const char* key, const std::string& value)
{
    std::fprintf(file, "\nPROPERTY control='%s' name='%s' id='0' value='%s'", control, key, value.c_str());
}

void writeInt(FILE* file, const char* control, const char* key, int32_t value)
{
    std::fprintf(file, "\nPROPERTY control='%s' name='%s' id='0' value='%d'", control, key, value);
}

} // namespace

// These four are static: every menu shares them. Setting headerHeight, gapYRow or gapXColumn on
// one menu changes them for all, and rowPitch holds the value from whichever menu ran layout last.
float QV_View_PreferencesMenu::headerHeight = 15.0f;
float QV_View_PreferencesMenu::gapYRow = 5.0f;
float QV_View_PreferencesMenu::gapXColumn = 10.0f;
float QV_View_PreferencesMenu::rowPitch = 0.0f;

const ControlTypeInfo QV_View_PreferencesMenu::typeInfo = {
    "PreferencesMenu", 430, 12, k_labelBelowLeft, &QV_View_PreferencesMenu::create, nullptr, 0};

// The display name set by PreferenceDisplayName if any, else the record's own name; buildGroups
// sorts entries by this text.
const char* QV_View_PreferencesMenu::PreferencesMenuGroup::Entry::shownName() const
{
    return !displayName.empty() ? displayName.c_str() : preference->name;
}

QV_ViewControl* QV_View_PreferencesMenu::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_PreferencesMenu(viewMan, bounds);
}

// Names the control after its instance number, registers the ten colour slots and three graphics,
// then runs layout so bounds width and rowPitch are valid before any drawing.
QV_View_PreferencesMenu::QV_View_PreferencesMenu(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_FontControl(viewMan, rect), headerWidth(200.0f), headerFontSize(10.0f), padding(1), headerTextVOffset(0),
      nameTextAlignment(0), headerTextAlignment(0), valueTextAlignment(0), rowHeightFactor(1.2f),
      propertyNameOffsetX(10.0f), valueWidth(100.0f), propertyNameWidth(100.0f), scrollbarOffsetX(0.0f),
      scrollbarWidth(15.0f), expandButtonSizeFactor(1.0f), scrollSpeed(10.0f), showExpandButtons(0),
      underscoreLength(0.0f), underscoreOffsetY(0.0f), underscoreWidth(2.0f), displayTextAlignment(0),
      displayTextVAlignment(0), displayTextSize(0.0f), editedPreference(nullptr), scrollOffset(0.0f), thumbDrag(false),
      grabOffset(0.0f), listArea{0, 0, 0, 0}, visibleHeight(0.0f), trackTop(0.0f), trackLength(0.0f), thumbTop(0.0f),
      thumbLength(0.0f), downButtonTop(0.0f)
{
    char menuName[k_guiNameSize];
    QV_STD::Snprintf(menuName, sizeof(menuName), "PreferencesMenu %d", instanceNumber);
    setName(menuName);
    creator = &QV_View_PreferencesMenu::create;
    initControl(0, 0, nullptr, 0, nullptr, 10, k_menuColours, 3, k_menuGraphics, true);
    layout();
}

QV_View_PreferencesMenu::~QV_View_PreferencesMenu() = default;

const ControlTypeInfo* QV_View_PreferencesMenu::getControlTypeInfo() const { return &typeInfo; }

void QV_View_PreferencesMenu::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // A closed text input only needs a redraw; it is not passed to the base.
    if (message == k_msgTextInputClosed) {
        invalidate();
        return;
    }
    QV_FontControl::receiveMessage(sender, message, value, data);
}

void QV_View_PreferencesMenu::refresh() { invalidate(); }

// ---------------------------------------------------------------------------
// Following the values shown
// ---------------------------------------------------------------------------

// A value reaches the store's record by many paths, most of which tell no
// listener or tell them on another editor's tick: a read, a store of this
// editor or another (quiet ones too: the appearance menu, the engine's
// report of an audio preference), a store on the engine's timer thread that
// takes another copy's value or the one a change here gave way to. So each
// tick compares what the cells show with the records, and asks once per
// change for a drawing (a page under a hidden pane is not drawn).
void QV_View_PreferencesMenu::timer()
{
    QV_FontControl::timer();
    bool changed = false;
    for (auto& cell : valueCells) {
        // Cells come from the last draw; strncmp is bounded by the record size and drawnValue is a
        // bounded copy, so an unchanged value compares equal on the next tick.
        if (!cell.preference ||
            std::strncmp(cell.preference->value, cell.drawnValue.c_str(), QV_Preference::k_textSize) == 0)
            continue;
        cell.drawnValue = bounded(cell.preference->value, QV_Preference::k_textSize);
        changed = true;
    }
    if (changed) invalidate();
}

// ---------------------------------------------------------------------------
// Lists of the setup text
// ---------------------------------------------------------------------------

bool QV_View_PreferencesMenu::isGroupIgnored(const char* section)
{
    // Exact, case-sensitive match against the setup list; a null section is never ignored.
    if (!section) return false;
    return std::find(groupIgnoreList.begin(), groupIgnoreList.end(), section) != groupIgnoreList.end();
}

bool QV_View_PreferencesMenu::isPreferenceIgnored(const char* preferenceName)
{
    if (!preferenceName) return false;
    return std::find(preferenceIgnoreList.begin(), preferenceIgnoreList.end(), preferenceName) !=
           preferenceIgnoreList.end();
}

// Replaces the text of an existing entry for the same name, else appends one; both sides are cut
// to 31 characters, so a setup line can be repeated without leaving duplicates.
void QV_View_PreferencesMenu::setPreferenceDisplayName(const char* preferenceName, const char* display)
{
    if (!preferenceName || !display) return;
    const std::string shown = bounded(display, k_textMax);
    for (auto& entry : preferenceDisplayNames)
        if (entry.first == preferenceName) {
            entry.second = shown;
            return;
        }
    preferenceDisplayNames.emplace_back(bounded(preferenceName, k_textMax), shown);
}

// Keyed by the pair of preference and value. A preference of "All" applies to that value in every
// preference; see getValueDisplayText.
void QV_View_PreferencesMenu::setValueDisplayName(const char* preference, const char* value, const char* display)
{
    if (!preference || !value || !display) return;
    const std::string shown = bounded(display, k_textMax);
    for (auto& entry : valueDisplayNames)
        if (entry.preference == preference && entry.value == value) {
            entry.display = shown;
            return;
        }
    valueDisplayNames.push_back({bounded(preference, k_textMax), bounded(value, k_textMax), shown});
}

// An entry for this preference wins over an "All" entry. With "All:on->Yes" and
// "Reverb:on->Enabled", Reverb shows "Enabled" for "on" and any other preference shows "Yes". The
// pointer stays valid only until valueDisplayNames next changes.
const char* QV_View_PreferencesMenu::getValueDisplayText(const char* preference, const char* value) const
{
    if (!preference || !value) return nullptr;
    const char* forAll = nullptr;
    const char* own = nullptr;
    for (const auto& entry : valueDisplayNames) {
        if (entry.value != value) continue;
        if (entry.preference == "All") forAll = entry.display.c_str();
        if (entry.preference == preference) own = entry.display.c_str();
    }
    return own ? own : forAll;
}

// ---------------------------------------------------------------------------
// Groups and layout
// ---------------------------------------------------------------------------

void QV_View_PreferencesMenu::buildGroups()
{
    // Rebuilding discards the previous groups, their open state and expand rects. Predefined
    // groups come first, in setup order, and begin with no entries.
    groups.clear();
    for (const auto& predefined : predefinedGroups) {
        PreferencesMenuGroup group;
        group.name = predefined.name;
        group.members = predefined.members;
        groups.push_back(std::move(group));
    }
    QV_ViewMan* vm = getViewManager();
    QV_PreferencesView* store = vm ? vm->getPreferencesView() : nullptr;
    const int32_t count = store ? store->getNumPreferences() : 0;
    for (int32_t i = 0; i < count; ++i) {
        // Entries keep raw pointers to the store's records; draw and choose dereference them
        // later.
        QV_Preference* preference = store->getPreferenceAt(i);
        if (!preference) continue;
        const std::string section = bounded(preference->section, QV_Preference::k_textSize);
        const std::string prefName = bounded(preference->name, QV_Preference::k_textSize);
        if (isGroupIgnored(section.c_str()) || isPreferenceIgnored(prefName.c_str())) continue;
        // A record with no value names would give an empty popup, so it gets no row at all.
        if (preference->uiInfo.numValues <= 0 || !preference->uiInfo.valueNames) {
            QV_STD::debugPrint("preference %s for control %s will not be shown in menu because there are no values "
                               "defined",
                               prefName.c_str(), section.c_str());
            continue;
        }
        PreferencesMenuGroup::Entry entry{preference, {}};
        for (const auto& shown : preferenceDisplayNames)
            if (shown.first == prefName) entry.displayName = shown.second;
        bool placed = false;
        // A record joins every group that lists its section, so one record can appear under
        // several headers.
        for (auto& group : groups)
            if (std::find(group.members.begin(), group.members.end(), section) != group.members.end()) {
                group.entries.push_back(entry);
                placed = true;
            }
        // A section no group lists gets its own group, named after the section and cut to 31
        // characters; later records of that section then match its members.
        if (!placed) {
            PreferencesMenuGroup group;
            group.name = bounded(section.c_str(), k_textMax);
            group.members.push_back(section);
            group.entries.push_back(entry);
            groups.push_back(std::move(group));
        }
    }
    // stable_sort keeps store order among rows whose shown names are equal.
    for (auto& group : groups)
        std::stable_sort(group.entries.begin(), group.entries.end(),
                         [](const auto& a, const auto& b) { return std::strcmp(a.shownName(), b.shownName()) < 0; });
}

// Forces the width to hold the list, the scrollbar and the padding, at least 100. With headerWidth
// 200, scrollbarWidth 15, padding 1 and offset 0 that gives 218. rowPitch is the cell height plus
// the gap, so a 12-point font gives 1.2 * 12 + 5 = 19.4.
void QV_View_PreferencesMenu::layout()
{
    visibleHeight = bounds.height;
    bounds.width = std::max(100.0f, scrollbarOffsetX + headerWidth + scrollbarWidth + 2.0f * float(padding));
    listArea = QV_Rect{bounds.x + float(padding), bounds.y + 1.0f, headerWidth, bounds.height - 2.0f};
    rowPitch = rowHeightFactor * FontSize + gapYRow;
}

// Sums per group a truncated header of headerHeight plus gap, the rows if the group is open, and
// half a gap, then adds one more gap. One open group of 3 rows at pitch 19.4 gives header 20,
// height int(58.2 + 20) = 78, sum int(80.5) = 80 and a total of 85.
int32_t QV_View_PreferencesMenu::getContentHeight() const
{
    int32_t sum = 0;
    for (const auto& group : groups) {
        const int32_t header = static_cast<int32_t>(headerHeight + gapYRow);
        const int32_t height =
            group.open ? static_cast<int32_t>(float(group.entries.size()) * rowPitch + float(header)) : header;
        sum = static_cast<int32_t>(float(sum) + float(height) + gapYRow / 2.0f);
    }
    return static_cast<int32_t>(float(sum) + gapYRow);
}

void QV_View_PreferencesMenu::clampScroll()
{
    // scrollOffset is kept in [lowest, 0]; lowest lets content taller than the list scroll up
    // until its end meets the list's bottom, and is 0 otherwise.
    const float lowest = -std::max(0.0f, float(getContentHeight()) - getListHeight());
    if (!(scrollOffset <= 0.0f)) scrollOffset = 0.0f; // also NaN
    if (scrollOffset < lowest) scrollOffset = lowest;
}

// X of the scrollbar measured from the control's left edge; mouseDown treats clicks left of it as
// list clicks.
float QV_View_PreferencesMenu::scrollbarX() const { return scrollbarOffsetX + headerWidth + 2.0f * float(padding); }

void QV_View_PreferencesMenu::setVisible(bool on, int32_t layerMask, bool withSiblings)
{
    QV_FontControl::setVisible(on, layerMask, withSiblings);
    // Work is skipped when hiding, or when the base call left the control hidden.
    if (!on || !visible) return;
    buildGroups();
    layout();
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    // Shows the menu in place of the preset browser overlay, hiding that overlay if it is visible.
    if (auto* browser = root ? dynamic_cast<QV_ViewControl*>(root->findByName("PresetBrowserOVL")) : nullptr)
        if (browser->isVisible(false)) browser->setVisible(false, k_allLayers, false);
    invalidate();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_PreferencesMenu::draw(QV_Context* context)
{
    if (!context) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_ILabel* info = findInfoLabel(vm);
    // Cleared on every drawing and refilled only if the latency row is drawn inside an open group,
    // so the note disappears when that group closes.
    if (info) info->setText("");
    QV_Colour* border = slotOr(this, k_colBorder, "black");
    QV_Colour* textColour = slotOr(this, k_colText, "red");
    QV_Colour* headerText = slotOr(this, k_colHeaderText, "black");
    QV_Colour* headerBand = slotOr(this, k_colHeader, "white");
    QV_Colour* nameColour = slotOr(this, k_colName, "white");
    QV_Colour* cellFill = getColour(k_colBackground);
    // Layout and clamping come first, so changed properties or content and a shorter list take
    // effect in this drawing.
    layout();
    clampScroll();
    const QV_ClipScope clip(context, bounds);

    context->pushClip();
    const float textSize = FontSize;
    if (font) context->setFont(font);
    // y is measured from bounds.y and starts one gap down, moved by the non-positive scroll
    // offset.
    float y = std::trunc(gapYRow + scrollOffset);
    // Rebuilt during this drawing; mouseDown and timer see only the cells pushed here.
    valueCells.clear();

    const QV_Rect pane{listArea.x - float(padding), listArea.y, headerWidth + 2.0f * float(padding), listArea.height};
    if (QV_Colour* fill = getColour(k_colPaneBackground)) {
        context->setPaintColour(fill);
        context->fillRect(pane);
    }
    if (QV_Colour* frame = getColour(k_colPaneBorder)) {
        context->setPaintColour(frame);
        context->frameRect(pane, 1.0f);
    }
    // Rows are clipped to the list area less 6 pixels at the top and 2 at the bottom.
    context->clipTo(QV_Rect{listArea.x, listArea.y + 6.0f, headerWidth, listArea.height - 8.0f});

    const float cellHeight = rowHeightFactor * textSize;
    for (auto& group : groups) {
        // Groups without rows draw no header and take no height here.
        if (group.entries.empty()) continue;
        const QV_Rect header{bounds.x + float(padding), bounds.y + y, headerWidth, headerHeight};
        context->pushClip();
        context->clipTo(header);
        const QV_Rect band{header.x + 0.5f, header.y + 0.5f, header.width - 1.0f, header.height - 1.0f};
        if (headerBand) {
            context->setPaintColour(headerBand);
            // The fill sits half a pixel inside the framed band, which is itself half a pixel
            // inside the header, so the frame is not painted over.
            context->fillRect({band.x + 0.5f, band.y + 0.5f, band.width - 1.0f, band.height - 1.0f});
        }
        if (border) {
            context->setPaintColour(border);
            context->frameRect(band, 1.0f);
        }
        const QV_Rect textRect{header.x + (headerTextAlignment == 0 ? headerFontSize / 2.0f : 0.0f),
                               header.y + float(headerTextVOffset), headerWidth, headerHeight};
        if (headerText) context->setPaintColour(headerText);
        context->setFontSize(headerFontSize);
        context->drawText(group.name.c_str(), textRect, headerTextAlignment, 1);
        if (underscoreLength > 0.0f) {
            const float ly = header.y + headerHeight - 0.5f + underscoreOffsetY;
            context->drawLine({textRect.x, ly}, {textRect.x + underscoreLength, ly}, underscoreWidth);
        }
        context->popClip();
        // The expand rect is only updated here, and mouseDown hit-tests it. Its side is
        // headerHeight * factor, centred in the header's right square: with 15 and 0.8, a 12-pixel
        // square inset 1.5.
        if (showExpandButtons) {
            const float side = headerHeight * expandButtonSizeFactor;
            group.expandRect = QV_Rect{header.x + headerWidth - headerHeight + (headerHeight - side) / 2.0f,
                                       header.y + (headerHeight - side) / 2.0f, side, side};
            if (headerText) {
                context->setPaintColour(headerText);
                context->frameRect(group.expandRect, 1.0f);
            }
            if (QV_Graphic* expand = getGraphic(2))
                expand->drawFrame(context, group.expandRect, group.open ? 1.0f : 0.0f, 0.0f, 1.0f, nullptr, nullptr);
        }
        y = std::trunc(headerHeight + gapYRow + y);
        if (!group.open) continue;
        context->setFontSize(textSize);
        for (const auto& entry : group.entries) {
            QV_Preference* preference = entry.preference;
            char shown[80];
            QV_STD::Snprintf(shown, sizeof shown, "%s", entry.shownName());
            // The latency row gets an asterisk and puts its note in the info label, but only when
            // that label exists.
            if (std::strcmp(preference->name, "BaseLatencyBuffer16") == 0 && info) {
                info->setText(k_latencyNote);
                QV_STD::Snprintf(shown, sizeof shown, "* %s", entry.shownName());
            }
            const float nameX = bounds.x + float(padding) + propertyNameOffsetX;
            // In edit mode the name cell is outlined in red to show its layout box.
            if (isInEditMode()) {
                if (QV_Colour* red = vm ? vm->findColour("red") : nullptr) context->setPaintColour(red);
                context->frameRect({nameX + 0.5f, bounds.y + y + 0.5f, propertyNameWidth - 1.0f, cellHeight - 1.0f},
                                   0.5f);
            }
            const QV_Rect nameRect{nameX + (nameTextAlignment == 0 ? textSize / 2.0f : 0.0f),
                                   bounds.y + y + FontVOffset, propertyNameWidth, textSize * 1.1f};
            if (nameColour) context->setPaintColour(nameColour);
            context->drawText(shown, nameRect, nameTextAlignment, 1);
            // Rows of kind -1 show only a name: they get no cell, so they cannot be clicked.
            if (preference->uiInfo.kind != -1) {
                const char* current = preference->value;
                const char* cellText = getValueDisplayText(preference->name, current);
                // Without display text, the raw value is shown only if it is one of the record's
                // value names; otherwise the cell reads "-select-".
                if (!cellText) {
                    cellText = "-select-";
                    for (int32_t v = 0; v < preference->uiInfo.numValues; ++v)
                        if (std::strncmp(preference->uiInfo.valueNames[v], current, 32) == 0) cellText = current;
                }
                // cellX is relative to the control, matching the rel point that mouseDown tests
                // against.
                const float cellX = float(padding) + propertyNameOffsetX + propertyNameWidth + gapXColumn;
                const QV_Rect cell{bounds.x + cellX, bounds.y + y, valueWidth, cellHeight};
                if (cellFill) {
                    context->setPaintColour(cellFill);
                    context->fillRect({cell.x + 0.5f, cell.y + 0.5f, cell.width - 1.0f, cell.height - 1.0f});
                }
                if (border) {
                    context->setPaintColour(border);
                    context->frameRect(cell, 1.0f);
                }
                if (textColour) context->setPaintColour(textColour);
                const QV_Rect valueRect{cell.x + (valueTextAlignment == 0 ? textSize / 2.0f : 0.0f),
                                        cell.y + FontVOffset, valueWidth, textSize * 1.1f};
                context->drawText(cellText, valueRect, valueTextAlignment, 1);
                // The hit rect is one pixel larger on each side than the drawn cell; drawnValue is
                // what timer compares against.
                valueCells.push_back({QV_Rect{cellX - 1.0f, y - 1.0f, valueWidth + 2.0f, cellHeight + 2.0f}, preference,
                                      bounded(current, QV_Preference::k_textSize)});
            }
            // Truncation keeps each row on a whole pixel as y accumulates fractional pitches.
            y = std::trunc(y + rowPitch);
        }
        y = std::trunc(y + gapYRow / 2.0f);
    }
    context->popClip();

    // The scrollbar, relative to the control's top left. Its buttons are
    // square while the menu is tall enough for both, else they share its
    // height, and the track takes what is left between them.
    const float w = scrollbarWidth;
    const float x = bounds.x + scrollbarX();
    const float top = bounds.y;
    // Buttons are min(floor(height / 2), width): a 300-high menu with width 15 gets 15, a 20-high
    // one gets 10. Below 2 they are not drawn.
    const float button = std::clamp(std::floor(bounds.height / 2.0f), 0.0f, w);
    if (border) context->setPaintColour(border);
    const QV_Rect up{x + 0.5f, top + 0.5f, w - 1.0f, button - 1.0f};
    if (button >= 2.0f) {
        context->frameRect(up, 1.0f);
        if (QV_Graphic* g = getGraphic(0)) g->drawFrame(context, up, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
    // trackTop, trackLength, thumbTop, thumbLength and downButtonTop are relative to the control's
    // top and read by mouseDown and mouseDrag. Height 300 with 15-pixel buttons gives a track from
    // 18, 264 long.
    trackTop = 1.2f * button;
    trackLength = std::max(0.0f, bounds.height - 2.4f * button);
    const QV_Rect track{x + 1.0f, top + trackTop + 1.0f, w - 2.0f, trackLength - 2.0f};
    if (trackLength > 2.0f) {
        if (QV_Colour* fill = getColour(k_colTrack)) {
            context->setPaintColour(fill);
            context->fillRect(track);
        }
        if (border) {
            context->setPaintColour(border);
            context->frameRect(track, 1.0f);
        }
    }
    const float inset = 0.15f * w;
    const float innerTop = trackTop + inset;
    const float innerLength = std::max(0.0f, trackLength - 2.0f * inset);
    const float content = float(getContentHeight());
    const float listHeight = getListHeight();
    // Thumb length is the visible share of the inner track, at least twice the width and at most
    // the inner track. Inner 259.5 with list 280 and content 560 gives 129.75.
    thumbLength = content > 0.0f ? listHeight / content * innerLength : innerLength;
    thumbLength = std::min(std::max(thumbLength, 2.0f * w), innerLength);
    // Content no taller than the list has nothing to scroll: the thumb stays
    // at the top instead of dividing by that difference.
    const float room = content - listHeight;
    // |scrollOffset| / room runs from 0 to 1 as the list scrolls, moving the thumb over the free
    // inner track.
    thumbTop = room > 0.0f ? innerTop + std::fabs(scrollOffset) / room * (innerLength - thumbLength) : innerTop;
    const QV_Rect thumb{x + inset + 0.5f, top + thumbTop + 0.5f, w - 2.0f * inset - 1.0f, thumbLength - 1.0f};
    // Without a thumb colour the border colour is used.
    QV_Colour* handle = getColour(k_colThumb) ? getColour(k_colThumb) : border;
    if (handle && thumb.height > 0.0f) {
        context->setPaintColour(handle);
        context->fillRect(thumb);
    }
    downButtonTop = bounds.height - button;
    const QV_Rect down{x + 0.5f, top + downButtonTop + 0.5f, w - 1.0f, button - 1.0f};
    if (button >= 2.0f) {
        if (border) {
            context->setPaintColour(border);
            context->frameRect(down, 1.0f);
        }
        if (QV_Graphic* g = getGraphic(1)) g->drawFrame(context, down, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_PreferencesMenu::mouseDown(const QV_Point& point, int32_t)
{
    // Cleared first, so a click outside any cell leaves performMenu nothing to store.
    editedPreference = nullptr;
    const QV_Point rel{point.x - bounds.x, point.y - bounds.y};
    QV_ViewMan* vm = getViewManager();
    for (const auto& cell : valueCells) {
        // Cells are tested first, so a click on a value opens its menu before any scrollbar or
        // expand handling.
        if (!contains(cell.rect, rel) || !cell.preference || cell.preference->uiInfo.kind == -1 || !vm) continue;
        QV_Preference* preference = cell.preference;
        editedPreference = preference;
        // Each item's data is the record's own value-name string, which choose copies; the current
        // value is checked, and display text replaces the name where set.
        vm->beginPopupMenu(this, rel, 0);
        for (int32_t v = 0; v < preference->uiInfo.numValues; ++v) {
            const char* valueName = preference->uiInfo.valueNames[v];
            const char* text = getValueDisplayText(preference->name, valueName);
            const bool current = std::strncmp(valueName, preference->value, 32) == 0;
            vm->addMenuItem(0, (k_commandChoose << 16) | k_kindOwn, text ? text : valueName,
                            const_cast<char*>(valueName), current ? k_stateChecked : k_stateChoice, nullptr);
        }
        return vm->showPopupMenu();
    }
    // Any click left of the scrollbar that missed a cell toggles each group whose expand rect
    // holds the point; expandRect is in window coordinates, so point is used, not rel.
    if (rel.x < scrollbarX()) {
        for (auto& group : groups)
            if (contains(group.expandRect, point)) group.open = !group.open;
        invalidate();
        return false;
    }
    const float w = scrollbarWidth;
    const float content = float(getContentHeight());
    // A page step is a fifth of the track beyond the thumb, at least 10: track 264 with a visible
    // part of 132 and width 15 gives 0.2 * 132 = 26.4.
    const float shownPart = content > 0.0f ? getListHeight() / content * trackLength : trackLength;
    const float step = std::max(10.0f, 0.2f * (trackLength - std::max(2.0f * w, shownPart)));
    // A press between track top and down button starts a drag. grabOffset changes only when the
    // press lands on the thumb, else the previous grab point is kept.
    if (rel.y > trackTop && rel.y < downButtonTop) {
        thumbDrag = true;
        if (rel.y >= thumbTop && rel.y <= thumbTop + thumbLength) grabOffset = rel.y - thumbTop;
        return true;
    }
    // At or below the down button the content moves up, the offset going more negative; anywhere
    // above the track, including the up button, moves it toward the top.
    if (rel.y >= downButtonTop)
        scrollOffset -= step;
    else
        scrollOffset += step;
    clampScroll();
    invalidate();
    return false;
}

void QV_View_PreferencesMenu::mouseDoubleClick(const QV_Point& point, int32_t modifiers)
{
    mouseDown(point, modifiers);
}

void QV_View_PreferencesMenu::mouseDrag(const QV_Point& point, int32_t)
{
    // Drags outside the track are ignored. The offset follows the pointer's distance from the
    // grabbed point, unclamped here; the next draw's clampScroll bounds it.
    const float y = point.y - bounds.y;
    if (!thumbDrag || y < trackTop || y > trackTop + trackLength) return;
    scrollOffset -= y - (grabOffset + thumbTop);
    invalidate();
}

void QV_View_PreferencesMenu::mouseUp(const QV_Point&, int32_t) { thumbDrag = false; }

void QV_View_PreferencesMenu::mouseWheel(int32_t direction, int32_t)
{
    // Content shorter than the list cannot scroll, so the wheel only returns it to the top.
    if (float(getContentHeight()) < getListHeight()) {
        scrollOffset = 0.0f;
        invalidate();
        return;
    }
    // Direction times speed, truncated: direction 1 at speed 10 adds 10, toward the top. Amounts
    // of -1, 0 or 1 are dropped.
    const int32_t a = static_cast<int32_t>(float(direction) * scrollSpeed);
    if (a > 1 || a < -1) {
        scrollOffset += float(a);
        clampScroll();
        invalidate();
    }
}

// ---------------------------------------------------------------------------
// Choosing a value
// ---------------------------------------------------------------------------

bool QV_View_PreferencesMenu::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 or a missing item does nothing and returns true.
    if (index == 0 || !item) return true;
    // Only items this menu built, with the choose command, are stored here; all other menus go to
    // the base, and edit mode then re-lays out for changed properties.
    if (menuValue == 0 && (item->id & 0xffff) == k_kindOwn) {
        if ((item->id >> 16) != k_commandChoose) return true;
        if (!editedPreference || editedPreference->uiInfo.kind == -1 || !item->data) {
            QV_STD::debugPrint("ERROR!! Well, currentEditPref should not be null at this point..");
            return true;
        }
        choose(static_cast<const char*>(item->data));
        return false;
    }
    const bool handled = QV_FontControl::performMenu(position, menuValue, index, item);
    if (isInEditMode()) {
        layout();
        invalidate();
    }
    return handled;
}

// Stores a chosen value for editedPreference; most values go through setPreference and a full
// redraw, but three names take their own paths.
void QV_View_PreferencesMenu::choose(const char* value)
{
    QV_ViewMan* vm = getViewManager();
    QV_Preference* p = editedPreference;
    if (!vm || !p) return;
    // Copies: storing the preference may rewrite the record's fields.
    const std::string section = bounded(p->section, QV_Preference::k_textSize);
    const std::string prefName = bounded(p->name, QV_Preference::k_textSize);
    const std::string chosen = bounded(value, QV_Preference::k_textSize);
    const int32_t id = p->id;
    const int32_t type = p->type;

    // Graphics Gamma passes the index of the matching value name to the view manager and returns
    // without storing a preference here.
    if (prefName == "Graphics Gamma") {
        for (int32_t v = 0; v < p->uiInfo.numValues; ++v)
            if (std::strncmp(p->uiInfo.valueNames[v], chosen.c_str(), 32) == 0) vm->setGraphicsGamma(v);
        return;
    }
    // The UI size scale is applied here, then the value is still stored below like any other.
    if (prefName == "DefaultUISize") {
        for (int32_t s = 0; s < 14; ++s)
            if (chosen == k_uiSizes[s]) vm->setGuiScale(0.7f + 0.1f * float(s));
    }
    // A skin is looked up by name. If one matches, the GFile text parameter is set, the skin is
    // selected and the preference is stored quietly before returning. If none matches, the value
    // is stored normally below.
    if (prefName == "DefaultSkin") {
        for (int32_t n = 0;; ++n) {
            QV_SkinRecord* skin = vm->getSkinRecord(n);
            if (!skin) break;
            if (bounded(skin->name, sizeof skin->name) != chosen) continue;
            QV_View_Interface* vi = vm->getEditorInterface();
            if (params_Info* file = vi ? vi->findParameter("PCore", "GFile") : nullptr) {
                // A text parameter takes its whole block.
                const size_t size = file->maxValue > 32.0f ? static_cast<size_t>(file->maxValue) : 32;
                std::vector<char> text(size + 1, 0);
                QV_STD::copyText(text.data(), size, chosen.c_str());
                vi->setParameterFromView(file->ParamID, text.data());
            }
            vm->selectSkin(n);
            vm->setPreferenceQuietly(section.c_str(), prefName.c_str(), chosen.c_str(), id, type, true);
            return;
        }
    }
    vm->setPreference(section.c_str(), prefName.c_str(), chosen.c_str(), id, type, true);
    // Wire settings are also broadcast to controls so they can pick up the change.
    if (prefName == "WireTransparency" || prefName == "WireWeight")
        vm->sendMessage(k_maskControls, k_msgWirePreferencesChanged, 0, nullptr);
    vm->redrawAll();
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

int32_t QV_View_PreferencesMenu::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    // Appends 22 descriptors after the base's, or none if they would not all fit. Several point at
    // the static members shared by all menus.
    int32_t count = QV_FontControl::getPropertyDescriptors(list);
    if (!list || count + 22 > k_maxPropertyDescriptors) return count;
    const int32_t F = QV_PROPERTY_FLOAT;
    const int32_t I = QV_PROPERTY_INT;
    list[count++] = makePropertyDescriptor(F, "headerWidth", &headerWidth, 1, 400, 200, 1);
    list[count++] = makePropertyDescriptor(F, "headerFontSize", &headerFontSize, 10, 50, 10, 1);
    list[count++] = makePropertyDescriptor(F, "headerHeight", &headerHeight, 10, 70, 10, 1);
    list[count++] = makePropertyDescriptor(I, "padding", &padding, 1, 30, 1, 1);
    list[count++] = makePropertyDescriptor(I, "headerTextVOffset", &headerTextVOffset, -30, 30, 0, 1);
    list[count++] = makePropertyDescriptor(I, "nameTextAlignment", &nameTextAlignment, 0, 2, 1, 1);
    list[count++] = makePropertyDescriptor(I, "headerTextAlignment", &headerTextAlignment, 0, 2, 1, 1);
    list[count++] = makePropertyDescriptor(I, "valueTextAlignment", &valueTextAlignment, 0, 2, 1, 1);
    list[count++] = makePropertyDescriptor(F, "gapYRow", &gapYRow, 1, 50, 10, 1);
    list[count++] = makePropertyDescriptor(F, "gapXColumn", &gapXColumn, 1, 100, 10, 1);
    list[count++] = makePropertyDescriptor(F, "rowHeightFactor", &rowHeightFactor, 1, 10, 1.2f, 0.1f);
    list[count++] = makePropertyDescriptor(F, "propertyNameOffsetX", &propertyNameOffsetX, 1, 300, 100, 1);
    list[count++] = makePropertyDescriptor(F, "valueWidth", &valueWidth, 1, 300, 100, 1);
    list[count++] = makePropertyDescriptor(F, "propertyNameWidth", &propertyNameWidth, 1, 300, 100, 1);
    list[count++] = makePropertyDescriptor(F, "scrollbarOffsetX", &scrollbarOffsetX, 1, 100, 10, 1);
    list[count++] = makePropertyDescriptor(F, "scrollbarWidth", &scrollbarWidth, 1, 100, 15, 1);
    list[count++] = makePropertyDescriptor(F, "expandButtonSizeFactor", &expandButtonSizeFactor, 0.1f, 1, 0.8f, 0.1f);
    list[count++] = makePropertyDescriptor(F, "scrollSpeed", &scrollSpeed, 1, 100, 1, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "showExpandButtons", &showExpandButtons, 0, 1, 0, 1);
    list[count++] = makePropertyDescriptor(F, "HLUnderscoreLength", &underscoreLength, 0, 300, 0, 1);
    list[count++] = makePropertyDescriptor(F, "HLUnderscoreOffsetY", &underscoreOffsetY, -50, 50, 0, 1);
    list[count++] = makePropertyDescriptor(F, "HLUnderscoreWidth", &underscoreWidth, 1, 10, 2, 0.1f);
    return count;
}

// Writes the integer settings and the setup lists in the same forms setProperty reads:
// "section->group", "name->display", "preference:value->display".
void QV_View_PreferencesMenu::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_FontControl::writePropertyLines(file);
    writeInt(file, name, "nameTextAlignment", nameTextAlignment);
    writeInt(file, name, "headerTextAlignment", headerTextAlignment);
    writeInt(file, name, "valueTextAlignment", valueTextAlignment);
    writeInt(file, name, "padding", padding);
    writeInt(file, name, "headerTextVOffset", headerTextVOffset);
    writeInt(file, name, "showExpandButtons", showExpandButtons);
    // One AddToGroup line per member, so reading them back rebuilds each group in member order.
    for (const auto& group : predefinedGroups)
        for (const auto& member : group.members) writeLine(file, name, "AddToGroup", member + "->" + group.name);
    for (const auto& entry : preferenceDisplayNames)
        writeLine(file, name, "PreferenceDisplayName", entry.first + "->" + entry.second);
    for (const auto& entry : valueDisplayNames)
        writeLine(file, name, "ValueDisplayName", entry.preference + ":" + entry.value + "->" + entry.display);
    for (const auto& section : groupIgnoreList) writeLine(file, name, "AddToGroupIgnoreList", section);
    for (const auto& preferenceName : preferenceIgnoreList)
        writeLine(file, name, "AddToPreferenceIgnoreList", preferenceName);
}

void QV_View_PreferencesMenu::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base goes first, so descriptor-backed values are already set before the keys below are
    // handled.
    QV_FontControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    const std::string key = propertyName;
    const std::string value = valueText;
    float f = 0.0f;
    int32_t n = 0;
    // Sizes, gaps, widths, offsets and alignments have descriptors: the base
    // read them already, kept inside their ranges (a skin's NaN or 1e9 would
    // reach integer casts in layout and drawing).
    auto split = [&](const std::string& text, const char* delimiter, std::string& left, std::string& right) {
        const size_t at = text.find(delimiter);
        if (at == std::string::npos) {
            QV_STD::debugPrint("QV_View_PreferencesMenu::setProperty no delimiter '%s' found, will ignore: %s",
                               delimiter, valueText);
            return false;
        }
        left = text.substr(0, std::min(at, k_partMax));
        right = text.substr(at + std::strlen(delimiter)).substr(0, k_partMax);
        return true;
    };

    std::string left;
    std::string right;
    // "section->group" adds the section to an existing predefined group of that name, or creates
    // the group. Groups that come from the store only appear at buildGroups.
    if (key == "AddToGroup") {
        if (!split(value, "->", left, right)) return;
        for (auto& group : predefinedGroups)
            if (group.name == right) {
                group.members.push_back(left);
                return;
            }
        PreferencesMenuGroup group;
        group.name = right;
        group.members.push_back(left);
        predefinedGroups.push_back(std::move(group));
        QV_STD::debugPrint("AddToGroup predefinedGroups: %d", static_cast<int32_t>(predefinedGroups.size()));
        return;
    }
    if (key == "PreferenceDisplayName") {
        if (split(value, "->", left, right)) setPreferenceDisplayName(left.c_str(), right.c_str());
        return;
    }
    // "All:on->Yes" gives the preference "All" and the rest "on->Yes", which then splits into
    // value "on" and display "Yes".
    if (key == "ValueDisplayName") {
        std::string preference;
        std::string rest;
        if (!split(value, ":", preference, rest)) return;
        // The value and its text come after the first ':' whole, not cut.
        rest = value.substr(value.find(':') + 1);
        if (split(rest, "->", left, right)) setValueDisplayName(preference.c_str(), left.c_str(), right.c_str());
        return;
    }
    // Ignore entries are appended as they come, cut to 31 characters; duplicates are kept.
    if (key == "AddToGroupIgnoreList") {
        groupIgnoreList.push_back(bounded(valueText, k_textMax));
        return;
    }
    if (key == "AddToPreferenceIgnoreList") {
        preferenceIgnoreList.push_back(bounded(valueText, k_textMax));
        return;
    }

    if (key == "displayTextAlignment") {
        if (std::sscanf(valueText, "%d", &n) == 1) displayTextAlignment = n;
    } else if (key == "displayTextVAlignment") {
        if (std::sscanf(valueText, "%d", &n) == 1) displayTextVAlignment = n;
    } else if (key == "displayTextSize") {
        if (std::sscanf(valueText, "%f", &f) == 1) displayTextSize = f;
    } else if (key == "showExpandButtons") {
        // Written as a number, where the flag reader takes only "YES".
        if (std::sscanf(valueText, "%d", &n) == 1) showExpandButtons = n != 0 ? 1 : 0;
    }
    // Reached for the four display keys and any unhandled key, so those changes are laid out and
    // shown.
    layout();
    invalidate();
}

void QV_View_PreferencesMenu::copyPropertiesTo(QV_ViewControl* copy)
{
    // Only displayTextSize goes to another preferences menu; a copy of any other type is left
    // unchanged.
    if (auto* other = dynamic_cast<QV_View_PreferencesMenu*>(copy)) other->displayTextSize = displayTextSize;
}
