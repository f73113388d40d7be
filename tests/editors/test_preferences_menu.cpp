// The preferences menu: groups from the store and the setup text, ignore
// lists, shown names and value texts, content height and scrolling, the
// value popup and what a choice does, and the setup text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WidgetFixture.h"
#include "editors/QV_View_PreferencesMenu.h"
#include "files/QV_PreferencesView.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_AGG_Context.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

class PreferencesMenuTest : public WidgetFixture
{
protected:
    void TearDown() override
    {
        // The process-wide layout values go back to their start.
        QV_View_PreferencesMenu::headerHeight = 15.0f;
        // The layout values are class statics, so one that a test sets would otherwise change the
        // header height, row gaps and content heights of every later test.
        QV_View_PreferencesMenu::gapYRow = 5.0f;
        QV_View_PreferencesMenu::gapXColumn = 10.0f;
        WidgetFixture::TearDown();
    }

    // A preference in the edition's store, with value names when given.
    void addPreference(const char* section, const char* name, const char* value,
                       const std::vector<const char*>& values = {})
    {
        // The preference is stored before any value names are attached, so one given no names (as
        // "NoValues") still exists in the store and reaches the menu, which then leaves it out
        // with a log line.
        viewMan->setPreference(section, name, value, 0, 1, false);
        // Each row is 32 bytes, matching the snprintf bound below, so a value name longer than 31
        // characters is cut. One row more than needed keeps the array from having zero rows when
        // no names are given.
        auto table = std::make_unique<char[][32]>(values.size() + 1);
        for (size_t i = 0; i < values.size(); ++i) std::snprintf(table[i], 32, "%s", values[i]);
        if (!values.empty()) {
            QV_PreferenceDefinition d{};
            std::snprintf(d.section, 32, "%s", section);
            std::snprintf(d.name, 32, "%s", name);
            // The definition points into this table rather than holding its own names. The table
            // is kept in tables below until the fixture goes, so the names outlive this call.
            d.valueNames = table.get();
            d.valueCount = static_cast<int32_t>(values.size());
            // Value names are attached only when some were given; the count is the number of
            // names, so a list of three gives valueCount 3.
            viewMan->setPreferenceGUIInfo(section, name, 0, &d);
        }
        tables.push_back(std::move(table));
    }
    // The menu is created by its type name. The cast is null if the type is not a preferences
    // menu; that records a failure and returns null for the caller's ASSERT. Setup lines are
    // applied in order before the menu is shown, since showing it builds the groups from the store
    // and from those lines.
    QV_View_PreferencesMenu* makeMenu(const std::vector<std::pair<const char*, const char*>>& properties = {},
                                      const QV_Rect& bounds = {20, 20, 300, 200})
    {
        auto* menu = dynamic_cast<QV_View_PreferencesMenu*>(addControl("PreferencesMenu", bounds));
        EXPECT_NE(menu, nullptr);
        if (!menu) return nullptr;
        menu->setEditMode(false);
        // A font size of 10 gives the row pitch of 17 (1.2 x 10 + 5) that the height tests below
        // count with.
        menu->FontSize = 10.0f;
        for (const auto& p : properties) menu->setProperty(p.first, 0, p.second);
        menu->setVisible(true, k_allLayers, false);
        return menu;
    }
    // Group names and, per group, the names shown.
    static std::vector<std::string> listing(const QV_View_PreferencesMenu* menu)
    {
        // One string per group, "Name: shown shown", in the menu's own order; a group with no
        // entries comes out as just "Name:".
        std::vector<std::string> out;
        for (const auto& g : menu->groups) {
            std::string line = g.name + ":";
            for (const auto& e : g.entries) line += " " + std::string(e.shownName());
            out.push_back(line);
        }
        return out;
    }
    void drawMenu(QV_View_PreferencesMenu* menu)
    {
        // Drawing lays out valueCells, which clickValueOf needs; the context lives for this one
        // draw only.
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 400, 300}));
        menu->draw(context.get());
    }
    // Clicks the value cell of a preference (the menu was drawn).
    void clickValueOf(QV_View_PreferencesMenu* menu, const char* name)
    {
        // Cell rects are relative to the menu, so the click adds the menu's origin and lands 5
        // pixels inside the cell's top left corner. If no cell has that name, the test fails
        // instead of clicking somewhere else.
        for (const auto& cell : menu->valueCells)
            if (std::string(cell.preference->name) == name) {
                click(int32_t(menu->bounds.x + cell.rect.x + 5), int32_t(menu->bounds.y + cell.rect.y + 5));
                return;
            }
        ADD_FAILURE() << "no value cell for " << name;
    }
    std::string stored(const char* section, const char* name)
    {
        // A missing value reads as "(none)", so comparisons with a std::string never take a null
        // pointer.
        const char* v = viewMan->getPreference(section, name, 0);
        return v ? v : "(none)";
    }

    // Owns each value-name table handed to the store by pointer; the tables are freed only with
    // the fixture.
    std::vector<std::unique_ptr<char[][32]>> tables;
};

TEST_F(PreferencesMenuTest, GroupsFromSectionsAndTheSetupText)
{
    // "Wire In" and "AllViews" are listed only under the groups that AddToGroup names for them. A
    // section named by no such line, as "Later" below, becomes a group named after itself.
    addPreference("Wire In", "WireWeight", "2", {"1", "2", "3"});
    addPreference("AllViews", "KeyControl", "YES", {"YES", "NO"});
    addPreference("AllViews", "abc", "a", {"a", "b"});
    addPreference("AllViews", "Zed", "a", {"a", "b"});
    addPreference("AllViews", "Hidden", "a", {"a", "b"});
    addPreference("Secret", "Inside", "a", {"a", "b"});
    // This preference has no value names, so it is logged and left out, and no "Knob" group
    // appears in the listing.
    addPreference("Knob", "NoValues", "1");
    LogCapture log;
    // Four AddToGroup lines name three groups (Display, Editor, Empty). "Nobody" has no
    // preferences, so "Empty" stays empty. "Secret" is ignored as a whole section and "Hidden" as
    // a single preference. The last display-name line has no "->".
    QV_View_PreferencesMenu* menu = makeMenu({{"AddToGroup", "Wire In->Display"},
                                              {"AddToGroup", "AllViews->Display"},
                                              {"AddToGroup", "AllViews->Editor"},
                                              {"AddToGroup", "Nobody->Empty"},
                                              {"AddToGroupIgnoreList", "Secret"},
                                              {"AddToPreferenceIgnoreList", "Hidden"},
                                              {"PreferenceDisplayName", "KeyControl->Arrow Keys"},
                                              {"PreferenceDisplayName", "NoDelimiter"}});
    ASSERT_NE(menu, nullptr);
    // A section in two groups is listed in both; names sort by their bytes
    // (capitals first), display names in place of names.
    EXPECT_EQ(listing(menu), (std::vector<std::string>{"Display: Arrow Keys WireWeight Zed abc",
                                                       "Editor: Arrow Keys Zed abc", "Empty:"}));
    EXPECT_TRUE(log.has("preference NoValues for control Knob will not be shown in menu because there are no values "
                        "defined"));
    EXPECT_TRUE(log.has("no delimiter '->' found, will ignore: NoDelimiter"));
    // The count is of distinct groups, not of lines: Display, Editor and Empty.
    EXPECT_TRUE(log.has("AddToGroup predefinedGroups: 3"));
    EXPECT_TRUE(menu->isGroupIgnored("Secret"));
    // The ignore list matches whole section names; a prefix of one is not ignored.
    EXPECT_FALSE(menu->isGroupIgnored("Secre"));

    // Preferences added later appear the next time the menu is shown.
    addPreference("Later", "Late", "x", {"x"});
    // Showing the menu again rebuilds the groups from the store, and the new section's group comes
    // after the predefined ones.
    menu->setVisible(true, k_allLayers, false);
    EXPECT_EQ(listing(menu).back(), "Later: Late");
}

TEST_F(PreferencesMenuTest, ValueTextsForOnePreferenceOverrideThoseForAll)
{
    addPreference("AllViews", "KeyControl", "YES", {"YES", "NO"});
    addPreference("AllViews", "Text Antialiasing", "NO", {"YES", "NO"});
    // "All:" lines apply to every preference, and a line naming the preference wins over them. The
    // second "All:NO" line replaces the first, and "broken", with no "->", adds nothing.
    QV_View_PreferencesMenu* menu = makeMenu({{"ValueDisplayName", "All:YES->On"},
                                              {"ValueDisplayName", "All:NO->Off"},
                                              {"ValueDisplayName", "KeyControl:YES->Arrows move"},
                                              {"ValueDisplayName", "All:NO->Off again"},
                                              {"ValueDisplayName", "broken"}});
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->getValueDisplayText("KeyControl", "YES"), "Arrows move");
    EXPECT_STREQ(menu->getValueDisplayText("Text Antialiasing", "YES"), "On");
    EXPECT_STREQ(menu->getValueDisplayText("KeyControl", "NO"), "Off again") << "an entry is replaced, not added";
    // A value with no display text gives null, not the value itself.
    EXPECT_EQ(menu->getValueDisplayText("KeyControl", "MAYBE"), nullptr);

    drawMenu(menu);
    menus.answer = 0;
    clickValueOf(menu, "KeyControl");
    std::vector<std::string> texts;
    // The popup lists display texts in the order of the value names. A "*" marks the entry that is
    // the stored value, YES.
    for (const auto& e : menus.entries()) texts.push_back(e.text + (e.checked ? "*" : ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"Arrows move*", "Off again"}));
}

TEST_F(PreferencesMenuTest, ContentHeightAndScrollLimits)
{
    addPreference("A", "p1", "a", {"a"});
    addPreference("A", "p2", "a", {"a"});
    addPreference("B", "p3", "a", {"a"});
    // A 60-pixel menu with three groups: the empty one, A with two rows and B with one.
    QV_View_PreferencesMenu* menu = makeMenu({{"AddToGroup", "None->Empty"}}, {20, 20, 300, 60});
    ASSERT_NE(menu, nullptr);
    // Row pitch 1.2 x 10 + 5 = 17; a header counts (int)(15 + 5) = 20.
    // Empty: 20 + 2.5 -> 22; A: 22 + (int)(2 x 17 + 20) + 2.5 -> 78; B: 78 + 37 + 2.5 -> 117; + 5.
    EXPECT_FLOAT_EQ(QV_View_PreferencesMenu::rowPitch, 17.0f);
    EXPECT_EQ(menu->getContentHeight(), 122);
    // The list is the menu's height less 2: 60 - 2 = 58, the same relation the next test relies
    // on.
    EXPECT_FLOAT_EQ(menu->getListHeight(), 58.0f);

    // Twenty steps down pass the limit, so the offset stops at -(content - list) = -(122 - 58) =
    // -64.
    for (int i = 0; i < 20; ++i) menu->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(menu->scrollOffset, -(122.0f - 58.0f));
    // Twenty steps up stop at 0, the top.
    for (int i = 0; i < 20; ++i) menu->mouseWheel(1, 0);
    EXPECT_FLOAT_EQ(menu->scrollOffset, 0.0f);

    // The down button scrolls by a step, kept in range.
    drawMenu(menu);
    // 205 pixels right and 55 down lands near the bottom of the 60-pixel menu, where the down
    // button is drawn.
    click(int32_t(menu->bounds.x + 205), int32_t(menu->bounds.y + 55));
    EXPECT_LT(menu->scrollOffset, 0.0f);
    EXPECT_GE(menu->scrollOffset, -64.0f);

    // Content shorter than the list: the wheel puts the list back at the top.
    menu->groups.resize(1);
    // By the count above, one empty group is 22 + 5 = 27 pixels, less than the 58-pixel list. With
    // nothing to scroll, the wheel resets the offset of -3 left here.
    menu->groups[0].entries.clear();
    menu->scrollOffset = -3;
    menu->mouseWheel(-1, 0);
    EXPECT_FLOAT_EQ(menu->scrollOffset, 0.0f);
}

TEST_F(PreferencesMenuTest, ThumbStaysAtTheTrackTopWhenContentEqualsTheList)
{
    addPreference("A", "p1", "a", {"a"});
    QV_View_PreferencesMenu* menu = makeMenu({}, {20, 20, 300, 60});
    ASSERT_NE(menu, nullptr);
    // Header 20 + 2.5 -> 22 ... content (int)(17 + 20) = 37, sum 39, + 5 = 44.
    const int32_t content = menu->getContentHeight();
    menu->bounds.height = float(content) + 2.0f; // list height = content height
    drawMenu(menu);
    EXPECT_FLOAT_EQ(menu->getListHeight(), float(content));
    // With content equal to the list, the scroll range content - list is 0. The thumb must still
    // come out finite, at the track top plus an inset of 0.15 scrollbar widths.
    EXPECT_TRUE(std::isfinite(menu->thumbTop));
    EXPECT_FLOAT_EQ(menu->thumbTop, menu->trackTop + 0.15f * menu->scrollbarWidth);
}

TEST_F(PreferencesMenuTest, ScrollbarFitsMenusLowerThanItsButtons)
{
    addPreference("A", "p1", "a", {"a", "b"});
    addPreference("A", "p2", "a", {"a", "b"});
    // Heights from 3 to 30 pixels are lower than the scrollbar's buttons. Nothing may be drawn
    // outside the menu's bounds, and the down button may not start above the context's top.
    for (float height : {12.0f, 30.0f, 3.0f}) {
        QV_View_PreferencesMenu* menu = makeMenu({}, {20, 100, 430, height});
        ASSERT_NE(menu, nullptr);
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 500, 300}));
        // The context is cleared, so any non-zero pixel found was painted by this menu's draw.
        context->clear();
        menu->draw(context.get());
        const QV_Rect b = menu->bounds;
        int32_t outside = 0;
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 500; ++x) {
                // The context's clip takes in the column and row at its far edges.
                if (x >= int32_t(b.x) && x <= int32_t(b.x + b.width) && y >= int32_t(b.y) &&
                    y <= int32_t(b.y + b.height))
                    continue;
                uint32_t pixel = 0;
                // getPixel writes the pixel and returns a pointer to it; any non-zero value counts
                // as painted.
                if (*context->getPixel(&pixel, x, y) != 0) ++outside;
            }
        EXPECT_EQ(outside, 0) << height;
        EXPECT_GE(menu->downButtonTop, 0.0f) << height;
        // The menu is removed so the next height's menu is the only one in the editor.
        menu->deleteControl();
    }
}

TEST_F(PreferencesMenuTest, ChoosingAValue)
{
    addPreference("AllViews", "DefaultUISize", "100%", {"70%", "100%", "150%", "200%"});
    addPreference("AllViews", "KeyControl", "YES", {"YES", "NO"});
    addPreference("AllViews", "Graphics Gamma", "neutral", {"brighter", "bright", "neutral", "dark", "darker"});
    QV_View_PreferencesMenu* menu = makeMenu();
    ASSERT_NE(menu, nullptr);
    drawMenu(menu);

    menus.wanted = "dark";
    clickValueOf(menu, "Graphics Gamma");
    // Counting from 0: brighter 0, bright 1, neutral 2, dark 3.
    EXPECT_EQ(viewMan->getGraphicsGamma(), 3) << "the gamma level is the value's place in the list";

    menus.wanted = "NO";
    clickValueOf(menu, "KeyControl");
    EXPECT_EQ(stored("AllViews", "KeyControl"), "NO");
    // Only DefaultUISize changes the GUI scale. Another preference's choice leaves it at 1.0, and
    // "150%" then gives 1.5.
    EXPECT_FLOAT_EQ(viewMan->getGuiScale(), 1.0f);

    menus.wanted = "150%";
    clickValueOf(menu, "DefaultUISize");
    EXPECT_FLOAT_EQ(viewMan->getGuiScale(), 1.5f);
    EXPECT_EQ(stored("AllViews", "DefaultUISize"), "150%");

    // A choice arriving with no preference being edited is refused.
    LogCapture log;
    // This makes a choice arrive with no preference open in the popup.
    menu->editedPreference = nullptr;
    // A hand-built menu item carrying the value text "YES"; its other fields are left as written.
    QV_MenuItem item{"x", 0, (1 << 16) | 5, nullptr, const_cast<char*>("YES")};
    // performMenu still reports the item as handled, and the stored value stays at the earlier
    // "NO".
    EXPECT_TRUE(menu->performMenu({0, 0}, 0, 1, &item));
    EXPECT_TRUE(log.has("ERROR!! Well, currentEditPref should not be null at this point.."));
    EXPECT_EQ(stored("AllViews", "KeyControl"), "NO");
}

TEST_F(PreferencesMenuTest, CablePreferencesTellTheControls)
{
    // Counts only the wire-preferences message and passes every message on to the base control.
    struct Listener : QV_ViewControl
    {
        using QV_ViewControl::QV_ViewControl;
        void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
        {
            if (message == k_msgWirePreferencesChanged) ++told;
            QV_ViewControl::receiveMessage(sender, message, value, data);
        }
        int told = 0;
    };
    // A one-pixel control, adopted by the fixture.
    auto* listener = new Listener(viewMan, {0, 0, 1, 1});
    adopt(listener);
    addPreference("Wire In", "WireWeight", "2", {"1", "2"});
    addPreference("Wire In", "Other", "2", {"1", "2"});
    QV_View_PreferencesMenu* menu = makeMenu();
    ASSERT_NE(menu, nullptr);
    drawMenu(menu);
    menus.wanted = "1";
    clickValueOf(menu, "Other");
    // A change to another preference of the same section sends nothing.
    EXPECT_EQ(listener->told, 0);
    clickValueOf(menu, "WireWeight");
    // A change to WireWeight reaches the listener exactly once.
    EXPECT_EQ(listener->told, 1);
}

TEST_F(PreferencesMenuTest, LayoutSettingsAndSetupText)
{
    QV_View_PreferencesMenu* menu = makeMenu({{"nameTextAlignment", "5"},
                                              {"headerWidth", "250"},
                                              {"scrollbarWidth", "20"},
                                              {"padding", "3"},
                                              {"AddToGroup", "Wire In->Cables"},
                                              {"ValueDisplayName", "All:YES->On"},
                                              {"AddToPreferenceIgnoreList", "KeyControl"}});
    ASSERT_NE(menu, nullptr);
    // An alignment of 5 lies beyond what the property takes and is read back as 2.
    EXPECT_EQ(menu->nameTextAlignment, 2);
    // Worked: 0 + 250 + 20 + 2 x 3 = 276 pixels.
    EXPECT_FLOAT_EQ(menu->bounds.width, 0 + 250 + 20 + 2 * 3) << "the width follows its parts";
    menu->setProperty("headerWidth", 0, "10");
    menu->setProperty("scrollbarWidth", 0, "10");
    // Header 10, scrollbar 10 and padding 2 x 3 sum to 26, so the 100-pixel floor applies.
    EXPECT_FLOAT_EQ(menu->bounds.width, 100.0f) << "never narrower than 100";

    std::FILE* file = std::tmpfile();
    menu->writePropertyLines(file);
    std::string text;
    // Writing leaves the position at the end; rewinding lets the loop read from the first byte.
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    // Each property line starts on a new line with the control's name. The checks below look for
    // whole entries, including showExpandButtons at 0, which this test never set.
    const std::string prefix = "\nPROPERTY control='" + std::string(menu->getName()) + "' name=";
    for (const char* line :
         {"'nameTextAlignment' id='0' value='2'", "'padding' id='0' value='3'", "'showExpandButtons' id='0' value='0'",
          "'AddToGroup' id='0' value='Wire In->Cables'", "'ValueDisplayName' id='0' value='All:YES->On'",
          "'AddToPreferenceIgnoreList' id='0' value='KeyControl'"})
        EXPECT_NE(text.find(prefix + line), std::string::npos) << line << "\n" << text;
}

// Skin values beyond the descriptors' ranges (NaN, infinities, 1e30) are
// brought into them as they are read: layout, drawing and hit testing cast
// them to integers.
TEST_F(PreferencesMenuTest, SkinValuesAreKeptInTheirRanges)
{
    addPreference("A", "p1", "a", {"a", "b"});
    addPreference("A", "p2", "b", {"a", "b"});
    QV_View_PreferencesMenu* menu = makeMenu();
    ASSERT_NE(menu, nullptr);
    // Values that parse to NaN, to infinities and to huge positive and negative numbers, one for
    // each layout property.
    const std::pair<const char*, const char*> hostile[] = {
        {"gapYRow", "nan"},
        {"rowHeightFactor", "inf"},
        {"propertyNameWidth", "nan"},
        {"valueWidth", "1e30"},
        {"HLUnderscoreLength", "1e9"},
        {"headerWidth", "-inf"},
        {"padding", "99999999999"},
        {"headerTextVOffset", "-99999999999"},
    };
    for (const auto& [key, value] : hostile) menu->setProperty(key, 0, value);
    // Filled by getPropertyDescriptors, which returns how many entries it wrote.
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t count = menu->getPropertyDescriptors(list);
    for (int32_t i = 0; i < count; ++i) {
        const QV_PropertyDescriptor& d = list[i];
        // Only the properties set above are checked.
        if (std::none_of(std::begin(hostile), std::end(hostile),
                         [&](const auto& h) { return d.name == std::string(h.first); }))
            continue;
        // Float and int descriptors are read through their value pointers. Any other type reads as
        // its minimum and so always passes.
        const float v = d.type == QV_PROPERTY_FLOAT ? *static_cast<const float*>(d.value)
                        : d.type == QV_PROPERTY_INT ? float(*static_cast<const int32_t*>(d.value))
                                                    : d.minimum;
        // NaN fails both comparisons, so a NaN left in a property is reported here too.
        EXPECT_TRUE(v >= d.minimum && v <= d.maximum) << d.name << " = " << v;
    }
    // A usable header width again. The content height, a draw and a click must then work with the
    // other values as they were brought into range.
    menu->setProperty("headerWidth", 0, "300");
    EXPECT_GT(menu->getContentHeight(), 0);
    drawMenu(menu);
    clickValueOf(menu, "p2");
}

TEST_F(PreferencesMenuTest, ExpandButtonsFoldGroupsOnlyWhenShown)
{
    addPreference("A", "p1", "a", {"a"});
    for (const char* shown : {"0", "1"}) {
        QV_View_PreferencesMenu* menu = makeMenu({{"showExpandButtons", shown}});
        ASSERT_NE(menu, nullptr);
        drawMenu(menu);
        // The button sits at the header's right end.
        const float headerY = menu->bounds.y + std::trunc(QV_View_PreferencesMenu::gapYRow);
        // The click is 7 pixels in from the header's right end and 7 down, where the expand button
        // sits.
        click(int32_t(menu->bounds.x + menu->padding + menu->headerWidth - 7), int32_t(headerY + 7));
        // The group folds (open false) only when showExpandButtons is "1"; with "0" the click
        // leaves it open.
        EXPECT_EQ(menu->groups[0].open, std::string(shown) == "0") << shown;
        // The menu is hidden, not deleted, before the next pass makes a second one.
        menu->setVisible(false, k_allLayers, false);
    }
}

TEST_F(PreferencesMenuTest, ShowingTheMenuHidesThePresetBrowser)
{
    QV_ViewControl* browser = addControl("Pane", {0, 0, 50, 50});
    ASSERT_NE(browser, nullptr);
    // The name the menu looks for when it is shown.
    browser->setName("PresetBrowserOVL");
    ASSERT_TRUE(browser->isVisible(false));
    makeMenu();
    // makeMenu's setVisible is what hides it.
    EXPECT_FALSE(browser->isVisible(false));
}

// Whatever brings a value the page shows (a read, a store of another
// preference, the engine's timer thread retrying a store, a change that
// gives way to a value another copy chose later, another editor's quiet
// store), the page draws the value in effect at the next idle tick, as it
// would drawn afresh.
TEST_F(PreferencesMenuTest, ThePageShowsTheValueInEffectAfterAnIdleTick)
{
    // One way of bringing a value to the page, and the value that must end up stored and drawn.
    struct Case
    {
        const char* section;
        const char* name;
        const char* value; // another copy's (or editor's) value, which stays
        const char* path;
        const char* mine = nullptr; // this editor's change that gives way
    };
    // The loop first asserts that the stored value differs from each case's value. "DefaultUISize"
    // and "Text Antialiasing" each come twice, each time with a value the previous case did not
    // leave.
    const Case cases[] = {
        {"AllViews", "DefaultUISize", "130%", "read"},
        {"AllViews", "KeyControl", "YES", "store of another preference"},
        {"AllViews", "Text Antialiasing", "NO", "timer thread's retry"},
        {"All", "MouseWheel Raster", "NO", "change that gave way", "YES"},
        {"AllViews", "DefaultUISize", "170%", "change that gave way on the timer thread", "90%"},
        {"AllViews", "Text Antialiasing", "YES", "another editor's quiet store"},
    };
    // Registers the edition's preferences, so the names used in the cases exist in the store.
    viewMan->registerPreferences();
    // A preference of another control, stored by this editor.
    auto storeAnother = [&](const char* value) {
        viewMan->setPreference("PresetManager", "Folder Expansion Level", value, 1, 1, true);
    };
    // The first store writes the preferences file, which is then found by its name anywhere under
    // the fixture's folder root.
    storeAnother("1");
    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folderRoot.path()))
        if (entry.path().filename() == "com.tessik.VellumcrestTest.Preferences.txt") file = entry.path().string();
    // Without the file, the held-file cases could not run.
    ASSERT_FALSE(file.empty());

    QV_View_PreferencesMenu* menu = makeMenu({}, {20, 20, 300, 400});
    ASSERT_NE(menu, nullptr);
    // It ticks, as one a skin made out of edit mode does.
    viewMan->updateTimerChain();
    // An opaque list, so that a drawing replaces the one before it.
    menu->setColour(viewMan->findColour("black"), 3);
    // Reads the list area's pixels from the editor's own context, row by row, so that two readings
    // can be compared whole.
    auto pagePixels = [&] {
        std::vector<uint32_t> out;
        const QV_Rect& b = menu->listArea;
        for (auto y = int32_t(b.y); y < int32_t(b.y + b.height); ++y)
            for (auto x = int32_t(b.x); x < int32_t(b.x + b.width); ++x) {
                uint32_t p = 0;
                viewMan->getContext()->getPixel(&p, x, y);
                out.push_back(p);
            }
        return out;
    };
    // The first drawing, so that before holds a drawn page.
    pumpIdle();

    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.path);
        const std::string path = c.path;
        // A case whose value was already stored would change nothing and prove nothing.
        ASSERT_STRNE(stored(c.section, c.name).c_str(), c.value);
        const std::vector<uint32_t> before = pagePixels();
        // A second preferences view, with a name of its own for each case, as another copy of the
        // plug-in would hold. It is destroyed before the checks.
        QV_PreferencesView* other =
            QV_PreferencesView::getInstance(("PageOtherCopy" + std::to_string(serial++)).c_str());
        ASSERT_NE(other, nullptr);
        // The other copy stores the case's value; this is the value that must win.
        auto otherChooses = [&] { other->setPreference(c.section, c.name, c.value, 0, 1, &pluginInfo, true, false); };
        // This editor's store finds the file held and leaves a change to store.
        auto heldStore = [&](const std::function<void()> set) {
            // The file is held exclusively while set runs, so this editor's store cannot write and
            // stays pending. The hold ends when the lambda returns.
            qv_test::HeldFile hold(file, qv_test::HeldFile::k_exclusive, 60000);
            ASSERT_TRUE(hold.held());
            QV_OsFiles::WaitBudget wait(50);
            set();
        };
        // A second thread calls storeAgain every 50 ms until it reports done or 60 seconds pass.
        // The join means any store made by the retry has finished before the checks.
        auto retry = [&] {
            std::thread timer([&] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!QV_PreferencesView::storeAgain(&pluginInfo) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            });
            timer.join();
        };
        // The other copy's value reaches this editor only when the file is read again.
        if (path == "read") {
            otherChooses();
            viewMan->loadDefaults();
        } else if (path == "store of another preference") {
            // This editor's store of another preference is the path that brings the other copy's
            // value in.
            otherChooses();
            storeAnother("2");
        } else if (path == "timer thread's retry") {
            // This editor's store of another preference stays pending behind the held file. The
            // other copy then stores, and the retry on the timer thread completes the pending
            // store.
            heldStore([&] { storeAnother("3"); });
            otherChooses();
            retry();
        } else if (path == "change that gave way" || path == "change that gave way on the timer thread") {
            // This editor's own value for the same preference stays pending. 5 ms later the other
            // copy chooses, so its value is the later one and the pending change gives way to it.
            heldStore([&] { viewMan->setPreference(c.section, c.name, c.mine, 0, 1, true); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            otherChooses();
            if (path == "change that gave way")
                storeAnother("4");
            else
                retry();
        } else {
            // A second editor of the same plug-in stores the value quietly; only this editor's
            // idle tick can bring it to the page.
            Editor* second = openEditor(pluginInfo);
            second->viewMan->setPreferenceQuietly(c.section, c.name, c.value, 0, 1, true);
            closeEditor(second);
        }
        // Destroyed first, so only this editor's view remains when its pending state is checked.
        QV_PreferencesView::destroy(other);
        // Nothing is left pending, and the stored value is the case's.
        EXPECT_FALSE(viewMan->getPreferencesView()->hasUnstoredChanges());
        EXPECT_EQ(stored(c.section, c.name), c.value);

        pumpIdle();
        const std::vector<uint32_t> shown = pagePixels();
        // The page drawn afresh, as when it is closed and opened again.
        menu->setVisible(false, k_allLayers, false);
        menu->setVisible(true, k_allLayers, false);
        pumpIdle();
        const std::vector<uint32_t> afresh = pagePixels();
        // If the value had not changed on the page, afresh would equal before.
        EXPECT_NE(afresh, before) << "the value is not drawn";
        EXPECT_TRUE(shown == afresh) << "the page still shows the value before";
        // Its popup ticks that value.
        menus.answer = 0;
        // With answer 0 set above, the popup's ticked entries are read after the click.
        clickValueOf(menu, c.name);
        std::vector<std::string> ticked;
        for (const auto& e : menus.entries())
            if (e.checked) ticked.push_back(e.text);
        EXPECT_EQ(ticked, std::vector<std::string>{c.value});
        pumpIdle(); // (what the click asked to be drawn)
    }
}

} // namespace
