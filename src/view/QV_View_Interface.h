// The editor's only way into the plug-in. One instance exists per open
// editor; the format wrapper creates it, hands it to the view manager and
// deletes it when the editor closes. Controls read parameter and module
// records through it, show and change values, bracket user gestures, lock
// parameters, fill the MIDI-assignment rows, manage the per-module preset
// lists and exchange text messages with the engine and other instances.
// Changes made elsewhere come back to the controls through extern_setParameter.
//
// The class is format-neutral; the wrappers derive from it. The operations
// are spread over files by topic:
//   QV_View_Interface.cpp          construction, attaching, connections,
//                                  parameter look-up by module and name
//   QV_View_Interface_Engine.cpp   records, modules, values, texts, gestures,
//                                  locks, MIDI assignment, modulation sources,
//                                  messages, and the queue of values from
//                                  other threads
//   QV_View_Interface_Presets.cpp  preset lists, loading and saving presets
// Operations a format does not take over answer nothing, null or false.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "files/QV_PluginInfo.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_IParameterProvider.h"
#include "view/QV_ParameterQueue.h"

class ModulePresetList;
class PresetFolder;
class PresetListItem;
class QV_AudioMan;
class QV_File;
class QV_ViewMan;
struct QV_PortRecord;

class QV_View_Interface : public QV_IParameterProvider
{
public:
    // Connections kept per parameter.
    static constexpr int32_t CONNECTIONS_PER_PARAMETER = 8;
    // Bit of QV_ModuleEntry::group that marks a module enabled.
    static constexpr int32_t k_moduleEnabled = 0x100;

    QV_View_Interface();
    ~QV_View_Interface() override;

    // --- parameter provider ---------------------------------------------------
    params_Info* getParameterInfo(int32_t index, bool automatable) override;
    int32_t getNumParameters(bool automatableOnly) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    QV_ModuleEntry* findModuleEntry(const char* shortName) override;
    QV_ModuleEntry* getModuleEntry(int32_t moduleIndex) override;
    QV_ModuleEntry* findModuleByName(const char* shortName) { return findModuleEntry(shortName); }
    QV_ModuleEntry* getModuleInfo(int32_t moduleIndex) { return getModuleEntry(moduleIndex); }

    // --- operations in slot order -----------------------------------------------
    virtual void sendInterComMessage(const char* addressees, const char* subject, const char* text);
    virtual void fetchInterComMessages();
    virtual const char* getCurrentMessageText();
    virtual const char* getCurrentMessageSubject();
    virtual void resizeEditor(int32_t width, int32_t height);
    virtual void updateViewState();
    virtual void detach();
    virtual void attachViewMan(QV_ViewMan* viewMan);
    virtual QV_ViewMan* getViewMan();
    virtual QV_AudioMan* getAudioMan();
    virtual QV_ModuleEntry* findModuleByPath(const char* name);
    virtual QV_ModuleEntry* setModuleEnabled(const char* shortName, bool enabled);
    virtual QV_ModuleEntry* setModuleEnabledByPath(const char* name, bool enabled);
    virtual bool isModuleEnabled(const char* shortName);
    virtual void refreshAllParameters();
    virtual void refreshModuleParameters(int32_t moduleIndex);
    // value: the value's bytes (a float, two int32, a text, a data block).
    virtual void setParameterFromView(int32_t index, const void* value);
    virtual void extern_setParameter(int32_t index, const void* value, bool automatable);
    virtual bool handleParameterRequest(int32_t index, int32_t kind);
    // The value as text (32 bytes): an integer parameter with value names
    // shows the name of its value, as the hosts see it.
    virtual void getParameterText(int32_t index, const void* value, char* text);
    // The parameter's value names (32 bytes each, from its minimum up);
    // answers their count (0: none). The base asks the engine.
    virtual int32_t getParameterValueNames(int32_t index, const char** names);
    // The current value's storage, or null.
    virtual void* getParameterValue(int32_t index);
    virtual void touchParameter(int32_t index, bool begin);
    // connectIt false: only disconnects the port.
    virtual bool connect(QV_PortRecord* port, int32_t index, bool connectIt);
    // Meters are polled, not connected. A port bound to a meter parameter
    // (null: to none) says so here, so that the meter's module keeps running
    // while the editor shows it (holdMeterModule) and costs nothing once the
    // editor is closed. The port's former meter is released.
    void showMeter(QV_PortRecord* port, const params_Info* meter);
    // Releases every hold still open (the view manager, once its controls
    // are gone: a port dropped without unbinding leaves none behind).
    void releaseMeterHolds();
    // Holds (on) or releases the module's run for one shown meter; the base
    // asks the engine's module (QV_AudioObject::holdForView).
    virtual void holdMeterModule(int32_t moduleIndex, bool on);
    virtual params_Info* findParameter(const char* moduleName, const char* parameterName);
    virtual void warnUnconnectedParameters();
    virtual int32_t getNumMetaParameters();
    virtual int32_t getNumMidiAssignRows();
    virtual const char* getNextMetaParameterName();
    virtual void setMidiAssign(int32_t row, int32_t index, int32_t column);
    virtual int32_t getMidiAssign(int32_t row, int32_t column);
    virtual void lockParameter(params_Info* record, int32_t lock);
    virtual void buildValueTextTable(params_Info* record);
    virtual const char (*getValueTextTable(int32_t* count))[32];
    virtual void updateModSourcesInUse(bool force);
    virtual bool isModulationParameter(const params_Info* record);
    virtual void getPluginInfo(QV_PluginInfo* buffer);

    // Presets.
    virtual void addModulePresetList(const char* moduleName, int32_t kind);
    virtual const char* addTuningPresetList(params_Info* tuningParameter);
    virtual void selectModule(const char* name);
    virtual ModulePresetList* getModulePresetList(const char* moduleName);
    virtual PresetFolder* getPresetRootFolder(const char* moduleName);
    virtual PresetFolder* getCurrentPresetFolder(const char* moduleName);
    virtual void setCurrentPresetFolder(PresetFolder* folder, const char* moduleName);
    virtual PresetListItem* getFirstPresetItem(const char* moduleName);
    virtual void nativePresetChanged(const char* name) = 0;
    virtual void presentPresetChanged();
    virtual void setCurrentPreset(const char* name, const char* extension, const char* moduleName);
    virtual const char* getCurrentPresetName(const char* moduleName);
    virtual const char* getCurrentPresetExtension(const char* moduleName);
    virtual void getPresetnameFromState(char* buffer, bool keepExtension);
    virtual bool doesPresetExist(const char* name, const char* extension, const char* moduleName);
    // The item doesPresetExist finds: the exact match, else the last item of
    // that name, else null.
    PresetListItem* findPresetItem(const char* name, const char* extension, const char* moduleName);
    virtual bool goNextPreset(const char* moduleName);
    virtual bool goPreviousPreset(const char* moduleName);
    virtual bool savePresetOfSelectedModule(const char* name, bool dontAsk);
    virtual void storeViewState();
    virtual void rescanPresetFolder(const char* moduleName);
    virtual bool createPresetFolder(const char* folderName, const char* moduleName);
    virtual void refreshCurrentPresetFolder(const char* moduleName);
    virtual void scanPresetFolders(const char* moduleName);
    virtual void scanPresetList(const char* moduleName);
    // False, with nothing changed, for a file that did not load or that
    // another edition saved (the user is told why).
    virtual bool loadPresetFile(PresetListItem* item, const char* moduleName);
    // Tells the user that the preset, saved by the edition product, is not loaded here.
    void refuseOtherEditionsPreset(const char* presetName, const char* product);
    // Dropped preset paths (one a line, size bytes at most): true, with the
    // user told as above, when one of them is a preset another edition saved;
    // the drop is then refused as a whole.
    bool refuseOtherEditionsDrop(const char* pathLines, uint32_t size);
    virtual bool savePreset(const char* name, const char* moduleName, bool dontAsk);
    virtual void revealPresetFile(QV_File* file);
    // A new block (tracked allocation) and its size.
    virtual char* makeFxpPreset(QV_File* target, int32_t* size);
    virtual char* exportJukeboxPatch(int32_t* size);

    // State. getStateInfo answers a new block (tracked allocation) that the
    // caller frees with QV_FREE.
    virtual char* getStateInfo(const char* moduleName, int32_t* size) = 0;
    virtual void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) = 0;
    virtual void cancelMidiLearn(int32_t value);
    virtual void setPage(int32_t page);
    virtual void setSaveOption(int32_t option);
    virtual int32_t getSaveOption();
    virtual void* getWindowHandle() = 0;

    // The state bytes a preset file carries, bounds-checked (QV_View_Interface_Presets.cpp):
    // an ".fxp" from byte 60 on; a ".vstpreset"'s component chunk ("VstW"
    // chunks from 176 bytes in, others from byte 4). False, with a log line,
    // for a file too short, too large or with offsets outside it.
    static constexpr int64_t k_maxPresetFileSize = 64 * 1024 * 1024;
    static bool fxpStateRange(const uint8_t* data, int64_t size, int64_t* offset, int64_t* length);
    static bool vstPresetStateRange(const uint8_t* data, int64_t size, int64_t* offset, int64_t* length);

    // The connection entry k (0..7) of parameter index, or null.
    QV_PortRecord* getConnection(int32_t index, int32_t k) const;
    // Values that extern_setParameter receives on a thread other than the
    // GUI thread wait in a queue (newest value per parameter) until
    // deliverQueuedParameters, which the idle tick calls; before the view
    // manager attaches (no controls yet) they are dropped
    // (QV_View_Interface_Engine.cpp).
    void prepareExternQueue();
    void deliverQueuedParameters();
    // A program change reported on another thread (a MIDI program change on
    // the audio thread): presentPresetChanged runs at the next idle tick,
    // on the GUI thread, instead of there.
    void postPresentPresetChanged();
    bool isOnGuiThread() const;
    int32_t getLedIndex() const { return ledIndex; }
    int32_t getPageIndex() const { return pageIndex; }
    int32_t getPagesOnIndex() const { return pagesOnIndex; }

    // --- fields, in declaration order -------------------------------------------
    QV_ViewMan* viewMan;
    QV_PortRecord** connections; // numParameters x CONNECTIONS_PER_PARAMETER
    int32_t numConnectionParameters;
    ModulePresetList* presetLists;
    int32_t moduleCount;
    QV_ModuleEntry* modules;
    int32_t* firstParameterOfModule;
    int32_t firstParameterMapSize;
    int32_t selectedModule;
    const char* selectedModuleName;
    int32_t saveOption;
    char defaultPresetExtension[16];
    int32_t numMetaParameters;
    int32_t numMidiAssignColumns;
    int32_t metaCursor;
    int32_t valueTextCount;
    char (*valueTexts)[32];
    int32_t modU1Index;
    int32_t modU2Index;
    uint32_t appliedModMask[2];
    int32_t numAutomatable;
    int32_t* automatableMap;
    int32_t ledIndex;
    int32_t pageIndex;
    int32_t pagesOnIndex;
    int32_t skinFileIndex = -1; // "GFile": the skin the state names
    const char* currentSubject;
    const char* currentText;
    std::recursive_mutex presetLock;
    QV_ParameterQueue externQueue;
    // The GUI thread: the one that makes the interface, and then the one that
    // attaches the view manager.
    std::atomic<std::thread::id> guiThread{std::this_thread::get_id()};
    std::atomic<bool> externQueueReady{false};
    std::atomic<bool> presentPresetPending{false};

private:
    // goNextPreset and goPreviousPreset (QV_View_Interface_Presets.cpp).
    bool stepPreset(const char* moduleName, bool forward);
    // Steps of extern_setParameter on the GUI thread.
    void deliverParameter(int32_t index, const void* value, bool automatable);

    // The module each meter-showing port holds running (GUI thread).
    struct MeterHold
    {
        QV_PortRecord* port;
        int32_t moduleIndex;
    };
    std::vector<MeterHold> meterHolds;
};

// The key of a module's preset list and its folder name: cut at the first '/',
// trailing digits, blanks and punctuation dropped (the first three characters
// stay), both envelopes share "Envelope". One static buffer, valid until the
// next call.
const char* presetFolderNameOfModule(const char* moduleName);
