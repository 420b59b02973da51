/*
 * Wraps getaddrinfo for two uses: the first IPv4 datagram address of a name or numeric text, and
 * every stream address of a name, copied into SocketAddress values. lookUpWithin runs any stream
 * lookup on a detached thread and waits on a condition variable at most the given limit. The state
 * both sides touch lives in a shared PendingLookup, so a caller that stops waiting can return
 * while the thread still finishes and writes into it.
 */
#include "platform/net/Resolver.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kxo {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Only the first result is taken. The AI_NUMERICHOST flag passed by resolveNumericIPv4 makes
// getaddrinfo refuse anything that is not an address literal, so a host name gives nothing.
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
    // A result longer than SocketAddress's storage is refused rather than cut.
    if (list->ai_addr == nullptr || list->ai_addrlen > SocketAddress::kCapacity) {
        return std::nullopt;
    }
    SocketAddress result;
    std::memcpy(result.bytes.data(), list->ai_addr, list->ai_addrlen);
    result.length = static_cast<int32_t>(list->ai_addrlen);
    return result;
}

// What the waiting caller and the lookup thread share; the last of the two to let go frees it.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    // done is what the wait predicate checks under the mutex, so a notify sent before the caller
    // starts waiting, or a spurious wake-up, is still handled correctly.
    bool done = false;
    std::vector<SocketAddress> addresses;
};

} // namespace

std::vector<SocketAddress> systemStreamAddresses(const std::string& host, const std::string& service)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    std::vector<SocketAddress> addresses;
    // A failed lookup and a name with no addresses both give an empty list.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) {
        return addresses;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        // Entries that do not fit are skipped; the rest keep the resolver's order, with IPv4 and
        // IPv6 addresses mixed.
        if (entry->ai_addr == nullptr || entry->ai_addrlen > SocketAddress::kCapacity) {
            continue;
        }
        SocketAddress address;
        std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
        address.length = static_cast<int32_t>(entry->ai_addrlen);
        addresses.push_back(address);
    }
    return addresses;
}

std::optional<std::vector<SocketAddress>> lookUpWithin(
    const StreamAddressLookup& lookup, const std::string& host, const std::string& service,
    std::chrono::milliseconds limit)
{
    // An empty function gives nothing without starting a thread.
    if (!lookup) {
        return std::nullopt;
    }
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, lookup, host, service] {
            // The lookup runs outside the lock; only storing the result and setting done happen
            // under it, so the waiting caller is never blocked behind the resolver.
            std::vector<SocketAddress> found = lookup(host, service);
            const std::lock_guard lock(pending->mutex);
            pending->addresses = std::move(found);
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(pending->mutex);
    // wait_for with a predicate returns false only when the limit passed with done still false. An
    // empty address list is treated as no answer as well.
    if (!pending->finished.wait_for(lock, limit, [&] { return pending->done; }) || pending->addresses.empty()) {
        return std::nullopt;
    }
    // Moving the addresses out is sound here, because the thread writes them only once, before it
    // sets done.
    return std::move(pending->addresses);
}

std::optional<SocketAddress> resolveIPv4(const std::string& host, const std::string& service)
{
    return firstIPv4(host, service, 0);
}

std::optional<SocketAddress> resolveNumericIPv4(std::string_view address, uint16_t port)
{
    // The port is passed as its decimal text, which getaddrinfo accepts as a service.
    return firstIPv4(std::string(address), std::to_string(port), AI_NUMERICHOST);
}

} // namespace kxo
