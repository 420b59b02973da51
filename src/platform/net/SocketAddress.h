#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kxo {

// A socket address as the resolver or a receive call produced it, kept by value so that
// callers need no socket headers.
struct SocketAddress {
    static constexpr std::size_t kCapacity = 128;

    std::array<uint8_t, kCapacity> bytes{};
    int32_t length = 0;
};

bool isIPv4(const SocketAddress& address);
// Dotted text and host-order port of an IPv4 address; nothing for other families.
std::optional<std::string> ipv4Text(const SocketAddress& address);
std::optional<uint16_t> ipv4Port(const SocketAddress& address);
// The 32-bit IPv4 address in host order.
std::optional<uint32_t> ipv4Value(const SocketAddress& address);

} // namespace kxo
