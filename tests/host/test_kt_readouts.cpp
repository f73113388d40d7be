// A value the host sets through its generic controls, as KT's editor and the
// host show it: the editor's readout under the knob rounds to the digits it
// shows, while the host's own texts (VST2 and VST3) and the engine keep the
// value set to two decimals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/QV_AudioMan.h"
#include "host/vst2/QV_VST_Editor.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "controls/QV_View_Display.h"
#include "installed_skin.h"
#include "support/host/FakeVst2Host.h"
#include "view/QV_AGG_ViewMan.h"
#include "vst3_test_support.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

std::string ktLibrary() { return "/usr/lib/vst/VellumcrestKT.so"; }

} // namespace

TEST(KtReadouts, TheEditorRoundsWhatTheHostShowsWithDecimals)
{
    editortest::installSkin("VellumcrestKT");
    QV_VST_base::setLibraryPathSource(&ktLibrary);
    QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
    {
        FakeVst2Host host;
        ASSERT_NE(host.load(&VSTPluginMain), nullptr);
        host.start();
        ASSERT_NE(host.dispatch(qvst2::k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x4242})), 0);
        auto* effect = static_cast<QV_VST_base*>(qvst2::AudioEffect::fromEffect(host.effect()));
        QV_AudioMan* engine = effect->getAudioMan();
        QV_AGG_ViewMan* vm = static_cast<QV_VST_Editor*>(effect->getEditor())->getViewMan();
        auto* readout = dynamic_cast<QV_View_Display*>(vm->getRootPane()->findByName("VcfResKnobValue"));
        ASSERT_NE(readout, nullptr);
        const params_Info* res = engine->findParameter("VCF1", "Res");
        ASSERT_NE(res, nullptr);
        const int32_t index = 10000 + res->ParamID; // the host index of any parameter by its id
        const TessikParameter parameter(*res);

        struct Case
        {
            float value;          // set by the host, in per cent
            const char* readout;  // under the knob
            const char* hostText; // the host's texts of the parameter
        };
        const Case cases[] = {
            {55.93f, "56%", "55.93"},
            {55.49f, "55%", "55.49"},
            {99.5f, "100%", "99.50"},
            {9.96f, "10.0%", "9.96"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            const double normalized = parameter.toNormalized(c.value);
            host.setParameter(index, float(normalized));
            for (int i = 0; i < 5; ++i) host.dispatch(qvst2::k_effEditIdle);
            char shown[64] = {};
            readout->getShownText(shown, sizeof shown);
            EXPECT_STREQ(shown, c.readout);
            EXPECT_NEAR(engine->getParameterValue(res->ParamID, false), c.value, 1e-3f);
            EXPECT_EQ(host.text(qvst2::k_effGetParamDisplay, index), c.hostText);
            qvst3::String128 text = {};
            parameter.toString(normalized, text);
            EXPECT_EQ(fakevst3::narrow(text), c.hostText);
        }
        host.dispatch(qvst2::k_effEditClose);
    }
    QV_HostWindow::setFactory(nullptr);
    QV_VST_base::setLibraryPathSource(nullptr);
}
