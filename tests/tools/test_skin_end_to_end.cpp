// The default skins end to end on a real engine, through the view manager's
// mouse handling as a host window delivers it: a band gain knob and the
// snapshot dial dragged on the six-band equaliser, a patch cable drawn on
// the filter edition, a key played on the instrument's keyboard, the
// followers' meters of the six-band equaliser following a tone, the title
// bars' level meters empty at silence and filled to a tone's level, and
// the information display reading a touched control's value as the value
// display under it does.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "RenderTestKit.h"
#include "SkinEditors.h"
#include "Snapshot.h"
#include "controls/QV_View_Display.h"
#include "controls/QV_View_InfoDisplay.h"
#include "controls/QV_View_Keyboard.h"
#include "controls/QV_View_Meter.h"
#include "editors/QV_View_Wires.h"
#include "engine/QV_AudioMan.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/HostBlock.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

QV_Point centreOf(const QV_ViewControl* c)
{
    return {std::floor(c->bounds.x + c->bounds.width / 2), std::floor(c->bounds.y + c->bounds.height / 2)};
}

// A press, moves through the points and a release where the last one is;
// the editor is at scale 1.0, so editor and window points are the same.
void dragThrough(QV_AGG_ViewMan* vm, const std::vector<QV_Point>& points)
{
    vm->handleMouseDown(points.front(), 0);
    for (size_t i = 1; i < points.size(); ++i) vm->handleMouseDrag(points[i]);
    vm->handleMouseUp(points.back());
}

// A band gain is a value of the snapshot the dial selects: the engine takes
// it, but a host automates only what it is published, and per-snapshot
// values are not; the morph between snapshots is, and reaches the host as
// one gesture.
TEST(SkinEndToEnd, DraggedOnTheSixBandEqualiserABandGainReachesTheEngineAndTheMorphTheHost)
{
    qv_test::TempFolderRoot folders("qv_skin_e2e_gain_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor("RID9"), error)) << error;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    qv_test::EngineViewInterface* vi = editor.getEditorInterface();
    QV_AudioMan* engine = vi->getAudioMan();
    const struct
    {
        const char* control;
        const char* parameter;
        bool automated;
    } cases[] = {{"B2GainKnob", "B2G#0", false}, {"EqSnapshotDial", "SnMo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        auto* control = findInSkin<QV_ViewControl>(vm, c.control);
        ASSERT_NE(control, nullptr);
        const params_Info* p = control->getParamInfo(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p->shortName), c.parameter);
        const float before = engine->getParameterValue(p->ParamID, false);
        vi->hostEdits.clear();
        vi->touches.clear();

        const QV_Point at = centreOf(control);
        dragThrough(vm, {at, {at.x, at.y - 10}, {at.x, at.y - 30}});

        const float after = engine->getParameterValue(p->ParamID, false);
        EXPECT_GT(after, before) << "dragged up, the value rises";
        if (!c.automated) {
            EXPECT_TRUE(vi->hostEdits.empty());
            EXPECT_TRUE(vi->touches.empty());
            continue;
        }
        ASSERT_FALSE(vi->hostEdits.empty());
        for (const auto& edit : vi->hostEdits) EXPECT_EQ(edit.index, p->ParamID);
        EXPECT_FLOAT_EQ(vi->hostEdits.back().value, after);
        const std::vector<std::pair<int32_t, bool>> gesture{{p->ParamID, true}, {p->ParamID, false}};
        EXPECT_EQ(vi->touches, gesture) << "begin before the edits, end after them";
    }
}

TEST(SkinEndToEnd, ACableFromAnLfoToAFilterSocketSetsTheFiltersModulationSource)
{
    qv_test::TempFolderRoot folders("qv_skin_e2e_cable_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor("QVEQ"), error)) << error;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    ASSERT_TRUE(revealControl(vm, "Wire@LFO1", false)) << "the cables' page";
    qv_test::EngineViewInterface* vi = editor.getEditorInterface();
    auto* source = findInSkin<QV_View_WireOut>(vm, "Wire@LFO1");
    ASSERT_NE(source, nullptr);
    const params_Info* selector = vi->findParameter("SVF1", "FS1");
    ASSERT_NE(selector, nullptr);
    // The filter's socket is whichever "Wire In" the skin binds to the selector.
    std::vector<QV_ViewControl*> sockets;
    vm->getRootPane()->findControlsOfType("Wire In", sockets);
    QV_View_WireIn* target = nullptr;
    for (QV_ViewControl* s : sockets)
        if (s->getParamInfo(0) && s->getParamInfo(0)->ParamID == selector->ParamID)
            target = dynamic_cast<QV_View_WireIn*>(s);
    ASSERT_NE(target, nullptr) << "no socket bound to SVF1:FS1";
    QV_AudioMan* engine = vi->getAudioMan();
    ASSERT_EQ(engine->getParameterValue(selector->ParamID, false), 0.0f) << "no source at start";

    const QV_Point from = centreOf(source);
    const QV_Point to = centreOf(target);
    dragThrough(vm, {from, {(from.x + to.x) / 2, (from.y + to.y) / 2}, to});

    const float chosen = engine->getParameterValue(selector->ParamID, false);
    ASSERT_NE(target->valueText(static_cast<int32_t>(chosen)), nullptr);
    EXPECT_STREQ(target->valueText(static_cast<int32_t>(chosen)), "LFO1");
    EXPECT_EQ(target->getSource(), source);
}

TEST(SkinEndToEnd, AKeyPressedOnTheInstrumentsKeyboardPlaysAVoiceUntilReleased)
{
    qv_test::TempFolderRoot folders("qv_skin_e2e_keys_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor("DEZE"), error)) << error;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    ASSERT_TRUE(revealControl(vm, "Keys", false));
    auto* keys = findInSkin<QV_View_KeyboardV2>(vm, "Keys");
    ASSERT_NE(keys, nullptr);
    QV_AudioMan* engine = editor.getEditorInterface()->getAudioMan();
    qv_test::startHostEngine(*engine, 48000.0);
    std::vector<float> in(256, 0.0f), left(256), right(256);
    // Seconds of output, rendered in 256-frame host blocks.
    const auto play = [&](double seconds) {
        std::vector<float> out;
        for (int n = 0; n < static_cast<int>(seconds * 48000 / 256); ++n) {
            qv_test::renderHostBlock(*engine, in.data(), in.data(), left.data(), right.data(), 256, 120.0);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    };
    EXPECT_EQ(render_test::rms(play(0.25), 0), 0.0);

    // Low on a white key of the second octave, below the black keys.
    const QV_Point key{std::floor(keys->bounds.x + keys->octaveWidth + keys->whiteWidth / 2),
                       std::floor(keys->bounds.y + keys->bounds.height - 4)};
    const int32_t note = keys->noteAt(key);
    ASSERT_GE(note, 0);
    vm->handleMouseDown(key, 0);
    const double played = render_test::rms(play(0.25), 0);
    EXPECT_GT(played, 1e-3) << "the press starts a voice";
    vm->idle();
    EXPECT_TRUE(keys->isNoteHeld(note));

    vm->handleMouseUp(key);
    play(3.0);
    EXPECT_LT(render_test::rms(play(0.25), 0), played * 0.01) << "the release ends the note";
    vm->idle();
    EXPECT_FALSE(keys->isNoteHeld(note));
}

// No modulation uses the followers at the defaults, so they idle; the
// editor's meters keep them running while they are in sight, and only then.
TEST(SkinEndToEnd, FollowerMetersInSightKeepTheirFollowerRunningAndMoveWithATone)
{
    qv_test::TempFolderRoot folders("qv_skin_e2e_followers_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor("RID9"), error)) << error;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    QV_AudioMan* engine = editor.getEditorInterface()->getAudioMan(); // outlives the editor
    const params_Info* follower = engine->findParameter("EF1", "Levl");
    ASSERT_NE(follower, nullptr);
    const QV_AudioObject* module = engine->getModule(follower->moduleID);
    vm->idle();
    EXPECT_FALSE(module->hasFlag(k_moduleAlwaysEnabled)) << "the equaliser page hides the followers' meters";
    ASSERT_TRUE(revealControl(vm, "Follower1LevelMeter", false)) << "the followers' page";
    vm->idle();
    EXPECT_TRUE(module->hasFlag(k_moduleAlwaysEnabled));
    auto* level = findInSkin<QV_View_Meter>(vm, "Follower1LevelMeter");
    auto* input = findInSkin<QV_View_Meter>(vm, "Follower1InputMeter");
    ASSERT_TRUE(level && input);
    qv_test::startHostEngine(*engine, 48000.0);
    std::vector<float> tone(256), silence(256, 0.0f), left(256), right(256);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 750.0 * double(i) / 48000.0);
    const auto play = [&](const std::vector<float>& in, double seconds) {
        for (int n = 0; n < static_cast<int>(seconds * 48000 / 256); ++n)
            qv_test::renderHostBlock(*engine, in.data(), in.data(), left.data(), right.data(), 256, 120.0);
        vm->idle();
    };
    const float restLevel = level->value, restInput = input->value;
    EXPECT_LT(restInput, -90.0f) << "before any sound the input meter reads silence (its bar fills from there)";

    play(tone, 0.25);
    const float loudLevel = level->value, loudInput = input->value;
    EXPECT_GT(loudLevel, restLevel + 0.2f);
    EXPECT_NE(loudInput, restInput);
    play(silence, 0.5);
    EXPECT_LT(level->value, loudLevel * 0.5f) << "the level falls with the sound";
    EXPECT_LT(input->value, loudInput - 20.0f);

    ASSERT_TRUE(revealControl(vm, "B2GainKnob", false)) << "back to the equaliser page";
    vm->idle();
    EXPECT_FALSE(module->hasFlag(k_moduleAlwaysEnabled)) << "out of sight";
    ASSERT_TRUE(revealControl(vm, "Follower1LevelMeter", false));
    vm->idle();

    // Closed, the editor leaves no module held.
    editor.closeEditor();
    for (int32_t m = 0; m < engine->getNumModules(); ++m) {
        const QV_AudioObject* module = engine->getModule(m);
        EXPECT_TRUE(!module || module->getViewHolds() == 0) << "module " << m;
    }
    EXPECT_FALSE(module->hasFlag(k_moduleAlwaysEnabled));
}

// The bar a level meter draws, in pixels along its travel from the minimum's
// end (the bottom, or the left), counted down its middle.
int32_t litLength(QV_AGG_ViewMan* vm, QV_View_Meter* meter)
{
    const QV_Rect b = meter->bounds;
    std::unique_ptr<QV_AGG_Context> context(vm->createOffscreenContext({0, 0, b.x + b.width, b.y + b.height}));
    // Only the bar: no background or border to tell it from.
    QV_Colour* background = meter->colours[0];
    QV_Colour* border = meter->colours[1];
    meter->colours[0] = meter->colours[1] = nullptr;
    meter->draw(context.get());
    meter->colours[0] = background;
    meter->colours[1] = border;
    const int32_t travel = int32_t(meter->vertical ? b.height : b.width) - 2;
    int32_t lit = 0;
    for (int32_t i = 0; i < travel; ++i) {
        uint32_t raw = 0;
        const int32_t x = meter->vertical ? int32_t(b.x + b.width / 2) : int32_t(b.x) + 1 + i;
        const int32_t y = meter->vertical ? int32_t(b.y + b.height) - 2 - i : int32_t(b.y + b.height / 2);
        context->getPixel(&raw, x, y);
        if (raw != 0) ++lit;
    }
    return lit;
}

// The engine's input and output peaks run from -100 to +6 dB: their meters
// are empty at silence, and a tone at -6 dB fills the input's to the -6 dB
// point of its travel.
TEST(SkinEndToEnd, TitleBarLevelMetersAreEmptyAtSilenceAndFillToATonesLevel)
{
    const struct
    {
        const char* code;
        int32_t meters;
    } editions[] = {{"QVEQ", 2}, {"RID9", 2}, {"DEZE", 1}};
    for (const auto& edition : editions) {
        SCOPED_TRACE(edition.code);
        qv_test::TempFolderRoot folders("qv_skin_e2e_levels_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(edition.code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        QV_AudioMan* engine = editor.getEditorInterface()->getAudioMan();
        const params_Info* inPeak = engine->findParameter("PCore", "inPeak");
        const params_Info* outPeak = engine->findParameter("PCore", "outPeak");
        ASSERT_TRUE(inPeak && outPeak);
        std::vector<QV_ViewControl*> all;
        vm->getRootPane()->findControlsOfType("Meter", all);
        QV_View_Meter* input = nullptr;
        std::vector<QV_View_Meter*> levels;
        for (QV_ViewControl* c : all) {
            const params_Info* p = c->getParamInfo(0);
            // Level meters on pages not shown (R9's setup page) are not the title bar's.
            if (!p || (p->ParamID != inPeak->ParamID && p->ParamID != outPeak->ParamID) || !c->isVisible(true))
                continue;
            levels.push_back(dynamic_cast<QV_View_Meter*>(c));
            if (p->ParamID == inPeak->ParamID) input = levels.back();
        }
        ASSERT_EQ(int32_t(levels.size()), edition.meters);

        qv_test::startHostEngine(*engine, 48000.0);
        std::vector<float> tone(256), silence(256, 0.0f), left(256), right(256);
        const double amplitude = std::pow(10.0, -6.0 / 20.0);
        const auto play = [&](const std::vector<float>& in, double seconds) {
            for (int n = 0; n < static_cast<int>(seconds * 48000 / 256); ++n)
                qv_test::renderHostBlock(*engine, in.data(), in.data(), left.data(), right.data(), 256, 120.0);
            vm->idle();
        };
        play(silence, 0.1);
        for (QV_View_Meter* meter : levels) {
            SCOPED_TRACE(meter->getName());
            EXPECT_LE(meter->value, -99.0f);
            EXPECT_EQ(litLength(vm, meter), 0) << "empty at silence";
        }
        if (!input) continue; // the instrument's output stays silent without notes
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(amplitude * std::sin(2.0 * M_PI * 750.0 * double(i) / 48000.0));
        play(tone, 0.25);
        EXPECT_NEAR(input->value, -6.0f, 0.5f);
        const float travel = (input->vertical ? input->bounds.height : input->bounds.width) - 2.0f;
        EXPECT_NEAR(litLength(vm, input), travel * 94.0f / 106.0f, 1.5f) << "filled to the -6 dB point";
    }
}

// While a control is dragged, the information display shows the parameter's
// name and the same text as the value display of that parameter: "2.35kHz"
// under a cutoff knob, not its bare "110.00". Most knobs leave their own
// formatter to the skin's value display; some controls (pads, dials) have
// no display of their own and report through the displays of their knobs.
TEST(SkinEndToEnd, TheInformationDisplayReadsATouchedControlsValueAsItsValueDisplayDoes)
{
    const struct
    {
        const char* code;
        std::vector<const char*> controls;
    } editions[] = {
        {"QVEQ", {"F1CutKnob", "B1QKnob", "OutputKnob", "F1XYPad", "Env1AtkKnob"}},
        {"RID9", {"B1FreqKnob", "B1QKnob", "B1GainKnob", "SwingKnob"}},
        {"DEZE", {"VcfCutKnob", "AmpEnvAtkKnob", "LfoRateKnob", "EqB1QKnob", "OscDetnKnob", "VcfXYPad", "OutputKnob"}},
    };
    for (const auto& edition : editions) {
        SCOPED_TRACE(edition.code);
        qv_test::TempFolderRoot folders("qv_skin_e2e_hint_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(edition.code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        auto* info = findInSkin<QV_View_InfoDisplay>(vm, "InfoDisplay");
        ASSERT_NE(info, nullptr);
        std::vector<QV_ViewControl*> displays;
        vm->getRootPane()->findControlsOfType("Display", displays);
        for (const char* name : edition.controls) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(revealControl(vm, name, true));
            auto* control = findInSkin<QV_ViewControl>(vm, name);
            ASSERT_NE(control, nullptr);
            editor.drawAll();
            info->displayTime = 0;
            QV_FeedbackRecord* hint = vm->getHintRecord(0);
            ASSERT_NE(hint, nullptr);
            hint->tag[0] = hint->text[0] = 0;

            const QV_Point at = centreOf(control);
            dragThrough(vm, {at, {at.x + 3, at.y - 4}, {at.x + 6, at.y - 9}});

            EXPECT_GT(info->displayTime, 0) << "the hint is shown";
            EXPECT_EQ(info->shownHint, 0);
            // The parameter the hint names is one of the control's, and a
            // value display of it prints the hint's text.
            const params_Info* named = nullptr;
            for (int32_t port = 0; port < control->getNumPorts(); ++port)
                if (const params_Info* p = control->getParamInfo(port))
                    if (std::string(p->name) == hint->tag) named = p;
            ASSERT_NE(named, nullptr) << "hint names '" << hint->tag << "'";
            std::string shown;
            for (QV_ViewControl* c : displays) {
                auto* display = dynamic_cast<QV_View_Display*>(c);
                if (!display || display->ports[2].parameter != named) continue;
                char text[80] = {};
                display->getShownText(text, sizeof text);
                shown = text;
                break;
            }
            ASSERT_FALSE(shown.empty()) << "no value display prints " << named->name;
            EXPECT_EQ(std::string(hint->text), shown);
        }
    }
}
} // namespace
