// The step editor's right-button menu and its commands: copy and paste
// through the process-wide scrapbook, shapes, the alt-draw mode, selection
// commands, value transformations, quantising and the step count. Every
// command that changes the steps records one undo step and sends the block.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editors/QV_View_GenericStep.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_TitledMenu.h"

namespace {

// own() puts a command in the high 16 bits of an item id and this tag in the low 16, and
// performMenu runs only items carrying the tag: own(13) = (13 << 16) | 5 = 0xD0005.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
constexpr float k_twoPi = 6.28318530717958647692f;

// runCommand tests ranges (20..25, 50..55, 60..64, 74..76, 100..117), so each range must stay
// contiguous; 75 (every 3rd) has no name but lies inside 74..76.
enum : int32_t {
    k_cmdCopy = 1,
    k_cmdPaste = 2,
    k_cmdRandomize = 10,
    k_cmdSoften = 11,
    k_cmdNormalize = 12,
    k_cmdStraighten = 13,
    k_cmdReset = 14,
    k_cmdReverse = 15,
    k_cmdInvert = 16,
    k_cmdUnipolar = 17,
    k_cmdQuantiseFirst = 20,
    k_cmdQuantiseLast = 25,
    k_cmdShapeFirst = 50,
    k_cmdShapeLast = 55,
    k_cmdAltDrawFirst = 60,
    k_cmdAltDrawLast = 64,
    k_cmdDeselect = 70,
    k_cmdInvertSelection = 71,
    k_cmdShiftLeft = 72,
    k_cmdShiftRight = 73,
    k_cmdEvery2nd = 74,
    k_cmdEvery4th = 76,
    k_cmdStepCountFirst = 100,
    k_cmdStepCountLast = 117,
};

int32_t own(int32_t command) { return (command << 16) | k_kindOwn; }

struct Entry
{
    int32_t command;
    const char* text;
};

// The tables repeat the command numbers as literals, and applyShape switches on the same shape
// literals, so they must change together with the enum.
const Entry k_shapes[] = {{50, "ramp"}, {51, "triangle"}, {52, "sine"}, {53, "cosine"}, {54, "root"}, {55, "quadric"}};
const Entry k_altDraws[] = {{60, "erase"}, {61, "scale"}, {62, "shift"}, {63, "warp"}, {64, "fine"}};
const Entry k_selections[] = {{70, "deselect"},        {71, "invert"},           {72, "shift left"},
                              {73, "shift right"},     {74, "select every 2nd"}, {75, "select every 3rd"},
                              {76, "select every 4th"}};
const Entry k_transforms[] = {{15, "reverse"},   {16, "invert"},        {10, "randomize"},  {11, "soften"},
                              {12, "normalize"}, {17, "make unipolar"}, {13, "straighten"}, {14, "reset"}};
const Entry k_quantises[] = {{20, "Quantise 4"},  {21, "Quantise 6"},  {22, "Quantise 8"},
                             {23, "Quantise 12"}, {24, "Quantise 16"}, {25, "Quantise 24"}};
// Indexed by command - k_cmdQuantiseFirst, so its order must match k_quantises: command 22 gives
// level 8.
const int32_t k_quantiseLevels[] = {4, 6, 8, 12, 16, 24};
// The step-count texts ("2" ... "128"), static: menu texts are not copied.
const char k_stepCountTexts[QV_View_GenericStep::k_numStepCounts][4] = {
    "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "24", "32", "48", "64", "96", "128"};

} // namespace

bool QV_View_GenericStep::openEditMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    vm->beginMenu(this, point, 0);
    auto separator = [vm](int32_t menu) { vm->addMenuItem(menu, 0, "-", nullptr, k_menuSeparator, nullptr); };
    vm->addMenuItem(0, own(k_cmdCopy), "copy", nullptr, 0, nullptr);
    if (scrapbookFull) vm->addMenuItem(0, own(k_cmdPaste), "paste", nullptr, 0, nullptr);
    separator(0);
    const int32_t shapes = vm->addSubMenu(0, "shapes", nullptr);
    for (const Entry& e : k_shapes) vm->addMenuItem(shapes, own(e.command), e.text, nullptr, 0, nullptr);
    separator(0);
    const int32_t altDraw = vm->addSubMenu(0, "alt-draw", nullptr);
    for (const Entry& e : k_altDraws) {
        const bool current = e.command - k_cmdAltDrawFirst == altDrawMode;
        vm->addMenuItem(altDraw, own(e.command), e.text, nullptr, current ? k_stateChecked : k_stateChoice, nullptr);
    }
    const int32_t selection = vm->addSubMenu(0, "selection", nullptr);
    for (const Entry& e : k_selections) {
        // Deselect, invert and the shifts (commands below 74) work on an existing selection, so
        // they appear only while one is active; the every-Nth entries are always offered.
        if (!selectionActive && e.command < k_cmdEvery2nd) continue;
        vm->addMenuItem(selection, own(e.command), e.text, nullptr, 0, nullptr);
    }
    for (const Entry& e : k_transforms) vm->addMenuItem(0, own(e.command), e.text, nullptr, 0, nullptr);
    separator(0);
    for (const Entry& e : k_quantises) vm->addMenuItem(0, own(e.command), e.text, nullptr, 0, nullptr);
    // Step counts are offered only in table mode with a parameter bound to the step-count port,
    // because runCommand changes that parameter.
    if (ports[k_portNumSteps].parameter && tableMode) {
        separator(0);
        for (int32_t i = 0; i < k_numStepCounts; ++i)
            vm->addMenuItem(0, own(k_cmdStepCountFirst + i), k_stepCountTexts[i], nullptr, 0, nullptr);
    }
    separator(0);
    addMidiLearnMenu(0);
    return vm->showPopupMenu();
}

bool QV_View_GenericStep::createMenu(const QV_Point& point, bool open)
{
    return openTitledContextMenu(this, point, open);
}

// Only items from this menu (menuValue 0, own tag) reach runCommand; unknown commands make it
// return false, and they then go to the base class like any other item.
bool QV_View_GenericStep::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (item && menuValue == 0 && (item->id & 0xffff) == k_kindOwn && runCommand(item->id >> 16)) return true;
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// The undo object is added before sendSteps; without a steps parameter or view manager the steps
// are still sent, but no undo step is recorded.
void QV_View_GenericStep::sendWithUndo()
{
    QV_ViewMan* vm = getViewManager();
    if (params_Info* p = ports[k_portSteps].parameter; p && vm)
        vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", p, this));
    sendSteps();
}

// The range comes only from selected steps, but every step is rewritten; runCommand then restores
// the unselected ones. With lo -0.5 and hi 0.5 the middle is 0: bipolar maps s to 2s (-1..1),
// unipolar to s + 0.5 (0..1). Equal lo and hi return early, since dividing by zero would follow.
void QV_View_GenericStep::normalizeSteps(bool unipolar)
{
    float lo = 1.0f;
    float hi = -1.0f;
    for (int32_t i = 0; i < numSteps; ++i) {
        if (selectionActive && !marks[i]) continue;
        lo = std::min(lo, steps[i]);
        hi = std::max(hi, steps[i]);
    }
    if (lo == hi) return;
    const float middle = (hi + lo) / 2.0f;
    for (int32_t i = 0; i < numSteps; ++i)
        steps[i] = unipolar ? (steps[i] - middle) / (hi - lo) + 0.5f : (steps[i] - middle) * 2.0f / (hi - lo);
}

void QV_View_GenericStep::applyShape(int32_t shape)
{
    const int32_t n = numSteps;
    const bool closedEnds = shape == 50 || shape == 54 || shape == 55;
    // Ramp, root and quadric use 1/(n-1) so the last step reaches p = 1; the periodic shapes use
    // 1/n so they stop one step before repeating. With n = 4, ramp gives -1, -1/3, 1/3, 1 and sine
    // gives 0, 1, 0, -1.
    const float q = closedEnds ? (n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f) : 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
        const float p = static_cast<float>(i) * q;
        float v = 0.0f;
        switch (shape) {
        case 50: v = 2.0f * p - 1.0f; break;
        case 51: v = 1.0f - 2.0f * std::fabs(1.0f - 2.0f * p); break;
        case 52: v = std::sin(k_twoPi * p); break;
        case 53: v = -std::cos(k_twoPi * p); break;
        case 54: v = 2.0f * std::sqrt(p) - 1.0f; break;
        // Shape 55 (quadric): 2p² - 1.
        default: v = 2.0f * p * p - 1.0f; break;
        }
        steps[i] = v;
    }
    // Steps past numSteps repeat the pattern with period n, so a larger step count later shows
    // copies of it.
    for (int32_t i = n; i < k_maxSteps; ++i) steps[i] = steps[i % n];
}

bool QV_View_GenericStep::runCommand(int32_t command)
{
    const int32_t n = numSteps;
    // The backup is taken before anything changes: restoreUnselected and soften read the values
    // from before the command.
    takeBackup();
    if (command >= k_cmdShapeFirst && command <= k_cmdShapeLast) {
        applyShape(command);
        restoreUnselected();
        sendWithUndo();
        return true;
    }
    if (command >= k_cmdAltDrawFirst && command <= k_cmdAltDrawLast) {
        altDrawMode = command - k_cmdAltDrawFirst;
        return true;
    }
    if (command >= k_cmdQuantiseFirst && command <= k_cmdQuantiseLast) {
        const float m = static_cast<float>(k_quantiseLevels[command - k_cmdQuantiseFirst]);
        // Each step is mapped from [-1, 1] to [0, 2m], rounded half up by trunc(x + 0.5) and
        // mapped back. With m = 4 and s = 0.3: 1.3·4 + 0.5 = 5.7 → 5 → 5/4 - 1 = 0.25. All
        // k_maxSteps values are changed, whatever the selection.
        for (float& s : steps) s = std::trunc((s + 1.0f) * m + 0.5f) / m - 1.0f;
        sendWithUndo();
        return true;
    }
    if (command >= k_cmdEvery2nd && command <= k_cmdEvery4th) {
        // k is 2, 3 or 4, and steps 0, k, 2k… are marked: command 75 with 8 steps marks 0, 3 and
        // 6.
        const int32_t k = command - k_cmdEvery2nd + 2;
        for (int32_t i = 0; i < n; ++i) marks[i] = i % k == 0 ? 1 : 0;
        selectionActive = true;
        invalidate();
        return true;
    }
    if (command >= k_cmdStepCountFirst && command <= k_cmdStepCountLast) {
        QV_ViewMan* vm = getViewManager();
        if (params_Info* p = ports[k_portNumSteps].parameter; p && vm)
            vm->addUndoObject(new QV_ViewControl_ParameterUndo(vm, "Change Parameter", p, this));
        // The parameter receives the menu index as a float (0 for "2", 17 for "128"), not the
        // count; the undo object is recorded before the change.
        const float index = static_cast<float>(command - k_cmdStepCountFirst);
        changeParameterValue(k_portNumSteps, &index);
        return true;
    }
    switch (command) {
    case k_cmdCopy:
        // The scrapbook is cleared first, so positions past the copied step count paste as zero.
        std::fill(std::begin(scrapbook), std::end(scrapbook), 0.0f);
        std::copy(steps, steps + n, scrapbook);
        scrapbookFull = true;
        return true;
    case k_cmdPaste:
        // Offered only once something was copied.
        if (!scrapbookFull) return true;
        // Paste overwrites all k_maxSteps positions and does not look at the selection.
        std::copy(std::begin(scrapbook), std::end(scrapbook), steps);
        break;
    case k_cmdRandomize:
        // Each step moves by nextNoise() less 0.5 and is clamped to [-1, 1].
        for (float& s : steps) s = std::clamp(s + nextNoise() - 0.5f, -1.0f, 1.0f);
        restoreUnselected();
        break;
    case k_cmdSoften:
        // Soften reads backup, so each step averages its neighbours' old values rather than ones
        // already softened. The weights sum to 1: backup 0, 1, 0 gives 0.6 in the middle. The
        // first and last array entries keep their values.
        for (int32_t i = 1; i < k_maxSteps - 1; ++i)
            steps[i] = 0.2f * backup[i - 1] + 0.6f * backup[i] + 0.2f * backup[i + 1];
        restoreUnselected();
        break;
    case k_cmdNormalize:
    case k_cmdUnipolar:
        normalizeSteps(command == k_cmdUnipolar);
        restoreUnselected();
        break;
    case k_cmdStraighten:
        if (n < 2) return true;
        prepareWorkbench();
        // A line needs two ends: with fewer than two steps in the workbench
        // nothing changes.
        if (workbenchCount < 2) return true;
        // A line from the first to the last workbench value: with three values and ends -1 and 1,
        // the result is -1, 0, 1.
        for (int32_t l = 0; l < workbenchCount; ++l)
            workbench[l] = workbenchSource[0] + static_cast<float>(l) *
                                                    (workbenchSource[workbenchCount - 1] - workbenchSource[0]) /
                                                    static_cast<float>(workbenchCount - 1);
        commitWorkbench();
        break;
    case k_cmdReset:
        std::fill(std::begin(steps), std::end(steps), 0.0f);
        restoreUnselected();
        break;
    case k_cmdReverse:
        prepareWorkbench();
        for (int32_t l = 0; l < workbenchCount; ++l) workbench[l] = workbenchSource[workbenchCount - 1 - l];
        commitWorkbench();
        break;
    case k_cmdInvert:
        for (float& s : steps) s = -s;
        restoreUnselected();
        break;
    case k_cmdDeselect:
        for (int32_t i = 0; i < n; ++i) marks[i] = 0;
        selectionActive = false;
        invalidate();
        return true;
    case k_cmdInvertSelection:
        for (int32_t i = 0; i < n; ++i) marks[i] = marks[i] ? 0 : 1;
        invalidate();
        return true;
    case k_cmdShiftLeft:
        // A left rotation moves each mark from i to i-1 and the first to the end; the right
        // rotation below moves each mark from i to i+1.
        std::rotate(marks, marks + 1, marks + n);
        invalidate();
        return true;
    case k_cmdShiftRight:
        std::rotate(marks, marks + n - 1, marks + n);
        invalidate();
        return true;
    default: return false;
    }
    // Only cases that break reach here; each of them changes steps and therefore records undo and
    // sends.
    sendWithUndo();
    return true;
}
