/*
 * Implements UdpSocket over a POSIX IPv4 datagram descriptor that openPosixUdpSocket creates and
 * the socket object owns until its destructor closes it. Binding, the non-blocking switch,
 * sending, receiving and waiting are thin wrappers over system calls. receiveFrom maps errno to
 * the three receive states and copies the sender's address into a SocketAddress.
 */
#include "platform/net/UdpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxo {
namespace {

class PosixUdpSocket final : public UdpSocket {
public:
    explicit PosixUdpSocket(int fd) : fd(fd) {}
    ~PosixUdpSocket() override { ::close(fd); }

    // Copying is deleted, so one descriptor is never owned, and closed, twice.
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

    bool bindAny(uint16_t port) override
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // The address and port go in network byte order. Port 0 asks the system for a free port,
        // which boundPort reads back afterwards.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0;
    }

    bool setNonBlocking() override
    {
        const int flags = ::fcntl(fd, F_GETFL, 0);
        // The existing flags are read first, so adding O_NONBLOCK keeps them.
        return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }

    std::optional<uint16_t> boundPort() const override
    {
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            return std::nullopt;
        }
        return ntohs(local.sin_port);
    }

    bool sendTo(const SocketAddress& to, std::span<const uint8_t> bytes) override
    {
        // MSG_NOSIGNAL keeps a send error from raising SIGPIPE. Any result short of the full size
        // counts as failure.
        const auto sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
            reinterpret_cast<const sockaddr*>(to.bytes.data()), static_cast<socklen_t>(to.length));
        return sent == static_cast<ssize_t>(bytes.size());
    }

    Received receiveFrom(std::span<uint8_t> buffer) override
    {
        Received result;
        // sockaddr_storage is large enough for any family's address, so the sender's address is
        // not truncated by the kernel.
        sockaddr_storage source{};
        socklen_t sourceLength = sizeof(source);
        ssize_t got;
        // A receive interrupted by a signal is retried, so EINTR never reaches the caller.
        do {
            got = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source),
                &sourceLength);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            result.errorCode = errno;
            // EAGAIN or EWOULDBLOCK means nothing was queued on a non-blocking socket. It is
            // reported apart from real errors, and errno is kept in both cases.
            result.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? ReceiveStatus::WouldBlock
                                                                      : ReceiveStatus::Error;
            return result;
        }
        result.status = ReceiveStatus::Datagram;
        result.size = static_cast<std::size_t>(got);
        // The source length is capped at SocketAddress's capacity; an IPv4 sender's sockaddr_in is
        // far below it.
        const auto copied = std::min<std::size_t>(sourceLength, SocketAddress::kCapacity);
        std::memcpy(result.source.bytes.data(), &source, copied);
        result.source.length = static_cast<int32_t>(copied);
        return result;
    }

    bool waitReadable(std::chrono::milliseconds timeout) override
    {
        pollfd entry{fd, POLLIN, 0};
        // Zero returns at once and a negative timeout waits without limit. A time-out, a poll
        // error, or readiness other than POLLIN gives false.
        const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        return ready > 0 && (entry.revents & POLLIN) != 0;
    }

private:
    int fd;
};

} // namespace

std::unique_ptr<UdpSocket> openPosixUdpSocket()
{
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<PosixUdpSocket>(fd);
}

} // namespace kxo
