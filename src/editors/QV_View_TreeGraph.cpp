/*
 * Lists the children of one control, one row each below a header strip, and turns mouse gestures
 * on that list into edits of the control tree. itemAtRow maps an offset below the header to the
 * visible child in that row, scrolled by firstRow, and drawing and every mouse handler go through
 * it. mouseDown picks a gesture from where the press lands (header, walk-down strip, eye column or
 * name area) and stores it in mode. mouseDrag repeats that gesture on each row passed, and mouseUp
 * finishes a move by reordering the dragged control among its siblings. currentParent and dragged
 * are cleared when their controls announce they are going.
 */
#include "editors/QV_View_TreeGraph.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewMan.h"

namespace {

// Colour slot names handed to initControl; their order must match the Colour enum, since drawRow
// and draw index colours[] with those values.
const char k_colourNames[5][32] = {"BackGround", "Border", "Text", "Cell back", "Cell selected"};
// Indices into colours[]; a slot left unset is null, and each use below checks for that.
enum Colour : int32_t { k_background, k_border, k_text, k_cellBack, k_cellSelected };

constexpr int32_t k_labelBelowCentre = 23 << 8;
// The eye column on the left, the walk-down column on the right.
constexpr float k_eyeColumn = 40.0f;
// Space in pixels put both before the parent thumbnail and after it.
constexpr float k_thumbnailGap = 12.0f;
// Any of these control flags set on an item draws its name in k_markedText instead of the text
// colour.
constexpr int32_t k_overlayNameFlags = 0x1C000;
constexpr uint32_t k_markedText = 0x004000ffu;
// Fill for the band that follows the pointer while a row is being moved.
constexpr uint32_t k_dropBand = 0xffffff40u;

void fillWith(QV_Context* context, QV_Colour* colour, const QV_Rect& rect)
{
    // A null colour slot draws nothing, so whatever was painted underneath stays visible.
    if (!colour) return;
    context->setPaintColour(colour);
    context->fillRect(rect);
}

// Draws a graphic at its own size, centred on the height of cell from its
// left edge; answers its width (0 without graphic).
float drawAtOwnSize(QV_Context* context, QV_Graphic* graphic, const QV_Rect& cell)
{
    if (!graphic) return 0.0f;
    const float w = graphic->getWidth();
    const float h = graphic->getHeight();
    // Vertically centred in the cell: for cell.y 100, cell.height 38 and a graphic 20 high, it is
    // drawn from y 109.
    graphic->drawFrame(context, {cell.x, cell.y + (cell.height - h) * 0.5f, w, h}, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    return w;
}

// The caption of a row: the parameter of the first bound port, else the label.
const char* captionOf(QV_ViewControl* item)
{
    // Ports are tried in order and the first one bound to a parameter wins; null ports are
    // skipped.
    for (int32_t i = 0; i < item->getNumPorts(); ++i) {
        QV_PortRecord* port = item->getPort(i);
        if (port && port->parameter) return port->parameter->name;
    }
    const char* label = item->getLabelText();
    // An empty label counts as no caption, so drawRow falls back to the single-line layout with
    // only the name.
    return label && *label ? label : nullptr;
}

// Counts every child, hidden ones included, unlike itemAtRow, which lists only visible children.
int32_t countChildren(QV_ViewControl* control)
{
    int32_t n = 0;
    for (QV_ViewControl* c = control->getFirstChildControl(); c; c = c->getNextSiblingControl()) ++n;
    return n;
}

} // namespace

const ControlTypeInfo QV_View_TreeGraph::typeInfo = {
    "TreeGraph", 24, 24, k_labelBelowCentre, &QV_View_TreeGraph::create, nullptr, 0};

QV_ViewControl* QV_View_TreeGraph::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_TreeGraph(viewMan, bounds);
}

QV_View_TreeGraph::QV_View_TreeGraph(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), firstRow(0), rowHeight(k_rowHeight), headerHeight(k_headerHeight),
      currentParent(nullptr), dragged(nullptr), dragY(0.0f), mode(k_modeHide)
{
    char instanceName[k_guiNameSize];
    // Snprintf is bounded by the buffer, so a long number is cut rather than overflowing
    // k_guiNameSize.
    QV_STD::Snprintf(instanceName, sizeof instanceName, "TreeGraph %d", instanceNumber);
    setName(instanceName);
    creator = &QV_View_TreeGraph::create;
    // Registers the five colour slots named by k_colourNames; colours[] is indexed by the Colour
    // enum afterwards.
    initControl(0, 0, nullptr, 0, nullptr, 5, k_colourNames, 0, nullptr, false);
}

QV_View_TreeGraph::~QV_View_TreeGraph() = default;

const ControlTypeInfo* QV_View_TreeGraph::getControlTypeInfo() const { return &typeInfo; }

void QV_View_TreeGraph::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // A control leaving the tree is listed no more (every control of a
    // deleted subtree announces itself).
    if (message == k_msgControlGoing && sender) {
        // With currentParent null, listedParent falls back to the root view, and firstRow restarts
        // at its top.
        if (sender == static_cast<QV_Object*>(currentParent)) {
            currentParent = nullptr;
            firstRow = 0;
        }
        if (sender == static_cast<QV_Object*>(dragged)) {
            dragged = nullptr;
            // mode returns to hide, the idle value mouseUp also leaves behind, so draw shows no
            // drop band.
            mode = k_modeHide;
        }
    }
    // Passed on in every case, so the base class still handles this message and all others.
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

void QV_View_TreeGraph::showChildrenOf(QV_ViewControl* parent)
{
    currentParent = parent;
    firstRow = 0;
    // Any drag in progress is dropped, since its control need not be in the newly listed level.
    dragged = nullptr;
    invalidate();
}

QV_ViewControl* QV_View_TreeGraph::listedParent()
{
    // Fallback chosen once and stored, so later calls keep listing the root view; null when there
    // is no view manager.
    if (!currentParent) {
        QV_ViewMan* vm = getViewManager();
        currentParent = vm ? vm->getRootView() : nullptr;
    }
    return currentParent;
}

QV_ViewControl* QV_View_TreeGraph::itemAtRow(float y, int32_t* depth)
{
    if (depth) *depth = 0;
    // Truncating division: an offset of 85 with rowHeight 40 gives row 2.
    const int32_t row = static_cast<int32_t>(y / static_cast<float>(rowHeight));
    // Only rows that fit fully are listed: a view 200 high with a 24 header holds 176 / 40 = 4
    // rows.
    const int32_t rows = static_cast<int32_t>((bounds.height - static_cast<float>(headerHeight)) / rowHeight);
    // A row beyond the view's rows answers null even when more children exist, so callers read
    // that as scrolling off the end.
    if (row >= rows || row < 0) return nullptr;
    QV_ViewControl* parent = listedParent();
    if (!parent) return nullptr;
    int32_t count = 0;
    for (QV_ViewControl* c = parent->getFirstChildControl(); c; c = c->getNextSiblingControl())
        if (c->isVisible(false)) ++count;
    // A list that became shorter is pulled back before the row is looked
    // up, so the row shows what the next lookup shows too.
    if (count < rows + firstRow) {
        // With 5 visible children, 4 rows and firstRow 3, 5 < 7 pulls firstRow back to 1; with
        // only 2 children it becomes 0.
        firstRow = std::max(count - rows, 0);
        invalidate();
    }
    int32_t index = 0;
    for (QV_ViewControl* c = parent->getFirstChildControl(); c; c = c->getNextSiblingControl()) {
        if (!c->isVisible(false)) continue;
        // Counts only visible children, the same ones counted above, so row and index agree.
        if (index == row + firstRow) return c;
        ++index;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

void QV_View_TreeGraph::mouseWheel(int32_t direction, int32_t)
{
    // A positive direction shows earlier rows and stops at 0; itemAtRow then clamps the far end
    // against the list length.
    firstRow = std::max(firstRow - direction, 0);
    itemAtRow(0.0f);
    invalidate();
}

// Answers true only after starting a gesture on a row (select, deselect, move, hide or show);
// presses on the header, the walk-down strip or an empty row answer false.
bool QV_View_TreeGraph::mouseDown(const QV_Point& point, int32_t modifiers)
{
    dragged = nullptr;
    invalidate();
    QV_ViewMan* vm = getViewManager();
    const float x = point.x - bounds.x;
    const float y = point.y - bounds.y;
    // A press on the header's bottom edge still counts as the header.
    if (y <= static_cast<float>(headerHeight)) {
        // Up one level; the root view's list is the top.
        QV_ViewControl* parent = listedParent();
        QV_ViewControl* above = parent ? parent->getParentControl() : nullptr;
        // Walking up stops at the root view's level even when the root view has a parent control.
        if (above && vm && parent != static_cast<QV_ViewControl*>(vm->getRootView())) {
            currentParent = above;
            firstRow = 0;
        }
        return false;
    }
    QV_ViewControl* item = itemAtRow(y - static_cast<float>(headerHeight));
    if (!item) return false;
    QV_STD::debugPrint("TOUCH %s", item->name);
    // The walk-down strip is the rightmost k_eyeColumn pixels (x above 260 in a view 300 wide),
    // and only for rows with children; elsewhere the press falls through to the name area.
    if (x > bounds.width - k_eyeColumn && item->getFirstChildControl()) {
        currentParent = item;
        firstRow = 0;
        return false;
    }
    if (x >= k_eyeColumn) {
        const bool shift = (modifiers & k_modShift) != 0;
        // Without shift, an unselected row becomes the only selection and starts a move; with
        // shift it joins the selection and later rows passed are selected too.
        if (!item->isSelected()) {
            mode = k_modeSelect;
            if (!shift) {
                if (vm) vm->selectControl(nullptr, false);
                mode = k_modeMove;
                dragY = point.y;
                dragged = item;
            }
            if (vm) vm->selectControl(item, true);
            item->updateInspector();
        } else if (!shift) {
            mode = k_modeMove;
            dragged = item;
            dragY = point.y;
        } else {
            if (vm) vm->selectControl(item, false);
            mode = k_modeDeselect;
        }
        return true;
    }
    item->invalidate();
    // In the eye column the hidden flag is toggled, and mode takes the new state, so dragging
    // copies that state onto each row passed.
    const int32_t flags = item->getControlFlags() ^ k_ctrlHiddenFromHits;
    item->setControlFlags(flags);
    mode = (flags & k_ctrlHiddenFromHits) ? k_modeHide : k_modeShow;
    return true;
}

void QV_View_TreeGraph::mouseDrag(const QV_Point& point, int32_t)
{
    QV_STD::debugPrint("QV_View_TreeGraph::mouseDrag");
    const float x = point.x - bounds.x;
    const float y = point.y - bounds.y;
    // Drags beyond the view's left or right edge are ignored.
    if (x < 0.0f || x > bounds.width) return;
    QV_ViewMan* vm = getViewManager();
    // Over the header the list scrolls to earlier rows; below the last listed row it scrolls to
    // later ones, and itemAtRow clamps the result.
    QV_ViewControl* item = y <= headerHeight ? nullptr : itemAtRow(y - static_cast<float>(headerHeight));
    if (y <= static_cast<float>(headerHeight)) {
        mouseWheel(1, 0);
    } else if (!item) {
        mouseWheel(-1, 0);
    } else {
        switch (mode) {
        case k_modeHide:
        case k_modeShow: {
            const int32_t flags = item->getControlFlags();
            // The state chosen at the press is set, not toggled, so passing a row twice leaves it
            // unchanged.
            item->setControlFlags(mode == k_modeHide ? flags | k_ctrlHiddenFromHits : flags & ~k_ctrlHiddenFromHits);
            item->invalidate();
            break;
        }
        case k_modeSelect:
            QV_STD::debugPrint("k_TreeViewPaintMode_Select");
            // Rows already selected are skipped, so updateInspector runs only for rows newly
            // added.
            if (item->isSelected()) break;
            QV_STD::debugPrint("yep");
            if (vm) vm->selectControl(item, true);
            item->invalidate();
            item->updateInspector();
            break;
        case k_modeDeselect:
            if (item->isSelected()) {
                if (vm) vm->selectControl(item, false);
                item->invalidate();
            }
            break;
        case k_modeMove:
            // A move only records the pointer; the reorder itself happens in mouseUp, and draw
            // uses dragY for the band.
            dragY = point.y;
            invalidate();
            return;
        default: break;
        }
    }
    invalidate();
}

void QV_View_TreeGraph::mouseUp(const QV_Point& point, int32_t)
{
    const float x = point.x - bounds.x;
    const float y = point.y - bounds.y;
    // Only the horizontal extent is checked; a release outside it finds no item and only resets
    // the gesture.
    const bool inside = x >= 0.0f && x <= bounds.width;
    QV_ViewControl* item = inside && y > headerHeight ? itemAtRow(y - static_cast<float>(headerHeight)) : nullptr;
    // Releasing over the header or past the last row scrolls once and ends the gesture without
    // reordering.
    if (inside && (y <= static_cast<float>(headerHeight) || !item)) {
        mouseWheel(y <= static_cast<float>(headerHeight) ? 1 : -1, 0);
        mode = k_modeHide;
        return;
    }
    if (item && mode == k_modeMove && dragged) {
        if (item == dragged) {
            QV_STD::debugPrint("on same!");
        } else if (dragged->parent == item->parent) {
            // Which half of its row the last drag position lay in decides the side: with header 24
            // and bounds.y 0, dragY 114 gives 2.25 (before), dragY 130 gives 2.65 (after).
            const float rows = (dragY - (static_cast<float>(headerHeight) + bounds.y)) / static_cast<float>(rowHeight);
            if (rows - std::floor(rows) >= 0.5f) {
                QV_STD::debugPrint("inserting after %s", item->name);
                dragged->insertAfter(item);
            } else {
                QV_STD::debugPrint("inserting before %s", item->name);
                dragged->insertBefore(item);
            }
        }
    }
    mode = k_modeHide;
    dragged = nullptr;
    invalidate();
    // The parent is redrawn too, since a new sibling order changes the order its children are
    // drawn in.
    if (currentParent) currentParent->invalidate();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_TreeGraph::drawRow(QV_Context* context, QV_ViewControl* item, const QV_Rect& row, QV_Colour* textColour)
{
    QV_ViewMan* vm = getViewManager();
    // The cell background shows the selection; a null slot leaves the view background.
    fillWith(context, item->isSelected() ? colours[k_cellSelected] : colours[k_cellBack], row);
    if (colours[k_border]) {
        context->setPaintColour(colours[k_border]);
        // The half-pixel offsets put the one-pixel lines on pixel centres so they stay sharp.
        context->drawLine({row.x, row.y + 0.5f}, {row.x + row.width, row.y + 0.5f}, 1.0f);
        context->setColourPacked(0x000000ffu);
        const float bottom = row.y + static_cast<float>(rowHeight) - 0.5f;
        context->drawLine({row.x, bottom}, {row.x + row.width, bottom}, 1.0f);
    }
    // Content rect inset by one pixel and consumed from left to right: eye, type icon, thumbnail,
    // text, then the child count at the right end.
    QV_Rect k{row.x + 1.0f, row.y + 1.0f, row.width - 2.0f, row.height - 2.0f};

    const bool hidden = (item->getControlFlags() & k_ctrlHiddenFromHits) != 0;
    // Hidden controls show the graphic named "empty" in place of "eye".
    QV_Graphic* eye = vm ? vm->findGraphic(hidden ? "empty" : "eye") : nullptr;
    if (!eye) QV_STD::debugPrint("no eye");
    drawAtOwnSize(context, eye, k);
    // Advances by the height, not the graphic's width, so the column is square even without a
    // graphic; with rowHeight 40 it ends at bounds.x + 1 + 1 + 38 = 40, matching k_eyeColumn in
    // mouseDown.
    k.x += k.height;
    k.width -= k.height;

    QV_Graphic* icon = nullptr;
    if (vm) {
        const ControlTypeInfo* type = item->getControlTypeInfo();
        // A per-type icon is tried first, named "GUI_ItemIcon" followed by the type name, then the
        // generic "GUI_ItemIcon".
        if (type) icon = vm->findGraphic((std::string("GUI_ItemIcon") + type->typeName).c_str());
        if (!icon) icon = vm->findGraphic("GUI_ItemIcon");
    }
    if (!icon) QV_STD::debugPrint("no icon");
    // A missing icon takes no width, so the text moves left.
    const float iconWidth = drawAtOwnSize(context, icon, k);
    k.x += iconWidth;
    k.width -= iconWidth;

    if (QV_ViewControl* parent = item->getParentControl()) {
        // Where the control lies in its parent, in miniature.
        k.x += k_thumbnailGap;
        k.width -= k_thumbnailGap;
        const QV_Rect p = parent->bounds;
        const QV_Rect c = item->bounds;
        QV_Rect u = p;
        // The union covers both rectangles, so a child lying partly outside its parent still fits
        // in the miniature.
        u.unite(c);
        if (u.width > 0.0f && u.height > 0.0f) {
            // Scale fits the union's height into k.height - 4, then caps its width at 2 *
            // k.height: with k.height 38, a 200x100 union gives 0.34, while a 400x100 union gives
            // 76 / 400 = 0.19.
            float m = (k.height - 4.0f) / u.height;
            if (u.width * m > 2.0f * k.height) m = 2.0f * k.height / u.width;
            // Centres the union vertically and offsets the parent by where it lies inside the
            // union.
            const float top = (k.height - u.height * m) * 0.5f + (p.y - u.y) * m + k.y;
            const float left = k.x + (p.x - u.x) * m;
            // Flooring, then subtracting 0.5, keeps one-pixel frames on pixel centres.
            const QV_Rect frame{std::floor(left) - 0.5f, std::floor(top) - 0.5f, std::floor(p.width * m),
                                std::floor(p.height * m)};
            context->setColourPacked(0x000000ffu);
            context->frameRect(frame, 1.0f);
            const float originY = (k.height - u.height * m) * 0.5f + k.y;
            const QV_Rect inner{std::floor(k.x + (c.x - u.x) * m) - 0.5f, std::floor(originY + (c.y - u.y) * m) - 0.5f,
                                std::floor(std::max(c.width * m, 2.0f)), std::floor(std::max(c.height * m, 2.0f))};
            context->setColourPacked(0xffffffffu);
            context->frameRect(inner, 1.0f);
            // Text starts a gap after the parent's frame; with an empty union no thumbnail is
            // drawn and only the first gap is kept.
            k.x += k_thumbnailGap + std::floor(p.width * m);
            k.width -= k_thumbnailGap + std::floor(p.width * m);
        }
    }

    // A square is kept free at the right end for the child count; the width never goes negative.
    QV_Rect t{k.x, k.y, std::max(k.width - k.height, 0.0f), k.height};
    // The marked flags override the text colour, then the view's text colour, then a fixed colour
    // when neither is set.
    if (item->getFlags() & k_overlayNameFlags)
        context->setColourPacked(k_markedText);
    else if (textColour)
        context->setPaintColour(textColour);
    else
        context->setColourPacked(0x000000ffu);
    // With a caption, two lines: the caption at size 10 at the top, the name at 12 near the
    // bottom; otherwise the name alone.
    if (const char* caption = captionOf(item)) {
        t.y += 3.0f;
        t.height -= 3.0f;
        context->setFontSize(10.0f);
        context->drawText(caption, t, 0, 0);
        context->setFontSize(12.0f);
        context->drawText(item->name, {t.x, t.y + t.height - 17.0f, t.width, 14.0f}, 0, 0);
    } else {
        context->drawText(item->name, t, 0, 1);
    }

    // Counts every child, hidden ones too, and shows it as "> n" at the end where the walk-down
    // strip sits.
    if (const int32_t children = countChildren(item)) {
        char count[16];
        QV_STD::Snprintf(count, sizeof count, "> %d", children);
        context->drawText(count, {k.x + k.width - k.height, k.y, k.height, k.height}, 0, 1);
    }
}

void QV_View_TreeGraph::draw(QV_Context* context)
{
    if (!context) return;
    QV_ViewMan* vm = getViewManager();
    fillWith(context, colours[k_background], bounds);
    // Without a text colour slot the view manager's colour named "black" is used; if that is
    // missing too, drawRow falls back to its fixed colour.
    QV_Colour* textColour = colours[k_text] ? colours[k_text] : (vm ? vm->findColour("black") : nullptr);
    context->setFontSize(12.0f);
    QV_Rect row{bounds.x + 1.0f, bounds.y + static_cast<float>(headerHeight), bounds.width - 2.0f,
                static_cast<float>(rowHeight)};
    // Only whole rows above the bottom edge are drawn.
    const int32_t rows = static_cast<int32_t>((bounds.height - static_cast<float>(headerHeight) - 1.0f) / rowHeight);
    for (int32_t i = 0; i < rows; ++i) {
        QV_ViewControl* item = itemAtRow(static_cast<float>(i * rowHeight));
        // The first empty row ends the list, since visible children are consecutive in itemAtRow.
        if (!item) break;
        drawRow(context, item, row, textColour);
        // drawRow can leave the font at 10 or 12, so the size is reset before the next row.
        context->setFontSize(12.0f);
        row.y += static_cast<float>(rowHeight);
    }
    if (mode == k_modeMove && dragged) {
        // The band follows the pointer, which may leave the view while
        // dragging: it is cut at the view's edges.
        const QV_ClipScope clip(context, bounds);
        context->setColourPacked(k_dropBand);
        // The band starts 20 pixels above the pointer, which centres it on the pointer at the
        // default row height.
        context->fillRect({bounds.x + 1.0f, dragY - 20.0f, bounds.width - 2.0f, static_cast<float>(rowHeight)});
        // Nearest row boundary to the pointer: an offset of 90 gives 2.25 + 0.5, floored to 2, so
        // the line is drawn at 80 below the header.
        const float slot = std::floor((dragY - bounds.y - headerHeight) / rowHeight + 0.5f);
        const float lineY = slot * static_cast<float>(rowHeight) + static_cast<float>(headerHeight) + bounds.y;
        context->setColourPacked(0x000000ffu);
        context->drawLine({bounds.x + 1.0f, lineY}, {bounds.x + bounds.width - 1.0f, lineY}, 2.0f);
    }
}
