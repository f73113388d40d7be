// Helpers that the editor start-up (QV_ViewMan_Init.cpp) shares with the
// theme loader (QV_ViewMan_Themes.cpp).
#pragma once

#include <cstdint>

#include "render/QV_Rect.h"

class QV_ViewMan;

// Index of the GUI scale table (0 = 70% ... 13 = 200%) for a "GScale" value;
// values outside the table are clamped to its ends.
int32_t QV_ViewMan_scaleIndexForValue(float value);
// The scale of a table index (1.0 for an index outside the table).
float QV_ViewMan_scaleOfIndex(int32_t index);
// Moves the skin's top control (the root view's first child) so that its
// top-left corner lands at (originX, originY), sizes the edit root, root view
// and root pane to the skin, sets rect's size to the skin's times the GUI
// scale (when rect is given) and forgets the dirty rectangles.
void QV_ViewMan_fitToSkin(QV_ViewMan* viewMan, QV_Rect* rect, float originX, float originY);
