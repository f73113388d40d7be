/*
 * Edits a four-point curve held in a 16-byte QV_ScaleBlock, whose two pairs of packed words hold a
 * key curve and a velocity curve; secondary picks which pair is shown and edited. field and
 * withField read and write one point's 7-bit byte, keyPoint and velocityPoint map a point into
 * plotRect, and pointAt picks the mapping by secondary. mouseDown grabs the nearest point, and
 * mouseDrag (also run on mouse up) moves it, keeps the points ordered and sends the block through
 * wire. sendParameterValue forwards the value and writes a hint from infoPosition and infoLevel;
 * secondary is toggled from the context menu and saved as the scaleVal property.
 */
#include "editors/QV_View_Scale4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_scaleKinds[] = {0x304};
constexpr int32_t k_meterKinds[] = {k_meter};
// Port 0 "Scale" carries the block and port 1 "Meter" takes meter values; each accepts exactly one
// kind, hence the count 1.
const QV_PortDefinition k_ports[2] = {{0, "Scale", 1, k_scaleKinds}, {1, "Meter", 1, k_meterKinds}};
const char k_colourNames[7][32] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter"};
const char k_graphicNames[1][32] = {"Background"};

// Indexes the first four entries of k_colourNames; draw reads only these four.
enum Colour : int32_t { k_background, k_border, k_dot, k_line };

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Given to beginMenu in createMenu; performMenu acts on the secondary item only when menuValue
// equals it.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
// Low 16 bits of this control's own menu item ids; the high 16 bits hold the item's argument, so
// the secondary item's id is (1 << 16) | 5.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
constexpr uint32_t k_defaultPositions = 0x30405060u;
constexpr uint32_t k_defaultLevels = 0x7f7f7f7fu;

} // namespace

const ControlTypeInfo QV_View_Scale4::typeInfo = {"Scale4", 132, 68, k_labelBelowCentre, &QV_View_Scale4::create,
                                                  nullptr,  0};

QV_ViewControl* QV_View_Scale4::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Scale4(viewMan, bounds);
}

QV_View_Scale4::QV_View_Scale4(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), block{k_defaultPositions, k_defaultLevels, k_defaultPositions, k_defaultLevels},
      wire(sizeof(QV_ScaleBlock)), secondary(0), grabbed(-1), grabView{0, 0}, lastMouse{0, 0}, pressPoint{0, 0},
      grabMoved(false), infoPosition(0), infoLevel(0)
{
    // Names the control "Scale4 n" from instanceNumber and registers create as its creator; the
    // counts passed to initControl match k_ports (2), k_colourNames (7) and k_graphicNames (1).
    char instanceName[k_guiNameSize];
    QV_STD::Snprintf(instanceName, sizeof(instanceName), "Scale4 %d", instanceNumber);
    setName(instanceName);
    creator = &QV_View_Scale4::create;
    initControl(0, 2, k_ports, 0, nullptr, 7, k_colourNames, 1, k_graphicNames, false);
}

QV_View_Scale4::~QV_View_Scale4() = default;

const ControlTypeInfo* QV_View_Scale4::getControlTypeInfo() const { return &typeInfo; }

// Point 0 sits in the top byte (shift 24) and point 3 in the lowest (shift 0); the 0x7f mask drops
// bit 7, so a byte 0xC5 reads as 69.
int32_t QV_View_Scale4::field(uint32_t word, int32_t index) { return (word >> (24 - 8 * index)) & 0x7f; }

// Clears the whole byte of point index, then writes the low 7 bits of value: withField(w, 1, 100)
// clears bits 16..23 and ors in 100 << 16, and a value of 200 is stored as 72.
uint32_t QV_View_Scale4::withField(uint32_t word, int32_t index, int32_t value)
{
    const int32_t shift = 24 - 8 * index;
    return (word & ~(0xffu << shift)) | (static_cast<uint32_t>(value & 0x7f) << shift);
}

// The extra + 12 keeps the name index in 0..11 for negative notes, while the octave uses
// truncating division. Note 61 gives names[1] "C#" and 61 / 12 - 3 = 2, so "C#2"; note 0 gives
// "C-3".
void QV_View_Scale4::noteName(int32_t note, char* out, size_t size)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    QV_STD::Snprintf(out, size, "%s%d", names[((note % 12) + 12) % 12], note / 12 - 3);
}

// A 5-pixel margin on every side, so a dot drawn 2 pixels beyond a point on the plot's edge still
// lies inside the bounds.
QV_Rect QV_View_Scale4::plotRect() const
{
    return {bounds.x + 5.0f, bounds.y + 5.0f, bounds.width - 10.0f, bounds.height - 10.0f};
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void QV_View_Scale4::setParameterValue(int32_t port, const void* value)
{
    // Copies the byte count that wire.take reports into block, unless wire.isOwn says the pointer
    // is the widget's own buffer; the base class is told the value either way.
    if (port == 0) {
        const params_Info* parameter = ports[0].parameter;
        if (parameter && value && !wire.isOwn(value)) std::memcpy(&block, value, wire.take(parameter, value));
        QV_ViewControl::setParameterValue(port, value);
    } else if (port == 1) {
        QV_ViewControl::setParameterValue(port, value);
    }
}

// Wraps the current block in wire and passes it on as port 0's new value.
void QV_View_Scale4::send() { changeParameterValue(0, wire.wrap(&block)); }

void QV_View_Scale4::sendParameterValue(int32_t port, const void* value)
{
    // Ports out of range or without a parameter are ignored; without the view manager or its
    // editor interface nothing is sent or shown.
    if (port < 0 || port >= numPorts || !ports[port].parameter) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    const params_Info* parameter = ports[port].parameter;
    vi->setParameterFromView(parameter->ParamID, value);
    // Once the parameter is set, hint record 0 gets the parameter's module as source, "Velocity
    // Scale" or "Key Scale" as tag, and text such as "Vel64 -> 100" or "C#2 -> 100"; publishHint
    // then shows it.
    QV_FeedbackRecord* hint = vm->getHintRecord(0);
    if (!hint) return;
    hint->source = const_cast<QV_ModuleEntry*>(vi->getModuleInfo(parameter->moduleID));
    QV_STD::copyText(hint->tag, sizeof hint->tag, secondary ? "Velocity Scale" : "Key Scale");
    char text[64];
    if (secondary) {
        QV_STD::Snprintf(text, sizeof text, "Vel%d -> %d", infoPosition, infoLevel);
    } else {
        char note[16];
        noteName(infoPosition, note, sizeof note);
        QV_STD::Snprintf(text, sizeof text, "%s -> %d", note, infoLevel);
    }
    QV_STD::copyText(hint->text, sizeof hint->text, text);
    vm->publishHint(0, 1);
}

// ---------------------------------------------------------------------------
// Geometry and mouse
// ---------------------------------------------------------------------------

QV_Point QV_View_Scale4::velocityPoint(uint32_t positions, uint32_t levels, int32_t index)
{
    // Velocity positions span the whole plot: position 0 is the left edge and 127 the right; level
    // 127 is the top and 0 the bottom.
    const QV_Rect p = plotRect();
    const float position = static_cast<float>(field(positions, index));
    const float level = static_cast<float>(field(levels, index));
    return {position / 127.0f * p.width + p.x, (1.0f - level / 127.0f) * p.height + p.y};
}

QV_Point QV_View_Scale4::keyPoint(uint32_t positions, uint32_t levels, int32_t index)
{
    const QV_Rect p = plotRect();
    // Notes below 20 are drawn on the left edge and notes above 110 on the right; note 65 gives
    // (65 - 20) / 90 = 0.5, the middle of the plot.
    const float e = std::clamp(static_cast<float>(field(positions, index) - 20), 0.0f, 90.0f);
    const float level = static_cast<float>(field(levels, index));
    return {e / 90.0f * p.width + p.x, (1.0f - level / 127.0f) * p.height + p.y};
}

QV_Point QV_View_Scale4::pointAt(int32_t index)
{
    return secondary ? velocityPoint(block.velocityPositions, block.velocityLevels, index)
                     : keyPoint(block.keyPositions, block.keyLevels, index);
}

bool QV_View_Scale4::mouseDown(const QV_Point& point, int32_t /*modifiers*/)
{
    lastMouse = point;
    pressPoint = point;
    grabMoved = false;
    grabbed = -1;
    // 49 is 7 squared, so only points within 7 pixels can be grabbed; on a tie the lower index
    // wins because a later point must be strictly closer.
    float best = 49.0f;
    for (int32_t i = 0; i < 4; ++i) {
        const QV_Point at = pointAt(i);
        const float dx = at.x - point.x;
        const float dy = at.y - point.y;
        const float d = dx * dx + dy * dy;
        if (d <= best && (grabbed < 0 || d < best)) {
            best = d;
            grabbed = i;
            grabView = at;
        }
    }
    // With no point that close the press is refused; otherwise the block is sent at once so the
    // hint shows the grabbed point's values.
    if (grabbed < 0) return false;
    const uint32_t positions = secondary ? block.velocityPositions : block.keyPositions;
    const uint32_t levels = secondary ? block.velocityLevels : block.keyLevels;
    infoPosition = field(positions, grabbed);
    infoLevel = field(levels, grabbed);
    send();
    return true;
}

void QV_View_Scale4::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    // grabView follows the mouse by deltas from lastMouse, so the point keeps its offset from
    // where the press landed.
    if (grabbed < 0) return;
    const float dx = point.x - lastMouse.x;
    grabView.x += dx;
    grabView.y += point.y - lastMouse.y;
    lastMouse = point;
    // The drag law and the drawing map notes and levels slightly apart: a
    // point that has not been moved keeps its values (a click changes
    // nothing), though the block is still sent.
    grabMoved = grabMoved || point.x != pressPoint.x || point.y != pressPoint.y;
    if (!grabMoved) {
        send();
        return;
    }
    const QV_Rect p = plotRect();
    if (p.width <= 0.0f || p.height <= 0.0f) return;
    // For the velocity curve ex = 0.5 gives trunc(63.5) = 63; for the key curve 21 - trunc(0.5 *
    // -88) = 65, kept within notes 21..109.
    const float ex = (grabView.x - p.x) / p.width;
    const int32_t position = secondary ? std::clamp(static_cast<int32_t>(std::trunc(ex * 127.0f)), 0, 127)
                                       : std::clamp(21 - static_cast<int32_t>(std::trunc(ex * -88.0f)), 21, 109);
    // Level is 127 at the top of the plot and 0 at the bottom: a quarter of the way down gives 127
    // - trunc(31.75) = 96.
    const int32_t level =
        std::clamp(127 - static_cast<int32_t>(std::trunc((grabView.y - p.y) / p.height * 127.0f)), 0, 127);

    uint32_t& positions = secondary ? block.velocityPositions : block.keyPositions;
    uint32_t& levels = secondary ? block.velocityLevels : block.keyLevels;
    positions = withField(positions, grabbed, position);
    levels = withField(levels, grabbed, level);
    // The points keep their order: the grabbed one trades places with each
    // neighbour it passes.
    auto swapWith = [&](int32_t other) {
        const int32_t p1 = field(positions, grabbed), l1 = field(levels, grabbed);
        positions = withField(withField(positions, grabbed, field(positions, other)), other, p1);
        levels = withField(withField(levels, grabbed, field(levels, other)), other, l1);
        grabbed = other;
    };
    // Only this event's horizontal direction is checked, so a drag to the right only passes
    // right-hand neighbours; each swap moves grabbed along, so it keeps naming the dragged point.
    if (dx > 0.0f) {
        while (grabbed < 3 && field(positions, grabbed + 1) < position) swapWith(grabbed + 1);
    } else if (dx < 0.0f) {
        while (grabbed > 0 && field(positions, grabbed - 1) > position) swapWith(grabbed - 1);
    }
    // Stored before send so the hint text describes the new values.
    infoPosition = position;
    infoLevel = level;
    send();
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Scale4::createMenu(const QV_Point& point, bool open)
{
    // With open set a popup is begun with the control's name as its first item; the base items
    // follow, then a separator and the secondary toggle, checked while the velocity curve is
    // shown. Without open the items are only added.
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, (1 << 16) | k_kindOwn, "secondary", nullptr, secondary ? k_stateChecked : k_stateChoice,
                    nullptr);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Scale4::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 is the title item and does nothing. Argument 1 flips secondary and redraws, since
    // pointAt then maps the other curve; other items go to the base class.
    if (index == 0 || !item) return true;
    if (menuValue == k_contextMenuTag && (item->id & 0xffff) == k_kindOwn) {
        if ((item->id >> 16) == 1) {
            secondary = secondary ? 0 : 1;
            invalidate();
        }
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing and setup text
// ---------------------------------------------------------------------------

void QV_View_Scale4::draw(QV_Context* context)
{
    // Layers: background fill, a border inset by half a pixel, the background graphic, then line
    // and dots; a null colour skips its layer.
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    if (colours[k_background]) {
        context->setPaintColour(colours[k_background]);
        context->fillRect(bounds);
    }
    if (colours[k_border]) {
        context->setPaintColour(colours[k_border]);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 0.8f);
    }
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    QV_Point points[4];
    for (int32_t i = 0; i < 4; ++i) points[i] = pointAt(i);
    const QV_Rect plot = plotRect();
    if (colours[k_line]) {
        // The line runs from the left edge at the first point's height to the right edge at the
        // last point's height, so the curve is flat outside its points.
        const QV_Point chain[6] = {
            {plot.x, points[0].y}, points[0], points[1], points[2], points[3], {plot.x + plot.width, points[3].y}};
        context->setPaintColour(colours[k_line]);
        context->drawPolyline(chain, 6, 0.8f, false);
    }
    if (colours[k_dot]) {
        context->setPaintColour(colours[k_dot]);
        for (const QV_Point& p : points)
            context->fillRect({std::trunc(p.x) - 2.0f, std::trunc(p.y) - 2.0f, 5.0f, 5.0f});
    }
}

void QV_View_Scale4::writeSetupText(FILE* file)
{
    QV_ViewControl::writeSetupText(file);
    // Written only while the velocity curve is shown; setProperty reads it back to set secondary,
    // and without it secondary stays 0.
    if (!file || !secondary) return;
    char line[128];
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='scaleVal' id='0' value='YES'", name);
    std::fputs(line, file);
}

void QV_View_Scale4::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (propertyName && valueText && std::strcmp(propertyName, "scaleVal") == 0 && std::strcmp(valueText, "YES") == 0)
        secondary = 1;
}
