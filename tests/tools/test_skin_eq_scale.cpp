// The equaliser views' scales in the built-in skins: the frequency labels
// under each curve and the gain labels beside it sit where the curve puts
// a band of that frequency and gain. Checked in pixels: band 1 set to 1 kHz
// and +12 dB draws its handle on the "1k" label's column and the "+12"
// label's row, in every edition (three view sizes) at GUI scales 1.0 and 2.0;
// the same for the instrument's filter response graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "EngineViewInterface.h"
#include "SkinEditors.h"
#include "Snapshot.h"
#include "module/params_Info.h"
#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

struct EqSkin
{
    const char* code;
    const char* view;
    float scale;
};

void PrintTo(const EqSkin& s, std::ostream* out) { *out << s.code << " at " << s.scale; }

class EqScale : public ::testing::TestWithParam<EqSkin>
{};

QV_Point centreOf(const QV_Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// An edition's editor at a GUI scale with one view shown: the view and the
// two labels whose places a test checks against it.
struct ScaleRig
{
    qv_test::TempFolderRoot folders{"qv_skin_scale_"};
    SnapshotEditor editor;
    QV_ViewControl* view = nullptr;
    QV_ViewControl* hz = nullptr;
    QV_ViewControl* db = nullptr;

    ::testing::AssertionResult open(const char* code, float scale, const char* viewName, const char* hzName,
                                    const char* dbName)
    {
        SnapshotOptions options = skinOptionsFor(code);
        options.scale = scale;
        std::string error;
        if (!editor.open(options, error)) return ::testing::AssertionFailure() << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        if (!revealControl(vm, viewName, true)) return ::testing::AssertionFailure() << viewName << " not shown";
        view = findInSkin<QV_ViewControl>(vm, viewName);
        hz = findInSkin<QV_ViewControl>(vm, hzName);
        db = findInSkin<QV_ViewControl>(vm, dbName);
        if (!view || !hz || !db) return ::testing::AssertionFailure() << "a control is missing";
        return ::testing::AssertionSuccess();
    }

    void set(const char* module, const char* name, float v)
    {
        qv_test::EngineViewInterface* vi = editor.getEditorInterface();
        const params_Info* p = vi->findParameter(module, name);
        ASSERT_NE(p, nullptr) << name;
        vi->setParameterFromView(p->ParamID, &v);
    }
};

TEST_P(EqScale, LabelsSitWhereTheCurvePutsTheirValues)
{
    const EqSkin& skin = GetParam();
    ScaleRig rig;
    ASSERT_TRUE(rig.open(skin.code, skin.scale, skin.view, "CurveHz1k", "CurveDBp12"));
    SnapshotEditor& editor = rig.editor;
    QV_ViewControl* view = rig.view;
    QV_ViewControl* hz = rig.hz;
    QV_ViewControl* db = rig.db;

    // Every other band out of the way at the bottom right, band 1 at 1 kHz, +12 dB.
    qv_test::EngineViewInterface* vi = editor.getEditorInterface();
    const auto set = [&](const char* name, float v) { rig.set("EQ1", name, v); };
    for (int band = 2; band <= 6; ++band) {
        const std::string b = "B" + std::to_string(band);
        if (!vi->findParameter("EQ1", (b + "F#0").c_str())) break;
        set((b + "F#0").c_str(), 100.0f);
        set((b + "G#0").c_str(), -24.0f);
    }
    set("B1F#0", float(12.0 * std::log2(1000.0 / 55.0)));
    set("B1G#0", 12.0f);
    editor.drawAll();

    // The handle's pixels: band 1's colour, inside the view.
    QV_AGG_Context* context = editor.getContext();
    const float s = skin.scale;
    const QV_Rect b = *view->getBounds();
    double sx = 0, sy = 0;
    int count = 0;
    for (int32_t y = int32_t(b.y * s); y < int32_t((b.y + b.height) * s); ++y)
        for (int32_t x = int32_t(b.x * s); x < int32_t((b.x + b.width) * s); ++x) {
            uint32_t raw = 0;
            context->getPixel(&raw, x, y);
            const int r = raw & 0xff, g = (raw >> 8) & 0xff, bl = (raw >> 16) & 0xff;
            if (std::abs(r - 0xf2) < 24 && std::abs(g - 0xb1) < 24 && std::abs(bl - 0x34) < 30) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++count;
            }
        }
    ASSERT_GT(count, 10) << "band 1's handle is drawn";
    const QV_Point handle{float(sx / count), float(sy / count)};
    const QV_Point column = centreOf(*hz->getBounds());
    const QV_Point row = centreOf(*db->getBounds());
    // Within a unit: the labels sit on whole units, the handle where the curve says.
    EXPECT_NEAR(handle.x, column.x * s, 1.0f * s) << "the 1k label's column";
    EXPECT_NEAR(handle.y, row.y * s, 1.0f * s) << "the +12 label's row";
}

INSTANTIATE_TEST_SUITE_P(Editions, EqScale,
                         ::testing::Values(EqSkin{"QVEQ", "EQCurve", 1.0f}, EqSkin{"QVEQ", "EQCurve", 2.0f},
                                           EqSkin{"RID9", "EQCurve", 1.0f}, EqSkin{"RID9", "EQCurve", 2.0f},
                                           EqSkin{"DEZE", "EqCurve", 1.0f}, EqSkin{"DEZE", "EqCurve", 2.0f}),
                         [](const ::testing::TestParamInfo<EqSkin>& info) {
                             return std::string(info.param.code) + (info.param.scale > 1.5f ? "_2x" : "_1x");
                         });

// The instrument's filter response graph: a low-pass of the gentlest slope
// without resonance at 1 kHz is down 6 dB from its peak there, so its level
// curve crosses the "-6" label's row in the "1k" label's column (within
// a unit: the labels sit on whole units, the spectrum samples the curve 1%
// below 1 kHz).
class FilterScale : public ::testing::TestWithParam<float>
{};

TEST_P(FilterScale, LabelsSitWhereTheGraphPutsTheirValues)
{
    const float s = GetParam();
    ScaleRig rig;
    ASSERT_TRUE(rig.open("DEZE", s, "FilterGraph", "FilterHz1k", "FilterDBm6"));
    SnapshotEditor& editor = rig.editor;
    QV_ViewControl* graph = rig.view;
    QV_ViewControl* hz = rig.hz;
    QV_ViewControl* db = rig.db;
    const auto set = [&](const char* name, float v) { rig.set("VCF1", name, v); };
    set("Typ", 0.0f); // "LP I 12dB"
    set("Res", 0.0f);
    set("KeyScl", 0.0f);
    // The cutoff pitch is the value plus 12 semitones, 110 Hz at 69.
    set("Cut", float(57.0 + 12.0 * std::log2(1000.0 / 110.0)));
    // The graph reads its data on its timer, every third tick at most.
    editor.drawAll();
    for (int tick = 0; tick < 4; ++tick) graph->timer();
    editor.drawAll();

    // Two curves cross the "-6" row: the phase, near the middle of the graph
    // at low frequencies, and the level, falling through it at the cutoff: the
    // last run of curve pixels from the left.
    QV_AGG_Context* context = editor.getContext();
    const QV_Rect b = *graph->getBounds();
    const int32_t y = int32_t(centreOf(*db->getBounds()).y * s);
    int32_t first = -1, last = -1;
    bool inRun = false;
    for (int32_t x = int32_t(b.x * s) + 2; x < int32_t((b.x + b.width) * s) - 2; ++x) {
        uint32_t raw = 0;
        context->getPixel(&raw, x, y);
        const int r = raw & 0xff, bl = (raw >> 16) & 0xff;
        // The curve's yellow, even where its edge is blended into the backdrop.
        const bool curve = r > 0x60 && r > bl + 0x20;
        if (curve && !inRun) first = x;
        if (curve) last = x;
        inRun = curve;
    }
    ASSERT_GE(first, 0) << "the level curve crosses the -6 row";
    const float crossing = 0.5f * float(first + last + 1);
    EXPECT_NEAR(crossing, centreOf(*hz->getBounds()).x * s, 1.0f * s) << "the 1k label's column";
}

INSTANTIATE_TEST_SUITE_P(Scales, FilterScale, ::testing::Values(1.0f, 1.5f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return std::string(info.param > 1.75f ? "2x" : info.param > 1.25f ? "1_5x" : "1x");
                         });

} // namespace
