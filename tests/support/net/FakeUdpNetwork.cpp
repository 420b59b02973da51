/*
 * Simulates UDP on one host for tests. Each Socket adds itself to the network's port map when it
 * binds. A send goes through the network, which records it, then passes it to a scripted server
 * keyed by "address:port" if there is one. Otherwise the network queues it on the bound socket
 * when the destination is loopback or a host address. Receives drain the socket's queue, where
 * injected failures sit beside datagrams. The network and its sockets point at each other, so
 * whichever is destroyed first cuts the link.
 */
#include "support/net/FakeUdpNetwork.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/Resolver.h"

namespace kxo::test {

class FakeUdpNetwork::Socket final : public UdpSocket {
public:
    struct Datagram {
        std::vector<uint8_t> bytes;
        SocketAddress source;
        int errorCode = 0;
    };

    explicit Socket(FakeUdpNetwork& network) : network(&network) {}
    ~Socket() override
    {
        // A null network means the network was destroyed first and has already unlinked this
        // socket; an unbound socket (port 0) was never in the map.
        if (network != nullptr && port != 0) {
            network->sockets.erase(port);
        }
    }

    bool bindAny(uint16_t wanted) override
    {
        // A socket binds once; a second call fails even for the same port.
        if (port != 0) {
            return false;
        }
        if (wanted == 0) {
            if (network->refuseAutomaticPort) {
                return false;
            }
            // Automatic ports start at 50000 and skip ports already bound, but not takenPorts.
            // With 50000 and 50001 bound and the counter at 50000, this picks 50002 and leaves the
            // counter at 50003.
            while (network->sockets.count(network->nextAutomaticPort) != 0) {
                ++network->nextAutomaticPort;
            }
            wanted = network->nextAutomaticPort++;
        } else if (network->sockets.count(wanted) != 0 || network->takenPorts.count(wanted) != 0) {
            return false;
        }
        port = wanted;
        network->sockets[port] = this;
        return true;
    }
    bool setNonBlocking() override { return true; }
    std::optional<uint16_t> boundPort() const override
    {
        // The refusal applies even to a bound socket; an unbound one reports 0.
        if (network->refuseBoundPort) {
            return std::nullopt;
        }
        return port;
    }
    bool sendTo(const SocketAddress& to, std::span<const uint8_t> bytes) override
    {
        network->send(*this, to, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return true;
    }
    Received receiveFrom(std::span<uint8_t> buffer) override
    {
        Received result;
        // An empty queue behaves like a non-blocking socket with nothing to read.
        if (queue.empty()) {
            result.status = ReceiveStatus::WouldBlock;
            result.errorCode = EWOULDBLOCK;
            return result;
        }
        Datagram next = std::move(queue.front());
        queue.pop_front();
        // An entry queued by failNextReceive is consumed here and carries no bytes.
        if (next.errorCode != 0) {
            result.status = ReceiveStatus::Error;
            result.errorCode = next.errorCode;
            return result;
        }
        result.status = ReceiveStatus::Datagram;
        // A datagram longer than the buffer is cut: 10 bytes into a 4-byte buffer returns 4, and
        // the other 6 are lost because the entry is already popped.
        result.size = std::min(buffer.size(), next.bytes.size());
        std::copy_n(next.bytes.begin(), result.size, buffer.begin());
        result.source = next.source;
        return result;
    }
    bool waitReadable(std::chrono::milliseconds timeout) override
    {
        network->waits.push_back(timeout);
        // Every call is recorded in waits. Nothing can arrive during the wait, so an empty queue
        // moves the manual clock on by the full time-out and reports not readable.
        if (!queue.empty()) {
            return true;
        }
        if (network->clock != nullptr) {
            network->clock->advance(timeout);
        }
        return false;
    }

    FakeUdpNetwork* network;
    uint16_t port = 0;
    std::deque<Datagram> queue;
};

FakeUdpNetwork::~FakeUdpNetwork()
{
    // Sockets can outlive the network; clearing their pointer keeps their destructors away from
    // this map.
    for (auto& [port, socket] : sockets) {
        socket->network = nullptr;
    }
}

bool FakeUdpNetwork::startup()
{
    // Counted even when the startup is refused.
    ++startups;
    return !refuseStartup;
}

std::unique_ptr<UdpSocket> FakeUdpNetwork::openUdpSocket()
{
    if (refuseSocket) {
        return nullptr;
    }
    return std::make_unique<Socket>(*this);
}

std::optional<SocketAddress> FakeUdpNetwork::resolveIPv4(const std::string& host, const std::string& service)
{
    resolutions.push_back(host + ":" + service);
    const auto name = names.find(host);
    // A host with no scripted name is passed on as if it were a dotted address.
    const std::string address = name != names.end() ? name->second : host;
    // atoi yields 0 for a non-numeric service, so "stun" and "0" both fail here, as does 70000.
    const int port = std::atoi(service.c_str());
    if (port <= 0 || port > 65535) {
        return std::nullopt;
    }
    return resolveNumericIPv4(address, static_cast<uint16_t>(port));
}

std::optional<std::string> FakeUdpNetwork::httpsGet(const HttpsGetRequest& request)
{
    // Recorded before the script is consulted, so unanswered requests are counted too.
    httpsRequests.push_back(request);
    if (!https) {
        return std::nullopt;
    }
    return https(request);
}

void FakeUdpNetwork::send(Socket& from, const SocketAddress& to, const std::vector<uint8_t>& bytes)
{
    // A non-IPv4 destination is recorded as "?" with port 0.
    const std::string address = ipv4Text(to).value_or("?");
    const uint16_t port = ipv4Port(to).value_or(0);
    sent.push_back({from.port, address, port, bytes});
    // A scripted server takes precedence over local delivery. Its answer goes back to the sending
    // port and appears to come from the server's address and port.
    const auto server = udpServers.find(address + ":" + std::to_string(port));
    if (server != udpServers.end()) {
        if (auto answer = server->second(bytes)) {
            deliver(from.port, address, port, std::move(*answer));
        }
        return;
    }
    const bool local = address == "127.0.0.1"
        || std::find(hostAddresses.begin(), hostAddresses.end(), address) != hostAddresses.end();
    if (local) {
        deliver(port, address, from.port, bytes);
    }
}

void FakeUdpNetwork::deliver(uint16_t toPort, const std::string& fromAddress, uint16_t fromPort, std::vector<uint8_t> bytes)
{
    const auto socket = sockets.find(toPort);
    // With nothing bound to that port, the datagram is dropped.
    if (socket == sockets.end()) {
        return;
    }
    Socket::Datagram datagram;
    datagram.bytes = std::move(bytes);
    // A non-numeric source address leaves the source default-constructed.
    if (auto source = resolveNumericIPv4(fromAddress, fromPort)) {
        datagram.source = *source;
    }
    socket->second->queue.push_back(std::move(datagram));
}

void FakeUdpNetwork::failNextReceive(uint16_t port, int errorCode)
{
    const auto socket = sockets.find(port);
    if (socket != sockets.end()) {
        Socket::Datagram failure;
        failure.errorCode = errorCode;
        // Pushed to the front, so the failure comes before datagrams already queued.
        socket->second->queue.push_front(std::move(failure));
    }
}

std::vector<FakeUdpNetwork::Sent> FakeUdpNetwork::sentTo(const std::string& address, uint16_t port) const
{
    std::vector<Sent> result;
    // Results keep the order of the sends.
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(result),
        [&](const Sent& s) { return s.toAddress == address && s.toPort == port; });
    return result;
}

} // namespace kxo::test
