/*
 * Picks the path of each voice frame, in both directions, from the audio settings' transport mode
 * and the two disable switches, all read anew for every frame. Outgoing frames go through
 * HybridVoiceTransport::sendVoiceFrame. Incoming frames arrive through handleDirectFrame and
 * handleRelayedFrame, which play them and mark the sender speaking at a fixed level per path. In
 * auto mode a sender relays a frame only while some member lacks a direct route, and a receiver
 * ignores relayed frames from senders it reaches directly.
 */
#include "app/HybridVoiceTransport.h"

#include "app/ClientSettings.h"

namespace kxo {
namespace {

bool directDisabled()
{
    return envFlagEnabled("KXO_DISABLE_DIRECT_UDP");
}

bool relayDisabled()
{
    return envFlagEnabled("KXO_DISABLE_RELAY_FALLBACK");
}

} // namespace

HybridVoiceTransport::HybridVoiceTransport(
    DirectLink* direct, CoordinatorLink* signaling, const SessionLink* session, const AudioSettings* audio)
    : direct(direct)
    , signaling(signaling)
    , session(session)
    , audio(audio)
{
}

HybridVoiceTransport::HybridVoiceTransport(const VoiceCore& core)
    : HybridVoiceTransport(&core.direct, &core.coordinator, &core.session, &core.audio)
{
}

void HybridVoiceTransport::sendVoiceFrame(const EncodedVoiceFrame& frame)
{
    const VoiceTransportMode mode = audio->transport;
    // Auto and Udp both try the direct path; Udp stops there, while Auto may also use the relay.
    if (mode != VoiceTransportMode::Relay) {
        if (!directDisabled())
            direct->sendVoiceFrame(frame);
        if (mode == VoiceTransportMode::Udp)
            return;
    }
    if (relayDisabled())
        return;
    const std::optional<RoomInfo>& room = session->currentRoom();
    if (!room)
        return;
    // Relay mode sends every frame through the coordinator, whatever routes exist.
    if (mode == VoiceTransportMode::Relay) {
        signaling->sendVoiceFrame(room->id, frame);
        return;
    }
    // Auto: the relay carries the frame to everyone, so once is enough when any member
    // cannot be reached directly.
    const std::string& localId = session->localPeer().peerId;
    // Example: with members A and B where only A has a route, one relayed copy is sent. If both
    // have routes, or there are no other members, nothing goes through the relay.
    for (const PeerStatus& peer : session->peers()) {
        if (peer.peerId.empty() || peer.peerId == localId)
            continue;
        if (!direct->hasPeerConnection(peer.peerId)) {
            signaling->sendVoiceFrame(room->id, frame);
            return;
        }
    }
}

void handleDirectFrame(const VoiceCore& core, const EncodedVoiceFrame& frame)
{
    // In relay mode, frames that still arrive over the direct path are ignored rather than played
    // twice.
    if (core.audio.transport == VoiceTransportMode::Relay || directDisabled())
        return;
    core.engine.playRemoteFrame(frame);
    core.session.markPeerSpeaking(frame.peerId, kDirectFrameSpeechLevel);
}

void handleRelayedFrame(const VoiceCore& core, const EncodedVoiceFrame& frame)
{
    // An empty relayed payload is neither played nor marks its sender speaking.
    if (frame.payload.empty())
        return;
    const VoiceTransportMode mode = core.audio.transport;
    if (mode == VoiceTransportMode::Udp || relayDisabled())
        return;
    // A sender with a live direct route is heard over that route only.
    if (mode == VoiceTransportMode::Auto && core.direct.hasPeerConnection(frame.peerId))
        return;
    core.engine.playRemoteFrame(frame);
    core.session.markPeerSpeaking(frame.peerId, kRelayedFrameSpeechLevel);
}

} // namespace kxo
