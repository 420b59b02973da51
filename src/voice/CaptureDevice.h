#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoints.h"
#include "platform/audio/LegacyCapture.h"
#include "voice/MixFormat.h"
#include "voice/VoiceDevices.h"

namespace kxo {

// The microphone, polled once per pump: a shared-mode stream on the device's own mix
// format or, as a fallback, the legacy 16-bit mono path. Whatever arrives is mixed to mono,
// resampled to 16 kHz with the input gain, cut into frames and queued; the level and the
// spectrum are measured on the way.
class NativeAudioCapture final : public VoiceCaptureDevice {
public:
    static constexpr size_t kWaveInBufferCount = 12;
    static constexpr size_t kMaxQueuedFrames = 25;
    static constexpr int64_t kCaptureBufferDuration = 1'000'000; // 100 ns units: 100 ms

    NativeAudioCapture(AudioSystem& audio, LegacyCaptureSystem& legacy, int sampleRate, float inputGain,
                       size_t frameSamples, int waveInDevice);
    ~NativeAudioCapture() override;
    NativeAudioCapture(const NativeAudioCapture&) = delete;
    NativeAudioCapture& operator=(const NativeAudioCapture&) = delete;

    bool openWasapiCapture(const std::string& deviceName) override;
    bool selectWasapiCaptureDevice(const std::string& deviceName);
    bool openWaveIn(int sampleRate) override;
    void stop() override;

    float pumpLevel(std::array<float, kSpectrumBands>& bands) override;
    std::vector<std::vector<int16_t>>& frames() override { return queuedFrames; }
    void setFrameSamples(size_t samples) override;
    void setInputGain(float gain) override { inputGain = gain; }

    // Resampling to 16 kHz, gain and framing of device-rate mono samples.
    void enqueueVoiceFrames(const int16_t* samples, size_t byteCount);
    // Level and bands of one packet in the mix format.
    float samplesToDisplayLevel(const uint8_t* data, uint32_t frameCount,
                                std::array<float, kSpectrumBands>& bands) const;
    // Exactly frameCount mono samples of one packet (zeros when flagged silent).
    void wasapiSamplesToMono16(const uint8_t* data, uint32_t frameCount, uint32_t flags,
                               std::vector<int16_t>& mono) const;

    int sampleRate() const { return captureRate; }
    const WaveFormat* format() const { return mixFormat.get(); }

private:
    float pumpWasapi(std::array<float, kSpectrumBands>& bands);
    float pumpWaveIn(std::array<float, kSpectrumBands>& bands);
    // Hands buffer index to the device and notes it at the end of the fill order.
    bool queueWaveInBuffer(size_t index);
    float decay(std::array<float, kSpectrumBands>& bands);
    void cutFrames();

    AudioSystem& audio;
    LegacyCaptureSystem& legacy;

    std::unique_ptr<AudioEnumerator> enumerator;
    std::unique_ptr<AudioEndpoint> device;
    std::unique_ptr<AudioClient> audioClient;
    std::unique_ptr<AudioCaptureClient> captureClient;
    std::unique_ptr<WaveFormat> mixFormat;
    bool comInitialized = false;
    std::unique_ptr<LegacyCaptureStream> waveIn;
    std::array<std::vector<int16_t>, kWaveInBufferCount> waveInBuffers;
    std::array<WaveHeader, kWaveInBufferCount> waveInHeaders{};
    // Indices of the queued buffers in the order they were handed to the device, which
    // fills them in that order: a ring of waveInQueuedCount entries from waveInQueueHead.
    std::array<size_t, kWaveInBufferCount> waveInQueue{};
    size_t waveInQueueHead = 0;
    size_t waveInQueuedCount = 0;
    std::array<float, kSpectrumBands> previousBands{};
    std::vector<int16_t> accumulator;
    std::vector<int16_t> resampleInput;
    std::vector<std::vector<int16_t>> queuedFrames;
    double resamplePosition = 0.0;
    int32_t captureRate = 16000;
    int32_t waveInDevice = kLegacyDefaultDevice;
    size_t frameSamples = 320;
    float inputGain = 1.0f;
    float lastLevel = 0.0f;

    MixSampleType sampleType = MixSampleType::Unsupported;
    std::vector<int16_t> monoScratch; // reused across packets
};

// The 20-band display spectrum of unit-scale mono samples at the given rate.
void captureSpectrum(const double* samples, size_t count, int sampleRate, float inputGain,
                     std::array<float, kSpectrumBands>& bands);

} // namespace kxo
