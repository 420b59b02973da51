#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CoordinatorOptions.h"

namespace kxo::coordinator {

// The WebSocket side of the coordinator: accepts ws:// or wss:// connections on one
// I/O thread and hands their messages to the hub.
class CoordinatorServer {
public:
    explicit CoordinatorServer(CoordinatorOptions options);
    ~CoordinatorServer();

    CoordinatorServer(const CoordinatorServer&) = delete;
    CoordinatorServer& operator=(const CoordinatorServer&) = delete;

    // Loads the certificate, binds and listens; false with the reason in error.
    bool start(std::string& error);
    // "ADDRESS:PORT" actually bound (the port is the chosen one when 0 was asked for).
    std::string listeningOn() const;
    // Serves until SIGINT, SIGTERM or an admin "quit"; then closes every connection.
    void run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kxo::coordinator
