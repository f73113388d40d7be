/*
 * Shows one toggle row for each set bit of the maximum of each of eight integer parameter ports,
 * and flips that bit of the parameter's value on a click. collectButtons is the only source of the
 * row list: rowAt, mouseDown and draw each rebuild it, so the rows follow a changed maximum at
 * once. Current values come from the editor interface as floats and are turned into integers
 * before a bit is read or flipped.
 */
#include "controls/QV_View_Radio.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_radioPorts[QV_View_Radio::k_numPorts] = {
    {0, "Radio 1", 1, k_intKinds}, {1, "Radio 2", 1, k_intKinds}, {2, "Radio 3", 1, k_intKinds},
    {3, "Radio 4", 1, k_intKinds}, {4, "Radio 5", 1, k_intKinds}, {5, "Radio 6", 1, k_intKinds},
    {6, "Radio 7", 1, k_intKinds}, {7, "Radio 8", 1, k_intKinds}};
const char k_radioColourNames[5][32] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char k_radioGraphicNames[2][32] = {"RadioBackground", "RadioForeGround"};
constexpr int32_t k_labelBelowCentre = 23 << 8;

// The bits of a parameter's maximum as a word; a broken maximum has none.
uint32_t maximumBits(const params_Info* p)
{
    // A missing parameter, a non-finite maximum or one below 1 gives no buttons; a maximum of 5
    // gives bits 0 and 2, so two buttons.
    if (!p || !std::isfinite(p->maxValue) || p->maxValue < 1.0f) return 0;
    // Maxima at or past the top of the word would overflow the cast, so they light all 32 bits.
    if (p->maxValue >= 4294967295.0f) return 0xffffffffu;
    return static_cast<uint32_t>(p->maxValue);
}

} // namespace

const ControlTypeInfo QV_View_Radio::typeInfo = {"Radio/Buttongroup",    30,      100, k_labelBelowCentre,
                                                 &QV_View_Radio::create, nullptr, 0};

QV_ViewControl* QV_View_Radio::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Radio(viewMan, bounds);
}

QV_View_Radio::QV_View_Radio(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_ViewControl(viewMan, rect), numButtons(0)
{
    char radioName[k_guiNameSize];
    QV_STD::Snprintf(radioName, sizeof(radioName), "Radio %d", instanceNumber);
    setName(radioName);
    creator = &QV_View_Radio::create;
    // Five colours in the order of k_radioColourNames, so draw reads colours[0] to colours[4] as
    // background, border, text, highlighted background and highlighted text; graphics[0] is the
    // background and graphics[1] the state strip.
    initControl(0, k_numPorts, k_radioPorts, 0, nullptr, 5, k_radioColourNames, 2, k_radioGraphicNames, false);
}

QV_View_Radio::~QV_View_Radio() = default;

const ControlTypeInfo* QV_View_Radio::getControlTypeInfo() const { return &typeInfo; }

int32_t QV_View_Radio::collectButtons(Button* out) const
{
    int32_t n = 0;
    // Ports in order, bits low to high, stopping at k_maxButtons: port 0 with maximum 3 and port 1
    // with maximum 4 give (0,0), (0,1) and (1,2).
    for (int32_t port = 0; port < k_numPorts; ++port) {
        const uint32_t bits = maximumBits(ports[port].parameter);
        for (int32_t bit = 0; bit < 32 && n < k_maxButtons; ++bit)
            if (bits & (1u << bit)) out[n++] = {port, bit};
    }
    return n;
}

int32_t QV_View_Radio::portValue(int32_t port) const
{
    params_Info* p = ports[port].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // No view manager, editor interface, parameter or stored value reads as 0.
    const void* current = vi && p ? vi->getParameterValue(p->ParamID) : nullptr;
    if (!current) return 0;
    float v = 0.0f;
    std::memcpy(&v, current, sizeof v);
    // The stored value is a float; non-finite ones and those beyond the largest float below 2^31
    // read as 0, so the cast to int32 stays defined.
    if (!std::isfinite(v) || std::fabs(v) > 2147483520.0f) return 0;
    return static_cast<int32_t>(v);
}

bool QV_View_Radio::isLit(const Button& button) const
{
    return (static_cast<uint32_t>(portValue(button.port)) >> button.bit) & 1u;
}

int32_t QV_View_Radio::rowAt(const QV_Point& point) const
{
    Button buttons[k_maxButtons];
    const int32_t count = collectButtons(buttons);
    if (count == 0 || !(bounds.height > 0.0f)) return -1;
    // Clicks use the rows as drawn.
    const float offset = point.y - bounds.y;
    if (offset < 0.0f) return -1;
    // Rows share the height equally: height 100 and 4 buttons give rows of 25, so an offset of 60
    // is row 2; an offset at the bottom edge gives row 4, which is outside.
    const int32_t row = static_cast<int32_t>(offset / (bounds.height / static_cast<float>(count)));
    return row < count ? row : -1;
}

bool QV_View_Radio::mouseDown(const QV_Point& point, int32_t modifiers)
{
    Button buttons[k_maxButtons];
    collectButtons(buttons);
    const int32_t row = rowAt(point);
    if (row < 0) return false;
    const Button& b = buttons[row];
    if (modifiers & k_modSecondary) {
        QV_ViewMan* vm = getViewManager();
        if (!vm) return false;
        vm->beginMenu(this, point, 0);
        addMidiLearnMenu(0);
        return vm->showPopupMenu();
    }
    // Value 5 with bit 1 becomes 7; going through int32 makes bit 31 a negative float rather than
    // a value above 2^31.
    const uint32_t flipped = static_cast<uint32_t>(portValue(b.port)) ^ (1u << b.bit);
    const float v = static_cast<float>(static_cast<int32_t>(flipped));
    changeParameterValue(b.port, &v);
    invalidate();
    return false;
}

void QV_View_Radio::mouseDoubleClick(const QV_Point& point, int32_t modifiers) { mouseDown(point, modifiers); }

bool QV_View_Radio::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 is the name title that createMenu adds; it and null items end here, and all others
    // go to the base menu.
    if (index == 0 || !item) return true;
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

bool QV_View_Radio::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, 0x7fffffff);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    if (!open) return true;
    return vm->showPopupMenu();
}

void QV_View_Radio::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    Button buttons[k_maxButtons];
    const int32_t count = collectButtons(buttons);
    numButtons = count;
    bool lit[k_maxButtons] = {};
    double states = 0.0;
    for (int32_t j = 0; j < count; ++j) {
        lit[j] = isLit(buttons[j]);
        // Row j adds 2^j, in row order rather than bit order; a double holds all 32 rows exactly.
        if (lit[j]) states += std::ldexp(1.0, j);
    }
    if (graphics[1]) {
        // The state strip's frame is the lit pattern as a fraction of all rows lit: three rows
        // with rows 0 and 2 lit give 5/7, about 0.714.
        const double full = std::ldexp(1.0, count) - 1.0;
        const float v = count > 0 ? static_cast<float>(states / full) : 0.0f;
        QV_STD::debugPrint("radioStates %X, numBits %d, value %f", static_cast<uint32_t>(states), count,
                           static_cast<double>(v));
        graphics[1]->drawFrame(context, bounds, v, 0.0f, 1.0f, nullptr, nullptr);
    }
    const float rowHeight = count > 0 ? bounds.height / static_cast<float>(count) : bounds.height;
    // Row fills need the highlight colour; unlit rows then use the background colour and are
    // skipped when it is unset. Without a highlight the whole control gets one background fill.
    if (colours[3] && count > 0) {
        for (int32_t j = 0; j < count; ++j) {
            QV_Colour* fill = lit[j] ? colours[3] : colours[0];
            if (!fill) continue;
            context->setPaintColour(fill);
            context->fillRect({bounds.x, bounds.y + rowHeight * static_cast<float>(j), bounds.width, rowHeight});
        }
    } else if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        const QV_Rect frame{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f};
        context->setPaintColour(colours[1]);
        context->frameRect(frame, 1.0f);
        // Dividers between the rows as clicked.
        for (int32_t j = 1; j < count; ++j) {
            const float y = frame.y + frame.height * static_cast<float>(j) / static_cast<float>(count);
            context->drawLine({frame.x, y}, {frame.x + frame.width, y}, 1.0f);
        }
    }
    if (colours[2]) {
        context->setFontSize(9.0f);
        for (int32_t j = 0; j < count; ++j) {
            context->setPaintColour(lit[j] && colours[4] ? colours[4] : colours[2]);
            const QV_Rect row{bounds.x, bounds.y - 2.0f + rowHeight * static_cast<float>(j), bounds.width, rowHeight};
            context->drawText(lit[j] ? "On" : "Off", row, 1, 1);
        }
    }
}
