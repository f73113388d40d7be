// An editor (type "Grid") of a module-slot layout held in one complex
// parameter: a table of 16 rows of 4 slots, each slot holding a module's
// short name with flags (active, removed, input column, side-chain inputs).
// The grid draws the table as boxes joined by signal lines and curves, lets
// the user activate, focus, move, insert and remove modules, and keeps an
// attached rack (the layer named like each module shown while it is active)
// and the editor interface's module records (enabled while active) in step.
#pragma once

#include <cstdint>
#include <vector>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

// One slot of the layout (12 bytes).
struct GridObject
{
    char name[8]; // module short name, NUL-terminated (at most 7 characters)
    uint32_t flags;
};
static_assert(sizeof(GridObject) == 12, "grid objects are 12-byte records");

// The parameter's block (780 bytes, host byte order).
struct GridStructure
{
    int32_t magic; // 'GRID'
    int32_t columns;
    int32_t rows;
    GridObject cells[64]; // row by row, 4 slots per row
};
static_assert(sizeof(GridStructure) == 780, "the grid block is 780 bytes");

class QV_View_Grid : public QV_ViewControl
{
public:
    static constexpr int32_t k_magic = 0x47524944;
    static constexpr int32_t k_maxColumns = 4;
    static constexpr int32_t k_maxRows = 16;

    // GridObject flag bits.
    enum : uint32_t {
        k_active = 0x1,
        k_removed = 0x2,
        k_inputFirst = 0x100, // << column
        k_inputBits = 0xf00,
        k_same = 0x1000,
        k_sideChainCapable = 0x2000,
        k_sideChainFirst = 0x4000, // << column
        k_sideChainBits = 0x3c000,
        k_noHide = 0x80000,
        k_shortLabel = 0x100000,
    };
    enum : int32_t {
        k_colourBackground = 0,
        k_colourBorder,
        k_colourDot,
        k_colourLine,
        k_colourText,
        k_colourModuleback,
        k_colourModuleborder,
        k_colourModuleshade,
        k_colourModuleSelect,
        k_colourTextSelect,
        k_colourTextOff,
    };
    enum : int32_t { k_graphicBackground = 0, k_graphicModuleBG, k_graphicModuleBGSelect };
    // Object-menu commands (besides the input columns 0 to 3).
    enum : int32_t { k_cmdRemove = 10, k_cmdActive = 11, k_cmdSideChain = 50, k_cmdInsert = 100 };

    QV_View_Grid(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Grid() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // 28: drops a client that leaves the tree.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // Takes a block of the layout, refusing one that is not a layout.
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    // Swallows wheel turns.
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // Announces the focus change (message 63) and keeps the name.
    virtual void setFocusedModule(GridObject* object);
    virtual void drawCellLabel(QV_Context* context, const QV_Rect& rect, int32_t column, int32_t row);

    // The points of a connecting curve from start to end after the start
    // (cell height h); none when the curve would have less than one segment.
    static std::vector<QV_Point> curvePoints(const QV_Point& start, const QV_Point& end, float h);

    GridObject& cell(int32_t row, int32_t column) { return block.cells[row * k_maxColumns + column]; }
    // The slot under a point, held to the table.
    void slotAt(const QV_Point& point, int32_t* row, int32_t* column) const;
    // The box of a slot.
    QV_Rect slotBox(int32_t row, int32_t column) const;

    // --- fields ----------------------------------------------------------------
    GridStructure block;
    int32_t columns;
    int32_t rows;
    QV_ViewControl* clientRack;
    QV_ViewControl* clientPane;
    char focusedModuleName[8];
    int32_t dragColumn;
    int32_t dragRow;
    int32_t dropColumn;
    int32_t dropRow;
    QV_Point grabOffset;
    QV_Point pointer;

private:
    // Every edit ends here: the whole block to the host and back.
    void sendBlock();
    void toggleActive(GridObject& object);
    void showRackLayer(const char* name, int32_t mode);
    bool openObjectMenu(const QV_Point& point, GridObject& object);
    bool openInsertMenu(const QV_Point& point, int32_t row, int32_t column);
    bool isCell(const void* p) const;
    void clearDrag();
    void drawLines(QV_Context* context);

    // A copy of the block at the parameter's size, when that is larger.
    std::vector<uint8_t> sendBuffer;
};
