// The voice mixer: its table and storage, the pan law and volume, the
// attack smoothing of a new voice, the release fade, the voice-finished
// reports, amplitude modulation, linking, and calls with odd ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/QV_SimpleVoiceMixer.h"
#include "module/QV_ModuleOwner.h"
#include "support/FakeOwner.h"
#include "support/ModuleRig.h"

namespace {

using VM = QV_SimpleVoiceMixer;

// Modulation buffers of the rig: 0 "none", 1 and 2 the two members of the
// alternate list (positions 0 and 1), 3 a modulation source, 4 a pan source.
constexpr int kVcaA = 1, kVcaB = 2, kModBuf = 3, kPanBuf = 4, kNumMods = 5;
// Audio buffers: outputs 0 and 1, voice input 2 (and 3 for stereo), 4 and 5
// for a linked mixer's input.
constexpr int kIn = 2, kNumAudio = 6;

// The module owner these tests use.
struct MixOwner : qv_test::RigOwner
{
    MixOwner() : RigOwner(0) { numModSources = 5; }
};

// One mixer with its memory for several voices, defaults written as the
// parameter manager would, the VCA source at 1.0 and active.
struct Rig
{
    MixOwner owner;
    VM module;
    qv_test::ModuleMemory memory;
    std::vector<float> audio = std::vector<float>(64 * kNumAudio, 0.0f);
    std::vector<float> mods = std::vector<float>(16 * kNumMods, 0.0f);
    std::vector<int32_t> active = std::vector<int32_t>(kNumMods, 1);
    int32_t altList[2] = {kVcaA, kVcaB};
    std::vector<QV_CircuitEntry> entries;
    QV_ProcessFunction fn = nullptr;

    explicit Rig(int32_t channels = 1, int32_t voices = 1) : module(&owner, "VCA1: VoiceMix", channels, 0)
    {
        QV_ProcessBlock& pb = owner.pb;
        qvSetSampleRate(&pb, 44100.0);
        pb.audioBuffers = audio.data();
        pb.numAudioBuffers = kNumAudio;
        pb.modBuffers = mods.data();
        pb.numModBuffers = kNumMods;
        pb.modBufferInts = active.data();
        pb.altSources = altList;
        pb.altSourceCount = 2;

        const int32_t stride = module.getSubtreeVoiceSize();

        memory.assign(module, &pb, voices);
        for (int i = 0; i < module.getNumParameters(); ++i) set(i, module.getParameterInfo(i)->defaultValue);
        for (int32_t v = 0; v < voices; ++v) {
            QV_CircuitEntry e{};
            e.voiceData = reinterpret_cast<float*>(memory.voiceMemory() + static_cast<ptrdiff_t>(v) * stride);
            e.parameterBlock = module.getParameterBlock();
            e.module = &module;
            e.inputBuffer = kIn;
            e.outputBuffer = 0;
            e.voiceIndex = static_cast<uint8_t>(v);
            e.flags = 3;
            entries.push_back(e);
        }
        fn = module.getProcessFunction(&pb);
        fillMod(kVcaA, 1.0f);
    }

    void set(int local, float v)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(p) = v;
    }
    VM::Params& p() { return *module.params(); }
    VM::Voice& v(int i = 0) { return *module.voice(i); }
    float* buf(int n) { return audio.data() + 64 * n; }
    void fillAudio(int n, float x) { std::fill(buf(n), buf(n) + 64, x); }
    void fillMod(int m, float x) { std::fill(mods.begin() + 16 * m, mods.begin() + 16 * (m + 1), x); }
    void clearOutputs() { std::fill(audio.begin(), audio.begin() + 128, 0.0f); }
    bool finished(int voice = 0) const
    {
        return (entries[static_cast<size_t>(voice)].flags & k_entryVoiceFinished) != 0;
    }
    void event(int voice, int kind)
    {
        int32_t vi = voice, k = kind;
        module.voiceEvent(&vi, &k, 0.0f, 0.0f);
    }
    void run(int32_t s = 0, int32_t n = 4, int voice = 0)
    {
        fn(&s, &n, &entries[static_cast<size_t>(voice)], &owner.pb);
    }
    // Renders one full buffer of a constant input and returns the sum of the
    // absolute outputs.
    float renderDc(float x = 1.0f, int voice = 0)
    {
        clearOutputs();
        fillAudio(kIn, x);
        run(0, 4, voice);
        float sum = 0.0f;
        for (int i = 0; i < 128; ++i) sum += std::fabs(audio[static_cast<size_t>(i)]);
        return sum;
    }
};

// ---------------------------------------------------------------------------
// Table, storage and construction
// ---------------------------------------------------------------------------

TEST(VoiceMixerTable, RecordsCountsAndValueNames)
{
    Rig rig;
    VM& m = rig.module;
    EXPECT_EQ(m.getVoiceDataSize(), 92);
    EXPECT_EQ(m.getParameterDataSize(), 52);
    EXPECT_EQ(m.getNumParameters(), 9);
    EXPECT_EQ(m.getFlags() & 0x40010, 0x40010);
    EXPECT_EQ(m.getKindWord(), 1);
    EXPECT_EQ(m.getNumChannels(), 1);
    EXPECT_EQ(m.getNumModBuffers(), 0);
    EXPECT_EQ(m.getNumModSources(), 0);

    struct Row
    {
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
    };
    const Row rows[9] = {
        {"Pan", "Pan", k_float, -100, 100, 0, 15},       {"Vol", "Volume", k_float, 0, 100, 30, 15},
        {"Gate", "Gate", k_int, 0, 0, 0, 0x10110},       {"VCA", "VCA", k_int, 0, 0, 0, 0x500010},
        {"ModSrc", "Modulation", k_int, 0, 0, 0, 16},    {"ModDpt", "ModDepth", k_float, -100, 100, 0, 15},
        {"PanSrc", "PanModulation", k_int, 0, 0, 0, 16}, {"PanDpt", "PanModDepth", k_float, -100, 100, 0, 15},
        {"AttS", "AttackSmooth", k_int, 0, 1, 1, 0},
    };
    for (int i = 0; i < 9; ++i) {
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
    EXPECT_EQ(m.getParameterInfo(9), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);

    const char* list = nullptr;
    ASSERT_EQ(m.getValueNames(8, &list), 2);
    EXPECT_STREQ(list, "off");
    EXPECT_STREQ(list + 32, "on");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.getValueNames(i, &list), 0) << i;

    Rig stereo(2);
    EXPECT_EQ(stereo.module.getProcessFunction(&stereo.owner.pb), &VM::processStereo);
    EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), &VM::processMono);
}

TEST(VoiceMixerTable, PointersSetupAndSelectorRounding)
{
    Rig rig;
    VM::Params& p = rig.p();
    const void* fields[9] = {&p.pan,      &p.volume,    &p.gate,     &p.vca,         &p.modSource,
                             &p.modDepth, &p.panSource, &p.panDepth, &p.attackSmooth};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.module.getParameterPointer(i), fields[i]) << i;
    EXPECT_EQ(rig.module.getParameterPointer(9), nullptr);

    // Set-up words come from the object; voice 0 starts.
    Rig other(1);
    rig.module.link(2, &other.module);
    rig.module.setDepthAsPan(1);
    rig.v().start = 0;
    rig.module.initProcessData(&rig.owner.pb);
    EXPECT_EQ(p.outputBuffer, 0);
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.linkIndex, 2);
    EXPECT_EQ(p.depthAsPan, 1);
    EXPECT_EQ(rig.v().start, 1);

    struct Case
    {
        int local;
        float value;
        int32_t stored;
    };
    const Case cases[] = {{2, 2.4f, 2}, {3, 2.5f, 3}, {4, -0.6f, -1}, {4, 6.49f, 6}};
    for (const Case& c : cases) {
        int32_t local = c.local;
        float v = c.value, x = 0.0f;
        rig.module.parameterChanged(&local, &v, &x);
        EXPECT_EQ(*static_cast<int32_t*>(rig.module.getParameterPointer(c.local)), c.stored) << c.value;
    }
}

// The module placed in a circuit the way the instrument does it: its
// parameters reach the table with their defaults and it joins the chain of
// voice-event receivers.
TEST(VoiceMixerTable, BuildsInACircuit)
{
    FakeOwner owner(4, 2);
    auto* mixer = static_cast<VM*>(owner.addModule(new VM(&owner, "VCA1: VoiceMix", 1, 0)));
    owner.build();
    const int32_t att = owner.findParameter("VCA1", "AttS");
    const int32_t vol = owner.findParameter("VCA1", "Vol");
    ASSERT_GE(att, 0);
    ASSERT_GE(vol, 0);
    EXPECT_EQ(*static_cast<int32_t*>(owner.storage(att)), 1);
    EXPECT_EQ(*static_cast<float*>(owner.storage(vol)), 30.0f);
    EXPECT_EQ(mixer->getAttackSmooth(), 1);
    bool inChain = false;
    for (QV_AudioObject* m = owner.voiceEventHead(); m; m = m->getNextVoiceEventReceiver()) inChain |= m == mixer;
    EXPECT_TRUE(inChain);
}

// ---------------------------------------------------------------------------
// Pan and volume
// ---------------------------------------------------------------------------

TEST(VoiceMixerGain, PanLawVolumeAndPanModulation)
{
    struct Case
    {
        float pan, vol, panMod, panDepth;
        int depthAsPan, panSrc;
        float left, right;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 100, 0, 0, 0, 0, h, h},
        {-100, 50, 0, 0, 0, 0, 0.5f, 0.0f},
        {100, 30, 0, 0, 0, 0, 0.0f, 0.3f},
        {50, 100, 0, 0, 0, 0, std::sqrt(0.25f), std::sqrt(0.75f)},
        // The pan source adds depth x value, and the sum is held inside +-100.
        {0, 100, 0.5f, -100, 0, kPanBuf, std::sqrt(0.75f), std::sqrt(0.25f)},
        {80, 100, 1.0f, 50, 0, kPanBuf, 0.0f, 1.0f},
        // Depth as pan: without a pan source the depth itself is the pan.
        {100, 100, 0, -100, 1, 0, 1.0f, 0.0f},
        {100, 100, 1.0f, -100, 1, kPanBuf, h, h},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(VM::k_pAttackSmooth, 0);
        rig.set(VM::k_pPan, c.pan);
        rig.set(VM::k_pVolume, c.vol);
        rig.set(VM::k_pPanSource, static_cast<float>(c.panSrc));
        rig.set(VM::k_pPanDepth, c.panDepth);
        rig.fillMod(kPanBuf, c.panMod);
        rig.module.setDepthAsPan(c.depthAsPan);
        rig.module.initProcessData(&rig.owner.pb);
        rig.renderDc(1.0f);
        for (int f : {0, 37, 63}) {
            EXPECT_NEAR(rig.buf(0)[f], c.left, 1e-6f) << c.pan << " " << c.panMod << " frame " << f;
            EXPECT_NEAR(rig.buf(1)[f], c.right, 1e-6f) << c.pan << " " << c.panMod << " frame " << f;
        }
    }
}

// ---------------------------------------------------------------------------
// Voice start and attack smoothing
// ---------------------------------------------------------------------------

TEST(VoiceMixerAttack, SmoothedStartFadesInAndInstantStartDoesNot)
{
    const float target = std::sqrt(0.5f);
    {
        Rig rig; // AttackSmooth 1
        rig.set(VM::k_pVolume, 100);
        rig.renderDc(1.0f);
        for (int f = 0; f < 64; ++f) {
            const float amp = f < 4 ? 0.25f * static_cast<float>(f + 1) : 1.0f;
            const float t = static_cast<float>(f + 1) / 64.0f; // gain ramp and attack factor alike
            EXPECT_NEAR(rig.buf(0)[f], amp * t * t * target, 1e-5f) << f;
            EXPECT_NEAR(rig.buf(1)[f], rig.buf(0)[f], 1e-7f) << f;
        }
        EXPECT_EQ(rig.v().attackRamp, 1.0f);
        EXPECT_EQ(rig.v().start, 0);
        // The next call runs at full level.
        rig.renderDc(1.0f);
        EXPECT_NEAR(rig.buf(0)[0], target, 1e-6f);
    }
    {
        Rig rig;
        rig.set(VM::k_pVolume, 100);
        rig.set(VM::k_pAttackSmooth, 0);
        rig.renderDc(1.0f);
        for (int f : {0, 1, 5, 63}) EXPECT_NEAR(rig.buf(0)[f], target, 1e-6f) << f;
    }
    {
        // A call shorter than the attack keeps ramping into the next one.
        Rig rig;
        rig.set(VM::k_pVolume, 100);
        rig.fillAudio(kIn, 1.0f);
        rig.run(0, 1);
        EXPECT_NEAR(rig.v().attackRamp, 16.0f / 64.0f, 1e-7f);
        EXPECT_NEAR(rig.v().leftGain, target, 1e-7f); // gains reach the target within a call
        rig.run(1, 3);
        EXPECT_EQ(rig.v().attackRamp, 1.0f);
        EXPECT_NEAR(rig.buf(0)[16], 17.0f / 64.0f * target, 1e-5f);
    }
}

TEST(VoiceMixerAttack, VoiceStartClearsOldStateAndTheFinishedFlag)
{
    Rig rig(1, 3);
    rig.set(VM::k_pVolume, 100);
    rig.renderDc(1.0f, 1);
    rig.event(1, 2);
    for (int i = 0; i < 8; ++i) rig.renderDc(1.0f, 1);
    ASSERT_TRUE(rig.finished(1));
    EXPECT_EQ(rig.renderDc(1.0f, 1), 0.0f);

    rig.event(1, 1);
    EXPECT_EQ(rig.v(1).start, 1);
    EXPECT_EQ(rig.v(1).releaseCountdown, 0);
    rig.renderDc(1.0f, 1);
    EXPECT_FALSE(rig.finished(1));
    EXPECT_GT(rig.buf(0)[63], 0.5f);
    EXPECT_NEAR(rig.buf(0)[0], 0.25f * (1.0f / 64) * (1.0f / 64) * std::sqrt(0.5f), 1e-6f); // faded in again

    // Events for voices the module does not have, and unknown kinds, change nothing.
    const VM::Voice before = rig.v(2);
    rig.event(7, 2);
    rig.event(-1, 1);
    rig.event(2, 3);
    EXPECT_EQ(std::memcmp(&before, &rig.v(2), sizeof before), 0);

    // reset restarts every voice.
    for (int i = 0; i < 3; ++i) rig.v(i).start = 0;
    rig.event(0, 2);
    rig.module.reset();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.v(i).start, 1) << i;
        EXPECT_EQ(rig.v(i).releaseCountdown, 0) << i;
    }
}

// ---------------------------------------------------------------------------
// Release, finished reports
// ---------------------------------------------------------------------------

TEST(VoiceMixerRelease, FadesToSilenceIn28BlocksWhileTheVcaStillRuns)
{
    for (int32_t chunk : {4, 3, 1}) {
        Rig rig;
        rig.set(VM::k_pVolume, 100);
        rig.set(VM::k_pAttackSmooth, 0);
        rig.renderDc(1.0f);
        rig.event(0, 2);
        EXPECT_EQ(rig.v().releaseCountdown, 28);
        int32_t blocks = 0;
        float last = 1.0f;
        bool reported = false;
        while (blocks < 40) {
            rig.clearOutputs();
            rig.fillAudio(kIn, 1.0f);
            for (int32_t s = 0; s + chunk <= 4; s += chunk) {
                rig.run(s, chunk);
                blocks += chunk;
                if (!reported && rig.finished()) {
                    reported = true;
                    EXPECT_GE(blocks, 28) << chunk;
                    EXPECT_LT(blocks, 28 + chunk) << chunk;
                }
            }
            float peak = 0.0f;
            for (int i = 0; i < 64; ++i) peak = std::max(peak, rig.buf(0)[i]);
            EXPECT_LE(peak, last + 1e-6f) << chunk << " at block " << blocks;
            last = peak;
        }
        EXPECT_TRUE(reported) << chunk;
        // Long after the fade: silent, still reported, the VCA source still active.
        EXPECT_EQ(last, 0.0f) << chunk;
        EXPECT_TRUE(rig.finished()) << chunk;
        EXPECT_EQ(rig.active[kVcaA], 1);
    }
}

TEST(VoiceMixerRelease, FadeFollowsTheSquaredLevel)
{
    Rig rig;
    rig.set(VM::k_pAttackSmooth, 0);
    rig.fillMod(kVcaA, 0.8f);
    rig.renderDc(1.0f);
    rig.event(0, 2);
    rig.renderDc(1.0f);
    // After one call the level stands at 1 - 4/28 and fell evenly over its 16 values.
    const float end = 1.0f - 4.0f / 28.0f;
    EXPECT_NEAR(rig.v().releaseLevel, end, 1e-6f);
    for (int k : {0, 7, 15}) {
        const float level = 1.0f + (end - 1.0f) * static_cast<float>(k + 1) / 16.0f;
        EXPECT_NEAR(rig.v().released[k], 0.8f * level * level, 1e-5f) << k;
    }
    EXPECT_EQ(rig.v().releaseCountdown, 24);
    EXPECT_FALSE(rig.finished());
}

TEST(VoiceMixerRelease, InactiveVcaBufferAndLinkedFinishedTest)
{
    struct Case
    {
        int32_t linkIndex;
        bool incoming;
        bool vcaActive;
        bool finished;
    };
    const Case cases[] = {
        {0, false, true, false},  {0, false, false, true}, // reported on the same call
        {0, true, true, true},                             // an unlinked mixer leaves an earlier report standing
        {1, false, false, false},                          // linked: only what came in counts
        {1, true, false, true},   {1, true, true, false},  // linked: the incoming report is taken back
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.module.link(c.linkIndex, nullptr);
        rig.module.initProcessData(&rig.owner.pb);
        rig.renderDc(1.0f); // the start clears the flag
        rig.active[kVcaA] = c.vcaActive ? 1 : 0;
        if (c.incoming) rig.entries[0].flags |= k_entryVoiceFinished;
        rig.renderDc(1.0f);
        EXPECT_EQ(rig.finished(), c.finished)
            << "link " << c.linkIndex << " incoming " << c.incoming << " active " << c.vcaActive;
    }
}

// ---------------------------------------------------------------------------
// Mixing, modulation and linking
// ---------------------------------------------------------------------------

TEST(VoiceMixerMix, VoicesAddUpAndInputsAreCleared)
{
    Rig rig(1, 2);
    rig.set(VM::k_pAttackSmooth, 0);
    rig.set(VM::k_pVolume, 100);
    rig.set(VM::k_pPan, -100);
    rig.clearOutputs();
    rig.fillAudio(kIn, 0.5f);
    rig.run(0, 4, 0);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(rig.buf(kIn)[i], 0.0f) << i;
    rig.fillAudio(kIn, 0.25f);
    rig.run(0, 4, 1);
    EXPECT_NEAR(rig.buf(0)[10], 0.75f, 1e-6f);
    EXPECT_EQ(rig.buf(1)[10], 0.0f);
    EXPECT_EQ(rig.buf(kIn)[10], 0.0f);

    // Stereo: each input feeds its own side, pan acts as a balance.
    Rig st(2);
    st.set(VM::k_pAttackSmooth, 0);
    st.set(VM::k_pVolume, 100);
    st.fillAudio(kIn, 1.0f);
    st.fillAudio(kIn + 1, -0.5f);
    st.run();
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(st.buf(0)[20], h, 1e-6f);
    EXPECT_NEAR(st.buf(1)[20], -0.5f * h, 1e-6f);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(st.buf(kIn)[i], 0.0f);
        ASSERT_EQ(st.buf(kIn + 1)[i], 0.0f);
    }
}

TEST(VoiceMixerMix, AmplitudeModulationAndAlternateVcaSelection)
{
    Rig rig;
    rig.set(VM::k_pAttackSmooth, 0);
    rig.set(VM::k_pVolume, 100);
    rig.set(VM::k_pPan, -100);
    rig.set(VM::k_pModSource, kModBuf);
    rig.set(VM::k_pModDepth, 50);
    rig.fillMod(kModBuf, 1.0f);
    rig.fillMod(kVcaA, 0.4f);
    rig.fillMod(kVcaB, 0.9f);
    rig.renderDc(1.0f);
    EXPECT_NEAR(rig.buf(0)[30], 1.5f * 0.4f, 1e-6f);

    // Position 1 of the alternate list is buffer 2.
    rig.set(VM::k_pVca, 1);
    rig.renderDc(1.0f);
    EXPECT_NEAR(rig.buf(0)[63], 1.5f * 0.9f, 1e-6f);
    // Within a call the amplitude glides to each new value over 4 frames.
    rig.mods[16 * kVcaB + 2] = 0.1f;
    rig.renderDc(1.0f);
    EXPECT_NEAR(rig.buf(0)[8], 1.5f * (0.9f + (0.1f - 0.9f) * 0.25f), 1e-5f);
    EXPECT_NEAR(rig.buf(0)[11], 1.5f * 0.1f, 1e-5f);

    // A position the list does not have reads silence (after the glide
    // down from the last amplitude), without a crash.
    rig.set(VM::k_pVca, 5);
    rig.renderDc(1.0f);
    EXPECT_EQ(rig.renderDc(1.0f), 0.0f);
    rig.set(VM::k_pVca, 0);
    rig.renderDc(1.0f);
    ASSERT_GT(rig.renderDc(1.0f), 0.0f);
    rig.owner.pb.altSources = nullptr;
    rig.renderDc(1.0f);
    EXPECT_EQ(rig.renderDc(1.0f), 0.0f);
    EXPECT_EQ(rig.buf(kIn)[0], 0.0f);
}

TEST(VoiceMixerMix, LinkedMixerReadsItsOffsetInputAndFollowsTheLinkedAttackSmooth)
{
    Rig first;
    Rig rig;
    first.set(VM::k_pAttackSmooth, 0);
    EXPECT_TRUE(rig.module.isUnlinked());
    EXPECT_EQ(rig.module.getLinkedParameterBlock(), nullptr);
    EXPECT_EQ(rig.module.getAttackSmooth(), 1);

    rig.module.link(2, &first.module);
    EXPECT_FALSE(rig.module.isUnlinked());
    EXPECT_EQ(rig.module.getLinkedParameterBlock(), first.module.getParameterBlock());
    EXPECT_EQ(rig.module.getAttackSmooth(), 0);
    EXPECT_EQ(rig.p().linkIndex, 0); // taken at the next set-up
    rig.module.initProcessData(&rig.owner.pb);

    rig.set(VM::k_pVolume, 100);
    rig.set(VM::k_pPan, 100);
    rig.clearOutputs();
    rig.fillAudio(kIn, 9.0f);
    rig.fillAudio(kIn + 2, 0.5f);
    rig.run();
    // Instant start (the linked mixer's AttackSmooth is off), input kIn + 2.
    EXPECT_NEAR(rig.buf(1)[0], 0.5f, 1e-6f);
    EXPECT_EQ(rig.buf(kIn + 2)[0], 0.0f);
    EXPECT_EQ(rig.buf(kIn)[0], 9.0f);
}

// ---------------------------------------------------------------------------
// Odd ranges
// ---------------------------------------------------------------------------

TEST(VoiceMixerRange, EmptyCallOnlyHandlesStartReleaseAndFinishedTest)
{
    Rig rig;
    rig.fillAudio(kIn, 1.0f);
    rig.entries[0].flags |= k_entryVoiceFinished;
    rig.active[kVcaA] = 0;
    rig.run(4, 0);
    EXPECT_EQ(rig.v().start, 0);
    EXPECT_TRUE(rig.finished()); // cleared by the start, set again by the test
    EXPECT_EQ(rig.buf(kIn)[63], 1.0f);
    EXPECT_EQ(rig.buf(0)[63], 0.0f);

    rig.active[kVcaA] = 1;
    rig.event(0, 2);
    rig.run(2, 0);
    EXPECT_EQ(rig.v().releaseCountdown, 28);
    EXPECT_EQ(rig.v().releaseLevel, 1.0f);
    EXPECT_TRUE(std::isfinite(rig.v().releaseLevel));

    // Ranges outside the buffer are refused without touching anything.
    const std::vector<float> before = rig.audio;
    const VM::Voice voiceBefore = rig.v();
    for (auto [s, n] : {std::pair{3, 2}, std::pair{0, -1}, std::pair{-1, 1}, std::pair{5, 0}}) {
        rig.run(s, n);
        EXPECT_EQ(rig.audio, before) << s << "," << n;
        EXPECT_EQ(std::memcmp(&voiceBefore, &rig.v(), sizeof voiceBefore), 0) << s << "," << n;
    }
}

} // namespace
