#include "platform/net/WebSocketClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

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

constexpr size_t kBigMessageBytes = 20000;
constexpr size_t kBufferBytes = 8192;

// One-connection WebSocket server on loopback: echoes every message with its type; the
// text "big" is answered with a 20000-byte text message, "close" with a close frame, and
// "user-agent" with the agent the client sent.
class EchoServer {
public:
    explicit EchoServer(const test::TestCertificates* certs = nullptr, bool untrusted = false,
                        const char* address = "127.0.0.1")
        : tls(ssl::context::tls_server), acceptor(io, tcp::endpoint(asio::ip::make_address(address), 0))
    {
        if (certs) {
            tls.use_certificate_chain_file((untrusted ? certs->untrustedCertFile : certs->certFile).string());
            tls.use_private_key_file((untrusted ? certs->untrustedKeyFile : certs->keyFile).string(),
                                     ssl::context::pem);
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
    ~EchoServer() { thread.join(); }

    uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    template <class Stream>
    void serve(Stream& ws)
    {
        beast::error_code ec;
        beast::flat_buffer head;
        websocket::request_type request;
        beast::http::read(ws.next_layer(), head, request, ec);
        if (ec)
            return;
        const std::string agent(request[beast::http::field::user_agent]);
        ws.accept(request, ec);
        while (!ec) {
            beast::flat_buffer message;
            ws.read(message, ec);
            if (ec)
                return;
            const std::string text = beast::buffers_to_string(message.data());
            ws.text(ws.got_text());
            if (ws.got_text() && text == "big") {
                ws.write(asio::buffer(std::string(kBigMessageBytes, 'b')), ec);
            } else if (ws.got_text() && text == "close") {
                ws.close(websocket::close_code::normal, ec);
                // Drain until the client's side is gone.
                beast::flat_buffer rest;
                ws.read(rest, ec);
                return;
            } else if (ws.got_text() && text == "user-agent") {
                ws.write(asio::buffer(agent), ec);
            } else {
                ws.write(message.data(), ec);
            }
        }
    }

    asio::io_context io;
    ssl::context tls;
    tcp::acceptor acceptor;
    std::thread thread;
};

// Reads one whole message, fragment by fragment, the way the coordinator client does.
struct Received {
    bool ok = false;
    WebSocketBufferType type = WebSocketBufferType::Close;
    std::string data;
    int pieces = 0;
};

Received receiveMessage(WebSocket& ws)
{
    Received out;
    uint8_t buffer[kBufferBytes];
    for (;;) {
        const WebSocketReceiveResult r = ws.receive(buffer, sizeof buffer);
        if (!r.ok)
            return out;
        out.type = r.type;
        out.data.append(reinterpret_cast<const char*>(buffer), r.bytesRead);
        ++out.pieces;
        if (r.type != WebSocketBufferType::Utf8Fragment && r.type != WebSocketBufferType::BinaryFragment) {
            out.ok = true;
            return out;
        }
    }
}

bool upgrade(WebSocket& ws, uint16_t port, bool secure, const std::string& host = "127.0.0.1")
{
    return ws.openSession("Mirvel/0.1") && ws.connectHost(host, port) && ws.openRequest("/ws", secure) &&
           ws.sendUpgradeRequest() && ws.completeUpgrade();
}

void exerciseConnection(WebSocket& ws)
{
    EXPECT_EQ(ws.statusCode(), 101);
    const std::string hello = R"({"type":"hello"})";
    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, hello.data(), hello.size()));
    Received echo = receiveMessage(ws);
    EXPECT_TRUE(echo.ok);
    EXPECT_EQ(echo.type, WebSocketBufferType::Utf8Message);
    EXPECT_EQ(echo.data, hello);

    const uint8_t frame[] = {'K', 'X', 'R', '1', 0, 1, 2};
    ASSERT_TRUE(ws.send(WebSocketBufferType::BinaryMessage, frame, sizeof frame));
    Received binary = receiveMessage(ws);
    EXPECT_EQ(binary.type, WebSocketBufferType::BinaryMessage);
    EXPECT_EQ(binary.data, std::string(reinterpret_cast<const char*>(frame), sizeof frame));

    // A message larger than the buffer comes in fragments, the last one marked whole.
    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, "big", 3));
    Received big = receiveMessage(ws);
    EXPECT_EQ(big.type, WebSocketBufferType::Utf8Message);
    EXPECT_EQ(big.data, std::string(kBigMessageBytes, 'b'));
    EXPECT_GE(big.pieces, 3);

    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, "user-agent", 10));
    EXPECT_EQ(receiveMessage(ws).data, "Mirvel/0.1");

    // The server's close arrives as a close, not as a failure.
    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, "close", 5));
    uint8_t buffer[kBufferBytes];
    const WebSocketReceiveResult closed = ws.receive(buffer, sizeof buffer);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.type, WebSocketBufferType::Close);
    ws.close();
}

class CertificatesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = test::makeTestCertificates(dir.path());
        ASSERT_TRUE(made) << "openssl could not make test certificates";
        certs = *made;
        ::setenv(kExtraCaFileVariable, certs.caFile.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(kExtraCaFileVariable); }

    test::TempDir dir;
    test::TestCertificates certs;
};

TEST(WebSocketClient, PlainConnectionSendsAndReceivesWholeMessagesAndFragments)
{
    EchoServer server;
    WebSocketClient ws;
    ASSERT_TRUE(upgrade(ws, server.port(), false));
    exerciseConnection(ws);
}

using WebSocketClientTls = CertificatesFixture;

TEST_F(WebSocketClientTls, VerifiedConnectionWorksLikePlain)
{
    EchoServer server(&certs);
    WebSocketClient ws;
    ASSERT_TRUE(upgrade(ws, server.port(), true, "localhost"));
    exerciseConnection(ws);
}

TEST_F(WebSocketClientTls, UntrustedCertificateFailsTheUpgradeBeforeAnyStatus)
{
    EchoServer server(&certs, /*untrusted=*/true);
    WebSocketClient ws;
    ASSERT_TRUE(ws.openSession("Mirvel/0.1"));
    ASSERT_TRUE(ws.connectHost("localhost", server.port()));
    ASSERT_TRUE(ws.openRequest("/ws", true));
    EXPECT_FALSE(ws.sendUpgradeRequest());
    EXPECT_EQ(ws.statusCode(), std::nullopt);
    EXPECT_FALSE(ws.completeUpgrade());
    EXPECT_FALSE(ws.send(WebSocketBufferType::Utf8Message, "x", 1));
}

TEST_F(WebSocketClientTls, HostNameMismatchFailsTheUpgrade)
{
    // The certificate names localhost and 127.0.0.1; the server answers on 127.0.0.2.
    EchoServer server(&certs, false, "127.0.0.2");
    WebSocketClient ws;
    ASSERT_TRUE(ws.openSession("Mirvel/0.1"));
    ASSERT_TRUE(ws.connectHost("127.0.0.2", server.port()));
    ASSERT_TRUE(ws.openRequest("/ws", true));
    EXPECT_FALSE(ws.sendUpgradeRequest());
    EXPECT_EQ(ws.statusCode(), std::nullopt);
}

TEST(WebSocketClient, CloseFromAnotherThreadEndsABlockingReceive)
{
    EchoServer server;
    WebSocketClient ws;
    ASSERT_TRUE(upgrade(ws, server.port(), false));
    WebSocketReceiveResult result;
    result.ok = true;
    std::thread receiver([&] {
        uint8_t buffer[kBufferBytes];
        result = ws.receive(buffer, sizeof buffer); // the server sends nothing
    });
    ws.close();
    receiver.join();
    EXPECT_FALSE(result.ok);
    uint8_t buffer[16];
    EXPECT_FALSE(ws.receive(buffer, sizeof buffer).ok);
    EXPECT_FALSE(ws.send(WebSocketBufferType::Utf8Message, "x", 1));
}

TEST(WebSocketClient, DeclinedUpgradeReportsItsStatus)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::thread server([&] {
        beast::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        beast::flat_buffer buffer;
        beast::http::request<beast::http::empty_body> request;
        beast::http::read(socket, buffer, request, ec);
        const std::string answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        asio::write(socket, asio::buffer(answer), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
    });
    WebSocketClient ws;
    ASSERT_TRUE(ws.openSession("Mirvel/0.1"));
    ASSERT_TRUE(ws.connectHost("127.0.0.1", acceptor.local_endpoint().port()));
    ASSERT_TRUE(ws.openRequest("/ws", false));
    EXPECT_TRUE(ws.sendUpgradeRequest());
    EXPECT_EQ(ws.statusCode(), 403);
    EXPECT_FALSE(ws.completeUpgrade());
    server.join();
}

TEST(WebSocketClient, StepFailures)
{
    uint16_t closedPort = 0;
    {
        asio::io_context io;
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closedPort = probe.local_endpoint().port();
    }
    WebSocketClient refused;
    ASSERT_TRUE(refused.openSession("Mirvel/0.1"));
    ASSERT_TRUE(refused.connectHost("127.0.0.1", closedPort));
    ASSERT_TRUE(refused.openRequest("/", false));
    EXPECT_FALSE(refused.sendUpgradeRequest());
    EXPECT_EQ(refused.statusCode(), std::nullopt);

    WebSocketClient noHost;
    ASSERT_TRUE(noHost.openSession("Mirvel/0.1"));
    EXPECT_FALSE(noHost.connectHost("", 80));

    WebSocketClient notOpened;
    EXPECT_FALSE(notOpened.connectHost("localhost", 80));
    EXPECT_FALSE(notOpened.openRequest("/", false));
    EXPECT_FALSE(notOpened.sendUpgradeRequest());
    uint8_t buffer[16];
    EXPECT_FALSE(notOpened.receive(buffer, sizeof buffer).ok);
    notOpened.close();
}

} // namespace
} // namespace kxo
