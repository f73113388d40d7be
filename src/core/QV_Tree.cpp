/*
 * Implements the linked tree, in which each node links to its parent, its first child and both of
 * its siblings, and a parent remembers its last child in lastChildHint. addChild and addSibling
 * append a node at the end of a chain and pass the host down to it. setHost spreads a host over a
 * node's subtree and all of its later siblings. detach and the insert calls re-link a node
 * together with its subtree. The destructor frees the first child, then frees the later siblings
 * in a loop, and clears the parent's hint when that hint points at the node being deleted.
 */
#include "core/QV_Tree.h"

#include <cstring>

#include "core/QV_ObjectHost.h"

QV_Tree::QV_Tree() : QV_Object(), prevSibling(nullptr), nextSibling(nullptr), parent(nullptr), firstChild(nullptr) {}

QV_Tree::~QV_Tree()
{
    // A parent outlives its children (it deletes them), and a detached node
    // has none: the parent read here is alive.
    if (parent && parent->lastChildHint == this) parent->lastChildHint = nullptr;
    delete firstChild;
    firstChild = nullptr;
    // The later siblings one after the other, each cut from its own next
    // first: a chain of 40,000 would otherwise nest as many destructors.
    while (QV_Tree* next = nextSibling) {
        nextSibling = next->nextSibling;
        next->nextSibling = nullptr;
        delete next;
    }
}

void QV_Tree::setHost(QV_ObjectHost* newHost)
{
    // Returns early when nothing changes, so the walk also stops at a subtree that already has the
    // host.
    if (newHost == host) return;
    QV_Object::setHost(newHost);
    if (firstChild) firstChild->setHost(newHost);
    if (nextSibling) nextSibling->setHost(newHost);
}

const char* QV_Tree::getName() const { return "Tree Object"; }

QV_Tree* QV_Tree::findLastChild()
{
    // The hint is used only while it is still a child of this node; from there the walk runs on to
    // the chain's end, so an outdated hint that is still attached only adds steps.
    QV_Tree* last = lastChildHint && lastChildHint->parent == this ? lastChildHint : firstChild;
    if (!last) return nullptr;
    while (last->nextSibling) last = last->nextSibling;
    lastChildHint = last;
    return last;
}

void QV_Tree::addSibling(QV_Tree* node)
{
    if (!node) return;
    // Children of one parent are one chain: its last child ends this chain too.
    QV_Tree* last = parent ? parent->findLastChild() : nullptr;
    // Without a parent, the walk starts from this node itself.
    if (!last) last = this;
    while (last->nextSibling) last = last->nextSibling;
    last->nextSibling = node;
    node->prevSibling = last;
    node->parent = parent;
    if (parent) parent->lastChildHint = node;
    if (host) node->setHost(host);
}

void QV_Tree::addChild(QV_Tree* node)
{
    if (!node) return;
    // A later child goes through addSibling, which finds the end of the chain from this node's
    // hint.
    if (firstChild) {
        firstChild->addSibling(node);
        return;
    }
    firstChild = node;
    node->parent = this;
    lastChildHint = node;
    if (host) node->setHost(host);
}

int32_t QV_Tree::getNumChildren() const
{
    int32_t n = 0;
    for (const QV_Tree* child = firstChild; child; child = child->nextSibling) ++n;
    return n;
}

QV_Tree* QV_Tree::findByName(const char* name)
{
    if (!name) return nullptr;
    const char* own = getName();
    if (own && std::strcmp(own, name) == 0) return this;
    if (firstChild)
        if (QV_Tree* found = firstChild->findByName(name)) return found;
    if (nextSibling) return nextSibling->findByName(name);
    return nullptr;
}

void QV_Tree::detach()
{
    // When the remembered last child leaves, its previous sibling becomes the end of the chain, or
    // null when it was the only child.
    if (parent && parent->lastChildHint == this) parent->lastChildHint = prevSibling;
    if (prevSibling) {
        prevSibling->nextSibling = nextSibling;
        if (nextSibling) nextSibling->prevSibling = prevSibling;
    } else {
        if (nextSibling) nextSibling->prevSibling = nullptr;
        // When the first child leaves, the parent's firstChild passes to the next sibling.
        if (parent) parent->firstChild = nextSibling;
    }
    parent = nullptr;
    nextSibling = nullptr;
    prevSibling = nullptr;
}

void QV_Tree::insertAfter(QV_Tree* other)
{
    if (!other || other == this) return;
    // Unlinking first leaves the old neighbours consistent before the node takes its new place;
    // its subtree stays attached through firstChild.
    detach();
    prevSibling = other;
    nextSibling = other->nextSibling;
    if (nextSibling) nextSibling->prevSibling = this;
    parent = other->parent;
    other->nextSibling = this;
}

void QV_Tree::insertBefore(QV_Tree* other)
{
    if (!other || other == this) return;
    detach();
    nextSibling = other;
    prevSibling = other->prevSibling;
    parent = other->parent;
    other->prevSibling = this;
    if (prevSibling)
        prevSibling->nextSibling = this;
    else if (parent)
        parent->firstChild = this;
}

// Each step places the previous sibling right after this node, moving this node one place forward:
// A B C with C moving becomes A C B, then C A B.
void QV_Tree::moveToFirst()
{
    while (prevSibling) prevSibling->insertAfter(this);
}

// The mirror of moveToFirst: each step puts the next sibling in front of this node until it is
// last.
void QV_Tree::moveToLast()
{
    while (nextSibling) nextSibling->insertBefore(this);
}
