#pragma once

#include <string>
#include <vector>

#include "net/SignalingTypes.h"

namespace kxo {

// What the participants window shows: the application hands in a fresh one on every refresh.
struct RoomSettingsSnapshot {
    struct Participant {
        PeerStatus peer;
        bool isLocal = false;
        bool isHost = false;
        float volume = 1.0f; // playback gain on this computer, 0..2
        bool localMuted = false;
    };

    std::string roomName; // empty outside a room
    std::string localNick;
    bool locked = false;
    bool lanOnly = false;
    std::vector<Participant> participants; // local member first
};

} // namespace kxo
