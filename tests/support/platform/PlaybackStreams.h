#pragma once

#include <sys/types.h>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/PulseConnection.h"

namespace kxo::test {

// A playback stream of another process: pacat playing silence to the default sink under the
// stream name `name`. Killed at destruction.
class PlaybackProcess {
public:
    explicit PlaybackProcess(const std::string& name);
    ~PlaybackProcess();
    PlaybackProcess(const PlaybackProcess&) = delete;
    PlaybackProcess& operator=(const PlaybackProcess&) = delete;

    pid_t pid() const { return child; }

private:
    pid_t child = -1;
};

// A playback stream of this process on the default sink (connected, never fed).
class OwnPlaybackStream {
public:
    explicit OwnPlaybackStream(const std::string& name);
    bool ready() const { return isReady; }

private:
    std::shared_ptr<PulseConnection> connection;
    PulseStreamPtr stream;
    bool isReady = false;
};

// A server socket in `dir` that takes connections and never answers; the process is pointed
// at it through PULSE_SERVER until destruction.
class SilentAudioServer {
public:
    explicit SilentAudioServer(const std::filesystem::path& dir);
    ~SilentAudioServer();
    SilentAudioServer(const SilentAudioServer&) = delete;
    SilentAudioServer& operator=(const SilentAudioServer&) = delete;

    bool ready() const { return fd >= 0; }

private:
    int fd = -1;
};

struct SinkInputState {
    std::string name; // media.name
    std::optional<std::string> processId; // application.process.id
    std::vector<pa_volume_t> channels;
};

// The sink inputs of the server as they are now; empty when it cannot be asked.
std::vector<SinkInputState> listSinkInputs();

// The channels of the sink input with that stream name, once it exists (waiting up to
// `limit` for it to appear); empty when it does not.
std::vector<pa_volume_t> waitForSinkInput(
    const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace kxo::test
