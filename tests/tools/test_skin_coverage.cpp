// The coverage walk of the snapshot command over a built-in skin: controls
// on pages that are not shown count, snapshot copies count through their
// dial, and a parameter loses its place when its control goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SkinCoverage.h"
#include "Snapshot.h"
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

} // namespace
