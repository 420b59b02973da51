/*
 * Tests WebSocketClient against a WebSocketTestServer running the echo handler, both over plain
 * TCP and over TLS. A connection goes through openSession, connectHost, openRequest,
 * sendUpgradeRequest and completeUpgrade in that order. The tests check which step a failure stops
 * at, what statusCode reports and how later calls behave. receiveMessage puts fragmented messages
 * back together the way a caller must. The TLS tests use a fixture that makes test certificates
 * and points kExtraCaFileVariable at the test CA, so the client trusts the test server.
 */
#include "platform/net/WebSocketClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/TlsContext.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WebSocketTestServer.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// 20000 bytes against an 8192-byte buffer needs at least three reads: 8192 + 8192 + 3616.
constexpr size_t kBigMessageBytes = 20000;
constexpr size_t kBufferBytes = 8192;

using test::WebSocketTestServer;

// Echoes every message with its type; the text "big" is answered with a 20000-byte text
// message, "close" with a close frame, and "user-agent" with the agent the client sent.
void echo(WebSocketTestServer::Connection& c)
{
    // Loops until read reports failure; the "close" request returns right after sending the close
    // frame, so nothing more is read.
    WebSocketTestServer::Message m;
    while (c.read(m)) {
        if (m.text && m.data == "big") {
            // The first field marks the reply as text; the reply is the 20000-byte run of 'b'.
            c.write({true, std::string(kBigMessageBytes, 'b')});
        } else if (m.text && m.data == "close") {
            c.close();
            return;
        } else if (m.text && m.data == "user-agent") {
            c.write({true, c.userAgent});
        } else {
            c.write(m);
        }
    }
}

// Picks the untrusted pair when asked, otherwise the pair signed by the test CA.
WebSocketTestServer::Tls serverTls(const test::TestCertificates& certs, bool untrusted = false)
{
    return untrusted ? WebSocketTestServer::Tls{certs.untrustedCertFile, certs.untrustedKeyFile}
                     : WebSocketTestServer::Tls{certs.certFile, certs.keyFile};
}

// Reads one whole message, fragment by fragment, the way the coordinator client does.
struct Received {
    // ok is set only when a non-fragment result ends the message; type and data keep whatever
    // arrived before a failure, and pieces counts the receive calls that returned data.
    bool ok = false;
    WebSocketBufferType type = WebSocketBufferType::Close;
    std::string data;
    int pieces = 0;
};

// Calls receive repeatedly, appending each chunk, until a result arrives that is neither a UTF-8
// nor a binary fragment. That final result may be a whole message or a Close, and it sets ok. A
// failed receive returns at once with ok still false.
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

// && stops at the first failing step, so later steps never run on a half-built connection; secure
// selects TLS for the request.
bool upgrade(WebSocket& ws, uint16_t port, bool secure, const std::string& host = "127.0.0.1")
{
    return ws.openSession("Mirvel/0.1") && ws.connectHost(host, port) && ws.openRequest("/ws", secure) &&
           ws.sendUpgradeRequest() && ws.completeUpgrade();
}

void exerciseConnection(WebSocket& ws)
{
    // 101 is the HTTP status for a completed protocol switch.
    EXPECT_EQ(ws.statusCode(), 101);
    const std::string hello = R"({"type":"hello"})";
    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, hello.data(), hello.size()));
    Received echo = receiveMessage(ws);
    EXPECT_TRUE(echo.ok);
    EXPECT_EQ(echo.type, WebSocketBufferType::Utf8Message);
    EXPECT_EQ(echo.data, hello);

    // The binary payload contains a zero byte, so a copy that stopped at the first zero would fail
    // the comparison.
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
    // As worked out at kBigMessageBytes, the 20000 bytes cannot fit in fewer than three 8192-byte
    // reads.
    EXPECT_GE(big.pieces, 3);

    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, "user-agent", 10));
    // The server echoes the agent string the client sent, which must match the one given to
    // openSession.
    EXPECT_EQ(receiveMessage(ws).data, "Mirvel/0.1");

    // The server's close arrives as a close, not as a failure.
    ASSERT_TRUE(ws.send(WebSocketBufferType::Utf8Message, "close", 5));
    // receive is called directly because receiveMessage treats a Close as the end of a message and
    // does not expose it separately.
    uint8_t buffer[kBufferBytes];
    const WebSocketReceiveResult closed = ws.receive(buffer, sizeof buffer);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.type, WebSocketBufferType::Close);
    ws.close();
}

// Makes fresh certificates for each test and sets kExtraCaFileVariable so the client trusts the
// test CA; TearDown clears the variable so tests without the fixture see it unset.
class CertificatesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = test::makeTestCertificates(dir.path());
        ASSERT_TRUE(made) << "openssl could not make test certificates";
        // The certificates are copied out of the optional so the paths stay valid for the whole
        // test alongside dir.
        certs = *made;
        ::setenv(kExtraCaFileVariable, certs.caFile.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(kExtraCaFileVariable); }

    test::TempDir dir;
    test::TestCertificates certs;
};

TEST(WebSocketClient, PlainConnectionSendsAndReceivesWholeMessagesAndFragments)
{
    WebSocketTestServer server(echo);
    WebSocketClient ws;
    ASSERT_TRUE(upgrade(ws, server.port(), false));
    exerciseConnection(ws);
}

using WebSocketClientTls = CertificatesFixture;

TEST_F(WebSocketClientTls, VerifiedConnectionWorksLikePlain)
{
    const auto tls = serverTls(certs);
    WebSocketTestServer server(echo, &tls);
    WebSocketClient ws;
    // The host is localhost because that name is on the server certificate.
    ASSERT_TRUE(upgrade(ws, server.port(), true, "localhost"));
    exerciseConnection(ws);
}

// The TLS handshake runs inside sendUpgradeRequest, so a rejected certificate fails there before
// any HTTP status exists, and every later step also fails.
TEST_F(WebSocketClientTls, UntrustedCertificateFailsTheUpgradeBeforeAnyStatus)
{
    const auto tls = serverTls(certs, /*untrusted=*/true);
    WebSocketTestServer server(echo, &tls);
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
    const auto tls = serverTls(certs);
    WebSocketTestServer server(echo, &tls, "127.0.0.2");
    WebSocketClient ws;
    ASSERT_TRUE(ws.openSession("Mirvel/0.1"));
    ASSERT_TRUE(ws.connectHost("127.0.0.2", server.port()));
    ASSERT_TRUE(ws.openRequest("/ws", true));
    EXPECT_FALSE(ws.sendUpgradeRequest());
    EXPECT_EQ(ws.statusCode(), std::nullopt);
}

// The receiver blocks because the server sends nothing. result starts with ok true, so a false
// afterwards can only come from receive ending after close.
TEST(WebSocketClient, CloseFromAnotherThreadEndsABlockingReceive)
{
    WebSocketTestServer server(echo);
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
    // Once closed, the client refuses both receive and send.
    EXPECT_FALSE(ws.receive(buffer, sizeof buffer).ok);
    EXPECT_FALSE(ws.send(WebSocketBufferType::Utf8Message, "x", 1));
}

// A hand-written server reads the request and answers 403. sendUpgradeRequest still succeeds
// because an HTTP response arrived, statusCode reports 403, and completeUpgrade refuses a status
// that is not 101.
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
    // Binding port 0 and then dropping the acceptor yields a port with no listener, so a
    // connection to it is refused.
    uint16_t closedPort = 0;
    {
        asio::io_context io;
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closedPort = probe.local_endpoint().port();
    }
    WebSocketClient refused;
    ASSERT_TRUE(refused.openSession("Mirvel/0.1"));
    // connectHost succeeds even for the closed port; the refusal shows up only when
    // sendUpgradeRequest opens the connection, and no status is recorded.
    ASSERT_TRUE(refused.connectHost("127.0.0.1", closedPort));
    ASSERT_TRUE(refused.openRequest("/", false));
    EXPECT_FALSE(refused.sendUpgradeRequest());
    EXPECT_EQ(refused.statusCode(), std::nullopt);

    WebSocketClient noHost;
    ASSERT_TRUE(noHost.openSession("Mirvel/0.1"));
    // An empty host name fails at connectHost.
    EXPECT_FALSE(noHost.connectHost("", 80));

    // Without openSession every later step fails, receive reports failure, and close is still
    // allowed.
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
