#pragma once

#include <filesystem>

namespace kxo {

// The guard against a second running copy: an exclusive lock on a per-user lock file named
// after the program's mutex. The lock lives as long as the open file, so a copy that dies
// leaves nothing behind.
class SingleInstanceLock {
public:
    enum class Result {
        Acquired,      // this process now holds the guard
        HeldElsewhere, // another copy holds it
        Unavailable,   // the lock file cannot be made or locked, or is not our own regular
                       // file: run without a guard
    };

    static constexpr const char* kLockFileName = "Mirvel.SingleInstance.lock";

    // $XDG_RUNTIME_DIR/Mirvel.SingleInstance.lock; without a runtime directory a file in the
    // temporary directory whose name carries the user id.
    static std::filesystem::path defaultPath();

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result acquire(const std::filesystem::path& path = defaultPath());
    void release();
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace kxo
