#pragma once

#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

namespace kxo {

// The X server connection of the running Qt application; null when Qt runs on any other
// platform (offscreen, Wayland) or there is no application object.
xcb_connection_t* x11Connection();

// The root window of the connection's first screen.
xcb_window_t x11RootWindow(xcb_connection_t* connection);

// The key codes that produce the virtual key's keysyms in the current keyboard mapping.
std::vector<xcb_keycode_t> x11KeycodesForVirtualKey(xcb_connection_t* connection, int virtualKey);

// Names a top-level window's class for the window manager (both parts of WM_CLASS); nothing
// happens without X11 or for a window that has no X window yet.
void setX11WindowClass(std::uintptr_t windowId, const char* className);

} // namespace kxo
