/*
 * Fakes a WebSocket client in which each FakeWebSocket forwards to a shared FakeCoordinator.
 * Connection steps return the scripted Steps flags and record what was asked for. A send records
 * the message and then runs onSend, which may queue replies. A receive blocks on the coordinator's
 * condition variable until a message is queued or the socket is closed. The mutex guards the
 * incoming queue, the sent list, the closed flag and the close count.
 */
#include "support/net/FakeWebSocket.h"

#include <algorithm>
#include <cstring>

namespace kxo::test {

void FakeCoordinator::push(Incoming item)
{
    {
        std::lock_guard lock(mutex);
        incoming.push_back(std::move(item));
    }
    // Notified after the lock is released, waking a receive blocked in its wait.
    changed.notify_all();
}

void FakeCoordinator::pushText(const std::string& text)
{
    push({WebSocketBufferType::Utf8Message, text});
}

void FakeCoordinator::pushBinary(const std::vector<uint8_t>& bytes)
{
    push({WebSocketBufferType::BinaryMessage, std::string(bytes.begin(), bytes.end())});
}

void FakeCoordinator::pushClose()
{
    push({WebSocketBufferType::Close, {}});
}

void FakeCoordinator::pushFailure()
{
    // Same type as a close but flagged, so receive reports a failed read instead of a close frame.
    push({WebSocketBufferType::Close, {}, true});
}

void FakeCoordinator::answerHello(const std::string& peerId, bool binaryVoice, bool withRooms)
{
    // Each call wraps the handler already set. The new reply is pushed first, then the older
    // handler runs, so calling this twice answers a hello twice.
    auto previous = onSend;
    onSend = [previous, peerId, binaryVoice, withRooms](FakeCoordinator& far, const Sent& sent) {
        // rfind at position 0 is a prefix test on the raw text.
        if (sent.type == WebSocketBufferType::Utf8Message && sent.data.rfind(R"({"type":"hello")", 0) == 0) {
            far.pushText(R"({"type":"hello","peerId":")" + peerId + R"(","binaryVoice":)" +
                         (binaryVoice ? "true" : "false") + "}");
            if (withRooms)
                far.pushText(R"({"type":"rooms","rooms":[{"id":"r1","name":"One","peerCount":2}]})");
        }
        if (previous)
            previous(far, sent);
    };
}

std::vector<FakeCoordinator::Sent> FakeCoordinator::sent() const
{
    std::lock_guard lock(mutex);
    return sentMessages;
}

std::vector<std::string> FakeCoordinator::sentTexts() const
{
    std::vector<std::string> texts;
    for (const Sent& s : sent()) {
        if (s.type == WebSocketBufferType::Utf8Message)
            texts.push_back(s.data);
    }
    return texts;
}

int FakeCoordinator::closeCalls() const
{
    std::lock_guard lock(mutex);
    return closes;
}

bool FakeWebSocket::openSession(const std::string& userAgent)
{
    far->userAgent = userAgent;
    std::lock_guard lock(far->mutex);
    // Clearing closed lets a second connection through the same coordinator send and receive
    // again.
    far->closed = false; // a new connection to the same far end
    return far->steps.session;
}

bool FakeWebSocket::connectHost(const std::string& host, uint16_t port)
{
    far->host = host;
    far->port = port;
    return far->steps.host;
}

bool FakeWebSocket::openRequest(const std::string& path, bool secure)
{
    far->path = path;
    far->secure = secure;
    return far->steps.request;
}

bool FakeWebSocket::sendUpgradeRequest()
{
    return far->steps.upgradeRequest;
}

std::optional<int> FakeWebSocket::statusCode() const
{
    return far->steps.status;
}

bool FakeWebSocket::completeUpgrade()
{
    return far->steps.complete;
}

bool FakeWebSocket::send(WebSocketBufferType type, const void* data, size_t size)
{
    // Utf8Message uses textSend; every other type, Close included, uses binarySend.
    const bool ok = type == WebSocketBufferType::Utf8Message ? far->steps.textSend : far->steps.binarySend;
    if (!ok)
        return false;
    FakeCoordinator::Sent sent{type, std::string(static_cast<const char*>(data), size)};
    {
        std::lock_guard lock(far->mutex);
        if (far->closed)
            return false;
        far->sentMessages.push_back(sent);
    }
    // Run outside the lock because handlers such as answerHello push replies, and pushing takes
    // the same non-recursive mutex.
    if (far->onSend)
        far->onSend(*far, sent);
    return true;
}

WebSocketReceiveResult FakeWebSocket::receive(uint8_t* buffer, size_t capacity)
{
    std::unique_lock lock(far->mutex);
    // There is no time-out: the test must queue something or close the socket, or this thread
    // keeps waiting.
    far->changed.wait(lock, [this] { return far->closed || !far->incoming.empty(); });
    // Closed wins over queued messages and yields a default, failed result.
    if (far->closed)
        return {};
    FakeCoordinator::Incoming& next = far->incoming.front();
    if (next.failure) {
        far->incoming.pop_front();
        return {};
    }
    WebSocketReceiveResult result;
    result.ok = true;
    result.type = next.type;
    if (next.type == WebSocketBufferType::Close) {
        far->incoming.pop_front();
        return result;
    }
    const size_t n = std::min(capacity, next.data.size());
    std::memcpy(buffer, next.data.data(), n);
    result.bytesRead = n;
    // A message longer than capacity is handed out in pieces, each marked as a fragment except the
    // last. For example, 10 bytes with capacity 4 come out as 4 and 4 as fragments, then 2 with
    // the message type.
    if (n < next.data.size()) {
        next.data.erase(0, n);
        result.type = next.type == WebSocketBufferType::Utf8Message ? WebSocketBufferType::Utf8Fragment
                                                                     : WebSocketBufferType::BinaryFragment;
    } else {
        far->incoming.pop_front();
    }
    return result;
}

void FakeWebSocket::close()
{
    {
        std::lock_guard lock(far->mutex);
        far->closed = true;
        ++far->closes;
    }
    // Wakes a receive blocked on another thread so that it returns the closed result.
    far->changed.notify_all();
}

} // namespace kxo::test
