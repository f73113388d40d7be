// The built-in skins' MIDI learn: every skin opens its overlay from the title
// bar's button and links a pair of knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "SkinEditors.h"
#include "Snapshot.h"
#include "editors/QV_View_ControlLink.h"
#include "editors/QV_View_MidiLearnPane.h"
#include "engine/QV_AudioMan.h"
#include "files/QV_PreferencesView.h"
#include "params/MidiAssignMap.h"
#include "render/QV_AGG_Context.h"
#include "EngineViewInterface.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

TEST(SkinMidiLearn, EverySkinOpensItsOverlayFromTheTitleBarAndLinksAPair)
{
    struct Case
    {
        const char* code;
        const char* link;
    };
    for (const Case& c : {Case{"QVEQ", "FilterCutLink"}, Case{"RID9", "PeakGainLink"}, Case{"DEZE", "OscVolumeLink"}}) {
        SCOPED_TRACE(c.code);
        qv_test::TempFolderRoot folders("qv_skin_learn_");
        qv_test::LogCapture log;
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(c.code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        EXPECT_FALSE(log.has("WOOOPS"));

        auto* link = findInSkin<QV_View_ControlLink>(vm, c.link);
        ASSERT_NE(link, nullptr);
        EXPECT_NE(link->getLinkedControl(0), nullptr);
        EXPECT_NE(link->getLinkedControl(1), nullptr);
        EXPECT_NE(link->getGraphic(QV_View_ControlLink::k_graphicBackground), nullptr);
        EXPECT_NE(link->getGraphic(QV_View_ControlLink::k_graphicActive), nullptr);

        auto* overlay = findInSkin<QV_View_MidiLearnPane>(vm, "MidiLearnPane");
        ASSERT_NE(overlay, nullptr);
        EXPECT_FALSE(overlay->isVisible(false)) << "closed until its button opens it";
        EXPECT_FALSE(vm->isMidiLearnPaneOpen());
        auto* button = findInSkin<QV_ViewControl>(vm, "MidiLearnButton");
        ASSERT_NE(button, nullptr);
        const QV_Rect* at = button->getBounds();
        editor.drawAll();
        QV_AGG_Context* window = editor.getContext();
        ASSERT_NE(window, nullptr);
        const QV_Rect* area = overlay->getBounds();
        const int32_t px = static_cast<int32_t>(area->x + area->width - 4);
        const int32_t py = static_cast<int32_t>(area->y + area->height - 4);
        uint32_t before = 0, after = 0;
        window->getPixel(&before, px, py);
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        EXPECT_TRUE(overlay->isVisible(false));
        EXPECT_TRUE(vm->isMidiLearnPaneOpen());
        editor.drawAll();
        window->getPixel(&after, px, py);
        EXPECT_LT(after & 0xff, before & 0xff) << "the veil darkens the editor";
        if (const char* folder = std::getenv("QV_SKIN_PICTURES"))
            writeRgbaPng(std::string(folder) + "/learn-" + c.code + ".png", window->getPixels(), window->getWidth(),
                         window->getHeight(), window->getStride() * 4);
        // The overlay marks the linked knobs and the link.
        const auto& covered = overlay->getCoveredControls();
        for (QV_ViewControl* marked : {static_cast<QV_ViewControl*>(link), link->getLinkedControl(0)})
            EXPECT_NE(std::find(covered.begin(), covered.end(), marked), covered.end()) << marked->getName();
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        EXPECT_FALSE(overlay->isVisible(false));
    }
}

// Vellumcrest R9 end to end: a band knob armed through the overlay learns the
// controller the engine receives next, and the editor's map and the knob's
// mark follow the engine's message.
TEST(SkinMidiLearn, ABandKnobLearnsAControllerThroughTheEngine)
{
    qv_test::TempFolderRoot folders("qv_skin_learn_e2e_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor("RID9"), error)) << error;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    auto* overlay = findInSkin<QV_View_MidiLearnPane>(vm, "MidiLearnPane");
    auto* button = findInSkin<QV_ViewControl>(vm, "MidiLearnButton");
    auto* knob = findInSkin<QV_ViewControl>(vm, "B2GainKnob");
    ASSERT_TRUE(overlay && button && knob);
    params_Info* gain = knob->getParamInfo(0);
    ASSERT_NE(gain, nullptr);
    MidiAssignMap* map = vm->getPreferencesView()->getMidiAssign();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->findAssignForParameter(gain->ParamID), nullptr);

    const QV_Rect* at = button->getBounds();
    button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
    ASSERT_TRUE(overlay->isVisible(false));
    const QV_Rect k = *knob->getBounds();
    const QV_Point centre{k.x + k.width / 2, k.y + k.height / 2};
    // A spot inside the knob's mark, away from its outline and pointer.
    const int32_t px = static_cast<int32_t>(k.x + k.width * 0.3f);
    const int32_t py = static_cast<int32_t>(k.y + k.height * 0.7f);
    editor.drawAll();
    uint32_t unassigned = 0;
    editor.getContext()->getPixel(&unassigned, px, py);

    EXPECT_FALSE(overlay->mouseDown(centre, 0));
    EXPECT_TRUE(vm->isInMidiLearnSelection(gain->ParamID));
    QV_AudioMan* engine = editor.getEditorInterface()->getAudioMan();
    ASSERT_NE(engine, nullptr);
    engine->handleMidiController(0, 21, 64, 0);
    editor.getEditorInterface()->fetchInterComMessages();

    const MidiAssign* learnt = map->findAssignForParameter(gain->ParamID);
    ASSERT_NE(learnt, nullptr) << "the editor's map was reloaded";
    EXPECT_EQ(learnt->controller, 21);
    EXPECT_EQ(overlay->getLastWriteCount(), static_cast<int32_t>(MidiAssignMap::getWriteCount()));
    editor.drawAll();
    uint32_t assigned = 0;
    editor.getContext()->getPixel(&assigned, px, py);
    const auto green = [](uint32_t raw) { return static_cast<int32_t>((raw >> 8) & 0xff); };
    const auto red = [](uint32_t raw) { return static_cast<int32_t>(raw & 0xff); };
    EXPECT_GT(green(assigned) - red(assigned), green(unassigned) - red(unassigned) + 20)
        << "the knob's mark is filled with \"CC set\"";
}

} // namespace
