// An object with parent, child and sibling links. A node owns its first child
// and its next sibling: deleting a node deletes its whole subtree and every
// sibling after it. Deletion does not unlink a node from its previous sibling
// or parent; detach() a node before deleting it on its own.
#pragma once

#include "core/QV_Object.h"

class QV_Tree : public QV_Object
{
public:
    QV_Tree();
    ~QV_Tree() override;

    // The whole subtree and all later siblings follow the node to the host.
    void setHost(QV_ObjectHost* newHost) override;
    const char* getName() const override;

    // Appended at the end of the chain: in constant time when the node has a
    // parent (which remembers its last child), else along the chain.
    virtual void addSibling(QV_Tree* node);
    virtual void addChild(QV_Tree* node); // becomes the last child
    virtual int32_t getNumChildren() const;
    // Depth first: this node, its subtree, then each later sibling.
    virtual QV_Tree* findByName(const char* name);

    // Re-linking; children always stay with the node that moves.
    void detach();
    void insertAfter(QV_Tree* other);
    void insertBefore(QV_Tree* other);
    void moveToFirst();
    void moveToLast();

    QV_Tree* prevSibling;
    QV_Tree* nextSibling;
    QV_Tree* parent;
    QV_Tree* firstChild;

private:
    // The last child, found from the remembered one.
    QV_Tree* findLastChild();

    // The child last found at the end of the children: a hint, checked before
    // use (it must still be a child of this node), cleared when it is deleted.
    QV_Tree* lastChildHint = nullptr;
};
