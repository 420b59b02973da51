#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voice/VoiceTypes.h"

namespace kxo {

// What the engine needs of a capture device: the opens that start tries in its fallback
// order, the poll of each pump, and the queue of finished frames. The real device is
// NativeAudioCapture (CaptureDevice.h); tests script their own.
class VoiceCaptureDevice {
public:
    virtual ~VoiceCaptureDevice() = default;

    // Shared-mode capture of the named endpoint (empty = default).
    virtual bool openWasapiCapture(const std::string& deviceName) = 0;
    // The legacy capture path at the given rate, on the device number given at creation.
    virtual bool openWaveIn(int sampleRate) = 0;
    virtual void stop() = 0;

    // Polls the device, queues finished frames, writes the 20 bands and returns the level.
    virtual float pumpLevel(std::array<float, kSpectrumBands>& bands) = 0;
    // Finished frames of frameSamples samples, oldest first, at most 25; the engine takes
    // them from the front.
    virtual std::vector<std::vector<int16_t>>& frames() = 0;

    // A new frame length cuts whole frames waiting in the accumulator into the queue at once.
    virtual void setFrameSamples(size_t frameSamples) = 0;
    virtual void setInputGain(float inputGain) = 0;
};

// What the engine needs of a render device (voice output and cue output).
class VoiceRenderDevice {
public:
    virtual ~VoiceRenderDevice() = default;

    virtual bool start(float volume, const std::string& deviceName, int bufferMs, bool prefill) = 0;
    // The payload holds raw little-endian 16-bit samples at 16 kHz.
    virtual void play(const EncodedVoiceFrame& frame) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void stop() = 0;
};

// Makes the engine's devices; start asks for a new capture device and new outputs.
class VoiceDeviceFactory {
public:
    virtual ~VoiceDeviceFactory() = default;

    // waveInDevice: a legacy device number, -1 for the default mapper.
    virtual std::unique_ptr<VoiceCaptureDevice> createCapture(int sampleRate, float inputGain,
                                                              size_t frameSamples, int waveInDevice) const = 0;
    virtual std::unique_ptr<VoiceRenderDevice> createRender(float volume) const = 0;
    // Product names of the legacy capture devices, by device number.
    virtual std::vector<std::string> waveInDeviceNames() const = 0;
};

// The real devices of this machine.
const VoiceDeviceFactory& nativeVoiceDevices();

} // namespace kxo
