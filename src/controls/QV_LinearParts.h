// Pieces the linear controls (slider, fader box) share: the value bar from
// the zero point of a range, the "direction" setup line and the submenu of
// value formatters.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/QV_Rect.h"

class QV_ViewControl;
class QV_ViewMan;
struct params_Info;

namespace QV_Linear {

// The bar inside `inner` for v on the range [g, g + r], from zero when the
// range holds zero inside it, else from the minimum; fromMinimum makes it
// always start at the minimum (a level in dB, which is empty at silence even
// where its range runs above 0 dB). Upwards for greater values when
// vertical, rightwards when horizontal, cut at `inner` (a bar wholly beyond
// it is empty, on the edge nearest to it). An empty or broken range gives an
// empty bar at the minimum.
QV_Rect valueBar(const QV_Rect& inner, bool vertical, float r, float g, float v, bool fromMinimum = false);

// "\nPROPERTY control='<name>' name='direction' id='0' value='vertical'" or
// "... value='horizontal'".
void writeDirectionLine(FILE* file, const char* controlName, bool vertical);

// The "Value To String" submenu of every registered formatter, the port's
// own checked; a port without one gets "generic" first.
void addFormatterMenu(QV_ViewMan* viewMan, QV_ViewControl* control, int32_t port);

// A knob or slider answering a request to list itself (message 159): an
// item in the submenu, checked when it is the control chosen now (data).
void listAsChoice(QV_ViewControl* control, int32_t submenu, void* chosen);

// The parameter's current value through the control's editor interface as
// a float; false (and *out untouched) without one.
bool currentValue(QV_ViewControl* control, const params_Info* parameter, float* out);

} // namespace QV_Linear
