#pragma once
// The program object of the script language: one per state text being read.
// It holds the variables with their block scopes, the code the compiler
// writes, the machine's registers and the compiler's working lists. All
// blocks of one text share it, so variables, functions and code stay visible
// to later blocks.
#include <cstddef>
#include <cstdint>

#include "script/KeyWordMan.h"

// Variable kinds.
enum : int32_t {
    QVS_KindFloat = 0,
    QVS_KindInt = 1,
    QVS_KindFloatArray = 2,
    QVS_KindIntArray = 3,
};
// Declarable types (declareVariable's type argument).
enum : int32_t {
    QVS_TypeFloat = 0,
    QVS_TypeInt = 1,
    QVS_TypeString = 18,
};

// Capacity of one program.
inline constexpr int32_t QVS_NumScalars = 256; // per kind
inline constexpr int32_t QVS_NumArrays = 16;   // per kind
inline constexpr int32_t QVS_NumBuckets = 32;  // one per name length 1..32
inline constexpr int32_t QVS_MaxNameLength = 31;
inline constexpr int32_t QVS_CodeSize = 32768;
inline constexpr int32_t QVS_NumRegisters = 128; // per type
inline constexpr int32_t QVS_PreCodeSize = 2048;
inline constexpr int32_t QVS_PreCodePerStatement = 128;
// Nesting of parentheses, indices, calls, statement bodies and braced blocks.
// The compiler recurses once per level, and a host may read a state text on a
// worker thread with a small stack: this depth fits 256 KB with room to spare.
inline constexpr int32_t QVS_MaxNesting = 64;
// Element storage all arrays of one program may declare together (16 MiB).
inline constexpr int64_t QVS_MaxArrayBytes = int64_t{16} << 20;

struct ScriptVariable
{
    char name[32];    // zero-padded
    int32_t slot;     // index into the storage of its kind
    int32_t kind;     // QVS_Kind...
    int32_t size;     // element count, 0 for scalars
    int32_t reserved; // always 0; compared on redeclaration
    int32_t depth;    // scopeCount when declared
    ScriptVariable* next;
};

// Fills a record: name (truncated to 31 characters), slot, kind, size,
// reserved; depth 0 and no next.
void initScriptVariable(ScriptVariable& variable, const char* name, int32_t slot, int32_t kind, int32_t size,
                        int32_t reserved);

class ExpScope
{
public:
    ExpScope(class QV_PScript* owner, ExpScope* next, int32_t depth);
    ExpScope(const ExpScope&) = delete;
    ExpScope& operator=(const ExpScope&) = delete;
    virtual ~ExpScope();
    virtual int32_t getKind();
    virtual bool enter(); // depth + 1, true
    virtual bool leave(); // depth - 1, true while depth stays above 0
    virtual bool hasReturned();

    ExpScope* next;
    int32_t depth;
    class QV_PScript* owner;
    int32_t returned = 0;
    int32_t kind = 1;
};

// Pointer-sized operand of an instruction or compiler entry.
union QVM_Value
{
    int32_t i;
    float f;
    void* p;
    intptr_t bits;
};

// One instruction of threaded code.
struct ByteCode
{
    uint8_t tag;       // 16 control, 25 unresolved break, 10..13 calls, else the operand's kind
    uint8_t registerA; // source or index register (int); first int argument for calls
    uint8_t registerB; // destination and left operand; first float argument for calls
    uint8_t opcode;
    QVM_Value operand;   // slot, constant bits, branch distance, line, or a pointer
    QVM_Handler handler; // null for "stop"
};

// One operand of the statement being compiled.
struct PreCode
{
    uint8_t kind; // 0..9 operands, 14/15 results, 17 prefix, 25 empty
    uint8_t indexRegister;
    uint8_t valueRegister;
    uint8_t operatorCode; // opcode of the operator that follows the operand
    QVM_Value value;      // constant, ScriptVariable*, or accessor
};

// Result descriptor pair; a list of them ends with RegisterType -2.
struct QVM_ResultDesc
{
    int32_t RegisterType; // 0 float, 1 int, 2 float array, 3 int array, -1 any
    int32_t Register;
};

// About half a megabyte (the code array lives inside): create it with new.
class QV_PScript
{
public:
    explicit QV_PScript(KeyWordMan* resolver);
    QV_PScript(const QV_PScript&) = delete;
    QV_PScript& operator=(const QV_PScript&) = delete;
    // Frees whatever dumpVariables has not freed yet (without logging).
    ~QV_PScript();

    // Variables and scopes.
    ScriptVariable* declareVariable(const char* name, int32_t type, int32_t arraySize, int32_t reserved);
    ScriptVariable* findVariable(const char* name, int32_t length);
    void pushScope();
    void popScope();
    // Teardown before deletion: logs and releases every variable, the array
    // storage and the scope stack, and clears the resolver's lists.
    void dumpVariables();

    // Compiler and machine (implemented with them).
    // Compiles one block and runs its new code; returns the characters consumed.
    int32_t compileAndRun(char* text, int32_t line, int32_t endPosition);
    // Characters consumed from readPosition on, or a negative error code.
    int32_t compile(const char* text, int32_t mode, QVM_ResultDesc* result);
    int32_t generateCode(int32_t first, QVM_ResultDesc* result);

    KeyWordMan* keyWords;       // not owned
    ExpScope* scopes = nullptr; // owned stack top
    int32_t scopeCount = 0;
    ScriptVariable* variableBuckets[QVS_NumBuckets] = {};
    ScriptVariable* releasedVariables = nullptr;
    float floatValues[QVS_NumScalars] = {};
    int32_t intValues[QVS_NumScalars] = {};
    float* floatArrays[QVS_NumArrays] = {};
    int32_t* intArrays[QVS_NumArrays] = {};
    int32_t floatArraySizes[QVS_NumArrays] = {};
    int32_t intArraySizes[QVS_NumArrays] = {};
    int32_t numFloats = 0;
    int32_t numInts = 0;
    int32_t numFloatArrays = 0;
    int32_t numIntArrays = 0;
    int32_t IP = 0;
    int32_t chainCount = 0;
    ByteCode code[QVS_CodeSize];
    float floatRegisters[QVS_NumRegisters] = {};
    int32_t intRegisters[QVS_NumRegisters] = {};
    float* floatBase = floatRegisters;
    int32_t* intBase = intRegisters;
    int32_t f_ix = 0;
    int32_t i_ix = 0;
    PreCode preCode[QVS_PreCodeSize];
    int32_t PrePointer = 0;
    int32_t readPosition = 0;
    int32_t currentLine = 0;
    uint8_t returnAllowed = 0;
    uint8_t inLoop = 0;
    int32_t argumentCount = 0;
    // Bytes of element storage the program's arrays hold (never decreases,
    // like the slot counts).
    int64_t arrayBytes = 0;

    // Free for the compiler's own use across its recursive calls.
    QV_Symbol* functionUnderDefinition = nullptr;
    void* compilerState = nullptr;

private:
    void releaseAll(bool log);
    bool dumped_ = false;
};
