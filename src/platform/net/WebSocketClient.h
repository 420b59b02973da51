#pragma once

#include <memory>

#include "platform/net/WebSocket.h"

namespace kxo {

// The real WebSocket: TCP, or TLS verified against the system trust store plus the file
// named by KXO_CA_FILE (see TlsContext.h). The connection runs on its own I/O thread with
// asynchronous operations; the blocking calls hand their work to that thread and wait.
class WebSocketClient final : public WebSocket {
public:
    WebSocketClient();
    ~WebSocketClient() override;

    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    bool openSession(const std::string& userAgent) override;
    bool connectHost(const std::string& host, uint16_t port) override;
    bool openRequest(const std::string& path, bool secure) override;
    bool sendUpgradeRequest() override;
    std::optional<int> statusCode() const override;
    bool completeUpgrade() override;
    bool send(WebSocketBufferType type, const void* data, size_t size) override;
    WebSocketReceiveResult receive(uint8_t* buffer, size_t capacity) override;
    void close() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace kxo
