// The generic module panel: fills a container in the skin editor with plain
// controls for every parameter of one audio module (a knob per continuous
// parameter, an on-off button per 0-to-1 integer, a display per other
// integer), laid out in rows, bound, and in edit mode ready to be arranged.
#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "module/params_Info.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr float k_margin = 12.0f;
constexpr float k_rowGap = 24.0f;

enum GenericKind { k_knob = 0, k_display = 1, k_button = 2, k_numKinds = 3 };
const char* const k_kindTypeNames[k_numKinds] = {"Knob", "Display", "Button On-Off"};

} // namespace

void QV_ViewMan::buildGenericEditor(QV_ViewControl* container, int32_t moduleIndex)
{
    if (!container || !editorInterface) return;
    const int32_t n = editorInterface->getNumParameters(false);
    if (n <= 0) return;
    const QV_Rect* containerBounds = container->getBounds();
    const float rightLimit = (containerBounds ? containerBounds->width : 0.0f) - k_margin;

    float x = k_margin, y = k_margin;
    // The row height is never reset: rows are spaced by the tallest control
    // placed so far.
    float rowHeight = 0.0f;
    QV_ViewControl* last[k_numKinds] = {nullptr, nullptr, nullptr};

    for (int32_t i = 0; i < n; ++i) {
        QV_STD::debugPrint("ParamID %d", i);
        params_Info* info = editorInterface->getParameterInfo(i, false);
        if (!info || (info->flags & k_control) != 0 || info->moduleID != moduleIndex) continue;
        QV_STD::debugPrint("Parameter %s", info->shortName);
        int32_t kind;
        switch (paramKind(info->type)) {
        case k_float:
        case k_floatTable: kind = k_knob; break;
        case k_int: kind = (info->minValue != 0.0f || info->maxValue != 1.0f) ? k_display : k_button; break;
        default: continue;
        }
        ControlTypeInfo* type = registrar ? registrar->findControlType(k_kindTypeNames[kind]) : nullptr;
        if (!type || !type->factory) continue; // logged by the registry

        const float w = type->defaultWidth, h = type->defaultHeight;
        if (x + w > rightLimit) {
            x = k_margin;
            y = y + rowHeight + k_rowGap;
        }
        const QV_Rect rect{x, y, w, h};
        x = x + w + k_margin;
        rowHeight = std::max(rowHeight, h);

        QV_ViewControl* control = nullptr;
        if (!last[kind]) {
            control = type->factory(this, rect);
            if (!control) continue;
            container->addChildControl(control, k_allLayers, true);
            // addLabel takes the alignment as it sits in the type's flags.
            if (type->getLabelAlignment() != 0) control->addLabel(type->getLabelAlignment() << 8);
        } else {
            control = last[kind]->clone(false, container, 0.0f, 0.0f);
            if (!control) continue;
            control->setPosition(rect.x - control->getRelativeX(), rect.y - control->getRelativeY(), false, false);
        }
        last[kind] = control;

        control->connectParameterPort(0, info);
        control->setEditMode(true);
        control->setVisible(true, k_allLayers, false);
    }
}
