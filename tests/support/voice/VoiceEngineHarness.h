#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/ManualClock.h"
#include "support/voice/RecordingTransport.h"
#include "support/voice/ScriptedVoiceDevices.h"
#include "voice/VoiceEngine.h"

namespace kxo::test {

// An engine on scripted devices and a manual clock, with a recording transport.
struct VoiceEngineHarness {
    ScriptedVoiceDevices devices;
    ManualClock clock;
    RecordingTransport transport;
    VoiceEngine engine { devices, clock };

    // Feeds one captured frame (when given), moves the clock and pumps once.
    void pass(std::vector<int16_t> frame = {}, std::chrono::milliseconds step = std::chrono::milliseconds(10))
    {
        if (!frame.empty()) {
            devices.capture->feed(std::move(frame));
        }
        clock.advance(step);
        engine.pump();
    }
};

// The samples of a "KXP1" payload.
inline std::vector<int16_t> pcmPayloadSamples(const std::vector<uint8_t>& payload)
{
    std::vector<int16_t> out;
    if (payload.size() < 6 || std::memcmp(payload.data(), "KXP1", 4) != 0) {
        return out;
    }
    out.resize((payload.size() - 6) / 2);
    std::memcpy(out.data(), payload.data() + 6, out.size() * 2);
    return out;
}

} // namespace kxo::test
