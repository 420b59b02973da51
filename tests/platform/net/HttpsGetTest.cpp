/*
 * Tests httpsGet with the name lookup injected. A hanging resolver must be abandoned after the
 * resolve timeout, the address a lookup returns is the one connected to, and an empty lookup
 * result gives nothing. The success case uses a one-shot TLS server on loopback, trusted through
 * extraCaFile from generated test certificates. The lookup is asked for the host with service
 * "443", but the port inside the returned address is what the connection uses.
 */
#include "platform/net/HttpsGet.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

// Packs an IPv4 loopback sockaddr_in into SocketAddress bytes, with the port in network byte
// order. length records how many of those bytes are valid.
SocketAddress loopbackAddress(uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketAddress address;
    std::memcpy(address.bytes.data(), &in, sizeof in);
    address.length = sizeof in;
    return address;
}

// Answers one GET over TLS on loopback with a fixed body.
class OneShotHttpsServer {
public:
    // Binding to port 0 lets the system pick a free port, which port() reads back. The
    // certificates are loaded before the thread starts.
    OneShotHttpsServer(const test::TestCertificates& certs, std::string body)
        : context(ssl::context::tls_server), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        context.use_certificate_chain_file(certs.certFile.string());
        context.use_private_key_file(certs.keyFile.string(), ssl::context::pem);
        // The thread accepts one connection, completes the handshake, reads the request up to the
        // blank line after its headers, then writes the whole response. Any error skips the
        // remaining steps and ends the thread.
        thread = std::thread([this, body = std::move(body)] {
            boost::system::error_code ec;
            ssl::stream<tcp::socket> stream(io, context);
            acceptor.accept(stream.next_layer(), ec);
            if (!ec)
                stream.handshake(ssl::stream_base::server, ec);
            asio::streambuf request;
            if (!ec)
                asio::read_until(stream, request, "\r\n\r\n", ec);
            if (!ec) {
                // Content-Length and Connection: close tell the client where the body ends.
                const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
                asio::write(stream, asio::buffer(response), ec);
                stream.shutdown(ec);
            }
        });
    }
    // accept blocks until a client connects, so the server must be connected to before it goes out
    // of scope, or this join waits.
    ~OneShotHttpsServer() { thread.join(); }

    uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    asio::io_context io;
    ssl::context context;
    tcp::acceptor acceptor;
    std::thread thread;
};

// A resolver that does not answer until the test lets it.
struct HangingResolver {
    // State shared between the test and the lookup threads, guarded by mutex: open lets a lookup
    // return, while entered and finished record its progress.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool entered = false;
        bool finished = false;
    };
    // shared_ptr keeps the gate alive inside abandoned lookups that outlive this HangingResolver.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    StreamAddressLookup lookup() const
    {
        // The gate is captured by value, so each returned lookup holds its own reference to it.
        return [gate = gate](const std::string&, const std::string&) {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.wait(lock, [&] { return gate->open; });
            gate->finished = true;
            gate->changed.notify_all();
            return std::vector<SocketAddress>{ loopbackAddress(1) };
        };
    }
    bool finished() const
    {
        const std::lock_guard lock(gate->mutex);
        return gate->finished;
    }
    void releaseAndWait() const
    {
        std::unique_lock lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
        // Waits until a lookup has returned after being released, so the released gate has
        // actually been passed through.
        gate->changed.wait(lock, [&] { return gate->finished; });
    }
};

TEST(HttpsGet, StopsWaitingForAResolverThatHangs)
{
    const HangingResolver resolver;
    HttpsGetRequest request;
    request.host = "ip.example.test";
    // 20 ms is the resolve limit; the lookup itself never returns until released.
    request.timeouts.resolve = std::chrono::milliseconds(20);
    request.lookup = resolver.lookup();

    // Returning at all shows the limit: the resolver answers only when released below.
    EXPECT_EQ(httpsGet(request), std::nullopt);
    // finished is still false, which shows httpsGet returned before the lookup did.
    EXPECT_FALSE(resolver.finished());
    // A second lookup is not held up by the first one still hanging.
    EXPECT_EQ(httpsGet(request), std::nullopt);

    // The abandoned lookups finish later on their own without touching the finished requests.
    resolver.releaseAndWait();
}

TEST(HttpsGet, ConnectsToWhatTheResolverGives)
{
    test::TempDir dir;
    const auto certs = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certs);
    OneShotHttpsServer server(*certs, "your address: 203.0.113.7");

    std::vector<std::pair<std::string, std::string>> asked;
    HttpsGetRequest request;
    request.host = "localhost";
    request.userAgent = "test";
    request.extraCaFile = certs->caFile.string();
    // Records each host and service pair asked for and returns the server's loopback port.
    request.lookup = [&asked, port = server.port()](const std::string& host, const std::string& service) {
        asked.emplace_back(host, service);
        return std::vector<SocketAddress>{ loopbackAddress(port) };
    };
    EXPECT_EQ(httpsGet(request), std::optional<std::string>("your address: 203.0.113.7"));
    // There is exactly one lookup, and it asks for service "443" even though the server listens on
    // another port.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{ { "localhost", "443" } }));
}

TEST(HttpsGet, NameThatDoesNotResolveGivesNothing)
{
    HttpsGetRequest request;
    request.host = "nowhere.example.test";
    // An empty address list gives nullopt without any connection attempt to wait for.
    request.lookup = [](const std::string&, const std::string&) { return std::vector<SocketAddress>{}; };
    EXPECT_EQ(httpsGet(request), std::nullopt);
}

} // namespace
} // namespace kxo
