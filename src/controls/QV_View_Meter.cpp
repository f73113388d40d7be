/*
 * Shows a parameter as a meter and keeps it current by polling rather than by pushes. timer()
 * reads port 0's value from the editor interface and decides whether the change is big enough to
 * redraw. Depending on the mode it may instead re-send the module's other parameters or light a
 * lamp. It also polls the byte blocks on ports 1 and 2 into levels and divisor, and draw() renders
 * all of that state. The mode flags are toggled from the context menu, saved by writePropertyLines
 * and read back by setProperty. Cloning a running-light meter chains the next lamp.
 */
#include "controls/QV_View_Meter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/QV_LinearParts.h"
#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Port 0 accepts a meter parameter, while ports 1 and 2 accept complex binary blocks whose byte
// size is read from the block's maxValue when polled.
constexpr int32_t k_meterKinds[] = {k_meter};
constexpr int32_t k_blockKinds[] = {k_complexBinary};
const QV_PortDefinition k_meterPorts[3] = {
    {0, "Meter Value", 1, k_meterKinds}, {1, "MultiMeter", 1, k_blockKinds}, {2, "SurroundVU", 1, k_blockKinds}};
// In multi-meter drawing, channel i paints with colours[i + 2], so "Value" serves both as the bar
// colour and as the first channel's colour.
const char k_meterColourNames[10][32] = {"Background", "Border", "Value",  "Value2", "Value3",
                                         "Value4",     "Value5", "Value6", "Value7", "Value8"};
// "MeterValue" is reused as the lamp frame in running-light mode and as the cell frames of the
// surround display.
const char k_meterGraphicNames[3][32] = {"MeterBackground", "MeterValue", "MeterHandle"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// performMenu handles its own items only when the menu carries this tag, which createMenu sets
// when it opens the menu itself.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
// Own menu entries carry this value in the low 16 bits of their id, and the toggle's command
// number (1 to 5) in the bits above.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// Parameters whose flags share any bit with this mask are skipped by resendModule.
constexpr uint32_t k_notResent = 0x10000500u;
// A level byte with this value marks a channel as absent, and the multi-meter drawing skips it.
constexpr uint8_t k_absent = 255;

// NaN fails both comparisons and is returned unchanged.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

const ControlTypeInfo QV_View_Meter::typeInfo = {"Meter", 103, 16, k_labelBelowCentre, &QV_View_Meter::create,
                                                 nullptr, 0};

QV_ViewControl* QV_View_Meter::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Meter(viewMan, bounds);
}

QV_View_Meter::QV_View_Meter(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), minimum(0.0f), maximum(1.0f), defaultValue(0.0f), value(0.0f), levels{},
      divisor(0), pollCountdown(0), vertical(false), moduleUpdate(false), dimming(false), runningLight(false),
      fromMinimum(false), runningStep(0.0f), runningRange(1.0f)
{
    char meterName[k_guiNameSize];
    QV_STD::Snprintf(meterName, sizeof(meterName), "Meter %d", instanceNumber);
    setName(meterName);
    creator = &QV_View_Meter::create;
    // Registers the three ports, ten colours and three graphics declared above.
    initControl(0, 3, k_meterPorts, 0, nullptr, 10, k_meterColourNames, 3, k_meterGraphicNames, true);
}

QV_View_Meter::~QV_View_Meter() = default;

const ControlTypeInfo* QV_View_Meter::getControlTypeInfo() const { return &typeInfo; }

// Only port 0 copies a range and default; blocks on ports 1 and 2 are sized from maxValue when
// they are polled.
void QV_View_Meter::connectParameterPort(int32_t port, params_Info* parameter)
{
    if (port == 0 && parameter) {
        minimum = parameter->minValue;
        maximum = parameter->maxValue;
        defaultValue = parameter->defaultValue;
    }
    QV_ViewControl::connectParameterPort(port, parameter);
    // Polled from the start; a meter made after the editor opened joins too.
    if (parameter)
        if (QV_ViewMan* vm = getViewManager()) vm->requestTimerChainUpdate();
}

// Every port reports the address of the same float.
void* QV_View_Meter::getPortData(int32_t /*port*/) { return &value; }

void QV_View_Meter::setParameterValue(int32_t port, const void* newValue)
{
    // Copies a float's bytes from the untyped pointer, and only for port 0.
    if (newValue && port == 0) std::memcpy(&value, newValue, sizeof value);
    QV_ViewControl::setParameterValue(port, newValue);
}

// ---------------------------------------------------------------------------
// Polling
// ---------------------------------------------------------------------------

bool QV_View_Meter::pollBlock(int32_t port, int32_t neededBytes, bool withDivisor)
{
    // Copies the block's first k_channels bytes into levels and, when asked, reads an int32
    // divisor stored right after them, returning whether either changed. A missing interface
    // yields null data and returns false.
    params_Info* block = ports[port].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // A block too small for what is read from it is skipped.
    if (!(block->maxValue >= static_cast<float>(neededBytes))) {
        QV_STD::debugPrint("%s: block '%s' holds %.0f bytes, %d needed: skipped", name, block->name,
                           static_cast<double>(block->maxValue), neededBytes);
        return false;
    }
    // The interface is asked for the value only after the size check has passed.
    const auto* data = static_cast<const uint8_t*>(vi ? vi->getParameterValue(block->ParamID) : nullptr);
    if (!data) {
        QV_STD::debugPrint("QV_MultiMeterRecord* mr = (QV_MultiMeterRecord*) is NULL");
        return false;
    }
    bool changed = false;
    if (withDivisor) {
        int32_t d = 0;
        // memcpy reads the divisor at byte offset k_channels without needing that address to be
        // aligned.
        std::memcpy(&d, data + k_channels, sizeof d);
        if (d != divisor) {
            divisor = d;
            changed = true;
        }
    }
    // Comparing the bytes first means unchanged levels do not trigger an invalidate.
    if (std::memcmp(levels, data, k_channels) != 0) {
        std::memcpy(levels, data, k_channels);
        changed = true;
    }
    return changed;
}

// Pushes each parameter of the meter's module back through extern_setParameter, skipping
// meter-kind parameters and flagged ones. Only timer calls this, in module-update mode, whenever
// the meter value changes.
void QV_View_Meter::resendModule(const params_Info* meter)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    const int32_t n = vi->getNumAllParameters();
    for (int32_t i = 0; i < n; ++i) {
        params_Info* p = vi->getParameterInfo(i, false);
        if (!p || p->moduleID != meter->moduleID || paramKind(p->type) == k_meter) continue;
        if (static_cast<uint32_t>(p->flags) & k_notResent) continue;
        if (const void* current = vi->getParameterValue(p->ParamID))
            vi->extern_setParameter(p->ParamID, current, false);
    }
}

void QV_View_Meter::timer()
{
    QV_ViewControl::timer();
    // Only a meter in sight keeps its module running: the followers of a page
    // not shown cost the audio thread nothing (binding took the hold).
    const bool shown = isVisible(false);
    // A hidden meter passes null to showMeter, and this call is made on every tick, not just when
    // visibility changes.
    if (ports[0].parameter)
        if (QV_View_Interface* vi = getViewManager() ? getViewManager()->getEditorInterface() : nullptr)
            vi->showMeter(&ports[0], shown ? ports[0].parameter : nullptr);
    if (!shown) return;
    if (ports[1].parameter || ports[2].parameter) {
        // After a change the blocks are polled on every tick; otherwise the countdown goes back to
        // 4 and is decremented per tick, so 4, 3, 2, 1, 0, -1 means a poll on every fifth tick.
        if (--pollCountdown < 0) {
            bool changed = false;
            if (ports[1].parameter) changed |= pollBlock(1, k_multiMeterBytes, true);
            if (ports[2].parameter) changed |= pollBlock(2, k_surroundBytes, false);
            pollCountdown = changed ? 0 : 4;
            if (changed) invalidate();
        }
    }
    params_Info* meter = ports[0].parameter;
    if (!meter) return;
    float d = 0.0f;
    // If no current value can be read, the last value is kept and nothing is redrawn.
    if (!QV_Linear::currentValue(this, meter, &d)) return;
    if (runningLight) {
        if (d == value) return;
        // The same window the lamp is drawn with.
        const bool redraw = inWindow(d) != inWindow(value) || (dimming && inWindow(d));
        value = d;
        if (redraw) invalidate();
        return;
    }
    // In module-update mode the value is stored and the module re-sent, but the meter is not
    // invalidated here.
    if (moduleUpdate) {
        if (d != value) {
            value = d;
            resendModule(meter);
        }
        return;
    }
    QV_Graphic* frames = graphics[1];
    bool redraw = false;
    if (frames) {
        // With frames, a redraw happens only when the frame index changes. With 11 frames f is 10:
        // a value of 0.42 against 0.44 both give frame 4 and no redraw, while 0.46 gives frame 5.
        // Because value is kept when nothing is redrawn, small steps are measured against the last
        // drawn value.
        const float f = static_cast<float>(frames->getNumChildren() - 1);
        redraw = std::lround(f * value) != std::lround(f * d);
    } else {
        // Without frames the threshold is an absolute 0.01 in parameter units.
        redraw = std::fabs(d - value) > 0.01f;
    }
    if (redraw) {
        value = d;
        invalidate();
    }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Meter::draw(QV_Context* context)
{
    if (!context) return;
    const float shown = clampTo(value, minimum, maximum);
    const float range = maximum - minimum;
    // For example, a minimum of -60, a maximum of 0 and a value of -15 give c = 45 / 60 = 0.75.
    float c = (shown - minimum) / range;
    // An empty range draws at the minimum.
    c = std::isfinite(c) ? (c > 1.0f ? 1.0f : c) : 0.0f;
    // Layers are drawn in this order: background graphic, fill colour, then a one-pixel border
    // drawn on half-pixel centres.
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    const QV_Rect inner{bounds.x + 1.0f, bounds.y + 1.0f, bounds.width - 2.0f, bounds.height - 2.0f};
    if (ports[0].parameter) {
        bool more = true;
        if (graphics[1]) {
            // With lamp frames, frame 1 or frame 0 is chosen by the window and nothing else is
            // drawn for port 0.
            if (runningLight) {
                graphics[1]->drawFrame(context, bounds, inWindow(value) ? 1.0f : 0.0f, 0.0f, 1.0f, nullptr, nullptr);
                more = false;
            } else {
                graphics[1]->drawFrame(context, bounds, c, 0.0f, 1.0f, nullptr, nullptr);
            }
        }
        if (more && runningLight) {
            more = inWindow(value);
            // When dimming, c starts at 1 at runningStep and falls to 0 at runningStep +
            // runningRange. With a step of 0.25, a range of 0.25 and a value of 0.3125, c is 0.75.
            c = dimming ? 1.0f - (value - runningStep) / runningRange : 1.0f;
        }
        if (more && colours[2]) {
            if (runningLight) {
                // A lamp that dims through its window: the colour's alpha times c.
                const uint32_t rgba = colours[2]->getPacked();
                // The alpha byte is scaled and rounded: an alpha of 200 at c = 0.75 becomes 150.
                const float alpha = static_cast<float>(rgba & 0xffu) * clampTo(c, 0.0f, 1.0f);
                context->setColourPacked((rgba & 0xffffff00u) | static_cast<uint32_t>(alpha + 0.5f));
                context->fillRect(inner);
            } else {
                context->setPaintColour(colours[2]);
                context->fillRect(QV_Linear::valueBar(inner, vertical, range, minimum, shown, fromMinimum));
            }
        }
        if (more && graphics[2]) {
            QV_Graphic* handle = graphics[2];
            const float gw = handle->getWidth();
            const float gh = handle->getHeight();
            QV_Rect place = bounds;
            // The handle keeps its aspect ratio across the fixed side and slides along the free
            // side by c; when vertical, c = 1 puts it at the top. A horizontal 100x20 meter with a
            // 10x20 handle places it at bounds.x + 90c.
            if (vertical && gw > 0.0f) {
                place.height = gh * bounds.width / gw;
                place.y = bounds.y + (bounds.height - place.height) * (1.0f - c);
            } else if (!vertical && gh > 0.0f) {
                place.width = gw * bounds.height / gh;
                place.x = bounds.x + (bounds.width - place.width) * c;
            }
            handle->drawFrame(context, place, c, 0.0f, 1.0f, nullptr, nullptr);
        }
    }
    // Each channel draws a one-pixel tick at level / divisor. With a divisor of 200, a level of
    // 100 on a horizontal meter 101 wide gives x = bounds.x + 50.
    if (ports[1].parameter) {
        float e = 0.003937008f;
        if (divisor < 1)
            QV_STD::debugPrint("div not set - %d", divisor);
        else
            e = 1.0f / static_cast<float>(divisor);
        for (int32_t i = 0; i < k_channels; ++i) {
            if (levels[i] == k_absent) continue;
            if (colours[i + 2]) context->setPaintColour(colours[i + 2]);
            // A level above the block's divisor still marks the far end.
            const float level = clampTo(static_cast<float>(levels[i]) * e, 0.0f, 1.0f);
            if (vertical) {
                const float y = bounds.y + (1.0f - level) * (bounds.height - 1.0f);
                context->fillRect({bounds.x, y, bounds.width, 1.0f});
            } else {
                const float x = bounds.x + level * (bounds.width - 1.0f);
                context->fillRect({x, bounds.y, 1.0f, bounds.height});
            }
        }
    }
    if (ports[2].parameter && graphics[1]) {
        // Eight whole-pixel columns that share the width exactly: rounding
        // every column up would run the last ones past the meter.
        const float row = std::trunc(bounds.height / 2.0f);
        for (int32_t i = 0; i < k_channels; ++i) {
            // At a width of 100, column 0 spans 0 to 12 and column 1 spans 12 to 25 (width 13), so
            // the columns always end exactly at the right edge.
            const float x = bounds.x + std::trunc(bounds.width * static_cast<float>(i) / 8.0f);
            const float column = bounds.x + std::trunc(bounds.width * static_cast<float>(i + 1) / 8.0f) - x;
            // The high nibble drives the upper cell and the low nibble the lower one, each on a
            // 0-15 scale; a byte of 0xA3 gives 10/15 and 3/15.
            graphics[1]->drawFrame(context, {x, bounds.y, column, row}, static_cast<float>(levels[i] >> 4) / 15.0f,
                                   0.0f, 1.0f, nullptr, nullptr);
            graphics[1]->drawFrame(context, {x, bounds.y + row, column, row},
                                   static_cast<float>(levels[i] & 15) / 15.0f, 0.0f, 1.0f, nullptr, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Menus, cloning, setup text
// ---------------------------------------------------------------------------

bool QV_View_Meter::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // When called with open false, the items are appended to a menu someone else began, and the
    // method returns true without showing it.
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const struct
    {
        const char* text;
        bool on;
    } entries[] = {{"vertical", vertical},
                   {"ModuleUpdate", moduleUpdate},
                   {"Dimming", dimming},
                   {"RunningLight", runningLight},
                   {"FromMinimum", fromMinimum}};
    // Item i gets command i + 1, so "Dimming" (i = 2) has the id (3 << 16) | k_kindOwn.
    for (int32_t i = 0; i < 5; ++i)
        vm->addMenuItem(0, ((i + 1) << 16) | k_kindOwn, entries[i].text, nullptr,
                        entries[i].on ? k_stateChecked : k_stateChoice, nullptr);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Meter::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (menuValue == k_contextMenuTag && item && (item->id & 0xffff) == k_kindOwn) {
        bool* modes[] = {&vertical, &moduleUpdate, &dimming, &runningLight, &fromMinimum};
        // An own item whose command is out of range is still consumed and returns true.
        const int32_t command = item->id >> 16;
        if (command >= 1 && command <= 5) {
            *modes[command - 1] = !*modes[command - 1];
            invalidate();
        }
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_View_Meter::copyPropertiesTo(QV_ViewControl* target)
{
    QV_ViewControl::copyPropertiesTo(target);
    // vertical, dimming and fromMinimum are copied to another meter.
    auto* other = dynamic_cast<QV_View_Meter*>(target);
    if (!other) return;
    other->vertical = vertical;
    other->dimming = dimming;
    other->fromMinimum = fromMinimum;
    // The clone binds the same parameter and its window starts where this one ends: a step of 0.25
    // with a range of 0.25 gives the clone a step of 0.5.
    if (runningLight) {
        // The clone is the next lamp of the chain.
        if (ports[0].parameter) other->connectParameterPort(0, ports[0].parameter);
        other->runningLight = true;
        other->runningStep = runningStep + runningRange;
        other->runningRange = runningRange;
    }
}

void QV_View_Meter::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    QV_Linear::writeDirectionLine(file, name, vertical);
    char line[192];
    // Only flags that are on get written, since setProperty restores each of them from its
    // presence alone.
    const auto yes = [&](const char* key) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='%s' id='0' value='Yes'", name, key);
        std::fputs(line, file);
    };
    if (moduleUpdate) yes("ModuleUpdate");
    if (dimming) yes("Dimming");
    if (fromMinimum) yes("FromMinimum");
    if (runningLight) {
        yes("RunningLight");
        // The window values are written with two decimals.
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='runningStep' id='0' value='%.2f'", name,
                         static_cast<double>(runningStep));
        std::fputs(line, file);
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='runningRange' id='0' value='%.2f'", name,
                         static_cast<double>(runningRange));
        std::fputs(line, file);
    }
}

void QV_View_Meter::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && valueText) {
        float f = 0.0f;
        // "direction" becomes vertical only for the text "vertical", and FromMinimum needs "Yes".
        // ModuleUpdate, Dimming and RunningLight turn on for any value text and are never turned
        // off here. A number that fails to parse leaves its field unchanged.
        if (std::strcmp(propertyName, "direction") == 0)
            vertical = std::strcmp(valueText, "vertical") == 0;
        else if (std::strcmp(propertyName, "ModuleUpdate") == 0)
            moduleUpdate = true;
        else if (std::strcmp(propertyName, "Dimming") == 0)
            dimming = true;
        else if (std::strcmp(propertyName, "RunningLight") == 0)
            runningLight = true;
        else if (std::strcmp(propertyName, "FromMinimum") == 0)
            fromMinimum = std::strcmp(valueText, "Yes") == 0;
        else if (std::strcmp(propertyName, "runningStep") == 0 && std::sscanf(valueText, "%f", &f) == 1)
            runningStep = f;
        else if (std::strcmp(propertyName, "runningRange") == 0 && std::sscanf(valueText, "%f", &f) == 1)
            runningRange = f;
    }
    // The base class always receives the property too, even when the name or value is null.
    QV_ViewControl::setProperty(propertyName, id, valueText);
}
