// Helpers that the editor start-up (QV_ViewMan_Init.cpp) shares with the
// theme loader (QV_ViewMan_Themes.cpp), the size menus and the wrappers.
#pragma once

#include <cstdint>

#include "render/QV_Rect.h"

class QV_ViewMan;

// The instance's editor size as its state keeps it, the "GScale" step of
// "PCore": 0 means that no size was chosen (the editor opens at the
// preferred size, "DefaultUISize"); 70% is -3, 110% is 1 ... 200% is 10.
// A chosen 100% is stored as -4, so that it stays 100% when the state is
// restored instead of reading as no choice.
inline constexpr int32_t k_guiScaleStepUnset = 0;
inline constexpr int32_t k_guiScaleStepHundred = -4;
// The step stored for a row of the GUI scale table (0 = 70% ... 13 = 200%).
constexpr int32_t QV_ViewMan_scaleStepOfIndex(int32_t index) { return index == 3 ? k_guiScaleStepHundred : index - 3; }
// Index of the GUI scale table (0 = 70% ... 13 = 200%) for a "GScale" value
// other than 0; values outside the table are clamped to its ends.
int32_t QV_ViewMan_scaleIndexForValue(float value);
// The scale of a table index (1.0 for an index outside the table).
float QV_ViewMan_scaleOfIndex(int32_t index);
// Moves the skin's top control (the root view's first child) so that its
// top-left corner lands at (originX, originY), sizes the edit root, root view
// and root pane to the skin, sets rect's size to the skin's times the GUI
// scale (when rect is given) and forgets the dirty rectangles.
void QV_ViewMan_fitToSkin(QV_ViewMan* viewMan, QV_Rect* rect, float originX, float originY);
