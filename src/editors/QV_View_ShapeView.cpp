/*
 * Previews and edits one of the skin's vector shapes, held as a raw pointer in shape and set
 * through editShape. Its own popup, opened by a click outside the parameter cells, creates shapes
 * through makeShape, lists shapes and colours that answer reply requests through receiveMessage,
 * and toggles direct drawing; performMenu splits each itemId back into kind and argument.
 * boundsChanged lays out three preview squares and a 16-pixel strip of parameter cells, which
 * drawInto paints and mouseDown and mouseDrag use to pick and change a parameter. draw paints
 * either straight to the target or into an offscreen context that it then blends in.
 */
#include "editors/QV_View_ShapeView.h"

#include <algorithm>
#include <cmath>

#include "controls/QV_ContextPlacement.h"
#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_Shape.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewMan.h"
#include "view/QV_TitledMenu.h"

namespace {

// Each listener accepts a float or a float table; colourChanged reads only the first float.
constexpr int32_t k_previewKinds[] = {k_float, k_floatTable};
const QV_PortDefinition k_listenerPorts[3] = {
    {0, "Value", 2, k_previewKinds}, {1, "Preview Width", 2, k_previewKinds}, {2, "Preview Height", 2, k_previewKinds}};
// Passed to initControl both as the single colour-slot name and the single graphic-slot name.
const char k_slotNames[1][32] = {"Background"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindShapePick = 17;
constexpr int32_t k_kindColourPick = 18;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// Reply codes sent with k_msgReplyRequest; each answering colour or shape comes back through
// receiveMessage under this message.
constexpr int32_t k_colourAnswer = 47;
constexpr int32_t k_graphicAnswer = 48;
// Argument of the "prefer native drawing" item; it differs from the shape commands 1..7, and
// performMenu tests it before calling makeShape.
constexpr int32_t k_cmdNative = 100;
constexpr int32_t k_numColourViews = 16;

constexpr float k_stripHeight = 16.0f;
constexpr uint32_t k_frameColour = 0xffffff40u;
constexpr uint32_t k_nameColour = 0xffffffc0u;

// The argument takes the high 16 bits and the kind the low 16, which performMenu splits with >> 16
// and & 0xffff: itemId(100, 5) is 6553605.
int32_t itemId(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// The entries of "create new": text and command (the kind made).
struct NewShapeEntry
{
    const char* text;
    int32_t command;
};
// Menu order differs from command order; each command needs its case in makeShape.
const NewShapeEntry k_newShapes[] = {{"Circ Shape", 1},   {"Ticks", 7},      {"Rot Triangle", 2},  {"Star Shape", 6},
                                     {"Rounded Rect", 3}, {"Lolli Rect", 4}, {"Captioned Rect", 5}};

// A new shape belongs to the theme shown, as one read from the skin does,
// so that the editor finds it by name at once.
QV_Shape* makeShape(QV_ViewMan* vm, int32_t command)
{
    // Unknown commands yield nullptr, and performMenu then hands the item to the base class.
    const int32_t theme = vm->getCurrentThemeIndex();
    switch (command) {
    case 1: return new QV_ShapeCirc(vm, theme);
    case 2: return new QV_ShapeRotateTri(vm, theme);
    case 3: return new QV_RoundRect(vm, theme);
    case 4: return new QV_LolliRect(vm, theme);
    case 5: return new QV_CaptionRect(vm, theme);
    case 6: return new QV_ShapeStar(vm, theme);
    case 7: return new QV_ShapeTickRing(vm, theme);
    default: return nullptr;
    }
}

} // namespace

const ControlTypeInfo QV_View_ShapeView::typeInfo = {
    "ShapeEditView", 300, 100, k_labelBelowCentre, &QV_View_ShapeView::create, nullptr, 0};

QV_ViewControl* QV_View_ShapeView::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_ShapeView(viewMan, bounds);
}

// The slot names read "colour 1" to "colour 16"; boundsChanged runs here so the squares, the strip
// and the offscreen context exist before the first draw.
QV_View_ShapeView::QV_View_ShapeView(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), shape(nullptr), parameterCount(0), previewValue(0.0f), previewWidth(0.0f),
      previewHeight(0.0f), selectedParameter(-1), lastPoint{0, 0},
      preferNative(false), leftSquare{}, centreSquare{}, rightSquare{}, strip{}, slotTexts{}
{
    char instanceName[k_guiNameSize];
    QV_STD::Snprintf(instanceName, sizeof instanceName, "ShapeView %d", instanceNumber);
    setName(instanceName);
    creator = &QV_View_ShapeView::create;
    initControl(0, 0, nullptr, 3, k_listenerPorts, 1, k_slotNames, 1, k_slotNames, false);
    for (int32_t i = 0; i < k_numColourViews; ++i)
        QV_STD::Snprintf(slotTexts[i], sizeof slotTexts[i], "colour %d", i + 1);
    boundsChanged();
}

QV_View_ShapeView::~QV_View_ShapeView() = default;

const ControlTypeInfo* QV_View_ShapeView::getControlTypeInfo() const { return &typeInfo; }

void QV_View_ShapeView::boundsChanged()
{
    QV_ViewControl::boundsChanged();
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    // The squares' side is the height left above the strip, never wider than the view nor
    // negative; c spaces them so the right square ends at the right edge. A 300 by 100 view gives
    // s = 84 and c = 108, so squares start at x, x + 108 and x + 216.
    const float s = std::max(std::min(w, h - k_stripHeight), 0.0f);
    const float c = std::floor((w - s) / 2.0f);
    leftSquare = {x, y, s, s};
    centreSquare = {x + c, y, s, s};
    rightSquare = {x + 2.0f * c, y, s, s};
    strip = {x, y + h - k_stripHeight, w, k_stripHeight};
    QV_ViewMan* vm = getViewManager();
    // Only created while none exists and the view manager is known, at the size of the bounds at
    // that moment.
    if (!offscreen && vm) offscreen.reset(vm->createOffscreenContext({0, 0, std::trunc(w), std::trunc(h)}));
}

QV_Rect QV_View_ShapeView::centrePreview() const
{
    const float s = centreSquare.width;
    // previewWidth 1 gives dx = 0, the whole square, and 0 trims 40% of the side from each edge.
    // With s = 84 and previewWidth 0.5, dx = floor(16.8 + 0.5) = 17, leaving a width of 50.
    const float dx = std::floor(0.4f * s - 0.4f * s * previewWidth + 0.5f);
    const float dy = std::floor(0.4f * s - 0.4f * s * previewHeight + 0.5f);
    return {centreSquare.x + dx, centreSquare.y + dy, centreSquare.width - 2.0f * dx, centreSquare.height - 2.0f * dy};
}

int32_t QV_View_ShapeView::parameterAt(float px) const
{
    // A shape without parameters has no cells to pick.
    if (!shape || parameterCount <= 0 || bounds.width <= 0.0f) return -1;
    // Cells share the view width equally: with width 300 and 4 parameters, x 160 past the left
    // edge gives trunc(2.13) = 2; positions outside the width clamp to the first or last cell.
    const auto i = static_cast<int32_t>((px - bounds.x) * static_cast<float>(parameterCount) / bounds.width);
    return std::clamp(i, 0, parameterCount - 1);
}

void QV_View_ShapeView::editShape(QV_Shape* newShape)
{
    // Any selection is dropped, since its index may not exist in the new shape; with no shape the
    // label reads "shape lab".
    shape = newShape;
    selectedParameter = -1;
    parameterCount = shape ? shape->getNumParameters() : 0;
    setLabelText(shape ? shape->name : "shape lab");
}

// ---------------------------------------------------------------------------
// Messages and listeners
// ---------------------------------------------------------------------------

void QV_View_ShapeView::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    QV_ViewMan* vm = getViewManager();
    switch (message) {
    case k_msgGraphicChanged:
        // Redraws only when the changed graphic is the shape being edited.
        if (shape && data == static_cast<void*>(shape)) invalidate();
        break;
    case k_colourAnswer: {
        auto* colour = dynamic_cast<QV_Colour*>(sender);
        if (!colour || !vm || !shape || !data) break;
        // data points at the first slot submenu's id from openMenu; slot i's submenu is taken to
        // be first + i, so each answering colour lands in up to 16 slot submenus, tagged with its
        // slot index.
        const int32_t first = *static_cast<int32_t*>(data);
        for (int32_t i = 0; i < shape->getNumColourSlots() && i < k_numColourViews; ++i)
            vm->addMenuItem(first + i, itemId(i, k_kindColourPick), colour->name, nullptr, 0, colour);
        break;
    }
    case k_graphicAnswer: {
        auto* candidate = dynamic_cast<QV_Shape*>(sender);
        // data points at the "select shape" submenu's id; each answering shape becomes one item
        // targeting that shape.
        if (candidate && vm && data)
            vm->addMenuItem(*static_cast<int32_t*>(data), itemId(0, k_kindShapePick), candidate->name, nullptr, 0,
                            candidate);
        break;
    }
    case k_msgSetColourInspect:
        // Slot indexes outside the shape's range are ignored.
        if (shape && value >= 0 && value < shape->getNumColourSlots()) {
            shape->setColourSlot(value, static_cast<QV_Colour*>(data));
            invalidate();
        }
        // The colour is the shape's: the view's own slots keep theirs.
        return;
    case k_msgSkinItemGoing:
        // Drops the shape being removed, so the view no longer draws or edits it.
        if (shape && data == static_cast<void*>(shape)) {
            editShape(nullptr);
            invalidate();
        }
        break;
    default: break;
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

void QV_View_ShapeView::colourChanged(int32_t listener, const void* value)
{
    if (!value) return;
    // Read as a float whatever the port's kind. The shape's size matches centrePreview: s = 84 and
    // v = 0.5 give floor(33.6 + 16.8 + 0.5) = 50.
    const float v = *static_cast<const float*>(value);
    if (listener == 0) {
        previewValue = v;
    } else if (listener == 1 || listener == 2) {
        (listener == 1 ? previewWidth : previewHeight) = v;
        if (shape) {
            const float s = listener == 1 ? centreSquare.width : centreSquare.height;
            const float size = std::floor(0.8f * s * v + 0.2f * s + 0.5f);
            if (listener == 1)
                shape->setWidth(size);
            else
                shape->setHeight(size);
        }
    }
    invalidate();
}

void QV_View_ShapeView::updateColourViews()
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    char viewName[k_guiNameSize];
    for (int32_t i = 0; i < k_numColourViews; ++i) {
        // Views are looked up by name under the root pane on each call; a missing one is reported
        // with debugPrint and skipped.
        QV_STD::Snprintf(viewName, sizeof viewName, "*i*Col_Co%d", i + 1);
        auto* view = rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName(viewName)) : nullptr;
        if (!view) {
            QV_STD::debugPrint("no colour view %s", viewName);
            continue;
        }
        // Slots past the shape's count, and all slots when there is no shape, are sent a null
        // colour with their index.
        QV_Colour* colour = shape && i < shape->getNumColourSlots() ? shape->getColourSlot(i) : nullptr;
        if (colour) QV_STD::debugPrint("setting colour for shape c #%d", i);
        view->receiveMessage(this, k_msgInspectColour, i, colour);
    }
}

// ---------------------------------------------------------------------------
// Mouse and menus
// ---------------------------------------------------------------------------

bool QV_View_ShapeView::mouseDown(const QV_Point& point, int32_t)
{
    // A press over a cell selects that parameter and calls setParameter with 0; anywhere else, or
    // with no cells, the selection is cleared, the popup opened and false returned.
    const bool inStrip = point.y >= strip.y && point.y <= strip.y + strip.height;
    const int32_t picked = inStrip ? parameterAt(point.x) : -1;
    if (picked >= 0) {
        selectedParameter = picked;
        lastPoint = point;
        shape->setParameter(picked, 0.0f);
        return true;
    }
    selectedParameter = -1;
    openMenu(point);
    return false;
}

void QV_View_ShapeView::mouseDrag(const QV_Point& point, int32_t)
{
    if (selectedParameter < 0 || !shape) return;
    // Passes the upward movement since the last event: 3 pixels up passes 3, down passes -3.
    // Horizontal-only moves change nothing, but lastPoint still follows the mouse.
    if (point.y != lastPoint.y) {
        shape->setParameter(selectedParameter, lastPoint.y - point.y);
        invalidate();
    }
    lastPoint = point;
}

void QV_View_ShapeView::openMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    // Tag 0 marks this popup as the view's own; performMenu sends items of any other tag to the
    // base class.
    vm->beginMenu(this, point, 0);
    const int32_t createMenu = vm->addSubMenu(0, "create new", nullptr);
    for (const NewShapeEntry& entry : k_newShapes)
        vm->addMenuItem(createMenu, itemId(entry.command, k_kindOwn), entry.text, nullptr, 0, nullptr);
    int32_t shapesMenu = vm->addSubMenu(0, "select shape", nullptr);
    // Passed by address so that each answering shape can add itself to this submenu in
    // receiveMessage.
    sendMessage(k_maskGraphics, k_msgReplyRequest, k_graphicAnswer, &shapesMenu);
    const int32_t slots = shape ? std::min(shape->getNumColourSlots(), k_numColourViews) : 0;
    if (slots > 0) {
        const int32_t shapeMenu = vm->addSubMenu(0, shape->name, nullptr);
        int32_t firstSlotMenu = -1;
        for (int32_t i = 0; i < slots; ++i) {
            // Each slot submenu starts with "no colour", whose null target empties the slot when
            // picked.
            const int32_t slotMenu = vm->addSubMenu(shapeMenu, slotTexts[i], nullptr);
            if (i == 0) firstSlotMenu = slotMenu;
            vm->addMenuItem(slotMenu, itemId(i, k_kindColourPick), "no colour", nullptr, 0, nullptr);
        }
        // Only the first submenu id is passed; receiveMessage reaches the other slots by counting
        // up from it.
        sendMessage(k_maskColours, k_msgReplyRequest, k_colourAnswer, &firstSlotMenu);
    }
    vm->addMenuItem(0, itemId(k_cmdNative, k_kindOwn), "prefer native drawing", nullptr,
                    preferNative ? k_stateChecked : k_stateChoice, nullptr);
    vm->showPopupMenu();
}

bool QV_View_ShapeView::createMenu(const QV_Point& point, bool open)
{
    // The context menu is built by openTitledContextMenu, not by openMenu.
    return openTitledContextMenu(this, point, open);
}

bool QV_View_ShapeView::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0 || !item) return true;
    QV_ViewMan* vm = getViewManager();
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    if (menuValue != 0 || !vm) return QV_ViewControl::performMenu(position, menuValue, index, item);
    // Tested first because this item shares kind 5 with the create commands.
    if (kind == k_kindOwn && command == k_cmdNative) {
        preferNative = !preferNative;
        invalidate();
        return true;
    }
    if (kind == k_kindOwn) {
        if (QV_Shape* made = makeShape(vm, command)) {
            made->setPath(1);
            // Listed, so that the skin editor's graphics menus offer it.
            made->setEditorFlags(true, false, false);
            // Registered with the view manager, then made the edited shape and drawn at once.
            vm->addGraphic(made);
            editShape(made);
            invalidate();
            return true;
        }
    } else if (kind == k_kindShapePick) {
        // target is the shape that answered the reply request; updateColourViews then points the
        // inspector at its slots.
        editShape(static_cast<QV_Shape*>(item->target));
        updateColourViews();
        invalidate();
        return true;
    } else if (kind == k_kindColourPick) {
        // command is the slot index; a null target from "no colour" empties the slot. Out-of-range
        // slots are ignored, yet the item still counts as handled.
        if (shape && command < shape->getNumColourSlots()) {
            shape->setColourSlot(command, static_cast<QV_Colour*>(item->target));
            updateColourViews();
            invalidate();
        }
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_ShapeView::drawInto(QV_Context* context)
{
    QV_Rect area = bounds;
    // The background graphic covers the full bounds, then colour 0 fills inside a 1-pixel margin.
    if (graphics[0]) graphics[0]->drawFrame(context, area, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect({area.x + 1.0f, area.y + 1.0f, area.width - 2.0f, area.height - 2.0f});
    }
    if (!shape) {
        context->setFontSize(24.0f);
        context->setColourPacked(k_frameColour);
        context->drawText("no shape selected", bounds, 1, 1);
        return;
    }
    context->setFontSize(8.0f);
    // The left and right squares always show values 0 and 1 at full size; the centre shows the
    // "Value" listener's value at the size set by the preview factors.
    const QV_Rect previews[3] = {leftSquare, centrePreview(), rightSquare};
    const float values[3] = {0.0f, previewValue, 1.0f};
    for (int32_t i = 0; i < 3; ++i) {
        context->setColourPacked(k_frameColour);
        context->frameRect(previews[i], 1.0f);
        shape->drawFrame(context, previews[i], values[i], 0.0f, 1.0f, nullptr, nullptr);
    }
    if (parameterCount <= 0) return;
    // Cells divide the strip equally, matching parameterAt's split of the view width.
    const float cell = strip.width / static_cast<float>(parameterCount);
    for (int32_t i = 0; i < parameterCount; ++i) {
        const QV_Rect r{strip.x + cell * static_cast<float>(i), strip.y, cell, strip.height};
        context->setColourPacked(k_frameColour);
        context->frameRect(r, 1.0f);
        context->setColourPacked(k_nameColour);
        context->drawText(shape->getParameterName(i), r, 1, 1);
    }
}

void QV_View_ShapeView::draw(QV_Context* context)
{
    if (!context) return;
    // Drawing goes straight to the target when native drawing is preferred or no offscreen context
    // exists.
    if (preferNative || !offscreen) {
        drawInto(context);
        return;
    }
    // Drawn at the target's scale, so the copy is pixel for pixel.
    qvPlaceImage(offscreen.get(), bounds, context->getScale());
    // Cleared first so the previous frame's pixels are not kept.
    offscreen->clear();
    drawInto(offscreen.get());
    qvBlendImage(offscreen.get(), context, bounds, QV_BLEND_NORMAL);
}
