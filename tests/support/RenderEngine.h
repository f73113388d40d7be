// A whole engine for render, MIDI and transport tests: an identity root
// (a gain module at 1.0) and a probe module that records what each root run
// sees: chunk sizes, transport fields and the MIDI events dispatched to it.
// Header-only: needs qv_engine.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "module/QV_CircuitObject.h"
#include "support/TempFolder.h"
#include "support/TestModules.h"
#include "support/LogCapture.h"

namespace render_test {

// Folder root for whatever the engine's preference loading writes.
// One folder for the whole test program, removed when the program ends.
inline void useTemporaryFolderRoot()
{
    static qv_test::TempFolder root("qv_render_test_");
    setenv("QV_FOLDER_ROOT", root.path().c_str(), 1);
}

struct ProbeRun
{
    int32_t blocks;
    uint64_t blockCounter;
    int32_t blocksRemaining;
    double songPosition;
    int32_t barStartFlag;
};

struct ProbeEvent
{
    int32_t run; // index of the root run that received it
    int32_t type;
    int32_t id;
    float value1;
    float value2;
    int32_t offset;
};

// Records, never touches the audio. Vectors are reserved up front so that
// recording does not allocate while rendering.
class ProbeModule : public QV_AudioObject
{
public:
    explicit ProbeModule(QV_ModuleOwner* owner) : QV_AudioObject(owner, "Probe: Probe")
    {
        setupCounts(k_moduleAudio | k_moduleMidiReceiver, 0, 2, 0, 0);
        runs.reserve(100000);
        events.reserve(20000);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    void process(int32_t, int32_t count, QV_CircuitEntry*, QV_ProcessBlock* pb) override
    {
        if (runs.size() < runs.capacity())
            runs.push_back({count, pb->blockCounter, pb->blocksRemaining, pb->songPosition, pb->barStartFlag});
        if (hook) hook(pb);
    }
    void receiveMidiEvent(int32_t type, int32_t id, float v1, float v2, int32_t offset) override
    {
        if (events.size() < events.capacity())
            events.push_back({static_cast<int32_t>(runs.size()), type, id, v1, v2, offset});
    }

    std::vector<ProbeRun> runs;
    std::vector<ProbeEvent> events;
    std::function<void(QV_ProcessBlock*)> hook;
};

class RenderEngine : public QV_AudioMan
{
public:
    explicit RenderEngine(bool withProbe = true) : QV_AudioMan(nullptr, 6, 0), withProbe(withProbe)
    {
        useTemporaryFolderRoot();
        setEditionCode(qvFourCC('T', 'R', 'N', 'D'));
        initialize();
        QV_ProcessBlock* pb = getProcessBlock();
        qvSetSampleRate(pb, 44100.0);
        reset();
    }

    void createModules() override
    {
        gain = new TestGainModule(this, "Gain1: GainOne");
        addModule(gain);
        if (withProbe) {
            probe = new ProbeModule(this);
            addModule(probe);
        }
    }

    void sendInterComMessage(const char* addressees, const char* subject, const char* text) override
    {
        sent.push_back(std::string(addressees) + "|" + subject + "|" + text);
        QV_AudioMan::sendInterComMessage(addressees, subject, text);
    }

    // Host side of one call: stereo (or given) pointers, then processBlock.
    void hostCall(int32_t frames, float* outL, float* outR, const float* inL, const float* inR)
    {
        QV_ProcessBlock* pb = getProcessBlock();
        pb->blockSize = frames;
        pb->outputs[0] = outL;
        pb->outputs[1] = outR;
        pb->inputs[0] = const_cast<float*>(inL);
        pb->inputs[1] = const_cast<float*>(inR);
        processBlock();
    }

    void setBaseLatency(bool on) { setAudioPreference(1, on ? 1 : 0); }
    float rootOutput() { return getRootCircuit()->params()->output; }

    // Inspection of render state.
    int32_t outCarry() const { return outputCarry; }
    int32_t inCarry() const { return inputCarry; }
    float gainNow() const { return outputGain; }
    float* carry() const { return carryBase; }
    const int32_t* inMap() const { return inputMap; }
    const int32_t* outMap() const { return outputMap; }
    const float* pans() const { return channelPan; }
    float indicator() const { return layoutIndicator; }
    void routing() { buildRoutingTables(); }
    std::atomic<uint32_t>& stateCounter() { return stateChangeCounter; }
    int32_t depth() const { return resetDepth; }
    float activity() const { return midiActivity; }
    float inLevels(int which) const
    {
        return which == 0 ? inputLevelRms : which == 1 ? inputLevelPeak : which == 2 ? outputLevelRms : outputLevelPeak;
    }

    bool withProbe;
    TestGainModule* gain = nullptr;
    ProbeModule* probe = nullptr;
    std::vector<std::string> sent;
};

inline std::string captureLog(const std::function<void()>& action)
{
    QV_STD::debugLogReset();
    qv_test::LogCapture log;
    action();
    return log.text();
}

} // namespace render_test
