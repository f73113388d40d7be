// The LFO: its tables and names, waveforms and rates, bar and note restarts,
// wrap and half-cycle messages, the per-voice fade and depth, the shared
// "single" mode, the three-output form and the behaviour on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/QV_Object.h"
#include "core/QV_ObjectHost.h"
#include "dsp/QV_Lfo.h"
#include "module/QV_ModuleOwner.h"
#include "support/FakeOwner.h"
#include "support/ModuleRig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFs = 44100.0;

// Records the LFO messages (65, 66) with their values.
struct Listener : QV_Object
{
    struct Got
    {
        int32_t message;
        int32_t value;
        uint64_t block;
    };
    std::vector<Got> got;
    const QV_ProcessBlock* pb = nullptr;
    void receiveMessage(QV_Object* from, int32_t message, int32_t value, void* data) override
    {
        if (message == QV_Lfo::k_msgWrapped || message == QV_Lfo::k_msgHalfCycle)
            got.push_back({message, value, pb ? pb->blockCounter : 0});
        QV_Object::receiveMessage(from, message, value, data);
    }
    int count(int32_t message) const
    {
        int n = 0;
        for (const Got& g : got) n += g.message == message;
        return n;
    }
};

// The module owner these tests use.
struct LfoOwner : qv_test::RigOwner
{
    LfoOwner() : RigOwner(0) { randomFraction = 0.5f; }
};

// One LFO with its memory and voices, defaults written as the parameter
// manager would, writing from modulation buffer 1; buffers 5..7 serve as
// modulation inputs.
struct Rig
{
    LfoOwner owner;
    QV_ObjectHost host{100, "LfoHost"};
    Listener listener;
    QV_Lfo module;
    qv_test::ModuleMemory memory;
    std::vector<float> mods = std::vector<float>(16 * 8, 0.0f);
    std::vector<QV_CircuitEntry> entries;
    QV_ProcessFunction fn = nullptr;

    Rig(int perVoice, int three, int variant, const char* name = "LFO1: LFO1", int voices = 1)
        : module(&owner, name, perVoice, three)
    {
        if (variant) module.setRenderVariant(variant);
        QV_ProcessBlock& pb = owner.pb;
        pb.sampleRate = static_cast<float>(kFs);
        pb.secondsPerSampleF = static_cast<float>(1.0 / kFs);
        pb.sampleRateD = kFs;
        pb.secondsPerSample = 1.0 / kFs;
        pb.tempo = 120.0;
        pb.quartersPerBar = 4.0f;
        pb.modBuffers = mods.data();
        pb.numModBuffers = 8;
        listener.pb = &pb;
        module.setHost(&host);
        listener.setHost(&host);

        memory.assign(module, &pb, voices);
        for (int i = 0; i < module.getNumParameters(); ++i) {
            const params_Info* info = module.getParameterInfo(i);
            if (paramKind(info->type) != k_meter) set(i, info->defaultValue);
        }
        p().firstModBuffer = 1;
        module.reset();
        fn = module.getProcessFunction(&pb);
        entries.resize(static_cast<size_t>(voices));
        for (int i = 0; i < voices; ++i) {
            QV_CircuitEntry& e = entries[static_cast<size_t>(i)];
            e.voiceData = reinterpret_cast<float*>(module.voice(i));
            e.parameterBlock = module.getParameterBlock();
            e.module = &module;
            e.voiceIndex = static_cast<uint8_t>(i);
        }
    }

    void set(int local, float value)
    {
        void* ptr = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(ptr) = static_cast<int32_t>(value);
        else
            *static_cast<float*>(ptr) = value;
    }
    void refresh() { fn = module.getProcessFunction(&owner.pb); }
    QV_Lfo::Params& p() { return *module.params(); }
    QV_Lfo::Voice& v(int i = 0) { return *module.voice(i); }
    float* out(int k = 0) { return mods.data() + 16 * (1 + k); }
    void setSource(int buffer, float value)
    {
        std::fill(mods.begin() + 16 * buffer, mods.begin() + 16 * (buffer + 1), value);
    }
    void voiceStart(int voice, int kind = 1)
    {
        int32_t vi = voice, k = kind;
        module.voiceEvent(&vi, &k, 0, 0);
    }

    // One call of c units from unit s for a voice; the block counter moves on
    // only with advance (all voices of one block share it).
    void call(int voice = 0, int32_t s = 0, int32_t c = 4, bool advance = true)
    {
        fn(&s, &c, &entries[static_cast<size_t>(voice)], &owner.pb);
        if (advance) {
            owner.pb.blockCounter += static_cast<uint64_t>(c);
            owner.pb.barStartFlag = 0;
        }
    }
    // Whole 64-frame calls, collecting the first output buffer.
    void run(int calls, std::vector<float>* values = nullptr, int voice = 0)
    {
        for (int i = 0; i < calls; ++i) {
            call(voice);
            if (values) values->insert(values->end(), out(), out() + 16);
        }
    }
};

// ---------------------------------------------------------------------------
// Tables, names, storage and set-up
// ---------------------------------------------------------------------------

TEST(LfoTable, CountsFlagsAndProcessChoice)
{
    struct Case
    {
        int perVoice, three, variant;
        int params, sources;
        QV_ProcessFunction fn;
    };
    const Case cases[] = {
        {0, 0, 0, 6, 1, &QV_Lfo::processSmoothed},      {0, 0, 1, 6, 1, &QV_Lfo::processPerValue},
        {1, 0, 1, 12, 1, &QV_Lfo::processPerValue},     {0, 1, 1, 6, 3, &QV_Lfo::processThreeOutputs},
        {1, 1, 0, 12, 3, &QV_Lfo::processThreeOutputs},
    };
    for (const Case& c : cases) {
        Rig rig(c.perVoice, c.three, c.variant);
        QV_Lfo& m = rig.module;
        EXPECT_EQ(m.getNumParameters(), c.params);
        EXPECT_EQ(m.getNumModSources(), c.sources);
        EXPECT_EQ(m.getNumModBuffers(), c.sources);
        EXPECT_EQ(m.getNumChannels(), 0);
        EXPECT_EQ(m.getFlags() & 0x1040020, 0x1040020);
        EXPECT_EQ(rig.fn, c.fn) << c.perVoice << c.three << c.variant;
        EXPECT_EQ(m.getParameterInfo(c.params), nullptr);
        EXPECT_EQ(m.getParameterInfo(-1), nullptr);
        EXPECT_EQ(rig.p().perVoice, c.perVoice);
        EXPECT_EQ(rig.p().threeOutputs, c.three);
    }
}

TEST(LfoTable, RecordsOfTheFourTables)
{
    struct Row
    {
        int perVoice, three, local;
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags, order;
    };
    const Row rows[] = {
        {0, 0, 0, "Sync", "Sync", k_int, -3, 23, 2, 0x4, 0},
        {0, 0, 1, "Trig", "Restart", k_int, 0, 32, 0, 0x0, 0},
        {0, 0, 2, "Wave", "Waveform", k_int, 0, 7, 1, 0x24, 3500},
        {0, 0, 3, "Phse", "Phase", k_float, 0, 100, 0, 0xf, 0},
        {0, 0, 4, "VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0, 0},
        {0, 0, 5, "Polar", "Polarity", k_int, 0, 1, 0, 0x4, 3500},
        {0, 1, 1, "Trig", "Restart", k_int, 0, 3, 1, 0x4, 0},
        {0, 1, 2, "Sym", "Symmetry", k_float, 0, 100, 50, 0xf, 0},
        {0, 1, 5, "Polar", "Polarity", k_int, 0, 1, 0, 0x0, 0},
        {1, 0, 1, "Trig", "Restart", k_int, 0, 3, 1, 0x4, 3500},
        {1, 0, 3, "Phse", "Phase", k_float, 0, 100, 0, 0xf, 3500},
        {1, 0, 6, "Dly", "Delay", k_float, 0, 100, 0, 0xf, 0},
        {1, 0, 7, "DMS1", "DepthMod Src1", k_int, 0, 0, 0, 0x60010, 0},
        {1, 0, 9, "Rate", "Rate", k_float, -5, 5, 0, 0xf, 3500},
        {1, 0, 10, "FMS1", "FreqMod Src1", k_int, 0, 0, 0, 0x10, 0},
        {1, 0, 11, "FMD1", "FreqMod Dpt", k_float, -5, 5, 0, 0xf, 3500},
        {1, 1, 2, "Sym", "Symmetry", k_float, 0, 100, 50, 0xf, 0},
        {1, 1, 8, "DMD1", "DepthMod Dpt1", k_float, 0, 100, 100, 0xf, 0},
        {1, 1, 10, "FMS1", "FreqMod Src1", k_int, 0, 0, 0, 0x14, 0},
    };
    for (const Row& r : rows) {
        LfoOwner owner;
        QV_Lfo m(&owner, "LFO1: LFO1", r.perVoice, r.three);
        const params_Info* info = m.getParameterInfo(r.local);
        ASSERT_NE(info, nullptr);
        const std::string where = std::to_string(r.perVoice) + std::to_string(r.three) + " #" + std::to_string(r.local);
        EXPECT_STREQ(info->shortName, r.s) << where;
        EXPECT_STREQ(info->name, r.n) << where;
        EXPECT_EQ(info->type, r.type) << where;
        EXPECT_EQ(info->minValue, r.lo) << where;
        EXPECT_EQ(info->maxValue, r.hi) << where;
        EXPECT_EQ(info->defaultValue, r.def) << where;
        EXPECT_EQ(info->flags, r.flags) << where;
        EXPECT_EQ(info->publishOrder, r.order) << where;
    }
}

// The per-voice defaults follow the module's name; neither instance changes
// what the other one reads.
TEST(LfoTable, PerVoiceDefaultsFollowTheName)
{
    LfoOwner owner;
    QV_Lfo one(&owner, "LFO1: LFO1", 1, 0), two(&owner, "LFO2: LFO2", 1, 0);
    QV_Lfo threeOne(&owner, "LFO1: LFO1", 1, 1), threeTwo(&owner, "LFO2: LFO2", 1, 1);
    QV_Lfo leading(&owner, "1st: First", 1, 0); // "1" only at the start does not count
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(one.getParameterInfo(QV_Lfo::k_pDepthModDepth)->defaultValue, 100.0f);
        EXPECT_EQ(one.getParameterInfo(QV_Lfo::k_pSync)->defaultValue, 2.0f);
        EXPECT_EQ(two.getParameterInfo(QV_Lfo::k_pDepthModDepth)->defaultValue, 0.0f);
        EXPECT_EQ(two.getParameterInfo(QV_Lfo::k_pSync)->defaultValue, 6.0f);
        EXPECT_EQ(leading.getParameterInfo(QV_Lfo::k_pSync)->defaultValue, 6.0f);
        EXPECT_EQ(threeOne.getParameterInfo(QV_Lfo::k_pDepthModSource)->flags, 0x60010u);
        EXPECT_EQ(threeTwo.getParameterInfo(QV_Lfo::k_pDepthModSource)->flags, 0x60014u);
    }
}

TEST(LfoTable, ValueNames)
{
    LfoOwner owner;
    QV_Lfo plain(&owner, "LFO1: LFO1", 0, 0), voice(&owner, "LFO1: LFO1", 1, 0), three(&owner, "LFO1: LFO1", 0, 1);
    struct Case
    {
        QV_Lfo* m;
        int local;
        int count;
        int pick;
        const char* name;
    };
    const Case cases[] = {
        {&plain, 0, 27, 0, "0.1s"},     {&plain, 0, 27, 2, "10s"},     {&plain, 0, 27, 3, "1/64"},
        {&plain, 0, 27, 5, "1/16"},     {&plain, 0, 27, 26, "8/1"},    {&plain, 1, 33, 0, "off"},
        {&plain, 1, 33, 1, "each bar"}, {&plain, 1, 33, 2, "2 bars"},  {&plain, 1, 33, 32, "32 bars"},
        {&voice, 1, 4, 2, "single"},    {&three, 1, 4, 3, "random"},   {&plain, 2, 8, 7, "rand glide"},
        {&plain, 2, 8, 4, "sqr hi-lo"}, {&voice, 5, 2, 1, "positive"},
    };
    for (const Case& c : cases) {
        const char* list = nullptr;
        ASSERT_EQ(c.m->getValueNames(c.local, &list), c.count) << c.name;
        EXPECT_STREQ(list + 32 * c.pick, c.name);
    }
    const char* none = nullptr;
    EXPECT_EQ(three.getValueNames(2, &none), 0); // symmetry has no names
    EXPECT_EQ(plain.getValueNames(3, &none), 0);
}

TEST(LfoTable, PointersReachTheirFields)
{
    Rig rig(1, 0, 1);
    QV_Lfo::Params& p = rig.p();
    struct Case
    {
        int local;
        void* field;
    };
    const Case cases[] = {
        {0, &p.sync},      {1, &p.restart},  {2, &p.waveform},       {3, &p.phaseOffset},   {4, &p.valueMeter},
        {5, &p.polarity},  {6, &p.delay},    {7, &p.depthModSource}, {8, &p.depthModDepth}, {9, &p.rate},
        {10, &p.fmSource}, {11, &p.fmDepth}, {12, &p.depth2Source},  {13, &p.depth2Depth},  {14, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.module.getParameterPointer(c.local), c.field) << c.local;
    Rig three(0, 1, 0);
    EXPECT_EQ(three.module.getParameterPointer(2), &three.p().symmetry);
}

TEST(LfoTable, SettersReachTheParameterBlock)
{
    LfoOwner owner;
    QV_Lfo m(&owner, "LFO1: LFO1", 1, 0);
    m.setFadeCurve(1);
    m.setFadeTimeScale(2.0f);
    m.setDelayTimeScale(0.5f);
    m.setLinearFadeTime(1.0f);
    std::vector<char> vmem(static_cast<size_t>(QV_AudioObject::padTo16(m.getVoiceDataSize())));
    std::vector<char> pmem(static_cast<size_t>(QV_AudioObject::padTo16(m.getParameterDataSize())), 0x55);
    char* vc = vmem.data();
    char* pc = pmem.data();
    m.assignProcessMemory(&vc, &pc, &owner.pb);
    const QV_Lfo::Params& p = *m.params();
    EXPECT_EQ(p.fadeCurve, 1);
    EXPECT_EQ(p.fadeTimeScale, 2.0f);
    EXPECT_EQ(p.delayTimeScale, 0.5f);
    EXPECT_EQ(p.linearFadeTime, 1);
    EXPECT_EQ(p.depth2Depth, 0.0f); // unreachable through any table: always 0
    EXPECT_EQ(p.depth2Source, 0);
}

TEST(LfoTable, ModulationSourceRecords)
{
    struct Case
    {
        int perVoice, three;
        int n;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, 0, 0, "LFO1", 0xa0000 | 0x80001},     {1, 0, 0, "LFO1", 0xa0000 | 0x80001 | 0x800000},
        {0, 1, 0, "LFO1 Tri", 0xa0000 | 0x80001}, {0, 1, 2, "LFO1 Rnd", 0xa0000 | 0x80001},
        {1, 1, 1, "LFO1 Sqr", 0xa0000 | 0x80001}, {1, 1, 0, "LFO1 Tri", 0xa0000 | 0x80001 | 0x800000},
    };
    for (const Case& c : cases) {
        LfoOwner owner;
        QV_Lfo m(&owner, "LFO1: LFO1", c.perVoice, c.three);
        QV_ModSourceRecord r{};
        m.getModSourceName(c.n, &r);
        EXPECT_STREQ(r.name, c.name);
        EXPECT_EQ(r.flags, c.flags) << c.name;
        EXPECT_EQ(r.bufferCount, 1);
    }
}

// ---------------------------------------------------------------------------
// Waveforms
// ---------------------------------------------------------------------------

// With tempo 0 the phase stands at 0, so the phase offset alone picks the point.
TEST(LfoWave, ValuesAtKnownPhases)
{
    struct Case
    {
        int wave;
        float offset;
        int polarity;
        float expected;
    };
    const Case cases[] = {
        {0, 25, 0, 1.0f},  {0, 75, 0, -1.0f}, {0, 0, 0, 0.0f},  {1, 0, 0, -1.0f},  {1, 50, 0, 1.0f},  {1, 25, 0, 0.0f},
        {2, 25, 0, -0.5f}, {2, 75, 0, 0.5f},  {3, 25, 0, 0.5f}, {3, 75, 0, -0.5f}, {4, 50, 0, 1.0f},  {4, 75, 0, -1.0f},
        {5, 50, 0, -1.0f}, {5, 75, 0, 1.0f},  {0, 25, 1, 1.0f}, {0, 75, 1, 0.0f},  {2, 25, 1, 0.25f}, {1, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig(0, 0, 1);
        rig.owner.pb.tempo = 0.0;
        rig.set(QV_Lfo::k_pWaveform, static_cast<float>(c.wave));
        rig.set(QV_Lfo::k_pPhase, c.offset);
        rig.set(QV_Lfo::k_pPolarity, static_cast<float>(c.polarity));
        rig.call();
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(rig.out()[i], c.expected, 1e-6f) << "wave " << c.wave << " offset " << c.offset;
        EXPECT_EQ(rig.p().valueMeter, rig.out()[15]);
    }
}

// Random hold gives the previous draw and moves on at each half cycle;
// random glide runs from the previous to the current draw across each half.
TEST(LfoWave, RandomHoldAndGlide)
{
    for (int wave : {6, 7}) {
        Rig rig(0, 0, 1);
        rig.set(QV_Lfo::k_pWaveform, static_cast<float>(wave));
        rig.set(QV_Lfo::k_pSync, -3); // 10 Hz: a half cycle is 2205 frames
        std::vector<float> out;
        rig.owner.randoms = {0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.5f};
        rig.run(140, &out);
        // At 10 Hz one value is 0.0009 of a cycle: halves hold about 551 values.
        const float p0 = rig.v().previousRandom, c0 = rig.v().currentRandom;
        EXPECT_TRUE(std::isfinite(p0) && std::isfinite(c0));
        if (wave == 6) {
            // Every value is one of the draws -1, 1, -0.5, 0.5 made so far, in runs.
            int changes = 0;
            for (size_t i = 1; i < out.size(); ++i) changes += out[i] != out[i - 1];
            EXPECT_EQ(changes, 3);                   // three half-cycle boundaries passed in 2240 values
            EXPECT_EQ(out.front(), 0.5f * 2 - 1.0f); // draw from reset: previous is 0
        } else {
            // Continuous: no jump larger than the slope of one value.
            float maxJump = 0;
            for (size_t i = 1; i < out.size(); ++i) maxJump = std::max(maxJump, std::fabs(out[i] - out[i - 1]));
            EXPECT_LT(maxJump, 0.01f);
        }
    }
}

// ---------------------------------------------------------------------------
// Rate
// ---------------------------------------------------------------------------

// Measured phase advance over a second against the promised frequency.
TEST(LfoRate, SyncedFreeAndModulatedRates)
{
    struct Case
    {
        int perVoice;
        int sync;
        double tempo;
        float rate;
        float fmDepth;
        float fmValue;
        double hz;
    };
    const Case cases[] = {
        {0, 4, 120, 0, 0, 0, 2.0},       // 1/4: a cycle per quarter at 2 quarters a second
        {0, 6, 120, 0, 0, 0, 0.5},       // 1/1
        {0, 9, 90, 0, 0, 0, 2.0},        // 1/8 dot: 4/3 per quarter at 1.5 quarters a second
        {0, 23, 120, 0, 0, 0, 1.0 / 16}, // 8/1
        {0, -1, 60, 0, 0, 0, 0.1},       // free rates ignore the tempo
        {0, -2, 200, 0, 0, 0, 1.0},      {0, -3, 120, 0, 0, 0, 10.0},  {1, 6, 120, 1, 0, 0, 1.0}, // one octave up
        {1, 6, 120, -2, 0, 0, 0.125},    {1, 6, 120, 0, 2, 0.5f, 1.0}, // modulation 2 octaves x 0.5
        {1, 6, 120, 0, -1, 1.0f, 0.25},
    };
    for (const Case& c : cases) {
        Rig rig(c.perVoice, 0, 1);
        rig.owner.pb.tempo = c.tempo;
        rig.set(QV_Lfo::k_pSync, static_cast<float>(c.sync));
        rig.set(QV_Lfo::k_pWaveform, 2);
        if (c.perVoice) {
            rig.set(QV_Lfo::k_pDepthModDepth, 0);
            rig.set(QV_Lfo::k_pRate, c.rate);
            rig.set(QV_Lfo::k_pFreqModDepth, c.fmDepth);
            rig.set(QV_Lfo::k_pFreqModSource, 5);
            rig.setSource(5, c.fmValue);
        }
        const int calls = 100;
        rig.run(calls);
        const double expected = std::fmod(c.hz * calls * 64 / kFs, 1.0);
        EXPECT_NEAR(rig.v().phase, expected, 2e-4 * std::max(1.0, c.hz)) << "sync " << c.sync << " rate " << c.rate;
    }
}

TEST(LfoRate, IncrementIsClampedPerStep)
{
    // Smoothed render: 1/64 at 300 bpm would be 0.87 cycles per call; the
    // clamp holds it at 0.1, so the phase moves 0.1 per call and wraps every tenth.
    Rig smooth(0, 0, 0);
    smooth.owner.pb.tempo = 300.0;
    smooth.set(QV_Lfo::k_pSync, 0);
    double last = smooth.v().phase;
    for (int i = 0; i < 25; ++i) {
        smooth.call();
        double step = smooth.v().phase - last;
        if (step < 0) step += 1.0;
        EXPECT_NEAR(step, 0.1, 1e-9) << i;
        last = smooth.v().phase;
    }
    EXPECT_EQ(smooth.listener.count(QV_Lfo::k_msgWrapped), 2);

    // Negative or broken modulation stops the phase instead of running it backwards.
    for (float fm : {-1000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Rig rig(1, 0, 1);
        rig.set(QV_Lfo::k_pFreqModDepth, 1);
        rig.set(QV_Lfo::k_pFreqModSource, 5);
        rig.setSource(5, fm);
        rig.run(10);
        EXPECT_EQ(rig.v().phase, 0.0);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(rig.out()[i]));
    }
}

// ---------------------------------------------------------------------------
// Restarts and messages
// ---------------------------------------------------------------------------

TEST(LfoRestart, BarStartsRestartThePhase)
{
    struct Case
    {
        int restart;
        int bars;
        int restarts;
    };
    const Case cases[] = {{0, 6, 0}, {1, 6, 6}, {2, 6, 3}, {3, 7, 2}};
    for (int variant : {0, 1}) {
        for (const Case& c : cases) {
            Rig rig(0, 0, variant);
            rig.set(QV_Lfo::k_pRestart, static_cast<float>(c.restart));
            rig.set(QV_Lfo::k_pSync, 6);
            int restarts = 0;
            for (int bar = 0; bar < c.bars; ++bar) {
                rig.run(10);
                rig.owner.pb.barStartFlag = 1;
                const double before = rig.v().phase;
                rig.call();
                // A restart puts the phase at one call's advance from 0.
                if (rig.v().phase < before) ++restarts;
            }
            EXPECT_EQ(restarts, c.restarts) << "restart " << c.restart << " variant " << variant;
        }
    }
    // Per-voice LFOs ignore bar starts.
    Rig voice(1, 0, 1);
    voice.set(QV_Lfo::k_pRestart, 1);
    voice.run(10);
    const double before = voice.v().phase;
    voice.owner.pb.barStartFlag = 1;
    voice.call();
    EXPECT_GT(voice.v().phase, before);
}

TEST(LfoRestart, WrapAndHalfCycleMessages)
{
    // Plain per-value LFO at 1/1 (0.5 Hz): over four seconds two wraps and two
    // half crossings, each with value -1; the smoothed render sends wraps only.
    for (int variant : {1, 0}) {
        Rig rig(0, 0, variant);
        rig.set(QV_Lfo::k_pSync, 6);
        rig.run(static_cast<int>(4.0 * kFs / 64) + 1);
        EXPECT_EQ(rig.listener.count(QV_Lfo::k_msgWrapped), 2) << variant;
        EXPECT_EQ(rig.listener.count(QV_Lfo::k_msgHalfCycle), variant ? 2 : 0);
        for (const Listener::Got& g : rig.listener.got) EXPECT_EQ(g.value, -1);
        // Half crossings come half a cycle after wraps (phase offset 0).
        if (variant && rig.listener.got.size() == 4) {
            EXPECT_EQ(rig.listener.got[0].message, QV_Lfo::k_msgHalfCycle);
            EXPECT_EQ(rig.listener.got[1].message, QV_Lfo::k_msgWrapped);
        }
    }
    // A per-voice LFO names the voice; gate mode announces the first call.
    Rig rig(1, 0, 1, "LFO2: LFO2", 3);
    rig.set(QV_Lfo::k_pRestart, QV_Lfo::k_restartGate);
    rig.voiceStart(2);
    rig.call(2);
    ASSERT_EQ(rig.listener.got.size(), 1u);
    EXPECT_EQ(rig.listener.got[0].message, QV_Lfo::k_msgWrapped);
    EXPECT_EQ(rig.listener.got[0].value, 2);
    rig.call(2);
    EXPECT_EQ(rig.listener.got.size(), 1u);
}

TEST(LfoRestart, NoteRestartModes)
{
    // gate: phase back to 0; random: phase from the generator; both clear the fade.
    {
        Rig rig(1, 0, 1);
        rig.set(QV_Lfo::k_pRestart, QV_Lfo::k_restartGate);
        rig.run(30);
        ASSERT_GT(rig.v().phase, 0.0);
        ASSERT_EQ(rig.v().fade, 1.0f);
        rig.voiceStart(0, 3);
        EXPECT_EQ(rig.v().phase, 0.0);
        EXPECT_EQ(rig.v().fade, 0.0f);
        EXPECT_EQ(rig.v().units, 0u);
    }
    {
        Rig rig(1, 0, 1);
        rig.set(QV_Lfo::k_pRestart, QV_Lfo::k_restartRandom);
        rig.owner.randoms = {0.3f, 0.0f, 1.0f};
        rig.voiceStart(0);
        EXPECT_FLOAT_EQ(static_cast<float>(rig.v().phase), 0.3f);
        EXPECT_EQ(rig.v().previousRandom, -1.0f);
        EXPECT_EQ(rig.v().currentRandom, 1.0f);
    }
    // Other event kinds and plain LFOs leave the phase alone; a plain LFO only
    // clears fade and units.
    {
        Rig rig(1, 0, 1);
        rig.run(5);
        const double phase = rig.v().phase;
        rig.voiceStart(0, 2);
        EXPECT_EQ(rig.v().phase, phase);
        Rig plain(0, 0, 1);
        plain.set(QV_Lfo::k_pRestart, 1);
        plain.run(5);
        const double plainPhase = plain.v().phase;
        plain.voiceStart(0);
        EXPECT_EQ(plain.v().phase, plainPhase);
        EXPECT_EQ(plain.v().units, 0u);
    }
    // sync: the phase follows the song position at the next call.
    {
        Rig rig(1, 0, 1);
        rig.set(QV_Lfo::k_pSync, 6); // 0.25 cycles per quarter
        rig.set(QV_Lfo::k_pRestart, QV_Lfo::k_restartSync);
        rig.owner.pb.songPosition = 9.0; // 2.25 cycles in: phase 0.25
        rig.voiceStart(0);
        EXPECT_EQ(rig.v().resyncRequest, 1);
        rig.call();
        EXPECT_EQ(rig.v().resyncRequest, 0);
        const double inc = 4 * 0.25 * 2.0 / kFs;
        EXPECT_NEAR(rig.v().phase, 0.25 + 16 * inc, 1e-9);
    }
}

// "single": one computation per block shared by all voices; a note restarts
// it only after the voice circuit armed it (first voice after silence).
TEST(LfoRestart, SingleModeSharesOneLfo)
{
    Rig rig(1, 0, 1, "LFO2: LFO2", 4);
    rig.set(QV_Lfo::k_pRestart, QV_Lfo::k_restartSingle);
    rig.set(QV_Lfo::k_pSync, 4);
    EXPECT_TRUE(rig.module.isVoiceShared());
    for (int block = 0; block < 20; ++block) {
        std::vector<std::vector<float>> per(4);
        for (int voice = 0; voice < 4; ++voice) {
            rig.mods[16] = -7.0f; // each voice's run rewrites the whole buffer
            rig.call(voice, 0, 4, voice == 3);
            per[static_cast<size_t>(voice)].assign(rig.out(), rig.out() + 16);
        }
        for (int voice = 1; voice < 4; ++voice)
            ASSERT_EQ(per[static_cast<size_t>(voice)], per[0]) << "block " << block << " voice " << voice;
    }
    // Only voice 0's record advances: one step per block, not one per voice,
    // from the engine's very first block (counter 0) on.
    EXPECT_NEAR(rig.v(0).phase, 20 * 64 * 2.0 / kFs, 1e-9);

    // Unarmed: a voice start changes nothing, not even the fade.
    const double phase = rig.v(0).phase;
    rig.voiceStart(1);
    EXPECT_EQ(rig.v(0).phase, phase);
    EXPECT_EQ(rig.v(0).fade, 1.0f);
    // Armed by message 67: the next start restarts the shared record once.
    rig.module.receiveMessage(nullptr, QV_Lfo::k_msgVoicesStarted, 0, nullptr);
    EXPECT_EQ(rig.p().singleArmed, 1);
    rig.voiceStart(2);
    EXPECT_EQ(rig.p().singleArmed, 0);
    EXPECT_EQ(rig.v(0).phase, 0.0);
    EXPECT_EQ(rig.v(0).fade, 0.0f);
    rig.module.receiveMessage(nullptr, QV_Lfo::k_msgVoicesEnded, 0, nullptr);
    rig.listener.got.clear();
    rig.call(2);
    // The first call after the restart announces a wrap, with value -1.
    ASSERT_EQ(rig.listener.count(QV_Lfo::k_msgWrapped), 1);
    EXPECT_EQ(rig.listener.got[0].value, -1);
}

// ---------------------------------------------------------------------------
// Per-voice fade and depth
// ---------------------------------------------------------------------------

TEST(LfoVoice, FadeInTimes)
{
    struct Case
    {
        int variant;
        float delay;
        int curve;
        double seconds;
    };
    const Case cases[] = {
        {1, 0, 0, 0.0},                 // full from the first value
        {1, 100, 0, 1.0 + 0.25 / kFs},  // T = 1
        {1, 50, 0, 0.125 + 0.25 / kFs}, // T = 0.125
        {0, 50, 0, 2.0 + 4.0 / kFs},    // smoothed: 16T + 4 samples
    };
    for (const Case& c : cases) {
        Rig rig(1, 0, c.variant, "LFO2: LFO2");
        rig.set(QV_Lfo::k_pDelay, c.delay);
        rig.set(QV_Lfo::k_pWaveform, 4); // +1 for the first half cycle
        rig.set(QV_Lfo::k_pSync, 23);
        rig.voiceStart(0);
        const int calls = static_cast<int>(c.seconds * kFs / 64) + 2;
        int full = -1;
        for (int i = 0; i < calls && full < 0; ++i) {
            rig.call();
            if (rig.v().fade >= 1.0f) full = i;
        }
        ASSERT_GE(full, 0) << c.delay;
        // Within the call that completes it.
        EXPECT_NEAR(full * 64 / kFs, c.seconds, 64 / kFs + 1e-9) << "delay " << c.delay << " variant " << c.variant;
        if (c.delay == 0 && c.variant == 1) {
            EXPECT_EQ(rig.out()[0], 1.0f);
        }
    }
    // Half way through a one-second fade the output is about half.
    Rig rig(1, 0, 1, "LFO2: LFO2");
    rig.set(QV_Lfo::k_pDelay, 100);
    rig.set(QV_Lfo::k_pWaveform, 4);
    rig.set(QV_Lfo::k_pSync, 23);
    rig.voiceStart(0);
    rig.run(static_cast<int>(0.5 * kFs / 64));
    EXPECT_NEAR(rig.out()[15], 0.5f, 0.01f);
    // Squared curve and a delay wait (scale 1: one second of zeros at delay 100).
    Rig curved(1, 0, 1, "LFO2: LFO2");
    curved.p().fadeCurve = 1;
    curved.p().delayTimeScale = 1.0f;
    curved.set(QV_Lfo::k_pDelay, 100);
    curved.set(QV_Lfo::k_pWaveform, 4);
    curved.set(QV_Lfo::k_pSync, 23);
    curved.voiceStart(0);
    curved.run(static_cast<int>(0.99 * kFs / 64));
    EXPECT_EQ(curved.out()[15], 0.0f);
    curved.run(static_cast<int>(0.5 * kFs / 64) + 1);
    EXPECT_NEAR(curved.out()[15], 0.25f, 0.02f);
}

TEST(LfoVoice, DepthModulation)
{
    struct Case
    {
        float depth;
        float source;
        float expected;
    };
    const Case cases[] = {{0, 0, 1.0f}, {100, 0, 0.0f}, {100, 0.5f, 0.5f}, {50, 0, 0.5f}, {50, 1, 1.0f}};
    for (const Case& c : cases) {
        Rig rig(1, 0, 1);
        rig.owner.pb.tempo = 0.0;
        rig.set(QV_Lfo::k_pWaveform, 4); // phase 0: +1
        rig.set(QV_Lfo::k_pDepthModDepth, c.depth);
        rig.set(QV_Lfo::k_pDepthModSource, 6);
        rig.setSource(6, c.source);
        rig.call();
        EXPECT_NEAR(rig.out()[15], c.expected, 1e-6f) << c.depth << " " << c.source;
    }
}

// ---------------------------------------------------------------------------
// Three outputs
// ---------------------------------------------------------------------------

TEST(LfoThree, SymmetryShapesTheOutputs)
{
    struct Case
    {
        float symmetry;
        float offset;
        float tri, sqr;
    };
    const Case cases[] = {
        {50, 25, 0.0f, -1.0f},   {50, 75, 0.0f, 1.0f},     {50, 50, 1.0f, 1.0f},
        {0, 25, 0.5f, 1.0f},     {0, 0, 1.0f, 1.0f},     // falling ramp 1 - 2p, square +1
        {100, 25, -0.5f, -1.0f}, {100, 75, 0.5f, -1.0f}, // rising ramp 2p - 1, square -1
        {100, 100, 1.0f, 1.0f},                          // p = 1 at full symmetry
        {25, 25, 1.0f, 1.0f},    {25, 12.5f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        Rig rig(0, 1, 0);
        rig.owner.pb.tempo = 0.0;
        rig.set(QV_Lfo::k_pWaveform, c.symmetry); // local 2 is the symmetry here
        rig.set(QV_Lfo::k_pPhase, c.offset);
        rig.call();
        EXPECT_NEAR(rig.out(0)[15], c.tri, 1e-6f) << "sym " << c.symmetry << " offset " << c.offset;
        EXPECT_EQ(rig.out(1)[15], c.sqr) << "sym " << c.symmetry << " offset " << c.offset;
        EXPECT_TRUE(std::isfinite(rig.out(2)[15]));
        EXPECT_EQ(rig.p().valueMeter, rig.out(0)[15]);
    }
}

TEST(LfoThree, RandomOutputAndMessages)
{
    Rig rig(0, 1, 0);
    rig.set(QV_Lfo::k_pSync, -3); // 10 Hz
    rig.set(QV_Lfo::k_pWaveform, 25);
    rig.v().previousRandom = 0.0f;
    rig.v().currentRandom = 1.0f;
    rig.owner.randoms = {0.0f}; // the wrap draws -1
    std::vector<float> tri, rnd;
    for (int i = 0; i < 70; ++i) { // about 1.02 cycles
        rig.call();
        tri.insert(tri.end(), rig.out(0), rig.out(0) + 16);
        rnd.insert(rnd.end(), rig.out(2), rig.out(2) + 16);
    }
    // First rising quarter: random glides 0 -> 1 like the triangle's rise.
    EXPECT_NEAR(rnd[100], (tri[100] + 1.0f) * 0.5f, 1e-5f);
    // After the symmetry point it holds the current draw.
    EXPECT_EQ(rnd[800], 1.0f);
    // After the wrap a new pair: previous 1, current -1.
    EXPECT_EQ(rig.v().previousRandom, 1.0f);
    EXPECT_EQ(rig.v().currentRandom, -1.0f);
    EXPECT_EQ(rig.listener.count(QV_Lfo::k_msgWrapped), 1);
    EXPECT_EQ(rig.listener.count(QV_Lfo::k_msgHalfCycle), 1); // the symmetry point of the first cycle
}

// ---------------------------------------------------------------------------
// Bad input and placement
// ---------------------------------------------------------------------------

TEST(LfoState, RangeAndBadInput)
{
    for (int variant : {0, 1}) {
        Rig rig(0, 0, variant);
        std::fill(rig.mods.begin(), rig.mods.end(), -5.0f);
        int32_t s = 2, c = 1;
        rig.fn(&s, &c, &rig.entries[0], &rig.owner.pb);
        for (int i = 0; i < 48; ++i) {
            const bool inside = i >= 16 + 8 && i < 16 + 12;
            if (!inside) {
                EXPECT_EQ(rig.mods[static_cast<size_t>(i)], -5.0f) << i;
            }
        }
        const double phase = rig.v().phase;
        s = 3, c = 2; // beyond the buffer
        rig.fn(&s, &c, &rig.entries[0], &rig.owner.pb);
        EXPECT_EQ(rig.v().phase, phase);
        rig.p().firstModBuffer = 8; // not an engine buffer: computes, writes nothing
        rig.mods[16] = -5.0f;
        rig.call();
        EXPECT_EQ(rig.mods[16], -5.0f);
    }
    // No sample rate, no tempo, a non-finite offset: values stay finite.
    for (int variant : {0, 1}) {
        Rig rig(1, 0, variant);
        rig.owner.pb.sampleRateD = 0;
        rig.owner.pb.secondsPerSample = 0;
        rig.owner.pb.tempo = std::numeric_limits<double>::quiet_NaN();
        rig.set(QV_Lfo::k_pDelay, 100);
        rig.voiceStart(0, 1);
        std::vector<float> out;
        rig.run(20, &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << variant;
    }
}

TEST(LfoState, ResetRestartsPhasesAndSmoothing)
{
    Rig rig(0, 0, 0, "LFO1: LFO1", 3);
    for (int i = 0; i < 3; ++i) {
        rig.v(i).phase = 0.7;
        rig.v(i).barCounter = 3;
    }
    rig.owner.randoms = {0.0f, 1.0f};
    rig.p().smoothing = 0;
    rig.module.reset();
    EXPECT_FLOAT_EQ(rig.p().smoothing, static_cast<float>(2 * std::sin(2 * kPi * 40 / kFs)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.v(i).phase, 0.0);
        EXPECT_EQ(rig.v(i).barCounter, 0);
    }
    EXPECT_EQ(rig.v(0).previousRandom, -1.0f);
    EXPECT_EQ(rig.v(0).currentRandom, 1.0f);
}

// The smoothed render glides: a square wave's edge becomes a smooth, bounded
// transition that settles on the new level.
TEST(LfoState, SmoothedRenderGlidesToTheWave)
{
    Rig rig(0, 0, 0);
    rig.set(QV_Lfo::k_pWaveform, 4);
    rig.set(QV_Lfo::k_pSync, 6); // 0.5 Hz: one second per half
    std::vector<float> out;
    rig.run(static_cast<int>(0.9 * kFs / 64), &out);
    EXPECT_NEAR(out.back(), 1.0f, 1e-3f);
    out.clear();
    rig.run(static_cast<int>(0.2 * kFs / 64), &out);
    float maxJump = 0;
    for (size_t i = 1; i < out.size(); ++i) maxJump = std::max(maxJump, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(maxJump, 0.1f);
    EXPECT_NEAR(out.back(), -1.0f, 0.02f);
    EXPECT_LT(*std::min_element(out.begin(), out.end()), -0.9f);
    EXPECT_GT(*std::min_element(out.begin(), out.end()), -1.5f);
}

// ---------------------------------------------------------------------------
// In a circuit
// ---------------------------------------------------------------------------

TEST(LfoCircuit, EditionLfoThroughTheSetUp)
{
    FakeOwner owner;
    auto* lfo = new QV_Lfo(&owner, "LFO1: LFO1", 0, 0);
    lfo->setRenderVariant(1);
    ASSERT_EQ(owner.addModule(lfo), lfo);
    owner.build();
    ASSERT_GT(lfo->getFirstModBuffer(), 0);
    EXPECT_EQ(lfo->params()->firstModBuffer, lfo->getFirstModBuffer());
    EXPECT_STREQ(owner.modSources()[static_cast<size_t>(lfo->getFirstModSource())].name, "LFO1");
    const int32_t wave = owner.findParameter("LFO1", "Wave");
    ASSERT_GE(wave, 0);
    EXPECT_EQ(owner.storage(wave), &lfo->params()->waveform);
    EXPECT_EQ(lfo->params()->sync, 2);
    EXPECT_EQ(lfo->params()->waveform, 1);

    owner.markBufferInUse(lfo->getFirstModBuffer());
    owner.setParameter(owner.findParameter("LFO1", "Sync"), 6, false);
    const float* buffer = qvModBuffer(owner.getProcessBlock(), lfo->getFirstModBuffer());
    float lo = 2, hi = -2;
    for (int block = 0; block < static_cast<int>(2.0 * kFs / 64); ++block) {
        owner.render(0, 4);
        owner.getProcessBlock()->blockCounter += 4;
        for (int i = 0; i < 16; ++i) {
            lo = std::min(lo, buffer[i]);
            hi = std::max(hi, buffer[i]);
        }
    }
    // A whole triangle cycle in two seconds.
    EXPECT_NEAR(lo, -1.0f, 1e-3f);
    EXPECT_NEAR(hi, 1.0f, 1e-3f);
    EXPECT_EQ(lfo->params()->valueMeter, buffer[15]);
}

} // namespace
