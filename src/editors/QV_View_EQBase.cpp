/*
 * Holds the behaviour shared by the equaliser curve editors over one float array indexed by port.
 * Values come in through the subclasses' setParameterValue and through the timer, which polls the
 * meter twins from the editor interface. buildCurve lays down a baseline and adds one shape per
 * band, and drawCurve joins the points. A gesture starts in mouseDown, which asks the subclass's
 * hitHandle for a handle, and continues in dragTo on every drag and on release; its values leave
 * through changeParameterValue.
 */
#include "editors/QV_View_EQBase.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"
#include "view/QV_TitledMenu.h"

using namespace QV_EQCurve;

namespace {

// Low 16 bits of the code of each of the view's own menu items; performMenu passes items of any
// other kind to the base class.
constexpr int32_t k_kindOwn = 5;

// Example: k_commandCopy (1) gives 0x10005.
int32_t itemCode(int32_t command) { return (command << 16) | k_kindOwn; }

const int32_t k_valueTypes[] = {k_float};
const int32_t k_meterTypes[] = {k_meter};
const int32_t k_modeTypes[] = {k_int};

} // namespace

QV_View_EQBase::QV_View_EQBase(QV_ViewMan* viewMan, const QV_Rect& rect, int32_t group)
    : QV_ViewControl(viewMan, rect), bandGroup(group), values{}, eqMode(0), selectedHandle(-1), rightButtonDrag(false),
      dragReference(0.0f), margin(k_margin), scale(Scale::fixed()), logSetPoints(false)
{}

void QV_View_EQBase::buildPortTable(QV_PortDefinition* out, const char (*valueNames)[32], int32_t count)
{
    // For count 19, records 0 to 18 are the value ports, 19 to 37 their meter twins and 38 the
    // mode port.
    for (int32_t i = 0; i < count; ++i) {
        out[i] = QV_PortDefinition{i, {}, 1, k_valueTypes};
        QV_STD::copyText(out[i].name, sizeof(out[i].name), valueNames[i]);
        out[i + count] = QV_PortDefinition{i + count, {}, 1, k_meterTypes};
        QV_STD::Snprintf(out[i + count].name, sizeof(out[i + count].name), "%s M", valueNames[i]);
    }
    out[2 * count] = QV_PortDefinition{2 * count, "EQ Mode", 1, k_modeTypes};
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

Scale QV_View_EQBase::shapeScale(int32_t n) const
{
    // A copy of the view's scale with only the point count replaced, so a shape can be laid over
    // an array of n points.
    Scale s = scale;
    s.n = n;
    return s;
}

void QV_View_EQBase::addPeakShape(QV_Point* points, int32_t n, float X, float G, float Q)
{
    QV_EQCurve::addPeakShape(targetOf(points, n), shapeScale(n), X, G, Q);
}

void QV_View_EQBase::addLowShelfShape(QV_Point* points, int32_t n, float X, float G, float Q)
{
    QV_EQCurve::addLowShelfShape(targetOf(points, n), shapeScale(n), X, G, Q);
}

void QV_View_EQBase::addHighShelfShape(QV_Point* points, int32_t n, float X, float G, float Q)
{
    QV_EQCurve::addHighShelfShape(targetOf(points, n), shapeScale(n), X, G, Q);
}

void QV_View_EQBase::addLowPassShape(QV_Point* points, int32_t n, float X, float G, float Q)
{
    QV_EQCurve::addLowPassShape(targetOf(points, n), shapeScale(n), X, G, Q);
}

void QV_View_EQBase::addHighPassShape(QV_Point* points, int32_t n, float X, float G, float Q)
{
    QV_EQCurve::addHighPassShape(targetOf(points, n), shapeScale(n), X, G, Q);
}

void QV_View_EQBase::addBandPassShape(QV_Point* points, int32_t n, float X, float G, float Q)
{
    QV_EQCurve::addBandPassShape(targetOf(points, n), shapeScale(n), X, G, Q);
}

void QV_View_EQBase::addBandShape(QV_Point* points, int32_t n, float X, float G, float Q, int32_t type)
{
    switch (type) {
    case k_peak: addPeakShape(points, n, X, G, Q); break;
    case k_bandPass: addBandPassShape(points, n, X, G, Q); break;
    case k_lowShelf: addLowShelfShape(points, n, X, G, Q); break;
    case k_lowPass: addLowPassShape(points, n, X, G, Q); break;
    case k_highShelf: addHighShelfShape(points, n, X, G, Q); break;
    case k_highPass: addHighPassShape(points, n, X, G, Q); break;
    default: break;
    }
}

void QV_View_EQBase::buildCurve(QV_Point* points, const int32_t* types, int32_t bands, bool meter, bool filterLayout,
                                bool outputIntoFilterGain)
{
    const int32_t n = scale.n;
    // A null buffer or an empty scale leaves the points as they were.
    if (!points || n <= 0) return;
    const float output = outputLevel(meter);
    float y0 = filterLayout ? filterBaseline(bounds) : eqBaseline(bounds);
    // Only the meter curve of an EQ layout moves its baseline, by 2 px per dB of output meter: a 3
    // dB meter takes 6 from y0.
    if (meter && !filterLayout) y0 -= 2.0f * output;
    resetCurve(points, n, bounds.x + margin * scale.sx, y0);
    for (int32_t j = 0; j < bands; ++j) {
        if (types[j] < 0) continue;
        float gain = bandValue(gainPort(j), meter);
        // In a filter layout the output meter goes into each band's gain instead: a band gain of 2
        // with an output of 3 gives G = 10.
        if (meter && filterLayout && outputIntoFilterGain) gain += output;
        addBandShape(points, n, bandValue(freqPort(j), meter) * scale.sx, 2.0f * gain, bandValue(qPort(j), meter),
                     types[j]);
    }
}

void QV_View_EQBase::drawCurve(QV_Context* context, const QV_Point* points, int32_t n, float width)
{
    for (int32_t i = 0; i + 1 < n; ++i) context->drawLine(points[i], points[i + 1], width);
}

void QV_View_EQBase::beginFrame(QV_Context* context, QV_Graphic* background)
{
    context->pushClip();
    context->clipTo(bounds);
    // The graphic is drawn first, so a set "Background" colour paints over it.
    if (background) background->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (QV_Colour* fill = colours[k_colourBackground]) {
        context->setPaintColour(fill);
        context->fillRect(bounds);
    }
    if (QV_Colour* border = colours[k_colourBorder]) {
        context->setPaintColour(border);
        // Inset by half a pixel so the 1 px line falls on the pixels just inside the bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void* QV_View_EQBase::getPortData(int32_t port)
{
    // Only value ports expose data. Meter twins and the mode port answer null, so copy takes only
    // set values.
    return port >= 0 && port < numValuePorts() ? &values[port] : nullptr;
}

int32_t QV_View_EQBase::roundMode(float value)
{
    // Rounds half up: 2.5 gives 3 and -0.5 gives 0.
    const float r = std::floor(value + 0.5f);
    // A mode that is no number, or beyond any table, is no mode.
    if (!std::isfinite(r) || r > 1.0e6f || r < -1.0e6f) return -1;
    return static_cast<int32_t>(r);
}

void QV_View_EQBase::sendValue(int32_t port, float value) { changeParameterValue(port, &value); }

float QV_View_EQBase::outputLevel(bool meter) const
{
    // The meter twin lies numValuePorts() ports higher: port 37 instead of 18 for six bands.
    const int32_t port = meter ? outputPort() + numValuePorts() : outputPort();
    const params_Info* parameter = ports && port < numPorts ? ports[port].parameter : nullptr;
    return static_cast<float>(qvShownValue(parameter, values[port]));
}

void QV_View_EQBase::timer()
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    // Polls from the first meter twin up to lastPolledPort(), which by default is 2V - 1, so the
    // mode port is not read here.
    for (int32_t port = numValuePorts(); port <= lastPolledPort() && port < numPorts; ++port) {
        const params_Info* parameter = ports[port].parameter;
        if (!parameter) continue;
        const void* current = vi->getParameterValue(parameter->ParamID);
        if (!current) continue;
        float v = 0.0f;
        std::memcpy(&v, current, sizeof v);
        // An unchanged meter needs no redraw.
        if (v == values[port]) continue;
        setParameterValue(port, current);
    }
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_EQBase::mouseDown(const QV_Point& point, int32_t modifiers)
{
    if (!acceptsGestures()) return false;
    // An Alt press copies the meter state into the set state and starts no drag.
    if (modifiers & k_modAlt) {
        sendAltValues();
        return false;
    }
    rightButtonDrag = (modifiers & k_modSecondary) != 0;
    selectedHandle = hitHandle(point);
    dragReference = point.y;
    // A secondary click away from all handles opens the menu. Any other click returns true, and
    // with no handle hit the drags that follow do nothing.
    if (selectedHandle < 0 && rightButtonDrag) {
        openRunTimeMenu(point);
        return false;
    }
    return true;
}

void QV_View_EQBase::dragTo(const QV_Point& point)
{
    if (selectedHandle < 0 || !acceptsGestures()) return;
    if (selectedHandle == gainHandleIndex()) {
        // Gain moves are relative, and the reference advances only when the pointer actually
        // moved.
        const float dy = point.y - dragReference;
        if (dy == 0.0f) return;
        dragReference = point.y;
        // Half a dB of level per pixel, so that the handle stays under the pointer.
        const params_Info* output = outputPort() < numPorts ? ports[outputPort()].parameter : nullptr;
        // 0.5 shown dB per pixel at sy 1, converted to stored units; dragging down lowers the
        // output, so 4 px down is a 2 dB step.
        const float step = static_cast<float>(qvStoredValue(output, dy * 0.5f / scale.sy));
        sendValue(outputPort(), clampTo(values[outputPort()] - step, -k_maxOutput, k_maxOutput));
        return;
    }
    const int32_t band = selectedHandle;
    if (rightButtonDrag) {
        const float dy = point.y - dragReference;
        if (dy == 0.0f) return;
        dragReference = point.y;
        // A secondary drag changes the band's Q by one unit per pixel, rising as the pointer moves
        // up, clamped to 0 .. k_maxPosition.
        sendValue(qPort(band), clampTo(values[qPort(band)] - dy, 0.0f, k_maxPosition));
        return;
    }
    // A primary drag is absolute, the inverse of the 2 px per unit handle placement: 40 px right
    // of the margin at sx 1 gives frequency 20, and the top margin line gives k_maxGain.
    const float f = (point.x - (bounds.x + margin * scale.sx)) * 0.5f / scale.sx;
    const float gain = k_maxGain - (point.y - (bounds.y + margin * scale.sy)) * 0.5f / scale.sy;
    sendValue(freqPort(band), clampTo(f, 0.0f, k_maxPosition));
    sendValue(gainPort(band), clampTo(gain, -k_maxGain, k_maxGain));
}

void QV_View_EQBase::mouseDrag(const QV_Point& point, int32_t /*modifiers*/) { dragTo(point); }

void QV_View_EQBase::mouseUp(const QV_Point& point, int32_t /*modifiers*/)
{
    // The release position is applied before the selection is cleared.
    dragTo(point);
    selectedHandle = -1;
}

void QV_View_EQBase::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

void QV_View_EQBase::openRunTimeMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    vm->beginMenu(this, point, 0);
    vm->addMenuItem(0, itemCode(k_commandCopy), "copy", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_commandPaste), "paste", nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_commandClear), "clear", nullptr, 0, nullptr);
    // Mode entries appear only when a parameter is connected to the mode port.
    if (ports[modePort()].parameter) {
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        addModeEntries();
    }
    vm->showPopupMenu();
}

bool QV_View_EQBase::createMenu(const QV_Point& point, bool open) { return openTitledContextMenu(this, point, open); }

bool QV_View_EQBase::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // A zero index or a missing item counts as handled, with nothing done.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    // Items of another kind, or items from a menu other than 0, go to the base class.
    if (menuValue != 0 || kind != k_kindOwn) return QV_ViewControl::performMenu(position, menuValue, index, item);
    const int32_t count = numValuePorts();
    float* scrapbook = getScrapbook();
    switch (command) {
    case k_commandCopy:
        for (int32_t port = 0; port < count; ++port) {
            const void* data = getPortData(port);
            // The scrapbook belongs to the view class, so a paste in any instance of that class
            // restores these floats.
            if (data) std::memcpy(&scrapbook[port], data, sizeof(float));
        }
        break;
    case k_commandPaste:
        for (int32_t port = 0; port < count; ++port) sendValue(port, scrapbook[port]);
        break;
    case k_commandClear:
        for (int32_t port = 0; port < count; ++port) {
            const params_Info* parameter = ports[port].parameter;
            // Resets to their defaults only the ports whose parameter kind ranks below k_meter;
            // ports without a parameter keep their values.
            if (parameter && paramKind(parameter->type) < k_meter) sendValue(port, parameter->defaultValue);
        }
        break;
    // Every other command, including k_commandMode and above, goes to the subclass.
    default: performModeCommand(command, item); break;
    }
    invalidate();
    return true;
}
