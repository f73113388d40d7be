// The control named "root" under which a skin's controls live. It carries the
// skin editor's global state: the alignment grid (drawn in edit mode, and
// snapping dragged controls), the cloning mode and the fields of the
// inspector's transform boxes. The view manager makes a new one for every
// skin or theme it loads.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"

class QV_RootView : public QV_ViewControl
{
public:
    // Number of cloning modes: "empty instance", "Param +1" .. "Param +16",
    // "next Module".
    static constexpr int32_t k_numCloningModes = 18;
    static const char k_cloningNames[k_numCloningModes][32];

    QV_RootView(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_RootView() override;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    // A preference port it listens to changed: redraw.
    void colourChanged(int32_t listener, const void* value) override;
    // Edit mode only: the light background and its frame.
    void drawOverlay(QV_Context* context) override;
    // Here: the grid, in edit mode while it is shown.
    void drawLockIndicator(QV_Context* context) override;
    // The skin editor's main menu and its commands (QV_RootView_Menu.cpp).
    bool createMenu(const QV_Point& point, bool open) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;

    // Only while the grid is shown: for a coordinate less than 8 units past a
    // grid line (away from 0) the offset that brings it onto the line.
    // Answers whether either coordinate snapped; offset is written only for
    // the coordinates that snap.
    virtual bool snapToGrid(const QV_Point& point, QV_Point* offset);
    virtual int32_t getCloningMode() const;

    void setGridShown(bool on);
    bool isGridShown() const { return gridShown != 0; }
    void setGridSpacing(int32_t spacing);
    int32_t getGridSpacing() const { return gridSpacing; }
    void setCloningMode(int32_t mode);
    // Binds the skin editor's grid, transform and cloning fields (edit-menu
    // widgets found by name after this view) to the fields below.
    void bindInspectorFields();

    // --- fields --------------------------------------------------------------
    int32_t gridSpacing;     // units between grid lines, 8 to 32
    int32_t gridShown;       // used as a flag
    int32_t cloningMode;     // index into k_cloningNames
    int32_t cloneArrayCount; // 2 to 16
    int32_t transformX;      // -100 to 100
    int32_t transformY;
    int32_t transformWidth; // 25 to 400
    int32_t transformHeight;
};
