#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/SignalingTypes.h"
#include "ui/HotkeyManager.h"
#include "voice/VoiceTypes.h"

// The records that pass between the lobby and the application core. Plain values, UTF-8 text.
namespace kxo {

// The bundled coordinator serves this address (kxo_coordinator --port 8080).
inline constexpr const char* kDefaultCoordinatorUrl = "ws://127.0.0.1:8080/ws";

struct AppSettings {
    std::string nick = "Player";
    std::string userId;
    std::string coordinatorUrl = kDefaultCoordinatorUrl;
    std::string roomPassword;
    int32_t iconIndex = 0;
    AudioSettings audio;
    HotkeySettings hotkey;
};

struct SetupRoomCreationRequest {
    std::string name;
    std::string pin;
    std::string nick;
    int32_t iconIndex = 0;
};

// What the lobby is given to learn about rooms and to have one made. Any member may be empty;
// the lobby catches whatever a callback throws.
struct SetupRoomSource {
    std::function<bool()> connected;
    std::function<std::vector<RoomInfo>()> listRooms;
    std::function<std::optional<RoomInfo>()> createdRoom;
    std::function<std::optional<RoomInfo>(const SetupRoomCreationRequest&)> createRoom;
};

struct SetupResult {
    bool accepted = true;
    std::string nick = "Player";
    int32_t iconIndex = 0;
    float vadThreshold = 0.01f;
    float inputGain = 1.0f;
    bool pushToTalk = false;
    int32_t pushToTalkVirtualKey = 86;
    // 0: the application core chooses a room; 2: join roomId with roomPin; 3: enter the room
    // made in the lobby, roomId.
    int32_t roomAction = 0;
    std::string roomId;
    std::string roomPin;
};

} // namespace kxo
