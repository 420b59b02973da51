#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kxo::test {

// One child process with an environment of its own, a working directory and its standard
// output and error in files. Ended (SIGTERM, then SIGKILL) when the object goes.
class ChildProcess {
public:
    using Environment = std::map<std::string, std::string>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is looked up in PATH. Output goes to outPath and errPath (empty: /dev/null).
    bool start(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& workDir,
        const std::filesystem::path& outPath = {}, const std::filesystem::path& errPath = {});

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int number);
    // The exit code, or -1 when it ended by a signal or had to be killed after the wait.
    int waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, a short wait, then SIGKILL.
    void stop();

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    bool exited_ = false;
};

// The calling process's environment as a map, for children that inherit most of it.
ChildProcess::Environment currentEnvironment();

std::string readTextFile(const std::filesystem::path& path);

// Polls `condition` every 20 ms until it holds or the time is up.
template <class Condition>
bool waitUntil(std::chrono::milliseconds timeout, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        struct timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

} // namespace kxo::test
