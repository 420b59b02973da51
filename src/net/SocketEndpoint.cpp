/*
 * Turns candidate addresses into UDP endpoints. makeEndpoint accepts only numeric IPv4 text that a
 * peer could hold. addEndpointUnique keeps the first endpoint of each text-and-port pair.
 * buildEndpoints walks the candidates in order and adds port guesses around mapped and public
 * ones, so the result keeps the order in which endpoints were first seen.
 */
#include "net/SocketEndpoint.h"

#include <algorithm>

#include "platform/net/Resolver.h"

namespace kxo {
namespace {

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

bool canBePeer(uint32_t address)
{
    // The top 8 bits are the first dotted number: 0.x.x.x is this network, and 224 to 239 is
    // multicast.
    const uint32_t firstOctet = address >> 24;
    const bool thisNetwork = firstOctet == 0;
    const bool multicast = firstOctet >= 224 && firstOctet <= 239;
    return !thisNetwork && !multicast && address != kLimitedBroadcast;
}

void addGuessed(std::vector<SocketEndpoint>& endpoints, const std::string& address, int port)
{
    // The cast is lossless because buildEndpoints only passes ports from 1 to 65535; guesses that
    // makeEndpoint refuses are silently dropped.
    if (auto endpoint = makeEndpoint(address, static_cast<uint16_t>(port))) {
        addEndpointUnique(endpoints, std::move(*endpoint));
    }
}

} // namespace

bool sameEndpoint(const SocketEndpoint& a, const SocketEndpoint& b)
{
    return a.addressText == b.addressText && a.port == b.port;
}

std::optional<SocketEndpoint> makeEndpoint(std::string_view address, uint16_t port)
{
    auto resolved = resolveNumericIPv4(address, port);
    if (!resolved) {
        return std::nullopt;
    }
    const auto value = ipv4Value(*resolved);
    if (!value || !canBePeer(*value)) {
        return std::nullopt;
    }
    SocketEndpoint endpoint;
    endpoint.sockaddr = *resolved;
    endpoint.sockaddrLength = resolved->length;
    endpoint.addressText = std::string(address);
    endpoint.port = port;
    return endpoint;
}

void addEndpointUnique(std::vector<SocketEndpoint>& endpoints, SocketEndpoint endpoint)
{
    const bool known = std::any_of(
        endpoints.begin(), endpoints.end(), [&](const SocketEndpoint& e) { return sameEndpoint(e, endpoint); });
    if (!known) {
        endpoints.push_back(std::move(endpoint));
    }
}

std::vector<SocketEndpoint> buildEndpoints(const std::vector<Candidate>& candidates)
{
    std::vector<SocketEndpoint> endpoints;
    for (const auto& candidate : candidates) {
        auto endpoint = makeEndpoint(candidate.address, candidate.port);
        if (!endpoint) {
            continue;
        }
        addEndpointUnique(endpoints, std::move(*endpoint));
        // Guesses follow only a candidate whose own address was usable, and a guess already listed
        // is not added twice.
        if (candidate.type != "srflx" && candidate.type != "public") {
            continue;
        }
        const int port = candidate.port;
        for (int i = 1; i <= kGuessedPortSpan; ++i) {
            // Keeps p-i at 1 or above: for p = 3, i = 1 and 2 add ports 2 and 1, and later values
            // of i add only ports above p.
            if (i < port) {
                addGuessed(endpoints, candidate.address, port - i);
            }
            // For p = 65530 only p+1 to p+5 are added above; the guesses alternate p-1, p+1, p-2,
            // p+2 and so on.
            if (port + i <= 65535) {
                addGuessed(endpoints, candidate.address, port + i);
            }
        }
    }
    return endpoints;
}

} // namespace kxo
