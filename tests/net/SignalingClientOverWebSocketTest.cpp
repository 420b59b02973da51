// The client over the real WebSocket layer against a small in-process server: plain and
// verified TLS, a relayed frame both ways, and disconnect ending a blocked receive.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "net/FlatJson.h"
#include "net/SignalingClient.h"
#include "net/SignalingProtocol.h"
#include "platform/net/TlsContext.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Answers the hello with a hello and a room list, and sends every relay frame back with
// the sender filled in, until the client goes away.
class HelloServer {
public:
    explicit HelloServer(const test::TestCertificates* certs = nullptr)
        : tls(ssl::context::tls_server), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        if (certs) {
            tls.use_certificate_chain_file(certs->certFile.string());
            tls.use_private_key_file(certs->keyFile.string(), ssl::context::pem);
        }
        thread = std::thread([this, secure = certs != nullptr] {
            beast::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            if (ec)
                return;
            if (secure) {
                websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
                ws.next_layer().handshake(ssl::stream_base::server, ec);
                if (!ec)
                    serve(ws);
            } else {
                websocket::stream<tcp::socket> ws(std::move(socket));
                serve(ws);
            }
        });
    }
    ~HelloServer() { thread.join(); }

    uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    template <class Stream>
    void serve(Stream& ws)
    {
        beast::error_code ec;
        ws.accept(ec);
        while (!ec) {
            beast::flat_buffer buffer;
            ws.read(buffer, ec);
            if (ec)
                return;
            std::string data = beast::buffers_to_string(buffer.data());
            if (ws.got_text() && extractJsonString(data, "type") == "hello") {
                ws.text(true);
                ws.write(asio::buffer(std::string(R"({"type":"hello","peerId":"peer_s","binaryVoice":true})")), ec);
                ws.write(asio::buffer(std::string(R"({"type":"rooms","rooms":[{"id":"r1"}]})")), ec);
            } else if (ws.got_binary() && data.size() > kRelayHeaderBytes) {
                data[17] = 1; // sender length
                data.insert(data.begin() + kRelayHeaderBytes, 'z');
                ws.binary(true);
                ws.write(asio::buffer(data), ec);
            }
        }
    }

    asio::io_context io;
    ssl::context tls;
    tcp::acceptor acceptor;
    std::thread thread;
};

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
    HelloServer server;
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
        HelloServer server(&*certs);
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
    HelloServer server(&*certs); // its authority is not trusted here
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
