/*
 * Builds STUN Binding requests and reads Binding success responses, all fields big-endian. A
 * request is the 20-byte header alone, with the magic cookie and a random 12-byte transaction id.
 * A response must match on type and id. Its attributes are then walked within both the declared
 * and the received length until the first IPv4 address attribute, which is unmasked when it is the
 * XOR form and returned as dotted text.
 */
#include "net/StunMessage.h"

#include <algorithm>
#include <random>

namespace kxo::stun {
namespace {

constexpr std::size_t kAttributeHeaderBytes = 4;
constexpr std::size_t kAddressValueBytes = 8;
// The high 16 bits of kMagicCookie, the mask for the port of the XOR form.
constexpr uint16_t kPortXor = 0x2112;

uint32_t readU16(std::span<const uint8_t> bytes, std::size_t at)
{
    // Big-endian: bytes 0x12 0x34 give 0x1234. The caller keeps at + 1 inside the span.
    return static_cast<uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}

uint32_t readU32(std::span<const uint8_t> bytes, std::size_t at)
{
    return readU16(bytes, at) << 16 | readU16(bytes, at + 2);
}

std::string dotted(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace

TransactionId randomTransactionId()
{
    // Opened once and reused for every id.
    static std::random_device device;
    TransactionId id;
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : id) {
        b = static_cast<uint8_t>(byte(device));
    }
    return id;
}

std::vector<uint8_t> makeBindingRequest(const TransactionId& id)
{
    // Bytes 2 and 3, the message length, stay zero because the request has no attributes.
    std::vector<uint8_t> bytes(kHeaderBytes, 0);
    bytes[0] = static_cast<uint8_t>(kBindingRequest >> 8);
    bytes[1] = static_cast<uint8_t>(kBindingRequest);
    for (int i = 0; i < 4; ++i) {
        // Shifts of 24, 16, 8 and 0 lay the cookie out most significant byte first in bytes 4 to
        // 7.
        bytes[4 + i] = static_cast<uint8_t>(kMagicCookie >> (24 - 8 * i));
    }
    std::copy(id.begin(), id.end(), bytes.begin() + 8);
    return bytes;
}

std::optional<MappedAddress> readBindingResponse(std::span<const uint8_t> datagram, const TransactionId& id)
{
    const auto bytes = datagram.first(std::min(datagram.size(), kMaxResponseBytes));
    if (bytes.size() < kHeaderBytes || readU16(bytes, 0) != kBindingSuccess
        || !std::equal(id.begin(), id.end(), bytes.begin() + 8)) {
        return std::nullopt;
    }
    const std::size_t declaredEnd = kHeaderBytes + readU16(bytes, 2);
    // A declared length under 4 leaves no room for even one attribute header.
    if (declaredEnd < kHeaderBytes + kAttributeHeaderBytes) {
        return std::nullopt;
    }
    // The walk stops at the declared end or at the end of what was received.
    const std::size_t end = std::min({declaredEnd, kMaxResponseBytes, bytes.size()});
    std::size_t at = kHeaderBytes;
    while (at + kAttributeHeaderBytes <= end) {
        const uint32_t type = readU16(bytes, at);
        const std::size_t length = readU16(bytes, at + 2);
        const std::size_t value = at + kAttributeHeaderBytes;
        // One attribute that runs past the end rejects the whole response, not just that
        // attribute.
        if (value + length > end) {
            return std::nullopt;
        }
        const bool addressType = type == kMappedAddress || type == kXorMappedAddress;
        // Byte value + 1 is the family, and a shorter or non-IPv4 address attribute is stepped
        // over like any other.
        if (addressType && length >= kAddressValueBytes && bytes[value + 1] == kFamilyIPv4) {
            uint32_t port = readU16(bytes, value + 2);
            uint32_t address = readU32(bytes, value + 4);
            if (type == kXorMappedAddress) {
                port ^= kPortXor;
                address ^= kMagicCookie;
            }
            return MappedAddress{dotted(address), static_cast<uint16_t>(port)};
        }
        // Values are padded to 4 bytes: a length of 5 moves on 8 bytes.
        at = value + ((length + 3) / 4) * 4;
    }
    return std::nullopt;
}

} // namespace kxo::stun
