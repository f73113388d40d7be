// The dual spectral oscillator: its table builders, the shared ripple tables,
// the rendered voice (two-read shaping, harmonic limit by pitch, oscillator 2
// switching, hard sync, sub-oscillator, noise), resets and randomising.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/DualSpectralOsc.h"
#include "dsp/QV_FastMath.h"
#include "dsp/QV_WaveSets.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_RealFFT.h"
#include "support/ModuleRig.h"

namespace {

using Osc = DualSpectralOsc;
constexpr int N = Osc::kTableSize;
constexpr double kPi = 3.14159265358979323846;

// Coefficient of sin(2 pi h n / N) in a table.
double sineCoefficient(const float* t, int h)
{
    double s = 0.0;
    for (int i = 0; i < N; ++i) s += t[i] * std::sin(2.0 * kPi * h * i / N);
    return 2.0 * s / N;
}

double rms(const std::vector<float>& x, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t lag = 0)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i + lag < a.size(); ++i) {
        ab += double(a[i]) * b[i + lag];
        aa += double(a[i]) * a[i];
        bb += double(b[i + lag]) * b[i + lag];
    }
    return ab / std::sqrt(aa * bb);
}

// Wave-set list held for the whole test.
struct Sets
{
    QV_WaveSet* list = acquireWaveSets();
    ~Sets() { releaseWaveSets(); }
};

// The module owner these tests use.
struct OscOwner : qv_test::RigOwner
{
    OscOwner() : RigOwner(N) { randomFraction = 0.5f; }
};

// One oscillator voice in place on audio buffer 0 (buffer 1 receives the
// oscillator-1 signal), modulation buffer 1 as a key source.
struct Rig
{
    Sets sets;
    OscOwner owner;
    Osc module;
    qv_test::ModuleMemory memory;
    std::vector<float> audio = std::vector<float>(64 * 4, 0.0f);
    std::vector<float> mods = std::vector<float>(16 * 3, 0.0f);
    QV_CircuitEntry entry{};
    QV_ProcessFunction fn = nullptr;

    explicit Rig(bool withSets = true)
        : module(&owner, "OSCs: Oscillators", withSets ? sets.list : nullptr, 2, "sawtooth")
    {
        owner.module = &module;
        qvSetSampleRate(&owner.pb, 44100.0);
        owner.pb.audioBuffers = audio.data();
        owner.pb.modBuffers = mods.data();
        owner.pb.numModBuffers = 3;
        owner.pb.numAudioBuffers = 4;
        memory.assign(module, &owner.pb);
        for (int i = 0; i < Osc::kNumParameters; ++i) set(i, module.getParameterInfo(i)->defaultValue);
        module.reset();
        entry.voiceData = module.getVoiceData(0);
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        entry.inputBuffer = 0;
        entry.outputBuffer = 0;
        fn = module.getProcessFunction(&owner.pb);
    }

    void set(int local, float v)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(p) = v;
    }
    Osc::Voice& v() { return *module.voice(0); }
    const float* table(int osc, int slot) { return v().tables + (2 * osc + slot) * Osc::kTableStride; }
    const float* currentTable(int osc) { return table(osc, v().tableSelector & 1); }

    // Renders frames (a multiple of 64) from silence in place; returns the
    // output and, when asked, the oscillator-1 signal.
    std::vector<float> run(int frames, std::vector<float>* osc1 = nullptr)
    {
        std::vector<float> out;
        for (int done = 0; done < frames; done += 64) {
            std::fill(audio.begin(), audio.begin() + 64, 0.0f);
            int32_t s = 0, c = 4;
            fn(&s, &c, &entry, &owner.pb);
            out.insert(out.end(), audio.begin(), audio.begin() + 64);
            if (osc1) osc1->insert(osc1->end(), audio.begin() + 64, audio.begin() + 128);
        }
        return out;
    }
    // Only oscillator 1 sounding, everything else off.
    void osc1Alone()
    {
        set(Osc::k_pVolume2, 0);
        set(Osc::k_pRing, 0);
    }
};

// Frequency estimate from upward zero crossings.
double zeroCrossingRate(const std::vector<float>& x, size_t from, double fs)
{
    int first = -1, last = -1, count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first < 0) first = int(i);
            last = int(i);
            ++count;
        }
    return count > 1 ? (count - 1) * fs / (last - first) : 0.0;
}

// ---------------------------------------------------------------------------

TEST(OscTables, WaveSetBuilderKeepsHarmonicsBelowLimit)
{
    Sets sets;
    OscOwner owner;
    std::vector<float> t(N + 1);
    const QV_WaveSet* analog = &sets.list[0];

    // Warp 0.5 of 5 waves is wave 2 (0.5 / n); width 256 keeps harmonics 1..3.
    Osc::buildFromWaveSet(&owner, analog, 0.5f, 256.0f, t.data());
    for (int h = 1; h <= 5; ++h)
        EXPECT_NEAR(sineCoefficient(t.data(), h), h < 4 ? -1.0 / h : 0.0, 1e-4) << "harmonic " << h;
    EXPECT_FLOAT_EQ(t[N], t[0]);

    // Warp 1 is the last wave alone (a pure fundamental of 0.5).
    Osc::buildFromWaveSet(&owner, analog, 1.0f, 1.0f, t.data());
    EXPECT_NEAR(sineCoefficient(t.data(), 1), -1.0, 1e-4);
    EXPECT_NEAR(sineCoefficient(t.data(), 2), 0.0, 1e-4);

    // Warp 1/8 is halfway between waves 0 and 1: harmonic 2 is 0.125 and 0.25.
    Osc::buildFromWaveSet(&owner, analog, 0.125f, 1.0f, t.data());
    EXPECT_NEAR(sineCoefficient(t.data(), 2), -2.0 * 0.1875, 1e-4);

    // Width above 512: no harmonic at all.
    Osc::buildFromWaveSet(&owner, analog, 0.5f, 600.0f, t.data());
    for (int i = 0; i <= N; ++i) ASSERT_NEAR(t[i], 0.0f, 1e-6f);

    // No wave set: silence rather than a crash.
    Osc::buildFromWaveSet(&owner, nullptr, 0.5f, 1.0f, t.data());
    EXPECT_EQ(t[100], 0.0f);
}

TEST(OscTables, HarmonicLimit)
{
    const struct
    {
        float width;
        int32_t h;
    } cases[] = {{0.0f, 1023},  {0.5f, 1023}, {1.0f, 1023}, {2.0f, 512},
                 {7.654f, 133}, {512.0f, 2},  {513.0f, 1},  {4000.0f, 1}};
    for (const auto& c : cases) EXPECT_EQ(Osc::harmonicLimit(c.width), c.h) << c.width;
}

TEST(OscTables, ShapeBuilderFixedFundamentalAndCutoff)
{
    Sets sets;
    Rig keepRippleAlive; // ripple tables exist while an oscillator does
    OscOwner owner;
    std::vector<float> t(N + 1);
    const double fundamental = -1304.0 / 2048.0;
    for (int wave = 3; wave <= 8; ++wave) {
        // Width 256: harmonics 2 and 3 of the shape survive, 4 and up are gone.
        Osc::buildFromShape(&owner, wave, 0.3f, 256.0f, t.data());
        EXPECT_NEAR(sineCoefficient(t.data(), 1), fundamental, 1e-4) << "wave " << wave;
        for (int h = 4; h < 12; ++h)
            EXPECT_NEAR(sineCoefficient(t.data(), h), 0.0, 1e-4) << "wave " << wave << " h " << h;
        double mean = 0;
        for (int i = 0; i < N; ++i) mean += t[i];
        EXPECT_NEAR(mean / N, 0.0, 1e-5) << "wave " << wave;
        EXPECT_FLOAT_EQ(t[N], t[0]);

        // Width above 512: the fixed fundamental alone.
        Osc::buildFromShape(&owner, wave, 0.3f, 600.0f, t.data());
        for (int i = 0; i < N; i += 97)
            ASSERT_NEAR(t[i], fundamental * std::sin(2.0 * kPi * i / N), 1e-4) << "wave " << wave;
    }

    // Odd Peak is an odd-symmetric shape: harmonic 3 is strong, and half
    // of the unwarped shape's own coefficient.
    Osc::buildFromShape(&owner, 3, 0.0f, 1.0f, t.data());
    std::vector<float> base(N);
    for (int i = 0; i < 512; ++i) {
        const float g = -1.0f + i / 256.0f;
        base[i] = g * std::fabs(g);
        base[1023 - i] = base[i];
    }
    for (int i = 0; i < 1024; ++i) base[1024 + i] = -base[1023 - i];
    const double own3 = sineCoefficient(base.data(), 3);
    EXPECT_GT(std::fabs(own3), 0.05);
    EXPECT_NEAR(sineCoefficient(t.data(), 3), 0.5 * own3, 0.01);
}

TEST(OscTables, RippleTablesLiveWithInstances)
{
    ASSERT_EQ(Osc::liveInstances(), 0);
    EXPECT_EQ(Osc::rippleTable(0), nullptr);
    {
        OscOwner owner;
        Osc a(&owner, "OSCs: Oscillators", nullptr, 2, "sawtooth");
        const float* r0 = Osc::rippleTable(0);
        ASSERT_NE(r0, nullptr);
        {
            Osc b(&owner, "OSC2: Oscillators", nullptr, 2, "sawtooth");
            EXPECT_EQ(Osc::liveInstances(), 2);
            EXPECT_EQ(Osc::rippleTable(0), r0); // shared, not rebuilt
        }
        EXPECT_EQ(Osc::rippleTable(0), r0);
        // 3, 6 and 10 cycles fading linearly to zero.
        const float k[3] = {0.0029311187f, 0.0058622374f, 0.009770396f};
        for (int t = 0; t < 3; ++t)
            for (int i : {0, 100, 1000, 2047})
                EXPECT_NEAR(Osc::rippleTable(t)[i], std::sin(kPi * i * k[t]) * (1.0 - i / 2047.0), 1e-4);
    }
    EXPECT_EQ(Osc::liveInstances(), 0);
    EXPECT_EQ(Osc::rippleTable(1), nullptr);
    OscOwner owner;
    Osc again(&owner, "OSCs: Oscillators", nullptr, 2, "sawtooth");
    ASSERT_NE(Osc::rippleTable(2), nullptr);
    EXPECT_NEAR(Osc::rippleTable(2)[100], std::sin(kPi * 100 * 0.009770396) * (1.0 - 100 / 2047.0), 1e-4);
}

TEST(OscTables, SubTablesAreBandLimitedSeries)
{
    // Table 3 of the saw: harmonics 1..7 at 1/h; of the square: 1, 3, 5, 7.
    const float* saw = Osc::subTable(0, 3);
    const float* square = Osc::subTable(1, 3);
    for (int h = 1; h <= 9; ++h) {
        EXPECT_NEAR(sineCoefficient(saw, h), h <= 7 ? 1.0 / h : 0.0, 1e-4) << h;
        EXPECT_NEAR(sineCoefficient(square, h), (h <= 7 && h % 2) ? 1.0 / h : 0.0, 1e-4) << h;
    }
    EXPECT_NEAR(sineCoefficient(Osc::subTable(0, 1), 1), 1.0, 1e-4);
    EXPECT_NEAR(sineCoefficient(Osc::subTable(0, 1), 2), 0.0, 1e-4);
    EXPECT_NEAR(sineCoefficient(Osc::subTable(0, 10), 1022), 1.0 / 1022, 1e-4);
    EXPECT_EQ(Osc::subTable(2, 0), nullptr);
    EXPECT_EQ(Osc::subTable(0, 11), nullptr);
}

// ---------------------------------------------------------------------------

TEST(OscModule, TableAndValueNames)
{
    OscOwner owner;
    Osc m(&owner, "OSCs: Oscillators", nullptr, 2, "sawtooth");
    EXPECT_EQ(m.getNumParameters(), 42);
    EXPECT_EQ(m.getFlags() & 0x40010, 0x40010);
    EXPECT_STREQ(m.getDefaultWave(), "sawtooth");
    EXPECT_EQ(m.getWaveSetCount(), 2);
    for (int i = 0; i < 10; ++i) {
        const params_Info* a = m.getParameterInfo(i);
        const params_Info* b = m.getParameterInfo(10 + i);
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(a->minValue, b->minValue);
        EXPECT_EQ(a->defaultValue, b->defaultValue);
        EXPECT_EQ(a->flags, b->flags);
    }
    EXPECT_STREQ(m.getParameterInfo(10)->name, "WaveForm 2");
    EXPECT_STREQ(m.getParameterInfo(41)->shortName, "VtoD");
    EXPECT_EQ(m.getParameterInfo(40)->flags, 0x800110u);
    EXPECT_EQ(m.getParameterInfo(42), nullptr);

    const char* names = nullptr;
    EXPECT_EQ(m.getValueNames(10, &names), 9);
    EXPECT_STREQ(names + 8 * 32, "Feedback");
    EXPECT_EQ(m.getValueNames(35, &names), 3);
    EXPECT_STREQ(names, "minus 2");
    EXPECT_EQ(m.getValueNames(36, &names), 3);
    EXPECT_STREQ(names + 32, "Square");
    EXPECT_EQ(m.getValueNames(1, &names), 0);
}

TEST(OscModule, InitAndResetPrepareVoices)
{
    Rig r;
    EXPECT_EQ(r.module.params()->waveSets, r.sets.list);
    EXPECT_EQ(r.v().resetRequest, 1);
    ASSERT_NE(r.v().tables, nullptr);
    EXPECT_EQ(static_cast<void*>(&r.module.params()->vibrato), r.module.getParameterPointer(41));
    EXPECT_EQ(static_cast<void*>(&r.module.params()->hardSync), r.module.getParameterPointer(24));
    EXPECT_EQ(static_cast<void*>(&r.module.params()->osc[1].inverseVolume), r.module.getParameterPointer(19));
    r.run(64);
    EXPECT_EQ(r.v().resetRequest, 0);
    EXPECT_EQ(r.v().tableSelector, 0);

    // A note start asks for a fresh start; a legato note does not.
    int32_t voice = 0, kind = 3;
    r.module.voiceEvent(&voice, &kind, 1.0f, 60.0f);
    EXPECT_EQ(r.v().resetRequest, 0);
    kind = 1;
    r.module.voiceEvent(&voice, &kind, 1.0f, 60.0f);
    EXPECT_EQ(r.v().resetRequest, 1);
    EXPECT_EQ(r.v().phase1, 0u);
}

TEST(OscRender, DefaultVoiceIsPitchedAndRepeatable)
{
    Rig r;
    std::vector<float> osc1;
    const std::vector<float> a = r.run(44100 / 64 * 64 / 4, &osc1);
    for (float x : a) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(rms(a, 2000), 0.05);
    EXPECT_LT(rms(a, 2000), 1.0);
    // Pitch 76 plays 110 * 2^(7/12) Hz: the saw's dominant zero crossings.
    const double f = QV_STD::fastNoteToHz(76.0f);
    EXPECT_NEAR(zeroCrossingRate(osc1, 2000, 44100.0), f, 1.5);
    // The oscillator-1 signal is oscillator 1 at Volume 1 x 0.004, 4 frames late.
    EXPECT_GT(rms(osc1, 2000), 0.05);

    // A note start renders the same samples again.
    int32_t voice = 0, kind = 1;
    r.module.voiceEvent(&voice, &kind, 1.0f, 60.0f);
    r.v().smoothed1 = r.v().smoothed2 = 0.0f;
    Rig fresh;
    const std::vector<float> b = r.run(4096), c = fresh.run(4096);
    for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], c[i]) << i;
}

TEST(OscRender, InverseVolumeAndPhaseShapeTheTwoReads)
{
    // A pure sine (Analog wave 4 at warp 100): the two reads at +-spread give
    // y = r(p - o)(1 - a) - r(p + o) a, a = InvVol x 0.005 + 0.5.
    const struct
    {
        float invVol, phase;
        double amplitude; // of y1, before Volume 1 x 0.4
        int sign;         // against the plain read
    } cases[] = {
        {-100, 0, 1.0, +1},                   // the read at phase - spread alone
        {100, 0, 1.0, -1},                    // minus the read at phase + spread
        {0, 0, std::sin(2 * kPi * 0.001), 0}, // half the difference: nearly nothing
        {0, 50, 1.0, 0},                      // quarter-cycle spread: the two reads add up
        {0, 100, 0.0, 0},                     // Phase 100 is a half-cycle spread: the reads cancel
    };
    std::vector<float> reference;
    for (const auto& c : cases) {
        Rig r;
        r.osc1Alone();
        r.set(Osc::k_pWarp1, 100);
        r.set(Osc::k_pInverseVolume, c.invVol);
        r.set(Osc::k_pPhase, c.phase);
        const std::vector<float> out = r.run(8192);
        const double expected = 0.4 * c.amplitude / std::sqrt(2.0);
        EXPECT_NEAR(rms(out, 2048), expected, 0.03 * expected + 1e-4) << c.invVol << " " << c.phase;
        if (c.invVol == -100 && c.phase == 0) {
            reference = out;
        } else if (c.sign != 0) {
            EXPECT_NEAR(correlation(reference, out, 2048), c.sign, 0.01);
        }
    }
}

TEST(OscRender, TableFollowsPitchAndWarp)
{
    Rig r;
    r.osc1Alone();
    r.run(64);
    // Pitch 76 at 44.1 kHz: width 7.65 table samples, harmonics 1..132 kept.
    const float* t = r.currentTable(0);
    EXPECT_NEAR(sineCoefficient(t, 132), -1.0 / 132, 1e-4);
    EXPECT_NEAR(sineCoefficient(t, 133), 0.0, 1e-5);

    // Two octaves up the next rebuild keeps a quarter of that.
    r.set(Osc::k_pTune, 24);
    r.run(44100 / 128 * 4 + 64);
    t = r.currentTable(0);
    EXPECT_NEAR(sineCoefficient(t, 32), -1.0 / 32, 1e-4);
    EXPECT_NEAR(sineCoefficient(t, 34), 0.0, 1e-5);

    // The key source moves the pitch as well (scale 0.64 per percent).
    Rig k;
    k.osc1Alone();
    k.set(Osc::k_pKeySource, 1);
    std::fill(k.mods.begin() + 16, k.mods.begin() + 32, 24.0f / 64.0f);
    k.run(64);
    EXPECT_NEAR(sineCoefficient(k.currentTable(0), 34), 0.0, 1e-5);
}

// Tables are rebuilt only when what they are made from changes; each change
// still reaches the next rebuild, oscillator 2 included when it comes on late.
TEST(OscRender, UnchangedTablesAreKeptAndChangesStillRebuild)
{
    const int interval = 44100 / 128 * 4; // frames between rebuild chances
    Rig r;
    r.osc1Alone();
    r.run(64);
    const std::vector<float> first(r.currentTable(0), r.currentTable(0) + 2048);
    r.run(3 * interval);
    EXPECT_EQ(r.v().crossfade, 0.0f) << "no fade runs while nothing changed";
    EXPECT_TRUE(std::equal(first.begin(), first.end(), r.currentTable(0)));

    r.set(Osc::k_pWarp1, 100);
    r.run(interval + 64);
    EXPECT_FALSE(std::equal(first.begin(), first.end(), r.currentTable(0))) << "a warp change rebuilds";

    r.set(Osc::k_pVolume2, 100);
    r.run(interval + 64);
    const float* t2 = r.currentTable(1);
    EXPECT_TRUE(std::any_of(t2, t2 + 2048, [](float x) { return x != 0.0f; })) << "oscillator 2 gets its table";
}

// Voices of a chord start in one call; were their tables rebuilt in one call
// ever after, that call would carry all their builds at once.
TEST(OscRender, VoicesStartedTogetherRebuildInCallsOfTheirOwn)
{
    constexpr int kVoices = 8;
    Rig r;
    r.memory.assign(r.module, &r.owner.pb, kVoices);
    for (int i = 0; i < Osc::kNumParameters; ++i) r.set(i, r.module.getParameterInfo(i)->defaultValue);
    r.osc1Alone();
    r.module.reset();
    r.entry.parameterBlock = r.module.getParameterBlock();
    std::vector<int> buildsPerCall;
    for (int call = 0; call < 160; ++call) {
        // A warp that moves every call makes every due rebuild a real one.
        r.set(Osc::k_pWarp1, static_cast<float>(call % 100));
        const int before = r.owner.transforms;
        for (int v = 0; v < kVoices; ++v) {
            r.entry.voiceData = reinterpret_cast<float*>(r.module.voice(v));
            r.entry.voiceIndex = static_cast<uint8_t>(v);
            std::fill(r.audio.begin(), r.audio.begin() + 64, 0.0f);
            int32_t s = 0, c = 4;
            r.fn(&s, &c, &r.entry, &r.owner.pb);
        }
        buildsPerCall.push_back(r.owner.transforms - before);
    }
    EXPECT_GT(buildsPerCall[0], 0) << "every voice builds its first tables at once";
    const int perBuild = buildsPerCall[0] / kVoices;
    int rebuilds = 0;
    for (size_t call = 1; call < buildsPerCall.size(); ++call) {
        EXPECT_LE(buildsPerCall[call], perBuild) << "call " << call << ": more than one voice rebuilt";
        rebuilds += buildsPerCall[call];
    }
    EXPECT_GE(rebuilds, kVoices * perBuild) << "each voice went on rebuilding";
}

TEST(OscRender, SilentOscillator2IsNotComputed)
{
    Rig r;
    r.osc1Alone();
    r.set(Osc::k_pWave + Osc::k_pOsc2, 3);
    r.run(4096);
    for (int slot = 0; slot < 2; ++slot)
        for (int i = 0; i < N; i += 64) ASSERT_EQ(r.table(1, slot)[i], 0.0f);
    const double alone = rms(r.run(4096));

    Rig both;
    both.set(Osc::k_pWave + Osc::k_pOsc2, 3);
    both.run(4096);
    EXPECT_NE(sineCoefficient(both.currentTable(1), 1), 0.0);
    EXPECT_GT(std::fabs(rms(both.run(4096)) - alone), 0.01);

    // RingMod alone is enough to switch it on.
    Rig ring;
    ring.set(Osc::k_pVolume2, 0);
    ring.set(Osc::k_pRing, 50);
    ring.run(64);
    EXPECT_NE(sineCoefficient(ring.currentTable(1), 1), 0.0);
}

TEST(OscRender, HardSyncLocksOscillator2ToOscillator1)
{
    auto render = [](int sync) {
        Rig r;
        r.set(Osc::k_pVolume1, 0);
        r.set(Osc::k_pTune + Osc::k_pOsc2, 7.3f);
        r.set(Osc::k_pHardSync, sync);
        return r.run(16384);
    };
    const uint32_t inc = std::bit_cast<uint32_t>(1.0f + QV_STD::fastNoteToHz(76.0f) / 44100.0f) & 0x7FFFFF;
    const size_t period = static_cast<size_t>(std::lround(8388608.0 / inc));
    const std::vector<float> synced = render(1), free = render(0);
    EXPECT_GT(correlation(synced, synced, 4096, period), 0.95);
    EXPECT_LT(correlation(free, free, 4096, period), 0.8);
}

TEST(OscRender, SubOscillatorOctaves)
{
    const struct
    {
        int octave;
        double hz;
    } cases[] = {{0, 164.81}, {-1, 82.41}, {-2, 41.20}};
    for (const auto& c : cases) {
        Rig r;
        r.set(Osc::k_pVolume1, 0);
        r.osc1Alone();
        r.set(Osc::k_pSubVolume, 100);
        r.set(Osc::k_pSubWave, 2); // sine
        r.set(Osc::k_pSubOctave, c.octave);
        const std::vector<float> out = r.run(44100);
        EXPECT_NEAR(rms(out, 1024), 0.4 / std::sqrt(2.0), 0.01) << c.octave;
        EXPECT_NEAR(zeroCrossingRate(out, 1024, 44100.0), c.hz, 0.2) << c.octave;
    }
}

TEST(OscRender, NoiseLevelAndSilence)
{
    Rig r;
    r.set(Osc::k_pVolume1, 0);
    r.osc1Alone();
    r.set(Osc::k_pNoiseVolume, 100);
    const std::vector<float> out = r.run(8192);
    double mean = 0, peak = 0;
    for (float x : out) {
        mean += x;
        peak = std::max(peak, double(std::fabs(x)));
    }
    EXPECT_NEAR(mean / out.size(), 0.0, 0.01);
    EXPECT_LE(peak, 0.36 + 1e-6);
    EXPECT_GT(rms(out), 0.05);

    // Negative modulation depth cancels the volume: the level clamps at 0.
    r.set(Osc::k_pNoiseModSource, 1);
    r.set(Osc::k_pNoiseModDepth, -100);
    std::fill(r.mods.begin() + 16, r.mods.begin() + 32, 1.0f);
    EXPECT_EQ(rms(r.run(1024)), 0.0);
}

TEST(OscRender, BadInputStaysFinite)
{
    // No wave sets: the wave-set waveforms are silent, nothing crashes.
    Rig none(false);
    none.osc1Alone();
    EXPECT_EQ(rms(none.run(4096)), 0.0);

    // A non-finite modulation value never leaves the voice stuck on NaN.
    Rig r;
    r.set(Osc::k_pPMModSource, 1);
    r.set(Osc::k_pPMModDepth, 50);
    std::fill(r.mods.begin() + 16, r.mods.begin() + 32, std::nanf(""));
    r.run(256);
    std::fill(r.mods.begin() + 16, r.mods.begin() + 32, 0.0f);
    r.run(256);
    const std::vector<float> later = r.run(4096);
    for (float x : later) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(rms(later, 1024), 0.05);

    // A range outside the buffer is ignored.
    int32_t s = 3, c = 2;
    r.fn(&s, &c, &r.entry, &r.owner.pb);
}

TEST(OscModule, RandomizeSkipsTuningAndControls)
{
    Rig r;
    r.owner.randoms.assign(200, 0.9f); // d = 135 for ints: default, then random
    r.module.randomize(100.0f);
    std::vector<bool> touched(Osc::kNumParameters, false);
    for (const auto& s : r.owner.setCalls) {
        ASSERT_GE(s.index, 0);
        ASSERT_LT(s.index, Osc::kNumParameters);
        touched[s.index] = true;
        const params_Info* info = r.module.getParameterInfo(s.index);
        if (paramKind(info->type) == k_float)
            EXPECT_NEAR(s.value, info->minValue + 0.9f * (info->maxValue - info->minValue), 1e-3) << s.index;
        else // amount 100 is not above d = 135: ints become their default
            EXPECT_EQ(s.value, info->defaultValue) << s.index;
    }
    for (int i : {1, 3, 11, 13, 2, 12, 40}) EXPECT_FALSE(touched[i]) << i;
    for (int i : {0, 5, 9, 24, 41}) EXPECT_TRUE(touched[i]) << i;
}

} // namespace
