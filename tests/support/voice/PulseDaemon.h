#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace kxo::test {

// A private PulseAudio daemon for one test: its own runtime directory and socket, a null
// sink "KxoTestSpeakers" (48 kHz stereo float) as default sink and a pipe source
// "KxoTestMic" (48 kHz mono 16-bit, fed from a FIFO) as default source. The test process
// is pointed at it through PULSE_SERVER. Stopped and removed at destruction.
class PulseDaemon {
public:
    static constexpr int kMicRate = 48000;

    PulseDaemon();
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    bool ready() const { return isReady; }
    const std::string& log() const { return startLog; }
    std::string readLog() const;

    // Feeds the pipe source a sine tone on the real-time clock from a thread of its own.
    void startTone(double hz, double amplitude);
    void stopTone();

private:
    std::filesystem::path dir;
    pid_t pid = -1;
    bool isReady = false;
    std::string startLog;
    std::thread feeder;
    std::atomic<bool> feeding{false};
};

// Points the process at a server socket that does not exist (no audio server at all).
void pointAtMissingServer(const std::filesystem::path& dir);

} // namespace kxo::test
