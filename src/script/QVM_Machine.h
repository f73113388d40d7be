#pragma once
// The script machine's instruction format and tables. Code is threaded: each
// instruction carries the routine that carries it out, and each routine moves
// the program's IP on and runs the next instruction itself, until a routine
// that returns (end of line, RTS) ends the chain.
#include <cstdint>

#include "script/QV_PScript.h"

// One entry of the opcode table.
struct OpCodeInfo
{
    int32_t opcode; // -1 ends the table
    int32_t role;   // 0 none, 1 reads, 2 writes, 3 reads and writes, 4 inc/dec
    int32_t binary; // 1 for two-operand instructions
    int32_t level;  // precedence class used by the compiler
    QVM_Handler handler;
    char name[32];
};

// The 174 instructions in opcode order, ended by opcode -1 (built once on
// first use).
const OpCodeInfo* QVM_opCodeTable();

namespace QVM_Op {
enum : int32_t {
    EndOfLine = 0,
    Stop = 1,
    Nop = 2,
    Jump = 3,
    Branch = 4,
    BranchTrue = 5,
    BranchFalse = 6,
    JSR = 7,
    RTS = 8,
    LoadF = 9,
    LoadI = 10,
    LoadFA = 11,
    LoadIA = 12,
    LoadConstF = 13,
    LoadConstI = 14,
    LoadObjF = 15,
    LoadObjI = 16,
    StoreF = 17,
    StoreI = 18,
    StoreFA = 19,
    StoreIA = 20,
    StoreObjF = 21,
    StoreObjI = 22,
    ResultMark = 23,
    ArgumentMark = 24,
    PreIncF = 25,
    PreIncI = 26,
    PreDecF = 27,
    PreDecI = 28,
    NegF = 29,
    NegI = 30,
    NotF = 31,
    NotI = 32,
    ComplF = 33,
    ComplI = 34,
    MoveFF = 37,
    MoveII = 38,
    MoveFI = 39,
    MoveIF = 40,
    Mul = 41,
    Div = 45,
    Mod = 49,
    Add = 53,
    Sub = 57,
    Shl = 61,
    Shr = 65,
    Less = 69,
    LessEq = 73,
    Greater = 77,
    GreaterEq = 81,
    Equal = 85,
    NotEqual = 89,
    And = 93,
    Xor = 97,
    Or = 101,
    LogAnd = 105,
    LogOr = 109,
    Cond = 113,
    Colon = 117,
    PostIncF = 121,
    PostIncI = 122,
    PostDecF = 123,
    PostDecI = 124,
    Assign = 125,
    AddAssign = 129,
    SubAssign = 133,
    MulAssign = 137,
    DivAssign = 141,
    ModAssign = 145,
    AndAssign = 149,
    OrAssign = 153,
    XorAssign = 157,
    ShlAssign = 161,
    ShrAssign = 165,
    CallF = 169,
    CallI = 170,
    CallObjF = 171,
    CallObjI = 172,
    Done = 173,
    Count = 174
};
}

// The method-call handler of opcodes 171 and 172.
void inst_objectFunc(QV_PScript* program);

// The framework's process-wide generator behind "rand": one draw advances
// the two words and answers a float in [1, 2).
float QVM_RandomDraw();
// Both words, for tests (s first).
void QVM_RandomGetState(uint32_t& s, uint32_t& t);
void QVM_RandomSetState(uint32_t s, uint32_t t);
