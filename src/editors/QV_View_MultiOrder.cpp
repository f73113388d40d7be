/*
 * Shows the waves of a linked wave-set editor (the client) as a strip of 16 slots, and turns
 * presses, drags and menu picks on them into calls on that client. Each slot has a position and a
 * target, as fractions of the strip width. The timer eases each position toward its target and
 * re-lays the rectangle, so resets and moves animate rather than jump. selected is the current
 * slot and trail a second end: Alt-drags hold trail still to mark a morph range, while in select
 * mode the timer walks trail one slot at a time toward selected, drawn as a tween band. Thumbnails
 * are flagged through waveChanged and fetched one per tick, only while a client is linked.
 */
#include "editors/QV_View_MultiOrder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "controls/QV_CompositeView.h"
#include "core/QV_STD.h"
#include "editors/QV_View_Multipoint.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"

namespace {

constexpr int32_t k_curveKinds[] = {0x204};
constexpr int32_t k_clusterKinds[] = {0x304};
constexpr int32_t k_floatKinds[] = {k_float};
constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_ports[4] = {{0, "Curve", 1, k_curveKinds},
                                      {1, "Cluster", 1, k_clusterKinds},
                                      {2, "Select", 1, k_floatKinds},
                                      {3, "Mode", 1, k_intKinds}};
// Indexes into this table are the colour slots of the enum below. Dot, Line and Text (2 to 4) are
// declared for the skin, but drawSlot never reads them.
const char k_colourNames[7][32] = {"Background", "Border", "Dot", "Line", "Text", "SelectBorder", "TweenBorder"};
const char k_graphicNames[1][32] = {"Background"};

enum : int32_t { k_colourBackground = 0, k_colourBorder = 1, k_colourSelect = 5, k_colourTween = 6 };

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPick = 16;
// Slots step by 1/16 of the strip: slot i rests at i/16, so slot 15 rests at 0.9375.
constexpr float k_slotStep = 1.0f / 16.0f;
// Every slot starts here after creation or a reset. Their targets are spread from 0 to 15/16, so
// the timer makes them fly out from near the middle.
constexpr float k_flyOutPosition = 8.0f / 17.0f;

// Packs a command into a menu item id, with the code in the high 16 bits and the kind in the low
// ones. itemCode(2) = (2 << 16) | 5 = 131077, which performMenu splits back into kind 5 and code
// 2.
int32_t itemCode(int32_t code) { return (code << 16) | k_kindOwn; }

// The record of a control-type query: the type's name, then the control
// chosen now (the query's answers tick it).
struct TypeQuery
{
    char typeName[32];
    QV_ViewControl* current;
};
static_assert(offsetof(TypeQuery, current) == 32, "the chosen control follows the 32-byte type name");

} // namespace

const ControlTypeInfo QV_View_MultiOrder::typeInfo = {
    "MultiOrder", 200, 16, k_labelBelowCentre, &QV_View_MultiOrder::create, nullptr, 0};

QV_ViewControl* QV_View_MultiOrder::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_MultiOrder(viewMan, bounds);
}

QV_View_MultiOrder::QV_View_MultiOrder(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), slots{}, numFlagged(0), selected(0), trail(0), dropIndex(0), mode(k_modeSelect),
      countdown(0), lastPoint{0.0f, 0.0f}, pressedSlot(-1), client(nullptr)
{
    char text[k_guiNameSize];
    QV_STD::Snprintf(text, sizeof(text), "MultiOrder %d", instanceNumber);
    setName(text);
    creator = &QV_View_MultiOrder::create;
    // The counts given here (4 ports, 7 colours, 1 graphic) are the sizes of the tables above.
    // drawSlot indexes colours by the enum order.
    initControl(0, 4, k_ports, 0, nullptr, 7, k_colourNames, 1, k_graphicNames, true);
    for (int32_t i = 0; i < k_numSlots; ++i) {
        Slot& s = slots[i];
        s.position = k_flyOutPosition;
        s.target = static_cast<float>(i) * k_slotStep;
        // The thumbnail is flat at mid-height until the first fetch; 0.5 is what timer stores for
        // a sample of 0.
        for (float& v : s.thumb) v = 0.5f;
        s.refresh = false;
        // Laid out at once: a strip drawn before its first tick shows its
        // slots where they start, not frames around the whole strip.
        layoutSlot(i);
    }
}

// The client forgets this strip on the control-going message.
QV_View_MultiOrder::~QV_View_MultiOrder() = default;

const ControlTypeInfo* QV_View_MultiOrder::getControlTypeInfo() const { return &typeInfo; }

void QV_View_MultiOrder::setParameterValue(int32_t /*port*/, const void* /*value*/) {}

void QV_View_MultiOrder::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Only messages from the linked client are handled here, and every message still goes on to
    // the base class.
    if (client && sender == static_cast<QV_Object*>(static_cast<QV_ViewControl*>(client))) {
        // The client is going away, so the pointer is dropped before anything can call through it.
        if (message == k_msgControlGoing) {
            client = nullptr;
        } else if (message == QV_CompositeView::k_msgLayerChanged && value >= 0 && value < k_numSlots) {
            selected = trail = value;
            invalidate();
        }
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void QV_View_MultiOrder::layoutSlot(int32_t index)
{
    // Out-of-range indexes are ignored, so callers may pass any wave number.
    if (index < 0 || index >= k_numSlots) return;
    // x runs from 3.5 px inside the left edge, across width - 6 px, scaled by position, and each
    // slot is (width - 36) / 16 wide. For a strip 200 wide at x 0, slot 15 at rest (0.9375) starts
    // at 3.5 + 194 * 0.9375 = 185.375, is 10.25 wide and ends at 195.625.
    Slot& s = slots[index];
    // A strip too narrow or low for its slots gets empty ones.
    s.rect = {bounds.x + 3.5f + (bounds.width - 6.0f) * s.position, bounds.y + 0.5f,
              std::max(0.0f, (bounds.width - 36.0f) / 16.0f), std::max(0.0f, bounds.height - 1.0f)};
}

void QV_View_MultiOrder::waveChanged(int32_t index)
{
    // A slot already flagged is not counted twice, so numFlagged stays equal to the number of
    // slots with refresh set; timer lowers it as it clears each flag.
    if (index < 0 || index >= k_numSlots || slots[index].refresh) return;
    slots[index].refresh = true;
    ++numFlagged;
}

void QV_View_MultiOrder::setCurrentWave(int32_t index)
{
    if (index < 0 || index >= k_numSlots) return;
    // Both ends move together, so no tween band appears.
    selected = trail = index;
    invalidate();
}

void QV_View_MultiOrder::flagAll()
{
    for (int32_t i = 0; i < k_numSlots; ++i) waveChanged(i);
}

void QV_View_MultiOrder::flagBetween(int32_t a, int32_t b)
{
    // Only the slots strictly between a and b are flagged. For a = 2 and b = 6 that is 3, 4 and 5;
    // neighbouring or equal ends flag nothing.
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    for (int32_t i = lo + 1; i < hi; ++i) waveChanged(i);
}

void QV_View_MultiOrder::resetSlots()
{
    for (int32_t i = 0; i < k_numSlots; ++i) {
        // Every slot goes back to the fly-out start and its resting target, and all thumbnails are
        // fetched again, one per tick.
        slots[i].position = k_flyOutPosition;
        slots[i].target = static_cast<float>(i) * k_slotStep;
        layoutSlot(i);
    }
    flagAll();
}

bool QV_View_MultiOrder::attachClient(QV_ViewControl* control)
{
    // A non-null control that is not a wave-set editor is refused and leaves the link as it was. A
    // null control passes and unlinks.
    auto* wanted = dynamic_cast<QV_View_Multipoint*>(control);
    if (control && !wanted) return false;
    // The old client is unlinked only if it still points at this strip, so a client already taken
    // by another strip keeps that link.
    if (client && client->getOrderView() == this) client->setOrderView(nullptr);
    client = wanted;
    // All thumbnails are flagged for fetching from the new client. With no client the flags wait,
    // since timer fetches only while a client is linked.
    flagAll();
    if (client) client->setOrderView(this);
    invalidate();
    return true;
}

int32_t QV_View_MultiOrder::slotAt(const QV_Point& point) const
{
    // Tests are inclusive and run in index order, so where slots overlap during an animation the
    // lower index wins.
    for (int32_t i = 0; i < k_numSlots; ++i) {
        const QV_Rect& r = slots[i].rect;
        if (point.x >= r.x && point.x <= r.x + r.width && point.y >= r.y && point.y <= r.y + r.height) return i;
    }
    return -1;
}

int32_t QV_View_MultiOrder::hoveredSlot(const QV_Point& point) const
{
    // Only x counts, with strict edges, so a drag above or below the strip still tracks slots. In
    // a gap between slots the selection stays.
    for (int32_t i = 0; i < k_numSlots; ++i) {
        const QV_Rect& r = slots[i].rect;
        if (point.x > r.x && point.x < r.x + r.width) return i;
    }
    return selected;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_MultiOrder::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // Stored on every press, because mouseDrag moves a dragged slot by the distance from the last
    // point.
    lastPoint = point;
    const int32_t hit = slotAt(point);
    // A secondary press on a slot other than the selected one opens the morph, duplicate and
    // exchange menu. pressedSlot keeps that slot for performMenu, and the selected slot is the
    // other operand.
    if ((modifiers & k_modSecondary) && hit >= 0 && hit != selected) {
        QV_ViewMan* vm = getViewManager();
        if (!vm) return false;
        pressedSlot = hit;
        // Tag 0 marks this menu's picks; performMenu checks for it as menuValue 0.
        vm->beginMenu(this, point, 0);
        vm->addMenuItem(0, itemCode(k_cmdMorph), "morph", nullptr, 0, nullptr);
        vm->addMenuItem(0, itemCode(k_cmdDuplicate), "duplicate", nullptr, 0, nullptr);
        vm->addMenuItem(0, itemCode(k_cmdExchange), "exchange", nullptr, 0, nullptr);
        vm->showPopupMenu();
        return false;
    }
    if ((modifiers & k_modControl) && (modifiers & k_modAlt)) {
        // Ctrl+Alt hands the selected and pressed slots to duplicateWave. The selection and mode
        // are left as they were.
        if (hit >= 0 && client) client->duplicateWave(selected, hit);
        return false;
    }
    mode = k_modeSelect;
    // trail takes the old selection before a hit moves selected, so an Alt press spans from the
    // previous wave to the pressed one.
    trail = selected;
    if (hit >= 0) {
        selected = hit;
        if (client) client->selectWave(hit);
        invalidate();
    }
    // Alt leaves trail at the old selection for a range drag; otherwise trail joins selected.
    if (modifiers & k_modAlt) {
        mode = k_modeRange;
    } else {
        trail = selected;
        if (modifiers & k_modControl) {
            mode = k_modeMove;
            // Setting the target to the current position makes timer skip this slot while it is
            // dragged, so only mouseDrag moves its rectangle.
            slots[selected].target = slots[selected].position;
        }
    }
    return true;
}

void QV_View_MultiOrder::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (mode == k_modeMove) {
        Slot& moving = slots[selected];
        float x = moving.rect.x + point.x - lastPoint.x;
        const float rightmost = bounds.x + bounds.width - moving.rect.width;
        if (x > rightmost) x = rightmost;
        if (x < bounds.x) x = bounds.x;
        moving.rect.x = x;
        // place is the sixteenth of the strip under the slot's centre. With the strip at x 0 and
        // 200 wide, a centre at 110 gives 110 * 16 / 200 = 8.8, so dropIndex is 8. A zero width
        // gives 0.
        const float place = bounds.width > 0.0f ? (x + moving.rect.width / 2.0f - bounds.x) * 16.0f / bounds.width : 0;
        dropIndex = place > 0.0f ? static_cast<int32_t>(place) : 0;
        if (dropIndex > k_numSlots - 1) dropIndex = k_numSlots - 1;
        // The other slots close up in order and leave a gap at the drop index.
        float t = 0.0f;
        // Slots above the moved one take their place before the gap test, and slots below it take
        // theirs after, so the slot at dropIndex ends on the correct side. With selected 3 and
        // dropIndex 8: slots 0 to 2 keep 0 to 2/16, slots 4 to 8 take 3 to 7/16, 8/16 stays free
        // and slot 9 on keep their own.
        for (int32_t k = 0; k < k_numSlots; ++k) {
            if (k > selected) {
                slots[k].target = t;
                t += k_slotStep;
            }
            if (k == dropIndex) t += k_slotStep;
            if (k < selected) {
                slots[k].target = t;
                t += k_slotStep;
            }
        }
        invalidate();
    } else {
        // Without Ctrl, the drag selects the wave under the cursor as it goes. A range drag leaves
        // trail at its anchor; a plain drag moves both ends.
        const int32_t hovered = hoveredSlot(point);
        if (hovered != selected) {
            selected = hovered;
            if (mode != k_modeRange) trail = hovered;
            invalidate();
            if (client) client->selectWave(hovered);
        }
    }
    // Updated after either branch, so each drag step moves by the distance since the last event.
    lastPoint = point;
}

void QV_View_MultiOrder::releaseMove()
{
    const int32_t from = selected;
    const int32_t to = dropIndex;
    // The slots between take one step toward the old place, with their
    // positions, targets and thumbnails; the moved one lands at the drop.
    Slot moved = slots[from];
    // Moving from 2 to 5, slots 3, 4 and 5 shift to 2, 3 and 4 and the moved slot lands at 5; the
    // client is given the same from and to.
    if (from < to)
        for (int32_t k = from; k < to; ++k) slots[k] = slots[k + 1];
    else
        for (int32_t k = from; k > to; --k) slots[k] = slots[k - 1];
    slots[to] = moved;
    if (client) {
        client->moveWave(from, to);
        client->selectWave(to);
    }
    selected = trail = to;
    // The moved slot starts its glide from where it was dropped, as a fraction of the strip. The
    // other slots keep their old positions and ease to their new resting places.
    if (bounds.width > 0.0f) slots[to].position = (slots[to].rect.x - bounds.x) / bounds.width;
    // All targets go back to k/16, which also closes the gap left for the drop.
    for (int32_t k = 0; k < k_numSlots; ++k) {
        slots[k].target = static_cast<float>(k) * k_slotStep;
        layoutSlot(k);
    }
    invalidate();
}

void QV_View_MultiOrder::mouseUp(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    if (mode == k_modeMove) {
        releaseMove();
    } else if (mode == k_modeRange) {
        // A countdown of 2 holds the tween band one extra tick before trail starts walking back to
        // selected.
        countdown = 2;
        if (client) {
            // The waves strictly between the two ends are fetched again; the ends themselves are
            // not flagged.
            client->morphWaves(trail, selected);
            flagBetween(trail, selected);
        }
    }
    // Back to select mode, where timer animates trail toward selected.
    mode = k_modeSelect;
}

void QV_View_MultiOrder::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

// ---------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------

void QV_View_MultiOrder::timer()
{
    bool moved = false;
    for (int32_t i = 0; i < k_numSlots; ++i) {
        Slot& s = slots[i];
        if (s.position == s.target) continue;
        const float d = s.target - s.position;
        // Gaps over 0.01 close by 40% per tick, so a gap of 0.5 closes by 0.2, then 0.12, and so
        // on. Smaller gaps move at most 0.005 per tick and finish exactly on the target, which
        // stops the slot at the equality test above.
        if (std::fabs(d) > 0.01f)
            s.position += 0.4f * d;
        else
            s.position += d > 0.005f ? 0.005f : (d < -0.005f ? -0.005f : d);
        layoutSlot(i);
        moved = true;
    }
    if (moved) invalidate();

    // Walks trail toward selected each time the countdown runs out. This does not happen during a
    // range or move drag, which hold trail still.
    if (mode == k_modeSelect && trail != selected) {
        if (--countdown < 1) {
            const int32_t distance = selected > trail ? selected - trail : trail - selected;
            // Integer division sets the wait. Distance 1 gives (1 + 3) / 2 = 2, distance 2 or 3
            // gives (1 + 1) / 2 = 1, and 4 or more gives 1 / 2 = 0. Counts of 0 and 1 both let the
            // next tick step, while 2 adds one tick of waiting.
            countdown = (1 - (-3 / distance)) / 2;
            trail += selected > trail ? 1 : -1;
        }
        // Redrawn on each such tick, as the tween band shrinks.
        invalidate();
    }

    // At most one thumbnail is fetched per tick: the first flagged slot is read and the loop
    // stops.
    if (numFlagged > 0 && client) {
        for (int32_t i = 0; i < k_numSlots; ++i) {
            if (!slots[i].refresh) continue;
            const float* v = client->getWaveSamples(i, k_thumbPoints);
            // A sample v is drawn at 0.5 - 0.4 v of the slot height, so v = 1 lands at 0.1, near
            // the top, and v = -1 at 0.9.
            for (int32_t j = 0; j < k_thumbPoints; ++j) slots[i].thumb[j] = 0.5f - 0.4f * v[j];
            slots[i].refresh = false;
            --numFlagged;
            invalidate();
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_MultiOrder::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 picks nothing and is taken as handled.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t code = item->id >> 16;
    // Own commands come only from the menu that mouseDown opens with tag 0, and only for codes 1
    // to 3.
    if (menuValue == 0 && kind == k_kindOwn && code >= k_cmdMorph && code <= k_cmdExchange) {
        const int32_t pressed = pressedSlot;
        // pressedSlot is -1 until a secondary press has opened the menu.
        if (pressed < 0 || pressed >= k_numSlots) return true;
        switch (code) {
        case k_cmdMorph:
            countdown = 2;
            // The pressed slot becomes trail, so the band from it to selected shrinks back once
            // the countdown allows.
            trail = pressed;
            if (client) {
                client->morphWaves(pressed, selected);
                flagBetween(pressed, selected);
            }
            break;
        case k_cmdDuplicate:
            if (client) {
                client->duplicateWave(selected, pressed);
                waveChanged(pressed);
            }
            break;
        // Only k_cmdExchange reaches here, since the range test allows codes 1 to 3. It passes the
        // selected and pressed slots to moveWave and refreshes both thumbnails.
        default:
            if (client) {
                client->moveWave(selected, pressed);
                waveChanged(selected);
                waveChanged(pressed);
            }
            break;
        }
        invalidate();
        return true;
    }
    // Picks from the context menu that createMenu builds carry its tag.
    if (menuValue == k_contextMenuTag && kind == k_kindPick && item->target) {
        // Only the picks of the "Attach MultiPoint" submenu are controls of
        // the wanted type; other picks go to the base.
        auto* picked = dynamic_cast<QV_View_Multipoint*>(static_cast<QV_ViewControl*>(item->target));
        if (picked) {
            attachClient(picked);
            return true;
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

bool QV_View_MultiOrder::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // When open is set, a new menu is begun with the strip's name at the top; otherwise items are
    // added to the menu the caller has begun.
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // The base adds its own items to the same menu and does not show it, hence false.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t submenu = vm->addSubMenu(0, "Attach MultiPoint", nullptr);
    // The query carries the wanted type name and the linked client; the submenu index goes out as
    // the message value for the answers to fill.
    TypeQuery query{};
    QV_STD::copyText(query.typeName, sizeof query.typeName, "MultiPoint");
    query.current = client;
    sendMessage(k_maskControls, k_msgListControlsOfType, submenu, &query);
    // A caller that began the menu itself also shows it.
    if (!open) return true;
    return vm->showPopupMenu();
}

// ---------------------------------------------------------------------------
// Setup text and events
// ---------------------------------------------------------------------------

void QV_View_MultiOrder::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    // Without a client nothing more is written. setProperty reads this line back and looks the
    // client up by name from the root pane.
    if (!client) return;
    char line[160];
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='clientmultipoint' id='1' value='%s'", name,
                     client->getName());
    std::fputs(line, file);
}

void QV_View_MultiOrder::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base sees every property first; only clientmultipoint is handled here.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText || std::strcmp(propertyName, "clientmultipoint") != 0) return;
    // The old link is dropped and all thumbnails flagged before the lookup, so a failed lookup
    // leaves the strip unlinked.
    if (client && client->getOrderView() == this) client->setOrderView(nullptr);
    client = nullptr;
    flagAll();
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    QV_GuiObject* found = root ? root->findByName(valueText) : nullptr;
    auto* wanted = dynamic_cast<QV_View_Multipoint*>(found);
    if (!wanted) {
        // A control of that name that is no wave-set editor is refused as
        // if it were missing: the strip calls wave-set operations on it.
        QV_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name, valueText);
        return;
    }
    client = wanted;
    client->setOrderView(this);
}

void QV_View_MultiOrder::setVisible(bool on, int32_t mask, bool withSiblings)
{
    // The reset comes first, so the slots fly out again on each visibility change.
    resetSlots();
    QV_ViewControl::setVisible(on, mask, withSiblings);
}

void QV_View_MultiOrder::boundsChanged()
{
    // Slot rectangles are derived from bounds, so each one is re-laid at its current position.
    for (int32_t i = 0; i < k_numSlots; ++i) layoutSlot(i);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_MultiOrder::setSlotColour(QV_Context* context, int32_t slot, const char* fallback)
{
    // The skin colour is used first, then the named fallback from the view manager. With neither,
    // the paint colour is left as it was.
    QV_Colour* colour = slot >= 0 && slot < numColours ? colours[slot] : nullptr;
    if (!colour && fallback) {
        QV_ViewMan* vm = getViewManager();
        colour = vm ? vm->findColour(fallback) : nullptr;
    }
    if (colour) context->setPaintColour(colour);
}

void QV_View_MultiOrder::drawSlot(QV_Context* context, int32_t i)
{
    const Slot& s = slots[i];
    // Slots under one pixel wide or high are skipped; the negated test also skips NaN sizes.
    if (!(s.rect.width >= 1.0f) || !(s.rect.height >= 1.0f)) return;
    setSlotColour(context, k_colourBackground, "trans black");
    context->fillRect(s.rect);
    // Slots from trail to selected form the tween band, but the selected slot's own colour takes
    // priority.
    const int32_t lo = trail < selected ? trail : selected;
    const int32_t hi = trail < selected ? selected : trail;
    if (i == selected)
        setSlotColour(context, k_colourSelect, "orange");
    else if (i >= lo && i <= hi)
        setSlotColour(context, k_colourTween, "yellow");
    else
        setSlotColour(context, k_colourBorder, "grey");
    context->frameRect(s.rect, 1.0f);
    QV_Point line[k_thumbPoints];
    // The 20 points spread over the inner width in 19 gaps, so j = 19 lands 1 px inside the right
    // edge.
    for (int32_t j = 0; j < k_thumbPoints; ++j)
        line[j] = {s.rect.x + 1.0f + static_cast<float>(j) * (s.rect.width - 2.0f) / 19.0f,
                   s.rect.y + 1.0f + (s.rect.height - 2.0f) * s.thumb[j]};
    context->drawPolyline(line, k_thumbPoints, 0.5f, false);
}

void QV_View_MultiOrder::draw(QV_Context* context)
{
    if (!context) return;
    if (numGraphics > 0 && graphics[0]) graphics[0]->drawFrame(context, bounds, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    for (int32_t i = 0; i < k_numSlots; ++i)
        if (i != selected) drawSlot(context, i);
    if (selected >= 0 && selected < k_numSlots) drawSlot(context, selected);
}
