#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoordinatorHub.h"

namespace kxo::coordinator {

struct CoordinatorOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 8765;
    std::string certFile; // both set: TLS (wss://)
    std::string keyFile;
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerAddress = 32; // an IPv4 address, or an IPv6 /64
    bool adminStdin = false; // read "close PEERID", "close-all", "quit" from standard input
    bool verbose = false;
    HubOptions hub;

    bool tls() const { return !certFile.empty(); }
};

extern const char* const kCoordinatorUsage;

// None (with the reason in error) when the command line is not understood.
std::optional<CoordinatorOptions> parseCoordinatorOptions(const std::vector<std::string>& args, std::string& error);

} // namespace kxo::coordinator
