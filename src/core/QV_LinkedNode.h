// A record with a next pointer. Destroying a node destroys and frees every
// node behind it, the last one first. Chains are short (a voice's note
// list), so the recursion stays shallow.
#pragma once

struct QV_LinkedNode
{
    QV_LinkedNode() : next(nullptr) {}
    explicit QV_LinkedNode(QV_LinkedNode* nextNode) : next(nextNode) {}
    virtual ~QV_LinkedNode() { delete next; }

    QV_LinkedNode(const QV_LinkedNode&) = delete;
    QV_LinkedNode& operator=(const QV_LinkedNode&) = delete;

    QV_LinkedNode* next;
};
