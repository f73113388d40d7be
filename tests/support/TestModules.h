// Small audio modules for tests. They are real QV_AudioObject subclasses
// written the way a DSP module is written: a static parameter table, storage
// in the parameter block, a process function over the entry's buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "module/QV_AudioObject.h"

// A module with one parameter of every kind the parameter core knows.
//   0 "Int"   k_int      0..10   default 3   automatable
//   1 "Flt"   k_float   -1..1    default 0   automatable, assignable
//   2 "Smo"   k_float    0..100  default 50  smoothed, automatable
//   3 "Wrap"  k_float    0..360  default 0   smoothed, wrap-around
//   4 "Text"  text block of 64 bytes
//   5 "Ref"   k_paramRef -1..0   default -1
//   6 "Src"   k_int + k_modSource
//   7 "Ctl"   k_int      0..1    control parameter
//   8 "Disp"  k_float    0..1    display only
//   9 "Meter" k_meter    0..1
//  10 "Mode"  k_int      0..2    value names "Low" "Mid" "High", saved by name
//  11 "Bin"   binary block of 16 bytes, byte data
class TestParamModule : public QV_AudioObject
{
public:
    enum {
        k_pInt,
        k_pFlt,
        k_pSmo,
        k_pWrap,
        k_pText,
        k_pRef,
        k_pSrc,
        k_pCtl,
        k_pDisp,
        k_pMeter,
        k_pMode,
        k_pBin,
        k_count
    };

    struct Params
    {
        int32_t i;
        float f;
        float smo;
        float wrap;
        int32_t ref;
        int32_t src;
        int32_t ctl;
        float disp;
        float meter;
        int32_t mode;
        char text[64];
        uint8_t bin[16];
    };

    TestParamModule(QV_ModuleOwner* owner, const char* name = "TPar: Test Params", int32_t voiceBytes = 24);

    int32_t getVoiceDataSize() override { return voiceBytes; }
    int32_t getParameterDataSize() override { return static_cast<int32_t>(sizeof(Params)); }
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    int32_t getValueNames(int32_t local, const char** names) override;
    void parameterChanged(int32_t* local, float* value, float* extra) override;
    void complexParameterChanged(int32_t* local, void* data) override;
    void initProcessData(QV_ProcessBlock* pb) override;
    void reset() override { ++resets; }
    void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb) override;

    Params* p() const { return static_cast<Params*>(parameterBlock); }
    static const params_Info* table();

    int32_t voiceBytes;
    int32_t resets = 0;
    int32_t processCalls = 0;
    int32_t initCalls = 0;
    std::vector<int32_t> changed; // local indices seen by parameterChanged
};

// An audio module: out = in * Gain + Bias on each channel; switchable.
//   0 "Gain" k_float 0..2 default 1 smoothed, automatable
//   1 "Bias" k_float -1..1 default 0
class TestGainModule : public QV_AudioObject
{
public:
    struct Params
    {
        float gain;
        float bias;
    };

    TestGainModule(QV_ModuleOwner* owner, const char* name, int32_t channels = 2, int32_t voiceBytes = 16);

    int32_t getVoiceDataSize() override { return voiceBytes; }
    int32_t getParameterDataSize() override { return static_cast<int32_t>(sizeof(Params)); }
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    void initProcessData(QV_ProcessBlock* pb) override;
    void reset() override;
    void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb) override;
    int32_t getLinkedModules(QV_AudioObject*** list) override;

    Params* p() const { return static_cast<Params*>(parameterBlock); }

    int32_t voiceBytes;
    int32_t resets = 0;
    int32_t processCalls = 0;
    // Order of events across modules: every reset and process call appends
    // (this, 'r' or 'p') to the shared log when one is set.
    std::vector<std::pair<QV_AudioObject*, char>>* eventLog = nullptr;
    std::vector<QV_AudioObject*> linked;
};

// A modulation source with n sources (and as many buffers); switchable.
// Its process writes value = Level at every step of its buffers' range.
//   0 "Level" k_float 0..1 default 0.5
class TestModSourceModule : public QV_AudioObject
{
public:
    TestModSourceModule(QV_ModuleOwner* owner, const char* name, int32_t sources = 1);

    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    void initProcessData(QV_ProcessBlock* pb) override;
    void reset() override { ++resets; }
    void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb) override;

    float* level() const { return static_cast<float*>(parameterBlock); }
    int32_t resets = 0;
    int32_t processCalls = 0;
};
