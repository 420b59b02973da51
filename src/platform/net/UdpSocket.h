#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/net/SocketAddress.h"

namespace kxo {

// One IPv4 datagram socket. The real backend is a POSIX socket; tests use a scripted
// network. Unconnected Linux UDP sockets never report an ICMP port-unreachable answer as
// a receive error, so nothing has to be switched off for that.
class UdpSocket {
public:
    enum class ReceiveStatus { Datagram, WouldBlock, Error };

    struct Received {
        ReceiveStatus status = ReceiveStatus::Error;
        std::size_t size = 0;
        int errorCode = 0;
        SocketAddress source;
    };

    virtual ~UdpSocket() = default;

    // Binds to the any-address; port 0 lets the system choose.
    virtual bool bindAny(uint16_t port) = 0;
    virtual bool setNonBlocking() = 0;
    virtual std::optional<uint16_t> boundPort() const = 0;
    // One datagram with no flags; the result tells whether the system took it.
    virtual bool sendTo(const SocketAddress& to, std::span<const uint8_t> bytes) = 0;
    // At most buffer.size() bytes of the next datagram (a longer one is cut).
    virtual Received receiveFrom(std::span<uint8_t> buffer) = 0;
    // True when a receive would not block, waiting at most `timeout`.
    virtual bool waitReadable(std::chrono::milliseconds timeout) = 0;
};

// A new IPv4 UDP socket, or nothing when the system refuses one.
std::unique_ptr<UdpSocket> openPosixUdpSocket();

} // namespace kxo
