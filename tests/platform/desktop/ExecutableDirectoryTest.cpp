/*
 * Checks that the executable directory is an absolute path that contains the test binary under its
 * build name.
 */
#include "platform/desktop/ExecutableDirectory.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

    TEST(ExecutableDirectory, IsTheDirectoryHoldingTheRunningProgram)
    {
        const std::filesystem::path dir = executableDirectory();
        EXPECT_TRUE(dir.is_absolute());
        EXPECT_TRUE(std::filesystem::exists(dir / "kxo_platform_tests"));
    }

} // namespace
} // namespace kxo
