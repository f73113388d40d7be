// The round dial of snapshot parameters (type "SnapshotDial"). A snapshot
// parameter exists once per snapshot slot, its copies a fixed ParamID distance
// apart (the distance from its slot-0 copy to its slot-1 copy, the "alias").
// Port 0 is the dial's continuous position 0..N (N = the parameter's
// maximum), turned by vertical drag (a full turn is 336 pixels and wraps) or
// the wheel; port 1 is an optional meter of the played position. A press on
// the outer ring selects a slot for editing: every control bound to a
// snapshot parameter is re-bound to that slot's copy (message 56). The ring's
// menu copies and pastes a slot's values and fills the slots between two
// slots by linear interpolation. Which parameters are snapshot parameters is
// set in the context menu and kept in the setup text ("s_parameter",
// "s_offset").
//
// A dial without skin images draws a plain ring of slot marks, the selected
// slot, the meter and the position pointer.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_SnapshotDial : public QV_ViewControl
{
public:
    static constexpr int32_t k_maxSnapshotParameters = 64;
    // Module and parameter parts of a setup value are read into fields of
    // this size; longer parts are cut.
    static constexpr int32_t k_namePartSize = 16;
    // Pixels of vertical travel for one full turn.
    static constexpr float k_turnPixels = 336.0f;

    QV_View_SnapshotDial(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_SnapshotDial() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void* getPortData(int32_t port) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    bool hasRoundOutline() const override { return true; }
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    bool isMidiLearnable() override { return true; }

    // The ParamID of snapshot parameter i in a slot; 0 when there is none
    // (no base, or a copy outside the parameter table).
    virtual int32_t getSlotParameter(int32_t snapshot, int32_t slot);

    // Whether the point lies on the ring, and the ring slot under it.
    bool isOnRing(const QV_Point& point) const;
    int32_t ringSlot(const QV_Point& point) const;
    // Makes slot k the one being edited and re-binds the controls to it.
    void selectSlot(int32_t slot);
    // Appends a snapshot parameter (alias none); false when the list is full.
    bool addSnapshotParameter(int32_t paramId);

    int32_t currentSlot;
    int32_t menuTargetSlot;
    int32_t autoSelect;
    float slotCount;
    float position;
    float meterValue;
    int32_t snapshotCount;
    int32_t baseIds[k_maxSnapshotParameters];
    int32_t aliasIds[k_maxSnapshotParameters];
    int32_t menuSlot;
    float scrapbook[k_maxSnapshotParameters];
    bool scrapbookFilled;
    float lastY;

private:
    int32_t slotsRounded() const;
    void turnTo(float angle);
    void copySlot();
    void pasteSlot();
    void interpolate(int32_t from, int32_t to);
    // The current value of a ParamID, or false for a parameter the copy,
    // paste and interpolation skip (none, complex or reference).
    bool readPlain(int32_t paramId, float* value) const;
    void writeWithUndo(int32_t paramId, float value);
    void drawPlain(QV_Context* context);
};
