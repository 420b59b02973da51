#include "platform/FileReplace.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kxo {
namespace {

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

size_t entriesIn(const std::filesystem::path& dir)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

TEST(FileReplace, CreatesAndReplacesWholeFiles)
{
    test::TempDir dir;
    const auto path = dir.path() / "settings.ini";
    ASSERT_TRUE(replaceFileContents(path, "first version, rather long\n"));
    EXPECT_EQ(readBytes(path), "first version, rather long\n");
    ASSERT_TRUE(replaceFileContents(path, "second\n"));
    EXPECT_EQ(readBytes(path), "second\n");
    ASSERT_TRUE(replaceFileContents(path, ""));
    EXPECT_EQ(readBytes(path), "");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileReplace, FailuresLeaveTheOldFileAndNoTemporary)
{
    test::TempDir dir;
    const auto path = dir.path() / "settings.ini";

    // No directory to write into.
    EXPECT_FALSE(replaceFileContents(dir.path() / "missing" / "settings.ini", "x"));

    // The target is a directory: the rename fails after the write.
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directories(folder / "inside");
    EXPECT_FALSE(replaceFileContents(folder, "x"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    EXPECT_FALSE(std::filesystem::exists(replacementFilePath(folder)));

    // The disk fills up in the middle of the write.
    ASSERT_TRUE(replaceFileContents(path, "old contents\n"));
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = replaceFileContents(path, "new contents that do not fit\n");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(path), "old contents\n");
    EXPECT_EQ(entriesIn(dir.path()), 2u); // the file and the folder
}

} // namespace
} // namespace kxo
