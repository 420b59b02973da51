#include "support/OtherUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kxo::test {
namespace {

constexpr int kBodyTrue = 0;
constexpr int kBodyFalse = 1;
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
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == kCannotDrop) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == kBodyTrue;
}

} // namespace kxo::test
