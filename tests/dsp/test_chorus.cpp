// The stereo chorus: its table and storage, line sizes and allocation, the
// dry path, fixed delays at depth 0, feedback, and the swept delays that
// stay continuous when the channels exchange roles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/QV_STD.h"
#include "dsp/QV_Chorus.h"
#include "module/QV_ModuleOwner.h"
#include "support/ModuleRig.h"

namespace {

// A chorus set up as the engine would: memory, initialisation, defaults, and
// a reset at the given rate. Reads audio buffers 0/1, writes 2/3.
struct Rig
{
    qv_test::RigOwner owner;
    qv_test::ModuleMemory memory;
    std::unique_ptr<QV_Chorus> module;
    std::vector<float> audio = std::vector<float>(64 * 4, 0.0f);
    QV_CircuitEntry entry{};
    long frame = 0;

    explicit Rig(double rate = 44100.0, bool doReset = true)
    {
        qvSetSampleRate(&owner.pb, rate);
        owner.pb.audioBuffers = audio.data();
        module = std::make_unique<QV_Chorus>(&owner, "Chrs: Chorus");
        owner.numModSources = 0;
        memory.assign(*module, &owner.pb, 1, 0xAB, 0xAB); // memory holds whatever it held
        module->initProcessData(&owner.pb);
        for (int i = 0; i < module->getNumParameters(); ++i) set(i, module->getParameterInfo(i)->defaultValue);
        if (doReset) module->reset();
        entry.voiceData = reinterpret_cast<float*>(module->voice(0));
        entry.parameterBlock = module->getParameterBlock();
        entry.module = module.get();
        entry.inputBuffer = 0;
        entry.outputBuffer = 2;
    }
    ~Rig() { module.reset(); } // frees the line while the voice memory exists

    void set(int local, float v) { *static_cast<float*>(module->getParameterPointer(local)) = v; }
    QV_Chorus::Voice& v() { return *module->voice(0); }
    QV_Chorus::Params& p() { return *module->params(); }

    // Renders frames (a multiple of 64); appends the outputs.
    template <class L, class R>
    void run(long frames, L left, R right, std::vector<float>* outL = nullptr, std::vector<float>* outR = nullptr)
    {
        QV_ProcessFunction fn = module->getProcessFunction(&owner.pb);
        for (long done = 0; done < frames; done += 64) {
            for (int i = 0; i < 64; ++i) {
                audio[static_cast<size_t>(i)] = left(frame + i);
                audio[static_cast<size_t>(64 + i)] = right(frame + i);
            }
            int32_t s = 0, c = 4;
            fn(&s, &c, &entry, &owner.pb);
            frame += 64;
            if (outL) outL->insert(outL->end(), audio.begin() + 128, audio.begin() + 192);
            if (outR) outR->insert(outR->end(), audio.begin() + 192, audio.begin() + 256);
        }
    }
};

auto impulseAt(long at)
{
    return [at](long j) { return j == at ? 1.0f : 0.0f; };
}
auto silence()
{
    return [](long) { return 0.0f; };
}

// ---------------------------------------------------------------------------

TEST(ChorusTable, RecordsAndStorage)
{
    Rig rig;
    QV_Chorus& m = *rig.module;
    EXPECT_EQ(m.getNumParameters(), 5);
    EXPECT_EQ(m.getNumChannels(), 2);
    EXPECT_EQ(m.getNumModBuffers(), 0);
    EXPECT_EQ(m.getFlags() & 0x1000010, 0x1000010);
    EXPECT_EQ(m.getVoiceDataSize(), 32);
    EXPECT_EQ(m.getParameterDataSize(), 28);
    EXPECT_EQ(m.getProcessFunction(&rig.owner.pb), &QV_Chorus::process);

    struct Row
    {
        const char* s;
        const char* n;
        float lo, hi, def;
        void* storage;
    };
    QV_Chorus::Params* p = m.params();
    const Row rows[] = {
        {"Cent", "Center", 0, 100, 20, &p->center}, {"Sped", "Speed", 0, 100, 50, &p->speed},
        {"Dpth", "Depth", 0, 100, 50, &p->depth},   {"FeeB", "Feedback", -100, 100, 0, &p->feedback},
        {"Mix", "Mix", 0, 100, 0, &p->mix},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const params_Info* info = m.getParameterInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, rows[i].s);
        EXPECT_STREQ(info->name, rows[i].n);
        EXPECT_EQ(paramKind(info->type), k_float);
        EXPECT_EQ(info->minValue, rows[i].lo);
        EXPECT_EQ(info->maxValue, rows[i].hi);
        EXPECT_EQ(info->defaultValue, rows[i].def);
        EXPECT_EQ(info->flags, 0xfu);
        EXPECT_EQ(m.getParameterPointer(i), rows[i].storage);
    }
    EXPECT_EQ(m.getParameterInfo(5), nullptr);
    EXPECT_EQ(m.getParameterPointer(5), nullptr);
}

TEST(ChorusLine, SizeFollowsRateAndIsReallocatedOnlyOnChange)
{
    struct Case
    {
        double rate;
        int32_t length;
        int32_t allocated;
    };
    const Case cases[] = {{48000, 19200, 48000}, {44100, 17640, 44100}, {22050, 17640, 44100}, {96000, 38400, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Rig rig(c.rate);
        EXPECT_EQ(rig.p().lineLength, c.length);
        EXPECT_EQ(rig.p().allocatedRate, c.allocated);
        ASSERT_NE(rig.v().line, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rig.v().line) % 16, 0u);
        EXPECT_EQ(rig.v().resetRequest, 1);
    }

    Rig rig(44100);
    rig.set(QV_Chorus::k_pMix, 100);
    rig.run(256, impulseAt(3), impulseAt(3));
    const float* first = rig.v().line;
    rig.module->reset(); // same rate: the line is kept, its content no longer read
    EXPECT_EQ(rig.v().line, first);
    EXPECT_EQ(rig.v().resetRequest, 1);
    EXPECT_EQ(rig.v().writePos, 256); // the request, not the reset, restarts writing
    std::vector<float> l, r;
    rig.run(64, silence(), silence(), &l, &r);
    EXPECT_EQ(rig.v().writePos, 64);
    // The impulse still in the line never comes out: silence in, silence out
    // for a whole lap.
    rig.run(9600, silence(), silence(), &l, &r);
    for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;

    const int32_t liveBefore = QV_STD::memoryStats().liveBlocks;
    qvSetSampleRate(&rig.owner.pb, 48000);
    rig.module->reset();
    EXPECT_EQ(rig.p().lineLength, 19200);
    EXPECT_EQ(QV_STD::memoryStats().liveBlocks, liveBefore); // old freed, new made
}

TEST(ChorusLine, DestructorFreesTheLine)
{
    const int32_t before = QV_STD::memoryStats().liveBlocks;
    {
        Rig rig;
        EXPECT_EQ(QV_STD::memoryStats().liveBlocks, before + 1);
    }
    EXPECT_EQ(QV_STD::memoryStats().liveBlocks, before);
}

// ---------------------------------------------------------------------------

TEST(ChorusSignal, MixZeroPassesInputWhileTheLineFills)
{
    Rig rig; // defaults: mix 0, sweeping
    std::vector<float> l, r;
    auto sigL = [](long j) { return std::sin(0.01f * static_cast<float>(j)); };
    auto sigR = [](long j) { return 0.5f * std::cos(0.003f * static_cast<float>(j)); };
    rig.run(4096, sigL, sigR, &l, &r);
    for (long j = 0; j < 4096; ++j) {
        ASSERT_EQ(l[static_cast<size_t>(j)], sigL(j)) << j;
        ASSERT_EQ(r[static_cast<size_t>(j)], sigR(j)) << j;
    }
    const float* line = rig.v().line;
    const int half = rig.p().lineLength / 2;
    EXPECT_NE(std::count(line, line + half, 0.0f), half);
    EXPECT_NE(std::count(line + half, line + 2 * half, 0.0f), half);
}

TEST(ChorusSignal, DepthZeroKeepsFixedDelays)
{
    struct Case
    {
        double rate;
        float centre;
        long delay;
    };
    const Case cases[] = {{44100, 0, 110}, {44100, 100, 441}, {48000, 0, 120}, {48000, 100, 480}, {44100, 40, 242}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " centre " << c.centre);
        Rig rig(c.rate);
        rig.set(QV_Chorus::k_pDepth, 0);
        rig.set(QV_Chorus::k_pCenter, c.centre);
        rig.set(QV_Chorus::k_pMix, 100);
        std::vector<float> l, r;
        rig.run(1024, impulseAt(100), impulseAt(100), &l, &r);
        // One clean echo per channel at the centre delay (the right channel's
        // read is a sample nearer), nothing smeared.
        EXPECT_EQ(l[static_cast<size_t>(100 + c.delay)], 1.0f);
        EXPECT_EQ(r[static_cast<size_t>(100 + c.delay - 1)], 1.0f);
        EXPECT_EQ(std::count(l.begin(), l.end(), 0.0f), 1023);
        EXPECT_EQ(std::count(r.begin(), r.end(), 0.0f), 1023);
        EXPECT_EQ(rig.v().offset, 0);
        EXPECT_EQ(rig.v().fraction, 0.0f);
    }

    // A stored positive offset is exchanged and negated once, then stays.
    Rig rig;
    rig.set(QV_Chorus::k_pDepth, 0);
    rig.v().offset = 12;
    rig.v().fraction = 0.25f;
    rig.run(64, silence(), silence());
    EXPECT_EQ(rig.v().exchanged, 1);
    EXPECT_EQ(rig.v().offset, -12);
    EXPECT_EQ(rig.v().fraction, 0.75f);
    rig.run(640, silence(), silence());
    EXPECT_EQ(rig.v().exchanged, 1);
    EXPECT_EQ(rig.v().offset, -12);
}

TEST(ChorusSignal, FeedbackRepeatsWithItsSign)
{
    struct Case
    {
        float feedback;
        float echoes[3];
    };
    const Case cases[] = {{0, {1, 0, 0}}, {50, {1, 0.5f, 0.25f}}, {-100, {1, -1, 1}}, {-50, {1, -0.5f, 0.25f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedback);
        Rig rig;
        rig.set(QV_Chorus::k_pDepth, 0);
        rig.set(QV_Chorus::k_pCenter, 0); // 110 samples
        rig.set(QV_Chorus::k_pMix, 100);
        rig.set(QV_Chorus::k_pFeedback, c.feedback);
        std::vector<float> l;
        rig.run(512, impulseAt(10), silence(), &l);
        for (int e = 0; e < 3; ++e) EXPECT_FLOAT_EQ(l[static_cast<size_t>(10 + 110 * (e + 1))], c.echoes[e]) << e;
    }
}

// A ramp through both channels shows each output's delay frame by frame: the
// delays sweep as triangles between c - d and c + d in opposite phase, take
// (7v^2 + 1) seconds from end to end, and never jump, also where the
// channels exchange roles and where the line wraps.
TEST(ChorusSignal, SweepIsAContinuousTriangle)
{
    struct Case
    {
        float speed;
        double seconds;
        int exchanges;
    };
    const Case cases[] = {{0, 1.0, 3}, {100, 8.0, 0}, {50, 2.75, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Rig rig;
        rig.set(QV_Chorus::k_pCenter, 100); // c = 441
        rig.set(QV_Chorus::k_pDepth, 100);  // d = 330.75
        rig.set(QV_Chorus::k_pSpeed, c.speed);
        rig.set(QV_Chorus::k_pMix, 100);
        const double cDelay = 441.0, d = 330.75;
        auto ramp = [](long j) { return static_cast<float>(j) * 0.01f; };
        std::vector<float> l, r;
        const long frames = 44100 * 3 + 64 * 10;
        int exchanges = 0;
        int32_t lastFlag = 0;
        for (long done = 0; done < frames; done += 64) {
            rig.run(64, ramp, ramp, &l, &r);
            if (rig.v().exchanged != lastFlag) ++exchanges;
            lastFlag = rig.v().exchanged;
            ASSERT_LE(std::abs(rig.v().offset), d + 66);
        }
        EXPECT_NEAR(exchanges, c.exchanges, 1);

        double minL = 1e9, maxL = -1e9;
        double prevL = 0, prevR = 0;
        for (long j = 2000; j < frames; ++j) {
            const double dl = j - l[static_cast<size_t>(j)] / 0.01;
            const double dr = j - r[static_cast<size_t>(j)] / 0.01;
            if (j > 2000) {
                ASSERT_LT(std::fabs(dl - prevL), 1.5) << j;
                ASSERT_LT(std::fabs(dr - prevR), 1.5) << j;
            }
            ASSERT_NEAR(dl + dr, 2 * cDelay, 4.0) << j; // opposite phase
            minL = std::min(minL, dl);
            maxL = std::max(maxL, dl);
            prevL = dl;
            prevR = dr;
        }
        // The range the triangle covers in the measured span, starting centred.
        double lo = 1e9, hi = -1e9;
        for (long j = 2000; j < frames; j += 16) {
            const double u = 2 * d * (j / 44100.0) / c.seconds;
            const double tri = std::fabs(std::fmod(u + 3 * d, 4 * d) - 2 * d) - d;
            lo = std::min(lo, tri);
            hi = std::max(hi, tri);
        }
        EXPECT_NEAR(maxL - minL, hi - lo, 6.0);
        EXPECT_GE(minL, cDelay - d - 3);
        EXPECT_LE(maxL, cDelay + d + 3);
    }
}

TEST(ChorusRobustness, WithoutLineOrWithBadState)
{
    // Processing before any reset passes the input through.
    Rig rig(44100, false);
    ASSERT_EQ(rig.v().line, nullptr);
    std::vector<float> l, r;
    rig.set(QV_Chorus::k_pMix, 100);
    rig.run(
        128, [](long j) { return 0.5f + j; }, [](long j) { return -0.5f - j; }, &l, &r);
    EXPECT_EQ(l[77], 77.5f);
    EXPECT_EQ(r[77], -77.5f);

    // Stored positions far outside the line and settings past their ranges
    // stay inside the line and give finite output.
    Rig bad;
    bad.run(64, silence(), silence());
    bad.v().offset = -2000000000;
    bad.v().writePos = 123456789;
    bad.v().fraction = std::nanf("");
    bad.set(QV_Chorus::k_pCenter, 1e9f);
    bad.set(QV_Chorus::k_pDepth, -5);
    bad.set(QV_Chorus::k_pFeedback, std::nanf(""));
    bad.set(QV_Chorus::k_pMix, 100);
    std::vector<float> out;
    bad.run(
        4096, [](long j) { return std::sin(0.1f * j); }, silence(), &out);
    for (float y : out) ASSERT_TRUE(std::isfinite(y));
    EXPECT_GE(bad.v().writePos, 0);
    EXPECT_LT(bad.v().writePos, bad.p().lineLength / 2 - 4);
}

} // namespace
