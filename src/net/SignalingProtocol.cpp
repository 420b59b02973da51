/*
 * Builds the JSON text the client sends to the coordinator and the binary voice relay frames, and
 * parses what comes back into RoomInfo, PeerStatus and SignalingEvent values. Numbers read from
 * the server are clamped, wrapped or saturated into range before conversion, and NaN goes to a
 * fixed end, so odd input yields bounded values rather than out-of-range casts. parseServerMessage
 * dispatches on the "type" field and hands each kind to the helpers in the anonymous namespace.
 * Binary frames share one big-endian header, written by relayFrame and read by
 * parseServerBinaryMessage.
 */
#include "net/SignalingProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "net/FlatJson.h"

namespace kxo {
namespace {

// parseServerBinaryMessage rejects any binary message whose first four bytes differ from these.
constexpr char kRelayMagic[4] = {'K', 'X', 'R', '1'};
constexpr float kSpeakingLevelThreshold = 0.04f; // a level above it counts as speaking
// Icon indices are bounded to 0..9 both when parsed from the server and when sent in a status.
constexpr int kMaxIconIndex = 9;

// Wraps the escaped text in double quotes so a value can be spliced straight into the hand-built
// JSON below.
std::string quoted(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    out += escapeJson(value);
    out += '"';
    return out;
}

// "%g" with its default 6 significant digits, always with '.' whatever the locale.
std::string formatFloat(double value)
{
    char buffer[64];
    // Precision 6 in general format mirrors "%g": 0.5 gives "0.5" and 0.0000001 gives "1e-07". The
    // buffer is ample for six digits, and result.ptr marks the end because to_chars writes no
    // terminator.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Clamps to [0, 1]; NaN, which no clamp can order, reads as 0.
double clampUnit(double value)
{
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// Compares the truncated double against the bounds before casting, so a huge value never reaches
// the int conversion. For example, 3.9 gives 3, -2.5 truncates to -2 and then gives lo, 1e12 gives
// hi, and NaN gives lo.
int truncatedClamped(double value, int lo, int hi)
{
    if (std::isnan(value))
        return lo;
    const double t = std::trunc(value);
    if (t <= lo)
        return lo;
    if (t >= hi)
        return hi;
    return static_cast<int>(t);
}

// Truncation toward zero into int64, saturating at the ends; NaN gives 0.
int64_t truncatedInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double, and anything at or above it cannot fit in int64. The lower test
    // also catches -2^63 itself, which maps to the same minimum.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value >= kTwo63)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kTwo63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(value));
}

uint64_t truncatedUint64(double value)
{
    if (std::isnan(value) || value <= 0.0)
        return 0;
    constexpr double kTwo64 = 18446744073709551616.0;
    if (value >= kTwo64)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(std::trunc(value));
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// Reads four bytes big-endian; the caller must have checked that they lie within the message.
uint32_t readNetU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t readNetU16(const uint8_t* p)
{
    return uint16_t((uint16_t(p[0]) << 8) | p[1]);
}

// Eight bytes big-endian: the first four form the high word.
uint64_t readNetU64(const uint8_t* p)
{
    return (uint64_t(readNetU32(p)) << 32) | readNetU32(p + 4);
}

// Scans for each opening quote and lets readJsonStringAt read the literal, then resumes from the
// end it reports. Non-string elements are skipped, and the first literal that fails to read stops
// the scan, keeping what was read so far.
std::vector<std::string> stringLiterals(std::string_view arrayText)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < arrayText.size(); ++i) {
        if (arrayText[i] != '"')
            continue;
        size_t end = 0;
        auto value = readJsonStringAt(arrayText, i, &end);
        if (!value)
            break;
        out.push_back(std::move(*value));
        i = end;
    }
    return out;
}

// Up to kSpectrumBands numbers from the array text `s` ("[" included), each clamped to [0, 1].
void readSpectrum(const std::string& s, std::array<float, kSpectrumBands>& bands)
{
    // Position 1 skips the '['. Bands past the last readable number keep their previous values.
    // For example, "[0.2,1.5]" sets band 0 to 0.2 and band 1 to 1.0 and leaves the rest unchanged.
    size_t pos = 1;
    for (size_t band = 0; band < bands.size(); ++band) {
        size_t consumed = 0;
        const double value = strtodClassic(s, pos, &consumed);
        if (consumed == 0)
            return;
        bands[band] = static_cast<float>(clampUnit(value));
        const size_t end = pos + consumed;
        if (end >= s.size())
            return;
        // Resumes after the next comma rather than right after the number, so spaces or other text
        // before the comma are skipped.
        const size_t comma = s.find(',', end);
        if (comma == std::string::npos)
            return;
        pos = comma + 1;
    }
}

// peerId and nick come from the whole message, while the other fields come from the "payload"
// object, or from the whole message when there is none. With no "speaking" field, speaking falls
// back to the mic level. For example, micLevel 0.1 exceeds 0.04 and counts as speaking.
PeerStatus parsePresence(std::string_view message, Clock::TimePoint now)
{
    PeerStatus peer;
    peer.peerId = extractJsonString(message, "peerId").value_or("");
    peer.nick = extractJsonString(message, "nick").value_or("Player");
    const auto payload = extractBalancedValue(message, "payload", '{', '}');
    const std::string_view p = payload ? std::string_view(*payload) : message;
    if (const auto icon = extractJsonNumber(p, "iconIndex"))
        peer.iconIndex = truncatedClamped(*icon, 0, kMaxIconIndex);
    peer.muted = extractJsonBool(p, "muted").value_or(false);
    if (const auto level = extractJsonNumber(p, "micLevel"))
        peer.micLevel = static_cast<float>(clampUnit(*level));
    const auto speaking = extractJsonBool(p, "speaking");
    peer.speaking = speaking ? *speaking : peer.micLevel > kSpeakingLevelThreshold;
    if (const auto spectrum = extractBalancedValue(p, "spectrum", '[', ']'))
        readSpectrum(*spectrum, peer.spectrum);
    // Muted takes precedence: state 2 when muted, 1 when speaking, and 0 otherwise.
    peer.state = peer.muted ? 2 : (peer.speaking ? 1 : 0);
    peer.updatedAt = now;
    return peer;
}

// Handles the JSON form of relayed voice. The result is empty when the sender is missing or the
// audio is absent or decodes to nothing, so the caller leaves its kind unset.
std::optional<SignalingEvent> parseRelayedVoice(std::string_view message)
{
    const std::string payload = extractBalancedValue(message, "payload", '{', '}').value_or("{}");
    SignalingEvent event;
    event.type = "voice_frame";
    event.voice.peerId = extractJsonString(message, "peerId").value_or("");
    if (const auto sequence = extractJsonNumber(payload, "sequence")) {
        // Non-finite or negative sequences keep the default. Others wrap modulo 2^32, so
        // 4294967297 gives 1.
        if (std::isfinite(*sequence) && *sequence >= 0)
            event.voice.sequence = static_cast<uint32_t>(std::fmod(std::trunc(*sequence), 4294967296.0));
    }
    if (const auto capture = extractJsonNumber(payload, "captureUnixMs")) {
        if (*capture >= 0)
            event.voice.timestampMs = truncatedInt64(*capture);
    }
    if (const auto audio = extractJsonString(payload, "audio"))
        event.voice.payload = base64Decode(*audio);
    if (event.voice.peerId.empty() || event.voice.payload.empty())
        return std::nullopt;
    return event;
}

} // namespace

// Missing fields take defaults. A missing peerCount, maxPeers or createdAtUnixMs keeps the
// RoomInfo value. A maxPeers of 1 or below, or NaN, gives 1.
RoomInfo parseRoom(std::string_view objectText)
{
    RoomInfo room;
    room.id = extractJsonString(objectText, "id").value_or("");
    room.name = extractJsonString(objectText, "name").value_or("Squad room");
    room.hostPeerId = extractJsonString(objectText, "hostPeerId").value_or("");
    room.hostNick = extractJsonString(objectText, "hostNick").value_or("");
    if (const auto count = extractJsonNumber(objectText, "peerCount"))
        room.peerCount = truncatedUint64(*count);
    if (const auto maxPeers = extractJsonNumber(objectText, "maxPeers"))
        room.maxPeers = *maxPeers > 1.0 ? truncatedUint64(*maxPeers) : 1;
    room.locked = extractJsonBool(objectText, "locked").value_or(false);
    room.lanOnly = extractJsonBool(objectText, "lanOnly").value_or(false);
    if (const auto created = extractJsonNumber(objectText, "createdAtUnixMs"))
        room.createdAtUnixMs = truncatedInt64(*created);
    // Any value above kDefaultMaxPeers is replaced by kDefaultMaxPeers. For example, 1e9 becomes
    // kDefaultMaxPeers.
    if (room.maxPeers < 1 || room.maxPeers > kDefaultMaxPeers)
        room.maxPeers = kDefaultMaxPeers;

    // Arrays shorter than three characters, such as "[]", are not read and leave peers as it was.
    if (const auto peers = extractBalancedValue(objectText, "peers", '[', ']'); peers && peers->size() >= 3)
        room.peers = stringLiterals(*peers);
    if (const auto members = extractBalancedValue(objectText, "members", '[', ']')) {
        for (const std::string& memberText : splitObjectArray(*members)) {
            RoomInfo::Member member;
            member.peerId = extractJsonString(memberText, "peerId").value_or("");
            member.nick = extractJsonString(memberText, "nick").value_or("Player");
            if (const auto icon = extractJsonNumber(memberText, "iconIndex"))
                member.iconIndex = truncatedClamped(*icon, 0, kMaxIconIndex);
            member.host = extractJsonBool(memberText, "host").value_or(false);
            // Members without a peerId are dropped, and the others keep the server's order.
            if (!member.peerId.empty())
                room.members.push_back(std::move(member));
        }
    }
    return room;
}

// Declares binaryVoice true so the server may relay voice to this client as binary frames.
std::string helloMessage(std::string_view nick, std::string_view userId, int iconIndex)
{
    return "{\"type\":\"hello\",\"nick\":" + quoted(nick) + ",\"userId\":" + quoted(userId) +
           ",\"iconIndex\":" + std::to_string(iconIndex) + ",\"binaryVoice\":true}";
}

std::string listRoomsMessage()
{
    return "{\"type\":\"list_rooms\"}";
}

std::string createRoomMessage(const CreateRoomRequest& request, int iconIndex, int64_t createdAtUnixMs)
{
    // A non-empty pin marks the room locked even when request.locked is false.
    const bool locked = !request.pin.empty() || request.locked;
    // The room object carries an empty id and hostPeerId and a fixed peerCount of 1 and maxPeers
    // of 10. The sender's nick is also sent as hostNick.
    return "{\"type\":\"create_room\",\"nick\":" + quoted(request.nick) + ",\"iconIndex\":" +
           std::to_string(iconIndex) + ",\"room\":{\"id\":\"\",\"name\":" + quoted(request.name) +
           ",\"hostPeerId\":\"\",\"hostNick\":" + quoted(request.nick) +
           ",\"peerCount\":1,\"maxPeers\":10,\"locked\":" + boolText(locked) +
           ",\"lanOnly\":false,\"createdAtUnixMs\":" + std::to_string(createdAtUnixMs) +
           "},\"payload\":{\"pin\":" + quoted(request.pin) + "}}";
}

std::string joinRoomMessage(const JoinRoomRequest& request, int iconIndex)
{
    return "{\"type\":\"join_room\",\"roomId\":" + quoted(request.roomId) + ",\"nick\":" + quoted(request.nick) +
           ",\"iconIndex\":" + std::to_string(iconIndex) + ",\"payload\":{\"pin\":" + quoted(request.pin) +
           ",\"publicKey\":" + quoted(request.publicKey) + "}}";
}

std::string leaveRoomMessage()
{
    return "{\"type\":\"leave_room\"}";
}

// An empty payload is sent as "{}" so the message still parses as JSON.
std::string iceSignalMessage(const IceMessage& message)
{
    // The payload is a candidates document made by this client: inserted as it is.
    return "{\"type\":" + quoted(message.type) + ",\"roomId\":" + quoted(message.roomId) +
           ",\"targetPeerId\":" + quoted(message.targetPeerId) +
           ",\"payload\":" + (message.payload.empty() ? std::string("{}") : message.payload) + "}";
}

// Bounds the outgoing values the same way parsePresence bounds incoming ones: the icon to 0..9 and
// the mic level and each spectrum band to [0, 1].
std::string peerStatusMessage(const PeerStatus& status)
{
    std::string out = "{\"type\":\"peer_status\",\"nick\":" + quoted(status.nick) + ",\"payload\":{\"iconIndex\":" +
                      std::to_string(std::clamp(status.iconIndex, 0, kMaxIconIndex)) +
                      ",\"muted\":" + boolText(status.muted) + ",\"speaking\":" + boolText(status.speaking) +
                      ",\"micLevel\":" + formatFloat(clampUnit(status.micLevel)) + ",\"spectrum\":[";
    for (size_t i = 0; i < status.spectrum.size(); ++i) {
        if (i > 0)
            out += ',';
        out += formatFloat(clampUnit(status.spectrum[i]));
    }
    out += "]}}";
    return out;
}

// The text form of a voice frame: sequence and timestamp as decimals, and the audio base64-encoded
// inside a JSON string.
std::string voiceFrameMessage(std::string_view roomId, const EncodedVoiceFrame& frame)
{
    return "{\"type\":\"voice_frame\",\"roomId\":" + quoted(roomId) + ",\"payload\":{\"sequence\":" +
           std::to_string(frame.sequence) + ",\"captureUnixMs\":" + std::to_string(frame.timestampMs) +
           ",\"audio\":\"" + base64Encode(frame.payload) + "\"}}";
}

void appendNetU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void appendNetU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void appendNetU64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// The header is magic, sequence, timestamp, sender length, room length and audio length: 24 bytes,
// all big-endian. The room id and then the audio follow it. For example, room "ab" with 3 audio
// bytes gives 29 bytes. An oversized room id or an empty or oversized payload yields none.
std::optional<std::vector<uint8_t>> relayFrame(std::string_view roomId, const EncodedVoiceFrame& frame)
{
    if (roomId.size() > kRelayMaxRoomIdBytes || frame.payload.empty() || frame.payload.size() > kRelayMaxAudioBytes)
        return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(kRelayHeaderBytes + roomId.size() + frame.payload.size());
    out.insert(out.end(), std::begin(kRelayMagic), std::end(kRelayMagic));
    appendNetU32(out, frame.sequence);
    // A negative capture time is sent as 0 because the field is unsigned.
    appendNetU64(out, frame.timestampMs < 0 ? 0 : static_cast<uint64_t>(frame.timestampMs));
    appendNetU16(out, 0); // the coordinator fills in the sender
    appendNetU16(out, static_cast<uint16_t>(roomId.size()));
    appendNetU32(out, static_cast<uint32_t>(frame.payload.size()));
    out.insert(out.end(), roomId.begin(), roomId.end());
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

// A missing or empty type, or an unknown one, returns the result as constructed, with no event.
// Each known type sets kind and, where it carries one, the event.
ServerMessage parseServerMessage(std::string_view text, Clock::TimePoint now)
{
    ServerMessage out;
    const std::string type = extractJsonString(text, "type").value_or("");
    if (type.empty())
        return out;

    if (type == "hello") {
        out.kind = ServerMessage::Kind::Hello;
        out.helloPeerId = extractJsonString(text, "peerId").value_or("");
        out.binaryVoice = extractJsonBool(text, "binaryVoice").value_or(false);
        out.event.emplace();
        out.event->type = "connected";
    } else if (type == "rooms") {
        out.kind = ServerMessage::Kind::Rooms;
        // Rooms without an id are dropped from the list.
        if (const auto array = extractBalancedValue(text, "rooms", '[', ']')) {
            for (const std::string& objectText : splitObjectArray(*array)) {
                RoomInfo room = parseRoom(objectText);
                if (!room.id.empty())
                    out.rooms.push_back(std::move(room));
            }
        }
    } else if (type == "room_created" || type == "joined_room") {
        const auto roomText = extractBalancedValue(text, "room", '{', '}');
        // A room answer with no "room" object returns before kind is set.
        if (!roomText)
            return out;
        out.kind = type == "room_created" ? ServerMessage::Kind::RoomCreated : ServerMessage::Kind::JoinedRoom;
        out.event.emplace();
        out.event->type = type;
        out.event->room = parseRoom(*roomText);
    } else if (type == "peer_status" || type == "peer_joined" || type == "peer_left") {
        out.kind = ServerMessage::Kind::Event;
        out.event.emplace();
        out.event->type = type;
        out.event->peer = parsePresence(text, now);
    } else if (type == "ice_offer" || type == "ice_answer" || type == "ice_candidate") {
        out.kind = ServerMessage::Kind::Event;
        out.event.emplace();
        out.event->type = type;
        IceMessage& ice = out.event->ice;
        ice.roomId = extractJsonString(text, "roomId").value_or("");
        ice.fromPeerId = extractJsonString(text, "peerId").value_or("");
        ice.targetPeerId = extractJsonString(text, "targetPeerId").value_or("");
        ice.type = type;
        ice.payload = extractBalancedValue(text, "payload", '{', '}').value_or("{}");
    } else if (type == "voice_frame") {
        out.event = parseRelayedVoice(text);
        if (out.event)
            out.kind = ServerMessage::Kind::Event;
    } else if (type == "room_closed") {
        out.kind = ServerMessage::Kind::Event;
        out.event.emplace();
        out.event->type = "room_closed";
        out.event->room.id = extractJsonString(text, "roomId").value_or("");
    } else if (type == "error") {
        out.kind = ServerMessage::Kind::Error;
        out.event.emplace();
        out.event->type = "error";
        out.event->error = extractJsonString(text, "error").value_or("signaling error");
    }
    return out;
}

std::optional<SignalingEvent> parseServerBinaryMessage(const uint8_t* data, size_t length)
{
    // The magic is compared only once the length check has ensured at least kRelayHeaderBytes
    // bytes are present.
    if (data == nullptr || length < kRelayHeaderBytes || !std::equal(data, data + 4, kRelayMagic))
        return std::nullopt;
    const size_t senderBytes = readNetU16(data + 16);
    const size_t roomBytes = readNetU16(data + 18);
    const size_t audioBytes = readNetU32(data + 20);
    // A frame needs a sender of one byte or more and audio from 1 to kRelayMaxAudioBytes bytes.
    // The room length may be zero.
    if (audioBytes < 1 || audioBytes > kRelayMaxAudioBytes || senderBytes < 1)
        return std::nullopt;
    // The lengths are at most two 16-bit values plus the audio bound, so the sum cannot overflow
    // size_t. For example, sender 5, room 2 and audio 100 need kRelayHeaderBytes + 107 bytes.
    if (length < kRelayHeaderBytes + senderBytes + roomBytes + audioBytes)
        return std::nullopt;
    SignalingEvent event;
    event.type = "voice_frame";
    const uint8_t* sender = data + kRelayHeaderBytes;
    // The room id between the sender and the audio is skipped; only the sender, the sequence, the
    // timestamp and the audio reach the event.
    const uint8_t* audio = sender + senderBytes + roomBytes;
    event.voice.peerId.assign(reinterpret_cast<const char*>(sender), senderBytes);
    event.voice.sequence = readNetU32(data + 4);
    event.voice.timestampMs = static_cast<int64_t>(readNetU64(data + 8));
    event.voice.payload.assign(audio, audio + audioBytes);
    return event;
}

} // namespace kxo
