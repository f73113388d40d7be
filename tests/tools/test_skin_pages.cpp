// The built-in skins' keyboard and preferences page: the instrument's skin
// has a keyboard bound to its voice circuit, and every skin's preferences
// page opens from its button with its menu listing the editor's preferences and its
// information label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkinEditors.h"
#include "Snapshot.h"
#include "controls/QV_View_Keyboard.h"
#include "controls/QV_View_Label.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "editors/QV_View_PreferencesMenu.h"
#include "platform/window/QV_DialogProvider.h"
#include "support/LogCapture.h"
#include "view/QV_View_BaseModalMessageBox.h"
#include "support/view/ScriptedMenus.h"
#include "support/view/TypingDialogs.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

// Opens the DEZE skin and checks its keyboard's key count, white-key width and mode, three bound
// ports, and art in every graphic slot 0 to 15 except the value and handle slots.
TEST(SkinPages, TheInstrumentSkinPlaysFromItsKeyboard)
{
    qv_test::TempFolderRoot folders("qv_skin_keys_");
    SnapshotEditor editor;
    std::string error;
    ASSERT_TRUE(editor.open(skinOptionsFor("DEZE"), error)) << error;
    auto* keys = findInSkin<QV_View_KeyboardV2>(editor.getViewMan(), "Keys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->keyCount, 61) << "five octaves and the top C from the key art";
    EXPECT_FLOAT_EQ(keys->whiteWidth, 24.0f);
    EXPECT_EQ(keys->controlMode, 1);
    for (int32_t port : {QV_View_KeyboardBase::k_portInternalKey, QV_View_KeyboardBase::k_portInternalVel,
                         QV_View_KeyboardBase::k_portKeyPressed})
        EXPECT_NE(keys->getParamInfo(port), nullptr) << port;
    // The value and handle slots are skipped and need no art.
    for (int32_t slot = 0; slot < 16; ++slot) {
        if (slot == QV_View_KeyboardBase::k_slotValue || slot == QV_View_KeyboardBase::k_slotHandle) continue;
        EXPECT_NE(keys->getGraphic(slot), nullptr) << slot;
    }
}

// Per skin, the preferences pane is absent until the button first opens it. The test then checks
// the menu's first group, the repaint after a quiet store, that the title bar stays clear, the
// button's lit fill and the info label's wrapping.
TEST(SkinPages, EverySkinOpensItsPreferencesPage)
{
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot folders("qv_skin_prefs_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        auto* button = findInSkin<QV_ViewControl>(vm, "PrefsButton");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(findInSkin<QV_ViewControl>(vm, "preferencesPane"), nullptr) << "loaded when first opened";
        // Started only after loading, so just what the press logs is checked.
        qv_test::LogCapture log;
        // The button opens the page the skin does not hold.
        const QV_Rect* at = button->getBounds();
        button->mouseDown(QV_Point{at->x + 2, at->y + 2}, 0);
        EXPECT_FALSE(log.has("preferencesPane still not loaded!!"));
        EXPECT_FALSE(log.has("WOOOPS"));
        auto* pane = findInSkin<QV_ViewControl>(vm, "preferencesPane");
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(pane->isVisible(false));
        auto* menu = findInSkin<QV_View_PreferencesMenu>(vm, "PreferencesMenu");
        ASSERT_NE(menu, nullptr);
        EXPECT_NE(findInSkin<QV_ViewControl>(vm, "PreferencesMenuInfo"), nullptr);
        // Required before groups[0] is read.
        ASSERT_FALSE(menu->groups.empty());
        EXPECT_EQ(menu->groups[0].name, "Editor");
        std::string names;
        // Each shown name is followed by a semicolon, so each search below matches only where an
        // entry's name ends.
        for (const auto& entry : menu->groups[0].entries) names += std::string(entry.shownName()) + ";";
        EXPECT_NE(names.find("Interface size;"), std::string::npos) << names;
        EXPECT_NE(names.find("Image brightness;"), std::string::npos) << names;
        editor.drawAll();
        EXPECT_FALSE(menu->valueCells.empty());
        // A value changed by a store that tells nobody is drawn at the next
        // idle tick, as a fresh drawing of the page draws it.
        {
            // Reads the DefaultUISize cell inset 2 on each side; cell rectangles are relative to
            // the menu, so a 60 by 16 cell at 10, 20 in a menu at 300, 100 reads x 312 to 367 and
            // y 122 to 133.
            auto cellPixels = [&] {
                std::vector<uint32_t> out;
                for (const auto& cell : menu->valueCells) {
                    if (std::string(cell.preference->name) != "DefaultUISize") continue;
                    const QV_Rect r{menu->bounds.x + cell.rect.x + 2, menu->bounds.y + cell.rect.y + 2,
                                    cell.rect.width - 4, cell.rect.height - 4};
                    for (auto y = int32_t(r.y); y < int32_t(r.y + r.height); ++y)
                        for (auto x = int32_t(r.x); x < int32_t(r.x + r.width); ++x) {
                            uint32_t p = 0;
                            editor.getContext()->getPixel(&p, x, y);
                            out.push_back(p);
                        }
                }
                return out;
            };
            vm->idle(); // (what is still to be drawn)
            const std::vector<uint32_t> before = cellPixels();
            // An empty reading would mean no DefaultUISize cell was found, and the comparisons
            // below would prove nothing.
            ASSERT_FALSE(before.empty());
            // Picks 130% when the stored value is 150% and 150% otherwise, so the stored value
            // changes.
            const char* now = vm->getPreference("AllViews", "DefaultUISize", 0);
            vm->setPreferenceQuietly("AllViews", "DefaultUISize", now && std::string(now) == "150%" ? "130%" : "150%",
                                     0, 1, false);
            // Only this idle tick runs between the store and the 'shown' reading.
            vm->idle();
            const std::vector<uint32_t> shown = cellPixels();
            // A full drawing gives the reference: it must differ from 'before' and equal what the
            // idle tick alone drew.
            editor.drawAll();
            EXPECT_NE(cellPixels(), before);
            EXPECT_TRUE(shown == cellPixels()) << "the page still shows the value before";
        }
        // The page leaves the title bar's controls in view.
        for (const char* name : {"MidiLearnButton", "PrefsButton", "MidiMapButton"}) {
            auto* control = findInSkin<QV_ViewControl>(vm, name);
            ASSERT_NE(control, nullptr) << name;
            // Strict comparisons: a control that only touches the pane's edge does not count as
            // under it.
            const QV_Rect a = *control->getBounds(), b = *pane->getBounds();
            const bool under =
                a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
            EXPECT_FALSE(under) << name << " lies under the preferences page";
        }
        // The toggle shows that its page is open: filled in the skin's accent.
        QV_AGG_Context* context = editor.getContext();
        // The skin's accent, which the open toggle must be filled with.
        QV_Colour* accent = vm->findColour("skinTitle");
        ASSERT_TRUE(context && accent);
        uint32_t raw = 0;
        // Sampled at the button's centre from the last full drawing, with the page still open.
        context->getPixel(&raw, int32_t(at->x + at->width / 2), int32_t(at->y + at->height / 2));
        const uint32_t packed = accent->getPacked();
        // The packed colour keeps its first channel in the top byte and the pixel in the low byte,
        // so the three upper bytes are reversed and alpha is dropped.
        EXPECT_EQ(raw & 0xffffffu,
                  ((packed >> 24) & 0xff) | (((packed >> 16) & 0xff) << 8) | (((packed >> 8) & 0xff) << 16))
            << std::hex << raw;
        // Its note is whole: wrapped into lines that the label holds, not
        // cut off on one line.
        auto* info = findInSkin<QV_View_Label>(vm, "PreferencesMenuInfo");
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->fitTextToRect);
        // With a 40-high label, wantedHeight may be at most 50 to pass the next check.
        EXPECT_GT(info->wantedHeight, 10.0f) << "the note was drawn wrapped";
        EXPECT_LE(info->wantedHeight - 10.0f, info->getBounds()->height);
    }
}

// Per skin, the save-preset dialog, a popup menu and two message boxes must take the skin's named
// colours, and their text must reach a contrast ratio of 4.5 against what it lies on.
TEST(SkinPages, TheEditorsDialogsAndMenusTakeTheSkinsColours)
{
    for (const char* code : {"QVEQ", "RID9", "DEZE"}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot folders("qv_skin_dialogs_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        // Set up before the dialog is asked for; its open member is where the shown dialog is
        // read.
        qv_test::TypingDialogs dialogs;
        vm->showSavePresetDialog(nullptr);
        ASSERT_NE(dialogs.open, nullptr);
        // A copy: the dialog goes when it is cancelled below.
        const QV_DialogColours colours = dialogs.open->colours;
        const struct
        {
            const char* name;
            uint32_t given;
        } named[] = {{"skinBackground", colours.background},
                     {"skinText", colours.text},
                     {"skinBorder", colours.border},
                     {"skinTitle", colours.accent}};
        // Each of the dialog's four colours must equal the packed value of the skin colour of that
        // name.
        for (const auto& n : named) {
            QV_Colour* skin = vm->findColour(n.name);
            ASSERT_NE(skin, nullptr) << n.name;
            EXPECT_EQ(n.given, skin->getPacked()) << n.name;
        }
        // The palette built from those colours must keep text at ratio 4.5 or more, and its
        // background within ratio 1.1 of the skin's.
        const QV_DialogPalette p = QV_DialogPalette::from(colours);
        EXPECT_GE(QV_contrastRatio(p.text, p.background), 4.5f);
        EXPECT_LT(QV_contrastRatio(p.background, vm->findColour("skinBackground")->getPacked()), 1.1f)
            << "drawn as dark as the editor beside it";
        vm->cancelDialog();

        // Its popup menus are drawn in the same colours.
        qv_test::ScriptedMenus menus;
        // A ScriptedMenus is in place before the show, so it records the single show and the
        // colours it was given.
        vm->beginMenu(nullptr, {10, 10}, 0);
        vm->addMenuItem(0, 0, "entry", nullptr, 0, nullptr);
        vm->showPopupMenu();
        ASSERT_EQ(menus.shows, 1);
        const QV_DialogColours& menu = menus.shown.colours;
        EXPECT_EQ(menu.background, colours.background);
        EXPECT_EQ(menu.text, colours.text);
        EXPECT_EQ(menu.border, colours.border);
        EXPECT_EQ(menu.accent, colours.accent);

        // The editor's message boxes, the latency box and one with all three
        // buttons: in the skin's background and border, every text legible
        // on what it is drawn on.
        struct Ask : QV_View_BaseModalMessageBox
        {
            using QV_View_BaseModalMessageBox::QV_View_BaseModalMessageBox;
            // Overridden to do nothing, so a confirm has no effect in the test.
            void onConfirmButtonClicked() override {}
        };
        QV_View_BaseLatencyEmergencyMessageBox latency(vm);
        Ask ask("Replace?", "The file exists.", "Yes", &QV_ModalMessageStyle::confirmAbortAndDisagree, vm);
        const uint32_t background = vm->findColour("skinBackground")->getPacked();
        for (QV_View_BaseModalMessageBox* box :
             {static_cast<QV_View_BaseModalMessageBox*>(&latency), static_cast<QV_View_BaseModalMessageBox*>(&ask)}) {
            SCOPED_TRACE(box->getHeadline());
            // init must succeed before boxPane and the labels are read.
            ASSERT_TRUE(box->init());
            ASSERT_NE(box->boxPane->getColour(0), nullptr);
            EXPECT_EQ(box->boxPane->getColour(0)->getPacked(), background);
            // When the skin's "Pane 5891" sits directly in this box's pane, the headline is
            // checked against that pane's colour 0 instead of the background.
            QV_ViewControl* bar = findInSkin<QV_ViewControl>(vm, "Pane 5891");
            const bool onBar = bar && bar->getParentControl() == box->boxPane;
            for (QV_ViewControl* text : {box->headlineLabel, box->messageLabel, box->confirmLabelControl,
                                         box->abortLabel, box->disagreeLabel}) {
                // Labels a box does not have are null and skipped.
                if (!text) continue;
                ASSERT_NE(text->getColour(1), nullptr) << text->getName();
                const uint32_t fill = onBar && text == box->headlineLabel ? bar->getColour(0)->getPacked() : background;
                EXPECT_GE(QV_contrastRatio(text->getColour(1)->getPacked(), fill), 4.5f) << text->getName();
            }
        }
    }
}

} // namespace
