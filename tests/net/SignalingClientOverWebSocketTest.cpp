// The client over the real WebSocket layer against a small in-process server: plain and
// verified TLS, a relayed frame both ways, and disconnect ending a blocked receive.
#include <gtest/gtest.h>

#include <thread>

#include "net/FlatJson.h"
#include "net/SignalingClient.h"
#include "net/SignalingProtocol.h"
#include "platform/net/TlsContext.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WebSocketTestServer.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;

using test::WebSocketTestServer;

// Answers the hello with a hello and a room list, and sends every relay frame back with
// the sender filled in, until the client goes away.
void coordinator(WebSocketTestServer::Connection& c)
{
    WebSocketTestServer::Message m;
    while (c.read(m)) {
        if (m.text && extractJsonString(m.data, "type") == "hello") {
            c.write({true, R"({"type":"hello","peerId":"peer_s","binaryVoice":true})"});
            c.write({true, R"({"type":"rooms","rooms":[{"id":"r1"}]})"});
        } else if (!m.text && m.data.size() > kRelayHeaderBytes) {
            m.data[17] = 1; // sender length
            m.data.insert(m.data.begin() + kRelayHeaderBytes, 'z');
            c.write(m);
        }
    }
}

void relayAndDisconnect(SignalingClient& client, const std::string& url)
{
    std::vector<SignalingEvent> events;
    client.setEventCallback([&](const SignalingEvent& e) { events.push_back(e); });
    ASSERT_TRUE(client.connect(url, "Ace", "user-1", 2));
    EXPECT_EQ(client.peerId(), "peer_s");
    EXPECT_EQ(client.listRooms().size(), 1u);

    const EncodedVoiceFrame frame{"", 11, 22, {1, 2, 3, 4}};
    client.sendVoiceFrame("r1", frame);
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (events.size() < 2 && std::chrono::steady_clock::now() < giveUp) {
        client.pump();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "connected");
    EXPECT_EQ(events[1].type, "voice_frame");
    EXPECT_EQ(events[1].voice.peerId, "z");
    EXPECT_EQ(events[1].voice.sequence, 11u);
    EXPECT_EQ(events[1].voice.payload, frame.payload);

    // The receive thread is blocked now; disconnect must end it without an event.
    client.disconnect();
    EXPECT_FALSE(client.connected());
    client.pump();
    EXPECT_EQ(events.size(), 2u);
}

TEST(SignalingClientOverWebSocket, PlainRelayAndDisconnect)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    WebSocketTestServer server(coordinator);
    SignalingClient client;
    relayAndDisconnect(client, "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws");
}

TEST(SignalingClientOverWebSocket, VerifiedTlsWithTestAuthority)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    const auto certs = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certs);
    ::setenv(kExtraCaFileVariable, certs->caFile.c_str(), 1);
    {
        const WebSocketTestServer::Tls tls{certs->certFile, certs->keyFile};
        WebSocketTestServer server(coordinator, &tls);
        SignalingClient client;
        relayAndDisconnect(client, "wss://localhost:" + std::to_string(server.port()) + "/ws");
    }
    ::unsetenv(kExtraCaFileVariable);
}

TEST(SignalingClientOverWebSocket, UntrustedServerIsAFailedUpgrade)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    const auto certs = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certs);
    const WebSocketTestServer::Tls tls{certs->certFile, certs->keyFile};
    WebSocketTestServer server(coordinator, &tls); // its authority is not trusted here
    SignalingClient client;
    std::vector<SignalingEvent> events;
    client.setEventCallback([&](const SignalingEvent& e) { events.push_back(e); });
    EXPECT_FALSE(client.connect("wss://localhost:" + std::to_string(server.port()), "Ace", "user-1", 0));
    client.pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, "websocket upgrade failed");
    EXPECT_NE(dir.readFile("logs/signaling.log").find("websocket upgrade failed before HTTP status"),
              std::string::npos);
}

} // namespace
} // namespace kxo
