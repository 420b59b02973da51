#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/LegacyPlayback.h"

namespace kxo::test {

enum class PlaybackStep { Open, PrepareHeader, Write };

// What the open stream holds: queued buffers and what the device has played so far.
struct ScriptedPlaybackState {
    int device = 0;
    int sampleRate = 0;
    int channels = 0;
    std::deque<WaveHeader*> queued;
    size_t playedOfFront = 0;    // samples of the front buffer already played
    std::vector<int16_t> played; // every sample the device played, in order
    int polls = 0;
    int writes = 0;
    int resets = 0;
    int prepared = 0;
    int unprepared = 0;
    bool closed = false;
    bool stalled = false; // this stream alone plays nothing
};

// A legacy playback device that plays `samplesPerPoll` samples at each poll (all that is
// queued when 0), or nothing at all with `stalled`, the device that never finishes. Its streams
// may be fed from any thread: every stream call holds `mutex`, and a test holds it too to look
// at or change the scripted state while another thread may be feeding.
class ScriptedLegacyPlayback final : public LegacyPlaybackSystem {
public:
    std::mutex mutex;
    std::map<PlaybackStep, AudioResult> failures;
    size_t samplesPerPoll = 0;
    bool stalled = false;
    std::shared_ptr<ScriptedPlaybackState> state;           // the last opened stream
    std::vector<std::shared_ptr<ScriptedPlaybackState>> streams; // every opened stream, in order
    int openAttempts = 0;

    void failAt(PlaybackStep step, AudioResult code = kAudioFail) { failures[step] = code; }
    AudioResult failure(PlaybackStep step) const;
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }

    AudioResult open(int device, int sampleRate, int channels, std::unique_ptr<LegacyPlaybackStream>& stream) override;
};

} // namespace kxo::test
