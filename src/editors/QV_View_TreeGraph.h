// The skin editor's tree view (type "TreeGraph"): one row per control of one
// level of the control tree. The header walks up a level, the right end of
// a row with children walks down; painting over the names selects or
// deselects, over the eye column hides or shows controls in the editor
// (hidden controls are neither drawn nor hit but stay listed), and dragging
// a selected row puts its control before or after another row's control
// among their siblings, which changes the drawing order.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_ITreeView.h"

class QV_View_TreeGraph : public QV_ViewControl, public QV_View_ITreeView
{
public:
    // The gesture the last press started.
    enum Mode : int32_t { k_modeHide = 0, k_modeShow = 1, k_modeSelect = 2, k_modeDeselect = 3, k_modeMove = 4 };
    static constexpr int32_t k_rowHeight = 40;
    static constexpr int32_t k_headerHeight = 24;

    QV_View_TreeGraph(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_TreeGraph() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void draw(QV_Context* context) override;

    void showChildrenOf(QV_ViewControl* parent) override;

    // The listed control in the row at offset y below the header, or null;
    // pulls the first row back when the list became shorter. depth, when
    // given, is set to 0.
    virtual QV_ViewControl* itemAtRow(float y, int32_t* depth = nullptr);

    // The control whose children are listed (the root view when none was chosen).
    QV_ViewControl* listedParent();

    int32_t firstRow;
    int32_t rowHeight;
    int32_t headerHeight;
    QV_ViewControl* currentParent;
    QV_ViewControl* dragged;
    float dragY;
    int32_t mode;

private:
    void drawRow(QV_Context* context, QV_ViewControl* item, const QV_Rect& row, QV_Colour* textColour);
};
