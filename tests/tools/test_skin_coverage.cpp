// The coverage walk of the snapshot command over a built-in skin: controls
// on pages that are not shown count, snapshot copies count through their
// dial, and a parameter loses its place when its control goes; the layout
// check finds a caption wider than its label and PARAMETER lines that bind
// nothing. Then each edition's default skin as a whole: every parameter a
// user can change on a control the user can reach, and a clean layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "SkinCoverage.h"
#include "Snapshot.h"
#include "controls/QV_View_Display.h"
#include "controls/QV_View_Label.h"
#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_View_Interface.h"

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
    const std::vector<std::string> panes = skinClientPanes(skinSetupFiles(editor));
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

// The setup files checked are the edition's own: its setup and what that
// includes, not a setup of another edition lying in the same Scripts folder
// (as installed), whose lines bind nothing here.
TEST(SkinCoverage, ReportsParameterLinesThatBindNothingWithTheirPlace)
{
    qv_test::TempFolderRoot folders("qv_skin_unbound_");
    qv_test::TempFolder data("qv_skin_unbound_data_");
    namespace fs = std::filesystem;
    fs::copy(std::string(QV_SKINS_DIR) + "/Vellumcrest", data.file("Vellumcrest"), fs::copy_options::recursive);
    const std::string setup = data.file("Vellumcrest/Scripts/Vellumcrest.txt");
    size_t lines = 0;
    {
        std::ifstream in(setup);
        std::string line;
        while (std::getline(in, line)) ++lines;
    }
    {
        std::ofstream out(setup, std::ios::app);
        out << "PARAMETER control='B1GKnob' port='Knob Value' module='EQ1' parameter='NoSuch'\n"
            << "PARAMETER control='B1GKnob' port='No Port' module='EQ1' parameter='B1G#0'\n"
            << "PARAMETER control='B1GKnob' port='Knob Value' module='EQ1' parameter='B1G#0'\n"
            << "INCLUDE filename='Included.txt'\n";
    }
    std::ofstream(data.file("Vellumcrest/Scripts/Included.txt"))
        << "PARAMETER control='NoSuchKnob' port='Knob Value' module='EQ1' parameter='B1G#0'\n";
    std::ofstream(data.file("Vellumcrest/Scripts/VellumcrestR9.txt"))
        << "PARAMETER control='R9OnlyKnob' port='Knob Value' module='EQ1' parameter='B1G#0'\n";
    SnapshotOptions options;
    options.edition = "QVEQ";
    options.skinFolder = data.path();
    SkinCheck check;
    std::string error;
    ASSERT_TRUE(checkSkin(options, check, error)) << error;
    const auto has = [&](const std::string& file, size_t line, const char* fault) {
        const std::string place = file + ":" + std::to_string(line) + ": ";
        return std::any_of(check.problems.begin(), check.problems.end(), [&](const std::string& p) {
            return p.rfind(place, 0) == 0 && p.find(fault) != std::string::npos;
        });
    };
    const std::string report = formatSkinProblems("QVEQ", check.problems);
    EXPECT_TRUE(has("Vellumcrest.txt", lines + 1, "no such parameter")) << report;
    EXPECT_TRUE(has("Vellumcrest.txt", lines + 2, "no such port")) << report;
    EXPECT_FALSE(has("Vellumcrest.txt", lines + 3, "")) << "a line that binds is no problem";
    EXPECT_TRUE(has("Included.txt", 1, "no such control")) << report;
    EXPECT_FALSE(has("VellumcrestR9.txt", 1, "")) << "another edition's setup is not this skin's\n" << report;
}

struct EditionSkin
{
    const char* code;
    float scale;
    bool unitsChecked;
};

std::vector<EditionSkin> editionSkins()
{
    const struct
    {
        const char* code;
        bool unitsChecked; // whether the skin's value displays are checked for bare numbers yet
    } editions[] = {{"QVEQ", false}, {"RID9", true}, {"DEZE", false}};
    std::vector<EditionSkin> cases;
    for (const auto& edition : editions)
        for (const float scale : {1.0f, 2.0f}) cases.push_back({edition.code, scale, edition.unitsChecked});
    return cases;
}

void PrintTo(const EditionSkin& edition, std::ostream* out) { *out << edition.code << " at " << edition.scale; }

class DefaultSkin : public ::testing::TestWithParam<EditionSkin>
{};

TEST_P(DefaultSkin, ReachesEveryParameterWithACleanLayout)
{
    const EditionSkin& edition = GetParam();
    qv_test::TempFolderRoot folders("qv_skin_complete_");
    SnapshotOptions options;
    options.edition = edition.code;
    options.scale = edition.scale;
    options.skinFolder = QV_SKINS_DIR;
    SkinCheck check;
    std::string error;
    ASSERT_TRUE(checkSkin(options, check, error)) << error;
    ASSERT_GT(check.coverage.userParameters, 0);
    char label[32];
    std::snprintf(label, sizeof label, "%s at %.1f", edition.code, edition.scale);
    // The parameters no editor sets are the command's documented exceptions,
    // told apart from the gaps; anything else without a control is a gap.
    EXPECT_TRUE(check.coverage.gaps.empty()) << formatCoverage(label, check.coverage);
    EXPECT_TRUE(check.problems.empty()) << formatSkinProblems(label, check.problems);
}

// A knob whose value no display prints, and why.
struct UnshownKnob
{
    const char* edition;
    const char* knob;
    const char* reason;
};

// None today: every knob of the three skins has its display.
const std::vector<UnshownKnob> k_unshownKnobs = {};

// A value display that prints the bare two-decimal number, and why that is the value's text.
struct BareValue
{
    const char* edition;
    const char* display;
    const char* reason;
};

constexpr BareValue k_bareValues[] = {
    {"RID9", "SnapModKnobValue",
     "the morph depth counts snapshot positions, which have no unit; two decimals show a quarter position"},
};

// Every knob of a default skin shows its value without being touched: a
// value display in the same pane prints the knob's parameter, and prints a
// continuous value through a formatter chosen for it (a unit, or a plain
// number cut to the digits that matter), never the bare two-decimal fallback
// ("0.00" for a modulation depth in semitones); the knob reports its value
// while it turns in the same text.
TEST_P(DefaultSkin, ShowsEveryKnobsValueOnADisplay)
{
    const EditionSkin& edition = GetParam();
    qv_test::TempFolderRoot folders("qv_skin_values_");
    SnapshotEditor editor;
    SnapshotOptions options;
    options.edition = edition.code;
    options.scale = edition.scale;
    options.skinFolder = QV_SKINS_DIR;
    std::string error;
    ASSERT_TRUE(editor.open(options, error)) << error;
    QV_ViewControl* root = editor.getViewMan()->getRootPane();
    std::vector<QV_ViewControl*> knobs;
    std::vector<QV_ViewControl*> displays;
    root->findControlsOfType("Knob", knobs);
    root->findControlsOfType("Display", displays);
    ASSERT_FALSE(knobs.empty());
    std::vector<std::string> unshown;
    std::vector<std::string> bare;
    std::vector<std::string> differing;
    for (QV_ViewControl* knob : knobs) {
        const params_Info* parameter = knob->ports[0].parameter;
        if (!parameter) continue;
        const auto found = std::find_if(displays.begin(), displays.end(), [&](QV_ViewControl* control) {
            auto* display = dynamic_cast<QV_View_Display*>(control);
            return display && display->ports[2].parameter == parameter &&
                   display->getParentControl() == knob->getParentControl() &&
                   (display->getLayerMask() & knob->getLayerMask()) != 0;
        });
        const bool shown = found != displays.end();
        if (shown && paramKind(parameter->type) == k_float) {
            const QV_ValueToStringObject* formatter = (*found)->ports[2].formatter;
            const bool excusedBare =
                std::any_of(std::begin(k_bareValues), std::end(k_bareValues), [&](const BareValue& b) {
                    return std::string(b.edition) == edition.code && std::string(b.display) == (*found)->getName();
                });
            if ((!formatter || std::string(formatter->getName()) == "generic") && !excusedBare)
                bare.push_back((*found)->getName());
            // What the information display shows while the knob turns.
            QV_FeedbackRecord* hint = editor.getViewMan()->getHintRecord(0);
            hint->text[0] = 0;
            knob->publishValueHint(0, knob->getPortData(0));
            char shownText[80] = {};
            static_cast<QV_View_Display*>(*found)->getShownText(shownText, sizeof shownText);
            if (std::string(hint->text) != shownText)
                differing.push_back(std::string(knob->getName()) + " (\"" + hint->text + "\" under \"" + shownText +
                                    "\")");
        }
        const bool excused =
            std::any_of(std::begin(k_unshownKnobs), std::end(k_unshownKnobs), [&](const UnshownKnob& u) {
                return std::string(u.edition) == edition.code && std::string(u.knob) == knob->getName();
            });
        if (!shown && !excused) unshown.push_back(knob->getName());
    }
    std::string list;
    for (const std::string& name : unshown) list += " " + name;
    EXPECT_TRUE(unshown.empty()) << unshown.size() << " knobs without a value display:" << list;
    list.clear();
    for (const std::string& name : differing) list += " " + name;
    EXPECT_TRUE(differing.empty()) << differing.size() << " knobs report their value unlike their display:" << list;
    if (!edition.unitsChecked) return;
    list.clear();
    for (const std::string& name : bare) list += " " + name;
    EXPECT_TRUE(bare.empty()) << bare.size() << " value displays print a bare number:" << list;
}

INSTANTIATE_TEST_SUITE_P(Editions, DefaultSkin, ::testing::ValuesIn(editionSkins()),
                         [](const ::testing::TestParamInfo<EditionSkin>& info) {
                             return std::string(info.param.code) + (info.param.scale > 1.5f ? "_2x" : "_1x");
                         });


// A parameter that several editions show reads alike in each: the
// equalisers' band widths are one 0..100 parameter of the same module in
// every edition and read "50%" in all three, not "50.00" in one.
TEST(SkinCoverage, AParameterShownInSeveralEditionsReadsAlikeInEach)
{
    // "<module short name>:<parameter short name>" -> edition -> formatter names of its value displays.
    std::map<std::string, std::map<std::string, std::set<std::string>>> shown;
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        qv_test::TempFolderRoot folders("qv_skin_alike_");
        SnapshotEditor editor;
        SnapshotOptions options;
        options.edition = code;
        options.skinFolder = QV_SKINS_DIR;
        std::string error;
        ASSERT_TRUE(editor.open(options, error)) << error;
        QV_ViewMan* vm = editor.getViewMan();
        QV_View_Interface* vi = vm->getEditorInterface();
        ASSERT_NE(vi, nullptr);
        std::vector<QV_ViewControl*> displays;
        vm->getRootPane()->findControlsOfType("Display", displays);
        for (QV_ViewControl* display : displays) {
            const params_Info* p = display->ports[2].parameter;
            const QV_ModuleEntry* module = p ? vi->getModuleInfo(p->moduleID) : nullptr;
            if (!module || display->ports[0].parameter) continue;
            const QV_ValueToStringObject* formatter = display->ports[2].formatter;
            const std::string key =
                std::string(module->shortName, strnlen(module->shortName, sizeof module->shortName)) + ":" +
                p->shortName;
            shown[key][code].insert(formatter ? formatter->getName() : "generic");
        }
    }
    std::string differing;
    for (const auto& [parameter, editions] : shown) {
        std::set<std::string> all;
        for (const auto& [code, names] : editions) all.insert(names.begin(), names.end());
        if (editions.size() < 2 || all.size() < 2) continue;
        differing += "\n  " + parameter + ":";
        for (const auto& [code, names] : editions)
            for (const std::string& name : names) differing += " " + code + "=" + name;
    }
    EXPECT_TRUE(differing.empty()) << "parameters that read differently across the editions:" << differing;
}
} // namespace
