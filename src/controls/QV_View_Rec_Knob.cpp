/*
 * Implements the recording knob. connectParameterPort takes the value port's range and picks a
 * drag step, setParameterValue mirrors engine values into value and menuValue, and the mouse
 * handlers either drag value or, with alt, arm recording. While a recording is armed or running,
 * timer reads the RecStep meter on each tick. Drags and ticks both go through writeRecordValue,
 * which sends recordValue to the parameter that recordTarget works out from RecParam, the step and
 * recParamOffset. mouseUp returns to idle. The context menu and the setup text both carry
 * recParamOffset, and draw shows either value or recordValue as a position from 0 to 1.
 */
#include "controls/QV_View_Rec_Knob.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/QV_View_Knob.h"
#include "core/QV_STD.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_floatKinds[] = {k_float, k_floatTable};
constexpr int32_t k_intKinds[] = {k_int};
constexpr int32_t k_meterKinds[] = {k_meter};
// Rows follow the Port enum order. The third field equals the length of the kinds array after it:
// ports 0 and 2 take a float or a float table, port 1 an int and port 3 a meter.
const QV_PortDefinition k_recPorts[4] = {{0, "Value", 2, k_floatKinds},
                                         {1, "Menu", 1, k_intKinds},
                                         {2, "RecParam", 2, k_floatKinds},
                                         {3, "RecStep", 1, k_meterKinds}};
// draw uses index 0 at full position and index 1 at the knob's position.
const char k_recGraphicNames[2][32] = {"Rec_KnobBackground", "Rec_KnobForeGround"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_offsetItem = 0x10005;
constexpr int32_t k_stateChecked = 0x60000;
constexpr float k_pi = 3.14159265358979f;

// The "Rec Param Offset" choices; the row of value -1 ends the table.
struct OffsetRow
{
    int32_t value;
    char text[16];
};
// createMenu walks these rows up to the -1 row and hands each row's address to its menu item.
// performMenu reads the value back through that pointer, so the rows need static storage.
const OffsetRow k_offsetRows[17] = {
    {1, "Param +1"},   {2, "Param +2"},   {3, "Param +3"},   {4, "Param +4"},   {5, "Param +5"},   {6, "Param +6"},
    {7, "Param +7"},   {8, "Param +8"},   {9, "Param +9"},   {10, "Param +10"}, {11, "Param +11"}, {12, "Param +12"},
    {13, "Param +13"}, {14, "Param +14"}, {15, "Param +15"}, {16, "Param +16"}, {-1, ""}};

// A NaN input fails both comparisons and comes back unchanged, so callers that could see one check
// std::isfinite themselves.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Reads the engine's raw value bytes as a float through memcpy, which avoids alignment and
// aliasing trouble. Gives 0 when there is no interface, no parameter or no data.
float currentValue(QV_View_Interface* vi, const params_Info* p)
{
    const void* data = vi && p ? vi->getParameterValue(p->ParamID) : nullptr;
    float v = 0.0f;
    if (data) std::memcpy(&v, data, sizeof v);
    return v;
}

} // namespace

const ControlTypeInfo QV_View_Rec_Knob::typeInfo = {"Rec_Knob", 28, 28, k_labelBelowCentre, &QV_View_Rec_Knob::create,
                                                    nullptr,    0};

QV_ViewControl* QV_View_Rec_Knob::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Rec_Knob(viewMan, bounds);
}

// Until a value port connects, the range is 0..100 with 50 as default. lastWrittenStep -1 lets the
// first write go through for any step of 0 or above.
QV_View_Rec_Knob::QV_View_Rec_Knob(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), minimum(0.0f), maximum(100.0f), defaultValue(50.0f), value(50.0f),
      menuMinimum(0.0f), menuMaximum(16.0f), menuDefault(0.0f), menuValue(0.0f), menuNames(nullptr), numMenuNames(0),
      valueAtPress(0.0f), pressPoint{0.0f, 0.0f}, travelStep(1.0f), fineMode(0), active(true), recordValue(0.0f),
      recParamOffset(0), recordStep(0), recordState(k_idle), lastWrittenValue(1000.0f), lastWrittenStep(-1)
{
    char knobName[k_guiNameSize];
    QV_STD::Snprintf(knobName, sizeof(knobName), "Rec_Knob %d", instanceNumber);
    setName(knobName);
    creator = &QV_View_Rec_Knob::create;
    initControl(0, 4, k_recPorts, 0, nullptr, 0, nullptr, 2, k_recGraphicNames, true);
}

QV_View_Rec_Knob::~QV_View_Rec_Knob() { freeMenuNames(); }

const ControlTypeInfo* QV_View_Rec_Knob::getControlTypeInfo() const { return &typeInfo; }

// menuNames comes from makeMenuNames and is released with delete[]. Resetting the count makes
// getCurrentMenuName return null afterwards.
void QV_View_Rec_Knob::freeMenuNames()
{
    delete[] menuNames;
    menuNames = nullptr;
    numMenuNames = 0;
}

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_Rec_Knob::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only an int parameter on port 0 is left out of this branch. Ranges wider than 190 drag by 4
    // and wider than 130 by 2. Otherwise, when bit 0 of flags is clear, the step is 1; when it is
    // set, narrower ranges step more finely. For example, a 0..10 range with the bit set gives
    // 0.2, and 0..100 gives 1.
    if (parameter && port == k_portValue && paramKind(parameter->type) != k_int) {
        minimum = parameter->minValue;
        maximum = parameter->maxValue;
        defaultValue = parameter->defaultValue;
        const float r = maximum - minimum;
        if (r > 190.0f)
            travelStep = 4.0f;
        else if (r > 130.0f)
            travelStep = 2.0f;
        else if (!(parameter->flags & 0x1))
            travelStep = 1.0f;
        else
            travelStep = r < 8.0f ? 0.04f : (r < 16.0f ? 0.2f : (r < 75.0f ? 0.4f : 1.0f));
    } else if (parameter && port == k_portMenu && parameter->type == k_int) {
        // The old names are freed before the new table is built, so reconnecting does not leave
        // the previous list behind.
        freeMenuNames();
        menuMinimum = parameter->minValue;
        menuMaximum = parameter->maxValue;
        menuDefault = parameter->defaultValue;
        menuNames = QV_View_Knob::makeMenuNames(this, parameter, &numMenuNames);
    }
    // The base connection runs for every port, whether or not a branch above matched.
    QV_ViewControl::connectParameterPort(port, parameter);
}

const char* QV_View_Rec_Knob::getCurrentMenuName() const
{
    // The index is menuValue minus menuMinimum, truncated and clamped to the table; a non-finite
    // offset gives index 0. With minimum 0 and five names, a value of 3.7 picks entry 3 and a
    // value of 9 picks entry 4.
    if (!menuNames || numMenuNames <= 0) return nullptr;
    const float offset = menuValue - menuMinimum;
    const float index = std::isfinite(offset) ? clampTo(offset, 0.0f, float(numMenuNames - 1)) : 0.0f;
    return menuNames[static_cast<int32_t>(index)];
}

void QV_View_Rec_Knob::setParameterValue(int32_t port, const void* newValue)
{
    if (port == k_portValue) {
        if (newValue) std::memcpy(&value, newValue, sizeof value);
        QV_ViewControl::setParameterValue(port, newValue);
    } else if (port == k_portMenu) {
        if (newValue) std::memcpy(&menuValue, newValue, sizeof menuValue);
        QV_ViewControl::setParameterValue(port, newValue);
        const char* entry = getCurrentMenuName();
        // The knob turns inactive only when the current name is exactly "none". Without a name
        // table it stays active.
        active = !entry || std::strcmp(entry, "none") != 0;
        updateChildLabel();
    }
}

void QV_View_Rec_Knob::updateChildLabel()
{
    QV_ViewControl* child = getFirstChildControl();
    // Relabelling needs both a child and names. An inactive knob shows "..." in place of the name.
    if (!child || !menuNames) return;
    const char* entry = getCurrentMenuName();
    setLabelText(active ? (entry ? entry : "") : "...");
    child->invalidate();
}

void QV_View_Rec_Knob::addChildControl(QV_ViewControl* child, int32_t layerMask, bool /*relative*/)
{
    // The relative flag given by the caller is ignored, and the child is always added as relative.
    QV_ViewControl::addChildControl(child, layerMask, true);
    if (child && menuNames) QV_View_Knob::lockMenuLabel(child, getCurrentMenuName(), active);
}

void QV_View_Rec_Knob::sendValue(float v) { changeParameterValue(k_portValue, &v); }

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

int32_t QV_View_Rec_Knob::recordTarget() const
{
    // The target is RecParam's number plus recordStep times recParamOffset, computed in 64 bits so
    // the product cannot overflow. For example, first number 40, step 3 and offset 2 give 46.
    const params_Info* first = ports[k_portRecParam].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!first || !vi) return -1;
    const int64_t target = int64_t(first->ParamID) + int64_t(recordStep) * recParamOffset;
    if (target < 0 || target >= vi->getNumAllParameters()) return -1;
    // A wide offset or a large step must not reach another module's
    // parameters, nor a parameter of another kind in this one.
    const params_Info* p = vi->getParameterInfo(static_cast<int32_t>(target), false);
    if (!p || p->moduleID != first->moduleID || p->type != first->type) return -1;
    return static_cast<int32_t>(target);
}

void QV_View_Rec_Knob::writeRecordValue()
{
    // An armed knob writes nothing. Only the recording state, which timer enters, writes.
    if (recordState != k_recording || !ports[k_portRecParam].parameter) return;
    if (recordStep == lastWrittenStep && recordValue == lastWrittenValue) return;
    // The last-written pair is stored before the target check. A step that lies outside therefore
    // logs once and stays silent until the step or the value changes.
    lastWrittenStep = recordStep;
    lastWrittenValue = recordValue;
    const int32_t target = recordTarget();
    if (target < 0) {
        QV_STD::debugPrint("%s: step %d with offset %d lies outside the recorded parameters, nothing written", name,
                           recordStep, recParamOffset);
        return;
    }
    QV_ViewMan* vm = getViewManager();
    if (QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr) vi->setParameterFromView(target, &recordValue);
    invalidate();
}

void QV_View_Rec_Knob::timer()
{
    // The first tick after an alt press moves armed to recording, so writes start one tick after
    // the press.
    if (!isVisible() || recordState == k_idle) return;
    recordState = k_recording;
    if (const params_Info* step = ports[k_portRecStep].parameter) {
        QV_ViewMan* vm = getViewManager();
        // One is added to the meter reading so the write goes to the step that plays next. On a
        // 0..16 meter, a reading of 3 gives step 4.
        float s = currentValue(vm ? vm->getEditorInterface() : nullptr, step) + 1.0f;
        // The meter reads a position in [minimum, maximum): the maximum
        // itself is already the first step of the next round. Taking it as
        // a step would write one parameter past the series (on the
        // sequencer, its Blend).
        if (s >= step->maxValue || s < step->minValue) s = step->minValue;
        // The value is truncated to an int. A non-finite or huge value gives step 0. Without a
        // RecStep port, recordStep keeps its last value.
        recordStep = std::isfinite(s) && std::fabs(s) < 1e9f ? static_cast<int32_t>(s) : 0;
    }
    writeRecordValue();
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_Rec_Knob::mouseDown(const QV_Point& point, int32_t modifiers)
{
    // The press point is stored before any branch, since every later drag measures from it.
    pressPoint = point;
    // A secondary press is declined only when no menu port is connected; otherwise it carries on
    // like any other press.
    if ((modifiers & k_modSecondary) && !ports[k_portMenu].parameter) return false;
    if (modifiers & k_modAlt) {
        // Recording starts from 0 rather than from the knob's value. The last-written markers are
        // reset so the first write in this recording goes through.
        recordState = k_armed;
        lastWrittenValue = 1000.0f;
        valueAtPress = 0.0f;
        recordValue = 0.0f;
        fineMode = 0;
        lastWrittenStep = -1;
        invalidate();
        return true;
    }
    if (modifiers & k_modControl) {
        sendValue(defaultValue);
        // Returning false after the reset to default means no drag follows.
        return false;
    }
    fineMode = (modifiers & k_modShift) ? 1 : 0;
    valueAtPress = value;
    sendParameterValue(k_portValue, &value);
    return true;
}

void QV_View_Rec_Knob::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // Screen y grows downwards, so moving up gives a positive dy. With travelStep 1, moving up 20
    // pixels adds 10; in fine mode it adds 0.2.
    const float dy = pressPoint.y - point.y;
    const float d = fineMode ? dy * 0.01f : dy * 0.5f * travelStep;
    // While a recording is armed or running, the drag moves only recordValue, clamped to
    // RecParam's range. The knob's own value is left alone, and without RecParam nothing changes.
    if (recordState != k_idle) {
        if (const params_Info* p = ports[k_portRecParam].parameter) {
            recordValue = clampTo(valueAtPress + d, p->minValue, p->maxValue);
            writeRecordValue();
        }
        return;
    }
    const float v = clampTo(valueAtPress + d, minimum, maximum);
    // A value is sent only when the drag actually changes it.
    if (v != value) sendValue(v);
}

void QV_View_Rec_Knob::mouseUp(const QV_Point& point, int32_t modifiers)
{
    // The release point counts as a final drag before recording stops.
    mouseDrag(point, modifiers);
    recordState = k_idle;
    invalidate();
}

void QV_View_Rec_Knob::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/) { sendValue(defaultValue); }

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Rec_Knob::createMenu(const QV_Point& point, bool open)
{
    // With open set, the menu is started here with its tag and a title item showing the control's
    // name. Without it, items are only appended to a menu the caller is building, and true is
    // returned.
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t sub = vm->addSubMenu(0, "Rec Param Offset", nullptr);
    for (const OffsetRow* row = k_offsetRows; row->value != -1; ++row) {
        // Only the row matching the current offset is shown checked.
        const int32_t state = row->value == recParamOffset ? k_stateChecked : 0;
        vm->addMenuItem(sub, k_offsetItem, row->text, const_cast<OffsetRow*>(row), state, nullptr);
    }
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Rec_Knob::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // The title item at index 0, or a missing item, is treated as handled with no effect.
    if (index == 0 || !item) return true;
    // Offset choices are recognised by the menu tag and item id, and their value is read through
    // the row pointer stored in the item's data.
    if (menuValue == k_contextMenuTag && item->id == k_offsetItem && item->data) {
        recParamOffset = static_cast<const OffsetRow*>(item->data)->value;
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

float QV_View_Rec_Knob::getDrawPosition() const
{
    float p = 0.0f;
    const params_Info* rec = ports[k_portRecParam].parameter;
    // During a recording the drawn position follows recordValue across RecParam's range; otherwise
    // it follows value across the knob's own range. For example, value 25 on 0..100 gives 0.25.
    if (recordState != k_idle && rec) {
        const float span = rec->maxValue - rec->minValue;
        p = span != 0.0f ? (recordValue - rec->minValue) / span : 0.0f;
    } else {
        const float span = maximum - minimum;
        p = span != 0.0f ? (value - minimum) / span : 0.0f;
    }
    // An empty range draws the start position.
    return std::isfinite(p) ? clampTo(p, 0.0f, 1.0f) : 0.0f;
}

void QV_View_Rec_Knob::draw(QV_Context* context)
{
    if (!context) return;
    const float p = getDrawPosition();
    // If either skin graphic exists, only the graphics are drawn and the fallback ring is skipped.
    if (graphics[0] || graphics[1]) {
        if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
        if (graphics[1]) graphics[1]->drawFrame(context, bounds, p, 0.0f, 1.0f, nullptr, nullptr);
        return;
    }
    // Without skin art: a ring with the value arc, red while recording.
    const float size = bounds.width < bounds.height ? bounds.width : bounds.height;
    const QV_Point centre{bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
    const float outer = size / 2.0f - 0.5f;
    const float ring = size * 0.12f < 2.0f ? 2.0f : size * 0.12f;
    if (outer <= ring) return;
    const float start = -150.0f;
    // The arc covers 300 degrees, starting at -150. A position of 0.5 ends at 0 degrees.
    const float end = start + 300.0f * p;
    context->setColourPacked(0x3a424dffu);
    context->drawArc(centre, outer - ring, outer, start, start + 300.0f, 0);
    if (end > start) {
        context->setColourPacked(recordState != k_idle ? 0xe0524cffu : 0xe8c36affu);
        context->drawArc(centre, outer - ring, outer, start, end, 0);
    }
    context->setColourPacked(0x5b6675ffu);
    context->drawArc(centre, 0.0f, outer - ring - 1.5f, 0.0f, 360.0f, 0);
    // The record mark: a dot in the cap, lit while recording.
    context->setColourPacked(recordState != k_idle ? 0xff5a4effu : 0x8a4743ffu);
    context->drawArc(centre, 0.0f, (outer - ring) * 0.3f, 0.0f, 360.0f, 0);
    // sin gives x and minus cos gives y, so 0 degrees points straight up and the pointer follows
    // the end of the value arc.
    const float a = end * k_pi / 180.0f;
    const float tip = outer - ring - 2.5f;
    const float inner = (outer - ring - 1.5f) * 0.45f;
    context->setColourPacked(0xf2f4f7ffu);
    context->drawLine({centre.x + std::sin(a) * inner, centre.y - std::cos(a) * inner},
                      {centre.x + std::sin(a) * tip, centre.y - std::cos(a) * tip},
                      size * 0.07f < 1.5f ? 1.5f : size * 0.07f);
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

void QV_View_Rec_Knob::writePropertyLines(FILE* file)
{
    if (!file) return;
    // The offset line goes after the base class's lines. setProperty reads it back under the same
    // name.
    QV_ViewControl::writePropertyLines(file);
    char line[160];
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='recParamOffset' id='0' value='%d'", name,
                     recParamOffset);
    std::fputs(line, file);
}

void QV_View_Rec_Knob::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    int32_t n = 0;
    // Any integer the text starts with is taken, not only values offered in the menu. The base
    // class still sees every property.
    if (propertyName && valueText && std::strcmp(propertyName, "recParamOffset") == 0 &&
        std::sscanf(valueText, "%d", &n) == 1)
        recParamOffset = n;
    QV_ViewControl::setProperty(propertyName, id, valueText);
}
