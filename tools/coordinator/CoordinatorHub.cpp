/*
 * Runs the coordinator's lobby in memory. Peers attach through links under generated ids, and each
 * text message is parsed and dispatched by type once the peer has said hello. Rooms keep ordered
 * member lists, and presence, signals and voice fan out through those lists. Each outgoing message
 * is built once as a shared immutable object and handed to each receiver's link. Written JSON puts
 * server-made keys before user text, and user text is mended, because the client reads keys
 * flatly. Wrong room PINs are limited both per connection and per source address.
 */
#include "CoordinatorHub.h"

#include <algorithm>
#include <chrono>

#include "ClientReadKeys.h"
#include "JsonWriter.h"

namespace kxo::coordinator {
namespace {

constexpr float kSpeakingLevel = 0.04f; // the client's own rule when "speaking" is absent
constexpr std::string_view kDefaultNick = "Player";
constexpr std::string_view kDefaultRoomName = "Squad room";

int clampIcon(double value)
{
    if (!(value >= 0.0)) { // also NaN
        return 0;
    }
    // Icon indexes run 0..9, and fractions truncate, so 3.7 becomes 3.
    return value >= 9.0 ? 9 : static_cast<int>(value);
}

float clampUnit(double value)
{
    if (!(value >= 0.0)) {
        return 0.0f;
    }
    // Example: 0.5 passes unchanged, 1.7 becomes 1 and -0.2 becomes 0.
    return value >= 1.0 ? 1.0f : static_cast<float>(value);
}

// Compares every byte whatever the first difference, so timing tells nothing of the PIN.
bool samePin(std::string_view given, std::string_view expected)
{
    // A length mismatch alone makes the result false, yet the loop still walks the full expected
    // length; bytes past the end of the given PIN read as zero.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ expected[i]);
    }
    return difference == 0;
}

int64_t wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The nick a message brings, made harmless; empty when it brings none.
std::string nickIn(const JsonValue& message)
{
    return harmlessNick(message.stringAt("nick").value_or(""), CoordinatorHub::kMaxNickBytes);
}

// Characters as the lobby counts them: UTF-16 code units.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            // Continuation bytes add nothing. Example: "12€😀" counts 1 + 1 + 1 + 2 = 5.
            units += byte >= 0xF0 ? 2 : 1; // a 4-byte sequence is a surrogate pair
        }
    }
    return units;
}

// The PIN in a create or join message's payload (none or absent: empty), or why it is
// not one the lobby could have made.
std::optional<std::string_view> pinIn(const JsonValue* payload, std::string_view& pin)
{
    // Cleared first, so every error return leaves it empty.
    pin = {};
    const JsonValue* value = payload ? payload->find("pin") : nullptr;
    if (!value) {
        return std::nullopt;
    }
    const auto text = value->asString();
    if (!text) {
        return "room PIN must be a string";
    }
    const std::size_t length = utf16Length(*text);
    if (length != 0 && length != CoordinatorHub::kPinCharacters) {
        return "room PIN must be empty or 4 characters";
    }
    // The pin is a view into the message's text, valid only while that message lives; onCreateRoom
    // copies it into the room.
    pin = *text;
    return std::nullopt;
}

const JsonValue* objectAt(const JsonValue& message, std::string_view key)
{
    const JsonValue* value = message.find(key);
    return value && value->isObject() ? value : nullptr;
}

OutMessagePtr makeMessage(std::string bytes, bool binary, bool droppable)
{
    // Shared and const, so one built message can be handed to many links.
    return std::make_shared<const OutMessage>(OutMessage{std::move(bytes), binary, droppable});
}

} // namespace

CoordinatorHub::CoordinatorHub(HubOptions options) : options_(options) {}

// Ids run peer-1, peer-2 and so on, from a counter that is only ever increased.
std::string CoordinatorHub::attach(PeerLink& link, std::string source)
{
    Peer peer;
    peer.link = &link;
    peer.source = std::move(source);
    peer.peerId = "peer-" + std::to_string(nextPeerNumber_++);
    std::string id = peer.peerId;
    // The id is copied before the peer is moved into the map.
    peers_.emplace(id, std::move(peer));
    return id;
}

void CoordinatorHub::detach(const std::string& peerId)
{
    const auto it = peers_.find(peerId);
    if (it == peers_.end()) {
        return;
    }
    // During shutdown the room is left as it is, so no departure broadcasts go out while every
    // peer is closing.
    if (!shuttingDown_) {
        leaveRoom(it->second);
    }
    peers_.erase(it);
}

bool CoordinatorHub::closePeer(const std::string& peerId)
{
    const auto it = peers_.find(peerId);
    if (it == peers_.end()) {
        return false;
    }
    // Only asks the link to close; the entry is removed by detach alone.
    it->second.link->close();
    return true;
}

void CoordinatorHub::closeAll()
{
    for (auto& [id, peer] : peers_) {
        peer.link->close();
    }
}

void CoordinatorHub::beginShutdown()
{
    // Set before closing, so handlers and detaches that run during the closing skip room work.
    shuttingDown_ = true;
    closeAll();
}

void CoordinatorHub::handleText(const std::string& peerId, std::string_view text)
{
    const auto it = peers_.find(peerId);
    if (it == peers_.end() || shuttingDown_) {
        return;
    }
    Peer& peer = it->second;
    const std::optional<JsonValue> message = JsonValue::parse(text);
    // Anything that is not a JSON object with a string "type" counts as malformed.
    const std::optional<std::string_view> type = message && message->isObject() ? message->stringAt("type")
                                                                                : std::nullopt;
    if (!type) {
        sendError(peer, "malformed message");
        return;
    }
    if (*type == "hello") {
        onHello(peer, *message);
        return;
    }
    // Before hello, every other type is dropped; whether the peer hears why depends on
    // answerHello.
    if (!peer.greeted) {
        if (options_.answerHello) {
            sendError(peer, "hello first");
        }
        return;
    }
    if (*type == "list_rooms") {
        sendRooms(peer);
    } else if (*type == "create_room") {
        onCreateRoom(peer, *message);
    } else if (*type == "join_room") {
        onJoinRoom(peer, *message);
    } else if (*type == "leave_room") {
        // Copied first, because leaveRoom clears peer.roomId.
        const std::string roomId = peer.roomId;
        // leaveRoom returns true only when the room emptied and was erased, and only then does the
        // leaver get room_closed.
        if (leaveRoom(peer)) {
            JsonWriter w;
            w.beginObject().key("type").string("room_closed").key("roomId").string(roomId).endObject();
            sendText(peer, w.take());
        }
    } else if (*type == "peer_status") {
        onPeerStatus(peer, *message);
    } else if (*type == "ice_offer" || *type == "ice_answer" || *type == "ice_candidate") {
        // The raw text goes along so the signal payload can be forwarded byte for byte.
        onSignal(peer, *type, *message, text);
    } else if (*type == "voice_frame") {
        onJsonVoice(peer, *message);
    } else {
        sendError(peer, "unknown message type");
    }
}

void CoordinatorHub::handleBinary(const std::string& peerId, std::span<const uint8_t> bytes)
{
    const auto it = peers_.find(peerId);
    if (it == peers_.end() || shuttingDown_) {
        return;
    }
    Peer& peer = it->second;
    const std::optional<RelayFrame> frame = RelayFrame::parse(bytes);
    // Voice outside the sender's current room (a late frame after a room change) is dropped.
    if (!peer.greeted || peer.roomId.empty() || !frame || frame->roomId != peer.roomId) {
        return;
    }
    relayVoice(peer, *frame);
}

void CoordinatorHub::onHello(Peer& peer, const JsonValue& message)
{
    // With answerHello off, greeted never becomes true, so every later message from this peer is
    // dropped as well.
    if (!options_.answerHello) {
        return;
    }
    const std::string nick = nickIn(message);
    peer.nick = nick.empty() ? std::string(kDefaultNick) : nick;
    peer.userId = boundedText(message.stringAt("userId").value_or(""), kMaxUserIdBytes);
    peer.iconIndex = clampIcon(message.numberAt("iconIndex").value_or(0.0));
    // Binary voice reaches a peer only if both this flag and options_.binaryVoice are set; see
    // relayVoice.
    peer.wantsBinary = message.boolAt("binaryVoice").value_or(false);
    // Read before greeted is set, so a repeated hello can be told apart from the first.
    const bool again = peer.greeted;
    peer.greeted = true;

    JsonWriter w;
    w.beginObject()
        .key("type").string("hello")
        .key("peerId").string(peer.peerId)
        .key("binaryVoice").boolean(options_.binaryVoice)
        .endObject();
    sendText(peer, w.take());
    sendRooms(peer);

    // A second hello is an identity change; the room sees the new nick and icon.
    const auto room = rooms_.find(peer.roomId);
    if (again && room != rooms_.end()) {
        broadcast(room->second, peer.peerId, makeMessage(presenceJson("peer_status", peer), false, false));
    }
}

void CoordinatorHub::sendRooms(Peer& peer)
{
    std::vector<const Room*> listed;
    listed.reserve(rooms_.size());
    for (const auto& [id, room] : rooms_) {
        listed.push_back(&room);
    }
    // Sorted by serial so the list is in creation order whatever order the map iterates in, and
    // the cap keeps the oldest rooms.
    std::sort(listed.begin(), listed.end(), [](const Room* a, const Room* b) { return a->serial < b->serial; });
    if (listed.size() > kMaxRoomsListed) {
        listed.resize(kMaxRoomsListed);
    }
    // "rooms" right after "type": the client finds the array through the type's own value.
    JsonWriter w;
    w.beginObject().key("type").string("rooms").key("rooms").beginArray();
    for (const Room* room : listed) {
        w.raw(roomJson(*room));
    }
    w.endArray().endObject();
    sendText(peer, w.take());
}

void CoordinatorHub::onCreateRoom(Peer& peer, const JsonValue& message)
{
    // Used when the message has no room object, so the field lookups below need no null checks.
    static const JsonValue kEmpty = *JsonValue::parse("{}");
    const JsonValue* roomIn = objectAt(message, "room");
    const JsonValue* payload = objectAt(message, "payload");
    const JsonValue& roomFields = roomIn ? *roomIn : kEmpty;
    std::string_view pin;
    // The PIN and the name are checked before anything changes, so a refused create leaves the
    // peer in its current room.
    if (const auto problem = pinIn(payload, pin)) {
        sendError(peer, *problem);
        return;
    }
    std::string name = boundedText(roomFields.stringAt("name").value_or(""), kMaxRoomNameBytes);
    if (const auto problem = roomNameProblem(name)) {
        sendError(peer, *problem);
        return;
    }
    takeNickAndIcon(peer, message);
    // The old room is left first; if this peer was its last member, the old room is erased.
    leaveRoom(peer);

    Room room;
    room.serial = nextRoomNumber_++;
    room.id = "room-" + std::to_string(room.serial);
    room.name = name.empty() ? std::string(kDefaultRoomName) : std::move(name);
    room.hostPeerId = peer.peerId;
    room.hostNick = peer.nick;
    room.pin = std::string(pin);
    // A PIN always locks the room. A room locked without a PIN takes no one (see onJoinRoom).
    room.locked = roomFields.boolAt("locked").value_or(false) || !pin.empty();
    const double maxPeers = roomFields.numberAt("maxPeers").value_or(double(kMaxMembersPerRoom));
    // maxPeers clamps to 1..kMaxMembersPerRoom. Absent means the maximum, NaN or values below 1
    // give 1, and fractions truncate, so 3.9 gives 3.
    room.maxPeers = maxPeers >= double(kMaxMembersPerRoom) ? kMaxMembersPerRoom
                    : maxPeers >= 1.0                     ? static_cast<uint64_t>(maxPeers)
                                                          : 1;
    room.createdAtUnixMs = wallClockMs();
    room.members.push_back(peer.peerId);
    peer.roomId = room.id;

    JsonWriter w;
    // Serialised before the room is moved into the map.
    w.beginObject().key("type").string("room_created").key("room").raw(roomJson(room)).endObject();
    rooms_.emplace(room.id, std::move(room));
    sendText(peer, w.take());
}

void CoordinatorHub::onJoinRoom(Peer& peer, const JsonValue& message)
{
    const std::string roomId(message.stringAt("roomId").value_or(""));
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end()) {
        sendError(peer, "room not found");
        return;
    }
    Room& room = it->second;
    // Joining the room the peer is already in skips every check and just resends joined_room.
    if (peer.roomId != roomId) {
        std::string_view pin;
        if (const auto problem = pinIn(objectAt(message, "payload"), pin)) {
            sendError(peer, *problem);
            return;
        }
        // A room its creator locked without a PIN (the client's own start-up rooms when it
        // holds a password) has no PIN anyone could give: it takes no one.
        if (room.locked && room.pin.empty()) {
            sendError(peer, "room is locked");
            return;
        }
        if (!room.pin.empty()) {
            // The limit is checked before the PIN is compared, so a refused peer learns nothing
            // about whether its PIN was right.
            if (!mayTryPin(peer)) {
                sendError(peer, "too many wrong room PINs; try again later");
                return;
            }
            if (!samePin(pin, room.pin)) {
                countWrongPin(peer);
                sendError(peer, "wrong room PIN");
                return;
            }
        }
        if (room.members.size() >= room.maxPeers) {
            sendError(peer, "room is full");
            return;
        }
        takeNickAndIcon(peer, message);
        leaveRoom(peer); // another room; erasing it leaves this one's reference valid
        // Appending keeps the members in join order, which the host handover in leaveRoom relies
        // on.
        room.members.push_back(peer.peerId);
        peer.roomId = roomId;
        // The joiner is left out of the broadcast; it gets joined_room below instead.
        broadcast(room, peer.peerId, makeMessage(presenceJson("peer_joined", peer), false, false));
    }
    JsonWriter w;
    w.beginObject().key("type").string("joined_room").key("room").raw(roomJson(room)).endObject();
    sendText(peer, w.take());
}

bool CoordinatorHub::mayTryPin(Peer& peer)
{
    const auto now = steadyNow();
    const auto source = sources_.find(peer.source);
    // The peer may try only if neither its address nor its own connection has run out of tries.
    const bool sourceOut = source != sources_.end() && source->second.wrongPins.empty(now);
    if (!sourceOut && !peer.wrongPins.empty(now)) {
        return true;
    }
    // Each kind of refusal is logged once; countWrongPin clears the flag on the next wrong PIN.
    bool& logged = sourceOut ? source->second.pinRefusalLogged : peer.pinRefusalLogged;
    if (!logged) {
        logged = true;
        log(peer.peerId + " from " + peer.source + ": too many wrong room PINs "
            + (sourceOut ? "from this address" : "on this connection") + "; locked rooms refused for now");
    }
    return false;
}

void CoordinatorHub::countWrongPin(Peer& peer)
{
    const auto now = steadyNow();
    auto source = sources_.find(peer.source);
    if (source == sources_.end()) {
        // Sources whose wrong PINs have all been earned back need no entry; sweeping only
        // when the table has doubled keeps the cost per wrong PIN constant.
        if (sources_.size() >= sweepSourcesAbove_) {
            std::erase_if(sources_, [now](const auto& entry) { return entry.second.wrongPins.full(now); });
            // The next sweep comes when the table reaches twice the size that survived, but never
            // below kMinSourceSweep.
            sweepSourcesAbove_ = std::max<std::size_t>(kMinSourceSweep, 2 * sources_.size());
        }
        source = sources_.emplace(peer.source, SourceLimit{}).first;
    }
    // Every wrong PIN is charged to both the address and the connection.
    source->second.wrongPins.take(now);
    source->second.pinRefusalLogged = false;
    peer.wrongPins.take(now);
    peer.pinRefusalLogged = false;
}

std::chrono::steady_clock::time_point CoordinatorHub::steadyNow() const
{
    // An injected clock, when set, takes the place of the steady clock.
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void CoordinatorHub::log(const std::string& line) const
{
    if (options_.log) {
        options_.log(line);
    }
}

void CoordinatorHub::takeNickAndIcon(Peer& peer, const JsonValue& message)
{
    // An empty nick keeps the old one, and an absent iconIndex keeps the old icon.
    const std::string nick = nickIn(message);
    if (!nick.empty()) {
        peer.nick = nick;
    }
    if (const auto icon = message.numberAt("iconIndex")) {
        peer.iconIndex = clampIcon(*icon);
    }
}

void CoordinatorHub::onPeerStatus(Peer& peer, const JsonValue& message)
{
    const std::string nick = nickIn(message);
    if (!nick.empty()) {
        peer.nick = nick;
    }
    const JsonValue* payload = objectAt(message, "payload");
    // Status fields come from payload when it is an object, otherwise from the message itself.
    const JsonValue& status = payload ? *payload : message;
    peer.iconIndex = clampIcon(status.numberAt("iconIndex").value_or(peer.iconIndex));
    // Unlike the icon, an absent muted or micLevel resets to false or 0 rather than keeping its
    // old value.
    peer.muted = status.boolAt("muted").value_or(false);
    peer.micLevel = clampUnit(status.numberAt("micLevel").value_or(0.0));
    // Without an explicit flag, speaking follows the mic level: 0.05 counts as speaking, 0.04 does
    // not.
    peer.speaking = status.boolAt("speaking").value_or(peer.micLevel > kSpeakingLevel);
    peer.spectrum.fill(0.0f);
    if (const JsonValue* bands = status.find("spectrum")) {
        const auto& items = bands->items();
        // Bands not sent stay at zero, and items past kSpectrumBands are ignored.
        for (std::size_t i = 0; i < items.size() && i < kSpectrumBands; ++i) {
            peer.spectrum[i] = clampUnit(items[i].asNumber().value_or(0.0));
        }
    }
    const auto room = rooms_.find(peer.roomId);
    if (room != rooms_.end()) {
        broadcast(room->second, peer.peerId, makeMessage(presenceJson("peer_status", peer), false, false));
    }
}

void CoordinatorHub::onSignal(Peer& peer, std::string_view type, const JsonValue& message, std::string_view text)
{
    // Signals to someone outside the sender's room are dropped quietly: an "error" would
    // end a join the client may be waiting for.
    const std::string target(message.stringAt("targetPeerId").value_or(""));
    const auto receiver = peers_.find(target);
    if (peer.roomId.empty() || receiver == peers_.end() || receiver->second.roomId != peer.roomId
        || target == peer.peerId) {
        return;
    }
    const JsonValue* payload = message.find("payload");
    // A payload that is not an object drops the signal; an absent one is forwarded as {}.
    if (payload && !payload->isObject()) {
        return;
    }
    JsonWriter w;
    w.beginObject()
        .key("type").string(type)
        .key("peerId").string(peer.peerId)
        .key("roomId").string(peer.roomId)
        .key("targetPeerId").string(target)
        .key("payload").raw(payload ? payload->sourceIn(text) : "{}")
        .endObject();
    sendText(receiver->second, w.take());
}

void CoordinatorHub::onJsonVoice(Peer& peer, const JsonValue& message)
{
    const JsonValue* payload = objectAt(message, "payload");
    const auto roomId = message.stringAt("roomId");
    // A roomId naming another room drops the frame; an absent roomId is taken to mean the sender's
    // current room.
    if (peer.roomId.empty() || !payload || (roomId && *roomId != peer.roomId)) {
        return;
    }
    const int64_t sequence = payload->integerAt("sequence").value_or(0);
    const auto audio = base64Decode(payload->stringAt("audio").value_or(""));
    // An absent sequence reads as 0. Values outside 0..UINT32_MAX are dropped before the narrowing
    // cast below.
    if (sequence < 0 || sequence > int64_t{UINT32_MAX} || !audio || audio->empty()
        || audio->size() > RelayFrame::kMaxAudioBytes) {
        return;
    }
    RelayFrame frame;
    frame.sequence = static_cast<uint32_t>(sequence);
    frame.captureUnixMs = payload->integerAt("captureUnixMs").value_or(0);
    // The span points into audio, which lives until relayVoice returns.
    frame.audio = std::span(reinterpret_cast<const uint8_t*>(audio->data()), audio->size());
    relayVoice(peer, frame);
}

void CoordinatorHub::relayVoice(Peer& sender, const RelayFrame& frame)
{
    const auto room = rooms_.find(sender.roomId);
    if (room == rooms_.end()) {
        return;
    }
    // Counted once per frame that reaches a room, whether or not anyone receives it.
    ++relayedFrames_;
    // Each form is built once and shared by every receiver that takes it.
    OutMessagePtr binary;
    OutMessagePtr json;
    for (const std::string& memberId : room->second.members) {
        const auto receiver = peers_.find(memberId);
        if (memberId == sender.peerId || receiver == peers_.end()) {
            continue;
        }
        if (options_.binaryVoice && receiver->second.wantsBinary) {
            if (!binary) {
                RelayFrame out = frame;
                out.senderId = sender.peerId;
                out.roomId = sender.roomId;
                // Voice is sent as droppable, unlike presence and replies.
                binary = makeMessage(out.encode(), true, true);
            }
            receiver->second.link->send(binary);
        } else {
            if (!json) {
                JsonWriter w;
                w.beginObject()
                    .key("type").string("voice_frame")
                    .key("roomId").string(sender.roomId)
                    .key("peerId").string(sender.peerId)
                    .key("payload").beginObject()
                    .key("sequence").unsignedInteger(frame.sequence)
                    .key("captureUnixMs").integer(frame.captureUnixMs)
                    .key("audio").string(base64Encode(frame.audio))
                    .endObject()
                    .endObject();
                json = makeMessage(w.take(), false, true);
            }
            receiver->second.link->send(json);
        }
    }
}

bool CoordinatorHub::leaveRoom(Peer& peer)
{
    const auto it = rooms_.find(peer.roomId);
    // Cleared whatever the lookup found, so the peer always ends with no room.
    peer.roomId.clear();
    if (it == rooms_.end()) {
        return false;
    }
    Room& room = it->second;
    std::erase(room.members, peer.peerId);
    // The last member's departure erases the room and broadcasts nothing.
    if (room.members.empty()) {
        rooms_.erase(it);
        return true;
    }
    if (room.hostPeerId == peer.peerId) {
        // The longest-standing member takes over as host.
        const auto next = peers_.find(room.members.front());
        room.hostPeerId = room.members.front();
        room.hostNick = next != peers_.end() ? next->second.nick : std::string(kDefaultNick);
    }
    broadcast(room, peer.peerId, makeMessage(presenceJson("peer_left", peer), false, false));
    return false;
}

void CoordinatorHub::sendText(Peer& peer, std::string text)
{
    // Direct replies are never marked droppable.
    peer.link->send(makeMessage(std::move(text), false, false));
}

void CoordinatorHub::sendError(Peer& peer, std::string_view text)
{
    // "error" right after "type": the client finds the text through the type's own value.
    JsonWriter w;
    w.beginObject().key("type").string("error").key("error").string(text).endObject();
    sendText(peer, w.take());
}

void CoordinatorHub::broadcast(const Room& room, const std::string& exceptPeerId, const OutMessagePtr& message)
{
    for (const std::string& memberId : room.members) {
        const auto it = peers_.find(memberId);
        // Members that no longer have a peer entry are skipped.
        if (memberId != exceptPeerId && it != peers_.end()) {
            it->second.link->send(message);
        }
    }
}

// Server-made members come first and names last: the client's flat reader takes the
// first match of a key anywhere, so a crafted name cannot stand in for an id or a count.
std::string CoordinatorHub::roomJson(const Room& room) const
{
    JsonWriter w;
    w.beginObject()
        .key("id").string(room.id)
        .key("hostPeerId").string(room.hostPeerId)
        .key("peerCount").unsignedInteger(room.members.size())
        .key("maxPeers").unsignedInteger(room.maxPeers)
        .key("locked").boolean(room.locked)
        .key("lanOnly").boolean(false)
        .key("createdAtUnixMs").integer(room.createdAtUnixMs)
        .key("peers").beginArray();
    for (const std::string& memberId : room.members) {
        w.string(memberId);
    }
    // "peers" lists every member id, while "members" lists only attached peers, so the two arrays
    // can differ in length.
    w.endArray().key("name").string(room.name).key("hostNick").string(room.hostNick).key("members").beginArray();
    for (const std::string& memberId : room.members) {
        const auto it = peers_.find(memberId);
        if (it == peers_.end()) {
            continue;
        }
        w.beginObject()
            .key("peerId").string(memberId)
            .key("iconIndex").integer(it->second.iconIndex)
            .key("host").boolean(memberId == room.hostPeerId)
            .key("nick").string(it->second.nick)
            .endObject();
    }
    w.endArray().endObject();
    return w.take();
}

std::string CoordinatorHub::presenceJson(std::string_view type, const Peer& peer) const
{
    JsonWriter w;
    w.beginObject()
        .key("type").string(type)
        .key("peerId").string(peer.peerId)
        .key("nick").string(peer.nick)
        .key("payload").beginObject()
        .key("iconIndex").integer(peer.iconIndex)
        .key("muted").boolean(peer.muted)
        .key("speaking").boolean(peer.speaking)
        .key("micLevel").real(peer.micLevel)
        .key("spectrum").beginArray();
    // Every band is written, and bands the peer did not send go out as zero.
    for (const float band : peer.spectrum) {
        w.real(band);
    }
    w.endArray().endObject().endObject();
    return w.take();
}

} // namespace kxo::coordinator
