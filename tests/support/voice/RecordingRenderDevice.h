/*
 * A render device for tests that counts start and stop calls, keeps the last start arguments and
 * volume, and turns each played frame's payload back into 16-bit samples in `played`. `start`
 * always answers `startResult`, whatever it is given.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice/VoiceDevices.h"

namespace kxo::test {

// A render device that keeps what it was given: each played frame decoded back to samples.
class RecordingRenderDevice final : public VoiceRenderDevice {
public:
    bool start(float startVolume, const std::string& deviceName, int startBufferMs, bool startPrefill) override
    {
        ++starts;
        volume = startVolume;
        lastDeviceName = deviceName;
        bufferMs = startBufferMs;
        prefill = startPrefill;
        return startResult;
    }

    void play(const EncodedVoiceFrame& frame) override
    {
        // Two payload bytes make one sample, low byte first. An odd last byte is dropped. For
        // example, bytes 0x34, 0x12 give the sample 0x1234.
        std::vector<int16_t> samples(frame.payload.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(frame.payload[2 * i] | (frame.payload[2 * i + 1] << 8));
        }
        played.push_back(std::move(samples));
    }

    void setVolume(float newVolume) override { volume = newVolume; }
    void stop() override { ++stops; }

    bool startResult = true; // what start answers
    int starts = 0;
    int stops = 0;
    float volume = 0.0f;
    std::string lastDeviceName;
    int bufferMs = 0;
    bool prefill = false;
    std::vector<std::vector<int16_t>> played;
};

} // namespace kxo::test
