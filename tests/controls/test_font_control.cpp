// The text-control base: its "Font" preferences and properties, the font
// line of the setup text, the "Font" and "Font Size" menus, clones, and the
// font lists of the editors' font folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "ViewManFixture.h"
#include "controls/QV_FontControl.h"
#include "ScriptedMenus.h"
#include "render/QV_Font.h"

using namespace qv_test;

namespace {

// Each test gets a folder of three font files, and the fixture's view manager reads its font list
// from that folder.
class FontControlTest : public ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        fonts = folderRoot.makeFolder("Fonts");
        // Mono.TTF has an upper-case extension. The tests still expect it in the list, named
        // without the extension.
        for (const char* name : {"Sans.ttf", "Mono.TTF", "Serif.ttf"})
            ASSERT_TRUE(writeTextFile(fonts + "/" + name, "font"));
        // The path ends in a slash. The third editor in the last test passes the same string, and
        // its controls share this folder's list.
        viewMan->setFolder(k_pathFonts, (fonts + "/").c_str());
    }

    // Builds a 120 x 20 control at (10, 10) under the fixture's view manager unless another
    // editor's is passed. The log lines and the setup text quote its name "Readout".
    std::unique_ptr<QV_FontControl> makeControl(TestViewMan* owner = nullptr)
    {
        auto control = std::make_unique<QV_FontControl>(owner ? owner : viewMan, QV_Rect{10, 10, 120, 20});
        control->setName("Readout");
        return control;
    }

    std::string fonts;
    // Collects the GUI log for the whole test, so checks can look for lines such as "Font
    // unavailable".
    GuiLogCapture log;
};

TEST_F(FontControlTest, StartsFromTheFontPreferencesWithFourDescriptors)
{
    auto control = makeControl();
    // Before any font property is given, a new control takes these values from the font
    // preferences and has no font.
    EXPECT_EQ(control->FontAlignment, 1);
    EXPECT_EQ(control->FontVAlignment, 1);
    EXPECT_FLOAT_EQ(control->FontSize, 9.0f);
    EXPECT_FLOAT_EQ(control->FontVOffset, -2.0f);
    EXPECT_EQ(control->getFont(), nullptr);

    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    ASSERT_EQ(control->getPropertyDescriptors(list), 4);
    // The expected descriptors, in order. Each value pointer is the address of the control's own
    // member, so a write through a descriptor changes that field directly.
    const struct
    {
        const char* name;
        int32_t type;
        float minimum, maximum, byDefault;
        void* field;
    } expected[] = {
        {"FontSize", QV_PROPERTY_FLOAT, 7, 100, 9, &control->FontSize},
        {"FontVOffset", QV_PROPERTY_FLOAT, -20, 20, -2, &control->FontVOffset},
        {"FontAlignment", QV_PROPERTY_INT, 0, 2, 1, &control->FontAlignment},
        {"FontVAlignment", QV_PROPERTY_INT, 0, 2, 1, &control->FontVAlignment},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].type, expected[i].type) << expected[i].name;
        EXPECT_FLOAT_EQ(list[i].minimum, expected[i].minimum) << expected[i].name;
        EXPECT_FLOAT_EQ(list[i].maximum, expected[i].maximum) << expected[i].name;
        EXPECT_FLOAT_EQ(list[i].defaultValue, expected[i].byDefault) << expected[i].name;
        // The step is 1 for every descriptor, the float ones included.
        EXPECT_FLOAT_EQ(list[i].step, 1.0f) << expected[i].name;
        EXPECT_EQ(list[i].value, expected[i].field) << expected[i].name;
    }
    // applyPropertyText finds the descriptor by name and writes through its value pointer, which
    // is why the member then reads 2.
    EXPECT_TRUE(applyPropertyText(list, 4, "FontAlignment", "2"));
    EXPECT_EQ(control->FontAlignment, 2);
}

TEST_F(FontControlTest, FontPropertyPicksAFontOfTheList)
{
    auto control = makeControl();
    // The files are written as Sans, Mono, Serif, yet the first font of the list is Mono.
    ASSERT_NE(control->getFirstFont(), nullptr);
    EXPECT_STREQ(control->getFirstFont()->getName(), "Mono"); // sorted by name

    control->setProperty("font", 0, "Serif");
    ASSERT_NE(control->getFont(), nullptr);
    EXPECT_STREQ(control->getFont()->getName(), "Serif");

    // The setup text gets the font line.
    char* text = nullptr;
    size_t size = 0;
    // open_memstream gathers the output in a malloc'd buffer. text and size hold the result only
    // after fclose, and the caller frees the buffer.
    FILE* file = open_memstream(&text, &size);
    control->writePropertyLines(file);
    std::fclose(file);
    // The line begins with a newline, so each property line starts on its own line after whatever
    // was written before it.
    EXPECT_EQ(std::string(text, size), "\nPROPERTY control='Readout' name='font' id='0' value='Serif'");
    std::free(text);

    // No value: the first font. An unknown or empty name: none, logged.
    control->setProperty("font", 0, nullptr);
    EXPECT_EQ(control->getFont(), control->getFirstFont());
    const struct
    {
        const char* value;
        const char* line;
    } unavailable[] = {{"Fancy", "Readout - Font unavailable: Fancy"}, {"", "Readout - Font unavailable: "}};
    for (const auto& u : unavailable) {
        // Each case starts from a set font, so a change to nullptr can only come from this call.
        // Clearing the log limits the check to this call's line.
        control->setFont(control->getFirstFont());
        log.clear();
        control->setProperty("font", 0, u.value);
        EXPECT_EQ(control->getFont(), nullptr) << u.value;
        // The empty name is logged too, with nothing after the colon.
        EXPECT_TRUE(log.has(u.line)) << u.value;
    }
    // Without a font there is no font line.
    file = open_memstream(&text, &size);
    control->writePropertyLines(file);
    std::fclose(file);
    // Zero bytes are written, not even the leading newline.
    EXPECT_EQ(size, 0u);
    std::free(text);
}

TEST_F(FontControlTest, MenusOfFontsAndSizes)
{
    auto control = makeControl();
    // Picks the second font of the sorted list, Sans, through its sibling link. On a one-font list
    // the guard gives no font.
    control->setFont(control->getFirstFont()->nextSibling ? static_cast<QV_Font*>(control->getFirstFont()->nextSibling)
                                                          : nullptr);
    {
        // The scripted presenter answers the menu shown in this block with the entry "72px".
        qv_test::ScriptedMenus presenter("72px");
        control->createMenu(QV_Point{20, 15}, true);
        ASSERT_FALSE(presenter.shown.menus.empty());
        // The menu opens with the control's name as its first entry.
        EXPECT_EQ(presenter.shown.menus[0].front().text, "Readout");

        const auto fontEntries = presenter.submenu("Font");
        ASSERT_EQ(fontEntries.size(), 3u);
        EXPECT_EQ(fontEntries[0].text, "Mono");
        EXPECT_EQ(fontEntries[1].text, "Sans");
        EXPECT_TRUE(fontEntries[1].checked) << "the current font";
        EXPECT_FALSE(fontEntries[0].checked);

        const auto sizeEntries = presenter.submenu("Font Size");
        // There are 15 sizes from 6px to 72px, and index 3 is 9px, the preference size.
        ASSERT_EQ(sizeEntries.size(), 15u);
        EXPECT_EQ(sizeEntries.front().text, "6px");
        EXPECT_EQ(sizeEntries.back().text, "72px");
        EXPECT_TRUE(sizeEntries[3].checked) << "9px, the current size";
        EXPECT_EQ(log.count("inserting "), 3);
    }
    // 72 is above the descriptor's maximum and still taken from the menu.
    EXPECT_FLOAT_EQ(control->FontSize, 72.0f);
    EXPECT_TRUE(log.has("oi, Readout FontSize 72.00 - 72.00"));

    // The items as built into a menu begun elsewhere (the skin editor's),
    // with their ids and flags.
    viewMan->beginMenu(control.get(), QV_Point{20, 15}, 0x7FFFFFFF);
    control->createMenu(QV_Point{20, 15}, false);
    int32_t fontsSeen = 0, sizesSeen = 0;
    for (int32_t i = 1; i <= viewMan->menuItemCount; ++i) {
        const QV_MenuItem& item = viewMan->menuItems[i];
        if (item.id == QV_FontControl::k_menuFont) {
            ++fontsSeen;
            // Masking off the low byte leaves the parent flags. The checked entry, here the
            // current font, has bit 0x40000 added to 0x220000.
            EXPECT_EQ(item.parentFlags & ~0xff, item.target == control->getFont() ? 0x260000 : 0x220000);
        } else if (item.id == QV_FontControl::k_menuFontSize) {
            ++sizesSeen;
            // Each size item carries a pointer to its size as target. Only 72, the size chosen
            // above, is marked.
            EXPECT_EQ(item.parentFlags & ~0xff, *static_cast<float*>(item.target) == 72.0f ? 0x260000 : 0x220000);
        }
    }
    EXPECT_EQ(fontsSeen, 3);
    EXPECT_EQ(sizesSeen, 15);

    {
        qv_test::ScriptedMenus presenter("Serif");
        control->createMenu(QV_Point{20, 15}, true);
    }
    ASSERT_NE(control->getFont(), nullptr);
    EXPECT_STREQ(control->getFont()->getName(), "Serif");

    // Nothing chosen, or another menu's items: not the font control's.
    QV_MenuItem sizeItem{"9px", 0, QV_FontControl::k_menuFontSize, const_cast<float*>(&QV_FontControl::k_menuSizes[3]),
                         nullptr};
    // The menu marker with a zero choice is still reported as handled, but nothing changes.
    EXPECT_TRUE(control->performMenu(QV_Point{}, 0x7FFFFFFF, 0, &sizeItem));
    // A zero second argument marks the items as another menu's, so even with a choice of 5 the
    // size stays 72.
    control->performMenu(QV_Point{}, 0, 5, &sizeItem);
    EXPECT_FLOAT_EQ(control->FontSize, 72.0f);
    // Only the marker 0x7FFFFFFF together with a non-zero choice applies the item, setting 9.
    control->performMenu(QV_Point{}, 0x7FFFFFFF, 5, &sizeItem);
    EXPECT_FLOAT_EQ(control->FontSize, 9.0f);
}

TEST_F(FontControlTest, CloneTakesFontSizesAndAlignments)
{
    auto source = makeControl();
    source->setProperty("font", 0, "Sans");
    source->FontAlignment = 2;
    source->FontVAlignment = 0;
    source->FontSize = 14;
    source->FontVOffset = 3;
    auto copy = makeControl();
    source->copyPropertiesTo(copy.get());
    // The clone gets the very same font pointer from the shared list.
    EXPECT_EQ(copy->getFont(), source->getFont());
    EXPECT_EQ(copy->FontAlignment, 2);
    EXPECT_EQ(copy->FontVAlignment, 0);
    EXPECT_FLOAT_EQ(copy->FontSize, 14);
    EXPECT_FLOAT_EQ(copy->FontVOffset, 3);
}

TEST_F(FontControlTest, EachFontFolderHasItsOwnListWhileItsControlsLive)
{
    const std::string otherFonts = folderRoot.makeFolder("OtherFonts");
    ASSERT_TRUE(writeTextFile(otherFonts + "/Display.ttf", "font"));
    // before counts the font lists already open, so the checks measure only the lists these
    // controls create.
    const int32_t before = getFontListCount();

    Editor* second = openEditor(makeTestPluginInfo());
    // This path has no trailing slash. The list built for it holds Display alone.
    second->viewMan->setFolder(k_pathFonts, otherFonts.c_str());
    Editor* third = openEditor(makeTestPluginInfo());
    third->viewMan->setFolder(k_pathFonts, (fonts + "/").c_str());

    auto a = makeControl();
    auto b = makeControl(second->viewMan);
    auto c = makeControl(third->viewMan);
    // a and c share the fixture folder's list and b has its own, which makes two more lists.
    EXPECT_EQ(getFontListCount(), before + 2);
    EXPECT_EQ(a->getFontList(), c->getFontList()) << "one list per folder";
    ASSERT_NE(b->getFirstFont(), nullptr);
    EXPECT_STREQ(b->getFirstFont()->getName(), "Display");
    EXPECT_EQ(b->getFirstFont()->nextSibling, nullptr);

    // c still uses the shared list, so it stays open with its fonts after a goes. The count falls
    // only once c and b are gone too, so a list lasts while any of its controls lives.
    a.reset();
    EXPECT_EQ(getFontListCount(), before + 2);
    EXPECT_STREQ(c->getFirstFont()->getName(), "Mono");
    c.reset();
    b.reset();
    EXPECT_EQ(getFontListCount(), before);

    // An editor without a font folder has an empty list.
    Editor* none = openEditor(makeTestPluginInfo());
    // A null folder gives an empty list. Asking for the first font then finds none, and the log
    // prints the name as "(null)".
    none->viewMan->setFolder(k_pathFonts, nullptr);
    auto d = makeControl(none->viewMan);
    EXPECT_EQ(d->getFirstFont(), nullptr);
    d->setProperty("font", 0, nullptr);
    EXPECT_EQ(d->getFont(), nullptr);
    EXPECT_TRUE(log.has("Readout - Font unavailable: (null)"));
}

} // namespace
