// The editor's undo history: the steps recorded so far, in time order, and the
// step being recorded. A step is opened before a change and closed after it;
// closing keeps it only when something really changed, and the history keeps
// the ten newest steps. The view manager keeps the history's fields (other
// parts of the editor read and set the coalescing flags) and drives it through
// this class (QV_ViewMan_Undo.cpp), adding what needs the editor: the skin's
// undo buttons and redraws.
#pragma once

#include <cstdint>

#include "render/QV_GuiObject.h"

class QV_UndoHistory
{
public:
    static constexpr int32_t k_maxSteps = 10;

    // Works on the owner's fields: the first step (the rest are its next
    // siblings), the open step (not yet part of the history) and the two
    // coalescing flags. The owner deletes what is left through flush().
    QV_UndoHistory(QV_UndoObject*& first, QV_UndoObject*& open, bool& keyboardMoveOpen, bool& wheelOpen)
        : history(first), current(open), keyboardMoveOpen(keyboardMoveOpen), wheelOpen(wheelOpen)
    {}

    // Opens step, or adds it as the last sub-step of the open one; either way
    // its begin hooks run (the step's and its sub-steps', not the history's).
    void add(QV_UndoObject* step);
    // Closes the open step: kept at the end of the history when it changed
    // something (cutting any undone tail and the oldest steps beyond ten),
    // deleted otherwise. Clears both coalescing flags. False when no step was
    // open.
    bool close();
    // The step undo or redo would work on, or null.
    QV_UndoObject* stepToUndo() const { return QV_UndoObject::lastDone(history); }
    QV_UndoObject* stepToRedo() const { return QV_UndoObject::firstUndone(history); }
    bool canUndo() const { return stepToUndo() != nullptr; }
    bool canRedo() const { return stepToRedo() != nullptr; }
    // Deletes the open step and every recorded one.
    void flush();

    QV_UndoObject* first() const { return history; }
    QV_UndoObject* openStep() const { return current; }
    int32_t size() const;

private:
    // Deletes step and every step after it; the chain ends before it.
    void deleteFrom(QV_UndoObject* step);

    QV_UndoObject*& history;
    QV_UndoObject*& current;
    // Set by the skin editor's arrow keys when they open a "move" step, so
    // that repeated presses make one step.
    bool& keyboardMoveOpen;
    // Set by a control's wheel handling after it opened a parameter step, so
    // that several wheel turns make one step.
    bool& wheelOpen;
};
