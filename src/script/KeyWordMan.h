#pragma once
// Name resolver base of the script language: finds built-in and script
// functions, and owns the accessors and function symbols that compiling one
// program creates. The parameter side derives from it to resolve dotted
// module and parameter names.
#include <cstdint>

#include "script/QVM_ObjectAccessor.h"

class QV_PScript;
class QVM_ObjectProperty; // declared with the machine: an accessor with indices and value type
struct QV_Symbol;

// An instruction handler: runs the instruction at the program's IP.
using QVM_Handler = void (*)(QV_PScript*);

// One callable function as the compiler sees it; also the record type of the
// built-in function table.
struct FunctionInfo
{
    char name[32];
    char signature[16];  // result letter then argument letters ("F" float, "I" int, "C" string), zero-padded
    int32_t count;       // number of letters in signature
    QVM_Handler handler; // null ends the built-in table
    QV_Symbol* symbol;   // the script function, null for built-ins
};

// The built-in function table and the handler that calls a script function
// live with the machine.
extern const FunctionInfo QVM_BuiltinFunctions[];
void QVM_JSR(QV_PScript* program);

// A function defined by a script.
struct QV_Symbol
{
    QV_Symbol();
    QV_Symbol(const QV_Symbol&) = delete;
    QV_Symbol& operator=(const QV_Symbol&) = delete;
    // Deletes the rest of the list first, so deleting the head frees the list.
    virtual ~QV_Symbol();

    // Copies at most 63 characters of name.
    void setName(const char* text);

    int32_t entry = 0; // index of the function's first instruction
    char name[64] = {};
    int32_t count = 0;                         // 1 for the result plus one per parameter
    char signature[8] = {};                    // result letter then one letter per parameter
    struct ScriptVariable* parameters[8] = {}; // [0] unused, [1..7] the parameters
    QV_Symbol* next = nullptr;                 // owned
};

class KeyWordMan
{
public:
    KeyWordMan();
    KeyWordMan(const KeyWordMan&) = delete;
    KeyWordMan& operator=(const KeyWordMan&) = delete;
    virtual ~KeyWordMan(); // does what clear does

    // Built-ins first (in table order), then the script's own symbols.
    // The script-function answer is functionRecord, overwritten by the next
    // lookup. Null when nothing of that name exists.
    virtual FunctionInfo* findFunction(const char* name);
    // Dotted names and methods: the base knows none.
    virtual QVM_ObjectProperty* resolveObject(const char* name);
    virtual QVM_ObjectProperty* createObjectMethod(const char* name);
    // Push onto the front of the list; return the previous head.
    virtual QVM_ObjectAccessor* addAccessor(QVM_ObjectAccessor* accessor);
    virtual QV_Symbol* addSymbol(QV_Symbol* symbol);
    // Deletes all accessors and symbols and forgets userData.
    virtual void clear();
    // Read position of the text being read, and direct name-based access.
    virtual int32_t getReadPosition() = 0;
    virtual void setReadPosition(int32_t position) = 0;
    virtual bool readValue(const char* name, float& value) = 0;
    virtual bool writeValue(const char* name, float value) = 0;
    virtual int32_t callMethod(const char* name, float a, float b, float c);
    virtual void setUserData(void* data);
    virtual void* getUserData();

    // The symbol of that name (at most 63 characters compared) or null.
    QV_Symbol* findSymbol(const char* name);

    char parts[8][32] = {};                  // parts of the last split dotted name
    QVM_ObjectAccessor* accessors = nullptr; // owned
    void* userData = nullptr;
    QV_Symbol* symbols = nullptr; // owned
    FunctionInfo functionRecord = {};
};
