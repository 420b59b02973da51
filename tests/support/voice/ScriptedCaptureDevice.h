#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voice/VoiceDevices.h"

namespace kxo::test {

// What a test scripts and observes of the capture devices an engine makes. It outlives the
// devices, so the test keeps it while the engine owns the device.
struct CaptureScript {
    // Results of the open calls, in call order; once used up every open gives `defaultOpen`.
    std::deque<bool> openResults;
    bool defaultOpen = true;
    // Every open and stop tried, in order: "wasapi:<name>", "waveIn:<rate>", "stop".
    std::vector<std::string> calls;

    // Returned by the next pumpLevel calls.
    float level = 0.0f;
    std::array<float, kSpectrumBands> bands {};
    // Frames the "microphone" delivers at the next pumpLevel.
    std::deque<std::vector<int16_t>> pending;
    int pumpCount = 0;

    // Creation parameters and later changes.
    int sampleRate = 0;
    float inputGain = 0.0f;
    size_t frameSamples = 0;
    int waveInDevice = -2;
    int created = 0;
    int alive = 0;

    void feed(std::vector<int16_t> frame) { pending.push_back(std::move(frame)); }
};

class ScriptedCaptureDevice final : public VoiceCaptureDevice {
public:
    static constexpr size_t kMaxQueuedFrames = 25;

    explicit ScriptedCaptureDevice(std::shared_ptr<CaptureScript> script)
        : script(std::move(script))
    {
        ++this->script->alive;
    }
    ~ScriptedCaptureDevice() override { --script->alive; }

    bool openWasapiCapture(const std::string& deviceName) override
    {
        script->calls.push_back("wasapi:" + deviceName);
        return nextResult();
    }
    bool openWaveIn(int sampleRate) override
    {
        script->calls.push_back("waveIn:" + std::to_string(sampleRate));
        return nextResult();
    }
    void stop() override { script->calls.push_back("stop"); }

    float pumpLevel(std::array<float, kSpectrumBands>& bands) override
    {
        ++script->pumpCount;
        while (!script->pending.empty()) {
            queue.push_back(std::move(script->pending.front()));
            script->pending.pop_front();
        }
        if (queue.size() > kMaxQueuedFrames) {
            queue.erase(queue.begin(), queue.end() - kMaxQueuedFrames);
        }
        bands = script->bands;
        return script->level;
    }
    std::vector<std::vector<int16_t>>& frames() override { return queue; }
    void setFrameSamples(size_t frameSamples) override { script->frameSamples = frameSamples; }
    void setInputGain(float inputGain) override { script->inputGain = inputGain; }

private:
    bool nextResult()
    {
        if (script->openResults.empty()) {
            return script->defaultOpen;
        }
        const bool result = script->openResults.front();
        script->openResults.pop_front();
        return result;
    }

    std::shared_ptr<CaptureScript> script;
    std::vector<std::vector<int16_t>> queue;
};

} // namespace kxo::test
