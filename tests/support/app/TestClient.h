#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/app/ChildProcess.h"
#include "support/voice/PulseDaemon.h"

namespace kxo::test {

// One client program for an end-to-end run: its own working directory (settings file and
// logs/ live there) and temporary folder, its own audio server (a pipe source as microphone, a null sink that
// can be recorded), and the environment of an unattended run: lobby off, offscreen
// windows, several copies allowed, leaves when the exit file appears.
class TestClient {
public:
    TestClient(const std::filesystem::path& root, const std::string& name);
    ~TestClient();

    const std::string& name() const { return name_; }
    const std::filesystem::path& dir() const { return dir_; }
    PulseDaemon& audio() { return *audio_; }

    // The environment the program starts with; change it before start().
    ChildProcess::Environment env;

    // Starts the program, through `launcher` (for example "ip netns exec NAME") when given.
    bool start(const std::string& executable, const std::vector<std::string>& launcher = {});
    ChildProcess& process() { return process_; }

    // Creates the exit file and waits for the exit; returns the exit code (-1: killed).
    int exitAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::string standardOutput() const { return readTextFile(dir_ / "stdout.txt"); }
    std::string standardError() const { return readTextFile(dir_ / "stderr.txt"); }
    std::string log(const std::string& name) const { return readTextFile(dir_ / "logs" / name); }
    // What the overlay showed of each member, the client itself included, a line per change
    // of state ("member ID shown idle|speaking|muted|offline").
    std::string shownMembers() const { return readTextFile(dir_ / "shown-members.txt"); }
    bool waitForLog(const std::string& name, const std::string& text, std::chrono::milliseconds timeout) const;
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;

    // Everything the client wrote, for a failure message.
    std::string describe() const;

private:
    std::string name_;
    std::filesystem::path dir_;
    std::unique_ptr<PulseDaemon> audio_;
    ChildProcess process_;
};

} // namespace kxo::test
