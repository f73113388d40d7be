// Keeps what is drawn inside a rectangle until the scope ends: a control
// whose drawing may reach past its bounds (tiny or odd sizes, values out of
// range, a pointer that left it) clips to them, since nothing else does.
#pragma once

#include "render/QV_Context.h"

class QV_ClipScope
{
public:
    QV_ClipScope(QV_Context* context, const QV_Rect& rect) : clipped(context)
    {
        clipped->pushClip();
        clipped->clipTo(pixelsOf(clipped, rect));
    }
    // The clip that keeps a drawing on the rectangle's own pixels: the
    // context's clip box takes in the device pixel at the right and bottom
    // edges, so the rectangle is one device pixel smaller there.
    static QV_Rect pixelsOf(const QV_Context* context, const QV_Rect& rect)
    {
        const float scale = context->getScale();
        const float pixel = scale > 0.0f ? 1.0f / scale : 1.0f;
        return {rect.x, rect.y, rect.width > pixel ? rect.width - pixel : 0.0f,
                rect.height > pixel ? rect.height - pixel : 0.0f};
    }
    ~QV_ClipScope() { clipped->popClip(); }
    QV_ClipScope(const QV_ClipScope&) = delete;
    QV_ClipScope& operator=(const QV_ClipScope&) = delete;

private:
    QV_Context* clipped;
};
