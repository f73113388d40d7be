/*
 * Edits a private QV_WaveSet copy of two block parameters, "Curve" for the point form and
 * "Wavetables" for the samples, together with a "Select" float and a "Mode" value.
 * setParameterValue copies foreign blocks into the wave set and skips values that are the view's
 * own blocks or padded buffers, which are echoes of its own sends. Every edit changes the wave set
 * first and then calls sendBlock to push the whole block, padded when the parameter is larger.
 * Mouse and menu handlers branch on the wave set's form, set gesture fields on the press, use them
 * while dragging and reset them on release. A linked strip is kept current through wavesChanged
 * and setCurrentWave, and is dropped when it sends the control-going message.
 */
#include "editors/QV_View_Multipoint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "editors/QV_View_MultiOrder.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"

namespace {

constexpr int32_t k_curveKinds[] = {0x204};
constexpr int32_t k_sampleKinds[] = {0x404};
constexpr int32_t k_floatKinds[] = {k_float};
constexpr int32_t k_intKinds[] = {k_int};
// Each entry gives a port number, its name and a one-element list of accepted kinds; the numbers
// match the k_port enum.
const QV_PortDefinition k_ports[4] = {{0, "Curve", 1, k_curveKinds},
                                      {1, "Wavetables", 1, k_sampleKinds},
                                      {2, "Select", 1, k_floatKinds},
                                      {3, "Mode", 1, k_intKinds}};
// Names of the colour slots, in the same order as the k_colour enum, so a slot number indexes
// both.
const char k_colourNames[7][32] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "MorphCurve"};
const char k_graphicNames[1][32] = {"Background"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// The low 16 bits of a menu item id that performMenu takes as one of this view's own commands.
constexpr int32_t k_kindOwn = 5;
constexpr float k_smoothShape = 1.0f / 3.0f;
// Upper clamp for selectPosition; it stays below 16 so the integer wave index taken from it in
// drawing is at most 15.
constexpr float k_lastSelectPosition = 15.999f;

// For example, k_cmdCopy (32) gives (32 << 16) | 5 = 2097157, and performMenu gets 32 back with id
// >> 16.
int32_t itemCode(int32_t code) { return (code << 16) | k_kindOwn; }

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A block parameter's capacity in bytes (0 for a broken record).
int32_t capacityOf(const params_Info* p)
{
    // The !(>= 0) test also rejects NaN; a record of 1024.7 gives 1024, since the cast truncates.
    if (!p || !(p->maxValue >= 0.0f) || p->maxValue > 1e9f) return 0;
    return static_cast<int32_t>(p->maxValue);
}

bool inside(const QV_Rect& r, const QV_Point& p)
{
    // Every edge is inclusive, so a point lying on the border counts as inside.
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

} // namespace

// Registers the control under "MultiPoint", with create as its factory.
const ControlTypeInfo QV_View_Multipoint::typeInfo = {
    "MultiPoint", 200, 100, k_labelBelowCentre, &QV_View_Multipoint::create, nullptr, 0};

QV_ViewControl* QV_View_Multipoint::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Multipoint(viewMan, bounds);
}

// storedPoint and anchor start at -1, which means no point is stored and no sample is anchored.
QV_View_Multipoint::QV_View_Multipoint(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect),
      selectPosition(0.0f), pressPoint{0.0f, 0.0f}, lastPoint{0.0f, 0.0f}, menuPoint{0.0f, 0.0f}, insertX(0.0f),
      insertLevel(0.0f), storedPoint(-1), shapeBits(0),
      rubberBand(false), band{0.0f, 0.0f, 0.0f, 0.0f}, allowedBox{0.0f, 0.0f, 0.0f, 0.0f}, anchor(-1),
      orderView(nullptr)
{
    char text[k_guiNameSize];
    // Each instance gets its own name, for example "Multipoint 3".
    QV_STD::Snprintf(text, sizeof(text), "Multipoint %d", instanceNumber);
    setName(text);
    creator = &QV_View_Multipoint::create;
    // The counts given here match the tables above: 4 ports, 7 colour names and 1 graphic name.
    initControl(0, 4, k_ports, 0, nullptr, 7, k_colourNames, 1, k_graphicNames, false);
}

// The strip forgets this view on the control-going message.
QV_View_Multipoint::~QV_View_Multipoint() = default;

const ControlTypeInfo* QV_View_Multipoint::getControlTypeInfo() const { return &typeInfo; }

void QV_View_Multipoint::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Dropping the link here means wavesChanged, setCurrentWave and mouseUp no longer reach a
    // strip that is going away. Both casts bring orderView to the same QV_Object pointer that the
    // sender arrives as, so the identity test works.
    if (message == k_msgControlGoing && sender && orderView &&
        sender == static_cast<QV_Object*>(static_cast<QV_ViewControl*>(orderView)))
        orderView = nullptr;
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Ports and blocks
// ---------------------------------------------------------------------------

bool QV_View_Multipoint::isOwnValue(const void* value) const
{
    // Matches a value that is the address of one of this view's own blocks or padding buffers. An
    // empty buffer is skipped, so a buffer that was never used matches nothing.
    return value == &waves.curve || value == &waves.samples || (!padded[0].empty() && value == padded[0].data()) ||
           (!padded[1].empty() && value == padded[1].data());
}

void QV_View_Multipoint::allWavesChanged() { wavesChanged(0, QV_WaveSet::k_numWaves - 1); }

void QV_View_Multipoint::wavesChanged(int32_t lo, int32_t hi)
{
    if (!orderView) return;
    // Reversed bounds still flag a range. morphWaves(3, 4) passes 4 and 3, which after the swap
    // flags waves 3 and 4.
    if (lo > hi) std::swap(lo, hi);
    for (int32_t w = lo; w <= hi; ++w) orderView->waveChanged(w);
}

void QV_View_Multipoint::setParameterValue(int32_t port, const void* value)
{
    switch (port) {
    case k_portCurve:
    case k_portSamples: {
        // The base class gets the value before any checks, so it stores even a value that is then
        // rejected here.
        QV_ViewControl::setParameterValue(port, value);
        const params_Info* p = ports[port].parameter;
        if (!p || !value) {
            QV_STD::debugPrint("QV_View_Multipoint::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
            return;
        }
        // An echo of a block this view just sent is already in the wave set, so copying it again
        // and flagging every thumbnail is skipped.
        if (!isOwnValue(value)) {
            const int32_t capacity = capacityOf(p);
            if (port == k_portCurve) {
                waves.receiveCurve(value, capacity);
            } else {
                // A size mismatch is only reported; the block is still received with the capacity
                // the parameter gives.
                if (capacity != static_cast<int32_t>(sizeof(QV_WaveSampleBlock)))
                    QV_STD::debugPrint("oops... Wavevalues size is %d\n", capacity);
                waves.receiveSamples(value, capacity);
            }
            // The echo of an own edit leaves the thumbnails alone: the edit
            // says itself which waves changed.
            allWavesChanged();
        }
        return;
    }
    case k_portSelect: {
        QV_ViewControl::setParameterValue(port, value);
        if (!value) return;
        float v = 0.0f;
        std::memcpy(&v, value, sizeof v);
        const float minimum = ports[port].parameter ? ports[port].parameter->minValue : 0.0f;
        // Converts to a zero-based position. With minValue 0 and v = 2.6, the position is 2.6.
        selectPosition = v - minimum;
        // Between the last wave and the first the morph display wraps; a
        // range wider than the 16 waves is held at its end.
        if (!(selectPosition >= 0.0f)) selectPosition = 0.0f;
        if (selectPosition > k_lastSelectPosition) selectPosition = k_lastSelectPosition;
        // Rounds to the nearest wave: 2.6 gives floor(3.1) = 3, and 15.7 gives 16, which the next
        // line caps at 15.
        auto wave = static_cast<int32_t>(std::floor(selectPosition + 0.5f));
        if (wave > QV_WaveSet::k_numWaves - 1) wave = QV_WaveSet::k_numWaves - 1;
        if (wave != waves.currentWave) {
            waves.currentWave = wave;
            // The strip is told only when the rounded wave actually changes.
            if (orderView) orderView->setCurrentWave(wave);
        }
        invalidate();
        return;
    }
    case k_portMode: {
        if (!value) return;
        float v = 0.0f;
        std::memcpy(&v, value, sizeof v);
        // The mode arrives as a float and modeFromValue turns it into a wave-set mode. Thumbnails
        // and the plot are redone only on a real change.
        const int32_t newMode = QV_WaveSet::modeFromValue(v);
        if (newMode != waves.mode) {
            waves.mode = newMode;
            allWavesChanged();
            invalidate();
        }
        return;
    }
    default: QV_ViewControl::setParameterValue(port, value);
    }
}

void QV_View_Multipoint::sendBlock(int32_t port)
{
    // The redraw comes first, so it still happens when the port has no parameter and nothing is
    // sent.
    invalidate();
    const params_Info* p = ports[port].parameter;
    if (!p) return;
    // Only the curve and sample ports reach here; any other port gets the samples block, and
    // padded has only two slots.
    const void* block = port == k_portCurve ? static_cast<const void*>(&waves.curve) : &waves.samples;
    const size_t size = port == k_portCurve ? sizeof waves.curve : sizeof waves.samples;
    const auto capacity = static_cast<size_t>(capacityOf(p));
    // This covers a capacity of 0 from a broken record, which sends the bare block.
    if (capacity <= size) {
        changeParameterValue(port, block);
        return;
    }
    // The engine copies the parameter's whole capacity from what it is given.
    std::vector<uint8_t>& buffer = padded[port];
    // The buffer is zero-filled up to the capacity, with the block at the front. For example, a
    // 1000-byte block with a capacity of 1024 gets 24 zero bytes after it. It stays a member so
    // isOwnValue can recognise its address when the value comes back.
    buffer.assign(capacity, 0);
    std::memcpy(buffer.data(), block, size);
    changeParameterValue(port, buffer.data());
}

void QV_View_Multipoint::send(QV_WaveSet::Changed changed)
{
    // At most one block goes out; k_none sends nothing.
    if (changed == QV_WaveSet::k_curveChanged) sendBlock(k_portCurve);
    if (changed == QV_WaveSet::k_samplesChanged) sendBlock(k_portSamples);
}

// ---------------------------------------------------------------------------
// Own operations
// ---------------------------------------------------------------------------

int32_t QV_View_Multipoint::getCurrentWave() const { return waves.currentWave; }

void QV_View_Multipoint::selectWave(int32_t w)
{
    // An out-of-range wave is ignored; nothing changes and nothing is sent.
    if (w < 0 || w >= QV_WaveSet::k_numWaves) return;
    waves.currentWave = w;
    if (const params_Info* p = ports[k_portSelect].parameter) {
        // This is the inverse of the mapping in setParameterValue. If the value comes back through
        // it, currentWave is already w, so the strip is not told again.
        const float v = static_cast<float>(w) + p->minValue;
        changeParameterValue(k_portSelect, &v);
    }
    invalidate();
}

template <typename Edit>
void QV_View_Multipoint::editCurrentWave(int32_t port, Edit edit)
{
    // The order matters: edit, then send the changed block, then flag the thumbnail of the current
    // wave only.
    edit();
    sendBlock(port);
    wavesChanged(waves.currentWave, waves.currentWave);
}

// Every wave operation flags the thumbnails of the waves it changed, whoever
// asked for it: the strip moves its own thumbnails along, but a copy or a
// morph made elsewhere would otherwise leave them stale.
void QV_View_Multipoint::moveWave(int32_t from, int32_t to)
{
    const QV_WaveSet::Changed changed = waves.moveWave(from, to);
    send(changed);
    // wavesChanged includes both ends and swaps reversed bounds, so every wave from from to to is
    // flagged in either direction.
    if (changed != QV_WaveSet::k_none) wavesChanged(from, to);
}

void QV_View_Multipoint::duplicateWave(int32_t from, int32_t to)
{
    const QV_WaveSet::Changed changed = waves.duplicateWave(from, to);
    send(changed);
    // Only the target wave's content changed.
    if (changed != QV_WaveSet::k_none) wavesChanged(to, to);
}

void QV_View_Multipoint::morphWaves(int32_t a, int32_t b)
{
    const QV_WaveSet::Changed changed = waves.morphWaves(a, b);
    send(changed);
    // Flags the waves strictly between a and b, which are the ones the morph rewrites.
    if (changed != QV_WaveSet::k_none) wavesChanged(std::min(a, b) + 1, std::max(a, b) - 1);
}

void QV_View_Multipoint::setOrderView(QV_View_MultiOrder* view)
{
    orderView = view;
    // The new strip starts out showing this view's current wave.
    if (orderView) orderView->setCurrentWave(waves.currentWave);
}

float* QV_View_Multipoint::getWaveSamples(int32_t w, int32_t n) { return waves.getWaveSamples(w, n); }

float* QV_View_Multipoint::renderWave(int32_t w) { return waves.renderWave(w); }

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

QV_Rect QV_View_Multipoint::plotRect() const
{
    // For example, bounds of 200 by 100 give a plot of 190 by 90, offset by 5 on each side.
    return {bounds.x + 5.0f, bounds.y + 5.0f, bounds.width - 10.0f, bounds.height - 10.0f};
}

QV_Point QV_View_Multipoint::handleCentre(int32_t i) const
{
    const QV_Rect plot = plotRect();
    const int32_t w = waves.currentWave;
    const int32_t n = waves.count();
    // The end handle (i == count) sits at x 1.0 with point 0's level, so the curve can close back
    // on point 0.
    const int32_t point = i >= n ? 0 : i;
    const float x = i >= n ? 1.0f : waves.curve.pointX[w][point];
    // Level -1 maps to the top of the plot and +1 to the bottom. In a plot 190 by 90, x 0.5 and
    // level 0 give plot.x + 95 and plot.y + 45.
    return {plot.x + x * plot.width, plot.y + (waves.curve.pointLevel[w][point] + 1.0f) * plot.height / 2.0f};
}

int32_t QV_View_Multipoint::hitHandle(const QV_Point& point) const
{
    const int32_t n = waves.count();
    for (int32_t i = 0; i <= n; ++i) {
        const QV_Point c = handleCentre(i);
        // The 5-pixel box from c - 2 to c + 3 matches the square drawPoints fills, and the first
        // handle in index order wins.
        if (point.x >= c.x - 2.0f && point.x <= c.x + 3.0f && point.y >= c.y - 2.0f && point.y <= c.y + 3.0f) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Mouse: point forms
// ---------------------------------------------------------------------------

bool QV_View_Multipoint::mouseDown(const QV_Point& point, int32_t modifiers)
{
    if (waves.isSampleForm()) return pressSamples(point, modifiers);
    return pressPoints(point, modifiers);
}

bool QV_View_Multipoint::pressPoints(const QV_Point& point, int32_t modifiers)
{
    pressPoint = point;
    lastPoint = point;
    shapeBits = 0;
    const int32_t n = waves.count();
    const int32_t handle = hitHandle(point);
    // The end handle stands for point 0, and -1 (no handle) stays -1.
    const int32_t index = handle >= n ? 0 : handle;
    const QV_Rect plot = plotRect();

    if (!(modifiers & k_modSecondary)) {
        if (handle < 0) {
            // A press on empty plot starts a rubber band; shift adds to the current selection
            // instead of replacing it.
            if (!(modifiers & k_modShift)) waves.clearSelection();
            rubberBand = true;
            band = {point.x, point.y, 0.0f, 0.0f};
            invalidate();
            return true;
        }
        if (modifiers & k_modShift) {
            waves.toggleSelected(index);
            invalidate();
            return false;
        }
        // A press on an already selected handle keeps the whole selection, so the group moves
        // together.
        if (!waves.isSelected(index)) {
            waves.clearSelection();
            waves.select(index);
        }
        // Control and Alt turn the drag into shape editing: bit 1 adjusts entry shapes and bit 2
        // exit shapes, and both may be set.
        if (modifiers & k_modControl) shapeBits |= 1;
        if (modifiers & k_modAlt) shapeBits |= 2;
        computeAllowedBox(point);
        invalidate();
        return true;
    }

    // Point 0 can't be removed here, even through its end handle.
    if ((modifiers & k_modAlt) && handle >= 0 && index != 0 && waves.canRemove()) {
        waves.removePoint(index);
        sendBlock(k_portCurve);
        allWavesChanged();
        return false;
    }
    if ((modifiers & k_modAlt) && handle < 0 && waves.canInsert() && plot.width > 0.0f && plot.height > 0.0f) {
        // Inserts at plot-relative coordinates. A press at the vertical middle gives level 0, and
        // one at the top gives -1.
        waves.insertPoint((point.x - plot.x) / plot.width, (point.y - plot.y) / plot.height * 2.0f - 1.0f);
        sendBlock(k_portCurve);
        allWavesChanged();
        return false;
    }
    openPointMenu(point, handle);
    return false;
}

void QV_View_Multipoint::openPointMenu(const QV_Point& point, int32_t handle)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    const QV_Rect plot = plotRect();
    menuPoint = point;
    vm->beginMenu(this, point, 0);
    if (handle < 0 && waves.canInsert()) {
        // The answer comes later through performMenu, so the insert position and the point to
        // remove are stored in fields now.
        insertX = plot.width > 0.0f ? (point.x - plot.x) / plot.width : 0.0f;
        insertLevel = plot.height > 0.0f ? (point.y - plot.y) / plot.height * 2.0f - 1.0f : 0.0f;
        vm->addMenuItem(0, itemCode(k_cmdInsert), "insert point", nullptr, 0, nullptr);
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    } else if (handle >= 0 && waves.canRemove()) {
        storedPoint = handle >= waves.count() ? 0 : handle;
        vm->addMenuItem(0, itemCode(k_cmdRemove), "remove point", nullptr, 0, nullptr);
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    }
    const bool some = waves.numSelected > 0;
    vm->addMenuItem(0, itemCode(k_cmdSmooth), some ? "smooth selected" : "all smooth", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdLinear), some ? "linear selected" : "all linear", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdPeaks), some ? "peaks selected" : "all peaks", nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdDistribute), "distribute all", nullptr, 0, nullptr);
    // With fewer than 3 points selected the same command is labelled "clear".
    vm->addMenuItem(0, itemCode(k_cmdClearOrLineUp), waves.numSelected < 3 ? "clear" : "line up selected", nullptr, 0,
                    nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdCopy), "copy waveset", nullptr, 0, nullptr);
    if (QV_WaveSet::scrapbookFilled()) vm->addMenuItem(0, itemCode(k_cmdPaste), "paste waveset", nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    // Items added for MIDI learn are not this view's own and are passed on to the base class in
    // performMenu.
    addMidiLearnMenu(0);
    vm->showPopupMenu();
}

void QV_View_Multipoint::computeAllowedBox(const QV_Point& point)
{
    const QV_Rect plot = plotRect();
    const int32_t w = waves.currentWave;
    const int32_t n = waves.count();
    float xmin = 1.0f;
    float xmax = 0.0f;
    float ymin = 1.0f;
    float ymax = -1.0f;
    bool anyX = false;
    for (int32_t i = 0; i < n; ++i) {
        if (!waves.isSelected(i)) continue;
        const float x = waves.curve.pointX[w][i];
        const float y = waves.curve.pointLevel[w][i];
        // Point 0 is left out of the x range because movePoints never moves its x.
        if (i != 0) {
            if (!anyX || x < xmin) xmin = x;
            if (!anyX || x > xmax) xmax = x;
            anyX = true;
        }
        if (y < ymin) ymin = y;
        if (y > ymax) ymax = y;
    }
    // The box limits how far the pointer can go, so no selected point leaves the plot. For
    // example, x from 0.2 to 0.5 in a plot 190 wide lets the pointer go 38 px left and 95 px
    // right. Vertically it stops when the lowest level reaches -1 or the highest reaches +1.
    allowedBox = {point.x - xmin * plot.width, point.y - (ymin + 1.0f) * plot.height / 2.0f,
                  (1.0f - xmax + xmin) * plot.width, (2.0f + ymin - ymax) * plot.height / 2.0f};
}

void QV_View_Multipoint::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (waves.isSampleForm())
        dragSamples(point);
    else
        dragPoints(point);
}

void QV_View_Multipoint::dragPoints(const QV_Point& point)
{
    if (rubberBand) {
        const float left = point.x < pressPoint.x ? point.x : pressPoint.x;
        const float top = point.y < pressPoint.y ? point.y : pressPoint.y;
        // The press corner and the current point are turned into a rectangle grown by 1 px on each
        // side.
        band = {left - 1.0f, top - 1.0f, std::fabs(point.x - pressPoint.x) + 2.0f,
                std::fabs(point.y - pressPoint.y) + 2.0f};
        invalidate();
        return;
    }
    if (shapeBits) {
        const int32_t w = waves.currentWave;
        // Each pixel moves the shape by 0.01, so a drag 50 px down adds 0.5, clamped to [-1, 1].
        const float delta = (point.y - lastPoint.y) * 0.01f;
        for (int32_t i = 0; i < waves.count(); ++i) {
            if (!waves.isSelected(i)) continue;
            if (shapeBits & 1) waves.curve.entryShape[w][i] = clampTo(waves.curve.entryShape[w][i] + delta, -1, 1);
            if (shapeBits & 2) waves.curve.exitShape[w][i] = clampTo(waves.curve.exitShape[w][i] + delta, -1, 1);
        }
        sendBlock(k_portCurve);
        lastPoint = point;
        return;
    }
    movePoints(point);
}

void QV_View_Multipoint::movePoints(const QV_Point& point)
{
    const QV_Rect plot = plotRect();
    if (!(plot.width > 0.0f) || !(plot.height > 0.0f)) return;
    const QV_Rect& box = allowedBox;
    // The pointer is clamped into the box from computeAllowedBox before any delta is taken.
    const QV_Point limited{clampTo(point.x, box.x, box.x + box.width), clampTo(point.y, box.y, box.y + box.height)};
    // dx is a fraction of the plot width and is positive when the pointer moves left; dy stays in
    // pixels.
    const float dx = (lastPoint.x - limited.x) / plot.width;
    const float dy = lastPoint.y - limited.y;
    const int32_t w = waves.currentWave;
    const int32_t n = waves.count();
    float* x = waves.curve.pointX[w];
    float* level = waves.curve.pointLevel[w];

    // Swaps reorder the points; each selected point moves once, picked in
    // index order, and its done mark travels with it.
    bool done[QV_WaveSet::k_maxPoints] = {};
    auto swapBoth = [&](int32_t p, int32_t q) {
        waves.swapPoints(w, p, q);
        const bool kept = done[p];
        done[p] = done[q];
        done[q] = kept;
    };
    // Each pass restarts the scan at 0 and marks one point done, so the loop ends after each
    // selected point has moved once.
    for (;;) {
        int32_t i = 0;
        while (i < n && !(waves.isSelected(i) && !done[i])) ++i;
        if (i >= n) break;
        if (i != 0) {
            const float moved = x[i] - dx;
            if (dx < 0.0f) {
                x[i] = moved > 1.0f ? 1.0f : moved;
                // Bubbling keeps x sorted. The leftward swap stops at index 1, so point 0 keeps
                // its slot.
                while (i + 1 < n && x[i + 1] < x[i]) {
                    swapBoth(i, i + 1);
                    ++i;
                }
            } else if (dx > 0.0f) {
                x[i] = moved < 0.0f ? 0.0f : moved;
                while (i - 1 >= 1 && x[i - 1] > x[i]) {
                    swapBoth(i, i - 1);
                    --i;
                }
            }
        }
        // Moving up 9 px in a plot 90 high lowers the level by 0.2, toward the top.
        level[i] = clampTo(level[i] - 2.0f * dy / plot.height, -1.0f, 1.0f);
        done[i] = true;
    }
    sendBlock(k_portCurve);
    lastPoint = limited;
}

void QV_View_Multipoint::mouseUp(const QV_Point& point, int32_t /*modifiers*/)
{
    if (waves.isSampleForm()) {
        // The release paints a final sample before the strip's thumbnail is refreshed.
        dragSamples(point);
        if (orderView) orderView->waveChanged(waves.currentWave);
        return;
    }
    dragPoints(point);
    if (rubberBand) {
        const int32_t n = waves.count();
        for (int32_t i = 0; i <= n; ++i)
            if (inside(band, handleCentre(i))) waves.select(i >= n ? 0 : i);
    } else if (orderView) {
        orderView->waveChanged(waves.currentWave);
    }
    // Gesture state is reset here so the next press starts fresh.
    rubberBand = false;
    shapeBits = 0;
    invalidate();
}

void QV_View_Multipoint::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

// ---------------------------------------------------------------------------
// Mouse: sample form
// ---------------------------------------------------------------------------

float QV_View_Multipoint::sampleValue(const QV_Point& point) const
{
    // In erase mode (2) every drawn sample becomes 0.
    if (shapeBits == 2) return 0.0f;
    const QV_Rect plot = plotRect();
    const float half = plot.height / 2.0f;
    if (!(half > 0.0f)) return 0.0f;
    // Unlike the point form, the top of the plot gives +1 here, the middle 0 and the bottom -1.
    return clampTo((plot.y + half - point.y) / half, -1.0f, 1.0f);
}

bool QV_View_Multipoint::pressSamples(const QV_Point& point, int32_t modifiers)
{
    anchor = -1;
    if (modifiers & k_modSecondary) {
        openSampleMenu(point);
        return false;
    }
    // Alt takes precedence over Control.
    shapeBits = (modifiers & k_modAlt) ? 2 : ((modifiers & k_modControl) ? 1 : 0);
    const QV_Rect plot = plotRect();
    // A press outside the plot sets no anchor, so the first drag sample becomes the anchor
    // instead.
    if (!inside(plot, point) || !(plot.width > 0.0f)) return true;
    // The press maps the plot's width onto 127 steps, a drag onto 128.
    const auto index = static_cast<int32_t>((point.x - plot.x) * 127.0f / plot.width);
    if (index < 0 || index >= QV_WaveSet::k_numSamples) return true;
    waves.samples.samples[waves.currentWave][index] = sampleValue(point);
    anchor = index;
    sendBlock(k_portSamples);
    return true;
}

void QV_View_Multipoint::dragSamples(const QV_Point& point)
{
    const QV_Rect plot = plotRect();
    if (!(plot.width > 0.0f)) return;
    // At the same 95 of 190 a drag gives 64. Positions between -1 and 0 truncate to sample 0.
    const float position = (point.x - plot.x) * 128.0f / plot.width;
    if (!(position > -1.0f && position < static_cast<float>(QV_WaveSet::k_numSamples))) return;
    sampleAt(static_cast<int32_t>(position), point);
}

void QV_View_Multipoint::sampleAt(int32_t index, const QV_Point& point)
{
    float* row = waves.samples.samples[waves.currentWave];
    const float value = sampleValue(point);
    if (anchor >= 0 && anchor != index) {
        const float from = row[anchor];
        // Fills the gap from the anchor to this sample in a straight line. Anchor 10 at 0.2 and
        // index 14 at 0.6 give a step of 0.1, so samples 11 to 13 become 0.3, 0.4 and 0.5.
        const int32_t distance = index > anchor ? index - anchor : anchor - index;
        const int32_t direction = index > anchor ? 1 : -1;
        const float step = (value - from) / static_cast<float>(distance);
        for (int32_t k = 1; k < distance; ++k) row[anchor + direction * k] = from + step * static_cast<float>(k);
    }
    row[index] = value;
    // In line mode (1) the anchor stays at the press sample, so every drag redraws one straight
    // line from it. The other modes follow the pointer and fill gaps left by fast moves.
    if (anchor < 0 || shapeBits != 1) anchor = index;
    sendBlock(k_portSamples);
}

void QV_View_Multipoint::openSampleMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    menuPoint = point;
    vm->beginMenu(this, point, 0);
    vm->addMenuItem(0, itemCode(k_cmdBlur), "blur", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdSharpen), "sharpen", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdMaximize), "maximize", nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdCopy), "copy waveset", nullptr, 0, nullptr);
    if (QV_WaveSet::scrapbookFilled()) vm->addMenuItem(0, itemCode(k_cmdPaste), "Paste waveset", nullptr, 0, nullptr);
    vm->showPopupMenu();
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Multipoint::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 or a missing item does nothing and still reports the menu as handled.
    if (index == 0 || !item) return true;
    // Items from other menus, or without this view's kind in their low bits, are handled by the
    // base class.
    if (menuValue != 0 || (item->id & 0xffff) != k_kindOwn) {
        return QV_ViewControl::performMenu(position, menuValue, index, item);
    }
    switch (item->id >> 16) {
    case k_cmdCopy: waves.copyToScrapbook(); break;
    case k_cmdPaste:
        // A paste changes both forms, so both blocks are sent.
        if (waves.pasteFromScrapbook()) {
            sendBlock(k_portCurve);
            sendBlock(k_portSamples);
            allWavesChanged();
        }
        break;
    case k_cmdInsert:
        if (waves.insertPoint(insertX, insertLevel)) {
            sendBlock(k_portCurve);
            allWavesChanged();
        }
        break;
    case k_cmdRemove:
        if (waves.removePoint(storedPoint)) {
            allWavesChanged();
            sendBlock(k_portCurve);
        }
        break;
    case k_cmdSmooth: editCurrentWave(k_portCurve, [this] { waves.setShapes(k_smoothShape); }); break;
    case k_cmdLinear: editCurrentWave(k_portCurve, [this] { waves.setShapes(0.0f); }); break;
    case k_cmdPeaks: editCurrentWave(k_portCurve, [this] { waves.setShapes(-1.0f); }); break;
    case k_cmdDistribute: editCurrentWave(k_portCurve, [this] { waves.distribute(); }); break;
    case k_cmdClearOrLineUp:
        // Only a reported change is sent, and only the current wave is flagged.
        if (waves.clearOrLineUp()) {
            sendBlock(k_portCurve);
            wavesChanged(waves.currentWave, waves.currentWave);
        }
        break;
    case k_cmdBlur: editCurrentWave(k_portSamples, [this] { waves.blur(); }); break;
    case k_cmdSharpen: editCurrentWave(k_portSamples, [this] { waves.sharpen(); }); break;
    case k_cmdMaximize: editCurrentWave(k_portSamples, [this] { waves.maximize(); }); break;
    default: return QV_ViewControl::performMenu(position, menuValue, index, item);
    }
    invalidate();
    return true;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Multipoint::setSlotColour(QV_Context* context, int32_t slot)
{
    // An empty slot keeps the colour set before.
    if (slot >= 0 && slot < numColours && colours[slot]) context->setPaintColour(colours[slot]);
}

void QV_View_Multipoint::draw(QV_Context* context)
{
    if (!context) return;
    // The push and the pop at the end pair up, so the clip to the bounds doesn't outlast this
    // draw.
    context->pushClip();
    context->clipTo(bounds);
    const QV_Rect plot = plotRect();

    setSlotColour(context, k_colourBackground);
    context->fillRect(bounds);
    setSlotColour(context, k_colourBorder);
    // The frame is inset by half a pixel.
    context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 0.8f);
    if (numGraphics > 0 && graphics[0]) graphics[0]->drawFrame(context, bounds, 0.0f, 0.0f, 1.0f, nullptr, nullptr);

    setSlotColour(context, k_colourText);
    char text[32];
    // The label counts waves from 1, so wave 0 shows as "Wave 1".
    QV_STD::Snprintf(text, sizeof text, "Wave %d", waves.currentWave + 1);
    context->setFontSize(32.0f);
    context->drawText(text, plot, 1, 1);

    if (waves.isSampleForm())
        drawSamples(context, plot);
    else
        drawPoints(context, plot);

    // The band is drawn last, above the curve or samples.
    if (rubberBand) {
        setSlotColour(context, k_colourSelectDot);
        context->frameRect(band, 1.0f);
    }
    context->popClip();
}

void QV_View_Multipoint::drawSamples(QV_Context* context, const QV_Rect& plot)
{
    // Blends wave k with wave k + 1. A position of 2.25 gives 75% of wave 2 and 25% of wave 3; the
    // pair is capped at 15 and does not wrap.
    auto k = static_cast<int32_t>(selectPosition);
    if (k > 15) k = 15;
    const float f = selectPosition - static_cast<float>(k);
    const int32_t k2 = k + 1 > 15 ? 15 : k + 1;
    const float* a = waves.samples.samples[k];
    const float* b = waves.samples.samples[k2];
    const float middle = plot.y + plot.height / 2.0f;
    const float half = plot.height / 2.0f;
    QV_Point line[QV_WaveSet::k_numSamples];
    for (int32_t i = 0; i < QV_WaveSet::k_numSamples; ++i) {
        const float x = plot.x + 0.5f + static_cast<float>(i) * plot.width / 127.0f;
        line[i] = {x, middle + 0.5f - (a[i] + (b[i] - a[i]) * f) * half};
    }
    setSlotColour(context, k_colourMorph);
    context->drawPolyline(line, QV_WaveSet::k_numSamples, 1.0f, false);
    setSlotColour(context, k_colourLine);
    // The stems show wave k, the lower of the pair, from the middle line up to each sample.
    for (int32_t i = 0; i < QV_WaveSet::k_numSamples; ++i)
        context->drawLine({line[i].x, middle}, {line[i].x, middle - a[i] * half}, 1.0f);
}

namespace {

// One segment as lines: `lines` steps of even x, levels from the curve.
void drawSegment(QV_Context* context, const QV_Rect& plot, const QV_WaveSet::Segment& s, int32_t lines)
{
    // There is room for 25 lines plus the closing point, which is the most drawPoints asks for.
    QV_Point points[26];
    for (int32_t j = 0; j <= lines; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(lines);
        const float x = s.xA + (s.xB - s.xA) * t;
        const float level = QV_WaveSet::curveLevel(s, t);
        points[j] = {plot.x + x * plot.width + 0.5f, plot.y + (level + 1.0f) * plot.height / 2.0f};
    }
    context->drawPolyline(points, lines + 1, 1.0f, false);
}

} // namespace

void QV_View_Multipoint::drawPoints(QV_Context* context, const QV_Rect& plot)
{
    const int32_t n = waves.count();
    auto k = static_cast<int32_t>(selectPosition);
    if (k > 15) k = 15;
    const float f = selectPosition - static_cast<float>(k);
    // Unlike drawSamples, the pair wraps: a position of 15.5 blends wave 15 halfway with wave 0.
    const int32_t k2 = k + 1 > 15 ? 0 : k + 1;

    // The wave between the two that the select position lies between.
    QV_WaveSet between(waves);
    QV_WaveSetBlock& c = between.curve;
    for (int32_t i = 0; i < QV_WaveSet::k_maxPoints; ++i) {
        c.pointX[0][i] = c.pointX[k][i] + (c.pointX[k2][i] - c.pointX[k][i]) * f;
        c.pointLevel[0][i] = c.pointLevel[k][i] + (c.pointLevel[k2][i] - c.pointLevel[k][i]) * f;
        c.entryShape[0][i] = c.entryShape[k][i] + (c.entryShape[k2][i] - c.entryShape[k][i]) * f;
        c.exitShape[0][i] = c.exitShape[k][i] + (c.exitShape[k2][i] - c.exitShape[k][i]) * f;
    }
    setSlotColour(context, k_colourMorph);
    for (int32_t i = 0; i < n; ++i) drawSegment(context, plot, between.segment(0, i, QV_WaveSet::k_drawing), 10);

    setSlotColour(context, k_colourLine);
    const int32_t w = waves.currentWave;
    for (int32_t i = 0; i < n; ++i) {
        const QV_WaveSet::Segment s = waves.segment(w, i, QV_WaveSet::k_drawing);
        const float d = (s.xB - s.xA) * plot.width;
        // The line count follows the segment's width in pixels: 0 gives 1 line, under 10 gives 8,
        // up to 80 gives 10, and more gives 25. A segment of 0.25 in a plot 190 wide is 47.5 px,
        // so it gets 10.
        const int32_t lines = d == 0.0f ? 1 : (d < 10.0f ? 8 : (d <= 80.0f ? 10 : 25));
        drawSegment(context, plot, s, lines);
    }

    for (int32_t i = 0; i <= n; ++i) {
        QV_Point c0 = handleCentre(i);
        // In open mode the end handle is drawn at the plot's bottom edge, while hit tests still
        // place it at point 0's level.
        if (i == n && waves.mode == QV_WaveSet::k_open) c0.y = plot.y + plot.height;
        // The end handle shares point 0's selection colour.
        setSlotColour(context, waves.isSelected(i >= n ? 0 : i) ? k_colourSelectDot : k_colourDot);
        context->fillRect({c0.x - 2.0f, c0.y - 2.0f, 5.0f, 5.0f});
    }
}
