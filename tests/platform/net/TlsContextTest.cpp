/*
 * Tests configureTlsClientContext and prepareTlsClientSession against a loopback TLS server that
 * handles one handshake on a background thread. Each case makes fresh certificates in a temporary
 * directory and starts the server with either the trusted or the untrusted pair. It then builds a
 * client context, with or without the test CA, prepares the session for a host name and connects.
 * The server must be built before the client connects, because its constructor binds the port and
 * starts accepting, and its destructor waits for that one connection to finish.
 */
#include "platform/net/TlsContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

// Accepts one connection on loopback and runs the server side of one TLS handshake.
class OneShotTlsServer {
public:
    // Binding port 0 lets the system pick a free port, and the acceptor is listening once
    // construction returns, so port() can be handed to a client straight away.
    OneShotTlsServer(const std::filesystem::path& cert, const std::filesystem::path& key)
        : context(ssl::context::tls_server), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        // These overloads take no error code, so a missing or unreadable certificate or key throws
        // before the thread starts.
        context.use_certificate_chain_file(cert.string());
        context.use_private_key_file(key.string(), ssl::context::pem);
        // The thread accepts exactly one connection and runs one handshake; errors go into ec and
        // are dropped, so a rejected client handshake never throws on this thread.
        thread = std::thread([this] {
            boost::system::error_code ec;
            ssl::stream<tcp::socket> stream(io, context);
            acceptor.accept(stream.next_layer(), ec);
            if (!ec)
                stream.handshake(ssl::stream_base::server, ec);
        });
    }
    // accept blocks until a client arrives, so each instance needs one connection before it is
    // destroyed.
    ~OneShotTlsServer() { thread.join(); }

    // Reports the port the system actually assigned, since the acceptor was bound to port 0.
    unsigned short port() const { return acceptor.local_endpoint().port(); }

private:
    // Members are initialised in declaration order: io exists before the acceptor that uses it,
    // and thread comes last so it starts only once everything it touches is built.
    asio::io_context io;
    ssl::context context;
    tcp::acceptor acceptor;
    std::thread thread;
};

// One handshake scenario: name becomes the test suffix, trustTestCa decides whether the test CA
// file is passed, serveUntrusted makes the server use the untrusted pair, host goes to
// prepareTlsClientSession, and succeeds is the expected outcome.
struct HandshakeCase {
    const char* name;
    bool trustTestCa;
    bool serveUntrusted;
    const char* host;
    bool succeeds;
};

class TlsContextHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(TlsContextHandshake, VerifiesChainAndHostName)
{
    const HandshakeCase& c = GetParam();
    test::TempDir dir;
    const auto certs = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certs) << "openssl could not make test certificates";

    OneShotTlsServer server(c.serveUntrusted ? certs->untrustedCertFile : certs->certFile,
                            c.serveUntrusted ? certs->untrustedKeyFile : certs->keyFile);

    ssl::context context(ssl::context::tls_client);
    // Passing an empty string adds no extra CA file, so the test CA is not trusted in the
    // SystemStoreOnly case.
    ASSERT_TRUE(configureTlsClientContext(context, c.trustTestCa ? certs->caFile.string() : std::string()));
    asio::io_context io;
    ssl::stream<tcp::socket> stream(io, context);
    // The host is set on the native session before connecting, so it is in place when the
    // handshake checks the server certificate.
    ASSERT_TRUE(prepareTlsClientSession(stream.native_handle(), c.host));
    boost::system::error_code ec;
    stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()), ec);
    ASSERT_FALSE(ec);
    stream.handshake(ssl::stream_base::client, ec);
    // !ec is true exactly when the handshake succeeded, which is compared with the expected
    // result.
    EXPECT_EQ(!ec, c.succeeds) << ec.message();
    // Closing the client socket ends the server thread's handshake if it is still waiting, so the
    // server's destructor can join.
    stream.next_layer().close(ec);
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsContextHandshake,
                         ::testing::Values(HandshakeCase{"TrustedName", true, false, "localhost", true},
                                           HandshakeCase{"TrustedAddress", true, false, "127.0.0.1", true},
                                           HandshakeCase{"BracketedAddress", true, false, "[127.0.0.1]", true},
                                           HandshakeCase{"SystemStoreOnly", false, false, "localhost", false},
                                           HandshakeCase{"WrongName", true, false, "other.example", false},
                                           HandshakeCase{"WrongAddress", true, false, "127.0.0.2", false},
                                           HandshakeCase{"SelfSigned", true, true, "localhost", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsContext, MissingExtraCaFileFailsConfiguration)
{
    ssl::context context(ssl::context::tls_client);
    // A CA file that cannot be read makes configuration fail rather than being skipped.
    EXPECT_FALSE(configureTlsClientContext(context, "/nonexistent/ca.pem"));
}

// With no CA argument, configureTlsClientContext takes the extra CA path from
// kExtraCaFileVariable. The variable is unset before the result is asserted, so a failed assertion
// cannot leave it set for later tests.
TEST(TlsContext, ExtraCaFileFromEnvironment)
{
    test::TempDir dir;
    const auto certs = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certs);
    OneShotTlsServer server(certs->certFile, certs->keyFile);
    ::setenv(kExtraCaFileVariable, certs->caFile.c_str(), 1);
    ssl::context context(ssl::context::tls_client);
    const bool configured = configureTlsClientContext(context);
    ::unsetenv(kExtraCaFileVariable);
    ASSERT_TRUE(configured);
    asio::io_context io;
    ssl::stream<tcp::socket> stream(io, context);
    ASSERT_TRUE(prepareTlsClientSession(stream.native_handle(), "localhost"));
    boost::system::error_code ec;
    stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()), ec);
    ASSERT_FALSE(ec);
    stream.handshake(ssl::stream_base::client, ec);
    EXPECT_FALSE(ec) << ec.message();
}

} // namespace
} // namespace kxo
