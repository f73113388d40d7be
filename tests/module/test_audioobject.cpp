/*
 * Tests for modules and circuits built through a fake owner. They cover naming, the numbering of
 * mod sources, buffers, modules and parameters, the layout of process and voice memory, parameter
 * access and randomizing, the enable rules, view holds, event chains, text limits and shared
 * memory. Each test first adds modules to the owner and then calls build(). Indices, blocks and
 * chains are only read after build(), because that call assigns them. The fake owner records
 * setParameter calls, host calls and random draws, and it scripts buffer usage, so the tests can
 * check exactly what the module did.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/QV_AudioObject.h"
#include "module/QV_CircuitObject.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"

namespace {

// The entry's short name field may fill all 8 chars with no terminator, so strnlen caps the read
// at 8; an 8-char name such as "LongModu" comes back whole.
std::string entryShortName(const QV_ModuleEntry& e) { return std::string(e.shortName, strnlen(e.shortName, 8)); }

// An address is 16-byte aligned when its low four bits are zero, for example 0x...30 but not
// 0x...38.
bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// A member of the MIDI chain that records which modules saw an event.
class RecordingReceiver : public TestGainModule
{
public:
    RecordingReceiver(QV_ModuleOwner* owner, const char* name, std::vector<std::string>* seen_)
        : TestGainModule(owner, name), seen(seen_)
    {
        // The flags put this module into both the MIDI chain and the voice-event chain; the chain
        // test below depends on both.
        setupCounts(k_moduleMidiReceiver | k_moduleVoiceEvents, 2, 2, 0, 0);
    }
    // Only the short name is recorded, so the chain test sees order of arrival and nothing about
    // the event's values.
    void receiveMidiEvent(int32_t, int32_t, float, float, int32_t) override { seen->push_back(getShortName()); }
    // The "v" prefix lets voice events and MIDI events share one vector without the two being
    // confused.
    void voiceEvent(int32_t*, int32_t*, float, float) override { seen->push_back(std::string("v") + getShortName()); }
    // Not owned: it points at the test's local vector, which must outlive every receiver that
    // writes to it.
    std::vector<std::string>* seen;
};

} // namespace

TEST(AudioObject, NamesGiveShortNameAndModuleEntry)
{
    struct Case
    {
        const char* name;
        const char* fullName;
        const char* shortName;
        const char* entryShort;
        const char* entryLong;
    };
    // Full name, short name (at most 7 chars, cut at the colon), entry short name (up to 8 chars)
    // and entry long name (text after the colon). For "LongModuleName", which has no colon, the
    // short name is "LongMod" while the entry keeps "LongModu". For "Gx:NoBlank" the colon splits
    // the name even with no blank after it. A null name becomes "untitled". The last case expects
    // the full name cut to 31 chars and the entry long name cut to 23.
    const Case cases[] = {
        {"EQ1: Equalizer1", "EQ1: Equalizer1", "EQ1", "EQ1", "Equalizer1"},
        {"LongModuleName", "LongModuleName", "LongMod", "LongModu", "LongModuleName"},
        {"ABCDEFGHIJ: Late", "ABCDEFGHIJ: Late", "ABCDEFG", "ABCDEFGH", "ABCDEFGHIJ: Late"},
        {nullptr, "untitled", "untitle", "untitled", "untitled"},
        {"Gx:NoBlank", "Gx:NoBlank", "Gx", "Gx", "NoBlank"},
        {"M: A name that runs far beyond every field", "M: A name that runs far beyond ", "M", "M",
         "A name that runs far be"},
    };
    FakeOwner owner;
    std::vector<QV_AudioObject*> modules;
    for (const Case& c : cases) modules.push_back(owner.addModule(new TestGainModule(&owner, c.name)));
    owner.build();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fullName);
        QV_AudioObject* m = modules[i];
        EXPECT_STREQ(m->getName(), cases[i].fullName);
        EXPECT_STREQ(m->getShortName(), cases[i].shortName);
        const QV_ModuleEntry& e = owner.moduleEntries()[static_cast<size_t>(m->getModuleIndex())];
        EXPECT_EQ(entryShortName(e), cases[i].entryShort);
        EXPECT_STREQ(e.longName, cases[i].entryLong);
        EXPECT_EQ(e.moduleIndex, m->getModuleIndex());
        EXPECT_EQ(e.group, -1);
    }
}

TEST(AudioObject, SetUpCountsNumberSourcesBuffersAndModules)
{
    FakeOwner owner;
    auto* plain = owner.addModule(new TestParamModule(&owner));
    auto* one = owner.addModule(new TestModSourceModule(&owner, "LFO1: Wobble", 1));
    auto* three = owner.addModule(new TestModSourceModule(&owner, "LFO2: Shaker", 3));
    owner.build();

    // The root circuit's four controllers come first, then the modules in tree order.
    EXPECT_EQ(owner.root()->getFirstModSource(), 1);
    // The root owns sources 1..4 (0 is "none"), so the first module with sources starts at 5, and
    // its buffer numbering starts there too.
    EXPECT_EQ(one->getFirstModSource(), 5);
    EXPECT_EQ(one->getFirstModBuffer(), 5);
    // "one" takes only source 5, so "three" takes 6, 7 and 8, which makes 9 buffers in all,
    // counting 0.
    EXPECT_EQ(three->getFirstModSource(), 6);
    EXPECT_EQ(owner.numModBuffers, 9);
    // A module with no sources never has its first-source field set, so it keeps 0 rather than
    // pointing into the table.
    EXPECT_EQ(plain->getFirstModSource(), 0); // no sources: counters untouched

    // A module with one source is named by the part after the colon ("Wobble"); a module with
    // several gets that part plus an index ("Shaker 0".."Shaker 2").
    const char* expected[] = {"none",   "ModWheel", "PitchWheel", "BreathCtrl", "Expression",
                              "Wobble", "Shaker 0", "Shaker 1",   "Shaker 2"};
    ASSERT_EQ(owner.modSources().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_STREQ(owner.modSources()[i].name, expected[i]);
    // The flag words are expected exactly as written; any change to how flags are built shows up
    // here.
    EXPECT_EQ(owner.modSources()[2].flags, 0x50001u);
    EXPECT_EQ(owner.modSources()[6].flags, 0xA0000u);
    EXPECT_EQ(owner.modSources()[6].bufferCount, 1);

    // Module indices follow registration order and the table points back.
    EXPECT_EQ(owner.root()->getModuleIndex(), 0);
    EXPECT_EQ(owner.getModule(plain->getModuleIndex()), plain);
    EXPECT_EQ(owner.getModule(three->getModuleIndex()), three);
    EXPECT_EQ(owner.root()->getCircuitIndex(), 0);
    // Only circuits get a circuit index; a plain module keeps -1.
    EXPECT_EQ(plain->getCircuitIndex(), -1);
    EXPECT_EQ(owner.root()->findModule(three->getModuleIndex()), three);
    EXPECT_EQ(owner.root()->findByFullName("LFO1: Wobble"), one);
    // The lookup needs the whole "short: long" name, so the short name alone finds nothing.
    EXPECT_EQ(owner.root()->findByFullName("LFO1"), nullptr);
}

TEST(AudioObject, ProcessMemoryIsPaddedAlignedAndDisjoint)
{
    FakeOwner owner;
    auto* a = owner.addModule(new TestParamModule(&owner, "A: A", 24));  // padded to 32
    auto* b = owner.addModule(new TestGainModule(&owner, "B: B", 2, 4)); // padded to 16
    auto* c = owner.addModule(new TestParamModule(&owner, "C: C", 48));  // already a multiple
    owner.build();

    // Block sizes count floats: 32 padded bytes / 4 = 8, then 16 / 4 = 4 and 48 / 4 = 12.
    EXPECT_EQ(a->getVoiceBlockSize(), 8);
    EXPECT_EQ(b->getVoiceBlockSize(), 4);
    EXPECT_EQ(c->getVoiceBlockSize(), 12);
    EXPECT_EQ(b->getParameterBlockSize(), 4);
    for (QV_AudioObject* m : {static_cast<QV_AudioObject*>(owner.root()), a, b, c}) {
        EXPECT_TRUE(aligned16(m->getVoiceData(0))) << m->getName();
        EXPECT_TRUE(aligned16(m->getParameterBlock())) << m->getName();
    }
    // Depth-first layout: each block starts where the previous one ends.
    EXPECT_EQ(a->getVoiceData(0) + 8, b->getVoiceData(0));
    EXPECT_EQ(b->getVoiceData(0) + 4, c->getVoiceData(0));
    // Parameter block sizes are also counted in 4-byte units, so a's block ends exactly where b's
    // begins.
    EXPECT_EQ(static_cast<char*>(a->getParameterBlock()) + a->getParameterBlockSize() * 4,
              static_cast<char*>(b->getParameterBlock()));
    // The root's subtree holds its own 80 bytes plus the padded 32 + 16 + 48 of its children, 176
    // bytes in all.
    EXPECT_EQ(owner.root()->getSubtreeVoiceSize(), 80 + 32 + 16 + 48);
}

TEST(AudioObject, VoiceCopiesStartAsCopiesOfVoiceZero)
{
    FakeOwner owner;
    // This circuit is never given to the owner, so the test lays out its memory by hand and
    // deletes it at the end.
    auto* voiced = new QV_CircuitObject(&owner, "VC: Voices", 2, 0);
    voiced->setChildVoiceCount(3);
    auto* child = new TestParamModule(&owner, "T: Voice Data", 96);
    voiced->addChild(child);

    // Three copies of a 96-byte child subtree take 288 bytes behind the circuit's own 80.
    EXPECT_EQ(voiced->getSubtreeVoiceSize(), 80 + 288);
    alignas(16) static char voiceMem[1024];
    alignas(16) static char paramMem[1024];
    // Voice memory is zeroed first, so voices 1 and 2 can only equal voice 0 (whose first float is
    // 1.0) if they were really copied from it.
    std::memset(voiceMem, 0, sizeof(voiceMem));
    char* vc = voiceMem;
    char* pc = paramMem;
    // assignProcessMemory moves both cursors past what it uses, so the distance moved shows how
    // many bytes the subtree took.
    voiced->assignProcessMemory(&vc, &pc, nullptr);
    EXPECT_EQ(vc - voiceMem, 80 + 288);
    EXPECT_EQ(child->getVoiceCount(), 3);
    // The stride between voice copies is the child's full 96-byte subtree, which is the offset the
    // comparison loop uses.
    EXPECT_EQ(child->getVoiceStride(), 96);
    const float* v0 = child->getVoiceData(0);
    EXPECT_EQ(v0[0], 1.0f); // marked by initProcessData
    for (int v = 1; v < 3; ++v)
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(v0) + v * 96, v0, 96), 0) << "voice " << v;
    delete voiced;
}

TEST(AudioObject, TreeParametersAreNumberedDepthFirst)
{
    FakeOwner owner;
    auto* a = owner.addModule(new TestParamModule(&owner));
    auto* sub = static_cast<QV_CircuitObject*>(owner.addModule(new QV_CircuitObject(&owner, "sub: Sub", 2, 0)));
    auto* g = new TestGainModule(&owner, "G: Gain");
    sub->addChild(g);
    auto* z = owner.addModule(new TestModSourceModule(&owner, "Z: Last"));
    owner.build();

    QV_CircuitObject* root = owner.root();
    // root: 3 base + 2 switches (sub-circuits are not switchable; G and Z are) ...
    const int32_t rootOwn = root->getNumParametersInTree(false);
    const int32_t total = root->getNumParametersInTree(true);
    // The trailing 2 and 1 are G's and Z's parameter counts; G sits inside sub, so sub's own block
    // is followed directly by G's.
    EXPECT_EQ(total, rootOwn + TestParamModule::k_count + sub->getNumParametersInTree(false) + 2 + 1);

    struct Case
    {
        int32_t n;
        QV_AudioObject* module;
        int32_t local;
    };
    const int32_t aStart = rootOwn;
    const int32_t subStart = aStart + TestParamModule::k_count;
    const int32_t gStart = subStart + sub->getNumParametersInTree(false);
    const Case cases[] = {
        {0, root, 0}, {aStart, a, 0}, {aStart + 11, a, 11}, {subStart, sub, 0}, {gStart + 1, g, 1}, {total - 1, z, 0},
    };
    for (const Case& c : cases) {
        params_Info info;
        ASSERT_TRUE(root->getParameterInfoInTree(c.n, &info)) << c.n;
        EXPECT_EQ(info.moduleID, c.module->getModuleIndex()) << c.n;
        EXPECT_EQ(info.moduleParamIndex, c.local) << c.n;
        EXPECT_EQ(root->getParameterInfoPointerInTree(c.n), c.module->getParameterInfo(c.local));
        EXPECT_EQ(root->getParameterPointerInTree(c.n), c.module->getParameterPointer(c.local));
    }
    // Indices below 0 or at total and above give a null pointer, or false from
    // getParameterInfoInTree, rather than reading past the table.
    EXPECT_EQ(root->getParameterPointerInTree(-1), nullptr);
    EXPECT_EQ(root->getParameterPointerInTree(total), nullptr);
    params_Info dummy;
    EXPECT_FALSE(root->getParameterInfoInTree(total, &dummy));
    // The lookup by short name and parameter name returns the same global index the depth-first
    // numbering gives G's second parameter.
    EXPECT_EQ(owner.findParameter("G", "Bias"), gStart + 1);
}

TEST(AudioObject, ParameterAccessGoesThroughTheOwner)
{
    FakeOwner owner;
    auto* m = static_cast<TestParamModule*>(owner.addModule(new TestParamModule(&owner)));
    owner.build();
    const int32_t first = m->getFirstParameterIndex();

    // The third argument selects host notification; both calls still go through the owner with the
    // global index first + local.
    m->setParameter(TestParamModule::k_pInt, 7.4f, true);
    m->setParameter(TestParamModule::k_pFlt, -0.25f, false);
    ASSERT_EQ(owner.setCalls.size(), 2u);
    EXPECT_EQ(owner.setCalls[0].index, first + TestParamModule::k_pInt);
    // Only the call with notify true produces a host call, with opcode 1 and the global parameter
    // index as its value.
    ASSERT_EQ(owner.hostCalls.size(), 1u); // only the notifying set reaches the host
    EXPECT_EQ(owner.hostCalls[0].opcode, 1);
    EXPECT_EQ(owner.hostCalls[0].value, first + TestParamModule::k_pInt);

    // Integer storage holds 7 for the 7.4 that was written, and reading it back as a value gives
    // 7.0.
    EXPECT_EQ(m->p()->i, 7);
    EXPECT_EQ(m->getParameterAsValue(TestParamModule::k_pInt), 7.0f); // integer storage read as int
    EXPECT_EQ(m->getParameterAsValue(TestParamModule::k_pFlt), -0.25f);
    EXPECT_EQ(m->getParameterValue(TestParamModule::k_pFlt), -0.25f);
    // A local index past the module's parameters reads as 0 instead of failing.
    EXPECT_EQ(m->getParameterAsValue(99), 0.0f);
}

TEST(AudioObject, RandomizeTouchesOnlyFreeIntegerAndFloatParameters)
{
    FakeOwner owner;
    auto* m = static_cast<TestParamModule*>(owner.addModule(new TestParamModule(&owner)));
    owner.build();
    // Smo starts at 50 so its randomized result is measured from a known value; setCalls is
    // cleared so only randomize's own writes are checked.
    owner.setParameter(m->getFirstParameterIndex() + TestParamModule::k_pSmo, 50.0f, false);
    owner.setCalls.clear();

    // Draws in parameter order: Int t, Flt r, Smo r, Wrap r, Src t (+value), Mode t (+value).
    owner.scriptedRandom = {0.9f, 0.75f, 0.0f, 0.5f, 0.2f, 0.0f, 0.1f, 0.9f};
    m->randomize(50.0f);
    // All eight scripted draws are used up: randomize must draw for these six parameters in
    // exactly this order, and for no others.
    EXPECT_TRUE(owner.scriptedRandom.empty());

    const TestParamModule::Params& p = *m->p();
    EXPECT_EQ(p.i, 3);           // t = 135 > 100: back to its default
    EXPECT_FLOAT_EQ(p.f, 0.25f); // 0 + 0.5 * (0.5 - 0)
    EXPECT_FLOAT_EQ(p.smo, 25.0f);
    EXPECT_FLOAT_EQ(p.wrap, 90.0f);
    EXPECT_EQ(p.src, 0);
    EXPECT_EQ(p.mode, 2); // t = 15 < 50: floor(1.8 + 0.5)

    const int32_t first = m->getFirstParameterIndex();
    // Every write randomize makes must hit one of the six listed parameters; a write to any other
    // local index fails here.
    for (const FakeOwner::SetCall& c : owner.setCalls) {
        const int32_t local = c.index - first;
        EXPECT_TRUE(local == TestParamModule::k_pInt || local == TestParamModule::k_pFlt ||
                    local == TestParamModule::k_pSmo || local == TestParamModule::k_pWrap ||
                    local == TestParamModule::k_pSrc || local == TestParamModule::k_pMode)
            << "randomize set local parameter " << local;
    }
}

TEST(AudioObject, IsEnabledCombinesSwitchUsageAndAlwaysEnabled)
{
    struct Case
    {
        const char* what;
        bool modSource;
        bool switchOn;
        bool bufferInUse;
        bool alwaysEnabled;
        bool expected;
    };
    // A mod source needs both its switch and a buffer in use. Always-enabled overrides both. An
    // audio module depends only on its switch.
    const Case cases[] = {
        {"source in use, switch on", true, true, true, false, true},
        {"source unused, switch on", true, true, false, false, false},
        {"source in use, switch off", true, false, true, false, false},
        {"always enabled overrides switch and usage", true, false, false, true, true},
        {"audio module, switch on", false, true, false, false, true},
        {"audio module, switch off", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh owner for each case keeps the switch and usage state of one case out of the
        // next.
        FakeOwner owner;
        QV_AudioObject* m = c.modSource ? static_cast<QV_AudioObject*>(new TestModSourceModule(&owner, "S: Src"))
                                        : static_cast<QV_AudioObject*>(new TestGainModule(&owner, "S: Src"));
        owner.addModule(m);
        owner.build();
        if (c.alwaysEnabled) m->setAlwaysEnabled(true);
        if (c.bufferInUse) owner.markBufferInUse(m->getFirstModBuffer());
        // The switch sits in the root ("main") under "#" plus the module's short name, so it is
        // looked up rather than computed.
        const int32_t sw = owner.findParameter("main", "#S");
        ASSERT_GE(sw, 0);
        owner.setParameter(sw, c.switchOn ? 1.0f : 0.0f, false);
        EXPECT_EQ(m->isEnabled(0), c.expected);
    }
}

namespace {

// A source that stops working while nothing uses its output.
class IdlingSource : public TestModSourceModule
{
public:
    // The idling mode is set in the constructor, before build() or any view hold sees the module.
    IdlingSource(QV_ModuleOwner* owner, const char* name) : TestModSourceModule(owner, name) { idlesWhenUnused = true; }
};

} // namespace

TEST(AudioObject, ViewHoldsKeepAnIdlingSourceEnabledUntilTheLastOneGoes)
{
    FakeOwner owner;
    auto* idling = owner.addModule(new IdlingSource(&owner, "I: Idle"));
    auto* byDesign = owner.addModule(new IdlingSource(&owner, "D: Design"));
    auto* plain = owner.addModule(new TestModSourceModule(&owner, "P: Plain"));
    owner.build();
    byDesign->setAlwaysEnabled(true);
    for (QV_AudioObject* m : {idling, byDesign, plain}) {
        m->holdForView(true);
        // Holds are counted, so two meters on one module need two releases.
        m->holdForView(true); // two meters of one module
    }
    EXPECT_TRUE(idling->isEnabled(0)) << "unused, yet shown";
    // Holds on a module that never idles are still counted, but they do not set its always-enabled
    // flag.
    EXPECT_FALSE(plain->hasFlag(k_moduleAlwaysEnabled)) << "a module that never idles is left alone";
    EXPECT_EQ(plain->getViewHolds(), 2);

    for (QV_AudioObject* m : {idling, byDesign, plain}) m->holdForView(false);
    // After one release the count is 1, so the flag set by the view stays.
    EXPECT_TRUE(idling->hasFlag(k_moduleAlwaysEnabled)) << "one meter still shows it";
    for (QV_AudioObject* m : {idling, byDesign, plain}) m->holdForView(false);
    EXPECT_FALSE(idling->hasFlag(k_moduleAlwaysEnabled));
    EXPECT_FALSE(idling->isEnabled(0));
    // The last view release clears only a flag that the view set; setAlwaysEnabled's flag
    // survives.
    EXPECT_TRUE(byDesign->hasFlag(k_moduleAlwaysEnabled)) << "kept on by design, not by the view";
    EXPECT_EQ(plain->getViewHolds(), 0);

    // A release too many does not owe the next view its hold.
    idling->holdForView(false);
    idling->holdForView(true);
    EXPECT_TRUE(idling->hasFlag(k_moduleAlwaysEnabled));
    EXPECT_EQ(idling->getViewHolds(), 1);
}

TEST(AudioObject, UsageBitsOfHighBuffersStayInsideTheirWord)
{
    FakeOwner owner;
    auto* many = owner.addModule(new TestModSourceModule(&owner, "M: Many", 25)); // buffers 5..29
    owner.build();
    // With no buffer marked in use, the 25-buffer source is off.
    EXPECT_FALSE(many->isEnabled(0));
    owner.markBufferInUse(28); // bit 4 of the second word
    EXPECT_TRUE(many->isEnabled(0));
    // Buffer 28 is cleared before buffer 5 is marked, so the second check can only pass through
    // the first word's bit.
    owner.markBufferInUse(28, false);
    owner.markBufferInUse(5); // bit 4 of the first word
    EXPECT_TRUE(many->isEnabled(0));

    // Buffers past the 46 that the two words describe have no usage record:
    // such a source keeps running instead of reading stray bits.
    FakeOwner big;
    auto* huge = big.addModule(new TestModSourceModule(&big, "H: Huge", 60)); // buffers 5..64
    big.build();
    // Unmarked, yet enabled: its buffers run past the 46 the usage words cover.
    EXPECT_TRUE(huge->isEnabled(0));
}

TEST(AudioObject, MatchesShortNameAsStateSectionsUseIt)
{
    // A module can be built without an owner for checks that touch only its name.
    TestGainModule env(nullptr, "Env2: Envelope 2");
    const struct
    {
        const char* text;
        bool match;
    } cases[] = {{"Env2", true}, {"Env1", true},   {"Env", true},   {"E", true},
                 {"", true},     {"Env22", false}, {"Fnv2", false}, {"X", false}};
    for (const auto& c : cases) EXPECT_EQ(env.matchesShortName(c.text), c.match) << '"' << c.text << '"';
}

TEST(AudioObject, ChainsReachEveryMemberDepthFirst)
{
    std::vector<std::string> seen;
    FakeOwner owner;
    owner.addModule(new RecordingReceiver(&owner, "A: A", &seen));
    auto* sub = static_cast<QV_CircuitObject*>(owner.addModule(new QV_CircuitObject(&owner, "sub: Sub", 2, 0)));
    sub->addChild(new RecordingReceiver(&owner, "B: B", &seen));
    owner.addModule(new TestGainModule(&owner, "N: Not a receiver"));
    owner.addModule(new RecordingReceiver(&owner, "C: C", &seen));
    owner.build();

    ASSERT_NE(owner.midiChainHead(), nullptr);
    owner.midiChainHead()->dispatchMidiEvent(0, 0, 60.0f, 100.0f, 0);
    // Delivery follows tree order, so B, inside sub, arrives between A and C; the non-receiver N
    // records nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"})); // circuits take part but record nothing

    seen.clear();
    int32_t voice = 0, kind = 1;
    ASSERT_NE(owner.voiceEventHead(), nullptr);
    // Voice and kind are passed by pointer, and the same depth-first order holds for the
    // voice-event chain.
    owner.voiceEventHead()->sendVoiceEvent(&voice, &kind, 0, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"vA", "vB", "vC"}));
}

TEST(AudioObject, SetUpTextsAreBoundedTo127Characters)
{
    TestGainModule m(nullptr, "T: Text");
    std::string longText(300, 'q');
    // A 300-char text is cut so that 127 chars remain.
    m.receiveMessage(nullptr, k_msgTextA, 0, longText.data());
    // receiveMessage takes a non-const pointer, so the literal is cast; "short" must come back
    // unchanged.
    m.receiveMessage(nullptr, k_msgTextB, 0, const_cast<char*>("short"));
    ASSERT_NE(m.getTextA(), nullptr);
    EXPECT_EQ(std::strlen(m.getTextA()), 127u);
    EXPECT_STREQ(m.getTextB(), "short");
}

TEST(AudioObject, SharedMemoryIsCountedAndFreedByTheLastHolder)
{
    auto a = std::make_unique<TestGainModule>(nullptr, "A: A");
    auto b = std::make_unique<TestGainModule>(nullptr, "B: B");
    auto c = std::make_unique<TestGainModule>(nullptr, "C: C");

    auto* data = static_cast<unsigned char*>(a->allocSharedMemory(64));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(aligned16(data));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(data[i], 0);
    // A request no larger than the current block returns the same block instead of reallocating.
    EXPECT_EQ(a->allocSharedMemory(32), data); // large enough already

    QV_SharedMemoryRecord* rec = a->getSharedMemory();
    b->attachSharedMemory(rec);
    EXPECT_EQ(rec->refCount, 2);
    c->allocSharedMemory(16);
    QV_SharedMemoryRecord* own = c->getSharedMemory();
    // A module that already holds a record keeps it, so attaching does not raise rec's count.
    c->attachSharedMemory(rec); // already has one: keeps it
    EXPECT_EQ(c->getSharedMemory(), own);
    EXPECT_EQ(rec->refCount, 2);

    a.reset();
    EXPECT_EQ(b->getSharedMemory()->refCount, 1);
    EXPECT_EQ(b->getSharedMemory()->data, data); // still alive for b
    // Writing after a's release lets the sanitizer build report it if the data was freed too
    // early.
    data[0] = 1;
    b.reset(); // frees record and data (checked by the sanitizer build)
}
