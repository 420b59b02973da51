#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voice/VoiceDevices.h"

namespace kxo::test {

// What one render device was asked to do; kept by the factory after the device is gone.
struct RenderRecord {
    float createdVolume = 0.0f;
    bool started = false;
    float startVolume = 0.0f;
    std::string deviceName;
    int bufferMs = 0;
    bool prefill = false;
    std::vector<float> volumes;
    std::vector<EncodedVoiceFrame> plays;
    bool stopped = false;
    bool destroyed = false;

    // Every sample played, in order.
    std::vector<int16_t> samples() const
    {
        std::vector<int16_t> out;
        for (const auto& frame : plays) {
            const size_t count = frame.payload.size() / 2;
            const size_t at = out.size();
            out.resize(at + count);
            std::memcpy(out.data() + at, frame.payload.data(), count * 2);
        }
        return out;
    }
};

// A render device whose start succeeds or fails as scripted and that records what it plays.
class ScriptedRenderDevice final : public VoiceRenderDevice {
public:
    ScriptedRenderDevice(std::shared_ptr<RenderRecord> record, bool startResult)
        : record(std::move(record))
        , startResult(startResult)
    {
    }
    ~ScriptedRenderDevice() override { record->destroyed = true; }

    bool start(float volume, const std::string& deviceName, int bufferMs, bool prefill) override
    {
        record->started = startResult;
        record->startVolume = volume;
        record->deviceName = deviceName;
        record->bufferMs = bufferMs;
        record->prefill = prefill;
        return startResult;
    }
    void play(const EncodedVoiceFrame& frame) override { record->plays.push_back(frame); }
    void setVolume(float volume) override { record->volumes.push_back(volume); }
    void stop() override { record->stopped = true; }

private:
    std::shared_ptr<RenderRecord> record;
    bool startResult;
};

} // namespace kxo::test
