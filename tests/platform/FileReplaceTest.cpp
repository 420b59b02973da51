#include "platform/FileReplace.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/OtherUser.h"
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

struct stat statusOf(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

unsigned modeOf(const std::filesystem::path& path)
{
    return statusOf(path).st_mode & 07777;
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

TEST(FileReplace, KeepsTheModeAndOwnerOfTheOldFile)
{
    for (const unsigned mode : { 0600u, 0640u, 0644u, 0604u }) {
        test::TempDir dir;
        const auto path = dir.path() / "settings.ini";
        ASSERT_TRUE(replaceFileContents(path, "old\n"));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(replaceFileContents(path, "new\n"));
        EXPECT_EQ(readBytes(path), "new\n");
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
    }

    // A new file gets the usual bits of the process.
    test::TempDir dir;
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(replaceFileContents(dir.path() / "fresh.ini", "x"));
    EXPECT_EQ(modeOf(dir.path() / "fresh.ini"), 0666u & ~mask);

    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can hand the old file to another user";
    }
    const auto owned = dir.path() / "owned.ini";
    ASSERT_TRUE(replaceFileContents(owned, "old\n"));
    ASSERT_EQ(::chown(owned.c_str(), test::kOtherUserId, test::kOtherGroupId), 0);
    ASSERT_TRUE(replaceFileContents(owned, "new\n"));
    EXPECT_EQ(statusOf(owned).st_uid, test::kOtherUserId);
    EXPECT_EQ(statusOf(owned).st_gid, test::kOtherGroupId);
}

TEST(FileReplace, ALinkStaysAndItsTargetIsReplaced)
{
    struct Case {
        const char* name;
        // Links made in "conf", in order; the last one is the path written. The file they end
        // at is "data/real.ini" (made with mode 0600 unless `dangling`).
        std::vector<std::pair<const char*, std::string>> links;
        bool dangling;
    };
    const Case cases[] = {
        { "relative", { { "settings.ini", "../data/real.ini" } }, false },
        { "absolute", { { "settings.ini", "" } }, false }, // "" stands for the absolute target
        { "chain", { { "second.ini", "../data/real.ini" }, { "settings.ini", "second.ini" } }, false },
        { "dangling", { { "settings.ini", "../data/real.ini" } }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto conf = dir.path() / "conf";
        const auto data = dir.path() / "data";
        std::filesystem::create_directories(conf);
        std::filesystem::create_directories(data);
        const auto real = data / "real.ini";
        if (!c.dangling) {
            ASSERT_TRUE(replaceFileContents(real, "old\n"));
            ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
        }
        for (const auto& [name, target] : c.links) {
            std::filesystem::create_symlink(target.empty() ? real : std::filesystem::path(target), conf / name);
        }
        const auto path = conf / "settings.ini";
        // The temporary goes beside the target, so that the rename stays in its folder.
        const auto temporary = replacementFilePath(path);
        EXPECT_EQ(temporary.filename(), replacementFilePath(real).filename());
        EXPECT_TRUE(std::filesystem::equivalent(temporary.parent_path(), data)) << temporary;

        ASSERT_TRUE(replaceFileContents(path, "new\n"));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(readBytes(real), "new\n");
        if (!c.dangling) {
            EXPECT_EQ(modeOf(real), 0600u);
        }
        EXPECT_EQ(entriesIn(conf), c.links.size());
        EXPECT_EQ(entriesIn(data), 1u);
    }

    // A loop of links is neither written through nor replaced.
    test::TempDir dir;
    std::filesystem::create_symlink("b", dir.path() / "a");
    std::filesystem::create_symlink("a", dir.path() / "b");
    EXPECT_FALSE(replaceFileContents(dir.path() / "a", "x"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "a"));
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(FileReplace, AFolderWithoutRoomForATemporaryIsWrittenInPlace)
{
    struct Case {
        const char* name;
        bool fileWritable;
    };
    for (const Case c : { Case { "writable file", true }, Case { "read-only file", false } }) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const auto folder = dir.path() / "locked";
        std::filesystem::create_directories(folder);
        const auto path = folder / "settings.ini";
        ASSERT_TRUE(replaceFileContents(path, "old contents, the longer ones\n"));
        ASSERT_EQ(::chmod(path.c_str(), c.fileWritable ? 0600 : 0444), 0);
        // As root the writer runs as another user, who gets the file but not the folder.
        if (c.fileWritable && ::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), test::kOtherUserId, test::kOtherGroupId), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

        const std::optional<bool> written
            = test::runWithoutRootRights([&] { return replaceFileContents(path, "new\n"); });
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        if (!written) {
            GTEST_SKIP() << "cannot run as a user without root rights here";
        }
        EXPECT_EQ(*written, c.fileWritable);
        EXPECT_EQ(readBytes(path), c.fileWritable ? "new\n" : "old contents, the longer ones\n");
        EXPECT_EQ(modeOf(path), c.fileWritable ? 0600u : 0444u);
        EXPECT_EQ(entriesIn(folder), 1u);
    }
}

} // namespace
} // namespace kxo
