/*
 * Tests the public IPv4 helpers: the rule that classifies a dotted quad as public, the scan that
 * picks the first public address out of a response body, and the lookup that asks a list of HTTPS
 * services in order through a fake network. The lookup logs one line per service tried, moves on
 * when a service fails or answers with a non-public address, and stops at the first public answer,
 * so later services are never asked.
 */
#include "net/PublicAddressLookup.h"

#include <gtest/gtest.h>

#include "support/net/FakeUdpNetwork.h"

namespace kxo {
namespace {

TEST(PublicAddressLookup, PublicAddressRule)
{
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"8.8.8.8", true}, {"203.0.113.7", true}, {"223.255.255.255", true}, {"0.1.2.3", false},
        {"224.0.0.1", false}, {"10.1.2.3", false}, {"127.0.0.1", false}, {"100.64.0.1", false},
        {"100.128.0.1", true}, {"169.254.1.1", false}, {"172.16.0.1", false}, {"172.31.255.255", false},
        {"172.32.0.1", true}, {"192.168.0.1", false}, {"192.169.0.1", true}, {"256.1.1.1", false},
        {"1.2.3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isPublicIPv4(c.address), c.isPublic);
    }
}

TEST(PublicAddressLookup, BodyScan)
{
    struct Case {
        const char* body;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"203.0.113.7\n", "203.0.113.7"},
        {"<html>your address: 10.0.0.4 or 198.51.100.2</html>", "198.51.100.2"},
        {"1.2.3 then 1.2.3.4.5 then 8.8.4.4", "8.8.4.4"},
        {"300.1.1.1 and 9.9.9.9", "9.9.9.9"},
        {"v1.2.3.4", "1.2.3.4"},
        {"192.168.1.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(findPublicIPv4(c.body), c.found);
    }
}

TEST(PublicAddressLookup, AsksServicesInOrderUntilOneAnswers)
{
    test::FakeUdpNetwork network;
    network.https = [](const HttpsGetRequest& request) -> std::optional<std::string> {
        if (request.host == "down.test") {
            return std::nullopt;
        }
        if (request.host == "private.test") {
            return std::string("10.0.0.9");
        }
        return std::string("198.51.100.77");
    };
    const std::vector<PublicAddressService> services
        = {{"down.test", 443, "/"}, {"private.test", 443, "/"}, {"up.test", 8443, "/ip"}, {"never.test", 443, "/"}};
    std::vector<std::string> lines;
    const auto address = queryPublicIPv4ViaHttps(
        network, services, "/ca.pem", [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(address, "198.51.100.77");
    EXPECT_EQ(lines, (std::vector<std::string>{"HTTPS public IPv4 lookup failed via down.test",
                         "HTTPS public IPv4 lookup failed via private.test",
                         "public IPv4 discovered via HTTPS up.test 198.51.100.77"}));
    // Three requests, not four: never.test comes after the service that answered and is not
    // contacted.
    ASSERT_EQ(network.httpsRequests.size(), 3u);
    const auto& asked = network.httpsRequests[2];
    EXPECT_EQ(asked.port, 8443);
    EXPECT_EQ(asked.path, "/ip");
    EXPECT_EQ(asked.userAgent, "Mirvel/1.0");
    EXPECT_EQ(asked.extraCaFile, "/ca.pem");
    EXPECT_EQ(asked.timeouts.resolve.count(), 1000);
    EXPECT_EQ(asked.timeouts.connect.count(), 1000);
    EXPECT_EQ(asked.timeouts.send.count(), 1000);
    EXPECT_EQ(asked.timeouts.receive.count(), 1500);
    EXPECT_EQ(asked.readPiece, 256u);
    EXPECT_EQ(asked.bodyLimit, 1024u);
}

} // namespace
} // namespace kxo
