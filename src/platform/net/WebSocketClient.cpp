/*
 * Implements the WebSocket interface with Boost.Beast over a plain or TLS TCP stream, running all
 * network work on the one I/O thread that openSession starts. The calls run in a fixed order.
 * openSession starts the thread, connectHost records the target, and openRequest builds the
 * stream. sendUpgradeRequest chains resolve, connect, the TLS handshake and the WebSocket
 * handshake. send and receive work only after upgraded is set. Each blocking call posts its work
 * through runOnIo and waits on a future for the value passed to the completion. closeNow sets
 * closed on the I/O thread, so a pending chain fails at its next step.
 */
#include "platform/net/WebSocketClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/net/TlsContext.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The system sets no limits of its own here; these are the platform defaults it relies on.
constexpr auto kConnectTimeout = std::chrono::seconds(60);
// Serves as both the TLS handshake deadline and the WebSocket handshake timeout.
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr uint16_t kPlainPort = 80;
constexpr uint16_t kSecurePort = 443;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Strips one surrounding pair of brackets, so an IPv6 literal "[::1]" resolves as "::1"; the Host
// header still uses the bracketed form, and a lone "[" or "]" is left as it is.
std::string unbracketed(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// Matches every error in the category of upgrade_declined. This marks the case where the server
// answered but the upgrade failed, as opposed to a resolve, connect or TLS failure.
bool isWebSocketError(const error_code& ec)
{
    return ec.category() == websocket::make_error_code(websocket::error::upgrade_declined).category();
}

} // namespace

class WebSocketClient::Impl {
public:
    // Tears down only when openSession started the thread. closeNow must run before io.stop,
    // because its posted work needs the running loop to complete its future. Releasing the work
    // guard lets run return so join can finish.
    ~Impl()
    {
        if (ioThread.joinable()) {
            closeNow();
            work.reset();
            io.stop();
            ioThread.join();
        }
    }

    // Runs `start` on the I/O thread and waits for the value it hands to its completion.
    template <class T, class Start>
    T runOnIo(Start start)
    {
        // With no I/O thread, nothing would run the posted work, so the call returns a default T
        // (false or an empty receive result) instead of blocking.
        if (!ioThread.joinable())
            return T{};
        // The promise is shared between the posted handler and the completion that an async
        // operation may hold. set_value may only be called once, so `start` must call its
        // completion a single time.
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        asio::post(io, [promise, start]() mutable {
            start([promise](T value) { promise->set_value(std::move(value)); });
        });
        try {
            return future.get();
        } catch (const std::future_error&) {
            return T{}; // the I/O thread was stopped before the work completed
        }
    }

    // At most one of plain and tlsStream is ever set. With neither set, f is skipped, so a caller
    // whose completion is only reached inside f checks for a stream first.
    template <class F>
    void withStream(F&& f)
    {
        if (plain)
            f(*plain);
        else if (tlsStream)
            f(*tlsStream);
    }

    // The stream is captured by reference and is owned by Impl, which outlives the loop. Each step
    // checks closed, so a close in mid-chain reports failure instead of continuing. The connect
    // runs under a kConnectTimeout deadline on the TCP layer.
    template <class Stream, class Done>
    void startUpgrade(Stream& ws, Done done)
    {
        resolver.async_resolve(unbracketed(host), std::to_string(port),
                               [this, &ws, done](error_code ec, tcp::resolver::results_type results) {
                                   if (ec || closed)
                                       return done(false);
                                   beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
                                   beast::get_lowest_layer(ws).async_connect(
                                       results, [this, &ws, done](error_code ec, const tcp::endpoint&) {
                                           if (ec || closed)
                                               return done(false);
                                           startTls(ws, done);
                                       });
                               });
    }

    // if constexpr compiles the TLS handshake only for TlsStream; a plain stream goes straight to
    // the WebSocket handshake.
    template <class Stream, class Done>
    void startTls(Stream& ws, Done done)
    {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(ws).expires_after(kHandshakeTimeout);
            ws.next_layer().async_handshake(ssl::stream_base::client, [this, &ws, done](error_code ec) {
                // A certificate that does not verify fails here, before any HTTP status.
                if (ec || closed)
                    return done(false);
                startHandshake(ws, done);
            });
        } else {
            startHandshake(ws, done);
        }
    }

    // The Host header drops the port when it equals the scheme's default: host "h" on port 443
    // with TLS sends "h", while port 8443 sends "h:8443". done is true whenever an HTTP answer was
    // read, even a refusal, so status is set. upgraded is true only on full success.
    template <class Stream, class Done>
    void startHandshake(Stream& ws, Done done)
    {
        // From here the WebSocket's own timeouts apply.
        beast::get_lowest_layer(ws).expires_never();
        // Applies the handshake timeout, no idle timeout and no keep-alive pings.
        ws.set_option(websocket::stream_base::timeout{kHandshakeTimeout, websocket::stream_base::none(), false});
        ws.set_option(websocket::stream_base::decorator(
            [agent = userAgent](websocket::request_type& request) { request.set(http::field::user_agent, agent); }));
        const uint16_t defaultPort = secure ? kSecurePort : kPlainPort;
        const std::string hostHeader = port == defaultPort ? host : host + ":" + std::to_string(port);
        ws.async_handshake(response, hostHeader, path, [this, done](error_code ec) {
            // A declined or malformed upgrade still read an answer with a status.
            if (!ec || isWebSocketError(ec))
                status = static_cast<int>(response.result_int());
            upgraded = !ec;
            done(!ec || isWebSocketError(ec));
        });
    }

    // Runs on the I/O thread so closed and the sockets are only touched there. Cancelling the
    // resolver and closing the socket makes pending operations complete with an error. It can be
    // called repeatedly.
    void closeNow()
    {
        runOnIo<bool>([this](auto done) {
            closed = true;
            resolver.cancel();
            withStream([](auto& ws) { beast::get_lowest_layer(ws).close(); });
            done(true);
        });
    }

    asio::io_context io;
    // Keeps io.run from returning while nothing is queued; the destructor resets it so the thread
    // can end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::resolver resolver{io};
    std::thread ioThread;

    std::string userAgent;
    std::string host;
    uint16_t port = 0;
    std::string path = "/";
    bool secure = false;
    bool hostSet = false;

    // Declared before tlsStream, so it is destroyed after the stream that refers to it.
    std::optional<ssl::context> tls;
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<TlsStream> tlsStream;
    // Filled by async_handshake and read for the status code.
    websocket::response_type response;
    std::optional<int> status;
    bool upgraded = false;
    bool closed = false; // I/O thread only once the session is open

    std::mutex sendMutex; // one write at a time on the stream
};

WebSocketClient::WebSocketClient() : impl(std::make_unique<Impl>()) {}

WebSocketClient::~WebSocketClient() = default;

// A second call while the thread exists returns false and leaves the running session unchanged.
bool WebSocketClient::openSession(const std::string& userAgent)
{
    if (impl->ioThread.joinable())
        return false;
    impl->userAgent = userAgent;
    impl->work.emplace(asio::make_work_guard(impl->io));
    impl->ioThread = std::thread([io = &impl->io] { io->run(); });
    return true;
}

// Only records the target; no network activity happens until sendUpgradeRequest.
bool WebSocketClient::connectHost(const std::string& host, uint16_t port)
{
    if (!impl->ioThread.joinable() || host.empty())
        return false;
    impl->host = host;
    impl->port = port;
    impl->hostSet = true;
    return true;
}

// One stream per client, so a second call returns false. An empty path becomes "/". For TLS the
// context is configured first and the native session is then prepared with the host.
bool WebSocketClient::openRequest(const std::string& path, bool secure)
{
    if (!impl->hostSet || impl->plain || impl->tlsStream)
        return false;
    impl->path = path.empty() ? "/" : path;
    impl->secure = secure;
    if (!secure) {
        impl->plain = std::make_unique<PlainStream>(impl->io);
        return true;
    }
    impl->tls.emplace(ssl::context::tls_client);
    if (!configureTlsClientContext(*impl->tls))
        return false;
    impl->tlsStream = std::make_unique<TlsStream>(impl->io, *impl->tls);
    return prepareTlsClientSession(impl->tlsStream->next_layer().native_handle(), impl->host);
}

// Blocks until the whole chain finishes. True means an HTTP answer with a status was read, not
// that the upgrade succeeded; completeUpgrade tells that.
bool WebSocketClient::sendUpgradeRequest()
{
    if (!impl->plain && !impl->tlsStream)
        return false;
    return impl->runOnIo<bool>([this](auto done) {
        if (impl->closed)
            return done(false);
        impl->withStream([&](auto& ws) { impl->startUpgrade(ws, done); });
    });
}

std::optional<int> WebSocketClient::statusCode() const
{
    return impl->status;
}

bool WebSocketClient::completeUpgrade()
{
    return impl->upgraded;
}

// Only whole text or binary messages may be sent. sendMutex keeps two callers from overlapping
// writes on the stream. data stays valid because the call waits for the write to complete.
bool WebSocketClient::send(WebSocketBufferType type, const void* data, size_t size)
{
    if (!impl->upgraded || (type != WebSocketBufferType::Utf8Message && type != WebSocketBufferType::BinaryMessage))
        return false;
    std::lock_guard lock(impl->sendMutex);
    return impl->runOnIo<bool>([this, type, data, size](auto done) {
        if (impl->closed)
            return done(false);
        impl->withStream([&](auto& ws) {
            ws.text(type == WebSocketBufferType::Utf8Message);
            ws.async_write(asio::buffer(data, size), [done](error_code ec, size_t) { done(!ec); });
        });
    });
}

// Reads up to capacity bytes of the current message. A close from the peer yields ok with type
// Close, and any other error yields the default result.
WebSocketReceiveResult WebSocketClient::receive(uint8_t* buffer, size_t capacity)
{
    if (!impl->upgraded)
        return {};
    return impl->runOnIo<WebSocketReceiveResult>([this, buffer, capacity](auto done) {
        if (impl->closed)
            return done(WebSocketReceiveResult{});
        impl->withStream([&](auto& ws) {
            ws.async_read_some(asio::buffer(buffer, capacity), [&ws, done](error_code ec, size_t n) {
                WebSocketReceiveResult result;
                if (ec == websocket::error::closed) {
                    result.ok = true;
                    result.type = WebSocketBufferType::Close;
                } else if (!ec) {
                    result.ok = true;
                    result.bytesRead = n;
                    // For example, a 10000-byte text message read with capacity 4096 arrives as
                    // Utf8Fragment 4096, Utf8Fragment 4096, then Utf8Message 1808.
                    const bool whole = ws.is_message_done();
                    if (ws.got_text())
                        result.type = whole ? WebSocketBufferType::Utf8Message : WebSocketBufferType::Utf8Fragment;
                    else
                        result.type = whole ? WebSocketBufferType::BinaryMessage : WebSocketBufferType::BinaryFragment;
                }
                done(result);
            });
        });
    });
}

void WebSocketClient::close()
{
    impl->closeNow();
}

} // namespace kxo
