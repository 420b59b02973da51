/*
 * Checks that buildEndpoints turns address candidates into IPv4 endpoints. Each endpoint keeps the
 * candidate's text address and port, and guessed ports are added around that port for the "srflx"
 * and "public" types used here. portsOf reduces a result to its list of ports so whole orders can
 * be compared. alternating builds the expected order for a port far from either end of the range.
 * The cases also fix which address forms give nothing, that an exact duplicate is kept once, and
 * that each socket address carries the endpoint's port.
 */
#include "net/SocketEndpoint.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

std::vector<int> portsOf(const std::vector<SocketEndpoint>& endpoints)
{
    std::vector<int> ports;
    for (const auto& e : endpoints) {
        ports.push_back(e.port);
    }
    return ports;
}

// Starts with `port`, then adds port-i before port+i for each step. For example,
// alternating(40771, 1, 24) gives 1 + 2*24 = 49 ports, running from 40747 to 40795.
std::vector<int> alternating(int port, int from, int to)
{
    std::vector<int> ports = {port};
    for (int i = from; i <= to; ++i) {
        ports.push_back(port - i);
        ports.push_back(port + i);
    }
    return ports;
}

TEST(SocketEndpoint, GuessedPortOrders)
{
    // Near zero the downward side runs out after step 9, at port 1, and port 0 is not part of the
    // list. The remaining guesses then continue upward from 20 to 34, giving 1 + 18 + 15 = 34
    // ports.
    std::vector<int> at10 = {10};
    for (int i = 1; i <= 9; ++i) {
        at10.push_back(10 - i);
        at10.push_back(10 + i);
    }
    for (int p = 20; p <= 34; ++p) {
        at10.push_back(p);
    }
    // Near the top the upward side stops at 65535 after five steps. Guesses then continue downward
    // from 65524 to 65506, giving 1 + 10 + 19 = 30 ports.
    std::vector<int> at65530 = {65530};
    for (int i = 1; i <= 5; ++i) {
        at65530.push_back(65530 - i);
        at65530.push_back(65530 + i);
    }
    for (int p = 65524; p >= 65506; --p) {
        at65530.push_back(p);
    }
    struct Case {
        uint16_t port;
        std::vector<int> expected;
    };
    const Case cases[] = {{40771, alternating(40771, 1, 24)}, {10, at10}, {65530, at65530}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const auto endpoints = buildEndpoints({{"srflx", "198.51.100.4", c.port}});
        EXPECT_EQ(portsOf(endpoints), c.expected);
        for (const auto& e : endpoints) {
            EXPECT_EQ(e.addressText, "198.51.100.4");
            // The port stored in the socket address must match the port field for every endpoint,
            // guessed ones included.
            EXPECT_EQ(ipv4Port(e.sockaddr), e.port);
        }
    }
    EXPECT_EQ(alternating(40771, 1, 24).size(), 49u);
    EXPECT_EQ(at10.size(), 34u);
}

TEST(SocketEndpoint, CandidatesToEndpoints)
{
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::size_t expectedCount;
        std::optional<std::string> firstAddress;
    };
    const Case cases[] = {
        {"host gets no guesses", {{"host", "192.168.1.2", 5000}}, 1, "192.168.1.2"},
        {"public gets guesses", {{"public", "203.0.113.5", 5000}}, 49, "203.0.113.5"},
        {"other type text gets no guesses", {{"Srflx", "203.0.113.5", 5000}}, 1, "203.0.113.5"},
        {"same host and srflx once, then guesses", {{"host", "203.0.113.5", 5000}, {"srflx", "203.0.113.5", 5000}}, 49,
            "203.0.113.5"},
        {"host name gives nothing", {{"srflx", "peer.example", 5000}}, 0, std::nullopt},
        {"IPv6 gives nothing", {{"host", "::1", 5000}}, 0, std::nullopt},
        {"unspecified gives nothing", {{"srflx", "0.0.0.0", 5000}}, 0, std::nullopt},
        {"this-network block gives nothing", {{"host", "0.1.2.3", 5000}}, 0, std::nullopt},
        {"broadcast gives nothing", {{"srflx", "255.255.255.255", 5000}}, 0, std::nullopt},
        {"multicast gives nothing", {{"srflx", "224.0.0.251", 5000}, {"host", "239.255.255.250", 1900}}, 0,
            std::nullopt},
        {"a bad one does not stop the next", {{"host", "x", 1}, {"host", "10.0.0.1", 2}}, 1, "10.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto endpoints = buildEndpoints(c.candidates);
        EXPECT_EQ(endpoints.size(), c.expectedCount);
        // The first address is compared only when the case names one and something was produced.
        if (c.firstAddress && !endpoints.empty()) {
            EXPECT_EQ(endpoints.front().addressText, *c.firstAddress);
        }
    }
}

} // namespace
} // namespace kxo
