#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/resource.h>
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
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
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

// The filesystem has no way to reserve space ahead of a write.
bool cannotReserve(int error)
{
    return error == EOPNOTSUPP || error == EINVAL;
}

// The process's file-size limit lets it write bytes up to `length`. The limit stops a write
// past it even inside an existing file, which a reservation of room within that file's
// length does not see.
bool withinFileSizeLimit(size_t length)
{
    rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || length <= limit.rlim_cur;
}

// Reserves room for `length` bytes from the start of the file, so that a full disk, a quota
// or the file-size limit stops the save before any byte of the old text is overwritten. A
// reservation that fails part way may already have grown the file (with zeros); it is cut
// back to its old length, so the old file stays byte for byte.
// Where the filesystem cannot reserve, the text is written only when it is no longer than
// the old file: it then needs no block the file does not already have (on a copy-on-write
// filesystem this is weaker, but those can reserve). A longer text fails, as a reservation
// we cannot make is one we cannot count on.
bool reserve(int fd, const struct stat& old, size_t length)
{
    if (length == 0) {
        return true;
    }
    if (!withinFileSizeLimit(length)) {
        return false;
    }
    int error = 0;
    do {
        error = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
    } while (error == EINTR);
    if (error == 0) {
        return true;
    }
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size != old.st_size) {
        (void)::ftruncate(fd, old.st_size);
    }
    return cannotReserve(error) && length <= static_cast<size_t>(old.st_size);
}

// Writes the open old file itself, as a plain open for writing would: it keeps the file's
// inode, so its owner, group, mode, links and ACLs stay. The room is reserved first, so that
// only an I/O error after the reservation can leave a partly written file.
bool overwriteInPlace(FileDescriptor& out, const struct stat& old, std::string_view contents)
{
    const bool written = reserve(out.get(), old, contents.size()) && writeAll(out.get(), contents)
        && ::ftruncate(out.get(), static_cast<off_t>(contents.size())) == 0 && ::fsync(out.get()) == 0;
    return out.close() && written;
}

// The new file takes the old one's owner and group. Only a privileged process may give a
// file away or to a group it is not in: false when it could not, so that the caller writes
// the old file in place rather than hand it to us.
bool takeOwnerOf(int fd, const struct stat& old)
{
    return ::fchown(fd, old.st_uid, old.st_gid) == 0;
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
    // "May we write it" is what a plain open for writing would answer, so the old file is
    // opened for writing (without truncating) and left alone when that is refused: a
    // read-only file, another user's file, a read-only mount. Root passes, as its open would.
    // Only plain files are settings files: anything else (a folder, a pipe, a device) is not
    // replaced.
    if (replacing && !S_ISREG(old.st_mode)) {
        return false;
    }
    FileDescriptor existing(
        replacing ? ::open(target->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    if (replacing && (!existing.valid() || ::fstat(existing.get(), &old) != 0 || !S_ISREG(old.st_mode))) {
        return false;
    }
    const std::filesystem::path temporary = temporaryBeside(*target);
    // A leftover of a crashed process with the same id would block the exclusive create.
    ::unlink(temporary.c_str());
    // Over an existing file, nobody else may read the new bytes before they get its bits.
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666));
    if (!file.valid()) {
        return replacing && directoryRefusesNewFiles(errno) && overwriteInPlace(existing, old, contents);
    }
    if (replacing && !takeOwnerOf(file.get(), old)) {
        // The rename would hand another user's file (or one of a group we are not in) to us.
        (void)file.close();
        ::unlink(temporary.c_str());
        return overwriteInPlace(existing, old, contents);
    }
    const bool written = writeAll(file.get(), contents)
        && (!replacing || ::fchmod(file.get(), old.st_mode & 07777) == 0) && ::fsync(file.get()) == 0;
    if (!file.close() || !written || std::rename(temporary.c_str(), target->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace kxo
