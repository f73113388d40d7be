/*
 * Implements a row of tabs that picks the layer shown by up to eight client panes, and can be tied
 * to an integer parameter. connectParameterPort takes the parameter's range and fills one value
 * text per step. setParameterValue turns the value into a layer with valueLayer and moves every
 * pane there through switchPanes; for the -1 "none" value it first tries the stored default by
 * name. A press maps its offset to a tab with tabAt, switches the panes and sends a step held in
 * range through sendStep. The first client pane supplies the tab count, the current tab and the
 * captions; setClientPane keeps the pane list, and panes that announce they are going are removed
 * from it.
 */
#include "controls/QV_View_LayerSelector.h"

#include "controls/QV_WidgetMenus.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// One port, named "integer", that accepts only integer parameters.
const int32_t k_integerTypes[] = {k_int};
const QV_PortDefinition k_selectorPorts[] = {{0, "integer", 1, k_integerTypes}};
// The names follow the order of the colour and graphic enums of the class, so getColour and
// getGraphic find them by those indices.
const char k_selectorColours[5][32] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char k_selectorGraphics[2][32] = {"SelectorBackground", "SelectorForeGround"};

// Shortcuts into the shared menu helpers: the skin editor's context menu tag, and the kinds of an
// own command and of a picked pane.
constexpr int32_t k_skinEditorMenu = qv_menus::k_contextMenu;
constexpr int32_t k_ownCommand = qv_menus::k_ownCommand;
constexpr int32_t k_pickCommand = qv_menus::k_pickCommand;

// Wraps an own command number in the shared item code, which qv_menus::kindOf and commandOf split
// again in performMenu.
int32_t itemCode(int32_t command) { return qv_menus::ownItem(command); }

} // namespace

const ControlTypeInfo QV_View_LayerSelector::typeInfo = {"LayerSelector", 200, 16, 0, &QV_View_LayerSelector::create,
                                                         nullptr,         0};

QV_ViewControl* QV_View_LayerSelector::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_LayerSelector(viewMan, bounds);
}

// The range is 0 to 16 until a parameter is connected, and the name carries the instance number.
QV_View_LayerSelector::QV_View_LayerSelector(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), rangeMin(0.0f), rangeMax(16.0f), rangeDefault(0.0f), value(0.0f),
      noneIsMinusOne(false), skipSelected(false), vertical(false), valueTexts(nullptr),
      valueTextCount(0), clientPanes{}, throughMidiLearn(0)
{
    char selectorName[k_guiNameSize];
    QV_STD::Snprintf(selectorName, sizeof(selectorName), "LayerSelector %d", instanceNumber);
    setName(selectorName);
    creator = &QV_View_LayerSelector::create;
    // A skin author switches pages while editing.
    controlFlags |= k_ctrlMouseInEditMode;
    initControl(0, 1, k_selectorPorts, 0, nullptr, 5, k_selectorColours, 2, k_selectorGraphics, false);
}

QV_View_LayerSelector::~QV_View_LayerSelector() { delete[] valueTexts; }

const ControlTypeInfo* QV_View_LayerSelector::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Parameter and layers
// ---------------------------------------------------------------------------

void QV_View_LayerSelector::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only a non-null parameter on port 0 resets the value texts; a disconnect keeps the last
    // range and texts, and the base class connects the port in every case.
    if (port == 0 && parameter) {
        delete[] valueTexts;
        valueTexts = nullptr;
        valueTextCount = 0;
        // Only the low byte of the type is compared.
        if ((parameter->type & 0xff) == k_int) {
            rangeMin = parameter->minValue;
            rangeMax = parameter->maxValue;
            rangeDefault = parameter->defaultValue;
            // When both the minimum and the default are -1, -1 means no layer and is kept out of
            // the steps: a range of -1 to 3 with default -1 sets rangeMin to 0, which gives 4
            // steps and value texts for 0 to 3.
            noneIsMinusOne = rangeMin == -1.0f && rangeDefault == -1.0f;
            if (noneIsMinusOne) rangeMin = 0.0f;
            const float steps = rangeMax - rangeMin + 1.0f;
            // Fewer than one step or more than k_maxSteps leave no value texts, and then only a
            // client pane can supply tabs.
            if (steps >= 1.0f && steps <= static_cast<float>(k_maxSteps)) {
                valueTextCount = static_cast<int32_t>(steps);
                // The value-initialised array starts zeroed, so every entry is a terminated string
                // even when no editor interface fills it.
                valueTexts = new char[static_cast<size_t>(valueTextCount)][k_valueTextSize]();
                QV_ViewMan* vm = getViewManager();
                QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
                for (int32_t i = 0; i < valueTextCount && vi; ++i) {
                    const float v = rangeMin + static_cast<float>(i);
                    vi->getParameterText(parameter->ParamID, &v, valueTexts[i]);
                }
            } else {
                QV_STD::debugPrint("%s: %s has no usable range for tabs", name, parameter->name);
            }
        }
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

// Rounds to the nearest layer: value 2.6 with rangeMin 0 gives floor(3.1) = 3. The "none" value
// -1, with rangeMin raised to 0, gives floor(-0.5) = -1, which callers treat as no layer.
int32_t QV_View_LayerSelector::valueLayer() const { return static_cast<int32_t>(std::floor(value - rangeMin + 0.5f)); }

void QV_View_LayerSelector::switchPanes(int32_t layer)
{
    QV_ViewControl* first = clientPanes[0];
    // Comparing the first pane's layer before and after tells whether anything changed, so a value
    // that lands on the shown layer sends no message.
    const int32_t before = first ? first->getCurrentLayer() : -1;
    for (QV_ViewControl* pane : clientPanes)
        if (pane) pane->setLayer(layer);
    // Controls of the newly shown layer get their learn marks.
    if (first && first->getCurrentLayer() != before) sendMessage(0, k_msgMidiAssignChanged, 0, nullptr);
}

const char* QV_View_LayerSelector::storedDefault()
{
    QV_ViewMan* vm = getViewManager();
    // Null without a view manager; otherwise the preference store answers, under the section from
    // defaultSection.
    return vm ? vm->getPreference(defaultSection(), "default", 0) : nullptr;
}

void QV_View_LayerSelector::setName(const char* newName)
{
    // The base class may cut the name to fit its field. Comparing the given name with the stored
    // one afterwards shows whether it was cut, and only then is the full name kept.
    QV_ViewControl::setName(newName);
    if (newName && std::strcmp(newName, name) != 0)
        longName = newName;
    else
        longName.clear();
}

void QV_View_LayerSelector::setParameterValue(int32_t port, const void* newValue)
{
    // Only port 0 carries the layer value, read as a float.
    if (port == 0 && newValue) value = *static_cast<const float*>(newValue);
    QV_ViewControl::setParameterValue(port, newValue);
    if (port != 0) return;
    // The "none" value asks for the stored default: selectByName sends that layer's value through
    // changeParameterValue, and then this call is done. Without a default or a match, the code
    // below finds layer -1 and switches nothing.
    if (parameterBound() && noneIsMinusOne && value == -1.0f) {
        if (const char* stored = storedDefault()) {
            QV_STD::debugPrint("QV_View_LayerSelector %s set to %s", name, stored);
            if (selectByName(stored) && clientPanes[0]) return;
        }
    }
    QV_ViewControl* first = clientPanes[0];
    if (!first) return;
    const int32_t layer = valueLayer();
    // The layer must exist in the first pane and differ from its current layer; values outside its
    // layer count are ignored.
    if (layer >= 0 && layer < first->getNumLayers() && layer != first->getCurrentLayer()) {
        QV_STD::debugPrint("%s sets pane to layer %d", name, layer);
        switchPanes(layer);
    }
}

bool QV_View_LayerSelector::selectByName(const char* layerName)
{
    QV_ViewControl* first = clientPanes[0];
    if (!first || !layerName) return false;
    // The first layer whose name matches in its first 32 characters wins. Its value is the index
    // plus rangeMin, so layer 2 with rangeMin 0 sends 2.0.
    for (int32_t i = 0; i < first->getNumLayers(); ++i) {
        const char* candidate = first->getLayerName(i);
        if (!candidate || std::strncmp(candidate, layerName, 32) != 0) continue;
        const float chosen = static_cast<float>(i) + rangeMin;
        QV_STD::debugPrint("%s set by name to %s", name, layerName);
        changeParameterValue(0, &chosen);
        return true;
    }
    return false;
}

void QV_View_LayerSelector::setClientPane(QV_ViewControl* pane, int32_t index)
{
    // Once a first pane exists, indices 1 to 7 place the pane directly, and a null pane clears
    // that slot. Every other call, including index -1 from the menu, toggles the pane's
    // attachment.
    if (index >= 1 && index < k_maxClientPanes && clientPanes[0]) {
        clientPanes[index] = pane;
        return;
    }
    if (!pane) {
        for (QV_ViewControl*& entry : clientPanes) entry = nullptr;
        invalidate();
        return;
    }
    // A pane that is already in the list is detached, so picking it again in the menu removes it.
    for (QV_ViewControl*& entry : clientPanes)
        if (entry == pane) {
            entry = nullptr;
            invalidate();
            return;
        }
    QV_ViewControl** freeEntry = nullptr;
    // The first empty slot takes the pane. That includes slot 0 when it is empty, which makes the
    // new pane the source of the tabs.
    for (QV_ViewControl*& entry : clientPanes)
        if (!entry) {
            freeEntry = &entry;
            break;
        }
    // With all eight slots taken, the pane is not attached.
    if (!freeEntry) {
        invalidate();
        return;
    }
    *freeEntry = pane;
    QV_ViewControl* first = clientPanes[0];
    // A newly attached pane is brought to the layer of the bound value, checked against the first
    // pane's layer count.
    if (first && parameterBound()) {
        const int32_t layer = valueLayer();
        if (layer >= 0 && layer < first->getNumLayers() && layer != pane->getCurrentLayer()) pane->setLayer(layer);
    }
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_LayerSelector::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
{
    switch (message) {
    case k_msgCurrentLayerChanged:
        // Only a layer change of the first pane moves the highlighted tab, so only that change
        // redraws.
        if (sender && sender == clientPanes[0]) invalidate();
        break;
    case k_msgViewInitialized:
        // The stored default is applied when the data is null or points to 0, and only when a
        // first pane exists to look the name up in.
        if (clientPanes[0] && (!data || *static_cast<const int32_t*>(data) == 0))
            if (const char* stored = storedDefault()) selectByName(stored);
        break;
    case k_msgControlGoing:
        // Every slot that holds the departing control is cleared, so no pointer to it stays
        // behind.
        for (QV_ViewControl*& entry : clientPanes)
            if (entry && entry == sender) entry = nullptr;
        break;
    default: break;
    }
    QV_ViewControl::receiveMessage(sender, message, messageValue, data);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

int32_t QV_View_LayerSelector::tabAt(float offset, float length, int32_t n, int32_t current) const
{
    // With skipSelected the current tab is not drawn, so n tabs share the row as n - 1, and
    // indices at or past the current one move up by one. Example: n = 4, current 1, length 90,
    // offset 40 gives trunc(40 * 3 / 90) = 1, which becomes 2; without skipping it gives trunc(40
    // * 4 / 90) = 1.
    const int32_t shown = skipSelected && n > 1 ? n - 1 : n;
    int32_t f = static_cast<int32_t>(std::trunc(offset * static_cast<float>(shown) / length));
    if (skipSelected && n > 1 && f >= current) ++f;
    return f;
}

void QV_View_LayerSelector::sendStep(float v)
{
    // The value is held in the parameter's range, so a press beyond the last step sends rangeMax.
    if (v < rangeMin) v = rangeMin;
    if (v > rangeMax) v = rangeMax;
    changeParameterValue(0, &v);
}

void QV_View_LayerSelector::mouseDoubleClick(const QV_Point& point, int32_t modifiers) { mouseDown(point, modifiers); }

bool QV_View_LayerSelector::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // The row runs along y when vertical; start and length leave out the one-pixel edge on each
    // side.
    const float along = vertical ? point.y : point.x;
    const float start = vertical ? bounds.y + 1.0f : bounds.x + 1.0f;
    const float length = vertical ? bounds.height - 2.0f : bounds.width - 2.0f;
    // A row with no length left, or a NaN length, takes no press.
    if (!(length > 0.0f)) return false;
    if (QV_ViewControl* first = clientPanes[0]) {
        // The secondary modifier opens a popup whose single item comes back to performMenu with
        // menuValue 0.
        if (modifiers & k_modSecondary) {
            QV_ViewMan* vm = getViewManager();
            if (!vm) return false;
            vm->beginMenu(this, point, 0);
            vm->addMenuItem(0, itemCode(k_cmdSetDefault), "set current as default", nullptr, 0, nullptr);
            return vm->showPopupMenu();
        }
        const int32_t f = tabAt(along - start, length, first->getNumLayers(), first->getCurrentLayer());
        // The panes switch directly, whether or not a parameter is bound.
        if (f >= 0 && f < first->getNumLayers()) switchPanes(f);
        // With the current tab left out of the row, the tabs no longer share
        // the row with the parameter's steps: the value is the tab's layer.
        if (skipSelected && parameterBound()) {
            if (f >= 0 && f < first->getNumLayers()) sendStep(static_cast<float>(f) + rangeMin);
            return false;
        }
    }
    if (parameterBound()) {
        if (skipSelected) {
            const float steps = rangeMax - rangeMin + 1.0f;
            // The step count must be at least 1 and below 65536 before the int conversion;
            // otherwise n is 0.
            const int32_t n = steps >= 1.0f && steps < 65536.0f ? static_cast<int32_t>(steps) : 0;
            sendStep(static_cast<float>(tabAt(along - start, length, n, valueLayer())) + rangeMin);
        } else {
            // Without skipping, the offset is spread over the parameter's whole range: range 0 to
            // 3, length 100 and offset 60 give trunc(4 * 0.6 + 0) = 2.
            sendStep(std::trunc((rangeMax - rangeMin + 1.0f) * (along - start) / length + rangeMin));
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_LayerSelector::createMenu(const QV_Point& point, bool open)
{
    // The shared helper opens the skin editor's context menu with the base items, and returns null
    // when there is no menu to add to.
    QV_ViewMan* vm = qv_menus::beginContextMenu(this, point, open);
    if (!vm) return false;
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    const int32_t sub = vm->addSubMenu(0, "Attach Pane", nullptr);
    // Controls that hold layers add themselves to the submenu. A picked one comes back to
    // performMenu as a pick command, with the control as target.
    sendMessage(k_maskControls, k_msgListLayeredContainers, sub, clientPanes[0]);
    vm->addMenuItem(0, 0, nullptr, nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdVertical), "vertical", nullptr, vertical ? k_menuChecked : 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdSkipSelected), "skip selected", nullptr, skipSelected ? k_menuChecked : 0,
                    nullptr);
    return qv_menus::endContextMenu(vm, open);
}

bool QV_View_LayerSelector::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    QV_ViewMan* vm = getViewManager();
    if (!item || !vm) return QV_ViewControl::performMenu(position, menuValue, index, item);
    const int32_t kind = qv_menus::kindOf(item);
    const int32_t command = qv_menus::commandOf(item);
    // k_cmdSetDefault and k_cmdSkipSelected share the value 1; only menuValue tells them apart.
    if (menuValue == k_skinEditorMenu) {
        if (kind == k_ownCommand && command == k_cmdSkipSelected) {
            skipSelected = !skipSelected;
            invalidate();
            return true;
        }
        if (kind == k_ownCommand && command == k_cmdVertical) {
            vertical = !vertical;
            invalidate();
            return true;
        }
        if (kind == k_pickCommand) {
            // Index -1 sends the pick through the toggle path of setClientPane, which attaches or
            // detaches it.
            setClientPane(static_cast<QV_ViewControl*>(item->target), -1);
            invalidate();
            return true;
        }
    } else if (menuValue == 0 && kind == k_ownCommand) {
        // The first pane's current layer name is stored as the default under this selector's
        // section. The call returns true even when nothing is stored.
        if (command == k_cmdSetDefault && clientPanes[0])
            if (const char* current = clientPanes[0]->getLayerName(clientPanes[0]->getCurrentLayer()))
                vm->setPreference(defaultSection(), "default", current, 0, 0, true);
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_LayerSelector::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    const QV_Rect& r = bounds;
    if (QV_Graphic* g = getGraphic(k_graphicBackground)) g->drawFrame(context, r, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (QV_Colour* c = getColour(k_colourBackground)) {
        context->setPaintColour(c);
        context->fillRect(r);
    }
    context->setFontSize(9.0f);
    QV_Colour* border = getColour(k_colourBorder);
    // The inner frame sits 1.5 pixels in from the bounds, and the tabs are laid out inside it.
    const QV_Rect inner{r.x + 1.5f, r.y + 1.5f, r.width - 3.0f, r.height - 3.0f};
    if (border) {
        context->setPaintColour(border);
        context->frameRect(inner, 1.0f);
    }

    QV_ViewControl* first = clientPanes[0];
    int32_t n = 0;
    int32_t current = 0;
    // A first pane supplies the tabs and the current one; otherwise the value texts do. With
    // neither, n stays 0 and no tabs are drawn.
    if (first) {
        n = first->getNumLayers();
        current = first->getCurrentLayer();
    } else if (valueTexts) {
        n = valueTextCount;
        // A value that is not a step (NaN, far out of range) marks no tab.
        const float step = std::trunc(value - rangeMin);
        current = step >= 0.0f && step < static_cast<float>(n) ? static_cast<int32_t>(step) : -1;
    }
    const int32_t shown = skipSelected && n > 1 ? n - 1 : n;
    QV_Colour* text = getColour(k_colourText);
    QV_Colour* textHilite = getColour(k_colourTextHilite);
    QV_Colour* backHilite = getColour(k_colourBackgroundHilite);
    if (shown > 0) {
        // Each shown tab gets an equal share of the row. A skipped current tab doesn't advance the
        // position, so the other tabs close up.
        const float step = (vertical ? inner.height : inner.width) / static_cast<float>(shown);
        float at = vertical ? inner.y : inner.x;
        for (int32_t i = 0; i < n; ++i) {
            const bool isCurrent = i == current;
            if (isCurrent && skipSelected) continue;
            const QV_Rect tab =
                vertical ? QV_Rect{inner.x, at, inner.width, step} : QV_Rect{at, inner.y, step, inner.height};
            if (isCurrent && backHilite) {
                context->setPaintColour(backHilite);
                context->fillRect(tab);
            }
            const char* caption = first ? first->getLayerName(i) : valueTexts[i];
            if (text && caption) {
                context->setPaintColour(isCurrent && textHilite ? textHilite : text);
                context->drawText(caption, QV_Rect{tab.x, tab.y - 2.0f, tab.width, tab.height}, 1, 1);
            }
            // The border line is drawn at each tab's leading edge, separating it from the tab
            // before.
            if (border) {
                context->setPaintColour(border);
                const QV_Point from{tab.x, tab.y};
                const QV_Point to = vertical ? QV_Point{tab.x + tab.width, tab.y} : QV_Point{tab.x, tab.y + tab.height};
                context->drawLine(from, to, 1.0f);
            }
            at += step;
        }
    }

    if (QV_Graphic* g = getGraphic(k_graphicForeground)) {
        float position = 0.5f;
        // The foreground graphic's frame position runs from 0 to 1. With a bound parameter, range
        // 0 to 4 and value 2 give 2 / 4 = 0.5, and a single step divides by 1. A pane alone uses
        // the current tab over n - 1, and with neither the position stays at 0.5.
        if (parameterBound()) {
            const float steps = rangeMax - rangeMin + 1.0f;
            position = std::trunc(value - rangeMin) / (steps - 1.0f > 0.0f ? steps - 1.0f : 1.0f);
        } else if (first) {
            position = static_cast<float>(current) / static_cast<float>(n - 1 > 0 ? n - 1 : 1);
        }
        g->drawFrame(context, r, position, 0.0f, 1.0f, nullptr, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_LayerSelector::writePropertyLines(FILE* file)
{
    QV_ViewControl::writePropertyLines(file);
    if (!file) return;
    // One line per attached slot, with the slot index as id, which setProperty reads back. The
    // flags are written only when on.
    for (int32_t i = 0; i < k_maxClientPanes; ++i)
        if (clientPanes[i])
            std::fprintf(file, "\nPROPERTY control='%s' name='clientpane' id='%d' value='%s'", name, i,
                         clientPanes[i]->name);
    if (skipSelected) std::fprintf(file, "\nPROPERTY control='%s' name='skipselected' id='1' value='yes'", name);
    if (vertical) std::fprintf(file, "\nPROPERTY control='%s' name='vertical' id='1' value='yes'", name);
    if (throughMidiLearn)
        std::fprintf(file, "\nPROPERTY control='%s' name='throughMidiLearn' id='0' value='yes'", name);
}

void QV_View_LayerSelector::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    // The base class sees every property first; own keys need both a name and a value.
    if (!propertyName || !valueText) return;
    const bool yes = std::strcmp(valueText, "yes") == 0;
    if (std::strcmp(propertyName, "clientpane") == 0) {
        // Lines are written in slot order, so slot 0 is read first and fills the first free slot
        // before ids 1 to 7 are set directly.
        if (id < 0 || id >= k_maxClientPanes) return;
        if (QV_ViewControl* pane = qv_menus::findByNameFromRoot(this, valueText))
            setClientPane(pane, id);
        else
            QV_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name, valueText);
    } else if (std::strcmp(propertyName, "skipselected") == 0) {
        skipSelected = yes;
    } else if (std::strcmp(propertyName, "vertical") == 0) {
        vertical = yes;
    } else if (std::strcmp(propertyName, "throughMidiLearn") == 0) {
        // The own line says 'yes', the descriptor's line 'YES': both mean on.
        throughMidiLearn = strcasecmp(valueText, "yes") == 0 ? 1 : 0;
    }
}

int32_t QV_View_LayerSelector::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    // With a null list only the count is asked, and it includes the one flag added here.
    const int32_t base = QV_ViewControl::getPropertyDescriptors(list);
    if (!list) return base + 1;
    list[base] = makePropertyDescriptor(QV_PROPERTY_FLAG, "throughMidiLearn", &throughMidiLearn, 0, 1, 0, 1);
    return base + 1;
}
