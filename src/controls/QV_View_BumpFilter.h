// "BumpFilter": an emboss of the parent's off-screen context lit from the top
// left, with the alpha channel as the height.
#pragma once

#include "controls/QV_FilterResultCache.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_BumpFilter : public QV_ViewControl
{
public:
    QV_View_BumpFilter(QV_ViewMan* viewMan, const QV_Rect& bounds);

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    QV_Rect getPaintBounds() override;
    void drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    virtual void applyBump(QV_Context* context);

    float highLight;
    float shade;

private:
    QV_FilterResultCache result;
};
