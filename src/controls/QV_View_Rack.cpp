/*
 * Stacks a container's children in one vertical scrolling column, grouped by up to 32 named
 * layers; only children whose layer bit is in shownLayers take space and can be seen. Each timer
 * tick calls arrangeChildren, which moves children a step toward their stacked places, hides those
 * out of view, measures contentHeight and bounds the scroll. Messages from other controls show,
 * hide or focus layers, embed controls and assign them to named layers. The mouse and wheel change
 * scrollOffset, which the next tick applies. draw pushes a clip that drawLockIndicator later pops,
 * so the two pair within one pass.
 */
#include "controls/QV_View_Rack.h"

#include "controls/QV_WidgetMenus.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"

namespace {

// Names in slot order, matching the colour indices draw uses; initControl takes these four colours
// and the one graphic.
const char k_rackColours[4][32] = {"Background", "Border", "ScrollBorder", "ScrollBar"};
const char k_rackGraphics[1][32] = {"RackBackground"};

constexpr int32_t k_skinEditorMenu = qv_menus::k_contextMenu;
constexpr int32_t k_ownCommand = qv_menus::k_ownCommand;
// Children closer than this to their place jump there in one step.
constexpr float k_jumpDistance = 10.0f;
// Ease after a layer was shown, hidden or focused; after a scroll; after a
// step in which nothing moved.
constexpr float k_easeLayer = 0.75f;
// 1 covers a long way in a single tick; 0.35 follows any tick with no movement, so the next
// movement starts slowly.
constexpr float k_easeNow = 1.0f;
constexpr float k_easeIdle = 0.35f;
// Half the bar: the column is centred while no bar is needed.
constexpr float k_barShift = 6.0f;
constexpr float k_wheelStep = 30.0f;

int32_t itemCode(int32_t command) { return qv_menus::ownItem(command); }

// Compares at most k_layerNameSize characters.
bool namesEqual(const char* a, const char* b) { return std::strncmp(a, b, QV_View_Rack::k_layerNameSize) == 0; }

// Whether the control or one of its ancestors is selected in the editor.
bool insideSelected(QV_ViewControl* control)
{
    for (QV_ViewControl* c = control; c; c = c->getParentControl())
        if (c->isSelected()) return true;
    return false;
}

// Starts at the control itself, so a control counts as its own ancestor.
bool isAncestorOf(QV_ViewControl* candidate, QV_ViewControl* control)
{
    for (QV_ViewControl* c = control; c; c = c->getParentControl())
        if (c == candidate) return true;
    return false;
}

} // namespace

const ControlTypeInfo QV_View_Rack::typeInfo = {"Rack", 200, 400, 0, &QV_View_Rack::create, nullptr, 0};

QV_ViewControl* QV_View_Rack::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Rack(viewMan, bounds);
}

QV_View_Rack::QV_View_Rack(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), layerNames{}, shownLayers(0xffffffffu), movable(false), allowSwapping(true),
      hideOnInit(false), barHidden(false), contentHeight(0.0f), scrollOffset(0.0f),
      ease(k_easeLayer), lastMousePoint{0, 0}, autoScrollMode(k_autoScrollIntoView), focusedLayerName{},
      clipContext(nullptr), clipDepth(0), clipRect{0, 0, 0, 0}
{
    // All 32 slots get default names "RackUnit 1" to "RackUnit 32". shownLayers starts with every
    // bit set, so every layer is shown.
    for (int32_t i = 0; i < k_maxLayers; ++i) std::snprintf(layerNames[i], k_layerNameSize, "RackUnit %d", i + 1);
    char rackName[k_guiNameSize];
    QV_STD::Snprintf(rackName, sizeof(rackName), "Rack %d", instanceNumber);
    setName(rackName);
    creator = &QV_View_Rack::create;
    // No layers yet: the first child added with mask -1 creates layer 0.
    numLayers = 0;
    currentLayer = 0;
    // Set before the set-up: the slots of a container start empty.
    container = true;
    initControl(0, 0, nullptr, 0, nullptr, 4, k_rackColours, 1, k_rackGraphics, true);
}

QV_View_Rack::~QV_View_Rack() = default;

const ControlTypeInfo* QV_View_Rack::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------

int32_t QV_View_Rack::findLayer(const char* layerName) const
{
    // Searches all 32 slots, including those past numLayers, and returns the first match; a null
    // name gives -1.
    if (!layerName) return -1;
    for (int32_t i = 0; i < k_maxLayers; ++i)
        if (namesEqual(layerNames[i], layerName)) return i;
    return -1;
}

const char* QV_View_Rack::getLayerName(int32_t layer)
{
    // Any slot from 0 to 31 is answered, used or not.
    if (layer < 0 || layer >= k_maxLayers) return nullptr;
    return layerNames[layer];
}

void QV_View_Rack::addLayer()
{
    if (numLayers >= k_maxLayers) {
        QV_STD::debugPrint("%s: a 33rd layer refused (a rack holds %d)", name, int32_t(k_maxLayers));
        return;
    }
    // The new layer's index is the old count, and the new layer becomes current.
    const int32_t layer = numLayers;
    ++numLayers;
    setLayer(layer);
}

void QV_View_Rack::setLayer(int32_t layer)
{
    // Only the range is checked, not numLayers; the controls are told about the new current layer.
    if (layer < 0 || layer >= k_maxLayers) return;
    currentLayer = static_cast<uint8_t>(layer);
    sendMessage(k_maskControls, k_msgCurrentLayerChanged, layer, nullptr);
    invalidate();
}

void QV_View_Rack::addChildControl(QV_ViewControl* child, int32_t mask, bool relative)
{
    if (!child) return;
    // Mask -1 gives the child a new layer of its own: three such children land in layers 0, 1 and
    // 2. Once all 32 exist, the child joins the current layer.
    if (mask == -1) {
        if (numLayers >= k_maxLayers) {
            // No new layer: the child joins the current one rather than
            // being lost.
            QV_STD::debugPrint("%s: no room for a 33rd layer, %s joins layer %d", name, child->name,
                               int32_t(currentLayer) + 1);
        } else {
            addLayer();
        }
        mask = static_cast<int32_t>(layerBit(currentLayer));
    }
    QV_ViewControl::addChildControl(child, mask, relative);
    // The child is laid out only if the rack is visible and its layer is shown; otherwise it
    // starts hidden.
    if (visible && (static_cast<uint32_t>(mask) & shownLayers) != 0)
        arrangeChildren();
    else
        child->setVisible(false, k_allLayers, false);
}

void QV_View_Rack::showLayer(const char* layerName, int32_t mode)
{
    // The ease is reset even when the name matches no layer.
    ease = k_easeLayer;
    const int32_t layer = findLayer(layerName);
    if (layer < 0) return;
    switch (mode) {
    case k_hideLayer:
        shownLayers &= ~layerBit(layer);
        invalidate();
        break;
    case k_showLayer:
        shownLayers |= layerBit(layer);
        invalidate();
        break;
    case k_focusLayer: focusLayer(layer, layerNames[layer], true); break;
    default: break;
    }
}

void QV_View_Rack::focusLayer(int32_t layer, const char* layerName, bool announce)
{
    // On a change, the previous name is sent with value 0 and the new one with value 1. Both
    // messages carry the rack's own focusedLayerName buffer.
    if (announce && !namesEqual(layerName, focusedLayerName)) {
        if (focusedLayerName[0]) sendMessage(k_maskControls, k_msgSelectPage, 0, focusedLayerName);
        QV_STD::copyText(focusedLayerName, k_layerNameSize, layerName);
        sendMessage(k_maskControls, k_msgSelectPage, 1, focusedLayerName);
    }
    if (autoScrollMode == k_autoScrollNone) return;
    std::vector<QV_ViewControl*> members;
    for (QV_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl())
        if (static_cast<uint32_t>(c->getLayerMask()) & layerBit(layer)) members.push_back(c);
    // Moving the members to the front in reverse keeps their order, and the scroll returns to the
    // top.
    if (autoScrollMode == k_autoScrollSelectedOnTop) {
        // Last first, so the layer's children keep their order on top.
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            scrollOffset = 0.0f;
            (*it)->moveToFirst();
            invalidate();
        }
        return;
    }
    for (QV_ViewControl* c : members) {
        const QV_Rect& r = c->bounds;
        // Only members partly outside the rack are considered. delta centres such a child: with
        // bounds y 0 and height 200, a child at y 250 and height 40 gives 80 - 250 = -170, so its
        // top comes to 80. The scroll changes only when the content overflows; arrangeChildren
        // moves the children on later ticks.
        if (!(r.y < bounds.y || r.y + r.height > bounds.y + bounds.height)) continue;
        const float delta = (bounds.height - r.height) * 0.5f + (bounds.y - r.y);
        if (contentHeight > bounds.height) {
            scrollOffset += delta;
            clampScroll();
        }
        invalidate();
    }
}

void QV_View_Rack::clampScroll()
{
    // The scroll ranges from height - contentHeight up to 0: a height of 200 with content 500
    // allows -300 to 0.
    if (scrollOffset > 0.0f) scrollOffset = 0.0f;
    const float lowest = bounds.height - contentHeight;
    if (scrollOffset < lowest) scrollOffset = lowest;
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

template <typename F>
void QV_View_Rack::insideClip(F&& f)
{
    // Invalidations made by f are limited to the rack's bounds, and the limit is cleared
    // afterwards.
    QV_ViewMan* vm = getViewManager();
    if (vm) vm->setInvalidateClip(&bounds);
    f();
    if (vm) vm->setInvalidateClip(nullptr);
}

void QV_View_Rack::arrangeChildren()
{
    // The inset comes from the previous pass's contentHeight. Children are stacked in sibling
    // order, starting at the top moved by scrollOffset.
    const float inset = bounds.height >= contentHeight ? k_barShift : 0.0f;
    const float top = bounds.y + scrollOffset;
    float cursor = top;
    bool moved = false;
    const float rackTop = bounds.y;
    const float rackBottom = bounds.y + bounds.height;

    for (QV_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl()) {
        // Children of hidden layers are hidden and take no space.
        if ((static_cast<uint32_t>(c->getLayerMask()) & shownLayers) == 0) {
            if (c->visible) insideClip([c] { c->setVisible(false, k_allLayers, false); });
            continue;
        }
        const float dx = bounds.x + inset - c->bounds.x;
        float dy = cursor - c->bounds.y;
        if (dx != 0.0f || dy != 0.0f) {
            // Long ways are eased; a rest of 10 or less is covered at once.
            if (dy > k_jumpDistance || dy < -k_jumpDistance) dy = std::trunc(dy * ease);
            insideClip([c, dx, dy] { c->setPosition(dx, dy, false, false); });
            moved = true;
        }
        const float childTop = c->bounds.y;
        // Visibility is judged at the child's new place; a child partly inside counts as in view.
        const bool inView = !(childTop > rackBottom) && !(childTop + c->bounds.height < rackTop);
        cursor += c->bounds.height;
        if (c->visible != inView) insideClip([c, inView] { c->setVisible(inView, k_allLayers, false); });
    }
    if (!moved) ease = k_easeIdle;
    // The scroll is raised so the column's end does not leave a gap at the bottom; when the
    // content fits, the scroll resets to 0.
    contentHeight = cursor - top;
    if (contentHeight > bounds.height) {
        if (scrollOffset < bounds.height - contentHeight) scrollOffset = bounds.height - contentHeight;
    } else {
        scrollOffset = 0.0f;
    }

    const bool overflows = contentHeight > bounds.height;
    const bool hadBar = inset == 0.0f;
    // When the overflow state flips, the first child is shifted by the bar's half width, and the
    // rack is invalidated only if barHidden actually changes.
    if (overflows != hadBar) {
        const float shift = overflows ? -k_barShift : k_barShift;
        const bool nowHidden = !overflows;
        if (nowHidden != barHidden) invalidate();
        barHidden = nowHidden;
        if (QV_ViewControl* first = getFirstChildControl())
            insideClip([first, shift] { first->setPosition(shift, 0.0f, true, false); });
    }
}

void QV_View_Rack::timer()
{
    // Layout, and with it the eased movement, advances only on ticks while the rack is visible.
    if (visible) arrangeChildren();
}

void QV_View_Rack::setVisible(bool show, int32_t mask, bool withSiblings)
{
    // The rack changes its own visibility only when mask meets its layerMask.
    if ((mask & layerMask) != 0) {
        if (visible && !show) invalidate();
        controlFlags &= ~k_ctrlSelected;
        visible = show;
    }
    if (QV_ViewControl* first = getFirstChildControl()) {
        // Children touching an unshown layer are hidden first; then children touching a shown
        // layer take the rack's visibility. A child in both kinds of layer therefore ends visible.
        first->setVisible(false, static_cast<int32_t>(~shownLayers), true);
        first->setVisible(visible, static_cast<int32_t>(shownLayers), true);
    }
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->setVisible(show, mask, true);
    invalidate();
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_Rack::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Name-carrying messages read data as text. The base class gets every message after this
    // switch.
    const char* text = static_cast<const char*>(data);
    switch (message) {
    // value carries the mode: hide, show or focus.
    case k_msgRackLayer:
        if (text && findLayer(text) >= 0) showLayer(text, value);
        break;
    case k_msgEmbedIntoLayer: {
        auto* control = dynamic_cast<QV_ViewControl*>(sender);
        // Never the rack itself, nor one of its ancestors (the tree would
        // close into a ring), nor while the rack moves with the selection.
        if (!control || control == this || isAncestorOf(control, this) || insideSelected(this)) break;
        // The sender moves into the rack under the layer mask given in value; its x before and
        // after is logged.
        const float before = control->bounds.x;
        control->invalidate();
        control->detach();
        addChildControl(control, value, false);
        QV_STD::debugPrint("QV_Message_PaneEmbedToLayerReply %s - %f %f", control->name, double(before),
                           double(control->bounds.x));
        break;
    }
    case k_msgTextInputClosed: invalidate(); break;
    case k_msgViewInitialized:
        if (hideOnInit) setVisible(false, k_allLayers, false);
        break;
    case k_msgSelectPage:
        // Only selections (value 1 or more) matter here, and only with auto scroll on. Passing
        // false does not announce again, so the message does not bounce between racks.
        if (value >= 1 && autoScrollMode >= 1 && text) {
            const int32_t layer = findLayer(text);
            if (layer >= 0) focusLayer(layer, text, false);
        }
        break;
    case k_msgJoinNamedLayer:
        if (auto* control = dynamic_cast<QV_ViewControl*>(sender)) {
            // The sender is put into exactly one layer; an unknown name leaves it as it is.
            const int32_t layer = text ? findLayer(text) : -1;
            if (layer >= 0) control->setLayerMask(static_cast<int32_t>(layerBit(layer)));
        }
        break;
    default: break;
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_Rack::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // The secondary button opens the auto-scroll popup, whose entries performMenu handles with
    // menuValue 0. Otherwise a press within k_barWidth of the right edge takes the drag, but only
    // while the content overflows.
    if (modifiers & k_modSecondary) {
        QV_ViewMan* vm = getViewManager();
        if (!vm) return false;
        vm->beginMenu(this, point, 0);
        vm->addMenuItem(0, itemCode(k_cmdAutoScroll), "auto scroll", nullptr,
                        autoScrollMode == k_autoScrollIntoView ? k_menuChecked : 0, nullptr);
        vm->addMenuItem(0, itemCode(k_cmdSelectedOnTop), "selected on top", nullptr,
                        autoScrollMode == k_autoScrollSelectedOnTop ? k_menuChecked : 0, nullptr);
        return vm->showPopupMenu();
    }
    lastMousePoint = point;
    if (point.x - bounds.x - bounds.width > -k_barWidth && contentHeight > bounds.height) {
        ease = k_easeNow;
        return true;
    }
    return false;
}

void QV_View_Rack::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (bounds.height > 0.0f) {
        // Drag distance is scaled by contentHeight / height, as on a bar. With height 200 and
        // content 600, moving 10 down gives scrollOffset -30.
        scrollOffset = std::trunc(scrollOffset - (point.y - lastMousePoint.y) * contentHeight / bounds.height);
        clampScroll();
    }
    invalidate();
    ease = k_easeNow;
    lastMousePoint = point;
}

void QV_View_Rack::mouseWheel(int32_t direction, int32_t /*modifiers*/)
{
    // Wheel scrolling works only while the content overflows, 30 units per direction step. The
    // rack is registered as the wheel control.
    if (!(contentHeight > bounds.height)) return;
    scrollOffset += static_cast<float>(direction) * k_wheelStep;
    clampScroll();
    invalidate();
    ease = k_easeNow;
    if (QV_ViewMan* vm = getViewManager()) vm->setWheelControl(this);
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Rack::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = qv_menus::beginContextMenu(this, point, open);
    if (!vm) return false;
    // The embed entry is offered only while something is selected.
    if (vm->getSelection()) {
        vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        const int32_t sub = vm->addSubMenu(0, "Selection", nullptr);
        vm->addMenuItem(sub, itemCode(k_cmdEmbed), "embed to Layer", nullptr, 0, nullptr);
    }
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    // The entry texts must outlive the menu.
    static char renameText[48];
    std::snprintf(renameText, sizeof renameText, "rename %s", layerNames[currentLayer]);
    vm->addMenuItem(0, itemCode(k_cmdRename), renameText, nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdMovable), "movable", nullptr, movable ? k_menuChecked : 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdHideOnInit), "hideOnInit", nullptr, hideOnInit ? k_menuChecked : 0, nullptr);
    return qv_menus::endContextMenu(vm, open);
}

bool QV_View_Rack::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    QV_ViewMan* vm = getViewManager();
    if (!item || !vm) return QV_ViewControl::performMenu(position, menuValue, index, item);
    const int32_t kind = qv_menus::kindOf(item);
    const int32_t command = qv_menus::commandOf(item);
    if (kind == k_ownCommand && menuValue == 0) {
        // Choosing the mode already checked turns auto scroll off; choosing the other one switches
        // to it.
        if (command == k_cmdAutoScroll)
            autoScrollMode = autoScrollMode == k_autoScrollIntoView ? k_autoScrollNone : k_autoScrollIntoView;
        else if (command == k_cmdSelectedOnTop)
            autoScrollMode = autoScrollMode == k_autoScrollSelectedOnTop ? k_autoScrollNone : k_autoScrollSelectedOnTop;
        return true;
    }
    if (kind == k_ownCommand && menuValue == k_skinEditorMenu) {
        switch (command) {
        case k_cmdMovable: movable = !movable; return true;
        case k_cmdEmbed:
            // The selection is sent the current layer's bit, which the embed case of
            // receiveMessage takes as the layer mask.
            if (QV_ViewControl* first = vm->getSelection())
                first->sendSelectionMessage(this, k_msgEmbedIntoLayer, static_cast<int32_t>(layerBit(currentLayer)),
                                            nullptr);
            return true;
        case k_cmdHideOnInit: hideOnInit = !hideOnInit; return true;
        case k_cmdRename:
            // The current layer's name is edited in place, up to k_layerNameSize.
            vm->startTextInput(this, k_layerNameSize, layerNames[currentLayer], layerNames[currentLayer], false);
            return true;
        default: break;
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Rack::draw(QV_Context* context)
{
    if (!context) return;
    // The pushed clip's context, depth and rectangle are recorded so that drawLockIndicator pops
    // only this clip.
    context->pushClip();
    context->clipTo(bounds);
    clipContext = context;
    clipDepth = context->getClipDepth();
    clipRect = context->getClipRect();

    const QV_Rect& r = bounds;
    if (QV_Graphic* background = getGraphic(0)) background->drawFrame(context, r, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (QV_Colour* c = getColour(k_colourBackground)) {
        context->setPaintColour(c);
        context->fillRect(r);
    }
    if (QV_Colour* c = getColour(k_colourBorder)) {
        context->setPaintColour(c);
        context->frameRect(QV_Rect{r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f}, 0.8f);
    }
    if (QV_Colour* c = getColour(k_colourScrollBorder)) {
        context->setPaintColour(c);
        context->frameRect(QV_Rect{r.x + 0.5f + r.width - k_barWidth, r.y + 0.5f, k_barWidth, r.height - 1.0f}, 0.8f);
    }
    if (contentHeight > r.height)
        if (QV_Colour* c = getColour(k_colourScrollBar)) {
            context->setPaintColour(c);
            // The thumb's share of the bar equals the visible share of the content. With 200 of
            // 600, share is 1/3; scrollOffset -300 puts the thumb 100 lower, with a height of 197
            // / 3.
            const float share = r.height / contentHeight;
            context->fillRect(QV_Rect{r.x + 0.5f + r.width - k_barWidth + 1.0f,
                                      r.y + 0.5f + 1.0f - share * scrollOffset, 10.0f, (r.height - 3.0f) * share});
        }
}

void QV_View_Rack::drawLockIndicator(QV_Context* context)
{
    // Pops only while the clip this rack's draw pushed is still on top: an
    // overlay pass without a draw must not pop its parent's clip.
    if (!context || context != clipContext) return;
    // Cleared first, so a second call in the same pass does nothing.
    clipContext = nullptr;
    const QV_Rect& now = context->getClipRect();
    if (context->getClipDepth() != clipDepth || now.x != clipRect.x || now.y != clipRect.y ||
        now.width != clipRect.width || now.height != clipRect.height)
        return;
    context->popClip();
}

void QV_View_Rack::drawOverlay(QV_Context* context)
{
    QV_ViewControl::drawOverlay(context);
    if (!context || !isInEditMode()) return;
    char caption[64];
    // The layer number is shown counted from 1.
    std::snprintf(caption, sizeof caption, "%s - Layer %d", name, int32_t(currentLayer) + 1);
    context->setFontSize(12.0f);
    context->setColour(0.0f, 0.0f, 0.4f, 0.2f);
    context->drawText(caption, bounds, 1, 0);
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_Rack::writeSetupText(FILE* file)
{
    QV_ViewControl::writeSetupText(file);
    if (!file) return;
    // Layer names are written for slots 0 to numLayers - 1. The flags are written only when they
    // differ from their defaults.
    for (int32_t i = 0; i < numLayers; ++i)
        std::fprintf(file, "\nPROPERTY control='%s' name='layer' id='%d' value='%s'", name, i, layerNames[i]);
    if (movable) std::fprintf(file, "\nPROPERTY control='%s' name='movable' id='0' value='YES'", name);
    if (hideOnInit) std::fprintf(file, "\nPROPERTY control='%s' name='hideOnInit' id='0' value='YES'", name);
    if (!allowSwapping) std::fprintf(file, "\nPROPERTY control='%s' name='allowSwapping' id='0' value='NO'", name);
}

void QV_View_Rack::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    // A layer id of n raises numLayers to at least n + 1.
    if (std::strcmp(propertyName, "layer") == 0) {
        // Setup texts come from files: a layer the rack cannot hold is
        // refused rather than written past the table.
        if (id < 0 || id >= k_maxLayers) {
            QV_STD::debugPrint("%s: layer %d refused (layers 0 to %d)", name, id, int32_t(k_maxLayers - 1));
            return;
        }
        QV_STD::copyText(layerNames[id], k_layerNameSize, valueText);
        if (numLayers < id + 1) numLayers = static_cast<uint8_t>(id + 1);
    } else if (std::strcmp(propertyName, "movable") == 0) {
        // Only the non-default text is recognised; any other value leaves the flag as it was.
        if (std::strcmp(valueText, "YES") == 0) movable = true;
    } else if (std::strcmp(propertyName, "hideOnInit") == 0) {
        if (std::strcmp(valueText, "YES") == 0) hideOnInit = true;
    } else if (std::strcmp(propertyName, "allowSwapping") == 0) {
        if (std::strcmp(valueText, "NO") == 0) allowSwapping = false;
    }
}
