#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/WebSocket.h"

namespace kxo::test {

// The far end of a FakeWebSocket: scripted step results, what the client sent, and the
// messages it will receive. Shared between the test and the socket the client owns.
class FakeCoordinator {
public:
    struct Steps {
        bool session = true;
        bool host = true;
        bool request = true;
        bool upgradeRequest = true;
        std::optional<int> status = 101;
        bool complete = true;
        bool textSend = true;
        bool binarySend = true;
    };

    struct Sent {
        WebSocketBufferType type;
        std::string data;
    };

    // Reaction to each sent message, run on the sending thread after it is recorded.
    using OnSend = std::function<void(FakeCoordinator&, const Sent&)>;

    Steps steps;
    OnSend onSend;

    // Queues a whole message for the client; longer than the client's buffer, it arrives in pieces.
    void pushText(const std::string& text);
    void pushBinary(const std::vector<uint8_t>& bytes);
    void pushClose();
    void pushFailure();
    // Answers the hello with a server hello (and a room list unless `withRooms` is false).
    void answerHello(const std::string& peerId = "peer_server", bool binaryVoice = true, bool withRooms = true);

    std::vector<Sent> sent() const;
    std::vector<std::string> sentTexts() const;
    int closeCalls() const;

    // What the socket was asked to open.
    std::string userAgent, host, path;
    uint16_t port = 0;
    bool secure = false;

private:
    friend class FakeWebSocket;
    struct Incoming {
        WebSocketBufferType type;
        std::string data;
        bool failure = false;
    };

    void push(Incoming incoming);

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Incoming> incoming;
    std::vector<Sent> sentMessages;
    bool closed = false;
    int closes = 0;
};

class FakeWebSocket final : public WebSocket {
public:
    explicit FakeWebSocket(std::shared_ptr<FakeCoordinator> far) : far(std::move(far)) {}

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
    std::shared_ptr<FakeCoordinator> far;
};

} // namespace kxo::test
