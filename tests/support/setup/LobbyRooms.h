#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/SignalingTypes.h"

namespace kxo::test {

// A room as the coordinator lists it to the lobby; with members, the first is its host.
inline RoomInfo lobbyRoom(std::string id, std::string name, uint64_t count = 1, uint64_t max = 10, bool locked = false,
    std::vector<RoomInfo::Member> members = {})
{
    RoomInfo room;
    room.id = std::move(id);
    room.name = std::move(name);
    room.peerCount = count;
    room.maxPeers = max;
    room.locked = locked;
    room.members = std::move(members);
    if (!room.members.empty()) {
        room.hostPeerId = room.members.front().peerId;
        room.hostNick = room.members.front().nick;
    }
    return room;
}

} // namespace kxo::test
