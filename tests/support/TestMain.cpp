// main() of every test program: the whole run, the test listing CTest asks
// for at build time included, gets a per-user folder root and a temporary
// folder (TMPDIR) of its own, removed when the tests end. No test reaches the
// real home folder, and none leaves folders in the system's temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TempFolder.h"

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
        result = RUN_ALL_TESTS();
    }
    return result;
}
