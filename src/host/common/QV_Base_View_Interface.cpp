/*
 * Gives formats with a directly reachable engine their editor interface. attachViewMan copies the
 * engine's module and parameter records into owned arrays, maps published automatable indices to
 * record indices, builds the mod-source value texts, then attaches the view manager. Record
 * look-ups are served from those copies, while values go to and come from the engine; pendingEdits
 * lets an edited value show until the engine reports it or two seconds pass. Preset names come
 * from PCore/PFile. State texts are read or written with SelMod set to the module whose list
 * asked, with the engine's state writing held meanwhile. freeCaches releases every owned array.
 */
#include "host/common/QV_Base_View_Interface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "params/ModulePresetList.h"
#include "view/QV_ViewMan.h"

QV_Base_View_Interface::QV_Base_View_Interface()
{
    // Derived formats may overwrite this default extension in their own constructors.
    QV_STD::copyText(defaultPresetExtension, sizeof defaultPresetExtension, "fxp");
    QV_STD::debugPrint("QV_Base_View_Interface::QV_Base_View_Interface()");
}

QV_Base_View_Interface::~QV_Base_View_Interface()
{
    QV_STD::debugPrint("QV_Base_View_Interface::~QV_Base_View_Interface()");
    freeCaches();
}

void QV_Base_View_Interface::freeCaches()
{
    delete[] paramRecords;
    paramRecords = nullptr;
    numParams = 0;
    delete[] modules;
    modules = nullptr;
    moduleCount = 0;
    delete[] automatableMap;
    automatableMap = nullptr;
    numAutomatable = 0;
    // modSourceSelector points into paramRecords, so it must be cleared together with them.
    modSourceSelector = nullptr;
}

params_Info* QV_Base_View_Interface::getParameterInfo(int32_t index, bool automatable)
{
    if (!paramRecords || index < 0) return nullptr;
    // With automatable true, index is a published index translated through automatableMap: with
    // the map {3, -1}, index 0 gives record 3 and index 1 gives null.
    if (automatable) {
        if (!automatableMap || index >= numAutomatable) return nullptr;
        index = automatableMap[index];
        if (index < 0) return nullptr;
    }
    return index < numParams ? &paramRecords[index] : nullptr;
}

int32_t QV_Base_View_Interface::getNumParameters(bool automatableOnly)
{
    // Counts come from the caches, so they are 0 before attach or after freeCaches.
    return automatableOnly ? numAutomatable : numParams;
}

int32_t QV_Base_View_Interface::getNumAllParameters() { return numParams; }
int32_t QV_Base_View_Interface::getNumModules() { return moduleCount; }

QV_ModuleEntry* QV_Base_View_Interface::getModuleEntry(int32_t moduleIndex)
{
    if (!modules || moduleIndex < 0 || moduleIndex >= moduleCount) return nullptr;
    return &modules[moduleIndex];
}

void QV_Base_View_Interface::cacheRecords()
{
    freeCaches();
    QV_AudioMan* engine = getAudioMan();
    if (!engine) return;
    // A negative engine count counts as none.
    const int32_t engineModules = std::max(0, engine->getNumModules());
    if (engineModules > 0) {
        modules = new QV_ModuleEntry[static_cast<size_t>(engineModules)]();
        for (int32_t i = 0; i < engineModules; ++i) {
            // A null record from the engine leaves that slot zeroed, and it is still marked
            // enabled.
            if (const QV_ModuleEntry* m = engine->getModuleEntry(i)) modules[i] = *m;
            modules[i].group |= k_moduleEnabled;
        }
        moduleCount = engineModules;
    }
    const int32_t engineParams = std::max(0, engine->getNumAllParameters());
    if (engineParams > 0) {
        paramRecords = new params_Info[static_cast<size_t>(engineParams)]();
        for (int32_t i = 0; i < engineParams; ++i) {
            if (const params_Info* p = engine->getParameterInfo(i, false)) paramRecords[i] = *p;
            const params_Info& p = paramRecords[i];
            // Here the last integer mod-source parameter wins, unlike AAX fetchRecords, which
            // picks the widest range.
            if (p.type == k_int && (p.flags & k_modSource)) modSourceSelector = &paramRecords[i];
        }
        // Counts are set only after the arrays are filled.
        numParams = engineParams;
    }
}

void QV_Base_View_Interface::buildAutomatableMap()
{
    int32_t automatable = 0;
    for (int32_t i = 0; i < numParams; ++i)
        if (paramRecords[i].flags & k_automatable) ++automatable;
    delete[] automatableMap;
    automatableMap = nullptr;
    numAutomatable = 0;
    if (automatable == 0) return;
    // Every entry starts empty: complex parameters and published indices out
    // of range leave their slot at -1 instead of garbage.
    automatableMap = new int32_t[static_cast<size_t>(automatable)];
    std::fill(automatableMap, automatableMap + automatable, -1);
    numAutomatable = automatable;
    for (int32_t i = 0; i < numParams; ++i) {
        const params_Info& p = paramRecords[i];
        if (!(p.flags & k_automatable) || paramKind(p.type) == k_complex) continue;
        // Three automatable records with published indices 0, 2 and 5 give the map {first, -1,
        // second}; 5 is not below 3, so it is only logged. Automatable complex records count
        // toward the size but keep their slot at -1.
        if (p.publishedIndex >= 0 && p.publishedIndex < automatable)
            automatableMap[p.publishedIndex] = i;
        else
            QV_STD::debugPrint("automatable parameter %d has published index %d of %d", i, p.publishedIndex,
                               automatable);
    }
}

void QV_Base_View_Interface::attachViewMan(QV_ViewMan* manager)
{
    // A second attach starts from fresh caches (the old ones are freed).
    cacheRecords();
    QV_View_Interface::attachViewMan(manager);
    buildAutomatableMap();
    if (modSourceSelector) buildValueTextTable(modSourceSelector);
    attached = true;
    // The view manager hears the preset name only after the caches and the map exist.
    if (viewMan) viewMan->presetNameChanged();
}

void QV_Base_View_Interface::setParameterFromView(int32_t index, const void* value)
{
    params_Info* p = getParameterInfo(index, false);
    QV_AudioMan* engine = getAudioMan();
    // Without a record, a value or an engine nothing happens, not even the base update.
    if (!p || !value || !engine) return;
    if (paramKind(p->type) == k_complex) {
        QV_STD::debugPrint("is complex.");
        // maxValue serves as the complex value's byte size; a negative size passes 0.
        engine->setParameterValueComplex(index, value, std::max(0, static_cast<int32_t>(p->maxValue)));
    } else {
        float v = 0.0f;
        // The value is read as four raw bytes.
        std::memcpy(&v, value, 4);
        engine->setParameter(index, v, false);
        // The hook runs after the engine holds the value, as its contract states.
        plainValueSet(*p, v);
    }
    QV_View_Interface::setParameterFromView(index, value);
}

void* QV_Base_View_Interface::getParameterValue(int32_t index)
{
    QV_AudioMan* engine = getAudioMan();
    if (!engine) return nullptr;
    const params_Info* p = getParameterInfo(index, false);
    // Complex values return the engine's own data and never go through pending edits.
    if (p && paramKind(p->type) == k_complex) return engine->getModuleParameterData(index);
    // A negative index reads as 0 instead of asking the engine.
    valueCache = index < 0 ? 0.0f : engine->getParameterValue(index, false);
    if (!pendingEdits.empty()) {
        const auto it = pendingEdits.find(index);
        if (it != pendingEdits.end()) {
            // Long enough for any host's next processing call; afterwards the
            // engine is right whatever became of the edit.
            constexpr auto k_pendingFor = std::chrono::seconds(2);
            // The editor set 0.7 while the engine still says 0.3: 0.7 is shown until the engine
            // reports 0.7 or two seconds pass, and then the entry is erased.
            if (it->second.value == valueCache || std::chrono::steady_clock::now() - it->second.since > k_pendingFor)
                pendingEdits.erase(it);
            else
                valueCache = it->second.value;
        }
    }
    return &valueCache;
}

void QV_Base_View_Interface::notePendingEdit(int32_t index, float value)
{
    // pendingEdits is used on the editor's thread only, so edits from any other thread are not
    // noted.
    if (index < 0 || !isOnGuiThread()) return;
    // A second edit of the same index replaces the first and restarts its timer.
    pendingEdits[index] = PendingEdit{value, std::chrono::steady_clock::now()};
}

void QV_Base_View_Interface::hostValueArrived(int32_t index, float value)
{
    if (pendingEdits.empty() || !isOnGuiThread()) return;
    const auto it = pendingEdits.find(index);
    // Only an index already pending is updated: its expected value becomes the host's and its
    // timer restarts; other indices are not added.
    if (it != pendingEdits.end()) it->second = PendingEdit{value, std::chrono::steady_clock::now()};
}

void QV_Base_View_Interface::getPluginInfo(QV_PluginInfo* buffer)
{
    QV_AudioMan* engine = getAudioMan();
    if (!buffer || !engine) return;
    // A null info leaves the buffer unchanged.
    if (const QV_PluginInfo* info = engine->getPluginInfo()) std::memcpy(buffer, info, sizeof(QV_PluginInfo));
}

void QV_Base_View_Interface::nativePresetChanged(const char* name)
{
    QV_STD::debugPrint("QV_Base_View_Interface::nativePresetChanged( %s )", name ? name : "");
    if (!viewMan) return;
    viewMan->requestRefreshAll();
    viewMan->presetNameChanged();
}

bool QV_Base_View_Interface::storedPresetName(char* name, size_t nameCapacity, char* extension,
                                              size_t extensionCapacity)
{
    // Both outputs start empty, so a missing PFile yields "" for each; both buffers must be
    // non-null with room for at least one byte.
    name[0] = 0;
    extension[0] = 0;
    params_Info* file = findParameter("PCore", "PFile");
    if (!file) return false;
    const char* data = static_cast<const char*>(getParameterValue(file->ParamID));
    // Reads at most 256 bytes, further bounded by PFile's maxValue as its byte size, with a
    // negative size treated as 0.
    const size_t capacity = std::min<size_t>(256, static_cast<size_t>(std::max(0.0f, file->maxValue)));
    std::string text = data ? std::string(data, strnlen(data, capacity)) : std::string();
    // The placeholder "..." is reported as "initialize", as in presentPresetChanged.
    if (text == "...") text = "initialize";
    QV_STD::debugPrint("presentPresetChanged saved in state is %s", text.c_str());
    // A short text such as "abc" becomes the whole name, with no extension.
    if (text.size() <= 4) {
        QV_STD::copyText(name, nameCapacity, text.c_str());
        return true;
    }
    // Dots from the second character on end the name and the extension.
    const size_t dot = text.find('.', 1);
    QV_STD::copyText(name, nameCapacity, text.substr(0, dot).c_str());
    if (dot != std::string::npos) {
        const size_t next = text.find('.', dot + 1);
        QV_STD::copyText(extension, extensionCapacity,
                         text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1).c_str());
    }
    return true;
}

void QV_Base_View_Interface::presentPresetChanged()
{
    QV_STD::debugPrint("QV_Base_View_Interface::presentPresetChanged()");
    const char* current = getCurrentPresetName(nullptr);
    const std::string n = current ? current : "";
    // After a state load only this first notification is consumed: the flag is cleared and the
    // current name kept.
    if (ignorePresetNotification) {
        ignorePresetNotification = false;
        QV_STD::debugPrint("ignorePresetNotification true");
    } else {
        // The current name is set with "fxp" first; if PFile stores the same name, its stored
        // extension then replaces it. A current "Bass" with PFile "Bass.tfx" ends with extension
        // "tfx".
        setCurrentPreset(n == "..." ? "initialize" : n.c_str(), "fxp", nullptr);
        char name[256];
        char extension[32];
        if (storedPresetName(name, sizeof name, extension, sizeof extension) && n == name)
            setCurrentPreset(n.c_str(), extension, nullptr);
    }
    QV_View_Interface::presentPresetChanged();
    if (viewMan) {
        viewMan->requestRefreshAll();
        viewMan->presetNameChanged();
    }
}

void QV_Base_View_Interface::selectModuleFor(const char* moduleName, bool select, bool logMissing)
{
    ModulePresetList* list = getModulePresetList(moduleName);
    // Only lists of kind 2 select a module; any other kind, or no list, returns at once.
    if (!list || list->listKind != 2) return;
    QV_ModuleEntry* module = findModuleByPath(moduleName);
    if (!module) {
        if (logMissing) QV_STD::debugPrint("getStateInfo Module not found: %s/n", moduleName ? moduleName : "");
        return;
    }
    params_Info* selMod = findParameter("PCore", "SelMod");
    if (!selMod) {
        if (logMissing) QV_STD::debugPrint("findParameter ( PCore, SelMod ) FAILED\n");
        return;
    }
    // Deselecting writes 0 rather than restoring the earlier SelMod value.
    const float value = select ? static_cast<float>(module->moduleIndex) : 0.0f;
    if (select) QV_STD::debugPrint("setting ModuleSelect %f - %s\n", static_cast<double>(value), moduleName);
    setModuleSelection(*selMod, value);
}

void QV_Base_View_Interface::setModuleSelection(const params_Info& selMod, float value)
{
    // Goes through the virtual setParameterFromView, so the format's own path, host or engine,
    // sets SelMod.
    setParameterFromView(selMod.ParamID, &value);
}

char* QV_Base_View_Interface::getStateInfo(const char* moduleName, int32_t* size)
{
    if (size) *size = 0;
    QV_AudioMan* engine = getAudioMan();
    if (!engine) return nullptr;
    // A module's text is written with that module selected: a host's save
    // meanwhile would write only that module.
    const auto hold = engine->holdStateWriting();
    selectModuleFor(moduleName, true, true);
    // length starts at 1000 before the engine call; only a positive length afterwards gives a
    // copy.
    int32_t length = 1000;
    const char* text = engine->getStateInfo(&length, 1, nullptr);
    char* copy = nullptr;
    if (text && length > 0) {
        // The copy has length + 1 bytes, so it ends in 0 whatever the engine's text held; hold is
        // released at return, after the deselection.
        copy = static_cast<char*>(QV_MALLOC(static_cast<size_t>(length) + 1, 1));
        std::memcpy(copy, text, static_cast<size_t>(length));
        copy[length] = 0;
        if (size) *size = length;
    }
    selectModuleFor(moduleName, false, false);
    return copy;
}

void QV_Base_View_Interface::setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem*)
{
    QV_AudioMan* engine = getAudioMan();
    if (!engine || !data || size <= 0) return;
    // Set before loading, so the next presentPresetChanged keeps the current name.
    ignorePresetNotification = true;
    loadStateText(*engine, data, size, moduleName);
}

void QV_Base_View_Interface::loadStateText(QV_AudioMan& engine, const char* data, int32_t size, const char* moduleName)
{
    // A save meanwhile would write only the selected module: it waits.
    const auto hold = engine.holdStateWriting();
    selectModuleFor(moduleName, true, false);
    engine.setStateInfo(data, size, 0);
    selectModuleFor(moduleName, false, false);
}

void QV_Base_View_Interface::externSetPresetName(const char* name)
{
    setCurrentPreset(name, ".fxp", nullptr);
    if (viewMan) viewMan->presetNameChanged();
    QV_STD::debugPrint("externSetPresetName");
}

int32_t editorCharacterOfKey(int32_t character, int32_t virtualKey)
{
    // Keys above 57 keep their character; at or below, only the listed keys map, and all others
    // give 0.
    if (virtualKey > 57) return character;
    switch (virtualKey) {
    case 6: return 27;   // escape
    case 11: return 28;  // left
    case 12: return 30;  // up
    case 13: return 29;  // right
    case 14: return 31;  // down
    case 22: return 8;   // delete
    case 40: return 'g'; // F1
    case 41: return 'c'; // F2
    case 42: return 's'; // F3
    case 43: return 'i'; // F4
    case 44: return 'h'; // F5
    default: return 0;
    }
}
