#pragma once

#include <functional>

#include "platform/desktop/GlobalHotkey.h"

namespace kxo {

struct HotkeySettings {
    int virtualKey = 77; // 'M'
    bool ctrl = true;
    bool shift = true;
    bool alt = false;
};

// The mute hotkey, the message pump of every window outside the modal setup window, and the
// key state for push-to-talk. Main thread only.
class HotkeyManager {
public:
    // Keeps the callback even when the system refuses the combination (the program then simply
    // has no hotkey). Returns whether it was registered.
    bool registerMuteHotkey(const HotkeySettings& hotkey, std::function<void()> callback);
    void unregisterAll();
    // Handles every waiting window event, then calls the callback once for each hotkey press
    // that arrived meanwhile. Never waits.
    void poll();
    bool isKeyDown(int virtualKey) const;
    void triggerMuteForSmokeTest();

    HotkeySettings settings;
    std::function<void()> onMute;
    bool registered = false;

private:
    GlobalHotkey hotkey;
};

} // namespace kxo
