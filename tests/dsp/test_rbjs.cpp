// The six-type voice filter: its table and storage, the choice of process
// function, frequency responses of every type, cutoff modulation, the start
// click, resets on type change, the auto gain on silence, bad settings and
// input, and the editor plot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/QV_FastMath.h"
#include "dsp/QV_RBJs.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_RealFFT.h"
#include "support/ModuleRig.h"

namespace {

using RB = QV_RBJs;
constexpr double kPi = 3.14159265358979323846;

// The module owner these tests use.
struct RbOwner : qv_test::RigOwner
{
    RbOwner() : RigOwner(2048) { numModSources = 0; }
};

// One filter with memory for a few voices and its defaults. Audio buffer 0
// is the input, 1 the buffer after it (the Osc1-FM signal), 2 the output;
// modulation buffers 1..3 serve as FM 1, FM 2 and key sources.
struct Rig
{
    static constexpr int kVoices = 3;
    RbOwner owner;
    RB module;
    qv_test::ModuleMemory memory;
    std::vector<float> audio = std::vector<float>(64 * 3, 0.0f);
    std::vector<float> mods = std::vector<float>(16 * 4, 0.0f);
    QV_CircuitEntry entry{};
    QV_ProcessFunction fn = nullptr;
    long frame = 0;

    explicit Rig(int32_t type = 0, double rate = 44100.0, int32_t points = 64) : module(&owner, "VCF1: Filter1", points)
    {
        qvSetSampleRate(&owner.pb, rate);
        owner.pb.audioBuffers = audio.data();
        owner.pb.modBuffers = mods.data();
        owner.pb.numModBuffers = 4;

        memory.assign(module, &owner.pb, kVoices);
        for (int i = 0; i < RB::kNumParameters; ++i) {
            const params_Info* info = module.getParameterInfo(i);
            if (paramKind(info->type) != k_complex) set(i, info->defaultValue);
        }
        set(RB::k_pType, static_cast<float>(type));
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        entry.inputBuffer = 0;
        entry.outputBuffer = 2;
        useVoice(0);
        refresh();
        startVoice(0);
    }

    void set(int local, float value)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(value);
        else
            *static_cast<float*>(p) = value;
    }
    void refresh() { fn = module.getProcessFunction(&owner.pb); }
    void useVoice(int v) { entry.voiceData = reinterpret_cast<float*>(module.voice(v)); }
    void startVoice(int v)
    {
        int32_t index = v, kind = 1;
        module.voiceEvent(&index, &kind, 0.0f, 0.0f);
    }
    RB::Voice& v(int i = 0) { return *module.voice(i); }

    // Renders frames (multiple of 64) of signal; fm is the buffer after the input.
    std::vector<float> run(long frames, const std::function<float(long)>& signal,
                           const std::function<float(long)>& fm = nullptr)
    {
        std::vector<float> out;
        for (long done = 0; done < frames; done += 64) {
            for (int i = 0; i < 64; ++i) {
                audio[static_cast<size_t>(i)] = signal(frame + i);
                audio[static_cast<size_t>(64 + i)] = fm ? fm(frame + i) : 0.0f;
            }
            int32_t s = 0, c = 4;
            fn(&s, &c, &entry, &owner.pb);
            frame += 64;
            out.insert(out.end(), audio.begin() + 128, audio.end());
        }
        return out;
    }
    std::vector<float> silence(long frames)
    {
        return run(frames, [](long) { return 0.0f; });
    }
};

std::function<float(long)> sine(double hz, double amp = 0.5)
{
    return [=](long n) { return static_cast<float>(amp * std::sin(2.0 * kPi * hz * n / 44100.0)); };
}

double rms(const std::vector<float>& v, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < v.size(); ++i) s += static_cast<double>(v[i]) * v[i];
    return v.size() > from ? std::sqrt(s / static_cast<double>(v.size() - from)) : 0.0;
}

double peak(const std::vector<float>& v)
{
    double m = 0.0;
    for (float x : v) m = std::max(m, std::fabs(static_cast<double>(x)));
    return m;
}

// Steady-state gain of a sine through a fresh filter of the given type.
double gainAt(int type, float cutoff, double hz, float resonance = 0.0f)
{
    Rig rig(type);
    rig.set(RB::k_pCutoff, cutoff);
    rig.set(RB::k_pResonance, resonance);
    const auto out = rig.run(64 * 200, sine(hz));
    return rms(out, 64 * 100) / (0.5 / std::sqrt(2.0));
}

// ---------------------------------------------------------------------------
// Table, storage, construction
// ---------------------------------------------------------------------------

TEST(RbjsTable, ParametersStorageAndNames)
{
    Rig rig;
    RB& m = rig.module;
    EXPECT_EQ(m.getNumParameters(), 15);
    EXPECT_EQ(m.getParameterDataSize(), 56);
    EXPECT_EQ(m.getFlags() & 0x1040010, 0x1040010);
    EXPECT_EQ(m.getNumChannels(), 1);
    EXPECT_EQ(m.getNumModBuffers(), 0);

    struct Row
    {
        int i;
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
    };
    const Row rows[] = {
        {0, "Typ", "Type", k_int, 0, 5, 0, 0x24},
        {1, "Cut", "Cutoff", k_float, 0, 150, 150, 0xf},
        {4, "Gain", "Gain", k_float, -100, 100, 0, 0xf},
        {5, "FM1", "Freq mod 1", k_float, -150, 150, 0, 0xf},
        {9, "KeySrc", "key source", k_int, 0, 0, 0, 0x20110},
        {10, "KeyScl", "KeyFollow", k_float, 0, 100, 0, 0xf},
        {13, "QMod", "Osc1-FM", k_float, -100, 100, 0, 0xf},
        {14, "Plot", "Mag-Phase Plot", k_complexBinary, 0, 520, 2, 0x400},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s);
        const params_Info* info = m.getParameterInfo(r.i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, r.s);
        EXPECT_STREQ(info->name, r.n);
        EXPECT_EQ(info->type, r.type);
        EXPECT_FLOAT_EQ(info->minValue, r.lo);
        EXPECT_FLOAT_EQ(info->maxValue, r.hi);
        EXPECT_FLOAT_EQ(info->defaultValue, r.def);
        EXPECT_EQ(info->flags & r.flags, r.flags);
    }
    EXPECT_EQ(m.getParameterInfo(15), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);

    // Fields sit in block order; key follow (10) comes before key source (9).
    auto* base = static_cast<char*>(m.getParameterBlock());
    const int offsets[14] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 36, 44, 48, 52};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(static_cast<char*>(m.getParameterPointer(i)) - base, offsets[i]) << i;
    EXPECT_EQ(m.getParameterPointer(14), m.getPlotBlock());

    const char* names = nullptr;
    ASSERT_EQ(m.getValueNames(0, &names), 6);
    EXPECT_STREQ(names, "LP I 12dB");
    EXPECT_STREQ(names + 2 * 32, "LP I 36dB");
    EXPECT_STREQ(names + 5 * 32, "HP II");
    EXPECT_EQ(m.getValueNames(1, &names), 0);
}

TEST(RbjsTable, PlotFrequenciesAndPointCount)
{
    Rig rig;
    const float* f = rig.module.getPlotFrequencies();
    EXPECT_NEAR(f[0], 20.0f, 1e-3f);
    EXPECT_NEAR(f[63], 20000.0f, 0.5f);
    EXPECT_NEAR(f[21] / f[0], std::pow(1000.0, 21.0 / 63.0), 1e-3);
    EXPECT_EQ(rig.module.getPlotBlock()->kind, 2);
    EXPECT_EQ(rig.module.getPlotBlock()->count, 64);

    // The plot block holds at most 64 points, and two are needed for a range.
    for (auto [asked, got] : {std::pair{200, 64}, std::pair{1, 2}, std::pair{0, 2}, std::pair{16, 16}}) {
        RbOwner o;
        RB m(&o, "VCF1: Filter1", asked);
        EXPECT_EQ(m.getPlotPoints(), got) << asked;
        EXPECT_NEAR(m.getPlotFrequencies()[got - 1], 20000.0f, 0.5f);
    }
}

// ---------------------------------------------------------------------------
// Process function choice and resets
// ---------------------------------------------------------------------------

TEST(RbjsProcess, FunctionByTypeAndResetRequests)
{
    Rig rig;
    const QV_ProcessFunction expected[6] = {&RB::processLp12, &RB::processLp24, &RB::processLp36,
                                            &RB::processLpII, &RB::processBpII, &RB::processHpII};
    for (int t = 0; t < 6; ++t) {
        for (int i = 0; i < Rig::kVoices; ++i) rig.v(i).resetRequest = 0;
        rig.set(RB::k_pType, static_cast<float>(t));
        EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), expected[t]);
        EXPECT_EQ(rig.module.getCurrentType(), t);
        for (int i = 0; i < Rig::kVoices; ++i) EXPECT_EQ(rig.v(i).resetRequest, 2);
    }
    // A type outside the range still yields a valid function.
    rig.set(RB::k_pType, 9);
    EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), &RB::processHpII);
    rig.set(RB::k_pType, -3);
    EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), &RB::processLp12);

    for (int i = 0; i < Rig::kVoices; ++i) rig.v(i).resetRequest = 0;
    int32_t voice = 1, kind = 2;
    rig.module.voiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(rig.v(1).resetRequest, 0);
    kind = 1;
    rig.module.voiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(rig.v(1).resetRequest, 1);
    EXPECT_EQ(rig.v(0).resetRequest, 0);
    voice = 7; // no such voice: ignored
    rig.module.voiceEvent(&voice, &kind, 0, 0);
    rig.module.reset();
    for (int i = 0; i < Rig::kVoices; ++i) EXPECT_EQ(rig.v(i).resetRequest, 1);
}

// ---------------------------------------------------------------------------
// Frequency responses
// ---------------------------------------------------------------------------

TEST(RbjsResponse, EachTypeShapesTheSpectrum)
{
    // Cutoff pitch 60 + 12 = 72: about 131 Hz (the "II" types land a little
    // differently, their response is still clearly shaped).
    struct Case
    {
        int type;
        double low, mid, high;
    };
    // Pass-band gains at 50 Hz follow from the design: each "LP I" stage
    // and the DC blocker take a little, the "II" sections peak slightly (Q 1).
    const Case cases[] = {
        {0, 0.85, 0.03, 0.002},
        {1, 0.72, 0.002, 0.0002},
        {2, 0.62, 0.0003, 0.0001},
        {3, 1.15, 0.01, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_NEAR(gainAt(c.type, 60, 50), c.low, 0.06);
        EXPECT_LT(gainAt(c.type, 60, 1000), c.mid);
        EXPECT_LT(gainAt(c.type, 60, 8000), c.high);
    }
    // Steeper types cut more an octave and a half above the cutoff.
    EXPECT_GT(gainAt(0, 60, 400), gainAt(1, 60, 400));
    EXPECT_GT(gainAt(1, 60, 400), gainAt(2, 60, 400));

    // Band-pass: the centre passes, both sides are cut.
    const double centre = QV_STD::fastNoteToHz(72.0f);
    EXPECT_NEAR(gainAt(4, 60, centre), 1.0, 0.25);
    EXPECT_LT(gainAt(4, 60, 20), 0.1);
    EXPECT_LT(gainAt(4, 60, 3000), 0.05);
    // High-pass: highs pass, lows are cut.
    EXPECT_NEAR(gainAt(5, 60, 5000), 1.0, 0.15);
    EXPECT_LT(gainAt(5, 60, 20), 0.05);
}

TEST(RbjsResponse, OpenCutoffPassesTheAudioBand)
{
    // The "LP I" types lose some top end to the held input and the fixed
    // decimation filter; the "II" sections stop opening near 7 kHz.
    for (int type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        EXPECT_NEAR(gainAt(type, 150, 1000), 1.0, 0.1);
        EXPECT_GT(gainAt(type, 150, 5000), type < 3 ? 0.75 : 0.5);
    }
}

TEST(RbjsResponse, ResonanceIsTamedByAutoGain)
{
    // A resonant low-pass at its cutoff rings far above the input; the auto
    // gain pulls the 24 dB type back toward the input level.
    const double hz = QV_STD::fastNoteToHz(72.0f);
    auto settled = [hz](int type) {
        Rig rig(type);
        rig.set(RB::k_pCutoff, 60);
        rig.set(RB::k_pResonance, 100);
        const auto out = rig.run(64 * 3000, sine(hz));
        return std::pair{rms(std::vector<float>(out.begin(), out.begin() + 64 * 20)) / (0.5 / std::sqrt(2.0)),
                         rms(out, 64 * 2500) / (0.5 / std::sqrt(2.0))};
    };
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        const auto [early, late] = settled(type);
        if (type < 2) {
            EXPECT_GT(early, 2.0);
        }
        EXPECT_LT(late, 1.5);
        EXPECT_LT(late, 0.8 * early);
    }
}

// ---------------------------------------------------------------------------
// Cutoff modulation
// ---------------------------------------------------------------------------

TEST(RbjsModulation, SourcesMoveThePitchLikeTheCutoff)
{
    // Each case moves the pitch to 72 by another route; the output must match
    // a plain cutoff of 60. Buffers: 1 FM 1, 2 FM 2, 3 key.
    struct Case
    {
        const char* what;
        float cutoff, fm1, fm1Value, fm2, fm2Value, keyFollow, keyValue;
    };
    const Case cases[] = {
        {"fm1", 40, 100, 0.2f, 0, 0, 0, 0},
        {"fm2 negative", 80, 0, 0, -50, 0.4f, 0, 0},
        {"key follow", 52, 0, 0, 0, 0, 50, -0.75f},
        {"key source low", 60, 0, 0, 0, 0, 100, -1.0f},
    };
    for (int type : {0, 3}) {
        Rig ref(type);
        ref.set(RB::k_pCutoff, 60);
        const auto want = ref.run(64 * 20, sine(400));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " type " + std::to_string(type));
            Rig rig(type);
            rig.set(RB::k_pCutoff, c.cutoff);
            rig.set(RB::k_pFm1, c.fm1);
            rig.set(RB::k_pFm1Source, 1);
            rig.set(RB::k_pFm2, c.fm2);
            rig.set(RB::k_pFm2Source, 2);
            rig.set(RB::k_pKeyFollow, c.keyFollow);
            rig.set(RB::k_pKeySource, 3);
            std::fill(rig.mods.begin() + 16, rig.mods.begin() + 32, c.fm1Value);
            std::fill(rig.mods.begin() + 32, rig.mods.begin() + 48, c.fm2Value);
            std::fill(rig.mods.begin() + 48, rig.mods.end(), c.keyValue);
            const auto got = rig.run(64 * 20, sine(400));
            for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-3) << i;
        }
    }
}

TEST(RbjsModulation, PitchAndResonanceLimits)
{
    // Pairs of settings that must sound the same (held by a limit) or not.
    struct Case
    {
        const char* what;
        int type;
        float cutA, resA, cutB, resB;
        bool same;
    };
    const Case cases[] = {
        {"top clamp 160", 0, 150, 0, 148, 0, true},       {"below top", 0, 148, 0, 140, 0, false},
        {"top clamp II", 3, 150, 0, 148, 0, true},        {"LP I floor 36", 1, 0, 0, 24, 0, true},
        {"LP I above floor", 1, 24, 0, 30, 0, false},     {"II floor 24", 4, 0, 0, 12, 0, true},
        {"II above floor", 4, 12, 0, 24, 0, false},       {"resonance held at 98", 0, 60, 98, 60, 100, true},
        {"resonance below 98", 0, 60, 90, 60, 98, false}, {"II resonance not held", 3, 60, 98, 60, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig a(c.type), b(c.type);
        a.set(RB::k_pCutoff, c.cutA);
        a.set(RB::k_pResonance, c.resA);
        b.set(RB::k_pCutoff, c.cutB);
        b.set(RB::k_pResonance, c.resB);
        const auto outA = a.run(64 * 8, sine(300)), outB = b.run(64 * 8, sine(300));
        EXPECT_EQ(outA == outB, c.same);
    }
}

TEST(RbjsModulation, SourceIndexOutsideTheEngineReadsAsNone)
{
    Rig ref(0), rig(0);
    ref.set(RB::k_pCutoff, 60);
    rig.set(RB::k_pCutoff, 60);
    rig.set(RB::k_pFm1, 150);
    rig.set(RB::k_pFm1Source, 99);
    rig.set(RB::k_pFm2, 150);
    rig.set(RB::k_pFm2Source, -4);
    EXPECT_EQ(rig.run(64 * 4, sine(300)), ref.run(64 * 4, sine(300)));
}

TEST(RbjsModulation, BufferAfterTheInputModulatesOnlyTheSecondFamily)
{
    auto with = [](int type, float depth, float cutoff = 40) {
        Rig rig(type);
        rig.set(RB::k_pCutoff, cutoff);
        rig.set(RB::k_pOscFm, depth);
        return rig.run(64 * 100, sine(1000), [](long) { return 1.0f; });
    };
    // A constant 1 in the modulating buffer settles m at 4: +28 semitones at
    // depth 100, opening the low-pass for 1 kHz.
    EXPECT_GT(rms(with(3, 100), 3200), 5.0 * rms(with(3, 0), 3200));
    EXPECT_EQ(with(0, 100), with(0, 0));
    // Negative depth closes it: from about 1.3 kHz down to about 260 Hz.
    EXPECT_LT(rms(with(3, -100, 100), 3200), 0.2 * rms(with(3, 0, 100), 3200));
}

// ---------------------------------------------------------------------------
// Start click, resets, type change
// ---------------------------------------------------------------------------

TEST(RbjsReset, ClickAtVoiceStartOnly)
{
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(type);
        Rig quiet(type);
        quiet.set(RB::k_pClick, 0);
        EXPECT_EQ(peak(quiet.silence(256)), 0.0);

        Rig rig(type);
        rig.set(RB::k_pCutoff, 60);
        rig.set(RB::k_pClick, 100);
        EXPECT_GT(peak(rig.silence(256)), 1e-3); // the voice-start click
        rig.silence(64 * 400);                   // let it die away
        rig.refresh();                           // a new process function
        const double afterChange = peak(rig.silence(256));
        if (type >= 3)
            EXPECT_EQ(afterChange, 0.0); // "II": no click on a new function
        else
            EXPECT_GT(afterChange, 1e-3); // "LP I" clicks on either request
        rig.silence(64 * 400);
        rig.startVoice(0);
        EXPECT_GT(peak(rig.silence(256)), 1e-3);
    }
}

TEST(RbjsReset, TypeChangeClearsEveryVoice)
{
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        Rig rig(type);
        rig.set(RB::k_pCutoff, 60);
        rig.set(RB::k_pResonance, 90);
        for (int voice = 0; voice < Rig::kVoices; ++voice) {
            rig.useVoice(voice);
            rig.run(640, sine(130, 0.9)); // leaves the resonance ringing
        }
        rig.refresh();
        for (int voice = 0; voice < Rig::kVoices; ++voice) {
            rig.useVoice(voice);
            EXPECT_EQ(peak(rig.silence(128)), 0.0) << voice;
        }
    }
}

TEST(RbjsReset, AutoGainStateAfterReset)
{
    Rig rig(1);
    rig.silence(64);
    // Reset leaves gains and levels at 1; one silent call decays both levels.
    const double k = 0.99 * 0.999;
    EXPECT_NEAR(rig.v().lp.inLevel, k, 1e-12);
    EXPECT_NEAR(rig.v().lp.outLevel, k, 1e-12);
    EXPECT_DOUBLE_EQ(rig.v().lp.gains[0], 1.0);
    EXPECT_DOUBLE_EQ(rig.v().lp.gains[3], 1.0);
}

TEST(RbjsReset, SilenceReturnsTheGainTargetPerType)
{
    // A resonant tone drives the target gain below 1; then silence. Once the
    // ringing is gone both levels decay alike: the 12 dB type keeps their
    // ratio, the 24 dB type returns to 1 once a level is under 0.01.
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        Rig rig(type);
        rig.set(RB::k_pCutoff, 60);
        rig.set(RB::k_pResonance, 60);
        rig.run(64 * 1000, sine(QV_STD::fastNoteToHz(72.0f), 0.5));
        ASSERT_LT(rig.v().lp.gains[3], 0.9);
        rig.silence(64 * 1000);
        const double ratio = rig.v().lp.gains[3];
        rig.silence(64 * 1000);
        if (type == 0) {
            EXPECT_LT(ratio, 0.9);
            EXPECT_NEAR(rig.v().lp.gains[3], ratio, 1e-3 * ratio);
        } else {
            EXPECT_DOUBLE_EQ(rig.v().lp.gains[3], 1.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Bad settings and bad input
// ---------------------------------------------------------------------------

TEST(RbjsRobust, ExtremeSettingsStayFinite)
{
    // Gain -100 with bias 100 and no drive makes the saturation pre-gain 0.
    struct Case
    {
        float gain, bias, drive, res, cutoff;
    };
    const Case cases[] = {{-100, 100, 0, 0, 60}, {100, 100, 100, 100, 150}, {-100, 0, 100, 100, 0}, {0, 0, 0, 100, 0}};
    for (int type = 0; type < 6; ++type)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " gain " << c.gain << " bias " << c.bias);
            Rig rig(type);
            rig.set(RB::k_pGain, c.gain);
            rig.set(RB::k_pBias, c.bias);
            rig.set(RB::k_pDrive, c.drive);
            rig.set(RB::k_pResonance, c.res);
            rig.set(RB::k_pCutoff, c.cutoff);
            const auto out = rig.run(64 * 50, sine(200, 1.0));
            for (float x : out) ASSERT_TRUE(std::isfinite(x));
            EXPECT_GT(peak(out), 0.0);
        }
}

TEST(RbjsRobust, NonFiniteInputDoesNotStick)
{
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(type);
        Rig rig(type);
        rig.set(RB::k_pCutoff, 60);
        const auto bad = rig.run(64, [](long n) { return n == 5 ? NAN : 0.1f; });
        for (float x : bad) EXPECT_TRUE(std::isfinite(x));
        const auto after = rig.run(64 * 40, sine(400));
        for (float x : after) ASSERT_TRUE(std::isfinite(x));
        // It plays on exactly as a fresh filter would.
        Rig fresh(type);
        fresh.set(RB::k_pCutoff, 60);
        fresh.frame = 64;
        EXPECT_EQ(after, fresh.run(64 * 40, sine(400)));
    }
}

TEST(RbjsRobust, PartialRangesAndBadArguments)
{
    // Two half-buffer calls equal one whole call for the "II" family (its
    // per-call work does not depend on the range).
    Rig whole(3), halves(3);
    whole.set(RB::k_pCutoff, 70);
    halves.set(RB::k_pCutoff, 70);
    for (int i = 0; i < 64; ++i)
        whole.audio[static_cast<size_t>(i)] = halves.audio[static_cast<size_t>(i)] = std::sin(0.2f * i);
    int32_t s = 0, c = 4;
    whole.fn(&s, &c, &whole.entry, &whole.owner.pb);
    s = 0, c = 2;
    halves.fn(&s, &c, &halves.entry, &halves.owner.pb);
    s = 2;
    halves.fn(&s, &c, &halves.entry, &halves.owner.pb);
    for (int i = 128; i < 192; ++i)
        EXPECT_FLOAT_EQ(whole.audio[static_cast<size_t>(i)], halves.audio[static_cast<size_t>(i)]);

    // Ranges outside the buffer and missing records are ignored.
    for (auto fn : {&RB::processLp12, &RB::processLp36, &RB::processHpII}) {
        std::fill(whole.audio.begin() + 128, whole.audio.end(), 7.0f);
        for (auto [st, cnt] : {std::pair{3, 2}, std::pair{-1, 1}, std::pair{0, 0}}) {
            s = st, c = cnt;
            fn(&s, &c, &whole.entry, &whole.owner.pb);
        }
        QV_CircuitEntry empty{};
        s = 0, c = 4;
        fn(&s, &c, &empty, &whole.owner.pb);
        EXPECT_EQ(whole.audio[128], 7.0f);
    }
}

// ---------------------------------------------------------------------------
// Editor plot
// ---------------------------------------------------------------------------

TEST(RbjsPlot, MagnitudeAndPhaseOfTheCurrentVoice)
{
    Rig rig(0);
    rig.set(RB::k_pCutoff, 60);
    rig.run(64 * 4, sine(100));
    void* data = rig.module.getParameterData(RB::kPlotDataId);
    ASSERT_EQ(data, rig.module.getPlotBlock());
    const RB::PlotBlock& plot = *rig.module.getPlotBlock();
    EXPECT_EQ(plot.kind, 2);
    EXPECT_EQ(plot.count, 64);
    EXPECT_EQ(rig.owner.transforms, 1);
    const float* mag = plot.values;
    const float* phase = plot.values + 64;
    float largest = 0.0f;
    for (int i = 0; i < 64; ++i) {
        largest = std::max(largest, mag[i]);
        EXPECT_GE(phase[i], 0.0f);
        EXPECT_LE(phase[i], 1.0f);
    }
    EXPECT_NEAR(largest, 1.0f / 1.05f, 1e-5f);
    EXPECT_GT(mag[0], 0.5f);            // 20 Hz passes
    EXPECT_LT(mag[63], 1e-3f);          // 20 kHz is far down a 131 Hz low-pass
    EXPECT_NEAR(phase[0], 0.5f, 0.07f); // little phase shift well below the cutoff

    // A second voice with an open filter; the block's current voice picks it.
    rig.set(RB::k_pCutoff, 140);
    rig.useVoice(1);
    rig.startVoice(1);
    rig.run(64 * 4, sine(100));
    rig.owner.pb.currentVoice = 1;
    rig.module.getParameterData(RB::kPlotDataId);
    EXPECT_GT(plot.values[40], 0.5f);
    rig.owner.pb.currentVoice = 0;
    rig.module.getParameterData(RB::kPlotDataId);
    EXPECT_LT(plot.values[40], 0.1f);
    rig.owner.pb.currentVoice = 55; // out of range: voice 0
    rig.module.getParameterData(RB::kPlotDataId);
    EXPECT_LT(plot.values[40], 0.1f);
}

TEST(RbjsPlot, ShapesFollowTheTypeAndLowRatesStayInRange)
{
    // Band-pass peaks inside, high-pass rises toward the top.
    Rig bp(4), hp(5);
    for (Rig* r : {&bp, &hp}) {
        r->set(RB::k_pCutoff, 80);
        r->run(64, sine(100));
        r->module.getParameterData(RB::kPlotDataId);
    }
    const float* b = bp.module.getPlotBlock()->values;
    const float* h = hp.module.getPlotBlock()->values;
    EXPECT_LT(b[0], 0.3f);
    EXPECT_LT(b[63], 0.3f);
    EXPECT_LT(h[0], 0.01f);
    EXPECT_GT(h[63], 0.8f);

    // At 8 kHz the top plot points lie past the spectrum: they show its last bin.
    Rig low(0, 8000.0);
    low.run(64, sine(100));
    low.module.getParameterData(RB::kPlotDataId);
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(std::isfinite(low.module.getPlotBlock()->values[i]));
}

TEST(RbjsPlot, WrongIdAnswersNothing)
{
    Rig rig;
    for (int id : {0, 14, 15, 17, -1}) EXPECT_EQ(rig.module.getParameterData(id), nullptr) << id;
    EXPECT_EQ(rig.owner.transforms, 0);
}

} // namespace
