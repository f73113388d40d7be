// The on-screen keyboard playing the instrument edition through the
// engine-backed editor interface: a press starts a voice, the held-key block
// lights the key while it sounds, and the release ends the note.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "EngineViewInterface.h"
#include "ViewManFixture.h"
#include "controls/QV_View_Keyboard.h"
#include "editors/QV_Editors.h"
#include "support/EditionHost.h"
#include "support/TempFolder.h"

namespace {

// Root mean square of a block of samples, so a sounding voice shows as a positive level and
// silence as exactly zero; an empty block returns 0 rather than dividing by zero.
double rms(const std::vector<float>& x)
{
    double s = 0;
    for (float v : x) s += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / double(x.size()));
}

TEST(KeyboardOnTheInstrument, PressPlaysAVoiceLightsTheKeyAndReleaseEndsIt)
{
    qv_test::TempFolderRoot folders("qv_keys_");
    QV_installAllControlTypes();
    qv_test::EditionHost host(EQ_AudioMan::k_codeDEZE);
    // The interface passes the views' parameter traffic to the host's engine, so the keyboard
    // ports connected below reach the instrument.
    qv_test::EngineViewInterface vi(&host.engine);
    const QV_PluginInfo info = qv_test::makeTestPluginInfo("VellumcrestKT");
    auto vm = std::make_unique<qv_test::TestViewMan>(&vi, 800, 480);
    vm->setPluginInfo(&info);
    vm->registerDefaults();
    QV_ViewControl* root = vm->createControl("Pane", nullptr);
    ASSERT_NE(root, nullptr);
    *root->getBounds() = QV_Rect{0, 0, 800, 480};
    vm->registerControl(root, false);
    root->visible = true;

    const QV_Rect bounds{16, 380, 648, 90};
    auto* keys = dynamic_cast<QV_View_KeyboardV2*>(vm->createControl("KeyboardV2", &bounds));
    ASSERT_NE(keys, nullptr);
    root->addChildControl(keys, k_allLayers, false);
    keys->visible = true;
    // Outside edit mode a press plays a note instead of selecting the control for layout.
    keys->setEditMode(false);
    vm->updateTimerChain();
    // The three ports carry the note number, its velocity and the pressed state; each must find
    // its parameter or the test stops here.
    ASSERT_TRUE(keys->connectParameter("InternalKey", "VCC", "RNote", nullptr));
    ASSERT_TRUE(keys->connectParameter("InternalVel", "VCC", "RVel", nullptr));
    ASSERT_TRUE(keys->connectParameter("KeyPressed", "VCC", "KeyP", nullptr));
    keys->setProperty("controlMode", 0, "1");

    const std::vector<float> quarter(12000, 0.0f);
    // Before any press the engine renders pure silence, so the level measured later comes from the
    // press alone.
    EXPECT_EQ(rms(host.render(quarter, {}, {256})), 0.0);

    // Middle C: fourth octave of the keyboard, near the bottom of a white key.
    const QV_Point c4{bounds.x + 2 * keys->octaveWidth + 3, bounds.y + 80};
    // The held-key checks below ask for note 60, so the point must land on that key.
    const int32_t note = keys->noteAt(c4);
    ASSERT_EQ(note, 60);
    ASSERT_TRUE(keys->mouseDown(c4, 0));
    const double played = rms(host.render(quarter, {}, {256}));
    EXPECT_GT(played, 1e-3) << "the press starts a voice";
    // idle lets the view read the engine's held-key block; without it the check after would see a
    // stale state.
    vm->idle();
    EXPECT_TRUE(keys->isNoteHeld(60)) << "the engine's held-key block lights the key";

    keys->mouseUp(c4, 0);
    // 144000 samples of silence give the released voice time to fade before the level is compared
    // with 1% of the played one.
    host.render(std::vector<float>(48000 * 3, 0.0f), {}, {256});
    EXPECT_LT(rms(host.render(quarter, {}, {256})), played * 0.01) << "the release ends the note";
    vm->idle();
    EXPECT_FALSE(keys->isNoteHeld(60));
    vm.reset();
}

} // namespace
