// The voice circuit: its parameter table and storage, the voice
// configuration (voice counts, scheduler slots, process function), the event
// intake (notes, pressure, sustain, all-notes-off), the voice-event chain
// reports, resets and the old fine-tuning scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/QV_Object.h"
#include "core/QV_ObjectHost.h"
#include "engine/QV_VoiceCircuitMin.h"
#include "engine/note_scheduler.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"

namespace {

using VCC = QV_VoiceCircuitMin;

// A per-voice child that records the voice events of the chain.
class VoiceEventRecorder : public QV_AudioObject
{
public:
    // One recorded call of voiceEvent: the voice index and event kind, both read from the pointers
    // the chain passes.
    struct Event
    {
        int32_t voice;
        int32_t kind;
    };

    // Declares the audio and voice-event module kinds; the render test below relies on a note
    // reaching this child as one k_voiceOn.
    VoiceEventRecorder(QV_ModuleOwner* owner, const char* name) : QV_AudioObject(owner, name)
    {
        setupCounts(k_moduleAudio | k_moduleVoiceEvents, 0, 1, 0, 0);
    }
    // Fixed small sizes; the recorder keeps everything it records in events, never in these
    // blocks.
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    // Both pointers are dereferenced, so every caller must pass valid ones; the two float
    // arguments are ignored.
    void voiceEvent(int32_t* voice, int32_t* kind, float, float) override { events.push_back({*voice, *kind}); }
    // Linear scan over every recorded event; returns 0 when the kind never occurred.
    int32_t count(int32_t kind) const
    {
        int32_t n = 0;
        for (const Event& e : events) n += e.kind == kind ? 1 : 0;
        return n;
    }

    // Kept in arrival order and never cleared, so counts add up over a whole test: the steal count
    // in ChangeStopsSoundingVoicesOnce stays at 2 across both mode changes.
    std::vector<Event> events;
};

// Records the numbered messages that reach the object host.
struct MessageSpy : QV_Object
{
    std::vector<int32_t> messages;
    // Records first, then forwards to the base so its own handling of the message still runs.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        messages.push_back(message);
        QV_Object::receiveMessage(sender, message, value, data);
    }
    int32_t count(int32_t m) const
    {
        int32_t n = 0;
        for (int32_t x : messages) n += x == m ? 1 : 0;
        return n;
    }
};

// The instrument's voice circuit with one recording child, built by the fake
// engine; the defaults are written without notifying the module.
struct Rig
{
    FakeOwner owner;
    VCC* vcc = nullptr;
    VoiceEventRecorder* rec = nullptr;

    // configure runs before the child is attached and before owner.build(), so variant settings
    // such as configureWithoutArpeggiator or setModeNames are in place when the parameter table is
    // built. The Rig never deletes the circuit or the recorder itself.
    explicit Rig(const std::function<void(VCC&)>& configure = {})
    {
        // 16 voices: the tests walk voice(0) to voice(15) and expect voiceCount 16.
        vcc = new VCC(&owner, "VCC: VoiceCircuit", 16, 1, 2, 2);
        if (configure) configure(*vcc);
        rec = new VoiceEventRecorder(&owner, "REC: Recorder");
        vcc->addChild(rec);
        owner.addModule(vcc);
        owner.build();
    }
    int32_t index(const char* shortName) const { return owner.findParameter("VCC", shortName); }
    void set(const char* shortName, float value) { owner.setParameter(index(shortName), value, false); }
    note_scheduler& sch() const { return *vcc->scheduler(); }
    // Event kind 0 on channel 0 with key and velocity as floats; velocity 0 counts as a note-off,
    // as NotesKeepInputCountsAndKeyBitmap shows.
    void note(int32_t key, int32_t velocity, int32_t offset = 0)
    {
        vcc->receiveMidiEvent(0, 0, static_cast<float>(key), static_cast<float>(velocity), offset);
    }
    // Eight keys per byte, low bit first: key 60 is bit 4 of byte 7.
    bool keyPressed(int32_t key) const { return (vcc->vparams()->keyPressed[key / 8] >> (key % 8)) & 1; }
};

TEST(VoiceCircuitParams, TableAndStepRecords)
{
    Rig rig;
    VCC& v = *rig.vcc;
    const int32_t base = v.ownParamBase();
    // 36 plain parameters followed by 16 arpeggiator steps of 6 fields each: 36 + 6 * 16 = 132.
    ASSERT_EQ(v.getNumParameters() - base, 132);

    const params_Info* voices = v.getParameterInfo(base + VCC::k_pVoices);
    ASSERT_NE(voices, nullptr);
    EXPECT_STREQ(voices->shortName, "Voices");
    EXPECT_EQ(voices->flags, 0x84u);
    EXPECT_EQ(v.getParameterInfo(base + VCC::k_pTranspose)->defaultValue, -12.0f);

    struct Case
    {
        int32_t own;
        const char* shortName;
        const char* name;
    };
    const Case cases[] = {
        {36, "Agte1", "Arp Gate1"}, {43, "Atrp2", "Arp Transpose2"}, {131, "AMDpt16", "Arp Step Mod16"}};
    for (const Case& c : cases) {
        const params_Info* r = v.getParameterInfo(base + c.own);
        ASSERT_NE(r, nullptr) << c.own;
        EXPECT_STREQ(r->shortName, c.shortName);
        EXPECT_STREQ(r->name, c.name);
        EXPECT_EQ(r->ParamID, base + c.own);
    }
    // One past the last own parameter has no record.
    EXPECT_EQ(v.getParameterInfo(base + 132), nullptr);

    // Every own parameter has its own storage; step fields land in their step.
    std::vector<void*> seen;
    // Every pointer is compared with every earlier one, so any two parameters sharing storage fail
    // here.
    for (int32_t own = 0; own < 132; ++own) {
        void* p = v.getParameterPointer(base + own);
        ASSERT_NE(p, nullptr) << own;
        for (void* q : seen) ASSERT_NE(p, q) << own;
        seen.push_back(p);
    }
    // The same index 131 as above must resolve to the modDepth of steps[15].
    EXPECT_EQ(v.getParameterPointer(base + 36 + 6 * 15 + 5), &v.vparams()->steps[15].modDepth);
    EXPECT_EQ(v.getParameterPointer(base + VCC::k_pKeyPressed), v.vparams()->keyPressed);
}

TEST(VoiceCircuitParams, TuningNameTakesItsFullCapacity)
{
    // The text parameter may hold 64 bytes: its storage must take them all
    // without running into the tuning table behind it.
    Rig rig;
    VCC& v = *rig.vcc;
    const int32_t local = v.ownParamBase() + VCC::k_pTuningName;
    const params_Info* r = v.getParameterInfo(local);
    ASSERT_EQ(static_cast<int32_t>(r->maxValue), 64);
    // Compared as sizes, so a field shorter than the declared 64 bytes fails even before anything
    // is written.
    EXPECT_GE(sizeof(VCC::Params::tuningName), static_cast<size_t>(r->maxValue));
    EXPECT_EQ(v.vparams()->tuningTable[0], 0.0f);
}

TEST(VoiceCircuitParams, ValueNamesAndSources)
{
    Rig rig;
    VCC& v = *rig.vcc;
    const int32_t base = v.ownParamBase();
    const char* names = nullptr;

    struct Case
    {
        int32_t own;
        int32_t count;
        const char* first;
        const char* last;
    };
    // Counts and first and last names of each value list; Voices has three names, so its last sits
    // at names + 64. Own 55 is step 4's transpose field (-12 to 12, 25 names) and own 40 is field
    // 4 of step 1.
    const Case cases[] = {
        {VCC::k_pVoices, 3, "few", "many"},
        {VCC::k_pMode, 5, "poly", "duo"},
        {VCC::k_pPriority, 3, "last", "highest"},
        {VCC::k_pArpSync, 17, "1/64", "1/1 trip"},
        {VCC::k_pArpLoop, 4, "F -->", "BF >-<"},
        {36 + 6 * 3 + 1, 25, "-12", "12"},
        {36 + 4, 4, "next", "last"},
        {VCC::k_pTranspose, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const int32_t n = v.getValueNames(base + c.own, &names);
        ASSERT_EQ(n, c.count) << c.own;
        if (n == 0) continue;
        EXPECT_STREQ(names, c.first);
        // Value names are packed in 32-byte slots, so the last one starts 32 * (n - 1) bytes in.
        EXPECT_STREQ(names + 32 * (n - 1), c.last);
    }

    const char* expected[] = {"Gate",      "Velocity", "Pressure",   "KeyFollow",   "KeyFollow2",
                              "Alternate", "Random",   "StackVoice", "ArpModulator"};
    QV_ModSourceRecord r{};
    // All nine sources carry one buffer each; an index past them falls back to the "VCC n" form.
    for (int32_t n = 0; n < 9; ++n) {
        v.getModSourceName(n, &r);
        EXPECT_STREQ(r.name, expected[n]);
        EXPECT_EQ(r.bufferCount, 1);
    }
    v.getModSourceName(0, &r);
    EXPECT_EQ(r.flags, 0x410000u);
    v.getModSourceName(9, &r);
    EXPECT_STREQ(r.name, "VCC 9");
}

TEST(VoiceCircuitConfig, VoicesSlotsAndProcessFunction)
{
    struct Case
    {
        int32_t voices, voicing, mode, prior;
        int32_t voiceCount, slots, restore;
        QV_ProcessFunction fn;
    };
    // Columns: voices, voicing, mode, priority in, then expected voice count, scheduler slots,
    // restore flag and process function. The first row gives 2 slots because 8 voices divided by a
    // stack of 3 truncates to 2.
    const Case cases[] = {
        {1, 3, 0, 0, 8, 2, 0, &VCC::processPoly},          // medium, stack 3: 8 / 3
        {0, 4, 0, 1, 4, 1, 1, &VCC::processMono},          // few, stack 4, lowest
        {0, 4, 0, 0, 4, 1, 1, &VCC::processPoly},          // one slot, last
        {2, 1, 0, 0, 16, 16, 0, &VCC::processPoly},        // many
        {1, 1, 1, 0, 16, 1, 1, &VCC::processPoly},         // retrigger, last
        {1, 1, 2, 2, 16, 16, 0, &VCC::processMono},        // legato, highest
        {1, 1, 3, 0, 16, 16, 0, &VCC::processArpeggiator}, // arpeggiator
        {1, 1, 4, 0, 16, 16, 1, &VCC::processMono},        // duo
    };
    for (const Case& c : cases) {
        // A fresh circuit per case, so no configuration from an earlier row carries over.
        Rig rig;
        rig.set("Voicing", static_cast<float>(c.voicing));
        rig.set("Prior", static_cast<float>(c.prior));
        rig.set("Mode", static_cast<float>(c.mode));
        rig.set("Voices", static_cast<float>(c.voices));
        const std::string what = std::to_string(c.voices) + "/" + std::to_string(c.voicing) + "/" +
                                 std::to_string(c.mode) + "/" + std::to_string(c.prior);
        EXPECT_EQ(rig.vcc->vparams()->effectiveMode, c.mode) << what;
        // voiceCount is checked only in the plain poly mode; the other modes are judged by slots,
        // restore flag and function alone.
        if (c.mode == 0) {
            EXPECT_EQ(rig.vcc->vparams()->voiceCount, c.voiceCount) << what;
        }
        EXPECT_EQ(rig.sch().slotCount, c.slots) << what;
        EXPECT_EQ(rig.sch().restoreFlag, c.restore) << what;
        EXPECT_EQ(rig.vcc->getProcessFunction(nullptr), c.fn) << what;
    }
}

TEST(VoiceCircuitConfig, VariantsWithoutArpeggiatorAndNamedModes)
{
    Rig plain([](VCC& v) {
        v.configureWithoutArpeggiator();
        v.useConstantSource(0);
    });
    VCC& v = *plain.vcc;
    const int32_t base = v.ownParamBase();
    // Without the arpeggiator the 16 step records and the arpeggiator settings drop out, leaving
    // 29 own parameters.
    EXPECT_EQ(v.getNumParameters() - base, 29);
    EXPECT_EQ(v.getNumModSources(), 8);
    EXPECT_EQ(v.getParameterInfo(base + VCC::k_pMode)->maxValue, 3.0f);
    EXPECT_EQ(v.getParameterInfo(base + VCC::k_pPriority)->flags, 0xa0u);
    EXPECT_EQ(v.getParameterInfo(base + 29), nullptr);
    const char* names = nullptr;
    ASSERT_EQ(v.getValueNames(base + VCC::k_pMode, &names), 4);
    EXPECT_STREQ(names + 32, "mono");
    QV_ModSourceRecord r{};
    v.getModSourceName(7, &r);
    EXPECT_STREQ(r.name, "Constant");
    // Mode 3 is the duo here: every voice on one slot set with restore.
    plain.set("Mode", 3);
    EXPECT_EQ(v.getProcessFunction(nullptr), &VCC::processMono);
    EXPECT_EQ(plain.sch().slotCount, 16);
    EXPECT_EQ(plain.sch().restoreFlag, 1);

    // Three names give the Mode parameter a maximum of 2; index 1 then maps to legato and 2 to
    // unison rather than to the default order.
    static const char modes[3][32] = {"Poly", "legato", "unison"};
    Rig named([](VCC& n) { n.setModeNames(modes, 3); });
    const int32_t nb = named.vcc->ownParamBase();
    EXPECT_EQ(named.vcc->getParameterInfo(nb + VCC::k_pMode)->maxValue, 2.0f);
    named.set("Mode", 1);
    EXPECT_EQ(named.vcc->vparams()->effectiveMode, VCC::k_modeLegato);
    EXPECT_TRUE(named.vcc->isMonoMode());
    named.set("Mode", 2);
    EXPECT_EQ(named.vcc->vparams()->effectiveMode, VCC::k_modeUnison);
    EXPECT_TRUE(named.vcc->isPolyMode());
}

TEST(VoiceCircuitConfig, ChangeStopsSoundingVoicesOnce)
{
    Rig rig;
    VCC& v = *rig.vcc;
    // Voice 3 sounds with its gate up, voice 5 without; both must be stolen, giving two steals.
    v.voice(3)->state = VCC::k_voiceSounding;
    v.voice(3)->gate = 1;
    v.voice(5)->state = VCC::k_voiceSounding;
    rig.set("Mode", 1);

    EXPECT_EQ(rig.rec->count(VCC::k_voiceSteal), 2);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(v.voice(i)->state, VCC::k_voiceFree) << i;
        EXPECT_EQ(v.voice(i)->gate, 0) << i;
    }

    // The same values again change nothing: no steal, the voice keeps sounding.
    v.voice(2)->state = VCC::k_voiceSounding;
    rig.set("Mode", 1);
    EXPECT_EQ(rig.rec->count(VCC::k_voiceSteal), 2);
    EXPECT_EQ(v.voice(2)->state, VCC::k_voiceSounding);
}

TEST(VoiceCircuitConfig, InitAndReset)
{
    Rig rig;
    VCC& v = *rig.vcc;
    VCC::Params* p = v.vparams();
    EXPECT_EQ(p->scheduler, v.scheduler());
    EXPECT_EQ(p->voiceCount, 16);
    EXPECT_GT(p->childStride, 0);
    // The tuning table starts as the identity: entry 127 holds 127.0.
    EXPECT_EQ(p->tuningTable[127], 127.0f);
    EXPECT_EQ(v.state()->voices, v.voice(0));
    EXPECT_EQ(v.voice(15)->pitch1, 69.0f);
    EXPECT_EQ(v.voice(15)->chunksTillNextEvent, VCC::k_noEvent);
    // Voice records do not overlap the circuit's state or each other.
    EXPECT_GE(reinterpret_cast<char*>(v.voice(0)), reinterpret_cast<char*>(v.state() + 1));

    // The spread array is static because reset must keep pointing at it, as checked after the
    // reset.
    static const float spread[3] = {0.1f, -0.2f, 0.3f};
    v.setGlideSpread(spread, 3);
    VCC::Voice* r = v.voice(4);
    r->state = VCC::k_voiceStolen;
    r->gate = 1;
    r->nextVelocity = 90;
    r->chunksTillNextEvent = 2;
    v.state()->alternate = -1.0f;
    v.state()->arpHeldCount = 3;
    // reset frees the voice, drops its gate, pending velocity and event countdown, and returns
    // alternate to 1 and the held arpeggiator count to 0.
    v.reset();
    EXPECT_EQ(r->state, VCC::k_voiceFree);
    EXPECT_EQ(r->gate, 0);
    EXPECT_EQ(r->nextVelocity, 0);
    EXPECT_EQ(r->chunksTillNextEvent, VCC::k_noEvent);
    EXPECT_EQ(v.state()->alternate, 1.0f);
    EXPECT_EQ(v.state()->arpHeldCount, 0);
    EXPECT_EQ(p->glideSpread, spread);
    EXPECT_EQ(p->glideSpreadCount, 3);
}

TEST(VoiceCircuitConfig, RefusesChildWithMoreChannels)
{
    FakeOwner owner;
    VCC vcc(&owner, "VCC: VoiceCircuit", 16, 1, 2, 2);
    // A child with 4 channels does not fit the 2-channel circuit; since addChild keeps no
    // reference, the test deletes it itself.
    TestGainModule* wide = new TestGainModule(&owner, "WIDE: Wide", 4);
    vcc.addChild(wide);
    EXPECT_EQ(vcc.getNumChildren(), 0);
    delete wide;
    TestGainModule* fits = new TestGainModule(&owner, "FIT: Fits", 2);
    vcc.addChild(fits);
    EXPECT_EQ(vcc.getNumChildren(), 1);
}

TEST(VoiceCircuitEvents, NotesKeepInputCountsAndKeyBitmap)
{
    Rig rig;
    VCC& v = *rig.vcc;
    // Two note-ons on key 60 count twice, both in the input table and in the scheduler queue.
    rig.note(60, 100);
    rig.note(60, 90);
    rig.note(0, 1);
    rig.note(127, 64);
    EXPECT_EQ(v.state()->inputKeyCount[60], 2);
    EXPECT_TRUE(rig.keyPressed(0));
    EXPECT_TRUE(rig.keyPressed(60));
    EXPECT_TRUE(rig.keyPressed(127));
    EXPECT_EQ(rig.sch().queuedKeyCount[60], 2);

    rig.note(60, 0);
    EXPECT_TRUE(rig.keyPressed(60));
    rig.note(60, 0);
    // Three note-offs against two note-ons: the count stops at 0 and only then does the key bit
    // clear.
    rig.note(60, 0); // one note-off too many never goes below zero
    EXPECT_EQ(v.state()->inputKeyCount[60], 0);
    EXPECT_FALSE(rig.keyPressed(60));

    // Broken note events are ignored without touching the tables.
    v.receiveMidiEvent(0, 0, 200.0f, 100.0f, 0);
    v.receiveMidiEvent(0, 0, -1.0f, 100.0f, 0);
    v.receiveMidiEvent(0, 0, std::nanf(""), 100.0f, 0);
    v.receiveMidiEvent(42, 0, 61.0f, 100.0f, 0);
    EXPECT_EQ(v.state()->inputKeyCount[61], 0);
    EXPECT_FALSE(rig.keyPressed(61));
}

TEST(VoiceCircuitEvents, PressurePerKeyAndChannel)
{
    Rig rig;
    VCC& v = *rig.vcc;
    struct Case
    {
        int32_t transpose;
        float key;
        int32_t entry;
    };
    // The pressure entry is the key plus the transpose, held inside 0 to 127: 120 + 12 lands on
    // 127, 5 - 12 on 0, 72 - 12 on 60.
    const Case cases[] = {{12, 120, 127}, {-12, 5, 0}, {-12, 72, 60}, {0, 64, 64}};
    for (const Case& c : cases) {
        rig.set("Trsp", static_cast<float>(c.transpose));
        v.receiveMidiEvent(4, 0, c.key, 0.25f + static_cast<float>(c.entry), 0);
        EXPECT_EQ(v.state()->keyPressure[c.entry], 0.25f + static_cast<float>(c.entry)) << c.key;
        EXPECT_EQ(v.state()->channelPressure, 0.25f + static_cast<float>(c.entry));
    }
    // Key -1 writes the pressure into every entry; a NaN pressure or a NaN key is dropped, so all
    // entries end at 0.5.
    v.receiveMidiEvent(4, 0, -1.0f, 0.5f, 0);
    v.receiveMidiEvent(4, 0, -1.0f, std::nanf(""), 0);
    v.receiveMidiEvent(4, 0, std::nanf(""), 0.75f, 0);
    for (float k : v.state()->keyPressure) ASSERT_EQ(k, 0.5f);
}

TEST(VoiceCircuitEvents, SustainHoldsFromOne)
{
    Rig rig;
    for (float value : {1.0f, 127.0f}) {
        // Controller 64 on event kind 8: any value from 1 up holds (scheduler state 1), 0 releases
        // (state 2).
        rig.vcc->receiveMidiEvent(8, 64, 64.0f, value, 0);
        EXPECT_EQ(rig.sch().sustainState, 1) << value;
        EXPECT_NE(rig.vcc->state()->sustain, 0);
        rig.vcc->receiveMidiEvent(8, 64, 64.0f, 0.0f, 0);
        EXPECT_EQ(rig.sch().sustainState, 2);
        EXPECT_EQ(rig.vcc->state()->sustain, 0);
    }
}

TEST(VoiceCircuitEvents, AllNotesOffReleasesEveryDispatchedKey)
{
    Rig rig;
    VCC& v = *rig.vcc;
    rig.note(0, 100);
    rig.note(127, 100);
    rig.vcc->receiveMidiEvent(8, 64, 64.0f, 127.0f, 0);
    // Hand the note-ons out as a render would.
    for (note_node* n = rig.sch().getNextEvent(64); n->note >= 0; n = rig.sch().getNextEvent(64)) {}
    ASSERT_EQ(rig.sch().dispatchedKeyCount[0], 1);
    ASSERT_EQ(rig.sch().dispatchedKeyCount[127], 1);

    // Kind 6 is all-notes-off: it clears sustain, the input counts and the key bitmap at once.
    v.receiveMidiEvent(6, 0, 0.0f, 0.0f, 0);
    EXPECT_EQ(v.state()->sustain, 0);
    EXPECT_EQ(v.state()->inputKeyCount[0], 0);
    EXPECT_FALSE(rig.keyPressed(127));

    std::vector<int32_t> released;
    // Releases may be spread over several slices, so up to eight are drained, collecting the
    // velocity-0 nodes.
    for (int32_t slice = 0; slice < 8; ++slice)
        for (note_node* n = rig.sch().getNextEvent(64); n->note >= 0; n = rig.sch().getNextEvent(64))
            if (n->velocity == 0) released.push_back(n->note);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_NE(std::find(released.begin(), released.end(), 0), released.end());
    EXPECT_NE(std::find(released.begin(), released.end(), 127), released.end());
}

TEST(VoiceCircuitEvents, ChainReportsFirstStartAndLastEnd)
{
    Rig rig;
    VCC& v = *rig.vcc;
    MessageSpy spy;
    spy.setHost(&rig.owner.objectHost());
    v.setHost(&rig.owner.objectHost());

    // voiceEvent takes its arguments by pointer, hence the named locals.
    int32_t voice = 2, on = VCC::k_voiceOn, off = VCC::k_voiceOff;
    v.voiceEvent(&voice, &on, 1.0f, 60.0f);
    voice = 5;
    v.voiceEvent(&voice, &on, 1.0f, 64.0f);
    EXPECT_EQ(spy.count(VCC::k_msgVoicesStarted), 1);
    // One start report for two voices: only the first voice to become active is reported.
    EXPECT_EQ(v.activeVoiceBits(), (1u << 2) | (1u << 5));

    // Voice 5 still waits for a note: the end is not reported yet.
    v.voice(5)->state = VCC::k_voiceSounding;
    v.voice(5)->nextVelocity = 64;
    voice = 2;
    v.voiceEvent(&voice, &off, 0.0f, 60.0f);
    EXPECT_EQ(v.activeVoiceBits(), 1u << 5);
    EXPECT_EQ(spy.count(VCC::k_msgVoicesEnded), 0);

    v.voice(5)->nextVelocity = 0;
    voice = 5;
    // With the pending velocity gone, the last active voice's off empties the bits and sends
    // exactly one end report.
    v.voiceEvent(&voice, &off, 0.0f, 64.0f);
    EXPECT_EQ(v.activeVoiceBits(), 0u);
    EXPECT_EQ(spy.count(VCC::k_msgVoicesEnded), 1);

    // In the arpeggiator mode the chain's events are not counted.
    rig.set("Mode", 3);
    voice = 1;
    v.voiceEvent(&voice, &on, 1.0f, 60.0f);
    EXPECT_EQ(v.activeVoiceBits(), 0u);
    // Both objects are detached before the locals go out of scope.
    v.setHost(nullptr);
    spy.setHost(nullptr);
}

TEST(VoiceCircuitEvents, OldStateTextsDoubleFineTuning)
{
    struct Case
    {
        int32_t revision;
        float expected;
    };
    // Revisions 1 to 2405 double the fine tuning on read; 2406 and revision 0 leave it as stored.
    const Case cases[] = {{2405, 20.0f}, {1, 20.0f}, {2406, 10.0f}, {0, 10.0f}};
    for (const Case& c : cases) {
        Rig rig;
        rig.set("FTun", 10.0f);
        rig.vcc->receiveMessage(nullptr, VCC::k_msgStateRead, c.revision, nullptr);
        EXPECT_EQ(rig.vcc->vparams()->fineTune, c.expected) << c.revision;
    }
}

TEST(VoiceCircuitRender, NoteInSoundsAVoice)
{
    Rig rig;
    rig.set("Mode", 0);
    rig.note(60, 100);
    // Four render calls of frames 0 to 4 give the queued note time to reach a voice; exactly one
    // voice sounds and the recorder sees one k_voiceOn.
    for (int32_t chunk = 0; chunk < 4; ++chunk) rig.owner.render(0, 4);
    int32_t sounding = 0;
    for (int32_t i = 0; i < 16; ++i) sounding += rig.vcc->voice(i)->state == VCC::k_voiceSounding ? 1 : 0;
    EXPECT_EQ(sounding, 1);
    EXPECT_EQ(rig.rec->count(VCC::k_voiceOn), 1);
}

} // namespace
