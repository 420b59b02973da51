#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kxo::coordinator {

// Every key the client looks up in what the coordinator sends. The client's reader is
// flat: it takes the first quoted key anywhere in a message, also inside a string value.
// So no user-chosen string may be written that could stand in for one of these keys.
inline constexpr std::array<std::string_view, 30> kClientReadKeys = {
    // every message
    "type",
    // hello
    "peerId", "binaryVoice",
    // rooms, room_created, joined_room and the room records in them
    "rooms", "room", "id", "name", "hostPeerId", "hostNick", "peerCount", "maxPeers", "locked", "lanOnly",
    "createdAtUnixMs", "peers", "members", "host",
    // presence and voice, and their payload
    "nick", "payload", "iconIndex", "muted", "micLevel", "speaking", "spectrum", "sequence", "captureUnixMs",
    "audio",
    // signals, room_closed, error
    "roomId", "targetPeerId", "error",
};

bool isClientReadKey(std::string_view text);

// Why a room name cannot be taken, or none when it can.
std::optional<std::string_view> roomNameProblem(std::string_view name);

// A nick that cannot be taken for a key: a double quote becomes U+201D (”), a backslash
// U+29F5 (⧵), the whole cut at a character boundary to maxBytes, and a nick that equals a
// key gets a "_" appended. Nicks have no error path, so they are mended instead of refused.
std::string harmlessNick(std::string_view nick, std::size_t maxBytes);

// The text cut to at most maxBytes at a character boundary, so UTF-8 stays valid.
std::string boundedText(std::string_view text, std::size_t maxBytes);

} // namespace kxo::coordinator
