#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/net/UdpNetwork.h"
#include "support/ManualClock.h"

namespace kxo::test {

// A scripted network on one host: sockets bound to ports, datagrams to a local address
// reach the socket bound to that port, scripted servers answer datagrams sent to them, and
// every send is recorded. A wait for readability with nothing queued moves the manual
// clock on by the whole time-out.
class FakeUdpNetwork final : public UdpNetwork {
public:
    struct Sent {
        uint16_t fromPort = 0;
        std::string toAddress;
        uint16_t toPort = 0;
        std::vector<uint8_t> bytes;
    };
    // Answers a datagram sent to it with one datagram, or stays silent.
    using UdpServer = std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& request)>;

    explicit FakeUdpNetwork(ManualClock* clock = nullptr) : clock(clock) {}
    ~FakeUdpNetwork() override;

    bool startup() override;
    void cleanup() override { ++cleanups; }
    std::unique_ptr<UdpSocket> openUdpSocket() override;
    std::vector<std::string> hostIPv4Addresses() override { return hostAddresses; }
    std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service) override;
    std::optional<std::string> httpsGet(const HttpsGetRequest& request) override;

    // Puts a datagram in the queue of the socket bound to `toPort`.
    void deliver(uint16_t toPort, const std::string& fromAddress, uint16_t fromPort, std::vector<uint8_t> bytes);
    // The next receive on the socket bound to `port` fails with this error code.
    void failNextReceive(uint16_t port, int errorCode);
    std::vector<Sent> sentTo(const std::string& address, uint16_t port) const;
    std::size_t boundSockets() const { return sockets.size(); }

    // Script.
    bool refuseStartup = false;
    bool refuseSocket = false;
    bool refuseBoundPort = false;
    bool refuseAutomaticPort = false;
    std::set<uint16_t> takenPorts;
    std::vector<std::string> hostAddresses;
    std::map<std::string, std::string> names; // host name -> dotted address
    std::map<std::string, UdpServer> udpServers; // "address:port" -> server
    std::function<std::optional<std::string>(const HttpsGetRequest&)> https;

    // Record.
    int startups = 0;
    int cleanups = 0;
    std::vector<Sent> sent;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::string> resolutions; // "host:service"
    std::vector<HttpsGetRequest> httpsRequests;

    class Socket;

private:
    friend class Socket;
    void send(Socket& from, const SocketAddress& to, const std::vector<uint8_t>& bytes);

    ManualClock* clock;
    std::map<uint16_t, Socket*> sockets;
    uint16_t nextAutomaticPort = 50000;
};

} // namespace kxo::test
