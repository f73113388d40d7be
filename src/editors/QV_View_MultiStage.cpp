/*
 * Edits up to four multi-segment envelopes, one per bound envelope port, and shows the phase of
 * the one being edited by polling the matching phase port. Envelope bytes arrive through
 * setParameterValue into envelopes[port] via that port's wire buffer. Each edit changes
 * envelopes[current] in place, and send() wraps its block and pushes it back; the echo of a send
 * is recognised and not reloaded. The view is a window of range units starting at offset, mapped
 * to pixels by viewX, viewY and unitsAt. mouseDown picks a gesture, mouseDrag dispatches on it
 * until mouseUp ends it and sends once more, and the static scrapbook is shared by every instance
 * for copy and paste.
 */
#include "editors/QV_View_MultiStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_envelopeKinds[] = {k_complexGrid};
constexpr int32_t k_meterKinds[] = {k_meter};
// Envelope ports come first and phase ports after them, in the same order: timer reads the phase
// of envelope current at k_numEnvelopes + current.
const QV_PortDefinition k_ports[8] = {
    {0, "MSEG1", 1, k_envelopeKinds}, {1, "MSEG2", 1, k_envelopeKinds}, {2, "MSEG3", 1, k_envelopeKinds},
    {3, "MSEG4", 1, k_envelopeKinds}, {4, "Phase1", 1, k_meterKinds},   {5, "Phase2", 1, k_meterKinds},
    {6, "Phase3", 1, k_meterKinds},   {7, "Phase4", 1, k_meterKinds},
};
const char k_colourNames[13][32] = {"Background", "Border",    "Dot",        "Line",       "Text",
                                    "SelectDot",  "Grid",      "SelectLoop", "LoopRegion", "ShadeEnv",
                                    "LoopPoint",  "PhaseLine", "OffLine"};
const char k_graphicNames[5][32] = {"Background", "EnvDrag0", "EnvDrag1", "EnvDrag2", "MultiEnv"};

// Indexes into colours[], in the order of the names above.
enum Colour : int32_t {
    k_background,
    k_border,
    k_dot,
    k_line,
    k_text,
    k_selectDot,
    k_grid,
    k_selectLoop,
    k_loopRegion,
    k_shadeEnv,
    k_loopPoint,
    k_phaseLine,
    k_offLine,
};

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_kindOwn = 5;
// addChoices marks the entry matching the present value with k_stateChecked and the others with
// k_stateChoice.
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;

// Each choice carries its value as a float. The menu item points at it, and performCommand reads
// it back and rounds it.
const QV_View_MultiStage::Choice k_unitSnaps[] = {
    {"Unit snap off", 0}, {"Unit snap 3", 3}, {"Unit snap 4", 4}, {"Unit snap 6", 6}, {"Unit snap 8", 8},
};
const QV_View_MultiStage::Choice k_valueSnaps[] = {
    {"Value snap off", 0}, {"Value snap 12", 12}, {"Value snap 24", 24},
    {"Value snap 36", 36}, {"Value snap 48", 48}, {"Value snap 15", 15},
};
const QV_View_MultiStage::Choice k_pointers[] = {{"Pointer off", 0}, {"Pointer coarse", 1}, {"Pointer fine", 2}};

// Uses the same packing that performMenu undoes: code in the high 16 bits, kind 5 in the low ones.
int32_t itemCode(int32_t code) { return (code << 16) | k_kindOwn; }

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounds halves up: 2.5 gives 3 and -2.5 gives -2.
int32_t roundToInt(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

} // namespace

// One scrapbook serves all instances, so a copy in one editor can be pasted in another.
QV_View_MultiStage::Scrapbook QV_View_MultiStage::scrapbook{};

const ControlTypeInfo QV_View_MultiStage::typeInfo = {
    "MultiStage", 200, 100, k_labelBelowCentre, &QV_View_MultiStage::create, nullptr, 0};

QV_ViewControl* QV_View_MultiStage::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_MultiStage(viewMan, bounds);
}

// Each wire buffer is sized for one QV_MSEGBlock. range 16 and offset 0 are used as they are until
// a zoom or double-click goes through setView.
QV_View_MultiStage::QV_View_MultiStage(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), wire{QV_BlockBuffer(sizeof(QV_MSEGBlock)), QV_BlockBuffer(sizeof(QV_MSEGBlock)),
                                          QV_BlockBuffer(sizeof(QV_MSEGBlock)), QV_BlockBuffer(sizeof(QV_MSEGBlock))},
      moduleActive{false, false, false, false}, current(0), dragMode(1), unitSnap(0), valueSnap(0),
      pointerResolution(1), lastPhase(-1.0f), range(16.0f), offset(0.0f), wantedRange(16.0f), wantedOffset(0.0f),
      gesture(k_gestureNone), selected(-1), hovered(-1), grab{0, 0}, lastMouse{0, 0}, noSnap(false), applyToAll(false),
      sumA(0.0f), sumB(0.0f), bendMoved(false), iconRects{}
{
    char instanceName[k_guiNameSize];
    QV_STD::Snprintf(instanceName, sizeof(instanceName), "MultiStage %d", instanceNumber);
    setName(instanceName);
    creator = &QV_View_MultiStage::create;
    // The counts given here (8 ports, 13 colours, 5 graphics) are the sizes of the tables above.
    initControl(0, 8, k_ports, 0, nullptr, 13, k_colourNames, 5, k_graphicNames, true);
}

QV_View_MultiStage::~QV_View_MultiStage() = default;

const ControlTypeInfo* QV_View_MultiStage::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Ports, values, messages
// ---------------------------------------------------------------------------

void QV_View_MultiStage::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only an envelope port whose parameter type it accepts can change current.
    if (port >= 0 && port < k_numEnvelopes && parameter && k_ports[port].accepts(parameter->type)) {
        bool lowerBound = false;
        // current moves to a newly bound port only if it is port 0 or no lower port is bound yet.
        // Binding port 2 first edits envelope 2, and a later binding of port 0 takes over.
        for (int32_t i = 0; i < port; ++i) lowerBound = lowerBound || ports[i].parameter != nullptr;
        if (port == 0 || !lowerBound) current = port;
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

void QV_View_MultiStage::setParameterValue(int32_t port, const void* value)
{
    if (port >= k_numEnvelopes) return; // the phases are polled
    QV_ViewControl::setParameterValue(port, value);
    // Negative ports reach the base class but nothing else.
    if (port < 0) return;
    const params_Info* parameter = ports[port].parameter;
    if (!parameter || !value) {
        QV_STD::debugPrint("QV_View_MultiStage::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        return;
    }
    // isOwn recognises the buffer that send() passed out, so an echo of this editor's own change
    // is not reloaded over the live envelope. Other bytes are taken into the wire buffer and
    // loaded.
    if (!wire[port].isOwn(value)) envelopes[port].load(value, wire[port].take(parameter, value), port);
    // The settings are read from current's envelope, whichever port changed.
    decodeSettings();
}

void QV_View_MultiStage::decodeSettings()
{
    // The envelope block carries the drag mode and both snaps, so these follow the edited
    // envelope.
    const int32_t word = envelopes[current].block.settings;
    dragMode = QV_MultiStageEnvelope::dragModeOf(word);
    unitSnap = QV_MultiStageEnvelope::unitSnapOf(word);
    valueSnap = QV_MultiStageEnvelope::valueSnapOf(word);
}

void QV_View_MultiStage::send()
{
    const void* bytes = wire[current].wrap(&envelopes[current].block);
    // With no bound parameter the edit stays local and only redraws.
    if (ports[current].parameter)
        changeParameterValue(current, bytes);
    else
        invalidate();
}

void QV_View_MultiStage::setVisible(bool visible, int32_t layerMask, bool withSiblings)
{
    QV_ViewControl::setVisible(visible, layerMask, withSiblings);
    // Showing picks the envelope of the lowest set bit among the mask's low 4 bits, so mask 0b0100
    // gives envelope 2; hiding falls back to envelope 0. A shown mask with none of those bits
    // changes nothing, and the switch happens only when that port is bound.
    int32_t shown = 0;
    if (visible) {
        const uint32_t bits = static_cast<uint32_t>(layerMask) & 0xfu;
        if (bits == 0) return;
        shown = std::countr_zero(bits);
    }
    if (ports[shown].parameter) {
        current = shown;
        decodeSettings();
    }
}

void QV_View_MultiStage::timer()
{
    // Nothing is polled while hidden or with the pointer off (resolution 0).
    if (!isVisible() || pointerResolution == 0) return;
    const params_Info* phase = ports[k_numEnvelopes + current].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!phase || !vi) return;
    const void* raw = vi->getParameterValue(phase->ParamID);
    if (!raw) return;
    float v = 0.0f;
    // The value is read as a float's bytes; memcpy places no alignment demand on the returned
    // pointer.
    std::memcpy(&v, raw, sizeof v);
    // Redraws only when the phase moved by more than 0.1 (coarse) or 0.02 (fine). lastPhase starts
    // at -1, so the first reading of 0 or more redraws.
    const float step = pointerResolution == 1 ? 0.1f : 0.02f;
    if (std::fabs(v - lastPhase) > step) {
        lastPhase = v;
        invalidate();
    }
}

void QV_View_MultiStage::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgModuleActive && data) {
        const char* moduleName = static_cast<const char*>(data);
        for (int32_t k = 0; k < k_numEnvelopes; ++k) {
            // The port names are shorter than 8 characters, so comparing 8 bytes covers their
            // terminator and the module name must match exactly. Unbound ports are not tracked.
            if (std::strncmp(moduleName, k_ports[k].name, 8) != 0 || !ports[k].parameter) continue;
            const bool active = value != 0;
            if (moduleActive[k] != active) {
                moduleActive[k] = active;
                invalidate();
            }
        }
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// View
// ---------------------------------------------------------------------------

QV_Rect QV_View_MultiStage::plotRect() const
{
    // The top 12 px hold the loop strip and the bottom 16 px the mode icons, with 5 px margins
    // left and right.
    return {bounds.x + 5.0f, bounds.y + 12.0f, bounds.width - 10.0f, bounds.height - 28.0f};
}

float QV_View_MultiStage::viewX(float x) const
{
    const QV_Rect p = plotRect();
    // With plot x 5, width 190, range 16 and offset 0, unit 8 maps to 8 / 16 * 190 + 5 = 100.
    return (x - offset) / range * p.width + p.x;
}

float QV_View_MultiStage::viewY(float level) const
{
    const QV_Rect p = plotRect();
    // Level 0 sits on the plot's bottom edge and level 1 on its top.
    return p.y + p.height - p.height * level;
}

float QV_View_MultiStage::unitsAt(float x) const
{
    const QV_Rect p = plotRect();
    // The inverse of viewX: with plot x 5, width 190 and range 16, pixel 100 gives unit 8.
    return (x - p.x) / p.width * range + offset;
}

void QV_View_MultiStage::setView(float newRange, float newOffset)
{
    const QV_Rect p = plotRect();
    if (p.width > 0.0f && newRange > 0.0f) {
        // Rounds the range so that a unit spans a whole number of pixels. Width 190 over 16 units
        // is 11.875 px, rounded to 12, so the range becomes 16 * 11.875 / 12 = 15.83.
        const float perUnit = p.width / newRange;
        const float whole = std::trunc(perUnit + 0.5f);
        // Below half a pixel per unit no whole number fits: keep the range.
        if (whole >= 1.0f) newRange = newRange * perUnit / whole;
        // Shifts the offset by the plot's fractional left edge, in units, so whole units land on
        // whole pixels when the offset is whole. With plot x 15.5, the offset unit is drawn at 16.
        newOffset += (std::trunc(p.x) - p.x) / p.width * newRange;
    }
    range = newRange;
    offset = newOffset;
}

int32_t QV_View_MultiStage::gridStep(float viewOffset, float viewRange)
{
    const float first = std::trunc(viewOffset);
    const float last = std::trunc(viewOffset + viewRange);
    // A NaN or infinite view counts as no units, and the count is capped, so the loop below always
    // ends.
    int64_t count = std::isfinite(last - first) ? static_cast<int64_t>(std::clamp(last - first, 0.0f, 1e6f)) : 0;
    int32_t step = 1;
    // Halves the count and doubles the step until at most 24 labelled lines remain: 100 units go
    // to 50, then 25, then 12, with a step of 8.
    while (count > 24) {
        count /= 2;
        step *= 2;
    }
    return step;
}

int32_t QV_View_MultiStage::hitTestPoint(const QV_Point& point)
{
    const QV_MultiStageEnvelope& env = envelopes[current];
    int32_t best = -1;
    // bestDistance is squared, so a point must lie within about 4.5 px of the cursor (20 in
    // squared pixels). The nearest point wins, and the first one on a tie.
    float bestDistance = 20.0f;
    for (int32_t k = 0; k <= env.numSegments(); ++k) {
        const float dx = viewX(env.point(k).x) - point.x;
        const float dy = viewY(env.point(k).level) - point.y;
        const float d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
            // grab is the point's offset from the cursor. moveSelected adds it back, so the point
            // does not jump under the cursor.
            grab = {dx, dy};
        }
    }
    return best;
}

int32_t QV_View_MultiStage::hitTestSegment(const QV_Point& point)
{
    const QV_MultiStageEnvelope& env = envelopes[current];
    const int32_t n = env.numSegments();
    const float xm = unitsAt(point.x);
    // Nothing is hit left of the first point. k becomes the first segment whose end lies right of
    // the cursor, so nothing is hit past the last point.
    if (n < 1 || xm < env.point(0).x) return -1;
    int32_t k = -1;
    for (int32_t j = 0; j < n && k < 0; ++j)
        if (env.point(j + 1).x > xm) k = j;
    if (k < 0) return -1;
    const QV_MSEGPoint& a = env.point(k);
    const QV_MSEGPoint& b = env.point(k + 1);
    const QV_MSEGCurve curve = QV_MultiStageEnvelope::buildSegmentCurve(
        {viewX(a.x), viewY(a.level)}, {viewX(b.x), viewY(b.level)}, a.shapeA, a.shapeB);
    // Two series of cuts, at even and odd tenths, so that a press near a
    // cut of one series lies inside a box of the other.
    const struct
    {
        float start;
        int32_t cuts;
    } series[] = {{0.0f, 6}, {0.1f, 5}};
    for (const auto& s : series) {
        QV_Point previous = curve.at(s.start);
        for (int32_t i = 1; i < s.cuts; ++i) {
            const QV_Point next = curve.at(s.start + 0.2f * static_cast<float>(i));
            float top = std::min(previous.y, next.y);
            float bottom = std::max(previous.y, next.y);
            // A flat piece gets a box at least 5 px high, so near-horizontal curves can still be
            // hit.
            if (bottom - top < 5.0f) {
                top -= 2.5f;
                bottom += 2.5f;
            }
            const float left = std::min(previous.x, next.x);
            const float right = std::max(previous.x, next.x);
            if (point.x >= left && point.x <= right && point.y >= top && point.y <= bottom) return k;
            previous = next;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_MultiStage::iconPressed(const QV_Point& point)
{
    // Icons live in the bottom 14 px. Their rectangles come from the last draw, and an empty
    // rectangle is never hit.
    if (!(point.y > bounds.y + bounds.height - 14.0f)) return false;
    for (int32_t i = 0; i < 3; ++i) {
        const QV_Rect& r = iconRects[i];
        if (r.width <= 0.0f || point.x < r.x || point.x > r.x + r.width || point.y < r.y || point.y > r.y + r.height)
            continue;
        // A new mode is written into the envelope's settings and sent, so the mode is stored with
        // the envelope.
        if (dragMode != i) {
            dragMode = i;
            envelopes[current].storeSettings(dragMode, unitSnap, valueSnap);
            send();
        }
        return true;
    }
    return false;
}

bool QV_View_MultiStage::loopStripPressed(const QV_Point& point)
{
    // Only the top 10 px count. A press within 8 px of a spot 3 px left of the loop start grabs
    // the start; otherwise, a press within 8 px of a spot 3 px right of the end grabs the end.
    if (!(point.y < bounds.y + 10.0f)) return false;
    const QV_MultiStageEnvelope& env = envelopes[current];
    const float s = viewX(env.point(env.block.loopStart).x);
    const float e = viewX(env.point(env.block.loopEnd).x);
    if (std::fabs(point.x - (s - 3.0f)) <= 8.0f) {
        // With both markers on one point, a press right of it takes the end, so the two can be
        // pulled apart.
        const bool sameAndRight = env.block.loopStart == env.block.loopEnd && point.x > s;
        gesture = sameAndRight ? k_gestureLoopEnd : k_gestureLoopStart;
    } else if (std::fabs(point.x - (e + 3.0f)) <= 8.0f) {
        gesture = k_gestureLoopEnd;
    } else {
        return false;
    }
    lastMouse = point;
    invalidate();
    return true;
}

bool QV_View_MultiStage::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // The gesture is cleared first, so after a press that starts no gesture, drags do nothing.
    gesture = k_gestureNone;
    const QV_Rect plot = plotRect();
    // A plot with no area returns before any division by its size.
    if (plot.width <= 0.0f || plot.height <= 0.0f) return false;
    if (iconPressed(point)) return false;
    if (loopStripPressed(point)) return true;

    QV_MultiStageEnvelope& env = envelopes[current];
    const int32_t n = env.numSegments();
    const bool right = (modifiers & k_modSecondary) != 0;
    const bool alt = (modifiers & k_modAlt) != 0;
    const bool ctrl = (modifiers & k_modControl) != 0;
    lastMouse = point;

    const int32_t hit = hitTestPoint(point);
    if (hit >= 0) {
        // selected is set before the menu opens, because the point menu's commands act on it.
        selected = hit;
        if (right) {
            openPointMenu(point, hit);
            return false;
        }
        if (alt) {
            // Alt on a point deletes it unless fewer than two segments exist, then keeps erasing
            // the points the drag passes over.
            selected = -1;
            if (n < 2) return false;
            env.deletePoint(hit);
            send();
            gesture = k_gestureErase;
            return true;
        }
        // Shift at the press turns snapping off for this whole move.
        noSnap = (modifiers & k_modShift) != 0;
        // Ctrl swaps the gesture: in modes 0 and 1 it paints levels, and in mode 2, where plain
        // drags paint, it moves points.
        const bool paint = (ctrl && dragMode <= 1) || (!ctrl && dragMode == 2);
        gesture = paint ? k_gesturePaint : k_gestureMove;
        invalidate();
        return true;
    }

    selected = -1;
    if (alt) {
        // Alt on empty space inserts a point at the cursor's unit and level, if the segment limit
        // allows.
        if (n < QV_MultiStageEnvelope::k_maxSegments) {
            env.insertPoint(unitsAt(point.x), (plot.height - (point.y - plot.y)) / plot.height);
            send();
        }
        return false;
    }
    const int32_t segment = hitTestSegment(point);
    if (segment >= 0) {
        hovered = segment;
        QV_MSEGPoint& p = env.point(segment);
        // Of the segment's two shapes, the one nearer zero is reset, and the bend adjusts the
        // other: shapeA 0.3 and shapeB -0.6 leave shapeA at 0. sumA and sumB carry the running
        // values.
        if (std::fabs(p.shapeA) <= std::fabs(p.shapeB))
            p.shapeA = 0.0f;
        else
            p.shapeB = 0.0f;
        sumA = p.shapeA;
        sumB = p.shapeB;
        // Ctrl makes the bend apply to every segment.
        applyToAll = ctrl;
        bendMoved = false;
        gesture = k_gestureBend;
        invalidate();
        return true;
    }
    // A plain press on empty space zooms and scrolls; a secondary press opens the envelope menu.
    if (!right) {
        sumA = 0.0f;
        sumB = 0.0f;
        gesture = k_gestureZoom;
        return true;
    }
    openEnvelopeMenu(point);
    return false;
}

void QV_View_MultiStage::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    switch (gesture) {
    case k_gestureMove: moveSelected(point); break;
    case k_gestureZoom: zoomAndScroll(point); break;
    case k_gestureBend: bend(point); break;
    case k_gesturePaint: paintLevel(point); break;
    case k_gestureErase: {
        QV_MultiStageEnvelope& env = envelopes[current];
        const int32_t hit = hitTestPoint(point);
        // An erase drag deletes each point it hits while at least two segments remain.
        if (hit >= 0 && env.numSegments() >= 2 && env.deletePoint(hit)) send();
        break;
    }
    case k_gestureLoopStart: dragLoopMarker(point, false); break;
    case k_gestureLoopEnd: dragLoopMarker(point, true); break;
    default: break;
    }
}

void QV_View_MultiStage::moveSelected(const QV_Point& cursor)
{
    QV_MultiStageEnvelope& env = envelopes[current];
    const int32_t n = env.numSegments();
    const int32_t k = selected;
    if (k < 0 || k > n) return;
    const QV_Rect plot = plotRect();
    // The level comes from the point's own place (cursor plus grab), clamped to 0..1.
    float level = clampTo((plot.height - (cursor.y + grab.y - plot.y)) / plot.height, 0.0f, 1.0f);
    float x = 0.0f;
    // Point 0 stays at x 0. Any other point stays right of its previous point and the last point
    // stays within k_maxX; outside mode 1 a point also stays left of its next point.
    if (k > 0) {
        x = std::max(unitsAt(cursor.x + grab.x), env.point(k - 1).x);
        if (k == n)
            x = std::min(x, QV_MultiStageEnvelope::k_maxX);
        else if (dragMode != 1)
            x = std::min(x, env.point(k + 1).x);
    }
    QV_MSEGPoint& p = env.point(k);
    // Nothing happens while the unsnapped place equals the point's current one.
    if (x == p.x && level == p.level) return;
    // The view follows a point that leaves it.
    if (x > offset + range)
        offset = x - range;
    else if (x < offset)
        offset = x;
    if (!noSnap) {
        x = QV_MultiStageEnvelope::snapX(x, unitSnap);
        level = QV_MultiStageEnvelope::snapLevel(level, valueSnap);
    }
    // Mode 1 shifts this point and all points after it by the same dx, each capped at k_maxX; the
    // other modes move this point alone.
    if (dragMode == 1) {
        const float dx = x - p.x;
        for (int32_t j = k; j <= n; ++j) env.point(j).x = std::min(env.point(j).x + dx, QV_MultiStageEnvelope::k_maxX);
    } else {
        p.x = x;
    }
    p.level = level;
    send();
}

void QV_View_MultiStage::zoomAndScroll(const QV_Point& cursor)
{
    const QV_Rect plot = plotRect();
    // Vertical motion zooms by a quarter unit per 4 px, so 9 px up gives trunc(2.25) * 0.25 = 0.5
    // more units. lastMouse.y moves only once a step is taken, so slow drags add up.
    float w = std::trunc((lastMouse.y - cursor.y) * 0.25f) * 0.25f;
    // The range stays between 1 and k_maxX units.
    if (wantedRange + w < 1.0f) w = 1.0f - wantedRange;
    if (wantedRange + w > QV_MultiStageEnvelope::k_maxX) w = QV_MultiStageEnvelope::k_maxX - wantedRange;
    if (w != 0.0f) {
        wantedRange += w;
        // Keeps the unit under the cursor in place: the cursor's distance from the plot's left
        // edge, times w / width, is taken off the offset.
        wantedOffset += (plot.x - cursor.x) * w / plot.width;
        lastMouse.y = cursor.y;
    }
    // Horizontal motion scrolls by its share of the range, so the envelope follows the mouse. A
    // drag of a quarter of the plot width moves the view by a quarter of the range.
    wantedOffset += wantedRange * (lastMouse.x - cursor.x) / plot.width;
    wantedOffset = clampTo(wantedOffset, 0.0f, QV_MultiStageEnvelope::k_maxX - wantedRange);
    lastMouse.x = cursor.x;
    // setView rounds range and offset, while the wanted values stay unrounded so rounding does not
    // pile up over repeated drags.
    setView(wantedRange, wantedOffset);
    invalidate();
}

void QV_View_MultiStage::setShapes(int32_t k, float a, float b)
{
    QV_MultiStageEnvelope& env = envelopes[current];
    if (applyToAll) {
        for (int32_t j = 0; j < env.numSegments(); ++j) {
            env.point(j).shapeA = a;
            env.point(j).shapeB = b;
        }
    } else if (k >= 0 && k < env.numSegments()) {
        env.point(k).shapeA = a;
        env.point(k).shapeB = b;
    }
}

void QV_View_MultiStage::bend(const QV_Point& cursor)
{
    // Left raises shape A, up raises shape B.
    sumA = clampTo(sumA + (lastMouse.x - cursor.x) * 0.01f, -1.0f, 1.0f);
    // Each pixel adds 0.01, clamped to -1..1, so 50 px to the left takes sumA from 0 to 0.5.
    sumB = clampTo(sumB + (lastMouse.y - cursor.y) * 0.01f, -1.0f, 1.0f);
    setShapes(hovered, sumA, sumB);
    send();
    // Marks that the bend moved, so mouseUp keeps the shape.
    bendMoved = true;
    lastMouse = cursor;
}

void QV_View_MultiStage::paintLevel(const QV_Point& cursor)
{
    QV_MultiStageEnvelope& env = envelopes[current];
    const QV_Rect plot = plotRect();
    int32_t target = -1;
    // The last point within 6 px horizontally takes the level. Unlike a move, painting ignores
    // grab and snaps.
    for (int32_t k = 0; k <= env.numSegments(); ++k)
        if (std::fabs(viewX(env.point(k).x) - cursor.x) <= 6.0f) target = k;
    if (target < 0) return;
    const float level = clampTo((plot.height - (cursor.y - plot.y)) / plot.height, 0.0f, 1.0f);
    if (env.point(target).level == level) return;
    env.point(target).level = level;
    send();
}

void QV_View_MultiStage::dragLoopMarker(const QV_Point& cursor, bool end)
{
    QV_MSEGBlock& b = envelopes[current].block;
    const float xm = unitsAt(cursor.x);
    // Moving left, the marker jumps to the first point at or above its lower limit that lies right
    // of the cursor. Moving right, it jumps to the last point at or below its upper limit that
    // lies left of it. The limits (loopStart for the end, loopEnd for the start) keep start at or
    // before end. With points at 0 to 4, loopStart 0, and the end moved left to 2.5, the end
    // becomes 3.
    const bool left = cursor.x < lastMouse.x;
    const bool rightwards = cursor.x > lastMouse.x;
    lastMouse = cursor;
    int32_t& marker = end ? b.loopEnd : b.loopStart;
    int32_t found = marker;
    if (left) {
        const int32_t from = end ? b.loopStart : 0;
        for (int32_t k = from; k < marker; ++k) {
            if (b.points[k].x > xm) {
                found = k;
                break;
            }
        }
    } else if (rightwards) {
        const int32_t top = end ? b.numSegments : b.loopEnd;
        for (int32_t k = top; k > marker; --k) {
            if (b.points[k].x < xm) {
                found = k;
                break;
            }
        }
    }
    // With no change, nothing is sent.
    if (found == marker) return;
    marker = found;
    send();
}

void QV_View_MultiStage::mouseUp(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    selected = -1;
    // A bend press without movement straightens the segment, or every segment with Ctrl.
    if (gesture == k_gestureBend && !bendMoved) setShapes(hovered, 0.0f, 0.0f);
    hovered = -1;
    gesture = k_gestureNone;
    // Every release sends, so a gesture's last state always reaches the parameter.
    send();
}

void QV_View_MultiStage::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    const QV_MultiStageEnvelope& env = envelopes[current];
    const float last = env.point(env.numSegments()).x;
    // Fits the view to the envelope: the last point's x rounded up, at least 4 units, from offset
    // 0. A non-finite x gives 4.
    wantedRange = std::max(std::isfinite(last) ? std::ceil(last) : 4.0f, 4.0f);
    wantedOffset = 0.0f;
    setView(wantedRange, wantedOffset);
    invalidate();
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

void QV_View_MultiStage::openPointMenu(const QV_Point& point, int32_t index)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    const QV_MSEGBlock& b = envelopes[current].block;
    vm->beginMenu(this, point, 0);
    // Remove is offered only with two or more segments and never for point 0. Loop start is
    // offered only left of the loop end, and loop end only right of the start.
    if (b.numSegments >= 2 && index != 0) vm->addMenuItem(0, itemCode(30), "remove point", nullptr, 0, nullptr);
    if (index < b.loopEnd) vm->addMenuItem(0, itemCode(31), "loop start", nullptr, 0, nullptr);
    if (index > b.loopStart) vm->addMenuItem(0, itemCode(32), "loop end", nullptr, 0, nullptr);
    vm->showPopupMenu();
}

void QV_View_MultiStage::addChoices(const Choice* table, int32_t count, int32_t code, float present)
{
    QV_ViewMan* vm = getViewManager();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t state = table[i].value == present ? k_stateChecked : k_stateChoice;
        // Each item carries a pointer to its table value, and performCommand copies the float back
        // out.
        vm->addMenuItem(0, itemCode(code), table[i].text, const_cast<float*>(&table[i].value), state, nullptr);
    }
}

void QV_View_MultiStage::openEnvelopeMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    const QV_MultiStageEnvelope& env = envelopes[current];
    auto separator = [vm] { vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr); };
    vm->beginMenu(this, point, 0);
    vm->addMenuItem(0, itemCode(1), "copy", nullptr, 0, nullptr);
    if (scrapbook.filled) vm->addMenuItem(0, itemCode(2), "paste", nullptr, 0, nullptr);
    separator();
    vm->addMenuItem(0, itemCode(10), "half size", nullptr, 0, nullptr);
    // Doubling is offered only while the last point is at 64 units or less.
    if (env.point(env.numSegments()).x <= 64.0f) vm->addMenuItem(0, itemCode(11), "double size", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(12), "upside down", nullptr, 0, nullptr);
    separator();
    addChoices(k_unitSnaps, static_cast<int32_t>(std::size(k_unitSnaps)), 20, static_cast<float>(unitSnap));
    separator();
    addChoices(k_valueSnaps, static_cast<int32_t>(std::size(k_valueSnaps)), 21, static_cast<float>(valueSnap));
    separator();
    // Quantise appears only when a snap is on.
    if (unitSnap != 0 || valueSnap != 0) vm->addMenuItem(0, itemCode(22), "quantise to snap", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(23), "unit spacing", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(24), "even spacing", nullptr, 0, nullptr);
    separator();
    addChoices(k_pointers, static_cast<int32_t>(std::size(k_pointers)), 25, static_cast<float>(pointerResolution));
    separator();
    addMidiLearnMenu(0);
    vm->showPopupMenu();
}

bool QV_View_MultiStage::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0 || !item) return true;
    // Own commands run first, and every pick still goes on to the base class.
    if (menuValue == 0 && (item->id & 0xffff) == k_kindOwn) performCommand(item->id >> 16, item);
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_View_MultiStage::performCommand(int32_t code, const QV_MenuItem* item)
{
    QV_MultiStageEnvelope& env = envelopes[current];
    float choice = 0.0f;
    // choice holds the picked table value for codes 20, 21 and 25.
    if (item && item->data) std::memcpy(&choice, item->data, sizeof choice);
    // The point commands act on selected, which mouseDown set before opening the point menu.
    const bool selectionValid = selected >= 0 && selected <= env.numSegments();
    switch (code) {
    case 1:
        // Copy stores the whole block and sends nothing.
        scrapbook.block = env.block;
        scrapbook.filled = true;
        return;
    case 2:
        if (!scrapbook.filled) return;
        env.block = scrapbook.block;
        // A pasted block is checked before use, and its settings replace the current drag mode and
        // snaps.
        env.checkCounts(current);
        decodeSettings();
        break;
    case 10: env.halfSize(); break;
    case 11: env.doubleSize(); break;
    case 12: env.upsideDown(); break;
    case 20:
        unitSnap = roundToInt(choice);
        env.storeSettings(dragMode, unitSnap, valueSnap);
        break;
    case 21:
        valueSnap = roundToInt(choice);
        env.storeSettings(dragMode, unitSnap, valueSnap);
        break;
    case 22: env.quantise(unitSnap, valueSnap); break;
    case 23: env.unitSpacing(); break;
    case 24:
        // When even spacing reports no change, nothing is sent.
        if (!env.evenSpacing()) return;
        break;
    case 25:
        // The pointer resolution only affects the view, so it is not sent.
        pointerResolution = roundToInt(choice);
        invalidate();
        return;
    case 30:
        if (selectionValid) env.deletePoint(selected);
        selected = -1;
        break;
    case 31:
        if (selectionValid) env.block.loopStart = selected;
        selected = -1;
        break;
    case 32:
        if (selectionValid) env.block.loopEnd = selected;
        selected = -1;
        break;
    // Unknown codes send nothing.
    default: return;
    }
    send();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_MultiStage::drawIcon(QV_Context* context, int32_t mode)
{
    // Graphics 1 to 3 are the icons of modes 0 to 2; the rectangle is kept for iconPressed.
    QV_Graphic* icon = graphics[mode + 1];
    if (!icon) return;
    const float w = icon->getWidth();
    const float h = icon->getHeight();
    iconRects[mode] = {bounds.x + 10.0f + static_cast<float>(mode) * w, bounds.y + bounds.height - h - 3.0f, w, h};
    icon->drawFrame(context, iconRects[mode], 0.0f, 0.0f, 1.0f, nullptr, nullptr);
}

void QV_View_MultiStage::drawPlainIcon(QV_Context* context, int32_t mode)
{
    // Without icon art the modes still get small boxes to click: one point
    // (move it), a chain of points (move the rest along), bars (paint).
    QV_Colour* glyph = colours[k_dot] ? colours[k_dot] : colours[k_line];
    QV_Colour* frame = mode == dragMode ? colours[k_text] : colours[k_grid];
    if (!frame) frame = glyph;
    // With no dot or line colour the box is emptied, so the mode cannot be pressed there.
    if (!glyph) {
        iconRects[mode] = {};
        return;
    }
    // Boxes sit 18 px apart and 14 px up from the bottom, inside the icon row.
    const QV_Rect r{bounds.x + 10.0f + static_cast<float>(mode) * 18.0f, bounds.y + bounds.height - 14.0f, 16.0f,
                    11.0f};
    iconRects[mode] = r;
    context->setPaintColour(frame);
    context->frameRect({r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f}, mode == dragMode ? 1.0f : 0.6f);
    context->setPaintColour(glyph);
    const float mid = r.y + 5.5f;
    if (mode == 0) {
        context->fillRect({r.x + 6.5f, mid - 1.5f, 3.0f, 3.0f});
    } else if (mode == 1) {
        context->drawLine({r.x + 3.5f, mid}, {r.x + 12.5f, mid}, 0.6f);
        for (float dx : {2.0f, 6.5f, 11.0f}) context->fillRect({r.x + dx, mid - 1.5f, 3.0f, 3.0f});
    } else {
        const float heights[4] = {3.0f, 6.0f, 4.0f, 7.0f};
        for (int32_t i = 0; i < 4; ++i)
            context->fillRect({r.x + 3.0f + 3.0f * static_cast<float>(i), r.y + 9.0f - heights[i], 2.0f, heights[i]});
    }
}

void QV_View_MultiStage::drawHeader(QV_Context* context)
{
    const QV_MultiStageEnvelope& env = envelopes[current];
    const QV_Rect plot = plotRect();
    const float X = bounds.x, Y = bounds.y, W = bounds.width, H = bounds.height;
    if (QV_Colour* background = colours[k_background]) {
        if (QV_Colour* region = colours[k_loopRegion]) {
            const bool dragging = gesture == k_gestureLoopStart || gesture == k_gestureLoopEnd;
            // The marker takes the select colour while a loop marker is being dragged.
            QV_Colour* marker = dragging && colours[k_selectLoop] ? colours[k_selectLoop] : region;
            const float s = viewX(env.point(env.block.loopStart).x);
            const float e = viewX(env.point(env.block.loopEnd).x);
            // When start and end are the same point, the strip shows a downward triangle at it,
            // drawn only within 8 px of the bounds. Otherwise the loop band is clipped to the
            // bounds and is at least 2 px wide.
            if (env.block.loopStart == env.block.loopEnd) {
                context->setPaintColour(background);
                context->fillRect({X, Y, W, 12.0f});
                if (s >= X - 8.0f && s <= X + W + 8.0f) {
                    const QV_Point triangle[3] = {{s - 8.0f, Y + 2.0f}, {s, Y + 11.0f}, {s + 8.0f, Y + 2.0f}};
                    context->fillPolygonWith(triangle, 3, marker);
                }
            } else {
                const float from = std::max(s, X);
                const float to = std::max(std::min(e, X + W), from + 2.0f);
                context->setPaintColour(background);
                context->fillRect({X, Y, from - X, 12.0f});
                context->setPaintColour(marker);
                context->fillRect({from, Y, to - from, 12.0f});
                context->setPaintColour(background);
                context->fillRect({to, Y, X + W - to, 12.0f});
            }
        } else {
            // Without a loop region colour, the whole control is filled.
            context->setPaintColour(background);
            context->fillRect(bounds);
        }
        if (QV_Colour* grid = colours[k_grid]) {
            context->setPaintColour(grid);
            context->drawLine({X + 1.5f, Y + 11.5f}, {X + W - 0.5f, Y + 11.5f}, 0.5f);
        }
        context->setPaintColour(background);
        context->fillRect({X, Y + 12.0f, W, H - 12.0f});
        if (QV_Colour* grid = colours[k_grid]) {
            context->setPaintColour(grid);
            context->drawLine({X + 1.5f, Y + H - 15.5f}, {X + W - 0.5f, Y + H - 15.5f}, 0.5f);
        }
    }
    // The phase line is drawn only with the pointer on and once a phase of 0 or more has been
    // read.
    if (pointerResolution != 0 && colours[k_phaseLine] && lastPhase >= 0.0f) {
        const float x = std::trunc(viewX(lastPhase)) + 0.5f;
        context->setPaintColour(colours[k_phaseLine]);
        // The plot is H - 28 high, so the line ends 3 px above the plot's bottom.
        context->drawLine({x, plot.y + 1.5f}, {x, plot.y + H - 31.0f}, 1.0f);
    }
}

void QV_View_MultiStage::drawGrid(QV_Context* context)
{
    const QV_Rect plot = plotRect();
    const float first = std::trunc(offset);
    const float last = std::trunc(offset + range);
    if (!std::isfinite(first) || !std::isfinite(last)) return;
    // Indexes are held between -1 and 1024, so a huge view cannot make the loop run long.
    const int32_t from = static_cast<int32_t>(std::clamp(first, -1.0f, 1024.0f));
    const int32_t to = static_cast<int32_t>(std::clamp(last, -1.0f, 1024.0f));
    const int32_t step = gridStep(offset, range);
    context->setFontSize(9.0f);
    const float scale = context->getScale() > 0.0f ? context->getScale() : 1.0f;
    // Two-digit labels on a dense grid would run into each other: a label
    // that would start inside the previous one is left out.
    float labelEnd = -1e9f;
    for (int32_t i = from; i <= to; ++i) {
        const float x = viewX(static_cast<float>(i));
        // Labelled lines reach up into the loop strip.
        const bool labelled = i % step == 0;
        if (QV_Colour* grid = colours[k_grid]) {
            context->setPaintColour(grid);
            const float top = labelled ? plot.y - 12.0f : plot.y;
            context->drawLine({x + 0.5f, plot.y + plot.height}, {x + 0.5f, top}, 0.5f);
        }
        // A label is left out within 16 px of the plot's right edge, without a text colour, or
        // where it would start inside the previous label.
        if (labelled && x <= plot.x + plot.width - 16.0f && colours[k_text] && x + 3.5f >= labelEnd) {
            char text[16];
            // Labels count from 1, so the line at unit 0 reads 1.
            QV_STD::Snprintf(text, sizeof text, "%d", i + 1);
            context->setPaintColour(colours[k_text]);
            context->drawText(text, {x + 3.5f, plot.y - 12.0f, 32.0f, 12.0f}, 0, 1);
            // The text width is divided by the context scale, plus 2 px of space.
            labelEnd = x + 3.5f + context->getTextWidth(text) / scale + 2.0f;
        }
    }
}

void QV_View_MultiStage::drawSegment(QV_Context* context, const QV_MultiStageEnvelope& envelope, int32_t k)
{
    const QV_Rect plot = plotRect();
    const QV_MSEGPoint& a = envelope.point(k);
    const QV_MSEGPoint& b = envelope.point(k + 1);
    const QV_Point from{viewX(a.x), viewY(a.level)};
    const QV_Point to{viewX(b.x), viewY(b.level)};
    // Segments wholly left or right of the plot are skipped.
    if (to.x < plot.x || from.x > plot.x + plot.width) return;
    const QV_MSEGCurve curve = QV_MultiStageEnvelope::buildSegmentCurve(from, to, a.shapeA, a.shapeB);
    QV_Point line[21];
    // 21 samples at t = 0, 0.05, ..., 1, moved half a pixel onto pixel centres.
    for (int32_t i = 0; i <= 20; ++i) {
        const QV_Point p = curve.at(static_cast<float>(i) * 0.05f);
        line[i] = {p.x + 0.5f, p.y + 0.5f};
    }
    context->drawPolyline(line, 21, 1.0f, false);
}

void QV_View_MultiStage::drawHandle(QV_Context* context, int32_t k)
{
    const QV_MultiStageEnvelope& env = envelopes[current];
    const QV_Rect plot = plotRect();
    // The 5 px square is centred on the point.
    const float x = viewX(env.point(k).x) - 2.0f;
    const float y = viewY(env.point(k).level) - 2.0f;
    if (x < plot.x - 5.0f || x > plot.x + plot.width || y < plot.y - 5.0f || y > plot.y + plot.height) return;
    QV_Colour* colour = colours[k_dot];
    // The selected colour comes before the loop point colour, which comes before the plain dot;
    // without any colour nothing is drawn.
    if (k == selected && colours[k_selectDot])
        colour = colours[k_selectDot];
    else if ((k == env.block.loopStart || k == env.block.loopEnd) && colours[k_loopPoint])
        colour = colours[k_loopPoint];
    if (!colour) return;
    context->setPaintColour(colour);
    context->fillRect({x, y, 5.0f, 5.0f});
}

void QV_View_MultiStage::draw(QV_Context* context)
{
    if (!context) return;
    context->pushClip();
    // Everything is clipped to the bounds, and the clip is popped at the end.
    context->clipTo(bounds);

    for (int32_t mode = 0; mode < 3; ++mode)
        if (mode != dragMode) drawIcon(context, mode);
    drawHeader(context);
    if (QV_Colour* border = colours[k_border]) {
        context->setPaintColour(border);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 0.8f);
    }
    drawIcon(context, dragMode);
    // Plain boxes stand in for missing icon art, all three on top.
    for (int32_t mode = 0; mode < 3; ++mode)
        if (!graphics[mode + 1]) drawPlainIcon(context, mode);
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    drawGrid(context);

    // Other bound, active envelopes are drawn in the shade colour behind the current one. An
    // envelope whose count is past the segment limit is skipped.
    if (QV_Colour* shade = colours[k_shadeEnv]) {
        for (int32_t e = 0; e < k_numEnvelopes; ++e) {
            if (e == current || !ports[e].parameter || !moduleActive[e]) continue;
            const int32_t n = envelopes[e].numSegments();
            if (n > QV_MultiStageEnvelope::k_maxSegments) {
                QV_STD::debugPrint("env[ %d ].numSegments %d", e, n);
                continue;
            }
            context->setPaintColour(shade);
            for (int32_t k = 0; k < n; ++k) drawSegment(context, envelopes[e], k);
        }
    }

    const QV_MultiStageEnvelope& env = envelopes[current];
    int32_t n = env.numSegments();
    // A count past the limit is logged, and only the first 4 segments are drawn.
    if (n > QV_MultiStageEnvelope::k_maxSegments) {
        QV_STD::debugPrint("oh - env[ %d ].numSegments %d", current, n);
        n = 4;
    }
    QV_Colour* line = colours[k_line];
    // An inactive module's envelope uses the off colour when the skin has one.
    if (!moduleActive[current] && colours[k_offLine]) line = colours[k_offLine];
    for (int32_t k = 0; k < n; ++k) {
        // The segment being bent is drawn in the select colour.
        QV_Colour* colour = k == hovered && colours[k_selectDot] ? colours[k_selectDot] : line;
        if (!colour) continue;
        context->setPaintColour(colour);
        drawSegment(context, env, k);
    }
    // Handles go on top of all the lines.
    for (int32_t k = 0; k <= n; ++k) drawHandle(context, k);

    context->popClip();
}
