/*
 * Value records with defaults and no behaviour of their own: rooms and their members, one peer's
 * presence and audio levels, ICE messages, coordinator events and the create and join requests. An
 * event holds a room, a peer, an ICE message, a voice frame and an error text side by side, and
 * its type string tells which of them the event is about.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "voice/VoiceTypes.h"

// The records of rooms, presence and coordinator events, shared by the coordinator client,
// the windows that show members and the application core.
namespace kxo {

struct RoomInfo {
    struct Member {
        std::string peerId;
        std::string nick;
        int iconIndex = 0;
        bool host = false;
    };

    std::string id;
    std::string name;
    std::string hostPeerId;
    std::string hostNick;
    uint64_t peerCount = 0;
    // Starts equal to kDefaultMaxPeers.
    uint64_t maxPeers = 10;
    bool locked = false;
    bool lanOnly = false;
    // Wall-clock milliseconds since the Unix epoch, the value createRoomMessage is given.
    int64_t createdAtUnixMs = 0;
    std::vector<std::string> peers;
    std::vector<Member> members;
};

struct PeerStatus {
    std::string peerId;
    std::string nick;
    int iconIndex = 0;
    int state = 3; // 0 idle, 1 speaking, 2 muted, 3 offline
    bool muted = false;
    bool speaking = false;
    float micLevel = 0.0f;
    // Starts with every band at zero; kSpectrumBands sets the length.
    std::array<float, kSpectrumBands> spectrum{};
    // Stamped when the record is constructed, so a default record reads as fresh rather than as
    // old.
    std::chrono::steady_clock::time_point updatedAt = std::chrono::steady_clock::now();
};

struct IceMessage {
    std::string roomId;
    std::string fromPeerId;
    std::string targetPeerId;
    std::string type;
    std::string payload;
};

struct SignalingEvent {
    std::string type;
    RoomInfo room;
    PeerStatus peer;
    IceMessage ice;
    EncodedVoiceFrame voice;
    std::string error;
};

struct CreateRoomRequest {
    std::string name;
    std::string nick;
    std::string pin;
    bool locked = false;
};

struct JoinRoomRequest {
    std::string roomId;
    std::string nick;
    std::string publicKey;
    std::string pin;
};

} // namespace kxo
