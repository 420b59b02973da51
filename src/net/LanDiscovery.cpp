/*
 * Keeps LAN-only room announcements, tagged with the broadcast address and start's port, and hands
 * the whole list to the callback on each pump; announcements made before start are dropped.
 */
#include "net/LanDiscovery.h"

namespace kxo {

bool LanDiscovery::start(uint16_t newPort)
{
    port = newPort;
    isRunning = true;
    return true;
}

void LanDiscovery::announce(RoomInfo room)
{
    if (!isRunning)
        return;
    room.lanOnly = true;
    list.push_back(LanAnnouncement{std::move(room), kBroadcastAddress, port});
}

void LanDiscovery::pump()
{
    if (isRunning && roomsCallback)
        roomsCallback(list);
}

void LanDiscovery::setRoomsCallback(RoomsCallback callback)
{
    roomsCallback = std::move(callback);
}

} // namespace kxo
