#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoints.h"
#include "voice/MixFormat.h"
#include "voice/VoiceDevices.h"

namespace kxo {

// Plays mono 16 kHz frames on a shared-mode stream in the device's own mix format, without
// a thread: each play resamples the frame to the device rate, queues it and writes as much
// of the queue as the device buffer has room for.
class NativeAudioPlayback final : public VoiceRenderDevice {
public:
    static constexpr int kMinBufferMs = 20;
    static constexpr int64_t kHundredNsPerMs = 10'000;

    NativeAudioPlayback(AudioSystem& audio, float volume);
    ~NativeAudioPlayback() override;
    NativeAudioPlayback(const NativeAudioPlayback&) = delete;
    NativeAudioPlayback& operator=(const NativeAudioPlayback&) = delete;

    bool start(float volume, const std::string& deviceName, int bufferMs, bool prefill) override;
    bool openWasapiRender(const std::string& deviceName, int bufferMs, bool prefill);
    bool selectWasapiRenderDevice(const std::string& deviceName);
    void play(const EncodedVoiceFrame& frame) override;
    void drainPendingRenderFrames();
    void setVolume(float newVolume) override { volume = newVolume; }
    void stop() override;

    uint32_t bufferSize() const { return bufferFrames; }
    size_t pendingCount() const { return pending.size(); }
    const WaveFormat* format() const { return mixFormat.get(); }

private:
    AudioSystem& audio;

    std::unique_ptr<AudioEnumerator> enumerator;
    std::unique_ptr<AudioEndpoint> device;
    std::unique_ptr<AudioClient> audioClient;
    std::unique_ptr<AudioRenderClient> renderClient;
    std::unique_ptr<WaveFormat> mixFormat;
    uint32_t bufferFrames = 0;
    std::vector<float> pending;
    float volume = 1.0f;
    uint32_t trimCount = 0;
    bool comInitialized = false;
    // The system timer needs no raising here; kept so stop mirrors start.
    bool timerRaised = false;

    MixSampleType sampleType = MixSampleType::Unsupported;
    std::vector<float> resampled; // reused across frames
};

} // namespace kxo
