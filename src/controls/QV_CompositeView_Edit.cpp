// The composite view in the skin editor: its context menu, the inspector
// rows bound to the layer records, and its PROPERTY lines.
#include <cstdio>
#include <cstring>

#include "controls/QV_CompositeView.h"
#include "core/QV_STD.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_IEditMenus.h"
#include "view/QV_View_ILabel.h"

namespace {

// The menu value of the skin editor's menu.
constexpr int32_t k_editMenu = 0x7fffffff;
// The view's own entries: command 5, the argument says which.
constexpr int32_t k_cmdComposite = 5;
// The argument sits in the upper 16 bits of a menu item id and the command in the lower 16, so
// performMenu can read both back from one int.
enum : int32_t { k_argRenameLayer = 4, k_argShadow = 6, k_argAddGraphic = 7 };

// Item flags for the hasShadow entry: createMenu passes k_checkedItem when shadow is on and
// k_checkable when it is off, and k_checkedItem includes the k_checkable bit.
constexpr int32_t k_checkable = 0x20000;
constexpr int32_t k_checkedItem = 0x60000;

// Example: itemId(5, 6) is 5 | 0x60000, which is 0x60005; performMenu gets 5 from id & 0xffff and
// 6 from (id >> 16) & 0xffff, so both parts must fit in 16 bits.
constexpr int32_t itemId(int32_t command, int32_t argument) { return command | (argument << 16); }

// Inspector controls shown on layer 1 only, or hidden on layer 2.
constexpr int32_t k_inspectorShown = 1;
// The layer mask for effect-parameter lines that the current effect type does not use; they keep
// their place and binding but leave mask 1.
constexpr int32_t k_inspectorSpare = 4;
// The effect rows' container ends this far below the top of the last line.
constexpr float k_fxPaneBottom = 28.0f;

// Menu texts must outlive the menu.
char renameText[64];

// Choices for each layer's eye widget, indexed by layers[k].hidden over the range 0..1: "*" for a
// shown layer, "-" for a hidden one.
const char k_eyeNames[2][32] = {"*", "-"};

// A 32-byte name field as text, even when a widget left it unterminated.
struct FieldText
{
    explicit FieldText(const char (&field)[QV_CompositeView::k_nameSize])
    {
        // Only the first 31 bytes are copied and byte 31 is always zeroed, so a field filled to
        // all 32 bytes shows its first 31 characters.
        std::memcpy(text, field, sizeof text - 1);
        text[sizeof text - 1] = 0;
    }
    char text[QV_CompositeView::k_nameSize];
};

// A name cut to 31 characters into a 32-byte field (logged when cut).
void storeName(char (&field)[QV_CompositeView::k_nameSize], const char* value, const char* what)
{
    // The log fires for values of 32 or more characters, exactly those that cannot fit in the
    // field together with their terminator.
    if (std::strlen(value) >= sizeof field)
        QV_STD::debugPrint("CompositeView: %s cut to %d characters", what, int32_t(sizeof field - 1));
    QV_STD::copyText(field, sizeof field, value);
}

// Formats the wanted name from format with a and b, then searches under root; it gives null when
// root is null, nothing matches, or the match is not a QV_ViewControl.
QV_ViewControl* findControl(QV_ViewControl* root, const char* format, int32_t a = 0, int32_t b = 0)
{
    char wanted[k_guiNameSize];
    QV_STD::Snprintf(wanted, sizeof wanted, format, a, b);
    return root ? dynamic_cast<QV_ViewControl*>(root->findByName(wanted)) : nullptr;
}

QV_View_IEditMenus* editMenus(QV_ViewControl* c) { return dynamic_cast<QV_View_IEditMenus*>(c); }

// Checks by registered type name rather than by cast, and is null-safe; updateInspector uses it to
// test the children of a freshly cloned layer row.
bool isEditMenus(QV_ViewControl* c)
{
    const ControlTypeInfo* type = c ? c->getControlTypeInfo() : nullptr;
    return type && std::strcmp(type->typeName, "EditMenus") == 0;
}

// A missing inspector control: a clone of its first one, same parent, no
// offset, named and shown on layer 1.
QV_ViewControl* cloneNamed(QV_ViewControl* original, const char* format, int32_t a, int32_t b = 0)
{
    // A null original (the first control is absent from the inspector) gives null, and callers
    // then skip that control.
    if (!original) return nullptr;
    QV_ViewControl* copy = original->clone(false, nullptr, 0.0f, 0.0f);
    if (!copy) return nullptr;
    char copyName[k_guiNameSize];
    QV_STD::Snprintf(copyName, sizeof copyName, format, a, b);
    copy->setName(copyName);
    // An inspector row follows nobody's resizes.
    copy->setPrototype(nullptr);
    copy->setLayerMask(k_inspectorShown);
    return copy;
}

// An existing control with the formatted name always wins; a clone of original is made only when
// none exists, and the result is null when neither is available.
QV_ViewControl* findOrClone(QV_ViewControl* root, QV_ViewControl* original, const char* format, int32_t a,
                            int32_t b = 0)
{
    if (QV_ViewControl* found = findControl(root, format, a, b)) return found;
    return cloneNamed(original, format, a, b);
}

// Moves a control (and its children) so that its top lies at y.
void placeAt(QV_ViewControl* c, float y) { c->setPosition(0.0f, y - c->bounds.y, false, false); }

// Invalidates after the mask changes so the control is redrawn under its new mask.
void showOn(QV_ViewControl* c, int32_t mask)
{
    c->setLayerMask(mask);
    c->invalidate();
}

} // namespace

// ---------------------------------------------------------------------------
// Context menu
// ---------------------------------------------------------------------------

bool QV_CompositeView::createMenu(const QV_Point& point, bool open)
{
    // With open false, the caller has already begun the menu and these entries are appended to it;
    // the base class adds its own entries into the same menu either way.
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, k_editMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    const LayerRecord* layer = getLayerRecord(currentLayer);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    // renameText lives at namespace scope because the menu keeps the pointer; FieldText guards
    // against a name the inspector left unterminated.
    QV_STD::Snprintf(renameText, sizeof renameText, "rename %s", layer ? FieldText(layer->name).text : "");
    vm->addMenuItem(0, itemId(k_cmdComposite, k_argRenameLayer), renameText, nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemId(k_cmdComposite, k_argShadow), "hasShadow", nullptr, shadow ? k_checkedItem : k_checkable,
                    nullptr);
    // The add entry is offered only while no graphic is published; once one is attached, it
    // disappears from the menu.
    if (!compositeGraphic)
        vm->addMenuItem(0, itemId(k_cmdComposite, k_argAddGraphic), "add Composite Graphic", nullptr, 0, nullptr);
    if (open) return vm->showPopupMenu();
    return true;
}

bool QV_CompositeView::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Other menus, the title entry at index 0, and items whose low 16 bits are not command 5 go to
    // the base class; for example, id 0x60005 reaches the shadow case.
    if (menuValue != k_editMenu || index == 0 || !item || (item->id & 0xffff) != k_cmdComposite)
        return QV_ViewControl::performMenu(position, menuValue, index, item);
    QV_ViewMan* vm = getViewManager();
    switch ((item->id >> 16) & 0xffff) {
    case k_argRenameLayer:
        // The input edits the name in place.
        if (LayerRecord* layer = getLayerRecord(currentLayer); layer && vm)
            vm->startTextInput(this, k_nameSize, layer->name, layer->name, false);
        break;
    case k_argShadow: shadow = !shadow; break;
    case k_argAddGraphic:
        // Its completion (message 55 with this buffer) attaches the graphic.
        if (vm) vm->startTextInput(this, k_nameSize, compositeGraphicName, compositeGraphicName, false);
        break;
    default: break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Inspector
// ---------------------------------------------------------------------------

void QV_CompositeView::updateInspector()
{
    QV_ViewControl::updateInspector();
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!root) return;
    // Clamps to the record array, so a numLayers above 32 never indexes past layers.
    const int32_t count = numLayers < k_maxLayers ? numLayers : k_maxLayers;
    LayerRecord* current = getLayerRecord(currentLayer);
    if (!current) return;

    // The rack shows one rack layer per composite layer.
    if (QV_ViewControl* rack = findControl(root, "*i*Comp_LayerRack")) {
        for (int32_t k = 0; k < k_maxLayers; ++k) {
            const char* rackLayer = rack->getLayerName(k);
            if (!rackLayer) continue;
            rack->receiveMessage(this, k_msgRackLayer, k < count ? 1 : 0, const_cast<char*>(rackLayer));
        }
    }

    // One row per layer: its selector and its eye.
    QV_ViewControl* firstRow = findControl(root, "*i*CompLayer_Pane1");
    // Existing rows are reused. A missing row is cloned from row 1, and its first two children are
    // renamed to this index's selector and eye names so the lookups below find them.
    for (int32_t k = 0; k < count; ++k) {
        QV_ViewControl* row = findControl(root, "*i*CompLayer_Pane%d", k + 1);
        if (!row && (row = cloneNamed(firstRow, "*i*CompLayer_Pane%d", k + 1)) != nullptr) {
            QV_ViewControl* selector = row->getFirstChildControl();
            if (isEditMenus(selector)) {
                char selectorName[k_guiNameSize];
                QV_STD::Snprintf(selectorName, sizeof selectorName, "*i*Comp_LayerSelector%d", k + 1);
                selector->setName(selectorName);
                QV_ViewControl* eye = selector->getNextSiblingControl();
                if (isEditMenus(eye)) {
                    char eyeName[k_guiNameSize];
                    QV_STD::Snprintf(eyeName, sizeof eyeName, "*i*CompLayer_Eye%d", k + 1);
                    eye->setName(eyeName);
                } else {
                    QV_STD::debugPrint("can't set up next of %s", selectorName);
                    const ControlTypeInfo* type = eye ? eye->getControlTypeInfo() : nullptr;
                    if (type)
                        QV_STD::debugPrint("getControlTypeInfo says %s", type->typeName);
                    else
                        QV_STD::debugPrint("it's NULL");
                }
            }
        }
        // Each selector is bound to layer k, and each eye to layers[k].hidden in the range 0..1.
        if (auto* selector = editMenus(findControl(root, "*i*Comp_LayerSelector%d", k + 1)))
            selector->editLayer(this, k);
        if (auto* eye = editMenus(findControl(root, "*i*CompLayer_Eye%d", k + 1)))
            eye->editValue(this, "", &layers[k].hidden, k_eyeNames, 0, 1);
    }

    // The current layer's settings.
    if (auto* w = editMenus(findControl(root, "*i*CompLayerName")))
        w->editText(this, current->name, k_nameSize, nullptr);
    // Binds the current record's fields directly: blend mode 0..9, alpha 0..100, mask mode 0..5.
    if (auto* w = editMenus(findControl(root, "*i*CompLayerBlend")))
        w->editValue(this, "TransferMode", &current->blendMode, blendModeNames, 0, k_maxInspectorBlendMode);
    if (auto* w = editMenus(findControl(root, "*i*CompLayerAlpha")))
        w->editValue(this, "Alpha", &current->alpha, nullptr, 0, 100);
    if (auto* w = editMenus(findControl(root, "*i*CompLayerMask")))
        w->editValue(this, "Mask", &current->maskMode, maskModeNames, 0, k_numMaskModes - 1);

    // The effect rows, each followed by the lines of its effect's parameters.
    QV_ViewControl* firstFx = findControl(root, "*i*CompFX1");
    // Without the first effect row, no effect line is laid out and the pane keeps its height.
    if (!firstFx) return;
    QV_ViewControl* firstParam = findControl(root, "*i*CompFX1_P1");
    QV_ViewControl* firstLabel = findControl(root, "*Label_FX1_1");
    const float top = firstFx->bounds.y;
    // The line pitch is the gap from row 1 to its first parameter line, or the row height when
    // that line is absent; for example, a row at 200 with its parameter at 220 gives 20.
    const float spacing = firstParam ? firstParam->bounds.y - top : firstFx->bounds.height;
    int32_t line = 0;
    for (int32_t slot = 0; slot < k_numEffectSlots; ++slot) {
        QV_ViewControl* row = slot == 0 ? firstFx : findOrClone(root, firstFx, "*i*CompFX%d", slot + 1);
        if (row) {
            if (auto* w = editMenus(row))
                w->editValue(this, "FX", &current->effectType[slot], effectNames, 0, k_numEffects - 1);
            showOn(row, k_inspectorShown);
            placeAt(row, top + spacing * static_cast<float>(line));
        }
        ++line;
        const int32_t type = current->effectType[slot];
        // An out-of-range effect type counts as having no parameters, so all four of its lines
        // become spare.
        const int32_t numParams = type >= 0 && type < k_numEffects ? effectInfo[type].numParams : 0;
        for (int32_t p = 0; p < k_numEffectParams; ++p) {
            // Spare lines are hidden only if they already exist; none are cloned, and they do not
            // advance line, so later rows close up beneath.
            if (p >= numParams) {
                // Spare lines of a row stay, hidden on layer 2.
                if (QV_ViewControl* label = findControl(root, "*Label_FX%d_%d", slot + 1, p + 1))
                    showOn(label, k_inspectorSpare);
                if (QV_ViewControl* param = findControl(root, "*i*CompFX%d_P%d", slot + 1, p + 1))
                    showOn(param, k_inspectorSpare);
                continue;
            }
            const float y = top + spacing * static_cast<float>(line);
            // The label text comes from the effect's parameter name, so it changes whenever the
            // slot's effect type changes.
            if (QV_ViewControl* label = findOrClone(root, firstLabel, "*Label_FX%d_%d", slot + 1, p + 1)) {
                if (auto* text = dynamic_cast<QV_View_ILabel*>(label)) text->setText(effectInfo[type].paramNames[p]);
                showOn(label, k_inspectorShown);
                placeAt(label, y);
            }
            if (QV_ViewControl* param = findOrClone(root, firstParam, "*i*CompFX%d_P%d", slot + 1, p + 1)) {
                if (auto* w = editMenus(param))
                    w->editValue(this, "FXP1", &current->effectParam[slot][p], nullptr, 0, 100);
                showOn(param, k_inspectorShown);
                placeAt(param, y);
            }
            ++line;
        }
    }
    if (QV_ViewControl* pane = firstFx->getParentControl()) {
        pane->invalidate();
        pane->bounds.height = top + spacing * static_cast<float>(line - 1) + k_fxPaneBottom - pane->bounds.y;
        pane->boundsChanged();
        pane->invalidate();
        // Only an already visible pane is set visible again on all layers; a hidden pane stays
        // hidden.
        if (pane->isVisible(false)) pane->setVisible(true, k_allLayers, false);
    }
}

void QV_CompositeView::unbindInspector()
{
    // Every live edit-menu widget drops what it holds of this view, wherever
    // the inspector bound it; the widgets are not tracked one by one.
    QV_unbindEditMenus(getHost(), this);
}

// ---------------------------------------------------------------------------
// PROPERTY lines
// ---------------------------------------------------------------------------

namespace {

// Each line starts with a newline, for example: PROPERTY control='Comp' name='alpha' id='2'
// value='50'.
void putLine(FILE* file, const char* controlName, const char* property, int32_t id, const char* value)
{
    char line[256];
    QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='%s' id='%d' value='%s'", controlName, property, id, value);
    std::fputs(line, file);
}

void putLine(FILE* file, const char* controlName, const char* property, int32_t id, int32_t value)
{
    char line[256];
    QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='%s' id='%d' value='%d'", controlName, property, id, value);
    std::fputs(line, file);
}

// The name of a code in a table of count names, or null outside it.
const char* nameOf(const char (*table)[32], int32_t count, int32_t code)
{
    // Gives null for negative codes and for codes at or past count, and callers then write no
    // line.
    return code >= 0 && code < count ? table[code] : nullptr;
}

// "FX_<slot>_type" (param 0) or "FX_<slot>_param_<1..4>": answers whether
// the name is one of them, with the slot and the parameter number.
bool parseEffectProperty(const char* property, int32_t* slot, int32_t* param)
{
    // Examples: "FX_2_type" gives slot 2 and param 0; "FX_0_param_3" gives slot 0 and param 3;
    // "FX_4_type", "FX_1_param_5" and "FX_1_param_12" are rejected, since slots run 0..3 and
    // parameters are one digit from 1 to 4.
    if (std::strncmp(property, "FX_", 3) != 0) return false;
    const char digit = property[3];
    if (digit < '0' || digit > '0' + QV_CompositeView::k_numEffectSlots - 1) return false;
    *slot = digit - '0';
    const char* rest = property + 4;
    if (std::strcmp(rest, "_type") == 0) {
        *param = 0;
        return true;
    }
    if (std::strncmp(rest, "_param_", 7) != 0) return false;
    const char n = rest[7];
    if (n < '1' || n > '0' + QV_CompositeView::k_numEffectParams || rest[8] != 0) return false;
    *param = n - '0';
    return true;
}

int32_t readInt(const char* text)
{
    // Starts at 0, which is what the caller gets if parseDecimal leaves the value unset.
    int32_t value = 0;
    QV_STD::parseDecimal(text, &value);
    return value;
}

} // namespace

void QV_CompositeView::writeSetupText(FILE* file)
{
    QV_ViewControl::writeSetupText(file);
    if (!file) return;
    const int32_t count = numLayers < k_maxLayers ? numLayers : k_maxLayers;
    // Each layer's "layer" line is written first; setProperty raises numLayers only from that
    // property, so the layer count is restored through it.
    for (int32_t id = 0; id < count; ++id) {
        const LayerRecord& layer = layers[id];
        const FieldText layerName(layer.name);
        checkSetupValue("layer name", layerName.text);
        putLine(file, name, "layer", id, layerName.text);
        // Default codes (blend 0, mask 0, effect none) are not written. The count of 11 admits
        // blend codes 0..10 and leaves out the table's final empty entry.
        if (const char* mode = layer.blendMode != 0 ? nameOf(blendModeNames, 11, layer.blendMode) : nullptr)
            putLine(file, name, "BlendMode", id, mode);
        if (const char* mode = layer.maskMode != 0 ? nameOf(maskModeNames, k_numMaskModes, layer.maskMode) : nullptr)
            putLine(file, name, "MaskMode", id, mode);
        for (int32_t slot = 0; slot < k_numEffectSlots; ++slot) {
            const char* effect =
                layer.effectType[slot] != 0 ? nameOf(effectNames, k_numEffects, layer.effectType[slot]) : nullptr;
            if (!effect) continue;
            char property[32];
            QV_STD::Sprintf(property, "FX_%d_type", slot);
            putLine(file, name, property, id, effect);
            // All four parameters of a used slot are written, zeros included.
            for (int32_t p = 0; p < k_numEffectParams; ++p) {
                QV_STD::Sprintf(property, "FX_%d_param_%d", slot, p + 1);
                putLine(file, name, property, id, layer.effectParam[slot][p]);
            }
        }
        // Alpha and the eye are edited in the inspector like everything else
        // here; without their own lines a saved skin would bring every layer
        // back opaque and shown.
        if (layer.alpha != 100) putLine(file, name, "alpha", id, layer.alpha);
        if (layer.hidden != 0) putLine(file, name, "hidden", id, 1);
        if (layer.rayDepth != 0) putLine(file, name, "rayDepth", id, layer.rayDepth);
        if (layer.oversampling != 0) putLine(file, name, "oversampling", id, layer.oversampling);
        for (int32_t flag = 0; flag < k_numEnableFlags; ++flag)
            if (layer.enable[flag]) putLine(file, name, enableFlagNames[flag], id, "YES");
    }
    if (compositeGraphic) {
        checkSetupValue("composite graphic name", compositeGraphic->getName());
        // The graphic line always uses id 0, because setProperty handles CompositeGraphic before
        // any id check.
        putLine(file, name, "CompositeGraphic", 0, compositeGraphic->getName());
    }
}

void QV_CompositeView::copyPropertiesTo(QV_ViewControl* copy)
{
    QV_ViewControl::copyPropertiesTo(copy);
    // The cloned children keep their layer masks, so the copy needs the same
    // layers to show them. The published graphic stays with this view.
    auto* target = dynamic_cast<QV_CompositeView*>(copy);
    if (!target) return;
    // The whole record array is copied, including records past numLayers.
    std::memcpy(target->layers, layers, sizeof layers);
    target->numLayers = numLayers;
    target->currentLayer = currentLayer;
    target->shadow = shadow;
}

void QV_CompositeView::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // The base class sees every property first, and layer properties are then handled here.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;

    if (std::strcmp(propertyName, "CompositeGraphic") == 0) {
        storeName(compositeGraphicName, valueText, "composite graphic name");
        // Stores the name before attaching, because attachCompositeGraphic looks up or creates the
        // graphic by compositeGraphicName.
        attachCompositeGraphic();
        return;
    }

    int32_t slot = 0;
    int32_t param = 0;
    int32_t flag = -1;
    // Stops at the first matching flag name.
    for (int32_t i = 0; i < k_numEnableFlags && flag < 0; ++i)
        if (std::strcmp(propertyName, enableFlagNames[i]) == 0) flag = i;
    const bool effect = parseEffectProperty(propertyName, &slot, &param);
    const bool layerProperty =
        effect || flag >= 0 || std::strcmp(propertyName, "layer") == 0 || std::strcmp(propertyName, "BlendMode") == 0 ||
        std::strcmp(propertyName, "MaskMode") == 0 || std::strcmp(propertyName, "rayDepth") == 0 ||
        std::strcmp(propertyName, "oversampling") == 0 || std::strcmp(propertyName, "alpha") == 0 ||
        std::strcmp(propertyName, "hidden") == 0;
    if (!layerProperty) return;
    // The id picks one of the layer records; a broken setup text must not
    // reach past them.
    if (id < 0 || id >= k_maxLayers) {
        QV_STD::debugPrint("CompositeView %s: %s for layer id %d ignored (layers are 0..%d)", name, propertyName, id,
                           k_maxLayers - 1);
        return;
    }
    LayerRecord& layer = layers[id];

    if (std::strcmp(propertyName, "layer") == 0) {
        // The count only ever grows, to id + 1. For example, a "layer" line with id 4 on a
        // two-layer view gives 5 layers, and records 2 and 3 keep whatever they held. An id below
        // 32 always fits in uint8_t.
        if (numLayers < id + 1) numLayers = static_cast<uint8_t>(id + 1);
        storeName(layer.name, valueText, "layer name");
    } else if (std::strcmp(propertyName, "BlendMode") == 0) {
        const int32_t mode = findName(blendModeNames, valueText);
        // findName gives -1 for an unknown name, and that is ignored along with code 0, so the
        // record keeps its earlier mode; the writer likewise never emits code 0.
        if (mode > 0) layer.blendMode = mode;
    } else if (std::strcmp(propertyName, "MaskMode") == 0) {
        const int32_t mode = findName(maskModeNames, valueText);
        if (mode > 0) layer.maskMode = mode;
    } else if (std::strcmp(propertyName, "rayDepth") == 0) {
        const int32_t value = readInt(valueText);
        if (value > 0) layer.rayDepth = value;
    } else if (std::strcmp(propertyName, "oversampling") == 0) {
        const int32_t value = readInt(valueText);
        if (value > 0) layer.oversampling = value;
    } else if (std::strcmp(propertyName, "alpha") == 0) {
        const int32_t value = readInt(valueText);
        // Clamped to the percent range: "150" becomes 100 and "-5" becomes 0.
        layer.alpha = value < 0 ? 0 : value > 100 ? 100 : value;
    } else if (std::strcmp(propertyName, "hidden") == 0) {
        layer.hidden = readInt(valueText) != 0 ? 1 : 0;
    } else if (effect && param == 0) {
        const int32_t type = findName(effectNames, valueText);
        if (type > 0) layer.effectType[slot] = type;
    } else if (effect) {
        const int32_t value = readInt(valueText);
        // Parameters are numbered from 1 in the text: "FX_2_param_3" with value 40 sets
        // effectParam[2][2] to 40, and values of 0 or below leave the stored parameter unchanged.
        if (value > 0) layer.effectParam[slot][param - 1] = value;
    } else if (flag >= 0) {
        // Any value sets the flag, "NO" included: stored texts rely on it.
        layer.enable[flag] = 1;
    }
}
