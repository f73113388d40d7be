#include "controls/QV_LinearParts.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_Interface.h"

namespace QV_Linear {

namespace {

// [lo, hi] limited to [start, start + length]; an end beyond the area sits
// on the area's edge nearest to it.
void clipSpan(float& lo, float& hi, float start, float length)
{
    const float end = start + (length > 0.0f ? length : 0.0f);
    lo = lo < start ? start : (lo > end ? end : lo);
    hi = hi < start ? start : (hi > end ? end : hi);
}

} // namespace

QV_Rect valueBar(const QV_Rect& inner, bool vertical, float r, float g, float v, bool fromMinimum)
{
    // The bar's origin: zero for a range that holds it inside (a pan or a
    // bipolar modulation grows both ways from the centre), otherwise the
    // minimum, so that a level from -96 to 0 dB is empty at silence and full
    // at 0 dB. A level whose range runs on above 0 dB says so itself.
    const float origin = !fromMinimum && g < 0.0f && g + r > 0.0f ? 0.0f : g;
    const float from = (origin - g) / r;
    const float to = (v - g) / r;
    if (!std::isfinite(from) || !std::isfinite(to) || r == 0.0f) {
        return vertical ? QV_Rect{inner.x, inner.y + inner.height, inner.width, 0.0f}
                        : QV_Rect{inner.x, inner.y, 0.0f, inner.height};
    }
    const float lo = std::fmin(from, to);
    const float hi = std::fmax(from, to);
    // A value beyond the range reaches past its end: the bar is cut at the
    // area, so the control never paints its neighbours.
    if (vertical) {
        const float h = inner.height;
        float top = inner.y + h - h * hi;
        float bottom = inner.y + h - h * lo;
        clipSpan(top, bottom, inner.y, h);
        return {inner.x, top, inner.width, bottom - top};
    }
    const float w = inner.width;
    float left = inner.x + w * lo;
    float right = inner.x + w * hi;
    clipSpan(left, right, inner.x, w);
    return {left, inner.y, right - left, inner.height};
}

void writeDirectionLine(FILE* file, const char* controlName, bool vertical)
{
    if (!file) return;
    char line[160];
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='direction' id='0' value='%s'", controlName,
                     vertical ? "vertical" : "horizontal");
    std::fputs(line, file);
}

void addFormatterMenu(QV_ViewMan* vm, QV_ViewControl* control, int32_t port)
{
    constexpr int32_t k_kindPayload = 16;
    constexpr int32_t k_stateChoice = 0x20000;
    constexpr int32_t k_stateChecked = 0x60000;
    if (!vm || !control) return;
    const int32_t sub = vm->addSubMenu(0, "Value To String", nullptr);
    QV_ValueToStringObject*& own = control->ports[port].formatter;
    if (!own) own = vm->findValueFormatter("generic");
    QV_View_ControlsRegistrar* registrar = vm->getRegistrar();
    for (QV_ValueToStringObject* f = registrar ? registrar->getFirstValueToStringObject() : nullptr; f;
         f = dynamic_cast<QV_ValueToStringObject*>(f->nextSibling)) {
        const bool current = own && std::strcmp(own->getName(), f->getName()) == 0;
        vm->addMenuItem(sub, k_kindPayload, f->getName(), f, current ? k_stateChecked : k_stateChoice, nullptr);
    }
}

void listAsChoice(QV_ViewControl* control, int32_t submenu, void* chosen)
{
    constexpr int32_t k_kindPayload = 16;
    constexpr int32_t k_stateChecked = 0x60000;
    QV_ViewMan* vm = control ? control->getViewManager() : nullptr;
    if (!vm || control->isDisposed()) return;
    const bool isChosen = chosen == static_cast<void*>(control);
    vm->addMenuItem(submenu, (submenu << 16) | k_kindPayload, control->getName(), control,
                    isChosen ? k_stateChecked : 0, nullptr);
}

bool currentValue(QV_ViewControl* control, const params_Info* parameter, float* out)
{
    QV_ViewMan* vm = control && parameter ? control->getViewManager() : nullptr;
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const void* current = vi ? vi->getParameterValue(parameter->ParamID) : nullptr;
    if (!current) return false;
    std::memcpy(out, current, sizeof *out);
    return true;
}

} // namespace QV_Linear
