#pragma once

#include "platform/audio/LegacyPlayback.h"

namespace kxo {

// The legacy playback path on ALSA: the default device is ALSA's "default" PCM (which
// libasound2-plugins routes to the audio server when one runs), device n the n-th sound card.
// The PCM is opened non-blocking; each poll moves queued samples on to it and flags a buffer
// done once the device's delay shows that its last sample has been played.
class AlsaLegacyPlayback final : public LegacyPlaybackSystem {
public:
    // Device buffer requested from ALSA; the caller's buffers hold the rest.
    static constexpr unsigned kDeviceLatencyUs = 100'000;

    AudioResult open(int device, int sampleRate, int channels, std::unique_ptr<LegacyPlaybackStream>& stream) override;

private:
    class Impl;
};

// The process-wide instance used by the real devices.
AlsaLegacyPlayback& alsaLegacyPlayback();

} // namespace kxo
