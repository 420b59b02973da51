#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/LegacyCapture.h"

namespace kxo::test {

enum class LegacyStep { Open, PrepareHeader, AddBuffer, Start };

// What the open stream holds: queued buffers and the samples the device will deliver.
struct ScriptedLegacyState {
    int device = 0;
    int sampleRate = 0;
    std::deque<WaveHeader*> queued;
    std::deque<int16_t> captured; // delivered into the queued buffers at the next poll
    int prepared = 0;
    int unprepared = 0;
    int resets = 0;
    bool started = false;
    bool closed = false;
};

class ScriptedLegacyCapture final : public LegacyCaptureSystem {
public:
    std::vector<std::optional<std::string>> devices; // product names; empty: caps unreadable
    std::map<LegacyStep, AudioResult> failures;
    std::shared_ptr<ScriptedLegacyState> state; // the last opened stream
    std::vector<std::pair<int, int>> opens;     // device and rate of each open attempt
    std::vector<int16_t> nextCaptured;          // what the next opened stream will deliver

    void failAt(LegacyStep step, AudioResult code = kAudioFail) { failures[step] = code; }
    AudioResult failure(LegacyStep step) const;

    unsigned deviceCount() override { return static_cast<unsigned>(devices.size()); }
    std::optional<std::string> productName(unsigned device) override
    {
        return device < devices.size() ? devices[device] : std::nullopt;
    }
    AudioResult open(int device, int sampleRate, std::unique_ptr<LegacyCaptureStream>& stream) override;
};

} // namespace kxo::test
