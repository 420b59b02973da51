#pragma once

#include <string>
#include <string_view>

#include "app/VoiceCore.h"
#include "net/SignalingTypes.h"

// The application's reactions to the coordinator's events, and the path signals of the
// direct transport on their way to the coordinator. Main thread only: the events come from
// SignalingClient::pump, the signals from DirectVoiceTransport::pump.
namespace kxo {

// Keeps the session, the direct routes and the per-member playback settings in step with
// the room, plays relayed voice, and writes coordinator errors to core.errors.
void handleSignalingEvent(const VoiceCore& core, const SignalingEvent& event);

// Of two members the one whose id sorts first (byte-wise; a prefix before its extensions)
// sends the offer; no one offers while either id is empty.
bool shouldSendOffer(std::string_view localPeerId, std::string_view peerId);

// The direct transport's signal callback: hands the signal to the coordinator for the
// target member, or drops it outside a room.
void forwardDirectSignal(const VoiceCore& core, const std::string& targetPeerId, const std::string& type,
    const std::string& payload);

// The coordinator's text with its control bytes (below 0x20, and 0x7F) turned into blanks,
// so that nothing a server sends can steer the user's terminal.
std::string printableErrorText(std::string_view text);

} // namespace kxo
