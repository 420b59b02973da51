// Temporary: no audio backend yet, so every device fails to open and the engine runs
// without capture and without outputs. Replaced by the real devices.
#include "voice/VoiceDevices.h"

namespace kxo {
namespace {

class MissingCapture final : public VoiceCaptureDevice {
public:
    bool openWasapiCapture(const std::string&) override { return false; }
    bool openWaveIn(int) override { return false; }
    void stop() override {}
    float pumpLevel(std::array<float, kSpectrumBands>& bands) override
    {
        bands.fill(0.0f);
        return 0.0f;
    }
    std::vector<std::vector<int16_t>>& frames() override { return queue; }
    void setFrameSamples(size_t) override {}
    void setInputGain(float) override {}

private:
    std::vector<std::vector<int16_t>> queue;
};

class MissingRender final : public VoiceRenderDevice {
public:
    bool start(float, const std::string&, int, bool) override { return false; }
    void play(const EncodedVoiceFrame&) override {}
    void setVolume(float) override {}
    void stop() override {}
};

class MissingDevices final : public VoiceDeviceFactory {
public:
    std::unique_ptr<VoiceCaptureDevice> createCapture(int, float, size_t, int) const override
    {
        return std::make_unique<MissingCapture>();
    }
    std::unique_ptr<VoiceRenderDevice> createRender(float) const override
    {
        return std::make_unique<MissingRender>();
    }
    std::vector<std::string> waveInDeviceNames() const override { return {}; }
};

} // namespace

const VoiceDeviceFactory& nativeVoiceDevices()
{
    static const MissingDevices devices;
    return devices;
}

} // namespace kxo
