#pragma once

#include <cstdint>
#include <string>

namespace kxo {

// One UDP address of a member: "host", "srflx" or "public" (any text is carried).
struct Candidate {
    std::string type;
    std::string address;
    uint16_t port = 0;

    bool operator==(const Candidate&) const = default;
};

} // namespace kxo
