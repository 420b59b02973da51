#pragma once

#include <memory>

#include "platform/audio/LegacyCapture.h"

// The legacy playback path (the microphone test and the lobby's sounds): a 16-bit PCM stream
// on the default output device, fed with buffers that the caller hands over and polls.
namespace kxo {

class LegacyPlaybackStream {
public:
    virtual ~LegacyPlaybackStream() = default;
    virtual AudioResult prepareHeader(WaveHeader& header) = 0;
    virtual AudioResult unprepareHeader(WaveHeader& header) = 0;
    // Queues a prepared buffer to be played after those already queued; its done flag stays
    // clear until the device has played all of it.
    virtual AudioResult write(WaveHeader& header) = 0;
    // Moves queued samples on to the device and flags each buffer done once it has been
    // played. Never blocks.
    virtual void poll() = 0;
    // Stops at once and flags every queued buffer done.
    virtual AudioResult reset() = 0;
    virtual AudioResult close() = 0;
};

class LegacyPlaybackSystem {
public:
    virtual ~LegacyPlaybackSystem() = default;
    // 16-bit PCM at `sampleRate` with `channels` interleaved channels on `device`
    // (kLegacyDefaultDevice for the default).
    virtual AudioResult open(int device, int sampleRate, int channels,
        std::unique_ptr<LegacyPlaybackStream>& stream)
        = 0;
};

} // namespace kxo
