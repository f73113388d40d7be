/*
 * Shows a row or column of between one and k_maxFaders sliders, fader i bound to parameter port i
 * + 1, with port 0 taking a step value that highlights one fader. Connected parameters supply each
 * fader's range and default, and setParameterValue copies incoming floats into value. Presses,
 * drags and releases map the pointer to a value in that fader's range and send it through
 * changeParameterValue. The timer polls port 0 and redraws only when the highlighted step changes.
 * The context menu adds a "vertical" toggle, and the direction is saved and restored as the
 * "direction" property.
 */
#include "controls/QV_View_FaderBox.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/QV_LinearParts.h"
#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Port 0 accepts only a meter; every value port accepts a float or a float table.
constexpr int32_t k_meterKinds[] = {k_meter};
constexpr int32_t k_floatKinds[] = {k_float, k_floatTable};
const char k_faderColourNames[4][32] = {"Background", "Border", "Value", "Hilite"};
const char k_faderGraphicNames[3][32] = {"SliderBackground", "SliderValue", "SliderHandle"};
constexpr int32_t k_labelBelowCentre = 23 << 8;
// Tags the popup built by createMenu, so performMenu can tell its own entries apart from others.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
// Low 16 bits of a menu item id mark this control's own entries; the high bits carry the entry
// number, where 1 is "vertical".
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;

// A NaN input is returned unchanged, so callers filter non-finite values first.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Entry 0 is the step port, followed by one entry per fader; initControl gets count + 1, so a
// smaller box exposes only its leading entries.
const QV_PortDefinition k_faderPorts[QV_View_FaderBox::k_maxFaders + 1] = {
    {0, "Hilite Step", 1, k_meterKinds}, {1, "Value 1", 2, k_floatKinds},   {2, "Value 2", 2, k_floatKinds},
    {3, "Value 3", 2, k_floatKinds},     {4, "Value 4", 2, k_floatKinds},   {5, "Value 5", 2, k_floatKinds},
    {6, "Value 6", 2, k_floatKinds},     {7, "Value 7", 2, k_floatKinds},   {8, "Value 8", 2, k_floatKinds},
    {9, "Value 9", 2, k_floatKinds},     {10, "Value 10", 2, k_floatKinds}, {11, "Value 11", 2, k_floatKinds},
    {12, "Value 12", 2, k_floatKinds},   {13, "Value 13", 2, k_floatKinds}, {14, "Value 14", 2, k_floatKinds},
    {15, "Value 15", 2, k_floatKinds},   {16, "Value 16", 2, k_floatKinds}};

} // namespace

const ControlTypeInfo QV_View_FaderBox::typeInfo = {
    "FaderBox16", 161, 103, k_labelBelowCentre, &QV_View_FaderBox::create, nullptr, 0};

QV_ViewControl* QV_View_FaderBox::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    // The type always creates a full box; only that size sets creator in the constructor.
    return new QV_View_FaderBox(viewMan, bounds, k_maxFaders);
}

// The count is clamped into 1..k_maxFaders, so 0 gives one fader and an oversized count gives
// k_maxFaders.
QV_View_FaderBox::QV_View_FaderBox(QV_ViewMan* viewMan, const QV_Rect& rect, int32_t faderCount)
    : QV_ViewControl(viewMan, rect),
      count(faderCount < 1 ? 1 : (faderCount > k_maxFaders ? k_maxFaders : faderCount)), minimum{}, maximum{},
      defaultValue{}, value{}, dragValue(0.0f), vertical(true), highlightedStep(-1)
{
    // Each range is 0..1 until a parameter connects to that fader's port.
    for (float& m : maximum) m = 1.0f;
    char boxName[k_guiNameSize];
    QV_STD::Snprintf(boxName, sizeof(boxName), "FaderBox %d", instanceNumber);
    setName(boxName);
    // Only the full box can be cloned from its type.
    if (count == k_maxFaders) creator = &QV_View_FaderBox::create;
    // Colour slots 0 to 3 are used by draw as background, border, bar and highlighted bar; graphic
    // slots 0 to 2 are the back, per-fader and handle frames.
    initControl(0, count + 1, k_faderPorts, 0, nullptr, 4, k_faderColourNames, 3, k_faderGraphicNames, true);
}

QV_View_FaderBox::~QV_View_FaderBox() = default;

const ControlTypeInfo* QV_View_FaderBox::getControlTypeInfo() const { return &typeInfo; }

void QV_View_FaderBox::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Port n fills fader n - 1. A null parameter or an out-of-range port leaves the ranges
    // untouched but still reaches the base.
    if (parameter && port >= 1 && port <= count) {
        minimum[port - 1] = parameter->minValue;
        maximum[port - 1] = parameter->maxValue;
        defaultValue[port - 1] = parameter->defaultValue;
    } else if (parameter && port == 0) {
        // In the timer chain from the start; the chain is rebuilt so that a
        // box made after the editor opened is polled too.
        if (QV_ViewMan* vm = getViewManager()) vm->requestTimerChainUpdate();
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

void* QV_View_FaderBox::getPortData(int32_t /*port*/) { return &value[0]; }

void QV_View_FaderBox::setParameterValue(int32_t port, const void* newValue)
{
    // Copies exactly one float; port 0 and out-of-range ports store nothing here.
    if (newValue && port >= 1 && port <= count) std::memcpy(&value[port - 1], newValue, sizeof(float));
    QV_ViewControl::setParameterValue(port, newValue);
}

// Splits the interior (bounds minus a 1-pixel border per side) into count equal strips, each
// offset half a pixel and one pixel narrower. Example: width 162, count 16 gives w = 10, and cell
// 2 starts at x + 21.5 with width 9.
QV_Rect QV_View_FaderBox::getCell(int32_t i) const
{
    const float n = static_cast<float>(count);
    const float fi = static_cast<float>(i);
    if (vertical) {
        const float w = (bounds.width - 2.0f) / n;
        return {bounds.x + 1.0f + 0.5f + fi * w, bounds.y + 1.0f, w - 1.0f, bounds.height - 2.0f};
    }
    const float h = (bounds.height - 2.0f) / n;
    return {bounds.x + 1.0f, bounds.y + 1.0f + 0.5f + fi * h, bounds.width - 2.0f, h - 1.0f};
}

// Example: an interior of 160 with count 16 and offset 25 gives 25 / 160 * 16 = 2.5, so fader 2.
// The final check guards against rounding up to count.
int32_t QV_View_FaderBox::faderAt(const QV_Point& point) const
{
    const float inner = vertical ? bounds.width - 2.0f : bounds.height - 2.0f;
    const float offset = vertical ? point.x - (bounds.x + 1.0f) : point.y - (bounds.y + 1.0f);
    if (!(inner > 0.0f) || offset < 0.0f || offset >= inner) return -1;
    const int32_t i = static_cast<int32_t>(offset / inner * static_cast<float>(count));
    return i < count ? i : -1;
}

void QV_View_FaderBox::timer()
{
    QV_ViewControl::timer();
    params_Info* step = ports[0].parameter;
    if (!step) return;
    float v = 0.0f;
    if (!QV_Linear::currentValue(this, step, &v)) return;
    // Keeps the float-to-int32_t cast within range; infinite or NaN step values leave the
    // highlight unchanged.
    if (!std::isfinite(v) || std::fabs(v) > 2147483520.0f) return;
    // Wraps into 0..count-1 in both directions. Example: v = -1 with count 16 gives -1 % 16 = -1,
    // then 15.
    int32_t s = static_cast<int32_t>(v) % count;
    if (s < 0) s += count;
    if (s != highlightedStep) {
        highlightedStep = s;
        invalidate();
    }
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_FaderBox::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // Declines secondary-button presses and starts no drag.
    if (modifiers & k_modSecondary) return false;
    dragTo(point);
    return true;
}

void QV_View_FaderBox::mouseDrag(const QV_Point& point, int32_t /*modifiers*/) { dragTo(point); }

void QV_View_FaderBox::mouseUp(const QV_Point& point, int32_t modifiers)
{
    // Applies the release position before the base handles the release.
    dragTo(point);
    QV_ViewControl::mouseUp(point, modifiers);
}

void QV_View_FaderBox::dragTo(const QV_Point& point)
{
    const int32_t i = faderAt(point);
    if (i < 0) return;
    // Vertical faders read 1 at the top and 0 at the bottom. Example: interior height 100, pointer
    // 25 below its top, gives t = 0.75, so range 0..1 yields 0.75.
    float t = vertical ? 1.0f - (point.y - (bounds.y + 1.0f)) / (bounds.height - 2.0f)
                       : (point.x - (bounds.x + 1.0f)) / (bounds.width - 2.0f);
    // A zero-size interior produces a non-finite t, which falls back to 0.
    t = std::isfinite(t) ? clampTo(t, 0.0f, 1.0f) : 0.0f;
    dragValue = minimum[i] + t * (maximum[i] - minimum[i]);
    // Sends only a changed value; dragValue is a member so the address passed stays valid after
    // return.
    if (dragValue != value[i]) changeParameterValue(i + 1, &dragValue);
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_FaderBox::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // With open set, starts a new popup headed by the name; otherwise the entries are appended
        // to a menu the caller is building.
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // The base entries are added with open false so the base does not show a popup of its own.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, (1 << 16) | k_kindOwn, "vertical", nullptr, vertical ? k_stateChecked : k_stateChoice, nullptr);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_FaderBox::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (menuValue == k_contextMenuTag && item && (item->id & 0xffff) == k_kindOwn) {
        if ((item->id >> 16) == 1) {
            vertical = !vertical;
            invalidate();
        }
        // Any own-kind entry is consumed here, even with an unknown entry number; all other items
        // go to the base.
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_FaderBox::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    // Draw order: back graphic, background colour, border, then for each fader its frame graphic,
    // bar and handle.
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    QV_Graphic* handle = graphics[2];
    for (int32_t i = 0; i < count; ++i) {
        const QV_Rect cell = getCell(i);
        const float range = maximum[i] - minimum[i];
        // A zero range gives a non-finite n, which is drawn as 0.
        float n = (value[i] - minimum[i]) / range;
        if (!std::isfinite(n)) n = 0.0f;
        if (graphics[1]) graphics[1]->drawFrame(context, cell, n, 0.0f, 1.0f, nullptr, nullptr);
        const bool lit = i == highlightedStep;
        // The highlighted fader uses the highlight colour when that slot is set, otherwise the
        // ordinary bar colour.
        QV_Colour* barColour = lit && colours[3] ? colours[3] : colours[2];
        if (barColour) {
            const QV_Rect inner{cell.x + 1.0f, cell.y + 1.0f, cell.width - 2.0f, cell.height - 2.0f};
            QV_Rect bar = QV_Linear::valueBar(inner, vertical, range, minimum[i], value[i]);
            // The highlighted step stays visible even at its zero point.
            if (lit && vertical && bar.height < 1.0f) {
                const float centre = bar.y + bar.height / 2.0f;
                bar.y = centre - 0.5f;
                bar.height = 1.0f;
            }
            context->setPaintColour(barColour);
            context->fillRect(bar);
        }
        if (handle) {
            const float gw = handle->getWidth();
            const float gh = handle->getHeight();
            QV_Rect place = cell;
            // The handle keeps its aspect ratio scaled to the cell's cross size and moves over the
            // remaining span. Example: a 20x10 handle in a cell 10 wide becomes 5 high; with cell
            // height 100 and n 0.5 it sits at cell.y + 47.5.
            if (vertical && gw > 0.0f) {
                place.height = gh * cell.width / gw;
                place.y = cell.y + (1.0f - n) * (cell.height - place.height);
            } else if (!vertical && gh > 0.0f) {
                place.width = gw * cell.height / gh;
                place.x = cell.x + n * (cell.width - place.width);
            }
            handle->drawFrame(context, place, n, 0.0f, 1.0f, nullptr, nullptr);
        }
    }
}

void QV_View_FaderBox::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    QV_Linear::writeDirectionLine(file, name, vertical);
}

void QV_View_FaderBox::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // Any text other than "vertical" selects horizontal; the base still receives every property.
    if (propertyName && valueText && std::strcmp(propertyName, "direction") == 0)
        vertical = std::strcmp(valueText, "vertical") == 0;
    QV_ViewControl::setProperty(propertyName, id, valueText);
}
