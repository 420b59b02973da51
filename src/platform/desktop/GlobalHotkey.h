#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kxo {

// Turns the key events of one grabbed key into presses. X repeats a held key either as
// further presses without a release (detectable auto-repeat) or as a release immediately
// followed by a press with the same time stamp; with `noRepeat` neither counts.
class HotkeyPressFilter {
public:
    explicit HotkeyPressFilter(bool noRepeat = true)
        : noRepeat(noRepeat)
    {
    }

    // True when the press counts as a new press.
    bool onPress(std::uint32_t time);
    void onRelease(std::uint32_t time);
    void reset();

private:
    bool noRepeat;
    bool held = false;
    bool released = false;
    std::uint32_t releaseTime = 0;
};

// A system-wide key combination on X11: the key is grabbed on the root window (once for each
// state of Num Lock and Caps Lock, which would otherwise change the match) and its presses are
// picked out of the X events as Qt reads them. Without X11 registration fails.
class GlobalHotkey {
public:
    // Modifier bits as the registration call takes them.
    static constexpr unsigned kModAlt = 0x1;
    static constexpr unsigned kModControl = 0x2;
    static constexpr unsigned kModShift = 0x4;
    static constexpr unsigned kModNoRepeat = 0x4000;

    GlobalHotkey();
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    // False when there is no X11 display, the key has no key code, or another client holds
    // the combination; nothing stays grabbed then.
    bool registerHotkey(unsigned modifiers, int virtualKey);
    void unregisterHotkey();
    bool registered() const { return native != nullptr; }

    // Presses seen since the last call.
    int takePresses();

private:
    class Native;
    std::unique_ptr<Native> native;
};

} // namespace kxo
