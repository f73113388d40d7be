/*
 * Implements the named tree node that editor objects derive from, and the undo step built on it. A
 * GUI object takes its instance number from its owner when built and keeps a flag word that
 * doubles as its broadcast mask. It searches, flags and dumps whole subtrees by recursing into the
 * first child and then along next siblings. Undo steps reuse the same links: children are
 * sub-steps and next siblings are later steps. The double-underscore walkers call the subclass
 * hooks over those links and keep each step's done flag.
 */
#include "render/QV_GuiObject.h"

#include <cstring>

#include "core/QV_STD.h"

int32_t copyNameBounded(char* target, int32_t size, const char* text)
{
    if (!target || size <= 0) return 0;
    QV_STD::copyText(target, static_cast<size_t>(size), text);
    return QV_STD::Strlen(target);
}

QV_GuiObject::QV_GuiObject(QV_GuiOwner* owner) : QV_Tree(), viewMan(owner), instanceNumber(0)
{
    // The default word sets the object bit and the listed bit, so a new object is listed and
    // mutable until setEditorFlags says otherwise.
    messageMask = k_guiFlagsDefault;
    if (owner) instanceNumber = owner->takeInstanceNumber();
    std::memset(name, 0, sizeof(name));
}

QV_GuiObject::~QV_GuiObject() = default;

void QV_GuiObject::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgGuiDump) {
        // One fixed-width line: name, instance number, flag word, child count.
        char line[79];
        QV_STD::Snprintf(line, sizeof(line), "%s #%d flags %X children %d", name, instanceNumber, messageMask,
                         getNumChildren());
        QV_STD::debugPrint("%s", line);
    }
    QV_Tree::receiveMessage(sender, message, value, data);
}

const char* QV_GuiObject::getName() const { return name; }

void QV_GuiObject::setName(const char* newName)
{
    // Names come from setup text too: anything longer than the field is cut.
    std::memset(name, 0, sizeof(name));
    // Clearing the field first leaves every byte after the terminator zero, not only the one after
    // the copied text.
    copyNameBounded(name, sizeof(name), newName);
}

QV_GuiObject* QV_GuiObject::findByName(const char* wanted)
{
    if (!wanted) return nullptr;
    if (std::strcmp(name, wanted) == 0) return this;
    // The first child's search covers all children (it goes on along its
    // later siblings), then the later siblings of this object.
    if (firstChild)
        if (auto* found = dynamic_cast<QV_GuiObject*>(firstChild->findByName(wanted))) return found;
    // A match under the children that is not a GUI object casts to null, so the search goes on
    // with the siblings; the siblings' answer is returned as it is.
    if (nextSibling) return dynamic_cast<QV_GuiObject*>(nextSibling->findByName(wanted));
    return nullptr;
}

void QV_GuiObject::setEditorFlags(bool listed, bool immutable, bool withSiblings)
{
    if (listed)
        messageMask |= k_guiFlagListed;
    else
        messageMask &= ~k_guiFlagListed;
    if (immutable)
        messageMask |= k_guiFlagImmutable;
    else
        messageMask &= ~k_guiFlagImmutable;
    // Children are always flagged with their siblings, so the whole subtree changes; a child that
    // is not a GUI object ends the walk there, and nothing under or after it is touched.
    if (auto* child = dynamic_cast<QV_GuiObject*>(firstChild)) child->setEditorFlags(listed, immutable, true);
    if (withSiblings)
        if (auto* next = dynamic_cast<QV_GuiObject*>(nextSibling)) next->setEditorFlags(listed, immutable, true);
}

bool QV_GuiObject::isListed() const { return (messageMask & k_guiFlagListed) != 0; }

bool QV_GuiObject::isMutable() const { return (messageMask & k_guiFlagImmutable) == 0; }

int32_t QV_GuiObject::getFlags() const { return messageMask; }

void QV_GuiObject::receiveCom(const char*, const char*) {}

void QV_GuiObject::dump()
{
    QV_STD::debugPrint("%s @ %X", name, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
    if (auto* child = dynamic_cast<QV_GuiObject*>(firstChild)) child->dump();
    if (auto* next = dynamic_cast<QV_GuiObject*>(nextSibling)) next->dump();
}

QV_GuiOwner* QV_GuiObject::getViewMan() const { return viewMan; }

// ---------------------------------------------------------------------------

QV_UndoObject::QV_UndoObject(const char* stepName) : QV_GuiObject(nullptr), done(true)
{
    QV_GuiObject::setName(stepName);
}

void QV_UndoObject::begin() {}
bool QV_UndoObject::end(bool) { return false; }
void QV_UndoObject::undo() {}
void QV_UndoObject::redo() {}

static QV_UndoObject* asStep(QV_Tree* node) { return dynamic_cast<QV_UndoObject*>(node); }

void QV_UndoObject::__begin(QV_UndoObject* step, bool single)
{
    // A step's begin hook runs before those of its sub-steps; sub-steps are always walked with
    // their siblings, and single only stops the walk after the first step.
    for (; step; step = single ? nullptr : asStep(step->nextSibling)) {
        step->begin();
        __begin(asStep(step->firstChild), false);
    }
}

bool QV_UndoObject::__end(bool single)
{
    bool changed = end(single);
    // The recursive call stands before the || so it always runs: writing changed || ... would skip
    // the sub-steps' end hooks once something had changed.
    if (QV_UndoObject* child = asStep(firstChild)) changed = child->__end(false) || changed;
    if (!single)
        if (QV_UndoObject* next = asStep(nextSibling)) changed = next->__end(false) || changed;
    return changed;
}

void QV_UndoObject::__undo(bool single)
{
    undo();
    if (QV_UndoObject* child = asStep(firstChild)) child->__undo(false);
    if (!single)
        if (QV_UndoObject* next = asStep(nextSibling)) next->__undo(false);
    done = false;
}

void QV_UndoObject::__redo(bool single)
{
    redo();
    if (QV_UndoObject* child = asStep(firstChild)) child->__redo(false);
    if (!single)
        if (QV_UndoObject* next = asStep(nextSibling)) next->__redo(false);
    done = true;
}

QV_UndoObject* QV_UndoObject::lastDone(QV_UndoObject* history)
{
    // Example: steps A, B, C with A and B done and C not give B; A not done gives null even if
    // later steps are done. The walk also ends at the first sibling that is not an undo step.
    if (!history || !history->done) return nullptr;
    QV_UndoObject* step = history;
    while (QV_UndoObject* next = asStep(step->nextSibling)) {
        if (!next->done) break;
        step = next;
    }
    return step;
}

QV_UndoObject* QV_UndoObject::firstUndone(QV_UndoObject* history)
{
    for (QV_UndoObject* step = history; step; step = asStep(step->nextSibling))
        if (!step->done) return step;
    return nullptr;
}

int32_t findNameInTable(const char (*table)[32], const char* wanted)
{
    if (!table || !wanted) return -1;
    for (int32_t i = 0; table[i][0]; ++i)
        if (std::strncmp(table[i], wanted, 32) == 0 && std::strlen(wanted) < 32) return i;
    return -1;
}
