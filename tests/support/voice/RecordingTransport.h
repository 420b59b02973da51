#pragma once

#include <vector>

#include "voice/VoiceTypes.h"

namespace kxo::test {

// A voice transport that keeps every frame it is given.
class RecordingTransport final : public VoiceTransport {
public:
    void sendVoiceFrame(const EncodedVoiceFrame& frame) override { sent.push_back(frame); }

    std::vector<EncodedVoiceFrame> sent;
};

} // namespace kxo::test
