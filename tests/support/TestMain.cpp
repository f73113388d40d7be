// main() of every test program: the whole run, the test listing CTest asks
// for at build time included, gets a per-user folder root and a temporary
// folder (TMPDIR) of its own, removed when the tests end. No test reaches the
// real home folder, and none leaves folders in the system's temporary folder.
//
// Each test also starts from an empty folder root of its own: the preference
// files, sizes, pages and presets one test stores are not there for the next,
// and the log's message budget is whole again, so a program gives the same
// results whole in one process as test by test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/QV_STD.h"
#include "support/TempFolder.h"

namespace {

class FreshFolderRootPerTest : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshFolderRootPerTest(std::string runRoot) : roots(std::move(runRoot) + "/tests") {}

    // Runs before the fixture is made, so its SetUp already sees the new root
    // (and may still point QV_FOLDER_ROOT elsewhere for itself).
    void OnTestStart(const ::testing::TestInfo&) override
    {
        current = roots + "/" + std::to_string(++count);
        std::error_code ec;
        std::filesystem::create_directories(current, ec);
        ::setenv("QV_FOLDER_ROOT", current.c_str(), 1);
        // The log's message budget is per load: a test gets a whole one, as
        // when it runs alone, not what earlier tests left of it.
        QV_STD::debugLogReset();
    }

    // The folder goes with its test. QV_FOLDER_ROOT keeps naming it until the
    // next test starts: a thread that outlives its test finds nothing there
    // (and never the real home) rather than the next test's files.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::error_code ec;
        std::filesystem::remove_all(current, ec);
    }

private:
    std::string roots;
    std::string current;
    int count = 0;
};

} // namespace

int main(int argc, char** argv)
{
    int result = 0;
    {
        qv_test::TempFolder root("qv_test_");
        const std::string temporary = root.makeFolder("tmp");
        // Left pointing at the removed folder afterwards: what runs at exit
        // finds nothing there rather than the real home.
        ::setenv("QV_FOLDER_ROOT", root.path().c_str(), 1);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::testing::InitGoogleTest(&argc, argv);
        // Appended last: gtest's own printer reports a test's start before
        // its root is made, which changes nothing it prints.
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderRootPerTest(root.path()));
        result = RUN_ALL_TESTS();
    }
    return result;
}
