// Bounds of one script text: nesting depth, the work of one run, the memory
// its arrays may declare, and reading that stops at the end of the text.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptLangLog.h"
#include "script/QV_PScript.h"
#include "script/QV_ScriptLang.h"

namespace {

struct PlainResolver : KeyWordMan
{
    int32_t getReadPosition() override { return 0; }
    void setReadPosition(int32_t) override {}
    bool readValue(const char*, float&) override { return false; }
    bool writeValue(const char*, float) override { return true; }
};

std::string fixture(const char* name)
{
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/readers/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of a reproducer after its "<?", as the state reader hands it on.
std::string blockOf(const std::string& text) { return text.compare(0, 2, "<?") == 0 ? text.substr(2) : text; }

std::string repeat(const std::string& piece, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += piece;
    return r;
}

// One construct nested n levels deep, wrapped in a block that declares what it uses.
struct Nesting
{
    const char* name;
    std::string (*make)(int n);
};
const Nesting kNestings[] = {
    {"parentheses", [](int n) { return "float a; a = " + repeat("(", n) + "1" + repeat(")", n) + ";"; }},
    {"calls", [](int n) { return "float a; a = " + repeat("abs(", n) + "1" + repeat(")", n) + ";"; }},
    {"indices", [](int n) { return "int t[4]; int a; a = " + repeat("t[", n) + "1" + repeat("]", n) + ";"; }},
    {"if bodies", [](int n) { return "int a; " + repeat("if (1) ", n) + "a = 1;"; }},
    {"braced if bodies", [](int n) { return "int a; " + repeat("if (1) { ", n) + "a = 1;" + repeat(" }", n); }},
    {"for bodies", [](int n) { return "int a; " + repeat("for (a = 0; a < 1; a++) ", n) + "a = 1;"; }},
    {"blocks", [](int n) { return "int a; " + repeat("{ ", n) + "a = 1;" + repeat(" }", n); }},
};

class ScriptLimits : public testing::Test
{
protected:
    scriptlang_test::LogCapture log;
    PlainResolver resolver;
    std::unique_ptr<QV_PScript> program = std::make_unique<QV_PScript>(&resolver);

    ~ScriptLimits() override { program->dumpVariables(); }

    // Compiles and runs a block from a heap copy of exactly its size, as the
    // state reader does, so that reading past its end is an address fault.
    int32_t run(const std::string& source)
    {
        std::unique_ptr<char[]> text(new char[source.size() + 1]);
        std::memcpy(text.get(), source.c_str(), source.size() + 1);
        return program->compileAndRun(text.get(), 1, 0);
    }
    void fresh()
    {
        program->dumpVariables();
        program = std::make_unique<QV_PScript>(&resolver);
        log.clear();
    }
    bool logged(const std::string& piece) { return scriptlang_test::logText().find(piece) != std::string::npos; }
    std::string codeLine(int code) { return "Code " + std::to_string(code); }
};

} // namespace

TEST_F(ScriptLimits, NestingDeeperThanTheLimitIsRefusedWithItsCode)
{
    const std::string refused = "ERROR: nesting deeper than " + std::to_string(QVS_MaxNesting) + " levels";
    for (const Nesting& n : kNestings) {
        fresh();
        run(n.make(QVS_MaxNesting - 4));
        EXPECT_FALSE(logged("Error in Line")) << n.name << " within the limit";
        fresh();
        run(n.make(QVS_MaxNesting + 1));
        EXPECT_TRUE(logged(codeLine(QVS_ErrNestingTooDeep))) << n.name;
        EXPECT_TRUE(logged(refused)) << n.name;
    }
    // The reproducer: 400 parentheses. The program stays usable afterwards.
    fresh();
    run(blockOf(fixture("script-paren-400.txt")));
    EXPECT_TRUE(logged(codeLine(QVS_ErrNestingTooDeep)));
    run("float b; b = 3;");
    ScriptVariable* b = program->findVariable("b", 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(program->floatValues[b->slot], 3.0f);
}

namespace {

struct StackJob
{
    std::string source;
    bool done = false;
};

void* compileOnThread(void* arg)
{
    auto* job = static_cast<StackJob*>(arg);
    PlainResolver resolver;
    auto program = std::make_unique<QV_PScript>(&resolver);
    std::vector<char> text(job->source.begin(), job->source.end());
    text.push_back(0);
    program->compileAndRun(text.data(), 1, 0);
    program->dumpVariables();
    job->done = true;
    return nullptr;
}

} // namespace

// A host may read a state text on a worker thread with a small stack: the
// deepest texts the compiler accepts, and the deepest script recursion the
// machine allows, run on a 256 KB stack (more under the address sanitizer,
// whose frames are several times larger).
TEST_F(ScriptLimits, DeepestAcceptedTextsFitASmallStack)
{
#if defined(__SANITIZE_ADDRESS__)
    const size_t stackBytes = 1024 * 1024;
#else
    const size_t stackBytes = 256 * 1024;
#endif
    std::vector<std::string> sources;
    for (const Nesting& n : kNestings) sources.push_back(n.make(QVS_MaxNesting - 2));
    sources.push_back("float r(float v) { return r(v + 1); } float a; a = r(1);");
    sources.push_back("float g(float v) { return v; } float a; a = g(" + repeat("g(", QVS_MaxNesting - 4) + "1" +
                      repeat(")", QVS_MaxNesting - 4) + ");");
    for (const std::string& source : sources) {
        StackJob job{source};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stackBytes);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, compileOnThread, &job), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(job.done) << source.substr(0, 40);
    }
}

TEST_F(ScriptLimits, OneRunIsBoundedCallsIncluded)
{
    // The reproducer recurses without end and doubles its calls per level:
    // the run stops and counts each call against the limit.
    run(blockOf(fixture("script-exp-recursion.txt")));
    EXPECT_TRUE(logged("stopped machine after 100000 instruction chains"));
    EXPECT_LE(program->chainCount, 100001);

    // Bounded depth, exponential calls: 2^40 calls are cut off at the limit,
    // and statements before the call have run.
    fresh();
    run("float before; before = 1; int f(int n) { if (n < 1) return 1; return f(n - 1) + f(n - 1); } int x; "
        "x = f(40);");
    EXPECT_TRUE(logged("stopped machine after 100000 instruction chains"));
    EXPECT_LE(program->chainCount, 100001);
    EXPECT_EQ(program->floatValues[program->findVariable("before", 6)->slot], 1.0f);

    // A modest recursion still computes its value.
    fresh();
    run("int f(int n) { if (n < 1) return 1; return f(n - 1) + f(n - 1); } int x; x = f(10);");
    EXPECT_FALSE(logged("stopped machine"));
    EXPECT_EQ(program->intValues[program->findVariable("x", 1)->slot], 1024);
}

TEST_F(ScriptLimits, ArraysOfOneProgramShareASixteenMebibyteCap)
{
    run(blockOf(fixture("script-bigarray-1.txt")));
    EXPECT_TRUE(logged("OUT OF MEMORY ERROR: can't create float array b[ 99999999 ]"));
    EXPECT_TRUE(logged(codeLine(QVS_ErrCannotCreate)));
    EXPECT_EQ(program->numFloatArrays, 0);

    // Exactly the cap in two arrays is fine; one more element is not, in
    // either kind, and in a later block of the same text too.
    fresh();
    run("float a[2097152]; int b[2097152]; b[2097151] = 5;");
    EXPECT_FALSE(logged("Error in Line"));
    EXPECT_EQ(program->intArrays[0][2097151], 5);
    run("int c[1];");
    EXPECT_TRUE(logged("OUT OF MEMORY ERROR: can't create int array c[ 1 ]"));
    EXPECT_EQ(program->arrayBytes, QVS_MaxArrayBytes);
}

TEST_F(ScriptLimits, TextEndingInsideAParameterListIsRefusedWithoutOverRead)
{
    for (const char* name : {"script-funcargs-eof.txt", "script-funcargs-eof2.txt"}) {
        fresh();
        run(blockOf(fixture(name)));
        EXPECT_TRUE(logged(codeLine(QVS_ErrParameterList))) << name;
    }
}
