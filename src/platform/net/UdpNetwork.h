#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpsGet.h"
#include "platform/net/SocketAddress.h"
#include "platform/net/UdpSocket.h"

namespace kxo {

// What the direct voice transport needs of the operating system's network: the sockets
// library, datagram sockets, name resolution, the host's addresses and an HTTPS GET. The
// real backend is `systemUdpNetwork()`; tests script one.
class UdpNetwork {
public:
    virtual ~UdpNetwork() = default;

    // The POSIX sockets need no library start; the calls stay so that the caller's order of
    // effects is kept and a double can refuse.
    virtual bool startup() = 0;
    virtual void cleanup() = 0;
    virtual std::unique_ptr<UdpSocket> openUdpSocket() = 0;
    virtual std::vector<std::string> hostIPv4Addresses() = 0;
    virtual std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service) = 0;
    virtual std::optional<std::string> httpsGet(const HttpsGetRequest& request) = 0;
};

UdpNetwork& systemUdpNetwork();

} // namespace kxo
