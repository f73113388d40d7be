// The AAX effect-parameters object of one plug-in instance: it creates and
// owns the instance's engine, publishes the engine's automatable parameters
// (after a master bypass) as host parameters, forwards host automation to the
// engine and engine changes to the host, hands the engine and the bypass
// delay lines to the render callbacks through the context's private data,
// keeps the state text in one chunk, and answers the editor's custom-data
// requests, the editor's only way to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/aax/QV_AAX_Ids.h"
#include "platform/aax/QV_AaxEffect.h"

class EQ_AudioMan;
struct QV_PlugDefRecord;
struct params_Info;

class QV_AAX_Parameters : public qaax::EffectParameters
{
public:
    explicit QV_AAX_Parameters(const QV_PlugDefRecord* record);
    ~QV_AAX_Parameters() override;

    qaax::Result Uninitialize() override;
    qaax::Result UpdateParameterNormalizedValue(const char* id, double value, qaax::UpdateSource source) override;
    qaax::Result GenerateCoefficients() override;
    qaax::Result ResetFieldData(int32_t field, void* data, uint32_t size) override;
    int32_t GetNumberOfChunks() override { return 1; }
    qaax::Result GetChunkIDFromIndex(int32_t index, int32_t* chunkId) override;
    qaax::Result GetChunkSize(int32_t chunkId, uint32_t* size) override;
    qaax::Result GetChunk(int32_t chunkId, qaax::Chunk* chunk) override;
    qaax::Result SetChunk(int32_t chunkId, const qaax::Chunk* chunk) override;
    qaax::Result CompareActiveChunk(const qaax::Chunk* chunk, bool* equal) override;
    qaax::Result GetCustomData(int32_t id, uint32_t size, void* data, uint32_t* written) override;
    qaax::Result SetCustomData(int32_t id, uint32_t size, const void* data) override;

    // The size of a custom-data block (0 for an unknown id).
    int32_t getPropertySize(int32_t id);
    // Every host parameter re-reads its value from the engine.
    void UpdateParametersInHost();

    EQ_AudioMan* getAudioMan() const { return engine; }
    int32_t getEditionCode() const { return editionCode; }
    sampleDelay* getDelayLine(int32_t i) const { return (i >= 0 && i < k_numDelayLines) ? delayLines[i] : nullptr; }
    int32_t getChangeCount() const { return changeCount.load(); }
    uint64_t getEditorLink() const { return editorLink.load(); }
    const char* getMasterBypassId() const { return masterBypassId; }

    // Wall clock in whole seconds; tests replace it (null restores the real one).
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

protected:
    qaax::Result EffectInit() override;

private:
    static void engineCallback(int32_t kind, int32_t value, void* self);
    // Tells the host the engine's latency and sets the delay lines to it;
    // unless always, only when it differs from what the host was told last.
    void reportLatency(bool always);
    // Sets the host parameter of a published record from the engine's value.
    void setHostParameter(const params_Info* record, float value);
    qaax::Result getParameterData(int32_t paramID, uint32_t size, void* data, uint32_t* written);
    qaax::Result setParameterData(int32_t paramID, uint32_t size, const void* data);
    void applyStateText(const char* data, int32_t size, bool inSong);

    char masterBypassId[32] = {};
    std::atomic<bool> bypassChanged{false};
    int32_t editionCode = 0;
    EQ_AudioMan* engine = nullptr;
    sampleDelay* delayLines[k_numDelayLines] = {};
    int64_t creationTime = 0;
    std::atomic<int32_t> changeCount{0};
    // The text of the last k_State size query (a copy: the engine reuses its own buffer).
    std::string stateText;
    std::mutex stateLock;
    // Held while the latency is reported (EffectInit, the timer thread).
    std::mutex latencyLock;
    int32_t reportedLatency = -1;
    // Token of the linked editor in QV_AAX_EditorLinks, 0 when none.
    std::atomic<uint64_t> editorLink{0};
};
