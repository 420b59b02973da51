/*
 * Builds the two device-list callbacks of the audio-settings window. Capture names come from the
 * voice device factory, and playback names are those of the audio system's active render endpoints
 * that report a friendly name.
 */
#include "app/AudioDeviceNames.h"

#include "platform/audio/AudioEndpointNames.h"

namespace kxo {
namespace {

    std::vector<std::string> playbackEndpointNames(AudioSystem& audio)
    {
        std::vector<std::string> names;
        for (EndpointName& endpoint : activeEndpointNames(audio, AudioFlow::Render)) {
            // Endpoints without a friendly name are skipped, so this list can be shorter than the
            // set of active endpoints.
            if (endpoint.friendlyName) {
                names.push_back(std::move(*endpoint.friendlyName));
            }
        }
        return names;
    }

} // namespace

AudioSettingsWindow::DeviceNames audioDeviceNames(const VoiceDeviceFactory& devices, AudioSystem& audio)
{
    AudioSettingsWindow::DeviceNames names;
    // Both lambdas hold devices and audio by reference, so those objects must outlive the returned
    // names.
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
