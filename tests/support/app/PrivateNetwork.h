#pragma once

#include <string>

namespace kxo::test {

// Moves the calling process (and every child it starts afterwards) into a network
// namespace of its own in which only loopback exists and is up: outside hosts are
// unreachable at once, so lookups of public servers fail without waiting and nothing
// leaves the machine. As root a plain network namespace; otherwise a user namespace
// around it (the process must then still be single-threaded). Done once per process;
// false with the reason when the system does not allow it.
bool enterLoopbackOnlyNetwork(std::string& why);

// Whether namespaces made by `ip netns` can be used here (root, ip and nft present).
bool canBuildNamespaceNetwork(std::string& why);

} // namespace kxo::test
