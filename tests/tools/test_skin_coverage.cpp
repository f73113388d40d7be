// The coverage walk of the snapshot command over a built-in skin: controls
// on pages that are not shown count, snapshot copies count through their
// dial, and a parameter loses its place when its control goes; the layout
// check finds a caption wider than its label.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SkinCoverage.h"
#include "Snapshot.h"
#include "controls/QV_View_Label.h"
#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

bool listed(const CoverageReport& report, const std::string& parameter)
{
    return std::any_of(report.gaps.begin(), report.gaps.end(),
                       [&](const CoverageGap& gap) { return gap.parameter == parameter; });
}

TEST(SkinCoverage, WalksPagesSnapshotSlotsAndMissesARemovedControl)
{
    qv_test::TempFolderRoot folders("qv_skin_coverage_");
    SnapshotEditor editor;
    SnapshotOptions options;
    options.edition = "QVEQ";
    options.skinFolder = QV_SKINS_DIR;
    std::string error;
    ASSERT_TRUE(editor.open(options, error)) << error;
    const std::vector<std::string> panes = skinClientPanes(std::string(QV_SKINS_DIR) + "/Vellumcrest/Scripts/");
    CoverageReport report = skinCoverage(editor, panes);
    EXPECT_GT(report.userParameters, 100);
    // The equaliser's band gains sit on a page that is not the first, and
    // their other snapshots are reached through the snapshot dial.
    EXPECT_FALSE(listed(report, "B1G#0"));
    EXPECT_FALSE(listed(report, "B1G#3"));
    EXPECT_TRUE(skinLayoutProblems(editor, panes).empty());

    QV_ViewControl* root = editor.getViewMan()->getRootPane();
    auto* dial = dynamic_cast<QV_ViewControl*>(root->findByName("EqSnapshotDial"));
    ASSERT_NE(dial, nullptr);
    dial->setLayerMask(0); // on no page: nobody can reach it
    report = skinCoverage(editor, panes);
    EXPECT_TRUE(listed(report, "SnMo"));
    EXPECT_TRUE(listed(report, "B1G#3"));
    EXPECT_FALSE(listed(report, "B1G#0"));
}

bool reported(const std::vector<std::string>& problems, const std::string& control)
{
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& line) { return line.rfind(control + " (", 0) == 0; });
}

TEST(SkinCoverage, ReportsALabelTooNarrowForItsCaptionAtEachScale)
{
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        qv_test::TempFolderRoot folders("qv_skin_label_cut_");
        SnapshotEditor editor;
        SnapshotOptions options;
        options.edition = "QVEQ";
        options.scale = scale;
        options.skinFolder = QV_SKINS_DIR;
        std::string error;
        ASSERT_TRUE(editor.open(options, error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        QV_ViewControl* pane = vm->getRootPane()->getFirstChildControl();
        ASSERT_NE(pane, nullptr);
        // The caption's own width at 1.0, in editor pixels: a label a little
        // wider holds it at every scale, one narrower cuts it.
        QV_AGG_Context* context = editor.getContext();
        context->setFont(nullptr);
        context->setFontSize(12.0f);
        const float width = context->getTextWidth("Resonance") / context->getScale();
        ASSERT_GT(width, 20.0f);
        const auto add = [&](const char* name, float w) {
            const QV_Rect at{pane->bounds.x + 2, pane->bounds.y + 2, w, 16};
            auto* label = dynamic_cast<QV_View_Label*>(vm->createControl("Label", &at));
            ASSERT_NE(label, nullptr);
            label->setName(name);
            label->setText("Resonance");
            label->setFont(nullptr);
            label->setFontSize(12.0f);
            label->setLayerMask(0); // alone on no layer: no overlap with the skin's controls
            pane->addChildControl(label, 0, false);
        };
        add("FixtureFits", width + 3.0f);
        add("FixtureCut", width * 0.6f);
        const std::vector<std::string> problems = skinLayoutProblems(editor, {});
        EXPECT_TRUE(reported(problems, "FixtureCut"));
        EXPECT_FALSE(reported(problems, "FixtureFits"));
    }
}

} // namespace
