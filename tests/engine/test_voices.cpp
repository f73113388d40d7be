// Voice allocation and rendering of the voice circuit: note starts, stealing,
// releases, the Gate source's fade, glide timing, stacking, legato, duo,
// hanging notes, and the worker threads that render voices in parallel.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/QV_VoiceCircuitMin.h"
#include "engine/QV_VoiceWorkers.h"
#include "engine/note_scheduler.h"
#include "support/FakeOwner.h"

namespace {

using VCC = QV_VoiceCircuitMin;

// A per-voice child standing in for oscillator and mixer: it adds the voice's
// Gate source, scaled by (voice + 1), into output buffers 0 and 1, reports the
// voice finished once the Gate buffer is inactive, and records voice events
// and which thread rendered each voice.
class ToneModule : public QV_AudioObject
{
public:
    struct Event
    {
        int32_t voice;
        int32_t kind;
    };

    ToneModule(QV_ModuleOwner* owner, VCC* circuit) : QV_AudioObject(owner, "TONE: Tone"), vcc(circuit)
    {
        setupCounts(k_moduleAudio | k_moduleVoiceEvents, 0, 1, 0, 0);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    void voiceEvent(int32_t* voice, int32_t* kind, float, float) override { events.push_back({*voice, *kind}); }
    void process(int32_t start, int32_t count, QV_CircuitEntry* entry, QV_ProcessBlock* pb) override
    {
        const int32_t v = entry->voiceIndex;
        const int32_t gateBuffer = vcc->vparams()->firstModBuffer;
        const float* gate = qvModBuffer(pb, gateBuffer);
        for (int32_t f = start * 16; f < (start + count) * 16; ++f) {
            const float x = gate[f / 4] * static_cast<float>(v + 1);
            qvAudioBuffer(pb, 0)[f] += x;
            qvAudioBuffer(pb, 1)[f] += x;
        }
        if (pb->modBufferInts && pb->modBufferInts[gateBuffer] == 0) entry->flags |= k_entryVoiceFinished;
        renders[v].fetch_add(1);
        if (std::this_thread::get_id() != mainThread) offThread[v].fetch_add(1);
    }
    int32_t count(int32_t voice, int32_t kind) const
    {
        int32_t n = 0;
        for (const Event& e : events) n += (e.voice == voice || voice < 0) && e.kind == kind ? 1 : 0;
        return n;
    }

    VCC* vcc;
    std::vector<Event> events;
    std::atomic<int32_t> renders[16] = {};
    std::atomic<int32_t> offThread[16] = {};
    std::thread::id mainThread = std::this_thread::get_id();
};

struct Rig
{
    FakeOwner owner;
    VCC* vcc = nullptr;
    ToneModule* tone = nullptr;

    explicit Rig(const std::function<void(VCC*)>& configure = {})
    {
        vcc = new VCC(&owner, "VCC: VoiceCircuit", 16, 1, 2, 2);
        if (configure) configure(vcc);
        tone = new ToneModule(&owner, vcc);
        vcc->addChild(tone);
        owner.addModule(vcc);
        owner.build();
        set("Drft", 0); // exact pitches
    }
    // Sets a parameter (the circuit reconfigures) and takes up the process
    // function the configuration chooses, as the engine does.
    void set(const char* shortName, float value)
    {
        owner.setParameter(owner.findParameter("VCC", shortName), value, false);
        owner.root()->findEntry(vcc)->process = vcc->getProcessFunction(pb());
    }
    QV_ProcessBlock* pb() { return owner.getProcessBlock(); }
    void note(int32_t key, int32_t velocity, int32_t offset = 0)
    {
        vcc->receiveMidiEvent(0, 0, static_cast<float>(key), static_cast<float>(velocity), offset);
    }
    void render(int32_t blocks = 4) { owner.render(0, blocks); }
    VCC::Voice& v(int32_t i) { return *vcc->voice(i); }
    float out(int32_t frame) { return qvAudioBuffer(pb(), 0)[frame]; }
    const float* gate() { return qvModBuffer(pb(), vcc->vparams()->firstModBuffer); }
};

TEST(Voices, NoteStartsVoiceAndSounds)
{
    Rig rig;
    rig.set("Voices", 0); // few: 4 voices, 4 slots
    rig.note(60, 127);
    rig.render();

    // The first note of four free slots lands on slot 3, which is voice group 0.
    VCC::Voice& v = rig.v(0);
    EXPECT_EQ(v.state, VCC::k_voiceSounding);
    EXPECT_EQ(v.gate, 1);
    EXPECT_EQ(v.note, 48); // key plus Transpose -12
    EXPECT_FLOAT_EQ(v.pitch1, 60.0f);
    EXPECT_FLOAT_EQ(v.velocity, 1.0f);
    EXPECT_EQ(rig.tone->count(0, VCC::k_voiceOn), 1);
    EXPECT_EQ(rig.pb()->currentVoice, 0);
    EXPECT_EQ(rig.vcc->countPlayingVoices(16), 1);
    EXPECT_FLOAT_EQ(rig.gate()[15], 1.0f);
    EXPECT_FLOAT_EQ(rig.out(63), 1.0f);
    EXPECT_NE(*rig.vcc->getActiveVoiceBits() & 1u, 0u);

    // KeyFollow carries (pitch - 64) / 64 with no wheel and no fine tuning,
    // plus the bend range (2 semitones up / 64).
    const float* key = qvModBuffer(rig.pb(), rig.vcc->vparams()->firstModBuffer + 3);
    EXPECT_NEAR(key[15], (60.0f - 64.0f) / 64.0f, 1e-6f);

    // A silent chunk still renders the held voice; nothing new starts.
    rig.render();
    EXPECT_EQ(rig.tone->events.size(), 1u);
    EXPECT_FLOAT_EQ(rig.out(0), 1.0f);
}

TEST(Voices, ReleaseFadesGateAsSquare)
{
    Rig rig;
    rig.set("Voices", 0);
    rig.note(60, 100);
    rig.render();
    rig.note(60, 0);
    // The note-off is handed out 8 frames into the next chunk (the
    // scheduler's offset), in block 0.
    rig.render();
    VCC::Voice& v = rig.v(0);
    EXPECT_EQ(v.gate, 0);
    EXPECT_EQ(v.state, VCC::k_voiceSounding); // released, still fading
    EXPECT_EQ(rig.tone->count(0, VCC::k_voiceOff), 1);
    const float* gate = rig.gate();
    for (int i = 0; i < 16; ++i) {
        const float level = 1.0f - static_cast<float>(i) / 448.0f;
        EXPECT_NEAR(gate[i], level * level, 1e-5f) << i;
    }
    // After 111 blocks the gate is shut and the chain reports the voice done.
    for (int c = 0; c < 30; ++c) rig.render();
    EXPECT_EQ(v.state, VCC::k_voiceFree);
    EXPECT_FLOAT_EQ(v.gateLevel, 0.0f);
}

TEST(Voices, FifthNoteStealsOldestVoiceAndWaits)
{
    Rig rig;
    rig.set("Voices", 0);
    for (int k = 0; k < 4; ++k) rig.note(60 + k, 100);
    rig.render();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.v(i).state, VCC::k_voiceSounding) << i;
    const int32_t oldest = 0; // slot 3 -> group 0 held the first key
    EXPECT_EQ(rig.v(oldest).nextNoteKey1, 60);

    rig.note(70, 100);
    rig.render(); // chunk of the steal (block 0)
    VCC::Voice& v = rig.v(oldest);
    EXPECT_EQ(v.state, VCC::k_voiceStolen);
    EXPECT_EQ(rig.tone->count(oldest, VCC::k_voiceSteal), 1);
    EXPECT_FLOAT_EQ(v.gateFadeStep, 1.0f / 127.0f);
    // Fade over 127 values: the Gate source is the square of the level.
    EXPECT_NEAR(rig.gate()[15], std::pow(1.0f - 15.0f / 127.0f, 2.0f), 1e-5f);

    // Free 32 blocks after the steal; the new note starts 35 blocks after it.
    int32_t blocks = 4;
    while (v.state == VCC::k_voiceStolen && blocks < 100) {
        rig.render();
        blocks += 4;
    }
    EXPECT_EQ(blocks, 32);
    EXPECT_EQ(rig.tone->count(oldest, VCC::k_voiceOn), 1);
    rig.render(); // blocks 32..35: the put-off note starts in the last block
    EXPECT_EQ(rig.tone->count(oldest, VCC::k_voiceOn), 2);
    EXPECT_FLOAT_EQ(rig.v(oldest).gateLevel, 1.0f);
    EXPECT_EQ(v.state, VCC::k_voiceSounding);
    EXPECT_EQ(v.note, 58);
}

TEST(Voices, GlideTimeModeAdvancesWithSquareOfCallLength)
{
    struct Case
    {
        int32_t calls;
        int32_t blocks;
    };
    float progress[2] = {};
    const Case cases[] = {{1, 4}, {2, 2}};
    for (int c = 0; c < 2; ++c) {
        Rig rig;
        rig.set("Voices", 0);
        rig.set("Porta", 100.0f);
        rig.note(60, 100);
        for (int i = 0; i < cases[c].calls; ++i) rig.owner.render(i * cases[c].blocks, cases[c].blocks);
        progress[c] = rig.v(0).glideProgress1;
    }
    const float T = 1.0f / 44100.0f;
    EXPECT_NEAR(progress[0], 16.0f * T, 1e-7f);
    EXPECT_NEAR(progress[1], 8.0f * T, 1e-7f);
}

TEST(Voices, StackGetsSpreadValuesAndDetune)
{
    Rig rig;
    rig.set("Voices", 2); // many: 16 voices
    rig.set("Voicing", 3);
    rig.set("Vc1", -0.1f);
    rig.set("Vc3", 0.1f);
    rig.note(60, 100);
    rig.render();
    const int32_t first = rig.vcc->vparams()->firstModBuffer;
    const float expected[3] = {1.0f, 0.0f, -1.0f};
    const float detune[3] = {-0.1f, 0.0f, 0.1f};
    int32_t found = 0;
    for (int32_t i = 0; i < 16; ++i) {
        const VCC::Voice& v = rig.v(i);
        if (v.state != VCC::k_voiceSounding) continue;
        ASSERT_LT(v.stackIndex, 3);
        EXPECT_FLOAT_EQ(v.stack, expected[v.stackIndex]) << i;
        // The voice's KeyFollow carries its stack detune.
        EXPECT_NEAR(v.lastMod[first + 3], (60.0f + detune[v.stackIndex] - 64.0f) / 64.0f, 1e-5f);
        ++found;
    }
    EXPECT_EQ(found, 3);
}

TEST(Voices, LegatoSecondKeyContinuesWithoutEvent)
{
    Rig rig;
    rig.set("Mode", 2); // legato, priority last: one slot with restore
    rig.set("Porta", 50.0f);
    rig.note(60, 100);
    rig.render();
    ASSERT_EQ(rig.tone->events.size(), 1u);
    const int32_t voice = rig.tone->events[0].voice;
    const float velocity = rig.v(voice).velocity;

    rig.note(64, 30);
    rig.render();
    EXPECT_EQ(rig.tone->events.size(), 1u); // no new voice event
    const VCC::Voice& v = rig.v(voice);
    EXPECT_EQ(v.note, 52);
    EXPECT_NEAR(v.velocity, velocity, 1.0f / 127.0f); // the first key's velocity
    EXPECT_LT(v.glideProgress1, 1.0f);                // glides to the new pitch
    EXPECT_FLOAT_EQ(v.pitch1, 64.0f);
}

TEST(Voices, DuoSplitsLowAndHighKeyOnOneVoice)
{
    Rig rig;
    rig.set("Mode", 4);
    ASSERT_EQ(rig.vcc->getProcessFunction(rig.pb()), &VCC::processMono);
    rig.note(48, 100);
    rig.note(60, 100);
    rig.render();
    const VCC::Voice& v = rig.v(0);
    EXPECT_EQ(v.state, VCC::k_voiceSounding);
    EXPECT_FLOAT_EQ(v.pitch1, 48.0f);
    EXPECT_FLOAT_EQ(v.pitch2, 60.0f);
    EXPECT_EQ(rig.tone->count(0, VCC::k_voiceOn), 1);
    EXPECT_EQ(rig.pb()->currentVoice, 0);

    // Releasing both keys releases the voice with the mono fade.
    rig.note(48, 0);
    rig.note(60, 0);
    for (int c = 0; c < 40; ++c) rig.render();
    EXPECT_EQ(rig.tone->count(0, VCC::k_voiceOff), 1);
    EXPECT_EQ(v.gate, 0);
}

TEST(Voices, Poly2ReusesTheGroupOfANearbyReleasedKey)
{
    static const char names[7][32] = {"Poly", "mono", "legato", "arpeggiator", "duo", "unison", "poly2"};
    struct Case
    {
        int32_t mode;
        int32_t voiceOfSecondNote;
    };
    // Plain poly follows the scheduler's slot (released longest ago); poly2
    // picks the released group whose last key is nearest.
    const Case cases[] = {{0, 1}, {6, 0}};
    for (const Case& c : cases) {
        Rig rig([](VCC* v) { v->setModeNames(names, 7); });
        rig.set("Voices", 0);
        rig.set("Mode", static_cast<float>(c.mode));
        rig.note(60, 100);
        rig.render();
        rig.note(60, 0);
        rig.render();
        ASSERT_EQ(rig.tone->count(0, VCC::k_voiceOff), 1) << c.mode;
        rig.note(62, 100);
        rig.render();
        EXPECT_EQ(rig.v(c.voiceOfSecondNote).nextNoteKey1, 62) << c.mode;
    }
}

TEST(Voices, HangingNoteIsReleased)
{
    Rig rig;
    rig.set("Voices", 0);
    // A note reaches the scheduler without the circuit's input tally (as a
    // lost note-off would leave it): the circuit releases it by itself.
    rig.vcc->scheduler()->putEvent(60, 100, 0);
    rig.render();
    EXPECT_EQ(rig.v(0).state, VCC::k_voiceSounding);
    EXPECT_EQ(rig.v(0).nextVelocity, 0); // marked for release at the next chunk
    rig.render();
    EXPECT_EQ(rig.v(0).gate, 0);
    EXPECT_EQ(rig.tone->count(0, VCC::k_voiceOff), 1);

    // Sustain keeps a held note from being taken for a hanging one.
    Rig held;
    held.set("Voices", 0);
    held.vcc->receiveMidiEvent(8, 0, 0.0f, 127.0f, 0);
    held.vcc->scheduler()->putEvent(60, 100, 0);
    held.render();
    held.render();
    EXPECT_EQ(held.v(0).gate, 1);
}

TEST(Voices, RandomSourceStaysInRange)
{
    for (int i = 0; i < 1000; ++i) {
        const float r = VCC::nextRandom();
        ASSERT_GE(r, -1.0f);
        ASSERT_LT(r, 1.0f);
    }
    EXPECT_FLOAT_EQ(VCC::driftOf(0), 0.0f);
    EXPECT_FLOAT_EQ(VCC::driftOf(13), -0.0322f);
}

// ---------------------------------------------------------------------------
// Worker threads
// ---------------------------------------------------------------------------

std::vector<float> playChord(Rig& rig, int32_t chunks)
{
    std::vector<float> out;
    for (int k = 0; k < 4; ++k) rig.note(60 + 3 * k, 90 + k);
    for (int32_t c = 0; c < chunks; ++c) {
        if (c == 3) rig.note(63, 0);
        rig.render();
        for (int f = 0; f < 64; ++f) out.push_back(rig.out(f));
    }
    return out;
}

TEST(VoicesConcurrency, WorkersMatchSequentialRendering)
{
    Rig serial;
    serial.set("Voices", 0);
    Rig parallel;
    parallel.set("Voices", 0);
    parallel.set("MuCore", 1);
    const std::vector<float> a = playChord(serial, 8);
    const std::vector<float> b = playChord(parallel, 8);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(a[i], b[i]) << i;
    for (int v = 0; v < 4; ++v) {
        EXPECT_GT(parallel.tone->offThread[v].load(), 0) << v;
        EXPECT_EQ(serial.tone->offThread[v].load(), 0) << v;
    }
    // The voice records end the same.
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(serial.v(v).state, parallel.v(v).state) << v;
        EXPECT_FLOAT_EQ(serial.v(v).gateLevel, parallel.v(v).gateLevel) << v;
    }
}

TEST(VoicesConcurrency, WorkersOnlyForPolyOrWideStacks)
{
    struct Case
    {
        int32_t voicing;
        bool workers;
    };
    const Case cases[] = {{1, false}, {3, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.set("Mode", 1); // retrigger, priority last
        rig.set("Voicing", static_cast<float>(c.voicing));
        rig.set("MuCore", 1);
        rig.note(60, 100);
        rig.render();
        rig.render();
        int32_t off = 0;
        for (int v = 0; v < 16; ++v) off += rig.tone->offThread[v].load();
        EXPECT_EQ(off > 0, c.workers) << "voicing " << c.voicing;
    }
}

TEST(VoicesConcurrency, WorkersStartWithMultiCoreAndEndWithTheCircuit)
{
    {
        Rig rig;
        EXPECT_EQ(rig.vcc->workers(), nullptr) << "no threads while MultiCore is off";
        rig.note(60, 100);
        rig.render();
        EXPECT_EQ(rig.vcc->workers(), nullptr);
        rig.set("MuCore", 1);
        ASSERT_NE(rig.vcc->workers(), nullptr);
        EXPECT_EQ(rig.vcc->workers()->runningThreads(), 16);
        EXPECT_EQ(rig.vcc->workers()->areaWords(), 1024);
        rig.set("MuCore", 0);
        rig.set("MuCore", 1); // the same threads stay
        EXPECT_EQ(rig.vcc->workers()->runningThreads(), 16);
    } // the rig's end joins all 16 threads; a hang here fails the run
    SUCCEED();
}

} // namespace
