// Two threads saving one instance at once: the host's save beside an
// autosave or the editor's own preset save. Each round makes an edit, then
// both threads save at the same moment, then each state is saved alone; the
// states saved at once must be those saved alone, byte for byte, and the
// last one must read back into a fresh instance. Saves while the host plays
// (the edit still on its way to the engine) and while it has the instance
// switched off, in every plug-in format.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aax_test_support.h"
#include "kt_headless.h"
#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "host/vst3/QV_VST3_ViewInterface.h"
#include "support/host/FakeVst2Host.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

using namespace vst3test;

namespace {

using Bytes = std::string;

constexpr double k_rate = 48000.0;
constexpr int32_t k_block = 256;
constexpr int k_rounds = 60;

// The resonance of round r, in percent: a new value every round.
float resonanceOfRound(int r) { return 10.0f + float(r % 70); }

float resonance(QV_AudioMan* engine)
{
    return engine->getParameterValue(engine->findParameter("VCF1", "Res")->ParamID, false);
}

// Rounds of an edit, then saveA (this thread) and saveB (another) at once,
// then each saved alone. The pairs that differ from the states saved alone.
// With repeatA, saveA is made again and again until saveB is done.
struct Rounds
{
    std::function<void(int)> edit;
    std::function<Bytes()> saveA, saveB;
    bool repeatA = false;
    int differing = 0;
    int empty = 0;
    Bytes lastB;

    void run()
    {
        std::barrier<> both(2);
        std::vector<Bytes> fromB(k_rounds);
        std::atomic<bool> savedB{false};
        std::thread other([&] {
            for (int r = 0; r < k_rounds; ++r) {
                both.arrive_and_wait();
                fromB[size_t(r)] = saveB();
                savedB = true;
                both.arrive_and_wait();
            }
        });
        for (int r = 0; r < k_rounds; ++r) {
            edit(r);
            savedB = false;
            both.arrive_and_wait();
            std::vector<Bytes> fromA{saveA()};
            while (repeatA && !savedB.load()) fromA.push_back(saveA());
            both.arrive_and_wait();
            const Bytes aloneA = saveA();
            const Bytes aloneB = saveB();
            bool same = fromB[size_t(r)] == aloneB;
            for (const Bytes& a : fromA) {
                if (a.empty()) ++empty;
                same = same && a == aloneA;
            }
            if (fromB[size_t(r)].empty()) ++empty;
            if (!same) ++differing;
            lastB = aloneB;
        }
        other.join();
    }
};

// A block renderer that runs until it is stopped.
class Player
{
public:
    explicit Player(std::function<void()> block) : block(std::move(block)) {}
    ~Player() { stop(); }
    void start()
    {
        thread = std::thread([this] {
            while (!stopped.load()) {
                block();
                blocks.fetch_add(1);
            }
        });
        while (blocks.load() == 0) std::this_thread::yield();
    }
    void stop()
    {
        stopped = true;
        if (thread.joinable()) thread.join();
    }

private:
    std::function<void()> block;
    std::thread thread;
    std::atomic<bool> stopped{false};
    std::atomic<int> blocks{0};
};

using Vst3StateConcurrency = kt_test::HeadlessKtEditors;
using Vst2StateConcurrency = kt_test::HeadlessKtEditors;
using AaxStateConcurrency = kt_test::HeadlessKtEditors;

Bytes bytesOf(const std::vector<uint8_t>& v) { return Bytes(v.begin(), v.end()); }

// A KT instance, set up and switched off, with its editor open and VCF1's
// module presets listed.
struct KtWithEditor
{
    explicit KtWithEditor(void* factory) : inst(factory, processorCid(k_plugCodeDEZE).c_str())
    {
        if (!inst.ok() || !inst.createController() || inst.setup(k_rate, k_block) != qvst3::kResultOk) return;
        res = controllerOf(inst)->getAudioMan()->findParameter("VCF1", "Res");
        editor = std::make_unique<kt_test::Vst3Editor>(inst);
        vi = editor->vi;
        if (vi) vi->addModulePresetList("VCF1", 2);
    }
    ~KtWithEditor()
    {
        editor.reset();
        inst.terminate();
    }
    bool ok() const { return res && vi; }

    fakevst3::Instance inst;
    const params_Info* res = nullptr;
    std::unique_ptr<kt_test::Vst3Editor> editor;
    QV_VST3_ViewInterface* vi = nullptr;
};

} // namespace

// The host's save beside a second host save (an autosave), and beside the
// editor's preset save of one module, which selects that module for the
// length of its save.
TEST_F(Vst3StateConcurrency, StatesSavedAtOnceAreWholeWhilePlayingAndSwitchedOff)
{
    FactoryRef factory;
    const std::string cid = processorCid(k_plugCodeDEZE);
    for (const bool playing : {true, false}) {
        for (const bool editorSaves : {false, true}) {
            SCOPED_TRACE(testing::Message() << (playing ? "playing" : "switched off") << ", "
                                            << (editorSaves ? "the editor's module preset" : "two host saves"));
            Bytes last;
            {
                KtWithEditor kt(factory.get());
                ASSERT_TRUE(kt.ok());
                fakevst3::Instance& inst = kt.inst;
                const params_Info* res = kt.res;
                QV_VST3_ViewInterface* vi = kt.vi;

                std::vector<float> left(k_block), right(k_block);
                Player player([&] {
                    fakevst3::Instance::Call c;
                    c.left = &left;
                    c.right = &right;
                    inst.process(c);
                });
                if (playing) {
                    inst.activate(true);
                    inst.processing(true);
                    player.start();
                }

                Rounds rounds;
                // The knob turned in the editor: while the host plays, the edit
                // waits for a process call that brings it (these bring none).
                rounds.edit = [&](int r) {
                    const float value = resonanceOfRound(r);
                    vi->touchParameter(res->ParamID, true);
                    vi->setParameterFromView(res->ParamID, &value);
                    vi->touchParameter(res->ParamID, false);
                };
                rounds.saveB = [&] { return bytesOf(inst.getState()); };
                rounds.repeatA = editorSaves;
                if (editorSaves)
                    rounds.saveA = [&] {
                        int32_t size = 0;
                        char* text = vi->getStateInfo("VCF1", &size);
                        const Bytes b = text && size > 0 ? Bytes(text, size_t(size)) : Bytes();
                        if (text) QV_FREE(text);
                        return b;
                    };
                else
                    rounds.saveA = rounds.saveB;
                rounds.run();
                player.stop();
                EXPECT_EQ(rounds.empty, 0);
                EXPECT_EQ(rounds.differing, 0) << "of " << k_rounds << " pairs of states saved at once";
                if (editorSaves) {
                    int32_t size = 0;
                    char* text = vi->getStateInfo("VCF1", &size);
                    ASSERT_NE(text, nullptr);
                    const std::string moduleText(text, size_t(size));
                    QV_FREE(text);
                    EXPECT_EQ(moduleText.find("#cm=VCF\n"), moduleText.rfind("#cm=")) << "not one module's text";
                }
                if (playing) {
                    inst.processing(false);
                    inst.activate(false);
                }
                last = rounds.lastB;
            }

            fakevst3::Instance fresh(factory.get(), cid.c_str());
            ASSERT_TRUE(fresh.ok() && fresh.createController());
            ASSERT_EQ(fresh.setup(k_rate, k_block), qvst3::kResultOk);
            ASSERT_EQ(fresh.setState(std::vector<uint8_t>(last.begin(), last.end())), qvst3::kResultOk);
            EXPECT_NEAR(resonance(processorOf(fresh)->getAudioMan()), resonanceOfRound(k_rounds - 1), 1e-3f);
            fresh.terminate();
        }
    }
}

// A save beside a load: the host restoring a state, or the editor loading one
// module's preset (that module selected meanwhile). Every state saved
// meanwhile is the one before a load or the one after it, whole.
TEST_F(Vst3StateConcurrency, AStateSavedWhileAnotherIsLoadedIsTheOneBeforeOrAfterIt)
{
    FactoryRef factory;
    for (const bool editorLoads : {false, true}) {
        SCOPED_TRACE(editorLoads ? "the editor loads a module preset" : "the host restores a state");
        KtWithEditor kt(factory.get());
        ASSERT_TRUE(kt.ok());
        fakevst3::Instance& inst = kt.inst;
        const params_Info* res = kt.res;
        QV_VST3_ViewInterface* vi = kt.vi;

        // Two texts to load, which differ in the resonance.
        std::vector<Bytes> texts;
        for (const float value : {20.0f, 70.0f}) {
            vi->setParameterFromView(res->ParamID, &value);
            if (editorLoads) {
                int32_t size = 0;
                char* text = vi->getStateInfo("VCF1", &size);
                ASSERT_TRUE(text && size > 0);
                texts.emplace_back(text, size_t(size));
                QV_FREE(text);
            } else {
                texts.push_back(bytesOf(inst.getState()));
            }
        }
        // The host's restore of the processor (its controller reads the
        // values back afterwards, on the host's thread).
        auto load = [&](const Bytes& text) {
            if (editorLoads) {
                vi->setStateInfo(text.data(), int32_t(text.size()), "VCF1", nullptr);
                return;
            }
            auto* stream = new qvst3::MemoryStream(text.data(), text.size());
            fakevst3::call<qvst3::tresult>(inst.component, fakevst3::slot::setState,
                                           static_cast<void*>(static_cast<qvst3::IBStream*>(stream)));
            stream->release();
        };
        // The states saved after each load alone (after one of each, past a
        // project's first restore).
        std::vector<Bytes> after;
        for (int pass = 0; pass < 2; ++pass)
            for (const Bytes& text : texts) {
                load(text);
                if (pass == 1) after.push_back(bytesOf(inst.getState()));
            }
        ASSERT_NE(after[0], after[1]);

        std::atomic<bool> loading{true};
        std::vector<Bytes> saved;
        std::thread saver([&] {
            while (loading.load()) saved.push_back(bytesOf(inst.getState()));
        });
        for (int r = 0; r < 4 * k_rounds; ++r) load(texts[size_t(r % 2)]);
        loading = false;
        saver.join();
        int partial = 0;
        for (const Bytes& state : saved)
            if (state != after[0] && state != after[1]) ++partial;
        EXPECT_EQ(partial, 0) << "of " << saved.size() << " states saved while loading";
    }
}

// Two chunk requests at once: each thread copies the bytes it was handed
// after the call returns, as hosts do.
TEST_F(Vst2StateConcurrency, ChunksSavedAtOnceAreWholeWhilePlayingAndSwitchedOff)
{
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "switched off");
        FakeVst2Host host;
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.dispatch(qvst2::k_effSetSampleRate, 0, 0, nullptr, static_cast<float>(k_rate));
        host.dispatch(qvst2::k_effSetBlockSize, 0, k_block);
        QV_AudioMan* engine = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()))->getAudioMan();
        const params_Info* res = engine->findParameter("VCF1", "Res");
        ASSERT_NE(res, nullptr);
        std::vector<std::vector<float>> in(2, std::vector<float>(k_block)), out = in;
        Player player([&] { host.process(in, out); });
        if (playing) {
            host.dispatch(qvst2::k_effMainsChanged, 0, 1);
            player.start();
        }

        Rounds rounds;
        // The editor's edit reaches the engine as the host's value does; while
        // the host plays, its smoothing is under way as the states are saved.
        rounds.edit = [&](int r) {
            host.setParameter(10000 + res->ParamID, TessikParameter(*res).toNormalized(resonanceOfRound(r)));
        };
        rounds.saveA = rounds.saveB = [&] {
            const std::vector<char> chunk = host.getChunk();
            return Bytes(chunk.begin(), chunk.end());
        };
        rounds.run();
        player.stop();
        if (playing) host.dispatch(qvst2::k_effMainsChanged, 0, 0);
        EXPECT_EQ(rounds.empty, 0);
        EXPECT_EQ(rounds.differing, 0) << "of " << k_rounds << " pairs of chunks saved at once";
        host.close();

        FakeVst2Host fresh;
        ASSERT_NE(fresh.load(&VSTPluginMain), nullptr);
        fresh.dispatch(qvst2::k_effSetSampleRate, 0, 0, nullptr, static_cast<float>(k_rate));
        fresh.setChunk(std::vector<char>(rounds.lastB.begin(), rounds.lastB.end()));
        EXPECT_NEAR(resonance(static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(fresh.effect()))->getAudioMan()),
                    resonanceOfRound(k_rounds - 1), 1e-3f);
    }
}

// The chunk is asked for in two calls (its size, then the bytes); two
// threads asking at once each get their own.
TEST_F(AaxStateConcurrency, ChunksSavedAtOnceAreWhole)
{
    auto inst = aaxtest::makeInstance(k_plugCodeDEZE);
    EQ_AudioMan* engine = aaxtest::engineOf(*inst);
    const params_Info* res = engine->findParameter("VCF1", "Res");
    ASSERT_NE(res, nullptr);
    const QV_AAX_IdText id = aaxParameterId(res);
    Rounds rounds;
    rounds.edit = [&](int r) {
        inst->automate(id.c_str(), (resonanceOfRound(r) - res->minValue) / (res->maxValue - res->minValue));
    };
    rounds.saveA = rounds.saveB = [&] {
        qaax::Chunk header{};
        std::vector<char> data;
        if (inst->saveChunk(header, data) != qaax::k_success) return Bytes();
        return Bytes(data.begin(), data.end());
    };
    rounds.run();
    EXPECT_EQ(rounds.empty, 0);
    EXPECT_EQ(rounds.differing, 0) << "of " << k_rounds << " pairs of chunks saved at once";

    auto fresh = aaxtest::makeInstance(k_plugCodeDEZE);
    ASSERT_EQ(fresh->restoreChunk(std::vector<char>(rounds.lastB.begin(), rounds.lastB.end())), qaax::k_success);
    EXPECT_NEAR(resonance(aaxtest::engineOf(*fresh)), resonanceOfRound(k_rounds - 1), 1e-3f);
}
