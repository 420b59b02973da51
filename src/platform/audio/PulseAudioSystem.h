#pragma once

#include <chrono>

#include "platform/audio/AudioEndpoints.h"

namespace kxo {

// Endpoints and shared-mode streams on the PulseAudio server: sinks and sources (not
// monitors) are the endpoints, their descriptions the friendly names, the server's
// default sink and source the defaults of every role. Each enumerator holds its own
// connection, driven by a plain main loop on the caller's thread: iterated without
// blocking by each stream call, and until ready (bounded) while connecting or opening.
// The server is the one libpulse finds (PULSE_SERVER and the usual runtime paths); it is
// never spawned.
class PulseAudioSystem final : public AudioSystem {
public:
    // Monitors of sinks are no capture endpoints of the system; tools that record what a
    // sink plays list them too.
    enum class Monitors { Hidden, Listed };

    explicit PulseAudioSystem(Monitors monitors = Monitors::Hidden) : monitors(monitors) {}

    // How long an open waits for the server to answer.
    static constexpr std::chrono::milliseconds kOpenTimeout{3000};

    AudioResult initializeThread() override;
    void uninitializeThread() override;
    AudioResult createEnumerator(std::unique_ptr<AudioEnumerator>& enumerator) override;

private:
    struct Native;
    Monitors monitors;
};

// The process-wide instance used by the real devices.
PulseAudioSystem& pulseAudioSystem();

} // namespace kxo
