/*
 * Connects to a coordinator over a WebSocket, sends requests as JSON or binary frames, and turns
 * server messages into events for the caller. connect opens the socket and starts a receive
 * thread; that thread parses each message, updates shared state and queues events under
 * stateMutex, and wakes waiters through stateChanged. pump, on the caller's thread, hands the
 * queued events to the event callback. createRoom and joinRoom block until their answer, an error
 * or a lost connection, while handleMutex guards the socket against sends racing with disconnect.
 */
#include "net/SignalingClient.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "net/SignalingProtocol.h"
#include "platform/net/WebSocketClient.h"

namespace kxo {
namespace {

constexpr const char* kUserAgent = "Mirvel/0.1";
constexpr const char* kLogDirectory = "logs";
constexpr const char* kLogFile = "logs/signaling.log";
constexpr const char* kOwnPeerIdPrefix = "peer_";
constexpr uint64_t kPeerIdHashStart = 0xcbf29ce484222325ull; // the FNV-1a offset basis
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// Icon indices are clamped to 0..9 in connect and updateIdentity.
constexpr int kMaxIconIndex = 9;
constexpr std::string_view kVoiceFrameEvent = "voice_frame";

// Members, their signals and their voice belong to the room they came from. Presence names
// no room, so only the order of the queue tells one room's from the next.
bool isRoomTraffic(std::string_view type)
{
    return type == "peer_joined" || type == "peer_status" || type == "peer_left" || type == kVoiceFrameEvent
        || type == "ice_offer" || type == "ice_answer" || type == "ice_candidate";
}

// An answer marks the start of a room's traffic; queueEvent uses it to end the drop that leaveRoom
// starts.
bool isRoomAnswer(std::string_view type)
{
    return type == "joined_room" || type == "room_created";
}

// Every line opens and closes the file, so both threads may write without a lock and a
// line is on disk as soon as it is written.
void appendSignalingLog(std::string_view text)
{
    std::error_code ignored;
    std::filesystem::create_directories(kLogDirectory, ignored);
    std::ofstream out(kLogFile, std::ios::app | std::ios::binary);
    if (!out)
        return;
    // Each line begins with the wall-clock time in Unix milliseconds.
    std::string line = std::to_string(wallClockUnixMs());
    line += ' ';
    line += text;
    line += '\n';
    out << line;
}

// Milliseconds since the clock's epoch; requestRooms treats a stored 0 as never sent.
int64_t steadyMs(const Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// The default factory; tests can pass their own through the second constructor.
std::unique_ptr<WebSocket> makeRealWebSocket()
{
    return std::make_unique<WebSocketClient>();
}

} // namespace

std::optional<CoordinatorUrl> parseCoordinatorUrl(std::string_view url)
{
    struct Scheme {
        std::string_view prefix;
        bool secure;
        uint16_t port;
    };
    static constexpr Scheme schemes[] = {
        {"wss://", true, 443}, {"ws://", false, 80}, {"https://", true, 443}, {"http://", false, 80}};
    const Scheme* scheme = nullptr;
    for (const Scheme& s : schemes) {
        if (url.substr(0, s.prefix.size()) == s.prefix) {
            scheme = &s;
            break;
        }
    }
    if (!scheme)
        return std::nullopt;

    CoordinatorUrl out;
    out.secure = scheme->secure;
    out.port = scheme->port;
    const std::string_view rest = url.substr(scheme->prefix.size());
    const size_t slash = rest.find('/');
    const std::string_view hostPart = slash == std::string_view::npos ? rest : rest.substr(0, slash);
    out.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));

    const size_t colon = hostPart.rfind(':');
    if (colon == std::string_view::npos || hostPart.find(']') != std::string_view::npos) {
        // No port, or an IPv6 literal: the whole host part is the host.
        out.host = std::string(hostPart);
    } else {
        out.host = std::string(hostPart.substr(0, colon));
        const std::string portText(hostPart.substr(colon + 1));
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(portText.c_str(), &end, 10);
        if (end == portText.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
            return std::nullopt;
        out.port = static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFF);
    }
    if (out.host.empty())
        return std::nullopt;
    return out;
}

// FNV-1a over the bytes of userId then url, with no separator, written as lowercase hex without
// leading zeros after "peer_". It is only the starting id: a hello answer with a peer id replaces
// it.
std::string makeOwnPeerId(std::string_view userId, std::string_view url)
{
    uint64_t h = kPeerIdHashStart;
    const auto mix = [&h](std::string_view bytes) {
        for (const char c : bytes) {
            h ^= static_cast<uint8_t>(c);
            h *= kFnvPrime;
        }
    };
    mix(userId);
    mix(url);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[h & 0xF]);
        h >>= 4;
    } while (h != 0);
    return kOwnPeerIdPrefix + hex;
}

SignalingClient::SignalingClient() : SignalingClient(systemClock(), makeRealWebSocket) {}

SignalingClient::SignalingClient(const Clock& clock, WebSocketFactory webSocketFactory,
                                 std::chrono::steady_clock::duration waitLimit)
    : clock(clock), webSocketFactory(std::move(webSocketFactory)), waitLimit(waitLimit)
{
}

// Joins the receive thread before the members it uses are destroyed.
SignalingClient::~SignalingClient()
{
    disconnect();
}

bool SignalingClient::connect(std::string newUrl, std::string newNick, std::string newUserId, int newIconIndex)
{
    // Joins any earlier receive thread and closes its socket before the fields it reads are
    // replaced.
    disconnect();
    url = std::move(newUrl);
    nick = std::move(newNick);
    userId = std::move(newUserId);
    iconIndex = std::clamp(newIconIndex, 0, kMaxIconIndex);
    // Zero lets the first requestRooms after connecting send at once.
    lastListRoomsMs = 0;
    {
        std::lock_guard lock(stateMutex);
        ownPeerId = makeOwnPeerId(userId, url);
    }
    // Cleared before the receive thread starts, or its loop would end at once.
    stopping = false;
    appendSignalingLog("connecting to " + url);
    {
        std::lock_guard lock(stateMutex);
        rooms.clear();
        events.clear();
        queuedVoiceFrames = 0;
        droppedVoiceFrames = 0;
        resetConnectionState();
    }

    const auto parsed = parseCoordinatorUrl(url);
    if (!parsed) {
        queueError("bad coordinator url");
        return false;
    }
    // Each failure below queues an error event, which the caller sees on its next pump.
    std::unique_ptr<WebSocket> socket = webSocketFactory ? webSocketFactory() : nullptr;
    if (!socket || !socket->openSession(kUserAgent)) {
        queueError("WinHTTP session failed");
        return false;
    }
    if (!socket->connectHost(parsed->host, parsed->port)) {
        queueError("coordinator connect failed");
        return false;
    }
    if (!socket->openRequest(parsed->path, parsed->secure)) {
        queueError("websocket request failed");
        return false;
    }
    if (!socket->sendUpgradeRequest()) {
        appendSignalingLog("websocket upgrade failed before HTTP status");
        queueError("websocket upgrade failed");
        return false;
    }
    const std::optional<int> status = socket->statusCode();
    if (status)
        appendSignalingLog("websocket upgrade HTTP status=" + std::to_string(*status));
    if (!socket->completeUpgrade()) {
        queueError(status && *status != 0 ? "websocket completion failed, HTTP status=" + std::to_string(*status)
                                          : std::string("websocket completion failed"));
        return false;
    }

    // The thread keeps a raw pointer because disconnect moves the member out; the object is only
    // destroyed after the join.
    WebSocket* receiving = socket.get();
    {
        std::lock_guard lock(handleMutex);
        webSocket = std::move(socket);
    }
    // Set before the hello is sent, since sendText refuses to send while the flag is false.
    connectedFlag = true;
    appendSignalingLog("websocket connected");
    // The thread gets its own pointer: the object lives until disconnect has joined it.
    receiveThread = std::thread([this, receiving] { receiveLoop(receiving); });

    if (!sendText(helloMessage(nick, userId, iconIndex))) {
        disconnect();
        return false;
    }

    bool greeted = false;
    {
        std::unique_lock lock(stateMutex);
        // Hello and Rooms answers notify this wait; disconnect's stopping flag ends it early.
        stateChanged.wait_for(lock, waitLimit, [this] { return stopping || (helloReceived && roomsReceived); });
        greeted = helloReceived;
    }
    // Only the hello answer is required; when the wait runs out before the rooms list arrives, the
    // connection still counts as up.
    if (greeted)
        return true;
    appendSignalingLog("coordinator did not answer hello");
    queueError("coordinator did not answer hello");
    disconnect();
    return false;
}

// Safe to call twice: the second time there is no socket and the thread is not joinable.
void SignalingClient::disconnect()
{
    // Set first so that a receive failure caused by closing is not reported as an error.
    stopping = true;
    connectedFlag = false;
    std::unique_ptr<WebSocket> closing;
    {
        std::lock_guard lock(handleMutex);
        if (webSocket) {
            webSocket->close();
            closing = std::move(webSocket);
        }
    }
    if (receiveThread.joinable())
        receiveThread.join();
    // Destroyed only after the join, because the receive thread used this object through its raw
    // pointer.
    closing.reset();
    std::lock_guard lock(stateMutex);
    resetConnectionState();
}

// Callers hold stateMutex. Rooms and queued events are left as they are; connect clears those
// itself.
void SignalingClient::resetConnectionState()
{
    pendingCreated.reset();
    pendingJoined.reset();
    pendingError.reset();
    awaitedJoinRoomId.reset();
    helloReceived = false;
    roomsReceived = false;
    binaryVoiceRelay = false;
    leftRoomTraffic = false;
}

void SignalingClient::setEventCallback(EventCallback callback)
{
    eventCallback = std::move(callback);
}

// Swapping under the lock lets the callback run without it, so a callback may call back into the
// client, for example leaveRoom, without deadlock.
void SignalingClient::pump()
{
    std::deque<SignalingEvent> taken;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(stateMutex);
        taken.swap(events);
        // All queued voice frames have just been taken, so the count kept by queueEvent starts
        // again at zero.
        queuedVoiceFrames = 0;
        dropped = std::exchange(droppedVoiceFrames, 0);
    }
    if (dropped != 0)
        appendSignalingLog("event queue full: dropped " + std::to_string(dropped) + " oldest voice_frame events");
    for (const SignalingEvent& event : taken) {
        if (eventCallback)
            eventCallback(event);
    }
}

bool SignalingClient::connected() const
{
    return connectedFlag;
}

std::string SignalingClient::peerId() const
{
    std::lock_guard lock(stateMutex);
    return ownPeerId;
}

std::vector<RoomInfo> SignalingClient::listRooms() const
{
    std::lock_guard lock(stateMutex);
    return rooms;
}

// Sends at most one list request per kListRoomsSpacingMs; a call inside that spacing after the
// last send does nothing.
void SignalingClient::requestRooms()
{
    if (!connectedFlag)
        return;
    const int64_t now = steadyMs(clock);
    int64_t last = lastListRoomsMs;
    if (last != 0 && now - last < kListRoomsSpacingMs)
        return;
    // Claimed before the send, and kept when it fails, so that two callers cannot both send.
    if (!lastListRoomsMs.compare_exchange_strong(last, now))
        return;
    sendText(listRoomsMessage());
}

// Resends hello; the server's hello answer may change the own peer id and the binary relay flag.
void SignalingClient::updateIdentity(std::string newNick, int newIconIndex)
{
    nick = std::move(newNick);
    iconIndex = std::clamp(newIconIndex, 0, kMaxIconIndex);
    if (connectedFlag)
        sendText(helloMessage(nick, userId, iconIndex));
}

// No room id is known ahead, so any room_created answer ends the wait.
std::optional<RoomInfo> SignalingClient::createRoom(const CreateRoomRequest& request)
{
    if (!connectedFlag)
        return std::nullopt;
    return awaitRoomAnswer(pendingCreated, createRoomMessage(request, iconIndex, wallClockUnixMs()), std::nullopt,
                           "created room ");
}

std::optional<RoomInfo> SignalingClient::joinRoom(const JoinRoomRequest& request)
{
    if (!connectedFlag)
        return std::nullopt;
    return awaitRoomAnswer(pendingJoined, joinRoomMessage(request, iconIndex), request.roomId, "joined room ");
}

// Clears the old answer and error before sending, so a reply to an earlier request cannot end this
// wait. The wait ends on the wanted answer, a server error, a lost connection or waitLimit; only
// the wanted answer is returned, and on any other outcome the room is nullopt. The wake-up comes
// from queueEvent's notify_all, which also queues the answer or error as an event.
std::optional<RoomInfo> SignalingClient::awaitRoomAnswer(std::optional<RoomInfo>& pending, const std::string& message,
                                                         const std::optional<std::string>& wantedRoomId,
                                                         std::string_view logPrefix)
{
    {
        std::lock_guard lock(stateMutex);
        pending.reset();
        pendingError.reset();
        // Read by the JoinedRoom handler to keep the awaited answer; it is nullopt while a create
        // waits.
        awaitedJoinRoomId = wantedRoomId;
    }
    const bool sent = sendText(message);
    std::optional<RoomInfo> room;
    {
        std::unique_lock lock(stateMutex);
        // A late answer for an earlier join names another room: only the requested one ends the wait.
        const auto answered = [&] { return pending && (!wantedRoomId || pending->id == *wantedRoomId); };
        if (sent)
            stateChanged.wait_for(lock, waitLimit, [&] { return answered() || pendingError || !connectedFlag; });
        if (sent && answered()) {
            room = std::move(pending);
            pending.reset();
        }
        awaitedJoinRoomId.reset();
    }
    if (room)
        appendSignalingLog(std::string(logPrefix) + room->id + " peers=" + std::to_string(room->peerCount));
    return room;
}

void SignalingClient::leaveRoom()
{
    {
        // What the left room sent is dropped, whether it waits in the queue or is still on its
        // way: until the next room's answer, member and voice events are the old room's.
        std::lock_guard lock(stateMutex);
        std::erase_if(events, [](const SignalingEvent& e) { return isRoomTraffic(e.type); });
        queuedVoiceFrames = 0;
        leftRoomTraffic = true;
    }
    // The filter runs first, so nothing of the old room stays queued once the leave is sent.
    if (connectedFlag)
        sendText(leaveRoomMessage());
}

void SignalingClient::sendIce(const IceMessage& message)
{
    if (connectedFlag)
        sendText(iceSignalMessage(message));
}

void SignalingClient::broadcastStatus(const PeerStatus& status)
{
    if (connectedFlag)
        sendText(peerStatusMessage(status));
}

void SignalingClient::sendVoiceFrame(const std::string& roomId, const EncodedVoiceFrame& frame)
{
    // Nothing is sent without a room id or with an empty payload.
    if (!connectedFlag || roomId.empty() || frame.payload.empty())
        return;
    // Binary frames are used only after the server's hello enabled them; an encoding or send
    // failure falls back to the JSON message for this frame.
    if (binaryVoiceRelay) {
        if (const auto bytes = relayFrame(roomId, frame); bytes && sendBinary(*bytes))
            return;
        appendSignalingLog("binary voice relay send failed; falling back to json");
    }
    sendText(voiceFrameMessage(roomId, frame));
}

// Called from the receive thread and, through queueError, from the caller's thread.
// queuedVoiceFrames equals the number of voice_frame events in the queue: connect, pump and
// leaveRoom reset it when they empty those out, and this method keeps it in step. Only voice
// frames are ever dropped here.
void SignalingClient::queueEvent(SignalingEvent event)
{
    if (event.type == "error")
        appendSignalingLog("error: " + event.error);
    {
        std::lock_guard lock(stateMutex);
        // A room answer ends the drop that leaveRoom began; room traffic arriving before it is
        // discarded.
        if (isRoomAnswer(event.type)) {
            leftRoomTraffic = false;
        } else if (leftRoomTraffic && isRoomTraffic(event.type)) {
            return;
        }
        if (event.type == kVoiceFrameEvent) {
            // Example: with the queue at the cap, a new frame erases the oldest queued frame, the
            // count stays at the cap and the drop count rises by 1; the count guarantees that a
            // frame is found.
            if (queuedVoiceFrames == kMaxQueuedVoiceFrames) {
                const auto oldest = std::find_if(events.begin(), events.end(),
                                                 [](const SignalingEvent& e) { return e.type == kVoiceFrameEvent; });
                events.erase(oldest);
                --queuedVoiceFrames;
                ++droppedVoiceFrames;
            }
            ++queuedVoiceFrames;
        }
        events.push_back(std::move(event));
    }
    // Notified after every queued event, which is what wakes awaitRoomAnswer for created, joined
    // and error answers.
    stateChanged.notify_all();
}

void SignalingClient::queueError(std::string text)
{
    SignalingEvent event;
    event.type = "error";
    event.error = std::move(text);
    queueEvent(std::move(event));
}

// Holding handleMutex keeps a send from racing with disconnect's close and move. queueError then
// takes stateMutex inside it, so callers must not hold stateMutex when sending.
bool SignalingClient::sendText(const std::string& text)
{
    std::lock_guard lock(handleMutex);
    if (!connectedFlag || !webSocket)
        return false;
    if (webSocket->send(WebSocketBufferType::Utf8Message, text.data(), text.size()))
        return true;
    queueError("websocket send failed");
    return false;
}

bool SignalingClient::sendBinary(const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(handleMutex);
    if (!connectedFlag || !webSocket || bytes.empty())
        return false;
    if (webSocket->send(WebSocketBufferType::BinaryMessage, bytes.data(), bytes.size()))
        return true;
    queueError("websocket binary send failed");
    return false;
}

// Fragments collect in their own text or binary buffer until the final piece arrives, then the
// whole message is handled and the buffer cleared. The loop ends on a close frame, a receive
// failure or stopping; a failure is reported only when not stopping.
void SignalingClient::receiveLoop(WebSocket* socket)
{
    std::vector<uint8_t> buffer(kReceiveBufferBytes);
    std::string text;
    std::vector<uint8_t> bytes;
    bool open = true;
    while (open && !stopping) {
        const WebSocketReceiveResult r = socket->receive(buffer.data(), buffer.size());
        if (!r.ok) {
            if (!stopping)
                queueError("websocket receive failed");
            break;
        }
        const auto* data = buffer.data();
        switch (r.type) {
        case WebSocketBufferType::Close:
            open = false;
            break;
        case WebSocketBufferType::BinaryFragment:
            bytes.insert(bytes.end(), data, data + r.bytesRead);
            break;
        case WebSocketBufferType::BinaryMessage:
            bytes.insert(bytes.end(), data, data + r.bytesRead);
            handleServerBinaryMessage(bytes.data(), bytes.size());
            bytes.clear();
            break;
        case WebSocketBufferType::Utf8Fragment:
            text.append(reinterpret_cast<const char*>(data), r.bytesRead);
            break;
        case WebSocketBufferType::Utf8Message:
            text.append(reinterpret_cast<const char*>(data), r.bytesRead);
            handleServerMessage(text);
            text.clear();
            break;
        }
    }
    {
        // Under the lock, so that a waiter testing its condition cannot miss the change.
        std::lock_guard lock(stateMutex);
        connectedFlag = false;
    }
    stateChanged.notify_all();
}

void SignalingClient::handleServerMessage(std::string_view text)
{
    // Hello and Rooms update state and wake waiters here; the answer kinds only store their result
    // and rely on queueEvent below to notify. The answer and error kinds read message.event.
    ServerMessage message = parseServerMessage(text, std::chrono::steady_clock::now());
    switch (message.kind) {
    case ServerMessage::Kind::Ignored:
        return;
    case ServerMessage::Kind::Hello: {
        {
            std::lock_guard lock(stateMutex);
            // An empty id from the server keeps the id from makeOwnPeerId.
            if (!message.helloPeerId.empty())
                ownPeerId = message.helloPeerId;
            binaryVoiceRelay = message.binaryVoice;
            helloReceived = true;
        }
        appendSignalingLog(std::string("server binary voice relay=") + (message.binaryVoice ? "1" : "0"));
        stateChanged.notify_all();
        break;
    }
    case ServerMessage::Kind::Rooms: {
        size_t count = 0;
        {
            std::lock_guard lock(stateMutex);
            rooms = std::move(message.rooms);
            count = rooms.size();
            roomsReceived = true;
        }
        appendSignalingLog("rooms received count=" + std::to_string(count));
        stateChanged.notify_all();
        break;
    }
    case ServerMessage::Kind::RoomCreated: {
        std::lock_guard lock(stateMutex);
        pendingCreated = message.event->room;
        break;
    }
    case ServerMessage::Kind::JoinedRoom: {
        std::lock_guard lock(stateMutex);
        const RoomInfo& room = message.event->room;
        // While a join waits, keep its answer rather than let a late one for another room replace it.
        const bool keepAwaited = awaitedJoinRoomId && pendingJoined && pendingJoined->id == *awaitedJoinRoomId &&
                                 room.id != *awaitedJoinRoomId;
        if (!keepAwaited)
            pendingJoined = room;
        break;
    }
    case ServerMessage::Kind::Error: {
        std::lock_guard lock(stateMutex);
        pendingError = message.event->error;
        break;
    }
    case ServerMessage::Kind::Event:
        break;
    }
    // Answers and errors are queued as events too, so the callback sees them as well as the
    // waiting call.
    if (message.event)
        queueEvent(std::move(*message.event));
}

void SignalingClient::handleServerBinaryMessage(const uint8_t* bytes, size_t length)
{
    // A message that does not parse is dropped without an event.
    if (auto event = parseServerBinaryMessage(bytes, length))
        queueEvent(std::move(*event));
}

} // namespace kxo
