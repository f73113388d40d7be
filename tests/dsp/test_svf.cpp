// The state-variable filter: its table and storage, the circle mix with gains
// and pan laws, the filter's responses, pitch and its modulation routes,
// gliding gains, resets, drive limits and the behaviour on bad input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/QV_SVF.h"
#include "module/QV_ModuleOwner.h"
#include "support/FakeOwner.h"
#include "support/ModuleRig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One filter with its memory and defaults; it reads audio buffers 0/1 and
// writes 2/3. Modulation buffers 1..4 are free for tests to fill.
struct Rig
{
    // Supplies the process block that the constructor fills in and every call to the process
    // function receives.
    qv_test::RigOwner owner;
    QV_SVF module;
    qv_test::ModuleMemory memory;
    // Four 64-float buffers in one array: left input at 0, right input at 64, left output at 128
    // (outL) and right output at 192 (outR), matching entry input 0 and output 2.
    std::vector<float> audio = std::vector<float>(64 * 4, 0.0f);
    // Five modulation buffers of 16 floats each; buffer b starts at 16 * b. Tests fill whole
    // buffers with one value, so every entry of a routed source reads the same number.
    std::vector<float> mods = std::vector<float>(16 * 5, 0.0f);
    QV_CircuitEntry entry{};
    QV_ProcessFunction fn = nullptr;
    // Running sample index across run calls, so the signal functions see one continuous signal and
    // a sine keeps its phase from block to block.
    long frame = 0;

    // A rate of 0 leaves secondsPerSample at 0 rather than dividing by zero; the bad-input test
    // builds such a rig on purpose.
    explicit Rig(double rate = 44100.0) : module(&owner, "SVF1: StateVariable1")
    {
        QV_ProcessBlock& pb = owner.pb;
        pb.sampleRate = static_cast<float>(rate);
        pb.sampleRateD = rate;
        pb.secondsPerSample = rate > 0 ? 1.0 / rate : 0.0;
        pb.secondsPerSampleF = static_cast<float>(pb.secondsPerSample);
        pb.audioBuffers = audio.data();
        pb.modBuffers = mods.data();
        pb.numModBuffers = 5;

        // The module gets its storage for one voice before initProcessData runs. The parameter
        // defaults are written only after that, into the block the module now points at.
        memory.assign(module, &pb, 1);
        module.initProcessData(&pb);
        // Every parameter except the meters gets its declared default. The module writes the
        // meters itself (angleMeter, radiusMeter), so they are read back and never set.
        for (int i = 0; i < module.getNumParameters(); ++i) {
            const params_Info* info = module.getParameterInfo(i);
            if (paramKind(info->type) != k_meter) set(i, info->defaultValue);
        }
        // The circuit entry ties voice 0 and the parameter block to buffer pairs: input 0 means
        // buffers 0/1, output 2 means buffers 2/3.
        entry.voiceData = module.getVoiceData(0);
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        entry.inputBuffer = 0;
        entry.outputBuffer = 2;
        fn = module.getProcessFunction(&pb);
    }

    // Writes straight into the parameter block in the parameter's own type. Integer parameters are
    // truncated by the cast, so 3.7 would become 3.
    void set(int local, float v)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(p) = v;
    }
    QV_SVF::Params& p() { return *module.params(); }
    QV_SVF::Voice& v() { return *module.voice(0); }
    void fillMod(int buffer, float value) { std::fill_n(mods.begin() + 16 * buffer, 16, value); }
    float* outL() { return audio.data() + 128; }
    float* outR() { return audio.data() + 192; }

    // Start and count are passed by pointer and are in units of 16 frames: call(0, 4) renders the
    // full 64 frames and call(0, 1) only the first 16, as the glide test's 16 * units shows.
    void call(int32_t s, int32_t c) { fn(&s, &c, &entry, &owner.pb); }

    // Renders frames (a multiple of 64) of a stereo signal; appends outputs.
    void run(long frames, const std::function<float(long)>& left, const std::function<float(long)>& right,
             std::vector<float>* outLeft = nullptr, std::vector<float>* outRight = nullptr)
    {
        // Steps in whole 64-frame blocks, so a frame count that is not a multiple is rounded up:
        // 100 frames renders 128.
        for (long done = 0; done < frames; done += 64) {
            for (int i = 0; i < 64; ++i) {
                audio[static_cast<size_t>(i)] = left(frame + i);
                audio[static_cast<size_t>(64 + i)] = right(frame + i);
            }
            call(0, 4);
            frame += 64;
            if (outLeft) outLeft->insert(outLeft->end(), outL(), outL() + 64);
            if (outRight) outRight->insert(outRight->end(), outR(), outR() + 64);
        }
    }
    // Feeds the same signal to both inputs but collects only the left output.
    void runMono(long frames, const std::function<float(long)>& sig, std::vector<float>* out = nullptr)
    {
        run(frames, sig, sig, out);
    }
};

std::function<float(long)> constant(float x)
{
    return [x](long) { return x; };
}
// The phase comes from the rig's frame index, and fs defaults to 44100 whatever rate the rig was
// built with.
std::function<float(long)> sine(double hz, double amp, double fs = 44100.0)
{
    return [=](long n) { return static_cast<float>(amp * std::sin(2 * kPi * hz * static_cast<double>(n) / fs)); };
}

// Largest absolute sample from index `from` to the end; it returns 0 for an empty range. Callers
// pass the midpoint to skip the settling transient.
float peak(const std::vector<float>& v, size_t from)
{
    float m = 0.0f;
    for (size_t i = from; i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// Cutoff parameter whose filter frequency is hz: 110 * 2^((cutoff + 12 - 69) / 12).
float cutoffFor(double hz) { return static_cast<float>(57.0 + 12.0 * std::log2(hz / 110.0)); }

// ---------------------------------------------------------------------------
// Table and storage
// ---------------------------------------------------------------------------

TEST(SvfTable, RecordsNamesAndCounts)
{
    Rig rig;
    QV_SVF& m = rig.module;
    EXPECT_EQ(m.getNumParameters(), 42);
    EXPECT_EQ(m.getNumChannels(), 2);
    EXPECT_EQ(m.getNumModSources(), 0);
    EXPECT_EQ(m.getNumModBuffers(), 0);
    // Only the three bits in the mask must be set; any other flag bits are not checked.
    EXPECT_EQ(m.getFlags() & 0x1040010, 0x1040010);
    EXPECT_EQ(m.getVoiceDataSize(), 100);
    EXPECT_EQ(m.getParameterDataSize(), 168);

    struct Row
    {
        int i;
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
    };
    // The rows leave out the BP and HP copies of pan, base, gain and pan modulation (16, 17, 20,
    // 21, 24, 25, 33 to 36). Only their short names are checked further down.
    const Row rows[] = {
        {0, "Angl", "Angle", k_float, 0, 4, 0, 0x20f},          {1, "Rdus", "Radius", k_float, 0, 50, 50, 0xf},
        {2, "Cut", "cutoff", k_float, 0, 150, 150, 0xf},        {3, "Res", "resonance", k_float, 0, 100, 0, 0xf},
        {4, "Drv", "drive", k_float, 0, 100, 0, 0xf},           {5, "FM1", "freq mod 1", k_float, -150, 150, 0, 0xf},
        {6, "FS1", "modsource1", k_int, 0, 0, 0, 0x10},         {7, "FM2", "freq mod 2", k_float, -150, 150, 0, 0xf},
        {8, "FS2", "modsource2", k_int, 0, 0, 0, 0x10},         {9, "KeyS", "key source", k_int, 0, 0, 0, 0x20110},
        {10, "KeyF", "Key Follow", k_float, 0, 100, 0, 0xb},    {11, "RM", "Res Mod", k_float, -100, 100, 0, 0xf},
        {12, "RMSrc", "Res Mod Src", k_int, 0, 0, 0, 0x10},     {13, "AFM", "AutoFM", k_float, -100, 100, 0, 0xf},
        {14, "Clk", "Click", k_float, 0, 100, 0, 0xb},          {15, "LPan", "LP Pan", k_float, -100, 100, 0, 0xf},
        {18, "NPan", "NC Pan", k_float, -100, 100, 0, 0xf},     {19, "LBase", "LP Base", k_int, 0, 4, 0, 0x0},
        {22, "NBase", "NC Base", k_int, 0, 4, 0, 0x0},          {23, "LGain", "LP Gain", k_float, -24, 24, 0, 0xf},
        {26, "NGain", "NC Gain", k_float, -24, 24, 0, 0xf},     {27, "AngM", "Angle Mod", k_float, -4, 4, 0, 0xf},
        {28, "AngS", "Angle Src", k_int, 0, 0, 0, 0x10},        {29, "RadM", "Radius Mod", k_float, -100, 100, 0, 0xf},
        {30, "RadS", "Radius Src", k_int, 0, 0, 0, 0x10},       {31, "PnLM", "Pan LP Mod", k_float, -100, 100, 0, 0xf},
        {32, "PnLS", "Pan LP Src", k_int, 0, 0, 0, 0x10},       {37, "PnNM", "Pan NC Mod", k_float, -100, 100, 0, 0xf},
        {38, "PnNS", "Pan NC Src", k_int, 0, 0, 0, 0x10},       {39, "AnMt", "Angle Meter", k_meter, 0, 4, 0, 0x0},
        {40, "RdMt", "Radius Meter", k_meter, -50, 50, 0, 0x0}, {41, "FiTp", "FilterType", k_int, 0, 1, 0, 0x20},
    };
    for (const Row& c : rows) {
        const params_Info* r = m.getParameterInfo(c.i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->shortName, c.s);
        EXPECT_STREQ(r->name, c.n);
        EXPECT_EQ(r->type, c.type) << c.s;
        EXPECT_EQ(r->minValue, c.lo) << c.s;
        EXPECT_EQ(r->maxValue, c.hi) << c.s;
        EXPECT_EQ(r->defaultValue, c.def) << c.s;
        EXPECT_EQ(r->flags, c.flags) << c.s;
    }
    const char* shorts[] = {"BPan", "HPan", "BBase", "HBase", "BGain", "HGain", "PnBM", "PnBS", "PnHM", "PnHS"};
    const int shortIdx[] = {16, 17, 20, 21, 24, 25, 33, 34, 35, 36};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(m.getParameterInfo(shortIdx[i])->shortName, shorts[i]);
    // Both ends of the valid range 0..41 are probed, and a null is expected past either end.
    EXPECT_EQ(m.getParameterInfo(42), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);

    // Value names come as one block of 32-byte slots, so name i starts at list + 32 * i. The four
    // base parameters (19 to 22) share the same five pan laws, in this order.
    const char* laws[] = {"Bal L-R", "Pan L-R", "Bal R-L", "Pan R-L", "Pan Mono"};
    for (int local = 19; local <= 22; ++local) {
        const char* list = nullptr;
        ASSERT_EQ(m.getValueNames(local, &list), 5);
        for (int i = 0; i < 5; ++i) EXPECT_STREQ(list + 32 * i, laws[i]);
    }
    const char* list = nullptr;
    ASSERT_EQ(m.getValueNames(41, &list), 2);
    EXPECT_STREQ(list, "classic");
    EXPECT_STREQ(list + 32, "Scream");
    // A float parameter with no value list reports 0 names.
    EXPECT_EQ(m.getValueNames(0, &list), 0);
}

TEST(SvfTable, PointersFollowTheBlockLayout)
{
    Rig rig;
    // Local indices in the order of their fields: 9 follows 10, 11-12 precede them.
    const int order[42] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 10, 9,  13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
    // Every field takes 4 bytes, and 42 fields give the 168 bytes reported by
    // getParameterDataSize. Positions 9 to 12 hold locals 11, 12, 10 and 9, so local index and
    // block position part company there.
    char* base = static_cast<char*>(rig.module.getParameterBlock());
    for (int pos = 0; pos < 42; ++pos)
        EXPECT_EQ(rig.module.getParameterPointer(order[pos]), base + 4 * pos) << "local " << order[pos];
    EXPECT_EQ(rig.module.getParameterPointer(42), nullptr);
    EXPECT_EQ(rig.module.getParameterPointer(-1), nullptr);
    // The rig's function pointer must be the plain process member, not some other routine picked
    // for this block.
    EXPECT_EQ(rig.fn, static_cast<QV_ProcessFunction>(&QV_SVF::process));
}

// ---------------------------------------------------------------------------
// Mixing: circle weights, gains, pan laws
// ---------------------------------------------------------------------------

// With "Bal L-R" at pan 0 every response goes straight through (LL = RR = 1),
// so the current gains after a starting call are the weights themselves.
TEST(SvfMix, CircleWeightsGainsAndMeters)
{
    struct Case
    {
        const char* what;
        float angle, radius, angleSrc, angleMod, radiusSrc, radiusMod;
        float gainDb[4];
        float w[4];
        float angleMeter, radiusMeter;
    };
    // The angle cycles LP 0, BP 1, HP 2, NC 3 and wraps at 4, crossfading linearly between
    // neighbours: 0.25 gives LP 0.75 and BP 0.25. The modulated angle is angle + source x amount,
    // so 0 + 1 x -0.5 = -0.5 wraps to 3.5. Radius 50 gives the pure weights and radius 0 gives 0.5
    // everywhere; at 25 the weight is 0.5 x 0.5 + 0.5 x pure, so BP gets 0.75 and the others 0.25.
    // Modulated radius clamps to 0..50, and the meters show the values after wrapping and
    // clamping.
    const Case cases[] = {
        {"angle 0 pure LP", 0, 50, 0, 0, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 0, 50},
        {"angle 4 as 0", 4, 50, 0, 0, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 4, 50},
        {"between LP and BP", 0.25f, 50, 0, 0, 0, 0, {0, 0, 0, 0}, {0.75f, 0.25f, 0, 0}, 0.25f, 50},
        {"angle 2 pure HP", 2, 50, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 1, 0}, 2, 50},
        {"NC to LP", 3.5f, 50, 0, 0, 0, 0, {0, 0, 0, 0}, {0.5f, 0, 0, 0.5f}, 3.5f, 50},
        {"modulated below 0 wraps", 0, 50, 1, -0.5f, 0, 0, {0, 0, 0, 0}, {0.5f, 0, 0, 0.5f}, 3.5f, 50},
        {"modulated above 4 wraps", 3, 50, 0.5f, 3, 0, 0, {0, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, 0.5f, 50},
        {"radius 0 mixes all", 1.3f, 0, 0, 0, 0, 0, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, 1.3f, 0},
        {"half radius", 1, 25, 0, 0, 0, 0, {0, 0, 0, 0}, {0.25f, 0.75f, 0.25f, 0.25f}, 1, 25},
        {"radius mod clamps at 1", 0, 0, 1, 0, 1, 100, {0, 0, 0, 0}, {1, 0, 0, 0}, 0, 50},
        {"radius mod clamps at 0", 0, 50, 1, 0, -1, 100, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, 0, 0},
        {"gains in dB", 0, 0, 0, 0, 0, 0, {6.0206f, -24, 0, 24}, {1.0f, 0.5f * 0.0630957f, 0.5f, 7.924466f}, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(QV_SVF::k_pAngle, c.angle);
        rig.set(QV_SVF::k_pRadius, c.radius);
        rig.fillMod(1, c.angleSrc);
        // Angle modulation reads buffer 1 and radius modulation reads buffer 2. Zero amounts or
        // zero sources leave the plain angle and radius in force.
        rig.set(QV_SVF::k_pAngleSource, 1);
        rig.set(QV_SVF::k_pAngleMod, c.angleMod);
        rig.fillMod(2, c.radiusSrc);
        rig.set(QV_SVF::k_pRadiusSource, 2);
        rig.set(QV_SVF::k_pRadiusMod, c.radiusMod);
        for (int x = 0; x < 4; ++x) rig.set(QV_SVF::k_pGain + x, c.gainDb[x]);
        rig.call(0, 4);
        for (int x = 0; x < 4; ++x) {
            // Each response owns four consecutive gains: LL, LR, RL and RR, where LR is left input
            // to right output. Bal L-R at pan 0 puts the weight on LL and RR and leaves the cross
            // terms at exactly 0.
            const float* g = rig.v().gains + 4 * x;
            // The tolerance grows with the weight, so the 7.92 of the +24 dB case is held to about
            // 9e-5.
            EXPECT_NEAR(g[0], c.w[x], 1e-5f * (1 + c.w[x])) << c.what << " response " << x;
            EXPECT_NEAR(g[3], c.w[x], 1e-5f * (1 + c.w[x])) << c.what << " response " << x;
            EXPECT_EQ(g[1], 0.0f) << c.what;
            EXPECT_EQ(g[2], 0.0f) << c.what;
        }
        EXPECT_NEAR(rig.p().angleMeter, c.angleMeter, 1e-6f) << c.what;
        EXPECT_NEAR(rig.p().radiusMeter, c.radiusMeter, 1e-5f) << c.what;
    }
}

TEST(SvfMix, EachResponseHasItsOwnPanAndLaw)
{
    struct Case
    {
        const char* what;
        int response;
        int law;
        float pan, panSrc, panMod;
        float g[4]; // LL, LR, RL, RR of that response, before its 0.5 weight
    };
    // sqrt(0.5), about 0.7071, is the constant-power level of a half-panned side.
    const float h = std::sqrt(0.5f);
    // The pan is pan + source x amount, so in the Pan Mono case 0 + 0.5 x -100 = -50 sends both
    // inputs fully left and at 0.7071 to the right. Bal R-L at centre swaps the sides.
    const Case cases[] = {
        {"Pan L-R hard left", 0, 1, -100, 0, 0, {1, 0, 1, 0}},
        {"Pan L-R hard left by modulation", 1, 1, 0, -1, 100, {1, 0, 1, 0}},
        {"Bal L-R hard right", 2, 0, 100, 0, 0, {0, 0, 0, 1}},
        {"Bal R-L centre swaps", 3, 2, 0, 0, 0, {0, 1, 1, 0}},
        {"Pan Mono half left", 1, 4, 0, 0.5f, -100, {1, h, 1, h}},
        {"Pan R-L hard right", 2, 3, 100, 0, 0, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(QV_SVF::k_pRadius, 0); // every response at weight 0.5
        rig.set(QV_SVF::k_pBase + c.response, static_cast<float>(c.law));
        rig.set(QV_SVF::k_pPan + c.response, c.pan);
        rig.fillMod(3, c.panSrc);
        // The pan-modulation parameters come in pairs per response: amount at k_pPanMod + 2r and
        // source at + 2r + 1. All of them read buffer 3 here.
        rig.set(QV_SVF::k_pPanMod + 2 * c.response, c.panMod);
        rig.set(QV_SVF::k_pPanMod + 2 * c.response + 1, 3);
        rig.call(0, 4);
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 4; ++k) {
                // Responses left at their defaults keep Bal L-R at centre, which is 0.5 on LL and
                // RR and 0 on the cross terms.
                const float expected = x == c.response ? 0.5f * c.g[k] : (k == 0 || k == 3 ? 0.5f : 0.0f);
                EXPECT_NEAR(rig.v().gains[4 * x + k], expected, 1e-5f) << c.what << " response " << x << " gain " << k;
            }
    }
}

// An impulse on one input through the pure LP (first frame F^2): the law
// decides which output it reaches.
TEST(SvfMix, PanGainsRouteTheChannels)
{
    // At the default cutoff of 150 the coefficient sits at 0.499, and a clean LP answers a unit
    // impulse with F^2, about 0.249, on its first frame.
    const float lp = 0.499f * 0.499f;
    struct Case
    {
        const char* what;
        bool leftIn;
        int law;
        float pan;
        float outL, outR;
    };
    const Case cases[] = {
        {"left through Bal L-R", true, 0, 0, lp, 0},    {"left panned right", true, 1, 100, 0, lp},
        {"right panned left", false, 1, -100, lp, 0},   {"right swapped by Bal R-L", false, 2, 0, lp, 0},
        {"left swapped by Bal R-L", true, 2, 0, 0, lp}, {"left to both by Pan Mono", true, 4, 0, lp, lp},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(QV_SVF::k_pBase + QV_SVF::k_lp, static_cast<float>(c.law));
        rig.set(QV_SVF::k_pPan + QV_SVF::k_lp, c.pan);
        // A single unit sample at frame 0 of the left (index 0) or right (index 64) input;
        // everything else stays 0.
        rig.audio[c.leftIn ? 0 : 64] = 1.0f;
        rig.call(0, 1);
        EXPECT_NEAR(rig.outL()[0], c.outL, 1e-6f) << c.what;
        EXPECT_NEAR(rig.outR()[0], c.outR, 1e-6f) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The filter
// ---------------------------------------------------------------------------

// A unit impulse on the left input after a clean start: with zero states the
// first frame's responses are plain functions of F and the damping d.
TEST(SvfFilter, FirstFrameOfEachResponse)
{
    const float F = 0.499f; // cutoff 150 saturates the coefficient
    const float d0 = QV_SVF::damping(0);
    const float d100 = QV_SVF::damping(100);
    // With zero states: HP = 1 - dF - F^2, BP = F + HP x F, LP = F^2, and NC = 1 - dF, which
    // equals HP + LP. At d0 = 1.3675 that gives HP about 0.0686, BP 0.5332 and NC 0.3176.
    const float lp = F * F;
    auto bp = [&](float d) { return F + (1 - d * F - F * F) * F; };
    auto hp = [&](float d) { return 1 - d * F - F * F; };
    auto nc = [&](float d) { return 1 - d * F; };
    struct Case
    {
        const char* what;
        float angle, drive, resonance, resModSrc, resMod;
        float expected;
    };
    // Drive scales the result by 1 + 0.02 x drive, so drive 100 triples LP and drive 50 doubles
    // HP. Modulated resonance 0 + 1 x 100 has to match resonance 100 exactly.
    const Case cases[] = {
        {"LP", 0, 0, 0, 0, 0, lp},
        {"BP", 1, 0, 0, 0, 0, bp(d0)},
        {"HP", 2, 0, 0, 0, 0, hp(d0)},
        {"NC", 3, 0, 0, 0, 0, nc(d0)},
        {"NC at resonance 100", 3, 0, 100, 0, 0, nc(d100)},
        {"NC with resonance by modulation", 3, 0, 0, 1, 100, nc(d100)},
        {"LP at drive 100 is three times", 0, 100, 0, 0, 0, 3 * lp},
        {"HP at drive 50", 2, 50, 0, 0, 0, 2 * hp(d0)},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(QV_SVF::k_pAngle, c.angle);
        rig.set(QV_SVF::k_pDrive, c.drive);
        rig.set(QV_SVF::k_pResonance, c.resonance);
        rig.fillMod(4, c.resModSrc);
        // Resonance modulation reads buffer 4.
        rig.set(QV_SVF::k_pResModSource, 4);
        rig.set(QV_SVF::k_pResMod, c.resMod);
        rig.audio[0] = 1.0f;
        rig.call(0, 1);
        EXPECT_NEAR(rig.outL()[0], c.expected, 1e-5f) << c.what;
        EXPECT_EQ(rig.outR()[0], 0.0f) << c.what; // "Bal L-R" keeps the sides apart
        // Exact equality: the saturated coefficient must land on 0.499 itself.
        EXPECT_EQ(rig.v().coefficient, F) << c.what;
    }
}

TEST(SvfFilter, DampingAndCoefficientCurves)
{
    // The damping falls as resonance rises, from about 1.3675 at 0 to 0.1205 at 100, and inputs
    // beyond either end give the end values.
    EXPECT_NEAR(QV_SVF::damping(0), 1.3675f, 1e-4f);
    EXPECT_NEAR(QV_SVF::damping(100), 0.1205f, 1e-4f);
    EXPECT_EQ(QV_SVF::damping(-500), QV_SVF::damping(0));   // clamped at 0.01
    EXPECT_EQ(QV_SVF::damping(1000), QV_SVF::damping(100)); // and at 0.78
    EXPECT_GT(QV_SVF::damping(40), QV_SVF::damping(60));

    struct Case
    {
        float pitch;
        double fs;
    };
    const Case cases[] = {{69, 48000}, {24, 44100}, {100, 44100}, {12, 44100}, {130, 96000}};
    for (const Case& c : cases) {
        // The expected coefficient is rebuilt here: the pitch is clamped to 24..160 and g = pi x f
        // / fs / 3, where f = 110 x 2^((n - 69) / 12). For pitch 69 at 48 kHz, f = 110 Hz, g is
        // about 0.0024 and 2 sin g is about 0.0048.
        const double n = std::clamp(static_cast<double>(c.pitch), 24.0, 160.0);
        const double g = 110.0 * std::pow(2.0, (n - 69.0) / 12.0) / c.fs / 3.0 * kPi;
        const float f = QV_SVF::coefficientForPitch(c.pitch, static_cast<float>(1.0 / c.fs));
        // The check is relative, 2e-4 of the value, and the expected value is capped at 0.499.
        EXPECT_NEAR(f, std::min(2.0 * std::sin(g), 0.499), 2e-4 * f) << c.pitch;
    }
    // Pitch 160 is about 21.1 kHz; at 44.1 kHz g is about 0.501 and 2 sin g about 0.96, so the cap
    // of 0.499 applies.
    EXPECT_EQ(QV_SVF::coefficientForPitch(160, 1.0f / 44100), 0.499f);
    EXPECT_EQ(QV_SVF::coefficientForPitch(400, 1.0f / 48000), 0.499f);
}

// Steady sines through each pure response, with the filter set to 1 kHz.
TEST(SvfFilter, ResponsesHaveTheirShapes)
{
    // cutoffFor(1000) is about 95.21, which is pitch 107.21, and 110 x 2^(38.21 / 12) is 1000 Hz.
    const float cutoff = cutoffFor(1000.0);
    struct Case
    {
        const char* what;
        float angle, resonance;
        double hz, amp;
        float lo, hi;
    };
    const double d0 = QV_SVF::damping(0), d100 = QV_SVF::damping(100);
    // BP at its centre passes about 1 / d: about 0.73 at d0 and about 8.3 at resonance 100. That
    // is why the resonant case uses amplitude 0.01 instead of 0.25.
    const Case cases[] = {
        {"LP passes lows", 0, 0, 60, 0.25, 0.97f, 1.03f},
        {"LP stops highs", 0, 0, 12000, 0.25, 0.0f, 0.03f},
        {"HP stops lows", 2, 0, 60, 0.25, 0.0f, 0.03f},
        {"HP passes highs", 2, 0, 12000, 0.25, 0.9f, 1.1f},
        {"BP peaks at the cutoff", 1, 0, 1000, 0.25, static_cast<float>(0.95 / d0), static_cast<float>(1.05 / d0)},
        {"BP low side", 1, 0, 125, 0.25, 0.0f, 0.2f},
        {"BP high side", 1, 0, 8000, 0.25, 0.0f, 0.2f},
        {"resonance sharpens BP", 1, 100, 1000, 0.01, static_cast<float>(0.85 / d100), static_cast<float>(1.15 / d100)},
        {"NC removes the cutoff", 3, 0, 1000, 0.25, 0.0f, 0.05f},
        {"NC passes lows", 3, 0, 60, 0.25, 0.97f, 1.03f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(QV_SVF::k_pCutoff, cutoff);
        rig.set(QV_SVF::k_pAngle, c.angle);
        rig.set(QV_SVF::k_pResonance, c.resonance);
        std::vector<float> out;
        // 689 blocks of 64 make 44096 frames, about one second; the gain is read over the second
        // half, once the filter has settled.
        rig.runMono(44100 / 64 * 64, sine(c.hz, c.amp), &out);
        const float gain = peak(out, out.size() / 2) / static_cast<float>(c.amp);
        EXPECT_GE(gain, c.lo) << c.what;
        EXPECT_LE(gain, c.hi) << c.what;
    }
}

TEST(SvfFilter, DriveBoundsTheBandState)
{
    for (float drive : {0.0f, 100.0f}) {
        Rig rig;
        rig.set(QV_SVF::k_pDrive, drive);
        rig.set(QV_SVF::k_pResonance, 100);
        rig.set(QV_SVF::k_pCutoff, cutoffFor(500.0));
        // The band-state bound is 1.3 - 0.33 x (1 + 0.02 x drive): 0.97 at drive 0 and 0.31 at
        // drive 100.
        const float limit = 1.3f - 0.33f * (drive * 0.02f + 1.0f);
        float most = 0.0f;
        // 200 blocks of a full-scale 500 Hz sine at the cutoff with resonance 100. The state is
        // sampled only at the end of each block, on both channels.
        for (int block = 0; block < 200; ++block) {
            rig.runMono(64, sine(500, 1.0));
            most = std::max({most, std::fabs(rig.v().bandL), std::fabs(rig.v().bandR)});
        }
        EXPECT_LE(most, limit + 1e-6f) << "drive " << drive;
        EXPECT_GT(most, limit * 0.9f) << "drive " << drive; // the resonance does drive it there
    }
    EXPECT_NEAR(1.3f - 0.33f * 3.0f, 0.31f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Pitch and its modulation
// ---------------------------------------------------------------------------

TEST(SvfPitch, ModulationRoutesReachTheCutoff)
{
    struct Case
    {
        const char* what;
        float cutoff, fm1, fm1Src, fm2, fm2Src, keyFollow, keySrc;
        bool keyRouted;
        float pitch;
    };
    // The pitch is cutoff + 12 + FM1 x source1 + FM2 x source2 plus the key term, clamped to
    // 24..160. Both FMs: 40 + 12 + 10 x 1 + 20 x -0.5 = 52. Clamped low: 0 + 12 - 150 = -138,
    // which is raised to 24. The key term adds 32 with follow 50 and no key source, and 80 with
    // follow 100 and key 0.25.
    const Case cases[] = {
        {"cutoff alone", 60, 0, 0, 0, 0, 0, 0, false, 72},
        {"FM 1", 60, 12, 0.5f, 0, 0, 0, 0, false, 78},
        {"FM 2 downwards", 60, 0, 0, -24, 1, 0, 0, false, 48},
        {"both FMs", 40, 10, 1, 20, -0.5f, 0, 0, false, 52},
        {"key follow without a source", 30, 0, 0, 0, 0, 50, 0, false, 42 + 32},
        {"key follow with a key", 30, 0, 0, 0, 0, 100, 0.25f, true, 42 + 80},
        {"clamped low", 0, -150, 1, 0, 0, 0, 0, false, 24},
        {"clamped high", 150, 0, 0, 0, 0, 0, 0, false, 160},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(QV_SVF::k_pCutoff, c.cutoff);
        rig.set(QV_SVF::k_pFm1, c.fm1);
        rig.fillMod(1, c.fm1Src);
        rig.set(QV_SVF::k_pFm1Source, 1);
        rig.set(QV_SVF::k_pFm2, c.fm2);
        rig.fillMod(2, c.fm2Src);
        rig.set(QV_SVF::k_pFm2Source, 2);
        rig.set(QV_SVF::k_pKeyFollow, c.keyFollow);
        rig.fillMod(3, c.keySrc);
        // Key source 0 stands for the case without a key; buffer 3 holds the key only when it is
        // routed.
        rig.set(QV_SVF::k_pKeySource, c.keyRouted ? 3 : 0);
        rig.call(0, 4);
        // After a full call the coefficient has reached the one for the target pitch.
        EXPECT_NEAR(rig.v().coefficient, QV_SVF::coefficientForPitch(c.pitch, 1.0f / 44100), 1e-6f) << c.what;
    }
}

// The auto FM follows the summed input: f = 0.95 f + 0.1 (a + b) per frame,
// settling at 8 (a + b) for a steady input, and raises the pitch by
// auto FM x 0.12 x f.
TEST(SvfPitch, AutoFmFollowsTheInput)
{
    Rig rig;
    rig.set(QV_SVF::k_pCutoff, 40);
    rig.set(QV_SVF::k_pAutoFm, 50);
    // 2560 frames of 0.25 on each input: the follower converges to 8 x 0.5 = 4 because 0.95^2560
    // is negligible. The pitch then rises by 50 x 0.12 x 4 = 24, from 52 to 76.
    rig.runMono(64 * 40, constant(0.25f));
    EXPECT_NEAR(rig.v().follower, 4.0f, 1e-3f);
    EXPECT_NEAR(rig.v().coefficient, QV_SVF::coefficientForPitch(52 + 24, 1.0f / 44100), 1e-5f);

    // The follower has already settled, so four blocks are enough to show the negative amount: 52
    // - 24 = 28.
    rig.set(QV_SVF::k_pAutoFm, -50);
    rig.runMono(64 * 4, constant(0.25f));
    EXPECT_NEAR(rig.v().coefficient, QV_SVF::coefficientForPitch(52 - 24, 1.0f / 44100), 1e-5f);
}

// ---------------------------------------------------------------------------
// Glides and resets
// ---------------------------------------------------------------------------

// Settled on DC in LP, then moved to HP: LP reads the DC and HP nothing, so
// the output follows the LP gain as it glides from 1 to 0 across one call.
TEST(SvfGlide, GainsGlideLinearlyAcrossOneCall)
{
    for (int32_t units : {4, 1}) {
        Rig rig;
        rig.set(QV_SVF::k_pCutoff, 100);
        // 6400 frames of DC 0.5 at cutoff 100, so the LP output sits at 0.5 and the HP output at 0
        // before the angle moves to 2.
        rig.runMono(64 * 100, constant(0.5f));
        rig.set(QV_SVF::k_pAngle, 2);
        // Fills both inputs (indices 0..127) with the same DC, so the states stay settled for the
        // glide call.
        std::fill_n(rig.audio.begin(), 128, 0.5f);
        rig.call(0, units);
        const int frames = 16 * units;
        // The LP gain steps down linearly and reaches 0 on the last frame of the call: with one
        // unit (16 frames) frame 0 is 0.5 x 15/16 = 0.46875.
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR(rig.outL()[i], 0.5f * (1.0f - static_cast<float>(i + 1) / frames), 2e-4f)
                << units << " units, frame " << i;
        // After the call the LP LL gain (index 0) is 0 and the HP LL gain (index 8) is 1.
        EXPECT_NEAR(rig.v().gains[0], 0.0f, 1e-6f);
        EXPECT_NEAR(rig.v().gains[8], 1.0f, 1e-6f);
    }
}

TEST(SvfGlide, CoefficientGlidesWithinEachStep)
{
    Rig rig;
    // Cutoff 40 is pitch 52 and cutoff 100 is pitch 112. A single 16-frame call has to carry the
    // coefficient all the way to the new value.
    rig.set(QV_SVF::k_pCutoff, 40);
    rig.runMono(64, constant(0.0f));
    const float before = rig.v().coefficient;
    rig.set(QV_SVF::k_pCutoff, 100);
    rig.call(0, 1);
    EXPECT_NEAR(rig.v().coefficient, QV_SVF::coefficientForPitch(112, 1.0f / 44100), 1e-6f);
    EXPECT_LT(before, rig.v().coefficient);

    // The first frame after the change runs on c1 = old + e and c2 = c1 + e,
    // not on the new value: an impulse into a clean LP shows c1 x c2.
    Rig glide;
    glide.set(QV_SVF::k_pCutoff, 40);
    // A first call settles the coefficient at pitch 52. f0 is then read before the next call,
    // while it still holds that old value.
    glide.call(0, 1);
    glide.set(QV_SVF::k_pCutoff, 100);
    const float f0 = glide.v().coefficient;
    const float f1 = QV_SVF::coefficientForPitch(112, 1.0f / 44100);
    // The expected step is a twelfth of the distance to the target. The impulse meets c1 and c2 =
    // c1 + e, giving c1 x c2 where a settled filter would give f1^2.
    const float e = (f1 - f0) / 12.0f;
    const float c1 = f0 + e;
    glide.audio[0] = 1.0f;
    glide.call(0, 1);
    EXPECT_NEAR(glide.outL()[0], c1 * (c1 + e), 1e-6f);
    EXPECT_GT(std::fabs(glide.outL()[0] - f1 * f1), 1e-4f);
}

TEST(SvfState, ResetRequestsStartClean)
{
    using Action = std::function<void(Rig&)>;
    struct Case
    {
        const char* what;
        Action act;
        bool resets;
    };
    // Engine reset, set-up and a voice event with code 1 on voice 0 each raise the request. Code
    // 2, or voice 5, leave it at 0.
    const Case cases[] = {
        {"engine reset", [](Rig& r) { r.module.reset(); }, true},
        {"set-up", [](Rig& r) { r.module.initProcessData(&r.owner.pb); }, true},
        {"voice start",
         [](Rig& r) {
             int32_t v = 0, k = 1;
             r.module.voiceEvent(&v, &k, 0, 0);
         },
         true},
        {"other voice event",
         [](Rig& r) {
             int32_t v = 0, k = 2;
             r.module.voiceEvent(&v, &k, 0, 0);
         },
         false},
        {"voice out of range",
         [](Rig& r) {
             int32_t v = 5, k = 1;
             r.module.voiceEvent(&v, &k, 0, 0);
         },
         false},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Resonance 90 at cutoff 80 keeps the filter ringing after 1280 frames of sine, so a
        // missing reset shows up as output on silent input.
        rig.set(QV_SVF::k_pResonance, 90);
        rig.set(QV_SVF::k_pCutoff, 80);
        rig.runMono(64 * 20, sine(300, 0.5));
        rig.set(QV_SVF::k_pAngle, 1); // new gains: a reset jumps, otherwise they glide
        c.act(rig);
        EXPECT_EQ(rig.v().resetRequest, c.resets ? 1 : 0) << c.what;
        std::vector<float> out;
        rig.runMono(64, constant(0.0f), &out);
        // Whatever the case, one rendered block clears the request.
        EXPECT_EQ(rig.v().resetRequest, 0);
        if (c.resets) {
            // Cleared states on zero input give exact zeros, and the BP LL gain (index 4) has
            // jumped to 1 instead of gliding.
            for (float x : out) ASSERT_EQ(x, 0.0f) << c.what; // silent states, silent input
            EXPECT_EQ(rig.v().gains[4], 1.0f) << c.what;
        } else {
            EXPECT_GT(peak(out, 0), 1e-3f) << c.what; // the resonance still rings
        }
    }
}

// ---------------------------------------------------------------------------
// Bad input and odd calls
// ---------------------------------------------------------------------------

TEST(SvfState, BadInputAndOddCallsStaySound)
{
    // A NaN sample: that call is silenced, the filter recovers.
    {
        Rig rig;
        rig.runMono(256, sine(440, 0.5));
        // Only frame 7 of the left input is NaN. The whole 64-frame left output of that call must
        // be exactly 0.
        rig.run(
            64, [](long n) { return n % 64 == 7 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; }, constant(0.0f));
        for (int i = 0; i < 64; ++i) ASSERT_EQ(rig.outL()[i], 0.0f);
        std::vector<float> out;
        rig.runMono(1024, sine(440, 0.5), &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        // After 512 frames of recovery a 0.5 sine through the default open LP peaks above 0.3.
        EXPECT_GT(peak(out, 512), 0.3f);
    }
    // Source indices the engine does not have read as no modulation.
    {
        // The two rigs run side by side through both source values. Only odd gets sources 99 and
        // -3 with nonzero FM1 and angle amounts; the outputs still have to match exactly.
        Rig plain, odd;
        for (int32_t src : {99, -3}) {
            for (int local : {QV_SVF::k_pFm1Source, QV_SVF::k_pKeySource, QV_SVF::k_pAngleSource,
                              QV_SVF::k_pRadiusSource, QV_SVF::k_pResModSource})
                odd.set(local, static_cast<float>(src));
            odd.set(QV_SVF::k_pFm1, 50);
            odd.set(QV_SVF::k_pAngleMod, 2);
            std::vector<float> a, b;
            plain.runMono(256, sine(440, 0.5), &a);
            odd.runMono(256, sine(440, 0.5), &b);
            EXPECT_EQ(a, b) << src;
        }
    }
    // Far-off or non-finite angles neither hang nor break the output.
    for (float angle : {1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        Rig rig;
        rig.set(QV_SVF::k_pAngle, angle);
        std::vector<float> out;
        rig.runMono(256, sine(440, 0.5), &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << angle;
        EXPECT_GE(rig.p().angleMeter, 0.0f);
        EXPECT_LE(rig.p().angleMeter, 4.0f);
    }
    // Calls outside the buffer write nothing; no sample rate yet is no division by zero.
    {
        Rig rig;
        std::fill(rig.audio.begin(), rig.audio.end(), 0.25f);
        // Start 3 with count 2 reaches past unit 4; the other pairs have count 0 and a negative
        // start. None of them may touch the 0.25 fill.
        for (auto [s, c] : {std::pair{3, 2}, std::pair{0, 0}, std::pair{-1, 2}}) {
            rig.call(s, c);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(rig.outL()[i], 0.25f);
        }
        // The request raised at construction is still pending, since none of the calls rendered
        // anything.
        EXPECT_EQ(rig.v().resetRequest, 1);
        // Secondslength zero: with sampleRate 0 the rig holds secondsPerSample 0, and the output
        // must still stay finite.
        Rig noRate(0.0);
        std::vector<float> out;
        noRate.runMono(256, sine(440, 0.5), &out);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
    }
}

// Click and FilterType are kept but leave the sound alone.
TEST(SvfState, ClickAndFilterTypeDoNotChangeTheSound)
{
    Rig plain, other;
    other.set(QV_SVF::k_pClick, 80);
    other.set(QV_SVF::k_pFilterType, 1);
    std::vector<float> a, b;
    plain.runMono(512, sine(440, 0.5), &a);
    other.runMono(512, sine(440, 0.5), &b);
    // Vector equality compares each float, so Click 80 and FilterType 1 must leave every output
    // sample identical.
    EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------
// In a circuit
// ---------------------------------------------------------------------------

TEST(SvfCircuit, FiltersInPlaceThroughTheSetUp)
{
    FakeOwner owner;
    // The owner takes the module, and build sets it up; parameters are then found by module prefix
    // and short name.
    auto* svf = static_cast<QV_SVF*>(owner.addModule(new QV_SVF(&owner, "SVF1: StateVariable1")));
    ASSERT_NE(svf, nullptr);
    owner.build();
    EXPECT_GE(owner.findParameter("SVF1", "Angl"), 0);
    EXPECT_GE(owner.findParameter("SVF1", "FiTp"), 0);
    ASSERT_NE(svf->voice(0), nullptr);
    // A freshly built voice starts with a reset pending, which the first render clears.
    EXPECT_EQ(svf->voice(0)->resetRequest, 1);

    QV_ProcessBlock* pb = owner.getProcessBlock();
    pb->sampleRateD = 44100.0;
    pb->secondsPerSample = 1.0 / 44100.0;
    // cutoffFor(200) is about 67.35, pitch 79.35, 200 Hz.
    owner.setParameter(owner.findParameter("SVF1", "Cut"), cutoffFor(200.0), false);
    QV_CircuitEntry* e = owner.root()->findEntry(svf);
    ASSERT_NE(e, nullptr);
    // A high tone through the default low-pass: strongly attenuated in place.
    float most = 0.0f;
    long n = 0;
    // 100 blocks of a 0.5 amplitude 8 kHz tone on both inputs. Only blocks 50 onward count, and
    // their left-output peak must stay below 0.01, which is over 34 dB down.
    for (int block = 0; block < 100; ++block) {
        for (int i = 0; i < 64; ++i, ++n) {
            const float x = static_cast<float>(0.5 * std::sin(2 * kPi * 8000.0 * static_cast<double>(n) / 44100.0));
            qvAudioBuffer(pb, e->inputBuffer)[i] = qvAudioBuffer(pb, e->inputBuffer + 1)[i] = x;
        }
        owner.render(0, 4);
        if (block >= 50)
            for (int i = 0; i < 64; ++i) most = std::max(most, std::fabs(qvAudioBuffer(pb, e->outputBuffer)[i]));
    }
    EXPECT_LT(most, 0.01f);
    EXPECT_EQ(svf->voice(0)->resetRequest, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Two filters in one pass

// Two filters over one input, as the effect's parallel routing runs them (the
// first writes buffers 2/3, the second works in place on 0/1): in one pass
// they give, bit for bit, the outputs and records of running one after the
// other, with gliding gains, auto FM, a reset and a broken sample in one call.
TEST(SvfPair, OnePassMatchesOneAfterTheOther)
{
    // Different settings on the two filters, and auto FM only on the second, so the pass has to
    // keep each voice's state and parameters apart.
    auto setUp = [](Rig& r, bool second) {
        r.set(QV_SVF::k_pAngle, second ? 2.6f : 1.3f);
        r.set(QV_SVF::k_pResonance, second ? 30.0f : 70.0f);
        r.set(QV_SVF::k_pDrive, second ? 10.0f : 40.0f);
        r.set(QV_SVF::k_pCutoff, second ? cutoffFor(300.0) : cutoffFor(2000.0));
        r.set(QV_SVF::k_pAutoFm, second ? 50.0f : 0.0f);
    };
    Rig a1, b1, a2, b2;
    setUp(a1, false);
    setUp(a2, false);
    setUp(b1, true);
    setUp(b2, true);
    // The second filter reads and writes buffers 0/1 in place, while the first writes 2/3 from the
    // same input.
    for (Rig* r : {&b1, &b2}) {
        r->entry.inputBuffer = 0;
        r->entry.outputBuffer = 0;
    }
    std::vector<float> one(64 * 4), two(64 * 4);
    // Each pair shares one buffer set: a1 and b1 use `one`, a2 and b2 use `two`.
    a1.owner.pb.audioBuffers = b1.owner.pb.audioBuffers = one.data();
    a2.owner.pb.audioBuffers = b2.owner.pb.audioBuffers = two.data();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int call = 0; call < 8; ++call) {
        if (call == 3) { // the gains glide in this call
            a1.set(QV_SVF::k_pAngle, 0.4f);
            a2.set(QV_SVF::k_pAngle, 0.4f);
        }
        // A reset on the second filter alone, in call 5; call 3 glides the first filter's gains
        // and call 6 puts a NaN at frame 20.
        if (call == 5) b1.v().resetRequest = b2.v().resetRequest = 1;
        for (int i = 0; i < 64; ++i) {
            const float x = 0.6f * std::sin(0.07f * static_cast<float>(64 * call + i));
            one[size_t(i)] = two[size_t(i)] = (call == 6 && i == 20) ? nan : x;
            one[size_t(64 + i)] = two[size_t(64 + i)] = -0.5f * x;
        }
        int32_t s = 0, c = 4;
        // The first filter must run before the second, because the second overwrites the input
        // buffers the first reads.
        a1.fn(&s, &c, &a1.entry, &a1.owner.pb);
        b1.fn(&s, &c, &b1.entry, &a1.owner.pb);
        ASSERT_TRUE(QV_SVF::processPair(0, 4, &a2.entry, &b2.entry, &a2.owner.pb)) << call;
        // Bits are compared rather than values, so NaN and signed zeros must match exactly too.
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(one[i]), std::bit_cast<uint32_t>(two[i])) << "call " << call << ", " << i;
        // memcmp checks the whole Voice record, byte for byte, for each filter.
        EXPECT_EQ(std::memcmp(&a1.v(), &a2.v(), sizeof(QV_SVF::Voice)), 0) << call;
        EXPECT_EQ(std::memcmp(&b1.v(), &b2.v(), sizeof(QV_SVF::Voice)), 0) << call;
    }
}

// A second filter that reads the first's output, or outputs that meet, run one
// after the other: the pass refuses them and renders nothing.
TEST(SvfPair, RefusesFiltersThatDependOnEachOther)
{
    Rig a, b;
    std::vector<float> audio(64 * 6, 0.25f);
    a.owner.pb.audioBuffers = audio.data();
    struct Case
    {
        int32_t secondIn, secondOut;
    } cases[] = {{2, 4}, {3, 4}, {1, 4}, {0, 2}, {0, 3}, {0, 4}};
    for (const Case& c : cases) {
        b.entry.inputBuffer = c.secondIn;
        b.entry.outputBuffer = c.secondOut;
        const std::vector<float> before = audio;
        const bool paired = QV_SVF::processPair(0, 4, &a.entry, &b.entry, &a.owner.pb);
        EXPECT_EQ(paired, c.secondIn == 0 && c.secondOut == 4) << c.secondIn << " -> " << c.secondOut;
        if (!paired) {
            // A refused pair must leave all six buffers exactly as they were.
            EXPECT_EQ(audio, before);
        }
    }
    EXPECT_FALSE(QV_SVF::processPair(0, 4, &a.entry, &a.entry, &a.owner.pb)); // one filter twice
    // Count 5 reaches past the four units of a 64-frame buffer.
    EXPECT_FALSE(QV_SVF::processPair(0, 5, &a.entry, &b.entry, &a.owner.pb)); // beyond the buffer
}
