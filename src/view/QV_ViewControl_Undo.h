// The undo steps that controls record: one parameter value, the whole
// plug-in state, a control's bounds and a control's deletion. Controls create
// them when a change starts and register them with the view manager's
// history (QV_ViewMan::addUndoObject), which closes, undoes and redoes them.
#pragma once

#include <cstdint>

#include "module/params_Info.h"
#include "render/QV_GuiObject.h"
#include "render/QV_Rect.h"

class QV_ViewControl;
class QV_ViewMan;

// Kinds of QV_ViewControl::createUndo.
enum : int32_t {
    k_undoResize = 0,
    k_undoMove = 1,
    k_undoDelete = 4,
};

// Message a control that is not visible passes to its parent after an undo,
// so that a container can bring the control's layer into view.
inline constexpr int32_t k_msgShowHiddenControl = 84;

// One parameter: its value before and after (a copy of the data block for
// complex parameters; nothing for meters).
class QV_ViewControl_ParameterUndo : public QV_UndoObject
{
public:
    QV_ViewControl_ParameterUndo(QV_ViewMan* viewMan, const char* stepName, params_Info* parameter,
                                 QV_ViewControl* control);
    ~QV_ViewControl_ParameterUndo() override;

    bool end(bool single) override;
    void undo() override;
    void redo() override;

    float getOldValue() const { return oldValue; }
    float getNewValue() const { return newValue; }

private:
    int32_t kind() const;
    int32_t blockSize() const;
    void send(float value, const uint8_t* block);

    QV_ViewMan* stepViewMan;
    params_Info* parameter;
    QV_ViewControl* control;
    float oldValue = 0.0f;
    float newValue = 0.0f;
    uint8_t* oldBlock = nullptr; // complex parameters: owned copies of maxValue bytes
    uint8_t* newBlock = nullptr; // null until the step closes with a change
};

// The whole plug-in state, as state texts before and after.
class QV_ViewControl_StateUndo : public QV_UndoObject
{
public:
    QV_ViewControl_StateUndo(QV_ViewMan* viewMan, const char* stepName, QV_ViewControl* control);
    ~QV_ViewControl_StateUndo() override;

    bool end(bool single) override;
    void undo() override;
    void redo() override;

    const char* getOldState() const { return oldState.text; }
    const char* getNewState() const { return newState.text; }

private:
    struct StateText
    {
        char* text = nullptr; // owned, zero-terminated
        int32_t size = 0;
    };
    void capture(StateText& target);
    void apply(const StateText& source);

    QV_ViewMan* stepViewMan;
    QV_ViewControl* control;
    StateText oldState;
    StateText newState;
};

// A control's bounds, moved or resized.
class QV_ViewControl_BoundsUndo : public QV_UndoObject
{
public:
    QV_ViewControl_BoundsUndo(QV_ViewControl* control, const char* stepName, int32_t resize);

    bool end(bool single) override;
    void undo() override;
    void redo() override;

private:
    void restore(const QV_Rect& target);

    QV_ViewControl* control;
    QV_Rect oldBounds;
    QV_Rect newBounds;
    int32_t resize; // non-zero: resize, 0: move
};

// A control's deletion. While the step is done the control is out of the
// tree and the step owns it.
class QV_ViewControl_DeleteUndo : public QV_UndoObject
{
public:
    QV_ViewControl_DeleteUndo(QV_ViewControl* control, const char* stepName);
    ~QV_ViewControl_DeleteUndo() override;

    bool end(bool single) override;
    void undo() override;
    void redo() override;

    QV_ViewControl* getControl() const { return control; }

private:
    void takeOut();

    QV_ViewControl* control;
    QV_ViewControl* parent;
    QV_ViewControl* previousSibling;
    bool out; // the control is out of the tree (and owned by the step)
};

// Clears every pointer the view manager holds into the control's subtree
// (focus, selection head, menu owner, text input, top-layer list), before the
// subtree leaves the tree for good.
void QV_forgetControl(QV_ViewMan* viewMan, QV_ViewControl* control);
