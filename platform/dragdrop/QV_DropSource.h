// The drag source's side of an outgoing drag: when the drag ends.
#pragma once

#include <cstdint>

enum class QV_DragContinue { Continue, Drop, Cancel };

class QV_DropSource
{
public:
    // Escape cancels; releasing the left button drops; else the drag goes on.
    QV_DragContinue queryContinueDrag(bool escapePressed, bool leftButtonHeld) const
    {
        if (escapePressed) return QV_DragContinue::Cancel;
        if (!leftButtonHeld) return QV_DragContinue::Drop;
        return QV_DragContinue::Continue;
    }
};
