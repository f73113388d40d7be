// The editor interface's way into the engine: parameter and module records,
// values and their texts, changes from controls and from elsewhere (with the
// queue that carries changes made on other threads to the GUI thread),
// refreshes, gestures, MIDI assignment, locks, meta parameters, modulation
// sources in use, module enabling and the inter-instance messages.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_InterComObject.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Bits of params_Info::flags tested here. Automatable parameters are the ones
// warnUnconnectedParameters checks. An integer parameter with the mod-source bit, or any parameter
// with the modulation bit, counts as modulation. The locked bit is toggled by lockParameter. The
// refresh-all bit makes setParameterFromView ask for a full refresh. Parameters with the
// no-refresh bit are left out by refreshModuleParameters.
constexpr uint32_t k_flagAutomatable = 0x4;
constexpr uint32_t k_flagModSource = 0x10;
constexpr uint32_t k_flagModulation = 0x40;
constexpr uint32_t k_flagLocked = 0x800;
constexpr uint32_t k_flagRefreshAll = 0x2000;
constexpr uint32_t k_flagNoRefresh = 0x10000000;
// Value texts are 32-character entries; more entries than this are refused.
constexpr int32_t k_maxValueTexts = 4096;
// The messenger's subject and addressee fields hold 31 characters.
constexpr size_t k_comFieldLimit = InterCom_SUBJECT_LENGTH - 1;

// The kind is the low byte of the type. A null record gives -1, so callers can compare kinds
// before checking the pointer.
int32_t kindOf(const params_Info* p) { return p ? (p->type & 0xff) : -1; }

// Short names are 8-character fields, terminated only when shorter.
bool shortNameIs(const char* field, const char* name)
{
    // Example: field "Osc1" followed by a 0 and name "Osc1" gives n = 4; the first 4 bytes match
    // and field[4] is 0, so the result is true. Name "Osc" against that field fails because
    // field[3] is '1'. An 8-character name matches a field with no terminator. Longer names never
    // match.
    if (!field || !name) return false;
    const size_t n = std::strlen(name);
    if (n > 8) return false;
    return std::strncmp(field, name, n) == 0 && (n == 8 || field[n] == 0);
}

// memcpy reads the first four bytes whatever their alignment. A null value reads as 0.
float readFloat(const void* value)
{
    float v = 0;
    if (value) std::memcpy(&v, value, sizeof v);
    return v;
}

// True when an addressee of the comma-separated list has 32 or more characters.
bool hasLongAddressee(const char* addressees)
{
    // run counts the characters of the current entry and restarts at each comma. Example:
    // "PCore,GC1" gives runs of 5 and 3, so the result is false.
    size_t run = 0;
    for (const char* c = addressees; *c; ++c) {
        if (*c == ',') {
            run = 0;
            continue;
        }
        if (++run > k_comFieldLimit) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Parameter provider (the engine's records through getAudioMan)
// ---------------------------------------------------------------------------

params_Info* QV_View_Interface::getParameterInfo(int32_t index, bool automatable)
{
    // The engine is asked only for an index below its own count for the same automatable choice.
    // Without an engine (the base getAudioMan answers null) the result is null.
    QV_AudioMan* engine = getAudioMan();
    if (!engine || index < 0) return nullptr;
    if (index >= engine->getNumParameters(automatable)) return nullptr;
    return engine->getParameterInfo(index, automatable);
}

int32_t QV_View_Interface::getNumParameters(bool automatableOnly)
{
    // Without an engine the count is 0, and the call is logged.
    if (QV_AudioMan* engine = getAudioMan()) return engine->getNumParameters(automatableOnly);
    QV_STD::debugPrint("QV_View_Interface::getNumParameters() failed...\n");
    return 0;
}

int32_t QV_View_Interface::getNumAllParameters()
{
    if (QV_AudioMan* engine = getAudioMan()) return engine->getNumAllParameters();
    QV_STD::debugPrint("QV_View_Interface::getNumParameters() failed...\n");
    return 0;
}

int32_t QV_View_Interface::getNumModules()
{
    // Without an engine this answers the size of the local module table instead.
    if (QV_AudioMan* engine = getAudioMan()) return engine->getNumModules();
    return moduleCount;
}

QV_ModuleEntry* QV_View_Interface::findModuleEntry(const char* shortName)
{
    // Linear search of the local table; the first entry whose short name matches wins.
    if (!modules || !shortName) return nullptr;
    for (int32_t i = 0; i < moduleCount; ++i)
        if (shortNameIs(modules[i].shortName, shortName)) return &modules[i];
    return nullptr;
}

QV_ModuleEntry* QV_View_Interface::getModuleEntry(int32_t moduleIndex)
{
    // Matches the entry's moduleIndex field, not its position in the array.
    if (!modules) return nullptr;
    for (int32_t i = 0; i < moduleCount; ++i)
        if (modules[i].moduleIndex == moduleIndex) return &modules[i];
    return nullptr;
}

// ---------------------------------------------------------------------------
// Small operations
// ---------------------------------------------------------------------------

const char* QV_View_Interface::getCurrentMessageText() { return currentText; }
const char* QV_View_Interface::getCurrentMessageSubject() { return currentSubject; }
void QV_View_Interface::resizeEditor(int32_t, int32_t) {}

void QV_View_Interface::updateViewState()
{
    // The view state is stored only once preset lists exist.
    if (presetLists) storeViewState();
}

void QV_View_Interface::detach() { QV_STD::debugPrint("WTF?!?\n"); }
// The base has no engine, so every engine-backed query in this file answers 0 or null until a
// derived class supplies one.
QV_AudioMan* QV_View_Interface::getAudioMan() { return nullptr; }
bool QV_View_Interface::handleParameterRequest(int32_t, int32_t) { return false; }
void* QV_View_Interface::getParameterValue(int32_t) { return nullptr; }
void QV_View_Interface::touchParameter(int32_t, bool) {}
void QV_View_Interface::getPluginInfo(QV_PluginInfo*) {}
int32_t QV_View_Interface::getNumMidiAssignRows() { return numMidiAssignColumns; }
void QV_View_Interface::setSaveOption(int32_t option) { saveOption = option; }
int32_t QV_View_Interface::getSaveOption() { return saveOption; }

void QV_View_Interface::cancelMidiLearn(int32_t)
{
    // The value is ignored; only the view manager's learn state is reset.
    if (viewMan) viewMan->resetMidiLearn();
}

void QV_View_Interface::setPage(int32_t page)
{
    // With no page parameter (negative index) nothing happens. Otherwise the page number goes
    // through setParameterFromView as a float, so deliverParameter sees pageIndex and selects the
    // page by name.
    if (pageIndex < 0) return;
    const float value = static_cast<float>(page);
    setParameterFromView(pageIndex, &value);
}

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------

QV_ModuleEntry* QV_View_Interface::findModuleByPath(const char* name)
{
    // The path is copied with a bound into 32 bytes and cut at the first '/'. Example: "Osc1/Wave"
    // looks up "Osc1".
    if (!name) return nullptr;
    char shortName[32];
    copyNameBounded(shortName, sizeof shortName, name);
    if (char* slash = std::strchr(shortName, '/')) *slash = 0;
    return findModuleByName(shortName);
}

namespace {

QV_ModuleEntry* markEnabled(QV_ModuleEntry* module, bool enabled)
{
    // Only the enabled bit of group changes. A null module passes through, so both
    // setModuleEnabled callers answer null for an unknown name.
    if (!module) return nullptr;
    if (enabled)
        module->group |= QV_View_Interface::k_moduleEnabled;
    else
        module->group &= ~QV_View_Interface::k_moduleEnabled;
    return module;
}

} // namespace

QV_ModuleEntry* QV_View_Interface::setModuleEnabled(const char* shortName, bool enabled)
{
    return markEnabled(findModuleByName(shortName), enabled);
}

QV_ModuleEntry* QV_View_Interface::setModuleEnabledByPath(const char* name, bool enabled)
{
    return markEnabled(findModuleByPath(name), enabled);
}

bool QV_View_Interface::isModuleEnabled(const char* shortName)
{
    const QV_ModuleEntry* module = findModuleByName(shortName);
    // An unknown module counts as disabled.
    return module && (module->group & k_moduleEnabled) != 0;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void QV_View_Interface::refreshAllParameters() { refreshModuleParameters(-1); }

void QV_View_Interface::refreshModuleParameters(int32_t moduleIndex)
{
    // A moduleIndex of -1 means every module. Each parameter's current value is pushed back
    // through extern_setParameter with a full index (automatable false). Meters are polled and are
    // skipped, as are no-refresh parameters. On a thread other than the GUI thread the values are
    // queued. A null current value is dropped by deliverParameter.
    const int32_t n = getNumAllParameters();
    for (int32_t i = 0; i < n; ++i) {
        const params_Info* p = getParameterInfo(i, false);
        if (!p) continue;
        if (moduleIndex >= 0 && p->moduleID != moduleIndex) continue;
        if (kindOf(p) == k_meter || (p->flags & k_flagNoRefresh)) continue;
        extern_setParameter(i, getParameterValue(i), false);
    }
}

void QV_View_Interface::setParameterFromView(int32_t index, const void* value)
{
    // The value reaches every connected control through extern_setParameter. After that, the owner
    // of the first connection is handed the value through getValueString with its definition's id.
    // Last, a parameter flagged refresh-all makes the view manager refresh everything.
    const params_Info* p = getParameterInfo(index, false);
    extern_setParameter(index, value, false);
    if (QV_PortRecord* first = getConnection(index, 0))
        if (first->owner && first->definition) first->owner->getValueString(first->definition->id, value);
    if (p && (p->flags & k_flagRefreshAll) && viewMan) viewMan->requestRefreshAll();
}

void QV_View_Interface::prepareExternQueue()
{
    // Each call records the calling thread as the GUI thread. The release store that publishes the
    // ready flag pairs with the acquire loads in extern_setParameter, so producers only push into
    // a queue that has already been sized to the full parameter count.
    guiThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Sized once: producers may already be running when a view manager
    // attaches again.
    if (externQueueReady.load(std::memory_order_acquire)) return;
    externQueue.reset(getNumAllParameters());
    externQueueReady.store(true, std::memory_order_release);
}

bool QV_View_Interface::isOnGuiThread() const
{
    return guiThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void QV_View_Interface::extern_setParameter(int32_t index, const void* value, bool automatable)
{
    // On the GUI thread the value is delivered at once, with every check and log line of
    // deliverParameter.
    if (isOnGuiThread()) {
        deliverParameter(index, value, automatable);
        return;
    }
    // Another thread (the audio thread, MIDI, host automation): no log, no
    // lock, no allocation here. The value waits for the next idle tick.
    if (!externQueueReady.load(std::memory_order_acquire)) return;
    // A null value or negative index is pushed as index -1. That entry stands for a refused value,
    // which deliverQueuedParameters reports through takeRefusals.
    if (!value || index < 0) {
        externQueue.push(-1, 0);
        return;
    }
    // The queue holds full indices only, because queued values are delivered with automatable
    // false. An automatable index is therefore translated through automatableMap here. Out of
    // range, it is refused. Unmapped (negative) or with no map at all, it is dropped silently.
    if (automatable) {
        if (!automatableMap) return;
        if (index >= numAutomatable) {
            externQueue.push(-1, 0);
            return;
        }
        index = automatableMap[index];
        if (index < 0) return;
    }
    // Only one float travels. For a complex parameter those bytes are replaced by its current
    // block when it is delivered.
    externQueue.push(index, readFloat(value));
}

void QV_View_Interface::deliverQueuedParameters()
{
    // Refusals are reported first, once per tick: the count and the last refused index. Then the
    // queue is drained on the GUI thread.
    int32_t lastRefused = -1;
    if (int32_t refused = externQueue.takeRefusals(&lastRefused))
        QV_STD::debugPrint("extern_setParameter with excessive paramID %d (%d refused off the GUI thread)", lastRefused,
                           refused);
    int32_t index = 0;
    float value = 0;
    while (externQueue.pop(&index, &value)) {
        const params_Info* p = getParameterInfo(index, false);
        // A complex parameter's block cannot travel as one float: its
        // controls get the current block.
        if (kindOf(p) == k_complex)
            deliverParameter(index, getParameterValue(index), false);
        else
            deliverParameter(index, &value, false);
    }
    // exchange clears the flag, so however many posts arrived since the last tick,
    // presentPresetChanged runs once.
    if (presentPresetPending.exchange(false, std::memory_order_acq_rel)) presentPresetChanged();
}

void QV_View_Interface::postPresentPresetChanged()
{
    // Off the GUI thread, a post made before the queue is ready is dropped, like queued values.
    if (isOnGuiThread())
        presentPresetChanged();
    else if (externQueueReady.load(std::memory_order_acquire))
        presentPresetPending.store(true, std::memory_order_release);
}

void QV_View_Interface::deliverParameter(int32_t index, const void* value, bool automatable)
{
    // Checks run in this order: null value, negative index, automatable-to-full translation, bound
    // against all parameters, then the record. Each failure stops delivery, most of them with a
    // log line.
    if (!value) {
        QV_STD::debugPrint("extern_setParameter with NULL value");
        return;
    }
    if (index < 0) {
        QV_STD::debugPrint("extern_setParameter with paramID %d", index);
        return;
    }
    if (automatable) {
        if (!automatableMap) return;
        if (index >= numAutomatable) {
            QV_STD::debugPrint("extern_setParameter with numAutomatable paramID %d", index);
            return;
        }
        index = automatableMap[index];
        if (index < 0) return;
    }
    if (index >= getNumAllParameters()) {
        QV_STD::debugPrint("extern_setParameter with excessive paramID %d", index);
        return;
    }
    const params_Info* p = getParameterInfo(index, false);
    if (!p) {
        QV_STD::debugPrint("extern_setParameter with inParamInfo NULL %d", index);
        return;
    }
    // After the checks come the special parameters: modulation, LED, skin and page. These are
    // handled before the controls receive the value.
    if (isModulationParameter(p) && viewMan) viewMan->scheduleModulatorActivityUpdate(false);
    if (viewMan) {
        if (index == ledIndex) viewMan->setLedValue(readFloat(value));
        if (index == skinFileIndex) viewMan->skinParameterChanged();
        if (index == pageIndex) {
            const void* pagesOn = pagesOnIndex >= 0 ? getParameterValue(pagesOnIndex) : nullptr;
            // A page is selected when there is no pages-on parameter, or when its value is exactly
            // 1.0. Example: value 3.0 selects "#page3".
            if (pagesOnIndex < 0 || (pagesOn && readFloat(pagesOn) == 1.0f)) {
                char page[32];
                QV_STD::Snprintf(page, sizeof page, "#page%d", static_cast<int32_t>(readFloat(value)));
                QV_STD::debugPrint("touch selecting page '%s'", page);
                viewMan->selectPage(page);
            }
        }
    }
    // Empty slots are skipped. An entry without owner or definition ends the loop, so later slots
    // are not reached.
    for (int32_t k = 0; k < CONNECTIONS_PER_PARAMETER; ++k) {
        QV_PortRecord* port = getConnection(index, k);
        if (!port) continue;
        if (!port->owner || !port->definition) break;
        port->owner->setParameterValue(port->definition->id, value);
    }
}

int32_t QV_View_Interface::getParameterValueNames(int32_t index, const char** names)
{
    QV_AudioMan* engine = getAudioMan();
    // The engine is asked with false as its last argument. Without an engine the count is 0.
    return engine ? engine->getParameterValueNames(index, names, false) : 0;
}

void QV_View_Interface::getParameterText(int32_t index, const void* value, char* text)
{
    // With a null value the current value is shown. If that is missing too, the text is "void".
    if (!text) return;
    const void* source = value ? value : getParameterValue(index);
    if (!source) {
        QV_STD::copyText(text, 32, "void");
        return;
    }
    const params_Info* p = getParameterInfo(index, false);
    // The level applied where it differs from the stored number (an output gain's value and its meter).
    const float v = static_cast<float>(qvShownValue(p, readFloat(source)));
    const int32_t kind = kindOf(p);
    // Float tables, meters and unknown records show two decimals, such as "0.50".
    if (!p || kind == k_floatTable || kind == k_meter) {
        QV_STD::Snprintf(text, 32, "%.2f", v);
        return;
    }
    // Values outside the int32 range count as its smallest value.
    const auto toInt = [](float f) {
        // The cast truncates toward zero: 2.7 becomes 2 and -0.5 becomes 0. NaN, infinities and
        // values out of range become INT32_MIN.
        return (std::isfinite(f) && f >= -2147483648.0f && f < 2147483648.0f) ? static_cast<int32_t>(f) : INT32_MIN;
    };
    const int32_t whole = toInt(v);
    if (p->type == k_int) {
        // An integer parameter with value names shows the name of its value.
        const char* names = nullptr;
        const int32_t count = getParameterValueNames(index, &names);
        // The position is computed in int64, so subtracting two int32 values cannot overflow.
        // Example: minimum -2 and value 1 give position 3, which is the fourth name. At most 31
        // characters are copied, and the text is terminated.
        const int64_t position = static_cast<int64_t>(whole) - toInt(p->minValue);
        if (names && position >= 0 && position < count) {
            const char* entry = names + static_cast<size_t>(position) * 32;
            const size_t length = strnlen(entry, 31);
            std::memcpy(text, entry, length);
            text[length] = 0;
            return;
        }
    }
    // Integers without a matching name, and all other kinds, show the truncated whole number.
    QV_STD::Snprintf(text, 32, "%d", whole);
}

bool QV_View_Interface::isModulationParameter(const params_Info* record)
{
    // A parameter counts as modulation in three cases. It is an integer flagged as a mod source.
    // It carries the modulation flag. Or it is one of the two mod-source words (modU1Index,
    // modU2Index).
    if (!record) return false;
    if (kindOf(record) == k_int && (record->flags & k_flagModSource)) return true;
    if (record->flags & k_flagModulation) return true;
    return (modU1Index >= 0 && record->ParamID == modU1Index) || (modU2Index >= 0 && record->ParamID == modU2Index);
}

void QV_View_Interface::warnUnconnectedParameters()
{
    // Reports automatable parameters that have all eight connection slots empty. The module's long
    // name is copied into a zeroed 25-byte buffer before printing.
    const int32_t n = getNumAllParameters();
    for (int32_t i = 0; i < n; ++i) {
        const params_Info* p = getParameterInfo(i, false);
        if (!p || !(p->flags & k_flagAutomatable)) continue;
        bool connected = false;
        for (int32_t k = 0; k < CONNECTIONS_PER_PARAMETER && !connected; ++k)
            connected = getConnection(i, k) != nullptr;
        if (connected) continue;
        const QV_ModuleEntry* module = getModuleInfo(p->moduleID);
        char longName[25] = {};
        if (module) std::memcpy(longName, module->longName, sizeof module->longName);
        QV_STD::debugPrint("WARNING: Automatable Parameter w/o UI Control: %s:%s", longName, p->name);
    }
}

// ---------------------------------------------------------------------------
// Meta parameters and MIDI assignment
// ---------------------------------------------------------------------------

int32_t QV_View_Interface::getNumMetaParameters()
{
    // Resets the cursor that getNextMetaParameterName advances, so this call starts a new walk.
    metaCursor = 0;
    return numMetaParameters;
}

const char* QV_View_Interface::getNextMetaParameterName()
{
    // The cursor moves before each read and wraps at n. From 0 with n = 5, the order is 1, 2, 3,
    // 4, 0. At most n records are examined per call. "NoMeta" comes back when no float table
    // exists.
    const int32_t n = getNumAllParameters();
    for (int32_t i = 0; i < n; ++i) {
        metaCursor = metaCursor + 1 >= n ? 0 : metaCursor + 1;
        const params_Info* p = getParameterInfo(metaCursor, false);
        if (p && p->type == k_floatTable) return p->name;
    }
    return "NoMeta";
}

int32_t QV_View_Interface::getMidiAssign(int32_t row, int32_t column)
{
    char name[16];
    // Row 0, column 2 names "MT13" in module PCore. A missing parameter or value answers -1, which
    // setMidiAssign treats as a free column.
    QV_STD::Snprintf(name, sizeof name, "MT%d%d", row + 1, column + 1);
    const params_Info* p = findParameter("PCore", name);
    if (!p) return -1;
    const void* value = getParameterValue(p->ParamID);
    return value ? static_cast<int32_t>(readFloat(value)) : -1;
}

void QV_View_Interface::setMidiAssign(int32_t row, int32_t index, int32_t column)
{
    // Automatic column choice applies only for a column of -1 and an index of 1..65534. A column
    // that already holds this target, searched from the last column, has the assignment taken
    // back. Otherwise the first column holding -1 is used.
    if (index >= 1 && index <= 65534 && column == -1) {
        for (int32_t c = numMidiAssignColumns - 1; c >= 0; --c) {
            if (getMidiAssign(row, c) == index) {
                column = c;
                index = -1; // assigned already: the call takes it back
                break;
            }
        }
        if (column == -1)
            for (int32_t c = 0; c < numMidiAssignColumns; ++c)
                if (getMidiAssign(row, c) == -1) {
                    column = c;
                    break;
                }
    }
    if (column < 0) return; // no free column
    char name[16];
    QV_STD::Snprintf(name, sizeof name, "MT%d%d", row + 1, column + 1);
    params_Info* mt = findParameter("PCore", name);
    QV_STD::Snprintf(name, sizeof name, "ML%d%d", row + 1, column + 1);
    params_Info* ml = findParameter("PCore", name);
    QV_STD::Snprintf(name, sizeof name, "MR%d%d", row + 1, column + 1);
    params_Info* mr = findParameter("PCore", name);
    if (!mt) return;
    const int32_t mtIndex = mt->ParamID;
    const int32_t mlIndex = ml ? ml->ParamID : -1;
    const int32_t mrIndex = mr ? mr->ParamID : -1;

    // Index 65535 clears the slot. Any other index, including the -1 of a take-back, is stored as
    // its float value.
    const float target = index == 65535 ? -1.0f : static_cast<float>(index);
    setParameterFromView(mtIndex, &target);

    const params_Info* targetInfo = target >= 0 ? getParameterInfo(index, false) : nullptr;
    if (viewMan) {
        mt = getParameterInfo(mtIndex, false);
        // Feedback record 0 names the MT parameter's module and tag. Its text reads like "MT13 ->
        // Cutoff", or "MT13 unassigned" when there is no target. It is published at once.
        if (QV_FeedbackRecord* record = viewMan->getFeedbackRecord(0)) {
            record->source = mt ? getModuleInfo(mt->moduleID) : nullptr;
            copyNameBounded(record->tag, sizeof record->tag, mt ? mt->name : "");
            if (target < 0 || !targetInfo)
                QV_STD::Snprintf(record->text, sizeof record->text, "%s unassigned", mt ? mt->name : "");
            else
                QV_STD::Snprintf(record->text, sizeof record->text, "%s -> %s", mt ? mt->name : "", targetInfo->name);
            viewMan->publishFeedback(0, 1);
        }
    }

    // The ML and MR records are re-ranged in place to -d..d with default 0, where d = hi - lo.
    // Example: target range 0..10 with current 4 gives d = 10, ML 6 and MR -4. Unassigned uses
    // -100..100 and current 0, giving d = 200, ML 100 and MR -100.
    float lo = -100, hi = 100, current = 0;
    if (target >= 0 && targetInfo) {
        lo = targetInfo->minValue;
        hi = targetInfo->maxValue;
        current = readFloat(getParameterValue(index));
    }
    const float d = hi - lo;
    if (params_Info* left = mlIndex >= 0 ? getParameterInfo(mlIndex, false) : nullptr) {
        left->maxValue = d;
        left->defaultValue = 0;
        left->minValue = -d;
        const float v = hi - current;
        setParameterFromView(mlIndex, &v);
    }
    if (params_Info* right = mrIndex >= 0 ? getParameterInfo(mrIndex, false) : nullptr) {
        right->maxValue = d;
        right->defaultValue = 0;
        right->minValue = -d;
        const float v = lo - current;
        setParameterFromView(mrIndex, &v);
    }
}

void QV_View_Interface::lockParameter(params_Info* record, int32_t lock)
{
    // Only lock 1 on an unlocked record, or lock 0 on a locked one, changes anything. Only a
    // change sends a message, with the ParamID as its text, to PCore and GC1.
    if (!record) return;
    const char* subject = nullptr;
    if (lock == 1 && !(record->flags & k_flagLocked)) {
        record->flags |= k_flagLocked;
        subject = "lock Parameter";
    } else if (lock == 0 && (record->flags & k_flagLocked)) {
        record->flags &= ~k_flagLocked;
        subject = "unlock Parameter";
    }
    if (!subject) return;
    char id[16];
    QV_STD::Snprintf(id, sizeof id, "%d", record->ParamID);
    sendInterComMessage("PCore,GC1", subject, id);
}

// ---------------------------------------------------------------------------
// Value texts and modulation sources in use
// ---------------------------------------------------------------------------

void QV_View_Interface::buildValueTextTable(params_Info* record)
{
    if (!record) return;
    // The maxValue is truncated. Example: 3.0 gives 4 texts, for values 0 to 3. A refused count
    // leaves the previous table in place.
    const int32_t entries = static_cast<int32_t>(record->maxValue) + 1;
    if (entries <= 0 || entries > k_maxValueTexts) {
        QV_STD::debugPrint("buildValueTextTable: %d entries for %s refused", entries, record->name);
        return;
    }
    delete[] valueTexts;
    // The table is zero-filled. Each entry is made by getParameterText, so integer parameters with
    // value names show their names.
    valueTexts = new char[static_cast<size_t>(entries)][32]();
    valueTextCount = entries;
    for (int32_t i = 0; i < entries; ++i) {
        const float v = static_cast<float>(i);
        getParameterText(record->ParamID, &v, valueTexts[i]);
    }
}

const char (*QV_View_Interface::getValueTextTable(int32_t* count))[32]
{
    // The table stays owned by the interface and stays valid until the next buildValueTextTable.
    if (count) *count = valueTextCount;
    return valueTexts;
}

void QV_View_Interface::updateModSourcesInUse(bool force)
{
    // The value-text table must exist, because its entries are the module paths switched here.
    // Each mask word is read only for a positive index.
    if (!modules || getNumModules() <= 0 || !valueTexts) return;
    uint32_t masks[2] = {0, 0};
    const int32_t indices[2] = {modU1Index, modU2Index};
    for (int32_t w = 0; w < 2; ++w)
        if (indices[w] > 0)
            if (const void* value = getParameterValue(indices[w])) std::memcpy(&masks[w], value, sizeof masks[w]);
    QV_ViewControl* root = viewMan ? viewMan->getRootPane() : nullptr;
    for (int32_t w = 0; w < 2; ++w) {
        // Each word covers 23 sources. Bit j of word w maps to entry 23*w + j + 1, so entry 0 is
        // never used. Example: w = 1, j = 0 is entry 24. The loop also stops at the end of the
        // table.
        for (int32_t j = 0; j < 23 && j < valueTextCount - 23 * w - 1; ++j) {
            const uint32_t bit = 1u << j;
            // Without force, only bits that differ from the last applied mask are touched. The
            // applied mask then takes the whole word, including bits that fall beyond the table.
            if (!force && ((masks[w] ^ appliedModMask[w]) & bit) == 0) continue;
            const bool on = (masks[w] & bit) != 0;
            char* text = valueTexts[23 * w + j + 1];
            setModuleEnabledByPath(text, on);
            if (root) root->sendMessage(k_guiFlagControl, k_msgRackLayer, on ? 1 : 0, text);
        }
        appliedModMask[w] = masks[w];
    }
}

// ---------------------------------------------------------------------------
// Inter-instance messages
// ---------------------------------------------------------------------------

void QV_View_Interface::sendInterComMessage(const char* addressees, const char* subject, const char* text)
{
    // Null arguments become empty texts, so the length checks and formatting always have a string.
    if (!addressees) addressees = "";
    if (!subject) subject = "";
    if (!text) text = "";
    // The messenger's fields hold 31 characters; longer texts would be cut
    // or refused on the way.
    if (std::strlen(subject) > k_comFieldLimit) {
        QV_STD::debugPrint("this subject string will explode in your face (32 chars max). will return instead.. "
                           "it's for your own good. trust me.");
        return;
    }
    if (hasLongAddressee(addressees)) {
        QV_STD::debugPrint("this addressee string will explode in your face (32 chars max). will return instead.. "
                           "it's for your own good. trust me.");
        return;
    }
    const params_Info* msg = findParameter("iCom", "iMSG");
    if (!msg) {
        QV_STD::debugPrint("CAN'T FIND iCom:iMSG");
        return;
    }
    const int32_t index = msg->ParamID;
    // A non-positive maxValue gives a capacity of 512. The buffer is one byte longer and zeroed,
    // so the formatted message stays terminated. It travels to the engine like a control change,
    // through setParameterFromView.
    const int32_t capacity = msg->maxValue > 0 ? static_cast<int32_t>(msg->maxValue) : 512;
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, 0);
    QV_InterComObject::formatMessage(buffer.data(), capacity, addressees, subject, text);
    QV_STD::debugPrint("sending %s", buffer.data());
    setParameterFromView(index, buffer.data());
}

void QV_View_Interface::fetchInterComMessages()
{
    // The ring is read under the messenger's lock; the messages are
    // delivered after it is released, so a receiver that answers with a
    // message of its own does not wait for the lock its own call holds.
    std::vector<std::string> received;
    {
        // The guard releases the messenger lock on every early return as well.
        std::lock_guard<std::mutex> guard(QV_InterComObject::messengerLock());
        const params_Info* queued = findParameter("iCom", "MSGqd");
        if (!queued) {
            QV_STD::debugPrint("can't find InterCom message queue parameter");
            return;
        }
        const void* count = getParameterValue(queued->ParamID);
        if (!count) {
            QV_STD::debugPrint("can't get InterCom message queue value");
            return;
        }
        const float queuedValue = readFloat(count);
        const int32_t n = static_cast<int32_t>(queuedValue);
        if (n != 0) QV_STD::debugPrint("%d messages Queued (%f)", n, queuedValue);
        // The transmit parameter is read once per queued message. Each read is copied, up to its
        // maxValue characters (or 512 when that is not positive), into a string the lock does not
        // protect.
        for (int32_t i = 0; i < n; ++i) {
            const params_Info* transmit = findParameter("iCom", "iMSGt");
            if (!transmit) {
                QV_STD::debugPrint("CAN'T FIND iCom:iMSG");
                break;
            }
            const int32_t limit = transmit->maxValue > 0 ? static_cast<int32_t>(transmit->maxValue) : 512;
            const char* message = static_cast<const char*>(getParameterValue(transmit->ParamID));
            if (!message) break;
            received.emplace_back(message, strnlen(message, static_cast<size_t>(limit)));
        }
    }

    for (const std::string& message : received) {
        // Each buffer is sized from the message itself, plus the maximum addressee table and a
        // full subject. A message that does not parse (negative count) is skipped.
        const int32_t limit = static_cast<int32_t>(message.size()) + 1;
        std::vector<char> addressees(InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH, 0);
        char subject[InterCom_SUBJECT_LENGTH] = {};
        std::vector<char> text(static_cast<size_t>(limit), 0);
        const int32_t count =
            QV_InterComObject::parseMessage(addressees.data(), subject, text.data(), message.c_str(), limit);
        if (count < 0) continue;
        QV_STD::debugPrint("void QV_View_Interface::fetchInterComMessages() received following message");
        QV_STD::debugPrint("Addressee: %s", addressees.data());
        QV_STD::debugPrint("Subject: %s", subject);
        QV_STD::debugPrint("Message: %s", text.data());
        // Both pointers refer to this iteration's buffers. They are valid only while receivers
        // run, and are reset to null afterward.
        currentSubject = subject;
        currentText = text.data();

        // Class addressees are ORed into one mask. If the view manager's own name is among them,
        // it gets the message directly. Otherwise the controls matching the mask get an InterCom
        // notice, with no text attached.
        int32_t mask = 0;
        bool toViewMan = false;
        for (int32_t a = 0; a < count; ++a) {
            const char* name = addressees.data() + a * InterCom_ADDRESSEE_LENGTH;
            const int32_t bit = QV_InterComObject::classMask(name);
            mask |= bit;
            if (bit && std::strcmp(name, k_viewManAddressee) == 0) toViewMan = true;
        }
        if (mask != 0 && viewMan) {
            if (toViewMan)
                viewMan->receiveCom(subject, text.data());
            else
                viewMan->sendMessage(mask, k_msgInterCom, 0, nullptr);
        }
        QV_ViewControl* root = viewMan ? viewMan->getRootPane() : nullptr;
        // Addressees that are not classes are looked up by name under the root pane. Each control
        // found receives the subject and text.
        for (int32_t a = 0; a < count && root; ++a) {
            const char* name = addressees.data() + a * InterCom_ADDRESSEE_LENGTH;
            if (QV_InterComObject::classMask(name) != 0) continue;
            if (auto* control = dynamic_cast<QV_ViewControl*>(root->findByName(name)))
                control->receiveCom(subject, text.data());
        }
        currentSubject = nullptr;
        currentText = nullptr;
    }
}
