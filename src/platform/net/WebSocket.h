#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kxo {

// What a receive hands back: a whole message or a piece of one, of text or bytes, or the
// peer's close.
enum class WebSocketBufferType { BinaryMessage, BinaryFragment, Utf8Message, Utf8Fragment, Close };

struct WebSocketReceiveResult {
    bool ok = false; // false: the receive failed (also after close())
    size_t bytesRead = 0;
    WebSocketBufferType type = WebSocketBufferType::Close;
};

// A client WebSocket driven step by step, so that each step can fail on its own: open a
// session, name the host, open the request, send the upgrade request and read the answer,
// read the HTTP status, complete the upgrade; then whole-message sends, buffer-sized
// receives, and a close that may come from another thread and ends a pending receive.
// Sends may come from one thread while another thread receives.
class WebSocket {
public:
    virtual ~WebSocket() = default;

    virtual bool openSession(const std::string& userAgent) = 0;
    virtual bool connectHost(const std::string& host, uint16_t port) = 0;
    // `secure` asks for TLS with the server's certificate and host name verified.
    virtual bool openRequest(const std::string& path, bool secure) = 0;
    // Connects, asks for the upgrade and reads the answer; false when no answer was read.
    virtual bool sendUpgradeRequest() = 0;
    // The answer's HTTP status, when one was read.
    virtual std::optional<int> statusCode() const = 0;
    // True when the answer completed the upgrade.
    virtual bool completeUpgrade() = 0;

    // Sends one whole message; `type` is BinaryMessage or Utf8Message.
    virtual bool send(WebSocketBufferType type, const void* data, size_t size) = 0;
    // Blocks until some of a message (at most `capacity` bytes), the peer's close, or a failure.
    virtual WebSocketReceiveResult receive(uint8_t* buffer, size_t capacity) = 0;
    // Abrupt close from any thread; a pending or later receive or send fails.
    virtual void close() = 0;
};

} // namespace kxo
