// The built-in skins' MIDI map: every skin's "MIDI Map" button opens the
// assignment table under the name the engine's messages use, with its scroll
// and delete art and the pane that "Delete All" shows, all inside the editor.
#include <gtest/gtest.h>

#include <string>

#include "SkinEditors.h"
#include "Snapshot.h"
#include "controls/QV_View_Button.h"
#include "controls/QV_View_Label.h"
#include "editors/QV_View_MidiAssignMenu.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

QV_ViewControl* find(QV_AGG_ViewMan* vm, const char* name)
{
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    return root ? dynamic_cast<QV_ViewControl*>(root->findByName(name)) : nullptr;
}

TEST(SkinMidiMap, EverySkinOpensTheAssignmentTableFromItsButton)
{
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot folders("qv_skin_midimap_");
        SnapshotEditor editor;
        SnapshotOptions options;
        options.edition = code;
        options.scale = 1.0f;
        options.skinFolder = QV_SKINS_DIR;
        std::string error;
        qv_test::LogCapture log;
        ASSERT_TRUE(editor.open(options, error)) << error;
        EXPECT_FALSE(log.has("WOOOPS"));
        QV_AGG_ViewMan* vm = editor.getViewMan();
        auto* table = dynamic_cast<QV_View_MidiAssignMenu*>(find(vm, "MidiAssignMenu"));
        ASSERT_NE(table, nullptr);
        QV_ViewControl* pane = find(vm, "MidiMapPane");
        QV_ViewControl* button = find(vm, "MidiMapButton");
        ASSERT_TRUE(pane && button);
        EXPECT_FALSE(table->isVisible(false)) << "hidden until asked for";
        ASSERT_NE(table->deleteAllPane, nullptr);
        EXPECT_STREQ(table->deleteAllPane->getName(), "MidiMapClearPane");
        for (int32_t slot = 0; slot < 3; ++slot) EXPECT_NE(table->getGraphic(slot), nullptr) << slot;

        const QV_Rect* at = button->getBounds();
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        EXPECT_TRUE(table->isVisible(false));
        EXPECT_FALSE(table->deleteAllPane->isVisible(false));
        // The table, as sized by its layout, lies inside its pane and the editor.
        const QV_Rect& t = table->bounds;
        const QV_Rect* p = pane->getBounds();
        const QV_Rect* r = vm->getRootPane()->getBounds();
        EXPECT_LE(t.x + t.width, p->x + p->width);
        EXPECT_LE(t.y + t.height, p->y + p->height);
        EXPECT_LE(p->x + p->width, r->x + r->width);
        EXPECT_LE(p->y + p->height, r->y + r->height);
        // The button stays reachable to close the pane again.
        EXPECT_EQ(vm->getRootPane()->getControlInPoint({at->x + 2, at->y + 2}, false, nullptr), button);
    }
}

// Walks the visible controls that are not the pane, inside it or holding it,
// and names each one the open pane covers only in part: a page label cut by
// the pane's edge.
void collectCutByPane(QV_ViewControl* c, QV_ViewControl* pane, std::string& cut)
{
    for (; c; c = c->getNextSiblingControl()) {
        if (c == pane || !c->isVisible(false)) continue;
        const QV_Rect a = *c->getBounds(), b = *pane->getBounds();
        const bool overlaps =
            a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
        const bool inside =
            a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
        const bool holdsPane =
            !inside && a.x <= b.x && a.y <= b.y && a.x + a.width >= b.x + b.width && a.y + a.height >= b.y + b.height;
        if (overlaps && !inside && !holdsPane) cut += std::string(c->getName()) + ";";
        if (holdsPane) collectCutByPane(c->getFirstChildControl(), pane, cut);
    }
}

TEST(SkinMidiMap, TheOpenTableCoversThePageWithoutCuttingItsLabels)
{
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot folders("qv_skin_midimap_cover_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        QV_ViewControl* pane = find(vm, "MidiMapPane");
        QV_ViewControl* button = find(vm, "MidiMapButton");
        ASSERT_TRUE(pane && button);
        const QV_Rect* at = button->getBounds();
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        ASSERT_TRUE(pane->isVisible(false));
        std::string cut;
        collectCutByPane(vm->getRootPane(), pane, cut);
        EXPECT_EQ(cut, "") << "shown in part beside the open MIDI map";
    }
}

TEST(SkinMidiMap, DeleteAllAsksWithLabelledPushButtons)
{
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot folders("qv_skin_midimap_clear_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        QV_ViewControl* pane = find(vm, "MidiMapPane");
        QV_ViewControl* ask = find(vm, "MidiMapClearPane");
        ASSERT_TRUE(pane && ask);
        pane->setVisible(true, k_allLayers, false);
        // As "Delete All" opens it: shown, in front of the table.
        ask->setVisible(true, k_allLayers, false);
        ask->moveToLast();
        const struct
        {
            const char* button;
            const char* caption;
        } cases[] = {{"MidiMapClearYes", "Delete"}, {"MidiMapClearNo", "Cancel"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.caption);
            auto* button = dynamic_cast<QV_View_Button*>(find(vm, c.button));
            auto* label = findInSkin<QV_View_Label>(vm, (std::string(c.button) + "Label").c_str());
            ASSERT_TRUE(button && label);
            EXPECT_STREQ(label->getText(), c.caption);
            // A push button wide enough for its caption, not a tick box
            // with the caption beside it.
            const QV_Rect b = *button->getBounds(), l = *label->getBounds();
            EXPECT_EQ(label->getParentControl(), button);
            EXPECT_GE(b.width, 3 * b.height);
            EXPECT_TRUE(l.x >= b.x && l.y >= b.y && l.x + l.width <= b.x + b.width && l.y + l.height <= b.y + b.height);
            // A press on the caption is a press on the button.
            const QV_Point centre{l.x + l.width / 2, l.y + l.height / 2};
            QV_ViewControl* hit = vm->getRootPane()->getControlInPoint(centre, false, nullptr);
            EXPECT_EQ(hit, button) << (hit ? hit->getName() : "nothing");
        }
    }
}

} // namespace
