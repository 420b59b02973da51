#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxo {

class UdpNetwork;

// A public HTTPS service that answers a GET with the caller's IPv4 address in its body.
// The host name is also its label in the log.
struct PublicAddressService {
    std::string host;
    uint16_t port = 443;
    std::string path = "/";
};

inline constexpr const char* kHttpUserAgent = "Mirvel/1.0";

const std::vector<PublicAddressService>& builtInPublicAddressServices();

// First octet 1..223 and outside the private, loopback, shared and link-local blocks.
bool isPublicIPv4(std::string_view dotted);

// The first run of digits and dots in the body that is a dotted IPv4 with exactly three
// dots and a public address.
std::optional<std::string> findPublicIPv4(std::string_view body);

// Asks the services in order until one reports a public address; logs each outcome.
std::optional<std::string> queryPublicIPv4ViaHttps(UdpNetwork& network,
    const std::vector<PublicAddressService>& services, const std::string& extraCaFile,
    const std::function<void(const std::string&)>& log);

} // namespace kxo
