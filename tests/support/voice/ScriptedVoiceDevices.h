#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/voice/ScriptedCaptureDevice.h"
#include "support/voice/ScriptedRenderDevice.h"
#include "voice/VoiceDevices.h"

namespace kxo::test {

// A device factory for the engine whose devices follow the test's script.
class ScriptedVoiceDevices final : public VoiceDeviceFactory {
public:
    // The engine's buffer lengths tell the two outputs apart.
    static constexpr int kVoiceOutputBufferMs = 300;
    static constexpr int kCueOutputBufferMs = 80;

    std::unique_ptr<VoiceCaptureDevice> createCapture(
        int sampleRate, float inputGain, size_t frameSamples, int waveInDevice) const override
    {
        capture->sampleRate = sampleRate;
        capture->inputGain = inputGain;
        capture->frameSamples = frameSamples;
        capture->waveInDevice = waveInDevice;
        ++capture->created;
        return std::make_unique<ScriptedCaptureDevice>(capture);
    }

    std::unique_ptr<VoiceRenderDevice> createRender(float volume) const override
    {
        auto record = std::make_shared<RenderRecord>();
        record->createdVolume = volume;
        renders.push_back(record);
        bool result = defaultRenderStart;
        if (!renderStartResults.empty()) {
            result = renderStartResults.front();
            renderStartResults.pop_front();
        }
        return std::make_unique<ScriptedRenderDevice>(record, result);
    }

    std::vector<std::string> waveInDeviceNames() const override { return waveInNames; }

    // The newest render device started with the given buffer length, or null.
    std::shared_ptr<RenderRecord> lastRender(int bufferMs) const
    {
        for (auto it = renders.rbegin(); it != renders.rend(); ++it) {
            if ((*it)->bufferMs == bufferMs) {
                return *it;
            }
        }
        return nullptr;
    }
    std::shared_ptr<RenderRecord> voiceOutput() const { return lastRender(kVoiceOutputBufferMs); }
    std::shared_ptr<RenderRecord> cueOutput() const { return lastRender(kCueOutputBufferMs); }

    std::shared_ptr<CaptureScript> capture = std::make_shared<CaptureScript>();
    // Results of render starts in creation order; once used up every start gives the default.
    mutable std::deque<bool> renderStartResults;
    bool defaultRenderStart = true;
    mutable std::vector<std::shared_ptr<RenderRecord>> renders;
    std::vector<std::string> waveInNames;
};

} // namespace kxo::test
