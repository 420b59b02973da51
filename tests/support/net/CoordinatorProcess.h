#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kxo::test {

// One coordinator server process on a free loopback port, driven through its standard
// input ("close PEERID", "quit"). Closing that input ends the server, so it never
// outlives a test that dies.
class CoordinatorProcess {
public:
    CoordinatorProcess() = default;
    ~CoordinatorProcess() { stop(); }

    CoordinatorProcess(const CoordinatorProcess&) = delete;
    CoordinatorProcess& operator=(const CoordinatorProcess&) = delete;

    // Starts `executable --port 0 --admin-stdin args...` and reads the chosen port. With a
    // launcher (for example "ip netns exec NAME") the command line goes after it.
    bool start(const std::string& executable, const std::vector<std::string>& args = {},
        const std::vector<std::string>& launcher = {})
    {
        // A command written to a server that already died must fail, not kill the test.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return false;
        }
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        std::vector<std::string> argv = launcher;
        argv.insert(argv.end(), {executable, "--port", "0", "--admin-stdin"});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> rawArgv;
        for (std::string& arg : argv) {
            rawArgv.push_back(arg.data());
        }
        rawArgv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = launcher.empty()
            ? posix_spawn(&pid_, executable.c_str(), &actions, nullptr, rawArgv.data(), environ)
            : posix_spawnp(&pid_, launcher[0].c_str(), &actions, nullptr, rawArgv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        commandFd_ = in[1];
        outputFd_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            closeFds();
            return false;
        }
        return readPort();
    }

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url(const std::string& scheme = "ws", const std::string& host = "127.0.0.1") const
    {
        return scheme + "://" + host + ":" + std::to_string(port_);
    }

    bool command(const std::string& line)
    {
        const std::string text = line + "\n";
        return commandFd_ >= 0 && ::write(commandFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The number of voice frames the server has taken in for relaying ("stats"), or -1.
    long long relayedFrames()
    {
        if (!command("stats")) {
            return -1;
        }
        const std::string marker = "relayed-frames ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto at = pending_.find(marker);
            const auto end = at == std::string::npos ? std::string::npos : pending_.find('\n', at);
            if (end != std::string::npos) {
                const long long count = std::stoll(pending_.substr(at + marker.size(), end - at - marker.size()));
                pending_.erase(0, end + 1);
                return count;
            }
            if (!readSome(pending_)) {
                return -1;
            }
        }
        return -1;
    }

    // Sends the signal and waits for the exit; returns the exit status, or -1.
    int signal(int number)
    {
        if (pid_ > 0) {
            ::kill(pid_, number);
        }
        return waitForExit();
    }

    // Closes the server's input, which ends it, and returns its exit status (-1 when it had to be killed).
    int stop()
    {
        if (commandFd_ >= 0) {
            ::close(commandFd_);
            commandFd_ = -1;
        }
        return waitForExit();
    }

private:
    // Appends what the server printed within 100 ms; false once its output has ended.
    bool readSome(std::string& text)
    {
        pollfd fd{outputFd_, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) {
            return true;
        }
        char buffer[256];
        const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    bool readPort()
    {
        const std::string marker = "listening on ";
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!readSome(text)) {
                return false;
            }
            const auto at = text.find(marker);
            const auto end = at == std::string::npos ? std::string::npos : text.find('\n', at);
            if (end != std::string::npos) {
                const std::string address = text.substr(at + marker.size(), end - at - marker.size());
                port_ = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
                pending_ = text.substr(end + 1);
                return port_ != 0;
            }
        }
        return false;
    }

    int waitForExit()
    {
        if (pid_ <= 0) {
            return exitStatus_;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        closeFds();
        exitStatus_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitStatus_;
    }

    void closeFds()
    {
        for (int* fd : {&commandFd_, &outputFd_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    pid_t pid_ = -1;
    int commandFd_ = -1;
    int outputFd_ = -1;
    uint16_t port_ = 0;
    int exitStatus_ = -1;
    std::string pending_; // output read after the port line

};

} // namespace kxo::test
