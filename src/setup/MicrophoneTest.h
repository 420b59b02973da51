#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/audio/LegacyCapture.h"
#include "platform/audio/LegacyPlayback.h"

// The lobby's microphone test on the legacy PCM path: a beep, two seconds recorded from the
// default input, kept as logs/mic-test.wav and played back on the default output with the
// volume slider's gain. Runs synchronously on the window's thread.
namespace kxo {

inline constexpr int kMicTestRate = 16000; // Hz, mono 16-bit: recording, file and playback
inline constexpr int kMicTestSamples = 2 * kMicTestRate; // 2 s
inline constexpr int kMicTestBeepHz = 880;
inline constexpr std::chrono::milliseconds kMicTestBeep { 160 };
inline constexpr std::chrono::milliseconds kMicTestPause { 120 };
inline constexpr std::chrono::milliseconds kMicTestRecording { 2000 };
inline constexpr std::chrono::milliseconds kMicTestPoll { 20 };
// A device that never flags its buffer done is given the clip's length and this much more.
inline constexpr std::chrono::milliseconds kMicTestPlaybackGrace { 1000 };
inline constexpr int kMicTestQuietPeak = 95; // a peak at or below this is silence
inline constexpr const char* kMicTestFile = "logs/mic-test.wav";

// How the test waits: the clock it reads and the sleep it takes between polls.
struct SetupWait {
    const Clock* clock = nullptr; // the system clock when null
    std::function<void(std::chrono::milliseconds)> sleep; // the thread sleeps when empty

    const Clock& clockOrSystem() const;
    void pause(std::chrono::milliseconds duration) const;
};

// The devices the test uses.
struct MicrophoneTestDevices {
    LegacyCaptureSystem& capture;
    LegacyPlaybackSystem& playback;
    SetupWait wait;
};

// What the test shows while it runs: the status text (repainted at once), the test button, and
// the warning box of a failure.
class MicrophoneTestView {
public:
    virtual ~MicrophoneTestView() = default;
    virtual void setStatus(std::u16string_view text) = 0;
    virtual void setTestButtonEnabled(bool enabled) = 0;
    virtual void warn(std::u16string_view caption, std::u16string_view text) = 0;
};

// The whole test; `volumePosition` is the volume slider's position 0..200.
void runMicrophoneTest(const MicrophoneTestDevices& devices, int volumePosition, MicrophoneTestView& view);

// The playback gain for a recording's peak: the slider's gain (0..2) times the boost towards a
// peak of 22000 (1..10), kept within 0.2..12.
float micTestPlaybackGain(int volumePosition, int peak);

// Each sample times the gain, truncated toward zero and clamped to 16 bits, in place.
void applyMicTestGain(std::span<int16_t> samples, float gain);

// The 44-byte header and the samples of a mono 16 kHz 16-bit PCM WAV file.
std::vector<uint8_t> micTestWaveFile(std::span<const int16_t> samples);

// The beep before the recording: a sine of `hz` for `duration` at the test's rate.
std::vector<int16_t> synthesizeBeep(int hz, std::chrono::milliseconds duration);

enum class LegacyPlayOutcome { Played, OpenFailed, WriteFailed, TimedOut };

// Plays mono samples on the default legacy output and returns once the device has played
// them, polling every 20 ms, or when `limit` has passed (the playback is then stopped).
LegacyPlayOutcome playLegacyPcmBlocking(LegacyPlaybackSystem& playback, std::span<int16_t> samples,
    int sampleRate, const SetupWait& wait, std::chrono::milliseconds limit);

} // namespace kxo
