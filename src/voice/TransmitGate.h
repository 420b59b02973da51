#pragma once

#include <cstdint>

namespace kxo {

// Decides, once per pump pass, whether captured frames go out and whether the user counts as
// speaking. Push-to-talk keeps transmitting for a few passes after the key is released so the
// end of a word is not clipped; voice activation holds the speaking mark over short pauses.
class TransmitGate {
public:
    // Passes that still transmit after the key is released: the counter is set to this + 1.
    static constexpr uint32_t kPushToTalkHoldPasses = 8;
    // Passes that keep `speaking` after the level falls: the counter is set to this + 1.
    static constexpr uint32_t kVadHangoverPasses = 28;

    struct Pass {
        bool transmit = false;
        bool speaking = false;
    };

    // One pass. `transmitByVad` is the voice-activity switch (only read in voice activation).
    Pass pass(bool pushToTalk, bool pushToTalkActive, float level, float vadThreshold, bool transmitByVad);
    void reset();

    uint32_t vadHangover = 0;
    uint32_t pushToTalkHold = 0;
};

// The voice-activity switch from the environment: KXO_VAD_GATE when it exists (whatever its
// value), else KXO_GATE_TRANSMIT_BY_VAD; set when the value is exactly "1".
bool transmitByVadFromEnvironment();

} // namespace kxo
