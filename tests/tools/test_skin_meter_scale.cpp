// The level meters' scales in the built-in skins: a number printed just
// below a meter's bar ("-24", or "50%" as a share of the meter's range) sits
// where the bar ends for that value, so that a user reads the level off the
// scale. The label's text is anchored by its alignment: its left edge, its
// centre or its right edge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SkinEditors.h"
#include "Snapshot.h"
#include "controls/QV_View_Label.h"
#include "controls/QV_View_Meter.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

// The value a scale label prints, or false for a text that is no number (a unit, a caption).
bool scaleValue(const QV_View_Meter& meter, const char* text, float& value)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text) return false;
    if (std::string(end) == "%") {
        value = meter.minimum + (meter.maximum - meter.minimum) * float(v) / 100.0f;
        return true;
    }
    value = float(v);
    return *end == '\0';
}

// The x of a label's text anchor: left edge, centre or right edge by its alignment.
float anchorOf(const QV_View_Label& label)
{
    const QV_Rect& b = label.bounds;
    return label.FontAlignment == 0 ? b.x : label.FontAlignment == 2 ? b.x + b.width : b.x + b.width / 2;
}

class MeterScale : public ::testing::TestWithParam<const char*>
{};

TEST_P(MeterScale, LabelsSitWhereTheBarsEndForTheirValues)
{
    const char* code = GetParam();
    qv_test::TempFolderRoot folders("qv_skin_meter_scale_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor(code), error)) << error;
    QV_ViewControl* root = editor.getViewMan()->getRootPane();
    std::vector<QV_ViewControl*> meters;
    std::vector<QV_ViewControl*> labels;
    root->findControlsOfType("Meter", meters);
    root->findControlsOfType("Label", labels);
    int checked = 0;
    for (QV_ViewControl* control : meters) {
        auto* meter = dynamic_cast<QV_View_Meter*>(control);
        if (!meter || meter->vertical || meter->runningLight || !(meter->maximum > meter->minimum)) continue;
        const QV_Rect& m = meter->bounds;
        // The bar fills the meter inside its one-unit border.
        const float left = m.x + 1.0f;
        const float width = m.width - 2.0f;
        for (QV_ViewControl* other : labels) {
            auto* label = dynamic_cast<QV_View_Label*>(other);
            if (!label || label->getParentControl() != meter->getParentControl()) continue;
            const QV_Rect& b = label->bounds;
            const bool below = b.y >= m.y + m.height && b.y <= m.y + m.height + 6.0f;
            const bool across = b.x + b.width > m.x && b.x < m.x + m.width;
            float value = 0.0f;
            if (!below || !across || !scaleValue(*meter, label->getText(), value)) continue;
            const float x = left + width * (value - meter->minimum) / (meter->maximum - meter->minimum);
            EXPECT_NEAR(anchorOf(*label), x, 1.5f)
                << label->getName() << " \"" << label->getText() << "\" under " << meter->getName();
            ++checked;
        }
    }
    if (std::string(code) == "RID9") {
        EXPECT_GT(checked, 0) << "the followers' and the levels' scales are checked";
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, MeterScale, ::testing::Values("QVEQ", "RID9", "DEZE"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
