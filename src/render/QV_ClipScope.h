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
        clipped->clipTo(rect);
    }
    ~QV_ClipScope() { clipped->popClip(); }
    QV_ClipScope(const QV_ClipScope&) = delete;
    QV_ClipScope& operator=(const QV_ClipScope&) = delete;

private:
    QV_Context* clipped;
};
