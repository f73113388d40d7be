// Cloning and deleting controls in the skin editor.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/QV_STD.h"
#include "render/QV_Graphic.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Clone modes: 0 leaves the ports unbound, 1 to 16 bind to the parameter that
// many places further, above 16 to the same parameter of the next module.
constexpr int32_t k_cloneParamStepMax = 16;

// The parameter a clone's port binds to, or null.
params_Info* cloneTarget(QV_ViewMan* vm, params_Info* source)
{
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!source || !vi) return nullptr;
    if (vm->isCloneWithControl()) return source;
    const int32_t mode = vm->getCloneMode();
    if (mode <= 0) return nullptr;
    if (mode <= k_cloneParamStepMax) return vi->getParameterInfo(source->ParamID + mode, false);
    const QV_ModuleEntry* module = vi->getModuleInfo(source->moduleID + 1);
    if (!module) return nullptr;
    char moduleShort[9];
    QV_STD::copyText(moduleShort, sizeof moduleShort, module->shortName);
    char paramShort[9];
    QV_STD::copyText(paramShort, sizeof paramShort, source->shortName);
    return vi->findParameter(moduleShort, paramShort);
}

void copyProperties(QV_ViewControl* from, QV_ViewControl* to)
{
    static QV_PropertyDescriptor source[k_maxPropertyDescriptors];
    static QV_PropertyDescriptor target[k_maxPropertyDescriptors];
    const int32_t n = from->getPropertyDescriptors(source);
    const int32_t m = to->getPropertyDescriptors(target);
    for (int32_t i = 0; i < n && i < m; ++i) {
        const QV_PropertyDescriptor& s = source[i];
        const QV_PropertyDescriptor& t = target[i];
        if (s.type != t.type || !s.value || !t.value) continue;
        switch (s.type) {
        case QV_PROPERTY_FLOAT:
        case QV_PROPERTY_INT: std::memcpy(t.value, s.value, 4); break;
        case QV_PROPERTY_TEXT:
            // Bounded by the target's buffer.
            if (t.maximum >= 1.0f) {
                QV_STD::copyText(static_cast<char*>(t.value), static_cast<size_t>(t.maximum),
                                 static_cast<const char*>(s.value));
            }
            break;
        case QV_PROPERTY_FLAG: std::memcpy(t.value, s.value, 1); break;
        default: break;
        }
    }
}

} // namespace

QV_ViewControl* QV_ViewControl::clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy)
{
    if (!creator) {
        // A widget class that forgot its factory cannot be cloned: the
        // assertion is logged, and the event that asked goes on without a
        // clone instead of unwinding through the editor.
        try {
            QV_STD::assertFailed(__FILE__, __LINE__, "creator != NULL");
        } catch (const char*) {}
        return nullptr;
    }
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* parent = newParent ? newParent : getParentControl();
    if (!parent) return nullptr;
    // The later siblings as they are now: clones made into the same parent
    // join the same chain and must not be cloned again.
    std::vector<QV_ViewControl*> later;
    if (withSiblings) {
        for (QV_ViewControl* c = getNextSiblingControl(); c; c = c->getNextSiblingControl()) later.push_back(c);
    }

    QV_ViewControl* copy = creator(vm, QV_Rect{getRelativeX() + dx, getRelativeY() + dy, bounds.width, bounds.height});
    if (!copy) return nullptr;
    copy->setVisible(visible, k_allLayers, true);
    for (int32_t i = 0; i < numColours && i < copy->numColours; ++i) copy->colours[i] = colours[i];
    for (int32_t i = 0; i < numGraphics && i < copy->numGraphics; ++i) {
        copy->graphics[i] = graphics[i];
        if (graphics[i]) graphics[i]->retain(copy);
    }
    parent->addChildControl(copy, layerMask, true);
    copy->setControlFlags(controlFlags);
    copy->setPrototype(this);
    controlFlags &= ~k_ctrlSelected;

    copyProperties(this, copy);

    for (int32_t i = 0; i < numPorts && i < copy->numPorts; ++i) {
        if (!ports[i].parameter) continue;
        if (params_Info* target = cloneTarget(vm, ports[i].parameter)) {
            copy->ports[i].formatter = ports[i].formatter;
            copy->connectParameterPort(i, target);
        }
    }

    if (QV_ViewControl* child = getFirstChildControl()) {
        if (!child->clone(true, copy, 0.0f, 0.0f)) QV_STD::debugPrint("ERROR: couldn't clone child of %s\n", name);
    }
    copyPropertiesTo(copy);

    for (QV_ViewControl* c : later) c->clone(false, parent, dx, dy);
    if (nextSelected) nextSelected->clone(false, nullptr, dx, dy);
    return copy;
}

void QV_ViewControl::deleteControl()
{
    // The step goes along the selection by itself; the control leaves the
    // tree when the step is closed.
    createUndo("delete control", 4, false, false);
}
