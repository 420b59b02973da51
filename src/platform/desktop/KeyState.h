#pragma once

namespace kxo {

// Whether the key or mouse button of a virtual-key code is held at this moment, as the X server
// reports it. False for codes of 0 or less, for codes without a key, and without X11.
bool isVirtualKeyDown(int virtualKey);

} // namespace kxo
