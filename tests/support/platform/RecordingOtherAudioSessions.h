#pragma once

#include <vector>

#include "platform/audio/OtherAudioSessions.h"

namespace kxo::test {

// Other applications' playback for unit tests: keeps every volume it is asked to set, and the
// volume the streams would then play at.
class RecordingOtherAudioSessions final : public OtherAudioSessions {
public:
    void setVolume(float volume) override
    {
        requested.push_back(volume);
        applied = sessionVolume(volume);
    }

    std::vector<float> requested;
    // As set by the last call; 1 (untouched) before the first.
    float applied = 1.0f;
};

} // namespace kxo::test
