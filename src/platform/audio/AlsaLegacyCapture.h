#pragma once

#include "platform/audio/LegacyCapture.h"

namespace kxo {

// The legacy capture path on ALSA. While an audio server answers, its capture endpoints
// (in its order, their friendly names as product names) are the devices, each opened through
// ALSA's pulse PCM, as the legacy devices of the designed-for system are its capture
// endpoints; without one, device n is the n-th sound card (its name the product name). The
// default device is ALSA's "default" PCM (which libasound2-plugins routes to the audio server
// when one runs). The PCM is opened non-blocking and read at each poll into the queued buffers.
class AlsaLegacyCapture final : public LegacyCaptureSystem {
public:
    // Device buffer requested from ALSA; the caller's buffers hold the rest.
    static constexpr unsigned kDeviceLatencyUs = 100'000;

    explicit AlsaLegacyCapture(AudioSystem& server) : server(server) {}

    unsigned deviceCount() override;
    std::optional<std::string> productName(unsigned device) override;
    AudioResult open(int device, int sampleRate, std::unique_ptr<LegacyCaptureStream>& stream) override;

    // The ALSA PCM name of a device number: "default", the audio server's source through
    // the pulse PCM, or the card's plug device; nothing when there is no such device.
    std::optional<std::string> pcmName(int device);

private:
    class Impl;
    AudioSystem& server;
};

// The process-wide instance used by the real devices.
AlsaLegacyCapture& alsaLegacyCapture();

} // namespace kxo
