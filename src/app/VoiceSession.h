#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/SignalingTypes.h"
#include "platform/Clock.h"
#include "voice/VoiceTypes.h"

namespace kxo {

// The client's model of the room it is in and of the people in it. Main thread only: it
// opens nothing, starts nothing and locks nothing. The main loop hands its own reading of
// the steady clock to tick(); every other operation reads the clock given at construction.
class VoiceSession {
public:
    static constexpr uint64_t kMaxRoomPeers = 10;
    static constexpr float kSpeakingThreshold = 0.04f; // a level must be strictly greater
    static constexpr std::chrono::seconds kStaleAge { 8 };
    static constexpr std::chrono::milliseconds kSpeechHold { 220 };
    static constexpr int kMaxIconIndex = 9;
    // Presence comes every 150 ms while its sender is connected to the coordinator; an older
    // report (the coordinator went away, direct voice goes on) no longer speaks for it.
    static constexpr std::chrono::milliseconds kReportLifetime { 1000 };

    explicit VoiceSession(const Clock& clock = systemClock());

    // Entering a room as its creator; always true.
    bool createRoom(RoomInfo room, const std::string& localPeerId, const std::string& nick);
    // Entering an existing room; false when it is full. A room that already lists the local
    // peer id is the coordinator's answer to our own join: we are counted in it, so it is
    // entered as it stands.
    bool joinRoom(RoomInfo room, const std::string& localPeerId, const std::string& nick);
    void leaveRoom();
    const std::optional<RoomInfo>& currentRoom() const { return room; }

    const PeerStatus& localPeer() const { return local; }
    void setLocalNick(const std::string& nick);
    void setLocalIcon(int icon);
    void toggleLocalMute();
    void setLocalMicLevel(float level);
    void setLocalSpectrum(const std::array<float, kSpectrumBands>& bands);

    // A member's presence. Out of a room nothing is taken. Activity is kept from the frames;
    // the record's own "speaking" only decides whether later frames may show the peer
    // speaking. An offline record (a member listed before its first presence) has no say.
    void addOrUpdatePeer(PeerStatus status);
    void removePeer(const std::string& peerId);
    // A voice frame from that peer went to the engine; unknown peers are not added. Voice is
    // sent whatever its level, so a frame shows its sender speaking only while that sender's
    // latest presence says so (or while none has come yet, or the latest is out of date).
    void markPeerSpeaking(const std::string& peerId, float level);
    void tick(Clock::TimePoint now);

    // The local status first when it has an id, then the remote peers in id order.
    std::vector<PeerStatus> peers() const;

private:
    void enterRoom(RoomInfo entered, const std::string& localPeerId, const std::string& nick);
    void forgetPeers();

    const Clock* clock;
    std::optional<RoomInfo> room;
    PeerStatus local;
    std::map<std::string, PeerStatus> remotePeers;
    std::map<std::string, Clock::TimePoint> lastSpeech;
    struct SpeakingReport {
        bool speaking = false;
        Clock::TimePoint at;
    };
    // Each peer's own word on whether it speaks, from its latest presence.
    std::map<std::string, SpeakingReport> reportedSpeaking;
};

} // namespace kxo
