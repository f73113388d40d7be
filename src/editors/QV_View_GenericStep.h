// The editor of a step sequence (type "GenericStep"): a binary block of up to
// 128 step values in -1..+1 of which the first n are in use. It draws the
// steps as a staircase, lines or bars, highlights the playing step, and edits
// them by freehand drawing, a straight line (control) or one of five
// alt-draw transformations (alt); shift marks a selection of steps that
// restricts most edits. In wave mode it shows a small scope of the moving
// output value instead. The right button opens the edit menu: copy and paste,
// shapes, transformations, quantising and the step count.
//
// The widget works on its own copy of the block and sends the whole copy
// back after every change.
//
//   QV_View_GenericStep.cpp       ports, values, geometry, gestures, timer
//   QV_View_GenericStep_Draw.cpp  the three styles and the wave scope
//   QV_View_GenericStep_Menu.cpp  the edit menu and its commands
#pragma once

#include <cstdint>
#include <vector>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_GenericStep : public QV_ViewControl
{
public:
    QV_View_GenericStep(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_GenericStep() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    static constexpr int32_t k_maxSteps = 128;
    static constexpr int32_t k_numStepCounts = 18;
    // The step counts a table-mode "NumSteps" index chooses from.
    static const int32_t stepCountTable[k_numStepCounts];

    enum Port : int32_t { k_portSteps, k_portMeter, k_portNumSteps, k_portStepMode, k_portWaveMode, k_portWaveVal };
    enum Colour : int32_t { k_colBackground, k_colBorder, k_colDot, k_colLine, k_colText, k_colSelectDot, k_colMeter };
    enum Gesture : int32_t { k_gestureNone = -1, k_freehand, k_line, k_altDraw, k_select, k_deselect };
    enum AltDraw : int32_t { k_altErase, k_altScale, k_altShift, k_altWarp, k_altFine };

    // Process-wide, shared by every step editor of the process (GUI thread
    // only): the alt-draw mode (back to erase whenever an editor is made) and
    // the copy-and-paste scrapbook.
    static int32_t altDrawMode;
    static float scrapbook[k_maxSteps];
    static bool scrapbookFull;
    // The next value 0..1 of the process-wide noise shared with the drawing
    // context's random noise.
    static float nextNoise();

    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void sendParameterValue(int32_t port, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;

    // The point of a step (its left edge and value height).
    virtual QV_Point getStepPoint(int32_t step);
    // The step under a point (may lie outside the steps in use) and the
    // value the point's height stands for.
    virtual void pointToStep(float x, float y, int32_t* step, float* stepValue);
    // Packs the selected steps (all steps in use without a selection) of the
    // backup into the workbench and its source.
    virtual void prepareWorkbench();
    // Writes the workbench back into the steps it came from.
    virtual void commitWorkbench();
    // With a selection, every unmarked step takes its backup value back.
    virtual void restoreUnselected();
    virtual void drawLines(QV_Context* context);
    virtual void drawStaircase(QV_Context* context);
    virtual void drawBars(QV_Context* context);

    // Carries out an edit-menu command (number as in the menu's item codes);
    // answers whether it was one.
    bool runCommand(int32_t command);
    // The inner rectangle the steps are drawn in, and the step width: whole
    // pixels while the steps fit, else their share of the inner width.
    QV_Rect innerRect() const;
    float computeStepWidth() const;
    bool isSelectionActive() const { return selectionActive; }

    float steps[k_maxSteps];
    float backup[k_maxSteps];
    int32_t marks[k_maxSteps];
    bool selectionActive;
    float workbench[k_maxSteps];
    float workbenchSource[k_maxSteps];
    int32_t workbenchCount;
    int32_t numSteps;
    bool tableMode;
    int32_t stepMode;
    bool stepDisplay;
    int32_t highlightedStep;
    float lastPhase;
    float waveValue;
    float historyX[8];
    float historyY[8];
    int32_t gestureMode;
    int32_t pressIndex;
    float pressValue;
    int32_t previousIndex;
    float previousValue;
    int32_t lockedStep;
    QV_Point lastPoint;
    bool pendingClear;
    float stepWidth;

private:
    // The block handed over when the parameter holds more than the 128
    // steps: the interface copies the parameter's whole size.
    std::vector<uint8_t> sendBuffer;
    bool openEditMenu(const QV_Point& point);
    // Copies the steps into the backup (every press and every command).
    void takeBackup();
    // Records one "Change Parameter" step for the block, then sends it.
    void sendWithUndo();
    void sendSteps();
    void clampSteps();
    // The point moved right by half a step in the lines style, so that a
    // press near a line point picks that step.
    QV_Point adjustedPoint(const QV_Point& point);
    void dragFreehand(const QV_Point& point);
    void dragRange(const QV_Point& point);
    void altDrawShift(int32_t c, float d);
    void altDrawWarp(int32_t c, float v);
    void normalizeSteps(bool unipolar);
    void applyShape(int32_t shape);
    void drawWave(QV_Context* context);
    void drawDot(QV_Context* context, int32_t step, bool barsStyle);
};
