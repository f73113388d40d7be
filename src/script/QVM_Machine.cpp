// The script machine: instruction handlers, the opcode and built-in tables,
// script and method calls, the process-wide generator behind "rand", and the
// run loop of one compiled block.
#include "script/QVM_Machine.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "script/QVM_ObjectProperty.h"

namespace {

// Bounds the work of one compiled block: each finished chain and each script call adds one to
// chainCount.
constexpr int32_t kChainLimit = 100000;
// QVM_JSR saves the registers below a call's argument registers in stack arrays of this size, so a
// call whose B or A exceeds it is refused.
constexpr int32_t kMaxSavedRegisters = 32;
// Each script call nests a few C frames; a recursion deeper than this is cut
// off so that a runaway script cannot exhaust the reading thread's stack.
constexpr int32_t kMaxCallDepth = 200;
// Per thread, so machines running on different threads keep separate depths.
thread_local int32_t tCallDepth = 0;

// Float to int as the machine truncates: NaN gives 0, out-of-range values
// saturate, so a wild float never becomes undefined behaviour.
inline int32_t toInt(float v)
{
    // Examples: 3e9f gives INT32_MAX, -3e9f gives INT32_MIN, -2.7f gives -2 (truncation toward
    // zero).
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// Unsigned arithmetic wraps instead of overflowing; negating INT32_MIN gives INT32_MIN.
inline int32_t wrapNeg(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Integer division and remainder by zero give 0; INT_MIN / -1 wraps.
inline int32_t safeDiv(int32_t a, int32_t b)
{
    // Division by -1 is done as a wrapping negation, so INT32_MIN / -1 gives INT32_MIN instead of
    // overflowing.
    if (b == 0) return 0;
    if (b == -1) return wrapNeg(a);
    return a / b;
}
inline int32_t safeMod(int32_t a, int32_t b)
{
    // Any value modulo -1 is 0, so returning 0 directly also covers INT32_MIN % -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}
inline int32_t shl(int32_t a, int32_t n)
{
    // The count is taken modulo 32 and the shift done unsigned; example: 1 shifted by 33 gives 2.
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(n) & 31u));
}
// The count is taken modulo 32; a negative value shifts in its sign bit.
inline int32_t shr(int32_t a, int32_t n) { return a >> (static_cast<uint32_t>(n) & 31u); }

// The instruction at IP; the register accessors below read their register numbers from it.
inline ByteCode& cur(QV_PScript* p) { return p->code[p->IP]; }
// Register numbers are relative to the current base and masked to 0..127.
inline float& FB(QV_PScript* p) { return p->floatBase[cur(p).registerB & 127]; }
inline int32_t& IB(QV_PScript* p) { return p->intBase[cur(p).registerB & 127]; }
inline float& FA(QV_PScript* p) { return p->floatBase[cur(p).registerA & 127]; }
inline int32_t& IA(QV_PScript* p) { return p->intBase[cur(p).registerA & 127]; }
inline void next(QV_PScript* p) { ++p->IP; }

// ---- control ---------------------------------------------------------------
void h_chainEnd(QV_PScript*) {}
void h_nop(QV_PScript* p) { next(p); }
// The offset is relative to the jump itself: a jump at 40 with operand -5 continues at 35. Branch
// shares this handler, so it is unconditional too.
void h_jump(QV_PScript* p) { p->IP += cur(p).operand.i; }
void h_branchTrue(QV_PScript* p)
{
    // Tests int register B; nonzero takes the relative offset, zero falls through to the next
    // instruction.
    if (IB(p) != 0)
        p->IP += cur(p).operand.i;
    else
        next(p);
}
void h_branchFalse(QV_PScript* p)
{
    // The reverse of branchTrue: zero in int register B takes the offset.
    if (IB(p) == 0)
        p->IP += cur(p).operand.i;
    else
        next(p);
}

// ---- loads and stores ------------------------------------------------------
void h_loadF(QV_PScript* p)
{
    // The operand, masked to 0..255, picks the variable slot.
    FB(p) = p->floatValues[cur(p).operand.i & 255];
    next(p);
}
void h_loadI(QV_PScript* p)
{
    IB(p) = p->intValues[cur(p).operand.i & 255];
    next(p);
}
void h_loadFA(QV_PScript* p)
{
    // The low four bits of the operand pick one of 16 arrays and int register A holds the index; a
    // missing array or an index outside 0..size-1 loads 0.
    const int32_t s = cur(p).operand.i & 15, ix = IA(p);
    FB(p) = (p->floatArrays[s] && ix >= 0 && ix < p->floatArraySizes[s]) ? p->floatArrays[s][ix] : 0.0f;
    next(p);
}
void h_loadIA(QV_PScript* p)
{
    const int32_t s = cur(p).operand.i & 15, ix = IA(p);
    IB(p) = (p->intArrays[s] && ix >= 0 && ix < p->intArraySizes[s]) ? p->intArrays[s][ix] : 0;
    next(p);
}
void h_loadConstF(QV_PScript* p)
{
    FB(p) = cur(p).operand.f;
    next(p);
}
void h_loadConstI(QV_PScript* p)
{
    IB(p) = cur(p).operand.i;
    next(p);
}
// Each of the eight indices takes the low 16 bits of its int register; a negative register number
// gives index 0. Example: 70000 & 0xFFFF = 4464.
void loadIndices(QV_PScript* p, QVM_ObjectProperty* o)
{
    for (int k = 0; k < 8; ++k) {
        const int r = o->indexRegisters[k];
        o->indices[k] = r < 0 ? 0 : static_cast<int16_t>(p->intBase[r & 127] & 0xFFFF);
    }
}
void h_loadObjF(QV_PScript* p)
{
    // A null object loads 0 so the register is always written.
    auto* o = static_cast<QVM_ObjectProperty*>(cur(p).operand.p);
    float v = 0.0f;
    if (o) {
        loadIndices(p, o);
        v = o->getFloat();
    }
    FB(p) = v;
    next(p);
}
void h_loadObjI(QV_PScript* p)
{
    auto* o = static_cast<QVM_ObjectProperty*>(cur(p).operand.p);
    int32_t v = 0;
    if (o) {
        loadIndices(p, o);
        v = o->getInt();
    }
    IB(p) = v;
    next(p);
}
void h_storeF(QV_PScript* p)
{
    p->floatValues[cur(p).operand.i & 255] = FB(p);
    next(p);
}
void h_storeI(QV_PScript* p)
{
    p->intValues[cur(p).operand.i & 255] = IB(p);
    next(p);
}
void h_storeFA(QV_PScript* p)
{
    const int32_t s = cur(p).operand.i & 15, ix = IA(p);
    // A missing array or an index out of range drops the store; the instruction still advances.
    if (p->floatArrays[s] && ix >= 0 && ix < p->floatArraySizes[s]) p->floatArrays[s][ix] = FB(p);
    next(p);
}
void h_storeIA(QV_PScript* p)
{
    const int32_t s = cur(p).operand.i & 15, ix = IA(p);
    if (p->intArrays[s] && ix >= 0 && ix < p->intArraySizes[s]) p->intArrays[s][ix] = IB(p);
    next(p);
}
void h_storeObjF(QV_PScript* p)
{
    // A null object skips the store.
    if (auto* o = static_cast<QVM_ObjectProperty*>(cur(p).operand.p)) {
        loadIndices(p, o);
        o->setFloat(FB(p));
    }
    next(p);
}
void h_storeObjI(QV_PScript* p)
{
    if (auto* o = static_cast<QVM_ObjectProperty*>(cur(p).operand.p)) {
        loadIndices(p, o);
        o->setInt(IB(p));
    }
    next(p);
}

// ---- unary -----------------------------------------------------------------
void h_incF(QV_PScript* p)
{
    FB(p) += 1.0f;
    next(p);
}
void h_incI(QV_PScript* p)
{
    // Wraps: INT32_MAX + 1 gives INT32_MIN.
    IB(p) = wrapAdd(IB(p), 1);
    next(p);
}
void h_decF(QV_PScript* p)
{
    FB(p) -= 1.0f;
    next(p);
}
void h_decI(QV_PScript* p)
{
    IB(p) = wrapSub(IB(p), 1);
    next(p);
}
void h_negF(QV_PScript* p)
{
    // Flipping the sign bit negates every value, including zero (to -0) and NaN.
    FB(p) = std::bit_cast<float>(std::bit_cast<uint32_t>(FB(p)) ^ 0x80000000u);
    next(p);
}
void h_negI(QV_PScript* p)
{
    IB(p) = wrapNeg(IB(p));
    next(p);
}
void h_notF(QV_PScript* p)
{
    FB(p) = FB(p) != 0.0f ? 1.0f : 0.0f;
    next(p);
}
void h_notI(QV_PScript* p)
{
    // Logical not: 0 gives 1, any other value 0.
    IB(p) = IB(p) == 0 ? 1 : 0;
    next(p);
}
void h_complF(QV_PScript* p)
{
    // Truncates, complements, converts back: 2.5 gives 2, ~2 is -3, so -3.0.
    FB(p) = static_cast<float>(~toInt(FB(p)));
    next(p);
}
void h_complI(QV_PScript* p)
{
    IB(p) = ~IB(p);
    next(p);
}

// ---- moves -----------------------------------------------------------------
void h_moveFF(QV_PScript* p)
{
    FB(p) = FA(p);
    next(p);
}
void h_moveII(QV_PScript* p)
{
    IB(p) = toInt(static_cast<float>(IA(p)));
    next(p);
}
void h_moveFI(QV_PScript* p)
{
    // Converts int register A to float, rounding above 2^24.
    FB(p) = static_cast<float>(IA(p));
    next(p);
}
void h_moveIF(QV_PScript* p)
{
    // Truncates toward zero with toInt: 3.9 gives 3, NaN gives 0.
    IB(p) = toInt(static_cast<float>(toInt(FA(p))));
    next(p);
}

// ---- binary families -------------------------------------------------------
// Each family has a float and an int form; a family that works only on
// integers truncates float operands and converts the result back.
struct OpMul
{
    // Each family supplies f for float operands and i for int operands; the h_ff, h_ii, h_fi and
    // h_if handlers choose which one to call.
    static float f(float a, float b) { return a * b; }
    static int32_t i(int32_t a, int32_t b) { return wrapMul(a, b); }
};
struct OpDiv
{
    // Float division by zero follows IEEE rules (infinity or NaN); the int form goes through
    // safeDiv.
    static float f(float a, float b) { return a / b; }
    static int32_t i(int32_t a, int32_t b) { return safeDiv(a, b); }
};
struct OpAdd
{
    static float f(float a, float b) { return a + b; }
    static int32_t i(int32_t a, int32_t b) { return wrapAdd(a, b); }
};
struct OpSub
{
    static float f(float a, float b) { return a - b; }
    static int32_t i(int32_t a, int32_t b) { return wrapSub(a, b); }
};
// Wraps an integer-only operation: float operands are truncated with toInt and the result made
// float. Example mod: 7.9 and 3.2 give 7 mod 3 = 1, so 1.0.
template <int32_t (*G)(int32_t, int32_t)>
struct IntOnly
{
    static float f(float a, float b) { return static_cast<float>(G(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return G(a, b); }
};
int32_t g_mod(int32_t a, int32_t b) { return safeMod(a, b); }
int32_t g_and(int32_t a, int32_t b) { return a & b; }
int32_t g_xor(int32_t a, int32_t b) { return a ^ b; }
int32_t g_or(int32_t a, int32_t b) { return a | b; }
template <class C>
struct Cmp
{
    // Comparisons give 1 or 0 in the operand's own type.
    static float f(float a, float b) { return C::test(a, b) ? 1.0f : 0.0f; }
    static int32_t i(int32_t a, int32_t b) { return C::test(a, b) ? 1 : 0; }
};
struct CLess
{
    template <class T>
    static bool test(T a, T b)
    {
        return a < b;
    }
};
struct CLessEq
{
    template <class T>
    static bool test(T a, T b)
    {
        return a <= b;
    }
};
struct CGreater
{
    template <class T>
    static bool test(T a, T b)
    {
        return a > b;
    }
};
struct CGreaterEq
{
    template <class T>
    static bool test(T a, T b)
    {
        return a >= b;
    }
};
struct CEqual
{
    template <class T>
    static bool test(T a, T b)
    {
        return a == b;
    }
};
struct CNotEqual
{
    template <class T>
    static bool test(T a, T b)
    {
        return a != b;
    }
};
struct CAnd
{
    template <class T>
    static bool test(T a, T b)
    {
        // Tests for nonzero; NaN counts as nonzero because NaN != 0 is true.
        return a != T(0) && b != T(0);
    }
};
struct COr
{
    template <class T>
    static bool test(T a, T b)
    {
        return a != T(0) || b != T(0);
    }
};

template <class O>
void h_ff(QV_PScript* p)
{
    // Register B is both the left operand and the result: B = B op A, so for Sub, B - A.
    FB(p) = O::f(FB(p), FA(p));
    next(p);
}
template <class O>
void h_ii(QV_PScript* p)
{
    // Int form of the same B = B op A.
    IB(p) = O::i(IB(p), IA(p));
    next(p);
}
template <class O>
void h_fi(QV_PScript* p)
{
    // Float B with int register A converted to float.
    FB(p) = O::f(FB(p), static_cast<float>(IA(p)));
    next(p);
}
template <class O>
void h_if(QV_PScript* p)
{
    // Int B with float register A truncated by toInt.
    IB(p) = O::i(IB(p), toInt(FA(p)));
    next(p);
}

// ---- built-in functions ----------------------------------------------------
inline float arg(QV_PScript* p, int k) { return p->floatBase[(cur(p).registerB + k) & 127]; }
template <float (*F)(float)>
void h_fn1(QV_PScript* p)
{
    // The result overwrites the first argument's register.
    FB(p) = F(arg(p, 0));
    next(p);
}
template <float (*F)(float, float)>
void h_fn2(QV_PScript* p)
{
    // Both arguments are read before register B, which is also the first argument, is written.
    const float x = arg(p, 0), y = arg(p, 1);
    FB(p) = F(x, y);
    next(p);
}
// Clearing the sign bit gives the absolute value, also of -0 and of negative infinity.
float f_abs(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu); }
float f_atan(float x) { return std::atan(x); }
float f_cos(float x) { return std::cos(x); }
// Bounds x to -l..l: clamp(5, 2) gives 2, clamp(-5, 2) gives -2.
float f_clamp(float x, float l) { return std::max(std::min(x, l), -l); }
float f_ln(float x) { return std::log(x); }
float f_log2(float x)
{
    // The factor is computed once, on the first call.
    static const float k = 1.0f / std::log(2.0f);
    return std::log(x) * k;
}
float f_log10(float x)
{
    static const float k = 1.0f / std::log(10.0f);
    return std::log(x) * k;
}
float f_max(float x, float y) { return x > y ? x : y; }
float f_min(float x, float y) { return x >= y ? y : x; }
float f_pow(float x, float y) { return std::pow(x, y); }
float f_pow2(float x) { return std::exp2(x); }
// The draw lies in [1, 2), so minus 1 gives [0, 1), scaled onto lo..hi: a draw of 1.25 with lo 10
// and hi 20 gives 12.5.
float f_rand(float lo, float hi) { return (QVM_RandomDraw() - 1.0f) * (hi - lo) + lo; }
float f_sin(float x) { return std::sin(x); }
// A negative argument gives 0 instead of NaN.
float f_sqrt(float x) { return x < 0.0f ? 0.0f : std::sqrt(x); }
float f_tan(float x) { return std::tan(x); }
float f_tanh(float x) { return std::tanh(x); }
void h_paramTest(QV_PScript* p)
{
    const ByteCode& c = cur(p);
    const float* f = p->floatBase;
    const int32_t* i = p->intBase;
    const int b = c.registerB, a = c.registerA;
    // Prints floats from registers B, B+1, B+2 and ints from A, A+1, A+2, in the order of
    // paramTest's signature letters.
    QV_STD::debugPrint("paramTest( %.2f, %d, %.2f, %d, %d, %.2f )", static_cast<double>(f[b & 127]), i[a & 127],
                       static_cast<double>(f[(b + 1) & 127]), i[(a + 1) & 127], i[(a + 2) & 127],
                       static_cast<double>(f[(b + 2) & 127]));
    next(p);
}

// ---- the random generator --------------------------------------------------
std::atomic<uint64_t> gRandom{0}; // s in the high word, t in the low word

// Kept apart from -1, which means an instruction without a handler or an IP out of range.
constexpr int32_t kStopped = -2;

// Runs chains starting at IP. Returns the opcode of the instruction that
// ended the chain, -1 when an instruction has no handler, or kStopped once
// the run has used up its budget (a refused call inside the chain).
int32_t runChain(QV_PScript* p)
{
    for (;;) {
        // Checked before every instruction, so a refused call that pushed chainCount past the
        // limit ends the chain at once.
        if (p->chainCount > kChainLimit) return kStopped;
        if (p->IP < 0 || p->IP >= QVS_CodeSize) return -1;
        const ByteCode& c = p->code[p->IP];
        if (!c.handler) return -1;
        const int32_t op = c.opcode;
        // Every handler moves IP itself except the chain-ending ones, which leave IP on
        // themselves; callers step past them.
        c.handler(p);
        if (op == QVM_Op::EndOfLine || op == QVM_Op::RTS || op == QVM_Op::ResultMark || op == QVM_Op::ArgumentMark)
            return op;
    }
}

} // namespace

// The generator is one per process; a compare-and-swap keeps concurrent
// draws from tearing the two words apart.
float QVM_RandomDraw()
{
    // Both words live in one atomic, so each draw reads and writes s and t together.
    uint64_t old = gRandom.load(std::memory_order_relaxed), upd;
    uint32_t s;
    do {
        s = static_cast<uint32_t>(old >> 32);
        uint32_t t = static_cast<uint32_t>(old);
        t += 0x3336A4C3u;
        s = (s ^ 0x8c52fu) + t;
        upd = (static_cast<uint64_t>(s) << 32) | t;
    } while (!gRandom.compare_exchange_weak(old, upd, std::memory_order_relaxed));
    // The exponent bits of 1.0 with 23 bits of s as mantissa give a value in [1, 2): a mantissa of
    // 0x400000 gives 1.5.
    return std::bit_cast<float>((s & 0x7fffffu) | 0x3f800000u);
}
void QVM_RandomGetState(uint32_t& s, uint32_t& t)
{
    // One load, so s and t always come from the same state.
    const uint64_t v = gRandom.load();
    s = static_cast<uint32_t>(v >> 32);
    t = static_cast<uint32_t>(v);
}
void QVM_RandomSetState(uint32_t s, uint32_t t) { gRandom.store((static_cast<uint64_t>(s) << 32) | t); }

// ---- script function call --------------------------------------------------
void QVM_JSR(QV_PScript* p)
{
    // The call's position and fields are kept, because IP moves into the function body.
    const int32_t self = p->IP;
    const ByteCode call = p->code[self];
    auto* sym = static_cast<QV_Symbol*>(call.operand.p);
    const int32_t B = call.registerB, A = call.registerA;
    // A call counts like a chain: the limit bounds the work of one run, also
    // when recursion multiplies calls within a single chain.
    if (++p->chainCount > kChainLimit) {
        p->IP = self + 1;
        return;
    }
    // The checks protect the save arrays, sized kMaxSavedRegisters, and this thread's depth limit.
    if (!sym || B > kMaxSavedRegisters || A > kMaxSavedRegisters || tCallDepth >= kMaxCallDepth) {
        QV_STD::debugPrint("ERROR: script call refused in %d (registers in use or depth)", self);
        p->chainCount = kChainLimit + 1; // stops the run: the state text goes on
        p->IP = self + 1;
        return;
    }
    // The callee runs on the same register bases and leaves its result in register 0, so the
    // caller's float registers 0..B-1 and int registers 0..A-1 are copied aside first.
    float savedF[kMaxSavedRegisters];
    int32_t savedI[kMaxSavedRegisters];
    std::memcpy(savedF, p->floatBase, sizeof(float) * static_cast<size_t>(B));
    std::memcpy(savedI, p->intBase, sizeof(int32_t) * static_cast<size_t>(A));
    float savedPF[8] = {};
    int32_t savedPI[8] = {};
    // Arguments follow in consecutive registers from B (float) and A (int).
    int nf = B, ni = A;
    const int count = std::min(sym->count, 8);
    // Letter 0 of the signature is the result, so parameters start at 1. Parameters are variable
    // slots: each slot's old value is saved and the argument written in. Example: f(x) with x in
    // slot 5 called with B 3 saves floatValues[5] and sets it to floatBase[3].
    for (int k = 1; k < count; ++k) {
        const char letter = sym->signature[k];
        ScriptVariable* v = sym->parameters[k];
        // An unknown letter uses no argument register.
        if (letter != 'F' && letter != 'I') {
            QV_STD::debugPrint("ERROR: unknown ObjFunc Attribute '%c' on execution", letter);
            continue;
        }
        if (!v) continue;
        if (letter == 'F') {
            savedPF[k] = p->floatValues[v->slot & 255];
            p->floatValues[v->slot & 255] = p->floatBase[nf++ & 127];
        } else {
            savedPI[k] = p->intValues[v->slot & 255];
            p->intValues[v->slot & 255] = p->intBase[ni++ & 127];
        }
    }
    // Depth is counted only around the body, so the refusal check above sees how deeply this
    // thread's calls are nested.
    ++tCallDepth;
    p->IP = sym->entry;
    // Runs chains until IP lands on an RTS or leaves the code.
    while (p->IP >= 0 && p->IP < QVS_CodeSize && p->code[p->IP].opcode != QVM_Op::RTS) {
        const int32_t ended = runChain(p);
        if (ended == kStopped) break; // the limit was reported where it was reached
        if (ended < 0) {
            QV_STD::debugPrint("returning from function after missing callback in %d", p->IP);
            break;
        }
        if (++p->chainCount > kChainLimit) {
            QV_STD::debugPrint("returning from function after 100000 instruction chains");
            break;
        }
        if (ended == QVM_Op::RTS) break; // a jump landed on the function's end
        // Steps past the instruction that ended the chain, which left IP on itself.
        ++p->IP;
    }
    --tCallDepth;
    // The result letter decides whether register 0 is copied into float register B or into int
    // register A.
    const char result = sym->signature[0];
    if (result == 'F')
        p->floatBase[B & 127] = p->floatBase[0];
    else if (result == 'I')
        p->intBase[A & 127] = p->intBase[0];
    else
        QV_STD::debugPrint("ERROR: unknown ObjFunc Attribute '%c' on execution", result);
    // The result is read before the saved registers come back and written again after, so the
    // caller finds it in B and A.
    float rf = p->floatBase[B & 127];
    int32_t ri = p->intBase[A & 127];
    std::memcpy(p->floatBase, savedF, sizeof(float) * static_cast<size_t>(B));
    std::memcpy(p->intBase, savedI, sizeof(int32_t) * static_cast<size_t>(A));
    p->floatBase[B & 127] = rf;
    p->intBase[A & 127] = ri;
    // Restoring the parameter slots gives the caller, or an outer level of recursion, its own
    // values back.
    for (int k = 1; k < count; ++k) {
        ScriptVariable* v = sym->parameters[k];
        if (!v) continue;
        if (sym->signature[k] == 'F')
            p->floatValues[v->slot & 255] = savedPF[k];
        else if (sym->signature[k] == 'I')
            p->intValues[v->slot & 255] = savedPI[k];
    }
    // Execution continues right after the call however the body ended.
    p->IP = self + 1;
}

// Calls a method object: loads its indices, copies the arguments into it, then reads the result
// with getFloat or getInt.
void inst_objectFunc(QV_PScript* p)
{
    const ByteCode& c = cur(p);
    auto* m = static_cast<QVM_ObjectMethod*>(c.operand.p);
    if (m) {
        loadIndices(p, m);
        int nf = c.registerB, ni = c.registerA;
        const int count = std::min(m->count, 8);
        for (int k = 1; k < count; ++k) {
            const char letter = m->signature[k];
            // arguments[k - 1] holds parameter k; 'F' reads a float register, while 'I', 'f' and
            // 'i' read int registers.
            if (letter == 'F')
                m->arguments[k - 1].f = p->floatBase[nf++ & 127];
            else if (letter == 'I' || letter == 'f' || letter == 'i')
                m->arguments[k - 1].i = p->intBase[ni++ & 127];
            else
                QV_STD::debugPrint("ERROR: unknown ObjFunc Attribute '%c' on execution", letter);
        }
        QV_STD::debugPrint("exectuting inst_objectFunc f: %d, i: %d, mode = '%c'", static_cast<int>(c.registerB),
                           static_cast<int>(c.registerA), m->signature[0]);
        // A float result goes to float register B, an int result to int register A.
        if (m->signature[0] == 'F')
            FB(p) = m->getFloat();
        else if (m->signature[0] == 'I')
            IA(p) = m->getInt();
    }
    next(p);
}

// ---- tables ----------------------------------------------------------------
const FunctionInfo QVM_BuiltinFunctions[] = {
    {"abs", "FF", 2, h_fn1<f_abs>, nullptr},
    {"atan", "FF", 2, h_fn1<f_atan>, nullptr},
    {"cos", "FF", 2, h_fn1<f_cos>, nullptr},
    {"clamp", "FFF", 3, h_fn2<f_clamp>, nullptr},
    {"ln", "FF", 2, h_fn1<f_ln>, nullptr},
    {"log2", "FF", 2, h_fn1<f_log2>, nullptr},
    {"log10", "FF", 2, h_fn1<f_log10>, nullptr},
    {"max", "FFF", 3, h_fn2<f_max>, nullptr},
    {"min", "FFF", 3, h_fn2<f_min>, nullptr},
    {"pow", "FFF", 3, h_fn2<f_pow>, nullptr},
    {"pow2", "FF", 2, h_fn1<f_pow2>, nullptr},
    {"rand", "FFF", 3, h_fn2<f_rand>, nullptr},
    {"sin", "FF", 2, h_fn1<f_sin>, nullptr},
    {"sqrt", "FF", 2, h_fn1<f_sqrt>, nullptr},
    {"tan", "FF", 2, h_fn1<f_tan>, nullptr},
    {"tanh", "FF", 2, h_fn1<f_tanh>, nullptr},
    {"paramTest", "FFIFIIF", 7, h_paramTest, nullptr},
    {"", "", 0, nullptr, nullptr},
};

namespace {
// Indexed by opcode; the table constructor copies each name into its entry for the debug listing,
// so the order must match the opcode numbering.
const char* const kNames[QVM_Op::Count] = {"end of line",
                                           "stop",
                                           "nop",
                                           "Jump",
                                           "branch",
                                           "branch equal/true",
                                           "branch not equal/false",
                                           "JSR",
                                           "RTS",
                                           "Load f",
                                           "Load I",
                                           "Load f[i]",
                                           "Load i[i]",
                                           "Load #f",
                                           "Load #i",
                                           "Load Obj f",
                                           "Load Obj I",
                                           "Store f",
                                           "Store i",
                                           "Store f[i]",
                                           "Store i[i]",
                                           "Store Obj f",
                                           "Store Obj i",
                                           "ix->ix(result)",
                                           "ix->ix(result(ix))",
                                           "++f",
                                           "++i",
                                           "--f",
                                           "--i",
                                           "-f",
                                           "-i",
                                           "!f",
                                           "!i",
                                           "~f",
                                           "~i",
                                           "&f[0]->ix",
                                           "&i[0]->ix",
                                           "f<-f",
                                           "i<-i",
                                           "f<-i",
                                           "i<-f",
                                           "f*f",
                                           "i*i",
                                           "f*i",
                                           "i*f",
                                           "f/f",
                                           "i/i",
                                           "f/i",
                                           "i/f",
                                           "f mod f",
                                           "i mod i",
                                           "f mod i",
                                           "i mod f",
                                           "f+f",
                                           "i+i",
                                           "f+i",
                                           "i+f",
                                           "f-f",
                                           "i-i",
                                           "f-i",
                                           "i-f",
                                           "f << f",
                                           "i << i",
                                           "f << i",
                                           "i << f",
                                           "f >> f",
                                           "i >> i",
                                           "f >> i",
                                           "i >> f",
                                           "f < f",
                                           "i < i",
                                           "f < i",
                                           "i < f",
                                           "f <= f",
                                           "i <= i",
                                           "f <= i",
                                           "i <= f",
                                           "f > f",
                                           "i > i",
                                           "f > i",
                                           "i > f",
                                           "f >= f",
                                           "i >= i",
                                           "f >= i",
                                           "i >= f",
                                           "f == f",
                                           "i == i",
                                           "f == i",
                                           "i == f",
                                           "f != f",
                                           "i != i",
                                           "f != i",
                                           "i != f",
                                           "f & f",
                                           "i & i",
                                           "f & i",
                                           "i & f",
                                           "f ^ f",
                                           "i ^ i",
                                           "f ^ i",
                                           "i ^ f",
                                           "f | f",
                                           "i | i",
                                           "f | i",
                                           "i | f",
                                           "f && f",
                                           "i && i",
                                           "f && i",
                                           "i && f",
                                           "f || f",
                                           "i || i",
                                           "f || i",
                                           "i || f",
                                           "f ? f",
                                           "i ? i",
                                           "f ? i",
                                           "i ? f",
                                           "f : f",
                                           "i : i",
                                           "f : i",
                                           "i : f",
                                           "f ++",
                                           "i ++",
                                           "f --",
                                           "i --",
                                           "f = f",
                                           "i = i",
                                           "f = i",
                                           "i = f",
                                           "f += f",
                                           "i += i",
                                           "f += i",
                                           "i += f",
                                           "f -= f",
                                           "i -= i",
                                           "f -= i",
                                           "i -= f",
                                           "f *= f",
                                           "i *= i",
                                           "f *= i",
                                           "i *= f",
                                           "f /= f",
                                           "i /= i",
                                           "f /= i",
                                           "i /= f",
                                           "f mod= f",
                                           "i mod= i",
                                           "f mod= i",
                                           "i mod= f",
                                           "f &= f",
                                           "i &= i",
                                           "f &= i",
                                           "i &= f",
                                           "f |= f",
                                           "i |= i",
                                           "f |= i",
                                           "i |= f",
                                           "f ^= f",
                                           "i ^= i",
                                           "f ^= i",
                                           "i ^= f",
                                           "f <<= f",
                                           "i <<= i",
                                           "f <<= i",
                                           "i <<= f",
                                           "f >>= f",
                                           "i >>= i",
                                           "f >>= i",
                                           "i >>= f",
                                           "f()",
                                           "i()",
                                           "f callObj()",
                                           "i callObj()",
                                           "done"};

// Fills four consecutive opcodes in the order ff, ii, fi, if, so each family's opcodes must be
// numbered in that order.
template <class O>
void family(OpCodeInfo* t, int first, int role, int binary, int level)
{
    const QVM_Handler h[4] = {h_ff<O>, h_ii<O>, h_fi<O>, h_if<O>};
    for (int k = 0; k < 4; ++k) t[first + k] = {first + k, role, binary, level, h[k], {}};
}

// Count entries plus a closing entry with opcode -1.
struct Table
{
    OpCodeInfo e[QVM_Op::Count + 1];
    Table()
    {
        using namespace QVM_Op;
        // Stores the opcode, role, binary and level values and the handler; the name is left empty
        // until the end of the constructor.
        auto set = [&](int op, int role, int binary, int level, QVM_Handler h) {
            e[op] = {op, role, binary, level, h, {}};
        };
        set(EndOfLine, 1, 0, 2, h_chainEnd);
        set(Stop, 0, 0, 2, nullptr);
        set(Nop, 0, 0, 2, h_nop);
        set(Jump, 0, 0, 2, h_jump);
        set(Branch, 0, 0, 2, h_jump);
        set(BranchTrue, 0, 0, 2, h_branchTrue);
        set(BranchFalse, 0, 0, 2, h_branchFalse);
        set(JSR, 0, 0, 2, QVM_JSR);
        set(RTS, 0, 0, 2, h_chainEnd);
        const QVM_Handler loads[8] = {h_loadF,      h_loadI,      h_loadFA,   h_loadIA,
                                      h_loadConstF, h_loadConstI, h_loadObjF, h_loadObjI};
        // Eight consecutive load opcodes from LoadF, in the order of the handlers array.
        for (int k = 0; k < 8; ++k) set(LoadF + k, 1, 0, 3, loads[k]);
        const QVM_Handler stores[6] = {h_storeF, h_storeI, h_storeFA, h_storeIA, h_storeObjF, h_storeObjI};
        for (int k = 0; k < 6; ++k) set(StoreF + k, 2, 0, 3, stores[k]);
        set(ResultMark, 1, 0, 13, h_chainEnd);
        set(ArgumentMark, 1, 0, 13, h_chainEnd);
        const QVM_Handler incs[4] = {h_incF, h_incI, h_decF, h_decI};
        for (int k = 0; k < 4; ++k) set(PreIncF + k, 4, 0, 4, incs[k]);
        const QVM_Handler un[6] = {h_negF, h_negI, h_notF, h_notI, h_complF, h_complI};
        for (int k = 0; k < 6; ++k) set(NegF + k, 1, 0, 4, un[k]);
        set(35, 0, 0, 2, nullptr);
        set(36, 0, 0, 2, nullptr);
        const QVM_Handler mv[4] = {h_moveFF, h_moveII, h_moveFI, h_moveIF};
        for (int k = 0; k < 4; ++k) set(MoveFF + k, 0, 0, 2, mv[k]);
        family<OpMul>(e, Mul, 1, 1, 5);
        family<OpDiv>(e, Div, 1, 1, 5);
        family<IntOnly<g_mod>>(e, Mod, 1, 1, 5);
        family<OpAdd>(e, Add, 1, 1, 6);
        family<OpSub>(e, Sub, 1, 1, 6);
        family<IntOnly<shl>>(e, Shl, 1, 1, 7);
        family<IntOnly<shr>>(e, Shr, 1, 1, 7);
        family<Cmp<CLess>>(e, Less, 1, 1, 8);
        family<Cmp<CLessEq>>(e, LessEq, 1, 1, 8);
        family<Cmp<CGreater>>(e, Greater, 1, 1, 8);
        family<Cmp<CGreaterEq>>(e, GreaterEq, 1, 1, 8);
        family<Cmp<CEqual>>(e, Equal, 1, 1, 8);
        family<Cmp<CNotEqual>>(e, NotEqual, 1, 1, 8);
        family<IntOnly<g_and>>(e, And, 1, 1, 9);
        family<IntOnly<g_xor>>(e, Xor, 1, 1, 9);
        family<IntOnly<g_or>>(e, Or, 1, 1, 9);
        family<Cmp<CAnd>>(e, LogAnd, 1, 1, 10);
        family<Cmp<COr>>(e, LogOr, 1, 1, 10);
        // The eight conditional entries get no handler either.
        for (int k = Cond; k < Cond + 8; ++k) set(k, 1, 1, 11, nullptr);
        // Post-increment and post-decrement use the same handlers as the prefix forms.
        for (int k = 0; k < 4; ++k) set(PostIncF + k, 4, 0, 1, incs[k]);
        // Plain assignment uses the move handlers.
        for (int k = 0; k < 4; ++k) set(Assign + k, 2, 1, 12, mv[k]);
        // Each compound assignment takes the handler of its operation, so it must run after the
        // families are set. Example: f 2 is Mul and k 3 gives AddAssign + 11 the handler
        // h_if<OpMul>.
        const int compound[10] = {Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shr};
        for (int f = 0; f < 10; ++f)
            for (int k = 0; k < 4; ++k) set(AddAssign + 4 * f + k, 3, 1, 12, e[compound[f] + k].handler);
        set(CallF, 1, 0, 3, QVM_JSR);
        set(CallI, 1, 0, 3, QVM_JSR);
        set(CallObjF, 1, 0, 3, inst_objectFunc);
        set(CallObjI, 1, 0, 3, inst_objectFunc);
        set(Done, 0, 0, 0, nullptr);
        // Static storage is zeroed before the constructor runs, and strncpy copies at most size -
        // 1 characters, so every name stays terminated.
        for (int k = 0; k < Count; ++k) std::strncpy(e[k].name, kNames[k], sizeof(e[k].name) - 1);
        // Marks the end of the table.
        e[Count] = {-1, 0, 0, 0, nullptr, {}};
    }
};
} // namespace

const OpCodeInfo* QVM_opCodeTable()
{
    // Built once, on the first call, and shared by every caller.
    static const Table table;
    return table.e;
}

// ---- one block -------------------------------------------------------------
int32_t QV_PScript::compileAndRun(char* text, int32_t line, int32_t endPosition)
{
    // A null text compiles nothing and reads nothing.
    if (!text) return 0;
    // The block is added at the current IP, after the code of earlier blocks.
    const int32_t start = IP;
    currentLine = line;
    readPosition = 0;
    // Pre-code from an earlier statement must not leak into this compile.
    std::fill(preCode, preCode + QVS_PreCodePerStatement, PreCode{});
    PrePointer = 0;
    char saved = 0;
    // A zero written at endPosition limits compile to this block, so text must be writable; the
    // byte is put back right after compiling, whether or not it succeeded. Zero or less compiles
    // to the string's end.
    if (endPosition > 0) {
        saved = text[endPosition];
        text[endPosition] = 0;
    }
    // Scopes open before this block, used below to close only those the failed text opened.
    const int32_t outerScopes = scopeCount;
    int32_t result = compile(text, 0, nullptr);
    if (endPosition > 0) text[endPosition] = saved;
    // Two more slots are needed for the EndOfLine and Stop written below; without them the block
    // fails with -15.
    if (result >= 0 && IP + 2 > QVS_CodeSize) result = -15;
    if (result < 0) {
        // Blocks opened by the failed text are closed, so that later blocks
        // of the same state text are not compiled inside them.
        while (scopeCount > outerScopes) popScope();
        QV_STD::debugPrint("Error in Line %d: Code %d", currentLine, result);
        // The read position is returned on failure as well as on success.
        return readPosition;
    }
    const OpCodeInfo* ops = QVM_opCodeTable();
    // The run ends after the EndOfLine; the Stop at end is never executed.
    const int32_t end = IP + 1;
    // EndOfLine's operand carries the source line number.
    code[IP] = ByteCode{16, 0, 0, QVM_Op::EndOfLine, {}, ops[QVM_Op::EndOfLine].handler};
    code[IP].operand.i = currentLine;
    code[IP + 1] = ByteCode{16, 0, 0, QVM_Op::Stop, {}, nullptr};
    // Debug listing of the new block; branches also show their absolute target.
    for (int32_t k = start; k < end; ++k) {
        const ByteCode& c = code[k];
        if (c.opcode == QVM_Op::EndOfLine)
            QV_STD::debugPrint("%d:\t eol", k);
        else if (c.opcode >= QVM_Op::Branch && c.opcode <= QVM_Op::BranchFalse)
            QV_STD::debugPrint("%d:\t %s %d (%d)", k, ops[c.opcode].name, c.operand.i, k + c.operand.i);
        else
            QV_STD::debugPrint(
                "%d:\t %d %s %d", k, static_cast<int>(c.registerB),
                ops[c.opcode < QVM_Op::Count ? static_cast<int32_t>(c.opcode) : static_cast<int32_t>(QVM_Op::Done)]
                    .name,
                static_cast<int>(c.registerA));
    }
    // Each block starts with a fresh chain count and with the register bases at the start of the
    // register arrays.
    chainCount = 0;
    floatBase = floatRegisters;
    intBase = intRegisters;
    IP = start;
    // Each runChain returns on an instruction that left IP on itself, and ++IP steps past it.
    while (IP < end) {
        if (chainCount > kChainLimit) {
            QV_STD::debugPrint("stopped machine after 100000 instruction chains");
            break;
        }
        if (IP < 0 || IP >= QVS_CodeSize || !code[IP].handler) {
            QV_STD::debugPrint("stopped machine after missing callback in %d", IP);
            break;
        }
        const int32_t ended = runChain(this);
        if (ended == kStopped) {
            QV_STD::debugPrint("stopped machine after 100000 instruction chains");
            break;
        }
        if (ended < 0) {
            QV_STD::debugPrint("stopped machine after missing callback in %d", IP);
            break;
        }
        // Each finished chain counts once; with the calls counted in QVM_JSR this bounds one
        // block's work.
        if (++chainCount > kChainLimit) {
            QV_STD::debugPrint("stopped machine after 100000 instruction chains");
            break;
        }
        ++IP;
    }
    // The next block starts here, over this block's Stop, so the code of each state text stays
    // contiguous.
    IP = end;
    return readPosition;
}
