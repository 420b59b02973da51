#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/SignalingTypes.h"
#include "platform/Clock.h"

namespace kxo {

// The coordinator's wire forms: every message the client writes, and the reading of every
// message it accepts. Pure functions; the client applies what they read to its state.

inline constexpr uint64_t kDefaultMaxPeers = 10;
inline constexpr size_t kRelayHeaderBytes = 24;
inline constexpr size_t kRelayMaxAudioBytes = 4096;
inline constexpr size_t kRelayMaxRoomIdBytes = 65535;

RoomInfo parseRoom(std::string_view objectText);

// Sent messages: one JSON object, members in protocol order, no white space.
std::string helloMessage(std::string_view nick, std::string_view userId, int iconIndex);
std::string listRoomsMessage();
std::string createRoomMessage(const CreateRoomRequest& request, int iconIndex, int64_t createdAtUnixMs);
std::string joinRoomMessage(const JoinRoomRequest& request, int iconIndex);
std::string leaveRoomMessage();
std::string iceSignalMessage(const IceMessage& message);
std::string peerStatusMessage(const PeerStatus& status);
std::string voiceFrameMessage(std::string_view roomId, const EncodedVoiceFrame& frame);
// The "KXR1" relay frame with an empty sender; none when the room id or the audio is
// beyond what the frame can carry, or the audio is empty.
std::optional<std::vector<uint8_t>> relayFrame(std::string_view roomId, const EncodedVoiceFrame& frame);

void appendNetU16(std::vector<uint8_t>& out, uint16_t value);
void appendNetU32(std::vector<uint8_t>& out, uint32_t value);
void appendNetU64(std::vector<uint8_t>& out, uint64_t value);

// What one server text message means for the client.
struct ServerMessage {
    enum class Kind {
        Ignored,     // unknown or missing type, or a room answer without its room
        Hello,       // helloPeerId, binaryVoice; event "connected"
        Rooms,       // rooms (rooms without an id already dropped); no event
        RoomCreated, // event "room_created"
        JoinedRoom,  // event "joined_room"
        Error,       // event "error"; also the pending error
        Event,       // presence, signals, relayed voice, room closed: queue the event only
    };
    Kind kind = Kind::Ignored;
    std::string helloPeerId;
    bool binaryVoice = false;
    std::vector<RoomInfo> rooms;
    std::optional<SignalingEvent> event;
};

ServerMessage parseServerMessage(std::string_view text, Clock::TimePoint now = std::chrono::steady_clock::now());
// A received relay frame as a "voice_frame" event; none when the frame breaks a rule.
std::optional<SignalingEvent> parseServerBinaryMessage(const uint8_t* data, size_t length);

} // namespace kxo
