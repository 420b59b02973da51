/*
 * Performs one blocking HTTPS GET on a private io_context, running each asynchronous step through
 * runStep so that each has its own time-out: connect, then handshake plus request write, then
 * header read, then body reads. The host is first resolved through lookUpWithin, and the resolved
 * SocketAddress bytes are copied straight into asio endpoints. The TLS context and per-session
 * verification come from the TlsContext functions. The body is read piece by piece into a fixed
 * buffer until the parser finishes, the body passes bodyLimit, or a read fails.
 */
#include "platform/net/HttpsGet.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <openssl/ssl.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/net/TlsContext.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

// Runs one asynchronous step to completion or to its time-out. A step that times out is
// cancelled by closing the socket and gives nothing; otherwise its error code.
template <typename Start>
std::optional<beast::error_code> runStep(
    asio::io_context& io, tcp::socket& socket, std::chrono::milliseconds limit, Start&& start)
{
    std::optional<beast::error_code> result;
    // The handler only records the code. The defaulted size parameter lets one handler serve
    // callbacks that pass only an error code and read or write callbacks that also pass a byte
    // count.
    start([&](beast::error_code ec, std::size_t = 0) { result = ec; });
    // A previous run or run_for leaves the context stopped, so it must be restarted before it can
    // run again.
    io.restart();
    io.run_for(limit);
    if (!result) {
        beast::error_code ignored;
        // Closing the socket makes the pending operation complete as aborted. Running the context
        // until it has no work lets that handler run now, while result still exists, rather than
        // after this frame is gone.
        socket.close(ignored);
        io.restart();
        io.run();
        return std::nullopt;
    }
    return result;
}

// A step counts as done only when it finished within its limit and with no error.
bool succeeded(const std::optional<beast::error_code>& result)
{
    return result && !*result;
}

} // namespace

std::optional<std::string> httpsGet(const HttpsGetRequest& request)
{
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    if (!configureTlsClientContext(tls, request.extraCaFile)) {
        return std::nullopt;
    }

    // An empty lookup falls back to the system resolver. Binding the const reference to the
    // temporary keeps it alive until the function returns.
    const StreamAddressLookup& lookup = request.lookup ? request.lookup : StreamAddressLookup(systemStreamAddresses);
    const auto addresses = lookUpWithin(lookup, request.host, std::to_string(request.port), request.timeouts.resolve);
    if (!addresses) {
        return std::nullopt;
    }
    std::vector<tcp::endpoint> endpoints;
    for (const SocketAddress& address : *addresses) {
        tcp::endpoint endpoint;
        // Addresses larger than an endpoint's storage are dropped. The rest are copied byte for
        // byte as a native sockaddr, and resize sets the length the endpoint uses, which resize
        // would reject above capacity.
        if (static_cast<std::size_t>(address.length) > endpoint.capacity()) {
            continue;
        }
        std::memcpy(endpoint.data(), address.bytes.data(), static_cast<std::size_t>(address.length));
        endpoint.resize(static_cast<std::size_t>(address.length));
        endpoints.push_back(endpoint);
    }

    TlsStream stream(io, tls);
    tcp::socket& socket = stream.next_layer();

    // async_connect tries the endpoints in order, and its two-argument handler is adapted to the
    // one-argument form runStep expects. An empty endpoint list makes the connect fail.
    if (!succeeded(runStep(io, socket, request.timeouts.connect, [&](auto handler) {
            asio::async_connect(socket, endpoints,
                [handler](beast::error_code e, const tcp::endpoint&) mutable { handler(e); });
        }))) {
        return std::nullopt;
    }

    // This runs after the TCP connect and before the handshake, because it sets the SNI name and
    // the identity the certificate is checked against.
    if (!prepareTlsClientSession(stream.native_handle(), request.host)) {
        return std::nullopt;
    }

    http::request<http::empty_body> get(http::verb::get, request.path, 11);
    get.set(http::field::host, request.host);
    get.set(http::field::user_agent, request.userAgent);
    get.set(http::field::connection, "close");

    // The handshake and the request write share one time-out. The write starts only from the
    // handshake's success handler, and an error in either ends the step.
    const bool sent = succeeded(runStep(io, socket, request.timeouts.send, [&](auto handler) {
        stream.async_handshake(asio::ssl::stream_base::client, [handler, &stream, &get](beast::error_code e) mutable {
            if (e) {
                handler(e);
                return;
            }
            http::async_write(stream, get, handler);
        });
    }));
    if (!sent) {
        return std::nullopt;
    }

    beast::flat_buffer buffer;
    // A buffer_body parser writes the body into a caller-supplied buffer, so memory use is bounded
    // by readPiece rather than by the declared Content-Length.
    http::response_parser<http::buffer_body> parser;
    // Only the first pieces are read; the declared length may be anything.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    if (!succeeded(runStep(io, socket, request.timeouts.receive,
            [&](auto handler) { http::async_read_header(stream, buffer, parser, handler); }))) {
        return std::nullopt;
    }

    std::string body;
    std::string piece(request.readPiece, '\0');
    // The limit is checked before each read, so the body can pass bodyLimit by up to one piece:
    // with 1024 and 256, a body of exactly 1024 bytes allows one more read, and reading stops at
    // 1280 bytes at most.
    while (!parser.is_done() && body.size() <= request.bodyLimit) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        const auto result = runStep(io, socket, request.timeouts.receive,
            [&](auto handler) { http::async_read_some(stream, buffer, parser, handler); });
        // After a read, body().size holds the unused space, so the bytes read are the piece size
        // minus it. For example, with a 256-byte piece and 100 bytes left unused, 156 bytes are
        // appended.
        body.append(piece.data(), piece.size() - parser.get().body().size);
        // A full piece reports need_buffer: the read itself went well.
        if (!result || (*result && *result != http::error::need_buffer)) {
            // A timed-out read or any real error ends the loop, keeping whatever was appended so
            // far.
            break;
        }
    }
    beast::error_code ignored;
    // Errors from shutdown and close are ignored, since the body read so far is returned in any
    // case.
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    return body;
}

} // namespace kxo
