/*
 * Implements the step editor's ports, geometry, mouse gestures and timer polling. Incoming "Steps"
 * blocks are copied into steps and clamped, while "NumSteps" and "StepMode" change the count and
 * drawing style. Each press first takes a backup. Each drag then rewrites steps from the backup or
 * from the previous pointer position, clamps them, undoes changes to unmarked steps and sends the
 * whole block through sendSteps. Shift and warp pack the selected steps of the backup into the
 * workbench, transform them and write them back. The timer reads the wave-mode, meter and
 * wave-value parameters to pick the display, the highlighted step and the scope's phase.
 */
#include "editors/QV_View_GenericStep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Context.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_binaryKinds[] = {k_complexBinary};
constexpr int32_t k_meterKinds[] = {k_meter};
constexpr int32_t k_intKinds[] = {k_int};
// The order of these entries must match the Port enum, because the enum values are used as port
// indices.
const QV_PortDefinition k_stepPorts[6] = {
    {0, "Steps", 1, k_binaryKinds}, {1, "Meter", 1, k_meterKinds},    {2, "NumSteps", 1, k_intKinds},
    {3, "StepMode", 1, k_intKinds}, {4, "WaveMode", 1, k_meterKinds}, {5, "WaveVal", 1, k_meterKinds},
};
const char k_stepColourNames[7][32] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter"};
const char k_stepGraphicNames[1][32] = {"Background"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// 128 steps of 4 bytes each gives 512 bytes, which is the size of steps.
constexpr int32_t k_blockBytes = QV_View_GenericStep::k_maxSteps * 4;
// A "Steps" parameter claiming more than this is a broken record: only the
// steps are sent.
constexpr int32_t k_maxForeignBytes = 1 << 20;

float clampUnit(float v)
{
    if (!(v == v)) return 0.0f; // a broken block's NaN becomes silence, not a stuck step
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// memcpy reads the first four bytes of a raw parameter pointer without depending on its alignment
// or type.
float readFloat(const void* data)
{
    float v = 0.0f;
    std::memcpy(&v, data, sizeof v);
    return v;
}

} // namespace

// There are 18 counts, so a table index runs from 0 to 17.
const int32_t QV_View_GenericStep::stepCountTable[k_numStepCounts] = {2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                                      11, 12, 16, 24, 32, 48, 64, 96, 128};
int32_t QV_View_GenericStep::altDrawMode = QV_View_GenericStep::k_altErase;
float QV_View_GenericStep::scrapbook[k_maxSteps] = {};
bool QV_View_GenericStep::scrapbookFull = false;

const ControlTypeInfo QV_View_GenericStep::typeInfo = {
    "GenericStep", 132, 68, k_labelBelowCentre, &QV_View_GenericStep::create, nullptr, 0};

QV_ViewControl* QV_View_GenericStep::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_GenericStep(viewMan, bounds);
}

float QV_View_GenericStep::nextNoise() { return QV_Context::nextRandomNoise(); }

// Until ports say otherwise, the editor starts with 16 steps in mode 2 (bars) and shows the steps
// rather than the wave scope.
QV_View_GenericStep::QV_View_GenericStep(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), backup{}, marks{}, selectionActive(false), workbench{}, workbenchSource{},
      workbenchCount(0), numSteps(16), tableMode(false), stepMode(2), stepDisplay(true), highlightedStep(0),
      lastPhase(0.0f), waveValue(0.0f), historyX{}, historyY{}, gestureMode(k_gestureNone), pressIndex(0),
      pressValue(0.0f), previousIndex(0), previousValue(0.0f), lockedStep(-1), lastPoint{0.0f, 0.0f},
      pendingClear(false), stepWidth(1.0f)
{
    char stepName[k_guiNameSize];
    QV_STD::Snprintf(stepName, sizeof(stepName), "GenericStep %d", instanceNumber);
    setName(stepName);
    creator = &QV_View_GenericStep::create;
    initControl(0, 6, k_stepPorts, 0, nullptr, 7, k_stepColourNames, 1, k_stepGraphicNames, true);
    // Until the block arrives the editor shows noise rather than a flat line.
    for (float& s : steps) s = 2.0f * nextNoise() - 1.0f;
    // Each new editor puts the shared alt-draw mode back to erase, for every editor of the
    // process.
    altDrawMode = k_altErase;
}

QV_View_GenericStep::~QV_View_GenericStep() = default;

const ControlTypeInfo* QV_View_GenericStep::getControlTypeInfo() const { return &typeInfo; }

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_GenericStep::connectParameterPort(int32_t port, params_Info* parameter)
{
    // The step count comes from the block's byte size divided by 4. For example, a maximum of 256
    // gives 64 steps, 1000 gives 250 and is capped to 128, and anything below 4 gives 1. In table
    // mode the count belongs to "NumSteps" instead, so this is skipped; if the NumSteps port
    // connects first, the block size is ignored.
    if (parameter && port == k_portSteps && parameter->type == k_complexBinary && !tableMode) {
        const float count = parameter->maxValue / 4.0f;
        numSteps = count >= 1.0f ? (count <= float(k_maxSteps) ? static_cast<int32_t>(count) : k_maxSteps) : 1;
    }
    if (parameter && port == k_portNumSteps && parameter->type == k_int)
        tableMode = parameter->maxValue > 16.0f && parameter->maxValue < 32.0f;
    QV_ViewControl::connectParameterPort(port, parameter);
}

void QV_View_GenericStep::setParameterValue(int32_t port, const void* value)
{
    params_Info* p = port >= 0 && port < numPorts ? ports[port].parameter : nullptr;
    // A value that points at our own steps or sendBuffer is the echo of what this editor sent, so
    // it is not copied back over itself.
    const bool own = value == static_cast<const void*>(steps) || (!sendBuffer.empty() && value == sendBuffer.data());
    if (port == k_portSteps && value && !own && p) {
        const float capacity = p->maxValue;
        // The number of bytes copied is the parameter's capacity clamped to 0..512. For example, a
        // capacity of 100 copies 25 steps and leaves steps 25 to 127 as they were.
        const int32_t bytes =
            capacity > 0.0f ? (capacity < float(k_blockBytes) ? static_cast<int32_t>(capacity) : k_blockBytes) : 0;
        std::memcpy(steps, value, static_cast<size_t>(bytes / 4) * 4);
        for (int32_t i = 0; i < bytes / 4; ++i) steps[i] = clampUnit(steps[i]);
    } else if (port == k_portNumSteps && value) {
        const float v = readFloat(value);
        int32_t count = numSteps;
        if (tableMode) {
            // The value is truncated to a table index, with values at or below 0 going to 0 and
            // values of 17 or more going to 17. For example, 11.6 gives index 11, which is 16
            // steps.
            const int32_t index = v > 0.0f ? (v < float(k_numStepCounts - 1) ? static_cast<int32_t>(v) : 17) : 0;
            count = stepCountTable[index];
        } else {
            // Direct counts are limited to 1..128, so for example 0 gives 1 and 200 gives 128.
            count = v > 1.0f ? (v < float(k_maxSteps) ? static_cast<int32_t>(v) : k_maxSteps) : 1;
        }
        if (count != numSteps) {
            numSteps = count;
            invalidate();
        }
    } else if (port == k_portStepMode && value) {
        const float v = readFloat(value);
        // NaN, infinite or huge values become -1, which draw treats as an unknown mode and draws
        // no steps.
        const int32_t mode = std::isfinite(v) && std::fabs(v) < 1e6f ? static_cast<int32_t>(v) : -1;
        if (mode != stepMode) {
            stepMode = mode;
            invalidate();
        }
    }
    // The base class still receives every value, including the echoes skipped above.
    QV_ViewControl::setParameterValue(port, value);
}

void QV_View_GenericStep::sendParameterValue(int32_t port, const void* value)
{
    if (port != k_portSteps) {
        QV_ViewControl::sendParameterValue(port, value);
        return;
    }
    params_Info* p = ports[k_portSteps].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!p || !vi) return;
    // A Steps value skips the base class: it goes straight through the editor interface and then
    // fills hint record 0 with the edited step.
    vi->setParameterFromView(p->ParamID, value);
    QV_FeedbackRecord* fb = vm->getHintRecord(0);
    if (!fb) return;
    fb->source = const_cast<QV_ModuleEntry*>(vi->getModuleInfo(p->moduleID));
    QV_STD::copyText(fb->tag, sizeof fb->tag, "Step Value");
    // The hint names the last touched step, numbered from 1, with its value in percent. For
    // example, previousIndex 3 with value 0.5 shows "#4=50.00".
    const int32_t step = std::clamp(previousIndex, 0, numSteps - 1);
    QV_STD::Snprintf(fb->text, sizeof fb->text, "#%d=%.2f", step + 1, static_cast<double>(steps[step] * 100.0f));
    vm->publishHint(0, 1);
}

void QV_View_GenericStep::sendSteps()
{
    const params_Info* p = ports[k_portSteps].parameter;
    const float capacity = p ? p->maxValue : 0.0f;
    // With a capacity of 512 or less, a NaN capacity, or over 1 MiB, only the 512 bytes of steps
    // are sent. For example, a capacity of 1024 builds a 1024-byte buffer instead.
    if (!(capacity > float(k_blockBytes)) || capacity > float(k_maxForeignBytes)) {
        changeParameterValue(k_portSteps, steps);
        return;
    }
    // The bytes past the steps keep what the parameter holds.
    sendBuffer.assign(static_cast<size_t>(capacity), 0);
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // If no value is held, the bytes past the steps stay zero.
    if (const void* held = vi ? vi->getParameterValue(p->ParamID) : nullptr)
        std::memcpy(sendBuffer.data(), held, sendBuffer.size());
    std::memcpy(sendBuffer.data(), steps, sizeof steps);
    // Sending sendBuffer's own pointer lets setParameterValue recognise the echo and not copy it
    // back.
    changeParameterValue(k_portSteps, sendBuffer.data());
}

void QV_View_GenericStep::clampSteps()
{
    // All 128 entries are clamped, including those past numSteps.
    for (float& s : steps) s = clampUnit(s);
}

void QV_View_GenericStep::takeBackup() { std::memcpy(backup, steps, sizeof backup); }

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

QV_Rect QV_View_GenericStep::innerRect() const
{
    // The steps sit inside a 5-pixel margin on each side.
    return {bounds.x + 5.0f, bounds.y + 5.0f, bounds.width - 10.0f, bounds.height - 10.0f};
}

float QV_View_GenericStep::computeStepWidth() const
{
    // Steps are whole pixels wide while they fit; with more steps than
    // pixels they share the width, so that they stay inside the editor and
    // the last pixel still reaches the last step. The hit test divides by
    // the width: an editor with no inner room keeps one pixel.
    const float inner = innerRect().width;
    const float n = static_cast<float>(numSteps > 0 ? numSteps : 1);
    // For example, an inner width of 200 with 16 steps gives 12 px per step. An inner width of 100
    // with 128 steps truncates to 0, so the share 0.78125 is used instead.
    const float w = std::trunc(inner / n);
    if (w >= 1.0f) return w;
    return inner > 0.0f ? inner / n : 1.0f;
}

QV_Point QV_View_GenericStep::getStepPoint(int32_t step)
{
    const QV_Rect r = innerRect();
    stepWidth = computeStepWidth();
    // A step outside 0..127 is placed at value 0, on the centre line.
    const float v = step >= 0 && step < k_maxSteps ? steps[step] : 0.0f;
    // The value +1 maps to the top of the inner rectangle, 0 to the middle and -1 to the bottom; x
    // is the step's left edge.
    return {r.x + static_cast<float>(step) * stepWidth, r.y + r.height / 2.0f - (r.height / 2.0f) * v};
}

void QV_View_GenericStep::pointToStep(float x, float y, int32_t* step, float* stepValue)
{
    const QV_Rect r = innerRect();
    stepWidth = computeStepWidth();
    // trunc rounds toward zero, so a point up to one step left of the inner rectangle still maps
    // to step 0, and -1 starts only a full step further left.
    const float index = std::trunc((x - r.x) / stepWidth);
    // Far outside the editor still names a step beyond the ends.
    if (step) *step = index < -1e6f ? -1000000 : (index > 1e6f ? 1000000 : static_cast<int32_t>(index));
    const float half = r.height / 2.0f;
    // This is the inverse of getStepPoint's height. It is not clamped, so a point above the
    // rectangle gives a value above 1.
    if (stepValue) *stepValue = half != 0.0f ? (r.y + half - y) / half : 0.0f;
}

QV_Point QV_View_GenericStep::adjustedPoint(const QV_Point& point)
{
    QV_Point p = point;
    // stepMode 1 is the lines style.
    if (stepMode == 1) p.x += computeStepWidth() / 2.0f;
    return p;
}

// ---------------------------------------------------------------------------
// Workbench
// ---------------------------------------------------------------------------

void QV_View_GenericStep::prepareWorkbench()
{
    // The workbench is filled from the backup, not from steps, so each drag transforms the values
    // as they were at the press rather than piling up changes.
    workbenchCount = 0;
    for (int32_t i = 0; i < numSteps; ++i) {
        if (selectionActive && !marks[i]) continue;
        workbench[workbenchCount] = backup[i];
        workbenchSource[workbenchCount] = backup[i];
        ++workbenchCount;
    }
    QV_STD::debugPrint("prepareWorkbench - %d samples", workbenchCount);
}

void QV_View_GenericStep::commitWorkbench()
{
    int32_t written = 0;
    // Values are written back in the same order they were packed, stopping after workbenchCount
    // values.
    for (int32_t i = 0; i < numSteps && written < workbenchCount; ++i) {
        if (selectionActive && !marks[i]) continue;
        steps[i] = workbench[written++];
    }
    QV_STD::debugPrint("commitWorkbench - %d samples", written);
}

void QV_View_GenericStep::restoreUnselected()
{
    if (!selectionActive) return;
    // This loop covers all 128 steps, so unmarked steps past numSteps also return to their backup
    // values.
    for (int32_t i = 0; i < k_maxSteps; ++i)
        if (!marks[i]) steps[i] = backup[i];
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_GenericStep::mouseDown(const QV_Point& point, int32_t modifiers)
{
    gestureMode = k_gestureNone;
    pendingClear = false;
    // With the wave scope shown or no Steps parameter connected, the press is not taken (false)
    // and no gesture starts.
    if (!stepDisplay || !ports[k_portSteps].parameter) return false;
    // The secondary button opens the menu without taking a backup or starting a gesture.
    if (modifiers & k_modSecondary) return openEditMenu(point);
    lockedStep = -1;
    lastPoint = adjustedPoint(point);
    pointToStep(lastPoint.x, lastPoint.y, &pressIndex, &pressValue);
    previousIndex = pressIndex;
    previousValue = pressValue;
    const bool pressInside = pressIndex >= 0 && pressIndex < numSteps;

    // A first shift press clears the old marks and starts a new selection from the pressed step. A
    // shift press on a marked step starts a deselect drag, and any other shift press extends the
    // selection.
    if (modifiers & k_modShift) {
        if (!selectionActive) {
            std::memset(marks, 0, sizeof marks);
            if (pressInside) marks[pressIndex] = 1;
            selectionActive = true;
            gestureMode = k_select;
        } else if (pressInside && marks[pressIndex]) {
            marks[pressIndex] = 0;
            gestureMode = k_deselect;
        } else {
            gestureMode = k_select;
        }
        invalidate();
        return true;
    }
    // The backup is taken before every edit gesture, because line and alt-draw restore from it and
    // the workbench reads from it.
    takeBackup();
    // Control and alt presses change nothing yet; the steps only move once the pointer drags.
    if (modifiers & k_modControl) {
        gestureMode = k_line;
        return true;
    }
    if (modifiers & k_modAlt) {
        gestureMode = k_altDraw;
        return true;
    }
    gestureMode = k_freehand;
    const int32_t h = highlightedStep;
    // In bars mode a press can grab the playing step. If steps are narrower than 6 px, the press
    // must fall within 5 steps of it and within 0.5 of its value; otherwise it must hit that step
    // exactly. The drag then stays on that step.
    if (stepMode == 2 && h >= 0 && h < numSteps) {
        const bool near = stepWidth < 6.0f ? std::abs(pressIndex - h) < 5 && std::fabs(pressValue - steps[h]) < 0.5f
                                           : pressIndex == h;
        if (near) {
            pressIndex = h;
            previousIndex = h;
            lockedStep = h;
        }
    }
    // With no selection, or on a marked step, the step is set at once. A press on an unmarked step
    // while a selection exists only sets pendingClear, so that a plain click can drop the
    // selection on release.
    if (!selectionActive || (pressIndex >= 0 && pressIndex < numSteps && marks[pressIndex])) {
        if (pressIndex >= 0 && pressIndex < numSteps) {
            const float v = clampUnit(pressValue);
            // The block is sent only if the value actually changed.
            if (v != steps[pressIndex]) {
                steps[pressIndex] = v;
                sendSteps();
            }
        }
    } else {
        pendingClear = true;
    }
    return true;
}

void QV_View_GenericStep::dragFreehand(const QV_Point& point)
{
    lastPoint = adjustedPoint(point);
    int32_t c = 0;
    float v = 0.0f;
    pointToStep(lastPoint.x, lastPoint.y, &c, &v);
    const int32_t target = lockedStep >= 0 ? lockedStep : c;
    const int32_t from = previousIndex;
    // Every step between the previous and the current pointer step is filled by linear
    // interpolation, so a fast move leaves no gaps. For example, from step 2 at 0.0 to step 5 at
    // 0.6 the steps become 0, 0.2, 0.4 and 0.6. The range is clamped to the steps in use.
    const int32_t lo = std::max(std::min(from, target), 0);
    const int32_t hi = std::min(std::max(from, target), numSteps - 1);
    for (int32_t i = lo; i <= hi; ++i) {
        const float t = target == from ? 1.0f : static_cast<float>(i - from) / static_cast<float>(target - from);
        steps[i] = clampUnit(previousValue + (v - previousValue) * t);
    }
    previousIndex = target;
    previousValue = v;
}

// Line and alt-draw: the range between the press and the pointer's step.
void QV_View_GenericStep::dragRange(const QV_Point& point)
{
    lastPoint = adjustedPoint(point);
    int32_t c = 0;
    float v = 0.0f;
    pointToStep(lastPoint.x, lastPoint.y, &c, &v);
    c = std::clamp(c, 0, numSteps - 1);
    previousIndex = c;
    const int32_t lo = std::min(pressIndex, c);
    const int32_t hi = std::max(pressIndex, c);
    // Every step outside the press-to-pointer range is taken from the backup, so shrinking the
    // drag undoes the steps it left.
    for (int32_t i = 0; i < k_maxSteps; ++i)
        if (i < lo || i > hi) steps[i] = backup[i];
    // pressIndex may lie outside the steps in use, so the written range is clamped while the
    // interpolation still starts from the press.
    const int32_t first = std::max(lo, 0);
    const int32_t last = std::min(hi, numSteps - 1);
    if (gestureMode == k_line) {
        for (int32_t i = first; i <= last; ++i) {
            // The line runs linearly from the press value to the pointer value. It is unclamped
            // here, because mouseDrag clamps it afterwards.
            const float t = c == pressIndex ? 1.0f : static_cast<float>(i - pressIndex) / float(c - pressIndex);
            steps[i] = pressValue + (v - pressValue) * t;
        }
        return;
    }
    // d is the vertical distance from the press, in value units.
    const float d = v - pressValue;
    switch (altDrawMode) {
    case k_altErase:
        for (int32_t i = first; i <= last; ++i) steps[i] = 0.0f;
        break;
    case k_altScale:
        // Scale multiplies all steps in use by 1 + d, so dragging up by 0.5 gives ×1.5.
        for (int32_t i = 0; i < numSteps; ++i) steps[i] = (1.0f + d) * backup[i];
        break;
    case k_altShift: altDrawShift(c, d); break;
    case k_altWarp: altDrawWarp(c, v); break;
    case k_altFine:
        // Fine mode moves values in hundredths. For example, a backup value of 0.234 with d = 1.2
        // gives trunc(23.4 + 1.2) = 24, which is 0.24.
        for (int32_t i = 0; i < numSteps; ++i) steps[i] = std::trunc(backup[i] * 100.0f + d) * 0.01f;
        break;
    default: break;
    }
}

void QV_View_GenericStep::altDrawShift(int32_t c, float d)
{
    prepareWorkbench();
    const int32_t count = workbenchCount;
    if (count < 1) return;
    int32_t offset = pressIndex - c;
    // A negative offset is raised by whole multiples of count. For example, press 1, pointer 6 and
    // count 4 give -5 + 8 = 3, so each output slot l reads source slot (l + 3) % 4, rotating the
    // steps by the drag and adding d.
    if (offset < 0) offset += ((-offset + count - 1) / count) * count;
    for (int32_t l = 0; l < count; ++l) {
        float w = workbenchSource[(l + offset) % count] + d;
        // Wraps into -1..+1 by whole turns of 2, in one step for any size.
        if (w > 1.0f) w -= 2.0f * std::ceil((w - 1.0f) / 2.0f);
        if (w < -1.0f) w += 2.0f * std::ceil((-1.0f - w) / 2.0f);
        workbench[l] = w;
    }
    commitWorkbench();
}

void QV_View_GenericStep::altDrawWarp(int32_t c, float v)
{
    prepareWorkbench();
    const int32_t count = workbenchCount;
    // The warp spreads over count - 1 intervals: fewer than two steps have
    // nothing to warp.
    if (count < 2) return;
    // Both levels are mapped to 0..1 and kept away from 0 and 1 so the logarithms stay finite and
    // nonzero. The exponent e satisfies gp^e = hv: a press at 0 (0.5) dragged to 0.5 (0.75) gives
    // e ≈ 0.415, which raises the values.
    const float hv = std::clamp((v + 1.0f) / 2.0f, 0.0001f, 0.9999f);
    const float gp = std::clamp((pressValue + 1.0f) / 2.0f, 0.0001f, 0.9999f);
    const float e = std::log(hv) / std::log(gp);
    const float n = static_cast<float>(numSteps);
    // Positions are fractions of numSteps, even with a selection. Since to^s = from, the material
    // at the press position is moved to the pointer's position.
    const float from = std::clamp(static_cast<float>(pressIndex) / n, 0.0001f, 0.9999f);
    const float to = std::clamp(static_cast<float>(c) / n, 0.0001f, 0.9999f);
    const float s = std::log(from) / std::log(to);
    QV_STD::debugPrint("warpPhase %f - %d sampels", static_cast<double>(s), count);
    const float last = static_cast<float>(count - 1);
    for (int32_t l = 0; l < count; ++l) {
        // p is clamped to 0..last and read by linear interpolation between neighbouring source
        // values.
        const float p = std::clamp(std::pow(static_cast<float>(l) / last, s) * last, 0.0f, last);
        const int32_t i = static_cast<int32_t>(p);
        const int32_t j = std::min(i + 1, count - 1);
        const float f = p - static_cast<float>(i);
        const float u = workbenchSource[i] + (workbenchSource[j] - workbenchSource[i]) * f;
        workbench[l] = std::pow((u + 1.0f) / 2.0f, e) * 2.0f - 1.0f;
    }
    commitWorkbench();
}

void QV_View_GenericStep::mouseDrag(const QV_Point& point, int32_t /*modifiers*/)
{
    if (gestureMode == k_gestureNone) return;
    // Once the pointer reaches another step, the click becomes a drag and the selection is kept.
    if (pendingClear) {
        int32_t c = 0;
        const QV_Point p = adjustedPoint(point);
        pointToStep(p.x, p.y, &c, nullptr);
        if (c != pressIndex) pendingClear = false;
    }
    switch (gestureMode) {
    case k_freehand: dragFreehand(point); break;
    case k_line:
    case k_altDraw: dragRange(point); break;
    case k_select:
    case k_deselect: {
        lastPoint = adjustedPoint(point);
        int32_t c = 0;
        pointToStep(lastPoint.x, lastPoint.y, &c, nullptr);
        const int32_t lo = std::max(std::min(pressIndex, c), 0);
        const int32_t hi = std::min(std::max(pressIndex, c), numSteps - 1);
        for (int32_t i = lo; i <= hi; ++i) marks[i] = gestureMode == k_select ? 1 : 0;
        invalidate();
        break;
    }
    // Outside any gesture the method returns without clamping or sending.
    default: return;
    }
    // The order is clamp, then undo edits to unmarked steps, then send the whole block. Select and
    // deselect drags skip the restore but still send.
    clampSteps();
    if (gestureMode != k_select && gestureMode != k_deselect) restoreUnselected();
    sendSteps();
}

void QV_View_GenericStep::mouseUp(const QV_Point& point, int32_t modifiers)
{
    if (gestureMode == k_gestureNone) return;
    if (gestureMode == k_deselect) {
        // After a deselect drag, the selection stays active only if at least one mark remains.
        selectionActive = false;
        for (int32_t mark : marks)
            if (mark) selectionActive = true;
    }
    // The release position is applied as one last drag.
    mouseDrag(point, modifiers);
    if (pendingClear) {
        int32_t c = 0;
        const QV_Point p = adjustedPoint(point);
        pointToStep(p.x, p.y, &c, nullptr);
        // The marks stay but count for nothing until the next shift press.
        if (c == pressIndex) selectionActive = false;
        invalidate();
    }
    gestureMode = k_gestureNone;
    pendingClear = false;
}

void QV_View_GenericStep::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

// ---------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------

void QV_View_GenericStep::timer()
{
    // Editors that are not visible skip polling entirely.
    if (!isVisible()) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    auto current = [vi](params_Info* p) {
        const void* data = vi->getParameterValue(p->ParamID);
        // A parameter with no value reads as 0.
        return data ? readFloat(data) : 0.0f;
    };
    bool display = true;
    if (params_Info* waveMode = ports[k_portWaveMode].parameter) {
        const float v = current(waveMode);
        // A finite, nonzero wave-mode value shows the steps, while zero or NaN shows the wave
        // scope. Without a WaveMode port the steps are always shown.
        display = std::isfinite(v) && static_cast<int32_t>(v) != 0;
    }
    if (display != stepDisplay) {
        stepDisplay = display;
        invalidate();
    }
    params_Info* meter = ports[k_portMeter].parameter;
    if (stepDisplay && meter) {
        float v = current(meter);
        // A meter above its maximum reads as its minimum, and the value is truncated to the
        // highlighted step index.
        if (v > meter->maxValue) v = meter->minValue;
        const int32_t step = std::isfinite(v) && std::fabs(v) < 1e6f ? static_cast<int32_t>(v) : 0;
        if (step != highlightedStep) {
            highlightedStep = step;
            invalidate();
        }
        // With steps shown and a Steps port, polling stops here. Otherwise the meter serves as the
        // scope's phase.
        if (ports[k_portSteps].parameter) return;
    }
    if (meter) {
        const float phase = current(meter);
        // The 0.002 threshold keeps tiny phase changes from causing redraws.
        if (std::fabs(phase - lastPhase) > 0.002f) {
            lastPhase = phase;
            invalidate();
        }
        if (params_Info* waveVal = ports[k_portWaveVal].parameter) waveValue = current(waveVal);
    }
}
