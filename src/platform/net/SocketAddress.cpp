/*
 * Reads IPv4 details out of the opaque SocketAddress bytes. Every accessor goes through asIPv4,
 * which copies the bytes into a sockaddr_in and accepts them only when they are long enough and
 * carry the AF_INET family. The port and address value are converted from network byte order here.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kxo {
namespace {

std::optional<sockaddr_in> asIPv4(const SocketAddress& address)
{
    // An address shorter than a sockaddr_in, such as a default one with length 0, is refused
    // before its family is looked at.
    if (address.length < static_cast<int32_t>(sizeof(sockaddr_in))) {
        return std::nullopt;
    }
    sockaddr_in in{};
    std::memcpy(&in, address.bytes.data(), sizeof(in));
    if (in.sin_family != AF_INET) {
        return std::nullopt;
    }
    return in;
}

} // namespace

bool isIPv4(const SocketAddress& address)
{
    return asIPv4(address).has_value();
}

std::optional<std::string> ipv4Text(const SocketAddress& address)
{
    const auto in = asIPv4(address);
    if (!in) {
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<uint16_t> ipv4Port(const SocketAddress& address)
{
    const auto in = asIPv4(address);
    if (!in) {
        return std::nullopt;
    }
    // The port is stored in network order: the bytes 0x01 0xBB give 443.
    return ntohs(in->sin_port);
}

std::optional<uint32_t> ipv4Value(const SocketAddress& address)
{
    const auto in = asIPv4(address);
    if (!in) {
        return std::nullopt;
    }
    return ntohl(in->sin_addr.s_addr);
}

} // namespace kxo
