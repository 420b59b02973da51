#pragma once

#include <memory>
#include <string>

namespace kxo::coordinator {

struct OutMessage {
    std::string bytes;
    bool binary = false;
    // Voice may be dropped for a receiver that falls behind; control messages may not.
    bool droppable = false;
};

using OutMessagePtr = std::shared_ptr<const OutMessage>;

// What the hub needs of one client connection. All calls happen on the I/O thread.
class PeerLink {
public:
    virtual ~PeerLink() = default;
    virtual void send(OutMessagePtr message) = 0;
    // Closes the WebSocket after what is already queued has gone out.
    virtual void close() = 0;
};

} // namespace kxo::coordinator
