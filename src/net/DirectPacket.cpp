/*
 * Builds and parses the big-endian datagram that room members send each other. It has a 28-byte
 * header followed by the sender id, the room key and the payload bytes. encodePacket refuses
 * oversized input by returning an empty vector. decodePacket returns nothing for a datagram that
 * is short, wrongly tagged, or whose declared lengths overrun it; otherwise it copies each part
 * out of the buffer.
 */
#include "net/DirectPacket.h"

#include <algorithm>

namespace kxo::direct {
namespace {

constexpr uint8_t kMagic[4] = {'K', 'X', 'O', 'A'};
// These first 24 bytes run from the magic through the room-key length. The payload length fills
// the last 4 bytes of the 28-byte header.
constexpr std::size_t kMinimumPrefixBytes = 24;

// The caller keeps offset + count within the span and count at most 8.
uint64_t readBigEndian(std::span<const uint8_t> bytes, std::size_t offset, std::size_t count)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

} // namespace

void appendU16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

void appendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    // The high half goes first, so the whole value is big-endian.
    appendU16(bytes, static_cast<uint16_t>(value >> 16));
    appendU16(bytes, static_cast<uint16_t>(value));
}

std::vector<uint8_t> encodePacket(uint8_t type, std::string_view roomKey, std::string_view senderId,
    uint32_t sequence, int64_t timestamp, std::span<const uint8_t> payload)
{
    if (payload.size() > kMaxPacketPayloadBytes || roomKey.size() > kMaxPacketIdBytes
        || senderId.size() > kMaxPacketIdBytes) {
        return {};
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(kPacketHeaderBytes + senderId.size() + roomKey.size() + payload.size());
    bytes.insert(bytes.end(), std::begin(kMagic), std::end(kMagic));
    bytes.push_back(kPacketVersion);
    bytes.push_back(type);
    // Bytes 6 and 7 are written as zero, and decodePacket does not read them.
    appendU16(bytes, 0);
    appendU32(bytes, sequence);
    // A negative timestamp is sent as 0. The 64-bit value fills bytes 12 to 19, high 32 bits
    // first.
    const auto stamp = static_cast<uint64_t>(timestamp < 0 ? 0 : timestamp);
    appendU32(bytes, static_cast<uint32_t>(stamp >> 32));
    appendU32(bytes, static_cast<uint32_t>(stamp));
    appendU16(bytes, static_cast<uint16_t>(senderId.size()));
    appendU16(bytes, static_cast<uint16_t>(roomKey.size()));
    appendU32(bytes, static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), senderId.begin(), senderId.end());
    bytes.insert(bytes.end(), roomKey.begin(), roomKey.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::optional<DecodedPacket> decodePacket(std::span<const uint8_t> datagram)
{
    const std::size_t n = datagram.size();
    if (n < kMinimumPrefixBytes || !std::equal(std::begin(kMagic), std::end(kMagic), datagram.begin())
        || datagram[4] != kPacketVersion) {
        return std::nullopt;
    }
    DecodedPacket packet;
    packet.type = datagram[5];
    packet.sequence = static_cast<uint32_t>(readBigEndian(datagram, 8, 4));
    // The sequence lies within the 24-byte prefix, but the length fields need the full header.
    if (n < kPacketHeaderBytes) {
        return std::nullopt;
    }
    const auto senderLength = static_cast<std::size_t>(readBigEndian(datagram, 20, 2));
    const auto roomLength = static_cast<std::size_t>(readBigEndian(datagram, 22, 2));
    const uint64_t payloadLength = readBigEndian(datagram, 24, 4);
    // 64-bit sum: the lengths cannot overflow it.
    if (static_cast<uint64_t>(n) < kPacketHeaderBytes + senderLength + roomLength + payloadLength) {
        return std::nullopt;
    }
    // For example, sender "a", room "r1" and a 3-byte payload need 28+1+2+3 = 34 bytes; any bytes
    // beyond that are ignored. A timestamp with its top bit set comes back negative.
    packet.timestamp = static_cast<int64_t>(readBigEndian(datagram, 12, 8));
    const auto* cursor = datagram.data() + kPacketHeaderBytes;
    // The parts follow the header in the order sender, room, payload.
    packet.senderId.assign(reinterpret_cast<const char*>(cursor), senderLength);
    cursor += senderLength;
    packet.roomKey.assign(reinterpret_cast<const char*>(cursor), roomLength);
    cursor += roomLength;
    packet.payload.assign(cursor, cursor + payloadLength);
    return packet;
}

} // namespace kxo::direct
