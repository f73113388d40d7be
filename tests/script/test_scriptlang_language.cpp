// The script language end to end: blocks compiled and run against one
// program, checked through the variables they leave and the errors they log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScriptLangLog.h"
#include "script/KeyWordMan.h"
#include "script/QV_PScript.h"

using scriptlang_test::LogCapture;

namespace {

// Stands in for the program's resolver when no object names are needed: the read position is fixed
// at 0, every value read fails and every write reports success.
class NoObjects : public KeyWordMan
{
public:
    int32_t getReadPosition() override { return 0; }
    void setReadPosition(int32_t) override {}
    bool readValue(const char*, float&) override { return false; }
    bool writeValue(const char*, float) override { return true; }
};

class ScriptLanguage : public testing::Test
{
protected:
    // Each test starts from a new program bound to this resolver. The program is declared after
    // log and resolver, so it is destroyed before both of them.
    void SetUp() override { program = std::make_unique<QV_PScript>(&resolver); }
    void TearDown() override
    {
        // dumpVariables logs the variables and frees the program's storage, as
        // test_scriptlang_program checks. A program that was already torn down in a test is not
        // affected by a second call.
        if (program) program->dumpVariables();
    }
    // compileAndRun takes a writable char pointer, so the source is copied into a zero-terminated
    // buffer. line is the number the first text line has in error messages. The end position 0
    // lets a block run to its close marker or to the end of the text. The result is the count of
    // characters the block used.
    int32_t run(const std::string& source, int32_t line = 1)
    {
        std::vector<char> text(source.begin(), source.end());
        text.push_back(0);
        return program->compileAndRun(text.data(), line, 0);
    }
    // Returns null once the block that declared the name has closed. The explicit length is the
    // name's full length, so the lookup is exact.
    ScriptVariable* var(const char* name)
    {
        return program->findVariable(name, static_cast<int32_t>(std::strlen(name)));
    }
    float f(const char* name)
    {
        ScriptVariable* v = var(name);
        EXPECT_NE(v, nullptr) << name;
        // A missing variable already fails the EXPECT_NE above. The -999 sentinel then also fails
        // the caller's comparison and keeps the test from dereferencing null.
        return v ? program->floatValues[v->slot] : -999.0f;
    }
    int32_t i(const char* name)
    {
        ScriptVariable* v = var(name);
        EXPECT_NE(v, nullptr) << name;
        return v ? program->intValues[v->slot] : -999;
    }
    // The index is not checked here. Tests pass only indices below the array's declared size.
    float element(const char* name, int index)
    {
        ScriptVariable* v = var(name);
        EXPECT_NE(v, nullptr) << name;
        return v ? program->floatArrays[v->slot][index] : -999.0f;
    }
    bool failedWith(int32_t code, int32_t line = 1)
    {
        return log.has("Error in Line " + std::to_string(line) + ": Code " + std::to_string(code));
    }

    LogCapture log;
    NoObjects resolver;
    std::unique_ptr<QV_PScript> program;
};

// isInt selects the int store and an exact comparison; otherwise the float store is compared with
// float tolerance. expected is a double, so whole and fractional results fit in one table.
struct ValueCase
{
    const char* source;
    const char* name;
    bool isInt;
    double expected;
};

} // namespace

TEST_F(ScriptLanguage, ArithmeticTypesAndPrecedence)
{
    const ValueCase cases[] = {
        {"float a, b; a = 1; b = a / 2;", "b", false, 0.5},
        {"int i; i = 7 / 2;", "i", true, 3},
        {"float f; f = 7 / 2;", "f", false, 3.0}, // integer division before the conversion
        {"int i; i = 2.9;", "i", true, 2},
        {"int i; float x; x = 1.5; i = 3 * x;", "i", true, 3},
        {"float x; x = 1 + 2 * 3;", "x", false, 7},
        {"float x; x = (1 + 2) * 3;", "x", false, 9},
        {"float x; x = 10 - 4 - 3;", "x", false, 3}, // left to right
        {"float x; x = -2 * 3;", "x", false, -6},
        {"int s; s = 1 << 33;", "s", true, 2}, // shift count modulo 32
        {"int s; s = 20 >> 2;", "s", true, 5},
        {"int c; c = 3 < 2;", "c", true, 0},
        {"float c; c = 2.5 >= 2;", "c", false, 1.0},
        {"int c; c = 4 != 4;", "c", true, 0},
        {"float a; a = !0.25;", "a", false, 1.0},
        {"int n; n = !0;", "n", true, 1},
        {"float g; g = 1.5f + .5;", "g", false, 2.0},
        {"float x; x = 2; x *= 3; x -= 1; x /= 2;", "x", false, 2.5},
        {"float x = 0.5 * 3;", "x", false, 1.5},
        {"int n; n = 1; ++n;", "n", true, 2},
        // An unrecognised character is skipped; the operand after it replaces the one before.
        {"float a, b, c; b = 1; c = 2; a = b % c;", "a", false, 2},
    };
    for (const ValueCase& c : cases) {
        // Each case gets its own program, because names declared by earlier cases would otherwise
        // clash, for example x as float and later as int.
        program = std::make_unique<QV_PScript>(&resolver);
        run(c.source);
        if (c.isInt)
            EXPECT_EQ(i(c.name), static_cast<int32_t>(c.expected)) << c.source;
        else
            EXPECT_FLOAT_EQ(f(c.name), static_cast<float>(c.expected)) << c.source;
        // Frees the case's program before the next one replaces it. After the last case, TearDown
        // calls dumpVariables once more on the torn-down program.
        program->dumpVariables();
    }
}

TEST_F(ScriptLanguage, AssignmentsAndPostfix)
{
    run("float x, y; x = y = 3;");
    EXPECT_FLOAT_EQ(f("x"), 3.0f);
    EXPECT_FLOAT_EQ(f("y"), 0.0f); // the middle name is only a target
    // The postfix form hands q the old value 5 and only then increments p to 6.
    run("float p, q; p = 5; q = p++;");
    EXPECT_FLOAT_EQ(f("q"), 5.0f);
    EXPECT_FLOAT_EQ(f("p"), 6.0f);
}

TEST_F(ScriptLanguage, ArraysAndInitialisers)
{
    // An initialiser shorter than the array leaves the remaining elements at zero, here t[2].
    run("float t[3] = {1, 2};");
    EXPECT_FLOAT_EQ(element("t", 0), 1.0f);
    EXPECT_FLOAT_EQ(element("t", 1), 2.0f);
    EXPECT_FLOAT_EQ(element("t", 2), 0.0f);
    // t survives from the previous block. k + 1 = 2, so t[2] becomes 7. t[9] is outside the three
    // elements and reads 0, so r = 7 + 0.
    run("int k; k = 1; t[k + 1] = 7; float r; r = t[2] + t[9];"); // out of range reads 0
    EXPECT_FLOAT_EQ(element("t", 2), 7.0f);
    EXPECT_FLOAT_EQ(f("r"), 7.0f);
    run("t[5] = 3;"); // out of range write is ignored
    EXPECT_FLOAT_EQ(element("t", 0), 1.0f);
}

TEST_F(ScriptLanguage, ConditionsAndLoops)
{
    // The branch is not taken for a condition of 0.5, and x keeps its initial 0.
    run("float x, a; if ( 0.5 ) x = 1;");
    EXPECT_FLOAT_EQ(f("x"), 0.0f);
    run("x = 1; if (x) a = 1; else a = 2;");
    EXPECT_FLOAT_EQ(f("a"), 1.0f);
    run("x = 0; if (x) a = 1; else a = 2;");
    EXPECT_FLOAT_EQ(f("a"), 2.0f);
    // With a space after if, doubled parentheses compile. The form "if((" with no space is one of
    // the compile error cases.
    run("if ((x < 1)) { a = 5; }");
    EXPECT_FLOAT_EQ(f("a"), 5.0f);

    // The body adds 0 + 1 + 2 + 3 = 6. The i declared in the loop header belongs to the loop's
    // scope.
    run("float sum; for (int i = 0; i < 4; i++) sum += i;");
    EXPECT_FLOAT_EQ(f("sum"), 6.0f);
    EXPECT_EQ(var("i"), nullptr); // the loop variable is gone after the loop
    // break leaves the loop when n first exceeds 4, before the n++ step runs, so n stays 5.
    run("int n; for (n = 0; n < 100; n++) { if (n > 4) break; }");
    EXPECT_EQ(i("n"), 5);
}

TEST_F(ScriptLanguage, BlockScopesAndSharedStateAcrossBlocks)
{
    run("{ float x; x = 1; }");
    EXPECT_EQ(var("x"), nullptr);
    run("{ float x; } float kept; kept = 4;");
    // Three float slots are in use: the x of the first block, the x of the second block and kept.
    // A closed block's slot is not handed out again.
    EXPECT_EQ(program->numFloats, 3); // each x had its own slot
    // kept keeps its value of 4 from the previous run, so it becomes 8.
    run("kept = kept * 2;");          // the next block sees the earlier variable
    EXPECT_FLOAT_EQ(f("kept"), 8.0f);
}

TEST_F(ScriptLanguage, ScriptFunctionsAcrossBlocks)
{
    run("float half(float v) { return v / 2; } float h; h = half(5);");
    EXPECT_FLOAT_EQ(f("h"), 2.5f);
    // half(2.5) + 1 = 1.25 + 1 = 2.25.
    run("h = half(h) + 1;"); // defined in an earlier block of the same text
    EXPECT_FLOAT_EQ(f("h"), 2.25f);
    run("int twice(int n) { n * 2; } int t; t = twice(4);"); // no return: last statement's value
    EXPECT_EQ(i("t"), 8);
}

TEST_F(ScriptLanguage, CommentsAndEmptyBlocks)
{
    // A block of nothing but comments and empty statements declares no variables.
    const int32_t before = program->numFloats;
    run("// nothing here\n/* nor\n here */ ;;");
    EXPECT_EQ(program->numFloats, before);
    // The count covers "// nothing here", which is 15 characters. The count stops before the
    // newline.
    EXPECT_TRUE(log.has("Commented out 15 chars in line 1!"));
    // Both commented-out assignments are skipped, so c keeps the 3 from the statement between
    // them.
    run("float c; /* a = 1; */ c = 3; // c = 4;\n");
    EXPECT_FLOAT_EQ(f("c"), 3.0f);
}

TEST_F(ScriptLanguage, CompilationErrorsReportCodeAndRunNothing)
{
    struct ErrorCase
    {
        const char* source;
        int32_t code;
    };
    const ErrorCase cases[] = {
        {"float a = 1, b = 2;", -39},
        {"float a[4], b;", -12},
        {"float t[0];", -13},
        {"float t[2] = {1, 2, 3};", -53},
        {"float x; float x;", -3},
        {"float x; x = 1.2.3;", -7},
        {"float x; x = 3f;", -8},
        {"float x; x = +1;", -30},
        {"float a, x; if((a > 0)) x = 1;", -56},
        {"float f() { return 1; }", -71},
        {"float f(float  a) { return a; }", -71},
        {"return 1;", -74},
        {"float x; else x = 1;", -58},
        {"nosuch(1);", -63},
        {"float x; x = sin(1, 2);", -67},
        {"float x; x = Unknown.Thing;", -68},
    };
    for (const ErrorCase& c : cases) {
        program = std::make_unique<QV_PScript>(&resolver);
        log.clear();
        run(c.source);
        EXPECT_TRUE(failedWith(c.code)) << c.source;
        program->dumpVariables();
    }
}

TEST_F(ScriptLanguage, FailedBlockLeavesEarlierResultsAndLineNumbers)
{
    run("float x; x = 1;");
    log.clear();
    // The error is on the third line of the text; nothing of this block runs.
    run("x = 2;\n\r\nx = 3f;", 10);
    EXPECT_TRUE(failedWith(-8, 12));
    // The failed block's first statement x = 2 did not run either, so x keeps the 1 from the
    // earlier block.
    EXPECT_FLOAT_EQ(f("x"), 1.0f);
    run("x = 5;"); // the program keeps working after a failure
    EXPECT_FLOAT_EQ(f("x"), 5.0f);
}

TEST_F(ScriptLanguage, BlockEndsAtItsCloseMarker)
{
    const std::string block = "float x; x = 1; ?>";
    const int32_t used = run(block + " x = 2; not script text");
    // The used count ends just after "?>", so the trailing text is never compiled and x = 2 never
    // happens.
    EXPECT_EQ(used, static_cast<int32_t>(block.size()));
    EXPECT_FLOAT_EQ(f("x"), 1.0f);
    // A lone "?" is reported and ignored.
    log.clear();
    // A "?" not followed by ">" is logged as an unsupported operator. The block still compiles and
    // runs.
    run("x = 3 ? 4;");
    EXPECT_TRUE(log.has("Conditional Operator not yet implemented. Line 1"));
}

TEST_F(ScriptLanguage, StrayCharactersAreLoggedAndSkipped)
{
    run("float y; y = 4; #\n@ y = 5;");
    EXPECT_TRUE(log.has("ERROR: Unknown instruction in Line 1: '#'"));
    EXPECT_TRUE(log.has("ERROR: Unknown instruction in Line 2: '@'"));
    EXPECT_FLOAT_EQ(f("y"), 5.0f);
    log.clear();
    run("y = 6;\x01 \xC3\xA9");
    // Byte 1 is reported by its numeric value. The high bytes after it do not stop y = 6 from
    // running.
    EXPECT_TRUE(log.has("Ouch, read character 1 on line 1"));
    EXPECT_FLOAT_EQ(f("y"), 6.0f);
}

TEST_F(ScriptLanguage, MisplacedControlWords)
{
    struct ErrorCase
    {
        const char* source;
        int32_t code;
    };
    const ErrorCase cases[] = {
        {"break;", -62},
        {"float x; if (x) break;", -73},
        {"float x; x = if (x) x = 1;", -46},
        {"int n; for (n = 0; n < 3; n++) break", -61},
        {"float g(float a) { float h(float b) { return b; } return a; }", -70},
    };
    // Each source misuses break, if or a function definition in a different way. A fresh program
    // per case keeps the error codes apart.
    for (const ErrorCase& c : cases) {
        program = std::make_unique<QV_PScript>(&resolver);
        log.clear();
        run(c.source);
        EXPECT_TRUE(failedWith(c.code)) << c.source;
        program->dumpVariables();
    }
}
