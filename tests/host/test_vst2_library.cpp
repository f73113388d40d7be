// The built plug-in library as a host sees it: exactly the intended entry
// points are exported, and copies of the one file under each edition's name
// load through the effect entry as that edition.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/host/FakeVst2Host.h"

#ifdef QV_PLUGIN_LIBRARY

namespace fs = std::filesystem;
using namespace qvst2;

namespace {

// Names of the defined dynamic symbols; C++ names demangled, without their
// parameter lists.
std::set<std::string> exportedNames(const std::string& library)
{
    // A std::set keeps one entry per name whatever order the lines come in, so the comparison
    // below checks the exported set and not the listing order.
    std::set<std::string> names;
    // The path is put in single quotes so that spaces in it reach the command intact; error output
    // is discarded, so a missing tool or unreadable file gives an empty set and the test fails on
    // the comparison instead of stopping.
    const std::string command = "nm -D --defined-only -C '" + library + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Without a pipe the empty set comes back, which can never equal the expected set.
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // "address type name"
        const size_t first = text.find(' ');
        // The name starts after the second space: in "0000000000001130 T VSTPluginMain" the spaces
        // sit at 16 and 18, so the name begins at 19; a line with fewer than two spaces is
        // skipped.
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second == std::string::npos) continue;
        std::string name = text.substr(second + 1);
        // Cutting at the first parenthesis turns "QV_VST_base::processReplacing3898(float**,
        // float**, int)" into the bare qualified name the expected set lists.
        const size_t paren = name.find('(');
        if (paren != std::string::npos) name = name.substr(0, paren);
        names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

} // namespace

// Equality, not inclusion: an extra exported symbol fails the test as surely as a missing one.
TEST(Vst2Library, ExportsExactlyTheEntryPoints)
{
    const std::set<std::string> expected = {
        "VSTPluginMain",
        "main", // effect format
        "GetPluginFactory",
        "ModuleEntry",
        "ModuleExit", // component format
        "InitDll",
        "ExitDll",
        "getPlugName",
        "getBuildNo",
        "resolveShortcut",
        "Function1",
        "Function2",
        "QV_VST3_Processor::process3898",
        "QV_VST_base::processReplacing3898",
        "ACFRegisterPlugin", // AAX registration (our own layer)
    };
    // Without QV_PLUGIN_LIBRARY, which names the built library, none of these tests is compiled.
    EXPECT_EQ(exportedNames(QV_PLUGIN_LIBRARY), expected);
}

TEST(Vst2Library, EachCopyLoadsAsTheEditionOfItsFileName)
{
    // The process id in the folder name keeps parallel runs from sharing copies.
    const fs::path folder = fs::temp_directory_path() / ("qv-vst2-copies-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct Case
    {
        const char* file;
        int32_t code;
        bool synth;
    };
    // The file name alone tells the copies apart, since each is byte for byte the same library;
    // only the third is expected to report itself as an instrument.
    const Case cases[] = {
        {"Vellumcrest.so", 0x51564551, false},
        {"VellumcrestR9.so", 0x52494439, false},
        {"VellumcrestKT.so", 0x44455A45, true},
    };
    for (const Case& c : cases) {
        const fs::path copy = folder / c.file;
        fs::copy_file(QV_PLUGIN_LIBRARY, copy, fs::copy_options::overwrite_existing);
        // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here with the
        // loader's message.
        void* handle = ::dlopen(copy.c_str(), RTLD_LOCAL | RTLD_NOW);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto entry = reinterpret_cast<FakeVst2Host::Entry>(::dlsym(handle, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(entry), ::dlsym(handle, "main")) << "one function under two names";
        {
            // The host lives in its own scope so it is gone before dlclose unloads the code it
            // called into.
            FakeVst2Host host;
            Effect* e = host.load(entry);
            ASSERT_NE(e, nullptr) << c.file;
            EXPECT_EQ(e->uniqueId, c.code) << c.file;
            EXPECT_EQ((e->flags & k_flagIsSynth) != 0, c.synth) << c.file;
            host.start();
            // The buffers are sized from the channel counts the loaded effect reports, 256 frames
            // each.
            std::vector<std::vector<float>> in(size_t(e->numInputs), std::vector<float>(256, 0.1f));
            std::vector<std::vector<float>> out(size_t(e->numOutputs), std::vector<float>(256, 0.0f));
            host.process(in, out);
            const std::vector<char> chunk = host.getChunk();
            EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 5), "#pgm=");
        }
        ::dlclose(handle);
    }
    // All copies are loaded and unloaded by now, so the folder can go.
    fs::remove_all(folder);
}

#endif
