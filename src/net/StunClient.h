#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/SocketEndpoint.h"

namespace kxo {

class UdpNetwork;
class UdpSocket;

inline constexpr std::chrono::milliseconds kStunWait{350};
inline constexpr int kStunTries = 2;
inline constexpr const char* kDefaultStunPort = "19302";

// The public servers asked after those of KXO_STUN_SERVERS.
const std::vector<std::string>& builtInStunServers();

// The entries of `environmentValue` (cut at ',' and ';') and then `builtIns`, each trimmed
// of blanks, tabs, CR and LF, empty ones dropped, repeats dropped.
std::vector<std::string> configuredStunServers(
    const std::optional<std::string>& environmentValue, const std::vector<std::string>& builtIns);

struct StunHost {
    std::string host;
    std::string port;
};

// "stun:host:port", "host:port" or a bare host (the default port).
StunHost parseStunEntry(std::string_view entry);

// The address the server at `entry` sees for `socket`: up to two Binding requests (the
// same one twice), each answered within 350 ms or not at all. A mapped port of 0 stands
// for the local port.
std::optional<SocketEndpoint> queryStunMappedEndpoint(
    UdpNetwork& network, UdpSocket& socket, std::string_view entry, uint16_t localPort);

} // namespace kxo
