#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/SocketAddress.h"

namespace kxo {

// The first IPv4 datagram address that the system resolver gives for host and service
// (names allowed), or nothing when the name does not resolve.
std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service);

// The same for a numeric address text only: host names and IPv6 texts give nothing.
std::optional<SocketAddress> resolveNumericIPv4(std::string_view address, uint16_t port);

// A blocking lookup of every stream address of host and service, in the resolver's order;
// empty when the name does not resolve.
using StreamAddressLookup = std::function<std::vector<SocketAddress>(const std::string& host, const std::string& service)>;

// The system resolver's StreamAddressLookup (IPv4 and IPv6, TCP).
std::vector<SocketAddress> systemStreamAddresses(const std::string& host, const std::string& service);

// Runs lookup on a thread of its own and waits for it at most limit. Past the limit the
// caller goes on with nothing while the lookup is left to finish by itself: the thread owns
// copies of everything it uses, so nothing it touches is freed under it. Also nothing when
// the lookup found no address or no thread could be started.
std::optional<std::vector<SocketAddress>> lookUpWithin(
    const StreamAddressLookup& lookup, const std::string& host, const std::string& service,
    std::chrono::milliseconds limit);

} // namespace kxo
