// The pan laws, the channel merge (gains, glide, modulation, dry path,
// shared buffers) and the channel split, alone and as a parallel path in a
// circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/QV_ChannelMerge.h"
#include "dsp/QV_ChannelSplit.h"
#include "dsp/QV_PanLaws.h"
#include "support/FakeOwner.h"
#include "support/ModuleRig.h"

namespace {

using Merge = QV_ChannelMerge;
using Split = QV_ChannelSplit;

// One module with its own memory and process block: six audio buffers of 64
// frames and three modulation buffers. Parameters hold their defaults.
template <class Module>
struct Rig
{
    FakeOwner owner;
    Module module;
    QV_ProcessBlock pb{};
    qv_test::ModuleMemory memory;
    std::vector<float> audio = std::vector<float>(64 * 6, 0.0f);
    std::vector<float> mods = std::vector<float>(16 * 3, 0.0f);
    QV_CircuitEntry entry{};
    QV_ProcessFunction fn = nullptr;

    explicit Rig(int32_t channels = 2, uint8_t in = 2, uint8_t out = 0) : module(&owner, Module::kName, channels)
    {
        pb.audioBuffers = audio.data();
        pb.modBuffers = mods.data();
        pb.numModBuffers = 3;
        pb.numAudioBuffers = 4;
        memory.assign(module, &pb, 1, 0x5a);
        for (int i = 0; i < module.getNumParameters(); ++i) set(i, module.getParameterInfo(i)->defaultValue);
        entry.voiceData = module.getVoiceData(0);
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        entry.inputBuffer = in;
        entry.outputBuffer = out;
        fn = module.getProcessFunction(&pb);
    }

    void set(int local, float v)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(p) = v;
    }
    float* buffer(int n) { return audio.data() + 64 * n; }
    void fill(int n, float v) { std::fill(buffer(n), buffer(n) + 64, v); }
    void run(int32_t s = 0, int32_t c = 4) { fn(&s, &c, &entry, &pb); }
};

struct MergeModule : Merge
{
    static constexpr const char* kName = "ChM1: ChannelMerge1";
    using Merge::Merge;
};
struct SplitModule : Split
{
    static constexpr const char* kName = "ChS1: ChannelSplit1";
    using Split::Split;
};
using MergeRig = Rig<MergeModule>;
using SplitRig = Rig<SplitModule>;

void expectGains(const float* g, float ll, float lr, float rl, float rr, const char* what)
{
    EXPECT_NEAR(g[0], ll, 1e-6f) << what << " LL";
    EXPECT_NEAR(g[1], lr, 1e-6f) << what << " LR";
    EXPECT_NEAR(g[2], rl, 1e-6f) << what << " RL";
    EXPECT_NEAR(g[3], rr, 1e-6f) << what << " RR";
}

// ---------------------------------------------------------------------------
// Pan laws
// ---------------------------------------------------------------------------

TEST(PanLaws, GainsByLawAndPan)
{
    const float h = std::sqrt(0.5f);
    struct Case
    {
        int mode;
        float p;
        float ll, lr, rl, rr;
    };
    const Case cases[] = {
        {0, 0.0f, 1, 0, 0, 1},
        {0, 1.0f, 0, 0, 0, 1},
        {0, -1.0f, 1, 0, 0, 0},
        {0, 0.5f, h, 0, 0, 1},
        {1, 0.0f, 1, 0, 0, 1},
        {1, -1.0f, 1, 0, 1, 0},
        {1, 1.0f, 0, 1, 0, 1},
        {1, 0.5f, h, h, 0, 1},
        {2, 0.0f, 0, 1, 1, 0},
        {2, 1.0f, 0, 1, 0, 0},
        {2, -0.5f, 0, h, 1, 0},
        {3, 0.0f, 0, 1, 1, 0},
        {3, -1.0f, 1, 0, 1, 0},
        {3, 1.0f, 0, 1, 0, 1},
        {4, 0.0f, 1, 1, 1, 1},
        {4, 1.0f, 0, 1, 0, 1},
        {4, -0.5f, 1, h, 1, h},
        // Pans beyond full left or right hold there.
        {1, 3.0f, 0, 1, 0, 1},
        {0, -7.0f, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        float g[4] = {-1, -1, -1, -1};
        QV_PanLaw::gains(c.mode, c.p, g);
        expectGains(g, c.ll, c.lr, c.rl, c.rr, QV_PanLaw::names[c.mode]);
        float t[4];
        QV_PanLaw::table[c.mode](c.p, t);
        EXPECT_EQ(std::memcmp(g, t, sizeof g), 0);
    }
}

TEST(PanLaws, PanLawsKeepPowerAndModesOutsideHold)
{
    // The "Pan" laws move each input across with constant power.
    for (int mode : {QV_PanLaw::k_panLR, QV_PanLaw::k_panRL})
        for (float p = -1.0f; p <= 1.0f; p += 0.125f) {
            float g[4];
            QV_PanLaw::gains(mode, p, g);
            EXPECT_NEAR(g[0] * g[0] + g[1] * g[1], 1.0f, 1e-5f) << mode << " p " << p; // left input
            EXPECT_NEAR(g[2] * g[2] + g[3] * g[3], 1.0f, 1e-5f) << mode << " p " << p; // right input
        }
    // A mode written past the parameter's range uses the nearest law.
    float g[4], want[4];
    QV_PanLaw::gains(-3, 0.25f, g);
    QV_PanLaw::balanceLR(0.25f, want);
    EXPECT_EQ(std::memcmp(g, want, sizeof g), 0);
    QV_PanLaw::gains(99, 0.25f, g);
    QV_PanLaw::panMono(0.25f, want);
    EXPECT_EQ(std::memcmp(g, want, sizeof g), 0);

    struct Clamp
    {
        float x, want;
    };
    for (const Clamp& c : {Clamp{-2, 0}, Clamp{0, 0}, Clamp{0.3f, 0.3f}, Clamp{1, 1}, Clamp{5, 1}})
        EXPECT_FLOAT_EQ(QV_PanLaw::clamp01(c.x), c.want);
}

// ---------------------------------------------------------------------------
// Tables and storage
// ---------------------------------------------------------------------------

TEST(MergeTable, RecordsNamesAndStorage)
{
    MergeRig rig;
    Merge& m = rig.module;
    EXPECT_EQ(m.getNumParameters(), 5);
    EXPECT_EQ(m.getNumChannels(), 2);
    EXPECT_EQ(m.getNumModSources(), 0);
    EXPECT_EQ(m.getNumModBuffers(), 0);
    EXPECT_EQ(m.getFlags() & 0x10, 0x10);
    EXPECT_EQ(m.getFlags() & (k_moduleSwitchable | k_moduleModSource | k_moduleVoiceEvents), 0);
    EXPECT_EQ(m.getVoiceDataSize(), 24);
    EXPECT_EQ(m.getParameterDataSize(), 28);

    struct Row
    {
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
    };
    const Row rows[5] = {
        {"Pan", "Pan", k_float, -100, 100, 0, 0xf},      {"Mix", "Mix", k_float, 0, 100, 50, 0xf},
        {"PnMd", "Pan Mode", k_int, 0, 4, 0, 0x4},       {"PnMD", "PanMod Depth", k_float, -100, 100, 0, 0xf},
        {"PnMS", "PanMod Source", k_int, 0, 0, 0, 0x14},
    };
    Merge::Params& p = *m.params();
    void* const fields[5] = {&p.pan, &p.mix, &p.panMode, &p.panModDepth, &p.panModSource};
    for (int i = 0; i < 5; ++i) {
        const params_Info* r = m.getParameterInfo(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->shortName, rows[i].s);
        EXPECT_STREQ(r->name, rows[i].n);
        EXPECT_EQ(r->type, rows[i].type) << rows[i].s;
        EXPECT_EQ(r->minValue, rows[i].lo) << rows[i].s;
        EXPECT_EQ(r->maxValue, rows[i].hi) << rows[i].s;
        EXPECT_EQ(r->defaultValue, rows[i].def) << rows[i].s;
        EXPECT_EQ(r->flags, rows[i].flags) << rows[i].s;
        EXPECT_EQ(m.getParameterPointer(i), fields[i]) << rows[i].s;
    }
    EXPECT_EQ(m.getParameterInfo(5), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);
    EXPECT_EQ(m.getParameterPointer(5), nullptr);

    const char* names = nullptr;
    ASSERT_EQ(m.getValueNames(Merge::k_pPanMode, &names), 5);
    const char* expected[5] = {"Bal L-R", "Pan L-R", "Bal R-L", "Pan R-L", "Pan Mono"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(names + 32 * i, expected[i]);
    EXPECT_EQ(m.getValueNames(Merge::k_pPan, &names), 0);

    // Set-up: channel count copied, reserved word 0, restart set, gains from silence.
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.reserved, 0);
    const Merge::Voice& v = *m.voice(0);
    EXPECT_EQ(v.restart, 1);
    EXPECT_EQ(v.ll, 0.0f);
    EXPECT_EQ(v.rr, 0.0f);
    EXPECT_EQ(v.dry, 0.0f);
    EXPECT_EQ(rig.fn, static_cast<QV_ProcessFunction>(&Merge::process));
}

TEST(MergeTable, SplitStorageAndEvents)
{
    SplitRig rig(3);
    Split& s = rig.module;
    EXPECT_EQ(s.getNumParameters(), 0);
    EXPECT_EQ(s.getNumChannels(), 3);
    EXPECT_EQ(s.getFlags() & 0x10, 0x10);
    EXPECT_EQ(s.getVoiceDataSize(), 8);
    EXPECT_EQ(s.getParameterDataSize(), 32);
    EXPECT_EQ(s.getParameterInfo(0), nullptr);
    EXPECT_EQ(s.getParameterPointer(0), nullptr);
    EXPECT_EQ(s.params()->channels, 3);
    EXPECT_EQ(s.params()->reserved, 0);
    EXPECT_EQ(rig.fn, static_cast<QV_ProcessFunction>(&Split::process));

    int32_t voice = 0, kind = 0;
    s.voiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(s.voice(0)->release, 1);
    kind = 1;
    s.voiceEvent(&voice, &kind, 1, 60);
    EXPECT_EQ(s.voice(0)->start, 1);
    EXPECT_EQ(s.voice(0)->release, 0);
    voice = 7; // no such voice
    s.voiceEvent(&voice, &kind, 1, 60);

    // Merge: only voice starts set the restart flag; a reset keeps the gains.
    MergeRig merge;
    Merge::Voice& v = *merge.module.voice(0);
    merge.run();
    v.restart = 0;
    const float ll = v.ll;
    for (int32_t k : {0, 2}) {
        int32_t zero = 0;
        merge.module.voiceEvent(&zero, &k, 0, 0);
        EXPECT_EQ(v.restart, 0) << k;
    }
    for (int32_t k : {1, 3}) {
        v.restart = 0;
        int32_t zero = 0;
        merge.module.voiceEvent(&zero, &k, 1, 60);
        EXPECT_EQ(v.restart, 1) << k;
    }
    v.restart = 0;
    merge.module.reset();
    EXPECT_EQ(v.restart, 1);
    EXPECT_EQ(v.ll, ll);
}

// ---------------------------------------------------------------------------
// Merge processing
// ---------------------------------------------------------------------------

// Constant input (left 0.5, right -0.25) over a constant dry pair (0.1, 0.2):
// after a first call has glided to the targets, a second call must give the
// steady mix of dry and panned input on every frame.
TEST(MergeProcess, SteadyMixByLawPanAndAmount)
{
    const float L = 0.5f, R = -0.25f, DL = 0.1f, DR = 0.2f;
    const float h = std::sqrt(0.5f);
    struct Case
    {
        const char* what;
        int mode;
        float pan;
        float mix;
        float left, right;
    };
    const Case cases[] = {
        {"mix 0 keeps the dry pair", 0, 40, 0, DL, DR},
        {"mix 100, centre balance", 0, 0, 100, L, R},
        {"balance hard right silences left", 0, 100, 100, 0, R},
        {"pan hard left puts both left", 1, -100, 100, L + R, 0},
        {"pan half right", 1, 50, 100, L * h, L * h + R},
        {"swapped balance", 2, 0, 100, R, L},
        {"swapped pan hard right", 3, 100, 100, 0, L + R},
        {"mono at centre", 4, 0, 100, L + R, L + R},
        {"half mix", 0, 0, 50, 0.5f * DL + 0.5f * L, 0.5f * DR + 0.5f * R},
        {"quarter mix, pan left", 1, -100, 25, 0.75f * DL + 0.25f * (L + R), 0.75f * DR},
    };
    for (const Case& c : cases) {
        MergeRig rig;
        rig.set(Merge::k_pPanMode, static_cast<float>(c.mode));
        rig.set(Merge::k_pPan, c.pan);
        rig.set(Merge::k_pMix, c.mix);
        for (int call = 0; call < 2; ++call) {
            rig.fill(2, L);
            rig.fill(3, R);
            rig.fill(0, DL);
            rig.fill(1, DR);
            rig.run();
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_NEAR(rig.buffer(0)[i], c.left, 1e-5f) << c.what << " frame " << i;
            ASSERT_NEAR(rig.buffer(1)[i], c.right, 1e-5f) << c.what << " frame " << i;
        }
        // The input pair is only read.
        EXPECT_EQ(rig.buffer(2)[63], L);
        EXPECT_EQ(rig.buffer(3)[63], R);
    }
}

// A new value glides linearly across the call (its whole 16n frames), each
// frame one step further, ending on the target; nothing jumps.
TEST(MergeProcess, ChangesGlideAcrossOneCall)
{
    for (int32_t units : {4, 1}) {
        MergeRig rig;
        rig.set(Merge::k_pMix, 100);
        rig.fill(2, 1.0f);
        rig.fill(3, 0.0f);
        rig.run();                   // settle at pan 0: left out = 1
        rig.set(Merge::k_pPan, 100); // balance: the left gain falls to 0
        rig.fill(0, 0.0f);
        rig.run(0, units);
        const int frames = 16 * units;
        const float step = 1.0f / static_cast<float>(frames);
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR(rig.buffer(0)[i], 1.0f - step * static_cast<float>(i + 1), 1e-5f)
                << units << " units, frame " << i;
        EXPECT_NEAR(rig.module.voice(0)->ll, 0.0f, 1e-6f);
        // Frames outside the call's range are not touched.
        for (int i = frames; i < 64; ++i) ASSERT_EQ(rig.buffer(0)[i], 0.0f);
    }

    // The first call after set-up fades in from silence: the dry pair is
    // ramped up, so a mix of 0 leaves the output as it was only from the
    // second call on.
    MergeRig rig;
    rig.set(Merge::k_pMix, 0);
    rig.fill(0, 1.0f);
    rig.run();
    EXPECT_NEAR(rig.buffer(0)[0], 1.0f / 64.0f, 1e-6f);
    EXPECT_NEAR(rig.buffer(0)[63], 1.0f, 1e-5f);
    rig.fill(0, 0.3f);
    rig.run();
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(rig.buffer(0)[i], 0.3f, 1e-6f);
}

TEST(MergeProcess, CallRangeOnlyAndBadRanges)
{
    MergeRig rig;
    rig.set(Merge::k_pMix, 100);
    rig.fill(2, 1.0f);
    rig.fill(3, 1.0f);
    rig.fill(0, -9.0f);
    rig.fill(1, -9.0f);
    rig.run(2, 1); // frames 32..47
    for (int i = 0; i < 64; ++i) {
        const bool inside = i >= 32 && i < 48;
        if (!inside) {
            ASSERT_EQ(rig.buffer(0)[i], -9.0f) << i;
            ASSERT_EQ(rig.buffer(1)[i], -9.0f) << i;
        }
    }
    EXPECT_NEAR(rig.buffer(0)[47], 1.0f, 1e-5f); // the glide ends on the call's last frame

    // Ranges outside the buffer do nothing.
    rig.fill(0, -9.0f);
    for (auto [s, c] : {std::pair{3, 2}, std::pair{-1, 1}, std::pair{0, 0}, std::pair{0, 5}}) {
        rig.run(s, c);
        ASSERT_EQ(rig.buffer(0)[0], -9.0f) << s << "," << c;
        ASSERT_EQ(rig.buffer(0)[63], -9.0f) << s << "," << c;
    }
}

// The pan moves with the last value of the call's range in the source buffer.
TEST(MergeProcess, PanModulationReadsTheRangesLastValue)
{
    struct Case
    {
        int32_t s, c;
        float depth;
        float pan;
        float expectLeft;
    };
    const Case cases[] = {
        {0, 4, 100, 0, 0.0f},    // m = 1: pan +1, left silenced
        {0, 4, -100, 100, 1.0f}, // -1 + 1 = 0: centre
        {1, 2, 100, 0, 0.0f},    // range 1..2: last value index 11
        {0, 4, 50, 0, std::sqrt(0.5f)},
    };
    for (const Case& c : cases) {
        MergeRig rig;
        rig.set(Merge::k_pMix, 100);
        rig.set(Merge::k_pPan, c.pan);
        rig.set(Merge::k_pPanModDepth, c.depth);
        rig.set(Merge::k_pPanModSource, 1);
        float* src = rig.mods.data() + 16;
        std::fill(src, src + 16, -1.0f); // every other value would pan hard left
        src[4 * (c.s + c.c) - 1] = 1.0f;
        for (int call = 0; call < 2; ++call) {
            rig.fill(2, 1.0f);
            rig.fill(3, 1.0f);
            rig.run(c.s, c.c);
        }
        EXPECT_NEAR(rig.buffer(0)[16 * (c.s + c.c) - 1], c.expectLeft, 1e-5f) << c.depth << " " << c.s;
        EXPECT_NEAR(rig.buffer(1)[16 * (c.s + c.c) - 1], 1.0f, 1e-5f) << c.depth << " " << c.s;
    }

    // A source that names no buffer reads 0 instead of memory past the area.
    for (int32_t source : {3, 1000, -2}) {
        MergeRig rig;
        rig.set(Merge::k_pMix, 100);
        rig.set(Merge::k_pPanModDepth, 100);
        rig.module.params()->panModSource = source;
        rig.fill(2, 1.0f);
        rig.run();
        rig.run();
        EXPECT_NEAR(rig.buffer(0)[63], 1.0f, 1e-5f) << source;
    }
    // So does a block without modulation buffers.
    MergeRig rig;
    rig.set(Merge::k_pPanModSource, 1);
    rig.pb.modBuffers = nullptr;
    rig.run();
}

// Input and output pair may be the same buffers: each frame must use the
// input before either output sample is written.
TEST(MergeProcess, SharedPairSwapsCleanly)
{
    MergeRig rig(2, 0, 0);
    rig.set(Merge::k_pMix, 100);
    rig.set(Merge::k_pPanMode, QV_PanLaw::k_balanceRL);
    for (int call = 0; call < 2; ++call) {
        rig.fill(0, 0.5f);
        rig.fill(1, -0.25f);
        rig.run();
    }
    // Dry gain 0: the pair comes out swapped.
    EXPECT_NEAR(rig.buffer(0)[63], -0.25f, 1e-6f);
    EXPECT_NEAR(rig.buffer(1)[63], 0.5f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Channel counts and the split
// ---------------------------------------------------------------------------

TEST(MergeSplit, OtherChannelCountsLeaveBuffersAlone)
{
    for (int32_t channels : {1, 3, 0}) {
        MergeRig merge(channels);
        SplitRig split(channels);
        for (auto* a : {&merge.audio, &split.audio})
            for (size_t i = 0; i < a->size(); ++i) (*a)[i] = static_cast<float>(i) * 0.001f;
        const std::vector<float> before = merge.audio;
        merge.set(Merge::k_pMix, 100);
        merge.run();
        split.run();
        EXPECT_EQ(merge.audio, before) << channels;
        EXPECT_EQ(split.audio, before) << channels;
    }
}

TEST(MergeSplit, SplitCopiesTheRangeOntoTheOtherPair)
{
    SplitRig rig(2, 0, 2);
    for (int i = 0; i < 64; ++i) {
        rig.buffer(0)[i] = static_cast<float>(i);
        rig.buffer(1)[i] = -static_cast<float>(i);
    }
    rig.fill(2, 7.0f);
    rig.fill(3, 7.0f);
    rig.run(1, 2); // frames 16..47
    for (int i = 0; i < 64; ++i) {
        const bool inside = i >= 16 && i < 48;
        ASSERT_EQ(rig.buffer(2)[i], inside ? static_cast<float>(i) : 7.0f) << i;
        ASSERT_EQ(rig.buffer(3)[i], inside ? -static_cast<float>(i) : 7.0f) << i;
        ASSERT_EQ(rig.buffer(0)[i], static_cast<float>(i)); // source untouched
    }
    rig.run(3, 2); // past the buffer: nothing
    EXPECT_EQ(rig.buffer(2)[63], 7.0f);
    rig.run();
    EXPECT_EQ(rig.buffer(3)[63], -63.0f);
}

// ---------------------------------------------------------------------------
// In a circuit: split opens a parallel path, merge brings it back
// ---------------------------------------------------------------------------

TEST(MergeCircuit, ParallelPathThroughSplitAndMerge)
{
    FakeOwner owner(4, 2);
    auto* split = static_cast<Split*>(owner.addModule(new Split(&owner, "ChS1: ChannelSplit1", 2)));
    auto* merge = static_cast<Merge*>(owner.addModule(new Merge(&owner, "ChM1: ChannelMerge1", 2)));
    ASSERT_NE(split, nullptr);
    ASSERT_NE(merge, nullptr);
    owner.build();
    const int32_t pan = owner.findParameter("ChM1", "Pan");
    const int32_t mix = owner.findParameter("ChM1", "Mix");
    const int32_t mode = owner.findParameter("ChM1", "PnMd");
    ASSERT_GE(pan, 0);
    ASSERT_GE(mix, 0);
    ASSERT_GE(mode, 0);
    EXPECT_EQ(merge->params()->mix, 50.0f);
    EXPECT_EQ(merge->params()->channels, 2);

    owner.root()->setOrderCount(0);
    owner.root()->setModule("ChS1: ChannelSplit1", 0, 2);
    owner.root()->setModule("ChM1: ChannelMerge1", 2, 0);

    // Mix 100, swapped balance: the parallel copy replaces the main pair, swapped.
    owner.setParameter(mix, 100, false);
    owner.setParameter(mode, QV_PanLaw::k_balanceRL, false);
    QV_ProcessBlock* pb = owner.getProcessBlock();
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 64; ++i) {
            qvAudioBuffer(pb, 0)[i] = 0.5f;
            qvAudioBuffer(pb, 1)[i] = -0.5f;
        }
        owner.render(0, 4);
    }
    EXPECT_NEAR(qvAudioBuffer(pb, 0)[63], -0.5f, 1e-5f);
    EXPECT_NEAR(qvAudioBuffer(pb, 1)[63], 0.5f, 1e-5f);

    // Half mix, plain balance: dry and parallel copy are the same signal.
    owner.setParameter(mix, 50, false);
    owner.setParameter(mode, QV_PanLaw::k_balanceLR, false);
    owner.setParameter(pan, 0, false);
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 64; ++i) {
            qvAudioBuffer(pb, 0)[i] = 0.25f;
            qvAudioBuffer(pb, 1)[i] = 0.75f;
        }
        owner.render(0, 4);
    }
    EXPECT_NEAR(qvAudioBuffer(pb, 0)[63], 0.25f, 1e-5f);
    EXPECT_NEAR(qvAudioBuffer(pb, 1)[63], 0.75f, 1e-5f);
}

} // namespace
