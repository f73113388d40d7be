// An editor interface over a real engine, standing in for the format
// wrappers' interfaces in tests and tools (no test framework needed).
//
// - Records and module entries are copied from the engine when the view
//   manager attaches (records handed out stay valid while the interface
//   lives); values are read from and written to the engine.
// - setParameterFromView writes the value into the engine, records a host
//   edit for automatable parameters, then runs the base steps (every
//   connected control receives the value).
// - Host-facing calls (edits, gestures, resize requests) are recorded.
// - The engine's host callback is taken over: kind 1 (a parameter changed
//   inside the engine, e.g. by a MIDI controller) feeds extern_setParameter,
//   which queues the value when it arrives on another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "view/QV_View_Interface.h"

class QV_AudioMan;

namespace qv_test {

class EngineViewInterface : public QV_View_Interface
{
public:
    struct HostEdit
    {
        int32_t index;
        float value;
    };

    // The engine is not owned and must outlive the interface.
    explicit EngineViewInterface(QV_AudioMan* engine);
    ~EngineViewInterface() override;

    params_Info* getParameterInfo(int32_t index, bool automatable) override;
    int32_t getNumParameters(bool automatableOnly) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    void attachViewMan(QV_ViewMan* viewMan) override;
    QV_AudioMan* getAudioMan() override;
    void* getParameterValue(int32_t index) override;
    void setParameterFromView(int32_t index, const void* value) override;
    void touchParameter(int32_t index, bool begin) override;
    void resizeEditor(int32_t width, int32_t height) override;
    void getPluginInfo(QV_PluginInfo* buffer) override;
    void nativePresetChanged(const char* name) override;
    char* getStateInfo(const char* moduleName, int32_t* size) override;
    void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) override;
    void* getWindowHandle() override { return nullptr; }

    // What reached the "host" (GUI thread only).
    std::vector<HostEdit> hostEdits;
    std::vector<std::pair<int32_t, bool>> touches;
    std::vector<std::pair<int32_t, int32_t>> resizes;
    // Host callbacks of kind 1 received (any thread).
    std::atomic<int32_t> parameterCallbacks{0};

private:
    static void hostCallback(int32_t opcode, int32_t value, void* userData);

    QV_AudioMan* engine;
    std::vector<params_Info> records;
    int32_t automatableCount = 0;
    float valueCache = 0;
};

} // namespace qv_test
