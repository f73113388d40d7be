// Image-effect children of a control with an off-screen context: while the
// tree is drawn they work in place on that context's pixels, then draw their
// own children. "StandardFilter" adjusts brightness, contrast, gamma, blur,
// noise, hue/saturation/value, lays a colour over and scales the opacity.
#pragma once

#include "controls/QV_FilterResultCache.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

// Shared by the effect controls: whether the filter works on this pass
// (visible, not in edit mode, the dirty rectangle meets the paint bounds),
// and the context it works on: the one drawn into when it has pixels and the
// parent's size (when allowed), else the parent's off-screen context.
bool QV_View_filterRuns(QV_ViewControl* filter, const QV_Rect& dirty);
QV_Context* QV_View_filterContext(QV_ViewControl* filter, QV_Context* drawn, bool drawnAllowed);
// The parent's bounds, or the control's own without a parent.
QV_Rect QV_View_parentOrOwnBounds(QV_ViewControl* control);

class QV_View_StandardFilter : public QV_ViewControl
{
public:
    QV_View_StandardFilter(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    QV_Rect getPaintBounds() override;
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // The filter steps on one context, in order.
    void applyTo(QV_Context* q);

    float opacity;
    float brightness;
    float contrast;
    float gamma;
    float noise;
    float blurRadius;
    float hue;
    float saturation;
    float value;
    int32_t blendMode;

private:
    QV_FilterResultCache result;
};
