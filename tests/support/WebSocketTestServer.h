#pragma once

// A one-connection WebSocket server on loopback for tests, plain or TLS. Header-only so
// that only the test executables that use it pay for Beast (they link OpenSSL already
// through the network layer).

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kxo::test {

class WebSocketTestServer {
public:
    struct Message {
        bool text = true;
        std::string data;
    };

    // The server side of the accepted connection, as the handler sees it.
    class Connection {
    public:
        virtual ~Connection() = default;
        virtual bool read(Message& message) = 0;
        virtual bool write(const Message& message) = 0;
        // A normal close frame, then waits for the client to go.
        virtual void close() = 0;
        std::string userAgent; // what the client's upgrade request named
    };

    using Handler = std::function<void(Connection&)>;

    struct Tls {
        std::filesystem::path certFile;
        std::filesystem::path keyFile;
    };

    // Accepts one connection on `address` (port chosen by the system) and runs `handler`
    // on it in a thread of its own; a failed TLS or WebSocket handshake ends the thread.
    explicit WebSocketTestServer(Handler handler, const Tls* tls = nullptr, const char* address = "127.0.0.1")
        : tlsContext(boost::asio::ssl::context::tls_server),
          acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(address), 0))
    {
        if (tls) {
            tlsContext.use_certificate_chain_file(tls->certFile.string());
            tlsContext.use_private_key_file(tls->keyFile.string(), boost::asio::ssl::context::pem);
        }
        thread = std::thread([this, handler = std::move(handler), secure = tls != nullptr] {
            namespace beast = boost::beast;
            beast::error_code ec;
            boost::asio::ip::tcp::socket socket(io);
            acceptor.accept(socket, ec);
            if (ec)
                return;
            if (secure) {
                beast::websocket::stream<beast::ssl_stream<boost::asio::ip::tcp::socket>> ws(std::move(socket),
                                                                                          tlsContext);
                ws.next_layer().handshake(boost::asio::ssl::stream_base::server, ec);
                if (!ec)
                    serve(ws, handler);
            } else {
                beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
                serve(ws, handler);
            }
        });
    }
    ~WebSocketTestServer() { thread.join(); }

    WebSocketTestServer(const WebSocketTestServer&) = delete;
    WebSocketTestServer& operator=(const WebSocketTestServer&) = delete;

    uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    template <class Stream>
    class StreamConnection final : public Connection {
    public:
        explicit StreamConnection(Stream& ws) : ws(ws) {}
        bool read(Message& message) override
        {
            boost::beast::flat_buffer buffer;
            ws.read(buffer, ec);
            if (ec)
                return false;
            message.text = ws.got_text();
            message.data = boost::beast::buffers_to_string(buffer.data());
            return true;
        }
        bool write(const Message& message) override
        {
            ws.text(message.text);
            ws.write(boost::asio::buffer(message.data), ec);
            return !ec;
        }
        void close() override
        {
            ws.close(boost::beast::websocket::close_code::normal, ec);
            boost::beast::flat_buffer rest;
            ws.read(rest, ec);
        }

    private:
        Stream& ws;
        boost::beast::error_code ec;
    };

    template <class Stream>
    static void serve(Stream& ws, const Handler& handler)
    {
        namespace beast = boost::beast;
        beast::error_code ec;
        beast::flat_buffer head;
        beast::websocket::request_type request;
        beast::http::read(ws.next_layer(), head, request, ec);
        if (ec)
            return;
        StreamConnection<Stream> connection(ws);
        connection.userAgent = std::string(request[beast::http::field::user_agent]);
        ws.accept(request, ec);
        if (!ec)
            handler(connection);
    }

    boost::asio::io_context io;
    boost::asio::ssl::context tlsContext;
    boost::asio::ip::tcp::acceptor acceptor;
    std::thread thread;
};

} // namespace kxo::test
