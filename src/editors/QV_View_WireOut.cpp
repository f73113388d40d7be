// Source sockets, the cable path and the process-wide cable state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "editors/QV_View_Wires.h"
#include "editors/QV_WireDraw.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_PathGeometry.h"
#include "view/QV_ViewMan.h"

namespace {

// The three names fill the colour slots in the order of ColourSlot (k_ring, k_inner, k_wire), and
// initControl below is told there are 3 of them.
const char k_outColourNames[3][32] = {"Ring", "Inner", "Wire"};
const char k_plugGraphicNames[1][32] = {"WirePlug"};

QV_Point centreOf(const QV_Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

} // namespace

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------

QV_WireGlobals& wireGlobals()
{
    // A function-local static is built on the first call and then shared by every socket of every
    // editor in the process.
    static QV_WireGlobals globals;
    return globals;
}

void setWireColourSeed(int32_t seed)
{
    wireGlobals().seed = seed;
    wireGlobals().seeded = true;
}

// ---------------------------------------------------------------------------
// Cable path
// ---------------------------------------------------------------------------

namespace {

// The upper point (smaller y; on equal y the second) and the lower one.
void orderEnds(const QV_Point& p, const QV_Point& q, QV_Point* upper, QV_Point* lower)
{
    if (p.y < q.y) {
        *upper = p;
        *lower = q;
    } else {
        *upper = q;
        *lower = p;
    }
}

} // namespace

// Worked example: with ends (0,0) and (100,0), d = 100, so y = min(0 + 100, 0 + 60) = 60 and the
// control point is (50,60). Short cables sag by their length, and long ones by at most 60 past the
// lower end.
QV_Point cableControlPoint(const QV_Point& p, const QV_Point& q)
{
    QV_Point u, l;
    orderEnds(p, q, &u, &l);
    const float d = std::hypot(l.x - u.x, l.y - u.y);
    return {(u.x + l.x) * 0.5f, std::min(u.y + d, l.y + 60.0f)};
}

int32_t sampleCablePath(const QV_Point& p, const QV_Point& q, QV_Point* out)
{
    QV_Point u, l;
    orderEnds(p, q, &u, &l);
    const float d = std::hypot(l.x - u.x, l.y - u.y);
    // One point per 10 units of length, kept between 16 and 64. For example, d = 50 gives 16
    // points, d = 300 gives 30 and d = 1000 gives 64. Because n is at least 16, n - 1 is never
    // zero.
    const int32_t n = std::clamp(static_cast<int32_t>(d * 0.1f), 16, 64);
    const float step = 1.0f / float(n - 1);
    // When both x are equal, a straight line is sampled instead of the curve. In both branches the
    // points run from the upper end to the lower one, whatever the order of p and q.
    if (u.x != l.x) {
        const QV_Point c = cableControlPoint(p, q);
        for (int32_t i = 0; i < n; ++i) {
            const float t = float(i) * step;
            // These are the quadratic Bézier weights. Since t goes from 0 to exactly 1 in n steps,
            // the first point is u and the last is l.
            const float a = (1 - t) * (1 - t), b = 2 * t * (1 - t), e = t * t;
            out[i] = {a * u.x + b * c.x + e * l.x, a * u.y + b * c.y + e * l.y};
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const float t = float(i) * step;
            out[i] = {u.x + (l.x - u.x) * t, u.y + (l.y - u.y) * t};
        }
    }
    return n;
}

int32_t buildCablePath(const QV_Point& p, const QV_Point& q, QV_Point* out)
{
    const int32_t n = sampleCablePath(p, q, out);
    // The points are thinned in place in out. The count after thinning is returned and is never
    // above the sampled count.
    return simplifyPath(out, n, 0.5f, 0.2f);
}

// ---------------------------------------------------------------------------
// QV_View_WireOut
// ---------------------------------------------------------------------------

const ControlTypeInfo QV_View_WireOut::typeInfo = {"Wire Out", 24, 24, 0x1700, &QV_View_WireOut::create, nullptr, 0};

QV_ViewControl* QV_View_WireOut::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_WireOut(viewMan, bounds);
}

QV_View_WireOut::QV_View_WireOut(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), mode(k_modeNewCable), start{0, 0}, end{0, 0}, pathCount(0), path{}, colourIndex(0),
      drawing(false)
{
    // The default name is "WireOut" plus the instance number. The source menu (performMenu) later
    // renames the socket to "Wire@" + a value text, which is what targets look for.
    char socketName[k_guiNameSize];
    QV_STD::Snprintf(socketName, sizeof(socketName), "WireOut %d", instanceNumber);
    setName(socketName);
    creator = &QV_View_WireOut::create;
    initControl(0, 0, nullptr, 0, nullptr, 3, k_outColourNames, 1, k_plugGraphicNames, false);
}

QV_View_WireOut::~QV_View_WireOut() = default;

const ControlTypeInfo* QV_View_WireOut::getControlTypeInfo() const { return &typeInfo; }

void QV_View_WireOut::receiveMessage(QV_Object*, int32_t, int32_t, void*) {}

void QV_View_WireOut::setWireColour(QV_Colour* colour) { setColour(colour, k_wire); }

QV_Colour* QV_View_WireOut::getWireColour() { return getColour(k_wire); }

void QV_View_WireOut::setWireColourIndex(int32_t index)
{
    // Any int, including a negative one, is wrapped into 0..5. For example, -1 gives ((-1 % 6) +
    // 6) % 6 = 5, and so the name "WireC6". colourIndex is stored even when no colour of that name
    // is found, and in that case the slot keeps its old colour.
    index = ((index % k_numWireColours) + k_numWireColours) % k_numWireColours;
    colourIndex = index;
    char colourName[16];
    QV_STD::Snprintf(colourName, sizeof(colourName), "WireC%d", index + 1);
    QV_ViewMan* vm = getViewManager();
    if (QV_Colour* colour = vm ? vm->findColour(colourName) : nullptr) setWireColour(colour);
}

void QV_View_WireOut::updatePath(bool recompute)
{
    // With recompute false, only the area of the current path is invalidated. mouseDrag uses this
    // to erase the old cable before it moves the end.
    if (recompute) pathCount = buildCablePath(start, end, path);
    if (QV_ViewMan* vm = getViewManager()) {
        const QV_Rect r = getCableRedrawRect(path, pathCount);
        vm->invalidateRect(&r);
    }
}

bool QV_View_WireOut::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_WireGlobals& g = wireGlobals();
    QV_ViewMan* vm = getViewManager();
    // The shared gesture flag stays set until mouseUp, for every editor of the process.
    g.gestureInProgress = true;
    start = centreOf(bounds);
    end = point;
    // A secondary-modifier press moves existing cables and only counts them. A plain press starts
    // a new cable from the socket centre.
    if (modifiers & k_modSecondary) {
        mode = k_modeMoveCables;
        int32_t count = 0;
        sendMessage(k_maskControls, k_msgCountWires, 0, &count);
        QV_STD::debugPrint("numWires: %d", count);
    } else {
        mode = k_modeNewCable;
        drawing = true;
        // Each new cable takes the next colour. For example, a counter going from 0 to 1 picks
        // index 1, which is "WireC2".
        ++g.colourCounter;
        setWireColourIndex(g.colourCounter % k_numWireColours);
        updatePath(true);
    }
    // Raising this control to the top layer makes drawTopLayer paint the cable over other controls
    // while the gesture lasts.
    if (vm) vm->setTopLayerControl(this, true, 0);
    return true;
}

namespace {
void invalidateSegment(QV_ViewMan* vm, const QV_Point& a, const QV_Point& b)
{
    if (!vm) return;
    const QV_Point ends[2] = {a, b};
    const QV_Rect r = getCableRedrawRect(ends, 2);
    vm->invalidateRect(&r);
}
} // namespace

void QV_View_WireOut::mouseDrag(const QV_Point& point, int32_t)
{
    QV_ViewMan* vm = getViewManager();
    if (mode == k_modeNewCable) {
        // The old area is invalidated first and the new path's area after, so both the old and the
        // new cable are repainted.
        updatePath(false);
        end = point;
        updatePath(true);
    } else {
        // In move mode only a straight segment is drawn, so only its rectangle is invalidated,
        // before and after the end moves.
        invalidateSegment(vm, start, end);
        end = point;
        invalidateSegment(vm, start, end);
    }
}

void QV_View_WireOut::mouseUp(const QV_Point& point, int32_t)
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    // This is the deepest control under the release point in the root pane, or null when there is
    // no view manager or root.
    QV_ViewControl* target = root ? root->getControlInPoint(point, false, nullptr) : nullptr;
    if (mode == k_modeNewCable) {
        updatePath(true);
        if (auto* socket = dynamic_cast<QV_View_WireIn*>(target)) {
            // A cable drawn from this source onto a chained socket replaces
            // its chain: it hangs from here now, whatever source its proxy
            // has. A release handed on by a target socket (a click on it, or
            // its cable's end moved) began no cable here and leaves chains.
            if (drawing) socket->endChain();
            // The source name and the colour index are handed to the target as property texts,
            // after any chain is ended.
            char index[16];
            QV_STD::Snprintf(index, sizeof(index), "%d", colourIndex);
            socket->setProperty("WireUp!", 0, name);
            socket->setProperty("WireColor", 0, index);
        }
    } else {
        invalidateSegment(vm, start, end);
        auto* newSource = dynamic_cast<QV_View_WireOut*>(target);
        // Targets are told of the move with the name of the source under the release point, or
        // null when the release was not over a source.
        sendMessage(k_maskControls, k_msgWireSourceMoved, 0, newSource ? newSource->name : nullptr);
    }
    // The gesture state is reset the same way in both modes, so the next press starts from
    // new-cable mode.
    wireGlobals().gestureInProgress = false;
    if (vm) vm->setTopLayerControl(this, false, 0);
    mode = k_modeNewCable;
    drawing = false;
}

void QV_View_WireOut::setVisible(bool show, int32_t mask, bool withSiblings)
{
    // Cables are invalidated only when visibility really changed, not on every call.
    const bool before = visible;
    // The base hands the siblings on, each through its own override.
    QV_ViewControl::setVisible(show, mask, withSiblings);
    if (visible != before) QV_View_WireIn::invalidateCablesAt(this);
}

void QV_View_WireOut::getTopLayerRect(QV_Rect* out)
{
    if (!out) {
        QV_STD::debugPrint("Not funny! Do not pass NULL please!");
        return;
    }
    *out = pathCount > 0 ? getPathBounds(path, pathCount) : bounds;
    if (mode == k_modeMoveCables) {
        const QV_Point ends[2] = {start, end};
        *out = getCableRedrawRect(ends, 2);
    }
}

// The pieces are drawn in order: plug graphic, ring fill, then inner frame. Each null piece is
// skipped, and a null context draws nothing.
void drawSocketFace(QV_Context* context, const QV_Rect& bounds, QV_Graphic* plug, QV_Colour* ring, QV_Colour* inner)
{
    if (!context) return;
    if (plug) plug->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (ring) {
        context->setPaintColour(ring);
        context->fillRect(bounds);
    }
    if (inner) {
        context->setPaintColour(inner);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
}

void QV_View_WireOut::draw(QV_Context* context)
{
    // graphics[0] is the single "WirePlug" graphic given to initControl.
    drawSocketFace(context, bounds, graphics[0], colours[k_ring], colours[k_inner]);
}

void QV_View_WireOut::drawTopLayer(QV_Context* context, const QV_Rect* dirty)
{
    if (!context || !dirty) return;
    // A null wire colour leaves the paint colour as it was and is still passed on to
    // drawCableTube.
    QV_Colour* colour = colours[k_wire];
    if (colour) context->setPaintColour(colour);
    if (mode == k_modeNewCable) {
        if (pathCount > 0) drawCableTube(*dirty, context, path, pathCount, colour);
    } else {
        context->drawLine(start, end, 5.0f);
    }
}

bool QV_View_WireOut::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // The value 0x7FFFFFFF marks this menu, and performMenu reacts only to it.
        vm->beginMenu(this, point, 0x7FFFFFFF);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    QV_View_WireIn* socket = wireGlobals().menuSocket;
    QV_ViewControl* root = vm->getRootPane();
    // Value texts are offered only when the last target to build a source menu belongs to the same
    // view manager and has a selector table with a parameter.
    if (socket && socket->getViewManager() == vm && socket->hasTable() && socket->ports[0].parameter && root) {
        const int32_t low = static_cast<int32_t>(socket->ports[0].parameter->minValue);
        const int32_t high = static_cast<int32_t>(socket->ports[0].parameter->maxValue);
        for (int32_t v = low; v <= high; ++v) {
            const char* text = socket->valueText(v);
            if (!text) continue;
            char wanted[k_guiNameSize];
            QV_STD::Snprintf(wanted, sizeof(wanted), "Wire@%s", text);
            // A value text whose "Wire@" name a control already holds is left out, so no two
            // sources claim the same value.
            if (root->findByName(wanted)) {
                QV_STD::debugPrint("%s already exists", wanted);
                continue;
            }
            // The item's data points at the selector's own text, which performMenu reads back to
            // build the new name.
            vm->addMenuItem(0, (1 << 16) | 5, text, const_cast<char*>(text), 0, nullptr);
        }
    }
    if (open) vm->showPopupMenu();
    // The answer is false whether or not the menu was opened.
    return false;
}

bool QV_View_WireOut::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // This matches only the marker value and item id used in createMenu, and only when the item
    // carries text.
    if (menuValue == 0x7FFFFFFF && item && item->id == ((1 << 16) | 5) && item->data) {
        char newName[k_guiNameSize];
        QV_STD::Snprintf(newName, sizeof(newName), "Wire@%s", static_cast<const char*>(item->data));
        QV_STD::debugPrint("renaming %s to %s", name, newName);
        setName(newName);
    }
    // The base handles every item, including the one that renamed this socket.
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}
