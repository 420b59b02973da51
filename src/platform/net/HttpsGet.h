#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/Resolver.h"

namespace kxo {

struct HttpsTimeouts {
    std::chrono::milliseconds resolve{1000};
    std::chrono::milliseconds connect{1000};
    std::chrono::milliseconds send{1000};
    std::chrono::milliseconds receive{1500};
};

struct HttpsGetRequest {
    std::string host;
    uint16_t port = 443;
    std::string path = "/";
    std::string userAgent;
    HttpsTimeouts timeouts;
    // Body pieces are read up to this size each...
    std::size_t readPiece = 256;
    // ...and reading stops once more than this many bytes were read.
    std::size_t bodyLimit = 1024;
    // A PEM file of further trusted roots beside the system store (tests use a throw-away
    // CA); empty means the one named by KXO_CA_FILE, if any.
    std::string extraCaFile;
    // Resolves the host; empty means the system resolver. A lookup that takes longer than
    // the resolve time-out is abandoned: the request gives up at once without waiting for it.
    StreamAddressLookup lookup;
};

// One GET over TLS with certificate and host-name verification. Gives the body as far as
// it was read (a failed body read ends the body), or nothing when no response arrived. The
// HTTP status is not examined.
std::optional<std::string> httpsGet(const HttpsGetRequest& request);

} // namespace kxo
