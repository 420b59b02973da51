#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/net/WebSocket.h"
#include "net/SignalingTypes.h"
#include "voice/VoiceTypes.h"

namespace kxo {

// A coordinator URL taken apart: ws:// and http:// are plain, wss:// and https:// secure.
struct CoordinatorUrl {
    bool secure = false;
    std::string host;
    uint16_t port = 0;
    std::string path = "/";
};

// None when the scheme is unknown, the host empty or the port unreadable.
std::optional<CoordinatorUrl> parseCoordinatorUrl(std::string_view url);
// "peer_" and the FNV-1a hash of the user id followed by the URL, in lower-case hex.
std::string makeOwnPeerId(std::string_view userId, std::string_view url);

// The connection to the coordinator: one WebSocket, one receive thread that turns what
// arrives into state and queued events, and the operations the application calls on its
// main thread. Events reach the main thread through pump().
class SignalingClient {
public:
    using EventCallback = std::function<void(const SignalingEvent&)>;
    using WebSocketFactory = std::function<std::unique_ptr<WebSocket>()>;

    static constexpr std::chrono::milliseconds kWaitLimit{5000};
    static constexpr int64_t kListRoomsSpacingMs = 3000;
    static constexpr size_t kReceiveBufferBytes = 8192;
    // Relayed voice kept while nobody pumps (the lobby's loop does not): about a second of a
    // full room talking. Older voice would be too late for the playout anyway.
    static constexpr size_t kMaxQueuedVoiceFrames = 512;

    // The real WebSocket, the steady clock, and the 5 s waits.
    SignalingClient();
    // Tests inject the clock of the list-request spacing, a WebSocket double, and a
    // shorter limit for the waits on the server's answers.
    SignalingClient(const Clock& clock, WebSocketFactory webSocketFactory,
                    std::chrono::steady_clock::duration waitLimit = kWaitLimit);
    ~SignalingClient();

    SignalingClient(const SignalingClient&) = delete;
    SignalingClient& operator=(const SignalingClient&) = delete;

    bool connect(std::string url, std::string nick, std::string userId, int iconIndex);
    void disconnect();
    void setEventCallback(EventCallback callback);
    void pump();

    bool connected() const;
    std::string peerId() const;
    std::vector<RoomInfo> listRooms() const;

    void requestRooms();
    void updateIdentity(std::string nick, int iconIndex);
    std::optional<RoomInfo> createRoom(const CreateRoomRequest& request);
    std::optional<RoomInfo> joinRoom(const JoinRoomRequest& request);
    void leaveRoom();
    void sendIce(const IceMessage& message);
    void broadcastStatus(const PeerStatus& status);
    void sendVoiceFrame(const std::string& roomId, const EncodedVoiceFrame& frame);

    // The receive thread hands every whole message to these. They need no connection, so
    // tests and fuzzing drive them directly.
    void handleServerMessage(std::string_view text);
    void handleServerBinaryMessage(const uint8_t* bytes, size_t length);

private:
    void queueEvent(SignalingEvent event);
    void queueError(std::string text);
    bool sendText(const std::string& text);
    bool sendBinary(const std::vector<uint8_t>& bytes);
    void receiveLoop(WebSocket* socket);
    // The pending answers and the per-connection flags; the caller holds stateMutex.
    void resetConnectionState();
    // Sends a create or join and waits for its answer in `pending`, an error, a lost
    // connection or the wait limit.
    std::optional<RoomInfo> awaitRoomAnswer(std::optional<RoomInfo>& pending, const std::string& message,
                                            const std::optional<std::string>& wantedRoomId,
                                            std::string_view logPrefix);

    const Clock& clock;
    WebSocketFactory webSocketFactory;
    std::chrono::steady_clock::duration waitLimit;

    EventCallback eventCallback;
    std::atomic<bool> connectedFlag{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> binaryVoiceRelay{false};
    std::atomic<int64_t> lastListRoomsMs{0};
    std::string url;
    std::string ownPeerId;
    std::string nick;
    std::string userId;
    int iconIndex = 0;
    mutable std::mutex stateMutex;
    std::mutex handleMutex;
    std::condition_variable stateChanged;
    std::deque<SignalingEvent> events;
    size_t queuedVoiceFrames = 0;
    // Set by a leave until the next room's answer: room traffic arriving meanwhile is the left room's.
    bool leftRoomTraffic = false;
    uint64_t droppedVoiceFrames = 0; // since the last pump
    std::vector<RoomInfo> rooms;
    std::optional<RoomInfo> pendingCreated;
    std::optional<RoomInfo> pendingJoined;
    std::optional<std::string> pendingError;
    // The room id a joinRoom is waiting for; an answer for another room must not take its place.
    std::optional<std::string> awaitedJoinRoomId;
    bool helloReceived = false;
    bool roomsReceived = false;
    std::thread receiveThread;
    // The session, connection and WebSocket handles of the platform are one object here.
    std::unique_ptr<WebSocket> webSocket;
};

} // namespace kxo
