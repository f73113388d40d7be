// Off-screen images of panes and surfaces are drawn into in editor
// coordinates. The window view manager's contexts map editor coordinates
// through their viewport (its origin is the editor point of pixel 0, 0);
// plain contexts through their origin. These helpers place an image over an
// editor rectangle and copy it back there, for either kind.
#pragma once

#include <cmath>

#include "render/QV_AGG_Context.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

// The GUI scale that the images of a control (pane, surface) are drawn at.
inline float qvGuiScaleOf(QV_ViewControl* control)
{
    QV_ViewMan* vm = control ? control->getViewManager() : nullptr;
    return vm ? vm->getScale() : 1.0f;
}

// Sizes the image to the rectangle (whole editor units, times the GUI scale
// in pixels) and places it there; answers whether the pixels were lost (new
// size, scale or place), so that a cached image is drawn anew. Drawn into at
// the window's scale, the image is copied into the window pixel for pixel.
inline bool qvPlaceImage(QV_Context* image, const QV_Rect& r, float guiScale = 1.0f)
{
    const int32_t w = static_cast<int32_t>(r.width);
    const int32_t h = static_cast<int32_t>(r.height);
    if (auto* agg = dynamic_cast<QV_AGG_Context*>(image)) {
        const float s = guiScale > 0.0f && std::isfinite(guiScale) ? guiScale : 1.0f;
        const int32_t pw = static_cast<int32_t>(std::ceil(static_cast<float>(w) * s));
        const int32_t ph = static_cast<int32_t>(std::ceil(static_cast<float>(h) * s));
        const QV_Rect& v = agg->getViewport();
        if (v.x == r.x && v.y == r.y && agg->getWidth() == pw && agg->getHeight() == ph && agg->getScale() == s)
            return false;
        agg->setScale(s, 0, 0);
        agg->setViewport(QV_Rect{r.x, r.y, static_cast<float>(pw), static_cast<float>(ph)});
        // Drawing clips in the image's own pixels (divided by the scale):
        // the clip is the whole image, wherever it is placed. setViewport
        // starts it at the editor offset, which would leave out a strip at
        // the top and left, and a clip from the negative offset one at the
        // right and bottom.
        const QV_Rect whole{0, 0, static_cast<float>(pw) / s, static_cast<float>(ph) / s};
        if (!agg->clipStack.empty()) agg->clipStack[0] = whole;
        agg->clipDepth = 0;
        agg->setClipRect(whole);
        return true;
    }
    bool lost = false;
    if (image->getWidth() != w || image->getHeight() != h) {
        image->resize(w, h);
        lost = true;
    }
    image->setOrigin(-r.x, -r.y);
    return lost;
}

// Blends the image into the target over the editor rectangle it covers.
inline void qvBlendImage(QV_Context* image, QV_Context* target, const QV_Rect& r, int32_t mode)
{
    if (!image || !target) return;
    QV_Rect at = r;
    if (auto* agg = dynamic_cast<QV_AGG_Context*>(image)) {
        at.x += agg->getViewport().x;
        at.y += agg->getViewport().y;
    }
    if (auto* agg = dynamic_cast<QV_AGG_Context*>(target)) {
        at.x -= agg->getViewport().x;
        at.y -= agg->getViewport().y;
    }
    image->drawContext(target, at, mode);
}
