// The MIDI-assignment table (type "MidiAssignMenu"): one row per controller
// assignment of the editor's copy of the map, with the columns "Parameter",
// "Channel", "Controller", "Mode" and "Type" and a delete cell; an "Add"
// button composes a new row, "Delete All" shows the pane that asks about
// clearing the map. Every edit goes to the engine's preferences as an
// inter-instance message ("ADD_MIDI_ASSIGN", "SINGLE_MIDI_ASSIGN_CHANGED",
// "SINGLE_MIDI_ASSIGN_DELETED"); the engine owns the map file and answers with
// "MIDI_ASSIGN_MAP_CHANGED", on which the table reloads its copy. A timer
// compares the process-wide write count as well, so a table whose message was
// missed still follows the file.
//
// The table sizes itself from its layout properties; the engine addresses it
// by the control name "MidiAssignMenu".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/QV_FontControl.h"
#include "params/MidiAssignMap.h"
#include "view/QV_View_ControlsRegistrar.h"

struct params_Info;
class QV_Colour;

class QV_View_MidiAssignMenu : public QV_FontControl
{
public:
    // Columns in hit-test order.
    enum Column : int32_t {
        k_colParameter,
        k_colChannel,
        k_colController,
        k_colMode,
        k_colType,
        k_colDelete,
        k_colScrollbar,
        k_numColumns,
        k_colNone = -1
    };

    QV_View_MidiAssignMenu(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_MidiAssignMenu() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    void receiveCom(const char* subject, const char* text) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void setVisible(bool visible, int32_t layerMask, bool withSiblings) override;
    void copyPropertiesTo(QV_ViewControl* copy) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    // Redraws the table.
    virtual void refresh();

    // Column offsets, table height, button rectangles and the control's own
    // size, from the layout properties and the font size.
    void layout();

    // The editor's copy of the map (null without a preference store).
    MidiAssignMap* getMap() const;
    int32_t getNumAssigns() const;
    // Rows the table holds: the assignments, plus the new row while adding.
    int32_t getNumRows() const;
    int32_t getShownRows() const;
    // The largest scroll position (0 when the table fits).
    int32_t getMaxScroll() const;
    // Handle geometry relative to the table top: inner track length, handle
    // length and top, and the distance the handle moves per row (0 when the
    // table fits: nothing to scroll).
    float getInnerTrack() const;
    float getHandleLength() const;
    float getHandleTop() const;
    float getHandleStep() const;
    // Which column holds x (relative to the control); k_colNone for none.
    Column columnAt(float x) const;
    // Mode range of the "Mode" column: 1..5 with the extended modes, else 1..3.
    int32_t getMaxMode() const;
    // The name shown for a parameter: "module:name", or the name alone when
    // every assignable parameter lives in one module.
    std::string parameterTitle(const params_Info* parameter) const;

    // Assignable parameters (sorted by name) and their module names (sorted).
    struct Assignable
    {
        params_Info* parameter;
        std::string module; // long name, empty without a module record
    };
    std::vector<Assignable> assignables;
    std::vector<std::string> moduleNames;

    // The row being composed between "Add" and the choice of its parameter.
    MidiAssign newRow;
    bool adding;
    int32_t currentRow;
    int32_t scrollPosition;
    int32_t lastWriteCount;
    int32_t timerTicks;

    // Drags.
    bool channelDrag;
    bool controllerDrag;
    bool handleDrag;
    float grabOffset;
    bool rowChangedByDrag;
    QV_Point lastPoint;

    // "Delete All" shows this pane; the flag remembers that it was visible
    // at the last drawing.
    QV_ViewControl* deleteAllPane;
    bool paneWasVisible;

    // Layout properties.
    float headerFontSize;
    int32_t maxDisplayedRows;
    float gapYRow;
    float gapXColumn;
    float rowHeightFactor;
    float headerOffsetY;
    float offsetXRowIndex;
    float widthParamName;
    float widthChannel;
    float widthControllerNr;
    float widthMode;
    float widthResolution;
    float widthDelete;
    float widthScrollbar;
    float offsetXScrollbar;
    float widthAddButton;
    float widthDeleteAll;
    float offsetXDeleteAll;
    float displayTextSize;
    // Computed by the layout (relative to the control).
    float offsetX[k_numColumns];
    float rowHeight;
    float rowPitch;
    float tableHeight;
    QV_Rect addButton;
    QV_Rect deleteAllButton;

private:
    struct Palette
    {
        QV_Colour* border;
        QV_Colour* text;
        QV_Colour* background;
        QV_Colour* borderInactive;
        QV_Colour* textInactive;
        QV_Colour* backgroundInactive;
        QV_Colour* highlight;
        QV_Colour* header;
        QV_Colour* currentBackground;
        QV_Colour* currentText;
        QV_Colour* toolbarInactive;
    };
    Palette resolveColours();
    void buildAssignables();
    float columnWidth(int32_t column) const;
    void drawCell(QV_Context* context, const QV_Rect& cell, const char* text, int32_t alignment, QV_Colour* fill,
                  QV_Colour* frame, QV_Colour* textColour);
    void drawScrollbar(QV_Context* context, const Palette& colours);
    void drawButtons(QV_Context* context, const Palette& colours);
    bool deleteAllActive();
    void openParameterMenu(const QV_Point& point, const MidiAssign& row, bool isNewRow);
    void openNameMenu(const QV_Point& point, int32_t command, int32_t first, int32_t last, int32_t checked);
    // The row the current index names: the new row, a map row, or null.
    MidiAssign* currentRecord(bool* isNewRow);
    void sendChanged(int32_t index, const MidiAssign& row);
    void sendAdded(const MidiAssign& row);
    void sendToEngine(const char* subject, const char* body);
    void reload(int32_t writeCount);
    void scrollBy(int32_t rows);
    void dragValue(const QV_Point& point, float factor, bool channel);
};
