// The built-in skins' MIDI learn: every skin opens its overlay from the title
// bar's button and links a pair of knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "SkinEditors.h"
#include "controls/QV_View_LayerSelector.h"
#include "Snapshot.h"
#include "editors/QV_View_ControlLink.h"
#include "editors/QV_View_MidiLearnPane.h"
#include "engine/QV_AudioMan.h"
#include "files/QV_PreferencesView.h"
#include "params/MidiAssignMap.h"
#include "platform/window/QV_DialogProvider.h"
#include "render/QV_Colour.h"
#include "render/QV_AGG_Context.h"
#include "EngineViewInterface.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

// For each skin, the named link must join two controls and carry both graphics, and the learn
// overlay must start closed. A press on the title bar's button opens it, and pixels read before
// and after show a veil and a lit button. A second press closes it and must restore the button's
// pixel exactly.
TEST(SkinMidiLearn, EverySkinOpensItsOverlayFromTheTitleBarAndLinksAPair)
{
    // One skin edition and the name of the ControlLink its skin must hold.
    struct Case
    {
        const char* code;
        const char* link;
    };
    for (const Case& c : {Case{"QVEQ", "FilterCutLink"}, Case{"RID9", "PeakGainLink"}, Case{"DEZE", "OscVolumeLink"}}) {
        // Every failure below is tagged with the edition, since the three cases share one loop
        // body.
        SCOPED_TRACE(c.code);
        // Declared before the editor, so within each pass the folder root outlives the editor that
        // uses it.
        qv_test::TempFolderRoot folders("qv_skin_learn_");
        // Started before the editor opens, so the capture covers everything logged while the skin
        // loads.
        qv_test::LogCapture log;
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(c.code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        EXPECT_FALSE(log.has("WOOOPS"));

        auto* link = findInSkin<QV_View_ControlLink>(vm, c.link);
        ASSERT_NE(link, nullptr);
        // Both ends of the link, indices 0 and 1, must be bound to controls.
        EXPECT_NE(link->getLinkedControl(0), nullptr);
        EXPECT_NE(link->getLinkedControl(1), nullptr);
        EXPECT_NE(link->getGraphic(QV_View_ControlLink::k_graphicBackground), nullptr);
        EXPECT_NE(link->getGraphic(QV_View_ControlLink::k_graphicActive), nullptr);

        auto* overlay = findInSkin<QV_View_MidiLearnPane>(vm, "MidiLearnPane");
        ASSERT_NE(overlay, nullptr);
        EXPECT_FALSE(overlay->isVisible(false)) << "closed until its button opens it";
        // The view manager's own flag must agree with the overlay's visibility, here and again
        // after the press.
        EXPECT_FALSE(vm->isMidiLearnPaneOpen());
        auto* button = findInSkin<QV_ViewControl>(vm, "MidiLearnButton");
        ASSERT_NE(button, nullptr);
        const QV_Rect* at = button->getBounds();
        // This first full drawing supplies the 'before' pixels that the veil and the lit button
        // are compared against.
        editor.drawAll();
        QV_AGG_Context* window = editor.getContext();
        ASSERT_NE(window, nullptr);
        const QV_Rect* area = overlay->getBounds();
        // Sample spot 4 pixels in from the overlay's bottom-right corner: an overlay at x 0 and y
        // 0 that is 800 by 600 is sampled at 796, 596.
        const int32_t px = static_cast<int32_t>(area->x + area->width - 4);
        const int32_t py = static_cast<int32_t>(area->y + area->height - 4);
        uint32_t before = 0, after = 0;
        // Read before the press, so it holds the editor without the veil.
        window->getPixel(&before, px, py);
        // Inside the button's frame, left of its caption.
        const int32_t bx = static_cast<int32_t>(at->x + 2), by = static_cast<int32_t>(at->y + at->height / 2);
        uint32_t off = 0, on = 0;
        // The button's unlit pixel, taken from the same first drawing.
        window->getPixel(&off, bx, by);
        // Only mouseDown is sent, 2 pixels in from the button's top-left corner, and that alone
        // must open the overlay.
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        EXPECT_TRUE(overlay->isVisible(false));
        EXPECT_TRUE(vm->isMidiLearnPaneOpen());
        // Redrawn so the pixels reflect the open overlay.
        editor.drawAll();
        window->getPixel(&after, px, py);
        // Only the low byte is compared, the byte the end-to-end test below reads as red; the veil
        // must lower it at that spot.
        EXPECT_LT(after & 0xff, before & 0xff) << "the veil darkens the editor";
        // The button shows that learning is on, as the title bar's other
        // toggles show their open pages, and its caption stays legible.
        window->getPixel(&on, bx, by);
        // Alpha is masked off, so only the three colour bytes must change between the off and on
        // drawings.
        EXPECT_NE(on & 0xffffffu, off & 0xffffffu) << "the button looks the same off and on";
        // The button's colour slot 3 is taken as its lit fill, and the caption's slot 1 as its
        // text colour.
        QV_Colour* lit = button->colours[3];
        auto* caption = findInSkin<QV_ViewControl>(vm, "MidiLearnButtonLabel");
        ASSERT_TRUE(lit && caption && caption->colours[1]);
        // The packed colour keeps its first channel in the top byte while the pixel keeps it in
        // the low byte, so the shifts reverse the upper three bytes and drop the lowest:
        // 0x11223344 becomes 0x332211.
        const uint32_t packed = lit->getPacked();
        EXPECT_EQ(on & 0xffffffu,
                  ((packed >> 24) & 0xff) | (((packed >> 16) & 0xff) << 8) | (((packed >> 8) & 0xff) << 16))
            << std::hex << on;
        // The caption's colour against the lit fill must reach a contrast ratio of at least 4.5.
        EXPECT_GE(QV_contrastRatio(caption->colours[1]->getPacked(), packed), 4.5f);
        // Only when QV_SKIN_PICTURES is set, the drawn window is saved as a PNG named after the
        // edition, for looking at by eye.
        if (const char* folder = std::getenv("QV_SKIN_PICTURES"))
            writeRgbaPng(std::string(folder) + "/learn-" + c.code + ".png", window->getPixels(), window->getWidth(),
                         window->getHeight(), window->getStride() * 4);
        // The overlay marks the linked knobs and the link.
        const auto& covered = overlay->getCoveredControls();
        // Only the link and its first linked knob are looked up in the covered list; the second
        // knob is not checked here.
        for (QV_ViewControl* marked : {static_cast<QV_ViewControl*>(link), link->getLinkedControl(0)})
            EXPECT_NE(std::find(covered.begin(), covered.end(), marked), covered.end()) << marked->getName();
        // A second press on the same spot toggles the overlay shut.
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        EXPECT_FALSE(overlay->isVisible(false));
        editor.drawAll();
        window->getPixel(&on, bx, by);
        // All four bytes, alpha included, must return to the unlit reading.
        EXPECT_EQ(on, off) << "off again";
    }
}

// Shown, with every container above it.
bool onScreen(const QV_ViewControl* c)
{
    // Climbs from the control through its parents; one hidden level hides it, and a null control
    // counts as shown.
    for (; c; c = c->getParentControl())
        if (!c->isVisible(false)) return false;
    return true;
}

// Draws the whole editor, then reads the area row by row, left to right, so two readings of one
// area line up index for index.
std::vector<uint32_t> pixelsIn(SnapshotEditor& editor, const QV_Rect& area)
{
    editor.drawAll();
    std::vector<uint32_t> out;
    // The casts truncate toward zero: x 10.7 with width 5 reads columns 10 to 14.
    for (auto y = static_cast<int32_t>(area.y); y < static_cast<int32_t>(area.y + area.height); ++y)
        for (auto x = static_cast<int32_t>(area.x); x < static_cast<int32_t>(area.x + area.width); ++x) {
            uint32_t p = 0;
            editor.getContext()->getPixel(&p, x, y);
            out.push_back(p);
        }
    return out;
}

// The title bar's page tabs switch pages under the open overlay: the marks
// follow the page shown, as if the overlay had been opened on it.
TEST(SkinMidiLearn, PageTabsUnderTheOverlayMoveTheMarksToTheNewPage)
{
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot folders("qv_skin_learn_pages_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        auto* overlay = findInSkin<QV_View_MidiLearnPane>(vm, "MidiLearnPane");
        auto* button = findInSkin<QV_ViewControl>(vm, "MidiLearnButton");
        auto* tabs = findInSkin<QV_View_LayerSelector>(vm, "PageSelector");
        // The first client pane holds the pages as layers, and the test needs it to start on layer
        // 0.
        ASSERT_TRUE(overlay && button && tabs && tabs->clientPanes[0]);
        QV_ViewControl* pages = tabs->clientPanes[0];
        ASSERT_EQ(pages->getCurrentLayer(), 0);
        // Presses and releases through the view manager's full mouse path, then idles eight times
        // so queued work runs; spot moves each press further right along the button.
        const auto toggleOverlay = [&](int32_t spot) {
            const QV_Point at{button->bounds.x + 2 + static_cast<float>(spot), button->bounds.y + 2};
            vm->handleMouseDown(at, 0);
            vm->handleMouseUp(at);
            for (int i = 0; i < 8; ++i) vm->idle();
        };
        toggleOverlay(0);
        ASSERT_TRUE(overlay->isVisible(false));
        // A copy, because the overlay rebuilds its list after the page changes.
        const std::vector<QV_ViewControl*> firstPage = overlay->getCoveredControls();

        // The second tab, pressed where the host's window delivers it.
        const float tab = (tabs->bounds.width - 2) / static_cast<float>(pages->getNumLayers());
        // One and a half tabs in from the inner left edge is the second tab's middle: with tab 100
        // and x 0 the press lands at x 151.
        const QV_Point second{tabs->bounds.x + 1 + tab * 1.5f, tabs->bounds.y + tabs->bounds.height / 2};
        vm->handleMouseDown(second, 0);
        vm->handleMouseUp(second);
        // The press alone must switch the layer, before any idle.
        ASSERT_EQ(pages->getCurrentLayer(), 1);
        // Drawn before the list is rebuilt: the spots of the first page's
        // marks are already as the second page leaves them.
        const std::vector<uint32_t> meanwhile = pixelsIn(editor, overlay->bounds);
        // The idles let the overlay rebuild its covered list for the new page.
        for (int i = 0; i < 8; ++i) vm->idle();
        const auto& now = overlay->getCoveredControls();
        int32_t marked = 0;
        std::string hidden;
        // Only learnable controls count as marks; the name of each one not on screen is collected.
        for (QV_ViewControl* c : now)
            if (c->isMidiLearnable()) {
                ++marked;
                if (!onScreen(c)) hidden += std::string(" ") + c->getName();
            }
        EXPECT_GT(marked, 0) << "the second page's controls are marked";
        EXPECT_EQ(hidden, "") << "marked but hidden";
        // The rebuilt list must differ from the first page's.
        EXPECT_NE(now, firstPage);
        // The drawing after the rebuild, compared spot by spot with the one before it.
        const std::vector<uint32_t> switched = pixelsIn(editor, overlay->bounds);
        const auto overlayWidth = static_cast<int32_t>(overlay->bounds.width);
        const auto overlayHeight = static_cast<int32_t>(overlay->bounds.height);
        int32_t spots = 0, stale = 0;
        // For each first-page mark clear of second-page marks, the area 2 pixels around it must
        // look the same before and after the rebuild; any difference counts it as stale.
        for (QV_ViewControl* old : firstPage) {
            if (!old->isMidiLearnable()) continue;
            // The first page's mark, where no mark of the second page lies.
            const QV_Rect r = old->bounds;
            // The 4-pixel margin also skips marks that merely sit beside a second-page mark.
            const bool overlapped = std::any_of(now.begin(), now.end(), [&](QV_ViewControl* c) {
                const QV_Rect& b = c->bounds;
                return c->isMidiLearnable() && b.x < r.x + r.width + 4 && r.x < b.x + b.width + 4 &&
                       b.y < r.y + r.height + 4 && r.y < b.y + b.height + 4;
            });
            if (overlapped) continue;
            ++spots;
            bool differs = false;
            for (auto y = static_cast<int32_t>(r.y - 2); y < static_cast<int32_t>(r.y + r.height + 2); ++y)
                for (auto x = static_cast<int32_t>(r.x - 2); x < static_cast<int32_t>(r.x + r.width + 2); ++x) {
                    // Screen coordinates become an index into the row-major reading, whose rows
                    // are the overlay's truncated width long; points outside the overlay are
                    // skipped.
                    const int32_t ox = x - static_cast<int32_t>(overlay->bounds.x);
                    const int32_t oy = y - static_cast<int32_t>(overlay->bounds.y);
                    if (ox < 0 || oy < 0 || ox >= overlayWidth || oy >= overlayHeight) continue;
                    const size_t at = static_cast<size_t>(oy) * overlayWidth + ox;
                    differs = differs || meanwhile[at] != switched[at];
                }
            if (differs) ++stale;
        }
        // At least one mark must have been checked, or a zero stale count proves nothing.
        EXPECT_GT(spots, 0);
        EXPECT_EQ(stale, 0) << "the first page's marks drawn over the second";

        // Closed and opened again on the second page: the same picture.
        toggleOverlay(1);
        ASSERT_FALSE(overlay->isVisible(false));
        // Spots 1 and 2 press at fresh x positions to close and reopen the overlay.
        toggleOverlay(2);
        ASSERT_TRUE(overlay->isVisible(false));
        // The reopened overlay must draw, pixel for pixel, what the page switch drew.
        EXPECT_TRUE(pixelsIn(editor, overlay->bounds) == switched) << "the marks drawn are those of the page shown";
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
    // The parameter behind the knob's port 0; it must start unassigned, so an assignment found
    // later comes from this learn.
    params_Info* gain = knob->getParamInfo(0);
    ASSERT_NE(gain, nullptr);
    MidiAssignMap* map = vm->getPreferencesView()->getMidiAssign();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->findAssignForParameter(gain->ParamID), nullptr);

    const QV_Rect* at = button->getBounds();
    button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
    ASSERT_TRUE(overlay->isVisible(false));
    // A copy of the knob's bounds.
    const QV_Rect k = *knob->getBounds();
    const QV_Point centre{k.x + k.width / 2, k.y + k.height / 2};
    // A spot inside the knob's mark, away from its outline and pointer.
    const int32_t px = static_cast<int32_t>(k.x + k.width * 0.3f);
    const int32_t py = static_cast<int32_t>(k.y + k.height * 0.7f);
    editor.drawAll();
    uint32_t unassigned = 0;
    // The spot's pixel while the parameter has no assignment.
    editor.getContext()->getPixel(&unassigned, px, py);

    // A press at the knob's centre through the open overlay; the call must return false and leave
    // the gain armed for learning.
    EXPECT_FALSE(overlay->mouseDown(centre, 0));
    EXPECT_TRUE(vm->isInMidiLearnSelection(gain->ParamID));
    QV_AudioMan* engine = editor.getEditorInterface()->getAudioMan();
    ASSERT_NE(engine, nullptr);
    // Controller 21 is sent straight to the engine, the number the learnt assignment must carry.
    engine->handleMidiController(0, 21, 64, 0);
    // The engine's timer thread stores the learn, then tells the editor.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms, pulling the engine's messages into the editor, until the map holds the
    // gain's assignment or 60 seconds pass; the body runs at least once.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        editor.getEditorInterface()->fetchInterComMessages();
    } while (!map->findAssignForParameter(gain->ParamID) && std::chrono::steady_clock::now() < end);

    const MidiAssign* learnt = map->findAssignForParameter(gain->ParamID);
    ASSERT_NE(learnt, nullptr) << "the editor's map was reloaded";
    EXPECT_EQ(learnt->controller, 21);
    // The overlay's recorded count must equal MidiAssignMap's static write count after the learn.
    EXPECT_EQ(overlay->getLastWriteCount(), static_cast<int32_t>(MidiAssignMap::getWriteCount()));
    editor.drawAll();
    uint32_t assigned = 0;
    editor.getContext()->getPixel(&assigned, px, py);
    // Bytes 1 and 0 of a pixel, read as green and red.
    const auto green = [](uint32_t raw) { return static_cast<int32_t>((raw >> 8) & 0xff); };
    const auto red = [](uint32_t raw) { return static_cast<int32_t>(raw & 0xff); };
    // Green must lead red by over 20 more than before: an unassigned 80 green and 60 red gives 20,
    // so the assigned lead must exceed 40, as 150 and 90 does.
    EXPECT_GT(green(assigned) - red(assigned), green(unassigned) - red(unassigned) + 20)
        << "the knob's mark is filled with \"CC set\"";
}

} // namespace
