// The view manager's undo history: opening and closing steps, undo, redo,
// flushing, and the skin's undo and redo buttons.
#include "view/QV_ViewMan.h"

#include "core/QV_STD.h"
#include "render/QV_Graphic.h"
#include "view/QV_UndoHistory.h"

namespace {

QV_UndoHistory historyOf(QV_ViewMan& viewMan)
{
    return QV_UndoHistory(viewMan.undoHistory, viewMan.openUndoStep, viewMan.keyMoveStepOpen, viewMan.wheelStepOpen);
}

} // namespace

void QV_ViewMan::addUndoObject(QV_UndoObject* step) { historyOf(*this).add(step); }

void QV_ViewMan::validateUndo()
{
    if (historyOf(*this).close()) updateUndoButtons();
}

void QV_ViewMan::undo()
{
    QV_STD::debugPrint("undo!\n");
    // Arrow-key moves just made are one open step: close it so that it can be
    // undone at once.
    if (keyMoveStepOpen) validateUndo();
    if (QV_UndoObject* step = historyOf(*this).stepToUndo()) {
        // A step with sub-steps restores a whole selection: resizes must not
        // spread to the prototypes' clones while it runs.
        const bool saved = constructionHistory;
        if (step->firstChild) constructionHistory = false;
        step->__undo(true);
        constructionHistory = saved;
    }
    if (dirty) draw(nullptr);
    updateUndoButtons();
}

void QV_ViewMan::redo()
{
    QV_STD::debugPrint("redo!\n");
    if (keyMoveStepOpen) validateUndo();
    if (QV_UndoObject* step = historyOf(*this).stepToRedo()) {
        const bool saved = constructionHistory;
        if (step->firstChild) constructionHistory = false;
        step->__redo(true);
        constructionHistory = saved;
    }
    if (dirty) draw(nullptr);
    updateUndoButtons();
}

void QV_ViewMan::flushUndo()
{
    historyOf(*this).flush();
    updateUndoButtons();
}

void QV_ViewMan::updateUndoButtons()
{
    if (!rootPane) return;
    const QV_UndoHistory history = historyOf(*this);
    const struct
    {
        const char* button;
        const char* highlight;
        bool possible;
    } buttons[] = {
        {"UndoButton", "UndoHighlight", history.canUndo()},
        {"RedoButton", "RedoHighlight", history.canRedo()},
    };
    for (const auto& b : buttons) {
        auto* control = dynamic_cast<QV_ViewControl*>(rootPane->findByName(b.button));
        if (!control) continue;
        if (!b.possible)
            control->setGraphic(nullptr, 0);
        else if (QV_Graphic* highlight = findGraphic(b.highlight))
            control->setGraphic(highlight, 0);
        control->invalidate();
    }
}

bool QV_ViewMan::isConstructionHistoryOn() { return constructionHistory && !hasMultipleSelection(); }

void QV_ViewMan::setConstructionHistory(bool on) { constructionHistory = on; }
