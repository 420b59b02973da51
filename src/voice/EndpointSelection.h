#pragma once

#include <memory>
#include <string>

#include "platform/audio/AudioEndpoints.h"

namespace kxo {

// Sets up the calling thread for the audio system. Success sets undo when this caller must
// undo it at stop; the changed-mode answer is usable but not ours to undo.
AudioResult initializeAudioThread(AudioSystem& audio, bool& undo);
// Undoes the set-up when undo is set, and clears it.
void uninitializeAudioThread(AudioSystem& audio, bool& undo);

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
