#include "platform/FileReplace.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A user and group that are neither ours nor the writer's of runWithoutRootRights.
constexpr uid_t kThirdUserId = 4242;
constexpr gid_t kThirdGroupId = 4242;

// Who the writer of runWithoutRootRights is: as root the other user, else this process.
uid_t writerUserId()
{
    return ::geteuid() == 0 ? test::kOtherUserId : ::geteuid();
}

gid_t writerGroupId()
{
    return ::geteuid() == 0 ? test::kOtherGroupId : ::getegid();
}

// "settings.ini" holding `text` in a folder `name` of `dir` that the writer may enter. As
// root the file is given to `owner` and `group` (a process that is not root owns all it
// makes), then it gets `mode`.
std::filesystem::path settingsFileIn(const test::TempDir& dir, const char* name, const std::string& text,
    mode_t mode, uid_t owner, gid_t group)
{
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto folder = dir.path() / name;
    std::filesystem::create_directories(folder);
    const auto path = folder / "settings.ini";
    EXPECT_TRUE(replaceFileContents(path, text));
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// The folder of `path` refuses new files (the temporary) while `body` runs as the writer.
std::optional<bool> runInALockedFolder(const std::filesystem::path& path, const std::function<bool()>& body)
{
    const auto folder = path.parent_path();
    EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::optional<bool> result = test::runWithoutRootRights(body);
    EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
    return result;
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

    // The target is a directory, not a file to replace.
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
        // As root the writer is another user, who gets the file but not the folder.
        const auto path = settingsFileIn(dir, "locked", "old contents, the longer ones\n",
            c.fileWritable ? 0600 : 0444, writerUserId(), writerGroupId());
        const ino_t inode = statusOf(path).st_ino;

        const std::optional<bool> written
            = runInALockedFolder(path, [&] { return replaceFileContents(path, "new\n"); });
        if (!written) {
            GTEST_SKIP() << "cannot run as a user without root rights here";
        }
        EXPECT_EQ(*written, c.fileWritable);
        EXPECT_EQ(readBytes(path), c.fileWritable ? "new\n" : "old contents, the longer ones\n");
        EXPECT_EQ(modeOf(path), c.fileWritable ? 0600u : 0444u);
        EXPECT_EQ(statusOf(path).st_ino, inode);
        EXPECT_EQ(entriesIn(path.parent_path()), 1u);
    }
}

TEST(FileReplace, InPlaceTheRoomIsReservedBeforeTheOldTextIsOverwritten)
{
    // A file-size limit stands for a full disk or a quota: either the whole new text is
    // written or the old file stays byte for byte.
    const std::string longText = "nick=A rather long nick\nuserId=0123456789\n";
    struct Case {
        const char* name;
        std::string old;
        rlim_t limit;
        std::string text;
        bool written;
    };
    const Case cases[] = {
        { "longer than the limit", "old settings\n", 16, longText, false },
        { "old file already past the limit", "nick=Old\nuserId=42\niconIndex=3\n", 8, longText, false },
        // A write past the limit fails even inside the old file's length.
        { "shorter than the old file, longer than the limit", "nick=Old\nuserId=42\niconIndex=3\n", 8,
            "nick=Brand\n", false },
        { "shorter than the limit", "nick=Old\nuserId=42\niconIndex=3\n", 8, "nick=B\n", true },
        { "within the limit", "old settings\n", 4096, longText, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = settingsFileIn(dir, "locked", c.old, 0600, writerUserId(), writerGroupId());
        const ino_t inode = statusOf(path).st_ino;

        const std::optional<bool> written = runInALockedFolder(path, [&] {
            // The child sees the limit as an error instead of dying of it.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit {};
            // A limit that cannot be set fails the case.
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return !c.written;
            }
            limit.rlim_cur = c.limit;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? replaceFileContents(path, c.text) : !c.written;
        });
        if (!written) {
            GTEST_SKIP() << "cannot run as a user without root rights here";
        }
        EXPECT_EQ(*written, c.written);
        EXPECT_EQ(readBytes(path), c.written ? c.text : c.old);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(statusOf(path).st_ino, inode);
        EXPECT_EQ(entriesIn(path.parent_path()), 1u);
    }
}

TEST(FileReplace, AFileIsWrittenAsItsBitsLetTheWriterOpenIt)
{
    // In a folder the writer may add files to. What the writer may not open for writing is
    // left alone; what would lose its owner or group by the rename is written in place.
    enum class Outcome { Replaced, InPlace, LeftAlone };
    struct Case {
        const char* name;
        bool writersFile; // else the third user's
        bool writersGroup; // else the third group
        mode_t mode;
        Outcome outcome;
    };
    const Case cases[] = {
        { "own file", true, true, 0600, Outcome::Replaced },
        { "own read-only file", true, true, 0444, Outcome::LeftAlone },
        { "own file of a group we are not in", true, false, 0640, Outcome::InPlace },
        { "another user's file we may only read", false, true, 0644, Outcome::LeftAlone },
        { "another user's file writable through the group", false, true, 0660, Outcome::InPlace },
        { "another user's file writable for all", false, false, 0666, Outcome::InPlace },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() != 0 && !(c.writersFile && c.writersGroup)) {
            continue; // only root can give a file away
        }
        test::TempDir dir;
        const uid_t owner = c.writersFile ? writerUserId() : kThirdUserId;
        const gid_t group = c.writersGroup ? writerGroupId() : kThirdGroupId;
        const auto path = settingsFileIn(dir, "open", "old contents\n", c.mode, owner, group);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.parent_path().c_str(), test::kOtherUserId, test::kOtherGroupId), 0);
        }
        const ino_t inode = statusOf(path).st_ino;

        const std::optional<bool> written
            = test::runWithoutRootRights([&] { return replaceFileContents(path, "new\n"); });
        if (!written) {
            GTEST_SKIP() << "cannot run as a user without root rights here";
        }
        EXPECT_EQ(*written, c.outcome != Outcome::LeftAlone);
        EXPECT_EQ(readBytes(path), c.outcome == Outcome::LeftAlone ? "old contents\n" : "new\n");
        EXPECT_EQ(statusOf(path).st_ino == inode, c.outcome != Outcome::Replaced);
        EXPECT_EQ(statusOf(path).st_uid, owner);
        EXPECT_EQ(statusOf(path).st_gid, group);
        EXPECT_EQ(modeOf(path), c.mode) << std::oct << modeOf(path);
        EXPECT_EQ(entriesIn(path.parent_path()), 1u);
    }
}

TEST(FileReplace, OnlyRootWritesAReadOnlyFile)
{
    test::TempDir dir;
    const auto path = dir.path() / "settings.ini";
    ASSERT_TRUE(replaceFileContents(path, "old\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(replaceFileContents(path, "new\n"), root);
    EXPECT_EQ(readBytes(path), root ? "new\n" : "old\n");
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

} // namespace
} // namespace kxo
