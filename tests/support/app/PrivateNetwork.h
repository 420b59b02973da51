#pragma once

#include <string>

#include "support/Unavailable.h"

namespace kxo::test {

// Moves the calling process (and every child it starts afterwards) into a network
// namespace of its own in which only loopback exists and is up: outside hosts are
// unreachable at once, so lookups of public servers fail without waiting and nothing
// leaves the machine. As root a plain network namespace; otherwise a user namespace
// around it (the process must then still be single-threaded). Done once per process;
// false with the reason when the system does not allow it.
bool enterLoopbackOnlyNetwork(std::string& why);

// What keeps namespaces made by `ip netns` from being used here: not root, a program the
// namespace network needs missing, or a system that refuses new namespaces.
Unavailable namespaceNetworkUnavailable();

} // namespace kxo::test
