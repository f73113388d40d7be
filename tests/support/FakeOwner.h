// A stand-in for the engine: owns an object host, a root circuit and one
// processing allocation, runs the set-up sequence a real engine runs
// (counting broadcasts, memory assignment, module indices and table, chains,
// module entries, a parameter table, initialise and reset), and implements
// the module-owner services with plain, observable behaviour.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/QV_Object.h"
#include "core/QV_ObjectHost.h"
#include "module/QV_AudioObject.h"
#include "module/QV_CircuitObject.h"
#include "module/QV_ModuleOwner.h"

class FakeOwner : public QV_ModuleOwner
{
public:
    explicit FakeOwner(int32_t numAudioBuffers = 4, int32_t numChannels = 2);
    ~FakeOwner() override;

    FakeOwner(const FakeOwner&) = delete;
    FakeOwner& operator=(const FakeOwner&) = delete;

    // Adds a module to the root circuit "main: Main Loop Circuit" (made on
    // first use, like the engine's). The root owns what it adopts; a module
    // the circuit refuses is deleted here.
    QV_AudioObject* addModule(QV_AudioObject* module);
    QV_CircuitObject* root() const { return rootCircuit; }

    // Runs the set-up sequence over the tree; afterwards every parameter
    // holds its default (set without notifying modules).
    void build();
    bool built() const { return processMemory != nullptr; }

    // Renders chunkBlocks 16-frame blocks through the root circuit.
    void render(int32_t startBlock, int32_t blockCount);
    // The root circuit's entry, as the engine keeps it.
    QV_CircuitEntry& rootEntry() { return rootCircuitEntry; }

    // Marks modulation buffer m (1-based) in use in the usage words.
    void markBufferInUse(int32_t m, bool inUse = true);

    // --- QV_ModuleOwner ---
    void setParameter(int32_t index, float value, bool published) override;
    float getParameterValue(int32_t index, bool published) override;
    const params_Info* getParameterInfo(int32_t index) override;
    int32_t findParameterByIds(int32_t moduleID, int32_t moduleParamIndex) override;
    void callHost(int32_t opcode, int32_t value) override;
    float getRandom(float min, float max) override;
    QV_ProcessBlock* getProcessBlock() override { return pb; }
    QV_AudioObject* getModule(int32_t moduleIndex) override;
    int32_t getNumModSources() override { return static_cast<int32_t>(sources.size()); }
    int32_t findModSource(const char* name) override;
    void requestMatrixRebuild() override { ++matrixRebuilds; }
    void connectModules(QV_CircuitObject* circuit, int32_t choice) override;
    void getFFTBuffers(float** timeBuffer, float** realPart, float** imagPart) override;
    void transformFFTBuffer(int32_t direction) override { fftCalls.push_back(direction); }

    // --- look-ups for tests ---
    int32_t numParameters() const { return static_cast<int32_t>(infos.size()); }
    int32_t findParameter(const char* moduleShortName, const char* paramShortName) const;
    void* storage(int32_t index) const { return index >= 0 && index < numParameters() ? storagePtrs[index] : nullptr; }
    const std::vector<QV_ModuleEntry>& moduleEntries() const { return entries; }
    const std::vector<QV_ModSourceRecord>& modSources() const { return sources; }
    QV_MidiEventChain* midiChainHead() const { return midiHead; }
    QV_AudioObject* voiceEventHead() const { return voiceHead; }
    QV_ObjectHost& objectHost() { return host; }

    struct SetCall
    {
        int32_t index;
        float value;
    };
    struct HostCall
    {
        int32_t opcode;
        int32_t value;
    };
    std::vector<SetCall> setCalls;
    std::vector<HostCall> hostCalls;
    std::vector<std::pair<QV_CircuitObject*, int32_t>> connectCalls;
    std::function<void(QV_CircuitObject*, int32_t)> onConnect;
    std::vector<int32_t> fftCalls;
    int32_t matrixRebuilds = 0;
    // When not empty, getRandom answers these values (in [0, 1), scaled to
    // the range) front to back instead of drawing from the generator.
    std::vector<float> scriptedRandom;
    uint32_t randomZ = 5687865, randomW = 65107134;

    int32_t numModBuffers = 0;
    int32_t numModSourcesCounted = 0;
    int32_t numCircuits = 0;

private:
    // Sender of the set-up broadcasts, registered with mask 0.
    struct Sender : QV_Object
    {
        FakeOwner* owner = nullptr;
        int32_t answers = 0;
        void receiveMessage(QV_Object* from, int32_t message, int32_t value, void* data) override
        {
            if (message == k_msgModuleCount) ++answers;
            QV_Object::receiveMessage(from, message, value, data);
        }
    };

    void applyValue(int32_t index, float value, bool notify);

    QV_ObjectHost host;
    Sender sender;
    QV_CircuitObject* rootCircuit = nullptr;
    QV_CircuitEntry rootCircuitEntry{};
    int32_t numAudioBuffers;
    int32_t numChannels;
    char* processMemory = nullptr;
    QV_ProcessBlock* pb = nullptr;
    std::vector<QV_AudioObject*> moduleTable;
    std::vector<QV_ModuleEntry> entries;
    std::vector<QV_ModSourceRecord> sources;
    std::vector<params_Info> infos;
    std::vector<void*> storagePtrs;
    std::vector<float> values;
    std::vector<int32_t> circuitTable;
    QV_MidiEventChain* midiHead = nullptr;
    QV_AudioObject* voiceHead = nullptr;
    std::vector<float> fftTime, fftSpectrum;
};
