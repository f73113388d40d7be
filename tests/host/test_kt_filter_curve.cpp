// KT's filter curve (the "Plot" of VCF1) at a high cutoff with resonance, in
// a host session through both formats: after the session is saved and loaded
// into fresh instances the curve is the one the instance showed before, in
// both formats alike, and it follows the host's rate (a resonant low pass at
// 21 kHz falls at the curve's 20 kHz edge where the rate leaves room above
// it: by 0.75 dB at 48 kHz, 2 dB at 96 kHz, not at 44.1 kHz). The VST3 editor
// reads the curve from the controller's engine, which must be the processor's
// in every load order, also for an instance the host never activates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kt_filter_plot.h"
#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_base.h"
#include "support/host/FakeVst2Host.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

std::string ktLibrary() { return "/usr/lib/vst/VellumcrestKT.so"; }

std::vector<float> curve(QV_AudioMan* engine) { return kt_test::filterCurve(engine); }

// Cutoff 21.10 kHz (the top of the knob) and resonance 22 %, as set in the
// editor; the blocks after it let the smoothed values arrive.
void setFilter(QV_AudioMan* engine)
{
    engine->setParameter(engine->findParameter("VCF1", "Cut")->ParamID, 150.0f, false);
    engine->setParameter(engine->findParameter("VCF1", "Res")->ParamID, 22.0f, false);
}

QV_AudioMan* engineOf(FakeVst2Host& host)
{
    return static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()))->getAudioMan();
}

void play(FakeVst2Host& host)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(256)), out(2, std::vector<float>(256));
    for (int k = 0; k < 50; ++k) host.process(in, out);
}

void play(fakevst3::Instance& instance)
{
    for (int k = 0; k < 50; ++k) {
        std::vector<float> left(256), right(256);
        fakevst3::Instance::Call call;
        call.left = &left;
        call.right = &right;
        instance.process(call);
    }
}

void expectSameCurve(const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << what << ", point " << i;
}

} // namespace

TEST(KtFilterCurve, ASessionReloadShowsTheCurveHeardAtTheHostsRateInBothFormats)
{
    struct Case
    {
        double rate;
        bool fallsAtTheEdge;
    };
    const Case cases[] = {{44100.0, false}, {48000.0, true}, {96000.0, true}};
    vst3test::FactoryRef factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        // VST2: set, saved with the session, loaded into a fresh instance.
        QV_VST_base::setLibraryPathSource(&ktLibrary);
        std::vector<float> vst2Before, vst2After;
        std::vector<char> chunk;
        {
            FakeVst2Host host;
            ASSERT_NE(host.load(&VSTPluginMain), nullptr);
            host.start(static_cast<float>(c.rate), 256);
            setFilter(engineOf(host));
            play(host);
            vst2Before = curve(engineOf(host));
            chunk = host.getChunk();
        }
        {
            FakeVst2Host host;
            ASSERT_NE(host.load(&VSTPluginMain), nullptr);
            host.start(static_cast<float>(c.rate), 256);
            host.setChunk(chunk);
            play(host);
            vst2After = curve(engineOf(host));
        }
        QV_VST_base::setLibraryPathSource(nullptr);

        // VST3: the same, the curve read where the editor reads it (the
        // controller's engine); the session loaded in Ardour's orders (an
        // active instance, one kept deactivated) and in the order that
        // restores the state before the rate is known.
        std::vector<float> vst3Before;
        std::vector<uint8_t> state;
        const std::string cid = vst3test::processorCid(k_plugCodeDEZE);
        {
            fakevst3::Instance instance(factory.get(), cid.c_str());
            ASSERT_TRUE(instance.ok() && instance.createController());
            instance.setup(c.rate, 256);
            instance.activate(true);
            instance.processing(true);
            play(instance);
            setFilter(vst3test::processorOf(instance)->getAudioMan());
            play(instance);
            vst3Before = curve(vst3test::controllerOf(instance)->getAudioMan());
            state = instance.getState();
            instance.terminate();
        }
        // How the host loads the project's instance.
        enum class Load {
            ardour,          // set up, activated, then restored
            ardourInactive,  // a plug-in the project keeps deactivated: set up and restored only
            stateBeforeRate, // restored before the rate is known
        };
        for (const Load load : {Load::ardour, Load::ardourInactive, Load::stateBeforeRate}) {
            SCOPED_TRACE(load == Load::ardour           ? "Ardour's order"
                         : load == Load::ardourInactive ? "Ardour's order, deactivated"
                                                        : "state before the rate");
            fakevst3::Instance instance(factory.get(), cid.c_str());
            ASSERT_TRUE(instance.ok());
            if (load == Load::stateBeforeRate) {
                ASSERT_TRUE(instance.createController());
                instance.setState(state);
                instance.setup(c.rate, 256);
                instance.activate(true);
                instance.processing(true);
            } else {
                ASSERT_EQ(instance.loadProject(state, c.rate, 256, nullptr, load == Load::ardour), qvst3::kResultOk);
            }
            if (load != Load::ardourInactive) play(instance);
            EXPECT_EQ(vst3test::controllerOf(instance)->getAudioMan(), vst3test::processorOf(instance)->getAudioMan());
            const std::vector<float> after = curve(vst3test::controllerOf(instance)->getAudioMan());
            expectSameCurve(after, vst3Before, "VST3 after the reload");
            expectSameCurve(after, vst2After, "VST3 and VST2");
            instance.terminate();
        }
        expectSameCurve(vst2After, vst2Before, "VST2 after the reload");
        ASSERT_EQ(vst2Before.size(), 64u);
        // The right edge against the curve's passband (1.7 kHz): a fall of
        // more than half a decibel shows in the editor.
        const bool falls = vst2Before.back() < 0.944f * vst2Before[40];
        EXPECT_EQ(falls, c.fallsAtTheEdge) << "20 kHz: " << vst2Before.back() << ", 1.7 kHz: " << vst2Before[40];
    }
}
