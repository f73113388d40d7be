// Whatever these tests log goes below a fresh folder, never the real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class FolderRootEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv("QV_FOLDER_ROOT")) return;
        char pattern[] = "/tmp/qv_window_tests_XXXXXX";
        if (char* dir = mkdtemp(pattern)) {
            root = dir;
            setenv("QV_FOLDER_ROOT", dir, 1);
        }
    }
    void TearDown() override
    {
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    std::string root;
};
testing::Environment* const g_folderRoot = testing::AddGlobalTestEnvironment(new FolderRootEnvironment);

} // namespace
