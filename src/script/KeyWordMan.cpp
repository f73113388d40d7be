/*
 * Resolves function names for the script compiler and owns two singly linked lists, accessors and
 * symbols, each grown by pushing onto its head. findFunction checks the built-in table first, then
 * the symbols, and for a script function fills the shared functionRecord. Deleting a list head
 * frees the whole list through destructors that walk it in a loop.
 */
#include "script/KeyWordMan.h"

#include <cstring>

#include "core/QV_STD.h"

QVM_ObjectAccessor::~QVM_ObjectAccessor()
{
    // Free the rest of the list one by one, so a long list cannot exhaust the
    // stack through nested destructors.
    QVM_ObjectAccessor* rest = next;
    next = nullptr;
    while (rest) {
        QVM_ObjectAccessor* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

QV_Symbol::QV_Symbol() = default;

QV_Symbol::~QV_Symbol()
{
    QV_Symbol* rest = next;
    next = nullptr;
    while (rest) {
        QV_Symbol* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

void QV_Symbol::setName(const char* text)
{
    // Zeroing first and copying at most 63 characters leaves the 64-byte name always terminated.
    std::memset(name, 0, sizeof(name));
    if (text) std::strncpy(name, text, sizeof(name) - 1);
}

KeyWordMan::KeyWordMan() = default;

KeyWordMan::~KeyWordMan() { KeyWordMan::clear(); }

FunctionInfo* KeyWordMan::findFunction(const char* name)
{
    if (!name) return nullptr;
    QV_STD::debugPrint("searching function '%s'", name);
    // The table is scanned in order and ends at the first record with a null handler.
    for (const FunctionInfo* f = QVM_BuiltinFunctions; f->handler; ++f) {
        if (std::strcmp(f->name, name) == 0) return const_cast<FunctionInfo*>(f);
    }
    QV_Symbol* symbol = findSymbol(name);
    if (symbol) {
        QV_STD::debugPrint("found Symbol '%s'", symbol->name);
        // Zeroed first so that a cut name and the 8-byte symbol signature copied into the 16-byte
        // field stay terminated.
        std::memset(&functionRecord, 0, sizeof(functionRecord));
        // Script names have at most 31 characters; a longer symbol name is cut.
        const size_t length = strnlen(symbol->name, sizeof(functionRecord.name) - 1);
        std::memcpy(functionRecord.name, symbol->name, length);
        std::memcpy(functionRecord.signature, symbol->signature, sizeof(symbol->signature));
        functionRecord.count = symbol->count;
        // The call runs through QVM_JSR, which reaches the function's code through symbol.
        functionRecord.handler = &QVM_JSR;
        functionRecord.symbol = symbol;
        return &functionRecord;
    }
    QV_STD::debugPrint("Not found... returning NULL");
    return nullptr;
}

QVM_ObjectProperty* KeyWordMan::resolveObject(const char*) { return nullptr; }

QVM_ObjectProperty* KeyWordMan::createObjectMethod(const char*) { return nullptr; }

QVM_ObjectAccessor* KeyWordMan::addAccessor(QVM_ObjectAccessor* accessor)
{
    QVM_ObjectAccessor* previous = accessors;
    // A null argument leaves the list as it is and still returns the head.
    if (accessor) {
        accessor->next = previous;
        accessors = accessor;
    }
    return previous;
}

QV_Symbol* KeyWordMan::addSymbol(QV_Symbol* symbol)
{
    QV_Symbol* previous = symbols;
    if (symbol) {
        symbol->next = previous;
        symbols = symbol;
    }
    return previous;
}

void KeyWordMan::clear()
{
    delete accessors; // deletes the whole list
    accessors = nullptr;
    delete symbols;
    symbols = nullptr;
    userData = nullptr;
}

int32_t KeyWordMan::callMethod(const char*, float, float, float) { return 0; }

void KeyWordMan::setUserData(void* data) { userData = data; }

void* KeyWordMan::getUserData() { return userData; }

QV_Symbol* KeyWordMan::findSymbol(const char* name)
{
    if (!name) return nullptr;
    for (QV_Symbol* s = symbols; s; s = s->next) {
        // Symbols are pushed at the head, so the one added most recently wins when two share a
        // name.
        if (std::strncmp(s->name, name, 63) == 0) return s;
    }
    return nullptr;
}
