// The edition engine: identity of the three codes, the six-band edition's
// module set, and audio through it end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/QV_EnvelopeFollower.h"
#include "dsp/QV_SixBand.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "engine/QV_SongPosition.h"
#include "files/QV_VirtualFile.h"
#include "module/QV_CircuitObject.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"
#include "support/EditionHost.h"

namespace {

// Fills `frames` samples with amp·sin(2π·hz·i/rate); for example, sine(24000, 440, 48000) is half
// a second of 440 Hz at the default amplitude 0.25.
std::vector<float> sine(int frames, double hz, int rate, double amp = 0.25)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) x[size_t(i)] = float(amp * std::sin(2.0 * M_PI * hz * i / rate));
    return x;
}

// Root mean square of x from index `from` to the end. Skipping the first samples keeps start-up
// transients and latency out of the measure. A steady sine of amplitude 0.25 gives about 0.177,
// which is 0.25/√2.
double rmsFrom(const std::vector<float>& x, size_t from)
{
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

} // namespace

// Each of the three edition codes gives its own title and plugin name. Component name, maker code
// and version are the same for all three, and getEditionCode returns the code given to the
// constructor.
TEST(EditionIdentity, TitlesNamesAndVersion)
{
    // Pairs an edition code with the title and plugin name that edition must report.
    struct Case
    {
        int32_t code;
        const char* title;
        const char* pluginName;
    } cases[] = {
        {EQ_AudioMan::k_codeQVEQ, "Vellumcrest  1.4.1", "Vellumcrest"},
        {EQ_AudioMan::k_codeRID9, "Vellumcrest R9  1.4.1", "VellumcrestR9"},
        {EQ_AudioMan::k_codeDEZE, "Vellumcrest KT  1.4.1", "VellumcrestKT"},
    };
    for (const Case& c : cases) {
        // A fresh engine per code, so nothing set up for one edition can carry into the next case.
        EQ_AudioMan engine(c.code);
        const QV_PluginInfo* info = engine.getPluginInfo();
        EXPECT_STREQ(info->title, c.title);
        EXPECT_STREQ(info->pluginName, c.pluginName);
        EXPECT_STREQ(info->componentName, "Vellumcrest");
        EXPECT_STREQ(info->makerCode, "tessik");
        EXPECT_EQ(info->version, 0x010401);
        EXPECT_EQ(engine.getEditionCode(), c.code);
    }
    // An unknown code keeps the engine's defaults.
    EQ_AudioMan other(qvFourCC('X', 'X', 'X', 'X'));
    EXPECT_STREQ(other.getPluginInfo()->pluginName, "QV_Plugin");
    EXPECT_EQ(other.getPluginInfo()->version, 0);
}

// The editions share one presets folder. A preset saved by another edition
// (its "#QV=" line names it) changes nothing here, by a state load or a
// preset file; this edition's own presets, and texts naming no product, load.
TEST(EditionPresets, AnotherEditionsPresetChangesNothing)
{
    // The saver runs as the QVEQ edition and `here` as the RID9 edition; both share the presets
    // folder the test writes into.
    qv_test::EditionHost saver(EQ_AudioMan::k_codeQVEQ);
    qv_test::EditionHost here(EQ_AudioMan::k_codeRID9);
    // A value both editions have under the same module and parameter names.
    const params_Info* shared = nullptr;
    const params_Info* mine = nullptr;
    // Stops at the first float parameter of the saver with a non-empty range whose module and
    // parameter short names also name a float parameter with a non-empty range in `here`.
    for (int32_t i = 0; i < saver.engine.getNumAllParameters() && !shared; ++i) {
        const params_Info* r = saver.engine.getParameterInfo(i, false);
        const QV_ModuleEntry* m = r ? saver.engine.getModuleEntry(r->moduleID) : nullptr;
        if (!m || paramKind(r->type) != k_float || !(r->maxValue > r->minValue)) continue;
        // Short names live in fixed arrays that need not end in a terminator when full, so the
        // length is bounded by the array size.
        const std::string moduleName(m->shortName, strnlen(m->shortName, sizeof m->shortName));
        const std::string name(r->shortName, strnlen(r->shortName, sizeof r->shortName));
        mine = here.engine.findParameter(moduleName.c_str(), name.c_str());
        // `mine` is overwritten on every pass, but the loop ends as soon as `shared` is set, so
        // afterwards `mine` is the match for `shared`.
        if (mine && paramKind(mine->type) == k_float && mine->maxValue > mine->minValue) shared = r;
    }
    ASSERT_NE(shared, nullptr);
    // Moves the shared value to its maximum before saving, so the foreign text carries a value
    // that applying it could put into `here`.
    saver.engine.setParameter(shared->ParamID, shared->maxValue, false);
    const std::string foreign = saver.saveState();
    // The saver's product line is what marks the text as another edition's.
    ASSERT_NE(foreign.find("#QV=Vellumcrest\n"), std::string::npos);

    // Baseline for every later comparison; each check that `here`'s saved state still equals it
    // shows that nothing was applied.
    const std::string before = here.saveState();
    here.loadState(foreign);
    EXPECT_EQ(here.saveState(), before);

    QV_Filesystem* fs = here.engine.getFilesystem().get();
    // Opens the path for writing and checks that every byte was written. An ASSERT failure inside
    // the lambda returns only from the lambda, but the failure is still recorded for the test.
    auto write = [&](const char* path, const std::string& bytes) {
        QV_VirtualFilePtr f = fs->openFile(QV_Path(path), 1);
        ASSERT_TRUE(f && !f->hasError() && f->prepareWrite());
        ASSERT_EQ(f->write(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    };
    write("/patches/foreign.h2p", foreign);
    // The .fxp copy puts 60 filler bytes ahead of the text, so the refusal is also checked for a
    // preset that does not start with the state text.
    write("/patches/foreign.fxp", std::string(60, 'x') + foreign);
    EXPECT_FALSE(here.engine.loadPreset(QV_String("/patches/foreign.h2p")));
    EXPECT_FALSE(here.engine.loadPreset(QV_String("/patches/foreign.fxp")));
    EXPECT_EQ(here.saveState(), before);
    // A MIDI program bank in the shared folder makes programs of this
    // edition's presets only.
    write("/patches/MIDI Programs/theirs.h2p", foreign);
    write("/patches/MIDI Programs/mine.h2p", before);
    // Builds programs from the MIDI Programs folder; of the two files there, only mine.h2p (this
    // edition's own state) may become a program.
    here.engine.createMidiPrograms();
    ASSERT_EQ(here.engine.getInstanceRec()->midiPrograms.size(), 1u);
    const std::string program = here.engine.getInstanceRec()->midiPrograms[0]->name;
    // The program's name ends in the file's base name, so its last five characters are " mine".
    EXPECT_EQ(program.substr(program.size() - 5), " mine");
    EXPECT_EQ(here.saveState(), before);

    // Its own preset, written before presets were told apart, still loads;
    // so does a hand-made text that names no product.
    const float low = mine->minValue + 0.25f * (mine->maxValue - mine->minValue);
    here.engine.setParameter(mine->ParamID, low, false);
    write("/patches/own.h2p", here.saveState());
    // Moving the value away before loading means that, after the load, it can only have come from
    // the file.
    here.engine.setParameter(mine->ParamID, mine->maxValue, false);
    EXPECT_TRUE(here.engine.loadPreset(QV_String("/patches/own.h2p")));
    // The tolerance scales with the range: one ten-thousandth of its span.
    EXPECT_NEAR(here.engine.getParameterValue(mine->ParamID, false), low, 1e-4f * (mine->maxValue - mine->minValue));
    const QV_ModuleEntry* module = here.engine.getModuleEntry(mine->moduleID);
    const std::string handMade = "#cm=" + std::string(module->shortName, strnlen(module->shortName, 8)) + "\n" +
                                 std::string(mine->shortName, strnlen(mine->shortName, 8)) + "=" +
                                 std::to_string(mine->maxValue) + "\n";
    here.loadState(handMade);
    EXPECT_NEAR(here.engine.getParameterValue(mine->ParamID, false), mine->maxValue,
                1e-4f * (mine->maxValue - mine->minValue));
}

// The RID9 edition has four envelope followers and one six-band equaliser. Each follower has 12
// parameters and channel mode 1, the equaliser has 417 parameters, and the modules of other
// editions are absent.
TEST(EditionSixBand, BuildsItsFiveModules)
{
    qv_test::EditionHost host(EQ_AudioMan::k_codeRID9, 48000);
    EQ_AudioMan& engine = host.engine;
    const char* followers[] = {"EF1", "EF2", "EF3", "EF4"};
    for (const char* name : followers) {
        // dynamic_cast also checks the module's class, so a module of another type under this name
        // yields null as well.
        auto* ef = dynamic_cast<QV_EnvelopeFollower*>(engine.findModule(name));
        ASSERT_NE(ef, nullptr) << name;
        EXPECT_EQ(ef->getNumParameters(), 12);
        EXPECT_EQ(ef->getChannelMode(), 1);
    }
    auto* eq = dynamic_cast<QV_SixBand*>(engine.findModule("EQ1"));
    ASSERT_NE(eq, nullptr);
    // The equaliser's short name and its long name both reach the same object.
    EXPECT_EQ(engine.findModule("Equalizer1"), eq);
    EXPECT_EQ(eq->getNumParameters(), 417);
    EXPECT_FALSE(eq->hasFlag(0x1000000));
    EXPECT_TRUE(dynamic_cast<QV_EnvelopeFollower*>(engine.findModule("EF1"))->hasFlag(0x1000000));
    // No routing selector, delay, LFO or step sequencer in this edition.
    for (const char* absent : {"Dly1", "LFO1", "Seq1", "SVF1"}) EXPECT_EQ(engine.findModule(absent), nullptr) << absent;
    // Both ends of the equaliser's parameter names resolve: the first band's frequency for suffix
    // #0 and the output for suffix #7.
    const params_Info* first = engine.findParameter("EQ1", "B1F#0");
    const params_Info* last = engine.findParameter("EQ1", "OutMS#7");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
}

// With the equaliser at its defaults, the output must equal the input shifted by the reported
// latency, whatever the block sizes.
TEST(EditionSixBand, FlatIsTheInputDelayedByTheReportedLatency)
{
    const int rate = 48000;
    std::vector<float> in = sine(rate / 2, 440.0, rate);
    // One fixed size, another that does not divide the input evenly, and a mixed list of sizes;
    // each pattern gets a fresh host, so no state carries over.
    for (std::vector<int> blocks : {std::vector<int>{256}, std::vector<int>{100}, std::vector<int>{1, 77, 512, 33}}) {
        qv_test::EditionHost host(EQ_AudioMan::k_codeRID9, rate);
        EQ_AudioMan& engine = host.engine;
        const int latency = engine.getPluginInfo()->reportedLatency;
        std::vector<float> out = host.render(in, {}, blocks);
        double maxDiff = 0;
        // Compares out[i] with in[i - latency]; with a latency of 64, out[64] is checked against
        // in[0]. The first `latency` output samples are not checked.
        for (size_t i = size_t(latency); i < out.size(); ++i)
            maxDiff = std::max(maxDiff, std::fabs(double(out[i]) - in[i - size_t(latency)]));
        // A maximum error of 1e-4 against a 0.25 amplitude leaves room only for rounding.
        EXPECT_LT(maxDiff, 1e-4) << "block " << blocks[0] << " latency " << latency;
    }
}

TEST(EditionSixBand, BandBoostRaisesTheLevelAtItsFrequency)
{
    const int rate = 48000;
    qv_test::EditionHost host(EQ_AudioMan::k_codeRID9, rate);
    EQ_AudioMan& engine = host.engine;
    // Band 3 of snapshot 0: frequency 40 on the 55 Hz * 2^(F/12) scale, about 554 Hz.
    const params_Info* gain = engine.findParameter("EQ1", "B3G#0");
    ASSERT_NE(gain, nullptr);
    engine.setParameter(gain->ParamID, 12.0f, false);
    // 55·2^(40/12) is about 554.37 Hz, the band's centre on that scale.
    const double hz = 55.0 * std::pow(2.0, 40.0 / 12.0);
    std::vector<float> in = sine(rate / 2, hz, rate);
    std::vector<float> out = host.render(in, {}, {256});
    // Skips the first 8192 samples, about 0.17 s at 48 kHz, so the filter's settling and the
    // latency are left out. A gain of +12 dB means an rms ratio of about 3.98.
    double db = 20.0 * std::log10(rmsFrom(out, 8192) / rmsFrom(in, 8192));
    EXPECT_NEAR(db, 12.0, 1.0);
    // Far from the band the level stays put.
    std::vector<float> low = sine(rate / 2, 60.0, rate);
    // The same host is used again, so the +12 dB band gain is still set for this render.
    std::vector<float> lowOut = host.render(low, {}, {256});
    EXPECT_NEAR(20.0 * std::log10(rmsFrom(lowOut, 8192) / rmsFrom(low, 8192)), 0.0, 1.0);
}

namespace {

// Short names of the root circuit's processing order, behind the parameter manager.
std::vector<std::string> orderAfterCore(QV_AudioMan& engine)
{
    // Each entry is written as "short:in>out". For example, "EQ1:0>2" reads buffer 0 and writes
    // buffer 2.
    std::vector<std::string> names;
    QV_CircuitParams* p = engine.getRootCircuit()->params();
    for (int32_t i = 1; i < p->orderLength; ++i) {
        // orderList holds indices into entries in processing order; index 0 is left out by
        // starting the loop at 1.
        const QV_CircuitEntry& e = p->entries[p->orderList[i]];
        names.push_back(e.module->getShortName());
        names.back() += ":" + std::to_string(e.inputBuffer) + ">" + std::to_string(e.outputBuffer);
    }
    return names;
}

} // namespace

// The QVEQ edition builds filters, chorus, delay, LFOs and sequencers, plus a routing selector on
// the root circuit with five choices. The selector's parameter therefore runs from 0 to 4.
TEST(EditionFilterEq, BuildsItsModulesAndRoutingSelector)
{
    qv_test::EditionHost host(EQ_AudioMan::k_codeQVEQ, 48000);
    EQ_AudioMan& engine = host.engine;
    for (const char* name : {"EF1", "EF4", "EQ1", "SVF1", "SVF2", "ChM1", "ChM2", "ChS1", "ChS2", "Dly1", "DlyW1",
                             "LFO1", "LFO2", "Seq1", "Seq2"})
        EXPECT_NE(engine.findModule(name), nullptr) << name;
    QV_CircuitObject* root = engine.getRootCircuit();
    ASSERT_EQ(root->getRoutingChoices(), 5);
    // Room for eight names, more than the five that getValueNames is expected to fill.
    const char* names[8] = {};
    ASSERT_EQ(root->getValueNames(root->routingParam(), names), 5);
    const params_Info* routing = engine.findParameter("main", "CrcR");
    ASSERT_NE(routing, nullptr);
    EXPECT_EQ(routing->maxValue, 4.0f);
}

TEST(EditionFilterEq, RoutingChoicesRebuildTheProcessingOrder)
{
    qv_test::EditionHost host(EQ_AudioMan::k_codeQVEQ, 48000);
    EQ_AudioMan& engine = host.engine;
    const params_Info* routing = engine.findParameter("main", "CrcR");
    ASSERT_NE(routing, nullptr);
    // The default choice is wired at initialisation.
    EXPECT_EQ(orderAfterCore(engine).size(), 15u);
    struct Case
    {
        int choice;
        std::vector<std::string> tail; // the last modules of the order
    } cases[] = {
        {0, {"Dly1:2>2", "DlyW1:2>0", "EQ1:0>2", "ChM2:2>0"}},
        {2, {"EF4:2>0", "EQ1:2>2", "DlyW1:2>0"}}, // the equaliser behind the delay
        {4, {"EF2:0>0", "EQ1:0>2", "ChM1:2>0"}},
    };
    for (const Case& c : cases) {
        // Setting the choice alone does not reorder anything; the order is checked only after the
        // render below.
        engine.setParameter(routing->ParamID, float(c.choice), false);
        // Parameter changes reach the modules through the manager's process step.
        std::vector<float> in = sine(512, 440.0, 48000);
        host.render(in, {}, {256});
        std::vector<std::string> order = orderAfterCore(engine);
        ASSERT_EQ(order.size(), 15u) << c.choice;
        // Only the last entries depend on the choice, so only those are compared, while the total
        // stays at 15.
        std::vector<std::string> tail(order.end() - long(c.tail.size()), order.end());
        EXPECT_EQ(tail, c.tail) << "choice " << c.choice;
    }
    // Choice 4 runs the delay before the filters.
    std::vector<std::string> order = orderAfterCore(engine);
    // Index of the first entry whose name starts with prefix + ":", or -1. The colon makes it
    // match a whole short name, not a longer name with the same start.
    auto pos = [&](const std::string& prefix) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].rfind(prefix + ":", 0) == 0) return int(i);
        return -1;
    };
    EXPECT_LT(pos("Dly1"), pos("SVF1"));
}

// One second at default settings in blocks of 100, 256 and 37: every sample must be finite and the
// total energy positive, so the output is not silent.
TEST(EditionFilterEq, RendersFiniteAudioAtDefaults)
{
    const int rate = 48000;
    qv_test::EditionHost host(EQ_AudioMan::k_codeQVEQ, rate);
    std::vector<float> in = sine(rate, 440.0, rate);
    std::vector<float> out = host.render(in, {}, {100, 256, 37});
    double energy = 0;
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        energy += double(v) * v;
    }
    EXPECT_GT(energy, 0.0);
}

// A follower whose output no modulation uses idles; an editor that shows its
// meters keeps it running, one hold per meter, until the last one goes.
TEST(EditionFollowers, ShownMetersKeepAnUnusedFollowerRunningUntilTheLastOneGoes)
{
    const int rate = 48000;
    // Both editions with followers run the same checks, and SCOPED_TRACE labels any failure with
    // its edition code.
    for (int32_t code : {EQ_AudioMan::k_codeQVEQ, EQ_AudioMan::k_codeRID9}) {
        SCOPED_TRACE(code);
        qv_test::EditionHost host(code, rate);
        // The follower's level and input values serve as its meters; the lambda reads them as a
        // pair, so one comparison checks both.
        const params_Info* level = host.engine.findParameter("EF1", "Levl");
        const params_Info* input = host.engine.findParameter("EF1", "Inpt");
        ASSERT_TRUE(level && input);
        QV_AudioObject* follower = host.engine.getModule(level->moduleID);
        ASSERT_NE(follower, nullptr);
        const auto meters = [&] {
            return std::pair{host.engine.getParameterValue(level->ParamID, false),
                             host.engine.getParameterValue(input->ParamID, false)};
        };
        const std::vector<float> tone = sine(rate / 4, 440.0, rate, 0.5);
        const std::vector<float> quiet(tone.size(), 0.0f);

        // Baseline before any render. An unheld, unused follower must leave both values unchanged
        // however loud the input.
        const auto atRest = meters();
        host.render(tone, {}, {256});
        EXPECT_EQ(meters(), atRest) << "nothing uses it and nothing shows it";

        // Two holds, as if two meters were shown at once.
        follower->holdForView(true);
        follower->holdForView(true);
        host.render(tone, {}, {256});
        const auto loud = meters();
        EXPECT_GT(loud.first, 0.2f);
        EXPECT_GT(loud.second, -20.0f);
        // The input meter must fall inside a band around the tone's level, neither silent nor at
        // full scale.
        EXPECT_LT(loud.second, -3.0f);

        // One of the two holds remains, so the follower keeps running and its meters fall during
        // the silent render.
        follower->holdForView(false);
        host.render(quiet, {}, {256});
        const auto fallen = meters();
        EXPECT_LT(fallen.first, loud.first * 0.5f) << "the other meter still shows it";
        EXPECT_LT(fallen.second, loud.second - 20.0f);

        // The last hold goes: the count reaches zero and the always-enabled flag is cleared.
        follower->holdForView(false);
        EXPECT_FALSE(follower->hasFlag(k_moduleAlwaysEnabled));
        host.render(tone, {}, {256});
        // A loud tone now leaves the meters where the silence left them, so the follower is idle
        // again.
        EXPECT_EQ(meters(), fallen) << "idle again once the last meter went";
    }
}

// Editors bind, read and unbind meters on their own thread while the host
// renders: the flag the follower reads on the audio thread changes under it,
// and the meters it writes are read meanwhile.
TEST(EditionFollowersConcurrency, MetersComeAndGoWhileTheAudioThreadRenders)
{
    const int rate = 48000;
    qv_test::EditionHost host(EQ_AudioMan::k_codeRID9, rate);
    const params_Info* level = host.engine.findParameter("EF2", "Levl");
    ASSERT_NE(level, nullptr);
    QV_AudioObject* follower = host.engine.getModule(level->moduleID);
    ASSERT_NE(follower, nullptr);
    // 375 Hz at 48 kHz repeats every 128 samples, so the 256-sample block holds exactly two
    // periods and plays back continuously when repeated.
    const std::vector<float> tone = sine(256, 375.0, rate, 0.5);
    std::vector<float> left(256), right(256);
    // `bound` holds the audio thread back until the editor loop has placed its first hold; `done`
    // ends that loop after the last block.
    std::atomic<bool> done{false}, bound{false};
    std::thread audio([&] {
        // Renders only once the editor side is at work: on a busy machine
        // the 400 blocks could otherwise be over before it ran at all.
        while (!bound) std::this_thread::yield();
        // 400 blocks of 256 samples are about 2.13 s of audio at 48 kHz.
        for (int n = 0; n < 400; ++n) host.renderBlock(tone.data(), tone.data(), left.data(), right.data(), 256);
        done = true;
    });
    int32_t rounds = 0;
    float highest = 0.0f;
    // Each round places two holds, reads the level meter and releases both, so the hold count
    // changes throughout while the audio thread renders.
    while (!done) {
        follower->holdForView(true);
        bound = true;
        follower->holdForView(true);
        highest = std::max(highest, host.engine.getParameterValue(level->ParamID, false));
        follower->holdForView(false);
        follower->holdForView(false);
        ++rounds;
    }
    audio.join();
    EXPECT_GT(rounds, 0);
    // A reading taken mid-render must never show a level above 1.
    EXPECT_LE(highest, 1.0f);
    // Equal numbers of holds and releases leave the count at zero and the flag cleared.
    EXPECT_EQ(follower->getViewHolds(), 0);
    EXPECT_FALSE(follower->hasFlag(k_moduleAlwaysEnabled));

    // Held once more, it runs at once.
    follower->holdForView(true);
    // 50 blocks are 12,800 samples, about 0.27 s, for the meter to rise above 0.2.
    for (int n = 0; n < 50; ++n) host.renderBlock(tone.data(), tone.data(), left.data(), right.data(), 256);
    EXPECT_GT(host.engine.getParameterValue(level->ParamID, false), 0.2f);
    follower->holdForView(false);
}

// The DEZE edition is an instrument: it builds a voice circuit, stays silent until a MIDI note
// arrives, sounds during the note, and dies away after the note-off.
TEST(EditionInstrument, BuildsItsVoiceCircuitAndPlaysANote)
{
    const int rate = 48000;
    qv_test::EditionHost host(EQ_AudioMan::k_codeDEZE, rate);
    EQ_AudioMan& engine = host.engine;
    for (const char* name :
         {"LFOG", "VCC", "ENV1", "ENV3", "LFO1", "LFO2", "OSCs", "VCF1", "EQ1", "VCA1", "Chrs", "Dly1", "DlyW1"})
        EXPECT_NE(engine.findModule(name), nullptr) << name;
    const params_Info* voicing = engine.findParameter("VCC", "Voicing");
    ASSERT_NE(voicing, nullptr);
    // Voicing is pinned to 1: its minimum and maximum are equal.
    EXPECT_EQ(voicing->minValue, 1.0f);
    EXPECT_EQ(voicing->maxValue, 1.0f);
    for (const char* hidden : {"PortaM", "Porta2", "PRange"}) {
        const params_Info* p = engine.findParameter("VCC", hidden);
        ASSERT_NE(p, nullptr) << hidden;
        EXPECT_EQ(p->flags & 0x10C, 0x100u) << hidden;
    }

    // A quarter second of silent input, 12,000 samples. Any sound must come from the note, not
    // from the input.
    std::vector<float> silence(size_t(rate / 4), 0.0f);
    std::vector<float> before = host.render(silence, {}, {256});
    // Before any note, the output must be exactly zero.
    EXPECT_EQ(rmsFrom(before, 0), 0.0);
    // A MIDI note-on on channel 1: key 60 at velocity 100, at offset 0.
    const uint8_t noteOn[] = {0x90, 60, 100};
    engine.receiveMidiBytes(noteOn, 3, 0);
    std::vector<float> played = host.render(silence, {}, {256});
    double level = rmsFrom(played, 0);
    EXPECT_GT(level, 1e-3);
    for (float v : played) ASSERT_TRUE(std::isfinite(v));
    // The matching note-off on channel 1 for key 60.
    const uint8_t noteOff[] = {0x80, 60, 0};
    engine.receiveMidiBytes(noteOff, 3, 0);
    // Three seconds of silence, 144,000 samples, let the release finish. The next quarter second
    // must then be at least 40 dB below the played level.
    host.render(std::vector<float>(size_t(rate) * 3, 0.0f), {}, {256});
    std::vector<float> after = host.render(silence, {}, {256});
    EXPECT_LT(rmsFrom(after, 0), level * 0.01);
}

// Setting the note and velocity parameters plays a key, and a velocity of 0 releases it. Restoring
// a state that holds a non-zero velocity sets the value but sounds no note.
TEST(EditionInstrument, RemoteNoteAndVelocityPlayAndReleaseButAStateDoesNot)
{
    const int rate = 48000;
    qv_test::EditionHost host(EQ_AudioMan::k_codeDEZE, rate);
    EQ_AudioMan& engine = host.engine;
    const params_Info* note = engine.findParameter("VCC", "RNote");
    const params_Info* velocity = engine.findParameter("VCC", "RVel");
    const params_Info* held = engine.findParameter("VCC", "KeyP");
    ASSERT_TRUE(note && velocity && held);
    // Reads the held-keys data as a bit array: key k is bit k%8 of byte k/8, so key 64 is bit 0 of
    // byte 8. Null data counts as no key held.
    auto keyHeld = [&](int key) {
        const auto* bits = static_cast<const uint8_t*>(engine.getModuleParameterData(held->ParamID));
        return bits && (bits[key / 8] & (1u << (key % 8))) != 0;
    };
    std::vector<float> silence(size_t(rate / 4), 0.0f);

    engine.setParameter(note->ParamID, 64, false);
    engine.setParameter(velocity->ParamID, 100, false);
    // The note starts during this render, so its level is measured over the same quarter second.
    const double level = rmsFrom(host.render(silence, {}, {256}), 0);
    EXPECT_GT(level, 1e-3);
    EXPECT_TRUE(keyHeld(64));

    // Velocity 0 acts as the release for the key held by the note parameter.
    engine.setParameter(velocity->ParamID, 0, false);
    host.render(std::vector<float>(size_t(rate) * 3, 0.0f), {}, {256});
    EXPECT_FALSE(keyHeld(64));
    EXPECT_LT(rmsFrom(host.render(silence, {}, {256}), 0), level * 0.01);

    // A state saved while a key was down restores the value, not the note.
    engine.setParameter(velocity->ParamID, 90, false);
    // The state is saved while velocity is 90 and key 64 is down, so the text carries RVel=90.
    const std::string state = host.saveState();
    engine.setParameter(velocity->ParamID, 0, false);
    host.render(std::vector<float>(size_t(rate) * 3, 0.0f), {}, {256});
    ASSERT_NE(state.find("RVel=90"), std::string::npos);
    // Applies the raw state text with its length; the test then expects key 64 to stay up and the
    // output to stay quiet.
    engine.setStateInfo(state.data(), static_cast<int32_t>(state.size()), 0);
    host.render(silence, {}, {256});
    EXPECT_FALSE(keyHeld(64));
    EXPECT_LT(rmsFrom(host.render(silence, {}, {256}), 0), level * 0.01);
}
