#include "platform/desktop/SingleInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxo {

std::filesystem::path SingleInstanceLock::defaultPath()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        return std::filesystem::path(runtime) / kLockFileName;
    }
    std::error_code error;
    std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    if (error) {
        dir = "/tmp";
    }
    return dir / ("Mirvel.SingleInstance." + std::to_string(::getuid()) + ".lock");
}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

SingleInstanceLock::Result SingleInstanceLock::acquire(const std::filesystem::path& path)
{
    release();
    // No symbolic links: in a shared temporary directory another user could plant one.
    const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (opened < 0) {
        return Result::Unavailable;
    }
    // A file someone else made (another user in the shared temporary directory, or a pipe)
    // is not ours to lock: whoever holds it would keep every copy of ours from starting.
    struct stat file {};
    if (::fstat(opened, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
        ::close(opened);
        return Result::Unavailable;
    }
    int locked = 0;
    do {
        locked = ::flock(opened, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(opened);
        return busy ? Result::HeldElsewhere : Result::Unavailable;
    }
    fd = opened;
    return Result::Acquired;
}

void SingleInstanceLock::release()
{
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }
}

} // namespace kxo
