// "PNoise": fills the parent's off-screen context with a gradient-noise
// texture, grey or mapped through the "NoiseGradient" colour, masked by the
// alpha already there.
#pragma once

#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_PNoise : public QV_ViewControl
{
public:
    QV_View_PNoise(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    QV_Rect getPaintBounds() override;
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    int32_t octaves;
    float alpha;
    float beta;
    float zoomX;
    float zoomY;
    uint8_t parentBounds;
};
