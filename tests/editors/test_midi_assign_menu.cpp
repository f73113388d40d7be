// The MIDI-assignment table: which parameters it offers, its size, scrolling
// by wheel, buttons and handle, the drags and popups that edit a row, the
// messages it sends to the engine's preferences, and reloading its copy of
// the map when the engine reports a write.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "editors/QV_View_MidiAssignMenu.h"
#include "files/QV_PreferencesView.h"
#include "module/params_Info.h"
#include "params/MidiAssignMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

using Table = QV_View_MidiAssignMenu;

// Geometry of the tables below: row height 12, pitch 14, 15 rows of 208
// units under a header of 20, at (10, 10).
const std::vector<std::pair<const char*, const char*>> k_layout = {
    {"headerOffsetY", "20"},     {"offsetXRowIndex", "40"}, {"widthParamName", "150"}, {"widthChannel", "40"},
    {"widthControllerNr", "40"}, {"widthMode", "80"},       {"widthResolution", "90"}, {"gapYRow", "2"},
    {"gapXColumn", "5"},         {"widthScrollbar", "15"}};

class MidiAssignMenuTest : public WidgetFixture
{
protected:
    std::vector<FakeParameter> extraParameters() const override
    {
        auto rows = WidgetFixture::extraParameters();
        rows.push_back({"AMod", "Zeta", "Zeta Level", k_float, 0, 1, 0.5f});
        rows.push_back({"AMod", "alpha", "alpha level", k_float, 0, 1, 0.5f});
        rows.push_back({"AMod", "Hid", "Hidden", k_float, 0, 1, 0, k_automatable | 0x100});
        rows.push_back({"AMod", "NoL", "No Learn", k_float, 0, 1, 0, k_automatable | 0x400});
        rows.push_back({"AMod", "Int", "Internal", k_float, 0, 1, 0, k_automatable | 0x1000000});
        rows.push_back({"AMod", "Fix", "Fixed", k_float, 1, 1, 1});
        rows.push_back({"AMod", "Ref", "Reference", k_paramRef, -1, 100, -1});
        rows.push_back({"AMod", "Mtr", "A Meter", k_meter, 0, 1, 0});
        rows.push_back({"AMod", "Man", "Manual", k_float, 0, 1, 0, 0});
        return rows;
    }
    void SetUp() override
    {
        WidgetFixture::SetUp();
        setRows(0);
    }
    void TearDown() override
    {
        setRows(0);
        WidgetFixture::TearDown();
    }

    MidiAssignMap* map() { return viewMan->getPreferencesView()->getMidiAssign(); }
    // n rows on channel 1, controllers 1..n, all driving "Plain".
    void setRows(int32_t n, uint8_t mode = k_assignNormal)
    {
        MidiAssignMap* m = map();
        std::lock_guard<boost::mutex> lock(m->getMutex());
        m->setNumberOfMIDIassigns(n);
        for (int32_t i = 0; i < n; ++i) {
            MidiAssign a{};
            a.channel = 1;
            a.controller = static_cast<uint8_t>(i + 1);
            a.parameter = param("Plain");
            a.mode = mode;
            a.controllerType = k_typeContinuous7bit;
            m->getAssigns()[i] = a;
        }
    }
    std::vector<int32_t> controllers()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < map()->getNumberOfMIDIassigns(); ++i) out.push_back(map()->getAssigns()[i].controller);
        return out;
    }
    Table* makeTable(const std::vector<std::pair<const char*, const char*>>& extra = {})
    {
        auto* table = dynamic_cast<Table*>(addControl("MidiAssignMenu", {10, 10, 430, 12}));
        EXPECT_NE(table, nullptr);
        if (!table) return nullptr;
        table->setEditMode(false);
        table->FontSize = 10.0f;
        for (const auto& p : k_layout) table->setProperty(p.first, 0, p.second);
        for (const auto& p : extra) table->setProperty(p.first, 0, p.second);
        // Only what a test writes counts as a change of the map file.
        table->lastWriteCount = static_cast<int32_t>(MidiAssignMap::getWriteCount());
        return table;
    }
    // A point inside a cell of a shown row, in editor coordinates.
    static QV_Point cell(const Table* t, int32_t column, int32_t shownRow)
    {
        return {t->bounds.x + t->offsetX[column] + 3.0f,
                t->bounds.y + t->headerOffsetY + float(shownRow) * t->rowPitch + 3.0f};
    }
    void clickCell(const Table* t, int32_t column, int32_t shownRow)
    {
        const QV_Point p = cell(t, column, shownRow);
        click(int32_t(p.x), int32_t(p.y));
    }
    void clickAdd(const Table* t)
    {
        click(int32_t(t->bounds.x + t->addButton.x + 5), int32_t(t->bounds.y + t->addButton.y + 3));
    }
    std::vector<std::string> entryTexts() const
    {
        std::vector<std::string> out;
        for (const auto& e : menus.entries()) out.push_back(e.text);
        return out;
    }
    std::vector<FakeViewInterface::ComCall> sent(const std::string& subject) const
    {
        std::vector<FakeViewInterface::ComCall> out;
        for (const auto& c : fake->comCalls)
            if (c.subject == subject) out.push_back(c);
        return out;
    }
};

TEST_F(MidiAssignMenuTest, OffersAssignableParametersSortedByNameUnderTheirModules)
{
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> names;
    for (const auto& a : table->assignables) names.push_back(a.parameter->name);
    // Hidden, unlearnable, internal, fixed, reference, meter and unpublished
    // parameters are left out; names sort by their bytes (capitals first).
    EXPECT_EQ(names,
              (std::vector<std::string>{"Curved Level", "Knob Choice", "Level", "Mode", "Plain Level", "Small Level",
                                        "Steps", "Switch", "Wide Level", "Zeta Level", "alpha level"}));
    EXPECT_EQ(table->moduleNames, (std::vector<std::string>{"AMod", "Test Module", "WMod"}));

    // The popup has a submenu per module; the row's parameter is checked.
    setRows(1);
    clickCell(table, Table::k_colParameter, 0);
    EXPECT_EQ(entryTexts(), (std::vector<std::string>{"AMod", "Test Module", "WMod"}));
    std::vector<std::string> wmod;
    for (const auto& e : menus.submenu("WMod")) wmod.push_back(e.text + (e.checked ? "*" : ""));
    EXPECT_EQ(wmod, (std::vector<std::string>{"Curved Level", "Knob Choice", "Plain Level*", "Small Level", "Steps",
                                              "Wide Level"}));
    EXPECT_EQ(table->parameterTitle(info("Plain")), "WMod:Plain Level");
}

TEST_F(MidiAssignMenuTest, SizesItselfFromItsLayoutAndWritesOnlyChangedProperties)
{
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_FLOAT_EQ(table->rowHeight, 12.0f);
    EXPECT_FLOAT_EQ(table->widthDelete, 12.0f);
    EXPECT_FLOAT_EQ(table->offsetX[Table::k_colScrollbar], 482.0f);
    EXPECT_FLOAT_EQ(table->tableHeight, 208.0f);
    EXPECT_FLOAT_EQ(table->bounds.width, 502.0f);  // trunc(482 + 15 + 5)
    EXPECT_FLOAT_EQ(table->bounds.height, 265.0f); // trunc(208 + 20 + 12 + 20 + 5)
    table->setProperty("maxDisplayedRows", 0, "5");
    EXPECT_FLOAT_EQ(table->bounds.height, 125.0f); // 4 * 2 + 5 * 12 = 68 under the header

    // A new table writes what differs from the descriptors' defaults.
    auto* fresh = dynamic_cast<Table*>(addControl("MidiAssignMenu", {10, 300, 430, 12}));
    ASSERT_NE(fresh, nullptr);
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    EXPECT_EQ(fresh->getPropertyDescriptors(list), 4 + 18);
    const std::string lines = propertyLines(fresh);
    EXPECT_NE(lines.find("name='gapYRow' id='0' value='5.00'"), std::string::npos) << lines;
    EXPECT_NE(lines.find("name='headerOffsetY' id='0' value='100.00'"), std::string::npos);
    EXPECT_EQ(lines.find("maxDisplayedRows"), std::string::npos);
    EXPECT_EQ(lines.find("widthAddButton"), std::string::npos);
    EXPECT_EQ(lines.find("deleteAllPane"), std::string::npos);

    // The pane "Delete All" shows is written by name, and found again.
    QV_ViewControl* pane = addControl("Pane", {20, 20, 100, 60});
    pane->setName("ClearMap");
    {
        LogCapture log;
        fresh->setProperty("deleteAllPane", 1, "NoSuchPane");
        EXPECT_TRUE(log.has("wants deleteAllPane NoSuchPane, but it doesn't exist"));
    }
    fresh->setProperty("deleteAllPane", 1, "ClearMap");
    EXPECT_NE(propertyLines(fresh).find("name='deleteAllPane' id='1' value='ClearMap'"), std::string::npos);
    // The pane going away leaves no pointer behind.
    pane->announceGoing();
    EXPECT_EQ(fresh->deleteAllPane, nullptr);
}

// Skin values beyond the descriptors' ranges are brought into them as they
// are read, the older alias names included: the table's layout and hit
// testing cast them to integers.
TEST_F(MidiAssignMenuTest, SkinValuesAreKeptInTheirRanges)
{
    setRows(3);
    Table* table = makeTable({{"headerOffsetY", "nan"},
                              {"maxDisplayedRows", "99999999999"},
                              {"widthParamName", "inf"},
                              {"gapYRow", "1e30"},
                              {"rowHeightFactor", "-inf"},
                              {"displayTextVOffset", "1e30"}});
    ASSERT_NE(table, nullptr);
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t count = table->getPropertyDescriptors(list);
    for (int32_t i = 0; i < count; ++i) {
        const QV_PropertyDescriptor& d = list[i];
        const float v = d.type == QV_PROPERTY_FLOAT ? *static_cast<const float*>(d.value)
                        : d.type == QV_PROPERTY_INT ? float(*static_cast<const int32_t*>(d.value))
                                                    : d.minimum;
        EXPECT_TRUE(v >= d.minimum && v <= d.maximum) << d.name << " = " << v;
    }
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 600, 400}));
    table->draw(context.get());
    clickCell(table, Table::k_colChannel, 1);
}

// Twenty rows with fifteen shown: every way of scrolling stops at row 5, or
// 6 while a new row is being added.
TEST_F(MidiAssignMenuTest, ScrollingStopsAtTheLastRow)
{
    setRows(20);
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    const QV_Point inside = cell(table, Table::k_colMode, 3);
    for (int i = 0; i < 10; ++i) wheel(int32_t(inside.x), int32_t(inside.y), -1);
    EXPECT_EQ(table->scrollPosition, 5);
    for (int i = 0; i < 10; ++i) wheel(int32_t(inside.x), int32_t(inside.y), 1);
    EXPECT_EQ(table->scrollPosition, 0);

    // The down box, then the up box.
    const float barX = table->bounds.x + table->offsetX[Table::k_colScrollbar] + 5;
    const float top = table->bounds.y + table->headerOffsetY;
    for (int i = 0; i < 10; ++i) click(int32_t(barX), int32_t(top + table->tableHeight - 5));
    EXPECT_EQ(table->scrollPosition, 5);
    click(int32_t(barX), int32_t(top + 5));
    EXPECT_EQ(table->scrollPosition, 4);

    // The handle moves one row per step of its free travel.
    clickAdd(table);
    EXPECT_TRUE(table->adding);
    EXPECT_EQ(table->scrollPosition, 6);
    const float step = table->getHandleStep();
    ASSERT_GT(step, 1.0f);
    const float handleY = top + table->getHandleTop() + 2;
    press(int32_t(barX), int32_t(handleY));
    drag(int32_t(barX), int32_t(handleY - 2 * step - 1));
    EXPECT_EQ(table->scrollPosition, 4);
    drag(int32_t(barX), int32_t(top + table->tableHeight - 20));
    EXPECT_EQ(table->scrollPosition, 6);
    release(int32_t(barX), int32_t(top + table->tableHeight - 20));
    EXPECT_FALSE(table->handleDrag);
}

// The handle's travel per row divides by the rows that do not fit: with none
// (or no rows at all) the handle fills the track and a drag scrolls nothing.
TEST_F(MidiAssignMenuTest, TableThatFitsHasAFullHandleAndNothingToScroll)
{
    for (int32_t rows : {0, 3}) {
        setRows(rows);
        Table* table = makeTable();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getHandleStep(), 0.0f);
        EXPECT_EQ(table->getHandleLength(), table->getInnerTrack());
        EXPECT_TRUE(std::isfinite(table->getHandleTop()));

        auto* handle = new QV_Colour(viewMan, "handle", 0xFF0000FFu);
        viewMan->addColour(handle);
        table->setColour(handle, 8); // "ScrollbarHandle"
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 690, 464}));
        table->draw(context.get());
        const float barX = table->bounds.x + table->offsetX[Table::k_colScrollbar] + 7;
        const float top = table->bounds.y + table->headerOffsetY;
        for (float y : {top + 30.0f, top + table->tableHeight / 2, top + table->tableHeight - 30.0f}) {
            uint32_t raw = 0;
            context->getPixel(&raw, int32_t(barX), int32_t(y));
            const auto* rgba = reinterpret_cast<const uint8_t*>(&raw);
            EXPECT_GT(rgba[0], 200) << rows << " rows at " << y;
            EXPECT_LT(rgba[1], 50) << rows << " rows at " << y;
        }

        press(int32_t(barX), int32_t(top + 60));
        drag(int32_t(barX), int32_t(top + 150));
        release(int32_t(barX), int32_t(top + 150));
        EXPECT_EQ(table->scrollPosition, 0);
        table->setVisible(false, k_allLayers, false);
    }
}

// A vertical drag on a channel or controller cell: up raises the value by
// trunc(distance * rate); nothing moves until that is one; the value stays
// in range; the release reports a changed row once.
TEST_F(MidiAssignMenuTest, ChannelAndControllerDrags)
{
    struct Case
    {
        int32_t column;
        int32_t start;
        int32_t dy; // upwards
        int32_t expected;
    };
    const Case cases[] = {
        {Table::k_colChannel, 5, 17, 7},        {Table::k_colChannel, 5, 8, 5},
        {Table::k_colChannel, 5, -17, 3},       {Table::k_colChannel, 15, 60, 16},
        {Table::k_colChannel, 2, -60, 1},       {Table::k_colController, 50, 14, 52},
        {Table::k_colController, 127, 30, 127}, {Table::k_colController, 50, 6, 50},
    };
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    for (const Case& c : cases) {
        setRows(3);
        MidiAssign& row = map()->getAssigns()[1];
        (c.column == Table::k_colChannel ? row.channel : row.controller) = static_cast<uint8_t>(c.start);
        fake->comCalls.clear();
        const QV_Point p = cell(table, c.column, 1);
        press(int32_t(p.x), int32_t(p.y));
        drag(int32_t(p.x), int32_t(p.y) - c.dy);
        release(int32_t(p.x), int32_t(p.y) - c.dy);
        const int32_t now = c.column == Table::k_colChannel ? row.channel : row.controller;
        EXPECT_EQ(now, c.expected) << c.column << " from " << c.start << " by " << c.dy;
        const auto changed = sent("SINGLE_MIDI_ASSIGN_CHANGED");
        ASSERT_EQ(changed.size(), now != c.start ? 1u : 0u) << c.start << " by " << c.dy;
        if (!changed.empty()) {
            EXPECT_EQ(changed[0].text.substr(0, 3), "1->");
        }
    }
    // Drags of the new row change it without telling the engine.
    clickAdd(table);
    fake->comCalls.clear();
    const QV_Point p = cell(table, Table::k_colChannel, 3);
    press(int32_t(p.x), int32_t(p.y));
    drag(int32_t(p.x), int32_t(p.y) - 17);
    release(int32_t(p.x), int32_t(p.y) - 17);
    EXPECT_EQ(table->newRow.channel, 3);
    EXPECT_TRUE(fake->comCalls.empty());
}

TEST_F(MidiAssignMenuTest, ModeAndTypePopups)
{
    setRows(2);
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    clickCell(table, Table::k_colMode, 0);
    EXPECT_EQ(entryTexts(), (std::vector<std::string>{"normal", "integer", "fine"}));
    EXPECT_TRUE(menus.find("normal")->checked);

    // The extended modes add "octaves" and "semitone"; a pick goes to the row
    // and to the engine.
    viewMan->pluginInfo.extendedMidiModes = true;
    menus.wanted = "semitone";
    clickCell(table, Table::k_colMode, 1);
    EXPECT_EQ(entryTexts(), (std::vector<std::string>{"normal", "integer", "fine", "octaves", "semitone"}));
    EXPECT_EQ(map()->getAssigns()[1].mode, k_assignSemitone);
    ASSERT_EQ(sent("SINGLE_MIDI_ASSIGN_CHANGED").size(), 1u);
    EXPECT_EQ(sent("SINGLE_MIDI_ASSIGN_CHANGED")[0].text,
              "1->1:2=WMod:Plain, semitone, 0, Continuous7bit, No //WMod:Plain Level\n");

    // A row that follows the selection offers only its own mode.
    map()->getAssigns()[0].mode = k_assignSelected;
    menus.wanted.clear();
    clickCell(table, Table::k_colMode, 0);
    EXPECT_EQ(entryTexts(), (std::vector<std::string>{"selected"}));

    menus.wanted = "Encoder64";
    clickCell(table, Table::k_colType, 1);
    EXPECT_EQ(entryTexts(), (std::vector<std::string>{"Encoder127", "Encoder64", "Continuous7bit", "Continuous14bit"}));
    EXPECT_EQ(map()->getAssigns()[1].controllerType, k_typeEncoder64);
    EXPECT_EQ(sent("SINGLE_MIDI_ASSIGN_CHANGED").size(), 2u);
}

TEST_F(MidiAssignMenuTest, ParameterPickOnASelectionRowMakesItNormal)
{
    setRows(3, k_assignFineSelected);
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    menus.wanted = "Level";
    clickCell(table, Table::k_colParameter, 2);
    // A selection row shows no check mark: it drives no fixed parameter.
    for (const auto& e : menus.submenu("Test Module")) EXPECT_FALSE(e.checked) << e.text;
    const MidiAssign& row = map()->getAssigns()[2];
    EXPECT_EQ(row.mode, k_assignNormal);
    EXPECT_EQ(row.parameter, fake->indexOf("TMod", "Flt"));
    const auto changed = sent("SINGLE_MIDI_ASSIGN_CHANGED");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].addressees, "Preferences");
    EXPECT_EQ(changed[0].text, "2->1:3=TMod:Flt, normal, 0, Continuous7bit, No //Test Module:Level\n");
}

TEST_F(MidiAssignMenuTest, AddThenPickSendsTheNewRowAndKeepsItsSettings)
{
    setRows(2);
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    clickAdd(table);
    ASSERT_TRUE(table->adding);
    EXPECT_EQ(table->getNumRows(), 3);
    // Controller 4 on channel 2 (drags), type "Encoder127", then the parameter.
    const QV_Point ch = cell(table, Table::k_colChannel, 2);
    press(int32_t(ch.x), int32_t(ch.y));
    drag(int32_t(ch.x), int32_t(ch.y) - 9);
    release(int32_t(ch.x), int32_t(ch.y) - 9);
    const QV_Point cc = cell(table, Table::k_colController, 2);
    press(int32_t(cc.x), int32_t(cc.y));
    drag(int32_t(cc.x), int32_t(cc.y) - 21);
    release(int32_t(cc.x), int32_t(cc.y) - 21);
    menus.wanted = "Encoder127";
    clickCell(table, Table::k_colType, 2);
    EXPECT_TRUE(fake->comCalls.empty());
    menus.wanted = "Plain Level";
    clickCell(table, Table::k_colParameter, 2);

    const auto added = sent("ADD_MIDI_ASSIGN");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].addressees, "Preferences");
    EXPECT_EQ(added[0].text, "2:4=WMod:Plain, normal, 0, Encoder127, No //WMod:Plain Level\n");
    EXPECT_EQ(fake->comCalls.size(), 1u);
    EXPECT_FALSE(table->adding);
    EXPECT_EQ(map()->getNumberOfMIDIassigns(), 2); // the engine's answer adds it

    // The next "Add" starts from the same channel, controller and type; the
    // delete cell of the new row cancels it.
    clickAdd(table);
    EXPECT_EQ(table->newRow.channel, 2);
    EXPECT_EQ(table->newRow.controller, 4);
    EXPECT_EQ(table->newRow.controllerType, k_typeEncoder127);
    clickCell(table, Table::k_colDelete, 2);
    EXPECT_FALSE(table->adding);
    EXPECT_EQ(table->getNumRows(), 2);
    EXPECT_EQ(fake->comCalls.size(), 1u);
}

// Deleting a row takes that row out of the editor's copy at once (not the
// last one) and asks the engine to delete the same index.
TEST_F(MidiAssignMenuTest, DeleteTakesOutTheClickedRow)
{
    setRows(5);
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    clickCell(table, Table::k_colDelete, 1);
    EXPECT_EQ(controllers(), (std::vector<int32_t>{1, 3, 4, 5}));
    const auto deleted = sent("SINGLE_MIDI_ASSIGN_DELETED");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].text, "1");

    // Presses below the rows, or in no column, do nothing.
    clickCell(table, Table::k_colDelete, 7);
    click(int32_t(table->bounds.x + 20), int32_t(cell(table, Table::k_colDelete, 0).y));
    EXPECT_EQ(controllers(), (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(fake->comCalls.size(), 1u);
}

TEST_F(MidiAssignMenuTest, DeleteAllShowsItsPaneWhenThereIsSomethingToDelete)
{
    QV_ViewControl* pane = addControl("Pane", {200, 100, 100, 60});
    pane->setName("ClearMap");
    pane->setVisible(false, k_allLayers, false);
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    // The skin editor's menu attaches the pane.
    menus.wanted = "ClearMap";
    table->setEditMode(true);
    table->createMenu({table->bounds.x + 5, table->bounds.y + 5}, true);
    table->setEditMode(false);
    EXPECT_FALSE(menus.submenu("Attach Pane").empty());
    ASSERT_EQ(table->deleteAllPane, pane);
    menus.wanted.clear();
    const int32_t x = int32_t(table->bounds.x + table->deleteAllButton.x + 5);
    const int32_t y = int32_t(table->bounds.y + table->deleteAllButton.y + 3);
    click(x, y); // an empty map: nothing to delete
    EXPECT_FALSE(pane->isVisible(false));
    setRows(2);
    click(x, y);
    EXPECT_TRUE(pane->isVisible(false));
    EXPECT_EQ(controllers().size(), 2u); // the pane does the deleting
}

TEST_F(MidiAssignMenuTest, ShowingTheTableHidesThePresetBrowser)
{
    QV_ViewControl* browser = addControl("Pane", {300, 300, 100, 60});
    browser->setName("PresetBrowserOVL");
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    table->setVisible(false, k_allLayers, false);
    browser->setVisible(true, k_allLayers, false);
    table->setVisible(true, k_allLayers, false);
    EXPECT_FALSE(browser->isVisible(false));
}

TEST_F(MidiAssignMenuTest, ReloadsWhenTheEngineReportsANewWrite)
{
    Table* table = makeTable();
    ASSERT_NE(table, nullptr);
    // The engine's file: two rows.
    MidiAssignMap written;
    {
        std::lock_guard<boost::mutex> lock(written.getMutex());
        for (int32_t i = 0; i < 2; ++i) {
            MidiAssign a{};
            a.channel = 3;
            a.controller = static_cast<uint8_t>(20 + i);
            a.parameter = param("Small");
            a.mode = k_assignFine;
            a.controllerType = k_typeContinuous14bit;
            // Learned in the engine's copy: its store writes its changes.
            written.addAssign(a);
            MidiAssignChange change{};
            change.kind = MidiAssignChange::k_added;
            change.record = a;
            written.noteChange(change);
        }
    }
    const QV_PluginInfo& id = viewMan->getPluginInfo();
    ASSERT_TRUE(MidiAssignMap::writeFile(viewMan->getFilesystem().get(),
                                         MidiAssignMap::getFileName(id.makerCode, id.pluginName).c_str(), &written,
                                         fake));
    const std::string count = std::to_string(MidiAssignMap::getWriteCount());

    LogCapture log;
    table->receiveCom("MIDI_ASSIGN_MAP_CHANGED", "nonsense");
    EXPECT_TRUE(log.has("format error.. will not do anything"));
    EXPECT_TRUE(controllers().empty());
    table->lastWriteCount = std::stoi(count);
    table->receiveCom("MIDI_ASSIGN_MAP_CHANGED", count.c_str()); // already seen
    EXPECT_TRUE(controllers().empty());
    table->lastWriteCount = -1;
    table->receiveCom("MIDI_ASSIGN_MAP_CHANGED", count.c_str());
    EXPECT_EQ(controllers(), (std::vector<int32_t>{20, 21}));
    EXPECT_EQ(map()->getAssigns()[1].controllerType, k_typeContinuous14bit);
    EXPECT_TRUE(log.has("QV_View_MidiAssignMenu::receiveCom: MIDI_ASSIGN_MAP_CHANGED " + count));

    // The timer compares the write count every 25th tick while shown.
    setRows(0);
    table->lastWriteCount = -1;
    for (int i = 0; i < 24; ++i) table->timer();
    EXPECT_TRUE(controllers().empty());
    table->timer();
    EXPECT_EQ(controllers(), (std::vector<int32_t>{20, 21}));
    EXPECT_EQ(table->lastWriteCount, std::stoi(count));
}

// With every assignable parameter in one module the names go without it.
class MidiAssignOneModuleTest : public ViewManFixture
{};

TEST_F(MidiAssignOneModuleTest, NamesGoWithoutTheModule)
{
    ScriptedMenus menus;
    auto* table = dynamic_cast<Table*>(addControl("MidiAssignMenu", {10, 10, 430, 12}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->moduleNames, std::vector<std::string>{"Test Module"});
    params_Info* level = fake->getParameterInfo(fake->indexOf("TMod", "Flt"), false);
    EXPECT_EQ(table->parameterTitle(level), "Level");
    table->setEditMode(false);
    table->currentRow = 0;
    table->adding = true;
    // The popup lists the parameters directly, with no module submenu.
    table->mouseDown(
        {table->bounds.x + table->offsetX[Table::k_colParameter] + 3, table->bounds.y + table->headerOffsetY + 3}, 0);
    std::vector<std::string> texts;
    for (const auto& e : menus.entries()) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Level", "Mode", "Switch"}));
}

} // namespace
