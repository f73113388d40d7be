// A control that draws nothing of its own but divides the children of a pane
// that composes off-screen into regions (type "Surface"): from the surface
// on, the following children are drawn with another blend mode, into the
// surface's own image, or straight into the window. It may also show a
// background graphic over its parent's whole area.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Surface : public QV_ViewControl
{
public:
    // Compositing kinds.
    enum : int32_t { k_switchBlendMode = 0, k_offscreenBuffer = 1, k_liveDrawing = 2 };
    // The object flag panes recognise a surface by.
    static constexpr int32_t k_surfaceFlag = 0x4000;

    QV_View_Surface(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Surface() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    // The parent's bounds: the surface is redrawn with any part of its parent.
    QV_Rect getPaintBounds() override;
    void draw(QV_Context* context) override;
    QV_Context* getOffscreenContext() override;
    void boundsChanged() override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // A context of the parent's size (the enclosing pane asks for it).
    virtual void addOffScreenContext();

    // --- fields ----------------------------------------------------------------
    QV_Context* offscreen;
    int32_t compositing;
    int32_t blendMode; // 0: the target's own mode
    uint8_t done;
    uint8_t keep;
};
