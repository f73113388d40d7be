// The editor interface of formats whose editor sits beside an engine it can
// reach directly (the engine comes from getAudioMan, which the format's own
// interface answers). Module and parameter records are copied once when the
// view manager attaches, so the editor's many record look-ups never touch the
// engine; values still go to and come from the engine.
//
// The automatable count and map are the base interface's own fields, so
// extern_setParameter with the host's (published) numbering works here too.
#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "view/QV_View_Interface.h"

class QV_Base_View_Interface : public QV_View_Interface
{
public:
    QV_Base_View_Interface();
    ~QV_Base_View_Interface() override;

    params_Info* getParameterInfo(int32_t index, bool automatable) override;
    int32_t getNumParameters(bool automatableOnly) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    QV_ModuleEntry* getModuleEntry(int32_t moduleIndex) override;
    void attachViewMan(QV_ViewMan* viewMan) override;
    void setParameterFromView(int32_t index, const void* value) override;
    void* getParameterValue(int32_t index) override;
    void getPluginInfo(QV_PluginInfo* buffer) override;
    void nativePresetChanged(const char* name) override;
    void presentPresetChanged() override;
    // The text is a tracked allocation (QV_MALLOC) the caller frees.
    char* getStateInfo(const char* moduleName, int32_t* size) override;
    void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) override;
    void* getWindowHandle() override { return nullptr; }

    // The host named the current program.
    virtual void externSetPresetName(const char* name);

    // Set by state loading: the next presentPresetChanged keeps the name.
    void setIgnorePresetNotification() { ignorePresetNotification = true; }
    bool isAttached() const { return attached; }

    // The host sent a plain value for a parameter (on the editor's thread):
    // an edit of ours still on its way to the processor now waits for this
    // value instead.
    void hostValueArrived(int32_t index, float value);

protected:
    // The editor set a plain (not complex) parameter and the engine has the
    // value: formats tell their host here.
    virtual void plainValueSet(const params_Info&, float) {}
    // Copies the engine's records and fills the automatable map; steps shared
    // by the formats' attaching (before and after the base attach).
    void cacheRecords();
    void buildAutomatableMap();
    // SelMod := the module of moduleName's list when that list is per module.
    void selectModuleFor(const char* moduleName, bool select, bool logMissing);
    // Reads a state or preset text into the engine, with the module of
    // moduleName's list selected meanwhile (a module's preset).
    void loadStateText(QV_AudioMan& engine, const char* data, int32_t size, const char* moduleName);
    // Sets SelMod for selectModuleFor (default: as a control would).
    virtual void setModuleSelection(const params_Info& selMod, float value);
    // Splits PCore/PFile's text into name and extension ("" when absent).
    bool storedPresetName(char* name, size_t nameCapacity, char* extension, size_t extensionCapacity);
    void freeCaches();
    // Formats whose edits reach the engine only through the host's processor
    // call: until the engine holds the edited value (or for a short while
    // at most, should the host never pass it on), the editor reads the value
    // it set, so a dragged control follows the mouse and does not fall back
    // to the engine's older value.
    void notePendingEdit(int32_t index, float value);
    void dropPendingEdits() { pendingEdits.clear(); }

    int32_t numParams = 0;
    params_Info* paramRecords = nullptr;
    float valueCache = 0.0f;
    struct PendingEdit
    {
        float value;
        std::chrono::steady_clock::time_point since;
    };
    std::unordered_map<int32_t, PendingEdit> pendingEdits; // editor's thread only
    bool ignorePresetNotification = false;
    bool attached = false;
    params_Info* modSourceSelector = nullptr;
};

// The editor's character of a host key (both formats number virtual keys
// alike): virtual keys above 57 pass their character; escape, the arrows,
// delete and F1 to F5 map to editor characters; all else is 0 (plain
// characters reach our window directly, not through the host).
int32_t editorCharacterOfKey(int32_t character, int32_t virtualKey);
