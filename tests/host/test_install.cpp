// The installed plug-ins as a new user meets them: each component installed
// on its own into a temporary prefix, then loaded from the installed files
// only (a fresh, empty home folder, no per-user data) as VST3 and as VST2.
// Every edition's editor must find the skin that was installed with it, and
// a scan, a state load and an editor opening and closing print nothing on
// standard error.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SkinCoverage.h"
#include "support/TempFolder.h"
#include "support/host/FakeVst2Host.h"
#include "support/host/FakeVst3Host.h"

#if defined(QV_PLUGIN_LIBRARY) && defined(QV_CMAKE_COMMAND) && defined(QV_BUILD_DIR)

namespace fs = std::filesystem;
using namespace qvst2;

namespace {

struct Edition
{
    const char* name; // the VST2 file's and the skin's name
    const char code[5];
};
const Edition k_editions[] = {{"Vellumcrest", "QVEQ"}, {"VellumcrestR9", "RID9"}, {"VellumcrestKT", "DEZE"}};

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the life of the object (unset: null).
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name)) saved = std::make_unique<std::string>(old);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::unique_ptr<std::string> saved;
};

// What a plug-in copy prints on standard error while action runs.
std::string stderrOf(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// The value of a cache entry of a build folder, or "".
std::string cacheValue(const std::string& buildDir, const std::string& name)
{
    std::istringstream lines(readText(buildDir + "/CMakeCache.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + ":", 0) != 0) continue;
        if (const size_t eq = line.find('='); eq != std::string::npos) return line.substr(eq + 1);
    }
    return "";
}

// Every installed library under folder, relative to it.
std::vector<std::string> librariesUnder(const std::string& folder)
{
    std::vector<std::string> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".so")
            found.push_back(e.path().lexically_relative(folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// What a command prints on standard output.
std::string outputOf(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

fakevst3::Iid classId(bool processor, const char (&code)[5])
{
    const uint32_t word4 = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
    return fakevst3::iid(0xd39d5b69, 0xd6af42fa, processor ? 0x12345678 : 0x84af4ac8, word4);
}

// The arguments that configure build from the project holding only the
// install rules (tests/fixtures/install), with library and this build's strip
// program standing in for a build of the whole tree there: that configures in
// a moment, a scratch build of the tree in minutes on a busy machine.
std::string installProjectArguments(const std::string& build, const std::string& library)
{
    return " -S '" QV_FIXTURES_DIR "/install' -B '" + build + "' -G '" + cacheValue(QV_BUILD_DIR, "CMAKE_GENERATOR") +
           "' -DCMAKE_MAKE_PROGRAM='" + cacheValue(QV_BUILD_DIR, "CMAKE_MAKE_PROGRAM") + "' -DQV_PLUGIN_LIBRARY='" +
           library + "' -DCMAKE_STRIP='" + cacheValue(QV_BUILD_DIR, "CMAKE_STRIP") + "'";
}

// A small file in folder that the install takes for the plug-in library,
// where a test keeps only the books of an install: each install copies the
// library four times, and copying the built one (tens of MB) took most of an
// install's time on a busy machine.
std::string standInLibrary(const std::string& folder)
{
    const std::string file = folder + "/Vellumcrest.so";
    std::ofstream(file) << "a stand-in for the plug-in library";
    return file;
}

// A build folder of the install rules in a temporary folder, with a home
// folder of its own; it installs the built library where a test loads or
// strips it, else a stand-in. Commands run with their output in log.
struct ScratchBuild
{
    explicit ScratchBuild(const char* name, bool builtLibrary = false)
        : folder(name), source(cacheValue(QV_BUILD_DIR, "CMAKE_HOME_DIRECTORY")), build(folder.path() + "/build"),
          home(folder.path() + "/home"), log(folder.path() + "/log"),
          cmake(std::string("env -u DESTDIR HOME='") + home + "' '" + QV_CMAKE_COMMAND + "'"),
          uninstall("'" + source + "/scripts/uninstall.sh' '" + build + "'"),
          library(builtLibrary ? std::string(QV_PLUGIN_LIBRARY) : standInLibrary(folder.path()))
    {
        fs::create_directories(home);
    }
    // The exit status of a command (-1: it did not end by itself).
    int status(const std::string& command) const
    {
        const int rc = std::system((command + " > '" + log + "' 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    bool run(const std::string& command) const
    {
        const bool ok = status(command) == 0;
        EXPECT_TRUE(ok) << command << "\n" << readText(log);
        return ok;
    }
    bool configure() const { return !source.empty() && run(cmake + installProjectArguments(build, library)); }

    qv_test::TempFolder folder;
    const std::string source, build, home, log, cmake, uninstall, library;
};

class InstalledPlugins : public ::testing::Test
{
protected:
    // Installed from a scratch build: an install from this build folder
    // would put the records of a temporary prefix in place of the user's own
    // install there, and scripts/uninstall.sh would then miss that install.
    static void SetUpTestSuite()
    {
        scratch = new ScratchBuild("qv_install_", true);
        folder = &scratch->folder;
        const bool configured = scratch->configure();
        for (const char* component : {"vst3", "vst2"}) {
            const std::string prefix = folder->path() + "/" + component;
            const std::string command = scratch->cmake + " --install '" + scratch->build + "' --component " +
                                        component + " --prefix '" + prefix + "' > '" + prefix + ".log' 2>&1";
            installed[component] = configured && std::system(command.c_str()) == 0;
        }
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
        folder = nullptr;
    }

    void SetUp() override
    {
        for (const char* name :
             {"HOME", "QV_FOLDER_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "DISPLAY", "QV_DEBUG"})
            env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        freshHome();
    }
    void TearDown() override
    {
        // Restored in the reverse order of saving.
        while (!env.empty()) env.pop_back();
    }

    // A fresh, empty home for the next loaded copy; its debug log goes to
    // home/Vellumcrest.log because that file exists.
    void freshHome()
    {
        static int count = 0;
        home = folder->path() + "/home" + std::to_string(++count);
        fs::create_directories(home);
        std::ofstream(home + "/Vellumcrest.log").flush();
        ::setenv("HOME", home.c_str(), 1);
    }

    std::string log() const { return readText(home + "/Vellumcrest.log"); }
    // The editor loaded the skin from the installed Data folder.
    void expectSkinFrom(const std::string& data, const char* edition)
    {
        const std::string text = log();
        EXPECT_EQ(text.find("No GUI resources"), std::string::npos) << edition << "\n" << text;
        // The log names the setup text in the framework's form ('\\' separators).
        std::string setup = data + "/Scripts/" + edition + ".txt";
        std::replace(setup.begin(), setup.end(), '/', '\\');
        EXPECT_NE(text.find("LOADING " + setup), std::string::npos) << edition << "\n" << text;
        // The skin editor's panels lie beside the editions' setups.
        EXPECT_TRUE(fs::is_regular_file(data + "/Scripts/EditorSetup.txt")) << data;
        EXPECT_TRUE(fs::is_regular_file(data + "/Scripts/PreferencesMenu.txt")) << data;
        // Nothing came from or went to the per-user data folder's skins.
        EXPECT_FALSE(fs::exists(home + "/.local/share/tessik/Vellumcrest/Data/Scripts/" + edition + ".txt"));
    }

    static ScratchBuild* scratch;
    static const qv_test::TempFolder* folder;
    static std::map<std::string, bool> installed;
    std::string home;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

ScratchBuild* InstalledPlugins::scratch = nullptr;
const qv_test::TempFolder* InstalledPlugins::folder = nullptr;
std::map<std::string, bool> InstalledPlugins::installed;

} // namespace

TEST_F(InstalledPlugins, Vst3BundleListsEachEditionOnceAndOpensItsEditors)
{
    ASSERT_TRUE(installed["vst3"]) << readText(folder->path() + "/vst3.log");
    const std::string contents = folder->path() + "/vst3/lib/vst3/Vellumcrest.vst3/Contents";
    const std::string library = contents + "/x86_64-linux/Vellumcrest.so";
    // One bundle, nothing else in the folder.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder->path() + "/vst3/lib/vst3"))
        entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"Vellumcrest.vst3"});

    void* lib = nullptr;
    void* factory = nullptr;
    bool (*exit)() = nullptr;
    const std::string scanOutput = stderrOf([&] {
        lib = dlopen(library.c_str(), RTLD_LOCAL | RTLD_LAZY);
        if (!lib) return;
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"));
        auto getFactory = reinterpret_cast<void* (*)()>(dlsym(lib, "GetPluginFactory"));
        if (entry && exit && getFactory && entry(lib)) factory = getFactory();
    });
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_NE(factory, nullptr);

    // The factory lists each edition's processor exactly once.
    const int32_t classes = fakevst3::call<int32_t>(factory, fakevst3::slot::countClasses);
    for (const Edition& e : k_editions) {
        int found = 0;
        for (int32_t i = 0; i < classes; ++i) {
            qvst3::PClassInfo info{};
            ASSERT_EQ(fakevst3::call<int32_t>(factory, fakevst3::slot::getClassInfo, i, &info), 0);
            if (std::memcmp(info.cid, classId(true, e.code).data(), 16) == 0) ++found;
        }
        EXPECT_EQ(found, 1) << e.name;
    }

    for (const Edition& e : k_editions) {
        SCOPED_TRACE(e.name);
        std::string err = stderrOf([&] {
            auto inst = std::make_unique<fakevst3::Instance>(factory, classId(true, e.code).data());
            if (!inst->ok() || !inst->createController()) return;
            inst->setup(48000.0, 256);
            inst->activate(true);
            inst->processing(true);
            const std::vector<uint8_t> state = inst->getState();
            inst->setState(state);
            void* view = fakevst3::call<void*>(inst->controller, fakevst3::slot::createView, "editor");
            if (view) {
                // No display: the window stays closed, but the editor starts as in a host.
                fakevst3::call<int32_t>(view, 4 /* attached */, reinterpret_cast<void*>(uintptr_t{0x4242}),
                                        "X11EmbedWindowID");
                fakevst3::call<int32_t>(view, 5 /* removed */);
                fakevst3::release(view);
            }
            inst->processing(false);
            inst->activate(false);
        });
        expectSkinFrom(contents + "/Resources/Data", e.name);
#ifdef NDEBUG
        EXPECT_EQ(err, "");
#endif
    }
#ifdef NDEBUG
    EXPECT_EQ(scanOutput, "");
#endif
    EXPECT_EQ(fakevst3::release(factory), 0u);
    EXPECT_TRUE(exit());
    EXPECT_EQ(dlclose(lib), 0);
}

TEST_F(InstalledPlugins, Vst2FilesOpenTheirEditorsWithTheSkinBesideThem)
{
    ASSERT_TRUE(installed["vst2"]) << readText(folder->path() + "/vst2.log");
    const std::string dir = folder->path() + "/vst2/lib/vst";
    for (const Edition& e : k_editions) {
        SCOPED_TRACE(e.name);
        freshHome();
        const std::string library = dir + "/" + e.name + ".so";
        void* lib = dlopen(library.c_str(), RTLD_LOCAL | RTLD_LAZY);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto entry = reinterpret_cast<FakeVst2Host::Entry>(dlsym(lib, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        std::vector<char> chunk;
        {
            // A scan as hosts make one: open, names, suspend without resume, close.
            FakeVst2Host scan;
            const std::string err = stderrOf([&] {
                if (!scan.load(entry)) return;
                scan.text(k_effGetEffectName);
                scan.text(k_effGetVendorString);
                scan.dispatch(k_effGetPlugCategory);
                scan.dispatch(k_effMainsChanged, 0, 0);
                scan.close();
            });
#ifdef NDEBUG
            EXPECT_EQ(err, "");
#endif
        }
        FakeVst2Host host;
        const std::string err = stderrOf([&] {
            if (!host.load(entry)) return;
            host.start();
            chunk = host.getChunk();
            host.setChunk(chunk);
            host.dispatch(k_effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x4242}));
            host.dispatch(k_effEditIdle);
            host.dispatch(k_effEditClose);
            host.close();
        });
        EXPECT_FALSE(chunk.empty());
        expectSkinFrom(dir + "/Vellumcrest.resources/Data", e.name);
#ifdef NDEBUG
        EXPECT_EQ(err, "");
#endif
        EXPECT_EQ(dlclose(lib), 0);
    }
}

// The snapshot command's coverage check on the installed skins, the folders
// a user names: the three editions' setups share one Scripts folder there,
// and each edition is checked against its own setup only.
TEST_F(InstalledPlugins, CoverageCheckPassesOnTheInstalledSkins)
{
    const struct
    {
        const char* component;
        std::string data;
    } installs[] = {
        {"vst3", folder->path() + "/vst3/lib/vst3/Vellumcrest.vst3/Contents/Resources/Data"},
        {"vst2", folder->path() + "/vst2/lib/vst/Vellumcrest.resources/Data"},
    };
    for (const auto& install : installs) {
        ASSERT_TRUE(installed[install.component]) << readText(folder->path() + "/" + install.component + ".log");
        for (const Edition& e : k_editions) {
            SCOPED_TRACE(std::string(install.component) + " " + e.code);
            std::string report, error;
            EXPECT_EQ(runCoverageCommand(e.code, install.data, report, error), 0) << report << error;
        }
    }
}

// Where `cmake --install build` puts the plug-ins after each configure of a
// build folder: the default prefix means the per-user folders of whoever
// configured it last, also when that was another HOME (never a home folder's
// lib/), while a prefix given on the command line stays through later
// configures until it is removed again. Each install goes to a fresh DESTDIR
// that holds an earlier installation's per-edition bundle, which goes. Then a
// prefix given to the install that names the home folder, however spelled,
// means the per-user folders too; any other folder its lib/.
TEST(InstallPrefix, TheDefaultFollowsTheLastConfiguresHomeAndAGivenPrefixStays)
{
    qv_test::TempFolder folder("qv_prefix_");
    const std::string build = folder.path() + "/build";
    const std::string library = standInLibrary(folder.path());
    const std::string log = folder.path() + "/log";
    const auto run = [&](const std::string& command) {
        const bool ok = std::system((command + " > '" + log + "' 2>&1").c_str()) == 0;
        EXPECT_TRUE(ok) << command << "\n" << readText(log);
        return ok;
    };
    const std::string cmake = std::string("'") + QV_CMAKE_COMMAND + "'";
    const std::string home1 = folder.path() + "/first", home2 = folder.path() + "/second",
                      home3 = folder.path() + "/third", home4 = folder.path() + "/fourth";
    // The library names in an installation, given the two folders.
    const auto installed = [](const std::string& vst3, const std::string& vst2) {
        std::vector<std::string> names = {
            (vst2 + "/Vellumcrest.so").substr(1),
            (vst2 + "/VellumcrestKT.so").substr(1),
            (vst2 + "/VellumcrestR9.so").substr(1),
            (vst3 + "/Vellumcrest.vst3/Contents/x86_64-linux/Vellumcrest.so").substr(1),
        };
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Step
    {
        const char* what;
        std::string home;
        std::string options;
        std::string vst3, vst2;
    };
    const Step steps[] = {
        {"first configure", home1, "", home1 + "/.vst3", home1 + "/.vst"},
        {"configured again with another HOME", home2, "", home2 + "/.vst3", home2 + "/.vst"},
        {"a prefix given", home2, "-DCMAKE_INSTALL_PREFIX=/opt/qv", "/opt/qv/lib/vst3", "/opt/qv/lib/vst"},
        {"the given prefix stays", home3, "", "/opt/qv/lib/vst3", "/opt/qv/lib/vst"},
        {"the given prefix removed", home4, "-UCMAKE_INSTALL_PREFIX", home4 + "/.vst3", home4 + "/.vst"},
    };
    int count = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(run("env -u DESTDIR HOME='" + step.home + "' " + cmake + installProjectArguments(build, library) +
                        " " + step.options));
        const std::string dest = folder.path() + "/dest" + std::to_string(++count);
        const std::string old = dest + step.vst3 + "/VellumcrestR9.vst3/Contents/x86_64-linux/VellumcrestR9.so";
        fs::create_directories(fs::path(old).parent_path());
        std::ofstream(old).flush();
        ASSERT_TRUE(run("env DESTDIR='" + dest + "' " + cmake + " --install '" + build + "'"));
        EXPECT_EQ(librariesUnder(dest), installed(step.vst3, step.vst2));
    }

    // The build was configured last with HOME=home4.
    const std::string other = folder.path() + "/other", link = folder.path() + "/home-link";
    fs::create_directories(home4);
    fs::create_directories(other);
    fs::create_directory_symlink(home4, link);
    const struct
    {
        const char* what;
        std::string prefix;
        std::string vst3, vst2;
    } prefixes[] = {
        {"the home folder", home4, home4 + "/.vst3", home4 + "/.vst"},
        {"the home folder and '/.'", home4 + "/.", home4 + "/.vst3", home4 + "/.vst"},
        {"the home folder and '/'", home4 + "/", home4 + "/.vst3", home4 + "/.vst"},
        {"the home folder through a link", link, home4 + "/.vst3", home4 + "/.vst"},
        {"another folder", other, other + "/lib/vst3", other + "/lib/vst"},
    };
    for (const auto& p : prefixes) {
        SCOPED_TRACE(p.what);
        const std::string dest = folder.path() + "/dest" + std::to_string(++count);
        ASSERT_TRUE(
            run("env DESTDIR='" + dest + "' " + cmake + " --install '" + build + "' --prefix '" + p.prefix + "'"));
        EXPECT_EQ(librariesUnder(dest), installed(p.vst3, p.vst2));
    }
}

// Every file an install writes is listed in the build folder's install
// manifest (install_manifest_<component>.txt for one component), the skins
// and each copy of the library alike, so that removing the listed files, as
// `xargs rm < build/install_manifest.txt` does, leaves none of them behind.
TEST(InstallManifest, ListsEveryInstalledFileSoThatRemovingThemLeavesNone)
{
    const ScratchBuild setup("qv_manifest_");
    ASSERT_TRUE(setup.configure());
    const qv_test::TempFolder& folder = setup.folder;
    const std::string &build = setup.build, &cmake = setup.cmake;
    const auto run = [&](const std::string& command) { return setup.run(command); };
    const auto filesUnder = [](const std::string& top) {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (!e.is_directory()) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    const struct
    {
        const char* what;
        const char* options;
        const char* manifest;
    } installs[] = {
        {"every component", "", "install_manifest.txt"},
        {"one component", "--component vst2", "install_manifest_vst2.txt"},
    };
    for (const auto& install : installs) {
        SCOPED_TRACE(install.what);
        const std::string prefix = folder.path() + "/" + install.manifest + ".prefix";
        ASSERT_TRUE(run(cmake + " --install '" + build + "' --prefix '" + prefix + "' " + install.options));
        const std::vector<std::string> installed = filesUnder(prefix);
        ASSERT_GT(installed.size(), 4u);
        std::vector<std::string> listed;
        std::istringstream lines(readText(build + "/" + install.manifest));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) listed.push_back(line);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, installed);
        for (const std::string& file : listed) fs::remove(file);
        EXPECT_EQ(filesUnder(prefix), std::vector<std::string>{});
    }
}

// scripts/uninstall.sh after an install leaves the folders as they were
// before it: the files listed go, and so do the folders the install made
// (the bundle, ~/.vst, the prefix itself when it made it), also after an
// install over an earlier one and after one component alone, while a folder
// that was there before stays, empty or holding another plug-in.
TEST(InstallManifest, UninstallRemovesWhatTheInstallMadeAndNothingElse)
{
    const ScratchBuild setup("qv_uninstall_");
    ASSERT_TRUE(setup.configure());
    const qv_test::TempFolder& folder = setup.folder;
    const std::string &build = setup.build, &home = setup.home, &cmake = setup.cmake, &uninstall = setup.uninstall;
    const auto run = [&](const std::string& command) { return setup.run(command); };
    const std::string top = folder.path() + "/top";
    fs::create_directories(top);
    // Every file and folder under the temporary folder but the build.
    const auto entries = [&] {
        std::vector<std::string> found;
        for (const std::string& under : {home, top})
            for (const auto& e : fs::recursive_directory_iterator(under)) found.push_back(e.path().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Another plug-in in ~/.vst3; an empty lib/vst in a prefix.
    fs::create_directories(home + "/.vst3/Other.vst3/Contents/x86_64-linux");
    std::ofstream(home + "/.vst3/Other.vst3/Contents/x86_64-linux/Other.so").flush();
    fs::create_directories(top + "/kept/lib/vst");
    const struct
    {
        const char* what;
        std::string install; // options of each install, one after another
        const char* component;
        int installs;
    } cases[] = {
        {"the per-user folders", "", "", 1},
        {"a prefix with an empty lib/vst", "--prefix '" + top + "/kept'", "", 1},
        {"installed twice", "--prefix '" + top + "/twice'", "", 2},
        {"one component", "--prefix '" + top + "/vst3' --component vst3", "vst3", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = entries();
        for (int i = 0; i < c.installs; ++i) ASSERT_TRUE(run(cmake + " --install '" + build + "' " + c.install));
        ASSERT_NE(entries(), before);
        ASSERT_TRUE(run(uninstall + " '" + c.component + "'"));
        const std::vector<std::string> after = entries();
        std::vector<std::string> left, gone;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(gone, std::vector<std::string>{});
    }

    // The records are those of the last install from the build folder: after
    // one into another prefix, since removed, the uninstall finds none of the
    // files they list. It says so and exits 1, as nothing tells that the
    // plug-ins installed before into ~/.vst3 are gone (they are not). When
    // only the files were removed by hand, it removes the folders that
    // install made and says so.
    const std::string elsewhere = top + "/elsewhere";
    const struct
    {
        const char* what;
        std::function<void()> remove;
        std::string said;
    } removed[] = {
        {"that install's folder removed", [&] { fs::remove_all(elsewhere); },
         "uninstall: nothing removed: none of the "},
        {"that install's files removed by hand",
         [&] {
             for (const auto& e : fs::recursive_directory_iterator(elsewhere))
                 if (e.is_regular_file()) fs::remove(e.path());
         },
         "that install made ('" + elsewhere + "', with the folders in them): none of the "},
    };
    for (const auto& c : removed) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run(cmake + " --install '" + build + "' --component vst3"));
        ASSERT_TRUE(run(cmake + " --install '" + build + "' --component vst3 --prefix '" + elsewhere + "'"));
        c.remove();
        EXPECT_EQ(setup.status(uninstall + " vst3"), 1);
        const std::string said = readText(setup.log);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("'" + elsewhere + "/lib/vst3'"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_EQ(librariesUnder(home + "/.vst3").size(), 2u); // Other.so and the bundle's
    }
}

// scripts/uninstall.sh removes only what the install wrote, where it wrote
// it: after a DESTDIR install the staged files (never the live ones at the
// paths without DESTDIR), and nothing through a link to a folder of the
// user's in the plug-ins' own folders, which it names, exiting 1 as the files
// it wrote there stay. A prefix the install manifest cannot record (a ';' or
// a line end in a folder name) is refused before anything is written.
TEST(InstallManifest, UninstallRemovesOnlyWhatTheInstallWroteWhereItWrote)
{
    const ScratchBuild setup("qv_uninstall_where_");
    ASSERT_TRUE(setup.configure());
    const qv_test::TempFolder& folder = setup.folder;
    const std::string &build = setup.build, &home = setup.home, &log = setup.log, &cmake = setup.cmake,
                      &uninstall = setup.uninstall;
    const auto status = [&](const std::string& command) { return setup.status(command); };
    const auto run = [&](const std::string& command) { return setup.run(command); };
    const std::string top = folder.path() + "/top";
    fs::create_directories(top);
    // Every path under a folder, relative to it, links not followed.
    const auto under = [](const std::string& at) {
        std::vector<std::string> found;
        std::error_code error;
        for (auto e = fs::recursive_directory_iterator(at, error); !error && e != fs::recursive_directory_iterator();
             e.increment(error))
            found.push_back(e->path().lexically_relative(at).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::string live = top + "/live", stage = folder.path() + "/stage";
    const std::string bundle = top + "/linked/lib/vst3/Vellumcrest.vst3", skins = top + "/myskins";
    const std::string vst = top + "/resources/lib/vst", resources = top + "/myresources";
    const struct
    {
        const char* what;
        std::function<void()> before; // what the user has before the install
        std::vector<std::string> installs;
        const char* component;
        int uninstalled; // the uninstall's exit status
        std::string said;
        std::function<void()> check; // after the uninstall
    } cases[] = {
        {"a DESTDIR install",
         [&] {
             // The live installation the staged one is packaged for.
             fs::create_directories(live + "/lib/vst");
             std::ofstream(live + "/lib/vst/Vellumcrest.so") << "live";
         },
         {"env HOME='" + home + "' DESTDIR='" + stage + "' '" + QV_CMAKE_COMMAND + "' --install '" + build +
          "' --prefix '" + live + "'"},
         "",
         0,
         "",
         [&] {
             EXPECT_EQ(readText(live + "/lib/vst/Vellumcrest.so"), "live");
             EXPECT_EQ(under(live), (std::vector<std::string>{"lib", "lib/vst", "lib/vst/Vellumcrest.so"}));
             EXPECT_FALSE(fs::exists(stage + live)) << "the staged files stay";
         }},
        {"a folder of the user's linked into the bundle",
         [&] {
             fs::create_directories(skins + "/own");
             std::ofstream(skins + "/own/skin.txt") << "mine";
         },
         {cmake + " --install '" + build + "' --component vst3 --prefix '" + top + "/linked'",
          "rm -r '" + bundle + "/Contents/Resources/Data' && ln -s '" + skins + "' '" + bundle +
              "/Contents/Resources/Data'",
          cmake + " --install '" + build + "' --component vst3 --prefix '" + top + "/linked'"},
         "vst3",
         1,
         "'" + bundle + "/Contents/Resources/Data' is a symbolic link",
         [&] {
             // The skins the install wrote through the link stay with the user's own.
             EXPECT_EQ(readText(skins + "/own/skin.txt"), "mine");
             EXPECT_TRUE(fs::is_regular_file(skins + "/Scripts/VellumcrestKT.txt"));
             EXPECT_FALSE(fs::exists(bundle + "/Contents/x86_64-linux"));
         }},
        {"the resources folder a link to a folder of the user's",
         [&] {
             fs::create_directories(resources + "/keep/deep");
             fs::create_directories(vst);
             fs::create_directory_symlink(resources, vst + "/Vellumcrest.resources");
         },
         {cmake + " --install '" + build + "' --component vst2 --prefix '" + top + "/resources'"},
         "vst2",
         1,
         "'" + vst + "/Vellumcrest.resources' is a symbolic link",
         [&] {
             EXPECT_TRUE(fs::is_directory(resources + "/keep/deep"));
             EXPECT_TRUE(fs::is_regular_file(resources + "/Data/Scripts/VellumcrestKT.txt"));
             EXPECT_EQ(under(vst), std::vector<std::string>{"Vellumcrest.resources"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        for (const std::string& install : c.installs) ASSERT_TRUE(run(install));
        EXPECT_EQ(status(uninstall + " '" + c.component + "'"), c.uninstalled) << readText(log);
        if (!c.said.empty()) {
            EXPECT_NE(readText(log).find(c.said), std::string::npos) << readText(log);
        }
        c.check();
    }

    // A ';' or a line end in a folder name of the prefix: the manifest would
    // split each path at it. Refused before anything is written; a file of
    // the user's named as the part before it stays.
    std::ofstream(top + "/notes") << "mine";
    for (const std::string& name : {std::string("notes;x"), std::string("notes\nx")}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> before = under(top);
        EXPECT_NE(status(cmake + " --install '" + build + "' --prefix '" + top + "/" + name + "'"), 0);
        EXPECT_NE(readText(log).find("Cannot install into"), std::string::npos) << readText(log);
        EXPECT_EQ(under(top), before);
        EXPECT_EQ(readText(top + "/notes"), "mine");
    }
}

// scripts/uninstall.sh after an install through a link that was already there
// (~/.vst3 a link to another disk's folder, <prefix>/lib a link to lib64, a
// prefix that is itself a link) removes every file the install wrote, where it
// wrote it, and the folders it made there, and exits 0 without a word. A link
// made after the install (a folder of the install replaced by one, one inside
// the bundle) is not followed: what lies behind it stays, the link is named
// with its true reason, and the count of files left is the count that stays.
TEST(InstallManifest, UninstallAfterAnInstallThroughALinkRemovesWhatItWroteThere)
{
    const ScratchBuild setup("qv_uninstall_links_");
    ASSERT_TRUE(setup.configure());
    const qv_test::TempFolder& folder = setup.folder;
    const std::string &build = setup.build, &home = setup.home, &log = setup.log, &cmake = setup.cmake,
                      &uninstall = setup.uninstall;
    const auto status = [&](const std::string& command) { return setup.status(command); };
    const auto run = [&](const std::string& command) { return setup.run(command); };
    const std::string top = folder.path() + "/top";
    const std::string install = cmake + " --install '" + build + "'";
    // Every file, folder and link under home and top, links not followed.
    const auto entries = [&] {
        std::vector<std::string> found;
        for (const std::string& under : {home, top})
            for (const auto& e : fs::recursive_directory_iterator(under)) found.push_back(e.path().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto filesUnder = [](const std::string& at) {
        size_t count = 0;
        if (fs::is_directory(at))
            for (const auto& e : fs::recursive_directory_iterator(at)) count += e.is_regular_file() ? 1 : 0;
        return count;
    };
    const auto link = [](const std::string& to, const std::string& at) { fs::create_directory_symlink(to, at); };
    // Moves a folder away and puts a link to its new place where it was.
    const auto replaceByLink = [&](const std::string& at, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        fs::rename(at, to);
        link(to, at);
    };
    const std::string so = "/Vellumcrest.vst3/Contents/x86_64-linux/Vellumcrest.so";
    const struct
    {
        const char* what;
        std::function<void()> before; // the links there before the install
        std::string options;
        std::string wroteTo;         // a library the install must write through the link
        std::function<void()> after; // what the user does after the install (or nothing)
        std::string said;            // what the uninstall says of the link made after it
        std::string behind;          // where the files behind that link lie
    } cases[] = {
        {"a plain prefix whose lib is a link to lib64",
         [&] {
             fs::create_directories(top + "/p/lib64");
             link("lib64", top + "/p/lib");
         },
         "--prefix '" + top + "/p'", top + "/p/lib64/vst3" + so, nullptr, "", ""},
        {"a plain prefix whose lib/vst3 is a link to another disk's folder",
         [&] {
             fs::create_directories(top + "/p/lib");
             fs::create_directories(top + "/disk/vst3");
             link(top + "/disk/vst3", top + "/p/lib/vst3");
         },
         "--prefix '" + top + "/p'", top + "/disk/vst3" + so, nullptr, "", ""},
        {"a prefix that is itself a link, its lib a link to lib64",
         [&] {
             fs::create_directories(top + "/real/lib64");
             link("lib64", top + "/real/lib");
             link(top + "/real", top + "/p");
         },
         "--prefix '" + top + "/p'", top + "/real/lib64/vst/VellumcrestKT.so", nullptr, "", ""},
        {"the per-user folders, ~/.vst3 a link to another disk's folder holding another plug-in",
         [&] {
             fs::create_directories(top + "/disk/vst3/Other.vst3/Contents/x86_64-linux");
             std::ofstream(top + "/disk/vst3/Other.vst3/Contents/x86_64-linux/Other.so") << "other";
             link(top + "/disk/vst3", home + "/.vst3");
         },
         "", top + "/disk/vst3" + so, nullptr, "", ""},
        {"the per-user folders named through a link to the home, ~/.vst a link to lib64",
         [&] {
             fs::create_directories(home + "/lib64");
             link("lib64", home + "/.vst");
             link(home, top + "/home-link");
         },
         "--prefix '" + top + "/home-link'", home + "/lib64/VellumcrestR9.so", nullptr, "", ""},
        {"~/.vst3 replaced by a link after the install", [] {}, "", home + "/.vst3" + so,
         [&] { replaceByLink(home + "/.vst3", top + "/moved/vst3"); },
         "'" + home + "/.vst3' is a symbolic link made after the install", top + "/moved/vst3"},
        {"lib64 replaced by a link after an install through lib -> lib64",
         [&] {
             fs::create_directories(top + "/p/lib64");
             link("lib64", top + "/p/lib");
         },
         "--prefix '" + top + "/p'", top + "/p/lib64/vst3" + so,
         [&] { replaceByLink(top + "/p/lib64", top + "/moved/lib64"); },
         "'" + top + "/p/lib64' is a symbolic link made after the install", top + "/moved/lib64"},
        {"a link made inside the bundle after an install through ~/.vst3 -> another folder",
         [&] {
             fs::create_directories(top + "/disk/vst3");
             link(top + "/disk/vst3", home + "/.vst3");
         },
         "", top + "/disk/vst3" + so,
         [&] { replaceByLink(top + "/disk/vst3/Vellumcrest.vst3/Contents/Resources/Data", top + "/mydata"); },
         "'" + top + "/disk/vst3/Vellumcrest.vst3/Contents/Resources/Data' is a symbolic link", top + "/mydata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::remove_all(top);
        fs::create_directories(home);
        fs::create_directories(top);
        c.before();
        const std::vector<std::string> before = entries();
        ASSERT_TRUE(run(install + " " + c.options));
        EXPECT_TRUE(fs::is_regular_file(c.wroteTo));
        if (c.after) c.after();
        const size_t behind = c.after ? filesUnder(c.behind) : 0;
        const int uninstalled = status(uninstall);
        const std::string said = readText(log);
        if (!c.after) {
            EXPECT_EQ(uninstalled, 0) << said;
            EXPECT_EQ(said, "");
            EXPECT_EQ(entries(), before);
            continue;
        }
        EXPECT_EQ(uninstalled, 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        ASSERT_GT(behind, 4u);
        EXPECT_EQ(filesUnder(c.behind), behind) << "behind the link";
        EXPECT_NE(said.find("uninstall: " + std::to_string(behind) + " installed file(s) left in place"),
                  std::string::npos)
            << said;
        // The libraries not behind the link are gone.
        EXPECT_EQ(librariesUnder(home).size() + librariesUnder(top).size(), librariesUnder(c.behind).size());
    }

    // A link that leads to a folder whose name CMake's lists cannot hold: the
    // records could not name where the files went. Refused before anything
    // is written.
    fs::remove_all(home);
    fs::remove_all(top);
    fs::create_directories(home);
    fs::create_directories(top + "/disk;x/vst3");
    link(top + "/disk;x/vst3", home + "/.vst3");
    const std::vector<std::string> before = entries();
    EXPECT_NE(status(install), 0);
    EXPECT_NE(readText(log).find("Cannot install into"), std::string::npos) << readText(log);
    EXPECT_EQ(entries(), before);

    // A link on the way that leads nowhere (a disk not mounted, a folder
    // removed): the install names the link, where it leads and that this is
    // missing, and writes nothing, neither a file under any folder it would
    // write into (also when the other format's folder is fine) nor a record
    // in the build folder. After an earlier install (into target, gone since:
    // the folder the link leads to, or one the link has replaced), its records
    // stay as they were, and the uninstall afterwards removes what is left of
    // it and names no file of it as left; after none, it says that nothing
    // was installed.
    const auto records = [&] {
        std::map<std::string, std::string> found;
        for (const auto& e : fs::directory_iterator(build))
            if (e.path().filename().string().rfind("install_", 0) == 0)
                found[e.path().filename().string()] = readText(e.path().string());
        return found;
    };
    const auto linkGone = [&](const std::string& at) {
        return "'" + at + "' is a symbolic link to '" + top + "/gone', which does not exist.";
    };
    const struct
    {
        const char* what;
        std::function<void()> make; // the link, leading nowhere
        std::string options;
        std::string said;
        std::string target; // where an earlier install wrote ("": none)
    } dangling[] = {
        {"~/.vst3 a link to a folder that is gone", [&] { link(top + "/gone/vst3", home + "/.vst3"); }, "",
         "Cannot install into '" + home + "/.vst3': '" + home + "/.vst3' is a symbolic link to '" + top +
             "/gone/vst3', which does not exist.",
         ""},
        {"a prefix's lib a relative link to a missing lib64",
         [&] {
             fs::create_directories(top + "/p");
             link("lib64", top + "/p/lib");
         },
         "--prefix '" + top + "/p'",
         "'" + top + "/p/lib' is a symbolic link to 'lib64' ('" + top + "/p/lib64'), which does not exist.", ""},
        {"~/.vst3 a link to a link to a folder that is gone",
         [&] {
             link(top + "/gone", top + "/hop");
             link(top + "/hop", home + "/.vst3");
         },
         "",
         "'" + home + "/.vst3' is a symbolic link to '" + top + "/hop', which leads on to '" + top +
             "/gone', which does not exist.",
         ""},
        {"~/.vst a link to a folder that is gone, ~/.vst3 fine", [&] { link(top + "/gone", home + "/.vst"); }, "",
         "Cannot install into '" + home + "/.vst': " + linkGone(home + "/.vst"), ""},
        {"~/.vst a folder at an earlier install, since replaced by such a link",
         [&] { link(top + "/gone", home + "/.vst"); }, "", linkGone(home + "/.vst"), home + "/.vst"},
        {"~/.vst3 gone since an earlier install through it", [&] { link(top + "/gone", home + "/.vst3"); }, "",
         linkGone(home + "/.vst3"), top + "/gone"},
        {"a prefix's lib/vst a link to a folder that is gone",
         [&] {
             fs::create_directories(top + "/p/lib");
             link(top + "/gone", top + "/p/lib/vst");
         },
         "--prefix '" + top + "/p'", linkGone(top + "/p/lib/vst"), ""},
        {"a prefix's lib/vst gone since an earlier install through it",
         [&] {
             fs::create_directories(top + "/p/lib");
             link(top + "/gone", top + "/p/lib/vst");
         },
         "--prefix '" + top + "/p'", linkGone(top + "/p/lib/vst"), top + "/gone"},
    };
    for (const auto& c : dangling) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::remove_all(top);
        fs::create_directories(home);
        fs::create_directories(top);
        for (const auto& [name, text] : records()) fs::remove(build + "/" + name);
        c.make();
        const std::vector<std::string> made = entries();
        if (!c.target.empty()) {
            const bool replaced = fs::is_symlink(c.target);
            const fs::path to = replaced ? fs::read_symlink(c.target) : fs::path();
            if (replaced) fs::remove(c.target);
            fs::create_directories(c.target);
            ASSERT_TRUE(run(install + " " + c.options));
            fs::remove_all(c.target);
            if (replaced) link(to, c.target);
        }
        const std::vector<std::string> before = entries();
        const std::map<std::string, std::string> recorded = records();
        EXPECT_NE(status(install + " " + c.options), 0);
        // CMake folds a long message into indented lines: read as one.
        std::string said;
        for (const char ch : readText(log))
            if (!std::isspace(static_cast<unsigned char>(ch)) || (!said.empty() && said.back() != ' '))
                said += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("administrative privileges"), std::string::npos) << said;
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(records(), recorded);

        const int uninstalled = status(uninstall);
        if (c.target.empty()) {
            EXPECT_EQ(uninstalled, 1);
            EXPECT_NE(readText(log).find("nothing was installed from"), std::string::npos) << readText(log);
        } else {
            EXPECT_EQ(uninstalled, 0) << readText(log);
            EXPECT_EQ(readText(log).find("/Vellumcrest"), std::string::npos) << readText(log);
        }
        EXPECT_EQ(entries(), made);
    }
    // One component is checked against its own folder only.
    ASSERT_TRUE(run(install + " --component vst3 --prefix '" + top + "/p'"));
    EXPECT_TRUE(fs::is_regular_file(top + "/p/lib/vst3" + so));
}

// `--prefix /` means the root's lib/vst3 and lib/vst (CMake hands the install
// code that prefix as ""), never the current folder's, whether that is any
// folder or the home folder the build was configured with. With DESTDIR the
// files land in DESTDIR/lib/vst3 and DESTDIR/lib/vst; without it in the real
// /lib, which the second part reaches only through an overlay in a mount
// namespace of its own. Each is uninstalled again.
TEST(InstallPrefix, TheRootPrefixMeansTheRootsLibFoldersNotTheCurrentFolders)
{
    const ScratchBuild setup("qv_root_prefix_");
    ASSERT_TRUE(setup.configure());
    const qv_test::TempFolder& folder = setup.folder;
    const std::string &build = setup.build, &home = setup.home, &log = setup.log, &cmake = setup.cmake,
                      &uninstall = setup.uninstall;
    const auto status = [&](const std::string& command) { return setup.status(command); };
    const auto run = [&](const std::string& command) { return setup.run(command); };
    const std::string work = folder.path() + "/work";
    fs::create_directories(work);
    const std::vector<std::string> libraries = {"vst/Vellumcrest.so", "vst/VellumcrestKT.so", "vst/VellumcrestR9.so",
                                                "vst3/Vellumcrest.vst3/Contents/x86_64-linux/Vellumcrest.so"};
    const std::vector<std::string> none;

    for (const std::string& current : {work, home}) {
        SCOPED_TRACE("from " + current);
        const std::string stage = folder.path() + "/stage";
        ASSERT_TRUE(run("cd '" + current + "' && env DESTDIR='" + stage + "' HOME='" + home + "' '" + QV_CMAKE_COMMAND +
                        "' --install '" + build + "' --prefix /"));
        EXPECT_EQ(librariesUnder(stage + "/lib"), libraries);
        EXPECT_EQ(librariesUnder(stage).size(), libraries.size());
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_TRUE(fs::is_empty(home));
        EXPECT_EQ(status(uninstall), 0) << readText(log);
        EXPECT_FALSE(fs::exists(stage)) << "the install made it";
    }

    // Without DESTDIR: the real /lib seen through an overlay whose changes
    // land in upper, in a private mount namespace, so that nothing reaches
    // the real folder. The install runs only once the overlay is in place.
    const std::string lib = fs::canonical("/lib").string();
    const std::string upper = folder.path() + "/upper", scratch = folder.path() + "/scratch";
    fs::create_directories(upper);
    fs::create_directories(scratch);
    const std::string unshare = ::geteuid() == 0 ? "unshare -m --propagation private" : "unshare -r -m";
    const auto inOverlay = [&](const std::string& command) {
        return unshare + " sh -c \"mount -t overlay overlay -o 'lowerdir=" + lib + ",upperdir=" + upper +
               ",workdir=" + scratch + "' '" + lib + "' && " + command + "\"";
    };
    if (status(inOverlay("test -d '" + lib + "'")) != 0)
        GTEST_SKIP() << "no private mount namespace with an overlay here: " << readText(log);
    for (const std::string& current : {work, home}) {
        SCOPED_TRACE("from " + current + ", no DESTDIR");
        ASSERT_TRUE(run(inOverlay("cd '" + current + "' && " + cmake + " --install '" + build + "' --prefix /")));
        EXPECT_EQ(librariesUnder(upper), libraries);
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_TRUE(fs::is_empty(home));
        EXPECT_EQ(status(inOverlay(uninstall)), 0) << readText(log);
        EXPECT_EQ(librariesUnder(upper), none);
    }
}

// `cmake --install --strip` strips every installed copy of the library (the
// VST3 bundle's and the three VST2 files) of its symbol table and debug
// information, and leaves the dynamic symbols the hosts look up as they are.
TEST(InstallStrip, EveryInstalledCopyOfTheLibraryIsStripped)
{
    const auto sections = [](const std::string& file) { return outputOf("readelf -S -W '" + file + "' 2>&1"); };
    const auto exports = [](const std::string& file) { return outputOf("nm -D --defined-only '" + file + "' 2>&1"); };
    // Without this the test would show nothing.
    ASSERT_NE(sections(QV_PLUGIN_LIBRARY).find(" .symtab "), std::string::npos) << sections(QV_PLUGIN_LIBRARY);
    const std::string built = exports(QV_PLUGIN_LIBRARY);
    ASSERT_NE(built.find(" VSTPluginMain\n"), std::string::npos) << built;

    const ScratchBuild setup("qv_strip_", true);
    ASSERT_TRUE(setup.configure());
    const std::string prefix = setup.folder.path() + "/prefix";
    ASSERT_TRUE(setup.run(setup.cmake + " --install '" + setup.build + "' --strip --prefix '" + prefix + "'"));
    const std::vector<std::string> libraries = librariesUnder(prefix);
    ASSERT_EQ(libraries.size(), 4u);
    for (const std::string& name : libraries) {
        SCOPED_TRACE(name);
        const std::string file = prefix + "/" + name;
        const std::string list = sections(file);
        EXPECT_NE(list.find(" .dynsym "), std::string::npos) << list;
        EXPECT_EQ(list.find(" .symtab "), std::string::npos) << list;
        EXPECT_EQ(list.find(" .debug_"), std::string::npos) << list;
        EXPECT_EQ(exports(file), built);
    }
}

#endif
