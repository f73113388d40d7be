#pragma once
// Base of every object a script name resolves to (module and parameter
// properties, module methods). The resolver keeps the accessors of one program
// in a singly linked list and deletes them all through the head.

class QVM_ObjectAccessor
{
public:
    QVM_ObjectAccessor() = default;
    QVM_ObjectAccessor(const QVM_ObjectAccessor&) = delete;
    QVM_ObjectAccessor& operator=(const QVM_ObjectAccessor&) = delete;
    // Deletes the rest of the list first.
    virtual ~QVM_ObjectAccessor();

    QVM_ObjectAccessor* next = nullptr; // owned
};
