#include "platform/net/Resolver.h"

#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kxo {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::optional<SocketAddress> firstIPv4(const std::string& host, const std::string& service, int flags)
{
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    if (list->ai_addr == nullptr || list->ai_addrlen > SocketAddress::kCapacity) {
        return std::nullopt;
    }
    SocketAddress result;
    std::memcpy(result.bytes.data(), list->ai_addr, list->ai_addrlen);
    result.length = static_cast<int32_t>(list->ai_addrlen);
    return result;
}

} // namespace

std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service)
{
    return firstIPv4(host, service, 0);
}

std::optional<SocketAddress> resolveNumericIPv4(std::string_view address, uint16_t port)
{
    return firstIPv4(std::string(address), std::to_string(port), AI_NUMERICHOST);
}

} // namespace kxo
