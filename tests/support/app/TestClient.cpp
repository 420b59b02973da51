/*
 * Prepares one client's directory, audio server and environment when constructed, then starts the
 * client program as a ChildProcess and reads back its output and log files. The caller's display,
 * session bus, audio and runtime variables are removed, along with every KXO_ variable. Then home,
 * runtime and temporary directories are pointed into the client's directory, and the audio
 * variables at its own PulseDaemon. Exit is asked for through a file, and the destructor stops the
 * process if it still runs.
 */
#include "support/app/TestClient.h"

#include <cstdlib>
#include <fstream>

namespace kxo::test {

TestClient::TestClient(const std::filesystem::path& root, const std::string& name)
    : name_(name), dir_(root / name), audio_(std::make_unique<PulseDaemon>())
{
    for (const char* own : {"runtime", "tmp"}) {
        std::filesystem::create_directories(dir_ / own);
        // owner_all gives mode 0700, which the XDG base directory rules require for a runtime
        // directory.
        std::filesystem::permissions(dir_ / own, std::filesystem::perms::owner_all);
    }
    env = currentEnvironment();
    // Nothing of the caller's session or audio server leaks into the client.
    for (const char* drop : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
             "PULSE_RUNTIME_PATH", "PULSE_COOKIE", "XDG_RUNTIME_DIR"}) {
        env.erase(drop);
    }
    for (auto it = env.begin(); it != env.end();) {
        // rfind(prefix, 0) == 0 tests for the prefix; erase returns the next iterator, so the loop
        // keeps going.
        it = it->first.rfind("KXO_", 0) == 0 ? env.erase(it) : std::next(it);
    }
    // These are set after the removals, so the client's own values win.
    env["HOME"] = dir_.string();
    env["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
    // A temporary folder of its own: what other runs or users left in the shared one (Qt's
    // fallback runtime directory, a lock file) decides nothing here.
    env["TMPDIR"] = (dir_ / "tmp").string();
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["KXO_SKIP_SETUP"] = "1";
    env["KXO_ALLOW_MULTIPLE_INSTANCES"] = "1";
    env["KXO_EXIT_FILE"] = (dir_ / "exit-now").string();
    env["KXO_SHOWN_MEMBERS_FILE"] = (dir_ / "shown-members.txt").string();
    env["KXO_NICK"] = name;
    env["PULSE_SERVER"] = audio_->serverAddress();
    env["PULSE_RUNTIME_PATH"] = audio_->directory().string();
}

TestClient::~TestClient()
{
    process_.stop();
}

bool TestClient::start(const std::string& executable, const std::vector<std::string>& launcher)
{
    std::error_code ignored;
    // A leftover exit file from an earlier run is removed so the client does not leave at once;
    // the error for a missing file is ignored.
    std::filesystem::remove(dir_ / "exit-now", ignored);
    std::vector<std::string> argv = launcher;
    // The launcher's words come first and the executable last, with no further arguments.
    argv.push_back(executable);
    return process_.start(argv, env, dir_, dir_ / "stdout.txt", dir_ / "stderr.txt");
}

int TestClient::exitAndWait(std::chrono::milliseconds timeout)
{
    // The temporary stream writes and closes at the end of this statement, before the wait begins.
    std::ofstream(dir_ / "exit-now") << "exit\n";
    return process_.waitForExit(timeout);
}

bool TestClient::waitForLog(const std::string& name, const std::string& text, std::chrono::milliseconds timeout) const
{
    // The whole log file is read again on every 20 ms poll.
    return waitUntil(timeout, [&] { return log(name).find(text) != std::string::npos; });
}

bool TestClient::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] {
        return standardOutput().find(text) != std::string::npos || standardError().find(text) != std::string::npos;
    });
}

std::string TestClient::describe() const
{
    std::string text = "--- client " + name_ + " stdout:\n" + standardOutput() + "--- stderr:\n" + standardError();
    // Each log is cut to its last 4000 characters, marked with a leading "...".
    for (const char* name : {"signaling.log", "p2p-voice.log", "voice.log"}) {
        std::string content = log(name);
        if (content.size() > 4000) {
            content = "..." + content.substr(content.size() - 4000);
        }
        text += std::string("--- ") + name + ":\n" + content;
    }
    return text;
}

} // namespace kxo::test
