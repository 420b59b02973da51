/*
 * Turns each coordinator event into calls on the session, the direct transport and the engine
 * through the VoiceCore links, and sends the direct transport's outgoing signals back to the
 * coordinator, addressed with the current room. handleSignalingEvent picks its reaction from the
 * event's type string. A join seeds every listed member and opens a direct route to each. A member
 * leaving, or the room closing, removes the matching mix settings, session entries and routes.
 * shouldSendOffer decides which side of a pair starts the direct handshake, so both ends reach the
 * same answer from the same two ids.
 */
#include "app/CoordinatorEvents.h"

#include "app/HybridVoiceTransport.h"

namespace kxo {
namespace {

// Per-member mix settings from an earlier room are dropped before the new member list is seeded.
void onJoinedRoom(const VoiceCore& core, const RoomInfo& room)
{
    core.engine.clearRemotePeerMixSettings();
    // Members are shown offline under a placeholder nick until their first status arrives.
    const std::string localId = core.session.localPeer().peerId;
    for (const std::string& peerId : room.peers) {
        // No session entry or direct route is made for ourselves.
        if (peerId == localId)
            continue;
        PeerStatus member;
        member.peerId = peerId;
        member.nick = "Player";
        member.state = 3;
        core.session.addOrUpdatePeer(member);
        core.direct.ensurePeer(peerId, shouldSendOffer(localId, peerId));
    }
}

void onRoomClosed(const VoiceCore& core, const RoomInfo& closed)
{
    // A close for a room we are not in (say the one left in the lobby) leaves ours alone.
    const std::optional<RoomInfo>& current = core.session.currentRoom();
    // An empty id counts as a close of whatever room we are in, even with no current room. A close
    // for "b" while we are in "a" returns here; a close for "a" tears down.
    if (!closed.id.empty() && !(current && current->id == closed.id))
        return;
    core.engine.clearRemotePeerMixSettings();
    core.direct.stop();
    core.session.leaveRoom();
}

} // namespace

bool shouldSendOffer(std::string_view localPeerId, std::string_view peerId)
{
    // The comparison is strict, so with two distinct non-empty ids exactly one side offers. For
    // example, local "a1" with peer "b2" gives true here and false on the other end; equal ids
    // give false on both.
    return !localPeerId.empty() && !peerId.empty() && localPeerId < peerId;
}

std::string printableErrorText(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Tabs, newlines and escape bytes all become blanks; bytes from 0x80 up, such as UTF-8
        // sequences, are kept.
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return out;
}

void handleSignalingEvent(const VoiceCore& core, const SignalingEvent& event)
{
    const std::string& type = event.type;
    const std::string& peerId = event.peer.peerId;
    if (type == "joined_room") {
        onJoinedRoom(core, event.room);
    } else if (type == "peer_joined") {
        // A member without an id is dropped before it can create a session entry or a route.
        if (peerId.empty())
            return;
        core.session.addOrUpdatePeer(event.peer);
        core.direct.ensurePeer(peerId, shouldSendOffer(core.session.localPeer().peerId, peerId));
    } else if (type == "peer_status") {
        if (!peerId.empty())
            core.session.addOrUpdatePeer(event.peer);
    } else if (type == "peer_left") {
        if (peerId.empty())
            return;
        // The departing member's mix settings, session entry and direct route are all removed, so
        // none of them outlives the member.
        core.engine.removeRemotePeerMixSettings(peerId);
        core.session.removePeer(peerId);
        core.direct.removePeer(peerId);
    } else if (type == "ice_offer" || type == "ice_answer" || type == "ice_candidate") {
        // The sender is taken from the ICE record, not from the event's peer field.
        core.direct.handleSignal(event.ice.fromPeerId, event.ice.type, event.ice.payload);
    } else if (type == "voice_frame") {
        handleRelayedFrame(core, event.voice);
    } else if (type == "room_closed") {
        onRoomClosed(core, event.room);
    } else if (type == "error") {
        // The flush makes the line appear at once, even on a buffered stream.
        core.errors << ("signaling error: " + printableErrorText(event.error) + "\n") << std::flush;
    }
}

void forwardDirectSignal(const VoiceCore& core, const std::string& targetPeerId, const std::string& type,
    const std::string& payload)
{
    const std::optional<RoomInfo>& room = core.session.currentRoom();
    // Outside a room there is no room id to address the signal with, so it is dropped without
    // notice.
    if (!room)
        return;
    IceMessage message;
    message.roomId = room->id;
    message.targetPeerId = targetPeerId;
    message.type = type;
    message.payload = payload;
    core.coordinator.sendIce(message); // the coordinator names the sender itself
}

} // namespace kxo
