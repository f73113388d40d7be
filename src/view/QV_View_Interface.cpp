/*
 * Links the parameter model to a view manager and keeps the per-parameter tables the view needs.
 * attachViewMan rebuilds a flat table of CONNECTIONS_PER_PARAMETER port slots per parameter and a
 * map from each module to its lowest parameter index. It also caches the indices of several named
 * PCore parameters. findParameter uses that map to start its scan near the wanted module. connect
 * keeps a port in at most one slot. showMeter keeps a list of port-to-meter-module holds and
 * mirrors each change to the audio engine through holdMeterModule.
 */
#include "view/QV_View_Interface.h"

#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "params/ModulePresetList.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace {

// Whether a short-name field (8 bytes, not terminated when full) holds exactly text.
bool shortNameIs(const char* field, const char* text)
{
    if (!field || !text) return false;
    // A text longer than 8 bytes can never fit the field. A shorter text matches only when the
    // field holds its terminator right after it, because strncmp compares that terminator too. An
    // 8-byte text matches a field with no terminator.
    const size_t length = std::strlen(text);
    if (length > 8) return false;
    // A quick look at the first four bytes before the whole compare.
    if (length >= 3 && std::memcmp(field, text, 4 < length + 1 ? 4 : length + 1) != 0) return false;
    return std::strncmp(field, text, 8) == 0;
}

} // namespace

QV_View_Interface::QV_View_Interface()
    : viewMan(nullptr), connections(nullptr), numConnectionParameters(0), presetLists(nullptr), moduleCount(0),
      modules(nullptr), firstParameterOfModule(nullptr), firstParameterMapSize(0), selectedModule(-1),
      selectedModuleName(nullptr), saveOption(1), defaultPresetExtension{}, numMetaParameters(0),
      numMidiAssignColumns(0), metaCursor(0), valueTextCount(0), valueTexts(nullptr), modU1Index(-1),
      modU2Index(-1), appliedModMask{0x8fffffff, 0x8fffffff}, numAutomatable(0), automatableMap(nullptr), ledIndex(-1),
      pageIndex(-1), pagesOnIndex(-1), currentSubject(nullptr), currentText(nullptr)
{
    QV_STD::copyText(defaultPresetExtension, sizeof(defaultPresetExtension), "h2p");
    QV_STD::debugPrint("CONNECTIONS_PER_PARAMETER: %d", CONNECTIONS_PER_PARAMETER);
}

QV_View_Interface::~QV_View_Interface()
{
    delete[] connections;
    connections = nullptr;
    // The head deletes the lists after it.
    delete presetLists;
    presetLists = nullptr;
    delete[] valueTexts;
    valueTexts = nullptr;
    delete[] firstParameterOfModule;
    firstParameterOfModule = nullptr;
    delete[] modules;
    modules = nullptr;
    delete[] automatableMap;
    automatableMap = nullptr;
    viewMan = nullptr;
}

void QV_View_Interface::attachViewMan(QV_ViewMan* newViewMan)
{
    viewMan = newViewMan;
    prepareExternQueue();

    // The connection table is rebuilt on every attach, so ports connected before this call lose
    // their slots. The trailing () value-initialises every slot to null. A count of zero or less
    // leaves the table null.
    const int32_t numParameters = getNumAllParameters();
    delete[] connections;
    numConnectionParameters = numParameters > 0 ? numParameters : 0;
    connections = numConnectionParameters
                      ? new QV_PortRecord*[static_cast<size_t>(numConnectionParameters) * CONNECTIONS_PER_PARAMETER]()
                      : nullptr;

    const int32_t numModules = getNumModules();
    delete[] firstParameterOfModule;
    firstParameterMapSize = numModules > 0 ? numModules : 0;
    firstParameterOfModule = firstParameterMapSize ? new int32_t[firstParameterMapSize]() : nullptr;
    numMetaParameters = 0;
    // Walking from the last parameter down leaves each module's entry at its lowest index; for
    // example, parameters 5, 6 and 7 of module 2 leave entry 2 at 5. Modules without parameters
    // keep 0.
    for (int32_t index = numParameters - 1; index >= 0; --index) {
        params_Info* info = getParameterInfo(index, false);
        if (!info) continue;
        if (info->moduleID >= 0 && info->moduleID < firstParameterMapSize)
            firstParameterOfModule[info->moduleID] = index;
        if (info->type == k_floatTable) ++numMetaParameters;
    }

    numMidiAssignColumns = 0;
    // Counts consecutive columns named "MT11", "MT12" and so on up to "MT116", stopping at the
    // first gap. If MT11 to MT13 exist but MT14 does not, the count is 3.
    if (numMetaParameters > 0) {
        char shortName[16];
        for (int32_t n = 1; n <= 16; ++n) {
            QV_STD::Snprintf(shortName, sizeof(shortName), "MT1%d", n);
            if (!findParameter("PCore", shortName)) break;
            numMidiAssignColumns = n;
        }
    }

    // Each cached index is the ParamID of that PCore parameter, or -1 when the parameter is
    // absent.
    params_Info* info = findParameter("PCore", "ModU1");
    modU1Index = info ? info->ParamID : -1;
    info = findParameter("PCore", "ModU2");
    modU2Index = info ? info->ParamID : -1;
    info = findParameter("PCore", "LED");
    ledIndex = info ? info->ParamID : -1;
    if (info) QV_STD::debugPrint("LEDParam %d", ledIndex);
    info = findParameter("PCore", "PAGE");
    pageIndex = info ? info->ParamID : -1;
    if (info) QV_STD::debugPrint("PAGEParam %d", pageIndex);
    info = findParameter("PCore", "PagesOn");
    pagesOnIndex = info ? info->ParamID : -1;
    if (info) QV_STD::debugPrint("PagesOn %d", pagesOnIndex);
    info = findParameter("PCore", "GFile");
    skinFileIndex = info ? info->ParamID : -1;
}

QV_ViewMan* QV_View_Interface::getViewMan() { return viewMan; }

QV_PortRecord* QV_View_Interface::getConnection(int32_t index, int32_t k) const
{
    // Returns null before any attach, and for any parameter or slot index outside the table.
    if (!connections || index < 0 || index >= numConnectionParameters || k < 0 || k >= CONNECTIONS_PER_PARAMETER)
        return nullptr;
    return connections[static_cast<size_t>(index) * CONNECTIONS_PER_PARAMETER + k];
}

bool QV_View_Interface::connect(QV_PortRecord* port, int32_t index, bool connectIt)
{
    if (!port) return false;
    auto removeFrom = [this, port](int32_t parameter) {
        if (!connections || parameter < 0 || parameter >= numConnectionParameters) return;
        QV_PortRecord** entries = connections + static_cast<size_t>(parameter) * CONNECTIONS_PER_PARAMETER;
        for (int32_t k = 0; k < CONNECTIONS_PER_PARAMETER; ++k)
            if (entries[k] == port) {
                entries[k] = nullptr;
                return;
            }
    };
    // Clears the slot the port holds under the parameter it currently points at. A disconnect
    // reports true even when no slot held it.
    if (port->parameter) removeFrom(port->parameter->ParamID);
    if (!connectIt) return true;
    if (!connections || index < 0 || index >= numConnectionParameters) return false;
    // Clearing the target row first keeps the port from filling two slots of the same parameter.
    removeFrom(index);
    QV_PortRecord** entries = connections + static_cast<size_t>(index) * CONNECTIONS_PER_PARAMETER;
    for (int32_t k = 0; k < CONNECTIONS_PER_PARAMETER; ++k)
        if (!entries[k]) {
            entries[k] = port;
            return true;
        }
    // Every slot of the parameter is taken; the port stays unconnected and false is returned.
    QV_STD::debugPrint("Error: QV_View_Interface::connect, no empty slot found to connect parameter");
    return false;
}

void QV_View_Interface::showMeter(QV_PortRecord* port, const params_Info* meter)
{
    if (!port) return;
    // A null meter or a non-meter parameter gives -1, which only releases the port's existing
    // hold.
    const int32_t module = meter && paramKind(meter->type) == k_meter ? meter->moduleID : -1;
    // Each port holds at most one module. The same module means nothing to do; otherwise the old
    // hold is released before its entry is erased. The break keeps the erased iterator from being
    // used again.
    for (auto h = meterHolds.begin(); h != meterHolds.end(); ++h) {
        if (h->port != port) continue;
        if (h->moduleIndex == module) return;
        holdMeterModule(h->moduleIndex, false);
        meterHolds.erase(h);
        break;
    }
    if (module < 0) return;
    holdMeterModule(module, true);
    meterHolds.push_back({port, module});
}

void QV_View_Interface::releaseMeterHolds()
{
    // Releases every hold in the engine, then empties the list.
    for (const MeterHold& h : meterHolds) holdMeterModule(h.moduleIndex, false);
    meterHolds.clear();
}

void QV_View_Interface::holdMeterModule(int32_t moduleIndex, bool on)
{
    QV_AudioMan* engine = getAudioMan();
    // A missing engine or module index makes this do nothing.
    if (QV_AudioObject* module = engine ? engine->getModule(moduleIndex) : nullptr) module->holdForView(on);
}

params_Info* QV_View_Interface::findParameter(const char* moduleName, const char* parameterName)
{
    if (!moduleName || !parameterName) return nullptr;
    const int32_t numModules = getNumModules();
    int32_t module = -1;
    // The first module entry whose short name matches wins.
    for (int32_t i = 0; i < numModules && module < 0; ++i) {
        QV_ModuleEntry* entry = getModuleEntry(i);
        if (entry && shortNameIs(entry->shortName, moduleName)) module = entry->moduleIndex;
    }
    if (module < 0) return nullptr;
    const int32_t numParameters = getNumAllParameters();
    if (numParameters <= 0) return nullptr;
    int32_t start = 0;
    if (firstParameterOfModule && module < firstParameterMapSize) start = firstParameterOfModule[module];
    if (start < 0 || start >= numParameters) start = 0;
    // Scans all parameters circularly from the module's first index, so earlier ones are still
    // reached. With 10 parameters and start 7, the order is 7, 8, 9, 0, … 6. Before attachViewMan
    // the map is null and the scan starts at 0.
    for (int32_t n = 0; n < numParameters; ++n) {
        const int32_t index = (start + n) % numParameters;
        params_Info* info = getParameterInfo(index, false);
        if (info && info->moduleID == module && shortNameIs(info->shortName, parameterName)) return info;
    }
    return nullptr;
}
