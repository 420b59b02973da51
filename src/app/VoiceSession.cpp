/*
 * Keeps the local member's status, the remote members of the current room and the room record
 * itself. Entering or leaving a room resets the local status and every remote table. Remote
 * statuses come from the coordinator through addOrUpdatePeer, their activity from voice frames
 * through markPeerSpeaking, and tick ages both. Three maps keyed by peer id work together:
 * remotePeers holds what peers() returns, lastSpeech the time of the last voice frame, and
 * reportedSpeaking what each member last said about speaking. All times come from the injected
 * clock.
 */
#include "app/VoiceSession.h"

#include <algorithm>

namespace kxo {
namespace {

PeerStatus offlineStatus(Clock::TimePoint now)
{
    PeerStatus status;
    status.state = 3;
    status.updatedAt = now;
    return status;
}

PeerStatus freshLocalStatus(const std::string& peerId, const std::string& nick, Clock::TimePoint now)
{
    PeerStatus status;
    status.peerId = peerId;
    status.nick = nick;
    status.state = 0;
    status.updatedAt = now;
    return status;
}

void silence(PeerStatus& status)
{
    status.speaking = false;
    status.micLevel = 0.0f;
    status.spectrum.fill(0.0f);
}

// A member counts as listed when it appears in the plain id list or in the member records. An
// empty id is never listed.
bool listsPeer(const RoomInfo& room, const std::string& peerId)
{
    if (peerId.empty())
        return false;
    if (std::find(room.peers.begin(), room.peers.end(), peerId) != room.peers.end())
        return true;
    return std::any_of(room.members.begin(), room.members.end(),
        [&](const RoomInfo::Member& member) { return member.peerId == peerId; });
}

} // namespace

VoiceSession::VoiceSession(const Clock& clock)
    : clock(&clock)
    , local(offlineStatus(clock.now()))
{
}

bool VoiceSession::createRoom(RoomInfo created, const std::string& localPeerId, const std::string& nick)
{
    // A maxPeers outside 1..kMaxRoomPeers, zero included, becomes kMaxRoomPeers. The creator is
    // the only member and the host.
    if (created.maxPeers < 1 || created.maxPeers > kMaxRoomPeers)
        created.maxPeers = kMaxRoomPeers;
    created.peerCount = 1;
    created.hostPeerId = localPeerId;
    created.hostNick = nick;
    enterRoom(std::move(created), localPeerId, nick);
    return true;
}

bool VoiceSession::joinRoom(RoomInfo joined, const std::string& localPeerId, const std::string& nick)
{
    // The coordinator answers a join with the joiner already in the room's list and count;
    // such a room is entered even at its last free place, and we are not counted twice.
    if (!listsPeer(joined, localPeerId)) {
        // Example: with maxPeers 4 and a peerCount of 4 that does not include us, the join is
        // refused. With a peerCount of 3 it succeeds and the count becomes 4.
        if (joined.peerCount >= joined.maxPeers)
            return false;
        joined.peerCount += 1;
    }
    enterRoom(std::move(joined), localPeerId, nick);
    return true;
}

void VoiceSession::enterRoom(RoomInfo entered, const std::string& localPeerId, const std::string& nick)
{
    room = std::move(entered);
    // Members of any previous room are forgotten before the local status is rebuilt under the new
    // id.
    forgetPeers();
    local = freshLocalStatus(localPeerId, nick, clock->now());
}

void VoiceSession::leaveRoom()
{
    room.reset();
    forgetPeers();
    local = offlineStatus(clock->now());
}

void VoiceSession::forgetPeers()
{
    remotePeers.clear();
    lastSpeech.clear();
    reportedSpeaking.clear();
}

void VoiceSession::setLocalNick(const std::string& nick)
{
    if (nick.empty())
        return;
    local.nick = nick;
    // When we host, the room's host nick follows our own, so both show the same name.
    if (room && room->hostPeerId == local.peerId)
        room->hostNick = nick;
    local.updatedAt = clock->now();
}

void VoiceSession::setLocalIcon(int icon)
{
    // Out-of-range icons are pulled to the nearest end of 0..kMaxIconIndex.
    local.iconIndex = std::clamp(icon, 0, kMaxIconIndex);
    local.updatedAt = clock->now();
}

void VoiceSession::toggleLocalMute()
{
    // Muting drops speaking at once. Unmuting returns to state 0 until the next mic level says
    // otherwise.
    local.muted = !local.muted;
    local.speaking = false;
    if (local.muted) {
        local.micLevel = 0.0f;
        local.state = 2;
    } else {
        local.state = 0;
    }
    local.updatedAt = clock->now();
}

void VoiceSession::setLocalMicLevel(float level)
{
    if (local.muted) {
        local.micLevel = 0.0f;
        local.state = 2;
        local.speaking = false;
    } else {
        // The level is clamped to 0..1, and only a level above kSpeakingThreshold counts as
        // speaking.
        local.micLevel = std::clamp(level, 0.0f, 1.0f);
        local.speaking = local.micLevel > kSpeakingThreshold;
        local.state = local.speaking ? 1 : 0;
    }
    local.updatedAt = clock->now();
}

void VoiceSession::setLocalSpectrum(const std::array<float, kSpectrumBands>& bands)
{
    if (local.muted)
        local.spectrum.fill(0.0f);
    else
        local.spectrum = bands;
    local.updatedAt = clock->now();
}

void VoiceSession::addOrUpdatePeer(PeerStatus status)
{
    // Out of a room there are no members: late events of the room we left, our own former
    // id among them, must not bring anyone back.
    if (!room || status.peerId.empty() || status.peerId == local.peerId)
        return;
    // Statuses in state 3, such as the placeholders seeded on joining, record no report. Other
    // statuses record whether the member says it is speaking while unmuted.
    if (status.state != 3)
        reportedSpeaking.insert_or_assign(
            status.peerId, SpeakingReport { status.speaking && !status.muted, clock->now() });
    // Activity comes from the peer's voice frames, never from its own report.
    if (const auto known = remotePeers.find(status.peerId); known != remotePeers.end()) {
        status.speaking = known->second.speaking;
        status.micLevel = known->second.micLevel;
        status.spectrum = known->second.spectrum;
    } else {
        silence(status);
    }
    if (status.muted) {
        silence(status);
        lastSpeech.erase(status.peerId);
    }
    status.updatedAt = clock->now();
    // The member's own state is replaced. For example, a report of state 1 with no frame received
    // yet becomes state 0.
    status.state = status.muted ? 2 : status.speaking ? 1 : 0;
    const std::string id = status.peerId;
    remotePeers.insert_or_assign(id, std::move(status));
    // The count is the remote members plus us, capped at maxPeers: five remote members in a room
    // of four gives 4.
    if (room)
        room->peerCount = std::min<uint64_t>(remotePeers.size() + 1, room->maxPeers);
}

void VoiceSession::removePeer(const std::string& peerId)
{
    remotePeers.erase(peerId);
    lastSpeech.erase(peerId);
    reportedSpeaking.erase(peerId);
    if (room)
        room->peerCount = remotePeers.size() + 1;
}

void VoiceSession::markPeerSpeaking(const std::string& peerId, float level)
{
    const auto found = remotePeers.find(peerId);
    // A frame from an unknown sender changes nothing; members appear only through addOrUpdatePeer.
    if (found == remotePeers.end())
        return;
    PeerStatus& peer = found->second;
    peer.micLevel = std::clamp(level, 0.0f, 1.0f);
    const Clock::TimePoint now = clock->now();
    const auto report = reportedSpeaking.find(peerId);
    // A report of silence no older than kReportLifetime overrides the frame's level, so a member
    // that says it is silent is not shown speaking because of its frames.
    const bool reportedSilent = report != reportedSpeaking.end() && !report->second.speaking
        && now - report->second.at <= kReportLifetime;
    if (peer.muted) {
        peer.state = 2;
        peer.speaking = false;
    } else if (reportedSilent) {
        silence(peer);
        peer.state = 0;
    } else {
        peer.speaking = peer.micLevel > kSpeakingThreshold;
        peer.state = peer.speaking ? 1 : 0;
    }
    peer.updatedAt = now;
    // The speech time is stamped even when the member is muted or reported silent, which keeps
    // tick from clearing it during kSpeechHold.
    lastSpeech[peerId] = now;
}

void VoiceSession::tick(Clock::TimePoint now)
{
    for (auto& [id, peer] : remotePeers) {
        // A member with no update for more than kStaleAge turns state 3 and silent, whatever its
        // last frame said.
        if (now - peer.updatedAt > kStaleAge) {
            peer.state = 3;
            silence(peer);
            continue;
        }
        // Within kSpeechHold of the last frame the shown activity is left as it is.
        if (const auto mark = lastSpeech.find(id);
            mark != lastSpeech.end() && now - mark->second <= kSpeechHold)
            continue;
        // Muted members keep state 2 rather than dropping to 0.
        if (peer.muted)
            continue;
        silence(peer);
        peer.state = 0;
    }
}

std::vector<PeerStatus> VoiceSession::peers() const
{
    std::vector<PeerStatus> out;
    out.reserve(remotePeers.size() + 1);
    // The local member comes first, but only once enterRoom has given it an id.
    if (!local.peerId.empty())
        out.push_back(local);
    for (const auto& [id, peer] : remotePeers)
        out.push_back(peer);
    return out;
}

} // namespace kxo
