/*
 * Tests how STUN servers are listed, how one entry is parsed, and how queryStunMappedEndpoint asks
 * a server over a FakeUdpNetwork whose time is a ManualClock. The StunQuery fixture binds a socket
 * at 40771 and resolves "stun.test" to 192.0.2.1. Tests install a mappingServer under
 * "address:port", and it can stay silent, send a foreign transaction id, or record each request.
 * The queries show the default port, the retry count and its time cost, and that an unresolvable
 * host gets no datagram.
 */
#include "net/StunClient.h"

#include <gtest/gtest.h>

#include "net/StunMessage.h"
#include "support/net/FakeUdpNetwork.h"

namespace kxo {
namespace {

using test::FakeUdpNetwork;
using test::ManualClock;

TEST(StunClient, ServerListFromEnvironmentThenBuiltIns)
{
    // The third built-in carries spaces, which the expected lists show trimmed.
    const std::vector<std::string> builtIns = {"stun:b.example:1", "stun:first.example:3478", " stun:c.example "};
    struct Case {
        const char* name;
        std::optional<std::string> environment;
        std::vector<std::string> expected;
    };
    // Environment pieces split at ';' and ','. Each piece is trimmed of spaces, tabs, CR and LF,
    // and empty pieces are dropped. The environment entries come first. A repeat is dropped across
    // both lists, so "stun:first.example:3478" appears once. A vertical tab is not trimmed.
    const Case cases[] = {
        {"unset", std::nullopt, {"stun:b.example:1", "stun:first.example:3478", "stun:c.example"}},
        {"pieces trimmed, empty and repeated ones dropped",
            std::string("  stun:first.example:3478\t;;second.example, stun:first.example:3478"),
            {"stun:first.example:3478", "second.example", "stun:b.example:1", "stun:c.example"}},
        {"only blanks", std::string(" \r\n; "), {"stun:b.example:1", "stun:first.example:3478", "stun:c.example"}},
        {"other white space kept", std::string("\va"), {"\va", "stun:b.example:1", "stun:first.example:3478",
                                                           "stun:c.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(configuredStunServers(c.environment, builtIns), c.expected);
    }
    EXPECT_EQ(builtInStunServers().size(), 9u);
}

TEST(StunClient, EntryForms)
{
    struct Case {
        const char* entry;
        const char* host;
        const char* port;
    };
    // A "stun:" prefix is removed and a trailing ":port" is split off; without a port, 19302 is
    // used. A bare "stun" with no colon stays a host name.
    const Case cases[] = {
        {"stun:h.example:3478", "h.example", "3478"},
        {"h.example:80", "h.example", "80"},
        {"h.example", "h.example", "19302"},
        {"stun:h.example", "h.example", "19302"},
        {"stun:", "", "19302"},
        {"stun", "stun", "19302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto parsed = parseStunEntry(c.entry);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
    }
}

// A server that answers with XOR-MAPPED-ADDRESS 198.51.100.20:port, after `silentFirst`
// requests without answer and `wrongIdFirst` answers with a foreign transaction id.
FakeUdpNetwork::UdpServer mappingServer(uint16_t port, int silentFirst = 0, int wrongIdFirst = 0,
    std::vector<std::vector<uint8_t>>* requests = nullptr)
{
    // The lambda is mutable, so silentFirst and wrongIdFirst count down across calls to the same
    // stored server.
    return [=](const std::vector<uint8_t>& request) mutable -> std::optional<std::vector<uint8_t>> {
        if (requests != nullptr) {
            requests->push_back(request);
        }
        if (silentFirst-- > 0) {
            return std::nullopt;
        }
        // 32 bytes are a 20-byte header plus one attribute of 4 header and 8 value bytes. Type
        // 0x0101 is a binding success, and the body length 12 sits at byte 3.
        std::vector<uint8_t> answer(32, 0);
        answer[0] = 0x01;
        answer[1] = 0x01;
        answer[3] = 12;
        // Echoes the cookie and transaction id from bytes 4..19 of the request.
        std::copy(request.begin() + 4, request.begin() + 20, answer.begin() + 4);
        if (wrongIdFirst-- > 0) {
            // Flipping the last id byte makes the answer belong to another transaction.
            answer[19] ^= 0xFF;
        }
        // Attribute type 0x0020 with length 8 and family 1 (IPv4) at byte 25.
        answer[20] = 0x00;
        answer[21] = 0x20;
        answer[23] = 8;
        answer[25] = 0x01;
        // The port is XORed with the cookie's top 16 bits. For example, 61000 = 0xEE48 becomes
        // 0xCF5A.
        const uint16_t xport = port ^ 0x2112;
        answer[26] = static_cast<uint8_t>(xport >> 8);
        answer[27] = static_cast<uint8_t>(xport);
        const uint8_t address[4] = {198, 51, 100, 20};
        const uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
        for (int i = 0; i < 4; ++i) {
            answer[28 + i] = address[i] ^ cookie[i];
        }
        return answer;
    };
}

class StunQuery : public testing::Test {
protected:
    void SetUp() override
    {
        socket = network.openUdpSocket();
        // The same port 40771 is passed to each query as the local port.
        ASSERT_TRUE(socket->bindAny(40771));
        network.names["stun.test"] = "192.0.2.1";
    }

    ManualClock clock;
    FakeUdpNetwork network{&clock};
    std::unique_ptr<UdpSocket> socket;
};

TEST_F(StunQuery, AnswerGivesMappedEndpointAtTheDefaultPort)
{
    network.udpServers["192.0.2.1:19302"] = mappingServer(61000);
    const auto endpoint = queryStunMappedEndpoint(network, *socket, "stun:stun.test", 40771);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->addressText, "198.51.100.20");
    EXPECT_EQ(endpoint->port, 61000);
    // An entry without a port is resolved at 19302, and the fake network records "host:port".
    EXPECT_EQ(network.resolutions, std::vector<std::string>{"stun.test:19302"});
}

TEST_F(StunQuery, MappedPortZeroStandsForTheLocalPort)
{
    // A mapped port of 0 is answered with the local port the query was given.
    network.udpServers["192.0.2.1:3478"] = mappingServer(0);
    const auto endpoint = queryStunMappedEndpoint(network, *socket, "stun.test:3478", 40771);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->port, 40771);
}

TEST_F(StunQuery, SilentServerCostsTwoWaitsWithTheSameRequest)
{
    std::vector<std::vector<uint8_t>> requests;
    // With 99 silent turns the server never answers. Two tries each cost kStunWait, and both send
    // the same 20-byte header-only request with the same transaction id.
    network.udpServers["192.0.2.1:3478"] = mappingServer(1, 99, 0, &requests);
    const auto before = clock.now();
    EXPECT_FALSE(queryStunMappedEndpoint(network, *socket, "stun:stun.test:3478", 40771));
    EXPECT_EQ(clock.now() - before, 2 * kStunWait);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(requests[0].size(), 20u);
}

TEST_F(StunQuery, WrongTransactionEndsTheTryAndTheSecondSucceeds)
{
    std::vector<std::vector<uint8_t>> requests;
    // The foreign id ends the first try without further waiting. The resent, identical request is
    // then answered correctly.
    network.udpServers["192.0.2.1:3478"] = mappingServer(5555, 0, 1, &requests);
    const auto endpoint = queryStunMappedEndpoint(network, *socket, "stun:stun.test:3478", 40771);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->port, 5555);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]);
}

TEST_F(StunQuery, UnresolvableHostIsNotAsked)
{
    EXPECT_FALSE(queryStunMappedEndpoint(network, *socket, "stun:unknown.test:3478", 40771));
    // A name the fake network cannot resolve leads to no datagram at all.
    EXPECT_TRUE(network.sent.empty());
}

} // namespace
} // namespace kxo
