/*
 * Exercises the single-instance lock: where its file lives, and that a second holder, in the same
 * or another process, is refused until release or destruction. It also checks that paths the lock
 * must not use come back Unavailable. The default path is in XDG_RUNTIME_DIR when that is set and
 * not empty; otherwise it is a file in the temp directory whose name holds the uid. acquire
 * returns Acquired, HeldElsewhere or Unavailable, and held reports whether this object has the
 * lock.
 */
#include "platform/desktop/SingleInstanceLock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/OtherUser.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace kxo {
namespace {

    using Result = SingleInstanceLock::Result;

    using test::ScopedEnvironment;

    TEST(SingleInstanceLock, PathIsPerUser)
    {
        test::TempDir dir;
        {
            ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path().string());
            EXPECT_EQ(SingleInstanceLock::defaultPath(), dir.path() / "Mirvel.SingleInstance.lock");
        }
        // Both an unset and an empty variable must fall back to the temp directory.
        for (const std::optional<std::string>& unset : { std::optional<std::string>(), std::optional<std::string>("") }) {
            ScopedEnvironment runtime("XDG_RUNTIME_DIR", unset);
            const std::string name = SingleInstanceLock::defaultPath().filename().string();
            // The uid in the name keeps users apart in the shared temp directory.
            EXPECT_NE(name.find(std::to_string(::getuid())), std::string::npos) << name;
            EXPECT_EQ(SingleInstanceLock::defaultPath().parent_path(), std::filesystem::temp_directory_path());
        }
    }

    TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases)
    {
        test::TempDir dir;
        const auto path = dir.path() / SingleInstanceLock::kLockFileName;
        SingleInstanceLock first;
        SingleInstanceLock second;
        ASSERT_EQ(first.acquire(path), Result::Acquired);
        EXPECT_TRUE(first.held());
        // The lock also separates two objects within one process, not only separate processes.
        EXPECT_EQ(second.acquire(path), Result::HeldElsewhere);
        EXPECT_FALSE(second.held());

        // Another process is refused as well.
        std::fflush(nullptr); // the child must not write out the parent's buffered output
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SingleInstanceLock other;
            // _exit ends the child without running the parent's exit handlers or test teardown,
            // and its status carries the result.
            _exit(other.acquire(path) == Result::HeldElsewhere ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Status 0 means the child saw HeldElsewhere.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // After release, the object that was refused can now take the lock.
        first.release();
        EXPECT_EQ(second.acquire(path), Result::Acquired);
    }

    TEST(SingleInstanceLock, DestructionReleases)
    {
        test::TempDir dir;
        const auto path = dir.path() / SingleInstanceLock::kLockFileName;
        {
            SingleInstanceLock first;
            ASSERT_EQ(first.acquire(path), Result::Acquired);
        }
        // first was destroyed at the end of the block above, which is what frees the lock here.
        SingleInstanceLock again;
        EXPECT_EQ(again.acquire(path), Result::Acquired);
    }

    TEST(SingleInstanceLock, UnusablePlacesFailOpen)
    {
        test::TempDir dir;
        // planted points to a target that does not exist.
        std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "planted");
        // A link to a lock file of our own is not followed either.
        SingleInstanceLock own;
        ASSERT_EQ(own.acquire(dir.path() / "own.lock"), Result::Acquired);
        own.release();
        // linked points at a real lock file that acquire could otherwise open, and it must still
        // be refused.
        std::filesystem::create_symlink(dir.path() / "own.lock", dir.path() / "linked");
        ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
        const std::filesystem::path cases[] = {
            dir.path() / "missing-directory" / SingleInstanceLock::kLockFileName,
            dir.path() / "planted",
            dir.path() / "linked",
            dir.path() / "pipe",
        };
        for (const auto& path : cases) {
            SingleInstanceLock lock;
            // Unavailable differs from HeldElsewhere: nobody holds these paths, they are simply
            // not usable.
            EXPECT_EQ(lock.acquire(path), Result::Unavailable) << path;
            EXPECT_FALSE(lock.held());
        }
    }

    TEST(SingleInstanceLock, ALockFileOfAnotherUserIsNotUsed)
    {
        if (::geteuid() != 0) {
            // Changing a file's owner to another uid needs root.
            GTEST_SKIP() << "only root can make a file that another user owns";
        }
        // Another user made the file, open to all, and holds the lock on it.
        test::TempDir dir;
        const auto path = dir.path() / SingleInstanceLock::kLockFileName;
        const int theirs = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(theirs, 0);
        ASSERT_EQ(::fchmod(theirs, 0666), 0);
        ASSERT_EQ(::fchown(theirs, test::kOtherUserId, test::kOtherGroupId), 0);
        // The other user's descriptor holds an exclusive lock on the file.
        ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);

        SingleInstanceLock lock;
        // The answer is Unavailable rather than HeldElsewhere, so the refusal turns on who owns
        // the file and not only on the lock.
        EXPECT_EQ(lock.acquire(path), Result::Unavailable);
        EXPECT_FALSE(lock.held());
        ::close(theirs);
        // Unlocked, it is still not ours.
        EXPECT_EQ(lock.acquire(path), Result::Unavailable);
        // The file is still owned by the other user, so acquire neither took it over nor replaced
        // it.
        struct stat file {};
        ASSERT_EQ(::stat(path.c_str(), &file), 0);
        EXPECT_EQ(file.st_uid, test::kOtherUserId);
    }

} // namespace
} // namespace kxo
