// The step sequencer: its table and storage, the walk through the loop
// (wrapping past step 16, single-step loops), the glides of the blend
// control, bar restarts, the smoother, the written range, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/QV_StepSequencer.h"
#include "module/QV_ModuleOwner.h"
#include "support/FakeOwner.h"
#include "support/ModuleRig.h"

namespace {

using SS = QV_StepSequencer;
// Used only to build the expected smoothing coefficient, 2·sin(2π·40·secondsPerSample), in the
// reset test.
constexpr double kPi = 3.14159265358979323846;

// One sequencer with its memory and defaults, writing modulation buffer 1.
// The clock is chosen so that every quantity is exact in binary: 65536 Hz,
// 240 BPM, sync "1/64" (16 steps per quarter) advances 1/16 step per
// 64-frame call, so a step lasts exactly 16 calls.
struct Rig
{
    // Supplies the process block that the rig fills and the process function reads; tests change
    // its tempo and barStartFlag between calls.
    qv_test::RigOwner owner;
    SS module;
    qv_test::ModuleMemory memory;
    // Three buffers of 16 floats each. The sequencer writes buffer 1, so its output is
    // mods[16..31], and mods[16 + 15] is the last value a call wrote.
    std::vector<float> mods = std::vector<float>(16 * 3, 0.0f);
    // Passed to the process function on every call. It is filled only after reset, so it points at
    // the voice and parameter data as reset left them.
    QV_CircuitEntry entry{};
    QV_ProcessFunction fn = nullptr;

    // Order matters here. The process block is filled before memory.assign, storage is assigned
    // before any parameter is written, and defaults go in before reset so that reset sees them.
    // Meters are skipped because the sequencer writes them itself. Sync is set to 0 last,
    // replacing its default of 4, so a step lasts 16 calls instead of 256.
    Rig() : module(&owner, "Seq1: StepSeq1")
    {
        QV_ProcessBlock& pb = owner.pb;
        pb.sampleRate = 65536.0f;
        pb.secondsPerSampleF = 1.0f / 65536.0f;
        pb.sampleRateD = 65536.0;
        pb.secondsPerSample = 1.0 / 65536.0;
        pb.tempo = 240.0;
        pb.modBuffers = mods.data();
        pb.numModBuffers = 3;

        memory.assign(module, &pb, 1);
        for (int i = 0; i < module.getNumParameters(); ++i) {
            const params_Info* info = module.getParameterInfo(i);
            if (paramKind(info->type) != k_meter) set(i, info->defaultValue);
        }
        // Index 1 rather than 0, so a stray write into buffer 0 or buffer 2 would show in
        // WritesOnlyItsRangeOfItsBuffer.
        module.params()->firstModBuffer = 1;
        module.reset();
        entry.voiceData = module.getVoiceData(0);
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        fn = module.getProcessFunction(&pb);
        set(SS::k_pSync, 0);
    }

    // Int parameters take the value truncated toward zero, so 4.0f stores 4. All other parameters
    // are stored as float, with steps and blend given in percent.
    void set(int local, float v)
    {
        void* ptr = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(ptr) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(ptr) = v;
    }
    // Values go to Step 1 onward in order; a shorter list leaves the remaining steps as they were.
    void setSteps(const std::vector<float>& values)
    {
        for (size_t i = 0; i < values.size(); ++i) set(SS::k_pStep1 + static_cast<int>(i), values[i]);
    }
    SS::Params& p() { return *module.params(); }
    SS::Voice& v() { return *module.voice(0); }

    // s and c are the start and count in units of four buffer entries. The default 0, 4 therefore
    // covers all 16 entries and advances 1/16 step. The bar flag is written on every call, so a
    // bar start lasts for one call only.
    void call(int32_t s = 0, int32_t c = 4, bool barStart = false)
    {
        owner.pb.barStartFlag = barStart ? 1 : 0;
        fn(&s, &c, &entry, &owner.pb);
    }
    void calls(int count)
    {
        for (int i = 0; i < count; ++i) call();
    }
};

// Steps 1..16 = -70, -60, ... 80 percent: every step distinct.
std::vector<float> distinctSteps()
{
    std::vector<float> s;
    // Step index k holds 10k − 70 percent. Scaled to ±1, index 2 plays −0.5 and index 15 plays
    // 0.8.
    for (int i = 0; i < 16; ++i) s.push_back(static_cast<float>(i * 10 - 70));
    return s;
}

// ---------------------------------------------------------------------------
// Table, storage and construction
// ---------------------------------------------------------------------------

TEST(StepSeqTable, RecordsNamesAndCounts)
{
    Rig rig;
    SS& m = rig.module;
    EXPECT_EQ(m.getNumParameters(), 23);
    EXPECT_EQ(m.getNumModBuffers(), 1);
    // Only these flag bits are required; other bits may also be set.
    EXPECT_EQ(m.getFlags() & 0x1040020, 0x1040020);
    EXPECT_EQ(m.getVoiceDataSize(), 32);
    EXPECT_EQ(m.getParameterDataSize(), 100);

    // One expected table row: local index, short name, long name, type, range, default and flags.
    // The step rows between those listed are not checked.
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
        {0, "Sync", "Sync", k_int, 0, 23, 4, 0x4},
        {1, "Trig", "Restart", k_int, 0, 32, 0, 0x0},
        {2, "LpSt", "Loop Start", k_int, 1, 16, 1, 0x0},
        {3, "LpLg", "Loop Length", k_int, 1, 16, 16, 0x0},
        {4, "VMet", "ValueMeter", k_meter, -1, 1, 0, 0x0},
        {5, "Stp1", "Step 1", k_float, -100, 100, 0, 0xf},
        {14, "Stp10", "Step 10", k_float, -100, 100, 0, 0xf},
        {20, "Stp16", "Step 16", k_float, -100, 100, 0, 0xf},
        {21, "Blnd", "Blend", k_float, -100, 100, 0, 0xf},
        {22, "PhMt", "Phase Meter", k_meter, 0, 16, 0, 0x0},
    };
    for (const Row& r : rows) {
        const params_Info* info = m.getParameterInfo(r.i);
        ASSERT_NE(info, nullptr) << r.i;
        EXPECT_STREQ(info->shortName, r.s);
        EXPECT_STREQ(info->name, r.n);
        EXPECT_EQ(info->type, r.type) << r.s;
        EXPECT_EQ(info->minValue, r.lo) << r.s;
        EXPECT_EQ(info->maxValue, r.hi) << r.s;
        EXPECT_EQ(info->defaultValue, r.def) << r.s;
        EXPECT_EQ(info->flags, r.flags) << r.s;
    }
    // One past the last index and a negative index both give null rather than some other row.
    EXPECT_EQ(m.getParameterInfo(23), nullptr);
    EXPECT_EQ(m.getParameterInfo(-1), nullptr);

    struct Names
    {
        int local;
        int count;
        int pick;
        const char* name;
    };
    // Names sit in fixed 32-byte slots, so entry n starts at list + 32 * n. Sync has 24 names, for
    // values 0..23, and Restart has 33, for 0..32.
    const Names names[] = {{0, 24, 0, "1/64"},     {0, 24, 7, "1/32 dot"}, {0, 24, 23, "8/1"},    {1, 33, 0, "off"},
                           {1, 33, 1, "each bar"}, {1, 33, 2, "2 bars"},   {1, 33, 32, "32 bars"}};
    for (const Names& c : names) {
        const char* list = nullptr;
        ASSERT_EQ(m.getValueNames(c.local, &list), c.count);
        EXPECT_STREQ(list + 32 * c.pick, c.name);
    }
    const char* none = nullptr;
    // A float parameter such as Step 1 has no names and returns a count of 0.
    EXPECT_EQ(m.getValueNames(5, &none), 0);
}

TEST(StepSeqTable, PointersReachTheirFields)
{
    Rig rig;
    SS::Params& p = rig.p();
    struct Case
    {
        int local;
        void* field;
    };
    const Case cases[] = {
        {0, &p.sync},     {1, &p.restart},   {2, &p.loopStart},  {3, &p.loopLength}, {4, &p.valueMeter},
        {5, &p.steps[0]}, {12, &p.steps[7]}, {20, &p.steps[15]}, {21, &p.blend},     {22, &p.phaseMeter},
    };
    // Each local index must map onto its named field of Params, so set() and direct writes through
    // p() reach the same storage. Index 23 lies past the table.
    for (const Case& c : cases) EXPECT_EQ(rig.module.getParameterPointer(c.local), c.field) << c.local;
    EXPECT_EQ(rig.module.getParameterPointer(23), nullptr);
}

TEST(StepSeqTable, StepRatesFollowTheNoteValues)
{
    struct Case
    {
        int32_t sync;
        double rate;
    };
    // Rates are in steps per quarter note. Sync 0 ("1/64") gives 16, sync 4 gives 1, and sync 7
    // ("1/32 dot") gives 16/3, since a dotted 1/32 lasts 3/16 of a quarter. Negative values lie
    // outside the named list but still return the rates shown.
    const Case cases[] = {{0, 16.0},     {4, 1.0},  {7, 16.0 / 3.0}, {12, 6.0}, {18, 1.0 / 12.0},
                          {23, 0.03125}, {-1, 0.1}, {-2, 1.0},       {-3, 10.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(SS::stepRate(c.sync), c.rate) << c.sync;
}

// ---------------------------------------------------------------------------
// Walking the loop
// ---------------------------------------------------------------------------

// The sequence of current steps (0-based, unreduced) seen at each change.
std::vector<int32_t> walk(Rig& rig, int calls)
{
    // Starts with the step before any call, then appends only on a change. A step lasting many
    // calls therefore appears once, and a one-step loop adds nothing.
    std::vector<int32_t> seen{rig.v().current};
    for (int i = 0; i < calls; ++i) {
        rig.call();
        if (rig.v().current != seen.back()) seen.push_back(rig.v().current);
    }
    return seen;
}

TEST(StepSeqWalk, LoopBoundsDecideTheOrderOfSteps)
{
    struct Case
    {
        int start, length, steps;
        std::vector<int32_t> expect;
    };
    // start and length are the 1-based settings; steps is how many steps to run, at 16 calls per
    // step.
    const Case cases[] = {
        // Whole loop: 1..16, then back to 1.
        {1, 16, 18, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2}},
        // Steps before the loop play once on the way in; then 3..6 repeat.
        {3, 4, 11, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3}},
        // The loop runs past step 16: 16, 1, 2, ... 15, then 16 again.
        {16, 16, 33, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(SS::k_pLoopStart, static_cast<float>(c.start));
        rig.set(SS::k_pLoopLength, static_cast<float>(c.length));
        const std::vector<int32_t> seen = walk(rig, 16 * c.steps);
        // seen can hold more changes than are listed. Only that many entries are compared; if seen
        // is shorter, the sizes differ and the comparison fails.
        const std::vector<int32_t> prefix(seen.begin(),
                                          seen.begin() + static_cast<long>(std::min(seen.size(), c.expect.size())));
        EXPECT_EQ(prefix, c.expect) << "start " << c.start << " length " << c.length;
    }
}

TEST(StepSeqWalk, NeighboursWrapAtTheLoopEdges)
{
    Rig rig;
    rig.set(SS::k_pLoopStart, 3);
    rig.set(SS::k_pLoopLength, 4); // steps 3..6, indices 2..5
    rig.calls(16 * 6 + 1);         // into the loop's first step (index 2) again
    // Previous and next are neighbours in the loop, not in the array. At index 2, previous is 5,
    // the loop's last step, not 1.
    EXPECT_EQ(rig.v().current, 2);
    EXPECT_EQ(rig.v().previous, 5);
    EXPECT_EQ(rig.v().next, 3);
    rig.calls(16 * 3); // last step of the loop
    EXPECT_EQ(rig.v().current, 5);
    // From the loop's last step, next wraps back to the loop start, index 2.
    EXPECT_EQ(rig.v().next, 2);
    EXPECT_EQ(rig.v().previous, 4);
}

TEST(StepSeqWalk, PhaseMeterFoldsPositionsPastSixteen)
{
    Rig rig;
    rig.setSteps(distinctSteps());
    rig.set(SS::k_pLoopStart, 16);
    rig.set(SS::k_pLoopLength, 16);
    rig.calls(16 * 20 + 8); // position 20.5
    // 328 calls at 1/16 step each give 20.5; the voice keeps positions past 16 unreduced.
    EXPECT_FLOAT_EQ(rig.v().position, 20.5f);
    // The meter folds the unreduced position back into 0..16: 20.5 − 16 = 4.5.
    EXPECT_FLOAT_EQ(rig.p().phaseMeter, 4.5f);
    EXPECT_NEAR(rig.v().ramp, -0.30f, 1e-5f); // step index 20 plays step 5
    rig.calls(16 * 11);                       // past the end at 31: back to 15, fraction dropped
    EXPECT_EQ(rig.v().current, 15);
    // 176 more calls would reach 31.5, which is past the loop end at 31, so the meter then lies in
    // [15, 16).
    EXPECT_GE(rig.p().phaseMeter, 15.0f);
    EXPECT_LT(rig.p().phaseMeter, 16.0f);
}

TEST(StepSeqWalk, SingleStepLoopHoldsItsValue)
{
    Rig rig;
    rig.setSteps(distinctSteps());
    rig.set(SS::k_pSync, 4); // 1 step per quarter: 256 calls a step
    rig.set(SS::k_pLoopStart, 5);
    rig.set(SS::k_pLoopLength, 1);
    // 1536 calls cover six step lengths. With start 5 and length 1, each pass wraps back to index
    // 4, so the position stays below 5.
    rig.calls(256 * 6);
    EXPECT_EQ(rig.v().current, 4);
    EXPECT_EQ(rig.v().next, 4);
    EXPECT_EQ(rig.v().previous, 4);
    EXPECT_LT(rig.v().position, 5.0f);
    // Index 4 holds −30 percent, and after this many calls the smoother has settled on it.
    EXPECT_NEAR(rig.mods[16 + 15], -0.30f, 1e-4f);
    // The value meter mirrors the last sample written, compared exactly.
    EXPECT_EQ(rig.p().valueMeter, rig.mods[16 + 15]);
}

TEST(StepSeqWalk, AdvanceScalesWithTempoAndCallLength)
{
    struct Case
    {
        double tempo;
        int32_t units;
        float advance;
    };
    // Halving the tempo halves the advance, and one unit instead of four gives a quarter of it:
    // 1/16, 1/32 and 1/64 of a step.
    const Case cases[] = {{240.0, 4, 1.0f / 16}, {120.0, 4, 1.0f / 32}, {240.0, 1, 1.0f / 64}};
    for (const Case& c : cases) {
        Rig rig;
        rig.owner.pb.tempo = c.tempo;
        rig.call(0, c.units);
        EXPECT_FLOAT_EQ(rig.v().position, c.advance) << c.tempo << " " << c.units;
    }
}

// ---------------------------------------------------------------------------
// Output: blend glides and the smoother
// ---------------------------------------------------------------------------

// After a call the ramp has reached that call's target value.
TEST(StepSeqOutput, BlendShapesTheTargetWithinAStep)
{
    // Step 2 (index 1) = -0.6, step 3 (index 2) = -0.5, step 4 = -0.4.
    struct Case
    {
        float blend;
        float fraction;
        float target;
    };
    // fraction is how far into step 3 the last call ends. Blend 100 moves linearly from the
    // previous step to the current one over the whole step, so at 0.25 it gives −0.6 + 0.25·0.1 =
    // −0.575. Blend 50 does the same over the first half: halfway (−0.55) at 0.25 and done by
    // 0.75. Negative blends move from the current step toward the next (−0.4). At −100 this takes
    // the whole step; at −50 it takes only the last half, giving −0.5 until 0.5 and −0.45 at 0.75.
    const Case cases[] = {
        {0, 0.25f, -0.5f},   {0, 0.75f, -0.5f},                              // hard steps
        {100, 0.0f, -0.6f},  {100, 0.25f, -0.575f},  {100, 0.75f, -0.525f},  // glide in over the step
        {50, 0.25f, -0.55f}, {50, 0.75f, -0.5f},                             // glide in over the first half
        {-100, 0.0f, -0.5f}, {-100, 0.25f, -0.475f}, {-100, 0.75f, -0.425f}, // glide out
        {-50, 0.25f, -0.5f}, {-50, 0.75f, -0.45f},                           // glide out over the last half
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.setSteps(distinctSteps());
        rig.set(SS::k_pBlend, c.blend);
        // 32 calls finish steps 1 and 2, and each 1/16 of fraction adds one call, so 0.25 adds 4.
        rig.calls(32 + static_cast<int>(c.fraction * 16));
        ASSERT_EQ(rig.v().current, 2);
        EXPECT_NEAR(rig.v().ramp, c.target, 1e-5f) << "blend " << c.blend << " at " << c.fraction;
    }
}

TEST(StepSeqOutput, FullBlendMakesTheTargetContinuous)
{
    // Largest jump of the target between calls, across many step changes.
    auto largestJump = [](float blend) {
        Rig rig;
        // Neighbouring steps differ by up to 200 percent, so a hard step jumps by 2.0.
        rig.setSteps({100, -100, 100, -100, 50, -50, 0, 100, -100, 100, -100, 50, -50, 0, 100, -100});
        rig.set(SS::k_pBlend, blend);
        float last = 0.0f, jump = 0.0f;
        for (int i = 0; i < 16 * 20; ++i) {
            rig.call();
            // The first call is skipped because last starts at 0, not at a ramp value.
            if (i > 0) jump = std::max(jump, std::fabs(rig.v().ramp - last));
            last = rig.v().ramp;
        }
        return jump;
    };
    // Blend 0 must show the full hard jump, which proves the step values really do jump.
    EXPECT_GT(largestJump(0), 1.9f);
    // 2.0 across a step in 16 calls: at most 0.125 a call (plus rounding).
    EXPECT_LE(largestJump(100), 0.126f);
    EXPECT_LE(largestJump(-100), 0.126f);
}

TEST(StepSeqOutput, SmootherSettlesOnTheStepWithoutRunaway)
{
    Rig rig;
    // Sync 4 makes a step last 256 calls, so all 201 calls stay on step 1.
    rig.set(SS::k_pSync, 4);
    rig.set(SS::k_pStep1, 80);
    rig.call();
    // The ramp reaches the target within the call; the smoother lags behind.
    EXPECT_NEAR(rig.v().ramp, 0.8f, 1e-6f);
    // After one call the smoothed output has only begun to move toward 0.8.
    EXPECT_GT(rig.mods[16 + 15], 0.0f);
    EXPECT_LT(rig.mods[16 + 15], 0.1f);
    float peak = 0.0f;
    for (int i = 0; i < 200; ++i) {
        rig.call();
        // Every entry of each call counts toward the peak, not just the last, so overshoot within
        // a call is caught.
        for (int j = 0; j < 16; ++j) peak = std::max(peak, rig.mods[static_cast<size_t>(16 + j)]);
    }
    EXPECT_NEAR(rig.mods[16 + 15], 0.8f, 1e-3f);
    EXPECT_LT(peak, 0.8f * 1.25f); // some overshoot, no ringing away
    EXPECT_EQ(rig.p().valueMeter, rig.mods[16 + 15]);
}

TEST(StepSeqOutput, WritesOnlyItsRangeOfItsBuffer)
{
    Rig rig;
    rig.set(SS::k_pStep1, 50);
    // 9 is a sentinel that no output takes here, so any write shows.
    std::fill(rig.mods.begin(), rig.mods.end(), 9.0f);
    rig.call(2, 1);
    for (int i = 0; i < 48; ++i) {
        // call(2, 1) covers unit 2 alone, which is entries 8..11 of buffer 1, i.e. mods[24..27].
        // Buffers 0 and 2 and the other entries must stay 9.
        const bool inside = i >= 16 + 8 && i < 16 + 12;
        if (inside)
            EXPECT_NE(rig.mods[static_cast<size_t>(i)], 9.0f) << i;
        else
            EXPECT_EQ(rig.mods[static_cast<size_t>(i)], 9.0f) << i;
    }
    // One unit advances a quarter of a full call: 1/64 step.
    EXPECT_FLOAT_EQ(rig.v().position, 1.0f / 64);
}

// ---------------------------------------------------------------------------
// Restarts and reset
// ---------------------------------------------------------------------------

TEST(StepSeqRestart, BarStartsRealignEveryNthBar)
{
    // realigned lists, for each bar, whether that bar start rewinds the position. Restart n
    // rewinds on every nth bar, and 0 never does.
    struct Case
    {
        int restart;
        std::vector<bool> realigned;
    };
    const Case cases[] = {
        {0, {false, false, false, false}},
        {1, {true, true, true, true}},
        {2, {false, true, false, true}},
        {3, {false, false, true, false}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.set(SS::k_pRestart, static_cast<float>(c.restart));
        for (size_t bar = 0; bar < c.realigned.size(); ++bar) {
            rig.calls(16 * 3 + 4); // a quarter into step 4 (or later)
            const float before = rig.v().position;
            rig.call(0, 4, true);
            // Four bars of 53 calls reach only 13.25 steps, short of the wrap at 16, so a drop in
            // position can only come from a realign.
            const bool realigned = rig.v().position < before;
            EXPECT_EQ(realigned, c.realigned[bar]) << "restart " << c.restart << " bar " << bar;
            if (realigned) {
                EXPECT_FLOAT_EQ(rig.v().position, 1.0f / 16); // from 0, one call's advance
                EXPECT_EQ(rig.v().current, 0);
                EXPECT_EQ(rig.v().next, 1);
            }
        }
    }
}

TEST(StepSeqRestart, LoweringTheSettingMidCountStillRealigns)
{
    Rig rig;
    // With restart 8, five bar starts leave the count at 5, below 8, so none of them realigns.
    rig.set(SS::k_pRestart, 8);
    for (int bar = 0; bar < 5; ++bar) {
        rig.calls(8);
        rig.call(0, 4, true);
    }
    ASSERT_EQ(rig.v().barCounter, 5);
    // The count of 5 is already past the new setting of 2. The next bar start still realigns and
    // zeroes the counter, even though the count never equalled 2.
    rig.set(SS::k_pRestart, 2);
    rig.calls(8);
    rig.call(0, 4, true);
    EXPECT_FLOAT_EQ(rig.v().position, 1.0f / 16);
    EXPECT_EQ(rig.v().barCounter, 0);
}

TEST(StepSeqRestart, ResetRewindsAndComputesTheSmoothing)
{
    Rig rig;
    rig.set(SS::k_pRestart, 4);
    // 40 calls and one bar start leave a nonzero position and a bar count of 1, so the reset has
    // something to clear.
    rig.calls(40);
    rig.call(0, 4, true);
    rig.p().smoothing = 0.0f;
    // Only secondsPerSample changes; sampleRate stays 65536. The expected coefficient therefore
    // shows that reset derives smoothing from secondsPerSample.
    rig.owner.pb.secondsPerSample = 1.0 / 48000.0;
    rig.module.reset();
    EXPECT_EQ(rig.v().position, 0.0f);
    EXPECT_EQ(rig.v().barCounter, 0);
    EXPECT_FLOAT_EQ(rig.p().smoothing, static_cast<float>(2.0 * std::sin(2.0 * kPi * 40.0 / 48000.0)));

    // A block without a computed coefficient computes it on first use.
    rig.p().smoothing = 0.0f;
    // The recomputed coefficient equals the one from reset, since it comes from the same
    // secondsPerSample.
    rig.call();
    EXPECT_FLOAT_EQ(rig.p().smoothing, static_cast<float>(2.0 * std::sin(2.0 * kPi * 40.0 / 48000.0)));
}

// ---------------------------------------------------------------------------
// Bad input
// ---------------------------------------------------------------------------

TEST(StepSeqBadInput, OutOfRangeSettingsStayInsideTheSteps)
{
    struct Case
    {
        int32_t start, length, sync;
    };
    // The cases are zero, negative and huge settings, plus int32 max for both start and length,
    // whose sum is beyond the int32 range. Values are written through p(), the same storage that
    // set() reaches.
    const Case cases[] = {{0, 0, 0},
                          {-5, 99, 0},
                          {1000, 1000, 99},
                          {16, -3, -50},
                          {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.setSteps(distinctSteps());
        rig.p().loopStart = c.start;
        rig.p().loopLength = c.length;
        rig.p().sync = c.sync;
        for (int i = 0; i < 16 * 40; ++i) {
            rig.call();
            ASSERT_GE(rig.v().position, 0.0f);
            // 32 bounds the unreduced position, since a loop starting at 16 with length 16 ends at
            // 31.
            ASSERT_LT(rig.v().position, 32.0f);
            ASSERT_TRUE(std::isfinite(rig.mods[16 + 15]));
            // Steps here stay within ±0.8; the 2.0 bound allows the smoother to overshoot but
            // catches runaway.
            ASSERT_LE(std::fabs(rig.mods[16 + 15]), 2.0f);
        }
    }
}

TEST(StepSeqBadInput, NonFiniteTempoOrStepsDoNotStick)
{
    Rig rig;
    rig.setSteps(std::vector<float>(16, 50.0f));
    // A NaN or infinite tempo must leave the position at 0. Going back to 240 then gives a normal
    // 1/16 advance, so the bad tempo left no non-finite state.
    rig.owner.pb.tempo = std::numeric_limits<double>::quiet_NaN();
    rig.call();
    EXPECT_EQ(rig.v().position, 0.0f);
    rig.owner.pb.tempo = std::numeric_limits<double>::infinity();
    rig.call();
    EXPECT_EQ(rig.v().position, 0.0f);
    rig.owner.pb.tempo = 240.0;
    rig.call();
    EXPECT_FLOAT_EQ(rig.v().position, 1.0f / 16);

    // A NaN step must keep both the voice output and the buffer finite. Once the step is restored,
    // 300 calls settle back at 0.5, so the smoother did not hold on to the NaN.
    rig.set(SS::k_pStep1, std::numeric_limits<float>::quiet_NaN());
    rig.call();
    EXPECT_TRUE(std::isfinite(rig.v().output));
    EXPECT_TRUE(std::isfinite(rig.mods[16 + 15]));
    rig.set(SS::k_pStep1, 50);
    rig.calls(300);
    EXPECT_NEAR(rig.mods[16 + 15], 0.5f, 1e-3f);
}

TEST(StepSeqBadInput, InvalidRangesAndMissingBuffersWriteNothing)
{
    Rig rig;
    rig.set(SS::k_pStep1, 50);
    std::fill(rig.mods.begin(), rig.mods.end(), 9.0f);
    // The ranges are an empty count, a negative start, a range ending past unit 4, and a count of
    // 5. None of them may advance the position or write anything.
    const int32_t ranges[][2] = {{0, 0}, {-1, 2}, {3, 2}, {0, 5}};
    for (const auto& r : ranges) rig.call(r[0], r[1]);
    EXPECT_EQ(rig.v().position, 0.0f);
    // With three buffers, index 3 is one past the end. Index 0 also gets no writes, as the all-9
    // check below shows.
    rig.p().firstModBuffer = 3; // past the last buffer
    rig.call();
    rig.p().firstModBuffer = 0;
    rig.call();
    for (float m : rig.mods) EXPECT_EQ(m, 9.0f);
}

// ---------------------------------------------------------------------------
// In a circuit
// ---------------------------------------------------------------------------

TEST(StepSeqCircuit, RunsInACircuitAsItsOwnSource)
{
    FakeOwner owner;
    // addModule returns the module it was given, so the cast goes back to the type just created.
    auto* seq = static_cast<SS*>(owner.addModule(new SS(&owner, "Seq1: StepSeq1")));
    ASSERT_NE(seq, nullptr);
    owner.build();
    // build assigns a buffer above 0 and copies its index into the parameter block, which is the
    // field the process function reads.
    ASSERT_GT(seq->getFirstModBuffer(), 0);
    EXPECT_EQ(seq->params()->firstModBuffer, seq->getFirstModBuffer());
    ASSERT_GE(owner.modSources().size(), 2u);
    // The source list is indexed by the module's first source, listed under the second part of the
    // name given to the constructor.
    EXPECT_STREQ(owner.modSources()[static_cast<size_t>(seq->getFirstModSource())].name, "StepSeq1");
    EXPECT_EQ(seq->params()->loopLength, 16);
    EXPECT_EQ(seq->params()->sync, 4);
    // The table defaults (length 16, sync 4) are in place after build, and a nonzero smoothing
    // shows that reset was called.
    EXPECT_NE(seq->params()->smoothing, 0.0f); // reset ran

    const int32_t step1 = owner.findParameter("Seq1", "Stp1");
    ASSERT_GE(step1, 0);
    *static_cast<float*>(owner.storage(step1)) = -60.0f;
    owner.markBufferInUse(seq->getFirstModBuffer());
    const float* buffer = qvModBuffer(owner.getProcessBlock(), seq->getFirstModBuffer());
    // 100 full blocks give the smoother time to settle on step 1's value.
    for (int block = 0; block < 100; ++block) owner.render(0, 4);
    EXPECT_NEAR(buffer[15], -0.6f, 0.02f);
    EXPECT_EQ(seq->params()->valueMeter, buffer[15]);
    // A moved position confirms that the owner's render ran the sequencer's process function.
    EXPECT_GT(seq->voice(0)->position, 0.0f);
}

} // namespace
