// The arpeggiator mode of the voice circuit: step timing, the order the held
// keys play in for every loop direction and step control, the held-note list,
// voices per step, tied steps, release of all keys and the step outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QV_Object.h"
#include "core/QV_ObjectHost.h"
#include "engine/QV_VoiceCircuitMin.h"
#include "engine/note_scheduler.h"
#include "module/QV_ProcessBlock.h"
#include "support/FakeOwner.h"

namespace {

using VCC = QV_VoiceCircuitMin;

// A per-voice child that records the voice events of the chain.
class ArpEventRecorder : public QV_AudioObject
{
public:
    struct Event
    {
        int32_t voice;
        int32_t kind;
        float pitch;
    };

    ArpEventRecorder(QV_ModuleOwner* owner, const char* name) : QV_AudioObject(owner, name)
    {
        setupCounts(k_moduleAudio | k_moduleVoiceEvents, 0, 1, 0, 0);
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    void voiceEvent(int32_t* voice, int32_t* kind, float, float pitch) override
    {
        events.push_back({*voice, *kind, pitch});
    }
    std::vector<Event> events;
};

struct ArpSpy : QV_Object
{
    int32_t started = 0;
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == VCC::k_msgVoicesStarted) ++started;
        QV_Object::receiveMessage(sender, message, value, data);
    }
};

constexpr int32_t kChunkBlocks = 4;

// The instrument's voice circuit in arpeggiator mode, sync 1/16 at 120 BPM
// and 44100 Hz, no drift (pitches are whole keys).
struct ArpRig
{
    FakeOwner owner;
    VCC* vcc = nullptr;
    ArpEventRecorder* rec = nullptr;
    QV_CircuitEntry* entry = nullptr;

    ArpRig()
    {
        vcc = new VCC(&owner, "VCC: VoiceCircuit", 16, 1, 2, 2);
        rec = new ArpEventRecorder(&owner, "REC: Recorder");
        vcc->addChild(rec);
        owner.addModule(vcc);
        owner.build();
        entry = owner.root()->findEntry(vcc);
        set("Drft", 0);
        set("ArSc", 2);
        set("Mode", VCC::k_modeArpeggiator);
    }
    void set(const char* shortName, float value)
    {
        owner.setParameter(owner.findParameter("VCC", shortName), value, false);
    }
    // One step field for all 16 steps.
    void setSteps(const char* field, float value)
    {
        for (int k = 1; k <= 16; ++k) set((std::string(field) + std::to_string(k)).c_str(), value);
    }
    void note(int32_t key, int32_t velocity)
    {
        vcc->receiveMidiEvent(0, 0, static_cast<float>(key), static_cast<float>(velocity), 0);
    }
    void chunk()
    {
        int32_t s = 0, n = kChunkBlocks;
        VCC::processArpeggiator(&s, &n, entry, owner.getProcessBlock());
    }
    std::vector<int> noteOnsFrom(size_t first) const
    {
        std::vector<int> keys;
        for (size_t i = first; i < rec->events.size(); ++i)
            if (rec->events[i].kind == VCC::k_voiceOn) keys.push_back(static_cast<int>(rec->events[i].pitch));
        return keys;
    }
    // Renders until `count` note-ons were sent (or a generous bound).
    std::vector<int> playNoteOns(size_t count)
    {
        for (int i = 0; i < 5000 && noteOnsFrom(0).size() < count; ++i) chunk();
        return noteOnsFrom(0);
    }
    VCC::State* st() const { return vcc->state(); }
};

TEST(Arpeggiator, ModeSelectsItAndSchedulerHas16Slots)
{
    ArpRig rig;
    ASSERT_NE(rig.entry, nullptr);
    EXPECT_EQ(rig.vcc->vparams()->effectiveMode, VCC::k_modeArpeggiator);
    EXPECT_EQ(rig.vcc->getProcessFunction(nullptr), &VCC::processArpeggiator);
    EXPECT_EQ(rig.vcc->scheduler()->slotCount, 16);
    EXPECT_EQ(rig.vcc->scheduler()->restoreFlag, 0);
}

TEST(Arpeggiator, PhaseAdvancesOneSixteenthStepPer5512Frames)
{
    ArpRig rig;
    ArpSpy spy;
    spy.setHost(&rig.owner.objectHost());
    rig.note(60, 100);
    rig.chunk(); // the restart begins a step at once
    EXPECT_EQ(spy.started, 1);
    EXPECT_FLOAT_EQ(rig.st()->arpPhase, 0.0f);
    rig.chunk();
    EXPECT_NEAR(rig.st()->arpPhase, 64.0 * 4.0 * 120.0 / 60.0 / 44100.0, 1e-6);

    // Steps follow about every 5512.5 frames (86 or 87 chunks of 64 frames).
    std::vector<int> stepChunks;
    int lastStep = rig.st()->arpStep;
    for (int c = 2; c < 400; ++c) {
        rig.chunk();
        if (rig.st()->arpStep != lastStep) {
            stepChunks.push_back(c);
            lastStep = rig.st()->arpStep;
        }
    }
    ASSERT_GE(stepChunks.size(), 3u);
    for (size_t i = 1; i < stepChunks.size(); ++i) {
        const int gap = stepChunks[i] - stepChunks[i - 1];
        EXPECT_TRUE(gap == 86 || gap == 87) << gap;
    }
    EXPECT_EQ(spy.started, 1); // only the restart announces itself
    spy.setHost(nullptr);
}

// Keys 60, 64, 67 in pitch order, ArOct 1. The first key starts at once an
// octave down (the octave counter is -1 before the first step); the steps
// then advance the position before they play, each wrap raising the octave.
TEST(Arpeggiator, LoopDirectionsAndStepControls)
{
    struct Case
    {
        int loop;
        int control;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {0, 0, {48, 64, 67, 72, 76, 79, 60, 64}}, // F -->
        {1, 0, {48, 64, 60, 79, 76, 72, 67, 64}}, // B <--
        {2, 0, {48, 64, 67, 64, 72, 76, 79, 76}}, // FB <->: entries 0 1 2 1, then wrap
        {3, 0, {48, 64, 67, 64, 72, 76, 79, 76}}, // BF >-<
        {0, 1, {48, 60, 60, 60, 60}},             // same
        {0, 2, {48, 60, 60, 60, 60}},             // first
        {0, 3, {48, 67, 67, 67, 67}},             // last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " control " << c.control);
        ArpRig rig;
        rig.set("ArLp", static_cast<float>(c.loop));
        rig.setSteps("Amod", static_cast<float>(c.control));
        rig.note(60, 100);
        rig.note(64, 100);
        rig.note(67, 100);
        EXPECT_EQ(rig.playNoteOns(c.keys.size()), c.keys);
    }
}

TEST(Arpeggiator, TransposeAndLoopLengthApplyPerStep)
{
    ArpRig rig;
    rig.set("ArLL", 2);
    rig.set("ArOct", 2);
    rig.set("Atrp1", 12);
    rig.set("Atrp2", -1);
    rig.set("Atrp3", 5); // beyond the loop length: never used
    rig.note(60, 100);
    // Immediate start (step 1, octave -1: 48 + 12), then steps 1, 2, 1, 2, 1
    // with the octave rising at every wrap of the single key: 0, 1, 2, 0, 1.
    EXPECT_EQ(rig.playNoteOns(6), (std::vector<int>{60, 72, 71, 96, 59, 84}));
}

TEST(Arpeggiator, HeldListKeepsSixteenInPitchOrderOrAsPlayed)
{
    {
        ArpRig rig;
        for (int k = 56; k >= 40; --k) // 17 keys, falling
            rig.note(k, 100);
        rig.note(70, 100); // above all: takes the last place
        rig.chunk();
        const VCC::State* s = rig.st();
        ASSERT_EQ(s->arpHeldCount, 16);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(s->arpHeld[i].note, 40 + i);
        EXPECT_EQ(s->arpHeld[15].note, 70);
    }
    {
        ArpRig rig;
        rig.set("ArOrd", 1);
        for (int k : {67, 60, 64}) rig.note(k, 90);
        rig.chunk();
        const VCC::State* s = rig.st();
        ASSERT_EQ(s->arpHeldCount, 3);
        EXPECT_EQ(s->arpHeld[0].note, 67);
        EXPECT_EQ(s->arpHeld[1].note, 60);
        EXPECT_EQ(s->arpHeld[2].note, 64);
        // A released key leaves the list, the rest move down.
        rig.note(60, 0);
        rig.chunk();
        ASSERT_EQ(s->arpHeldCount, 2);
        EXPECT_EQ(s->arpHeld[1].note, 64);
    }
}

TEST(Arpeggiator, VoicesPerStepAreLimitedByHeldKeys)
{
    {
        ArpRig rig;
        rig.setSteps("Avoc", 3);
        rig.note(60, 100);
        rig.note(64, 100);
        rig.chunk();
        // Both keys start at once (an octave down, the step has room for
        // three), then the first step plays both from position 1 on.
        EXPECT_EQ(rig.noteOnsFrom(0), (std::vector<int>{48, 52, 64, 60}));
        EXPECT_EQ(rig.st()->arpStarted, 2);
    }
    {
        ArpRig rig;
        rig.setSteps("Avoc", 0);
        rig.note(60, 100);
        for (int i = 0; i < 300; ++i) rig.chunk();
        EXPECT_TRUE(rig.noteOnsFrom(0).empty());
    }
}

TEST(Arpeggiator, GateClosesTheStepsNotes)
{
    ArpRig rig;
    rig.setSteps("Agte", 1); // a quarter of the step
    rig.note(60, 100);
    rig.chunk();
    const size_t before = rig.rec->events.size();
    int chunks = 0;
    bool off = false;
    while (!off && chunks < 200) {
        rig.chunk();
        ++chunks;
        for (size_t i = before; i < rig.rec->events.size(); ++i)
            off = off || rig.rec->events[i].kind == VCC::k_voiceOff;
    }
    // 0.25 of 86.13 chunks: the gate is found closed in the 22nd chunk.
    EXPECT_EQ(chunks, 22);
}

TEST(Arpeggiator, TiedStepContinuesOnTheSameVoice)
{
    ArpRig rig;
    rig.setSteps("Agte", 5);
    rig.set("ArLp", 0);
    rig.note(60, 100);
    rig.note(64, 100);
    rig.chunk(); // 48 immediately, 64 by the first step
    const int voiceOfStep = rig.owner.getProcessBlock()->currentVoice;
    EXPECT_EQ(rig.rec->events.size(), 2u);
    for (int i = 0; i < 100 && rig.st()->arpStep == 0; ++i) rig.chunk();
    ASSERT_EQ(rig.st()->arpStep, 1);
    rig.chunk(); // the tied note changes pitch on its voice
    EXPECT_EQ(rig.owner.getProcessBlock()->currentVoice, voiceOfStep);
    EXPECT_EQ(rig.vcc->voice(voiceOfStep)->note, 72); // wrapped: 60 an octave up
    EXPECT_EQ(rig.vcc->voice(voiceOfStep)->state, VCC::k_voiceSounding);
    for (const auto& e : rig.rec->events) EXPECT_NE(e.kind, VCC::k_voiceOff);
    EXPECT_EQ(rig.noteOnsFrom(0).size(), 2u);
}

TEST(Arpeggiator, ReleasingAllKeysEndsNotesAndNextKeyRestarts)
{
    ArpRig rig;
    ArpSpy spy;
    spy.setHost(&rig.owner.objectHost());
    rig.note(60, 100);
    rig.chunk();
    rig.chunk();
    const size_t before = rig.rec->events.size();
    rig.note(60, 0);
    rig.chunk();
    int offs = 0;
    for (size_t i = before; i < rig.rec->events.size(); ++i) offs += rig.rec->events[i].kind == VCC::k_voiceOff;
    EXPECT_EQ(offs, 2); // the immediate note and the first step's note
    EXPECT_EQ(rig.st()->arpHeldCount, 0);

    rig.note(62, 100);
    rig.chunk();
    EXPECT_EQ(spy.started, 2);
    EXPECT_EQ(rig.st()->arpStep, 0);
    spy.setHost(nullptr);
}

TEST(Arpeggiator, StepWritesItsModulationValueAndRunningMeter)
{
    ArpRig rig;
    rig.set("AMDpt1", 50);
    rig.set("AMDpt2", -25);
    rig.note(60, 100);
    rig.chunk();
    QV_ProcessBlock* pb = rig.owner.getProcessBlock();
    const int32_t first = rig.vcc->getFirstModBuffer();
    ASSERT_GT(first, 0);
    const float* buf = qvModBuffer(pb, first + 8);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(buf[i], 0.5f);
    EXPECT_EQ(rig.vcc->vparams()->arpRunning, 0);
    for (int i = 0; i < 100 && rig.st()->arpStep == 0; ++i) rig.chunk();
    EXPECT_FLOAT_EQ(buf[15], -0.25f);
    EXPECT_EQ(rig.vcc->vparams()->arpRunning, 1);
}

TEST(Arpeggiator, GlideFollowsArpGlideAndTies)
{
    struct Case
    {
        int arpGlide;
        int gate;
        bool glides; // the second step's note
    };
    const Case cases[] = {{0, 2, true}, {1, 2, false}, {1, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ArTr " << c.arpGlide << " gate " << c.gate);
        ArpRig rig;
        rig.set("Porta", 50);
        rig.set("ArTr", static_cast<float>(c.arpGlide));
        rig.setSteps("Agte", static_cast<float>(c.gate));
        rig.note(60, 100);
        rig.note(67, 100);
        rig.chunk();
        for (int i = 0; i < 100 && rig.st()->arpStep == 0; ++i) rig.chunk();
        ASSERT_EQ(rig.st()->arpStep, 1);
        const VCC::Voice* v = rig.vcc->voice(rig.owner.getProcessBlock()->currentVoice);
        EXPECT_EQ(v->note, 72);
        EXPECT_EQ(v->glideStart1 != v->pitch1, c.glides);
    }
}

TEST(Arpeggiator, BusyVoiceIsStolenAndTheStepNoteFollowsAfterTheFade)
{
    ArpRig rig;
    // Four voices, set up in poly mode; the arpeggiator keeps the count.
    rig.set("Mode", VCC::k_modePoly);
    rig.set("Voices", 0);
    rig.set("Mode", VCC::k_modeArpeggiator);
    ASSERT_EQ(rig.vcc->vparams()->voiceCount, 4);
    rig.note(60, 100);
    // The recorder never reports a voice finished, so released voices stay
    // busy; the fifth step note comes back to voice 0 (the immediate note's).
    int stealChunk = -1, onChunk = -1;
    for (int c = 0; c < 600 && onChunk < 0; ++c) {
        const size_t before = rig.rec->events.size();
        rig.chunk();
        for (size_t i = before; i < rig.rec->events.size(); ++i) {
            const auto& e = rig.rec->events[i];
            if (e.voice != 0) continue;
            if (e.kind == VCC::k_voiceSteal && stealChunk < 0)
                stealChunk = c;
            else if (e.kind == VCC::k_voiceOn && stealChunk >= 0)
                onChunk = c;
        }
    }
    ASSERT_GE(stealChunk, 0);
    // Stolen at block 0, started 4 + 31 = 35 blocks later: block 3 of the
    // eighth chunk after.
    EXPECT_EQ(onChunk - stealChunk, 8);
    EXPECT_EQ(rig.vcc->voice(0)->state, VCC::k_voiceSounding);
}

} // namespace
