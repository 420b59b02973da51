#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "JsonValue.h"
#include "PeerLink.h"
#include "RelayFrame.h"
#include "TokenBucket.h"

namespace kxo::coordinator {

struct HubOptions {
    bool answerHello = true; // off: a server that accepts the WebSocket but never greets
    bool binaryVoice = true; // allow "KXR1" relay frames
    // The steady time that limits wrong PINs; the real steady clock when not set.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Where the hub's log lines go (one line each, no line break); nowhere when not set.
    std::function<void(const std::string&)> log;
};

// Rooms, members and message routing of the coordinator. It knows nothing of sockets:
// every connection is a PeerLink, and everything runs on the one I/O thread.
class CoordinatorHub {
public:
    static constexpr std::size_t kMaxMembersPerRoom = 10;
    static constexpr std::size_t kMaxNickBytes = 64;
    static constexpr std::size_t kMaxRoomNameBytes = 64;
    static constexpr std::size_t kMaxUserIdBytes = 128;
    static constexpr std::size_t kPinCharacters = 4; // or none
    static constexpr std::size_t kMaxRoomsListed = 100;
    static constexpr std::size_t kSpectrumBands = 20;
    // Wrong PINs: bursts of 3 per connection and 5 per source address, and each earns one
    // back every 12 s. From one address a day then allows 5 + 7200 tries, fewer than the
    // 10 000 PINs of 4 digits.
    static constexpr int kWrongPinsPerConnection = 3;
    static constexpr int kWrongPinsPerSource = 5;
    static constexpr std::chrono::seconds kWrongPinInterval{12};

    explicit CoordinatorHub(HubOptions options);

    // Registers a new connection from that source (an address, or what stands for one)
    // and returns the peer id assigned to it.
    std::string attach(PeerLink& link, std::string source);
    // The connection is gone: leaves its room. During shutdown nothing more is sent.
    void detach(const std::string& peerId);

    void handleText(const std::string& peerId, std::string_view text);
    void handleBinary(const std::string& peerId, std::span<const uint8_t> bytes);

    bool closePeer(const std::string& peerId);
    void closeAll();
    void beginShutdown();
    std::size_t connectionCount() const { return peers_.size(); }
    // Voice frames taken in for relaying (binary or JSON) since the start.
    uint64_t relayedFrameCount() const { return relayedFrames_; }

private:
    struct Peer {
        PeerLink* link = nullptr;
        std::string peerId;
        std::string source;
        TokenBucket wrongPins{kWrongPinsPerConnection, kWrongPinInterval};
        bool pinRefusalLogged = false;
        std::string nick = "Player";
        std::string userId;
        int iconIndex = 0;
        bool muted = false;
        bool speaking = false;
        float micLevel = 0.0f;
        std::array<float, kSpectrumBands> spectrum{};
        bool greeted = false;
        bool wantsBinary = false;
        std::string roomId;
    };

    struct Room {
        uint64_t serial = 0;
        std::string id;
        std::string name;
        std::string hostPeerId;
        std::string hostNick;
        std::string pin;
        bool locked = false;
        uint64_t maxPeers = kMaxMembersPerRoom;
        int64_t createdAtUnixMs = 0;
        std::vector<std::string> members; // peer ids in joining order
    };

    struct SourceLimit {
        TokenBucket wrongPins{kWrongPinsPerSource, kWrongPinInterval};
        bool pinRefusalLogged = false;
    };

    void onHello(Peer& peer, const JsonValue& message);
    void onCreateRoom(Peer& peer, const JsonValue& message);
    void onJoinRoom(Peer& peer, const JsonValue& message);
    void onPeerStatus(Peer& peer, const JsonValue& message);
    // False (and a log line, once while it lasts) when the peer or its source has run out
    // of wrong PINs; the PIN is then not checked.
    bool mayTryPin(Peer& peer);
    void countWrongPin(Peer& peer);
    std::chrono::steady_clock::time_point steadyNow() const;
    void log(const std::string& line) const;
    // Create and join may carry a new nick and icon; absent ones leave the peer's as they are.
    static void takeNickAndIcon(Peer& peer, const JsonValue& message);
    void onSignal(Peer& peer, std::string_view type, const JsonValue& message, std::string_view text);
    void onJsonVoice(Peer& peer, const JsonValue& message);
    void relayVoice(Peer& sender, const RelayFrame& frame);

    // Removes the peer from its room, telling the others; an emptied room is deleted.
    // Returns true when the room was deleted.
    bool leaveRoom(Peer& peer);

    void sendText(Peer& peer, std::string text);
    void sendError(Peer& peer, std::string_view text);
    void sendRooms(Peer& peer);
    void broadcast(const Room& room, const std::string& exceptPeerId, const OutMessagePtr& message);

    std::string roomJson(const Room& room) const;
    std::string presenceJson(std::string_view type, const Peer& peer) const;

    HubOptions options_;
    bool shuttingDown_ = false;
    uint64_t nextPeerNumber_ = 1;
    uint64_t nextRoomNumber_ = 1;
    uint64_t relayedFrames_ = 0;
    std::unordered_map<std::string, Peer> peers_;
    std::unordered_map<std::string, Room> rooms_;
    std::unordered_map<std::string, SourceLimit> sources_; // only sources with wrong PINs
    static constexpr std::size_t kMinSourceSweep = 1024;
    std::size_t sweepSourcesAbove_ = kMinSourceSweep;
};

} // namespace kxo::coordinator
