#include "support/OtherUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace kxo::test {
namespace {

// Codes of their own: a sanitizer that stops the child exits with 1.
constexpr int kBodyTrue = 0;
constexpr int kBodyFalse = 10;
constexpr int kCannotDrop = 77;

} // namespace

std::optional<bool> runWithoutRootRights(const std::function<bool()>& body)
{
    std::fflush(nullptr); // the child must not write out the parent's buffered output
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroupId) != 0 || ::setuid(kOtherUserId) != 0)) {
            ::_exit(kCannotDrop);
        }
        ::_exit(body() ? kBodyTrue : kBodyFalse);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return std::nullopt;
    }
    // A body that crashed is a fault to show, not a machine that cannot run it.
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the child without root rights did not exit normally (status " << status << ")";
        return std::nullopt;
    }
    switch (WEXITSTATUS(status)) {
    case kBodyTrue:
        return true;
    case kBodyFalse:
        return false;
    case kCannotDrop:
        return std::nullopt;
    default:
        ADD_FAILURE() << "the child without root rights ended with exit code " << WEXITSTATUS(status);
        return std::nullopt;
    }
}

} // namespace kxo::test
