#pragma once

#include <memory>
#include <string>

#include "platform/audio/AudioEndpoints.h"

namespace kxo {

// A device matches a wanted name when its friendly name is not empty and equals the
// wanted name, contains it or is contained in it.
bool friendlyNameMatches(const std::string& friendlyName, const std::string& wanted);

// The default endpoint for communications, else the console default; null when neither.
std::unique_ptr<AudioEndpoint> defaultAudioEndpoint(AudioEnumerator& enumerator, AudioFlow flow);

// The first active endpoint whose friendly name matches; friendlyName receives its name.
// Null when none matches or the endpoints cannot be listed.
std::unique_ptr<AudioEndpoint> findAudioEndpoint(AudioEnumerator& enumerator, AudioFlow flow,
                                                 const std::string& wanted, std::string& friendlyName);

} // namespace kxo
