// Off-screen images of panes and surfaces are drawn into in editor
// coordinates. The window view manager's contexts map editor coordinates
// through their viewport (its origin is the editor point of pixel 0, 0);
// plain contexts through their origin. These helpers place an image over an
// editor rectangle and copy it back there, for either kind.
#pragma once

#include <cmath>

#include "render/QV_AGG_Context.h"
#include "render/QV_Context.h"

// Sizes the image to the rectangle (whole pixels) and places it there;
// answers whether the pixels were lost (new size or place), so that a cached
// image is drawn anew.
inline bool qvPlaceImage(QV_Context* image, const QV_Rect& r)
{
    const int32_t w = static_cast<int32_t>(r.width);
    const int32_t h = static_cast<int32_t>(r.height);
    if (auto* agg = dynamic_cast<QV_AGG_Context*>(image)) {
        const QV_Rect& v = agg->getViewport();
        if (v.x == r.x && v.y == r.y && agg->getWidth() == w && agg->getHeight() == h) return false;
        agg->setViewport(QV_Rect{r.x, r.y, static_cast<float>(w), static_cast<float>(h)});
        // setViewport starts the clip at the editor offset, while drawing
        // clips in the image's own pixels: without this the top-left
        // offset-sized strip of the image would never be drawn.
        agg->beginPaint();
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
