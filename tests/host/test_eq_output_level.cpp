// An equaliser's output gain, per edition, against what it does: the level
// change of a steady signal rendered through the engine equals the level the
// built-in editor's value display, its information display and the host's
// text show, and the host's text typed back gives the stored value again.
// Presets and states keep the stored number, so its sound stays as saved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Snapshot.h"
#include "controls/QV_View_Display.h"
#include "host/vst2/QV_VST_base.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "module/params_Info.h"
#include "support/EditionHost.h"
#include "support/TempFolder.h"
#include "support/host/FakeVst2Host.h"
#include "support/host/FakeVst3Host.h"
#include "view/QV_AGG_ViewMan.h"

extern "C" qvst2::Effect* VSTPluginMain(qvst2::HostCallback host);

namespace {

std::string g_libraryPath;
std::string libraryPath() { return g_libraryPath; }

constexpr double k_rate = 48000.0;

// The level of a steady signal through the edition with EQ1:Out#0 at
// `stored`: a 1 kHz sine through the effects, a held note through the
// instrument; root mean square over the second half second. Vellumcrest's
// default routing mixes the equaliser's output with what went in (ChM2);
// all of it is the equaliser's here.
double steadyLevel(int32_t code, float stored)
{
    qv_test::EditionHost host(code, k_rate);
    EXPECT_TRUE(host.set("EQ1", "Out#0", stored));
    if (code == qvFourCC('Q', 'V', 'E', 'Q')) {
        EXPECT_TRUE(host.set("ChM2", "Mix", 100.0f));
    }
    const size_t frames = size_t(k_rate);
    std::vector<float> in(frames, 0.0f);
    if (code == qvFourCC('D', 'E', 'Z', 'E')) {
        const uint8_t on[3] = {0x90, 57, 100};
        host.engine.receiveMidiBytes(on, 3, 0);
    } else {
        for (size_t i = 0; i < frames; ++i) in[i] = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(i) / k_rate));
    }
    const std::vector<float> out = host.render(in, {}, {256});
    double sum = 0.0;
    for (size_t i = frames / 2; i < frames; ++i) sum += double(out[i]) * out[i];
    return std::sqrt(sum / double(frames - frames / 2));
}

double leadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

} // namespace

TEST(EqOutputLevel, EveryTextReadsTheLevelTheRenderChangesBy)
{
    qv_test::TempFolderRoot folders{"qv_eq_output_level_"};
    const struct
    {
        const char* edition;
        const char* valueDisplay; // the value text under the output knob
        const char* knob;
        const char* library; // the plug-in file a host loads
    } editions[] = {
        {"QVEQ", "EqOutGainKnobValue", "EqOutGainKnob", "/x/Vellumcrest.so"},
        {"RID9", "OutputKnobValue", "OutputKnob", "/x/VellumcrestR9.so"},
        {"DEZE", "EqOutGKnobValue", "EqOutGKnob", "/x/VellumcrestKT.so"},
    };
    QV_VST_base::setLibraryPathSource(&libraryPath);
    const float storedValues[] = {-12.0f, 9.0f, -36.0f};
    for (const auto& e : editions) {
        SCOPED_TRACE(e.edition);
        const int32_t code = qvFourCC(e.edition[0], e.edition[1], e.edition[2], e.edition[3]);
        SnapshotOptions options;
        options.edition = e.edition;
        options.skinFolder = std::string(QV_FIXTURES_DIR) + "/../../skins";
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(options, error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        auto* display = dynamic_cast<QV_View_Display*>(vm->getRootPane()->findByName(e.valueDisplay));
        auto* knob = dynamic_cast<QV_ViewControl*>(vm->getRootPane()->findByName(e.knob));
        ASSERT_TRUE(display && knob);
        const params_Info* record = knob->getParamInfo(0);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(std::string(record->shortName), "Out#0");
        g_libraryPath = e.library;
        FakeVst2Host vst2;
        ASSERT_NE(vst2.load(&VSTPluginMain), nullptr);
        const int32_t vst2Index = 10000 + record->ParamID; // the host index of any parameter by its id
        const double unity = steadyLevel(code, 0.0f);
        ASSERT_GT(unity, 1e-4);
        for (float stored : storedValues) {
            SCOPED_TRACE(stored);
            const double applied = 20.0 * std::log10(steadyLevel(code, stored) / unity);

            char shown[64] = {};
            display->setParameterValue(2, &stored);
            display->getShownText(shown, sizeof shown);
            EXPECT_NEAR(leadingNumber(shown), applied, 0.06) << "value display '" << shown << "'";

            knob->getValueString(0, &stored);
            const std::string info = vm->getFeedbackRecord(0)->text;
            EXPECT_NEAR(leadingNumber(info), applied, 0.06) << "information display '" << info << "'";

            const TessikParameter parameter(*record);
            qvst3::String128 hostText = {};
            parameter.toString(parameter.toNormalized(stored), hostText);
            EXPECT_NEAR(leadingNumber(fakevst3::narrow(hostText)), applied, 0.01)
                << "host text '" << fakevst3::narrow(hostText) << "'";
            vst2.setParameter(vst2Index, float(parameter.toNormalized(stored)));
            const std::string vst2Text = vst2.text(qvst2::k_effGetParamDisplay, vst2Index);
            EXPECT_NEAR(leadingNumber(vst2Text), applied, 0.01) << "VST2 host text '" << vst2Text << "'";
            qvst3::ParamValue typedBack = -1.0;
            ASSERT_TRUE(parameter.fromString(hostText, typedBack));
            EXPECT_NEAR(parameter.toPlain(typedBack), stored, 1e-3) << "the host's text typed back";
        }
    }
    QV_VST_base::setLibraryPathSource(nullptr);
}
