// The module grid: the layout block as presets and host state bring it,
// the rack layers and module records that follow it, presses, drags and
// the two menus, the connecting curves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Grid.h"
#include "controls/QV_View_Rack.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// Short names for flag bits the tests combine. Later inputs are In0 shifted left by the input
// index, as with In0 << 2 for "Input 3".
constexpr uint32_t A = QV_View_Grid::k_active;
constexpr uint32_t R = QV_View_Grid::k_removed;
constexpr uint32_t In0 = QV_View_Grid::k_inputFirst;

struct Cell
{
    int row;
    int column;
    const char* name;
    uint32_t flags;
};

// Builds a zeroed block with the grid's magic. Cells are stored row by row with a stride of 4
// whatever columns says, so a cell can be placed outside the declared layout.
GridStructure makeBlock(int32_t columns, int32_t rows, const std::vector<Cell>& cells)
{
    GridStructure b{};
    b.magic = QV_View_Grid::k_magic;
    b.columns = columns;
    b.rows = rows;
    for (const Cell& c : cells) {
        GridObject& o = b.cells[c.row * 4 + c.column];
        std::strncpy(o.name, c.name, sizeof o.name);
        o.flags = c.flags;
    }
    return b;
}

// Records the focus messages (63) it receives.
class FocusProbe : public QV_ViewControl
{
public:
    // A one-pixel control that records each k_msgSelectPage as its value and module name. It
    // forwards every message to the base class so normal handling goes on.
    explicit FocusProbe(QV_ViewMan* vm) : QV_ViewControl(vm, {0, 0, 1, 1})
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == k_msgSelectPage) seen.emplace_back(value, static_cast<const char*>(data));
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<std::pair<int32_t, std::string>> seen;
};

class GridTest : public WidgetFixture
{
public:
    // Adds three grid parameters with 780, 2000 and 100 in the field the copy test treats as the
    // byte size, plus one Lvl parameter for each module. These four are the known modules, so a
    // name like "Nope" has none.
    std::vector<FakeParameter> extraParameters() const override
    {
        std::vector<FakeParameter> rows = WidgetFixture::extraParameters();
        rows.push_back({"WMod", "Grid", "Grid Structure", k_complexGrid, 0, 780, 0, 0});
        rows.push_back({"WMod", "BigGrid", "Big Grid", k_complexGrid, 0, 2000, 0, 0});
        rows.push_back({"WMod", "TinyGrid", "Tiny Grid", k_complexGrid, 0, 100, 0, 0});
        for (const char* module : {"EQ1", "Flt1", "Dly1", "Env1"})
            rows.push_back({module, "Lvl", "Level", k_float, 0, 1, 0});
        return rows;
    }

protected:
    // A grid of 200 x 160 at (100, 100) bound to "Grid" with this block;
    // with a rack of one layer per module when asked.
    QV_View_Grid* makeGrid(const GridStructure& b, bool withRack = false, const char* parameter = "Grid")
    {
        // The rack gets one layer per module, in the order EQ1, Flt1, Dly1, Env1, so layerShown
        // can find each one by name.
        if (withRack) {
            rack = dynamic_cast<QV_View_Rack*>(addControl("Rack", {400, 10, 200, 300}));
            rack->setName("ModRack");
            const char* names[] = {"EQ1", "Flt1", "Dly1", "Env1"};
            for (int i = 0; i < 4; ++i) rack->setProperty("layer", i, names[i]);
        }
        grid = dynamic_cast<QV_View_Grid*>(addControl("Grid", {100, 100, 200, 160}));
        EXPECT_NE(grid, nullptr);
        grid->setEditMode(false);
        EXPECT_TRUE(bind(grid, "Grid Structure", parameter));
        grid->setParameterValue(0, &b);
        // The rack is linked after the block is set, and the outside-layout test already sees
        // hidden layers, so linking applies the current block to the rack.
        if (withRack) grid->setProperty("clientRack", 1, "ModRack");
        focus = new FocusProbe(viewMan);
        adopt(focus);
        // Drops the records made while building and binding, so blocksSent counts only what the
        // test itself causes.
        fake->clearRecords();
        return grid;
    }
    // The centre of a slot of the grid in use.
    QV_Point centre(int row, int column) const
    {
        // For 2 x 2, w is 100 and h is 80, so centre(1, 1) is (250, 220).
        const float w = grid->bounds.width / grid->columns, h = grid->bounds.height / grid->rows;
        return {grid->bounds.x + (column + 0.5f) * w, grid->bounds.y + (row + 0.5f) * h};
    }
    size_t blocksSent() const { return fake->setCallsOf(param("Grid")).size(); }
    // Reads the rack's shown-layer mask bit at the layer's index.
    bool layerShown(const char* name) const { return (rack->shownLayers >> rack->findLayer(name)) & 1u; }

    QV_View_Grid* grid = nullptr;
    QV_View_Rack* rack = nullptr;
    FocusProbe* focus = nullptr;
};

TEST_F(GridTest, BlocksThatAreNoLayoutAreRefused)
{
    const GridStructure good = makeBlock(2, 2, {{0, 0, "EQ1", A}});
    makeGrid(good);
    // Each case breaks one rule: a foreign magic, 0 or 5 columns, or 17 or 0 rows. A refused block
    // leaves the earlier 2 x 2 layout, EQ1 included.
    struct Case
    {
        int32_t magic, columns, rows;
    } cases[] = {{0x44495247, 2, 2},
                 {QV_View_Grid::k_magic, 0, 2},
                 {QV_View_Grid::k_magic, 5, 2},
                 {QV_View_Grid::k_magic, 2, 17},
                 {QV_View_Grid::k_magic, 2, 0}};
    for (const Case& c : cases) {
        GridStructure bad = makeBlock(c.columns, c.rows, {{0, 0, "Dly1", A}});
        bad.magic = c.magic;
        grid->setParameterValue(0, &bad);
        EXPECT_EQ(grid->columns, 2) << c.columns << " x " << c.rows;
        EXPECT_STREQ(grid->cell(0, 0).name, "EQ1");
    }
}

TEST_F(GridTest, CopiesAreBoundedByBlockAndCapacity)
{
    // A larger parameter: 780 bytes are taken, 2000 sent back.
    GridStructure b = makeBlock(4, 16, {{0, 0, "EQ1", A}});
    std::vector<uint8_t> big(2000, 0xab);
    std::memcpy(big.data(), &b, sizeof b);
    // The test expects cell (0, 1)'s name at offset 24. Eight letters with no terminator fill it,
    // and the 0xab filler follows.
    std::memcpy(big.data() + 12 + 12, "ABCDEFGH", 8); // a name without its end
    makeGrid(b, false, "BigGrid");
    grid->setParameterValue(0, big.data());
    EXPECT_STREQ(grid->cell(0, 1).name, "ABCDEFG") << "names are read as at most 7 characters";
    // Double-clicking a slot makes the grid send its block, here once, at the bound parameter's
    // 2000 bytes.
    grid->mouseDoubleClick(centre(0, 0), 0);
    const auto sent = fake->setCallsOf(param("BigGrid"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), 2000u);

    // A smaller parameter: the cells past its size are zero.
    QV_View_Grid* tiny = grid;
    // Rebinds the same grid to the 100-byte parameter. Cell (15, 3) is index 63, past those bytes,
    // so it reads as zero while cell (0, 0) is kept.
    ASSERT_TRUE(bind(tiny, "Grid Structure", "TinyGrid"));
    GridStructure full = makeBlock(4, 16, {{0, 0, "EQ1", A}, {15, 3, "Dly1", A}});
    tiny->setParameterValue(0, &full);
    EXPECT_STREQ(tiny->cell(0, 0).name, "EQ1");
    EXPECT_EQ(tiny->cell(15, 3).name[0], 0);
}

TEST_F(GridTest, ObjectsOutsideTheLayoutHideTheirLayersAndModules)
{
    // In a 2 x 3 layout, Dly1 sits at column 3 and Env1 at row 4, both outside it.
    makeGrid(makeBlock(2, 3, {{0, 0, "EQ1", A}, {2, 1, "Flt1", A}, {0, 3, "Dly1", A}, {4, 0, "Env1", A}}), true);
    struct Case
    {
        const char* name;
        bool on;
    } cases[] = {{"EQ1", true}, {"Flt1", true}, {"Dly1", false}, {"Env1", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(layerShown(c.name), c.on) << c.name;
        EXPECT_EQ(fake->isModuleEnabled(c.name), c.on) << c.name;
    }
    EXPECT_STREQ(grid->cell(0, 3).name, "Dly1") << "kept in the block";
}

TEST_F(GridTest, AltTogglesAndSendsOtherModifiersDoNothing)
{
    makeGrid(makeBlock(2, 2, {{0, 0, "EQ1", A | In0}}), true);
    grid->setFocusedModule(&grid->cell(0, 0));
    focus->seen.clear();

    // Shift alone does nothing: nothing is sent and no drag starts.
    EXPECT_FALSE(grid->mouseDown(centre(0, 0), k_modShift));
    EXPECT_EQ(blocksSent(), 0u);
    EXPECT_EQ(grid->dragColumn, -1);

    // Alt deactivates in a single press and returns false, so no drag follows. It also disables
    // the module, hides its layer, sends a focus message with value 0 and sends the block once.
    EXPECT_FALSE(grid->mouseDown(centre(0, 0), k_modAlt));
    EXPECT_EQ(grid->cell(0, 0).flags & A, 0u);
    EXPECT_FALSE(layerShown("EQ1"));
    EXPECT_EQ(focus->seen, (std::vector<std::pair<int32_t, std::string>>{{0, "EQ1"}}));
    EXPECT_EQ(blocksSent(), 1u);
    EXPECT_FALSE(fake->isModuleEnabled("EQ1"));

    // A double-click turns the module back on, and the focus message now carries 1.
    grid->mouseDoubleClick(centre(0, 0), 0);
    EXPECT_TRUE(layerShown("EQ1"));
    EXPECT_EQ(focus->seen.back(), (std::pair<int32_t, std::string>{1, "EQ1"}));
}

TEST_F(GridTest, DragsSwapInColumnsAndReorderInOneColumn)
{
    struct Case
    {
        int32_t columns;
        int fromRow, fromColumn, toRow, toColumn;
        std::vector<std::string> after; // names of column 0 rows 0-2, or row 0 columns 0-2
    } cases[] = {
        {4, 0, 0, 0, 2, {"Flt1", "", "EQ1"}},     // swapped along row 0
        {1, 0, 0, 2, 0, {"Flt1", "Dly1", "EQ1"}}, // list order
        {1, 2, 0, 0, 0, {"Dly1", "EQ1", "Flt1"}},
    };
    // With four columns, EQ1 at (0, 0) and Flt1 at (0, 2) trade places. With one column, the
    // dragged row moves and the gap closes: row 0 to row 2 gives Flt1, Dly1, EQ1, and row 2 to row
    // 0 gives Dly1, EQ1, Flt1.
    for (const Case& c : cases) {
        const std::vector<Cell> cells = c.columns == 1
                                            ? std::vector<Cell>{{0, 0, "EQ1", A}, {1, 0, "Flt1", A}, {2, 0, "Dly1", A}}
                                            : std::vector<Cell>{{0, 0, "EQ1", A}, {0, 2, "Flt1", A}};
        makeGrid(makeBlock(c.columns, 4, cells));
        ASSERT_TRUE(grid->mouseDown(centre(c.fromRow, c.fromColumn), 0));
        grid->mouseDrag(centre(c.toRow, c.toColumn), 0);
        EXPECT_EQ(grid->dropRow, c.toRow);
        grid->mouseUp(centre(c.toRow, c.toColumn), 0);
        for (int i = 0; i < 3; ++i) {
            const GridObject& o = c.columns == 1 ? grid->cell(i, 0) : grid->cell(0, i);
            EXPECT_EQ(std::string(o.name), c.after[size_t(i)]) << c.columns << " " << i;
        }
        // A finished drag sends the block once and resets dragColumn to -1.
        EXPECT_EQ(blocksSent(), 1u);
        EXPECT_EQ(grid->dragColumn, -1);
        // Hides this case's grid before the next case adds another over the same area.
        grid->setVisible(false, k_allLayers, false);
    }
}

TEST_F(GridTest, AOneColumnDragPreviewsTheRowsMovingUp)
{
    makeGrid(makeBlock(1, 4, {{0, 0, "EQ1", A}, {1, 0, "Flt1", A}, {2, 0, "Dly1", A}}));
    QV_Colour back(viewMan, "back", 0xff0000ffu);
    grid->setColour(&back, QV_View_Grid::k_colourModuleback);
    QV_AGG_Context context(400, 300);
    // True when the low 16 bits of the pixel are 0x00ff, which is what the module background set
    // above gives.
    auto redAt = [&](const QV_Point& p) {
        uint32_t raw = 0;
        context.getPixel(&raw, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
        return (raw & 0xffffu) == 0xffu;
    };
    grid->mouseDown(centre(0, 0), 0);
    // Each row is 160 / 4 = 40 high, so centre(2, 0).y - 10 is 190. That is inside row 2's span of
    // 180 to 220 but above its centre.
    grid->mouseDrag(centre(3, 0), 0);
    context.clear();
    grid->draw(&context);
    EXPECT_TRUE(redAt(centre(0, 0))) << "row 1 moved up into the dragged row's place";
    EXPECT_TRUE(redAt(centre(1, 0))) << "row 2 moved up";
    EXPECT_FALSE(redAt({centre(2, 0).x, centre(2, 0).y - 10})) << "row 2's own place is free";
    grid->mouseUp(centre(3, 0), 0);
    // Removes the local colour from the grid before it goes out of scope.
    grid->setColour(nullptr, QV_View_Grid::k_colourModuleback);
}

TEST_F(GridTest, SameInputFollowsTheColumn)
{
    makeGrid(makeBlock(4, 2, {{0, 0, "EQ1", A | In0 | QV_View_Grid::k_same}}));
    grid->mouseDown(centre(0, 0), 0);
    // No mouseDrag is needed, since the release position picks the target. With k_same the input
    // follows the column, so column 2 gives In0 << 2.
    grid->mouseUp(centre(0, 2), 0);
    EXPECT_EQ(grid->cell(0, 2).flags & QV_View_Grid::k_inputBits, In0 << 2);
}

TEST_F(GridTest, NoHideObjectsToggleInPlaceAndCannotBeRemoved)
{
    makeGrid(makeBlock(2, 2, {{0, 0, "Env1", A | QV_View_Grid::k_noHide}, {1, 0, "EQ1", A}}), true);
    // With k_noHide, a press and release at the same place toggles active on and off instead of
    // removing.
    grid->mouseDown(centre(0, 0), 0);
    grid->mouseUp(centre(0, 0), 0);
    EXPECT_EQ(grid->cell(0, 0).flags & A, 0u);
    EXPECT_FALSE(layerShown("Env1"));
    grid->mouseDown(centre(0, 0), 0);
    grid->mouseUp(centre(0, 0), 0);
    EXPECT_TRUE(layerShown("Env1"));

    struct Case
    {
        int row;
        bool removable;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        // A secondary press opens the object menu. With 2 columns its input entries stop at Input
        // 2, and the no-hide object has no remove entry.
        grid->mouseDown(centre(c.row, 0), k_modSecondary);
        EXPECT_EQ(menus.find("remove") != nullptr, c.removable) << c.row;
        EXPECT_NE(menus.find("active"), nullptr);
        EXPECT_NE(menus.find("Input 2"), nullptr);
        EXPECT_EQ(menus.find("Input 3"), nullptr) << "one entry per column in use";
    }
}

TEST_F(GridTest, ObjectMenuCommandsChangeFlags)
{
    makeGrid(makeBlock(4, 2, {{0, 1, "EQ1", A | In0 | QV_View_Grid::k_sideChainCapable}}), true);
    struct Case
    {
        const char* entry;
        uint32_t mask;
        uint32_t expected;
    } cases[] = {
        {"Input 3", QV_View_Grid::k_inputBits | QV_View_Grid::k_same, In0 << 2},
        {"same", QV_View_Grid::k_inputBits | QV_View_Grid::k_same, QV_View_Grid::k_same | (In0 << 1)},
        {"SideChain 4", QV_View_Grid::k_sideChainBits, QV_View_Grid::k_sideChainFirst << 3},
        {"", A | R, A}, // dismissed: nothing changes and no drag is left behind
        {"remove", A | R, R},
    };
    // The cases act on one cell in column 1 and build on each other. "Input 3" sets In0 << 2,
    // "same" sets k_same and moves the input to the cell's column (In0 << 1), "SideChain 4" sets
    // the fourth side-chain bit, the empty choice changes nothing, and "remove" swaps active for
    // removed.
    for (const Case& c : cases) {
        menus.wanted = c.entry;
        grid->mouseDown(centre(0, 1), k_modSecondary);
        EXPECT_EQ(grid->cell(0, 1).flags & c.mask, c.expected) << c.entry;
        EXPECT_EQ(grid->dragColumn, -1);
    }
    // Four commands changed the block and each sent it once, while the dismissed menu sent
    // nothing.
    EXPECT_EQ(blocksSent(), 4u);
}

TEST_F(GridTest, TheInsertMenuOffersEachRemovedModuleOnceAndInsertsIt)
{
    // Only removed modules are offered. Flt1 is active, Dly1 appears twice, and Nope is no module.
    makeGrid(
        makeBlock(2, 4, {{0, 0, "Dly1", R}, {0, 1, "EQ1", R}, {1, 0, "Dly1", R}, {1, 1, "Nope", R}, {2, 0, "Flt1", A}}),
        true);
    menus.wanted = "Dly1";
    // A secondary press on the empty slot (3, 1) opens the insert menu, where "Dly1" is chosen.
    grid->mouseDown(centre(3, 1), k_modSecondary);
    std::vector<std::string> offered;
    for (const auto& e : menus.entries()) offered.push_back(e.text);
    EXPECT_EQ(offered, (std::vector<std::string>{"EQ1", "Dly1"})) << "module order, once each, known modules only";

    GridObject& inserted = grid->cell(3, 1);
    EXPECT_STREQ(inserted.name, "Dly1");
    // The inserted object is active, not removed, and takes its column's input, In0 << 1 for
    // column 1.
    EXPECT_EQ(inserted.flags & (A | R | QV_View_Grid::k_inputBits), A | (In0 << 1));
    EXPECT_STREQ(grid->focusedModuleName, "Dly1");
    EXPECT_TRUE(layerShown("Dly1"));
    EXPECT_TRUE(fake->isModuleEnabled("Dly1"));
}

TEST_F(GridTest, ARightPressInOneColumnIsAPlainPress)
{
    makeGrid(makeBlock(1, 4, {{0, 0, "EQ1", A}}), true);
    const int32_t shows = menus.shows;
    // With one column there is no object menu. The press counts as a plain one, focusing EQ1 in
    // both the grid and the rack.
    EXPECT_TRUE(grid->mouseDown(centre(0, 0), k_modSecondary));
    EXPECT_EQ(menus.shows, shows);
    EXPECT_STREQ(grid->focusedModuleName, "EQ1");
    EXPECT_STREQ(rack->focusedLayerName, "EQ1") << "the rack focused the layer";
}

TEST_F(GridTest, CurvesOfLessThanOneSegmentDrawNothing)
{
    // A line of length 1 is shorter than the 10-unit segment, so there are no points.
    EXPECT_TRUE(QV_View_Grid::curvePoints({0, 0}, {1, 0}, 10).empty());
    // The ends are 50 apart, and the last point lands exactly on the end.
    const auto points = QV_View_Grid::curvePoints({0, 0}, {30, 40}, 10);
    ASSERT_EQ(points.size(), 25u);
    EXPECT_FLOAT_EQ(points.back().x, 30.0f);
    EXPECT_FLOAT_EQ(points.back().y, 40.0f);
}

TEST_F(GridTest, ClientsFollowAndAreForgottenWhenTheyGo)
{
    // Flt1 has neither active nor removed set, so its layer starts hidden.
    makeGrid(makeBlock(2, 2, {{0, 0, "EQ1", A}, {1, 1, "Flt1", 0}}), true);
    EXPECT_EQ(grid->clientRack, rack);
    EXPECT_TRUE(layerShown("EQ1"));
    EXPECT_FALSE(layerShown("Flt1"));

    // After the rack is disposed, detached and deleted, the grid has dropped its pointer. A
    // double-click still enables Flt1's module without a rack.
    rack->setDisposed(true, false);
    rack->detach();
    delete rack;
    rack = nullptr;
    EXPECT_EQ(grid->clientRack, nullptr);
    grid->mouseDoubleClick(centre(1, 1), 0);
    EXPECT_TRUE(fake->isModuleEnabled("Flt1"));

    // An unknown rack name leaves the grid with no client.
    grid->setProperty("clientRack", 1, "Missing");
    EXPECT_EQ(grid->clientRack, nullptr);
}

} // namespace
