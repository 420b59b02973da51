#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoints.h"

namespace kxo {

struct EndpointName {
    std::string id;
    std::optional<std::string> friendlyName; // empty when it could not be read as a string
};

// The active endpoints of a flow in the audio service's order, read afresh. The thread is set
// up around the listing and undone only when this call set it up. An endpoint whose id cannot
// be read is left out; empty when the service cannot be reached or listed.
std::vector<EndpointName> activeEndpointNames(AudioSystem& system, AudioFlow flow);

} // namespace kxo
