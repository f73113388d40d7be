// Target sockets: binding, values, gestures, menus, messages, preferences
// and the raising of crossing cables. The boss's part is in
// QV_View_WireBoss.cpp.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/QV_STD.h"
#include "editors/QV_View_Wires.h"
#include "editors/QV_WireDraw.h"
#include "editors/QV_WirePaint.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_PathGeometry.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Four colour slots and one graphic handed to initControl in the constructor; draw and the cable
// code read them back through colours[] and graphics[0].
const char k_inColourNames[4][32] = {"Ring", "Inner", "Outer", "Wire"};
const char k_plugGraphicNames[1][32] = {"WirePlug"};
// The choices of the two preferences, as the preference records list them.
const char k_weightChoices[10][32] = {"thick", "slim", "line", "hair", "natural"};
// The unused rows of both ten-row choice tables are zero-filled, and readChoice stops at the first
// empty row. A name's row index is the number passed to setWireWeight or setWireTransparency and
// shown as the menu item's position.
const char k_transparencyChoices[10][32] = {"solid", "see thru", "x-ray", "ghosted"};
// Type lists for the three ports below: the selector takes an integer, the two text ports take
// text.
const int32_t k_intType[] = {k_int};
const int32_t k_textType[] = {k_complexText};
// Port 0 carries the selector whose value picks a source by its text. Connecting either text port
// makes a socket the boss (see isBoss).
const QV_PortDefinition k_inPorts[3] = {
    {0, "Wire Param", 1, k_intType},
    {1, "WireSeqText", 1, k_textType},
    {2, "WireColourText", 1, k_textType},
};

// The view manager keeps pointers to these for as long as the process runs.
QV_PreferenceDefinition s_weightDefinition = {"Wire In", "WireWeight", "slim", 1, 1, k_weightChoices, k_numWireWeights};
// The default choice text stands until a stored preference matches one of the listed names.
QV_PreferenceDefinition s_transparencyDefinition = {
    "Wire In", "WireTransparency", "see thru", 1, 1, k_transparencyChoices, k_numWireTransparencies};

// Menu item ids carry a command in the high 16 bits and a kind in the low 16 bits, and performMenu
// splits them apart again. For example, weight choice 2 has id (52 << 16) | k_menuOwn.
constexpr int32_t k_menuOwn = 5;
// Kind of the source items, whose high bits hold the value's row in valueTexts rather than the
// value itself.
constexpr int32_t k_menuSetValue = 23;
// Passed to beginPopupMenu by createMenu and returned to performMenu as menuValue, which tells the
// edit menu apart from the press popup (menuValue 0).
constexpr int32_t k_editMenu = 0x7FFFFFFF;
// Command of the edit-menu item that clones the source control.
constexpr int32_t k_cloneCommand = 1;

// Steady-clock milliseconds do not jump when the wall clock changes, so differences between
// readings stay valid for timing a click.
uint64_t steadyMilliseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Half-open test: a point on the right or bottom edge is outside.
QV_Point centreOf(const QV_Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

bool contains(const QV_Rect& r, const QV_Point& p)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Longer than any chain of sockets an editor can hold: a walk this long has
// met a loop.
constexpr int32_t k_maxChainSteps = 4096;

// Every target socket under the root pane, in tree order.
template <typename Visit>
void forEachTargetSocket(QV_ViewMan* vm, Visit visit)
{
    // Iterative pre-order walk needing no stack: it visits the root itself, goes to a first child
    // when there is one, otherwise climbs until it finds a node with a next sibling. Climbing
    // stops at the root, so the root's own siblings are never visited.
    QV_Tree* root = vm ? vm->getRootPane() : nullptr;
    for (QV_Tree* node = root; node;) {
        if (auto* socket = dynamic_cast<QV_View_WireIn*>(node)) visit(socket);
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node && node != root && !node->nextSibling) node = node->parent;
        // Reaching the root while climbing ends the walk.
        node = !node || node == root ? nullptr : node->nextSibling;
    }
}

// C++ % keeps the dividend's sign, so one % is not enough. For a = -3, n = 8: -3 % 8 = -3, then +8
// gives 5, and the final % 8 gives 5. For a = 3 the final % turns 11 back into 3.
int32_t positiveModulo(int64_t a, int32_t n) { return static_cast<int32_t>(((a % n) + n) % n); }

// Colour names are numbered from 1: index 0 becomes "WireC1", and index k_numWireColours wraps
// back to "WireC1". The result is null when the manager has no colour by that name.
QV_Colour* cableColour(QV_ViewMan* vm, int32_t index)
{
    char colourName[16];
    QV_STD::Snprintf(colourName, sizeof(colourName), "WireC%d", positiveModulo(index, k_numWireColours) + 1);
    return vm ? vm->findColour(colourName) : nullptr;
}

// A preference's choice index by its stored text; -1 when none matches.
int32_t readChoice(QV_ViewMan* vm, const char* prefName, const char (*names)[32])
{
    // No stored text, or text that matches no choice, gives -1, and the caller then keeps its
    // current setting.
    const char* text = vm ? vm->getPreference("Wire In", prefName, 1) : nullptr;
    if (!text) return -1;
    for (int32_t i = 0; i < 10 && names[i][0]; ++i)
        if (std::strcmp(text, names[i]) == 0) return i;
    return -1;
}

// The length of the vector from p to its nearest point on segment ab.
float segmentDistance(const QV_Point& p, const QV_Point& a, const QV_Point& b)
{
    const QV_Point v = vectorToSegment(p, a, b);
    return std::hypot(v.x, v.y);
}

} // namespace

// Held in a pointer so the clock can be replaced; mouseDown and mouseUp compare its readings to
// spot a click.
uint64_t (*QV_View_WireIn::clockSource)() = &steadyMilliseconds;

// Type record for this control, with create as its factory.
const ControlTypeInfo QV_View_WireIn::typeInfo = {"Wire In", 24, 24, 0x1700, &QV_View_WireIn::create, nullptr, 0};

QV_ViewControl* QV_View_WireIn::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_WireIn(viewMan, bounds);
}

QV_View_WireIn::QV_View_WireIn(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), valueTexts(nullptr), minimum(0), maximum(0), defaultValue(0), value(0),
      source(nullptr), proxy(nullptr), boss(nullptr), start{0, 0}, end{0, 0}, lastStart{0, 0}, lastEnd{0, 0},
      pathCount(0), path{}, key{}, colourIndex(0), registered(false), sourceMissing(false), unhooked(false),
      dragging(false), lastMouseDown(0), table(nullptr), tableSize(0), chainBuffer(nullptr), chainCapacity(0),
      colourBuffer(nullptr), colourCapacity(0), resequencePending(false), chainCheckPending(false)
{
    // The instance number makes each socket's name distinct.
    char socketName[k_guiNameSize];
    QV_STD::Snprintf(socketName, sizeof(socketName), "WireIn %d", instanceNumber);
    setName(socketName);
    creator = &QV_View_WireIn::create;
    // Registers the three ports, four colour slots and one graphic declared above.
    initControl(0, 3, k_inPorts, 0, nullptr, 4, k_inColourNames, 1, k_plugGraphicNames, false);

    // Each socket starts in a colour of its own, drawn from a process-wide
    // seed that the first socket's address starts.
    QV_WireGlobals& g = wireGlobals();
    if (!g.seeded) {
        // Only the low 32 bits of the address seed the sequence.
        g.seed = static_cast<int32_t>(reinterpret_cast<uintptr_t>(this) & 0xffffffffu);
        g.seeded = true;
    }
    // Each construction shifts the seed right by 4 bits and adds 1. For example, a seed of 0x1230
    // becomes 0x124, and the next socket's becomes 0x13.
    g.seed = (g.seed >> 4) + 1;
    colourIndex = positiveModulo(g.seed, k_numWireColours);
    // The wire slot is set only when the manager has that colour.
    if (QV_Colour* colour = cableColour(viewMan, colourIndex)) setColour(colour, k_wire);
}

QV_View_WireIn::~QV_View_WireIn()
{
    QV_WireGlobals& g = wireGlobals();
    // Clearing the shared menu pointer stops later menu handling from reaching this deleted
    // socket.
    if (g.menuSocket == this) g.menuSocket = nullptr;
    // Taken out of the top layer so the manager no longer calls this socket to draw its cable.
    if (QV_ViewMan* vm = getViewManager()) vm->removeTopLayerControl(this);
    std::free(valueTexts);
    valueTexts = nullptr;
    // Releases the buffers used in the boss role.
    freeBossBuffers();
}

const ControlTypeInfo* QV_View_WireIn::getControlTypeInfo() const { return &typeInfo; }

const char* QV_View_WireIn::valueText(int32_t v) const
{
    // Rows are indexed from minimum. With a range of -2..3, value 0 reads row 2; values outside
    // the range, or a missing table, give null.
    if (!valueTexts || v < minimum || v > maximum) return nullptr;
    return valueTexts[v - minimum];
}

// k_msgFindWireBoss relies on this to find the single boss.
bool QV_View_WireIn::isBoss() const { return ports[k_seqText].parameter || ports[k_colourText].parameter; }

// The condition under which the shaded cable is drawn from a cached picture.
bool QV_View_WireIn::inNaturalRegistered() const { return getWireWeight() == k_wireNatural && registered; }

// Finds the source by name: text "Osc" looks up "Wire@Osc" under the root pane. The result is null
// when the value has no text, there is no root, or the control found is not a WireOut.
QV_View_WireOut* QV_View_WireIn::findSourceOf(int32_t v) const
{
    const char* text = valueText(v);
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!text || !root) return nullptr;
    char wanted[k_guiNameSize];
    QV_STD::Snprintf(wanted, sizeof(wanted), "Wire@%s", text);
    return dynamic_cast<QV_View_WireOut*>(root->findByName(wanted));
}

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_WireIn::connectParameterPort(int32_t port, params_Info* parameter)
{
    // The text table is rebuilt on every connection and freed first, so texts from an old range
    // never survive. A parameter that is missing or not an integer leaves valueTexts null, which
    // disables presses, menus and source lookup.
    if (port == k_wireParam) {
        std::free(valueTexts);
        valueTexts = nullptr;
        if (parameter && parameter->type == k_int) {
            minimum = static_cast<int32_t>(parameter->minValue);
            maximum = static_cast<int32_t>(parameter->maxValue);
            defaultValue = static_cast<int32_t>(parameter->defaultValue);
            // An inverted range collapses to a single value, so count is always at least 1.
            if (maximum < minimum) maximum = minimum;
            const int32_t count = maximum - minimum + 1;
            // calloc zero-fills, so a row stays empty when there is no editor interface. If
            // allocation fails, valueTexts is null and the loop below is skipped.
            valueTexts = static_cast<char(*)[32]>(std::calloc(size_t(count), 32));
            QV_ViewMan* vm = getViewManager();
            QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
            for (int32_t i = 0; valueTexts && i < count; ++i) {
                const float v = float(minimum + i);
                if (vi) vi->getParameterText(parameter->ParamID, &v, valueTexts[i]);
                // Guarantees termination within the 32-byte row whatever the interface wrote.
                valueTexts[i][31] = 0;
            }
        }
    } else if (port == k_seqText || port == k_colourText) {
        // The text ports belong to the boss's chain and colour bookkeeping.
        connectBossPort(port, parameter);
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

void QV_View_WireIn::setParameterValue(int32_t port, const void* newValue)
{
    // The base stores the value before this socket reacts to it.
    QV_ViewControl::setParameterValue(port, newValue);
    if (port == k_seqText || port == k_colourText) {
        receiveBossText(port, newValue);
        return;
    }
    if (port != k_wireParam || !newValue) return;
    const float v = *static_cast<const float*>(newValue);
    const int32_t before = value;
    // NaN or a value beyond any selector names no source.
    value = std::isfinite(v) && std::fabs(v) < 1e9f ? static_cast<int32_t>(std::floor(v + 0.5f)) : 0;
    // A value set from outside (preset, automation, undo) ends every chain it
    // breaks: a chained socket shares its proxy's value. Gestures keep their
    // chains consistent themselves and may pass through unequal values.
    if (value != before && !wireGlobals().gestureInProgress) {
        bool ended = false;
        // The socket's own chain survives only while it still names its leader's source.
        if (proxy && !namesSameSourceAs(proxy)) {
            unchain();
            ended = true;
        }
        // The call comes first so that || cannot skip it once ended is already true.
        ended = unchainFollowers(false) || ended;
        // The chain text still holds the entries just ended; the boss writes
        // it again on its next tick, once whatever else came with this value
        // (a preset's own chain text) has arrived.
        if (ended && boss) boss->chainCheckPending = true;
    }
    if (valueTexts) {
        // Host and preset values outside the selector's range name no source,
        // and value 0 names none even where its text is a source's name (the
        // instrument's VCA lists its gate as 0): the socket holds no cable, so
        // a press on it draws a new one rather than moving one not shown.
        source = value != 0 ? findSourceOf(value) : nullptr;
        // A nonzero value that found no control is remembered; k_msgControlBack and
        // k_msgViewInitialized look for the source again.
        sourceMissing = !source && value != 0;
    }
    // Invalidating before and after the path update redraws both the old and the new cable area.
    invalidateCable();
    // A new path needs a new shaded picture.
    if (inNaturalRegistered()) startWireCacheUpdater();
    updatePath(true);
    QV_ViewMan* vm = getViewManager();
    // Without a source the socket stops drawing in the top layer and drops its chain.
    if (value == 0 || !source) {
        if (vm) vm->setTopLayerControl(this, false, 0);
        proxy = nullptr;
    } else {
        setColour(cableColour(vm, colourIndex), k_wire);
        if (vm) vm->setTopLayerControl(this, true, 0);
        // Only an unchained socket pushes its colour to the source; a chained one shows its
        // leader's.
        if (!proxy) giveSourceMyColour();
    }
    invalidateCable();
}

void QV_View_WireIn::giveSourceMyColour()
{
    if (source) source->setWireColourIndex(colourIndex);
}

bool QV_View_WireIn::namesSameSourceAs(const QV_View_WireIn* other) const
{
    if (!other) return false;
    // Without text tables the raw values are compared. With them the texts are compared, so
    // selectors with different ranges still agree when they name the same source. For example, A
    // at 2 in 0..4 and B at 1 in 1..3 both reading "Osc" share a source.
    if (!valueTexts || !other->valueTexts) return value == other->value;
    const char* mine = valueText(value);
    const char* theirs = other->valueText(other->value);
    // A value outside its range has no text and never matches.
    return mine && theirs && std::strcmp(mine, theirs) == 0;
}

int32_t QV_View_WireIn::valueNaming(const QV_View_WireOut* socket) const
{
    const char* socketName = socket ? socket->getName() : nullptr;
    // -1 when there is no table, no name, or a name without the "Wire@" prefix.
    if (!valueTexts || !socketName || std::strncmp(socketName, "Wire@", 5) != 0) return -1;
    // With duplicate texts the lowest value wins.
    for (int32_t v = minimum; v <= maximum; ++v)
        if (std::strcmp(valueTexts[v - minimum], socketName + 5) == 0) return v;
    return -1;
}

bool QV_View_WireIn::canShareSourceOf(const QV_View_WireIn* other) const
{
    // Allowed when there is nothing to check (no other socket or no source), or when this selector
    // lists that source's name.
    if (!other || !other->source || valueNaming(other->source) >= 0) return true;
    QV_STD::debugPrint("%s not chained to %s: its selector offers no %s", name, other->name, other->source->getName());
    return false;
}

void QV_View_WireIn::endChain()
{
    if (proxy) unchain();
}

bool QV_View_WireIn::wouldCloseLoop(const QV_View_WireIn* candidate) const
{
    // Follows proxy links from the candidate. Meeting this socket means chaining would make a
    // cycle, and the step cap ends a walk caught in a loop that does not include this socket.
    int32_t steps = 0;
    for (const QV_View_WireIn* s = candidate; s; s = s->proxy)
        if (s == this || ++steps > k_maxChainSteps) return true;
    return false;
}

bool QV_View_WireIn::chainTo(QV_View_WireIn* candidate)
{
    // A null candidate passes and simply clears the proxy.
    if (candidate && wouldCloseLoop(candidate)) {
        QV_STD::debugPrint("%s not chained to %s: the chain would close a loop", name, candidate->name);
        return false;
    }
    proxy = candidate;
    return true;
}

// The cable is drawn from the own source again.
void QV_View_WireIn::unchain()
{
    // Invalidating before and after redraws the cable both where it hung from the leader and where
    // it now hangs from its own source.
    invalidateCable();
    proxy = nullptr;
    updatePath(true);
    if (inNaturalRegistered()) startWireCacheUpdater();
    invalidateCable();
}

bool QV_View_WireIn::unchainFollowers(bool all)
{
    // With all set every follower is released; otherwise only those now naming a different source.
    // The result tells whether any were released.
    bool any = false;
    forEachTargetSocket(getViewManager(), [&](QV_View_WireIn* s) {
        if (s != this && s->proxy == this && (all || !s->namesSameSourceAs(this))) {
            s->unchain();
            any = true;
        }
    });
    return any;
}

void QV_View_WireIn::setPortValue(int32_t v, bool withUndo)
{
    QV_ViewMan* vm = getViewManager();
    // An undo step is added only when asked, and only with a manager and a connected selector.
    if (withUndo && vm && ports[k_wireParam].parameter)
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", ports[k_wireParam].parameter, this));
    const float f = float(v);
    // The value is passed as a float, as the parameter port expects.
    changeParameterValue(k_wireParam, &f);
}

// Port 0 to 0 and the colour dropped: the cable is gone.
void QV_View_WireIn::dropCable()
{
    // No undo step: callers that want one, such as mouseDoubleClick, go through paths that do not
    // add a second one here.
    setPortValue(0, false);
    // A null colour text reaches runCommandWireColour's null branch, which has the boss remove
    // this socket's colour.
    setProperty("WireColor", 0, nullptr);
}

// ---------------------------------------------------------------------------
// Path and drawing
// ---------------------------------------------------------------------------

void QV_View_WireIn::updatePath(bool recompute)
{
    QV_ViewMan* vm = getViewManager();
    // With no source, or while the plug is lifted, the path runs between the start and end points
    // set by the gesture. Without recompute, only the old path's area is redrawn, which mouseDrag
    // uses before moving the end.
    if (!source || unhooked) {
        if (recompute) pathCount = buildCablePath(start, end, path);
        if (vm && pathCount > 0) {
            const QV_Rect r = getCableRedrawRect(path, pathCount);
            vm->invalidateRect(&r);
        }
        return;
    }
    if (recompute) {
        // A chained cable starts at its leader's centre instead of the source's.
        start = centreOf(proxy ? proxy->bounds : source->bounds);
        end = centreOf(bounds);
        pathCount = buildCablePath(start, end, path);
    }
}

void QV_View_WireIn::invalidateCable()
{
    QV_ViewMan* vm = getViewManager();
    // Only connected cables are redrawn here; sourceless ones are redrawn in updatePath.
    if (source && vm && pathCount > 0) {
        const QV_Rect r = getCableRedrawRect(path, pathCount);
        vm->invalidateRect(&r);
    }
}

const QV_Point* QV_View_WireIn::getPath(int32_t* count)
{
    if (count) *count = pathCount;
    return path;
}

void QV_View_WireIn::boundsChanged()
{
    // The cable ends follow the socket's new bounds.
    QV_ViewControl::boundsChanged();
    invalidateCable();
    updatePath(true);
    invalidateCable();
}

void QV_View_WireIn::getTopLayerRect(QV_Rect* out)
{
    if (!out) {
        QV_STD::debugPrint("Not funny! Do not pass NULL please!");
        return;
    }
    *out = pathCount > 0 ? getCableRedrawRect(path, pathCount) : bounds;
}

void QV_View_WireIn::invalidateCablesAt(const QV_ViewControl* socket)
{
    // Redraws every cable touching this control: its own cable, cables from it as a source, and
    // cables chained to it.
    if (!socket) return;
    forEachTargetSocket(socket->getViewManager(), [socket](QV_View_WireIn* s) {
        if (s == socket || s->source == socket || s->proxy == socket) s->invalidateCable();
    });
}

void QV_View_WireIn::setVisible(bool show, int32_t mask, bool withSiblings)
{
    // Cables are redrawn only when visibility actually changes.
    const bool before = visible;
    // The base hands the siblings on, each through its own override.
    QV_ViewControl::setVisible(show, mask, withSiblings);
    if (visible != before) invalidateCablesAt(this);
}

void QV_View_WireIn::draw(QV_Context* context)
{
    // Only the socket face; the cable is drawn in the top layer.
    drawSocketFace(context, bounds, graphics[0], colours[k_ring], colours[k_inner]);
}

void QV_View_WireIn::drawTopLayer(QV_Context* context, const QV_Rect* dirty)
{
    int32_t first = 0, last = 0;
    // Nothing is drawn unless some span of the path lies near the dirty rectangle.
    if (!context || !dirty || pathCount < 2 || !findPathSpanNearRect(*dirty, path, pathCount, &first, &last)) return;
    if (source) {
        // Drawn only while both its ends are shown: the source, or the
        // proxy it is chained to, and this socket.
        if (isVisible(false) && source->isVisible(false) && (!proxy || proxy->isVisible(false))) {
            QV_ViewMan* vm = getViewManager();
            const float scale = vm ? vm->getScale() : 1.0f;
            // A dragged cable changes too fast for its cached picture to be current.
            const bool cached = getWireWeight() == k_wireNatural && registered && !dragging;
            // A picture not ready yet: the flat body now, the shaded one soon.
            if (!cached || !drawCachedCable(context, &paint, path, pathCount, scale)) {
                // A cable being dragged changes on every draw: drawn directly.
                if (dragging)
                    drawCableTube(*dirty, context, path, pathCount, colours[k_wire]);
                else
                    drawCableTubeCached(*dirty, context, &tube, path, pathCount, colours[k_wire]);
                // The painter is started only when no repaint is already queued.
                if (cached && !paint.isRepaintPending()) startWireCacheUpdater();
            }
        }
    } else if (wireGlobals().newFromEmptySocket && dragging && isVisible(false)) {
        drawCableTube(*dirty, context, path, pathCount, colours[k_wire]);
    }
    // pathCount is at least 2 here, so both ends exist.
    lastStart = path[0];
    lastEnd = path[pathCount - 1];
}

void QV_View_WireIn::drawShadedCable(QV_Context* context)
{
    if (!context || pathCount < 2) return;
    QV_Rect r;
    getTopLayerRect(&r);
    // Drawn over the whole cable area with shading on, at the weight's thickness.
    drawCableBody(r, context, path, pathCount, colours[k_wire], true, getWireThickness(getWireWeight()));
}

void QV_View_WireIn::startWireCacheUpdater()
{
    // There is nothing to paint without a colour, a source and at least two points.
    if (!colours[k_wire] || !source || pathCount < 2) return;
    QV_ViewMan* vm = getViewManager();
    requestWirePaint(makeWirePaintJob(&paint, boss, path, pathCount, colours[k_wire], vm ? vm->getScale() : 1.0f));
}

void QV_View_WireIn::setRepaintPending(bool on) { paint.setRepaintPending(on); }

bool QV_View_WireIn::isRepaintPending() { return paint.isRepaintPending(); }

int32_t QV_View_WireIn::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    // The base's descriptor count tells the shading descriptors where to start.
    return addWireShadingDescriptors(list, QV_ViewControl::getPropertyDescriptors(list));
}

// ---------------------------------------------------------------------------
// Colours and the two commands
// ---------------------------------------------------------------------------

void QV_View_WireIn::setWireColour(QV_Colour* colour) { setColour(colour, k_wire); }

void QV_View_WireIn::setColourIndex(int32_t index, bool toSlot)
{
    colourIndex = positiveModulo(index, k_numWireColours);
    // toSlot decides whether the colour slot changes too or only the index.
    if (toSlot) setColour(cableColour(getViewManager(), colourIndex), k_wire);
}

void QV_View_WireIn::takeNextColour()
{
    QV_WireGlobals& g = wireGlobals();
    // The shared counter gives successive calls successive colours; counter 7 gives 7 mod
    // k_numWireColours. An unregistered socket whose key is in the boss's colour map takes its
    // stored colour instead.
    ++g.colourCounter;
    int32_t index = positiveModulo(g.colourCounter, k_numWireColours);
    if (!registered && boss && boss->colourMap && boss->colourMap->contains(key))
        index = positiveModulo(std::atoi(boss->colourMap->get(key).c_str()), k_numWireColours);
    // Without a source only the own slot changes. With one, the source takes the colour and the
    // WireColor property carries it through runCommandWireColour.
    if (!source) {
        setColourIndex(index, true);
        return;
    }
    source->setWireColourIndex(index);
    char text[16];
    QV_STD::Snprintf(text, sizeof(text), "%d", index);
    setProperty("WireColor", 0, text);
}

void QV_View_WireIn::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base stores the property before the two command names are acted on.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName) return;
    if (std::strcmp(propertyName, "WireUp!") == 0) {
        runCommandWireUp(valueText);
    } else if (std::strcmp(propertyName, "WireColor") == 0) {
        runCommandWireColour(valueText);
    }
}

void QV_View_WireIn::runCommandWireUp(const char* text)
{
    if (!valueTexts) return;
    // The first five characters are skipped as a prefix. For example, "Wire@Osc" is matched as
    // "Osc", and the matching value is set with undo. Text that matches nothing leaves the value
    // alone, but the boss is still told.
    if (text && std::strlen(text) >= 5) {
        const char* wanted = text + 5;
        for (int32_t i = 0; i <= maximum - minimum; ++i) {
            if (std::strcmp(wanted, valueTexts[i]) != 0) continue;
            setPortValue(minimum + i, true);
            break;
        }
    }
    if (boss) boss->updateWireTexts(this);
}

void QV_View_WireIn::runCommandWireColour(const char* text)
{
    // Null text means the colour is being removed.
    if (!text) {
        if (boss)
            boss->notifyBossAboutWireColourRemoval(this);
        else
            QV_STD::debugPrint("ALERT! %s inValue is NULL for %s", name, key);
        return;
    }
    // atoi turns non-numeric text into 0.
    setColourIndex(std::atoi(text), true);
    if (inNaturalRegistered()) startWireCacheUpdater();
    invalidateCable();
    // A registered socket's colour is stored with the boss; a socket with no boss starts an
    // election instead.
    if (boss) {
        if (registered) boss->storeWireColour(this);
    } else {
        electBoss();
    }
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_WireIn::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_WireGlobals& g = wireGlobals();
    // Gesture state is reset on every press.
    g.newFromEmptySocket = false;
    unhooked = false;
    // Timestamp read by mouseUp to tell a click from a drag.
    lastMouseDown = clockSource();
    // Without a connected selector and its texts the press is not handled.
    if (!ports[k_wireParam].parameter || !valueTexts) return false;
    QV_ViewMan* vm = getViewManager();
    // A secondary press opens the popup and returns false, so no drag starts.
    if (modifiers & k_modSecondary) {
        if (!vm) return false;
        vm->beginPopupMenu(this, point, 0);
        const int32_t current = addSourceMenuItems();
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        // Weight and transparency items encode their row in the high bits; the current choice is
        // flagged the same way as the current source item.
        for (int32_t i = 0; i < k_numWireWeights; ++i)
            vm->addMenuItem(0, ((50 + i) << 16) | k_menuOwn, k_weightChoices[i], nullptr,
                            i == getWireWeight() ? 0x60000 : 0x20000, nullptr);
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        for (int32_t j = 0; j < k_numWireTransparencies; ++j)
            vm->addMenuItem(0, ((60 + j) << 16) | k_menuOwn, k_transparencyChoices[j], nullptr,
                            j == getWireTransparency() ? 0x60000 : 0x20000, nullptr);
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        addMidiLearnMenu(0);
        // Preselects the current source's item.
        if (current >= 0) vm->preselectMenuItem(current);
        vm->showPopupMenu();
        return false;
    }
    // Set for the whole gesture so setParameterValue does not break chains on the values passing
    // through.
    g.gestureInProgress = true;
    g.cloning = false;
    dragging = true;
    // On an empty socket a new cable is pulled from this socket's centre, taking the next colour.
    if (!source) {
        g.newFromEmptySocket = true;
        proxy = nullptr;
        takeNextColour();
        start = centreOf(bounds);
        if (vm) vm->setTopLayerControl(this, true, 0);
    } else if (modifiers & k_modShift) {
        QV_STD::debugPrint("cloning Wire form source");
        g.cloning = true;
        takeNextColour();
        return source->mouseDown(point, modifiers);
    } else {
        // An ordinary press lifts the plug: the fixed end is at the source or leader, and the free
        // end follows the pointer.
        giveSourceMyColour();
        unhooked = true;
        start = centreOf(proxy ? proxy->bounds : source->bounds);
    }
    end = point;
    return true;
}

void QV_View_WireIn::mouseDrag(const QV_Point& point, int32_t modifiers)
{
    if (wireGlobals().cloning) {
        if (source) source->mouseDrag(point, modifiers);
        return;
    }
    // Redraws the old path's area, moves the end, then rebuilds and redraws.
    updatePath(false);
    end = point;
    updatePath(true);
}

void QV_View_WireIn::mouseUp(const QV_Point& point, int32_t modifiers)
{
    QV_WireGlobals& g = wireGlobals();
    unhooked = false;
    dragging = false;
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    // The control under the pointer at release decides where the cable goes.
    QV_ViewControl* under = root ? root->getControlInPoint(point, false, nullptr) : nullptr;
    if (source) {
        auto* target = dynamic_cast<QV_View_WireIn*>(under);
        // A drop onto a socket already fed by the same source is ignored, and the source does not
        // get the release.
        if (target && target != this && target->source == source) {
            QV_STD::debugPrint("circular, eh?");
            target = nullptr;
        } else {
            source->mouseUp(point, modifiers);
        }
        // Keeps the value changes below from breaking chains as outside edits.
        g.gestureInProgress = true;
        if (g.cloning) {
            g.cloning = false;
            if (boss) boss->updateWireTexts(this);
            g.gestureInProgress = false;
            return;
        }
        // Released on its own socket. A quick click on an unchained socket cycles to a different
        // colour, trying at most k_numWireColours times.
        if (contains(bounds, point)) {
            if (clockSource() - lastMouseDown < uint64_t(k_clickMs) && !proxy) {
                const int32_t before = colourIndex;
                for (int32_t i = 0; i < k_numWireColours && colourIndex == before; ++i) takeNextColour();
            }
            invalidateCable();
            updatePath(true);
            invalidateCable();
        } else {
            // Moved elsewhere: followers are told the target (or null), the target takes this
            // cable's colour, and this socket is emptied.
            if (target) {
                sendMessage(k_maskControls, k_msgWireProxyMoved, 0, target);
                char text[16];
                QV_STD::Snprintf(text, sizeof(text), "%d", colourIndex);
                target->setProperty("WireColor", 0, text);
            } else {
                sendMessage(k_maskControls, k_msgWireProxyMoved, 0, nullptr);
            }
            source = nullptr;
            proxy = nullptr;
            dropCable();
        }
    } else if (!g.newFromEmptySocket) {
        // A release outside its bounds with no source and no new cable clears the value.
        if (!contains(bounds, point)) {
            QV_STD::debugPrint("we dragged the cable somewhere else... disconnecting");
            source = nullptr;
            dropCable();
        }
    } else {
        // A new cable dropped on a WireOut selects it by name. Dropped on another connected WireIn
        // that can be chained to, it takes the same source and colour. Anywhere else it is
        // dropped.
        updatePath(true);
        char text[16];
        if (auto* out = dynamic_cast<QV_View_WireOut*>(under)) {
            proxy = nullptr;
            QV_STD::Snprintf(text, sizeof(text), "%d", colourIndex);
            // WireUp! goes first so the colour applies once the source is set.
            setProperty("WireUp!", 0, out->name);
            setProperty("WireColor", 0, text);
        } else if (auto* other = dynamic_cast<QV_View_WireIn*>(under);
                   other && other != this && other->source && canShareSourceOf(other) && chainTo(other)) {
            QV_STD::Snprintf(text, sizeof(text), "%d", other->colourIndex);
            setProperty("WireUp!", 0, other->source->name);
            setProperty("WireColor", 0, text);
        } else {
            proxy = nullptr;
        }
        // Still no source: the cable leaves the top layer and its area is redrawn.
        if (!source) {
            if (vm) vm->setTopLayerControl(this, false, 0);
            if (vm && pathCount > 0) {
                const QV_Rect r = getCableRedrawRect(path, pathCount);
                vm->invalidateRect(&r);
            }
        }
    }
    // Lets the boss rewrite its texts after any gesture.
    if (boss) boss->updateWireTexts(this);
    g.gestureInProgress = false;
    g.newFromEmptySocket = false;
}

void QV_View_WireIn::mouseDoubleClick(const QV_Point&, int32_t)
{
    // A double click empties a connected socket.
    if (!ports[k_wireParam].parameter || !source) return;
    invalidateCable();
    if (QV_ViewMan* vm = getViewManager()) vm->setTopLayerControl(this, false, 0);
    // Sockets chained to this one keep their value and so their source: they
    // hang from it directly instead of from the emptied socket.
    unchainFollowers(true);
    proxy = nullptr;
    dropCable();
    if (boss) boss->updateWireTexts(this);
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

int32_t QV_View_WireIn::addSourceMenuItems()
{
    // Recorded even when no items are added, so performMenu and other code can find the socket the
    // menu belongs to.
    wireGlobals().menuSocket = this;
    QV_ViewMan* vm = getViewManager();
    // Ranges of more than 21 values add no source items and return -1.
    if (!vm || !valueTexts || maximum - minimum > 20) return -1;
    int32_t current = -1;
    for (int32_t v = minimum; v <= maximum; ++v) {
        // The high bits hold the row, not the value. With minimum 1, value 4 gives (3 << 16) |
        // k_menuSetValue, and performMenu adds the minimum back.
        const int32_t item = vm->addMenuItem(0, ((v - minimum) << 16) | k_menuSetValue, valueTexts[v - minimum],
                                             nullptr, v == value ? 0x60000 : 0x20000, nullptr);
        if (v == value) current = item;
    }
    return current;
}

bool QV_View_WireIn::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (!item) return false;
    // Splits the id written by the menu builders.
    const int32_t kind = item->id & 0xffff;
    const int32_t command = (item->id >> 16) & 0xffff;
    QV_ViewMan* vm = getViewManager();
    // menuValue 0 is the press popup.
    if (menuValue == 0 && kind == k_menuOwn && command >= 50 && command < 50 + k_numWireWeights) {
        setWireWeight(command - 50);
        if (vm) {
            // Stored as preference text and broadcast, so every socket rereads it in its
            // k_msgWirePreferencesChanged handler.
            vm->setPreference("Wire In", "WireWeight", k_weightChoices[getWireWeight()], 1, 1, true);
            vm->sendMessage(k_maskControls, k_msgWirePreferencesChanged, command, nullptr);
        }
        invalidateCable();
    } else if (menuValue == 0 && kind == k_menuOwn && command >= 60 && command < 60 + k_numWireTransparencies) {
        setWireTransparency(command - 60);
        if (vm) {
            vm->setPreference("Wire In", "WireTransparency", k_transparencyChoices[getWireTransparency()], 1, 1, true);
            vm->sendMessage(k_maskControls, k_msgWirePreferencesChanged, command, nullptr);
        }
        if (inNaturalRegistered()) startWireCacheUpdater();
        invalidateCable();
    } else if (menuValue == 0 && kind == k_menuSetValue) {
        int32_t x = command;
        params_Info* p = ports[k_wireParam].parameter;
        // An integer parameter turns the row back into a value; for a reference parameter, row
        // 65535 stands for -1.
        if (p && paramKind(p->type) == k_int) x += minimum;
        if (p && paramKind(p->type) == k_paramRef && x == 65535) x = -1;
        if (x != value) {
            setPortValue(x, true);
            // A chain the new value ended leaves the chain text now.
            if (boss) boss->updateWireTexts(this);
        }
        return true;
    } else if (menuValue == k_editMenu && kind == k_menuOwn && command == k_cloneCommand && valueTexts && source) {
        QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
        // The last value gets no clone, as the menu always offered it.
        for (int32_t i = 0; root && i < maximum - minimum; ++i) {
            char wanted[k_guiNameSize];
            QV_STD::Snprintf(wanted, sizeof(wanted), "Wire@%s", valueTexts[i]);
            if (root->findByName(wanted)) continue;
            QV_ViewControl* copy = source->clone(false, nullptr, 0, 0);
            if (!copy) continue;
            copy->setName(wanted);
            copy->setLabelText(valueTexts[i]);
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

bool QV_View_WireIn::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // Opened as its own menu, the socket's name heads the edit menu.
        vm->beginPopupMenu(this, point, k_editMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // The base's items are added without opening a second menu.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    if (source) vm->addMenuItem(0, (k_cloneCommand << 16) | k_menuOwn, "Create WireSource clones", nullptr, 0, nullptr);
    if (open) vm->showPopupMenu();
    return false;
}

// ---------------------------------------------------------------------------
// Preferences
// ---------------------------------------------------------------------------

void QV_View_WireIn::getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list)
{
    // Pointers to file-scope statics, which stay valid for the whole run.
    list.push_back(&s_weightDefinition);
    list.push_back(&s_transparencyDefinition);
}

bool QV_View_WireIn::readWirePreferences(QV_ViewMan* viewMan)
{
    // Only the transparency's result is returned; callers restart the cache painter only when it
    // was read.
    const int32_t weight = readChoice(viewMan, "WireWeight", k_weightChoices);
    if (weight >= 0) setWireWeight(weight);
    const int32_t transparency = readChoice(viewMan, "WireTransparency", k_transparencyChoices);
    if (transparency >= 0) setWireTransparency(transparency);
    return transparency >= 0;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_WireIn::forgetControl(QV_Object* going)
{
    // Losing a nonzero source marks it missing, so a source brought back by undo can reconnect,
    // and the cable leaves the top layer.
    if (going == source) {
        source = nullptr;
        sourceMissing = value != 0;
        if (QV_ViewMan* vm = getViewManager()) vm->setTopLayerControl(this, false, 0);
    }
    if (going == proxy) proxy = nullptr;
    if (going == boss) boss = nullptr;
    if (wireGlobals().menuSocket == going) wireGlobals().menuSocket = nullptr;
    // Table rows pointing to the going control are cleared, not removed.
    for (int32_t i = 0; table && i < tableSize; ++i)
        if (table[i].socket == going) table[i].socket = nullptr;
}

void QV_View_WireIn::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
{
    // The base sees every message first.
    QV_ViewControl::receiveMessage(sender, message, messageValue, data);
    QV_ViewMan* vm = getViewManager();
    switch (message) {
    case k_msgControlGoing: forgetControl(sender); break;
    case k_msgControlBack:
        // A source brought back by undo carries its cables again.
        if (sourceMissing && dynamic_cast<QV_View_WireOut*>(sender)) {
            const float v = float(value);
            setParameterValue(k_wireParam, &v);
        }
        break;
    case k_msgViewInitialized: {
        // A connected chain-text port starts up the boss role.
        if (ports[k_seqText].parameter) startUp();
        // The colour comes from the boss's map when it holds this key; otherwise from the shared
        // counter, with the slot set only when that colour exists.
        if (boss && boss->colourMap && boss->colourMap->contains(key)) {
            setProperty("WireColor", 0, boss->colourMap->get(key).c_str());
        } else {
            QV_WireGlobals& g = wireGlobals();
            ++g.colourCounter;
            setColourIndex(g.colourCounter, cableColour(vm, g.colourCounter) != nullptr);
        }
        readWirePreferences(vm);
        if (inNaturalRegistered()) {
            startWireCacheUpdater();
            invalidateCable();
        }
        // A source missing at load is looked up again now that the whole view is built.
        if (sourceMissing) {
            source = findSourceOf(value);
            if (source) {
                sourceMissing = false;
                updatePath(true);
                invalidateCable();
                if (value != 0 && vm) vm->setTopLayerControl(this, true, 0);
                if (!proxy) giveSourceMyColour();
            } else {
                const char* text = valueText(value);
                QV_STD::debugPrint("oopsie, still no Wiresource: %s - Wire@%s", name, text ? text : "");
            }
        }
        reSequenceWires();
        break;
    }
    case k_msgCountWires:
        // Counts the cables from the sending source, or every cable when messageValue is 99.
        if (data && (sender == source || messageValue == 99)) ++*static_cast<int32_t*>(data);
        break;
    case k_msgFindWireBoss: {
        auto** reference = static_cast<QV_View_WireIn**>(data);
        // The first boss to answer fills the reference; any later one only reports.
        if (!reference || !isBoss()) break;
        if (!*reference)
            *reference = this;
        else
            QV_STD::debugPrint("ALERT: Multiple Wirebosses!");
        break;
    }
    case k_msgRegisterWire:
        registerWith(dynamic_cast<QV_View_WireIn*>(sender), static_cast<TableEntry*>(data), messageValue);
        break;
    case k_msgWireSourceMoved: {
        // When the source moves or is renamed, the socket follows the new name; null data means
        // the source went away, so the value is cleared with undo.
        if (!source || sender != source) break;
        const char* newName = static_cast<const char*>(data);
        if (newName) {
            setProperty("WireUp!", 0, newName);
            if (source) source->setWireColourIndex(colourIndex);
        } else {
            setPortValue(0, true);
            setProperty("WireColor", 0, nullptr);
        }
        break;
    }
    case k_msgWireProxyMoved: {
        auto* from = dynamic_cast<QV_View_WireIn*>(sender);
        auto* to = static_cast<QV_View_WireIn*>(data);
        // Reached by followers of the moved socket: they follow the target when allowed, otherwise
        // they unchain.
        if (from && from == proxy) {
            if (to) {
                QV_STD::debugPrint("from %s", from->name);
                QV_STD::debugPrint("to %s", to->name);
            }
            if (to && (!canShareSourceOf(to) || !chainTo(to))) {
                unchain();
            } else if (to) {
                source = to->source;
                if (source) setProperty("WireUp!", 0, source->name);
                // Until it took the source, this socket named its old one: that
                // is the move itself. Naming another source afterwards is not.
                if (source && !namesSameSourceAs(to))
                    QV_STD::debugPrint("Proxy error!?! %s %d <-> %s %d", name, value, to->name, to->value);
            }
            // No target, or a target without a source, empties the follower.
            if (!to || (proxy == to && !to->source)) {
                proxy = nullptr;
                source = nullptr;
                setPortValue(0, true);
                setProperty("WireColor", 0, nullptr);
            }
        }
        // Reached by the target: it joins the moved cable's leader only when it names that
        // leader's source.
        if (to == this && from) {
            // The moved cable's chain comes along only where this selector
            // took its source: at 0, or at a value its list kept because it
            // lacks the source, there is nothing to share.
            QV_View_WireIn* leader = from->proxy;
            if (leader && (value == 0 || !namesSameSourceAs(leader))) {
                QV_STD::debugPrint("%s not chained to %s: its value %d names no source of that chain", name,
                                   leader->name, value);
                leader = nullptr;
            }
            // chainTo fails only on a loop, and then the target stays unchained.
            if (!chainTo(leader)) proxy = nullptr;
            updatePath(true);
            invalidateCable();
        }
        break;
    }
    case k_msgWirePreferencesChanged:
        // The preference just changed is reread, and the cache painter restarts only when the
        // transparency was read.
        if (readWirePreferences(vm) && inNaturalRegistered()) startWireCacheUpdater();
        invalidateCable();
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Raising crossing cables
// ---------------------------------------------------------------------------

void QV_View_WireIn::topLayerChanged(QV_ViewControl** list, void* scratch, bool on, int32_t argument)
{
    // The scratch list holds the sockets already raised in this round; it is cleared whenever the
    // round ends.
    auto** guard = static_cast<QV_ViewControl**>(scratch);
    if (!guard) return;
    auto clearGuard = [guard]() {
        for (int32_t i = 0; i < k_maxTopLayer; ++i) guard[i] = nullptr;
    };
    int32_t guarded = 0;
    bool inGuard = false;
    while (guarded < k_maxTopLayer && guard[guarded]) {
        if (guard[guarded] == this) inGuard = true;
        ++guarded;
    }
    // Stops when switched off, or when a raising call (argument set) reaches a socket already
    // raised, which ends the chain of raises.
    if (!on || (argument && inGuard)) {
        clearGuard();
        return;
    }
    if (!list || pathCount < 1) {
        clearGuard();
        return;
    }
    const QV_Point& first = path[0];
    const QV_Point& last = path[pathCount - 1];
    QV_View_WireIn* candidate = nullptr;
    // Picks the first top-layer socket with a source whose path passes within 20 units of either
    // end of this cable.
    for (int32_t i = 0; i < k_maxTopLayer && list[i] && !candidate; ++i) {
        auto* other = dynamic_cast<QV_View_WireIn*>(list[i]);
        if (!other || other == this || !other->source) continue;
        int32_t count = 0;
        const QV_Point* points = other->getPath(&count);
        if (!points) {
            QV_STD::debugPrint("path is NULL. can't be right");
            return;
        }
        // The other path's first and last segments are skipped, since they meet its own sockets.
        // For count 6, s runs 1..3, testing segments 1-2, 2-3 and 3-4.
        for (int32_t s = 1; s <= count - 3; ++s) {
            if (segmentDistance(first, points[s], points[s + 1]) < 20.0f ||
                segmentDistance(last, points[s], points[s + 1]) < 20.0f) {
                candidate = other;
                break;
            }
        }
    }
    if (!candidate) {
        clearGuard();
        return;
    }
    // A full list is reset instead of growing.
    if (guarded >= k_maxTopLayer - 1) {
        clearGuard();
        QV_STD::debugPrint("last-swapped-list is full. will clear it and return");
        return;
    }
    // Records the candidate and raises it with argument 1, so its own call comes back through the
    // guard check above.
    guard[guarded] = candidate;
    if (QV_ViewMan* vm = getViewManager()) vm->setTopLayerControl(candidate, true, 1);
}
