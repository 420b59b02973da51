#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kxo {

// The Binding request and response of RFC 5389, as far as the transport uses them.
namespace stun {

inline constexpr std::size_t kHeaderBytes = 20;
inline constexpr std::size_t kMaxResponseBytes = 512;
inline constexpr uint16_t kBindingRequest = 0x0001;
inline constexpr uint16_t kBindingSuccess = 0x0101;
inline constexpr uint32_t kMagicCookie = 0x2112A442;
inline constexpr uint16_t kMappedAddress = 0x0001;
inline constexpr uint16_t kXorMappedAddress = 0x0020;
inline constexpr uint8_t kFamilyIPv4 = 0x01;

using TransactionId = std::array<uint8_t, 12>;

struct MappedAddress {
    std::string address;
    uint16_t port = 0;
};

TransactionId randomTransactionId();
// 20 bytes, no attributes.
std::vector<uint8_t> makeBindingRequest(const TransactionId& id);
// The first IPv4 MAPPED-ADDRESS or XOR-MAPPED-ADDRESS of a Binding success response with
// this transaction id; nothing for any other datagram. Only the first 512 bytes count.
std::optional<MappedAddress> readBindingResponse(std::span<const uint8_t> datagram, const TransactionId& id);

} // namespace stun
} // namespace kxo
