// The program object: variable storage, block scopes, the scope stack,
// teardown, and the resolver base with its function and symbol lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ScriptLangLog.h"
#include "core/QV_STD.h"
#include "script/KeyWordMan.h"
#include "script/QV_PScript.h"

using scriptlang_test::LogCapture;

namespace {

// Incremented by the destructors below. The tests read them to see how many list entries a
// resolver or program deleted. SetUp resets them to zero.
int g_deletedAccessors = 0;
int g_deletedSymbols = 0;

// Counts its own deletion, which shows that the resolver's accessor list deletes the accessors it
// holds.
struct CountedAccessor : QVM_ObjectAccessor
{
    ~CountedAccessor() override { ++g_deletedAccessors; }
};
struct CountedSymbol : QV_Symbol
{
    // setName stores at most 63 characters of n, as SymbolNamesAreCutAt63Characters checks.
    explicit CountedSymbol(const char* n) { setName(n); }
    ~CountedSymbol() override { ++g_deletedSymbols; }
};

// Takes no part in value transfer: reads fail and writes succeed. Its accessor and symbol lists
// and user data are what these tests look at.
class TestResolver : public KeyWordMan
{
public:
    int32_t getReadPosition() override { return 0; }
    void setReadPosition(int32_t) override {}
    bool readValue(const char*, float&) override { return false; }
    bool writeValue(const char*, float) override { return true; }
};

class ScriptProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        g_deletedAccessors = 0;
        g_deletedSymbols = 0;
        program = std::make_unique<QV_PScript>(&resolver);
    }
    // Stamps the depth with the current scopeCount, as the compiler does, so popScope can tell
    // which names belong to the closing block. The fourth argument 0 must match on redeclaration;
    // a different value there makes declareVariable return null.
    ScriptVariable* declare(const char* name, int32_t type, int32_t size = 0)
    {
        ScriptVariable* v = program->declareVariable(name, type, size, 0);
        if (v) v->depth = program->scopeCount; // as the compiler does
        return v;
    }
    ScriptVariable* find(const char* name)
    {
        return program->findVariable(name, static_cast<int32_t>(std::strlen(name)));
    }

    LogCapture log;
    TestResolver resolver;
    std::unique_ptr<QV_PScript> program;
};

} // namespace

TEST_F(ScriptProgram, FreshProgramHasOneEnteredScope)
{
    ASSERT_NE(program->scopes, nullptr);
    // The constructor enters one scope, so depth is 1 and scopeCount 0. scopeCount stays one below
    // the top scope's depth throughout these tests, and is -1 once no scope exists.
    EXPECT_EQ(program->scopes->depth, 1);
    EXPECT_EQ(program->scopes->owner, program.get());
    EXPECT_EQ(program->scopes->getKind(), 1);
    EXPECT_FALSE(program->scopes->hasReturned());
    EXPECT_EQ(program->scopeCount, 0);
    EXPECT_EQ(program->IP, 0);
    EXPECT_EQ(program->code[0].handler, nullptr);
    // Before any code is compiled, the instruction pointer is 0, the first code entry has no
    // handler, and both base pointers point at the start of their register arrays.
    EXPECT_EQ(program->floatBase, program->floatRegisters);
    EXPECT_EQ(program->intBase, program->intRegisters);
}

TEST_F(ScriptProgram, DeclaresEachKindIntoItsOwnSlots)
{
    ScriptVariable* a = declare("a", QVS_TypeFloat);
    ScriptVariable* b = declare("b", QVS_TypeFloat);
    ScriptVariable* n = declare("n", QVS_TypeInt);
    ScriptVariable* t = declare("table", QVS_TypeFloat, 4);
    ScriptVariable* s = declare("steps", QVS_TypeInt, 3);
    ASSERT_TRUE(a && b && n && t && s);
    EXPECT_EQ(a->kind, QVS_KindFloat);
    // Slots are counted per kind. The floats a and b get 0 and 1, while the int n starts again at
    // 0 in the int store.
    EXPECT_EQ(a->slot, 0);
    EXPECT_EQ(b->slot, 1);
    EXPECT_EQ(n->kind, QVS_KindInt);
    EXPECT_EQ(n->slot, 0);
    EXPECT_EQ(t->kind, QVS_KindFloatArray);
    EXPECT_EQ(t->size, 4);
    EXPECT_EQ(s->kind, QVS_KindIntArray);
    EXPECT_EQ(program->numFloats, 2);
    EXPECT_EQ(program->numInts, 1);
    EXPECT_EQ(program->numFloatArrays, 1);
    EXPECT_EQ(program->numIntArrays, 1);
    EXPECT_EQ(program->floatArraySizes[t->slot], 4);
    ASSERT_NE(program->floatArrays[t->slot], nullptr);
    // New array storage is zero-filled.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(program->floatArrays[t->slot][i], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(program->intArrays[s->slot][i], 0);
    // Float array storage is aligned to 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(program->floatArrays[t->slot]) % 16, 0u);

    // Lookup is exact: same length bucket, different name; prefixes and
    // longer names do not match.
    EXPECT_EQ(find("a"), a);
    EXPECT_EQ(find("n"), n);
    EXPECT_EQ(find("table"), t);
    EXPECT_EQ(find("tabl"), nullptr);
    EXPECT_EQ(find("tables"), nullptr);
    EXPECT_EQ(find("c"), nullptr);
    EXPECT_EQ(program->findVariable("tablex", 5), t); // only the given length counts
}

TEST_F(ScriptProgram, RedeclarationReturnsSameRecordOrFails)
{
    ScriptVariable* x = declare("x", QVS_TypeFloat);
    ASSERT_NE(x, nullptr);
    // Redeclaring with the same type, size and reserved word returns the existing record and takes
    // no new slot.
    EXPECT_EQ(declare("x", QVS_TypeFloat), x);
    EXPECT_EQ(program->numFloats, 1);

    log.clear();
    EXPECT_EQ(declare("x", QVS_TypeInt), nullptr);
    EXPECT_TRUE(log.has("ERROR can't redeclare variable x"));
    // A change of type, a change from scalar to array, or a different reserved word each return
    // null. None of these failed attempts allocates anything, so the counts stay at one float.
    EXPECT_EQ(declare("x", QVS_TypeFloat, 2), nullptr);                     // same type, now an array
    EXPECT_EQ(program->declareVariable("x", QVS_TypeFloat, 0, 7), nullptr); // reserved word differs
    EXPECT_EQ(program->numFloats, 1);
    EXPECT_EQ(program->numInts, 0);
    EXPECT_EQ(program->numFloatArrays, 0);
}

TEST_F(ScriptProgram, StringsAndUnknownTypesCannotBeCreated)
{
    EXPECT_EQ(declare("s", QVS_TypeString), nullptr);
    // The logged number is the type value passed in; the string array gets a different one.
    EXPECT_TRUE(log.has("ERROR can't create variable s of type 18"));
    EXPECT_EQ(declare("sa", QVS_TypeString, 4), nullptr);
    EXPECT_TRUE(log.has("ERROR can't create variable sa of type 20"));
    EXPECT_EQ(find("s"), nullptr);
    // Names outside the design are refused, never truncated into another name.
    const std::string longName(32, 'q');
    // A 32-character name is refused outright and leaves numFloats at 0.
    EXPECT_EQ(declare(longName.c_str(), QVS_TypeFloat), nullptr);
    EXPECT_EQ(program->numFloats, 0);
}

TEST_F(ScriptProgram, ClosedBlockReleasesItsNamesButNotTheirSlots)
{
    ScriptVariable* outer = declare("x", QVS_TypeInt);
    program->pushScope();
    EXPECT_EQ(program->scopeCount, 1);
    EXPECT_EQ(program->scopes->depth, 2);
    ScriptVariable* first = declare("y", QVS_TypeFloat);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->depth, 1);
    // popScope removes the block's names from lookup and moves their records to releasedVariables.
    // Their slots stay taken.
    program->popScope();
    EXPECT_EQ(program->scopeCount, 0);
    EXPECT_EQ(program->scopes->depth, 1);
    EXPECT_EQ(find("y"), nullptr);
    EXPECT_EQ(find("x"), outer); // outer names survive
    EXPECT_EQ(program->releasedVariables, first);

    // A sibling block declares the same name again, into a new slot.
    program->pushScope();
    ScriptVariable* second = declare("y", QVS_TypeFloat);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Because slots are not reused, the sibling's y gets slot 1 while the first y kept slot 0.
    EXPECT_NE(second->slot, first->slot);
    // A nested block releases only its own names.
    program->pushScope();
    declare("z", QVS_TypeInt);
    program->popScope();
    EXPECT_EQ(find("z"), nullptr);
    EXPECT_EQ(find("y"), second);
    program->popScope();
    EXPECT_EQ(find("y"), nullptr);
}

TEST_F(ScriptProgram, ScopeStackIsRebuiltAfterOutermostLeave)
{
    // Popping the constructor's scope brings the depth to 0, which deletes the scope object. The
    // next pushScope builds a new depth 1 scope owned by the program.
    program->popScope(); // leaves the constructor's scope: depth 0 deletes it
    EXPECT_EQ(program->scopes, nullptr);
    EXPECT_EQ(program->scopeCount, -1);
    program->pushScope();
    ASSERT_NE(program->scopes, nullptr);
    EXPECT_EQ(program->scopes->depth, 1);
    EXPECT_EQ(program->scopes->owner, program.get());
    EXPECT_EQ(program->scopeCount, 0);
}

TEST_F(ScriptProgram, ScalarLimitCountsReleasedDeclarations)
{
    char name[16];
    // Most floats live in closed blocks; their slots are never handed out again.
    for (int i = 0; i < 256; ++i) {
        std::snprintf(name, sizeof(name), "f%d", i);
        if (i % 2) program->pushScope();
        ASSERT_NE(declare(name, QVS_TypeFloat), nullptr) << i;
        if (i % 2) program->popScope();
    }
    log.clear();
    EXPECT_EQ(declare("late", QVS_TypeFloat), nullptr);
    EXPECT_TRUE(log.has("OUT OF MEMORY ERROR: can't create float late"));
    EXPECT_EQ(program->numFloats, 256);
    // The other kind is unaffected.
    EXPECT_NE(declare("count", QVS_TypeInt), nullptr);
}

TEST_F(ScriptProgram, ArrayLimitPerKind)
{
    char name[16];
    // Sixteen int arrays fit and the seventeenth fails. Float arrays and int scalars have limits
    // of their own, so both later declarations still succeed.
    for (int i = 0; i < 16; ++i) {
        std::snprintf(name, sizeof(name), "a%d", i);
        ASSERT_NE(declare(name, QVS_TypeInt, 2), nullptr);
    }
    EXPECT_EQ(declare("more", QVS_TypeInt, 2), nullptr);
    EXPECT_TRUE(log.has("OUT OF MEMORY ERROR: can't create int array more"));
    EXPECT_NE(declare("ok", QVS_TypeFloat, 2), nullptr);
    EXPECT_NE(declare("ints", QVS_TypeInt), nullptr);
}

TEST_F(ScriptProgram, TeardownLogsFreesAndClearsResolver)
{
    const QV_STD::MemoryStats before = QV_STD::memoryStats();
    ScriptVariable* g = declare("gain", QVS_TypeFloat);
    ScriptVariable* n = declare("n", QVS_TypeInt);
    ScriptVariable* t = declare("t", QVS_TypeFloat, 2);
    ScriptVariable* k = declare("k", QVS_TypeInt, 1);
    program->floatValues[g->slot] = 0.5f;
    program->intValues[n->slot] = -3;
    program->floatArrays[t->slot][1] = 2.0f;
    program->intArrays[k->slot][0] = 9;
    program->pushScope();
    declare("inner", QVS_TypeInt);
    program->popScope();
    resolver.addAccessor(new CountedAccessor);
    resolver.addAccessor(new CountedAccessor);
    resolver.addSymbol(new CountedSymbol("half"));
    resolver.setUserData(this);

    log.clear();
    // Writes each variable to the log, then frees everything. Scalars print as "name = value",
    // floats with two decimals. Array elements print with the index padded and six decimals.
    // Records released by closed blocks are logged too.
    program->dumpVariables();
    EXPECT_TRUE(log.has("gain = 0.50"));
    EXPECT_TRUE(log.has("n = -3"));
    EXPECT_TRUE(log.has("t[  0 ] = 0.000000"));
    EXPECT_TRUE(log.has("t[  1 ] = 2.000000"));
    EXPECT_TRUE(log.has("k[  0 ] = 9"));
    EXPECT_TRUE(log.has("inner = 0")); // released records are logged too

    // Teardown returns every block allocated for the four variables and the released record. It
    // also deletes both accessors and the symbol, and clears the resolver's lists and user data.
    EXPECT_EQ(QV_STD::memoryStats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(program->scopes, nullptr);
    EXPECT_EQ(g_deletedAccessors, 2);
    EXPECT_EQ(g_deletedSymbols, 1);
    EXPECT_EQ(resolver.accessors, nullptr);
    EXPECT_EQ(resolver.symbols, nullptr);
    EXPECT_EQ(resolver.getUserData(), nullptr);
    for (ScriptVariable* bucket : program->variableBuckets) EXPECT_EQ(bucket, nullptr);
    EXPECT_EQ(program->releasedVariables, nullptr);

    // The second call finds nothing left to free. Destroying the program afterwards deletes no
    // accessor twice, so the count stays 2.
    program->dumpVariables(); // a second teardown does nothing
    program.reset();
    EXPECT_EQ(g_deletedAccessors, 2);
}

TEST_F(ScriptProgram, DeletionWithoutTeardownStillFreesEverything)
{
    const QV_STD::MemoryStats before = QV_STD::memoryStats();
    declare("t", QVS_TypeFloat, 8);
    resolver.addSymbol(new CountedSymbol("f"));
    // The destructor alone frees the storage and deletes the resolver's symbols, with no
    // dumpVariables call beforehand.
    program.reset();
    EXPECT_EQ(QV_STD::memoryStats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(resolver.symbols, nullptr);
    EXPECT_EQ(g_deletedSymbols, 1);
}

TEST_F(ScriptProgram, ResolverListsPushFrontAndReturnPreviousHead)
{
    auto* a = new CountedAccessor;
    auto* b = new CountedAccessor;
    // New entries go to the front of the list. The return value is the previous head, which is
    // null for the first entry.
    EXPECT_EQ(resolver.addAccessor(a), nullptr);
    EXPECT_EQ(resolver.addAccessor(b), a);
    EXPECT_EQ(resolver.accessors, b);
    EXPECT_EQ(b->next, a);

    auto* f = new CountedSymbol("first");
    auto* g = new CountedSymbol("second");
    EXPECT_EQ(resolver.addSymbol(f), nullptr);
    EXPECT_EQ(resolver.addSymbol(g), f);
    EXPECT_EQ(resolver.findSymbol("first"), f);
    EXPECT_EQ(resolver.findSymbol("second"), g);
    EXPECT_EQ(resolver.findSymbol("sec"), nullptr);
    // The base resolver knows no objects or methods: resolveObject and createObjectMethod return
    // null, and callMethod returns 0.
    EXPECT_EQ(resolver.resolveObject("Equalizer1.Gain"), nullptr);
    EXPECT_EQ(resolver.createObjectMethod("Equalizer1.reset"), nullptr);
    EXPECT_EQ(resolver.callMethod("Equalizer1.reset", 1, 2, 3), 0);

    // clear deletes every entry of both lists, which the counters confirm.
    resolver.clear();
    EXPECT_EQ(g_deletedAccessors, 2);
    EXPECT_EQ(g_deletedSymbols, 2);
}

TEST_F(ScriptProgram, LongListsAreFreedWithoutDeepRecursion)
{
    // All 200000 accessors are deleted, which shows a list this long is freed in full.
    for (int i = 0; i < 200000; ++i) resolver.addAccessor(new CountedAccessor);
    resolver.clear();
    EXPECT_EQ(g_deletedAccessors, 200000);
}

TEST_F(ScriptProgram, SymbolNamesAreCutAt63Characters)
{
    const std::string longName(80, 'f');
    auto* s = new CountedSymbol(longName.c_str());
    EXPECT_EQ(std::strlen(s->name), 63u);
    resolver.addSymbol(s);
    // Compared over 63 characters: any name sharing them finds the symbol.
    EXPECT_EQ(resolver.findSymbol(longName.c_str()), s);
    EXPECT_EQ(resolver.findSymbol(std::string(63, 'f').c_str()), s);
}

TEST_F(ScriptProgram, FunctionLookupPrefersBuiltInsThenSymbols)
{
    auto* half = new CountedSymbol("half");
    std::strcpy(half->signature, "FF");
    half->count = 2;
    half->entry = 12;
    resolver.addSymbol(half);

    log.clear();
    // A symbol hit is returned through the resolver's single functionRecord. findFunction fills it
    // with the symbol's name, signature and count, the QVM_JSR handler and a pointer to the
    // symbol.
    FunctionInfo* found = resolver.findFunction("half");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &resolver.functionRecord);
    EXPECT_STREQ(found->name, "half");
    EXPECT_STREQ(found->signature, "FF");
    EXPECT_EQ(found->count, 2);
    EXPECT_EQ(found->handler, &QVM_JSR);
    EXPECT_EQ(found->symbol, half);
    EXPECT_TRUE(log.has("searching function 'half'"));
    EXPECT_TRUE(log.has("found Symbol 'half'"));

    // A script function named like a built-in is never the answer.
    resolver.addSymbol(new CountedSymbol("sin"));
    // The built-ins are searched first. A script symbol named sin yields a built-in record with no
    // symbol and a handler other than QVM_JSR.
    FunctionInfo* sine = resolver.findFunction("sin");
    ASSERT_NE(sine, nullptr);
    EXPECT_NE(sine, &resolver.functionRecord);
    EXPECT_EQ(sine->symbol, nullptr);
    EXPECT_NE(sine->handler, &QVM_JSR);

    log.clear();
    // A missing name is logged and returns null. Lookup is case-sensitive, so "Sin" matches
    // neither list.
    EXPECT_EQ(resolver.findFunction("nosuch"), nullptr);
    EXPECT_TRUE(log.has("Not found... returning NULL"));
    EXPECT_EQ(resolver.findFunction("Sin"), nullptr); // case matters
}
