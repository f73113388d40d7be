// Opening folders and web addresses: only existing folders and http(s)
// addresses reach the opener, always as one argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WindowTestLog.h"
#include "platform/window/QV_ShellOpen.h"

namespace {

// A function-local static, so that record, passed as a plain function, can reach the list. The
// list outlives each test, which is why it is cleared before use.
std::vector<std::vector<std::string>>& launched()
{
    static std::vector<std::vector<std::string>> calls;
    return calls;
}

// The launcher the fixture installs: it keeps each call's argument vector and reports success
// without starting any program.
bool record(const std::vector<std::string>& argv)
{
    launched().push_back(argv);
    return true;
}

class ShellOpen : public testing::Test
{
protected:
    void SetUp() override
    {
        launched().clear();
        QV_ShellOpen::setLauncher(record);
        folder = std::filesystem::temp_directory_path() / "qv_shellopen_test";
        // The folder's name holds a space, so a path that split on spaces would show up as more
        // than one argument.
        std::filesystem::create_directories(folder / "sub dir");
    }
    void TearDown() override
    {
        // A null launcher brings back the real opener, which SpawnFailureIsLogged relies on.
        QV_ShellOpen::setLauncher(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

} // namespace

TEST_F(ShellOpen, AddressTable)
{
    const struct
    {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.org/manual", true},
        {"HTTP://example.org", true},
        {"http://example.org/a?b=c&d=e", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org", false},
        {"https://", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--help", false},
        {"--version", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Cleared per case, so the size checked below counts this address's launches alone.
        launched().clear();
        WindowTestLog log;
        EXPECT_EQ(QV_ShellOpen::openUrl(c.url), c.opened) << c.url;
        if (c.opened) {
            ASSERT_EQ(launched().size(), 1u);
            // The address goes unchanged as the only argument after "xdg-open".
            EXPECT_EQ(launched()[0], (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(launched().empty()) << c.url;
            EXPECT_TRUE(log.contains("not opening")) << c.url;
        }
    }
}

TEST_F(ShellOpen, FoldersMustExistAndGoAsTheirResolvedPath)
{
    const std::string sub = (folder / "sub dir").string();
    EXPECT_TRUE(QV_ShellOpen::openFolder(sub + "/../sub dir"));
    ASSERT_EQ(launched().size(), 1u);
    // The "/../" is resolved, so the opener gets the folder's plain path.
    EXPECT_EQ(launched()[0], (std::vector<std::string>{"xdg-open", sub}));

    launched().clear();
    WindowTestLog log;
    EXPECT_FALSE(QV_ShellOpen::openFolder((folder / "missing").string()));
    EXPECT_FALSE(QV_ShellOpen::openFolder("$(touch /tmp/x)"));
    EXPECT_FALSE(QV_ShellOpen::openFolder(""));
    // A file is not a folder.
    std::filesystem::path file = folder / "file.txt";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        if (f) std::fclose(f);
    }
    EXPECT_FALSE(QV_ShellOpen::openFolder(file.string()));
    EXPECT_TRUE(launched().empty());
    // Each of the four refused paths above logs once: the missing folder, the "$(...)" text, the
    // empty path and the file.
    EXPECT_EQ(log.count("no such folder"), 4u);
}

// The real opener: a program that does not exist is logged, not a crash.
TEST_F(ShellOpen, SpawnFailureIsLogged)
{
    QV_ShellOpen::setLauncher(nullptr);
    const char* path = std::getenv("PATH");
    // Copied, because the string getenv returns may change once setenv runs.
    const std::string saved = path ? path : "";
    setenv("PATH", folder.c_str(), 1); // no xdg-open here
    WindowTestLog log;
    EXPECT_FALSE(QV_ShellOpen::openUrl("https://example.org"));
    // PATH is put back straight after the one call that needs it changed.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(log.contains("cannot start xdg-open")) << log.get();
}
