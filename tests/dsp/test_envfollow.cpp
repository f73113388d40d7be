// The envelope follower: its table and storage, attack/release timing in both
// modes, threshold, attenuation (twice on the filtered path), the filters, the
// decibel curve, resets and the behaviour on silence and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/QV_EnvelopeFollower.h"
#include "dsp/QV_FastMath.h"
#include "module/QV_ModuleOwner.h"
#include "support/FakeOwner.h"
#include "support/ModuleRig.h"

namespace {

using EF = QV_EnvelopeFollower;
// Used for the unit-circle point in magnitude, for the test sines, and for 2/π, the mean of a
// rectified sine.
constexpr double kPi = 3.14159265358979323846;

// One follower with its memory, the defaults written as the parameter manager
// would, and an entry reading audio buffers 0/1 and writing modulation buffer 1.
struct Rig
{
    // Supplies the process block pb that every call and refresh in this rig receives.
    qv_test::RigOwner owner;
    EF module;
    qv_test::ModuleMemory memory;
    // Four 64-sample audio buffers; run writes the same signal into buffers 0 and 1, at offsets 0
    // and 64.
    std::vector<float> audio = std::vector<float>(64 * 4, 0.0f);
    // Three modulation buffers of 16 values each; buffer 1 is mods[16..31], the slice run copies
    // out and the tests inspect.
    std::vector<float> mods = std::vector<float>(16 * 3, 0.0f);
    // Built by hand in the constructor so fn can be called without a circuit.
    QV_CircuitEntry entry{};
    QV_ProcessFunction fn = nullptr;
    long frame = 0; // frames rendered so far

    // With a rate of 0 the two per-sample periods are left at zero rather than dividing, which the
    // silence test relies on.
    explicit Rig(int32_t channelMode = 1, double rate = 44100.0) : module(&owner, "EF1: EnvFollow1", channelMode)
    {
        QV_ProcessBlock& pb = owner.pb;
        pb.sampleRate = static_cast<float>(rate);
        pb.secondsPerSampleF = rate > 0 ? static_cast<float>(1.0 / rate) : 0.0f;
        pb.sampleRateD = rate;
        pb.secondsPerSample = rate > 0 ? 1.0 / rate : 0.0;
        pb.audioBuffers = audio.data();
        pb.modBuffers = mods.data();
        pb.numModBuffers = 3;

        // Defaults are written only after this, since set writes through the module's parameter
        // pointers.
        memory.assign(module, &pb, 1);
        for (int i = 0; i < module.getNumParameters(); ++i) {
            const params_Info* info = module.getParameterInfo(i);
            // Meters are skipped: they are outputs the module writes, such as the input meter and
            // the voice's level.
            if (paramKind(info->type) != k_meter) set(i, info->defaultValue);
        }
        // Routes the output to modulation buffer 1, so it lands at mods[16..31].
        module.params()->firstModBuffer = 1;
        entry.voiceData = module.getVoiceData(0);
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        refresh();
    }

    // Int parameters get the value truncated to int32, so a float such as 2 selects filter type 2;
    // every other kind is stored as the float itself.
    void set(int local, float v)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(p) = v;
    }
    // What the circuit does after a change of a notifying parameter.
    void refresh() { fn = module.getProcessFunction(&owner.pb); }
    EF::Params& p() { return *module.params(); }
    EF::Voice& v() { return *module.voice(0); }
    float meter() const { return module.params()->inputMeter; }

    // Renders frames (a multiple of 64) with the same signal on both inputs,
    // appending the modulation values.
    void run(long frames, const std::function<float(long)>& signal, std::vector<float>* out = nullptr)
    {
        // A count that is not a multiple of 64 is rounded up by this loop to whole blocks.
        for (long done = 0; done < frames; done += 64) {
            for (int i = 0; i < 64; ++i)
                audio[static_cast<size_t>(i)] = audio[static_cast<size_t>(64 + i)] = signal(frame + i);
            // Start and count are in units of four samples: 0 and 4 cover all 16 values of one
            // 64-sample block, and each value stands for four samples.
            int32_t s = 0, c = 4;
            fn(&s, &c, &entry, &owner.pb);
            frame += 64;
            if (out) out->insert(out->end(), mods.begin() + 16, mods.begin() + 32);
        }
    }
    void runDc(long frames, float level, std::vector<float>* out = nullptr)
    {
        run(
            frames, [level](long) { return level; }, out);
    }
};

// Whole blocks plus two spare ones, e.g. 100 frames gives (1 + 2) × 64 = 192 frames.
long roundUp64(double frames) { return (static_cast<long>(frames) / 64 + 2) * 64; }

// Index of the first value meeting pred, or -1.
long firstIndex(const std::vector<float>& v, const std::function<bool(float)>& pred)
{
    // Indices count modulation values, each covering four samples, not audio samples.
    for (size_t i = 0; i < v.size(); ++i)
        if (pred(v[i])) return static_cast<long>(i);
    return -1;
}

// ---------------------------------------------------------------------------
// Table, storage and construction
// ---------------------------------------------------------------------------

TEST(EnvFollowTable, RecordsAndValueNames)
{
    Rig rig;
    EF& m = rig.module;
    // Twelve parameters, with 56 bytes of voice data and 56 bytes of parameter data.
    EXPECT_EQ(m.getNumParameters(), 12);
    EXPECT_EQ(m.getVoiceDataSize(), 56);
    EXPECT_EQ(m.getParameterDataSize(), 56);

    struct Row
    {
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
    };
    // Each row gives short name, name, kind, range, default and flags, in table order.
    const Row rows[12] = {
        {"Mode", "Mode", k_int, 0, 1, 0, 0x24},        {"Attn", "Attenuation", k_float, -36, 36, 0, 0xf},
        {"Atk", "Attack", k_float, 0, 100, 10, 0xf},   {"Rel", "Release", k_float, 0, 100, 50, 0xf},
        {"Inpt", "InputMeter", k_meter, -96, 0, 0, 0}, {"Thrs", "Threshold", k_float, -96, 0, -96, 0xf},
        {"Smth", "Smooth", k_float, 0, 100, 50, 0xf},  {"Levl", "Level", k_meter, 0, 1, 0, 0},
        {"FTyp", "FilterType", k_int, 0, 3, 0, 0x24},  {"FCut", "FilterCutoff", k_float, 0, 100, 50, 0xf},
        {"Chan", "Channels", k_int, 0, 1, 0, 0x20},    {"Exp", "Curve", k_int, 0, 1, 0, 0x20},
    };
    for (int i = 0; i < 12; ++i) {
        const params_Info* r = m.getParameterInfo(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->shortName, rows[i].s);
        EXPECT_STREQ(r->name, rows[i].n);
        EXPECT_EQ(r->type, rows[i].type) << rows[i].s;
        EXPECT_EQ(r->minValue, rows[i].lo) << rows[i].s;
        EXPECT_EQ(r->maxValue, rows[i].hi) << rows[i].s;
        EXPECT_EQ(r->defaultValue, rows[i].def) << rows[i].s;
        EXPECT_EQ(r->flags, rows[i].flags) << rows[i].s;
    }
    // One past the last index and a negative index both yield no record.
    EXPECT_EQ(m.getParameterInfo(12), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);

    struct Names
    {
        int local;
        int count;
        int pick;
        const char* name;
    };
    // Value names sit in fixed 32-byte slots, so entry pick starts at list + 32 × pick.
    const Names names[] = {{0, 2, 1, "AR Env"},
                           {8, 4, 0, "signal"},
                           {8, 4, 3, "highpass"},
                           {10, 2, 1, "stereo"},
                           {11, 2, 1, "exponential"}};
    for (const Names& c : names) {
        const char* list = nullptr;
        ASSERT_EQ(m.getValueNames(c.local, &list), c.count);
        EXPECT_STREQ(list + 32 * c.pick, c.name);
    }
    const char* none = nullptr;
    // A float parameter such as Attenuation has no value names, and the count is 0.
    EXPECT_EQ(m.getValueNames(1, &none), 0);
}

TEST(EnvFollowTable, PointersReachTheirFields)
{
    Rig rig;
    EF::Params& p = rig.p();
    struct Case
    {
        int local;
        void* field;
    };
    // Level is the only entry that points into the voice rather than into the parameter block.
    const Case cases[] = {
        {0, &p.mode},       {1, &p.attenuation},  {2, &p.attack},    {3, &p.release},
        {4, &p.inputMeter}, {5, &p.threshold},    {6, &p.smooth},    {7, &rig.v().level},
        {8, &p.filterType}, {9, &p.filterCutoff}, {10, &p.channels}, {11, &p.curve},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.module.getParameterPointer(c.local), c.field) << c.local;
    EXPECT_EQ(rig.module.getParameterPointer(12), nullptr);
    // Set-up: channels cleared, channel mode word 1.
    EXPECT_EQ(p.channels, 0);
    // Channel mode 1 comes from the Rig's default argument.
    EXPECT_EQ(p.channelMode, 1);
}

TEST(EnvFollowTable, ChannelModesAndProcessChoice)
{
    struct Case
    {
        int32_t channelMode;
        int32_t kept;
        int32_t channels;
        int32_t buffers;
    };
    // Mode 2 is stored as 1 yet still reports two channels and two modulation buffers; modes 0 and
    // 1 are kept as given with one buffer.
    const Case cases[] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {2, 1, 2, 2}};
    for (const Case& c : cases) {
        qv_test::RigOwner owner;
        EF m(&owner, "EF1: EnvFollow1", c.channelMode);
        EXPECT_EQ(m.getChannelMode(), c.kept);
        EXPECT_EQ(m.getNumChannels(), c.channels);
        EXPECT_EQ(m.getNumModBuffers(), c.buffers);
        EXPECT_EQ(m.getNumModSources(), 1);
        EXPECT_EQ(m.getFlags() & 0x1000020, 0x1000020);
    }
    // The first argument is the channel mode (1 summed, 0 single) and the second the filter type;
    // type 0 picks the unfiltered routine.
    EXPECT_EQ(EF::selectProcessFunction(1, 0), &EF::processPlain);
    for (int type = 1; type <= 3; ++type) {
        EXPECT_EQ(EF::selectProcessFunction(1, type), &EF::processFiltered);
        EXPECT_EQ(EF::selectProcessFunction(0, type), &EF::processRmsFiltered);
    }
    EXPECT_EQ(EF::selectProcessFunction(0, 0), &EF::processRms);

    // Changing the filter type takes effect only once refresh asks for the process function again.
    Rig rig;
    rig.set(EF::k_pFilterType, 2);
    rig.refresh();
    EXPECT_EQ(rig.fn, &EF::processFiltered);
}

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------

// A DC step of 1.0 after a reset (attack) or after settling (release); the
// time to 99% (Follow attack), to 1% (Follow release), to 1 or to 0 (AR Env)
// is compared with the time the settings promise.
TEST(EnvFollowTiming, AttackAndReleaseMatchTheirTimes)
{
    const double fs = 44100.0;
    // Detector (smooth 0, factor 0.98) falling from 1 below 0.1: 114 samples.
    const double detectorFall = std::ceil(std::log(0.1) / std::log(0.98)) / fs;
    struct Case
    {
        int mode;
        bool attackPhase;
        float setting;
        float thresholdDb;
        double seconds;
        double tolerance;
    };
    const Case cases[] = {
        {0, true, 100, -96, 1.00035, 0.01}, {0, true, 50, -96, 0.50035, 0.01}, {0, false, 100, -96, 1.00065, 0.01},
        {0, false, 20, -96, 0.20065, 0.01}, {1, true, 100, -20, 0, 0.002},     {1, true, 10, -20, 0, 0.004},
        {1, false, 100, -20, 0, 0.002},     {1, false, 10, -20, 0, 0.004},
    };
    for (const Case& c : cases) {
        Rig rig(1, fs);
        rig.set(EF::k_pMode, static_cast<float>(c.mode));
        rig.set(EF::k_pSmooth, 0);
        rig.set(EF::k_pThreshold, c.thresholdDb);
        // The other time is zero, so only the phase under test takes time.
        rig.set(EF::k_pAttack, c.attackPhase ? c.setting : 0);
        rig.set(EF::k_pRelease, c.attackPhase ? 0 : c.setting);
        rig.refresh();

        double expected;
        // Seconds per setting unit, e.g. Follow attack 50 gives 50.01 × 0.0035 ≈ 0.175 s, while AR
        // Env release 10 gives 10.01 × 0.0065 + 1/44100 + 0.00259 ≈ 0.0677 s.
        const double step = c.attackPhase ? 0.0035 : 0.0065;
        if (c.mode == 0)
            expected = (c.setting + 0.01) * step;
        else
            expected = (c.setting + 0.01) * step + 1.0 / fs + (c.attackPhase ? 0.0 : detectorFall);

        std::vector<float> out;
        // Release cases first hold 1.0 long enough for the output to settle near 1.
        if (!c.attackPhase) {
            rig.runDc(4096, 1.0f);
            ASSERT_GT(rig.v().output, 0.99f);
        }
        // 1.3 times the promised time, rounded up to blocks with margin, so a late crossing is
        // still caught.
        rig.runDc(roundUp64(expected * fs * 1.3), c.attackPhase ? 1.0f : 0.0f, &out);
        long index;
        // Follow only approaches its target, so it is judged at 99% and 1%; AR Env reaches exactly
        // 1 and exactly 0.
        if (c.mode == 0)
            index = c.attackPhase ? firstIndex(out, [](float x) { return x >= 0.99f; })
                                  : firstIndex(out, [](float x) { return x <= 0.01f; });
        else
            index = c.attackPhase ? firstIndex(out, [](float x) { return x >= 1.0f; })
                                  : firstIndex(out, [](float x) { return x <= 0.0f; });
        ASSERT_GE(index, 0) << "mode " << c.mode << " setting " << c.setting;
        // index + 1 values of four samples each, e.g. index 99 is 400 samples, about 9.07 ms at
        // 44.1 kHz.
        const double measured = 4.0 * static_cast<double>(index + 1) / fs;
        // Besides the relative tolerance, eight samples (two values) absorb the four-sample
        // granularity of the output.
        EXPECT_NEAR(measured, expected, expected * c.tolerance + 8.0 / fs)
            << "mode " << c.mode << (c.attackPhase ? " attack " : " release ") << c.setting;
    }
}

TEST(EnvFollowTiming, ZeroTimesStaySound)
{
    for (int mode = 0; mode <= 1; ++mode) {
        Rig rig;
        rig.set(EF::k_pMode, static_cast<float>(mode));
        rig.set(EF::k_pAttack, 0);
        rig.set(EF::k_pRelease, 0);
        rig.set(EF::k_pSmooth, 0);
        rig.refresh();
        std::vector<float> out;
        // One block at full level, then 1024 silent frames: 16 + 256 values in all.
        rig.runDc(64, 1.0f, &out);
        rig.runDc(1024, 0.0f, &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << "mode " << mode;
        if (mode == 1)
            EXPECT_EQ(out[0], 1.0f); // 0.000035 s plus one sample of signal is inside the first value
        else
            EXPECT_NEAR(out[15], 1.0f - std::pow(0.98f, 64.0f), 0.01f); // follows the detector at once
        // After 1024 silent frames with zero times, both modes must reach exactly 0.
        EXPECT_EQ(out.back(), 0.0f) << "mode " << mode;
    }
}

// ---------------------------------------------------------------------------
// Level, threshold and attenuation
// ---------------------------------------------------------------------------

TEST(EnvFollowLevel, ThresholdAndAttenuationOnSteadyInput)
{
    struct Case
    {
        float input;
        float thresholdDb;
        float attenuationDb;
        float expected;
    };
    // Thresholds map to linear t, e.g. −12 dB is 0.25119, giving (0.5 − 0.25119) / 0.74881 ≈
    // 0.332; 12 dB of attenuation multiplies by 3.98107, so 0.25 becomes about 0.995.
    const Case cases[] = {
        {0.5f, -96, 0, 0.5f},                               // t ~ 1.6e-5: the raw envelope
        {0.5f, -12, 0, (0.5f - 0.25119f) / (1 - 0.25119f)}, // rescaled above the threshold
        {0.1f, -12, 0, 0.0f},                               // below it
        {0.995f, 0, 0, 0.5f},                               // 0 dB is capped at t = 0.99
        {0.25f, -96, 12, 0.25f * 3.98107f},                 // attenuation as gain
        {0.5f, -96, -6, 0.5f * 0.501187f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(EF::k_pAttack, 0);
        rig.set(EF::k_pRelease, 0);
        rig.set(EF::k_pSmooth, 0);
        rig.set(EF::k_pThreshold, c.thresholdDb);
        rig.set(EF::k_pAttenuation, c.attenuationDb);
        rig.refresh();
        std::vector<float> out;
        // 4096 frames with zero times and no smoothing let the output settle to its steady value.
        rig.runDc(4096, c.input, &out);
        EXPECT_NEAR(out.back(), c.expected, 2e-3f) << c.input << " @ " << c.thresholdDb << " dB";
        // The Level meter holds exactly the last value written to the buffer.
        EXPECT_EQ(rig.v().level, out.back());
    }
}

// The filtered path multiplies by the attenuation before and after the filter:
// a low-pass passes DC at unity, so its detector reads twice the attenuation.
TEST(EnvFollowLevel, AttenuationCountsTwiceOnTheFilteredPath)
{
    auto meterFor = [](int filterType) {
        Rig rig;
        rig.set(EF::k_pAttenuation, 6);
        rig.set(EF::k_pSmooth, 0);
        rig.set(EF::k_pFilterType, static_cast<float>(filterType));
        // Cutoff 100 puts the low-pass corner near 17.7 kHz, so DC passes at unity.
        rig.set(EF::k_pFilterCutoff, 100);
        rig.refresh();
        // 0.1 is −20 dB, so the meter reads −14 dB plain and −8 dB filtered.
        rig.runDc(8192, 0.1f);
        return rig.meter();
    };
    const float plain = meterFor(0);
    const float filtered = meterFor(2);
    EXPECT_NEAR(plain, -20.0f + 6.0f, 0.05f);
    EXPECT_NEAR(filtered, -20.0f + 12.0f, 0.05f);
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

double magnitude(const EF::Voice& v, double f, double fs)
{
    // z1 is e^(−jω) with ω = 2πf/fs and z2 is its square; the denominator takes a0 as 1 with the
    // form 1 + a1·z⁻¹ + a2·z⁻².
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((double(v.b0) + double(v.b1) * z1 + double(v.b2) * z2) /
                    (1.0 + double(v.a1) * z1 + double(v.a2) * z2));
}

TEST(EnvFollowFilter, CoefficientsPlaceTheCutoff)
{
    const double fs = 44100.0;
    struct Case
    {
        int type;
        float cutoff;
        double f0;
        double gainAtF0;
    };
    // Cutoff 0, 50 and 100 place f0 at 55, 987.8 and 17740 Hz; the band-pass peak gain 1/(2 ×
    // 0.35460994) is about 1.41.
    const Case cases[] = {
        {1, 50, 987.8, 1.0 / (2 * 0.35460994)}, // band-pass peak
        {1, 0, 55.0, 1.0 / (2 * 0.35460994)},
        {2, 50, 987.8, 0.5}, // low-pass, Q 0.5
        {2, 100, 17740.0, 0.5},
        {3, 50, 987.8, 0.5},
        {3, 0, 55.0, 0.5},
    };
    for (const Case& c : cases) {
        EF::Voice v{};
        EF::makeCoefficients(v, c.type, c.cutoff, 1.0 / fs, false);
        EXPECT_EQ(v.cutoff, c.cutoff);
        EXPECT_NEAR(magnitude(v, c.f0, fs), c.gainAtF0, c.gainAtF0 * 0.02) << c.type << " @ " << c.cutoff;
        if (c.type == 1) {
            EXPECT_LT(magnitude(v, c.f0 * 1.5, fs), magnitude(v, c.f0, fs));
            EXPECT_LT(magnitude(v, c.f0 / 1.5, fs), magnitude(v, c.f0, fs));
        }
        // The upper probe is held at 20 kHz, below the Nyquist frequency of 22.05 kHz.
        const double low = magnitude(v, c.f0 / 8, fs), high = magnitude(v, std::min(c.f0 * 8, 20000.0), fs);
        if (c.type == 2) {
            EXPECT_GT(low, 0.9);
        }
        if (c.type == 3) {
            EXPECT_LT(low, 0.05);
            // For f0 = 987.8 Hz the probe sits at 7902 Hz; for 55 Hz it sits at 440 Hz.
            if (c.f0 < 5000) {
                EXPECT_GT(high, 0.9);
            }
        }
    }
    // The cutoff note is held inside 24..160.
    EF::Voice a{}, b{};
    // Both settings fall below the held range, so they produce the same coefficients.
    EF::makeCoefficients(a, 2, -50, 1.0 / fs, false);
    EF::makeCoefficients(b, 2, -33, 1.0 / fs, false);
    EXPECT_EQ(a.b0, b.b0);
}

// Mean detector level of a sine, from the input meter read once per call.
float meanDetector(Rig& rig, double freq, int mode, double amplitude = 1.0)
{
    rig.set(EF::k_pMode, static_cast<float>(mode));
    // The refresh also applies whatever filter type and cutoff the caller set before.
    rig.refresh();
    const double fs = rig.owner.pb.sampleRateD;
    auto sine = [&](long n) { return static_cast<float>(amplitude * std::sin(2 * kPi * freq * n / fs)); };
    // 8192 frames let the filter and detector settle before measuring.
    rig.run(8192, sine);
    double sum = 0;
    const int calls = 400;
    for (int i = 0; i < calls; ++i) {
        rig.run(64, sine);
        // The meter is in dB, so it is turned back into amplitude, e.g. −6.02 dB gives 0.5.
        sum += std::pow(10.0, rig.meter() / 20.0);
    }
    return static_cast<float>(sum / calls);
}

TEST(EnvFollowFilter, BandsPassAndStopAndSectionsFollowTheMode)
{
    struct Case
    {
        int type;
        float cutoff;
        double pass;
        double stop;
    };
    // Each stop frequency lies well outside its band, and the test demands more than 20 dB between
    // them, i.e. a mean ratio above 10.
    const Case cases[] = {{1, 50, 988, 110}, {2, 20, 60, 3000}, {3, 80, 8000, 200}};
    for (const Case& c : cases) {
        Rig rig;
        rig.set(EF::k_pFilterType, static_cast<float>(c.type));
        rig.set(EF::k_pFilterCutoff, c.cutoff);
        const float pass = meanDetector(rig, c.pass, 0);
        const float stop = meanDetector(rig, c.stop, 0);
        EXPECT_GT(20 * std::log10(pass / stop), 20.0f) << "type " << c.type;
    }
    // At the band-pass centre: two sections in Follow, one in AR Env.
    Rig rig;
    rig.set(EF::k_pFilterType, 1);
    const float follow = meanDetector(rig, 987.8, 0, 0.5);
    const float ar = meanDetector(rig, 987.8, 1, 0.5);
    // 1/(0.70922) ≈ 1.41 per section, so Follow expects 0.5 × 0.6366 × 1.988 ≈ 0.633 and AR Env
    // expects 0.5 × 0.6366 × 1.41 ≈ 0.449.
    const double section = 1.0 / (2 * 0.35460994);
    const double rectified = 2.0 / kPi;
    EXPECT_NEAR(follow, 0.5 * rectified * section * section, 0.03);
    EXPECT_NEAR(ar, 0.5 * rectified * section, 0.03);
}

// ---------------------------------------------------------------------------
// Curve
// ---------------------------------------------------------------------------

TEST(EnvFollowCurve, DecibelMapping)
{
    struct Case
    {
        float value;
        float thresholdDb;
        float expected;
        float tolerance;
    };
    // With a −48 dB threshold, 0.0630957 is −24 dB and 0.00398107 is −48 dB.
    const Case cases[] = {
        {1.0f, -48, 1.0f, 0.01f},        {0.0630957f, -48, 0.5f, 0.01f}, // -24 dB is half way to -48
        {0.00398107f, -48, 0.0f, 0.02f},                                 // -48 dB: the threshold itself
        {0.001f, -48, 0.0f, 0.0f},                                       // below the threshold
        {0.0f, -96, 0.0f, 0.0f},         {5e-6f, -120, 0.0f, 0.0f},      // -120: d is -120 below 1e-5
        {1.0f, 0, 0.0f, 0.01f},                                          // 0 dB threshold: no division, d itself
    };
    for (const Case& c : cases) {
        float v = c.value;
        // The curve works in place on a run of values; here a run of one.
        EF::applyDbCurve(&v, 1, c.thresholdDb);
        ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.expected, c.tolerance) << c.value << " @ " << c.thresholdDb;
    }
    // Monotonic between the threshold and full level.
    float prev = -1.0f;
    // Each step of 1 dB from −47 to 0 must give a strictly larger value.
    for (float db = -47.0f; db <= 0.0f; db += 1.0f) {
        float v = std::pow(10.0f, db / 20.0f);
        EF::applyDbCurve(&v, 1, -48);
        EXPECT_GT(v, prev);
        prev = v;
    }
}

TEST(EnvFollowCurve, CurveAppliesToTheWrittenValues)
{
    Rig rig;
    rig.set(EF::k_pAttack, 0);
    rig.set(EF::k_pSmooth, 0);
    rig.set(EF::k_pThreshold, -48);
    rig.set(EF::k_pCurve, 1);
    rig.refresh();
    std::vector<float> out;
    // Release keeps its default of 50; only attack and smoothing are zeroed.
    rig.runDc(4096, 0.0630957f, &out);
    // Follow gives (0.0631 - t) / (1 - t), about -24.1 dB, which the curve maps near 0.5.
    EXPECT_NEAR(out.back(), 0.5f, 0.02f);
    // The meter shows the value after the curve, not before it.
    EXPECT_EQ(rig.v().level, out.back());
}

// ---------------------------------------------------------------------------
// Resets, output placement, silence and bad input
// ---------------------------------------------------------------------------

TEST(EnvFollowState, ResetsClearTheFollower)
{
    using Action = std::function<void(Rig&)>;
    // Three ways to ask for a reset: the module's reset, a voice event of kind 3, and a change of
    // mode followed by refresh.
    const Action actions[] = {
        [](Rig& r) { r.module.reset(); },
        [](Rig& r) {
            int32_t voice = 0, kind = 3;
            r.module.voiceEvent(&voice, &kind, 0, 0);
        },
        [](Rig& r) {
            r.set(EF::k_pMode, 1);
            r.refresh();
        }, // a notifying change asks again
    };
    for (const Action& act : actions) {
        Rig rig;
        // With release at 100 the output would take hundreds of milliseconds to fall, so a zero
        // after one block can only come from the reset.
        rig.set(EF::k_pRelease, 100);
        rig.refresh();
        rig.runDc(4096, 1.0f);
        ASSERT_GT(rig.v().detector, 0.9f);
        act(rig);
        // The request is only recorded here; the state is cleared by the next process call.
        EXPECT_EQ(rig.v().resetRequest, 1);
        std::vector<float> out;
        rig.runDc(64, 0.0f, &out);
        EXPECT_EQ(rig.v().detector, 0.0f);
        EXPECT_EQ(out.back(), 0.0f); // without the reset the slow release would still read high
    }
    // A reset forces new coefficients even at an unchanged cutoff.
    Rig rig;
    rig.set(EF::k_pFilterType, 2);
    rig.refresh();
    rig.runDc(64, 0.1f);
    // b0 is read after a block, so the process call has already made the coefficients.
    const float b0 = rig.v().b0;
    rig.set(EF::k_pFilterType, 3);
    rig.refresh();
    rig.runDc(64, 0.1f);
    EXPECT_NE(rig.v().b0, b0);
}

TEST(EnvFollowState, ValuesLandInTheCallsRange)
{
    Rig rig;
    rig.set(EF::k_pAttack, 0);
    rig.refresh();
    // −5 marks every value the call must leave untouched.
    std::fill(rig.mods.begin(), rig.mods.end(), -5.0f);
    std::fill(rig.audio.begin(), rig.audio.end(), 1.0f);
    // Start 2 and count 1 cover values 8..11 of buffer 1, i.e. mods[24..27].
    int32_t s = 2, c = 1;
    rig.fn(&s, &c, &rig.entry, &rig.owner.pb);
    for (int i = 0; i < 48; ++i) {
        const bool inside = i >= 16 + 8 && i < 16 + 12;
        if (inside)
            EXPECT_GT(rig.mods[static_cast<size_t>(i)], 0.0f) << i;
        else
            EXPECT_EQ(rig.mods[static_cast<size_t>(i)], -5.0f) << i;
    }
    // Out-of-range calls and a missing buffer write nothing.
    s = 3, c = 2;
    rig.fn(&s, &c, &rig.entry, &rig.owner.pb);
    // A first buffer of 0 means the output has nowhere to go.
    rig.p().firstModBuffer = 0;
    s = 0, c = 4;
    rig.fn(&s, &c, &rig.entry, &rig.owner.pb);
    // Neither call may write: the first value of buffer 1 still holds the marker.
    EXPECT_EQ(rig.mods[16], -5.0f);
}

TEST(EnvFollowState, SilenceAndBadInputStayFinite)
{
    // Silence from the start: output 0, the meter at its floor.
    {
        Rig rig;
        std::vector<float> out;
        rig.runDc(1024, 0.0f, &out);
        for (float x : out) EXPECT_EQ(x, 0.0f);
        // 20·log10(1.6e-5) ≈ −95.9 dB, the level the meter shows on silence.
        EXPECT_NEAR(rig.meter(), 20 * std::log10(1.6e-05f), 0.01f);
    }
    // A block with a NaN, then silence: the follower recovers.
    for (int type : {0, 2}) {
        for (int mode : {0, 1}) {
            Rig rig;
            rig.set(EF::k_pFilterType, static_cast<float>(type));
            rig.set(EF::k_pMode, static_cast<float>(mode));
            rig.refresh();
            rig.runDc(512, 0.5f);
            rig.run(64, [](long n) { return n % 64 == 10 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; });
            std::vector<float> out;
            rig.runDc(2048, 0.0f, &out);
            for (float x : out) ASSERT_TRUE(std::isfinite(x)) << "type " << type << " mode " << mode;
            EXPECT_TRUE(std::isfinite(rig.meter()));
            // Silence must bring the output back to exactly 0 after the NaN.
            EXPECT_EQ(out.back(), 0.0f);
            rig.runDc(4096, 0.5f, &out);
            // The follower must respond to signal again afterwards.
            EXPECT_GT(out.back(), 0.1f);
        }
    }
    // No sample rate yet: nothing divides by zero.
    {
        // The rate 0 leaves both per-sample periods at zero in pb; AR Env with a band-pass then
        // uses time and cutoff factors.
        Rig rig(1, 0.0);
        rig.set(EF::k_pMode, 1);
        rig.set(EF::k_pFilterType, 1);
        rig.refresh();
        std::vector<float> out;
        rig.runDc(256, 0.5f, &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(EnvFollowRms, SingleChannelFollower)
{
    Rig rig(0);
    // The constructor's refresh already picks the single-channel routine.
    EXPECT_EQ(rig.fn, &EF::processRms);
    rig.set(EF::k_pAttack, 0);
    rig.refresh();
    std::vector<float> out;
    rig.runDc(8192, 0.25f, &out);
    // Four squared samples scaled by 0.33333: sqrt(4/3) of the level.
    EXPECT_NEAR(out.back(), 0.25f * std::sqrt(4.0f / 3.0f), 2e-3f);
    // 36 dB of gain is about 63×, so the output is held at exactly 1.0; the change works without
    // refresh.
    rig.set(EF::k_pAttenuation, 36);
    rig.runDc(8192, 0.25f, &out);
    EXPECT_EQ(out.back(), 1.0f);

    rig.set(EF::k_pFilterType, 2);
    rig.set(EF::k_pAttenuation, 0);
    rig.refresh();
    EXPECT_EQ(rig.fn, &EF::processRmsFiltered);
    out.clear();
    rig.runDc(16384, 0.25f, &out);
    // The low-pass passes DC, so the filtered single-channel path settles near the same value;
    // 16384 frames allow for that.
    EXPECT_NEAR(out.back(), 0.25f * std::sqrt(4.0f / 3.0f), 5e-3f);
}

// ---------------------------------------------------------------------------
// In a circuit
// ---------------------------------------------------------------------------

TEST(EnvFollowCircuit, NamedSourceAndBufferThroughTheSetUp)
{
    FakeOwner owner;
    // The module is handed to the owner, which places it in the circuit.
    auto* ef = static_cast<EF*>(owner.addModule(new EF(&owner, "EF1: EnvFollow1", 1)));
    ASSERT_NE(ef, nullptr);
    // Setup assigns a buffer above 0 and copies it into the module's parameters.
    owner.build();
    ASSERT_GT(ef->getFirstModBuffer(), 0);
    EXPECT_EQ(ef->params()->firstModBuffer, ef->getFirstModBuffer());
    ASSERT_GE(owner.modSources().size(), 2u);
    // The source is named after the part following the "EF1: " prefix, while parameter lookup uses
    // the prefix.
    EXPECT_STREQ(owner.modSources()[static_cast<size_t>(ef->getFirstModSource())].name, "EnvFollow1");
    EXPECT_GE(owner.findParameter("EF1", "Atk"), 0);

    // Marks the output buffer as read so the follower runs (see the usage test).
    owner.markBufferInUse(ef->getFirstModBuffer());
    QV_ProcessBlock* pb = owner.getProcessBlock();
    float* buffer = qvModBuffer(pb, ef->getFirstModBuffer());
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 64; ++i) qvAudioBuffer(pb, 0)[i] = qvAudioBuffer(pb, 1)[i] = 0.5f;
        // The same start 0 and count 4 as in Rig::run: one whole 64-sample block.
        owner.render(0, 4);
    }
    // Value 15 is the last of the block, the one the Level meter mirrors.
    EXPECT_GT(buffer[15], 0.3f);
    EXPECT_EQ(ef->voice(0)->level, buffer[15]);
}

} // namespace

// ---------------------------------------------------------------------------
// Idle while nothing reads it
// ---------------------------------------------------------------------------

TEST(EnvFollowUsage, RunsOnlyWhileItsBufferIsUsedOrItIsKeptOn)
{
    struct Case
    {
        // Buffer 1 is bit 0 of the first word, so bit 1 belongs to another buffer.
        uint32_t usage0; // first usage word (buffer 1 is bit 0)
        bool alwaysOn;
        bool runs;
    } cases[] = {
        {0u, false, true},                  // no usage record at all: always runs
        {0x3F800000u, false, false},        // record says buffer 1 is unused
        {0x3F800000u | 0x1u, false, true},  // buffer 1 in use
        {0x3F800000u | 0x2u, false, false}, // only another buffer in use
        {0x3F800000u, true, true},          // kept on (a view shows its meters)
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.owner.pb.modUsage[0] = c.usage0;
        // The second word is written only when a record is present.
        rig.owner.pb.modUsage[1] = c.usage0 ? 0x3F800000u : 0u;
        rig.module.setAlwaysEnabled(c.alwaysOn);
        std::vector<float> out;
        // Twenty blocks of 0.5; an idle follower leaves every value at zero.
        rig.runDc(64 * 20, 0.5f, &out);
        const bool moved = std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; });
        EXPECT_EQ(moved, c.runs) << std::hex << c.usage0 << " always " << c.alwaysOn;
    }
}

// The per-call factors are kept between calls: a change of any setting they
// come from, of the mode or of the rate between two calls must reach the next
// call exactly as a follower that makes them afresh every call.
TEST(EnvFollowState, KeptFactorsFollowEveryChange)
{
    struct Step
    {
        // A negative index stands for a change of the sample rate instead of a parameter.
        int local; // -1: the sample rate
        float value;
    };
    const Step steps[] = {{EF::k_pAttack, 40.0f},
                          {EF::k_pRelease, 5.0f},
                          {EF::k_pThreshold, -20.0f},
                          {EF::k_pAttenuation, 6.0f},
                          {EF::k_pMode, 1.0f},
                          {EF::k_pAttack, 2.0f},
                          {-1, 96000.0f},
                          {EF::k_pMode, 0.0f},
                          {EF::k_pRelease, 80.0f}};
    // Channel mode 1 takes the summed path and 0 the single-channel path, so both keep factors.
    for (int channels : {1, 0}) {
        SCOPED_TRACE(channels ? "summed" : "single");
        // Both rigs get identical signals and changes; only fresh has its factors thrown away
        // before each call.
        Rig kept(channels), fresh(channels);
        std::vector<float> a, b;
        // A sine at 0.01 rad per sample, gated on for 1500 samples and off for 1500, exercises
        // both attack and release.
        auto signal = [](long n) { return 0.5f * static_cast<float>(std::sin(0.01 * n)) * (n % 3000 < 1500); };
        for (const Step& s : steps) {
            for (Rig* r : {&kept, &fresh}) {
                // The rate change writes all four rate fields without a refresh, so only the
                // process call can notice it.
                if (s.local < 0) {
                    r->owner.pb.sampleRateD = s.value;
                    r->owner.pb.sampleRate = s.value;
                    r->owner.pb.secondsPerSample = 1.0 / s.value;
                    r->owner.pb.secondsPerSampleF = static_cast<float>(1.0 / s.value);
                } else {
                    r->set(s.local, s.value);
                    r->refresh();
                }
            }
            // Forty calls, 2560 frames, per step.
            for (int call = 0; call < 40; ++call) {
                fresh.module.factors.rate = -1.0; // made again on every call
                kept.run(64, signal, &a);
                fresh.run(64, signal, &b);
            }
        }
        ASSERT_EQ(a.size(), b.size());
        // The outputs must match bit for bit, not just be close.
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    }
}
