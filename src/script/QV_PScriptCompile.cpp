// The script compiler: one recursive routine reads the block a character at a
// time, gathers the operands of the current statement in the PreCode list and
// turns each finished statement into threaded code. Nested constructs
// (parentheses, indices, argument lists, bodies) are compiled by recursive
// calls that continue from the same read position.
#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "script/QVM_Machine.h"
#include "script/QVM_ObjectProperty.h"
#include "script/QV_PScript.h"
#include "script/QV_ScriptLang.h"

namespace {

// Modes set which closing character ends a recursive compile call and what a comma means there.
// Compile_Top runs to the end of the text or "?>". Compile_Scope returns after one statement or
// braced block at its starting depth. Compile_Index ends at ']', Compile_Parenthesis and
// Compile_CallArgs at ')', and Compile_ArrayInit at '}'.
enum Mode : int32_t {
    Compile_Top = 0,
    Compile_Scope = 1,
    Compile_FunctionArgs = 2,
    Compile_Index = 3,
    Compile_Parenthesis = 4,
    Compile_ArrayInit = 6,
    Compile_CallArgs = 7,
};

// Operand kinds 0..3 equal the variable kinds, so push(v->kind) gives a scalar or an element
// operand. v->kind + 2 turns an array kind (2 or 3) into the whole-array kinds 4 and 5.
enum Kind : uint8_t {
    K_Float = 0,
    K_Int = 1,
    K_FloatElem = 2,
    K_IntElem = 3,
    K_FloatArray = 4,
    K_IntArray = 5,
    K_ConstF = 6,
    K_ConstI = 7,
    K_ObjF = 8,
    K_ObjI = 9,
    K_ResultF = 14,
    K_ResultI = 15,
    K_Prefix = 17,
    K_Empty = 25,
};

// run refuses to read another token once IP is within this many instructions of the end of code,
// so a statement is not cut short midway; emit's own check is the backstop.
constexpr int32_t kCodeHeadroom = 1024; // room one statement may need
// Length of arrayInit's descriptor list. A 129th initialiser meets the -2 terminator and
// generateCode reports QVS_ErrArgumentCount.
constexpr int32_t kMaxInitialisers = 128;

// Set by emit when the code array is full and cleared only by a Compile_Top call. run checks it
// before every token, so the rest of the block fails with QVS_ErrCannotCreate.
thread_local bool tCodeOverflow = false;
// A statement's value (function bodies, loop conditions) always lands in
// register 0 of its type, whatever nested calls left below it.
thread_local bool tStatementResult = false;
// Recursive compile calls active on this thread.
thread_local int32_t tNesting = 0;
// Scope guard for tNesting: compile returns from several places, and the destructor lowers the
// count on each of them.
struct NestingLevel
{
    NestingLevel() { ++tNesting; }
    ~NestingLevel() { --tNesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

// Whole arrays count as int because their register holds the array's slot number, which
// generateCode loads with LoadConstI.
bool isIntKind(int k)
{
    return k == K_Int || k == K_IntElem || k == K_FloatArray || k == K_IntArray || k == K_ConstI || k == K_ObjI ||
           k == K_ResultI;
}
// Scalars, elements and object properties are the kinds emitStore can write back. Constants, call
// results and whole arrays cannot be assignment targets.
bool isStorable(int k) { return k <= K_IntElem || k == K_ObjF || k == K_ObjI; }
// An operand is open while no operator follows it: either 0, or Nop as set on a freshly declared
// name. A prefix entry is never open.
bool isOpen(const PreCode& e) { return e.kind != K_Prefix && (e.operatorCode == 0 || e.operatorCode == QVM_Op::Nop); }

// Binding level from the machine's opcode table; out-of-range codes are looked up as Done. An
// operand with no operator gets 13, above the 5..12 range generateCode folds, so it is never
// consumed as an operator.
int32_t levelOf(int op)
{
    if (op == 0) return 13; // still open: ends the expression
    return QVM_opCodeTable()[op < QVM_Op::Count ? op : QVM_Op::Done].level;
}

// Writes one instruction at IP. Near the end of the array it writes nothing and raises
// tCodeOverflow instead. The handler comes from the opcode table; onCall replaces it for script
// functions.
void emit(QV_PScript& p, int tag, int B, int A, int opcode, intptr_t operand)
{
    if (p.IP >= QVS_CodeSize - 2) {
        tCodeOverflow = true;
        return;
    }
    ByteCode& c = p.code[p.IP++];
    c.tag = static_cast<uint8_t>(tag);
    c.registerB = static_cast<uint8_t>(B);
    c.registerA = static_cast<uint8_t>(A);
    c.opcode = static_cast<uint8_t>(opcode);
    c.operand.bits = operand;
    c.handler = QVM_opCodeTable()[opcode].handler;
}
// Passes a 32-bit value through the union so it lands in the i member of the operand.
void emitInt(QV_PScript& p, int tag, int B, int A, int opcode, int32_t v)
{
    QVM_Value val{};
    val.i = v;
    emit(p, tag, B, A, opcode, val.bits);
}
void emitPtr(QV_PScript& p, int tag, int B, int A, int opcode, void* ptr)
{
    emit(p, tag, B, A, opcode, reinterpret_cast<intptr_t>(ptr));
}

// Stores an operand's register back to what it names.
void emitStore(QV_PScript& p, const PreCode& e)
{
    // The store opcode depends on the operand kind. Scalars use the variable's slot, elements add
    // the index register, and object properties pass the accessor pointer. Any other kind only
    // logs a warning and emits nothing.
    auto* v = static_cast<ScriptVariable*>(e.value.p);
    switch (e.kind) {
    case K_Float: emitInt(p, e.kind, e.valueRegister, 0, QVM_Op::StoreF, v->slot); break;
    case K_Int: emitInt(p, e.kind, e.valueRegister, 0, QVM_Op::StoreI, v->slot); break;
    case K_FloatElem: emitInt(p, e.kind, e.valueRegister, e.indexRegister, QVM_Op::StoreFA, v->slot); break;
    case K_IntElem: emitInt(p, e.kind, e.valueRegister, e.indexRegister, QVM_Op::StoreIA, v->slot); break;
    case K_ObjF: emitPtr(p, e.kind, e.valueRegister, 0, QVM_Op::StoreObjF, e.value.p); break;
    case K_ObjI: emitPtr(p, e.kind, e.valueRegister, 0, QVM_Op::StoreObjI, e.value.p); break;
    default: QV_STD::debugPrint("WARNING: Can't store a Result Code"); break;
    }
}

// State of one recursive compile call. startPP marks where this call's operands begin in the
// shared preCode list; entries below it belong to the callers. startDepth and startRead serve
// returnsHere and consumed.
struct Frame
{
    QV_PScript& p;
    const char* text;
    int32_t mode;
    QVM_ResultDesc* desc;
    int32_t startPP;
    int32_t startDepth;
    int32_t startRead;
    // Number of values closed by ',' or by the closing character in list modes. The closer copies
    // it to argumentCount for the caller.
    int32_t count = 0; // values of a list
    // Type keyword read for the current statement; while set, a following name is declared rather
    // than looked up.
    int declType = -1; // -1 none, 0 float, 1 int, 2 string
    bool constSeen = false;
    // Once one name of a declaration is an array, every later name in it must be one too, else
    // QVS_ErrArrayDeclaration.
    bool arrayDeclared = false;
    // An assignment after the second declared name ("int a, b = 1") is refused with QVS_ErrComma.
    int namesDeclared = 0;
    // Set when an unknown name was dropped; a number read right after it is then refused.
    bool skippedName = false;

    // Reads relative to the shared readPosition without a bounds check; the text must end with a
    // zero byte.
    char at(int32_t k) const { return text[p.readPosition + k]; }
    // The character after at(0) for log lines; never reads past the end.
    char after() const { return at(0) ? at(1) : 0; }
    int32_t depth() const { return p.scopes ? p.scopes->depth : 0; }
    // True when this call has operands of its own.
    bool pending() const { return p.PrePointer > startPP; }
    PreCode* last() { return pending() ? &p.preCode[p.PrePointer - 1] : nullptr; }
    bool lastOpen()
    {
        PreCode* e = last();
        return e && isOpen(*e);
    }
    // No operand, type keyword or const seen yet in this statement.
    bool atStatementStart() const { return p.PrePointer == startPP && declType < 0 && !constSeen; }
    int32_t consumed() const { return p.readPosition - startRead; }
    void resetStatement()
    {
        declType = -1;
        constSeen = false;
        arrayDeclared = false;
        namesDeclared = 0;
        skippedName = false;
    }
    // A Compile_Scope call covers one statement or one braced block. It returns when a statement
    // ends or a '}' closes while the depth equals the depth it started at. With "if (c) { a; b; }"
    // the body call starts at depth d; the '{' pushes a scope, so only the matching '}' returns.
    bool returnsHere() const { return mode == Compile_Scope && depth() == startDepth; }

    // Pushes an operand; one that directly follows another replaces it.
    PreCode& push(uint8_t kind)
    {
        // An operand that directly follows one with no operator overwrites it, so "a b" keeps only
        // b. Prefix entries are never overwritten.
        PreCode* e = last();
        if (!(e && e->operatorCode == 0 && e->kind != K_Prefix)) e = &p.preCode[p.PrePointer++];
        *e = PreCode{};
        e->kind = kind;
        return *e;
    }

    // Moves readPosition past blanks, line ends (counting currentLine) and comments, stopping at
    // the first other character.
    void skipBlanks()
    {
        for (;;) {
            const char c = at(0);
            if (QVS_isBlank(c))
                ++p.readPosition;
            else if (int32_t n = QVS_lineEndLength(text + p.readPosition)) {
                p.readPosition += n;
                ++p.currentLine;
            } else if (int32_t m = QVS_skipComment(text + p.readPosition, &p.currentLine)) {
                p.readPosition += m;
            } else
                return;
        }
    }
    // Blanks and tabs only (no line ends).
    int32_t blanksAhead(int32_t k = 0) const
    {
        while (QVS_isBlank(at(k))) ++k;
        return k;
    }

    int32_t run();
    int32_t onName(const char* name, int32_t len);
    int32_t onObject(char* name, int32_t len);
    int32_t onDeclare(const char* name, int32_t len);
    int32_t onCall(const FunctionInfo& f, QVM_ObjectMethod* method);
    int32_t onIf();
    int32_t onFor();
    int32_t onFunction(const char* name, int32_t len);
    int32_t onStatementEnd();
    int32_t onOperator(char c, char n);
    int32_t openParen(bool afterKeyword);
    int32_t compileIndex(uint8_t& reg);
    // Out of line: its descriptor list is a kilobyte that the recursive
    // path must not carry at every nesting level.
    [[gnu::noinline]] int32_t arrayInit();
};

// "= {a, b, ...}" after a declared array stores value j into element j.
int32_t Frame::arrayInit()
{
    // Copied before PrePointer is lowered, because the nested compile reuses that entry.
    PreCode arr = *last();
    auto* v = static_cast<ScriptVariable*>(arr.value.p);
    QV_STD::debugPrint("it's a constant...");
    ++p.readPosition; // "="
    skipBlanks();
    if (at(0) != '{') return QVS_ErrOpenBrace;
    QV_STD::debugPrint("Array init with %d arguments.... '%c' '%c'", v->size, at(0), after());
    ++p.readPosition;
    // Every descriptor has the array's element type, so each initialiser is converted to it by
    // generateCode's move step.
    QVM_ResultDesc d[kMaxInitialisers + 1];
    const int type = v->kind == QVS_KindFloatArray ? 0 : 1;
    for (auto& x : d) x = {type, 0};
    d[kMaxInitialisers] = {-2, 0};
    // The array operand is dropped, so the ';' that follows finds nothing of this statement
    // pending.
    --p.PrePointer; // the array itself is not an operand
    const int32_t r = p.compile(text, Compile_ArrayInit, d);
    if (r < 0) return r;
    // Set by the '}' closer of the nested call from its count.
    const int32_t n = p.argumentCount;
    if (n > v->size) {
        QV_STD::debugPrint("NumArguments %d -> %s length %d", n, v->name, v->size);
        return QVS_ErrTooManyInitialisers;
    }
    // One more int register is needed to hold each element index.
    if (p.i_ix > QVS_NumRegisters - 1) return QVS_ErrTooManyIntRegisters;
    const int ix = p.i_ix;
    // Initialiser j goes to element j. For "float a[3] = {1.5, 2}", n is 2 and the code stores 1.5
    // into a[0] and 2, converted, into a[1]; a[2] is not written.
    for (int32_t j = 0; j < n; ++j) {
        emitInt(p, K_ConstI, ix, 0, QVM_Op::LoadConstI, j);
        emitInt(p, v->kind, d[j].Register, ix, type == 0 ? QVM_Op::StoreFA : QVM_Op::StoreIA, v->slot);
    }
    declType = -1;
    constSeen = false;
    return 0;
}

// The index is compiled as an int. generateCode hands results out from the counts at its entry, so
// i_ix ends just above the index register and later operands of the statement do not overwrite it.
int32_t Frame::compileIndex(uint8_t& reg)
{
    ++p.readPosition; // "["
    QVM_ResultDesc d[2] = {{1, 0}, {-2, 0}};
    const int32_t r = p.compile(text, Compile_Index, d);
    if (r < 0) return r;
    reg = static_cast<uint8_t>(d[0].Register);
    QV_STD::debugPrint("PrePointer after Arrayauswertung: %d, i_ix: %d r.Register: %d", p.PrePointer, p.i_ix,
                       d[0].Register);
    return 0;
}

// "(" after "if" or "for": directly or after blanks, and not "((" .
int32_t Frame::openParen(bool)
{
    const int32_t k = blanksAhead();
    // The '(' may follow blanks, but "((" directly after the keyword is refused.
    if (at(k) != '(' || (k == 0 && at(1) == '(')) return QVS_ErrNoParenAfterKeyword;
    p.readPosition += k + 1;
    return 0;
}

int32_t Frame::onIf()
{
    if (int32_t r = openParen(true)) return r;
    QVM_ResultDesc cond[2] = {{1, 0}, {-2, 0}};
    int32_t r = p.compile(text, Compile_Parenthesis, cond);
    if (r < 0) return r;
    // "if ()" is refused.
    if (p.argumentCount == 0) return QVS_ErrEmptyParentheses;
    const int c = cond[0].Register;
    // The condition's operands are not code to keep, so the list and the register counters start
    // afresh for the body.
    p.PrePointer = startPP;
    p.f_ix = p.i_ix = 0;
    const int32_t branch = p.IP;
    // The distance is a placeholder patched at 457 once the body's size is known; distances count
    // from the branch itself.
    emitInt(p, 16, c, 0, QVM_Op::BranchFalse, 1);
    r = p.compile(text, Compile_Scope, desc);
    if (r < 0) return r;
    // After the body runs, c is set to 1, so the BranchTrue of an "else" jumps over the else body.
    // When the condition is false, the first branch lands exactly on that BranchTrue with c still
    // false, and execution falls into the else body.
    emitInt(p, 16, c, 0, QVM_Op::LoadConstI, 1);
    // Example: branch at 100 and body 101..104, LoadConstI at 105, IP 106, so the distance is 6.
    p.code[branch].operand.i = p.IP - branch;
    QV_STD::debugPrint("if not taken branches %d ByteCodes to to %d", p.IP - branch, p.IP);
    // An "else" belongs to this if when it is the next word.
    const int32_t save = p.readPosition, saveLine = p.currentLine;
    skipBlanks();
    // "else" must not be followed by a name character, so a name such as "elsewhere" is not taken
    // as it.
    if (std::strncmp(text + p.readPosition, "else", 4) == 0 && !QVS_isNameChar(at(4))) {
        p.readPosition += 4;
        const int32_t b2 = p.IP;
        emitInt(p, 16, c, 0, QVM_Op::BranchTrue, 1);
        r = p.compile(text, Compile_Scope, desc);
        if (r < 0) return r;
        p.code[b2].operand.i = p.IP - b2;
        QV_STD::debugPrint("if taken branches else %d ByteCodes to to %d", p.IP - b2, p.IP);
    } else {
        p.readPosition = save;
        p.currentLine = saveLine;
    }
    return 0;
}

// Handles "for (init; cond; step) body". init is one Compile_Scope statement. The condition is
// evaluated at L0 on every pass. The step text is copied aside and compiled after the body, so it
// runs at the end of each iteration.
int32_t Frame::onFor()
{
    if (int32_t r = openParen(true)) return r;
    // Restored at the end so a break after an inner loop is still judged by the outer context.
    const uint8_t savedLoop = p.inLoop;
    p.inLoop = 1;
    // Variables declared in init belong to the loop's scope; it is popped on every path at 545.
    p.pushScope();
    const int32_t line = p.currentLine;
    int32_t r = p.compile(text, Compile_Scope, nullptr);
    int c = 0;
    // L0 lies after init, so the back branch re-runs the condition but never init.
    int32_t L0 = p.IP, bf = 0;
    if (r >= 0) {
        skipBlanks();
        if (at(0) == ';') {
            // An empty condition loops until a break or the chain limit.
            ++p.readPosition;
            // With c left at 0, BranchFalse tests int register 0, which holds the constant 1 here,
            // so the loop only leaves through break.
            emitInt(p, 16, 0, 0, QVM_Op::LoadConstI, 1);
            emitInt(p, 16, 0, 0, QVM_Op::EndOfLine, p.currentLine);
        } else {
            QVM_ResultDesc cond[2] = {{1, 0}, {-2, 0}};
            r = p.compile(text, Compile_Scope, cond);
            c = cond[0].Register;
        }
    }
    // Two extra bytes hold the appended ';' and a terminating zero.
    char step[QVS_MaxForStep + 2] = {};
    if (r >= 0) {
        bf = p.IP;
        emitInt(p, 16, c, 0, QVM_Op::BranchFalse, 1);
        int32_t k = 0, nest = 0;
        // Copies up to the ')' that matches the opening one, counting nested parentheses. For
        // "i++)" the buffer becomes "i++;" with k 3. A step of QVS_MaxForStep characters or more
        // is refused.
        for (;; ++k) {
            const char ch = at(k);
            if (ch == 0) {
                r = QVS_ErrEndInsideNesting;
                break;
            }
            if (ch == '(') ++nest;
            if (ch == ')' && nest-- == 0) break;
            if (k >= QVS_MaxForStep) {
                r = QVS_ErrForStepTooLong;
                break;
            }
            step[k] = ch;
        }
        if (r >= 0) {
            step[k] = ';';
            p.readPosition += k + 1;
            QV_STD::debugPrint("Starting FOR in line %d", line);
            r = p.compile(text, Compile_Scope, desc);
            QV_STD::debugPrint("Finished FOR in line %d", p.currentLine);
        }
    }
    if (r >= 0) {
        const int32_t savedRead = p.readPosition, savedLine = p.currentLine;
        // at() indexes through the shared readPosition, so compiling the separate buffer needs it
        // at 0; position and line of the main text are restored afterwards.
        p.readPosition = 0;
        r = p.compile(step, Compile_Scope, nullptr);
        p.readPosition = savedRead;
        p.currentLine = savedLine;
    }
    if (r >= 0) {
        // A negative distance back to L0.
        emitInt(p, 16, 0, 0, QVM_Op::Branch, L0 - p.IP);
        const int32_t end = p.IP;
        // Breaks of this body were emitted with tag 25. They become jumps to end, the instruction
        // after the back branch; e.g. a break at 120 with end 130 gets 10. An inner loop has
        // already retagged its own breaks to 16, so the outer loop leaves them alone.
        for (int32_t k = bf + 1; k < end; ++k)
            if (p.code[k].tag == 25) {
                p.code[k].tag = 16;
                p.code[k].operand.i = end - k;
            }
        // The condition's exit also lands on end.
        p.code[bf].operand.i = end - bf;
    }
    p.inLoop = savedLoop;
    p.popScope();
    return r < 0 ? r : 0;
}

// Handles "type name(type a, type b) body". A Branch over the definition keeps straight-line
// execution out of it, and the function's entry is the instruction after that branch. Parameters
// are declared as variables in a scope pushed for the body.
int32_t Frame::onFunction(const char* name, int32_t len)
{
    // Refused inside a function body and while functionUnderDefinition is set. That field is left
    // set after a successful definition, so a second definition waits for a Compile_Top call to
    // clear it.
    if (p.functionUnderDefinition || p.returnAllowed) return QVS_ErrSecondFunction;
    if (len > 63) return QVS_ErrParameterList;
    QV_STD::debugPrint("entering Function definition for '%s'", name);
    // The result letter is 'F' for float, 'I' for int and 'C' for the string type.
    const char result = declType == 0 ? 'F' : declType == 1 ? 'I' : 'C';
    const int32_t over = p.IP;
    emitInt(p, 16, 0, 0, QVM_Op::Branch, 1);
    auto* sym = new QV_Symbol();
    sym->setName(name);
    sym->entry = p.IP;
    sym->signature[0] = result;
    sym->count = 1;
    p.functionUnderDefinition = sym;
    p.pushScope();
    QV_STD::debugPrint("gonna Compile_FunctionArgs");
    // Parameter list: "type name" pairs with exactly one blank between.
    p.readPosition += blanksAhead() + 1; // "("
    int32_t r = 0;
    for (;;) {
        char word[8] = {};
        int32_t k = 0;
        // The type word is read as at most seven letters and must be "float" or "int".
        while (QVS_isLetter(at(k)) && k < 7) {
            word[k] = at(k);
            ++k;
        }
        const QVS_Keyword kw = QVS_keyword(word, k);
        // Exactly one blank must separate type and name: "int  x" with two blanks is refused.
        if ((kw != QVS_KwFloat && kw != QVS_KwInt) || QVS_isNameChar(at(k)) || !QVS_isBlank(at(k)) ||
            !QVS_isNameStart(at(k + 1))) {
            QV_STD::debugPrint("parsing into Compile_FunctionArgs: '%c' '%c'", at(0), after());
            r = QVS_ErrParameterList;
            break;
        }
        QV_STD::debugPrint("found function Arg %d", sym->count);
        p.readPosition += k + 1;
        char pname[40] = {};
        int32_t n = 0;
        // All name characters are consumed but at most 39 are kept; the length check follows.
        while (QVS_isNameChar(at(n))) {
            if (n < 39) pname[n] = at(n);
            ++n;
        }
        if (n > QVS_MaxNameLength || sym->count > QVS_MaxParameters) {
            r = QVS_ErrParameterList;
            break;
        }
        if (p.findVariable(pname, n)) {
            r = QVS_ErrRedeclared;
            break;
        }
        ScriptVariable* v = p.declareVariable(pname, kw == QVS_KwFloat ? 0 : 1, 0, 0);
        if (!v) {
            r = QVS_ErrCannotCreate;
            break;
        }
        // The parameter's depth is that of the scope pushed for the body.
        v->depth = p.scopeCount;
        // Parameters start at index 1, matching the signature letters; index 0 is the result.
        sym->parameters[sym->count] = v;
        sym->signature[sym->count] = kw == QVS_KwFloat ? 'F' : 'I';
        ++sym->count;
        p.readPosition += n;
        // A single blank is allowed before ',' or ')'.
        if (QVS_isBlank(at(0)) && (at(1) == ',' || at(1) == ')')) ++p.readPosition;
        if (at(0) == ')') {
            ++p.readPosition;
            break;
        }
        if (at(0) != ',') {
            QV_STD::debugPrint("ugh, strange end of FunctionArgs definition: '%c' '%c' in line %d", at(0), after(),
                               p.currentLine);
            r = QVS_ErrParameterList;
            break;
        }
        ++p.readPosition;
        // After a comma, blanks and line ends are skipped, and each line end counts a line.
        while (QVS_isBlank(at(0)) || QVS_isLineEnd(at(0))) {
            if (int32_t le = QVS_lineEndLength(text + p.readPosition)) {
                p.readPosition += le;
                ++p.currentLine;
            } else
                ++p.readPosition;
        }
    }
    // On error the symbol is deleted, the scope popped and the function no longer marked as being
    // defined.
    if (r < 0) {
        p.functionUnderDefinition = nullptr;
        delete sym;
        p.popScope();
        return r;
    }
    // The symbol is handed to the resolver before its body is compiled.
    p.keyWords->addSymbol(sym);
    QV_STD::debugPrint("Okay, Symbol '%s' has %d Arguments: %s", sym->name, sym->count - 1, sym->signature);
    p.returnAllowed = 1;
    // The declaration's operands and registers produce no code, so the statement starts afresh for
    // the body.
    p.f_ix = p.i_ix = 0;
    p.PrePointer = startPP;
    resetStatement();
    // The body's value goes to an int register for an 'I' result and a float register otherwise;
    // onStatementEnd puts it in register 0.
    QVM_ResultDesc body[2] = {{result == 'I' ? 1 : 0, 0}, {-2, 0}};
    r = p.compile(text, Compile_Scope, body);
    p.returnAllowed = 0;
    p.popScope();
    if (r < 0) return r;
    // An RTS is appended unless the body already ends with one.
    if (p.IP == 0 || p.code[p.IP - 1].opcode != QVM_Op::RTS) emitInt(p, 16, 0, 0, QVM_Op::RTS, 0);
    // Patches the jump over the definition to land on the instruction after its last RTS.
    p.code[over].operand.i = p.IP - over;
    return 0;
}

int32_t Frame::onCall(const FunctionInfo& f, QVM_ObjectMethod* method)
{
    QV_STD::debugPrint("NumArguments: %d - f_ix: %d, i_ix:%d", f.count - 1, p.f_ix, p.i_ix);
    QVM_ResultDesc d[18];
    int32_t n = 0;
    for (int32_t k = 1; k < f.count && k < 16; ++k) {
        const char l = f.signature[k];
        int t = l == 'F' ? 0 : l == 'I' ? 1 : (method && l == 'f') ? 2 : (method && l == 'i') ? 3 : -1;
        if (t < 0) return QVS_ErrFunctionType;
        d[n++] = {t, 0};
    }
    d[n] = {-2, 0};
    const char res = f.signature[0];
    if (res != 'F' && res != 'I') return QVS_ErrFunctionType;
    // Argument results are placed from these counts upward by generateCode.
    const int32_t f0 = p.f_ix, i0 = p.i_ix;
    p.readPosition += blanksAhead() + 1; // "("
    // A method without parameters must be called with "()" (blanks allowed inside).
    if (method && n == 0) {
        const int32_t k = blanksAhead();
        if (at(k) != ')') return QVS_ErrCallForm;
    }
    const int32_t r = p.compile(text, Compile_CallArgs, d);
    if (r < 0) return r;
    // The number of compiled values must equal the parameter count exactly.
    if (p.argumentCount != f.count - 1) return QVS_ErrArgumentCount;
    // Walking backwards, the first float argument's register ends in B and the first int
    // argument's (arrays included) in A. A type with no argument keeps f0 or i0.
    int B = f0, A = i0;
    for (int32_t k = n - 1; k >= 0; --k) {
        if (d[k].RegisterType == 0)
            B = d[k].Register;
        else
            A = d[k].Register;
    }
    if (method) {
        // Tags 10/11 mark method calls and 12/13 function calls; for functions the FunctionInfo's
        // handler replaces the table's.
        emitPtr(p, res == 'F' ? 10 : 11, B, A, res == 'F' ? QVM_Op::CallObjF : QVM_Op::CallObjI, method);
    } else {
        emitPtr(p, res == 'F' ? 12 : 13, B, A, res == 'F' ? QVM_Op::CallF : QVM_Op::CallI, f.symbol);
        p.code[p.IP - 1].handler = f.handler;
    }
    QV_STD::debugPrint("Creating %s f:%d, i:%d at code pos %d", f.name, B, A, p.IP - 1);
    // The call's value is taken from B for a float result and from A for an int result.
    PreCode& e = push(res == 'F' ? K_ResultF : K_ResultI);
    e.valueRegister = static_cast<uint8_t>(res == 'F' ? B : A);
    QV_STD::debugPrint("result register: %d", e.valueRegister);
    // The counters move past the result register so later operands of the statement do not
    // overwrite it.
    if (res == 'F')
        p.f_ix = std::max(p.f_ix, B + 1);
    else
        p.i_ix = std::max(p.i_ix, A + 1);
    return 0;
}

// Builds the dotted name the resolver looks up: each bracketed index appends '@' and records its
// register, so "obj[i].x" becomes "obj@.x" with regs[0] holding i's register. The index after part
// n goes to regs[n], with -1 for parts without an index.
int32_t Frame::onObject(char* name, int32_t len)
{
    QV_STD::debugPrint("Object detected");
    int8_t regs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int parts = 0;
    for (;;) {
        if (at(0) == '[') {
            // Room for the '@' is checked before it is written.
            if (len + 1 > QVS_MaxObjectNameLength) return QVS_ErrCannotCreate;
            uint8_t reg = 0;
            if (int32_t r = compileIndex(reg)) return r;
            regs[parts] = static_cast<int8_t>(reg);
            name[len++] = '@';
            name[len] = 0;
        }
        if (at(0) != '.') break;
        if (++parts >= QVS_MaxObjectParts) return QVS_ErrCannotCreate;
        ++p.readPosition;
        if (QVS_isDigit(at(0))) {
            QV_STD::debugPrint("UGH! in '%s' read '%c' next '%c'", name, at(0), after());
            return QVS_ErrDigitInObjectName;
        }
        if (!QVS_isNameStart(at(0))) return QVS_ErrObjectNameOnePart;
        name[len++] = '.';
        int32_t partLen = 0;
        while (QVS_isNameChar(at(0))) {
            if (len >= QVS_MaxObjectNameLength || ++partLen > QVS_MaxNameLength) return QVS_ErrCannotCreate;
            name[len++] = at(0);
            ++p.readPosition;
        }
        name[len] = 0;
    }
    // Dotted names cannot be declared.
    if (declType >= 0 || constSeen) return QVS_ErrDottedDeclaration;
    const int32_t k = blanksAhead();
    if (at(k) == '(') {
        if (at(k + 1) == '(') return QVS_ErrCallForm;
        QV_STD::debugPrint("find '%s' for function", name);
        // Only a QVM_ObjectMethod is accepted; the index registers are copied into it before the
        // call is compiled.
        auto* m = dynamic_cast<QVM_ObjectMethod*>(p.keyWords->createObjectMethod(name));
        if (!m) return QVS_ErrUnknownObject;
        std::memcpy(m->indexRegisters, regs, sizeof regs);
        FunctionInfo f{};
        std::memcpy(f.signature, m->signature, sizeof f.signature);
        // The copied signature is cut at 15 characters so it always ends with a zero.
        f.signature[15] = 0;
        f.count = m->count;
        std::strncpy(f.name, name, sizeof f.name - 1);
        const int32_t r = onCall(f, m);
        QV_STD::debugPrint("after function -> read: '%c' next: '%c'", at(0), after());
        return r;
    }
    // A property becomes a K_ObjI operand when its valueType is 1, otherwise K_ObjF.
    QVM_ObjectProperty* o = p.keyWords->resolveObject(name);
    if (!o) return QVS_ErrUnknownObject;
    std::memcpy(o->indexRegisters, regs, sizeof regs);
    PreCode& e = push(o->valueType == 1 ? K_ObjI : K_ObjF);
    e.value.p = o;
    return 0;
}

int32_t Frame::onDeclare(const char* name, int32_t len)
{
    if (len > QVS_MaxNameLength) return QVS_ErrCannotCreate;
    if (declType < 0) return QVS_ErrDeclarationWithoutType;
    if (p.findVariable(name, len)) return QVS_ErrRedeclared;
    int32_t size = 0;
    // A blank between name and '[' is refused.
    if (QVS_isBlank(at(0)) && at(blanksAhead()) == '[') return QVS_ErrArrayDeclaration;
    if (at(0) == '[') {
        int32_t k = blanksAhead(1), digits = 0;
        // At most eight digits are read, so a size stays below 100,000,000 before the int32 limit.
        while (QVS_isDigit(at(k)) && digits < 8) {
            size = size * 10 + (at(k) - '0');
            ++k;
            ++digits;
        }
        if (digits == 0) return QVS_ErrCannotCreate;
        k = blanksAhead(k);
        if (at(k) != ']') return QVS_ErrArraySizeNotClosed;
        if (size < 1) return QVS_ErrArraySize;
        p.readPosition += k + 1;
        arrayDeclared = true;
    } else if (arrayDeclared) {
        return QVS_ErrArrayDeclaration;
    }
    const int type = declType == 0 ? QVS_TypeFloat : declType == 1 ? QVS_TypeInt : QVS_TypeString;
    ScriptVariable* v = p.declareVariable(name, type, size, 0);
    if (!v) return QVS_ErrCannotCreate;
    v->depth = p.scopeCount;
    ++namesDeclared;
    const int32_t k = blanksAhead();
    const char c = at(k);
    // The name must be followed by ',', ';', '=', a line end or '/' (a comment).
    if (c != ',' && c != ';' && c != '=' && !QVS_isLineEnd(c) && c != '/') return QVS_ErrAfterDeclaredName;
    // Arrays become whole-array operands (kinds 4/5), so a following '=' reaches arrayInit.
    PreCode& e = push(static_cast<uint8_t>(v->kind + (size > 0 ? 2 : 0)));
    e.value.p = v;
    // Nop keeps the declared name open for a following '=' or ',', while push does not overwrite
    // it.
    e.operatorCode = QVM_Op::Nop;
    return 0;
}

int32_t Frame::onName(const char* name0, int32_t len)
{
    // Room for the suffixes onObject appends.
    char name[QVS_MaxObjectNameLength + 2] = {};
    std::memcpy(name, name0, static_cast<size_t>(len));
    const bool wasSkipped = skippedName;
    skippedName = false;
    (void)wasSkipped;
    // Dotted object name? Look past bracketed parts for a ".".
    {
        // Skips balanced brackets after the name and looks for a '.'. "a[1].x" and "a.x" go to
        // onObject. A '.' right after the name goes there even before a digit, where onObject
        // reports QVS_ErrDigitInObjectName.
        int32_t k = 0, nest = 0;
        while (at(k) == '[' || nest > 0) {
            if (at(k) == 0) break;
            if (at(k) == '[') ++nest;
            if (at(k) == ']') --nest;
            ++k;
        }
        if (at(k) == '.' && !QVS_isDigit(at(k + 1))) return onObject(name, len);
        if (at(k) == '.' && k == 0) return onObject(name, len);
    }
    const QVS_Keyword kw = QVS_keyword(name, len);
    const bool prefixPending = pending() && last()->kind == K_Prefix;
    switch (kw) {
    case QVS_KwFloat:
    case QVS_KwInt:
    case QVS_KwString:
    case QVS_KwConst:
        // A type keyword is allowed at statement start or after "const"; "const" is allowed after
        // a type while no operand is pending ("int const x").
        if (!(atStatementStart() || (kw != QVS_KwConst && constSeen && declType < 0) ||
              (kw == QVS_KwConst && declType >= 0 && !pending())))
            return QVS_ErrTypeNotAtStart;
        if (!QVS_isBlank(at(0))) return QVS_ErrTypeNoBlank;
        if (kw == QVS_KwConst)
            constSeen = true;
        else
            declType = kw == QVS_KwFloat ? 0 : kw == QVS_KwInt ? 1 : 2;
        return 0;
    case QVS_KwIf:
    case QVS_KwElse:
    case QVS_KwFor:
    case QVS_KwBreak:
    case QVS_KwReturn: {
        if (prefixPending) return QVS_ErrKeywordAfterPrefix;
        if (!atStatementStart()) return QVS_ErrKeywordNotAtStart;
        int32_t r = 0;
        if (kw == QVS_KwElse) return QVS_ErrElseWithoutIf;
        if (kw == QVS_KwIf)
            r = onIf();
        else if (kw == QVS_KwFor)
            r = onFor();
        else if (kw == QVS_KwBreak) {
            // At top level, outside a function body, break is refused; it also needs an enclosing
            // loop and a ';' after it.
            if (mode == Compile_Top && !p.returnAllowed) return QVS_ErrBreakOutsideBody;
            if (!p.inLoop) return QVS_ErrBreakNoLoop;
            const int32_t k = blanksAhead();
            if (at(k) != ';') return QVS_ErrBreakNoSemicolon;
            p.readPosition += k + 1;
            // Tag 25 marks the branch for the enclosing onFor to patch.
            emitInt(p, 25, 0, 0, QVM_Op::Branch, 1);
        } else {
            // The value is compiled as one statement into the function's result type, then RTS
            // leaves.
            if (!p.returnAllowed || !p.functionUnderDefinition) return QVS_ErrReturnOutsideFunction;
            const char res = p.functionUnderDefinition->signature[0];
            QVM_ResultDesc d[2] = {{res == 'I' ? 1 : 0, 0}, {-2, 0}};
            r = p.compile(text, Compile_Scope, d);
            if (r >= 0) emitInt(p, 16, 0, 0, QVM_Op::RTS, 0);
            if (r >= 0 && returnsHere())
                QV_STD::debugPrint("returning from Compile_Scope after RETURN(); in line %d", p.currentLine);
        }
        if (r < 0) return r;
        // The keyword's statement is complete, so the list and counters start afresh.
        p.PrePointer = startPP;
        p.f_ix = p.i_ix = 0;
        resetStatement();
        // 1 tells run to return consumed(): for example the body call of "if (c) break;" ends
        // here.
        return returnsHere() ? 1 : 0;
    }
    default: break;
    }
    // A name after a type: '(' makes it a function definition, anything else a variable.
    if (declType >= 0 || constSeen) {
        if (prefixPending) return QVS_ErrPrefixBeforeDeclared;
        const int32_t k = blanksAhead();
        if (at(k) == '(') {
            if (declType < 0) return QVS_ErrDeclarationWithoutType;
            const int32_t r = onFunction(name, len);
            if (r < 0) return r;
            resetStatement();
            return returnsHere() ? 1 : 0;
        }
        return onDeclare(name, len);
    }
    if (ScriptVariable* v = p.findVariable(name, len)) {
        // With an index the operand is an element (kind 2/3 equals K_FloatElem/K_IntElem). A whole
        // array is allowed only as a call argument.
        if (v->kind >= 2) {
            if (at(0) == '[') {
                uint8_t reg = 0;
                if (int32_t r = compileIndex(reg)) return r;
                PreCode& e = push(static_cast<uint8_t>(v->kind));
                e.value.p = v;
                e.indexRegister = reg;
                return 0;
            }
            if (mode != Compile_CallArgs) return QVS_ErrWholeArray;
            PreCode& e = push(static_cast<uint8_t>(v->kind + 2));
            e.value.p = v;
            return 0;
        }
        PreCode& e = push(static_cast<uint8_t>(v->kind));
        e.value.p = v;
        return 0;
    }
    const int32_t k = blanksAhead();
    if (at(k) == '(') {
        if (at(k + 1) == '(') return QVS_ErrCallForm;
        const FunctionInfo* f = p.keyWords->findFunction(name);
        if (!f) return QVS_ErrUnknownFunction;
        // A copy is passed to onCall rather than the resolver's record.
        const FunctionInfo copy = *f;
        return onCall(copy, nullptr);
    }
    // The name produces no operand.
    skippedName = true; // unknown names are dropped; the next token decides
    return 0;
}

// Closes the statement: the last open operand becomes its result, and code is generated if there
// are operands or the caller asked for a value. tStatementResult puts that value in register 0.
int32_t Frame::onStatementEnd()
{
    if (PreCode* e = last())
        if (e->operatorCode == 0) e->operatorCode = QVM_Op::ResultMark;
    if (pending() || desc) {
        tStatementResult = true;
        const int32_t r = p.generateCode(startPP, desc);
        tStatementResult = false;
        if (r < 0) return r;
        // Each compiled statement ends with its source line number.
        emitInt(p, 16, 0, 0, QVM_Op::EndOfLine, p.currentLine);
    } else {
        QV_STD::debugPrint("nothing to write in Line %d", p.currentLine);
    }
    // Clears the statement's entries so stale operators cannot leak into the next statement.
    std::memset(&p.preCode[startPP], 0, sizeof(PreCode) * QVS_PreCodePerStatement);
    p.PrePointer = startPP;
    p.f_ix = p.i_ix = 0;
    resetStatement();
    return 0;
}

// Returns 0 when an operator was consumed, 1 when c is no operator, and a negative code on error.
int32_t Frame::onOperator(char c, char n)
{
    const bool open = lastOpen();
    // A binary operator is stored on the operand to its left.
    auto binary = [&](int op, int twoChars) -> int32_t {
        last()->operatorCode = static_cast<uint8_t>(op);
        p.readPosition += twoChars ? 2 : 1;
        return 0;
    };
    // A prefix becomes its own entry ahead of the operand it acts on.
    auto prefix = [&](int op, int len) -> int32_t {
        PreCode& e = p.preCode[p.PrePointer++];
        e = PreCode{};
        e.kind = K_Prefix;
        e.operatorCode = static_cast<uint8_t>(op);
        p.readPosition += len;
        return 0;
    };
    // Needs an open left operand. '=' after a declared array starts an initialiser list. An
    // assignment ends declaration mode for the rest of the statement.
    auto assign = [&](int op, int len) -> int32_t {
        if (!open) return QVS_ErrAssignNoLeft;
        PreCode* e = last();
        if (declType >= 0 && op == QVM_Op::Assign && (e->kind == K_FloatArray || e->kind == K_IntArray))
            return arrayInit();
        if (declType >= 0 || constSeen) {
            if (namesDeclared > 1) return QVS_ErrComma;
            declType = -1;
            constSeen = false;
        }
        if (!isStorable(e->kind)) return QVS_ErrNotAssignable;
        return binary(op, len == 2);
    };
    if ((c == '+' && n == '+') || (c == '-' && n == '-')) {
        // After an operand, ++/-- is postfix. The original keeps the postfix operator for
        // generateCode's last pass, and a copy without operator carries the value on in the
        // expression.
        if (open) {
            PreCode* e = last();
            if (!isStorable(e->kind)) return QVS_ErrPostfixNotVariable;
            e->operatorCode = static_cast<uint8_t>(c == '+' ? QVM_Op::PostIncF : QVM_Op::PostDecF);
            PreCode copy = *e;
            copy.operatorCode = 0;
            p.preCode[p.PrePointer++] = copy;
            p.readPosition += 2;
            return 0;
        }
        return prefix(c == '+' ? QVM_Op::PreIncF : QVM_Op::PreDecF, 2);
    }
    switch (c) {
    case '+':
        if (n == '=') return assign(QVM_Op::AddAssign, 2);
        // Unary plus is refused; unary minus becomes a NegF prefix.
        if (!open) return QVS_ErrUnaryPlus;
        return binary(QVM_Op::Add, 0);
    case '-':
        if (n == '=') return assign(QVM_Op::SubAssign, 2);
        if (!open) return prefix(QVM_Op::NegF, 1);
        return binary(QVM_Op::Sub, 0);
    case '*':
        if (n == '=') return assign(QVM_Op::MulAssign, 2);
        if (!open) return QVS_ErrMultiplyNoLeft;
        return binary(QVM_Op::Mul, 0);
    case '/':
        if (n == '=') return assign(QVM_Op::DivAssign, 2);
        if (!open) return QVS_ErrDivideNoLeft;
        return binary(QVM_Op::Div, 0);
    case '=':
        if (n == '=') {
            if (!open) return QVS_ErrAssignNoLeft;
            return binary(QVM_Op::Equal, 1);
        }
        return assign(QVM_Op::Assign, 1);
    case '!':
        if (n == '=') {
            if (!open) return QVS_ErrNotAfterOperand;
            return binary(QVM_Op::NotEqual, 1);
        }
        if (open) return QVS_ErrNotAfterOperand;
        return prefix(QVM_Op::NotF, 1);
    case '<':
    case '>': {
        if (!open) return QVS_ErrAssignNoLeft;
        // A doubled '<' or '>' is a shift.
        if (n == c) return binary(c == '<' ? QVM_Op::Shl : QVM_Op::Shr, 1);
        if (n == '=') return binary(c == '<' ? QVM_Op::LessEq : QVM_Op::GreaterEq, 1);
        return binary(c == '<' ? QVM_Op::Less : QVM_Op::Greater, 0);
    }
    default: break;
    }
    return 1; // not an operator
}

int32_t Frame::run()
{
    for (;;) {
        // Limits are checked before each token: operands per statement, the whole list, registers
        // and code space.
        if (p.PrePointer - startPP > QVS_PreCodePerStatement - 1 || p.PrePointer >= QVS_PreCodeSize - 2)
            return QVS_ErrTooManyOperands;
        if (p.i_ix > QVS_NumRegisters - 1) return QVS_ErrTooManyIntRegisters;
        if (p.f_ix > QVS_NumRegisters - 1) return QVS_ErrTooManyFloatRegisters;
        if (tCodeOverflow || p.IP > QVS_CodeSize - kCodeHeadroom) return QVS_ErrCannotCreate;
        const char c = at(0);
        if (c == 0) {
            // End of text is only acceptable at top level.
            if (mode == Compile_Top) return consumed();
            return QVS_ErrEndInsideNesting;
        }
        const char n = at(1);
        if (const int32_t le = QVS_lineEndLength(text + p.readPosition)) {
            p.readPosition += le;
            ++p.currentLine;
            continue;
        }
        if (QVS_isBlank(c)) {
            ++p.readPosition;
            continue;
        }
        if (const int32_t m = QVS_skipComment(text + p.readPosition, &p.currentLine)) {
            p.readPosition += m;
            continue;
        }
        // "?>" ends the block at top level; a lone '?' is logged and skipped.
        if (c == '?') {
            if (n == '>') {
                if (mode != Compile_Top) return QVS_ErrEndInsideNesting;
                p.readPosition += 2;
                QV_STD::debugPrint("finished compile in Line %d", p.currentLine);
                return consumed();
            }
            QV_STD::debugPrint("Conditional Operator not yet implemented. Line %d", p.currentLine);
            ++p.readPosition;
            continue;
        }
        if (QVS_isNameStart(c)) {
            char name[QVS_MaxObjectNameLength + 2] = {};
            int32_t len = 0;
            while (QVS_isNameChar(at(0))) {
                // Names longer than QVS_MaxObjectNameLength + 1 characters are refused.
                if (len > QVS_MaxObjectNameLength) return QVS_ErrCannotCreate;
                name[len++] = at(0);
                ++p.readPosition;
            }
            const int32_t r = onName(name, len);
            if (r < 0) return r;
            // onName returned 1: a Compile_Scope statement has finished.
            if (r == 1) return consumed();
            continue;
        }
        // A leading '.' followed by a digit also starts a number, as in ".5".
        if (QVS_isDigit(c) || (c == '.' && QVS_isDigit(n))) {
            if (skippedName) return QVS_ErrNumberAfterName;
            bool isFloat = false;
            float fv = 0.0f;
            int32_t iv = 0;
            const int32_t used = QVS_scanNumber(text + p.readPosition, &isFloat, &fv, &iv);
            if (used < 0) return used;
            p.readPosition += used;
            PreCode& e = push(isFloat ? K_ConstF : K_ConstI);
            if (isFloat)
                e.value.f = fv;
            else
                e.value.i = iv;
            continue;
        }
        // Any operator character ends the effect of a dropped name.
        skippedName = false;
        const int32_t op = onOperator(c, n);
        if (op < 0) return op;
        if (op == 0) continue;
        switch (c) {
        case '.': return QVS_ErrDotOutsideName;
        case '(': {
            if (lastOpen()) return QVS_ErrParenAfterOperand;
            ++p.readPosition;
            // Type -1 takes the type of whatever the parentheses compute; it is pushed as an int
            // or float result.
            QVM_ResultDesc d[2] = {{-1, 0}, {-2, 0}};
            const int32_t r = p.compile(text, Compile_Parenthesis, d);
            if (r < 0) return r;
            if (p.argumentCount == 0) return QVS_ErrEmptyParentheses;
            PreCode& e = push(d[0].RegisterType == 1 ? K_ResultI : K_ResultF);
            e.valueRegister = static_cast<uint8_t>(d[0].Register);
            continue;
        }
        case ')':
        case ']':
        case '}': {
            // Only the closing character matching this call's mode ends it; a mismatched one is an
            // error.
            const bool ours = (c == ')' && (mode == Compile_Parenthesis || mode == Compile_CallArgs)) ||
                              (c == ']' && mode == Compile_Index) || (c == '}' && mode == Compile_ArrayInit);
            if (ours) {
                ++p.readPosition;
                const uint8_t mark = mode == Compile_CallArgs ? QVM_Op::ArgumentMark : QVM_Op::ResultMark;
                // A prefix with no operand, as in "(-)", is refused.
                if (pending() && last()->kind == K_Prefix) return QVS_ErrEmptyParentheses;
                if (PreCode* e = last())
                    if (e->operatorCode == 0) {
                        // An open last value is closed and counted, so "f(a, b)" counts 2 and
                        // "f()" counts 0.
                        e->operatorCode = mark;
                        ++count;
                    }
                if (pending()) {
                    const int32_t r = p.generateCode(startPP, desc);
                    if (r < 0) return r;
                }
                p.argumentCount = count;
                return consumed();
            }
            if (c == ')') return QVS_ErrCloseParen;
            if (c == ']') return QVS_ErrCloseBracket;
            // A '}' closing a braced block is allowed only between statements, in Top or Scope
            // mode, and above scope depth 1.
            if (pending()) return QVS_ErrCloseBrace;
            if (mode != Compile_Top && mode != Compile_Scope) return QVS_ErrCloseBrace;
            if (depth() <= 1) return QVS_ErrCloseBrace;
            ++p.readPosition;
            QV_STD::debugPrint("} in line %d PrePointer %d", p.currentLine, p.PrePointer);
            QV_STD::debugPrint("closing scope... line %d", p.currentLine);
            p.popScope();
            resetStatement();
            if (returnsHere()) {
                QV_STD::debugPrint("returning from Compile_Scope in line %d", p.currentLine);
                return consumed();
            }
            continue;
        }
        case '{':
            // '{' opens a scope only at statement start, up to QVS_MaxNesting scopes.
            if (pending() || (mode != Compile_Top && mode != Compile_Scope)) return QVS_ErrOpenBrace;
            if (p.scopeCount >= QVS_MaxNesting) {
                QV_STD::debugPrint("ERROR: nesting deeper than %d levels in line %d", QVS_MaxNesting, p.currentLine);
                return QVS_ErrNestingTooDeep;
            }
            ++p.readPosition;
            QV_STD::debugPrint("{ in line %d PrePointer %d", p.currentLine, p.PrePointer);
            p.pushScope();
            continue;
        case '[': return QVS_ErrBracketNotArray;
        case ',':
            // In a list, a comma closes one value; an empty value such as "f(a,,b)" is refused.
            if (mode == Compile_CallArgs || mode == Compile_ArrayInit) {
                PreCode* e = last();
                if (!e || e->operatorCode != 0)
                    return mode == Compile_ArrayInit ? QVS_ErrInitialiserComma : QVS_ErrComma;
                e->operatorCode = mode == Compile_CallArgs ? QVM_Op::ArgumentMark : QVM_Op::ResultMark;
                ++count;
                ++p.readPosition;
                continue;
            }
            // In a declaration, a comma after a declared name (still Nop) only separates names.
            if (declType >= 0 && lastOpen() && last()->operatorCode == QVM_Op::Nop) {
                ++p.readPosition;
                continue;
            }
            return QVS_ErrComma;
        case ';': {
            // ';' cannot appear inside parentheses, indices, argument lists or initialisers.
            if (mode != Compile_Top && mode != Compile_Scope) return QVS_ErrSemicolonNested;
            ++p.readPosition;
            const int32_t r = onStatementEnd();
            if (r < 0) return r;
            if (returnsHere()) {
                QV_STD::debugPrint("returning from Compile_Scope after ; in line %d", p.currentLine);
                return consumed();
            }
            continue;
        }
        // Quote characters are logged and skipped, with no operand.
        case '"':
            QV_STD::debugPrint("oh, a constant integer array");
            ++p.readPosition;
            continue;
        case '\'':
            QV_STD::debugPrint("oh, an integer constant");
            ++p.readPosition;
            continue;
        default: break;
        }
        if (c == '=') return QVS_ErrAssignNoLeft;
        // Unknown characters are logged and skipped rather than ending the compile.
        if (QVS_isForbiddenByte(static_cast<unsigned char>(c)))
            QV_STD::debugPrint("Ouch, read character %d on line %d", static_cast<int>(static_cast<unsigned char>(c)),
                               p.currentLine);
        QV_STD::debugPrint("ERROR: Unknown instruction in Line %d: '%c'", p.currentLine, c);
        ++p.readPosition;
    }
}

} // namespace

int32_t QV_PScript::compile(const char* text, int32_t mode, QVM_ResultDesc* result)
{
    // A top-level call starts with an empty operand list, free registers and no function, loop or
    // overflow state.
    if (mode == Compile_Top) {
        PrePointer = 0;
        f_ix = i_ix = 0;
        returnAllowed = 0;
        inLoop = 0;
        functionUnderDefinition = nullptr;
        tCodeOverflow = false;
    }
    // Reset on every call, so a caller reads the count set by its own nested call.
    argumentCount = 0;
    // Every nested construct is a recursive call: refuse texts that nest
    // deeper than a small stack holds. The count is per thread, so a text
    // read while another one is being read shares the same bound.
    if (tNesting >= QVS_MaxNesting) {
        QV_STD::debugPrint("ERROR: nesting deeper than %d levels in line %d", QVS_MaxNesting, currentLine);
        return QVS_ErrNestingTooDeep;
    }
    const NestingLevel level;
    Frame f{*this, text, mode, result, PrePointer, scopes ? scopes->depth : 0, readPosition};
    const int32_t r = f.run();
    // On error the operands this call pushed are dropped.
    if (r < 0) PrePointer = f.startPP;
    return r;
}

// Turns the operands from first to PrePointer into code: loads and prefixes, binary operators by
// level, postfix operators, and finally moves into the caller's registers. The list is emptied
// back to first.
int32_t QV_PScript::generateCode(int32_t first, QVM_ResultDesc* result)
{
    const int32_t end = PrePointer;
    QV_STD::debugPrint("Writing Line %d from %d to %d \t\t f_ix=%d, i_ix=%d", currentLine, first, end, f_ix, i_ix);
    const int32_t f0 = f_ix, i0 = i_ix;
    // Results are handed out below every temporary.
    for (int32_t k = end - 1; k >= first; --k) {
        PreCode& e = preCode[k];
        // A still-open operand, or a name declared without '=', becomes a value of the statement.
        if (e.operatorCode == QVM_Op::Nop || (e.kind != K_Prefix && e.operatorCode == 0))
            e.operatorCode = QVM_Op::ResultMark;
        if (e.kind != K_Prefix && (e.operatorCode == QVM_Op::ResultMark || e.operatorCode == QVM_Op::ArgumentMark)) {
            ++f_ix;
            ++i_ix;
        }
    }
    auto take = [&](bool isInt) -> int32_t {
        const int32_t r = isInt ? i_ix++ : f_ix++;
        return r;
    };
    // Loads and prefixes.
    for (int32_t k = first; k < end; ++k) {
        PreCode& e = preCode[k];
        if (e.kind == K_Prefix) continue;
        const bool isInt = isIntKind(e.kind);
        int32_t pf = k - 1;
        // Prefixes on constants are folded, nearest first: "-5" becomes the constant -5 and "!0"
        // becomes 1. The prefix entries are marked Done.
        if (e.kind == K_ConstF || e.kind == K_ConstI) {
            for (; pf >= first && preCode[pf].kind == K_Prefix; --pf) {
                QV_STD::debugPrint("found Prefix");
                const int op = preCode[pf].operatorCode;
                if (e.kind == K_ConstF) {
                    float& v = e.value.f;
                    v = op == QVM_Op::PreIncF   ? v + 1.0f
                        : op == QVM_Op::PreDecF ? v - 1.0f
                        : op == QVM_Op::NegF    ? -v
                                                : (v != 0.0f ? 1.0f : 0.0f);
                } else {
                    int32_t& v = e.value.i;
                    // The int fold goes through uint32_t, so incrementing the largest int wraps
                    // instead of overflowing.
                    const uint32_t u = static_cast<uint32_t>(v);
                    v = op == QVM_Op::PreIncF   ? static_cast<int32_t>(u + 1u)
                        : op == QVM_Op::PreDecF ? static_cast<int32_t>(u - 1u)
                        : op == QVM_Op::NegF    ? static_cast<int32_t>(0u - u)
                                                : (v == 0 ? 1 : 0);
                }
                preCode[pf].operatorCode = QVM_Op::Done;
            }
        }
        const bool hasValue = e.kind == K_ResultF || e.kind == K_ResultI;
        const int32_t reg = hasValue ? e.valueRegister : take(isInt);
        if (f_ix > QVS_NumRegisters - 1) return QVS_ErrTooManyFloatRegisters;
        if (i_ix > QVS_NumRegisters - 1) return QVS_ErrTooManyIntRegisters;
        if (!hasValue) e.valueRegister = static_cast<uint8_t>(reg);
        auto* v = static_cast<ScriptVariable*>(e.value.p);
        // The left side of '=' is not loaded, since its value is about to be replaced.
        if (e.operatorCode != QVM_Op::Assign && !hasValue) {
            switch (e.kind) {
            case K_Float: emitInt(*this, e.kind, reg, 0, QVM_Op::LoadF, v->slot); break;
            case K_Int: emitInt(*this, e.kind, reg, 0, QVM_Op::LoadI, v->slot); break;
            case K_FloatElem: emitInt(*this, e.kind, reg, e.indexRegister, QVM_Op::LoadFA, v->slot); break;
            case K_IntElem: emitInt(*this, e.kind, reg, e.indexRegister, QVM_Op::LoadIA, v->slot); break;
            case K_ConstF: emit(*this, e.kind, reg, 0, QVM_Op::LoadConstF, e.value.bits); break;
            case K_ConstI: emitInt(*this, e.kind, reg, 0, QVM_Op::LoadConstI, e.value.i); break;
            case K_ObjF: emitPtr(*this, e.kind, reg, 0, QVM_Op::LoadObjF, e.value.p); break;
            case K_ObjI: emitPtr(*this, e.kind, reg, 0, QVM_Op::LoadObjI, e.value.p); break;
            case K_FloatArray:
            // A whole array's register receives its slot number.
            case K_IntArray: emitInt(*this, e.kind, reg, 0, QVM_Op::LoadConstI, v->slot); break;
            default: QV_STD::debugPrint("BUG: Can't load specified type %d", e.kind); break;
            }
        }
        for (; pf >= first && preCode[pf].kind == K_Prefix; --pf) {
            QV_STD::debugPrint("found Prefix");
            const int op = preCode[pf].operatorCode;
            preCode[pf].operatorCode = QVM_Op::Done;
            if (e.kind == K_FloatArray || e.kind == K_IntArray) {
                QV_STD::debugPrint("WARNING: Prefixing non-Value Type in Line %d", currentLine);
                continue;
            }
            QV_STD::debugPrint("Prefixing!");
            // The int form of a prefix opcode is the float form plus one; increment and decrement
            // are stored back.
            emitInt(*this, e.kind, e.valueRegister, 0, op + (isInt ? 1 : 0), 0);
            if ((op == QVM_Op::PreIncF || op == QVM_Op::PreDecF) && isStorable(e.kind)) emitStore(*this, e);
        }
    }
    // Binary operators, tightest level first, each level left to right.
    for (int32_t level = 5; level <= 12; ++level) {
        for (int32_t k = first; k < end; ++k) {
            PreCode& e = preCode[k];
            if (e.kind == K_Prefix) continue;
            while (e.operatorCode != QVM_Op::Done && levelOf(e.operatorCode) == level) {
                int32_t r = k + 1;
                while (r < end && (preCode[r].kind == K_Prefix || levelOf(preCode[r].operatorCode) < level)) ++r;
                if (r >= end) {
                    e.operatorCode = QVM_Op::ResultMark; // a dangling operator ends the expression
                    break;
                }
                PreCode& rhs = preCode[r];
                const bool li = isIntKind(e.kind), ri = isIntKind(rhs.kind);
                // Four opcode variants per operator follow in the table: 0 float-float, 1 int-int,
                // 2 float left with int right, 3 int left with float right.
                const int variant = (!li && !ri) ? 0 : (li && ri) ? 1 : (!li && ri) ? 2 : 3;
                if (li != ri) QV_STD::debugPrint("type cast!");
                const int op = e.operatorCode + variant;
                QV_STD::debugPrint("%d performing %d: %d -> %s -> %d: %d", k, r, static_cast<int>(e.valueRegister),
                                   QVM_opCodeTable()[op].name, static_cast<int>(rhs.valueRegister),
                                   static_cast<int>(rhs.kind));
                emitInt(*this, e.kind, e.valueRegister, rhs.valueRegister, op, 0);
                // Level 12 holds the assignments, whose result is stored back to the left operand.
                if (level == 12) emitStore(*this, e);
                // The left operand inherits the right one's operator, so "a - b - c" computes a -
                // b, then that - c.
                e.operatorCode = rhs.operatorCode;
                rhs.operatorCode = QVM_Op::Done;
            }
        }
    }
    // Postfix operators act after the statement used the old value.
    for (int32_t k = first; k < end; ++k) {
        PreCode& e = preCode[k];
        if (e.kind == K_Prefix) continue;
        if (e.operatorCode == QVM_Op::PostIncF || e.operatorCode == QVM_Op::PostDecF) {
            emitInt(*this, e.kind, e.valueRegister, 0, e.operatorCode + (isIntKind(e.kind) ? 1 : 0), 0);
            emitStore(*this, e);
            e.operatorCode = QVM_Op::Done;
        }
    }
    // Results into the registers the caller asked for.
    f_ix = tStatementResult ? 0 : f0;
    i_ix = tStatementResult ? 0 : i0;
    if (result) {
        int32_t j = 0;
        for (int32_t k = first; k < end; ++k) {
            PreCode& e = preCode[k];
            if (e.kind == K_Prefix) continue;
            if (e.operatorCode != QVM_Op::ResultMark && e.operatorCode != QVM_Op::ArgumentMark) continue;
            // More values than descriptors is an argument-count error.
            if (result[j].RegisterType == -2) return QVS_ErrArgumentCount;
            QVM_ResultDesc& d = result[j++];
            const bool srcInt = isIntKind(e.kind);
            if (d.RegisterType == -1) {
                d.RegisterType = srcInt ? 1 : 0;
                QV_STD::debugPrint("switched result->RegisterType to %d", d.RegisterType);
            }
            if (d.RegisterType == 2 && e.kind != K_FloatArray) QV_STD::debugPrint("WARNING: expected float[]");
            if (d.RegisterType == 3 && e.kind != K_IntArray) QV_STD::debugPrint("WARNING: expected int[]");
            // Array descriptors (types 2 and 3) use int registers, like int.
            const bool dstInt = d.RegisterType != 0;
            const int32_t reg = dstInt ? i_ix++ : f_ix++;
            // A move is emitted only when the register or the type differs.
            if (reg != e.valueRegister || dstInt != srcInt) {
                const int op =
                    !dstInt ? (srcInt ? QVM_Op::MoveFI : QVM_Op::MoveFF) : (srcInt ? QVM_Op::MoveII : QVM_Op::MoveIF);
                emitInt(*this, e.kind, reg, e.valueRegister, op, 0);
            }
            d.Register = reg;
            if (e.operatorCode == QVM_Op::ArgumentMark) QV_STD::debugPrint("result[ %d ].Register = %d", j - 1, reg);
        }
        // When no value was produced, the caller still gets the next free register, and type -1
        // becomes float.
        if (j == 0 && result[0].RegisterType != -2) {
            result[0].Register = result[0].RegisterType == 0 ? f_ix : i_ix;
            if (result[0].RegisterType == -1) result[0].RegisterType = 0;
        }
    }
    PrePointer = first;
    return 0;
}
