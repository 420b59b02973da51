/*
 * Starts one child with posix_spawn and tracks it by its pid. start fills pid_ and resets exited_
 * and exitCode_. running() reaps the child with a non-blocking waitpid and keeps its exit code,
 * and signal, stop and waitForExit all go through running(), so a child that has been reaped is
 * not signalled again. stop sends SIGTERM and lets waitForExit wait up to five seconds before it
 * sends SIGKILL, and the destructor calls stop. currentEnvironment and readTextFile help callers
 * build a child's environment and read back its output files.
 */
#include "support/app/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace kxo::test {

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& env,
    const std::filesystem::path& workDir, const std::filesystem::path& outPath, const std::filesystem::path& errPath)
{
    if (argv.empty()) {
        return false;
    }
    // The strings are copied so that data() gives mutable char* for posix_spawn; rawArgs and
    // rawEnv point into args and entries, so those vectors must stay unchanged until the spawn
    // returns.
    std::vector<std::string> args = argv;
    std::vector<char*> rawArgs;
    for (std::string& arg : args) {
        rawArgs.push_back(arg.data());
    }
    // Both arrays must end with a null pointer for posix_spawn.
    rawArgs.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> rawEnv;
    for (std::string& entry : entries) {
        rawEnv.push_back(entry.data());
    }
    rawEnv.push_back(nullptr);

    // posix_spawnp searches the PATH of the caller, not the child's: look it up here.
    std::string program = argv[0];
    // A name that contains a slash is used as given; only a bare name is searched for.
    if (program.find('/') == std::string::npos) {
        const auto path = env.find("PATH");
        std::string dirs = path != env.end() ? path->second : "/usr/bin:/bin";
        // Visits each colon-separated entry, the last one ending at the string's end. For PATH
        // "/a:/b" and argv[0] "sox", /a/sox is tried first, then /b/sox. When none is executable,
        // program stays the bare name.
        for (size_t from = 0; from <= dirs.size();) {
            const size_t to = std::min(dirs.find(':', from), dirs.size());
            const std::filesystem::path candidate = std::filesystem::path(dirs.substr(from, to - from)) / argv[0];
            if (::access(candidate.c_str(), X_OK) == 0) {
                program = candidate.string();
                break;
            }
            from = to + 1;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so the child cannot read the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = outPath.empty() ? "/dev/null" : outPath.string();
    const std::string err = errPath.empty() ? "/dev/null" : errPath.string();
    // Each start truncates the output files, and it creates them with mode 0644 when they are
    // missing.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order in the child, so the opens above happen before this chdir, and
    // relative outPath or errPath resolve against the caller's directory.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // Plain posix_spawn, because program is already resolved against the child's PATH; it stores
    // the new pid in pid_.
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, rawArgs.data(), rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Puts pid_ back to -1, so running() and the other methods treat the object as not
        // started.
        pid_ = -1;
        return false;
    }
    exited_ = false;
    exitCode_ = -1;
    return true;
}

bool ChildProcess::running()
{
    if (pid_ <= 0 || exited_) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. An error
    // (-1) makes running() false without setting exited_.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        exited_ = true;
        // A child ended by a signal gets -1.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return got == 0;
}

void ChildProcess::signal(int number)
{
    if (running()) {
        ::kill(pid_, number);
    }
}

int ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) {
        // With no started child, this returns the stored code without waiting.
        return exitCode_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms. On timeout the blocking waitpid after SIGKILL reaps the child, so no
    // zombie is left behind.
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exited_ = true;
            exitCode_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

void ChildProcess::stop()
{
    if (running()) {
        ::kill(pid_, SIGTERM);
        waitForExit(std::chrono::seconds(5));
    }
}

ChildProcess::Environment currentEnvironment()
{
    ChildProcess::Environment env;
    // Each entry is split at its first '=', so a value may itself contain '='. Entries without '='
    // are skipped, and a later duplicate name overwrites an earlier one.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto at = text.find('=');
        if (at != std::string::npos) {
            env[text.substr(0, at)] = text.substr(at + 1);
        }
    }
    return env;
}

std::string readTextFile(const std::filesystem::path& path)
{
    // A missing or unreadable file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace kxo::test
