// The stereo delay and its write head: table and records, note-length delay
// times, line allocation across sample rates, echo timing per side, feedback
// and crossfeed, mix, the automatic loop gain with its LED, resets, linked
// switching in a circuit and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/QV_STD.h"
#include "dsp/QV_SDelay.h"
#include "module/QV_CircuitObject.h"
#include "support/FakeOwner.h"

namespace {

using SD = QV_SDelay;
using WH = QV_SDelayWriteHead;

// The pair as the editions wire it: the delay reads into buffers 2/3, the
// write head takes 2/3 as its input and mixes into the main pair 0/1.
struct Rig
{
    FakeOwner owner;
    SD* delay = nullptr;
    WH* head = nullptr;
    long frame = 0;

    explicit Rig(double rate = 44100.0, double tempo = 120.0)
    {
        delay = static_cast<SD*>(owner.addModule(new SD(&owner, "Dly1: Delay1")));
        head = static_cast<WH*>(owner.addModule(new WH(delay, &owner, "DlyW1: DelayWrite1")));
        delay->addWriteHead(head);
        owner.build();
        QV_CircuitObject* root = owner.root();
        root->setOrderCount(0);
        root->setModule("Dly1: Delay1", 2, 2);
        root->setModule("DlyW1: DelayWrite1", 2, 0);
        QV_ProcessBlock* pb = owner.getProcessBlock();
        qvSetSampleRate(pb, rate);
        pb->tempo = tempo;
        delay->reset();
    }

    SD::Params& p() { return *delay->params(); }
    SD::Voice& v() { return *delay->voice(0); }
    float* buffer(int n) { return qvAudioBuffer(owner.getProcessBlock(), n); }

    // Renders frames (a multiple of 64): dry signal in, main pair out.
    template <class F>
    void run(long frames, F dry, std::vector<float>* outL = nullptr, std::vector<float>* outR = nullptr)
    {
        for (long done = 0; done < frames; done += 64) {
            for (int i = 0; i < 64; ++i) {
                buffer(0)[i] = dry(frame + i, 0);
                buffer(1)[i] = dry(frame + i, 1);
            }
            owner.render(0, 4);
            frame += 64;
            if (outL) outL->insert(outL->end(), buffer(0), buffer(0) + 64);
            if (outR) outR->insert(outR->end(), buffer(1), buffer(1) + 64);
        }
    }
    void silence(long frames, std::vector<float>* l = nullptr, std::vector<float>* r = nullptr)
    {
        run(
            frames, [](long, int) { return 0.0f; }, l, r);
    }
};

// A unit impulse on the chosen sides at frame `at`.
auto impulse(long at, bool left = true, bool right = true)
{
    return [=](long n, int ch) { return n == at && (ch == 0 ? left : right) ? 1.0f : 0.0f; };
}

// Index of the largest magnitude in [from, to).
long peakIndex(const std::vector<float>& v, long from, long to)
{
    long best = from;
    for (long i = from; i < to; ++i)
        if (std::fabs(v[static_cast<size_t>(i)]) > std::fabs(v[static_cast<size_t>(best)])) best = i;
    return best;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

TEST(SDelayTable, RecordsNamesAndPointers)
{
    Rig rig;
    SD& d = *rig.delay;
    EXPECT_EQ(d.getNumParameters(), 6);
    EXPECT_EQ(d.getNumChannels(), 2);
    EXPECT_EQ(d.getFlags() & 0x1000010, 0x1000010);
    EXPECT_EQ(d.getNumModSources(), 0);
    EXPECT_EQ(rig.head->getNumParameters(), 0);
    EXPECT_EQ(rig.head->getNumChannels(), 2);
    EXPECT_EQ(rig.head->getFlags() & 0x1000010, 0x10);

    struct Row
    {
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
    };
    const Row rows[6] = {
        {"SncL", "Sync Left", k_int, 0, 16, 4, 0x4},   {"SncR", "Sync Right", k_int, 0, 16, 4, 0x4},
        {"FeeB", "Feedback", k_float, 0, 100, 0, 0xf}, {"CrsB", "Crossfeed", k_float, 0, 100, 0, 0xf},
        {"Mix", "Mix", k_float, 0, 100, 0, 0xf},       {"LED", "LED", k_meter, 0, 10, 0, 0x0},
    };
    SD::Params& p = rig.p();
    void* fields[6] = {&p.syncLeft, &p.syncRight, &p.feedback, &p.crossfeed, &p.mix, &p.led};
    for (int i = 0; i < 6; ++i) {
        const params_Info* r = d.getParameterInfo(i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->shortName, rows[i].s);
        EXPECT_STREQ(r->name, rows[i].n);
        EXPECT_EQ(r->type, rows[i].type) << rows[i].s;
        EXPECT_EQ(r->minValue, rows[i].lo) << rows[i].s;
        EXPECT_EQ(r->maxValue, rows[i].hi) << rows[i].s;
        EXPECT_EQ(r->defaultValue, rows[i].def) << rows[i].s;
        EXPECT_EQ(r->flags, rows[i].flags) << rows[i].s;
        EXPECT_EQ(d.getParameterPointer(i), fields[i]) << rows[i].s;
    }
    EXPECT_EQ(d.getParameterInfo(6), nullptr);
    EXPECT_EQ(d.getParameterPointer(6), nullptr);
    // Defaults reached the block through the owner.
    EXPECT_EQ(p.syncLeft, 4);
    EXPECT_EQ(p.syncRight, 4);

    for (int local : {0, 1}) {
        const char* names = nullptr;
        ASSERT_EQ(d.getValueNames(local, &names), 17);
        EXPECT_STREQ(names, "1/64");
        EXPECT_STREQ(names + 32 * 4, "1/4");
        EXPECT_STREQ(names + 32 * 7, "1/32 dot");
        EXPECT_STREQ(names + 32 * 16, "1/1 trip");
    }
    const char* none = nullptr;
    EXPECT_EQ(d.getValueNames(2, &none), 0);

    // The write head points at the delay's first record and parameter block.
    EXPECT_EQ(rig.head->voice()->delayVoice, rig.delay->voice(0));
    EXPECT_EQ(rig.head->params()->delayParams, rig.delay->params());
    EXPECT_EQ(rig.head->getDelay(), rig.delay);
}

TEST(SDelayTable, WriteHeadListIsBounded)
{
    FakeOwner owner;
    SD d(&owner, "Dly1: Delay1");
    std::vector<std::unique_ptr<WH>> heads;
    for (int i = 0; i < 17; ++i) heads.push_back(std::make_unique<WH>(&d, &owner, "DlyW1: DelayWrite1"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.addWriteHead(heads[static_cast<size_t>(i)].get()), i);
    EXPECT_EQ(d.addWriteHead(heads[16].get()), 16); // refused, nothing overwritten
    EXPECT_EQ(d.addWriteHead(nullptr), 16);
    QV_AudioObject** list = nullptr;
    ASSERT_EQ(d.getLinkedModules(&list), 16);
    EXPECT_EQ(list[0], heads[0].get());
    EXPECT_EQ(list[15], heads[15].get());
}

// ---------------------------------------------------------------------------
// Delay times and the line
// ---------------------------------------------------------------------------

TEST(SDelayTime, NoteLengthsAtTempo)
{
    const int32_t half44 = 3 * 44100;
    struct Case
    {
        int32_t sync;
        double fs;
        double tempo;
        int32_t half;
        int32_t expected;
    };
    const Case cases[] = {
        {4, 48000, 120, 3 * 48000, 24000},    // 1/4
        {3, 44100, 120, half44, 11025},       // 1/8
        {6, 44100, 120, half44, 88200},       // 1/1
        {11, 44100, 120, half44, 66150},      // 1/2 dot: not one sample short
        {13, 44100, 120, half44, 7350},       // 1/8 trip
        {9, 44100, 100, half44, 19845},       // 1/8 dot
        {16, 44100, 40, half44, half44 - 64}, // 1/1 trip at 40 bpm: limited
        {4, 44100, 0, half44, half44 - 64},   // no tempo: limited, not undefined
        {4, 44100, std::numeric_limits<double>::quiet_NaN(), half44, half44 - 64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SD::delaySamples(c.sync, c.fs, c.tempo, c.half), c.expected) << "sync " << c.sync << " @ " << c.tempo;
}

TEST(SDelayLine, AllocatedPerRateAndSilentAfterReset)
{
    struct Case
    {
        double rate;
        int32_t allocated;
    };
    const Case cases[] = {{22050, 44100}, {44100, 44100}, {96000, 96000}};
    for (const Case& c : cases) {
        Rig rig(c.rate);
        EXPECT_EQ(rig.p().allocatedRate, c.allocated);
        EXPECT_EQ(rig.p().lineLength, 6 * c.allocated);
        ASSERT_NE(rig.v().line, nullptr);
        EXPECT_EQ(rig.v().line[6 * c.allocated - 1], 0.0f);
    }

    Rig rig;
    rig.p().mix = 100;
    rig.run(1024, [](long, int) { return 0.5f; });
    float* line = rig.v().line;
    EXPECT_NE(rig.v().writePos, 0);
    // Same rate: the line stays; what it held is no longer read.
    rig.delay->reset();
    EXPECT_EQ(rig.v().line, line);
    EXPECT_EQ(rig.v().writePos, 0);
    EXPECT_EQ(rig.v().dcLeftOut, 0.0f);
    EXPECT_EQ(rig.v().resetRequest, 1);
    EXPECT_EQ(rig.v().filled, 0);
    {
        // The old signal never comes out again: silence in, silence out over
        // more than a delay time ("1/4" at 120: 22050 samples).
        std::vector<float> l, r;
        rig.silence(24000, &l, &r);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
    }
    // A new rate: a new line of the new length.
    const int32_t liveBefore = QV_STD::memoryStats().liveBlocks;
    qvSetSampleRate(rig.owner.getProcessBlock(), 88200);
    rig.delay->reset();
    EXPECT_EQ(rig.p().lineLength, 6 * 88200);
    EXPECT_EQ(rig.p().allocatedRate, 88200);
    EXPECT_EQ(QV_STD::memoryStats().liveBlocks, liveBefore); // the old one was freed
}

TEST(SDelayLine, DestructorFreesTheLine)
{
    const int32_t before = QV_STD::memoryStats().liveBlocks;
    {
        Rig rig;
        ASSERT_NE(rig.v().line, nullptr);
    }
    EXPECT_EQ(QV_STD::memoryStats().liveBlocks, before);
}

// ---------------------------------------------------------------------------
// Echoes
// ---------------------------------------------------------------------------

// An impulse comes back exactly one delay time later on each side, each side
// at its own note length; with mix 100 only the delayed signal is heard.
TEST(SDelayEcho, EachSideAtItsOwnTime)
{
    struct Case
    {
        int32_t syncL, syncR;
        double tempo;
        long at;
    };
    const Case cases[] = {
        {4, 4, 120, 10},  // 1/4 both: 22050
        {3, 13, 120, 37}, // 1/8 left (11025), 1/8 trip right (7350)
        {2, 5, 150, 500}, // 1/16 left (4410), 1/2 right (35280)
    };
    for (const Case& c : cases) {
        Rig rig(44100, c.tempo);
        rig.p().syncLeft = c.syncL;
        rig.p().syncRight = c.syncR;
        rig.p().mix = 100;
        const long dL = SD::delaySamples(c.syncL, 44100, c.tempo, 3 * 44100);
        const long dR = SD::delaySamples(c.syncR, 44100, c.tempo, 3 * 44100);
        std::vector<float> l, r;
        rig.run((std::max(dL, dR) + c.at) / 64 * 64 + 256, impulse(c.at), &l, &r);
        EXPECT_EQ(l[static_cast<size_t>(c.at)], 0.0f); // the dry impulse is mixed out
        EXPECT_EQ(peakIndex(l, 0, static_cast<long>(l.size())), c.at + dL) << c.syncL;
        EXPECT_EQ(peakIndex(r, 0, static_cast<long>(r.size())), c.at + dR) << c.syncR;
        EXPECT_FLOAT_EQ(l[static_cast<size_t>(c.at + dL)], 1.0f);
        EXPECT_FLOAT_EQ(r[static_cast<size_t>(c.at + dR)], 1.0f);
    }
}

// Past the end of the line the write and read positions start again at its
// beginning: an echo written just before the turn (and read across it) and
// one written after it come out whole and on time.
TEST(SDelayEcho, EchoesAcrossTheEndOfTheLine)
{
    Rig rig(44100, 120);
    rig.p().mix = 100;
    const long h = rig.p().lineLength / 2;
    const long d = SD::delaySamples(rig.p().syncLeft, 44100, 120, h);
    const long first = h - 10, second = h + 30000;
    std::vector<float> l;
    rig.run((second + d) / 64 * 64 + 128, [=](long n, int) { return n == first || n == second ? 1.0f : 0.0f; }, &l);
    for (long at : {first, second}) {
        EXPECT_NEAR(l[static_cast<size_t>(at + d)], 1.0f, 0.01f) << at;
        EXPECT_EQ(peakIndex(l, at + d - 64, at + d + 64), at + d) << at;
    }
}

TEST(SDelayEcho, MixZeroLeavesTheMainSignalButWritesTheLine)
{
    Rig rig;
    rig.p().mix = 0;
    auto dry = [](long n, int ch) { return std::sin(0.01f * static_cast<float>(n)) * (ch ? 0.3f : 0.7f); };
    std::vector<float> l, r;
    rig.run(4096, dry, &l, &r);
    for (long n = 0; n < 4096; ++n) {
        ASSERT_EQ(l[static_cast<size_t>(n)], dry(n, 0)) << n;
        ASSERT_EQ(r[static_cast<size_t>(n)], dry(n, 1)) << n;
    }
    float energy = 0;
    for (int i = 0; i < 4096; ++i) energy += std::fabs(rig.v().line[i]) + std::fabs(rig.v().line[3 * 44100 + i]);
    EXPECT_GT(energy, 100.0f);

    // Mix 50: half dry, half delayed.
    Rig half;
    half.p().mix = 50;
    std::vector<float> h;
    half.run(22050 + 128, impulse(5), &h);
    EXPECT_FLOAT_EQ(h[5], 0.5f);
    EXPECT_FLOAT_EQ(h[22050 + 5], 0.5f);
}

// Feedback repeats an echo on its own side at the feedback level; crossfeed
// sends it to the other side. The DC blocker's tail is tiny next to these.
TEST(SDelayEcho, FeedbackAndCrossfeed)
{
    Rig rig;
    rig.p().syncLeft = rig.p().syncRight = 3; // 11025
    rig.p().feedback = 50;
    rig.p().crossfeed = 25;
    rig.p().mix = 100;
    const long d = 11025, at = 3;
    std::vector<float> l, r;
    rig.run(3 * d + 256, impulse(at, true, false), &l, &r);
    auto L = [&](long i) { return l[static_cast<size_t>(at + i)]; };
    auto R = [&](long i) { return r[static_cast<size_t>(at + i)]; };
    EXPECT_NEAR(L(d), 1.0f, 1e-6f);
    EXPECT_NEAR(R(d), 0.0f, 1e-6f);
    EXPECT_NEAR(L(2 * d), 0.5f, 0.02f);  // feedback
    EXPECT_NEAR(R(2 * d), 0.25f, 0.02f); // crossfeed
    EXPECT_NEAR(L(3 * d), 0.25f + 0.0625f, 0.03f);
    EXPECT_NEAR(R(3 * d), 0.125f + 0.125f, 0.03f);
}

// The DC blocker keeps a constant input out of the line.
TEST(SDelayEcho, DcIsBlocked)
{
    Rig rig;
    rig.p().mix = 100;
    rig.run(44100, [](long, int) { return 0.5f; });
    EXPECT_LT(std::fabs(rig.v().dcLeftOut), 1e-3f);
    EXPECT_LT(std::fabs(rig.v().dcRightOut), 1e-3f);
}

// ---------------------------------------------------------------------------
// Loop gain and LED
// ---------------------------------------------------------------------------

TEST(SDelayLoopGain, OverloadLowersTheGainAndTheLedFollows)
{
    Rig rig;
    rig.p().syncLeft = rig.p().syncRight = 0; // 1/64: many round trips
    rig.p().feedback = 100;
    rig.p().crossfeed = 100;
    rig.p().mix = 50;
    auto loud = [](long n, int) { return std::sin(0.05f * static_cast<float>(n)) * 30.0f; };
    // Without overload the gain stays at 1 and the LED shows the level.
    rig.silence(1024);
    EXPECT_FLOAT_EQ(rig.v().loopGain, 1.0f);
    EXPECT_FLOAT_EQ(rig.p().led, rig.v().level * 8.0f);

    bool saw9 = false, saw10 = false;
    float minGain = 1.0f;
    for (int block = 0; block < 4000 && !saw10; ++block) {
        rig.run(64, loud);
        const float h = rig.v().loopGain;
        minGain = std::min(minGain, h);
        const float led = rig.p().led;
        if (h >= 0.75f)
            ASSERT_FLOAT_EQ(led, rig.v().level * 8.0f);
        else if (h >= 0.25f) {
            ASSERT_EQ(led, 9.0f);
            saw9 = true;
        } else {
            ASSERT_EQ(led, 10.0f);
            saw10 = true;
        }
    }
    EXPECT_TRUE(saw9);
    EXPECT_TRUE(saw10);
    EXPECT_LT(minGain, 0.25f);
    for (long i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(rig.buffer(0)[i]));

    // Quiet and without feedback the gain drifts back towards 1.
    rig.p().feedback = rig.p().crossfeed = 0;
    rig.silence(44100 * 8);
    EXPECT_GT(rig.v().loopGain, 0.95f);
    EXPECT_LE(rig.v().loopGain, 1.0f);
    EXPECT_FLOAT_EQ(rig.p().led, rig.v().level * 8.0f);
}

// ---------------------------------------------------------------------------
// Resets
// ---------------------------------------------------------------------------

// The delay runs first and takes the reset request: the loop must still
// start at full gain, aligned at position 0, whichever module took it.
TEST(SDelayReset, DelayFirstStartsTheLoopAtFullGain)
{
    Rig rig;
    rig.p().mix = 100;
    // Set-up left cleared memory: the request is pending, the gain word is 0.
    EXPECT_EQ(rig.v().resetRequest, 1);
    std::vector<float> l;
    rig.run(22050 + 128, impulse(0), &l);
    EXPECT_FLOAT_EQ(l[22050], 1.0f);
    EXPECT_FLOAT_EQ(rig.v().loopGain, 1.0f);

    // A voice start (kind 1) restarts the loop at position 0 on both modules.
    rig.run(1000 * 64, [](long n, int) { return n % 3000 == 0 ? 1.0f : 0.0f; });
    int32_t voice = 0, kind = 1;
    rig.delay->voiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(rig.v().resetRequest, 1);
    const long base = rig.frame;
    l.clear();
    rig.run(
        22050 + 128, [base](long n, int) { return n == base + 7 ? 1.0f : 0.0f; }, &l);
    EXPECT_EQ(rig.v().resetRequest, 0);
    EXPECT_FLOAT_EQ(l[22050 + 7], 1.0f);

    // Other kinds change nothing; the write head only marks its own record.
    kind = 3;
    rig.delay->voiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(rig.v().resetRequest, 0);
    kind = 1;
    rig.head->voice()->restart = 0;
    rig.head->voiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(rig.head->voice()->restart, 1);
    EXPECT_EQ(rig.v().resetRequest, 0);
}

// ---------------------------------------------------------------------------
// In the circuit
// ---------------------------------------------------------------------------

TEST(SDelayCircuit, SwitchingTheDelaySwitchesItsWriteHead)
{
    Rig rig;
    QV_AudioObject** list = nullptr;
    ASSERT_EQ(rig.delay->getLinkedModules(&list), 1);
    EXPECT_EQ(list[0], rig.head);

    const int32_t sw = rig.owner.findParameter("main", "#Dly1");
    ASSERT_GE(sw, 0);
    EXPECT_EQ(rig.owner.findParameter("main", "#DlyW1"), -1); // the write head has no switch of its own
    rig.owner.setParameter(sw, 0.0f, false);
    QV_CircuitObject* root = rig.owner.root();
    auto enabled = [&](QV_AudioObject* m) { return root->isEnabled(m->getModuleIndex()); };
    // After the fade has run out both are off and the main signal passes.
    rig.p().mix = 100;
    std::vector<float> l;
    rig.run(
        64 * 200, [](long, int) { return 0.25f; }, &l);
    EXPECT_FALSE(enabled(rig.delay));
    EXPECT_FALSE(enabled(rig.head));
    EXPECT_EQ(l.back(), 0.25f);

    rig.owner.setParameter(sw, 1.0f, false);
    EXPECT_TRUE(enabled(rig.delay));
    EXPECT_TRUE(enabled(rig.head));
    EXPECT_EQ(rig.v().resetRequest, 1); // switched on through a reset
}

// ---------------------------------------------------------------------------
// Bad input and missing set-up
// ---------------------------------------------------------------------------

TEST(SDelayBadInput, NonFiniteSamplesNeverEnterTheLine)
{
    Rig rig;
    rig.p().feedback = 80;
    rig.p().mix = 100;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rig.run(1024, [nan](long n, int) { return n == 100 ? nan : 0.1f * std::sin(0.02f * static_cast<float>(n)); });
    std::vector<float> l, r;
    rig.run(
        22050 * 3, [](long n, int) { return 0.1f * std::sin(0.02f * static_cast<float>(n)); }, &l, &r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i])) << i;
        ASSERT_TRUE(std::isfinite(r[i])) << i;
    }
    EXPECT_TRUE(std::isfinite(rig.v().level));
    EXPECT_TRUE(std::isfinite(rig.p().led));
    EXPECT_GT(std::fabs(l[l.size() - 100]), 0.0f);
}

// Before any reset there is no line: the delay hands on silence and the write
// head only mixes.
TEST(SDelayBadInput, ProcessingBeforeTheFirstReset)
{
    FakeOwner owner;
    auto* d = static_cast<SD*>(owner.addModule(new SD(&owner, "Dly1: Delay1")));
    auto* w = static_cast<WH*>(owner.addModule(new WH(d, &owner, "DlyW1: DelayWrite1")));
    ASSERT_NE(w, nullptr);
    owner.build(); // resets once: undo that to see the missing line
    QV_ProcessBlock* pb = owner.getProcessBlock();
    QV_FREE(d->voice(0)->line);
    d->initProcessData(pb);
    ASSERT_EQ(d->voice(0)->line, nullptr);
    owner.root()->setOrderCount(0);
    owner.root()->setModule("Dly1: Delay1", 2, 2);
    owner.root()->setModule("DlyW1: DelayWrite1", 2, 0);
    d->params()->mix = 50;
    for (int i = 0; i < 64; ++i) {
        qvAudioBuffer(pb, 0)[i] = qvAudioBuffer(pb, 1)[i] = 1.0f;
        qvAudioBuffer(pb, 2)[i] = qvAudioBuffer(pb, 3)[i] = 7.0f;
    }
    owner.render(0, 4);
    EXPECT_EQ(qvAudioBuffer(pb, 2)[10], 0.0f);
    EXPECT_EQ(qvAudioBuffer(pb, 0)[10], 0.5f);
    // The next reset allocates although the block says the rate is known.
    d->reset();
    EXPECT_NE(d->voice(0)->line, nullptr);
}

} // namespace
