#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/SignalingTypes.h"

namespace kxo {

struct LanAnnouncement {
    RoomInfo room;
    std::string address;
    uint16_t port = 0;
};

// The rooms this process announces on the LAN. It keeps them locally only: no socket is
// opened and nothing is sent or received.
class LanDiscovery {
public:
    using RoomsCallback = std::function<void(std::vector<LanAnnouncement>)>;

    static constexpr const char* kBroadcastAddress = "255.255.255.255";

    bool start(uint16_t port);
    void announce(RoomInfo room);
    // Hands the whole list, oldest first, to the rooms callback when running and one is set.
    void pump();

    void setRoomsCallback(RoomsCallback callback);
    const std::vector<LanAnnouncement>& announcements() const { return list; }
    bool running() const { return isRunning; }

private:
    RoomsCallback roomsCallback;
    bool isRunning = false;
    uint16_t port = 0;
    std::vector<LanAnnouncement> list;
};

} // namespace kxo
