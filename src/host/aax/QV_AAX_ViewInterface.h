// The AAX form of the editor interface. The editor lives apart from the
// engine: it reaches parameter and module records, values, value texts, the
// plug-in information and the state only through the effect's custom data,
// and automatable parameters through the host's parameters, so that host
// automation records the editor's gestures. Engine changes come back through
// the editor link (QV_AAX_EditorLinks).
#pragma once

#include <cstdint>
#include <vector>

#include "host/aax/QV_AAX_EditorLinks.h"
#include "host/common/QV_Base_View_Interface.h"

namespace qaax {
class EffectGUI;
class EffectParameters;
} // namespace qaax

class QV_AAX_ViewInterface : public QV_Base_View_Interface, public QV_AAX_EditorSink
{
public:
    QV_AAX_ViewInterface(qaax::EffectParameters* effect, qaax::EffectGUI* gui, void* window);
    ~QV_AAX_ViewInterface() override;

    void resizeEditor(int32_t width, int32_t height) override;
    void detach() override;
    void attachViewMan(QV_ViewMan* viewMan) override;
    QV_AudioMan* getAudioMan() override { return nullptr; }
    void setParameterFromView(int32_t index, const void* value) override;
    bool handleParameterRequest(int32_t index, int32_t kind) override;
    void getParameterText(int32_t index, const void* value, char* text) override;
    void* getParameterValue(int32_t index) override;
    void touchParameter(int32_t index, bool begin) override;
    void holdMeterModule(int32_t moduleIndex, bool on) override;
    void getPluginInfo(QV_PluginInfo* buffer) override;
    void nativePresetChanged(const char* name) override;
    void presentPresetChanged() override;
    char* makeFxpPreset(QV_File* target, int32_t* size) override;
    // The text is a tracked allocation (QV_MALLOC) the caller frees.
    char* getStateInfo(const char* moduleName, int32_t* size) override;
    void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) override;
    void* getWindowHandle() override { return window; }

    // Ends the link to the effect at once: when this returns no engine change
    // reaches this interface any more. Also part of detach.
    void unlink();
    bool isLinked() const { return linkToken != 0; }

    // --- link sink: engine changes (any thread) ---
    void engineParameterChanged(int32_t paramID, float value) override;
    void engineProgramChanged() override;

private:
    // The effect's module and parameter records (custom data), as the
    // base's caches; false when the effect does not answer.
    bool fetchRecords();

    qaax::EffectParameters* effect;
    qaax::EffectGUI* gui;
    void* window;
    std::vector<char> complexBuffer;
    uint64_t linkToken = 0;
};
