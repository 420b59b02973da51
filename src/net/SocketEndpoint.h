#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Candidate.h"
#include "platform/net/SocketAddress.h"

namespace kxo {

// One UDP destination of a member. Two endpoints are the same when text and port match.
struct SocketEndpoint {
    SocketAddress sockaddr;
    int32_t sockaddrLength = 0;
    std::string addressText;
    uint16_t port = 0;
};

bool sameEndpoint(const SocketEndpoint& a, const SocketEndpoint& b);

// Numeric IPv4 texts only. Addresses that no peer can have (0.0.0.0/8, multicast, the
// limited broadcast) give nothing: a peer's document must not aim traffic at them.
std::optional<SocketEndpoint> makeEndpoint(std::string_view address, uint16_t port);

void addEndpointUnique(std::vector<SocketEndpoint>& endpoints, SocketEndpoint endpoint);

// How many neighbouring ports on each side are guessed for a mapped or public address
// (NATs tend to hand out ports close to the last one).
inline constexpr int kGuessedPortSpan = 24;

// The endpoints of a member's candidates in order: each usable address once, and after a
// "srflx" or "public" one its neighbours p-1, p+1, ..., p-24, p+24 within 1..65535.
std::vector<SocketEndpoint> buildEndpoints(const std::vector<Candidate>& candidates);

} // namespace kxo
