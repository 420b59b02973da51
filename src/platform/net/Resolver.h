#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/SocketAddress.h"

namespace kxo {

// The first IPv4 datagram address that the system resolver gives for host and service
// (names allowed), or nothing when the name does not resolve.
std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service);

// The same for a numeric address text only: host names and IPv6 texts give nothing.
std::optional<SocketAddress> resolveNumericIPv4(std::string_view address, uint16_t port);

} // namespace kxo
