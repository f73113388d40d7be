// Compiler and machine, end to end: scripts are compiled and run against a
// program object, then variables, log lines and accessor traffic are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ScriptLangLog.h"
#include "script/QVM_Machine.h"
#include "script/QVM_ObjectProperty.h"
#include "script/QV_PScript.h"

namespace {

// A property that records what the machine asks of it.
struct FakeProperty : QVM_ObjectProperty
{
    // value answers every read. writes records each value the machine stores. lastIndices is a
    // snapshot of the eight index entries taken at the most recent read or write.
    float value = 0.0f;
    std::vector<float> writes;
    std::vector<int> lastIndices;
    float getFloat() override
    {
        // The snapshot is taken during the call, so the test sees the index values the machine set
        // for this access.
        lastIndices.assign(indices, indices + 8);
        return value;
    }
    // Int reads truncate the float value.
    int32_t getInt() override { return static_cast<int32_t>(getFloat()); }
    void setFloat(float v) override
    {
        lastIndices.assign(indices, indices + 8);
        writes.push_back(v);
        value = v;
    }
    // Int writes go through setFloat, so they also land in writes.
    void setInt(int32_t v) override { setFloat(static_cast<float>(v)); }
};

class VmResolver : public KeyWordMan
{
public:
    // Each resolved name gets a fresh accessor, owned by the resolver's list;
    // the test keeps its value in one shared place.
    float gain = 0.25f;
    std::vector<FakeProperty*> handedOut;
    std::vector<std::string> names;

    // Only three names resolve. Each call makes a new property that starts from gain. A bracketed
    // index in the script arrives as "@", so "Mod.Band[i].Q" is asked for as "Mod.Band@.Q".
    QVM_ObjectProperty* resolveObject(const char* name) override
    {
        const std::string n = name;
        if (n != "Mod.Gain" && n != "Mod.Band@.Q" && n != "Mod.Count") return nullptr;
        auto* p = new FakeProperty();
        p->value = gain;
        if (n == "Mod.Count") p->valueType = 1;
        // addAccessor puts the property in the resolver's list, which deletes it. handedOut and
        // names are parallel records of each call in order; the pointers in handedOut do not own
        // anything.
        addAccessor(p);
        handedOut.push_back(p);
        names.push_back(n);
        return p;
    }
    int32_t getReadPosition() override { return 0; }
    void setReadPosition(int32_t) override {}
    bool readValue(const char*, float&) override { return false; }
    bool writeValue(const char*, float) override { return true; }
};

class ScriptVm : public testing::Test
{
protected:
    scriptlang_test::LogCapture log;
    VmResolver resolver;
    // The program is declared after log and resolver, so it is built after them and destroyed
    // before them.
    std::unique_ptr<QV_PScript> program = std::make_unique<QV_PScript>(&resolver);

    ~ScriptVm() override
    {
        // Tears the program down and deletes it while the resolver and the log capture are still
        // alive.
        program->dumpVariables();
        program.reset();
    }
    int32_t run(const std::string& source, int32_t endPosition = 0)
    {
        std::vector<char> text(source.begin(), source.end());
        text.push_back(0);
        return program->compileAndRun(text.data(), 1, endPosition);
    }
    ScriptVariable* var(const char* name) { return program->findVariable(name, static_cast<int32_t>(strlen(name))); }
    float f(const char* name)
    {
        ScriptVariable* v = var(name);
        EXPECT_NE(v, nullptr) << name;
        // NAN makes any EXPECT_NEAR on the result fail.
        if (!v) return NAN;
        // Kind 0 is read from the float store and any other kind from the int store, converted to
        // float. This helper serves scalar variables only.
        return v->kind == 0 ? program->floatValues[v->slot] : static_cast<float>(program->intValues[v->slot]);
    }
    std::string errorLine()
    {
        const std::string& t = scriptlang_test::logText();
        const size_t at = t.find("Error in Line");
        // Appends 30 characters from the first error line to a failure message, or nothing if no
        // error was logged.
        return at == std::string::npos ? std::string() : " -> " + t.substr(at, 30);
    }
    bool logged(const std::string& piece) { return scriptlang_test::logText().find(piece) != std::string::npos; }
};

struct ValueCase
{
    const char* script;
    const char* name;
    float expected;
};

TEST_F(ScriptVm, StatementsComputeTheDocumentedValues)
{
    // Worked results: "1 << 4 + 1" is 1 << 5 = 32, because + binds tighter than <<. clamp bounds
    // both sides, so 5 becomes 2 and -5 becomes -2. t[5] = 1 is dropped and t[-1] reads 0. h
    // returns 4 + 2.5 truncated to 6. x = y = 3 sets x but leaves y at 5.
    const ValueCase cases[] = {
        {"float a, b; a = 1; b = a / 2;", "b", 0.5f},
        {"int i; i = 7 / 2;", "i", 3},
        {"float f; f = 7 / 2;", "f", 3},
        {"int i; i = 2.9;", "i", 2},
        {"int i; float x; x = 1.5; i = 3 * x;", "i", 3},
        {"float x, y; y = 5; x = y = 3;", "x", 3},
        {"float x, y; y = 5; x = y = 3;", "y", 5},
        {"float t[3] = {1, 2}; float r; r = t[2] + t[1] * 10;", "r", 20},
        {"float x; if ( 0.5 ) x = 1;", "x", 0},
        {"float x, a; x = 1; if (x) a = 1; else a = 2;", "a", 1},
        {"float x, a; x = 0; if (x) a = 1; else a = 2;", "a", 2},
        {"float x, a; x = 1; if ((x > 0)) { a = 3; a += 1; }", "a", 4},
        {"float sum; for (int i = 0; i < 4; i++) sum += i;", "sum", 6},
        {"float x, y; x = 4; y = x++;", "y", 4},
        {"float x, y; x = 4; y = x++;", "x", 5},
        {"float x, y; x = 4; y = ++x;", "y", 5},
        {"float a; a = !0.25;", "a", 1},
        {"int n; n = !0;", "n", 1},
        {"float a, b, c, d, r; a = 1; b = 2; c = 3; d = 4; r = (a + b) * (c + d);", "r", 21},
        {"float r; r = 10 - 3 - 2;", "r", 5},
        {"int r; r = 16 / 4 / 2;", "r", 2},
        {"float r; r = 1 + 2 * 3;", "r", 7},
        {"float r; r = -3 + 1;", "r", -2},
        {"int s; s = 1 << 4 + 1;", "s", 32},
        {"float c; c = 2 < 3;", "c", 1},
        {"float a, b, c; b = 5; c = 7; a = b % c;", "a", 7},
        {"float r; r = clamp(5, 2);", "r", 2},
        {"float r; r = clamp(-5, 2);", "r", -2},
        {"float r; r = clamp(1, 2);", "r", 1},
        {"float r; r = sqrt(-4);", "r", 0},
        {"float r; r = pow2(3);", "r", 8},
        {"float r; r = max(2, 7) + min(2, 7);", "r", 9},
        {"float x, r; x = 3; r = clamp(x * 2, 1);", "r", 1},
        {"float t[4]; float r; r = 5; t[5] = 1; r = t[-1];", "r", 0},
        {"int t[4] = {4, 3, 2, 1}; int r; r = t[0] * 10 + t[3];", "r", 41},
        {"float n; for (int i = 0; i < 10; i++) { if (i == 3) break; n += 1; }", "n", 3},
        {"float n; for (int i = 0; i < 3; i++) { for (int j = 0; j < 10; j++) { if (j == 2) break; n += 1; } }", "n",
         6},
        {"float x, y; y = 1; float f(float v) { return v * 2; } x = (y * 1.5) + f(2);", "x", 5.5f},
        {"float fact(float v) { if (v < 2) return 1; return v * fact(v - 1); } float r; r = fact(5);", "r", 120},
        {"float g(float v) { v * 3; } float r; r = g(2);", "r", 6},
        {"int h(int k, float s) { return k + s; } int r; r = h(4, 2.5);", "r", 6},
        {"float a; /* note */ a = 2; // trailing\n a = a * a;", "a", 4},
        {"float q; { float x; x = 1; q = x; } { float x; x = 2; q = q + x; }", "q", 3},
    };
    for (const ValueCase& c : cases) {
        program->dumpVariables();
        // Each case gets a new program. Dumping the old one first frees its storage and its
        // resolver entries before the replacement.
        program = std::make_unique<QV_PScript>(&resolver);
        // A block that compiled returns a positive count of characters used.
        ASSERT_GT(run(c.script), 0) << c.script;
        EXPECT_FALSE(logged("Error in Line")) << c.script << errorLine();
        EXPECT_NEAR(f(c.name), c.expected, 1e-5f) << c.script;
        // Clears the log so this case's error lines are not seen by the next case.
        scriptlang_test::logText().clear();
    }
}

TEST_F(ScriptVm, LogarithmIsWithinFloatRounding)
{
    // log2(8) + log10(100) = 3 + 2 = 5. The result is compared with a tolerance because the float
    // results may round.
    run("float r; r = log2(8) + log10(100);");
    EXPECT_NEAR(f("r"), 5.0f, 1e-5f);
}

TEST_F(ScriptVm, CompileErrorsReturnTheirCodeAndRunNothing)
{
    struct ErrorCase
    {
        const char* script;
        int code;
    };
    const ErrorCase cases[] = {
        {"float a = 1, b = 2;", -39},
        {"float a[4], b;", -12},
        {"float x; if((x > 0)) x = 1;", -56},
        {"float f() { return 1; }", -71},
        {"float f(float  a) { return a; }", -71},
        {"float t[2] = {1, 2, 3};", -53},
        {"float x; float x;", -3},
        {"float t[0];", -13},
        {"x = 1;", -42},
        {"float a; a = foo(1);", -63},
        {"float a; a = clamp(1);", -67},
        {"break;", -62},
        {"float a; return a;", -74},
        {"float f(float a) { return a; } float g(float b) { return b; }", -70},
        {"float a; a = * 2;", -32},
        {"float a; a = + 2;", -30},
        {"float a; a = Foo.Bar;", -68},
        {"float a; a = 1.2.3;", -7},
        {"float a; 3 = a;", -31},
        {"float a; a = (1;", -28},
        {"float a; a = 2);", -24},
        {"float a; a = ();", -55},
        {"float a; a = a !;", -59},
        {"float a; a = 1 else;", -46},
        {"float a; a = 2 ]; ", -17},
        {"float a; else a = 1;", -58},
        {"float a; if (1) break;", -73},
        {"float a; for (a = 0; a < 2; a++) { break a; }", -61},
        {"float a; a = sin((1));", -66},
    };
    for (const ErrorCase& c : cases) {
        program->dumpVariables();
        program = std::make_unique<QV_PScript>(&resolver);
        scriptlang_test::logText().clear();
        // Every script is prefixed with a valid assignment. A compile error anywhere in the block
        // stops the whole block, so sentinel staying at 0 shows that nothing ran.
        run(std::string("float sentinel; sentinel = 9; ") + c.script);
        EXPECT_TRUE(logged("Code " + std::to_string(c.code))) << c.script << errorLine();
        // The failed block's code never ran, not even its first statement.
        EXPECT_EQ(f("sentinel"), 0.0f) << c.script;
    }
}

TEST_F(ScriptVm, BlocksShareVariablesFunctionsAndReportWhereTheyEnd)
{
    const std::string first = "float base; base = 2; float twice(float v) { return v * 2; } ?> tail";
    const int32_t used = run(first);
    // The used count ends right after "?>", so " tail" is not part of the block.
    EXPECT_EQ(used, static_cast<int32_t>(first.find("?>") + 2));
    // A later block sees the variable and the function, and may define a
    // function of its own.
    run("float r; r = twice(base) + 1; float half(float v) { return v / 2; } r = half(r);");
    EXPECT_FALSE(logged("Error in Line"));
    EXPECT_FLOAT_EQ(f("r"), 2.5f);
}

TEST_F(ScriptVm, FailedBlockDoesNotLeaveItsBlocksOpen)
{
    run("{ float inner; inner = * 2; }");
    EXPECT_TRUE(logged("Error in Line"));
    // A later sibling block may declare the name again: the failed block's
    // scope was closed, so its variable is no longer visible.
    scriptlang_test::logText().clear();
    // Redeclaring inner in a new nested block compiles without error, and q ends up as 2.
    run("float q; { float inner; inner = 2; q = inner; }");
    EXPECT_FALSE(logged("Error in Line")) << errorLine();
    EXPECT_EQ(f("q"), 2.0f);
}

TEST_F(ScriptVm, EndPositionLimitsTheBlockAndTheTextIsRestored)
{
    std::string source = "float a; a = 1; a = 5;";
    std::vector<char> text(source.begin(), source.end());
    text.push_back(0);
    const int32_t end = static_cast<int32_t>(source.find("a = 5"));
    // The end position is the offset of "a = 5", so only "float a; a = 1; " is compiled and run.
    // Afterwards the buffer compares equal to the source.
    program->compileAndRun(text.data(), 1, end);
    EXPECT_EQ(f("a"), 1.0f);
    EXPECT_EQ(std::string(text.data()), source);
}

TEST_F(ScriptVm, EndlessLoopIsStoppedAfterTheChainLimit)
{
    // The loop is stopped at the logged limit. y = 7 ran before the loop, and x stays below
    // 100000.
    run("float x, y; y = 7; for (int i = 0; i < 1000000; i++) x += 1;");
    EXPECT_TRUE(logged("stopped machine after 100000 instruction chains"));
    EXPECT_EQ(f("y"), 7.0f);
    EXPECT_LT(f("x"), 100000.0f);
}

TEST_F(ScriptVm, RunawayRecursionIsCutOffWithoutCrashing)
{
    // The block's own recursion is not checked. The next block still compiles and runs normally.
    run("float r(float v) { return r(v + 1); } float a; a = r(1); ?>");
    run("float b; b = 3;"); // the program stays usable
    EXPECT_EQ(f("b"), 3.0f);
}

TEST_F(ScriptVm, IntegerDivisionByZeroDoesNotStopTheMachine)
{
    // The division by zero yields 0 and execution continues, so c is still set to 4.
    run("int a, b, c; b = 0; a = 7 / b; c = 4;");
    EXPECT_EQ(f("a"), 0.0f);
    EXPECT_EQ(f("c"), 4.0f);
}

TEST_F(ScriptVm, ObjectNamesReadAndWriteThroughTheirAccessors)
{
    resolver.gain = 0.25f;
    // Each occurrence of an object name resolves once, in order: the read of Mod.Gain, the write
    // to Mod.Gain, and Mod.Band[i].Q. The read gives 0.25 * 2 = 0.5.
    run("float g; g = Mod.Gain * 2; Mod.Gain = 0.5; int i; i = 3; Mod.Band[i].Q = 2;");
    EXPECT_FALSE(logged("Error in Line"));
    EXPECT_FLOAT_EQ(f("g"), 0.5f);
    ASSERT_EQ(resolver.names.size(), 3u);
    EXPECT_EQ(resolver.names[2], "Mod.Band@.Q");
    ASSERT_EQ(resolver.handedOut[1]->writes.size(), 1u);
    EXPECT_FLOAT_EQ(resolver.handedOut[1]->writes[0], 0.5f);
    ASSERT_EQ(resolver.handedOut[2]->writes.size(), 1u);
    // Indices follow the dotted parts of the name. Band is the second part, so i = 3 lands in
    // entry 1, and the parts without brackets read 0.
    EXPECT_EQ(resolver.handedOut[2]->lastIndices[1], 3); // the bracketed part's index
    EXPECT_EQ(resolver.handedOut[2]->lastIndices[0], 0); // parts without brackets
    EXPECT_EQ(resolver.handedOut[2]->lastIndices[2], 0);
}

TEST_F(ScriptVm, UnknownCharactersAreSkippedAndTheLaterOperandWins)
{
    // The "#" is logged and skipped, so the right operand c replaces b and a becomes 7.
    run("float a, b, c; b = 5; c = 7; a = b # c;");
    EXPECT_TRUE(logged("ERROR: Unknown instruction in Line 1: '#'"));
    EXPECT_EQ(f("a"), 7.0f);
}

TEST(ScriptVmRandom, FirstDrawsFollowTheGeneratorSequence)
{
    // From state (0, 0), each draw moves the generator's first state word to the next value in the
    // table.
    QVM_RandomSetState(0, 0);
    const uint32_t expected[] = {0x333F69F2u, 0x99A4F663u, 0x33502195u};
    for (uint32_t e : expected) {
        QVM_RandomDraw();
        uint32_t s = 0, t = 0;
        QVM_RandomGetState(s, t);
        EXPECT_EQ(s, e);
    }
    // Resetting the state makes the script's rand call use the same first draw, so its result is a
    // fixed number.
    QVM_RandomSetState(0, 0);
    scriptlang_test::LogCapture log;
    VmResolver resolver;
    auto program = std::make_unique<QV_PScript>(&resolver);
    // A writable char array gives compileAndRun the terminated buffer it expects.
    char text[] = "float r; r = rand(0, 1);";
    program->compileAndRun(text, 1, 0);
    ScriptVariable* v = program->findVariable("r", 1);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(program->floatValues[v->slot], 0.49542f, 1e-4f);
    // Tears the program down while the log capture is still active. The program, declared last, is
    // destroyed before the resolver.
    program->dumpVariables();
}

} // namespace
