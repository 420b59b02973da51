#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

namespace kxo {
namespace {

// The kernel's own limit on links followed for one path.
constexpr int kMaxLinkHops = 40;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd(fd)
    {
    }
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now; false when the close reports an error (a delayed write failure).
    bool close()
    {
        if (fd < 0) {
            return true;
        }
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The path the file really lives at: symbolic links at the end of `path` followed one by
// one, so that the rename replaces the target and not the link. A missing entry ends the
// walk (a dangling link names the file to make). None for a loop or an unreadable link.
std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path)
{
    std::filesystem::path current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat entry {};
        if (::lstat(current.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            return current;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return std::nullopt;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

std::filesystem::path temporaryBeside(const std::filesystem::path& file)
{
    std::filesystem::path temporary = file;
    temporary += "." + std::to_string(::getpid()) + ".tmp";
    return temporary;
}

// The directory takes no new entry, although the file in it may still be writable.
bool directoryRefusesNewFiles(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The new file takes the old one's owner, group and permission bits. Only a privileged
// process may give a file away, so a refused owner change leaves the file ours.
bool keepOwnerAndMode(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed here; the bits below still apply.
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Overwrites from the start and then cuts the rest, so that a shorter file needs no new
// space; this keeps the file's mode, owner and links by itself.
bool overwriteInPlace(const std::filesystem::path& file, std::string_view contents)
{
    FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out.valid()) {
        return false;
    }
    const bool written = writeAll(out.get(), contents)
        && ::ftruncate(out.get(), static_cast<off_t>(contents.size())) == 0 && ::fsync(out.get()) == 0;
    return out.close() && written;
}

} // namespace

std::filesystem::path replacementFilePath(const std::filesystem::path& path)
{
    return temporaryBeside(finalTarget(path).value_or(path));
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view contents)
{
    const std::optional<std::filesystem::path> target = finalTarget(path);
    if (!target) {
        return false;
    }
    struct stat old {};
    const bool replacing = ::stat(target->c_str(), &old) == 0;
    const std::filesystem::path temporary = temporaryBeside(*target);
    // A leftover of a crashed process with the same id would block the exclusive create.
    ::unlink(temporary.c_str());
    // Over an existing file, nobody else may read the new bytes before they get its bits.
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666));
    if (!file.valid()) {
        return directoryRefusesNewFiles(errno) && overwriteInPlace(*target, contents);
    }
    const bool written = writeAll(file.get(), contents) && (!replacing || keepOwnerAndMode(file.get(), old))
        && ::fsync(file.get()) == 0;
    if (!file.close() || !written || std::rename(temporary.c_str(), target->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace kxo
