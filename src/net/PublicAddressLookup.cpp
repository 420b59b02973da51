/*
 * Decides whether a dotted IPv4 is public, picks the first public address out of a response body,
 * and asks HTTPS services in turn for this host's public address. queryPublicIPv4ViaHttps drives
 * the lookup: each service's body goes through findPublicIPv4, which checks each candidate with
 * isPublicIPv4.
 */
#include "net/PublicAddressLookup.h"

#include <algorithm>
#include <arpa/inet.h>

#include "platform/net/UdpNetwork.h"

namespace kxo {
namespace {

struct Block {
    uint32_t base;
    int prefixBits;
};

// Each prefix here is 8 to 16 bits, so the mask shift in isPublicIPv4 stays between 16 and 24.
constexpr Block kNonPublicBlocks[] = {
    {0x0A000000, 8}, // 10.0.0.0/8
    {0x7F000000, 8}, // 127.0.0.0/8
    {0x64400000, 10}, // 100.64.0.0/10
    {0xA9FE0000, 16}, // 169.254.0.0/16
    {0xAC100000, 12}, // 172.16.0.0/12
    {0xC0A80000, 16}, // 192.168.0.0/16
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

const std::vector<PublicAddressService>& builtInPublicAddressServices()
{
    // Built once; queryPublicIPv4ViaHttps asks them in this order when a caller passes this list.
    static const std::vector<PublicAddressService> services = {
        {"api.ipify.org", 443, "/"},
        {"checkip.amazonaws.com", 443, "/"},
        {"ifconfig.me", 443, "/ip"},
    };
    return services;
}

bool isPublicIPv4(std::string_view dotted)
{
    in_addr parsed{};
    const std::string text(dotted);
    // Anything inet_pton does not accept as a dotted IPv4 counts as not public.
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    const uint32_t address = ntohl(parsed.s_addr);
    const uint32_t firstOctet = address >> 24;
    // Excludes 0.x.x.x and everything from 224 up, the multicast and reserved ranges.
    if (firstOctet < 1 || firstOctet > 223) {
        return false;
    }
    return std::none_of(std::begin(kNonPublicBlocks), std::end(kNonPublicBlocks), [&](const Block& block) {
        const uint32_t mask = ~uint32_t{0} << (32 - block.prefixBits);
        return (address & mask) == block.base;
    });
}

std::optional<std::string> findPublicIPv4(std::string_view body)
{
    std::size_t i = 0;
    while (i < body.size()) {
        if (!isDigit(body[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < body.size() && (isDigit(body[end]) || body[end] == '.')) {
            ++end;
        }
        const auto run = body.substr(i, end - i);
        // A run such as "1.2.3.4.5" has four dots and is skipped whole.
        if (std::count(run.begin(), run.end(), '.') == 3 && isPublicIPv4(run)) {
            return std::string(run);
        }
        // Continues after the run, so digits inside a rejected run are not tried again as a start.
        i = end;
    }
    return std::nullopt;
}

std::optional<std::string> queryPublicIPv4ViaHttps(UdpNetwork& network,
    const std::vector<PublicAddressService>& services, const std::string& extraCaFile,
    const std::function<void(const std::string&)>& log)
{
    for (const auto& service : services) {
        HttpsGetRequest request;
        request.host = service.host;
        request.port = service.port;
        request.path = service.path;
        request.userAgent = kHttpUserAgent;
        request.extraCaFile = extraCaFile;
        const auto body = network.httpsGet(request);
        // A failed request and a body without a public address are both logged as failed, and the
        // next service is asked.
        const auto address = body ? findPublicIPv4(*body) : std::nullopt;
        if (address) {
            log("public IPv4 discovered via HTTPS " + service.host + " " + *address);
            return address;
        }
        log("HTTPS public IPv4 lookup failed via " + service.host);
    }
    return std::nullopt;
}

} // namespace kxo
