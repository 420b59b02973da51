// The engine's devices on this machine: capture and render streams on the audio server,
// the legacy capture path on ALSA.
#include "platform/audio/AlsaLegacyCapture.h"
#include "platform/audio/PulseAudioSystem.h"
#include "voice/CaptureDevice.h"
#include "voice/RenderDevice.h"
#include "voice/VoiceDevices.h"

namespace kxo {
namespace {

class NativeDevices final : public VoiceDeviceFactory {
public:
    std::unique_ptr<VoiceCaptureDevice> createCapture(int sampleRate, float inputGain, size_t frameSamples,
                                                      int waveInDevice) const override
    {
        return std::make_unique<NativeAudioCapture>(pulseAudioSystem(), alsaLegacyCapture(), sampleRate, inputGain,
                                                    frameSamples, waveInDevice);
    }

    std::unique_ptr<VoiceRenderDevice> createRender(float volume) const override
    {
        return std::make_unique<NativeAudioPlayback>(pulseAudioSystem(), volume);
    }

    std::vector<std::string> waveInDeviceNames() const override
    {
        LegacyCaptureSystem& legacy = alsaLegacyCapture();
        std::vector<std::string> names;
        const unsigned count = legacy.deviceCount();
        for (unsigned device = 0; device < count; ++device) {
            // A device whose name cannot be read matches no setting.
            names.push_back(legacy.productName(device).value_or(std::string()));
        }
        return names;
    }
};

} // namespace

const VoiceDeviceFactory& nativeVoiceDevices()
{
    static const NativeDevices devices;
    return devices;
}

} // namespace kxo
