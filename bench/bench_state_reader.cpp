// Cost of reading state texts that once took quadratic time: many "$$$$"
// markers, many script openings, and many complex value lines over a long
// chunk list. Each runs at two sizes; the time per byte should stay flat.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "params/QV_BinaryCodec.h"
#include "params/QV_ParaMan.h"
#include "platform/os/QV_Os.h"

namespace {

void quiet(const char*) {}

// One engine, built on the first call and shared by every benchmark; the lambda runs once, and the
// engine is never deleted.
EQ_AudioMan& engine()
{
    static EQ_AudioMan* e = [] {
        // Static because mkdtemp rewrites the XXXXXX in place; if the call fails, QV_FOLDER_ROOT
        // is left as it was.
        static char root[] = "/tmp/qv_bench_state_XXXXXX";
        if (const char* made = mkdtemp(root)) setenv("QV_FOLDER_ROOT", made, 1);
        // The sink is set before the engine is built, so the engine's own output is dropped too.
        QV_Os::setDebugOutputSink(quiet);
        auto* made = new EQ_AudioMan(EQ_AudioMan::k_codeDEZE);
        made->setHostName("Bench");
        made->setApiName("VST3");
        made->initialize();
        return made;
    }();
    return *e;
}

void read(benchmark::State& state, const std::string& text)
{
    EQ_AudioMan& e = engine();
    for (auto _ : state) e.setStateInfo(text.data(), static_cast<int32_t>(text.size()), 0);
    // Bytes per iteration times iterations, so the report shows bytes per second, a figure that
    // should match at both sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

std::string repeated(const char* piece, size_t bytes)
{
    // Appends whole pieces until the text holds at least bytes: 60,000 bytes is exactly 10,000
    // "$$$$1 " markers, and 160,000 bytes is 80,000 "<?" openings.
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

void BM_ManyBinaryMarkers(benchmark::State& state)
{
    read(state, "#defaults=no\n" + repeated("$$$$1 ", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ManyBinaryMarkers)->Arg(60000)->Arg(480000)->Unit(benchmark::kMillisecond);

void BM_ManyScriptOpenings(benchmark::State& state)
{
    read(state, "#defaults=no\n" + repeated("<?", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ManyScriptOpenings)->Arg(160000)->Arg(1280000)->Unit(benchmark::kMillisecond);

// range(0) complex value lines, each naming the last of 62,500 chunks.
void BM_ComplexLinesOverManyChunks(benchmark::State& state)
{
    constexpr int32_t chunks = 62500;
    // 62,500 chunks of 16 zero bytes, 1,000,000 bytes in all, each starting with the four bytes of
    // magic.
    std::vector<char> data(static_cast<size_t>(chunks) * 16, 0);
    const uint32_t magic = 0x51566263u;
    for (int32_t c = 0; c < chunks; ++c) std::memcpy(data.data() + 16 * c, &magic, 4);
    std::string section(
        static_cast<size_t>(QV_BinaryCodec::encodedLength(data.data(), static_cast<int32_t>(data.size()))), ' ');
    QV_BinaryCodec::encode(section.data(), data.data(), static_cast<int32_t>(data.size()));
    std::string text = "#defaults=no\n#cm=VCC\n";
    // Each line names chunk 62499, the last one.
    for (int64_t i = 0; i < state.range(0); ++i) text += "MTunT=" + std::to_string(chunks - 1) + "\n";
    // The encoded binary follows a blank line and a $$$$ marker with the decoded size, 1000000.
    text += "\n$$$$" + std::to_string(data.size()) + "\n" + section + "\n";
    read(state, text);
}
BENCHMARK(BM_ComplexLinesOverManyChunks)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace
