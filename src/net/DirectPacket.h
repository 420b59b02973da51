#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kxo::direct {

// The "KXOA" datagram that members of a room send to each other directly.
inline constexpr uint8_t kPacketVersion = 1;
inline constexpr uint8_t kPacketTypePing = 1;
inline constexpr uint8_t kPacketTypeVoice = 2;
inline constexpr std::size_t kPacketHeaderBytes = 28;
inline constexpr std::size_t kMaxPacketPayloadBytes = 1200;
inline constexpr std::size_t kMaxPacketIdBytes = 65535;

struct DecodedPacket {
    uint8_t type = 0;
    std::string roomKey;
    std::string senderId;
    uint32_t sequence = 0;
    int64_t timestamp = 0;
    std::vector<uint8_t> payload;
};

void appendU16(std::vector<uint8_t>& bytes, uint16_t value);
void appendU32(std::vector<uint8_t>& bytes, uint32_t value);

// Empty when the payload or either id is over its limit; callers then send nothing.
// The room key comes first here but second on the wire.
std::vector<uint8_t> encodePacket(uint8_t type, std::string_view roomKey, std::string_view senderId,
    uint32_t sequence, int64_t timestamp, std::span<const uint8_t> payload);

std::optional<DecodedPacket> decodePacket(std::span<const uint8_t> datagram);

} // namespace kxo::direct
