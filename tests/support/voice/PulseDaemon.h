#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // The address for PULSE_SERVER, and the runtime directory for PULSE_RUNTIME_PATH, of a
    // client process started on this server.
    std::string serverAddress() const { return "unix:" + (dir / "native").string(); }
    const std::filesystem::path& directory() const { return dir; }

    // Feeds the pipe source a sine tone on the real-time clock from a thread of its own.
    void startTone(double hz, double amplitude);
    // Feeds it the given 16 kHz samples once, then silence, on the real-time clock; returns
    // the steady time at which the first sample was due.
    std::chrono::steady_clock::time_point startSamples(std::vector<int16_t> samples16k);
    void stopTone();

    // Records what the null sink plays (its monitor, as 16 kHz mono) through parec.
    bool startRecording();
    void stopRecording();
    // What was recorded so far, and the steady time of its first sample: the earliest
    // time that any block's arrival allows (arrival minus the samples received by then).
    std::vector<int16_t> recording(std::chrono::steady_clock::time_point& firstSample) const;

private:
    void startFeeder(std::function<int16_t(int64_t)> sample, std::chrono::steady_clock::time_point start);

    std::filesystem::path dir;
    pid_t pid = -1;
    bool isReady = false;
    std::string startLog;
    std::thread feeder;
    std::atomic<bool> feeding{false};

    pid_t recorderPid = -1;
    int recorderFd = -1;
    std::thread recorder;
    mutable std::mutex recordedMutex;
    std::vector<int16_t> recorded;
    std::chrono::steady_clock::time_point recordedStart{};
    bool haveRecordedStart = false;
};

// Points the process at a server socket that does not exist (no audio server at all).
void pointAtMissingServer(const std::filesystem::path& dir);

} // namespace kxo::test
