/*
 * Lists the host's IPv4 interface addresses by walking the interface list from getifaddrs. The
 * list is freed through a unique_ptr with a custom deleter once the walk ends, on every return
 * path. Entries without an address or of another family are skipped, and each address is turned
 * into dotted text and kept once.
 */
#include "platform/net/HostAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>

namespace kxo {
namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

} // namespace

std::vector<std::string> hostIPv4Addresses()
{
    std::vector<std::string> result;
    ifaddrs* raw = nullptr;
    // When the interface list cannot be read, the result is simply empty, not an error.
    if (getifaddrs(&raw) != 0) {
        return result;
    }
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr || text[0] == '\0') {
            continue;
        }
        // The linear search keeps only the first entry of an address that appears on more than one
        // interface, so the system's order is kept.
        if (std::find(result.begin(), result.end(), text) == result.end()) {
            result.emplace_back(text);
        }
    }
    return result;
}

} // namespace kxo
