/*
 * Serves the hub over WebSocket, optionally TLS, with Boost.Beast on one io_context thread. The
 * acceptor hands each TCP connection to a Session, which counts itself in the shared
 * SessionContext against a total and a per-source limit. A session over a limit answers the HTTP
 * upgrade with 503. Any other session accepts the WebSocket, attaches to the hub as a PeerLink and
 * passes each message to handleText or handleBinary. Outgoing messages wait in a per-session queue
 * and are written one at a time; voice is dropped and slow readers are cut off once byte
 * thresholds are passed. Signals, optional stdin commands and shutdown() stop accepting, tell the
 * hub, and stop the loop when the last connection detaches or after a one-second grace period.
 */
#include "CoordinatorServer.h"

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <span>
#include <type_traits>
#include <unordered_map>

namespace kxo::coordinator {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// The largest client message is a JSON voice frame (base64 of 4096 bytes) or a
// candidates document; anything far beyond that is refused and closes the connection.
constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// A receiver that falls this far behind gets no more voice until it catches up ...
constexpr std::size_t kDropVoiceAboveBytes = 256 * 1024;
// ... and one that falls this far behind is disconnected.
constexpr std::size_t kDisconnectAboveBytes = 2 * 1024 * 1024;
constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kIdleTime = std::chrono::seconds(60); // pinged at half of it
constexpr auto kShutdownGrace = std::chrono::seconds(1);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// Caps the command streambuf, so a line longer than this makes async_read_until fail, and
// readCommand treats that as a reason to shut down.
constexpr std::size_t kMaxCommandBytes = 1024;
// Connections over a limit get a 503 in place of the upgrade; while this many are being
// answered, further ones are closed without an answer.
constexpr std::size_t kMaxRefusing = 64;
// Deadline for a refused connection to finish TLS and send its request before it is dropped
// without the 503.
constexpr auto kRefusalTime = std::chrono::seconds(5);

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Shared by every session and by Impl. The constructor and destructor of Session keep the counts,
// so a session counts from its creation until its last pending handler lets it go, not only while
// it is attached to the hub.
struct SessionContext {
    CoordinatorHub& hub;
    bool verbose = false;
    bool stopping = false;
    std::size_t admitted = 0; // sessions within the limits, upgraded or on their way
    std::unordered_map<std::string, std::size_t> admittedFrom; // by source
    std::size_t refusing = 0; // sessions being answered with a 503
    // Called by finish after each detach; Impl uses it to stop the loop once the last connection
    // leaves during shutdown.
    std::function<void()> afterDetach;
};

// What the limits of connections count as one source: an IPv4 address, or the /64 network
// of an IPv6 address (what one subscriber is usually given).
std::string sourceOf(const tcp::endpoint& remote)
{
    // An IPv4-mapped IPv6 peer is turned back into IPv4, so the same client counts as one source
    // on a dual-stack socket.
    asio::ip::address address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    if (address.is_v4()) {
        return address.to_string();
    }
    // Zeroing the last 8 bytes keeps the /64 prefix: 2001:db8:1:2:3:4:5:6 becomes
    // "2001:db8:1:2::/64", and every address in that network shares one count.
    auto bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

// Kept alive only by the shared_ptr captured in each pending handler; once no read, write, close
// or timer handler holds it, it is destroyed.
template <class Socket>
class Session : public PeerLink, public std::enable_shared_from_this<Session<Socket>> {
public:
    static constexpr bool kTls = std::is_same_v<Socket, TlsSocket>;

    // A session with a refusal answers the upgrade request with a 503 giving that reason.
    template <class... Args>
    Session(SessionContext& context, std::string source, const char* refusal, Args&&... args)
        : context_(context), source_(std::move(source)), refusal_(refusal), ws_(std::forward<Args>(args)...)
    {
        if (refusal_) {
            ++context_.refusing;
        } else {
            ++context_.admitted;
            ++context_.admittedFrom[source_];
        }
    }

    ~Session() override
    {
        // Only while the loop is torn down; the hub is quiet then.
        if (attached_) {
            // Only reached when finish never ran, which happens when the loop is torn down while
            // the session is still reading.
            context_.hub.detach(peerId_);
        }
        if (refusal_) {
            --context_.refusing;
        } else {
            --context_.admitted;
            const auto it = context_.admittedFrom.find(source_);
            // The constructor created this entry, so find succeeds; erasing it at zero keeps the
            // map limited to sources with live sessions.
            if (--it->second == 0) {
                context_.admittedFrom.erase(it);
            }
        }
    }

    void start()
    {
        // TLS comes before the HTTP upgrade, under the same deadline. On a handshake error the
        // handler simply drops its reference and the session is destroyed.
        if constexpr (kTls) {
            beast::get_lowest_layer(ws_).expires_after(refusal_ ? kRefusalTime : kHandshakeTime);
            ws_.next_layer().async_handshake(ssl::stream_base::server,
                [self = this->shared_from_this()](beast::error_code ec) {
                    if (!ec) {
                        self->readUpgradeRequest();
                    }
                });
        } else {
            readUpgradeRequest();
        }
    }

    // Once 256 KiB are queued, droppable messages are skipped, but other messages are still queued
    // until the total would pass 2 MiB, and then the connection is aborted. With 300 KiB queued, a
    // voice frame is dropped, while a 1 KiB text message is queued and brings the total to 301
    // KiB.
    void send(OutMessagePtr message) override
    {
        if (!attached_ || closeRequested_ || aborted_) {
            return;
        }
        if (message->droppable && queuedBytes_ >= kDropVoiceAboveBytes) {
            return;
        }
        if (queuedBytes_ + message->bytes.size() > kDisconnectAboveBytes) {
            if (context_.verbose) {
                std::fprintf(stderr, "%s falls behind; disconnecting\n", peerId_.c_str());
            }
            abort();
            return;
        }
        queuedBytes_ += message->bytes.size();
        queue_.push_back(std::move(message));
        // A WebSocket stream allows one async_write at a time, so a new message starts writing
        // only when none is in flight; otherwise onWritten picks it up.
        if (!writing_) {
            writeNext();
        }
    }

    // Messages already queued are still written; writeNext starts the closing handshake once the
    // queue is empty. send refuses new messages from now on.
    void close() override
    {
        if (closeRequested_ || aborted_) {
            return;
        }
        closeRequested_ = true;
        if (!writing_) {
            startClose();
        }
    }

private:
    void readUpgradeRequest()
    {
        // The tcp_stream deadline limits how long the client may take to send its request; when it
        // expires the read fails and the session ends.
        beast::get_lowest_layer(ws_).expires_after(refusal_ ? kRefusalTime : kHandshakeTime);
        http::async_read(ws_.next_layer(), requestBuffer_, request_,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                // During shutdown nothing further is started; returning drops this handler's
                // reference, and the session is destroyed.
                if (ec || self->context_.stopping) {
                    return;
                }
                if (self->refusal_) {
                    self->refuse();
                } else {
                    self->acceptUpgrade();
                }
            });
    }

    // Answers the upgrade request with "503 Service Unavailable" and closes.
    void refuse()
    {
        // The response lives in a shared_ptr captured by the handler, because async_write needs it
        // to stay alive until the write completes.
        auto response = std::make_shared<http::response<http::string_body>>(
            http::status::service_unavailable, request_.version());
        response->set(http::field::server, "kxo_coordinator");
        response->set(http::field::content_type, "text/plain");
        response->set(http::field::retry_after, "30");
        response->keep_alive(false);
        response->body() = std::string(refusal_) + "\n";
        response->prepare_payload();
        http::async_write(ws_.next_layer(), *response,
            [self = this->shared_from_this(), response](beast::error_code, std::size_t) {
                // The write's result does not matter: the socket is shut down and closed either
                // way, and the destructor then releases the refusal count.
                beast::error_code ignored;
                beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(self->ws_).socket().close(ignored);
            });
    }

    void acceptUpgrade()
    {
        // The tcp_stream deadline is switched off so that only the WebSocket stream's own
        // handshake, idle and ping timeouts apply from here on.
        beast::get_lowest_layer(ws_).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.handshake_timeout = kHandshakeTime;
        timeouts.idle_timeout = kIdleTime;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        // A larger message makes the read fail, and onRead then ends the session through finish.
        ws_.read_message_max(kMaxMessageBytes);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(beast::http::field::server, "kxo_coordinator"); }));
        // The upgrade request has already been read by http::async_read, so it is passed in rather
        // than read again.
        ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) { self->onAccepted(ec); });
    }

    void onAccepted(beast::error_code ec)
    {
        if (ec || context_.stopping) {
            return;
        }
        // The upgrade request and its buffer are no longer needed, so their memory is released for
        // the life of the connection.
        request_ = {};
        requestBuffer_.clear();
        // attached_ becomes true only after the hub has assigned the peer id; send and finish both
        // check it.
        peerId_ = context_.hub.attach(*this, source_);
        attached_ = true;
        if (context_.verbose) {
            std::fprintf(stderr, "%s connected\n", peerId_.c_str());
        }
        readNext();
    }

    void readNext()
    {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->onRead(ec);
        });
    }

    void onRead(beast::error_code ec)
    {
        // Every read error ends the session, including the one caused by a closing handshake or by
        // abort closing the socket.
        if (ec) {
            finish(ec);
            return;
        }
        // buffer_ holds exactly one whole message. The hub sees it through a view that is valid
        // only during the call, and the buffer is emptied before the next read.
        const auto data = buffer_.cdata();
        if (ws_.got_text()) {
            context_.hub.handleText(peerId_, std::string_view(static_cast<const char*>(data.data()), data.size()));
        } else {
            context_.hub.handleBinary(peerId_, std::span(static_cast<const uint8_t*>(data.data()), data.size()));
        }
        buffer_.consume(buffer_.size());
        readNext();
    }

    // The binary flag is set per message, so text and binary frames can share one queue.
    void writeNext()
    {
        if (queue_.empty()) {
            if (closeRequested_) {
                startClose();
            }
            return;
        }
        writing_ = true;
        ws_.binary(queue_.front()->binary);
        ws_.async_write(asio::buffer(queue_.front()->bytes),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
    }

    // The front is popped only now because the pending write referred to its bytes. After an error
    // or abort the rest of the queue is discarded; the read side then ends the session.
    void onWritten(beast::error_code ec)
    {
        writing_ = false;
        queuedBytes_ -= queue_.front()->bytes.size();
        queue_.pop_front();
        if (ec || aborted_) {
            queue_.clear();
            queuedBytes_ = 0;
            return;
        }
        writeNext();
    }

    void startClose()
    {
        ws_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) {
                // A failed closing handshake falls back to dropping the socket, which ends the
                // pending read.
                self->abort();
            }
        });
    }

    // Drops the connection without a closing handshake; the pending read then ends it.
    void abort()
    {
        // aborted_ makes later send and close calls do nothing, and stops onWritten from
        // continuing the queue.
        aborted_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void finish(beast::error_code ec)
    {
        // Refused sessions and those that failed before attaching have nothing to undo, and finish
        // runs at most once per attached session.
        if (!attached_) {
            return;
        }
        attached_ = false;
        if (context_.verbose) {
            std::fprintf(stderr, "%s disconnected: %s\n", peerId_.c_str(), ec.message().c_str());
        }
        // Detaching before afterDetach lowers connectionCount, so the check in afterDetach sees
        // this connection gone.
        context_.hub.detach(peerId_);
        abort();
        context_.afterDetach();
    }

    SessionContext& context_;
    const std::string source_;
    const char* const refusal_;
    Socket ws_;
    beast::flat_buffer requestBuffer_;
    http::request<http::string_body> request_;
    beast::flat_buffer buffer_;
    std::string peerId_;
    std::deque<OutMessagePtr> queue_;
    std::size_t queuedBytes_ = 0;
    bool attached_ = false;
    bool writing_ = false;
    bool closeRequested_ = false;
    bool aborted_ = false;
};

} // namespace

struct CoordinatorServer::Impl {
    explicit Impl(CoordinatorOptions opts)
        : options(std::move(opts)), hub(withLog(options.hub)), context{hub, options.verbose, false, 0, {}, 0, {}}, sslContext(ssl::context::tls_server),
          acceptor(io), signals(io, SIGINT, SIGTERM), commands(io), commandBuffer(kMaxCommandBytes),
          shutdownTimer(io), retryTimer(io)
    {
        // The loop stops early only during shutdown, as soon as the last connection has detached,
        // instead of waiting out the grace timer.
        context.afterDetach = [this] {
            if (context.stopping && hub.connectionCount() == 0) {
                io.stop();
            }
        };
    }

    static HubOptions withLog(HubOptions hubOptions)
    {
        // Without a log function, hub lines go to stderr with the program name in front.
        if (!hubOptions.log) {
            hubOptions.log = [](const std::string& line) { std::fprintf(stderr, "kxo_coordinator: %s\n", line.c_str()); };
        }
        return hubOptions;
    }

    bool start(std::string& error)
    {
        beast::error_code ec;
        if (options.tls()) {
            // Only TLS 1.2 and later are offered.
            sslContext.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                                   | ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
            if (sslContext.use_certificate_chain_file(options.certFile, ec)) {
                error = "cannot load certificate " + options.certFile + ": " + ec.message();
                return false;
            }
            if (sslContext.use_private_key_file(options.keyFile, ssl::context::pem, ec)) {
                error = "cannot load key " + options.keyFile + ": " + ec.message();
                return false;
            }
        }
        const auto address = asio::ip::make_address(options.bindAddress, ec);
        if (ec) {
            error = "bad bind address " + options.bindAddress;
            return false;
        }
        const tcp::endpoint endpoint(address, options.port);
        // The || chain stops at the first failing step, so ec holds that step's error.
        // reuse_address lets a restarted server bind while old connections of the previous process
        // are still closing.
        if (acceptor.open(endpoint.protocol(), ec) || acceptor.set_option(asio::socket_base::reuse_address(true), ec)
            || acceptor.bind(endpoint, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
            error = "cannot listen on " + options.bindAddress + ":" + std::to_string(options.port) + ": " + ec.message();
            return false;
        }
        return true;
    }

    // Reads back the actually bound endpoint, so a requested port 0 shows the chosen port; IPv6
    // hosts are bracketed, for example "[::1]:8765".
    std::string listeningOn() const
    {
        beast::error_code ec;
        const tcp::endpoint local = acceptor.local_endpoint(ec);
        const std::string host = local.address().is_v6() ? "[" + local.address().to_string() + "]"
                                                         : local.address().to_string();
        return host + ":" + std::to_string(local.port());
    }

    void run()
    {
        signals.async_wait([this](beast::error_code ec, int) {
            if (!ec) {
                shutdown();
            }
        });
        if (options.adminStdin) {
            beast::error_code ec;
            // Reading from a duplicate lets shutdown close the command stream without closing
            // standard input itself.
            commands.assign(::dup(STDIN_FILENO), ec);
            if (ec) {
                std::fprintf(stderr, "kxo_coordinator: cannot read commands: %s\n", ec.message().c_str());
            } else {
                readCommand();
            }
        }
        acceptNext();
        io.run();
        // Whatever is still pending is destroyed with the loop; the hub sends nothing more.
        hub.beginShutdown();
    }

    void acceptNext()
    {
        // Each completed accept schedules the next one, so exactly one accept is pending until
        // shutdown closes the acceptor.
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (context.stopping) {
                return;
            }
            if (ec) {
                // Out of descriptors and the like: wait a little instead of spinning.
                retryTimer.expires_after(kAcceptRetry);
                retryTimer.async_wait([this](beast::error_code timerError) {
                    if (!timerError) {
                        acceptNext();
                    }
                });
                return;
            }
            // The peer may already be gone; then the socket is just dropped and accepting goes on.
            const tcp::endpoint remote = socket.remote_endpoint(ec);
            if (!ec) {
                startSession(std::move(socket), sourceOf(remote));
            }
            acceptNext();
        });
    }

    void startSession(tcp::socket socket, std::string source)
    {
        const char* refusal = nullptr;
        // With the default of 32 per source and 32 already admitted from one source, the 33rd
        // connection from it is refused, even while the total is still under 512.
        if (context.admitted >= options.maxConnections) {
            refusal = "the coordinator is full";
        } else if (const auto from = context.admittedFrom.find(source);
                   from != context.admittedFrom.end() && from->second >= options.maxConnectionsPerAddress) {
            refusal = "too many connections from this address";
        }
        beast::error_code ec;
        if (refusal) {
            if (options.verbose) {
                std::fprintf(stderr, "refusing a connection from %s: %s\n", source.c_str(), refusal);
            }
            // Refused connections still go through TLS and read their request in order to get a
            // 503; beyond 64 such sessions, new ones are closed at once.
            if (context.refusing >= kMaxRefusing) {
                socket.close(ec);
                return;
            }
        }
        socket.set_option(tcp::no_delay(true), ec); // voice frames must not wait
        if (options.tls()) {
            std::make_shared<Session<TlsSocket>>(context, std::move(source), refusal, std::move(socket), sslContext)
                ->start();
        } else {
            std::make_shared<Session<PlainSocket>>(context, std::move(source), refusal, std::move(socket))->start();
        }
    }

    void readCommand()
    {
        asio::async_read_until(commands, commandBuffer, '\n', [this](beast::error_code ec, std::size_t length) {
            if (ec) {
                // End of input (the parent went away) or a line beyond any command.
                shutdown();
                return;
            }
            std::string line(asio::buffers_begin(commandBuffer.data()),
                asio::buffers_begin(commandBuffer.data()) + static_cast<std::ptrdiff_t>(length));
            commandBuffer.consume(length);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            if (line == "quit") {
                shutdown();
                return;
            }
            if (line == "close-all") {
                hub.closeAll();
            } else if (line == "stats") {
                std::printf("relayed-frames %llu\n", static_cast<unsigned long long>(hub.relayedFrameCount()));
                std::fflush(stdout);
            } else if (line.rfind("close ", 0) == 0) {
                // The text after "close " is taken as the peer id as it stands, with no further
                // trimming.
                if (!hub.closePeer(line.substr(6)) && options.verbose) {
                    std::fprintf(stderr, "no such peer: %s\n", line.substr(6).c_str());
                }
            } else if (!line.empty()) {
                std::fprintf(stderr, "kxo_coordinator: unknown command: %s\n", line.c_str());
            }
            readCommand();
        });
    }

    void shutdown()
    {
        // Both a signal and stdin can trigger shutdown, so only the first call does the work.
        if (context.stopping) {
            return;
        }
        context.stopping = true;
        beast::error_code ignored;
        // Closing the acceptor makes the pending accept complete, and its handler sees stopping
        // and stops the loop of accepts.
        acceptor.close(ignored);
        signals.cancel(ignored);
        commands.close(ignored);
        retryTimer.cancel();
        hub.beginShutdown();
        // With connections left, the loop runs for up to one more second so that closes can
        // finish; afterDetach may stop it sooner.
        if (hub.connectionCount() == 0) {
            io.stop();
            return;
        }
        shutdownTimer.expires_after(kShutdownGrace);
        shutdownTimer.async_wait([this](beast::error_code) { io.stop(); });
    }

    // The hub and the session context outlive the loop, whose teardown destroys sessions.
    CoordinatorOptions options;
    CoordinatorHub hub;
    SessionContext context;
    // The concurrency hint of 1 matches the single thread that runs the loop.
    asio::io_context io{1};
    ssl::context sslContext;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::posix::stream_descriptor commands;
    asio::streambuf commandBuffer;
    asio::steady_timer shutdownTimer;
    asio::steady_timer retryTimer;
};

CoordinatorServer::CoordinatorServer(CoordinatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

CoordinatorServer::~CoordinatorServer() = default;

bool CoordinatorServer::start(std::string& error)
{
    return impl_->start(error);
}

std::string CoordinatorServer::listeningOn() const
{
    return impl_->listeningOn();
}

void CoordinatorServer::run()
{
    impl_->run();
}

} // namespace kxo::coordinator
