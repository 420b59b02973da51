#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "setup/MicrophoneTest.h"
#include "setup/SetupTypes.h"

class QWidget;

namespace kxo {

class HeaderGameSounds;

inline constexpr const char* kSetupClassName = "MirvelSetupWindow";

// The lobby's 42 ms animation timer (timer 901). The real one is a Qt timer; tests fire a
// manual one tick by tick.
class SetupTimer {
public:
    virtual ~SetupTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

// What the lobby runs on. Every member left empty is the real thing: the ALSA legacy devices,
// the system clock, a Qt timer, the process's game sounds and a Qt warning box.
struct SetupWindowServices {
    LegacyCaptureSystem* capture = nullptr;
    LegacyPlaybackSystem* playback = nullptr;
    SetupWait wait;
    SetupTimer* timer = nullptr;
    HeaderGameSounds* sounds = nullptr;
    std::function<void(QWidget& parent, std::u16string_view caption, std::u16string_view text)> warningBox;
    // Runs once inside the modal loop, right after the window is shown (tests drive the open
    // window from here).
    std::function<void(QWidget& window)> onShown;
};

// The modal lobby shown before a raid. While it is open, its own loop is the only message pump.
class SetupWindow {
public:
    static SetupResult showModal(const AppSettings& settings, SetupRoomSource source);
    static SetupResult showModal(const AppSettings& settings, SetupRoomSource source, const SetupWindowServices& services);
};

} // namespace kxo
