// The pane: layers, visibility, messages, properties, setup lines, cloning,
// the mouse and the two menus. Drawing lives in QV_View_Pane_Draw.cpp.
#include "controls/QV_View_Pane.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/QV_GuiMenu.h"
#include "core/QV_STD.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_Shape.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

const int32_t k_integerTypes[] = {k_int};
// The single port carries the current layer index: setParameterValue on port 0 switches the layer,
// and setLayer writes the index to whatever parameter is connected here.
const QV_PortDefinition k_panePorts[] = {{0, "LayerMem", 1, k_integerTypes}};
// Four colour slots; the select-page handler reads the "BackHighlight" slot through
// k_colourBackHighlight.
const char k_paneColours[4][32] = {"Background", "Border", "BackHighlight", "Tint"};
// Sized for every layer, but only the first entry is named; the constructor then cuts numGraphics
// to 1.
const char k_paneGraphics[QV_View_Pane::k_maxLayers][32] = {"PaneBackground"};

// k_msgLayerChanged is broadcast by setParameterValue; k_msgEmbed returns through
// notifyForSelection from the embed command; k_msgReassign goes to the parent of a rack member;
// k_skinEditorMenu is the menu value that createMenu opens the edit menu with and performMenu
// tests for.
constexpr int32_t k_msgLayerChanged = 35;
constexpr int32_t k_msgEmbed = 49;
constexpr int32_t k_msgReassign = 83;
constexpr int32_t k_cmdReassign = 22;
constexpr int32_t k_skinEditorMenu = 0x7fffffff;
// A rack member clicked this close to its top or bottom edge is reordered.
constexpr float k_rackEdge = 7.0f;

// Switch item i of the edit menu carries argument k_cmdMovable + i. This order, the states array
// in createMenu and the order of those command constants must therefore agree.
const char k_switchNames[6][24] = {"movable",     "hideOnInit",          "RackMember",
                                   "collapsible", "keepOffscreenCached", "filtersOnBackground"};

// The pane writes the skin and size parameters straight to the plug-in.
class PaneParameterSink : public QV_GuiMenu::ParameterSink
{
public:
    // Built on the stack for a single performMenu call and handed to QV_GuiMenu::perform as its
    // parameter sink.
    explicit PaneParameterSink(QV_ViewMan* viewMan) : vm(viewMan) {}
    void setScaleStep(float step) override
    {
        // The parameter is looked up again on each call; if "GScale" is absent from "PCore",
        // nothing is sent.
        if (params_Info* p = find("GScale")) vm->getEditorInterface()->setParameterFromView(p->ParamID, &step);
    }
    void setSkinName(const char* skinName) override
    {
        if (params_Info* p = find("GFile"))
            vm->getEditorInterface()->setParameterFromView(p->ParamID, QV_GuiMenu::textBlock(p, skinName).data());
    }

private:
    params_Info* find(const char* parameterName)
    {
        QV_View_Interface* vi = vm->getEditorInterface();
        // Without an editor interface the lookup yields null, so neither setter does anything.
        return vi ? vi->findParameter("PCore", parameterName) : nullptr;
    }
    QV_ViewMan* vm;
};

// Masking with 31 keeps the shift inside 32 bits, and shifting an unsigned value avoids signed
// overflow at bit 31. Layer 0 gives 1, layer 3 gives 8, and layer 31 gives a negative int32.
int32_t layerBit(int32_t layer) { return static_cast<int32_t>(1u << (layer & 31)); }

// The name cut to the 31 characters a layer holds.
void copyLayerName(char* target, const char* name) { QV_STD::copyText(target, QV_View_Pane::k_layerNameSize, name); }

// Searches the whole tree from the root pane by name; mouseDown uses it to detect a
// "MidiLearnPane".
bool controlExists(QV_ViewMan* vm, const char* name)
{
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    return root && root->findByName(name) != nullptr;
}

// True when subtree is control itself or one of its ancestors. The embed handler calls it as
// isInside(this, control) so a control is never made a child of its own descendant, which would
// form a cycle in the tree.
bool isInside(QV_ViewControl* control, QV_ViewControl* subtree)
{
    for (QV_ViewControl* c = control; c; c = c->getParentControl())
        if (c == subtree) return true;
    return false;
}

QV_ViewControl* previousVisibleSibling(QV_ViewControl* control)
{
    // Follows the raw tree links, skipping nodes that are not view controls and controls that are
    // hidden.
    for (QV_Tree* n = control->prevSibling; n; n = n->prevSibling) {
        auto* c = dynamic_cast<QV_ViewControl*>(n);
        if (c && c->isVisible()) return c;
    }
    return nullptr;
}

QV_ViewControl* nextVisibleSibling(QV_ViewControl* control)
{
    for (QV_ViewControl* c = control->getNextSiblingControl(); c; c = c->getNextSiblingControl())
        if (c->isVisible()) return c;
    return nullptr;
}

// Renames the descendants (later siblings before children) after the pane.
void enumerateChildren(QV_ViewControl* first, const char* paneName, int32_t& counter)
{
    // The whole sibling row is collected and named before any descent, and counter is shared by
    // reference, so numbers stay unique across the subtree. For example, pane "Mix" with a first
    // control of type "Knob" at counter 0 gives "MixKn0". A type name with fewer than two letters
    // is padded with '_'.
    std::vector<QV_ViewControl*> level;
    for (QV_ViewControl* c = first; c; c = c->getNextSiblingControl()) level.push_back(c);
    for (QV_ViewControl* c : level) {
        const ControlTypeInfo* type = c->getControlTypeInfo();
        const char* typeName = type ? type->typeName : "";
        const char a = typeName[0] ? typeName[0] : '_';
        const char b = (typeName[0] && typeName[1]) ? typeName[1] : '_';
        char name[96];
        std::snprintf(name, sizeof name, "%s%c%c%d", paneName, a, b, counter);
        // When the pane name is long, the type letters and counter move to the front so they
        // survive the cut to 31 characters below. A 30-character pane name would give 33
        // characters, so "Kn0" plus the pane name is used instead.
        if (std::strlen(name) >= 32) std::snprintf(name, sizeof name, "%c%c%d%s", a, b, counter, paneName);
        name[31] = 0;
        c->setName(name);
        ++counter;
    }
    for (QV_ViewControl* c : level)
        if (QV_ViewControl* child = c->getFirstChildControl()) enumerateChildren(child, paneName, counter);
}

// Truncates x, y and height toward zero. When width and height differ by at most 1, the width
// takes the truncated height, so nearly square controls become exactly square: 20.4 x 20.9 becomes
// 20 x 20, while 30.7 x 20.2 becomes 30 x 20. Each control gets boundsChanged before its children
// are visited.
void integerizeChildren(QV_ViewControl* first)
{
    for (QV_ViewControl* c = first; c; c = c->getNextSiblingControl()) {
        QV_Rect& r = c->bounds;
        r.x = std::trunc(r.x);
        r.y = std::trunc(r.y);
        const float h = std::trunc(r.height);
        r.width = std::fabs(r.width - r.height) <= 1.0f ? h : std::trunc(r.width);
        r.height = h;
        c->boundsChanged();
        if (QV_ViewControl* child = c->getFirstChildControl()) integerizeChildren(child);
    }
}

} // namespace

const ControlTypeInfo QV_View_Pane::typeInfo = {"Pane", 200, 200, 0, &QV_View_Pane::create, nullptr, 0};
// getControlTypeInfo reports this entry for any pane with collapsible set, so such a pane is
// identified by its own type name.
const ControlTypeInfo QV_View_Pane::collapsibleTypeInfo = {"CollPane", 200, 200, 0, &QV_View_Pane::createCollapsible,
                                                           nullptr,    0};
// getControlTypeInfo never returns this entry; a rounded pane reports itself as a plain "Pane" and
// keeps its shape as its layer-0 graphic.
const ControlTypeInfo QV_View_Pane::roundedTypeInfo = {"RoundedPane", 200, 200, 0, &QV_View_Pane::createRounded,
                                                       nullptr,       0};

QV_ViewControl* QV_View_Pane::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Pane(viewMan, bounds);
}

QV_ViewControl* QV_View_Pane::createCollapsible(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    auto* pane = new QV_View_Pane(viewMan, bounds);
    pane->setCollapsible();
    return pane;
}

QV_ViewControl* QV_View_Pane::createRounded(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    auto* pane = new QV_View_Pane(viewMan, bounds);
    // One "defaultRoundRect" graphic is shared per view manager. It is created on first use, takes
    // the default colours when they are found, and is registered with addGraphic so later rounded
    // panes find it.
    QV_Graphic* shape = viewMan ? viewMan->findGraphic("defaultRoundRect") : nullptr;
    if (!shape && viewMan) {
        auto* roundRect = new QV_RoundRect(viewMan, 0);
        roundRect->setName("defaultRoundRect");
        if (QV_Colour* c = viewMan->findColour("defaultBackground")) roundRect->setColourSlot(0, c);
        if (QV_Colour* c = viewMan->findColour("defaultBorder")) roundRect->setColourSlot(1, c);
        viewMan->addGraphic(roundRect);
        shape = roundRect;
    }
    if (shape) pane->setGraphic(shape, 0);
    return pane;
}

QV_View_Pane::QV_View_Pane(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), layerNames{}, highlightedLayer(k_noHighlight), offscreen(nullptr), radius(12.0f),
      inset(0.0f), blendMode(QV_BLEND_NORMAL), movable(0), hideOnInit(0), aboveOverlays(0), rackMember(0),
      collapsible(0), collapsed(0), mouseForwarded(0), clickThrough(0), useOffscreen(0), cached(0),
      keepOffscreenCached(1), filtersOnBackground(1), lastLevel(0), drawingAsOverlay(0),
      disableStandardMenu(0), dragStart{}, dragStartBounds{}
{
    // All k_maxLayers names are filled as "Layer 1", "Layer 2" and so on, although numLayers
    // starts at 1; addLayer later uses these names.
    for (int32_t i = 0; i < k_maxLayers; ++i) std::snprintf(layerNames[i], k_layerNameSize, "Layer %d", i + 1);
    char paneName[k_guiNameSize];
    QV_STD::Snprintf(paneName, sizeof(paneName), "Pane %d", instanceNumber);
    setName(paneName);
    numLayers = 1;
    container = true;
    creator = &QV_View_Pane::create;
    level = 0;
    // One port, four colour slots and one graphic slot per layer.
    initControl(0, 1, k_panePorts, 0, nullptr, 4, k_paneColours, k_maxLayers, k_paneGraphics, false);
    // Generic slot handling (property lines, graphic menus) sees slot 0 only;
    // the pane looks after the slots of the other layers itself.
    numGraphics = 1;
}

// The pane owns its off-screen context and deletes it here.
QV_View_Pane::~QV_View_Pane() { delete offscreen; }

const ControlTypeInfo* QV_View_Pane::getControlTypeInfo() const
{
    return collapsible ? &collapsibleTypeInfo : &typeInfo;
}

QV_Graphic* QV_View_Pane::getLayerGraphic(int32_t layer) const
{
    // The graphics array may be null, so it is checked before indexing.
    if (layer < 0 || layer >= k_maxLayers || !graphics) return nullptr;
    return graphics[layer];
}

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------

const char* QV_View_Pane::getLayerName(int32_t layer)
{
    if (layer < 0 || layer >= k_maxLayers) return nullptr;
    return layerNames[layer];
}

void QV_View_Pane::setLayerName(int32_t layer, const char* layerName)
{
    if (layer < 0 || layer >= k_maxLayers) return;
    // A null name becomes empty. Re-applying the current layer reruns collapse with the new name
    // (an empty name collapses the pane) and broadcasts the layer again.
    copyLayerName(layerNames[layer], layerName ? layerName : "");
    if (layer == currentLayer) setLayer(layer);
}

void QV_View_Pane::addLayer()
{
    // At k_maxLayers the request is refused and only logged.
    if (numLayers >= k_maxLayers) {
        QV_STD::debugPrint("%s has %d layers already", name, int32_t(k_maxLayers));
        return;
    }
    ++numLayers;
    // The new layer becomes the current one.
    setLayer(numLayers - 1);
}

void QV_View_Pane::setLayer(int32_t layer)
{
    // The index is sent as a float to the engine parameter on port 0, if one is connected, and
    // then applied locally, so the view switches even with no parameter attached.
    const float value = static_cast<float>(layer);
    if (numPorts > 0 && ports[0].parameter)
        if (QV_ViewMan* vm = getViewManager())
            if (QV_View_Interface* vi = vm->getEditorInterface())
                vi->setParameterFromView(ports[0].parameter->ParamID, &value);
    setParameterValue(0, &value);
}

void QV_View_Pane::applyCollapse(const char* layerName)
{
    QV_ViewControl* parent = getParentControl();
    if (!parent) return;
    // A non-empty layer name expands the pane and an empty one collapses it; the parent's height
    // grows or shrinks by the pane's height. The 5-pixel slack lets a pane flush with the parent's
    // bottom count as inside. Example: parent at y 0 with height 100 and pane at y 60 with height
    // 40 gives 95 against 100, so collapsing shrinks the parent to 60. Expanding then sees 95 > 60
    // and grows the parent back to 100.
    const float bottom = bounds.y + bounds.height - 5.0f;
    const float parentBottom = parent->bounds.y + parent->bounds.height;
    if (layerName[0] != 0) {
        if (bottom > parentBottom) {
            parent->bounds.height += bounds.height;
            parent->boundsChanged();
            parent->invalidate();
        }
        collapsed = 0;
    } else {
        // Shrinks only while the pane still lies inside (its bottom not
        // below the parent's); a pane already outside has been collapsed.
        if (!(bottom > parentBottom)) {
            parent->invalidate();
            parent->bounds.height -= bounds.height;
            parent->boundsChanged();
        }
        collapsed = 1;
    }
}

void QV_View_Pane::setParameterValue(int32_t port, const void* value)
{
    // The base stores the value first; only port 0 drives the layer switch.
    QV_ViewControl::setParameterValue(port, value);
    if (port != 0) return;
    // Checked as a float: a NaN or huge value has no integer to convert to.
    const float v = value ? *static_cast<const float*>(value) : 0.0f;
    // Values outside the layer range fall back to layer 0. With 4 layers, 2.7 gives 2, while 5 or
    // -1 give 0.
    const int32_t i = v >= 0.0f && v < static_cast<float>(numLayers) ? static_cast<int32_t>(v) : 0;
    // Collapse follows the new layer's name and runs before the visibility switch.
    if (collapsible) applyCollapse(layerNames[i]);
    // Children on the old layer are hidden first and those on the new layer shown afterwards, so a
    // child on both layers ends visible. The show uses the pane's own visible flag, so a hidden
    // pane keeps its children hidden.
    if (QV_ViewControl* child = getFirstChildControl()) child->setVisible(false, layerBit(currentLayer), true);
    currentLayer = static_cast<uint8_t>(i);
    if (QV_ViewControl* child = getFirstChildControl()) child->setVisible(visible, layerBit(i), true);
    sendMessage(k_maskControls, k_msgLayerChanged, i, nullptr);
    invalidate();
}

void QV_View_Pane::setCollapsible()
{
    collapsible = 1;
    // Collapsible panes join the timer chain, although timer() itself does nothing.
    messageMask |= k_guiFlagTimerChain;
    if (QV_ViewMan* vm = getViewManager()) vm->requestTimerChainUpdate();
}

void QV_View_Pane::timer() {}

// ---------------------------------------------------------------------------
// Visibility and children
// ---------------------------------------------------------------------------

void QV_View_Pane::setVisible(bool show, int32_t mask, bool withSiblings)
{
    if (aboveOverlays) QV_STD::debugPrint("Above Overlays setVisible");
    // With hideOnInit, a sibling-chain call hides this pane (through the non-sibling path) and
    // passes the original request on down the chain. A chain-wide show therefore never reveals the
    // pane; a direct call without siblings still can.
    if (hideOnInit && withSiblings) {
        setVisible(false, mask, false);
        if (QV_ViewControl* next = getNextSiblingControl()) next->setVisible(show, mask, true);
        return;
    }
    // Visibility changes only when the mask covers one of the pane's layer bits. Siblings are
    // still walked either way.
    if ((mask & layerMask) != 0) {
        if (visible && !show && !aboveOverlays) invalidate();
        controlFlags &= ~k_ctrlSelected;
        visible = show;
        holdTopLayer();
        if (QV_ViewControl* child = getFirstChildControl()) {
            // Children on other layers are hidden first, then those on the current layer take the
            // new state.
            child->setVisible(false, ~layerBit(currentLayer), true);
            child->setVisible(show, layerBit(currentLayer), true);
        }
    }
    if (withSiblings)
        if (QV_ViewControl* next = getNextSiblingControl()) next->setVisible(show, mask, true);
    // Panes above the overlays are never invalidated here.
    if (!aboveOverlays) invalidate();
}

void QV_View_Pane::holdTopLayer()
{
    // A pane read from a setup text starts as an above-overlays pane and
    // learns otherwise from a later property line: the hold follows the
    // flag as it is now, so a hold taken before that line is given back
    // and the cables do not stay hidden for good.
    const bool hold = aboveOverlays && visible;
    // The manager is called only when the wanted hold differs from the one recorded, so calls to
    // suspendTopLayer stay paired: one release for each hold.
    if (hold == holdsTopLayer) return;
    QV_ViewMan* vm = getViewManager();
    // With no view manager holdsTopLayer is left as it was, so the next call tries again.
    if (!vm) return;
    holdsTopLayer = hold;
    vm->suspendTopLayer(hold);
}

void QV_View_Pane::addChildControl(QV_ViewControl* child, int32_t mask, bool relative)
{
    if (!child) return;
    // A mask of -1 means the current layer.
    if (mask == -1) mask = layerBit(currentLayer);
    QV_ViewControl::addChildControl(child, mask, relative);
    // A new child stays hidden on every layer unless the pane is visible and the child belongs to
    // the current layer.
    if (!(visible && (mask & layerBit(currentLayer)))) child->setVisible(false, k_allLayers, false);
}

QV_ViewControl* QV_View_Pane::getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best)
{
    QV_ViewControl* found = QV_ViewControl::getControlInPoint(point, relative, best);
    // In run mode a click-through pane is never the hit itself, but its children can still be
    // found.
    if (found == this && clickThrough && !isInEditMode()) return nullptr;
    return found;
}

// The slot argument is ignored: the graphic always goes to the current layer's slot. Clearing
// cached makes the pane's drawing be rebuilt.
void QV_View_Pane::setGraphic(QV_Graphic* graphic, int32_t /*slot*/)
{
    if (!graphics) return;
    graphics[currentLayer] = graphic;
    if (graphic) graphic->retain(this);
    cached = 0;
    invalidate();
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_Pane::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // Every case except a matched text-input close ends in the base receiveMessage.
    QV_ViewMan* vm = getViewManager();
    switch (message) {
    case k_msgEmbed: {
        auto* control = dynamic_cast<QV_ViewControl*>(sender);
        // Refuses the pane itself, an immutable pane, and any control that contains this pane.
        // value is the layer mask for the embedded control.
        if (control && control != this && isMutable() && !isInside(this, control)) {
            const float before = control->bounds.x;
            const QV_Rect keep = control->bounds;
            control->invalidate();
            control->detach();
            QV_ViewControl::addChildControl(control, value, false);
            // The rectangle saved before re-parenting is put back, so the control keeps its bounds
            // after the move.
            control->bounds = keep;
            if (!(visible && (value & layerBit(currentLayer)))) control->setVisible(false, k_allLayers, false);
            QV_STD::debugPrint("%s - %f %f", control->name, double(before), double(control->bounds.x));
        }
        break;
    }
    case k_msgTextInputClosed:
        // Matched by buffer address: the rename command edits layerNames[currentLayer] in place,
        // so only that edit triggers a redraw and skips the base handler.
        if (data == layerNames[currentLayer]) {
            invalidate();
            return;
        }
        break;
    case k_msgViewInitialized:
        if (hideOnInit) setVisible(false, k_allLayers, false);
        break;
    case k_msgSelectPage: {
        // data names a layer; a non-zero value selects it and zero clears the highlight.
        const char* wanted = static_cast<const char*>(data);
        if (!wanted) break;
        bool matched = false;
        if (getColour(k_colourBackHighlight)) {
            for (int32_t i = 0; i < numLayers; ++i) {
                if (std::strcmp(layerNames[i], wanted) != 0) continue;
                matched = true;
                if (value) {
                    // A match on layer 0 is recorded as 1 and does not switch layers. A match on
                    // layer 2 records 2 and switches to it unless it is already current.
                    highlightedLayer = i == 0 ? 1 : i;
                    if (i != 0 && i != currentLayer) setLayer(i);
                } else {
                    highlightedLayer = k_noHighlight;
                }
                break;
            }
            if (visible) invalidate();
        } else if (numLayers > 1) {
            // Without a highlight colour only multi-layer panes react; every matching layer is
            // applied in turn, so the last match wins.
            for (int32_t i = 0; i < numLayers; ++i) {
                if (std::strcmp(layerNames[i], wanted) != 0) continue;
                matched = true;
                if (value) setLayer(i);
            }
        }
        if (matched && !visible)
            if (QV_ViewControl* parent = getParentControl()) parent->receiveMessage(this, k_msgShowLayerOf, 0, nullptr);
        break;
    }
    case k_msgShowLayerOf: {
        auto* child = dynamic_cast<QV_ViewControl*>(sender);
        if (!child) break;
        // Nothing happens if the sender is already on the current layer. Otherwise the lowest
        // layer in its mask below numLayers is chosen, or 0 if none is: mask 0b0110 gives layer 1.
        const int32_t mask = child->getLayerMask();
        if (mask & layerBit(currentLayer)) break;
        int32_t target = 0;
        for (int32_t i = 0; i < numLayers; ++i)
            if (mask & layerBit(i)) {
                target = i;
                break;
            }
        QV_ViewControl* focus = vm ? vm->getFocusControl() : nullptr;
        QV_ViewControl* focusChild = nullptr;
        for (QV_ViewControl* c = focus; c && c != this; c = c->getParentControl()) focusChild = c;
        // focusChild is the ancestor of the focus control directly under this pane. The switch is
        // refused when the focus lies inside this pane and that ancestor is not on the target
        // layer.
        if (focus && focusChild && isInside(focus, this) && !(focusChild->getLayerMask() & layerBit(target))) {
            QV_STD::debugPrint("Can not switch layer because current control would become invisible");
            break;
        }
        setLayer(target);
        break;
    }
    default: break;
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Properties, setup lines, cloning
// ---------------------------------------------------------------------------

int32_t QV_View_Pane::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    const int32_t base = QV_ViewControl::getPropertyDescriptors(list);
    // A null list asks only for the count, which is the base's plus ten.
    if (!list) return base + 10;
    QV_PropertyDescriptor* d = list + base;
    d[0] = makePropertyDescriptor(QV_PROPERTY_INT, "BlendMode", &blendMode, 0, 10, 0, 1, g_blendModeNames);
    d[1] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "Inset", &inset, 0, 10, 0, 1);
    d[2] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "Radius", &radius, 0, 30, 0, 0.1f);
    d[3] = makePropertyDescriptor(QV_PROPERTY_FLAG, "useOffscreen", &useOffscreen, 0, 1, 0, 1);
    d[4] = makePropertyDescriptor(QV_PROPERTY_FLAG, "keepOffscreenCached", &keepOffscreenCached, 0, 1, 1, 1);
    d[5] = makePropertyDescriptor(QV_PROPERTY_FLAG, "filtersOnBackground", &filtersOnBackground, 0, 1, 1, 1);
    d[6] = makePropertyDescriptor(QV_PROPERTY_FLAG, "isAboveOverlays", &aboveOverlays, 0, 1, 1, 1);
    d[7] = makePropertyDescriptor(QV_PROPERTY_INT, "Z Layer", &level, 0, 127, 0, 1);
    d[8] = makePropertyDescriptor(QV_PROPERTY_FLAG, "clickThrough", &clickThrough, 0, 1, 0, 1);
    d[9] = makePropertyDescriptor(QV_PROPERTY_FLAG, "disableStandardMenu", &disableStandardMenu, 0, 1, 0, 1);
    return base + 10;
}

void QV_View_Pane::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    // "YES" switches can only turn on, and OScache and FxOnback can only turn off with "NO". A
    // missing line therefore leaves the constructor's value in place.
    const bool yes = std::strcmp(valueText, "YES") == 0;
    if (std::strcmp(propertyName, "layer") == 0) {
        // Setup texts come from files: a layer number the pane cannot hold is
        // refused rather than written past the table.
        if (id < 0 || id >= k_maxLayers) {
            QV_STD::debugPrint("%s: layer %d refused (layers 0 to %d)", name, id, int32_t(k_maxLayers - 1));
            return;
        }
        // numLayers grows to cover id: a line for id 3 on a one-layer pane gives four layers, and
        // layers 1 and 2 keep their constructor names.
        if (numLayers < id + 1) numLayers = static_cast<uint8_t>(id + 1);
        copyLayerName(layerNames[id], valueText);
        if (collapsible && currentLayer == id) applyCollapse(layerNames[id]);
        // If port 0 already holds this layer, the value is re-applied so collapse and visibility
        // follow the new name.
        if (numPorts > 0 && ports[0].parameter && static_cast<int32_t>(ports[0].value) == id) {
            const float v = static_cast<float>(id);
            setParameterValue(0, &v);
        }
    } else if (std::strcmp(propertyName, "graphics") == 0 && id >= 1 && id < k_maxLayers) {
        // The base takes slot 0 only; the pane writes the graphics of its
        // other layers and reads them back here.
        QV_ViewMan* vm = getViewManager();
        // "none", or a missing view manager, clears the slot; otherwise whatever findGraphic
        // returns is stored.
        QV_Graphic* graphic = std::strcmp(valueText, "none") == 0 || !vm ? nullptr : vm->findGraphic(valueText);
        graphics[id] = graphic;
        if (graphic) graphic->retain(this);
        cached = 0;
        invalidate();
    } else if (std::strcmp(propertyName, "movable") == 0) {
        if (yes) movable = 1;
    } else if (std::strcmp(propertyName, "hideOnInit") == 0) {
        if (yes) hideOnInit = 1;
    } else if (std::strcmp(propertyName, "RackMember") == 0) {
        if (yes) rackMember = 1;
    } else if (std::strcmp(propertyName, "clickThrough") == 0) {
        if (yes) clickThrough = 1;
    } else if (std::strcmp(propertyName, "disableStandardMenu") == 0) {
        if (yes) disableStandardMenu = 1;
    } else if (std::strcmp(propertyName, "OScache") == 0) {
        if (std::strcmp(valueText, "NO") == 0) keepOffscreenCached = 0;
    } else if (std::strcmp(propertyName, "FxOnback") == 0) {
        if (std::strcmp(valueText, "NO") == 0) filtersOnBackground = 0;
    }
    // Run after every property so the top-layer hold follows the aboveOverlays flag as it now
    // stands.
    holdTopLayer();
}

void QV_View_Pane::writeSetupText(FILE* file)
{
    // The base writes its lines first. Then each layer's name is written, and the graphics of
    // layers after 0, whose slot 0 the base covers.
    QV_ViewControl::writeSetupText(file);
    if (!file) return;
    for (int32_t i = 0; i < numLayers; ++i) {
        std::fprintf(file, "\nPROPERTY control='%s' name='layer' id='%d' value='%s'", name, i, layerNames[i]);
        if (i > 0 && graphics && graphics[i])
            std::fprintf(file, "\nPROPERTY control='%s' name='graphics' id='%d' value='%s'", name, i,
                         graphics[i]->getName());
    }
    const struct
    {
        const char* key;
        uint8_t on;
    } switches[] = {{"movable", movable},
                    {"hideOnInit", hideOnInit},
                    {"RackMember", rackMember},
                    {"clickThrough", clickThrough},
                    {"disableStandardMenu", disableStandardMenu}};
    // Only switches that are on are written, matching setProperty, which can only turn them on.
    // collapsible is not among them; getControlTypeInfo reports such a pane as "CollPane" instead.
    for (const auto& s : switches)
        if (s.on) std::fprintf(file, "\nPROPERTY control='%s' name='%s' id='0' value='YES'", name, s.key);
}

QV_ViewControl* QV_View_Pane::clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy)
{
    QV_ViewControl* copy = QV_ViewControl::clone(withSiblings, newParent, dx, dy);
    auto* pane = dynamic_cast<QV_View_Pane*>(copy);
    if (!pane) return copy;
    // The copy starts with the constructor's single layer. Each extra layer is added and named in
    // order, and each addLayer also makes it current, so a multi-layer copy ends on its last
    // layer.
    pane->setLayerName(0, layerNames[0]);
    for (int32_t i = 1; i < numLayers; ++i) {
        pane->addLayer();
        pane->setLayerName(i, layerNames[i]);
    }
    pane->rackMember = rackMember;
    if (collapsible) pane->setCollapsible();
    return copy;
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

void QV_View_Pane::mouseDoubleClick(const QV_Point& point, int32_t modifiers)
{
    if (isInEditMode()) {
        // In edit mode a double-click starts text input on the pane's own name, limited to 32.
        if (QV_ViewMan* vm = getViewManager()) vm->startTextInput(this, 32, name, nullptr, false);
        return;
    }
    QV_ViewControl::mouseDoubleClick(point, modifiers);
}

bool QV_View_Pane::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // The secondary button is modifier value 2 (the editor's convention for
    // every mouse event), not the control key's bit.
    if (modifiers & k_modSecondary) {
        // The standard menu can be switched off; returning false leaves the click untaken.
        if (disableStandardMenu || !vm) return false;
        vm->beginMenu(this, point, 0);
        const bool midiLearn = controlExists(vm, "MidiLearnPane");
        // Skins are offered only when there is a choice between them.
        QV_GuiMenu::addSkinItems(vm, 2, !midiLearn);
        QV_GuiMenu::addScaleItems(vm);
        // When a "MidiLearnPane" exists, the appearance items are left out.
        if (!midiLearn) QV_GuiMenu::addAppearanceItems(vm);
        return vm->showPopupMenu();
    }

    const char* layerName = layerNames[currentLayer];
    int32_t page = 0;
    // A current layer named like "#page3" sets editor page 3; "#page0" or a name that does not
    // parse does nothing. This runs before the drag and rack handling.
    if (layerName[0] == '#' && std::sscanf(layerName, "#page%d", &page) == 1 && page != 0)
        if (vm && vm->getEditorInterface()) vm->getEditorInterface()->setPage(page);
    if (movable) {
        // The start point and bounds are kept so mouseDrag measures from them; rounding does not
        // add up across drag events.
        dragStart = point;
        dragStartBounds = bounds;
        if (vm) vm->setTopLayerControl(this, true, 0);
        invalidate();
        return true;
    }
    if (rackMember) {
        // A click within 7 pixels of the top edge moves the pane before the previous visible
        // sibling, and one near the bottom moves it after the next visible sibling. With y 100 and
        // height 40, a click at 105 counts as top and one at 136 as bottom. Either way the click
        // is not taken.
        if (point.y - bounds.y < k_rackEdge) {
            if (QV_ViewControl* before = previousVisibleSibling(this)) {
                detach();
                insertBefore(before);
                if (QV_ViewControl* parent = getParentControl()) parent->invalidate();
            }
            return false;
        }
        if (bounds.y + bounds.height - point.y < k_rackEdge) {
            if (QV_ViewControl* after = nextVisibleSibling(this)) {
                detach();
                insertAfter(after);
                if (QV_ViewControl* parent = getParentControl()) parent->invalidate();
            }
            return false;
        }
    }
    QV_ViewControl* parent = getParentControl();
    // Any other click goes to the parent, and mouseForwarded records whether it was taken so drag
    // and release follow the same route.
    const bool taken = parent ? parent->mouseDown(point, modifiers) : false;
    mouseForwarded = taken ? 1 : 0;
    return taken;
}

void QV_View_Pane::mouseDrag(const QV_Point& point, int32_t modifiers)
{
    if (movable) {
        QV_Rect r = dragStartBounds;
        // Offsets are rounded to whole pixels. Right and bottom are clamped before left and top,
        // so a pane wider than its parent ends at the parent's left edge: parent x 0, width 100,
        // pane width 120 at x 10 goes to -20, then to 0.
        r.x += std::floor(point.x - dragStart.x + 0.5f);
        r.y += std::floor(point.y - dragStart.y + 0.5f);
        if (QV_ViewControl* parent = getParentControl()) {
            const QV_Rect& p = parent->bounds;
            if (r.x + r.width > p.x + p.width) r.x = p.x + p.width - r.width;
            if (r.y + r.height > p.y + p.height) r.y = p.y + p.height - r.height;
            if (r.x < p.x) r.x = p.x;
            if (r.y < p.y) r.y = p.y;
        }
        const float dx = r.x - bounds.x;
        const float dy = r.y - bounds.y;
        // The pane moves only when the offset changes, with invalidation before and after so both
        // the old and the new areas repaint.
        if (dx != 0.0f || dy != 0.0f) {
            invalidate();
            moveBy(QV_Point{dx, dy});
            boundsChanged();
            invalidate();
        }
    }
    if (mouseForwarded)
        if (QV_ViewControl* parent = getParentControl()) parent->mouseDrag(point, modifiers);
}

void QV_View_Pane::mouseUp(const QV_Point& point, int32_t modifiers)
{
    if (mouseForwarded)
        if (QV_ViewControl* parent = getParentControl()) parent->mouseUp(point, modifiers);
    mouseForwarded = 0;
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Pane::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // Outside edit mode the base menu is used. With open false, items are added to a menu begun
    // elsewhere, and nothing is shown.
    if (!isInEditMode()) return QV_ViewControl::createMenu(point, open);
    if (open) {
        vm->beginMenu(this, point, k_skinEditorMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    if (vm->getFirstSelected()) {
        vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
        const int32_t sub = vm->addSubMenu(0, "Selection", nullptr);
        // Item ids pack command 5 in the low 16 bits and the argument in the high 16 bits;
        // performMenu splits them apart again.
        vm->addMenuItem(sub, 5 | (k_cmdEmbed << 16), "embed to Layer", nullptr, 0, nullptr);
    }
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    static char renameText[160];
    std::snprintf(renameText, sizeof renameText, "rename %s", layerNames[currentLayer]);
    vm->addMenuItem(0, 5 | (k_cmdRename << 16), renameText, nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    const uint8_t states[6] = {movable, hideOnInit, rackMember, collapsible, keepOffscreenCached, filtersOnBackground};
    for (int32_t i = 0; i < 6; ++i)
        vm->addMenuItem(0, 5 | ((k_cmdMovable + i) << 16), k_switchNames[i], nullptr, states[i] ? k_menuChecked : 0,
                        nullptr);
    const int32_t blendMenu = vm->addSubMenu(0, "Blendmode", nullptr);
    for (int32_t i = 0; i < QV_BLEND_COUNT; ++i)
        vm->addMenuItem(blendMenu, 5 | ((k_cmdBlendFirst + i) << 16), g_blendModeNames[i], nullptr,
                        blendMode == i ? k_menuChecked : 0, nullptr);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    const struct
    {
        int32_t index;
        const char* text;
    } tools[] = {{k_cmdSaveToFile, "save to file"},
                 {k_cmdEditScript, "edit script"},
                 {k_cmdEnumerate, "enumerate children"},
                 {k_cmdIntegerize, "integerize children"},
                 {k_cmdResize, "resize"},
                 {k_cmdUncache, "un-cache"},
                 {k_cmdInject, "inject file"}};
    for (const auto& t : tools) vm->addMenuItem(0, 5 | (t.index << 16), t.text, nullptr, 0, nullptr);
    if (open) return vm->showPopupMenu();
    return true;
}

bool QV_View_Pane::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    QV_ViewMan* vm = getViewManager();
    if (!item || !vm) return QV_ViewControl::performMenu(position, menuValue, index, item);
    // For example, 5 | (k_cmdEmbed << 16) gives command 5 and argument k_cmdEmbed.
    const int32_t command = item->id & 0xffff;
    const int32_t argument = (item->id >> 16) & 0xffff;

    if (menuValue == 0) {
        // Value 0 is the standard menu that mouseDown opens; the shared menu handler gets the
        // first chance and writes skin and scale through the sink.
        PaneParameterSink sink(vm);
        if (QV_GuiMenu::perform(vm, command, argument, &sink) == QV_GuiMenu::Result::done) return true;
    }

    // Only rack members react. Layer 0 takes the item's text as its name, the parent is told
    // through k_msgReassign, and the base handler still runs.
    if (command == k_cmdReassign && rackMember) {
        QV_STD::debugPrint("reassigning Rackmember!");
        const QV_ModuleEntry* module = vm->getModuleInfo(argument);
        (void)module;
        if (item->text) {
            copyLayerName(layerNames[0], item->text);
            QV_STD::debugPrint("setting first layer name to %s", layerNames[0]);
        }
        QV_STD::debugPrint("asking parent to set us straight from %X", layerMask);
        if (QV_ViewControl* parent = getParentControl()) parent->receiveMessage(this, k_msgReassign, 0, layerNames[0]);
        QV_STD::debugPrint("to %X", layerMask);
        return QV_ViewControl::performMenu(position, menuValue, index, item);
    }

    if (menuValue == k_skinEditorMenu && command == 5) {
        // Blend mode items are checked by range before the other edit commands.
        if (argument >= k_cmdBlendFirst && argument < k_cmdBlendFirst + int32_t(QV_BLEND_COUNT)) {
            blendMode = argument - k_cmdBlendFirst;
            cached = 0;
            invalidate();
            return true;
        }
        switch (argument) {
        case k_cmdMovable: movable ^= 1; return true;
        case k_cmdHideOnInit: hideOnInit ^= 1; return true;
        case k_cmdRackMember: rackMember ^= 1; return true;
        case k_cmdCollapsible:
            // Turning collapsible off only clears the flag; turning it on also joins the timer
            // chain.
            if (collapsible)
                collapsible = 0;
            else
                setCollapsible();
            return true;
        case k_cmdKeepCached: keepOffscreenCached ^= 1; return true;
        case k_cmdFiltersOnBackground: filtersOnBackground ^= 1; return true;
        case k_cmdEmbed:
            if (QV_ViewControl* first = vm->getFirstSelected())
                first->notifyForSelection(this, k_msgEmbed, layerBit(currentLayer), nullptr);
            return true;
        case k_cmdRename:
            // The current layer's name buffer is edited in place; the k_msgTextInputClosed case
            // recognises the same buffer.
            vm->startTextInput(this, 32, layerNames[currentLayer], layerNames[currentLayer], false);
            return true;
        case k_cmdSaveToFile: vm->saveSetup(this); return true;
        case k_cmdEditScript: return true; // no script editing in this editor
        case k_cmdEnumerate: {
            // Numbering restarts from 0 on each use.
            int32_t counter = 0;
            if (QV_ViewControl* child = getFirstChildControl()) enumerateChildren(child, name, counter);
            return true;
        }
        case k_cmdIntegerize:
            if (QV_ViewControl* child = getFirstChildControl()) integerizeChildren(child);
            invalidate();
            return true;
        case k_cmdResize:
            // A resize happens only when an off-screen context exists; otherwise it is just
            // logged.
            if (!offscreen)
                QV_STD::debugPrint("getOffScreenContext() == NULL");
            else
                boundsChanged();
            return true;
        case k_cmdUncache:
            cached = 0;
            invalidate();
            return true;
        case k_cmdInject: vm->injectSetup(1, name); return true;
        default: break;
        }
    }
    // Everything not handled above goes to the base class.
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}
