#pragma once

#include <cstdint>
#include <vector>

namespace kxo {

// Windows virtual-key codes stay the stored format of keys; the X11 layer maps them here.
inline constexpr int kVirtualKeyLeftButton = 1;
inline constexpr int kVirtualKeyRightButton = 2;
inline constexpr int kVirtualKeyMiddleButton = 4;
inline constexpr int kVirtualKeySideButton1 = 5;
inline constexpr int kVirtualKeySideButton2 = 6;

// The X keysyms a virtual key stands for: one for most keys, both sides for the generic
// Shift, Ctrl and Alt; empty for codes without a key here (mouse buttons included).
std::vector<std::uint32_t> keysymsForVirtualKey(int virtualKey);

// The virtual key of the typing-block key at an X key code (XKB's evdev numbering, kernel
// code + 8), as a US layout places it: letters 'A'..'Z', digits '0'..'9' and the punctuation
// keys, whatever layout is active. 0 for key codes outside that block, whose symbols do
// not depend on the layout.
int virtualKeyAtX11Keycode(std::uint32_t keycode);

// The other way round: the X key code of a typing-block virtual key, 0 for any other code.
// Finds a letter key where the active layout has no Latin symbols at all.
std::uint32_t x11KeycodeAtVirtualKey(int virtualKey);

// The X pointer button of a mouse virtual key (left 1, middle 2, right 3, side buttons 8 and 9);
// 0 for any other code.
int pointerButtonForVirtualKey(int virtualKey);

} // namespace kxo
