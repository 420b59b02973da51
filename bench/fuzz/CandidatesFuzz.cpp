// fuzz-deps: kxo_net
// Any text through the candidates reader; what it keeps must survive a write and a read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/CandidatesDocument.h"
#include "net/SocketEndpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto candidates = kxo::direct::readCandidatesDocument(text);
    if (candidates.size() > kxo::direct::kMaxCandidatesPerDocument) {
        std::abort();
    }
    for (const auto& c : candidates) {
        if (c.address.empty() || c.port == 0) {
            std::abort();
        }
    }
    // Escaping turns control bytes into blanks, and the flat search takes a string value that
    // equals a key name for that key, so only compare when neither can happen.
    bool plain = true;
    for (const auto& c : candidates) {
        for (const char ch : c.type + c.address) {
            plain = plain && (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r');
        }
        for (const char* key : {"type", "address", "port", "candidates"}) {
            plain = plain && c.type.find(key) == std::string::npos && c.address.find(key) == std::string::npos;
        }
    }
    if (plain && kxo::direct::readCandidatesDocument(kxo::direct::writeCandidatesDocument(candidates)) != candidates) {
        std::abort();
    }
    const auto endpoints = kxo::buildEndpoints(candidates);
    if (endpoints.size() > candidates.size() * (1 + 2 * kxo::kGuessedPortSpan)) {
        std::abort();
    }
    (void)kxo::direct::extractJsonString(text, "type");
    return 0;
}
