/*
 * Provides the real UdpNetwork. It is a stateless class whose methods forward to the POSIX socket,
 * host address, resolver and HTTPS functions; startup always succeeds and cleanup does nothing.
 */
#include "platform/net/UdpNetwork.h"

#include "platform/net/HostAddresses.h"
#include "platform/net/Resolver.h"

namespace kxo {
namespace {

class SystemUdpNetwork final : public UdpNetwork {
public:
    bool startup() override { return true; }
    void cleanup() override {}
    std::unique_ptr<UdpSocket> openUdpSocket() override { return openPosixUdpSocket(); }
    std::vector<std::string> hostIPv4Addresses() override { return kxo::hostIPv4Addresses(); }
    std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service) override
    {
        return kxo::resolveIPv4(host, service);
    }
    std::optional<std::string> httpsGet(const HttpsGetRequest& request) override { return kxo::httpsGet(request); }
};

} // namespace

UdpNetwork& systemUdpNetwork()
{
    // A function-local static is built once on first use, in a thread-safe way, and every caller
    // shares that one instance.
    static SystemUdpNetwork network;
    return network;
}

} // namespace kxo
