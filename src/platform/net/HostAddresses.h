#pragma once

#include <string>
#include <vector>

namespace kxo {

// Dotted texts of the host's IPv4 interface addresses, in the system's order, without
// repeats. Stands in for resolving the host's own name.
std::vector<std::string> hostIPv4Addresses();

} // namespace kxo
