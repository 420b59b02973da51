/*
 * Builds the ordered list of STUN servers and asks one server for the address it sees for a
 * socket. Entries from the environment value come before the built-in ones, and each repeat is
 * dropped so the first position wins. parseStunEntry splits an entry into host and port text.
 * queryStunMappedEndpoint resolves that host, sends a Binding request on the caller's socket,
 * reads the answer with the stun helpers and turns the mapped address into an endpoint under the
 * same rules as any member address.
 */
#include "net/StunClient.h"

#include <algorithm>
#include <array>

#include "net/StunMessage.h"
#include "platform/net/UdpNetwork.h"

namespace kxo {
namespace {

constexpr std::string_view kStunScheme = "stun:";

void addEntry(std::vector<std::string>& list, std::string_view entry)
{
    constexpr std::string_view kTrimmed = " \t\r\n";
    const auto first = entry.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) {
        return;
    }
    const auto last = entry.find_last_not_of(kTrimmed);
    // last is found in the same view, so for "  a " first and last are both 2 and the text kept is
    // "a".
    std::string trimmed(entry.substr(first, last - first + 1));
    // Repeats are compared after trimming, so " x" and "x" count as one entry.
    if (std::find(list.begin(), list.end(), trimmed) == list.end()) {
        list.push_back(std::move(trimmed));
    }
}

} // namespace

const std::vector<std::string>& builtInStunServers()
{
    static const std::vector<std::string> servers = {
        "stun:stun.l.google.com:19302",
        "stun:stun1.l.google.com:19302",
        "stun:stun2.l.google.com:19302",
        "stun:stun3.l.google.com:19302",
        "stun:stun4.l.google.com:19302",
        "stun:stun.cloudflare.com:3478",
        "stun:global.stun.twilio.com:3478",
        "stun:stun.nextcloud.com:80",
        "stun:stun.nextcloud.com:443",
    };
    return servers;
}

std::vector<std::string> configuredStunServers(
    const std::optional<std::string>& environmentValue, const std::vector<std::string>& builtIns)
{
    std::vector<std::string> list;
    if (environmentValue) {
        std::string_view rest = *environmentValue;
        while (true) {
            // With no separator left, cut is npos and substr takes the rest; "a,,b" gives an empty
            // middle piece, which addEntry drops.
            const auto cut = rest.find_first_of(",;");
            addEntry(list, rest.substr(0, cut));
            if (cut == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(cut + 1);
        }
    }
    for (const auto& entry : builtIns) {
        addEntry(list, entry);
    }
    return list;
}

StunHost parseStunEntry(std::string_view entry)
{
    // Only a lowercase "stun:" at the very start is removed.
    if (entry.size() >= kStunScheme.size() && entry.substr(0, kStunScheme.size()) == kStunScheme) {
        entry.remove_prefix(kStunScheme.size());
    }
    // The last colon splits host from port: "stun:h:3478" gives host "h" and port "3478"; the port
    // stays text and is not checked here.
    const auto colon = entry.rfind(':');
    if (colon == std::string_view::npos) {
        return {std::string(entry), kDefaultStunPort};
    }
    return {std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
}

std::optional<SocketEndpoint> queryStunMappedEndpoint(
    UdpNetwork& network, UdpSocket& socket, std::string_view entry, uint16_t localPort)
{
    const auto server = parseStunEntry(entry);
    const auto address = network.resolveIPv4(server.host, server.port);
    if (!address) {
        return std::nullopt;
    }
    // One id serves every attempt, so a late answer to the first send still matches during the
    // second wait.
    const auto id = stun::randomTransactionId();
    const auto request = stun::makeBindingRequest(id);
    std::array<uint8_t, stun::kMaxResponseBytes> buffer{};
    for (int attempt = 0; attempt < kStunTries; ++attempt) {
        socket.sendTo(*address, request);
        // A wait with no datagram sends the same request again; after kStunTries sends the query
        // gives up.
        if (!socket.waitReadable(kStunWait)) {
            continue;
        }
        const auto received = socket.receiveFrom(buffer);
        if (received.status != UdpSocket::ReceiveStatus::Datagram) {
            continue;
        }
        const auto mapped = stun::readBindingResponse(std::span(buffer.data(), received.size), id);
        if (!mapped) {
            // A datagram that is not a matching success response still uses up the attempt.
            continue;
        }
        // A mapped address that makeEndpoint refuses (for example multicast) ends the query with
        // nothing, without a further try.
        return makeEndpoint(mapped->address, mapped->port == 0 ? localPort : mapped->port);
    }
    return std::nullopt;
}

} // namespace kxo
