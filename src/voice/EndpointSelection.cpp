/*
 * Helpers for picking audio endpoints. They set up and tear down the audio system on the calling
 * thread, with the undo flag recording whether this caller owns the teardown. They also pick an
 * endpoint either as the system default or by a loose match on its friendly name.
 */
#include "voice/EndpointSelection.h"

#include <optional>
#include <vector>

namespace kxo {

AudioResult initializeAudioThread(AudioSystem& audio, bool& undo)
{
    const AudioResult result = audio.initializeThread();
    // The thread was already set up in another mode; it is usable but must not be undone here, so
    // undo stays as it was.
    if (result == kAudioChangedMode) {
        return kAudioOk;
    }
    // A failure leaves undo untouched rather than clearing it.
    if (audioSucceeded(result)) {
        undo = true;
    }
    return result;
}

void uninitializeAudioThread(AudioSystem& audio, bool& undo)
{
    if (undo) {
        audio.uninitializeThread();
        undo = false;
    }
}

bool friendlyNameMatches(const std::string& friendlyName, const std::string& wanted)
{
    // An empty name would otherwise match every request, since any string contains the empty
    // string. An empty wanted name still matches any named endpoint.
    if (friendlyName.empty()) {
        return false;
    }
    // Containment works both ways: a wanted "USB Microphone" matches "USB Microphone (2)", and a
    // wanted "USB Microphone (2)" matches "USB Microphone".
    return friendlyName == wanted || friendlyName.find(wanted) != std::string::npos ||
           wanted.find(friendlyName) != std::string::npos;
}

std::unique_ptr<AudioEndpoint> defaultAudioEndpoint(AudioEnumerator& enumerator, AudioFlow flow)
{
    std::unique_ptr<AudioEndpoint> endpoint;
    // A successful call that hands back no endpoint also falls through to the console default.
    if (!audioSucceeded(enumerator.defaultEndpoint(flow, AudioRole::Communications, endpoint)) || !endpoint) {
        // Discards whatever the failed call left before the second try.
        endpoint.reset();
        if (!audioSucceeded(enumerator.defaultEndpoint(flow, AudioRole::Console, endpoint))) {
            endpoint.reset();
        }
    }
    return endpoint;
}

std::unique_ptr<AudioEndpoint> findAudioEndpoint(AudioEnumerator& enumerator, AudioFlow flow,
                                                 const std::string& wanted, std::string& friendlyName)
{
    std::vector<std::unique_ptr<AudioEndpoint>> endpoints;
    if (!audioSucceeded(enumerator.activeEndpoints(flow, endpoints))) {
        return nullptr;
    }
    // Enumeration order decides among several matches; the first one wins.
    for (auto& endpoint : endpoints) {
        if (!endpoint) {
            continue;
        }
        std::optional<std::string> name;
        if (!audioSucceeded(endpoint->friendlyName(name)) || !name) {
            continue;
        }
        if (friendlyNameMatches(*name, wanted)) {
            friendlyName = *name;
            return std::move(endpoint);
        }
    }
    return nullptr;
}

} // namespace kxo
