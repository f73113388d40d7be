// The four-band and six-band equaliser modules: their tables and storage, the
// process functions run on a hand-made process block, voice and mode handling,
// and the response plot through the engine's FFT.
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <cmath>
#include <complex>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/QV_EqDesign.h"
#include "dsp/QV_FourBand.h"
#include "dsp/QV_SixBand.h"
#include "module/QV_ModuleOwner.h"
#include "module/QV_RealFFT.h"
#include "support/ModuleRig.h"

using namespace QV_EqDesign;

namespace {

// Pi in double precision, for the angular frequencies of the test sines.
constexpr double kPi = 3.14159265358979323846;

// The module owner these tests use.
struct EqOwner : qv_test::RigOwner
{
    EqOwner() : RigOwner(2048) {}
};

// A module with its processing memory, defaults written as the parameter
// manager would, and a circuit entry that processes audio buffers 0/1 in place.
template <class M>
struct Rig
{
    // The owner holds the process block that every run reads its rate, tempo and buffers from.
    EqOwner owner;
    M module;
    qv_test::ModuleMemory memory;
    // Four channels of 64 frames each. channel(ch) returns the slice for channel ch.
    std::vector<float> audio = std::vector<float>(64 * 4, 0.0f);
    // Two modulation buffers of 16 slots, all zero, so no modulation is applied unless a test
    // writes some.
    std::vector<float> mods = std::vector<float>(16 * 2, 0.0f);
    QV_CircuitEntry entry{};

    Rig(int channels, int snapshots, float rate = 48000.0f, int voices = 1)
        : module(&owner, "EQ1: Equalizer1", channels, snapshots)
    {
        // The rate and the sample period are written in both float and double fields.
        QV_ProcessBlock& pb = owner.pb;
        pb.sampleRate = rate;
        pb.secondsPerSampleF = 1.0f / rate;
        pb.sampleRateD = rate;
        pb.secondsPerSample = 1.0 / rate;
        pb.tempo = 120.0;
        pb.audioBuffers = audio.data();
        pb.modBuffers = mods.data();
        pb.numModBuffers = 2;

        // Allocates processing memory for the requested number of voices.
        memory.assign(module, &pb, voices);
        // Writes every parameter's default, the way the parameter manager would. Integer
        // parameters get their bits as int32, and complex parameters such as the plot are skipped.
        for (int i = 0; i < module.getNumParameters(); ++i) {
            const params_Info* info = module.getParameterInfo(i);
            void* p = module.getParameterPointer(i);
            if (!info || !p || paramKind(info->type) == k_complex) continue;
            if (paramKind(info->type) == k_int)
                *static_cast<int32_t*>(p) = static_cast<int32_t>(info->defaultValue);
            else
                *static_cast<float*>(p) = info->defaultValue;
        }
        // The circuit entry ties the first voice's data, the parameter block and the module
        // together for the process functions.
        entry.voiceData = module.getVoiceData(0);
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
    }

    float* words() { return static_cast<float*>(module.getParameterBlock()); }
    void set(int local, float v) { *static_cast<float*>(module.getParameterPointer(local)) = v; }
    void setInt(int local, int32_t v) { *static_cast<int32_t*>(module.getParameterPointer(local)) = v; }
    float* channel(int ch) { return audio.data() + 64 * ch; }
    template <int NB>
    VoiceRecord<NB>& voice(int v = 0)
    {
        // Voice v is found from the first voice's data and the module's voice stride.
        return *voiceRecord<NB>(module.getVoiceData(0), module.getVoiceStride(), v);
    }
    // start and count are in units of 16 frames, so the default 0 and 4 covers all 64 frames of
    // each channel.
    void run(QV_ProcessFunction f, int start = 0, int count = 4) { f(&start, &count, &entry, &owner.pb); }
};

// Per-snapshot parameter index of template row k of snapshot s.
int snapParam(int globals, int stride, int s, int k) { return globals + stride * s + k; }

// ---------------------------------------------------------------------------
// Tables and storage
// ---------------------------------------------------------------------------

TEST(EqFourBandTable, GeneratedRecordsAndSizes)
{
    // Two channels and eight snapshots, so 43 globals + 31 * 8 = 291 parameters.
    Rig<QV_FourBand> rig(2, 8);
    QV_FourBand& m = rig.module;
    EXPECT_EQ(m.getNumParameters(), 291);
    EXPECT_EQ(m.getVoiceDataSize(), 528);
    // Four bytes of storage per parameter.
    EXPECT_EQ(m.getParameterDataSize(), 4 * 291);
    // All of the bits in the mask must be set.
    EXPECT_EQ(m.getFlags() & 0x1040010, 0x1040010);
    EXPECT_EQ(m.getNumChannels(), 2);

    struct Case
    {
        int index;
        const char* shortName;
        const char* name;
        float def;
        uint32_t flags;
    };
    // Per-snapshot parameters are 31 rows per snapshot after the 43 globals. For example, 43 + 31
    // + 5 is row 5 of snapshot 1.
    const Case cases[] = {
        {0, "GnSc", "Gain Scale", 100, 0xf},
        {1, "Plot", "Mag-Phase Plot", 2, 0x400},
        {12, "B4FM", "Band4 FreqM", 80, 0},
        {14, "B4QM", "Band4 QM", 50, 0},
        {25, "B1FMS", "Mod: Band1 FMS", 0, 0x14},
        {42, "EQMd", "EQ Mode", 0, 0x20},
        {43, "B1F#0", "S#0: Band1 Freq", 20, 0xb},
        {43 + 31 + 5, "B2Q#1", "S#1: Band2 Q", 25, 0xb},
        {43 + 31 * 7 + 30, "OutMS#7", "S#7: Output MS", 0, 0x10},
    };
    for (const Case& c : cases) {
        const params_Info* p = m.getParameterInfo(c.index);
        ASSERT_NE(p, nullptr) << c.index;
        EXPECT_STREQ(p->shortName, c.shortName);
        EXPECT_STREQ(p->name, c.name);
        EXPECT_EQ(p->defaultValue, c.def) << c.name;
        EXPECT_EQ(p->flags, c.flags) << c.name;
        EXPECT_EQ(p->moduleParamIndex, c.index);
        EXPECT_EQ(p->ParamID, c.index);
    }
    // The Snapshot Morph maximum equals the snapshot count.
    EXPECT_EQ(m.getParameterInfo(2)->maxValue, 8.0f); // Snapshot Morph spans the snapshots
    EXPECT_EQ(m.getParameterInfo(1)->type, 0x104);
    // Indices outside 0..290 return null rather than a record.
    EXPECT_EQ(m.getParameterInfo(291), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);

    // Three snapshots give a smaller table with the same globals.
    Rig<QV_FourBand> small(1, 3);
    // With 3 snapshots the table is 43 + 31 * 3 = 136 parameters, and the last one is the output
    // modulation of snapshot 2.
    EXPECT_EQ(small.module.getNumParameters(), 43 + 93);
    EXPECT_EQ(small.module.getParameterInfo(2)->maxValue, 3.0f);
    EXPECT_STREQ(small.module.getParameterInfo(43 + 93 - 1)->shortName, "OutMS#2");
}

TEST(EqFourBandTable, ValueNames)
{
    Rig<QV_FourBand> rig(2, 8);
    struct Case
    {
        int index;
        int count;
        int pick;
        const char* name;
    };
    // Each row gives a parameter, its number of value names, the index of one name and the text
    // expected there.
    const Case cases[] = {
        {34, 3, 2, "loop <->"},  {35, 24, 12, "1/16 trip"}, {35, 24, 23, "8/1"},
        {38, 33, 1, "each bar"}, {38, 33, 32, "32 bars"},   {42, 5, 4, "Panned Bandpasses"},
    };
    for (const Case& c : cases) {
        const char* names = nullptr;
        ASSERT_EQ(rig.module.getValueNames(c.index, &names), c.count) << c.index;
        // Value names are stored in fixed 32-byte slots, so name k starts 32 * k bytes in.
        EXPECT_STREQ(names + 32 * c.pick, c.name);
    }
    const char* none = nullptr;
    // A parameter without value names reports 0.
    EXPECT_EQ(rig.module.getValueNames(0, &none), 0);
}

TEST(EqFourBandTable, ParameterPointerMap)
{
    Rig<QV_FourBand> rig(2, 8);
    QV_FourBand& m = rig.module;
    const float* base = rig.words();
    // Converts a parameter's storage pointer into a word offset within the parameter block.
    auto word = [&](int local) {
        return static_cast<int>(static_cast<const float*>(m.getParameterPointer(local)) - base);
    };
    // The parameter order differs from the storage order. Word 0 holds the snapshot count, so
    // parameter 0 sits at word 1.
    const int pairs[][2] = {
        {0, 1},
        {2, 2},
        {3, 3},
        {4, 7},
        {5, 11},
        {6, 4},
        {14, 14},
        {15, 15},
        {16, 16},
        {17, 20},
        {22, 19},
        {23, 23},
        {24, 24},
        {25, 25},
        {26, 29},
        {33, 33},
        {34, 41},
        {35, 34},
        {38, 37},
        {41, 40},
        {42, 42},
        {43 + 0, 43 + 0},
        {43 + 1, 43 + 4},
        {43 + 2, 43 + 8},
        {43 + 3, 43 + 1},
        {43 + 12, 43 + 12},
        {43 + 14, 43 + 17},
        {43 + 15, 43 + 14},
        {43 + 21, 43 + 21},
        {43 + 23, 43 + 26},
        {43 + 30, 43 + 30},
        {43 + 31 * 7 + 11, 43 + 31 * 7 + 11},
        {43 + 31 * 7 + 30, 43 + 31 * 7 + 30},
    };
    for (const auto& p : pairs) EXPECT_EQ(word(p[0]), p[1]) << "parameter " << p[0];
    // Every word of the block is reached by exactly one parameter.
    std::vector<int> hits(291, 0);
    // The plot parameter is skipped because its pointer is the plot buffer, not a word of the
    // block.
    for (int i = 0; i < 291; ++i)
        if (i != 1) ++hits[word(i)];
    EXPECT_EQ(hits[0], 0); // the snapshot count has no parameter
    // Each of words 1..290 is reached by exactly one of the other 290 parameters, so no two
    // parameters share storage and none is left without it.
    for (int w = 1; w < 291; ++w) EXPECT_EQ(hits[w], 1) << "word " << w;
    // Word 0 holds the snapshot count as an integer.
    EXPECT_EQ(static_cast<int32_t*>(rig.module.getParameterBlock())[0], 8);
    EXPECT_EQ(m.getParameterPointer(-1), nullptr);
    EXPECT_EQ(m.getParameterPointer(291), nullptr);
    // The plot parameter's storage is the plot buffer.
    const auto* plot = static_cast<const PlotBuffer*>(m.getParameterPointer(1));
    EXPECT_EQ(plot->kind, 2);
    EXPECT_EQ(plot->count, 64);
}

TEST(EqSixBandTable, RecordsPointersAndNames)
{
    Rig<QV_SixBand> rig(2, 8);
    QV_SixBand& m = rig.module;
    // 57 globals + 45 rows * 8 snapshots = 417 parameters.
    EXPECT_EQ(m.getNumParameters(), 417);
    EXPECT_EQ(m.getVoiceDataSize(), 792);
    EXPECT_EQ(m.getParameterDataSize(), 4 * 417);
    EXPECT_STREQ(m.getParameterInfo(57)->shortName, "B1F#0");
    EXPECT_STREQ(m.getParameterInfo(416)->shortName, "OutMS#7");
    EXPECT_STREQ(m.getParameterInfo(416)->name, "S#7: Output MS");
    EXPECT_STREQ(m.getParameterInfo(18)->shortName, "B6FM");
    EXPECT_EQ(m.getParameterInfo(18)->defaultValue, 100.0f);
    EXPECT_EQ(m.getParameterInfo(14)->defaultValue, 50.0f); // Band4 QM
    EXPECT_EQ(m.getParameterInfo(17)->defaultValue, 25.0f); // Band5 QM
    EXPECT_STREQ(m.getParameterInfo(57 + 15)->name, "S#0: Band6 Freq");
    EXPECT_EQ(m.getParameterInfo(57 + 15)->defaultValue, 90.0f);
    // The EQ mode parameter has a maximum of 0 and a single value name, so the six-band module has
    // one mode.
    EXPECT_EQ(m.getParameterInfo(56)->maxValue, 0.0f);

    const float* base = rig.words();
    auto word = [&](int local) {
        return static_cast<int>(static_cast<const float*>(m.getParameterPointer(local)) - base);
    };
    const int pairs[][2] = {{0, 1},
                            {4, 9},
                            {20, 20},
                            {21, 21},
                            {23, 28},
                            {34, 34},
                            {36, 41},
                            {47, 47},
                            {48, 55},
                            {49, 48},
                            {55, 54},
                            {56, 56},
                            {57 + 1, 57 + 6},
                            {57 + 18, 57 + 18},
                            {57 + 20, 57 + 25},
                            {57 + 44, 57 + 44}};
    for (const auto& p : pairs) EXPECT_EQ(word(p[0]), p[1]) << "parameter " << p[0];

    const char* names = nullptr;
    EXPECT_EQ(m.getValueNames(56, &names), 1);
    EXPECT_STREQ(names, "LS-Peak-Peak-HS");
    // Parameter 52 has 33 value names, the same count the four-band module gives at index 38.
    EXPECT_EQ(m.getValueNames(52, &names), 33);
}

// ---------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------

// |H| at angular frequency w of the bands of a voice record, combined as the
// arrangement does, for the given output channel.
template <int NB>
double responseMagnitude(const VoiceRecord<NB>& v, double w, Arrangement arr, int ch)
{
    // z1 is z^-1 on the unit circle at angle w, and z2 is z^-2.
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    std::complex<double> prod = 1.0, sum = 0.0;
    for (int b = 0; b < NB; ++b) {
        const BandRecord& r = v.bands[b];
        // The band's transfer function at that point, from its stored coefficients.
        const std::complex<double> h = (r.b0 + r.b1 * z1 + r.b2 * z2) / (1.0 + r.a1 * z1 + r.a2 * z2);
        prod *= h;
        // The serial product and the parallel sum are both built. Panned sums weight each band by
        // its per-channel pan weight.
        sum += (arr == Arrangement::Panned ? kPanWeights[ch][b] : 1.0) * h;
    }
    // Takes the magnitude of the combination that matches the arrangement, times the voice's
    // current output gain.
    return std::abs(arr == Arrangement::Serial ? prod : sum) * v.h.outputGain;
}

// Amplitude of the sine component at w in a block of samples.
double amplitudeAt(const std::vector<float>& y, double w)
{
    // Correlates the samples with a sine and a cosine at w. Over whole cycles, 2/N times the
    // length of that pair is the sine's amplitude, whatever its phase.
    double s = 0, c = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        s += y[i] * std::sin(w * i);
        c += y[i] * std::cos(w * i);
    }
    return 2.0 / y.size() * std::hypot(s, c);
}

// Ties a process function to the channel count and mode that should select it, and to how it
// combines its bands.
struct FunctionCase
{
    const char* name;
    QV_ProcessFunction fn;
    int channels;
    int mode;
    Arrangement arr;
};

// Stereo has five modes. Mono has four, with no panned mode.
const FunctionCase kFunctions[] = {
    {"StereoShelving", &QV_FourBand::processStereoShelving, 2, 0, Arrangement::Serial},
    {"StereoPeaks", &QV_FourBand::processStereoPeaks, 2, 1, Arrangement::Serial},
    {"StereoLpBpBpHp", &QV_FourBand::processStereoLpBpBpHp, 2, 2, Arrangement::Parallel},
    {"StereoBandpasses", &QV_FourBand::processStereoBandpasses, 2, 3, Arrangement::Parallel},
    {"StereoPannedBandpasses", &QV_FourBand::processStereoPannedBandpasses, 2, 4, Arrangement::Panned},
    {"MonoShelving", &QV_FourBand::processMonoShelving, 1, 0, Arrangement::Serial},
    {"MonoPeaks", &QV_FourBand::processMonoPeaks, 1, 1, Arrangement::Serial},
    {"MonoLpBpBpHp", &QV_FourBand::processMonoLpBpBpHp, 1, 2, Arrangement::Parallel},
    {"MonoBandpasses", &QV_FourBand::processMonoBandpasses, 1, 3, Arrangement::Parallel},
};

TEST(EqFourBandProcess, SelectionFollowsChannelsAndMode)
{
    for (const FunctionCase& c : kFunctions)
        EXPECT_EQ(QV_FourBand::selectProcessFunction(c.channels, c.mode), c.fn) << c.name;
    // Mono with mode 4 falls back to mono bandpasses. An out-of-range mode or channel count falls
    // back to stereo shelving.
    EXPECT_EQ(QV_FourBand::selectProcessFunction(1, 4), &QV_FourBand::processMonoBandpasses);
    EXPECT_EQ(QV_FourBand::selectProcessFunction(2, 7), &QV_FourBand::processStereoShelving);
    EXPECT_EQ(QV_FourBand::selectProcessFunction(6, 2), &QV_FourBand::processStereoShelving);
}

// Each function's steady-state sine gain equals |H| of the coefficients it
// designed, combined as its arrangement says, times its output factor.
TEST(EqFourBandProcess, SineGainMatchesDesignedResponse)
{
    const double rate = 48000.0;
    // At 48 kHz these frequencies give 32, 128 and 512 whole cycles in 4096 frames, so amplitudeAt
    // has no leakage.
    const double freqs[] = {375.0, 1500.0, 6000.0}; // whole cycles in 4096 frames
    for (const FunctionCase& c : kFunctions) {
        for (double hz : freqs) {
            // A new rig for every function and frequency, so no state carries over.
            Rig<QV_FourBand> rig(c.channels, 8, static_cast<float>(rate));
            const float F[4] = {30, 50, 70, 85}, G[4] = {6, -9, 4, -3};
            for (int b = 0; b < 4; ++b) {
                // In each snapshot, row 3b is band b's frequency and row 3b + 1 is its gain.
                rig.set(snapParam(43, 31, 0, 3 * b), F[b]);
                rig.set(snapParam(43, 31, 0, 3 * b + 1), G[b]);
            }
            rig.set(snapParam(43, 31, 0, 12), 3.0f); // output +3 dB
            rig.setInt(42, c.mode);
            const double w = 2 * kPi * hz / rate;
            std::vector<float> tail[2];
            long n = 0;
            // 300 calls let the filters settle. The last 64 calls, 4096 frames per channel, are
            // measured.
            for (int call = 0; call < 300; ++call) {
                for (int i = 0; i < 64; ++i, ++n) {
                    rig.channel(0)[i] = static_cast<float>(std::sin(w * n));
                    rig.channel(1)[i] = static_cast<float>(std::sin(w * n));
                }
                rig.run(c.fn);
                if (call >= 300 - 64)
                    for (int ch = 0; ch < c.channels; ++ch)
                        tail[ch].insert(tail[ch].end(), rig.channel(ch), rig.channel(ch) + 64);
            }
            for (int ch = 0; ch < c.channels; ++ch) {
                // The expected value uses the coefficients the voice holds after the run, so it
                // checks processing against the module's own design.
                const double expected = responseMagnitude<4>(rig.voice<4>(), w, c.arr, ch);
                EXPECT_NEAR(amplitudeAt(tail[ch], w), expected, 2e-3 * expected + 1e-5)
                    << c.name << " at " << hz << " Hz, channel " << ch;
            }
            // The same +3 output setting gives 10^(3/40), about 1.189, in the serial modes and
            // 10^(-3/40), about 0.841, in the parallel and panned modes.
            const float factor =
                c.arr == Arrangement::Serial ? std::pow(10.0f, 3.0f / 40) : std::pow(10.0f, -3.0f / 40);
            EXPECT_NEAR(rig.voice<4>().h.outputGain, factor, 1e-6) << c.name;
        }
    }
}

TEST(EqFourBandProcess, ZeroGainsAreTransparent)
{
    // Only the two serial modes are used: with default gains of 0 their bands are identity, so the
    // output is the input times the output factor.
    for (int mode : {0, 1}) {
        Rig<QV_FourBand> rig(2, 8);
        rig.setInt(42, mode);
        // An output of 8 gives a factor of 10^(8/40), about 1.585.
        rig.set(snapParam(43, 31, 0, 12), 8.0f); // only the output factor remains
        const float factor = std::pow(10.0f, 8.0f / 40.0f);
        long n = 0;
        for (int call = 0; call < 20; ++call) {
            std::vector<float> in(128);
            // 128 samples written from channel 0's start fill both 64-frame channels, since the
            // two slices lie next to each other.
            for (int i = 0; i < 128; ++i, ++n)
                in[i] = rig.channel(0)[i] = static_cast<float>(std::sin(0.37 * n) + 0.3 * std::cos(2.1 * n));
            rig.run(QV_FourBand::selectProcessFunction(2, mode));
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR(rig.channel(0)[i], in[i] * factor, 2e-5) << "mode " << mode << " call " << call;
        }
    }
}

// Feeds a signal to the left channel only. The right output must be exactly zero, so the right
// output takes nothing from the left input.
TEST(EqFourBandProcess, PannedBandpassesKeepChannelsApart)
{
    Rig<QV_FourBand> rig(2, 8);
    rig.setInt(42, 4);
    double right = 0.0, left = 0.0;
    for (int call = 0; call < 50; ++call) {
        for (int i = 0; i < 64; ++i) {
            rig.channel(0)[i] = (i % 7) * 0.2f - 0.6f;
            rig.channel(1)[i] = 0.0f;
        }
        rig.run(&QV_FourBand::processStereoPannedBandpasses);
        for (int i = 0; i < 64; ++i) {
            left += std::fabs(rig.channel(0)[i]);
            right += std::fabs(rig.channel(1)[i]);
        }
    }
    EXPECT_GT(left, 1.0);
    EXPECT_EQ(right, 0.0);
}

TEST(EqFourBandProcess, PartialRangeTouchesOnlyItsFrames)
{
    Rig<QV_FourBand> rig(2, 8);
    // Gives band 1 a 12 dB gain so the processed frames differ from the all-ones input.
    rig.set(snapParam(43, 31, 0, 1), 12.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i) rig.channel(ch)[i] = 1.0f;
    // Start 1 and count 2 in 16-frame units cover frames 16..47.
    rig.run(&QV_FourBand::processStereoShelving, 1, 2); // frames 16..47
    for (int i = 0; i < 64; ++i) {
        const bool inside = i >= 16 && i < 48;
        // Frames outside the range must be left exactly as they were, and every frame inside must
        // change.
        if (!inside)
            EXPECT_EQ(rig.channel(0)[i], 1.0f) << i;
        else
            EXPECT_NE(rig.channel(0)[i], 1.0f) << i;
    }
}

// A mode change flags every voice; the next call starts from silent states
// with the target coefficients (no glide, no ringing of the old topology).
TEST(EqFourBandProcess, ModeChangeClearsStatesAtNextBlock)
{
    Rig<QV_FourBand> rig(2, 8);
    // Band 2 gets 18 dB so the filters hold states that are not zero.
    rig.set(snapParam(43, 31, 0, 4), 18.0f);
    EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), &QV_FourBand::processStereoShelving);
    for (int call = 0; call < 10; ++call) {
        for (int i = 0; i < 64; ++i) rig.channel(0)[i] = rig.channel(1)[i] = (i & 1) ? 0.8f : -0.8f;
        rig.run(&QV_FourBand::processStereoShelving);
    }
    // Ten calls have consumed any pending recompute.
    EXPECT_EQ(rig.voice<4>().h.recompute, 0);
    // Same mode: nothing is requested.
    rig.module.getProcessFunction(&rig.owner.pb);
    // Asking for the process function with the mode unchanged must not flag the voices.
    EXPECT_EQ(rig.voice<4>().h.recompute, 0);

    rig.setInt(42, 1);
    // The mode change is noticed when the process function is requested, which also sets recompute
    // on the voice.
    QV_ProcessFunction f = rig.module.getProcessFunction(&rig.owner.pb);
    EXPECT_EQ(f, &QV_FourBand::processStereoPeaks);
    EXPECT_EQ(rig.voice<4>().h.recompute, 1);
    std::fill(rig.audio.begin(), rig.audio.end(), 0.0f);
    rig.run(f);
    // Both channels (128 samples) stay exactly silent, so none of the previous mode's states
    // survived.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(rig.audio[i], 0.0f) << i; // cleared states: silence in, silence out

    // Without a mode change the states carry over and the filter rings on.
    for (int i = 0; i < 64; ++i) rig.channel(0)[i] = rig.channel(1)[i] = (i & 1) ? 0.8f : -0.8f;
    rig.run(f);
    std::fill(rig.audio.begin(), rig.audio.end(), 0.0f);
    rig.run(f);
    // After a burst and then silence the first output is not zero, because the states carried
    // across calls.
    EXPECT_NE(rig.channel(0)[0], 0.0f);
}

TEST(EqFourBandVoices, ResetAndVoiceStart)
{
    // One channel, eight snapshots and three voices.
    Rig<QV_FourBand> rig(1, 8, 48000.0f, 3);
    rig.set(2, 5.5f); // Snapshot Morph
    for (int v = 0; v < 3; ++v) {
        VoiceRecord<4>& r = rig.voice<4>(v);
        r.h.outputGain = 0.7f;
        r.h.wrapPending = 1;
        r.h.autoPosition = 3.0f;
        r.h.barCounter = 2;
        r.h.recompute = 0;
        r.bands[2].b0 = 0.4;
        r.bands[3].state[0][kY1] = 0.2;
    }
    int32_t voice = 1, kind = 3;
    // Only kind 1 starts a voice; kind 3 leaves the voice untouched.
    rig.module.voiceEvent(&voice, &kind, 0, 0); // other start kinds are ignored
    EXPECT_EQ(rig.voice<4>(1).h.recompute, 0);
    kind = 1;
    rig.module.voiceEvent(&voice, &kind, 0, 0);
    // Starting voice 1 requests a recompute, sets its automatic position to the morph value (5.5)
    // and clears its bar counter.
    EXPECT_EQ(rig.voice<4>(1).h.recompute, 1);
    EXPECT_EQ(rig.voice<4>(1).h.autoPosition, 5.5f);
    EXPECT_EQ(rig.voice<4>(1).h.barCounter, 0);
    // Other voices are not touched by voice 1's start.
    EXPECT_EQ(rig.voice<4>(0).h.recompute, 0);
    voice = 7; // no such voice
    rig.module.voiceEvent(&voice, &kind, 0, 0);

    // reset applies to all voices: every voice gets a recompute request and zeroed positions,
    // coefficients and states.
    rig.module.reset();
    for (int v = 0; v < 3; ++v) {
        const VoiceRecord<4>& r = rig.voice<4>(v);
        EXPECT_EQ(r.h.recompute, 1);
        EXPECT_EQ(r.h.autoPosition, 0.0f);
        EXPECT_EQ(r.h.barCounter, 0);
        EXPECT_EQ(r.bands[2].b0, 0.0);
        EXPECT_EQ(r.bands[3].state[0][kY1], 0.0);
        // The output gain and the pending-wrap flag survive a reset.
        EXPECT_EQ(r.h.outputGain, 0.7f); // kept
        EXPECT_EQ(r.h.wrapPending, 1);   // kept
    }
}

// A voice reuses its band designs while the band values stay; whatever changes
// them (a value, the band types of another EQ mode, a reset) must give the
// coefficients a fresh voice reaches with the same settings.
TEST(EqFourBandVoices, ReusedDesignsFollowValuesModesAndResets)
{
    const int gain = snapParam(43, 31, 0, 1); // band 1 gain, snapshot 0
    auto settle = [](Rig<QV_FourBand>& rig, QV_ProcessFunction f) {
        // Three calls are enough for a ramp to finish, so the stored coefficients equal their
        // targets.
        for (int i = 0; i < 3; ++i) rig.run(f); // a ramp ends on its targets
    };
    auto expectSameCoefficients = [](const VoiceRecord<4>& a, const VoiceRecord<4>& b, const char* what) {
        for (int k = 0; k < 4; ++k) {
            const BandRecord &x = a.bands[k], &y = b.bands[k];
            // Coefficients are compared with ==, so any rounding difference counts.
            EXPECT_TRUE(x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2)
                << what << ", band " << k + 1;
        }
    };
    // Builds a new rig with only the given gain and settles it with the given function, giving the
    // coefficients a fresh voice reaches.
    auto fresh = [&](float g, QV_ProcessFunction f) {
        auto rig = std::make_unique<Rig<QV_FourBand>>(1, 8);
        rig->set(gain, g);
        settle(*rig, f);
        return rig;
    };

    Rig<QV_FourBand> rig(1, 8);
    rig.set(gain, 6.0f);
    settle(rig, &QV_FourBand::processMonoShelving);
    rig.set(gain, -9.0f);
    settle(rig, &QV_FourBand::processMonoShelving);
    // After 6 dB and then -9 dB, the voice must end where a voice set straight to -9 dB ends.
    expectSameCoefficients(rig.voice<4>(), fresh(-9.0f, &QV_FourBand::processMonoShelving)->voice<4>(), "changed gain");

    // Switching to the LP-BP-BP-HP function changes the band types while the values stay the same,
    // so designs reused from the shelving mode must not be kept.
    settle(rig, &QV_FourBand::processMonoLpBpBpHp);
    expectSameCoefficients(rig.voice<4>(), fresh(-9.0f, &QV_FourBand::processMonoLpBpBpHp)->voice<4>(),
                           "other band types");

    rig.module.reset(); // clears the coefficients
    // One call is enough after the reset, because the recompute request makes the coefficients
    // jump straight to their targets.
    rig.run(&QV_FourBand::processMonoLpBpBpHp);
    expectSameCoefficients(rig.voice<4>(), fresh(-9.0f, &QV_FourBand::processMonoLpBpBpHp)->voice<4>(), "reset");
}

// ---------------------------------------------------------------------------
// Response plot
// ---------------------------------------------------------------------------

TEST(EqFourBandPlot, FlatPeakAndWrongId)
{
    Rig<QV_FourBand> rig(2, 8, 44100.0f);
    // A run is needed first, since the plot reads the coefficients stored in the voice.
    rig.run(&QV_FourBand::processStereoShelving); // designs the flat default bands
    // Requesting the plot parameter's data computes the plot into the same buffer its parameter
    // pointer returns.
    auto* plot = static_cast<PlotBuffer*>(rig.module.getParameterData(1));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(static_cast<void*>(plot), rig.module.getParameterPointer(1));
    for (int j = 0; j < 64; ++j) {
        EXPECT_NEAR(plot->magnitude[j], 1.0 / 1.05, 1e-5);
        EXPECT_NEAR(plot->phase[j], 0.5, 1e-5);
    }

    // +24 dB peak at F 60 (1760 Hz): the largest point is 1/1.05, far points sit
    // about 24 dB lower.
    rig.set(snapParam(43, 31, 0, 7), 24.0f);
    rig.set(snapParam(43, 31, 0, 6), 60.0f);
    rig.run(&QV_FourBand::processStereoShelving);
    plot = static_cast<PlotBuffer*>(rig.module.getParameterData(1));
    float largest = 0;
    int at = 0;
    for (int j = 0; j < 64; ++j)
        if (plot->magnitude[j] > largest) {
            largest = plot->magnitude[j];
            at = j;
        }
    EXPECT_NEAR(largest, 1.0 / 1.05, 1e-6);
    // Grid points are about 4.6 percent apart, roughly 80 Hz near 1760 Hz, so the peak lands
    // within 200 Hz.
    EXPECT_NEAR(rig.module.getPlotFrequencies()[at], 1760.0, 200.0);
    // The lowest point, at 50 Hz, is more than 20 dB below the peak.
    EXPECT_LT(plot->magnitude[0], largest / 10.0f);

    qv_test::LogCapture log;
    EXPECT_EQ(rig.module.getParameterData(0), nullptr);
    EXPECT_EQ(rig.module.getParameterData(2), nullptr);
    // Each wrong id returns null and logs one line, so two calls give two identical lines.
    EXPECT_EQ(log.text(), "QV_FourBand::getParameterData ( int id ) wrong id!!!|n\n"
                          "QV_FourBand::getParameterData ( int id ) wrong id!!!|n\n");
}

TEST(EqFourBandPlot, ReadsTheCurrentVoice)
{
    Rig<QV_FourBand> rig(1, 8, 44100.0f, 2);
    rig.voice<4>(0).bands[0].b0 = 1.0; // voice 0: flat apart from zeros below
    for (int b = 1; b < 4; ++b) rig.voice<4>(0).bands[b].b0 = 1.0;
    // The plot follows the process block's current voice. Voice 1 was never written, so all its
    // coefficients are zero.
    rig.owner.pb.currentVoice = 1; // voice 1: all zero coefficients
    auto* plot = static_cast<PlotBuffer*>(rig.module.getParameterData(1));
    // An all-zero response gives zero magnitudes at every point.
    for (int j = 0; j < 64; ++j) EXPECT_EQ(plot->magnitude[j], 0.0f);
    rig.owner.pb.currentVoice = 0;
    plot = static_cast<PlotBuffer*>(rig.module.getParameterData(1));
    // Voice 0's four unity bands plot flat at 1/1.05.
    EXPECT_NEAR(plot->magnitude[10], 1.0 / 1.05, 1e-6);
}

// ---------------------------------------------------------------------------
// Six bands
// ---------------------------------------------------------------------------

TEST(EqSixBand, TransparentWithZeroGainsAndOneMode)
{
    Rig<QV_SixBand> rig(2, 8);
    // Row 18 of the six-band snapshot is the output: -6 gives a factor of 10^(-6/40), about 0.708.
    rig.set(snapParam(57, 45, 0, 18), -6.0f);
    const float factor = std::pow(10.0f, -6.0f / 40.0f);
    EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), &QV_SixBand::processStereoShelving);
    // Mode 3 is outside the single mode, and the module still returns its one function.
    rig.setInt(56, 3); // out of range; still the one function
    EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), &QV_SixBand::processStereoShelving);
    long n = 0;
    for (int call = 0; call < 10; ++call) {
        std::vector<float> in(128);
        // The right channel's half of the buffer gets a phase offset of 1 rad, so swapped channels
        // would show up as a mismatch.
        for (int i = 0; i < 128; ++i, ++n) in[i] = rig.audio[i] = static_cast<float>(std::sin(0.11 * n + (i >= 64)));
        rig.run(&QV_SixBand::processStereoShelving);
        for (int i = 0; i < 128; ++i) ASSERT_NEAR(rig.audio[i], in[i] * factor, 2e-5) << "call " << call;
    }
}

TEST(EqSixBand, SineGainAndBandSixBoostInPlot)
{
    Rig<QV_SixBand> rig(2, 8, 48000.0f);
    // Row 16 is band 6's gain. Band 6 is a high shelf whose F 90 default lies below the 6 kHz test
    // sine.
    rig.set(snapParam(57, 45, 0, 16), 12.0f); // Band6 Gain (high shelf at F 90)
    const double w = 2 * kPi * 6000.0 / 48000.0;
    std::vector<float> tail;
    long n = 0;
    for (int call = 0; call < 200; ++call) {
        for (int i = 0; i < 64; ++i, ++n) rig.channel(0)[i] = rig.channel(1)[i] = static_cast<float>(std::sin(w * n));
        rig.run(&QV_SixBand::processStereoShelving);
        // Only the right channel is measured. It has the same input as the left.
        if (call >= 200 - 64) tail.insert(tail.end(), rig.channel(1), rig.channel(1) + 64);
    }
    const double expected = responseMagnitude<6>(rig.voice<6>(), w, Arrangement::Serial, 1);
    EXPECT_NEAR(amplitudeAt(tail, w), expected, 2e-3 * expected);

    auto* plot = static_cast<PlotBuffer*>(rig.module.getParameterData(1));
    ASSERT_NE(plot, nullptr);
    // The shelf lifts the top of the grid by about 12 dB over the bottom.
    EXPECT_NEAR(plot->magnitude[63], 1.0 / 1.05, 1e-3);
    // The bottom point sits about 12 dB below the top, a ratio near 10^(-12/20), which is about
    // 0.251.
    EXPECT_NEAR(plot->magnitude[0] / plot->magnitude[63], std::pow(10.0, -12.0 / 20.0), 0.03);

    qv_test::LogCapture log;
    // An id other than 1 returns null and logs one line.
    EXPECT_EQ(rig.module.getParameterData(5), nullptr);
    EXPECT_EQ(log.text(), "QV_SixBand::getParameterData ( int id ) wrong id!!!|n\n");
}

} // namespace
