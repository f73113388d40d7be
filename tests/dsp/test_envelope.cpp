// The per-voice envelope: its table and storage, stage timing, curved and
// straight shapes, hold modes, velocity scaling, the falling or rising
// sustain, release from anywhere, the activity flag and bad settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/QV_Envelope.h"
#include "module/QV_ModuleOwner.h"
#include "support/ModuleRig.h"

namespace {

using Env = QV_Envelope;

// Two voice records, so that the event tests can start voice 1 and check that voice 0 stays
// untouched.
constexpr int kVoices = 2;

// One envelope with two voice records, set up as the engine would (memory,
// initialisation, then the parameter defaults), writing modulation buffer 1.
struct Rig
{
    qv_test::RigOwner owner;
    Env module;
    qv_test::ModuleMemory memory;
    // Three modulation buffers of 16 values each; the module writes buffer 1, which `run` copies
    // from offsets 16 to 31.
    std::vector<float> mods = std::vector<float>(16 * 3, 0.0f);
    // One activity flag per modulation buffer; `run` reports entry 1, the flag belonging to the
    // buffer the envelope writes.
    std::vector<int32_t> activity = std::vector<int32_t>(3, 0);
    // Cached process function; it depends on the Mode parameter, so `refresh` must be called after
    // Mode changes or the old curve keeps running.
    QV_ProcessFunction fn = nullptr;

    explicit Rig(double rate = 44100.0) : module(&owner, "ENV1: Envelope1")
    {
        qvSetSampleRate(&owner.pb, rate);
        owner.pb.modBuffers = mods.data();
        owner.pb.modBufferInts = activity.data();
        owner.pb.numModBuffers = 3;

        memory.assign(module, &owner.pb, kVoices);
        // What the module table hands out at set-up.
        int32_t first = 1;
        // Hands the module buffer index 1 as its first modulation buffer; the table test checks
        // that `firstModBuffer` holds this 1, and `run` reads buffer 1 and flag 1 to match.
        module.receiveMessage(nullptr, k_msgCountModBuffers, 0, &first);
        module.initProcessData(&owner.pb);
        // Defaults are written before `refresh`, so the first cached function is the one for the
        // default mode 0, the curved one.
        for (int i = 0; i < module.getNumParameters(); ++i) set(i, module.getParameterInfo(i)->defaultValue);
        refresh();
    }

    // Writes straight into the parameter storage with no range check, which lets the robustness
    // tests store values past their limits; Mode and VelocitySource are stored as truncated
    // integers, all others as floats.
    void set(int local, float v)
    {
        void* p = module.getParameterPointer(local);
        if (paramKind(module.getParameterInfo(local)->type) == k_int)
            *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
        else
            *static_cast<float*>(p) = v;
    }
    // The mode test shows modes 0 and 2 give the curved function and modes 1 and 3 the straight
    // one.
    void refresh() { fn = module.getProcessFunction(&owner.pb); }
    Env::Voice& v(int i = 0) { return *module.voice(i); }
    // Kind 1 starts a note and kind 0 ends it; `a` lands in the voice's velocity and `b` in its
    // key, and the voice test shows other kinds change nothing.
    void event(int voice, int kind, float a = 1.0f, float b = 0.5f)
    {
        int32_t vi = voice, k = kind;
        module.voiceEvent(&vi, &k, a, b);
    }
    // Renders the voice for whole buffers (16 values each), appending its
    // values; returns the activity flag after the last call.
    int32_t run(int buffers, std::vector<float>* out = nullptr, int voice = 0)
    {
        // Built afresh each call so that any voice index can be rendered through the same
        // function.
        QV_CircuitEntry entry{};
        entry.voiceData = reinterpret_cast<float*>(module.voice(voice));
        entry.parameterBlock = module.getParameterBlock();
        entry.module = &module;
        entry.voiceIndex = static_cast<uint8_t>(voice);
        for (int b = 0; b < buffers; ++b) {
            // The call covers four units. The robustness test shows that start/count pairs
            // reaching past the fourth unit, negative starts and zero counts write nothing.
            int32_t s = 0, c = 4;
            fn(&s, &c, &entry, &owner.pb);
            if (out) out->insert(out->end(), mods.begin() + 16, mods.begin() + 32);
        }
        return activity[1];
    }
    // Each buffer holds 16 values of 4 samples, so 64 samples; two extra buffers cover the
    // truncated remainder and a boundary value, e.g. 0.5 s at 44100 Hz gives 344 + 2 = 346
    // buffers.
    int buffersFor(double seconds) const { return static_cast<int>(seconds * owner.pb.sampleRateD / 64.0) + 2; }
};

// ---------------------------------------------------------------------------

TEST(EnvelopeTable, RecordsStorageAndSource)
{
    Rig rig;
    Env& m = rig.module;
    EXPECT_EQ(m.getNumParameters(), 8);
    EXPECT_EQ(m.getVoiceDataSize(), 40);
    EXPECT_EQ(m.getParameterDataSize(), 68);
    EXPECT_EQ(m.getFlags() & 0x40020, 0x40020);
    EXPECT_EQ(m.getNumModBuffers(), 1);

    struct Row
    {
        const char* s;
        const char* n;
        int32_t type;
        float lo, hi, def;
        uint32_t flags;
        void* storage;
    };
    Env::Params* p = m.params();
    const Row rows[] = {
        {"Mode", "Mode", k_int, 0, 3, 0, 0x20, &p->mode},
        {"Atk", "Attack", k_float, 0, 100, 1, 0xf, &p->attack},
        {"Dec", "Decay", k_float, 0, 100, 50, 0xf, &p->decay},
        {"Sus", "Sustain", k_float, 0, 100, 80, 0xf, &p->sustain},
        {"SusT", "Fall - Rise", k_float, -100, 100, 0, 0xf, &p->fallRise},
        {"Rel", "Release", k_float, 0, 100, 10, 0xf, &p->release},
        {"Vel", "Velocity", k_float, 0, 100, 25, 0xf, &p->velocity},
        {"VSrc", "VelocitySource", k_int, 0, 0, 0, 0x30110, &p->velocitySource},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const params_Info* info = m.getParameterInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, rows[i].s);
        EXPECT_STREQ(info->name, rows[i].n);
        EXPECT_EQ(paramKind(info->type), rows[i].type);
        EXPECT_EQ(info->minValue, rows[i].lo);
        EXPECT_EQ(info->maxValue, rows[i].hi);
        EXPECT_EQ(info->defaultValue, rows[i].def);
        EXPECT_EQ(info->flags, rows[i].flags);
        EXPECT_EQ(m.getParameterPointer(i), rows[i].storage);
    }
    // Index 8 is one past the eight parameters, so both lookups must come back empty.
    EXPECT_EQ(m.getParameterInfo(8), nullptr);
    EXPECT_EQ(m.getParameterPointer(8), nullptr);

    const char* names = nullptr;
    // The four mode names sit in fixed 32-byte slots; the float Attack parameter has no names and
    // reports a count of 0.
    ASSERT_EQ(m.getValueNames(0, &names), 4);
    EXPECT_STREQ(names, "adsr exp");
    EXPECT_STREQ(names + 32, "adsr lin");
    EXPECT_STREQ(names + 64, "hdsr exp");
    EXPECT_STREQ(names + 96, "hdsr lin");
    EXPECT_EQ(m.getValueNames(1, &names), 0);

    QV_ModSourceRecord rec{};
    m.getModSourceName(0, &rec);
    EXPECT_STREQ(rec.name, "Envelope1");
    EXPECT_EQ(rec.flags, 0x590000u);
    EXPECT_EQ(rec.bufferCount, 1);

    // Set-up cleared the scaling amounts and stored the buffer index; the
    // voices rest until their first note.
    for (float a : p->amounts) EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(p->firstModBuffer, 1);
    EXPECT_EQ(rig.v(1).stage, Env::k_stageOff);
    // Before any note every voice is off, so the very first call already leaves the flag 0.
    EXPECT_EQ(rig.run(1), 0);
}

TEST(EnvelopeTable, ModeChoosesCurveFunction)
{
    Rig rig;
    const QV_ProcessFunction expected[4] = {&Env::processCurved, &Env::processLinear, &Env::processCurved,
                                            &Env::processLinear};
    for (int mode = 0; mode < 4; ++mode) {
        rig.set(Env::k_pMode, static_cast<float>(mode));
        // Read through `getProcessFunction` directly, not the cached `fn`, so no `refresh` is
        // needed here.
        EXPECT_EQ(rig.module.getProcessFunction(&rig.owner.pb), expected[mode]) << mode;
    }
}

// ---------------------------------------------------------------------------

TEST(EnvelopeTiming, StageDurations)
{
    struct Case
    {
        int param;
        float value;
        int kind;
        double seconds;
    };
    // The expected times fit attack = 8(v/100)^3 + 0.0002 s and release = 8((v+1)/100)^3 + 0.002
    // s, e.g. attack 50 gives 1.0002 s, which at 44100 Hz is 44108 samples, or 11027 values.
    const Case cases[] = {
        {Env::k_pAttack, 0, 1, 0.0002},
        {Env::k_pAttack, 100, 1, 8.0002},
        {Env::k_pAttack, 50, 1, 1.0002},
        {Env::k_pRelease, 0, 0, 8 * 1e-6 + 0.002},
        {Env::k_pRelease, 100, 0, 8 * 1.01 * 1.01 * 1.01 + 0.002},
    };
    for (double rate : {44100.0, 96000.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " param " << c.param << " = " << c.value);
            Rig rig(rate);
            rig.set(c.param, c.value);
            rig.event(0, 1);
            // A note end right after the start moves the voice to release, whose timing is then
            // checked.
            if (c.kind == 0) rig.event(0, 0);
            const Env::Voice& v = rig.v();
            EXPECT_EQ(v.stage, c.kind == 1 ? Env::k_stageAttack : Env::k_stageRelease);
            EXPECT_FLOAT_EQ(v.rate, static_cast<float>(1.0 / c.seconds));
            EXPECT_EQ(v.valuesLeft, static_cast<int32_t>(c.seconds * rate) / 4);
            EXPECT_EQ(v.time, 0.0f);
        }
    // 0.0002 s at 44100 Hz is 8.82 samples, which truncates to 8 and then to 2 values of 4.
    EXPECT_EQ(Env::valueCount(0.0002, 44100.0), 2);
    EXPECT_EQ(Env::valueCount(0.0, 44100.0), 0);
    EXPECT_EQ(Env::valueCount(1e12, 44100.0), 0x1FFFFFFF); // capped, never wrapped
}

// Runs the envelope from a note start with velocity 0 scaling (V = 1) and
// checks every value of the curved and the straight ADSR against the shapes.
TEST(EnvelopeShape, AdsrFollowsCurvesExactly)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Rig rig;
        rig.set(Env::k_pMode, static_cast<float>(mode));
        // With velocity scaling 0 the peak is 1 whatever the note velocity, here 0.3.
        rig.set(Env::k_pVelocity, 0);
        rig.set(Env::k_pAttack, 20); // T = 0.0642 s
        rig.set(Env::k_pDecay, 20);  // T = 0.0641 s
        rig.refresh();
        rig.event(0, 1, 0.3f);
        std::vector<float> out;
        EXPECT_EQ(rig.run(rig.buffersFor(0.5), &out), 1);

        // Seconds per output value (4 samples); `ta` and `td` are the attack and decay times for
        // setting 20, and S is the default sustain of 80.
        const double k = 4.0 / 44100.0;
        const double ta = 8 * 0.008 + 0.0002, td = 8 * 0.008 + 0.0001;
        const double S = 0.8;
        size_t j = 0;
        // Attack: rises from 0, never above 1.
        for (; j < out.size() && j * k / ta < 1.0 - 1e-4; ++j) {
            // Fraction of the attack elapsed. At j = 100, x is about 0.1413, so the curved shape
            // wants 1 - 0.8587^2, about 0.2626.
            const double x = j * k / ta;
            const double want = mode == 1 ? x : 1.0 - (1.0 - x) * (1.0 - x);
            ASSERT_NEAR(out[j], want, 2e-4) << j;
        }
        // The peak value, then the decay from a fresh stage time.
        ASSERT_LT(j + 2, out.size());
        // Stepping past one leftover attack value places j on the peak value of exactly 1.
        if (std::fabs(out[j] - 1.0f) > 1e-6f) ++j; // the boundary value may still be an attack value
        EXPECT_FLOAT_EQ(out[j], 1.0f);
        size_t d0 = j + 1;
        for (size_t i = d0; i < out.size(); ++i) {
            // Decay time counts from 1 at the first value after the peak, so its first value is
            // already below 1.
            const double x = (i - d0 + 1) * k / td;
            if (x >= 1.0 - 1e-4) {
                d0 = i;
                break;
            }
            const double y = 1.0 - x;
            // The curved decay squares the falling fraction; both shapes land on S when x reaches
            // 1.
            const double want = mode == 1 ? y * (1 - S) + S : y * y * (1 - S) + S;
            ASSERT_NEAR(out[i], want, 2e-4) << i;
        }
        // Sustain holds exactly.
        for (size_t i = d0 + 2; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.8f) << i;
        EXPECT_EQ(rig.v().stage, Env::k_stageSustain);
    }
}

TEST(EnvelopeShape, HoldModesStartAtFullLevel)
{
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        Rig rig;
        rig.set(Env::k_pMode, static_cast<float>(mode));
        // Full velocity scaling, so the held level equals the note velocity 0.6.
        rig.set(Env::k_pVelocity, 100);
        rig.set(Env::k_pAttack, 25); // T = 0.1252 s: hold that long
        rig.refresh();
        rig.event(0, 1, 0.6f);
        EXPECT_EQ(rig.v().stage, Env::k_stageHold);
        std::vector<float> out;
        rig.run(rig.buffersFor(0.3), &out);
        // 0.1252 s at 44100 Hz is 5521 samples, which is 1380 values of hold; the last one is left
        // unchecked as a boundary.
        const size_t holdValues = static_cast<size_t>(0.1252 * 44100 / 4);
        for (size_t j = 0; j + 1 < holdValues; ++j) ASSERT_FLOAT_EQ(out[j], 0.6f) << j;
        EXPECT_LT(out[holdValues + 20], 0.6f); // decaying
        EXPECT_GT(out[holdValues + 20], 0.6f * 0.8f);
    }
}

TEST(EnvelopeLevels, VelocityScaling)
{
    struct Case
    {
        float velocityParam;
        float noteVelocity;
        float peak;
    };
    // The expected peaks fit 1 - p + p * velocity with p the setting / 100, e.g. 50 and 0.5 give
    // 0.75; with zero attack and decay, 64 values reach sustain at half the peak.
    const Case cases[] = {
        {0, 0.2f, 1.0f}, {0, 1.0f, 1.0f}, {100, 0.2f, 0.2f}, {100, 0.0f, 0.0f}, {50, 0.5f, 0.75f}, {25, 0.0f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocityParam << " / " << c.noteVelocity);
        Rig rig;
        rig.set(Env::k_pVelocity, c.velocityParam);
        rig.set(Env::k_pAttack, 0);
        rig.set(Env::k_pDecay, 0);
        rig.set(Env::k_pSustain, 50);
        rig.event(0, 1, c.noteVelocity, 0.9f);
        std::vector<float> out;
        rig.run(4, &out);
        EXPECT_NEAR(*std::max_element(out.begin(), out.end()), c.peak, 1e-6);
        EXPECT_NEAR(out.back(), c.peak * 0.5f, 1e-6);
    }
}

TEST(EnvelopeLevels, SustainFallsOrRises)
{
    struct Case
    {
        float fallRise;
        float afterHalfSecond;
    };
    // Fall-rise 50 gives Trise = 16 * 0.5005^3, about 2.006 s. Over half a second the level then
    // moves by 0.5 / Trise, about 0.249, ending near 0.749 when rising and near 0.251 when
    // falling.
    const double Trise = 16 * std::pow(1 - 0.4995, 3); // fall-rise 50
    const Case cases[] = {
        {0.0f, 0.5f},
        {0.99f, 0.5f},
        {-0.99f, 0.5f}, // |f| below the threshold: holds exactly
        {100.0f, 1.0f},
        {-100.0f, 0.0f}, // at once to full level or to zero
        {50.0f, static_cast<float>(0.5 + 0.5 / Trise)},
        {-50.0f, static_cast<float>(0.5 - 0.5 / Trise)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fallRise);
        Rig rig;
        rig.set(Env::k_pVelocity, 0);
        rig.set(Env::k_pAttack, 0);
        rig.set(Env::k_pDecay, 0);
        rig.set(Env::k_pSustain, 50);
        rig.set(Env::k_pFallRise, c.fallRise);
        rig.event(0, 1);
        std::vector<float> out;
        // 344 buffers make 0.4993 s, close enough to half a second for the 2e-3 tolerance.
        rig.run(rig.buffersFor(0.5) - 2, &out);
        const float last = out.back();
        EXPECT_NEAR(last, c.afterHalfSecond, 2e-3);
        for (float y : out) ASSERT_TRUE(y >= 0.0f && y <= 1.0f);
    }
}

// ---------------------------------------------------------------------------

TEST(EnvelopeRelease, FromAttackLevelToRestAndFlag)
{
    Rig rig;
    rig.set(Env::k_pVelocity, 0);
    rig.set(Env::k_pAttack, 50);  // 1 s attack
    rig.set(Env::k_pRelease, 20); // T = 8 * 0.21^3 + 0.002 = 0.076 s
    rig.event(0, 1);
    std::vector<float> out;
    // 100 buffers of 64 samples at 44100 Hz are about 0.145 s into the 1 s attack.
    rig.run(100, &out); // 0.145 s into the attack
    const float reached = out.back();
    ASSERT_GT(reached, 0.1f);
    ASSERT_LT(reached, 0.5f);

    rig.event(0, 0);
    // The release starts from the exact level last output, not from the peak or the sustain level.
    EXPECT_EQ(rig.v().releaseStart, reached);
    out.clear();
    EXPECT_EQ(rig.run(10, &out), 1);
    EXPECT_LE(out.front(), reached);
    EXPECT_GT(out.front(), reached * 0.95f);
    for (size_t j = 1; j < out.size(); ++j) ASSERT_LE(out[j], out[j - 1]);

    // The release ends within its time; from then on every call leaves the flag 0.
    out.clear();
    rig.run(rig.buffersFor(0.08), &out);
    EXPECT_EQ(rig.v().stage, Env::k_stageOff);
    EXPECT_EQ(out.back(), 0.0f);
    for (int i = 0; i < 3; ++i) {
        // The flag is set to 7 beforehand, so each call has to write the 0 itself rather than
        // leave an old value standing.
        rig.activity[1] = 7;
        EXPECT_EQ(rig.run(1), 0);
    }
    // A late note end does not revive a finished voice; a note start does.
    rig.event(0, 0);
    EXPECT_EQ(rig.run(1), 0);
    rig.event(0, 1);
    EXPECT_EQ(rig.run(1), 1);
}

TEST(EnvelopeRelease, FlagClearsWithinTheCallThatEnds)
{
    Rig rig;
    rig.set(Env::k_pVelocity, 0);
    rig.set(Env::k_pAttack, 0);
    // Release 0 lasts 88.55 samples, which truncates to 22 values: 16 in the first call and the
    // last 6 in the next.
    rig.set(Env::k_pRelease, 0); // 0.002008 s: about 22 values
    rig.event(0, 1);
    rig.run(2);
    rig.event(0, 0);
    std::vector<float> out;
    EXPECT_EQ(rig.run(1, &out), 1); // 16 values: still releasing
    EXPECT_EQ(rig.run(1, &out), 0); // ends here and clears the flag at once
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_GT(out[0], 0.0f);
}

TEST(EnvelopeVoices, EventsReachOnlyTheirVoiceAndOtherKindsAreIgnored)
{
    Rig rig;
    rig.event(1, 1, 0.7f, 0.3f);
    EXPECT_EQ(rig.v(0).stage, Env::k_stageOff);
    EXPECT_EQ(rig.v(1).stage, Env::k_stageAttack);
    EXPECT_EQ(rig.v(1).velocity, 0.7f);
    EXPECT_EQ(rig.v(1).velocityA, 0.7f);
    EXPECT_EQ(rig.v(1).key, 0.3f);
    rig.run(4, nullptr, 1);
    // A byte copy of the voice, so that the ignored event kinds can be shown to change nothing at
    // all.
    const Env::Voice before = rig.v(1);
    for (int kind : {2, 3, 5, -1}) rig.event(1, kind, 0.1f, 0.1f);
    EXPECT_EQ(std::memcmp(&before, &rig.v(1), sizeof before), 0);
    // Voice indices outside the two records must not reach voice 0.
    rig.event(7, 1); // no such voice
    rig.event(-1, 1);
    EXPECT_EQ(rig.v(0).stage, Env::k_stageOff);
}

TEST(EnvelopeRobustness, SettingsOutsideTheirRange)
{
    Rig rig;
    rig.set(Env::k_pAttack, -30); // written past the parameter manager
    rig.event(0, 1);
    // A negative attack times out like attack 0, at 0.0002 s.
    EXPECT_FLOAT_EQ(rig.v().rate, 1.0f / 0.0002f);

    rig.set(Env::k_pDecay, -50);
    rig.set(Env::k_pFallRise, 400);
    rig.set(Env::k_pSustain, std::nanf(""));
    rig.set(Env::k_pVelocity, std::nanf(""));
    std::vector<float> out;
    rig.run(20, &out);
    // Even with a release of -1000 and NaN settings, the voice still ends within 20 buffers with
    // every value finite and between 0 and 1.
    rig.set(Env::k_pRelease, -1000);
    rig.event(0, 0);
    rig.run(20, &out);
    for (float y : out) ASSERT_TRUE(std::isfinite(y) && y >= 0.0f && y <= 1.0f);
    EXPECT_EQ(rig.v().stage, Env::k_stageOff);

    // Bad ranges of units leave the buffer alone.
    QV_CircuitEntry entry{};
    entry.voiceData = reinterpret_cast<float*>(rig.module.voice(0));
    entry.parameterBlock = rig.module.getParameterBlock();
    // The buffers are filled with 5.0, so any write by the rejected calls below would show.
    rig.mods.assign(rig.mods.size(), 5.0f);
    for (auto [s, c] : {std::pair{0, 5}, {3, 2}, {-1, 1}, {0, 0}}) {
        int32_t si = s, ci = c;
        rig.fn(&si, &ci, &entry, &rig.owner.pb);
    }
    for (float m : rig.mods) ASSERT_EQ(m, 5.0f);
}

} // namespace
