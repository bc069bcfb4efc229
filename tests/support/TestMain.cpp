// Test entry point shared by every unit test program.
//
// Each test process gets fresh XDG_CONFIG_HOME and XDG_RUNTIME_DIR folders, so
// the registry hive, the protection key and the runtime folder of one test never
// leak into another. Child processes that a test starts inherit them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <sys/mman.h>

#include "platform/vcam/VcamInstall.h"
#include "support/TempDir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<test::TempDir> config, runtime;
    if (!std::getenv("VISTRELO_TEST_KEEP_ENV")) {
        config = std::make_unique<test::TempDir>("vistrelo-config");
        runtime = std::make_unique<test::TempDir>("vistrelo-runtime");
        setenv("XDG_CONFIG_HOME", config->str().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime->str().c_str(), 1);
        // Child processes started by a test see the same folders.
        setenv("VISTRELO_TEST_KEEP_ENV", "1", 1);
    }
    const int result = RUN_ALL_TESTS();
    // A virtual camera installed in this process's runtime folder (by the test
    // or a program it started) lives in shared memory, which outlasts the
    // folder: take its name away with the folder.
    if (runtime) shm_unlink(platform::vcam::SegmentNameForUser().c_str());
    return result;
}
