// A stand-in editor interface over a small parameter table, for editor tests
// without an engine. It keeps every value it is given and records what the
// editor asks of the plug-in: values sent from the view (index and value
// bytes), gesture brackets, port connections, inter-instance messages, resize
// requests, state and preset calls.
//
// The table: module 0 "PCore" with "MidiC" (two int32), "UI_op", "updCplx",
// "GScale" and "GFile" (text); module 1 "TMod" with "Int1" (integer 0..1),
// "Int2" (integer 0..2), "Flt" (float), "Tbl" (float table), "Mtr" (meter)
// and "Cplx" (complex, 64 bytes). Without PCore (withPCore false) the
// features that need its parameters are off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/QV_View_Interface.h"

namespace qv_test {

// One more parameter of the table (tests add them before the editor opens).
struct FakeParameter
{
    std::string module; // "PCore", "TMod", or a new module of that short name
    std::string shortName;
    std::string name;
    int32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags = k_automatable;
    // Value names of an integer parameter, from its minimum up.
    std::vector<std::string> valueNames = {};
    // The parameter's curve (0.5: linear).
    float taper = 0.5f;
    // The starting bytes of a text or data block.
    std::string initialText = {};
};

class FakeViewInterface : public QV_View_Interface
{
public:
    explicit FakeViewInterface(bool withPCore = true, const std::vector<FakeParameter>& extra = {});
    ~FakeViewInterface() override;

    // --- the table ---------------------------------------------------------------
    // Index of module:parameter, -1 when absent.
    int32_t indexOf(const char* moduleName, const char* parameterName) const;
    float floatValue(int32_t index) const;
    int32_t intValue(int32_t index, int32_t word = 0) const;
    // Sets a kept value without recording a call.
    void setFloatSilently(int32_t index, float value);

    // --- what was recorded --------------------------------------------------------
    struct SetCall
    {
        int32_t index;
        std::vector<uint8_t> bytes;
        float asFloat() const;
        int32_t asInt(int32_t word = 0) const;
    };
    struct TouchCall
    {
        int32_t index;
        bool begin;
    };
    struct ConnectCall
    {
        QV_PortRecord* port;
        int32_t index;
        bool connect;
        bool result;
    };
    struct ComCall
    {
        std::string addressees;
        std::string subject;
        std::string text;
    };
    struct StateCall
    {
        std::string moduleName;
        std::string data;
    };

    std::vector<SetCall> setCalls;
    std::vector<TouchCall> touchCalls;
    std::vector<ConnectCall> connectCalls;
    std::vector<ComCall> comCalls;
    std::vector<std::pair<int32_t, int32_t>> resizeCalls;
    std::vector<StateCall> stateSets;
    int32_t stateGets = 0;
    std::vector<std::string> presetCalls; // "next", "previous", "load", "save <name>", "native <name>"
    // What getStateInfo answers.
    std::string stateText = "#pgm=fake\n";
    // Calls of the given parameter only.
    std::vector<SetCall> setCallsOf(int32_t index) const;
    void clearRecords();

    // --- the interface ---------------------------------------------------------------
    params_Info* getParameterInfo(int32_t index, bool automatable) override;
    int32_t getNumParameters(bool automatableOnly) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    void setParameterFromView(int32_t index, const void* value) override;
    void* getParameterValue(int32_t index) override;
    void touchParameter(int32_t index, bool begin) override;
    bool connect(QV_PortRecord* port, int32_t index, bool connectIt) override;
    void sendInterComMessage(const char* addressees, const char* subject, const char* text) override;
    void resizeEditor(int32_t width, int32_t height) override;
    void getPluginInfo(QV_PluginInfo* buffer) override;
    char* getStateInfo(const char* moduleName, int32_t* size) override;
    void setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item) override;
    void nativePresetChanged(const char* name) override;
    bool goNextPreset(const char* moduleName) override;
    bool goPreviousPreset(const char* moduleName) override;
    bool loadPresetFile(PresetListItem* item, const char* moduleName) override;
    bool savePreset(const char* name, const char* moduleName, bool dontAsk) override;
    void* getWindowHandle() override;
    int32_t getParameterValueNames(int32_t index, const char** names) override;

    QV_PluginInfo pluginInfo{};

private:
    // Value storage in bytes: 4 for plain kinds, maxValue bytes for complex ones.
    size_t storageSize(int32_t index) const;

    std::vector<params_Info> parameters;
    // Value names, 32 bytes each, per parameter (empty: none).
    std::vector<std::vector<char>> valueNames;
    std::vector<std::vector<uint8_t>> values;
    std::string stateBuffer;
};

} // namespace qv_test
