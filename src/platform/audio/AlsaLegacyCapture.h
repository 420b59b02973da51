#pragma once

#include "platform/audio/LegacyCapture.h"

namespace kxo {

// The legacy capture path on ALSA: device n is the n-th sound card (its name is the
// product name), the default device is ALSA's "default" PCM (which libasound2-plugins
// routes to the audio server when one runs). The PCM is opened non-blocking and read at
// each poll into the queued buffers.
class AlsaLegacyCapture final : public LegacyCaptureSystem {
public:
    // Device buffer requested from ALSA; the caller's buffers hold the rest.
    static constexpr unsigned kDeviceLatencyUs = 100'000;

    unsigned deviceCount() override;
    std::optional<std::string> productName(unsigned device) override;
    AudioResult open(int device, int sampleRate, std::unique_ptr<LegacyCaptureStream>& stream) override;

private:
    class Impl;
};

// The process-wide instance used by the real devices.
AlsaLegacyCapture& alsaLegacyCapture();

} // namespace kxo
