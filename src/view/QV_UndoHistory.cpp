/*
 * Keeps the undo history: a chain of steps in time order plus one open step. add opens a step or
 * nests sub-steps under the open one, and close moves it into the chain or drops it. Closing also
 * cuts any undone tail and trims the chain to k_maxSteps. Both pointers are references to the
 * owner's fields, so every change here is seen by the owner at once.
 */
#include "view/QV_UndoHistory.h"

#include "core/QV_STD.h"

namespace {

QV_UndoObject* nextStep(QV_UndoObject* step) { return dynamic_cast<QV_UndoObject*>(step->nextSibling); }

} // namespace

void QV_UndoHistory::add(QV_UndoObject* step)
{
    // The first add opens a step and later adds nest under it. With a step already open, a null
    // step adds nothing, but __begin is still called with it.
    if (!current)
        current = step;
    else if (step)
        current->addChild(step);
    QV_STD::debugPrint("QV_ViewMan::addUndoObject inUndoObject == 0: %d", step ? 0 : 1);
    QV_UndoObject::__begin(step, true);
}

bool QV_UndoHistory::close()
{
    QV_STD::debugPrint("validateUndo");
    keyboardMoveOpen = false;
    wheelOpen = false;
    if (!current) {
        QV_STD::debugPrint("currentUndoObject == NULL");
        return false;
    }
    QV_UndoObject* step = current;
    current = nullptr;
    // __end(true) decides whether the step is kept. A false result means it changed nothing worth
    // undoing.
    if (step->__end(true)) {
        // A new change ends what could have been redone.
        if (QV_UndoObject* undone = stepToRedo()) deleteFrom(undone);
        if (!history)
            history = step;
        else
            history->addSibling(step);
        int32_t count = size();
        // With ten steps kept and an eleventh appended, count is 11, so the loop moves keep once,
        // to the second step. The chain is cut before keep, so deleting the old first step cannot
        // reach the kept ones.
        if (count > k_maxSteps) {
            QV_UndoObject* keep = history;
            for (; count > k_maxSteps; --count) keep = nextStep(keep);
            QV_UndoObject* old = history;
            keep->prevSibling->nextSibling = nullptr;
            keep->prevSibling = nullptr;
            history = keep;
            delete old;
        }
    } else {
        QV_STD::debugPrint("currentUndoObject->__end( true ) == false");
        if (step == history) {
            QV_STD::debugPrint("fix... need to NULL undoObjects");
            history = nullptr;
        }
        QV_STD::debugPrint("undoObject %s reports invalid!\n", step->getName());
        delete step;
    }
    return true;
}

void QV_UndoHistory::flush()
{
    QV_STD::debugPrint("flushing Undo History");
    delete current;
    current = nullptr;
    deleteFrom(history);
}

int32_t QV_UndoHistory::size() const
{
    int32_t n = 0;
    // nextStep casts each sibling, so a sibling that is not a QV_UndoObject ends the count.
    for (QV_UndoObject* step = history; step; step = nextStep(step)) ++n;
    return n;
}

void QV_UndoHistory::deleteFrom(QV_UndoObject* step)
{
    if (!step) return;
    // Deleting the first step empties the history. Otherwise the chain is cut just before step, so
    // the remaining history ends at its previous step.
    if (step == history) {
        history = nullptr;
    } else if (step->prevSibling) {
        step->prevSibling->nextSibling = nullptr;
        step->prevSibling = nullptr;
    }
    delete step;
}
