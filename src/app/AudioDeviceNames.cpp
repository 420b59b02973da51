#include "app/AudioDeviceNames.h"

#include <memory>

namespace kxo {
namespace {

    std::vector<std::string> playbackEndpointNames(AudioSystem& audio)
    {
        std::vector<std::string> names;
        const AudioResult initialized = audio.initializeThread();
        if (!audioSucceeded(initialized) && initialized != kAudioChangedMode) {
            return names;
        }
        std::unique_ptr<AudioEnumerator> enumerator;
        std::vector<std::unique_ptr<AudioEndpoint>> endpoints;
        if (audioSucceeded(audio.createEnumerator(enumerator)) && enumerator
            && audioSucceeded(enumerator->activeEndpoints(AudioFlow::Render, endpoints))) {
            for (const auto& endpoint : endpoints) {
                std::optional<std::string> name;
                if (endpoint && audioSucceeded(endpoint->friendlyName(name)) && name) {
                    names.push_back(*name);
                }
            }
        }
        endpoints.clear();
        enumerator.reset();
        if (initialized != kAudioChangedMode) {
            audio.uninitializeThread();
        }
        return names;
    }

} // namespace

AudioSettingsWindow::DeviceNames audioDeviceNames(const VoiceDeviceFactory& devices, AudioSystem& audio)
{
    AudioSettingsWindow::DeviceNames names;
    names.inputDevices = [&devices] {
        std::vector<std::optional<std::string>> inputs;
        for (std::string& name : devices.waveInDeviceNames()) {
            inputs.emplace_back(std::move(name));
        }
        return inputs;
    };
    names.outputDevices = [&audio] { return playbackEndpointNames(audio); };
    return names;
}

} // namespace kxo
