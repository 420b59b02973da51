/*
 * Lists the id and friendly name of each active endpoint of a flow, with the calling thread set up
 * around the listing.
 */
#include "platform/audio/AudioEndpointNames.h"

#include <memory>

namespace kxo {

std::vector<EndpointName> activeEndpointNames(AudioSystem& system, AudioFlow flow)
{
    std::vector<EndpointName> names;
    const AudioResult setUp = system.initializeThread();
    // kAudioChangedMode is negative and so not a success, yet the thread is usable, so the listing
    // goes on.
    if (!audioSucceeded(setUp) && setUp != kAudioChangedMode) {
        return names;
    }
    {
        std::unique_ptr<AudioEnumerator> enumerator;
        std::vector<std::unique_ptr<AudioEndpoint>> endpoints;
        if (audioSucceeded(system.createEnumerator(enumerator)) && enumerator &&
            audioSucceeded(enumerator->activeEndpoints(flow, endpoints))) {
            for (const auto& endpoint : endpoints) {
                EndpointName name;
                if (!endpoint || !audioSucceeded(endpoint->deviceId(name.id))) {
                    continue;
                }
                if (!audioSucceeded(endpoint->friendlyName(name.friendlyName))) {
                    name.friendlyName.reset();
                }
                names.push_back(std::move(name));
            }
        }
    }
    if (audioSucceeded(setUp)) {
        system.uninitializeThread();
    }
    return names;
}

} // namespace kxo
